// The hits of a search inside a conversation and the search bar that steps through them.
#include "SDK/Windows/MsgSearch.h"

#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFStatic.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

// Hits: (ser, num, date).
std::unique_ptr<TKYTMsgResultList> Filled(std::initializer_list<std::tuple<Integer, Cardinal, Cardinal>> aHits)
{
    auto p = std::make_unique<TKYTMsgResultList>(nullptr);
    TKYTMsgResultList &l = *p;
    for (const auto &[s, n, d] : aHits)
        l.add(s, n, d);
    // Comes after the last add because it puts the hits in order, and the position lookups in
    // these tests rely on that order.
    l.done();
    return p;
}

} // namespace

// A pair found twice keeps its first date; done orders newest first, equal dates by the
// higher number id.
TEST(MsgSearchTest, ResultListKeepsFirstDateAndSortsNewestFirst)
{
    TKYTMsgResultList l(nullptr);
    l.add(1, 10, 100);
    l.add(1, 11, 300);
    // The pair (1, 10) comes again with date 999. It must neither count as a fifth hit nor move to
    // the front, so it stays last with date 100.
    l.add(1, 10, 999);
    l.add(2, 12, 300);
    l.add(1, 13, 200);
    l.done();
    ASSERT_EQ(l.Count(), 4);
    EXPECT_TRUE(l.Contains(1, 10));
    // Both parts of the pair count: number 10 is in the list, but under 1 and not under 2.
    EXPECT_FALSE(l.Contains(2, 10));
    const std::pair<Cardinal, Cardinal> want[] = {{12, 300}, {11, 300}, {13, 200}, {10, 100}};
    for (Integer i = 0; i < 4; ++i) {
        // Positions count from 1, so index 0 of the expected array is position 1. Position 0 and
        // the one after the last give null, as checked below.
        const TKYTMsgIDDate *m = l.getItemMsgByPosition(i + 1);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->NumID, want[i].first) << i;
        EXPECT_EQ(m->date, want[i].second) << i;
    }
    EXPECT_EQ(l.getItemMsgByPosition(0), nullptr);
    EXPECT_EQ(l.getItemMsgByPosition(5), nullptr);
}

TEST(MsgSearchTest, PositionOfADate)
{
    const auto threeList = Filled({{1, 1, 100}, {1, 2, 200}, {1, 3, 300}});
    const auto oneList = Filled({{1, 1, 100}});
    const auto noneList = Filled({});
    const TKYTMsgResultList &three = *threeList, &one = *oneList, &none = *noneList;
    // The position is that of the newest hit not later than the date. With hits at 300, 200 and
    // 100, date 250 gives 2. A date older than all hits gives the last position, so 50 gives 3,
    // and an empty list gives 0.
    struct TCase
    {
        const TKYTMsgResultList *List;
        Cardinal Date;
        Integer Want;
    } cases[] = {
        {&three, 400, 1}, {&three, 300, 1}, {&three, 250, 2}, {&three, 200, 2}, {&three, 150, 3},
        {&three, 100, 3}, {&three, 50, 3},  {&one, 10, 1},    {&one, 500, 1},   {&none, 100, 0},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(c.List->getPosition(c.Date), c.Want) << c.Date;
    // A hit by its own place; anything else by its date.
    EXPECT_EQ(three.getPositionID(1, 1, 999), 3);
    // Date 0 alone would lead to position 3, but the pair is in the list and its own place, 1,
    // wins. The pair (7, 7) is not, so date 250 decides and gives 2.
    EXPECT_EQ(three.getPositionID(1, 3, 0), 1);
    EXPECT_EQ(three.getPositionID(7, 7, 250), 2);
}

namespace {

// A shown form with a view holding just the search bar. The bar's callback captures this, so a
// TBar must stay where it was built; Clicks collects the senders in order.
struct TBar
{
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TRFControl *View = nullptr;
    TRFISearchMsgFilter *Bar = nullptr;
    std::vector<TRFItem *> Clicks;

    TBar()
    {
        // The default styles are set up before GetDefRFStyles hands them to the view.
        InitDefRFStyles();
        Form->SetBounds(0, 0, 480, 120);
        View = new TRFControl(Form.get());
        View->SetParent(Form.get());
        View->SetBounds(0, 0, 480, 120);
        View->SetStyles(GetDefRFStyles());
        View->SetShortContentAtTop(true);
        Bar = new TRFISearchMsgFilter(View->Items());
        Bar->init(View->Items(), true, [this](TRFItem *aSender) { Clicks.push_back(aSender); });
        Form->Show();
        View->Format(false);
    }
};

} // namespace

// The bar's icons are made out on its dark band: 3:1 at least for each of them.
TEST(MsgSearchTest, TheIconsStandOutOnTheBand)
{
    TBar b;
    // Position 2 of 5 has hits on both sides, so both arrows are enabled, which the check in the
    // loop demands.
    b.Bar->setNewResults(5, 2);
    // New results make the navigation part visible, so the layout is renewed before the picture is
    // taken.
    b.View->Format(false);
    const QImage shot = kyttest::RenderWidget(b.View->Widget());
    for (TRFIButton *btn : {b.Bar->GoToGlobalButton(), b.Bar->SearchButton(), b.Bar->BtnDown(), b.Bar->BtnUp(),
                            b.Bar->CloseButton()}) {
        SCOPED_TRACE(btn->Hint().toStdString());
        ASSERT_TRUE(btn->Enabled());
        const TRect r = btn->ItemPaintRect(false);
        ASSERT_FALSE(r.IsEmpty());
        // The corner of the button's rectangle serves as background, and the next check makes sure
        // it is the band and not part of the icon.
        const TColor back = kyttest::ColorAt(shot, r.Left, r.Top);
        EXPECT_EQ(back, RGBColor(0, 102, 133));
        const TColor ink = kyttest::InkColor(shot, back, r);
        // Without a differing colour no icon was drawn, and the contrast would say nothing.
        ASSERT_NE(ink, back);
        EXPECT_GE(kyttest::ContrastRatio(ink, back), 3.0) << std::hex << ink;
    }
}

// setNewResults(5, 7) shows "0 из 5" with the down button disabled; the up button steps to
// older hits without wrapping, runUp wraps from the oldest to the newest with two hits or more.
TEST(MsgSearchTest, BarCountsAndSteps)
{
    TBar b;
    // Hidden at first; the results set below bring it to 1.
    EXPECT_EQ(b.Bar->ResultsNavi()->getVisibility(), -1);
    EXPECT_EQ(b.Bar->ResultsNavi()->StrTag(), QStringLiteral("result.navi"));
    for (TRFIButton *btn : {b.Bar->BtnUp(), b.Bar->BtnDown(), b.Bar->SearchButton(), b.Bar->GoToGlobalButton(),
                            b.Bar->CloseButton()})
        EXPECT_GE(btn->ImageIndex(), 0) << btn->Hint().toStdString();
    // Position 7 lies outside 1 to 5 and becomes 0, no current hit, and is not cut down to 5.
    b.Bar->setNewResults(5, 7);
    EXPECT_EQ(b.Bar->ResultsNavi()->getVisibility(), 1);
    EXPECT_EQ(b.Bar->CountCaption()->Caption(), QStringLiteral("0 из 5"));
    EXPECT_FALSE(b.Bar->BtnDown()->Enabled());
    EXPECT_TRUE(b.Bar->BtnUp()->Enabled());

    b.Bar->setNewResults(3, 2);
    b.View->Format(false);
    kyttest::RenderWidget(b.View->Widget());
    // Read after layout and rendering, so that the click lands where the button is painted.
    const TRect up = b.Bar->BtnUp()->ItemPaintRect(false);
    ASSERT_FALSE(up.IsEmpty());
    const QPoint upAt((up.Left + up.Right) / 2, (up.Top + up.Bottom) / 2);
    QTest::mouseClick(b.View->Widget(), Qt::LeftButton, {}, upAt);
    // Up goes to the older hit, from 2 to 3. That is the last one, so the button turns itself off.
    EXPECT_EQ(b.Bar->CurrentResultPosition(), 3);
    EXPECT_EQ(b.Bar->CountCaption()->Caption(), QStringLiteral("3 из 3"));
    EXPECT_FALSE(b.Bar->BtnUp()->Enabled());
    QTest::mouseClick(b.View->Widget(), Qt::LeftButton, {}, upAt); // disabled: nothing, not even the notice
    EXPECT_EQ(b.Bar->CurrentResultPosition(), 3);
    ASSERT_EQ(b.Clicks.size(), 1u);
    EXPECT_EQ(b.Clicks[0], b.Bar->BtnUp());

    // Unlike the button, this wraps from 3 to 1, and it also notifies the owner, which makes the
    // second entry in Clicks.
    b.Bar->runUp();
    EXPECT_EQ(b.Bar->CurrentResultPosition(), 1);
    EXPECT_EQ(b.Bar->CountCaption()->Caption(), QStringLiteral("1 из 3"));
    EXPECT_EQ(b.Clicks.size(), 2u);

    b.Bar->setNewResults(1, 1);
    // With a single hit there is nowhere to go: the position stays and the owner hears nothing, so
    // Clicks remains at two.
    b.Bar->runUp();
    EXPECT_EQ(b.Bar->CurrentResultPosition(), 1);
    EXPECT_EQ(b.Clicks.size(), 2u);
    // A position beyond the count is ignored and the current one stays.
    b.Bar->SetCurrentResultPosition(4);
    EXPECT_EQ(b.Bar->CurrentResultPosition(), 1);
}

// Typing into the bar's edit tells the owner; the searched text is trimmed and lower-cased.
TEST(MsgSearchTest, TypedTextReachesTheOwner)
{
    TBar b;
    ASSERT_TRUE(b.Bar->trySetEditControlFocus());
    TWinControl *edit = b.Bar->Edit()->EditControl();
    ASSERT_NE(edit, nullptr);
    // The focus may sit on the control's own widget or be passed on to a proxy. The keys below go
    // to the proxy if there is one, since that widget takes the input.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return edit->Widget()->hasFocus() || edit->Widget()->focusProxy(); }));
    QTest::keyClicks(edit->Widget()->focusProxy() ? edit->Widget()->focusProxy() : edit->Widget(), QStringLiteral("  PrIvet "));
    // Waits, since the text need not be there as soon as the keys are sent. Outer spaces and
    // capitals of "  PrIvet " must be gone.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return b.Bar->getSearchStrLowerCase() == QStringLiteral("privet"); }));
    EXPECT_FALSE(b.Clicks.empty());
    EXPECT_EQ(b.Clicks.back(), b.Bar->Edit());
}
