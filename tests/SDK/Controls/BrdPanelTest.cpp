// The bordered panel's frame, shadow band and gradients as drawn, its client area, the
// image label's layout, blinking and menu, and the splitter's grip, offscreen.
#include "SDK/Controls/BrdPanel.h"
#include "platform/ui/Forms.h"
#include "tests/support/UiHarness.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// Each test puts a control on a 300 by 200 white form, draws the form's widget into an image and
// compares single pixels, or the bounds of what was drawn, with worked-out values. Since the whole
// form is rendered, a pixel of a control is found at the control's position plus its own offset.
// The tests that click or drag need a real window, so they show the form and wait until it is
// exposed before they send mouse events. Blinking is driven by calling the timer's handler
// directly, and the colour rules are checked as plain functions.
struct TPanelForm
{
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TPanelForm()
    {
        Form->SetBounds(0, 0, 300, 200);
        Form->SetColor(clWhite);
        UseTestFont(Form->Font(), -13);
    }
    // The parent is set before the bounds, so the bounds are in form coordinates. A control that
    // sizes or aligns itself may leave them again once its caption, images or alignment are set.
    template <class T>
    T *Add(const TRect &aBounds)
    {
        auto *c = new T();
        c->SetParent(Form.get());
        c->SetBoundsRect(aBounds);
        return c;
    }
    QImage Render() { return RenderWidget(Form->Widget()); }
};

// Every image has a single colour, so one pixel is enough to tell whether an image was drawn and
// where. Indexes follow the order of the colours. The caller keeps the list; labels are only given
// the raw pointer.
std::unique_ptr<TImageListExStretch> SolidImages(int aSize, std::initializer_list<QColor> aColors)
{
    auto list = std::make_unique<TImageListExStretch>(aSize, aSize);
    for (const QColor &c : aColors) {
        QImage img(aSize, aSize, QImage::Format_ARGB32);
        img.fill(c);
        list->AddImage(img);
    }
    return list;
}

} // namespace

TEST(BrdPanelTest, BlendsRoundHalvesToEven)
{
    EXPECT_EQ(BlendColorPercent(clRed, clBlue, 0), clRed);
    EXPECT_EQ(BlendColorPercent(clRed, clBlue, 100), clBlue);
    // A percentage above 100 is held at 100, so 150 gives the second colour and no channel
    // overshoots.
    EXPECT_EQ(BlendColorPercent(clRed, clBlue, 150), clBlue);
    // 50 % of 0..1 is 0.5 and goes to 0; 50 % of 0..3 is 1.5 and goes to 2.
    EXPECT_EQ(BlendColorPercent(RGBColor(0, 0, 0), RGBColor(1, 3, 5), 50), RGBColor(0, 2, 2));
    // The channels go from 128 to 255, a distance of 127: 17 % is 21.59, rounded to 22, which
    // gives 150; 95 % is 120.65, rounded to 121, which gives 249.
    EXPECT_EQ(BlendColorPercent(clGray, clWhite, 17), RGBColor(150, 150, 150));
    EXPECT_EQ(BlendColorPercent(clGray, clWhite, 95), RGBColor(249, 249, 249));
}

TEST(BrdPanelTest, ThemeRulesTouchOnlyTheDesignColours)
{
    EXPECT_EQ(AdjustFrameColorForTheme(0x733C00, true), clBackground);
    EXPECT_EQ(AdjustFrameColorForTheme(0x733C00, false), 0x733C00);
    EXPECT_EQ(AdjustFrameColorForTheme(clRed, true), clRed);
    // The border colour is replaced only when the rules are on and it is the design colour itself:
    // it then lies 70 % of the way from the desktop colour to the window colour. White stays white
    // even beside the design frame colour.
    EXPECT_EQ(AdjustBorderColorsForTheme(0x733C00, 0xECC2BC, true), BlendColorPercent(clBackground, clWindow, 70));
    EXPECT_EQ(AdjustBorderColorsForTheme(0x733C00, 0xECC2BC, false), 0xECC2BC);
    EXPECT_EQ(AdjustBorderColorsForTheme(0x733C00, clWhite, true), clWhite);
    // The desktop here draws no themes, so a panel starts with the rules off.
    EXPECT_FALSE(TBrdPanel().ThemesInUse);
}

TEST(BrdPanelTest, ABottomFrameUnderThemesIsTheDesktopColourAndChildrenStayAboveIt)
{
    TPanelForm f;
    auto *p = f.Add<TBrdPanel>(Bounds(10, 10, 120, 60));
    p->SetBevelOuter(bvNone);
    p->SetColor(clWhite);
    p->ThemesInUse = true;
    p->SetFrameColor(0x733C00);
    p->SetBorderSides(SideBit(sdBottom));
    auto *child = new TPanel();
    child->SetParent(p);
    child->SetAlign(alClient);
    // Only the bottom side is framed, so the client area loses one row: 60 - 1 = 59, with the full
    // width kept.
    EXPECT_EQ(child->BoundsRect(), Rect(0, 0, 120, 59));
    const QImage img = f.Render();
    // Row 59 is the panel's last one and holds the frame from end to end. clBackground is a system
    // colour, so it has to be resolved before it can be compared with a pixel.
    EXPECT_EQ(ColorAt(img, 10 + 5, 10 + 59), ColorToRGB(clBackground));
    EXPECT_EQ(ColorAt(img, 10 + 119, 10 + 59), ColorToRGB(clBackground));
    EXPECT_NE(ColorAt(img, 10 + 5, 10 + 58), ColorToRGB(clBackground));
}

TEST(BrdPanelTest, FramedSidesAndTheShadowTakeRoomFromTheChildren)
{
    TPanelForm f;
    auto *p = f.Add<TBrdPanel>(Bounds(0, 0, 100, 50));
    p->SetBorderSides(kAllSides);
    p->SetTopShadowHeight(4);
    // Each framed side takes one pixel and the shadow adds its height at the top: left 1, top 1 +
    // 4 = 5, right 100 - 1 = 99, bottom 50 - 1 = 49.
    EXPECT_EQ(p->ClientRect(), Rect(1, 5, 99, 49));
    auto *child = new TPanel();
    child->SetParent(p);
    child->SetAlign(alClient);
    EXPECT_EQ(child->BoundsRect(), Rect(1, 5, 99, 49));
    // Changing the sides must realign the children without a further call. With only the left side
    // framed, the top falls back to the shadow's 4 pixels and the right and bottom edges are free
    // again.
    p->SetBorderSides(SideBit(sdLeft));
    EXPECT_EQ(child->BoundsRect(), Rect(1, 4, 100, 50));
}

TEST(BrdPanelTest, TheShadowBandRunsFromSeventeenToNinetyFivePercent)
{
    TPanelForm f;
    auto *p = f.Add<TBrdPanel>(Bounds(0, 0, 80, 40));
    p->SetColor(clWhite);
    p->SetTopShadowHeight(4);
    const QImage img = f.Render();
    // The percentages are spread over the height of the band, so with 4 rows the first has 17 % of
    // the panel's colour and row 3, the last, has 95 %.
    EXPECT_EQ(ColorAt(img, 40, 0), BlendColorPercent(clGray, clWhite, 17));
    EXPECT_EQ(ColorAt(img, 40, 3), BlendColorPercent(clGray, clWhite, 95));
    // In between it lightens line by line; below it the fill.
    EXPECT_LT(GetRValue(ColorAt(img, 40, 1)), GetRValue(ColorAt(img, 40, 2)));
    EXPECT_EQ(ColorAt(img, 40, 4), clWhite);
}

TEST(BrdPanelTest, GradientsEndOnTheirTwoColours)
{
    struct TCase
    {
        TFillType Fill;
        int FirstX, FirstY, LastX, LastY;
    };
    // ftVGradient changes from left to right and ftHGradient from top to bottom, so the first case
    // compares columns 0 and 99 of one row and the second rows 0 and 39 of one column.
    for (const TCase &c : {TCase{ftVGradient, 0, 20, 99, 20}, TCase{ftHGradient, 50, 0, 50, 39}}) {
        TPanelForm f;
        auto *p = f.Add<TBrdPanel>(Bounds(0, 0, 100, 40));
        p->SetColor(clRed);
        p->SetColorEnd(clBlue);
        p->SetFillType(c.Fill);
        const QImage img = f.Render();
        EXPECT_EQ(ColorAt(img, c.FirstX, c.FirstY), clRed) << c.Fill;
        EXPECT_EQ(ColorAt(img, c.LastX, c.LastY), clBlue) << c.Fill;
        // Halfway, both red and blue must be present. The exact mix is left open, only a hard
        // switch between the two colours would fail.
        const TColor mid = ColorAt(img, (c.FirstX + c.LastX) / 2, (c.FirstY + c.LastY) / 2);
        EXPECT_GT(GetRValue(mid), 0);
        EXPECT_GT(GetBValue(mid), 0);
    }
}

TEST(BrdPanelTest, TheCaptionIsDrawnAndOnPaintFiresLast)
{
    TPanelForm f;
    auto *p = f.Add<TBrdPanel>(Bounds(0, 0, 200, 30));
    p->SetColor(clWhite);
    p->SetBevelOuter(bvNone);
    p->Alignment = taLeftJustify;
    p->SetCaption(QStringLiteral("Заголовок"));
    int painted = 0;
    p->OnPaint = [&](TComponent *) { ++painted; };
    const QImage img = f.Render();
    EXPECT_GT(painted, 0);
    // With a white fill and no bevel, the caption is the only thing that leaves ink. Its left edge
    // may lie anywhere from 2 to 5, which leaves room for the blank space a glyph has at its side.
    const TRect ink = InkBounds(img, clWhite, Rect(0, 0, 200, 30));
    ASSERT_FALSE(ink.IsEmpty());
    EXPECT_GE(ink.Left, 2);
    EXPECT_LT(ink.Left, 6);
    int colorChanged = 0;
    p->OnColorChanged = [&](TComponent *) { ++colorChanged; };
    p->SetColor(clYellow);
    EXPECT_EQ(colorChanged, 1);
}

TEST(LabelWithImageTest, AWrappingLabelWithATallerImageCentresItsText)
{
    TPanelForm f;
    auto images = SolidImages(16, {QColor(200, 0, 0)});
    auto *l = f.Add<TLabelWithImage>(Bounds(10, 10, 200, 40));
    l->SetAutoSize(false);
    // The label sizes itself by default and may have left the bounds given to Add, so they are set
    // again once that is off.
    l->SetBounds(10, 10, 200, 40);
    UseTestFont(l->Font(), -10);
    l->WordWrap = true;
    l->SetImageList(images.get());
    l->SetImageIndex(0);
    l->SetCaption(QStringLiteral("Коротко"));
    const QImage img = f.Render();
    // The image centred in the label's height: (0 + 40 - 16 - 1) div 2 = 11.
    EXPECT_EQ(ColorAt(img, 10, 10 + 11), RGBColor(200, 0, 0));
    EXPECT_NE(ColorAt(img, 10, 10 + 10), RGBColor(200, 0, 0));
    // The search starts 18 pixels in, past the 16 pixel image and the 2 pixel gap, so that the
    // image does not count as text.
    const TRect text = InkBounds(img, clWhite, Rect(10 + 18, 10, 10 + 200, 10 + 40));
    ASSERT_FALSE(text.IsEmpty());
    EXPECT_NEAR((text.Top + text.Bottom) / 2, 10 + 19, 3);
}

TEST(LabelWithImageTest, AnAutoSizedLabelFitsImageTextBordersAndMargins)
{
    TPanelForm f;
    auto images = SolidImages(24, {QColor(200, 0, 0)});
    auto *l = f.Add<TLabelWithImage>(Bounds(10, 10, 10, 10));
    UseTestFont(l->Font(), -12);
    l->SetCaption(QStringLiteral("Текст"));
    l->SetImageList(images.get());
    l->SetImageIndex(0);
    l->SetMargin(3);
    l->SetBorderSides(kAllSides);
    // The text's size depends on the font in use, so it is measured on a scratch canvas with the
    // label's own font instead of being written down as a number.
    TBitmap b(1, 1);
    b.Canvas().Font().Assign(l->Font());
    const TSize text = b.Canvas().TextExtent(l->Caption());
    // Besides the text, the width holds 2 for the borders, 24 for the image, 2 for the gap and 6
    // for a margin of 3 on both sides. The height has no gap and takes the taller of text and
    // image.
    EXPECT_EQ(l->Width(), text.cx + 2 + 24 + 2 + 6);
    EXPECT_EQ(l->Height(), std::max<Integer>(text.cy, 24) + 2 + 6);
    // Negative margins are ignored.
    l->SetMargin(-1);
    EXPECT_EQ(l->Margin(), 3);
}

TEST(LabelWithImageTest, ADensityChangeScalesMarginsAndSwapsTheImageList)
{
    TPanelForm f;
    auto images = SolidImages(16, {QColor(200, 0, 0)});
    auto *l = f.Add<TLabelWithImage>(Bounds(10, 10, 10, 10));
    l->SetCaption(QStringLiteral("Текст"));
    l->SetImageList(images.get());
    l->SetImageIndex(0);
    l->SetMargin(4);
    l->SetImageMargin(3);
    // Going to 192 doubles everything measured in pixels: the margin from 4 to 8, the image margin
    // from 3 to 6, and the list the label reports from 16 to 32 wide.
    f.Form->ScaleForPPI(192);
    EXPECT_EQ(l->CurrentPPI(), 192);
    EXPECT_EQ(l->Margin(), 8);
    EXPECT_EQ(l->ImageMargin(), 6);
    ASSERT_TRUE(l->ImageList());
    EXPECT_EQ(l->ImageList()->Width(), 32);
    // Asked again for the density it has: nothing changes.
    l->ChangeScale(192, 192, true);
    EXPECT_EQ(l->Margin(), 8);
}

TEST(LabelWithImageTest, StopBlinkRestoresTheImageShownAtTheStart)
{
    auto images = SolidImages(16, {Qt::red, Qt::green, Qt::blue});
    TLabelWithImage l;
    l.SetImageList(images.get());
    l.SetImageIndex(0);
    l.BlinkImageIndex = 2;
    l.StartBlink();
    EXPECT_TRUE(l.BlinkTimer()->Enabled());
    EXPECT_EQ(l.BlinkTimer()->Interval(), 500u);
    // Calling the handler stands for one tick, so the test need not wait 500 ms. Ticks alternate
    // between the starting image 0 and the blink image 2.
    l.BlinkTimer()->OnTimer(l.BlinkTimer());
    EXPECT_EQ(l.ImageIndex(), 2);
    l.BlinkTimer()->OnTimer(l.BlinkTimer());
    EXPECT_EQ(l.ImageIndex(), 0);
    l.BlinkTimer()->OnTimer(l.BlinkTimer());
    EXPECT_EQ(l.ImageIndex(), 2);
    // Three ticks leave image 2 showing, so a return to 0 can only come from StopBlink itself.
    // After an even number of ticks it would prove nothing.
    l.StopBlink();
    EXPECT_EQ(l.ImageIndex(), 0);
    EXPECT_FALSE(l.BlinkTimer()->Enabled());
    EXPECT_FALSE(l.Blinking());
}

TEST(LabelWithImageTest, AClickOpensItsMenuUnderItAndGivesTheAlignmentBack)
{
    TPanelForm f;
    TPopupMenu menu;
    auto *item = new TMenuItem(&menu);
    item->SetCaption(QStringLiteral("Открыть"));
    menu.Items()->Add(item);
    // This differs from the paLeft the label sets while the menu is open, so both the change and
    // the later restoring can be seen.
    menu.Alignment = paRight;
    auto *l = f.Add<TLabelWithImage>(Bounds(20, 20, 80, 20));
    l->SetCaption(QStringLiteral("Меню"));
    l->DropDownAtSide = true;
    l->SetDropDownMenu(&menu);
    int clicks = 0;
    l->OnClick = [&](TComponent *) { ++clicks; };
    f.Form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.Form->Widget()));
    QTest::mouseClick(f.Form->Widget(), Qt::LeftButton, {}, QPoint(25, 25));
    ASSERT_TRUE(WaitUntil([&] { return menu.Tracking(); }));
    EXPECT_TRUE(l->DropDownMenuShown());
    EXPECT_EQ(menu.PopupComponent, l);
    EXPECT_EQ(menu.Alignment, paLeft);
    // With DropDownAtSide the menu opens at the label's bottom right corner, given in screen
    // coordinates.
    EXPECT_EQ(menu.PopupPoint, l->ClientToScreen(Point(l->Width(), l->Height())));
    // A click that opens the menu is used up by it and does not reach OnClick.
    EXPECT_EQ(clicks, 0);
    menu.CloseMenu();
    // The alignment is checked only after the label reports the menu as closed, because it is
    // given back as part of closing.
    ASSERT_TRUE(WaitUntil([&] { return !l->DropDownMenuShown(); }));
    EXPECT_EQ(menu.Alignment, paRight);
    // Without a menu the click is an ordinary one.
    l->SetDropDownMenu(nullptr);
    QTest::mouseClick(f.Form->Widget(), Qt::LeftButton, {}, QPoint(25, 25));
    EXPECT_EQ(clicks, 1);
}

TEST(WTSplitterTest, AnEnabledSplitterShowsTenRaisedDotsADisabledOneNone)
{
    TPanelForm f;
    auto *left = f.Add<TPanel>(Bounds(0, 0, 100, 200));
    left->SetAlign(alLeft);
    auto *s = f.Add<TWTSplitter>(Bounds(100, 0, 6, 200));
    s->SetAlign(alLeft);
    const QImage img = f.Render();
    // A vertical grip: first dot at x = 100 + 6 / 2 - 1, y = 200 / 2 - 20, one every 4 pixels.
    for (int i = 0; i < 10; ++i) {
        const int y = 80 + 4 * i;
        // A dot is three pixels on a diagonal, from dark to light. The last one, i = 9, starts at
        // y = 116 and ends at (104, 118).
        EXPECT_EQ(ColorAt(img, 102, y), ColorToRGB(cl3DDkShadow)) << i;
        EXPECT_EQ(ColorAt(img, 103, y + 1), 0xD8E9EC) << i;
        EXPECT_EQ(ColorAt(img, 104, y + 2), clWhite) << i;
    }
    s->SetEnabled(false);
    const QImage off = f.Render();
    // The disabled splitter's strip is plain white, so any pixel left of a dot would show up as
    // ink.
    EXPECT_TRUE(InkBounds(off, clWhite, Rect(100, 0, 106, 200)).IsEmpty());
}

TEST(WTSplitterTest, DraggingResizesTheControlBeforeIt)
{
    TPanelForm f;
    auto *left = f.Add<TPanel>(Bounds(0, 0, 100, 200));
    left->SetAlign(alLeft);
    auto *s = f.Add<TWTSplitter>(Bounds(100, 0, 6, 200));
    s->SetAlign(alLeft);
    f.Form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.Form->Widget()));
    // The splitter finds the control to resize by itself; nothing in the test names the panel to
    // it.
    EXPECT_EQ(s->FindResizeControl(), left);
    QWidget *w = f.Form->Widget();
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(102, 50));
    QTest::mouseMove(w, QPoint(142, 50));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(142, 50));
    // Only the distance dragged counts, not where the splitter was gripped: 142 - 102 = 40, so the
    // panel grows from 100 to 140 and the splitter follows its edge.
    EXPECT_EQ(left->Width(), 140);
    EXPECT_EQ(s->Left(), 140);
}
