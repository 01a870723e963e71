#pragma once
// Power events for a window: the machine woke from sleep. Linux tells a desktop program
// nothing about sleep without a bus connection, but the clock that counts time asleep
// (CLOCK_BOOTTIME) runs ahead of the one that does not (CLOCK_MONOTONIC) by exactly the
// time the machine slept. A watcher compares the two every few seconds and, when the gap
// has grown, posts WM_POWERBROADCAST with PBT_APMRESUMEAUTOMATIC to its window, as the
// system posts it to the windows of the platform the client was first written for.
// Main thread.
#include "platform/WinTypes.h"

#include <memory>

class QTimer;

class TSleepWatch
{
public:
    // The time asleep so far in ms (CLOCK_BOOTTIME - CLOCK_MONOTONIC); replaceable by tests.
    using TSleptClock = Int64 (*)();

    explicit TSleepWatch(HWND aWnd, int aIntervalMs = 5000);
    ~TSleepWatch();
    TSleepWatch(const TSleepWatch &) = delete;
    TSleepWatch &operator=(const TSleepWatch &) = delete;

    // One look at the clocks (the timer's tick); true when a wake was posted.
    bool Check();
    static Int64 SleptMs();
    TSleptClock Clock = &TSleepWatch::SleptMs;
    // A gap growing by less than this is noise, not sleep.
    Int64 ThresholdMs = 2000;

private:
    HWND FWnd;
    Int64 FLastSlept = -1;
    std::unique_ptr<QTimer> FTimer;
};
