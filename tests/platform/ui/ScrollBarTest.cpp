// The window layer's scroll bar, cursors, context menus, drags and hint cursor
// rectangles, driven by real mouse events offscreen.
#include "platform/ui/Controls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/ScrollBar.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHelpEvent>
#include <QTest>

using kyttest::ColorAt;
using kyttest::RenderWidget;
using kyttest::ScrollBarPartRect;

namespace sbtest {

// A control that scrolls a content of ContentHeight pixels the way an application does:
// it answers each request by setting the new position itself.
class TScroller : public TCustomControl
{
public:
    using TCustomControl::TCustomControl;
    // In a client area 200 pixels high, positions run from 0 to 1000 - 200 = 800. Changing this
    // field alone does not reach the bar; Apply has to follow.
    Integer ContentHeight = 1000;
    Integer Pos = 0;
    std::vector<std::pair<int, Integer>> Requests; // code, track position
    int Sizes = 0;
    QString HintLeft = QStringLiteral("left");
    QString HintRight = QStringLiteral("right");
    int HintAsks = 0;

    void Setup(bool aShow)
    {
        VertScrollBar()->SetVisible(aShow);
        Apply();
    }
    // Hands the bar its range, page and position together. The page is the client height at this
    // moment, and WM_SIZE does not lead here, so after a resize the bar keeps the old page until
    // the next call.
    void Apply()
    {
        TScrollInfo si;
        // Max counts as a position itself: with 1000 and a page of 200 the bar's own maximum
        // becomes 801, one more than the 800 at which WndProc stops.
        si.Max = ContentHeight;
        si.Page = ClientHeight();
        si.Pos = Pos;
        VertScrollBar()->SetScrollInfo(si);
    }
    void WndProc(TMessage &aMessage) override
    {
        // Only counted. The message still runs on to the base class, unlike the scroll and hint
        // messages below, which end here.
        if (aMessage.Msg == WM_SIZE)
            ++Sizes;
        if (aMessage.Msg == WM_VSCROLL) {
            const int code = LOWORD(aMessage.WParam);
            // Recorded before Pos changes and Apply runs, so the pair keeps what the bar asked
            // for, not what the control made of it.
            Requests.emplace_back(code, VertScrollBar()->TrackPos());
            switch (code) {
            case SB_LINEDOWN: Pos += 10; break;
            case SB_LINEUP: Pos -= 10; break;
            case SB_PAGEDOWN: Pos += ClientHeight(); break;
            case SB_PAGEUP: Pos -= ClientHeight(); break;
            case SB_THUMBTRACK:
            // Thumb requests are absolute where the others are steps. The place is read from the
            // bar because the high word of a WM_VSCROLL parameter holds only 16 bits.
            case SB_THUMBPOSITION: Pos = VertScrollBar()->TrackPos(); break;
            default: break;
            }
            // A step up from 0 gives -10 and comes back to 0. std::clamp needs its lower bound not
            // above the upper one, so ContentHeight must not be less than the client height; when
            // they are equal, every request ends at 0.
            Pos = std::clamp(Pos, 0, ContentHeight - ClientHeight());
            Apply();
            return;
        }
        if (aMessage.Msg == CM_HINTSHOW) {
            // One hint per half of the control.
            auto *info = reinterpret_cast<THintInfo *>(aMessage.LParam);
            ++HintAsks;
            // The request carries a screen point, while the rectangle is answered in client
            // coordinates. In a control 200 wide, x = 99 gets the left rectangle (0 to 100) and x
            // = 100 the right one (100 to 200).
            const TPoint p = ScreenToClient(info->CursorPos);
            const bool left = p.X < ClientWidth() / 2;
            info->HintStr = left ? HintLeft : HintRight;
            info->CursorRect = left ? Rect(0, 0, ClientWidth() / 2, ClientHeight())
                                    : Rect(ClientWidth() / 2, 0, ClientWidth(), ClientHeight());
            return;
        }
        TCustomControl::WndProc(aMessage);
    }

protected:
    void Paint() override
    {
        // One flat colour over the whole client area lets a test tell the control's pixels from
        // the bar's.
        Canvas().Brush().SetColor(clWhite);
        Canvas().FillRect(ClientRect());
    }
};

struct TScrollerForm
{
    std::unique_ptr<TForm> Form;
    TScroller *Ctl = nullptr;
    TScrollerForm()
    {
        Form = std::make_unique<TForm>();
        Form->SetBounds(0, 0, 200, 200);
        Ctl = new TScroller(Form.get());
        Ctl->SetParent(Form.get());
        Ctl->SetBounds(0, 0, 200, 200);
        Form->Show();
    }
    QScrollBar *Bar() const { return Ctl->VertScrollBar()->Widget(); }
    // The part's rectangle is asked anew for each click, since the thumb and the page areas move
    // with the position. A failed ASSERT leaves only this helper, not the test, so a caller has to
    // check that a request really came.
    void ClickPart(QStyle::SubControl aPart)
    {
        const QRect r = ScrollBarPartRect(Bar(), aPart);
        ASSERT_FALSE(r.isEmpty()) << aPart;
        QTest::mouseClick(Bar(), Qt::LeftButton, {}, r.center());
    }
};

TEST(ScrollBarTest, ShownBarTakesItsWidthFromTheClientAreaAndIsDrawn)
{
    TScrollerForm f;
    EXPECT_EQ(f.Ctl->ClientWidth(), 200);
    // Taken as a baseline, so that only size messages caused by showing the bar count below.
    const int sizes = f.Ctl->Sizes;
    f.Ctl->Setup(true);
    const Integer w = f.Ctl->VertScrollBar()->Width();
    ASSERT_GT(w, 0);
    EXPECT_EQ(f.Ctl->ClientWidth(), 200 - w);
    EXPECT_GT(f.Ctl->Sizes, sizes); // told that its client area shrank
    EXPECT_EQ(f.Bar()->geometry(), QRect(200 - w, 0, w, 200));
    // The bar, not the control's white, is seen at the right edge.
    const QImage img = RenderWidget(f.Ctl->Widget());
    EXPECT_EQ(ColorAt(img, 10, 100), clWhite);
    // Samples the middle of the bar's column: with a width of 16 it spans x = 184 to 199, and the
    // sample is at 200 - 8 - 1 = 191.
    EXPECT_NE(ColorAt(img, 200 - w / 2 - 1, 100), clWhite);
    // It follows the control's size.
    f.Ctl->SetBounds(0, 0, 150, 120);
    EXPECT_EQ(f.Bar()->geometry(), QRect(150 - w, 0, w, 120));
    f.Ctl->VertScrollBar()->SetVisible(false);
    EXPECT_EQ(f.Ctl->ClientWidth(), 150);
    EXPECT_FALSE(f.Bar()->isVisible());
}

TEST(ScrollBarTest, ClicksAndThumbDragReachTheControlAsRequests)
{
    TScrollerForm f;
    f.Ctl->Setup(true);
    // The thumb's travel ends where the last page fits.
    EXPECT_EQ(f.Bar()->maximum(), 1000 - 200 + 1);
    f.ClickPart(QStyle::SC_ScrollBarAddLine);
    ASSERT_FALSE(f.Ctl->Requests.empty());
    EXPECT_EQ(f.Ctl->Requests.front().first, SB_LINEDOWN);
    EXPECT_EQ(f.Ctl->Pos, 10);
    EXPECT_EQ(f.Bar()->value(), 10);
    f.ClickPart(QStyle::SC_ScrollBarSubLine);
    // The arrow's own request must be the last one, so an arrow click may not be followed by
    // SB_ENDSCROLL the way a thumb drag is.
    EXPECT_EQ(f.Ctl->Requests.back().first, SB_LINEUP);
    EXPECT_EQ(f.Ctl->Pos, 0);

    f.Ctl->Requests.clear();
    f.ClickPart(QStyle::SC_ScrollBarAddPage);
    ASSERT_FALSE(f.Ctl->Requests.empty());
    if (f.Ctl->Requests.front().first == SB_PAGEDOWN)
        EXPECT_EQ(f.Ctl->Pos, 200);
    else // a style that jumps to the clicked place tracks the thumb there
        EXPECT_EQ(f.Ctl->Requests.front().first, SB_THUMBTRACK);
    EXPECT_EQ(f.Bar()->value(), f.Ctl->Pos);

    // The bar never moves on its own: a control that ignores a request keeps it still.
    f.Ctl->Pos = 0;
    f.Ctl->Apply();
    // Set without Apply, so the bar still believes in its long range and sends the click. The
    // control then clamps 0 + 10 to the range 0..0, and its answer holds the bar at 0.
    f.Ctl->ContentHeight = 200 + 0; // nothing to scroll: every request clamps to 0
    f.ClickPart(QStyle::SC_ScrollBarAddLine);
    EXPECT_EQ(f.Bar()->value(), 0);
    f.Ctl->ContentHeight = 1000;
    f.Ctl->Apply();

    // Dragging the thumb tracks it, then tells the final place and the end.
    f.Ctl->Requests.clear();
    // Measured after Apply has put the position back to 0; an earlier rectangle would miss the
    // thumb.
    const QRect thumb = ScrollBarPartRect(f.Bar(), QStyle::SC_ScrollBarSlider);
    ASSERT_FALSE(thumb.isEmpty());
    QTest::mousePress(f.Bar(), Qt::LeftButton, {}, thumb.center());
    QTest::mouseMove(f.Bar(), thumb.center() + QPoint(0, 40));
    QTest::mouseMove(f.Bar(), thumb.center() + QPoint(0, 60));
    QTest::mouseRelease(f.Bar(), Qt::LeftButton, {}, thumb.center() + QPoint(0, 60));
    ASSERT_GE(f.Ctl->Requests.size(), 3u);
    EXPECT_EQ(f.Ctl->Requests.front().first, SB_THUMBTRACK);
    // The last entry is the end of scrolling and the one before it the final place. The check for
    // at least three entries above keeps this index valid.
    const auto &pos = f.Ctl->Requests[f.Ctl->Requests.size() - 2];
    EXPECT_EQ(pos.first, SB_THUMBPOSITION);
    // The thumb travels less than the bar's 200 pixels over 801 positions, so 60 pixels make
    // roughly 240 or more; 100 leaves room for the style.
    EXPECT_GT(pos.second, 100);
    EXPECT_EQ(f.Ctl->Requests.back().first, SB_ENDSCROLL);
    EXPECT_EQ(f.Ctl->Pos, pos.second);
    EXPECT_EQ(f.Bar()->value(), f.Ctl->Pos);
}

TEST(ScrollBarTest, CursorKindsMapToQtCursors)
{
    TScrollerForm f;
    QWidget *w = f.Ctl->Widget();
    f.Ctl->SetCursor(crHandPoint);
    EXPECT_EQ(w->cursor().shape(), Qt::PointingHandCursor);
    f.Ctl->SetCursor(crIBeam);
    EXPECT_EQ(w->cursor().shape(), Qt::IBeamCursor);
    f.Ctl->SetCursor(crDefault);
    // The default kind has to unset the widget's cursor, not set an arrow: with the attribute
    // cleared, Qt takes the parent's cursor again.
    EXPECT_FALSE(w->testAttribute(Qt::WA_SetCursor));
    // A control made later gets the cursor set before its window existed.
    auto *late = new TScroller(f.Form.get());
    late->SetCursor(crHandPoint);
    late->SetParent(f.Form.get());
    EXPECT_EQ(late->Widget()->cursor().shape(), Qt::PointingHandCursor);
    // The screen cursor overrides every window while set.
    Screen().SetCursor(crHourGlass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(Screen().Cursor(), crHourGlass);
    // Qt's override cursor belongs to the whole application, so leaving it set would carry over
    // into later tests.
    Screen().SetCursor(crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(ScrollBarTest, RightClickOpensTheControlsMenuAtTheScreenPoint)
{
    TScrollerForm f;
    auto menu = std::make_unique<TPopupMenu>();
    int popups = 0;
    menu->OnPopup = [&](TComponent *) { ++popups; };
    f.Ctl->SetPopupMenu(menu.get());
    const QPoint at(30, 40);
    QTest::mouseClick(f.Ctl->Widget(), Qt::RightButton, {}, at);
    ASSERT_EQ(popups, 1);
    EXPECT_EQ(menu->PopupComponent, f.Ctl);
    EXPECT_EQ(menu->PopupPoint, TPoint::FromQPoint(f.Ctl->Widget()->mapToGlobal(at)));
    // A freed menu is forgotten.
    menu.reset();
    EXPECT_EQ(f.Ctl->PopupMenu(), nullptr);
    // Nothing is checked after this click: it only has to run through without reaching for the
    // freed menu.
    QTest::mouseClick(f.Ctl->Widget(), Qt::RightButton, {}, at);
}

TEST(ScrollBarTest, DragStartsPastTheThresholdAndEndsOverTheTargetWithoutAClick)
{
    TScrollerForm f;
    f.Ctl->SetBounds(0, 0, 100, 200);
    auto *target = new TScroller(f.Form.get());
    target->SetParent(f.Form.get());
    target->SetBounds(100, 0, 100, 200);
    int starts = 0, clicks = 0;
    TComponent *droppedOn = nullptr;
    TPoint droppedAt;
    f.Ctl->OnStartDrag = [&](TComponent *) { ++starts; };
    f.Ctl->OnClick = [&](TComponent *) { ++clicks; };
    f.Ctl->OnEndDrag = [&](TComponent *, TComponent *aTarget, Integer X, Integer Y) {
        droppedOn = aTarget;
        droppedAt = Point(X, Y);
    };
    QWidget *w = f.Ctl->Widget();
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(20, 20));
    // Not immediate, with a threshold of 5 pixels from the press at (20, 20): the move to (22, 22)
    // stays within it, and the one to (26, 22) is 6 pixels away across.
    f.Ctl->BeginDrag(false, 5);
    QTest::mouseMove(w, QPoint(22, 22));
    EXPECT_EQ(starts, 0);
    QTest::mouseMove(w, QPoint(26, 22));
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(f.Ctl->Dragging());
    EXPECT_EQ(Screen().Cursor(), crDrag);
    // The release goes to the source in its own coordinates, beyond its right edge. The source
    // starts at x = 0 and the target at x = 100, so the target is told 130 - 100 = 30.
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(130, 50));
    EXPECT_FALSE(f.Ctl->Dragging());
    EXPECT_EQ(Screen().Cursor(), crDefault);
    EXPECT_EQ(droppedOn, target);
    EXPECT_EQ(droppedAt, Point(30, 50));
    EXPECT_EQ(clicks, 0);
}

TEST(ScrollBarTest, HintIsAskedAgainWhenThePointerLeavesItsCursorRect)
{
    TScrollerForm f;
    f.Ctl->ShowHint = true;
    f.Ctl->ParentShowHint = false;
    QWidget *w = f.Ctl->Widget();
    // Sent by hand in place of resting the pointer for the tooltip delay. The event is used again
    // at the end.
    QHelpEvent e(QEvent::ToolTip, QPoint(20, 20), w->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(w, &e);
    THintWindow *hint = Application().HintWindow();
    ASSERT_TRUE(hint && hint->Showing());
    EXPECT_EQ(hint->Caption(), QStringLiteral("left"));
    const int asks = f.Ctl->HintAsks;
    QTest::mouseMove(w, QPoint(60, 30)); // same half: the hint stays
    EXPECT_EQ(f.Ctl->HintAsks, asks);
    QTest::mouseMove(w, QPoint(150, 30));
    EXPECT_EQ(f.Ctl->HintAsks, asks + 1);
    EXPECT_TRUE(hint->Showing());
    EXPECT_EQ(hint->Caption(), QStringLiteral("right"));
    // A place without a hint hides it.
    f.Ctl->HintLeft.clear();
    QTest::mouseMove(w, QPoint(20, 30));
    EXPECT_FALSE(hint->Showing());
    // Hints off: a request shows nothing.
    f.Ctl->ShowHint = false;
    QApplication::sendEvent(w, &e);
    EXPECT_FALSE(hint->Showing());
}

} // namespace sbtest
