#pragma once
// The edit services every text control of the client shares: the program's own fonts and
// the text styles made from them, the standard edit menu "DefEditPopupMenu" (copy, paste,
// cut, undo, select all, the link and folder commands and the paste templates of the
// settings file's "PASTE_EX" section), copy and cut of rich-edit text as plain text with
// its codes, the correction of pasted text, a shared balloon and link opening for rich-item
// views.
//
// Windows register their edits, rich edits and rich-item views when they make them and
// unregister them before they free them. One manager for the program: the first
// AcquireKYTManager makes it in the window services' set (TUIServicesSet); a release never
// frees it, the set does when it ends. Main thread only.
#include "platform/Component.h"
#include "platform/ui/Menus.h"

#include <QString>

#include <memory>
#include <vector>

class QObject;
class TControl;
class TWinControl;
class TRFControl;
class TRFItem;
class TExPopupMenu;
class TWTBalloonHint;
class TKYTManager;

// Makes the manager on first use. With a control: registers it (the count stays); with
// nullptr: one more reference.
TKYTManager *AcquireKYTManager(TComponent *aControl = nullptr);
// With a control: unregisters it; with nullptr: one reference less. Never frees the manager;
// harmless when there is none.
void ReleaseKYTManager(TComponent *aControl = nullptr);

// One paste template of the edit menu: choosing it puts StrCommand into the edit.
class TPasteCommandMenuItem : public TMenuItem
{
public:
    using TMenuItem::TMenuItem;
    QString StrCommand;
};

// One entry of a paste-template text.
struct TPasteTemplate
{
    QString Caption;
    QString ShortCut;
    // With its "\n" pairs turned into line breaks (CR LF).
    QString Text;
    bool operator==(const TPasteTemplate &) const = default;
};
// Reads a paste-template text: one "caption=shortcut;template" a line (the shortcut may be
// empty, the ";" may not be left out). Blanks in front of a caption are skipped; an entry
// without a caption, without a ";" or with an empty template is left out.
std::vector<TPasteTemplate> ParsePasteTemplates(const QString &aText);
// The "PASTE_EX" section of a settings file as a paste-template text ("key=value" and CR LF
// a line, in file order); empty when the file or the section does not exist.
QString ReadPasteTemplatesText(const QString &aIniFileName);
// The template as it goes into an edit: "__SELECTION__" and "__CLIPBOARD__" replaced, cut at
// the first "__CURSOR__" (dropped). aCaret gets the caret's offset in the result (its
// length without a marker).
QString ExpandPasteTemplate(const QString &aTemplate, const QString &aSelection, const QString &aClipboard,
                            Integer &aCaret);

// Registers the program's own fonts ("Open Sans", "Noto Sans") with the font database once
// per run; aOpenSans / aNotoSans say whether each is available.
void RegisterKytResourceFonts(bool &aOpenSans, bool &aNotoSans);

// Gives every edit and rich-item view of every window the edit services as its widget is
// first made ready to show (after its window made it and set it up), so that no window has to
// remember to: the shared edit menu, the paste correction, the link-click handler. Acquires
// the manager; the hook lasts as long as the object returned (the program keeps it).
std::unique_ptr<QObject> MakeEditServicesHook();

class TKYTManager : public TComponent
{
public:
    TKYTManager();
    ~TKYTManager() override;

    // With aKeepOwn a menu, link handler or paste correction the control already has stays
    // (a window that made its own keeps it). A registered control leaves the list when freed.
    void RegisterControl(TComponent *aControl, bool aKeepOwn = false);
    void UnregisterControl(TComponent *aControl);
    bool IsRegistered(const TComponent *aControl) const;
    Integer Count() const { return static_cast<Integer>(FList.size()); }
    TComponent *GetCmpByIndex(Integer aIndex) const;

    bool CustomFontSettings() const { return FCustomFontSettings; }
    Integer RefCount() const { return FRefCount; }
    Integer StyleIDDef() const { return FStyleIDDef; }
    Integer StyleIDDefCode() const { return FStyleIDCode; }
    Integer StyleIDHdrCode() const { return FStyleIDHdrCode; }
    Integer StyleIDDefControl() const { return FStyleIDDefControl; }
    Integer StyleIDHdrByMe() const { return FStyleIDHdrByMe; }
    Integer StyleIDHdrByMeSpec() const { return FStyleIDHdrByMeSpec; }
    Integer StyleIDHdrByHe() const { return FStyleIDHdrByHe; }
    Integer StyleIDHdrByHeSpec() const { return FStyleIDHdrByHeSpec; }
    Integer ParaStyleCode() const { return FParaStyleCode; }
    Integer ParaStyleCenter() const { return FParaStyleCenter; }
    Integer ParaParBorders() const { return FParaParBorders; }
    Integer StyleIDInfo() const { return FStyleIDInfo; }
    Integer StyleIDInfoBold() const { return FStyleIDInfoBold; }
    Integer StyleIDOfflineWarning() const { return FStyleIDOfflineWarning; }
    // The default table's style of the second (symbol) font; -1 without it.
    Integer StyleIDSymbolFont() const { return FStyleIDSymbolFont; }
    TPopupMenu *PopupMenuDefEdit() const;
    bool StyleBoldHdr() const { return FStyleBoldHdr; }
    // Sets or clears bold in the four header styles and formats every registered view anew.
    void SetStyleBoldHdr(bool aValue);
    // Kept for the windows that set it; nothing here reads it.
    bool AllowTabInEdit = false;

    // The edit menu's handlers.
    void OnDefEditPopup(TComponent *aSender);
    void OnEditMenuItemClick(TComponent *aSender);
    // Copy and cut of a rich edit's selection as text with its codes.
    void OnCopyFromRichEdit(TComponent *aSender, bool &aDone);
    void OnCutFromRichEdit(TComponent *aSender, bool &aDone);
    // Pasted text is corrected for the public-folder route.
    void OnCorrectPasteText(TComponent *aSender, QString &aText);
    // Opens a clicked link of a view or a menu (the one link opener's rules).
    void OpenUrl(TComponent *aSender, const QString &aUrl);
    // The link-click handler of every registered rich-item view.
    void OnRFLinkClick(TComponent *aView, TRFItem *aItem);

    // The shared balloon, made on first use.
    TWTBalloonHint *Balloon();
    TWTBalloonHint *BalloonIfMade() const { return FBaloon.get(); }

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    friend TKYTManager *AcquireKYTManager(TComponent *);
    friend void ReleaseKYTManager(TComponent *);
    void Init();
    void CopyOrCutRichEdit(TComponent *aSender, bool &aDone, bool aCut);
    void ApplyEditFont(TControl *aControl);

    std::vector<TComponent *> FList; // not owned
    bool FCustomFontSettings = false;
    Integer FRefCount = 0;
    Integer FStyleIDCode = 0;
    Integer FStyleIDDefControl = 0;
    Integer FStyleIDHdrByMe = 0;
    Integer FStyleIDHdrByHeSpec = 0;
    Integer FStyleIDHdrByHe = 0;
    Integer FStyleIDHdrByMeSpec = 0;
    Integer FStyleIDDef = 0;
    bool FStyleBoldHdr = true;
    Integer FStyleIDInfo = 0;
    std::unique_ptr<TExPopupMenu> FPopupMenuDefEdit;
    Integer FStyleIDHdrCode = 0;
    Integer FParaStyleCode = 0;
    Integer FParaStyleCenter = 0;
    Integer FStyleIDOfflineWarning = 0;
    Integer FParaParBorders = 0;
    Integer FStyleIDInfoBold = 0;
    Integer FStyleIDSymbolFont = -1;
    std::unique_ptr<TWTBalloonHint> FBaloon;
    TLifetime FLifetime;
};

// The manager when made (nullptr otherwise).
TKYTManager *KYTManager();

// The shared edit menu; nullptr without a manager.
TPopupMenu *GetDefEditPopupMenu();
// Adds the standard edit items (with aClear: after removing the menu's items) and the
// paste templates of aPasteTemplates; nothing without a manager.
void FillDefEditPopupMenu(TPopupMenu *aMenu, const QString &aPasteTemplates, bool aClear);
// Shows and enables the standard items for the control the menu opens over (its popup
// component, else the focused control).
void UpdateDefEditPopupMenu(TPopupMenu *aMenu);

// The balloon at a control: header, text, an image of the 16-pixel resource images (or the
// error icon), shown for aVisibleTime ms (0 or less: 5000).
void ShowKYTBalloonHint(TControl *aControl, const QString &aHeader, const QString &aHint, Integer aImageIndex,
                        bool aErrorIcon, Integer aVisibleTime, Integer aAdditionalImageIndex);
void HideKYTBalloonHint();
// A short word to the user after a command whose effect he cannot see at once (a link put on
// the clipboard, a request noted): the balloon at aNear, else at the active window; gone after
// a few seconds.
void ShowKYTNotice(TControl *aNear, const QString &aText);
// The selected text of the focused edit or rich-item view; aText stays as it is otherwise.
void GetActiveControlSelText(QString &aText);
// Sets the font name of the control (unless it takes its parent's font) and of every
// control under it, each by the same rule. An empty name stands for the font of the default
// table's first text style ("Tahoma" without one).
void SetControlFontNameDeep(TControl *aControl, const QString &aFontName);
// The colour of a text style of the default table; 0 on any failure.
TColor GetDefTextStyleColor(Integer aIndex);

// The text of a range of an edit (aCount below 0: to the end), line breaks as the platform
// writes them ("\n") and control characters other than tab, LF and CR removed. Empty for a
// control that is no edit or a count of 0.
QString GetEditTextRange(TControl *aEdit, Integer aStart, Integer aCount);
// The address of the link whose whole range is the view's selection: the item's text when
// its link id is 0, else the view's list entry; empty otherwise.
QString GetRFLinkAtSelection(TRFControl *aView);
