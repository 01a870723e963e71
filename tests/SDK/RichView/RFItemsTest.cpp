/*
 * Pins down the behaviour of view items on small hand-built trees, for the most part without a
 * formatting pass. A tree from the kit holds items under Root, while its Owner counts the change
 * and removal notices, and the tests compare those counts with what they did to Root. Where no
 * tree is needed, an item is made with a null parent, which also shows what it answers on its own.
 * The blink test swaps a process-wide tick source and has to put the previous one back.
 */
#include "RFTestKit.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFItems.h"

#include <gtest/gtest.h>

using namespace rftest;

namespace {

TEST(RFItemsTest, FlagSetKeepsItsBitOrder)
{
    // Bit numbers are written as literals, so inserting or reordering a flag fails here even
    // though code that uses the names still compiles.
    struct Case
    {
        TDrawItemProp Prop;
        int Bit;
    };
    const Case cases[] = {{dipSameAsPrew, 0},     {dipLineBreak, 2},      {dipLinkInList, 11},        {dipVisibilityGone, 14},
                          {dipInited, 29},        {dipError, 32},         {dipDestroying, 34},        {dipBlinkBadge, 43},
                          {dipFillParent, 44},    {dipFillVParentProportional, 47}};
    for (const Case &c : cases)
        EXPECT_EQ(TDrawItemProps{c.Prop}.Bits(), uint64_t(1) << c.Bit) << c.Bit;
    // Bits above the last flag are dropped: from 64 ones only bits 0 to 47 come back.
    EXPECT_EQ(TDrawItemProps::FromBits(~uint64_t(0)).Bits(), (uint64_t(1) << 48) - 1);

    TRFItem leaf(nullptr);
    // A new leaf is not flagless, so code that compares whole flag sets has to count dipLinkInList
    // in.
    EXPECT_EQ(leaf.Propertys(), TDrawItemProps{dipLinkInList});
    EXPECT_EQ(leaf.StyleNo(), 0);
    EXPECT_EQ(leaf.UrlID(), -1);
    TRFItems box(nullptr);
    EXPECT_EQ(box.Propertys(), (TDrawItemProps{dipLinkInList, dipLineStarted, dipLineBreak}));
    EXPECT_EQ(box.ParaID(), -1);
}

TEST(RFItemsTest, DerivedStates)
{
    // One item runs through all the steps and flags pile up on it, so the order of the steps is
    // part of the test.
    TRFItem it(nullptr);
    EXPECT_EQ(it.getVisibility(), 1);
    EXPECT_TRUE(it.setVisibility(0));
    EXPECT_EQ(it.getVisibility(), 0);
    // The setter answers whether it changed something, so repeating the value 0 gives false.
    EXPECT_FALSE(it.setVisibility(0));
    EXPECT_TRUE(it.setVisible(false));
    EXPECT_EQ(it.getVisibility(), -1);
    EXPECT_TRUE(it.getIsHidden());
    it.setVisible(true);
    // The item is made visible first, so the hidden answer below comes from the error flag and not
    // from setVisible(false).
    it.Include(dipError);
    EXPECT_TRUE(it.getIsHidden());
    it.Include(dipLayoutGravityBottom);
    it.Include(dipLayoutGravityVCenter);
    // Bottom and centre are both set at this point, and centre wins.
    EXPECT_EQ(it.getLayoutVAlign(), rfvaCenter);
    it.Include(dipGravityParentCenter);
    EXPECT_EQ(it.getLayoutAlign(), rfaParentClientCenter);
    it.Include(dipGravityRight);
    // The parent-centre flag is still set, yet the right-gravity flag takes precedence.
    EXPECT_EQ(it.getLayoutAlign(), rfaRight);
    it.Include(dipBlinkBadge);
    EXPECT_TRUE(it.getIsBlinking());
    it.SetUrlID(3);
    EXPECT_TRUE(it.Has(dipLink));
    // The link flag follows the id: 3 switches it on, -1 means no link and switches it off.
    it.SetUrlID(-1);
    EXPECT_FALSE(it.Has(dipLink));
}

TEST(RFItemsTest, ItemWithoutParent)
{
    TFixedItem it(nullptr, 30, 12);
    it.setStoredLeft(7);
    EXPECT_EQ(it.GetTop(), 0);
    EXPECT_EQ(it.GetLeft(), 7);
    // BoundsToRect takes a width and a height, so the rectangle runs from 7 to 37 across and from
    // 0 to 12 down.
    EXPECT_EQ(it.ItemRect(false), BoundsToRect(7, 0, 30, 12));
    EXPECT_EQ(it.getIndexInParent(), -1);
}

TEST(RFItemsTest, AddTextSplitsAtTabsAndCutsLongRuns)
{
    TTree t;
    // Neighbouring tabs collapse into one item with a count, so four characters give three items.
    t.Root->AddText(QStringLiteral("a\t\tb"), 1, 2, true, QStringLiteral("tag"));
    ASSERT_EQ(t.Root->Count(), 3);
    auto *first = dynamic_cast<TRFIText *>(t.Root->GetItemByIndex(0));
    auto *tab = dynamic_cast<TRFITabulation *>(t.Root->GetItemByIndex(1));
    auto *last = dynamic_cast<TRFIText *>(t.Root->GetItemByIndex(2));
    ASSERT_TRUE(first && tab && last);
    EXPECT_EQ(first->GetText(), QStringLiteral("a"));
    EXPECT_EQ(tab->FTabCount, 2);
    EXPECT_EQ(tab->GetText(), QStringLiteral("\t\t"));
    EXPECT_EQ(last->GetText(), QStringLiteral("b"));
    EXPECT_EQ(first->StrTag(), QStringLiteral("tag"));
    // The tabulation takes the style of the call but not its tag, so a lookup by tag finds text
    // pieces.
    EXPECT_TRUE(tab->StrTag().isEmpty());
    // The first piece follows the caller's flag; the pieces split off after it get dipSameAsPrew
    // regardless of that flag.
    EXPECT_FALSE(first->Has(dipSameAsPrew));
    EXPECT_TRUE(tab->Has(dipSameAsPrew));
    EXPECT_TRUE(last->Has(dipSameAsPrew));
    EXPECT_EQ(tab->StyleNo(), 1);
    EXPECT_EQ(last->UrlID(), 2);
    EXPECT_TRUE(last->Has(dipLink));

    // A run longer than one text item holds goes on in the next: nothing is lost, and no
    // item ends inside a surrogate pair.
    TTree t2;
    // 70000 characters split into 65534 and 4466.
    t2.Root->AddText(QString(70000, QLatin1Char('x')), 0, -1, false);
    ASSERT_EQ(t2.Root->Count(), 2);
    EXPECT_EQ(t2.Root->GetItemByIndex(0)->GetText().size(), 65534);
    EXPECT_EQ(t2.Root->GetItemByIndex(1)->GetText().size(), 70000 - 65534);
    EXPECT_TRUE(t2.Root->GetItemByIndex(1)->Has(dipSameAsPrew));
    TTree pair;
    // The emoji takes two UTF-16 units, at offsets 65533 and 65534. A cut at 65534 would fall
    // between them, so the first item stops one unit early and the pair moves on whole.
    pair.Root->AddText(QString(65533, QLatin1Char('x')) + QStringLiteral("🙂") + QStringLiteral("y"), 0, -1, false);
    ASSERT_EQ(pair.Root->Count(), 2);
    EXPECT_EQ(pair.Root->GetItemByIndex(0)->GetText().size(), 65533);
    EXPECT_EQ(pair.Root->GetItemByIndex(1)->GetText(), QStringLiteral("🙂y"));
    EXPECT_FALSE(t2.Root->GetItemByIndex(0)->Has(dipLink));

    // A trailing tab leaves no empty text item behind it, and adding an empty string adds no item.
    TTree t3;
    t3.Root->AddText(QStringLiteral("x\t"), 0, -1, false);
    ASSERT_EQ(t3.Root->Count(), 2);
    EXPECT_NE(dynamic_cast<TRFITabulation *>(t3.Root->getLast()), nullptr);
    t3.Root->AddText(QString(), 0, -1, false);
    EXPECT_EQ(t3.Root->Count(), 2);
    t3.Root->InsertTextItems(0, QStringLiteral("first"), 0, -1, true);
    EXPECT_EQ(t3.Root->getFirst()->GetText(), QStringLiteral("first"));
}

TEST(RFItemsTest, MovingAndExchangingChildren)
{
    TTree t;
    TFixedItem *a = AddFixed(t.Root.get(), 1, 1);
    TFixedItem *b = AddFixed(t.Root.get(), 1, 1);
    TFixedItem *c = AddFixed(t.Root.get(), 1, 1);
    // An index out of range is clamped: -5 moves the item to the front, 99 to the end.
    c->setIndexInParent(-5, false);
    EXPECT_EQ(t.Root->getFirst(), c);
    c->setIndexInParent(99, true);
    EXPECT_EQ(t.Root->getLast(), c);
    // The item already stands at index 2, so the move is a no-op and the owner must not hear of a
    // change.
    const int changes = t.Owner.Changes;
    c->setIndexInParent(2, true);
    EXPECT_EQ(t.Owner.Changes, changes);
    EXPECT_EQ(a->getNextSiblingItem(), b);
    EXPECT_EQ(a->getPrevSiblingItem(), nullptr);
    EXPECT_EQ(c->getNextSiblingItem(), nullptr);

    // Exchanging an item with itself succeeds, while an index outside 0 to 2 gives false.
    EXPECT_TRUE(t.Root->exchangeChildItems(1, 1));
    EXPECT_EQ(t.Root->GetItemByIndex(1), b);
    EXPECT_FALSE(t.Root->exchangeChildItems(0, 3));
    EXPECT_FALSE(t.Root->exchangeChildItems(-1, 0));
    EXPECT_TRUE(t.Root->exchangeChildItems(0, 2));
    EXPECT_EQ(t.Root->getFirst(), c);
    EXPECT_EQ(t.Root->getLast(), a);
    EXPECT_EQ(t.Root->GetItemByIndex(3), nullptr);
    EXPECT_EQ(t.Root->GetItemByIndex(-1), nullptr);
}

TEST(RFItemsTest, RemovalTellsTheView)
{
    TTree t;
    TFixedItem *a = AddFixed(t.Root.get(), 1, 1);
    a->SetStrTag(QStringLiteral("x"));
    TFixedItem *b = AddFixed(t.Root.get(), 1, 1);
    b->SetStrTag(QStringLiteral("x"));
    TFixedItem *keep = AddFixed(t.Root.get(), 1, 1);

    // RemoveItem detaches without destroying: it answers the old index and the caller must free
    // the item, hence the unique_ptr. The owner's removal count stays at 0.
    EXPECT_EQ(t.Root->RemoveItem(keep), 2);
    std::unique_ptr<TFixedItem> owned(keep);
    EXPECT_EQ(t.Root->RemoveItem(keep), -1);
    EXPECT_EQ(t.Owner.Removed, 0);
    // Removal by tag takes both matching items in one call and, unlike RemoveItem, is counted by
    // the owner.
    t.Root->RemoveItemWith(QStringLiteral("x"));
    EXPECT_EQ(t.Root->Count(), 0);
    EXPECT_EQ(t.Owner.Removed, 2);

    TRFItems *p = t.Root->AddParagraph(1);
    AddFixed(p, 1, 1);
    AddFixed(p, 1, 1);
    // An index past the end is ignored. Deleting the paragraph then counts it and its two
    // children, so the total goes from 2 to 5.
    t.Root->Delete(5);
    t.Root->DeleteItem(0);
    EXPECT_EQ(t.Owner.Removed, 5);

    AddFixed(t.Root.get(), 1, 1);
    AddFixed(t.Root.get(), 1, 1);
    // The children stay in the tree after this call, and the next format drops them.
    t.Root->ClearAllStart();
    EXPECT_EQ(t.Root->Count(), 2);
    t.Format(100);
    EXPECT_EQ(t.Root->Count(), 0);
}

TEST(RFItemsTest, LookupsByTagAndMark)
{
    TTree t;
    TRFItems *p = t.Root->AddParagraph(1);
    p->SetStrTag(QStringLiteral("same"));
    TFixedItem *child = AddFixed(p, 1, 1);
    child->SetStrTag(QStringLiteral("same"));
    TFixedItem *deep = AddFixed(p, 1, 1);
    deep->SetStrTag(QStringLiteral("deep"));
    p->SetUrlID(4);
    // Parent and child share a tag and the parent is found first. The search also includes the
    // container it is called on.
    EXPECT_EQ(t.Root->GetItemByStrTag(QStringLiteral("same")), p);
    EXPECT_EQ(p->GetItemByStrTag(QStringLiteral("same")), p);
    EXPECT_EQ(t.Root->GetItemByStrTag(QStringLiteral("deep")), deep);
    EXPECT_EQ(t.Root->GetItemByStrTag(QStringLiteral("none")), nullptr);
    // The mark looked up here is the number stored by SetUrlID.
    EXPECT_EQ(t.Root->GetItemByMarkID(4), p);
    EXPECT_EQ(t.Root->GetItemByMarkID(9), nullptr);

    std::vector<TRFItem *> all;
    ForEachRFItem(&all, t.Root.get());
    // The walk lists a parent before its children: the root, the paragraph and its two leaves.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], t.Root.get());
    EXPECT_EQ(all[1], p);
    std::vector<TRFItem *> leaves;
    // Refusing an item does not stop the walk below it: root and paragraph are refused, yet both
    // leaves are found.
    ForEachRFItem(&leaves, t.Root.get(), [](bool &aTake, TRFItem *aItem) { aTake = !dynamic_cast<TRFItems *>(aItem); });
    EXPECT_EQ(leaves.size(), 2u);
}

TEST(RFItemsTest, LogPathFromTheRoot)
{
    TTree t;
    TRFItems *p = t.Root->AddParagraph(1);
    AddFixed(p, 1, 1);
    AddFixed(p, 1, 1);
    p->AddText(QStringLiteral("text"), 0, -1, false, QStringLiteral("x"));
    // The number in brackets is the position of the next item inside the container named before
    // it. An item with a tag ends the path with the tag in quotes instead of its class name.
    EXPECT_EQ(p->getLast()->getLogStrTag(), QStringLiteral("TRFIDiv[0]TRFItems[2]'x'"));
    EXPECT_EQ(p->getFirst()->getLogStrTag(), QStringLiteral("TRFIDiv[0]TRFItems[0]TFixedItem"));
    EXPECT_EQ(t.Root->getLogStrTag(), QStringLiteral("TRFIDiv"));
}

TEST(RFItemsTest, ItemMessages)
{
    TFixedItem it(nullptr, 5, 5);
    it.setStoredLeft(42);
    EXPECT_EQ(it.Perform(RFM_GET_LEFT, 0, 0), 42);
    // Each of these messages is answered with 0 when no handler is there to take it.
    for (UINT msg : {RFM_GONE, RFM_MOUSE_ENTER, RFM_MOUSE_LEAVE, RFM_PRESSED, RFM_CLICK_BEFORE, RFM_CLICK_AFTER,
                     RFM_SINGLE_CLICK, RFM_DOUBLE_CLICK, RFM_LINK_CLICK, RFM_VISIBLE_BAND})
        EXPECT_EQ(it.Perform(msg, 3, 4), 0) << msg;
    EXPECT_EQ(it.Messages[RFM_LINK_CLICK], 1);
    // A parameter without a value gives back the default passed last.
    EXPECT_EQ(it.GetIntParam(QStringLiteral("any"), 0, 0, 17), 17);
    // The numbers are literals so that a shifted message constant fails here.
    EXPECT_EQ(RFM_GONE, 4375u);
    EXPECT_EQ(RFM_MOUSE_ENTER, 5335u);
    EXPECT_EQ(RFM_GET_LEFT, 5349u);
    EXPECT_EQ(RFM_LINK_CLICK, 5358u);
    EXPECT_EQ(RFM_VISIBLE_BAND, 5368u);
}

TEST(RFItemsTest, BlinkPhaseFollowsTheInjectedClock)
{
    uint64_t now = 0;
    // SetRFTickSource returns the source it replaces, and the destructor puts that back even if
    // the test ends early. The guard is declared after now, so the lambda that refers to now is
    // gone before now is.
    struct Restore
    {
        TRFTickSource Old;
        ~Restore() { SetRFTickSource(std::move(Old)); }
    } restore{SetRFTickSource([&now] { return now; })};
    // One phase lasts 700 ticks: on from 0 to 699, off from 700 to 1399, then on again.
    EXPECT_TRUE(IsBlinkOnPhase(0));
    EXPECT_TRUE(IsBlinkOnPhase(699));
    EXPECT_FALSE(IsBlinkOnPhase(700));
    EXPECT_FALSE(IsBlinkOnPhase(1399));
    EXPECT_TRUE(IsBlinkOnPhase(1400));
    // The timeout is the time left in the phase plus one, so the timer fires after the switch: 700
    // - 0 + 1 = 701, 700 - 699 + 1 = 2, and 1400 - 1050 + 1 = 351.
    EXPECT_EQ(GetBlinkPhaseTimeout(), 701);
    now = 699;
    EXPECT_EQ(GetBlinkPhaseTimeout(), 2);
    now = 1050;
    EXPECT_EQ(GetBlinkPhaseTimeout(), 351);
}

TEST(RFItemsTest, SmallHelpers)
{
    EXPECT_EQ(BoundsToRect(1, 2, 3, 4), TRect(1, 2, 4, 6));
    // The spare 6 pixels are split 3 and 3 across, but 4 above and 2 below.
    EXPECT_EQ(CenterRectInRect(TRect(0, 0, 10, 10), 4, 4), TRect(3, 4, 7, 8));
    TRect r(10, 10, 20, 20);
    // Sides grow by their own amounts: 10 - 1, 10 - 2, 20 + 3 and 20 + 4. Deflating by the same
    // rectangle undoes it exactly.
    InflateRectBy(r, TRect(1, 2, 3, 4));
    EXPECT_EQ(r, TRect(9, 8, 23, 24));
    DeflateRectBy(r, TRect(1, 2, 3, 4));
    EXPECT_EQ(r, TRect(10, 10, 20, 20));
    // Values out of range stop at the limit instead of wrapping around.
    EXPECT_EQ(ClampToWord(70000), 65535);
    EXPECT_EQ(ClampToWord(-1), 0);
    EXPECT_EQ(ClampToSmallInt(-40000), -32768);
    EXPECT_TRUE(IsNoneColor(clNone));
    TScaled at192(192);
    TRFParaStyle p;
    InitParaStyle(p);
    p.Margin = RectAllSides(2);
    // A negative maximum width is not a pixel length and must pass through unscaled, while the
    // margin and the minimum width double at 192.
    p.MaxWidth = -500;
    p.MinWidth = 10;
    ScaleParaStyle(&at192, p);
    EXPECT_EQ(p.Margin, RectAllSides(4));
    EXPECT_EQ(p.MaxWidth, -500);
    EXPECT_EQ(p.MinWidth, 20);
}

} // namespace
