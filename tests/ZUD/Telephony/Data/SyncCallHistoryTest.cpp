// The call history kept in step between two machines of one user through the test server,
// riding on the comments synchroniser's carrier as in the client, and the rules of its
// change lists.
#include "ZUD/Telephony/Data/UnitSyncCallHistory.h"

#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/UnitComments.h"

#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"

#include "tests/TCPClient/SessionFixture.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr Cardinal kCallsUser = kyttest::kSessionUser;

// One machine of the user: its own data folder, history database, session and synchronisers.
struct TCallsMachine
{
    // The clock is replaced by the `now` field, so the send delay runs only when a test moves
    // `now` and no test has to wait for real time. The lambda holds `this`, so a machine must stay
    // at the address where it was built.
    TCallsMachine()
    {
        db.OnUserChanged(dir.path(), kCallsUser, false);
        comments.SetBridge(db.Bridge());
        comments.SetOnlineClient(&session);
        calls.Clock = [this] { return now; };
    }
    // The session is taken offline while every member still exists, because the body of a
    // destructor runs before the members are destroyed. The result of the wait is ignored, so a
    // session that stays online for 5 s delays the end of a test but does not fail it.
    ~TCallsMachine()
    {
        session.SetStrStatus(QString());
        kyttest::WaitUntil([&] { return !session.IsOnline(); }, 5000);
    }
    // Logs in and returns only when the first receipt is complete, so a caller can query the
    // tables at once. A failed ASSERT leaves this function only; the calling test goes on.
    void Connect(quint16 aPort)
    {
        session.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), aPort, true);
        session.SetUser(kCallsUser, kyttest::kSessionPassword);
        session.SetStrStatus(QStringLiteral("OnLine"));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return session.IsOnline(); }, 20000));
        // The comments synchroniser is the only one started here. The call history gets its
        // session through it, which is why the wait below looks at both states.
        comments.StartSession();
        ASSERT_TRUE(kyttest::WaitUntil(
            [&] { return comments.OnlineState() == cosOnline && calls.OnlineState() == cosOnline; }, 20000));
        kyttest::Pump(); // the change that the end of the receipt queues for the main thread
    }
    int Int(const QString &aSQL) { return db.Bridge()->ExecuteGetOneInt(aSQL, -1); }
    QString Str(const QString &aSQL) { return db.Bridge()->ExecuteGetOneStr(aSQL, QStringLiteral("<none>")); }
    // Writes the row straight into the table, so the synchroniser learns of it only when the test
    // calls Changed(). SC_NUMBER7 is left empty on purpose: a filled one on the other machine
    // shows that the receiving side worked it out. In aSyncState, 1 stands for a call still to be
    // sent and 0 for one in step.
    void AddCall(qint64 aID, const QString &aNumber, int aSyncState)
    {
        bool dup = false;
        db.Bridge()->ExecuteSQLC(QStringLiteral("INSERT INTO SIPCALLS (SC_ID, SC_ELID, SC_CATID, SC_OUT1, SC_STATUS, "
                                                "SC_DATE, SC_DURATION, SC_NAME, SC_NUMBER, SC_NUMBER7, SC_SYNCSTATE, "
                                                "SC_SENDSTATE) VALUES(?, 1, 2, 1, 0, 1700000000, 42, '', ?, '', ?, 0)"),
                                 dup, {aID, aNumber, aSyncState});
    }

    // The order of the members matters, since they are destroyed from the last to the first:
    // `calls` goes before the `comments` it points to, `comments` before the session, and the
    // folder goes last, after the database kept in it.
    QTemporaryDir dir;
    THistoryDatabase db;
    TOnlineClient session{nullptr};
    TControlComments comments;
    TSyncCallHistory calls{&comments};
    qint64 now = 1000;
};

} // namespace

TEST(SyncCallHistoryTest, CallHistoryStaysInStepBetweenTwoMachines)
{
    // The server is declared before the machines, so it is destroyed after them and still runs
    // while their destructors log off.
    auto server = kyttest::StartServer();
    TCallsMachine a;
    TCallsMachine b;
    // Changed while offline: kept to be sent.
    a.AddCall(5000000001LL, QStringLiteral("+74951234567#12"), 1);
    // The delay is counted from this moment, when `now` is 1000. With `now` at 1000 + kSendDelayMs
    // - 1 the list must stay, and one millisecond later it must go.
    a.calls.Changed();

    a.Connect(server->Port());
    // The call list goes out 30 s after the last change, not before.
    a.now += TSyncCallHistory::kSendDelayMs - 1;
    a.calls.CheckSendTimer();
    // Being online is not enough to send: the row is untouched and the timer still waits.
    EXPECT_EQ(a.Int("SELECT SC_SENDSTATE FROM SIPCALLS"), 0);
    EXPECT_TRUE(a.calls.TimerActive());
    a.now += 1;
    a.calls.CheckSendTimer();
    EXPECT_FALSE(a.calls.TimerActive());
    // The row is marked as in step only some time after the sending, so the test has to wait for
    // it.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return a.Int("SELECT SC_SYNCSTATE FROM SIPCALLS") == 0; }, 20000));
    EXPECT_EQ(a.Int("SELECT SC_SENDSTATE FROM SIPCALLS"), 0);

    // The second machine reads it from the history.
    b.Connect(server->Port());
    // No wait is needed here, because Connect returns after the whole receipt has been applied.
    EXPECT_EQ(b.Str("SELECT SC_NUMBER FROM SIPCALLS WHERE SC_ID=5000000001"), QStringLiteral("+74951234567#12"));
    // The tail is made from the part before '#': "+74951234567#12" gives 74951234567, and its last
    // seven digits are 1234567.
    EXPECT_EQ(b.Str("SELECT SC_NUMBER7 FROM SIPCALLS WHERE SC_ID=5000000001"), QStringLiteral("1234567"));
    EXPECT_EQ(b.Int("SELECT SC_SYNCSTATE FROM SIPCALLS"), 0);
    EXPECT_GT(b.calls.LastRcvDate(), 0u);
    // The date of the last receipt is also kept in the database under the message type, and the
    // two must agree.
    EXPECT_EQ(GetSystemDBDate(CALL_HISTORY_MSG_TYPE, b.db.Bridge()), b.calls.LastRcvDate());

    // Both online: changes reach the other machine as pushed messages.
    b.db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE SIPCALLS SET SC_SYNCSTATE=2 WHERE SC_ID=5000000001"));
    // State 2 marks the row as deleted but leaves it in the table, so the deletion can still be
    // sent. Flush sends at once, without the 30 s.
    b.calls.Changed();
    b.calls.Flush();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return a.Int("SELECT COUNT(*) FROM SIPCALLS") == 0; }, 20000));
    // The sender's own marked row goes as well, and again not at once.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return b.Int("SELECT COUNT(*) FROM SIPCALLS") == 0; }, 20000));

    a.AddCall(7, QStringLiteral("12345"), 1);
    a.AddCall(8, QStringLiteral("sip:anna@example.org"), 1);
    a.calls.Changed();
    a.calls.Flush();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return b.Int("SELECT COUNT(*) FROM SIPCALLS") == 2; }, 20000));
    // A number with fewer than seven digits is its own tail.
    EXPECT_EQ(b.Str("SELECT SC_NUMBER7 FROM SIPCALLS WHERE SC_ID=7"), QStringLiteral("12345"));
    // Both calls must be in step before the next part, or a late confirmation could mix with the
    // clearing.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return a.Int("SELECT COUNT(*) FROM SIPCALLS WHERE SC_SYNCSTATE=0") == 2; },
                                   20000));
    // Clear all on the first machine; the second also loses a call it has not sent yet.
    b.AddCall(6, QStringLiteral("555"), 1);
    // State 3 on the rows asks for the whole list to be cleared. Call 6 on the second machine was
    // added without Changed(), so the first machine never hears of it, yet it has to go too.
    a.db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE SIPCALLS SET SC_SYNCSTATE=3"));
    a.calls.Changed();
    a.calls.Flush();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return b.Int("SELECT COUNT(*) FROM SIPCALLS") == 0; }, 20000));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return a.Int("SELECT COUNT(*) FROM SIPCALLS") == 0; }, 20000));
}

// The texts are given to the parser directly, so this machine never connects and needs no server.
TEST(SyncCallHistoryTest, ChangeListsApplyByTheirRules)
{
    TCallsMachine m;
    struct TCase
    {
        QString Data;
        qint64 ID;
        QString Number, Tail; // empty Number: not inserted
    };
    // The first field is the ID and the eighth the number. Row four has an ID beyond 32 bits and a
    // ninth field, which is ignored. The last two rows must insert nothing: one has a letter where
    // a number belongs, the other stops after three fields.
    const TCase cases[] = {
        {"1:1:2:1:0:1700000000:42:9161234567#12", 1, "9161234567#12", "1234567"},
        {"2:1:2:1:0:1700000000:42:12345", 2, "12345", "12345"},
        {"3:1:2:1:0:1700000000:42:12345678", 3, "12345678", "2345678"},
        {"6000000000:0:0:0:0:0:0:777:extra", 6000000000LL, "777", "777"},
        {"4:x:2:1:0:1:1:555", 4, "", ""},
        {"5:1:2", 5, "", ""},
    };
    for (const TCase &c : cases) {
        m.calls.ApplyCallHistoryText(QStringLiteral("<add data=\"%1\" />\r\n").arg(c.Data));
        const QString where = QStringLiteral(" FROM SIPCALLS WHERE SC_ID=%1").arg(c.ID);
        if (c.Number.isEmpty()) {
            EXPECT_EQ(m.Int("SELECT COUNT(*)" + where), 0) << c.Data.toStdString();
            continue;
        }
        EXPECT_EQ(m.Str("SELECT SC_NUMBER" + where), c.Number) << c.Data.toStdString();
        EXPECT_EQ(m.Str("SELECT SC_NUMBER7" + where), c.Tail) << c.Data.toStdString();
    }
    // A call already there stays as it is.
    m.calls.ApplyCallHistoryText(QStringLiteral("<add data=\"2:1:2:1:0:1:1:99999\" />"));
    EXPECT_EQ(m.Str("SELECT SC_NUMBER FROM SIPCALLS WHERE SC_ID=2"), QStringLiteral("12345"));
    m.calls.ApplyCallHistoryText(QStringLiteral("<del id=\"6000000000\" />\r\n<clearall id=\"2\" />\r\n"));
    // Before this text the table holds 1, 2, 3 and 6000000000. The deletion takes the last of them
    // and the clearing takes the IDs up to and including 2, so only 3 is left.
    EXPECT_EQ(m.Int("SELECT COUNT(*) FROM SIPCALLS"), 1);
    EXPECT_EQ(m.Int("SELECT SC_ID FROM SIPCALLS"), 3);
}

TEST(SyncCallHistoryTest, ReceiptThreadWaitsForTheHistoryLock)
{
    TCallsMachine m;
    // Declared outside the block so that it can be joined after the guard is gone. A join inside
    // the block would never return, as the thread waits for the lock that the block holds.
    std::thread receipt;
    {
        THistoryDBGuard guard; // the main thread's compound operation
        receipt = std::thread([&] { m.calls.ApplyCallHistoryText(QStringLiteral("<add data=\"1:1:2:1:0:1:1:555\" />")); });
        // Gives the thread 50 ms to reach the lock. The empty table afterwards shows that it has
        // not written past it.
        kyttest::Pump(50);
        EXPECT_EQ(m.Int("SELECT COUNT(*) FROM SIPCALLS"), 0);
    }
    receipt.join();
    EXPECT_EQ(m.Int("SELECT COUNT(*) FROM SIPCALLS"), 1);
}
