#pragma once
// The idle watcher: whether the user is at his machine. It tells away and not-available
// positions after the configured idle times, and notices the workstation being locked and
// unlocked. The status controller makes one while it lives and decorates the own status
// with its position; the watcher itself (input monitoring, timers, the lock notices of the
// desktop) is made by whoever registers the factory at start-up. Without a factory there
// is no watcher, and the status never carries idle marks.
//
// Main thread only.
#include "platform/Events.h"
#include "platform/WinTypes.h"

#include <memory>

class TIdleWatcher
{
public:
    virtual ~TIdleWatcher() = default;

    // -1 not online (switched off), 0 active, 1 away, 2 not available.
    virtual int ActivePosition() const = 0;
    // UTC Unix seconds at which the idleness began (0 while active).
    virtual Cardinal GetDateIdleStarted() const = 0;
    // Whether the workstation is locked now.
    virtual bool IsMachineLocked() const = 0;
    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool aValue) { FEnabled = aValue; }
    // The settings below (or what they depend on) changed: re-read and evaluate again.
    virtual void InvalidateParamsChanged() {}
    // Milliseconds since the user's last input (the program's one idle source); aDefValue
    // when the desktop does not tell.
    virtual Int64 GetIdleTime(Int64 aDefValue) { return aDefValue; }
    // Whether the desktop tells the idle time at all (the idle-time options mean something).
    virtual bool AutoAwayFunctPresent() const { return true; }

    // Away after AwaySeconds of idleness; not available after NASeconds; away while the
    // workstation is locked. LockUserChangeSettings: the organisation fixed them.
    bool AutoAwayOnTime = true;
    Integer AwaySeconds = 7 * 60;
    bool AutoAwayOnWLock = false;
    bool AutoNAOnTime = true;
    Integer NASeconds = 30 * 60;
    bool LockUserChangeSettings = false;

    // The position changed; the workstation was locked or unlocked.
    TEvent<> OnIdleChanged;
    TEvent<> OnMachineLockedChanged;

protected:
    bool FEnabled = false;
};

// Makes the program's idle watcher; registered once at start-up in the catalogue's set.
using TIdleWatcherFactory = std::unique_ptr<TIdleWatcher> (*)();
void SetIdleWatcherFactory(TIdleWatcherFactory aFactory);
// A new watcher from the registered factory; nullptr without one.
std::unique_ptr<TIdleWatcher> MakeIdleWatcher();
// The watcher of the living status controller; nullptr when there is none.
TIdleWatcher *ControlAutoAway();
