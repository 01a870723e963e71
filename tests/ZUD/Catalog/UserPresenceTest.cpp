// Presence: status texts read into statuses and flags, live notes, status image names, the
// presence of the people of the users catalogue kept in their elements with one repaint
// announcement per batch, away turning not available on the injected clock, and received
// live notes reaching the elements.
#include "ZUD/Catalog/UserPresence.h"

#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitElements.h"

#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineJob.h"

#include "tests/SDK/QStringPrinter.h"
#include "tests/ZUD/Catalog/DirectoryFixture.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr Cardinal kNow = 1700000000;

struct UserPresence : kyttest::DirectoryFixture
{
    void SetUp() override
    {
        DirectoryFixture::SetUp();
        SetPresenceClock([this] { return Now; });
        SetAwayToNAInterval(1800);
        Users = dynamic_cast<TCatalogUsers *>(FClient->EnsureExsistCatalog(2));
        ASSERT_NE(Users, nullptr);
    }
    void TearDown() override
    {
        SetPresenceClock(nullptr);
        SetAwayToNAInterval(1800);
        DirectoryFixture::TearDown();
    }
    TUserElement *User(Integer aID) { return Users->GetTraderByID(aID); }
    std::vector<std::pair<Integer, Integer>> Images() const
    {
        std::vector<std::pair<Integer, Integer>> r;
        for (const auto &s : FSeen)
            if (s.Msg == RM_IMAGE_CHANGED)
                r.emplace_back(static_cast<Integer>(s.WParam), static_cast<Integer>(s.LParam));
        return r;
    }
    QTimer *Timer() const { return Users->Presence().TimerAwayToNA(); }

    Cardinal Now = kNow;
    TCatalogUsers *Users = nullptr;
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

TEST_F(UserPresence, StatusesAreKeptInTheElementsAndAnnouncedOncePerBatch)
{
    User(10)->SetStrLineStatus(QStringLiteral("OnLine;web;"), QStringLiteral("test"));
    EXPECT_EQ(User(10)->LineStatus(), usOnline);
    EXPECT_EQ(User(10)->DeviceType(), udtWeb);
    ASSERT_EQ(Images().size(), 1u);
    EXPECT_EQ(Images()[0], std::make_pair(Integer(2), Integer(10)));
    // The same text again changes nothing.
    User(10)->SetStrLineStatus(QStringLiteral("OnLine;web;"), QStringLiteral("test"));
    EXPECT_EQ(Images().size(), 1u);
    // Only the subscription bit: stored, not announced.
    User(10)->SetLineStatusEx({ulseSubscrSended});
    EXPECT_TRUE(User(10)->LineStatusEx().Contains(ulseSubscrSended));
    EXPECT_EQ(Images().size(), 1u);

    // Status texts and the marks other parts set share one batch.
    Users->BeginStatusUpdate();
    Users->BeginStatusUpdate();
    User(11)->SetStrLineStatus(QStringLiteral("away"), QStringLiteral("test"));
    User(12)->SetStrLineStatus(QStringLiteral("dnd"), QStringLiteral("test"));
    User(10)->SetAttantionOn(1);
    Users->EndStatusUpdate();
    EXPECT_EQ(Images().size(), 1u);
    Users->EndStatusUpdate();
    ASSERT_EQ(Images().size(), 2u);
    EXPECT_EQ(Images()[1], std::make_pair(Integer(2), Integer(0)));
    EXPECT_EQ(Users->StatusChangeList().Count(), 0);
    // The image shows the element's own attention mark.
    EXPECT_EQ(User(10)->GetRecourceForStatus(true), QStringLiteral("SVG_ONLINE_WEB;BM1X1_BTN_ATTENTION_ON"));
    EXPECT_EQ(GetUserStatusIconName(User(12)), QStringLiteral("SVG_ONLINE_PC;SVG_ADD_DND_0"));
    EXPECT_EQ(GetUserStatusIconName(static_cast<const TUserElement *>(nullptr)), QString());
}

// A user nobody has said anything of shares the defaults with every other such user, also
// after all statuses are dropped; what the server says is his own, and dropping it again
// gives the defaults back.
TEST_F(UserPresence, UsersNeverHeardOfHoldNoPresenceOfTheirOwn)
{
    Users->DropAllStatuses();
    ASSERT_NE(User(30), nullptr);
    ASSERT_NE(User(31), nullptr);
    EXPECT_EQ(&User(30)->Presence(), &User(31)->Presence());
    EXPECT_EQ(User(30)->LineStatus(), usWantAsk);
    EXPECT_EQ(User(30)->DeviceType(), udtDesktop);

    User(30)->SetStrLineStatus(QStringLiteral("OnLine;d=%1;mobile;").arg(kNow - 5), QStringLiteral("test"));
    EXPECT_TRUE(User(30)->SetLiveStatusContent(QStringLiteral("<dategmt>%1</dategmt><livemsg>В отпуске</livemsg>").arg(kNow)));
    EXPECT_NE(&User(30)->Presence(), &User(31)->Presence());
    EXPECT_EQ(User(30)->LineStatus(), usOnline);
    EXPECT_EQ(User(30)->LastDNDDate(), kNow - 5);
    EXPECT_EQ(User(30)->DeviceType(), udtMobile);
    EXPECT_FALSE(User(30)->LiveStatusMsg().isEmpty());
    EXPECT_EQ(User(31)->LineStatus(), usWantAsk);
    EXPECT_TRUE(User(31)->LiveStatusMsg().isEmpty());

    Users->DropAllStatuses();
    EXPECT_EQ(User(30)->LineStatus(), usWantAsk);
    EXPECT_EQ(User(30)->DeviceType(), udtDesktop);
    EXPECT_TRUE(User(30)->LiveStatusMsg().isEmpty());
    EXPECT_EQ(&User(31)->Presence(), &User(32)->Presence());
}

TEST_F(UserPresence, ADismissedUserIsToldByHisOwnContent)
{
    auto *fired = dynamic_cast<TUserElement *>(
        Stored(2, 13, QStringLiteral("Уволенный"), QStringLiteral("<lastname>Петров</lastname><firstname>Пётр</firstname><fire_date>1600000000</fire_date>")));
    ASSERT_NE(fired, nullptr);
    fired->SetLineStatus(usOnline);
    fired->SetLineStatus(usOffline);
    EXPECT_EQ(fired->LineStatus(), usWantAsk);
    EXPECT_EQ(fired->GetRecourceForStatus(false), QStringLiteral("SVG_BASE_STATUS_GRAY"));
    const QStringList lines = fired->GetHintForStatus().split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[1], fired->FullName());
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Не работает с "))) << lines.last().toStdString();
    // Taken on again: a content without the date clears it.
    EXPECT_EQ(fired->FireDate(), 1600000000u);
    ASSERT_EQ(Stored(2, 13, QStringLiteral("Вернувшийся"), QStringLiteral("<lastname>Петров</lastname>")), fired);
    EXPECT_EQ(fired->FireDate(), 0u);
    fired->SetLineStatus(usOnline);
    fired->SetLineStatus(usOffline);
    EXPECT_EQ(fired->LineStatus(), usOffline);
    // Anyone else who goes offline is offline.
    User(14)->SetLineStatus(usOnline);
    User(14)->SetLineStatus(usOffline);
    EXPECT_EQ(User(14)->LineStatus(), usOffline);
}

TEST_F(UserPresence, AwayTurnsNotAvailableOnTheClock)
{
    User(20)->SetStrLineStatus(QStringLiteral("away;idlefd=%1;").arg(kNow - 100), QStringLiteral("test"));
    User(21)->SetStrLineStatus(QStringLiteral("away;idlefd=%1;").arg(kNow - 1000), QStringLiteral("test"));
    EXPECT_EQ(User(20)->LineStatus(), usAway);
    EXPECT_EQ(User(20)->LastIdlefdDate(), kNow - 100);
    EXPECT_TRUE(Timer()->isActive());
    EXPECT_EQ(Timer()->interval(), 3000);

    // 800 s later the second is due; the first one 900 s after that.
    Now = kNow + 800;
    Users->Presence().OnTimerAwayToNA();
    EXPECT_EQ(User(21)->LineStatus(), usNA);
    EXPECT_EQ(User(20)->LineStatus(), usAway);
    EXPECT_TRUE(Timer()->isActive());
    EXPECT_EQ(Timer()->interval(), 900 * 1000);

    Now = kNow + 1700;
    Users->Presence().OnTimerAwayToNA();
    EXPECT_EQ(User(20)->LineStatus(), usNA);
    EXPECT_FALSE(Timer()->isActive());

    // Going offline: everyone without status, the signed-in user offline with his note.
    FClient->SetCurrentUserID(20);
    User(20)->SetLiveStatusContent(QStringLiteral("<dategmt>5</dategmt><livemsg>мой</livemsg>"));
    User(21)->SetLiveStatusContent(QStringLiteral("<dategmt>5</dategmt><livemsg>его</livemsg>"));
    FSeen.clear();
    Users->DropAllStatuses();
    EXPECT_EQ(User(21)->LineStatus(), usWantAsk);
    EXPECT_TRUE(User(21)->LiveStatusMsg().isEmpty());
    EXPECT_EQ(User(20)->LineStatus(), usOffline);
    EXPECT_EQ(User(20)->LiveStatusMsg(), QStringLiteral("мой"));
    EXPECT_EQ(Images().size(), 1u);
}

// A status time far ahead, or at the end of the 32-bit range, keeps the person away and
// the timer waiting at most a day: it never wraps into a short period or into the past.
TEST_F(UserPresence, FarStatusTimesNeitherWrapTheTimerNorTheDueTime)
{
    const struct
    {
        const char *What;
        Cardinal StatusTime;
    } cases[] = {
        // Due 4 294 968 s ahead: in milliseconds that is 704 past the 32-bit range.
        {"49.7 days ahead", kNow + 4294968u - 1800u},
        {"end of the range", 4294967000u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        Timer()->stop();
        TUserElement *u = User(30);
        u->SetLineStatus(usWantAsk);
        u->SetStrLineStatus(QStringLiteral("away;idlefd=%1;").arg(c.StatusTime), QStringLiteral("test"));
        ASSERT_EQ(u->LineStatus(), usAway);
        Users->Presence().OnTimerAwayToNA();
        EXPECT_EQ(u->LineStatus(), usAway);
        EXPECT_TRUE(Timer()->isActive());
        EXPECT_EQ(Timer()->interval(), kAwayToNAMaxWaitMs);
    }
    const struct
    {
        Int64 Due;
        int Want;
    } waits[] = {{kNow, 10000}, {kNow - 5000, 10000}, {kNow + 5, 10000}, {kNow + 100, 100000}, {kNow + 86400, kAwayToNAMaxWaitMs},
                 {kNow + 4294968, kAwayToNAMaxWaitMs}, {Int64(1) << 62, kAwayToNAMaxWaitMs}};
    for (const auto &w : waits)
        EXPECT_EQ(AwayToNAWaitMs(w.Due, kNow), w.Want) << w.Due;
}

TEST_F(UserPresence, HintNamesStatusPersonAndNote)
{
    TUserPresence p;
    p.LineStatus = usOnline;
    p.LineStatusEx = {ulseDND};
    p.LiveStatusDate = kNow;
    p.LiveStatusMsg = QStringLiteral("[b]В отпуске[/b] до понедельника");
    const QString hint = GetHintForStatus(p, {false, QStringLiteral("Иванов Иван"), QStringLiteral("ООО «Демо»"),
                                              QStringLiteral("Отдел продаж"), 0});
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

// Received live notes reach the elements of listed users; the user's own note changed on
// another machine is shown to him, one he has just sent himself is not.
TEST_F(UserPresence, LiveNotesReachListedUsersAndTheOwnNoteIsShownOnce)
{
    ASSERT_EQ(UsersCatalog(), Users);
    for (Integer id : {10, 11, 12})
        ASSERT_NE(User(id), nullptr); // known to the catalogue
    TContactList list(nullptr);
    list.SetCurrUser(10);
    list.EnsureUserExsist(11, true);
    QStringList shown;
    QString sentHere;
    ContactListViews().ShowTypeLiveMsg = [&](const QString &aText) { shown << aText; };
    ContactListViews().LiveStatusSendedByMe = [&](const QString &aText, bool &aMine) { aMine = aText == sentHere; };
    const auto restore = [] {
        ContactListViews().ShowTypeLiveMsg = nullptr;
        ContactListViews().LiveStatusSendedByMe = nullptr;
    };
    const auto note = [&](Cardinal aSender, const QString &aText, Cardinal aDate) {
        auto job = std::make_shared<TRIPMJob>();
        job->ObjID = aSender;
        job->MsgType = MakeMsgType(0, 2);
        // UTF-8 travels with its byte-order mark.
        job->Content = "\xEF\xBB\xBF" + QStringLiteral("<dategmt>%1</dategmt><livemsg>%2</livemsg>").arg(aDate).arg(aText).toUtf8();
        bool freeOnFinish = true;
        list.SMControl()->OnRcvZUD(job, freeOnFinish);
    };
    note(11, QStringLiteral("В отпуске"), kNow);
    note(12, QStringLiteral("не в списке"), kNow); // not a contact: not taken
    EXPECT_EQ(User(11)->LiveStatusMsg(), QStringLiteral("В отпуске"));
    EXPECT_TRUE(User(12)->LiveStatusMsg().isEmpty());
    EXPECT_TRUE(shown.isEmpty());

    note(10, QStringLiteral("На встрече"), kNow + 1); // set on another machine
    sentHere = QStringLiteral("<dategmt>%1</dategmt><livemsg>Обед</livemsg>").arg(kNow + 2);
    note(10, QStringLiteral("Обед"), kNow + 2); // the echo of one sent from here
    note(10, QStringLiteral("Обед"), kNow + 2); // unchanged
    restore();
    EXPECT_EQ(shown, QStringList{QStringLiteral("<dategmt>%1</dategmt><livemsg>На встрече</livemsg>").arg(kNow + 1)});
    EXPECT_EQ(User(10)->LiveStatusMsg(), QStringLiteral("Обед"));
}
