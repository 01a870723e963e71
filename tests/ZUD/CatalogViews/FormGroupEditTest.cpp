// The group member editor, opened by the container for a view's favourites and driven with
// real mouse and key events.
#include "ZUD/CatalogViews/FormGroupEdit.h"
#include "ZUD/CatalogViews/CatTree.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ImageListBox.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/CatalogViews/Data/CatalogViewsDataServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using TGroupEditServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices,
                                                    TSessionServices, TCatalogServices, TUIServicesSet, TCatalogViewsDataServices>;

// Each test gets its own catalogue database in a temporary directory, filled with three users and
// one section, plus a container and a view on a host form. A test adds favourites to the
// container, calls Open, sends events to the editor's widgets and compares Items with GroupList or
// the container's own list. It has to close the form and call WaitClosed before it returns,
// because TearDown expects no editor instance to be left.
class FormGroupEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The services are created before the catalogue client and the forms, and TearDown
        // releases them last, so they outlive the objects built here.
        FServices = std::make_unique<TGroupEditServices>();
        RegisterDirectoryClasses();
        AcquireResourceImages(16);
        FClient = std::make_unique<TBaseCatalogClient>();
        FClient->SetDbPath(FDir.path());
        ASSERT_TRUE(FClient->OpenDB());
        // Catalogue 2 is the one the tests name cidUsers, and 10 is the one they name cidSections.
        FUsers = FClient->EnsureExsistCatalog(2);
        FSections = FClient->EnsureExsistCatalog(10);
        FAnna = El(FUsers, 11, QStringLiteral("Анна"));
        FBoris = El(FUsers, 12, QStringLiteral("Борис"));
        FVera = El(FUsers, 13, QStringLiteral("Вера"));
        FDep = El(FSections, 50, QStringLiteral("Отдел"));
        // Boris and Vera are linked to the section, while Anna is not. The minimum-catalogue test
        // depends on this: adding the section may bring in those two only.
        ASSERT_TRUE(FClient->AddLink(FBoris->ElID(), 2, true, 10, FDep->ElID()));
        ASSERT_TRUE(FClient->AddLink(FVera->ElID(), 2, true, 10, FDep->ElID()));
        FContainer = std::make_unique<TBaseCatContainer>();
        FContainer->SetCatalogClient(FClient.get());
        // The container opens the editor through this factory, so it is set before a test calls
        // DoEditOwnElements.
        FContainer->SetOwnElementsEditorFactory(GroupEditFactory());
        FHost = std::make_unique<TForm>();
        FHost->SetBounds(100, 100, 300, 100);
        // The host form is passed as the view's owner, so the fixture keeps only a plain pointer
        // and never deletes the view itself.
        FView = new TBaseCatView(FHost.get());
        FView->SetParent(FHost.get());
        FView->SetCatalogContainer(FContainer.get());
    }
    void TearDown() override
    {
        // Teardown runs against the order of construction: the host with its view goes before the
        // container the view points to, and the container before the client it reads from.
        FHost.reset();
        FContainer.reset();
        // This catches a test that returned while its editor was still open. It is checked while
        // the client still exists.
        EXPECT_EQ(GroupEditInstance(), nullptr);
        FClient.reset();
        DoneKYTHandler();
        FreeResourceImages();
        FServices.reset();
    }
    TBaseElement *El(TBaseCatalog *aCat, Integer aID, const QString &aName)
    {
        return aCat->AddElement(aID, aName, QString(), 0);
    }
    // Opens the editor for the view's catalogues as the favourites drop-down's edit row does.
    TFormGroupEdit *Open(const TCatalogIDs &aAllowed, const TCatalogIDs &aDefault)
    {
        // Both sets are put on the view first, because DoEditOwnElements receives nothing but the
        // view and takes the catalogues from there.
        FView->SetCataloguesAllowed(aAllowed);
        FView->SetCataloguesDefault(aDefault);
        FContainer->DoEditOwnElements(FView);
        TFormGroupEdit *form = GroupEditInstance();
        EXPECT_NE(form, nullptr);
        if (form) {
            // The tests compute click points from node, item and control rectangles, so the window
            // has to be on screen before they go on.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
        }
        return form;
    }
    // Reads the texts shown in the list box. Comparing them with Names(GroupList()) proves that
    // the visible rows and the element list behind them stay in the same order.
    static QStringList Items(TFormGroupEdit *aForm)
    {
        QStringList r;
        for (Integer i = 0; i < aForm->LBox()->Items().Count(); ++i)
            r << aForm->LBox()->Items().Strings(i);
        return r;
    }
    static QStringList Names(const TElementPtrList &aList)
    {
        QStringList r;
        for (TBaseElement *e : aList)
            r << e->ViewName();
        return r;
    }
    // Walks the tree from its first node and returns the first one whose object holds this very
    // element, compared by pointer. Nodes without an element object are skipped, and null means
    // the tree does not show the element.
    static PVirtualNode NodeOf(TBaseVirtualTree *aTree, const TBaseElement *aElement)
    {
        for (PVirtualNode n = aTree->GetFirst(); n; n = aTree->GetNext(n))
            if (TTreeElementObject *obj = GetTreeElementObject(aTree, n); obj && obj->Element() == aElement)
                return n;
        return nullptr;
    }
    static QPoint NodePoint(TBaseVirtualTree *aTree, const TBaseElement *aElement)
    {
        PVirtualNode node = NodeOf(aTree, aElement);
        EXPECT_NE(node, nullptr);
        // EXPECT_NE does not stop the helper, so a missing node gives the point (0, 0) and the
        // test continues with the failure already recorded.
        if (!node)
            return {};
        // Scrolling comes before the rectangle is read, since it can change where the node is
        // displayed. The point lies 3 px inside the left edge at half height.
        aTree->ScrollIntoView(node, false);
        const TRect r = aTree->GetDisplayRect(node, NoColumn, true);
        return QPoint(r.Left + 3, r.Top + r.Height() / 2);
    }
    static void ClickNode(TBaseVirtualTree *aTree, const TBaseElement *aElement, bool aDouble = false)
    {
        const QPoint at = NodePoint(aTree, aElement);
        // The pointer is brought to the node before the button event, as it would be with a
        // hand-held mouse.
        QTest::mouseMove(aTree->Widget(), at);
        if (aDouble)
            QTest::mouseDClick(aTree->Widget(), Qt::LeftButton, Qt::NoModifier, at);
        else
            QTest::mouseClick(aTree->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    }
    static void ClickControl(TControl *aControl)
    {
        // A windowed control has its own widget and is clicked at its centre in its own
        // coordinates. Other controls have none, so the click goes to the parent's widget in the
        // parent's coordinates: a control with Left 40 and Width 20 is hit at x = 50.
        if (auto *windowed = dynamic_cast<TWinControl *>(aControl)) {
            QTest::mouseClick(windowed->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(aControl->Width() / 2, aControl->Height() / 2));
            return;
        }
        const TRect r = aControl->BoundsRect();
        QTest::mouseClick(aControl->Parent()->Widget(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2));
    }
    static QPoint ItemPoint(TImageListBox *aBox, Integer aIndex)
    {
        const TRect r = aBox->ItemRect(aIndex);
        return QPoint(r.Left + 20, r.Top + r.Height() / 2);
    }
    // Waits for the instance to disappear instead of checking at once, because the form can
    // outlive the call or click that closes it.
    static void WaitClosed() { EXPECT_TRUE(kyttest::WaitUntil([] { return GroupEditInstance() == nullptr; })); }

    // Declared first and therefore destroyed last, so the database directory is still there while
    // the other members go.
    QTemporaryDir FDir;
    std::unique_ptr<TGroupEditServices> FServices;
    std::unique_ptr<TBaseCatalogClient> FClient;
    // These catalogue and element pointers come from FClient and are valid only as long as it
    // lives. Tests compare elements by these addresses.
    TBaseCatalog *FUsers = nullptr;
    TBaseCatalog *FSections = nullptr;
    TBaseElement *FAnna = nullptr;
    TBaseElement *FBoris = nullptr;
    TBaseElement *FVera = nullptr;
    TBaseElement *FDep = nullptr;
    std::unique_ptr<TBaseCatContainer> FContainer;
    std::unique_ptr<TForm> FHost;
    TBaseCatView *FView = nullptr;
};

// Every allowed catalogue is in effect while the lists are filled: a favourite section stays
// in the list although the tree then shows users only.
TEST_F(FormGroupEditTest, FillsTheListFromFavouritesOfAllAllowedCataloguesThenAppliesTheDefaults)
{
    FContainer->AddElementToOwnList(FBoris);
    FContainer->AddElementToOwnList(FDep);
    // This favourite belongs to catalogue 1, which is not among the allowed ones, so it must be
    // missing from the list. Of the three favourites, Boris and the section remain, in the order
    // they were added.
    FContainer->AddElementToOwnList(FClient->EnsureExsistCatalog(1)->AddElement(7, QStringLiteral("Фирма"), QString(), 0));
    TFormGroupEdit *form = Open(CatalogIDs({cidUsers, cidSections}), CatalogIDs({cidUsers}));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Caption(), GetOwnElementsCaption(CatalogIDs({cidUsers, cidSections})));
    EXPECT_EQ(Items(form), (QStringList{QStringLiteral("Борис"), QStringLiteral("Отдел")}));
    EXPECT_EQ(form->GroupStartList(), form->GroupList());
    // The tree is filtered by the default catalogues alone, although the list above was filled
    // from both allowed ones.
    EXPECT_EQ(form->CatTree()->FilterCatalogIDs(), std::vector<Integer>{2});
    EXPECT_EQ(form->MinimumCatID, -1);
    EXPECT_TRUE(form->ToSave());
    // Anna is no favourite, yet the tree offers her, because it shows the catalogue and not the
    // list.
    EXPECT_NE(NodeOf(form->CatTree()->VirtualTree(), FAnna), nullptr);
    // The three buttons stand centred in a row, 6 px apart.
    const Integer gap = form->bCancel()->Left() - (form->sbSave()->Left() + form->sbSave()->Width());
    EXPECT_EQ(gap, 6);
    EXPECT_EQ(form->HelpButton()->Left() - (form->bCancel()->Left() + form->bCancel()->Width()), 6);
    const Integer leftRoom = form->sbSave()->Left();
    const Integer rightRoom = form->sbSave()->Parent()->ClientWidth() - (form->HelpButton()->Left() + form->HelpButton()->Width());
    // One pixel of difference is accepted because the free space may be odd: 101 px can only be
    // split into 50 and 51.
    EXPECT_LE(std::abs(leftRoom - rightRoom), 1);
    form->Close();
    WaitClosed();
}

// Adding and removing by every way the user has, with the rules for listed elements and
// missing selections.
TEST_F(FormGroupEditTest, AddsRemovesAndMovesByButtonsClicksAndKeys)
{
    TFormGroupEdit *form = Open(CatalogIDs({cidUsers}), CatalogIDs({cidUsers}));
    ASSERT_NE(form, nullptr);
    TExVSTree *tree = form->CatTree()->VirtualTree();
    TImageListBox *box = form->LBox();

    // Up and down do nothing without a selection; nor does removing.
    ClickControl(form->sbTop());
    ClickControl(form->sbBottom());
    ClickControl(form->sbLeft());
    EXPECT_TRUE(Items(form).isEmpty());

    // The add button, a double click, Enter and Space on the tree.
    ClickNode(tree, FAnna);
    ClickControl(form->sbRight());
    ClickNode(tree, FBoris, true);
    ClickNode(tree, FVera);
    QTest::keyClick(tree->Widget(), Qt::Key_Return);
    // Each way of adding appends at the end, so the list shows the order of the clicks, and the
    // element added last becomes the selected one.
    EXPECT_EQ(Items(form), (QStringList{QStringLiteral("Анна"), QStringLiteral("Борис"), QStringLiteral("Вера")}));
    EXPECT_EQ(box->ItemIndex(), 2);
    // Adding a listed element does nothing: it keeps its place.
    ClickNode(tree, FAnna);
    QTest::keyClick(tree->Widget(), Qt::Key_Space);
    ClickControl(form->sbRight());
    // The element list must be as free of duplicates as the list box, so both are compared.
    EXPECT_EQ(Names(form->GroupList()), Items(form));
    EXPECT_EQ(Items(form).size(), 3);
    EXPECT_EQ(Items(form).first(), QStringLiteral("Анна"));

    // Shift+Up twice moves Vera to the top, Shift+Down back by one; up at the top is nothing.
    QTest::mouseClick(box->Widget(), Qt::LeftButton, Qt::NoModifier, ItemPoint(box, 2));
    QTest::keyClick(box->Widget(), Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(box->Widget(), Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(box->Widget(), Qt::Key_Up, Qt::ShiftModifier);
    // From Anna, Boris, Vera the first press gives Anna, Vera, Boris and the second gives Vera,
    // Anna, Boris. The third finds index 0 and changes nothing. The selection travels with the
    // moved item.
    EXPECT_EQ(Items(form), (QStringList{QStringLiteral("Вера"), QStringLiteral("Анна"), QStringLiteral("Борис")}));
    EXPECT_EQ(box->ItemIndex(), 0);
    QTest::keyClick(box->Widget(), Qt::Key_Down, Qt::ShiftModifier);
    ClickControl(form->sbBottom());
    // Two single steps lead here: Shift+Down takes Vera from index 0 to 1, and sbBottom takes her
    // from 1 to 2. The button moves by one place, just as the key does.
    EXPECT_EQ(Items(form), (QStringList{QStringLiteral("Анна"), QStringLiteral("Борис"), QStringLiteral("Вера")}));
    EXPECT_EQ(box->ItemIndex(), 2);
    ClickControl(form->sbTop());
    // sbTop also moves by one place only: Vera goes from index 2 to 1, not to the head of the
    // list.
    EXPECT_EQ(Items(form), (QStringList{QStringLiteral("Анна"), QStringLiteral("Вера"), QStringLiteral("Борис")}));
    EXPECT_EQ(Names(form->GroupList()), Items(form));

    // Delete removes and selects the item before; a double click removes; the remove button
    // takes the only item and leaves nothing selected.
    QTest::mouseClick(box->Widget(), Qt::LeftButton, Qt::NoModifier, ItemPoint(box, 1));
    QTest::keyClick(box->Widget(), Qt::Key_Delete);
    EXPECT_EQ(Items(form), (QStringList{QStringLiteral("Анна"), QStringLiteral("Борис")}));
    // Index 1 was removed, so the selection drops to 0.
    EXPECT_EQ(box->ItemIndex(), 0);
    QTest::mouseMove(box->Widget(), ItemPoint(box, 0));
    QTest::mouseDClick(box->Widget(), Qt::LeftButton, Qt::NoModifier, ItemPoint(box, 0));
    EXPECT_EQ(Items(form), QStringList{QStringLiteral("Борис")});
    // Index 0 was removed and no item stands before it, so the selection stays at 0, where Boris
    // now is.
    EXPECT_EQ(box->ItemIndex(), 0);
    ClickControl(form->sbLeft());
    EXPECT_TRUE(Items(form).isEmpty());
    EXPECT_TRUE(form->GroupList().isEmpty());
    EXPECT_EQ(box->ItemIndex(), -1);
    form->Close();
    WaitClosed();
}

// The popup menu's items follow the focus and the selections, and do what the buttons do.
TEST_F(FormGroupEditTest, PopupMenuItemsFollowFocusAndSelection)
{
    FContainer->AddElementToOwnList(FAnna);
    TFormGroupEdit *form = Open(CatalogIDs({cidUsers}), CatalogIDs({cidUsers}));
    ASSERT_NE(form, nullptr);
    TExVSTree *tree = form->CatTree()->VirtualTree();
    TImageListBox *box = form->LBox();
    TPopupMenu *menu = form->PopupMenu1();
    const auto popupOn = [&](TWinControl *aControl, const QPoint &aAt) {
        // The right press both selects and opens the menu. The enabled states are read while the
        // menu is tracking, then it is closed so that the next press starts afresh. The pair holds
        // the add item first and the remove item second.
        QTest::mouseClick(aControl->Widget(), Qt::RightButton, Qt::NoModifier, aAt);
        EXPECT_TRUE(kyttest::WaitUntil([&] { return menu->Tracking(); }));
        const std::pair<bool, bool> r{form->NAddElement()->Enabled(), form->NDelElement()->Enabled()};
        menu->CloseMenu();
        return r;
    };
    // On the tree: add only for an element not listed yet.
    EXPECT_EQ(popupOn(tree, NodePoint(tree, FAnna)), std::make_pair(false, false));
    EXPECT_EQ(popupOn(tree, NodePoint(tree, FBoris)), std::make_pair(true, false));
    // Boris is still selected in the tree after the menu has closed, so the click on the menu item
    // adds him.
    form->NAddElement()->Click();
    EXPECT_EQ(Items(form), (QStringList{QStringLiteral("Анна"), QStringLiteral("Борис")}));
    // A right press on the list focuses it and selects the item under the pointer.
    EXPECT_EQ(popupOn(box, ItemPoint(box, 0)), std::make_pair(false, true));
    EXPECT_TRUE(box->Focused());
    EXPECT_EQ(box->ItemIndex(), 0);
    form->NDelElement()->Click();
    EXPECT_EQ(Items(form), QStringList{QStringLiteral("Борис")});
    // The selection is cleared first, because otherwise an item selected earlier could keep the
    // remove item enabled. The press then lands 5 px above the bottom edge, below the single row
    // that is left.
    box->SetItemIndex(-1);
    EXPECT_EQ(popupOn(box, QPoint(box->Width() / 2, box->Height() - 5)), std::make_pair(false, false));
    form->Close();
    WaitClosed();
}

// A row dragged from the tree onto the list is added, unless it is listed already.
TEST_F(FormGroupEditTest, DragFromTheTreeAddsAnElementNotListedYet)
{
    FContainer->AddElementToOwnList(FAnna);
    TFormGroupEdit *form = Open(CatalogIDs({cidUsers}), CatalogIDs({cidUsers}));
    ASSERT_NE(form, nullptr);
    TExVSTree *tree = form->CatTree()->VirtualTree();
    TImageListBox *box = form->LBox();
    const auto drag = [&](const TBaseElement *aElement) {
        const QPoint start = NodePoint(tree, aElement);
        QTest::mouseMove(tree->Widget(), start);
        QTest::mousePress(tree->Widget(), Qt::LeftButton, Qt::NoModifier, start);
        // A short move of 12 px comes first so that the press turns into a drag before the pointer
        // leaves for the list.
        QTest::mouseMove(tree->Widget(), start + QPoint(12, 0));
        // All events of the drag go to the tree's widget, where the button was pressed, so the
        // middle of the list is converted through screen coordinates into the tree's own.
        const QPoint target = tree->Widget()->mapFromGlobal(box->Widget()->mapToGlobal(QPoint(box->Width() / 2, box->Height() / 2)));
        QTest::mouseMove(tree->Widget(), target);
        QTest::mouseRelease(tree->Widget(), Qt::LeftButton, Qt::NoModifier, target);
    };
    drag(FBoris);
    EXPECT_EQ(Items(form), (QStringList{QStringLiteral("Анна"), QStringLiteral("Борис")}));
    // Anna was a favourite when the form opened, so dropping her changes neither the count nor the
    // order.
    drag(FAnna);
    EXPECT_EQ(Items(form), (QStringList{QStringLiteral("Анна"), QStringLiteral("Борис")}));
    form->Close();
    WaitClosed();
}

// With a minimum catalogue an added group brings its members of that catalogue.
TEST_F(FormGroupEditTest, MinimumCatalogueExpandsAGroupIntoItsMembers)
{
    FContainer->AddElementToOwnList(FVera);
    TFormGroupEdit *form = Open(CatalogIDs({cidUsers, cidSections}), CatalogIDs({cidUsers, cidSections}));
    ASSERT_NE(form, nullptr);
    // The container opens the editor with -1 here, so the test sets the minimum on the open form,
    // before anything is added.
    form->MinimumCatID = 2;
    ClickNode(form->CatTree()->VirtualTree(), FDep);
    ASSERT_EQ(form->CatTree()->SelectedElement(), FDep);
    ClickControl(form->sbRight());
    // The section's members are Boris and Vera. Vera is listed already and keeps her place, so
    // only Boris is appended, and the section itself does not appear.
    EXPECT_EQ(Items(form), (QStringList{QStringLiteral("Вера"), QStringLiteral("Борис")}));
    form->Close();
    WaitClosed();
}

// Save applies the edit to the favourites (edited ones first, in their order); Cancel leaves
// them; a caller's OnDone replaces the default.
TEST_F(FormGroupEditTest, SaveAppliesCancelLeavesAndOnDoneReplacesTheDefault)
{
    FContainer->AddElementToOwnList(FAnna);
    FContainer->AddElementToOwnList(FDep);
    FContainer->AddElementToOwnList(FBoris);
    TFormGroupEdit *form = Open(CatalogIDs({cidUsers}), CatalogIDs({cidUsers}));
    ASSERT_NE(form, nullptr);
    ClickNode(form->CatTree()->VirtualTree(), FVera);
    ClickControl(form->sbRight());
    // Adding Vera moved the selection to her, so Anna at index 0 has to be clicked before the
    // remove button can take her out.
    QTest::mouseClick(form->LBox()->Widget(), Qt::LeftButton, Qt::NoModifier, ItemPoint(form->LBox(), 0));
    ClickControl(form->sbLeft());
    ClickControl(form->bCancel());
    // Read before WaitClosed, while the form still exists: Cancel clears the flag and the form
    // goes later.
    EXPECT_FALSE(form->ToSave());
    WaitClosed();
    EXPECT_EQ(Names(FContainer->OwnElementList()), (QStringList{QStringLiteral("Анна"), QStringLiteral("Отдел"), QStringLiteral("Борис")}));

    form = Open(CatalogIDs({cidUsers}), CatalogIDs({cidUsers}));
    ASSERT_NE(form, nullptr);
    // The Cancel before leaves no trace: a new opening starts with the flag set and with the
    // favourites as they were.
    EXPECT_TRUE(form->ToSave());
    EXPECT_EQ(Items(form), (QStringList{QStringLiteral("Анна"), QStringLiteral("Борис")}));
    ClickNode(form->CatTree()->VirtualTree(), FVera);
    ClickControl(form->sbRight());
    QTest::mouseClick(form->LBox()->Widget(), Qt::LeftButton, Qt::NoModifier, ItemPoint(form->LBox(), 0));
    ClickControl(form->sbLeft());
    ClickControl(form->sbSave());
    WaitClosed();
    // The edited list is Boris, Vera after Anna was removed. The section was not allowed in this
    // opening and so was never shown for editing; it is kept and placed behind them.
    EXPECT_EQ(Names(FContainer->OwnElementList()), (QStringList{QStringLiteral("Борис"), QStringLiteral("Вера"), QStringLiteral("Отдел")}));

    // A caller's own list and handler: the favourites stay, the handler reads the result.
    auto *own = new TFormGroupEdit(nullptr);
    // The start list is passed in by the caller, so the form must show the section alone and not
    // the three favourites.
    const TElementPtrList start{FDep};
    TElementPtrList result;
    own->InitForm(FContainer.get(), CatalogIDs({cidUsers, cidSections}), CatalogIDs({cidSections}), TCatalogIDs(), -1, &start,
                  [&](TComponent *aSender) { result = static_cast<TFormGroupEdit *>(aSender)->GroupList(); }, true);
    // The form frees itself after saving, so its pointer must not be used for waiting. The
    // QPointer turns null when the widget is destroyed and can be polled without touching the
    // form.
    QPointer<QWidget> widget = own->Widget();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
    EXPECT_EQ(Items(own), QStringList{QStringLiteral("Отдел")});
    ClickNode(own->CatTree()->VirtualTree(), FDep);
    // The section is in the start list already, so this click must not add it twice.
    ClickControl(own->sbRight());
    ClickControl(own->sbSave());
    // Checked before the wait, which shows that the handler runs during the click on Save, while
    // the form and its GroupList are still alive.
    EXPECT_EQ(Names(result), QStringList{QStringLiteral("Отдел")});
    EXPECT_TRUE(kyttest::WaitUntil([&] { return widget.isNull(); }));
    EXPECT_EQ(Names(FContainer->OwnElementList()), (QStringList{QStringLiteral("Борис"), QStringLiteral("Вера"), QStringLiteral("Отдел")}));
}

// The splitter strip sets the list's width between 180 and 430 px; the width is kept for the
// next opening. F1 asks the container's help; Escape closes.
TEST_F(FormGroupEditTest, SplitterStopsAtItsLimitsAndIsRememberedF1AsksHelpEscapeCloses)
{
    TFormGroupEdit *form = Open(CatalogIDs({cidUsers}), CatalogIDs({cidUsers}));
    ASSERT_NE(form, nullptr);
    TPanel *strip = form->PanelSplitter();
    const QPoint at(strip->Width() / 2, 20);
    // The pointer moves over the screen; the strip moves with the panel's edge.
    const auto dragBy = [&](Integer aDx) {
        // The start is kept in screen coordinates and converted anew for each event. The strip
        // shifts under the pointer during the drag, so a fixed local point would drift by the
        // distance already moved.
        const QPoint start = strip->Widget()->mapToGlobal(at);
        const auto local = [&](Integer aBy) { return strip->Widget()->mapFromGlobal(start + QPoint(aBy, 0)); };
        QTest::mousePress(strip->Widget(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseMove(strip->Widget(), local(aDx / 2));
        QTest::mouseMove(strip->Widget(), local(aDx));
        QTest::mouseRelease(strip->Widget(), Qt::LeftButton, Qt::NoModifier, local(aDx));
    };
    // The remembered width is static and can come from an editor closed earlier in the same
    // process. The default of 300 applies only while nothing has been remembered.
    EXPECT_EQ(form->PanelRight()->Width(), TFormGroupEdit::RememberedRightWidth() > 0 ? TFormGroupEdit::RememberedRightWidth() : 300);
    // The list is on the right, so dragging left widens it. From 300 px this asks for 700 and
    // stops at 430; even from the lower limit of 180 it would ask for 580 and stop there too.
    dragBy(-400);
    EXPECT_EQ(form->PanelRight()->Width(), 430);
    dragBy(400);
    EXPECT_EQ(form->PanelRight()->Width(), 180);
    // Widens the list from 180 by 40 px to 220, a width that is neither a limit nor the default,
    // so the later checks can tell a remembered value from either.
    dragBy(-40);
    EXPECT_EQ(form->PanelRight()->Width(), 220);

    std::vector<std::pair<TComponent *, TComponent *>> asked;
    FContainer->OnHelpRequest = [&](TComponent *aSender, TComponent *aOwner) { asked.emplace_back(aSender, aOwner); };
    QTest::keyClick(form->CatTree()->VirtualTree()->Widget(), Qt::Key_F1);
    ClickControl(form->HelpButton());
    // F1 pressed in the tree and the help button each make one request.
    ASSERT_EQ(asked.size(), 2u);
    // The container appears as the sender and the editor as the owner, so a help handler can tell
    // which window asked.
    EXPECT_EQ(asked[0], std::make_pair(static_cast<TComponent *>(FContainer.get()), static_cast<TComponent *>(form)));

    // Escape is sent to the list box whereas F1 went to the tree, so neither key depends on the
    // form itself being the target.
    QTest::keyClick(form->LBox()->Widget(), Qt::Key_Escape);
    WaitClosed();
    EXPECT_EQ(TFormGroupEdit::RememberedRightWidth(), 220);
    form = Open(CatalogIDs({cidUsers}), CatalogIDs({cidUsers}));
    ASSERT_NE(form, nullptr);
    // A newly created form takes the width from the static value, since the form that was dragged
    // no longer exists.
    EXPECT_EQ(form->PanelRight()->Width(), 220);
    form->Close();
    WaitClosed();
}

} // namespace
