/*
 * Turns the time since the last input and the session lock into a position: -1 offline, 0 present,
 * 1 away, 2 not available. A window timer leads through WndProc to UpdateActivePosition, which
 * computes the position and hands it to SetActivePosition; that one raises OnIdleChanged and has
 * InvalidateParamsChanged restart the timer at a pace fit for the new state. The same pass may
 * claim the main session, after which a one-shot timer looks for fresh input and may send the
 * status again. Idle readings go through a locked share, as other threads ask for them too.
 */
#include "ZUD/Shell/Data/ControlAutoAway.h"

#include "SDK/Log.h"
#include "TCPClient/PresenceTime.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Shell/Data/ShellLinks.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "platform/DateTime.h"
#include "platform/Messages.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

QString AutoAwayBoolText(bool aValue)
{
    return aValue ? QStringLiteral("True") : QStringLiteral("False");
}

Cardinal AutoAwayNowUnix()
{
    return static_cast<Cardinal>(DateTimeToUnix(NowUTC()));
}

bool AutoAwayIsDesktopDevice(TUserDeviceType aDevice)
{
    return aDevice == udtDesktop || aDevice == udtDesktopHome || aDevice == udtDesktopLaptop;
}

// The last-input tick from the desktop's answer: moved on by the grace, never past now; now
// when the desktop did not answer.
UInt64 AutoAwayLastInputTick(bool aWorked, UInt64 aIdleMs, UInt64 aNow)
{
    // No answer counts as input right now, so a failed query does not make the user look away.
    // Example: at now = 100000 an idle time of 30000 gives 70000, moved on to 72000, so callers
    // see 28000 ms; an idle time of 1500 would give 100500 and is held at 100000, which reads as
    // 0.
    if (!aWorked)
        return aNow;
    const UInt64 last = aIdleMs >= aNow ? 0 : aNow - aIdleMs;
    return std::min(last + TControlAutoAway::kInputGraceMs, aNow);
}

} // namespace

struct TAutoAwayIdleShare
{
    std::mutex Lock;
    std::unique_ptr<TIdleLockProvider> Provider;
    // The desktop told the idle time when the watcher was made.
    std::atomic<bool> Present{false};

    bool Query(UInt64 &aIdleMs)
    {
        std::lock_guard<std::mutex> g(Lock);
        return Provider && Provider->IdleMs(aIdleMs);
    }
    // Any thread: the rule of TControlAutoAway::GetTimeRecvForServer.
    Cardinal TimeRecvForServer()
    {
        if (!Present)
            return 0;
        UInt64 idle = 0;
        const bool worked = Query(idle);
        // One reading of now serves both the clamp and the subtraction, so the difference cannot
        // fall below zero and wrap.
        const UInt64 now = GetTickCount64();
        return TimeRecvForServerByIdle(now - AutoAwayLastInputTick(worked, idle, now));
    }
};

// ---------------------------------------------------------------- the session's answers

bool TAutoAwaySession::Online() const
{
    return GetIsClientOnline();
}

bool TAutoAwaySession::SessionChanged() const
{
    return IsSessionChanged();
}

void TAutoAwaySession::StoreMainSession()
{
    StoreMainSessionID();
}

bool TAutoAwaySession::SipRegistered() const
{
    TCatalogServices *set = TCatalogServices::Current();
    if (!set || !set->StatusSources)
        return false;
    const TStatusSources &src = *set->StatusSources;
    return src.SipRegistered && src.SipRegistered();
}

TAutoAwayOwnElement TAutoAwaySession::OwnElement() const
{
    TAutoAwayOwnElement own;
    TCatalogUsers *users = UsersCatalog();
    const TUserElement *me = users ? users->CurrUserElement() : nullptr;
    if (!me)
        return own;
    own.Exists = true;
    own.Device = me->DeviceType();
    own.LineStatus = me->LineStatus();
    own.Softphone = me->LineStatusEx().Contains(ulseVoip);
    return own;
}

TUserStatus TAutoAwaySession::ExpectedStatus() const
{
    TShellServices *set = TShellServices::Current();
    if (!set || !set->Links)
        return usOffline;
    const TContactList *list = set->Links->FormContactContactList();
    return list ? list->ExpectedStatus() : usOffline;
}

void TAutoAwaySession::SendStatus()
{
    if (TOnlineClient *session = OnlineClient())
        session->SendOnlineStatus();
}

bool AutoAwayMayAlterStatus(const TAutoAwayOwnElement &aOwn, bool aThisSipRegistered, QString &aWhyNot)
{
    aWhyNot.clear();
    // Only a desktop shown as online can stand in the way; any other state gives way at once.
    // Against such a desktop the softphone flag means refusal, and without the flag this client
    // still needs a registered line of its own.
    if (!aOwn.Exists || !AutoAwayIsDesktopDevice(aOwn.Device) || aOwn.LineStatus != usOnline)
        return true;
    if (aOwn.Softphone) {
        aWhyNot = QStringLiteral("no alter status - server:desktop+online+sipvoip");
        return false;
    }
    if (!aThisSipRegistered) {
        aWhyNot = QStringLiteral("no alter status - server:desktop+online, this_app:-sipvoip");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- the watcher

TControlAutoAway::TControlAutoAway(std::unique_ptr<TIdleLockProvider> aProvider, std::unique_ptr<TAutoAwaySession> aSession)
    : FIdleShare(std::make_shared<TAutoAwayIdleShare>()), FSession(std::move(aSession))
{
    FIdleShare->Provider = std::move(aProvider);
    FProvider = FIdleShare->Provider.get();
    // Off until the settings say otherwise: the status controller reads them right after.
    AutoAwayOnTime = false;
    AwaySeconds = 60;
    AutoNAOnTime = false;
    NASeconds = 120;
    AutoAwayOnWLock = false;
    AddClassLog(LogClassOf<TControlAutoAway>(), QStringLiteral("autoaway.log"), 3072);
    FDateIdleStarted = AutoAwayNowUnix();
    UInt64 idle = 0;
    // This first query decides for the watcher's whole life whether idle time is available:
    // nothing sets FIdlePresent again, and while it is false GetIdleTime gives back its caller's
    // default.
    FIdlePresent = FIdleShare->Query(idle);
    FIdleShare->Present = FIdlePresent;
    LogLine(QStringLiteral("TControlAutoAway.Create ") + (FProvider ? FProvider->Describe() : QStringLiteral("no provider")));
    FWindow = AllocateHWnd([this](TMessage &aMsg) { WndProc(aMsg); });
    // The share outlives the watcher for a thread that is asking at that moment.
    SetTimeRecvForServerSource([share = FIdleShare] { return share->TimeRecvForServer(); }, FIdleShare.get());
}

TControlAutoAway::~TControlAutoAway()
{
    // Set first, because WndProc, UpdateActivePosition and InvalidateParamsChanged all return on
    // it before they could start a timer again on the window being freed.
    FDestroying = true;
    LogLine(QStringLiteral("TControlAutoAway.Destroy"));
    OnIdleChanged = {};
    OnMachineLockedChanged = {};
    KillTimer(FWindow, kWatchTimerID);
    KillTimer(FWindow, kCheckInputTimerID);
    DeallocateHWnd(FWindow);
    ClearTimeRecvForServerSource(FIdleShare.get());
    RemoveClassLog(LogClassOf<TControlAutoAway>());
}

void TControlAutoAway::LogLine(const QString &aText) const
{
    Log(aText, 0, LogClassOf<TControlAutoAway>());
}

void TControlAutoAway::WndProc(TMessage &aMsg)
{
    if (aMsg.Msg != WM_TIMER || FDestroying)
        return;
    if (aMsg.WParam == kWatchTimerID) {
        UpdateActivePosition();
    } else if (aMsg.WParam == kCheckInputTimerID) {
        // A window timer repeats until killed, and this check is to run once per start.
        KillTimer(FWindow, kCheckInputTimerID);
        CheckInputAfterBecomingMain();
    }
}

bool TControlAutoAway::QueryIdle(UInt64 &aIdleMs)
{
    const bool worked = FIdlePresent && FIdleShare->Query(aIdleMs);
    if (FIdlePresent && worked != FLastQueryWorked) {
        FLastQueryWorked = worked;
        LogLine(QStringLiteral("last input -> ") + AutoAwayBoolText(worked));
    }
    return worked;
}

UInt64 TControlAutoAway::GetLastInputTick()
{
    UInt64 idle = 0;
    const bool worked = QueryIdle(idle);
    return AutoAwayLastInputTick(worked, idle, GetTickCount64());
}

Int64 TControlAutoAway::GetIdleTime(Int64 aDefValue)
{
    // Callers pick the default to suit their question: UpdateActivePosition passes 0, so a desktop
    // that tells nothing does not look idle, while the presence time passes 0x7FFFFFFF, nearly 25
    // days in milliseconds, so it does not look recent.
    if (!FIdlePresent)
        return aDefValue;
    return static_cast<Int64>(GetTickCount64() - GetLastInputTick());
}

bool TControlAutoAway::GetIsIdleMoreThanSec(int aCountSec)
{
    if (aCountSec < 0)
        return false;
    return GetIdleTime(0x7FFFFFFF) < static_cast<Int64>(aCountSec) * 1000;
}

Cardinal TControlAutoAway::GetTimeRecvForServer()
{
    const Int64 idle = GetIdleTime(0x7FFFFFFF);
    // GetIdleTime takes two tick readings whose order C++ leaves open, so the difference can come
    // out slightly negative; cast to unsigned, it would become an enormous idle time.
    return TimeRecvForServerByIdle(static_cast<UInt64>(std::max<Int64>(idle, 0)));
}

void TControlAutoAway::SetEnabled(bool aValue)
{
    if (aValue == FEnabled)
        return;
    LogLine(QStringLiteral("enabled -> ") + AutoAwayBoolText(aValue));
    FEnabled = aValue;
    InvalidateParamsChanged();
    UpdateActivePosition();
}

void TControlAutoAway::SetIsMachineLocked(bool aValue)
{
    if (aValue == FIsMachineLocked)
        return;
    FIsMachineLocked = aValue;
    LogLine(QStringLiteral("comp lock -> ") + (aValue ? QStringLiteral("-1") : QStringLiteral("0")));
    // Runs inside UpdateActivePosition with FUpdating set, so a handler that asks for another
    // update gets an immediate return instead of a nested pass.
    OnMachineLockedChanged();
}

void TControlAutoAway::SetActivePosition(int aValue)
{
    if (aValue == FActivePosition)
        return;
    LogLine(QStringLiteral("TControlAutoAway.SetActivePosition set value ") + QString::number(aValue));
    // The start of idleness moves only when the position leaves or reaches 0, so going from away
    // to not available keeps it. Example: entering 1 with 300000 ms idle puts it 300 s before now.
    if (FActivePosition == 0 || aValue == 0) {
        LogLine(QStringLiteral("TControlAutoAway.SetActivePosition idle started"));
        const Int64 idleSec = GetIdleTime(0) / 1000;
        FDateIdleStarted = static_cast<Cardinal>(AutoAwayNowUnix() - idleSec);
    }
    FActivePosition = aValue;
    OnIdleChanged();
    InvalidateParamsChanged();
    LogLine(QStringLiteral("TControlAutoAway.SetActivePosition after invalidate params timer: enabled=%1 interv=%2")
                .arg(AutoAwayBoolText(TimerInterval() != 0))
                .arg(TimerInterval()));
}

bool TControlAutoAway::IsNotMainSession() const
{
    // UpdateActivePosition asks this before it sets the new position, so the answer rests on the
    // previous one: on return from away the first pass only restores 0, and a take-over can come
    // at the next.
    return FSession->Online() && FActivePosition == 0 && FSession->SessionChanged();
}

bool TControlAutoAway::MayAlterStatus() const
{
    try {
        QString why;
        const bool may = AutoAwayMayAlterStatus(FSession->OwnElement(), FSession->SipRegistered(), why);
        if (!why.isEmpty())
            LogLine(why);
        return may;
    } catch (...) {
        return true;
    }
}

UInt64 TControlAutoAway::ChooseInterval() const
{
    // The pace follows what is awaited: a take-over every 3 or 5 s, a return from away every 5 s,
    // a lock every 10 s. At 20 s, an AwaySeconds of 60 is noticed at an idle time between 60 and
    // about 80 s.
    if (IsNotMainSession())
        return FSession->SipRegistered() ? 3000 : 5000;
    if (FActivePosition > 0)
        return 5000;
    if (AutoAwayOnWLock)
        return 10000;
    return 20000;
}

UINT TControlAutoAway::TimerInterval() const
{
    return GetTimerInterval(FWindow, kWatchTimerID);
}

void TControlAutoAway::InvalidateParamsChanged()
{
    LogLine(QStringLiteral("par change"));
    // The status controller writes the settings straight into the fields; their changes are
    // logged here, where it hands them over.
    if (AutoAwayOnTime != FLoggedAwayOnTime) {
        FLoggedAwayOnTime = AutoAwayOnTime;
        LogLine(QStringLiteral("autoawaytime -> ") + AutoAwayBoolText(AutoAwayOnTime));
    }
    if (AutoAwayOnWLock != FLoggedAwayOnLock) {
        FLoggedAwayOnLock = AutoAwayOnWLock;
        LogLine(QStringLiteral("autoawaylock -> ") + AutoAwayBoolText(AutoAwayOnWLock));
    }
    KillTimer(FWindow, kWatchTimerID);
    if (FDestroying)
        return;
    const bool needed = FEnabled && (IsNotMainSession() || AutoAwayOnWLock || AutoAwayOnTime || AutoNAOnTime);
    if (needed)
        SetTimer(FWindow, kWatchTimerID, static_cast<UINT>(ChooseInterval()));
}

void TControlAutoAway::UpdateActivePosition()
{
    if (FDestroying || FUpdating)
        return;
    int value = FSession->Online() ? 0 : -1;
    FUpdating = true;
    bool locked = false;
    bool takeOver = false;
    try {
        if (FEnabled) {
            locked = FProvider && FProvider->SessionLocked();
            // Offline stays -1 whatever the idle time: away is a mark of an online status.
            // The lock is still followed, as the session is refreshed after an unlock.
            const bool online = value == 0;
            if (online && AutoAwayOnWLock && locked)
                value = 1;
            const Int64 idle = GetIdleTime(0);
            if (online && AutoAwayOnTime && value == 0 && idle >= static_cast<Int64>(AwaySeconds) * 1000)
                value = 1;
            // Builds on the away mark of the same pass: with 60 and 120 seconds set, an idle time
            // of 130000 ms goes through 1 to 2 at once. Without away by time or by lock, value
            // stays 0 and this level is not reached.
            if (AutoNAOnTime && value > 0 && idle >= static_cast<Int64>(NASeconds) * 1000)
                value = 2;
            const Int64 interval = static_cast<Int64>(ChooseInterval());
            // While IsNotMainSession holds, the interval is 3000 or 5000 ms, so the input must lie
            // within 6000 or 10000 ms. MayAlterStatus is asked only after it, as a refusal writes
            // a log line.
            takeOver = IsNotMainSession() && MayAlterStatus() && idle <= 2 * interval;
            SetIsMachineLocked(locked);
        } else {
            LogLine(QStringLiteral("TControlAutoAway.UpdateActivePosition not enabled => exit"));
        }
    } catch (...) {
        // Left set, the flag would make each later update return at the top and the position would
        // freeze.
        FUpdating = false;
        throw;
    }
    FUpdating = false;
    if (takeOver && value == 0)
        SetTimer(FWindow, kCheckInputTimerID, kCheckInputDelayMs);
    // While locked, not available is held whatever was computed, -1 included: input at the lock
    // screen shortens the idle time and would otherwise lower the position.
    if (locked && FActivePosition == 2) {
        LogLine(QStringLiteral("trying to change NA in locked state"));
        return;
    }
    if (value != FLastLoggedPosition) {
        LogLine(QStringLiteral("ap changed: %1 -> %2").arg(FLastLoggedPosition).arg(value));
        FLastLoggedPosition = value;
    }
    SetActivePosition(value);
    if (takeOver && !locked) {
        LogLine(QStringLiteral("TControlAutoAway.UpdateActivePosition need to become main from idle"));
        // SetActivePosition returns silently when the position was 0 and stays 0, so the handler
        // is called directly here. It runs before this connection is stored as the main session.
        OnIdleChanged();
        FSession->StoreMainSession();
    }
}

void TControlAutoAway::CheckInputAfterBecomingMain()
{
    const UInt64 tick = GetLastInputTick();
    // The desktop gives the idle time, not the input's moment: the tick computed from it
    // wobbles by the time between two readings, which is not input.
    constexpr UInt64 kWobbleMs = 250;
    // The first check only records a tick; later ones compare with the check before. From 500000,
    // a tick of 500180 is wobble and does nothing, while 503000 counts as input.
    if (FHasCheckedInput && tick > FLastCheckedInputTick + kWobbleMs)
        InvalidateOnlineUserStatus();
    FLastCheckedInputTick = tick;
    FHasCheckedInput = true;
}

void TControlAutoAway::InvalidateOnlineUserStatus()
{
    LogLine(QStringLiteral("TControlAutoAway.InvalidateOnlineUserStatus"));
    // Three tests come in turn, and each refusal is logged: the status the user chose, what the
    // server shows for him, and the connection.
    const TUserStatus expected = FSession->ExpectedStatus();
    if (expected != usOnline && expected != usDnd) {
        LogLine(QStringLiteral("TControlAutoAway.InvalidateOnlineUserStatus ! expected status = ") + GetUserStatusText(expected, false));
        return;
    }
    const TAutoAwayOwnElement own = FSession->OwnElement();
    if (own.Exists && AutoAwayIsDesktopDevice(own.Device) && (own.LineStatus == usAway || own.LineStatus == usNA)) {
        LogLine(QStringLiteral("TControlAutoAway.InvalidateOnlineUserStatus ! user desktop and ") +
                (own.LineStatus == usAway ? QStringLiteral("away") : QStringLiteral("na")));
        return;
    }
    if (!FSession->Online()) {
        LogLine(QStringLiteral("TControlAutoAway.InvalidateOnlineUserStatus ! tcpclient not online"));
        return;
    }
    LogLine(QStringLiteral("TControlAutoAway.InvalidateOnlineUserStatus -> sendStatus"));
    FSession->SendStatus();
}

std::unique_ptr<TIdleWatcher> MakeDesktopControlAutoAway()
{
    return std::make_unique<TControlAutoAway>(MakeDesktopIdleLockProvider());
}
