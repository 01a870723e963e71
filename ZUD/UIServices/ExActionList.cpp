/*
 * Runs named commands on a current set of catalogue elements and ties keys, menus and buttons to
 * them. Subscribers do the real work: one kind of handler builds the set for a control, the other
 * updates or runs an action on it, and the first to claim ends the pass. A key press first tries
 * the nearest popup menu up from the focus, then the actions' shortcuts, then the fixed program
 * keys. The free functions at the end reach the one shared list, whose set and shift state they
 * share; a caller acquires the list first and releases it when done.
 */
#include "ZUD/UIServices/ExActionList.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/ElementLists.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/UIServices/NamedActions.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WinControl.h"
#include "platform/ui/WindowServices.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

// ---------------------------------------------------------------- TDragBaseObj

void TDragBaseObj::AddElement(TBaseElement *aElement, bool aUniq)
{
    // Null is not filtered out, so the set can hold null entries; that is why the searches below
    // test each entry before they read its catalogue.
    if (aUniq && IndexOf(aElement) >= 0)
        return;
    FList.push_back(aElement);
}

void TDragBaseObj::AddElList(const TElementList *aElList, bool aUniq)
{
    if (!aElList)
        return;
    // A failure part way is logged and goes no further; the elements added before it stay in the
    // set.
    try {
        for (Integer i = 0; i < aElList->Count(); ++i)
            AddElement(aElList->GetItemByIndex(i), aUniq);
    } catch (...) {
        LogException(QStringLiteral("TDragBaseObj.AddElList"), std::current_exception());
    }
}

void TDragBaseObj::RemoveElement(TBaseElement *aElement)
{
    // The flag has to fall before the front element goes, or the next one would slide into its
    // place and pass for active. With A active in {A, B}, removing A leaves {B} and no active
    // element.
    if (FActivePresent && !FList.empty() && FList.front() == aElement)
        FActivePresent = false;
    std::erase(FList, aElement);
}

void TDragBaseObj::Clear()
{
    FList.clear();
    FActivePresent = false;
}

TBaseElement *TDragBaseObj::ActiveElement() const
{
    // The active element is not stored apart: it is the front of the list while the flag is up.
    // Code that changes the front must therefore keep the flag in step.
    return FActivePresent && !FList.empty() ? FList.front() : nullptr;
}

void TDragBaseObj::SetActiveElement(TBaseElement *aValue)
{
    // Done before the early return, so even naming the same active element again drops the object.
    // A caller that wants one with the set assigns it after this call.
    ExtendedActiveObject = nullptr;
    if (aValue && aValue == ActiveElement())
        return;
    if (!aValue) {
        FActivePresent = false;
        return;
    }
    // Taking the element out first makes this a move, not a copy: {A, B, C} with B made active
    // becomes {B, A, C}. An element that was not in the set is simply added in front.
    std::erase(FList, aValue);
    FList.insert(FList.begin(), aValue);
    FActivePresent = true;
}

TBaseElement *TDragBaseObj::GetElementByIndex(Integer aIndex) const
{
    // The range is tested while the index is still signed; after the cast, -1 would be a huge
    // position.
    return aIndex >= 0 && aIndex < CountElements() ? FList[static_cast<size_t>(aIndex)] : nullptr;
}

Integer TDragBaseObj::IndexOf(const TBaseElement *aObj) const
{
    const auto it = std::find(FList.begin(), FList.end(), aObj);
    return it == FList.end() ? -1 : static_cast<Integer>(it - FList.begin());
}

TBaseElement *TDragBaseObj::GetElementByCatalogID(Integer aCatID) const
{
    for (TBaseElement *e : FList)
        if (e && e->CatID() == aCatID)
            return e;
    return nullptr;
}

Integer TDragBaseObj::FillListByCatID(std::vector<TBaseElement *> *aList, Integer aCatID, bool aUniq) const
{
    // Without aList this only counts, and aUniq has no effect. For a set {X, Y, Y} of one
    // catalogue and a list that already holds X, aUniq adds Y once and returns 1; with no list the
    // answer is 3.
    Integer n = 0;
    for (TBaseElement *e : FList) {
        if (!e || e->CatID() != aCatID)
            continue;
        if (aList) {
            // The test is against the caller's whole list, including what it held before this
            // call, so several sets can be gathered into one list without repeats.
            if (aUniq && std::find(aList->begin(), aList->end(), e) != aList->end())
                continue;
            aList->push_back(e);
        }
        ++n;
    }
    return n;
}

Integer TDragBaseObj::CountElementsOf(std::initializer_list<Integer> aCatIDs) const
{
    Integer n = 0;
    for (TBaseElement *e : FList)
        if (e && std::find(aCatIDs.begin(), aCatIDs.end(), e->CatID()) != aCatIDs.end())
            ++n;
    return n;
}

// Tallies one section per live user, keeping the highest count as it goes, then takes the first
// candidate that reached it. Users from S1, S2, S2, S1 give both a count of 2, and S1 wins because
// it was seen first. With no usable user there are no candidates and the result is nullptr.
TBaseElement *TDragBaseObj::GetCommonSection(bool aOrgIfNoSection) const
{
    struct TCandidate
    {
        TBaseElement *Element;
        Integer Count;
    };
    std::vector<TCandidate> candidates; // in the order first seen
    Integer best = 0;
    for (TBaseElement *e : FList) {
        // The cast also drops null entries and elements that are not users.
        auto *user = dynamic_cast<TUserElement *>(e);
        if (!user || user->IsDeleted())
            continue;
        // A user of unknown organisation gives the catalogue's placeholder, which counts
        // like any other organisation.
        TBaseElement *section = user->SectionElement();
        if (!section && aOrgIfNoSection)
            section = user->OrgElement();
        if (!section)
            continue;
        // Sections are matched by pointer, so two objects for the same department would be counted
        // apart.
        auto it = std::find_if(candidates.begin(), candidates.end(), [section](const TCandidate &c) { return c.Element == section; });
        // Insertion may move the vector's storage, so the iterator is taken anew from insert
        // before the count is raised.
        if (it == candidates.end())
            it = candidates.insert(candidates.end(), {section, 0});
        best = std::max(best, ++it->Count);
    }
    for (const TCandidate &c : candidates)
        if (c.Count == best)
            return c.Element;
    return nullptr;
}

Integer safeActiveElID(const TDragBaseObj *aObj, Integer aDefValue)
{
    const TBaseElement *e = GetActiveElementOf(aObj);
    return e ? e->ElID() : aDefValue;
}

TBaseElement *GetActiveElementOf(const TDragBaseObj *aObj)
{
    return aObj ? aObj->ActiveElement() : nullptr;
}

// ---------------------------------------------------------------- TDetectDragObjEvents

void TDetectDragObjEvents::SubscribeEvent(const void *aOwner, const TDetectDragObjEvent &aEv, const TDetectActionEvent &aEventDetectAction)
{
    // Each record has its own allocation, so its address stays the same when the vector grows or
    // shifts. The passes below rely on that when they keep raw pointers during handler calls.
    auto rec = std::make_unique<TDetectDragObjEventRec>();
    rec->EventDetectDragObj = aEv;
    rec->EventDetectAction = aEventDetectAction;
    rec->Owner = aOwner;
    FEventList.push_back(std::move(rec));
}

void TDetectDragObjEvents::UnSubscribeEvent(const void *aOwner)
{
    // Going from the end keeps the positions still to be visited valid after an erase, so
    // neighbouring records of the same owner are all found.
    for (size_t i = FEventList.size(); i-- > 0;)
        if (FEventList[i]->Owner == aOwner)
            FEventList.erase(FEventList.begin() + static_cast<std::ptrdiff_t>(i));
}

bool TDetectDragObjEvents::RunDetectDragObjEvents(TComponent *aSender, TComponent *aSource, std::unique_ptr<TDragBaseObj> &aDragObj)
{
    // A handler may subscribe or leave while it runs: the visit goes over the records as
    // they were, skipping any that left meanwhile.
    std::vector<TDetectDragObjEventRec *> recs;
    for (const auto &r : FEventList)
        recs.push_back(r.get());
    for (TDetectDragObjEventRec *rec : recs) {
        // Only addresses are compared here; a record that has left is already freed, so nothing
        // may be read through rec before this test has passed.
        const bool present = std::any_of(FEventList.begin(), FEventList.end(), [rec](const auto &r) { return r.get() == rec; });
        if (!present || !rec->EventDetectDragObj)
            continue;
        bool done = false;
        try {
            // The handler is copied because it may unsubscribe its own owner while it runs, which
            // frees the record and the event inside it.
            const TDetectDragObjEvent handler = rec->EventDetectDragObj;
            handler(aSender, aSource, aDragObj, done);
        } catch (...) {
            LogException(QStringLiteral("RunDetectDragObjEvents"), std::current_exception());
            // A handler that raises does not end the pass, even if it had already set done.
            continue;
        }
        if (done)
            return true;
    }
    return false;
}

bool TDetectDragObjEvents::RunDetectActionEvents(TBasicAction *aAction, TComponent *aTarget, TDragBaseObj *aDragObj, bool aRunNow)
{
    // The same snapshot and presence test as for the element sets, since an action may well open
    // or close windows that subscribe. A handler that joins during the pass is first asked in the
    // next one.
    std::vector<TDetectDragObjEventRec *> recs;
    for (const auto &r : FEventList)
        recs.push_back(r.get());
    for (TDetectDragObjEventRec *rec : recs) {
        const bool present = std::any_of(FEventList.begin(), FEventList.end(), [rec](const auto &r) { return r.get() == rec; });
        if (!present || !rec->EventDetectAction)
            continue;
        bool handled = false;
        try {
            const TDetectActionEvent handler = rec->EventDetectAction;
            handler(aAction, aTarget, aDragObj, aRunNow, handled);
        } catch (...) {
            LogException(QStringLiteral("RunDetectActionEvents"), std::current_exception());
            continue;
        }
        if (handled)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- TExActionList

namespace {

// The control that has the keyboard focus, nullptr when none of ours has it.
TWinControl *ExActionFocusedControl()
{
    return FindControlOfWidget(QApplication::focusWidget());
}

// F3 and Ctrl+F (with the shift state as the key message carries it).
bool IsFindKey(const TMessage &aMsg)
{
    // The low byte holds the key and the higher bits the modifiers. The modifiers must match
    // exactly: Ctrl+F passes, Ctrl+Shift+F and Shift+F3 do not.
    const TShortCut shortcut = ShortCutFromMessage(aMsg);
    const TShortCut mods = shortcut & (scShift | scCtrl | scAlt);
    return (shortcut & 0xFF) == 'F' ? mods == scCtrl : ((shortcut & 0xFF) == VK_F3 && mods == 0);
}

// Letters, digits and underscores, with no digit in front. "?" is refused, which keeps it free to
// separate a name from its parameters in RunAction.
bool IsValidActionName(const QString &aName)
{
    if (aName.isEmpty() || aName.front().isDigit())
        return false;
    return std::all_of(aName.begin(), aName.end(), [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); });
}

} // namespace

TExActionList::TExActionList(TComponent *aOwner) : TCustomActionList(aOwner)
{
    // Without window services the list still works as a store of actions, but gets no keys,
    // messages or activation events.
    if (TWindowServices *services = TWindowServices::Current()) {
        TApplication &app = services->Application;
        FAppHooks += InstallHook(app.OnShortCut, TShortCutEvent(this, &TExActionList::OnApplicationShortCut));
        FAppHooks += InstallHook(app.OnMessage, TMessageEvent(this, &TExActionList::OnApplicationMessage));
        FAppHooks += InstallHook(app.OnActivate, TNotifyEvent(this, &TExActionList::OnApplicationActivate));
        FAppHooks += InstallHook(app.OnDeactivate, TNotifyEvent(this, &TExActionList::OnApplicationDeactivate));
    }
}

TExActionList::~TExActionList()
{
    // The hooks go first, so that no application event can reach the list while its set and
    // subscribers are being torn down.
    FAppHooks.Reset();
    FDetectObj.reset();
}

void TExActionList::SetDetectObj(std::unique_ptr<TDragBaseObj> aValue)
{
    // Storing another set frees the old one, so a pointer taken earlier from DetectObj() must not
    // be used after this call or after DetectDragObj.
    if (aValue.get() != FDetectObj.get())
        FDetectObj = std::move(aValue);
}

TAction *TExActionList::RegisterAction(const QString &aActionName, const TNotifyEvent &aOnUpdate, const TNotifyEvent &aOnExecute, bool aUpdateNow)
{
    // Registering a known name keeps the action object, so whatever is bound to it stays bound,
    // but replaces both events, also with empty ones.
    TAction *action = GetActionByName(aActionName);
    if (!action) {
        if (!IsValidActionName(aActionName))
            throw Exception(QStringLiteral("\"%1\" is not a valid action name").arg(aActionName));
        // Ownership is more than cleanup here: GetActionByName searches the list's own components,
        // so an action owned by something else would not be found.
        action = new TAction(this);
        action->Name = aActionName;
        action->SetActionList(this);
    }
    action->OnUpdate = aOnUpdate;
    action->OnExecute = aOnExecute;
    if (aUpdateNow)
        action->Update();
    return action;
}

TAction *TExActionList::GetActionByName(const QString &aActionName) const
{
    for (Integer i = 0; i < ComponentCount(); ++i)
        if (Component(i)->Name.compare(aActionName, Qt::CaseInsensitive) == 0)
            return dynamic_cast<TAction *>(Component(i));
    return nullptr;
}

bool TExActionList::RunAction(const QString &aActionName)
{
    return RunAction(aActionName, nullptr, FDetectObj.get());
}

bool TExActionList::RunAction(const QString &aActionName, TBaseElement *aElement, Integer aSerID, Integer aNumID)
{
    // This set lives on the stack for the length of the call and leaves the current set alone. A
    // handler that needs its contents later must copy them, not keep the pointer.
    TDragBaseObj set(this);
    set.SetActiveElement(aElement);
    set.SerID = aSerID;
    set.NumID = aNumID;
    QString name = aActionName;
    // Cut at the first "?" only: "actX?a=1?b" runs "actX" with Params "a=1?b". The lookup needs
    // the bare name, since no registered name can contain the mark.
    if (const qsizetype q = aActionName.indexOf(QLatin1Char('?')); q >= 0) {
        name = aActionName.left(q);
        set.Params = aActionName.mid(q + 1);
    }
    return RunAction(name, nullptr, &set);
}

bool TExActionList::RunAction(const QString &aActionName, TComponent *aTarget, TDragBaseObj *aDetectObj)
{
    TAction *action = GetActionByName(aActionName);
    if (!action)
        return false;
    // The answer is the action's state for this set, not for whatever set it was last shown
    // for (a menu item bound to it may have been updated for another one meanwhile).
    if (FDetectEvents.RunDetectActionEvents(action, aTarget, aDetectObj, false) &&
        FDetectEvents.RunDetectActionEvents(action, aTarget, aDetectObj, true))
        return action->Enabled() && action->Visible();
    // The qualified call matters: this class's own ExecuteAction would ask the handlers again, and
    // with the current set instead of aDetectObj.
    return TCustomActionList::ExecuteAction(action);
}

void TExActionList::DetectDragObj(TComponent *aForThisObject)
{
    TComponent *source = aForThisObject ? aForThisObject : ExActionFocusedControl();
    std::unique_ptr<TDragBaseObj> set;
    // The answer is not looked at: whatever is in set afterwards becomes current. When no handler
    // builds one, the current set becomes null, so elements of an earlier control do not linger.
    FDetectEvents.RunDetectDragObjEvents(this, source, set);
    SetDetectObj(std::move(set));
}

bool TExActionList::LinkMenuItem(const QString &aActionName, TMenuItem *aMenuItem)
{
    TAction *action = GetActionByName(aActionName);
    if (!action) {
        aMenuItem->SetVisible(false);
        return false;
    }
    aMenuItem->SetAction(action);
    // UpdateAction passes this component to the handlers as the target. An action keeps one such
    // component, so linking a second item or button replaces the first as target.
    action->SetActionComponent(aMenuItem);
    action->Update();
    return true;
}

bool TExActionList::LinkSpeedButton(const QString &aActionName, TSpeedButton *aSpeedButton)
{
    TAction *action = GetActionByName(aActionName);
    if (!action) {
        aSpeedButton->SetVisible(false);
        return false;
    }
    aSpeedButton->SetAction(action);
    action->SetActionComponent(aSpeedButton);
    action->Update();
    return true;
}

bool TExActionList::ExecuteAction(TBasicAction *aAction)
{
    if (FDetectEvents.RunDetectActionEvents(aAction, nullptr, FDetectObj.get(), true))
        return true;
    return TCustomActionList::ExecuteAction(aAction);
}

bool TExActionList::UpdateAction(TBasicAction *aAction)
{
    // Only an update, so aRunNow is false. A handler that claims the action must also set its
    // visibility: the branch below hides unclaimed actions, and nothing here shows them again.
    if (FDetectEvents.RunDetectActionEvents(aAction, aAction->ActionComponent(), FDetectObj.get(), false))
        return true;
    if (TCustomActionList::UpdateAction(aAction))
        return true;
    // Nobody offers the action: whatever is bound to it disappears.
    if (auto *action = dynamic_cast<TCustomAction *>(aAction)) {
        action->SetVisible(false);
        return true;
    }
    return false;
}

void TExActionList::OnApplicationShortCut(TMessage &aMsg, bool &aHandled)
{
    const TShortCut shortcut = ShortCutFromMessage(aMsg);
    const Word key = shortcut & 0xFF;
    // A plain key is no shortcut (typing must reach the edits), except help, find next and
    // the phone, which every window opens.
    if ((shortcut & (scShift | scCtrl | scAlt)) == 0 && key != VK_F1 && key != VK_F3 && key != VK_F12)
        return;
    // Set for the time of the handling, also when a handler raises.
    struct TFlagHold
    {
        // The earlier value is kept and put back instead of a plain false, so a shortcut handled
        // inside another one does not clear the flag for the outer one.
        bool &Flag;
        bool Outer;
        explicit TFlagHold(bool &aFlag) : Flag(aFlag), Outer(aFlag) { Flag = true; }
        ~TFlagHold() { Flag = Outer; }
    } hold(FHandlingShortCut);

    // The popup menus: the first one on the way up from the focused control.
    TWinControl *focused = ExActionFocusedControl();
    // The walk ends at the first control that has a popup menu, whether or not that menu answers;
    // menus further up are not asked.
    for (TControl *c = focused; c && !aHandled; c = c->Parent()) {
        TPopupMenu *menu = c->PopupMenu();
        if (!menu)
            continue;
        menu->PopupComponent = focused;
        // The menu's items answer for what the focused control shows now.
        DetectDragObj(focused);
        // A menu counts as unfilled when it is empty or has an item that is no separator and has
        // neither action nor click handler, that is, a placeholder. One such item among ready ones
        // is enough.
        bool fillFirst = menu->Items()->Count() == 0;
        for (Integer i = 0; i < menu->Items()->Count() && !fillFirst; ++i) {
            TMenuItem *item = menu->Items()->Items(i);
            fillFirst = !item->IsLine() && !item->Action() && !item->OnClick;
        }
        // A menu filled when it opens fills itself now, so that its shortcuts answer.
        if (menu->OnPopup && fillFirst)
            menu->OnPopup(menu);
        aHandled = menu->IsShortCut(aMsg);
        if (!aHandled)
            if (TCustomForm *form = Screen().ActiveForm())
                aHandled = form->IsShortCut(aMsg);
        break;
    }
    if (!aHandled) {
        DetectDragObj(nullptr);
        // An action's shortcut is its controller's answer for a set (the history key exists
        // only while the set holds a person): the actions answer for the new set first.
        UpdateActions();
        aHandled = IsShortCut(aMsg);
    }
    if (!aHandled)
        aHandled = RunFixedKey(aMsg);
}

bool TExActionList::RunFixedKey(TMessage &aMsg)
{
    const TShortCut shortcut = ShortCutFromMessage(aMsg);
    // The whole value is compared, modifiers included, so only F1 on its own asks for help.
    if (shortcut == VK_F1)
        return Hooks && Hooks->ShowHelpForActiveControl();
    // Exactly Ctrl and Alt: with Shift added these letters do not match. A case that returns false
    // leaves the key unhandled without trying the find keys; other letters fall through to the
    // end.
    if ((shortcut & (scShift | scCtrl | scAlt)) == (scCtrl | scAlt)) {
        switch (shortcut & 0xFF) {
        case 'L': return RunAction(QStringLiteral("actShowLogForm"));
        case 'W': return RunAction(QStringLiteral("actAppMainFormVisibility"));
        case 'E': return RunAction(QStringLiteral("actRunActiveElementInfo"));
        case 'J': return RunAction(QStringLiteral("actRunActiveJobsInfo"));
        case 'B':
            if (!Hooks)
                return false;
            Hooks->ToggleContactsCaption();
            return true;
        case 'T':
            if (!Hooks)
                return false;
            Hooks->LogTimeCheck();
            return true;
        default: break;
        }
    }
    // The find keys are the program's last word: a window that searches in its own way (the
    // conversation's search bar, the search over the contacts) answers its form's shortcut
    // first, and only a key it leaves opens the find dialog.
    if (IsFindKey(aMsg)) {
        TWinControl *focused = ExActionFocusedControl();
        TCustomForm *form = focused ? focused->ParentForm() : Screen().ActiveForm();
        if (form && form->IsShortCut(aMsg))
            return true;
    }
    // Any key not settled above arrives here, not just the find keys, so the hook has to recognise
    // its own and return false for the rest.
    return Hooks && Hooks->HandleFindShortCut(aMsg, FCurrentShiftState);
}

void TExActionList::OnApplicationMessage(HWND aWnd, TMessage &aMsg, bool &aHandled)
{
    // Apart from the wheel, messages are only observed: aHandled stays as it came and they go on
    // to their windows.
    switch (aMsg.Msg) {
    case WM_ACTIVATEAPP:
        // Keys pressed or released while another program was in front never arrived here, so the
        // stored state is read afresh from the keyboard.
        FCurrentShiftState = KeyboardShiftState();
        Log(QStringLiteral("...WM_ACTIVATEAPP: WParam=") + QString::number(aMsg.WParam));
        break;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        FCurrentShiftState = KeyboardShiftState();
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: {
        TWinControl *c = FindControl(aWnd);
        const QString className = c ? c->ClassName().left(256) : QString();
        Log(QString::fromLatin1(aMsg.Msg == WM_RBUTTONDOWN ? "app...WM_RBUTTONDOWN: Handle=" : "app...WM_RBUTTONUP: Handle=") +
            QString::number(aWnd) + QStringLiteral(" Class=") + className);
        break;
    }
    case WM_POWERBROADCAST:
        Log(QStringLiteral("TExActionList.OnApplicationMessage WM_POWERBROADCAST wParam=") + QString::number(aMsg.WParam));
        break;
    case WM_MOUSEWHEEL:
        if (!aHandled)
            RouteWheel(aMsg, aHandled);
        break;
    default:
        break;
    }
}

void TExActionList::RouteWheel(TMessage &aMsg, bool &aHandled)
{
    // A wheel message carries screen coordinates. The macros read them as signed, which monitors
    // left of or above the main one need: a low word of 0xFF38 is -200, not 65336.
    const TPoint screenPt = Point(GET_X_LPARAM(aMsg.LParam), GET_Y_LPARAM(aMsg.LParam));
    QWidget *under = QApplication::widgetAt(screenPt.ToQPoint());
    TWinControl *control = FindControlOfWidget(under);
    // Over a window that is not one of ours aHandled stays false, and the message takes its normal
    // way.
    if (!control)
        return;
    TControl *child = control->ControlAtPos(control->ScreenToClient(screenPt), false);
    LRESULT r = 0;
    if (child && child->Enabled())
        r = child->Perform(WM_MOUSEWHEEL, aMsg.WParam, aMsg.LParam);
    // Zero means the child did not use the wheel, or there was no enabled child; the control
    // around it then gets its turn.
    if (!r)
        r = control->Perform(WM_MOUSEWHEEL, aMsg.WParam, aMsg.LParam);
    aMsg.Result = r;
    // The wheel has reached the control under the pointer either way: it is not delivered
    // to the window it came to a second time.
    aHandled = true;
}

void TExActionList::OnApplicationActivate(TComponent *)
{
    FCurrentShiftState = KeyboardShiftState();
    // A failed sign-in is logged here so that the activation message below is still sent.
    try {
        if (Hooks && Hooks->SignInDue())
            Hooks->ShowLoginOrAutoLogin();
    } catch (...) {
        LogException(QStringLiteral("TExActionList.OnApplicationActivate"), std::current_exception());
    }
    SendKYTMessage(RM_APP_ACTIVE_CHANGED, 1, 0);
}

void TExActionList::OnApplicationDeactivate(TComponent *)
{
    SendKYTMessage(RM_APP_ACTIVE_CHANGED, 0, 0);
}

// ---------------------------------------------------------------- the shared list

TExActionList *AcquireExActionList(const void *)
{
    // The owner is not recorded by acquiring; only a subscription ties it to the list. Each
    // acquire needs one ReleaseExActionList to balance it.
    return TUIServicesSet::Required().ExActionList.Acquire();
}

TExActionList *AcquireNamedActions(const void *aOwner, std::span<const char *const> aNames, const TDetectActionEvent &aOnDetect)
{
    TExActionList *list = AcquireExActionList(aOwner);
    // The actions get empty events, so their state and execution come from the detect-action
    // handlers. No update is made yet, because aOnDetect joins only after the loop.
    for (const char *name : aNames)
        list->RegisterAction(QString::fromLatin1(name), nullptr, nullptr, false);
    list->DetectEvents().SubscribeEvent(aOwner, nullptr, aOnDetect);
    return list;
}

TExActionList *AcquireNamedActions(const void *aOwner, std::initializer_list<const char *> aNames,
                                   const TDetectActionEvent &aOnDetect)
{
    // The span only points into the initializer list's array, which lives until the caller's full
    // expression ends, and so outlasts this call.
    return AcquireNamedActions(aOwner, std::span<const char *const>(aNames.begin(), aNames.size()), aOnDetect);
}

TExActionList *AcquireDragObjectSource(const void *aOwner, const TDetectDragObjEvent &aOnDetect)
{
    TExActionList *list = AcquireExActionList(aOwner);
    list->DetectEvents().SubscribeEvent(aOwner, aOnDetect, nullptr);
    return list;
}

void ReleaseExActionList(const void *aOwner)
{
    try {
        // Current and not Required: a release that comes when the services are already gone has
        // nothing to do and must not raise.
        TUIServicesSet *set = TUIServicesSet::Current();
        if (!set || !set->ExActionList)
            return;
        // Must precede Release, which may free the list. All of the owner's records go at once
        // while only one acquire is given back, so an owner that acquired twice loses its handlers
        // at the first release.
        if (aOwner)
            set->ExActionList.Get()->DetectEvents().UnSubscribeEvent(aOwner);
        set->ExActionList.Release();
    } catch (...) {
        LogException(QStringLiteral("ReleaseExActionList"), std::current_exception());
    }
}

TExActionList *ExActionList()
{
    TUIServicesSet *set = TUIServicesSet::Current();
    return set ? set->ExActionList.Get() : nullptr;
}

TDragBaseObj *GetExActionDetectObj()
{
    TExActionList *list = ExActionList();
    return list ? list->DetectObj() : nullptr;
}

TDragBaseObj *GetActiveDragObj()
{
    return GetExActionDetectObj();
}

TShiftState UpdateExActionShiftState()
{
    TExActionList *list = ExActionList();
    if (!list)
        return 0;
    // Reads the keyboard now and stores the result, while GetExActionShiftState returns the last
    // stored state without reading it.
    list->SetCurrentShiftState(KeyboardShiftState());
    return list->CurrentShiftState();
}

TShiftState GetExActionShiftState()
{
    TExActionList *list = ExActionList();
    return list ? list->CurrentShiftState() : 0;
}

bool RunExActionForElement(const QString &aActionName, TBaseElement *aElement, Integer aSerID, Integer aNumID)
{
    TExActionList *list = ExActionList();
    return list && list->RunAction(aActionName, aElement, aSerID, aNumID);
}

bool RunExAction(const QString &aActionName)
{
    TExActionList *list = ExActionList();
    return list && list->RunAction(aActionName);
}

bool RunExActionOnFocus(const QString &aActionName)
{
    TExActionList *list = ExActionList();
    if (!list)
        return false;
    // The set found for the focused control stays current after the action has run.
    list->DetectDragObj(nullptr);
    return list->RunAction(aActionName);
}

bool RunElementInformation(TBaseElement *aElement)
{
    TExActionList *list = ExActionList();
    if (!list || !list->RunAction(QStringLiteral("actRunInformationByElement"), aElement, 0, 0))
        return false;
    // RunAction may also succeed through the list's own execution, which does not look at the
    // enabled state here, so that state is checked separately.
    TAction *action = list->GetActionByName(QStringLiteral("actRunInformationByElement"));
    return action && action->Enabled();
}

bool DetectExActionObjFor(TComponent *aForThisObject)
{
    TExActionList *list = ExActionList();
    if (!list)
        return false;
    list->DetectDragObj(aForThisObject);
    return true;
}

TDragBaseObj *SetExActionElement(TBaseElement *aElement)
{
    TExActionList *list = ExActionList();
    if (!list)
        return nullptr;
    // The list takes ownership; the pointer returned below is borrowed and lasts until the current
    // set is replaced.
    auto set = std::make_unique<TDragBaseObj>(list);
    set->SetActiveElement(aElement);
    list->SetDetectObj(std::move(set));
    return list->DetectObj();
}

bool LinkExActionToMenuItem(const QString &aActionName, TMenuItem *aMenuItem)
{
    if (TExActionList *list = ExActionList())
        return list->LinkMenuItem(aActionName, aMenuItem);
    aMenuItem->SetVisible(false);
    return false;
}

namespace {

void HideExActionTarget(TComponent *aTarget)
{
    // A null target fails both casts, so nothing happens.
    if (auto *item = dynamic_cast<TMenuItem *>(aTarget))
        item->SetVisible(false);
    else if (auto *control = dynamic_cast<TControl *>(aTarget))
        control->SetVisible(false);
}

} // namespace

bool RunExActionDetectForMenuItem(const QString &aActionName, TComponent *aTarget)
{
    TExActionList *list = ExActionList();
    TAction *action = list ? list->GetActionByName(aActionName) : nullptr;
    // Asks without running and without binding the target to the action. A claim does not make a
    // hidden target visible, so the caller shows it beforehand.
    const bool claimed = action && list->DetectEvents().RunDetectActionEvents(action, aTarget, list->DetectObj(), false);
    if (!claimed)
        HideExActionTarget(aTarget);
    return claimed;
}

namespace {

struct TElementMenuGroup
{
    Byte Group;
    std::initializer_list<const char *> Actions;
};

// Menu order follows this table. FillElementActionsMenu picks out group 10 by number for its
// result, so renumbering that group needs a change there too.
const TElementMenuGroup kElementMenuGroups[] = {
    {2, {"actAddUserToContactList"}},
    {4, {"actSendMessage", "actViewHistoryFrom", "actNotifyAboutUserReadAllMyMsgs"}},
    {5, {"actAddNewMarkByElement", "actShowMarksByElement"}},
    {6, {"actCallToElement", "actSendEmail", "actCopyEmail"}},
    {8, {"actRunPublicFolderWithUser", "actRunPublicUserFolder", "actRunPublicSectionFolder"}},
    {10, {"actRunIntraportalElement", "actRunInformationByElement", "actUserToBlackList"}},
};

TMenuItemStaticAction *FindElementMenuItem(TMenuItem *aMenuItem, const QString &aActionName)
{
    // Looks at direct children only, not submenus, and compares names with regard to case, unlike
    // GetActionByName.
    for (Integer i = 0; i < aMenuItem->Count(); ++i)
        if (auto *item = dynamic_cast<TMenuItemStaticAction *>(aMenuItem->Items(i)); item && item->ActionName == aActionName)
            return item;
    return nullptr;
}

} // namespace

TMenuItem *FillElementActionsMenu(TMenuItem *aMenuItem, bool aDetectFromFocus, Byte aOptions)
{
    if (!aMenuItem)
        return nullptr;
    // Detection comes before the items are linked, because linking updates each action for the set
    // that is current at that moment.
    if (aDetectFromFocus)
        if (TExActionList *list = ExActionList())
            list->DetectDragObj(nullptr);
    const QString callName = QStringLiteral("actCallToElement");
    TMenuItem *result = nullptr;
    for (const TElementMenuGroup &group : kElementMenuGroups) {
        for (const char *name : group.Actions) {
            const QString actionName = QString::fromLatin1(name);
            TMenuItemStaticAction *item = FindElementMenuItem(aMenuItem, actionName);
            const bool isCall = actionName == callName;
            if (isCall && (aOptions & kElementMenuNoCall)) {
                // An earlier fill without the option may have left a call item; it is hidden, not
                // removed, so a later fill can show it again.
                if (item)
                    item->SetVisible(false);
                continue;
            }
            if (!item) {
                item = new TMenuItemStaticAction();
                item->OnDrawItem = aMenuItem->OnDrawItem;
                item->OnMeasureItem = aMenuItem->OnMeasureItem;
                item->SetGroupIndex(group.Group);
                item->ActionName = actionName;
                aMenuItem->Add(item);
            }
            if (isCall) {
                // Not bound: shown only while a handler claims a call for the current set.
                item->SetVisible(true);
                RunExActionDetectForMenuItem(actionName, item);
            } else {
                LinkExActionToMenuItem(actionName, item);
            }
        }
        bool hasSeparator = false;
        // The caption and group index together identify a group's separator, so a refill finds the
        // one already there and adds no second.
        for (Integer i = 0; i < aMenuItem->Count() && !hasSeparator; ++i)
            hasSeparator = aMenuItem->Items(i)->Caption() == QStringLiteral("-") && aMenuItem->Items(i)->GroupIndex() == group.Group;
        if (!hasSeparator) {
            auto *line = new TMenuItem();
            line->SetCaption(QStringLiteral("-"));
            line->SetGroupIndex(group.Group);
            line->OnDrawItem = aMenuItem->OnDrawItem;
            line->OnMeasureItem = aMenuItem->OnMeasureItem;
            aMenuItem->Add(line);
            // On a refill the line already exists and the result stays nullptr, so a caller can
            // tell the first fill and append its own items just once.
            if (group.Group == 10)
                result = line;
        }
    }
    return result;
}

TMenuItem *FillElementActionsMenuFor(TMenuItem *aMenuItem, TBaseElement *aElement, Byte aOptions)
{
    // The element must be current before the fill, and detection from focus is switched off below,
    // or the focused control's set would replace it.
    SetExActionElement(aElement);
    return FillElementActionsMenu(aMenuItem, false, aOptions);
}
