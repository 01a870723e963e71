#include "ZUD/Shell/Data/HungChecker.h"

#include "SDK/Log.h"
#include "ZUD/Shell/Data/ShellServices.h"

namespace {

Cardinal HungCheckerTickCount()
{
    // The 32-bit tick count: the difference of two readings is taken modulo 2^32, so its
    // wrap is harmless.
    return static_cast<Cardinal>(GetTickCount64());
}

} // namespace

THungChecker::THungChecker(TComponent *aOwner) : TComponent(aOwner, TComponent::TNameOnly{})
{
    AcquireMainLog();
    FTickTimer = std::make_unique<TThreadTimer>();
    FTickTimer->SetInterval(1000);
    FTickTimer->OnTimer = [this](TComponent *aSender) { TickTimer(aSender); };
    FTickTimer->SetThreadedEvent(true);
    StoreLastTick();
    FTickTimer->SetEnabled(true);
}

THungChecker::~THungChecker()
{
    Destroying();
    FTickTimer.reset();
    ReleaseMainLog();
}

void THungChecker::StoreLastTick()
{
    std::lock_guard<std::mutex> lock(FLock);
    FLastTickTime = Now();
    FLastTickText = FormatDateTime(QStringLiteral("c"), FLastTickTime);
    FLastTickCount = HungCheckerTickCount();
}

void THungChecker::TickTimer(TComponent *aSender)
{
    // The sender, not the member: the member is being cleared while the checker goes, and
    // the timer itself lives until it has joined this thread.
    TThreadTimer *timer = static_cast<TThreadTimer *>(aSender);
    timer->SetEnabled(false);
    try {
        Cardinal elapsed = 0;
        QString prev;
        {
            std::lock_guard<std::mutex> lock(FLock);
            elapsed = HungCheckerTickCount() - FLastTickCount;
            prev = FLastTickText;
        }
        if (elapsed >= kHungMs)
            Log(QStringLiteral("hung detected value=") + QString::number(elapsed / 1000) + QStringLiteral(" prev_time=") + prev);
    } catch (...) {
        // The timer must go on whatever one tick met.
    }
    StoreLastTick();
    timer->SetEnabled(true);
}

THungChecker *AcquireHungChecker(TComponent *aOwner)
{
    TShellServices &set = TShellServices::Required();
    if (!set.HungChecker)
        set.HungChecker = std::make_unique<THungChecker>(aOwner);
    ++set.HungCheckerRefs;
    return set.HungChecker.get();
}

void RemoveRefHungChecker()
{
    TShellServices *set = TShellServices::Current();
    if (!set || !set->HungChecker)
        return;
    if (--set->HungCheckerRefs <= 0) {
        set->HungCheckerRefs = 0;
        set->HungChecker.reset();
    }
}

THungChecker *HungChecker()
{
    TShellServices *set = TShellServices::Current();
    return set ? set->HungChecker.get() : nullptr;
}
