#pragma once
// A hook installed for as long as whoever installed it lives.
//
// A lower layer asks the program through hooks: a callable or a pointer in a set of services
// or in a long-lived object, filled by the program. Whoever fills one holds the registration
// InstallHook gives back, as a member: when the registration ends (its holder ends, or it is
// reset) the slot gets back what it held before, so an installer cannot forget to take its
// hook down, and nothing calls into an object that is gone. A slot whose value compares
// (a pointer, a TEvent) is given back only while it still holds what was installed: whoever
// replaced it since keeps it.
//
// The slot's owner must outlive the registration: a hook into a set is held by something the
// set outlives; a hook into an object the installer frees is declared after that object's
// own registration, so it ends first. Main thread.
#include "platform/Events.h"

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class [[nodiscard]] THookRegistration
{
public:
    THookRegistration() = default;
    // Runs aUndo once when the registration ends: for what is installed by a call and taken
    // down by another (an owner handed to a database, a shared object acquired and released).
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, THookRegistration> && std::is_invocable_v<std::decay_t<F> &>)
    explicit THookRegistration(F &&aUndo) : FUndo(std::forward<F>(aUndo))
    {
    }
    THookRegistration(const THookRegistration &) = delete;
    THookRegistration &operator=(const THookRegistration &) = delete;
    THookRegistration(THookRegistration &&aOther) noexcept : FUndo(std::exchange(aOther.FUndo, nullptr)) {}
    THookRegistration &operator=(THookRegistration &&aOther) noexcept
    {
        if (this != &aOther) {
            Reset();
            FUndo = std::exchange(aOther.FUndo, nullptr);
        }
        return *this;
    }
    ~THookRegistration() { Reset(); }

    // Takes the hook down now; later ends do nothing.
    void Reset()
    {
        if (std::function<void()> undo = std::exchange(FUndo, nullptr))
            undo();
    }
    // Whether a hook is still installed through this registration.
    explicit operator bool() const { return static_cast<bool>(FUndo); }

private:
    std::function<void()> FUndo;
};

// Puts aValue into aSlot until the registration ends, then gives the slot back what it held.
// A holder that installs into the same slot again resets its registration first (else the
// old one, ending on the assignment, gives the slot back from under the new one).
template <class T, class V>
    requires std::is_assignable_v<T &, V &&>
THookRegistration InstallHook(T &aSlot, V &&aValue)
{
    T previous = std::exchange(aSlot, std::forward<V>(aValue));
    if constexpr (std::equality_comparable<T>) {
        return THookRegistration([slot = &aSlot, installed = T(aSlot), previous = std::move(previous)]() mutable {
            if (*slot == installed)
                *slot = std::move(previous);
        });
    } else {
        return THookRegistration([slot = &aSlot, previous = std::move(previous)]() mutable { *slot = std::move(previous); });
    }
}

// Subscribes aHandler to aList until the registration ends.
template <class... TArgs>
THookRegistration SubscribeHook(TEventList<TArgs...> &aList, const TEvent<TArgs...> &aHandler)
{
    aList.Add(aHandler);
    return THookRegistration([list = &aList, aHandler] { list->Remove(aHandler); });
}

// Registrations that end together, the last added first (taking down in the reverse order of
// setting up).
class [[nodiscard]] THookRegistrations
{
public:
    THookRegistrations() = default;
    THookRegistrations(THookRegistrations &&) noexcept = default;
    THookRegistrations &operator=(THookRegistrations &&aOther) noexcept
    {
        if (this != &aOther) {
            Reset();
            FItems = std::move(aOther.FItems);
        }
        return *this;
    }
    ~THookRegistrations() { Reset(); }

    THookRegistrations &operator+=(THookRegistration &&aItem)
    {
        if (aItem)
            FItems.push_back(std::move(aItem));
        return *this;
    }
    THookRegistrations &operator+=(THookRegistrations &&aItems)
    {
        for (THookRegistration &item : aItems.FItems)
            FItems.push_back(std::move(item));
        aItems.FItems.clear();
        return *this;
    }
    // Takes every hook down now, the last added first.
    void Reset()
    {
        while (!FItems.empty()) {
            THookRegistration last = std::move(FItems.back());
            FItems.pop_back();
        }
    }
    bool Empty() const { return FItems.empty(); }

private:
    std::vector<THookRegistration> FItems;
};
