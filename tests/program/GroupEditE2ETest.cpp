// The favourites editor in the running program, signed in as 1001 to the test server: a
// catalogue view with a favourites button placed on the program's catalogue container drops
// down the favourites with "Редактировать...", which opens the group member editor; an
// element added there and saved joins the program's favourites.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ImageListBox.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/CatalogViews/BaseCatView.h"
#include "ZUD/CatalogViews/CatTree.h"
#include "ZUD/CatalogViews/FormGroupEdit.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/TestUtil.h"

#include "TestCatalogStore.h"
#include "TestServer.h"
#include "tests/program/ProgramServerData.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One favourites list, held by the program's catalogue container, links all the steps: the test
// seeds it, a view on a separate host window drops it down, and the editor opened from there
// writes it back. The test reaches the editor through GroupEditInstance, which is null while none
// is open. Users must have arrived from the server before the list is seeded, since the checks
// compare element pointers.
class GroupEditE2E : public ::testing::Test
{
protected:
    // The data folder goes onto the command line here, before the test body creates the
    // application.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::StartServerForData(FServer, FData, {1001u, 1002u}));
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
    }
    // The program goes first, while its server still runs, and must take any open editor with it.
    // That check is an EXPECT, so a failure still lets the parameters be reset and the server
    // stop.
    void TearDown() override
    {
        FProgram.reset();
        EXPECT_EQ(GroupEditInstance(), nullptr);
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }
    // Bounds are relative to the parent, so the click goes to the parent's widget at the control's
    // centre: with Left 10 and Width 24, x is 22.
    static void ClickAt(TControl *aControl)
    {
        const TRect r = aControl->BoundsRect();
        QTest::mouseClick(aControl->Parent()->Widget(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2));
    }

    // Members are destroyed in reverse order, so the folder declared first outlives the server and
    // the program.
    QTemporaryDir FDir;
    QString FData;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
};

TEST_F(GroupEditE2E, TheFavouritesEditRowOpensTheEditorAndSavingChangesTheFavourites)
{
    QString error;
    // Both users are on the server before the program starts. The 2 is the catalogue they are
    // looked up in later.
    ASSERT_TRUE(kyttest::LoadCatalogText(FServer, QStringLiteral("el 2 1002 Анна Петрова\nel 2 1003 Борис Сидоров"), error))
        << error.toStdString();
    FProgram = std::make_unique<TKYTApplication>();
    // The account is stored before the login step, so the test signs in without typing a password.
    SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
    TKYTForm *form = FProgram->CreateMainForm();
    ASSERT_NE(form, nullptr);
    ShowLoginOrAutoLogin(form->Registration());
    ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
    TBaseCatalogClient *client = form->CatalogClient();
    ASSERT_NE(client, nullptr);
    // An element can exist and still be unknown, so finding it is not enough: its name is compared
    // later.
    const auto received = [&](Integer aID) {
        const TBaseCatalog *cat = client->GetCatalogByID(2);
        const TBaseElement *e = cat ? cat->GetElementByID(aID) : nullptr;
        return e && !e->IsUnknown();
    };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return received(1002) && received(1003); }, 30000));
    TBaseElement *anna = client->GetCatalogByID(2)->GetElementByID(1002);
    TBaseElement *boris = client->GetCatalogByID(2)->GetElementByID(1003);

    TBaseCatContainer *container = FProgram->Links().CatViewContainer();
    ASSERT_NE(container, nullptr);
    // Each entry is catalogue:element, so this names 1003 in catalogue 2. The next check shows
    // that it resolves to the very object the client holds, and 1002 is left to be added.
    container->SetOwnElementsAsStr(QStringLiteral("2:1003"));
    ASSERT_EQ(container->OwnElementList(), TElementPtrList{boris});

    // The host is local and owns the view, so both are gone before TearDown destroys the program
    // whose container the view uses.
    TForm host;
    host.SetBounds(200, 200, 360, 120);
    auto *view = new TBaseCatView(&host);
    view->SetParent(&host);
    view->SetAlign(alTop);
    view->SetCatalogContainer(container);
    view->SetCataloguesAllowed(CatalogIDs({cidUsers}));
    view->SetCataloguesDefault(CatalogIDs({cidUsers}));
    view->SetImageList(GetResourceImageList16(16));
    view->SetOwnImageIndex(GetResourceImageIndex(QStringLiteral("BTN_ARROWS"), 6, 16));
    view->LoadFromCatalog();
    host.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.Widget()));

    // The favourites button drops down the edit row over the favourites.
    ASSERT_NE(view->ButtonOwn(), nullptr);
    ClickAt(view->ButtonOwn());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return view->DroppedDown(); }));
    TPopupTreeView *list = view->PickList();
    ASSERT_NE(list, nullptr);
    PVirtualNode editRow = list->GetFirst();
    ASSERT_NE(editRow, nullptr);
    TTreeElementObject *obj = GetTreeElementObject(list, editRow);
    ASSERT_NE(obj, nullptr);
    // Comparing with the container's own command object proves that the first row is the edit row
    // and not a favourite.
    ASSERT_EQ(obj->Element(), container->EditCommand());
    // The point lies 3 pixels inside the row's left edge at half its height: a row at Left 20, Top
    // 0, Height 18 gives (23, 9).
    const TRect b = list->GetDisplayRect(editRow, NoColumn, true);
    const QPoint p(b.Left + 3, b.Top + b.Height() / 2);
    QTest::mouseMove(list->Widget(), p);
    QTest::mousePress(list->Widget(), Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(list->Widget(), Qt::LeftButton, Qt::NoModifier, p);

    // The program's container opened its group member editor on the favourites.
    TFormGroupEdit *editor = GroupEditInstance();
    // There is no wait here: the editor has to exist by the time the mouse release returns.
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->Widget()));
    EXPECT_EQ(editor->Caption(), GetOwnElementsCaption(CatalogIDs({cidUsers})));
    ASSERT_EQ(editor->LBox()->Items().Count(), 1);
    EXPECT_EQ(editor->LBox()->Items().Strings(0), boris->ViewName());

    // Anna is taken from the tree with a double click, then saved.
    TExVSTree *tree = editor->CatTree()->VirtualTree();
    PVirtualNode annaNode = nullptr;
    // The whole tree is walked again on each poll, since Anna's node may appear later. Nodes
    // without an element object are skipped.
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
            if (TTreeElementObject *o = GetTreeElementObject(tree, n); o && o->Element() == anna)
                annaNode = n;
        return annaNode != nullptr;
    }));
    const TRect a = tree->GetDisplayRect(annaNode, NoColumn, true);
    const QPoint at(a.Left + 3, a.Top + a.Height() / 2);
    QTest::mouseMove(tree->Widget(), at);
    QTest::mouseDClick(tree->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    // The double click takes effect at once, and the new element goes after Boris, at index 1.
    ASSERT_EQ(editor->LBox()->Items().Count(), 2);
    EXPECT_EQ(editor->LBox()->Items().Strings(1), anna->ViewName());
    QTest::mouseClick(editor->sbSave()->Widget(), Qt::LeftButton);
    // Saving closes the editor, so its pointer must not be used from here on.
    EXPECT_TRUE(kyttest::WaitUntil([] { return GroupEditInstance() == nullptr; }));
    // The order is checked as well as the content: the old favourite stays first and Anna follows,
    // in the list and in its text form.
    EXPECT_EQ(container->OwnElementList(), (TElementPtrList{boris, anna}));
    EXPECT_EQ(container->OwnElementsAsStr(), QStringLiteral("2:1003,2:1002"));
}

} // namespace
