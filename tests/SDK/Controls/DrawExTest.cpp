#include "SDK/Controls/DrawEx.h"

#include "tests/SDK/Controls/DataDirLogs.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

QImage DrawExWhiteImage(int aW, int aH)
{
    QImage img(aW, aH, QImage::Format_ARGB32);
    img.fill(Qt::white);
    return img;
}

// The columns holding a pixel of the colour, as a range (an empty one: second < 0). Red
// counts any clearly red pixel, as glyph edges are blended with the background.
std::pair<int, int> DrawExColumnsOf(const QImage &aImage, TColor aColor)
{
    int lo = INT32_MAX / 2, hi = -1;
    for (int y = 0; y < aImage.height(); ++y)
        for (int x = 0; x < aImage.width(); ++x) {
            const QRgb c = aImage.pixel(x, y);
            const bool match = aColor == clRed ? qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90
                                               : ColorAt(aImage, x, y) == aColor;
            if (match) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
    return {lo, hi};
}

// Dark pixels that are not the highlight colour: the plainly drawn text.
std::pair<int, int> DrawExPlainInk(const QImage &aImage)
{
    int lo = INT32_MAX / 2, hi = -1;
    for (int y = 0; y < aImage.height(); ++y)
        for (int x = 0; x < aImage.width(); ++x) {
            const QRgb c = aImage.pixel(x, y);
            if (qRed(c) < 100 && qGreen(c) < 100 && qBlue(c) < 100) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
    return {lo, hi};
}

// Text drawn with the test font, the highlight in pure red so that it is easy to find.
QImage SearchDrawing(const QString &aSearch, const QString &aText, int aWidth = 200)
{
    QImage img = DrawExWhiteImage(aWidth, 30);
    TCanvas c;
    c.SetDevice(&img);
    UseTestFont(c.Font(), -18);
    c.Font().SetColor(clBlack);
    c.Brush().SetStyle(bsClear);
    DrawSearchResult(aSearch, aText, c, Rect(4, 0, aWidth, 30), clRed, 0);
    c.Release();
    return img;
}

TEST(DrawExTest, SearchMatchesAreDrawnHighlightedBetweenThePlainPieces)
{
    TDataDirLogs logs;
    TFont f;
    UseTestFont(f, -18);
    TCanvas measure;
    measure.Font().Assign(f);
    const int wa = measure.TextWidth(QStringLiteral("a"));
    const int wab = measure.TextWidth(QStringLiteral("ab"));

    // "b" in "abc": "a", then "b" in red, then "c"; any letter case matches.
    for (const QString &search : {QStringLiteral("b"), QStringLiteral("B")}) {
        const QImage img = SearchDrawing(search, QStringLiteral("abc"));
        const auto red = DrawExColumnsOf(img, clRed);
        const auto plain = DrawExPlainInk(img);
        ASSERT_GE(red.second, 0) << search.toStdString();
        EXPECT_GE(red.first, 4 + wa - 2);
        EXPECT_LE(red.second, 4 + wab + 1);
        EXPECT_LT(plain.first, red.first);  // "a" before it
        EXPECT_GT(plain.second, red.second); // "c" after it
        // Vertically centred in the rectangle.
        const TRect ink = InkBounds(img, clWhite);
        EXPECT_NEAR(ink.Top + ink.Bottom, 30, 8);
    }
    // No match: all plain.
    EXPECT_LT(DrawExColumnsOf(SearchDrawing(QStringLiteral("x"), QStringLiteral("a")), clRed).second, 0);
    EXPECT_GE(DrawExPlainInk(SearchDrawing(QStringLiteral("x"), QStringLiteral("a"))).second, 0);
    EXPECT_FALSE(logs.ThreadsText().contains(QStringLiteral("DrawEx.DrawSearchResult after while")));

    // A match at the very end: the last piece is red and the closing line is written.
    const QImage end = SearchDrawing(QStringLiteral("c"), QStringLiteral("abc"));
    EXPECT_GE(DrawExColumnsOf(end, clRed).first, 4 + wab - 2);
    EXPECT_LT(DrawExPlainInk(end).second, DrawExColumnsOf(end, clRed).first + 2);
    const QString trace = logs.ThreadsText();
    EXPECT_TRUE(trace.contains(QStringLiteral("DrawEx.DrawSearchResult fs=c,st=abc start before while"))) << trace.toStdString();
    EXPECT_TRUE(trace.contains(QStringLiteral("DrawEx.DrawSearchResult after while")));
    // Nothing of it in the main log.
    EXPECT_FALSE(logs.MainText().contains(QStringLiteral("DrawEx.")));
}

TEST(DrawExTest, SearchStopsWhenThePiecesReachTheRightEdge)
{
    // Only the first of many matches fits; the rest is not drawn past the edge.
    const QImage img = SearchDrawing(QStringLiteral("w"), QStringLiteral("wwwwwwwwwwwwwwwwwwwwwwww"), 40);
    EXPECT_LE(DrawExColumnsOf(img, clRed).second, 40);
    // The canvas font is the one it had before.
    QImage probe = DrawExWhiteImage(10, 10);
    TCanvas c;
    c.SetDevice(&probe);
    c.Font().SetColor(clGreen);
    DrawSearchResult(QStringLiteral("a"), QStringLiteral("aa"), c, Rect(0, 0, 10, 10), clRed, fsBold);
    EXPECT_EQ(c.Font().Color(), clGreen);
    EXPECT_EQ(c.Font().Style(), 0u);
}

TEST(DrawExTest, TextMeasures)
{
    EXPECT_EQ(GetFontLineHeight(nullptr), 0);
    TFont f;
    UseTestFont(f, -16);
    const Integer h16 = GetFontLineHeight(&f);
    UseTestFont(f, -32);
    EXPECT_GT(GetFontLineHeight(&f), h16 * 18 / 10);

    TRect r(5, 5, 9, 9);
    TSize size(3, 3);
    MeasureTextRect(QString(), &f, r, DT_SINGLELINE, size);
    EXPECT_EQ(r, TRect());
    EXPECT_EQ(size, TSize());
    MeasureTextRect(QStringLiteral("текст"), nullptr, r, DT_SINGLELINE, size);
    EXPECT_EQ(r, TRect());
    MeasureTextRect(QStringLiteral("текст"), &f, r, DT_SINGLELINE, size);
    TCanvas c;
    c.Font().Assign(f);
    EXPECT_EQ(size.cx, c.TextWidth(QStringLiteral("текст")));
    EXPECT_EQ(size.cy, r.Height());
    EXPECT_EQ(TextWidthSingleLine(QStringLiteral("текст"), c), size.cx);
}

TEST(DrawExTest, EmbossedTextWhenDisabled)
{
    QImage img = DrawExWhiteImage(60, 30);
    TCanvas c;
    c.SetDevice(&img);
    UseTestFont(c.Font(), -20);
    c.Brush().SetStyle(bsClear);
    DrawTextEmbossed(c, QStringLiteral("I"), Rect(0, 0, 60, 30), DT_SINGLELINE | DT_CENTER | DT_VCENTER, false);
    EXPECT_EQ(c.Font().Color(), clBtnShadow);
    c.Release();
    const auto shadow = DrawExColumnsOf(img, ColorToRGB(clBtnShadow));
    ASSERT_GE(shadow.second, 0);
    // The highlight copy sits one pixel right of the shadow copy, so it shows at its right.
    bool light = false;
    for (int y = 0; y < 30; ++y)
        if (ColorAt(img, shadow.second + 1, y) == ColorToRGB(clBtnHighlight))
            light = true;
    EXPECT_TRUE(light);
}

TEST(DrawExTest, StretchRectsTable)
{
    struct TCase
    {
        const char *Name;
        TRect Source, Dest;
        TStretchType Type;
        TRects Want;
    };
    const TCase cases[] = {
        {"stretch", Rect(0, 0, 40, 30), Rect(10, 10, 110, 60), tstStretch, {Rect(10, 10, 110, 60), Rect(0, 0, 40, 30)}},
        {"proportional wide", Rect(0, 0, 200, 100), Rect(0, 0, 100, 100), tstProportional,
         {Rect(0, 25, 100, 75), Rect(0, 0, 100, 50)}},
        {"proportional small", Rect(0, 0, 50, 20), Rect(0, 0, 100, 100), tstProportional,
         {Rect(25, 40, 75, 60), Rect(0, 0, 50, 20)}},
        {"full size larger", Rect(0, 0, 300, 300), Rect(0, 0, 100, 100), tstFullSize,
         {Rect(0, 0, 100, 100), Rect(-100, -100, 300, 300)}},
        {"full size smaller", Rect(0, 0, 40, 20), Rect(0, 0, 100, 100), tstFullSize,
         {Rect(30, 40, 70, 60), Rect(0, 0, 40, 20)}},
        {"empty source", Rect(0, 0, 0, 10), Rect(0, 0, 100, 100), tstTile, {TRect(), TRect()}},
        {"empty dest", Rect(0, 0, 10, 10), Rect(5, 5, 5, 50), tstStretch, {TRect(), TRect()}},
    };
    for (const TCase &c : cases) {
        TRects rects = {Rect(1, 2, 3, 4)};
        GetStretchRects(c.Source, c.Dest, c.Type, rects);
        EXPECT_EQ(rects, c.Want) << c.Name;
    }

    // Tiles of 50 x 50 over 100 x 50: columns 50, 50, 0 and rows 50, 0, then an empty pair.
    TRects tiles;
    GetStretchRects(Rect(0, 0, 50, 50), Rect(0, 0, 100, 50), tstTile, tiles);
    ASSERT_EQ(tiles.size(), 14u);
    EXPECT_EQ(tiles[0], Rect(0, 0, 50, 50));
    EXPECT_EQ(tiles[1], Rect(0, 0, 50, 50));
    EXPECT_EQ(tiles[2], Rect(50, 0, 100, 50));
    EXPECT_EQ(tiles[4], Rect(100, 0, 100, 50));
    EXPECT_EQ(tiles[5], Rect(0, 0, 0, 50));
    EXPECT_EQ(tiles[6], Rect(0, 50, 50, 50));
    EXPECT_EQ(tiles[11], Rect(0, 0, 0, 0));
    EXPECT_EQ(tiles[12], TRect());
    EXPECT_EQ(tiles[13], TRect());
}

// A source whose every pixel tells where it came from: red = column * 20, green = row * 20.
QImage DrawExPositionImage(int aW, int aH)
{
    QImage img(aW, aH, QImage::Format_ARGB32);
    for (int y = 0; y < aH; ++y)
        for (int x = 0; x < aW; ++x)
            img.setPixel(x, y, qRgb(x * 20, y * 20, 100));
    return img;
}

TEST(DrawExTest, CenterLineStretchKeepsTheEdgesAndRepeatsOneRowAndColumn)
{
    const QImage src = DrawExPositionImage(9, 9);
    auto sourceRow = [](const QImage &aImage, int aY) { return qGreen(aImage.pixel(4, aY)) / 20; };
    {
        // 9 x 9 into 9 x 30: rows 0..4 and 5..8 kept, 21 rows from source row 6.
        QImage dst = DrawExWhiteImage(9, 30);
        TCanvas c;
        c.SetDevice(&dst);
        StretchBltByCenterLines(c, src, Rect(0, 0, 9, 30), Rect(0, 0, 9, 9));
        c.Release();
        for (int y = 0; y < 5; ++y)
            EXPECT_EQ(sourceRow(dst, y), y);
        for (int y = 5; y < 26; ++y)
            EXPECT_EQ(sourceRow(dst, y), 6) << y;
        for (int y = 26; y < 30; ++y)
            EXPECT_EQ(sourceRow(dst, y), y - 21);
    }
    {
        // Both sizes change: corners kept, the middle from single rows, columns, a pixel.
        QImage dst = DrawExWhiteImage(30, 20);
        TCanvas c;
        c.SetDevice(&dst);
        StretchBltByCenterLines(c, src, Rect(0, 0, 30, 20), Rect(0, 0, 9, 9));
        c.Release();
        EXPECT_EQ(dst.pixel(0, 0), src.pixel(0, 0));
        EXPECT_EQ(dst.pixel(29, 19), src.pixel(8, 8));
        EXPECT_EQ(dst.pixel(3, 3), src.pixel(3, 3));
        EXPECT_EQ(dst.pixel(15, 0), src.pixel(5, 0));   // top strip: column lw
        EXPECT_EQ(dst.pixel(0, 10), src.pixel(0, 6));   // left strip: row th + 1
        EXPECT_EQ(dst.pixel(15, 10), src.pixel(6, 6));  // centre: pixel (lw + 1, th + 1)
        EXPECT_EQ(dst.pixel(29, 10), src.pixel(8, 6));
    }
    {
        // A source one pixel high is never read outside itself.
        const QImage thin = DrawExPositionImage(5, 1);
        QImage dst = DrawExWhiteImage(5, 12);
        TCanvas c;
        c.SetDevice(&dst);
        StretchBltByCenterLines(c, thin, Rect(0, 0, 5, 12), Rect(0, 0, 5, 1));
        c.Release();
        for (int y = 0; y < 12; ++y)
            EXPECT_EQ(dst.pixel(2, y), thin.pixel(2, 0)) << y;
    }
}

} // namespace
