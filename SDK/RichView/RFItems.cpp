/*
 * Implements the item tree's bookkeeping: line storage, on-demand geometry, dirty marking, the
 * builders that add text, pictures and paragraphs, and the ways children leave a container.
 * Position questions climb the tree, GetLeftTop asking the parent's GetClientOrigin, which asks
 * the parent's own GetLeftTop, up to the root. Changes climb too: MarkLayoutDirty walks FParent so
 * that the next format knows which containers cannot keep their layout. The view pointer travels
 * the other way, SetOwner copying it into nested containers while leaf items read it from their
 * parent. Geometry passes share a depth, a stamp and a count of running formats; these decide when
 * a container may answer with the origin it kept.
 */
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RichViewServices.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/RichView/RFDiv.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFPaint.h"

#include <algorithm>

// ---------------------------------------------------------------- view contract

bool TRFOwner::FillRecParaStyle(TRFItem *aItem, Integer aParaID, TRFParaStyle &aStyle)
{
    // Without a style table the caller still gets an initialised record, but false. Otherwise the
    // record is scaled whether or not the paragraph id was found. The item's own scaler is
    // preferred because an item with dipNoDpiScale answers null there even when the view has one.
    TRFStyles *styles = Styles();
    if (!styles) {
        InitParaStyle(aStyle);
        return false;
    }
    const bool found = styles->defFillRecParaStyle(aParaID, aStyle);
    ScaleParaStyle(aItem ? aItem->Scaler() : Scaler(), aStyle);
    return found;
}

// ---------------------------------------------------------------- lines

void TRFLines::Clear()
{
    // The line objects stay in FItems for Add to reuse, and FMaxLineCount is left as it was.
    FInnerLinesCount = 0;
    FMaxLinesStop = false;
    FCount = 0;
}

// Returns the index of the new line. A spare is cleared before reuse: with 3 objects held and
// FCount at 1, Add resets object 1 and returns 1 without allocating. The objects live behind
// unique_ptr, so pointers to earlier lines survive growth of the vector.
Integer TRFLines::Add()
{
    if (FCount < static_cast<Integer>(FItems.size()))
        FItems[static_cast<size_t>(FCount)]->clear();
    else
        FItems.push_back(std::make_unique<TRFLineObj>());
    return FCount++;
}

void TRFLines::Truncate(Integer aCount)
{
    // The lines past aCount stay as spares for the next pass.
    FCount = std::clamp(aCount, 0, FCount);
}

void TRFLines::addInerLinesCount(Integer aInnerCount)
{
    // The sum is worked out as an Integer and clamped before it is narrowed to a byte, so 250 + 10
    // gives 255 rather than wrapping to 4.
    FInnerLinesCount = static_cast<uint8_t>(std::clamp(FInnerLinesCount + aInnerCount, 0, 255));
}

// Looks at the lines in use, not the spares. A line's LeftShift is not part of the result.
Integer TRFLines::GetMaxWidth() const
{
    Integer w = 0;
    for (Integer i = 0; i < FCount; ++i)
        w = std::max(w, FItems[static_cast<size_t>(i)]->Width);
    return w;
}

TRFLineObj *TRFLines::GetLineObjByIndex(Integer aIndex) const
{
    // The bound is Count(), not the size of FItems, so spare lines cannot be reached. A line id of
    // -1, which SendGone stores, gives nullptr here.
    if (aIndex < 0 || aIndex >= Count())
        return nullptr;
    return FItems[static_cast<size_t>(aIndex)].get();
}

// ---------------------------------------------------------------- TRFItem

void TRFItemFree::operator()(TRFItem *aItem) const
{
    if (!aItem)
        return;
    // The view is found through the item's FParent, so that pointer must still be valid when a
    // child is erased or popped. When the view keeps the item, ownership has passed to it and
    // deleting here would free the item twice.
    TRFOwner *view = aItem->OwnerControl();
    if (view && view->KeepRemovedItem(aItem))
        return;
    delete aItem;
}

TRFItem::TRFItem(TRFItems *aParent) : FParent(aParent) {}

TRFItem::~TRFItem()
{
    // An item that RemoveItem detached, or a root, has no FParent and is not announced. The
    // derived parts are already destroyed at this point, so virtual calls the view makes on the
    // item reach TRFItem's versions.
    if (FParent)
        if (TRFOwner *view = FParent->FOwner)
            view->DoBeforeRemoveItem(this);
}

const TScaled *TRFItem::Scaler() const
{
    // A null result covers three cases: the item opted out of scaling, it has no view, or the view
    // has no scaler.
    if (Has(dipNoDpiScale))
        return nullptr;
    TRFOwner *view = OwnerControl();
    return view ? view->Scaler() : nullptr;
}

TRFOwner *TRFItem::OwnerControl() const
{
    // A child takes the FOwner cached in its direct parent and does not walk further up. This
    // works because AddItem, InsertItem and SetOwner keep the pointer the same in nested
    // containers.
    return FParent ? FParent->FOwner : ownOwner();
}

TRFLineObj *TRFItem::ParentLine() const
{
    return FParent ? FParent->FLines.GetLineObjByIndex(FLineID) : nullptr;
}

// FLeft counts from the line, so the parent's content origin and the line's shift are added:
// origin (10, 20), line Top 30, LeftShift 5 and FLeft 7 give (22, 50). Without a line the answer
// is FLeft and a top of 0. The vertical place inside the line is not included; GetTopInLine gives
// that.
TPoint TRFItem::GetLeftTop() const
{
    const TRFLineObj *line = ParentLine();
    if (!line)
        return TPoint(FLeft, 0);
    const TPoint o = FParent->GetClientOrigin();
    return TPoint(FLeft + o.X + line->LeftShift, o.Y + line->Top);
}

// The vertical distance is ignored because an item stores no top of its own; that comes from its
// line.
void TRFItem::moveBy(Integer aDX, Integer)
{
    FLeft += aDX;
    RFGeometryMoved();
}

bool TRFItem::getIsHidden() const
{
    // dipVisibilityInvisible is not tested: an invisible item keeps its room and so does not count
    // as hidden here.
    return Has(dipVisibilityGone) || Has(dipVisibilityCollapsed) || Has(dipHiddenOutSide) || Has(dipError);
}

Integer TRFItem::GetBytePosAt(TRFStyles *, const TPoint &aPt) const
{
    const TRect r = ItemRect(false);
    // The item is split at its middle: with Left 100 and width 20, x = 109 gives the start and x =
    // 110 the end. A point below the item gives the end whatever its x.
    if (aPt.Y >= r.Bottom || aPt.X >= r.Right || aPt.X >= r.Left + r.Width() / 2)
        return FByteStart + GetByteLen();
    return FByteStart;
}

// aFree is the width left over on the line and aDX a shift added on top: with aFree 31 and aDX 4,
// a centred item moves by 15 + 4 = 19 and a right-aligned one by 35.
void TRFItem::ApplyAlign(Integer aDX, Integer, Integer aFree, Integer, Integer aParentWidth)
{
    switch (getLayoutAlign()) {
    case rfaCenter:
        FLeft += aFree / 2 + aDX;
        break;
    case rfaRight:
        FLeft += aFree + aDX;
        break;
    case rfaParentClientCenter:
        // Centres in the parent's whole width, ignoring aFree and aDX. With a parent of 200 and an
        // item of 50 the left becomes 75, but the item is not pulled back left of where it already
        // stands, which would put it over the items before it.
        FLeft = std::max(FLeft, (aParentWidth - GetWidth()) / 2);
        break;
    default:
        FLeft += aDX;
        break;
    }
}

Integer TRFItem::GetBaseLine() const
{
    // Round(h * 8 / 11), halves to even.
    return static_cast<Integer>(std::nearbyint(GetHeight() * 8.0 / 11.0));
}

TRFVAlign TRFItem::getLayoutVAlign() const
{
    // The first flag set wins, so centring in the parent outranks centring in the line, and that
    // outranks the bottom.
    if (Has(dipLayoutGravityParentVCenter))
        return rfvaParentClientCenter;
    if (Has(dipLayoutGravityVCenter))
        return rfvaCenter;
    if (Has(dipLayoutGravityBottom))
        return rfvaBottom;
    return rfvaNone;
}

TRFAlign TRFItem::getLayoutAlign() const
{
    if (Has(dipGravityCenter))
        return rfaCenter;
    if (Has(dipGravityRight))
        return rfaRight;
    if (Has(dipGravityParentCenter))
        return rfaParentClientCenter;
    if (Has(dipLayoutGravityClient))
        return rfaClient;
    return rfaNone;
}

// Climbs to the nearest item, starting with this one, that sits on a line and answers that line's
// height. If the climb reaches a root that has no line, the view's client height is used, or the
// root's height when there is no view.
Integer TRFItem::LineHeightForItem() const
{
    for (const TRFItem *it = this; it; it = it->FParent) {
        if (const TRFLineObj *line = it->ParentLine())
            return line->Height;
        if (!it->FParent) {
            if (it != this) {
                TRFOwner *view = it->ownOwner();
                return view ? view->ClientHeight() : it->GetHeight();
            }
            TRFOwner *view = ownOwner();
            return view ? view->ClientHeight() : GetHeight();
        }
    }
    return GetHeight();
}

Integer TRFItem::GetTopInLine() const
{
    const Integer lh = LineHeightForItem();
    const Integer h = GetHeight();
    Integer r = 0;
    switch (getLayoutVAlign()) {
    case rfvaNone: {
        const TRFLineObj *line = ParentLine();
        // Lines the item up on the line's baseline: a line baseline of 20 and an item baseline of
        // 12 put the item 8 below the line's top.
        r = line ? line->BaseLine - GetBaseLine() : 0;
        break;
    }
    case rfvaCenter:
        r = (lh - h) / 2;
        break;
    case rfvaBottom:
        r = lh - h;
        break;
    case rfvaParentClientCenter: {
        const TRFLines *lines = FParent ? &FParent->FLines : nullptr;
        // With several lines the item is centred over the height of all of them, then made
        // relative to its own line. With the last line at Top 40 and Height 20 and an item of
        // height 10, (40 + 20 - 10 - 1) / 2 = 24; on a line with Top 20 the result is 4.
        if (lines && lines->Count() > 1) {
            const TRFLineObj *last = lines->lastLine();
            r = (last->Top + last->Height - h - 1) / 2;
            const TRFLineObj *own = ParentLine();
            if (own && FLineID > 0)
                r -= own->Top;
        } else {
            r = (lh - h - 1) / 2;
        }
        break;
    }
    default:
        r = 0;
        break;
    }
    // An item higher than its line, or one centred over lines that lie above its own, would get a
    // negative offset; it starts at the line's top instead.
    return std::max(0, r);
}

// Other messages leave Result untouched. GetIntParam depends on that: it presets Result with the
// caller's default.
void TRFItem::WndProc(TMessage &aMessage)
{
    if (aMessage.Msg == RFM_GET_LEFT)
        aMessage.Result = FLeft;
}

TRect TRFItem::GetCursorExtent(Integer aBytePos) const
{
    const TPoint lt = GetLeftTop();
    // The caret stands at the left edge for positions up to the item's start and at the right edge
    // for those after it; there are no places in between.
    const Integer x = aBytePos <= FByteStart ? lt.X : lt.X + GetWidth();
    const Integer y = lt.Y + GetTopInLine();
    return BoundsToRect(x, y, 1, GetHeight());
}

// With aOnlyData the rectangle is the item's own box at its place in the line; otherwise it has
// the item's width and the full height of the line, starting at the line's top.
TRect TRFItem::ItemRect(bool aOnlyData) const
{
    const TPoint lt = GetLeftTop();
    if (aOnlyData)
        return BoundsToRect(lt.X, lt.Y + GetTopInLine(), GetWidth(), GetHeight());
    const TRFLineObj *line = ParentLine();
    return BoundsToRect(lt.X, lt.Y, GetWidth(), line ? line->Height : GetHeight());
}

TRect TRFItem::ItemPaintRect(bool aOnlyData) const
{
    TRect r = ItemRect(aOnlyData);
    // Turns document coordinates into window coordinates by taking off the scroll position.
    if (TRFOwner *view = OwnerControl())
        OffsetRect(r, -view->ScrollX(), -view->ScrollY());
    return r;
}

bool TRFItem::getIsLinkAt(Integer, Integer) const
{
    return getVisibility() == 1 && Has(dipLink);
}

TRFStyles *TRFItem::getStyles() const
{
    return FParent ? FParent->Styles() : nullptr;
}

void TRFItem::ApplyTextStyle(TCanvas &aCanvas, Integer aStyleNo, bool aSelected, bool aIsLink)
{
    if (TRFStyles *s = getStyles())
        s->ApplyTextStyle(this, aCanvas, aStyleNo, aSelected, aIsLink);
}

namespace {

// Flags that the formatting pass keeps for itself or that only painting and the mouse read:
// a change of one of them moves nothing. (Setting dipInited is the pass's own; clearing it
// asks for measuring again.)
constexpr TDrawItemProps kFlagsOutsideLayout{dipChanged,        dipHiddenOutSide, dipNeedInnerRealign, dipUnderMouse,
                                             dipMousePressed,   dipSelected,      dipHighLiteScrolledToThis,
                                             dipBlinkImg,       dipBlinkBadge,    dipLink,
                                             dipLinkInList,     dipMouseCapture,  dipParentMouseCapture,
                                             dipDrawReInit};

// dipInited counts in one direction: setting it reports that measuring is done, clearing it asks
// for a new measure.
bool BearsOnLayout(TDrawItemProp aProp, bool aOn)
{
    if (aProp == dipInited)
        return !aOn;
    return !kFlagsOutsideLayout.Has(aProp);
}

} // namespace

// Called by Include and Exclude after they checked that the value differs, so a repeated call does
// not dirty the layout.
void TRFItem::SetProp(TDrawItemProp aProp, bool aOn)
{
    FPropertys.Set(aProp, aOn);
    if (BearsOnLayout(aProp, aOn))
        MarkLayoutDirty();
}

void TRFItem::SetPropertys(const TDrawItemProps &aValue)
{
    // The XOR leaves the bits that differ, and the mask drops those that do not move anything.
    // Writing several flags through here marks the tree at most once.
    const uint64_t changed = (FPropertys.Bits() ^ aValue.Bits()) & ~kFlagsOutsideLayout.Bits();
    const bool reinit = FPropertys.Has(dipInited) && !aValue.Has(dipInited);
    FPropertys = aValue;
    // The dipInited bit is masked out because a difference there may mean it was set; reinit
    // stands for the clearing, which alone matters.
    if ((changed & ~TDrawItemProps{dipInited}.Bits()) != 0 || reinit)
        MarkLayoutDirty();
}

void TRFItem::MarkLayoutDirty()
{
    RFGeometryMoved();
    // For a container this raises its own change count, so the root's next pass cannot simply go
    // on after the children it already placed.
    LayoutChangedHere();
    // Up to the root every time: a container above may be dirty already while one further
    // up is not (a kind that formats itself without clearing its mark).
    for (TRFItem *it = this; it; it = it->FParent) {
        it->FLayoutDirty = true;
        it->FNumbered = false;
        it->FMinWidthKnown = false;
        // A child its parent placed changed: the parent cannot go on after it.
        if (it->FParent && it->FPlaced)
            ++it->FParent->FKept.Changes;
    }
}

// Unlike MarkLayoutDirty this leaves FLayoutDirty and the change counts alone, so containers may
// keep their lines while byte positions and minimum widths are worked out again.
void TRFItem::InvalidateNumbering()
{
    for (TRFItem *it = this; it; it = it->FParent) {
        it->FNumbered = false;
        it->FMinWidthKnown = false;
    }
}

void TRFItem::Changed()
{
    Include(dipChanged);
    // Needed besides the flag: dipChanged lies outside the layout flags, so including it marks
    // nothing by itself.
    MarkLayoutDirty();
    if (TRFOwner *view = OwnerControl())
        view->doItemChange(this);
}

void TRFItem::Assign(const TRFItem &aItem)
{
    FStyleNo = aItem.FStyleNo;
    FLineID = aItem.FLineID;
    // The item keeps its own dipInited, since the source having been measured says nothing about
    // this item. The flags are written directly, past SetPropertys, hence the explicit
    // MarkLayoutDirty.
    const bool inited = Has(dipInited);
    FPropertys = aItem.FPropertys;
    FPropertys.Set(dipInited, inited);
    MarkLayoutDirty();
}

void TRFItem::SetUrlID(Integer aValue)
{
    FUrlID = aValue;
    // Link id 0 is a valid link; -1 alone means none. The flag can be set directly because dipLink
    // is one of those that do not bear on layout.
    FPropertys.Set(dipLink, aValue != -1);
}

void TRFItem::SetUrl(const QString &aValue)
{
    TRFOwner *view = OwnerControl();
    if (aValue.isEmpty() || !view)
        SetUrlID(-1);
    else
        SetUrlID(view->GetUrlID(aValue));
}

void TRFItem::SetStyleNo(Integer aValue)
{
    if (aValue == FStyleNo)
        return;
    FStyleNo = aValue;
    Changed();
}

LRESULT TRFItem::Perform(UINT aMsg, WPARAM aWParam, LPARAM aLParam)
{
    TMessage m{aMsg, aWParam, aLParam, 0};
    WndProc(m);
    return m.Result;
}

// The parameter name is not used. Message 0 goes through WndProc with the default already in
// Result, so a kind that does not answer returns aDefValue.
LRESULT TRFItem::GetIntParam(const QString &, WPARAM aWParam, LPARAM aLParam, LRESULT aDefValue)
{
    TMessage m{0, aWParam, aLParam, aDefValue};
    WndProc(m);
    return m.Result;
}

Integer TRFItem::getIndexInParent() const
{
    return FParent ? FParent->IndexOf(this) : -1;
}

void TRFItem::setIndexInParent(Integer aIndex, bool aCallChanged)
{
    if (!FParent)
        return;
    const Integer cur = getIndexInParent();
    if (cur < 0)
        return;
    // The target counts positions after the item has been taken out: moving index 0 to 2 in A B C
    // D gives B C A D. Values out of range go to the nearest end.
    const Integer target = std::clamp(aIndex, 0, FParent->Count() - 1);
    if (target == cur)
        return;
    auto &items = FParent->FItems;
    // The pointer is moved out first, so the erase destroys an empty slot and the item itself is
    // not freed or announced as removed.
    TRFItemPtr self = std::move(items[static_cast<size_t>(cur)]);
    items.erase(items.begin() + cur);
    items.insert(items.begin() + target, std::move(self));
    FParent->MarkLayoutDirty();
    if (aCallChanged)
        FParent->Changed();
}

TRFItem *TRFItem::getPrevSiblingItem() const
{
    const Integer i = getIndexInParent();
    return i > 0 ? FParent->GetItemByIndex(i - 1) : nullptr;
}

TRFItem *TRFItem::getNextSiblingItem() const
{
    const Integer i = getIndexInParent();
    // The index may run one past the end here; GetItemByIndex turns that into nullptr.
    return i >= 0 ? FParent->GetItemByIndex(i + 1) : nullptr;
}

TSize TRFItem::GetTextExtent(const QString &aText) const
{
    TRFStyles *s = getStyles();
    if (aText.isEmpty() || FStyleNo < 0 || !s)
        return TSize();
    return s->GetTextExtent(Scaler(), aText, FStyleNo);
}

TRect TRFItem::ItemSpace() const
{
    Integer top = 0;
    if (const TRFLineObj *line = ParentLine())
        top = line->Top;
    else if (FParent)
        top = FParent->GetTop();
    return BoundsToRect(GetLeft(), top, GetWidth(), LineHeightForItem());
}

// Invalidates the whole rectangle of the parent, not just the item's. Nothing happens while the
// view is updating, or for an item without a parent.
void TRFItem::RePaint()
{
    TRFOwner *view = OwnerControl();
    if (!view || view->getIsUpdating() || !FParent)
        return;
    TRect r = FParent->ItemRect(false);
    OffsetRect(r, -view->ScrollX(), -view->ScrollY());
    view->InvalidateItemRect(r);
}

// Keeps dipLineStarted and dipSameAsPrew opposite to each other. Working on a copy and storing it
// once avoids marking the tree for each flag.
TRFItem *TRFItem::setBreakLineInfo(bool aFromNewLine, bool aLineBreak)
{
    TDrawItemProps p = FPropertys;
    p.Set(dipLineStarted, aFromNewLine);
    p.Set(dipSameAsPrew, !aFromNewLine);
    p.Set(dipLineBreak, aLineBreak);
    SetPropertys(p);
    return this;
}

// Builds a path from the root down, using the tag in quotes where there is one and the class name
// otherwise, for example TRFIDiv[2]'menu'[0]TRFItem.
QString TRFItem::getLogStrTag() const
{
    QString path;
    for (const TRFItem *it = this; it; it = it->FParent) {
        QString name = it->FStrTag.isEmpty() ? it->ClassName() : QLatin1Char('\'') + it->FStrTag + QLatin1Char('\'');
        if (it->FParent)
            name = QLatin1Char('[') + QString::number(it->getIndexInParent()) + QLatin1Char(']') + name;
        path.prepend(name);
    }
    return path;
}

bool TRFItem::setVisibility(Integer aVisible)
{
    TDrawItemProps p = FPropertys;
    // Both flags are cleared before one is set, so they do not stand together.
    // dipVisibilityCollapsed is left alone: a collapsed item still reports -1 after being set
    // visible.
    p.Exclude(dipVisibilityGone);
    p.Exclude(dipVisibilityInvisible);
    if (aVisible < 0)
        p.Include(dipVisibilityGone);
    else if (aVisible == 0)
        p.Include(dipVisibilityInvisible);
    if (p == FPropertys)
        return false;
    SetPropertys(p);
    Changed();
    return true;
}

// Unlike Include and Exclude, this calls Changed, so the view is told and the layout is marked
// even for flags that merely affect painting. An unchanged value does nothing.
void SetItemDrawProp(TRFItem *aItem, TDrawItemProp aProp, bool aValue)
{
    if (!aItem || aItem->Has(aProp) == aValue)
        return;
    TDrawItemProps p = aItem->Propertys();
    p.Set(aProp, aValue);
    aItem->SetPropertys(p);
    aItem->Changed();
}

// ---------------------------------------------------------------- TRFItems

TRFItems::TRFItems(TRFItems *aParent) : TRFItem(aParent)
{
    FPropertys = TDrawItemProps{dipLinkInList, dipLineStarted, dipLineBreak};
    if (aParent)
        FOwner = aParent->FOwner;
}

TRFItems::~TRFItems()
{
    // Children go first, while this container and its view are still whole.
    while (!FItems.empty())
        FItems.pop_back();
}

QString TRFItems::GetText() const
{
    QString s;
    for (const auto &c : FItems)
        s += c->GetText();
    return s;
}

Integer TRFItems::GetMinHeight() const
{
    TRFParaStyle scratch;
    const TRFParaStyle &ps = FilledParaStyle(scratch);
    // A root that fills its parent has no parent to take a height from, so the view's client
    // height stands in and the style's MinHeight is not used.
    if (!FParent && ps.LayoutHeight == rflFillParent && FOwner)
        return FOwner->ClientHeight();
    return ps.MinHeight;
}

bool TRFItems::FillParaStyle(TRFParaStyle &aStyle) const
{
    TRFOwner *view = OwnerControl();
    if (view)
        view->FillRecParaStyle(const_cast<TRFItems *>(this), FParaID, aStyle);
    else
        InitParaStyle(aStyle);
    if (const TRFIStaticImageInfo *si = getStaticImageInfo())
        si->AddSize(this, aStyle);
    // Runs after the view's record and the side image, so the later steps do not meet rflNone: an
    // unset width fills the parent and an unset height wraps the content.
    if (aStyle.LayoutWidth == rflNone)
        aStyle.LayoutWidth = rflFillParent;
    if (aStyle.LayoutHeight == rflNone)
        aStyle.LayoutHeight = rflWrapContent;
    return true;
}

namespace {

// The rich views set's counters of the main thread's passes.
TRFGeometryPassState &GeometryPassState()
{
    return TRichViewServices::Required().GeometryPass;
}

void NextGeometryStamp()
{
    TRFGeometryPassState &pass = GeometryPassState();
    // Stamp 0 is reserved for containers that have kept nothing, so the counter skips it when it
    // wraps.
    if (++pass.Stamp == 0)
        pass.Stamp = 1;
}

} // namespace

TRFGeometryPass::TRFGeometryPass()
{
    // The outermost pass alone takes a new stamp, which outdates origins kept by an earlier pass.
    // Nested passes go on sharing the answers already found.
    if (GeometryPassState().Depth++ == 0)
        NextGeometryStamp();
}

TRFGeometryPass::~TRFGeometryPass()
{
    --GeometryPassState().Depth;
}

void RFGeometryMoved()
{
    // With no pass open there is nothing to drop: GetClientOrigin ignores kept answers then, and
    // the next outermost pass takes a new stamp anyway.
    if (GeometryPassState().Depth > 0)
        NextGeometryStamp();
}

void RFGeometryFormatting(bool aBegins)
{
    // Formats is a count, so begin and end calls must pair up. The stamp moves at both ends, so an
    // origin kept before the format is not used after it.
    GeometryPassState().Formats += aBegins ? 1 : -1;
    RFGeometryMoved();
}

uint64_t RFClientOriginWalks()
{
    return GeometryPassState().OriginWalks;
}

TPoint TRFItems::GetClientOrigin() const
{
    // Outside a pass, moves do not advance the stamp, and during a format items move between
    // questions; in both cases a kept origin could be out of date.
    if (GeometryPassState().Depth == 0 || GeometryPassState().Formats > 0)
        return WorkOutClientOrigin();
    if (FOriginStamp != GeometryPassState().Stamp) {
        // (Working it out may format something and so move the stamp on: the answer then
        // stays unkept.)
        const uint32_t stamp = GeometryPassState().Stamp;
        FOriginKept = WorkOutClientOrigin();
        FOriginStamp = stamp;
    }
    return FOriginKept;
}

TPoint TRFItems::WorkOutClientOrigin() const
{
    ++GeometryPassState().OriginWalks;
    const TRect off = GetClientOffsets();
    const TPoint lt = GetLeftTop();
    TPoint p(lt.X + off.Left, lt.Y + off.Top);
    // A container that sits in a line like a simple item is placed vertically within it, which
    // GetLeftTop leaves out. ItemRect tests the same two flags; the two must agree, or the content
    // would drift from its frame.
    if (Has(dipSameAsPrew) && Has(dipAsSimpleItem))
        p.Y += GetTopInLine();
    return p;
}

TRect TRFItems::GetClientOffsets(const TRFParaStyle *aPParaStyle) const
{
    TRFParaStyle scratch;
    if (!aPParaStyle) {
        try {
            aPParaStyle = &FilledParaStyle(scratch);
        } catch (...) {
            return TRect();
        }
    }
    const TRFParaStyle &ps = *aPParaStyle;
    // Each side adds margin, border and text margin: 4, 1 and 6 on the left put the content 11 in
    // from the edge. If the style could not be filled, all four sides are 0.
    return TRect(ps.Margin.Left + ps.BorderWidth.Left + ps.TextMargin.Left, ps.Margin.Top + ps.BorderWidth.Top + ps.TextMargin.Top,
                 ps.Margin.Right + ps.BorderWidth.Right + ps.TextMargin.Right,
                 ps.Margin.Bottom + ps.BorderWidth.Bottom + ps.TextMargin.Bottom);
}

TRect TRFItems::GetItemClientRect(const TRFParaStyle *aPParaStyle) const
{
    TRect r = ItemRect(false);
    DeflateRectBy(r, GetClientOffsets(aPParaStyle));
    return r;
}

TRect TRFItems::ItemRect(bool aOnlyData) const
{
    if (Has(dipSameAsPrew) && Has(dipAsSimpleItem)) {
        const TPoint lt = GetLeftTop();
        return BoundsToRect(lt.X, lt.Y + GetTopInLine(), GetWidth(), GetHeight());
    }
    return TRFItem::ItemRect(aOnlyData);
}

TRect TRFItems::GetCursorExtent(Integer aBytePos) const
{
    // The same rule as GetItemAtBytePos: a position on the boundary of two items is the
    // end of the earlier one, so the caret stays on the line the position was reached on.
    for (const auto &c : FItems) {
        if (!c)
            break;
        if (c->ByteStart() <= aBytePos && aBytePos <= RangeEnd(c->ByteStart(), c->GetByteLen()))
            return c->GetCursorExtent(aBytePos);
    }
    return TRFItem::GetCursorExtent(aBytePos);
}

void TRFItems::SetHeightAligned(Integer aHeight)
{
    if (aHeight == FHeight)
        return;
    // The item's own gravity flags come first and the paragraph style's alignment is asked when
    // there are none. Growing from 40 to 100 moves centred content down by 30 and bottom content
    // by 60, so FHeight must change after the shift, which needs the old value.
    TRFVAlign va = getLayoutVAlign();
    if (va == rfvaNone) {
        TRFParaStyle scratch;
        va = FilledParaStyle(scratch).VAlign;
    }
    if (va == rfvaCenter)
        MoveTo(0, (aHeight - FHeight) / 2);
    else if (va == rfvaBottom)
        MoveTo(0, aHeight - FHeight);
    FHeight = aHeight;
}

// Moving the lines' tops carries the children along, as they derive their place from them. The
// horizontal shift goes to the container's own left instead. The layout is not marked dirty.
void TRFItems::MoveTo(Integer adX, Integer adY)
{
    RFGeometryMoved();
    for (Integer i = 0; i < FLines.Count(); ++i)
        FLines.GetLineObjByIndex(i)->Top += adY;
    FLeft += adX;
}

void TRFItems::FormatItem(Integer, TRFItem *aItem, TRFFormatObj &aFObj)
{
    try {
        aItem->Format(aFObj);
    } catch (const Exception &) {
        // A child that throws an Exception does not stop the pass. dipError makes getIsHidden true
        // and, as a layout flag, marks the containers above dirty.
        aItem->Include(dipError);
    }
}

TRFItem *TRFItems::getNextDrawItem(Integer &aFakeIndex) const
{
    // Any negative index starts the walk. Pass the same variable back each time: it holds the
    // index of the item just returned, and null slots are skipped.
    aFakeIndex = aFakeIndex < 0 ? 0 : aFakeIndex + 1;
    while (aFakeIndex < Count()) {
        if (TRFItem *it = FItems[static_cast<size_t>(aFakeIndex)].get())
            return it;
        ++aFakeIndex;
    }
    return nullptr;
}

void TRFItems::SetOwner(TRFOwner *aOwner)
{
    if (aOwner != FOwner)
        MarkLayoutDirty();
    FOwner = aOwner;
    // Goes down even when this container's view is unchanged, so that nested containers end up
    // with the same pointer. Leaf items need nothing, since they ask their parent.
    for (auto &c : FItems)
        if (auto *sub = c->AsItems())
            sub->SetOwner(aOwner);
}

TRFStyles *TRFItems::Styles() const
{
    TRFOwner *view = OwnerControl();
    return view ? view->Styles() : nullptr;
}

void TRFItems::SetParaID(Integer aValue)
{
    if (aValue == FParaID)
        return;
    FParaID = aValue;
    Changed();
}

void TRFItems::AddItem(TRFItem *aItem, bool aToTheBottom)
{
    aItem->FParent = this;
    // Cleared before SetOwner and MarkLayoutDirty, both of which may walk up to this container. A
    // flag left from an earlier parent would raise this container's change count for a mere
    // append.
    aItem->FPlaced = false;
    if (auto *c = aItem->AsItems())
        c->SetOwner(FOwner);
    if (aToTheBottom) {
        FItems.emplace_back(aItem);
        // Appending marks this container dirty but leaves its change count alone, which lets a
        // root's pass continue after the children it already placed. Adding at the front needs the
        // second call below, which does raise the count.
        aItem->MarkLayoutDirty();
    } else {
        FItems.emplace(FItems.begin(), aItem);
        aItem->MarkLayoutDirty();
        MarkLayoutDirty(); // every child after it moves
    }
}

void TRFItems::InsertItem(Integer aIndex, TRFItem *aItem)
{
    // An index outside the list, including one equal to Count(), appends, and so keeps the cheaper
    // marking of AddItem.
    if (aIndex < 0 || aIndex >= Count()) {
        AddItem(aItem, true);
        return;
    }
    aItem->FParent = this;
    aItem->FPlaced = false;
    if (auto *c = aItem->AsItems())
        c->SetOwner(FOwner);
    FItems.emplace(FItems.begin() + aIndex, aItem);
    aItem->MarkLayoutDirty();
    MarkLayoutDirty(); // every child after it moves
}

// Frees the children from the last to the first. The width stays, and the view gets no item-change
// call, unlike with Changed.
void TRFItems::Clear()
{
    MarkLayoutDirty();
    while (!FItems.empty())
        FItems.pop_back();
    FByteStart = 0;
    FHeight = 0;
}

void TRFItems::ClearAllStart()
{
    for (auto &c : FItems)
        c->Include(dipDestroying);
}

void TRFItems::AddText(const QString &aText, Integer aStyleNo, Integer aLinkID, bool aFromNewLine, const QString &aTagText)
{
    InsertTextItems(Count(), aText, aStyleNo, aLinkID, aFromNewLine, aTagText);
}

// Splits the text into runs of tabs and runs of other characters: "a", two tabs and "bc" give a
// text item, one tabulation with FTabCount 2 and another text item. Empty text inserts nothing.
void TRFItems::InsertTextItems(Integer aListIndex, const QString &aText, Integer aStyleNo, Integer aLinkID, bool aFromNewLine,
                               const QString &aTagText)
{
    constexpr qsizetype MaxRun = 65534;
    qsizetype i = 0;
    const qsizetype n = aText.size();
    Integer at = std::clamp(aListIndex, 0, Count());
    bool first = true;
    while (i < n) {
        qsizetype j = i;
        TRFItem *item;
        if (aText[i] == QLatin1Char('\t')) {
            while (j < n && aText[j] == QLatin1Char('\t'))
                ++j;
            auto *tab = new TRFITabulation(this);
            tab->FTabCount = static_cast<Integer>(j - i);
            item = tab;
        } else {
            // A longer run goes into several items, none ending inside a surrogate pair.
            while (j < n && aText[j] != QLatin1Char('\t') && j - i < MaxRun)
                ++j;
            // For 70000 characters without tabs the items hold 65534 and 4466. If the unit at the
            // cut is a low surrogate, the first takes 65533 so that the pair stays together in the
            // next one.
            if (j < n && j - i == MaxRun && aText[j].isLowSurrogate())
                --j;
            auto *text = new TRFIText(this);
            text->TextInfo().setNewText(aText.mid(i, j - i));
            text->SetStrTag(aTagText);
            item = text;
        }
        // Written directly rather than through SetStyleNo, which would call Changed and tell the
        // view about an item that is not in the list yet.
        item->FStyleNo = aStyleNo;
        item->SetUrlID(aLinkID >= 0 ? aLinkID : -1);
        // aFromNewLine applies to the first piece alone; the later ones continue the same line,
        // however many pieces the text was cut into.
        if (!first || !aFromNewLine)
            item->Include(dipSameAsPrew);
        else
            item->Exclude(dipSameAsPrew);
        InsertItem(at++, item);
        first = false;
        i = j;
    }
}

// The container owns the new paragraph; the returned pointer is for filling it.
TRFItems *TRFItems::AddParagraph(Integer aParaID, bool aToTheBottom)
{
    auto *p = new TRFItems(this);
    p->FParaID = aParaID;
    p->FPropertys = TDrawItemProps{dipLinkInList, dipLineStarted, dipLineBreak};
    AddItem(p, aToTheBottom);
    return p;
}

TRFIPicture *TRFItems::AddPicture(Integer aImgIndex, TCustomImageList *aImgList, Integer aLinkID, TRFVAlign aVAlign,
                                  const QString &aAltText, bool aFromNewLine)
{
    return AppendPicture(new TRFIPicture(this, aImgIndex, aImgList), aLinkID, aVAlign, aAltText, aFromNewLine);
}

TRFIPicture *TRFItems::AddPicture(Integer aImgIndex, TRFPictureList *aPicList, Integer aLinkID, TRFVAlign aVAlign,
                                  const QString &aAltText, bool aFromNewLine)
{
    return AppendPicture(new TRFIPicture(this, aImgIndex, aPicList), aLinkID, aVAlign, aAltText, aFromNewLine);
}

TRFIPicture *TRFItems::AppendPicture(TRFIPicture *aPicture, Integer aLinkID, TRFVAlign aVAlign, const QString &aAltText,
                                     bool aFromNewLine)
{
    aPicture->SetAltText(aAltText);
    aPicture->SetVAlign(aVAlign);
    aPicture->SetIndent(4);
    // Any negative link id becomes -1, the one value SetUrlID takes as no link.
    aPicture->SetUrlID(aLinkID >= 0 ? aLinkID : -1);
    if (aFromNewLine) {
        aPicture->Include(dipLineStarted);
        aPicture->Exclude(dipSameAsPrew);
        aPicture->Exclude(dipLineBreak);
    } else {
        aPicture->Include(dipSameAsPrew);
        aPicture->Exclude(dipLineStarted);
        aPicture->Exclude(dipLineBreak);
    }
    AddItem(aPicture, true);
    return aPicture;
}

TRFItem *TRFItems::GetItemByIndex(Integer aIndex) const
{
    if (aIndex < 0 || aIndex >= Count())
        return nullptr;
    return FItems[static_cast<size_t>(aIndex)].get();
}

Integer TRFItems::IndexOf(const TRFItem *aItem) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == aItem)
            return static_cast<Integer>(i);
    return -1;
}

TRFItem *TRFItems::getFirstNotHiddenChild(bool aFromBegining) const
{
    if (aFromBegining) {
        for (const auto &c : FItems)
            if (!c->getIsHidden())
                return c.get();
    } else {
        for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
            if (!(*it)->getIsHidden())
                return it->get();
    }
    return nullptr;
}

TRFItem *TRFItems::getLastItemWithLineID(Integer aLineID, bool aNotHidden) const
{
    TRFItem *found = nullptr;
    for (const auto &c : FItems) {
        // Stops at the first child on a later line, so it relies on line ids not decreasing along
        // the list, as a format leaves them.
        if (c->FLineID > aLineID)
            break;
        if (c->FLineID == aLineID && !(aNotHidden && c->getIsHidden()))
            found = c.get();
    }
    return found;
}

// Searches containers depth first, this one before its children; leaf items are not compared even
// when they carry the same link id.
TRFItems *TRFItems::GetItemByMarkID(Integer aMarkID)
{
    if (FUrlID == aMarkID)
        return this;
    for (auto &c : FItems)
        if (auto *sub = c->AsItems())
            if (TRFItems *r = sub->GetItemByMarkID(aMarkID))
                return r;
    return nullptr;
}

TRFItem *TRFItems::GetItemByStrTag(const QString &aStrTag)
{
    if (FStrTag == aStrTag)
        return this;
    for (auto &c : FItems) {
        if (auto *sub = c->AsItems()) {
            if (TRFItem *r = sub->GetItemByStrTag(aStrTag))
                return r;
        } else if (c->FStrTag == aStrTag) {
            return c.get();
        }
    }
    return nullptr;
}

// Hands ownership to the caller: the pointer is released, not freed. With FParent cleared, a later
// delete of the item no longer notifies this view.
Integer TRFItems::RemoveItem(TRFItem *aItem)
{
    const Integer i = IndexOf(aItem);
    if (i < 0)
        return -1;
    FItems[static_cast<size_t>(i)].release();
    FItems.erase(FItems.begin() + i);
    aItem->FParent = nullptr;
    Changed();
    return i;
}

void TRFItems::RemoveItemWith(const QString &aStrTag)
{
    bool any = false;
    // Goes backwards so that an erase does not shift the indices still to be visited. Direct
    // children alone are checked, and Changed runs once for the whole batch.
    for (Integer i = Count() - 1; i >= 0; --i)
        if (FItems[static_cast<size_t>(i)]->FStrTag == aStrTag) {
            FItems.erase(FItems.begin() + i);
            any = true;
        }
    if (any)
        Changed();
}

// Frees the child and marks the layout without reporting an item change; DeleteItem adds that
// report.
void TRFItems::Delete(Integer aIndex)
{
    if (aIndex < 0 || aIndex >= Count())
        return;
    FItems.erase(FItems.begin() + aIndex);
    MarkLayoutDirty();
}

void TRFItems::DeleteItem(Integer aIndex)
{
    if (aIndex < 0 || aIndex >= Count())
        return;
    Delete(aIndex);
    Changed();
}

bool TRFItems::exchangeChildItems(Integer aIndex1, Integer aIndex2)
{
    if (aIndex1 < 0 || aIndex2 < 0 || aIndex1 >= Count() || aIndex2 >= Count())
        return false;
    if (aIndex1 != aIndex2) {
        std::swap(FItems[static_cast<size_t>(aIndex1)], FItems[static_cast<size_t>(aIndex2)]);
        MarkLayoutDirty();
    }
    // Equal indices count as success but leave the layout unmarked.
    return true;
}

void TRFItems::SortItems(const std::function<bool(const TRFItem *, const TRFItem *)> &aLess)
{
    if (Count() < 2)
        return;
    // Children that compare equal keep their order. aLess must be a strict ordering, so it has to
    // answer false for equal items.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [&aLess](const TRFItemPtr &a, const TRFItemPtr &b) { return aLess(a.get(), b.get()); });
    MarkLayoutDirty();
}

void TRFItems::SendGone()
{
    Perform(RFM_GONE, 0, 0);
    FWidth = 0;
    FHeight = 0;
    for (auto &c : FItems) {
        c->Include(dipHiddenOutSide);
        c->FLeft = 0;
        // With line id -1 ParentLine finds nothing, so positions from the last layout are no
        // longer used for the child. Nested containers do the same for their own children and send
        // themselves RFM_GONE at the top of the recursive call.
        c->FLineID = -1;
        if (auto *sub = c->AsItems())
            sub->SendGone();
        else
            c->Perform(RFM_GONE, 0, 0);
    }
}

// ---------------------------------------------------------------- helpers

void ForEachRFItem(std::vector<TRFItem *> *aList, TRFItem *aRoot, const std::function<void(bool &, TRFItem *)> &aFilter)
{
    if (!aRoot || !aList)
        return;
    // The filter decides about the item alone: setting the flag to false leaves it out of the
    // list, but its children are still visited.
    bool take = true;
    if (aFilter)
        aFilter(take, aRoot);
    if (take)
        aList->push_back(aRoot);
    if (auto *c = dynamic_cast<TRFItems *>(aRoot))
        for (Integer i = 0; i < c->Count(); ++i)
            ForEachRFItem(aList, c->GetItemByIndex(i), aFilter);
}

void ReplaceRootItems(std::unique_ptr<TRFItems> &aRootSlot, TRFOwner *aControl, std::unique_ptr<TRFItems> aNewRoot)
{
    // The slot is emptied before the old tree is cleared, so view code called during the removal
    // does not find the dying root there. The old root itself is freed when the function returns,
    // after the new one is in place.
    std::unique_ptr<TRFItems> old = std::move(aRootSlot);
    if (old)
        old->Clear();
    if (aNewRoot)
        aNewRoot->SetOwner(aControl);
    aRootSlot = std::move(aNewRoot);
}
