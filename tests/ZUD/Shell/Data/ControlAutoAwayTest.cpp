// The idle watcher over a fake desktop and a fake session, on the virtual timers and a
// fixed tick clock: positions, the timer's intervals, the take-over rules, the side log.
#include "ZUD/Shell/Data/ControlAutoAway.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "TCPClient/PresenceTime.h"
#include "platform/DateTime.h"
#include "platform/Messages.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QTemporaryDir>

#include <thread>

#include <gtest/gtest.h>

namespace {

struct TFakeDesktop
{
    bool Tells = true;
    UInt64 IdleMs = 0;
    bool Locked = false;
};

class TFakeIdleLockProvider : public TIdleLockProvider
{
public:
    explicit TFakeIdleLockProvider(TFakeDesktop &aDesktop) : FDesktop(aDesktop) {}
    bool IdleMs(UInt64 &aMs) override
    {
        if (!FDesktop.Tells)
            return false;
        aMs = FDesktop.IdleMs;
        return true;
    }
    bool SessionLocked() override { return FDesktop.Locked; }

private:
    TFakeDesktop &FDesktop;
};

struct TFakeSessionState
{
    bool Online = true;
    bool SessionChanged = false;
    bool Sip = false;
    TAutoAwayOwnElement Own;
    TUserStatus Expected = usOnline;
    int Sent = 0;
    int Stored = 0;
};

class TFakeAutoAwaySession : public TAutoAwaySession
{
public:
    explicit TFakeAutoAwaySession(TFakeSessionState &aState) : FState(aState) {}
    bool Online() const override { return FState.Online; }
    bool SessionChanged() const override { return FState.SessionChanged; }
    void StoreMainSession() override
    {
        ++FState.Stored;
        FState.SessionChanged = false;
    }
    bool SipRegistered() const override { return FState.Sip; }
    TAutoAwayOwnElement OwnElement() const override { return FState.Own; }
    TUserStatus ExpectedStatus() const override { return FState.Expected; }
    void SendStatus() override { ++FState.Sent; }

private:
    TFakeSessionState &FState;
};

constexpr UInt64 kAutoAwayTickNow = 50'000'000;

class ControlAutoAwayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FDir.path() + QLatin1Char('/')});
        SetTickCountOverride([this] { return FTick; });
        SetVirtualTimers(true);
    }
    void TearDown() override
    {
        FWatcher.reset();
        SetVirtualTimers(false);
        SetTickCountOverride(nullptr);
        SetCommandLineParams(QStringList());
    }
    TControlAutoAway &Make()
    {
        FWatcher = std::make_unique<TControlAutoAway>(std::make_unique<TFakeIdleLockProvider>(FDesktop),
                                                      std::make_unique<TFakeAutoAwaySession>(FSession));
        FWatcher->OnIdleChanged = TEvent<>([this] { ++FIdleChanged; });
        FWatcher->OnMachineLockedChanged = TEvent<>([this] { ++FLockChanged; });
        return *FWatcher;
    }
    // Moves the clocks on (the idle time grows with them unless input comes).
    void Advance(UINT aMs)
    {
        FTick += aMs;
        AdvanceVirtualTimers(aMs);
    }

    QTemporaryDir FDir;
    UInt64 FTick = kAutoAwayTickNow;
    TFakeDesktop FDesktop;
    TFakeSessionState FSession;
    std::unique_ptr<TControlAutoAway> FWatcher;
    int FIdleChanged = 0;
    int FLockChanged = 0;
};

// One step of a case: the desktop's state, then the clocks moved on, then the position.
struct TAwayStep
{
    UInt64 IdleMs;
    bool Locked;
    bool Online;
    UINT AdvanceMs;
    int Position;
};

struct TAwayCase
{
    const char *Name;
    bool AwayOnTime;
    bool NAOnTime;
    bool AwayOnLock;
    std::vector<TAwayStep> Steps;
};

TEST_F(ControlAutoAwayTest, PositionsFollowIdleTimeLockAndSession)
{
    const std::vector<TAwayCase> cases = {
        // Away after one minute: 61 s less the 2 s of grace is not a minute yet.
        {"away after AutoAwayTime", true, false, false, {{61000, false, true, 20000, 0}, {62000, false, true, 20000, 1}}},
        {"not available after AutoNATime",
         true,
         true,
         false,
         {{62000, false, true, 20000, 1}, {121000, false, true, 5000, 1}, {122000, false, true, 5000, 2}}},
        // The away position ticks every 5 s, so unlocking is seen within that.
        {"lock gives away within 10 s, unlock present within 5 s",
         false,
         false,
         true,
         {{0, true, true, 10000, 1}, {0, false, true, 5000, 0}}},
        {"not available kept while locked",
         true,
         true,
         true,
         {{130000, false, true, 20000, 2}, {0, true, true, 5000, 2}, {0, true, true, 5000, 2}, {0, false, true, 5000, 0}}},
        {"offline gives -1", true, true, true, {{500000, true, false, 20000, -1}}},
        {"input comes back: present on the next tick", true, false, false, {{70000, false, true, 20000, 1}, {0, false, true, 5000, 0}}},
    };
    for (const TAwayCase &c : cases) {
        SCOPED_TRACE(c.Name);
        FDesktop = {};
        FSession = {};
        TControlAutoAway &w = Make();
        w.AutoAwayOnTime = c.AwayOnTime;
        w.AwaySeconds = 60;
        w.AutoNAOnTime = c.NAOnTime;
        w.NASeconds = 120;
        w.AutoAwayOnWLock = c.AwayOnLock;
        w.SetEnabled(true);
        ASSERT_EQ(w.ActivePosition(), 0);
        int n = 0;
        for (const TAwayStep &s : c.Steps) {
            SCOPED_TRACE(n++);
            FDesktop.IdleMs = s.IdleMs;
            FDesktop.Locked = s.Locked;
            FSession.Online = s.Online;
            // The idle time is the desktop's at the tick: the clocks move, the reading stays.
            FTick += s.AdvanceMs;
            AdvanceVirtualTimers(s.AdvanceMs);
            EXPECT_EQ(w.ActivePosition(), s.Position);
            EXPECT_EQ(w.IsMachineLocked(), s.Locked);
        }
        FWatcher.reset();
    }
}

TEST_F(ControlAutoAwayTest, IdleTimeLeavesOutTheLastTwoSeconds)
{
    TControlAutoAway &w = Make();
    const std::vector<std::pair<UInt64, Int64>> table = {{0, 0}, {1500, 0}, {2000, 0}, {2500, 500}, {480000, 478000}};
    for (const auto &[idle, expected] : table) {
        FDesktop.IdleMs = idle;
        EXPECT_EQ(w.GetIdleTime(-7), expected) << idle;
        // The same through the catalogue's interface, which the other readers of idle time use.
        EXPECT_EQ(static_cast<TIdleWatcher &>(w).GetIdleTime(-7), expected) << idle;
    }
    // The inverted name: true while the user was active within the count.
    FDesktop.IdleMs = 12000;
    EXPECT_FALSE(w.GetIsIdleMoreThanSec(5));
    EXPECT_TRUE(w.GetIsIdleMoreThanSec(20));
    EXPECT_FALSE(w.GetIsIdleMoreThanSec(-1));
    FDesktop.IdleMs = 30000;
    EXPECT_NE(w.GetTimeRecvForServer(), 0u);
    FDesktop.IdleMs = 70000;
    EXPECT_EQ(w.GetTimeRecvForServer(), 0u);
}

TEST_F(ControlAutoAwayTest, EveryMessageCarriesThePresenceTimeOfTheWatcher)
{
    // The online session asks for it from its own threads as well.
    const auto askedElsewhere = [] {
        Cardinal value = 1;
        std::thread t([&value] { value = GetTimeRecvForServer(); });
        t.join();
        return value;
    };
    // The clock stands still: a present user's time is this very second.
    const kyttest::TScopeExit restore([] { SetNowOverride(nullptr); });
    SetNowOverride([] { return EncodeDate(2026, 5, 12) + EncodeTime(15, 0, 0, 0); });
    TControlAutoAway &w = Make();
    struct TRow
    {
        bool Tells;
        UInt64 IdleMs;
        bool Present;
    };
    // A minute of idle time after the grace is still presence; a desktop that stops telling
    // counts as input now, as for the positions.
    const std::vector<TRow> rows = {{true, 0, true}, {true, 62000, true}, {true, 62001, false}, {true, 600000, false}, {false, 600000, true}};
    for (const TRow &r : rows) {
        SCOPED_TRACE(r.IdleMs);
        FDesktop.Tells = r.Tells;
        FDesktop.IdleMs = r.IdleMs;
        const Cardinal now = static_cast<Cardinal>(DateTimeToUnix(NowUTC()));
        const Cardinal here = GetTimeRecvForServer();
        const Cardinal there = askedElsewhere();
        EXPECT_EQ(here == 0, !r.Present);
        EXPECT_EQ(there == 0, !r.Present);
        if (r.Present) {
            EXPECT_EQ(here, now);
            EXPECT_EQ(there, now);
        }
        EXPECT_EQ(w.GetTimeRecvForServer() == 0, !r.Present);
    }
    FWatcher.reset();
    FDesktop.IdleMs = 0;
    EXPECT_EQ(GetTimeRecvForServer(), 0u) << "no watcher, no presence time";
}

TEST_F(ControlAutoAwayTest, ADesktopThatNeverToldGivesTheDefault)
{
    FDesktop.Tells = false;
    TControlAutoAway &w = Make();
    EXPECT_FALSE(w.AutoAwayFunctPresent());
    EXPECT_EQ(w.GetIdleTime(-7), -7);
    EXPECT_EQ(GetTimeRecvForServer(), 0u);
}

TEST_F(ControlAutoAwayTest, TimerIntervalTable)
{
    struct TRow
    {
        const char *Name;
        bool Enabled, NotMain, Sip, Away, OnLock, OnTime;
        UINT Interval;
    };
    const std::vector<TRow> rows = {
        {"not main, softphone", true, true, true, false, false, false, 3000},
        {"not main, no softphone", true, true, false, false, false, false, 5000},
        {"away", true, false, false, true, false, true, 5000},
        {"lock option", true, false, false, false, true, false, 10000},
        {"time option", true, false, false, false, false, true, 20000},
        {"nothing needs it", true, false, false, false, false, false, 0},
        {"disabled", false, true, false, false, true, true, 0},
    };
    for (const TRow &r : rows) {
        SCOPED_TRACE(r.Name);
        FDesktop = {};
        FSession = {};
        FSession.SessionChanged = r.NotMain;
        FSession.Sip = r.Sip;
        // The take-over does not happen: the server says another desktop is online with a line.
        FSession.Own = {true, udtDesktop, usOnline, true};
        FDesktop.IdleMs = r.Away ? 100000 : 0;
        TControlAutoAway &w = Make();
        w.AutoAwayOnTime = r.OnTime;
        w.AwaySeconds = 60;
        w.AutoAwayOnWLock = r.OnLock;
        w.SetEnabled(r.Enabled);
        w.InvalidateParamsChanged();
        EXPECT_EQ(w.ActivePosition() > 0, r.Away);
        EXPECT_EQ(w.TimerInterval(), r.Interval);
        FWatcher.reset();
    }
}

TEST_F(ControlAutoAwayTest, MayAlterStatusTable)
{
    struct TRow
    {
        TAutoAwayOwnElement Own;
        bool ThisSip;
        bool May;
        const char *Why;
    };
    const std::vector<TRow> rows = {
        {{false, udtDesktop, usOnline, false}, false, true, ""},
        {{true, udtMobile, usOnline, true}, false, true, ""},
        {{true, udtWeb, usOnline, false}, false, true, ""},
        {{true, udtDesktop, usAway, true}, false, true, ""},
        {{true, udtDesktopHome, usOnline, true}, true, false, "no alter status - server:desktop+online+sipvoip"},
        {{true, udtDesktopLaptop, usOnline, false}, false, false, "no alter status - server:desktop+online, this_app:-sipvoip"},
        {{true, udtDesktop, usOnline, false}, true, true, ""},
    };
    for (const TRow &r : rows) {
        QString why;
        EXPECT_EQ(AutoAwayMayAlterStatus(r.Own, r.ThisSip, why), r.May);
        EXPECT_EQ(why, QString::fromUtf8(r.Why));
    }
}

TEST_F(ControlAutoAwayTest, WorkingHereTakesTheMainSessionAndChecksInputThreeSecondsLater)
{
    FSession.SessionChanged = true;
    FSession.Own = {true, udtMobile, usOnline, false};
    FDesktop.IdleMs = 1000;
    TControlAutoAway &w = Make();
    w.SetEnabled(true);
    // The take-over: the position event and the main session stored.
    EXPECT_EQ(FSession.Stored, 1);
    EXPECT_GE(FIdleChanged, 1);
    // Three seconds later the input is looked at; the first look only remembers it.
    Advance(2999);
    EXPECT_EQ(FSession.Sent, 0);
    FDesktop.IdleMs = 0;
    Advance(1);
    EXPECT_EQ(FSession.Sent, 0);
    // Another take-over (the main session moved away again) with input between the looks.
    FSession.SessionChanged = true;
    w.UpdateActivePosition();
    EXPECT_EQ(FSession.Stored, 2);
    Advance(3000);
    EXPECT_EQ(FSession.Sent, 1);
    // The status is not sent again while the user chose offline, nor while the server
    // shows him away on a desktop.
    FSession.Expected = usOffline;
    w.InvalidateOnlineUserStatus();
    FSession.Expected = usOnline;
    FSession.Own = {true, udtDesktop, usAway, false};
    w.InvalidateOnlineUserStatus();
    EXPECT_EQ(FSession.Sent, 1);
}

TEST_F(ControlAutoAwayTest, NoTakeOverWhileTheOtherDesktopHoldsALine)
{
    FSession.SessionChanged = true;
    FSession.Own = {true, udtDesktop, usOnline, true};
    FDesktop.IdleMs = 1000;
    TControlAutoAway &w = Make();
    w.SetEnabled(true);
    Advance(20000);
    EXPECT_EQ(FSession.Stored, 0);
}

TEST_F(ControlAutoAwayTest, LockChangesAndPositionsGoToTheSideLog)
{
    TControlAutoAway &w = Make();
    w.AutoAwayOnWLock = true;
    w.SetEnabled(true);
    FDesktop.Locked = true;
    Advance(10000);
    EXPECT_EQ(FLockChanged, 1);
    FWatcher.reset();
    FlushLogs();
    const QString text = kyttest::ReadUtf16(FDir.filePath(QStringLiteral("autoaway.log")));
    for (const char *line : {"enabled -> True", "autoawaylock -> True", "ap changed: -100 -> 0", "comp lock -> -1", "ap changed: 0 -> 1",
                             "TControlAutoAway.SetActivePosition idle started", "TControlAutoAway.Destroy"})
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line;
}

} // namespace
