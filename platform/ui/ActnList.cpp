/*
 * Carries the state of an action to the clients bound to it, and a click or key press back to a
 * handler. Links and actions point at each other, as do actions and lists, without owning one
 * another, so each destructor clears the pointers held by the other side. A setter stores the
 * value and then tells the links; Execute refreshes the action first, then offers it to the list
 * and last to its own handler. Lists refresh their actions when the application is idle.
 */
#include "platform/ui/ActnList.h"

#include "platform/ui/WindowServices.h"

// ---------------------------------------------------------------- TActionLink

TActionLink::~TActionLink()
{
    // Takes the link out of the action's clients, which would otherwise call a freed link at the
    // next change.
    SetAction(nullptr);
}

void TActionLink::SetAction(TBasicAction *aAction)
{
    // Setting the same action again must stop here, or the link would be entered twice.
    if (aAction == FAction)
        return;
    if (FAction)
        std::erase(FAction->FClients, this);
    FAction = aAction;
    if (FAction) {
        FAction->FClients.push_back(this);
        // The link now takes on the action's looks. Unbinding with nullptr skips this, so the
        // client keeps what it last showed.
        FAction->Bind(*this);
    }
}

bool TActionLink::Execute(TComponent *aComponent)
{
    // A local copy, because the handler may unbind or free this link; nothing after the run reads
    // the link's own members.
    TBasicAction *action = FAction;
    if (!action)
        return false;
    // The action may go while it runs (a handler frees its list): it is asked no more then.
    struct TGuard : TComponent
    {
        TBasicAction *Watched;
        // The guard is a small component that asks to be told when the action goes. Notification
        // then clears Watched, which both the code after the run and the guard's destructor test
        // before touching the action.
        explicit TGuard(TBasicAction *a) : Watched(a) { a->FreeNotification(this); }
        ~TGuard() override
        {
            if (Watched)
                Watched->RemoveFreeNotification(this);
        }
        void Notification(TComponent *aComponent, TOperation aOperation) override
        {
            if (aOperation == opRemove && aComponent == Watched)
                Watched = nullptr;
        }
    } guard(action);
    action->SetActionComponent(aComponent);
    const bool result = action->Execute();
    if (guard.Watched)
        guard.Watched->SetActionComponent(nullptr);
    return result;
}

bool TActionLink::Update()
{
    return FAction && FAction->Update();
}

// ---------------------------------------------------------------- TBasicAction

TBasicAction::TBasicAction(TComponent *aOwner) : TComponent(aOwner) {}

TBasicAction::~TBasicAction()
{
    // The links are cleared directly rather than through SetAction(nullptr), which would erase
    // from FClients while the loop walks it.
    Destroying();
    // The clients keep what they show, unbound.
    for (TActionLink *link : FClients)
        link->FAction = nullptr;
    FClients.clear();
    SetActionComponent(nullptr);
}

void TBasicAction::SetActionComponent(TComponent *aValue)
{
    if (aValue == FActionComponent)
        return;
    // Only the present component holds a registration for this action, so the old one is withdrawn
    // before the new one is made.
    if (FActionComponent)
        FActionComponent->RemoveFreeNotification(this);
    FActionComponent = aValue;
    if (FActionComponent)
        FActionComponent->FreeNotification(this);
}

void TBasicAction::Notification(TComponent *aComponent, TOperation aOperation)
{
    // The component is already going, so the pointer is just dropped, with no call back into it.
    TComponent::Notification(aComponent, aOperation);
    if (aOperation == opRemove && aComponent == FActionComponent)
        FActionComponent = nullptr;
}

bool TBasicAction::Execute()
{
    if (!OnExecute)
        return false;
    // No member is read after the handler returns, so a handler may free the action.
    OnExecute(this);
    return true;
}

bool TBasicAction::Update()
{
    if (!OnUpdate)
        return false;
    OnUpdate(this);
    return true;
}

// ---------------------------------------------------------------- TCustomAction

TCustomAction::TCustomAction(TComponent *aOwner) : TBasicAction(aOwner) {}

TCustomAction::~TCustomAction()
{
    Destroying();
    // Leaves the list's vector, so that the list does not update or run a freed action.
    SetActionList(nullptr);
}

void TCustomAction::SetActionList(TCustomActionList *aList)
{
    if (aList == FActionList)
        return;
    if (FActionList)
        std::erase(FActionList->FActions, this);
    FActionList = aList;
    if (FActionList)
        FActionList->FActions.push_back(this);
}

// The position follows the order in which actions joined the list; -1 without a list.
Integer TCustomAction::Index() const
{
    if (!FActionList)
        return -1;
    const auto &v = FActionList->FActions;
    const auto it = std::find(v.begin(), v.end(), this);
    return it == v.end() ? -1 : static_cast<Integer>(it - v.begin());
}

// The setters share this pattern. An unchanged value stops at the test, so a client that writes
// the same value back causes no endless round, and the field is stored before the links hear of
// it, so they read the new value from the action.
void TCustomAction::SetCaption(const QString &aValue)
{
    if (aValue == FCaption)
        return;
    FCaption = aValue;
    ForEachClient([&](TActionLink &l) { l.SetCaption(aValue); });
}

void TCustomAction::SetEnabled(bool aValue)
{
    if (aValue == FEnabled)
        return;
    FEnabled = aValue;
    ForEachClient([&](TActionLink &l) { l.SetEnabled(aValue); });
}

void TCustomAction::SetVisible(bool aValue)
{
    if (aValue == FVisible)
        return;
    FVisible = aValue;
    ForEachClient([&](TActionLink &l) { l.SetVisible(aValue); });
}

void TCustomAction::SetChecked(bool aValue)
{
    if (aValue == FChecked)
        return;
    FChecked = aValue;
    ForEachClient([&](TActionLink &l) { l.SetChecked(aValue); });
}

void TCustomAction::SetShortCut(TShortCut aValue)
{
    if (aValue == FShortCut)
        return;
    FShortCut = aValue;
    ForEachClient([&](TActionLink &l) { l.SetShortCut(aValue); });
}

void TCustomAction::SetImageIndex(Integer aValue)
{
    if (aValue == FImageIndex)
        return;
    FImageIndex = aValue;
    ForEachClient([&](TActionLink &l) { l.SetImageIndex(aValue); });
}

void TCustomAction::SetHint(const QString &aValue)
{
    if (aValue == FHint)
        return;
    FHint = aValue;
    ForEachClient([&](TActionLink &l) { l.SetHint(aValue); });
}

// Every property is sent, defaults included, because the client may still show the looks of an
// earlier action.
void TCustomAction::Bind(TActionLink &aLink)
{
    aLink.SetCaption(FCaption);
    aLink.SetEnabled(FEnabled);
    aLink.SetVisible(FVisible);
    aLink.SetChecked(FChecked);
    aLink.SetImageIndex(FImageIndex);
    aLink.SetShortCut(FShortCut);
    aLink.SetHint(FHint);
}

bool TCustomAction::Execute()
{
    // Refreshing comes before the test so that it sees the current state: if OnUpdate calls
    // SetEnabled(false) here, the action does not run, even though it was enabled a moment ago.
    Update();
    if (!FEnabled)
        return false;
    // A list that reports the action as handled keeps the action's own OnExecute from running.
    if (FActionList && FActionList->ExecuteAction(this))
        return true;
    return TBasicAction::Execute();
}

bool TCustomAction::Update()
{
    if (FActionList && FActionList->UpdateAction(this))
        return true;
    return TBasicAction::Update();
}

// ---------------------------------------------------------------- TCustomActionList

TCustomActionList::TCustomActionList(TComponent *aOwner) : TComponent(aOwner)
{
    // Without window services there is no idle update, and the actions are refreshed only by
    // UpdateActions or their own Update.
    if (TWindowServices *services = TWindowServices::Current())
        services->Application.IdleObservers.Add(TEvent<>(FLifetime, this, &TCustomActionList::IdleUpdate));
}

TCustomActionList::~TCustomActionList()
{
    // Closed first, so that the idle observer no longer reaches a list being taken down.
    FLifetime.Close();
    Destroying();
    // Actions owned elsewhere stay, out of the list.
    const std::vector<TCustomAction *> actions = FActions;
    // An action that outlives the list then finds no list in its own destructor. The pointer is
    // set directly, as SetActionList would erase from FActions.
    for (TCustomAction *a : actions)
        a->FActionList = nullptr;
    FActions.clear();
}

bool TCustomActionList::ExecuteAction(TBasicAction *aAction)
{
    // Stays false unless the handler sets it, so a list without OnExecute lets the action's own
    // handler run.
    bool handled = false;
    if (OnExecute)
        OnExecute(aAction, handled);
    return handled;
}

bool TCustomActionList::UpdateAction(TBasicAction *aAction)
{
    bool handled = false;
    if (OnUpdate)
        OnUpdate(aAction, handled);
    return handled;
}

void TCustomActionList::UpdateActions()
{
    // Update handlers may add, remove or free actions, so the loop walks a copy and looks each
    // pointer up in the live list before using it. An action added meanwhile waits for the next
    // pass.
    const std::vector<TCustomAction *> actions = FActions;
    for (TCustomAction *a : actions)
        if (std::find(FActions.begin(), FActions.end(), a) != FActions.end())
            a->Update();
}

bool TCustomActionList::IsShortCut(const TMessage &aKeyMessage)
{
    const TShortCut shortcut = ShortCutFromMessage(aKeyMessage);
    // Actions without a shortcut hold scNone too, so without this test a key that maps to none
    // would run the first of them.
    if (shortcut == scNone)
        return false;
    // Two actions may share a key (the element's information and the catalogue window): one
    // that does not apply now leaves the key to the next.
    for (TCustomAction *a : FActions)
        if (a->ShortCut() == shortcut && a->HandleShortCut())
            return true;
    return false;
}

void TCustomActionList::IdleUpdate()
{
    UpdateActions();
}
