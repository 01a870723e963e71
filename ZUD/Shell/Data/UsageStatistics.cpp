/*
 * Sends the counter hit for a real user when the last good one lies before the current local day.
 * tryRunSync decides on the main thread, leaves the address in FPendingUrl under FUrlLock and
 * queues asyncTryRun, which fetches it on the queue's thread and hands the result back through the
 * atomic FLastGoodRunUTC. A later tryRunSync, or UserChanging, writes that time to the user's
 * settings. Zero in the time fields means not known yet.
 */
#include "ZUD/Shell/Data/UsageStatistics.h"

#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "SDK/UnitWinHTTP.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"

#include <cmath>

namespace {

const QString kUsageLastRunKey = QStringLiteral("maliRUStatlastRun");

Cardinal UsageNowUnix()
{
    return static_cast<Cardinal>(DateTimeToUnix(NowUTC()));
}

// The start of the current local day as UTC Unix seconds.
Cardinal UsageTodayUnix()
{
    const TDateTime local = Now();
    // The two clocks are read a moment apart, so the difference is rounded to whole seconds. At
    // UTC+3 it is 10800, and local midnight, first converted as if it were UTC, moves back to
    // 21:00 UTC of the day before.
    const Int64 offset = std::llround((local - NowUTC()) * SecsPerDay);
    return static_cast<Cardinal>(DateTimeToUnix(DateOf(local)) - offset);
}

QString UsageReplaceEveryNoCase(QString aText, const QString &aWhat, const QString &aWith)
{
    return aText.replace(aWhat, aWith, Qt::CaseInsensitive);
}

} // namespace

TUsageCounterSettings TUsageCounterSettings::Read(const QString &aIniFile)
{
    TIniFile ini(aIniFile.isEmpty() ? GetIniFileName() : aIniFile);
    const QString section = QStringLiteral("UsageCounter");
    TUsageCounterSettings s;
    s.Host = ini.ReadString(section, QStringLiteral("Host"), QString()).trimmed();
    s.CounterID = ini.ReadString(section, QStringLiteral("CounterID"), QString()).trimmed();
    s.EventName = ini.ReadString(section, QStringLiteral("Event"), QString()).trimmed();
    return s;
}

QString UsageTrackerUrl(const TUsageCounterSettings &aSettings, bool aRealUser)
{
    if (aSettings.Host.isEmpty())
        return QString();
    QString url = QStringLiteral("https://") + aSettings.Host + QStringLiteral("/tracker?id=__COUNTER_ID__;e=__TARGET_ID__");
    url = UsageReplaceEveryNoCase(url, QStringLiteral("__COUNTER_ID__"), aSettings.CounterID);
    // With CounterID 42 and Event start, a real user's address ends in "id=42;e=startr".
    url = UsageReplaceEveryNoCase(url, QStringLiteral("__TARGET_ID__"), aSettings.EventName + (aRealUser ? QStringLiteral("r") : QStringLiteral("u")));
    return url;
}

TUsageStatistics::TUsageStatistics()
{
    clearInfo(false);
}

TUsageStatistics::~TUsageStatistics()
{
    // The queued hit is dropped; a running one is awaited.
    FTaskGuard.Close();
}

void TUsageStatistics::clearInfo(bool aUserChanged)
{
    if (aUserChanged)
        RemoveOneQueueTask(FTaskGuard.Task(this, &TUsageStatistics::asyncTryRun));
    // Zeroing FLastGoodRunUTC makes the next tryRunSync read the settings again, and zeroing
    // FLastTryRunUTC frees a new user from the old one's retry wait.
    FLastIniStoredGoodRunUTC = 0;
    FLastGoodRunUTC = 0;
    FLastTryRunUTC = 0;
}

bool TUsageStatistics::IsRealUser() const
{
    if (RealUserSource)
        return RealUserSource();
    // No catalogue counts as no real user, so no hit is queued.
    TCatalogUsers *users = UsersCatalog();
    return users && !users->CurrUserIsDemo();
}

void TUsageStatistics::tryRunSync()
{
    if (!IsRealUser())
        return;
    const TUsageCounterSettings settings = SettingsSource ? SettingsSource() : TUsageCounterSettings::Read();
    const QString url = UsageTrackerUrl(settings, true);
    // No host: the deployment has no counter.
    if (url.isEmpty())
        return;
    const Cardinal now = UsageNowUnix();
    const Cardinal today = UsageTodayUnix();
    if (FLastGoodRunUTC == 0) {
        TIniFileEx *ini = AcquireIniFileEx();
        const Cardinal stored = ini->reStoreCrdSetting(kUsageLastRunKey, 0);
        ReleaseIniFileEx();
        FLastGoodRunUTC = stored;
        FLastIniStoredGoodRunUTC = stored;
    }
    if (FLastGoodRunUTC < today) {
        // kRetrySeconds is 30 hours, counted from when the hit was queued: after a try at noon the
        // next may follow only after 18:00 on the following day.
        if (FLastTryRunUTC == 0 || FLastTryRunUTC + kRetrySeconds < now) {
            FLastTryRunUTC = now;
            {
                std::lock_guard<std::mutex> g(FUrlLock);
                FPendingUrl = url;
            }
            AddOneQueueTaskPostpone(PostponeMs, FTaskGuard.Task(this, &TUsageStatistics::asyncTryRun));
        }
    } else if (FLastIniStoredGoodRunUTC < FLastGoodRunUTC) {
        storeToIni();
    }
}

void TUsageStatistics::asyncTryRun()
{
    QString url;
    {
        std::lock_guard<std::mutex> g(FUrlLock);
        url = FPendingUrl;
    }
    if (url.isEmpty())
        return;
    TWinHTTP http;
    http.ApplyConfiguredProxy();
    QString reply;
    if (http.GetStr(url, reply)) {
        FLastGoodRunUTC = UsageNowUnix();
        Log(QStringLiteral("TUsageStatistics.asyncTryRun GOOD sizeReq=") + QString::number(reply.size()));
    } else {
        // Back to zero, so the next check takes the stored time again; storeToIni never writes a
        // zero over it.
        FLastGoodRunUTC = 0;
        Log(QStringLiteral("TUsageStatistics.asyncTryRun FALSE tetext=") + http.ErrorText());
    }
}

void TUsageStatistics::UserChanging()
{
    // A hit running now is waited for, so that its answer belongs to the old user.
    RemoveOneQueueTask(FTaskGuard.Task(this, &TUsageStatistics::asyncTryRun));
    // Must come before clearInfo, which zeroes the time to be stored.
    storeToIni();
    clearInfo(true);
}

void TUsageStatistics::storeToIni()
{
    // Read once, so that the value compared is also the one written, even if the queue's thread
    // changes it meanwhile.
    const Cardinal good = FLastGoodRunUTC;
    if (FLastIniStoredGoodRunUTC >= good)
        return;
    TIniFileEx *ini = AcquireIniFileEx();
    ini->StoreCrdSetting(kUsageLastRunKey, good);
    ReleaseIniFileEx();
    FLastIniStoredGoodRunUTC = good;
}
