// User callbacks: the notifications kept in UCBMSG, their upgrades from older files, the
// answers sent back through the test server, and the subscription and receipt the bus
// starts.
#include "ZUD/Boards/Data/UnitUserCallBack.h"

#include "SDK/KYTHandler.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"

#include "tests/TCPClient/SessionFixture.h"
#include "tools/testserver/TestConsole.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The same user logs in to the test server and owns the notifications, so messages addressed to
// him match the callback object's own id.
constexpr Cardinal kUCBUser = kyttest::kSessionUser;

// A key is 16 equal bytes, so one letter is enough to name a notification throughout the tests.
QByteArray UCBKey(char aFill)
{
    return QByteArray(16, aFill);
}

// The client side of a test: a history database in a temporary directory with a callback object
// attached to it. The declaration order matters, because destruction runs backwards: the callback
// object goes first, then the database it writes to, then the directory.
struct TUCBTestSide
{
    TUCBTestSide()
    {
        db.OnUserChanged(dir.path(), kUCBUser, false);
        ucb.SetCurrentUserID(kUCBUser);
        ucb.SetHistoryBridge(db.Bridge());
    }
    // Gives -1 when there is no row, which lets a wait loop poll for a row that has not arrived
    // yet.
    int Int(const QString &aSQL) { return db.Bridge()->ExecuteGetOneInt(aSQL, -1); }
    QString Str(const QString &aSQL) { return db.Bridge()->ExecuteGetOneStr(aSQL, QStringLiteral("<none>")); }
    // Feeds in a notification as if the server (sender 0) had sent it. The message number is 1
    // unless given, and later queries use IM_NUMID>1 to leave these records out.
    void New(char aKey, const QString &aContent, Cardinal aState = 3, Cardinal aNum = 1)
    {
        ucb.ProcessShortMsg(7, aNum, TKYTUserCallBack::BuildMessage(UCB_KIND_NEW, ucb.UserGuid(), UCBKey(aKey), aState, aContent),
                            0, 0, UCB_TYPE_KYT, 1700000000);
    }

    QTemporaryDir dir;
    THistoryDatabase db;
    TKYTUserCallBack ucb;
};

// The controller's session (the application's one) online with the test server.
bool GoOnline(const kyttest::TKytTestServer &aServer)
{
    TOnlineClient &session = *OnlineClient();
    session.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), aServer.Port(), true);
    session.SetUser(kUCBUser, kyttest::kSessionPassword);
    session.SetStrStatus(QStringLiteral("OnLine"));
    return kyttest::WaitUntil([&] { return session.IsOnline(); }, 20000);
}

void GoOffline()
{
    // An empty status text takes the session offline. The wait is limited to 5 seconds and its
    // result is not checked.
    OnlineClient()->SetStrStatus(QString());
    kyttest::WaitUntil([&] { return !OnlineClient()->IsOnline(); }, 5000);
}

} // namespace

TEST(UserCallBackTest, NotificationKindsAreStored)
{
    TUCBTestSide s;
    const QString a = UCBKeyText(UCBKey('a'));
    s.New('a', QStringLiteral("<skin>EVENT_DIALOG_YESNO</skin><eventpriority>4</eventpriority>"
                              "<eventdatestart>5000000000</eventdatestart><forumid>3</forumid>"));
    // The message carried state 3, but with the forumid tag the row gets 1. Later tests send the
    // same skin without that tag and find 3 kept.
    EXPECT_EQ(s.Int("SELECT UCB_STATUS FROM UCBMSG"), 1); // a board notification
    // Read as text because 5000000000 is too large for a 32-bit int.
    EXPECT_EQ(s.Str("SELECT UCB_DATESTART FROM UCBMSG"), QStringLiteral("5000000000"));
    EXPECT_EQ(s.Int("SELECT UCB_PRIORITY FROM UCBMSG"), 4);
    EXPECT_EQ(s.Int("SELECT UCB_IS_DIALOG FROM UCBMSG"), 1);
    EXPECT_EQ(s.Str("SELECT UCB_SID FROM UCBMSG"), a);
    // The letter 'a' is byte 0x61, so sixteen of them become 32 hex digits, the form in which keys
    // are stored.
    EXPECT_EQ(a, QStringLiteral("61616161616161616161616161616161"));
    // The ids of a pushed notification are stored as server id and number id.
    auto pushed = std::make_shared<TRIPMJob>();
    pushed->SerID = 7;
    pushed->NumID = 42;
    // A pushed job carries type and base type packed in one number, whereas ProcessShortMsg is
    // given the plain type.
    pushed->MsgType = MakeMsgType(UCB_TYPE_KYT, UCB_BASE_TYPE);
    pushed->MsgTime = 1700000050;
    pushed->Content = TKYTUserCallBack::BuildMessage(UCB_KIND_NEW, s.ucb.UserGuid(), UCBKey('b'), 0, QStringLiteral("x"));
    s.ucb.ProcessJob(pushed);
    // The two ids differ (7 and 42), so swapping them on the way to the table would be noticed.
    // Type 50 is the value under which UCB_TYPE_KYT messages are recorded.
    EXPECT_EQ(s.Int("SELECT IM_NUMID FROM INFOMSG WHERE IM_SERID=7 AND IM_TYPE=50"), 42);
    // The queries that follow have no WHERE and read a single value, so the table must hold just
    // the row of 'a' again.
    s.db.Bridge()->ExecuteSQL(QStringLiteral("DELETE FROM UCBMSG WHERE UCB_SID=?"), QString(), {UCBKeyText(UCBKey('b'))});

    // An answer with an empty addressee counts only from the user himself.
    const QByteArray answer = TKYTUserCallBack::BuildMessage(UCB_KIND_ANSWER, QByteArray(16, '\0'), UCBKey('a'), 9,
                                                             QStringLiteral("<answer>yes</answer>"));
    // Sender 2002 is neither the server nor the user, so the state stays 1 instead of becoming 9.
    s.ucb.ProcessShortMsg(7, 2, answer, 2002, 0, UCB_TYPE_KYT, 1700000100);
    EXPECT_EQ(s.Int("SELECT UCB_STATUS FROM UCBMSG"), 1);
    // The same bytes are accepted once the sender is the user, and his id is recorded as the one
    // who answered.
    s.ucb.ProcessShortMsg(7, 3, answer, kUCBUser, 0, UCB_TYPE_KYT, 1700000100);
    EXPECT_EQ(s.Int("SELECT UCB_STATUS FROM UCBMSG"), 9);
    EXPECT_EQ(s.Int("SELECT UCB_ANSWER_USERID FROM UCBMSG"), static_cast<int>(kUCBUser));
    // A removal from the server keeps the row: it sets the removed status and takes the message
    // time as the modification time. The empty addressee does not prevent it.
    s.ucb.ProcessShortMsg(7, 4, TKYTUserCallBack::BuildMessage(UCB_KIND_REMOVED, QByteArray(16, '\0'), UCBKey('a'), 0, {}),
                          0, 0, UCB_TYPE_KYT, 1700000200);
    EXPECT_EQ(s.Int("SELECT UCB_STATUS FROM UCBMSG"), UCB_STATUS_REMOVED);
    EXPECT_EQ(s.Int("SELECT UCB_DATEMOD FROM UCBMSG"), 1700000200);
    // A cut message changes nothing.
    s.ucb.ProcessShortMsg(7, 5, answer.left(30), kUCBUser, 0, UCB_TYPE_KYT, 1700000300);
    EXPECT_EQ(s.Int("SELECT UCB_STATUS FROM UCBMSG"), UCB_STATUS_REMOVED);
    EXPECT_GT(s.Int("SELECT OPERATION_INCREMENT_ID FROM UCBMSG"), 1);
}

TEST(UserCallBackTest, OlderTablesAreUpgraded)
{
    TUCBTestSide s;
    TADOSimpleBridge *b = s.db.Bridge();
    // The current table is replaced by an older layout that lacks INCREMENT_ID, UCB_IS_DIALOG,
    // UCB_PRIORITY and OPERATION_INCREMENT_ID.
    ASSERT_TRUE(b->ExecuteSQL(QStringLiteral("DROP TABLE UCBMSG")));
    ASSERT_TRUE(b->ExecuteSQL(QStringLiteral(
        "CREATE TABLE UCBMSG (UCB_TYPE INTEGER NOT NULL, UCB_SID CHAR(32), UCB_UID CHAR(32), UCB_STATUS INTEGER NOT NULL, "
        "UCB_SEND_STATUS INTEGER NOT NULL, UCB_DATEADD INTEGER, UCB_DATEMOD INTEGER, UCB_DATESTART INTEGER, "
        "UCB_DATEEND INTEGER, UCB_CONTENT TEXT, UCB_ANSWER TEXT, UCB_ANSWER_USERID INTEGER, "
        "CONSTRAINT UCBMSGKEYS PRIMARY KEY (UCB_TYPE, UCB_SID))")));
    // The rows go in as C, A, B but are dated 30, 10, 20, so numbering by insertion and numbering
    // by date give different results.
    for (const auto &[sid, date, content] : std::vector<std::tuple<QString, int, QString>>{
             {"C", 30, "<skin>PLAIN</skin>"}, {"A", 10, "<skin>EVENT_CUSTOM_DIALOG</skin>"}, {"B", 20, "<eventpriority>7</eventpriority>"}})
        ASSERT_TRUE(b->ExecuteSQL(QStringLiteral("INSERT INTO UCBMSG VALUES (50, ?, '', 0, 0, ?, 0, 0, 0, ?, '', 0)"), QString(),
                                  {sid, date, content}));
    // Detaching and attaching the same bridge makes the callback object look at the table again,
    // and this is where the upgrade takes place.
    s.ucb.SetHistoryBridge(nullptr);
    s.ucb.SetHistoryBridge(b);
    // Existing rows are numbered from 2 by date: A (10) gets 2, B (20) gets 3 and C (30) gets 4.
    EXPECT_EQ(s.Int("SELECT INCREMENT_ID FROM UCBMSG WHERE UCB_SID='A'"), 2);
    EXPECT_EQ(s.Int("SELECT INCREMENT_ID FROM UCBMSG WHERE UCB_SID='B'"), 3);
    EXPECT_EQ(s.Int("SELECT INCREMENT_ID FROM UCBMSG WHERE UCB_SID='C'"), 4);
    // The new columns are filled from the stored content: the dialog skin of A sets the flag, the
    // tag in B gives priority 7, and the plain skin of C leaves the flag at 0.
    EXPECT_EQ(s.Int("SELECT UCB_IS_DIALOG FROM UCBMSG WHERE UCB_SID='A'"), 1);
    EXPECT_EQ(s.Int("SELECT UCB_PRIORITY FROM UCBMSG WHERE UCB_SID='B'"), 7);
    EXPECT_EQ(s.Int("SELECT UCB_IS_DIALOG FROM UCBMSG WHERE UCB_SID='C'"), 0);
    s.New('d', QStringLiteral("<skin>PLAIN</skin>"));
    // New rows continue after the highest number given by the upgrade, so 4 is followed by 5.
    EXPECT_EQ(s.Int("SELECT INCREMENT_ID FROM UCBMSG WHERE UCB_SID='" + UCBKeyText(UCBKey('d')) + "'"), 5);
}

TEST(UserCallBackTest, AnswersReachTheServerAndResumeAfterTheDatabaseWasClosed)
{
    // Declared before the client side, so the server is still there while the callback object is
    // destroyed.
    auto server = kyttest::StartServer();
    TUCBTestSide s;
    TOnlineClient &session = *OnlineClient();
    session.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), server->Port(), true);
    session.SetUser(kUCBUser, kyttest::kSessionPassword);
    session.SetStrStatus(QStringLiteral("OnLine"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return session.IsOnline(); }, 20000));

    s.New('a', QStringLiteral("<skin>EVENT_DIALOG_YESNO</skin>"));
    // The three results: 0 while the row has nothing waiting to be sent, 1 once the send status is
    // 1, and -1 when no row has the key.
    EXPECT_EQ(s.ucb.GetCanSendNotification(UCBKey('a'), "answer"), 0);
    EXPECT_EQ(s.ucb.DBUpdate(QStringLiteral("UCB_ANSWER=?, UCB_SEND_STATUS=1"), {QStringLiteral("<answer>yes</answer>")},
                             UCB_TYPE_KYT, UCBKey('a')),
              1);
    EXPECT_EQ(s.ucb.GetCanSendNotification(UCBKey('a'), "answer"), 1);
    EXPECT_EQ(s.ucb.GetCanSendNotification(UCBKey('z'), "answer"), -1);
    s.ucb.SendAll();
    // The send status moves from 1 (waiting) to 2 when the send has succeeded. That happens in the
    // background, so it has to be waited for.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return s.Int("SELECT UCB_SEND_STATUS FROM UCBMSG") == 2; }, 20000));
    EXPECT_FALSE(s.ucb.SendInFlight());

    // The echo of the answer (the server's ids of the sent message) is skipped once.
    const int ser = s.Int("SELECT IM_SERID FROM INFOMSG WHERE IM_TYPE=50 AND IM_NUMID>1");
    const int num = s.Int("SELECT IM_NUMID FROM INFOMSG WHERE IM_TYPE=50 AND IM_NUMID>1");
    ASSERT_GT(num, 1);
    auto echo = std::make_shared<TRIPMJob>();
    echo->SerID = static_cast<Cardinal>(ser);
    echo->NumID = static_cast<Cardinal>(num);
    echo->ObjID = kUCBUser;
    echo->MsgType = MakeMsgType(UCB_TYPE_KYT, UCB_BASE_TYPE);
    echo->MsgTime = 1700000500;
    // State 6 differs from the stored 3, so it shows in the row whether the echo was skipped or
    // applied.
    echo->Content = TKYTUserCallBack::BuildMessage(UCB_KIND_ANSWER, s.ucb.UserGuid(), UCBKey('a'), 6, QStringLiteral("e"));
    // Pushed messages go to the worker; each finished batch is announced on the bus.
    ASSERT_NE(s.ucb.Worker(), nullptr);
    int batches = 0;
    TKYTEvents bus;
    bus.SetOnKYTMessage([&](TComponent *, TMessage &aMsg) { batches += aMsg.Msg == RM_UCB_CHANGED; });
    bool freeOnFinish = true;
    session.DoRIPMRcv(echo, freeOnFinish);
    // The batch has to be finished before the status is read. Without this wait the 3 below would
    // be found simply because the worker had not started yet.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return batches > 0; }, 20000));
    EXPECT_EQ(s.Int("SELECT UCB_STATUS FROM UCBMSG"), 3);
    freeOnFinish = true;
    // The remembered ids were used up by the first echo, so the identical message is now handled
    // as an ordinary answer and sets state 6.
    session.DoRIPMRcv(echo, freeOnFinish);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return s.Int("SELECT UCB_STATUS FROM UCBMSG") == 6; }, 20000));

    // The database closes while a send is in flight: the answer is sent once it is back.
    const int sentBefore = static_cast<int>(server->Store().History(kUCBUser, echo->MsgType, nullptr).size());
    s.ucb.DBUpdate(QStringLiteral("UCB_SEND_STATUS=1"), {}, UCB_TYPE_KYT, UCBKey('a'));
    s.ucb.SendAll();
    // The send runs a second later on the background queue.
    EXPECT_FALSE(s.ucb.SendInFlight());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return s.ucb.SendInFlight(); }, 20000));
    // The database is taken away between the start of the send and its completion, so there is no
    // row in which the result could be noted.
    s.ucb.SetHistoryBridge(nullptr);
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] { return static_cast<int>(server->Store().History(kUCBUser, echo->MsgType, nullptr).size()) == sentBefore + 1; }, 20000));
    // Lets the client handle the server's reply while it still has no database. Otherwise the
    // reply could arrive after the bridge is attached again and the check below would prove
    // nothing.
    kyttest::Pump(100);
    s.ucb.SetHistoryBridge(s.db.Bridge());
    // The server has the answer, but the row still says waiting. The next SendAll therefore sends
    // it again and can then mark it 2.
    EXPECT_EQ(s.Int("SELECT UCB_SEND_STATUS FROM UCBMSG"), 1);
    s.ucb.SendAll();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return s.Int("SELECT UCB_SEND_STATUS FROM UCBMSG") == 2; }, 20000));

    session.SetStrStatus(QString());
    kyttest::WaitUntil([&] { return !session.IsOnline(); }, 5000);
}

TEST(UserCallBackTest, TheBusStartsSubscriptionAndReceipt)
{
    auto server = kyttest::StartServer();
    TUCBTestSide s;
    ASSERT_TRUE(GoOnline(*server));
    int changed = 0;
    TKYTEvents bus;
    // Adds 1 for a change announcement and 0 for other bus messages, which arrive here as well.
    bus.SetOnKYTMessage([&](TComponent *, TMessage &aMsg) { changed += aMsg.Msg == RM_UCB_CHANGED; });

    // A notification the server kept while the client was away arrives with the receipt.
    const Cardinal type = UCB_TYPE_KYT;
    // Posted before the bus messages below have started a subscription, so the client has to fetch
    // it rather than have it pushed.
    server->PostShortMessage(0, type, 0,
                             TKYTUserCallBack::BuildMessage(UCB_KIND_NEW, s.ucb.UserGuid(), UCBKey('b'), 5,
                                                            QStringLiteral("<skin>EVENT_DIALOG_YESNO</skin>")));
    const QString b = QStringLiteral("SELECT UCB_STATUS FROM UCBMSG WHERE UCB_SID='") + UCBKeyText(UCBKey('b')) + "'";

    // The order follows a login: the user change enables the object, and the message after it,
    // that all online objects were received, starts the subscription and the receipt.
    SendKYTMessage(RM_USER_CHANGED, kUCBUser, 0);
    EXPECT_TRUE(s.ucb.Enabled());
    SendKYTMessage(RM_ALLONLINEOBJRCVED, 0, 0);
    // Waits for both results together, since the subscription and the fetched row may come in
    // either order. Int gives -1 until the row exists. On failure the state bits and the last
    // status are printed.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return s.ucb.IsSubscribed() && s.Int(b) == 5; }, 20000))
        << s.ucb.ObjState().Bits() << " " << s.Int(b);
    EXPECT_TRUE(s.ucb.GetItemByIndex(0).Active);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return s.Int("SELECT COUNT(*) FROM INFOMSG WHERE IM_TYPE=50") > 0; }, 5000));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return changed > 0; }, 5000));

    // Once subscribed, the server pushes the next change.
    server->PostShortMessage(0, type, 0,
                             TKYTUserCallBack::BuildMessage(UCB_KIND_ANSWER, s.ucb.UserGuid(), UCBKey('b'), 8,
                                                            QStringLiteral("<answer>yes</answer>")));
    // No bus message was sent since the subscription, so the change from 5 to 8 comes from the
    // server's push.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return s.Int(b) == 8; }, 20000));

    // Offline drops the subscription.
    GoOffline();
    // Checked without a further wait: the subscription and the item's active mark are expected to
    // be gone once the session is offline.
    EXPECT_FALSE(s.ucb.IsSubscribed());
    EXPECT_FALSE(s.ucb.GetItemByIndex(0).Active);
}

TEST(UserCallBackTest, AReceiptGroupWhereEveryMemberFailedIsReportedOnce)
{
    struct Case
    {
        bool FirstFails, SecondFails;
        int Reported;
    };
    // Two failed members give one report for the whole group, not two. A single success is enough
    // for no report, as the second case shows.
    for (const Case c : {Case{true, true, 1}, Case{true, false, 0}, Case{false, false, 0}}) {
        TUCBTestSide s;
        int reported = 0;
        // The handler is given the group itself, not one of the failed members, which the cast
        // confirms.
        s.ucb.OnFaildRcv = [&](const TIdJobPtr &aGroup) {
            ++reported;
            EXPECT_NE(std::dynamic_pointer_cast<TGroupOfJobs>(aGroup), nullptr);
        };
        auto group = std::make_shared<TGroupOfJobs>();
        for (bool fails : {c.FirstFails, c.SecondFails}) {
            TIdJobPtr job = s.ucb.CreateRcvJob(UCB_TYPE_KYT);
            // The error is set on the job by hand, so a failed receipt is produced without a
            // server.
            if (fails)
                std::static_pointer_cast<TJob>(job)->ReceiveUserError(ueWrongFormat);
            group->AddJob(job);
        }
        // Called directly in place of the job queue, so the result is there at once and needs no
        // wait.
        s.ucb.OnRcvJobDone(group);
        EXPECT_EQ(reported, c.Reported) << c.FirstFails << c.SecondFails;
    }
}

// Notifications come from the server; another user can neither plant one nor change or
// remove one, except that the addressee of a notification may answer his own.
TEST(UserCallBackTest, OtherUsersCannotPlantOrChangeNotifications)
{
    TUCBTestSide s;
    constexpr Cardinal kOther = 2002;
    const QString sidA = UCBKeyText(UCBKey('a'));
    // Gives -1 for a key without a row, so a missing notification cannot be mistaken for an
    // unchanged one.
    auto status = [&](char aKey) {
        return s.Int(QStringLiteral("SELECT UCB_STATUS FROM UCBMSG WHERE UCB_SID='%1'").arg(UCBKeyText(UCBKey(aKey))));
    };
    // The message number also moves the time on: number 8 is sent at 1700000008. Messages of this
    // test thus differ in number and are ordered in time.
    auto from = [&](Cardinal aSender, Byte aKind, const QByteArray &aUID, char aKey, Cardinal aState, const QString &aText,
                    Cardinal aNum) {
        s.ucb.ProcessShortMsg(7, aNum, TKYTUserCallBack::BuildMessage(aKind, aUID, UCBKey(aKey), aState, aText), aSender, 0,
                              UCB_TYPE_KYT, 1700000000 + aNum);
    };
    // Planted by another user: nothing stored.
    from(kOther, UCB_KIND_NEW, s.ucb.UserGuid(), 'p', 3, QStringLiteral("<skin>EVENT_DIALOG_YESNO</skin>"), 1);
    EXPECT_EQ(s.Int("SELECT COUNT(*) FROM UCBMSG"), 0);
    // From the server: stored.
    from(0, UCB_KIND_NEW, s.ucb.UserGuid(), 'a', 3, QStringLiteral("<skin>EVENT_DIALOG_YESNO</skin>"), 2);
    // A notification addressed to the other user, stored here because it comes from the server. It
    // is needed for the permitted answer further down.
    from(0, UCB_KIND_NEW, TKYTUserCallBack::UserKey(kOther), 'b', 3, QStringLiteral("<skin>PLAIN</skin>"), 3);
    ASSERT_EQ(s.Int("SELECT COUNT(*) FROM UCBMSG"), 2);
    // Another user's answer naming the user (or nobody) as addressee changes nothing.
    from(kOther, UCB_KIND_ANSWER, s.ucb.UserGuid(), 'a', 9, QStringLiteral("<answer>forged</answer>"), 4);
    from(kOther, UCB_KIND_ANSWER, QByteArray(16, '\0'), 'a', 9, QStringLiteral("<answer>forged</answer>"), 5);
    // ...nor one naming himself for a notification addressed to the user.
    from(kOther, UCB_KIND_ANSWER, TKYTUserCallBack::UserKey(kOther), 'a', 9, QStringLiteral("<answer>forged</answer>"), 6);
    // All three attempts carried state 9, so a 3 here means that none of them was applied.
    EXPECT_EQ(status('a'), 3);
    EXPECT_EQ(s.Str(QStringLiteral("SELECT UCB_ANSWER FROM UCBMSG WHERE UCB_SID='%1'").arg(sidA)), QString());
    // Nor can he remove it.
    from(kOther, UCB_KIND_REMOVED, s.ucb.UserGuid(), 'a', 0, QString(), 7);
    EXPECT_EQ(status('a'), 3);
    // The addressee of a notification answers his own one.
    from(kOther, UCB_KIND_ANSWER, TKYTUserCallBack::UserKey(kOther), 'b', 5, QStringLiteral("<answer>mine</answer>"), 8);
    // The message has the same form as the refused one for 'a': the sender names himself. The
    // difference lies in the row, where 'b' was addressed to him, so the stored addressee decides
    // and not the one in the message.
    EXPECT_EQ(status('b'), 5);
    // The user and the server change it as before.
    from(kUCBUser, UCB_KIND_ANSWER, s.ucb.UserGuid(), 'a', 7, QStringLiteral("<answer>yes</answer>"), 9);
    EXPECT_EQ(status('a'), 7);
    from(0, UCB_KIND_REMOVED, s.ucb.UserGuid(), 'a', 0, QString(), 10);
    EXPECT_EQ(status('a'), UCB_STATUS_REMOVED);

    // Only base type 9 carries notifications.
    EXPECT_TRUE(s.ucb.GetIsMsgTypeValid(UCB_BASE_TYPE, UCB_TYPE_KYT));
    // A sample of other base types, both neighbours of 9 among them, is refused even with the
    // right message type.
    for (Byte base : {Byte(0), Byte(1), Byte(3), Byte(4), Byte(8), Byte(10), Byte(14)})
        EXPECT_FALSE(s.ucb.GetIsMsgTypeValid(base, UCB_TYPE_KYT)) << int(base);
    // The right base type does not help when the message type is another one; both have to match.
    EXPECT_FALSE(s.ucb.GetIsMsgTypeValid(UCB_BASE_TYPE, UCB_TYPE_KYT + 1));
}

// Answers sent for one user's database and finished after the switch to another are not
// applied to the new one.
TEST(UserCallBackTest, AnswersOfThePreviousDatabaseAreDroppedAfterASwitch)
{
    auto server = kyttest::StartServer();
    TUCBTestSide s;
    ASSERT_TRUE(GoOnline(*server));
    s.New('a', QStringLiteral("<skin>EVENT_DIALOG_YESNO</skin>"));
    s.ucb.DBUpdate(QStringLiteral("UCB_ANSWER=?, UCB_SEND_STATUS=1"), {QStringLiteral("<answer>yes</answer>")}, UCB_TYPE_KYT,
                   UCBKey('a'));
    // The other user's database holds a notification with the same key, waiting too.
    QTemporaryDir otherDir;
    // Declared after the client side and so destroyed before it. This is why the bridge is
    // detached at the end of the test, before the callback object could be left holding a closed
    // database.
    THistoryDatabase other;
    other.OnUserChanged(otherDir.path(), 2002, false);
    s.ucb.SendAll();
    // The switch has to hit a send that is already running, so the test waits until it is in
    // flight.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return s.ucb.SendInFlight(); }, 20000));
    s.ucb.SetHistoryBridge(other.Bridge());
    // Goes into the second database, since the bridge has been changed. The key is the same, so a
    // result matched by key alone would find this row.
    s.New('a', QStringLiteral("<skin>EVENT_DIALOG_YESNO</skin>"));
    // Marks the row as waiting. If the first database's result were applied here, the 1 would turn
    // into 2.
    other.Bridge()->ExecuteSQL(QStringLiteral("UPDATE UCBMSG SET UCB_SEND_STATUS=1"));
    const Cardinal answerType = MakeMsgType(UCB_TYPE_KYT, UCB_BASE_TYPE);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !server->Store().History(kUCBUser, answerType, nullptr).empty(); }, 20000));
    // The server has the answer by now, but the client still needs time to handle the reply.
    // Without the pause the checks could run too early and pass for no reason.
    kyttest::Pump(200);
    // The group of the first database finished: nothing of it reached the second one.
    EXPECT_EQ(other.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT UCB_SEND_STATUS FROM UCBMSG"), -1), 1);
    // The notification was recorded with number 1, so a higher number here would be the record of
    // the answer sent for the first database.
    EXPECT_EQ(other.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM INFOMSG WHERE IM_TYPE=50 AND IM_NUMID>1"), -1), 0);
    s.ucb.SetHistoryBridge(nullptr);
    GoOffline();
}

TEST(UserCallBackTest, TheConsoleRefusesANotificationWithoutUserOrSkin)
{
    // What the console posts is what the client reads as a new notification.
    EXPECT_EQ(kyttest::BuildUserNotification(kUCBUser, UCBKey('c'), QStringLiteral("S"), QStringLiteral("т")).toHex(),
              TKYTUserCallBack::BuildMessage(UCB_KIND_NEW, TKYTUserCallBack::UserKey(kUCBUser), UCBKey('c'), 0,
                                             QStringLiteral("<skin>S</skin>т"))
                  .toHex());
    kyttest::TKytTestServer server;
    // The refused forms in turn: no arguments, user 0, a user without a skin, and a user that is
    // not a number.
    for (const char *line : {"notify", "notify 0 EVENT_X", "notify 1001", "notify x EVENT_X"}) {
        QString reply;
        // The result is true for a refused line as well: the command was recognised, and the
        // refusal is given in the reply.
        ASSERT_TRUE(kyttest::RunConsoleCommand(server, QString::fromLatin1(line), reply)) << line;
        EXPECT_EQ(reply, QStringLiteral("usage: notify USER SKIN [TEXT]")) << line;
    }
}
