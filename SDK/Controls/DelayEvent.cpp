/*
 * Runs each handler once after a quiet spell, with a single timer serving the whole list of
 * events. Restarting an event notes its start tick and asks the controller for a run at start plus
 * delay. The controller then makes a pass over its list, but only if no time is armed or the new
 * one is earlier. A pass runs what is due and arms the timer for the nearest of the rest. The
 * controller is created with the first event and does not own the events, so each side detaches
 * from the other when destroyed.
 */
#include "SDK/Controls/DelayEvent.h"

#include "SDK/Controls/ControlsServices.h"
#include "platform/DateTime.h"

#include <algorithm>
#include <memory>

namespace {

TDaleyEventController *Controller()
{
    std::unique_ptr<TDaleyEventController> &controller = TControlsServices::Required().DelayEvents;
    if (!controller)
        controller = std::make_unique<TDaleyEventController>();
    return controller.get();
}

} // namespace

Cardinal DelayEventTickCount()
{
    return static_cast<Cardinal>(GetTickCount64());
}

TDaleyEventController *DelayEventController()
{
    // Only looks the controller up, unlike Controller(), so an event destroyed late neither
    // creates one nor needs the services.
    TControlsServices *services = TControlsServices::Current();
    return services ? services->DelayEvents.get() : nullptr;
}

// ---------------------------------------------------------------- TDelayEvent

TDelayEvent::TDelayEvent(TComponent *aOwner, TNotifyEvent aEvent, Integer aDalayMs)
    : TComponent(aOwner), FDalayMs(aDalayMs), FDelayEvent(std::move(aEvent))
{
    Controller()->RegisterEvent(this);
}

TDelayEvent::~TDelayEvent()
{
    FEnabled = false;
    if (TDaleyEventController *c = DelayEventController())
        c->UnregisterEvent(this);
    Destroying();
}

void TDelayEvent::restart()
{
    FDalayMs = std::max<Integer>(FDalayMs, 10);
    FEnabled = true;
    FStartTickCount = DelayEventTickCount();
    if (TDaleyEventController *c = DelayEventController())
        c->RequestRunAt(FStartTickCount + static_cast<Cardinal>(FDalayMs));
}

void TDelayEvent::runAfter(Integer aDalayMs)
{
    if (aDalayMs > 0) {
        FDalayMs = aDalayMs;
        restart();
    } else {
        runEventNow();
    }
}

void TDelayEvent::runEventNow()
{
    // Cleared before the call, so the handler can restart the event and a nested pass started by
    // the handler does not run it a second time.
    FEnabled = false;
    if (FDelayEvent)
        FDelayEvent(this);
}

void TDelayEvent::SetEnabled(bool aValue)
{
    if (aValue == FEnabled)
        return;
    FEnabled = aValue;
    if (aValue)
        restart();
}

// ---------------------------------------------------------------- TDaleyEventController

TDaleyEventController::TDaleyEventController()
{
    FTimer = new TTimer(this);
    FTimer->SetEnabled(false);
    FTimer->SetInterval(10000);
    FTimer->SetOnTimer([this](TComponent *aSender) { RunDueEvents(aSender); });
}

TDaleyEventController::~TDaleyEventController()
{
    Destroying();
    for (TDelayEvent *e : FEventList)
        e->RemoveFreeNotification(this);
    FEventList.clear();
}

void TDaleyEventController::Notification(TComponent *aComponent, TOperation aOperation)
{
    if (aOperation == opRemove)
        std::erase(FEventList, static_cast<TDelayEvent *>(aComponent));
}

void TDaleyEventController::RegisterEvent(TDelayEvent *aEvent)
{
    if (!aEvent || std::find(FEventList.begin(), FEventList.end(), aEvent) != FEventList.end())
        return;
    FEventList.push_back(aEvent);
    aEvent->FreeNotification(this);
    if (aEvent->FEnabled)
        RequestRunAt(0);
}

void TDaleyEventController::UnregisterEvent(TDelayEvent *aEvent)
{
    std::erase(FEventList, aEvent);
    if (aEvent)
        aEvent->RemoveFreeNotification(this);
}

void TDaleyEventController::RequestRunAt(Cardinal aTick)
{
    // A later time needs no pass. With 5300 armed, a restart at 5100 for 300 ms asks for 5400; the
    // timer still fires at 5300, finds 100 ms left and arms itself again.
    if (FNextRunAtTickCount == 0 || aTick == 0 || aTick < FNextRunAtTickCount)
        RunDueEvents(FTimer);
}

void TDaleyEventController::RunDueEvents(TComponent *aSender)
{
    if (ComponentState() & csDestroying)
        return;
    // Zero means nothing is armed, so a restart made by a handler during this pass gets a nested
    // pass whatever its time.
    FNextRunAtTickCount = 0;
    FTimer->SetEnabled(false);
    Int64 wait = -1;
    const Cardinal now = DelayEventTickCount();
    auto reschedule = [&] {
        // A handler that restarted an event ran a nested pass, which armed the timer for
        // the events as they stood then; keep that time when it is the earlier one.
        if (FNextRunAtTickCount != 0) {
            // Signed, because the nested time may already have passed while later handlers ran; it
            // is then raised to 1 ms.
            const Int64 nested = static_cast<Integer>(FNextRunAtTickCount - now);
            if (wait < 0 || nested < wait)
                wait = std::max<Int64>(nested, 1);
        }
        if (wait > 0) {
            FNextRunAtTickCount = now + static_cast<Cardinal>(wait);
            FTimer->SetInterval(static_cast<Cardinal>(wait));
            FTimer->SetEnabled(true);
        }
    };
    try {
        if (aSender == FTimer) {
            // From the last to the first; a handler may free events or start others.
            for (size_t i = FEventList.size(); i-- > 0;) {
                // A handler may have freed several events, leaving this index past the end of the
                // shortened list.
                if (i >= FEventList.size())
                    continue;
                TDelayEvent *e = FEventList[i];
                if (!e->FEnabled)
                    continue;
                const Cardinal due = e->FStartTickCount + static_cast<Cardinal>(e->FDalayMs);
                if (due > now) {
                    const Int64 left = static_cast<Int64>(due - now);
                    if (wait < 0 || wait > left)
                        wait = left;
                } else {
                    e->runEventNow();
                }
            }
        }
    } catch (...) {
        // The timer was stopped at the start of the pass, so without this a throwing handler would
        // leave the waits already found with no timer.
        reschedule();
        throw;
    }
    reschedule();
}
