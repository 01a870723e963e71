#include "SDK/NotifyEvents.h"

void TNotifyEvents::SubscribeEvent(const TNotifyHandler &aEv)
{
    FEventList.push_back(std::make_unique<TEventObj>(aEv));
}

void TNotifyEvents::UnSubscribeEvent(const TNotifyHandler &aEv)
{
    for (size_t i = FEventList.size(); i-- > 0;)
        if (FEventList[i]->Event == aEv)
            FEventList.erase(FEventList.begin() + static_cast<std::ptrdiff_t>(i));
}

void TNotifyEvents::RunEvents(void *Sender)
{
    const size_t count = FEventList.size();
    for (size_t i = 0; i < count; ++i) {
        if (i >= FEventList.size())
            continue;
        // A copy: the handler may unsubscribe itself and free its entry while it runs.
        const TNotifyHandler handler = FEventList[i]->Event;
        try {
            handler(Sender);
        } catch (...) {
        }
    }
}
