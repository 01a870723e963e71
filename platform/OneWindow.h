#pragma once
// A window the program shows once at a time: the installed services set keeps it in a slot
// of its own while it is open (the window fills and clears the slot itself).
#include <utility>

// The open window of aSlot's kind; nullptr when none is open or no set is installed.
template <class TSet, class TWindow>
TWindow *OneWindowOf(TWindow *TSet::*aSlot)
{
    TSet *set = TSet::Current();
    return set ? set->*aSlot : nullptr;
}

// The open one, else the one aMake() makes.
template <class TSet, class TWindow, class TMake>
TWindow *OneWindowOrNew(TWindow *TSet::*aSlot, TMake &&aMake)
{
    if (TWindow *open = OneWindowOf(aSlot))
        return open;
    return std::forward<TMake>(aMake)();
}
