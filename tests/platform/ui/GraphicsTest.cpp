/*
 * Checks the drawing and screen layer, from rounding and rectangles through canvas, fonts,
 * resources and monitors to text layout and image lists. The drawing tests paint into a bitmap in
 * memory and read it back, by single pixels or by InkBounds, the box around what differs from a
 * background colour; for that the bitmap is first filled with white. Rectangles leave out their
 * right and bottom edges, so expected boxes end one past the last painted pixel. Text tests set a
 * test font and measure the line height on the canvas, so limits follow the font instead of fixed
 * pixel counts.
 */
#include "platform/ui/Graphics.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/UiHarness.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

struct TMulDivCase
{
    // Want is N * Num / Den rounded to the nearest integer, or -1 where there is no result.
    Integer N, Num, Den, Want;
};

TEST(MulDivTest, HalvesAwayFromZeroAndZeroDivisor)
{
    // 7 * 144 / 96 is 10.5 and gives 11, and -10.5 gives -11: halves move away from zero on both
    // sides. 250 * 96 / 144 is 166.67 and gives 167. A zero divisor and a result past 32 bits, as
    // INT32_MAX * 2, both give -1, which a caller cannot tell from a true -1.
    const TMulDivCase cases[] = {
        {7, 144, 96, 11},  {-7, 144, 96, -11}, {5, 3, 2, 8},   {-5, 3, 2, -8},    {10, 120, 96, 13},
        {-10, 120, 96, -13}, {3, 192, 96, 6}, {1, 1, 0, -1},  {0, 5, 7, 0},      {250, 96, 144, 167},
        {7, 1, -2, -4},      {1, 1, 3, 0},     {2, 1, 3, 1},   {INT32_MAX, 2, 1, -1},
    };
    for (const TMulDivCase &c : cases)
        EXPECT_EQ(MulDiv(c.N, c.Num, c.Den), c.Want) << c.N << "*" << c.Num << "/" << c.Den;
}

TEST(RectTest, EdgesAndSetOperations)
{
    // Bounds takes a width and a height where Rect takes edges: 10 + 30 = 40 and 20 + 40 = 60.
    const TRect r = Bounds(10, 20, 30, 40);
    EXPECT_EQ(r, Rect(10, 20, 40, 60));
    EXPECT_TRUE(PtInRect(r, Point(10, 20)));
    EXPECT_FALSE(PtInRect(r, Point(40, 20))); // right edge is outside
    EXPECT_FALSE(PtInRect(r, Point(10, 60)));
    TRect common;
    // The larger of the left and top edges and the smaller of the right and bottom ones: 30, 20,
    // 40, 30.
    EXPECT_TRUE(IntersectRect(common, r, Rect(30, 0, 100, 30)));
    EXPECT_EQ(common, Rect(30, 20, 40, 30));
    // The two only touch at x = 40, which lies outside the first, so nothing is shared. The result
    // is then cleared, not left at the previous intersection.
    EXPECT_FALSE(IntersectRect(common, r, Rect(40, 20, 50, 30)));
    EXPECT_EQ(common, TRect());
    TRect all;
    // The union is the smallest box around both, including the gap between them.
    UnionRect(all, r, Rect(0, 0, 5, 5));
    EXPECT_EQ(all, Rect(0, 0, 40, 60));
    TRect m = r;
    // A negative amount shrinks: growing by 2 across and -3 down gives (8, 23, 42, 57), and the
    // shift by one gives (9, 24, 43, 58).
    InflateRect(m, 2, -3);
    OffsetRect(m, 1, 1);
    EXPECT_EQ(m, Rect(9, 24, 43, 58));
}

TEST(ColorTest, SystemColoursComeFromOurTable)
{
    EXPECT_EQ(ColorToRGB(clBtnFace), RGBColor(240, 240, 240));
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
    EXPECT_EQ(ColorToRGB(clRed), clRed);
    EXPECT_EQ(ColorToRGB(clNone), clBlack);
    // The top byte is dropped and the three colour bytes stay as they are.
    EXPECT_EQ(ColorToRGB(static_cast<TColor>(0x02123456)), 0x123456);
}

class CanvasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A new bitmap's pixels are transparent, not white. Without this fill the checks against a
        // white background would have no ground to compare with.
        FBmp.SetSize(100, 80);
        FBmp.Canvas().Brush().SetColor(clWhite);
        FBmp.Canvas().FillRect(Rect(0, 0, 100, 80));
    }
    TColor At(int aX, int aY) { return ColorAt(FBmp.Image(), aX, aY); }
    TBitmap FBmp;
};

TEST_F(CanvasTest, RectangleFramesWithThePenAndExcludesRightAndBottom)
{
    TCanvas &c = FBmp.Canvas();
    c.Pen().SetColor(clRed);
    c.Brush().SetColor(clBlue);
    // Covers pixels 10 to 19 both ways: the pen draws the outermost ring, the brush fills what is
    // inside it.
    c.Rectangle(10, 10, 20, 20);
    EXPECT_EQ(At(10, 10), clRed);
    EXPECT_EQ(At(19, 19), clRed);
    EXPECT_EQ(At(20, 20), clWhite);
    EXPECT_EQ(At(15, 15), clBlue);
    EXPECT_EQ(InkBounds(FBmp.Image(), clWhite), Rect(10, 10, 20, 20));
}

TEST_F(CanvasTest, LineLeavesItsEndPointAndFillsAreExact)
{
    TCanvas &c = FBmp.Canvas();
    c.Pen().SetColor(clBlack);
    c.MoveTo(5, 5);
    // The end point itself is not drawn: pixels 5 to 14 of one row, so the ink ends at 15.
    c.LineTo(15, 5);
    EXPECT_EQ(InkBounds(FBmp.Image(), clWhite), Rect(5, 5, 15, 6));
    c.Brush().SetColor(clLime);
    c.FillRect(Rect(30, 30, 33, 34));
    // The search starts at (20, 20) to leave out the line drawn above, which would widen the box.
    EXPECT_EQ(InkBounds(FBmp.Image(), clWhite, TRect(20, 20, 100, 80)), Rect(30, 30, 33, 34));
    c.Brush().SetColor(clRed);
    // The frame is drawn with the brush, not the pen: red here while the pen is still black. It is
    // one pixel wide and lies inside the rectangle, so its right side is at 59.
    c.FrameRect(Rect(50, 50, 60, 60));
    EXPECT_EQ(At(50, 55), clRed);
    EXPECT_EQ(At(59, 55), clRed);
    EXPECT_EQ(At(55, 55), clWhite);
}

TEST_F(CanvasTest, ShapesFillTheirInside)
{
    TCanvas &c = FBmp.Canvas();
    // Without a pen only the fill is left, so the samples show what the brush alone covers.
    c.Pen().SetStyle(psClear);
    c.Brush().SetColor(clNavy);
    c.Ellipse(Rect(0, 0, 40, 40));
    EXPECT_EQ(At(20, 20), clNavy);
    // Inside the bounding square but about 27 pixels from the centre, while the circle's radius is
    // 20.
    EXPECT_EQ(At(1, 1), clWhite);
    c.Polygon({Point(50, 10), Point(90, 10), Point(70, 40)});
    EXPECT_EQ(At(70, 20), clNavy);
    // The triangle narrows to its tip at (70, 40); at y = 38 it is under 3 pixels wide, so x = 52
    // is outside it though within its bounding box.
    EXPECT_EQ(At(52, 38), clWhite);
    c.Pen().SetStyle(psSolid);
    c.Brush().SetColor(clYellow);
    c.RoundRect(Rect(10, 50, 90, 78), 12, 12);
    EXPECT_EQ(At(50, 64), clYellow);
    EXPECT_EQ(At(10, 50), clWhite); // the corner is cut off
}

TEST_F(CanvasTest, XorTwiceRestoresAndInvertFlips)
{
    TCanvas &c = FBmp.Canvas();
    c.Brush().SetColor(RGBColor(10, 200, 30));
    c.FillRect(Rect(0, 0, 50, 50));
    // Each channel is combined by itself: 10 ^ 0xFF = 245, 200 ^ 0x0F = 199, 30 ^ 0xF0 = 238. The
    // same call again brings the old colour back, so a mark can be removed without saving what was
    // under it.
    c.XorFillRect(Rect(10, 10, 30, 30), RGBColor(0xFF, 0x0F, 0xF0));
    EXPECT_EQ(At(15, 15), RGBColor(10 ^ 0xFF, 200 ^ 0x0F, 30 ^ 0xF0));
    c.XorFillRect(Rect(10, 10, 30, 30), RGBColor(0xFF, 0x0F, 0xF0));
    EXPECT_EQ(At(15, 15), RGBColor(10, 200, 30));
    // Each channel becomes 255 minus itself: 10, 200, 30 turn into 245, 55, 225. The square lies
    // clear of the one used for XOR above.
    c.InvertRect(Rect(0, 0, 5, 5));
    EXPECT_EQ(At(2, 2), RGBColor(245, 55, 225));
}

TEST_F(CanvasTest, ClippingExcludesAndIntersects)
{
    TCanvas &c = FBmp.Canvas();
    // The clip stays in force for later drawing until it is reset, so the fill below leaves a hole
    // at 10 to 20.
    c.ExcludeClipRect(Rect(10, 10, 20, 20));
    c.Brush().SetColor(clRed);
    c.FillRect(Rect(0, 0, 30, 30));
    EXPECT_EQ(At(15, 15), clWhite);
    EXPECT_EQ(At(25, 25), clRed);
    // Clip calls add up; the reset removes the hole before the next one starts from the whole
    // bitmap.
    c.ResetClip();
    c.IntersectClipRect(Rect(40, 40, 45, 45));
    c.Brush().SetColor(clBlue);
    c.FillRect(Rect(0, 0, 100, 80));
    // The red square ends at 30, so the search from 31 sees only the blue fill, cut down to the
    // clip.
    EXPECT_EQ(InkBounds(FBmp.Image(), clWhite, TRect(31, 31, 100, 80)), Rect(40, 40, 45, 45));
    EXPECT_EQ(c.ClipRect(), Rect(40, 40, 45, 45));
}

TEST_F(CanvasTest, PixelsReadBackAndRowsAreBlueGreenRedAlpha)
{
    TCanvas &c = FBmp.Canvas();
    c.SetPixel(3, 4, RGBColor(1, 2, 3));
    EXPECT_EQ(c.Pixel(3, 4), RGBColor(1, 2, 3));
    // Reading outside the bitmap gives clNone, not an error.
    EXPECT_EQ(c.Pixel(500, 4), clNone);
    // Four bytes a pixel, so x = 3 starts at byte 12. The colour (1, 2, 3) is stored as blue 3,
    // green 2, red 1, and SetPixel leaves the pixel opaque.
    const Byte *row = FBmp.ScanLine(4);
    EXPECT_EQ(row[12], 3);
    EXPECT_EQ(row[13], 2);
    EXPECT_EQ(row[14], 1);
    EXPECT_EQ(row[15], 255);
}

TEST_F(CanvasTest, CopyStretchAndAlphaBlend)
{
    TBitmap src(2, 2);
    src.Canvas().Brush().SetColor(clBlack);
    src.Canvas().FillRect(Rect(0, 0, 2, 2));
    src.Canvas().SetPixel(1, 1, clRed);
    TCanvas &c = FBmp.Canvas();
    // Each source pixel becomes a block of 10 by 10. The samples lie well inside the first and the
    // last block, away from any blending at the borders.
    c.StretchDraw(Rect(0, 0, 20, 20), src);
    EXPECT_EQ(At(2, 2), clBlack);
    EXPECT_EQ(At(17, 17), clRed);
    c.CopyRect(Rect(30, 0, 31, 1), src, Rect(1, 1, 2, 2));
    EXPECT_EQ(At(30, 0), clRed);

    // Half the constant alpha: black over white gives mid grey.
    BLENDFUNCTION half;
    // 255 * (1 - 128 / 255) = 127 for black over white; the tolerance of 2 leaves room for
    // rounding.
    half.SourceConstantAlpha = 128;
    EXPECT_TRUE(c.AlphaBlend(Rect(50, 0, 60, 10), src, Rect(0, 0, 1, 1), half));
    const int grey = GetRValue(At(55, 5));
    EXPECT_NEAR(grey, 127, 2);
    // With the source's own alpha a transparent pixel leaves the destination alone.
    TBitmap clear(1, 1); // transparent black
    BLENDFUNCTION perPixel;
    // Now each source pixel's own alpha counts, and it is 0 here, so the white below stays.
    perPixel.AlphaFormat = AC_SRC_ALPHA;
    c.AlphaBlend(Rect(70, 0, 80, 10), clear, Rect(0, 0, 1, 1), perPixel);
    EXPECT_EQ(At(75, 5), clWhite);
    // Without it the same pixel counts as opaque black.
    c.AlphaBlend(Rect(70, 0, 80, 10), clear, Rect(0, 0, 1, 1), BLENDFUNCTION());
    EXPECT_EQ(At(75, 5), clBlack);
}

TEST(BitmapTest, ResizeKeepsPixelsAndNewOnesAreClear)
{
    TBitmap b(4, 4);
    b.Canvas().Brush().SetColor(clRed);
    b.Canvas().FillRect(Rect(0, 0, 4, 4));
    // The old 4 by 4 corner stays; what is added has alpha 0, so it is transparent and not white
    // or black.
    b.SetSize(8, 8);
    EXPECT_EQ(ColorAt(b.Image(), 3, 3), clRed);
    EXPECT_EQ(qAlpha(b.Image().pixel(6, 6)), 0);
    TBitmap copy;
    // A round trip through PNG in memory. Data that is no image makes LoadFromData return false
    // instead of throwing.
    ASSERT_TRUE(copy.LoadFromData(b.SaveToData("PNG")));
    EXPECT_EQ(copy.Width(), 8);
    EXPECT_EQ(ColorAt(copy.Image(), 1, 1), clRed);
    EXPECT_FALSE(copy.LoadFromData("not an image"));
}

TEST(FontTest, NegativeHeightIsCharacterHeightPositiveIsCell)
{
    TFont f;
    // A negative height is the size of the letters without internal leading: 20 pixels, which is
    // 20 * 72 / 96 = 15 points. The other way, 12 points give 12 * 96 / 72 = 16 pixels, stored as
    // -16.
    UseTestFont(f, -20);
    EXPECT_EQ(f.ToQFont().pixelSize(), 20);
    EXPECT_EQ(f.Size(), 15);
    f.SetSize(12);
    EXPECT_EQ(f.Height(), -16);
    // A positive height is the whole cell, ascent plus descent, so the letters come out smaller
    // than 30. One pixel of slack allows for the font's rounding.
    f.SetHeight(30);
    const TTextMetric m = f.Metrics();
    EXPECT_NEAR(m.tmHeight, 30, 1);
    EXPECT_EQ(m.tmHeight, m.tmAscent + m.tmDescent);
    EXPECT_GT(m.tmInternalLeading, 0);
    int changes = 0;
    f.OnChange = [&] { ++changes; };
    f.SetStyle(fsBold);
    // Setting the style it already has must not notify again, so the count stays at one.
    f.SetStyle(fsBold);
    EXPECT_EQ(changes, 1);
}

TEST(FontTest, PrivateFontsFromBytesAndInstalledFamilies)
{
    // Returns a handle of 0 or more, or -1 for bytes that are no font. Once added, the family is
    // found by FontFamilyExists and in the screen's list as an installed one would be.
    const int h = AddFontMemResource(ReadAll(SourcePath(QStringLiteral("resources/fonts/NotoSans-Regular.ttf"))));
    ASSERT_GE(h, 0);
    EXPECT_TRUE(FontMemResourceFamilies(h).contains(QStringLiteral("Noto Sans")));
    EXPECT_TRUE(FontFamilyExists(QStringLiteral("Noto Sans")));
    EXPECT_TRUE(Screen().Fonts().contains(QStringLiteral("Noto Sans")));
    EXPECT_EQ(AddFontMemResource("garbage"), -1);
}

TEST(ResourceTest, RegisteredBytesAndTypedErrorForMissingNames)
{
    RegisterResource(RT_RCDATA, QStringLiteral("TEST_BLOB"), "abc");
    // Names are matched without regard to case, but the type is part of the key: the same name as
    // a bitmap does not exist.
    EXPECT_TRUE(ResourceExists(QStringLiteral("test_blob"), RT_RCDATA));
    EXPECT_EQ(LoadResourceData(QStringLiteral("TEST_BLOB"), RT_RCDATA), QByteArray("abc"));
    EXPECT_FALSE(ResourceExists(QStringLiteral("TEST_BLOB"), RT_BITMAP));
    EXPECT_THROW(LoadResourceData(QStringLiteral("NO_SUCH"), RT_RCDATA), EResNotFound);
    // Takes the entry out again; a load after that throws the same typed error as a name that was
    // never registered.
    UnregisterResource(RT_RCDATA, QStringLiteral("TEST_BLOB"));
    EXPECT_THROW(LoadResourceData(QStringLiteral("TEST_BLOB"), RT_RCDATA), EResNotFound);
}

TEST(ScreenTest, MonitorsNearestPrimaryAndCursor)
{
    // Two monitors side by side with different densities; the test's screen lasts as long as this
    // object.
    TScopedScreen screen({MakeMonitor(0, Rect(0, 0, 1000, 800), 96, true), MakeMonitor(1, Rect(1000, 0, 2000, 800), 144, false)});
    screen.Provider().FCursorPos = Point(1500, 10);
    EXPECT_EQ(Screen().MonitorCount(), 2);
    EXPECT_EQ(Screen().PrimaryMonitor().MonitorNum, 0);
    TMonitor m;
    ASSERT_TRUE(Screen().MonitorFromPoint(Point(1200, 100), m));
    EXPECT_EQ(m.PixelsPerInch, 144);
    ASSERT_TRUE(Screen().MonitorFromPoint(Point(2500, 100), m)); // nearest
    EXPECT_EQ(m.MonitorNum, 1);
    // The same point lies on no monitor: by default the nearest one is taken, with mdNull the call
    // reports failure.
    EXPECT_FALSE(Screen().MonitorFromPoint(Point(2500, 100), m, mdNull));
    // 100 pixels of the rectangle lie on the first monitor and 200 on the second.
    ASSERT_TRUE(Screen().MonitorFromRect(Rect(900, 0, 1200, 100), m)); // more of it on the second
    EXPECT_EQ(m.MonitorNum, 1);
    EXPECT_EQ(Screen().DesktopRect(), Rect(0, 0, 2000, 800));
    // The primary monitor's area only, and lower than its bounds by the 40 pixels MakeMonitor
    // keeps free at the bottom. DesktopRect spans both monitors.
    EXPECT_EQ(Screen().WorkAreaRect(), Rect(0, 0, 1000, 760));
    EXPECT_EQ(Screen().CursorPos(), Point(1500, 10));
}

// Each set of window services has a screen of its own; the set made last is the one
// Screen() answers for, and its forced cursor goes with it.
TEST(ScreenTest, TheScreenIsTheCurrentServicesOwn)
{
    // Kept to compare addresses: after the inner services are gone, Screen() must return this very
    // object again, not one like it.
    TScreen &outer = Screen();
    {
        TWindowServices services;
        EXPECT_EQ(&Screen(), &services.Screen);
        auto p = std::make_shared<TFixedScreenProvider>();
        p->FPixelsPerInch = 144;
        SetScreenProvider(p);
        EXPECT_EQ(Screen().PixelsPerInch(), 144);
        // The screen's cursor is set as Qt's override cursor, which belongs to the whole
        // application. So the end of the services has to take it off, as the checks after the
        // block confirm.
        Screen().SetCursor(crHourGlass);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(&Screen(), &outer);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Screen().Cursor(), crDefault);
}

// A text drawn into a white bitmap and where its ink lands.
struct TDrawTextCase
{
    const char *Name;
    QString Text;
    UINT Flags;
    // Gets the ink's box, the box asked for and the height of one line, so a case can state its
    // limits relative to the font in use.
    std::function<void(const TRect &aInk, const TRect &aBox, int aLineHeight)> Check;
};

TEST(DrawTextTest, FlagsPlaceTheInkWhereTheyShould)
{
    const QString longText = QStringLiteral("The quick brown fox jumps over the lazy dog again and again");
    // 200 by 60 pixels inside a bitmap of 400 by 100: the room around it lets text that runs out
    // of the box be seen.
    const TRect box = Rect(10, 10, 210, 70);
    const TDrawTextCase cases[] = {
        {"left top", QStringLiteral("Hello"), DT_LEFT | DT_SINGLELINE,
         [](const TRect &ink, const TRect &b, int lh) {
             // A few pixels of slack, as a letter's ink does not start exactly at the edge of its
             // cell.
             EXPECT_LE(ink.Left - b.Left, 3);
             EXPECT_GE(ink.Top, b.Top);
             EXPECT_LE(ink.Bottom, b.Top + lh);
         }},
        {"right", QStringLiteral("Hello"), DT_RIGHT | DT_SINGLELINE,
         [](const TRect &ink, const TRect &b, int) {
             EXPECT_LE(ink.Right, b.Right);
             EXPECT_GE(ink.Right, b.Right - 3);
         }},
        {"centre", QStringLiteral("Hello"), DT_CENTER | DT_SINGLELINE,
         [](const TRect &ink, const TRect &b, int) {
             EXPECT_NEAR((ink.Left + ink.Right) / 2, (b.Left + b.Right) / 2, 3);
         }},
        {"vertical centre", QStringLiteral("Hello"), DT_VCENTER | DT_SINGLELINE,
         [](const TRect &ink, const TRect &b, int lh) {
             // With a line height of 20 the line takes y 30 to 50: 10 + (60 - 20) / 2 and 10 + (60
             // + 20) / 2.
             EXPECT_GE(ink.Top, b.Top + (b.Height() - lh) / 2);
             EXPECT_LE(ink.Bottom, b.Top + (b.Height() + lh) / 2 + 1);
         }},
        {"bottom", QStringLiteral("Hello"), DT_BOTTOM | DT_SINGLELINE,
         [](const TRect &ink, const TRect &b, int lh) {
             EXPECT_LE(ink.Bottom, b.Bottom);
             EXPECT_GE(ink.Top, b.Bottom - lh);
         }},
        {"word break", longText, DT_WORDBREAK,
         [](const TRect &ink, const TRect &b, int lh) {
             EXPECT_GT(ink.Height(), lh); // more than one line
             EXPECT_LE(ink.Right, b.Right);
         }},
        {"clipped", longText, DT_SINGLELINE,
         [](const TRect &ink, const TRect &b, int) { EXPECT_LE(ink.Right, b.Right); }},
        {"no clip", longText, DT_SINGLELINE | DT_NOCLIP,
         [](const TRect &ink, const TRect &b, int) { EXPECT_GT(ink.Right, b.Right + 50); }},
        {"end ellipsis", longText, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP,
         [](const TRect &ink, const TRect &b, int) {
             // The case turns clipping off, so the ink ends inside the box only because the text
             // was shortened. The lower limit makes sure it was not cut much shorter than needed.
             EXPECT_LE(ink.Right, b.Right);
             EXPECT_GT(ink.Right, b.Right - 20);
         }},
        {"line breaks without word break", QStringLiteral("one\r\ntwo"), DT_LEFT,
         [](const TRect &ink, const TRect &, int lh) { EXPECT_GT(ink.Height(), lh); }},
        {"single line joins lines", QStringLiteral("one\r\ntwo"), DT_SINGLELINE,
         [](const TRect &ink, const TRect &, int lh) { EXPECT_LE(ink.Height(), lh); }},
    };
    for (const TDrawTextCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmap bmp(400, 100);
        TCanvas &cv = bmp.Canvas();
        cv.Brush().SetColor(clWhite);
        cv.FillRect(Rect(0, 0, 400, 100));
        cv.Brush().SetStyle(bsClear);
        UseTestFont(cv.Font());
        // DrawText takes the rectangle by reference and may change it; the copy keeps the shared
        // box intact for the next cases.
        TRect r = box;
        cv.DrawText(c.Text, r, c.Flags);
        const TRect ink = InkBounds(bmp.Image(), clWhite);
        // Stops here if nothing was drawn: an empty box would pass several of the "not past the
        // edge" checks.
        ASSERT_FALSE(ink.IsEmpty());
        c.Check(ink, box, cv.TextExtent(QStringLiteral("Hg")).cy);
    }
}

TEST(DrawTextTest, CalcRectMeasuresWhatIsDrawnAndPrefixesUnderline)
{
    TBitmap bmp(400, 200);
    TCanvas &cv = bmp.Canvas();
    cv.Brush().SetColor(clWhite);
    cv.FillRect(Rect(0, 0, 400, 200));
    cv.Brush().SetStyle(bsClear);
    UseTestFont(cv.Font());
    const int lh = cv.TextExtent(QStringLiteral("Hg")).cy;
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog again");
    // No height to begin with: with DT_CALCRECT the width of 150 sets where lines break, and the
    // call fills in the bottom edge and returns the height.
    TRect calc = Rect(10, 10, 160, 10);
    const Integer h = cv.DrawText(text, calc, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(h, calc.Height());
    EXPECT_EQ(h % lh, 0);
    EXPECT_GE(h / lh, 3);
    EXPECT_LE(calc.Right, 160);
    EXPECT_TRUE(InkBounds(bmp.Image(), clWhite).IsEmpty()); // measuring draws nothing
    // Drawing into a box of exactly the measured height must neither pass its bottom nor leave its
    // last line empty.
    TRect draw = Rect(10, 10, 160, 10 + h);
    cv.DrawText(text, draw, DT_WORDBREAK);
    const TRect ink = InkBounds(bmp.Image(), clWhite);
    EXPECT_GE(ink.Left, calc.Left);
    EXPECT_LE(ink.Right, calc.Right);
    EXPECT_LE(ink.Bottom, calc.Bottom);
    EXPECT_GT(ink.Bottom, calc.Bottom - lh);

    // "&F" underlines the F below the base line; without prefix handling the "&" shows.
    auto inkOf = [&](const QString &aText, UINT aFlags) {
        // Starts from white each time, as the four variants are drawn in the same place and the
        // ink of one would add to the next.
        cv.Brush().SetColor(clWhite);
        cv.FillRect(Rect(0, 0, 400, 200));
        cv.Brush().SetStyle(bsClear);
        TRect r = Rect(10, 10, 300, 60);
        cv.DrawText(aText, r, aFlags | DT_SINGLELINE);
        return InkBounds(bmp.Image(), clWhite);
    };
    const TRect plain = inkOf(QStringLiteral("File"), 0);
    const TRect prefixed = inkOf(QStringLiteral("&File"), 0);
    const TRect hidden = inkOf(QStringLiteral("&File"), DT_HIDEPREFIX);
    const TRect literal = inkOf(QStringLiteral("&File"), DT_NOPREFIX);
    EXPECT_GT(prefixed.Bottom, plain.Bottom);
    EXPECT_NEAR(prefixed.Width(), plain.Width(), 2); // the underline spans the F only
    // Hiding the prefix drops both the "&" and the underline, so the ink is exactly that of plain
    // "File".
    EXPECT_EQ(hidden, plain);
    EXPECT_GT(literal.Width(), plain.Width() + 5);
    TRect amp = Rect(0, 0, 0, 0);
    // A doubled "&" stands for one literal "&", so the measured width is that of "a&b".
    cv.DrawText(QStringLiteral("a&&b"), amp, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(amp.Width(), cv.TextWidth(QStringLiteral("a&b")));
}

// A wrapped text with an end ellipsis in a box too low for it draws the lines the box holds
// whole, the last ending in "…", and nothing of a line under them.
TEST(DrawTextTest, WrappedTextWithEllipsisKeepsWholeLines)
{
    TBitmap bmp(400, 200);
    TCanvas &cv = bmp.Canvas();
    UseTestFont(cv.Font());
    const int lh = cv.TextExtent(QStringLiteral("Hg")).cy;
    const QString text = QStringLiteral("+7 (916) 000-00-00, Сантехник Василий из соседнего подъезда");
    const struct
    {
        // How many whole lines must be left. The last case is lower than a single line and still
        // keeps one.
        int Lines;
        int BoxHeight;
    } cases[] = {{1, lh + lh / 2}, {2, 2 * lh + lh / 2}, {1, lh / 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.BoxHeight);
        auto draw = [&](UINT aFlags) {
            cv.Brush().SetColor(clWhite);
            cv.FillRect(Rect(0, 0, 400, 200));
            cv.Brush().SetStyle(bsClear);
            TRect r = Rect(10, 10, 150, 10 + c.BoxHeight);
            // Without clipping any line drawn below the box would show in the ink; with it, a
            // missing cut could go unnoticed.
            cv.DrawText(text, r, aFlags | DT_NOCLIP);
            return InkBounds(bmp.Image(), clWhite);
        };
        const TRect cut = draw(DT_WORDBREAK);
        const TRect kept = draw(DT_WORDBREAK | DT_END_ELLIPSIS);
        EXPECT_GT(cut.Bottom, 10 + c.Lines * lh + 2); // without the ellipsis the text runs on
        EXPECT_LE(kept.Bottom, 10 + c.Lines * lh);
        EXPECT_LE(kept.Right, 150);
        // The last line kept ends in "…": the same line drawn alone, elided, is its twin.
        const QImage withEllipsis = bmp.Image().copy(10, 10 + (c.Lines - 1) * lh, 140, lh);
        cv.Brush().SetColor(clWhite);
        cv.FillRect(Rect(0, 0, 400, 200));
        cv.Brush().SetStyle(bsClear);
        TRect measure = Rect(10, 10, 150, 10);
        cv.DrawText(text, measure, DT_WORDBREAK | DT_CALCRECT);
        // The whole text needs more lines than are kept, so an ellipsis was really due.
        EXPECT_GT(measure.Height(), c.Lines * lh);
        // Only a single kept line has a simple twin, the whole text elided on one line; for two
        // lines one would first have to know where the first breaks.
        if (c.Lines == 1) {
            TRect one = Rect(10, 10, 150, 10 + lh);
            cv.DrawText(text, one, DT_SINGLELINE | DT_END_ELLIPSIS);
            EXPECT_EQ(bmp.Image().copy(10, 10, 140, lh), withEllipsis);
        }
    }
}

// A line breaks at a space, or after the "/" of an address and the "-" inside a word; a
// word is broken between its letters only when its line has no such place. Each box is as
// wide as the first line and a few letters more, so a break inside the next word would fit.
TEST(DrawTextTest, WrappingBreaksBetweenWordsAndAfterSlashes)
{
    // The wrapped text is drawn in one bitmap and its expected lines, one by one, in the other.
    // Comparing the images pixel by pixel checks the break places and the line positions together.
    TBitmap wrapped(600, 120), expected(600, 120);
    UseTestFont(wrapped.Canvas().Font());
    UseTestFont(expected.Canvas().Font());
    TCanvas &cv = wrapped.Canvas();
    const int lh = cv.TextExtent(QStringLiteral("Hg")).cy;
    const struct
    {
        QString Text;
        QString Overhang; // what else the first line's box would hold
        // The space at a break belongs to neither line. The "-" of "-97" starts a word, so the
        // break comes before it and not after.
        QStringList Lines;
    } cases[] = {
        {QStringLiteral("\"https://files.example.org/dav/public/Отделы/Продажи/\""), QStringLiteral("Про"),
         {QStringLiteral("\"https://files.example.org/dav/public/Отделы/"), QStringLiteral("Продажи/\"")}},
        {QStringLiteral("Отдел продаж"), QStringLiteral(" прод"), {QStringLiteral("Отдел"), QStringLiteral("продаж")}},
        {QStringLiteral("Пароль от Wi-Fi"), QStringLiteral("F"), {QStringLiteral("Пароль от Wi-"), QStringLiteral("Fi")}},
        {QStringLiteral("Ошибка -97"), QStringLiteral(" -9"), {QStringLiteral("Ошибка"), QStringLiteral("-97")}},
        {QStringLiteral("поставщиками"), QString(), {QStringLiteral("поставщика"), QStringLiteral("ми")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        // For "Отдел продаж" the box is as wide as "Отдел прод" and one pixel: a break between
        // letters would fit, yet the line must end at the space. "поставщиками" has no overhang,
        // as it offers no other place and is cut where the width ends.
        const int width = cv.TextWidth(c.Lines.first() + c.Overhang) + 1;
        for (TBitmap *b : {&wrapped, &expected}) {
            b->Canvas().Brush().SetColor(clWhite);
            b->Canvas().FillRect(Rect(0, 0, 600, 120));
            b->Canvas().Brush().SetStyle(bsClear);
        }
        TRect box = Rect(0, 0, width, 5 * lh);
        cv.DrawText(c.Text, box, DT_WORDBREAK | DT_NOPREFIX);
        for (int i = 0; i < c.Lines.size(); ++i) {
            TRect line = Rect(0, i * lh, width, (i + 1) * lh);
            // Each line is set at a multiple of the line height, without wrapping, as the wrapped
            // text should have placed it.
            expected.Canvas().DrawText(c.Lines.at(i), line, DT_SINGLELINE | DT_NOPREFIX);
        }
        EXPECT_EQ(wrapped.Image(), expected.Image());
    }
}

TEST(TextTest, ExtentAndTextOut)
{
    TBitmap bmp(200, 50);
    TCanvas &cv = bmp.Canvas();
    UseTestFont(cv.Font());
    const TSize wide = cv.TextExtent(QStringLiteral("WWW"));
    const TSize narrow = cv.TextExtent(QStringLiteral("iii"));
    EXPECT_GT(wide.cx, narrow.cx);
    EXPECT_EQ(wide.cy, cv.GetTextMetrics().tmHeight);
    cv.Brush().SetColor(clYellow);
    cv.TextOut(5, 5, QStringLiteral("WWW"));
    // An opaque brush paints the text's cell.
    EXPECT_EQ(ColorAt(bmp.Image(), 5, 5), clYellow);
    // The last pixel of the cell, at its far corner: the background covers the full measured
    // extent, not just the area around the letters.
    EXPECT_EQ(ColorAt(bmp.Image(), 5 + wide.cx - 1, 5 + wide.cy - 1), clYellow);
    // The pen moves to the end of the text and stays at the same height, so a following piece can
    // go on from there.
    EXPECT_EQ(cv.PenPos(), Point(5 + wide.cx, 5));
}

} // namespace

#include "platform/ui/ImgList.h"

namespace {

// Records the index of each image that reaches the drawing hook, then lets the base class draw it,
// so the calls and the pixels can be checked together.
class TCountingList : public TImageList
{
public:
    using TImageList::TImageList;
    std::vector<Integer> Drawn;

protected:
    void DoDraw(Integer aIndex, TCanvas &aCanvas, Integer aX, Integer aY, TDrawingStyle aStyle, bool aEnabled) override
    {
        Drawn.push_back(aIndex);
        TImageList::DoDraw(aIndex, aCanvas, aX, aY, aStyle, aEnabled);
    }
};

TEST(ImageListTest, MaskedStripsCellsAndTheDrawHook)
{
    TCountingList list(8, 8);
    TBitmap strip(24, 8);
    strip.Canvas().Brush().SetColor(clFuchsia);
    strip.Canvas().FillRect(Rect(0, 0, 24, 8));
    strip.Canvas().Brush().SetColor(clBlue);
    // The second cell starts at x = 8, so this square is at 2 to 6 within its own image.
    strip.Canvas().FillRect(Rect(10, 2, 14, 6)); // in the second cell
    // A strip 24 wide holds three images of 8; the call returns the index of the first. Pixels of
    // the mask colour become transparent, which is why only the square shows on white later.
    EXPECT_EQ(list.AddMasked(strip, clFuchsia), 0);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_TRUE(list.HandleAllocated());
    TBitmap target(8, 8);
    target.Canvas().Brush().SetColor(clWhite);
    target.Canvas().FillRect(Rect(0, 0, 8, 8));
    list.Draw(target.Canvas(), 0, 0, 1);
    EXPECT_EQ(InkBounds(target.Image(), clWhite), Rect(2, 2, 6, 6));
    EXPECT_EQ(ColorAt(target.Image(), 3, 3), clBlue);
    list.Draw(target.Canvas(), 0, 0, 7); // out of range: the hook is not even asked
    EXPECT_EQ(list.Drawn, std::vector<Integer>{1});
    target.Canvas().Brush().SetColor(clWhite);
    target.Canvas().FillRect(Rect(0, 0, 8, 8));
    // Drawn as disabled, the blue square loses its colour: equal red and blue channels, where pure
    // blue has 0 and 255.
    list.Draw(target.Canvas(), 0, 0, 1, false);
    const TColor grey = ColorAt(target.Image(), 3, 3);
    EXPECT_EQ(GetRValue(grey), GetBValue(grey));
    // A plain bitmap without alpha keeps every pixel; changing the size empties the list.
    TBitmap solid(8, 8);
    // Goes on after the three images of the strip, so its index is 3. The new bitmap's pixels are
    // transparent, but Add makes the stored image opaque.
    EXPECT_EQ(list.Add(solid), 3);
    EXPECT_EQ(qAlpha(list.GetImage(3).pixel(0, 0)), 255);
    // Images of the old size do not fit the new cells and are dropped, so a caller has to add them
    // again.
    list.SetSize(16, 16);
    EXPECT_EQ(list.Count(), 0);
}

} // namespace
