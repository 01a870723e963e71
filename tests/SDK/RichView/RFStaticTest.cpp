// Static and caption items: text fall-backs, size limits, the single-line cap, measuring
// at lower opacity, and what an image change costs.
#include "SDK/RichView/RFStatic.h"
#include "platform/ui/ImgList.h"
#include "tests/SDK/RichView/RFTestKit.h"

#include <gtest/gtest.h>

using namespace rftest;

namespace {

// Counts the repaint requests apart from the changes the base owner counts, so a test can tell an
// item that is only redrawn from one that needs a new layout.
class TStaticOwner : public TTestOwner
{
public:
    void InvalidateItemRect(const TRect &) override { ++Repaints; }
    int Repaints = 0;
};

// Owner is declared before Root because members are destroyed in reverse order: the tree holds a
// pointer to the owner, so the owner has to outlive it.
struct TStaticTree
{
    TStaticOwner Owner;
    std::unique_ptr<TRFIDiv> Root;
    TStaticTree()
    {
        Root = std::make_unique<TRFIDiv>(nullptr);
        Root->SetOwner(&Owner);
    }
    // Lays the whole tree out at the given width with the owner's styles, so a paragraph style has
    // to be in Owner.FStyles before this call.
    void Format(Integer aWidth)
    {
        TRFFormatObj f;
        f.FWidth = aWidth;
        f.FStyles = Owner.Styles();
        Root->Format(f);
    }
};

// An alpha under 255 is all that sets this caption apart from a plain one.
class TFaintCaption : public TRFICaption
{
public:
    using TRFICaption::TRFICaption;
    Byte GetAlpha() const override { return 200; }
};

// The widths expected below count 4 pixels a character: 60 characters make 240.
QString Chars(int aCount)
{
    return QString(aCount, QLatin1Char('x'));
}

} // namespace

TEST(RFStaticTest, CaptionAndTextFallBackOnEachOther)
{
    TStaticTree t;
    TRFICaption *c = TRFICaption::addCaption(t.Root.get(), QString(), 0);
    c->SetText(QStringLiteral("copied"));
    EXPECT_EQ(c->GetDrawText(), QStringLiteral("copied"));
    c->SetCaption(QStringLiteral("shown"));
    EXPECT_EQ(c->GetDrawText(), QStringLiteral("shown"));
    EXPECT_EQ(c->GetText(), QStringLiteral("copied"));
    // With its own text emptied the item answers with the caption, the reverse of the first check.
    c->SetText(QString());
    EXPECT_EQ(c->GetText(), QStringLiteral("shown"));
    EXPECT_FALSE(c->Has(dipLineStarted));
    EXPECT_EQ(c->ParaID(), -1);
}

TEST(RFStaticTest, TheMinimumWidthWinsOverTheMaximum)
{
    TStaticTree t;
    TRFParaStyle ps;
    InitParaStyle(ps);
    ps.MinWidth = 100;
    ps.MaxWidth = 80;
    // False adds the style without looking for an equal one. The comparison ignores MinWidth and
    // MaxWidth, so a search could return a style without these limits.
    const Integer para = t.Owner.FStyles.AddParaStyle(ps, false);
    struct TCase
    {
        int Chars;
        Integer Want;
    };
    // 12 characters measure 48 and are raised to 100, past the maximum of 80. 30 characters
    // measure 120, already over the minimum, so only the maximum acts and cuts them to 80.
    for (const TCase &c : {TCase{12, 100}, TCase{30, 80}}) {
        TRFICaption *cap = TRFICaption::addCaption(t.Root.get(), Chars(c.Chars), 0);
        cap->SetParaID(para);
        cap->setBreakLineInfo(true, false);
    }
    t.Format(400);
    EXPECT_EQ(t.Root->GetItemByIndex(0)->GetWidth(), 100);
    EXPECT_EQ(t.Root->GetItemByIndex(1)->GetWidth(), 80);
}

TEST(RFStaticTest, ASingleLineItemTooWideForTheLineIsCut)
{
    struct TCase
    {
        bool SingleLine;
        bool Proportional;
        Integer Want;
    };
    // The text is 240 wide in a line of 200: a plain item keeps its 240, a single-line one is cut
    // to half the line, and with the proportional flag it may take the whole line.
    const TCase cases[] = {{true, false, 100}, {true, true, 200}, {false, false, 240}};
    for (const TCase &c : cases) {
        TStaticTree t;
        TRFICaption *cap = TRFICaption::addCaption(t.Root.get(), Chars(60), 0);
        if (c.SingleLine)
            cap->Include(dipSingleLine);
        if (c.Proportional)
            cap->Include(dipFillParentProportional);
        t.Format(200);
        EXPECT_EQ(cap->GetWidth(), c.Want) << c.SingleLine << c.Proportional;
    }
}

TEST(RFStaticTest, ATranslucentItemMeasuresOnePixelMoreEachWay)
{
    TStaticTree t;
    TRFICaption *plain = TRFICaption::addCaption(t.Root.get(), QStringLiteral("caption"), 0);
    auto *faint = new TFaintCaption(t.Root.get());
    t.Root->AddItem(faint, true);
    faint->SetCaption(QStringLiteral("caption"));
    const TSize a = plain->getAdjustedSize();
    const TSize b = faint->getAdjustedSize();
    // Without this, a measurer that returned nothing could still satisfy the two comparisons
    // below.
    EXPECT_GT(a.cx, 0);
    EXPECT_EQ(b.cx, a.cx + 1);
    EXPECT_EQ(b.cy, a.cy + 1);
}

TEST(RFStaticTest, AnImageOfTheSameListOnlyRepaintsWhileGainingOneReformats)
{
    TStaticTree t;
    TCustomImageList list(16, 16);
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    for (int i = 0; i < 6; ++i)
        list.AddImage(img);
    TRFICaptionImage *c = TRFICaptionImage::newInstance(t.Root.get(), &list, -1, QStringLiteral("abc"), 0);
    // Without an image it is plain text.
    EXPECT_FALSE(c->getHasImage());
    EXPECT_EQ(c->getAdjustedSize(), c->MeasureDrawText());
    t.Format(300);

    t.Owner.Changes = 0;
    EXPECT_TRUE(c->setNewImageIndex(5));
    EXPECT_EQ(t.Owner.Changes, 1);
    // The text, the 16 pixel image and a gap of 4 between them.
    EXPECT_EQ(c->getAdjustedSize().cx, c->MeasureDrawText().cx + 16 + 4);
    t.Format(300);

    // Moves off index 5 so that setting it again is a real change; the counters are cleared only
    // after this step.
    EXPECT_TRUE(c->setNewImageIndex(2));
    t.Owner.Changes = 0;
    t.Owner.Repaints = 0;
    EXPECT_TRUE(c->setNewImageIndex(5));
    EXPECT_EQ(t.Owner.Changes, 0);
    EXPECT_EQ(t.Owner.Repaints, 1);
    EXPECT_FALSE(c->setNewImageIndex(5));
}

TEST(RFStaticTest, ImageAndTextShareTheContentByLayout)
{
    TStaticTree t;
    TCustomImageList list(10, 10);
    QImage img(10, 10, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    list.AddImage(img);
    TRFICaptionImage *c = TRFICaptionImage::newInstance(t.Root.get(), &list, 0, QStringLiteral("abcd"), 0);
    const TRect content(0, 0, 100, 40);
    const TSize text(16, 12);
    TRect ir, tr;
    c->CalcImageTextRects(content, text, TSize(10, 10), ir, tr);
    // Block 10 + 4 + 16 = 30 wide, centred: image first, then the text.
    EXPECT_EQ(ir, Rect(35, 15, 45, 25));
    // Each part is centred vertically by its own height: (40 - 10) / 2 = 15 for the image, (40 -
    // 12) / 2 = 14 for the text.
    EXPECT_EQ(tr, Rect(49, 14, 65, 26));
    c->SetImageLayout(rfilImageTop);
    c->CalcImageTextRects(content, text, TSize(10, 10), ir, tr);
    // Stacked, the block is 10 + 4 + 12 = 26 high, so it runs from (40 - 26) / 2 = 7 to 33.
    EXPECT_EQ(ir.Top, 7);
    EXPECT_EQ(tr.Bottom, 33);
    // A content narrower than the block takes room from the text only.
    c->SetImageLayout(rfilImageRight);
    c->CalcImageTextRects(Rect(0, 0, 20, 12), text, TSize(10, 10), ir, tr);
    EXPECT_EQ(ir.Width(), 10);
    // 20 less the image's 10 and the gap of 4 leaves 6 of the 16 the text asked for.
    EXPECT_EQ(tr.Width(), 6);
    EXPECT_LT(tr.Right, ir.Left);
}
