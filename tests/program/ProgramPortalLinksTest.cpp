// The portal links in the running program: the contacts tree's menu offers a colleague's
// organisation on the portal once the organisation's settings name the portal, its click
// opens the page through the link opener, and emptied settings take the item away without a
// restart.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "SDK/Tree/ExVSTree.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/ui/LinkOpener.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Shell/ContactTree.h"
#include "ZUD/Shell/DarvoUrlsHandler.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/UIServices/HotBar.h"
#include "platform/IniFile.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "tests/support/TestUtil.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

constexpr Integer kPortalTestUser = 1001;
constexpr Integer kPortalTestPeer = 2002;
constexpr Integer kPortalTestOrg = 500;

class TPortalTestOpener : public TLinkOpener
{
public:
    explicit TPortalTestOpener(QStringList *aOpened) : FOpened(aOpened) {}
    bool OpenLink(const QString &aUrl) override
    {
        FOpened->append(aUrl);
        return true;
    }

private:
    QStringList *FOpened;
};

class ProgramPortalLinksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        // The deployment's portal starts its organisations' pages lower than the default.
        TIniFile(FData + QStringLiteral("kyt-center.ini"))
            .WriteInteger(QStringLiteral("Connecting"), QStringLiteral("PortalMinOrgID"), kPortalTestOrg);
        SetCommandLineParams(QStringList{QStringLiteral("-DBPATH=") + FData});
        FProgram = std::make_unique<TKYTApplication>();
        SaveAccount(QStringLiteral("1001"), QByteArray("stored key"), kPortalTestUser, true, FData + QStringLiteral("kyt-center.ini"));
        FForm = FProgram->CreateMainForm();
        ASSERT_NE(FForm, nullptr);
        ShowLoginOrAutoLogin(FForm->Registration());
        FContacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
        ASSERT_NE(FContacts, nullptr);
        SetLinkOpener(std::make_unique<TPortalTestOpener>(&FOpened));
    }
    void TearDown() override
    {
        SetLinkOpener(nullptr);
        FProgram.reset();
        SetCommandLineParams(QStringList());
    }
    // An element written and applied the way the catalogue receipt does it.
    void Receive(Integer aCat, Integer aID, const QString &aName, const QString &aContent)
    {
        TBaseCatalogClient *client = FForm->CatalogClient();
        client->DBBridge()->ExecuteSQL(QStringLiteral("DELETE FROM ELEMENTS WHERE EL_CAT_ID=? AND EL_ID=?"), QString(), {aCat, aID});
        client->DBBridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO ELEMENTS (EL_CAT_ID, EL_ID, EL_NAME, EL_DATE, EL_CONTENT, EL_STATE) VALUES (?, ?, ?, 0, ?, 0)"),
            QString(), {aCat, aID, aName, aContent});
        TCatalogChange c;
        c.Kind = TCatalogChange::ckElementAdd;
        c.ElID = aID;
        c.CatID = aCat;
        c.Name = aName;
        c.Content = aContent;
        client->ApplyChanges({c});
    }
    void LinkTo(Integer aParentCat, Integer aParent, Integer aChildCat, Integer aChild)
    {
        TCatalogChange c;
        c.Kind = TCatalogChange::ckLinkAdd;
        c.ElID = aParent;
        c.CatID = aParentCat;
        c.ElID2 = aChild;
        c.CatID2 = aChildCat;
        c.State = 1;
        FForm->CatalogClient()->ApplyChanges({c});
    }
    void SetPortal(const QString &aDarvoUrl)
    {
        Receive(7, 950, QStringLiteral("REALTY_URLS"),
                QStringLiteral("<KYT_SETTINGS_TYPE>REALTY_URLS</KYT_SETTINGS_TYPE><darvourl>") + aDarvoUrl +
                    QStringLiteral("</darvourl>"));
    }
    // Opens the contacts tree's menu with the right button on the person's row.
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
        // The tree's right click opens the main windows' shared menu: the contact menu opens
        // on the focused row where the tree would.
        TPopupMenu *menu = FContacts->PopupMenuInfoUser;
        menu->PopupComponent = tree;
        const TPoint screen = tree->ClientToScreen(Point(at.x(), at.y()));
        menu->Popup(screen.X, screen.Y);
        EXPECT_TRUE(kyttest::WaitUntil([&] { return menu->Tracking() && menu->Window() && menu->Window()->IsOpen(); }));
        return menu->Tracking() ? menu->Window() : nullptr;
    }
    TMenuItem *Item(const QString &aName) const
    {
        TMenuItem *items = FContacts->PopupMenuInfoUser->Items();
        for (Integer i = 0; i < items->Count(); ++i)
            if (items->Items(i)->Name == aName)
                return items->Items(i);
        return nullptr;
    }

    QTemporaryDir FDir;
    QString FData;
    QStringList FOpened;
    std::unique_ptr<TKYTApplication> FProgram;
    TKYTForm *FForm = nullptr;
    TFormContact *FContacts = nullptr;
};

TEST_F(ProgramPortalLinksTest, AColleaguesMenuOffersHisOrganisationOnThePortalWhileTheSettingsNameIt)
{
    // The program holds the handler and the hot bar from the contacts window on.
    ASSERT_NE(DarvoUrlsHandler(), nullptr);
    ASSERT_NE(HotBar(), nullptr);
    EXPECT_EQ(DarvoUrlsHandler()->CatalogClient(), FForm->CatalogClient());
    EXPECT_EQ(DarvoUrlsHandler()->MinOrgID, kPortalTestOrg);
    // The build's organisation is known once the user signed in to it.
    SetCurrentUserGUID(MakeElementGUID(77, 4));

    Receive(1, kPortalTestOrg, QStringLiteral("ООО «Демо»"), QString());
    Receive(2, kPortalTestPeer, QStringLiteral("Петров Иван"), QString());
    LinkTo(1, kPortalTestOrg, 2, kPortalTestPeer);
    TContactList *list = FProgram->Links().ContactList();
    TBaseUser *peer = list->AddUser(kPortalTestPeer, QString(), list->AddGroup(QStringLiteral("Сотрудники"), 0), QString());
    ASSERT_NE(peer, nullptr);
    FContacts->Show();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FContacts->Widget()->windowHandle() && FContacts->Widget()->windowHandle()->isExposed(); }));

    // No portal yet: the item stays away.
    TPopupMenuWindow *w = OpenMenuOn(peer);
    ASSERT_NE(w, nullptr);
    TMenuItem *org = Item(QStringLiteral("NUserDarvoOrg"));
    ASSERT_NE(org, nullptr);
    EXPECT_FALSE(org->Visible());
    FContacts->PopupMenuInfoUser->CloseMenu();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FContacts->PopupMenuInfoUser->Tracking(); }));

    // The organisation's settings name the portal: the bus tells the handler at once.
    SetPortal(QStringLiteral("https://darvonet.ru/?area=darvo&uid=__ID__"));
    EXPECT_EQ(DarvoUrlsHandler()->DarvoUrl(), QStringLiteral("https://darvonet.ru/?area=darvo&uid=__ID__"));
    w = OpenMenuOn(peer);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(org->Visible());
    EXPECT_EQ(org->Caption(), QStringLiteral("ООО «Демо»"));
    const Integer row = w->RowOf(org);
    ASSERT_GE(row, 0);
    const TRect r = w->RowRect(row);
    QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FOpened.isEmpty(); }));
    EXPECT_EQ(FOpened, QStringList{QStringLiteral("https://darvonet.ru/?area=darvo&uid=1001&action=url&com_id=500")});
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FContacts->PopupMenuInfoUser->Tracking(); }));

    // Emptied again, without a restart the item goes.
    SetPortal(QString());
    EXPECT_TRUE(DarvoUrlsHandler()->DarvoUrl().isEmpty());
    w = OpenMenuOn(peer);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(org->Visible());
    FContacts->PopupMenuInfoUser->CloseMenu();
}

} // namespace
