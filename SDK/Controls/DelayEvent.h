#pragma once
// Delayed events: a handler runs once, a given time after the event was last (re)started,
// for acting when the user has stopped typing or clicking for a moment. All events share
// one controller with one timer set to the nearest due time. Main thread only. Times come
// from the tick counter, which tests replace (SetTickCountOverride).
#include "platform/ui/Controls.h"

#include <vector>

class TDaleyEventController;

class TDelayEvent : public TComponent
{
public:
    TDelayEvent(TComponent *aOwner, TNotifyEvent aEvent, Integer aDalayMs);
    ~TDelayEvent() override;

    // Pushes the run back to a full delay from now (at least 10 ms).
    void restart();
    // Restarts with a new delay, or runs at once for a delay of 0 or less.
    void runAfter(Integer aDalayMs);
    void runEventNow();
    bool Enabled() const { return FEnabled; }
    // True restarts; false drops the pending run.
    void SetEnabled(bool aValue);
    TNotifyEvent DelayEvent() const { return FDelayEvent; }
    void SetDelayEvent(TNotifyEvent aEvent) { FDelayEvent = std::move(aEvent); }

private:
    friend class TDaleyEventController;
    bool FEnabled = false;
    Cardinal FStartTickCount = 0;
    Integer FDalayMs = 0;
    TNotifyEvent FDelayEvent;
};

class TDaleyEventController : public TComponent
{
public:
    TDaleyEventController();
    ~TDaleyEventController() override;

    void RegisterEvent(TDelayEvent *aEvent);
    void UnregisterEvent(TDelayEvent *aEvent);
    void RequestRunAt(Cardinal aTick);
    // A pass over the events: runs the due ones and sets the timer to the nearest of the
    // rest. Only the controller's own timer as aSender runs events.
    void RunDueEvents(TComponent *aSender);

    TTimer *Timer() const { return FTimer; }
    Cardinal NextRunAtTickCount() const { return FNextRunAtTickCount; }

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    Cardinal FNextRunAtTickCount = 0;
    std::vector<TDelayEvent *> FEventList;
    TTimer *FTimer = nullptr;
};

// The controller of the installed controls services (SDK/Controls/ControlsServices.h);
// nullptr before the first delayed event or without services. Making a delayed event
// raises when no services are installed.
TDaleyEventController *DelayEventController();
// The tick counter the events use: milliseconds, 32 bits, wrapping.
Cardinal DelayEventTickCount();
