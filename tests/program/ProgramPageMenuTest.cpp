// The page menu of the main window's header in the running program, on a channel the user
// follows: "Отслеживать прочтение" turns the channel's hard reading scheme on and off,
// "Получить ссылку на канал" puts the channel's address on the clipboard, and "Отписаться"
// (shown with Ctrl held) stops following the channel. Every item is chosen by a mouse click
// on the drawn menu opened by a click on the header's menu button.
#include "program/KYTApplication.h"
#include "SDK/AppPaths.h"
#include "program/ProgramLinks.h"

#include "SDK/Presentity.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/WebAuthUrls.h"
#include "SDK/ui/Clipboard.h"
#include "TCPClient/RegContainer.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Boards/Data/UnreadController.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/DarvoMenus.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/RFMonsterHeader.h"
#include "ZUD/MainWindows/RFOneButtonHeader.h"
#include "ZUD/UIServices/KYTManager.h"
#include "SDK/Controls/WTBalloonHint.h"
#include "platform/ui/Forms.h"
#include "ZUD/Catalog/UnitElements.h"
#include "SDK/RichView/RFItems.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/FormGetFolder.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"
#include "platform/ui/PopupMenuWindow.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// The text of the balloon shown now under the middle of aAt (empty when none is there).
QString ShownNotice(TControl *aAt)
{
    TKYTManager *manager = KYTManager();
    TWTBalloonHint *balloon = manager ? manager->BalloonIfMade() : nullptr;
    TCustomForm *form = aAt ? aAt->ParentForm() : nullptr;
    if (!balloon || !balloon->Active() || !form || balloon->Data().RAnchorWindow != form)
        return QString();
    const TPoint under = form->ScreenToClient(aAt->ClientToScreen(Point(aAt->Width() / 2, aAt->Height())));
    const TPoint at = balloon->Data().RAnchorPosition;
    return at.X == under.X && at.Y == under.Y ? balloon->Data().RHint : QStringLiteral("(elsewhere) ") + balloon->Data().RHint;
}

class ProgramPageMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
        FProgram = std::make_unique<TKYTApplication>();
        SaveAccount(QStringLiteral("1001"), QByteArray("stored key"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
        FForm = FProgram->CreateMainForm();
        ASSERT_NE(FForm, nullptr);
        ShowLoginOrAutoLogin(FForm->Registration());
        ASSERT_EQ(FForm->Registration()->ActiveTraderID(), 1001);
    }
    void TearDown() override
    {
        if (TPresentity *presentity = GetPresentity())
            presentity->Lines().Replace({});
        FProgram.reset();
        SetCommandLineParams(QStringList());
    }
    // The header's menu button clicked (with the keys held); the open menu's window.
    TPopupMenuWindow *OpenPageMenu(TDarvoSubState *aSub, Qt::KeyboardModifiers aKeys)
    {
        TRFMonsterHeader *header = aSub->Header();
        header->Format(false);
        const TRect r = header->BtnMenu->ItemRect(true);
        QTest::mouseClick(header->Widget(), Qt::LeftButton, aKeys, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
        TPopupMenu *menu = aSub->PageMenu();
        EXPECT_TRUE(kyttest::WaitUntil([&] { return menu->Tracking() && menu->Window() && menu->Window()->IsOpen(); }));
        return menu->Tracking() ? menu->Window() : nullptr;
    }
    // The named row of the open menu clicked; false when the menu does not show it.
    static bool Choose(TDarvoSubState *aSub, TPopupMenuWindow *aWindow, const char *aName)
    {
        TPopupMenu *menu = aSub->PageMenu();
        const Integer row = aWindow->RowOf(FindNamedMenuItem(menu, QLatin1String(aName)));
        if (row < 0) {
            menu->CloseMenu();
            return false;
        }
        const TRect r = aWindow->RowRect(row);
        QTest::mouseClick(aWindow->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
        return kyttest::WaitUntil([&] { return !menu->Tracking(); });
    }

    QTemporaryDir FDir;
    QString FData;
    std::unique_ptr<TKYTApplication> FProgram;
    TKYTForm *FForm = nullptr;
};

TEST_F(ProgramPageMenuTest, AFollowedChannelsMenuSetsItsReadingSchemeCopiesItsLinkAndUnsubscribes)
{
    auto *channel = FForm->CatalogClient()->EnsureExsistCatalog(4)->AddElement(901, QStringLiteral("Новости"), QString(), 0);
    ASSERT_NE(channel, nullptr);
    // Followed as the server says it: a copy of the presence object that names the channel.
    TOnlineObjInfo *presence = PresentityOnlineObj();
    ASSERT_NE(presence, nullptr);
    TOnlineObjInfo copy(nullptr, presence->ObjID(), stIni, false);
    copy.Tags().SetTagValue(QStringLiteral("4:901"), QStringLiteral(";name=News"));
    presence->TakePushed(1800000000, copy.GetContentForServer().toUtf8());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return GetPresentity()->getIsSubscribed(channel); }, 15000));
    TForumReadingHardScemesByOObj *schemes = GetForumReadingHardScemes();
    ASSERT_NE(schemes, nullptr);
    ASSERT_FALSE(schemes->getReadingSchemeIsHard(channel));

    ShowMainFormPage(bmskLines, bsskLines, channel, QString(), false);
    TFormDarvoMain *main = DarvoMainForm();
    ASSERT_NE(main, nullptr);
    main->Show();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return main->Widget()->windowHandle() && main->Widget()->windowHandle()->isExposed(); }));
    TDarvoSubState *sub = main->DarvoNavi()->DarvoSubStateView();
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return sub->Header()->Visible() && sub->Header()->Width() > 0; }));
    ASSERT_EQ(sub->SelectedElement(), channel);

    // The reading scheme: on, shown checked, then off again.
    TPopupMenuWindow *w = OpenPageMenu(sub, Qt::NoModifier);
    ASSERT_NE(w, nullptr);
    TMenuItem *scheme = FindNamedMenuItem(sub->PageMenu(), QStringLiteral("MONSTER_MENU_TOGLE_HARD_READING_FORUM_SCHEME"));
    ASSERT_NE(scheme, nullptr);
    EXPECT_FALSE(scheme->Checked());
    ASSERT_TRUE(Choose(sub, w, "MONSTER_MENU_TOGLE_HARD_READING_FORUM_SCHEME"));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return schemes->getReadingSchemeIsHard(channel); }));
    w = OpenPageMenu(sub, Qt::NoModifier);
    ASSERT_NE(w, nullptr);
    scheme = FindNamedMenuItem(sub->PageMenu(), QStringLiteral("MONSTER_MENU_TOGLE_HARD_READING_FORUM_SCHEME"));
    EXPECT_TRUE(scheme->Checked());
    ASSERT_TRUE(Choose(sub, w, "MONSTER_MENU_TOGLE_HARD_READING_FORUM_SCHEME"));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return !schemes->getReadingSchemeIsHard(channel); }));

    // The channel's address.
    SetClipboardText(QStringLiteral("before"));
    w = OpenPageMenu(sub, Qt::NoModifier);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(FindNamedMenuItem(sub->PageMenu(), QStringLiteral("MONSTER_MENU_COPY_INNER_LINK"))->Caption(),
              QStringLiteral("Получить ссылку на канал"));
    // Without Ctrl there is no unsubscribing.
    EXPECT_LT(w->RowOf(FindNamedMenuItem(sub->PageMenu(), QStringLiteral("MONSTER_MENU_UNSUBSCRIBE_LINE"))), 0);
    ASSERT_TRUE(Choose(sub, w, "MONSTER_MENU_COPY_INNER_LINK"));
    const QString code = MakeElementCode(4, 901);
    ASSERT_FALSE(code.isEmpty());
    EXPECT_TRUE(kyttest::WaitUntil([&] { return GetClipboardText() != QLatin1String("before"); }));
    EXPECT_EQ(GetClipboardText(), QStringLiteral("https://") + WebMobileHost().toLower() + QLatin1Char('/') + code + QStringLiteral("/feed"));
    // The clipboard shows nothing: the user is told, at the page's header.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return ShownNotice(sub->Header()) == QStringLiteral("Ссылка скопирована в буфер обмена"); }))
        << qPrintable(ShownNotice(sub->Header()));

    // Ctrl held: unsubscribe.
    ASSERT_TRUE(GetPresentity()->getIsSubscribed(channel));
    w = OpenPageMenu(sub, Qt::ControlModifier);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Choose(sub, w, "MONSTER_MENU_UNSUBSCRIBE_LINE"));
    EXPECT_FALSE(GetPresentity()->getIsSubscribed(channel));
}

// A person who is not in the contacts: his conversation page has the green "Добавить в
// контакты" strip under the header; a click on it asks for the contacts group to put him
// in. A channel page has no such strip.
TEST_F(ProgramPageMenuTest, APersonNotInTheContactsGetsTheAddButtonUnderTheHeader)
{
    TBaseElement *stranger = FForm->CatalogClient()->EnsureExsistCatalog(2)->AddElement(1077, QStringLiteral("Незнакомцев"), QString(), 0);
    ASSERT_NE(stranger, nullptr);
    ASSERT_NE(FProgram->Links().FormContactContactList(), nullptr);
    ASSERT_EQ(FProgram->Links().FormContactContactList()->GetUserByID(1077), nullptr);

    ShowMainFormPage(bmskLastMsgs, bsskMessages, stranger, QString(), false);
    TFormDarvoMain *main = DarvoMainForm();
    ASSERT_NE(main, nullptr);
    main->Show();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return main->Widget()->windowHandle() && main->Widget()->windowHandle()->isExposed(); }));
    TDarvoSubState *sub = main->DarvoNavi()->DarvoSubStateView();
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return sub->OneButtonHeader() && sub->OneButtonHeader()->Visible(); }));
    TRFOneButtonHeader *strip = sub->OneButtonHeader();
    EXPECT_EQ(strip->ButtonStyle(), obhAddToContacts);
    // Right under the header, across the page.
    EXPECT_EQ(strip->Top(), sub->Header()->Top() + sub->Header()->Height());
    EXPECT_EQ(strip->Width(), sub->ClientPanel()->ClientWidth());
    TRFItem *button = strip->Items()->GetItemByStrTag(QStringLiteral("app:addToContacts"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetText(), QStringLiteral("Добавить в контакты"));

    const auto groupChooser = [] {
        for (TCustomForm *f : Screen().Forms())
            if (dynamic_cast<TFormGetFolder *>(f) && f->Visible())
                return f;
        return static_cast<TCustomForm *>(nullptr);
    };
    ASSERT_EQ(groupChooser(), nullptr);
    strip->Format(false);
    const TRect r = button->ItemRect(true);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    QTest::mouseMove(strip->Widget(), at);
    QTest::mouseClick(strip->Widget(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return groupChooser() != nullptr; }));
    EXPECT_EQ(groupChooser()->Caption(), QStringLiteral("Выберите группу"));
    groupChooser()->Close();

    // A channel's page asks for no button: the strip goes.
    auto *channel = FForm->CatalogClient()->EnsureExsistCatalog(4)->AddElement(902, QStringLiteral("Объявления"), QString(), 0);
    ASSERT_NE(channel, nullptr);
    GetPresentity()->Lines().Append(channel);
    ShowMainFormPage(bmskLines, bsskLines, channel, QString(), false);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return sub->SelectedElement() == channel; }));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return !strip->Visible(); }));
}

// The main window's top bar in the running program: its menu button drops the main menu,
// whose "Каналы" turns the window to the channels; its dots button drops the contacts
// window's status menu, whose "Получить ссылку" copies the address of that section.
TEST_F(ProgramPageMenuTest, TheTopBarsMenusTurnToChannelsAndCopyTheSectionsLink)
{
    TDarvoManager *manager = DarvoManager();
    ASSERT_NE(manager, nullptr);
    ShowMainFormState(bmskContacts);
    TFormDarvoMain *main = DarvoMainForm();
    ASSERT_NE(main, nullptr);
    main->Show();
    main->Widget()->activateWindow();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return main->Widget()->windowHandle() && main->Widget()->windowHandle()->isExposed(); }));
    auto *state = dynamic_cast<TDarvoMainState *>(main->DarvoNavi()->DarvoMainStateView());
    ASSERT_NE(state, nullptr);
    TDarvoMainStatePanel *panel = state->Panel();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return panel->Visible() && panel->Width() > 0; }));
    const auto clickAt = [](QWindow *aWindow, const TRect &aRect) {
        QTest::mouseClick(aWindow, Qt::LeftButton, {}, QPoint((aRect.Left + aRect.Right) / 2, (aRect.Top + aRect.Bottom) / 2));
    };
    const auto choose = [&](TPopupMenu *aMenu, const TRect &aButton, const char *aName) {
        QTest::mouseClick(panel->Widget(), Qt::LeftButton, {}, QPoint((aButton.Left + aButton.Right) / 2, (aButton.Top + aButton.Bottom) / 2));
        if (!kyttest::WaitUntil([&] { return aMenu->Tracking() && aMenu->Window() && aMenu->Window()->IsOpen(); }))
            return false;
        const Integer row = aMenu->Window()->RowOf(FindNamedMenuItem(aMenu, QLatin1String(aName)));
        if (row < 0) {
            aMenu->CloseMenu();
            return false;
        }
        clickAt(aMenu->Window()->Widget()->windowHandle(), aMenu->Window()->RowRect(row));
        return kyttest::WaitUntil([&] { return !aMenu->Tracking(); });
    };
    ASSERT_TRUE(choose(manager->MainMenu(), panel->MainMenuButtonRect(), "MAIN_MENU_OPEN_FORUMS_TAB"));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return state->MainStateKind() == bmskLines; }));

    ASSERT_NE(manager->StatusMenu(), nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Screen().ActiveForm() == main; }));
    SetClipboardText(QStringLiteral("before"));
    ASSERT_TRUE(choose(manager->StatusMenu(), panel->StatusMenuButtonRect(), "MONSTER_MENU_COPY_INNER_LINK"));
    EXPECT_EQ(GetClipboardText(), QStringLiteral("https://") + WebMobileHost().toLower() + QStringLiteral("/feeds"));
    // The clipboard shows nothing: the user is told, at the bar.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return ShownNotice(panel) == QStringLiteral("Ссылка скопирована в буфер обмена"); }))
        << qPrintable(ShownNotice(panel));
}

} // namespace
