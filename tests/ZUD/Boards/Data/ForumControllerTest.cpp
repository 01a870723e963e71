// The board controller and its receive thread: the store operations on a real history
// database, the counter shared between threads, the requests of a session start and of the
// classic frame's changes (taken by a stand-in for the session and read back), the bus, and
// what a batch of the receive thread leaves in the tables.
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Boards/Data/UnitUserCallBack.h"

#include "SDK/AppTime.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/CatalogPresentity.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "SDK/AppPaths.h"
#include "SDK/Presentity.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Catalog/UserSyncCarrier.h"

#include "tests/TCPClient/SessionFixture.h"
#include "tests/support/HistoryDBWaiter.h"
#include "tests/support/TestUtil.h"
#include "tests/support/ThrownExceptionsLog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <limits>
#include <set>
#include <thread>

namespace {

// The signed-in user of the fixture. Notices sent under this id count as the user's own, so they
// are stored as read, and read marks are sent under it too.
constexpr Cardinal kBoardUser = 1001;
constexpr Cardinal kOtherUser = 1002;
// The fixture's clock stands still at this value, so expected dates are exact sums and can be
// compared for equality. It has to fit a Cardinal, because message times are cast to that type on
// their way into the thread.
constexpr Int64 kNow = 1800000000;

// Lets the tests run the protected session steps.
class TTestForumController : public TForumController
{
public:
    using TForumController::DoNeedRecieve;
    using TForumController::DoNeedSubscribe;
    using TForumController::SetObjState;
};

// The main log in a temporary folder for a test's length, to read the lines it got.
class TForumLogFile
{
public:
    // A constructor cannot use ASSERT, which returns from a void function, so a failed open is
    // reported by EXPECT with the reason given by the log and the test runs on.
    TForumLogFile()
    {
        FPath = FDir.path() + QStringLiteral("/KYT-Center.log");
        QString error;
        EXPECT_TRUE(AcquireMainLog()->Open(FPath, error, 3072)) << error.toStdString();
    }
    // The destructor body runs before the members are destroyed, so the log is released while its
    // temporary folder still exists.
    ~TForumLogFile() { ReleaseMainLog(); }
    // Lines may still be waiting in memory, hence the flush before reading. The file is taken as
    // UTF-16, two bytes to a character, which is why the byte count is halved. A file that cannot
    // be opened gives an empty string, in which no line is found.
    QString Text() const
    {
        FlushLogs();
        QFile f(FPath);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray b = f.readAll();
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData()), b.size() / 2);
    }

private:
    QTemporaryDir FDir;
    QString FPath;
};

// Sets up a controller on a real database in a temporary folder, with one board (id 12) and a
// running receive thread. Tests call the store operations directly, hand the thread a batch
// through ProcessBatch on the test's own thread, or go the whole way through RcvRIPM or a session,
// and then read the tables with Int and Str.
class ForumControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *forums = FCatalogs.EnsureExsistCatalog(FORUM_CATALOG_ID, &NewCatalogOf<TCatalogForums>);
        // The board's text names no rights level. The tests rely on the user being able to read
        // it: its notices are counted as unread and it is among the boards he follows.
        FForum = dynamic_cast<TForumElement *>(forums->AddElement(
            12, QStringLiteral("Forum"), QStringLiteral("<msg_type>1</msg_type><important>1</important>"), 0));
        ASSERT_NE(FForum, nullptr);
        FDB.OnUserChanged(FDir.path(), kBoardUser, false);
        // Dates such as the default start of a receipt are reckoned from this clock, so it is
        // replaced before the database is attached and the thread starts.
        C.Clock = [] { return kNow; };
        // The controller's constructor has already taken this limit from the real time. It is set
        // again to agree with the fixed clock, otherwise a notice dated kNow - 10 would be judged
        // against a limit from another time.
        C.SetNewNoticeLimit(kNow - FORUM_NEW_NOTICE_SPAN);
        C.SetCurrentUserID(kBoardUser);
        C.SetCatalogClient(&FCatalogs);
        // Attaching the database comes last: this is what gives the controller its receive thread,
        // and the user, the catalogues and the clock must be in place by then. The check below
        // would fail without the thread.
        C.SetHistoryBridge(FDB.Bridge());
        ASSERT_NE(C.Thread(), nullptr);
    }
    // Detaches the controller while the database is still open. Tests that attach a database of
    // their own have detached it by now, so this can be a second call with null.
    void TearDown() override { C.SetHistoryBridge(nullptr); }

    TADOSimpleBridge *B() { return FDB.Bridge(); }
    // No test expects -1, so a query that falls back to it fails the comparison instead of passing
    // for a count or a flag of 0.
    int Int(const QString &aSQL) { return B()->ExecuteGetOneInt(aSQL, -1); }
    QString Str(const QString &aSQL) { return B()->ExecuteGetOneStr(aSQL, QStringLiteral("<none>")); }
    // Every row of the board tables, for "nothing changed".
    QString Tables()
    {
        return Str("SELECT group_concat(r, '|') FROM (SELECT MSG_SERID||','||MSG_NUMID||','||MSG_STATUS||','||"
                   "MSG_DATE_MOD||','||MSG_SEBJECT||','||OPERATION_INCREMENT_ID AS r FROM FORUM_MESGLIST "
                   "UNION ALL SELECT FRI_SERID||','||FRI_NUMID FROM FORUM_READ_I)");
    }
    // A notice of the other user on board 12, created and changed at the same moment, 100 seconds
    // before the clock unless told otherwise. Parent and root ids stay at their defaults; the
    // store then makes the notice its own root.
    TForumNoticeRow Row(Cardinal aSer, Cardinal aNum, Int64 aDate = kNow - 100)
    {
        TForumNoticeRow r;
        r.SerID = aSer;
        r.NumID = aNum;
        r.SenderID = kOtherUser;
        r.DateBeg = r.DateMod = aDate;
        r.ForumID = 12;
        r.ForumCatID = FORUM_CATALOG_ID;
        r.Subject = QStringLiteral("S");
        r.Content = QStringLiteral("text");
        return r;
    }
    // Builds the bytes of a notice as they travel in a message, with the same writer the program
    // uses. With aRef the notice names an earlier one, such as 5:10 being replaced by 5:11. EXPECT
    // is used because ASSERT cannot stand in a function that returns a value.
    QByteArray Notice(const QString &aSubject, const QString &aContent, const TRefTrailer *aRef = nullptr)
    {
        QByteArray b;
        EXPECT_TRUE(MakeForumMsgBuffer(b, aSubject, aContent, FForum, false, 0, 0, 0, 0, aRef));
        return b;
    }
    // A deletion is itself a message with ids of its own; the notice to delete is named in its
    // content. So Pushed(5, 2, ..., Deletion(5, 1)) is message 5:2 asking for the end of notice
    // 5:1.
    QByteArray Deletion(Cardinal aSer, Cardinal aNum)
    {
        QByteArray b;
        EXPECT_TRUE(MakeForumDeleteBuffer(b, aSer, aNum, FForum));
        return b;
    }
    // A batch of the thread, run here.
    void Batch(std::vector<TProgressItem> aItems) { C.Thread()->ProcessBatch(aItems); }
    // An item as the history answer brings it: only Record is filled. The item owns the record
    // through a unique_ptr, so items are moved and cannot be copied, and the tests build their
    // vectors with push_back.
    static TProgressItem Record(Cardinal aSer, Cardinal aNum, Cardinal aSender, Int64 aTime, const QByteArray &aContent,
                                Cardinal aType = 103)
    {
        TProgressItem item;
        item.Record = std::make_unique<TCustomShortMsgInfo>();
        item.Record->imSerID = aSer;
        item.Record->imNumID = aNum;
        item.Record->imUserID = aSender;
        item.Record->imTimeRecv = static_cast<Cardinal>(aTime);
        item.Record->imMsgType = aType;
        item.Record->imContent = aContent;
        return item;
    }
    // An item as a live push brings it: Job is filled and Record stays empty. The job is shared,
    // since the session that received it may hold it as well. Both kinds go through the same
    // ProcessBatch and may be mixed in one batch.
    static TProgressItem Pushed(Cardinal aSer, Cardinal aNum, Cardinal aSender, Int64 aTime, const QByteArray &aContent,
                                Cardinal aType = FORUM_MSG_TYPE_FORUM)
    {
        auto job = std::make_shared<TRIPMJob>();
        job->SerID = aSer;
        job->NumID = aNum;
        job->ObjID = aSender;
        job->MsgTime = static_cast<Cardinal>(aTime);
        job->MsgType = aType;
        job->Content = aContent;
        TProgressItem item;
        item.Job = job;
        return item;
    }

    // Members are destroyed in reverse order, so the controller goes first, then the database,
    // then the folder with its files, and the catalogues that the controller points to go last.
    // Keep this order when adding members.
    TBaseCatalogClient FCatalogs;
    // Points to the element that the board catalogue made in SetUp; the tests use it and do not
    // delete it.
    TForumElement *FForum = nullptr;
    QTemporaryDir FDir;
    THistoryDatabase FDB;
    TTestForumController C;
};

// Reads the rights as a table: 1 lets the user read and write, 0 only read, -1 neither. Level 20
// is the one that a stranger may read but not write (0), while a member gets 1; at level 5 even a
// member only reads. A level text that is no number opens the board to a stranger as level 25
// does.
TEST(ForumRulesTest, AccessTableByLevelAndMembership)
{
    const struct
    {
        Integer Level;
        bool Member;
        Integer Expected;
    } cases[] = {{25, true, 1}, {25, false, 1}, {20, true, 1}, {20, false, 0}, {15, true, 1},
                 {15, false, -1}, {10, false, -1}, {5, true, 0}, {5, false, -1}, {ForumLevelRights("x"), false, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(ForumAccessLevel(c.Level, c.Member), c.Expected) << c.Level << " member " << c.Member;
    // Blanks around the number are ignored, so " 15 " is 15 and does not fall back as "x" does
    // above.
    EXPECT_EQ(ForumLevelRights(QStringLiteral(" 15 ")), 15);
}

// The subject is trimmed first and then compared, case included, with the start of the content.
// When it matches, the rest of that line goes with it, but just one line break: "Title\n\nbody"
// keeps "\nbody", while "Title \r\n  body" also loses the blanks before "body". "title body" under
// "Title" is left whole, and an empty subject removes nothing.
TEST(ForumRulesTest, SubjectLeavesTheContentThatRepeatsIt)
{
    const struct
    {
        const char *Subject, *Content, *ExpSubject, *ExpContent;
    } cases[] = {{"  ", "body", "", "body"},
                 {" Title", "Title \r\n  body", "Title", "body"},
                 {"Title", "Title\n\nbody", "Title", "\nbody"},
                 {"Title", "title body", "Title", "title body"}};
    for (const auto &c : cases) {
        // Both strings are changed in place, so each case works on fresh copies.
        QString s = QString::fromUtf8(c.Subject), t = QString::fromUtf8(c.Content);
        StripSubjectFromContent(s, t);
        EXPECT_EQ(s, QString::fromUtf8(c.ExpSubject)) << c.Content;
        EXPECT_EQ(t, QString::fromUtf8(c.ExpContent)) << c.Content;
    }
}

// Uses a controller of its own, because SetUp has overwritten the limit of the shared one. The
// real time is read before and after the construction, so the check holds even when the second
// changes in between.
TEST_F(ForumControllerTest, TheNewNoticeLimitIsSetWhenTheControllerStarts)
{
    const Int64 before = GetUTCUnixNow();
    TForumController fresh;
    EXPECT_GE(fresh.NewNoticeLimit(), before - FORUM_NEW_NOTICE_SPAN);
    EXPECT_LE(fresh.NewNoticeLimit(), GetUTCUnixNow() - FORUM_NEW_NOTICE_SPAN);
}

// Tells a local post from one the server has numbered. Row(0, 0) has no ids yet: it gets its
// counter value as MSG_NUMID, status 0 and itself as root. Row(5, 7) keeps its ids, gets status 2
// and is also its own root, because no root was given.
TEST_F(ForumControllerTest, APostIsStoredOnceAndALocalPostTakesItsCounterAsNumber)
{
    TForumNoticeRow local = Row(0, 0);
    ASSERT_TRUE(C.DBInsertPosted(local));
    // The counter value is read back and not assumed to be 1; the expected string below is then
    // built from it for both the number and the root.
    const int inc = Int("SELECT INCREMENT_ID FROM FORUM_MESGLIST WHERE MSG_SERID=0");
    EXPECT_GT(inc, 0);
    EXPECT_EQ(Str("SELECT MSG_NUMID||','||MSG_STATUS||','||ROOT_SERID||','||ROOT_NUMID FROM FORUM_MESGLIST WHERE MSG_SERID=0"),
              QStringLiteral("%1,0,0,%1").arg(inc));
    ASSERT_TRUE(C.DBInsertPosted(Row(5, 7)));
    EXPECT_EQ(Str("SELECT MSG_STATUS||','||ROOT_SERID||','||ROOT_NUMID FROM FORUM_MESGLIST WHERE MSG_SERID=5"),
              QStringLiteral("2,5,7"));
    // Offered again (every receipt starts at the newest notice stored): kept once, and no
    // failure is raised for it.
    kyttest::TThrownExceptionsLog thrown;
    // Without this check a log that failed to open would report 0 raised exceptions and the test
    // would pass for the wrong reason.
    ASSERT_TRUE(thrown.IsOpen());
    // A duplicate is answered with false, which here means "already stored" and is no error.
    EXPECT_FALSE(C.DBInsertPosted(Row(5, 7)));
    EXPECT_EQ(Int("SELECT COUNT(*) FROM FORUM_MESGLIST"), 2);
    EXPECT_EQ(thrown.Raised(), 0);
    // It took no counter value: the next notice follows the last one stored.
    ASSERT_TRUE(C.DBInsertPosted(Row(5, 8)));
    EXPECT_EQ(Int("SELECT INCREMENT_ID FROM FORUM_MESGLIST WHERE MSG_NUMID=8"),
              Int("SELECT INCREMENT_ID FROM FORUM_MESGLIST WHERE MSG_NUMID=7") + 1);
}

// Four threads, the test's own among them, take 300 values each at the same time. Put in a set,
// the values must still number 1200; one value given twice would leave 1199. The smallest must
// also lie above the highest counter already in the table.
TEST_F(ForumControllerTest, TheCounterNeverGivesOneValueTwice)
{
    ASSERT_TRUE(C.DBInsertPosted(Row(5, 1)));
    // Detaching and attaching again drops the counter held in memory, so that the values handed
    // out afterwards have to rest on what the rows say.
    C.SetHistoryBridge(nullptr);
    C.SetHistoryBridge(B()); // read again from the stored rows
    constexpr int kEach = 300;
    // One list per thread, sized beforehand. Each thread appends to its own list and the outer
    // vector does not grow, so the test needs no lock of its own.
    std::vector<std::vector<Cardinal>> got(4);
    std::vector<std::thread> others;
    for (int t = 1; t < 4; ++t)
        others.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                got[static_cast<size_t>(t)].push_back(C.getNextIncrementalID());
        });
    for (int i = 0; i < kEach; ++i)
        got[0].push_back(C.getNextIncrementalID());
    for (std::thread &t : others)
        t.join();
    std::set<Cardinal> all;
    for (const auto &list : got)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), static_cast<size_t>(4 * kEach));
    EXPECT_GT(*all.begin(), static_cast<Cardinal>(Int("SELECT MAX(OPERATION_INCREMENT_ID) FROM FORUM_MESGLIST")));
}

// A deletion keeps the row and empties it: status 5, no new flag, no subject or text, and the
// change date set to the given time, here 1800000005. The read mark of the notice goes with it.
// The kept row is what lets later messages about the notice be recognised.
TEST_F(ForumControllerTest, OnlyALiveRowIsDeleted)
{
    ASSERT_TRUE(C.DBInsertPosted(Row(5, 1)));
    ASSERT_TRUE(C.DBInsertReadingSyncInfo(5, 1, 1, kNow));
    ASSERT_TRUE(C.DBDeleteMessage(5, 1, kNow + 5));
    EXPECT_EQ(Str("SELECT MSG_STATUS||','||MSG_FLAG_NEW||','||MSG_SEBJECT||MSG_CONTENT||','||MSG_DATE_MOD FROM FORUM_MESGLIST"),
              QStringLiteral("5,0,,%1").arg(kNow + 5));
    EXPECT_EQ(Int("SELECT COUNT(*) FROM FORUM_READ_I"), 0);
    // Deleted already, or never stored: nothing changes, a read mark stays.
    ASSERT_TRUE(C.DBInsertReadingSyncInfo(5, 1, 1, kNow));
    const QString before = Tables();
    EXPECT_FALSE(C.DBDeleteMessage(5, 1, kNow + 9));
    EXPECT_FALSE(C.DBDeleteMessage(5, 99, kNow + 9));
    EXPECT_EQ(Tables(), before);
}

// Looks for the date from which missing notices are asked for, separately per forum category. With
// nothing stored it falls back to a span before the clock: 744 days for the board category and 93
// days for category 4. Once rows exist, the newest live one of that category decides.
TEST_F(ForumControllerTest, ReceiptStartsAtTheNewestLiveNoticeOrTheDefaultSpan)
{
    EXPECT_EQ(C.DBGetMaxTime(FORUM_CATALOG_ID), kNow - 744 * 86400);
    EXPECT_EQ(C.DBGetMaxTime(4), kNow - 93 * 86400);
    ASSERT_TRUE(C.DBInsertPosted(Row(5, 1, kNow - 50)));
    TForumNoticeRow other = Row(5, 2, kNow - 40);
    other.ForumCatID = 4;
    ASSERT_TRUE(C.DBInsertPosted(other));
    // This is the newest notice of its category by date, but it is deleted next. The result
    // therefore stays at kNow - 50; a deleted row taken into account would move the start later.
    ASSERT_TRUE(C.DBInsertPosted(Row(5, 3, kNow - 10)));
    ASSERT_TRUE(C.DBDeleteMessage(5, 3, kNow));
    EXPECT_EQ(C.DBGetMaxTime(FORUM_CATALOG_ID), kNow - 50);
    EXPECT_EQ(C.DBGetMaxTime(4), kNow - 40);
}

// Runs the two protected session steps by hand and reads the jobs they queue. Subscribing queues
// the request for read marks first and then one group with both subscriptions. Receiving queues
// one group with a request by time for each of the two message types.
TEST_F(ForumControllerTest, ASessionStartSubscribesAndAsksForReadMarksAndNotices)
{
    std::vector<TIdJobPtr> queued;
    // Stands in for the session: it keeps the job and answers true for "taken", so nothing needs a
    // connection.
    C.JobSink = [&queued](const TIdJobPtr &aJob) {
        queued.push_back(aJob);
        return true;
    };
    // Gives type 103 a start of its own, kNow - 50, in the receipt at the end of the test. No
    // notice of category 4 is stored, so type 104 starts at its default.
    ASSERT_TRUE(C.DBInsertPosted(Row(5, 1, kNow - 50)));
    const Int64 limit = C.NewNoticeLimit();
    // The read marks from the stored date + 1, never before the limit.
    for (const auto &[stored, expected] : std::vector<std::pair<Cardinal, Int64>>{{0, limit}, {kNow - 7, kNow - 6}}) {
        SetSystemDBDate(FORUM_READ_MARKS_DATE_ID, stored, B());
        queued.clear();
        // Puts the state back in each round, so that the second subscription starts from the same
        // point as the first.
        C.SetObjState({srsSubscribing});
        ASSERT_TRUE(C.DoNeedSubscribe());
        ASSERT_EQ(queued.size(), 2u);
        auto reading = std::dynamic_pointer_cast<TShortMsgJobTime>(queued[0]);
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->JobCmd(), cmdGetHistoryByTime);
        EXPECT_EQ(reading->GroupMsgType, FORUM_MSG_TYPE_READ_MARKS);
        EXPECT_EQ(reading->MsgTime, static_cast<Cardinal>(expected));
        auto group = std::dynamic_pointer_cast<TGroupOfJobs>(queued[1]);
        ASSERT_TRUE(group);
        ASSERT_EQ(group->Count(), 2);
        // The subscriptions are collected in a set because their order within the group does not
        // matter; a type asked for twice would leave one entry and fail.
        std::set<Cardinal> types;
        for (int i = 0; i < 2; ++i) {
            auto sub = std::dynamic_pointer_cast<TSScrOnlineObj>(group->GetJobByIndex(i));
            ASSERT_TRUE(sub);
            EXPECT_EQ(sub->JobCmd(), cmdSubscribePM);
            types.insert(sub->MsgType);
        }
        EXPECT_EQ(types, (std::set<Cardinal>{FORUM_MSG_TYPE_FORUM, FORUM_MSG_TYPE_ELEMENT}));
    }
    queued.clear();
    ASSERT_TRUE(C.DoNeedRecieve());
    ASSERT_EQ(queued.size(), 1u);
    auto group = std::dynamic_pointer_cast<TGroupOfJobs>(queued[0]);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->Count(), 2);
    // Here the order counts: 104 first, then 103. The date of the stored notice is used as it is,
    // without adding a second, so that notice itself is offered again and the store has to refuse
    // it as a duplicate.
    const std::pair<Cardinal, Int64> expected[] = {{104, kNow - 93 * 86400}, {103, kNow - 50}};
    for (int i = 0; i < 2; ++i) {
        auto rcv = std::dynamic_pointer_cast<TShortMsgJobTime>(group->GetJobByIndex(i));
        ASSERT_TRUE(rcv);
        EXPECT_EQ(rcv->JobCmd(), cmdGetInfoT);
        EXPECT_EQ(rcv->GroupMsgType, expected[i].first);
        EXPECT_EQ(rcv->MsgTime, static_cast<Cardinal>(expected[i].second));
    }
}

// A prolonged notice is posted anew and the old one deleted. Both messages for all chosen notices
// go into one group, in pairs: repost 5:1, delete 5:1, repost 5:2, delete 5:2. Without
// prolongation only the two deletions remain.
TEST_F(ForumControllerTest, AProlongationRepostsThenDeletesInOneGroup)
{
    std::vector<TIdJobPtr> queued;
    C.JobSink = [&queued](const TIdJobPtr &aJob) {
        queued.push_back(aJob);
        return true;
    };
    TForumNoticeRow stored = Row(5, 1);
    stored.Subject = QStringLiteral("Subj");
    stored.Content = QStringLiteral("Body");
    ASSERT_TRUE(C.DBInsertPosted(stored));
    TFVBRec rec;
    rec.SerID = 5;
    rec.NumID = 1;
    rec.ForumID = 12;
    rec.IsImportant = true;
    // 5:2 is chosen but not stored. Its repost is still made, with an empty subject, which shows
    // that the text comes from the database and not from the record handed in.
    TFVBRec second = rec;
    second.NumID = 2;
    for (const bool prolong : {true, false}) {
        queued.clear();
        QString error;
        ASSERT_TRUE(C.SendNoticeChanges({rec, second}, prolong, error));
        EXPECT_TRUE(error.isEmpty());
        ASSERT_EQ(queued.size(), 1u);
        auto group = std::dynamic_pointer_cast<TGroupOfJobs>(queued[0]);
        ASSERT_TRUE(group);
        ASSERT_EQ(group->Count(), prolong ? 4 : 2);
        // Runs on through the whole group, two steps per notice when prolonging and one otherwise,
        // so the checks also prove the order of the jobs.
        int at = 0;
        for (const TFVBRec &r : {rec, second}) {
            if (prolong) {
                auto repost = std::dynamic_pointer_cast<TSIPMJob>(group->GetJobByIndex(at++));
                ASSERT_TRUE(repost);
                TForumNoticeContent n;
                ASSERT_TRUE(ReadForumNotice(TByteView(repost->Content), n));
                EXPECT_EQ(n.Type, FORUM_CT_IMPORTANT);
                ASSERT_TRUE(n.HasRef);
                EXPECT_EQ(n.Ref.Kind, FORUM_REF_PROLONGATION);
                // The repost points back at the notice it prolongs; this is how receivers can link
                // the new ids with the old ones.
                EXPECT_EQ(n.Ref.Value2, r.NumID);
                EXPECT_EQ(n.Subject, r.NumID == 1 ? QStringLiteral("Subj") : QString());
                EXPECT_EQ(n.RootNumID, r.NumID); // a notice without a thread is its own root
            }
            auto del = std::dynamic_pointer_cast<TSIPMJob>(group->GetJobByIndex(at++));
            ASSERT_TRUE(del);
            Cardinal ser = 0, num = 0;
            ASSERT_TRUE(ReadForumDeletion(TByteView(del->Content), ser, num));
            EXPECT_EQ(ser, r.SerID);
            EXPECT_EQ(num, r.NumID);
            EXPECT_EQ(del->MsgType, FORUM_MSG_TYPE_FORUM);
        }
    }
    queued.clear();
    QString error;
    // Board 77 is not in the catalogue. The call fails with an error naming the board, and nothing
    // reaches the sink, not even a deletion, so a notice is not lost for want of its repost.
    rec.ForumID = 77;
    EXPECT_FALSE(C.SendNoticeChanges({rec}, true, error));
    EXPECT_TRUE(error.contains(QStringLiteral("не найдена лента 77"))) << error.toStdString();
    EXPECT_TRUE(queued.empty());
}

// The notice editor's notice: one message job of the board's type in a group of its own; a
// new version names the notice it replaces and carries the attachment block after the text;
// the editor hears of the group's end before it is stored.
TEST_F(ForumControllerTest, TheEditorsNoticeIsOneJobOfTheBoardsTypeInAGroupOfItsOwn)
{
    std::vector<TIdJobPtr> queued;
    C.JobSink = [&queued](const TIdJobPtr &aJob) {
        queued.push_back(aJob);
        return true;
    };
    // The editor reaches the board through this registered link and not through the controller, so
    // the test goes the same way.
    TNoticeBoardLink *link = NoticeBoardLink();
    ASSERT_NE(link, nullptr) << "the controller registers the editor's link";
    // The first case is a new notice, with 0 as the ids of the replaced one; the second replaces
    // 5:1 and has an attachment block.
    const struct
    {
        Cardinal ModSer, ModNum;
        const char *Attachments;
    } cases[] = {{0, 0, ""}, {5, 1, "[attachment]pic[/attachment]"}};
    for (const auto &c : cases) {
        queued.clear();
        TNoticeDraft d;
        d.Forum = FForum;
        // The leading blank is trimmed and the first line of the content repeats the subject. The
        // job must therefore carry the subject without the blank and the content without that
        // line; the attachment block follows it directly.
        d.Subject = QStringLiteral(" Тема");
        d.Content = QStringLiteral("Тема\nТекст");
        d.Attachments = QString::fromLatin1(c.Attachments);
        d.RootSerID = 5;
        d.RootNumID = 1;
        d.ParentSerID = 5;
        d.ParentNumID = 1;
        d.ModSerID = c.ModSer;
        d.ModNumID = c.ModNum;
        std::shared_ptr<TGroupOfJobs> heard;
        QString error;
        ASSERT_TRUE(link->SendNotice(d, [&heard](const std::shared_ptr<TGroupOfJobs> &aGroup) { heard = aGroup; }, error));
        ASSERT_EQ(queued.size(), 1u);
        auto group = std::dynamic_pointer_cast<TGroupOfJobs>(queued[0]);
        ASSERT_TRUE(group);
        ASSERT_EQ(group->Count(), 1);
        auto job = std::dynamic_pointer_cast<TSIPMJob>(group->GetJobByIndex(0));
        ASSERT_TRUE(job);
        EXPECT_EQ(job->MsgType, FORUM_MSG_TYPE_FORUM);
        EXPECT_EQ(job->TTL, 0xFFFFFFFFu);
        EXPECT_EQ(job->Description, QStringLiteral("notice"));
        TForumNoticeContent n;
        ASSERT_TRUE(ReadForumNotice(TByteView(job->Content), n));
        EXPECT_EQ(n.Subject, QStringLiteral("Тема"));
        EXPECT_EQ(n.Content, QStringLiteral("Текст") + QString::fromLatin1(c.Attachments));
        EXPECT_EQ(n.ParentNumID, 1u);
        EXPECT_EQ(n.HasRef, c.ModNum != 0);
        if (n.HasRef) {
            EXPECT_EQ(n.Ref.Kind, FORUM_REF_MODIFICATION);
            EXPECT_EQ(n.Ref.Value1, 5u);
            EXPECT_EQ(n.Ref.Value2, 1u);
        }
        // Refused here, so that nothing of it is stored.
        group->ReceiveError(esServer, 43);
        group->OnJobDone(queued[0]);
        EXPECT_EQ(heard, group);
    }
    // No board, or no session: nothing goes and the editor is told.
    TNoticeDraft none;
    QString error;
    EXPECT_FALSE(link->SendNotice(none, nullptr, error));
    EXPECT_EQ(error, QStringLiteral("Внутренняя ошибка структуры лент. Сообщение не отправлено"));
    // A sink that answers false stands for a session that does not take the job. The draft now has
    // a board and a text, so it gets past the check on the board and fails only here.
    C.JobSink = [](const TIdJobPtr &) { return false; };
    none.Forum = FForum;
    none.Content = QStringLiteral("x");
    EXPECT_FALSE(link->SendNotice(none, nullptr, error));
    EXPECT_FALSE(error.isEmpty());
}

// The notice reader of the editor: ids, thread, board, author and states of a stored row.
TEST_F(ForumControllerTest, TheEditorReadsAStoredNoticeWithItsBoard)
{
    // Number, parent and root are all different (7, 3, 2), so that a mix-up of the columns would
    // show. Priority 1 is what comes back as IsImportant.
    TForumNoticeRow r = Row(5, 7);
    r.ParentSerID = 5;
    r.ParentNumID = 3;
    r.RootSerID = 5;
    r.RootNumID = 2;
    r.Priority = 1;
    ASSERT_TRUE(C.DBInsertPosted(r));
    TFVBRec rec;
    EXPECT_EQ(C.DBReadNotice(5, 7, rec), FForum);
    EXPECT_EQ(rec.SerID, 5u);
    EXPECT_EQ(rec.NumID, 7u);
    EXPECT_EQ(rec.ParentNumID, 3u);
    EXPECT_EQ(rec.RootNumID, 2u);
    EXPECT_EQ(rec.ForumID, 12);
    EXPECT_EQ(rec.SenderID, static_cast<Integer>(kOtherUser));
    EXPECT_EQ(rec.DateUts, static_cast<Cardinal>(kNow - 100));
    EXPECT_TRUE(rec.IsImportant);
    // The returned board also tells whether there was a row: ids that are not stored give null.
    EXPECT_EQ(C.DBReadNotice(5, 8, rec), nullptr);
}

// A full reload is prepared by forgetting: the stored ids of type 103 and the date of the read
// marks are cleared, so the next requests start from the beginning. The reloading state lasts
// until the end of a batch is reported, which the test does itself.
TEST_F(ForumControllerTest, AskingForEverythingAgainForgetsTheReceivedIds)
{
    C.MsgIDStorage().StoreMsgInfo(5, 9, 103);
    C.MsgIDStorage().StoreMsgInfo(5, 9, 104);
    SetSystemDBDate(FORUM_READ_MARKS_DATE_ID, kNow - 5, B());
    TMessage msg{RM_FORUM_RELOAD_ALL, 0, 0, 0};
    // The message is passed straight to the handler, without the bus, so its effects can be
    // checked in the next line.
    C.OnKYTMessage(nullptr, msg);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM INFOMSG WHERE IM_TYPE=103"), 0);
    EXPECT_EQ(C.ReadMarksDate(), 0u);
    EXPECT_TRUE(C.ReloadingAll());
    C.BatchDone();
    EXPECT_FALSE(C.ReloadingAll());
}

// Of the five notices four lie on board 12: numbers 1 and 2 have flag 1, number 3 has 0 and number
// 4 has 3. That gives 2 unread, one of them important (number 2). Number 5 is new and important as
// well, but its board has level 5 and the user is no member, so it counts nowhere.
TEST_F(ForumControllerTest, UnreadCountsCountOnlyForumsTheUserMayRead)
{
    auto *closed = dynamic_cast<TForumElement *>(FCatalogs.GetCatalogByID(FORUM_CATALOG_ID)->AddElement(
        13, QStringLiteral("Closed"), QStringLiteral("<msg_type>1</msg_type><rights_level>5</rights_level>"), 0));
    ASSERT_NE(closed, nullptr);
    const struct
    {
        Cardinal Num;
        Integer Forum, Priority, FlagNew;
    } rows[] = {{1, 12, 0, 1}, {2, 12, 1, 1}, {3, 12, 1, 0}, {4, 12, 0, 3}, {5, 13, 1, 1}};
    for (const auto &r : rows) {
        TForumNoticeRow row = Row(5, r.Num);
        row.ForumID = r.Forum;
        row.Priority = r.Priority;
        row.FlagNew = r.FlagNew;
        ASSERT_TRUE(C.DBInsertPosted(row));
    }
    // Leaves an old count on the closed board. The update has to write 0 there too, and not just
    // skip boards the user may not read.
    closed->SetCountOfNew(9);
    C.UpdateUnreadCounts();
    EXPECT_EQ(FForum->CountOfNew(), 2); // only MSG_FLAG_NEW 1 counts
    EXPECT_EQ(FForum->CountOfImpNew(), 1);
    EXPECT_EQ(closed->CountOfNew(), 0);
    EXPECT_EQ(closed->CountOfImpNew(), 0);
}

// Membership is a parent of the user in the organisations (1) or the sections (10) with the
// forum's id: it opens a forum of level 15 to reading and one of level 20 to writing.
TEST_F(ForumControllerTest, MembershipIsAParentOrganisationOrSectionWithTheForumsId)
{
    // The user himself has to be an element of the users catalogue, because membership is read
    // from that element's parents.
    FCatalogs.EnsureExsistCatalog(2, &NewCatalogOf<TCatalogUsers>);
    ASSERT_NE(UsersCatalog(), nullptr);
    TBaseElement *me = UsersCatalog()->AddElement(static_cast<Integer>(kBoardUser), QStringLiteral("me"), QString(), 0);
    ASSERT_NE(me, nullptr);
    auto *forums = FCatalogs.GetCatalogByID(FORUM_CATALOG_ID);
    auto *level15 = dynamic_cast<TForumElement *>(
        forums->AddElement(40, QStringLiteral("Org"), QStringLiteral("<msg_type>1</msg_type><rights_level>15</rights_level>"), 0));
    auto *level20 = dynamic_cast<TForumElement *>(
        forums->AddElement(41, QStringLiteral("Sec"), QStringLiteral("<msg_type>1</msg_type><rights_level>20</rights_level>"), 0));
    ASSERT_TRUE(level15 && level20);
    // Strangers get -1 at level 15 and 0 at level 20. A parent changes just the board whose id it
    // shares: 1:40 raises board 40 to 1 and leaves board 41 at 0. The last case has the right id
    // in the wrong catalogue and changes nothing.
    const struct
    {
        const char *Name;
        Integer ParentCat, ParentID;
        Integer Expected15, Expected20;
    } cases[] = {{"no parent", 0, 0, -1, 0},
                 {"organisation of the forum", 1, 40, 1, 0},
                 {"section of the forum", 10, 41, -1, 1},
                 {"another organisation", 1, 42, -1, 0},
                 {"a region with the forum's id", 4, 40, -1, 0}};
    for (const auto &c : cases) {
        // The list shrinks with each removal, so the first parent is taken until none is left;
        // stepping an index forward would skip some.
        while (me->ParentsCount() > 0)
            me->RemoveParent(me->GetParentByIndex(0));
        if (c.ParentCat != 0) {
            TBaseCatalog *cat = FCatalogs.EnsureExsistCatalog(c.ParentCat, &NewCatalogOf<TBaseCatalog>);
            TBaseElement *parent = cat->GetElementByID(c.ParentID);
            if (!parent)
                parent = cat->AddElement(c.ParentID, QStringLiteral("P"), QString(), 0);
            ASSERT_NE(parent, nullptr) << c.Name;
            me->AddParent(parent, false);
        }
        EXPECT_EQ(C.GetForumAccessLevel(level15), c.Expected15) << c.Name;
        EXPECT_EQ(C.GetForumAccessLevel(level20), c.Expected20) << c.Name;
        EXPECT_EQ(C.IsForumReadable(level15), c.Expected15 >= 0) << c.Name;
    }
}

// Each board's key names its organisation: the organisation with the board's id, else the
// nearest organisation above the department with that id, else the signed-in organisation
// when that is an organisation (a community's key would make its notices read as the
// community's own: the key stays empty). The boards the user may read go to what he follows.
TEST_F(ForumControllerTest, PermissionsNameEachBoardsOrganisationAndFollowTheReadableBoards)
{
    FCatalogs.EnsureExsistCatalog(2, &NewCatalogOf<TCatalogUsers>);
    ASSERT_NE(UsersCatalog(), nullptr);
    ASSERT_NE(UsersCatalog()->AddElement(static_cast<Integer>(kBoardUser), QStringLiteral("me"), QString(), 0), nullptr);
    TBaseCatalog *orgs = FCatalogs.EnsureExsistCatalog(1);
    TBaseCatalog *sections = FCatalogs.EnsureExsistCatalog(10);
    // The element class has to be set before the first AddElement, since it decides what type the
    // catalogue makes. The cast two lines below checks that it took effect.
    orgs->SetElementCalss(&NewElementOf<TOrgElement>);
    sections->SetElementCalss(&NewElementOf<TSectionElement>);
    ASSERT_NE(dynamic_cast<TOrgElement *>(orgs->AddElement(12, QStringLiteral("Org 12"), QString(), 0)), nullptr);
    TBaseElement *org7 = orgs->AddElement(7, QStringLiteral("Org 7"), QString(), 0);
    // The links run from section 40 to section 41 to organisation 7. Board 40 has no organisation
    // of its own id, so it must find its section and climb two steps to get the key of 7:1.
    TBaseElement *dep = sections->AddElement(41, QStringLiteral("Dep"), QString(), 0);
    TBaseElement *sub = sections->AddElement(40, QStringLiteral("Sub"), QString(), 0);
    ASSERT_TRUE(org7 && dep && sub);
    dep->AddParent(org7, true);
    sub->AddParent(dep, true);
    dep->AddParent(sub, false); // a loop in the links ends the walk all the same
    auto *forums = FCatalogs.GetCatalogByID(FORUM_CATALOG_ID);
    auto *bySection = dynamic_cast<TForumElement *>(forums->AddElement(40, QStringLiteral("B40"), QStringLiteral("<msg_type>1</msg_type>"), 0));
    // Neither an organisation nor a section has the id 50, so this board can take its key only
    // from the signed-in organisation.
    auto *alone = dynamic_cast<TForumElement *>(forums->AddElement(50, QStringLiteral("B50"), QStringLiteral("<msg_type>1</msg_type>"), 0));
    auto *closed = dynamic_cast<TForumElement *>(
        forums->AddElement(60, QStringLiteral("B60"), QStringLiteral("<msg_type>1</msg_type><rights_level>5</rights_level>"), 0));
    ASSERT_TRUE(bySection && alone && closed);
    const TGUID signedIn = MakeElementGUID(77, 1);
    const TGUID before = CurrentUserGUID();
    // The first round is signed in as an element of catalogue 4, which must leave the lone board's
    // key empty; the second round signs in as one of catalogue 1, whose key the board then takes.
    SetCurrentUserGUID(MakeElementGUID(77, 4));
    // The signed-in identity is shared by the whole process, so the old value is put back however
    // the test ends.
    const kyttest::TScopeExit restore([before] { SetCurrentUserGUID(before); });
    TCatalogPresentity presentity;
    GetPresentity()->OldForums().Replace({});

    C.UpdatePermissionsForForums();
    EXPECT_TRUE(IsEqualGUIDs(FForum->OrgGuid(), MakeElementGUID(12, 1)));
    EXPECT_TRUE(IsEqualGUIDs(bySection->OrgGuid(), MakeElementGUID(7, 1)));
    EXPECT_TRUE(IsEmptyGUID(alone->OrgGuid()));
    SetCurrentUserGUID(signedIn);
    C.UpdatePermissionsForForums();
    EXPECT_TRUE(IsEqualGUIDs(alone->OrgGuid(), signedIn));
    EXPECT_TRUE(FForum->IsPermited());
    EXPECT_FALSE(closed->IsPermited());
    // The list is compared as a whole, order included. The closed board is missing from it, just
    // as it has no permission.
    const TPresentityElements followed = GetPresentity()->OldForums().Snapshot();
    EXPECT_EQ(followed, (TPresentityElements{FForum, bySection, alone}));
    // The list holds pointers to boards of this fixture's catalogue, so it is emptied before they
    // are gone.
    GetPresentity()->OldForums().Replace({});
}

// ---------------------------------------------------------------- the notice history

TEST_F(ForumControllerTest, ABoardMsgLinkInAnyCaseOpensTheHistoryOfItsNotice)
{
    ASSERT_TRUE(C.DBInsertPosted(Row(1, 125)));
    // (1, 130) replaced (1, 126), which had replaced (1, 128) earlier.
    ASSERT_TRUE(C.DBInsertPosted(Row(1, 130)));
    // Each entry links an older version to the one that replaced it: 128 to 126, then 126 to 130.
    // Only 130 is a row in the message table; the two others exist just as history.
    ASSERT_TRUE(C.DBInsertEditHistory(77, 1, 128, 1, 126, kBoardUser, kNow - 300, QStringLiteral("old"), QStringLiteral("v1")));
    ASSERT_TRUE(C.DBInsertEditHistory(77, 1, 126, 1, 130, kOtherUser, kNow - 200, QString(), QStringLiteral("v2")));
    std::vector<TNoticeHistory> shown;
    UCBViews().ShowNoticeHistory = [&](const TNoticeHistory &aHistory) { shown.push_back(aHistory); };
    // A126, A130 and A128 are three points of one chain and must all show the same history: two
    // earlier versions and 130 as the current one. The ids asked for are still reported as they
    // stood in the link. A125 was not edited, so it has no earlier version.
    const struct
    {
        const char *Link;
        Cardinal Ser, Num; // the ids asked for; 0: not a history link
        size_t Earlier;
        Cardinal CurrentNum;
    } cases[] = {{"about.boardmsg:A125", 1, 125, 0, 125},
                 {"ABOUT.BoardMsg:A125", 1, 125, 0, 125},
                 {"about.boardmsg:A126", 1, 126, 2, 130},
                 {"about.boardmsg:A130", 1, 130, 2, 130},
                 {"about.boardmsg:A128", 1, 128, 2, 130},
                 {"about.board:A125", 0, 0, 0, 0},
                 {"about.boardmsg:", 0, 0, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Link);
        shown.clear();
        // The message carries a bare pointer to the characters, so the string has to live in a
        // variable until the call is over.
        const QString url = QString::fromLatin1(c.Link);
        const LRESULT handled = SendKYTMessage(RM_RUN_URL, reinterpret_cast<WPARAM>(url.utf16()), 0);
        if (c.Ser == 0) {
            // An answer of 0 means that the link was not taken, as for another prefix or for a
            // link without ids; then no view may open either.
            EXPECT_EQ(handled, 0);
            EXPECT_TRUE(shown.empty());
            continue;
        }
        EXPECT_EQ(handled, 1);
        ASSERT_EQ(shown.size(), 1u);
        const TNoticeHistory &h = shown[0];
        EXPECT_EQ(h.AskedSerID, c.Ser);
        EXPECT_EQ(h.AskedNumID, c.Num);
        EXPECT_EQ(h.NumID, c.CurrentNum);
        ASSERT_EQ(h.Earlier.size(), c.Earlier);
        EXPECT_TRUE(h.HasCurrent);
        EXPECT_EQ(h.Current.Text, QStringLiteral("text"));
    }
    // Oldest first.
    shown.clear();
    const QString url = QStringLiteral("about.boardmsg:A130");
    SendKYTMessage(RM_RUN_URL, reinterpret_cast<WPARAM>(url.utf16()), 0);
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(shown[0].Earlier.size(), 2u);
    EXPECT_EQ(shown[0].Earlier[0].Text, QStringLiteral("v1"));
    EXPECT_EQ(shown[0].Earlier[0].Subject, QStringLiteral("old"));
    EXPECT_EQ(shown[0].Earlier[0].SenderID, kBoardUser);
    EXPECT_EQ(shown[0].Earlier[1].Text, QStringLiteral("v2"));
    EXPECT_EQ(shown[0].Earlier[1].Date, kNow - 200);
    // The handler refers to local variables of this test and is reachable from outside it, so it
    // must be removed before they go.
    UCBViews().ShowNoticeHistory = nullptr;
}

// Changing a board's count announces a changed image on the bus, and the controller answers by
// asking for the informer: shown for board 12 at count 2, hidden at 0. The call comes later,
// through the message queue, hence the waiting.
TEST_F(ForumControllerTest, TheImportantNoticeInformerFollowsTheBoardsUnreadImportantCount)
{
    std::vector<std::pair<Integer, bool>> calls;
    UCBViews().ImportantInformer = [&](Integer aForumID, bool aShow) { calls.emplace_back(aForumID, aShow); };
    FForum->SetCountOfImpNew(2);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return calls.size() == 1; }));
    EXPECT_EQ(calls[0], (std::pair<Integer, bool>{12, true}));
    FForum->SetCountOfImpNew(0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls[1], (std::pair<Integer, bool>{12, false}));
    // A board the catalogue does not hold asks nothing.
    SendKYTMessage(RM_IMAGE_CHANGED, static_cast<WPARAM>(FORUM_CATALOG_ID), 99);
    // The message was sent and not posted, so it has been dealt with by now and the count can be
    // checked without waiting.
    EXPECT_EQ(calls.size(), 2u);
    UCBViews().ImportantInformer = nullptr;
}

// ---------------------------------------------------------------- the receive thread

TEST_F(ForumControllerTest, ABatchIsStoredWithOneIdsStoreAndOneNotice)
{
    // A marker posted after the batch arrives after every notice the batch posted.
    constexpr UINT kMarker = KYT_MSG_LAST;
    int notices = 0;
    bool marker = false;
    // Listens on the bus like any other part of the program and counts how often the change of the
    // notices is announced.
    TKYTEvents bus(nullptr);
    bus.SetOnKYTMessage([&](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_FORUM_NOTICES_CHANGED)
            ++notices;
        else if (aMsg.Msg == kMarker)
            marker = true;
    });
    std::vector<TProgressItem> items;
    for (Cardinal n = 1; n <= 3; ++n)
        items.push_back(Record(5, n, kOtherUser, kNow - 10, Notice(QStringLiteral("S"), QStringLiteral("body"))));
    // Mixes a pushed notice under another SerID into the three history records, so the ids have to
    // be kept per SerID: the store ends at 3 for 5 and at 4 for 6.
    items.push_back(Pushed(6, 4, kOtherUser, kNow - 5, Notice(QString(), QStringLiteral("pushed"))));
    Batch(std::move(items));
    EXPECT_EQ(Int("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE MSG_FLAG_NEW=1 AND MSG_STATUS=2"), 4);
    EXPECT_EQ(Int("SELECT IM_NUMID FROM INFOMSG WHERE IM_TYPE=103 AND IM_SERID=5"), 3);
    EXPECT_EQ(Int("SELECT IM_NUMID FROM INFOMSG WHERE IM_TYPE=103 AND IM_SERID=6"), 4);
    PostKYTMessage(kMarker, 0, 0, false);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return marker; }));
    // Four notices were stored but one announcement was made, so views reload once per batch and
    // not once per notice.
    EXPECT_EQ(notices, 1);
}

// A received notice is new when someone else sent it, it is not older than the limit and no read
// mark is waiting for it. The four cases, numbered 5:1 to 5:4, break these conditions one at a
// time.
TEST_F(ForumControllerTest, ReadStateOfAReceivedNotice)
{
    const struct
    {
        const char *Name;
        Cardinal Sender;
        Int64 Date;
        bool ReadElsewhere;
        int Expected;
    } cases[] = {{"another's recent notice", kOtherUser, kNow - 10, false, 1},
                 {"own notice", kBoardUser, kNow - 10, false, 0},
                 {"older than the limit", kOtherUser, kNow - FORUM_NEW_NOTICE_SPAN - 1, false, 0},
                 {"read mark came first", kOtherUser, kNow - 10, true, 0}};
    Cardinal num = 0;
    for (const auto &c : cases) {
        ++num;
        if (c.ReadElsewhere) {
            std::vector<TProgressItem> marks;
            // The mark for 5:4 arrives before the notice. It is kept in FORUM_READ_I until the
            // notice comes, and the date of the marks moves to the time of this record, kNow - 20.
            marks.push_back(Record(7, 1, kBoardUser, kNow - 20, MakeForumReadMarksBuffer({{5, num}}), FORUM_MSG_TYPE_READ_MARKS));
            Batch(std::move(marks));
            EXPECT_EQ(Int(QStringLiteral("SELECT FRI_STATUS FROM FORUM_READ_I WHERE FRI_SERID=5 AND FRI_NUMID=%1").arg(num)), 0)
                << c.Name;
            EXPECT_EQ(C.ReadMarksDate(), static_cast<Cardinal>(kNow - 20));
        }
        std::vector<TProgressItem> items;
        items.push_back(Record(5, num, c.Sender, c.Date, Notice(QStringLiteral("S"), QStringLiteral("b"))));
        Batch(std::move(items));
        EXPECT_EQ(Int(QStringLiteral("SELECT MSG_FLAG_NEW FROM FORUM_MESGLIST WHERE MSG_NUMID=%1").arg(num)), c.Expected)
            << c.Name;
        // Once the notice is stored as read, the waiting mark has done its work and is removed.
        EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM FORUM_READ_I WHERE FRI_NUMID=%1").arg(num)), 0) << c.Name;
    }
    // A read mark of a stored notice marks it read.
    std::vector<TProgressItem> marks;
    // The notice 5:1 is already stored, so the mark is applied to its row at once and leaves
    // nothing behind in FORUM_READ_I.
    marks.push_back(Pushed(7, 2, kBoardUser, kNow, MakeForumReadMarksBuffer({{5, 1}}), FORUM_MSG_TYPE_READ_MARKS));
    Batch(std::move(marks));
    EXPECT_EQ(Int("SELECT MSG_FLAG_NEW FROM FORUM_MESGLIST WHERE MSG_NUMID=1"), 0);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM FORUM_READ_I"), 0);
}

// A point announces the ids of a notice the user sent himself, and the message coming back with
// these ids is dropped. No row for 5:1 exists here, so it is the point and not the duplicate check
// that keeps the echo out.
TEST_F(ForumControllerTest, TheOwnEchoIsSkippedOnce)
{
    TProgressItem point;
    point.Point = std::make_unique<TShortMsgPoint>(5, 1);
    std::vector<TProgressItem> items;
    items.push_back(std::move(point));
    items.push_back(Pushed(5, 1, kBoardUser, kNow, Notice(QStringLiteral("S"), QStringLiteral("b"))));
    Batch(std::move(items));
    EXPECT_EQ(C.Thread()->ProcessCount(), 0);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM FORUM_MESGLIST"), 0); // the point alone: skipped
    std::vector<TProgressItem> again;
    // The point was used up by the first echo. The same message is now stored like any other, as
    // read, because the user is its sender.
    again.push_back(Pushed(5, 1, kBoardUser, kNow, Notice(QStringLiteral("S"), QStringLiteral("b"))));
    Batch(std::move(again));
    EXPECT_EQ(Int("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE MSG_FLAG_NEW=0"), 1);
}

// When 5:11 replaces 5:10 the row stays and takes the new ids, subject, text and change date.
// INCREMENT_ID and the first date are kept, so the notice keeps its place, while the operation
// counter moves on to show the change. The former version goes to FORUM_EDITEDMESG with the number
// that replaced it.
TEST_F(ForumControllerTest, AReplacementKeepsTheIdentityAndRecordsTheOldVersion)
{
    std::vector<TProgressItem> first;
    first.push_back(Pushed(5, 10, kOtherUser, kNow - 100, Notice(QStringLiteral("Old"), QStringLiteral("old text"))));
    Batch(std::move(first));
    // A read mark of the old version must not outlive it, which the count of 0 further down
    // checks.
    ASSERT_TRUE(C.DBInsertReadingSyncInfo(5, 10, 1, kNow - 100));
    const int inc = Int("SELECT INCREMENT_ID FROM FORUM_MESGLIST WHERE MSG_NUMID=10");
    const TRefTrailer ref{FORUM_REF_MODIFICATION, 5, 10};
    std::vector<TProgressItem> edit;
    edit.push_back(Pushed(5, 11, kOtherUser, kNow - 3, Notice(QStringLiteral("New"), QStringLiteral("new text"), &ref)));
    Batch(std::move(edit));
    EXPECT_EQ(Str("SELECT INCREMENT_ID||','||MSG_DATE_BEG||','||MSG_DATE_MOD||','||MSG_SEBJECT FROM FORUM_MESGLIST"),
              QStringLiteral("%1,%2,%3,New").arg(inc).arg(kNow - 100).arg(kNow - 3));
    EXPECT_GT(Int("SELECT OPERATION_INCREMENT_ID FROM FORUM_MESGLIST"), inc);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM FORUM_READ_I"), 0);
    EXPECT_EQ(Str("SELECT INCREMENT_ID||','||MSG_SERID||':'||MSG_NUMID||','||MSG_CURRNUMID||','||MSG_SUBJ||','||MSG_TEXT "
                  "FROM FORUM_EDITEDMESG"),
              QStringLiteral("%1,5:10,11,Old,old text").arg(inc));
    // Everything asked for again brings both versions back: the old one is not stored again.
    std::vector<TProgressItem> again;
    // The history table now knows that 5:10 was replaced, so the old version is refused. The
    // replacement 5:11 is already in the table and changes nothing either.
    again.push_back(Pushed(5, 10, kOtherUser, kNow - 100, Notice(QStringLiteral("Old"), QStringLiteral("old text"))));
    again.push_back(Pushed(5, 11, kOtherUser, kNow - 3, Notice(QStringLiteral("New"), QStringLiteral("new text"), &ref)));
    Batch(std::move(again));
    EXPECT_EQ(Str("SELECT COUNT(*)||','||MAX(MSG_NUMID)||','||MAX(INCREMENT_ID) FROM FORUM_MESGLIST"),
              QStringLiteral("1,11,%1").arg(inc));
    // Both versions and the old one again in one batch (a first receipt): the replacement
    // the batch stored itself keeps the old version out.
    B()->ExecuteSQL(QStringLiteral("DELETE FROM FORUM_MESGLIST"));
    // Both tables are emptied, so what the thread may have known from the earlier batches is not
    // backed by a row; the three items below have to settle it among themselves.
    B()->ExecuteSQL(QStringLiteral("DELETE FROM FORUM_EDITEDMESG"));
    std::vector<TProgressItem> one;
    one.push_back(Pushed(5, 10, kOtherUser, kNow - 100, Notice(QStringLiteral("Old"), QStringLiteral("old text"))));
    one.push_back(Pushed(5, 11, kOtherUser, kNow - 3, Notice(QStringLiteral("New"), QStringLiteral("new text"), &ref)));
    one.push_back(Pushed(5, 10, kOtherUser, kNow - 100, Notice(QStringLiteral("Old"), QStringLiteral("old text"))));
    Batch(std::move(one));
    EXPECT_EQ(Str("SELECT COUNT(*)||','||MAX(MSG_NUMID) FROM FORUM_MESGLIST"), QStringLiteral("1,11"));
}

// A material of the user first exists as a local row 0:900. When the server sends it back as 5:20,
// the material id in its content finds that row, which gets the server's ids and status 2 and
// keeps its INCREMENT_ID 3. A count of 1 shows that no second row was made.
TEST_F(ForumControllerTest, AWebMaterialCompletesItsLocalRow)
{
    ASSERT_TRUE(B()->ExecuteSQL(QStringLiteral(
        "INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_DATE_MOD, MSG_TTL, MSG_STATUS, MSG_PRIORITY, "
        "MSG_FLAG_NEW, SENDER_ID, PARENT_SERID, PARENT_NUMID, MSG_SEBJECT, MSG_CONTENT, FORUM_ID, ROOT_SERID, ROOT_NUMID, "
        "INCREMENT_ID, OPERATION_INCREMENT_ID, FORUM_CAT_ID, WEB_MATERIAL_ID) "
        "VALUES (0, 900, 100, 100, NULL, 1, 0, 0, 1001, 0, 0, 'W', '{}', 12, 0, 900, 3, 3, 9, 900)")));
    // The thread reads the own materials when it starts.
    C.SetHistoryBridge(nullptr);
    C.SetHistoryBridge(B());
    // The thread reads the stored materials on its own after the start, so the test has to wait
    // for the value; a batch given earlier could miss the local row.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return C.LastWebMaterialID.load() == 900; }));
    std::vector<TProgressItem> items;
    items.push_back(Pushed(5, 20, kBoardUser, kNow, Notice(QStringLiteral("W"), QStringLiteral("{\"darvo_material_id\":900}"))));
    Batch(std::move(items));
    EXPECT_EQ(Str("SELECT COUNT(*)||','||MSG_SERID||','||MSG_NUMID||','||MSG_STATUS||','||INCREMENT_ID FROM FORUM_MESGLIST"),
              QStringLiteral("1,5,20,2,3"));
}

TEST_F(ForumControllerTest, DeletingAnUnknownOrDeletedNoticeChangesNothing)
{
    std::vector<TProgressItem> first;
    first.push_back(Pushed(5, 1, kOtherUser, kNow - 10, Notice(QStringLiteral("S"), QStringLiteral("b"))));
    // The notice and its deletion come in the same batch, so the deletion must see a row that the
    // batch has not yet committed.
    first.push_back(Pushed(5, 2, kOtherUser, kNow - 9, Deletion(5, 1)));
    Batch(std::move(first));
    EXPECT_EQ(Int("SELECT MSG_STATUS FROM FORUM_MESGLIST WHERE MSG_NUMID=1"), FORUM_STATUS_DELETED);
    const QString before = Tables();
    std::vector<TProgressItem> again;
    again.push_back(Pushed(5, 3, kOtherUser, kNow - 5, Deletion(5, 1)));
    again.push_back(Pushed(5, 4, kOtherUser, kNow - 5, Deletion(5, 77)));
    Batch(std::move(again));
    EXPECT_EQ(Tables(), before);
}

// The server decides who may change a notice: a deletion, a new version or a modification in
// place from someone else than the stored author is applied and noted in the log.
TEST_F(ForumControllerTest, AChangeFromAnotherThanTheAuthorIsAppliedAndLogged)
{
    constexpr Cardinal kThird = 1003;
    // Opened before the first batch, so that the lines of all changes end up in the file.
    TForumLogFile log;
    const TRefTrailer ref2{FORUM_REF_MODIFICATION, 5, 2};
    const TRefTrailer ref3{FORUM_REF_MODIFICATION, 5, 3};
    QByteArray modified;
    {
        // A modification in place as the server writes it: the notice's layout with type 33.
        modified = Notice(QStringLiteral("M"), QStringLiteral("modified text"), &ref3);
        // The fourth byte holds the content type, so overwriting it turns the finished notice into
        // a modification in place. The rest of the layout, with the reference to 5:3, stays as it
        // was written.
        modified[3] = static_cast<char>(FORUM_CT_MODIFIED);
    }
    std::vector<TProgressItem> first;
    for (Cardinal n = 1; n <= 4; ++n)
        first.push_back(Pushed(5, n, kOtherUser, kNow - 50, Notice(QStringLiteral("S"), QStringLiteral("text %1").arg(n))));
    Batch(std::move(first));
    ASSERT_EQ(Int("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE MSG_STATUS=2"), 4);
    // A modification in place comes under the ids of the notice it changes.
    const struct
    {
        const char *Name;
        Cardinal NumID;
        QByteArray Content;
        const char *Query, *Expected, *Line;
    } cases[] = {
        {"deletion", 11, Deletion(5, 1), "SELECT MSG_STATUS FROM FORUM_MESGLIST WHERE MSG_NUMID=1", "5",
         "FORUM: notice 5:1 of author 1002 deleted by 1003"},
        {"new version", 12, Notice(QStringLiteral("N"), QStringLiteral("new text"), &ref2),
         "SELECT MSG_NUMID||','||MSG_CONTENT FROM FORUM_MESGLIST WHERE MSG_CONTENT='new text' OR MSG_NUMID=2", "12,new text",
         "FORUM: notice 5:2 of author 1002 replaced by 1003"},
        {"modification in place", 3, modified, "SELECT MSG_CONTENT FROM FORUM_MESGLIST WHERE MSG_NUMID=3", "modified text",
         "FORUM: notice 5:3 of author 1002 modified by 1003"},
    };
    for (const auto &c : cases) {
        std::vector<TProgressItem> items;
        items.push_back(Pushed(5, c.NumID, kThird, kNow - 5, c.Content));
        Batch(std::move(items));
        EXPECT_EQ(Str(QLatin1String(c.Query)), QLatin1String(c.Expected)) << c.Name;
        EXPECT_TRUE(log.Text().contains(QLatin1String(c.Line))) << c.Name;
    }
    // The author's own change is not noted.
    std::vector<TProgressItem> own;
    // Sender 1002 is the stored author of 5:4. The deletion is applied as before, but no line
    // about this notice may appear.
    own.push_back(Pushed(5, 20, kOtherUser, kNow - 5, Deletion(5, 4)));
    Batch(std::move(own));
    EXPECT_EQ(Int("SELECT MSG_STATUS FROM FORUM_MESGLIST WHERE MSG_NUMID=4"), FORUM_STATUS_DELETED);
    EXPECT_FALSE(log.Text().contains(QStringLiteral("5:4 of author")));
}

// A batch is one transaction: the receive thread stopped between two records, or the process
// killed (-9) in the middle of a large batch, leaves none of its notices and none of its ids,
// so the server's answer is asked for again whole; the same batch run through is all there.
TEST_F(ForumControllerTest, ABatchCutShortLeavesNothingAndAWholeOneEverything)
{
    // The process that is killed runs this test again; it finds the database of this one
    // through the environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const char kDirVar[] = "KYT_FORUM_BATCH_KILL_DIR";
    std::unique_ptr<QTemporaryDir> own;
    QString dir = qEnvironmentVariable(kDirVar);
    // Empty only in the process that starts the test: it makes the folder and leaves its path in
    // the environment. The child inherits the variable and so opens the same database file.
    if (dir.isEmpty()) {
        own = std::make_unique<QTemporaryDir>();
        dir = own->path();
        qputenv(kDirVar, dir.toLocal8Bit());
    }
    // Just the process that set the variable removes it; in the child the pointer is empty.
    const kyttest::TScopeExit unset([&own] {
        if (own)
            qunsetenv(kDirVar);
    });
    // A database apart from the fixture's, because FDir is a new folder in every process and the
    // child would not find the parent's rows there.
    THistoryDatabase db;
    ASSERT_TRUE(db.OnUserChanged(dir, kBoardUser, false));
    // A batch lets no waiting thread in here (the controller's own thread takes the database
    // as it starts): it is one transaction.
    const auto attach = [this](TADOSimpleBridge *aBridge) {
        C.SetHistoryBridge(aBridge);
        // Set after the attaching, since that is what provides the thread. The largest slice means
        // that the batch does not give way to others, and so does not commit in between.
        C.Thread()->SetHandOverSlice(std::numeric_limits<int>::max());
    };
    attach(db.Bridge());
    // Declared after the database, so it runs first and the controller lets go before the database
    // is closed.
    const kyttest::TScopeExit detach([this] { C.SetHistoryBridge(nullptr); });
    const auto batch = [this](Cardinal aCount) {
        std::vector<TProgressItem> items;
        const QByteArray content = Notice(QStringLiteral("Subject"), QString(300, QLatin1Char('x')));
        for (Cardinal n = 1; n <= aCount; ++n)
            items.push_back(Record(5, n, kOtherUser, kNow - 10, content));
        return items;
    };
    // Gives rows and highest stored id in one string. "0,0" means that neither is there: an id
    // without its notice would make the server's answer look received although it was lost.
    const QString stored = QStringLiteral("SELECT (SELECT COUNT(*) FROM FORUM_MESGLIST)||','||"
                                          "(SELECT IFNULL(MAX(IM_NUMID), 0) FROM INFOMSG WHERE IM_TYPE=103)");
    TADOSimpleBridge *b = db.Bridge();

    // Stopped between two records.
    {
        auto items = batch(50);
        C.Thread()->AfterItem = [this](int aDone) {
            // Asks the thread to end after 20 of 50 records. ProcessBatch notices it at the next
            // record, answers false and gives up the 20 already written.
            if (aDone == 20)
                C.Thread()->TerminateNew();
        };
        EXPECT_FALSE(C.Thread()->ProcessBatch(items));
        EXPECT_EQ(b->ExecuteGetOneStr(stored, QString()), QStringLiteral("0,0"));
    }
    // Killed in the middle of a large batch (its rows no longer fit in the page cache).
    constexpr Cardinal kLarge = 10000;
    // The thread was told to end above, so the controller is detached and attached again to get
    // one that runs and has no hook.
    C.SetHistoryBridge(nullptr);
    attach(b);
    EXPECT_EXIT(
        {
            auto items = batch(kLarge);
            C.Thread()->AfterItem = [](int aDone) {
                // At record 9900 of 10000, when nearly everything is written but not committed.
                // SIGKILL cannot be caught, so no clean-up code runs. Should the signal not come,
                // the exit with 0 below makes the check fail.
                if (aDone == static_cast<int>(kLarge) - 100)
                    std::raise(SIGKILL);
            };
            C.Thread()->ProcessBatch(items);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    // Reads from the parent what the child left in the shared file. The child's transaction was
    // not committed, so the database shows nothing of it.
    EXPECT_EQ(b->ExecuteGetOneStr(stored, QString()), QStringLiteral("0,0"));
    // Run through, the same batch is all there with its ids.
    auto items = batch(kLarge);
    // The hook with the kill was set in the child alone, so here the batch runs to its end and
    // gives "10000,10000".
    EXPECT_TRUE(C.Thread()->ProcessBatch(items));
    EXPECT_EQ(b->ExecuteGetOneStr(stored, QString()), QStringLiteral("%1,%1").arg(kLarge));
}

// A thread that waits for the history database while a batch is stored gets in between two
// records and sees what was stored before it; the batch then stores the rest with its ids.
TEST_F(ForumControllerTest, AThreadWaitingForTheDatabaseGetsInBetweenTwoRecordsOfABatch)
{
    QTemporaryDir dir;
    THistoryDatabase db;
    ASSERT_TRUE(db.OnUserChanged(dir.path(), kBoardUser, false));
    C.SetHistoryBridge(db.Bridge());
    // The hook refers to local variables of this test, so it is taken off before the controller
    // lets go of the database.
    const kyttest::TScopeExit detach([this] {
        C.Thread()->AfterItem = nullptr;
        C.SetHistoryBridge(nullptr);
    });
    TADOSimpleBridge *b = db.Bridge();
    std::vector<TProgressItem> items;
    for (Cardinal n = 1; n <= 10; ++n)
        items.push_back(Record(5, n, kOtherUser, kNow - 10, Notice(QStringLiteral("S"), QStringLiteral("x"))));
    // A slice of 0 makes the batch ready to hand over the database after any record as soon as
    // somebody waits for it.
    C.Thread()->SetHandOverSlice(0);
    kyttest::THistoryDBWaiter waiter(
        [b] { return b->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST"), -1); });
    // The waiter is told after every record how many are done and is to ask for the database at
    // the third.
    C.Thread()->AfterItem = [&](int aDone) { waiter.AfterRecord(aDone, 3); };
    EXPECT_TRUE(C.Thread()->ProcessBatch(items));
    ASSERT_TRUE(waiter.Join());
    // At the 3rd record, or soon after when the controller's own thread came first.
    EXPECT_GE(waiter.DoneAtEntry.load(), 3);
    EXPECT_LT(waiter.DoneAtEntry.load(), 10);
    // The waiter counted exactly the rows finished when it got in. What came before was thus
    // already visible to it, and no half-stored record was seen.
    EXPECT_EQ(waiter.Seen.load(), waiter.DoneAtEntry.load());
    EXPECT_EQ(b->ExecuteGetOneStr(QStringLiteral("SELECT (SELECT COUNT(*) FROM FORUM_MESGLIST)||','||"
                                                 "(SELECT IFNULL(MAX(IM_NUMID), 0) FROM INFOMSG WHERE IM_TYPE=103)"),
                                  QString()),
              QStringLiteral("10,10"));
}

// Goes the whole way of a push: taken from the session, queued to the thread, stored there,
// reported to the main thread. The reloading state serves as the signal, since it is set first and
// falls only when the end of a batch has been reported.
TEST_F(ForumControllerTest, APushedNoticeGoesThroughTheThreadToTheMainThread)
{
    TMessage reload{RM_FORUM_RELOAD_ALL, 0, 0, 0};
    C.OnKYTMessage(nullptr, reload);
    ASSERT_TRUE(C.ReloadingAll());
    auto job = std::make_shared<TRIPMJob>();
    job->SerID = 5;
    job->NumID = 30;
    job->ObjID = kOtherUser;
    job->MsgTime = static_cast<Cardinal>(kNow - 5);
    job->MsgType = FORUM_MSG_TYPE_FORUM;
    job->Content = Notice(QStringLiteral("S"), QStringLiteral("live"));
    bool freeJob = true, handled = false;
    // The controller claims the message and says that the caller must not free the job, because
    // the thread still has to read it.
    C.RcvRIPM(job, freeJob, handled);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(freeJob);
    // The end of the batch runs on the main thread once the rows are stored.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !C.ReloadingAll(); }));
    EXPECT_EQ(Str("SELECT MSG_CONTENT FROM FORUM_MESGLIST WHERE MSG_NUMID=30"), QStringLiteral("live"));
}

// Sends one board message of aUser on aSession and waits for the server's answer; aDone, when
// given, gets the finished job first (as the sending controller hands its notices over).
std::shared_ptr<TSIPMJob> SendBoardMessage(TOnlineClient &aSession, Cardinal aUser, const QByteArray &aContent,
                                           Cardinal aType = FORUM_MSG_TYPE_FORUM,
                                           std::function<void(const TIdJobPtr &)> aDone = nullptr)
{
    // Held by a shared pointer and copied into the callback, so an answer that comes after the
    // wait has given up does not write to a variable that is gone.
    auto done = std::make_shared<bool>(false);
    auto job = std::make_shared<TSIPMJob>(TJobNotifyEvent([done, aDone](const TIdJobPtr &aJob) {
                                              // The caller's function runs before the flag is set.
                                              // When SendBoardMessage returns after the answer,
                                              // the finished job has therefore already been handed
                                              // over.
                                              if (aDone)
                                                  aDone(aJob);
                                              *done = true;
                                          }),
                                          0, 0, aType, aUser, aContent, 0);
    EXPECT_TRUE(aSession.AddJob(job));
    EXPECT_TRUE(kyttest::WaitUntil([done] { return *done; }, 20000));
    return job;
}

// A session online with a test server as aUser for a test's scope; offline again at its end.
struct TBoardSession
{
    TBoardSession(TOnlineClient &aSession, const kyttest::TKytTestServer &aServer, Cardinal aUser, const QByteArray &aPassword)
        : Session(aSession), User(aUser), Kept(aSession.SubscribeDelayMs)
    {
        // Shortens the wait before subscribing for the test. The former value was taken in the
        // initialiser list, before this line, and is put back by the destructor.
        Session.SubscribeDelayMs = 10;
        Session.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), aServer.Port(), true);
        Session.SetUser(aUser, aPassword);
        Session.SetStrStatus(QStringLiteral("OnLine"));
        // A constructor cannot stop the test with ASSERT, so the outcome is kept in Online and
        // each user of the struct has to check it.
        Online = kyttest::WaitUntil([this] { return Session.IsOnline(); }, 20000);
    }
    ~TBoardSession()
    {
        // An empty status takes the session offline. The destructor waits for that, at most 5
        // seconds, before restoring the delay, so the next test does not meet a session still
        // closing.
        Session.SetStrStatus(QString());
        kyttest::WaitUntil([this] { return !Session.IsOnline(); }, 5000);
        Session.SubscribeDelayMs = Kept;
    }
    std::shared_ptr<TSIPMJob> Send(const QByteArray &aContent, Cardinal aType = FORUM_MSG_TYPE_FORUM,
                                   std::function<void(const TIdJobPtr &)> aDone = nullptr)
    {
        return SendBoardMessage(Session, User, aContent, aType, std::move(aDone));
    }

    // The session belongs to the caller and has to outlive this object, which still uses it in the
    // destructor.
    TOnlineClient &Session;
    Cardinal User;
    Integer Kept;
    bool Online = false;
};

// End to end with two users. 1002, on a client of his own, posts to the board while 1001 is
// offline and again once 1001 is online: 1001 gets the first by time at sign-in and the second
// live, each once and unread. 1001's own notice, stored from the server's answer as the sending
// controller hands it over, is not stored again from its echo. 1002's new version (reference
// kind 3) and his deletion, sent by his board controller as the classic frame does, arrive and
// are applied; the same from 1001 the server refuses. A read mark 1001 made elsewhere is kept by
// the server and comes with the read-mark history when everything is asked for again.
TEST_F(ForumControllerTest, TwoUsersThroughTheServer)
{
    static const QByteArray kAuthorPassword("the second user's password, also longer than thirty-two bytes");
    // The notices now pass through a running server and carry real times, so the fixed clock and
    // its limit are replaced by the real time; otherwise they would be judged by dates that do not
    // belong together.
    C.Clock = [] { return GetUTCUnixNow(); };
    C.SetNewNoticeLimit(GetUTCUnixNow() - FORUM_NEW_NOTICE_SPAN);
    TForumLogFile log;
    auto server = kyttest::StartServer();
    kyttest::TTestUser second;
    second.Id = kOtherUser;
    second.Password = kAuthorPassword;
    // The second user must be known to the server before his session signs in below.
    server->Users().Add(second);

    // 1002's client: his session and his board controller (no database of its own here: it
    // only sends, through his session).
    TOnlineClient authorSession(nullptr);
    TBoardSession author(authorSession, *server, kOtherUser, kAuthorPassword);
    ASSERT_TRUE(author.Online);
    TForumController authorBoards;
    authorBoards.SetCurrentUserID(kOtherUser);
    authorBoards.SetCatalogClient(&FCatalogs);
    // Sends the jobs of this controller through the second user's session, so the server sees 1002
    // as the sender of the changes.
    authorBoards.JobSink = [&authorSession](const TIdJobPtr &aJob) { return authorSession.AddJob(aJob); };

    // The stored row of a message: count, read state, status, content.
    const auto row = [this](const std::shared_ptr<TSIPMJob> &aJob) {
        return Str(QStringLiteral("SELECT COUNT(*)||','||IFNULL(MAX(MSG_FLAG_NEW), '')||','||IFNULL(MAX(MSG_STATUS), '')||','||"
                                  "IFNULL(MAX(MSG_CONTENT), '') FROM FORUM_MESGLIST WHERE MSG_SERID=%1 AND MSG_NUMID=%2")
                       .arg(aJob->SerID)
                       .arg(aJob->NumID));
    };

    const auto away = author.Send(Notice(QStringLiteral("Away"), QStringLiteral("while away")));
    ASSERT_EQ(away->ErrorCode(), 0);
    TBoardSession online(*OnlineClient(), *server, kBoardUser, kyttest::kSessionPassword);
    ASSERT_TRUE(online.Online);
    // Being online is not enough: the subscription must stand as well, or the next notice would
    // not arrive live.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return C.IsSubscribed() && row(away) == QStringLiteral("1,1,2,while away"); }, 20000))
        << C.ObjState().Bits() << " " << row(away).toStdString();
    const auto live = author.Send(Notice(QStringLiteral("Live"), QStringLiteral("after")));
    ASSERT_EQ(live->ErrorCode(), 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return row(live) == QStringLiteral("1,1,2,after"); }, 20000)) << row(live).toStdString();

    const auto mine = online.Send(Notice(QStringLiteral("Mine"), QStringLiteral("my text")), FORUM_MSG_TYPE_FORUM,
                                  [this](const TIdJobPtr &aJob) { C.OnRcvSyncHistory(aJob); });
    ASSERT_EQ(mine->ErrorCode(), 0);
    const QString echo = QStringLiteral("FORUM: own notice echo %1:%2 skipped").arg(mine->SerID).arg(mine->NumID);
    // The echo is skipped inside the thread's batch; the row is seen once that batch commits.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return log.Text().contains(echo) && row(mine) == QStringLiteral("1,0,2,my text"); }, 20000))
        << row(mine).toStdString();

    const int inc = Int(QStringLiteral("SELECT INCREMENT_ID FROM FORUM_MESGLIST WHERE MSG_NUMID=%1").arg(live->NumID));
    const TRefTrailer ref{FORUM_REF_MODIFICATION, live->SerID, live->NumID};
    const auto edit = author.Send(Notice(QStringLiteral("Live 2"), QStringLiteral("edited"), &ref));
    ASSERT_EQ(edit->ErrorCode(), 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return row(edit) == QStringLiteral("1,1,2,edited"); }, 20000)) << row(edit).toStdString();
    // The old ids no longer have a row, because the replacement took it over. The counter value
    // checked next is therefore the same as before the edit, and the text "after" is now in the
    // history.
    EXPECT_EQ(row(live), QStringLiteral("0,,,"));
    EXPECT_EQ(Int(QStringLiteral("SELECT INCREMENT_ID FROM FORUM_MESGLIST WHERE MSG_NUMID=%1").arg(edit->NumID)), inc);
    EXPECT_EQ(Str("SELECT MSG_TEXT FROM FORUM_EDITEDMESG"), QStringLiteral("after"));

    // 1001 may neither replace nor delete 1002's notice.
    const TRefTrailer theirs{FORUM_REF_MODIFICATION, edit->SerID, edit->NumID};
    // The error comes back in the job's answer, and the row checked below stays unchanged because
    // the server passes nothing on.
    EXPECT_EQ(online.Send(Notice(QStringLiteral("X"), QStringLiteral("forged"), &theirs))->ErrorCode(), 43);
    EXPECT_EQ(online.Send(Deletion(edit->SerID, edit->NumID))->ErrorCode(), 43);
    EXPECT_EQ(row(edit), QStringLiteral("1,1,2,edited"));

    TFVBRec rec;
    rec.SerID = edit->SerID;
    rec.NumID = edit->NumID;
    rec.ForumID = 12;
    QString error;
    // Without prolongation this sends a deletion and nothing else, by the same call as the classic
    // frame.
    ASSERT_TRUE(authorBoards.SendNoticeChanges({rec}, false, error)) << error.toStdString();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return row(edit) == QStringLiteral("1,0,5,"); }, 20000)) << row(edit).toStdString();
    EXPECT_EQ(Int("SELECT COUNT(*) FROM FORUM_MESGLIST"), 3); // away, mine, the deleted one
    EXPECT_EQ(Int("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE MSG_CONTENT='forged'"), 0);
    EXPECT_FALSE(log.Text().contains(QStringLiteral(" of author "))); // only the authors changed their notices

    // The first user tells the server that the notice was read, as another client of his would.
    // His own table is left alone here, so the notice can become read only through the reload that
    // follows.
    ASSERT_EQ(online.Send(MakeForumReadMarksBuffer({{away->SerID, away->NumID}}), FORUM_MSG_TYPE_READ_MARKS)->ErrorCode(), 0);
    TMessage reload{RM_FORUM_RELOAD_ALL, 0, 0, 0};
    C.OnKYTMessage(nullptr, reload);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return row(away) == QStringLiteral("1,0,2,while away") && C.ReadMarksDate() > 0; }, 20000))
        << row(away).toStdString();
    // Everything has been asked for again, yet the deleted notice stays deleted, the replaced
    // version does not come back and the number of rows is still 3.
    EXPECT_EQ(row(edit), QStringLiteral("1,0,5,"));
    EXPECT_EQ(row(live), QStringLiteral("0,,,"));
    EXPECT_EQ(Int("SELECT COUNT(*) FROM FORUM_MESGLIST"), 3);
}

} // namespace
