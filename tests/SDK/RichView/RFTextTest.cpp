// Text runs with fixed metrics (4 px a character, 16 px lines): wrapped layout, hit tests,
// word breaks and painting with selection and search highlights.
#include "SDK/RichView/RFHelpers.h"
#include "SDK/RichView/RFPaint.h"
#include "tests/SDK/RichView/RFTestKit.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace rftest;

namespace {

// TextHighliter gives null until a test fills Highliter, so trees draw without search hits by
// default.
class THighlightOwner : public TTestOwner
{
public:
    TRFTextHighliter *TextHighliter() const override { return Highliter.get(); }
    std::unique_ptr<TRFTextHighliter> Highliter;
};

// Like TTree, but it also numbers the text and paints it. Call Format before Draw or before
// reading ByteStart, since positions are assigned there, after the layout.
struct TTextTree
{
    THighlightOwner Owner;
    std::unique_ptr<TRFIDiv> Root;
    TTextTree()
    {
        Root = std::make_unique<TRFIDiv>(nullptr);
        Root->SetOwner(&Owner);
    }
    TRFIText *Add(const QString &aText, bool aNewLine = true)
    {
        Root->AddText(aText, 0, -1, aNewLine);
        // The cast is unchecked; it relies on AddText having left a TRFIText as the last child.
        return static_cast<TRFIText *>(Root->getLast());
    }
    void Format(Integer aWidth)
    {
        TRFFormatObj f;
        f.FWidth = aWidth;
        f.FStyles = Owner.Styles();
        Root->Format(f);
        Integer counter = 0;
        AssignBytePositions(Root.get(), counter);
    }
    QImage Draw(Integer aSelStart, Integer aSelLength)
    {
        QImage img(200, 100, QImage::Format_ARGB32);
        img.fill(Qt::white);
        TCanvas c;
        c.SetDevice(&img);
        TDrawRec rec;
        rec.ClientHeight = 100;
        rec.SelStart = aSelStart;
        rec.SelLength = aSelLength;
        rec.Styles = Owner.Styles();
        Root->Draw(c, rec);
        // Detaches the canvas from img before the image is handed out, so it keeps no device that
        // is about to go away.
        c.Release();
        return img;
    }
};

// QRgb holds red in the high colour byte and TColor in the low one, so the channels are repacked
// before colours are compared.
TColor TextPx(const QImage &aImg, int x, int y)
{
    const QRgb c = aImg.pixel(x, y);
    return RGBColor(qRed(c), qGreen(c), qBlue(c));
}

} // namespace

// Ten characters fit in 40 px, so each eight-letter word takes a line of its own. The container
// has records for the first and the last of the three; the middle one shows only in
// getCountWithInner and in the gap of 32 px, two lines of 16, between the recorded tops.
TEST(RFTextTest, ThreeLineTextFillsAMiddleLineBetweenItsContainerLines)
{
    TTextTree t;
    TRFIText *three = t.Add(QStringLiteral("aaaaaaaa bbbbbbbb cccccccc"));
    t.Format(40);
    ASSERT_EQ(three->LinesCount(), 3);
    ASSERT_EQ(three->LineHeight(), 16);
    const TRFLines &lines = t.Root->Lines();
    EXPECT_EQ(lines.Count(), 2);
    EXPECT_EQ(lines.getCountWithInner(), 3);
    EXPECT_EQ(lines.GetLineObjByIndex(1)->Top - lines.GetLineObjByIndex(0)->Top, 32);

    TTextTree two;
    TRFIText *t2 = two.Add(QStringLiteral("aaaaaaaa bbbbbbbb"));
    two.Format(40);
    ASSERT_EQ(t2->LinesCount(), 2);
    EXPECT_EQ(two.Root->Lines().GetLineObjByIndex(1)->Top - two.Root->Lines().GetLineObjByIndex(0)->Top, 16);

    // A point on the middle line hits the item.
    const TRect mid = three->GetLineRect(1, true);
    TRFItem *near = nullptr;
    EXPECT_EQ(three->GetIsPointIn(Point(mid.Right + 20, (mid.Top + mid.Bottom) / 2), near), 0);
    EXPECT_EQ(near, three);
    // The three lines have indexes 0 to 2. With false as the second argument, an index past them
    // raises an exception instead of giving a rectangle.
    EXPECT_THROW(three->GetLineRect(0, false), Exception);
}

// Text that wraps where a space follows the last word that fits: the space ends the line and
// the next line starts with its word, never with the space.
TEST(RFTextTest, AWrappedLineDoesNotStartWithTheSpaceItBrokeAt)
{
    TTextTree t;
    TRFIText *x = t.Add(QStringLiteral("aaaaaaaa bbbbbbbb cc"));
    // 32 px holds exactly eight characters, so the space after each long word is the first
    // character that no longer fits.
    t.Format(32);
    ASSERT_EQ(x->LinesCount(), 3);
    // Four pixels a character: "bbbbbbbb" is 32 wide, " bbbbbbbb" would be 36.
    EXPECT_EQ(x->GetLineRect(1, true).Width(), 32);
    EXPECT_EQ(x->GetLineRect(2, true).Width(), 8);
    EXPECT_EQ(x->GetLineRect(1, true).Left, x->GetLineRect(0, true).Left);
}

TEST(RFTextTest, EmptyTextHasNoLine)
{
    TTextTree t;
    TRFIText *e = TRFIText::newTextItem(t.Root.get(), QString(), 0);
    t.Format(100);
    EXPECT_EQ(e->LinesCount(), 0);
    EXPECT_EQ(e->Width(), 0);
    EXPECT_EQ(e->GetLineRect(0, true).Width(), 0);
    EXPECT_EQ(e->GetLineRect(0, true).Height(), e->LineHeight());
}

TEST(RFTextTest, LongWordMovesWholeFromThirtyPercentAndBreaksFromTen)
{
    struct TCase
    {
        Integer Pen;
        Integer Lines;
        Integer LineID;
    };
    for (const TCase &k : {TCase{18, 1, 1}, TCase{6, 2, 0}}) {
        TTextTree t;
        // The leaf opens the line and its width sets the pen; the text, added with false,
        // continues on the same line.
        AddFixed(t.Root.get(), k.Pen, 10, true);
        TRFIText *w = t.Add(QStringLiteral("ABCDEFGHIJKLMNO"), false);
        t.Format(60);
        EXPECT_EQ(w->LinesCount(), k.Lines) << k.Pen;
        EXPECT_EQ(w->LineID(), k.LineID) << k.Pen;
    }
}

TEST(RFTextTest, PointInTheRightHalfOfACharacterLandsAfterIt)
{
    TTextTree t;
    TRFIText *x = t.Add(QStringLiteral("abcdef"));
    t.Format(200);
    const TRect r = x->GetLineRect(0, true);
    TRFStyles *s = t.Owner.Styles();
    // Character 1 covers x 4 to 8 with its middle at 6, so 5 lands before it and 7 after it.
    EXPECT_EQ(x->GetBytePosAt(s, Point(r.Left + 5, r.Top + 2)), x->ByteStart() + 1);
    EXPECT_EQ(x->GetBytePosAt(s, Point(r.Left + 7, r.Top + 2)), x->ByteStart() + 2);
    // A point right of and below the text is taken to the end, after the sixth character.
    EXPECT_EQ(x->GetBytePosAt(s, Point(r.Right + 50, r.Bottom + 30)), x->ByteStart() + 6);
    EXPECT_EQ(x->GetCursorExtent(x->ByteStart() + 2).Left, r.Left + 8);
}

TEST(RFTextTest, WordBreaksPassOverCyrillicLetters)
{
    TTextTree t;
    TRFIText *x = t.Add(QStringLiteral("Привет мир, hello"));
    t.Format(400);
    // Positions count characters, not encoded bytes: the six Cyrillic letters of the first word
    // take up offsets 0 to 5. The second word has 7 to 9 and hello 12 to 16.
    const Integer b = x->ByteStart();
    // Forward gives the offset just past the word, backward its first letter. From 14 the word
    // runs to the end of the text, so no break is found and the result is -1.
    EXPECT_EQ(x->GetWordBreakOffs(b + 2, true), b + 6);
    EXPECT_EQ(x->GetWordBreakOffs(b + 8, true), b + 10);
    EXPECT_EQ(x->GetWordBreakOffs(b + 9, false), b + 7);
    EXPECT_EQ(x->GetWordBreakOffs(b + 14, true), -1);
    EXPECT_EQ(x->GetLineBreakOffs(-1, true), -1);
}

TEST(RFTextTest, SelectedLineBreakShowsASelectedBlank)
{
    TTextTree t;
    TRFIText *x = t.Add(QStringLiteral("aa\ncc"));
    t.Format(200);
    ASSERT_EQ(x->LinesCount(), 2);
    const TRect l0 = x->GetLineRect(0, true);
    // The owner's Focused is false by default, hence the unfocused selection colour.
    const TColor sel = t.Owner.Styles()->UnfocSelBgColor();
    // The two letters end at 8, so this looks one pixel into the blank that stands for the line
    // break at offset 2.
    const int px = l0.Left + 8 + 1;
    const int py = l0.Top + 1;
    // Selection ending right after the break, and one that stops before it.
    EXPECT_EQ(TextPx(t.Draw(x->ByteStart() + 2, 1), px, py), ColorToRGB(sel));
    // Offsets 3 and 4 are the letters of the second line; the break itself is unselected and its
    // blank stays white.
    EXPECT_EQ(TextPx(t.Draw(x->ByteStart() + 3, 2), px, py), clWhite);
}

TEST(RFTextTest, SelectedSearchHitBlendsTwentySevenPercentToTheHitColour)
{
    TTextTree t;
    t.Owner.Highliter = std::make_unique<TRFTextHighliter>(RGBColor(255, 255, 0));
    t.Owner.Highliter->setText(QStringLiteral("nn"), QString(), true);
    TRFIText *x = t.Add(QStringLiteral("aaaa nnnn aaaa"));
    t.Format(200);
    const TRect r = x->GetLineRect(0, true);
    // The style may hold a system colour, which has to become plain RGB before it can be blended.
    const TColor selBg = ColorToRGB(t.Owner.Styles()->UnfocSelBgColor());
    // Counted from 0, the selection covers offsets 5 and 6, exactly the first of the two hits.
    const QImage img = t.Draw(x->ByteStart() + 5, 2);
    // "nn" at characters 6-7 (x 20..28) is both selected and a hit.
    EXPECT_EQ(TextPx(img, r.Left + 21, r.Top + 1), BlendColorsRounded(selBg, RGBColor(255, 255, 0), 27));
    // The second hit (characters 8-9) is only a hit.
    EXPECT_EQ(TextPx(img, r.Left + 29, r.Top + 1), RGBColor(255, 255, 0));
    // Plain text stays on the background.
    EXPECT_EQ(TextPx(img, r.Left + 1, r.Top + 1), clWhite);
}

// The first string marks only its own letters, 3 for tab; the second marks the whole word it
// begins, 6 for Tables. Both match here despite the capital T.
TEST(RFHelpersTest, HighlighterSecondWordExtendsOverTheWord)
{
    TRFTextHighliter h(clYellow);
    h.setText(QStringLiteral("tab"), QString(), true);
    h.runFor(QStringLiteral("Tables and chairs"));
    ASSERT_EQ(h.Count(), 1);
    EXPECT_EQ(h.getHighliteItemBy(0).wLen, 3);
    h.setText(QStringLiteral("x"), QStringLiteral("tab"), true);
    h.runFor(QStringLiteral("Tables and chairs"));
    ASSERT_EQ(h.Count(), 1);
    // Positions of hits count from 1, unlike their indexes.
    EXPECT_EQ(h.getHighliteItemBy(0).wPos, 1);
    EXPECT_EQ(h.getHighliteItemBy(0).wLen, 6);
    // An index past the last hit gives an item of length 0 rather than an error.
    EXPECT_EQ(h.getHighliteItemBy(5).wLen, 0);
    h.setText(QString(), QString(), true);
    EXPECT_FALSE(h.Enabled());
}

TEST(RFHelpersTest, ClickHistoryTellsDoubleAndTripleClicks)
{
    uint64_t now = 1000;
    // Clicks are timed by this source, so the test moves the clock by hand instead of waiting.
    TRFTickSource old = SetRFTickSource([&] { return now; });
    TClickHisory h;
    int view = 0, other = 0;
    h.storeClick(&view);
    now += 300;
    h.storeClick(&view);
    // A null view asks about the latest clicks wherever they fell; a given view must also be the
    // one clicked.
    EXPECT_TRUE(h.isDblClick(nullptr, 0));
    EXPECT_TRUE(h.isDblClick(&view, 0));
    EXPECT_FALSE(h.isDblClick(&other, 0));
    EXPECT_FALSE(h.isTripleClick(nullptr, 0));
    now += 100;
    h.storeClick(&view);
    EXPECT_TRUE(h.isTripleClick(nullptr, 0));
    now += 5000;
    h.storeClick(&view);
    EXPECT_FALSE(h.isDblClick(nullptr, 0));
    h.storeClick(&other);
    // No time has passed since the click before, but that one was on another view, so the two do
    // not pair.
    EXPECT_FALSE(h.isDblClick(nullptr, 0));
    // The lambda refers to the local now, so the old source must be back before the test returns.
    // An ASSERT above could leave early and skip this.
    SetRFTickSource(old);
}

// A carriage return before the line feed is dropped, a final line feed opens no further line, an
// empty line in the middle is kept, and empty text has no lines at all.
TEST(RFHelpersTest, PlainTextSplitsAtLineFeeds)
{
    struct TCase
    {
        QString Text;
        QStringList Lines;
    };
    for (const TCase &k : {TCase{QStringLiteral("a\r\nb\n"), {QStringLiteral("a"), QStringLiteral("b")}},
                           TCase{QStringLiteral("a\n\nb"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
                           TCase{QString(), {}}}) {
        TRFExText e;
        e.setNewText(k.Text);
        e.changed();
        QStringList got;
        for (Integer i = 0; i < e.GetCountTextLines(); ++i)
            got << e.getTextOfLine(i);
        EXPECT_EQ(got, k.Lines) << k.Text.toStdString();
    }
}
