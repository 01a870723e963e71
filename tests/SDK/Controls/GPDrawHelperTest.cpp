#include "SDK/Controls/GPDrawHelper.h"
#include "tests/support/UiHarness.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

TBitmap *WhiteBitmap(TBitmap &aBmp)
{
    aBmp.Canvas().Brush().SetColor(clWhite);
    aBmp.Canvas().FillRect(Rect(0, 0, aBmp.Width(), aBmp.Height()));
    return &aBmp;
}

TEST(GPDrawHelperTest, BadgeTextTable)
{
    struct TCase
    {
        Integer Count;
        const char *Text;
        bool Plus, Result;
    };
    const TCase cases[] = {
        {0, "", false, false},     {-5, "", false, false},    {1, "1", false, true},     {99, "99", false, true},
        {100, "99", true, true},   {999, "99", true, true},   {1000, "1k", false, true}, {1500, "1k", true, true},
        {9000, "9k", false, true}, {9001, "9k", true, true},  {2000000, "9k", true, true}, {INT_MAX, "", false, true},
    };
    for (const TCase &c : cases) {
        QString text = QStringLiteral("x");
        bool plus = true;
        EXPECT_EQ(FormatBadgeCount(c.Count, text, plus), c.Result) << c.Count;
        EXPECT_EQ(text, QLatin1String(c.Text)) << c.Count;
        EXPECT_EQ(plus, c.Plus) << c.Count;
    }
}

TEST(GPDrawHelperTest, BadgeIsAPillAndStaysInsideItsBounds)
{
    TBitmap bmp(120, 60);
    WhiteBitmap(bmp);
    UseTestFont(bmp.Canvas().Font(), -11);
    TGPDrawHelper helper(bmp.Canvas(), 1, clWhite, clNavy, 255);
    QPointF centre(50, 30);
    const QRectF one = helper.drawBadge(QStringLiteral("5"), QString(), centre, nullptr, false);
    EXPECT_GE(one.width(), one.height() + 1);
    // Pushed left and down so that it stays inside.
    const TRect bounds = Rect(0, 10, 100, 60);
    QPointF edge(98, 8);
    const QRectF placed = helper.drawBadge(QStringLiteral("99"), QString(), edge, &bounds, true);
    EXPECT_LE(placed.right(), 100.5);
    EXPECT_GE(placed.right(), 99);
    EXPECT_GE(placed.top(), 9.5);
    EXPECT_EQ(ColorAt(bmp.Image(), static_cast<int>(placed.center().x()), static_cast<int>(placed.top() + 2)), clNavy);
    // A reference text widens the badge.
    QPointF c2(50, 30);
    EXPECT_GT(helper.drawBadge(QStringLiteral("1"), QStringLiteral("8888"), c2, nullptr, false).width(), one.width());
}

TEST(GPDrawHelperTest, CountBadgeColoursAndPlusMark)
{
    for (bool highlighted : {false, true}) {
        TBitmap bmp(80, 40);
        WhiteBitmap(bmp);
        const QRectF r = DrawCountBadge(bmp.Canvas(), 150, highlighted, Rect(0, 0, 80, 40), 96, TPoint(30, 20), false, false, false);
        ASSERT_FALSE(r.isEmpty());
        const TColor fill = highlighted ? RGBColor(0xFE, 0xFE, 0) : RGBColor(0x18, 0x2D, 0x50);
        EXPECT_EQ(ColorAt(bmp.Image(), 30, static_cast<int>(r.top() + 2)), fill);
        // The plus mark: a red cross (5 + 5 pixels crossing) on pale bars (two 7 x 3 bars).
        int red = 0, pale = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 80; ++x) {
                red += ColorAt(bmp.Image(), x, y) == RGBColor(255, 0, 0);
                pale += ColorAt(bmp.Image(), x, y) == RGBColor(0xFF, 0xCA, 0xCA);
            }
        EXPECT_EQ(red, 9);
        EXPECT_EQ(pale, 21 + 21 - 9 - red);
    }
    TBitmap none(40, 40);
    WhiteBitmap(none);
    EXPECT_TRUE(DrawCountBadge(none.Canvas(), 0, false, Rect(0, 0, 40, 40), 96, std::nullopt, false, false, false).isEmpty());
    EXPECT_TRUE(InkBounds(none.Image(), clWhite).IsEmpty());
    // Only a dot: a badge without text, still a shape.
    const QRectF dot = DrawCountBadge(none.Canvas(), 7, false, Rect(0, 0, 40, 40), 96, TPoint(20, 20), false, true, true);
    EXPECT_FALSE(dot.isEmpty());
    EXPECT_EQ(ColorAt(none.Image(), 20, 20), RGBColor(0x18, 0x2D, 0x50));
}

TEST(GPDrawHelperTest, RoundedPathsAndBands)
{
    TBitmap bmp(100, 60);
    WhiteBitmap(bmp);
    TGPDrawHelper helper(bmp.Canvas(), 0, clBlack, clRed, 255);
    helper.initRoundRectPath(10, 10, 40, 20, 0);
    EXPECT_TRUE(helper.Path().contains(QPointF(10.5, 10.5)));
    helper.initRoundRectPath(10, 10, 20, 20, 50);
    EXPECT_FLOAT_EQ(helper.Diameter(), 20);
    EXPECT_FALSE(helper.Path().contains(QPointF(11, 11)));
    EXPECT_TRUE(helper.Path().contains(QPointF(20, 20)));
    helper.initRoundRectPath(0, 0, 60, 20, 20); // a pill lying
    EXPECT_FALSE(helper.Path().contains(QPointF(1, 1)));
    EXPECT_TRUE(helper.Path().contains(QPointF(30, 1)));
    helper.initRoundRectPath(0, 0, 60, 30, 10); // four corners
    EXPECT_FALSE(helper.Path().contains(QPointF(0.5, 0.5)));
    EXPECT_TRUE(helper.Path().contains(QPointF(5, 15)));
    // A band is at least 16 high however small its text.
    UseTestFont(bmp.Canvas().Font(), -7);
    TGPDrawHelper band(bmp.Canvas(), 1, clBlack, clYellow, 255);
    const QRectF r = band.drawRndBndText(Rect(0, 0, 100, 60), QStringLiteral("a"), 255, 2, 1);
    EXPECT_GE(r.height(), 18);
    EXPECT_NEAR(r.center().y(), 30, 0.5);
    EXPECT_EQ(ColorAt(bmp.Image(), 50, static_cast<int>(r.top() + 3)), clYellow);
}

TEST(GPDrawHelperTest, RoundedRectShapesShadowAndRegion)
{
    TBitmap bmp(60, 40);
    WhiteBitmap(bmp);
    TGPRoundedRectDraw d(&bmp.Canvas());
    d.Init(Rect(5, 5, 45, 25), 10, clRed, clNone, 0);
    d.DrawRoundedRect(QString());
    EXPECT_EQ(ColorAt(bmp.Image(), 25, 15), clRed);
    EXPECT_EQ(ColorAt(bmp.Image(), 5, 5), clWhite);
    const QRegion region = d.getHRGN();
    EXPECT_TRUE(region.contains(QPoint(25, 15)));
    EXPECT_FALSE(region.contains(QPoint(5, 5)));
    EXPECT_FALSE(region.contains(QPoint(50, 15)));
    TGPRoundedRectDraw empty(&bmp.Canvas());
    empty.Init(Rect(0, 0, 10, 10), 0, clRed, clNone, 0);
    EXPECT_TRUE(empty.createPath().isEmpty());
    EXPECT_TRUE(empty.getHRGN().isEmpty());

    WhiteBitmap(bmp);
    d.DrawRoundedRectWithShadow(clBlack);
    // The shadow line lies just under the (reduced) body.
    EXPECT_LT(qRed(bmp.Image().pixel(25, 24)), 255);
    EXPECT_EQ(ColorAt(bmp.Image(), 25, 15), clRed);

    TGPRoundedRectWithBtabDraw tab(&bmp.Canvas());
    tab.Init(Rect(0, 0, 60, 40), 8, clRed, clNone, 0);
    EXPECT_FALSE(tab.createPath().isEmpty());
    tab.FBottomRightPointOffset = Point(20, 8);
    const QPainterPath p = tab.createPath();
    EXPECT_TRUE(p.contains(QPointF(30, 15)));
    EXPECT_FALSE(p.contains(QPointF(3, 37))); // the body ends above the bottom on the left
}

// What a person sees of a badge: room round the count, the plus after the count inside the
// pill (not over the text, not over the pill's end), all of it growing with the density.
TEST(GPDrawHelperTest, CountBadgeKeepsRoomRoundItsTextAndItsPlusInside)
{
    const TColor navy = RGBColor(0x18, 0x2D, 0x50);
    for (int dpi : {96, 144}) {
        for (Integer count : {7, 42, 150, 1500, 9001}) {
            SCOPED_TRACE(testing::Message() << dpi << " dpi, count " << count);
            TBitmap bmp(160, 80);
            WhiteBitmap(bmp);
            const QRectF r = DrawCountBadge(bmp.Canvas(), count, false, Rect(0, 0, 160, 80), dpi, TPoint(80, 40), false, true, false);
            const QImage img = bmp.Image();
            // Text: the light pixels inside the pill; plus: the reddish ones.
            int tl = 999, tr = -1, tt = 999, tb = -1, pl = 999, pr = -1, pt = 999, pb = -1;
            for (int y = 0; y < 80; ++y)
                for (int x = 0; x < 160; ++x) {
                    // Inside the pill (less its antialiased rim) only.
                    const double rad = r.height() / 2, cy = r.center().y();
                    const double cx = std::clamp(x + 0.5, r.left() + rad, r.right() - rad);
                    if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) > rad - 1)
                        continue;
                    const QRgb c = img.pixel(x, y);
                    if (qRed(c) == 255 && qGreen(c) < 210) {
                        pl = std::min(pl, x), pr = std::max(pr, x), pt = std::min(pt, y), pb = std::max(pb, y);
                    } else if (qRed(c) > 150 && qGreen(c) > 150 && qBlue(c) > 150) {
                        tl = std::min(tl, x), tr = std::max(tr, x), tt = std::min(tt, y), tb = std::max(tb, y);
                    }
                }
            ASSERT_GE(tr, tl);
            const auto px = [dpi](int v) { return MulDiv(v, dpi, 96); };
            // The pill's edge lies between pixels; the text's first pixel may be a hair nearer
            // than the room once the program's fonts are loaded (by a test run earlier).
            EXPECT_GE(tl - r.left(), px(3) - 0.05);
            EXPECT_GE(tt - r.top(), 1.5);
            EXPECT_GE(r.bottom() - (tb + 1), 1.5);
            const bool plus = count >= 100;
            if (!plus) {
                EXPECT_GE(r.right() - (tr + 1), px(3));
                EXPECT_LT(pr, pl);
                continue;
            }
            ASSERT_GE(pr, pl);
            EXPECT_EQ(pr - pl + 1, BadgePlusGeometry(dpi).Size);
            EXPECT_GE(pl - (tr + 1), 1);         // after the text, not over it
            EXPECT_GE(r.right() - (pr + 1), 2);  // short of the pill's end
            EXPECT_GE(pt - r.top(), 1);
            EXPECT_GE(r.bottom() - (pb + 1), 1);
            // The pill's end round the plus is the pill's own colour.
            EXPECT_EQ(ColorAt(img, static_cast<int>(r.right()) - 2, static_cast<int>(r.center().y())), navy);
        }
    }
}

// A dot without a count sits at the top-right corner of its cell, inside it.
TEST(GPDrawHelperTest, DotBadgeSitsAtTheCornerOfItsCell)
{
    for (int dpi : {96, 144}) {
        TBitmap bmp(100, 100);
        WhiteBitmap(bmp);
        const TRect cell = Rect(20, 30, 20 + MulDiv(24, dpi, 96), 30 + MulDiv(28, dpi, 96));
        DrawCountBadge(bmp.Canvas(), 3, false, cell, dpi, std::nullopt, false, true, true);
        const TRect ink = InkBounds(bmp.Image(), clWhite);
        EXPECT_NEAR(ink.Right, cell.Right, 1) << dpi;
        EXPECT_NEAR(ink.Top, cell.Top, 1) << dpi;
        EXPECT_GE(ink.Left, cell.Left) << dpi;
        EXPECT_GE(ink.Width(), MulDiv(7, dpi, 96)) << dpi;
    }
}

} // namespace
