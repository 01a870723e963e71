// Notices on the sending road: the boards' store registers its link, a notice written here is
// stored unsent and leaves with the notice pass as one group, the server's answer gives the
// row its ids, date and live state (a thread start its server ids as root, a reply held back
// until then), a new version of a notice takes the old one's place and leaves naming it, a
// row is handed over before its group leaves and a crash neither loses nor doubles it, and
// the deletion of a notice reports its result to the window that asked.
#include "ZUD/Messages/Data/SendingController.h"

#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Messages/Data/LocalStoreData.h"
#include "ZUD/Messages/Data/MsgController.h"

#include "SDK/UnitDbBridges.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "platform/Messages.h"

#include "TCPClient/OnlineClient.h"
#include "tests/TCPClient/SessionFixture.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

constexpr Cardinal kNoticeMe = 3003;
constexpr Int64 kNoticeNow = 1700001000;

struct TNoticeSession : TSendSession
{
    bool IsOnline() override { return Online; }
    bool AddJob(const TIdJobPtr &aJob) override
    {
        if (Refuse)
            return false;
        if (OnAdd)
            OnAdd(aJob);
        Jobs.push_back(aJob);
        return true;
    }
    std::function<void(const TIdJobPtr &)> OnAdd;
    bool Online = true;
    bool Refuse = false;
    std::vector<TIdJobPtr> Jobs;
};

struct TNoticeScheduler : TSendScheduler
{
    void Schedule(TSendPassKind aKind, Cardinal aDelayMs) override { Requests.emplace_back(aKind, aDelayMs); }
    std::vector<std::pair<TSendPassKind, Cardinal>> Requests;
};

QByteArray NoticeHex(const char *aHex)
{
    return QByteArray::fromHex(QByteArray(aHex).replace(' ', ""));
}

class SendingNoticesTest : public ::testing::Test
{
protected:
    SendingNoticesTest() : Messages(AcquireMsgController())
    {
        auto *forums = Catalogs.EnsureExsistCatalog(FORUM_CATALOG_ID, &NewCatalogOf<TCatalogForums>);
        Forum = dynamic_cast<TForumElement *>(forums->AddElement(12, QStringLiteral("Forum"), QString(), 0));
        db.OnUserChanged(dir.path(), kNoticeMe, false);
        Messages->SetBridge(db.Bridge());
        Messages->SetCurrentUserID(kNoticeMe);
        Boards.Clock = [] { return kNoticeNow; };
        Boards.SetCurrentUserID(kNoticeMe);
        Boards.SetCatalogClient(&Catalogs);
        Boards.SetHistoryBridge(db.Bridge());
        // The board's organisation key, set after the store's opening worked out the boards'
        // permissions (the catalogue holds no organisation of its own for the board).
        TGUID org;
        for (int i = 0; i < 16; ++i)
            org.Bytes[static_cast<size_t>(i)] = static_cast<Byte>(0xA0 + i);
        Forum->SetOrgGuid(org);
        Sending = std::make_unique<TSendingController>(Messages);
        Sending->SetSession(&Session);
        Sending->SetScheduler(&Scheduler);
    }
    ~SendingNoticesTest() override
    {
        Sending.reset();
        Boards.SetHistoryBridge(nullptr);
        Messages->SetBridge(nullptr);
        ReleaseMsgController();
    }
    int Int(const QString &aSQL) { return db.Bridge()->ExecuteGetOneInt(aSQL, -9); }
    QString Str(const QString &aSQL) { return db.Bridge()->ExecuteGetOneStr(aSQL, QStringLiteral("<none>")); }
    Cardinal Post(const QString &aText, Cardinal aRootSer = 0, Cardinal aRootNum = 0, Cardinal aParentSer = 0,
                  Cardinal aParentNum = 0)
    {
        QString error;
        EXPECT_TRUE(Sending->SendNotice(0, Forum, aText, false, error, aRootSer, aRootNum, aParentSer, aParentNum))
            << error.toStdString();
        return static_cast<Cardinal>(Int(QStringLiteral("SELECT MAX(MSG_NUMID) FROM FORUM_MESGLIST WHERE MSG_SERID=0")));
    }
    // The hand-over stamp of an unsent row (MSG_DATE_MOD; 0 while not handed over).
    int Handed(Cardinal aNum)
    {
        return db.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT MSG_DATE_MOD FROM FORUM_MESGLIST WHERE MSG_SERID=0 AND "
                                                            "MSG_NUMID=?"),
                                             -9, {qint64(aNum)});
    }
    // A live notice of this user as the receive thread stores it; answers its INCREMENT_ID.
    int StoreLive(Cardinal aSerID, Cardinal aNumID, const QString &aText, Int64 aDate)
    {
        TForumNoticeRow row;
        row.SerID = aSerID;
        row.NumID = aNumID;
        row.SenderID = Boards.CurrentUserID();
        row.DateBeg = row.DateMod = aDate;
        row.ForumID = 12;
        row.ForumCatID = FORUM_CATALOG_ID;
        row.Content = aText;
        EXPECT_TRUE(Boards.DBInsertPosted(row));
        return Int(QStringLiteral("SELECT INCREMENT_ID FROM FORUM_MESGLIST WHERE MSG_SERID=%1 AND MSG_NUMID=%2")
                       .arg(aSerID)
                       .arg(aNumID));
    }
    void Answer(const std::shared_ptr<TGroupOfJobs> &aGroup, Cardinal aSerID, Cardinal aNumID, Cardinal aTime)
    {
        auto job = Member(aGroup, 0);
        job->SerID = aSerID;
        job->NumID = aNumID;
        job->MsgTime = aTime;
        aGroup->OnJobDone(aGroup);
    }
    std::shared_ptr<TGroupOfJobs> Group(size_t aIndex) { return std::dynamic_pointer_cast<TGroupOfJobs>(Session.Jobs.at(aIndex)); }
    static std::shared_ptr<TSIPMJob> Member(const std::shared_ptr<TGroupOfJobs> &aGroup, int aIndex)
    {
        return std::dynamic_pointer_cast<TSIPMJob>(aGroup->GetJobByIndex(aIndex));
    }

    QTemporaryDir dir;
    THistoryDatabase db;
    TMsgController *Messages;
    TBaseCatalogClient Catalogs;
    TForumElement *Forum = nullptr;
    TForumController Boards;
    TNoticeSession Session;
    TNoticeScheduler Scheduler;
    std::unique_ptr<TSendingController> Sending;
};

} // namespace

TEST_F(SendingNoticesTest, ANoticeIsStoredUnsentAndLeavesWithThePassAsItsGoldenBytes)
{
    ASSERT_NE(SendPassLink(spNotices), nullptr);
    Session.Online = false;
    const Cardinal num = Post(QStringLiteral("hi"));
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE MSG_SERID=0 AND MSG_STATUS=0 AND "
                                 "MSG_FLAG_NEW=0 AND SENDER_ID=3003 AND FORUM_ID=12 AND FORUM_CAT_ID=9")),
              1);
    ASSERT_EQ(Scheduler.Requests.size(), 1u);
    EXPECT_EQ(Scheduler.Requests[0], std::make_pair(spNotices, Cardinal(0)));
    Sending->RunPass(spNotices);
    EXPECT_TRUE(Session.Jobs.empty());

    Session.Online = true;
    Sending->RunPass(spNotices);
    ASSERT_EQ(Session.Jobs.size(), 1u);
    auto group = Group(0);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->Count(), 1);
    auto job = Member(group, 0);
    EXPECT_EQ(job->MsgType, 26377u);
    EXPECT_EQ(job->ObjID, kNoticeMe);
    EXPECT_EQ(job->LocSerID, 0u);
    EXPECT_EQ(job->LocNumID, num);
    EXPECT_EQ(job->TTL, 0u);
    // Header, the organisation's key, forum 12 of catalogue 9, a thread start (root and
    // parent 0), no subject, the text.
    EXPECT_EQ(job->Content.toHex(' ').toStdString(),
              NoticeHex("01010017 A0A1A2A3A4A5A6A7A8A9AAABACADAEAF 0C000000 09000000 00000000 00000000 00000000 "
                        "00000000 00000000 02000000 6869")
                  .toHex(' ')
                  .toStdString());
    EXPECT_TRUE(Sending->BatchInFlight(spNotices));
    // Meanwhile another request only counts.
    Sending->RunPass(spNotices);
    EXPECT_EQ(Session.Jobs.size(), 1u);
    EXPECT_EQ(Sending->NeedCount(spNotices), 1);

    Scheduler.Requests.clear();
    job->SerID = 44;
    job->NumID = 5005;
    job->MsgTime = 1700001100;
    group->OnJobDone(group);
    EXPECT_EQ(Str(QStringLiteral("SELECT MSG_SERID||':'||MSG_NUMID||':'||MSG_DATE_BEG||':'||MSG_STATUS||':'||ROOT_SERID||"
                                 "':'||ROOT_NUMID FROM FORUM_MESGLIST")),
              QStringLiteral("44:5005:1700001100:2:44:5005"));
    EXPECT_FALSE(Sending->BatchInFlight(spNotices));
    EXPECT_EQ(Scheduler.Requests, (std::vector<std::pair<TSendPassKind, Cardinal>>{{spNotices, 250}}));
}

// A notice's picture goes up on the background queue, the pass not waiting for it; the pass
// that follows the upload sends the notice with the file store's address in place of its key.
TEST_F(SendingNoticesTest, ANoticesPictureGoesUpFirstAndTheNoticeCarriesItsAddress)
{
    struct TNoticeUploader : TAttachmentUploader
    {
        bool Upload(const QByteArray &, QString &aUrl, QString &) override
        {
            aUrl = QStringLiteral("https://files.example/n%1.jpg").arg(++Calls);
            return true;
        }
        std::atomic<int> Calls{0};
    } uploader;
    TLocalStoreData pictures(db.Bridge());
    pictures.SetUploader(&uploader);
    Sending->SetLocalStore(&pictures);
    QString error;
    const QString key = pictures.StoreAttachment({QStringLiteral("BRD"), FORUM_CATALOG_ID, 12}, "J", "P", error);
    ASSERT_FALSE(key.isEmpty()) << error.toStdString();
    Post(QStringLiteral("[attachments]%1[/attachments]смотрите").arg(key));
    Scheduler.Requests.clear();
    Sending->RunPass(spNotices);
    EXPECT_TRUE(Session.Jobs.empty());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !Scheduler.Requests.empty(); }, 15000));
    EXPECT_EQ(Scheduler.Requests, (std::vector<std::pair<TSendPassKind, Cardinal>>{{spNotices, 0}}));
    EXPECT_EQ(uploader.Calls.load(), 1);
    Sending->RunPass(spNotices);
    ASSERT_EQ(Session.Jobs.size(), 1u);
    EXPECT_TRUE(Member(Group(0), 0)->Content.contains("[attachments]https://files.example/n1.jpg[/attachments]"));
    EXPECT_FALSE(Member(Group(0), 0)->Content.contains("localbuf://"));
    Sending->SetLocalStore(nullptr);
}

TEST_F(SendingNoticesTest, AReplyToALocalThreadStartWaitsForItsServerIds)
{
    const Cardinal start = Post(QStringLiteral("start"));
    Post(QStringLiteral("reply"), 0, start, 0, start);
    Sending->RunPass(spNotices);
    ASSERT_EQ(Session.Jobs.size(), 1u);
    auto group = Group(0);
    ASSERT_EQ(group->Count(), 1);
    auto first = Member(group, 0);
    EXPECT_EQ(first->LocNumID, start);
    first->SerID = 45;
    first->NumID = 6006;
    first->MsgTime = 1700001200;
    Scheduler.Requests.clear();
    group->OnJobDone(group);
    // The reply now names the thread by its server ids and goes in a pass soon after.
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE MSG_SERID=0 AND ROOT_SERID=45 AND "
                                 "ROOT_NUMID=6006 AND PARENT_SERID=45 AND PARENT_NUMID=6006")),
              1);
    ASSERT_FALSE(Scheduler.Requests.empty());
    EXPECT_EQ(Scheduler.Requests[0], std::make_pair(spNotices, Cardinal(250)));
    Sending->RunPass(spNotices);
    ASSERT_EQ(Session.Jobs.size(), 2u);
    auto reply = Member(Group(1), 0);
    // Root 45:6006 and parent 45:6006 after forum 12 of catalogue 9.
    EXPECT_EQ(reply->Content.mid(28, 16).toHex().toStdString(), NoticeHex("2D00000076170000 2D00000076170000").toHex().toStdString());
}

TEST_F(SendingNoticesTest, AFailedOrRefusedNoticeStaysUnsentForTheNextPass)
{
    const Cardinal num = Post(QStringLiteral("again"));
    Session.Refuse = true;
    Sending->RunPass(spNotices);
    EXPECT_TRUE(Session.Jobs.empty());
    EXPECT_FALSE(Sending->BatchInFlight(spNotices));
    Session.Refuse = false;
    Sending->RunPass(spNotices);
    ASSERT_EQ(Session.Jobs.size(), 1u);
    auto group = Group(0);
    group->ReceiveError(esServer, 5);
    group->OnJobDone(group);
    EXPECT_FALSE(Sending->BatchInFlight(spNotices));
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE MSG_SERID=0 AND MSG_STATUS=0 AND MSG_NUMID=%1")
                      .arg(num)),
              1);
    Sending->RunPass(spNotices);
    EXPECT_EQ(Session.Jobs.size(), 2u);
}

TEST_F(SendingNoticesTest, WhatSendNoticeRefusesAndWhy)
{
    QString error;
    EXPECT_FALSE(Sending->SendNotice(0, nullptr, QStringLiteral("x"), false, error));
    EXPECT_EQ(error, QStringLiteral("Необходимо указать ленту"));
    // The board store closed: nothing is stored.
    Boards.SetHistoryBridge(nullptr);
    EXPECT_FALSE(Sending->SendNotice(0, Forum, QStringLiteral("x"), false, error));
    EXPECT_EQ(error, QStringLiteral("Не удалось сохранить объявление в базу данных"));
    // No board store at all: false and no text.
    RegisterSendPassLink(spNotices, nullptr);
    error = QStringLiteral("old");
    EXPECT_FALSE(Sending->SendNotice(0, Forum, QStringLiteral("x"), false, error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(Scheduler.Requests.empty());
}

TEST_F(SendingNoticesTest, ADeletionGoesAsItsGoldenBytesAndItsResultReachesTheWindow)
{
    std::vector<std::pair<WPARAM, LPARAM>> results;
    HWND window = AllocateHWnd([&](TMessage &aMsg) {
        if (aMsg.Msg == 25159)
            results.emplace_back(aMsg.WParam, aMsg.LParam);
    });
    QString error;
    ASSERT_TRUE(Sending->SendDeleteNotice(window, 0x11223344, 0x55667788, Forum, error));
    ASSERT_EQ(Session.Jobs.size(), 1u);
    auto job = std::dynamic_pointer_cast<TSIPMJob>(Session.Jobs[0]);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->MsgType, 26377u);
    EXPECT_EQ(job->TTL, 0xFFFFFFFFu);
    EXPECT_EQ(job->LocSerID, 0x11223344u);
    EXPECT_EQ(job->LocNumID, 0x55667788u);
    EXPECT_EQ(job->Content.toHex(' ').toStdString(),
              NoticeHex("01010018 A0A1A2A3A4A5A6A7A8A9AAABACADAEAF 44332211 88776655").toHex(' ').toStdString());
    job->OnJobDone(job);
    ASSERT_TRUE(Sending->SendDeleteNotice(window, 1, 2, Forum, error));
    Session.Jobs[1]->ReceiveError(esServer, 7);
    Session.Jobs[1]->OnJobDone(Session.Jobs[1]);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[0], std::make_pair(WPARAM(job->ErrorSender()), LPARAM(0)));
    EXPECT_EQ(results[1], std::make_pair(WPARAM(esServer), LPARAM(7)));
    // Without a forum nothing can be made; a refusing session says no without a text.
    EXPECT_FALSE(Sending->SendDeleteNotice(window, 1, 2, nullptr, error));
    EXPECT_EQ(error, QStringLiteral("Внутренняя ошибка программы. Сообщение не удалено"));
    Session.Refuse = true;
    error.clear();
    EXPECT_FALSE(Sending->SendDeleteNotice(window, 1, 2, Forum, error));
    EXPECT_TRUE(error.isEmpty());
    DeallocateHWnd(window);
}

TEST_F(SendingNoticesTest, ANewVersionTakesTheOldOnesPlaceAndLeavesNamingItAsItsGoldenBytes)
{
    const int inc = StoreLive(44, 5005, QStringLiteral("old"), 1700000000);
    QString error;
    ASSERT_TRUE(Sending->SendModifiedNotice(0, Forum, 44, 5005, QStringLiteral("new"), false, error)) << error.toStdString();
    EXPECT_EQ(Scheduler.Requests, (std::vector<std::pair<TSendPassKind, Cardinal>>{{spNotices, 0}}));
    // Here at once: the old row is gone, the new one waits under local ids with the notice's
    // identity, publication time and thread, and the edit history keeps the old text.
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST")), 1);
    const QString row = QStringLiteral("SELECT MSG_SERID||':'||MSG_NUMID||':'||INCREMENT_ID||':'||MSG_DATE_BEG||':'||"
                                       "MSG_STATUS||':'||ROOT_SERID||':'||ROOT_NUMID||':'||MSG_CONTENT FROM FORUM_MESGLIST");
    EXPECT_EQ(Str(row), QStringLiteral("0:%1:%1:1700000000:0:44:5005:new").arg(inc));
    EXPECT_EQ(Str(QStringLiteral("SELECT INCREMENT_ID||':'||MSG_SERID||':'||MSG_NUMID||':'||MSG_NEWSERID||':'||MSG_NEWNUMID||"
                                 "':'||MSG_TEXT FROM FORUM_EDITEDMESG")),
              QStringLiteral("%1:44:5005:0:%1:old").arg(inc));

    Sending->RunPass(spNotices);
    ASSERT_EQ(Session.Jobs.size(), 1u);
    auto group = Group(0);
    ASSERT_EQ(group->Count(), 1);
    auto job = Member(group, 0);
    EXPECT_EQ(job->LocNumID, static_cast<Cardinal>(inc));
    EXPECT_EQ(job->MsgType, 26377u);
    // A notice of the thread of 44:5005 (its own), no parent, no subject, the new text, then
    // the modification reference naming 44:5005.
    EXPECT_EQ(job->Content.toHex(' ').toStdString(),
              NoticeHex("01010017 A0A1A2A3A4A5A6A7A8A9AAABACADAEAF 0C000000 09000000 2C000000 8D130000 00000000 "
                        "00000000 00000000 03000000 6E6577 03 2C000000 8D130000")
                  .toHex(' ')
                  .toStdString());

    Answer(group, 46, 7007, 1700002000);
    EXPECT_EQ(Str(row), QStringLiteral("46:7007:%1:1700000000:2:44:5005:new").arg(inc));
    EXPECT_EQ(Int(QStringLiteral("SELECT MSG_DATE_MOD FROM FORUM_MESGLIST")), 1700002000);
    EXPECT_EQ(Str(QStringLiteral("SELECT MSG_NEWSERID||':'||MSG_NEWNUMID||':'||MSG_CURRSERID||':'||MSG_CURRNUMID FROM "
                                 "FORUM_EDITEDMESG")),
              QStringLiteral("46:7007:46:7007"));
}

TEST_F(SendingNoticesTest, ANewVersionOfANoticeNotTakenYetOnlyChangesItsTextAndNoneIsMadeOfWhatIsNotLive)
{
    Session.Online = false;
    const Cardinal num = Post(QStringLiteral("first"));
    QString error;
    ASSERT_TRUE(Sending->SendModifiedNotice(0, Forum, 0, num, QStringLiteral("second"), true, error));
    EXPECT_EQ(Str(QStringLiteral("SELECT MSG_NUMID||':'||MSG_CONTENT||':'||MSG_PRIORITY FROM FORUM_MESGLIST WHERE "
                                 "MSG_SERID=0")),
              QStringLiteral("%1:second:1").arg(num));
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM FORUM_EDITEDMESG")), 0);
    // Once handed over it has left as it was: it changes no more.
    Session.Online = true;
    Sending->RunPass(spNotices);
    ASSERT_EQ(Session.Jobs.size(), 1u);
    const QString refused = QStringLiteral("Не удалось сохранить объявление в базу данных");
    EXPECT_FALSE(Sending->SendModifiedNotice(0, Forum, 0, num, QStringLiteral("third"), false, error));
    EXPECT_EQ(error, refused);
    // A notice not stored, a deleted one and no notice at all get no new version.
    StoreLive(50, 60, QStringLiteral("gone"), 1700000000);
    Boards.DBDeleteMessage(50, 60, 1700000100);
    const std::pair<Cardinal, Cardinal> cases[] = {{99, 98}, {50, 60}, {0, 0}};
    for (const auto &c : cases) {
        error.clear();
        EXPECT_FALSE(Sending->SendModifiedNotice(0, Forum, c.first, c.second, QStringLiteral("x"), false, error));
        EXPECT_EQ(error, refused);
    }
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM FORUM_EDITEDMESG")), 0);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST")), 2);
}

TEST_F(SendingNoticesTest, EveryRowIsHandedOverBeforeItsGroupLeavesAndStaysSoOnlyWhenItMayBeStored)
{
    std::vector<int> handedWhenTaken;
    Session.OnAdd = [&](const TIdJobPtr &aJob) {
        auto group = std::dynamic_pointer_cast<TGroupOfJobs>(aJob);
        for (int i = 0; group && i < group->Count(); ++i)
            handedWhenTaken.push_back(Handed(Member(group, i)->LocNumID));
    };
    struct TCase
    {
        TErrorSender Sender;
        Integer Code;
        bool StaysHanded;
    };
    const TCase cases[] = {{esServer, 5, false}, {esClient, 1, false}, {esUser, ueResultUnknown, true}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Code);
        const Cardinal num = Post(QStringLiteral("x%1").arg(c.Code));
        Sending->RunPass(spNotices);
        auto group = Group(Session.Jobs.size() - 1);
        ASSERT_EQ(group->Count(), 1);
        ASSERT_FALSE(handedWhenTaken.empty());
        EXPECT_EQ(handedWhenTaken.back(), kNoticeNow);
        Member(group, 0)->ReceiveError(c.Sender, c.Code);
        group->OnJobDone(group);
        EXPECT_FALSE(Sending->BatchInFlight(spNotices));
        EXPECT_EQ(Handed(num) != 0, c.StaysHanded);
        // Only a row not handed over goes with the next pass.
        const size_t before = Session.Jobs.size();
        Sending->RunPass(spNotices);
        EXPECT_EQ(Session.Jobs.size(), before + (c.StaysHanded ? 0 : 1));
        if (Session.Jobs.size() > before) {
            Member(Group(before), 0)->ReceiveError(esServer, 5);
            Group(before)->OnJobDone(Group(before));
        }
        db.Bridge()->ExecuteSQL(QStringLiteral("DELETE FROM FORUM_MESGLIST WHERE MSG_SERID=0"));
    }
    // A group the session refuses leaves nothing handed over.
    const Cardinal num = Post(QStringLiteral("refused"));
    Session.Refuse = true;
    Sending->RunPass(spNotices);
    EXPECT_EQ(Handed(num), 0);
}

TEST_F(SendingNoticesTest, AfterARestartAHandedNoticeWaitsForTheHistoryAnswerAndTakesItsOwnCopy)
{
    // What a run killed after handing two notices over left: one reached the server (its copy
    // comes back in the history answer), one did not; a reply to the first waits for its ids.
    Session.Online = false;
    const Cardinal arrived = Post(QStringLiteral("arrived"));
    const Cardinal lost = Post(QStringLiteral("lost"));
    const Cardinal reply = Post(QStringLiteral("reply"), 0, arrived, 0, arrived);
    const int handedAt = 1700000400;
    db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_DATE_MOD=%1 WHERE MSG_NUMID IN (%2, %3)")
                                .arg(handedAt)
                                .arg(arrived)
                                .arg(lost));
    Sending = std::make_unique<TSendingController>(Messages);
    Sending->SetSession(&Session);
    Sending->SetScheduler(&Scheduler);
    Session.Online = true;
    Sending->RunPass(spNotices);
    EXPECT_TRUE(Session.Jobs.empty());

    StoreLive(91, 5001, QStringLiteral("arrived"), handedAt + 2);
    Scheduler.Requests.clear();
    // The session's history answer of both board types, stored by the receive thread.
    auto answer = std::make_shared<TGroupOfJobs>();
    answer->AddJob(std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 104, 0));
    answer->AddJob(std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 103, 0));
    Boards.OnRcvGroupDone(answer);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Handed(lost) == 0; }));
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE MSG_CONTENT='arrived'")), 1);
    EXPECT_EQ(Str(QStringLiteral("SELECT MSG_SERID||':'||MSG_NUMID||':'||MSG_STATUS||':'||ROOT_SERID||':'||ROOT_NUMID||':'||"
                                 "INCREMENT_ID FROM FORUM_MESGLIST WHERE MSG_CONTENT='arrived'")),
              QStringLiteral("91:5001:2:91:5001:%1").arg(arrived));
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE MSG_SERID=0 AND ROOT_SERID=91 AND "
                                 "ROOT_NUMID=5001 AND PARENT_SERID=91 AND PARENT_NUMID=5001")),
              1);
    ASSERT_FALSE(Scheduler.Requests.empty());
    EXPECT_EQ(Scheduler.Requests[0], std::make_pair(spNotices, Cardinal(0)));
    Sending->RunPass(spNotices);
    ASSERT_EQ(Session.Jobs.size(), 1u);
    auto group = Group(0);
    ASSERT_EQ(group->Count(), 2);
    EXPECT_EQ(Member(group, 0)->LocNumID, lost);
    EXPECT_EQ(Member(group, 1)->LocNumID, reply);
}

TEST_F(SendingNoticesTest, AfterARestartAHandedNewVersionTakesItsOwnCopyAndKeepsTheNoticesIdentity)
{
    const int inc = StoreLive(44, 5005, QStringLiteral("old"), 1700000000);
    Session.Online = false;
    QString error;
    ASSERT_TRUE(Sending->SendModifiedNotice(0, Forum, 44, 5005, QStringLiteral("new"), false, error));
    // Killed after the hand-over; the server took it, and its copy comes back in the history
    // answer as a notice naming 44:5005 as the one it replaces.
    const int handedAt = 1700000400;
    db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_DATE_MOD=%1 WHERE MSG_SERID=0").arg(handedAt));
    TRefTrailer ref;
    ref.Kind = FORUM_REF_MODIFICATION;
    ref.Value1 = 44;
    ref.Value2 = 5005;
    QByteArray copy;
    ASSERT_TRUE(MakeForumMsgBuffer(copy, QString(), QStringLiteral("new"), Forum, false, 44, 5005, 0, 0, &ref));
    ASSERT_NE(Boards.Thread(), nullptr);
    Boards.Thread()->ProcessBoardMessage(46, 7007, handedAt + 3, 0, kNoticeMe, copy);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST")), 2);
    Boards.HistoryAnswerStored();
    EXPECT_EQ(Str(QStringLiteral("SELECT GROUP_CONCAT(MSG_SERID||':'||MSG_NUMID||':'||INCREMENT_ID||':'||MSG_DATE_BEG||':'||"
                                 "MSG_DATE_MOD||':'||MSG_STATUS||':'||ROOT_SERID||':'||ROOT_NUMID||':'||MSG_CONTENT) FROM "
                                 "FORUM_MESGLIST")),
              QStringLiteral("46:7007:%1:1700000000:%2:2:44:5005:new").arg(inc).arg(handedAt + 3));
    EXPECT_EQ(Str(QStringLiteral("SELECT GROUP_CONCAT(MSG_SERID||':'||MSG_NUMID||':'||MSG_NEWSERID||':'||MSG_NEWNUMID||':'||"
                                 "MSG_CURRSERID||':'||MSG_CURRNUMID) FROM FORUM_EDITEDMESG")),
              QStringLiteral("44:5005:46:7007:46:7007"));
    Session.Online = true;
    Sending->RunPass(spNotices);
    EXPECT_TRUE(Session.Jobs.empty());
}

TEST_F(SendingNoticesTest, OnlyAWholeHistoryAnswerIsMarkedToSettleTheHandedNotices)
{
    // An answer with a gap (one type failed) could lack a copy: it settles nothing.
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole);
        auto answer = std::make_shared<TGroupOfJobs>();
        auto first = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 104, 0);
        auto last = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 103, 0);
        answer->AddJob(first);
        answer->AddJob(last);
        if (!whole)
            first->ReceiveError(esServer, 3);
        Boards.OnRcvGroupDone(answer);
        EXPECT_EQ(first->Tag, 0);
        EXPECT_EQ(last->Tag == FORUM_HISTORY_ANSWER_END, whole);
    }
}

TEST_F(SendingNoticesTest, AHandedNoticeInFlightIsLeftAloneAndItsAnswerTakesTheCopyStoredMeanwhile)
{
    const Cardinal num = Post(QStringLiteral("flying"));
    Sending->RunPass(spNotices);
    ASSERT_EQ(Session.Jobs.size(), 1u);
    StoreLive(93, 6001, QStringLiteral("flying"), kNoticeNow);
    Boards.HistoryAnswerStored();
    EXPECT_EQ(Handed(num), kNoticeNow);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST")), 2);
    Answer(Group(0), 93, 6001, kNoticeNow + 5);
    EXPECT_EQ(Str(QStringLiteral("SELECT GROUP_CONCAT(MSG_SERID||':'||MSG_NUMID||':'||INCREMENT_ID) FROM FORUM_MESGLIST")),
              QStringLiteral("93:6001:%1").arg(num));
}

TEST_F(SendingNoticesTest, ANoticeOfAForumNotKnownHereGoesToAPlaceholderOfItsIds)
{
    Post(QStringLiteral("elsewhere"));
    db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE FORUM_MESGLIST SET FORUM_ID=77"));
    ASSERT_EQ(Catalogs.GetElementByID(77, FORUM_CATALOG_ID), nullptr);
    Sending->RunPass(spNotices);
    ASSERT_EQ(Session.Jobs.size(), 1u);
    auto job = Member(Group(0), 0);
    EXPECT_NE(Catalogs.GetElementByID(77, FORUM_CATALOG_ID), nullptr);
    EXPECT_EQ(job->MsgType, 26377u);
    // Forum 77 of catalogue 9 after the (still empty) key.
    EXPECT_EQ(job->Content.mid(4, 24).toHex().toStdString(),
              NoticeHex("00000000000000000000000000000000 4D000000 09000000").toHex().toStdString());
}

namespace {

// The road's session over a real client session.
struct TClientSendSession : TSendSession
{
    explicit TClientSendSession(TOnlineClient &aClient) : Client(aClient) {}
    bool IsOnline() override { return Client.IsOnline(); }
    bool AddJob(const TIdJobPtr &aJob) override { return Client.AddJob(aJob); }
    TOnlineClient &Client;
};

// The road online to the test server for one test: a real client session signed in as the
// fixture's user, handed to the road; at the end the road gets its offline session back.
struct TNoticeServerRoad
{
    TNoticeServerRoad(TSendingController &aSending, TSendSession &aOffline)
        : FSending(aSending), FOffline(aOffline), Server(kyttest::StartServer()), Client(nullptr), Session(Client)
    {
        Client.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), Server->Port(), true);
        Client.SetUser(kyttest::kSessionUser, kyttest::kSessionPassword);
        Client.SetStrStatus(QStringLiteral("OnLine"));
        Online = kyttest::WaitUntil([&] { return Client.IsOnline(); }, 20000);
        FSending.SetSession(&Session);
    }
    ~TNoticeServerRoad()
    {
        FSending.SetSession(&FOffline);
        Client.SetStrStatus(QString());
        kyttest::WaitUntil([&] { return !Client.IsOnline(); }, 5000);
    }
    TSendingController &FSending;
    TSendSession &FOffline;
    std::unique_ptr<kyttest::TKytTestServer> Server;
    TOnlineClient Client;
    TClientSendSession Session;
    bool Online = false;
};

} // namespace

// End to end with the test server: a notice written here leaves with the pass and its row
// takes the server's ids as the server answered them (a thread start, its own root); the
// read state of it goes and comes back accepted (0); its deletion is accepted and reported
// to the window that asked.
TEST_F(SendingNoticesTest, ThroughTheTestServerANoticeItsReadStateAndItsDeletion)
{
    TNoticeServerRoad road(*Sending, Session);
    ASSERT_TRUE(road.Online);
    Boards.SetCurrentUserID(kyttest::kSessionUser);
    Messages->SetCurrentUserID(kyttest::kSessionUser);

    const Cardinal num = Post(QStringLiteral("через сервер"));
    Sending->RunPass(spNotices);
    EXPECT_TRUE(Sending->BatchInFlight(spNotices));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !Sending->BatchInFlight(spNotices); }, 20000));
    const Cardinal ser = static_cast<Cardinal>(Int(QStringLiteral("SELECT MSG_SERID FROM FORUM_MESGLIST")));
    const Cardinal serNum = static_cast<Cardinal>(Int(QStringLiteral("SELECT MSG_NUMID FROM FORUM_MESGLIST")));
    EXPECT_NE(ser, 0u);
    EXPECT_NE(serNum, num);
    EXPECT_EQ(Str(QStringLiteral("SELECT MSG_STATUS||':'||ROOT_SERID||':'||ROOT_NUMID||':'||MSG_CONTENT FROM FORUM_MESGLIST")),
              QStringLiteral("2:%1:%2:через сервер").arg(ser).arg(serNum));

    db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_FLAG_NEW=3"));
    Sending->SetTickSource([] { return 0x80000010u; });
    Sending->RunPass(spReadState);
    EXPECT_EQ(Int(QStringLiteral("SELECT MSG_FLAG_NEW FROM FORUM_MESGLIST")), static_cast<Integer>(0x80000010u));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Int(QStringLiteral("SELECT MSG_FLAG_NEW FROM FORUM_MESGLIST")) == 0; }, 20000));

    std::vector<std::pair<WPARAM, LPARAM>> results;
    HWND window = AllocateHWnd([&](TMessage &aMsg) {
        if (aMsg.Msg == 25159)
            results.emplace_back(aMsg.WParam, aMsg.LParam);
    });
    QString error;
    ASSERT_TRUE(Sending->SendDeleteNotice(window, ser, serNum, Forum, error)) << error.toStdString();
    const bool answered = kyttest::WaitUntil([&] { return !results.empty(); }, 20000);
    DeallocateHWnd(window);
    ASSERT_TRUE(answered);
    EXPECT_EQ(results[0], std::make_pair(WPARAM(esNone), LPARAM(0)));
}

// End to end with the test server: a new version of a notice confirmed by the server replaces
// it here under the server's new ids, keeping its identity, and the edit history names it.
TEST_F(SendingNoticesTest, ThroughTheTestServerANewVersionOfANotice)
{
    TNoticeServerRoad road(*Sending, Session);
    ASSERT_TRUE(road.Online);
    Boards.SetCurrentUserID(kyttest::kSessionUser);
    Messages->SetCurrentUserID(kyttest::kSessionUser);

    Post(QStringLiteral("первая"));
    Sending->RunPass(spNotices);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !Sending->BatchInFlight(spNotices); }, 20000));
    const Cardinal ser = static_cast<Cardinal>(Int(QStringLiteral("SELECT MSG_SERID FROM FORUM_MESGLIST")));
    const Cardinal num = static_cast<Cardinal>(Int(QStringLiteral("SELECT MSG_NUMID FROM FORUM_MESGLIST")));
    const int inc = Int(QStringLiteral("SELECT INCREMENT_ID FROM FORUM_MESGLIST"));
    ASSERT_NE(ser, 0u);

    QString error;
    ASSERT_TRUE(Sending->SendModifiedNotice(0, Forum, ser, num, QStringLiteral("вторая"), false, error)) << error.toStdString();
    Sending->RunPass(spNotices);
    EXPECT_TRUE(Sending->BatchInFlight(spNotices));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !Sending->BatchInFlight(spNotices); }, 20000));
    const Cardinal newSer = static_cast<Cardinal>(Int(QStringLiteral("SELECT MSG_SERID FROM FORUM_MESGLIST")));
    const Cardinal newNum = static_cast<Cardinal>(Int(QStringLiteral("SELECT MSG_NUMID FROM FORUM_MESGLIST")));
    EXPECT_NE(newSer, 0u);
    EXPECT_NE(std::make_pair(newSer, newNum), std::make_pair(ser, num));
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST")), 1);
    EXPECT_EQ(Str(QStringLiteral("SELECT MSG_STATUS||':'||INCREMENT_ID||':'||ROOT_SERID||':'||ROOT_NUMID||':'||MSG_CONTENT FROM "
                                 "FORUM_MESGLIST")),
              QStringLiteral("2:%1:%2:%3:вторая").arg(inc).arg(ser).arg(num));
    EXPECT_EQ(Str(QStringLiteral("SELECT MSG_SERID||':'||MSG_NUMID||':'||MSG_NEWSERID||':'||MSG_NEWNUMID||':'||MSG_TEXT FROM "
                                 "FORUM_EDITEDMESG")),
              QStringLiteral("%1:%2:%3:%4:первая").arg(ser).arg(num).arg(newSer).arg(newNum));
}

// End to end with the test server: a private message the server took (not read yet) is deleted by its
// author; the server accepts the deletion, the row is stored deleted and the window that
// asked hears the success.
TEST_F(SendingNoticesTest, ThroughTheTestServerAPrivateMessageIsDeleted)
{
    TNoticeServerRoad road(*Sending, Session);
    ASSERT_TRUE(road.Online);
    Messages->SetCurrentUserID(kyttest::kSessionUser);
    QString error;
    ASSERT_TRUE(Sending->SendMessage(0, 2002, QStringLiteral("удалить через сервер"), error)) << error.toStdString();
    Sending->RunPass(spMessages);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Int(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE MSG_SER_ID<>0")) == 1; }, 20000));
    const Cardinal ser = static_cast<Cardinal>(Int(QStringLiteral("SELECT MSG_SER_ID FROM MSGS")));
    const Cardinal num = static_cast<Cardinal>(Int(QStringLiteral("SELECT MSG_NUM_ID FROM MSGS")));

    std::vector<std::pair<WPARAM, LPARAM>> results;
    HWND window = AllocateHWnd([&](TMessage &aMsg) {
        if (aMsg.Msg == 25156)
            results.emplace_back(aMsg.WParam, aMsg.LParam);
    });
    ASSERT_TRUE(Sending->SendDeleteMessage(window, ser, error, num)) << error.toStdString();
    const bool answered = kyttest::WaitUntil([&] { return !results.empty(); }, 20000);
    DeallocateHWnd(window);
    ASSERT_TRUE(answered);
    EXPECT_EQ(results[0], std::make_pair(WPARAM(esNone), LPARAM(0)));
    EXPECT_EQ(Int(QStringLiteral("SELECT MSG_SERSTATUS FROM MSGS")), 3);
}
