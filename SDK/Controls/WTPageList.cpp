/*
 * Keeps a set of pages in one container and shows the active one. A page and its list refer to
 * each other, through FPageList in the page and FPages in the list, and both sides have to change
 * together; SetPageList, RemovePage and the destructors see to that. Switching goes through
 * SetActivePage, which moves the focus, asks OnChanging and raises OnChange. HidePage takes a page
 * out of FPages but keeps it as a child in FHiddenPages with its index remembered, and ShowPage
 * puts it back.
 */
#include "SDK/Controls/WTPageList.h"

#include "SDK/Log.h"
#include "platform/ui/Forms.h"

#include <algorithm>

namespace {

// Whether aControl is aAncestor or lies inside it.
bool PageListContains(const TControl *aAncestor, const TControl *aControl)
{
    for (const TControl *c = aControl; c; c = c->Parent())
        if (c == aAncestor)
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------- TWTCustomPage

TWTCustomPage::TWTCustomPage(TComponent *aOwner) : TCustomControl(aOwner)
{
    // A page fills the list's client area and starts hidden; SetActivePage makes it visible.
    SetAlign(alClient);
    SetVisible(false);
}

TWTCustomPage::~TWTCustomPage()
{
    try {
        // Leaving the list through RemovePage also chooses another active page if this one was
        // active.
        if (FPageList)
            FPageList->RemovePage(this);
        // A hidden page has no FPageList but is still a child of its list, so the list is found
        // through Parent to clear the entry in FHiddenPages. The cast gives null when the parent
        // is no page list.
        if (auto *list = dynamic_cast<TWTCustomPageList *>(Parent()))
            list->ForgetPage(this);
    } catch (const std::exception &) {
        LogException(QStringLiteral("TWTCustomPage.Destroy"), std::current_exception());
    }
}

// Leaves the old list before joining the new one, so a page is never in the FPages of both.
// Passing the list it is already in moves the page to the end. Joining does not activate the page.
void TWTCustomPage::SetPageList(TWTCustomPageList *aList)
{
    if (FPageList)
        FPageList->RemovePage(this);
    FPageList = aList;
    if (aList) {
        SetParent(aList);
        aList->InsertPage(this);
    }
}

// The index is looked up in FPages, so it stays right when other pages come and go. The stored
// FPageIndex answers for a page without a list, which is how a hidden page remembers its place.
Integer TWTCustomPage::GetPageIndex() const
{
    if (!FPageList)
        return FPageIndex;
    const auto &pages = FPageList->FPages;
    const auto it = std::find(pages.begin(), pages.end(), this);
    return it == pages.end() ? FPageIndex : static_cast<Integer>(it - pages.begin());
}

// aValue is the final position after the move: in A, B, C, moving A to 2 first leaves B, C and
// then gives B, C, A. An index out of range leaves the order alone but is still stored.
void TWTCustomPage::SetPageIndex(Integer aValue)
{
    if (FPageList) {
        auto &pages = FPageList->FPages;
        const Integer current = GetPageIndex();
        if (aValue != current && aValue >= 0 && aValue < static_cast<Integer>(pages.size())) {
            pages.erase(pages.begin() + current);
            pages.insert(pages.begin() + aValue, this);
        }
    }
    FPageIndex = aValue;
}

void TWTCustomPage::Paint()
{
    TCanvas &c = Canvas();
    const TRect r = ClientRect();
    // An OnBeforePaint handler can clear the flag to draw the page itself; DoAfterPaint runs
    // either way.
    if (DoBeforePaint(c, r))
        DrawPage(c, r);
    DoAfterPaint(c, r);
}

bool TWTCustomPage::DoBeforePaint(TCanvas &aCanvas, const TRect &aRect)
{
    bool defaultDraw = true;
    if (OnBeforePaint)
        OnBeforePaint(this, aCanvas, aRect, defaultDraw);
    return defaultDraw;
}

void TWTCustomPage::DoAfterPaint(TCanvas &aCanvas, const TRect &aRect)
{
    if (OnAfterPaint)
        OnAfterPaint(this, aCanvas, aRect);
}

void TWTCustomPage::DrawPage(TCanvas &aCanvas, const TRect &aRect)
{
    aCanvas.Font().Assign(Font());
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(Color());
    aCanvas.FillRect(aRect);
    // The handler comes after the background fill, so what it draws stays on top.
    if (OnPaint)
        OnPaint(this, aCanvas, aRect);
}

// ---------------------------------------------------------------- TWTCustomPageList

TWTCustomPageList::TWTCustomPageList(TComponent *aOwner) : TCustomControl(aOwner)
{
    SetBounds(0, 0, WTPageListLooks().DefaultWidth, WTPageListLooks().DefaultHeight);
}

// Clears the back pointers first, so a page destroyed later does not call into a list that is
// already gone.
TWTCustomPageList::~TWTCustomPageList()
{
    for (TWTCustomPage *p : FPages)
        p->FPageList = nullptr;
    FPages.clear();
    FHiddenPages.clear();
    FActivePage = nullptr;
}

void TWTCustomPageList::WndProc(TMessage &aMessage)
{
    try {
        TCustomControl::WndProc(aMessage);
    } catch (const std::exception &) {
        LogException(QStringLiteral("TWTCustomPageList.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

// FClientRectOffsets holds four margin widths, not a rectangle. Offsets of 2, 20, 2, 2 on a 200 by
// 100 area leave 2, 20, 198, 98.
TRect TWTCustomPageList::ClientRect() const
{
    TRect r = TCustomControl::ClientRect();
    r.Left += FClientRectOffsets.Left;
    r.Top += FClientRectOffsets.Top;
    r.Right -= FClientRectOffsets.Right;
    r.Bottom -= FClientRectOffsets.Bottom;
    return r;
}

void TWTCustomPageList::AdjustClientRect(TRect &aRect)
{
    // The incoming rectangle is replaced, not narrowed, so aligned pages lie inside the offsets
    // and the border width.
    aRect = ClientRect();
    InflateRect(aRect, -BorderWidth(), -BorderWidth());
}

void TWTCustomPageList::SetClientRectOffsets(const TRect &aValue)
{
    if (aValue == FClientRectOffsets)
        return;
    FClientRectOffsets = aValue;
    Realign();
    Invalidate();
}

void TWTCustomPageList::SetShowDesignCaption(TWTShowDesignCaption aValue)
{
    if (aValue == FShowDesignCaption)
        return;
    FShowDesignCaption = aValue;
    if (ComponentState() & csDesigning)
        Invalidate();
}

// Called from a page's destructor, so it compares the pointer without looking into the page. A new
// active page is set directly, without asking OnChanging or raising OnChange.
void TWTCustomPageList::ForgetPage(TWTCustomPage *aPage)
{
    FHiddenPages.erase(std::remove(FHiddenPages.begin(), FHiddenPages.end(), aPage), FHiddenPages.end());
    FPages.erase(std::remove(FPages.begin(), FPages.end(), aPage), FPages.end());
    if (FActivePage == aPage)
        FActivePage = FPages.empty() ? nullptr : FPages.front();
}

// Refuses an index out of range without asking; otherwise the change is allowed unless an
// OnChanging handler clears the flag.
bool TWTCustomPageList::CanChange(Integer aIndex)
{
    if (aIndex < 0 || aIndex >= GetPageCount())
        return false;
    bool allow = true;
    if (OnChanging)
        OnChanging(this, aIndex, allow);
    return allow;
}

Integer TWTCustomPageList::GetActivePageIndex() const
{
    return FActivePage ? FActivePage->GetPageIndex() : -1;
}

// An index out of range becomes a null page, which leaves the active page as it is unless the list
// is empty.
void TWTCustomPageList::SetActivePageIndex(Integer aValue)
{
    SetActivePage(GetPageByIndex(aValue));
}

TWTCustomPage *TWTCustomPageList::GetPageByIndex(Integer aIndex) const
{
    if (aIndex < 0 || aIndex >= static_cast<Integer>(FPages.size()))
        return nullptr;
    return FPages[static_cast<size_t>(aIndex)];
}

Integer TWTCustomPageList::GetPageCount() const
{
    return static_cast<Integer>(FPages.size());
}

QString TWTCustomPageList::GetPageCaption(Integer aIndex) const
{
    TWTCustomPage *p = GetPageByIndex(aIndex);
    return p ? p->Caption() : QString();
}

void TWTCustomPageList::Change()
{
    if (OnChange)
        OnChange(this);
}

// Runs in a fixed order: take the focus out of the old page, show the new one, ask CanChange, then
// hide the old page and raise OnChange. A null page or one of another list is ignored, apart from
// clearing FActivePage when no pages are left.
void TWTCustomPageList::SetActivePage(TWTCustomPage *aPage)
{
    if (FPages.empty())
        FActivePage = nullptr;
    if (!aPage || aPage->FPageList != this)
        return;
    TCustomForm *form = ParentForm();
    if (form && FActivePage) {
        TWinControl *focused = form->ActiveControl();
        if (focused && focused != FActivePage && PageListContains(FActivePage, focused)) {
            // The focus leaves the page that goes; when the form keeps it where it is, the
            // page stays.
            form->SetActiveControl(FActivePage);
            TWinControl *now = form->ActiveControl();
            if (now && now != FActivePage && PageListContains(FActivePage, now))
                return;
        }
    }
    aPage->BringToFront();
    aPage->SetVisible(true);
    // The focus now rests on the old page itself and has to move before that page is hidden. The
    // new page is already visible at this point, so CanFocus can accept it; the list is the
    // fallback.
    if (form && FActivePage && form->ActiveControl() == FActivePage && FActivePage != aPage) {
        if (aPage->CanFocus())
            form->SetActiveControl(aPage);
        else
            form->SetActiveControl(this);
    }
    if (CanChange(aPage->GetPageIndex())) {
        if (FActivePage && FActivePage != aPage)
            FActivePage->SetVisible(false);
        // Choosing the active page again still asks OnChanging but raises no OnChange.
        const bool changed = FActivePage != aPage;
        FActivePage = aPage;
        if (changed)
            Change();
        // Focus resting on the page itself is passed on to the first control inside it.
        // FActivePage is read again because an OnChange handler may have switched pages.
        if (form && FActivePage && form->ActiveControl() == FActivePage) {
            if (TWinControl *first = FActivePage->FindNextControl(nullptr, true, true))
                first->SetFocus();
        }
    }
    if (FActivePage)
        FActivePage->Invalidate();
}

// Appends the page without activating it. Null and pages already present are ignored, so FPages
// holds no duplicates.
void TWTCustomPageList::InsertPage(TWTCustomPage *aPage)
{
    if (!aPage || std::find(FPages.begin(), FPages.end(), aPage) != FPages.end())
        return;
    FPages.push_back(aPage);
}

void TWTCustomPageList::RemovePage(TWTCustomPage *aPage)
{
    const auto it = std::find(FPages.begin(), FPages.end(), aPage);
    if (it == FPages.end())
        return;
    // The successor has to be found while the page is still in FPages, because the search starts
    // at its position. It wraps round, so a sole page finds itself and counts as no successor.
    // Disabled pages are left out at design time only.
    TWTCustomPage *next = FindNextPage(aPage, true, !(ComponentState() & csDesigning));
    if (next == aPage)
        next = nullptr;
    aPage->SetVisible(false);
    aPage->FPageList = nullptr;
    FPages.erase(std::find(FPages.begin(), FPages.end(), aPage));
    if (FActivePage == aPage)
        SetActivePage(next);
    // SetActivePage may have refused, through OnChanging or a focus that would not move. The first
    // remaining page is then taken directly, so the removed page does not stay active.
    if (FActivePage == aPage || !FActivePage)
        FActivePage = FPages.empty() ? nullptr : FPages.front();
}

// Wraps from the last page to the first: with three pages, index 2 leads to 0. Disabled pages are
// not skipped.
void TWTCustomPageList::NextPage()
{
    const Integer count = GetPageCount();
    const Integer index = GetActivePageIndex();
    if (index < count - 1 && count >= 2)
        SetActivePageIndex(index + 1);
    else
        SetActivePageIndex(count == 0 ? -1 : 0);
}

void TWTCustomPageList::PrevPage()
{
    const Integer index = GetActivePageIndex();
    // Covers both the first page and no active page (-1); each leads to the last page.
    if (index <= 0)
        SetActivePageIndex(GetPageCount() - 1);
    else
        SetActivePageIndex(index - 1);
}

TWTCustomPage *TWTCustomPageList::FindNextPage(TWTCustomPage *aCurPage, bool aGoForward, bool aIncludeDisabled)
{
    const Integer count = GetPageCount();
    if (count == 0)
        return nullptr;
    Integer start = -1;
    if (aCurPage) {
        const auto it = std::find(FPages.begin(), FPages.end(), aCurPage);
        if (it != FPages.end())
            start = static_cast<Integer>(it - FPages.begin());
    }
    // Without a known start the search begins one step outside the wanted end, so the first page
    // tested is 0 going forward and the last going back.
    if (start < 0)
        start = aGoForward ? count - 1 : 0;
    Log(QStringLiteral("TWTCustomPageList.FindNextPage before repeat start=") + QString::number(start), 0);
    TWTCustomPage *found = nullptr;
    Integer i = start;
    do {
        // Adding count keeps the backward step from going negative: from 0 of 3 pages it gives (0
        // + 3 - 1) % 3 = 2. The start page is tested last, so it is returned when no other page
        // qualifies.
        i = aGoForward ? (i + 1) % count : (i + count - 1) % count;
        TWTCustomPage *p = FPages[static_cast<size_t>(i)];
        if (aIncludeDisabled || p->Enabled()) {
            found = p;
            break;
        }
    } while (i != start);
    Log(QStringLiteral("TWTCustomPageList.FindNextPage after repeat"), 0);
    return found;
}

TWTCustomPage *TWTCustomPageList::HidePage(TWTCustomPage *aPage)
{
    if (!aPage || aPage->FPageList != this)
        return nullptr;
    if (aPage == FActivePage) {
        NextPage();
        if (aPage == FActivePage)
            SetActivePage(nullptr);
    }
    // Read before RemovePage, because afterwards GetPageIndex can no longer find the position in
    // FPages.
    const Integer index = aPage->GetPageIndex();
    // The page leaves the list but stays a hidden child of it, so that it still goes with
    // the list when nobody shows it again.
    RemovePage(aPage);
    aPage->FPageIndex = index;
    FHiddenPages.push_back(aPage);
    return aPage;
}

// Takes a page that belongs to no list, normally one put away by HidePage, and returns null for
// others. The page rejoins at the end and is then moved to its place, but it is not activated.
TWTCustomPage *TWTCustomPageList::ShowPage(TWTCustomPage *aPage, Integer aPageIndex)
{
    if (!aPage || aPage->FPageList)
        return nullptr;
    const Integer remembered = aPage->FPageIndex;
    aPage->SetPageList(this);
    // A negative aPageIndex asks for the remembered place. If that place no longer exists, for
    // example index 4 in a list of 3 pages, the page stays at the end.
    const Integer target = aPageIndex >= 0 ? aPageIndex : remembered;
    if (target >= 0)
        aPage->SetPageIndex(target);
    FHiddenPages.erase(std::remove(FHiddenPages.begin(), FHiddenPages.end(), aPage), FHiddenPages.end());
    return aPage;
}

void TWTCustomPageList::Paint()
{
    TCanvas &c = Canvas();
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(Color());
    // Fills the full width and height instead of ClientRect, so the margins set by the offsets are
    // painted too.
    c.FillRect(Rect(0, 0, Width(), Height()));
}
