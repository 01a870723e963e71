// The catalogue tree and the two search drop-downs, driven with real mouse and key events.
#include "ZUD/CatalogViews/CatSearchPanel.h"
#include "ZUD/CatalogViews/CatTree.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "platform/ui/Forms.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using TCatTreeServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices,
                                                  TSessionServices, TCatalogServices, TUIServicesSet>;

// Gives each test a fresh setup: services, a catalogue database in a temporary directory, one
// catalogue of people and one of sections, a container and a form. A test adds elements with User
// and Dep, ties them with Link, builds a view with Place or Make, and reads the result back
// through Rows, NodeOf and FocusedElement. Views of one test share the container, so an element
// chosen in one of them shows up in the same HotElementList.
class CatTreeTest : public ::testing::Test
{
protected:
    // The steps build on each other: the client needs its path before OpenDB, the catalogues need
    // the open database, and the container needs the client. A failed ASSERT here leaves SetUp
    // early; gtest then skips the test body but still runs TearDown, which finds the later
    // pointers null.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FServices = std::make_unique<TCatTreeServices>();
        RegisterDirectoryClasses();
        AcquireResourceImages(16);
        FClient = std::make_unique<TBaseCatalogClient>();
        FClient->SetDbPath(FDir.path());
        ASSERT_TRUE(FClient->OpenDB());
        // The ids 2 and 10 are the catalogues the tests otherwise name cidUsers and cidSections;
        // the plain numbers come back in the calls to FillTransChildsFromNode.
        FUsers = FClient->EnsureExsistCatalog(2);
        FSections = FClient->EnsureExsistCatalog(10);
        FContainer = std::make_unique<TBaseCatContainer>();
        FContainer->SetCatalogClient(FClient.get());
        FForm = std::make_unique<TForm>();
        FForm->SetBounds(100, 100, 420, 360);
        kyttest::UseTestFont(FForm->Font(), -13);
    }
    // Takes things down in the reverse of the order SetUp built them. The form goes first because
    // the views on it hold the container, the container before the client it points to, and the
    // services last, since the others were made while those were there.
    void TearDown() override
    {
        FForm.reset();
        FContainer.reset();
        FClient.reset();
        DoneKYTHandler();
        FreeResourceImages();
        FServices.reset();
    }
    // The element both in the catalogue and in its database, where the search looks.
    TBaseElement *El(TBaseCatalog *aCat, Integer aID, const QString &aName, const QString &aContent = QString())
    {
        // EXPECT and not ASSERT, because gtest's fatal checks return without a value and so do not
        // compile in a function that returns one. If the insert fails the element is still added
        // to the catalogue, and the test goes on with a failure recorded.
        EXPECT_TRUE(FClient->DBBridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO ELEMENTS (EL_CAT_ID, EL_ID, EL_NAME, EL_DATE, EL_CONTENT, EL_STATE) VALUES (?, ?, ?, 0, ?, 0)"),
            QString(), TSQLParams{aCat->ID(), aID, aName, aContent}));
        return aCat->AddElement(aID, aName, aContent, 0);
    }
    // The element's own name is only "u" and the id; what a row shows comes from the content.
    // User(11, "Смирнов", "Олег") is named u11 and reads "Смирнов Олег" in a tree.
    TBaseElement *User(Integer aID, const QString &aLast, const QString &aFirst)
    {
        return El(FUsers, aID, QStringLiteral("u%1").arg(aID),
                  QStringLiteral("<lastname>%1</lastname><firstname>%2</firstname>").arg(aLast, aFirst));
    }
    // A section has no content, so its name itself is the row's text.
    TBaseElement *Dep(Integer aID, const QString &aName) { return El(FSections, aID, aName); }
    void Link(TBaseElement *aParent, TBaseElement *aChild)
    {
        // The two ends are passed in different orders: the child as element id then catalogue id,
        // the parent as catalogue id then element id. A failed ASSERT leaves only this helper, and
        // the calling test carries on.
        ASSERT_TRUE(FClient->AddLink(aChild->ElID(), aChild->CatID(), true, aParent->CatID(), aParent->ElID()));
    }
    // A view of aKinds on the form, not loaded yet.
    template <class T>
    T *Make(const TCatalogIDs &aKinds, bool aUnique = false)
    {
        // The form is passed as owner, so the view goes with it in TearDown and the caller does
        // not delete the pointer it gets.
        auto *view = new T(FForm.get());
        view->SetParent(FForm.get());
        view->SetBounds(10, 10, 300, 300);
        // Compiled for TCatTree alone, so that the same template also builds TCatEdit and
        // TCatGroup. For those two aUnique has no effect.
        if constexpr (std::is_same_v<T, TCatTree>)
            view->NeedToCheckUniqueNames = aUnique;
        view->SetCatalogContainer(FContainer.get());
        view->SetCataloguesAllowed(aKinds);
        view->SetCataloguesDefault(aKinds);
        view->SetCataloguesShowBtn(TCatalogIDs());
        return view;
    }
    template <class T>
    T *Place(const TCatalogIDs &aKinds, bool aUnique = false)
    {
        // Loads at once, so the elements and links a test wants to see are made before this call.
        // What is added or filtered later needs another LoadFromCatalog.
        T *view = Make<T>(aKinds, aUnique);
        view->LoadFromCatalog();
        return view;
    }
    // A tree of users and sections, not loaded yet, that sorts a list of ten or more on a worker.
    TCatTree *MakeSortingLater()
    {
        auto *view = Make<TCatTree>(CatalogIDs({cidUsers, cidSections}));
        // Has to be set before the load, which is why this builds on Make and leaves
        // LoadFromCatalog to the test. With the limit at 10, the lists of 40, 60 and 120 people in
        // the tests all go the slow way.
        view->BackgroundSortFrom = 10;
        return view;
    }
    void Show()
    {
        FForm->Show();
        // Waits for activation because several tests then check which control has the keyboard
        // focus, and that needs an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(FForm->Widget()));
    }
    // Gives one string per node in tree order, indented two spaces per level, so a single list
    // comparison checks text, order and nesting together. A person inside a top-level department
    // reads "  zorin Имя11". The cast is unchecked: the tree passed in must be a string tree.
    static QStringList Rows(TBaseVirtualTree *aTree)
    {
        auto *tree = static_cast<TCustomVirtualStringTree *>(aTree);
        QStringList r;
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
            r << QString(static_cast<int>(tree->GetNodeLevel(n)) * 2, QLatin1Char(' ')) + tree->Text(n, NoColumn);
        return r;
    }
    // Finds the first node, in tree order, that stands for the element, or null if it has none.
    // Nodes without an element object are passed over. A node found this way belongs to the
    // current load, so the tests look it up again after a reload.
    static PVirtualNode NodeOf(TBaseVirtualTree *aTree, const TBaseElement *aElement)
    {
        for (PVirtualNode n = aTree->GetFirst(); n; n = aTree->GetNext(n))
            if (TTreeElementObject *obj = GetTreeElementObject(aTree, n); obj && obj->Element() == aElement)
                return n;
        return nullptr;
    }
    static TBaseElement *FocusedElement(TBaseVirtualTree *aTree)
    {
        TTreeElementObject *obj = GetTreeElementObject(aTree, aTree->FocusedNode());
        return obj ? obj->Element() : nullptr;
    }
    static void ClickNode(TBaseVirtualTree *aTree, PVirtualNode aNode, bool aDouble = false)
    {
        ASSERT_NE(aNode, nullptr);
        // The rectangle covers the text only, and the click lands three pixels inside its left
        // edge, so it hits even a short name. An empty rectangle means the row cannot be clicked
        // where it stands; the helper then stops with a failure, though the test itself continues.
        const TRect r = aTree->GetDisplayRect(aNode, NoColumn, true);
        ASSERT_FALSE(r.IsEmpty());
        const QPoint at(r.Left + 3, r.Top + r.Height() / 2);
        QTest::mouseMove(aTree->Widget(), at);
        if (aDouble)
            QTest::mouseDClick(aTree->Widget(), Qt::LeftButton, Qt::NoModifier, at);
        else
            QTest::mouseClick(aTree->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    }
    static void ClickControl(TControl *aControl)
    {
        // A windowed control gets the click on its own widget, in its own coordinates. Any other
        // control has no widget, so the click goes to its parent's, at the middle of the control's
        // bounds there: bounds of 300, 10, 24, 22 would be clicked at 312, 21.
        if (auto *windowed = dynamic_cast<TWinControl *>(aControl)) {
            QTest::mouseClick(windowed->Widget(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(aControl->Width() / 2, aControl->Height() / 2));
            return;
        }
        const TRect r = aControl->BoundsRect();
        QTest::mouseClick(aControl->Parent()->Widget(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2));
    }
    static void Type(TWinControl *aEdit, const QString &aText)
    {
        // Sends the character as the event's text with no real key code, so Cyrillic letters
        // arrive whatever keyboard layout the machine has. The edit sees one press and release per
        // letter, as with real typing, and an empty string sends nothing.
        for (QChar ch : aText) {
            QTest::sendKeyEvent(QTest::Press, aEdit->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, aEdit->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
    // The open catalogue search panel (the drop-down form's one child), or null.
    static TCatSearchPanel *OpenPanel()
    {
        // Both drop-downs live in a TFormDropDown, so the type of the first child decides: a form
        // holding a plain search panel is passed over. The search covers all forms on the screen,
        // not those of one view.
        for (TCustomForm *form : Screen().Forms())
            if (auto *dd = dynamic_cast<TFormDropDown *>(form); dd && dd->ControlCount() > 0)
                if (auto *panel = dynamic_cast<TCatSearchPanel *>(dd->Controls(0)))
                    return panel;
        return nullptr;
    }
    // The search panel the view's search button opened, waited for.
    static TCatSearchPanel *OpenSearch(TBaseCatView *aView)
    {
        ClickControl(aView->ButtonSearch());
        TCatSearchPanel *panel = nullptr;
        // A panel that merely exists is not enough: its form must also be visible and its
        // LockCount back at zero before the test sends it events. If the wait runs out, the panel
        // last seen is returned, or null if there was none, so callers check the result first.
        kyttest::WaitUntil([&] {
            panel = OpenPanel();
            return panel && panel->Parent()->Visible() && static_cast<TFormDropDown *>(panel->Parent())->LockCount() == 0;
        });
        return panel;
    }
    static bool PanelGone(TBaseCatView *) { return OpenPanel() == nullptr; }

    // Holds the database file. It is destroyed with the fixture object, after TearDown has let go
    // of the client.
    QTemporaryDir FDir;
    std::unique_ptr<TCatTreeServices> FServices;
    std::unique_ptr<TBaseCatalogClient> FClient;
    // Both come from FClient and are not freed here; they are good only as long as the client is.
    TBaseCatalog *FUsers = nullptr;
    TBaseCatalog *FSections = nullptr;
    std::unique_ptr<TBaseCatContainer> FContainer;
    std::unique_ptr<TForm> FForm;
};

// Covers the tree's fixed parts: the numbering of namesakes, the caption strip's place in the
// layout, the image list after a density change, and the handlers set by the container.
TEST_F(CatTreeTest, LayoutCaptionStripAndNamesakes)
{
    User(11, QStringLiteral("Смирнов"), QStringLiteral("Олег"));
    User(12, QStringLiteral("Смирнов"), QStringLiteral("Олег"));
    User(13, QStringLiteral("Петров"), QStringLiteral("Иван"));
    // With unique names wanted, the id is added only where two rows would read the same: the two
    // "Смирнов Олег" become (11) and (12), while "Петров Иван" stays bare. Without it the
    // namesakes are left alike.
    struct TCase
    {
        bool Unique;
        QStringList Rows;
    } cases[] = {
        {true, {QStringLiteral("Петров Иван"), QStringLiteral("Смирнов Олег (11)"), QStringLiteral("Смирнов Олег (12)")}},
        {false, {QStringLiteral("Петров Иван"), QStringLiteral("Смирнов Олег"), QStringLiteral("Смирнов Олег")}},
    };
    for (const TCase &c : cases) {
        auto *view = Place<TCatTree>(CatalogIDs({cidUsers}), c.Unique);
        EXPECT_EQ(Rows(view->VirtualTree()), c.Rows) << c.Unique;
    }
    auto *view = Place<TCatTree>(CatalogIDs({cidUsers}));
    Show();
    EXPECT_FALSE(view->CaptionPanel()->Visible());
    // With the strip hidden the tree's host starts right under the top panel. This position is
    // kept to show below that clearing the caption puts the tree back exactly where it was.
    const Integer treeTopBare = view->VirtualTree()->Parent()->Top();
    EXPECT_EQ(treeTopBare, view->TopPanel()->Top() + view->TopPanel()->Height());
    view->SetTreeCaption(QStringLiteral("Сотрудники"));
    EXPECT_TRUE(view->CaptionPanel()->Visible());
    // The three parts stack without gaps: top panel, then strip, then tree. Both edges are
    // checked, so a strip drawn over the tree would fail here.
    EXPECT_EQ(view->CaptionPanel()->Top(), view->TopPanel()->Top() + view->TopPanel()->Height());
    EXPECT_EQ(view->VirtualTree()->Parent()->Top(), view->CaptionPanel()->Top() + view->CaptionPanel()->Height());
    view->SetTreeCaption(QString());
    EXPECT_FALSE(view->CaptionPanel()->Visible());
    EXPECT_EQ(view->VirtualTree()->Parent()->Top(), treeTopBare);
    // After a density change the tree draws from the copy of its list made for it.
    TCustomImageList *source = view->ImageList();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(view->VirtualTree()->Images(), source);
    // 144 is one and a half times the usual 96 dots per inch, so the tree needs a larger image
    // list. ImageList() keeps naming the source; only what the tree draws from changes.
    ASSERT_TRUE(ScaleControlForPPI(view, 144));
    EXPECT_EQ(view->VirtualTree()->Images(), view->Scaler()->getScaledCImages(source));
    EXPECT_NE(view->VirtualTree()->Images(), source);
    // The container's handlers come and go with it.
    EXPECT_TRUE(static_cast<bool>(view->VirtualTree()->OnGetText));
    // The check just above shows that a handler was there; without it, the empty handlers below
    // would also fit a tree that had never been given one.
    view->SetCatalogContainer(nullptr);
    EXPECT_FALSE(static_cast<bool>(view->VirtualTree()->OnGetText));
    EXPECT_FALSE(static_cast<bool>(view->VirtualTree()->OnCompareNodes));
}

// A long list is ordered by a worker and its rows made a slice at a time: the rows end as
// a short list's, made at once, and the open department stays open.
TEST_F(CatTreeTest, ALongListFilledLaterEndsWithTheRowsOfOneFilledAtOnce)
{
    TBaseElement *dep = Dep(31, QStringLiteral("Отдел"));
    const QString last[] = {QStringLiteral("Яковлев"), QStringLiteral("Абрамов"), QStringLiteral("Жуков"), QStringLiteral("zorin")};
    // Both steps scatter the input so that sorting has work to do. 3 shares no factor with 4, so
    // the surnames take turns, and 7 shares none with 40, so each first name carries a different
    // number and no two people read alike.
    for (Integer i = 0; i < 40; ++i)
        Link(dep, User(400 + i, last[(i * 3) % 4], QStringLiteral("Имя%1").arg((i * 7) % 40)));
    auto *once = Place<TCatTree>(CatalogIDs({cidUsers, cidSections}));
    once->VirtualTree()->FullExpand();
    auto *later = MakeSortingLater();
    later->LoadFromCatalog();
    // Makes sure the load really took the slow way. If the rows were ready already, comparing the
    // two trees would say nothing about the worker.
    EXPECT_TRUE(later->RowsPending());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !later->RowsPending(); }));
    later->VirtualTree()->FullExpand();
    const QStringList rows = Rows(once->VirtualTree());
    ASSERT_EQ(rows.size(), 41);
    // Latin sorts before Cyrillic, so the zorins lead. They are the people with i = 1, 5, 9 and so
    // on, whose numbers are 7, 35, 23, 11, 39, 27, 15, 3, 31 and 19. As text the smallest is 11,
    // not 3.
    EXPECT_EQ(rows.at(1), QStringLiteral("  zorin Имя11"));
    EXPECT_EQ(Rows(later->VirtualTree()), rows);
    // Loaded again, the department it shows open is open again.
    later->LoadFromCatalog();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !later->RowsPending(); }));
    EXPECT_EQ(Rows(later->VirtualTree()), rows);
}

// A long list filled in slices adds its rows in the trees' order: the rows stand as the
// test's own sort of the names puts them, at the top and in a department, and the end of the
// fill does not go over the rows again (no row is made ready that is not shown: a sort there
// would ready every row it orders).
TEST_F(CatTreeTest, ALongListFilledInItsOrderIsNotSortedAgainAtItsEnd)
{
    TBaseElement *dep = Dep(31, QStringLiteral("Отдел"));
    const QString last[] = {QStringLiteral("Яковлев"), QStringLiteral("Абрамов"), QStringLiteral("Жуков"),
                            QStringLiteral("zorin"), QStringLiteral("Борисов"), QStringLiteral("adams")};
    QStringList inDep, atTop;
    for (Integer i = 0; i < 120; ++i) {
        // 37 shares no factor with 120, so each number from 0 to 119 comes up once, and the
        // padding to three digits makes text order equal number order. For i = 1 this gives "adams
        // Имя037", which goes into the department, and for i = 2 "Борисов Имя074", which stays at
        // the top.
        const QString surname = last[(i * 5) % 6], name = QStringLiteral("Имя%1").arg((i * 37) % 120, 3, 10, QLatin1Char('0'));
        TBaseElement *user = User(600 + i, surname, name);
        // Odd people go into the department and even ones stay at the top, 60 each. The surnames
        // split with them: Абрамов, zorin and adams fall to the department, Яковлев, Жуков and
        // Борисов to the top level, so the mix of Latin and Cyrillic is tested in the department.
        if (i % 2) {
            Link(dep, user);
            inDep << surname + QLatin1Char(' ') + name;
        } else {
            atTop << surname + QLatin1Char(' ') + name;
        }
    }
    // Names in the order of their folded characters (Latin before Cyrillic).
    const auto byName = [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); };
    std::sort(inDep.begin(), inDep.end(), byName);
    std::sort(atTop.begin(), atTop.end(), byName);

    auto *later = MakeSortingLater();
    int readied = 0;
    // Counts the rows the tree makes ready. It is set before the load so that nothing done during
    // the fill escapes the count.
    later->VirtualTree()->OnInitNode = [&](TBaseVirtualTree *, PVirtualNode, PVirtualNode, TVirtualNodeInitStates &) { ++readied; };
    later->LoadFromCatalog();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !later->RowsPending(); }));
    // A sort of either list would ready its 60 rows, far above this limit, which leaves room for
    // the few rows on the screen. The count is read before the test walks the tree itself, so it
    // stands for the fill alone.
    EXPECT_LT(readied, 20);

    TBaseVirtualTree *tree = later->VirtualTree();
    const PVirtualNode depNode = NodeOf(tree, dep);
    ASSERT_NE(depNode, nullptr);
    // Lists the direct children of one parent, with null standing for the top level. The
    // department is left out because the expected lists hold people only; where it falls among
    // them is not checked here.
    const auto texts = [&](PVirtualNode aParent) {
        QStringList o;
        for (PVirtualNode n = tree->GetFirstChild(aParent); n; n = tree->GetNextSibling(n))
            if (n != depNode)
                o << static_cast<TCustomVirtualStringTree *>(tree)->Text(n, NoColumn);
        return o;
    };
    EXPECT_EQ(texts(depNode), inDep);
    EXPECT_EQ(texts(nullptr), atTop);
}

// A name keeps the characters the controls do not show well as escapes; the rows show the
// characters themselves.
TEST_F(CatTreeTest, ARowShowsTheCharactersANameKeepsAsEscapes)
{
    Dep(21, QStringLiteral("Отдел [\\u2116/]1"));
    auto *view = Place<TCatTree>(CatalogIDs({cidSections}));
    EXPECT_EQ(Rows(view->VirtualTree()), QStringList{QStringLiteral("Отдел №1")});
}

// Checks both directions between view and tree: an element set on the view moves the tree, a click
// in the tree moves the view, and neither sets off a second report. The control passed to
// OnSelected tells them apart: null from outside, the tree after a click.
TEST_F(CatTreeTest, SelectionFollowsBothWaysWithoutFeedback)
{
    TBaseElement *dep = Dep(50, QStringLiteral("Отдел"));
    TBaseElement *anna = User(21, QStringLiteral("Андреева"), QStringLiteral("Анна"));
    TBaseElement *boris = User(22, QStringLiteral("Борисов"), QStringLiteral("Борис"));
    TBaseElement *other = User(23, QStringLiteral("Чужой"), QStringLiteral("Человек"));
    Link(dep, anna);
    Link(dep, boris);
    auto *view = Place<TCatTree>(CatalogIDs({cidUsers, cidSections}));
    // Takes one person out of the list while leaving them in the catalogue, which gives an element
    // that exists but has no row. Place has already loaded the view, so the handler takes effect
    // with the load that follows.
    view->OnCorrectElementList = [&](TComponent *, TElementPtrList &aList) { aList.removeAll(other); };
    view->LoadFromCatalog();
    std::vector<std::pair<TComponent *, TBaseElement *>> told;
    view->OnSelected = [&](TComponent *, TComponent *aControl, TBaseElement *aElement) { told.emplace_back(aControl, aElement); };
    Show();
    TExVSTree *tree = view->VirtualTree();
    view->ExpandAll();

    // From outside: the first node of the element, focused and selected; no feedback.
    view->SetSelectedElement(boris);
    EXPECT_EQ(FocusedElement(tree), boris);
    EXPECT_TRUE(tree->Selected(tree->FocusedNode()));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, nullptr);
    // An element without a node clears the tree, unless selecting outside the list is allowed.
    view->SetSelectedElement(other);
    EXPECT_EQ(tree->FocusedNode(), nullptr);
    EXPECT_EQ(tree->SelectedCount(), 0u);
    // Anna is selected first so that there is a focus to keep. With AllowSelectNotFromList set,
    // the view and the tree may then disagree: the view holds the element without a row while the
    // tree stays on Anna.
    view->SetSelectedElement(anna);
    view->AllowSelectNotFromList = true;
    view->SetSelectedElement(other);
    EXPECT_EQ(FocusedElement(tree), anna);
    EXPECT_EQ(view->SelectedElement(), other);

    // A click on a node selects its element in the view, told with the tree as control.
    told.clear();
    ClickNode(tree, NodeOf(tree, boris));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], std::make_pair(static_cast<TComponent *>(tree), boris));
    EXPECT_EQ(view->Edit()->Text(), boris->ViewName());

    // Collapsing the parent of the focused node focuses the parent.
    tree->SetFocus();
    // Boris is still focused from the click above, and collapsing his department would leave the
    // focus on a hidden row. The focus moves up to the department, and the view's selection moves
    // along with it.
    tree->SetExpanded(NodeOf(tree, dep), false);
    EXPECT_EQ(FocusedElement(tree), dep);
    EXPECT_EQ(view->SelectedElement(), dep);
}

// Works on one small tree: Дирекция holds Отдел, with Анна and Борис, and Склад, with Вера. It
// checks the searches below a node, selection limited to a parent, and what survives a reload.
TEST_F(CatTreeTest, WalksAndSelectionsByParent)
{
    TBaseElement *top = Dep(60, QStringLiteral("Дирекция"));
    TBaseElement *dep = Dep(61, QStringLiteral("Отдел"));
    TBaseElement *dep2 = Dep(62, QStringLiteral("Склад"));
    TBaseElement *anna = User(31, QStringLiteral("Андреева"), QStringLiteral("Анна"));
    TBaseElement *boris = User(32, QStringLiteral("Борисов"), QStringLiteral("Борис"));
    TBaseElement *vera = User(33, QStringLiteral("Волкова"), QStringLiteral("Вера"));
    Link(top, dep);
    Link(dep, anna);
    Link(dep, boris);
    Link(top, dep2);
    Link(dep2, vera);
    auto *view = Place<TCatTree>(CatalogIDs({cidUsers, cidSections}));
    Show();
    TExVSTree *tree = view->VirtualTree();
    PVirtualNode topNode = NodeOf(tree, top);
    ASSERT_NE(topNode, nullptr);
    EXPECT_EQ(view->GetFirstChildNodeOfElement(topNode, vera), NodeOf(tree, vera));
    // The search looks strictly below the given node, so a node is not found as its own child.
    EXPECT_EQ(view->GetFirstChildNodeOfElement(topNode, top), nullptr);
    EXPECT_EQ(view->GetFirstChildNodeOfElement(nullptr, vera), nullptr);
    TElementPtrList users;
    // Collects the elements of one catalogue in tree order, through all levels. Unlike the search
    // above, the starting node counts as well: for catalogue 10 the list begins with Дирекция
    // itself, while for catalogue 2 the sections are walked through but not listed.
    view->FillTransChildsFromNode(topNode, 2, users);
    EXPECT_EQ(users, (TElementPtrList{anna, boris, vera}));
    TElementPtrList sections;
    view->FillTransChildsFromNode(topNode, 10, sections);
    EXPECT_EQ(sections, (TElementPtrList{top, dep, dep2}));

    // The cases run in order on the same tree and build on each other. A refused selection must
    // leave the focus alone, so its expected element is the one the last successful case focused:
    // Вера in the third and fourth, Анна in the last. Moving a case changes what its neighbours
    // should expect.
    struct TCase
    {
        const char *What;
        bool ByParent; // SelectElementInParent, else SelectElementTransByParent
        TBaseElement *Parent;
        TBaseElement *Select;
        bool Answer;
        TBaseElement *Focused;
    } cases[] = {
        {"in its parent", true, dep, boris, true, boris},
        {"in a grandparent", true, top, vera, true, vera},
        {"not below that parent", true, dep2, anna, false, vera},
        {"no parent given", true, nullptr, anna, false, vera},
        {"without a parent the first node", false, nullptr, anna, true, anna},
        {"with any parent", false, dep, boris, false, anna},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        const bool r = c.ByParent ? view->SelectElementInParent(c.Parent, c.Select) : view->SelectElementTransByParent(c.Parent, c.Select);
        EXPECT_EQ(r, c.Answer);
        EXPECT_EQ(FocusedElement(tree), c.Focused);
    }

    // A reload keeps the expanded nodes by element and remembers the selection.
    tree->FullCollapse();
    // Opens the top and one of its two departments. The one left closed shows that the reload
    // restores the state node by node and does not simply open everything.
    tree->SetExpanded(NodeOf(tree, top), true);
    tree->SetExpanded(NodeOf(tree, dep2), true);
    view->SetSelectedElement(dep2);
    // The state is carried over by element, not by node, so the checks below find each node afresh
    // and do not use topNode or any other node from before.
    view->ReloadByFilter();
    EXPECT_EQ(view->LastSelectedEl(), dep2);
    EXPECT_TRUE(tree->Expanded(NodeOf(tree, top)));
    EXPECT_TRUE(tree->Expanded(NodeOf(tree, dep2)));
    EXPECT_FALSE(tree->Expanded(NodeOf(tree, dep)));
    EXPECT_EQ(FocusedElement(tree), dep2);
}

// Uses 40 people, enough to overflow the tree's height, and checks where a row selected from
// outside ends up.
TEST_F(CatTreeTest, AnElementFromOutsideIsCentredAndRootLinesFollowTheList)
{
    std::vector<TBaseElement *> people;
    // The two-digit number makes text order the same as number order, so people[29], "Фамилия30",
    // is the thirtieth row and starts well below the visible part.
    for (Integer i = 1; i <= 40; ++i)
        people.push_back(User(100 + i, QStringLiteral("Фамилия%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Имя")));
    auto *view = Place<TCatTree>(CatalogIDs({cidUsers, cidSections}));
    Show();
    TExVSTree *tree = view->VirtualTree();
    // A flat list draws no root lines.
    EXPECT_FALSE(tree->TreeOptions().PaintOptions() & toShowRoot);
    PVirtualNode far = NodeOf(tree, people[29]);
    ASSERT_NE(far, nullptr);
    ASSERT_GT(tree->GetDisplayRect(far, NoColumn, false).Top, tree->ClientHeight()) << "the row must start out of view";
    view->SetSelectedElement(people[29]);
    ASSERT_EQ(tree->FocusedNode(), far);
    // Scrolled to the middle of the tree, not just to its bottom edge.
    const TRect r = tree->GetDisplayRect(far, NoColumn, false);
    // One row's height of slack on either side is allowed. A row scrolled in only as far as the
    // bottom edge would be about half the tree's height off and fail.
    EXPECT_NEAR((r.Top + r.Bottom) / 2, tree->ClientHeight() / 2, r.Height());
    // A department makes the list a tree: the root lines come.
    Link(Dep(80, QStringLiteral("Отдел")), people[0]);
    // The link alone changes nothing on the screen; the load picks it up. The view was allowed
    // sections from the start, so the new department can appear in it.
    view->LoadFromCatalog();
    EXPECT_TRUE(tree->TreeOptions().PaintOptions() & toShowRoot);
}

// Drags between three trees that list different things, so that both accepted and refused drops
// occur. Acceptance is read from the target's selection and from the first element of the shared
// HotElementList.
TEST_F(CatTreeTest, AnElementDraggedOntoTheTreeIsSelectedThereAndBecomesLastOpened)
{
    TBaseElement *anna = User(41, QStringLiteral("Андреева"), QStringLiteral("Анна"));
    TBaseElement *dep = Dep(71, QStringLiteral("Бухгалтерия"));
    auto *from = Place<TCatTree>(CatalogIDs({cidUsers, cidSections}));
    auto *users = Place<TCatTree>(CatalogIDs({cidUsers}));
    auto *sections = Place<TCatTree>(CatalogIDs({cidSections}));
    // The three trees stand side by side, 140 wide each, and fill the form's width of 420. They
    // must not overlap, or the middle of one could lie under another and the drop would land
    // there.
    from->SetBounds(0, 0, 140, 300);
    users->SetBounds(140, 0, 140, 300);
    sections->SetBounds(280, 0, 140, 300);
    // The window that places the tree lets a drag start from it; the tree takes drops.
    TExVSTree *source = from->VirtualTree();
    source->OnDragAllowed = [](TBaseVirtualTree *, PVirtualNode, TColumnIndex, bool &aAllowed) { aAllowed = true; };
    TComponent *endedOver = nullptr;
    source->OnEndDrag = [&](TComponent *, TComponent *aTarget, Integer, Integer) { endedOver = aTarget; };
    Show();
    // Presses on the element's row, drags to the middle of aOnto's tree and lets go.
    const auto drag = [&](TBaseElement *aWhat, TCatTree *aOnto) {
        endedOver = nullptr;
        const TRect r = source->GetDisplayRect(NodeOf(source, aWhat), NoColumn, true);
        const QPoint start(r.Left + 3, r.Top + r.Height() / 2);
        QWidget *w = source->Widget();
        QWidget *target = aOnto->VirtualTree()->Widget();
        // During a drag the events still go to the widget where the button was pressed, so the
        // middle of the target tree is turned into the source's coordinates by way of the screen.
        // The same sum works when source and target are one tree.
        const QPoint over = w->mapFromGlobal(target->mapToGlobal(QPoint(target->width() / 2, target->height() / 2)));
        QTest::mousePress(w, Qt::LeftButton, {}, start);
        // The drag starts only once the pointer has moved past the threshold, so a first short
        // move goes just beyond it before the long one to the target.
        QTest::mouseMove(w, start + QPoint(DragThreshold() + 2, 0));
        ASSERT_TRUE(source->Dragging());
        QTest::mouseMove(w, over);
        QTest::mouseRelease(w, Qt::LeftButton, {}, over);
        ASSERT_FALSE(source->Dragging());
        // The end of the drag names the tree under the pointer even when that tree refuses the
        // element. This shows that the drop arrived where it was aimed; whether it was taken is
        // checked after each call.
        ASSERT_EQ(endedOver, aOnto->VirtualTree());
    };

    drag(anna, users);
    EXPECT_EQ(users->SelectedElement(), anna);
    EXPECT_EQ(FocusedElement(users->VirtualTree()), anna);
    ASSERT_FALSE(FContainer->HotElementList().isEmpty());
    EXPECT_EQ(FContainer->HotElementList().first(), anna);

    // A tree that cannot list the element, or the tree it comes from, refuses it.
    drag(anna, sections);
    EXPECT_EQ(sections->SelectedElement(), nullptr);
    // The row is let go over its own tree. Бухгалтерия must not become the last opened, so Анна is
    // still first in the list.
    drag(dep, from);
    EXPECT_EQ(FContainer->HotElementList().first(), anna);
    // A department is taken by the tree of departments.
    drag(dep, sections);
    EXPECT_EQ(sections->SelectedElement(), dep);
    EXPECT_EQ(FocusedElement(sections->VirtualTree()), dep);
    EXPECT_EQ(FContainer->HotElementList().first(), dep);
}

// A hint repeats the row's text and is of use only where that text is cut off. The test asks the
// view for it directly, then has the application show it as it would under the mouse.
TEST_F(CatTreeTest, HintOnlyForATextWiderThanItsRoom)
{
    TBaseElement *shortName = User(41, QStringLiteral("Ким"), QStringLiteral("Ян"));
    TBaseElement *longName = User(42, QStringLiteral("Константинопольская-Преображенская"), QStringLiteral("Александра"));
    auto *view = Place<TCatTree>(CatalogIDs({cidUsers}));
    // Narrow enough to cut off the long double surname but not "Ким Ян". The change comes before
    // the form is shown, and the room for the text follows from it.
    view->SetWidth(160);
    Show();
    TExVSTree *tree = view->VirtualTree();
    EXPECT_EQ(view->NodeHint(NodeOf(tree, shortName)), QString());
    EXPECT_EQ(view->NodeHint(NodeOf(tree, longName)), longName->ViewName());
    EXPECT_EQ(view->NodeHint(nullptr), QString());
    // Over the rows the tree's hint is that text.
    struct TCase
    {
        TBaseElement *Element;
        bool Shown;
    } cases[] = {{longName, true}, {shortName, false}};
    for (const TCase &c : cases) {
        const TRect r = tree->GetDisplayRect(NodeOf(tree, c.Element), NoColumn, true);
        const TPoint at = tree->ClientToScreen(Point(r.Left + 3, r.Top + r.Height() / 2));
        const bool shown = Application().ActivateHint(tree, at);
        EXPECT_EQ(shown, c.Shown) << c.Element->ViewName().toStdString();
        if (c.Shown) {
            ASSERT_NE(Application().HintWindow(), nullptr);
            EXPECT_EQ(Application().HintWindow()->Caption(), c.Element->ViewName());
        }
        // Clears the hint after either outcome, so the next case does not find the window of the
        // one before it.
        Application().CancelHint();
    }
}

TEST_F(CatTreeTest, TheEditsAcceptedListGivesTheTreeTheFocus)
{
    TBaseElement *kuz = User(51, QStringLiteral("Кузнецова"), QStringLiteral("Ирина"));
    User(52, QStringLiteral("Петров"), QStringLiteral("Иван"));
    auto *view = Place<TCatTree>(CatalogIDs({cidUsers}));
    Show();
    view->Edit()->SetFocus();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return view->Edit()->Focused(); }));
    // Lower case letters must find "Кузнецова" with its capital. Once the list is up, Down moves
    // onto the match and Return takes it; the keys go to the edit, which drives its list.
    Type(view->Edit(), QStringLiteral("кузн"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return view->Edit()->ListVisible(); }));
    QTest::keyClick(view->Edit()->Widget(), Qt::Key_Down);
    QTest::keyClick(view->Edit()->Widget(), Qt::Key_Return);
    EXPECT_EQ(view->SelectedElement(), kuz);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return view->VirtualTree()->Focused(); }));
    EXPECT_EQ(FocusedElement(view->VirtualTree()), kuz);
}

// The catalogues of a long list are walked a slice at a time after its load: a name typed
// before the walk is done finds its person at once (the rest is walked then), the text typed
// stays, and the rows end as those of a list loaded at once.
TEST_F(CatTreeTest, ANameTypedWhileALongListIsWalkedFindsItsPerson)
{
    TBaseElement *dep = Dep(31, QStringLiteral("Отдел"));
    const QString last[] = {QStringLiteral("Яковлев"), QStringLiteral("Абрамов"), QStringLiteral("Жуков")};
    TBaseElement *kuz = nullptr;
    // Person 37 is the one to be searched for and, being odd, sits inside the department, so
    // finding her means walking into it. The others share three surnames, with first names kept
    // apart by their numbers.
    for (Integer i = 0; i < 60; ++i) {
        TBaseElement *user = i == 37 ? User(400 + i, QStringLiteral("Кузнецова"), QStringLiteral("Ирина"))
                                     : User(400 + i, last[i % 3], QStringLiteral("Имя%1").arg((i * 7) % 60));
        if (i == 37)
            kuz = user;
        if (i % 2)
            Link(dep, user);
    }
    auto *once = Place<TCatTree>(CatalogIDs({cidUsers, cidSections}));
    auto *later = MakeSortingLater();
    Show();
    later->Edit()->SetFocus();
    // The focus is waited for before the load. Waiting runs the event loop, and after the load
    // that would let the walk go on before anything was typed.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return later->Edit()->Focused(); }));

    later->LoadFromCatalog();
    ASSERT_TRUE(later->RowsPending());
    ASSERT_TRUE(later->ElmList().isEmpty()) << "the walk is still to come";
    const QString name = kuz->ViewName();
    Type(later->Edit(), name);
    // Checked with no wait in between: the typing itself must finish the walk and find the person.
    // The same selection is checked again once the rows are complete, as the later fill must not
    // undo it.
    EXPECT_EQ(later->SelectedElement(), kuz);
    EXPECT_EQ(later->Edit()->Text(), name);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !later->RowsPending(); }));
    EXPECT_EQ(later->SelectedElement(), kuz);
    EXPECT_EQ(FocusedElement(later->VirtualTree()), kuz);
    once->VirtualTree()->FullExpand();
    later->VirtualTree()->FullExpand();
    const QStringList rows = Rows(once->VirtualTree());
    ASSERT_EQ(rows.size(), 61);
    EXPECT_EQ(Rows(later->VirtualTree()), rows);
}

// ---- the catalogue search panel

TEST_F(CatTreeTest, SearchPanelFindsRetriesInTheOtherLayoutAndChoosesByKeys)
{
    TBaseElement *petrov = User(71, QStringLiteral("Петров"), QStringLiteral("Иван"));
    TBaseElement *smirnov1 = User(72, QStringLiteral("Смирнов"), QStringLiteral("Олег"));
    TBaseElement *smirnov2 = User(73, QStringLiteral("Смирнов"), QStringLiteral("Олег"));
    User(74, QStringLiteral("Кузнецова"), QStringLiteral("Ирина"));
    auto *view = Place<TCatEdit>(CatalogIDs({cidUsers}));
    view->SetBounds(10, 10, 300, 24);
    std::vector<std::pair<TComponent *, TBaseElement *>> told;
    view->OnSelected = [&](TComponent *, TComponent *aControl, TBaseElement *aElement) { told.emplace_back(aControl, aElement); };
    Show();
    TCatSearchPanel *panel = OpenSearch(view);
    ASSERT_NE(panel, nullptr);
    TExVSTree *tree = panel->ResultTree()->VirtualTree();
    // Nine rows high, the tree's top panel hidden, "Поиск" off for the empty field.
    EXPECT_EQ(panel->ResultTree()->Height(), 9 * tree->DefaultNodeHeight());
    EXPECT_FALSE(panel->ResultTree()->TopPanel()->Visible());
    EXPECT_FALSE(panel->ButtonSearch()->Enabled());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return panel->SearchEdit()->Focused(); }));

    struct TCase
    {
        QString Typed;
        QStringList Rows;
        bool SearchOn;
    } cases[] = {
        {QStringLiteral("смир"), {QStringLiteral("Смирнов Олег (72)"), QStringLiteral("Смирнов Олег (73)")}, true},
        // "gtnhjd" is "петров" typed on the Latin layout: nothing as typed, found on the retry.
        {QStringLiteral("gtnhjd"), {QStringLiteral("Петров Иван")}, true},
        {QStringLiteral("щщщ"), {}, true},
        {QString(), {}, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Typed.toStdString());
        // Selecting all and pressing Backspace empties the field between cases, so each text
        // starts from nothing. In the last case nothing is typed afterwards, which makes clearing
        // the field the thing tested: the rows go and the button turns off.
        panel->SearchEdit()->SelectAll();
        QTest::keyClick(panel->SearchEdit()->Widget(), Qt::Key_Backspace);
        Type(panel->SearchEdit(), c.Typed);
        EXPECT_EQ(Rows(tree), c.Rows);
        EXPECT_EQ(panel->ButtonSearch()->Enabled(), c.SearchOn);
    }
    EXPECT_EQ(panel->SearchedList().size(), 0);

    // Down lands on the first result, Up from it returns, Enter chooses.
    Type(panel->SearchEdit(), QStringLiteral("смир"));
    QTest::keyClick(panel->SearchEdit()->Widget(), Qt::Key_Down);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return tree->Focused(); }));
    EXPECT_EQ(FocusedElement(tree), smirnov1);
    QTest::keyClick(tree->Widget(), Qt::Key_Down);
    EXPECT_EQ(FocusedElement(tree), smirnov2);
    QTest::keyClick(tree->Widget(), Qt::Key_Up);
    EXPECT_EQ(FocusedElement(tree), smirnov1);
    EXPECT_TRUE(tree->Focused());
    // The focus is on the first row already, so this Up has nowhere to go within the list and
    // hands the keyboard back to the edit. The row stays focused in the tree, and that is what
    // lets Enter in the edit choose it.
    QTest::keyClick(tree->Widget(), Qt::Key_Up);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return panel->SearchEdit()->Focused(); }));
    EXPECT_EQ(FocusedElement(tree), smirnov1);
    QTest::keyClick(panel->SearchEdit()->Widget(), Qt::Key_Return);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return PanelGone(view); }));
    EXPECT_EQ(view->SelectedElement(), smirnov1);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().second, smirnov1);
    // value(0) gives null for an empty list, so a choice that was not recorded shows as a failed
    // comparison and not as an access out of range.
    EXPECT_EQ(FContainer->HotElementList().value(0), smirnov1);
    EXPECT_FALSE(view->ButtonSearch()->Down());

    // A double click on a result chooses it.
    panel = OpenSearch(view);
    ASSERT_NE(panel, nullptr);
    // The first panel is gone with its form, so both the panel and its tree are fetched anew; the
    // earlier pointers no longer lead anywhere.
    tree = panel->ResultTree()->VirtualTree();
    Type(panel->SearchEdit(), QStringLiteral("петр"));
    ClickNode(tree, NodeOf(tree, petrov), true);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return PanelGone(view); }));
    EXPECT_EQ(view->SelectedElement(), petrov);
}

// Opens the panel from a group view three times and closes it by each button. It also follows the
// group's check controller, which is lent to the result tree while the panel is open.
TEST_F(CatTreeTest, SearchPanelButtonsAndTheGroupsCheckBoxes)
{
    TBaseElement *petrov = User(81, QStringLiteral("Петров"), QStringLiteral("Иван"));
    User(82, QStringLiteral("Петрова"), QStringLiteral("Анна"));
    auto *view = Place<TCatGroup>(CatalogIDs({cidUsers}));
    view->SetBounds(10, 10, 300, 24);
    Show();
    // The order matters, since the view keeps its selection from one case to the next. The two
    // cases that choose nothing come first and find it still null; the one that chooses Петров
    // comes last.
    struct TCase
    {
        const char *What;
        bool Choose; // "Выбрать", else "Отмена"
        bool Select; // a result selected first
        TBaseElement *Selected;
    } cases[] = {
        {"Отмена closes without choosing", false, true, nullptr},
        {"Выбрать without a selection only closes", true, false, nullptr},
        {"Выбрать chooses the selected result", true, true, petrov},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        TCatSearchPanel *panel = OpenSearch(view);
        ASSERT_NE(panel, nullptr);
        TExVSTree *tree = panel->ResultTree()->VirtualTree();
        // The group's check controller works on the results while the panel is open.
        EXPECT_EQ(view->CheckCnt()->Tree(), tree);
        // The text matches the start of both "Петров" and "Петрова", so there are two rows and it
        // takes a click to say which one is meant.
        Type(panel->SearchEdit(), QStringLiteral("петров"));
        ASSERT_EQ(Rows(tree).size(), 2);
        if (c.Select)
            ClickNode(tree, NodeOf(tree, petrov));
        ClickControl(c.Choose ? panel->ButtonOK() : panel->ButtonCancel());
        ASSERT_TRUE(kyttest::WaitUntil([&] { return PanelGone(view); }));
        // The result tree goes away with the panel, so the controller must have let go of it by
        // then.
        EXPECT_EQ(view->CheckCnt()->Tree(), nullptr);
        EXPECT_EQ(view->SelectedElement(), c.Selected);
    }
}

// Checks that the menu on a search result acts on the element that was clicked, and that it offers
// the actions for that element.
TEST_F(CatTreeTest, SearchPanelsElementMenuOffersTheResultsActions)
{
    TBaseElement *petrov = User(91, QStringLiteral("Петров"), QStringLiteral("Иван"));
    auto *view = Place<TCatEdit>(CatalogIDs({cidUsers}));
    view->SetBounds(10, 10, 300, 24);
    Show();
    TCatSearchPanel *panel = OpenSearch(view);
    ASSERT_NE(panel, nullptr);
    TExVSTree *tree = panel->ResultTree()->VirtualTree();
    Type(panel->SearchEdit(), QStringLiteral("петров"));
    PVirtualNode row = NodeOf(tree, petrov);
    ASSERT_NE(row, nullptr);
    const TRect r = tree->GetDisplayRect(row, NoColumn, true);
    QTest::mouseClick(tree->Widget(), Qt::RightButton, {}, QPoint(r.Left + 3, r.Top + r.Height() / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return panel->ElementMenu()->Tracking(); }));
    // The right click selected the row; the menu acts on its element.
    EXPECT_EQ(panel->ResultTree()->SelectedElement(), petrov);
    ASSERT_NE(ExActionList(), nullptr);
    // The action list works on whatever it finds to be the active object. This shows that it finds
    // the person in the drop-down panel and not something on the form behind it.
    EXPECT_EQ(GetActiveElementOf(ExActionList()->DetectObj()), petrov);
    QStringList actions;
    // Items of other classes carry no ActionName and are passed over. The test asks for two
    // actions by name and does not fix the rest of the menu or its order.
    for (Integer i = 0; i < panel->ElementMenu()->Items()->Count(); ++i)
        if (auto *item = dynamic_cast<TMenuItemStaticAction *>(panel->ElementMenu()->Items()->Items(i)))
            actions << item->ActionName;
    EXPECT_TRUE(actions.contains(QStringLiteral("actSendMessage"))) << actions.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(actions.contains(QStringLiteral("actViewHistoryFrom")));
    // Closes the menu here, so that it is not still open over the panel when TearDown destroys the
    // form.
    panel->ElementMenu()->CloseMenu();
}

// The panel stands on its own drop-down form, so it can still be open when the view that opened it
// is destroyed. From then on its button may only close it.
TEST_F(CatTreeTest, SearchPanelOutlivingItsViewOnlyCloses)
{
    TBaseElement *petrov = User(95, QStringLiteral("Петров"), QStringLiteral("Иван"));
    auto *view = Place<TCatEdit>(CatalogIDs({cidUsers}));
    view->SetBounds(10, 10, 300, 24);
    Show();
    TCatSearchPanel *panel = OpenSearch(view);
    ASSERT_NE(panel, nullptr);
    Type(panel->SearchEdit(), QStringLiteral("петров"));
    // A result is selected first, so that the button pressed later would have something to choose
    // if the view were still there.
    ClickNode(panel->ResultTree()->VirtualTree(), NodeOf(panel->ResultTree()->VirtualTree(), petrov));
    // The view goes while its panel is open (its window closes, say).
    std::unique_ptr<TCatEdit>(view).reset();
    // The results are dropped along with the view. From here on the view pointer must not be used,
    // which is why the wait below asks OpenPanel directly.
    EXPECT_EQ(panel->SearchedList().size(), 0);
    ClickControl(panel->ButtonOK());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return OpenPanel() == nullptr; }));
    EXPECT_TRUE(FContainer->HotElementList().isEmpty());
}

// ---- the plain search panel

TEST_F(CatTreeTest, PlainSearchPanelHandsItsTextOnlyWhenThereIsOne)
{
    // The plain panel needs no catalogue view: any button can open it and serves as the place it
    // drops down from. The form owns this one.
    auto *button = new TWTSpeedButton(FForm.get());
    button->SetParent(FForm.get());
    button->SetBounds(300, 10, 24, 22);
    Show();
    // The two ways of finishing differ only for an empty field: Enter does nothing and leaves the
    // panel open, while the button closes it without a call. With text, both close it and hand the
    // text over once.
    struct TCase
    {
        const char *What;
        QString Typed;
        bool ByEnter; // else "Искать"
        bool Closes;
        QStringList Calls;
    } cases[] = {
        {"Enter with an empty field", QString(), true, false, {}},
        {"Искать with an empty field", QString(), false, true, {}},
        {"Enter with text", QStringLiteral("счёт"), true, true, {QStringLiteral("счёт")}},
        {"Искать with text", QStringLiteral("акт"), false, true, {QStringLiteral("акт")}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        QStringList calls;
        QPointer<QWidget> formWidget;
        TSearchStrPanel *panel = nullptr;
        // The sender passed to the callback is the panel itself, and its text is read during the
        // call, while the panel still exists. Counting the calls as a list shows a double call as
        // well as a missing one.
        TFormDropDown *form = ShowSearchStrDropDown(button, [&](TComponent *aSender) {
            calls << static_cast<TSearchStrPanel *>(aSender)->Edit()->Text();
        });
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return form->Visible() && form->LockCount() == 0; }));
        // A QPointer turns null when its widget is destroyed, so the test can watch the form go
        // without touching the form pointer, which is no longer good by then.
        formWidget = form->Widget();
        panel = dynamic_cast<TSearchStrPanel *>(form->Controls(0));
        ASSERT_NE(panel, nullptr);
        Type(panel->Edit(), c.Typed);
        if (c.ByEnter)
            QTest::keyClick(panel->Edit()->Widget(), Qt::Key_Return);
        else
            ClickControl(panel->ButtonOk());
        EXPECT_EQ(calls, c.Calls);
        if (c.Closes) {
            EXPECT_TRUE(kyttest::WaitUntil([&] { return formWidget.isNull(); }));
        } else {
            // Lets a close that was only queued take effect. Without this the form would look open
            // just because its closing had not been carried out yet.
            QApplication::processEvents();
            EXPECT_FALSE(formWidget.isNull());
            EXPECT_TRUE(form->Visible());
            // Closes by hand what Enter rightly left open and waits for the widget to go, so the
            // next case starts with no panel on the screen.
            form->CloseUp(mrCancel);
            EXPECT_TRUE(kyttest::WaitUntil([&] { return formWidget.isNull(); }));
        }
    }
}

} // namespace
