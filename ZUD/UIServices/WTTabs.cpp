/*
 * Lays out, paints and drives a strip of tabs, in one scrolling row or in several rows. Most
 * changes just raise a counter and ask for a repaint; the next paint, hit test or scroll click
 * then recomputes the layout, while a change of structure can do so at once. The layout gives the
 * tabs their row, left edge and width, and painting, hit testing and dragging work from these
 * through TabRect, which takes off the scroll offset. Between BeginUpdate and EndUpdate, repaints
 * and structure notifications are held back, so the two calls must be paired. The derived strip at
 * the end adds colours, shared images and a blink clock tied to its window.
 */
#include "ZUD/UIServices/WTTabs.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/SyncBlinker.h"
#include "SDK/Controls/WTSplitButton.h"
#include "SDK/Log.h"
#include "platform/ui/WinMessages.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <numeric>

namespace {
constexpr TColor kHighLiteFill = RGBColor(0xE5, 0x7C, 0x0A);
constexpr TColor kHighLiteFrame = RGBColor(0xA0, 0x54, 0x00);
constexpr TColor kCrossHotFrame = RGBColor(0x71, 0x00, 0x00);
constexpr TColor kCrossFrame = RGBColor(0x80, 0x80, 0x80);

// The close button of a tab whose content is aContent: 9 by 9 at 96 dpi, at the right end,
// centred in the height.
TRect WTTabCloseButtonBox(const TRect &aContent, const TScaled &aScale)
{
    // With a content height of 20 the box starts 5 pixels down, (20 - 9) / 2 rounded down, and
    // ends at 14. Painting and hit testing both get the box from here, so a change of size moves
    // the two together.
    const Integer size = aScale.px(9);
    const Integer top = aContent.Top + (aContent.Bottom - aContent.Top - size) / 2;
    return Rect(aContent.Right - size, top, aContent.Right, top + size);
}
constexpr TColor kDraftLine = RGBColor(0xFF, 0x00, 0x00);
constexpr Integer kBaseLineHeight = 22;

// One try at spreading the tabs over aN rows (false when a row past aN would be needed).
bool TryRows(const std::vector<Integer> &aWidths, Integer aW, Integer aN, bool aMultiline, std::vector<Integer> &aRows,
             std::vector<Integer> &aLefts)
{
    // The remainder of the division goes one tab at a time to the first rows: 7 tabs over 3 rows
    // give per = 2 and extra = 1, so the rows hold 3, 2 and 2 tabs if the widths allow it.
    const Integer count = static_cast<Integer>(aWidths.size());
    const Integer per = count / aN;
    Integer extra = count - aN * per;
    Integer row = 0, left = 0, inRow = 0;
    aRows.assign(aWidths.size(), 0);
    aLefts.assign(aWidths.size(), 0);
    for (Integer i = 0; i < count; ++i) {
        // The inRow test keeps an overwide first tab in row 0, which would otherwise stay empty. A
        // tab wider than aW is still placed, in a row of its own.
        const bool tooWide = aMultiline && inRow > 0 && left + aWidths[i] > aW;
        const bool full = inRow >= per + (extra > 0 ? 1 : 0);
        if (tooWide || full) {
            // Only a row that took more than the even share uses up the remainder, so a row cut
            // short by its width leaves the extra tab to a later row.
            if (inRow > per)
                extra -= inRow - per;
            ++row;
            left = 0;
            inRow = 0;
            if (row >= aN)
                return false;
        }
        aRows[i] = row;
        aLefts[i] = left;
        left += aWidths[i];
        ++inRow;
    }
    return true;
}

// Fills aLefts along with the returned rows, both indexed like aWidths. For no tabs the result is
// empty and aLefts is left untouched.
std::vector<Integer> Distribute(const std::vector<Integer> &aWidths, Integer aW, bool aMultiline, std::vector<Integer> &aLefts)
{
    std::vector<Integer> rows;
    if (aWidths.empty())
        return rows;
    const Integer total = std::accumulate(aWidths.begin(), aWidths.end(), 0);
    // A single row keeps every tab in it: the scroll offset brings the focused one in.
    if (!aMultiline) {
        // With one row and no width test the row is never full before the last tab, so this call
        // cannot fail.
        TryRows(aWidths, aW, 1, false, rows, aLefts);
        return rows;
    }
    // Starts at the fewest rows the total could need and adds one until the tabs fit: three tabs
    // of 100 in a width of 250 start at 300 / 250 + 1 = 2 and land in rows 0, 0, 1. The loop ends
    // at the latest when n reaches the number of tabs, since each then has a row to itself. A
    // total equal to the width already starts at 2.
    for (Integer n = total / std::max(aW, 1) + 1;; ++n)
        if (TryRows(aWidths, aW, n, true, rows, aLefts))
            return rows;
}
} // namespace

std::vector<Integer> WTTabsDistribute(const std::vector<Integer> &aWidths, Integer aW, bool aMultiline)
{
    std::vector<Integer> lefts;
    return Distribute(aWidths, aW, aMultiline, lefts);
}

// Widens the tabs in turn by one pixel per round until the row is full or no tab may grow further.
// Minimums 10 and 10 with maximums 12 and 30 in a width of 30 give 12 and 18. Minimums that
// already exceed aW come back unchanged. aMax must be at least as long as aMin.
std::vector<Integer> WTTabsFillRow(const std::vector<Integer> &aMin, const std::vector<Integer> &aMax, Integer aW)
{
    std::vector<Integer> w = aMin;
    Integer sum = std::accumulate(w.begin(), w.end(), 0);
    while (sum < aW) {
        bool widened = false;
        for (size_t i = 0; i < w.size() && sum < aW; ++i)
            if (w[i] < aMax[i]) {
                ++w[i];
                ++sum;
                widened = true;
            }
        // All tabs are at their maximum; without this exit the loop would never end in a row that
        // cannot be filled.
        if (!widened)
            break;
    }
    return w;
}

// ---- TWTCustomTab

TWTCustomTab::TWTCustomTab(TWTCustomTabs *aOwner, Integer aImageIndex, void *)
    : FImageIndex(aImageIndex), FOwner(aOwner)
{
}

void TWTCustomTab::SetCaption(const QString &aValue)
{
    if (aValue == FCaption)
        return;
    FCaption = aValue;
    // The measured text widths belong to the old caption, so the tab has to be measured again in
    // the next layout.
    FInited = false;
    if (FOwner)
        FOwner->Changed();
}

void TWTCustomTab::SetImageIndex(Integer aValue)
{
    if (aValue == FImageIndex)
        return;
    // A tab reserves room for an image only when its index is not negative. Going from -1 to 3
    // therefore needs a new measurement, while going from 3 to 5 needs just a repaint.
    const bool counted = FImageIndex >= 0, counts = aValue >= 0;
    FImageIndex = aValue;
    if (counted != counts) {
        FInited = false;
        if (FOwner)
            FOwner->Changed();
    } else
        repaint(tdkImage);
}

void TWTCustomTab::SetHighLite(bool aValue)
{
    if (aValue == FHighLite)
        return;
    FHighLite = aValue;
    repaint(tdkNone);
}

void TWTCustomTab::SetHasMsgDraft(bool aValue)
{
    if (aValue == FHasMsgDraft)
        return;
    FHasMsgDraft = aValue;
    repaint(tdkNone);
}

// The count is reduced to the tbtUnreadMsg bit, and SetBlinkTypes passes that on to the highlight.
// Going from 2 unread messages to 5 leaves the bit as it was, so nothing is repainted.
void TWTCustomTab::SetCountUnreadMessages(Integer aValue)
{
    FCountUnreadMessages = aValue;
    SetBlinkTypes(aValue > 0 ? (FBlinkTypes | tbtUnreadMsg) : (FBlinkTypes & ~unsigned(tbtUnreadMsg)));
}

void TWTCustomTab::SetBlinkTypes(TTabBlinkTypes aValue)
{
    if (aValue == FBlinkTypes)
        return;
    FBlinkTypes = aValue;
    // Only the unread bit lights the tab; an alarm alone does not. A change of the bits also
    // replaces a highlight set directly through SetHighLite.
    SetHighLite((aValue & tbtUnreadMsg) != 0);
}

// The tabs do not store their index, so moving or removing one needs no renumbering. The price is
// a search on each call.
Integer TWTCustomTab::ItemIndex() const
{
    if (!FOwner)
        return -1;
    for (Integer i = 0; i < FOwner->Count(); ++i)
        if (FOwner->GetTabByIndex(i) == this)
            return i;
    return -1;
}

Integer TWTCustomTab::AdjustedWidth() const
{
    const Integer full = FTextWidth + FAdditionalSpace;
    // A tab takes at most a quarter of the strip, but not less than its minimal width: in a strip
    // of 800 a tab needing 260 gets 200. The cap depends on the strip's width, so the result can
    // change without a new measurement.
    if (FOwner && full > FOwner->Width() / 4)
        return std::max(FOwner->Width() / 4, MinimalWidth());
    return full;
}

void TWTCustomTab::repaint(TTabDispKind aKind)
{
    if (FOwner)
        FOwner->InvalidateTab(this, aKind);
}

// ---- TWTCustomTabs

TWTCustomTabs::TWTCustomTabs(TComponent *aOwner) : TDPIAwareCustomControl(aOwner), FBitmap(std::make_unique<TBitmap>())
{
    TabStop = true;
    SetBounds(0, 0, 200, kBaseLineHeight);
}

TWTCustomTabs::~TWTCustomTabs() = default;

void TWTCustomTabs::Changed()
{
    // Counted inside a batch too, so the layout is known to be stale even though the repaint waits
    // for EndUpdate.
    ++FChangedCount;
    if (FUpdateCount == 0)
        Invalidate();
}

// Within a batch the calls are only counted, and the outermost EndUpdate passes on a single one.
// An assigned OnStructureChanged replaces the strip's own Restructure rather than adding to it.
void TWTCustomTabs::StructureChanged()
{
    if (FUpdateCount > 0) {
        ++FStructureChangeCount;
        return;
    }
    if (OnStructureChanged)
        OnStructureChanged(this);
    else
        Restructure();
}

void TWTCustomTabs::UninitAll()
{
    for (auto &t : FItems)
        t->FInited = false;
    Changed();
}

Integer TWTCustomTabs::AddTab(const QString &aStr, Integer aImageIndex, void *aInitObj)
{
    auto tab = TabClass ? TabClass(this, aImageIndex, aInitObj) : std::make_unique<TWTCustomTab>(this, aImageIndex, aInitObj);
    // Set directly, because SetCaption would notify the strip before the tab is in its list.
    tab->FCaption = aStr;
    FItems.push_back(std::move(tab));
    // The first tab takes the focus at once; inside a batch EndUpdate sees to it instead.
    if (FUpdateCount == 0 && FFocusedItemIndex < 0) {
        FFocusedItemIndex = 0;
        DoFocusedChanged();
    }
    // Close buttons appear from two tabs on, so the second tab also widens the first, and both
    // must be measured.
    if (FShowCloseButtons && Count() == 2)
        UninitAll();
    else
        Changed();
    StructureChanged();
    return Count() - 1;
}

void TWTCustomTabs::Remove(Integer aIndex)
{
    if (aIndex < 0 || aIndex >= Count())
        return;
    bool allow = true;
    if (OnCanCloseTab)
        OnCanCloseTab(this, aIndex, allow);
    if (!allow)
        return;
    BeginUpdate();
    // The focused tab is followed by pointer, because the erase below shifts the indexes behind
    // the removed tab. Removing tab 0 while tab 1 is focused finds the same tab again at index 0.
    TWTCustomTab *focused = GetTabByIndex(FFocusedItemIndex);
    if (aIndex == FFocusedItemIndex) {
        // The right neighbour takes over the focus, or the left one when the last tab closes. For
        // a sole tab this gives -1, hence no tab, and the focused index stays -1.
        const Integer next = aIndex + 1 < Count() ? aIndex + 1 : aIndex - 1;
        DoBeforeFocusedChanged();
        focused = GetTabByIndex(next);
    }
    // Called while the tab is still in the list and the focused index has not moved yet.
    FItems[aIndex]->DoBeforeClose();
    const bool wasFocused = aIndex == FFocusedItemIndex;
    FItems.erase(FItems.begin() + aIndex);
    FFocusedItemIndex = -1;
    for (Integer i = 0; i < Count(); ++i)
        if (FItems[i].get() == focused)
            FFocusedItemIndex = i;
    // A mere shift of the focused tab's index is not reported; the event is for a real change of
    // tab.
    if (wasFocused && FFocusedItemIndex >= 0)
        DoFocusedChanged();
    if (FUnderMouseCloseBtnIndex >= Count())
        FUnderMouseCloseBtnIndex = -1;
    // The one tab left loses its close button and so needs a new width.
    if (FShowCloseButtons && Count() == 1)
        UninitAll();
    else
        Changed();
    StructureChanged();
    EndUpdate();
}

void TWTCustomTabs::BeginUpdate()
{
    ++FUpdateCount;
}

void TWTCustomTabs::EndUpdate()
{
    // An EndUpdate without its BeginUpdate is ignored, and the end of an inner batch does nothing
    // but lower the count.
    if (FUpdateCount == 0 || --FUpdateCount > 0)
        return;
    // Gives the focus to the first tab when a batch ends with tabs but none focused, as after
    // filling an empty strip.
    if (FFocusedItemIndex < 0 && Count() > 0) {
        FFocusedItemIndex = 0;
        DoFocusedChanged();
    }
    if (FStructureChangeCount > 0) {
        // Cleared before the call; otherwise a handler that opens and closes a batch of its own
        // would set off the same notification again.
        FStructureChangeCount = 0;
        StructureChanged();
    }
    Invalidate();
}

TWTCustomTab *TWTCustomTabs::GetTabByIndex(Integer aIndex) const
{
    return aIndex >= 0 && aIndex < Count() ? FItems[aIndex].get() : nullptr;
}

void TWTCustomTabs::SetFocusedItemIndex(Integer aValue)
{
    // An index without a tab means none.
    if (aValue < -1 || aValue >= Count())
        aValue = -1;
    if (aValue != FFocusedItemIndex) {
        DoBeforeFocusedChanged();
        FFocusedItemIndex = aValue;
        DoFocusedChanged();
    }
    // Needed even when the index is unchanged: the new layout brings the focused tab back into
    // view after the row was scrolled away from it.
    Changed();
}

void TWTCustomTabs::SetMultiline(bool aValue)
{
    if (aValue == FMultiline)
        return;
    FMultiline = aValue;
    // A single row does not adjust its height at every layout, so without this flag the strip
    // would keep its height of several rows after multiline is turned off.
    FAdjustHeight = true;
    Changed();
}

void TWTCustomTabs::SetShowCloseButtons(bool aValue)
{
    if (aValue == FShowCloseButtons)
        return;
    FShowCloseButtons = aValue;
    UninitAll();
}

void TWTCustomTabs::SetUseMinimalWidth(bool aValue)
{
    if (aValue == FUseMinimalWidth)
        return;
    FUseMinimalWidth = aValue;
    Changed();
}

void TWTCustomTabs::SetImages(TCustomImageList *aImages)
{
    if (aImages == FSourceImages)
        return;
    FSourceImages = aImages;
    FImages = aImages ? ScaledOrDefault(Scaler())->getScaledImages(aImages) : nullptr;
    UninitAll();
}

void TWTCustomTabs::DoBeforeFocusedChanged()
{
    if (OnBeforeFocusedChanged)
        OnBeforeFocusedChanged(this);
}

void TWTCustomTabs::DoFocusedChanged()
{
    if (OnFocusedChanged)
        OnFocusedChanged(this);
}

bool TWTCustomTabs::getIsTabBlink(Integer aIndex) const
{
    const TWTCustomTab *t = GetTabByIndex(aIndex);
    return t && (t->FBlinkTypes & (tbtUnreadMsg | tbtAlarm)) != 0;
}

Integer TWTCustomTabs::getCountBlinkTab() const
{
    Integer n = 0;
    for (Integer i = 0; i < Count(); ++i)
        n += getIsTabBlink(i) ? 1 : 0;
    return n;
}

Integer TWTCustomTabs::getCountBlinkTab_0IfOnlyActive() const
{
    // One blinking tab that is itself focused counts as 0. With two blinking tabs the result is 2,
    // even if one of them is focused.
    const Integer n = getCountBlinkTab();
    return n == 1 && getIsTabBlink(FFocusedItemIndex) ? 0 : n;
}

Integer TWTCustomTabs::getCountUnreadTab() const
{
    Integer n = 0;
    for (auto &t : FItems)
        n += (t->FBlinkTypes & tbtUnreadMsg) ? 1 : 0;
    return n;
}

// ---- layout

void TWTCustomTabs::MeasureTab(TWTCustomTab &aTab, TCanvas &aCanvas)
{
    const TScaled *s = ScaledOrDefault(Scaler());
    aTab.FDispKinds = tdkCaption;
    // The allowances added here pay for what painting takes off: px(4) at each side in DrawTab and
    // one pixel at each side in DrawTabs, then the image and the close button. At 96 dpi a tab
    // with a 16-pixel image and a close button needs 8 + 2 + 2 + 16 + 11 = 39 pixels besides its
    // text. If the two sides drift apart, captions get cut although the tab has its full width.
    aTab.FAdditionalSpace = s->px(8) + 2;
    const TSize ext = aCanvas.TextExtent(aTab.FCaption);
    aTab.FTextWidth = ext.cx;
    const Integer space = aTab.FCaption.indexOf(QLatin1Char(' '));
    // The narrowest useful text is the first word. A caption without a space may shrink to 60
    // pixels at 96 dpi, or to its own width if that is less.
    aTab.FMinimalTextWidth =
        space >= 0 ? aCanvas.TextWidth(aTab.FCaption.left(space)) : std::min(ext.cx, s->px(60));
    Integer height = ext.cy;
    if (aTab.FImageIndex >= 0 && FImages) {
        aTab.FDispKinds |= tdkImage;
        aTab.FAdditionalSpace += s->px(2) + FImages->Width();
        height = std::max(height, FImages->Height());
    }
    if (Count() > 1 && FShowCloseButtons) {
        aTab.FDispKinds |= tdkCloseBtn;
        aTab.FAdditionalSpace += s->px(11);
    }
    aTab.FWidth = aTab.FAdditionalSpace + aTab.FTextWidth;
    FLineHeight = std::max(FLineHeight, height + s->px(4));
    aTab.FInited = true;
}

Integer TWTCustomTabs::TotalWidth() const
{
    Integer total = 0;
    for (auto &t : FItems)
        total += t->AdjustedWidth();
    return total;
}

void TWTCustomTabs::EnsureLayout()
{
    if (FChangedCount > 0)
        RecalcLayout();
}

void TWTCustomTabs::Restructure()
{
    // Measures and lays out at once instead of waiting for the next paint, so the tab rectangles
    // are current when this returns.
    for (auto &t : FItems)
        t->FInited = false;
    RecalcLayout();
    Invalidate();
}

void TWTCustomTabs::RecalcLayout()
{
    // Reset before the work, so that a change reported during this pass is kept and leads to
    // another one.
    FChangedCount = 0;
    // Text is measured on the offscreen bitmap, which lets the layout run outside painting, for
    // example from a hit test.
    TCanvas &canvas = FBitmap->Canvas();
    canvas.Font().Assign(Font());
    const TScaled *s = ScaledOrDefault(Scaler());
    FLineHeight = s->px(kBaseLineHeight);
    // The tabs may move under the mouse, so the hot close button is forgotten until the next mouse
    // move finds it again.
    FUnderMouseCloseBtnIndex = -1;
    for (auto &t : FItems)
        if (!t->FInited)
            MeasureTab(*t, canvas);
    const Integer total = TotalWidth();
    // One row wider than the strip scrolls, by the buttons at its right end.
    const bool scrolls = !FMultiline && Count() > 0 && ClientWidth() < total;
    // Must come before TabsAreaWidth, which takes off only the buttons that are visible.
    PlaceScrollButtons(scrolls);
    const Integer w = std::max(TabsAreaWidth(), 1);

    std::vector<Integer> widths, lefts, rows;
    // Applies once the tabs at their adjusted widths would reach the strip's width, the same limit
    // at which Distribute goes to a second row.
    const bool minimal = FMultiline && FUseMinimalWidth && w <= total;
    for (auto &t : FItems)
        widths.push_back(minimal ? t->MinimalWidth() : t->AdjustedWidth());
    rows = Distribute(widths, w, FMultiline, lefts);
    // The rows were shared out at minimal widths; now each row is widened to fill the strip and
    // its left edges are set anew. Four tabs of minimum 60 and maximum 120 in a width of 300 fit
    // one row (240) and grow to 75 each, at 0, 75, 150 and 225.
    if (minimal) {
        Integer lines = rows.empty() ? 0 : rows.back() + 1;
        for (Integer r = 0; r < lines; ++r) {
            std::vector<Integer> idx, mins, maxs;
            for (Integer i = 0; i < Count(); ++i)
                if (rows[i] == r) {
                    idx.push_back(i);
                    mins.push_back(FItems[i]->MinimalWidth());
                    maxs.push_back(FItems[i]->AdjustedWidth());
                }
            const std::vector<Integer> filled = WTTabsFillRow(mins, maxs, w);
            Integer left = 0;
            for (size_t k = 0; k < idx.size(); ++k) {
                widths[idx[k]] = filled[k];
                lefts[idx[k]] = left;
                left += filled[k];
            }
        }
    }
    for (Integer i = 0; i < Count(); ++i) {
        FItems[i]->FLeft = lefts[i];
        FItems[i]->FWidth = widths[i];
        FItems[i]->FLineNo = rows[i];
    }
    // Row numbers rise with the tab index up to here, so the last tab tells the number of rows. An
    // empty strip counts as one row.
    FLinesCount = rows.empty() ? 1 : rows.back() + 1;
    if (FLinesCount > 1 && KeepFocusedAtBottom && FFocusedItemIndex >= 0 && FFocusedItemIndex < Count()) {
        // Swaps the focused tab's row with the bottom one: with three rows and the focus in row 0,
        // rows 0 and 2 change places and row 1 stays. From here on row numbers need not rise with
        // the index.
        const Integer focusedRow = FItems[FFocusedItemIndex]->FLineNo, last = FLinesCount - 1;
        if (focusedRow < last)
            for (auto &t : FItems)
                t->FLineNo = t->FLineNo == last ? focusedRow : (t->FLineNo == focusedRow ? last : t->FLineNo);
    }
    if (scrolls && GetTabByIndex(FFocusedItemIndex))
        SingleRowOffset(total, w);
    else if (!scrolls)
        FLeftOffsetPx = 0;
    // An offset set by the scroll buttons is spared for one layout only; the next one brings the
    // focused tab into view again.
    FScrolling = false;
    if (scrolls) {
        const TWTCustomTab *last = FItems.back().get();
        FLeftScrollBtn->SetEnabled(FLeftOffsetPx > 0);
        FRightScrollBtn->SetEnabled(last->FLeft + last->FWidth - FLeftOffsetPx > w);
    }
    // Only a strip docked at the top or bottom of a parent sets its own height. Until that
    // applies, FAdjustHeight stays set and the adjustment is made by a later layout.
    if ((FAdjustHeight || FMultiline) && Parent() && (Align() == alTop || Align() == alBottom)) {
        FAdjustHeight = false;
        SetHeight(FLinesCount * FLineHeight);
    }
}

// The single row's offset: kept within the tabs, then the focused tab brought in unless the
// scroll buttons set it.
void TWTCustomTabs::SingleRowOffset(Integer aTotal, Integer aW)
{
    // Pulls the offset back when tabs have gone or shrunk: with a total of 900, an area of 300 and
    // an offset of 700, the last check gives 600, where the row's end meets the area's end.
    if (aTotal < FLeftOffsetPx)
        FLeftOffsetPx = aTotal - ClientWidth();
    FLeftOffsetPx = std::max(FLeftOffsetPx, 0);
    if (aTotal < FLeftOffsetPx + aW)
        FLeftOffsetPx = std::max(aTotal - aW, 0);
    const TWTCustomTab *f = GetTabByIndex(FFocusedItemIndex);
    if (FScrolling || !f)
        return;
    // A tab cut at the left is aligned to the left edge. One reaching the right edge ends a pixel
    // before it: a tab at 500, 100 wide, in an area of 300 gives an offset of 301 and shows from
    // 199 to 299.
    if (FLeftOffsetPx >= f->FLeft)
        FLeftOffsetPx = f->FLeft;
    else if (f->FLeft + f->FWidth >= FLeftOffsetPx + aW)
        FLeftOffsetPx = f->FLeft + f->FWidth - aW + 1;
}

void TWTCustomTabs::PlaceScrollButtons(bool aShow)
{
    if (!aShow) {
        if (FLeftScrollBtn)
            FLeftScrollBtn->SetVisible(false);
        if (FRightScrollBtn)
            FRightScrollBtn->SetVisible(false);
        return;
    }
    const TScaled *s = ScaledOrDefault(Scaler());
    // Both buttons are made together when first needed and later just hidden, so the two pointers
    // are either both null or both set.
    if (!FLeftScrollBtn) {
        FLeftScrollBtn = new TWTSystemButton(this);
        FLeftScrollBtn->Name = QStringLiteral("FLeftScrollBtn");
        FLeftScrollBtn->SetSysBtnType(sbtScrollLeft);
        FLeftScrollBtn->OnClick = TNotifyEvent(this, &TWTCustomTabs::ScrollLeftClick);
        FRightScrollBtn = new TWTSystemButton(this);
        FRightScrollBtn->Name = QStringLiteral("FRightScrollBtn");
        FRightScrollBtn->SetSysBtnType(sbtScrollRight);
        FRightScrollBtn->OnClick = TNotifyEvent(this, &TWTCustomTabs::ScrollRightClick);
        FLeftScrollBtn->SetParent(this);
        FRightScrollBtn->SetParent(this);
    }
    // Side by side at the right end, each one pixel from what lies left of it, as high as a
    // row above the strip's bottom line.
    const Integer bw = s->px(18), bh = std::max(std::min(FLineHeight, ClientHeight() - 1), 1);
    // In a strip 400 wide at 96 dpi the buttons start at 363 and 382. TabsAreaWidth then takes off
    // 19 for each and leaves 362 for the tabs.
    const Integer right = ClientWidth() - bw, left = right - 1 - bw;
    for (TWTSystemButton *b : {FLeftScrollBtn, FRightScrollBtn}) {
        if (b->CurrentPPI() != s->getCurrentDPI())
            b->scaleBy(s);
        const Integer x = b == FLeftScrollBtn ? left : right;
        if (b->Left() != x || b->Top() != 0 || b->Width() != bw || b->Height() != bh)
            b->SetBounds(x, 0, bw, bh);
        b->SetVisible(true);
    }
}

Integer TWTCustomTabs::TabsAreaWidth() const
{
    Integer w = ClientWidth();
    for (const TWTSystemButton *b : {FLeftScrollBtn, FRightScrollBtn})
        if (b && b->Visible())
            w -= b->Width() + 1;
    return w;
}

void TWTCustomTabs::ScrollLeftClick(TComponent *)
{
    EnsureLayout();
    const Integer first = GetFirstVisible();
    if (first < 0 || FLeftOffsetPx <= 0)
        return;
    // The first visible tab when it is cut, else the one before it.
    MakeVisible(TabRect(first).Left < 0 ? first : first - 1);
}

void TWTCustomTabs::ScrollRightClick(TComponent *)
{
    EnsureLayout();
    const Integer last = GetLastVisible();
    if (last < 0)
        return;
    // Scrolls to the last visible tab if it is cut, else to the one after it. Past the last tab
    // MakeVisible finds nothing and leaves the offset alone.
    MakeVisible(TabRect(last).Right > TabsAreaWidth() ? last : last + 1);
}

// In client coordinates, with the scroll offset taken off. The values are those of the last
// layout, so callers need a current one. An index without a tab gives an empty rectangle.
TRect TWTCustomTabs::TabRect(Integer aIndex) const
{
    const TWTCustomTab *t = GetTabByIndex(aIndex);
    if (!t)
        return Rect(0, 0, 0, 0);
    return Rect(t->FLeft - FLeftOffsetPx, t->FLineNo * FLineHeight, t->FLeft - FLeftOffsetPx + t->FWidth,
                (t->FLineNo + 1) * FLineHeight);
}

// Brings the layout up to date first, so a mouse event arriving before the repaint is judged by
// the new positions. On a miss aItemIndex is -1 and aKind is tdkNone.
bool TWTCustomTabs::HitTestXY(Integer aClX, Integer aClY, Integer &aItemIndex, TTabDispKind &aKind)
{
    EnsureLayout();
    aItemIndex = -1;
    aKind = tdkNone;
    if (aClX < 0 || aClY < 0 || aClX >= TabsAreaWidth() || aClY >= ClientHeight())
        return false;
    const TScaled *s = ScaledOrDefault(Scaler());
    for (Integer i = 0; i < Count(); ++i) {
        TRect r = TabRect(i);
        if (aClX < r.Left || aClX >= r.Right || aClY < r.Top || aClY >= r.Bottom)
            continue;
        aItemIndex = i;
        const TWTCustomTab *t = FItems[i].get();
        r.Left += s->px(4);
        r.Right -= s->px(4);
        // Only the horizontal range is tested: the whole height of the tab above and below the
        // image counts as the image.
        if ((t->FDispKinds & tdkImage) && FImages && aClX >= r.Left && aClX < r.Left + FImages->Width()) {
            aKind = tdkImage;
            return true;
        }
        if ((t->FDispKinds & tdkImage) && FImages)
            r.Left += FImages->Width() + s->px(2);
        // DrawTab works on a rectangle one pixel smaller at each side, so the painted button lies
        // one pixel further left than this box. The margin in the test below covers that pixel.
        const TRect box = WTTabCloseButtonBox(r, *s);
        if ((t->FDispKinds & tdkCloseBtn) && aClX >= box.Left - 1 && aClX <= box.Right + 1 && aClY >= box.Top - 2 &&
            aClY <= box.Bottom + 2) {
            aKind = tdkCloseBtn;
            return true;
        }
        aKind = tdkCaption;
        return true;
    }
    return false;
}

Integer TWTCustomTabs::GetFirstVisible() const
{
    for (Integer i = 0; i < Count(); ++i) {
        const TRect r = TabRect(i);
        // A tab showing even partly counts as visible; the scroll handlers check separately
        // whether it is cut.
        if (r.Right > 0 && r.Left < TabsAreaWidth())
            return i;
    }
    return -1;
}

Integer TWTCustomTabs::GetLastVisible() const
{
    for (Integer i = Count() - 1; i >= 0; --i) {
        const TRect r = TabRect(i);
        if (r.Right > 0 && r.Left < TabsAreaWidth())
            return i;
    }
    return -1;
}

void TWTCustomTabs::MakeVisible(Integer aIndex)
{
    if (!GetTabByIndex(aIndex))
        return;
    const TRect r = TabRect(aIndex);
    // TabRect already has the offset taken off, so the overhang can be added as it is: a left edge
    // at -30 turns an offset of 100 into 70.
    if (r.Left < 0)
        FLeftOffsetPx += r.Left;
    else if (r.Right > TabsAreaWidth())
        FLeftOffsetPx += r.Right - TabsAreaWidth() + 1;
    // Without this the next layout would scroll straight back to the focused tab.
    FScrolling = true;
    Changed();
}

void TWTCustomTabs::InvalidateTab(TWTCustomTab *aTab, TTabDispKind)
{
    // Inside a batch only the relayout is noted; the end of the batch repaints.
    if (FUpdateCount > 0) {
        ++FChangedCount;
        return;
    }
    if (aTab->FInited)
        Invalidate();
}

// ---- painting

void TWTCustomTabs::DrawTabImage(TWTCustomTab *, TCanvas &aCanvas, Integer aImageIndex, const TPoint &aAt)
{
    // An index beyond the list draws nothing, and the room measured for the image stays blank.
    if (FImages && aImageIndex >= 0 && aImageIndex < FImages->Count())
        FImages->Draw(aCanvas, aAt.X, aAt.Y, aImageIndex, true);
}

void TWTCustomTabs::DrawTabs(TCanvas &c)
{
    const TScaled *s = ScaledOrDefault(Scaler());
    const Integer w = ClientWidth(), h = ClientHeight();
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(Color());
    c.FillRect(Rect(0, 0, w, h - 1));
    c.Pen().SetWidth(1);
    c.Pen().SetColor(ColorBorder);
    c.MoveTo(0, h - 1);
    // The bottom line goes in before the tabs, so that a focused tab in the bottom row can paint
    // over it.
    c.LineTo(w, h - 1);
    // The tabs stay left of the scroll buttons.
    const Integer area = TabsAreaWidth();
    QPainter *p = c.Painter();
    if (p) {
        p->save();
        p->setClipRect(QRect(0, 0, std::max(area, 0), h));
    }
    for (Integer i = 0; i < Count(); ++i) {
        TWTCustomTab *t = FItems[i].get();
        const TRect r = TabRect(i);
        if (!t->FInited || r.Right <= 0 || r.Left >= area)
            continue;
        DrawTab(c, i, Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1), *s);
    }
    if (FMarkerDropPosition)
        DrawDropMarker(c, *s);
    if (p)
        p->restore();
}

void TWTCustomTabs::DrawTabFrame(TCanvas &c, Integer aIndex, const TRect &r)
{
    const TWTCustomTab *t = FItems[aIndex].get();
    if (aIndex == FFocusedItemIndex) {
        // The font colour chosen here stays on the canvas for the caption that DrawTab writes
        // afterwards.
        c.Font().SetColor(ColorFontFocused);
        // With KeepFocusedAtBottom the fill reaches one pixel lower and the outline has no lower
        // edge, so the tab opens into the area below the strip.
        TRect fr = Rect(r.Left - 1, r.Top, r.Right, r.Bottom + (KeepFocusedAtBottom ? 1 : 0));
        c.Brush().SetColor(ColorFocused);
        c.FillRect(fr);
        c.Pen().SetColor(ColorBorder);
        if (KeepFocusedAtBottom)
            c.Polyline({Point(fr.Left, fr.Bottom), Point(fr.Left, fr.Top), Point(fr.Right - 1, fr.Top),
                        Point(fr.Right - 1, fr.Bottom)});
        else {
            c.Brush().SetColor(ColorBorder);
            c.FrameRect(fr);
        }
    } else {
        c.Font().SetColor(ColorFont);
        const TWTCustomTab *next = GetTabByIndex(aIndex + 1);
        // No divider goes next to the focused tab, whose frame marks the edge, nor at the end of a
        // row, where the next tab lies in another one.
        if (next && aIndex + 1 != FFocusedItemIndex && next->FLineNo == t->FLineNo) {
            c.Pen().SetColor(ColorDevider);
            c.MoveTo(r.Right, r.Top + 2);
            c.LineTo(r.Right, r.Bottom - 3);
        }
    }
    if (t->FHighLite) {
        const TRect hr = Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
        c.Brush().SetColor(kHighLiteFill);
        c.FillRect(hr);
        c.Brush().SetColor(kHighLiteFrame);
        c.FrameRect(hr);
    }
}

void TWTCustomTabs::DrawTab(TCanvas &c, Integer aIndex, const TRect &aTabRect, const TScaled &s)
{
    TWTCustomTab *t = FItems[aIndex].get();
    DrawTabFrame(c, aIndex, aTabRect);
    // This rectangle shrinks as the image and the close button take their room, and the caption
    // gets what remains.
    TRect r = aTabRect;
    r.Left += s.px(4);
    r.Right -= s.px(4);
    if ((t->FDispKinds & tdkImage) && FImages) {
        DrawTabImage(t, c, t->GetDrawImageIndex(), Point(r.Left, r.Top + (r.Bottom - r.Top - FImages->Height()) / 2));
        r.Left += FImages->Width() + s.px(2);
    }
    if (t->FDispKinds & tdkCloseBtn) {
        DrawTabCloseButton(c, WTTabCloseButtonBox(r, s), aIndex == FUnderMouseCloseBtnIndex, s);
        r.Right -= s.px(11);
    }
    if (t->FHasMsgDraft) {
        // For a content height of 20 the line lies at 20 * 8 / 11 + 1 = 15 pixels at 96 dpi. The
        // multiplication has to come first, since 8 / 11 alone is 0 in integers.
        const Integer y = r.Top + (r.Bottom - r.Top) * 8 / 11 + s.px(1);
        c.Pen().SetColor(kDraftLine);
        c.MoveTo(r.Left, y);
        c.LineTo(r.Right, y);
    }
    // The caption must not fill its background, or it would cover the draft line and the tab's
    // colour. The solid style is set again after it for the fills that follow.
    c.Brush().SetStyle(bsClear);
    TRect tr = r;
    c.DrawText(t->FCaption, tr, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    c.Brush().SetStyle(bsSolid);
    if (aIndex == FFocusedItemIndex && Focused()) {
        // A dotted focus frame in the focused text colour.
        const TRect fr = Rect(aTabRect.Left - 1, aTabRect.Top + 2, aTabRect.Right + 1, aTabRect.Bottom - 2);
        c.Pen().SetColor(ColorFontFocused);
        c.Pen().SetStyle(psDot);
        c.Polyline({Point(fr.Left, fr.Top), Point(fr.Right - 1, fr.Top), Point(fr.Right - 1, fr.Bottom - 1),
                    Point(fr.Left, fr.Bottom - 1), Point(fr.Left, fr.Top)});
        c.Pen().SetStyle(psSolid);
    }
}

void TWTCustomTabs::DrawTabCloseButton(TCanvas &c, const TRect &box, bool aHot, const TScaled &s)
{
    // Box, corners, cross and its stroke all at the strip's density.
    c.Brush().SetColor(aHot ? clWindow : Color());
    c.Pen().SetColor(aHot ? kCrossHotFrame : kCrossFrame);
    c.RoundRect(box, s.px(2), s.px(2));
    c.Pen().SetWidth(s.px(2));
    // The right and bottom edges lie outside the box, hence the extra pixel there: in a box of 9
    // the cross runs from 2 to 6, leaving two pixels free on every side.
    const Integer in = s.px(2), out = s.px(3);
    c.MoveTo(box.Left + in, box.Top + in);
    c.LineTo(box.Right - out, box.Bottom - out);
    c.MoveTo(box.Right - out, box.Top + in);
    c.LineTo(box.Left + in, box.Bottom - out);
    // The same canvas draws the draft line and the next tabs, which count on a pen one pixel wide.
    c.Pen().SetWidth(1);
}

void TWTCustomTabs::DrawDropMarker(TCanvas &c, const TScaled &s)
{
    const Integer w = ClientWidth();
    const TRect r = TabRect(FMarkerDropPosition->ItemIndex);
    if (!GetTabByIndex(FMarkerDropPosition->ItemIndex))
        return;
    Integer x = (FMarkerDropPosition->Direction < 0 ? r.Left : r.Right) - 1;
    // Keeps the whole arrow inside the strip: 4 to 396 in a width of 400 at 96 dpi. The inner
    // maximum keeps the upper bound from falling below the lower one in a very narrow strip, which
    // std::clamp does not allow.
    x = std::clamp(x, s.px(4), std::max(s.px(4), w - s.px(4)));
    QPainter *p = c.Painter();
    if (p) {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QColor col(0x87, 0xCE, 0xF0, 200);
        p->setPen(col);
        p->setBrush(col);
        p->drawPolygon(
            QPolygon({QPoint(x - s.px(4), r.Top), QPoint(x + s.px(4), r.Top), QPoint(x, r.Top + s.px(15))}));
        p->restore();
    }
    FMarkerDropPosition->rect = Rect(x - s.px(4), r.Top, x + s.px(4) + 1, r.Top + s.px(15) + 1);
}

void TWTCustomTabs::Paint()
{
    // The layout comes first because it can change the strip's height, by which the bitmap is
    // sized. Drawing there and copying once avoids flicker.
    EnsureLayout();
    FBitmap->SetSize(std::max(ClientWidth(), 1), std::max(ClientHeight(), 1));
    DrawTabs(FBitmap->Canvas());
    Canvas().Draw(0, 0, *FBitmap);
}

void TWTCustomTabs::DoDPIChanged()
{
    // The images follow the density: the list's copy made for it.
    if (FSourceImages)
        FImages = ScaledOrDefault(Scaler())->getScaledImages(FSourceImages);
    for (auto &t : FItems)
        t->FInited = false;
    // Raised directly because StructureChanged may only be counted or go to a handler; the next
    // paint then still lays the strip out anew.
    ++FChangedCount;
    FAdjustHeight = true;
    StructureChanged();
}

void TWTCustomTabs::Resize()
{
    TDPIAwareCustomControl::Resize();
    // Text widths stay valid, but the quarter cap, the rows and the scroll buttons depend on the
    // strip's width.
    Changed();
}

// ---- input

void TWTCustomTabs::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    if (aButton == mbLeft || aButton == mbRight) {
        FLastMouseDown = Point(aX, aY);
        Integer index;
        TTabDispKind kind;
        bool hit = HitTestXY(aX, aY, index, kind);
        if (hit && aButton == mbLeft && kind == tdkCloseBtn) {
            Remove(index);
            // The index now belongs to another tab or to none, so this press must neither focus it
            // nor start a drag.
            hit = false;
        }
        if (hit) {
            // Has to happen before a drag begins, since DragDrop moves the focused tab.
            SetFocusedItemIndex(index);
            FLastMouseCanDrag = aButton == mbLeft;
        }
        if (CanFocus() && !Focused())
            SetFocus();
        if (FLastMouseCanDrag && AllowDragging && !Dragging())
            BeginDrag(false, ScaledOrDefault(Scaler())->px(8));
    }
    TDPIAwareCustomControl::MouseDown(aButton, aShift, aX, aY);
}

void TWTCustomTabs::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    FLastMouseCanDrag = false;
    TDPIAwareCustomControl::MouseUp(aButton, aShift, aX, aY);
}

void TWTCustomTabs::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    Integer index;
    TTabDispKind kind;
    const bool hit = HitTestXY(aX, aY, index, kind);
    if (FShowCloseButtons && !Dragging()) {
        const Integer hot = hit && kind == tdkCloseBtn ? index : -1;
        if (hot != FUnderMouseCloseBtnIndex) {
            FUnderMouseCloseBtnIndex = hot;
            Invalidate();
        }
    }
    // The caption shows as the hint only when the tab cuts it.
    QString hint;
    if (hit) {
        const TWTCustomTab *t = FItems[index].get();
        const TScaled *s = ScaledOrDefault(Scaler());
        // At 96 dpi a tab 100 wide with a close button and no image has 100 - 8 - 14 = 78 pixels
        // of room, so a caption of 80 gets the hint.
        Integer room = t->FWidth - 2 * s->px(4);
        if ((t->FDispKinds & tdkImage) && FImages)
            room -= FImages->Width() + s->px(4) + 1;
        if (t->FDispKinds & tdkCloseBtn)
            room -= s->px(4) + s->px(9) + 1;
        if (room < t->FTextWidth)
            hint = t->FCaption;
    }
    Hint = hint;
    ShowHint = !hint.isEmpty();
    TDPIAwareCustomControl::MouseMove(aShift, aX, aY);
}

void TWTCustomTabs::MouseLeave()
{
    if (FUnderMouseCloseBtnIndex >= 0) {
        FUnderMouseCloseBtnIndex = -1;
        Invalidate();
    }
    TDPIAwareCustomControl::MouseLeave();
}

void TWTCustomTabs::KeyDown(Word &aKey, TShiftState aShift)
{
    // -2 stands for no navigation key, as -1 can come from Left on the first tab or End in an
    // empty strip. A target without a tab is ignored, so the focus does not wrap round.
    Integer to = -2;
    if (aKey == VK_HOME)
        to = 0;
    else if (aKey == VK_END)
        to = Count() - 1;
    else if (aKey == VK_LEFT)
        to = FFocusedItemIndex - 1;
    else if (aKey == VK_RIGHT)
        to = FFocusedItemIndex + 1;
    if (to != -2 && GetTabByIndex(to))
        SetFocusedItemIndex(to);
    TDPIAwareCustomControl::KeyDown(aKey, aShift);
}

void TWTCustomTabs::DblClick()
{
    if (DblClickAction == wtdcCloseUnderImage) {
        Integer index;
        TTabDispKind kind;
        // Only in the bottom row, where the focused tab's row is kept.
        if (HitTestXY(FLastMouseDown.X, FLastMouseDown.Y, index, kind) && kind == tdkImage &&
            FItems[index]->FLineNo == FLinesCount - 1) {
            Remove(index);
            return;
        }
    }
    TDPIAwareCustomControl::DblClick();
}

void TWTCustomTabs::SetMarker(Integer aIndex, Integer aDirection)
{
    if (aIndex < 0) {
        if (FMarkerDropPosition) {
            FMarkerDropPosition.reset();
            Invalidate();
        }
        return;
    }
    // Dragging within the same half of a tab changes nothing and needs no repaint.
    if (FMarkerDropPosition && FMarkerDropPosition->ItemIndex == aIndex && FMarkerDropPosition->Direction == aDirection)
        return;
    if (!FMarkerDropPosition)
        FMarkerDropPosition = std::make_unique<TMarkerDropPagePosition>();
    FMarkerDropPosition->ItemIndex = aIndex;
    FMarkerDropPosition->Direction = aDirection;
    Invalidate();
}

void TWTCustomTabs::DragOver(TComponent *aSource, Integer X, Integer Y, TDragState aState, bool &aAccept)
{
    // Accepts the strip's own tabs only while the layout is current; otherwise the inherited
    // handling decides.
    if (aSource == this && FChangedCount == 0 && FFocusedItemIndex >= 0) {
        Integer index;
        TTabDispKind kind;
        if (aState == dsDragLeave || !HitTestXY(X, Y, index, kind)) {
            SetMarker(-1, 0);
            aAccept = false;
            return;
        }
        const TRect r = TabRect(index);
        // The left half of a tab means a drop before it, the right half a drop after it.
        SetMarker(index, X < (r.Left + r.Right) / 2 ? -1 : 1);
        aAccept = true;
        return;
    }
    TDPIAwareCustomControl::DragOver(aSource, X, Y, aState, aAccept);
}

void TWTCustomTabs::DragDrop(TComponent *aSource, Integer X, Integer Y)
{
    if (aSource == this && FMarkerDropPosition) {
        // Copied out first, because clearing the marker destroys the object that holds them.
        const Integer target = FMarkerDropPosition->ItemIndex, dir = FMarkerDropPosition->Direction;
        SetMarker(-1, 0);
        const Integer from = FFocusedItemIndex;
        // The index the tab will have once it has been taken out of the list. Moving tab 1 to the
        // left of tab 3 gives 2, as tab 3 slides down to 2; moving tab 3 to the right of tab 1
        // gives 2 as well.
        Integer to = target;
        if (dir < 0 && target > from)
            to = target - 1;
        else if (dir >= 0 && target <= from)
            to = target + 1;
        bool canMove = true;
        if (to >= 0 && to < Count() && to != from && OnBeforeMoveTab)
            OnBeforeMoveTab(this, from, to, canMove);
        if (to >= 0 && to < Count() && to != from && canMove) {
            // Ownership is taken out before the erase, which would otherwise destroy the tab.
            auto tab = std::move(FItems[from]);
            FItems.erase(FItems.begin() + from);
            FItems.insert(FItems.begin() + to, std::move(tab));
            // Assigned directly, without the focus events: the same tab stays focused, only at
            // another place.
            FFocusedItemIndex = to;
            Changed();
            if (OnTabMoved)
                OnTabMoved(this);
            Invalidate();
        }
        return;
    }
    TDPIAwareCustomControl::DragDrop(aSource, X, Y);
}

void TWTCustomTabs::WndProc(TMessage &aMessage)
{
    try {
        // The double click is judged where it happened (no press need come before it).
        if (aMessage.Msg == WM_LBUTTONDBLCLK)
            FLastMouseDown = Point(GET_X_LPARAM(aMessage.LParam), GET_Y_LPARAM(aMessage.LParam));
        TDPIAwareCustomControl::WndProc(aMessage);
    } catch (...) {
        // An exception from a handler ends here in the log and does not travel on through the
        // window procedure.
        LogException(QStringLiteral("TWTCustomTabs.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

// ---- TWTKYTBaseTabs

TWTKYTBaseTabs::TWTKYTBaseTabs(TComponent *aOwner) : TWTCustomTabs(aOwner), FResImages(AcquireResourceImages(16))
{
    ColorFocused = RGBColor(0x65, 0x79, 0x9E);
    ColorFontFocused = clWhite;
    ColorFont = clBlack;
    ColorDevider = RGBColor(0xB8, 0xD3, 0xE3);
    ColorBorder = RGBColor(0x80, 0x94, 0xB8);
    if (FResImages)
        FAlarmImageIndex = FResImages->ALARMImgInd();
    // The window exists from construction: the clock posts its phases to it.
    FBlinker = std::make_unique<TSyncWndBlink>(Handle());
}

TWTKYTBaseTabs::~TWTKYTBaseTabs()
{
    // The clock posts to this window, so it goes first, while the window still exists; the base
    // class is destroyed after this body. The release below pairs with the constructor's acquire
    // of the same size.
    FBlinker.reset();
    ReleaseResourceImages(16);
}

void TWTKYTBaseTabs::UpdateBlinkSubscription()
{
    // Does nothing until the constructor has made the clock.
    if (FBlinker)
        FBlinker->SetEnabled(BlinkWanted());
}

void TWTKYTBaseTabs::DoFocusedChanged()
{
    // The base class goes first, so OnFocusedChanged handlers have run before the form caption is
    // updated.
    TWTCustomTabs::DoFocusedChanged();
    if (OnNeedUpdateFormCaption)
        OnNeedUpdateFormCaption(this);
}
