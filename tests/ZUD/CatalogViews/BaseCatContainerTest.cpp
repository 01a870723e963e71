// The catalogue container: tree nodes from flat lists, the handlers of catalogue trees, the
// element set of a dragged row, the favourites editor and the bus messages it acts on.
#include "ZUD/CatalogViews/BaseCatContainer.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/SDKServices.h"
#include "SDK/Tree/ExVSTree.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "TCPClient/UserStatus.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/CatalogStoreOps.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/Classes.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/WindowServices.h"
#include "tests/ZUD/Catalog/CatalogMsgBuilder.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace {

using TContainerServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TSessionServices,
                                                    TCatalogServices, TUIServicesSet>;

// A registered view as the container sees it: its filter, what it was asked.
class TFakeCatView : public TCatContainerView
{
public:
    explicit TFakeCatView(std::vector<Integer> aFilter) : FFilter(std::move(aFilter)) {}
    // Counts the call before running the hook, so a hook that rebuilds the tree already sees the
    // new count. Most tests leave the hook empty.
    void LoadFromCatalog() override
    {
        ++Loads;
        // Calling an empty std::function throws, hence the test first.
        if (OnLoad)
            OnLoad();
    }
    const std::vector<Integer> &FilterCatalogIDs() const override { return FFilter; }
    void ElementRepaint(TBaseCatContainer *, TBaseElement *aElement, Integer aCatID) override
    {
        // Noted before the throw below, so a view set to fail still shows that it was asked, and
        // with what.
        Repainted.push_back({aElement, aCatID});
        if (Fails)
            throw std::runtime_error("view failed");
    }
    TBaseVirtualTree *CatTreeControl() const override { return Tree; }
    bool IsRepeatedNameElement(const TBaseElement *aElement) const override { return Namesakes.contains(aElement); }
    TOwnElementsEditParams OwnElementsEditParams() const override { return EditParams; }

    // What the container asked of the view, for the tests to read; the fields after it are what
    // the view answers with.
    int Loads = 0;
    std::function<void()> OnLoad;
    // One entry per call in order of arrival. The element is null when the message was meant for
    // all users.
    std::vector<std::pair<TBaseElement *, Integer>> Repainted;
    bool Fails = false;
    // Lent by a test, not owned. The container finds the view's rows through it, both for namesake
    // marks and for the scroll offset.
    TBaseVirtualTree *Tree = nullptr;
    // Elements whose rows must carry their id, as in "Иванов (101)"; anything not in the set
    // counts as having a unique name.
    QSet<const TBaseElement *> Namesakes;
    TOwnElementsEditParams EditParams;

private:
    // FilterCatalogIDs hands out a reference to this, so it lives as long as the view and is not
    // changed after construction.
    std::vector<Integer> FFilter;
};

// An editor without a window. Captions grows by one with each InitForm, so two entries in one
// object prove that the container used the same editor twice.
class TFakeEditor : public TOwnElementsEditor
{
public:
    void InitForm(TBaseCatContainer *aContainer, const TOwnElementsEditParams &aParams, bool aShow) override
    {
        Container = aContainer;
        Captions << aParams.Caption;
        Shown = aShow;
    }
    TBaseCatContainer *Container = nullptr;
    QStringList Captions;
    bool Shown = false;
};

// Counts the editors it makes, so a test can tell reuse of an editor from a new one per call.
class TFakeEditorFactory : public TOwnElementsEditorFactory
{
public:
    std::unique_ptr<TOwnElementsEditor> MakeOwnElementsEditor(TComponent *) override
    {
        ++Made;
        auto e = std::make_unique<TFakeEditor>();
        // Taken before the return, which moves the editor out to the caller. From then on the
        // caller owns it, and this pointer is good only as long as the caller keeps it.
        Last = e.get();
        return e;
    }
    int Made = 0;
    TFakeEditor *Last = nullptr;
};

// A container over a small catalogue client, with one tree on a form whose texts come from the
// container. Tests add elements with El, tie them with Link, build rows with Fill or row by row
// into FNodes, and read the result back with Rows.
class BaseCatContainerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // First up here and last down in TearDown: the catalogue, container and form are all made
        // and destroyed while the services stand.
        FServices = std::make_unique<TContainerServices>();
        RegisterDirectoryClasses();
        AcquireResourceImages(16);
        FClient = std::make_unique<TBaseCatalogClient>();
        FOrgs = FClient->EnsureExsistCatalog(1);
        FUsers = FClient->EnsureExsistCatalog(2);
        FSections = FClient->EnsureExsistCatalog(10);
        FContainer = std::make_unique<TBaseCatContainer>();
        // The container gets a plain pointer, so TearDown destroys the container before the
        // client.
        FContainer->SetCatalogClient(FClient.get());
        FForm = std::make_unique<TForm>();
        // Fixed bounds and a fixed font make row heights and text widths repeatable; the scroll
        // test relies on the form being much lower than its 60 rows.
        FForm->SetBounds(0, 0, 300, 200);
        kyttest::UseTestFont(FForm->Font(), -13);
        // Held by a plain pointer and not deleted in TearDown: the tree belongs to the form it is
        // parented to, and FTree must not be used once the form is gone.
        FTree = new TExVSTree();
        FTree->SetParent(FForm.get());
        FTree->SetAlign(alClient);
        // Every row text the tree asks for now goes through the container, so the form has to go
        // before the container does.
        FTree->OnGetText = TVSTGetTextEvent(FContainer.get(), &TBaseCatContainer::TreeGetText);
    }
    void TearDown() override
    {
        // Taken down roughly in reverse of SetUp: the node objects while their tree still exists,
        // then the form with the tree, then the container whose handlers the tree calls, then the
        // client the container points to, and the services last.
        FNodes.clear();
        FForm.reset();
        FContainer.reset();
        FClient.reset();
        DoneKYTHandler();
        FreeResourceImages();
        FServices.reset();
    }

    // An element with empty properties, so aName is the name its row shows. The catalogue keeps
    // the element; the pointer is for use within the test.
    TBaseElement *El(TBaseCatalog *aCat, Integer aID, const QString &aName)
    {
        return aCat->AddElement(aID, aName, QString(), 0);
    }
    // Child gets parent.
    void Link(TBaseElement *aParent, TBaseElement *aChild, bool aFirst = true)
    {
        // Mind the order of the arguments: the child gives element then catalogue, the parent
        // catalogue then element. Tests pass aFirst as false when they give a child its second
        // parent. A failed ASSERT leaves this helper only, and the test itself goes on.
        ASSERT_TRUE(FClient->AddLink(aChild->ElID(), aChild->CatID(), aFirst, aParent->CatID(), aParent->ElID()));
    }
    // The tree's rows in tree order by element name, children indented by two spaces.
    QStringList Rows() const
    {
        QStringList rows;
        for (PVirtualNode n = FTree->GetFirst(); n; n = FTree->GetNext(n)) {
            // A row without a node object or element is listed as "?", so the comparison fails
            // with a readable list instead of a crash.
            TTreeElementObject *obj = GetTreeElementObject(FTree, n);
            // Two spaces per level: a person in a department of an organisation is at level 2 and
            // reads "    Boris".
            rows << QString(2 * static_cast<int>(FTree->GetNodeLevel(n)), QLatin1Char(' ')) +
                        (obj && obj->Element() ? obj->Element()->ElName() : QStringLiteral("?"));
        }
        return rows;
    }
    void Fill(const TElementPtrList &aList)
    {
        // Rows hold plain pointers to the node objects, so the rows go first and the objects after
        // them. Without the clearing, the rows of one case would stay in the next.
        FTree->Clear();
        FNodes.clear();
        FContainer->DoCreateNodesByList(nullptr, FTree, nullptr, aList, FNodes);
    }
    // Finds the first row of the element in tree order, or null. An element shown under two
    // parents has two rows, and the second is not found this way.
    PVirtualNode NodeOf(const TBaseElement *aElement) const
    {
        for (PVirtualNode n = FTree->GetFirst(); n; n = FTree->GetNext(n))
            if (TTreeElementObject *obj = GetTreeElementObject(FTree, n); obj && obj->Element() == aElement)
                return n;
        return nullptr;
    }

    std::unique_ptr<TContainerServices> FServices;
    std::unique_ptr<TBaseCatalogClient> FClient;
    // Owned by FClient and valid until TearDown resets it. The ids 1, 2 and 10 given in SetUp are
    // the ones the views' filters and the messages use.
    TBaseCatalog *FOrgs = nullptr, *FUsers = nullptr, *FSections = nullptr;
    std::unique_ptr<TBaseCatContainer> FContainer;
    std::unique_ptr<TForm> FForm;
    TExVSTree *FTree = nullptr;
    // Owns the object behind each row of FTree. A row a test adds by hand must have its object
    // moved in here, or the object would die while the row still points to it.
    TTreeElementObjects FNodes;
};

// The type-ahead of a catalogue tree finds a row by any part of the name it shows, in any
// case and either keyboard layout; a renamed element is found by its new name only, and the
// marks after a name (a namesake's id, the deleted mark, also when set later) are found as well.
TEST_F(BaseCatContainerTest, TypeAheadFindsTheShownNameAndFollowsARename)
{
    // The element's name is only "u100" and the like; the row shows the last and first names from
    // the properties. A search that looked at the element's name would therefore find nothing
    // here.
    auto user = [&](Integer aID, const QString &aLast, const QString &aFirst) {
        return FUsers->AddElement(aID, QStringLiteral("u%1").arg(aID),
                                  QStringLiteral("<lastname>%1</lastname><firstname>%2</firstname>").arg(aLast, aFirst), 0);
    };
    TBaseElement *petrov = user(100, "Петров", "Иван");
    TBaseElement *sidorov = user(101, "Сидоров", "Олег");
    TBaseElement *namesake = user(102, "Петров", "Иван");
    TBaseElement *old = user(103, "Старый", "Пётр");
    // State 1 is what makes the row show the "удален" mark that a case below types.
    old->SetState(1);
    TFakeCatView view({2});
    // The container applies a view's namesakes to the rows of that view's tree, so without this
    // line "(102)" would not be part of any text.
    view.Tree = FTree;
    view.Namesakes = {petrov, namesake};
    FContainer->RegisterView(&view);
    // The two handlers work as a pair for the search, and both are bound before the first letter
    // is typed.
    FTree->OnSearchMatchNode = TSearchMatchNodeEvent(FContainer.get(), &TBaseCatContainer::TreeSearchMatchNode);
    FTree->OnGetSearchFolded = TGetSearchFoldedEvent(FContainer.get(), &TBaseCatContainer::TreeGetSearchFolded);
    FTree->SetIncrementalSearchEnabled(true);
    // Added one by one at the top level, so the rows stand in exactly this order and the first
    // "Петров Иван" is petrov, not his namesake.
    for (TBaseElement *e : {petrov, sidorov, namesake, old})
        FContainer->DoCreateTreeElementObj(FTree, FNodes, nullptr, e);
    // The tree has to be on a shown form and hold the focus to get the keys typed below.
    FForm->Show();
    FTree->SetFocus();
    auto type = [&](const QString &aText) {
        QTest::keyClick(FTree->Widget(), Qt::Key_Escape); // a new search
        for (QChar ch : aText) {
            // The letter travels as the text of the event with no key code, so Cyrillic can be
            // typed whatever keyboard layout the machine has.
            QTest::sendKeyEvent(QTest::Press, FTree->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, FTree->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    };
    // Null when no row has the focus, which makes a failed search differ from a wrong find.
    auto focused = [&]() -> TBaseElement * {
        TTreeElementObject *obj = FTree->FocusedNode() ? GetTreeElementObject(FTree, FTree->FocusedNode()) : nullptr;
        return obj ? obj->Element() : nullptr;
    };
    // One search and the row it must end on. The hook, if there is one, changes an element just
    // before the typing, after the rows were made.
    struct TCase
    {
        const char *typed;
        TBaseElement *found;
        std::function<void()> before;
    };
    // The cases depend on their order: the focus and the changes to elements carry over. The
    // second "(102)" takes the focus off sidorov, so the old name has to move it to "Старый". In
    // the last case the focus stands on old, which carries the mark too, so finding sidorov takes
    // a real move.
    const TCase cases[] = {
        {"ОЛЕГ", sidorov, nullptr},
        {"jkt", sidorov, nullptr}, // "оле" in the Latin layout
        {"(102)", namesake, nullptr},
        {"удален", old, nullptr},
        {"петров и", petrov, nullptr},
        // Renamed: the old name leaves the focus where it stands, the new one finds it.
        {"жуков", sidorov,
         [&] { sidorov->Change(sidorov->ElName(), QStringLiteral("<lastname>Жуков</lastname><firstname>Олег</firstname>")); }},
        {"(102)", namesake, nullptr},
        // The old name: its first letter finds "Старый", the rest nothing more.
        {"сидоров", old, nullptr},
        // Deleted after the rows were listed: found by the mark it shows now.
        {"удален", sidorov, [&] { sidorov->SetState(1); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.typed);
        if (c.before)
            c.before();
        type(QString::fromUtf8(c.typed));
        EXPECT_EQ(focused(), c.found);
    }
    // The view lives on the stack while the container lasts until TearDown, so the container must
    // let go of it here.
    FContainer->UnregisterView(&view);
}

// The rows that are commands rather than catalogue entries: they are told apart by catalogue id 0
// and an id of their own, and those that act are painted navy.
TEST_F(BaseCatContainerTest, CommandRows)
{
    struct TCase
    {
        TBaseElement *command;
        Integer id;
        const char *name;
        bool navy;
    };
    const TCase cases[] = {
        {FContainer->EditCommand(), 1, "Редактировать...", true},
        {FContainer->HotElementsFolderCommand(), 3, "Недавно открытые", true},
        {FContainer->EmptyActualListCmd(), 4, "нет актуальных элементов", false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.command);
        EXPECT_EQ(c.command->ElID(), c.id);
        EXPECT_EQ(c.command->CatID(), 0);
        EXPECT_EQ(c.command->ElName(), QString::fromUtf8(c.name));
        TStyleObj *style = c.command->StyleObj();
        // False both for a command without a style and for one with another colour, so the case
        // that is not navy passes either way and a null style is not read.
        EXPECT_EQ(style && style->CatStyle.FontColorPresent && style->CatStyle.FontColor == RGBColor(0, 0, 128), c.navy);
    }
}

// Checks which rows a flat list gives. Links come from the catalogue, while the list decides which
// elements may show; one element can have several rows.
TEST_F(BaseCatContainerTest, NodesByList)
{
    TBaseElement *org = El(FOrgs, 1, "Org");
    TBaseElement *dep = El(FSections, 10, "Dep");
    TBaseElement *dep2 = El(FSections, 11, "Dep2");
    TBaseElement *anna = El(FUsers, 100, "Anna");
    TBaseElement *boris = El(FUsers, 101, "Boris");
    TBaseElement *gone = El(FUsers, 102, "Gone");
    // State 1 makes the element not visible, which the case with Gone at the top needs.
    gone->SetState(1);
    Link(org, dep);
    Link(org, dep2);
    Link(dep, anna);
    Link(dep, boris);
    // Anna now has two parents, Dep and Dep2, so one entry in the list can give her two rows.
    Link(dep2, anna, false);
    // A cycle under Top: Loop1 and Loop2 are each other's parent.
    TBaseElement *top = El(FSections, 19, "Top");
    // Loop1 ends up with the parents Top and Loop2, and Loop2 with the parent Loop1. A walk up or
    // down that did not remember where it had been would never end.
    TBaseElement *loop1 = El(FSections, 20, "Loop1");
    TBaseElement *loop2 = El(FSections, 21, "Loop2");
    Link(top, loop1);
    Link(loop1, loop2);
    Link(loop2, loop1, false);
    TBaseElement *inner = El(FUsers, 103, "Inner");
    Link(anna, inner);

    struct TCase
    {
        const char *what;
        TElementPtrList list;
        QStringList rows;
    };
    // Take {anna, dep, org}. Org is the root and Dep its child, with Anna under Dep; Dep2 is not
    // listed, so Anna's second way up passes it by and gives her a row right under Org. For {top,
    // loop2}, Loop1 is skipped and Loop2 hangs under Top. For {loop1}, the way up leads back to
    // Loop1 itself, so no root is left and no row is made.
    const TCase cases[] = {
        {"a child listed before its parent hangs only under it", {boris, dep, org}, {"Org", "  Dep", "    Boris"}},
        {"a listed child reached through an unlisted parent hangs under the nearest shown one",
         {anna, dep, org},
         {"Org", "  Dep", "    Anna", "  Anna"}},
        {"unlisted children are skipped, listed descendants hang under the nearest shown ancestor",
         {org, boris},
         {"Org", "  Boris"}},
        {"an element under two parents has its children under the first only",
         {dep, dep2, anna, inner},
         {"Dep", "  Anna", "    Inner", "Dep2", "  Anna"}},
        {"a root that is not visible is left out", {gone, boris}, {"Boris"}},
        {"cycles of parents and children end", {top, loop2}, {"Top", "  Loop2"}},
        {"an element that is its own ancestor is no root", {loop1}, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        Fill(c.list);
        EXPECT_EQ(Rows(), c.rows);
        // One object per row, not per element: when Anna shows twice, she has two objects.
        EXPECT_EQ(static_cast<size_t>(FTree->TotalCount()), FNodes.size());
    }
}

// A slice of one bit of work: every bit the fill tells of ends the call. It counts the bits,
// and notes a bit told after the call was to have returned.
class TOneBitSlice : public TCatFillSlice
{
public:
    bool Spent(qsizetype aUnits) override
    {
        // Looked at before it is set, so the first bit of a call is in order and only further ones
        // count as late.
        if (FOver)
            ++ToldAfterItsEnd;
        Units += aUnits;
        FOver = true;
        // True means the slice is over, and the fill is to return to its caller.
        return true;
    }
    // Needed before each call of Continue; otherwise the first bit of the new call would be
    // counted as told too late.
    void NextCall() { FOver = false; }
    // Runs on over all the calls. It can grow by more than one at a time, as a tell may carry
    // several units.
    qsizetype Units = 0;
    int ToldAfterItsEnd = 0;

private:
    bool FOver = false;
};

// A fill given slices returns as soon as one is over, however large the list or a
// department: every entry of the list is a bit of work twice (noted, then lined up at its
// place in the trees' order) before the first row is made, and
// the people of a department are put in order in at least as many bits as the fewest
// comparisons an order of them takes (log2 of the factorial of their number) before the
// first of them is made. The rows end as a fill at once makes them, in the list's places.
TEST_F(BaseCatContainerTest, CatNodesFillInSlicesGoesABitAtATimeAndKeepsItsOrder)
{
    // The first 3000 people are linked to the department; the 50 after them have no parent and
    // become roots next to it.
    constexpr int kPeople = 3000, kAtTop = 50;
    TBaseElement *dep = El(FSections, 1, "Dep");
    TElementPtrList list{dep};
    for (int i = 0; i < kPeople + kAtTop; ++i) {
        // Padded to four digits, so all names have the same length and sort as their numbers do.
        TBaseElement *person = El(FUsers, 100 + i, QStringLiteral("p%1").arg(i, 4, 10, QLatin1Char('0')));
        if (i < kPeople)
            Link(dep, person);
        list << person;
    }
    // The department first, everyone else at a place far from his entry of the list.
    const qsizetype count = list.size();
    // Shared because the sliced fill is given the pointer itself, while the fill at once takes
    // only the bare address. Entry 0, the department, keeps the place 0 the vector starts with.
    auto places = std::make_shared<std::vector<qint32>>(size_t(count));
    // Gives each entry a place of its own. There are 3051 entries, and 7919 has no factor in
    // common with 3050, so the places 1 to 3050 are each used once: entry 1 gets place 1, entry 2
    // gets 1820, entry 3 gets 589.
    for (qsizetype k = 1; k < count; ++k)
        (*places)[size_t(k)] = qint32(1 + ((k - 1) * 7919) % (count - 1));
    std::vector<std::pair<qint32, QString>> inDep, atTop{{0, QStringLiteral("Dep")}};
    // Entry k is person k - 1, so entries 1 to 3000 are the department's and the rest stand at the
    // top.
    for (qsizetype k = 1; k < count; ++k)
        (k <= kPeople ? inDep : atTop).push_back({(*places)[size_t(k)], list[k]->ElName()});
    // Pairs compare by place first, and as no two places are equal the names never decide.
    std::sort(inDep.begin(), inDep.end());
    std::sort(atTop.begin(), atTop.end());
    QStringList expected;
    for (const auto &[place, name] : atTop) {
        expected << name;
        if (name == QStringLiteral("Dep"))
            for (const auto &[childPlace, child] : inDep)
                expected << QStringLiteral("  ") + child;
    }
    // The fill at once is checked first, so the expected list is known to hold before the sliced
    // fill is measured against it.
    FContainer->DoCreateNodesByList(nullptr, FTree, nullptr, list, FNodes, places.get());
    ASSERT_EQ(Rows(), expected);

    FTree->Clear();
    FNodes.clear();
    // The run adds to FNodes from call to call, so FNodes and the tree have to stay in place until
    // it is done.
    std::unique_ptr<TCatNodesFillRun> run = FContainer->StartNodesByList(nullptr, FTree, nullptr, list, FNodes, places);
    ASSERT_NE(run, nullptr);
    TOneBitSlice slice;
    // -1 stands for "not reached yet", so each mark is set once.
    qsizetype atDepRow = -1, atFirstChildRow = -1;
    bool done = false;
    // The limit turns a fill that never ends into a failed check below instead of a hanging test.
    for (int calls = 0; !done && calls < 1000000; ++calls) {
        slice.NextCall();
        done = run->Continue(&slice);
        // The units told up to the end of the call in which the first row appeared, that of the
        // department, which has place 0.
        if (atDepRow < 0 && FNodes.size() >= 1)
            atDepRow = slice.Units;
        // The second row is the first person in the department, so the units between the two marks
        // include putting its people in order.
        if (atFirstChildRow < 0 && FNodes.size() >= 2)
            atFirstChildRow = slice.Units;
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(slice.ToldAfterItsEnd, 0);
    // With 3051 entries this is at least 6102 units before the first row.
    EXPECT_GE(atDepRow, 2 * count);
    // lgamma(n + 1) is the natural logarithm of n factorial, and dividing by ln 2 turns it into
    // bits. For 3000 people that is roughly 30,300 comparisons, a number far too large to be told
    // in a single bit.
    const double fewestComparisons = std::lgamma(double(kPeople) + 1) / std::log(2.0);
    EXPECT_GE(double(atFirstChildRow - atDepRow), fewestComparisons);
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(static_cast<size_t>(FTree->TotalCount()), FNodes.size());
}

// A long list's fill makes the pages of its table of listed elements in order, a few a call,
// before it notes the first entry at its scattered place (each first write of a page waits on
// the system): the first calls each tell several bits at once, at least one call per page of
// a table that holds an address and a place for each entry, and then the entries come a bit a
// call.
TEST_F(BaseCatContainerTest, AFillMakesItsTablePagesAheadOfItsEntries)
{
    constexpr int kPeople = 20000;
    TElementPtrList list;
    for (int i = 0; i < kPeople; ++i)
        list << El(FUsers, 100 + i, QStringLiteral("p%1").arg(i, 5, 10, QLatin1Char('0')));
    FTree->Clear();
    // Swapping with an empty list gives back the memory as well, which clear() would keep, so the
    // fill starts without room left over from before.
    TTreeElementObjects().swap(FNodes);
    std::unique_ptr<TCatNodesFillRun> run = FContainer->StartNodesByList(nullptr, FTree, nullptr, list, FNodes);
    ASSERT_NE(run, nullptr);
    TOneBitSlice slice;
    int pageCalls = 0;
    bool done = false;
    while (!done) {
        slice.NextCall();
        const qsizetype before = slice.Units;
        done = run->Continue(&slice);
        // The units told by this one call. Several mean pages are still being made; a single one
        // is the first entry, and the counting stops there.
        if (slice.Units - before == 1)
            break;
        ++pageCalls;
    }
    // With 8-byte addresses an entry takes 12 bytes, so 20000 entries take 240000 bytes, and the
    // division gives 58 calls at least.
    EXPECT_GE(pageCalls, kPeople * int(sizeof(void *) + sizeof(qint32)) / 4096);
    // The call that ended the loop above has used up its slice, so a new one is opened before the
    // run goes on to its end.
    slice.NextCall();
    while (!run->Continue(&slice))
        slice.NextCall();
    EXPECT_EQ(FNodes.size(), size_t(kPeople));
}

// People in two listed departments have a row under each: the rows outgrow the room the fill
// made for its list. A fill given slices moves its rows to a larger block only after making
// that block's entries a bit at a time, with no row added meanwhile: at least one bit per
// row then made. The rows end as a fill at once makes them.
TEST_F(BaseCatContainerTest, RowsOutgrowingTheirBlockMoveAfterTheNewOneIsMadeInBits)
{
    // The list has 2002 entries but gives 4002 rows, as each person shows under both departments.
    // Room made for the list's size cannot hold them.
    constexpr int kPeople = 2000;
    TBaseElement *first = El(FSections, 1, "First");
    TBaseElement *second = El(FSections, 2, "Second");
    TElementPtrList list{first, second};
    for (int i = 0; i < kPeople; ++i) {
        TBaseElement *person = El(FUsers, 100 + i, QStringLiteral("p%1").arg(i, 4, 10, QLatin1Char('0')));
        Link(first, person);
        Link(second, person, false);
        list << person;
    }
    // The fill at once gives the rows that the sliced fill must end with.
    Fill(list);
    const QStringList expected = Rows();
    ASSERT_EQ(expected.size(), 2 + 2 * kPeople);

    FTree->Clear();
    // The swap matters here: the fill above left room for all 4002 rows, and clear() would keep
    // it. The sliced fill would then never have to move its rows, and there would be nothing to
    // measure.
    TTreeElementObjects().swap(FNodes);
    std::unique_ptr<TCatNodesFillRun> run = FContainer->StartNodesByList(nullptr, FTree, nullptr, list, FNodes);
    ASSERT_NE(run, nullptr);
    TOneBitSlice slice;
    // The address of the rows' block. It changes when the list moves to a larger one, which is how
    // the loop below notices a move from outside.
    const std::unique_ptr<TTreeElementObject> *block = FNodes.data();
    size_t rows = FNodes.size();
    qsizetype unitsAtLastRow = 0;
    int moves = 0;
    bool done = false;
    for (int calls = 0; !done && calls < 1000000; ++calls) {
        slice.NextCall();
        const qsizetype unitsBefore = slice.Units;
        done = run->Continue(&slice);
        // The first block, taken while there are no rows, is no move, hence the check on the row
        // count.
        if (FNodes.data() != block && rows > 0) {
            ++moves;
            // Both marks leave out the call that made the move: from the end of the call that
            // added the last row to the start of this one, at least as many units must have been
            // told as there were rows to move.
            EXPECT_GE(unitsBefore - unitsAtLastRow, qsizetype(rows)) << "rows moved at " << rows;
        }
        block = FNodes.data();
        // Updated after the check above, so that the check uses the number of rows from before the
        // move.
        if (FNodes.size() != rows) {
            rows = FNodes.size();
            unitsAtLastRow = slice.Units;
        }
    }
    ASSERT_TRUE(done);
    // Without a move the check inside the loop would never have run, and the test would pass
    // without showing anything.
    EXPECT_GE(moves, 1);
    EXPECT_EQ(slice.ToldAfterItsEnd, 0);
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(static_cast<size_t>(FTree->TotalCount()), FNodes.size());
    // The run gives back its own memory in steps too; the call is repeated until it answers true.
    while (!run->ReleaseSome()) {
    }
}

TEST_F(BaseCatContainerTest, AFillCountsItsWorkInTheMainLog)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/KYT-Center.log");
    QString error;
    ASSERT_TRUE(AcquireMainLog()->Open(path, error, 3072)) << error.toStdString();
    // A failed ASSERT leaves the test at once, so the release is tied to the scope. It is declared
    // after the directory and thus runs before the directory is removed, when the log file must no
    // longer be in use.
    struct TReleaseLog
    {
        ~TReleaseLog() { ReleaseMainLog(); }
    } release;
    TBaseElement *org = El(FOrgs, 1, "Org");
    TBaseElement *dep = El(FSections, 10, "Dep");
    TBaseElement *anna = El(FUsers, 100, "Anna");
    Link(org, dep);
    Link(dep, anna);
    // Three listed, one root; org, dep and anna each pass the adding step once.
    Fill({anna, org, dep});
    // What was logged may still be waiting to be written, so it is forced out before the file is
    // read.
    FlushLogs();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    // The log is text of 16-bit units, so the number of characters is half the number of bytes.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData()), b.size() / 2);
    EXPECT_TRUE(text.contains(QStringLiteral("DoCreateNodesByList(inList.Count=3, rootCount=1, _addToViewCount=3)"))) << text.toStdString();
}

TEST_F(BaseCatContainerTest, NodesUnderGroupChains)
{
    TBaseCatalog *bonds = FClient->EnsureExsistCatalog(50);
    // Must come before the first element of this catalogue: the function set here makes the
    // elements, and the cast in the helper below relies on their class.
    bonds->SetElementCalss(&NewElementOf<TBaseElementCanBeeGrouped>);
    auto grouped = [&](Integer aID, const char *aName) {
        return static_cast<TBaseElementCanBeeGrouped *>(El(bonds, aID, QString::fromLatin1(aName)));
    };
    TBaseElementCanBeeGrouped *outer = grouped(1, "Outer");
    TBaseElementCanBeeGrouped *mid = grouped(2, "Mid");
    TBaseElementCanBeeGrouped *item = grouped(3, "Item");
    TBaseElementCanBeeGrouped *item2 = grouped(4, "Item2");
    // Item and Item2 lead to Mid, Mid to Outer, and Outer back to Mid, where the walk stops. The
    // rows are then made from the far end: Outer, Mid under it, Item under that, and Item2 joins
    // the same Mid. Outer is not in the list and shows only as a link of this chain, while Mid,
    // being listed, also has a row of its own at the top.
    item->SetGroupElement(mid);
    item2->SetGroupElement(mid);
    mid->SetGroupElement(outer);
    outer->SetGroupElement(mid); // a repeat ends the chain
    Fill({item, mid, item2});
    // The chain's links are found or made from the outermost inwards, once.
    EXPECT_EQ(Rows(), QStringList({"Outer", "  Mid", "    Item", "    Item2", "Mid"}));
    // A group element outside the list groups nothing.
    Fill({item, item2});
    EXPECT_EQ(Rows(), QStringList({"Item", "Item2"}));
}

TEST_F(BaseCatContainerTest, OwnHandlerMayBuildTheNodes)
{
    TBaseElement *anna = El(FUsers, 100, "Anna");
    int asked = 0;
    // The handler is asked on each fill before any row is made. Leaving aDone false hands the work
    // back to the container; setting it true means the tree stays as the handler left it.
    FContainer->OnTreeNodesCreating = [&](TBaseCatContainer *, TBaseVirtualTree *, const TElementPtrList &aList, TTreeElementObjects &,
                                          bool &aDone) {
        ++asked;
        aDone = aList.size() > 1;
    };
    Fill({anna});
    EXPECT_EQ(Rows(), QStringList({"Anna"}));
    Fill({anna, anna});
    // The handler said it was done but added nothing, so the tree is empty; the container's own
    // rows would have been two Annas.
    EXPECT_EQ(Rows(), QStringList());
    EXPECT_EQ(asked, 2);
}

// Checks the order of precedence in comparing two rows: the row's own priority, then the
// catalogue's, then the shown name.
TEST_F(BaseCatContainerTest, NodeOrder)
{
    FOrgs->SetPriority(5);
    // The names are chosen to contradict the rule under test: "яблоко" comes after "анна" by name,
    // so only the catalogue's priority can put it first. Likewise "Борис" would come before "анна"
    // if capitals counted, as capital letters have lower codes.
    TBaseElement *org = El(FOrgs, 1, "яблоко");
    TBaseElement *anna = El(FUsers, 1, "анна");
    TBaseElement *boris = El(FUsers, 2, "Борис");
    TTreeElementObject *oOrg = FContainer->DoCreateTreeElementObj(FTree, FNodes, nullptr, org);
    TTreeElementObject *oAnna = FContainer->DoCreateTreeElementObj(FTree, FNodes, nullptr, anna);
    TTreeElementObject *oBoris = FContainer->DoCreateTreeElementObj(FTree, FNodes, nullptr, boris);
    auto ex = std::make_unique<TTreeElementObjectEx>(nullptr, boris);
    ex->PriorityEx = -1;
    // A row added by hand does not tell its object which node it got, so that is set here; the
    // comparisons below take their nodes from PVNode().
    ex->SetPVNode(FTree->AddChild(nullptr, ex.get()));
    // Taken before the object is moved into FNodes, which leaves ex empty.
    TTreeElementObjectEx *oFirst = ex.get();
    FNodes.push_back(std::move(ex));
    struct TCase
    {
        const char *what;
        TTreeElementObject *a, *b;
        int expected;
    };
    const TCase cases[] = {
        {"PriorityEx before everything", oFirst, oOrg, -1},
        {"catalogue priority", oOrg, oAnna, -1},
        {"view names ignoring case", oAnna, oBoris, -1},
        {"the same", oBoris, oBoris, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        // 99 is no result of a comparison, so an answer that was never given shows up.
        Integer r = 99;
        FContainer->CompareTreeNodes(FTree, c.a->PVNode(), c.b->PVNode(), 0, r);
        EXPECT_EQ(r, c.expected);
    }
    Integer r = 99;
    // A missing node compares as equal rather than being read.
    FContainer->CompareTreeNodes(FTree, nullptr, oAnna->PVNode(), 0, r);
    EXPECT_EQ(r, 0);
}

TEST_F(BaseCatContainerTest, ImagesOfElements)
{
    FOrgs->SetImageIndex(7);
    TBaseElement *org = El(FOrgs, 1, "Org");
    auto *user = static_cast<TUserElement *>(El(FUsers, 100, "Anna"));
    user->SetLineStatus(usAway);
    // The name is what makes this section count as a department, which the ASSERT below makes sure
    // of before its image is looked up.
    TBaseElement *dep = El(FSections, 10, "сотрудники отдела");
    Link(org, dep);
    TBaseElement *deleted = El(FOrgs, 2, "Old");
    FClient->EnsureExsistCatalog(33);
    TBaseElement *notLoaded = El(FClient->GetCatalogByID(33), 1, "x");
    ASSERT_TRUE(TSectionElement::_getIsDepartment(dep));
    const Integer userImage = GetResourceImageIndex(user->GetRecourceForStatus(true), user->GetLineStatusForImgRes(), 16);
    const Integer depImage = GetResourceImageIndex(QStringLiteral("CATALOG_MAIN"), 14, 16);
    // -1 means no image. If the resources were missing, both sides would be -1 and the cases below
    // would pass without proving anything.
    ASSERT_GE(userImage, 0);
    ASSERT_GE(depImage, 0);
    // Another status must give another image, or the user's case could not tell that the status is
    // used at all. The status is then put back for the cases.
    user->SetLineStatus(usOnline);
    EXPECT_NE(FContainer->GetImageIndexForElement(user), userImage);
    user->SetLineStatus(usAway);
    (void)deleted;

    struct TCase
    {
        const char *what;
        TBaseElement *element;
        Integer expected;
    };
    const TCase cases[] = {
        {"a user by his status", user, userImage},
        {"a department", dep, depImage},
        {"the catalogue's image", org, 7},
        {"a catalogue without image", notLoaded, -1},
        {"a command", FContainer->EditCommand(), -1},
        {"null", nullptr, -1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FContainer->GetImageIndexForElement(c.element), c.expected);
    }
    // Called with the container's own answer open to change: Org is overruled with 42, and the
    // department, which the handler leaves alone, keeps its image. The element may be null, hence
    // the check.
    FContainer->OnGetImageForElement = [](TBaseCatContainer *, TBaseElement *aElement, Integer &aValue) {
        if (aElement && aElement->ElName() == "Org")
            aValue = 42;
    };
    EXPECT_EQ(FContainer->GetImageIndexForElement(org), 42);
    EXPECT_EQ(FContainer->GetImageIndexForElement(dep), depImage);

    // Through the tree: an extra row's own image wins, other kinds are not answered.
    TTreeElementObject *oOrg = FContainer->DoCreateTreeElementObj(FTree, FNodes, nullptr, org);
    auto ex = std::make_unique<TTreeElementObjectEx>(nullptr, org);
    // The row is for Org as well, whose image is 42 by the handler above, so getting 3 shows that
    // the row's own image goes first.
    ex->ImageIndex = 3;
    PVirtualNode exNode = FTree->AddChild(nullptr, ex.get());
    FNodes.push_back(std::move(ex));
    bool ghosted = false;
    // Neither an image index nor the -1 for "no image", so a value left untouched can be told from
    // an answer.
    Integer image = -5;
    FContainer->TreeGetImageIndex(FTree, oOrg->PVNode(), ikNormal, 0, ghosted, image);
    EXPECT_EQ(image, 42);
    FContainer->TreeGetImageIndex(FTree, exNode, ikSelected, 0, ghosted, image);
    EXPECT_EQ(image, 3);
    image = -5;
    FContainer->TreeGetImageIndex(FTree, oOrg->PVNode(), ikState, 0, ghosted, image);
    EXPECT_EQ(image, -5);
}

// Checks the texts the tree gets from the container: the name with its marks, and the variations
// an extra row can ask for. Marks also follow a full path, while a caption replaces the whole
// text.
TEST_F(BaseCatContainerTest, TextsOfRows)
{
    TBaseElement *org = El(FOrgs, 1, "Org");
    TBaseElement *ivan = El(FUsers, 100, "Иванов");
    TBaseElement *ivan2 = El(FUsers, 101, "Иванов");
    TBaseElement *old = El(FUsers, 102, "Старый");
    old->SetState(1);
    Link(org, ivan);
    TFakeCatView view({2});
    view.Tree = FTree;
    view.Namesakes = {ivan, ivan2};
    FContainer->RegisterView(&view);

    // Sets the row up before the tree gets it, so the tree cannot ask for a text that is still to
    // change. Moving the object into FNodes leaves it at the same address, and the node's pointer
    // stays good.
    auto exRow = [&](TBaseElement *aElement, auto aSetUp) {
        auto ex = std::make_unique<TTreeElementObjectEx>(nullptr, aElement);
        aSetUp(*ex);
        PVirtualNode n = FTree->AddChild(nullptr, ex.get());
        FNodes.push_back(std::move(ex));
        return n;
    };
    struct TCase
    {
        const char *what;
        PVirtualNode node;
        QString normal, statik;
    };
    // The rows are made while this table is being filled, so all five are in the tree before the
    // first check. Ivan's path ends in " (100)" because he is one of the namesakes.
    const TCase cases[] = {
        {"a namesake carries its id", FContainer->DoCreateTreeElementObj(FTree, FNodes, nullptr, ivan2)->PVNode(), "Иванов (101)", ""},
        {"a deleted element", FContainer->DoCreateTreeElementObj(FTree, FNodes, nullptr, old)->PVNode(), "Старый (удален)", ""},
        {"the full path", exRow(ivan, [](TTreeElementObjectEx &e) { e.DisplayFullPath = true; }), GetElementPathName(ivan) + " (100)", ""},
        {"a caption", exRow(ivan, [](TTreeElementObjectEx &e) { e.Caption = "Все"; }), "Все", ""},
        {"the name as static text", exRow(org, [](TTreeElementObjectEx &e) { e.ElNameAsStaticText = true; }), "Org", "Org"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FTree->Text(c.node, 0), c.normal);
        EXPECT_EQ(FTree->StaticText(c.node, 0), c.statik);
    }
    // Another tree does not mark namesakes.
    TExVSTree other;
    TTreeElementObjects otherNodes;
    other.OnGetText = TVSTGetTextEvent(FContainer.get(), &TBaseCatContainer::TreeGetText);
    // The same element and the same handler, with the view still registered, but this tree is not
    // the view's: the mark depends on the tree that asks.
    EXPECT_EQ(other.Text(FContainer->DoCreateTreeElementObj(&other, otherNodes, nullptr, ivan2)->PVNode(), 0), "Иванов");
    FContainer->UnregisterView(&view);
}

// Follows a style from the element to an extra row that takes its own, and then into painting: the
// background and font style before the cell is drawn, the font colour when the text is.
TEST_F(BaseCatContainerTest, StylesPaintCellsAndText)
{
    TBaseElement *anna = El(FOrgs, 100, "Anna");
    anna->StyleObjRef() = std::make_unique<TStyleObj>();
    auto ex = std::make_unique<TTreeElementObjectEx>(nullptr, anna);
    // Without a style of its own an extra row answers with the element's, the very same object, so
    // a change through the row would show on the element too.
    EXPECT_EQ(ex->StyleObj(), anna->StyleObj());
    ex->SetOwnStyleObj(true);
    ASSERT_TRUE(ex->StyleObj());
    // The reference outlives the move of ex below, as the move hands over the pointer and the
    // object stays where it is.
    TStyleRecord &style = ex->StyleObj()->CatStyle;
    EXPECT_FALSE(style.FontColorPresent || style.BgColorPresent || style.BrdColorPresent || style.FontStylePresent);
    EXPECT_EQ(style.FontColor, clWindowText);
    EXPECT_EQ(style.BgColor, clWindow);
    EXPECT_EQ(style.BrdColor, clActiveBorder);
    // Each value is set together with its flag; a fresh style already holds system colours with
    // all flags off, so a value alone does not say that it is meant to be used.
    style.BgColorPresent = true;
    style.BgColor = RGBColor(250, 240, 200);
    style.FontColorPresent = true;
    style.FontColor = RGBColor(200, 0, 0);
    style.FontStylePresent = true;
    // Styles are kept as a set of bits, one for each style number, hence the shift.
    style.FontStyles = 1u << sfsBold;
    PVirtualNode node = FTree->AddChild(nullptr, ex.get());
    FNodes.push_back(std::move(ex));

    TBitmap bitmap;
    bitmap.SetSize(40, 20);
    TCanvas &canvas = bitmap.Canvas();
    TRect content(0, 0, 40, 20);
    FContainer->TreeBeforeCellPaint(FTree, canvas, node, 0, cpmPaint, TRect(0, 0, 40, 20), content);
    EXPECT_EQ(kyttest::ColorAt(bitmap.Image(), 20, 10), RGBColor(250, 240, 200));
    EXPECT_TRUE(canvas.Font().Style() & fsBold);

    struct TCase
    {
        const char *what;
        bool selected, focused, popup, hideSelection;
        TColor expected;
    };
    // The style's colour gives way only where the row is seen as selected: it is selected, the
    // selection is not hidden, and the tree has the focus or is a drop-down. In the other cases
    // the style's red is used.
    const TCase cases[] = {
        {"not selected", false, false, false, false, RGBColor(200, 0, 0)},
        {"selected in a focused tree keeps the selection's colour", true, true, false, false, clHighlightText},
        {"selected in a drop-down", true, false, true, false, clHighlightText},
        {"selected, tree not focused", true, false, false, false, RGBColor(200, 0, 0)},
        {"selected, selection hidden", true, true, false, true, RGBColor(200, 0, 0)},
    };
    FForm->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm->Widget()));
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        FTree->SetSelected(node, c.selected);
        // Built anew for each case, so a flag from one case does not stay on in the next.
        TVTPaintOptions options = toShowRoot;
        if (c.popup)
            options |= toPopupMode;
        if (c.hideSelection)
            options |= toHideSelection;
        FTree->TreeOptions().SetPaintOptions(options);
        if (c.focused) {
            FTree->SetFocus();
            // The change of focus may come only after events are handled, so it is waited for
            // before the painting is tried.
            ASSERT_TRUE(kyttest::WaitUntil([this] { return FTree->Focused(); }));
        } else {
            // Moves the focus away from the tree, which may still hold it from an earlier case.
            FForm->SetFocus();
            ASSERT_TRUE(kyttest::WaitUntil([this] { return !FTree->Focused(); }));
        }
        // Stands for the colour a tree picks for a selected row. Where this same colour is
        // expected afterwards, the handler must have left the font alone; otherwise it must have
        // put the style's colour over it.
        canvas.Font().SetColor(clHighlightText);
        FContainer->TreePaintText(FTree, canvas, node, 0, ttNormal);
        EXPECT_EQ(canvas.Font().Color(), c.expected);
    }
}

// A path too long for its cell loses text from its front part, since the name at the end is what
// the reader looks for.
TEST_F(BaseCatContainerTest, ShortenedPathKeepsTheName)
{
    TBaseElement *org = El(FOrgs, 1, "Очень длинное название организации");
    TBaseElement *anna = El(FUsers, 100, "Анна");
    Link(org, anna);
    auto ex = std::make_unique<TTreeElementObjectEx>(nullptr, anna);
    ex->DisplayFullPath = true;
    PVirtualNode node = FTree->AddChild(nullptr, ex.get());
    FNodes.push_back(std::move(ex));
    const QString text = FTree->Text(node, 0);
    ASSERT_TRUE(text.endsWith(QStringLiteral("\\Анна")));
    TBitmap bitmap;
    bitmap.SetSize(10, 10);
    TCanvas &canvas = bitmap.Canvas();
    kyttest::UseTestFont(canvas.Font(), -13);
    // Room for one short word and the name: enough for "Анна" to stay whole, and too little for
    // the organisation's long name.
    const Integer space = canvas.TextWidth(QStringLiteral("Очень\\Анна"));
    QString result;
    bool done = false;
    FContainer->TreeShortenString(FTree, canvas, node, 0, text, space, result, done);
    EXPECT_TRUE(done);
    EXPECT_TRUE(result.endsWith(QStringLiteral("Анна")));
    EXPECT_LT(result.size(), text.size());
    EXPECT_LE(canvas.TextWidth(result), space);

    // The view's own handler comes first and may finish.
    FContainer->OnShortenString = [](TBaseVirtualTree *, TCanvas &, PVirtualNode, TColumnIndex, const QString &, Integer, QString &aResult,
                                     bool &aDone) {
        // A finished answer from this handler is taken as it is: the container does not shorten
        // the path itself, or the result would end in "Анна".
        aResult = "own";
        aDone = true;
    };
    FContainer->TreeShortenString(FTree, canvas, node, 0, text, space, result, done);
    EXPECT_EQ(result, "own");
}

TEST_F(BaseCatContainerTest, DraggedRowBuildsTheElementSet)
{
    TBaseElement *anna = El(FUsers, 100, "Anna");
    TBaseElement *boris = El(FUsers, 101, "Boris");
    Fill({anna, boris});
    // The dragged set is built from the focused row, so the focus is put on the second row to tell
    // it from the first.
    FTree->SetFocusedNode(NodeOf(boris));
    TExActionList *list = FContainer->ExActionList();
    ASSERT_TRUE(list);
    std::unique_ptr<TDragBaseObj> set;
    ASSERT_TRUE(list->DetectEvents().RunDetectDragObjEvents(nullptr, FTree, set));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->Caption, "Boris");
    EXPECT_EQ(set->ActiveElement(), boris);
    // Anna's row is in the same tree but not focused, so she must not be in the set.
    EXPECT_EQ(set->CountElements(), 1);

    // A tree that holds no node objects is not answered for.
    TExVSTree plain;
    // The row's data is a pointer that is not null but leads to no node object, so checking for
    // null alone would not be enough to refuse this tree.
    plain.AddChild(nullptr, &plain);
    plain.SetFocusedNode(plain.GetFirst());
    std::unique_ptr<TDragBaseObj> none;
    EXPECT_FALSE(list->DetectEvents().RunDetectDragObjEvents(nullptr, &plain, none));
    EXPECT_FALSE(none);
    // Nor a catalogue tree without a focused row.
    FTree->SetFocusedNode(nullptr);
    EXPECT_FALSE(list->DetectEvents().RunDetectDragObjEvents(nullptr, FTree, none));
}

TEST_F(BaseCatContainerTest, FavouritesEditorThroughItsFactory)
{
    TFakeCatView view({2});
    // Without an editor in the build nothing opens.
    FContainer->DoEditOwnElements(&view);
    EXPECT_EQ(FContainer->OwnElementsEditor(), nullptr);

    TFakeEditorFactory factory;
    FContainer->SetOwnElementsEditorFactory(&factory);
    // The view has set no caption yet, so this call brings the default one, the first of the two
    // captions expected below.
    FContainer->DoEditOwnElements(&view);
    view.EditParams.Caption = QStringLiteral("Избранные сотрудники");
    FContainer->DoEditOwnElements(&view);
    // Two openings, one editor: the second call sets up the existing editor with the new caption
    // instead of making another.
    EXPECT_EQ(factory.Made, 1);
    ASSERT_TRUE(factory.Last);
    EXPECT_EQ(factory.Last->Container, FContainer.get());
    EXPECT_TRUE(factory.Last->Shown);
    EXPECT_EQ(factory.Last->Captions, QStringList({"Избранные Элементы", "Избранные сотрудники"}));
}

TEST_F(BaseCatContainerTest, StoreEndReloadsTheViewsItConcerns)
{
    // The filters overlap on purpose: catalogue 9 is in deps and both but not in users, so a
    // change to it must reach exactly two of the three views.
    TFakeCatView users({2}), deps({9, 10}), both({2, 9});
    for (TFakeCatView *v : {&users, &deps, &both})
        FContainer->RegisterView(v);
    EXPECT_EQ(FContainer->CountCatView(), 3);

    // A catalogue tree keeps its scroll offset over the reload.
    FForm->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm->Widget()));
    // Sixty rows are far more than a form 200 pixels high can show, which leaves room to scroll by
    // 300.
    TElementPtrList many;
    for (int i = 0; i < 60; ++i)
        many << El(FSections, 200 + i, QStringLiteral("d%1").arg(i));
    Fill(many);
    deps.Tree = FTree;
    // The reload clears and refills the tree, as a real view would, so the offset can only hold if
    // the container puts it back afterwards.
    deps.OnLoad = [&] { Fill(many); };
    FTree->SetOffsetY(-300);
    // Makes sure the tree took the offset; had it been cut down, the check after the reload would
    // mean nothing.
    ASSERT_EQ(FTree->OffsetY(), -300);

    // With no batch given, all the views are reloaded, whatever their filters.
    SendKYTMessage(RM_CATALOGSTORE_ENDCASH, 0, 0);
    EXPECT_EQ(users.Loads, 1);
    EXPECT_EQ(deps.Loads, 1);
    EXPECT_EQ(both.Loads, 1);

    using namespace catmsg;
    TCatalogStoreObjects decoded;
    // Two operations that concern catalogue 9, decoded from a built message so that the batch
    // holds the objects a real one would.
    ASSERT_EQ(DecodeCatalogMessage(Message({ElementOp(2, 5, 9, "n", ""), LinkOp(1, 1, 9, 5, 9, 1)}), 1, 2, 3, kyttest::kCatalogMainType,
                                   0, decoded),
              2);
    // The batch holds only plain pointers; the objects belong to decoded, which has to live until
    // the message has been handled.
    TList batch;
    for (auto &o : decoded)
        batch.Add(o.get());
    FTree->SetOffsetY(-300);
    ASSERT_EQ(FTree->OffsetY(), -300);
    SendKYTMessage(RM_CATALOGSTORE_ENDCASH, reinterpret_cast<WPARAM>(&batch), 0);
    // Still 1: catalogue 2 is not touched by the batch, so this view is left alone.
    EXPECT_EQ(users.Loads, 1);
    EXPECT_EQ(deps.Loads, 2);
    EXPECT_EQ(both.Loads, 2);
    EXPECT_EQ(FTree->OffsetY(), -300);

    // Without a catalogue client a full reload does nothing.
    FContainer->SetCatalogClient(nullptr);
    SendKYTMessage(RM_CATALOGSTORE_ENDCASH, 0, 0);
    EXPECT_EQ(users.Loads, 1);
    // The views live on the stack and the container does not, so each is taken out before the test
    // ends.
    for (TFakeCatView *v : {&users, &deps, &both})
        FContainer->UnregisterView(v);
    EXPECT_EQ(FContainer->CountCatView(), 0);
}

TEST_F(BaseCatContainerTest, ImageChangeRepaintsEveryViewAndTheDropDown)
{
    TBaseElement *anna = El(FUsers, 100, "Anna");
    TBaseElement *boris = El(FUsers, 101, "Boris");
    TFakeCatView failing({2}), second({1});
    // This view is registered first and throws, so second can only hear of the change if the
    // container goes on after the error.
    failing.Fails = true;
    FContainer->RegisterView(&failing);
    FContainer->RegisterView(&second);

    // The drop-down tree, shown, lent to a view of the users.
    auto popupForm = std::make_unique<TForm>();
    popupForm->SetBounds(0, 0, 200, 120);
    auto popup = std::make_unique<TExVSTree>();
    // Kept because the container takes over the tree below; the pointer stays good until the
    // container is given another drop-down or none.
    TExVSTree *drop = popup.get();
    drop->SetParent(popupForm.get());
    drop->SetAlign(alClient);
    drop->OnGetText = TVSTGetTextEvent(FContainer.get(), &TBaseCatContainer::TreeGetText);
    std::map<PVirtualNode, int> painted;
    // Counts the paintings of each row's text, the only sign from outside that a row was painted
    // again.
    drop->OnPaintText = [&painted](TBaseVirtualTree *, TCanvas &, PVirtualNode aNode, TColumnIndex, TVSTTextType) { ++painted[aNode]; };
    TTreeElementObjects dropNodes;
    FContainer->DoCreateNodesByList(nullptr, drop, nullptr, {anna, boris}, dropNodes);
    FContainer->SetPopupListBox(std::move(popup));
    // The drop-down is lent to the very view that throws, so its row must be painted again in
    // spite of that error.
    FContainer->SetPopupView(&failing);
    popupForm->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popupForm->Widget()));
    PVirtualNode annaNode = dropNodes[0]->PVNode();
    PVirtualNode borisNode = dropNodes[1]->PVNode();
    // The first painting has to be over before the counts are cleared, or it would be taken for
    // the repaint the message causes.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return painted[annaNode] > 0 && painted[borisNode] > 0; }));
    // Lets events that are already waiting run, so a late painting is still counted before the
    // clearing.
    QTest::qWait(0);
    painted.clear();

    // The first value is the catalogue, the second the element's id, which the container turns
    // into the element before it asks the views.
    SendKYTMessage(RM_IMAGE_CHANGED, 2, 100);
    // Each view hears of it, though the first one fails.
    ASSERT_EQ(failing.Repainted.size(), 1u);
    EXPECT_EQ(failing.Repainted[0], std::make_pair(anna, Integer(2)));
    ASSERT_EQ(second.Repainted.size(), 1u);
    // This view's filter names only catalogue 1, yet it hears of a user: the filter plays no part
    // in this message.
    EXPECT_EQ(second.Repainted[0], std::make_pair(anna, Integer(2)));
    // Anna's row of the drop-down is painted again.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return painted[annaNode] > 0; }));

    // 0 stands for every user; other catalogues are not this message's.
    SendKYTMessage(RM_IMAGE_CHANGED, 2, 0);
    ASSERT_EQ(second.Repainted.size(), 2u);
    EXPECT_EQ(second.Repainted[1].first, nullptr);
    // Catalogue 1 is even in the filter of second, but the count stays at two, as the message is
    // acted on for users only.
    SendKYTMessage(RM_IMAGE_CHANGED, 1, 100);
    EXPECT_EQ(second.Repainted.size(), 2u);
    // The container first lets go of the view, then of the tree, and only then does the form the
    // tree was parented to go.
    FContainer->SetPopupView(nullptr);
    FContainer->SetPopupListBox(nullptr);
    popupForm.reset();
    FContainer->UnregisterView(&failing);
    FContainer->UnregisterView(&second);
}

} // namespace
