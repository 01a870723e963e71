// The page list: stepping with wrap-round, removing the active page, the search for the
// next enabled page, hiding and showing pages at their place, the change events and what
// the active page shows.
#include "SDK/Controls/WTPageList.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "tests/SDK/Controls/ImageTestUtil.h"
#include "tests/support/UiHarness.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// Puts a page list on a form, fills it with pages and checks which page is active as pages are
// selected, removed, hidden and shown. A page joins by SetPageList and leaves by
// SetPageList(nullptr), by HidePage or by being deleted; joining activates nothing, so tests that
// need an active page set one first. Pages keeps the order of creation and still holds pages that
// have left the list, which lets the tests compare the list's order with it. Once a test deletes a
// page or the list, the pointer kept here is stale.
struct TPagesForm
{
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TWTPageList *List = nullptr;
    std::vector<TWTCustomPage *> Pages;
    explicit TPagesForm(int aCount = 3)
    {
        Form->SetBounds(0, 0, 320, 220);
        List = new TWTPageList(Form.get());
        List->SetParent(Form.get());
        List->SetBounds(10, 10, 300, 200);
        for (int i = 0; i < aCount; ++i)
            Add(QStringLiteral("Страница %1").arg(i));
    }
    TWTCustomPage *Add(const QString &aCaption)
    {
        auto *p = new TWTStandardPage(Form.get());
        p->SetCaption(aCaption);
        p->SetPageList(List);
        Pages.push_back(p);
        return p;
    }
};

} // namespace

TEST(WTPageListTest, PagesJoinInOrderAndOnlyTheActiveOneShows)
{
    TPagesForm f;
    // Joining pages must not resize the list.
    EXPECT_EQ(f.List->Width(), 300);
    EXPECT_EQ(f.List->PageCount(), 3);
    EXPECT_EQ(f.List->ActivePageIndex(), -1);
    EXPECT_EQ(f.List->GetPage(1), f.Pages[1]);
    // An index outside the list gives a null page and an empty caption, not an error.
    EXPECT_EQ(f.List->GetPage(3), nullptr);
    EXPECT_EQ(f.List->GetPageCaption(2), QStringLiteral("Страница 2"));
    EXPECT_EQ(f.List->GetPageCaption(-1), QString());
    int changes = 0;
    f.List->OnChange = [&](TComponent *) { ++changes; };
    f.List->SetActivePageIndex(1);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(f.Pages[1]->Visible());
    EXPECT_FALSE(f.Pages[0]->Visible());
    // Selecting the page that is already active is no change, so the event must not fire again.
    f.List->SetActivePageIndex(1);
    EXPECT_EQ(changes, 1);
    f.List->SetActivePageIndex(0);
    EXPECT_FALSE(f.Pages[1]->Visible());
    EXPECT_TRUE(f.Pages[0]->Visible());
    // The page fills the list less its offsets.
    f.List->SetClientRectOffsets(Rect(4, 6, 8, 10));
    // Left and top are the offsets 4 and 6. Right is 300 - 8 = 292 and bottom is 200 - 10 = 190.
    EXPECT_EQ(f.Pages[0]->BoundsRect(), Rect(4, 6, 292, 190));
}

TEST(WTPageListTest, NextAndPreviousWrapRound)
{
    TPagesForm f;
    f.List->SetActivePageIndex(2);
    f.List->NextPage();
    EXPECT_EQ(f.List->ActivePageIndex(), 0);
    f.List->PrevPage();
    EXPECT_EQ(f.List->ActivePageIndex(), 2);
    f.List->PrevPage();
    EXPECT_EQ(f.List->ActivePageIndex(), 1);
    f.List->NextPage();
    EXPECT_EQ(f.List->ActivePageIndex(), 2);

    // With no pages there is nothing to wrap to, so both steps must leave the active page null.
    TPagesForm empty(0);
    empty.List->NextPage();
    EXPECT_EQ(empty.List->ActivePage(), nullptr);
    empty.List->PrevPage();
    EXPECT_EQ(empty.List->ActivePage(), nullptr);
}

TEST(WTPageListTest, OnChangingMayRefuseAChange)
{
    TPagesForm f;
    f.List->SetActivePageIndex(0);
    std::vector<Integer> asked;
    f.List->OnChanging = [&](TComponent *, Integer aIndex, bool &aAllow) {
        asked.push_back(aIndex);
        aAllow = aIndex != 2;
    };
    f.List->SetActivePageIndex(2);
    EXPECT_EQ(f.List->ActivePageIndex(), 0);
    f.List->SetActivePageIndex(1);
    EXPECT_EQ(f.List->ActivePageIndex(), 1);
    // Page 0 was selected before the handler was set, so it is missing here. The refused attempt
    // at 2 was asked about once and then dropped.
    EXPECT_EQ(asked, (std::vector<Integer>{2, 1}));
}

TEST(WTPageListTest, RemovingTheActivePageActivatesTheNextEvenADisabledOne)
{
    struct TCase
    {
        int Removed;
        int WantCaption;
    };
    // Removing 0 activates 1, removing 1 activates 2, and removing the last page goes round to 0.
    for (const TCase &c : {TCase{0, 1}, TCase{1, 2}, TCase{2, 0}}) {
        TPagesForm f;
        for (TWTCustomPage *p : f.Pages)
            p->SetEnabled(false);
        // All pages are disabled by now, so the choice made on removal must ignore Enabled, unlike
        // a search by FindNextPage with false as its last argument.
        f.List->SetActivePageIndex(c.Removed);
        // This takes the page out without freeing it, which is why its Visible can still be read
        // below.
        f.Pages[static_cast<size_t>(c.Removed)]->SetPageList(nullptr);
        EXPECT_EQ(f.List->PageCount(), 2);
        ASSERT_TRUE(f.List->ActivePage()) << c.Removed;
        EXPECT_EQ(f.List->ActivePage(), f.Pages[static_cast<size_t>(c.WantCaption)]) << c.Removed;
        EXPECT_TRUE(f.List->ActivePage()->Visible());
        EXPECT_FALSE(f.Pages[static_cast<size_t>(c.Removed)]->Visible());
    }
    // The last page going leaves no active page; a freed page leaves the list as well.
    TPagesForm one(1);
    one.List->SetActivePageIndex(0);
    delete one.Pages[0];
    EXPECT_EQ(one.List->PageCount(), 0);
    EXPECT_EQ(one.List->ActivePage(), nullptr);
}

TEST(WTPageListTest, FindNextPageSkipsDisabledPagesAndTriesTheStartLast)
{
    // Must exist before the searches run, because the lines they log are checked at the end.
    TLogCapture log;
    TPagesForm f;
    f.Pages[0]->SetEnabled(false);
    f.Pages[1]->SetEnabled(false);
    // The second argument is the direction, true for forward; the last one lets disabled pages
    // count. Going forward from page 2, pages 0 and 1 are disabled, so the search comes back to
    // page 2 itself. With the last argument true it stops at page 0.
    EXPECT_EQ(f.List->FindNextPage(f.Pages[2], true, false), f.Pages[2]);
    EXPECT_EQ(f.List->FindNextPage(f.Pages[2], true, true), f.Pages[0]);
    EXPECT_EQ(f.List->FindNextPage(f.Pages[0], false, false), f.Pages[2]);
    EXPECT_EQ(f.List->FindNextPage(f.Pages[1], false, true), f.Pages[0]);
    // A page of no list starts from the end going forward, from the start going back.
    EXPECT_EQ(f.List->FindNextPage(nullptr, true, true), f.Pages[0]);
    EXPECT_EQ(f.List->FindNextPage(nullptr, false, true), f.Pages[2]);
    f.Pages[2]->SetEnabled(false);
    // The start page is tried as well but is now disabled, so nothing is found.
    EXPECT_EQ(f.List->FindNextPage(f.Pages[2], true, false), nullptr);
    EXPECT_EQ(TPagesForm(0).List->FindNextPage(nullptr, true, true), nullptr);
    const QString text = log.Text();
    EXPECT_TRUE(text.contains(QStringLiteral("TWTCustomPageList.FindNextPage before repeat start=2"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("TWTCustomPageList.FindNextPage after repeat")));
}

TEST(WTPageListTest, AHiddenPageComesBackAtItsPlace)
{
    TPagesForm f;
    f.List->SetActivePageIndex(1);
    TWTCustomPage *page = f.Pages[1];
    EXPECT_EQ(f.List->HidePage(page), page);
    EXPECT_EQ(f.List->PageCount(), 2);
    EXPECT_EQ(f.List->ActivePage(), f.Pages[2]);
    EXPECT_EQ(page->PageList(), nullptr);
    // Although it belongs to no list now, the page keeps index 1 as the place to return to.
    EXPECT_EQ(page->PageIndex(), 1);
    EXPECT_EQ(f.List->HiddenPages(), (std::vector<TWTCustomPage *>{page}));
    // Null means that nothing was done, here because the page is already hidden. ShowPage answers
    // the same way for a page that is already shown.
    EXPECT_EQ(f.List->HidePage(page), nullptr);
    // An index of -1 asks for the remembered place.
    EXPECT_EQ(f.List->ShowPage(page, -1), page);
    EXPECT_EQ(f.List->GetPage(1), page);
    EXPECT_EQ(f.List->PageCount(), 3);
    EXPECT_TRUE(f.List->HiddenPages().empty());
    EXPECT_EQ(f.List->ShowPage(page, -1), nullptr);
    // An explicit place wins over the remembered one.
    f.List->HidePage(page);
    f.List->ShowPage(page, 0);
    EXPECT_EQ(f.List->GetPage(0), page);
    // A hidden page that is never shown again goes with the list.
    f.List->HidePage(f.Pages[0]);
    delete f.List;
    // The check is that the deletion above gets this far. The list and the hidden page must not be
    // touched any more.
    SUCCEED();
}

TEST(WTPageListTest, TheActivePagePaintsItsColourAndItsHandlers)
{
    TPagesForm f;
    f.Form->SetColor(clWhite);
    f.Pages[1]->SetColor(clYellow);
    int after = 0;
    f.Pages[1]->OnAfterPaint = [&](TComponent *, TCanvas &, const TRect &) { ++after; };
    // Paints a square in the page's own coordinates, whose origin is the page's corner.
    f.Pages[1]->OnPaint = [&](TComponent *, TCanvas &aCanvas, const TRect &) {
        aCanvas.Brush().SetColor(clRed);
        aCanvas.FillRect(Rect(0, 0, 10, 10));
    };
    f.List->SetActivePageIndex(1);
    // The list stands at (10, 10), so form pixel (12, 12) is (2, 2) on the page, inside the red
    // square, while (100, 100) is (90, 90) and shows the page's own colour.
    QImage img = RenderWidget(f.Form->Widget());
    EXPECT_EQ(ColorAt(img, 100, 100), clYellow);
    EXPECT_EQ(ColorAt(img, 12, 12), clRed);
    EXPECT_GT(after, 0);
    // A page whose handler declines the drawing keeps only what the handler drew.
    f.Pages[1]->OnBeforePaint = [](TComponent *, TCanvas &, const TRect &, bool &aDefault) { aDefault = false; };
    img = RenderWidget(f.Form->Widget());
    EXPECT_NE(ColorAt(img, 12, 12), clRed);
}

TEST(WTPageListTest, FocusInsideTheOldPageMovesToTheNewOne)
{
    TPagesForm f;
    auto *edit0 = new TEdit(f.Form.get());
    edit0->SetParent(f.Pages[0]);
    edit0->SetBounds(5, 5, 100, 22);
    edit0->TabStop = true;
    auto *edit1 = new TEdit(f.Form.get());
    edit1->SetParent(f.Pages[1]);
    edit1->SetBounds(5, 5, 100, 22);
    edit1->TabStop = true;
    f.List->SetActivePageIndex(0);
    f.Form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.Form->Widget()));
    edit0->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return edit0->Focused(); }));
    // Nothing in the test focuses edit1, so the focus can reach it only through this change of
    // page.
    f.List->SetActivePageIndex(1);
    EXPECT_EQ(f.List->ActivePage(), f.Pages[1]);
    EXPECT_TRUE(WaitUntil([&] { return edit1->Focused(); }));
}
