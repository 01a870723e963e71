/*
 * Checks density scaling from the bottom up: first the arithmetic of a scaler, then the controls
 * that carry one, then the image lists that keep a copy per density. The scaler tests need no
 * window, except the one that lays out two monitors of different density and asks which applies to
 * a window or a point. The control tests count DoDPIChanged calls through small subclasses, so a
 * repeated rescale shows up as well as a missing one. The image tests paint small strips, draw
 * them through a base list and its copies, and read single pixels back.
 */
#include "SDK/Controls/DPIScaled.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace kyttest;

namespace {

TEST(ScaledTest, PxFollowsTheRoundingRuleAtEachDensity)
{
    struct TCase
    {
        Integer PPI, Value, Want;
    };
    // Halves round away from zero, so a value and its negative scale to mirror images: at 120, 2
    // becomes 2.5 and then 3, and -2 becomes -3. At 144, 7 gives 10.5 and so 11.
    const TCase cases[] = {
        {96, 7, 7},     {96, -7, -7},   {120, 7, 9},    {120, -7, -9},   {120, 2, 3},    {120, -2, -3},
        {144, 7, 11},   {144, -7, -11}, {144, 1, 2},    {144, -1, -2},   {144, 250, 375}, {192, 7, 14},
        {192, -7, -14}, {120, 10, 13},  {120, -10, -13}, {144, 0, 0},
    };
    for (const TCase &c : cases) {
        TScaled s(c.PPI);
        EXPECT_EQ(s.px(c.Value), c.Want) << c.PPI << " " << c.Value;
    }
    // A null scaler is replaced by one at 96, so callers can scale without a null check and get
    // their value back unchanged.
    EXPECT_EQ(ScaledOrDefault(nullptr)->px(7), 7);
    EXPECT_TRUE(ScaledOrDefault(nullptr)->getIs96());
    TScaled s144(144);
    EXPECT_EQ(ScaledOrDefault(&s144)->px(7), 11);
    // The way back to 96 divides by the same ratio: 375 * 96 / 144 = 250, the reverse of the 250
    // to 375 case above.
    EXPECT_EQ(s144.pxTo96(375), 250);
    EXPECT_EQ(s144.pxPt(2, -2), Point(3, -3));
    EXPECT_EQ(s144.pxSize(TSize(10, 20)), TSize(15, 30));
    // Each of the four numbers is rounded on its own: 1.5 to 2, 3 stays, 4.5 to 5, 6 stays.
    EXPECT_EQ(s144.pxOffs(1, 2, 3, 4), TRect(2, 3, 5, 6));
}

TEST(ScaledTest, DensityIsClampedAndInPlaceConversionsSaturate)
{
    // Densities are held within 48 to 480, both in the constructor and in the setter: 20 is raised
    // to 48, and 1000 below is cut to 480.
    EXPECT_EQ(TScaled(20).getCurrentDPI(), 48);
    TScaled s(96);
    s.setCurrentPPI(1000);
    EXPECT_EQ(s.getCurrentDPI(), 480);
    s.setCurrentPPI(192);
    // At 192 the factor is 2, so 200 would become 400 and -100 would become -200. Neither fits its
    // 8-bit type, and the result stops at the type's limit instead of wrapping round.
    Byte b = 200;
    s.modByte(b);
    EXPECT_EQ(b, 255);
    std::int8_t sb = -100;
    s.modShortInt(sb);
    EXPECT_EQ(sb, -128);
    Integer zero = 0;
    s.modInt(zero);
    EXPECT_EQ(zero, 0);
    Integer v = 5;
    s.modInt(v);
    EXPECT_EQ(v, 10);
    TRect r(1, 2, 3, 4);
    TScaled(96).modAllIn(r);
    EXPECT_EQ(r, TRect(1, 2, 3, 4));
    s.modAllIn(r);
    EXPECT_EQ(r, TRect(2, 4, 6, 8));
}

TEST(ScaledTest, StoredSizeTexts)
{
    // A value at 96 is stored bare; at another density the density follows after a bar, so that a
    // reader at a third density can convert it.
    EXPECT_EQ(ScaledValueToStr(96, 250), QStringLiteral("250"));
    EXPECT_EQ(ScaledValueToStr(144, 375), QStringLiteral("375|144"));
    struct TCase
    {
        const char *Text;
        Integer Want;
    };
    // Read at 144 with a default of 100. A bare "250" counts as a value at 96 and gives 375, while
    // "375|144" is already at the target. Text after the semicolon does not matter. "abc" falls
    // back to the default, which is scaled too: 100 * 1.5 = 150. An unreadable density counts as
    // 96, so 375 * 1.5 = 562.5 gives 563, but a density of zero gives -1, not the default.
    const TCase cases[] = {{"250", 375}, {"375|144", 375}, {"375|144;x", 375}, {"abc", 150}, {"375|0", -1}, {"375|zz", 563}};
    for (const TCase &c : cases) {
        QString text = QString::fromLatin1(c.Text);
        EXPECT_EQ(ScaledValueFromStr(144, 100, text), c.Want) << c.Text;
    }
}

TEST(ScaledTest, WindowAndPositionDensities)
{
    // The monitors lie side by side and meet at x = 1000, so the form at x = 1100 is wholly on the
    // second one, at 144.
    TScopedScreen screen({MakeMonitor(0, Rect(0, 0, 1000, 800), 96, true), MakeMonitor(1, Rect(1000, 0, 2000, 800), 144, false)});
    TForm form;
    form.SetBounds(1100, 100, 200, 100);
    EXPECT_EQ(TScaled::getDPIForWindow(form.Handle()), 144);
    EXPECT_EQ(TScaled::getDPIForWindow(0x7FFFFFF), 48); // unknown window
    EXPECT_EQ(TScaled::getDPIForPos(Point(1500, 10)), 144);
    // The point lies left of both monitors; the first is the closer one, so its 96 applies.
    EXPECT_EQ(TScaled::getDPIForPos(Point(-50, 10)), 96); // nearest
    TDPIScaler s;
    s.applyDpiForWindow(form.Handle());
    EXPECT_EQ(s.getCurrentDPI(), 144);
}

class TCountingControl : public TDPIAwareCustomControl
{
public:
    using TDPIAwareCustomControl::TDPIAwareCustomControl;
    // Raised once per DoDPIChanged call, which is how the tests tell one rescale from two.
    int Changes = 0;

protected:
    void DoDPIChanged() override { ++Changes; }
};

class TCountingPanel : public TDPIAwarePanel
{
public:
    using TDPIAwarePanel::TDPIAwarePanel;
    int Changes = 0;

protected:
    void DoDPIChanged() override { ++Changes; }
};

TEST(DPIAwareTest, SecondChangeScaleToTheSameDensityDoesNothing)
{
    TCountingControl c;
    c.SetBounds(10, 10, 100, 40);
    EXPECT_EQ(c.Scaler()->getCurrentDPI(), 96);
    // The arguments are the new density and the old one: 100 * 144 / 96 = 150.
    c.ChangeScale(144, 96, true);
    EXPECT_EQ(c.Changes, 1);
    EXPECT_EQ(c.Scaler()->getCurrentDPI(), 144);
    EXPECT_EQ(c.CurrentPPI(), 144);
    EXPECT_EQ(c.Width(), 150);
    // The control already stands at 144, so the call is ignored. Applying the ratio again would
    // make the width 225.
    c.ChangeScale(144, 96, true);
    EXPECT_EQ(c.Changes, 1);
    EXPECT_EQ(c.Width(), 150);
    // Same numerator and denominator: the inherited scaling runs (a no-op), densities stay.
    c.ChangeScale(120, 120, true);
    EXPECT_EQ(c.Changes, 1);
    EXPECT_EQ(c.Scaler()->getCurrentDPI(), 144);
    EXPECT_EQ(c.CurrentPPI(), 144);
}

TEST(DPIAwareTest, ReparentingToAnotherDensityRescalesOnce)
{
    TForm at96;
    TForm at120;
    // The form is brought to 120 before it gets any children, so what happens to them later comes
    // from SetParent alone.
    at120.ScaleForPPI(120);
    ASSERT_EQ(at120.CurrentPPI(), 120);
    auto *c = new TCountingControl();
    c->SetBounds(0, 0, 96, 48);
    c->SetParent(&at96);
    EXPECT_EQ(c->Changes, 0);
    // The move from 96 to 120 rescales by 120 / 96, which turns the width of 96 into 120. Setting
    // the same parent again below changes nothing, as the densities now agree.
    c->SetParent(&at120);
    EXPECT_EQ(c->Changes, 1);
    EXPECT_EQ(c->Scaler()->getCurrentDPI(), 120);
    EXPECT_EQ(c->Width(), 120);
    c->SetParent(&at120);
    EXPECT_EQ(c->Changes, 1);

    auto *p = new TCountingPanel();
    // A first parent counts as well: the panel starts at 96 and is rescaled on entering the form
    // at 120, where 10 gives 12.5 and so 13.
    p->SetParent(&at120);
    EXPECT_EQ(p->Changes, 1);
    EXPECT_EQ(p->Scaler()->px(10), 13);

    // While its form is being loaded a control is not rescaled on re-parenting.
    auto *loading = new TCountingControl();
    loading->SetLoading(true);
    loading->SetParent(&at120);
    EXPECT_EQ(loading->Changes, 0);
    EXPECT_EQ(loading->CurrentPPI(), 96);
}

TEST(DPIAwareTest, ApplyFormDPIRescalesTheTreeToTheWindowDensity)
{
    TScopedScreen screen({MakeMonitor(0, Rect(0, 0, 1000, 800), 96, true), MakeMonitor(1, Rect(1000, 0, 2000, 800), 192, false)});
    TForm form;
    form.SetBounds(1100, 100, 200, 100);
    auto *panel = new TCountingPanel(&form);
    panel->SetAlign(alTop);
    panel->SetHeight(30);
    panel->SetParent(&form);
    auto *inner = new TCountingControl(&form);
    inner->SetBounds(5, 5, 20, 10);
    inner->SetParent(panel);
    // One call takes the density of the monitor the form is on and carries it through the form,
    // the panel and the control nested in the panel. Each is notified once, and their sizes
    // double, from a height of 30 to 60 for the panel.
    EXPECT_EQ(ApplyFormDPI(&form), 192);
    EXPECT_EQ(form.PixelsPerInch(), 192);
    EXPECT_EQ(form.CurrentPPI(), 192);
    EXPECT_EQ(panel->Changes, 1);
    EXPECT_EQ(inner->Changes, 1);
    EXPECT_EQ(panel->BoundsRect(), Rect(0, 0, 400, 60));
    EXPECT_EQ(inner->BoundsRect(), Bounds(10, 10, 40, 20));
    // A second call still returns the density but notifies nobody, so it can be repeated without
    // sizes growing.
    EXPECT_EQ(ApplyFormDPI(&form), 192); // nothing left to do
    EXPECT_EQ(panel->Changes, 1);
    EXPECT_EQ(GetControlWindowDPI(inner), 192);
    EXPECT_EQ(GetParentCurrentPPI(inner), 192);
    EXPECT_EQ(GetControlCurrentPPI(nullptr), 96);
}

// A 16-pixel list with one red and one green image.
std::unique_ptr<TImageListExStretch> TwoColourList()
{
    auto list = std::make_unique<TImageListExStretch>(16, 16);
    TBitmap strip(32, 16);
    strip.Canvas().Brush().SetColor(clRed);
    strip.Canvas().FillRect(Rect(0, 0, 16, 16));
    strip.Canvas().Brush().SetColor(clLime);
    strip.Canvas().FillRect(Rect(16, 0, 32, 16));
    // Painted in the key colour before AddMasked, which turns the key into transparency. Only the
    // first image has this corner.
    strip.Canvas().Brush().SetColor(clFuchsia);
    strip.Canvas().FillRect(Rect(0, 0, 4, 4)); // a transparent corner
    list->AddMasked(strip, clFuchsia);
    return list;
}

TEST(ImageListTest, CopiesPerDensityAreCachedAndSized)
{
    auto list = TwoColourList();
    // The list itself serves 96, and copies pass requests on to it. Asking the list or one of its
    // copies for a density therefore gives the same object, which the pointer comparisons here
    // rely on.
    EXPECT_EQ(list->getScaledBy(96), list.get());
    TImageListExStretch *c144 = list->getScaledBy(144);
    EXPECT_EQ(list->getScaledBy(144), c144);
    EXPECT_EQ(c144->Width(), 24);
    EXPECT_EQ(c144->Height(), 24);
    EXPECT_EQ(c144->Count(), 2);
    EXPECT_EQ(c144->getCurrentDPI(), 144);
    EXPECT_EQ(c144->getScaledBy(96), list.get());
    EXPECT_EQ(c144->getScaledBy(192), list->getScaledBy(192));
    EXPECT_EQ(c144->getScaledOf(4, 3), list->getScaledBy(192)); // 144 * 4 / 3
    // The ratio applies to the density of the list asked: 96 * 120 / 96 = 120 here, and 192 for
    // the copy above.
    EXPECT_EQ(list->getScaledOf(120, 96), list->getScaledBy(120));
    TScaled s(144);
    EXPECT_EQ(list->getBy(&s), c144);
    EXPECT_EQ(list->getBy(nullptr), list.get());
    EXPECT_EQ(c144->getBy(nullptr), list.get());
    EXPECT_EQ(s.getScaledImages(list.get()), c144);
    EXPECT_EQ(GetImageListForDPI(144, list.get()), c144);
    EXPECT_EQ(list->getScaledSize(&s), TSize(24, 24));
    EXPECT_EQ(c144->getScaledSize(nullptr), TSize(16, 16));
    list->setIsOldBMPList(true);
    EXPECT_FALSE(c144->isOldBMPList()); // copied at creation only
    // The density must be one not requested before: 168 gets its copy only now, after the flag was
    // set, while the copy for 144 keeps the old value.
    EXPECT_TRUE(list->getScaledBy(168)->isOldBMPList());
    TImageList plain;
    // A plain image list has no copies per density, so it is handed back as it is.
    EXPECT_EQ(GetImageListForDPI(144, &plain), &plain);
    // Images added later show in the copies.
    TBitmap one(16, 16);
    list->Add(one);
    EXPECT_EQ(c144->Count(), 3);
}

TEST(ImageListTest, CopiesDrawStretchedAndAlwaysEnabled)
{
    auto list = TwoColourList();
    TImageListExStretch *c144 = list->getScaledBy(144);
    TBitmap bmp(60, 30);
    bmp.Canvas().Brush().SetColor(clWhite);
    bmp.Canvas().FillRect(Rect(0, 0, 60, 30));
    c144->Draw(bmp.Canvas(), 0, 0, 1, false); // asked for disabled
    c144->Draw(bmp.Canvas(), 30, 0, 0, true);
    // The search stops at x = 29 to keep out the second image, which starts at x = 30.
    EXPECT_EQ(InkBounds(bmp.Image(), clWhite, Rect(0, 0, 29, 30)), Rect(0, 0, 24, 24));
    EXPECT_EQ(ColorAt(bmp.Image(), 12, 12), clLime);
    // The corner of 4 pixels grows to 6 at 144, covering x from 30 to 35 and y from 0 to 5, so
    // this point falls inside it.
    EXPECT_EQ(ColorAt(bmp.Image(), 31, 31 - 30), clWhite); // transparent corner, scaled
    EXPECT_EQ(ColorAt(bmp.Image(), 50, 20), clRed);
    c144->Draw(bmp.Canvas(), 0, 0, 5, true); // out of range: nothing
    EXPECT_EQ(ColorAt(bmp.Image(), 12, 12), clLime);

    // The base list draws disabled images grey.
    TBitmap grey(16, 16);
    grey.Canvas().Brush().SetColor(clWhite);
    grey.Canvas().FillRect(Rect(0, 0, 16, 16));
    list->Draw(grey.Canvas(), 0, 0, 1, false);
    const TColor g = ColorAt(grey.Image(), 10, 10);
    EXPECT_EQ(GetRValue(g), GetGValue(g));
    EXPECT_EQ(GetGValue(g), GetBValue(g));

    // Half opacity through the stretched path.
    TBitmap half(16, 16);
    half.Canvas().Brush().SetColor(clWhite);
    half.Canvas().FillRect(Rect(0, 0, 16, 16));
    // An opacity of 128 out of 255 puts about half red over white: red stays at 255, while green
    // drops to about 127.
    list->_DrawIn(half.Canvas(), Rect(0, 0, 16, 16), 0, true, 128);
    const TColor h = ColorAt(half.Image(), 10, 10);
    EXPECT_EQ(GetRValue(h), 255);
    EXPECT_NEAR(GetGValue(h), 127, 2);
}

// A list that counts how often it renders an image.
class TRenderCountingList : public TImageListExStretch
{
public:
    using TImageListExStretch::TImageListExStretch;
    int Renders = 0;

protected:
    // Counts and then hands over to the inherited drawing, so the pixels stay real and can be
    // checked along with the count.
    void DoDraw(Integer aIndex, TCanvas &aCanvas, Integer aX, Integer aY, TDrawingStyle aStyle, bool aEnabled) override
    {
        ++Renders;
        TImageListExStretch::DoDraw(aIndex, aCanvas, aX, aY, aStyle, aEnabled);
    }
};

TEST(ImageListTest, SmoothDrawingRendersEachImageOncePerDrawnSize)
{
    TRenderCountingList list(16, 16);
    TBitmap strip(32, 16);
    strip.Canvas().Brush().SetColor(clRed);
    strip.Canvas().FillRect(Rect(0, 0, 16, 16));
    strip.Canvas().Brush().SetColor(clLime);
    strip.Canvas().FillRect(Rect(16, 0, 32, 16));
    list.AddMasked(strip, clFuchsia);
    QImage target(100, 50, QImage::Format_ARGB32);
    target.fill(Qt::white);
    QPainter p(&target);
    TImageListExStretch *c144 = list.getScaledBy(144);
    for (int round = 0; round < 3; ++round) {
        // Nine draws in three rounds, but only three pairs of image and size: image 0 at 16, image
        // 1 at 24 and image 0 at 24. The copy's renders go through the base list, so its counter
        // sees them too.
        list.DrawIn(&p, Rect(0, 0, 16, 16), 0, true);
        c144->DrawIn(&p, Rect(20, 0, 44, 24), 1, true);
        c144->DrawIn(&p, Rect(50, 0, 74, 24), 0, true);
    }
    // One render per image and drawn size (that is, per density), whatever the draws.
    EXPECT_EQ(list.Renders, 3);
    // The painter has to be ended here, as it is begun again on the same target further down.
    p.end();
    EXPECT_EQ(ColorAt(target, 8, 8), clRed);
    EXPECT_EQ(ColorAt(target, 32, 12), clLime);
    EXPECT_EQ(ColorAt(target, 62, 12), clRed);
    EXPECT_EQ(ColorAt(target, 45, 12), clWhite);

    // A changed image is rendered again.
    QImage blue(16, 16, QImage::Format_ARGB32);
    blue.fill(QColor(0, 0, 255));
    // Replacing the image drops its kept rendering, so the next draw adds one render and the count
    // goes from 3 to 4.
    list.Replace(0, blue);
    p.begin(&target);
    list.DrawIn(&p, Rect(0, 0, 16, 16), 0, true);
    p.end();
    EXPECT_EQ(list.Renders, 4);
    EXPECT_EQ(ColorAt(target, 8, 8), clBlue);
}

TEST(ImageListTest, RoundShapesOnAColourKeyLeaveNoHalo)
{
    // Cells painted like the bitmap strips: round shapes of the classic canvas on the
    // magenta key. Pixels of the shapes' edges blended with the key would stay opaque and
    // show as a magenta fringe wherever the list is drawn.
    TImageListExStretch list(16, 16);
    TBitmap strip(48, 16);
    TCanvas &c = strip.Canvas();
    c.Brush().SetColor(clFuchsia);
    c.FillRect(Rect(0, 0, 48, 16));
    c.Pen().SetStyle(psClear);
    c.Brush().SetColor(clRed);
    c.Ellipse(Rect(1, 1, 15, 15));
    c.Pen().SetStyle(psSolid);
    c.Pen().SetColor(clGreen);
    c.Brush().SetColor(clLime);
    c.RoundRect(Rect(17, 2, 31, 14), 7, 7);
    c.Ellipse(Rect(33, 3, 46, 13));
    list.AddMasked(strip, clFuchsia);
    // 96 draws from the list itself and 144 from a stretched copy, where smoothing could bring the
    // key colour back in.
    for (const Integer ppi : {96, 144}) {
        TImageListExStretch *at = list.getScaledBy(ppi);
        const Integer side = at->Width();
        TBitmap target(side * 3, side);
        target.Canvas().Brush().SetColor(clWhite);
        target.Canvas().FillRect(Rect(0, 0, side * 3, side));
        for (Integer i = 0; i < 3; ++i)
            at->Draw(target.Canvas(), i * side, 0, i, true);
        // Red, green and lime mix with white into pixels whose blue is no more than their
        // green; a mix with the key's magenta has more blue than green.
        int halo = 0;
        int ink = 0;
        for (int y = 0; y < target.Height(); ++y)
            for (int x = 0; x < target.Width(); ++x) {
                const TColor px = ColorAt(target.Image(), x, y);
                if (px != clWhite)
                    ++ink;
                // An even mix of magenta and white is (255, 127, 255), whose blue is far above its
                // green. The margin of 16 lets small rounding differences pass.
                if (GetBValue(px) > GetGValue(px) + 16)
                    ++halo;
            }
        // Guards the halo check against passing on an empty picture: more than a third of the
        // three cells must be painted.
        EXPECT_GT(ink, side * side) << ppi;
        EXPECT_EQ(halo, 0) << ppi;
    }
}

TEST(ImageListTest, BitmapHelpers)
{
    TBitmap b(3, 1);
    b.Canvas().Brush().SetColor(clRed);
    b.Canvas().FillRect(Rect(0, 0, 3, 1));
    b.Canvas().SetPixel(1, 0, RGBColor(1, 2, 3));
    // Only pixels of exactly this colour are cleared, to zero in colour as well as alpha; the red
    // neighbour stays opaque.
    MakeColorTransparent(b, 1, 2, 3);
    EXPECT_EQ(b.Image().pixel(1, 0), 0u);
    EXPECT_EQ(qAlpha(b.Image().pixel(0, 0)), 255);
    ClearBitmap32(b);
    EXPECT_EQ(b.Image().pixel(0, 0), 0u);
}

} // namespace
