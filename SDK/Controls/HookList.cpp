/*
 * Lets several owners watch one control's messages through a single replacement of its window
 * procedure. THookList keeps a THookComponent for each hooked control, and the component keeps the
 * handlers. A message enters at HookedWndProc, runs through the handlers from newest to oldest by
 * way of CallNextEvent, and ends at the saved procedure in CallOriginal. Handlers may unhook
 * during this, so a component that is still dispatching is freed only when its outermost message
 * is done. Free notifications remove the records of owners and controls that are destroyed first.
 */
#include "SDK/Controls/HookList.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Log.h"

#include <algorithm>
#include <exception>

namespace {

// The hooks are the controls set's: they end with it, while the controls they may still
// hook exist.
THookList *EnsureHookList()
{
    std::unique_ptr<THookList> &holder = TControlsServices::Required().Hooks;
    if (!holder)
        holder = std::make_unique<THookList>();
    return holder.get();
}

// Only the list held by the current set is freed, and only when it has no components left.
void FreeHookListIfEmpty(THookList *aList)
{
    TControlsServices *set = TControlsServices::Current();
    if (set && set->Hooks && set->Hooks.get() == aList && set->Hooks->Count() == 0)
        set->Hooks.reset();
}

} // namespace

// ---------------------------------------------------------------- THookComponent

THookComponent::THookComponent(TComponent *aOwner) : TComponent(aOwner) {}

THookComponent::~THookComponent()
{
    Destroying();
    // The control gets its own procedure back before the records go; otherwise it would go on
    // calling a freed component.
    SetActive(false);
    FItems.clear();
}

void THookComponent::SetHookControl(TWinControl *aControl)
{
    if (aControl == FHookControl)
        return;
    // Must run while FHookControl still names the old control, whose procedure it restores.
    SetActive(false);
    if (FHookControl) {
        while (!FItems.empty())
            DeleteRecord(FItems.size() - 1);
        FHookControl->RemoveFreeNotification(this);
    }
    FHookControl = aControl;
    FOriginalWndProc = nullptr;
    if (FHookControl)
        FHookControl->FreeNotification(this);
}

// Turning on without a control does nothing. The control's procedure is saved just before it is
// replaced, and turning off puts that saved one back.
void THookComponent::SetActive(bool aValue)
{
    if (aValue == FActive || (aValue && !FHookControl))
        return;
    FActive = aValue;
    if (aValue) {
        FOriginalWndProc = FHookControl->WindowProc();
        FHookControl->SetWindowProc(TWndMethodEvent(this, &THookComponent::HookedWndProc));
    } else if (FHookControl) {
        FHookControl->SetWindowProc(FOriginalWndProc);
    }
}

// The same handler from the same owner is kept once, so one unhook is enough. New records go to
// the end, where dispatch starts, so the newest handler sees a message first.
void THookComponent::HookWndProc(TComponent *aOwner, const TOnHookWndProc &aEvent)
{
    if (!aEvent)
        return;
    for (const THookRec &r : FItems)
        if (r.Owner == aOwner && r.Event.SameCode(aEvent))
            return;
    // Lets Notification drop the owner's records when the owner is destroyed without unhooking.
    if (aOwner)
        aOwner->FreeNotification(this);
    FItems.push_back(THookRec{aOwner, aEvent});
    SetActive(true);
}

// An empty event removes all records of the owner. Going backwards keeps the indexes still to be
// visited right after an erase.
void THookComponent::UnHookWndProc(TComponent *aOwner, const TOnHookWndProc &aEvent)
{
    for (size_t i = FItems.size(); i-- > 0;)
        if (i < FItems.size() && FItems[i].Owner == aOwner && (!aEvent || FItems[i].Event.SameCode(aEvent)))
            DeleteRecord(i);
    if (FItems.empty())
        SetActive(false);
}

void THookComponent::DeleteRecord(size_t aIndex)
{
    // Read before the erase, which destroys the record. If the owner has two records, its link
    // stays until the second one goes.
    TComponent *owner = FItems[aIndex].Owner;
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(aIndex));
    // The owner's link goes with its last record (the control's link stays).
    if (owner && owner != FHookControl &&
        std::none_of(FItems.begin(), FItems.end(), [owner](const THookRec &r) { return r.Owner == owner; }))
        owner->RemoveFreeNotification(this);
}

void THookComponent::HookedWndProc(TMessage &aMessage)
{
    // The innermost message knows whether it reached the control's own procedure, so that
    // a handler failing after it passed the message on does not deliver it twice.
    bool reached = false;
    // A handler may send the control another message, which runs through here again. Each level
    // has its own flag on the stack and puts the outer one back when it ends.
    bool *const outer = FReachedOriginal;
    FReachedOriginal = &reached;
    ++FDispatchDepth;
    struct TDispatchEnd
    {
        THookComponent *Self;
        bool *Outer;
        // A destructor does this so that the flag and the depth are also restored when an
        // exception leaves the dispatch.
        ~TDispatchEnd()
        {
            Self->FReachedOriginal = Outer;
            --Self->FDispatchDepth;
        }
    };
    {
        TDispatchEnd end{this, outer};
        // With three records the indexes run 2, 1, 0, and then -1 goes to the control's own
        // procedure.
        CallNextEvent(Count() - 1, aMessage);
    }
    // Unhooked for good while the message was handled: the component goes now.
    if (FDispatchDepth == 0 && FFreeAfterDispatch) {
        // Moving the pointer into a local destroys this component on return, so no member may be
        // used after this line. The inner block above has to close first for the depth to be 0.
        std::unique_ptr<THookComponent> self = std::move(FFreeAfterDispatch);
        return;
    }
}

void THookComponent::CallOriginal(TMessage &aMessage)
{
    // Set before the call: if the control's own procedure throws, the message already counts as
    // delivered and is not sent again.
    if (FReachedOriginal)
        *FReachedOriginal = true;
    // A control destroyed meanwhile has no procedure to go to.
    if (FHookControl && FOriginalWndProc)
        FOriginalWndProc(aMessage);
}

void THookComponent::CallNextEvent(Integer aCallID, TMessage &aMessage)
{
    // Also covers a list that shrank during dispatch: index 1 with one record left goes straight
    // to the control.
    if (aCallID < 0 || aCallID >= Count()) {
        CallOriginal(aMessage);
        return;
    }
    // Copies: the handler may unhook itself (or others) while it runs.
    const THookRec rec = FItems[static_cast<size_t>(aCallID)];
    try {
        // The handler gets the next index and the method to call with it. If it does not make that
        // call, older handlers and the control do not see the message.
        rec.Event(this, rec.Owner, aCallID - 1, aMessage, TNextWndMethod(this, &THookComponent::CallNextEvent));
    } catch (...) {
        // One watcher failing must not cost the control its message: it is logged and
        // the message still reaches the control, unless it got there already.
        LogException(QStringLiteral("THookComponent.CallNextEvent ") + MessageToLogText(aMessage),
                     std::current_exception(), rec.Owner);
        if (!FReachedOriginal || !*FReachedOriginal)
            CallOriginal(aMessage);
    }
}

void THookComponent::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    if (aComponent == FHookControl) {
        // Puts the procedure back while the control pointer is still set; the records and both
        // pointers are cleared after that.
        SetActive(false);
        while (!FItems.empty())
            DeleteRecord(FItems.size() - 1);
        FHookControl = nullptr;
        FOriginalWndProc = nullptr;
        // Nothing is left to hook: the component leaves its list (last: it may be freed).
        if (THookList *list = FList) {
            // This may free the component, so only the local list pointer is used afterwards.
            list->ControlGone(this);
            FreeHookListIfEmpty(list);
        }
        return;
    }
    bool had = false;
    for (size_t i = FItems.size(); i-- > 0;)
        if (FItems[i].Owner == aComponent) {
            // Erased directly rather than through DeleteRecord, because an owner being destroyed
            // needs no unlinking.
            FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
            had = true;
        }
    // The emptied component stays in its list, switched off, and serves again if the control is
    // hooked anew.
    if (had && FItems.empty())
        SetActive(false);
}

// Takes ownership. If a message is being handled, the component is made to own itself until
// HookedWndProc lets it go; otherwise it is destroyed when this function ends. FList is cleared so
// that it no longer calls back into the list.
void THookComponent::Free(std::unique_ptr<THookComponent> aComponent)
{
    if (!aComponent)
        return;
    aComponent->FList = nullptr;
    aComponent->SetActive(false);
    if (aComponent->FDispatchDepth > 0) {
        THookComponent *c = aComponent.get();
        c->FFreeAfterDispatch = std::move(aComponent);
    }
}

// ---------------------------------------------------------------- THookList

THookList::THookList(TComponent *aOwner) : TComponent(aOwner) {}

THookList::~THookList()
{
    Destroying();
    while (!FItems.empty()) {
        std::unique_ptr<THookComponent> c = std::move(FItems.back());
        // Taken out before it is freed, so the list does not hold an entry for a component on its
        // way out.
        FItems.pop_back();
        THookComponent::Free(std::move(c));
    }
}

// The null check matters because a component that lost its control also has a null FHookControl
// and would match.
THookComponent *THookList::FindHookComponent(TWinControl *aControl) const
{
    if (!aControl)
        return nullptr;
    for (const auto &c : FItems)
        if (c->FHookControl == aControl)
            return c.get();
    return nullptr;
}

void THookList::HookWndProc(TComponent *aOwner, TWinControl *aHookControl, const TOnHookWndProc &aEvent)
{
    if (!aOwner || !aHookControl)
        return;
    THookComponent *c = FindHookComponent(aHookControl);
    if (!c) {
        // One component serves all owners of a control, so its procedure is replaced once however
        // many handlers are added.
        auto made = std::make_unique<THookComponent>();
        made->SetHookControl(aHookControl);
        made->FList = this;
        c = made.get();
        FItems.push_back(std::move(made));
    }
    c->HookWndProc(aOwner, aEvent);
}

// A null control means every hooked control. Components left without records are removed in the
// same pass, including ones emptied earlier by an owner's destruction.
void THookList::UnHookWndProc(TComponent *aOwner, TWinControl *aHookControl, const TOnHookWndProc &aEvent)
{
    for (size_t i = FItems.size(); i-- > 0;) {
        if (i >= FItems.size())
            continue;
        THookComponent *c = FItems[i].get();
        if (aHookControl && c->FHookControl != aHookControl)
            continue;
        c->UnHookWndProc(aOwner, aEvent);
        if (c->Count() == 0) {
            std::unique_ptr<THookComponent> gone = std::move(FItems[i]);
            FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
            THookComponent::Free(std::move(gone));
        }
    }
}

// Reached from the component's own Notification, so the caller must expect to be freed on return.
void THookList::ControlGone(THookComponent *aComponent)
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == aComponent) {
            std::unique_ptr<THookComponent> gone = std::move(FItems[i]);
            FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
            THookComponent::Free(std::move(gone));
            return;
        }
}

// ---------------------------------------------------------------- program-wide

THookList *HookList()
{
    TControlsServices *set = TControlsServices::Current();
    return set ? set->Hooks.get() : nullptr;
}

void HookWndProc(TComponent *aOwner, TWinControl *aHookControl, const TOnHookWndProc &aEvent)
{
    // Checked here as well as in the list, so that a call with nothing to hook does not create an
    // empty one.
    if (!aOwner || !aHookControl)
        return;
    EnsureHookList()->HookWndProc(aOwner, aHookControl, aEvent);
}

void UnHookWndProc(TComponent *aOwner, TWinControl *aHookControl, const TOnHookWndProc &aEvent)
{
    THookList *list = HookList();
    if (!list)
        return;
    list->UnHookWndProc(aOwner, aHookControl, aEvent);
    // The list goes with its last component, and the next HookWndProc makes a new one.
    FreeHookListIfEmpty(list);
}
