// The read state on a real history database: the recounts (whole dictionaries installed under
// their lock while readers run), what the bus messages schedule, reading notices by the soft
// and the hard scheme, the all-read dates of the user's other machines, pinning and the order
// of forums, the notification counters and the last-messages table.
#include "ZUD/Boards/Data/UnreadController.h"

#include "SDK/KYTHandler.h"
#include "SDK/OneQueue.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Boards/Data/BoardsDataServices.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Boards/Data/UnitUserCallBack.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "SDK/Presentity.h"

#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>
#include <tuple>

namespace {

constexpr Cardinal kUnreadReader = 1001;
// Posted after what a test looks at: once it is back, every earlier post was delivered.
constexpr UINT kUnreadTestSentinel = WM_USER + 5999;

struct TUnreadPosted
{
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
};

class UnreadControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TBaseCatalog *forums = FCatalogs.EnsureExsistCatalog(FORUM_CATALOG_ID, &NewCatalogOf<TCatalogForums>);
        F12 = forums->AddElement(12, QStringLiteral("Бета"), QStringLiteral("<msg_type>1</msg_type>"), 0);
        F13 = forums->AddElement(13, QStringLiteral("Альфа"), QStringLiteral("<msg_type>1</msg_type>"), 0);
        F14 = forums->AddElement(14, QStringLiteral("Гамма"), QStringLiteral("<msg_type>1</msg_type>"), 0);
        TBaseCatalog *lines = FCatalogs.EnsureExsistCatalog(10);
        L7 = lines->AddElement(7, QStringLiteral("Лента"), QString(), 0);
        ASSERT_TRUE(F12 && F13 && F14 && L7);
        FCatalogs.SetCurrentUserID(kUnreadReader);
        FDB.OnUserChanged(FDir.path(), kUnreadReader, false);
        ASSERT_TRUE(TADOSimpleBridge::GetIsOpened(B()));

        TReadStateSources s;
        s.Bridge = B();
        s.CatalogClient = &FCatalogs;
        s.IsFollowed = [this](TBaseElement *e) { return e != F14; };
        s.OnlineObject = [this](Cardinal aID) {
            auto &obj = FObjects[aID];
            if (!obj)
                obj = std::make_unique<TOnlineObjInfo>(nullptr, aID, stXml, false);
            return obj.get();
        };
        s.QueueReadStateReport = [this](Cardinal aDelay) { Reports.push_back(aDelay); };
        s.Schedule = [this](TUnreadTask aTask, Cardinal aDelay) { Scheduled.emplace_back(aTask, aDelay); };
        U().SetSources(s);
        Dates().SetSources(s);
        Hard().SetSources(s);
        FBus.SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == kUnreadTestSentinel)
                FSentinels++;
            else if (std::set<UINT>{RM_NEW_UNREAD_MESSAGES_COUNT, RM_NEW_UNREAD_NOTICES_COUNT, RM_UCB_COUNTS_CHANGED,
                                    RM_FORUM_ALL_READ, RM_FORUM_ALL_READ_AT, RM_IMAGE_CHANGED,
                                    RM_LAST_MESSAGES_TABLE_CHANGED}
                         .contains(aMsg.Msg))
                Posted.push_back({aMsg.Msg, aMsg.WParam, aMsg.LParam});
        });
        Delivered();
    }

    // The server's all-read date of forum aForum, as the online object merging it says on
    // the bus (aMsg: loaded or changed); a tag that names no element rides along.
    void ServerSaysAllRead(TBaseElement *aForum, UINT aMsg, Cardinal aTime)
    {
        TOnlineObjInfo *obj = Obj(kForumAllReadDatesObjID);
        const QString ref = GetElementRefStr(aForum);
        obj->Tags().PutTag(ref, QString::number(aTime), 0);
        obj->Tags().PutTag(QStringLiteral("x") + ref, QStringLiteral("999"), 0);
        obj->ObjActions().Include(ooaMerging);
        TMessage m{aMsg, kForumAllReadDatesObjID, reinterpret_cast<LPARAM>(obj), 0};
        Dates().OnKYTMessage(nullptr, m);
        obj->ObjActions().Exclude(ooaMerging);
    }
    TUnreadController &U() { return *FBoards.Unread; }
    TForumReadingAllKnownDatesByOObj &Dates() { return *FBoards.AllKnownDates; }
    TForumReadingHardScemesByOObj &Hard() { return *FBoards.HardScemes; }
    TADOSimpleBridge *B() { return FDB.Bridge(); }
    void Exec(const QString &aSQL, const TSQLParams &aParams = {})
    {
        ASSERT_TRUE(B()->ExecuteSQL(aSQL, QString(), aParams)) << B()->LastError().toStdString();
    }
    int Int(const QString &aSQL, const TSQLParams &aParams = {}) { return B()->ExecuteGetOneInt(aSQL, -1, aParams); }
    void Notice(Cardinal aNum, TBaseElement *aForum, Integer aDate, Integer aFlag = 1, Integer aPriority = 0,
                Integer aStatus = FORUM_STATUS_LIVE)
    {
        Exec(QStringLiteral("INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_STATUS, MSG_PRIORITY, "
                            "MSG_FLAG_NEW, MSG_SEBJECT, FORUM_ID, FORUM_CAT_ID) VALUES (1, ?, ?, ?, ?, ?, 'S', ?, ?)"),
             {qint64(aNum), aDate, aStatus, aPriority, aFlag, aForum->ElID(), aForum->CatID()});
    }
    Integer Flag(Cardinal aNum) { return Int(QStringLiteral("SELECT MSG_FLAG_NEW FROM FORUM_MESGLIST WHERE MSG_NUMID=?"), {qint64(aNum)}); }
    void Unread(Cardinal aNum, Integer aUser, Integer aDate = 100)
    {
        Exec(QStringLiteral("INSERT INTO MSGS_UNREAD (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DATE) VALUES (1, ?, ?, ?)"),
             {qint64(aNum), aUser, aDate});
    }
    // Every post up to now, delivered.
    std::vector<TUnreadPosted> Delivered()
    {
        const int before = FSentinels;
        PostKYTMessage(kUnreadTestSentinel, 0, 0);
        EXPECT_TRUE(kyttest::WaitUntil([&] { return FSentinels > before; }));
        return std::exchange(Posted, {});
    }
    static std::vector<UINT> Ids(const std::vector<TUnreadPosted> &aPosted)
    {
        std::vector<UINT> ids;
        for (const TUnreadPosted &p : aPosted)
            ids.push_back(p.Msg);
        return ids;
    }
    TOnlineObjInfo *Obj(Cardinal aID) { return U().Sources().OnlineObject(aID); }
    void Send(TUnreadController &aTarget, UINT aMsg, WPARAM aW = 0, LPARAM aL = 0)
    {
        TMessage m{aMsg, aW, aL, 0};
        aTarget.OnKYTMessage(nullptr, m);
    }

    // A fresh set of the boards' data inside the test program's, so the read state starts
    // empty in every test.
    TBoardsDataServices FBoards;
    TBaseCatalogClient FCatalogs;
    TBaseElement *F12 = nullptr, *F13 = nullptr, *F14 = nullptr, *L7 = nullptr;
    QTemporaryDir FDir;
    THistoryDatabase FDB;
    std::map<Cardinal, std::unique_ptr<TOnlineObjInfo>> FObjects;
    std::vector<Cardinal> Reports;
    std::vector<std::pair<TUnreadTask, Cardinal>> Scheduled;
    std::vector<TUnreadPosted> Posted;
    int FSentinels = 0;
    TKYTEvents FBus;
};

using TUnreadScheduled = std::vector<std::pair<TUnreadTask, Cardinal>>;

TEST_F(UnreadControllerTest, AccessorsReadTheInstalledSet)
{
    EXPECT_EQ(GetUnreadController(), &U());
    EXPECT_EQ(GetForumReadingAllKnownDates(), &Dates());
    EXPECT_EQ(GetForumReadingHardScemes(), &Hard());
}

TEST_F(UnreadControllerTest, BusMessagesScheduleTheirRecounts)
{
    const struct
    {
        UINT Msg;
        TUnreadScheduled Expected;
    } cases[] = {
        {RM_HISTORY_SYNCH_DONE, {{utMessages, 300}, {utLastMessages, 600}}},
        {RM_ON_NEW_MSG_IN_HISTORY, {{utMessages, 300}, {utLastMessages, 600}}},
        {RM_ON_ALL_MESSAGES_READ, {{utMessages, 0}}},
        {RM_FORUM_NOTICES_CHANGED, {{utNotices, 800}}},
        {RM_PRESENTITY_CHANGED, {{utNotices, 1000}}},
        {RM_UCB_NOTIFY_CHANGED, {{utNotifications, 500}}},
        {RM_UCB_CHANGED, {{utNotifications, 500}}},
        {RM_NEW_MINUTE, {}},
    };
    for (const auto &c : cases) {
        Scheduled.clear();
        Send(U(), c.Msg);
        EXPECT_EQ(Scheduled, c.Expected) << c.Msg;
    }
}

TEST_F(UnreadControllerTest, MessageRecountCountsPerUserAndPostsTheTotal)
{
    TBaseCatalog *users = FCatalogs.EnsureExsistCatalog(2);
    TBaseElement *u1002 = users->AddElement(1002, QStringLiteral("Петров"), QString(), 0);
    TBaseElement *u1003 = users->AddElement(1003, QStringLiteral("Сидоров"), QString(), 0);
    // No unread message: every count 0, the message carries 0.
    U().runAsyncUpdateNewMessagesHashSet();
    EXPECT_EQ(U().getCountMessagesFor(u1002), 0);
    EXPECT_EQ(U().GetTotalUsersWithUnreadMessages(), 0);
    auto posted = Delivered();
    ASSERT_EQ(Ids(posted), std::vector<UINT>{RM_NEW_UNREAD_MESSAGES_COUNT});
    EXPECT_EQ(posted[0].WParam, 0u);

    Unread(1, 1002, 100);
    Unread(2, 1002, 300);
    Unread(3, 1003, 200);
    U().runAsyncUpdateNewMessagesHashSet();
    EXPECT_EQ(U().getCountMessagesFor(u1002), 2);
    EXPECT_EQ(U().getCountMessagesFor(u1003), 1);
    // Only people have messages: an element of another catalogue with the same id reads 0.
    TBaseElement *sameIdLine = FCatalogs.EnsureExsistCatalog(10)->AddElement(1002, QStringLiteral("x"), QString(), 0);
    EXPECT_EQ(U().getCountMessagesFor(sameIdLine), 0);
    EXPECT_EQ(U().TotalUsersWithUnreadMessages(), 2);
    EXPECT_EQ(U().Messages().FIntTag.load(), 3);
    posted = Delivered();
    ASSERT_EQ(Ids(posted), std::vector<UINT>{RM_NEW_UNREAD_MESSAGES_COUNT});
    EXPECT_EQ(posted[0].WParam, 3u);
    EXPECT_EQ(U().getFirstElementMsgUser(), u1002);
}

// A new message recounts its sender alone (a row of someone else that no message announced
// stays uncounted until a change of the whole table); reading a conversation recounts its
// person, and a synchronisation counts everyone again.
TEST_F(UnreadControllerTest, ANewMessageRecountsOnlyItsSender)
{
    TBaseCatalog *users = FCatalogs.EnsureExsistCatalog(2);
    TBaseElement *u1002 = users->AddElement(1002, QStringLiteral("Петров"), QString(), 0);
    TBaseElement *u1003 = users->AddElement(1003, QStringLiteral("Сидоров"), QString(), 0);
    Unread(1, 1002);
    Send(U(), RM_HISTORY_SYNCH_DONE);
    U().runAsyncUpdateChangedUnreadMessages();
    ASSERT_EQ(U().getCountMessagesFor(u1002), 1);
    Delivered();

    Unread(2, 1002);
    Unread(3, 1003);
    Scheduled.clear();
    Send(U(), RM_ON_NEW_MSG_IN_HISTORY, 1002, 1);
    ASSERT_EQ(Scheduled, (TUnreadScheduled{{utMessages, 300}, {utLastMessages, 600}}));
    U().runAsyncUpdateChangedUnreadMessages();
    EXPECT_EQ(U().getCountMessagesFor(u1002), 2);
    EXPECT_EQ(U().getCountMessagesFor(u1003), 0);
    auto posted = Delivered();
    ASSERT_EQ(Ids(posted), std::vector<UINT>{RM_NEW_UNREAD_MESSAGES_COUNT});
    EXPECT_EQ(posted[0].WParam, 2u);
    // A second run with nothing announced reads nothing.
    U().runAsyncUpdateChangedUnreadMessages();
    EXPECT_TRUE(Delivered().empty());

    Exec(QStringLiteral("DELETE FROM MSGS_UNREAD WHERE USER_ID=1002"));
    Send(U(), RM_ON_ALL_MESSAGES_READ, 1002);
    U().runAsyncUpdateChangedUnreadMessages();
    EXPECT_EQ(U().getCountMessagesFor(u1002), 0);
    EXPECT_EQ(U().GetTotalUsersWithUnreadMessages(), 0);

    Send(U(), RM_HISTORY_SYNCH_DONE);
    U().runAsyncUpdateChangedUnreadMessages();
    EXPECT_EQ(U().getCountMessagesFor(u1003), 1);
    EXPECT_EQ(U().Messages().FIntTag.load(), 1);
}

TEST_F(UnreadControllerTest, NoticeRecountCountsOnlyKnownFollowedForums)
{
    Notice(1, F12, 100);
    Notice(2, F12, 110, 1, 1);
    Notice(3, F13, 120, 1, 1);
    Notice(4, F14, 130, 1, 1); // not followed
    Notice(5, F12, 140, 0);    // read
    Notice(6, F12, 150, 1, 0, FORUM_STATUS_DELETED);
    Exec(QStringLiteral("INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_STATUS, MSG_PRIORITY, "
                        "MSG_FLAG_NEW, MSG_SEBJECT, FORUM_ID, FORUM_CAT_ID) VALUES (1, 9, 1, 2, 1, 1, 'S', 99, 9)"));
    U().runAsyncUpdateNewNoticesHashSet();
    Integer important = -1;
    EXPECT_EQ(U().getCountNoticesFor(F12, important), 2);
    EXPECT_EQ(important, 1);
    EXPECT_EQ(U().getCountNoticesFor(F13, important), 1);
    EXPECT_EQ(important, 1);
    EXPECT_EQ(U().getCountNoticesFor(F14, important), 0);
    EXPECT_EQ(important, 0);
    EXPECT_EQ(U().Notices().FIntTag.load(), 3);
    EXPECT_EQ(U().NoticesImportant().FIntTag.load(), 2);
    const auto posted = Delivered();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted[0].Msg, RM_NEW_UNREAD_NOTICES_COUNT);
    EXPECT_EQ(posted[0].WParam, 3u);
    EXPECT_EQ(posted[0].LParam, 2);
    EXPECT_EQ(U().getFirstNoticeElementWithImportant(), F14);
}

// A reader never sees a mixture of two recounts: each recount installs a whole new
// dictionary under the lock, while readers look at whole dictionaries all along.
// On the queue, a notice recount that is asked to stop (its controller goes while it runs)
// stops between rows, keeps what it read and posts nothing; the same recount left alone
// goes to its end and posts the totals.
TEST_F(UnreadControllerTest, OnlyACompleteNoticeRecountPostsItsTotals)
{
    Notice(1, F12, 100);
    Notice(2, F13, 110);
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped);
        std::atomic<bool> started{false};
        std::atomic<bool> sawStop{false};
        auto own = std::make_unique<TUnreadController>();
        TReadStateSources s = U().Sources();
        s.Schedule = nullptr; // the application-wide queue
        s.IsFollowed = [&](TBaseElement *) {
            if (stopped && !started.exchange(true)) {
                // The first forum waits (on the queue's worker) until the controller's end
                // asks the task to stop.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!GetOneQueueIsTerminated() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                sawStop = GetOneQueueIsTerminated();
            }
            return true;
        };
        own->SetSources(s);
        own->ScheduleFullNoticeRecount(0);
        if (stopped) {
            ASSERT_TRUE(kyttest::WaitUntil([&] { return started.load(); }));
            own.reset();
            EXPECT_TRUE(sawStop.load());
            EXPECT_EQ(Ids(Delivered()), std::vector<UINT>{});
        } else {
            ASSERT_TRUE(kyttest::WaitUntil([&] { return !Posted.empty(); }));
            const auto posted = Delivered();
            ASSERT_EQ(Ids(posted), std::vector<UINT>{RM_NEW_UNREAD_NOTICES_COUNT});
            EXPECT_EQ(posted[0].WParam, 2u);
            Integer important = 0;
            EXPECT_EQ(own->getCountNoticesFor(F13, important), 1);
        }
    }
}

TEST_F(UnreadControllerTest, RecountsReplaceWholeDictionariesWhileReadersRun)
{
    constexpr int kUsers = 40;
    const auto fill = [&](int aPerUser) {
        B()->StartTransaction();
        Exec(QStringLiteral("DELETE FROM MSGS_UNREAD"));
        Exec(QStringLiteral("DELETE FROM FORUM_MESGLIST"));
        Cardinal num = 1;
        for (int u = 0; u < kUsers; ++u)
            for (int k = 0; k < aPerUser; ++k)
                Unread(num++, 2000 + u);
        for (int k = 0; k < aPerUser; ++k) {
            Notice(num++, F12, 100 + k);
            Notice(num++, F13, 100 + k);
        }
        ASSERT_TRUE(B()->CommitTransaction());
    };
    std::atomic<bool> stop{false};
    std::atomic<int> looks{0};
    std::atomic<int> mixed{0};
    const auto reader = [&] {
        while (!stop.load()) {
            auto *messages = U().Messages().LockList();
            std::set<Integer> values;
            for (const auto &[user, n] : *messages)
                values.insert(n);
            const bool wholeMessages = messages->empty() || (messages->size() == kUsers && values.size() == 1);
            U().Messages().UnlockList();
            auto *notices = U().Notices().LockList();
            const bool wholeNotices = notices->empty() || (notices->size() == 2 && notices->at(F12) == notices->at(F13));
            U().Notices().UnlockList();
            if (!wholeMessages || !wholeNotices)
                ++mixed;
            ++looks;
        }
    };
    std::thread r1(reader), r2(reader);
    for (int round = 0; round < 12; ++round) {
        const int perUser = 1 + round % 3;
        fill(perUser);
        U().runAsyncUpdateNewMessagesHashSet();
        U().runAsyncUpdateNewNoticesHashSet();
        EXPECT_EQ(U().Messages().FIntTag.load(), kUsers * perUser);
        Integer important = 0;
        EXPECT_EQ(U().getCountNoticesFor(F13, important), perUser);
    }
    ASSERT_TRUE(kyttest::WaitUntil([&] { return looks.load() > 100; }));
    stop = true;
    r1.join();
    r2.join();
    EXPECT_EQ(mixed.load(), 0);
}

TEST_F(UnreadControllerTest, ReadingANoticeBySoftAndHardScheme)
{
    const struct
    {
        bool Hard;
        std::vector<Integer> Flags; // notices 1..4 after reading notice 2
        Integer Changed;
    } cases[] = {{false, {3, 3, 1, 1}, 2}, {true, {1, 3, 1, 1}, 1}};
    for (const auto &c : cases) {
        Exec(QStringLiteral("DELETE FROM FORUM_MESGLIST"));
        Reports.clear();
        Scheduled.clear();
        Notice(1, F12, 100);
        Notice(2, F12, 200);
        Notice(3, F12, 300);
        Notice(4, F13, 50);
        Hard().setReadingSchemeIsHard(F12, c.Hard);
        EXPECT_EQ(Hard().getReadingSchemeIsHard(F12), c.Hard);
        EXPECT_EQ(U().markNoticeAsReadByCurrUser(nullptr, F12, 1, 2, 200), c.Changed) << c.Hard;
        for (Cardinal n = 1; n <= 4; ++n)
            EXPECT_EQ(Flag(n), c.Flags[n - 1]) << "hard " << c.Hard << " notice " << n;
        EXPECT_EQ(Reports, std::vector<Cardinal>{5100});
        EXPECT_EQ(Scheduled, (TUnreadScheduled{{utNotices, 200}}));
        // The same notice again changes nothing and schedules nothing.
        EXPECT_EQ(U().markNoticeAsReadByCurrUser(nullptr, F12, 1, 2, 200), 0);
        EXPECT_EQ(Reports.size(), 1u);
        EXPECT_EQ(Scheduled.size(), 1u);
    }
    EXPECT_EQ(Obj(kForumHardSchemesObjID)->Tags().GetTagValue(GetElementRefStr(F12)), QStringLiteral("1"));
}

TEST_F(UnreadControllerTest, MarkingAForumReadSetsItsAllReadDate)
{
    Notice(1, F12, 100);
    Notice(2, F12, 250);
    Notice(3, F12, 900, 1, 0, FORUM_STATUS_DELETED);
    Notice(4, F13, 300);
    U().MarkAllForumNoticesRead(F12);
    EXPECT_EQ(Flag(1), 3);
    EXPECT_EQ(Flag(2), 3);
    EXPECT_EQ(Flag(3), 1);
    EXPECT_EQ(Flag(4), 1);
    EXPECT_EQ(Reports, std::vector<Cardinal>{800});
    EXPECT_EQ(Scheduled, (TUnreadScheduled{{utNotices, 200}}));
    // The newest live notice's date, for the user's other machines.
    EXPECT_EQ(Obj(kForumAllReadDatesObjID)->Tags().GetTagValue(GetElementRefStr(F12)), QStringLiteral("250"));
    const auto posted = Delivered();
    ASSERT_EQ(Ids(posted), std::vector<UINT>{RM_FORUM_ALL_READ});
    EXPECT_EQ(posted[0].WParam, reinterpret_cast<WPARAM>(F12));
}

TEST_F(UnreadControllerTest, AllReadTimesOfOtherMachines)
{
    Notice(1, F12, 100, 1);
    Notice(2, F12, 200, 3);
    Notice(3, F12, 300, 1);
    Notice(4, F13, 100, 1);
    TOnlineObjInfo *obj = Obj(kForumAllReadDatesObjID);
    const QString ref = GetElementRefStr(F12);
    const auto serverSays = [&](UINT aMsg, Cardinal aTime) { ServerSaysAllRead(F12, aMsg, aTime); };
    // The loaded object only tells what is applied.
    serverSays(RM_ONLINEOBJ_LOADED, 150);
    EXPECT_EQ(Scheduled, (TUnreadScheduled{{utAllReadLoad, 0}}));
    Scheduled.clear();
    Dates().runAsyncLoad();
    EXPECT_EQ(Dates().LastMaxDates().get(F12, 0), 150u);
    // Lower than applied: nothing.
    serverSays(RM_ONLINEOBJ_CHANGED, 120);
    Dates().runAsyncChanged();
    EXPECT_EQ(Flag(1), 1);
    EXPECT_TRUE(Delivered().empty());
    // Higher: every live notice up to it is read and reported, this client's pending too.
    serverSays(RM_ONLINEOBJ_CHANGED, 200);
    EXPECT_EQ(Scheduled, (TUnreadScheduled{{utAllReadChanged, 0}, {utAllReadChanged, 0}}));
    Scheduled.clear();
    Dates().runAsyncChanged();
    EXPECT_EQ(Flag(1), 0);
    EXPECT_EQ(Flag(2), 0);
    EXPECT_EQ(Flag(3), 1);
    EXPECT_EQ(Flag(4), 1);
    EXPECT_EQ(Dates().LastMaxDates().get(F12, 0), 200u);
    const auto posted = Delivered();
    ASSERT_EQ(Ids(posted), std::vector<UINT>{RM_FORUM_ALL_READ_AT});
    EXPECT_EQ(posted[0].WParam, reinterpret_cast<WPARAM>(F12));
    EXPECT_EQ(posted[0].LParam, 200);
    EXPECT_EQ(Scheduled, (TUnreadScheduled{{utNotices, 1000}}));
    // A local setting below what is applied is not sent.
    Dates().setAllReadAtTimeInForum(F12, 190);
    EXPECT_EQ(obj->Tags().GetTagValue(ref), QStringLiteral("200"));
}

// The server's change arriving before the queued loading task has run: the loading task
// installs what was loaded, so that the change still reads the notices up to its date.
TEST_F(UnreadControllerTest, AChangeArrivingBeforeTheLoadingTaskRanStillReadsItsNotices)
{
    Notice(1, F12, 100, 1);
    Notice(2, F12, 200, 1);
    ServerSaysAllRead(F12, RM_ONLINEOBJ_LOADED, 50);
    ServerSaysAllRead(F12, RM_ONLINEOBJ_CHANGED, 200);
    ASSERT_EQ(Scheduled, (TUnreadScheduled{{utAllReadLoad, 0}, {utAllReadChanged, 0}}));
    Dates().runAsyncLoad();
    EXPECT_EQ(Dates().LastMaxDates().get(F12, 0), 50u);
    Dates().runAsyncChanged();
    EXPECT_EQ(Flag(1), 0);
    EXPECT_EQ(Flag(2), 0);
    EXPECT_EQ(Dates().LastMaxDates().get(F12, 0), 200u);
}

// The all-read date as another machine of the user pushes it: the online object merges the
// server's copy and says so on the bus, as the program's subscriber hands it on.
TEST_F(UnreadControllerTest, APushedAllReadDateClearsTheForumsUnreadNotices)
{
    Notice(1, F12, 100, 1);
    Notice(2, F12, 300, 1);
    TKYTEvents toDates;
    toDates.SetOnKYTMessage([this](TComponent *aSender, TMessage &aMsg) { Dates().OnKYTMessage(aSender, aMsg); });
    TOnlineObjInfo elsewhere(nullptr, kForumAllReadDatesObjID, stXml, false);
    elsewhere.Tags().SetTagCrdValue(GetElementRefStr(F12), 200);
    Obj(kForumAllReadDatesObjID)->TakePushed(1800000000, elsewhere.GetContentForServer().toUtf8());
    ASSERT_EQ(Scheduled, (TUnreadScheduled{{utAllReadChanged, 0}}));
    Dates().runAsyncChanged();
    EXPECT_EQ(Flag(1), 0);
    EXPECT_EQ(Flag(2), 1);
    EXPECT_EQ(Dates().LastMaxDates().get(F12, 0), 200u);
}

TEST_F(UnreadControllerTest, PinningEditsTheListOfItsCatalogue)
{
    TOnlineObjInfo *obj = Obj(kPinnedForumsObjID);
    const struct
    {
        TBaseElement *Forum;
        bool Pin;
        const char *Forums, *Lines;
    } steps[] = {{F12, true, "12", ""}, {F13, true, "12,13", ""}, {L7, true, "12,13", "7"}, {F12, false, "13", "7"},
                 {F12, false, "13", "7"}};
    for (const auto &s : steps) {
        U().SetForumPinned(s.Forum, s.Pin);
        EXPECT_EQ(obj->Tags().GetTagValue(QStringLiteral("9")), QString::fromUtf8(s.Forums));
        EXPECT_EQ(obj->Tags().GetTagValue(QStringLiteral("10")), QString::fromUtf8(s.Lines));
        EXPECT_EQ(U().getIsForumPinned(s.Forum), s.Pin);
    }
}

TEST_F(UnreadControllerTest, SortForumsByPinnedImportantNewestName)
{
    TBaseCatalog *forums = FCatalogs.GetCatalogByID(FORUM_CATALOG_ID);
    TBaseElement *f15 = forums->AddElement(15, QStringLiteral("Дельта"), QString(), 0);
    TBaseElement *f16 = forums->AddElement(16, QStringLiteral("Ёж"), QString(), 0);
    // Pinned: 13 and 16; 16 has an important unread notice, 13 none. Not pinned: 12 and 14
    // share the newest date (name decides: Бета before Гамма), 15 is older.
    Obj(kPinnedForumsObjID)->Tags().PutTag(QStringLiteral("9"), QStringLiteral("13,16,0,x"), 0);
    Notice(1, f16, 50, 1, 1);
    Notice(2, F13, 400, 0);
    Notice(3, F12, 300, 0);
    Notice(4, F14, 300, 0);
    Notice(5, f15, 200, 0);
    U().runAsyncUpdateNewNoticesHashSet();
    std::vector<TBaseElement *> list{F12, F13, F14, f15, f16};
    U().SortForums(list);
    EXPECT_EQ(list, (std::vector<TBaseElement *>{f16, F13, F12, F14, f15}));
    EXPECT_EQ(U().ForumsLastMessageRcved().get(F13, 0), 400);
    EXPECT_EQ(U().ForumsLastMessageRcved().FIntTag.load(), 400);
}

TEST_F(UnreadControllerTest, NotificationRecountPostsOnlyOnAChange)
{
    const auto ucb = [&](int aSid, int aStatus, int aAdd, int aMod, int aPriority, int aDialog) {
        Exec(QStringLiteral("INSERT INTO UCBMSG (UCB_TYPE, UCB_SID, UCB_STATUS, UCB_SEND_STATUS, UCB_DATEADD, "
                            "UCB_DATEMOD, UCB_PRIORITY, UCB_IS_DIALOG) VALUES (50, ?, ?, 0, ?, ?, ?, ?)"),
             {QString::number(aSid), aStatus, aAdd, aMod, aPriority, aDialog});
    };
    ucb(1, 0, 10, 10, 9, 0);
    ucb(2, 0, 10, 10, 1, 1);
    ucb(3, 0, 10, 20, 9, 0);
    ucb(4, 1, 10, 10, 9, 1);
    const struct
    {
        const char *Change;
        bool Posts;
        Integer New, Important, Dialogs;
    } steps[] = {{"", true, 2, 1, 2},
                 {"", false, 2, 1, 2},
                 {"UPDATE UCBMSG SET UCB_STATUS=2 WHERE UCB_SID='4'", true, 2, 1, 1},
                 {"UPDATE UCBMSG SET UCB_PRIORITY=3 WHERE UCB_SID='3'", false, 2, 1, 1}};
    for (const auto &s : steps) {
        if (*s.Change)
            Exec(QString::fromUtf8(s.Change));
        U().runAsyncUpdateNewCountUCBNotify();
        EXPECT_EQ(Ids(Delivered()), s.Posts ? std::vector<UINT>{RM_UCB_COUNTS_CHANGED} : std::vector<UINT>{}) << s.Change;
        EXPECT_EQ(U().NewNotifyCount(), s.New);
        EXPECT_EQ(U().NewImportantNotifyCount(), s.Important);
        EXPECT_EQ(U().OpenDialogsCount(), s.Dialogs);
    }
}

TEST_F(UnreadControllerTest, OldForumsFlagPostsOnlyOnAChange)
{
    const struct
    {
        TBaseElement *Forum; // with an unread notice, or none
        bool Flag;
        bool Posts;
    } steps[] = {{nullptr, false, false}, {L7, false, false}, {F12, true, true}, {F13, true, false}, {nullptr, false, true}};
    Cardinal num = 1;
    for (const auto &s : steps) {
        Exec(QStringLiteral("DELETE FROM FORUM_MESGLIST"));
        if (s.Forum)
            Notice(num++, s.Forum, 100);
        U().runAsyncUpdateNewNoticesHashSet();
        Delivered();
        Send(U(), RM_NEW_UNREAD_NOTICES_COUNT);
        EXPECT_EQ(U().OldForumsHasUnreadMessages(), s.Flag);
        const auto posted = Delivered();
        EXPECT_EQ(Ids(posted), s.Posts ? std::vector<UINT>{RM_IMAGE_CHANGED} : std::vector<UINT>{});
        if (s.Posts) {
            EXPECT_EQ(posted[0].WParam, 2u);
            EXPECT_EQ(posted[0].LParam, static_cast<LPARAM>(kUnreadReader));
        }
    }
}

TEST_F(UnreadControllerTest, LastMessagesKeepEachUsersNewest)
{
    const auto msg = [&](Cardinal aNum, Integer aUser, Integer aDate, const char *aText, Integer aOp) {
        Exec(QStringLiteral("INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, "
                            "MSG_SERSTATUS, INCREMENT_ID, OPERATION_INCREMENT_ID) VALUES (1, ?, ?, 1, ?, ?, 0, ?, ?)"),
             {qint64(aNum), aUser, aDate, QString::fromUtf8(aText), aOp, aOp});
    };
    const auto last = [&](Integer aUser) {
        return B()->ExecuteGetOneStr(QStringLiteral("SELECT MSG_CONTENT FROM LAST_MSGS WHERE USER_ID=?"), QStringLiteral("<none>"),
                                     {aUser});
    };
    msg(1, 1002, 100, "старое", 1);
    msg(2, 1002, 200, "новое", 2);
    msg(3, 1003, 150, "it's", 3);
    U().runAsyncUpdateLastMessagesInfo();
    EXPECT_EQ(last(1002), QStringLiteral("новое"));
    EXPECT_EQ(last(1003), QStringLiteral("it's"));
    auto posted = Delivered();
    ASSERT_EQ(Ids(posted), std::vector<UINT>{RM_LAST_MESSAGES_TABLE_CHANGED});
    EXPECT_EQ(posted[0].WParam, 2u);

    const struct
    {
        const char *Change;
        const char *Last1002;
        WPARAM Copied; // 0: nothing posted
    } steps[] = {
        // A late status of the old message never stands for the newer last one.
        {"UPDATE MSGS SET MSG_SERSTATUS=3, OPERATION_INCREMENT_ID=10 WHERE MSG_NUM_ID=1", "новое", 0},
        {"UPDATE MSGS SET MSG_CONTENT='правка', OPERATION_INCREMENT_ID=11 WHERE MSG_NUM_ID=2", "правка", 1},
        {"INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, MSG_SERSTATUS, "
         "INCREMENT_ID, OPERATION_INCREMENT_ID) VALUES (1, 4, 1002, 2, 300, 'ответ', 0, 12, 12)",
         "ответ", 1},
        {"", "ответ", 0},
    };
    for (const auto &s : steps) {
        if (*s.Change)
            Exec(QString::fromUtf8(s.Change));
        U().runAsyncUpdateLastMessagesInfo();
        EXPECT_EQ(last(1002), QString::fromUtf8(s.Last1002)) << s.Change;
        posted = Delivered();
        if (s.Copied == 0) {
            EXPECT_TRUE(posted.empty()) << s.Change;
        } else {
            ASSERT_EQ(Ids(posted), std::vector<UINT>{RM_LAST_MESSAGES_TABLE_CHANGED}) << s.Change;
            EXPECT_EQ(posted[0].WParam, s.Copied);
        }
    }
    EXPECT_EQ(last(1003), QStringLiteral("it's"));
}

TEST_F(UnreadControllerTest, LastMessagesOfOneDateAreCopiedInTurn)
{
    // A file of an older version has no work table yet: the first run makes it.
    Exec(QStringLiteral("DROP TABLE MSGS_MAX_INFO"));
    Exec(QStringLiteral("INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, "
                        "MSG_SERSTATUS, INCREMENT_ID, OPERATION_INCREMENT_ID) VALUES (1, 1, 1002, 1, 500, 'a', 0, 1, 1), "
                        "(1, 2, 1002, 2, 500, 'b', 0, 2, 2)"));
    U().runAsyncUpdateLastMessagesInfo();
    EXPECT_EQ(B()->ExecuteGetOneStr(QStringLiteral("SELECT MSG_CONTENT FROM LAST_MSGS WHERE USER_ID=1002"), QString()),
              QStringLiteral("b"));
    const auto posted = Delivered();
    ASSERT_EQ(Ids(posted), std::vector<UINT>{RM_LAST_MESSAGES_TABLE_CHANGED});
    EXPECT_EQ(posted[0].WParam, 2u);
    EXPECT_TRUE(B()->ColumnExist(QStringLiteral("MSGS_MAX_INFO"), QStringLiteral("MAX_DATE")));
}

} // namespace
