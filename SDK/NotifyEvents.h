#pragma once
// A small multicast list of notify handlers for subscribers living in one thread (the main
// thread): no lock. A handler whose object is gone is never called (TEvent's guard).
#include "platform/Events.h"

#include <memory>
#include <vector>

// A notify handler: a method taking the sender.
using TNotifyHandler = TEvent<void *>;

class TEventObj
{
public:
    explicit TEventObj(TNotifyHandler aEvent) : Event(std::move(aEvent)) {}
    TNotifyHandler Event;
};

class TNotifyEvents
{
public:
    // Appends the handler; the same handler may be subscribed more than once.
    void SubscribeEvent(const TNotifyHandler &aEv);
    // Removes every entry of the handler (same method of the same object).
    void UnSubscribeEvent(const TNotifyHandler &aEv);
    // Calls every handler with the sender, in order. Handlers may subscribe and unsubscribe
    // during the run: the run covers the entries there were when it started, as far as
    // they are still in the list; a handler that raises does not stop the others.
    void RunEvents(void *Sender);

private:
    TEventList<void *> FEventList;
};
