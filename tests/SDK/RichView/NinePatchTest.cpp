/*
 * Checks how a nine-patch image is read and drawn, using a bubble picture painted in code whose
 * patches have nine different colours. The tests load it into a drawer, compare the measures taken
 * from its black border markers, and then draw it onto a white bitmap where single pixels reveal
 * the patch they came from. Loading must come before drawing, and an image without a stretch
 * marker leaves the drawer uninitialised and the bitmap white.
 */
#include "SDK/RichView/NinePatch.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Resources.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

namespace {

// The incoming-message bubble's geometry: 39 x 37, one stretch pixel at (24, 22), content
// markers x 13..31 at the bottom and y 13..29 at the right. The inside is painted in nine
// colours, one per patch, so drawn pixels tell which patch they came from.
const QRgb kBlack = qRgb(0, 0, 0);
// The parameters are column then row, while the table is indexed by row first.
QRgb PatchColour(int aCol, int aRow)
{
    static const QRgb colours[3][3] = {
        {qRgb(255, 0, 0), qRgb(0, 160, 0), qRgb(0, 0, 255)},
        {qRgb(250, 200, 0), qRgb(200, 230, 255), qRgb(128, 0, 128)},
        {qRgb(0, 128, 128), qRgb(90, 90, 90), qRgb(255, 128, 64)},
    };
    return colours[aRow][aCol];
}

QImage BubbleFixture()
{
    QImage img(39, 37, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // The outermost pixel on each side stays transparent, since that frame is reserved for the
    // markers.
    for (int y = 1; y <= 35; ++y)
        for (int x = 1; x <= 37; ++x) {
            const int col = x < 24 ? 0 : (x == 24 ? 1 : 2);
            const int row = y < 22 ? 0 : (y == 22 ? 1 : 2);
            img.setPixel(x, y, PatchColour(col, row));
        }
    img.setPixel(24, 0, kBlack);
    img.setPixel(0, 22, kBlack);
    for (int x = 13; x <= 31; ++x)
        img.setPixel(x, 36, kBlack);
    for (int y = 13; y <= 29; ++y)
        img.setPixel(38, y, kBlack);
    return img;
}

QImage DrawInto(TNinePatchDrawer &aDrawer, int aW, int aH, const TRect &aRect)
{
    TBitmap bmp(aW, aH);
    bmp.Canvas().Brush().SetColor(clWhite);
    bmp.Canvas().FillRect(Rect(0, 0, aW, aH));
    aDrawer.Draw(bmp.Canvas(), aRect);
    // The copy keeps the pixels independent of the local bitmap, which is destroyed on return.
    return bmp.Image().copy();
}

// Forces full alpha, so that comparisons depend on the colour alone.
QRgb At(const QImage &aImg, int aX, int aY)
{
    return aImg.pixel(aX, aY) | 0xFF000000u;
}

TEST(NinePatchTest, BubbleMarkersGiveOffsetsMinimumAndSolidCentre)
{
    TNinePatchDrawer d;
    d.LoadFromImage(BubbleFixture());
    ASSERT_TRUE(d.getIsInited());
    // Insets from the inner picture, without the marker frame: left and top 13 - 1 = 12, right 37
    // - 31 = 6, bottom 35 - 29 = 6.
    EXPECT_EQ(d.contentOffsets(), TRect(12, 12, 6, 6));
    // Both ends of a marker count: 31 - 13 + 1 = 19 wide and 29 - 13 + 1 = 17 high.
    EXPECT_EQ(d.getMinContent(), TPoint(19, 17));
    EXPECT_EQ(d.getWidth(), 39);
    EXPECT_EQ(d.getHeight(), 37);
    EXPECT_EQ(d.centerColor(), RGBColor(200, 230, 255));
}

TEST(NinePatchTest, LoadsFromRawDataResource)
{
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    BubbleFixture().save(&buf, "PNG");
    RegisterResource(RT_RCDATA, QStringLiteral("BG_TEST_BUBBLE_9PNG"), png);
    TNinePatchDrawer d;
    d.LoadFromResName(QStringLiteral("BG_TEST_BUBBLE_9PNG"));
    // The drawer has read the resource by now, so its measures remain after the removal.
    UnregisterResource(RT_RCDATA, QStringLiteral("BG_TEST_BUBBLE_9PNG"));
    EXPECT_EQ(d.getMinContent(), TPoint(19, 17));
    EXPECT_THROW(d.LoadFromResName(QStringLiteral("NO_SUCH_9PNG")), Exception);
}

TEST(NinePatchTest, SemiTransparentBlackIsNoMarker)
{
    QImage img = BubbleFixture();
    // Half-transparent black left of the real stretch marker and in the content markers'
    // row: neither may count.
    img.setPixel(10, 0, qRgba(0, 0, 0, 128));
    img.setPixel(5, 36, qRgba(0, 0, 0, 128));
    TNinePatchDrawer d;
    d.LoadFromImage(img);
    EXPECT_EQ(d.StartX(), 24);
    EXPECT_EQ(d.EndX(), 24);
    // Had the pixel at 5 counted, the left inset would be 5 - 1 = 4.
    EXPECT_EQ(d.contentOffsets().Left, 12);
}

TEST(NinePatchTest, WithoutStretchMarkersNothingIsDrawn)
{
    QImage img = BubbleFixture();
    img.setPixel(24, 0, qRgba(0, 0, 0, 0));
    TNinePatchDrawer d;
    d.LoadFromImage(img);
    EXPECT_FALSE(d.getIsInited());
    EXPECT_EQ(d.getWidth(), 0);
    EXPECT_EQ(d.getMinContent(), TPoint(0, 0));
    const QImage out = DrawInto(d, 50, 50, Rect(0, 0, 50, 50));
    EXPECT_EQ(At(out, 25, 25), qRgb(255, 255, 255));
}

TEST(NinePatchTest, LargerRectangleKeepsCornersAndStretchesEdges)
{
    TNinePatchDrawer d;
    d.LoadFromImage(BubbleFixture());
    // 100 x 80 at (10, 10): fixed parts 23 and 13 wide, 21 and 13 high.
    const QImage out = DrawInto(d, 130, 110, Rect(10, 10, 110, 90));
    struct Probe
    {
        int x, y, col, row;
    };
    // The middle column covers x 33 to 96 (100 - 23 - 13 = 64 pixels) and the middle row y 31 to
    // 76 (80 - 21 - 13 = 46). Several probes sit right at these borders, so a shift by one pixel
    // shows.
    const Probe probes[] = {
        {10, 10, 0, 0}, {32, 30, 0, 0},  {33, 10, 1, 0}, {96, 30, 1, 0}, {97, 10, 2, 0}, {109, 30, 2, 0},
        {10, 31, 0, 1}, {60, 50, 1, 1},  {109, 76, 2, 1}, {10, 77, 0, 2}, {60, 89, 1, 2}, {109, 89, 2, 2},
    };
    for (const Probe &p : probes)
        EXPECT_EQ(At(out, p.x, p.y), PatchColour(p.col, p.row) | 0xFF000000u) << p.x << "," << p.y;
    EXPECT_EQ(At(out, 9, 9), qRgb(255, 255, 255));
    // The right and bottom edges of the rectangle are exclusive.
    EXPECT_EQ(At(out, 110, 90), qRgb(255, 255, 255));
}

// The target is 30 x 25, less than the 36 x 34 that the fixed corners need. The corners must still
// show at their own ends, and nothing may spill outside.
TEST(NinePatchTest, SmallerRectangleDrawsCornersInsideIt)
{
    TNinePatchDrawer d;
    d.LoadFromImage(BubbleFixture());
    const QImage out = DrawInto(d, 60, 60, Rect(5, 5, 35, 30));
    EXPECT_EQ(At(out, 6, 6), PatchColour(0, 0) | 0xFF000000u);
    EXPECT_EQ(At(out, 34, 29), PatchColour(2, 2) | 0xFF000000u);
    EXPECT_EQ(At(out, 34, 6), PatchColour(2, 0) | 0xFF000000u);
    EXPECT_EQ(At(out, 36, 20), qRgb(255, 255, 255));
    EXPECT_EQ(At(out, 20, 31), qRgb(255, 255, 255));
}

} // namespace
