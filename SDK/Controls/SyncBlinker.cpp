#include "SDK/Controls/SyncBlinker.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "platform/DateTime.h"
#include "platform/Messages.h"
#include "platform/ui/Timer.h"

#include <algorithm>

namespace {

Cardinal SyncBlinkTickCount()
{
    return static_cast<Cardinal>(GetTickCount64());
}

// The cell size of the image set whose alarm clock the reminders show.
constexpr Integer kSyncBlinkImageSize = 16;

// No reminder ahead.
constexpr Int64 kSyncBlinkNoNext = 4294967295LL;

void FreeSyncBlinkerIfIdle()
{
    TControlsServices *services = TControlsServices::Current();
    if (services && services->SyncBlinker && services->SyncBlinker->GetRefCount() == 0 &&
        !services->SyncBlinker->InTick())
        services->SyncBlinker.reset();
}

template <class T>
void SyncBlinkerAddObj(T *aObj)
{
    std::unique_ptr<TSyncBlinker> &clock = TControlsServices::Required().SyncBlinker;
    if (!clock)
        clock = std::make_unique<TSyncBlinker>();
    clock->AddObj(aObj);
}

template <class T>
void SyncBlinkerRemoveObj(T *aObj)
{
    TSyncBlinker *clock = SyncBlinker();
    if (!clock)
        return;
    clock->RemoveObj(aObj);
    // Inside a tick the clock is still running its subscribers: the tick frees it at its end.
    FreeSyncBlinkerIfIdle();
}

} // namespace

TSyncBlinker *SyncBlinker()
{
    TControlsServices *services = TControlsServices::Current();
    return services ? services->SyncBlinker.get() : nullptr;
}

void SyncBlinkerAdd(TSyncBlinkReminder *aObj) { SyncBlinkerAddObj(aObj); }
void SyncBlinkerAdd(TSyncWndBlink *aObj) { SyncBlinkerAddObj(aObj); }
void SyncBlinkerRemove(TSyncBlinkReminder *aObj) { SyncBlinkerRemoveObj(aObj); }
void SyncBlinkerRemove(TSyncWndBlink *aObj) { SyncBlinkerRemoveObj(aObj); }

// ---------------------------------------------------------------- TSyncBlinker

TSyncBlinker::TSyncBlinker()
    : FBlinkTimer(std::make_unique<TTimer>()), FUpdateTimer(std::make_unique<TTimer>())
{
    FBlinkTimer->SetEnabled(false);
    FBlinkTimer->SetInterval(kFirstBlinkMs);
    FBlinkTimer->SetOnTimer(TNotifyEvent(FLifetime, this, &TSyncBlinker::TimerEvent));
    FUpdateTimer->SetEnabled(false);
    FUpdateTimer->SetOnTimer(TNotifyEvent(FLifetime, this, &TSyncBlinker::TimerEvent));
    // The reminders draw the alarm clock from the shared set while the clock runs: the clock
    // keeps the set alive and looks the image up once.
    if (TResourceImages *images = AcquireResourceImages(kSyncBlinkImageSize))
        FImgIndAlarm = images->ALARMImgInd();
}

TSyncBlinker::~TSyncBlinker()
{
    FLifetime.Close();
    ReleaseResourceImages(kSyncBlinkImageSize);
}

void TSyncBlinker::AddObj(TSyncBlinkReminder *aObj)
{
    if (aObj && std::find(Flist.begin(), Flist.end(), aObj) == Flist.end())
        Flist.push_back(aObj);
}

void TSyncBlinker::AddObj(TSyncWndBlink *aObj)
{
    if (!aObj || std::find(FWndlist.begin(), FWndlist.end(), aObj) != FWndlist.end())
        return;
    FWndlist.push_back(aObj);
    if (aObj->Enabled())
        FBlinkTimer->SetEnabled(true);
}

void TSyncBlinker::RemoveObj(TSyncBlinkReminder *aObj)
{
    std::erase(Flist, aObj);
}

void TSyncBlinker::RemoveObj(TSyncWndBlink *aObj)
{
    std::erase(FWndlist, aObj);
}

TSyncBlinkReminder *TSyncBlinker::GetItemByIndex(Integer aIndex) const
{
    return aIndex >= 0 && aIndex < GetCount() ? Flist[static_cast<size_t>(aIndex)] : nullptr;
}

void TSyncBlinker::Update()
{
    UpdateStep();
}

void TSyncBlinker::TimerEvent(TComponent *aSender)
{
    FInTick = true;
    try {
        if (aSender == FBlinkTimer.get())
            BlinkStep();
        else
            UpdateStep();
    } catch (...) {
        FInTick = false;
        throw;
    }
    FInTick = false;
    // A subscriber that left during the tick may have been the last one: free the clock once
    // this timer's call has returned.
    if (GetRefCount() == 0)
        RunOnMain(FLifetime, [] { FreeSyncBlinkerIfIdle(); });
}

void TSyncBlinker::BlinkStep()
{
    FBlinkTimer->SetEnabled(false);
    const bool phase = (SyncBlinkTickCount() / kPhaseMs) % 2 == 0;
    FShowBlinkIndex = phase;
    Integer count = 0;
    // A subscriber may leave (or make another one leave) while it is called: walk by index
    // and re-check the bounds at each step.
    for (size_t i = 0; i < Flist.size(); ++i)
        if (Flist[i]->DoBlink(phase))
            ++count;
    for (size_t i = FWndlist.size(); i-- > 0;) {
        if (i >= FWndlist.size())
            continue;
        TSyncWndBlink *wnd = FWndlist[i];
        if (wnd->Enabled()) {
            ++count;
            wnd->Blink(phase);
        }
    }
    // The next tick falls just after the next phase boundary of the tick count.
    FBlinkTimer->SetInterval(kPhaseMs + 1 - SyncBlinkTickCount() % kPhaseMs);
    if (count > 0)
        FBlinkTimer->SetEnabled(true);
}

void TSyncBlinker::UpdateStep()
{
    FUpdateTimer->SetEnabled(false);
    Int64 next = kSyncBlinkNoNext;
    const Int64 now = LocalDateTimeToUTCUnix(Now());
    Integer count = 0;
    for (size_t i = 0; i < Flist.size(); ++i)
        Flist[i]->CheckDue(next, count, now);
    for (TSyncWndBlink *wnd : FWndlist)
        if (wnd->Enabled())
            ++count;
    FBlinkTimer->SetEnabled(count > 0);
    if (now < next && next < kSyncBlinkNoNext) {
        const Int64 ms = std::min(std::max<Int64>(next - now, 1) * 1000, kMaxUpdateWakeMs);
        FUpdateTimer->SetInterval(static_cast<Cardinal>(ms));
        FUpdateTimer->SetEnabled(true);
    }
}

// ---------------------------------------------------------------- TSyncWndBlink

TSyncWndBlink::TSyncWndBlink(HWND aHandle) : FHandle(aHandle) {}

TSyncWndBlink::~TSyncWndBlink()
{
    FHandle = 0;
    SyncBlinkerRemove(this);
}

void TSyncWndBlink::SetEnabled(bool aValue)
{
    if (aValue == FEnabled)
        return;
    if (aValue && !FHandle && !OnBlink)
        return;
    FEnabled = aValue;
    if (aValue)
        SyncBlinkerAdd(this);
    else
        SyncBlinkerRemove(this);
}

void TSyncWndBlink::Blink(bool aShow)
{
    FShowBlinkIndex = aShow;
    if (OnBlink) {
        OnBlink(this);
        return;
    }
    if (FHandle) {
        const Int64 localSeconds = DateTimeToUnix(Now());
        PostMessage(FHandle, WM_SYNCBLINK, static_cast<WPARAM>(static_cast<Cardinal>(localSeconds)), aShow ? 1 : 0);
        return;
    }
    SetEnabled(false);
}
