#pragma once
// Window-procedure hooks: several objects can watch and steer the messages of one windowed
// control without deriving from it (a form that gets an extra caption button, a balloon
// that follows its anchor, a drop-down that watches its button). Each registers a handler
// in front of the control's window procedure; the handler registered last runs first and
// decides whether the message goes on (CallNextHook) to the earlier handlers and finally to
// the control's own procedure. The control gets its procedure back when its last handler
// goes, when it is destroyed, or when the hook component goes. Main thread only.
#include "platform/ui/Controls.h"

#include <memory>
#include <vector>

class THookComponent;
class THookList;

// The rest of the chain after a handler: the aCallID the handler was given, the message.
using TNextWndMethod = TEvent<Integer, TMessage &>;
// Sender (the hook component), Owner (who registered the handler), aCallID (to pass on),
// the message, CallNextHook (passes the message on to the rest of the chain).
using TOnHookWndProc = TEvent<THookComponent *, TComponent *, Integer, TMessage &, const TNextWndMethod &>;

struct THookRec
{
    TComponent *Owner = nullptr;
    TOnHookWndProc Event;
};

// The handlers of one hooked control, and the control's own window procedure saved while
// they stand in front of it.
class THookComponent : public TComponent
{
public:
    explicit THookComponent(TComponent *aOwner = nullptr);
    ~THookComponent() override;

    TWinControl *HookControl() const { return FHookControl; }
    // A new control drops the handlers of the old one; the handlers of the new one
    // activate the hook as they come.
    void SetHookControl(TWinControl *aControl);

    // Adds a handler of aOwner unless one with the same code is there already.
    void HookWndProc(TComponent *aOwner, const TOnHookWndProc &aEvent);
    // Removes the owner's handlers with the code of aEvent (every one of the owner's for an
    // empty aEvent), last first.
    void UnHookWndProc(TComponent *aOwner, const TOnHookWndProc &aEvent);
    // Runs handler aCallID, which goes on with aCallID - 1; below the first handler (or
    // past the last) the message reaches the control's own window procedure.
    void CallNextEvent(Integer aCallID, TMessage &aMessage);

    bool Active() const { return FActive; }
    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    const THookRec &Items(Integer aIndex) const { return FItems.at(static_cast<size_t>(aIndex)); }

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    friend class THookList;
    void SetActive(bool aValue);
    void HookedWndProc(TMessage &aMessage);
    void CallOriginal(TMessage &aMessage);
    void DeleteRecord(size_t aIndex);
    // Frees the component now, or when the message it is handling is done.
    static void Free(std::unique_ptr<THookComponent> aComponent);

    bool FActive = false;
    TWndMethodEvent FOriginalWndProc;
    TWinControl *FHookControl = nullptr;
    std::vector<THookRec> FItems;
    THookList *FList = nullptr;
    // Messages being handled now (nested ones count too), and whether the one handled
    // innermost has reached the control's own procedure.
    Integer FDispatchDepth = 0;
    bool *FReachedOriginal = nullptr;
    std::unique_ptr<THookComponent> FFreeAfterDispatch;
};

class THookList : public TComponent
{
public:
    explicit THookList(TComponent *aOwner = nullptr);
    ~THookList() override;

    void HookWndProc(TComponent *aOwner, TWinControl *aHookControl, const TOnHookWndProc &aEvent);
    // A nil control means every hooked control; an empty event every handler of the owner.
    // A hook component left without handlers is freed.
    void UnHookWndProc(TComponent *aOwner, TWinControl *aHookControl, const TOnHookWndProc &aEvent);
    // The hook component of a control (nullptr when it has none).
    THookComponent *FindHookComponent(TWinControl *aControl) const;
    Integer Count() const { return static_cast<Integer>(FItems.size()); }

private:
    friend class THookComponent;
    // A hooked control was destroyed: its (now empty) component leaves the list.
    void ControlGone(THookComponent *aComponent);
    std::vector<std::unique_ptr<THookComponent>> FItems;
};

// The program-wide hook list, the installed controls set's: made by the first HookWndProc,
// freed by the UnHookWndProc (or the end of a hooked control) that leaves it empty, and with
// the set.
void HookWndProc(TComponent *aOwner, TWinControl *aHookControl, const TOnHookWndProc &aEvent);
void UnHookWndProc(TComponent *aOwner, TWinControl *aHookControl, const TOnHookWndProc &aEvent);
// The program-wide list (nullptr while there is none, or no controls set is installed).
THookList *HookList();
