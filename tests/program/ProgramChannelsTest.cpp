// The channels the user follows, as the running program offers them: the contacts window's
// menu (the tray's right click opens it) lists them under "Каналы", each with the picture of
// its unread notices (the boards' unread counts), and the item itself shows the picture of
// them all.
#include "program/KYTApplication.h"
#include "platform/CodePage1251.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/SyncBlinker.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Presentity.h"
#include "TCPClient/RegContainer.h"
#include "TCPClient/UnitOnlineObj.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Boards/Data/UnreadController.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/CatalogWindows/FormHistory.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/Informers.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/TrayIconHost.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/Shell/WTrayIcon.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

constexpr Integer kChannelsTestUser = 1001;

class ProgramChannelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
        FProgram = std::make_unique<TKYTApplication>();
        SaveAccount(QStringLiteral("1001"), QByteArray("stored key"), kChannelsTestUser, true, FData + QStringLiteral("kyt-center.ini"));
        FForm = FProgram->CreateMainForm();
        ASSERT_NE(FForm, nullptr);
        ShowLoginOrAutoLogin(FForm->Registration());
        ASSERT_EQ(FForm->Registration()->ActiveTraderID(), kChannelsTestUser);
        FContacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
        ASSERT_NE(FContacts, nullptr);
        // The loaded contact list brings the main window up in front; the menus here are
        // opened on the contacts window, so it goes out of the way first.
        if (kyttest::WaitUntil([] { return DarvoMainForm() != nullptr && DarvoMainForm()->Visible(); }))
            DarvoMainForm()->Hide();
    }
    void TearDown() override
    {
        if (TPresentity *presentity = GetPresentity())
            presentity->Lines().Replace({});
        FProgram.reset();
        SetCommandLineParams(QStringList());
    }
    // A board of the forums catalogue the user follows, with its unread notices stored in
    // the user's history database (the unread counts are recounted from there: Recount).
    TForumElement *FollowBoard(Integer aID, const QString &aName, Integer aUnread)
    {
        auto *board = dynamic_cast<TForumElement *>(
            FForm->CatalogClient()->EnsureExsistCatalog(9)->AddElement(aID, aName, QString(), 0));
        EXPECT_NE(board, nullptr);
        if (!board)
            return nullptr;
        TADOSimpleBridge *history = GetHistoryDBBridge();
        EXPECT_TRUE(TADOSimpleBridge::GetIsOpened(history));
        for (Integer i = 0; history && i < aUnread; ++i)
            EXPECT_TRUE(history->ExecuteSQL(
                QStringLiteral("INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_STATUS, MSG_PRIORITY, "
                               "MSG_FLAG_NEW, MSG_SEBJECT, FORUM_ID, FORUM_CAT_ID) VALUES (1, ?, 1700000000, 2, 0, 1, 'S', ?, 9)"),
                QString(), {aID * 100 + i, aID}));
        GetPresentity()->Lines().Append(board);
        return board;
    }
    // The unread counts of the boards, as the program recounts them.
    static void Recount()
    {
        TUnreadController *unread = GetUnreadController();
        ASSERT_NE(unread, nullptr);
        unread->runAsyncUpdateNewNoticesHashSet();
    }
    // The tray's right click; the open menu's window.
    TPopupMenuWindow *OpenTrayMenu()
    {
        auto *host = dynamic_cast<TProgramTrayIconHost *>(Informers()->TrayIcon()->Host());
        EXPECT_NE(host, nullptr);
        if (!host)
            return nullptr;
        host->Press(kTrayRButtonUp);
        TPopupMenu *menu = FContacts->PopupMenuDarvo;
        EXPECT_TRUE(kyttest::WaitUntil([&] { return menu->Tracking() && menu->Window() && menu->Window()->IsOpen(); }));
        return menu->Window();
    }
    static Integer Indicator(Integer aUnread)
    {
        return GetResourceImageIndex(ForumIndicationsName(aUnread, 0, false), 0, 16);
    }

    QTemporaryDir FDir;
    QString FData;
    std::unique_ptr<TKYTApplication> FProgram;
    TKYTForm *FForm = nullptr;
    TFormContact *FContacts = nullptr;
};

TEST_F(ProgramChannelsTest, TheChannelsMenuShowsEachChannelsUnreadPicture)
{
    // The organisation the user signed in to (the web sign-in sets it).
    SetCurrentUserGUID(MakeElementGUID(77, 4));
    const struct
    {
        Integer ID;
        const char *Name;
        Integer Unread;
    } boards[] = {{901, "Бухгалтерия", 0}, {902, "Новости", 1}, {903, "Продажи", 12}};
    for (const auto &b : boards)
        ASSERT_NE(FollowBoard(b.ID, QString::fromUtf8(b.Name), b.Unread), nullptr);
    Recount();

    TPopupMenuWindow *w = OpenTrayMenu();
    ASSERT_NE(w, nullptr);
    TMenuItem *feeds = FContacts->miDarvoOpenFeeds;
    const Integer row = w->RowOf(feeds);
    ASSERT_GE(row, 0) << "no channels row";
    EXPECT_EQ(feeds->Caption(), QStringLiteral("Каналы"));
    // The menu draws from the shared image set, where the pictures were made.
    EXPECT_EQ(FContacts->PopupMenuDarvo->Images(), GetResourceImageList16(16));
    EXPECT_EQ(feeds->ImageIndex(), Indicator(13));
    const TRect r = w->RowRect(row);
    QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return w->SubMenuWindow() != nullptr; }));
    TPopupMenuWindow *sub = w->SubMenuWindow();
    // The three channels; the separator after them, which would end the menu, is not shown.
    ASSERT_EQ(sub->RowCount(), 3);
    for (Integer i = 0; i < 3; ++i) {
        SCOPED_TRACE(boards[i].Name);
        TMenuItem *item = sub->RowItem(i);
        EXPECT_EQ(item->Caption(), QString::fromUtf8(boards[i].Name));
        EXPECT_GE(item->ImageIndex(), 0);
        EXPECT_EQ(item->ImageIndex(), Indicator(boards[i].Unread));
    }
    // One, twelve and no unread notice are three different pictures.
    EXPECT_NE(sub->RowItem(0)->ImageIndex(), sub->RowItem(1)->ImageIndex());
    EXPECT_NE(sub->RowItem(1)->ImageIndex(), sub->RowItem(2)->ImageIndex());
    FContacts->PopupMenuDarvo->CloseMenu();
}

// What the user follows comes from his presence object: each of its tags names a channel, one
// the catalogue does not know yet by the name its tag gives. A new copy from the server
// changes the list, and the channels menu shows it.
TEST_F(ProgramChannelsTest, ThePresenceObjectNamesTheFollowedChannels)
{
    TOnlineObjInfo *presence = PresentityOnlineObj();
    ASSERT_NE(presence, nullptr);
    TBaseElement *news = FForm->CatalogClient()->EnsureExsistCatalog(4)->AddElement(701, QStringLiteral("Новости"), QString(), 0);
    ASSERT_NE(news, nullptr);
    const auto push = [presence](Cardinal aDate, const QString &aContent) {
        TOnlineObjInfo copy(nullptr, presence->ObjID(), stIni, false);
        copy.Tags().LoadFromContent(aContent, true);
        presence->TakePushed(aDate, WideToCP1251(copy.GetContentForServer()));
    };
    // The server writes this object in the Windows code page (1251), not in UTF-8: a Cyrillic
    // name reads as written.
    push(1800000000, QStringLiteral("4:701=;name=Новости\r\n4:702=a=1;name=Спорт «Лига»;b=2\r\n"));
    TPresentity *presentity = GetPresentity();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return presentity->Lines().Snapshot().size() == 2; }, 15000));
    const TPresentityElements lines = presentity->Lines().Snapshot();
    EXPECT_EQ(lines[0], news);
    EXPECT_EQ(lines[1]->ElID(), 702);
    EXPECT_EQ(lines[1]->GetViewName(), QStringLiteral("Спорт «Лига»"));
    EXPECT_TRUE(presentity->getIsSubscribed(news));

    TPopupMenuWindow *w = OpenTrayMenu();
    ASSERT_NE(w, nullptr);
    const TRect r = w->RowRect(w->RowOf(FContacts->miDarvoOpenFeeds));
    QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return w->SubMenuWindow() != nullptr; }));
    QStringList captions;
    for (Integer i = 0; i < w->SubMenuWindow()->RowCount(); ++i)
        captions << w->SubMenuWindow()->RowItem(i)->Caption();
    EXPECT_TRUE(captions.contains(QStringLiteral("Новости"))) << captions.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(captions.contains(QStringLiteral("Спорт «Лига»"))) << captions.join(QLatin1Char('|')).toStdString();
    FContacts->PopupMenuDarvo->CloseMenu();

    // An application he uses, named before the catalogue knows it: once the catalogue has it
    // as an application, it is one of his.
    push(1800000050, QStringLiteral("4:701=;name=Новости\r\n4:702=;name=Sport\r\n4:703=;name=Requests\r\n"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return presentity->Lines().Snapshot().size() == 3; }, 15000));
    TBaseElement *app = presentity->Lines().Snapshot()[2];
    EXPECT_FALSE(IsFollowedApp(app));
    TBaseCatalog *communities = FForm->CatalogClient()->GetCatalogByID(4);
    communities->BeginUpdate();
    app->Init(QStringLiteral("Заявки"), QStringLiteral("<is_app>true</is_app><app_url>https://apps.example/requests</app_url>"), 0);
    app->changed();
    communities->EndUpdate();
    EXPECT_TRUE(kyttest::WaitUntil([&] { return IsFollowedApp(app); }, 15000));

    // He left a channel elsewhere: the server's next copy no longer names it.
    push(1800000100, QStringLiteral("4:702=;name=Sport\r\n4:703=;name=Requests\r\n"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !presentity->getIsSubscribed(news); }, 15000));
    EXPECT_EQ(presentity->Lines().Snapshot().size(), 2u);
}

// Without a followed channel the menu has no channels entry at all.
TEST_F(ProgramChannelsTest, NoFollowedChannelHidesTheChannelsEntry)
{
    TPopupMenuWindow *w = OpenTrayMenu();
    ASSERT_NE(w, nullptr);
    EXPECT_GE(w->RowOf(FContacts->miDarvoChangeUser), 0);
    EXPECT_EQ(w->RowOf(FContacts->miDarvoOpenFeeds), -1);
    EXPECT_EQ(w->RowOf(FContacts->miDarvoFeedsDelimiter), -1);
    FContacts->PopupMenuDarvo->CloseMenu();
}

// The user read a channel on another machine: the all-read date that machine gave the
// user's online object reaches this program's read state, its notices become read, and the
// recount that follows clears the channel's unread count.
TEST_F(ProgramChannelsTest, AChannelReadElsewhereLosesItsUnreadCount)
{
    TForumElement *board = FollowBoard(904, QStringLiteral("Объявления"), 3);
    ASSERT_NE(board, nullptr);
    Recount();
    TUnreadController *unread = GetUnreadController();
    Integer important = 0;
    ASSERT_EQ(unread->getCountNoticesFor(board, important), 3);
    // The program holds the object since its history database opened.
    TOnlineObjContainer *objects = GetOnlineObjContainer();
    ASSERT_NE(objects, nullptr);
    TOnlineObjInfo *dates = objects->GetObjByID(kForumAllReadDatesObjID);
    ASSERT_NE(dates, nullptr);
    EXPECT_TRUE(dates->HighPriority);
    TOnlineObjInfo elsewhere(nullptr, kForumAllReadDatesObjID, stXml, false);
    elsewhere.Tags().SetTagCrdValue(GetElementRefStr(board), 1700000000);
    dates->TakePushed(1800000000, elsewhere.GetContentForServer().toUtf8());
    EXPECT_TRUE(kyttest::WaitUntil([&] { return unread->getCountNoticesFor(board, important) == 0; }, 15000));
    EXPECT_EQ(GetHistoryDBBridge()->ExecuteGetOneInt(
                  QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE FORUM_ID=904 AND MSG_FLAG_NEW<>0"), -1),
              0);
}

// A due reminder makes the tray blink on the program's one blink clock; the clock holds the
// shared images while it runs, and its alarm clock is the very picture the tray blinks with.
using ProgramBlinkTest = ProgramChannelsTest;

TEST_F(ProgramBlinkTest, AReminderBlinksTheTrayWithTheClocksAlarmPicture)
{
    TWBlinkTrayIcon *tray = Informers()->TrayIcon();
    ASSERT_EQ(SyncBlinker(), nullptr);
    ASSERT_TRUE(AddInformer(0, itReminder, 5, 0));
    ASSERT_TRUE(tray->Blinking());
    TSyncBlinker *clock = SyncBlinker();
    ASSERT_NE(clock, nullptr);
    EXPECT_GT(clock->ImgIndAlarm(), 0);
    EXPECT_EQ(clock->ImgIndAlarm(), GetResourceImageIndex(QStringLiteral("BTN_ALARMS"), 1, 16));
    EXPECT_EQ(tray->BlinkIndex(), clock->ImgIndAlarm());
    RemoveInformer(0, itReminder, 5, 0);
    EXPECT_FALSE(tray->Blinking());
    EXPECT_EQ(SyncBlinker(), nullptr);
}

} // namespace
