#pragma once
// What the navigation asks of a content view, and the factory it makes its views with. The
// content views come from several features; the navigation knows them only through this
// interface, and the program hands it a factory that makes every kind.
#include "ZUD/MainWindows/Data/DarvoStates.h"
#include "platform/ui/CustomControl.h"

#include <QString>

class TBaseElement;
class TCustomEdit;
class TDarvoNavigation;

// Sent to the active view before the back stack is popped: 1 when the view went back
// inside itself (the browser view's page history).
constexpr UINT WMU_INNER_GO_BACK = WM_USER + 1999;

class TDarvoPageView
{
public:
    virtual ~TDarvoPageView() = default;

    // A paged content view (conversation, notices, marks, profile, web page,
    // notifications); the home tiles page, the shared folders and the catalogue pages are not.
    virtual bool IsPagedView() const { return true; }
    // The navigation that shows the view (its send operation and data), set once it is made.
    virtual void SetNavigation(TDarvoNavigation *aNavigation) { (void)aNavigation; }
    virtual TBaseElement *SelectedElement() const = 0;
    virtual void SetSelectedElement(TBaseElement *aElement) = 0;
    // The extra parameters of the reload that follows ("remind=2;").
    virtual void setExParams(const QString &aParams) = 0;
    // The next reload rebuilds everything (another element).
    virtual void NeedReloadAll() = 0;
    // The home tiles page and the shared browser view reload all when shown.
    virtual void ReloadAll() {}
    virtual void Activated(const QString &aSource) { (void)aSource; }
    virtual Integer getHeaderButtonStyle() const { return 0; }
    // Scrolled by the user, text selected or search open: a tabs window keeps the view for
    // its element and shows another one for the next element.
    virtual bool getIsLockReusingThisView() const { return false; }
    virtual bool HasSearch() const { return false; }
    virtual bool SearchVisible() const { return false; }
    virtual void SetSearchVisible(bool aVisible) { (void)aVisible; }
    // The inline editor: its new-message button, opening it, and its text while open.
    virtual bool HasNewMessageButton() const { return false; }
    virtual bool NewMessageButtonVisible() const { return false; }
    virtual void showEditor() {}
    // The edit of the inline editor (a line edit or the composer's rich edit) while the
    // editor shows; nullptr otherwise.
    virtual TWinControl *VisibleEditor() const { return nullptr; }
    // 1 private message, 2 notice, 3 mark; 0 without an editor.
    virtual Integer EditorType() const { return 0; }
    // Every bus message, while hidden too: a view decides by its own visibility.
    virtual void OnKYTMessage(TComponent *aSender, TMessage &aMsg) { (void)aSender, (void)aMsg; }
    // A notice feed: whether it shows the forum now, and the read marks another reader set
    // (every notice up to a date, or one notice).
    virtual bool ShowsForum(TBaseElement *aForum) const { (void)aForum; return false; }
    virtual void MarkNoticesReadUpTo(Cardinal aDate, bool aFromOtherView) { (void)aDate, (void)aFromOtherView; }
    virtual void MarkNoticeRead(Integer aSerID, Cardinal aNumID) { (void)aSerID, (void)aNumID; }
};

class TDarvoViewFactory
{
public:
    virtual ~TDarvoViewFactory() = default;
    // A new view of the kind on aParent, hidden and client-aligned; it must be a
    // TDarvoPageView. nullptr: the kind shows no view of its own (tasks, settings).
    virtual TWinControl *MakeView(TDarvoSubStateKind aKind, TWinControl *aParent) = 0;
};

// Whether keys typed into the control are its own text (a line edit, a memo or rich edit).
bool IsTextEditControl(const TControl *aControl);
// Types aText into an editor's edit over its selection, as a key would; pastes the
// clipboard into it.
void TypeIntoEditor(TWinControl *aEditor, const QString &aText);
void PasteIntoEditor(TWinControl *aEditor);

// The page interface of a control, nullptr when it has none.
inline TDarvoPageView *PageViewOf(TControl *aControl)
{
    return dynamic_cast<TDarvoPageView *>(aControl);
}
