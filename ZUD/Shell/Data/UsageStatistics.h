#pragma once
// Once a day per signed-in user one hit on the deployment's web analytics counter: an HTTPS
// GET of "https://HOST/tracker?id=COUNTER;e=EVENT" + "r" (a real user) or "u". The time of
// the last good hit is kept in the user's settings ("maliRUStatlastRun", section
// "Options"), so a second start on the same day sends nothing. The check runs on the main
// thread (every hour, after a settings reload, when the user comes back); the hit runs on
// the application-wide background queue.
//
// The host, the counter id and the event name are the deployment's: section "UsageCounter"
// of the program-wide settings file, keys "Host", "CounterID" and "Event". No host: no
// counter. The certificate of the host is verified as for every web request.
#include "SDK/OneQueue.h"
#include "platform/WinTypes.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

struct TUsageCounterSettings
{
    QString Host;
    QString CounterID;
    QString EventName;
    // From the program-wide settings file (aIniFile: that one when empty).
    static TUsageCounterSettings Read(const QString &aIniFile = QString());
};

// The tracker address with the counter id and the event (with its "r"/"u" mark) filled in;
// empty without a host.
QString UsageTrackerUrl(const TUsageCounterSettings &aSettings, bool aRealUser);

class TUsageStatistics
{
public:
    // A failed attempt is not repeated for this long within one run.
    static constexpr Cardinal kRetrySeconds = 108000;
    static constexpr Cardinal kPostponeMs = 10000;

    TUsageStatistics();
    ~TUsageStatistics();

    void clearInfo(bool aUserChanged);
    // The daily check (main thread).
    void tryRunSync();
    // The hit (the background queue's thread).
    void asyncTryRun();
    // Writes a good hit not yet in the settings.
    void storeToIni();
    // Another user signs in (the settings file is still the old user's): the old user's good
    // hit is written down, a queued hit dropped, and the next check starts from the new
    // user's settings.
    void UserChanging();

    Cardinal LastGoodRunUTC() const { return FLastGoodRunUTC.load(); }
    Cardinal LastTryRunUTC() const { return FLastTryRunUTC; }

    // Test hooks: the deployment's settings (read from the settings file when unset), how
    // long the hit waits in the queue, and who counts as a real user (default: the users
    // catalogue's current user, not the demo user).
    std::function<TUsageCounterSettings()> SettingsSource;
    Cardinal PostponeMs = kPostponeMs;
    std::function<bool()> RealUserSource;

private:
    bool IsRealUser() const;

    Cardinal FLastIniStoredGoodRunUTC = 0;
    // Written by the queue's thread, read by the main thread.
    std::atomic<Cardinal> FLastGoodRunUTC{0};
    Cardinal FLastTryRunUTC = 0;
    // The address the queued hit fetches, made on the main thread.
    QString FPendingUrl;
    mutable std::mutex FUrlLock;
    TQueueTaskGuard FTaskGuard;
};
