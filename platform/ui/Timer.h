/*
 * Declares a timer that starts enabled at 1000 ms and owns the window its ticks arrive on.
 */
#pragma once
#include "platform/Component.h"
#include "platform/Messages.h"

// A timer component: OnTimer every Interval milliseconds while Enabled.
class TTimer : public TComponent
{
public:
    explicit TTimer(TComponent *aOwner = nullptr);
    ~TTimer() override;
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool aValue);
    Cardinal Interval() const { return FInterval; }
    void SetInterval(Cardinal aValue);
    // Read at each tick, so assigning it directly works but, unlike SetOnTimer, does not restart
    // the interval.
    TNotifyEvent OnTimer;
    void SetOnTimer(TNotifyEvent aEvent);

private:
    void UpdateTimer();
    HWND FWindow = 0;
    bool FEnabled = true;
    Cardinal FInterval = 1000;
};
