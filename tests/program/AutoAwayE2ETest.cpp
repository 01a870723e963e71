// The running program signed in as 1001 with a desktop that reports eight minutes without
// input: the status the server keeps for the user's other sessions is away with the idle
// start, and present again after input; the presence time its messages carry follows. The
// daily usage counter hits the tracker once over two starts on the same day. The contacts
// window asks for its screen-border strip when the user's setting says so. A peer following
// 1001's presence hears one away status for each stretch of idleness.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/UnitWinHTTP.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/RegContainer.h"
#include "TCPClient/UserStatus.h"
#include "ZUD/Catalog/IdleWatcher.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Shell/Data/ControlAutoAway.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/Data/UsageStatistics.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "tests/support/TestUtil.h"

#include "TestServer.h"
#include "TestSignIn.h"
#include "tests/program/ProgramServerData.h"
#include "tests/program/RawSession.h"
#include "tests/program/StatusMenuClicks.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>

#include <gtest/gtest.h>

namespace {

std::atomic<UInt64> gAutoAwayE2EIdleMs{0}; // static: test hook (the fake desktop's idle time)

class TAutoAwayE2EDesktop : public TIdleLockProvider
{
public:
    bool IdleMs(UInt64 &aMs) override
    {
        aMs = gAutoAwayE2EIdleMs.load();
        return true;
    }
    bool SessionLocked() override { return false; }
};

std::unique_ptr<TIdleWatcher> MakeAutoAwayE2EWatcher()
{
    return std::make_unique<TControlAutoAway>(std::make_unique<TAutoAwayE2EDesktop>());
}

class AutoAwayE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::StartServerForData(FServer, FData, {1001u, 1002u}));
        ASSERT_TRUE(FStats.Start(0));
        TIniFile ini(FData + QStringLiteral("kyt-center.ini"));
        ini.WriteString(QStringLiteral("UsageCounter"), QStringLiteral("Host"), QStringLiteral("127.0.0.1:%1").arg(FStats.Port()));
        ini.WriteString(QStringLiteral("UsageCounter"), QStringLiteral("CounterID"), QStringLiteral("42"));
        ini.WriteString(QStringLiteral("UsageCounter"), QStringLiteral("Event"), QStringLiteral("kyt"));
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
    }
    void TearDown() override
    {
        if (FProgram)
            SetWinHTTPTrustedCertificates({});
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
        FStats.Stop();
    }
    // One start of the program, signed in and online, with the fake desktop.
    void Start()
    {
        FProgram = std::make_unique<TKYTApplication>();
        // The tracker's certificate is the test's own; the program checks it all the same.
        SetWinHTTPTrustedCertificates(FStats.CertificatePem());
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        SetIdleWatcherFactory(&MakeAutoAwayE2EWatcher);
        ASSERT_NE(FProgram->Links().UsageStatistics(), nullptr);
        // The hit goes out at once instead of ten seconds after the check.
        FProgram->Links().UsageStatistics()->PostponeMs = 0;
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_EQ(form->Registration()->ActiveTraderID(), 1001);
        ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
    }
    // The status the server keeps for 1001 (what his other sessions are told).
    QString ServerStatus()
    {
        kyttest::TStoredObject o;
        if (!FServer.Store().FindObject(1001, kyttest::kTypeStatus, o))
            return QString();
        return QString::fromUtf8(o.Content);
    }

    // The presence time of the latest status the program sent (kind 1); -1 for none.
    Int64 LastStatusPresenceTime()
    {
        Int64 last = -1;
        for (const auto &session : FServer.SessionsOf(1001, false))
            for (const kyttest::TReceivedSIPM &m : session->Received())
                if (m.MsgType == 1)
                    last = m.PresenceTime;
        return last;
    }

    QTemporaryDir FDir;
    QString FData;
    kyttest::TKytTestServer FServer;
    kyttest::TUserTable FUsers;
    kyttest::TTestSignInService FStats{FUsers};
    std::unique_ptr<TKYTApplication> FProgram;
};

TEST_F(AutoAwayE2E, EightMinutesIdleIsAwayUntilInputAndTheCounterHitsOncePerDay)
{
    gAutoAwayE2EIdleMs = 8 * 60 * 1000;
    Start();
    const QString away = GetUserStatusStr(usAway);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ServerStatus().startsWith(away); }, 30000)) << ServerStatus().toStdString();
    const QRegularExpressionMatch idle = QRegularExpression(QStringLiteral("idlefd=(\\d+);")).match(ServerStatus());
    ASSERT_TRUE(idle.hasMatch()) << ServerStatus().toStdString();
    // Eight minutes less the two seconds of grace before now.
    const Int64 since = DateTimeToUnix(NowUTC()) - idle.captured(1).toLongLong();
    EXPECT_GE(since, 8 * 60 - 2 - 5);
    EXPECT_LE(since, 8 * 60 + 60);
    // Eight minutes without input: the status carries no presence time.
    EXPECT_EQ(LastStatusPresenceTime(), 0);
    // Input: present on the watcher's next tick, and the idle start is gone.
    gAutoAwayE2EIdleMs = 0;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ServerStatus().startsWith(GetUserStatusStr(usOnline)); }, 30000))
        << ServerStatus().toStdString();
    EXPECT_FALSE(ServerStatus().contains(QLatin1String("idlefd=")));
    // With input just now it carries the present time.
    const Int64 present = LastStatusPresenceTime();
    EXPECT_GE(present, DateTimeToUnix(NowUTC()) - 60);
    EXPECT_LE(present, DateTimeToUnix(NowUTC()) + 5);
    // The daily counter ran at the sign-in and on the return.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FStats.TrackerHits(QStringLiteral("kytr")) == 1; }, 30000));
    const QString profile = ProfileIniFileName();
    ASSERT_FALSE(profile.isEmpty());
    ASSERT_TRUE(FProgram->MainForm()->TotalCloseQuery(nullptr, false, QStringLiteral("test")));
    FProgram.reset();
    // Between the runs the user ticks "restore the window when the mouse is at the screen
    // border" (the settings window writes this key).
    TIniFile(profile).WriteBool(QStringLiteral("Options"), QStringLiteral("chAutoRestoreCntForm"), true);

    // A second start the same day: the check finds today's hit in the settings.
    Start();
    TUsageStatistics *counter = FProgram->Links().UsageStatistics();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return counter->LastGoodRunUTC() != 0; }, 30000));
    EXPECT_EQ(counter->LastTryRunUTC(), 0u);
    EXPECT_EQ(FStats.TrackerHitsTotal(), 1);

    // The contacts window took the setting up and asked for its border strip; the tests'
    // display, like a Wayland session, cannot tell the pointer elsewhere: none, and why.
    auto *contacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
    ASSERT_NE(contacts, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return contacts->AutoRestoreFormBoundMouse(); }, 30000));
    EXPECT_EQ(contacts->BorderRestorer(), nullptr);
    FlushLogs();
    EXPECT_TRUE(kyttest::ReadUtf16(FData + QStringLiteral("KYT-Center.log"))
                    .contains(QStringLiteral("screen-border restorer off: the display \"offscreen\" gives no pointer outside our windows")));
}

// 1002 follows 1001's presence and counts what the server passes him. A stretch of idleness
// past the auto-away brings him one away status: the idle ticks that follow send nothing
// more. A user who went away himself and stays idle for long has it sent once again.
TEST_F(AutoAwayE2E, APeerHearsTheAwayStatusOncePerStretchOfIdleness)
{
    programtest::TRawSession peer;
    ASSERT_TRUE(peer.Start(FServer.Port(), 1002));
    auto follow = std::make_shared<TShortMsgJobRcvStoredObjOfflineEx>(nullptr, cmdSubscribe4, 3);
    follow->AddRequest(kyttest::kTypeStatus, 1001, 0);
    follow->Run(&peer.Client());
    ASSERT_EQ(follow->ErrorCode(), 0);
    QStringList heard;
    // Waits until the peer has heard a status of 1001 starting with aPrefix after the first
    // aFrom ones; statuses come in the order sent, on the one connection.
    const auto hearAfter = [&](qsizetype aFrom, const QString &aPrefix) {
        qsizetype at = -1;
        kyttest::WaitUntil([&] {
            for (const QByteArray &status : peer.Pushed(kyttest::kTypeStatus, 0))
                heard << QString::fromUtf8(status);
            for (qsizetype i = aFrom; at < 0 && i < heard.size(); ++i)
                if (heard[i].startsWith(aPrefix))
                    at = i;
            return at >= 0;
        }, 60000);
        return at;
    };
    const auto count = [&](const QString &aPrefix) {
        return std::count_if(heard.begin(), heard.end(), [&](const QString &h) { return h.startsWith(aPrefix); });
    };
    const auto idleTicks = [] {
        // The connection's keep-alive check posts one every 20 s.
        for (int i = 1; i <= 3; ++i)
            SendKYTMessage(RM_KYTCENTER_IDLE, 0, i);
    };
    const QString away = GetUserStatusStr(usAway);
    const QString online = GetUserStatusStr(usOnline);

    // The session's start settles first: the answers to its presence subscriptions carry the
    // status stored before, which would race with the auto-away's.
    gAutoAwayE2EIdleMs = 0;
    Start();
    TUserElement *own = UsersCatalog()->CurrUserElement();
    ASSERT_NE(own, nullptr);
    TContactList *list = FProgram->Links().ContactList();
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        const auto sessions = FServer.SessionsOf(1001, true);
        return list->SMControl()->FObjectAlreadySubscribed && sessions.size() == 1 && sessions.front()->Pushed().empty() &&
               own->LineStatus() == usOnline;
    }, 30000));
    // Eight minutes idle: the auto-away takes the user away on the watcher's next tick (20 s
    // apart while he is present), then the connection's idle ticks come.
    gAutoAwayE2EIdleMs = 8 * 60 * 1000;
    const qsizetype wentAway = hearAfter(0, away);
    ASSERT_GE(wentAway, 0) << heard.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(kyttest::WaitUntil([own] { return own->LineStatus() == usAway; }, 30000));
    idleTicks();
    // Input: present again. Everything sent in the stretch came before this.
    gAutoAwayE2EIdleMs = 0;
    const qsizetype back = hearAfter(wentAway, online);
    ASSERT_GE(back, 0) << heard.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(count(away), 1) << heard.join(QLatin1Char('|')).toStdString();

    // The user goes away himself and stays idle for five minutes, short of the auto-away.
    auto *contacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
    ASSERT_NE(contacts, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([own] { return own->LineStatus() == usOnline; }, 30000));
    programtest::ChooseOwnStatusByClicks(contacts->FSBStatusMDarvo, usAway);
    const qsizetype chosen = hearAfter(back, away);
    ASSERT_GE(chosen, 0) << heard.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(kyttest::WaitUntil([own] { return own->LineStatus() == usAway; }, 30000));
    gAutoAwayE2EIdleMs = 5 * 60 * 1000;
    idleTicks();
    gAutoAwayE2EIdleMs = 0;
    programtest::ChooseOwnStatusByClicks(contacts->FSBStatusMDarvo, usOnline);
    ASSERT_GE(hearAfter(chosen, online), 0) << heard.join(QLatin1Char('|')).toStdString();
    // The choice and one resend.
    EXPECT_EQ(count(away), 3) << heard.join(QLatin1Char('|')).toStdString();
}

} // namespace
