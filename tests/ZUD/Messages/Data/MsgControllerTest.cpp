// The private-message store: installed as the contact list's store, a received message kept
// once with its unread entry and the bus told, the sent copy of the user's own message from
// another machine refreshed in place, stores of several threads kept apart, and a message
// through the test server reaching the table.
#include "ZUD/Messages/Data/MsgController.h"

#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitHistory.h"

#include "SDK/KYTHandler.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"

#include "tests/TCPClient/SessionFixture.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr Cardinal kStoreUser = 2002;
constexpr Cardinal kStorePeer = 1001;

std::shared_ptr<TRIPMJob> StoreMsg(Cardinal aSender, const QByteArray &aContent, Cardinal aNum,
                                   Cardinal aTimeAlive = 0)
{
    auto job = std::make_shared<TRIPMJob>();
    job->SerID = 7;
    job->NumID = aNum;
    job->ObjID = aSender;
    job->MsgType = 4;
    job->MsgTime = 1700000000 + aNum;
    job->TimeAliv = aTimeAlive;
    job->Content = aContent;
    return job;
}

struct TStoreBusEvents
{
    TStoreBusEvents()
    {
        FEvents.SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == RM_ON_NEW_MSG_IN_HISTORY)
                Events.emplace_back(static_cast<Cardinal>(aMsg.WParam), static_cast<int>(aMsg.LParam));
        });
    }
    std::vector<std::pair<Cardinal, int>> Events;
    TKYTEvents FEvents;
};

// The store installed as the contact list's for the scope's life.
struct TStoreInstalled
{
    TStoreInstalled() { InstallMsgStore(); }
    ~TStoreInstalled() { RegisterMsgStore(nullptr, nullptr); }
};

// The user's side with the store installed as the client does it: his history database,
// the store on it, and the contact list whose road leads there.
struct TStoreSide
{
    explicit TStoreSide(TOnlineClient *aSession = nullptr) : Store(AcquireMsgController()), List(aSession)
    {
        db.OnUserChanged(dir.path(), kStoreUser, false);
        Store->SetBridge(db.Bridge());
        List.UserChanged(kStoreUser, dir.path());
    }
    ~TStoreSide()
    {
        Store->SetBridge(nullptr);
        ReleaseMsgController();
    }
    void Dispatch(const TIdJobPtr &aJob)
    {
        bool freeOnFinish = true;
        List.SMControl()->OnRcvZUD(aJob, freeOnFinish);
    }
    int Count(const char *aSQL) { return db.Bridge()->ExecuteGetOneInt(QString::fromLatin1(aSQL), -1); }

    TStoreInstalled Installed;
    QTemporaryDir dir;
    THistoryDatabase db;
    TMsgController *Store;
    TContactList List;
};

} // namespace

TEST(MsgControllerTest, ReceivedMessageIsKeptOnceWithItsUnreadEntry)
{
    TStoreSide me;
    EXPECT_EQ(me.List.MsgStore(), me.Store);
    TStoreBusEvents bus;
    me.Dispatch(StoreMsg(kStorePeer, "hello", 1));
    me.Dispatch(StoreMsg(kStorePeer, "hello", 1)); // the same server ids again
    me.Dispatch(StoreMsg(kStorePeer, "second", 2));
    kyttest::Pump();
    EXPECT_EQ(me.Count("SELECT COUNT(*) FROM MSGS"), 2);
    EXPECT_EQ(me.Count("SELECT COUNT(*) FROM MSGS_UNREAD"), 2);
    EXPECT_TRUE(me.Store->IsStored(7, 2));
    EXPECT_EQ(bus.Events, (std::vector<std::pair<Cardinal, int>>{{kStorePeer, 1}, {kStorePeer, 1}}));
    EXPECT_NE(me.List.GetUserByID(kStorePeer), nullptr);
    const std::vector<TStoredMsg> talk = me.Store->Conversation(kStorePeer);
    ASSERT_EQ(talk.size(), 2u);
    EXPECT_EQ(talk[1].Content, QStringLiteral("second"));
    EXPECT_EQ(talk[1].Direction, mdReceived);
}

TEST(MsgControllerTest, OwnMessageFromAnotherMachineUpdatesTheSentCopy)
{
    TStoreSide me;
    // The server puts the recipient into the time-to-live word of the echo.
    me.Dispatch(StoreMsg(kStoreUser, "draft text", 9, kStorePeer));
    me.Dispatch(StoreMsg(kStoreUser, "final text", 9, kStorePeer));
    kyttest::Pump();
    EXPECT_EQ(me.Count("SELECT COUNT(*) FROM MSGS WHERE MSG_DIRECTION=2 AND USER_ID=1001"), 1);
    EXPECT_EQ(me.db.Bridge()->ExecuteGetOneStr("SELECT MSG_CONTENT FROM MSGS WHERE MSG_NUM_ID=9", QString()),
              "final text");
    EXPECT_EQ(me.Count("SELECT COUNT(*) FROM MSGS_UNREAD"), 0);
}

// Messages stored from several threads at once: each once, with its unread entry.
TEST(MsgControllerTest, StoresOfSeveralThreadsKeepEachMessageOnce)
{
    QTemporaryDir dir;
    THistoryDatabase db;
    ASSERT_TRUE(db.OnUserChanged(dir.path(), 1001, false));
    TMsgController controller;
    controller.SetBridge(db.Bridge());
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::thread> threads;
    std::atomic<int> stored{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                TRIPMJob job;
                job.SerID = 7;
                job.NumID = static_cast<Cardinal>(i + 1); // every thread pushes the same messages
                job.ObjID = 2002;
                job.MsgTime = 1000;
                job.Content = "text";
                stored += controller.DBStoreShowMsg(job, false);
            }
        });
    for (auto &t : threads)
        t.join();
    kyttest::Pump();
    EXPECT_EQ(stored.load(), kEach);
    EXPECT_EQ(db.Bridge()->ExecuteGetOneInt("SELECT COUNT(*) FROM MSGS", -1), kEach);
    EXPECT_EQ(db.Bridge()->ExecuteGetOneInt("SELECT COUNT(*) FROM MSGS_UNREAD", -1), kEach);
}

// End to end: a message from another user through the test server reaches the table.
TEST(MsgControllerTest, MessageThroughTheTestServerReachesTheTable)
{
    auto server = kyttest::StartServer();
    TOnlineClient recipient(nullptr);
    TStoreSide me(&recipient);
    TStoreBusEvents bus;
    recipient.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), server->Port(), true);
    recipient.SetUser(kStoreUser, "recipient");
    recipient.SetStrStatus(QStringLiteral("OnLine"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return recipient.IsOnline(); }, 20000));

    TOnlineClient sender(nullptr);
    sender.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), server->Port(), true);
    sender.SetUser(kyttest::kSessionUser, kyttest::kSessionPassword);
    sender.SetStrStatus(QStringLiteral("OnLine"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return sender.IsOnline(); }, 20000));
    sender.SendZUD(0, 1, kStoreUser, 4, QStringLiteral("Привет через сервер"), 0, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return me.Count("SELECT COUNT(*) FROM MSGS") == 1 && !bus.Events.empty(); },
                                   20000));
    EXPECT_EQ(me.Count("SELECT COUNT(*) FROM MSGS_UNREAD WHERE USER_ID=1001"), 1);
    EXPECT_EQ(me.db.Bridge()->ExecuteGetOneStr("SELECT MSG_CONTENT FROM MSGS", QString()), "Привет через сервер");
    EXPECT_EQ(bus.Events.front(), (std::pair<Cardinal, int>{kyttest::kSessionUser, 1}));
    sender.SetStrStatus(QString());
    recipient.SetStrStatus(QString());
    kyttest::WaitUntil([&] { return !sender.IsOnline() && !recipient.IsOnline(); }, 5000);
}
