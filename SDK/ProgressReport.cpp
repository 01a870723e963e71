/*
 * Collects changes to a progress report and tells its listener of them in batches. A setter stores
 * its value, notes the kind of change in FChangeType and calls DoChanged, which starts a timer on
 * a hidden window; the tick calls OnChanged and then empties the set. A container listens to its
 * children in the same way and adds the active child's kinds to its own set, so a child's change
 * waits for two timers before the container's listener hears of it.
 */
#include "SDK/ProgressReport.h"

#include "platform/Messages.h"

// ---------------------------------------------------------------- TProgressReport

TProgressReport::TProgressReport(TComponent *aOwner) : TComponent(aOwner)
{
    FUpdateTimer = AllocateHWnd([this](TMessage &aMsg) {
        if (aMsg.Msg == WM_TIMER)
            UpdateTimerTimer();
    });
}

TProgressReport::~TProgressReport()
{
    // Closed first: the listener called by UpdateTimerTimer may be what frees the report, and the
    // check of alive after that call must then fail.
    FLifetime.Close();
    Destroying();
    KillTimer(FUpdateTimer, 1);
    DeallocateHWnd(FUpdateTimer);
}

void TProgressReport::ActionStart(const QString &aCaption, Integer aOpCount)
{
    FAction = aCaption;
    FOperationCount = aOpCount;
    FPercent = 0;
    // ctAll is a bit of its own, not the sum of the others: it does not make Contains(ctPercent)
    // true, so a listener has to test for ctAll as well.
    FChangeType.Include(ctAll);
    DoChanged();
}

void TProgressReport::ActionDone()
{
    FChangeType = TChangeTypes{ctAll};
    FPercent = -1;
    FAction.clear();
    DoChanged();
}

void TProgressReport::SetAction(const QString &aValue)
{
    if (aValue == FAction)
        return;
    FAction = aValue;
    FChangeType.Include(ctAction);
    DoChanged();
}

void TProgressReport::SetLongHint(const QString &aValue)
{
    if (aValue == FLongHint)
        return;
    FLongHint = aValue;
    FChangeType.Include(ctLongHint);
    DoChanged();
}

void TProgressReport::SetOperationCount(Integer aValue)
{
    if (aValue == FOperationCount)
        return;
    FOperationCount = aValue;
    FChangeType.Include(ctProgress);
    DoChanged();
}

void TProgressReport::SetPercent(Integer aValue)
{
    if (aValue == FPercent)
        return;
    FPercent = aValue;
    FChangeType += TChangeTypes{ctProgress, ctPercent};
    DoChanged();
}

bool TProgressReport::ActionActive() const
{
    // With the limit at 20, a count of 20 gives false, 21 gives true and -1 (unknown) gives true.
    return !FAction.isEmpty() && (FOperationCount < 0 || FOperationCount > kShortActionOps);
}

void TProgressReport::DoChanged()
{
    // A running timer is not restarted, or steady changes could put the notice off for ever:
    // changes at 0, 200 and 400 ms share one notice at about 500 ms.
    if (FUpdatePending)
        return;
    FUpdatePending = true;
    SetTimer(FUpdateTimer, 1, kUpdateIntervalMs);
}

void TProgressReport::UpdateTimerTimer()
{
    // WM_TIMER repeats until the timer is killed, and a batch gets one notice.
    KillTimer(FUpdateTimer, 1);
    FUpdatePending = false;
    const TLifetime::TRef alive = FLifetime.Ref();
    // A copy: the listener may free the report, and its handler with it.
    const TNotifyEvent listener = OnChanged;
    if (listener)
        listener(this);
    // The listener may have freed the report.
    if (alive.IsOpen())
        FChangeType = TChangeTypes();
}

// ---------------------------------------------------------------- TProgressContainer

TProgressContainer::TProgressContainer(TComponent *aOwner) : TProgressReport(aOwner), FActiveReport(this) {}

TProgressReport *TProgressContainer::GetChildReportByID(Integer aID) const
{
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto *r = dynamic_cast<TProgressReport *>(Component(i)); r && r->FID == aID)
            return r;
    return nullptr;
}

TProgressReport *TProgressContainer::EnsureChildReportByID(Integer aID)
{
    if (TProgressReport *r = GetChildReportByID(aID))
        return r;
    auto *r = new TProgressReport(this); // owned: the container frees it
    r->FID = aID;
    r->OnChanged = TNotifyEvent(this, &TProgressContainer::ChildChanged);
    return r;
}

void TProgressContainer::ChildChanged(TComponent *aReport)
{
    if (aReport != FActiveReport)
        return;
    // The child empties its set only after this call returns, so its kinds can still be read here.
    if (FActiveReport != this)
        FChangeType += FActiveReport->FChangeType;
    DoChanged();
}

void TProgressContainer::SetActiveChildID(Integer aValue)
{
    if (aValue == FActiveChildID)
        return;
    FActiveChildID = aValue;
    // The child is looked up only when the id changes, so it has to exist before this call to be
    // shown.
    if (aValue >= 0) {
        TProgressReport *child = GetChildReportByID(aValue);
        FActiveReport = child ? child : this;
    }
    FChangeType.Include(ctAll);
    DoChanged();
}

void TProgressContainer::Notification(TComponent *aComponent, TOperation aOperation)
{
    TProgressReport::Notification(aComponent, aOperation);
    // A child freed while shown: the container shows itself again.
    if (aOperation == opRemove && aComponent == FActiveReport)
        FActiveReport = this;
}
