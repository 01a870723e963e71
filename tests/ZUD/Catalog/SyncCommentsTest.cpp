// Comments and call history kept in step between two machines of one user through the test
// server, and the rules of each synchroniser on their own.
#include "ZUD/Catalog/UnitComments.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Catalog/UnitSyncCallHistory.h"

#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"

#include "tests/TCPClient/SessionFixture.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Both machines sign in as this user. It is also the sender number a comment message must carry to
// be applied, so the tests pass it for the user's own messages.
constexpr Cardinal kSyncUser = kyttest::kSessionUser;

// One machine of the user: its own data folder, history database, session and synchronisers.
struct TSyncMachine
{
    // The database is opened first because its bridge goes to the comments. The clock of the call
    // synchroniser reads the field now, so its send delay runs out when a test moves that field,
    // not with real time.
    TSyncMachine()
    {
        db.OnUserChanged(dir.path(), kSyncUser, false);
        comments.SetBridge(db.Bridge());
        comments.SetOnlineClient(&session);
        calls.Clock = [this] { return now; };
    }
    ~TSyncMachine()
    {
        // Members are destroyed in reverse order, calls and comments before the session. The
        // session is therefore given up to 5 s to go offline while both still exist.
        session.SetStrStatus(QString());
        kyttest::WaitUntil([&] { return !session.IsOnline(); }, 5000);
    }
    void Connect(quint16 aPort)
    {
        session.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), aPort, true);
        session.SetUser(kSyncUser, kyttest::kSessionPassword);
        session.SetStrStatus(QStringLiteral("OnLine"));
        // A failed ASSERT returns from Connect alone; the test that called it runs on.
        ASSERT_TRUE(kyttest::WaitUntil([&] { return session.IsOnline(); }, 20000));
        // Started on the comments alone, once the session is online. The calls were built with a
        // pointer to the comments, and the wait below expects this one start to bring both to
        // cosOnline.
        comments.StartSession();
        ASSERT_TRUE(kyttest::WaitUntil(
            [&] { return comments.OnlineState() == cosOnline && calls.OnlineState() == cosOnline; }, 20000));
        kyttest::Pump(); // the change that the end of the receipt queues for the main thread
    }
    int Int(const QString &aSQL) { return db.Bridge()->ExecuteGetOneInt(aSQL, -1); }
    QString Str(const QString &aSQL) { return db.Bridge()->ExecuteGetOneStr(aSQL, QStringLiteral("<none>")); }
    // Writes the row past the synchroniser, so a test calls Changed() afterwards to have it sent.
    // In SC_SYNCSTATE 0 is in step, 1 a call to add, 2 one to delete and 3 a clearing of the list.
    // SC_NUMBER7 is left empty.
    void AddCall(qint64 aID, const QString &aNumber, int aSyncState)
    {
        bool dup = false;
        db.Bridge()->ExecuteSQLC(QStringLiteral("INSERT INTO SIPCALLS (SC_ID, SC_ELID, SC_CATID, SC_OUT1, SC_STATUS, "
                                                "SC_DATE, SC_DURATION, SC_NAME, SC_NUMBER, SC_NUMBER7, SC_SYNCSTATE, "
                                                "SC_SENDSTATE) VALUES(?, 1, 2, 1, 0, 1700000000, 42, '', ?, '', ?, 0)"),
                                 dup, {aID, aNumber, aSyncState});
    }

    // The order of these fields matters: calls takes the address of comments, and the folder,
    // declared first, is removed after the database in it has been destroyed.
    QTemporaryDir dir;
    THistoryDatabase db;
    TOnlineClient session{nullptr};
    TControlComments comments;
    TSyncCallHistory calls{&comments};
    qint64 now = 1000;
};

// Builds a regular message and then overwrites byte 0 with the version and byte 3 with the type.
// The defaults 1 and 123 are the pair that gets applied; another value in either place makes the
// contents unknown.
QByteArray SyncCommentMsg(Integer aElID, Integer aCatID, const QString &aText, Byte aVersion = 1, Byte aType = 123)
{
    QByteArray m = TControlComments::BuildCommentMessage(TModCmInfo{aElID, aCatID, 0, 0, 0}, 0, aText);
    m[0] = static_cast<char>(aVersion);
    m[3] = static_cast<char>(aType);
    return m;
}

} // namespace

TEST(SyncCommentsTest, CommentsAndCallHistoryStayInStepBetweenTwoMachines)
{
    auto server = kyttest::StartServer();
    TSyncMachine a;
    TSyncMachine b;
    // Changed while offline: kept to be sent.
    a.comments.StoreElementComment(10, 3, QStringLiteral("Первый"), 0);
    EXPECT_EQ(a.Int("SELECT CM_STATE FROM COMMENTS WHERE CM_ELID=10"), 1);
    // The id is above 4294967295, so it survives the trip only if it stays 64 bits wide in the
    // database, the message and the parser.
    a.AddCall(5000000001LL, QStringLiteral("+74951234567#12"), 1);
    a.calls.Changed();

    a.Connect(server->Port());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return a.Int("SELECT CM_STATE FROM COMMENTS WHERE CM_ELID=10") == 0; }, 20000));
    EXPECT_EQ(a.comments.PendingCount(), 0);
    // Another user's message of the comment type in the user's history, newer than his own,
    // is not his.
    server->Store().AddMessage(2002, kSyncUser, COMMENT_MSG_TYPE, server->Now() + 5, 0, SyncCommentMsg(10, 3, "foreign"), true);
    // The call list goes out 30 s after the last change, not before.
    a.now += TSyncCallHistory::kSendDelayMs - 1;
    // Changed() was called at now = 1000. The clock stands at 1000 + kSendDelayMs - 1 here, one
    // short of the delay, and the next step of 1 completes it.
    a.calls.CheckSendTimer();
    EXPECT_EQ(a.Int("SELECT SC_SENDSTATE FROM SIPCALLS"), 0);
    EXPECT_TRUE(a.calls.TimerActive());
    a.now += 1;
    a.calls.CheckSendTimer();
    EXPECT_FALSE(a.calls.TimerActive());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return a.Int("SELECT SC_SYNCSTATE FROM SIPCALLS") == 0; }, 20000));
    EXPECT_EQ(a.Int("SELECT SC_SENDSTATE FROM SIPCALLS"), 0);

    // The second machine reads both from the history.
    b.Connect(server->Port());
    // The foreign message is dated 5 s later and would win by date, so the own text shows that the
    // sender is checked as well.
    EXPECT_EQ(b.comments.GetElementComment(10, 3), QStringLiteral("Первый"));
    EXPECT_EQ(b.Str("SELECT SC_NUMBER FROM SIPCALLS WHERE SC_ID=5000000001"), QStringLiteral("+74951234567#12"));
    // Worked out on receipt, since the sender's row had it empty: the part from # on is dropped
    // and the last seven digits of 74951234567 remain.
    EXPECT_EQ(b.Str("SELECT SC_NUMBER7 FROM SIPCALLS WHERE SC_ID=5000000001"), QStringLiteral("1234567"));
    EXPECT_EQ(b.Int("SELECT SC_SYNCSTATE FROM SIPCALLS"), 0);
    EXPECT_GT(b.calls.LastRcvDate(), 0u);
    // The date of the last list received is also kept in the database under its message type,
    // where a later start can find it.
    EXPECT_EQ(GetSystemDBDate(CALL_HISTORY_MSG_TYPE, b.db.Bridge()), b.calls.LastRcvDate());

    // Both online: changes reach the other machine as pushed messages.
    b.comments.StoreElementComment(10, 3, QStringLiteral("Второй"), 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return a.comments.GetElementComment(10, 3) == QStringLiteral("Второй"); },
                                   20000));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return b.comments.PendingCount() == 0; }, 20000));

    // State 2 keeps the row until the deletion has been sent; then it goes here too, not just on
    // the other machine. Flush() sends at once, without moving the clock.
    b.db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE SIPCALLS SET SC_SYNCSTATE=2 WHERE SC_ID=5000000001"));
    b.calls.Changed();
    b.calls.Flush();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return a.Int("SELECT COUNT(*) FROM SIPCALLS") == 0; }, 20000));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return b.Int("SELECT COUNT(*) FROM SIPCALLS") == 0; }, 20000));

    a.AddCall(7, QStringLiteral("12345"), 1);
    a.AddCall(8, QStringLiteral("sip:anna@example.org"), 1);
    a.calls.Changed();
    a.calls.Flush();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return b.Int("SELECT COUNT(*) FROM SIPCALLS") == 2; }, 20000));
    EXPECT_EQ(b.Str("SELECT SC_NUMBER7 FROM SIPCALLS WHERE SC_ID=7"), QStringLiteral("12345"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return a.Int("SELECT COUNT(*) FROM SIPCALLS WHERE SC_SYNCSTATE=0") == 2; },
                                   20000));
    // Clear all on the first machine; the second also loses a call it has not sent yet.
    b.AddCall(6, QStringLiteral("555"), 1);
    // State 3 on the rows of the first machine is sent as a clearing. The unsent call 6 on the
    // second has a lower id than the cleared 7 and 8 and goes with them.
    a.db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE SIPCALLS SET SC_SYNCSTATE=3"));
    a.calls.Changed();
    a.calls.Flush();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return b.Int("SELECT COUNT(*) FROM SIPCALLS") == 0; }, 20000));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return a.Int("SELECT COUNT(*) FROM SIPCALLS") == 0; }, 20000));

    // A pushed message of the comment type from another user changes nothing.
    auto foreign = std::make_shared<TRIPMJob>();
    foreign->SerID = 9;
    foreign->NumID = 99;
    foreign->ObjID = 2002;
    foreign->MsgType = COMMENT_MSG_TYPE;
    // Later than anything stored, so the date cannot be the reason for refusing it; the sender
    // 2002 must be.
    foreign->MsgTime = server->Now() + 100;
    foreign->Content = SyncCommentMsg(10, 3, "foreign");
    bool freeOnFinish = true;
    a.session.DoRIPMRcv(foreign, freeOnFinish);
    EXPECT_EQ(a.comments.GetElementComment(10, 3), QStringLiteral("Второй"));
    EXPECT_EQ(b.comments.GetElementComment(10, 3), QStringLiteral("Второй"));
}

TEST(SyncCommentsTest, CommentRules)
{
    TSyncMachine m;
    TControlComments &c = m.comments;
    c.StoreElementComment(1, 2, QStringLiteral("x"), 500);
    EXPECT_EQ(c.PendingCount(), 1);
    // The same text again: nothing changes.
    m.db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE COMMENTS SET CM_STATE=0"));
    // The call succeeds but the state forced to 0 stays, so an unchanged text causes no new send.
    // The pending count in memory was not touched by the SQL, which is why the state is put back
    // to 1 afterwards.
    EXPECT_TRUE(c.StoreElementComment(1, 2, QStringLiteral("x"), 0));
    EXPECT_EQ(m.Int("SELECT CM_STATE FROM COMMENTS"), 0);
    m.db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE COMMENTS SET CM_STATE=1"));

    // Received with an earlier server time than the pending change: ignored.
    QByteArray msg = SyncCommentMsg(1, 2, QStringLiteral("old"));
    // The first two arguments are the serial and the number of the message, the last its server
    // time: 499 is before the change made at 500.
    c.ProcessCommentMsg(7, 1, msg, kSyncUser, 0, 499);
    EXPECT_EQ(c.GetElementComment(1, 2), QStringLiteral("x"));
    EXPECT_EQ(c.PendingCount(), 1);
    // The same time or later wins and drops the pending change.
    c.ProcessCommentMsg(7, 2, SyncCommentMsg(1, 2, QStringLiteral("new")), kSyncUser, 0, 500);
    EXPECT_EQ(c.GetElementComment(1, 2), QStringLiteral("new"));
    EXPECT_EQ(c.PendingCount(), 0);
    EXPECT_EQ(m.Int("SELECT CM_STATE FROM COMMENTS"), 0);
    // The row remembers which message holds its present text, here 7:2.
    EXPECT_EQ(m.Int("SELECT CM_DELNUMID FROM COMMENTS"), 2);
    // For an element without a row: inserted in step.
    c.ProcessCommentMsg(7, 3, SyncCommentMsg(4, 5, QStringLiteral("other")), kSyncUser, 0, 600);
    EXPECT_EQ(m.Int("SELECT CM_DATEMOD FROM COMMENTS WHERE CM_ELID=4"), 0);
    EXPECT_EQ(m.Int("SELECT CM_DELSERID FROM COMMENTS WHERE CM_ELID=4"), 7);

    // Unknown contents are kept, not applied.
    for (const auto &[version, type] : std::vector<std::pair<Byte, Byte>>{{2, 123}, {1, 124}})
        c.ProcessCommentMsg(8, version * 1000 + type, SyncCommentMsg(9, 9, "u", version, type), kSyncUser, 5, 700);
    // The message numbers come out as 2123 and 1124, so the two are distinct and two kept rows are
    // expected.
    EXPECT_EQ(m.Int("SELECT COUNT(*) FROM UNKNOWNMSGS WHERE UN_TYPE=15876 AND UN_SENDER=1001"), 2);
    EXPECT_EQ(m.Int("SELECT COUNT(*) FROM COMMENTS WHERE CM_ELID=9"), 0);
    // A truncated message neither applies nor throws.
    c.ProcessCommentMsg(8, 1, msg.left(10), kSyncUser, 0, 800);

    // A change made before a restart is pending again after it.
    c.StoreElementComment(4, 5, QStringLiteral("changed"), 0);
    TControlComments again;
    again.SetBridge(m.db.Bridge());
    // SetBridge reads the pending changes back from the table: 4:5 has state 1, while 1:2 is in
    // step and is not counted.
    EXPECT_EQ(again.PendingCount(), 1);
}

TEST(SyncCommentsTest, SystemDatesAreKeptPerType)
{
    TSyncMachine m;
    EXPECT_EQ(GetSystemDBDate(16132, m.db.Bridge()), 0u);
    // Above 2147483647, so a date read back as a signed 32-bit number would be wrong. The second
    // write for 16132 replaces the first and leaves type 777 alone.
    SetSystemDBDate(16132, 4000000000u, m.db.Bridge());
    SetSystemDBDate(777, 5, m.db.Bridge());
    SetSystemDBDate(16132, 4000000001u, m.db.Bridge());
    EXPECT_EQ(GetSystemDBDate(16132, m.db.Bridge()), 4000000001u);
    EXPECT_EQ(GetSystemDBDate(777, m.db.Bridge()), 5u);
    EXPECT_GT(GetHistoryDBVersion(m.db.Bridge()), 0);
    EXPECT_EQ(GetSystemDBDate(1, nullptr), 0u);
}

TEST(SyncCommentsTest, ChangeListsApplyByTheirRules)
{
    TSyncMachine m;
    struct TCase
    {
        QString Data;
        qint64 ID;
        QString Number, Tail; // empty Number: not inserted
    };
    // The fields are id, element, catalogue, direction, status, date, duration and number. A field
    // after the number is ignored, while a field that is not a number where one is needed, or too
    // few fields, refuses the whole call.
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
    // Calls 1, 2, 3 and 6000000000 are there. The del takes the last, and the clearall takes the
    // ids up to 2, so a newer call such as 3 survives it.
    m.calls.ApplyCallHistoryText(QStringLiteral("<del id=\"6000000000\" />\r\n<clearall id=\"2\" />\r\n"));
    EXPECT_EQ(m.Int("SELECT COUNT(*) FROM SIPCALLS"), 1);
    EXPECT_EQ(m.Int("SELECT SC_ID FROM SIPCALLS"), 3);
}

TEST(SyncCommentsTest, ReceiptThreadWaitsForTheHistoryLock)
{
    TSyncMachine m;
    std::thread receipt;
    {
        THistoryDBGuard guard; // the main thread's compound operation
        receipt = std::thread([&] { m.calls.ApplyCallHistoryText(QStringLiteral("<add data=\"1:1:2:1:0:1:1:555\" />")); });
        kyttest::Pump(50);
        EXPECT_EQ(m.Int("SELECT COUNT(*) FROM SIPCALLS"), 0);
    }
    // Joined after the guard's block has ended: the thread waits for that lock, so a join inside
    // the block would never return.
    receipt.join();
    EXPECT_EQ(m.Int("SELECT COUNT(*) FROM SIPCALLS"), 1);
}

TEST(SyncCommentsTest, ChangeMadeWhileItsSendIsInFlightStaysPending)
{
    TSyncMachine m;
    TControlComments &c = m.comments;
    // Plays the server's answer to one send. aDate is the time of the change that was sent and
    // aNum the number its message got; the message time becomes 900 + aNum.
    auto confirm = [&](Cardinal aDate, Cardinal aNum) {
        auto group = std::make_shared<TGroupOfJobs>();
        auto job = std::make_shared<TSIPMJob>(nullptr, 0, 0, COMMENT_MSG_TYPE, kSyncUser, QByteArray("x"), 0);
        job->OwnObj = std::make_shared<TModCmInfo>(TModCmInfo{1, 2, 0, 0, aDate});
        job->Description = QStringLiteral("comment");
        job->MsgTime = 900 + aNum;
        job->SerID = 7;
        job->NumID = aNum;
        group->AddJob(job);
        c.OnCommentsSent(group);
    };
    c.StoreElementComment(1, 2, QStringLiteral("a"), 500);
    c.StoreElementComment(1, 2, QStringLiteral("b"), 600); // while the send of "a" is out
    // The send of 500 is confirmed while the change of 600 is waiting. The dates differ, so the
    // comment stays pending, and the second answer, for 600, settles it.
    confirm(500, 1);
    EXPECT_EQ(m.Int("SELECT CM_STATE FROM COMMENTS"), 1);
    EXPECT_EQ(c.PendingCount(), 1);
    EXPECT_EQ(m.Int("SELECT CM_DELNUMID FROM COMMENTS"), 1); // the next send deletes that copy
    confirm(600, 2);
    EXPECT_EQ(m.Int("SELECT CM_STATE FROM COMMENTS"), 0);
    EXPECT_EQ(c.PendingCount(), 0);
    EXPECT_EQ(m.Int("SELECT CM_DATE FROM COMMENTS"), 902);
}
