// The split button's parts, presses and menu, and the system buttons' sizes, clicks and
// glyphs, with real mouse input offscreen.
#include "SDK/Controls/WTSplitButton.h"
#include "platform/ui/Forms.h"
#include "tests/support/UiHarness.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// A white form together with a menu of one item, so that a button's drop part has something to
// open. The window is shown only by tests that need the mouse or a rendering.
struct TSplitForm
{
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TPopupMenu Menu;
    TSplitForm()
    {
        Form->SetBounds(0, 0, 300, 120);
        Form->SetColor(clWhite);
        UseTestFont(Form->Font(), -13);
        auto *item = new TMenuItem(&Menu);
        item->SetCaption(QStringLiteral("Ответить всем"));
        Menu.Items()->Add(item);
    }
    void Show()
    {
        Form->Show();
        if (!QTest::qWaitForWindowActive(Form->Widget()))
            ADD_FAILURE() << "the form did not become active";
    }
    // The control gets its parent before its bounds. The test uses the pointer but does not delete
    // it.
    template <class T>
    T *Add(const TRect &aBounds)
    {
        auto *c = new T();
        c->SetParent(Form.get());
        c->SetBoundsRect(aBounds);
        return c;
    }
    QWidget *W() const { return Form->Widget(); }
};

} // namespace

TEST(WTSplitButtonTest, TheMainAndDropPartsMeetAtAOnePixelGap)
{
    TSplitForm f;
    auto *b = f.Add<TWTSplitButton>(Bounds(0, 0, 36, 22));
    ASSERT_EQ(b->DropMarkFrameWidth(), 13);
    for (Integer x = 0; x < 36; ++x) {
        // The drop part takes the last 13 of 36 pixels, x 23 to 35. The pixel before it, 22,
        // belongs to neither part, and 0 to 21 are the main part. An x of 36 is already outside.
        const TSplitBtnPressType want = x <= 21 ? sbpMain : (x == 22 ? sbpNone : sbpDropMark);
        EXPECT_EQ(b->HitTestXY(x, 10), want) << x;
    }
    EXPECT_EQ(b->HitTestXY(36, 10), sbpNone);
    // The main part now answers as the drop part, but the gap between them still belongs to
    // nothing.
    b->MainPartIsDropDown = true;
    EXPECT_EQ(b->HitTestXY(5, 10), sbpDropMark);
    EXPECT_EQ(b->HitTestXY(22, 10), sbpNone);
}

TEST(WTSplitButtonTest, APressCountsOnlyWhenReleasedOverTheSamePart)
{
    TSplitForm f;
    auto *b = f.Add<TWTSplitButton>(Bounds(10, 10, 36, 22));
    b->SetDropDownMenu(&f.Menu);
    int clicks = 0;
    b->OnClick = [&](TComponent *) { ++clicks; };
    f.Show();
    // Main part pressed, released over the drop part: nothing.
    QTest::mousePress(f.W(), Qt::LeftButton, {}, QPoint(15, 20));
    // The button starts at x 10, so form x 15 is client x 5 in the main part and 40 is client x 30
    // in the drop part. The part is remembered at the press and must be cleared by the release,
    // even when nothing was triggered.
    EXPECT_EQ(b->PressType(), sbpMain);
    QTest::mouseMove(f.W(), QPoint(40, 20));
    QTest::mouseRelease(f.W(), Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(f.Menu.Tracking());
    EXPECT_EQ(b->PressType(), sbpNone);
    // Main part pressed and released there: the click.
    QTest::mouseClick(f.W(), Qt::LeftButton, {}, QPoint(15, 20));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(f.Menu.Tracking());
    // The drop part opens the menu below the button and no click.
    QTest::mouseClick(f.W(), Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(f.Menu.Tracking());
    EXPECT_TRUE(b->DropDownMenuShown());
    // The popup point is the button's lower left corner, not the left side of the drop part that
    // was clicked.
    EXPECT_EQ(f.Menu.PopupPoint, b->ClientToScreen(Point(0, 22)));
    f.Menu.CloseMenu();
    EXPECT_FALSE(b->DropDownMenuShown());
}

TEST(WTSplitButtonTest, WithTheMainPartAsDropPartEveryPressOpensTheMenu)
{
    TSplitForm f;
    auto *b = f.Add<TWTSplitButton>(Bounds(10, 10, 36, 22));
    b->SetDropDownMenu(&f.Menu);
    b->MainPartIsDropDown = true;
    int clicks = 0;
    b->OnClick = [&](TComponent *) { ++clicks; };
    f.Show();
    // Client x 5 would be a normal click on the main part; with the flag set it opens the menu and
    // OnClick stays silent.
    QTest::mouseClick(f.W(), Qt::LeftButton, {}, QPoint(15, 20));
    EXPECT_TRUE(f.Menu.Tracking());
    EXPECT_EQ(clicks, 0);
    f.Menu.CloseMenu();
}

TEST(WTSplitButtonTest, AutoWidthHoldsCaptionAndDropPart)
{
    TSplitForm f;
    auto *b = f.Add<TWTSplitButton>(Bounds(10, 10, 36, 22));
    b->SetCaption(QStringLiteral("Ответить"));
    b->SetAutoWidth(true);
    const Integer w = b->Width();
    // 13 is the width of the drop part, and the caption with its padding must take more than 40 on
    // top of it.
    EXPECT_GT(w, 13 + 40);
    b->SetCaption(QStringLiteral("Ответить всем сразу"));
    // A longer caption has to widen the button by itself, without SetAutoWidth being called again.
    EXPECT_GT(b->Width(), w);
}

TEST(WTSystemButtonTest, ASmallCloseButtonIsNeverHigherThanWide)
{
    TSplitForm f;
    auto *b = f.Add<TWTSystemButton>(Bounds(0, 0, 18, 18));
    // The type is set before the bounds because the limit depends on it: 20 x 30 becomes 20 x 20
    // for the small close button, while the divider keeps its height of 30.
    b->SetSysBtnType(sbtSmallCloseButton);
    b->SetBounds(0, 0, 20, 30);
    EXPECT_EQ(b->Width(), 20);
    EXPECT_EQ(b->Height(), 20);
    b->SetSysBtnType(sbtDivider);
    b->SetBounds(0, 0, 20, 30);
    EXPECT_EQ(b->Height(), 30);
}

TEST(WTSystemButtonTest, AClickNeedsTheReleaseOverTheButton)
{
    TSplitForm f;
    auto *b = f.Add<TWTSystemButton>(Bounds(10, 10, 18, 18));
    int clicks = 0;
    b->OnClick = [&](TComponent *) { ++clicks; };
    f.Show();
    QTest::mouseClick(f.W(), Qt::LeftButton, {}, QPoint(18, 18));
    EXPECT_EQ(clicks, 1);
    QTest::mousePress(f.W(), Qt::LeftButton, {}, QPoint(18, 18));
    // Form point (18, 18) is client (8, 8), inside the button. The release at (80, 80) is outside,
    // so it must end the pressed state without a click.
    EXPECT_TRUE(b->IsDown());
    QTest::mouseMove(f.W(), QPoint(80, 80));
    QTest::mouseRelease(f.W(), Qt::LeftButton, {}, QPoint(80, 80));
    EXPECT_FALSE(b->IsDown());
    EXPECT_EQ(clicks, 1);
}

TEST(WTSystemButtonTest, EveryGlyphIsDrawnAndShadedWhenHot)
{
    struct TCase
    {
        TSysButtonType Type;
        const char *Name;
    };
    const TCase cases[] = {{sbtTooltipClose, "close"},
                           {sbtSmallCloseButton, "small close"},
                           {sbtDivider, "divider"},
                           {sbtScrollLeft, "scroll left"},
                           {sbtScrollRight, "scroll right"}};
    for (const TCase &c : cases) {
        TBitmap bmp(18, 18);
        TCanvas &canvas = bmp.Canvas();
        canvas.Brush().SetColor(clWhite);
        canvas.FillRect(Rect(0, 0, 18, 18));
        DrawSystemGlyph(canvas, Rect(0, 0, 18, 18), c.Type, false, false, true, 96);
        const TRect idle = InkBounds(bmp.Image(), clWhite);
        EXPECT_FALSE(idle.IsEmpty()) << c.Name;
        // The glyph has to leave at least one column free on each side of the 18 pixel cell; Right
        // is exclusive, hence 17.
        EXPECT_GE(idle.Left, 1) << c.Name;
        EXPECT_LE(idle.Right, 17) << c.Name;
        // Drawn over the idle glyph without clearing the bitmap first.
        DrawSystemGlyph(canvas, Rect(0, 0, 18, 18), c.Type, false, true, true, 96);
        const QImage hot = bmp.Image();
        if (c.Type == sbtDivider) {
            // A hot divider gets no box around it; its middle pixel is simply grey.
            EXPECT_EQ(ColorAt(hot, 9, 9), TColor(0x808080)) << c.Name;
        } else {
            // The navy outline of the 16 x 15 box, centred.
            EXPECT_EQ(ColorAt(hot, 1, 5), TColor(0x800000)) << c.Name;
            EXPECT_NE(ColorAt(hot, 3, 3), clWhite) << c.Name;
        }
    }
    // Hot or idle, a glyph keeps its stroke weight (at 144 PPI the strokes are 2 px wide).
    for (const TCase &c : cases) {
        if (c.Type == sbtDivider)
            continue;
        // Each call draws on a new white bitmap of 27 pixels, which is 18 at 144 PPI, and counts
        // only pixels in the exact line colour.
        const auto linePixels = [&](bool aHot) {
            TBitmap bmp(27, 27);
            bmp.Canvas().Brush().SetColor(clWhite);
            bmp.Canvas().FillRect(Rect(0, 0, 27, 27));
            DrawSystemGlyph(bmp.Canvas(), Rect(0, 0, 27, 27), c.Type, false, aHot, true, 144);
            const QImage image = bmp.Image();
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    n += ColorAt(image, x, y) == WTSplitButtonLooks().GlyphLine ? 1 : 0;
            return n;
        };
        const int idle = linePixels(false);
        EXPECT_GT(idle, 0) << c.Name;
        // The hot glyph must keep at least nine tenths of the idle line pixels: with 40 idle, 36
        // are enough. Multiplying both sides avoids the rounding of an integer division.
        EXPECT_GE(linePixels(true) * 10, idle * 9) << c.Name << ": thinner when hot";
    }
    // The plain fill is the button's colour only.
    TSplitForm f;
    auto *b = f.Add<TWTSystemButton>(Bounds(10, 10, 18, 18));
    b->SetSysBtnType(sbtOnlyFill);
    b->SetColor(clRed);
    f.Show();
    // The pixel is client (8, 8), near the middle of the button, so a glyph drawn there would show
    // up against the red.
    EXPECT_EQ(ColorAt(RenderWidget(f.W()), 18, 18), clRed);
}
