// The portal links of the program signed in to the test server: the organisation's settings
// element the server sends names the portal, the main menu then offers the account's portal
// pages and a colleague's menu his organisation, whose page opens through the link opener;
// emptied on the server, the entries go without a restart.
#include "tests/program/SignedInProgram.h"

#include "program/ProgramLinks.h"
#include "SDK/Tree/ExVSTree.h"
#include "SDK/ui/LinkOpener.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Shell/ContactTree.h"
#include "ZUD/Shell/DarvoUrlsHandler.h"
#include "ZUD/Shell/FormContact.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "tools/testserver/TestCatalogStore.h"

#include <QTest>
#include <QWindow>

namespace {

class TPortalOpened : public TLinkOpener
{
public:
    explicit TPortalOpened(QStringList *aOpened) : FOpened(aOpened) {}
    bool OpenLink(const QString &aUrl) override
    {
        FOpened->append(aUrl);
        return true;
    }

private:
    QStringList *FOpened;
};

class PortalLinksE2E : public programtest::TSignedInProgramTest
{
protected:
    void SetUp() override
    {
        TSignedInProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        FContacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
        ASSERT_NE(FContacts, nullptr);
        ASSERT_NE(DarvoUrlsHandler(), nullptr);
        SetLinkOpener(std::make_unique<TPortalOpened>(&FOpened));
    }
    void TearDown() override
    {
        SetLinkOpener(nullptr);
        TSignedInProgramTest::TearDown();
    }
    // The portal's address on the host the program trusts with the ids.
    QString Portal() const { return QStringLiteral("https://") + DarvoUrlsHandler()->PortalHost + QStringLiteral("/?area=darvo&uid=__ID__"); }
    // The item named aName of the main menu's tree, read while the menu is open.
    TMenuItem *MainMenuItem(const QString &aName)
    {
        TExPopupMenu *menu = FContacts->PopupMenuDarvo;
        menu->PopupComponent = nullptr;
        menu->Popup(100, 100);
        EXPECT_TRUE(kyttest::WaitUntil([&] { return menu->Tracking() && menu->Window() && menu->Window()->IsOpen(); }));
        TMenuItem *found = Find(menu->Items(), aName);
        // An item of a submenu is brought up to date as the user opens that submenu.
        if (found && found->Parent() != menu->Items() && menu->Window()) {
            TPopupMenuWindow *w = menu->Window();
            const Integer row = w->RowOf(found->Parent());
            EXPECT_GE(row, 0);
            const TRect r = w->RowRect(row);
            QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
        }
        menu->CloseMenu();
        EXPECT_TRUE(kyttest::WaitUntil([&] { return !menu->Tracking(); }));
        return found;
    }
    static TMenuItem *Find(TMenuItem *aItems, const QString &aName)
    {
        for (Integer i = 0; aItems && i < aItems->Count(); ++i) {
            TMenuItem *item = aItems->Items(i);
            if (item->Name == aName)
                return item;
            if (TMenuItem *below = Find(item, aName))
                return below;
        }
        return nullptr;
    }
    // The contact tree's menu on the person's row, opened where the tree would open it.
    TPopupMenuWindow *OpenMenuOn(TBaseUser *aUser)
    {
        TExVSTree *tree = FContacts->Tree();
        PVirtualNode row = tree->GetFirst();
        while (row && FContacts->View()->GetNodeObject(row) != aUser)
            row = tree->GetNext(row);
        EXPECT_NE(row, nullptr);
        if (!row)
            return nullptr;
        const TRect r = tree->GetDisplayRect(row, -1, false);
        const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
        QTest::mouseClick(tree->Widget(), Qt::LeftButton, {}, at);
        TPopupMenu *menu = FContacts->PopupMenuInfoUser;
        menu->PopupComponent = tree;
        const TPoint screen = tree->ClientToScreen(Point(at.x(), at.y()));
        menu->Popup(screen.X, screen.Y);
        EXPECT_TRUE(kyttest::WaitUntil([&] { return menu->Tracking() && menu->Window() && menu->Window()->IsOpen(); }));
        return menu->Tracking() ? menu->Window() : nullptr;
    }
    void CloseMenu()
    {
        FContacts->PopupMenuInfoUser->CloseMenu();
        ASSERT_TRUE(kyttest::WaitUntil([&] { return !FContacts->PopupMenuInfoUser->Tracking(); }));
    }

    TFormContact *FContacts = nullptr;
    QStringList FOpened;
};

TEST_F(PortalLinksE2E, TheServersSettingsShowThePortalEntriesAndTakeThemAwayWithoutARestart)
{
    // A colleague in the signed-in member's organisation, sent while the program runs.
    QString error;
    ASSERT_TRUE(kyttest::LoadCatalogText(FServer,
                                         QStringLiteral("el 1 3000 ООО Демо\nel 2 1001 Иван Сидоров\nel 2 1002 Анна Петрова\n"
                                                        "link 1 3000 2 1001 1\nlink 1 3000 2 1002 1"),
                                         error))
        << error.toStdString();
    TBaseCatalogClient *client = FForm->CatalogClient();
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        const TBaseCatalog *users = client->GetCatalogByID(2);
        const TBaseElement *anna = users ? users->GetElementByID(1002) : nullptr;
        return anna && !anna->IsUnknown() && anna->ParentsCount() > 0;
    }, 30000));
    TContactList *list = FProgram->Links().ContactList();
    TBaseUser *anna = list->AddUser(1002, QString(), list->AddGroup(QStringLiteral("Сотрудники"), 0), QString());
    ASSERT_NE(anna, nullptr);
    FContacts->Show();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FContacts->Widget()->windowHandle() && FContacts->Widget()->windowHandle()->isExposed(); }));

    // No portal named yet: no portal entries.
    TMenuItem *settings = MainMenuItem(QStringLiteral("miDarvoAccountSettings"));
    ASSERT_NE(settings, nullptr);
    EXPECT_FALSE(settings->Visible());
    ASSERT_NE(OpenMenuOn(anna), nullptr);
    TMenuItem *org = Find(FContacts->PopupMenuInfoUser->Items(), QStringLiteral("NUserDarvoOrg"));
    ASSERT_NE(org, nullptr);
    EXPECT_FALSE(org->Visible());
    ASSERT_NO_FATAL_FAILURE(CloseMenu());

    // The server names the portal: the settings' change reaches the running program.
    ASSERT_TRUE(kyttest::SetRealtyUrls(FServer, Portal()));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return DarvoUrlsHandler()->DarvoUrl() == Portal(); }, 30000));
    settings = MainMenuItem(QStringLiteral("miDarvoAccountSettings"));
    EXPECT_TRUE(settings->Visible());
    EXPECT_EQ(settings->Caption(), QStringLiteral("Настройки аккаунта Darvonet"));
    TPopupMenuWindow *w = OpenMenuOn(anna);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(org->Visible());
    EXPECT_EQ(org->Caption(), QStringLiteral("ООО Демо"));
    const Integer row = w->RowOf(org);
    ASSERT_GE(row, 0);
    const TRect r = w->RowRect(row);
    QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FOpened.isEmpty(); }));
    // Her organisation is his own: its private area.
    EXPECT_EQ(FOpened, QStringList{QStringLiteral("https://") + DarvoUrlsHandler()->PortalHost +
                                   QStringLiteral("/?area=darvo&uid=1001&action=url&com_id=3000&private=1")});
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FContacts->PopupMenuInfoUser->Tracking(); }));

    // Emptied on the server: the entries go while the program runs.
    ASSERT_TRUE(kyttest::SetRealtyUrls(FServer, QString()));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return DarvoUrlsHandler()->DarvoUrl().isEmpty(); }, 30000));
    EXPECT_FALSE(MainMenuItem(QStringLiteral("miDarvoAccountSettings"))->Visible());
    ASSERT_NE(OpenMenuOn(anna), nullptr);
    EXPECT_FALSE(org->Visible());
    ASSERT_NO_FATAL_FAILURE(CloseMenu());
}

} // namespace
