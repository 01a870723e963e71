// What the program answers the main window's navigation: the read state's unread counts, the
// sending road for a message typed in a conversation view, the session's error texts; and the
// navigation's "nothing there" when the services are not installed.
#include "program/ProgramNaviData.h"

#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/SessionServices.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Boards/Data/BoardsDataServices.h"
#include "ZUD/Boards/Data/UnreadController.h"
#include "ZUD/MainWindows/Data/WebBridge.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "ZUD/Messages/Data/SendingController.h"
#include "ZUD/Marks/Data/ControlMarks.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr Integer kNaviMe = 1001;
constexpr Integer kNaviPeer = 1002;

struct ProgramNaviDataTest : ::testing::Test
{
    kyttest::TScopedServices<TSDKServices, TSessionServices, TCatalogServices> Base;
    TBaseCatalogClient Catalogs;
    TBaseElement *Peer = nullptr;
    TBaseElement *Other = nullptr;
    TBaseElement *Channel = nullptr;

    void SetUp() override
    {
        TBaseCatalog *users = Catalogs.EnsureExsistCatalog(2);
        Peer = users->AddElement(kNaviPeer, QStringLiteral("Петров"), QString(), 0);
        Other = users->AddElement(1003, QStringLiteral("Сидоров"), QString(), 0);
        // A line with the peer's number: the same id in another catalogue is no person.
        Channel = Catalogs.EnsureExsistCatalog(10)->AddElement(kNaviPeer, QStringLiteral("Лента"), QString(), 0);
        ASSERT_TRUE(Peer && Other && Channel);
    }
};

// Without the read state and the sending road the answers are the navigation's "nothing".
TEST_F(ProgramNaviDataTest, WithoutTheirServicesNothingIsCountedAndNothingSent)
{
    const TDarvoNaviData &data = ProgramNaviData();
    EXPECT_EQ(data.UnreadMessagesOf(Peer), 0);
    EXPECT_EQ(data.UsersWithUnreadMessages(), 0);
    EXPECT_EQ(data.NewestUnreadUser(), nullptr);
    EXPECT_EQ(data.ChannelsWithUnreadNotices(), 0);
    QString error;
    EXPECT_FALSE(data.SendPrivateMessage(0, kNaviPeer, QStringLiteral("Привет"), error));
    EXPECT_EQ(error, QStringLiteral("Внутренняя ошибка программы 11"));
}

// A person is an element of the users catalogue; nothing else takes a private message.
TEST_F(ProgramNaviDataTest, OnlyAPersonIsAUser)
{
    const TDarvoNaviData &data = ProgramNaviData();
    const struct
    {
        TBaseElement *Element;
        bool User;
    } cases[] = {{Peer, true}, {Other, true}, {Channel, false}, {nullptr, false}};
    for (const auto &c : cases)
        EXPECT_EQ(data.IsUser(c.Element), c.User) << (c.Element ? c.Element->ElID() : 0);
}

// The unread messages of a person are the read state's count of him.
TEST_F(ProgramNaviDataTest, UnreadMessagesAreTheReadStatesCountOfThePerson)
{
    kyttest::TScopedServices<TBoardsDataServices> boards;
    TUnreadController *unread = GetUnreadController();
    ASSERT_NE(unread, nullptr);
    unread->Messages().put(kNaviPeer, 3);
    unread->Messages().FIntTag = 3;
    const TDarvoNaviData &data = ProgramNaviData();
    const struct
    {
        TBaseElement *Element;
        Integer Count;
    } cases[] = {{Peer, 3}, {Other, 0}, {Channel, 0}, {nullptr, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(data.UnreadMessagesOf(c.Element), c.Count) << (c.Element ? c.Element->ElID() : 0);
}

// A deletion's failure is told in the session's words.
TEST_F(ProgramNaviDataTest, ErrorTextsAreTheSessionsOwn)
{
    const TDarvoNaviData &data = ProgramNaviData();
    const struct
    {
        Integer Sender;
        Integer Code;
        const char *Text;
    } cases[] = {{4, 11, "Неверный пароль"}, {1, 10061, "сервер не отвечает"}, {0, 11, ""}, {9, 11, ""}};
    for (const auto &c : cases) {
        EXPECT_EQ(data.ErrorText(c.Sender, c.Code), QString::fromUtf8(c.Text)) << c.Sender << "_" << c.Code;
        EXPECT_EQ(data.ErrorText(c.Sender, c.Code), GetClientErrorText(c.Sender, c.Code));
    }
}

// A message typed to a person goes into the program's sending road: a pending outgoing row
// of the user's history, told to the views; a store that cannot keep it refuses it.
TEST_F(ProgramNaviDataTest, APrivateMessageGoesIntoTheProgramsSendingRoad)
{
    kyttest::TScopedServices<TMessagesDataServices> messages;
    QTemporaryDir dir;
    THistoryDatabase db;
    ASSERT_TRUE(db.OnUserChanged(dir.path(), kNaviMe, false));
    TMsgController *store = AcquireMsgController();
    store->SetCurrentUserID(kNaviMe);
    const TDarvoNaviData &data = ProgramNaviData();
    QString error = QStringLiteral("прежняя");

    // No database under the store yet: the road cannot keep the message.
    EXPECT_FALSE(data.SendPrivateMessage(0, kNaviPeer, QStringLiteral("Не дойдёт"), error));

    store->SetBridge(db.Bridge());
    ASSERT_TRUE(data.SendPrivateMessage(0, kNaviPeer, QStringLiteral("Привет, Пётр"), error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    int rows = 0;
    db.Bridge()->ForEachRow(QStringLiteral("SELECT MSG_SER_ID, USER_ID, MSG_DIRECTION, MSG_CONTENT, MSG_SERSTATUS FROM MSGS"), {},
                            [&](const TBridgeRow &aRow) {
                                ++rows;
                                EXPECT_EQ(aRow.GetIntField(0), 0);
                                EXPECT_EQ(aRow.GetIntField(1), kNaviPeer);
                                EXPECT_EQ(aRow.GetIntField(2), static_cast<Integer>(mdSent));
                                EXPECT_EQ(aRow.GetStrField(3), QStringLiteral("Привет, Пётр"));
                                EXPECT_EQ(aRow.GetIntField(4), static_cast<Integer>(mssPending));
                                return true;
                            });
    EXPECT_EQ(rows, 1);
    DropSendingController();
    store->SetBridge(nullptr);
    ReleaseMsgController();
}

// A notice read in the feed goes to the read state: it marks the notice and the older live
// unread notices of its channel (not a deleted one nor a newer one nor another channel's),
// or the notice alone in a channel read by the hard scheme, and asks the sending road to
// report them 5100 ms later; reading it again changes nothing and asks nothing.
TEST_F(ProgramNaviDataTest, ANoticeReadMarksItAndTheOlderLiveOnesAndIsReported)
{
    kyttest::TScopedServices<TMessagesDataServices, TBoardsDataServices> features;
    QTemporaryDir dir;
    THistoryDatabase db;
    ASSERT_TRUE(db.OnUserChanged(dir.path(), kNaviMe, false));
    struct TNaviScheduler : TSendScheduler
    {
        void Schedule(TSendPassKind aKind, Cardinal aDelayMs) override { Requests.emplace_back(aKind, aDelayMs); }
        std::vector<std::pair<TSendPassKind, Cardinal>> Requests;
    } scheduler;
    TSendingController *road = GetSendingController();
    ASSERT_NE(road, nullptr);
    road->SetScheduler(&scheduler);
    // The channels' reading schemes, as their online object would have them.
    TOnlineObjInfo schemes(nullptr, kForumHardSchemesObjID, stXml, false);
    TReadStateSources sources;
    sources.OnlineObject = [&schemes](Cardinal) { return &schemes; };
    GetForumReadingHardScemes()->SetSources(sources);
    const struct
    {
        bool Hard;
        Integer Marked;
        std::vector<Integer> After; // notices 1..5
    } cases[] = {{false, 2, {3, 3, 1, 1, 1}}, {true, 1, {1, 3, 1, 1, 1}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Hard);
        scheduler.Requests.clear();
        ASSERT_TRUE(db.Bridge()->ExecuteSQL(QStringLiteral("DELETE FROM FORUM_MESGLIST")));
        const struct { Integer Num, Status, Forum; qint64 Date; } rows[] = {
            {1, 2, kNaviPeer, 100}, {2, 2, kNaviPeer, 200}, {3, 5, kNaviPeer, 150}, {4, 2, kNaviPeer, 300}, {5, 2, 999, 100},
        };
        for (const auto &r : rows)
            ASSERT_TRUE(db.Bridge()->ExecuteSQL(
                QStringLiteral("INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_DATE_MOD, MSG_TTL, "
                               "MSG_STATUS, MSG_ERROR_STR, MSG_PRIORITY, MSG_FLAG_NEW, SENDER_ID, PARENT_SERID, "
                               "PARENT_NUMID, MSG_SEBJECT, MSG_CONTENT, FORUM_ID, ROOT_SERID, ROOT_NUMID, INCREMENT_ID, "
                               "OPERATION_INCREMENT_ID, FORUM_CAT_ID, WEB_MATERIAL_ID) "
                               "VALUES (1,?,?,0,0,?,'',0,1,5,0,0,'','x',?,0,0,0,0,10,0)"),
                QString(), {r.Num, r.Date, r.Status, r.Forum}))
                << db.Bridge()->LastError().toStdString();
        GetForumReadingHardScemes()->setReadingSchemeIsHard(Channel, c.Hard);
        ASSERT_EQ(GetForumReadingHardScemes()->getReadingSchemeIsHard(Channel), c.Hard);

        const TDarvoNaviData &data = ProgramNaviData();
        EXPECT_EQ(data.MarkNoticeRead(Channel, 200, 2, 1), c.Marked);
        for (const auto &r : rows)
            EXPECT_EQ(db.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT MSG_FLAG_NEW FROM FORUM_MESGLIST WHERE MSG_NUMID=?"), -1,
                                                    {r.Num}),
                      c.After[static_cast<size_t>(r.Num - 1)])
                << r.Num;
        EXPECT_EQ(scheduler.Requests, (std::vector<std::pair<TSendPassKind, Cardinal>>{{spReadState, 5100}}));
        EXPECT_EQ(data.MarkNoticeRead(Channel, 200, 2, 1), 0);
        EXPECT_EQ(data.MarkNoticeRead(nullptr, 200, 2, 1), 0);
        EXPECT_EQ(scheduler.Requests.size(), 1u);
    }
    road->SetScheduler(nullptr);
    DropSendingController();
    // No maintainers unless the setting names them.
    EXPECT_TRUE(ProgramNaviData().NoticeMaintainerIDs().empty());
}

} // namespace

// The element list's questions answer "nothing" without the services behind them.
TEST_F(ProgramNaviDataTest, TheElementListReadsNothingWithoutItsServices)
{
    const TDarvoNaviData &data = ProgramNaviData();
    EXPECT_TRUE(data.ContactGroups().empty());
    EXPECT_TRUE(data.ElementsOf(delkLastApps).empty());
    EXPECT_EQ(data.ElementOf(2, kNaviPeer), nullptr);
    EXPECT_EQ(data.SignedInUser(), nullptr);
    Integer important = -1;
    EXPECT_EQ(data.UnreadNoticesOf(Channel, important), 0);
    EXPECT_EQ(important, 0);
    EXPECT_FALSE(data.IsFeedPinned(Channel));
    EXPECT_FALSE(data.DraftExists(1, Peer));
}

// A material a page published is stored as a local notice of its channel (status 1) through
// the board store, and noted as the store's newest own web material; without a board store
// nothing is stored.
TEST_F(ProgramNaviDataTest, APublishedMaterialIsStoredAsALocalNoticeOfItsChannel)
{
    TWebMaterial m;
    m.MaterialID = 4242;
    m.AuthorCatID = 2, m.AuthorID = 5;
    m.ForumCatID = 4, m.ForumID = 77;
    m.CreationDate = 1700000000;
    m.Title = QStringLiteral("Новость");
    const QString json = QStringLiteral("{\"status\":true}");
    EXPECT_FALSE(ProgramNaviData().StoreWebMaterial(m, json));

    QTemporaryDir dir;
    THistoryDatabase db;
    ASSERT_TRUE(db.OnUserChanged(dir.path(), kNaviMe, false));
    kyttest::TScopedServices<TBoardsDataServices> boards;
    TForumController *forums = AcquireForumController();
    forums->SetBridge(db.Bridge());
    ASSERT_TRUE(ProgramNaviData().StoreWebMaterial(m, json));
    int rows = 0;
    db.Bridge()->ForEachRow(QStringLiteral("SELECT MSG_SERID, MSG_NUMID, WEB_MATERIAL_ID, MSG_STATUS, SENDER_ID, FORUM_ID, "
                                           "FORUM_CAT_ID, MSG_DATE_BEG, MSG_SEBJECT, MSG_CONTENT FROM FORUM_MESGLIST"),
                            {}, [&](const TBridgeRow &aRow) {
                                ++rows;
                                EXPECT_EQ(aRow.GetIntField(0), 0);
                                EXPECT_EQ(aRow.GetIntField(1), 4242);
                                EXPECT_EQ(aRow.GetIntField(2), 4242);
                                EXPECT_EQ(aRow.GetIntField(3), 1);
                                EXPECT_EQ(aRow.GetIntField(4), 5);
                                EXPECT_EQ(aRow.GetIntField(5), 77);
                                EXPECT_EQ(aRow.GetIntField(6), 4);
                                EXPECT_EQ(aRow.GetIntField(7), 1700000000);
                                EXPECT_EQ(aRow.GetStrField(8), QStringLiteral("Новость"));
                                EXPECT_EQ(aRow.GetStrField(9), json);
                                return true;
                            });
    EXPECT_EQ(rows, 1);
    // The row has an id of its own, as every notice the client stores, so its card in the
    // feed is found again by it.
    const int inc = db.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT INCREMENT_ID FROM FORUM_MESGLIST"), 0);
    EXPECT_GT(inc, 0);
    EXPECT_EQ(db.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT OPERATION_INCREMENT_ID FROM FORUM_MESGLIST"), 0), inc);
    EXPECT_EQ(forums->LastWebMaterialID.load(), 4242);
    EXPECT_TRUE(forums->TakeOwnWebMaterial(4242));
    forums->SetBridge(nullptr);
}

// The marks view changes a mark by its server ids through the marks store: the reminder and
// the deletion wait there to be sent, and the due count of the user's own element follows.
TEST_F(ProgramNaviDataTest, TheMarksViewChangesMarksThroughTheMarksStore)
{
    const TDarvoNaviData &data = ProgramNaviData();
    kyttest::TScopedServices<TMarksDataServices> marksSet;
    EXPECT_EQ(data.SetMarkDateRemind(700, 8, 1), -1); // no store yet
    QTemporaryDir dir;
    THistoryDatabase db;
    db.OnUserChanged(dir.path(), kNaviMe, false);
    TControlMarks *marks = AcquireControlMarks();
    const kyttest::TScopeExit release([] { ReleaseControlMarks(); });
    marks->SetCurrentUserID(kNaviMe);
    marks->SetCatalogClient(&Catalogs);
    marks->RequestSendPass = [](Cardinal) {};
    marks->SetBridge(db.Bridge());
    bool dup = false;
    db.Bridge()->ExecuteSQLC(QStringLiteral("INSERT INTO MARKS (MRK_SERID, MRK_NUMID, MRK_INCREMENT_ID, MRK_SENDER_ID, "
                                            "MRK_CAT_ID, MRK_EL_ID, MRK_SEND_STATUS, MRK_DATEREMIND, MRK_TEXT) "
                                            "VALUES (700, 8, 1, ?, 2, ?, 0, 0, 'mine')"),
                             dup, {kNaviMe, kNaviMe});
    const auto state = [&] { return db.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT MRK_SEND_STATUS FROM MARKS"), -99); };

    EXPECT_EQ(data.SetMarkDateRemind(700, 8, 1), 0);
    EXPECT_EQ(state(), 4);
    marks->UpdateDueReminders();
    EXPECT_EQ(GetAlarmMarksCount(true), 1);
    EXPECT_EQ(data.SetMarkDateRemind(700, 9, 1), -12);
    EXPECT_EQ(data.DeleteMark(700, 9), -12);
    EXPECT_EQ(data.DeleteMark(700, 8), 0);
    EXPECT_EQ(state(), -2);
    marks->UpdateDueReminders();
    EXPECT_EQ(GetAlarmMarksCount(true), -1);
    marks->SetBridge(nullptr);
}

// A mark typed in a view goes to the marks store to be sent: on the element, in the folder
// given; without a store, or when it cannot be stored, the user reads why.
TEST_F(ProgramNaviDataTest, AMarkTypedInAViewIsStoredToBeSent)
{
    const TDarvoNaviData &data = ProgramNaviData();
    kyttest::TScopedServices<TMarksDataServices> marksSet;
    QString error;
    EXPECT_FALSE(data.SendMark(0, 0, 0, Peer, nullptr, QStringLiteral("Позвонить"), error));
    EXPECT_EQ(error, QStringLiteral("Внутренняя ошибка программы 11"));
    TControlMarks *marks = AcquireControlMarks();
    const kyttest::TScopeExit release([] { ReleaseControlMarks(); });
    marks->SetCurrentUserID(kNaviMe);
    std::vector<Cardinal> passes;
    marks->RequestSendPass = [&passes](Cardinal aDelay) { passes.push_back(aDelay); };
    EXPECT_FALSE(data.SendMark(0, 0, 0, Peer, nullptr, QStringLiteral("Позвонить"), error));
    EXPECT_EQ(error, QStringLiteral("Ошибка записи в базу 13"));

    QTemporaryDir dir;
    THistoryDatabase db;
    db.OnUserChanged(dir.path(), kNaviMe, false);
    marks->SetBridge(db.Bridge());
    TBaseElement *folder = Catalogs.EnsureExsistCatalog(13)->AddElement(1700000000, QStringLiteral("Папка"), QString(), 0);
    EXPECT_TRUE(data.SendMark(0, 2, 0, Peer, folder, QStringLiteral("Позвонить\nв пятницу"), error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    std::vector<QString> rows;
    db.Bridge()->ForEachRow(QStringLiteral("SELECT MRK_CAT_ID, MRK_EL_ID, MRK_FOLDER_ID, MRK_TEXT, MRK_SEND_STATUS, "
                                           "MRK_FLAG_COLOR, MRK_SERID FROM MARKS"),
                            {}, [&](const TBridgeRow &aRow) {
                                QStringList fields;
                                for (int i = 0; i < 7; ++i)
                                    fields << (i == 3 ? aRow.GetStrField(i) : QString::number(aRow.GetIntField(i)));
                                rows.push_back(fields.join(QLatin1Char('|')));
                                return true;
                            });
    EXPECT_EQ(rows, (std::vector<QString>{QStringLiteral("2|1002|1700000000|Позвонить\nв пятницу|3|2|0")}));
    EXPECT_EQ(passes, (std::vector<Cardinal>{0}));
    marks->SetBridge(nullptr);
}
