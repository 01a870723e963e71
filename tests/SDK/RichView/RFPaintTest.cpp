// Container painting (draw order, the sticky child, frames, background pictures, blending)
// and the byte numbering with its lookups, on trees formatted with fixed metrics.
#include "SDK/RichView/RFPaint.h"
#include "tests/SDK/RichView/RFTestKit.h"
#include "platform/ui/ImgList.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace rftest;

namespace {

// A leaf that records the draw records it was given.
class TDrawSpy : public TFixedItem
{
public:
    // The log is borrowed and has to outlive the drawing of the spy.
    TDrawSpy(TRFItems *aParent, Integer aW, Integer aH, std::vector<std::pair<TDrawSpy *, TDrawRec>> *aLog)
        : TFixedItem(aParent, aW, aH), FLog(aLog)
    {
    }
    // The record is stored by value, because the container may change its own for the next child.
    // Nothing is painted, so the log order is the draw order.
    void Draw(TCanvas &, TDrawRec aRec) override { FLog->emplace_back(this, aRec); }
    std::vector<std::pair<TDrawSpy *, TDrawRec>> *FLog;
};

// A formatted tree of equally high spies, one to a line, so that spy n covers n * height to (n +
// 1) * height. Items holds plain pointers to the spies added to Root, in that order, and Log
// describes the last Draw only.
struct TSpyTree : TTree
{
    std::vector<std::pair<TDrawSpy *, TDrawRec>> Log;
    std::vector<TDrawSpy *> Items;
    TSpyTree(int aCount, Integer aHeight)
    {
        for (int i = 0; i < aCount; ++i) {
            auto *it = new TDrawSpy(Root.get(), 80, aHeight, &Log);
            it->setBreakLineInfo(true, false);
            Root->AddItem(it, true);
            Items.push_back(it);
        }
        Format(100);
    }
    void Draw(Integer aScrollY)
    {
        // The image only gives the canvas something to draw on. Which children are visited depends
        // on ScrollY and ClientHeight in the record, not on the image size.
        QImage img(100, 100, QImage::Format_ARGB32);
        TCanvas c;
        c.SetDevice(&img);
        TDrawRec rec;
        rec.ScrollY = aScrollY;
        rec.ClientHeight = Owner.FClientHeight;
        rec.Styles = Owner.Styles();
        Log.clear();
        Root->Draw(c, rec);
        c.Release();
    }
};

// A new QImage has undefined pixels, so it is filled for the tests that check what was left
// unpainted.
QImage Blank(int aW, int aH)
{
    QImage img(aW, aH, QImage::Format_ARGB32);
    img.fill(Qt::white);
    return img;
}

// Converts Qt's pixel to a TColor, dropping alpha, so that it compares directly with the colour
// constants.
TColor PaintPx(const QImage &aImg, int x, int y)
{
    const QRgb c = aImg.pixel(x, y);
    return RGBColor(qRed(c), qGreen(c), qBlue(c));
}

} // namespace

TEST(RFPaintTest, StickyChildAboveTheViewIsPinnedAndDrawnLast)
{
    TSpyTree t(4, 50);
    t.Items[0]->Include(dipSticky);
    t.Draw(30);
    // Four records for four children: the sticky one is drawn once, pinned, and not also at its
    // normal place.
    ASSERT_EQ(t.Log.size(), 4u);
    EXPECT_EQ(t.Log.back().first, t.Items[0]);
    const TDrawRec &rec = t.Log.back().second;
    EXPECT_EQ(rec.Kind, rfdkSticky);
    // The record is rebased for the pinned child: scroll and top are both 0, so it lands on the
    // view's top edge instead of 30 above it.
    EXPECT_EQ(rec.ScrollY, 0);
    EXPECT_EQ(rec.ItemRect.Top, 0);
    EXPECT_EQ(t.Log.front().second.Kind, rfdkNormal);

    // Two sticky children above the view: only the later one is drawn, pinned.
    t.Items[1]->Include(dipSticky);
    // The two sticky children cover 0 to 50 and 50 to 100, so both have passed above the band that
    // starts at 120.
    t.Draw(120);
    std::vector<TDrawSpy *> drawn;
    for (auto &[item, r] : t.Log)
        drawn.push_back(item);
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), t.Items[0]), 0);
    EXPECT_EQ(drawn.back(), t.Items[1]);
    EXPECT_EQ(t.Log.back().second.Kind, rfdkSticky);
}

TEST(RFPaintTest, PaintVisitsOnlyTheItemsMeetingTheVisibleBand)
{
    TSpyTree t(100, 50);
    // Must be set before Draw, which copies it into the record. The band is then 1000 to 1200.
    t.Owner.FClientHeight = 200;
    t.Draw(1000);
    std::vector<int> drawn;
    for (auto &[item, r] : t.Log)
        drawn.push_back(static_cast<int>(std::find(t.Items.begin(), t.Items.end(), item) - t.Items.begin()));
    // Item 19 ends exactly at the top edge, item 24 starts exactly at the bottom edge.
    EXPECT_EQ(drawn, (std::vector<int>{19, 20, 21, 22, 23, 24}));
}

TEST(RFPaintTest, FlatBordersFillTheirBandsInOrderAndShrinkTheRectangle)
{
    QImage img = Blank(10, 10);
    TCanvas c;
    c.SetDevice(&img);
    TRect r = Rect(0, 0, 10, 10);
    // The widths are given per side: 2 left, 1 at the bottom, none at the top or right. The
    // rectangle is changed in place to what is left inside, and sides of width 0 paint nothing.
    DrawFlatBorders(c, r, TRect(2, 0, 0, 1), clRed, clBlue);
    // The canvas lets go of the image before its pixels are read.
    c.Release();
    EXPECT_EQ(r, Rect(2, 0, 10, 9));
    EXPECT_EQ(PaintPx(img, 1, 9), clRed);  // left band over the full height
    EXPECT_EQ(PaintPx(img, 2, 9), clRed);  // bottom band under the remaining width
    EXPECT_EQ(PaintPx(img, 2, 8), clBlue); // inside
    EXPECT_EQ(PaintPx(img, 9, 0), clBlue);
}

TEST(RFPaintTest, ThreeDFrameLightensTheTopLeftOfARaisedFrame)
{
    const TColor border = RGBColor(100, 100, 100);
    for (bool raised : {true, false}) {
        QImage img = Blank(10, 10);
        TCanvas c;
        c.SetDevice(&img);
        TRect r = Rect(0, 0, 10, 10);
        Draw3DFrame(c, r, 2, border, clNone, raised);
        c.Release();
        // The percentage is the share of the second colour: 27 percent of black takes a channel of
        // 100 down to 73.
        const TColor light = BlendColorsRounded(border, clWhite, 70);
        const TColor dark = BlendColorsRounded(border, clBlack, 27);
        // Row 4 is away from the corners, where the light and dark sides meet. A sunken frame
        // swaps the two colours.
        EXPECT_EQ(PaintPx(img, 0, 4), raised ? light : dark);
        EXPECT_EQ(PaintPx(img, 9, 4), raised ? dark : light);
        EXPECT_EQ(r, Rect(1, 1, 9, 9));
    }
}

TEST(RFPaintTest, RoundBorderWithDiameterZeroIsFlat)
{
    TTree t;
    TRFParaStyle ps;
    // Fills in the defaults, so it has to come before the fields the test sets.
    InitParaStyle(ps);
    ps.BorderStyle = rfbsRoundRect;
    ps.roundCornersDiameter = 0;
    ps.BorderWidth = RectAllSides(1);
    ps.BorderColor = clRed;
    QImage img = Blank(20, 20);
    TCanvas c;
    c.SetDevice(&img);
    TDrawRec rec;
    t.Root->DrawBorders(c, Rect(0, 0, 20, 20), rec, ps);
    c.Release();
    // A sharp corner: the very corner pixel is the border colour.
    EXPECT_EQ(PaintPx(img, 0, 0), clRed);
    EXPECT_EQ(PaintPx(img, 19, 19), clRed);
    // DrawBorders leaves the inside alone, so the white of the blank image shows through.
    EXPECT_EQ(PaintPx(img, 10, 10), clWhite);
}

TEST(RFPaintTest, RepeatedBackgroundTilesAndCutsAtTheAreaEdges)
{
    QImage pic(10, 10, QImage::Format_ARGB32);
    pic.fill(QColor(0, 128, 0));
    // One red pixel marks the top-left of the tile, so finding red tells where a tile starts and
    // not merely that something was painted.
    pic.setPixelColor(0, 0, QColor(255, 0, 0));
    TRFPictureList list;
    list.Add(QStringLiteral("tile"), std::make_unique<TRFImagePicture>(pic));
    TRFBackground bg;
    InitBackground(bg);
    bg.ImageIndex = 0;
    struct TCase
    {
        TRFBeckgroundRepeat Mode;
        TPoint Marked;   // a tile's top-left
        TPoint Empty;    // not painted
    };
    // Tiles are 10 by 10 and painting is bounded by the 25 by 15 area, so with repeats both ways
    // they start at x 0, 10, 20 and y 0, 10. Repeating along x fills only rows 0 to 9, along y
    // only columns 0 to 9. A marked point of -1 means that no tile start is expected.
    for (const TCase &k : {TCase{rfbrRepeatXY, Point(20, 10), Point(26, 5)}, TCase{rfbrRepeatX, Point(20, 0), Point(5, 12)},
                           TCase{rfbrRepeatY, Point(0, 10), Point(12, 5)}, TCase{rfbrNoRepeat, Point(0, 0), Point(12, 5)},
                           TCase{rfbrStrechEx, Point(-1, -1), Point(0, 0)}}) {
        bg.RepeatMode = k.Mode;
        QImage img = Blank(40, 40);
        TCanvas c;
        c.SetDevice(&img);
        DrawBackgroundImage(c, Rect(0, 0, 40, 40), Rect(0, 0, 25, 15), &list, bg);
        c.Release();
        if (k.Marked.X >= 0) {
            EXPECT_EQ(PaintPx(img, k.Marked.X, k.Marked.Y), clRed) << int(k.Mode);
        }
        EXPECT_EQ(PaintPx(img, k.Empty.X, k.Empty.Y), clWhite) << int(k.Mode);
        if (k.Mode == rfbrRepeatXY) {
            // The tile starting at (20, 10) is cut by the area: (24, 14) is its last painted
            // pixel, while the next column and the next row stay white.
            EXPECT_EQ(PaintPx(img, 24, 14), RGBColor(0, 128, 0));
            EXPECT_EQ(PaintPx(img, 25, 14), clWhite);
            EXPECT_EQ(PaintPx(img, 24, 15), clWhite);
        }
    }
}

TEST(RFPaintTest, BlendingKeepsTheEndColoursUnchanged)
{
    // At 0 and 100 percent the input comes back as it is, so a system colour such as clBtnFace
    // stays that constant and is not resolved to RGB values.
    EXPECT_EQ(BlendColorsRounded(clBtnFace, clWhite, 0), clBtnFace);
    EXPECT_EQ(BlendColorsRounded(clBlack, clBtnFace, 100), clBtnFace);
    // Channels are rounded, not cut: 27 percent of 255 is 68.85 and gives 69.
    EXPECT_EQ(BlendColorsRounded(RGBColor(0, 0, 0), RGBColor(200, 100, 255), 27), RGBColor(54, 27, 69));
    EXPECT_EQ(BlendChannel(250, 255, 100), 255);
}

TEST(RFBytePosTest, NumberingContainersAndLeaves)
{
    TTree t;
    auto *div = t.Root->AddParagraph(0);
    div->AddText(QStringLiteral("abc"), 0, -1, true);
    div->AddText(QStringLiteral("defg"), 0, -1, false);
    t.Format(200);
    Integer counter = 0;
    // The lookups below rely on these numbers. The container takes one position for itself, then
    // its children follow: 0 for the paragraph, 1 to 4 for "abc", 4 to 8 for "defg".
    AssignBytePositions(div, counter);
    EXPECT_EQ(div->ByteStart(), 0);
    EXPECT_EQ(div->GetItemByIndex(0)->ByteStart(), 1);
    EXPECT_EQ(div->GetItemByIndex(1)->ByteStart(), 4);
    EXPECT_EQ(div->ByteEnd(), 8);
    EXPECT_EQ(div->ByteLen(), 8);
    // A boundary belongs to the earlier item, for the lookup and for the caret alike.
    EXPECT_EQ(div->GetItemAtBytePos(4), div->GetItemByIndex(0));
    EXPECT_EQ(div->GetItemAtBytePos(5), div->GetItemByIndex(1));
    EXPECT_EQ(div->GetItemAtBytePos(-1), nullptr);
    const TRect first = div->GetItemByIndex(0)->ItemRect(true);
    EXPECT_EQ(div->GetCursorExtent(4).Left, first.Right);
    EXPECT_EQ(div->GetCursorExtent(1).Left, first.Left);
    // Position 5 is one character into the second text, hence one fixed character width past the
    // end of the first.
    EXPECT_EQ(div->GetCursorExtent(5).Left, first.Right + TFixedMeasurer::CharWidth);
}

TEST(RFBytePosTest, BoundaryBetweenParagraphsBelongsToTheEarlierOne)
{
    TTree t;
    auto *a = t.Root->AddParagraph(0);
    a->AddText(QStringLiteral("abc"), 0, -1, true);
    auto *b = t.Root->AddParagraph(0);
    b->AddText(QStringLiteral("de"), 0, -1, true);
    t.Format(200);
    Integer counter = 0;
    AssignBytePositions(t.Root.get(), counter);
    // The end of the first paragraph's text is the second paragraph's own position.
    const Integer p = a->ByteEnd();
    ASSERT_EQ(p, b->ByteStart());
    TRFItem *text = a->GetItemByIndex(0);
    EXPECT_EQ(t.Root->GetItemAtBytePos(p), text);
    const TRect caret = t.Root->GetCursorExtent(p);
    const TRect line = text->ItemRect(true);
    EXPECT_EQ(caret.Left, line.Right);
    EXPECT_EQ(caret.Top, line.Top);
    EXPECT_EQ(caret.Bottom, line.Bottom);
}

TEST(RFBytePosTest, RangesCross)
{
    struct TCase
    {
        Integer Start, Length, ItemStart, ItemLen, Result;
        TRFRange Common;
    };
    // A negative length, or a range starting where the item ends, gives -1; a range ending where
    // the item starts gives -2. Covering the whole item gives 1 and a partial overlap 0: 4 to 14
    // against 3 to 7 leaves 4 to 7, which is start 4 and length 3.
    for (const TCase &k : {TCase{2, -1, 0, 5, -1, {0, 0}}, TCase{5, 3, 0, 5, -1, {0, 0}}, TCase{0, 3, 3, 4, -2, {0, 0}},
                           TCase{0, 10, 3, 4, 1, {3, 4}}, TCase{4, 10, 3, 4, 0, {4, 3}}, TCase{1, 3, 3, 4, 0, {3, 1}}}) {
        // Filled with 99 so that a result left unwritten shows up, also when there is no overlap
        // and {0, 0} is expected.
        TRFRange r{99, 99};
        EXPECT_EQ(GetRangesCross(k.Start, k.Length, k.ItemStart, k.ItemLen, &r), k.Result) << k.Start << "," << k.Length;
        EXPECT_EQ(r.Start, k.Common.Start);
        EXPECT_EQ(r.Length, k.Common.Length);
    }
    EXPECT_EQ(GetRangesCross(0, -1, 0, 1, nullptr), -1);
}

TEST(RFBytePosTest, CaretJumpsOverAPictureAndPointsCountByHalves)
{
    TTree t;
    TCustomImageList images(16, 16);
    TRFIPicture *pic = t.Root->AddPicture(0, &images, -1, rfvaNone, QStringLiteral("pic"), true);
    t.Format(200);
    Integer counter = 0;
    AssignBytePositions(t.Root.get(), counter);
    ASSERT_EQ(pic->ByteLen(), 3);
    // The step goes in as a direction and comes back as the distance to move. The picture has no
    // caret place inside, so 1 turns into its full length of 3.
    Integer fwd = 1;
    EXPECT_EQ(pic->CompareBytePos(pic->ByteStart(), fwd), 0);
    EXPECT_EQ(fwd, 3);
    Integer back = -1;
    EXPECT_EQ(pic->CompareBytePos(pic->ByteStart() + 3, back), 0);
    EXPECT_EQ(back, -3);
    // Going back from the start leaves the picture, which is reported as -1 instead of a jump.
    Integer before = -1;
    EXPECT_EQ(pic->CompareBytePos(pic->ByteStart(), before), -1);

    const TRect r = pic->ItemRect(false);
    // A point at the middle or beyond belongs to the end of the picture, one before it to the
    // start.
    EXPECT_EQ(pic->GetBytePosAt(nullptr, Point(r.Left + r.Width() / 2, r.Top + 1)), pic->ByteStart() + 3);
    EXPECT_EQ(pic->GetBytePosAt(nullptr, Point(r.Left + 1, r.Top + 1)), pic->ByteStart());
    // The right and bottom edges still count as inside. Past the right edge gives 1, above the top
    // gives -1.
    EXPECT_EQ(ComparePointWithRect(r, Point(r.Right, r.Bottom)), 0);
    EXPECT_EQ(ComparePointWithRect(r, Point(r.Right + 1, r.Top)), 1);
    EXPECT_EQ(ComparePointWithRect(r, Point(r.Left, r.Top - 1)), -1);
}

TEST(RFBytePosTest, SetBreakPosSplitsATextInsideOnly)
{
    TTree t;
    t.Root->AddText(QStringLiteral("hello"), 0, -1, true);
    t.Format(200);
    Integer counter = 0;
    AssignBytePositions(t.Root.get(), counter);
    // "hello" covers positions 1 to 6. The call returns 1 in all three cases, so only Count tells
    // whether a split took place.
    EXPECT_EQ(t.Root->SetBreakPos(1), 1); // at the start: nothing split
    EXPECT_EQ(t.Root->SetBreakPos(6), 1); // at the end
    EXPECT_EQ(t.Root->Count(), 1);
    // Position 3 lies two characters after the start at 1, so the text is cut into "he" and "llo".
    EXPECT_EQ(t.Root->SetBreakPos(3), 1);
    ASSERT_EQ(t.Root->Count(), 2);
    EXPECT_EQ(t.Root->GetItemByIndex(0)->Text(), QStringLiteral("he"));
    EXPECT_EQ(t.Root->GetItemByIndex(1)->Text(), QStringLiteral("llo"));
}
