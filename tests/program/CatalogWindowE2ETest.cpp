// The catalogue window in the running program, signed in as 1001 to the test server: the
// contacts window's main menu item "Справочник" opens it over the program's catalogue, and
// a click on a colleague in its tree shows his name and the buttons for a colleague; a double
// click opens the conversation with him.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTSplitButton.h"
#include "SDK/Tree/ExVSTree.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/CatalogViews/CatTree.h"
#include "ZUD/CatalogViews/CatalogViewer.h"
#include "ZUD/CatalogViews/FormCatalogue.h"
#include "ZUD/CatalogViews/TreeElementObject.h"
#include "ZUD/MainWindows/FormDarvoTabs.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/UIServices/DarvoMsgTabs.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/ui/Forms.h"
#include "tests/support/TestUtil.h"

#include "TestCatalogStore.h"
#include "TestServer.h"
#include "tests/program/ProgramServerData.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class CatalogWindowE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::StartServerForData(FServer, FData, {1001u, 1002u}));
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
    }
    void TearDown() override
    {
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }
    // The item of that name in the menu or one of its submenus.
    static TMenuItem *FindItem(TMenuItem *aItems, const QString &aName)
    {
        for (Integer i = 0; i < aItems->Count(); ++i) {
            TMenuItem *item = aItems->Items(i);
            if (item->Name == aName)
                return item;
            if (TMenuItem *inner = FindItem(item, aName))
                return inner;
        }
        return nullptr;
    }
    QTemporaryDir FDir;
    QString FData;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
};

TEST_F(CatalogWindowE2E, TheMainMenuOpensTheCatalogueAndAClickShowsAColleague)
{
    QString error;
    ASSERT_TRUE(kyttest::LoadCatalogText(FServer, QStringLiteral("el 2 1002 Анна Петрова\nel 2 1003 Борис Сидоров"), error))
        << error.toStdString();
    FProgram = std::make_unique<TKYTApplication>();
    SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
    TKYTForm *form = FProgram->CreateMainForm();
    ASSERT_NE(form, nullptr);
    ShowLoginOrAutoLogin(form->Registration());
    ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
    TBaseCatalogClient *client = form->CatalogClient();
    const auto received = [&](Integer aID) {
        const TBaseCatalog *cat = client->GetCatalogByID(2);
        const TBaseElement *e = cat ? cat->GetElementByID(aID) : nullptr;
        return e && !e->IsUnknown();
    };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return received(1002) && received(1003); }, 30000));
    TBaseElement *anna = client->GetCatalogByID(2)->GetElementByID(1002);

    auto *contacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
    ASSERT_NE(contacts, nullptr);
    TCatalogViewer *viewer = FProgram->Links().CatalogViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->Form(), nullptr);
    TExPopupMenu *menu = contacts->PopupMenuDarvo;
    menu->PopupComponent = nullptr;
    menu->Popup(100, 100);
    TMenuItem *open = FindItem(menu->Items(), QStringLiteral("miDarvoOpenCat"));
    menu->CloseMenu();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->Caption(), QStringLiteral("Справочник"));
    open->Click();
    TFormCatalogue *window = viewer->Form();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window->Visible(); }, 30000));
    EXPECT_EQ(window->Caption(), QStringLiteral("Справочник"));
    EXPECT_EQ(window->CatTree()->CatalogContainer(), FProgram->Links().CatViewContainer());

    // A real click on Anna's row.
    TBaseVirtualTree *tree = window->CatTree()->VirtualTree();
    PVirtualNode node = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        window->CatTree()->ExpandAll();
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
            if (TTreeElementObject *obj = GetTreeElementObject(tree, n); obj && obj->Element() == anna)
                node = n;
        return node != nullptr;
    }, 30000));
    tree->ScrollIntoView(node, false, false);
    const TRect r = tree->GetDisplayRect(node, NoColumn, true);
    ASSERT_FALSE(r.IsEmpty());
    const QPoint at(r.Left + 3, r.Top + r.Height() / 2);
    QTest::mouseMove(tree->Widget(), at);
    QTest::mouseClick(tree->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window->LastSelectedObj() == anna; }));
    EXPECT_EQ(window->NameButton()->Caption(), anna->ViewName());
    EXPECT_TRUE(window->StatusButton()->Visible());
    EXPECT_TRUE(window->AddButton()->Visible());
    EXPECT_FALSE(window->EditMyInfoButton()->Visible());

    // A double click on her row opens her conversation.
    QTest::mouseDClick(tree->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(kyttest::WaitUntil([] {
        TDarvoTabsForms *forms = DarvoTabsForms();
        if (!forms)
            return false;
        for (const auto &f : forms->Forms)
            if (f->ElementTabs())
                for (TBaseElement *e : f->ElementTabs()->getElList())
                    if (e->ElID() == 1002)
                        return true;
        return false;
    }, 30000));

    // Chosen again, the one window comes forward.
    open->Click();
    EXPECT_EQ(viewer->Form(), window);
}

} // namespace
