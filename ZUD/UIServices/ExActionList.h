#pragma once
// Named actions on catalogue elements, the element sets they run on, and the program's
// shortcut and message hooks.
//
// Every command on a catalogue element (send a message, view the history, call...) is an
// action of one shared list, known by its name. Windows never call each other for such
// commands: a window that shows elements tells which elements one of its controls stands for
// (an element set, TDragBaseObj, built by its element-set handler), and a controller that
// carries out commands claims an action, updates it for a set and runs it (its detect-action
// handler). Menus and buttons bind to actions by name, so an item whose action nobody
// offers disappears.
//
// The list is also the application's shortcut handler (popup menus of the focused control
// first, then the actions' shortcuts, then a fixed table of program keys), its message hook
// (the keyboard shift state, the wheel sent to the control under the pointer, a few log
// lines) and its activation handler (a sign-in when nobody is signed in; the bus hears of
// every activation change).
//
// One list for the program, made by the first AcquireExActionList and freed by the last
// release; it lives in the window services' set of this library (TUIServicesSet). Main
// thread only.
#include "ZUD/Catalog/CatalogElement.h"
#include "platform/HookRegistration.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Menus.h"

#include <QStringList>

#include <memory>
#include <vector>

class TElementList;

// The bus messages the list sends or posts.
constexpr UINT RM_APP_ACTIVE_CHANGED = 4024;     // wParam 1 activated, 0 deactivated
constexpr UINT RM_TOGGLE_CONTACTS_CAPTION = 6017; // the contacts window hides or shows its caption
constexpr UINT RM_LOG_TIME_CHECK = 6027;          // the contacts window logs the time

// An element set: the elements an action runs on. The active element, when there is one,
// stands first and only once. The set does not own its elements or its objects.
class TDragBaseObj
{
public:
    explicit TDragBaseObj(void *aOwner = nullptr) : FOwner(aOwner) {}
    TDragBaseObj(const TDragBaseObj &) = delete;
    TDragBaseObj &operator=(const TDragBaseObj &) = delete;

    // With aUniq an element already in the set is not added again.
    void AddElement(TBaseElement *aElement, bool aUniq);
    // AddElement for each element of the list, in order; nothing for no list.
    void AddElList(const TElementList *aElList, bool aUniq);
    // Removes every occurrence.
    void RemoveElement(TBaseElement *aElement);
    // Empties the set and clears the active flag (ExtendedActiveObject stays).
    void Clear();

    TBaseElement *ActiveElement() const;
    // Clears ExtendedActiveObject; a new active element moves (or goes) to the front once;
    // nullptr clears the active flag and keeps the elements.
    void SetActiveElement(TBaseElement *aValue);
    Integer CountElements() const { return static_cast<Integer>(FList.size()); }
    TBaseElement *GetElementByIndex(Integer aIndex) const;
    Integer IndexOf(const TBaseElement *aObj) const;
    // The first element of that catalogue, else nullptr.
    TBaseElement *GetElementByCatalogID(Integer aCatID) const;
    // Counts the elements of that catalogue; with aList each is added to it, skipping (and
    // not counting) those already in it when aUniq.
    Integer FillListByCatID(std::vector<TBaseElement *> *aList, Integer aCatID, bool aUniq) const;
    // How many elements belong to one of the catalogues.
    Integer CountElementsOf(std::initializer_list<Integer> aCatIDs) const;
    // The department the most users of the set share (ties: the one seen first); with
    // aOrgIfNoSection a user without department counts for his organisation.
    TBaseElement *GetCommonSection(bool aOrgIfNoSection) const;

    void *Owner() const { return FOwner; }
    QStringList &Links() { return FLinks; }
    QString Caption;
    QString DefaultText;
    Integer DefaultCatalog = 0;
    Integer NumID = 0;
    Integer SerID = 0;
    // The parameters of the action: the text after "?" in its name.
    QString Params;
    // An object that came with the set (a contact-list node, a message item); not owned.
    void *ExtendedActiveObject = nullptr;

private:
    void *FOwner;
    std::vector<TBaseElement *> FList;
    bool FActivePresent = false;
    QStringList FLinks;
};

// The active element's id, or aDefValue without a set or an active element.
Integer safeActiveElID(const TDragBaseObj *aObj, Integer aDefValue);
// The active element of a set; nullptr for none or no set.
TBaseElement *GetActiveElementOf(const TDragBaseObj *aObj);

// Builds the element set for a control (sender, source, var set, var done). A handler that
// knows the source sets done and makes the set when it is null (the handler owns nothing:
// the caller takes the set).
using TDetectDragObjEvent = TEvent<TComponent *, TComponent *, std::unique_ptr<TDragBaseObj> &, bool &>;
// Updates (aRunNow false) or runs an action on a set (action, target, set, run now, var
// handled).
using TDetectActionEvent = TEvent<TBasicAction *, TComponent *, TDragBaseObj *, bool, bool &>;

struct TDetectDragObjEventRec
{
    TDetectDragObjEvent EventDetectDragObj;
    TDetectActionEvent EventDetectAction;
    const void *Owner = nullptr;
};

// The subscribers of the list, in the order they came.
class TDetectDragObjEvents
{
public:
    // The same owner may subscribe more than once; either handler may be empty.
    void SubscribeEvent(const void *aOwner, const TDetectDragObjEvent &aEv, const TDetectActionEvent &aEventDetectAction);
    // Every record of the owner goes.
    void UnSubscribeEvent(const void *aOwner);
    Integer Count() const { return static_cast<Integer>(FEventList.size()); }
    // Asks the element-set handlers in order until one says done; a handler's failure is
    // logged and the next one asked.
    bool RunDetectDragObjEvents(TComponent *aSender, TComponent *aSource, std::unique_ptr<TDragBaseObj> &aDragObj);
    // Asks the detect-action handlers in order until one claims the action.
    bool RunDetectActionEvents(TBasicAction *aAction, TComponent *aTarget, TDragBaseObj *aDragObj, bool aRunNow);

private:
    std::vector<std::unique_ptr<TDetectDragObjEventRec>> FEventList;
};

// What the list asks of parts built above it: the sign-in on activation, help on F1, the
// find keys and the contacts window's keys. The program fills one in at start-up; without
// one these keys do nothing.
class TExActionHooks
{
public:
    virtual ~TExActionHooks() = default;
    // The hidden main form exists, is not ending, and no account is active yet.
    virtual bool SignInDue() = 0;
    virtual void ShowLoginOrAutoLogin() = 0;
    // Help for the focused control; whether help was shown.
    virtual bool ShowHelpForActiveControl() = 0;
    // F3 (find the next match) and Ctrl+F (the active form's find dialog).
    virtual bool HandleFindShortCut(const TMessage &aKeyMessage, TShiftState aShift) = 0;
    // Ctrl+Alt+B: the contacts window shows or hides its caption; Ctrl+Alt+T: it writes the
    // time to the log. Each runs once the key's handler has returned.
    virtual void ToggleContactsCaption() = 0;
    virtual void LogTimeCheck() = 0;
};

class TExActionList : public TCustomActionList
{
public:
    explicit TExActionList(TComponent *aOwner = nullptr);
    ~TExActionList() override;

    TDetectDragObjEvents &DetectEvents() { return FDetectEvents; }
    TDragBaseObj *DetectObj() const { return FDetectObj.get(); }
    // Frees the current set when the new one differs, and keeps it.
    void SetDetectObj(std::unique_ptr<TDragBaseObj> aValue);
    TShiftState CurrentShiftState() const { return FCurrentShiftState; }
    void SetCurrentShiftState(TShiftState aValue) { FCurrentShiftState = aValue; }
    TExActionHooks *Hooks = nullptr;

    // The action of that name, made (owned by the list) when missing; both events may be
    // empty; with aUpdateNow it is updated at once.
    TAction *RegisterAction(const QString &aActionName, const TNotifyEvent &aOnUpdate, const TNotifyEvent &aOnExecute, bool aUpdateNow);
    // Names compare without regard to case; nullptr when none.
    TAction *GetActionByName(const QString &aActionName) const;

    // On the current set, no target.
    bool RunAction(const QString &aActionName);
    // On a set of the one element with the message ids; "name?params" gives the parameters.
    bool RunAction(const QString &aActionName, TBaseElement *aElement, Integer aSerID, Integer aNumID);
    // Asks the handlers to run the action; the result is whether it was enabled and visible
    // when one claimed it, else the list's own execute event.
    bool RunAction(const QString &aActionName, TComponent *aTarget, TDragBaseObj *aDetectObj);
    // The element set of a control (the focused one when null) becomes the current set.
    void DetectDragObj(TComponent *aForThisObject);

    // The item (or button) stands for the action and follows it; hidden when there is no such
    // action. Whether the action exists.
    bool LinkMenuItem(const QString &aActionName, TMenuItem *aMenuItem);
    bool LinkSpeedButton(const QString &aActionName, TSpeedButton *aSpeedButton);

    bool ExecuteAction(TBasicAction *aAction) override;
    bool UpdateAction(TBasicAction *aAction) override;

    // The application's hooks.
    void OnApplicationShortCut(TMessage &aMsg, bool &aHandled);
    // True while an application shortcut is being handled (a menu filled then is not being
    // shown to the user).
    bool HandlingShortCut() const { return FHandlingShortCut; }
    void OnApplicationMessage(HWND aWnd, TMessage &aMsg, bool &aHandled);
    void OnApplicationActivate(TComponent *aSender);
    void OnApplicationDeactivate(TComponent *aSender);

private:
    TDetectDragObjEvents FDetectEvents;
    std::unique_ptr<TDragBaseObj> FDetectObj;
    TShiftState FCurrentShiftState = 0;
    bool FHandlingShortCut = false;
    // The application's short-cut, message and activation handlers while the list lives.
    THookRegistrations FAppHooks;
    bool RunFixedKey(TMessage &aMsg);
    void RouteWheel(TMessage &aMsg, bool &aHandled);
};

// An item of the element menu that stands for one named action.
class TMenuItemStaticAction : public TMenuItem
{
public:
    using TMenuItem::TMenuItem;
    QString ActionName;
};

// The shared list: made by the first acquire, freed by the last release (which also drops
// every subscription of aOwner). Every operation below is harmless without a list.
TExActionList *AcquireExActionList(const void *aOwner);
void ReleaseExActionList(const void *aOwner);
TExActionList *ExActionList();
TDragBaseObj *GetExActionDetectObj();
TDragBaseObj *GetActiveDragObj();
TShiftState UpdateExActionShiftState();
TShiftState GetExActionShiftState();

bool RunExActionForElement(const QString &aActionName, TBaseElement *aElement, Integer aSerID, Integer aNumID);
bool RunExAction(const QString &aActionName);
bool RunExActionOnFocus(const QString &aActionName);
// "actRunInformationByElement" for the element; true when it ran and is enabled.
bool RunElementInformation(TBaseElement *aElement);
bool DetectExActionObjFor(TComponent *aForThisObject);
// A set holding the element as active element becomes the current set.
TDragBaseObj *SetExActionElement(TBaseElement *aElement);
bool LinkExActionToMenuItem(const QString &aActionName, TMenuItem *aMenuItem);
// Whether a handler claims the action for the current set, asked with aTarget; a target
// nobody claims (a menu item or a speed button) is hidden.
bool RunExActionDetectForMenuItem(const QString &aActionName, TComponent *aTarget);

// Option bit of the element menu: leave out the call item.
constexpr Byte kElementMenuNoCall = 2;
// The standard element commands under aMenuItem, in their groups with a separator after
// each; a second fill adds nothing. The group-10 separator when this call added it.
TMenuItem *FillElementActionsMenu(TMenuItem *aMenuItem, bool aDetectFromFocus, Byte aOptions);
TMenuItem *FillElementActionsMenuFor(TMenuItem *aMenuItem, TBaseElement *aElement, Byte aOptions);
