// The favourites grid over real catalogues and an online object: placing, pushing a column
// down, empty-cell search, reloading the stored layout, columns by width, drag in and out
// with real mouse input, and the picture of the grid.
#include "ZUD/Telephony/FavElementsVTV.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/PhoneNumbers.h"
#include "SDK/SDKServices.h"
#include "SDK/TextUtils.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/SessionServices.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/WindowServices.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/ChildMode.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QFontMetrics>
#include <QTemporaryDir>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <csignal>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// Favourites live in two places that must agree: the grid's cells and the tags of an online
// object, where each element's key holds its cell as text. The tests place, move, drag or remove
// elements and then look at both sides, or write tags first and have the grid rebuild itself with
// ReloadFromOnlineObj. Some tests show the form for real mouse events or pixel checks, which rest
// on a fixed 96 dpi screen. The last one lets a child process store a layout and be killed, then
// reads it back from disk.
struct FavElementsVTVTest : ::testing::Test
{
    // Declared first and so destroyed last: the screen, catalogues, form and grid below are built
    // while the services exist and are gone before them.
    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TUIServicesSet, TSessionServices, TCatalogServices>
        Services;
    TScopedScreen FixedScreen{{MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}, 96};
    std::unique_ptr<TBaseCatalogClient> Client;
    std::unique_ptr<TOnlineObjInfo> Obj;
    std::unique_ptr<TForm> Form;
    // Not deleted by the tests: the grid is created on the form, and the pointer must not be used
    // once TearDown has reset Form.
    TFavElementsVTV *Grid = nullptr;
    int Changes = 0;

    void SetUp() override
    {
        // The catalogue classes are registered before the catalogues are made, since Contact
        // relies on the phone catalogue creating TPhoneCntElement objects and one test casts a
        // user to TUserElement.
        RegisterDirectoryClasses();
        RegisterPhoneContactsCatalog();
        Client = std::make_unique<TBaseCatalogClient>();
        Client->EnsureExsistCatalog(1);
        Client->EnsureExsistCatalog(2);
        Client->EnsureExsistCatalog(PHONE_CONTACTS_CAT_ID);
        Obj = std::make_unique<TOnlineObjInfo>(nullptr, 70, stXml, false);
        Obj->OnChanged = [this](TOnlineObjInfo *) { ++Changes; };
        Form = std::make_unique<TForm>();
        Form->SetBounds(100, 100, 340, 260);
        UseTestFont(Form->Font(), -13);
        Grid = new TFavElementsVTV(Form.get(), Form.get());
        Grid->CatalogClient = Client.get();
        Grid->SetOnlineSoreObj(Obj.get());
        // Room for two columns of 150.
        Grid->Tree()->SetBounds(10, 10, 300, 200);
        // The border's width depends on the style, so it is measured and added: the client area is
        // then exactly 300 pixels, two columns of 150, whatever the frame takes.
        const Integer frame = Grid->Tree()->Width() - Grid->Tree()->ClientWidth();
        Grid->Tree()->SetBounds(10, 10, 300 + frame, 200);
    }
    void TearDown() override
    {
        // The grid holds plain pointers to the object and the client, so the form goes first. The
        // class registration and the shared handler and images are not owned by the fixture and
        // have to be undone by hand, or they would last into the next test.
        Form.reset();
        Obj.reset();
        Client.reset();
        TBaseCatalogClient::RegisterCatalogClass(PHONE_CONTACTS_CAT_ID, nullptr);
        DoneKYTHandler();
        FreeResourceImages();
    }
    TBaseElement *User(Integer aID, const QString &aName)
    {
        return Client->EnsureExsistCatalog(2)->AddElement(aID, aName, QString(), 0);
    }
    TBaseElement *Contact(Integer aID, const QString &aName, const QString &aMobile)
    {
        auto *e = dynamic_cast<TPhoneCntElement *>(Client->EnsureExsistCatalog(PHONE_CONTACTS_CAT_ID)->AddElement(aID, aName, QString(), 0));
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the null returned below.
        EXPECT_NE(e, nullptr);
        if (!e)
            return nullptr;
        TPhoneNumbers numbers;
        if (!aMobile.isEmpty())
            numbers.AddPhoneNumb(aMobile, ptMobile);
        e->SetDBContent(MakePhoneContactXML(aName, QString(), QString(), numbers, ptMobile));
        return e;
    }
    // Picks one key out of the element's tag: from "xy=0:34;gxy=0:2" it returns "0:2".
    QString Gxy(const TBaseElement *aElement) const
    {
        return GetKeyListValue(Obj->Tags().GetTagValue(GetElementRefStr(aElement)), QStringLiteral("gxy"));
    }
    TPoint Cell(const TBaseElement *aElement) const
    {
        TPosElObj *item = Grid->GetItemByElement(aElement);
        // An element that is not in the grid gives -9:-9, which is neither a real cell nor the -1
        // that asks for any place.
        return item ? TPoint(item->X(), item->Y()) : TPoint(-9, -9);
    }
    // The middle of a cell in the tree's client coordinates.
    QPoint CellCentre(Integer aX, Integer aY)
    {
        TExVSTree *t = Grid->Tree();
        // Rows are the tree's root nodes, walked from the first; columns are cells of the same
        // node. The row asked for therefore has to exist already, even if the cell in it is empty.
        PVirtualNode node = t->GetFirst();
        for (Integer i = 0; node && i < aY; ++i)
            node = t->GetNext(node);
        EXPECT_NE(node, nullptr);
        const TRect r = t->GetDisplayRect(node, aX, false);
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
    void Show()
    {
        // Mouse events and rendering need a window that is really on screen. A failed ASSERT
        // leaves just this function, not the test that called it.
        Form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form->Widget()));
    }
};

TEST_F(FavElementsVTVTest, AnOccupiedCellPushesOnlyItsOwnColumnDownInOneBatch)
{
    TBaseElement *a = User(1002, "Анна"), *b = User(1003, "Борис"), *c = User(1004, "Вера"), *d = User(1005, "Глеб");
    Grid->AddElementXY(a, 0, 0, false);
    Grid->AddElementXY(b, 0, 1, false);
    Grid->AddElementXY(c, 1, 0, false);
    // The three placements above have each had their chance to notify; from here the count belongs
    // to the one insertion that also moves two others.
    Changes = 0;
    Grid->AddElementXY(d, 0, 0, true);
    EXPECT_EQ(Changes, 1) << "one operation, one change of the object";
    EXPECT_EQ(Cell(d), TPoint(0, 0));
    EXPECT_EQ(Cell(a), TPoint(0, 1));
    EXPECT_EQ(Cell(b), TPoint(0, 2));
    EXPECT_EQ(Cell(c), TPoint(1, 0));
    EXPECT_EQ(Gxy(a), "0:1");
    EXPECT_EQ(Gxy(b), "0:2");
    // The tag carries the cell twice: gxy is column and row, and the second number of xy is the
    // row times 17, so row 2 gives 34.
    EXPECT_EQ(Obj->Tags().GetTagValue(GetElementRefStr(b)), "xy=0:34;gxy=0:2");
    EXPECT_EQ(Grid->RowCount(), 3u);
    EXPECT_EQ(Grid->Tree()->RootNodeCount(), 3u);

    // An element that has a cell keeps it when asked for "anywhere".
    Grid->AddElementXY(c, -1, -1, true);
    EXPECT_EQ(Cell(c), TPoint(1, 0));
    // A new one with -1 takes the first free cell of columns 0 and 1, row by row.
    TBaseElement *e = User(1006, "Дина");
    // A column of -1 is enough to mean anywhere, and the 5 is ignored. The search goes 0:0, 1:0,
    // 0:1, which are all taken, and stops at 1:1.
    Grid->AddElementXY(e, -1, 5, true);
    EXPECT_EQ(Cell(e), TPoint(1, 1));

    Grid->RemoveElement(a);
    EXPECT_EQ(Grid->GetItemByElement(a), nullptr);
    // Its tag is emptied (so that the removal reaches the user's other machines) and a
    // reload passes it by.
    EXPECT_EQ(Obj->Tags().GetTagValue(GetElementRefStr(a)), "");
    Grid->ReloadFromOnlineObj();
    EXPECT_EQ(Grid->GetItemByElement(a), nullptr);
    EXPECT_EQ(Grid->Count(), 4);
}

TEST_F(FavElementsVTVTest, ReloadPlacesUnplacedTagsAndLetsTheLaterOfTwoKeepACell)
{
    TBaseElement *a = User(1002, "Анна"), *b = User(1003, "Борис"), *c = User(1004, "Вера");
    TBaseElement *p = Contact(5, "Сантехник", "+79160000000");
    TBaseElement *q = User(1007, "Жанна");
    TSyncTags &tags = Obj->Tags();
    // A key is the catalogue's number and the element's, so 2:1002 is user 1002. Tags are read in
    // the order they were put: Анна takes 0:0 and Вера 0:1, then Борис claims 0:0 and pushes them
    // to rows 1 and 2.
    tags.PutTag("2:1002", "gxy=0:0;note=1", 0);
    tags.PutTag("2:1004", "gxy=0:1", 0);
    tags.PutTag("xreposition", "1", 0);
    tags.PutTag("2:9999", "gxy=1:1", 0); // no such element: skipped and kept
    tags.PutTag("2:1003", "gxy=0:0", 0); // later on the same cell
    tags.PutTag("24:5", "gxy=-1:-1", 0);
    // A position that is not a number is treated like -1:-1: the element is kept and given a free
    // cell.
    tags.PutTag("2:1007", "gxy=a:b", 0);
    Grid->ReloadFromOnlineObj();
    EXPECT_EQ(Grid->Count(), 5);
    EXPECT_EQ(Cell(b), TPoint(0, 0));
    EXPECT_EQ(Cell(a), TPoint(0, 1));
    EXPECT_EQ(Cell(c), TPoint(0, 2));
    // The unplaced ones, in order, take the first free cells of columns 0 and 1.
    EXPECT_EQ(Cell(p), TPoint(1, 0));
    // The missing element's tag names 1:1 too, but it does not reserve the cell.
    EXPECT_EQ(Cell(q), TPoint(1, 1));
    // A pushed element has its tag rewritten in place: gxy changes, xy is added with 1 times 17,
    // and keys the grid does not know, here note, survive.
    EXPECT_EQ(tags.GetTagValue("2:1002"), "gxy=0:1;note=1;xy=0:17");
    EXPECT_EQ(Gxy(c), "0:2");
    EXPECT_EQ(Gxy(p), "1:0");
    EXPECT_EQ(tags.GetTagValue("2:9999"), "gxy=1:1");
    EXPECT_EQ(Grid->Tree()->RootNodeCount(), 3u);
}

TEST_F(FavElementsVTVTest, ColumnsFollowTheWidthAndAFarColumnBringsBothScrollBars)
{
    TExVSTree *t = Grid->Tree();
    const Integer frame = t->Width() - t->ClientWidth();
    // A column needs 150 pixels, so 220 has room for one, and that one is stretched over the whole
    // width.
    t->SetBounds(10, 10, 220 + frame, 200);
    ASSERT_EQ(t->ClientWidth(), 220);
    // Every column is 220 wide: one shows (columns once made stay).
    for (Integer i = 0; i < t->Header().Columns().Count(); ++i)
        EXPECT_EQ(t->Header().Columns()[i]->Width(), 220);
    t->SetBounds(10, 10, 300 + frame, 200);
    EXPECT_EQ(t->Header().Columns().Count(), 2);
    EXPECT_EQ(t->Header().Columns()[0]->Width(), 150);
    EXPECT_EQ(t->Header().Columns()[1]->Width(), 150);
    EXPECT_EQ(t->ScrollBarOptions.ScrollBars, ssVertical);

    TBaseElement *far = User(1002, "Анна");
    // Column 3 needs four columns, 600 pixels in a client area of 300, hence the horizontal bar.
    Grid->AddElementXY(far, 3, 0, false);
    EXPECT_EQ(t->Header().Columns().Count(), 4) << "columns reach the farthest favourite";
    EXPECT_EQ(t->ScrollBarOptions.ScrollBars, ssBoth);
    // The horizontal bar shows, and a click on its right arrow brings the next column in.
    ASSERT_TRUE(t->HasHorzScrollBar());
    TControlScrollBar *hbar = t->HorzScrollBar();
    EXPECT_TRUE(hbar->Visible());
    // The control's own Visible flag was true already, but a Qt widget reports itself visible once
    // its window is shown, so this has to come before the check and the clicks.
    Show();
    QScrollBar *qbar = hbar->Widget();
    ASSERT_TRUE(qbar->isVisible());
    EXPECT_EQ(qbar->orientation(), Qt::Horizontal);
    const QRect right = ScrollBarPartRect(qbar, QStyle::SC_ScrollBarAddLine);
    QTest::mouseClick(qbar, Qt::LeftButton, Qt::NoModifier, right.center());
    EXPECT_EQ(Grid->FirstShownColumn(), 1);
    QTest::mouseClick(qbar, Qt::LeftButton, Qt::NoModifier, right.center());
    QTest::mouseClick(qbar, Qt::LeftButton, Qt::NoModifier, right.center()); // no further than the last page
    // Four columns with two on a page leave 2 as the last possible first column, so the third
    // click changes nothing. Scrolling works by hiding the columns before the first shown one.
    EXPECT_EQ(Grid->FirstShownColumn(), 2);
    EXPECT_FALSE(t->Header().Columns()[0]->Visible());
    EXPECT_FALSE(t->Header().Columns()[1]->Visible());
    // The far favourite's cell is on screen now.
    PVirtualNode row0 = t->GetFirst();
    const TRect cell = t->GetDisplayRect(row0, 3, false);
    EXPECT_GE(cell.Left, 0);
    EXPECT_LE(cell.Right, t->ClientWidth());
    // With nothing beyond column 1 the bar is no longer needed, and the scroll position must go
    // back with it; otherwise the hidden columns could not be reached any more.
    Grid->AddElementXY(far, 1, 0, false);
    EXPECT_EQ(t->ScrollBarOptions.ScrollBars, ssVertical);
    EXPECT_FALSE(hbar->Visible());
    EXPECT_EQ(Grid->FirstShownColumn(), 0) << "back to the first column";
    EXPECT_TRUE(t->Header().Columns()[0]->Visible());

    // At 144 dpi a column is 225 wide: 450 pixels give two, laid out again on the change.
    t->ChangeScale(144, 96, true);
    // The frame is measured again because the change of scale may have altered it. A column is now
    // 150 * 144 / 96 = 225 pixels.
    const Integer frame144 = t->Width() - t->ClientWidth();
    t->SetBounds(10, 10, 450 + frame144, 200);
    ASSERT_EQ(t->ClientWidth(), 450);
    EXPECT_EQ(t->Header().Columns()[0]->Width(), 225);
    EXPECT_EQ(t->Header().Columns()[1]->Width(), 225);
}

TEST_F(FavElementsVTVTest, DragsMoveWithinTheGridBringElementsInAndCarryThemOut)
{
    TBaseElement *a = User(1002, "Анна"), *b = User(1003, "Борис"), *c = User(1004, "Вера");
    Grid->AddElementXY(a, 0, 0, false);
    Grid->AddElementXY(b, 0, 1, false);
    Grid->AddElementXY(c, 1, 0, false);
    auto *source = new TPanel(Form.get());
    source->SetParent(Form.get());
    source->SetBounds(10, 215, 100, 30);
    TBaseElement *newcomer = User(1005, "Глеб");
    // The window showing the panel tells which element it stands for.
    AcquireExActionList(this);
    // Stands in for a window that answers which elements a drag from its control carries. The
    // handler uses locals of this test by reference, so it may be called only while the test body
    // runs.
    ExActionList()->DetectEvents().SubscribeEvent(
        this,
        [&](TComponent *, TComponent *aSource, std::unique_ptr<TDragBaseObj> &aSet, bool &aDone) {
            // For any other source the handler leaves aSet and aDone alone, so drags that start in
            // the grid are not claimed by it.
            if (aSource != source)
                return;
            aSet = std::make_unique<TDragBaseObj>();
            aSet->AddElement(newcomer, true);
            aSet->SetActiveElement(newcomer);
            aDone = true;
        },
        {});
    auto *outside = new TPanel(Form.get());
    outside->SetParent(Form.get());
    outside->SetBounds(200, 215, 100, 30);
    TComponent *droppedFrom = nullptr;
    outside->OnDragOver = [](TComponent *, TComponent *, Integer, Integer, TDragState, bool &aAccept) { aAccept = true; };
    outside->OnDragDrop = [&](TComponent *, TComponent *aSource, Integer, Integer) { droppedFrom = aSource; };
    Show();
    QWidget *tw = Grid->Tree()->Widget();

    // Within the grid: Вера dragged onto Анна's cell pushes Анна and Борис down.
    const QPoint from = CellCentre(1, 0);
    QTest::mousePress(tw, Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_EQ(Grid->GetFocusedElement(), c);
    // The press has already moved the focus to Вера; 20 pixels of movement are what turns it into
    // a drag, which the next line checks before the drop.
    QTest::mouseMove(tw, from + QPoint(-20, 0));
    ASSERT_TRUE(Grid->Tree()->Dragging());
    const QPoint to = CellCentre(0, 0);
    QTest::mouseMove(tw, to);
    QTest::mouseRelease(tw, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(Cell(c), TPoint(0, 0));
    EXPECT_EQ(Cell(a), TPoint(0, 1));
    EXPECT_EQ(Cell(b), TPoint(0, 2));
    EXPECT_EQ(Grid->GetFocusedElement(), c);

    // In from elsewhere: the panel's element lands in the empty cell under the pointer.
    QWidget *sw = source->Widget();
    // The drag is begun by code, so no press or first movement is needed. The events then go to
    // the panel's own widget, with the target cell converted from the tree to the form and from
    // there to the panel.
    source->BeginDrag(true);
    const QPoint target = tw->mapTo(Form->Widget(), CellCentre(1, 1));
    QTest::mouseMove(sw, sw->mapFrom(Form->Widget(), target));
    QTest::mouseRelease(sw, Qt::LeftButton, Qt::NoModifier, sw->mapFrom(Form->Widget(), target));
    EXPECT_EQ(Cell(newcomer), TPoint(1, 1));
    EXPECT_EQ(Gxy(newcomer), "1:1");

    // Out: a favourite dragged onto another control reaches it with the grid as source.
    const QPoint start = CellCentre(0, 2);
    QTest::mousePress(tw, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(tw, start + QPoint(0, 12));
    ASSERT_TRUE(Grid->Tree()->Dragging());
    // The point 250, 230 lies inside the second panel, which covers 200 to 300 across and 215 to
    // 245 down. It is converted to the tree's coordinates because the tree, where the press was
    // made, gets the events.
    const QPoint over = tw->mapFrom(Form->Widget(), QPoint(250, 230));
    QTest::mouseMove(tw, over);
    QTest::mouseRelease(tw, Qt::LeftButton, Qt::NoModifier, over);
    // The receiver is given the tree inside the grid as the source, not the grid component itself.
    EXPECT_EQ(droppedFrom, Grid->Tree());
    EXPECT_EQ(Cell(b), TPoint(0, 2)) << "dragging out leaves the grid as it was";

    // A read-only grid takes no drop.
    Grid->ReadOnly = true;
    // Starts as true so that the false below can only come from the grid's refusal.
    bool accept = true;
    static_cast<TControl *>(Grid->Tree())->DragOver(source, 5, 5, dsDragMove, accept);
    EXPECT_FALSE(accept);
    ReleaseExActionList(this);
}

TEST_F(FavElementsVTVTest, TheGridShowsNamesDiodesAndEmptyCellsBelow)
{
    auto *user = static_cast<TUserElement *>(User(1002, "Анна"));
    TUserLineStatusesEx ex;
    ex.Include(ulseVoip);
    user->SetLineStatusEx(ex);
    TBaseElement *contact = Contact(5, "Сантехник", "+79160000000");
    TBaseElement *empty = Contact(6, "Без номера", "");
    Grid->AddElementXY(user, 0, 0, false);
    Grid->AddElementXY(contact, 1, 0, false);
    Grid->AddElementXY(empty, 0, 1, false);
    TResourceImages *r24 = AcquireResourceImages(24);
    // The diode pictures follow one another from this index: 0 for a contact without a number, 1
    // for one with a number, 2 for a user with telephony and 4 when that user is busy.
    const Integer diod = r24->GetImageIndex("PHONE_DIOD_24X24", 0);
    EXPECT_EQ(Grid->CellImageIndex(user, ikState), diod + 2) << "a user with telephony";
    EXPECT_EQ(Grid->CellImageIndex(contact, ikState), diod + 1);
    EXPECT_EQ(Grid->CellImageIndex(empty, ikState), diod + 0);
    EXPECT_EQ(Grid->CellImageIndex(empty, ikNormal), -1);
    EXPECT_EQ(Grid->CellImageIndex(contact, ikNormal), GetResourceImageIndex("PHONE_TYPES", ptMobile, 16));
    ex.Include(ulseVoipBusy);
    user->SetLineStatusEx(ex);
    EXPECT_EQ(Grid->CellImageIndex(user, ikState), diod + 4);
    // The handler sees the index the grid has chosen and may replace it: the user's state goes
    // from 4 to 3, and whatever the handler does not touch keeps the grid's own choice.
    Grid->OnFavGetImageIndex = [&](TComponent *, TBaseElement *aElement, TVTImageKind aKind, Integer &aIndex) {
        if (aElement == user && aKind == ikState)
            aIndex = diod + 3;
    };
    EXPECT_EQ(Grid->CellImageIndex(user, ikState), diod + 3);
    ReleaseResourceImages(24);

    Show();
    const QImage img = RenderWidget(Form->Widget());
    TExVSTree *t = Grid->Tree();
    const QPoint tl = t->Widget()->mapTo(Form->Widget(), QPoint(0, 0));
    // Background, and the grey name text somewhere in the first cell.
    EXPECT_EQ(ColorAt(img, tl.x() + 200, tl.y() + 150), TColor(RGBColor(243, 244, 245)));
    // The rectangle leaves out the diode on the left, the column's line at 149 and the row's line
    // at 27, so any ink found belongs to the name.
    const TRect ink = InkBounds(img, RGBColor(243, 244, 245), Rect(tl.x() + 30, tl.y() + 2, tl.x() + 148, tl.y() + 26));
    EXPECT_FALSE(ink.IsEmpty());
    // Below the last row the empty cells' lines go on: one at every 28 pixels.
    const Integer lineY = tl.y() + 2 * 28 + 28 - 1;
    EXPECT_EQ(ColorAt(img, tl.x() + 200, lineY), TColor(RGBColor(214, 220, 224)));
    // The last pixel of the first column, at a height of 100, well below the two filled rows that
    // end at 56: the vertical line runs on there as well.
    EXPECT_EQ(ColorAt(img, tl.x() + 149, tl.y() + 100), TColor(RGBColor(214, 220, 224)));
    // Every cell has its diode, the second column's as the first's.
    for (const Integer column : {0, 1}) {
        THitInfo hit;
        // Eight pixels into the column and halfway down a 28-pixel row, which must count as a hit
        // on the state icon.
        t->GetHitTestInfoAt(column * 150 + 8, 14, true, hit);
        EXPECT_EQ(hit.HitColumn, column);
        EXPECT_TRUE(hit.HitPositions & hiOnStateIcon) << "column " << column;
    }
}

// A name a little wider than its cell is drawn a little smaller, whole, instead of cut short
// with "…": the ink at its right end is a letter's height, not the ellipsis's dots.
TEST_F(FavElementsVTVTest, ANameALittleTooWideIsDrawnSmallerAndWhole)
{
    TFont font;
    font.SetName(QStringLiteral("Arial Narrow"));
    font.SetHeight(-18);
    font.SetStyle(fsBold);
    const QString name = QStringLiteral("Анна Смирнова");
    const Integer full = QFontMetrics(font.ToQFont()).horizontalAdvance(name);
    TFont fitted;
    // FitFavouriteName changes the font it is given, so each of the three cases starts again from
    // a fresh copy of the original.
    fitted.Assign(font);
    FitFavouriteName(fitted, name, full - 6);
    // Heights are negative, so a smaller letter has the greater number.
    EXPECT_GT(fitted.Height(), -18);
    EXPECT_LE(QFontMetrics(fitted.ToQFont()).horizontalAdvance(name), full - 6);
    fitted.Assign(font);
    FitFavouriteName(fitted, name, full + 10);
    EXPECT_EQ(fitted.Height(), -18);
    fitted.Assign(font);
    FitFavouriteName(fitted, name, 10);
    // Four fifths of 18 is 14.4, taken as 14. A width of 10 cannot be met at that size, and the
    // font stops shrinking all the same.
    EXPECT_EQ(fitted.Height(), -14) << "no smaller than four fifths";

    Grid->AddElementXY(User(1002, "Анна Смирнова"), 0, 0, false);
    Show();
    const QImage img = RenderWidget(Form->Widget());
    const QPoint tl = Grid->Tree()->Widget()->mapTo(Form->Widget(), QPoint(0, 0));
    const TColor back = RGBColor(243, 244, 245);
    const TRect ink = InkBounds(img, back, Rect(tl.x() + 30, tl.y() + 2, tl.x() + 148, tl.y() + 26));
    ASSERT_FALSE(ink.IsEmpty());
    // The last two pixel columns of the name, over its full height. Multiplying by 10 and 4 asks
    // for more than 40 per cent of that height without fractions, which dots on the baseline do
    // not reach.
    const TRect end = InkBounds(img, back, Rect(ink.Right - 2, ink.Top, ink.Right, ink.Bottom));
    EXPECT_GT(end.Height() * 10, ink.Height() * 4) << "the name ends in dots: " << end.Height() << " of " << ink.Height();
}

constexpr Cardinal kFavouritesObj = MakeMsgType(70, 3);
// The child process confirms the object with this value and the parent expects to read the same
// one back, so both must use the constant.
constexpr Cardinal kConfirmedAt = 1765000000;

// The favourites of a user on a history file of their own, over two catalogued people.
struct TFavouritesOnDisk
{
    // The order matters: the history file is opened for the user first, then the container gets
    // its bridge, and then the object is asked for, so that it can be loaded from what the file
    // holds. The child and the parent both come through here and so agree on the user and the
    // object.
    explicit TFavouritesOnDisk(const QString &aDir)
    {
        RegisterDirectoryClasses();
        Client.EnsureExsistCatalog(2)->AddElement(1002, QStringLiteral("Анна"), QString(), 0);
        Client.EnsureExsistCatalog(2)->AddElement(1003, QStringLiteral("Борис"), QString(), 0);
        Db.OnUserChanged(aDir, 1001, false);
        Objects.UserID = 1001;
        Objects.SetADOBridge(Db.Bridge());
        Obj = Objects.GetRefOnlineObj(kFavouritesObj, stXml, false);
    }
    // The destructor's body runs before any member is destroyed, so the container lets go of the
    // bridge while Db is still alive.
    ~TFavouritesOnDisk() { Objects.SetADOBridge(nullptr); }
    TBaseCatalogClient Client;
    THistoryDatabase Db;
    TOnlineObjContainer Objects;
    TOnlineObjInfo *Obj = nullptr;
};

// A favourite moved in the grid, the move confirmed by the server, then the program killed.
KYT_TEST_CHILD_MODE(favourites_killed_after_move)
{
    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TUIServicesSet, TSessionServices, TCatalogServices>
        services;
    TFavouritesOnDisk disk(qEnvironmentVariable("KYT_FAV_DIR"));
    TForm form;
    auto *grid = new TFavElementsVTV(&form, &form);
    grid->CatalogClient = &disk.Client;
    grid->SetOnlineSoreObj(disk.Obj);
    grid->AddElementXY(disk.Client.GetElementByID(1002, 2), 0, 0, false);
    // The second favourite goes to the same cell and pushes the first to row 1; this is the move
    // whose result must be found on disk.
    grid->AddElementXY(disk.Client.GetElementByID(1003, 2), 0, 0, false);
    // What the container does when the server confirms the object.
    disk.Obj->Sended(kConfirmedAt);
    disk.Obj->StoreToDB();
    // SIGKILL cannot be caught, so no destructor or exit handler gets to save anything. What the
    // parent finds had been written by the time of this line.
    std::raise(SIGKILL);
    return 0;
}

TEST(FavouritesCrashTest, AMoveConfirmedByTheServerOutlivesAKill)
{
    QTemporaryDir dir;
    std::string why;
    // The directory belongs to the parent and outlives the child, which gets its path through the
    // environment. Unless the child really died by the kill there is nothing to examine, so the
    // test stops here.
    ASSERT_TRUE(kyttest::RunChildExpectingKill("favourites_killed_after_move", {{QStringLiteral("KYT_FAV_DIR"), dir.path()}}, why)) << why;

    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TUIServicesSet, TSessionServices, TCatalogServices>
        services;
    TFavouritesOnDisk disk(dir.path());
    // The time comes from the file, as this process has confirmed nothing itself.
    EXPECT_EQ(disk.Obj->SerTime(), kConfirmedAt);
    TForm form;
    auto *grid = new TFavElementsVTV(&form, &form);
    grid->CatalogClient = &disk.Client;
    grid->SetOnlineSoreObj(disk.Obj);
    grid->ReloadFromOnlineObj();
    // The lines below use the items without a null check, so a wrong count has to end the test.
    ASSERT_EQ(grid->Count(), 2);
    EXPECT_EQ(grid->GetItemByXY(0, 0)->Element()->ElID(), 1003);
    EXPECT_EQ(grid->GetItemByXY(0, 1)->Element()->ElID(), 1002);
    // This test has no fixture, so it releases the shared handler and images itself, as TearDown
    // does for the others.
    DoneKYTHandler();
    FreeResourceImages();
}

} // namespace
