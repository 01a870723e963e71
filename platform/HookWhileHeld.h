#pragma once
// A hook into a slot of an object that may end before whoever fills it: a control a filter
// or a picker is given and does not own. InstallHookWhileHeld works as InstallHook (the slot
// gets back what it held when the registration ends, unless someone replaced the handler
// since), but gives it back only while aHeld says the installer still holds that object. The
// installer lets go of the object when it hears of its end (its Notification), so the
// registration then ends without writing into it. Main thread.
#include "platform/HookRegistration.h"

#include <functional>
#include <utility>

template <class T, class V>
    requires std::is_assignable_v<T &, V &&>
THookRegistration InstallHookWhileHeld(const std::function<bool()> &aHeld, T &aSlot, V &&aValue)
{
    T previous = std::exchange(aSlot, std::forward<V>(aValue));
    return THookRegistration([aHeld, slot = &aSlot, installed = T(aSlot), previous]() {
        if (aHeld() && *slot == installed)
            *slot = previous;
    });
}
