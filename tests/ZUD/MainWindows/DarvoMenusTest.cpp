// The new interface's menus: the main menu dropped down by the contacts window's button, the
// status menu per own presence, the page menu opened by the header's button (with and without
// Ctrl), the home page links, the organisation groups, the new contact group, and the
// registry of click procedures.
#include "ZUD/MainWindows/DarvoMenus.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/Data/DarvoHomePageInfo.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/Controls/GraphicControlManager.h"
#include "tests/support/DarvoTestLinks.h"
#include "tests/support/TestUtil.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/ExtCtrls.h"
#include <QApplication>
#include <QBuffer>
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFIButton.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "TCPClient/SessionServices.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "tests/ZUD/Catalog/DirectoryFixture.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/UiHarness.h"

#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using kyttest::WaitUntil;

namespace {

class TMenuTestLinks : public kyttest::TDarvoTestLinks
{
public:
    TDarvoUpdateState Update;
    bool Follows = false;
    bool HasOrgs = false;
    TDarvoOrgLists Orgs;
    std::vector<std::pair<QString, QString>> Links;
    QString Answer;
    QString Asked;
    bool Answered = true;
    std::vector<QString> Groups{QStringLiteral("Друзья")};
    std::vector<QString> Messages;
    std::vector<std::pair<TUserStatus, bool>> Statuses;
    std::vector<QString> Actions;
    void RunAction(const QString &aName) override { Actions.push_back(aName); }
    std::vector<QString> Exits;

    TDarvoUpdateState UpdateState() override { return Update; }
    bool FollowsChannel(TBaseElement *) override { return Follows; }
    bool OrganisationLists(TDarvoOrgLists &aLists) override
    {
        aLists = Orgs;
        return HasOrgs;
    }
    std::vector<std::pair<QString, QString>> HomePageMenuLinks() override { return Links; }
    bool AskText(const QString &aCaption, const QString &, QString &aText) override
    {
        Asked = aCaption;
        aText = Answer;
        return Answered;
    }
    void ShowMessage(const QString &aText) override { Messages.push_back(aText); }
    bool ContactGroupExists(const QString &aName) override { return std::find(Groups.begin(), Groups.end(), aName) != Groups.end(); }
    void AddContactGroup(const QString &aName) override { Groups.push_back(aName); }
    void SetOwnStatus(TUserStatus aStatus, bool aEverywhere) override { Statuses.emplace_back(aStatus, aEverywhere); }
    void TotalExit(const QString &aReason, bool aForget) override { Exits.push_back(aReason + (aForget ? "+forget" : "")); }
    std::vector<TDarvoTrayMenuEntry> Tray;
    std::vector<QString> TrayRun;
    std::vector<TDarvoTrayMenuEntry> TrayMenuEntries() override { return Tray; }
    void RunTrayMenuEntry(const QString &aName) override { TrayRun.push_back(aName); }
};

// The signed-in user's element in a catalogue of its own.
struct TSignedIn
{
    kyttest::TScopedServices<TSessionServices, TCatalogServices> Sets;
    QTemporaryDir Dir;
    TBaseCatalogClient Client;
    TUserElement *Me = nullptr;
    TSignedIn()
    {
        RegisterDirectoryClasses();
        Client.SetDbPath(Dir.path());
        EXPECT_TRUE(Client.OpenDB());
        Client.EnsureExsistCatalog(2);
        Client.SetCurrentUserID(40);
        Me = UsersCatalog() ? UsersCatalog()->CurrUserElement() : nullptr;
    }
    ~TSignedIn() { kyttest::UnregisterDirectoryClasses(); }
};

struct TMenusFixture : ::testing::Test
{
    kyttest::TScopedScreen Screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}};
    TMenuTestLinks Links;
    std::unique_ptr<kyttest::TScopedServices<TMainWindowsServices>> Sets;
    TDarvoManager *Manager = nullptr;
    void SetUp() override
    {
        InitDefRFStyles();
        Sets = std::make_unique<kyttest::TScopedServices<TMainWindowsServices>>();
        Manager = TMainWindowsServices::Current()->EnsureManager(Links.Held());
    }
    void TearDown() override { Sets.reset(); }
};

QStringList ShownRows(TPopupMenu *aMenu)
{
    QStringList rows;
    for (Integer i = 0; aMenu->Window() && i < aMenu->Window()->RowCount(); ++i)
        rows << aMenu->Window()->RowItem(i)->Name;
    return rows;
}

bool ItemShown(TPopupMenu *aMenu, const char *aName)
{
    TMenuItem *item = FindNamedMenuItem(aMenu, QLatin1String(aName));
    return item && item->Visible();
}

// A contacts window decorated by the manager, with its own and status menus, shown.
struct TDecoratedContacts
{
    TForm Form;
    TPopupMenu Own, Status;
};

void ShowDecoratedContacts(TDarvoManager *aManager, TDecoratedContacts &aWindow)
{
    aWindow.Form.SetBounds(100, 100, 260, 480);
    aManager->decorateContactsWindow(&aWindow.Form, &aWindow.Own, &aWindow.Status);
    aWindow.Form.Show();
    ASSERT_TRUE(WaitUntil([&] { return aWindow.Form.Widget()->windowHandle() && aWindow.Form.Widget()->windowHandle()->isExposed(); }));
}

} // namespace

// The contacts window's main-menu button, clicked, drops the main menu down with its items;
// "Выход" shows there, and not in the same menu built for the main window.
TEST_F(TMenusFixture, TheContactsWindowsButtonDropsTheMainMenuWithItsExit)
{
    TDecoratedContacts window;
    ASSERT_NO_FATAL_FAILURE(ShowDecoratedContacts(Manager, window));
    TRFIButton *button = Manager->MainMenuButton();
    const TRect r = button->ItemRect(true);
    QWidget *bar = Manager->TopLeftView()->Widget();
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    TPopupMenu *menu = Manager->MainMenu();
    ASSERT_TRUE(WaitUntil([&] { return menu->Tracking(); }));
    const QStringList rows = ShownRows(menu);
    for (const char *name : {"MAIN_MENU_HEADER_LOGI_MI", "MAIN_MENU_CURR_TRADER_MI", "MAIN_MENU_OPEN_MARKS_ON_ME", "MAIN_MENU_OPEN_ALL_MARKS",
                             "MAIN_MENU_UCB_NOTIFICATIONS", "MAIN_MENU_OPEN_CONTACTS_TAB", "MAIN_MENU_OPEN_LAST_MESSAGES_TAB",
                             "MAIN_MENU_OPEN_FORUMS_TAB", "MAIN_MENU_OPEN_APPLICATIONS_TAB", "MAIN_MENU_OPEN_SETTINGS",
                             "MAIN_MENU_OPEN_GLOBAL_SEARCH", "MAIN_MENU_APP_TOTAL_EXIT"})
        EXPECT_TRUE(rows.contains(QLatin1String(name))) << name << " in " << rows.join(QLatin1Char(',')).toStdString();
    // No update offered: its item is hidden.
    EXPECT_FALSE(rows.contains(QStringLiteral("MAIN_MENU_UPDATE_APPLICATION")));
    EXPECT_TRUE(Manager->LastMenuContext().FromContactsWindow);
    menu->CloseMenu();
    ASSERT_TRUE(WaitUntil([&] { return !menu->Tracking(); }));

    // The same popup built for the main window hides "Выход".
    TDarvoMenuContext fromMain;
    BuildMainMenu(menu, Links, fromMain, nullptr);
    EXPECT_FALSE(ItemShown(menu, "MAIN_MENU_APP_TOTAL_EXIT"));
    EXPECT_TRUE(ItemShown(menu, "MAIN_MENU_OPEN_SETTINGS"));
    // The items keep their identity between pop-ups.
    TMenuItem *settings = FindNamedMenuItem(menu, QStringLiteral("MAIN_MENU_OPEN_SETTINGS"));
    BuildMainMenu(menu, Links, fromMain, nullptr);
    EXPECT_EQ(FindNamedMenuItem(menu, QStringLiteral("MAIN_MENU_OPEN_SETTINGS")), settings);
    // A click the views cancelled hides every item.
    TDarvoMenuContext cancelled;
    cancelled.ClickCancelled = true;
    BuildMainMenu(menu, Links, cancelled, nullptr);
    EXPECT_EQ(GetVisibleMenuItemCount(menu->Items()), 0);
    Manager->forgetContactsWindow();
}

namespace {

// The organisation the build is bound to, with the content its catalogue element holds.
class TAvatarHomePage : public TDarvoHomePageInfo
{
public:
    TBaseElement Org{nullptr, 4001};
    QString Content;
    TBaseElement *MainCommunityElement() override { return &Org; }

protected:
    QString ElementContent(TBaseElement *) const override { return Content; }
};

// A picture of one colour, as an inline address.
QString SolidPictureUrl(int aWidth, int aHeight, QColor aColor)
{
    QImage img(aWidth, aHeight, QImage::Format_ARGB32);
    img.fill(aColor);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

} // namespace

// The main menu's header shows the full avatar of the organisation the build is bound to,
// as wide as the menu; an organisation without a picture leaves the product's band there.
TEST_F(TMenusFixture, TheMainMenuHeaderShowsTheOrganisationsAvatarElseTheBrandBand)
{
    TMainWindowsServices *set = TMainWindowsServices::Current();
    set->Manager.reset();
    auto home = std::make_unique<TAvatarHomePage>();
    TAvatarHomePage *org = home.get();
    set->HomePage = std::move(home);
    Manager = set->EnsureManager(Links.Held());
    TDecoratedContacts window;
    ASSERT_NO_FATAL_FAILURE(ShowDecoratedContacts(Manager, window));
    const TColor avatar = RGBColor(200, 30, 40), band = TColor(0x9E7965);
    const struct
    {
        const char *Name;
        QString Content;
        TColor Colour;
    } cases[] = {
        {"no picture", QStringLiteral("<name>Ромашка</name>"), band},
        {"a wide avatar", QStringLiteral("<avatar_full>%1</avatar_full>").arg(SolidPictureUrl(512, 100, QColor(200, 30, 40))), avatar},
    };
    TPopupMenu *menu = Manager->MainMenu();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        org->Content = c.Content;
        TRFIButton *button = Manager->MainMenuButton();
        const TRect r = button->ItemRect(true);
        QTest::mouseClick(Manager->TopLeftView()->Widget(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
        ASSERT_TRUE(WaitUntil([&] { return menu->Tracking() && menu->Window(); }));
        TPopupMenuWindow *w = menu->Window();
        const Integer row = w->RowOf(FindNamedMenuItem(menu, QStringLiteral("MAIN_MENU_HEADER_LOGI_MI")));
        ASSERT_GE(row, 0);
        const TRect header = w->RowRect(row);
        const QImage img = kyttest::RenderWidget(w->Widget());
        // The right half of the strip: the picture, or the band beside the product's name.
        const int y = (header.Top + header.Bottom) / 2;
        for (const int x : {header.Left + header.Width() * 5 / 8, header.Left + header.Width() * 7 / 8})
            EXPECT_EQ(kyttest::ColorAt(img, x, y), c.Colour) << x << "," << y;
        menu->CloseMenu();
        ASSERT_TRUE(WaitUntil([&] { return !menu->Tracking(); }));
    }
    Manager->forgetContactsWindow();
}

// A press that dragged the contacts window by its top panel cancels that one click: the
// menu it opens shows no item; the next click shows the menu again.
TEST_F(TMenusFixture, AClickCancelledByAWindowDragShowsNoItemsOnce)
{
    TDecoratedContacts window;
    ASSERT_NO_FATAL_FAILURE(ShowDecoratedContacts(Manager, window));
    TGraphicControlManager *controls = AcquireGraphicControlManager();
    const kyttest::TScopeExit release([&] { ReleaseGraphicControlManager(nullptr); });
    TRFIButton *button = Manager->MainMenuButton();
    const TRect r = button->ItemRect(true);
    QWidget *bar = Manager->TopLeftView()->Widget();
    TPopupMenu *menu = Manager->MainMenu();
    for (const bool cancelled : {true, false}) {
        if (cancelled)
            controls->setCancelOneClick(Manager->TopLeftView());
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
        ASSERT_TRUE(WaitUntil([&] { return cancelled ? Manager->LastMenuContext().ClickCancelled : menu->Tracking(); }));
        EXPECT_EQ(Manager->LastMenuContext().ClickCancelled, cancelled);
        EXPECT_EQ(GetVisibleMenuItemCount(menu->Items()) == 0, cancelled);
        EXPECT_EQ(ShownRows(menu).contains(QStringLiteral("MAIN_MENU_OPEN_SETTINGS")), !cancelled);
        menu->CloseMenu();
        ASSERT_TRUE(WaitUntil([&] { return !menu->Tracking(); }));
        // The cancel is used up by the menu.
        EXPECT_EQ(controls->CancelOneClickControl(), nullptr);
    }
    Manager->forgetContactsWindow();
}

// A key with Alt on a control whose popup is the main menu makes the menu fill itself to
// answer for its keys: that filling leaves the organisation groups out; a pop-up shows them.
TEST_F(TMenusFixture, AShortcutsSearchFillsTheMainMenuWithoutTheOrganisationGroups)
{
    Links.HasOrgs = true;
    kyttest::TScopedServices<TUIServicesSet> ui;
    TExActionList *list = AcquireExActionList(this);
    const kyttest::TScopeExit release([this] { ReleaseExActionList(this); });
    TForm form;
    form.SetBounds(100, 100, 300, 200);
    TPanel panel(&form);
    panel.SetParent(&form);
    panel.SetBounds(0, 0, 300, 200);
    panel.SetPopupMenu(Manager->MainMenu());
    form.Show();
    ASSERT_TRUE(WaitUntil([&] { return form.Widget()->windowHandle() && form.Widget()->windowHandle()->isExposed(); }));
    form.Widget()->activateWindow();
    panel.Widget()->setFocusPolicy(Qt::StrongFocus);
    panel.Widget()->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == panel.Widget(); }));
    TMessage key{};
    key.Msg = WM_SYSKEYDOWN;
    key.WParam = 'Q';
    bool handled = false;
    EXPECT_FALSE(list->HandlingShortCut());
    list->OnApplicationShortCut(key, handled);
    EXPECT_FALSE(list->HandlingShortCut());
    EXPECT_TRUE(Manager->LastMenuContext().FromShortcut);
    EXPECT_TRUE(ItemShown(Manager->MainMenu(), "MAIN_MENU_OPEN_SETTINGS"));
    EXPECT_FALSE(ItemShown(Manager->MainMenu(), "MAIN_MENU_MY_COMPANIES_GROUP"));
    // Popped up, the menu has them.
    Manager->MainMenu()->Popup(150, 150);
    ASSERT_TRUE(WaitUntil([&] { return Manager->MainMenu()->Tracking(); }));
    EXPECT_FALSE(Manager->LastMenuContext().FromShortcut);
    EXPECT_TRUE(ItemShown(Manager->MainMenu(), "MAIN_MENU_MY_COMPANIES_GROUP"));
    Manager->MainMenu()->CloseMenu();
    ASSERT_TRUE(WaitUntil([&] { return !Manager->MainMenu()->Tracking(); }));
}

// The main window's top bar: its left button drops the main menu down (no "Выход" there),
// its dots button, while the contacts window lends its status menu, the status menu.
TEST_F(TMenusFixture, TheMainWindowsTopBarButtonsDropTheMainAndStatusMenus)
{
    TSignedIn signedIn;
    ASSERT_NE(signedIn.Me, nullptr);
    signedIn.Me->SetLineStatus(usOnline);
    TForm contacts;
    TPopupMenu own, status;
    contacts.SetBounds(700, 100, 260, 480);
    Manager->decorateContactsWindow(&contacts, &own, &status);
    ShowMainFormState(bmskContacts);
    TFormDarvoMain *main = DarvoMainForm();
    ASSERT_NE(main, nullptr);
    main->SetBounds(0, 0, 900, 600);
    main->Show();
    ASSERT_TRUE(WaitUntil([&] { return main->Widget()->windowHandle() && main->Widget()->windowHandle()->isExposed(); }));
    auto *state = dynamic_cast<TDarvoMainState *>(main->DarvoNavi()->DarvoMainStateView());
    ASSERT_NE(state, nullptr);
    TDarvoMainStatePanel *panel = state->Panel();
    ASSERT_TRUE(WaitUntil([&] { return panel->Visible() && panel->Width() > 0; }));
    const struct {
        bool Status;
        TPopupMenu *Menu;
        const char *Shown;
        const char *NotShown;
    } rows[] = {{false, Manager->MainMenu(), "MAIN_MENU_OPEN_SETTINGS", "MAIN_MENU_APP_TOTAL_EXIT"},
                {true, &status, "MAIN_CONTEXT_MENU_ONLINE_STATUS", "MAIN_MENU_OPEN_SETTINGS"}};
    for (const auto &row : rows) {
        const TRect r = row.Status ? panel->StatusMenuButtonRect() : panel->MainMenuButtonRect();
        ASSERT_FALSE(r.IsEmpty()) << row.Status;
        // The buttons stand at the two ends of the bar.
        EXPECT_EQ(row.Status ? r.Right : r.Left, row.Status ? panel->ClientWidth() : 0);
        QTest::mouseClick(panel->Widget(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
        ASSERT_TRUE(WaitUntil([&] { return row.Menu->Tracking(); })) << row.Status;
        const QStringList shown = ShownRows(row.Menu);
        EXPECT_TRUE(shown.contains(QLatin1String(row.Shown))) << shown.join(QLatin1Char(',')).toStdString();
        EXPECT_FALSE(shown.contains(QLatin1String(row.NotShown))) << shown.join(QLatin1Char(',')).toStdString();
        // No line stands first, last or beside another.
        const auto line = [](const QString &aName) { return aName.startsWith(QLatin1String("div0")); };
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_FALSE(line(shown.first()) || line(shown.last())) << shown.join(QLatin1Char(',')).toStdString();
        for (qsizetype i = 1; i < shown.size(); ++i)
            EXPECT_FALSE(line(shown[i - 1]) && line(shown[i])) << shown.join(QLatin1Char(',')).toStdString();
        EXPECT_FALSE(Manager->LastMenuContext().FromContactsWindow);
        row.Menu->CloseMenu();
        ASSERT_TRUE(WaitUntil([&] { return !row.Menu->Tracking(); }));
    }
    // "Публичная заметка" runs the live-message command for the signed-in user, wherever
    // the focus stands.
    {
        kyttest::TScopedServices<TUIServicesSet> ui;
        TExActionList *actions = AcquireExActionList(this);
        const kyttest::TScopeExit release([this] { ReleaseExActionList(this); });
        actions->RegisterAction(QStringLiteral("actSetLiveMessage"), nullptr, nullptr, false);
        std::vector<TBaseElement *> ranFor;
        TLifetime handlers;
        actions->DetectEvents().SubscribeEvent(
            this, nullptr,
            TDetectActionEvent(handlers, [&ranFor](TBasicAction *aAction, TComponent *, TDragBaseObj *aSet, bool aRunNow, bool &aHandled) {
                auto *action = dynamic_cast<TCustomAction *>(aAction);
                if (!action || action->Name != QLatin1String("actSetLiveMessage"))
                    return;
                aHandled = true;
                action->SetCaption(QStringLiteral("Моя публичная заметка"));
                action->SetVisible(true);
                action->SetEnabled(true);
                if (aRunNow)
                    ranFor.push_back(GetActiveElementOf(aSet));
            }));
        const TRect r = panel->StatusMenuButtonRect();
        QTest::mouseClick(panel->Widget(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
        ASSERT_TRUE(WaitUntil([&] { return status.Tracking(); }));
        TMenuItem *live = FindNamedMenuItem(&status, QStringLiteral("MAIN_RMENU_SETMY_LIVEMSG"));
        ASSERT_NE(live, nullptr);
        EXPECT_GE(live->ImageIndex(), 0); // its picture is there
        TPopupMenuWindow *w = status.Window();
        const TRect item = w->RowRect(w->RowOf(live));
        QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {},
                          QPoint((item.Left + item.Right) / 2, (item.Top + item.Bottom) / 2));
        ASSERT_TRUE(WaitUntil([&] { return !ranFor.empty(); }));
        EXPECT_EQ(ranFor, std::vector<TBaseElement *>{signedIn.Me});
        EXPECT_TRUE(Links.Actions.empty());
        ASSERT_TRUE(WaitUntil([&] { return !status.Tracking(); }));
    }
    // Without the contacts window there is no status menu and no dots button.
    Manager->forgetContactsWindow();
    EXPECT_TRUE(panel->StatusMenuButtonRect().IsEmpty());
    main->Hide();
}

// The update item: hidden without an update, a dot with one, an important dot when the
// update is important or more than 30 days old.
TEST_F(TMenusFixture, TheUpdateItemFollowsTheOffer)
{
    const struct {
        TDarvoUpdateState Update;
        bool Visible;
        bool Important;
    } rows[] = {
        {{false, false, 0}, false, false},
        {{true, false, 10}, true, false},
        {{true, true, 10}, true, true},
        {{true, false, 2592001}, true, true},
    };
    TExPopupMenu menu;
    for (const auto &row : rows) {
        Links.Update = row.Update;
        BuildMainMenu(&menu, Links, {}, nullptr);
        auto *item = dynamic_cast<TExMenuItem *>(FindNamedMenuItem(&menu, QStringLiteral("MAIN_MENU_UPDATE_APPLICATION")));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Visible(), row.Visible);
        if (!row.Visible)
            continue;
        EXPECT_EQ(item->BadgeCount, 1);
        EXPECT_TRUE(HasExPMenuProp(item->ExPMenuProps, epmppBadgeAsDot));
        EXPECT_EQ(HasExPMenuProp(item->ExPMenuProps, epmppBadgeImportant), row.Important);
    }
}

// The status menu offers the other three of online, offline, away and do not disturb, all
// four for a user not available; online with the do-not-disturb flag counts as do not disturb.
TEST_F(TMenusFixture, TheStatusMenuLeavesOutTheCurrentStatus)
{
    TSignedIn signedIn;
    ASSERT_NE(signedIn.Me, nullptr);
    const QString on = DarvoStatusItemName(usOnline), off = DarvoStatusItemName(usOffline), away = DarvoStatusItemName(usAway),
                  dnd = DarvoStatusItemName(usDnd);
    EXPECT_EQ(on, QStringLiteral("statusMenuItem___OnLine__"));
    const struct {
        TUserStatus Status;
        bool DndFlag;
        QStringList Offered;
    } rows[] = {
        {usOnline, false, {off, away, dnd}},
        {usOffline, false, {on, away, dnd}},
        {usAway, false, {on, off, dnd}},
        {usDnd, false, {on, off, away}},
        {usNA, false, {on, off, away, dnd}},
        {usOnline, true, {on, off, away}},
    };
    TPopupMenu menu;
    for (const auto &row : rows) {
        signedIn.Me->SetLineStatus(row.Status);
        signedIn.Me->SetLineStatusEx(row.DndFlag ? TUserLineStatusesEx{ulseDND} : TUserLineStatusesEx{});
        BuildStatusMenu(&menu, Links, {}, nullptr);
        TMenuItem *mine = FindNamedMenuItem(&menu, QStringLiteral("MAIN_CONTEXT_MENU_ONLINE_STATUS"));
        ASSERT_NE(mine, nullptr);
        QStringList names;
        for (Integer i = 0; i < mine->Count(); ++i)
            names << mine->Items(i)->Name;
        EXPECT_EQ(names, row.Offered + QStringList{QStringLiteral("statusMenuItem___offall__")}) << int(row.Status);
    }
    // The group item shows with the contacts window active, or the main window on contacts.
    const struct {
        bool Contacts, Main, MainOnContacts, Visible;
    } groupRows[] = {{true, false, false, true}, {false, true, true, true}, {false, true, false, false}, {false, false, false, false}};
    for (const auto &row : groupRows) {
        TDarvoMenuContext context;
        context.ContactsWindowActive = row.Contacts;
        context.MainWindowActive = row.Main;
        context.MainListShowsContacts = row.MainOnContacts;
        BuildStatusMenu(&menu, Links, context, nullptr);
        EXPECT_EQ(ItemShown(&menu, "MENU_ITEM_ADD_NEW_CONTACT_GROUP"), row.Visible);
        EXPECT_EQ(ItemShown(&menu, "MONSTER_MENU_COPY_INNER_LINK"), row.Main);
    }
    // The commands of the status items, by their lower-cased names.
    for (const auto &[name, status, everywhere] : {std::tuple{on, usOnline, false}, std::tuple{away, usAway, false},
                                                   std::tuple{dnd, usDnd, false}, std::tuple{off, usOffline, false},
                                                   std::tuple{QStringLiteral("statusMenuItem___offall__"), usOffline, true}}) {
        Links.Statuses.clear();
        TMenuItem item;
        item.Name = name;
        OnMainMenuCommand(&item, Links);
        EXPECT_EQ(Links.Statuses, (std::vector<std::pair<TUserStatus, bool>>{{status, everywhere}})) << name.toStdString();
    }
}

// The page menu opened by the header's button: "Отписаться" only with Ctrl held, on a
// channel the user follows; the current kind checked.
TEST_F(TMenusFixture, UnsubscribeShowsOnlyWithCtrlHeldOnAFollowedChannel)
{
    TBaseElement channel{nullptr, 77};
    ShowMainFormPage(bmskLines, bsskLines, &channel, QString(), false);
    TFormDarvoMain *main = DarvoMainForm();
    ASSERT_NE(main, nullptr);
    main->Show();
    ASSERT_TRUE(WaitUntil([&] { return main->Widget()->windowHandle() && main->Widget()->windowHandle()->isExposed(); }));
    TDarvoSubState *sub = main->DarvoNavi()->DarvoSubStateView();
    TRFMonsterHeader *header = sub->Header();
    ASSERT_TRUE(WaitUntil([&] { return header->Visible() && header->Width() > 0; }));
    TPopupMenu *menu = sub->PageMenu();
    const struct {
        bool Follows;
        Qt::KeyboardModifiers Keys;
        bool Shown;
    } rows[] = {
        {true, Qt::ControlModifier, true},
        {true, Qt::NoModifier, false},
        {false, Qt::ControlModifier, false},
    };
    for (const auto &row : rows) {
        Links.Follows = row.Follows;
        header->Format(false);
        const TRect r = header->BtnMenu->ItemRect(true);
        QTest::mouseClick(header->Widget(), Qt::LeftButton, row.Keys, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
        ASSERT_TRUE(WaitUntil([&] { return menu->Tracking(); }));
        EXPECT_EQ(ShownRows(menu).contains(QStringLiteral("MONSTER_MENU_UNSUBSCRIBE_LINE")), row.Shown) << row.Follows << int(row.Keys);
        TMenuItem *lines = FindNamedMenuItem(menu, QStringLiteral("MONSTER_MENU_OPEN_LINES"));
        ASSERT_NE(lines, nullptr);
        EXPECT_TRUE(lines->Checked());
        EXPECT_TRUE(ItemShown(menu, "MONSTER_MENU_TOGLE_HARD_READING_FORUM_SCHEME"));
        EXPECT_EQ(FindNamedMenuItem(menu, QStringLiteral("MONSTER_MENU_COPY_INNER_LINK"))->Caption(),
                  QStringLiteral("Получить ссылку на канал"));
        menu->CloseMenu();
        ASSERT_TRUE(WaitUntil([&] { return !menu->Tracking(); }));
    }
    // Its item switches the page.
    FindNamedMenuItem(menu, QStringLiteral("MONSTER_MENU_OPEN_INFO"))->Click();
    EXPECT_EQ(sub->SubStateKind(), bsskInfo);
    // Marks: the folder item and the search.
    TPopupMenu marks;
    BuildPageMenu(&marks, Links, bsskMarks, &channel, {}, {}, nullptr);
    EXPECT_TRUE(ItemShown(&marks, "MONSTER_MENU_CREATE_MARKS_FOLDER"));
    EXPECT_TRUE(ItemShown(&marks, "MONSTER_MENU_OPEN_SEARCH"));
    BuildPageMenu(&marks, Links, bsskInfo, &channel, {}, {}, nullptr);
    EXPECT_FALSE(ItemShown(&marks, "MONSTER_MENU_OPEN_SEARCH"));
    EXPECT_EQ(FindNamedMenuItem(&marks, QStringLiteral("MONSTER_MENU_CREATE_MARKS_FOLDER")), nullptr);
}

// A new contact group named like an existing one is refused with the message; an empty name
// does nothing; another is added as entered.
TEST_F(TMenusFixture, ADuplicateGroupNameIsRefused)
{
    TMenuItem item;
    item.Name = QStringLiteral("MENU_ITEM_ADD_NEW_CONTACT_GROUP");
    const struct {
        const char16_t *Answer;
        bool Ok;
        std::vector<QString> Messages;
        size_t Groups;
    } rows[] = {
        {u"Друзья", true, {QStringLiteral("Группа \"Друзья\" уже есть в контактах")}, 1},
        {u"   ", true, {}, 1},
        {u"Коллеги", false, {}, 1},
        {u" Коллеги", true, {}, 2},
    };
    for (const auto &row : rows) {
        Links.Messages.clear();
        Links.Answer = QString::fromUtf16(row.Answer);
        Links.Answered = row.Ok;
        OnMainMenuCommand(&item, Links);
        // The question is titled with the command the user chose.
        EXPECT_EQ(Links.Asked, QStringLiteral("Добавить группу контактов"));
        EXPECT_EQ(Links.Messages, row.Messages) << Links.Answer.toStdString();
        EXPECT_EQ(Links.Groups.size(), row.Groups) << Links.Answer.toStdString();
    }
    EXPECT_EQ(Links.Groups.back(), QStringLiteral(" Коллеги"));
}

// The home page links follow their separator, are reused by position, and are hidden (not
// freed) with the separator when none are left.
TEST_F(TMenusFixture, HomePageLinksAreHiddenWithTheirSeparator)
{
    TExPopupMenu menu;
    Links.Links = {{QStringLiteral("Лента"), QStringLiteral("https://x/feed?id=1")}, {QStringLiteral("Сайт"), QStringLiteral("https://x/")}};
    BuildMainMenu(&menu, Links, {}, nullptr);
    TMenuItem *sep = FindNamedMenuItem(&menu, QStringLiteral("div0darvoSettingMenuDev"));
    ASSERT_NE(sep, nullptr);
    EXPECT_TRUE(sep->Visible());
    const Integer at = menu.Items()->IndexOf(sep);
    auto *first = dynamic_cast<TExMenuItemUrl *>(menu.Items()->Items(at + 1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Url, QStringLiteral("https://x/feed?id=1"));
    // Each link's picture by its path: the channel's, the plain link's.
    auto *second = dynamic_cast<TExMenuItemUrl *>(menu.Items()->Items(at + 2));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->ImageIndex(), GetVGPImageIndex(QStringLiteral("SVG_TAB_FORUMS_DARK")));
    EXPECT_EQ(second->ImageIndex(), GetVGPImageIndex(QStringLiteral("SVG_DEFAULT_LINK_DARK")));
    EXPECT_NE(first->ImageIndex(), second->ImageIndex());
    const Integer count = menu.Items()->Count();
    BuildMainMenu(&menu, Links, {}, nullptr);
    EXPECT_EQ(menu.Items()->Count(), count); // reused, not added again
    Links.Links.clear();
    BuildMainMenu(&menu, Links, {}, nullptr);
    EXPECT_EQ(menu.Items()->Count(), count); // kept
    EXPECT_FALSE(sep->Visible());
    EXPECT_FALSE(first->Visible());
}

// The tray menu's commands come into the main menu before the settings, in the tray menu's
// order; one the tray menu no longer shows is hidden, the tray's "Выход" only stands where the
// menu has none of its own, and a click runs the tray menu's command.
TEST_F(TMenusFixture, TheMainMenuRepeatsTheTrayMenusCommands)
{
    TExPopupMenu menu;
    Links.Tray = {{QStringLiteral("miDarvoMyNotepad"), QStringLiteral("Заметки")},
                  {QStringLiteral("miDarvoOpenCat"), QStringLiteral("Справочник")},
                  {QStringLiteral("miDarvoExit"), QStringLiteral("Выход")}};
    BuildMainMenu(&menu, Links, {}, nullptr);
    const auto row = [&](const char *aName) {
        TMenuItem *item = FindNamedMenuItem(&menu, QStringLiteral("MAIN_MENU_TRAY_") + QLatin1String(aName));
        return item && item->Visible() ? menu.Items()->IndexOf(item) : -1;
    };
    const Integer sep = menu.Items()->IndexOf(FindNamedMenuItem(&menu, QStringLiteral("div0trayMenuDev")));
    const Integer settings = menu.Items()->IndexOf(FindNamedMenuItem(&menu, QStringLiteral("MAIN_MENU_OPEN_SETTINGS")));
    EXPECT_EQ(row("miDarvoMyNotepad"), sep + 1);
    EXPECT_EQ(row("miDarvoOpenCat"), sep + 2);
    EXPECT_EQ(row("miDarvoExit"), sep + 3);
    EXPECT_LT(row("miDarvoExit"), settings);
    EXPECT_EQ(FindNamedMenuItem(&menu, QStringLiteral("MAIN_MENU_TRAY_miDarvoOpenCat"))->Caption(), QStringLiteral("Справочник"));
    OnMainMenuCommand(FindNamedMenuItem(&menu, QStringLiteral("MAIN_MENU_TRAY_miDarvoOpenCat")), Links);
    EXPECT_EQ(Links.TrayRun, std::vector<QString>{QStringLiteral("miDarvoOpenCat")});

    // From the contacts window the menu has its own exit; the notepad's item went.
    Links.Tray.erase(Links.Tray.begin());
    TDarvoMenuContext contacts;
    contacts.FromContactsWindow = true;
    BuildMainMenu(&menu, Links, contacts, nullptr);
    EXPECT_EQ(row("miDarvoMyNotepad"), -1);
    EXPECT_EQ(row("miDarvoOpenCat"), sep + 1);
    EXPECT_EQ(row("miDarvoExit"), -1);
    EXPECT_TRUE(FindNamedMenuItem(&menu, QStringLiteral("MAIN_MENU_APP_TOTAL_EXIT"))->Visible());
    // Without a tray menu nothing is repeated, and the separator goes too.
    Links.Tray.clear();
    BuildMainMenu(&menu, Links, {}, nullptr);
    EXPECT_EQ(row("miDarvoOpenCat"), -1);
    EXPECT_FALSE(FindNamedMenuItem(&menu, QStringLiteral("div0trayMenuDev"))->Visible());
}

// The organisation groups: none, one root line, several; communities without a root line
// hide both root items (nothing stands for a line that does not exist).
TEST_F(TMenusFixture, TheOrganisationGroupsFollowTheRootLines)
{
    TBaseElement lineA{nullptr, 1}, lineB{nullptr, 2}, community{nullptr, 3};
    struct TRow {
        std::vector<TBaseElement *> Root, Communities;
        bool CanCreate;
        bool Only, Group;
    };
    const TRow rows[] = {
        {{}, {}, false, false, false},
        {{&lineA}, {&community}, false, true, false},
        {{&lineA, &lineB}, {&community}, true, false, true},
        {{}, {&community, &lineB}, true, false, false},
    };
    Links.HasOrgs = true;
    TExPopupMenu menu;
    for (const TRow &row : rows) {
        Links.Orgs = {};
        Links.Orgs.RootLines = row.Root;
        Links.Orgs.Communities = row.Communities;
        Links.Orgs.CanCreateLines = row.CanCreate;
        BuildMainMenu(&menu, Links, {}, nullptr);
        EXPECT_EQ(ItemShown(&menu, "MAIN_MENU_ROOT_ELEMENT_LINE_ONLY"), row.Only) << row.Root.size();
        EXPECT_EQ(ItemShown(&menu, "MAIN_MENU_ROOT_ELEMENT_LINES_GROUP"), row.Group) << row.Root.size();
        if (row.Group) {
            TMenuItem *g = FindNamedMenuItem(&menu, QStringLiteral("MAIN_MENU_ROOT_ELEMENT_LINES_GROUP"));
            ASSERT_EQ(g->Count(), 3); // two lines and "create"
            EXPECT_EQ(dynamic_cast<TMenuItemRunWithAction *>(g->Items(1))->Element, &lineB);
        }
    }
    EXPECT_EQ(FindNamedMenuItem(&menu, QStringLiteral("MAIN_MENU_MY_COMPANIES_GROUP"))->Caption(), QStringLiteral("Нет организаций"));
    // From an application shortcut the groups are left out.
    TDarvoMenuContext shortcut;
    shortcut.FromShortcut = true;
    Links.Orgs.RootLines = {&lineA};
    Links.Orgs.Communities = {&community};
    BuildMainMenu(&menu, Links, shortcut, nullptr);
    EXPECT_FALSE(ItemShown(&menu, "MAIN_MENU_ROOT_ELEMENT_LINE_ONLY"));
    EXPECT_FALSE(ItemShown(&menu, "MAIN_MENU_MY_LINES_GROUP"));
}

// The registry keeps the first procedure of a key; a procedure that raises is logged and
// swallowed.
TEST(DarvoMenusRegistry, TheFirstProcedureOfAKeyStays)
{
    TRunnableRefProcManager registry;
    std::vector<int> ran;
    TMenuItem item;
    item.Name = QStringLiteral("miX");
    SetMenuItemClickProc(registry, &item, [&ran] { ran.push_back(1); });
    SetMenuItemClickProc(registry, &item, [&ran] { ran.push_back(2); });
    item.Click();
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_EQ(registry.HolderCount(), 1);
    TMenuItem failing;
    failing.Name = QStringLiteral("miFail");
    SetMenuItemClickProc(registry, &failing, [] { throw std::runtime_error("broken"); });
    EXPECT_NO_THROW(failing.Click());
    EXPECT_EQ(registry.ensurePMenuDarvoInContactList(), registry.ensurePMenuDarvoInContactList());
}

// The exits of the main menu: two forget the saved sign-in, the app-only one keeps it.
TEST_F(TMenusFixture, TheExitItemsAskForACompleteClose)
{
    for (const char *name : {"MAIN_MENU_EXIT_MI", "MAIN_MENU_EXIT_ALL_MI", "MAIN_MENU_APP_TOTAL_EXIT"}) {
        TMenuItem item;
        item.Name = QLatin1String(name);
        OnMainMenuCommand(&item, Links);
    }
    EXPECT_EQ(Links.Exits, (std::vector<QString>{QStringLiteral("mdarvo menuitem exit+forget"),
                                                 QStringLiteral("mdarvo menuitem exit from all + __offlineAll__+forget"),
                                                 QStringLiteral("mdarvo menuitem exit from app only")}));
}

TEST(DarvoMenusStatus, StatusPictures)
{
    const std::pair<Integer, const char *> rows[] = {
        {0, "SVG_HUMAN_UNK"}, {1, "SVG_HUMAN_ONLINE"}, {2, "SVG_HUMAN_OFFLINE"}, {3, "SVG_HUMAN_ONLINE;SVG_ADD_AWAY"},
        {4, "SVG_HUMAN_ONLINE;SVG_ADD_NA"}, {5, "SVG_HUMAN_ONLINE;SVG_ADD_DND_0"}, {6, "SVG_HUMAN_ONLINE;SVG_ADD_AWAY;SVG_ADD_DND_1"},
        {7, "SVG_HUMAN_ONLINE;SVG_ADD_NA;SVG_ADD_DND_1"}, {8, "SVG_HUMAN_OFFLINE"}, {9, "SVG_HUMAN_UNK"}};
    for (const auto &[status, image] : rows)
        EXPECT_EQ(DarvoStatusImageName(status), QLatin1String(image)) << status;
}
