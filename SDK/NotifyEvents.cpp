/*
 * Passes subscribing, unsubscribing and running straight to FEventList, which does the actual
 * work.
 */
#include "SDK/NotifyEvents.h"

void TNotifyEvents::SubscribeEvent(const TNotifyHandler &aEv)
{
    FEventList.Add(aEv);
}

void TNotifyEvents::UnSubscribeEvent(const TNotifyHandler &aEv)
{
    FEventList.Remove(aEv);
}

void TNotifyEvents::RunEvents(void *Sender)
{
    FEventList.Run(Sender);
}
