// Presence: status texts read into statuses and flags, live notes, status image names, one
// repaint announcement per batch, and away turning not available on the injected clock.
#include "ZUD/Catalog/UserPresence.h"

#include "SDK/KYTHandler.h"

#include "tests/SDK/QStringPrinter.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr Cardinal kNow = 1700000000;

struct UserPresence : ::testing::Test
{
    void SetUp() override
    {
        SetPresenceClock([this] { return Now; });
        SetAwayToNAInterval(1800);
        FBus = std::make_unique<TKYTEvents>(nullptr);
        FBus->SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == RM_IMAGE_CHANGED)
                Images.push_back({static_cast<Integer>(aMsg.WParam), static_cast<Integer>(aMsg.LParam)});
        });
    }
    void TearDown() override
    {
        SetPresenceClock(nullptr);
        SetAwayToNAInterval(1800);
        FBus.reset();
        DoneKYTHandler();
    }
    Cardinal Now = kNow;
    std::unique_ptr<TKYTEvents> FBus;
    std::vector<std::pair<Integer, Integer>> Images;
};

} // namespace

TEST_F(UserPresence, StatusTextsBecomeStatusesAndFlags)
{
    const struct
    {
        QString Text;
        TUserStatus Status;
        Word Flags;
    } cases[] = {
        {QString(), usOffline, 0},
        {QStringLiteral("OnLine"), usOnline, 0},
        {QStringLiteral("DELETED offline"), usDeletedFromStatus, 0},
        {QStringLiteral("offline;dnd"), usDndOffline, 1u << ulseDND},
        {QStringLiteral("AWAY"), usAway, 0},
        {QStringLiteral("inactive"), usAway, 0},
        {QStringLiteral("NA"), usNA, 0},
        {QStringLiteral("online;DND;sipvoip"), usOnline, 1u << ulseDND},
        {QStringLiteral("online;sipvoip"), usOnline, 1u << ulseVoip},
        {QStringLiteral("online;linebusy"), usOnline, (1u << ulseVoip) | (1u << ulseVoipBusy)},
        // Away for longer than the interval already reads as not available.
        {QStringLiteral("away;idlefd=%1;").arg(kNow - 1800), usNA, 0},
        {QStringLiteral("away;idlefd=%1;").arg(kNow - 1799), usAway, 0},
    };
    for (const auto &c : cases) {
        TUserLineStatusesEx flags;
        Cardinal date = 0;
        Cardinal idle = 0;
        EXPECT_EQ(ParseLineStatusText(c.Text, flags, date, idle), c.Status) << c.Text.toStdString();
        EXPECT_EQ(flags.Bits(), c.Flags) << c.Text.toStdString();
    }
    TUserLineStatusesEx flags;
    Cardinal date = 77;
    Cardinal idle = 5;
    // An idle time that is not a number keeps the previous status time.
    ParseLineStatusText(QStringLiteral("away;idlefd=x1;"), flags, date, idle);
    EXPECT_EQ(date, 77u);
    EXPECT_EQ(idle, 0u);
}

TEST_F(UserPresence, DevicesLiveNotesAndImages)
{
    EXPECT_EQ(ParseDeviceType(QStringLiteral("online;web;")), udtWeb);
    EXPECT_EQ(ParseDeviceType(QStringLiteral("online;desktop;laptop;")), udtDesktopLaptop);
    EXPECT_EQ(ParseDeviceType(QStringLiteral("online;MOBILE;")), udtDesktop);

    Cardinal date = 0;
    QString text;
    EXPECT_TRUE(ParseLiveStatusContent(QStringLiteral("<dategmt>123</dategmt><livemsg>В отпуске</livemsg>"), date, text));
    EXPECT_EQ(date, 123u);
    EXPECT_EQ(text, QStringLiteral("В отпуске"));
    EXPECT_FALSE(ParseLiveStatusContent(QStringLiteral("<dategmt>0</dategmt><livemsg>x</livemsg>"), date, text));

    EXPECT_EQ(MakeStatusImageName(usAway, {ulseDND, ulseUnreadMsgs, ulseNotSendedMsgs}, true, true, udtMobile, true),
              QStringLiteral("SVG_ONLINE_MOBILE;SVG_LIVE_MSG_TPR;SVG_UNRDMSGSTS_BTML_2;SVG_ADD_AWAY;SVG_ADD_DND_1;BM1X1_BTN_ATTENTION_ON"));
    EXPECT_EQ(MakeStatusImageName(usDndOffline, {ulseDND}, false, true, udtWeb, false),
              QStringLiteral("SVG_BASE_STATUS_OFFLINE;SVG_ADD_DND_0"));
    TUserPresence p;
    p.LineStatus = usOnline;
    p.LineStatusEx = {ulseTypingMsg};
    EXPECT_EQ(GetUserStatusIconName(&p), QStringLiteral("SVG_TYPING_PENCIL"));
    p.LineStatusEx = {ulseDND, ulseNotDeliveredMsgs};
    p.LineStatus = usNA;
    p.DeviceType = udtDesktopHome;
    EXPECT_EQ(GetUserStatusIconName(&p), QStringLiteral("SVG_ONLINE_HOME;SVG_ADD_NA;SVG_ADD_DND_1"));
    QString s, l, u, a, b;
    GetUserStatusIcons(&p, s, l, u, a, b);
    EXPECT_EQ(u, QStringLiteral("SVG_UNREAD_STATUS1"));
    EXPECT_TRUE(l.isEmpty());
}

TEST_F(UserPresence, OneAnnouncementPerBatch)
{
    TUsersPresence users;
    users.SetStrLineStatus(10, QStringLiteral("OnLine"), QStringLiteral("test"));
    ASSERT_EQ(Images.size(), 1u);
    EXPECT_EQ(Images[0], std::make_pair(Integer(2), Integer(10)));
    // The same text again changes nothing.
    users.SetStrLineStatus(10, QStringLiteral("OnLine"), QStringLiteral("test"));
    EXPECT_EQ(Images.size(), 1u);
    // Only the subscription bit: not announced.
    users.SetLineStatusEx(10, {ulseSubscrSended});
    EXPECT_EQ(Images.size(), 1u);

    users.BeginStatusUpdate();
    users.BeginStatusUpdate();
    users.SetStrLineStatus(11, QStringLiteral("away"), QStringLiteral("test"));
    users.SetStrLineStatus(12, QStringLiteral("dnd"), QStringLiteral("test"));
    users.EndStatusUpdate();
    EXPECT_EQ(Images.size(), 1u);
    users.EndStatusUpdate();
    ASSERT_EQ(Images.size(), 2u);
    EXPECT_EQ(Images[1], std::make_pair(Integer(2), Integer(0)));

    users.Ensure(13).FireDate = 5;
    users.SetLineStatus(13, usOffline);
    EXPECT_EQ(users.Find(13)->LineStatus, usWantAsk);
}

TEST_F(UserPresence, AwayTurnsNotAvailableOnTheClock)
{
    TUsersPresence users;
    users.SetStrLineStatus(20, QStringLiteral("away;idlefd=%1;").arg(kNow - 100), QStringLiteral("test"));
    users.SetStrLineStatus(21, QStringLiteral("away;idlefd=%1;").arg(kNow - 1000), QStringLiteral("test"));
    EXPECT_EQ(users.Find(20)->LineStatus, usAway);
    EXPECT_TRUE(users.TimerAwayToNA()->isActive());
    EXPECT_EQ(users.TimerAwayToNA()->interval(), 3000);

    // 800 s later the second is due; the first one 900 s after that.
    Now = kNow + 800;
    users.OnTimerAwayToNA();
    EXPECT_EQ(users.Find(21)->LineStatus, usNA);
    EXPECT_EQ(users.Find(20)->LineStatus, usAway);
    EXPECT_TRUE(users.TimerAwayToNA()->isActive());
    EXPECT_EQ(users.TimerAwayToNA()->interval(), 900 * 1000);

    Now = kNow + 1700;
    users.OnTimerAwayToNA();
    EXPECT_EQ(users.Find(20)->LineStatus, usNA);
    EXPECT_FALSE(users.TimerAwayToNA()->isActive());

    users.CurrUserID = 20;
    users.DropAllStatuses();
    EXPECT_EQ(users.Find(21)->LineStatus, usWantAsk);
    EXPECT_EQ(users.Find(20)->LineStatus, usOffline);
}

TEST_F(UserPresence, HintNamesStatusPersonAndNote)
{
    TUserPresence p;
    p.LineStatus = usOnline;
    p.LineStatusEx = {ulseDND};
    p.LiveStatusDate = kNow;
    p.LiveStatusMsg = QStringLiteral("[b]В отпуске[/b] до понедельника");
    const QString hint = GetHintForStatus(p, {false, QStringLiteral("Иванов Иван"), QStringLiteral("ООО «Демо»"),
                                              QStringLiteral("Отдел продаж")});
    const QStringList lines = hint.split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("Не беспокоить"));
    EXPECT_EQ(lines[1], QStringLiteral("Иванов Иван"));
    EXPECT_EQ(lines[2], QStringLiteral("ООО «Демо»"));
    EXPECT_EQ(lines[3], QStringLiteral("Отдел \"Отдел продаж\""));
    EXPECT_EQ(lines.last(), QStringLiteral("В отпуске до понедельника"));
    EXPECT_TRUE(FormatDateAndText(0, QStringLiteral("x"), QStringLiteral(" ")).isEmpty());
    EXPECT_EQ(WrapTextAt(QStringLiteral("aaaa bbbb cccc"), 10), QStringLiteral("aaaa bbbb\r\ncccc"));
}
