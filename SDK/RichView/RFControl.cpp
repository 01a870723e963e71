/*
 * Runs a scrolling view over a tree of rich items held under one root: it lays the tree out,
 * paints it, scrolls it and turns mouse and keyboard input into item messages, link clicks and a
 * text selection. Changes are gathered between BeginUpdate and EndUpdate; the outermost EndUpdate
 * formats the tree, numbers its items with byte positions, restores the scroll position and asks
 * for a repaint. Selection, search and scroll anchors are kept as byte positions, so they depend
 * on that numbering. Item rectangles are in content coordinates, and FScrollY converts between
 * these and the window's client coordinates.
 */
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/NinePatch.h"

#include "SDK/Log.h"
#include "SDK/RichView/RFAnimation.h"
#include "SDK/RichView/RFOutSideControl.h"
#include "SDK/RichView/RFPaint.h"
#include "SDK/ui/Clipboard.h"
#include "platform/Messages.h"
#include "platform/ui/Screen.h"

#include <QElapsedTimer>

#include <cmath>

namespace {

constexpr UINT kWmCopy = 0x0301;
constexpr UINT kWmGetTextLength = 0x000E;
// Pixels kept free between a range and the window edge when ScrollToByteRange brings the range
// into view; the value is used as it is, without DPI scaling.
constexpr Integer kScrollMargin = 40;

// Visits every item of a tree, containers before their children.
template <class F> void WalkItems(TRFItem *aItem, F &&aVisit)
{
    if (!aItem)
        return;
    aVisit(aItem);
    if (auto *c = aItem->AsItems())
        for (Integer i = 0; i < c->Count(); ++i)
            WalkItems(c->GetItemByIndex(i), aVisit);
}

// With aNotHidden hidden siblings are stepped over, so the result is the next shown sibling, or
// null when just hidden ones follow.
TRFItem *NextSibling(TRFItem *aItem, bool aNotHidden)
{
    TRFItem *s = aItem->getNextSiblingItem();
    while (s && aNotHidden && s->getIsHidden())
        s = s->getNextSiblingItem();
    return s;
}

TRFItem *PrevSibling(TRFItem *aItem, bool aNotHidden)
{
    TRFItem *s = aItem->getPrevSiblingItem();
    while (s && aNotHidden && s->getIsHidden())
        s = s->getPrevSiblingItem();
    return s;
}

} // namespace

// Gives the next item in reading order: the first child of a container, else the next sibling of
// the item or of its nearest ancestor that has one. With A holding B and C, followed by D, the
// steps are A, B, C, D, null. With aNotHidden a container without a shown child is left through
// its siblings.
TRFItem *getNextSubLink(TRFItem *aItem, bool aNotHidden)
{
    if (auto *c = dynamic_cast<TRFItems *>(aItem))
        if (TRFItem *f = aNotHidden ? c->getFirstNotHiddenChild(true) : c->getFirst())
            return f;
    for (TRFItem *it = aItem; it; it = it->Parent())
        if (TRFItem *s = NextSibling(it, aNotHidden))
            return s;
    return nullptr;
}

// The reverse walk of getNextSubLink: a container comes before its children, so the step back goes
// to the deepest last descendant of the previous sibling. With A holding B and C, followed by D,
// the steps from D are C, B, A. A first child leads to its parent, and the root to null.
TRFItem *getPreviousSubLink(TRFItem *aItem, bool aNotHidden)
{
    TRFItem *s = PrevSibling(aItem, aNotHidden);
    if (!s)
        return aItem->Parent();
    while (auto *c = dynamic_cast<TRFItems *>(s)) {
        TRFItem *last = aNotHidden ? c->getFirstNotHiddenChild(false) : c->getLast();
        // A container without a matching child is itself the answer, so a caller that wants leaves
        // must skip containers.
        if (!last)
            break;
        s = last;
    }
    return s;
}

TRFControl::TRFControl(TComponent *aOwner) : TDPIAwareCustomControl(aOwner)
{
    FItems = std::make_unique<TRFIDiv>(nullptr);
    FItems->SetOwner(this);
    // Index 0 is taken by an empty text so that real addresses start at 1; GetUrlID and
    // ScrollToLabel both search from 1 and rely on this.
    FUrls << QString();
    FStyles = GetDefRFStyles();
    drawLinkInfo.onlyTextStyle = 0;
    drawLinkInfo.unActiveColor = RGBColor(0, 40, 128);
    drawLinkInfo.useFadeColorPercent = 100;
    drawLinkInfo.addUnderline = true;
    SetColor(clWindow);
    TabStop = true;
    const Integer dpi = Scaler() ? Scaler()->getCurrentDPI() : 96;
    FNormalPicList = std::make_unique<TRFPictureList>();
    FNormalPicList->init(196, dpi);
    FBigPicList = std::make_unique<TRFPictureList>();
    FBigPicList->init(312, dpi);
}

TRFControl::~TRFControl()
{
    // Set before anything is freed: from here on KeepRemovedItem refuses items, SetItemUnderMouse
    // accepts none, and Notification and ChildResized return early, so the teardown does not walk
    // a tree that is going away.
    FDestroying = true;
    StopAnimation();
    FItemUnderMouse = nullptr;
    FItemMousePressed = nullptr;
    FLastClickedItem = nullptr;
    // The frame object is freed just when this view owns it; one with another owner may be shared
    // and is left alone.
    if (FFrameBgObj && FFrameBgObj->Owner() == this)
        delete FFrameBgObj;
    FRemovedItems.reset();
    FItems.reset();
}

// Item pointers are dropped before the items go. The address list shrinks back to its empty first
// entry, so link and mark ids given out earlier mean nothing afterwards. No format is started and
// FScrollY stays; the caller formats, or wraps the call in a batch.
void TRFControl::Clear()
{
    FItemUnderMouse = nullptr;
    FItemMousePressed = nullptr;
    FLastClickedItem = nullptr;
    FItems->Clear();
    FUrls = QStringList{QString()};
    FSelStart = 0;
    FSelLength = 0;
    FCursorPos = 0;
}

// Takes ownership of a ready tree and lays it out once. A null root changes nothing. Unlike Clear
// it leaves FUrls as it is. Inside an outer batch the layout waits for that batch to end.
void TRFControl::ReplaceRoot(std::unique_ptr<TRFIDiv> aRoot)
{
    if (!aRoot || aRoot.get() == FItems.get())
        return;
    BeginUpdate();
    std::unique_ptr<TRFIDiv> old = std::move(FItems);
    FItems = std::move(aRoot);
    FItems->SetOwner(this);
    FItemUnderMouse = nullptr;
    FItemMousePressed = nullptr;
    FLastClickedItem = nullptr;
    FItemDrawFocus = nullptr;
    FSelStart = 0;
    FSelLength = 0;
    FCursorPos = 0;
    FScrollY = 0;
    // Nothing the last passes remembered belongs to the new tree.
    FRootMemo = TRFRootMemo();
    FBandTold = TBandTold();
    // The old items still know this view while they go: each one takes itself out of the
    // view's blink and animation lists.
    old->Clear();
    old.reset();
    EndUpdate();
}

// The parent is set before the root, so the first layout already knows the parent and its width.
// Without aOwner the view has neither owner nor parent, and the caller has to free it.
TRFControl *CreateViewWithRoot(TWinControl *aOwner, std::unique_ptr<TRFIDiv> aRoot)
{
    auto *view = new TRFControl(aOwner);
    if (aOwner)
        view->SetParent(aOwner);
    view->ReplaceRoot(std::move(aRoot));
    return view;
}

// ---------------------------------------------------------------- batches and formatting

void TRFControl::BeginUpdate()
{
    // A pending item-change timer is no longer needed, because the end of the batch formats
    // anyway.
    StopTimer(RF_TIMER_ITEM_CHANGE);
    FItemChangeTimerStarted = 0;
    if (FUpdateCount == 0) {
        StopAnimation();
        // The outermost call starts with fresh flags and asks for a format at once, so a batch
        // ends with a layout pass even when nothing was changed in it. Nested calls keep the flags
        // gathered so far.
        FUpdateInfo.nowCalled = rfucFormatNeed;
    }
    ++FUpdateCount;
}

void TRFControl::EndUpdate()
{
    // A call without a matching BeginUpdate is ignored, so the counter cannot go below zero.
    if (FUpdateCount <= 0)
        return;
    if (--FUpdateCount > 0)
        return;
    // Selection changes made during the batch were only flagged by DoSelChanged. They are told
    // once here, before the new layout is made.
    if (FUpdateInfo.nowCalled & rfucSelChange) {
        FUpdateInfo.nowCalled &= ~rfucSelChange;
        DoSelChanged();
    }
    if ((FUpdateInfo.nowCalled & rfucFormatNeed) || FFormatNeedCount > 0) {
        // Marks the layout pass as running. ChildResized looks at this flag and posts a message
        // instead of starting a second pass inside the first.
        FUpdateInfo.nowCalled |= rfucFormatting;
        // Counts as a resize pass only when no caller asked for a full format and the client width
        // equals that of the last pass. RFCM_IMAGES_DONE sets the remembered width to 0 to make
        // this test fail.
        const bool forResize =
            !(FUpdateInfo.nowCalled & rfucNotForResize) && TControl::ClientWidth() == FUpdateInfo.lastClientWidth;
        doFormatting(forResize);
        FUpdateInfo.nowCalled &= ~(rfucFormatting | rfucFormatNeed);
        FFormatNeedCount = 0;
    }
    FItemChangeCount = 0;
    // The scroll position comes after the format because its limits and the anchor's place depend
    // on the new total height.
    doRestoreScrollPosAfterFormat();
    if (FAutoHeightInfo && FAutoHeightInfo->AutoHeightPostpone() && HandleAllocated())
        PostMessage(Handle(), RFCM_APPLY_AUTO_HEIGHT, 0, 0);
    else
        DoApplyAutoHeight();
    Invalidate();
    // Flags are cleared only after the steps that read them. The sizes stored next describe the
    // finished layout; ChooseScrollAnchor compares against that total height at the next resize.
    FUpdateInfo.nowCalled = 0;
    FUpdateInfo.lastTotalHeight = FTotalHeight;
    FUpdateInfo.lastSelStart = FSelStart;
    FUpdateInfo.lastSelLength = FSelLength;
    FUpdateInfo.lastScrollY = FScrollY;
    // Rearms a request made through setNeedFormatAfter, then forgets its duration, so that a later
    // request with a longer time is accepted again.
    if (FNeedFormatDuration > 0) {
        StartTimer(RF_TIMER_FORMAT_AFTER, static_cast<UINT>(FNeedFormatDuration));
        FNeedFormatDuration = 0;
    }
}

// Requests a layout. Outside a batch it runs at once; inside one it is only noted. The first
// request in a batch returns 0 as well, so 0 does not prove that the layout is done. Later ones
// return a negative count: with one request noted the result is -2, then -3.
Integer TRFControl::Format(bool aForResize)
{
    if (FUpdateCount > 0 && FFormatNeedCount > 0) {
        if (!aForResize)
            FUpdateInfo.nowCalled |= rfucNotForResize;
        const Integer prev = FFormatNeedCount++;
        return -prev - 1;
    }
    BeginUpdate();
    if (!aForResize)
        FUpdateInfo.nowCalled |= rfucNotForResize;
    ++FFormatNeedCount;
    FUpdateInfo.nowCalled |= rfucFormatNeed;
    EndUpdate();
    return 0;
}

// Does the layout pass itself and returns 1, or -1 without a style table. Callers go through
// Format or EndUpdate, which also restore the scroll position and ask for the repaint.
Integer TRFControl::doFormatting(bool aForResize)
{
    if (!aForResize)
        FFormatNeedCount = 0;
    FUpdateInfo.lastClientWidth = TControl::ClientWidth();
    FUpdateInfo.lastClientHeight = TControl::ClientHeight();
    if (!FStyles) {
        Log(QStringLiteral("TRFControl.Format no styles !!!"), 0);
        return -1;
    }
    QElapsedTimer t;
    t.start();
    FStyles->ValidateFormatCanvas();
    StopAnimation();
    // The remembered widths and numbers describe one particular root; with another root they are
    // thrown away before use.
    if (FRootMemo.Root != FItems.get()) {
        FRootMemo = TRFRootMemo();
        FRootMemo.Root = FItems.get();
    }
    TRFFormatObj f;
    f.FScrollX = 0;
    f.FScrollY = FScrollY;
    f.FY = 0;
    f.FStyles = FStyles;
    f.FRootMemo = &FRootMemo;
    Integer width = TControl::ClientWidth();
    // An edge-aligned view may not have its parent's width yet; its own frame and scroll bar
    // still take their room, so a line never runs under the bar.
    if (Parent() && Align() != alClient && Align() != alNone)
        width = Parent()->ClientWidth() - std::max<Integer>(0, Width() - TControl::ClientWidth());
    // The layout width is never below what the root needs at least, so in a narrow window the
    // content is laid out wider than the client area instead of being squeezed.
    f.FWidth = std::max(width, RootMinWidth());
    FNormalPicList->scale(Scaler());
    FBigPicList->scale(Scaler());
    FItems->Format(f);
    // Byte positions are given after the layout and before OnFormatted, so a handler finds both
    // heights and positions up to date.
    NumberRoot();
    FTotalHeight = FItems->Height();
    FormatExtraItems(f);
    FLastFormatTime = static_cast<Integer>(t.elapsed());
    FUpdateInfo.nowCalled &= ~rfucFormatNeed;
    if (OnFormatted)
        OnFormatted(this);
    if (FFormatNeedCount > 0)
        --FFormatNeedCount;
    return 1;
}

// Finds the smallest width the root can take without asking the children already measured. With
// 100 children and a remembered maximum of 240, two appended ones needing 180 and 300 are the only
// ones measured, and the maximum becomes 300. A different change count or fewer children than
// remembered starts again from zero.
Integer TRFControl::RootMinWidth()
{
    TRFItems *root = FItems.get();
    TRFRootMemo &m = FRootMemo;
    const Integer n = root->Count();
    if (!m.MinKnown || m.MinChanges != root->ChangeCount() || m.MinCount > n) {
        m.ChildrenMin = 0;
        m.MinCount = 0;
    }
    m.ChildrenMin = std::max(m.ChildrenMin, root->ChildrenMinWidth(m.MinCount));
    m.MinCount = n;
    m.MinChanges = root->ChangeCount();
    m.MinKnown = true;
    return root->MinWidthAround(m.ChildrenMin);
}

// Numbers the tree for selection and search. The root takes position 0 and its children continue
// from 1 in one running counter. If the last pass ended at 41 after ten children, an appended
// eleventh starts at 41 and the first ten are not touched. Any other change, seen by the change
// count, numbers everything again.
void TRFControl::NumberRoot()
{
    TRFItems *root = FItems.get();
    TRFRootMemo &m = FRootMemo;
    const Integer n = root->Count();
    Integer counter = 0;
    Integer first = 0;
    if (m.Numbered && m.NumberedChanges == root->ChangeCount() && m.NumberedCount <= n && root->ByteStart() == 0) {
        // Only appended children: the others keep their numbers.
        counter = m.NumberedEnd;
        first = m.NumberedCount;
    } else {
        root->setByteStart(0);
        counter = 1; // the root's own position
    }
    for (Integer i = first; i < n; ++i)
        AssignBytePositions(root->GetItemByIndex(i), counter);
    root->setByteEnd(counter);
    m.Numbered = true;
    m.NumberedChanges = root->ChangeCount();
    m.NumberedCount = n;
    m.NumberedEnd = counter;
}

// Asks for a format after a delay; the earliest request wins. With 5000 ms pending, 8000 is
// ignored and 2000 replaces it. Zero asks for nothing.
void TRFControl::setNeedFormatAfter(Integer aDurationMs)
{
    if (aDurationMs == 0)
        return;
    if (FNeedFormatDuration > 0 && aDurationMs >= FNeedFormatDuration)
        return;
    FNeedFormatDuration = aDurationMs;
    StartTimer(RF_TIMER_FORMAT_AFTER, static_cast<UINT>(aDurationMs));
}

// Gathers item changes into one format: the first change starts a 180 ms timer, and later ones
// neither start another nor push it back. Inside a batch no timer is needed, since EndUpdate
// formats and resets the count.
void TRFControl::doItemChange(TRFItem *)
{
    ++FItemChangeCount;
    if (FUpdateCount == 0 && FItemChangeTimerStarted == 0 && HandleAllocated()) {
        // Zero stands for "no timer", so a tick count of zero is stored as 1.
        FItemChangeTimerStarted = std::max<uint64_t>(1, RFTickCount());
        StartTimer(RF_TIMER_ITEM_CHANGE, 180);
    }
}

bool TRFControl::FillRecParaStyle(TRFItem *aItem, Integer aParaID, TRFParaStyle &aStyle)
{
    // Local styles use ids from -99 downwards: -99 is index 0, -100 is index 1. An id beyond the
    // list falls through to the style table. The copy is scaled and the stored record is not, so a
    // DPI change needs no update of the list.
    const Integer local = -99 - aParaID;
    if (aParaID <= -99 && local < static_cast<Integer>(FLocalParaStyles.size())) {
        aStyle = FLocalParaStyles[static_cast<size_t>(local)];
        ScaleParaStyle(aItem ? aItem->Scaler() : Scaler(), aStyle);
        // A local bubble keeps its text inside the content area of its nine-patch picture,
        // as a style of the table does (the picture's offsets are its own pixels).
        if (FStyles)
            if (TNinePatchDrawer *d = FStyles->getNinePatchDrawerFrom(aStyle)) {
                const TRect &o = d->contentOffsets();
                aStyle.TextMargin.Left += o.Left;
                aStyle.TextMargin.Top += o.Top;
                aStyle.TextMargin.Right += o.Right;
                aStyle.TextMargin.Bottom += o.Bottom;
            }
        return true;
    }
    return TRFOwner::FillRecParaStyle(aItem, aParaID, aStyle);
}

// Stores an unscaled copy and returns its id: the first is -99, the third -101. Equal styles are
// not merged, so each call adds a record.
Integer TRFControl::addLocalParaStyleNo(const TRFParaStyle &aParaStyle)
{
    FLocalParaStyles.push_back(aParaStyle);
    return -99 - (static_cast<Integer>(FLocalParaStyles.size()) - 1);
}

// Gives the caller a paragraph record to edit for one container. A container that already has a
// local style gets that record; otherwise its table style is copied and the container is switched
// to the copy's id, so the table stays unchanged. The caller formats afterwards to see the change.
PRFParaStyle TRFControl::setLocalParaStyleFor(TRFItem *aItem)
{
    // The record is changed in place by the caller: what was laid out with it is not kept.
    if (aItem)
        aItem->MarkLayoutDirty();
    auto *c = dynamic_cast<TRFItems *>(aItem);
    // An item that is no container has no paragraph style. The scratch record lets the caller
    // write without a null check, but what is written there has no effect on the view.
    if (!c) {
        InitParaStyle(FScratchParaStyle);
        return &FScratchParaStyle;
    }
    const Integer id = c->ParaID();
    const Integer local = -99 - id;
    if (id <= -99 && local < static_cast<Integer>(FLocalParaStyles.size()))
        return &FLocalParaStyles[static_cast<size_t>(local)];
    TRFParaStyle copy;
    InitParaStyle(copy);
    if (FStyles)
        FStyles->defFillRecParaStyle(id, copy);
    const Integer newId = addLocalParaStyleNo(copy);
    c->SetParaID(newId);
    return &FLocalParaStyles[static_cast<size_t>(-99 - newId)];
}

// Measures the tree for a given maximum width and returns the width it came to, or 0 without
// styles. It overwrites the layout, the byte positions and the total height, so a real format must
// follow before painting.
Integer TRFControl::doPreFormatting(Integer aMaxWidth)
{
    if (!FStyles) {
        Log(QStringLiteral("TRFControl.Format no styles !!!"), 0);
        return 0;
    }
    QElapsedTimer t;
    t.start();
    FStyles->ValidateFormatCanvas();
    StopAnimation();
    TRFFormatObj f;
    f.FWidth = aMaxWidth;
    f.FY = 0;
    f.FStyles = FStyles;
    f.FCalcWrapWidthNow = true;
    // A measuring pass lays the root out otherwise: the next real pass starts afresh.
    FRootMemo = TRFRootMemo();
    FItems->Format(f);
    Integer counter = 0;
    AssignBytePositions(FItems.get(), counter);
    FTotalHeight = FItems->Height();
    FLastFormatTime = static_cast<Integer>(t.elapsed());
    FUpdateInfo.nowCalled &= ~rfucFormatNeed;
    // Leaves a format request behind: EndUpdate sees a positive count and lays the tree out for
    // the real width.
    ++FFormatNeedCount;
    return FItems->Width();
}

Integer TRFControl::GetUrlID(const QString &aUrl)
{
    if (aUrl.isEmpty())
        return -1;
    for (Integer i = 1; i < FUrls.size(); ++i)
        if (FUrls[i].compare(aUrl, Qt::CaseInsensitive) == 0)
            return i;
    FUrls << aUrl;
    return static_cast<Integer>(FUrls.size()) - 1;
}

// Appends without looking for an equal entry, so the same address can get several ids; GetUrlID
// then finds the first.
Integer TRFControl::AddUrl(const QString &aUrl)
{
    FUrls << aUrl;
    return static_cast<Integer>(FUrls.size()) - 1;
}

void TRFControl::doRestoreScrollPosAfterFormat()
{
    // Reads the anchor left by ChooseScrollAnchor: 0 means none was chosen, 1 or anything below -1
    // the top, -1 or a position past the content the bottom, and any other value a byte position
    // whose line is to stay where it was.
    const Integer v = FUpdateInfo.lastRestoreScrollByte;
    if (v == 0)
        // A negative position is short content standing at the bottom: re-applied as is it
        // would become 0 and jump to the top at every resize.
        ScrollTo(std::max(FScrollY, 0));
    else if (v == 1 || v < -1)
        ScrollTo(0);
    else if (v == -1 || v >= ContentEnd())
        ScrollTo(FTotalHeight);
    else {
        if (!FItems->GetItemAtBytePos(v))
            return;
        const TRect c = FItems->GetCursorExtent(v);
        const Integer lch = FUpdateInfo.lastClientHeight > 0 ? FUpdateInfo.lastClientHeight : 1;
        const double d = double(TControl::ClientHeight()) *
                         (FUpdateInfo.lastRestoreScrollByteTopCursorPos.Y - FUpdateInfo.lastScrollY) / lch;
        // Puts the anchor line back at its old distance from the window's top. With the height
        // unchanged, a line at 500 under a scroll position of 400 stood 100 pixels down; if it now
        // lies at 650, the view scrolls to 550.
        ScrollTo(c.Top - static_cast<Integer>(std::nearbyint(d)));
    }
    FUpdateInfo.lastRestoreScrollByte = 0;
}

// Remembers what the user is looking at before a resize. The default is the top, or the bottom
// with rfoScrollBottom, and it stays when the view is empty or its content fits. Otherwise the
// item in the middle of the window becomes the anchor. It needs the old layout and the old client
// size.
void TRFControl::ChooseScrollAnchor()
{
    const bool bottom = Options & rfoScrollBottom;
    FUpdateInfo.lastRestoreScrollByte = bottom ? -1 : 1;
    FUpdateInfo.lastRestoreScrollByteTopCursorPos = TPoint(0, 0);
    FUpdateInfo.lastScrollY = FScrollY;
    FUpdateInfo.lastClientHeight = TControl::ClientHeight();
    if (FItems->Count() == 0 || FUpdateInfo.lastClientHeight >= FUpdateInfo.lastTotalHeight)
        return;
    if (bottom) {
        // A view that scrolls to the bottom keeps sticking there while it stands at the end.
        if (FUpdateInfo.lastTotalHeight > 0 &&
            FUpdateInfo.lastScrollY + FUpdateInfo.lastClientHeight >= FUpdateInfo.lastTotalHeight)
            return;
        // Follows the last children down to the innermost container. When the top of that
        // container is already above the window's lower edge, the view still counts as being at
        // the end and keeps the bottom anchor.
        TRFItems *deep = FItems.get();
        while (auto *c = dynamic_cast<TRFItems *>(deep->getLast()))
            deep = c;
        if (deep != FItems.get() && deep->Top() < FScrollY + TControl::ClientHeight())
            return;
    }
    const Integer pos = GetOffsetAt(TControl::ClientWidth() / 2, TControl::ClientHeight() / 2);
    if (!FItems->GetItemAtBytePos(pos))
        return;
    const TRect c = FItems->GetCursorExtent(pos);
    FUpdateInfo.lastRestoreScrollByte = pos;
    FUpdateInfo.lastRestoreScrollByteTopCursorPos = TPoint(c.Left, c.Top);
}

void TRFControl::SetBounds(Integer aLeft, Integer aTop, Integer aWidth, Integer aHeight)
{
    // A resize is wrapped in a batch so that the anchor is taken from the old layout, the size
    // changes next, and one format follows. Taking the anchor after the inherited call would mix
    // old item places with the new client size. Inside a running batch, without a parent or with
    // an empty tree just the bounds are set.
    if (Parent() && HandleAllocated() && FItems && FItems->Count() > 0 && FUpdateCount == 0) {
        BeginUpdate();
        ChooseScrollAnchor();
        TDPIAwareCustomControl::SetBounds(aLeft, aTop, aWidth, aHeight);
        Format(true);
        EndUpdate();
        return;
    }
    TDPIAwareCustomControl::SetBounds(aLeft, aTop, aWidth, aHeight);
}

void TRFControl::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    // The batch keeps any SetBounds made by the inherited call on its plain path, so the content
    // is laid out once, after the items have been marked for the new density.
    BeginUpdate();
    TDPIAwareCustomControl::ChangeScale(aM, aD, aIsDpiChange);
    // Items measured at the old density initialise themselves again: every size is
    // measured anew, pictures and containers included.
    WalkItems(FItems.get(), [](TRFItem *aItem) {
        aItem->Exclude(dipInited);
        aItem->MarkLayoutDirty();
    });
    Format(false);
    EndUpdate();
}

// ---------------------------------------------------------------- scrolling

bool TRFControl::ScrollTo(Integer aY, bool aByUserAction)
{
    // Keeps the position within the content. With a total of 1000 and a client height of 300, 900
    // becomes 700 and -20 becomes 0. Content of 200 in the same window turns 0 into -100, which
    // shows it 100 pixels lower, standing at the bottom, unless FShortContentAtTop turns that back
    // to 0.
    if (aY < 0)
        aY = 0;
    else
        aY = std::min(aY, FTotalHeight - TControl::ClientHeight());
    if (FShortContentAtTop && aY < 0)
        aY = 0;
    if (aY == FScrollY)
        return false;
    FScrollY = aY;
    // During a batch the new position is stored and flagged, while telling the items, moving the
    // scroll bars and repainting are left out, because the layout may still change.
    if (FUpdateCount > 0) {
        FUpdateInfo.nowCalled |= rfucScrollChange;
        return true;
    }
    NotifyVisibleItems(aByUserAction);
    // The recorded blink places belong to the old scroll position; the next full paint collects
    // them anew.
    FBlinkItems.clear();
    UpdateScrollBars();
    Invalidate();
    return true;
}

void TRFControl::SetShortContentAtTop(bool aValue)
{
    if (aValue == FShortContentAtTop)
        return;
    FShortContentAtTop = aValue;
    // The limits applied again to the present position move short content at once.
    ScrollTo(FScrollY);
}

// Scrolls only as far as needed to show a byte range; a range already in view moves nothing. A
// range starting above the window is put at the top with the margin.
void TRFControl::ScrollToByteRange(Integer aStart, Integer aLen)
{
    const TRect cs = FItems->GetCursorExtent(aStart);
    const TRect ce = FItems->GetCursorExtent(RangeEnd(aStart, aLen));
    const Integer ch = TControl::ClientHeight();
    const Integer bandBottom = FScrollY + ch;
    // Shows the end of a range below the window, or its start when range and margins do not fit.
    // In a window of 300, a range from 500 to 540 scrolls to 280, leaving 40 below it; one from
    // 500 to 800 needs 380 and scrolls to 460.
    auto toEnd = [&] {
        if (ce.Bottom - cs.Top + 2 * kScrollMargin > ch)
            ScrollTo(cs.Top - kScrollMargin);
        else
            ScrollTo(ce.Bottom + kScrollMargin - ch);
    };
    if (cs.Top < FScrollY)
        ScrollTo(cs.Top - kScrollMargin);
    else if (cs.Bottom > bandBottom || ce.Bottom > bandBottom)
        toEnd();
}

// Brings an item into view and can mark it with a frame for 2200 ms. At most one item is marked at
// a time, so earlier marks are removed first. Null does nothing.
void TRFControl::ScrollToItem(TRFItem *aItem, bool aHighLiteItem, double aDY)
{
    if (!aItem)
        return;
    FItemDrawFocus = aItem;
    bool hadMark = false;
    WalkItems(FItems.get(), [&](TRFItem *aIt) {
        hadMark = hadMark || aIt->Has(dipHighLiteScrolledToThis);
        aIt->Exclude(dipHighLiteScrolledToThis);
    });
    if (aHighLiteItem) {
        aItem->Include(dipHighLiteScrolledToThis);
        StartTimer(RF_TIMER_HIGHLIGHT, 2200);
    } else if (hadMark) {
        Invalidate();
    }
    const TRect r = aItem->ItemRect(false);
    const Integer ch = TControl::ClientHeight();
    const Integer free = ch - r.Height();
    Integer offset = 0;
    if (free >= 0) {
        // aDY has two meanings: from 0.01 to 0.5 it is a share of the free height, above 0.99 a
        // number of pixels capped at half of that height, and other values give no offset. With
        // 300 pixels free, 0.2 gives 60, 120 gives 120 and 500 gives 150.
        if (aDY >= 0.01 && aDY <= 0.5)
            offset = static_cast<Integer>(free * aDY);
        else if (aDY > 0.99)
            offset = std::min(static_cast<Integer>(aDY), free / 2);
    }
    // An item that fits and starts below the scroll position is moved only if its bottom is cut
    // off, and then to the lower edge. One starting above, or taller than the window, is aligned
    // by its top.
    if (r.Top >= FScrollY && r.Height() <= ch) {
        if (r.Bottom > FScrollY + ch)
            ScrollTo(r.Bottom + offset - ch);
        else
            Invalidate();
    } else {
        ScrollTo(r.Top - offset);
    }
}

TRFItem *TRFControl::GetItemByStrTag(const QString &aStrTag)
{
    // A failing search counts as "not found", so callers have only null to check.
    try {
        return FItems->GetItemByStrTag(aStrTag);
    } catch (...) {
        return nullptr;
    }
}

void TRFControl::ScrollToItemWithStrTag(const QString &aStrTag)
{
    if (TRFItem *it = GetItemByStrTag(aStrTag))
        ScrollToItem(it, false, 0.2);
}

// A label is stored in the address list, and its index there is the mark id the item carries. The
// name is compared without regard to case, and an unknown label leaves the view where it is.
void TRFControl::ScrollToLabel(const QString &aLabelName)
{
    Integer id = -1;
    for (Integer i = 1; i < FUrls.size(); ++i)
        if (FUrls[i].compare(aLabelName, Qt::CaseInsensitive) == 0) {
            id = i;
            break;
        }
    if (id <= 0)
        return;
    if (TRFItem *c = FItems->GetItemByMarkID(id))
        ScrollToItem(c, false, 0.2);
}

void TRFControl::ScrollToMarkID(Integer aMarkID, Integer aDY)
{
    if (TRFItem *c = FItems->GetItemByMarkID(aMarkID))
        ScrollTo(c->ItemRect(false).Top - aDY);
}

// Goes down from the root, taking at each level the first child that crosses the window, and
// returns the deepest item found. An item ending exactly at the upper edge does not count. When no
// child crosses the window the root itself is returned, never null.
TRFItem *TRFControl::GetFirsVisibleItem() const
{
    const Integer top = FScrollY;
    const Integer bottom = FScrollY + TControl::ClientHeight();
    TRFItems *c = FItems.get();
    TRFItem *found = c;
    while (c) {
        TRFItem *hit = nullptr;
        for (Integer i = 0; i < c->Count(); ++i) {
            TRFItem *it = c->GetItemByIndex(i);
            const TRect r = it->ItemRect(false);
            if ((r.Top >= top && r.Top < bottom) || (r.Top < top && r.Bottom > top)) {
                hit = it;
                break;
            }
        }
        if (!hit)
            break;
        found = hit;
        c = dynamic_cast<TRFItems *>(hit);
    }
    return found;
}

void TRFControl::NotifyVisibleItems(bool)
{
    const Integer ch = TControl::ClientHeight();
    TRFItems *root = FItems.get();
    const Integer n = root->Count();
    // Every item of a long list is visited: a container is known by one cast, its children
    // walked from it.
    const auto tell = [&](const auto &aSelf, TRFItem *aItem) -> void {
        if (!aItem)
            return;
        if (TRFItems *box = aItem->AsItems()) {
            box->Perform(RFM_VISIBLE_BAND, static_cast<WPARAM>(FScrollY), static_cast<LPARAM>(ch));
            for (Integer i = 0; i < box->Count(); ++i)
                aSelf(aSelf, box->GetItemByIndex(i));
        } else
            aItem->VisibleBandTold(FScrollY, ch);
    };
    // A container that heard of this band in the place it still has learns nothing new:
    // when only children were appended since, only they are told.
    TBandTold &told = FBandTold;
    // With 200 children told at the same scroll position and height, three appended ones make just
    // indexes 200 to 202 be visited. A scroll, a resize, another root or a different change count
    // tells the whole tree again.
    Integer first = 0;
    if (told.Root == root && told.ScrollY == FScrollY && told.Height == ch && told.Changes == root->ChangeCount() &&
        told.Count <= n) {
        first = told.Count;
    } else {
        root->Perform(RFM_VISIBLE_BAND, static_cast<WPARAM>(FScrollY), static_cast<LPARAM>(ch));
    }
    for (Integer i = first; i < n; ++i)
        tell(tell, root->GetItemByIndex(i));
    told = TBandTold{root, FScrollY, ch, root->ChangeCount(), n};
}

bool TRFControl::DoMouseWheel(TShiftState aShift, Integer aWheelDelta, const TPoint &aMousePos)
{
    if (TDPIAwareCustomControl::DoMouseWheel(aShift, aWheelDelta, aMousePos))
        return true;
    // Returning false leaves the wheel message unhandled when there is nothing to scroll or Shift
    // is held.
    if (FTotalHeight < 0 || FTotalHeight <= TControl::ClientHeight() || (aShift & ssShift))
        return false;
    const double notches = aWheelDelta / 120.0;
    // One notch is a delta of 120. With three lines per notch it moves 54 pixels, and with Ctrl a
    // whole client height. A positive delta scrolls up, hence the subtraction below.
    const double step = (aShift & ssCtrl) ? notches * TControl::ClientHeight() : notches * WheelScrollLines * 18;
    ScrollTo(FScrollY - static_cast<Integer>(step), true);
    return true;
}

// ---------------------------------------------------------------- painting

void TRFControl::Paint()
{
    TCanvas &c = Canvas();
    // Three kinds of paint share this method: animation frames alone, blinking entries alone, or
    // everything. The first two draw over what is on screen at the origin the last full paint
    // stored, so they must give way whenever FNeedFullPaint is set.
    if (FAnimationPaintItems && !FNeedFullPaint) {
        c.SetOrigin(FPaintOrigin);
        c.IntersectClipRect(Rect(0, 0, TControl::ClientWidth() - FPaintOrigin.X, TControl::ClientHeight() - FPaintOrigin.Y));
        PaintAnimationFrames(c);
        c.SetOrigin(Point(0, 0));
        return;
    }
    if (FBlinkPaintPending && !FNeedFullPaint) {
        c.SetOrigin(FPaintOrigin);
        c.IntersectClipRect(Rect(0, 0, TControl::ClientWidth() - FPaintOrigin.X, TControl::ClientHeight() - FPaintOrigin.Y));
        DrawBlinkEntries(c);
        c.SetOrigin(Point(0, 0));
        return;
    }
    // A full paint collects the blinking items afresh, so the timer is stopped here and armed
    // again at the end from the new list.
    if (!FBlinkItems.empty())
        StopBlinkTimer();
    TRect r = ClientRect();
    if (FFrameBgObj)
        r = FFrameBgObj->draw(c, r);
    if (!FStyles) {
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(clWhite);
        c.FillRect(r);
        c.Font().SetColor(clRed);
        c.TextOut(r.Left, r.Top, QStringLiteral("Error: Styles object not found"));
        return;
    }
    // Inside a batch the tree may be half changed, so no item is drawn; EndUpdate invalidates the
    // view and the content is painted then.
    if (FUpdateCount > 0)
        return;
    FNeedFullPaint = false;
    FPaintOrigin = Point(r.Left, r.Top);
    TDrawRec rec;
    rec.Kind = rfdkNormal;
    rec.ScrollY = FScrollY;
    rec.ClientWidth = r.Width();
    rec.ClientHeight = r.Height();
    const bool hideSel = Options & (rfoDisableTextSelection | rfoHideSelection);
    // A start of -1 with length 0 tells the items to draw no selection, though the view still
    // keeps its own.
    rec.SelStart = hideSel ? -1 : FSelStart;
    rec.SelLength = hideSel ? 0 : FSelLength;
    rec.Styles = FStyles;
    rec.showBlinkState = IsBlinkOnPhase(RFTickCount());
    if (DefaultBackgroundIndex < 0) {
        if (!IsNoneColor(Color()) && !(FFrameBgObj && !IsNoneColor(FFrameBgObj->BgColor()))) {
            c.Brush().SetStyle(bsSolid);
            c.Brush().SetColor(Color());
            c.FillRect(r);
        }
    } else {
        TRect bg = r;
        // The background area begins higher by the view's own Top, so the picture is laid out from
        // the parent's upper edge and not from the view's.
        bg.Top -= Top();
        DrawBackgroundImage(c, bg, bg, FStyles->BgPicList(), FStyles->GetBackground(DefaultBackgroundIndex));
    }
    // Items draw as if the content area began at 0,0. The clip keeps them off the frame, and the
    // origin must be put back before returning.
    c.SetOrigin(Point(r.Left, r.Top));
    c.IntersectClipRect(Rect(0, 0, r.Width(), r.Height()));
    // What blinks is what this paint draws blinking: an item that no longer blinks (a badge
    // whose count went) leaves the blink steps.
    FBlinkItems.clear();
    FItems->Draw(c, rec);
    if (TRFItems *extra = getExtraItems())
        extra->Draw(c, rec);
    // The cursor is drawn only in a focused view with a visible, non-empty selection. Its extent
    // is in content coordinates, so the scroll position is taken off before drawing.
    if (Focused() && FSelLength > 0 && !hideSel) {
        TRect caret = FItems->GetCursorExtent(FCursorPos);
        caret = Rect(caret.Left, caret.Top - FScrollY, caret.Right, caret.Bottom - FScrollY);
        if (!caret.IsEmpty() && caret.Bottom >= 0 && caret.Top < r.Height())
            c.XorFillRect(caret, RGBColor(225, 225, 225));
    }
    c.SetOrigin(Point(0, 0));
    ArmBlinkTimer();
}

void TRFControl::DoDrawItemBackground(TRFItem *aItem, TCanvas &aCanvas, const TRect &aRect, TDrawRec &, const TRFParaStyle &)
{
    if (!aItem->Has(dipHighLiteScrolledToThis))
        return;
    const TScaled *sc = Scaler();
    const Integer w = sc ? sc->px(1) : 1;
    TRect r = aRect;
    r.Top += sc ? sc->px(1) : 1;
    r.Right -= sc ? sc->px(2) : 2;
    DrawFrameRect(aCanvas, r, FColorHighLiteItemScrollTo, w);
}

// ---------------------------------------------------------------- timers and messages

void TRFControl::StartTimer(UINT_PTR aId, UINT aMs)
{
    // Without a window handle no timer starts, so a caller that records a running timer must check
    // the handle itself, as doItemChange does. Starting an id that already runs restarts its
    // period.
    if (HandleAllocated())
        SetTimer(Handle(), aId, aMs);
}

void TRFControl::StopTimer(UINT_PTR aId)
{
    if (HandleAllocated())
        KillTimer(Handle(), aId);
}

void TRFControl::OnTimerMsg(UINT_PTR aId)
{
    // Auto-scrolling is the one repeating timer here. The others are stopped on their first tick
    // and have to be started again when needed.
    if (aId == RF_TIMER_AUTO_SCROLL) {
        AutoScrollStep();
        return;
    }
    StopTimer(aId);
    switch (aId) {
    case RF_TIMER_HIGHLIGHT:
        WalkItems(FItems.get(), [](TRFItem *aItem) { aItem->Exclude(dipHighLiteScrolledToThis); });
        Invalidate();
        break;
    case RF_TIMER_ITEM_CHANGE:
        FItemChangeTimerStarted = 0;
        if (FItemChangeCount > 0 && FUpdateCount == 0)
            Format(false);
        break;
    case RF_TIMER_FORMAT_AFTER:
        Format(false);
        break;
    case RF_TIMER_BLINK:
        FBlinkTimerArmed = false;
        BlinkStep();
        break;
    case RF_TIMER_SINGLE_CLICK:
        // The single click is reported late, and only if the pointer is still on the clicked item.
        // DblClick and MouseLeave stop this timer, which drops the report.
        if (FLastClickedItem && FLastClickedItem == FItemUnderMouse)
            FLastClickedItem->Perform(RFM_SINGLE_CLICK, 0, 0);
        break;
    default:
        break;
    }
}

// Closes one level of event handling. Items removed meanwhile are freed when the outermost level
// ends, because code further up the call chain may still hold pointers to them.
void TRFControl::EndItemEvent()
{
    if (--FItemEventDepth > 0)
        return;
    FItemEventDepth = 0;
    // Freed one by one: an item may still reach its neighbours while it goes.
    while (FRemovedItems && FRemovedItems->Count() > 0)
        FRemovedItems->Delete(FRemovedItems->Count() - 1);
}

// Takes over an item removed while an event is handled. True means the view now owns it and the
// caller must not free it. False means the caller frees it: outside an event, while the view is
// destroyed, or when the item already lies in the removed list and is really going.
bool TRFControl::KeepRemovedItem(TRFItem *aItem)
{
    if (FItemEventDepth <= 0 || FDestroying || !aItem || aItem->Parent() == FRemovedItems.get())
        return false;
    // The view forgets the item and everything in it now, as their freeing would make it.
    std::vector<TRFItem *> gone;
    ForEachRFItem(&gone, aItem);
    for (TRFItem *it : gone)
        DoBeforeRemoveItem(it);
    if (!FRemovedItems) {
        FRemovedItems = std::make_unique<TRFItems>(nullptr);
        FRemovedItems->SetOwner(this);
    }
    FRemovedItems->AddItem(aItem, true);
    return true;
}

void TRFControl::DragOver(TComponent *aSource, Integer X, Integer Y, TDragState aState, bool &aAccept)
{
    // The scope keeps items that a drag handler removes alive until the handler has returned.
    const TRFItemEventScope event(this);
    TDPIAwareCustomControl::DragOver(aSource, X, Y, aState, aAccept);
}

void TRFControl::DragDrop(TComponent *aSource, Integer X, Integer Y)
{
    const TRFItemEventScope event(this);
    TDPIAwareCustomControl::DragDrop(aSource, X, Y);
}

void TRFControl::WndProc(TMessage &aMessage)
{
    const TRFItemEventScope event(this);
    if (InputWndProc(aMessage))
        return;
    switch (aMessage.Msg) {
    case WM_TIMER:
        TDPIAwareCustomControl::WndProc(aMessage);
        OnTimerMsg(static_cast<UINT_PTR>(aMessage.WParam));
        return;
    case WM_ERASEBKGND:
        // Reports the background as erased: Paint fills it itself, and an extra erase before it
        // would flicker.
        aMessage.Result = 1;
        return;
    case WM_LBUTTONDBLCLK:
        // Click and DblClick look for the word or line at FMouseDownPt, so the point is stored
        // before the inherited handling runs.
        FMouseDownPt = Point(GET_X_LPARAM(aMessage.LParam), GET_Y_LPARAM(aMessage.LParam));
        break;
    case kWmCopy:
        CopyToClipBoard();
        return;
    case kWmGetTextLength:
        aMessage.Result = ContentEnd();
        return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        TDPIAwareCustomControl::WndProc(aMessage);
        // The cursor is drawn only while the view has the focus, so both gaining and losing it
        // need a repaint.
        Invalidate();
        return;
    case RFCM_FORMAT_NOW:
        Format(false);
        return;
    case CM_VISIBLECHANGED:
        TDPIAwareCustomControl::WndProc(aMessage);
        if (!aMessage.WParam)
            ClearCache();
        return;
    case RFCM_IMAGES_DONE:
        BeginUpdate();
        // A width of 0 does not match the real one, so the pass that follows does not count as a
        // mere resize.
        FUpdateInfo.lastClientWidth = 0;
        Format(true);
        EndUpdate();
        if (OnImagesDone)
            OnImagesDone(this);
        return;
    default:
        break;
    }
    TDPIAwareCustomControl::WndProc(aMessage);
}

// ---------------------------------------------------------------- selection

void TRFControl::SetSelBounds(Integer aSelStart, Integer aSelLength, bool aAllowScroll)
{
    // Puts a selection within the content and is the place where it gets stored. Length -1 means
    // up to the end and other negative lengths mean 0. In content ending at 100, a start of 90
    // with length 30 gives length 10. With selecting disabled only the cursor remains.
    const Integer end = ContentEnd();
    const Integer s = std::clamp(aSelStart, 0, end);
    Integer l = aSelLength;
    if (l == -1)
        l = end - s;
    else if (l < 0)
        l = 0;
    else if (l > end - s)
        l = end - s;
    if (Options & rfoDisableTextSelection)
        l = 0;
    // The cursor is kept inside the selection. This happens before the test for "nothing changed",
    // so the cursor can be corrected even when no event follows.
    if (FCursorPos < s)
        FCursorPos = s;
    else if (FCursorPos > s + l)
        FCursorPos = s + l;
    if (s == FSelStart && l == FSelLength)
        return;
    FSelStart = s;
    FSelLength = l;
    DoSelChanged();
    if (aAllowScroll)
        ScrollToByteRange(FCursorPos, 0);
    Invalidate();
}

// Selects between a moving end, which becomes the cursor, and a fixed one, in either order. A
// cursor of 20 with an end of 50 selects 30 positions from 20 and leaves the cursor at 20, which
// tells the next Shift action that 50 is the fixed end.
void TRFControl::SetSelection2(Integer aCursorBytePos, Integer aEndBytePos, bool aAllowScroll)
{
    const Integer end = ContentEnd();
    const Integer c = std::clamp(aCursorBytePos, 0, end);
    const Integer e = std::clamp(aEndBytePos, 0, end);
    FCursorPos = c;
    SetSelBounds(std::min(c, e), std::abs(c - e), aAllowScroll);
}

void TRFControl::SetCursorPos(Integer aValue)
{
    if (aValue == FCursorPos)
        return;
    FCursorPos = std::max(0, aValue);
    SetSelBounds(FCursorPos, 0, true);
}

void TRFControl::SelectAll()
{
    SetSelBounds(0, ContentEnd(), false);
}

void TRFControl::DoSelChanged()
{
    if (FUpdateCount > 0) {
        FUpdateInfo.nowCalled |= rfucSelChange;
        return;
    }
    if (OnSelChanged)
        OnSelChanged(this);
}

// A link may be split into several items. Neighbouring siblings with the same address id and the
// link flag are joined to it on both sides; the first that differs ends the range. An item without
// an address gives a start of -1.
TRFRange TRFControl::GetLinkRange(TRFItem *aNearItem) const
{
    if (!aNearItem || aNearItem->UrlID() < 0)
        return MakeRange(-1, 0);
    const Integer id = aNearItem->UrlID();
    Integer start = aNearItem->ByteStart();
    Integer end = start + aNearItem->GetByteLen();
    for (TRFItem *s = aNearItem->getPrevSiblingItem(); s && s->UrlID() == id && s->Has(dipLink); s = s->getPrevSiblingItem())
        start = s->ByteStart();
    for (TRFItem *s = aNearItem->getNextSiblingItem(); s && s->UrlID() == id && s->Has(dipLink); s = s->getNextSiblingItem())
        end = s->ByteStart() + s->GetByteLen();
    return MakeRange(start, end - start);
}

// Takes client coordinates and adds the scroll position for the items. The result is 0 for a point
// on aNearItem, negative before it and positive after it. The extra tree counts only on an exact
// hit; otherwise the main tree answers.
Integer TRFControl::GetIsPointIn(Integer X, Integer Y, TRFItem *&aNearItem)
{
    aNearItem = nullptr;
    const TPoint pt = Point(X, Y + FScrollY);
    // The extra tree lies over the main one.
    if (TRFItems *extra = getExtraItems()) {
        TRFItem *near = nullptr;
        if (extra->GetIsPointIn(pt, near) == 0 && near) {
            aNearItem = near;
            return 0;
        }
    }
    return FItems->GetIsPointIn(pt, aNearItem);
}

Integer TRFControl::GetOffsetAt(Integer X, Integer Y)
{
    if (!FStyles) {
        Log(QStringLiteral("TRFControl.GetOffsetAt no styles !!!"));
        return 0;
    }
    const TRect rr = FItems->ItemRect(false);
    // A point beside the content is moved to its nearest edge, so dragging past the left or right
    // side still gives a position on that line.
    X = std::clamp(X, rr.Left, rr.Left + rr.Width());
    const TPoint pt = Point(X, Y + FScrollY);
    TRFItem *near = nullptr;
    const Integer res = FItems->GetIsPointIn(pt, near);
    if (!near)
        return 0;
    if (res == 0)
        return near->GetBytePosAt(FStyles, pt);
    if (res < 0)
        return near->ByteStart();
    return near->ByteStart() + near->GetByteLen();
}

// Finds the word (aWordOrSupply) or the line around a point. DblClick asks for the word, and a
// further click soon after asks for the line. A point on no item gives an empty range at that
// item's near edge, and an empty tree a start of -1.
TRFRange TRFControl::GetRangeAt(Integer X, Integer Y, bool aWordOrSupply)
{
    TRFItem *near = nullptr;
    const Integer hit = GetIsPointIn(X, Y, near);
    if (!near)
        return MakeRange(-1, 0);
    if (hit < 0)
        return MakeRange(near->ByteStart(), 0);
    if (hit > 0)
        return MakeRange(near->ByteStart() + near->GetByteLen(), 0);
    const Integer p = GetOffsetAt(X, Y);
    Integer L = p, R = p;
    auto search = [aWordOrSupply](TRFIText *t, Integer aFrom, bool aLtr) {
        return aWordOrSupply ? t->GetWordBreakOffs(aFrom, aLtr) : t->GetLineBreakOffs(aFrom, aLtr);
    };
    // A negative L or R means that this text item holds no break on that side, so the search goes
    // on through its siblings.
    if (auto *t = dynamic_cast<TRFIText *>(near)) {
        L = search(t, p - 1, false);
        R = search(t, p, true);
    }
    TRFItems *parent = near->Parent();
    if (!parent)
        return MakeRange(p, 0);
    if (L < 0) {
        if (near->Has(dipSameAsPrew)) {
            for (TRFItem *s = near->getPrevSiblingItem(); s && L < 0; s = s->getPrevSiblingItem()) {
                auto *st = dynamic_cast<TRFIText *>(s);
                if (s->Has(dipSameAsPrew) && st)
                    L = search(st, -1, false);
                else
                    L = s->ByteStart() + s->GetByteLen();
                if (!s->Has(dipSameAsPrew))
                    break;
            }
        } else {
            L = near->ByteStart();
        }
        if (L < 0)
            L = parent->ByteStart();
    }
    if (R < 0) {
        // Goes right through the text items that continue the line until one has a break. An item
        // that starts a line of its own, or is no text, ends the range at its start; with no
        // sibling left the parent's end is used.
        for (TRFItem *s = near->getNextSiblingItem(); s && R < 0; s = s->getNextSiblingItem()) {
            auto *st = dynamic_cast<TRFIText *>(s);
            if (s->Has(dipSameAsPrew) && st)
                R = search(st, -1, true);
            else
                R = s->ByteStart();
        }
        if (R < 0)
            R = parent->ByteEnd();
    }
    return MakeRange(L, R - L);
}

QString TRFControl::GetTextByRange(TRFRange aRange, bool aConvertForOut) const
{
    QString out;
    if (aRange.Length < 1)
        return out;
    bool stop = false;
    std::function<void(TRFItem *)> walk = [&](TRFItem *aItem) {
        if (stop)
            return;
        TRFRange common;
        // The result of GetCrossRange steers the walk: -2 ends it, -1 skips the item with its
        // children, 1 takes the whole text, and the remaining case takes a part. The stop relies
        // on items being visited in the order of their positions.
        const Integer cross = aItem->GetCrossRange(aRange.Start, aRange.Length, &common);
        if (cross == -2) {
            stop = true;
            return;
        }
        if (cross == -1)
            return;
        TRFItems *parent = aItem->Parent();
        // For output a line break goes before an item that begins a new line. The first child of a
        // container gets none, and neither does the very first text, so the result does not start
        // with an empty line.
        if (aConvertForOut && parent && parent->IndexOf(aItem) > 0 &&
            (!aItem->Has(dipSameAsPrew) || aItem->Has(dipLineBreak)) && !out.isEmpty())
            out += QStringLiteral("\r\n");
        if (auto *c = dynamic_cast<TRFItems *>(aItem)) {
            for (Integer i = 0; i < c->Count() && !stop; ++i)
                walk(c->GetItemByIndex(i));
            return;
        }
        // Only text items can be cut. Another item that is just partly inside the range adds
        // nothing.
        if (cross == 1)
            out += aItem->GetText();
        else if (dynamic_cast<TRFIText *>(aItem))
            out += aItem->GetText().mid(common.Start - aItem->ByteStart(), common.Length);
    };
    for (Integer i = 0; i < FItems->Count() && !stop; ++i)
        walk(FItems->GetItemByIndex(i));
    return out;
}

namespace {

// The code point that ends just before aAt or starts at aAt (a surrogate pair read whole).
char32_t RFCodePointBefore(QStringView aText, qsizetype aAt)
{
    // Needs aAt of at least 1. Reading the pair whole matters for the word test: a letter outside
    // the basic plane counts as a letter, while its low half alone would not.
    const char16_t c = aText[aAt - 1].unicode();
    if (QChar::isLowSurrogate(c) && aAt >= 2 && QChar::isHighSurrogate(aText[aAt - 2].unicode()))
        return QChar::surrogateToUcs4(aText[aAt - 2].unicode(), c);
    return c;
}

char32_t RFCodePointAt(QStringView aText, qsizetype aAt)
{
    const char16_t c = aText[aAt].unicode();
    if (QChar::isHighSurrogate(c) && aAt + 1 < aText.size() && QChar::isLowSurrogate(aText[aAt + 1].unicode()))
        return QChar::surrogateToUcs4(c, aText[aAt + 1].unicode());
    return c;
}

bool RFIsWordChar(char32_t aCode)
{
    return QChar::isLetterOrNumber(aCode) || aCode == U'_';
}

} // namespace

// Writes the searched part of the tree into one text, looks for the wanted text there and maps the
// hit back to a byte position; -1 means not found. A negative length searches to the end. With
// rfsoDown the first match is returned, otherwise the last.
Integer TRFControl::FindText(Integer aStart, Integer aLength, const QString &aSearchText, unsigned aOptions)
{
    if (aStart < 0)
        aStart = 0;
    if (aLength < 0)
        aLength = std::max(0, ContentEnd() - aStart);
    // Searched as Unicode text: every character, emoji and CJK ones too, matches only
    // itself (an 8-bit code page would turn them all into "?").
    TRFStream stream(true);
    stream.setUseCorrectionItemPos();
    bool stop = false;
    std::function<void(TRFItem *)> walk = [&](TRFItem *aItem) {
        if (stop)
            return;
        TRFRange common;
        const Integer cross = aItem->GetCrossRange(aStart, aLength, &common);
        if (cross == -2) {
            stop = true;
            return;
        }
        if (cross == -1)
            return;
        if (auto *c = dynamic_cast<TRFItems *>(aItem)) {
            for (Integer i = 0; i < c->Count() && !stop; ++i)
                walk(c->GetItemByIndex(i));
            return;
        }
        // As many characters as byte positions, so that stream offsets map back.
        QString text = aItem->GetText();
        const bool own = dynamic_cast<TRFIText *>(aItem) || dynamic_cast<TRFITabulation *>(aItem);
        // An item whose text differs in length from its byte positions is replaced by that many
        // spaces; otherwise hits behind it would map to wrong positions.
        if (!own && text.size() != aItem->GetByteLen())
            text = QString(aItem->GetByteLen(), QLatin1Char(' '));
        if (cross == 1)
            stream.WriteStr(text, aItem);
        else
            stream.WriteStrEx(text, common.Start - aItem->ByteStart() + 1, common.Length, aItem);
    };
    walk(FItems.get());
    if (aSearchText.isEmpty())
        return -1;
    const QString hay = stream.GetText();
    const Qt::CaseSensitivity cs = (aOptions & rfsoMatchCase) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const qsizetype n = aSearchText.size();
    auto wholeWordAt = [&](qsizetype at) {
        if (!(aOptions & rfsoWholeWord))
            return true;
        // Only the characters next to the match are looked at. "cat" is refused in "concat",
        // because a letter stands before it, and accepted in "a cat,". The ends of the searched
        // text count as word borders.
        const bool before = at > 0 && RFIsWordChar(RFCodePointBefore(hay, at));
        const bool after = at + n < hay.size() && RFIsWordChar(RFCodePointAt(hay, at + n));
        return !before && !after;
    };
    // A match never starts or ends inside a surrogate pair.
    auto splitsPair = [&](qsizetype at) {
        return (at > 0 && hay[at].isLowSurrogate() && hay[at - 1].isHighSurrogate()) ||
               (at + n < hay.size() && hay[at + n].isLowSurrogate() && hay[at + n - 1].isHighSurrogate());
    };
    qsizetype found = -1;
    if (aOptions & rfsoDown) {
        // After a refused match the search goes on one character further, not behind the match, so
        // overlapping matches are tried as well.
        for (qsizetype at = hay.indexOf(aSearchText, 0, cs); at >= 0; at = hay.indexOf(aSearchText, at + 1, cs))
            if (!splitsPair(at) && wholeWordAt(at)) {
                found = at;
                break;
            }
    } else {
        // The search backwards stops at 0 by hand: the next start would be -1, which lastIndexOf
        // takes as the end of the text, and the loop would begin again.
        for (qsizetype at = hay.lastIndexOf(aSearchText, -1, cs); at >= 0;
             at = at > 0 ? hay.lastIndexOf(aSearchText, at - 1, cs) : -1)
            if (!splitsPair(at) && wholeWordAt(at)) {
                found = at;
                break;
            }
    }
    return found < 0 ? -1 : stream.getCorrectBytePos(found);
}

// Appends the leaf items that touch a range to aItems, without clearing it; containers are walked
// but not listed. With aBreakItems the items are first split at both ends of the range, so a
// format applied to the result does not spill over.
void TRFControl::FillAndExpandItemsRange(std::vector<TRFItem *> *aItems, TRFRange aBoundsRange, bool aBreakItems)
{
    if (!aItems)
        return;
    if (aBreakItems) {
        FItems->SetBreakPos(aBoundsRange.Start);
        FItems->SetBreakPos(RangeEnd(aBoundsRange.Start, aBoundsRange.Length));
    }
    std::function<void(TRFItems *)> walk = [&](TRFItems *aParent) {
        for (Integer i = 0; i < aParent->Count(); ++i) {
            TRFItem *it = aParent->GetItemByIndex(i);
            if (auto *c = dynamic_cast<TRFItems *>(it)) {
                walk(c);
                continue;
            }
            const Integer cross = it->GetCrossRange(aBoundsRange.Start, aBoundsRange.Length, nullptr);
            // Ends the loop of this container only; the callers further up go on and stop at their
            // own first item behind the range.
            if (cross == -2)
                break;
            if (cross >= 0)
                aItems->push_back(it);
        }
    };
    walk(FItems.get());
}

QString TRFControl::GetSelText() const
{
    return GetTextByRange(MakeRange(FSelStart, FSelLength), true);
}

void TRFControl::CopyToClipBoard()
{
    SetClipboardText(GetSelText());
}

// ---------------------------------------------------------------- hover and clicks

void TRFControl::SetItemUnderMouse(TRFItem *aItem)
{
    // The item under the pointer may not be the one that reacts: getMouseTargetItem picks that. In
    // a view without a parent, or one being destroyed, no item is hovered.
    if (FDestroying || !Parent())
        aItem = nullptr;
    else
        aItem = getMouseTargetItem(aItem);
    if (aItem == FItemUnderMouse)
        return;
    // The old item loses its flag before it gets the message, so a handler that reads the flag
    // sees the new state.
    if (FItemUnderMouse) {
        FItemUnderMouse->Exclude(dipUnderMouse);
        FItemUnderMouse->Perform(RFM_MOUSE_LEAVE, 0, 0);
    }
    FItemUnderMouse = aItem;
    if (aItem) {
        aItem->Include(dipUnderMouse);
        aItem->Perform(RFM_MOUSE_ENTER, 0, 0);
    }
}

void TRFControl::SetItemMousePressed(TRFItem *aItem)
{
    if (FDestroying || aItem == FItemMousePressed)
        return;
    if (TRFItem *old = FItemMousePressed) {
        old->Exclude(dipMousePressed);
        // A released item goes back to the look it should have now: hovered if the pointer is
        // still on it, otherwise normal.
        old->Perform(old == FItemUnderMouse ? RFM_MOUSE_ENTER : RFM_MOUSE_LEAVE, 0, 0);
    }
    FItemMousePressed = aItem;
    if (aItem) {
        aItem->Include(dipMousePressed);
        aItem->Perform(RFM_PRESSED, 0, 0);
    }
}

// An item takes the mouse itself or passes it to its parent, and the request can climb several
// levels. Null means that nothing there reacts, which leaves the press free for selecting text.
TRFItem *TRFControl::getMouseTargetItem(TRFItem *aItem)
{
    if (!aItem)
        return nullptr;
    if (aItem->Has(dipMouseCapture))
        return aItem;
    if (aItem->Has(dipParentMouseCapture) && aItem->Parent())
        return getMouseTargetItem(aItem->Parent());
    return nullptr;
}

bool TRFControl::DoItemClick(Integer aHitResult, Integer X, Integer Y, TRFItem *aItem)
{
    if (aHitResult != 0 || !aItem || !aItem->getIsLinkAt(X, Y + FScrollY))
        return false;
    // An item that answers above 0 has dealt with the click itself, and the view's link events are
    // skipped. The method returns true in both cases, because a link was hit.
    if (aItem->Perform(RFM_LINK_CLICK, static_cast<WPARAM>(X), static_cast<LPARAM>(Y)) <= 0)
        DoLinkClick(aItem);
    return true;
}

void TRFControl::DoLinkClick(TRFItem *aItem)
{
    if (OnLinkClick)
        OnLinkClick(this, aItem);
    if (OnLinkItemClick)
        OnLinkItemClick(aItem);
}

void TRFControl::DoItemClicked(TRFItem *aItem)
{
    if (!aItem)
        return;
    if (aItem->UrlID() != -1)
        DoLinkClick(aItem);
    if (OnItemClick)
        OnItemClick(aItem);
}

// Makes the view forget an item that is leaving the tree. A new member that points to an item has
// to be cleared here as well.
void TRFControl::DoBeforeRemoveItem(TRFItem *aItem)
{
    if (FItemUnderMouse == aItem)
        FItemUnderMouse = nullptr;
    if (FItemMousePressed == aItem)
        FItemMousePressed = nullptr;
    if (FLastClickedItem == aItem)
        FLastClickedItem = nullptr;
    if (FItemDrawFocus == aItem)
        FItemDrawFocus = nullptr;
    // A blink or animation step must never reach a freed item.
    FBlinkItems.erase(aItem);
    FAnimationList.erase(std::remove(FAnimationList.begin(), FAnimationList.end(), aItem), FAnimationList.end());
    if (OnBeforeRemoveItem)
        OnBeforeRemoveItem(this, aItem);
}

void TRFControl::Notification(TComponent *aComponent, TOperation aOperation)
{
    TDPIAwareCustomControl::Notification(aComponent, aOperation);
    if (aOperation != opRemove || FDestroying || !FItems)
        return;
    // When a hosted control is freed elsewhere, the item showing it must let go of its pointer.
    // Only addresses are compared, as the component is already on its way out.
    WalkItems(FItems.get(), [aComponent](TRFItem *aItem) {
        if (auto *hosted = dynamic_cast<TRFIOutSideControl *>(aItem))
            if (hosted->Control() && static_cast<TComponent *>(hosted->Control()) == aComponent)
                hosted->ControlGone();
    });
}

void TRFControl::ChildResized(TControl *aChild)
{
    TDPIAwareCustomControl::ChildResized(aChild);
    if (FDestroying || !FItems)
        return;
    try {
        TRFIOutSideControl *hosted = FindOutSideItemByControl(aChild);
        // The view itself sizes a control to what its item measured: nothing to do then.
        if (!hosted || !hosted->MeasuredSizeDiffers())
            return;
        // The item's kept layout has the old size, so it is marked before the format; otherwise
        // the pass could reuse that size.
        hosted->MarkLayoutDirty();
        if (FUpdateInfo.nowCalled & rfucFormatting) {
            // Resized while the view formats (a control answering its placing): the view
            // formats again once this pass is done.
            if (HandleAllocated())
                PostMessage(Handle(), RFCM_FORMAT_NOW, 0, 0);
            return;
        }
        Format(false);
    } catch (...) {
        LogException(QStringLiteral("TRFControl.ChildResized"), std::current_exception());
    }
}

void TRFControl::DoMouseWheelClick()
{
    if (OnMouseWheelClick)
        OnMouseWheelClick(this);
}

void TRFControl::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    FCanStartDrag = false;
    FMouseDownPt = Point(aX, aY);
    // The press that belongs to a double click keeps the mark set by DblClick, while an ordinary
    // press clears it so that its own click counts.
    if (!(aShift & ssDouble))
        FSkipClick = false;
    FLastMouseDownButton = aButton;
    FLastMouseButtonShift = aShift;
    // Only a started selection is reset. The value -2, left by a double click, must last until the
    // check below.
    if (FMouseDownOffset >= 0)
        FMouseDownOffset = -1;
    try {
        if (CanFocus() && !Focused())
            SetFocus();
    } catch (...) {
        LogException(QStringLiteral("TRFControl.MouseDown"), std::current_exception());
    }
    TDPIAwareCustomControl::MouseDown(aButton, aShift, aX, aY);
    const bool canSelect = !(Options & rfoDisableTextSelection);
    if (aButton == mbLeft) {
        if ((aShift & ssShift) && canSelect && FCursorPos >= 0) {
            // Shift extends from the end opposite the cursor. With 20 to 50 selected and the
            // cursor at 20, the fixed end is 50, and it stays so for a following drag.
            const Integer anchor = FCursorPos == FSelStart ? FSelStart + FSelLength : FSelStart;
            FMouseDownOffset = anchor;
            SetSelection2(GetOffsetAt(aX, aY), anchor, true);
            return;
        }
        // What is under the pointer now: the lines may have moved under a resting pointer
        // since its last move.
        TRFItem *near = nullptr;
        SetItemUnderMouse(GetIsPointIn(aX, aY, near) == 0 ? near : nullptr);
        if (FItemUnderMouse) {
            FMouseDownOffset = -1;
            SetItemMousePressed(FItemUnderMouse);
        } else if (FMouseDownOffset == -2) {
            FMouseDownOffset = -1;
        } else {
            FMouseDownOffset = GetOffsetAt(aX, aY);
            // A press inside the selection may drag it away.
            if (DragMode == dmManual && FSelLength > 0 && FMouseDownOffset >= FSelStart &&
                FMouseDownOffset <= FSelStart + FSelLength)
                FCanStartDrag = true;
        }
    } else if (aButton == mbMiddle) {
        FMouseWheelClick = true;
    } else if (aButton == mbRight) {
        TRFItem *near = nullptr;
        if (GetIsPointIn(aX, aY, near) == 0 && near) {
            FLastClickedItem = near;
            if (near->Has(dipLink) && (Options & rfoAutoSelectLinkByRClick)) {
                const TRFRange r = GetLinkRange(near);
                if (r.Start >= 0)
                    SetSelBounds(r.Start, r.Length, false);
                return;
            }
        }
        // A right click outside the selection moves the cursor there. One inside it leaves the
        // selection alone, so a menu can act on it.
        const Integer p = GetOffsetAt(aX, aY);
        if (p < FSelStart || p > FSelStart + FSelLength)
            SetSelection2(p, p, false);
    }
}

void TRFControl::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    const Integer ch = TControl::ClientHeight();
    // How far the pointer is outside the window: negative above it, positive below. At a client
    // height of 300, y = 320 gives 20 and y = -15 gives -15. Zero stops the auto-scroll.
    const Integer dist = aY < 0 ? aY : (aY > ch ? aY - ch : 0);
    SetAutoScroll((aShift & ssLeft) && FMouseDownOffset >= 0 ? dist : 0);
    TDPIAwareCustomControl::MouseMove(aShift, aX, aY);
    if (Dragging())
        return;
    if (FCanStartDrag && (aShift & ssLeft) &&
        (std::abs(aX - FMouseDownPt.X) >= DragThreshold() || std::abs(aY - FMouseDownPt.Y) >= DragThreshold())) {
        FCanStartDrag = false;
        FMouseDownOffset = -1;
        // Starting a drag must not lose the click handler the owner set.
        const TNotifyEvent savedClick = OnClick;
        try {
            BeginDrag(true);
        } catch (...) {
            OnClick = savedClick;
            throw;
        }
        OnClick = savedClick;
    }
    // Selecting begins after more than 3 pixels of movement, so a slightly shaky click remains a
    // click.
    if ((aShift & ssLeft) && !FMouseSelectingStarted &&
        (std::abs(aX - FMouseDownPt.X) > 3 || std::abs(aY - FMouseDownPt.Y) > 3))
        FMouseSelectingStarted = true;
    // While a press inside the selection may still become a drag, moving must not change that
    // selection.
    if (FCanStartDrag)
        return;
    if (FMouseDownOffset >= 0 && FMouseSelectingStarted) {
        SetSelection2(GetOffsetAt(aX, aY), FMouseDownOffset, false);
        return;
    }
    TRFItem *near = nullptr;
    const bool onItem = GetIsPointIn(aX, aY, near) == 0 && near;
    SetItemUnderMouse(onItem ? near : nullptr);
    if (Screen().Cursor() == crDefault)
        SetCursor(onItem && near->getIsLinkAt(aX, aY + FScrollY) ? crHandPoint : crDefault);
}

void TRFControl::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    SetAutoScroll(0);
    TDPIAwareCustomControl::MouseUp(aButton, aShift, aX, aY);
    if (aButton == mbLeft && FItemMousePressed) {
        TRFItem *pressed = FItemMousePressed;
        // A press and release count as a click only on the same item. The item hears of the click
        // before and after the link handling.
        if (pressed == FItemUnderMouse) {
            FLastClickedItem = pressed;
            pressed->Perform(RFM_CLICK_BEFORE, 0, 0);
            FMouseDownOffset = -1;
            TRFItem *near = nullptr;
            const Integer hit = GetIsPointIn(aX, aY, near);
            DoItemClick(hit, aX, aY, near);
            // A click handler may have removed the item; DoBeforeRemoveItem then cleared the
            // field, and the closing message is not sent.
            if (FItemMousePressed == pressed)
                pressed->Perform(RFM_CLICK_AFTER, 0, 0);
        }
        SetItemMousePressed(nullptr);
    } else if ((aButton == mbLeft && FMouseDownOffset >= 0) || aButton == mbMiddle) {
        if (aButton == mbLeft)
            SetSelection2(GetOffsetAt(aX, aY), FMouseDownOffset, true);
        // A release that selected nothing is an ordinary click, which is how links in plain text,
        // which do not capture the mouse, get clicked. The middle button takes the same way even
        // with a selection.
        if (FSelLength == 0 || aButton == mbMiddle) {
            TRFItem *near = nullptr;
            const Integer hit = GetIsPointIn(aX, aY, near);
            DoItemClick(hit, aX, aY, near);
        }
        FMouseDownOffset = -1;
    }
    if (aButton == mbMiddle) {
        if (FMouseWheelClick && ClientRect().Contains(Point(aX, aY)))
            DoMouseWheelClick();
        FMouseWheelClick = false;
    }
    FMouseSelectingStarted = false;
    FCanStartDrag = false;
}

void TRFControl::MouseLeave()
{
    StopTimer(RF_TIMER_SINGLE_CLICK);
    TDPIAwareCustomControl::MouseLeave();
    SetItemUnderMouse(nullptr);
}

void TRFControl::Click()
{
    if (FSkipClick) {
        FSkipClick = false;
        return;
    }
    try {
        GetClickHistory()->storeClick(this);
        // Waits a little longer than the double-click time, for example 510 ms for 500, so that a
        // second click can still cancel the report of a single one.
        StartTimer(RF_TIMER_SINGLE_CLICK, static_cast<UINT>(RFDoubleClickTime() + 10));
        TDPIAwareCustomControl::Click();
        if (!Focused() && CanFocus() && !(Options & rfoNoClickFocus))
            SetFocus();
        // A click soon after a double click is the third one and widens the selection from the
        // word to the line. The time is cleared so that a fourth click starts over, and -2 keeps
        // the release from replacing the selection.
        if (FLastDblClickTime != 0 && RFTickCount() - FLastDblClickTime < static_cast<uint64_t>(RFDoubleClickTime() + 80)) {
            const TRFRange r = GetRangeAt(FMouseDownPt.X, FMouseDownPt.Y, false);
            if (r.Length > 0)
                SetSelBounds(r.Start, r.Length, false);
            FLastDblClickTime = 0;
            FMouseDownOffset = -2;
        }
    } catch (...) {
        LogException(QStringLiteral("TRFControl.Click"), std::current_exception());
    }
}

void TRFControl::DblClick()
{
    GetClickHistory()->storeClick(this);
    StopTimer(RF_TIMER_SINGLE_CLICK);
    TDPIAwareCustomControl::DblClick();
    // The release that ends a double click is no click of its own.
    FSkipClick = true;
    // Zero means that no double click is remembered, so a tick count of zero is stored as 1.
    FLastDblClickTime = std::max<uint64_t>(1, RFTickCount());
    const TRFRange r = GetRangeAt(FMouseDownPt.X, FMouseDownPt.Y, true);
    if (r.Length > 0)
        SetSelBounds(r.Start, r.Length, false);
    FMouseDownOffset = -2;
    if (FLastClickedItem && FLastClickedItem == FItemUnderMouse)
        FLastClickedItem->Perform(RFM_DOUBLE_CLICK, 0, 0);
}

// The timer starts with the first distance other than 0. Later calls only change the distance, so
// moving the mouse does not delay the next step.
void TRFControl::SetAutoScroll(Integer aDistance)
{
    FAutoScrollDistance = aDistance;
    if (aDistance != 0 && !FAutoScrollRunning) {
        FAutoScrollRunning = true;
        StartTimer(RF_TIMER_AUTO_SCROLL, 80);
    } else if (aDistance == 0 && FAutoScrollRunning) {
        FAutoScrollRunning = false;
        StopTimer(RF_TIMER_AUTO_SCROLL);
    }
}

void TRFControl::AutoScrollStep()
{
    // The speed grows with the distance: up to 29 pixels outside give steps of 3, 100 gives 100,
    // and 260 is the limit. With a tick every 80 ms a small overshoot scrolls slowly.
    Integer step = std::clamp(FAutoScrollDistance, -260, 260);
    if (step >= 1 && step <= 29)
        step = 3;
    else if (step <= -1 && step >= -29)
        step = -3;
    if (step != 0)
        ScrollTo(FScrollY + step, true);
}

// ---------------------------------------------------------------- keyboard

void TRFControl::KeyDown(Word &aKey, TShiftState aShift)
{
    TDPIAwareCustomControl::KeyDown(aKey, aShift);
    const TShiftState mods = aShift & (ssShift | ssCtrl | ssAlt);
    // With selecting disabled Shift selects nothing: Shift with up or down then scrolls by 10
    // pixels, and Shift with a page key does nothing. Home and End scroll whatever modifier is
    // held.
    const bool withShift = mods == ssShift && !(Options & rfoDisableTextSelection);
    switch (aKey) {
    case VK_PRIOR:
    case VK_NEXT:
        if (withShift)
            KeyboardSelect(aKey);
        else if (mods == 0)
            ScrollTo(FScrollY + (aKey == VK_PRIOR ? -1 : 1) * TControl::ClientHeight(), true);
        break;
    case VK_HOME:
        ScrollTo(0, true);
        break;
    case VK_END:
        ScrollTo(FTotalHeight, true);
        break;
    case VK_LEFT:
    case VK_RIGHT:
        if (withShift)
            KeyboardSelect(aKey);
        break;
    case VK_UP:
    case VK_DOWN:
        if (withShift)
            KeyboardSelect(aKey);
        else
            ScrollTo(FScrollY + (aKey == VK_UP ? -10 : 10), true);
        break;
    case VK_INSERT:
    case 'C':
        if (aShift & ssCtrl)
            CopyToClipBoard();
        break;
    case 'A':
        if (aShift & ssCtrl)
            SelectAll();
        break;
    default:
        break;
    }
}

void TRFControl::KeyboardSelect(Word aKey)
{
    const Integer selEnd = FSelStart + FSelLength;
    // The end away from the cursor stays fixed, and the key moves the other one. SetSelection2
    // puts the cursor on the moved end, so repeated keys go on from there.
    const Integer fixed = FCursorPos == FSelStart ? selEnd : FSelStart;
    if (aKey == VK_LEFT || aKey == VK_RIGHT) {
        Integer step = aKey == VK_LEFT ? -1 : 1;
        const Integer from = FCursorPos == FSelStart ? FSelStart : selEnd;
        TRFItem *it = FItems->GetItemAtBytePos(from + step);
        if (it && !dynamic_cast<TRFItems *>(it))
            it->CompareBytePos(from, step);
        SetSelection2(from + step, fixed, true);
        return;
    }
    if (FCursorPos < FSelStart)
        FCursorPos = FSelStart;
    else if (FCursorPos > selEnd)
        FCursorPos = selEnd;
    const TRect C = FItems->GetCursorExtent(FCursorPos);
    const Integer cx = (C.Left + C.Right) / 2;
    // Page keys look for the position one client height above or below the cursor at the same x.
    // GetOffsetAt expects client coordinates, hence the scroll position is taken off.
    if (aKey == VK_PRIOR || aKey == VK_NEXT) {
        const Integer dy = (aKey == VK_PRIOR ? -1 : 1) * TControl::ClientHeight();
        SetSelection2(GetOffsetAt(cx, (C.Top + C.Bottom) / 2 + dy - FScrollY), fixed, true);
        return;
    }
    TRFItem *at = FItems->GetItemAtBytePos(FCursorPos);
    if (!at)
        return;
    TRFItem *taken = nullptr;
    TRect line;
    const bool up = aKey == VK_UP;
    if (auto *t = dynamic_cast<TRFIText *>(at)) {
        const Integer i = t->GetInnerLineInd(FCursorPos, true);
        // Within a wrapped text the neighbouring line belongs to the same item, so no other item
        // needs to be looked at.
        if (up && i > 0) {
            taken = t;
            line = t->GetLineRect(i - 1, true);
        } else if (!up && i + 1 < t->LinesCount()) {
            taken = t;
            line = t->GetLineRect(i + 1, true);
        }
    }
    // Otherwise the items before or after are tried in reading order until one has a line above or
    // below the cursor's. Containers are passed over because their children come up in the same
    // walk.
    for (TRFItem *it = up ? getPreviousSubLink(at, true) : getNextSubLink(at, true); !taken && it;
         it = up ? getPreviousSubLink(it, true) : getNextSubLink(it, true)) {
        if (dynamic_cast<TRFItems *>(it))
            continue;
        auto *t = dynamic_cast<TRFIText *>(it);
        if (t && t->LinesCount() > 1) {
            taken = t;
            if (up) {
                line = t->GetLineRect(t->LinesCount() - 1, true);
                // The last line of a wrapped text may share the cursor's own line. Its bottom is
                // then below the cursor's top, and the line before it is the one really above.
                if (line.Bottom > C.Top)
                    line = t->GetLineRect(t->LinesCount() - 2, true);
            } else {
                line = t->GetLineRect(0, true);
                if (line.Top < C.Bottom)
                    line = t->GetLineRect(1, true);
            }
        } else {
            const TRect r = it->ItemRect(true);
            // An item beside the cursor on the same line is skipped; it must lie wholly above or
            // below.
            if (up ? r.Bottom <= C.Top : r.Top >= C.Bottom) {
                taken = it;
                line = r;
            }
        }
    }
    // Down on the last line extends the selection to the end of the content, while up on the first
    // line leaves it unchanged.
    if (!taken) {
        if (!up) {
            const Integer start = FSelStart;
            SetSelection2(ContentEnd(), start, true);
        }
        return;
    }
    Integer x = cx;
    if (TRFItems *p = taken->Parent()) {
        // The cursor's column is kept, but moved just inside the target's container, so a narrower
        // cell or bubble is still hit and not the space beside it.
        const TRect pr = p->GetItemClientRect();
        if (x <= pr.Left)
            x = pr.Left + 1;
        else if (x >= pr.Right)
            x = pr.Right - 1;
    }
    SetSelection2(GetOffsetAt(x, (line.Top + line.Bottom) / 2 - FScrollY), fixed, true);
}

// ---------------------------------------------------------------- companions

void TRFControl::SetHighLiteWordEx(const QString &aWord, const QString &aSnowball, bool aEnabled)
{
    if (!FTextHighliter)
        FTextHighliter = std::make_unique<TRFTextHighliter>(FHighLiteWordColorBg);
    // Read before setText changes it: a repaint is needed when the word or the enabled state
    // differs, and repeating the same call costs none.
    const bool wasEnabled = FTextHighliter->Enabled();
    const bool changed = aWord != FHighLiteWord || aSnowball != FHighLiteSnowball;
    FHighLiteWord = aWord;
    FHighLiteSnowball = aSnowball;
    FTextHighliter->setText(aWord, aSnowball, aEnabled);
    if (changed || wasEnabled != FTextHighliter->Enabled())
        Invalidate();
}

QString TRFControl::HighLiteWord() const
{
    return FTextHighliter && FTextHighliter->Enabled() ? FHighLiteWord : QString();
}

void TRFControl::setFrameBgObj(TRFCFrameBgObject *aObj)
{
    // The former frame object is freed if this view owns it. Passing the present object again must
    // not free it, hence the comparison.
    if (FFrameBgObj && FFrameBgObj != aObj && FFrameBgObj->Owner() == this)
        delete FFrameBgObj;
    FFrameBgObj = aObj;
    Invalidate();
}

void TRFControl::setAutoHeightInfo(Integer aMaxLines, double aMaxHeight, bool aAutoHeightPostpone)
{
    // aMaxHeight carries two values: the whole part is a height limit, the fraction a share of the
    // parent's height. 300.5 gives 300 and 0.5, and 0.4 gives 0 and 0.4. Without a fraction the
    // share keeps its default.
    const double whole = std::floor(aMaxHeight);
    FAutoHeightInfo = std::make_unique<TAutoHeightInfo>(this, aMaxLines, static_cast<Integer>(whole), aAutoHeightPostpone);
    const double frac = aMaxHeight - whole;
    if (frac > 0 && frac < 1)
        FAutoHeightInfo->MaxOfParentHeight = static_cast<float>(frac);
}
