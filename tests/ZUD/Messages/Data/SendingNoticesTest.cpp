// Notices on the sending road: the boards' store registers its link, a notice written here is
// stored unsent and leaves with the notice pass as one group, the server's answer gives the
// row its ids, date and live state (a thread start its server ids as root, a reply held back
// until then), and the deletion of a notice reports its result to the window that asked.
#include "ZUD/Messages/Data/SendingController.h"

#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Messages/Data/MsgController.h"

#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTJobs.h"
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
        Jobs.push_back(aJob);
        return true;
    }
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
        TGUID org;
        for (int i = 0; i < 16; ++i)
            org.Bytes[static_cast<size_t>(i)] = static_cast<Byte>(0xA0 + i);
        Forum->SetOrgGuid(org);
        db.OnUserChanged(dir.path(), kNoticeMe, false);
        Messages->SetBridge(db.Bridge());
        Messages->SetCurrentUserID(kNoticeMe);
        Boards.Clock = [] { return kNoticeNow; };
        Boards.SetCurrentUserID(kNoticeMe);
        Boards.SetCatalogClient(&Catalogs);
        Boards.SetHistoryBridge(db.Bridge());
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

namespace {

// The road's session over a real client session.
struct TClientSendSession : TSendSession
{
    explicit TClientSendSession(TOnlineClient &aClient) : Client(aClient) {}
    bool IsOnline() override { return Client.IsOnline(); }
    bool AddJob(const TIdJobPtr &aJob) override { return Client.AddJob(aJob); }
    TOnlineClient &Client;
};

} // namespace

// End to end with the test server: a notice written here leaves with the pass and its row
// takes the server's ids as the server answered them (a thread start, its own root); the
// read state of it goes and comes back accepted (0); its deletion is accepted and reported
// to the window that asked.
TEST_F(SendingNoticesTest, ThroughTheTestServerANoticeItsReadStateAndItsDeletion)
{
    auto server = kyttest::StartServer();
    TOnlineClient client(nullptr);
    client.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), server->Port(), true);
    client.SetUser(kyttest::kSessionUser, kyttest::kSessionPassword);
    client.SetStrStatus(QStringLiteral("OnLine"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return client.IsOnline(); }, 20000));
    TClientSendSession session(client);
    Sending->SetSession(&session);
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
    Sending->SetSession(&Session);
    client.SetStrStatus(QString());
    kyttest::WaitUntil([&] { return !client.IsOnline(); }, 5000);
}
