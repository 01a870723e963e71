/*
 * Runs the timer on a hidden window's WM_TIMER messages; each setter that changes something ends
 * in UpdateTimer.
 */
#include "platform/ui/Timer.h"

TTimer::TTimer(TComponent *aOwner) : TComponent(aOwner)
{
    FWindow = AllocateHWnd([this](TMessage &aMsg) {
        // Checked at delivery, so a tick arriving after disabling is dropped.
        if (aMsg.Msg == WM_TIMER && FEnabled && OnTimer)
            OnTimer(this);
    });
    UpdateTimer();
}

TTimer::~TTimer()
{
    Destroying();
    KillTimer(FWindow, 1);
    DeallocateHWnd(FWindow);
}

void TTimer::UpdateTimer()
{
    // Killing first restarts the count; an interval of 0 leaves it stopped.
    KillTimer(FWindow, 1);
    if (FEnabled && FInterval > 0)
        SetTimer(FWindow, 1, FInterval);
}

void TTimer::SetEnabled(bool aValue)
{
    if (aValue == FEnabled)
        return;
    FEnabled = aValue;
    UpdateTimer();
}

void TTimer::SetInterval(Cardinal aValue)
{
    if (aValue == FInterval)
        return;
    FInterval = aValue;
    UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent aEvent)
{
    OnTimer = std::move(aEvent);
    UpdateTimer();
}
