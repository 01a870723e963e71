/*
 * Checks the layout of rich view items by building small item trees, formatting them to a given
 * width and reading back line numbers, positions and sizes. Simple scenarios sit in a table whose
 * entries each run on a fresh tree, while bubbles, scaling, the line limit, measuring passes and
 * the dropping of children have tests of their own. The expected numbers rest on fixed text
 * metrics, so each can be worked out by hand from character counts. Formatting writes its results
 * into the items and lines, so a changed flag shows only after another pass. Some tests drive the
 * format object directly, to give paragraphs different widths or to look at its own state.
 */
#include "RFTestKit.h"
#include "SDK/RichView/NinePatch.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/Controls/DPIScaled.h"
#include "platform/SysUtils.h"
#include "platform/ui/ImgList.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace rftest;

namespace {

// Starts from an initialised style, so a case sets only the fields it is about, and returns the
// index by which paragraphs refer to the style.
Integer AddPara(TTree &aTree, const std::function<void(TRFParaStyle &)> &aSetUp)
{
    TRFParaStyle p;
    InitParaStyle(p);
    aSetUp(p);
    return aTree.Owner.FStyles.AddParaStyle(p, false);
}

// Gives the text of each line as the wrapping left it, trailing blanks included, so the tests can
// see where a break fell.
QStringList FittedLines(const TRFIText *aText)
{
    QStringList out;
    const TRFExText &info = aText->TextInfo();
    for (Integer i = 0; i < info.GetCountFitLines(); ++i) {
        const TTextDrawLineRec *l = info.getFitLineByIndex(i);
        // Start counts from 1 while mid counts from 0, so a line with Start 1 is read from
        // position 0.
        out << info.Text().mid(l->Start - 1, l->Len);
    }
    return out;
}

// Characters are 4 px wide; style 0 lines are 16 px high with base line 13.
struct FormatCase
{
    const char *Name;
    std::function<void(TTree &)> Run;
};

const FormatCase kCases[] = {
    {"second text wraps to x 0 unless single-line",
     [](TTree &t) {
         t.Root->AddText(QString(12, QLatin1Char('a')), 0, -1, true);
         t.Root->AddText(QString(15, QLatin1Char('b')), 0, -1, false);
         // The texts are 48 and 60 px wide, 108 together, so the second does not fit in 100 and
         // starts a new line.
         t.Format(100);
         TRFItem *second = t.Root->GetItemByIndex(1);
         EXPECT_EQ(second->LineID(), 1);
         EXPECT_EQ(second->StoredLeft(), 0);
         EXPECT_EQ(second->GetWidth(), 60);
         second->Include(dipSingleLine);
         t.Format(100);
         // A single-line text may not wrap, so it stays behind the first at x 48 even though it
         // ends at 108, beyond the width.
         EXPECT_EQ(second->LineID(), 0);
         EXPECT_EQ(second->StoredLeft(), 48);
     }},
    {"MaxWidth -500 is half the room, 5 is no limit",
     [](TTree &t) {
         // A negative MaxWidth is a share of the room in thousandths: 500 of 1000 of 400 px gives
         // 200.
         const Integer half = AddPara(t, [](TRFParaStyle &p) { p.MaxWidth = -500; });
         const Integer none = AddPara(t, [](TRFParaStyle &p) { p.MaxWidth = 5; });
         TRFItems *a = t.Root->AddParagraph(half);
         AddFixed(a, 20, 10, true);
         TRFItems *b = t.Root->AddParagraph(none);
         AddFixed(b, 20, 10, true);
         t.Format(400);
         EXPECT_EQ(a->GetWidth(), 200);
         EXPECT_EQ(b->GetWidth(), 400);
         EXPECT_EQ(b->LineID(), 1);
     }},
    {"wrap-content container shrinks and centres itself",
     [](TTree &t) {
         const Integer wrap = AddPara(t, [](TRFParaStyle &p) {
             p.LayoutWidth = rflWrapContent;
             p.WAlign = rfaCenter;
             p.TextMargin = TRect(2, 1, 2, 1);
         });
         TRFItems *box = t.Root->AddParagraph(wrap);
         TCustomImageList images(50, 20);
         box->AddPicture(0, &images, -1, rfvaNone, QStringLiteral("pic"), true);
         t.Format(300);
         // The container is the 50 px picture plus margins of 2 on both sides, 54 in all, and 20 +
         // 1 + 1 = 22 high. Centred in 300 px it starts at 123.
         EXPECT_EQ(box->GetWidth(), 54);
         EXPECT_EQ(box->StoredLeft(), (300 - 54) / 2);
         EXPECT_EQ(box->GetHeight(), 22);
         EXPECT_EQ(box->GetLeft(), 123);
     }},
    {"line takes the larger base line",
     [](TTree &t) {
         // The last argument is the base line. The line takes the larger one, 14, so the small
         // item moves down by 14 - 10 = 4 and ends at 17, inside the 18 px that the big one needs.
         TFixedItem *small = AddFixed(t.Root.get(), 10, 13, true, 10);
         TFixedItem *big = AddFixed(t.Root.get(), 10, 18, false, 14);
         t.Format(200);
         const TRFLineObj *line = t.Root->Lines().GetLineObjByIndex(0);
         EXPECT_EQ(line->BaseLine, 14);
         EXPECT_EQ(line->Height, 18);
         EXPECT_EQ(small->GetTopInLine(), 4);
         EXPECT_EQ(big->GetTopInLine(), 0);
     }},
    {"three proportional children share 100 px as 34, 33, 33",
     [](TTree &t) {
         const Integer wrap = AddPara(t, [](TRFParaStyle &p) { p.LayoutWidth = rflWrapContent; });
         TRFItems *kids[3];
         for (auto &k : kids) {
             k = t.Root->AddParagraph(wrap);
             // Without the line breaks the three containers share one line, which they must do to
             // divide its free width.
             k->setBreakLineInfo(false, false);
             k->Include(dipFillParentProportional);
             AddFixed(k, 20, 10, true);
         }
         // The contents take 3 x 20 = 60 px of 160. The 100 left over do not divide by three, so
         // the first child gets the odd pixel: 20 + 34 = 54, then 53 and 53, starting at 0, 54 and
         // 107.
         t.Format(160);
         EXPECT_EQ(kids[0]->GetWidth(), 54);
         EXPECT_EQ(kids[1]->GetWidth(), 53);
         EXPECT_EQ(kids[2]->GetWidth(), 53);
         EXPECT_EQ(kids[0]->StoredLeft(), 0);
         EXPECT_EQ(kids[1]->StoredLeft(), 54);
         EXPECT_EQ(kids[2]->StoredLeft(), 107);
     }},
    {"tabulation reaches the next stop: 6 from x 10, 16 from x 16",
     [](TTree &t) {
         AddFixed(t.Root.get(), 10, 10, true);
         t.Root->AddText(QStringLiteral("\t"), 0, -1, false);
         TRFItems *p = t.Root->AddParagraph(-1);
         AddFixed(p, 16, 10, true);
         p->AddText(QStringLiteral("\t\t"), 0, -1, false);
         // The stops are 16 px apart. From x 10 the first tab needs 6 to reach 16. The second
         // paragraph already stands on a stop, so its first tab goes a full 16, and two tabs take
         // 32.
         t.Format(200);
         auto *first = dynamic_cast<TRFITabulation *>(t.Root->GetItemByIndex(1));
         auto *second = dynamic_cast<TRFITabulation *>(p->GetItemByIndex(1));
         ASSERT_TRUE(first && second);
         EXPECT_EQ(first->FTabWidth, 16);
         EXPECT_EQ(first->FFirstTabWidth, 6);
         EXPECT_EQ(first->GetWidth(), 6);
         EXPECT_EQ(first->StoredLeft(), 10);
         EXPECT_EQ(second->FFirstTabWidth, 16);
         EXPECT_EQ(second->GetWidth(), 32);
     }},
    {"children's divider only above later lines",
     [](TTree &t) {
         const Integer spaced = AddPara(t, [](TRFParaStyle &p) { p.VChildsDivider = 5; });
         TRFItems *p = t.Root->AddParagraph(spaced);
         AddFixed(p, 10, 10, true);
         AddFixed(p, 10, 10, true);
         AddFixed(p, 10, 10, true);
         t.Format(200);
         EXPECT_EQ(p->Lines().GetLineObjByIndex(0)->Top, 0);
         // Each later line starts 5 px below the end of the one before: 10 + 5 = 15, then 25 + 5 =
         // 30. Nothing is added above the first line or below the last, so the height is 40.
         EXPECT_EQ(p->Lines().GetLineObjByIndex(1)->Top, 15);
         EXPECT_EQ(p->Lines().GetLineObjByIndex(2)->Top, 30);
         EXPECT_EQ(p->GetHeight(), 40);
     }},
    {"gone container: 4375 once per item, size 0 below",
     [](TTree &t) {
         auto *gone = new TCountingItems(t.Root.get());
         t.Root->AddItem(gone, true);
         TFixedItem *leaf = AddFixed(gone, 10, 10, true);
         auto *inner = new TCountingItems(gone);
         gone->AddItem(inner, true);
         TFixedItem *deep1 = AddFixed(inner, 10, 10, true);
         TFixedItem *deep2 = AddFixed(inner, 10, 10, false);
         // The first pass gives the items real lines and sizes, so that the zeros and the -1 after
         // hiding come from going away and not from never having been laid out.
         t.Format(200);
         gone->setVisible(false);
         t.Format(200);
         // The message has to reach the nested items through their parents, yet each gets it once,
         // however deep it lies.
         EXPECT_EQ(gone->Messages[RFM_GONE], 1);
         EXPECT_EQ(inner->Messages[RFM_GONE], 1);
         EXPECT_EQ(leaf->Messages[RFM_GONE], 1);
         EXPECT_EQ(deep1->Messages[RFM_GONE], 1);
         EXPECT_EQ(deep2->Messages[RFM_GONE], 1);
         EXPECT_EQ(inner->GetWidth(), 0);
         EXPECT_EQ(inner->GetHeight(), 0);
         EXPECT_EQ(gone->GetHeight(), 0);
         EXPECT_TRUE(deep2->Has(dipHiddenOutSide));
         EXPECT_EQ(deep2->LineID(), -1);
         EXPECT_EQ(t.Root->GetHeight(), 0);
     }},
    {"Cyrillic text breaks after a blank",
     [](TTree &t) {
         t.Root->AddText(QStringLiteral("Привет мир, hello мир"), 0, -1, true);
         // 48 px hold 12 characters, and the first line with its comma and trailing blank is
         // exactly 12. The remaining 9 go to the second line.
         t.Format(48);
         auto *text = dynamic_cast<TRFIText *>(t.Root->getFirst());
         EXPECT_EQ(FittedLines(text), QStringList({QStringLiteral("Привет мир, "), QStringLiteral("hello мир")}));
         EXPECT_EQ(text->getLastLineID(), 1);
         EXPECT_EQ(t.Root->GetHeight(), 32);
     }},
    {"mixed-script text wraps over middle lines",
     [](TTree &t) {
         t.Root->AddText(QStringLiteral("один two три four пять six"), 0, -1, true);
         t.Root->AddText(QStringLiteral("!"), 0, -1, false);
         // 40 px hold 10 characters. The first two lines have 9 each, and the last has 8, which is
         // 32 px, so the exclamation mark follows it at x 32.
         t.Format(40);
         auto *text = dynamic_cast<TRFIText *>(t.Root->getFirst());
         EXPECT_EQ(FittedLines(text),
                   QStringList({QStringLiteral("один two "), QStringLiteral("три four "), QStringLiteral("пять six")}));
         // The middle line is no container line; the last one starts 16 lower.
         EXPECT_EQ(t.Root->Lines().Count(), 2);
         EXPECT_EQ(t.Root->Lines().GetLineObjByIndex(1)->Top, 32);
         // Only the lines where the text begins and ends belong to the container. The middle one
         // is merely counted here, but its 16 px still add to the height.
         EXPECT_EQ(t.Root->Lines().FInnerLinesCount, 1);
         EXPECT_EQ(t.Root->getLast()->StoredLeft(), 32);
         EXPECT_EQ(t.Root->GetHeight(), 48);
     }},
    {"a long Cyrillic word moves whole from 30 % and breaks from 10 %",
     [](TTree &t) {
         const QString word = QStringLiteral("абвгдеёжзийклмн");
         TRFItems *a = t.Root->AddParagraph(-1);
         AddFixed(a, 24, 10, true);
         a->AddText(word, 0, -1, false);
         TRFItems *b = t.Root->AddParagraph(-1);
         AddFixed(b, 6, 10, true);
         b->AddText(word, 0, -1, false);
         // The paragraphs are formatted directly because each needs a width of its own, which one
         // pass over the root could not give.
         TRFFormatObj f;
         f.FStyles = t.Owner.Styles();
         f.FWidth = 80;
         // The 24 px item takes 30 % of 80, leaving 56 for a word of 15 characters, which needs
         // 60. The word moves to the next line unbroken.
         a->Format(f);
         auto *moved = dynamic_cast<TRFIText *>(a->getLast());
         EXPECT_EQ(FittedLines(moved), QStringList({word}));
         EXPECT_EQ(moved->LineID(), 1);
         EXPECT_EQ(moved->StoredLeft(), 0);
         f.FWidth = 64;
         // Here the item takes only 6 of 64 px, so moving the word would waste almost a whole
         // line. The 58 px left hold 14 characters, and the last one wraps.
         b->Format(f);
         auto *broken = dynamic_cast<TRFIText *>(b->getLast());
         EXPECT_EQ(FittedLines(broken), QStringList({word.left(14), word.right(1)}));
         EXPECT_EQ(broken->LineID(), 0);
         EXPECT_EQ(broken->StoredLeft(), 6);
     }},
    {"centred container shifts its lines by half the free width",
     [](TTree &t) {
         const Integer centred = AddPara(t, [](TRFParaStyle &p) { p.Align = rfaCenter; });
         TRFItems *p = t.Root->AddParagraph(centred);
         TFixedItem *leaf = AddFixed(p, 40, 10, true);
         t.Format(100);
         // The free width is 100 - 40 = 60, and half of it goes to the left of the line.
         EXPECT_EQ(p->Lines().GetLineObjByIndex(0)->LeftShift, 30);
         EXPECT_EQ(leaf->GetLeft(), 30);
     }},
};

// A paragraph style drawn by a 39 x 37 bubble: content offsets 12, 12, 6, 6, minimum
// content (19, 17).
Integer AddBubbleStyle(TTree &aTree)
{
    QImage img(39, 37, QImage::Format_ARGB32);
    img.fill(Qt::white);
    // These two marks on the top and left edges are where the picture stretches. Those on the
    // bottom and right edges bound the content.
    img.setPixel(24, 0, qRgb(0, 0, 0));
    img.setPixel(0, 22, qRgb(0, 0, 0));
    // The edges are a one-pixel frame, so the bottom marks at 13 and 31 give a left offset of 13 -
    // 1 = 12, a right one of 37 - 31 = 6 and a content width of 19. On the right edge 13 and 29
    // give 12, 6 and a height of 17.
    img.setPixel(13, 36, qRgb(0, 0, 0));
    img.setPixel(31, 36, qRgb(0, 0, 0));
    img.setPixel(38, 13, qRgb(0, 0, 0));
    img.setPixel(38, 29, qRgb(0, 0, 0));
    auto drawer = std::make_unique<TNinePatchDrawer>();
    drawer->LoadFromImage(img);
    TRFStyles &s = aTree.Owner.FStyles;
    TRFBackground bg;
    bg.ImageIndex = s.BgPicList()->Add(QStringLiteral("BG_INCOMMING_MSG1_9PNG"), std::move(drawer));
    // The background refers to the drawer by its index in the picture list, so the drawer has to
    // be added first.
    const Integer bgIndex = s.AddBackground(bg, false);
    return AddPara(aTree, [bgIndex](TRFParaStyle &p) {
        p.BorderStyle = rfbs9Png;
        p.Background = bgIndex;
        p.LayoutWidth = rflWrapContent;
    });
}

TEST(RFFormatBubbleTest, ShortTextBubbleIsAtLeastTheMinimumContent)
{
    TTree t;
    const Integer bubble = AddBubbleStyle(t);
    TRFItems *b = t.Root->AddParagraph(bubble);
    b->AddText(QStringLiteral("ok"), 0, -1, true);
    TRFItems *wide = t.Root->AddParagraph(bubble);
    wide->AddText(QString(30, QLatin1Char('w')), 0, -1, true);
    t.Format(400);
    // The text is 8 px wide, so the least content width of 19 applies. The height stays at the 16
    // px of the line, so the least content height of 17 does not raise it.
    EXPECT_EQ(b->GetWidth(), 19 + 12 + 6);
    EXPECT_EQ(b->GetHeight(), 12 + 16 + 6);
    EXPECT_EQ(wide->GetWidth(), 120 + 12 + 6);
    EXPECT_EQ(wide->getFirst()->GetLeft(), 12);
}

TEST(RFFormatBubbleTest, SizesFollowTheViewDpi)
{
    TTree t;
    // 144 dpi is one and a half times 96, so the margin of 2 becomes 3 and the 16 px line becomes
    // 24.
    TScaled at144(144);
    t.Owner.FScaler = &at144;
    const Integer padded = AddPara(t, [](TRFParaStyle &p) { p.TextMargin = RectAllSides(2); });
    TRFItems *p = t.Root->AddParagraph(padded);
    p->AddText(QStringLiteral("ab"), 0, -1, true);
    t.Format(300);
    EXPECT_EQ(p->GetHeight(), 3 + 24 + 3);
    EXPECT_EQ(p->getFirst()->GetLeft(), 3);
    // The style keeps its unscaled height: scaling happens during layout and is not written back,
    // so a second pass cannot scale it twice.
    EXPECT_EQ(t.Owner.FStyles.GetTextStyleRec(0).tmHeight, 16);
}

class RFFormatTest : public ::testing::TestWithParam<size_t>
{
};

TEST_P(RFFormatTest, Case)
{
    const FormatCase &c = kCases[GetParam()];
    // The test parameter is only an index, so the trace adds the case's name to a failure.
    SCOPED_TRACE(c.Name);
    TTree t;
    c.Run(t);
}

// The range follows the size of the table, so a new case runs without any change here.
INSTANTIATE_TEST_SUITE_P(Table, RFFormatTest, ::testing::Range<size_t>(0, std::size(kCases)));

TEST(RFFormatObjTest, NewLineStopsAtTheLineLimit)
{
    TTree t;
    TFixedItem *a = AddFixed(t.Root.get(), 10, 10, true);
    TFixedItem *b = AddFixed(t.Root.get(), 10, 10, true);
    TFixedItem *c = AddFixed(t.Root.get(), 10, 10, true);
    c->Include(dipIgnoreMaxLines);
    TRFFormatObj f;
    f.FWidth = 100;
    f.FStyles = t.Owner.Styles();
    t.Root->Lines().FMaxLineCount = 1;
    f.Init(a, 10, 10, 8);
    EXPECT_EQ(a->LineID(), 0);
    f.Init(b, 10, 10, 8);
    EXPECT_EQ(b->LineID(), -1);
    EXPECT_TRUE(t.Root->Lines().FMaxLinesStop);
    f.Init(c, 10, 10, 8);
    EXPECT_EQ(c->LineID(), 1);
}

TEST(RFFormatObjTest, PreformatCopyMeasures)
{
    TRFFormatObj f;
    f.FX = 5;
    f.FWidth = 100;
    TRFFormatObj *pre = f.ensurePreformatObject(300);
    // The second call returns the same object with its width changed to 50, so a pointer from an
    // earlier call sees the new width as well.
    EXPECT_EQ(pre, f.ensurePreformatObject(50));
    EXPECT_EQ(pre->FWidth, 50);
    EXPECT_TRUE(pre->FCalcWrapWidthNow);
    // The current position is copied from the object it was made from.
    EXPECT_EQ(pre->FX, 5);
}

TEST(RFFormatObjTest, WrapWidthModeLeavesInnerRealignPending)
{
    TTree t;
    const Integer centred = AddPara(t, [](TRFParaStyle &p) { p.Align = rfaCenter; });
    TRFItems *p = t.Root->AddParagraph(centred);
    AddFixed(p, 40, 10, true);
    TRFFormatObj f;
    f.FStyles = t.Owner.Styles();
    TRFFormatObj *pre = f.ensurePreformatObject(500);
    // The pass only measures how wide the content is. Centring in 500 px would shift the line by
    // 230 and spoil that, so the shift stays 0, the container is marked for a later realignment,
    // and both widths come out as 40.
    t.Root->Format(*pre);
    EXPECT_TRUE(p->Has(dipNeedInnerRealign));
    EXPECT_EQ(p->Lines().GetLineObjByIndex(0)->LeftShift, 0);
    EXPECT_EQ(p->GetWidth(), 40);
    EXPECT_EQ(t.Root->GetWidth(), 40);
}

// An item whose measuring fails the way a broken one does.
class TFailingItem : public TRFItem
{
public:
    using TRFItem::TRFItem;
    // The exception has to be caught by the container, which marks the child and goes on with the
    // others.
    void Format(TRFFormatObj &) override { throw Exception(QStringLiteral("cannot be measured")); }
};

// A child that fails is marked and dropped by the next pass, as is one going away; the
// children after it close up, at the start of a container and in the middle of one.
TEST(RFFormatDropTest, FailedAndGoingChildrenAreDroppedByTheNextPass)
{
    TTree t;
    t.Root->AddItem(new TFailingItem(t.Root.get()), true);
    t.Root->AddText(QStringLiteral("aaa"), 0, -1, true);
    t.Root->AddItem(new TFailingItem(t.Root.get()), true);
    TRFItems *div = t.Root->AddParagraph(0);
    div->AddText(QStringLiteral("bb"), 0, -1, true);
    t.Root->AddText(QStringLiteral("cccc"), 0, -1, true);
    t.Format(200);
    // The pass in which a child fails only marks it, so all five are still there. Removal waits
    // for the next pass.
    ASSERT_EQ(t.Root->Count(), 5);
    EXPECT_TRUE(t.Root->GetItemByIndex(0)->Has(dipError));
    EXPECT_TRUE(t.Root->GetItemByIndex(2)->Has(dipError));
    t.Format(200);
    ASSERT_EQ(t.Root->Count(), 3);
    EXPECT_EQ(t.Root->GetItemByIndex(0)->GetWidth(), 12);
    EXPECT_EQ(t.Root->GetItemByIndex(0)->LineID(), 0);
    EXPECT_EQ(t.Root->GetItemByIndex(1), div);
    div->Include(dipDestroying);
    t.Format(200);
    ASSERT_EQ(t.Root->Count(), 2);
    EXPECT_EQ(t.Root->GetItemByIndex(1)->GetWidth(), 16);
    EXPECT_EQ(t.Root->GetItemByIndex(1)->LineID(), 1);
    EXPECT_EQ(t.Root->Lines().Count(), 2);
}

// A container that continues the line of a taller one takes the line's height, in a
// container whose other children are blocks.
TEST(RFFormatInlineTest, AContainerContinuingALineTakesTheLineHeight)
{
    TTree t;
    const Integer wrap = AddPara(t, [](TRFParaStyle &p) { p.LayoutWidth = rflWrapContent; });
    t.Root->AddText(QStringLiteral("before"), 0, -1, true);
    TRFItems *tall = t.Root->AddParagraph(wrap);
    tall->AddText(QStringLiteral("aa"), 0, -1, true);
    tall->AddText(QStringLiteral("bb"), 0, -1, true);
    TRFItems *low = t.Root->AddParagraph(wrap);
    low->AddText(QStringLiteral("cc"), 0, -1, true);
    // The two containers were added as separate blocks. Clearing the break after the tall one and
    // tying the low one to its predecessor puts both on one line, between texts that keep their
    // own lines.
    tall->Exclude(dipLineBreak);
    low->Include(dipSameAsPrew);
    t.Root->AddText(QStringLiteral("after"), 0, -1, true);
    t.Format(200);
    ASSERT_EQ(low->LineID(), tall->LineID());
    EXPECT_EQ(tall->GetHeight(), 32);
    // Its own single line of text is 16 px, so the 32 comes from the two-line neighbour.
    EXPECT_EQ(low->GetHeight(), 32);
}

} // namespace
