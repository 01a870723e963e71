/*
 * A repeating timer compares the time slept with the previous reading and posts a wake message
 * when it has jumped.
 */
#include "platform/PowerEvents.h"

#include "platform/Messages.h"

#include <QTimer>

#include <ctime>

Int64 TSleepWatch::SleptMs()
{
    timespec boot = {};
    timespec mono = {};
    if (::clock_gettime(CLOCK_BOOTTIME, &boot) != 0 || ::clock_gettime(CLOCK_MONOTONIC, &mono) != 0)
        return 0;
    const Int64 b = Int64(boot.tv_sec) * 1000 + boot.tv_nsec / 1000000;
    const Int64 m = Int64(mono.tv_sec) * 1000 + mono.tv_nsec / 1000000;
    return b - m;
}

TSleepWatch::TSleepWatch(HWND aWnd, int aIntervalMs) : FWnd(aWnd), FTimer(std::make_unique<QTimer>())
{
    QObject::connect(FTimer.get(), &QTimer::timeout, [this] { Check(); });
    if (aIntervalMs > 0)
        FTimer->start(aIntervalMs);
}

// Defined here because unique_ptr needs the complete QTimer to delete it.
TSleepWatch::~TSleepWatch() = default;

bool TSleepWatch::Check()
{
    const Int64 slept = Clock();
    const Int64 last = FLastSlept;
    // Stored even below the threshold, so small steps never add up: readings 0, 1500, 3000 post
    // nothing at 2000.
    FLastSlept = slept;
    if (last < 0 || slept - last < ThresholdMs)
        return false;
    return PostMessage(FWnd, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
}
