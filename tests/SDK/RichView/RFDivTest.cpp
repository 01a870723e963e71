// Divs: their own properties over their paragraph style, filling the parent's height, the
// side image, and the small child-div builder.
#include "SDK/Controls/DPIScaled.h"
#include "SDK/RichView/RFDiv.h"
#include "SDK/RichView/RFLine.h"
#include "platform/ui/ImgList.h"
#include "tests/SDK/RichView/RFTestKit.h"
#include "tests/SDK/RichView/RFViewKit.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

using namespace rftest;
using kyttest::ColorAt;

namespace {

// Counts repaint requests apart from the base class's Changes, so a test can tell a mere redraw
// from a new format. The rectangle itself is ignored.
class TRepaintOwner : public TTestOwner
{
public:
    void InvalidateItemRect(const TRect &) override { ++Repaints; }
    int Repaints = 0;
};

// A root div with its owner, enough to lay out divs without a window. Owner is declared before
// Root because members are destroyed in reverse order: the root keeps a pointer to the owner and
// must go first.
struct TDivTree
{
    TRepaintOwner Owner;
    std::unique_ptr<TRFIDiv> Root;
    TDivTree()
    {
        Root = std::make_unique<TRFIDiv>(nullptr);
        Root->SetOwner(&Owner);
    }
    // Adds a child div on a line of its own and hands it to the root; the returned pointer is for
    // use while the tree lives. The paragraph style is set after adding, replacing the default 0 a
    // child starts with.
    TRFIDiv *AddDiv(Integer aParaID)
    {
        auto *d = new TRFIDiv(Root.get());
        Root->AddItem(d, true);
        d->SetParaID(aParaID);
        return d;
    }
    // Lays out the whole tree in the given width. Sizes and positions are meaningful only after
    // this call, and it has to be repeated when items are added.
    void Format(Integer aWidth)
    {
        TRFFormatObj f;
        f.FWidth = aWidth;
        f.FStyles = Owner.Styles();
        Root->Format(f);
    }
};

// Appends one image of a single colour in the list's own size. Calling it twice on a list gives
// the indices 0 and 1, in call order.
TCustomImageList *SolidList(TCustomImageList &aList, QColor aColor)
{
    QImage img(aList.Width(), aList.Height(), QImage::Format_ARGB32);
    img.fill(aColor);
    aList.AddImage(img);
    return &aList;
}

} // namespace

TEST(RFDivTest, ARootKeepsNoStyleAndWrapsWhileChildDivsFill)
{
    TRFIDiv root(nullptr);
    EXPECT_EQ(root.ParaID(), -1);
    EXPECT_EQ(root.LayoutHeight(), rflWrapContent);
    auto *child = new TRFIDiv(&root);
    root.AddItem(child, true);
    EXPECT_EQ(child->ParaID(), 0);
    EXPECT_EQ(child->LayoutWidth(), rflFillParent);
    EXPECT_EQ(child->LayoutHeight(), rflFillParent);
    // In the right space and in each side of the content margin, -1 means not set, which leaves
    // the paragraph style's value in force.
    EXPECT_EQ(child->RightSpace(), -1);
    EXPECT_EQ(child->ContentMargin(), RectAllSides(-1));
}

// The sign carries the unit. A value below -1 is given at 96 dpi and scaled: -8 at 144 dpi becomes
// 8 * 144 / 96 = 12. Zero and positive values are taken as they are, and -1 falls back to the
// style.
TEST(RFDivTest, RightSpaceIsScaledOnlyWhenGivenAt96Dpi)
{
    struct TCase
    {
        Integer RightSpace;
        Integer PPI;
        Integer Want;
    };
    for (const TCase &k : {TCase{-8, 144, 12}, TCase{-8, 96, 8}, TCase{8, 144, 8}, TCase{8, 96, 8}, TCase{0, 144, 0},
                           TCase{-1, 144, 5}}) {
        TDivTree t;
        TScaled sc(k.PPI);
        t.Owner.FScaler = &sc;
        TRFParaStyle p;
        InitParaStyle(p);
        // Differs from every value set on the div, so a result of 5 can only come from the style.
        // It is expected unscaled, even at 144 dpi.
        p.rightSpace = 5;
        TRFIDiv *d = t.AddDiv(t.Owner.FStyles.AddParaStyle(p, false));
        d->SetRightSpace(k.RightSpace);
        TRFParaStyle got;
        d->FillParaStyle(got);
        EXPECT_EQ(got.rightSpace, k.Want) << k.RightSpace << "@" << k.PPI;
        // The room stays free: a rule in the div ends that much before the right edge.
        TRFILine *rule = d->AddLine(clBlack, true);
        // For -8 at 144 dpi the rule gets 300 - 12 = 288.
        t.Format(300);
        EXPECT_EQ(rule->GetWidth(), 300 - k.Want) << k.RightSpace << "@" << k.PPI;
    }
}

TEST(RFDivTest, OwnValuesOverrideTheStyle)
{
    TDivTree t;
    TScaled sc(144);
    t.Owner.FScaler = &sc;
    TRFParaStyle p;
    InitParaStyle(p);
    // Four different sides, so a swapped side would show. At 144 dpi they become 1.5, 3, 4.5 and
    // 6, with the halves rounded up to 2 and 5.
    p.TextMargin = TRect(1, 2, 3, 4);
    p.Align = rfaRight;
    p.MinHeight = 30;
    p.BackColor = clRed;
    TRFIDiv *d = t.AddDiv(t.Owner.FStyles.AddParaStyle(p, false));
    TRFParaStyle got;
    d->FillParaStyle(got);
    EXPECT_EQ(got.TextMargin, TRect(2, 3, 5, 6)); // the style's, scaled
    EXPECT_EQ(got.Align, rfaRight);
    EXPECT_EQ(got.MinHeight, 45);
    EXPECT_EQ(got.BackColor, clRed);
    // The layout comes from the div and not from its style: a child div fills its parent in both
    // directions until told otherwise.
    EXPECT_EQ(got.LayoutWidth, rflFillParent);
    EXPECT_EQ(got.LayoutHeight, rflFillParent);

    // Only the sides of the content margin above 0 count, scaled.
    d->SetContentMargin(TRect(-1, 4, -1, 0));
    d->SetAlign(rfaCenter);
    d->SetVAlign(rfvaBottom);
    d->SetMinHeight(10);
    d->SetMinWidth(20);
    d->SetMaxWidth(-500); // not above 0: the style's stays
    d->SetBgColor(clBlue);
    d->setLayoutWH(rflWrapContent, rflWrapContent);
    d->FillParaStyle(got);
    // The content margin is added to the style's text margin and does not replace it. Only the top
    // side, 4, is above 0, so it adds 4 * 1.5 = 6 to the 3 already there.
    EXPECT_EQ(got.TextMargin, TRect(2, 3 + 6, 5, 6));
    EXPECT_EQ(got.Align, rfaCenter);
    EXPECT_EQ(got.VAlign, rfvaBottom);
    // The div's 10, scaled to 15, replaces the style's 45 although it is smaller; the larger of
    // the two is not taken.
    EXPECT_EQ(got.MinHeight, 15);
    EXPECT_EQ(got.MinWidth, 30);
    EXPECT_EQ(got.MaxWidth, 0);
    EXPECT_EQ(got.BackColor, clBlue);
    EXPECT_EQ(got.LayoutWidth, rflWrapContent);
    EXPECT_EQ(got.LayoutHeight, rflWrapContent);
}

TEST(RFDivTest, AFillingDivSharesExtraHeightAmongMarkedLines)
{
    struct TCase
    {
        Integer Extra;
        Integer Grow0;
        Integer Grow2;
    };
    // The extra height is split evenly between the two marked lines, and an odd pixel goes to the
    // first: 41 becomes 21 and 20.
    for (const TCase &k : {TCase{40, 20, 20}, TCase{41, 21, 20}}) {
        TDivTree t;
        TRFIDiv *d = t.AddDiv(RFParaPlain);
        TFixedItem *a = AddFixed(d, 30, 10, true);
        TFixedItem *b = AddFixed(d, 30, 10, true);
        TFixedItem *c = AddFixed(d, 30, 10, true);
        // Marking an item makes its line take a share of the extra height. The middle item stays
        // unmarked, so its line only moves.
        a->Include(dipFillVParentProportional);
        c->Include(dipFillVParentProportional);
        t.Format(200);
        ASSERT_EQ(d->Height(), 30);
        // Works on the finished layout, without a new format: marked lines grow and the lines and
        // items below them shift down. With 41 extra, the lines start at 0, 31 and 41.
        d->SetHeightAligned(30 + k.Extra);
        EXPECT_EQ(d->Height(), 30 + k.Extra);
        const TRFLines &l = d->Lines();
        EXPECT_EQ(l.GetLineObjByIndex(0)->Height, 10 + k.Grow0) << k.Extra;
        EXPECT_EQ(l.GetLineObjByIndex(1)->Top, 10 + k.Grow0) << k.Extra;
        EXPECT_EQ(l.GetLineObjByIndex(1)->Height, 10) << k.Extra;
        EXPECT_EQ(l.GetLineObjByIndex(2)->Top, 20 + k.Grow0) << k.Extra;
        EXPECT_EQ(l.GetLineObjByIndex(2)->Height, 10 + k.Grow2) << k.Extra;
        EXPECT_EQ(b->Top(), 10 + k.Grow0);
        // Lower than it is: nothing changes.
        d->SetHeightAligned(20);
        EXPECT_EQ(d->Height(), 30 + k.Extra);
    }
}

// The minimum height holds with no lines inside, so an empty div can serve as a spacer: the item
// after it starts at 30.
TEST(RFDivTest, AnEmptyDivStillTakesItsMinimumHeight)
{
    TDivTree t;
    TRFIDiv *spacer = t.AddDiv(RFParaPlain);
    spacer->SetMinHeight(30);
    TFixedItem *below = AddFixed(t.Root.get(), 10, 10, true);
    t.Format(200);
    EXPECT_EQ(spacer->Height(), 30);
    EXPECT_EQ(below->Top(), 30);
}

// A child div whose height layout is fill parent takes precedence over lines marked for a share,
// and receives the whole extra height itself.
TEST(RFDivTest, AWholeStretchChildTakesAllAndAnInnerDivFollows)
{
    TDivTree t;
    TRFIDiv *d = t.AddDiv(RFParaPlain);
    AddFixed(d, 30, 10, true)->Include(dipFillVParentProportional);
    auto *inner = new TRFIDiv(d);
    d->AddItem(inner, true);
    inner->SetParaID(RFParaPlain);
    inner->setBreakLineInfo(true, true);
    // Left unmarked on purpose: with nothing to stretch inside, the inner div has to place its
    // content by its vertical alignment.
    TFixedItem *innerLeaf = AddFixed(inner, 30, 10, true);
    inner->SetVAlign(rfvaBottom);
    inner->SetLayoutHeight(rflFillParent);
    TFixedItem *last = AddFixed(d, 30, 10, true);
    t.Format(200);
    ASSERT_EQ(d->Height(), 30);
    d->SetHeightAligned(70);
    // The inner div (height layout fill parent) takes all 40: the share-stretch line above
    // it gets nothing, the line below moves down.
    EXPECT_EQ(d->Lines().GetLineObjByIndex(0)->Height, 10);
    // 10 of its own plus the whole extra 40. It starts at 10, so the last line starts at 10 + 50 =
    // 60.
    EXPECT_EQ(inner->Height(), 50);
    EXPECT_EQ(last->Top(), 60);
    // With no line to stretch, the inner div aligns its content (at its bottom).
    EXPECT_EQ(innerLeaf->Top() - inner->Top(), 40);
    // So does a div that does not fill vertically.
    TDivTree w;
    TRFIDiv *wrap = w.AddDiv(RFParaPlain);
    wrap->setLayoutWH(rflFillParent, rflWrapContent);
    wrap->SetVAlign(rfvaBottom);
    TFixedItem *leaf = AddFixed(wrap, 30, 10, true);
    w.Format(200);
    // The content is 10 high, so bottom alignment puts it at 50 - 10 = 40 below the top of the
    // div.
    wrap->SetHeightAligned(50);
    EXPECT_EQ(leaf->Top() - wrap->Top(), 40);
}

// setImage returns whether anything changed and picks the cheapest update: another index in the
// same list leaves the layout alone and only redraws, while a first image or another list may
// change the room needed and formats again.
TEST(RFDivTest, ChangingOnlyTheImageIndexRepaintsAndAnythingElseReformats)
{
    TDivTree t;
    TCustomImageList a(16, 16);
    TCustomImageList b(16, 16);
    SolidList(a, Qt::red);
    SolidList(a, Qt::blue);
    SolidList(b, Qt::green);
    TRFIDiv *d = t.AddDiv(RFParaPlain);
    t.Format(200);
    // Building and formatting the tree may already have counted changes, so the later checks are
    // relative to this value.
    const int changes = t.Owner.Changes;

    // The image settings are created with the first image that can be shown. Until then
    // StaticImageInfo is null, and callers have to allow for that.
    EXPECT_FALSE(d->setImage(&a, -1)); // nothing to show, no settings yet
    EXPECT_EQ(d->StaticImageInfo(), nullptr);
    EXPECT_TRUE(d->setImage(&a, 0));
    ASSERT_NE(d->StaticImageInfo(), nullptr);
    // Defaults for a new side image: a gap of 4 to the content, and vertical centring.
    EXPECT_EQ(d->StaticImageInfo()->Indent(), 4);
    EXPECT_EQ(d->StaticImageInfo()->Props(), unsigned(rfisipVCenter));
    EXPECT_EQ(t.Owner.Changes, changes + 1);
    // The same list and index: nothing happens.
    EXPECT_FALSE(d->setImage(&a, 0));
    EXPECT_EQ(t.Owner.Changes, changes + 1);
    EXPECT_EQ(t.Owner.Repaints, 0);
    // Another index of the same image list: drawn again, no new format.
    EXPECT_TRUE(d->setImage(&a, 1));
    EXPECT_EQ(t.Owner.Changes, changes + 1);
    EXPECT_EQ(t.Owner.Repaints, 1);
    EXPECT_EQ(d->StaticImageInfo()->ImageIndex(), 1);
    // Another list re-formats.
    EXPECT_TRUE(d->setImage(&b, 0));
    EXPECT_EQ(t.Owner.Changes, changes + 2);
    EXPECT_EQ(t.Owner.Repaints, 1);
}

TEST(RFDivTest, TheSideImageStandsLeftOfTheContentAndTheContentHoldsIt)
{
    TDivTree t;
    TScaled sc(144);
    t.Owner.FScaler = &sc;
    TCustomImageList list(20, 20);
    SolidList(list, Qt::red);
    TRFIDiv *d = t.AddDiv(RFParaPlain);
    d->setImage(&list, 0);
    TFixedItem *leaf = AddFixed(d, 40, 12, true);
    t.Format(300);
    // 20 px and a 4 px gap at 96 dpi, 30 and 6 at 144; the content is as high as the image.
    EXPECT_EQ(leaf->Left() - d->Left(), 36);
    EXPECT_EQ(d->Height(), 30);
    const TRect inner = d->ClientRect();
    // The client rectangle already excludes the image's room, so the image lies outside it: 36 to
    // the left, of which 30 are the image and 6 the gap.
    EXPECT_EQ(d->StaticImageInfo()->getImageRect(d, inner), Bounds(inner.Left - 36, inner.Top, 30, 30));
    // Lower than the content: placed by its vertical settings.
    TFixedItem *tall = AddFixed(d, 40, 50, true);
    (void)tall;
    t.Format(300);
    const TRect inner2 = d->ClientRect();
    // 12 + 50, since the fixed test items are not scaled with the dpi. The content is now higher
    // than the image, so the vertical settings matter.
    ASSERT_EQ(inner2.Height(), 62);
    // Centred: (62 - 30) / 2 = 16.
    EXPECT_EQ(d->StaticImageInfo()->getImageRect(d, inner2).Top, inner2.Top + 16);
    // SetProps replaces the flags as a whole, and the rectangle is worked out anew on each call,
    // so no format is needed in between. With no flags set, the image stands at the top.
    d->StaticImageInfo()->SetProps(rfisipVBottom);
    EXPECT_EQ(d->StaticImageInfo()->getImageRect(d, inner2).Bottom, inner2.Bottom);
    d->StaticImageInfo()->SetProps(0);
    EXPECT_EQ(d->StaticImageInfo()->getImageRect(d, inner2).Top, inner2.Top);
}

TEST(RFDivTest, TheSideImageIsDrawn)
{
    TFormView v(200, 80);
    TCustomImageList list(20, 20);
    SolidList(list, QColor(200, 0, 0));
    // The div is built inside one update, so the view sees it complete with its style, image and
    // text.
    v.View->BeginUpdate();
    auto *d = new TRFIDiv(v.View->Items());
    v.View->Items()->AddItem(d, true);
    d->SetParaID(RFParaPlain);
    d->setImage(&list, 0);
    d->AddText(QStringLiteral("x"), 0, -1, true);
    v.View->EndUpdate();
    v.Form->Show();
    const QImage img = kyttest::RenderWidget(v.W());
    TRect inner = d->ClientRect();
    // The div's rectangle is in document coordinates and the rendered picture in those of the
    // view, so the scroll position is taken off first.
    OffsetRect(inner, 0, -v.View->ScrollY());
    const TRect r = d->StaticImageInfo()->getImageRect(d, inner);
    EXPECT_EQ(ColorAt(img, r.Left + 10, r.Top + 10), RGBColor(200, 0, 0));
    // Just past the image, inside the gap before the text, so the background must show here. An
    // image drawn too wide would colour this point.
    EXPECT_EQ(ColorAt(img, r.Right + 1, r.Top + 10), clWhite);
}

TEST(RFDivTest, AWrapContentChildDivContinuesTheLineInThePlainStyle)
{
    TDivTree t;
    TRFIDiv *d = t.AddDiv(RFParaPlain);
    AddFixed(d, 30, 10, true);
    TRFIDiv *w = d->addDivWrapContent();
    AddFixed(w, 25, 10, true);
    t.Format(200);
    EXPECT_EQ(w->ParaID(), RFParaPlain);
    // The div joins the line of the item before it and does not begin a new one, which is why its
    // line is still 0 below.
    EXPECT_TRUE(w->Has(dipSameAsPrew));
    EXPECT_FALSE(w->Has(dipLineBreak));
    EXPECT_EQ(w->LayoutWidth(), rflWrapContent);
    // As wide as its content, not the 170 left over on the line.
    EXPECT_EQ(w->Width(), 25);
    EXPECT_EQ(w->LineID(), 0);
}
