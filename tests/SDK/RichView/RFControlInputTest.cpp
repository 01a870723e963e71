// The rich-item view's scroll bar, hints per item, context menu of the clicked item (shown and
// chosen from), hand cursor over links, dragging the selection, auto height inside the work
// area and page-key selection, driven by real mouse and key events offscreen.
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/RichView/RFControl.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/ui/ScrollBar.h"
#include "tests/SDK/RichView/RFTestKit.h"
#include "tests/SDK/RichView/RFViewKit.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QTest>
#include <QWindow>

using namespace rftest;
using kyttest::RenderWidget;
using kyttest::ScrollBarPartRect;

namespace rfinput {

// A view on a form that is shown from the start, since the mouse, key and drawing checks need a
// real window, with helpers for working its scroll bar by hand.
struct TInView : TFormView
{
    explicit TInView(Integer aWidth = 300, Integer aHeight = 200) : TFormView(aWidth, aHeight) { Form->Show(); }
    // Gives the Qt widget inside the bar control. Where the bar may not exist yet, ask
    // HasVertScrollBar first.
    QScrollBar *Bar() const { return View->VertScrollBar()->Widget(); }
    // Clicks the middle of one part of the bar. A part with an empty rectangle fails the test, but
    // the assertion leaves just this helper, so the caller goes on to its next line.
    void ClickBar(QStyle::SubControl aPart)
    {
        const QRect r = ScrollBarPartRect(Bar(), aPart);
        ASSERT_FALSE(r.isEmpty()) << aPart;
        QTest::mouseClick(Bar(), Qt::LeftButton, {}, r.center());
    }
};

// Builds the colour channel by channel, so it compares with constants such as clWhite whatever
// order QRgb keeps its bytes in.
TColor Px(const QImage &aImg, int x, int y)
{
    const QRgb c = aImg.pixel(x, y);
    return RGBColor(qRed(c), qGreen(c), qBlue(c));
}

// True when aAfter shows aBefore's content area moved up by aDy pixels.
bool MovedUp(const QImage &aBefore, const QImage &aAfter, int aWidth, int aDy)
{
    // Rows that both pictures hold are compared: with 200 rows and aDy 10, rows 0 to 189 of aAfter
    // against 10 to 199 of aBefore. The caller's aWidth leaves out the bar, whose thumb moves.
    for (int y = 0; y + aDy < aBefore.height(); ++y)
        for (int x = 0; x < aWidth; ++x)
            if (aAfter.pixel(x, y) != aBefore.pixel(x, y + aDy))
                return false;
    return true;
}

// A box of fixed size with a hint of its own, so a test can tell by the hint's text which item the
// view asked.
class THintLeaf : public TFixedItem
{
public:
    THintLeaf(TRFItems *aParent, Integer aWidth, Integer aHeight, QString aHint)
        : TFixedItem(aParent, aWidth, aHeight), FHint(std::move(aHint))
    {
        Include(dipMouseCapture);
    }
    QString GetHint() const override { return FHint; }
    QString FHint;
};

// A div that offers Menu for whatever item inside it was clicked and remembers that item in Asked.
// Menu is not owned and must outlive the clicks; while it is null the div has no menu to offer.
class TMenuDiv : public TRFIDiv
{
public:
    using TRFIDiv::TRFIDiv;
    TPopupMenu *GetPopupMenu(TRFItem *aItem) override
    {
        Asked = aItem;
        return Menu;
    }
    TPopupMenu *Menu = nullptr;
    TRFItem *Asked = nullptr;
};

TEST(RFControlInputTest, ScrollBarFollowsTheContentAndItsClicksScrollTheView)
{
    TInView v(300, 200);
    v.AddLines(60);
    v.View->ScrollTo(0);
    ASSERT_TRUE(v.View->HasVertScrollBar());
    TControlScrollBar *sb = v.View->VertScrollBar();
    ASSERT_TRUE(sb->Visible());
    EXPECT_TRUE(v.View->UpdateInfo().lastScrollBarYShown);
    // The bar takes its width from the content, so the client width is what remains of 300.
    const Integer cw = 300 - sb->Width();
    EXPECT_EQ(v.View->ClientWidth(), cw);
    const TScrollInfo si = sb->ScrollInfo();
    EXPECT_EQ(si.Min, 0);
    // The range is the whole content height and the page is the view's height, so the furthest
    // position is TotalHeight() - 200.
    EXPECT_EQ(si.Max, v.View->TotalHeight());
    EXPECT_EQ(si.Page, 200);
    EXPECT_EQ(si.Pos, 0);

    // The picture at offset 0 is the reference for the later comparisons, so it must be taken
    // before the first click.
    const QImage top = RenderWidget(v.W());
    v.ClickBar(QStyle::SC_ScrollBarAddLine);
    // An arrow scrolls by 10 pixels; a click in the trough, below, scrolls by the view's height of
    // 200.
    EXPECT_EQ(v.View->ScrollY(), 10);
    EXPECT_EQ(v.Bar()->value(), 10);
    EXPECT_TRUE(MovedUp(top, RenderWidget(v.W()), cw, 10));
    v.ClickBar(QStyle::SC_ScrollBarSubLine);
    EXPECT_EQ(v.View->ScrollY(), 0);

    v.ClickBar(QStyle::SC_ScrollBarAddPage);
    EXPECT_EQ(v.View->ScrollY(), 200);
    EXPECT_TRUE(MovedUp(top, RenderWidget(v.W()), cw, 200));
    EXPECT_EQ(v.Bar()->value(), 200);

    // Dragging the thumb scrolls while it moves, to where the thumb stands.
    const QRect thumb = ScrollBarPartRect(v.Bar(), QStyle::SC_ScrollBarSlider);
    QTest::mousePress(v.Bar(), Qt::LeftButton, {}, thumb.center());
    QTest::mouseMove(v.Bar(), thumb.center() + QPoint(0, 30));
    // Read while the button is still held, which shows that the view follows the thumb and does
    // not wait for the release.
    const Integer tracked = v.View->ScrollY();
    EXPECT_GT(tracked, 200);
    EXPECT_EQ(tracked, v.Bar()->sliderPosition());
    QTest::mouseMove(v.Bar(), thumb.center() + QPoint(0, 50));
    QTest::mouseRelease(v.Bar(), Qt::LeftButton, {}, thumb.center() + QPoint(0, 50));
    // The second move ends 50 pixels from the press and the first ended at 30, so the view must
    // have gone further.
    EXPECT_GT(v.View->ScrollY(), tracked);
    EXPECT_EQ(v.View->ScrollY(), v.Bar()->value());
    EXPECT_TRUE(MovedUp(top, RenderWidget(v.W()), cw, v.View->ScrollY()) || v.View->ScrollY() >= 200);

    // The other requests of the bar.
    const Integer bottom = v.View->TotalHeight() - 200;
    // One request: the scroll code, the offset to start from and the offset wanted afterwards.
    struct TCase
    {
        int Code;
        Integer From;
        Integer Want;
    };
    // The last two cases sit at the ends: a line up at 0 and a line down at the bottom must stay
    // where they are and not pass the range. Page up from the bottom goes back by the view's
    // height of 200.
    for (const TCase &k : {TCase{SB_BOTTOM, 0, bottom}, TCase{SB_PAGEUP, bottom, bottom - 200}, TCase{SB_TOP, 300, 0},
                           TCase{SB_PAGEDOWN, 0, 200}, TCase{SB_LINEUP, 0, 0}, TCase{SB_LINEDOWN, bottom, bottom}}) {
        v.View->ScrollTo(k.From);
        // The message goes straight to the view, so codes such as SB_TOP can be tried that have no
        // part of the bar to click.
        v.View->Perform(WM_VSCROLL, MAKEWPARAM(k.Code, 0), 0);
        EXPECT_EQ(v.View->ScrollY(), k.Want) << k.Code;
        EXPECT_EQ(sb->Position(), k.Want) << k.Code;
    }
}

TEST(RFControlInputTest, ScrollBarHidesWhenTheContentFitsOrItIsDisabledAndWaitsForTheBatch)
{
    TInView v(300, 200);
    v.AddLines(2);
    // Short content may leave the bar uncreated or created and hidden; both count as no bar, and
    // the first half guards the use of the second.
    EXPECT_FALSE(v.View->HasVertScrollBar() && v.View->VertScrollBar()->Visible());
    EXPECT_FALSE(v.View->UpdateInfo().lastScrollBarYShown);
    EXPECT_EQ(v.View->ClientWidth(), 300);
    // The point at x 296 of 300 lies where the bar stands when shown, so white there means that
    // the bar is not drawn, and another colour later means that it is.
    EXPECT_EQ(Px(RenderWidget(v.W()), 296, 150), clWhite);

    v.AddLines(40);
    TControlScrollBar *sb = v.View->VertScrollBar();
    EXPECT_TRUE(sb->Visible());
    EXPECT_NE(Px(RenderWidget(v.W()), 296, 150), clWhite);

    // Disabling hides the bar but keeps the object, so sb stays usable and the same bar comes back
    // when it is enabled again. Its range, page and position drop to 0 meanwhile, and the content
    // gets the full width back.
    v.View->SetDisableScrollBar(true);
    EXPECT_FALSE(sb->Visible());
    EXPECT_EQ(v.View->ClientWidth(), 300);
    const TScrollInfo off = sb->ScrollInfo();
    EXPECT_EQ(off.Max, 0);
    EXPECT_EQ(off.Page, 0);
    EXPECT_EQ(off.Pos, 0);
    EXPECT_FALSE(v.View->UpdateInfo().lastScrollBarYShown);
    EXPECT_EQ(Px(RenderWidget(v.W()), 296, 150), clWhite);
    v.View->SetDisableScrollBar(false);
    EXPECT_TRUE(sb->Visible());

    // Inside a batch the bar only learns of the change at its end.
    v.View->ScrollTo(0);
    v.View->BeginUpdate();
    v.View->ScrollTo(100);
    // The view has already moved on, and the batch just notes that the bar is owed an update.
    // EndUpdate pays that debt, so the bar's position goes from 0 to 100 in one step.
    EXPECT_TRUE(v.View->UpdateInfo().nowCalled & rfucScrollChange);
    EXPECT_EQ(sb->Position(), 0);
    v.View->EndUpdate();
    EXPECT_EQ(sb->Position(), 100);
    EXPECT_EQ(v.View->ScrollY(), 100);
}

TEST(RFControlInputTest, PostponedAutoHeightWaitsForItsMessage)
{
    TInView v(300, 50);
    // The last argument postpones the growth until a posted message arrives. The work area test
    // passes false and finds the new height right after EndUpdate.
    v.View->setAutoHeightInfo(0, 400, true);
    auto *div = new TCountingItems(v.View->Items());
    v.View->Items()->AddItem(div, true);
    v.View->BeginUpdate();
    AddFixed(div, 100, 120, true);
    v.View->EndUpdate();
    // The content is 120 high by now, but the message has not been delivered, so the view keeps
    // its 50.
    EXPECT_EQ(v.View->ClientHeight(), 50);
    // Taken before the message is delivered, so that a higher count later shows that the items
    // were told of the visible band again once the view had grown.
    const int bands = div->Messages[RFM_VISIBLE_BAND];
    // Delivers the waiting message here, so the checks below need no waiting.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(v.View->TotalHeight(), 120);
    EXPECT_EQ(v.View->Height(), 120);
    EXPECT_GT(div->Messages[RFM_VISIBLE_BAND], bands);
    // Now that it all fits, the bar is gone.
    EXPECT_FALSE(v.View->HasVertScrollBar() && v.View->VertScrollBar()->Visible());
    EXPECT_EQ(v.View->ClientWidth(), 300);
}

TEST(RFControlInputTest, HintIsTheItemsUnderThePointerAndChangesBetweenItems)
{
    TInView v(300, 100);
    v.View->ShowHint = true;
    // Lets the view go by its own ShowHint and not by the form's.
    v.View->ParentShowHint = false;
    v.View->BeginUpdate();
    auto *a = new THintLeaf(v.View->Items(), 80, 30, QStringLiteral("Первый"));
    a->setBreakLineInfo(true, false);
    v.View->Items()->AddItem(a, true);
    auto *b = new THintLeaf(v.View->Items(), 80, 30, QStringLiteral("Второй"));
    v.View->Items()->AddItem(b, true);
    v.View->EndUpdate();
    const TRect ra = a->ItemPaintRect(false);
    const TRect rb = b->ItemPaintRect(false);
    const QPoint pa((ra.Left + ra.Right) / 2, (ra.Top + ra.Bottom) / 2);
    const QPoint pb((rb.Left + rb.Right) / 2, (rb.Top + rb.Bottom) / 2);
    QTest::mouseMove(v.W(), pa);
    // The event is sent by hand instead of waiting for the hover delay. It carries the point both
    // in the widget and on the screen.
    QHelpEvent e(QEvent::ToolTip, pa, v.W()->mapToGlobal(pa));
    QApplication::sendEvent(v.W(), &e);
    THintWindow *hint = Application().HintWindow();
    ASSERT_TRUE(hint && hint->Showing());
    EXPECT_EQ(hint->Caption(), QStringLiteral("Первый"));
    // No second tooltip event is sent: with the hint already up, moving onto the other item is
    // enough to change its text.
    QTest::mouseMove(v.W(), pb);
    EXPECT_TRUE(hint->Showing());
    EXPECT_EQ(hint->Caption(), QStringLiteral("Второй"));
    // Past the items there is no hint.
    QTest::mouseMove(v.W(), QPoint(250, pb.y()));
    EXPECT_FALSE(hint->Showing());
    // The hint belongs to the application and not to this view, so it is cancelled before the next
    // test.
    Application().CancelHint();
}

TEST(RFControlInputTest, ContextMenuComesFromTheClickedItemsChainElseTheView)
{
    TInView v(300, 200);
    TPopupMenu own, itemMenu;
    TComponent *openedFor = nullptr;
    int ownOpened = 0, itemOpened = 0;
    own.OnPopup = [&](TComponent *) { ++ownOpened; };
    itemMenu.OnPopup = [&](TComponent *aMenu) {
        ++itemOpened;
        // Read while the menu is opening, as this is when a handler needs to know whom the menu
        // was opened for.
        openedFor = static_cast<TPopupMenu *>(aMenu)->PopupComponent;
    };
    v.View->SetPopupMenu(&own);
    v.View->BeginUpdate();
    v.View->Items()->AddText(QStringLiteral("plain text"), 0, -1, true);
    auto *div = new TMenuDiv(v.View->Items());
    div->Menu = &itemMenu;
    v.View->Items()->AddItem(div, true);
    div->AddText(QStringLiteral("inside the div"), 0, -1, true);
    v.View->EndUpdate();
    v.View->ScrollTo(0);
    TRFItem *inner = div->GetItemByIndex(0);
    // The point is found from a position 3 bytes into the text, so the click lands on the text
    // item inside the div whatever the font.
    QTest::mouseClick(v.W(), Qt::RightButton, {}, v.PointOf(inner->ByteStart() + 3));
    EXPECT_EQ(itemOpened, 1);
    EXPECT_EQ(ownOpened, 0);
    // The menu comes from the div, yet it is opened on behalf of the view. The div, for its part,
    // was asked about the text item that was clicked and not about itself.
    EXPECT_EQ(openedFor, v.View);
    EXPECT_EQ(div->Asked, inner);
    TRFItem *plain = v.View->Items()->GetItemByIndex(0);
    // This text stands outside the div, so nothing on its way up offers a menu and the view's own
    // one opens. The other count must stay at 1.
    QTest::mouseClick(v.W(), Qt::RightButton, {}, v.PointOf(plain->ByteStart() + 3));
    EXPECT_EQ(ownOpened, 1);
    EXPECT_EQ(itemOpened, 1);
}

TEST(RFControlInputTest, TheContextMenuOpensAtTheClickAndRunsTheChosenItem)
{
    TInView v(300, 200);
    TExPopupMenu menu;
    int copied = 0, opened = 0;
    AddExMenuItem(menu.Items(), QString(), QStringLiteral("Открыть"), -1, [&](TComponent *) { ++opened; });
    AddExMenuItem(menu.Items(), QString(), QStringLiteral("Копировать"), -1, [&](TComponent *) { ++copied; });
    v.View->BeginUpdate();
    auto *div = new TMenuDiv(v.View->Items());
    div->Menu = &menu;
    v.View->Items()->AddItem(div, true);
    div->AddText(QStringLiteral("a message with a menu"), 0, -1, true);
    v.View->EndUpdate();
    v.View->ScrollTo(0);
    const QPoint at = v.PointOf(div->GetItemByIndex(0)->ByteStart() + 3);
    QTest::mouseClick(v.W(), Qt::RightButton, {}, at);
    // The click returns while the menu is still open, so the test can look at the window and then
    // drive it with keys.
    ASSERT_TRUE(menu.Tracking());
    TPopupMenuWindow *w = menu.Window();
    EXPECT_EQ(w->BoundsRect().TopLeft(), TPoint::FromQPoint(v.W()->mapToGlobal(at)));
    EXPECT_EQ(menu.PopupComponent, v.View);
    // The keys go to the form's window, which keeps receiving them while the menu is open and
    // passes them on.
    QWindow *form = v.Form->Widget()->windowHandle();
    // The first Down selects the first entry and the second Down the second, so Return runs the
    // copy entry and not the open one.
    QTest::keyClick(form, Qt::Key_Down);
    QTest::keyClick(form, Qt::Key_Down);
    QTest::keyClick(form, Qt::Key_Return);
    EXPECT_FALSE(menu.Tracking());
    // The menu closes at once, but the chosen entry's handler may run a little later through the
    // event loop, so its effect is waited for.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return copied == 1; }));
    EXPECT_EQ(opened, 0);
}

TEST(RFControlInputTest, PointerIsAHandOverLinksOnly)
{
    TInView v(300, 100);
    // Registers the address with the view and gives the id that AddText takes for linked text; -1
    // in that place means no link.
    const Integer link = v.View->GetUrlID(QStringLiteral("https://kyt.example/a"));
    v.View->BeginUpdate();
    v.View->Items()->AddText(QStringLiteral("plain "), 0, -1, true);
    v.View->Items()->AddText(QStringLiteral("linked"), 0, link, false);
    v.View->EndUpdate();
    v.View->ScrollTo(0);
    TRFItem *plain = v.View->Items()->GetItemByIndex(0);
    TRFItem *linked = v.View->Items()->GetItemByIndex(1);
    QTest::mouseMove(v.W(), v.PointOf(linked->ByteStart() + 2));
    EXPECT_EQ(v.W()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(v.W(), v.PointOf(plain->ByteStart() + 2));
    // Off a link the view drops its cursor instead of setting an arrow, so the widget takes over
    // its parent's. The attribute shows this where the shape alone would not.
    EXPECT_FALSE(v.W()->testAttribute(Qt::WA_SetCursor));
    // A cursor forced on the whole screen (busy) is left alone.
    Screen().SetCursor(crHourGlass);
    QTest::mouseMove(v.W(), v.PointOf(linked->ByteStart() + 3));
    EXPECT_FALSE(v.W()->testAttribute(Qt::WA_SetCursor));
    // The screen's cursor is shared by the whole program, so it is set back for the tests that
    // follow.
    Screen().SetCursor(crDefault);
}

TEST(RFControlInputTest, PressInsideTheSelectionDragsItAway)
{
    TInView v(300, 100);
    v.View->BeginUpdate();
    v.View->Items()->AddText(QStringLiteral("alpha beta gamma"), 0, -1, true);
    v.View->EndUpdate();
    v.View->ScrollTo(0);
    TRFItem *t = v.View->Items()->GetItemByIndex(0);
    // In alpha beta gamma the word beta begins 6 bytes in and is 4 long, so the press at byte 8
    // below falls in the middle of the selection.
    v.View->SetSelBounds(t->ByteStart() + 6, 4, false);
    ASSERT_EQ(v.View->GetSelText(), QStringLiteral("beta"));
    int starts = 0, ends = 0, clicks = 0;
    v.View->OnStartDrag = [&](TComponent *) { ++starts; };
    v.View->OnEndDrag = [&](TComponent *, TComponent *, Integer, Integer) { ++ends; };
    v.View->OnClick = [&](TComponent *) { ++clicks; };
    const QPoint p = v.PointOf(t->ByteStart() + 8);
    QTest::mousePress(v.W(), Qt::LeftButton, {}, p);
    QTest::mouseMove(v.W(), p + QPoint(2, 0)); // below the threshold: nothing yet
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(v.View->GetSelText(), QStringLiteral("beta"));
    // One pixel past the threshold is the first place where the press must become a drag. Until
    // then it could still turn out to be a click.
    QTest::mouseMove(v.W(), p + QPoint(DragThreshold() + 1, 0));
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(v.View->Dragging());
    QTest::mouseMove(v.W(), p + QPoint(DragThreshold() + 30, 0));
    QTest::mouseRelease(v.W(), Qt::LeftButton, {}, p + QPoint(DragThreshold() + 30, 0));
    EXPECT_EQ(ends, 1);
    // The selection went with the drag, untouched; no click came of it.
    EXPECT_EQ(v.View->GetSelText(), QStringLiteral("beta"));
    EXPECT_EQ(clicks, 0);
    // The click handler survived the drag.
    QTest::mouseClick(v.W(), Qt::LeftButton, {}, QPoint(5, 80));
    EXPECT_EQ(clicks, 1);
}

TEST(RFControlInputTest, AutoHeightGrowsTheFormOnlyWithinItsWorkArea)
{
    kyttest::TScopedScreen screen({kyttest::MakeMonitor(0, Rect(0, 0, 1000, 600), 96, true)}); // work area to 560
    // Declared before the form, so the styles outlive the view that points to them.
    TRFStyles styles;
    auto form = std::make_unique<TForm>();
    form->SetBounds(100, 200, 300, 150);
    auto *view = new TRFControl(form.get());
    view->SetStyles(&styles);
    view->SetParent(form.get());
    // The view fills the form, so when it asks for more height it is the form that has to grow.
    view->SetAlign(alClient);
    view->setAutoHeightInfo(0, 0, false);
    view->BeginUpdate();
    AddFixed(view->Items(), 100, 2000, true);
    view->EndUpdate();
    // The content wants 2000 pixels, but the work area ends at 560. The form stops 10 pixels short
    // of it at both ends, which gives 540, and moves up from 200 to 10 to fit.
    EXPECT_EQ(form->Height(), 560 - 20);
    EXPECT_EQ(form->Top(), 10);
    // Shrinking stops at 100 px (the view, which would follow its content again, goes first).
    delete view;
    TAutoHeightInfo::setHeightOf(form.get(), 10, false);
    EXPECT_EQ(form->Height(), 100);
    // Asked for 10 pixels, the form stops at 100 and shrinks about its middle: it loses 440, half
    // of that from above, so its top goes from 10 to 230.
    EXPECT_EQ(form->Top(), 10 + (540 - 100) / 2);
}

TEST(RFControlInputTest, ShiftPageKeysMoveTheCursorAScreenAndExtendTheSelection)
{
    TInView v(300, 100);
    v.AddLines(40);
    v.View->ScrollTo(0);
    TRFItem *first = v.View->Items()->GetItemByIndex(1);
    const Integer start = first->ByteStart() + 2;
    // A selection of length 0 just places the cursor, which becomes the fixed end that the Shift
    // keys extend from.
    v.View->SetSelBounds(start, 0, false);
    ASSERT_EQ(v.View->CursorPos(), start);

    QTest::keyClick(v.W(), Qt::Key_PageDown, Qt::ShiftModifier);
    const Integer down = v.View->CursorPos();
    TRFItem *at = v.View->Items()->GetItemAtBytePos(down);
    ASSERT_NE(at, nullptr);
    const Integer lineH = v.View->Items()->GetItemByIndex(2)->Top() - first->Top();
    // The cursor moves by the view's height of 100, but it has to land on a line, so the distance
    // may be off by up to one line.
    EXPECT_NEAR(at->Top() - first->Top(), 100, lineH);
    EXPECT_EQ(v.View->SelStart(), start);
    EXPECT_EQ(v.View->SelLength(), down - start);
    // Kept in view.
    const TRect c = v.View->Items()->GetCursorExtent(down);
    EXPECT_GE(c.Top, v.View->ScrollY());
    EXPECT_LE(c.Bottom, v.View->ScrollY() + v.View->ClientHeight());

    QTest::keyClick(v.W(), Qt::Key_PageUp, Qt::ShiftModifier);
    // Page up comes back to the line it started from but may land a character beside the old
    // place. Hence the start is the smaller of the two positions and a selection of one is
    // allowed.
    EXPECT_EQ(v.View->Items()->GetItemAtBytePos(v.View->CursorPos()), first);
    EXPECT_EQ(v.View->SelStart(), std::min(start, v.View->CursorPos()));
    EXPECT_LE(v.View->SelLength(), 1);

    // Without Shift the page keys only scroll; with Ctrl they do nothing.
    v.View->SetSelBounds(start, 5, false);
    const Integer y = v.View->ScrollY();
    QTest::keyClick(v.W(), Qt::Key_PageDown);
    // Without Shift the view scrolls by its own height, while the selection of 5 stays as it was.
    EXPECT_EQ(v.View->ScrollY(), y + v.View->ClientHeight());
    EXPECT_EQ(v.View->SelLength(), 5);
    QTest::keyClick(v.W(), Qt::Key_PageDown, Qt::ControlModifier);
    QTest::keyClick(v.W(), Qt::Key_PageUp, Qt::ShiftModifier | Qt::ControlModifier);
    // Still the offset reached by the plain page down, so neither key pressed with Ctrl scrolled
    // the view or touched the selection, even with Shift held as well.
    EXPECT_EQ(v.View->ScrollY(), y + v.View->ClientHeight());
    EXPECT_EQ(v.View->SelStart(), start);
    EXPECT_EQ(v.View->SelLength(), 5);
}

} // namespace rfinput
