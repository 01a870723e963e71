// Comments kept in step between two machines of one user through the test server, the
// rules of the comments synchroniser, and what it carries for a synchroniser riding on it.
#include "ZUD/Marks/Data/UnitComments.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/MarksDataServices.h"

#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"

#include "tests/TCPClient/SessionFixture.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr Cardinal kSyncUser = kyttest::kSessionUser;

// One machine of the user: its own data folder, history database, session and comments.
struct TSyncMachine
{
    TSyncMachine()
    {
        db.OnUserChanged(dir.path(), kSyncUser, false);
        comments.SetBridge(db.Bridge());
        comments.SetOnlineClient(&session);
    }
    ~TSyncMachine()
    {
        session.SetStrStatus(QString());
        kyttest::WaitUntil([&] { return !session.IsOnline(); }, 5000);
    }
    void Connect(quint16 aPort)
    {
        session.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), aPort, true);
        session.SetUser(kSyncUser, kyttest::kSessionPassword);
        session.SetStrStatus(QStringLiteral("OnLine"));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return session.IsOnline(); }, 20000));
        comments.StartSession();
        ASSERT_TRUE(kyttest::WaitUntil([&] { return comments.OnlineState() == cosOnline; }, 20000));
    }
    int Int(const QString &aSQL) { return db.Bridge()->ExecuteGetOneInt(aSQL, -1); }
    QString Str(const QString &aSQL) { return db.Bridge()->ExecuteGetOneStr(aSQL, QStringLiteral("<none>")); }

    QTemporaryDir dir;
    THistoryDatabase db;
    TOnlineClient session{nullptr};
    TControlComments comments;
};

// A rider standing in for the call history: what the carrier hands it.
struct TRecordingRider : TUserSyncRider
{
    void SetBridge(TADOSimpleBridge *aValue) override { Bridge = aValue; }
    void StartSession() override { Seen.push_back("start"); }
    void EndSession() override { Seen.push_back("end"); }
    void SessionGone() override { Seen.push_back("gone"); }
    void ProcessPushedMsg(Cardinal, Cardinal aNumID, const QByteArray &, Cardinal aSender, Cardinal, Cardinal) override
    {
        Seen.push_back("pushed " + std::to_string(aNumID) + " from " + std::to_string(aSender));
    }
    TADOSimpleBridge *Bridge = nullptr;
    std::vector<std::string> Seen;
};

std::shared_ptr<TRIPMJob> Pushed(Cardinal aSender, Cardinal aType, Cardinal aNum, const QByteArray &aContent)
{
    auto job = std::make_shared<TRIPMJob>();
    job->SerID = 9;
    job->NumID = aNum;
    job->ObjID = aSender;
    job->MsgType = aType;
    job->MsgTime = 1700000000 + aNum;
    job->Content = aContent;
    return job;
}

QByteArray SyncCommentMsg(Integer aElID, Integer aCatID, const QString &aText, Byte aVersion = 1, Byte aType = 123)
{
    QByteArray m = TControlComments::BuildCommentMessage(TModCmInfo{aElID, aCatID, 0, 0, 0}, 0, aText);
    m[0] = static_cast<char>(aVersion);
    m[3] = static_cast<char>(aType);
    return m;
}

} // namespace

TEST(SyncCommentsTest, CommentsStayInStepBetweenTwoMachines)
{
    auto server = kyttest::StartServer();
    TSyncMachine a;
    TSyncMachine b;
    // Changed while offline: kept to be sent.
    a.comments.StoreElementComment(10, 3, QStringLiteral("Первый"), 0);
    EXPECT_EQ(a.Int("SELECT CM_STATE FROM COMMENTS WHERE CM_ELID=10"), 1);

    a.Connect(server->Port());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return a.Int("SELECT CM_STATE FROM COMMENTS WHERE CM_ELID=10") == 0; }, 20000));
    EXPECT_EQ(a.comments.PendingCount(), 0);
    // Another user's message of the comment type in the user's history, newer than his own,
    // is not his.
    server->Store().AddMessage(2002, kSyncUser, COMMENT_MSG_TYPE, server->Now() + 5, 0, SyncCommentMsg(10, 3, "foreign"), true);

    // The second machine reads it from the history.
    b.Connect(server->Port());
    EXPECT_EQ(b.comments.GetElementComment(10, 3), QStringLiteral("Первый"));

    // Both online: changes reach the other machine as pushed messages.
    b.comments.StoreElementComment(10, 3, QStringLiteral("Второй"), 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return a.comments.GetElementComment(10, 3) == QStringLiteral("Второй"); },
                                   20000));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return b.comments.PendingCount() == 0; }, 20000));

    // A pushed message of the comment type from another user changes nothing.
    bool freeOnFinish = true;
    a.session.DoRIPMRcv(Pushed(2002, COMMENT_MSG_TYPE, 99, SyncCommentMsg(10, 3, "foreign")), freeOnFinish);
    EXPECT_EQ(a.comments.GetElementComment(10, 3), QStringLiteral("Второй"));
    EXPECT_EQ(b.comments.GetElementComment(10, 3), QStringLiteral("Второй"));
}

// The rider follows the carrier's bridge and sessions and gets the pushed messages of its
// type from the user himself, until it is detached.
TEST(SyncCommentsTest, TheRiderFollowsTheCarrier)
{
    TSyncMachine m;
    TRecordingRider rider;
    m.comments.SetCallHistory(&rider);
    EXPECT_EQ(m.comments.CallHistory(), &rider);
    EXPECT_EQ(rider.Bridge, m.db.Bridge());
    m.comments.EndSession();
    bool freeOnFinish = true;
    m.session.SetUser(kSyncUser, kyttest::kSessionPassword);
    m.session.DoRIPMRcv(Pushed(kSyncUser, CALL_HISTORY_MSG_TYPE, 1, "calls"), freeOnFinish);
    m.session.DoRIPMRcv(Pushed(2002, CALL_HISTORY_MSG_TYPE, 2, "calls"), freeOnFinish);
    m.session.DoRIPMRcv(Pushed(kSyncUser, COMMENT_MSG_TYPE, 3, SyncCommentMsg(1, 2, "c")), freeOnFinish);
    EXPECT_EQ(rider.Seen, (std::vector<std::string>{"end", "pushed 1 from 1001"}));
    m.comments.SetBridge(nullptr);
    EXPECT_EQ(rider.Bridge, nullptr);

    m.comments.SetCallHistory(nullptr);
    m.session.DoRIPMRcv(Pushed(kSyncUser, CALL_HISTORY_MSG_TYPE, 4, "calls"), freeOnFinish);
    EXPECT_EQ(rider.Seen.size(), 2u);
}

TEST(SyncCommentsTest, CommentRules)
{
    TSyncMachine m;
    TControlComments &c = m.comments;
    c.StoreElementComment(1, 2, QStringLiteral("x"), 500);
    EXPECT_EQ(c.PendingCount(), 1);
    // The same text again: nothing changes.
    m.db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE COMMENTS SET CM_STATE=0"));
    EXPECT_TRUE(c.StoreElementComment(1, 2, QStringLiteral("x"), 0));
    EXPECT_EQ(m.Int("SELECT CM_STATE FROM COMMENTS"), 0);
    m.db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE COMMENTS SET CM_STATE=1"));

    // Received with an earlier server time than the pending change: ignored.
    QByteArray msg = SyncCommentMsg(1, 2, QStringLiteral("old"));
    c.ProcessCommentMsg(7, 1, msg, kSyncUser, 0, 499);
    EXPECT_EQ(c.GetElementComment(1, 2), QStringLiteral("x"));
    EXPECT_EQ(c.PendingCount(), 1);
    // The same time or later wins and drops the pending change.
    c.ProcessCommentMsg(7, 2, SyncCommentMsg(1, 2, QStringLiteral("new")), kSyncUser, 0, 500);
    EXPECT_EQ(c.GetElementComment(1, 2), QStringLiteral("new"));
    EXPECT_EQ(c.PendingCount(), 0);
    EXPECT_EQ(m.Int("SELECT CM_STATE FROM COMMENTS"), 0);
    EXPECT_EQ(m.Int("SELECT CM_DELNUMID FROM COMMENTS"), 2);
    // For an element without a row: inserted in step.
    c.ProcessCommentMsg(7, 3, SyncCommentMsg(4, 5, QStringLiteral("other")), kSyncUser, 0, 600);
    EXPECT_EQ(m.Int("SELECT CM_DATEMOD FROM COMMENTS WHERE CM_ELID=4"), 0);
    EXPECT_EQ(m.Int("SELECT CM_DELSERID FROM COMMENTS WHERE CM_ELID=4"), 7);

    // Unknown contents are kept, not applied.
    for (const auto &[version, type] : std::vector<std::pair<Byte, Byte>>{{2, 123}, {1, 124}})
        c.ProcessCommentMsg(8, version * 1000 + type, SyncCommentMsg(9, 9, "u", version, type), kSyncUser, 5, 700);
    EXPECT_EQ(m.Int("SELECT COUNT(*) FROM UNKNOWNMSGS WHERE UN_TYPE=15876 AND UN_SENDER=1001"), 2);
    EXPECT_EQ(m.Int("SELECT COUNT(*) FROM COMMENTS WHERE CM_ELID=9"), 0);
    // A truncated message neither applies nor throws.
    c.ProcessCommentMsg(8, 1, msg.left(10), kSyncUser, 0, 800);

    // A change made before a restart is pending again after it.
    c.StoreElementComment(4, 5, QStringLiteral("changed"), 0);
    TControlComments again;
    again.SetBridge(m.db.Bridge());
    EXPECT_EQ(again.PendingCount(), 1);
}

TEST(SyncCommentsTest, ChangeMadeWhileItsSendIsInFlightStaysPending)
{
    TSyncMachine m;
    TControlComments &c = m.comments;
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
    confirm(500, 1);
    EXPECT_EQ(m.Int("SELECT CM_STATE FROM COMMENTS"), 1);
    EXPECT_EQ(c.PendingCount(), 1);
    EXPECT_EQ(m.Int("SELECT CM_DELNUMID FROM COMMENTS"), 1); // the next send deletes that copy
    confirm(600, 2);
    EXPECT_EQ(m.Int("SELECT CM_STATE FROM COMMENTS"), 0);
    EXPECT_EQ(c.PendingCount(), 0);
    EXPECT_EQ(m.Int("SELECT CM_DATE FROM COMMENTS"), 902);
}

// The comments store the program reads is the first one made while the marks set is
// installed; it leaves the set when it goes, and a set made after it starts with none.
TEST(SyncCommentsTest, TheStoreTheProgramReadsIsItsSetsFirst)
{
    ASSERT_EQ(ControlComments(), nullptr);
    {
        kyttest::TScopedServices<TMarksDataServices> set;
        auto first = std::make_unique<TControlComments>();
        TControlComments second;
        EXPECT_EQ(ControlComments(), first.get());
        first.reset();
        EXPECT_EQ(ControlComments(), nullptr);
        {
            kyttest::TScopedServices<TMarksDataServices> next;
            EXPECT_EQ(ControlComments(), nullptr);
            TControlComments own;
            EXPECT_EQ(ControlComments(), &own);
        }
        EXPECT_EQ(ControlComments(), nullptr);
    }
    EXPECT_EQ(ControlComments(), nullptr);
}
