// The catalogue window's trees take what is dragged onto them in the running program, signed
// in as 1001 to the test server: a colleague dragged with the mouse from the contacts window
// onto the catalogue's tree is selected there, shown by the window and becomes the last
// opened element; the phone book's tree beside it refuses him.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTSplitButton.h"
#include "platform/ui/Control.h"
#include "SDK/Tree/ExVSTree.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "ZUD/CatalogViews/CatTree.h"
#include "ZUD/CatalogViews/CatalogViewer.h"
#include "ZUD/CatalogViews/FormCatalogue.h"
#include "ZUD/CatalogViews/TreeElementObject.h"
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
#include <QWindow>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

class CatalogTreeDropE2E : public ::testing::Test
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

    // Where the mouse drags aRow of the contacts tree to: aTarget (global) then lets go.
    static void DragRowTo(TExVSTree *aTree, PVirtualNode aRow, const QPoint &aTarget)
    {
        const TRect r = aTree->GetDisplayRect(aRow, 0, true);
        const QPoint from(r.Left + 4, (r.Top + r.Bottom) / 2);
        QWidget *w = aTree->Widget();
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(w, from + QPoint(0, DragThreshold() + 2));
        ASSERT_TRUE(aTree->Dragging());
        QTest::mouseMove(w, w->mapFromGlobal(aTarget));
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, w->mapFromGlobal(aTarget));
        EXPECT_FALSE(aTree->Dragging());
    }
    // A point inside aTree's rows area, in global coordinates, once nothing covers it.
    static QPoint FreePointOf(TBaseVirtualTree *aTree)
    {
        const QPoint at = aTree->Widget()->mapToGlobal(QPoint(aTree->Width() / 2, aTree->Height() / 2));
        EXPECT_TRUE(kyttest::WaitUntil([&] { return QApplication::widgetAt(at) == aTree->Widget(); }));
        return at;
    }

    QTemporaryDir FDir;
    QString FData;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
};

TEST_F(CatalogTreeDropE2E, AColleagueDraggedFromTheContactsIsSelectedInTheCatalogueWindow)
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

    // Anna in a group of the contacts window.
    auto *contacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
    ASSERT_NE(contacts, nullptr);
    TContactList *list = FProgram->Links().ContactList();
    list->SetShowGroups(true);
    TBaseUser *annaContact = list->AddUser(anna->ElID(), QString(), list->AddGroup(QStringLiteral("Коллеги"), 0), QString());
    ASSERT_NE(annaContact, nullptr);
    contacts->GoOnTop();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return contacts->Widget()->windowHandle() && contacts->Widget()->windowHandle()->isExposed(); }));
    TExVSTree *source = contacts->Tree();
    source->FullExpand();
    auto *row = static_cast<PVirtualNode>(annaContact->VNode);
    ASSERT_NE(row, nullptr);
    source->ScrollIntoView(row, false);

    // The catalogue window as its menu item opens it, beside the contacts window.
    FProgram->Links().ShowCatalogWindow();
    TCatalogViewer *viewer = FProgram->Links().CatalogViewer();
    ASSERT_NE(viewer, nullptr);
    TFormCatalogue *window = viewer->Form();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window->Visible(); }, 30000));
    window->SetBounds(0, 0, std::max(460, contacts->Left() - 10), 460);
    TBaseCatContainer *container = FProgram->Links().CatViewContainer();
    ASSERT_EQ(window->CatTree()->CatalogContainer(), container);
    ASSERT_NE(window->LastSelectedObj(), anna);

    // The phone book's tree holds phone contacts only: Anna dropped there is refused.
    TBaseVirtualTree *phones = window->CatTreePhones()->VirtualTree();
    ASSERT_NO_FATAL_FAILURE(DragRowTo(source, row, FreePointOf(phones)));
    EXPECT_EQ(window->CatTreePhones()->SelectedElement(), nullptr);
    EXPECT_NE(window->LastSelectedObj(), anna);
    EXPECT_FALSE(container->HotElementList().contains(anna));

    // The catalogue's tree takes her: her row is focused, the window shows her, and she is
    // the last opened element.
    TBaseVirtualTree *tree = window->CatTree()->VirtualTree();
    ASSERT_NE(window->CatTree()->SelectedElement(), anna);
    ASSERT_NO_FATAL_FAILURE(DragRowTo(source, row, FreePointOf(tree)));
    EXPECT_EQ(window->CatTree()->SelectedElement(), anna);
    ASSERT_NE(tree->FocusedNode(), nullptr);
    TTreeElementObject *focused = GetTreeElementObject(tree, tree->FocusedNode());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->Element(), anna);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window->LastSelectedObj() == anna; }));
    EXPECT_EQ(window->NameButton()->Caption(), anna->ViewName());
    EXPECT_EQ(container->HotElementList().value(0), anna);
}

} // namespace
