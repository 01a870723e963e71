// The icon desktop with real mouse and key input: click, Ctrl- and Shift-click selection,
// the rubber band, arrows, Home, End and Ctrl+A, the drag picture, the in-place hint,
// painting (wallpaper, sector frames, selection) and scrolling.
#include "ZUD/Marks/DesktopControl.h"

#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QHelpEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace kyttest;

namespace {

// The icon picture is one solid colour, so a test can tell from a single pixel whether the picture
// was painted, tinted or left out.
const TColor kPictureColor = RGBColor(200, 40, 40);

// Gives each test a fresh form filled by one desktop control, with no icons in it. The tests place
// icons with At, send events to the control's widget at points worked out from its own layout, and
// then read back the selection, focus, scroll offset or rendered pixels.
class DesktopControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FForm = std::make_unique<TForm>();
        FForm->SetBounds(0, 0, 760, 640);
        UseTestFont(FForm->Font(), -12);
        // The form gets the control as its child and the fixture never deletes it, so this plain
        // pointer is valid only until TearDown resets the form.
        FDesk = new TDesktopControl(FForm.get());
        FDesk->SetParent(FForm.get());
        FDesk->SetBounds(0, 0, 760, 640);
        FImages = std::make_unique<TImageList>(32, 32);
        QImage pic(32, 32, QImage::Format_ARGB32);
        // A new QImage has uninitialised pixels, so the fill must cover it before it goes into the
        // list.
        pic.fill(TColorToQColor(kPictureColor));
        FImages->AddImage(pic);
        FDesk->SetImages(FImages.get());
        // The control asks for the picture through this callback. Index 0 is the one image added
        // above, so the icons all look alike.
        FDesk->OnGetImageIndex = [](TComponent *, TDesktopItem *aItem) { aItem->SetImageIndex(0); };
        FForm->Show();
        // Rendering and mouse input need a window that is really on screen. A failed ASSERT in
        // SetUp makes gtest skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm->Widget()));
    }
    void TearDown() override
    {
        // The form goes first because its control was handed a bare pointer to the image list,
        // which must outlive it.
        FForm.reset();
        FImages.reset();
    }
    QWidget *W() const { return FDesk->Widget(); }
    // Places an icon by sector, row and column and writes the same three numbers into its caption,
    // so At(0, 1, 3) is captioned with 0.1.3.
    TDesktopItem *At(Integer s, Integer r, Integer c)
    {
        TDesktopItem *i = FDesk->AddDesktopItem(s, r, c);
        EXPECT_NE(i, nullptr);
        i->SetCaption(QStringLiteral("Заметка %1.%2.%3").arg(s).arg(r).arg(c));
        return i;
    }
    // The middle of the icon's picture in client coordinates.
    QPoint PicturePoint(TDesktopItem *aItem) const
    {
        // Item rectangles are in content coordinates. NormalizeRect takes the scroll offset into
        // account, so the point stays right after scrolling.
        const TRect r = FDesk->NormalizeRect(FDesk->ItemImageRect(aItem));
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
    // A point of a cell outside the icon's hit area (the margin beside the picture).
    QPoint CellMargin(Integer s, Integer r, Integer c) const
    {
        // Works from coordinates rather than from an icon, so it can also name a point in an empty
        // cell.
        const QRect cell = FDesk->Model().NormalizeRect(FDesk->Model().CellRect(MakeDesktopCoord(s, r, c)));
        return cell.topLeft() + QPoint(3, 3);
    }
    void Click(TDesktopItem *aItem, Qt::KeyboardModifiers aMods = {})
    {
        QTest::mouseClick(W(), Qt::LeftButton, aMods, PicturePoint(aItem));
    }
    void Key(int aKey, Qt::KeyboardModifiers aMods = {}) { QTest::keyClick(W(), Qt::Key(aKey), aMods); }
    // A move with the left button held.
    void DragMove(const QPoint &aTo)
    {
        // No button changes state during a move, so the button argument is NoButton and the held
        // left button appears only in the buttons mask. sendEvent delivers at once, so results can
        // be checked on the next line.
        QMouseEvent move(QEvent::MouseMove, aTo, W()->mapToGlobal(aTo), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(W(), &move);
    }

    // Declared first, so it is constructed before the image list and the form and destroyed after
    // them.
    TScopedServices<TWindowServices> FServices;
    std::unique_ptr<TImageList> FImages;
    std::unique_ptr<TForm> FForm;
    TDesktopControl *FDesk = nullptr;
};

// Sectors 0 and 1 lie side by side and their rows join up. The range runs along joined row 1 from
// (0,1,1) to (1,1,2): it takes (0,1,3) and (1,1,0) on the way and stops before (1,1,3). Going
// sector by sector would wrongly have included (0,2,0).
TEST_F(DesktopControlTest, ShiftClickAcrossTheSectorColumnsTakesTheRowEndsOnly)
{
    TDesktopItem *s0r1c1 = At(0, 1, 1);
    TDesktopItem *s0r1c3 = At(0, 1, 3);
    TDesktopItem *s0r2c0 = At(0, 2, 0);
    TDesktopItem *s1r1c0 = At(1, 1, 0);
    TDesktopItem *s1r1c2 = At(1, 1, 2);
    TDesktopItem *s1r1c3 = At(1, 1, 3);
    TDesktopItem *s1r2c0 = At(1, 2, 0);
    std::vector<std::pair<TDesktopItem *, bool>> events;
    // Installed after the icons are placed, so the single event expected below comes from the
    // first click alone.
    FDesk->OnSelectedItem = [&](TComponent *, TDesktopItem *aItem, bool aSel) { events.emplace_back(aItem, aSel); };
    Click(s0r1c1);
    EXPECT_EQ(FDesk->SelCount(), 1);
    EXPECT_EQ(FDesk->FocusedItem(), s0r1c1);
    EXPECT_EQ(events.size(), 1u);
    Click(s1r1c2, Qt::ShiftModifier);
    EXPECT_TRUE(s0r1c1->Selected());
    EXPECT_TRUE(s0r1c3->Selected());
    EXPECT_TRUE(s1r1c0->Selected());
    EXPECT_TRUE(s1r1c2->Selected());
    EXPECT_FALSE(s1r1c3->Selected());
    EXPECT_FALSE(s0r2c0->Selected());
    EXPECT_FALSE(s1r2c0->Selected());
    EXPECT_EQ(FDesk->SelCount(), 4);
    // The start stays at the plainly clicked icon and the end moves to the Shift-clicked one.
    EXPECT_EQ(FDesk->Model().SelStartItem(), s0r1c1);
    EXPECT_EQ(FDesk->Model().SelEndItem(), s1r1c2);
}

// Ctrl-click on an unselected icon adds it and leaves the focus where it was. On a selected icon
// it moves the focus and never deselects: b is added while a keeps the focus, and only the second
// Ctrl-click on b brings the focus there.
TEST_F(DesktopControlTest, CtrlClickAddsOrOnlyMovesTheFocus)
{
    TDesktopItem *a = At(0, 0, 0);
    TDesktopItem *b = At(0, 2, 2);
    TDesktopItem *c = At(1, 0, 0);
    Click(a);
    Click(b, Qt::ControlModifier);
    EXPECT_EQ(FDesk->SelCount(), 2);
    EXPECT_EQ(FDesk->Model().SelEndItem(), b);
    EXPECT_EQ(FDesk->FocusedItem(), a);
    Click(a, Qt::ControlModifier);
    EXPECT_EQ(FDesk->SelCount(), 2);
    EXPECT_TRUE(a->Selected());
    EXPECT_EQ(FDesk->FocusedItem(), a);
    Click(b, Qt::ControlModifier);
    EXPECT_EQ(FDesk->SelCount(), 2);
    EXPECT_EQ(FDesk->FocusedItem(), b);
    // A right press on an icon that is not selected takes it alone too.
    QTest::mouseClick(W(), Qt::RightButton, {}, PicturePoint(c));
    EXPECT_EQ(FDesk->SelCount(), 1);
    EXPECT_TRUE(c->Selected());
    // The right press has already left c selected alone. Moving to a first gives the plain click
    // on c something to change.
    Click(a);
    // A plain click takes the icon alone.
    Click(c);
    EXPECT_EQ(FDesk->SelCount(), 1);
    EXPECT_TRUE(c->Selected());
    EXPECT_FALSE(a->Focused());
}

TEST_F(DesktopControlTest, TheRubberBandClearsThenSelectsWhatItMeets)
{
    TDesktopItem *a = At(0, 1, 1);
    TDesktopItem *b = At(0, 1, 2);
    TDesktopItem *other = At(1, 3, 3);
    // An icon outside the coming band is selected first, so that the drop to zero shows the band
    // clearing the old selection.
    Click(other);
    ASSERT_EQ(FDesk->SelCount(), 1);
    // Pressed in an empty cell and moved over empty cells only.
    const QPoint start = CellMargin(0, 0, 0);
    // Only pressed, not released: the band stays open through both moves until the release further
    // down.
    QTest::mousePress(W(), Qt::LeftButton, {}, start);
    // Both margin points have the same y. The extra 20 pixels give the band a height, without
    // which it would be empty, and still keep it clear of the icons in row 1.
    DragMove(CellMargin(0, 0, 3) + QPoint(0, 20));
    EXPECT_EQ(FDesk->SelCount(), 0);
    const TRect band = FDesk->SelectionBand();
    ASSERT_FALSE(band.IsEmpty());
    EXPECT_EQ(band.Left, start.x());
    // The band is drawn: a dotted frame in the text colour.
    const QImage img = RenderWidget(W());
    int ink = 0;
    // Counts text-coloured pixels down the band's left edge. The frame is dotted, so only some of
    // them match and a few are enough.
    for (int y = band.Top; y < band.Bottom; ++y)
        ink += ColorAt(img, band.Left, y) == ColorToRGB(clWindowText) ? 1 : 0;
    EXPECT_GT(ink, 3);
    // Widened over both icons; the moving corner lies in b's cell.
    const QPoint corner = CellMargin(0, 1, 2) + QPoint(20, 20);
    DragMove(corner);
    EXPECT_EQ(FDesk->SelCount(), 2);
    EXPECT_TRUE(a->Selected());
    EXPECT_TRUE(b->Selected());
    EXPECT_EQ(FDesk->Model().SelEndItem(), b);
    EXPECT_EQ(FDesk->Model().SelStartItem(), a);
    QTest::mouseRelease(W(), Qt::LeftButton, {}, corner);
    // The release removes the band but keeps what it selected.
    EXPECT_TRUE(FDesk->SelectionBand().IsEmpty());
    EXPECT_EQ(FDesk->SelCount(), 2);
}

// In reading order over the joined rows the icons are leftLast, rightFirst, rightLast and bottom,
// since sector 2 lies below sector 0. Home and End go to the two ends of that order.
TEST_F(DesktopControlTest, ArrowsHomeEndAndSelectAll)
{
    TDesktopItem *leftLast = At(0, 1, 3);
    TDesktopItem *rightFirst = At(1, 1, 0);
    TDesktopItem *rightLast = At(1, 2, 3);
    TDesktopItem *bottom = At(2, 3, 1);
    FDesk->SetFocus();
    // Nothing selected: the top-left icon is selected, not focused.
    Key(Qt::Key_Down);
    EXPECT_EQ(FDesk->SelCount(), 1);
    EXPECT_TRUE(leftLast->Selected());
    EXPECT_EQ(FDesk->FocusedItem(), nullptr);

    // The Down key above selected this icon without focusing it. The click sets the focus, from
    // which the next arrow starts.
    Click(leftLast);
    // Right crosses the sector border: from the last column of sector 0 to column 0 of sector 1,
    // in the same row 1.
    Key(Qt::Key_Right);
    EXPECT_EQ(FDesk->SelCount(), 1);
    EXPECT_TRUE(rightFirst->Selected());
    EXPECT_EQ(FDesk->FocusedItem(), rightFirst);

    Click(rightLast);
    // Nothing lies further right, so the key leaves the selection as it is instead of wrapping or
    // clearing it.
    Key(Qt::Key_Right);
    EXPECT_TRUE(rightLast->Selected());
    EXPECT_EQ(FDesk->SelCount(), 1);

    Key(Qt::Key_Home);
    EXPECT_TRUE(leftLast->Selected());
    EXPECT_EQ(FDesk->SelCount(), 1);
    // The Shift range follows reading order and is not a rectangle. One between leftLast and
    // bottom would miss both icons of sector 1, yet all four are selected.
    Key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(FDesk->SelCount(), 4);
    EXPECT_EQ(FDesk->Model().SelEndItem(), bottom);
    Key(Qt::Key_End);
    EXPECT_EQ(FDesk->SelCount(), 1);
    EXPECT_EQ(FDesk->FocusedItem(), bottom);
    // Ctrl moves only the focus.
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(FDesk->FocusedItem(), leftLast);
    EXPECT_TRUE(bottom->Selected());
    EXPECT_FALSE(leftLast->Selected());
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(FDesk->SelCount(), 4);
    EXPECT_EQ(FDesk->Model().SelStartItem(), leftLast);
    EXPECT_EQ(FDesk->Model().SelEndItem(), bottom);
}

TEST_F(DesktopControlTest, ADragCarriesOnePictureOfTheSelection)
{
    TDesktopItem *a = At(0, 0, 0);
    TDesktopItem *b = At(0, 1, 1);
    At(0, 3, 3);
    // The third icon, at (0,3,3), stays unselected, so the drag picture must not stretch to reach
    // it.
    Click(a);
    Click(b, Qt::ControlModifier);
    int clicks = 0;
    FDesk->OnClick = [&](TComponent *) { ++clicks; };
    const QPoint from = PicturePoint(a);
    QTest::mousePress(W(), Qt::LeftButton, {}, from);
    // Just beyond Qt's drag threshold, so a single move starts the drag. With a threshold of 10
    // the pointer travels 15 pixels.
    const QPoint to = from + QPoint(QApplication::startDragDistance() + 5, 0);
    DragMove(to);
    ASSERT_NE(FDesk->DragObject(), nullptr);
    EXPECT_TRUE(FDesk->Dragging());
    const TDesktopDragObject &drag = *FDesk->DragObject();
    EXPECT_EQ(drag.Desktop, FDesk);
    const Integer cw = FDesk->Model().CellWidth(), ch = FDesk->Model().CellHeight();
    // The picture covers the union of the selected cells: (0,0) and (1,1) make two columns by two
    // rows.
    EXPECT_EQ(drag.Picture.size(), QSize(2 * cw, 2 * ch));
    // The hot spot is the press point measured from the union's top left corner, which here is the
    // corner of a's own cell.
    EXPECT_EQ(drag.HotSpot, from - FDesk->Model().NormalizeRect(FDesk->Model().ItemRect(a)).topLeft());
    // Both pictures are in it at their places; the control colour is transparent.
    const QRect pa = FDesk->Model().ItemImageRect(a).translated(-FDesk->Model().ItemRect(a).topLeft());
    const QRect pb = FDesk->Model().ItemImageRect(b).translated(-FDesk->Model().ItemRect(a).topLeft());
    EXPECT_EQ(ColorAt(drag.Picture, pa.center().x(), pa.center().y()), kPictureColor);
    EXPECT_EQ(ColorAt(drag.Picture, pb.center().x(), pb.center().y()), kPictureColor);
    EXPECT_EQ(qAlpha(drag.Picture.pixel(2, 2)), 0);
    EXPECT_EQ(qAlpha(drag.Picture.pixel(cw + 2, 2)), 0); // the empty cell of the union
    // The press point, and snapped to its cell for a drop that keeps the icons' offset.
    EXPECT_EQ(FDesk->GetMouseDownPt(), Point(from.x(), from.y()));
    FDesk->CorrectMouseDownPoint = true;
    // Nothing is scrolled here, so content and client coordinates agree and the cell can be
    // compared without NormalizeRect.
    const QRect cellA = FDesk->Model().ItemRect(a);
    EXPECT_EQ(FDesk->GetMouseDownPt(), Point(cellA.x(), cellA.y()));
    QTest::mouseRelease(W(), Qt::LeftButton, {}, to);
    EXPECT_FALSE(FDesk->Dragging());
    // A press that became a drag must not also count as a click, and pressing one of several
    // selected icons must not reduce the selection to it.
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(FDesk->SelCount(), 2);
}

TEST_F(DesktopControlTest, ALongCaptionShowsWhollyInAnInPlaceHint)
{
    TDesktopItem *shortOne = At(0, 0, 0);
    TDesktopItem *longOne = At(0, 0, 1);
    shortOne->SetCaption(QStringLiteral("Коротко"));
    longOne->SetCaption(QStringLiteral("Очень длинное название заметки о встрече в четверг после обеда"));
    auto hover = [&](TDesktopItem *aItem) {
        const QPoint p = PicturePoint(aItem);
        QTest::mouseMove(W(), p);
        // The tooltip event is sent by hand, so the test need not wait for Qt's hover delay.
        QHelpEvent help(QEvent::ToolTip, p, W()->mapToGlobal(p));
        QApplication::sendEvent(W(), &help);
    };
    // Drawn in its two lines, the second ending in an ellipsis.
    RenderWidget(W());
    const QStringList drawn = longOne->TextToShow().split(u'\n');
    ASSERT_EQ(drawn.size(), 2);
    EXPECT_TRUE(drawn[1].endsWith(QChar(0x2026))) << drawn[1].toStdString();
    EXPECT_EQ(shortOne->TextToShow(), QStringLiteral("Коротко"));
    hover(shortOne);
    // A caption that fits needs no hint. The window may not exist yet or may merely be hidden, and
    // both are accepted.
    EXPECT_TRUE(FDesk->HintWindow() == nullptr || !FDesk->HintWindow()->Showing());
    hover(longOne);
    ASSERT_NE(FDesk->HintWindow(), nullptr);
    ASSERT_TRUE(FDesk->HintWindow()->Showing());
    const QString shown = FDesk->HintData().HintText;
    QString joined = shown;
    joined.replace(u'\n', u' ');
    // Turning the line breaks back into spaces must give the whole caption, so wrapping breaks
    // only at spaces and drops nothing.
    EXPECT_EQ(joined, longOne->Caption());
    // Two breaks mean at least three lines, more than the two drawn under the icon.
    EXPECT_GE(shown.count(u'\n'), 2);
    // In place: at the icon's text area, as wide as the cell.
    const TRect text = FDesk->NormalizeRect(FDesk->ItemTextRect(longOne, false));
    const TPoint at = FDesk->ClientToScreen(Point(text.Left, text.Top));
    EXPECT_EQ(FDesk->HintWindow()->Left(), at.X);
    EXPECT_EQ(FDesk->HintWindow()->Top(), at.Y);
    EXPECT_EQ(FDesk->HintWindow()->Width(), FDesk->Model().CellWidth());
    // Every line of the text fits into the window.
    EXPECT_GE(FDesk->HintWindow()->Height(), FDesk->HintData().HintTextRect.Bottom);
    const QImage img = RenderWidget(FDesk->HintWindow()->Widget());
    EXPECT_EQ(ColorAt(img, 0, 0), clBlack);
    // The inset of 2 pixels keeps the black frame out of the search, so the ink found is text.
    EXPECT_FALSE(InkBounds(img, ColorToRGB(clInfoBk), Rect(2, 2, img.width() - 2, img.height() - 2)).IsEmpty());
    // A press hides it.
    QTest::mouseClick(W(), Qt::LeftButton, {}, PicturePoint(longOne));
    EXPECT_FALSE(FDesk->HintWindow()->Showing());
}

TEST_F(DesktopControlTest, PaintsWallpaperFramesPicturesAndSelection)
{
    TDesktopItem *a = At(0, 0, 0);
    TDesktopItem *b = At(0, 0, 1);
    Click(b);
    // The control takes over the image passed to SetBackgroundImage. The test does not delete it
    // and must not use it once another wallpaper has replaced it.
    auto *wall = new QImage(8, 8, QImage::Format_ARGB32);
    wall->fill(QColor(10, 120, 10));
    FDesk->SetBgPicStretchType(tstStretch);
    FDesk->SetBackgroundImage(wall);
    FDesk->SetBackgroundImage(wall); // the same one again: kept
    EXPECT_EQ(FDesk->BackgroundImage(), wall);
    QImage img = RenderWidget(W());
    const QRect sector0 = FDesk->Model().Sector(0)->SectorRect();
    const QRect cellA = FDesk->Model().ItemRect(a);
    EXPECT_EQ(ColorAt(img, sector0.x(), sector0.y() + 30), FDesk->SectorBorderColor());
    // Five pixels into the cell is beside the picture, so the wallpaper shows there.
    EXPECT_EQ(ColorAt(img, cellA.x() + 5, cellA.y() + 5), RGBColor(10, 120, 10));
    const QPoint pa = PicturePoint(a);
    EXPECT_EQ(ColorAt(img, pa.x(), pa.y()), kPictureColor);
    // The selected icon: its picture tinted, its text area in the highlight colour.
    const QPoint pb = PicturePoint(b);
    EXPECT_NE(ColorAt(img, pb.x(), pb.y()), kPictureColor);
    const TRect tb = FDesk->NormalizeRect(FDesk->ItemTextRect(b, false));
    // Sampled close to the lower left corner of the text area, to meet the background rather than
    // a letter.
    EXPECT_EQ(ColorAt(img, tb.Left + 1, tb.Bottom - 2), ColorToRGB(clHighlight));
    // A new wallpaper replaces (and frees) the old one.
    auto *other = new QImage(4, 4, QImage::Format_ARGB32);
    other->fill(QColor(0, 0, 200));
    FDesk->SetBackgroundImage(other);
    EXPECT_EQ(FDesk->BackgroundImage(), other);
    // The earlier image is a snapshot, so the new wallpaper shows only in a fresh rendering.
    img = RenderWidget(W());
    EXPECT_EQ(ColorAt(img, cellA.x() + 5, cellA.y() + 5), RGBColor(0, 0, 200));
}

TEST_F(DesktopControlTest, ScrollBarsFollowTheExtentAndTheWheelScrolls)
{
    EXPECT_TRUE(FDesk->VertBar()->isHidden());
    FDesk->SetMaxNumberOfSectors(6); // 8 sectors: taller than the control
    EXPECT_FALSE(FDesk->VertBar()->isHidden());
    EXPECT_TRUE(FDesk->HorzBar()->isHidden());
    // The visible bar takes its width from the client area.
    EXPECT_EQ(FDesk->ClientWidth(), FDesk->Width() - FDesk->VertBar()->width());
    const QPoint p(50, 50);
    // An angle delta of -120 is one wheel notch downwards. The pixel delta is left null, so only
    // the angle can drive the scroll.
    QWheelEvent wheel(p, W()->mapToGlobal(p), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(W(), &wheel);
    // One notch moves 13 pixels for each wheel line: 39 pixels when the system setting is 3 lines.
    EXPECT_EQ(FDesk->ScrollY(), QApplication::wheelScrollLines() * 13);
    EXPECT_EQ(FDesk->VertBar()->value(), FDesk->ScrollY());
    // The icon in the last sector is scrolled into view by the keyboard.
    TDesktopItem *far = At(7, 3, 3);
    Click(At(0, 0, 0));
    FDesk->SetFocus();
    Key(Qt::Key_End);
    EXPECT_EQ(FDesk->FocusedItem(), far);
    const QRect cell = FDesk->Model().NormalizeRect(FDesk->Model().ItemRect(far));
    // Together the two checks require the whole cell to be visible, neither cut off below nor
    // scrolled past the top.
    EXPECT_LE(cell.y() + cell.height(), FDesk->ClientHeight());
    EXPECT_GE(cell.y(), 0);
    // Back to the start: the bar goes when the sectors fit again.
    FDesk->ClearDesktop();
    FDesk->CompactSectors();
    EXPECT_TRUE(FDesk->VertBar()->isHidden());
    // The offset must return to 0 with the bar, or the content would stay shifted with no bar to
    // bring it back.
    EXPECT_EQ(FDesk->ScrollY(), 0);
}

} // namespace
