#pragma once
// The program's logs: the main log (shared through AcquireMainLog / ReleaseMainLog, made on
// the first acquire, freed at the last release, and with this set whatever its count) and
// the side logs of their class keys. Log, MainLog, AddClassLog... read the installed set; with
// none, nothing is written and acquiring raises. The program's application object holds one
// that outlives every other set; a test program gets one for its whole run.
#include "SDK/Log.h"
#include "platform/Services.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class TLogServices : public TServiceSet<TLogServices>
{
public:
    static constexpr const char *kName = "log services";
    TLogServices();
    ~TLogServices();

    // Guards MainLog and its reference count. Writers take their own reference, so a
    // release while they write cannot pull the object away under them.
    std::mutex MainLock;
    std::shared_ptr<TLogObject> MainLog;
    // The same object for the fault-signal handler, which may not lock.
    std::atomic<TLogObject *> FaultLog{nullptr};
    // The local clock's offset from UTC in seconds for the fault entry's time stamp
    // (RefreshFaultClock; the handler cannot ask the time-zone code).
    std::atomic<long> FaultUtcOffset{0};
    // Guards the side logs and their shut-down flag: after DoneLogging no side log is
    // added again until the next InitLogging.
    std::mutex SideLock;
    std::vector<std::shared_ptr<TClassLogObject>> SideLogs;
    bool SideLogsShutDown = false;
    // Installed by the application shell to add its own diagnostic lines.
    TLogInfoHook InfoHook = nullptr;
};
