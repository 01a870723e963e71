#pragma once
// Writes a log line whenever the program as a whole has not run for two seconds or more
// (the computer slept, the process was suspended or starved): a timer ticks every second
// on a thread of its own, so a busy main thread is not reported, only a gap between two
// ticks is. One shared instance between the first acquire and the last release, held by
// the shell's set.
#include "ZUD/Shell/Data/ThreadTimer.h"
#include "platform/Component.h"
#include "platform/DateTime.h"

#include <QString>

#include <memory>
#include <mutex>

class THungChecker : public TComponent
{
public:
    // A gap of this many milliseconds or more between two ticks is reported.
    static constexpr Cardinal kHungMs = 2000;

    explicit THungChecker(TComponent *aOwner = nullptr);
    ~THungChecker() override;

    TThreadTimer *TickTimer() const { return FTickTimer.get(); }
    // One tick (the timer's, on its thread).
    void TickTimer(TComponent *aSender);

private:
    void StoreLastTick();

    std::unique_ptr<TThreadTimer> FTickTimer;
    std::mutex FLock;
    Cardinal FLastTickCount = 0;
    TDateTime FLastTickTime = 0;
    QString FLastTickText;
};

// Makes the shared instance on first use, adds a reference and returns it. The shell's set
// holds it; aOwner is told of it only.
THungChecker *AcquireHungChecker(TComponent *aOwner = nullptr);
// Drops a reference; the last one frees the instance. Nothing without one.
void RemoveRefHungChecker();
// The shared instance, or null.
THungChecker *HungChecker();
