// The catalogue view base: its filter model, the loading under the select lock, and the
// container's drop-down tree it borrows, driven with real presses and keys.
#include "ZUD/CatalogViews/BaseCatView.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using TViewServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TSessionServices,
                                               TCatalogServices, TUIServicesSet>;

// Gives each test a working view with its surroundings: services, a client with two empty
// catalogues, a container shared by views and a form that hosts the view. A test adds elements,
// calls LoadFromCatalog to bring them into the view, shows the form and then acts on real widgets.
// The drop-down belongs to the container, so the helpers reach it through FContainer and not
// through the view.
class BaseCatViewTest : public ::testing::Test
{
protected:
    // Builds from the bottom up, because each object is handed a pointer to one made before it:
    // the container gets the client, the view gets the form and the container.
    void SetUp() override
    {
        FServices = std::make_unique<TViewServices>();
        RegisterDirectoryClasses();
        AcquireResourceImages(16);
        FClient = std::make_unique<TBaseCatalogClient>();
        // The numbers are catalogue IDs: 1 holds organisations and 2 holds users. The tests
        // compare the same numbers with cidOrgs and cidUsers in the filter array.
        FOrgs = FClient->EnsureExsistCatalog(1);
        FUsers = FClient->EnsureExsistCatalog(2);
        FContainer = std::make_unique<TBaseCatContainer>();
        FContainer->SetCatalogClient(FClient.get());
        FForm = std::make_unique<TForm>();
        FForm->SetBounds(100, 100, 400, 300);
        kyttest::UseTestFont(FForm->Font(), -13);
        // The form is passed as owner and the fixture never deletes the view itself; FForm.reset()
        // in TearDown ends its life.
        FView = new TBaseCatView(FForm.get());
        FView->SetParent(FForm.get());
        FView->SetAlign(alTop);
        FView->SetCatalogContainer(FContainer.get());
    }
    // Undoes SetUp in reverse. The form goes first, since its view still points at the container,
    // then the container, which points at the client. The services go last because the steps
    // before may still use them.
    void TearDown() override
    {
        FForm.reset();
        FContainer.reset();
        FClient.reset();
        DoneKYTHandler();
        FreeResourceImages();
        FServices.reset();
    }
    // Adds an element and returns its raw pointer, which the tests use as its identity. Adding
    // does not load the view, so call this before UsersAndOrgs or load again afterwards.
    TBaseElement *El(TBaseCatalog *aCat, Integer aID, const QString &aName) { return aCat->AddElement(aID, aName, QString(), 0); }
    // Sets the allowed kinds before the defaults, because defaults outside the allowed set are
    // dropped. With an empty button set there are no filter buttons, so both catalogues are listed
    // throughout.
    void UsersAndOrgs()
    {
        FView->SetCataloguesAllowed(CatalogIDs({cidUsers, cidOrgs}));
        FView->SetCataloguesDefault(CatalogIDs({cidUsers, cidOrgs}));
        FView->SetCataloguesShowBtn(TCatalogIDs());
        FView->LoadFromCatalog();
    }
    // The form must be on screen before clicks and keys are sent. A failed ASSERT here leaves only
    // this helper, not the test that called it.
    void ShowForm()
    {
        FForm->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm->Widget()));
    }
    // A real click on a control inside the view (a window-less button is clicked on its parent's window).
    void ClickControl(TControl *aControl)
    {
        TWinControl *host = aControl->Parent();
        // BoundsRect is in the parent's coordinates, which is why its centre can be passed to the
        // parent's widget unchanged.
        const TRect r = aControl->BoundsRect();
        QTest::mouseClick(host->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2));
    }
    // Gives null when the container has no list or one of another class, so the helpers below need
    // an opened drop-down.
    TPopupTreeView *List() const { return dynamic_cast<TPopupTreeView *>(FContainer->PopupListBox()); }
    // The rows of the open drop-down top to bottom: the element's name, or the command's.
    QStringList Rows() const
    {
        QStringList rows;
        TPopupTreeView *list = List();
        for (PVirtualNode n = list->GetFirst(); n; n = list->GetNext(n)) {
            TTreeElementObject *obj = GetTreeElementObject(list, n);
            // Each level indents by two spaces, so a test can tell an element under the recent
            // folder ("  U00") from a top-level one ("U00"). A row without an element shows as
            // "?".
            rows << QString(2 * static_cast<int>(list->GetNodeLevel(n)), QLatin1Char(' ')) +
                        (obj && obj->Element() ? obj->Element()->ElName() : QStringLiteral("?"));
        }
        return rows;
    }
    // Returns the topmost row of the element, or null when it has none. For an element listed both
    // under the recent folder and further down, that is the row in the folder.
    PVirtualNode RowOf(const TBaseElement *aElement) const
    {
        TPopupTreeView *list = List();
        for (PVirtualNode n = list->GetFirst(); n; n = list->GetNext(n))
            if (TTreeElementObject *obj = GetTreeElementObject(list, n); obj && obj->Element() == aElement)
                return n;
        return nullptr;
    }
    // A real press and release on a row's text.
    void ClickRow(PVirtualNode aNode)
    {
        TPopupTreeView *list = List();
        // Passing true asks for the rectangle of the text, not of the full row, so the point three
        // pixels in lands on the text. The node must not be null.
        const TRect r = list->GetDisplayRect(aNode, NoColumn, true);
        const QPoint p(r.Left + 3, r.Top + r.Height() / 2);
        QTest::mouseMove(list->Widget(), p);
        QTest::mousePress(list->Widget(), Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseRelease(list->Widget(), Qt::LeftButton, Qt::NoModifier, p);
    }
    // Needs a closed list, since a click on the arrow of an open one closes it. The wait allows
    // the list to open some time after the click.
    void OpenByArrow()
    {
        ClickControl(FView->ButtonArrow());
        ASSERT_TRUE(kyttest::WaitUntil([&] { return FView->DroppedDown(); }));
    }

    // Members are destroyed in reverse order of declaration, so the form would still go before the
    // container, the client and the services if TearDown had not emptied them.
    std::unique_ptr<TViewServices> FServices;
    std::unique_ptr<TBaseCatalogClient> FClient;
    // Both catalogues are borrowed from the client and must not be used after FClient is reset.
    TBaseCatalog *FOrgs = nullptr;
    TBaseCatalog *FUsers = nullptr;
    std::unique_ptr<TBaseCatContainer> FContainer;
    std::unique_ptr<TForm> FForm;
    TBaseCatView *FView = nullptr;
};

TEST_F(BaseCatViewTest, FilterButtonsAndTheFilterArrayFollowTheThreeSets)
{
    FView->SetCataloguesAllowed(CatalogIDs({cidUsers, cidOrgs}));
    FView->SetCataloguesDefault(CatalogIDs({cidUsers}));
    FView->SetCataloguesShowBtn(CatalogIDs({cidOrgs}));
    ShowForm();
    TSpeedButtonCatalog *orgs = FView->GetFilterButton(1);
    ASSERT_NE(orgs, nullptr);
    // Users are a default but not in the button set, so they are filtered in without a button to
    // switch them off.
    EXPECT_EQ(FView->GetFilterButton(2), nullptr);
    EXPECT_EQ(orgs->Hint, QStringLiteral("Включить/Выключить отображение организаций"));
    // Rebuilds the array from the defaults plus the pressed buttons. No button is down yet, so
    // only the default catalogue 2 is in it.
    FView->InvalidateFilterArray();
    EXPECT_EQ(FView->FilterCatalogIDs(), (std::vector<Integer>{2}));

    // Pressing the organisations button reloads with both.
    ClickControl(orgs);
    EXPECT_TRUE(orgs->Down());
    // The comparison depends on order: the default users come first, then the organisations that
    // the button added.
    EXPECT_EQ(FView->FilterCatalogIDs(), (std::vector<Integer>{2, 1}));

    // New buttons (a new image list) start up again.
    FView->SetImageList(GetResourceImageList16(16));
    // The button is fetched again instead of reusing orgs, because setting the image list replaced
    // the buttons.
    EXPECT_FALSE(FView->GetFilterButton(1)->Down());

    // Defaults or buttons outside the allowed set are ignored.
    FView->SetCataloguesDefault(CatalogIDs({cidUsers, cidRegions}));
    EXPECT_EQ(FView->CataloguesDefault(), CatalogIDs({cidUsers}));
    FView->SetCataloguesShowBtn(CatalogIDs({cidOrgs, cidRegions}));
    EXPECT_EQ(FView->CataloguesShowBtn(), CatalogIDs({cidOrgs}));

    // Narrowing the allowed set narrows the defaults and removes buttons.
    FView->SetCataloguesAllowed(CatalogIDs({cidUsers}));
    // Organisations left the allowed set, so both their button and their place in the button set
    // are gone.
    EXPECT_EQ(FView->GetFilterButton(1), nullptr);
    EXPECT_EQ(FView->CataloguesShowBtn(), TCatalogIDs());
    // The allowed set goes from users to organisations, which is not a part of the old set, so the
    // defaults keep users although these are no longer allowed. Code that reads the defaults can't
    // assume they lie inside the allowed set.
    FView->SetCataloguesAllowed(CatalogIDs({cidOrgs}));
    EXPECT_EQ(FView->CataloguesDefault(), CatalogIDs({cidUsers})) << "a wider or other set narrows nothing";

    // Borrowing another view's array locks it until released.
    TBaseCatView other(FForm.get());
    other.SetCataloguesAllowed(CatalogIDs({cidOrgs}));
    other.SetCataloguesDefault(CatalogIDs({cidOrgs}));
    // The other view's array has to be filled before it is borrowed; here it becomes {1}.
    other.InvalidateFilterArray();
    FView->SetFilterArrayFromOther(&other);
    // While the array is locked this call must change nothing. A rebuild from the view's own
    // defaults would give {2} instead of the borrowed {1}.
    FView->InvalidateFilterArray();
    EXPECT_TRUE(FView->FilterArrayLocked());
    EXPECT_EQ(FView->FilterCatalogIDs(), (std::vector<Integer>{1}));
    FView->SetFilterArrayFromOther(nullptr);
    EXPECT_FALSE(FView->FilterArrayLocked());
    // Releasing leaves the array empty; it does not bring back the view's own filter, which takes
    // another InvalidateFilterArray or load.
    EXPECT_EQ(FView->FilterCatalogIDs(), std::vector<Integer>{});
}

// Runs without the fixture, as the caption functions need only their argument.
TEST(BaseCatViewCaptions, FavouritesCaptionFollowsTheFirstAllowedKind)
{
    // The sets with two kinds show which one decides: sections win over organisations, and realty
    // objects win over users. Currency and the empty set both end in the general word for
    // elements.
    const std::vector<std::pair<TCatalogIDs, QString>> cases = {
        {CatalogIDs({cidUsers}), "Организации"},           {CatalogIDs({cidOrgs}), "Организации"},
        {CatalogIDs({cidRegions}), "Регионы"},             {CatalogIDs({cidSections, cidOrgs}), "Отделы"},
        {CatalogIDs({cidBillEmitents}), "Эмитенты"},       {CatalogIDs({cidStockEmitents}), "Эмитенты"},
        {CatalogIDs({cidBondSigns}), "Признаки"},          {CatalogIDs({cidBonds}), "Облигации"},
        {CatalogIDs({cidREPOFolders}), "Инструменты"},     {CatalogIDs({cidContrUsr}), "Котрагенты"},
        {CatalogIDs({cidDebtEmitents}), "Разделы"},        {CatalogIDs({cidUsers, cidRealtyObjects}), "объекты недвижимости"},
        {CatalogIDs({cidCurrency}), "Элементы"},           {TCatalogIDs(), "Элементы"},
    };
    for (const auto &[set, word] : cases)
        EXPECT_EQ(GetOwnElementsCaption(set), QStringLiteral("Избранные ") + word) << word.toStdString();
    EXPECT_EQ(CatalogGenitiveCaption(cidBoardBasises), QStringLiteral("признаков"));
    EXPECT_EQ(CatalogGenitiveCaption(cidStockFolderEmitents), QStringLiteral("папок эмитентов акций"));
}

TEST_F(BaseCatViewTest, LoadingKeepsTheSelectionOnlyWhenItIsStillListedAndAlwaysReleasesTheLock)
{
    TBaseElement *anna = El(FUsers, 100, "Anna");
    TBaseElement *acme = El(FOrgs, 7, "Acme");
    FView->SetCataloguesAllowed(CatalogIDs({cidUsers, cidOrgs}));
    FView->SetCataloguesDefault(CatalogIDs({cidUsers}));
    std::vector<TBaseElement *> selected;
    // Records each report, null included, so the tests can check both how often the view reported
    // and what.
    FView->OnSelected = [&](TComponent *, TComponent *, TBaseElement *aElement) { selected.push_back(aElement); };
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/KYT-Center.log");
    QString error;
    ASSERT_TRUE(AcquireMainLog()->Open(path, error, 3072)) << error.toStdString();
    // Releases the log on every way out of the test, including a failed ASSERT. It is declared
    // after dir and so destroyed before it, which closes the log before the temporary directory is
    // removed.
    struct TReleaseLog
    {
        ~TReleaseLog() { ReleaseMainLog(); }
    } release;
    FView->SetSelectedElement(anna);
    // Setting the selection may report it too; clearing leaves only what the load reports.
    selected.clear();
    FView->LoadFromCatalog();
    ASSERT_EQ(selected, (std::vector<TBaseElement *>{anna}));
    // Written lines may still be buffered, so they are flushed before the file is read through a
    // second handle.
    FlushLogs();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    // The log holds two-byte characters, hence half the byte count as the length.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData()), b.size() / 2);
    // Anna is the only user and no handler corrects the list, so one element goes in and one comes
    // out.
    EXPECT_TRUE(text.contains(QStringLiteral("DoCorrectViewList(inCount=1, outCount=1"))) << text.toStdString();

    // An organisation is not in a list of users: the selection becomes null.
    FView->SetSelectedElement(acme);
    // SetSelectedElement has just reported acme. Removing that entry brings the record back to
    // one, so the load below must make it exactly two.
    selected.pop_back();
    FView->LoadFromCatalog();
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected.back(), nullptr);

    // A correction step that raises still releases the lock and selects.
    FView->OnCorrectElementList = [](TComponent *, TElementPtrList &) { throw std::runtime_error("correction failed"); };
    EXPECT_THROW(FView->LoadFromCatalog(), std::runtime_error);
    ASSERT_EQ(selected.size(), 3u) << "the selection step ran after the failure";
    EXPECT_EQ(selected.back(), nullptr);
}

TEST_F(BaseCatViewTest, TheDropDownShowsEveryRowKindInItsOrder)
{
    TBaseElement *acme = El(FOrgs, 7, "Acme");
    TBaseElement *me = El(FUsers, 100, "Me");
    Q_UNUSED(acme);
    std::vector<TBaseElement *> hot;
    for (int i = 0; i < 15; ++i)
        hot.push_back(El(FUsers, 200 + i, QStringLiteral("U%1").arg(i, 2, 10, QLatin1Char('0'))));
    // The element opened last comes first in the recent list, so the users are opened backwards:
    // U14 first and U00 last, which puts U00 at the top.
    for (auto it = hot.rbegin(); it != hot.rend(); ++it)
        FContainer->SetElementAsLastOpened(*it);
    // Together with eheCurTrader below, this gives the current user a row of its own above the
    // recent folder.
    FClient->SetCurrentUserID(100);
    UsersAndOrgs();
    FView->ExHotElementsTypes.set(eheCurTrader);
    // The view takes ownership of the command, whose row stands at the very top of the list.
    FView->SetSelectNilCommand(std::make_unique<TCommandElement>(9, QStringLiteral("(нет)")));
    FContainer->HotFolderDefExpanded = true;
    ShowForm();
    OpenByArrow();
    const QStringList rows = Rows();
    // Guards the indexing below, which reads up to rows[13].
    ASSERT_GE(rows.size(), 14);
    EXPECT_EQ(rows[0], QStringLiteral("(нет)"));
    EXPECT_EQ(rows[1], me->ElName());
    EXPECT_EQ(rows[2], QStringLiteral("Недавно открытые"));
    // The ten recent rows follow the command, the user and the folder, so they start at index 3
    // and end at 12. They sit one level down, hence the two leading spaces.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(rows[3 + i], QStringLiteral("  U%1").arg(i, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(rows[13], QStringLiteral("Acme")) << "the elements follow, fifteen recent ones give ten";
    // hot[9] is U09, the tenth and last row under the folder. RowOf finds that row before any
    // later one for the same user because the folder stands above the plain elements.
    auto *last = dynamic_cast<TTreeElementObjectEx *>(GetTreeElementObject(List(), RowOf(hot[9])));
    ASSERT_NE(last, nullptr);
    // The last recent row is underlined; the nodes under the folder are the recent ones only.
    EXPECT_TRUE(last->UnderLine);
    TPopupTreeView *list = List();
    // The list never takes the focus, so keys arrive at the view, which passes them on while the
    // list is open.
    EXPECT_FALSE(list->CanFocus());
    EXPECT_TRUE(FView->Focused()) << "the view keeps the keys";
    EXPECT_EQ(list->RowsRect().Height(), list->DefaultNodeHeight() * 20) << "more rows than twenty: twenty shown";
    EXPECT_GE(list->Width(), FView->Width() - 30);
    EXPECT_LE(list->Width(), 2 * FView->Width());
    // The list is placed in screen coordinates, so the panel's origin is converted before its
    // height is added.
    EXPECT_EQ(list->Top(), FView->TopPanel()->ClientToScreen(Point(0, 0)).Y + FView->TopPanel()->Height());
}

// With no recent elements, favourites or null command the list holds the five users and nothing
// else, so its height can be checked to the pixel.
TEST_F(BaseCatViewTest, FiveRowsMakeADropDownExactlyFiveRowsHigh)
{
    for (int i = 0; i < 5; ++i)
        El(FUsers, 300 + i, QStringLiteral("P%1").arg(i));
    UsersAndOrgs();
    ShowForm();
    OpenByArrow();
    EXPECT_EQ(Rows().size(), 5);
    // Exactly the five rows inside the list's frame (two pixels a side at 96).
    EXPECT_EQ(List()->RowsRect().Height(), 5 * List()->DefaultNodeHeight());
    EXPECT_EQ(List()->Height(), 5 * List()->DefaultNodeHeight() + 4);
}

TEST_F(BaseCatViewTest, ClosingChoosesOnlyWhatTheUserMeant)
{
    TBaseElement *anna = El(FUsers, 100, "Anna");
    TBaseElement *boris = El(FUsers, 101, "Boris");
    TBaseElement *acme = El(FOrgs, 7, "Acme");
    // One recent element is enough for the folder to appear, which the folder steps below need.
    FContainer->SetElementAsLastOpened(anna);
    UsersAndOrgs();
    std::vector<TBaseElement *> selected;
    FView->OnSelected = [&](TComponent *, TComponent *, TBaseElement *aElement) { selected.push_back(aElement); };
    ShowForm();

    // The arrow pressed while open closes the list and does not open it again.
    OpenByArrow();
    EXPECT_TRUE(FView->ButtonArrow()->Down());
    ClickControl(FView->ButtonArrow());
    EXPECT_FALSE(FView->DroppedDown());
    EXPECT_FALSE(FView->ButtonArrow()->Down());
    EXPECT_TRUE(selected.empty());

    // A click on a row chooses it; it becomes the last opened.
    OpenByArrow();
    ClickRow(RowOf(boris));
    ASSERT_EQ(selected, (std::vector<TBaseElement *>{boris}));
    EXPECT_FALSE(FView->DroppedDown());
    // Choosing boris moved him ahead of anna, who was opened last until then.
    EXPECT_EQ(FContainer->HotElementList().first(), boris);

    // The recent folder toggles and stays open; Escape closes without choosing.
    FContainer->HotFolderDefExpanded = false;
    OpenByArrow();
    PVirtualNode folder = List()->NodeHotFolder;
    ASSERT_NE(folder, nullptr);
    ClickRow(folder);
    EXPECT_TRUE(FView->DroppedDown());
    EXPECT_TRUE(List()->Expanded(folder));
    QTest::keyClick(FView->Widget(), Qt::Key_Escape);
    EXPECT_FALSE(FView->DroppedDown());
    EXPECT_TRUE(FContainer->HotFolderDefExpanded) << "the folder's state is kept";
    EXPECT_EQ(selected.size(), 1u);

    // With only users choosable an organisation row toggles instead.
    OpenByArrow();
    // 2 is the users' catalogue, so acme from catalogue 1 can't be chosen. It is set after opening
    // because it belongs to the list, not to the view.
    List()->CatIDAllowSelect = 2;
    ClickRow(RowOf(acme));
    EXPECT_TRUE(FView->DroppedDown());
    EXPECT_EQ(selected.size(), 1u);

    // Keys go to the open list; Enter takes its focused row, with none it selects null.
    List()->SetFocusedNode(RowOf(anna));
    QTest::keyClick(FView->Widget(), Qt::Key_Down);
    EXPECT_NE(List()->FocusedNode(), RowOf(anna)) << "Down moved the list's focus";
    // Enter with no focused row counts as a choice of null and is reported, unlike Escape, which
    // reports nothing. The record is now boris, then null.
    List()->SetFocusedNode(nullptr);
    QTest::keyClick(FView->Widget(), Qt::Key_Return);
    EXPECT_FALSE(FView->DroppedDown());
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected.back(), nullptr);

    // A press outside the list and its view closes it without choosing.
    OpenByArrow();
    // The point has to lie on the form but clear of both the view at its top and the list hanging
    // from it.
    QTest::mouseClick(FForm->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 250));
    EXPECT_FALSE(FView->DroppedDown());
    EXPECT_EQ(selected.size(), 2u);
}

} // namespace

namespace {

TEST_F(BaseCatViewTest, TheTopPanelShrinksItsClientAreaByItsBorderAndIndent)
{
    auto *panel = new TPanelClBounds(FForm.get());
    panel->SetParent(FForm.get());
    panel->SetBounds(0, 100, 100, 30);
    // Without an outer bevel only the border and the indent take space from the client area.
    panel->SetBevelOuter(bvNone);
    auto *child = new TPanel(panel);
    child->SetParent(panel);
    // An alClient child fills the client area, so its bounds show whether the panel aligned its
    // children again after each setter.
    child->SetAlign(alClient);
    const struct
    {
        // The border is taken from all four sides and the indent from the left only. On the 100 by
        // 30 panel, border 2 and indent 5 give left 2 + 5 = 7, top 2, right 98 and bottom 28.
        Integer border, indent;
        TRect client;
    } cases[] = {{0, 0, Rect(0, 0, 100, 30)}, {2, 0, Rect(2, 2, 98, 28)}, {2, 5, Rect(7, 2, 98, 28)}};
    for (const auto &c : cases) {
        panel->SetClientBorderWodth(c.border);
        panel->SetIndent(c.indent);
        EXPECT_EQ(panel->ClientRect(), c.client) << c.border << " " << c.indent;
        EXPECT_EQ(child->BoundsRect(), c.client) << "the children are aligned again";
    }
}

// A release whose press was elsewhere (on the button that opened the list, say) does nothing.
TEST_F(BaseCatViewTest, AStrayReleaseChoosesNothing)
{
    TBaseElement *anna = El(FUsers, 100, "Anna");
    El(FUsers, 101, "Boris");
    UsersAndOrgs();
    std::vector<TBaseElement *> selected;
    FView->OnSelected = [&](TComponent *, TComponent *, TBaseElement *aElement) { selected.push_back(aElement); };
    ShowForm();
    OpenByArrow();
    TPopupTreeView *list = List();
    const TRect r = list->GetDisplayRect(RowOf(anna), NoColumn, true);
    const QPoint p(r.Left + 3, r.Top + r.Height() / 2);
    // This is the point ClickRow would use, but with no press before it. The list must stay open,
    // because a row is chosen only when the press was on the list as well.
    QTest::mouseRelease(list->Widget(), Qt::LeftButton, Qt::NoModifier, p);
    EXPECT_TRUE(FView->DroppedDown());
    EXPECT_TRUE(selected.empty());
}

} // namespace

namespace {

// The favourites button drops down the edit row and the favourites in their own order; a
// list emptied by the owner's filter shows the disabled empty-list row.
TEST_F(BaseCatViewTest, TheFavouritesKeepTheirOrderAndAnEmptiedListSaysSo)
{
    // Added as Charlie, Alice, Bob with IDs 103, 101, 102, an order that is sorted neither by name
    // nor by ID. Any sorting of the favourites would therefore show in the rows.
    TBaseElement *c = El(FUsers, 103, "Charlie");
    TBaseElement *a = El(FUsers, 101, "Alice");
    TBaseElement *b = El(FUsers, 102, "Bob");
    for (TBaseElement *e : {c, a, b})
        FContainer->AddElementToOwnList(e);
    UsersAndOrgs();
    // The favourites button is expected once it has been given an image.
    FView->SetOwnImageIndex(0);
    ASSERT_NE(FView->ButtonOwn(), nullptr);
    ShowForm();
    ClickControl(FView->ButtonOwn());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FView->DroppedDown(); }));
    EXPECT_EQ(Rows(), QStringList({"Редактировать...", "Charlie", "Alice", "Bob"}));
    auto *edit = dynamic_cast<TTreeElementObjectEx *>(GetTreeElementObject(List(), List()->GetFirst()));
    ASSERT_NE(edit, nullptr);
    // The line under the edit command parts it from the favourites below.
    EXPECT_TRUE(edit->UnderLine);
    QTest::keyClick(FView->Widget(), Qt::Key_Escape);
    ASSERT_FALSE(FView->DroppedDown());

    // The filter edits the list in place and takes effect at the next opening, with no
    // LoadFromCatalog in between.
    FView->OnFilterElementList = [](TComponent *, TElementPtrList &aList) { aList.clear(); };
    OpenByArrow();
    EXPECT_EQ(Rows(), QStringList({"нет актуальных элементов"}));
    EXPECT_TRUE(List()->IsDisabled(List()->GetFirst()));
    // Only plain rows: no root lines or buttons.
    EXPECT_FALSE(List()->TreeOptions().PaintOptions() & toShowRoot);
}

// While the list is open the wheel and typed characters go to it, losing the focus closes it
// without choosing, and so does a press on a row let go outside the list.
TEST_F(BaseCatViewTest, TheWheelAndCharactersGoToTheOpenListAndLeavingItChoosesNothing)
{
    // Forty rows are more than the twenty a drop-down shows, so there is something to scroll. The
    // letters repeat after 26, and only i = 25 gives a Z: "Z Row25".
    for (int i = 0; i < 40; ++i)
        El(FUsers, 400 + i, QStringLiteral("%1 Row%2").arg(QChar(u'A' + i % 26)).arg(i, 2, 10, QLatin1Char('0')));
    UsersAndOrgs();
    std::vector<TBaseElement *> selected;
    FView->OnSelected = [&](TComponent *, TComponent *, TBaseElement *aElement) { selected.push_back(aElement); };
    // A second control that can take the focus away from the view.
    auto *other = new TPanel(FForm.get());
    other->SetParent(FForm.get());
    other->SetBounds(10, 200, 50, 30);
    other->TabStop = true;
    ShowForm();

    OpenByArrow();
    // The offset is 0 at the top and becomes negative as the list scrolls down.
    ASSERT_EQ(List()->OffsetY(), 0);
    // The wheel turned by the view, over the open list.
    const QPoint over = List()->Widget()->mapToGlobal(QPoint(List()->Width() / 2, List()->Height() / 2));
    // The event is sent to the view while its global position lies over the list. An angle of -120
    // is one wheel notch towards the user, which scrolls down.
    QWheelEvent wheel(FView->Widget()->mapFromGlobal(over), over, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(FView->Widget(), &wheel);
    EXPECT_LT(List()->OffsetY(), 0) << "the list scrolled";
    QTest::keyClick(FView->Widget(), Qt::Key_Z);
    PVirtualNode focused = List()->FocusedNode();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(List()->Text(focused, 0).startsWith(QLatin1Char('Z'))) << List()->Text(focused, 0).toStdString();

    other->SetFocus();
    // The list may close some time after the focus has moved, so this waits instead of checking at
    // once.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FView->DroppedDown(); }));
    EXPECT_TRUE(selected.empty());

    FView->SetFocus();
    OpenByArrow();
    TPopupTreeView *list = List();
    const TRect r = list->GetDisplayRect(list->GetFirst(), NoColumn, true);
    QTest::mousePress(list->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(r.Left + 3, r.Top + 3));
    // The release goes to the same widget but 40 pixels below its bottom edge. Unlike a stray
    // release, a press that began on a row does close the list, yet it chooses nothing.
    QTest::mouseRelease(list->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(r.Left + 3, list->Height() + 40));
    EXPECT_FALSE(FView->DroppedDown());
    EXPECT_TRUE(selected.empty());
}

// A failure while the view handles a message is logged with the message, not raised.
TEST_F(BaseCatViewTest, AFailureInTheMessageHandlingIsLogged)
{
    El(FUsers, 100, "Anna");
    UsersAndOrgs();
    // Set only after UsersAndOrgs, since a load reports the selection as well and would throw out
    // of the helper.
    FView->OnSelected = [](TComponent *, TComponent *, TBaseElement *) { throw std::runtime_error("handler failed"); };
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/KYT-Center.log");
    QString error;
    ASSERT_TRUE(AcquireMainLog()->Open(path, error, 3072)) << error.toStdString();
    struct TReleaseLog
    {
        ~TReleaseLog() { ReleaseMainLog(); }
    } release;
    ShowForm();
    OpenByArrow();
    // Gives Enter a row to choose, which leads to OnSelected and its exception.
    List()->SetFocusedNode(List()->GetFirst());
    QTest::keyClick(FView->Widget(), Qt::Key_Return);
    // The failing handler must not leave the list open.
    EXPECT_FALSE(FView->DroppedDown());
    FlushLogs();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData()), b.size() / 2);
    EXPECT_TRUE(text.contains(QStringLiteral("TBaseCatView.WndProc "))) << text.toStdString();
}

// The list hangs below the top panel with its right edge on the arrow's, stays on the
// monitor, and is cut at its bottom; opening the recent folder makes it taller.
TEST_F(BaseCatViewTest, TheListIsPlacedByTheArrowAndKeptOnTheMonitor)
{
    TMonitor monitor;
    ASSERT_TRUE(Screen().MonitorFromPoint(Point(0, 0), monitor, mdNearest));
    // The cases are built from the edges of the monitor at or nearest to the origin, so they hold
    // for any screen size.
    const TRect desk = monitor.BoundsRect;
    TBaseElement *shortName = El(FUsers, 500, "Ян");
    for (int i = 0; i < 5; ++i)
        FContainer->SetElementAsLastOpened(El(FUsers, 510 + i, QStringLiteral("Hot%1").arg(i)));
    FContainer->SetElementAsLastOpened(shortName);
    UsersAndOrgs();
    // The folder starts collapsed, so that expanding it later adds rows and shows whether the list
    // grows.
    FContainer->HotFolderDefExpanded = false;
    // The long name stays in the catalogue once added and would widen the list in later cases, so
    // its case must come last.
    struct TCase
    {
        const char *what;
        TRect form;
        QString longName; // added before opening when not empty
        bool rightOnArrow, cutAtBottom;
    } cases[] = {
        {"narrow rows: the right edges meet", Rect(100, 100, 500, 400), QString(), true, false},
        {"near the bottom", Rect(100, desk.Bottom - 60, 500, desk.Bottom), QString(), true, true},
        {"wide rows at the monitor's right edge", Rect(desk.Right - 300, 100, desk.Right, 400),
         QString(60, QLatin1Char('W')), false, false},
    };
    ShowForm();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Closing stores the folder's state, so the expansion done in one case would carry over to
        // the next without this.
        FContainer->HotFolderDefExpanded = false;
        if (!c.longName.isEmpty()) {
            El(FUsers, 600, c.longName);
            // The new element reaches the drop-down only after the view has loaded again.
            FView->LoadFromCatalog();
        }
        FForm->SetBoundsRect(c.form);
        OpenByArrow();
        TPopupTreeView *list = List();
        const Integer right = list->Left() + list->Width();
        TWTSpeedButton *arrow = FView->ButtonArrow();
        // Its right edge on the arrow's, else on the monitor's.
        EXPECT_EQ(right, c.rightOnArrow ? arrow->ClientToScreen(Point(arrow->Width(), 0)).X : desk.Right);
        // A list cut at the monitor's bottom has no room left to grow, so the expansion is tried
        // only in the other cases.
        if (c.cutAtBottom) {
            EXPECT_EQ(list->Top() + list->Height(), desk.Bottom);
        } else {
            const Integer before = list->Height();
            ASSERT_NE(list->NodeHotFolder, nullptr);
            list->SetExpanded(list->NodeHotFolder, true);
            EXPECT_GT(list->Height(), before) << "expanding made room";
            EXPECT_LE(list->Left() + list->Width(), desk.Right);
        }
        // The next OpenByArrow needs a closed list, as its click would otherwise close it.
        QTest::keyClick(FView->Widget(), Qt::Key_Escape);
        ASSERT_FALSE(FView->DroppedDown());
    }
}

} // namespace

namespace {

// The top panel draws its bevels, a frame of its own colour as wide as its border, then its
// colour inside; the drop-down underlines the rows that ask for it.
TEST_F(BaseCatViewTest, TheTopPanelPaintsItsBevelsAndBorderAndTheListItsUnderlines)
{
    // Colours such as clBtnShadow are system colours, not plain RGB values, so they are resolved
    // before being compared with pixels. fill is already RGB and is compared directly.
    const auto rgb = [](TColor aColor) {
        const QColor q = TColorToQColor(aColor);
        return RGBColor(q.red(), q.green(), q.blue());
    };
    const TColor fill = RGBColor(250, 240, 200);
    auto *panel = new TPanelClBounds(FForm.get());
    panel->SetParent(FForm.get());
    panel->SetBounds(0, 100, 60, 30);
    panel->SetColor(fill);
    panel->SetClientBorderWodth(2);
    // Pixels are taken along the middle row, y = 15, of a panel 60 wide with a border of 2: x = 0
    // is the outer bevel, x = 1 the border, x = 30 the inside and x = 59 the last column.
    struct TCase
    {
        TBevelCut outer, inner;
        TColor topLeft, atBorder, bottomRight; // at 0, at 1 and at the last pixel
    } cases[] = {
        {bvNone, bvNone, fill, fill, fill},
        {bvRaised, bvNone, clBtnHighlight, fill, clBtnShadow},
        {bvNone, bvLowered, fill, fill, clBtnHighlight},
        {bvLowered, bvLowered, clBtnShadow, fill, clBtnHighlight},
    };
    ShowForm();
    for (const TCase &c : cases) {
        panel->SetBevelOuter(c.outer);
        panel->SetBevelInner(c.inner);
        const QImage img = kyttest::RenderWidget(panel->Widget());
        SCOPED_TRACE(testing::Message() << c.outer << " " << c.inner);
        EXPECT_EQ(kyttest::ColorAt(img, 0, 15), rgb(c.topLeft));
        EXPECT_EQ(kyttest::ColorAt(img, 1, 15), rgb(c.atBorder));
        EXPECT_EQ(kyttest::ColorAt(img, 30, 15), fill);
        // With only an inner bevel the border comes first, in columns 0 and 1, so the dark edge
        // starts at x = 2.
        if (c.outer == bvNone && c.inner == bvLowered)
            EXPECT_EQ(kyttest::ColorAt(img, 2, 15), rgb(clBtnShadow)) << "the inner bevel inside the border";
        else
            EXPECT_EQ(kyttest::ColorAt(img, 59, 15), rgb(c.bottomRight));
    }

    El(FUsers, 100, "Anna");
    // Boris is the only recent element and so also the last one, which gets the underline. The
    // folder is expanded below so that his row is painted.
    FContainer->SetElementAsLastOpened(El(FUsers, 101, "Boris"));
    UsersAndOrgs();
    FContainer->HotFolderDefExpanded = true;
    OpenByArrow();
    TPopupTreeView *list = List();
    PVirtualNode under = nullptr, plain = nullptr;
    // Sorts the rows into underlined and plain ones, keeping the last of each kind.
    for (PVirtualNode n = list->GetFirst(); n; n = list->GetNext(n)) {
        auto *ex = dynamic_cast<TTreeElementObjectEx *>(GetTreeElementObject(list, n));
        (ex && ex->UnderLine ? under : plain) = n;
    }
    ASSERT_NE(under, nullptr);
    ASSERT_NE(plain, nullptr);
    const QImage img = kyttest::RenderWidget(list->Widget());
    // The row's last pixel row, in the picture of the whole list with its frame.
    const Integer frame = (list->Width() - list->ClientWidth()) / 2;
    // GetDisplayRect leaves out the frame while the picture includes it, so the frame's width is
    // added to both coordinates. Bottom is exclusive, hence the 1, and the point near the right
    // end keeps clear of short texts.
    const auto bottomLine = [&](PVirtualNode aNode) {
        const TRect r = list->GetDisplayRect(aNode, NoColumn, false);
        return kyttest::ColorAt(img, r.Right - 5 + frame, r.Bottom - 1 + frame);
    };
    EXPECT_EQ(bottomLine(under), RGBColor(0, 0, 0));
    EXPECT_NE(bottomLine(plain), RGBColor(0, 0, 0));
}

} // namespace

namespace {

// A user's new image or status reaches each view that shows users, as the bus tells it.
TEST_F(BaseCatViewTest, AUsersImageChangeIsToldToTheViewsShowingUsers)
{
    TBaseElement *anna = El(FUsers, 100, "Anna");
    UsersAndOrgs();
    // Shares the container with FView but shows only organisations, so it can prove that reports
    // are sorted by catalogue. It is destroyed at the end of the test, before TearDown frees the
    // form and the container.
    TBaseCatView orgsOnly(FForm.get());
    orgsOnly.SetCatalogContainer(FContainer.get());
    orgsOnly.SetCataloguesAllowed(CatalogIDs({cidOrgs}));
    orgsOnly.SetCataloguesDefault(CatalogIDs({cidOrgs}));
    orgsOnly.LoadFromCatalog();
    std::vector<TBaseElement *> told, toldOrgs;
    FView->OnElementRepaint = [&](TComponent *, TComponent *aSender, TBaseElement *aElement) {
        // The container is the sender: it receives the message from the bus and passes it on to
        // its views.
        EXPECT_EQ(aSender, FContainer.get());
        told.push_back(aElement);
    };
    orgsOnly.OnElementRepaint = [&](TComponent *, TComponent *, TBaseElement *aElement) { toldOrgs.push_back(aElement); };
    // The arguments are the catalogue and the element's ID, so 2 and 100 lead to anna. An ID of 0
    // names no single user and is passed on as null. Delivery is immediate, so the checks follow
    // without a wait.
    SendKYTMessage(RM_IMAGE_CHANGED, 2, 100);
    SendKYTMessage(RM_IMAGE_CHANGED, 2, 0);
    EXPECT_EQ(told, (std::vector<TBaseElement *>{anna, nullptr}));
    EXPECT_TRUE(toldOrgs.empty());
}

} // namespace
