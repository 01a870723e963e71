// The private-message store: installed as the contact list's store, a received message kept
// once with its unread entry and the bus told, the sent copy of the user's own message from
// another machine refreshed in place, stores of several threads kept apart, a message
// through the test server reaching the table, and messages received together stored in one
// committed batch.
#include "ZUD/Messages/Data/MsgController.h"

#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitHistory.h"

#include "SDK/KYTHandler.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/UnloadJobThread.h"

#include "tests/TCPClient/SessionFixture.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <array>
#include <chrono>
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

// A live message is one more row of the store's insert: its increment ids come from the one
// counter every writer takes them from (views reload what lies above the highest they hold),
// a second push of it writes and announces nothing, and no service id is a person.
TEST(MsgControllerTest, ALiveMessageTakesItsIncrementIdsFromTheStoresOneCounter)
{
    TStoreSide me;
    TStoreBusEvents bus;
    Cardinal ownNum = 0;
    ASSERT_TRUE(me.Store->DBInsertMsg(0, 0, 1700000000, kStorePeer, mdSent, QStringLiteral("own"), mssPending, 0, true, &ownNum));
    me.Dispatch(StoreMsg(kStorePeer, "live", 5));
    me.Dispatch(StoreMsg(kStorePeer, "live", 5));
    bool kept = false;
    EXPECT_FALSE(me.Store->DBStoreShowMsg(*StoreMsg(kStorePeer, "live", 5), false, &kept));
    EXPECT_TRUE(kept);
    EXPECT_FALSE(me.Store->DBStoreShowMsg(*StoreMsg(200, "service", 6), false, &kept));
    EXPECT_FALSE(kept);
    kyttest::Pump();
    EXPECT_EQ(me.Count("SELECT COUNT(*) FROM MSGS WHERE MSG_SER_ID=7"), 1);
    EXPECT_EQ(me.Count("SELECT INCREMENT_ID FROM MSGS WHERE MSG_SER_ID=7 AND MSG_NUM_ID=5"), static_cast<int>(ownNum) + 1);
    EXPECT_EQ(me.Count("SELECT OPERATION_INCREMENT_ID FROM MSGS WHERE MSG_SER_ID=7 AND MSG_NUM_ID=5"), static_cast<int>(ownNum) + 1);
    EXPECT_EQ(me.Count("SELECT COUNT(*) FROM MSGS_UNREAD WHERE MSG_NUM_ID=5"), 1);
    EXPECT_EQ(me.Store->getNextIncrementID(), static_cast<Integer>(ownNum) + 2);
    EXPECT_EQ(bus.Events, (std::vector<std::pair<Cardinal, int>>{{kStorePeer, 1}}));
}

// The bounded reads page through the same order as the whole conversation.
TEST(MsgControllerTest, AConversationReadsInBoundedRangesInItsOrder)
{
    TStoreSide me;
    for (Cardinal n = 1; n <= 7; ++n)
        me.Dispatch(StoreMsg(kStorePeer, "m" + QByteArray::number(n), n));
    me.Dispatch(StoreMsg(kStorePeer + 1, "other", 50));
    kyttest::Pump();
    EXPECT_EQ(me.Store->ConversationCount(kStorePeer), 7);
    EXPECT_EQ(me.Store->ConversationCount(kStorePeer + 5), 0);
    struct TCase
    {
        Integer First, Count;
        std::vector<QString> Want;
    };
    const TCase cases[] = {
        {0, 3, {"m1", "m2", "m3"}},
        {5, 3, {"m6", "m7"}},
        {7, 3, {}},
        {-2, 1, {"m1"}},
        {2, 0, {}},
        {4, -1, {"m5", "m6", "m7"}},
    };
    for (const TCase &c : cases) {
        std::vector<QString> got;
        for (const TStoredMsg &m : me.Store->ConversationRange(kStorePeer, c.First, c.Count))
            got.push_back(m.Content);
        EXPECT_EQ(got, c.Want) << c.First << "+" << c.Count;
    }
    EXPECT_EQ(me.Store->Conversation(kStorePeer).size(), 7u);
    // Closed: nothing, and no failure.
    me.Store->SetBridge(nullptr);
    EXPECT_EQ(me.Store->ConversationCount(kStorePeer), 0);
    EXPECT_TRUE(me.Store->ConversationRange(kStorePeer, 0, 3).empty());
}

namespace {

// A conversation of messages sharing dates, stored out of order, with a second
// conversation around it: the order then rests on the number and server ids too.
void StoreTiedConversation(TADOSimpleBridge *aBridge)
{
    bool duplicate = false;
    const QString insert = QStringLiteral("INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, "
                                          "MSG_CONTENT, MSG_SERSTATUS) VALUES(?, ?, ?, 1, ?, ?, 1)");
    for (int i = 0; i < 150; ++i) {
        const int num = (i * 37) % 150; // stored out of order
        const qint64 date = 1700000000 + num / 7;  // seven messages to a second
        const qint64 ser = 7 + (num % 3);         // and some numbers under two servers
        aBridge->ExecuteSQLC(insert, duplicate,
                             {ser, qint64(num / 2), qint64(kStorePeer), date,
                              QStringLiteral("Сообщение %1 %2").arg(num).arg(num % 5 == 0 ? "ПРИВЕТ" : "пока")});
        aBridge->ExecuteSQLC(insert, duplicate,
                             {qint64(9), qint64(1000 + i), qint64(kStorePeer + 1), date, QStringLiteral("привет")});
    }
}

std::vector<QString> StoredKeysAndTexts(const std::vector<TStoredMsg> &aMsgs)
{
    std::vector<QString> result;
    for (const TStoredMsg &m : aMsgs)
        result.push_back(QStringLiteral("%1:%2:%3:%4").arg(m.Date).arg(m.NumID).arg(m.SerID).arg(m.Content));
    return result;
}

} // namespace

// The pages of a conversation are walks of the order's index from a key: no sort of the
// whole conversation, whichever way it is read.
TEST(MsgControllerTest, EveryConversationReadIsServedByTheOrderIndex)
{
    TStoreSide me;
    StoreTiedConversation(me.db.Bridge());
    for (TConversationQuery q : {cqRange, cqAfter, cqBefore, cqUpTo, cqLast, cqSearch}) {
        TBridgeSelect plan(me.db.Bridge());
        QVariantList params{qint64(kStorePeer)};
        if (q == cqAfter || q == cqBefore || q == cqUpTo)
            params << qint64(1700000010) << qint64(3) << qint64(7);
        if (q == cqSearch)
            params << QStringLiteral("%привет%");
        params << qint64(20);
        if (q == cqRange)
            params << qint64(40);
        plan.Execute(QStringLiteral("EXPLAIN QUERY PLAN ") + ConversationSQL(q), params);
        QStringList steps;
        for (; !plan.Eof(); plan.MoveNext())
            steps << plan.FieldStr(3);
        const QString text = steps.join(QStringLiteral(" | "));
        EXPECT_TRUE(text.contains(QStringLiteral("USING INDEX MSGS_USER_ORDER_INDEX"))) << q << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("TEMP B-TREE"))) << q << ": " << text.toStdString();
    }
}

// A file of this version written without the index gets it at the next open.
TEST(MsgControllerTest, TheOrderIndexIsAddedAtOpenWhereMissing)
{
    QTemporaryDir dir;
    const QString countIndex =
        QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name='MSGS_USER_ORDER_INDEX'");
    {
        THistoryDatabase db;
        ASSERT_TRUE(db.OnUserChanged(dir.path(), kStoreUser, false));
        EXPECT_EQ(db.Bridge()->ExecuteGetOneInt(countIndex, -1), 1);
        ASSERT_TRUE(db.Bridge()->ExecuteSQL(QStringLiteral("DROP INDEX MSGS_USER_ORDER_INDEX")));
        ASSERT_EQ(db.Bridge()->ExecuteGetOneInt(countIndex, -1), 0);
        ASSERT_EQ(GetHistoryDBVersion(db.Bridge()), HISTORY_DB_VERSION);
    }
    THistoryDatabase again;
    ASSERT_TRUE(again.OnUserChanged(dir.path(), kStoreUser, false));
    EXPECT_EQ(again.Bridge()->ExecuteGetOneInt(countIndex, -1), 1);
}

// Read a batch at a time from either end, or jumping about, the positions give the rows the
// whole ordered read gives, ties of date included.
TEST(MsgControllerTest, KeyedPagesReadTheSameRowsAsTheWholeOrderedRead)
{
    TStoreSide me;
    StoreTiedConversation(me.db.Bridge());
    const std::vector<QString> whole = StoredKeysAndTexts(me.Store->Conversation(kStorePeer));
    ASSERT_EQ(whole.size(), 150u);
    struct TWalk
    {
        const char *Name;
        std::vector<Integer> Indexes;
    };
    std::vector<Integer> down, up, jumps;
    for (Integer i = 0; i < 150; ++i) {
        down.push_back(i);
        up.push_back(149 - i);
        jumps.push_back((i * 61) % 150);
    }
    for (const TWalk &walk : {TWalk{"from the oldest", down}, TWalk{"from the newest", up}, TWalk{"jumping", jumps}}) {
        for (Integer batch : {1, 16, 64, 200}) {
            TStoredConversation talk(me.Store, kStorePeer, batch);
            ASSERT_EQ(talk.Count(), 150);
            for (Integer i : walk.Indexes) {
                const TStoredMsg *m = talk.Message(i);
                ASSERT_NE(m, nullptr) << walk.Name << " batch " << batch << " at " << i;
                EXPECT_EQ(StoredKeysAndTexts({*m}).front(), whole[static_cast<size_t>(i)])
                    << walk.Name << " batch " << batch << " at " << i;
            }
            EXPECT_EQ(talk.Message(150), nullptr);
            EXPECT_EQ(talk.Message(-1), nullptr);
        }
    }
    // A message arriving after the count was taken stays out of the positions.
    TStoredConversation talk(me.Store, kStorePeer, 16);
    me.Dispatch(StoreMsg(kStorePeer, "later", 5000));
    kyttest::Pump();
    ASSERT_NE(talk.Message(149), nullptr);
    EXPECT_EQ(StoredKeysAndTexts({*talk.Message(149)}).front(), whole.back());
}

// The search is one query finding what a look at every text finds: any case, any alphabet,
// its wildcard characters taken literally, only in the conversation asked for.
TEST(MsgControllerTest, TheSearchFindsWhatALookAtEveryTextFinds)
{
    TStoreSide me;
    StoreTiedConversation(me.db.Bridge());
    bool duplicate = false;
    me.db.Bridge()->ExecuteSQLC(QStringLiteral("INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, "
                                               "MSG_DATE, MSG_CONTENT) VALUES(11, 1, ?, 2, 1700000005, ?)"),
                                duplicate, {qint64(kStorePeer), QStringLiteral("скидка 50% и a_b")});
    const std::vector<TStoredMsg> all = me.Store->Conversation(kStorePeer);
    for (const QString &text : {QStringLiteral("привет"), QStringLiteral("ПоКа"), QStringLiteral("сообщение 1"),
                                QStringLiteral("50%"), QStringLiteral("a_b"), QStringLiteral("%"),
                                QStringLiteral("_"), QStringLiteral("нет такого")}) {
        std::vector<TStoredMsg> scanned;
        for (const TStoredMsg &m : all)
            if (m.Content.contains(text, Qt::CaseInsensitive))
                scanned.push_back(m);
        EXPECT_EQ(StoredKeysAndTexts(me.Store->ConversationSearch(kStorePeer, text)), StoredKeysAndTexts(scanned)) << text.toStdString();
    }
    EXPECT_EQ(me.Store->ConversationSearch(kStorePeer, QStringLiteral("привет")).size(), 30u);
}

// The echo of a message the user sent from another machine is stored as every shown message
// is: his sent message to the recipient with its increment ids, its time as its status stamp
// and its row waiting for the reader; the conversation is told. Offered again, it stays one.
TEST(MsgControllerTest, OwnMessageFromAnotherMachineIsStoredAsASentMessageOnce)
{
    TStoreSide me;
    std::vector<std::pair<WPARAM, LPARAM>> told;
    TKYTEvents bus;
    bus.SetOnKYTMessage([&](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_ON_NEW_MSG_IN_HISTORY)
            told.emplace_back(aMsg.WParam, aMsg.LParam);
    });
    // The server puts the recipient into the time-to-live word of the echo.
    me.Dispatch(StoreMsg(kStoreUser, "from the laptop", 9, kStorePeer));
    me.Dispatch(StoreMsg(kStoreUser, "from the laptop", 9, kStorePeer));
    kyttest::Pump();
    EXPECT_EQ(me.Count("SELECT COUNT(*) FROM MSGS WHERE MSG_DIRECTION=2 AND USER_ID=1001"), 1);
    EXPECT_EQ(me.Count("SELECT COUNT(*) FROM MSGS WHERE MSG_NUM_ID=9 AND MSG_SERSTATUS=0 AND INCREMENT_ID>0 AND "
                       "OPERATION_INCREMENT_ID>0 AND MSG_SERMODSTATUS=MSG_DATE"),
              1);
    EXPECT_EQ(me.Count("SELECT COUNT(*) FROM MSGS_UNREAD_BY_OTHERS WHERE MSG_UBO_NUM_ID=9 AND USER_UBO_ID=1001"), 1);
    EXPECT_EQ(me.Count("SELECT COUNT(*) FROM MSGS_UNREAD"), 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told.front().first, WPARAM(kStorePeer));
}

// Delivery statuses from the server: a status only rises, the older messages of the
// conversation rise with it, a deletion blanks the text; a third user's report about
// someone else's conversation changes nothing.
TEST(MsgControllerTest, DeliveryStatusesRiseAndComeOnlyFromThoseWhoMaySpeak)
{
    TStoreSide me;
    std::vector<Cardinal> readElsewhere;
    TKYTEvents bus(nullptr);
    bus.SetOnKYTMessage([&](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_READ_MSG_FROM_USER_BY_OTHER_MACHINE)
            readElsewhere.push_back(static_cast<Cardinal>(aMsg.WParam));
    });
    me.Dispatch(StoreMsg(kStorePeer, "first", 1));
    me.Dispatch(StoreMsg(kStorePeer, "second", 2));
    me.Dispatch(StoreMsg(kStorePeer, "third", 3));
    kyttest::Pump();
    const auto statusOf = [&](int aNum) {
        return me.Count(QStringLiteral("SELECT MSG_SERSTATUS FROM MSGS WHERE MSG_NUM_ID=%1").arg(aNum).toLatin1().constData());
    };
    const int initial = statusOf(2);
    ASSERT_LT(initial, static_cast<int>(mssRead));
    const auto report = [&](Cardinal aSender, std::initializer_list<std::array<quint32, 5>> aRecords) {
        auto job = std::make_shared<TRIPMJob>();
        job->ObjID = aSender;
        job->MsgType = MakeMsgType(6, 6);
        job->MsgTime = 1700000100;
        for (const auto &r : aRecords)
            for (quint32 v : r) {
                char le[4];
                qToLittleEndian<quint32>(v, le);
                job->Content.append(le, 4);
            }
        me.Dispatch(job);
    };
    report(3003, {{7, 2, mssRead, 1700000200, 1}}); // not his conversation
    EXPECT_EQ(statusOf(2), initial);
    report(0, {{7, 2, mssRead, 1700000200, 1}});
    EXPECT_EQ(statusOf(2), static_cast<int>(mssRead));
    // The older message rises with it (each live row's stamp is its time), the newer not.
    EXPECT_EQ(statusOf(1), static_cast<int>(mssRead));
    EXPECT_EQ(statusOf(3), initial);
    // Read on another machine: the unread entries up to it go.
    EXPECT_EQ(me.Count("SELECT COUNT(*) FROM MSGS_UNREAD"), 1);
    report(kStorePeer, {{7, 2, mssDelivered, 1700000300, 2}}); // lower: ignored
    EXPECT_EQ(statusOf(2), static_cast<int>(mssRead));
    report(kStorePeer, {{7, 3, mssDeleted, 1700000400, 3}}); // the other party of the talk
    EXPECT_EQ(statusOf(3), static_cast<int>(mssDeleted));
    EXPECT_EQ(me.db.Bridge()->ExecuteGetOneStr("SELECT MSG_CONTENT FROM MSGS WHERE MSG_NUM_ID=3", QString()),
              "[color=gray]сообщение удалено");
    report(0, {{7, 99, mssRead, 1700000500, 4}}); // no such message: nothing happens
    EXPECT_EQ(me.Count("SELECT COUNT(*) FROM MSGS"), 3);
    kyttest::Pump();
    EXPECT_EQ(readElsewhere, std::vector<Cardinal>{kStorePeer});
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

namespace {

// Rows of a table as another connection to the file sees them: what is committed.
int CommittedRows(const QString &aFile, const char *aTable)
{
    sqlite3 *db = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(aFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, (QByteArray("SELECT COUNT(*) FROM ") + aTable).constData(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            rows = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return rows;
}

} // namespace

TEST(MsgControllerTest, MessagesOfADeliveryRunAreStoredInOneBatchBeforeAnythingHearsTheyAreSafe)
{
    TOnlineClient session(nullptr);
    TStoreSide me(&session);
    const QString file = me.db.Bridge()->DBFileName();
    std::vector<bool> heard;
    session.BeginDeliveryRun();
    me.Dispatch(StoreMsg(kStorePeer, "one", 1));
    me.Dispatch(StoreMsg(kStorePeer, "two", 2));
    me.Dispatch(StoreMsg(kStorePeer, "one", 1)); // pushed twice: stored once all the same
    session.AfterDeliveryRun([&](bool aStored) { heard.push_back(aStored); });
    // The run sees its own rows; nobody else does before the commit, and nobody was told.
    EXPECT_EQ(me.Count("SELECT COUNT(*) FROM MSGS"), 2);
    EXPECT_EQ(CommittedRows(file, "MSGS"), 0);
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(session.EndDeliveryRun());
    EXPECT_EQ(heard, std::vector<bool>{true});
    EXPECT_EQ(CommittedRows(file, "MSGS"), 2);
    EXPECT_EQ(CommittedRows(file, "MSGS_UNREAD"), 2);

    // A batch that is lost (here given up under the run) is reported lost, and its rows are
    // not there: what waited for it (the confirmation) does not happen.
    heard.clear();
    session.BeginDeliveryRun();
    me.Dispatch(StoreMsg(kStorePeer, "three", 3));
    session.AfterDeliveryRun([&](bool aStored) { heard.push_back(aStored); });
    me.db.Bridge()->RollbackTransaction();
    EXPECT_FALSE(session.EndDeliveryRun());
    EXPECT_EQ(heard, std::vector<bool>{false});
    EXPECT_EQ(CommittedRows(file, "MSGS"), 2);

    // Later messages are stored as before.
    me.Dispatch(StoreMsg(kStorePeer, "three", 3));
    EXPECT_EQ(CommittedRows(file, "MSGS"), 3);
}

TEST(MsgControllerTest, MessagesThatArriveTogetherReachTheStoreInFewRuns)
{
    auto server = kyttest::StartServer();
    TOnlineClient recipient(nullptr);
    TStoreSide me(&recipient);
    TOnlineClient sender(nullptr);
    auto goOnline = [&](TOnlineClient &aSession, Cardinal aUser, const QByteArray &aPassword) {
        aSession.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), server->Port(), true);
        aSession.SetUser(aUser, aPassword);
        aSession.SetStrStatus(QStringLiteral("OnLine"));
        return kyttest::WaitUntil([&] { return aSession.IsOnline(); }, 20000);
    };
    ASSERT_TRUE(goOnline(recipient, kStoreUser, "recipient"));
    ASSERT_TRUE(goOnline(sender, kyttest::kSessionUser, kyttest::kSessionPassword));
    int runs = 0;
    const TEvent<> begin = recipient.OnDeliveryRunBegin;
    recipient.OnDeliveryRunBegin = [&] {
        ++runs;
        begin();
    };
    constexpr int kCount = 40;
    for (int i = 0; i < kCount; ++i)
        sender.SendZUD(0, 100 + i, kStoreUser, 4, QStringLiteral("message %1").arg(i), 0, nullptr);
    // The main thread is busy elsewhere while they arrive: they wait for it together.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (recipient.UploaderThread()->PeakQueuedJobs() < static_cast<size_t>(kCount) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_GE(recipient.UploaderThread()->PeakQueuedJobs(), static_cast<size_t>(kCount));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return CommittedRows(me.db.Bridge()->DBFileName(), "MSGS") == kCount; }, 20000));
    EXPECT_GE(runs, 1);
    EXPECT_LT(runs, kCount / 4) << "messages that waited together were stored one by one";
    recipient.OnDeliveryRunBegin = begin;
    sender.SetStrStatus(QString());
    recipient.SetStrStatus(QString());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !sender.IsOnline() && !recipient.IsOnline(); }, 10000));
}
