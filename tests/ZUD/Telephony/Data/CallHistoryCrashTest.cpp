// A call the phone controller recorded survives the program being killed right after, and the
// next session sends it to the user's other machines once.
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"

#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/UnitComments.h"
#include "ZUD/Telephony/Data/TelephonyDataServices.h"
#include "ZUD/Telephony/Data/UnitSyncCallHistory.h"

#include "tests/TCPClient/SessionFixture.h"
#include "tests/support/ChildMode.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

namespace {

constexpr Cardinal kCrashCallsUser = kyttest::kSessionUser;

} // namespace

// Records one finished call through the controller, then dies without any clean-up.
KYT_TEST_CHILD_MODE(phone_killed_after_a_call)
{
    kyttest::TScopedServices<TSDKServices, TSessionServices, TCatalogServices, TTelephonyDataServices> sets;
    THistoryDatabase db;
    db.OnUserChanged(qEnvironmentVariable("KYT_CALLS_CRASH_DIR"), kCrashCallsUser, false);
    TSipPhoneCtrl phone;
    phone.SetHistoryBridge(db.Bridge());
    phone.DBAddCall(-1, QStringLiteral("sip:1002@127.0.0.1"), nullptr, true, 1700000000, 1700000042, 0);
    std::raise(SIGKILL);
    return 0;
}

TEST(CallHistoryCrashTest, ACallRecordedBeforeAKillIsKeptAndSentOnce)
{
    QTemporaryDir dir;
    std::string why;
    ASSERT_TRUE(kyttest::RunChildExpectingKill("phone_killed_after_a_call", {{QStringLiteral("KYT_CALLS_CRASH_DIR"), dir.path()}}, why)) << why;

    auto server = kyttest::StartServer();
    THistoryDatabase db;
    db.OnUserChanged(dir.path(), kCrashCallsUser, false);
    TADOSimpleBridge *b = db.Bridge();
    EXPECT_EQ(b->ExecuteGetOneStr(QStringLiteral("SELECT SC_NUMBER||'/'||SC_DURATION||'/'||SC_SYNCSTATE||'/'||SC_SENDSTATE FROM SIPCALLS"),
                                  QString()),
              QStringLiteral("1002/42/1/0"));

    TOnlineClient session{nullptr};
    TControlComments comments;
    TSyncCallHistory calls{&comments};
    qint64 now = 1000;
    calls.Clock = [&now] { return now; };
    comments.SetBridge(b);
    comments.SetOnlineClient(&session);
    session.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), server->Port(), true);
    session.SetUser(kCrashCallsUser, kyttest::kSessionPassword);
    session.SetStrStatus(QStringLiteral("OnLine"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return session.IsOnline(); }, 20000));
    comments.StartSession();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return calls.OnlineState() == cosOnline; }, 20000));
    kyttest::Pump();
    // The session's start counts as a change: 30 s later the kept call goes out.
    now += TSyncCallHistory::kSendDelayMs;
    calls.CheckSendTimer();
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] { return b->ExecuteGetOneInt(QStringLiteral("SELECT SC_SYNCSTATE FROM SIPCALLS"), -1) == 0; }, 20000));
    const auto sent = [&] {
        return server->Store().History(kCrashCallsUser, CALL_HISTORY_MSG_TYPE, [](const kyttest::TStoredMessage &) { return true; }).size();
    };
    EXPECT_EQ(sent(), 1u);
    // Nothing is left to send: a later change sends no second copy.
    calls.Changed();
    now += TSyncCallHistory::kSendDelayMs;
    calls.CheckSendTimer();
    kyttest::Pump(300);
    EXPECT_EQ(sent(), 1u);
    session.SetStrStatus(QString());
    kyttest::WaitUntil([&] { return !session.IsOnline(); }, 5000);
}
