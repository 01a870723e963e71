// Hosted controls: their place in the layout, where the view puts the control for each
// visible band, hiding inside gone containers, and who frees the control.
#include "SDK/Controls/DPIScaled.h"
#include "SDK/RichView/RFOutSideControl.h"
#include "platform/ui/WinControl.h"
#include "tests/SDK/RichView/RFTestKit.h"
#include "tests/SDK/RichView/RFViewKit.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace rftest;

namespace {

// Hears when the components it watches are freed.
class TGoneWatch : public TComponent
{
public:
    // FreeNotification makes the component call Notification on this object when it is destroyed,
    // so the watch must still be alive at that moment to hear it.
    void Watch(TComponent *aComponent) { aComponent->FreeNotification(this); }
    bool IsGone(const TComponent *aComponent) const
    {
        // Exactly one, so a component that reports its removal twice fails the check too. Only
        // addresses are compared, so a component that is already freed can be asked about.
        return std::count(Gone.begin(), Gone.end(), aComponent) == 1;
    }
    std::vector<const TComponent *> Gone;

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override
    {
        // The same method is also called for insertions, which say nothing about freeing.
        if (aOperation == opRemove)
            Gone.push_back(aComponent);
    }
};

// With a null owner, only a hosting item or the calling test can free the box.
TWinControl *NewBox(TComponent *aOwner, Integer aWidth, Integer aHeight)
{
    auto *c = new TWinControl(aOwner);
    c->SetBounds(0, 0, aWidth, aHeight);
    return c;
}

} // namespace

TEST(RFOutSideControlTest, TheControlIsPlacedInTheBandOrParkedOutsideIt)
{
    TTree t;
    // Without an owner: the item frees it with the tree.
    TWinControl *box = NewBox(nullptr, 50, 20);
    // A row 100 high pushes the control's item down to top 100, so it covers 100 to 120 in the
    // cases below.
    AddFixed(t.Root.get(), 10, 100, true);
    TRFIOutSideControl *item = t.Root->AddControl(box, true);
    // Made: out of sight above.
    EXPECT_EQ(box->Top(), -30);
    t.Format(300);
    ASSERT_EQ(item->Top(), 100);
    struct TCase
    {
        Integer ScrollY, ClientHeight, WantTop;
    };
    // The control goes to the item's top minus ScrollY: 100 - 90 = 10, and 100 + 200 = 300 for the
    // negative scroll. In the third case the item starts exactly at the band's bottom edge and
    // still counts as visible. With a height of 50 it lies below the band and is parked at 100000;
    // with the band starting at 220 it lies above and is parked at -30.
    for (const TCase &k : {TCase{220, 100, -30}, TCase{90, 100, 10}, TCase{0, 100, 100}, TCase{0, 50, 100000},
                           TCase{100000, 200, -30}, TCase{-200, 200000, 300}}) {
        item->RePos(k.ScrollY, k.ClientHeight);
        EXPECT_EQ(box->Top(), k.WantTop) << k.ScrollY << "," << k.ClientHeight;
        EXPECT_EQ(box->Left(), 0);
        EXPECT_EQ(box->Height(), 20);
        EXPECT_TRUE(item->Inited());
    }
    // A band ending far below: parked just under it.
    item->RePos(-300000, 100);
    EXPECT_EQ(box->Top(), 100000);
    // A new layout drops the Inited mark that RePos set, since the old position may no longer
    // hold.
    t.Format(300);
    EXPECT_FALSE(item->Inited());
}

TEST(RFOutSideControlTest, RightSpacePushesTheItemToTheRightEnd)
{
    TTree t;
    TWinControl *box = NewBox(nullptr, 100, 20);
    TRFIOutSideControl *item = t.Root->AddControl(box, true);
    item->SetRightSpace(10);
    t.Format(300);
    // 300 of width less the 100 of the box and the 10 kept free on the right gives 190.
    EXPECT_EQ(item->Left(), 190);
    item->RePos(0, 100);
    EXPECT_EQ(box->Left(), 190);
}

TEST(RFOutSideControlTest, MarginsAndTheIndentWhenNotFirstOnTheLine)
{
    TTree t;
    TScaled sc(144);
    t.Owner.FScaler = &sc;
    TWinControl *first = NewBox(nullptr, 40, 20);
    TWinControl *second = NewBox(nullptr, 40, 20);
    TRFIOutSideControl *a = t.Root->AddControl(first, true);
    // This item shares the line with both controls, so the second control is not first on its line
    // and gets its indent.
    AddFixed(t.Root.get(), 30, 10, false);
    TRFIOutSideControl *b = t.Root->AddControl(second, false);
    for (TRFIOutSideControl *i : {a, b}) {
        i->SetIndent(8);
        i->SetMargin(TRect(2, 2, 2, 2));
    }
    t.Format(400);
    // At 144 dpi the margins are 3 and the indent 12, the latter only after other items.
    EXPECT_EQ(a->GetScaledMargin(), TRect(3, 3, 3, 3));
    EXPECT_EQ(b->GetScaledMargin(), TRect(15, 3, 3, 3));
    // The item's size includes the margins, 3 + 40 + 3 = 46 across and 3 + 20 + 3 = 26 down, while
    // the control keeps its own 40 and sits inside them.
    EXPECT_EQ(a->GetWidth(), 46);
    EXPECT_EQ(b->GetHeight(), 26);
    a->RePos(0, 300);
    b->RePos(0, 300);
    EXPECT_EQ(first->Left(), a->Left() + 3);
    EXPECT_EQ(second->Left(), b->Left() + 15);
    EXPECT_EQ(second->Width(), 40);
}

TEST(RFOutSideControlTest, AGoneContainerHidesTheControlOnceAndItComesBack)
{
    TFormView v(300, 200);
    TWinControl *box = NewBox(v.View, 60, 20);
    v.View->BeginUpdate();
    TRFItems *div = v.View->Items()->AddParagraph(RFParaPlain);
    // The counting container sits between the hidden paragraph and the control, so the message has
    // to travel down through a nested level to reach the item.
    auto *counting = new TCountingItems(div);
    div->AddItem(counting, true);
    TRFIOutSideControl *item = counting->AddControl(box, true);
    v.View->EndUpdate();
    v.Form->Show();
    EXPECT_EQ(box->Parent(), v.View);
    EXPECT_TRUE(box->Visible());
    v.View->BeginUpdate();
    div->setVisibility(-1);
    v.View->EndUpdate();
    // One message for one hiding: the layout must not announce it again to a container that is
    // already gone.
    EXPECT_EQ(counting->Messages[RFM_GONE], 1);
    EXPECT_FALSE(box->Visible());
    EXPECT_TRUE(item->getIsHidden());
    v.View->BeginUpdate();
    div->setVisibility(1);
    v.View->EndUpdate();
    EXPECT_TRUE(box->Visible());
    // The item has no margins here, so the control must cover its paint rectangle from the same
    // corner.
    const TRect r = item->ItemPaintRect(true);
    EXPECT_EQ(box->Left(), r.Left);
    EXPECT_EQ(box->Top(), r.Top);
}

TEST(RFOutSideControlTest, TheViewPlacesItsControlsForEveryBand)
{
    TFormView v(300, 100);
    TWinControl *box = NewBox(v.View, 60, 20);
    v.View->BeginUpdate();
    for (int i = 0; i < 5; ++i)
        AddFixed(v.View->Items(), 10, 40, true);
    TRFIOutSideControl *item = v.View->Items()->AddControl(box, true);
    // The rows after the control bring the content to 200 + 20 + 200 = 420, which leaves room to
    // scroll to 300 in a view 100 high.
    for (int i = 0; i < 5; ++i)
        AddFixed(v.View->Items(), 10, 40, true);
    v.View->EndUpdate();
    EXPECT_EQ(FindOutSideItemByControl(box), item);
    // No item hosts this box and it has no owner, so the test has to free it itself.
    std::unique_ptr<TWinControl> stranger(NewBox(nullptr, 10, 10));
    EXPECT_EQ(FindOutSideItemByControl(stranger.get()), nullptr);
    ASSERT_EQ(item->Top(), 200);
    // Below the band at first, then in it, then above it.
    EXPECT_EQ(box->Top(), 100000);
    v.View->ScrollTo(150);
    EXPECT_EQ(box->Top(), 50);
    v.View->ScrollTo(300);
    EXPECT_EQ(box->Top(), -30);
}

TEST(RFOutSideControlTest, AnItemFreesOnlyControlsWithoutOwnerOrOwnedByTheView)
{
    // Declared before the view and the other form, so it is destroyed after them and hears every
    // removal.
    TGoneWatch watch;
    TFormView v(300, 200);
    TForm other;
    TWinControl *free = NewBox(nullptr, 20, 20);
    TWinControl *viewOwned = NewBox(v.View, 20, 20);
    TWinControl *formOwned = NewBox(&other, 20, 20);
    for (TComponent *c : {static_cast<TComponent *>(free), static_cast<TComponent *>(viewOwned), static_cast<TComponent *>(formOwned)})
        watch.Watch(c);
    v.View->BeginUpdate();
    for (TWinControl *c : {free, viewOwned, formOwned})
        v.View->Items()->AddControl(c, true);
    v.View->EndUpdate();
    v.View->BeginUpdate();
    // Clearing frees the items while the view lives on, so here each item decides by the control's
    // owner whether to free it. A control owned by another form survives and stays a child of the
    // view.
    v.View->Items()->Clear();
    v.View->EndUpdate();
    EXPECT_TRUE(watch.IsGone(free));
    EXPECT_TRUE(watch.IsGone(viewOwned));
    EXPECT_FALSE(watch.IsGone(formOwned));
    EXPECT_EQ(formOwned->Parent(), v.View);

    // The view going: its items leave the controls to it, and it frees each child once.
    TWinControl *again = NewBox(v.View, 20, 20);
    watch.Watch(again);
    v.View->BeginUpdate();
    v.View->Items()->AddControl(again, true);
    v.View->EndUpdate();
    // This frees the view with the form, so v.View must not be used afterwards.
    v.Form.reset();
    EXPECT_TRUE(watch.IsGone(again));
    // The other form is still alive here, so the control went as a child of the view and not
    // through its owner.
    EXPECT_TRUE(watch.IsGone(formOwned));
}

TEST(RFOutSideControlTest, AControlFreedElsewhereLeavesNoItemBehind)
{
    TFormView v(300, 200);
    TWinControl *box = NewBox(v.View, 60, 20);
    v.View->BeginUpdate();
    TRFIOutSideControl *item = v.View->Items()->AddControl(box, true);
    v.View->Items()->AddText(QStringLiteral("after"), 0, -1, true);
    v.View->EndUpdate();
    ASSERT_EQ(v.View->Items()->Count(), 2);
    {
        // The control is destroyed at the end of this block, behind the item's back. From then on
        // box is a dangling pointer, and the item must have dropped its own.
        const std::unique_ptr<TWinControl> freed(box);
    }
    EXPECT_EQ(item->Control(), nullptr);
    EXPECT_TRUE(item->Has(dipError));
    EXPECT_TRUE(item->getIsHidden());
    // Scrolling and notifying must cope with an item whose control is null. After the layout only
    // the text is left, so item must not be read any more.
    v.View->ScrollTo(10);
    v.View->NotifyVisibleItems(false);
    v.View->Format(false);
    EXPECT_EQ(v.View->Items()->Count(), 1);
}
