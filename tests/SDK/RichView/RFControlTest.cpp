// The rich-item view as a window: batches and coalesced formatting, scrolling, links,
// timers and messages, painting with the caret, and selection driven by real mouse and key
// events offscreen.
#include "SDK/Controls/DPIScaled.h"
#include "SDK/RichView/NinePatch.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFPaint.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"
#include "tests/SDK/RichView/RFTestKit.h"
#include "tests/SDK/RichView/RFViewKit.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QTest>
#include <QWheelEvent>

#include <limits>

using namespace rftest;
using kyttest::RenderWidget;

namespace {

// The largest Integer stands for an open-ended length in the range tests, and -MaxInt - 1 gives
// the smallest value without overflowing on the way.
constexpr Integer MaxInt = std::numeric_limits<Integer>::max();

// Counts the view's notifications on top of the form and view set up by TFormView. The handlers
// hold this pointer, so an instance must stay where it was built: don't copy or move it.
struct TView : TFormView
{
    // Layouts reported so far. A test that formats during its setup has to compare with a value
    // saved earlier, as TimersActByTheirIds does.
    int Formatted = 0;
    int SelChanged = 0;

    // The handlers go in after the base constructor has made View. A test may replace them, and
    // then the matching counter stops moving.
    explicit TView(Integer aWidth = 300, Integer aHeight = 200) : TFormView(aWidth, aHeight)
    {
        View->OnFormatted = [this](TComponent *) { ++Formatted; };
        View->OnSelChanged = [this](TComponent *) { ++SelChanged; };
    }
    // Sends one wheel event straight to the widget, so the scroll position can be checked as soon
    // as this returns. One notch is 120, and a negative delta scrolls down. The pointer is put at
    // 50, 50, so the view must be larger than that.
    void Wheel(int aDelta, Qt::KeyboardModifiers aMods = {})
    {
        QWheelEvent e(QPointF(50, 50), QPointF(W()->mapToGlobal(QPoint(50, 50))), QPoint(), QPoint(0, aDelta), Qt::NoButton,
                      aMods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(W(), &e);
    }
};

// Drops the alpha of a rendered pixel so that it compares directly with a style colour that went
// through ColorToRGB. The point must lie inside the image.
TColor ViewPx(const QImage &aImg, int x, int y)
{
    const QRgb c = aImg.pixel(x, y);
    return RGBColor(qRed(c), qGreen(c), qBlue(c));
}

} // namespace

TEST(RFControlTest, ScrollToClampsAndShortContentSitsAtTheBottom)
{
    TView v(200, 400);
    v.View->BeginUpdate();
    AddFixed(v.View->Items(), 100, 300, true);
    v.View->EndUpdate();
    ASSERT_EQ(v.View->TotalHeight(), 300);
    v.View->ScrollTo(0);
    // The content is 100 pixels shorter than the view, so the lowest position is 300 - 400 = -100:
    // the free space ends up above the content.
    EXPECT_EQ(v.View->ScrollY(), -100);
    // A negative target is cut to 0, not to the short content's own limit. On short content -5
    // therefore shows the top, while 0 gives the bottom position.
    v.View->ScrollTo(-5);
    EXPECT_EQ(v.View->ScrollY(), 0);

    TView tall(200, 100);
    tall.View->BeginUpdate();
    AddFixed(tall.View->Items(), 100, 300, true);
    tall.View->EndUpdate();
    tall.View->ScrollTo(-5);
    EXPECT_EQ(tall.View->ScrollY(), 0);
    tall.View->ScrollTo(1000);
    // The end of long content is its height less that of the view, 300 - 100 = 200, whatever
    // larger target is asked for.
    EXPECT_EQ(tall.View->ScrollY(), 200);

    // A resize keeps short content at the bottom instead of sending it to the top.
    v.View->ScrollTo(0);
    ASSERT_EQ(v.View->ScrollY(), -100);
    v.View->SetBounds(0, 0, 200, 350);
    const QImage shown = RenderWidget(v.W()); // delivers the size change
    // The new height gives 300 - 350 = -50, so the position was worked out again and not just kept
    // at -100.
    EXPECT_EQ(v.View->ScrollY(), -50);
}

// With ShortContentAtTop short content stands at the top, on every way it gets there (the
// switch itself, a scroll to any place, a resize); longer content scrolls as before.
TEST(RFControlTest, ShortContentAtTopKeepsShortContentAtTheTop)
{
    TView v(200, 400);
    v.View->BeginUpdate();
    AddFixed(v.View->Items(), 100, 300, true);
    v.View->EndUpdate();
    v.View->ScrollTo(0);
    ASSERT_EQ(v.View->ScrollY(), -100);
    // The switch has to move the content itself: no scroll or format follows before the check.
    v.View->SetShortContentAtTop(true);
    EXPECT_EQ(v.View->ScrollY(), 0);
    // One target above the content, one at its start, one inside it and one far past its end, and
    // all of them must give the same place.
    for (Integer target : {-5, 0, 50, 1000}) {
        v.View->ScrollTo(target);
        EXPECT_EQ(v.View->ScrollY(), 0) << target;
    }
    v.View->SetBounds(0, 0, 200, 350);
    (void)RenderWidget(v.W());
    EXPECT_EQ(v.View->ScrollY(), 0);

    // Turning the switch off also acts at once, and with the height after the resize: 300 - 350 =
    // -50.
    v.View->SetShortContentAtTop(false);
    EXPECT_EQ(v.View->ScrollY(), -50);

    TView tall(200, 100);
    // Here the switch is on before there is any content, and it must not change the limit of
    // content taller than the view.
    tall.View->SetShortContentAtTop(true);
    tall.View->BeginUpdate();
    AddFixed(tall.View->Items(), 100, 300, true);
    tall.View->EndUpdate();
    tall.View->ScrollTo(1000);
    EXPECT_EQ(tall.View->ScrollY(), 200);
}

TEST(RFControlTest, WheelNotchScrollsThreeLinesOrAScreenWithCtrl)
{
    TView v(200, 200);
    v.View->BeginUpdate();
    AddFixed(v.View->Items(), 100, 2000, true);
    v.View->EndUpdate();
    v.View->ScrollTo(0);
    // One notch down is three lines of 18 pixels, hence 54.
    v.Wheel(-120);
    EXPECT_EQ(v.View->ScrollY(), 54);
    // With Ctrl a notch moves by the height of the view: 54 + 200 = 254.
    v.Wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(v.View->ScrollY(), 254);
    // With Shift the wheel leaves the vertical position alone. The notch goes up, where there is
    // room to scroll, so an unchanged 254 can't come from the limit at the end.
    v.Wheel(120, Qt::ShiftModifier);
    EXPECT_EQ(v.View->ScrollY(), 254);
}

TEST(RFControlTest, ScrollToByteRangeKeepsFortyPixelsOfMargin)
{
    TView v(300, 100);
    v.AddLines(40);
    v.View->ScrollTo(0);
    const Integer far = v.View->Items()->GetItemByIndex(20)->ByteStart();
    // A length of 0 makes the range a single position. It lies below the view, so the view moves
    // only until the cursor's bottom edge is 40 pixels above the lower edge.
    v.View->ScrollToByteRange(far, 0);
    const TRect c = v.View->Items()->GetCursorExtent(far);
    EXPECT_EQ(c.Bottom + 40 - v.View->ClientHeight(), v.View->ScrollY());
    const Integer near = v.View->Items()->GetItemByIndex(2)->ByteStart();
    v.View->ScrollToByteRange(near, 0);
    // Coming from below, the margin is kept above the cursor instead. Near the start there may be
    // less than 40 pixels above it, so the expected position is cut at 0.
    EXPECT_EQ(v.View->ScrollY(), std::max(0, v.View->Items()->GetCursorExtent(near).Top - 40));
}

TEST(RFControlTest, LinksAndLocalParagraphStyles)
{
    TView v;
    // An empty address gets no id; -1 is also what the tests pass for text without a link.
    EXPECT_EQ(v.View->GetUrlID(QString()), -1);
    EXPECT_EQ(v.View->GetUrlID(QStringLiteral("https://kyt.example/a")), 1);
    // Addresses are compared without regard to case, so this finds the first entry and adds none.
    // The next new address therefore gets 2 and not 3.
    EXPECT_EQ(v.View->GetUrlID(QStringLiteral("HTTPS://KYT.example/A")), 1);
    EXPECT_EQ(v.View->GetUrlID(QStringLiteral("https://kyt.example/b")), 2);

    TRFParaStyle ps;
    InitParaStyle(ps);
    ps.BackColor = clRed;
    // Ids of the view's own styles start at -99 and count down, which keeps them apart from the
    // table's ids. The same record is changed and added again below, so the view must have kept
    // the first colour apart from it.
    EXPECT_EQ(v.View->addLocalParaStyleNo(ps), -99);
    ps.BackColor = clBlue;
    EXPECT_EQ(v.View->addLocalParaStyleNo(ps), -100);
    TRFParaStyle got;
    v.View->FillRecParaStyle(nullptr, -100, got);
    EXPECT_EQ(got.BackColor, clBlue);
    // An id beyond the local list falls back to the style table.
    TRFParaStyle table;
    // The expected colour is read from the style table itself, so the check holds whatever default
    // the table has.
    v.Styles.defFillRecParaStyle(-101, table);
    v.View->FillRecParaStyle(nullptr, -101, got);
    EXPECT_EQ(got.BackColor, table.BackColor);
}

TEST(RFControlTest, BatchesFormatOnceAndChangesCoalesceOnTheirTimer)
{
    TView v;
    v.View->BeginUpdate();
    v.View->Items()->AddText(QStringLiteral("one"), 0, -1, true);
    // Inside a batch Format does no layout, and its result is only required to be below 1.
    EXPECT_LT(v.View->Format(false), 0 + 1);
    v.View->Format(false);
    // Batches nest: the inner EndUpdate must not format, because the outer one is still open.
    v.View->BeginUpdate();
    v.View->EndUpdate();
    EXPECT_EQ(v.Formatted, 0);
    // Closing the outermost batch does the layout once, however many Format calls were made inside
    // it.
    v.View->EndUpdate();
    EXPECT_EQ(v.Formatted, 1);

    // A change outside a batch is formatted when the coalescing timer fires, once.
    auto *t = static_cast<TRFIText *>(v.View->Items()->getFirst());
    t->SetText(QStringLiteral("one two"));
    t->SetText(QStringLiteral("one two three"));
    EXPECT_EQ(v.Formatted, 1);
    // The timer message is delivered by hand, so the test neither waits nor depends on the event
    // loop. Both text changes above are covered by this one layout.
    v.View->Perform(WM_TIMER, RF_TIMER_ITEM_CHANGE, 0);
    EXPECT_EQ(v.Formatted, 2);
    // The first item starts at position 1 and "one two three" has 13 characters, so the content
    // ends at 14.
    EXPECT_EQ(v.View->ContentEnd(), 1 + 13);
    // With no change waiting, a further tick of the same timer must not format again.
    v.View->Perform(WM_TIMER, RF_TIMER_ITEM_CHANGE, 0);
    EXPECT_EQ(v.Formatted, 2);
}

TEST(RFControlTest, PicturesArrivedFormatsAtTheSameWidthThenReports)
{
    TView v;
    v.AddLines(2);
    std::vector<std::string> order;
    // This takes the place of the counting handler of TView, because here the order of the two
    // events matters and not their number.
    v.View->OnFormatted = [&](TComponent *) { order.push_back("formatted"); };
    v.View->OnImagesDone = [&](TComponent *) { order.push_back("images"); };
    // The layout must be reported first, so that a handler of OnImagesDone already finds the new
    // sizes.
    v.View->Perform(RFCM_IMAGES_DONE, 0, 0);
    EXPECT_EQ(order, (std::vector<std::string>{"formatted", "images"}));
}

TEST(RFControlTest, SelectionBoundsAndBatchedNotification)
{
    TView v;
    v.AddLines(3);
    const Integer end = v.View->ContentEnd();
    struct TCase
    {
        Integer Start, Length, WantStart, WantLength;
    };
    // A length of -1 means up to the end, while another negative length such as -7 selects
    // nothing. A start below 0 moves to 0 and keeps the length: -3 with 2 gives 0 with 2. A start
    // past the end gives an empty selection at the end. The cases with MaxInt would overflow if
    // start and length were simply added.
    for (const TCase &k : {TCase{5, -1, 5, end - 5}, TCase{5, -7, 5, 0}, TCase{-3, 2, 0, 2}, TCase{4, 10000, 4, end - 4},
                           TCase{end + 9, 1, end, 0}, TCase{5, MaxInt, 5, end - 5},
                           TCase{MaxInt, MaxInt, end, 0}, TCase{-MaxInt - 1, MaxInt, 0, end}}) {
        v.View->SetSelBounds(k.Start, k.Length, false);
        EXPECT_EQ(v.View->SelStart(), k.WantStart) << k.Start << "," << k.Length;
        EXPECT_EQ(v.View->SelLength(), k.WantLength) << k.Start << "," << k.Length;
    }
    v.View->Options |= rfoDisableTextSelection;
    // With text selection disabled, a request for five characters still leaves an empty selection.
    v.View->SetSelBounds(1, 5, false);
    EXPECT_EQ(v.View->SelLength(), 0);
    v.View->Options &= ~rfoDisableTextSelection;

    // The cases above have raised the counter, so it starts again from zero here.
    v.SelChanged = 0;
    v.View->BeginUpdate();
    v.View->SetSelBounds(2, 3, false);
    v.View->SetSelBounds(3, 3, false);
    EXPECT_EQ(v.SelChanged, 0);
    // Two changes inside the batch are reported together, once, when it closes.
    v.View->EndUpdate();
    EXPECT_EQ(v.SelChanged, 1);
}

TEST(RFControlTest, MouseDragSelectsAndCtrlCCopies)
{
    TView v;
    v.Form->Show();
    v.View->BeginUpdate();
    v.View->Items()->AddText(QStringLiteral("Добрый день, коллеги"), 0, -1, true);
    v.View->Items()->AddText(QStringLiteral("second line"), 0, -1, true);
    v.View->EndUpdate();
    v.View->ScrollTo(0);
    auto *first = v.View->Items()->GetItemByIndex(0);
    // One pixel to the right, so that the press falls inside the first character and not on its
    // very edge.
    const QPoint a = v.PointOf(first->ByteStart()) + QPoint(1, 0);
    const QPoint b = v.PointOf(first->ByteStart() + 6);
    QTest::mousePress(v.W(), Qt::LeftButton, {}, a);
    QTest::mouseMove(v.W(), b);
    QTest::mouseRelease(v.W(), Qt::LeftButton, {}, b);
    EXPECT_EQ(v.View->SelStart(), first->ByteStart());
    // Positions count characters, not encoded bytes: the six Cyrillic letters give a length of 6,
    // though UTF-8 needs twelve bytes for them.
    EXPECT_EQ(v.View->SelLength(), 6);
    EXPECT_EQ(v.View->GetSelText(), QStringLiteral("Добрый"));

    // The selection is drawn in the selection colour.
    const QImage img = RenderWidget(v.W());
    // Whether the view has the focus depends on the platform the test runs on, so the expected
    // colour follows the actual state.
    const TColor sel = ColorToRGB(v.View->Focused() ? v.Styles.FocSelBgColor() : v.Styles.UnfocSelBgColor());
    // The probed point must hit background and not a letter. If the font or the text changes, it
    // may need another offset.
    EXPECT_EQ(ViewPx(img, a.x() + 1, v.PointOf(first->ByteStart()).y() - 6), sel);

    QTest::keyClick(v.W(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Добрый"));

    v.View->SelectAll();
    // Each item was added on a line of its own, so the copied text has a CR LF between them and
    // none after the last.
    EXPECT_EQ(v.View->GetSelText(), QStringLiteral("Добрый день, коллеги\r\nsecond line"));
}

TEST(RFControlTest, DoubleClickSelectsAWordAndTripleClickTheLine)
{
    TView v;
    v.Form->Show();
    v.View->BeginUpdate();
    v.View->Items()->AddText(QStringLiteral("alpha beta gamma"), 0, -1, true);
    v.View->Items()->AddText(QStringLiteral("next"), 0, -1, true);
    v.View->EndUpdate();
    v.View->ScrollTo(0);
    auto *t = v.View->Items()->GetItemByIndex(0);
    // In "alpha beta gamma" the word "beta" takes offsets 6 to 9, so offset 8 points into the
    // middle of it.
    const QPoint p = v.PointOf(t->ByteStart() + 8);
    QTest::mouseClick(v.W(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(v.W(), Qt::LeftButton, {}, p);
    EXPECT_EQ(v.View->GetSelText(), QStringLiteral("beta"));
    // A click right after the double click at the same point counts as the third one. Nothing may
    // come between these calls, or it would begin a new series.
    QTest::mouseClick(v.W(), Qt::LeftButton, {}, p);
    EXPECT_EQ(v.View->GetSelText(), QStringLiteral("alpha beta gamma"));
}

TEST(RFControlTest, ShiftKeysExtendTheSelection)
{
    TView v;
    v.Form->Show();
    v.View->BeginUpdate();
    v.View->Items()->AddText(QStringLiteral("first line"), 0, -1, true);
    v.View->Items()->AddText(QStringLiteral("second line"), 0, -1, true);
    v.View->EndUpdate();
    v.View->ScrollTo(0);
    auto *second = v.View->Items()->GetItemByIndex(1);
    // An empty selection fixes the anchor at 2. The Shift keys below move only the other end, so
    // SelStart must stay 2 throughout.
    v.View->SetSelBounds(2, 0, false);
    QTest::keyClick(v.W(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(v.W(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(v.View->SelStart(), 2);
    EXPECT_EQ(v.View->SelLength(), 2);
    QTest::keyClick(v.W(), Qt::Key_Down, Qt::ShiftModifier);
    // Down keeps the horizontal place, not the character count. Letter widths depend on the font,
    // so the test accepts a span of positions in the second line.
    EXPECT_GT(v.View->CursorPos(), second->ByteStart());
    EXPECT_LT(v.View->CursorPos(), second->ByteStart() + 6);
    EXPECT_EQ(v.View->SelStart(), 2);
    // Nothing follows the last line: the cursor goes to the end of the content.
    QTest::keyClick(v.W(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(v.View->CursorPos(), v.View->ContentEnd());
    EXPECT_EQ(v.View->SelStart(), 2);
    EXPECT_EQ(v.View->SelLength(), v.View->ContentEnd() - 2);
    QTest::keyClick(v.W(), Qt::Key_A, Qt::ControlModifier);
    // Select all begins at position 0, before the first item's text, so its length equals
    // ContentEnd.
    EXPECT_EQ(v.View->SelLength(), v.View->ContentEnd());
}

TEST(RFControlTest, RangesToTheEndOfTheContentDoNotOverflow)
{
    // MaxInt is the usual "to the end": every operation that takes a start and a length
    // cuts the range without adding them.
    TView v(300, 100);
    v.AddLines(4);
    const Integer end = v.View->ContentEnd();
    EXPECT_EQ(v.View->GetTextByRange(MakeRange(1, MaxInt), false), v.View->GetTextByRange(MakeRange(1, end), false));
    // For a search, -1 and MaxInt mean the same: up to the end of the content.
    EXPECT_EQ(v.View->FindText(1, MaxInt, QStringLiteral("line 3"), rfsoDown), v.View->FindText(1, -1, QStringLiteral("line 3"), rfsoDown));
    EXPECT_EQ(v.View->FindText(MaxInt, MaxInt, QStringLiteral("line"), rfsoDown), -1);
    std::vector<TRFItem *> leaves;
    // The range begins inside the first line, which is split there. Its tail and the three lines
    // after it make four leaves.
    v.View->FillAndExpandItemsRange(&leaves, MakeRange(3, MaxInt), true);
    EXPECT_EQ(leaves.size(), 4u);
    v.View->ScrollToByteRange(1, MaxInt);
    // A start past the end counts as the end, so the view stops at its lowest position.
    v.View->ScrollToByteRange(MaxInt, MaxInt);
    EXPECT_EQ(v.View->ScrollY(), v.View->TotalHeight() - v.View->ClientHeight());
    TRFRange common;
    // The first range starts at 5 and the second covers 3 to 6, so they share 5 and 6: start 5,
    // length 2. The result is 0 for an overlap and -1 when the second range lies wholly before the
    // first.
    EXPECT_EQ(GetRangesCross(5, MaxInt, 3, 4, &common), 0);
    EXPECT_EQ(common.Start, 5);
    EXPECT_EQ(common.Length, 2);
    EXPECT_EQ(GetRangesCross(MaxInt, MaxInt, 3, 4, &common), -1);
}

TEST(RFControlTest, ShiftDownFromTheEndOfABubbleGoesToTheFirstLineOfTheNext)
{
    TView v(300, 300);
    v.Form->Show();
    TRFParaStyle bubble;
    InitParaStyle(bubble);
    bubble.Margin = TRect(6, 4, 60, 4);
    bubble.TextMargin = TRect(10, 6, 10, 6);
    const Integer para = v.View->addLocalParaStyleNo(bubble);
    v.View->BeginUpdate();
    // Builds one bubble of two lines: items 0 and 1 share the header line, since the second is
    // added without a line break, and item 2 is the text below.
    auto message = [&](const QString &aWho, const QString &aTime, const QString &aText) {
        TRFItems *div = v.View->Items()->AddParagraph(para);
        div->AddText(aWho, 0, -1, true);
        div->AddText(QStringLiteral("  ") + aTime, 0, -1, false);
        div->AddText(aText, 0, -1, true);
        return div;
    };
    TRFItems *m1 = message(QStringLiteral("Иванов Пётр"), QStringLiteral("10:42"), QStringLiteral("Добрый день!"));
    TRFItems *m2 = message(QStringLiteral("Вы"), QStringLiteral("10:45"), QStringLiteral("Договор здесь"));
    message(QStringLiteral("Иванов Пётр"), QStringLiteral("10:47"), QStringLiteral("Спасибо, получил."));
    v.View->EndUpdate();
    v.View->ScrollTo(0);

    // The cursor at the end of the first bubble's text, which is also the second bubble's
    // own position: the line below it is the second bubble's header.
    const Integer start = m1->ByteEnd();
    v.View->SetSelBounds(start, 0, false);
    ASSERT_EQ(v.View->CursorPos(), start);
    QTest::keyClick(v.W(), Qt::Key_Down, Qt::ShiftModifier);
    TRFItem *at = v.View->Items()->GetItemAtBytePos(v.View->CursorPos());
    ASSERT_NE(at, nullptr);
    // Which of the two header items is hit depends on the cursor's horizontal place and the font.
    // Item 2 would mean that the header line had been skipped.
    EXPECT_TRUE(at == m2->GetItemByIndex(0) || at == m2->GetItemByIndex(1)) << at->Text().toStdString();
    EXPECT_EQ(v.View->SelStart(), start);
}

TEST(RFControlTest, MouseSelectionBeyondTheBottomAutoScrolls)
{
    TView v(300, 100);
    // The form is much taller than the view, so the pointer can be far below the view and still
    // over the form.
    v.Form->SetBounds(0, 0, 300, 800);
    v.Form->Show();
    v.AddLines(80);
    v.View->ScrollTo(0);
    const QPoint a = v.PointOf(v.View->Items()->getFirst()->ByteStart() + 1);
    QTest::mousePress(v.W(), Qt::LeftButton, {}, a);
    QTest::mouseMove(v.W(), QPoint(20, 100 + 500));
    // The distance is measured from the lower edge of the view: 600 - 100 = 500.
    EXPECT_EQ(v.View->AutoScrollDistance(), 500);
    v.View->Perform(WM_TIMER, RF_TIMER_AUTO_SCROLL, 0);
    // The step grows with the distance: a tick at 500 pixels scrolls by 260, and the tick at 10
    // pixels further down adds only 3, which makes 263.
    EXPECT_EQ(v.View->ScrollY(), 260);
    QTest::mouseMove(v.W(), QPoint(20, 100 + 10));
    v.View->Perform(WM_TIMER, RF_TIMER_AUTO_SCROLL, 0);
    EXPECT_EQ(v.View->ScrollY(), 263);
    QTest::mouseRelease(v.W(), Qt::LeftButton, {}, QPoint(20, 100 + 10));
    // Releasing the button ends the automatic scrolling but keeps what was selected.
    EXPECT_EQ(v.View->AutoScrollDistance(), 0);
    EXPECT_GT(v.View->SelLength(), 0);
}

TEST(RFControlTest, RightClickSelectsTheWholeLinkRun)
{
    TView v;
    v.Form->Show();
    const Integer link = v.View->GetUrlID(QStringLiteral("https://kyt.example/doc"));
    v.View->BeginUpdate();
    v.View->Items()->AddText(QStringLiteral("see "), 0, -1, true);
    // This item and the next share one link id and stand side by side, which makes them a single
    // run although they are separate items.
    v.View->Items()->AddText(QStringLiteral("the "), 0, link, false);
    v.View->Items()->AddText(QStringLiteral("document"), 0, link, false);
    v.View->Items()->AddText(QStringLiteral(" now"), 0, -1, false);
    v.View->EndUpdate();
    v.View->ScrollTo(0);
    TRFItem *doc = v.View->Items()->GetItemByIndex(2);
    // The click lands inside "document" only, yet the selection must also take in "the " before it
    // and leave out the plain text on both sides.
    QTest::mouseClick(v.W(), Qt::RightButton, {}, v.PointOf(doc->ByteStart() + 3));
    EXPECT_EQ(v.View->GetSelText(), QStringLiteral("the document"));

    // A left click on a link tells the view's handlers which item it was: first the
    // view's link event, then the one whose sender is the item.
    std::vector<std::pair<std::string, TRFItem *>> events;
    v.View->OnLinkClick = [&](TComponent *aSender, TRFItem *aItem) {
        EXPECT_EQ(aSender, v.View);
        events.emplace_back("link", aItem);
    };
    v.View->OnLinkItemClick = [&](TRFItem *aSender) { events.emplace_back("link item", aSender); };
    v.View->OnItemClick = [&](TRFItem *aSender) { events.emplace_back("item", aSender); };
    QTest::mouseClick(v.W(), Qt::LeftButton, {}, v.PointOf(doc->ByteStart() + 3));
    // The list is compared as a whole, so it also shows that OnItemClick is not raised for linked
    // text.
    EXPECT_EQ(events, (std::vector<std::pair<std::string, TRFItem *>>{{"link", doc}, {"link item", doc}}));
}

namespace {

// A clickable item that does on its click what a button does.
class TClickableItem : public TFixedItem
{
public:
    using TFixedItem::TFixedItem;
    // The base class handles the message first, and the click is reported afterwards.
    // RFM_CLICK_AFTER comes once the link events are done, which gives the order the test below
    // expects.
    void WndProc(TMessage &aMessage) override
    {
        TFixedItem::WndProc(aMessage);
        // An item that stands in no view has no owner control, and then there is nobody to report
        // to.
        if (aMessage.Msg == RFM_CLICK_AFTER)
            if (TRFOwner *view = OwnerControl())
                view->DoItemClicked(this);
    }
};

} // namespace

TEST(RFControlTest, ClickableItemsReportThemselvesAfterTheirLink)
{
    // The pointer is shared by the tests of this process: put it back afterwards.
    struct TPointerGuard
    {
        // The destructor puts the pointer back even when the test ends early. Declared before the
        // view, the guard is also destroyed after it.
        QPoint Pos = QCursor::pos();
        ~TPointerGuard() { QCursor::setPos(Pos); }
    } pointer;
    TView v;
    v.Form->Show();
    v.View->BeginUpdate();
    auto add = [&](Integer aUrlID) {
        auto *it = new TClickableItem(v.View->Items(), 80, 30);
        it->setBreakLineInfo(true, false);
        // Without this flag the item would not take part in the mouse handling as a button does;
        // the timer test sets it for the same reason.
        it->Include(dipMouseCapture);
        v.View->Items()->AddItem(it, true);
        // A button keeps a link id without being drawn as a link: its own click follows it.
        it->SetUrlID(aUrlID);
        // The flag is taken off after the id is set, so it ends up off whatever SetUrlID does to
        // it.
        it->Exclude(dipLink);
        return it;
    };
    TClickableItem *plain = add(-1);
    TClickableItem *linked = add(v.View->GetUrlID(QStringLiteral("https://kyt.example/x")));
    v.View->EndUpdate();
    v.View->ScrollTo(0);
    std::vector<std::pair<std::string, TRFItem *>> events;
    v.View->OnLinkClick = [&](TComponent *, TRFItem *aItem) { events.emplace_back("link", aItem); };
    v.View->OnLinkItemClick = [&](TRFItem *aSender) { events.emplace_back("link item", aSender); };
    v.View->OnItemClick = [&](TRFItem *aSender) { events.emplace_back("item", aSender); };
    // ItemRect answers in content coordinates, so the scroll position is taken off to get a point
    // in the widget. For this short content ScrollY is negative, which moves the point down. The
    // move before the click brings the pointer over the item first.
    auto click = [&](TRFItem *aItem) {
        const TRect r = aItem->ItemRect(false);
        const QPoint p((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - v.View->ScrollY());
        QTest::mouseMove(v.W(), p);
        QTest::mouseClick(v.W(), Qt::LeftButton, {}, p);
    };
    click(plain);
    EXPECT_EQ(events, (std::vector<std::pair<std::string, TRFItem *>>{{"item", plain}}));
    events.clear();
    click(linked);
    // The button's own click comes last, after both link events. The plain button before it raised
    // its own click alone.
    EXPECT_EQ(events,
              (std::vector<std::pair<std::string, TRFItem *>>{{"link", linked}, {"link item", linked}, {"item", linked}}));}

TEST(RFControlTest, CaretIsXoredAtTheCursorWhenFocused)
{
    TView v;
    v.Form->Show();
    v.View->BeginUpdate();
    v.View->Items()->AddText(QStringLiteral("xx"), 0, -1, true);
    v.View->Items()->AddText(QStringLiteral("second"), 0, -1, true);
    v.View->EndUpdate();
    v.View->ScrollTo(0);
    auto *second = v.View->Items()->GetItemByIndex(1);
    // The cursor at the start of the selection: the caret column and the one right of it
    // both lie on the selection's background. (The item's first position would be the end
    // of the line above.)
    v.View->SetSelection2(second->ByteStart() + 1, second->ByteStart() + 6, false);
    const TRect c = v.View->Items()->GetCursorExtent(v.View->CursorPos());
    const int y = c.Top - v.View->ScrollY() + 1;
    // The window has to be active before the view can take the keyboard focus, and the caret is
    // checked only for a focused view.
    QApplication::setActiveWindow(v.Form->Widget());
    v.View->SetFocus();
    if (!v.View->Focused())
        GTEST_SKIP() << "no keyboard focus offscreen";
    const QImage img = RenderWidget(v.W());
    // The pixel just right of the caret gives the background at the same height, which the caret
    // column is then compared with.
    const TColor b = ViewPx(img, c.Left + 1, y);
    EXPECT_EQ(b, ColorToRGB(v.Styles.FocSelBgColor()));
    // Each colour channel is combined with 225 by XOR, so a channel of 255 turns into 30 and one
    // of 0 into 225.
    EXPECT_EQ(ViewPx(img, c.Left, y), RGBColor(GetRValue(b) ^ 225, GetGValue(b) ^ 225, GetBValue(b) ^ 225));
}

TEST(RFControlTest, TimersActByTheirIds)
{
    TView v(300, 100);
    v.Form->Show();
    v.View->BeginUpdate();
    for (int i = 0; i < 10; ++i)
        AddFixed(v.View->Items(), 100, 40, true);
    // Ten items of 40 pixels come before the button, which puts it well below a view 100 pixels
    // high. The ten after it leave room to scroll past it.
    TFixedItem *button = AddFixed(v.View->Items(), 100, 40, true);
    button->Include(dipMouseCapture);
    for (int i = 0; i < 10; ++i)
        AddFixed(v.View->Items(), 100, 40, true);
    v.View->EndUpdate();
    v.View->ScrollTo(0);

    // An item below the view is scrolled up until its bottom sits a fifth of the free
    // height above the bottom edge; it keeps its mark until timer 1221.
    v.View->ScrollToItem(button, true, 0.2);
    const TRect r = button->ItemRect(false);
    // The free height is 100 - 40 = 60 and a fifth of it is 12. With the button's bottom at 440
    // this gives 440 + 12 - 100 = 352.
    EXPECT_EQ(v.View->ScrollY(), r.Bottom + 12 - 100);
    EXPECT_TRUE(button->Has(dipHighLiteScrolledToThis));
    v.View->Perform(WM_TIMER, RF_TIMER_HIGHLIGHT, 0);
    EXPECT_FALSE(button->Has(dipHighLiteScrolledToThis));

    // A click on an item that captures the mouse is confirmed single by timer 1255...
    const QPoint p((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - v.View->ScrollY());
    QTest::mouseMove(v.W(), p);
    QTest::mouseClick(v.W(), Qt::LeftButton, {}, p);
    EXPECT_EQ(v.View->LastClickedItem(), button);
    EXPECT_EQ(button->Messages[RFM_CLICK_BEFORE], 1);
    // The click itself is announced at once, but a single click has to wait for the timer, because
    // a second click could still make it a double one.
    EXPECT_EQ(button->Messages[RFM_SINGLE_CLICK], 0);
    v.View->Perform(WM_TIMER, RF_TIMER_SINGLE_CLICK, 0);
    EXPECT_EQ(button->Messages[RFM_SINGLE_CLICK], 1);
    // ... but not once the mouse left the item.
    v.View->Perform(CM_MOUSELEAVE, 0, 0);
    v.View->Perform(WM_TIMER, RF_TIMER_SINGLE_CLICK, 0);
    EXPECT_EQ(button->Messages[RFM_SINGLE_CLICK], 1);

    // A requested later format runs on timer 1251.
    const int before = v.Formatted;
    // The delay of 500 is never waited for; the timer message on the next line stands in for it.
    v.View->setNeedFormatAfter(500);
    v.View->Perform(WM_TIMER, RF_TIMER_FORMAT_AFTER, 0);
    EXPECT_EQ(v.Formatted, before + 1);
}

TEST(RFControlTest, FindTextMapsTheMatchBackToItsBytePosition)
{
    TView v;
    TCustomImageList images(16, 16);
    v.View->BeginUpdate();
    v.View->Items()->AddText(QStringLiteral("Отчёт за квартал"), 0, -1, true);
    // The picture between the two texts takes up room in the content, so the second text's
    // positions are counted from its own ByteStart.
    v.View->Items()->AddPicture(0, &images, -1, rfvaNone, QString(), false);
    TRFItems *div = v.View->Items()->AddParagraph(0);
    div->AddText(QStringLiteral("Квартальный отчёт готов"), 0, -1, true);
    v.View->EndUpdate();
    TRFItem *second = div->GetItemByIndex(0);
    struct TCase
    {
        QString Text;
        unsigned Options;
        Integer Want;
    };
    // Without rfsoDown the search runs backwards and finds the last match. "Отчёт" begins at
    // position 1, so "квартал", nine characters further, is at 10. In the second text the word
    // follows eleven letters and a space, at offset 12; with rfsoMatchCase it is the only match,
    // because the first one has a capital.
    for (const TCase &k : {TCase{QStringLiteral("отчёт"), rfsoDown, 1}, TCase{QStringLiteral("отчёт"), 0, second->ByteStart() + 12},
                           TCase{QStringLiteral("отчёт"), rfsoDown | rfsoMatchCase, second->ByteStart() + 12},
                           TCase{QStringLiteral("квартал"), rfsoDown | rfsoWholeWord, 10},
                           TCase{QStringLiteral("квартал"), rfsoDown | rfsoWholeWord | rfsoMatchCase, 10},
                           TCase{QStringLiteral("нет"), rfsoDown, -1}}) {
        EXPECT_EQ(v.View->FindText(0, -1, k.Text, k.Options), k.Want) << k.Text.toStdString() << " " << k.Options;
    }
    // Searching a part of the content.
    EXPECT_EQ(v.View->FindText(second->ByteStart() + 3, -1, QStringLiteral("отчёт"), rfsoDown), second->ByteStart() + 12);
    // Five positions from offset 3 end long before the word at offset 12.
    EXPECT_EQ(v.View->FindText(second->ByteStart() + 3, 5, QStringLiteral("отчёт"), rfsoDown), -1);

    TRFStream s;
    // Switched on before anything is written, so that each piece is recorded together with its
    // item.
    s.setUseCorrectionItemPos();
    s.WriteStr(QStringLiteral("abc"), nullptr);
    s.WriteStr(QStringLiteral("def"), second);
    // Text written without an item keeps its stream position. Position 4 is the second character
    // of "def", so it maps to one past the start of the item.
    EXPECT_EQ(s.getCorrectBytePos(1), 1);
    EXPECT_EQ(s.getCorrectBytePos(4), second->ByteStart() + 1);
    // A UTF-16 stream counts its positions in characters too.
    TRFStream u(true);
    u.setUseCorrectionItemPos();
    u.WriteStr(QStringLiteral("abc"), nullptr);
    // The start counts from 1: three characters from the second one give "def". The skipped "x"
    // still counts in the item, so stream position 4, the "e", maps to offset 2 and not 1.
    u.WriteStrEx(QStringLiteral("xdefg"), 2, 3, second);
    EXPECT_EQ(u.GetText(), QStringLiteral("abcdef"));
    EXPECT_EQ(u.getCorrectBytePos(4), second->ByteStart() + 2);
}

TEST(RFControlTest, FindTextMatchesEmojiAndHieroglyphsOnlyThemselves)
{
    // Characters outside any 8-bit code page are searched as they are: one emoji or CJK
    // character never matches another.
    TView v;
    v.View->BeginUpdate();
    v.View->Items()->AddText(QStringLiteral("Итоги 😀 и 日本 за год"), 0, -1, true);
    v.View->Items()->AddText(QStringLiteral("Ответ 😃 中文 Ёлка"), 0, -1, true);
    v.View->EndUpdate();
    TRFItem *first = v.View->Items()->GetItemByIndex(0);
    TRFItem *second = v.View->Items()->GetItemByIndex(1);
    struct TCase
    {
        QString Text;
        unsigned Options;
        Integer Want;
    };
    // Positions count UTF-16 units, and an emoji takes two: after "Ответ " it fills 6 and 7, a
    // space is at 8 and "中" at 9. These emoji share their first unit and differ only in the
    // second, so a comparison that looked at one unit would mix them up. "ёлка" matches "Ёлка"
    // only while case is ignored.
    for (const TCase &k : {TCase{QStringLiteral("😃"), rfsoDown, second->ByteStart() + 6},
                           TCase{QStringLiteral("😀"), 0, first->ByteStart() + 6},
                           TCase{QStringLiteral("中"), rfsoDown, second->ByteStart() + 9},
                           TCase{QStringLiteral("日本"), rfsoDown | rfsoWholeWord, first->ByteStart() + 11},
                           TCase{QStringLiteral("本 за"), rfsoDown, first->ByteStart() + 12},
                           TCase{QStringLiteral("ёлка"), rfsoDown, second->ByteStart() + 12},
                           TCase{QStringLiteral("ёлка"), rfsoDown | rfsoMatchCase, -1},
                           TCase{QStringLiteral("😂"), rfsoDown, -1}, TCase{QStringLiteral("韓"), rfsoDown, -1}}) {
        EXPECT_EQ(v.View->FindText(0, -1, k.Text, k.Options), k.Want) << k.Text.toStdString() << " " << k.Options;
    }
}

TEST(RFControlTest, AutoHeightFollowsContentUpToItsLineLimit)
{
    struct TCase
    {
        Integer MaxLines;
        Integer Want;
    };
    // The items are 18 and 182 pixels high, 200 together. A limit of three lines cuts that to 3 x
    // 18 = 54, and a limit of 0 means none.
    for (const TCase &k : {TCase{3, 54}, TCase{0, 200}}) {
        TView v(300, 300);
        v.View->setAutoHeightInfo(k.MaxLines, 0, false);
        v.View->BeginUpdate();
        AddFixed(v.View->Items(), 100, 18, true);
        AddFixed(v.View->Items(), 100, 182, true);
        v.View->EndUpdate();
        EXPECT_EQ(v.View->ClientHeight(), k.Want) << k.MaxLines;
    }
}

TEST(RFControlTest, LabelsTagsAndTheFirstVisibleItem)
{
    TView v(300, 100);
    v.View->BeginUpdate();
    std::vector<TRFItems *> divs;
    for (int i = 0; i < 10; ++i) {
        TRFItems *d = v.View->Items()->AddParagraph(0);
        AddFixed(d, 100, 50, true);
        divs.push_back(d);
    }
    divs[6]->SetStrTag(QStringLiteral("msg6"));
    // The label is the address stored with the item's link id, and the search for it below ignores
    // case.
    divs[8]->SetUrlID(v.View->GetUrlID(QStringLiteral("chapter")));
    v.View->EndUpdate();
    v.View->ScrollTo(0);
    EXPECT_EQ(v.View->GetItemByStrTag(QStringLiteral("msg6")), divs[6]);
    v.View->ScrollToLabel(QStringLiteral("CHAPTER"));
    const TRect r8 = divs[8]->ItemRect(false);
    // This is the same placement as in the timer test. For a paragraph 50 pixels high that ends at
    // 450, it is 450 + 10 - 100 = 360.
    EXPECT_EQ(v.View->ScrollY(), r8.Bottom + static_cast<Integer>((100 - r8.Height()) * 0.2) - 100);
    v.View->ScrollToMarkID(divs[8]->MarkID(), 5);
    EXPECT_EQ(v.View->ScrollY(), divs[8]->ItemRect(false).Top - 5);
    // Ten pixels into the fourth paragraph, its item is partly hidden but still counts as the
    // first visible one. The answer is the item inside and not the paragraph that holds it.
    v.View->ScrollTo(divs[3]->ItemRect(false).Top + 10);
    EXPECT_EQ(v.View->GetFirsVisibleItem(), divs[3]->getFirst());
    v.View->SetHighLiteWord(QStringLiteral("x"));
    EXPECT_EQ(v.View->HighLiteWord(), QStringLiteral("x"));
    // Unlike SetHighLiteWord, this call with these arguments leaves no word set, although it
    // passes the same one.
    v.View->SetHighLiteWordEx(QStringLiteral("x"), QString(), false);
    EXPECT_EQ(v.View->HighLiteWord(), QString());
}

TEST(RFControlTest, RangeOfLeavesIsSplitAtItsEnds)
{
    TView v;
    v.View->BeginUpdate();
    v.View->Items()->AddText(QStringLiteral("hello world"), 0, -1, true);
    v.View->EndUpdate();
    std::vector<TRFItem *> got;
    // Without splitting, an item that the range only touches is returned whole.
    v.View->FillAndExpandItemsRange(&got, MakeRange(3, 5), false);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->Text(), QStringLiteral("hello world"));
    got.clear();
    // The text starts at position 1, so position 3 is its third letter and five characters give
    // "llo w". The item is cut into "he", "llo w" and "orld", which is why the view then holds
    // three.
    v.View->FillAndExpandItemsRange(&got, MakeRange(3, 5), true);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->Text(), QStringLiteral("llo w"));
    EXPECT_EQ(v.View->Items()->Count(), 3);
    // The list is optional: without one the call still splits the items at the ends of the range.
    v.View->FillAndExpandItemsRange(nullptr, MakeRange(0, 5), true);
}

TEST(RFControlTest, ContainersLearnTheVisibleBandAndLocalStylesArePrivate)
{
    TView v(300, 100);
    auto *div = new TCountingItems(v.View->Items());
    v.View->Items()->AddItem(div, true);
    AddFixed(div, 100, 300, true);
    // An empty batch is enough to get the view laid out before the messages are counted.
    v.View->BeginUpdate();
    v.View->EndUpdate();
    const int before = div->Messages[RFM_VISIBLE_BAND];
    EXPECT_GT(before, 0);
    v.View->ScrollTo(40, true);
    EXPECT_EQ(div->Messages[RFM_VISIBLE_BAND], before + 1);

    PRFParaStyle p = v.View->setLocalParaStyleFor(div);
    // The container receives a style of its own, the first local one of this view, hence -99.
    EXPECT_EQ(div->ParaID(), -99);
    p->BackColor = clRed;
    // A second request must return the same record and not add another, so the colour set through
    // the first pointer is still there.
    EXPECT_EQ(v.View->setLocalParaStyleFor(div), p);
    TRFParaStyle got;
    v.View->FillRecParaStyle(nullptr, div->ParaID(), got);
    EXPECT_EQ(got.BackColor, clRed);
    // The measuring pass answers the width the content needs, not the width offered.
    const Integer w = v.View->doPreFormatting(1000);
    // The offered 1000 is far more than the content needs, so an answer that merely repeated the
    // offer would fail here.
    EXPECT_EQ(w, v.View->Items()->Width());
    EXPECT_LT(w, 1000);
}

TEST(RFControlTest, WheelClickReportsOnlyWhenReleasedInside)
{
    TView v(200, 100);
    // The form is wider than the view, so the release at x = 250 is outside the view's 200 pixels
    // but still inside the form.
    v.Form->SetBounds(0, 0, 300, 300);
    v.Form->Show();
    int clicks = 0;
    v.View->OnMouseWheelClick = [&](TComponent *) { ++clicks; };
    QTest::mouseClick(v.W(), Qt::MiddleButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicks, 1);
    QTest::mousePress(v.W(), Qt::MiddleButton, {}, QPoint(20, 20));
    QTest::mouseRelease(v.W(), Qt::MiddleButton, {}, QPoint(250, 20));
    EXPECT_EQ(clicks, 1);
}

// A photo of 48 x 32 (a 96-dpi size, like every length) is shown 72 x 48 at 144 dpi, whole
// and stretched, and a blinking one blinks in that size too.
TEST(RFControlTest, PicturesGrowWithTheDensityOfTheView)
{
    TCustomImageList images(48, 32);
    QImage photo(48, 32, QImage::Format_ARGB32);
    photo.fill(QColor(200, 30, 30));
    images.AddImage(photo);
    for (int ppi : {96, 144, 192}) {
        TView v(300, 200);
        v.View->BeginUpdate();
        TRFIPicture *pic = v.View->Items()->AddPicture(0, &images, -1, rfvaNone, QStringLiteral("photo"), true);
        v.View->EndUpdate();
        // The density changes after the first layout, so the picture has to be measured again and
        // cannot keep its 96 dpi size.
        v.View->ScaleForPPI(ppi);
        ASSERT_EQ(v.View->CurrentPPI(), ppi);
        EXPECT_EQ(pic->GetWidth(), MulDiv(48, ppi, 96)) << ppi;
        EXPECT_EQ(pic->GetHeight(), MulDiv(32, ppi, 96)) << ppi;
        const QImage img = RenderWidget(v.W());
        // The picture is the only thing on a white ground, so the bounds of the ink are the bounds
        // of the picture as drawn.
        const TRect ink = kyttest::InkBounds(img, clWhite);
        EXPECT_EQ(ink.Width(), MulDiv(48, ppi, 96)) << ppi;
        EXPECT_EQ(ink.Height(), MulDiv(32, ppi, 96)) << ppi;
        // Two pixels in from the far corner, where only a picture stretched to the full size has
        // its colour, and clear of a possibly softened edge.
        EXPECT_EQ(ViewPx(img, ink.Right - 2, ink.Bottom - 2), RGBColor(200, 30, 30)) << ppi;

        TBitmap bmp(300, 200);
        bmp.Canvas().Brush().SetColor(clWhite);
        bmp.Canvas().FillRect(Rect(0, 0, 300, 200));
        EXPECT_TRUE(pic->DrawImageOf(bmp.Canvas(), &images, 0, Point(10, 10)));
        // Drawn directly on a canvas, the picture must have the scaled size too, while the given
        // point 10, 10 is used as it is.
        EXPECT_EQ(kyttest::InkBounds(bmp.Image(), clWhite), Bounds(10, 10, MulDiv(48, ppi, 96), MulDiv(32, ppi, 96))) << ppi;
        // The list holds one image, so index 1 does not exist and the call reports that nothing
        // was drawn.
        EXPECT_FALSE(pic->DrawImageOf(bmp.Canvas(), &images, 1, Point(10, 10)));
    }
}

// A picture moved from a stretching list to a plain one and back is sized as its list of
// the moment is shown at 144 dpi: the plain one scaled, the stretching one by its own copy
// made for that density.
TEST(RFControlTest, PictureSizedByTheListItHasNow)
{
    // Both lists are handed over by address and are declared before the view, so they outlive the
    // picture that refers to them.
    TCustomImageList plain(48, 32);
    QImage photo(48, 32, QImage::Format_ARGB32);
    photo.fill(QColor(200, 30, 30));
    plain.AddImage(photo);
    TImageListExStretch stretching(20, 20);
    QImage icon(20, 20, QImage::Format_ARGB32);
    icon.fill(QColor(30, 30, 200));
    stretching.AddImage(icon);
    TView v(300, 200);
    v.View->BeginUpdate();
    TRFIPicture *pic = v.View->Items()->AddPicture(0, &stretching, -1, rfvaNone, QStringLiteral("icon"), true);
    v.View->EndUpdate();
    v.View->ScaleForPPI(144);
    ASSERT_EQ(v.View->CurrentPPI(), 144);
    // 20 x 144 / 96 = 30, the size of the stretching list's copy for this density.
    EXPECT_EQ(pic->GetWidth(), 30);
    // The second round shows that nothing is left over from the previous list after the picture
    // has changed over and back.
    for (int round = 0; round < 2; ++round) {
        v.View->BeginUpdate();
        pic->SetImageList(&plain);
        v.View->EndUpdate();
        EXPECT_EQ(pic->GetWidth(), 72) << round;
        EXPECT_EQ(pic->GetHeight(), 48) << round;
        v.View->BeginUpdate();
        pic->SetImageList(&stretching);
        v.View->EndUpdate();
        EXPECT_EQ(pic->GetWidth(), 30) << round;
        EXPECT_EQ(pic->GetHeight(), 30) << round;
    }
}

// A bubble drawn from a nine-patch picture through a style of the view's own keeps its text
// inside the picture's content area and is never narrower than that area, as a bubble of the
// style table is.
TEST(RFControlTest, LocalNinePatchStyleKeepsItsTextInTheContentArea)
{
    TView v(400, 200);
    QImage img(39, 37, QImage::Format_ARGB32);
    img.fill(Qt::white);
    // The outer one-pixel frame holds the marks, which leaves a picture of 37 x 35. The single
    // marks at the top and left say where it stretches. The pairs at the bottom and right bound
    // the content: columns 13 to 31 and rows 13 to 29, so 19 x 17 with 12 pixels before it and 6
    // after it each way.
    for (const QPoint &m : {QPoint(24, 0), QPoint(0, 22), QPoint(13, 36), QPoint(31, 36), QPoint(38, 13), QPoint(38, 29)})
        img.setPixel(m, qRgb(0, 0, 0));
    auto drawer = std::make_unique<TNinePatchDrawer>();
    drawer->LoadFromImage(img);
    TRFBackground bg;
    // The picture list takes over the drawer and answers with its index, through which the
    // background refers to it.
    bg.ImageIndex = v.Styles.BgPicList()->Add(QStringLiteral("bubble"), std::move(drawer));
    TRFParaStyle ps;
    InitParaStyle(ps);
    ps.BorderStyle = rfbs9Png;
    ps.Background = v.Styles.AddBackground(bg, false);
    ps.TextMargin = TRect(3, 1, 3, 1);
    // The bubble may shrink to its text, and "ok" is short, so its width is decided by the
    // picture's content area.
    ps.LayoutWidth = rflWrapContent;
    const Integer local = v.View->addLocalParaStyleNo(ps);
    TRFParaStyle filled;
    ASSERT_TRUE(v.View->FillRecParaStyle(nullptr, local, filled));
    // The content area's distances from the picture's edges, 12 and 6, are added to the margins of
    // the style itself.
    EXPECT_EQ(filled.TextMargin, TRect(3 + 12, 1 + 12, 3 + 6, 1 + 6));
    v.View->BeginUpdate();
    TRFItems *b = v.View->Items()->AddParagraph(local);
    b->AddText(QStringLiteral("ok"), 0, -1, true);
    v.View->EndUpdate();
    EXPECT_EQ(b->getFirst()->GetLeft(), 15);
    // The least width is the content area of 19 with the side margins 3 + 12 = 15 and 3 + 6 = 9,
    // that is 43.
    EXPECT_GE(b->GetWidth(), 19 + 15 + 9);
}

TEST(RFControlTest, AViewMadeWithARootShowsItAndFreesTheOldOne)
{
    TForm form;
    form.SetBounds(0, 0, 300, 120);
    auto root = std::make_unique<TRFIDiv>(nullptr);
    // Ownership goes to the view below, so plain pointers are kept to recognise the root and its
    // leaf afterwards.
    TRFIDiv *given = root.get();
    TFixedItem *leaf = AddFixed(given, 40, 12, true);
    TRFControl *view = CreateViewWithRoot(&form, std::move(root));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Parent(), &form);
    // The view belongs to the form, which frees it, so the test must not delete it.
    EXPECT_EQ(view->Owner(), &form);
    EXPECT_EQ(view->Items(), given);
    EXPECT_EQ(given->Owner(), view);
    EXPECT_EQ(leaf->OwnerControl(), view);
    // The view laid the given tree out.
    EXPECT_EQ(given->GetHeight(), leaf->GetHeight() + given->GetClientOffsets().Top + given->GetClientOffsets().Bottom);

    // Another root in its place: every item of the old one leaves the view as it is freed.
    std::vector<TRFItem *> removed;
    view->OnBeforeRemoveItem = [&](TComponent *, TRFItem *aItem) { removed.push_back(aItem); };
    auto next = std::make_unique<TRFIDiv>(nullptr);
    TRFIDiv *second = next.get();
    AddFixed(second, 10, 30, true);
    view->ReplaceRoot(std::move(next));
    // The handler refers to a local vector that is gone before the form frees the view, so it has
    // to be taken off here.
    view->OnBeforeRemoveItem = nullptr;
    // By now the leaf has been freed, so its pointer may be compared but not followed. The old
    // root itself is not reported.
    EXPECT_EQ(removed, std::vector<TRFItem *>{leaf});
    EXPECT_EQ(view->Items(), second);
    EXPECT_GE(second->GetHeight(), 30);
}
