// The view's blinking, its animated pictures, its picture caches, the extra tree and the
// item background helpers.
#include "SDK/Log.h"
#include "SDK/RichView/RFAnimation.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFPaint.h"
#include "SDK/RichView/RFPicture.h"
#include "platform/Messages.h"

#include <QWidget>

#include <algorithm>

namespace {

// Walks up the parent chain, so one ancestor that is hidden, or whose visibility is not 1, hides
// everything below it. The paint loops call this themselves because they draw items straight from
// lists, without passing through the parents.
bool IsItemShown(const TRFItem *aItem)
{
    for (const TRFItem *it = aItem; it; it = it->Parent())
        if (it->getIsHidden() || it->getVisibility() != 1)
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------- blinking

void TRFControl::AddForBlink(TRFItem *aItem, const TPoint &aPoint, Integer aIndex1, Integer aIndex2,
                             const TRFBlinkImages &aImageList)
{
    if (!aItem)
        return;
    // The map is keyed by the item, so an item has at most one entry: registering it again
    // overwrites the position, the images and both indexes.
    TRFBlinkImgRec &rec = FBlinkItems[aItem];
    rec.pos = aPoint;
    rec.images = aImageList;
    rec.index = aIndex1;
    rec.index2 = aIndex2;
}

void TRFControl::ArmBlinkTimer()
{
    // With nothing registered the timer is not started again. BlinkStep re-arms through this
    // method, so blinking ends by itself once the map is empty.
    if (FBlinkItems.empty())
        return;
    FBlinkTimerArmed = true;
    StartTimer(RF_TIMER_BLINK, static_cast<UINT>(GetBlinkPhaseTimeout()));
}

void TRFControl::StopBlinkTimer()
{
    FBlinkTimerArmed = false;
    StopTimer(RF_TIMER_BLINK);
}

void TRFControl::BlinkStep()
{
    // While an update is open the step neither draws nor arms the timer again.
    if (FUpdateCount > 0)
        return;
    if (IsBlinkOnPhase(RFTickCount())) {
        // Only the blink images are drawn, over what the view already shows: the window
        // keeps its pixels for this one paint.
        QWidget *w = Widget();
        if (w && w->isVisible() && !FBlinkItems.empty()) {
            // The attribute's old value is put back afterwards. Left on, it would stop Qt from
            // clearing the background for ordinary paints too.
            const bool opaque = w->testAttribute(Qt::WA_OpaquePaintEvent);
            w->setAttribute(Qt::WA_OpaquePaintEvent, true);
            FBlinkPaintPending = true;
            // repaint() paints before it returns, so the pending flag covers exactly this paint.
            // With update() the flag would be false again by the time the paint came.
            w->repaint();
            FBlinkPaintPending = false;
            w->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
        }
    } else {
        // The other phase repaints the whole view, which takes away the images drawn in the on
        // phase.
        Invalidate();
    }
    ArmBlinkTimer();
}

void TRFControl::DrawBlinkEntries(TCanvas &aCanvas)
{
    TDrawRec rec;
    rec.Kind = rfdkBlink;
    rec.ScrollX = FScrollX;
    rec.ScrollY = FScrollY;
    rec.ClientWidth = TControl::ClientWidth();
    rec.ClientHeight = TControl::ClientHeight();
    const bool hideSel = Options & (rfoDisableTextSelection | rfoHideSelection);
    rec.SelStart = hideSel ? -1 : FSelStart;
    rec.SelLength = hideSel ? 0 : FSelLength;
    rec.EraseBackground = true;
    rec.Styles = FStyles;
    rec.showBlinkState = true;
    // A copy: drawing an item may register blink entries again.
    const std::map<TRFItem *, TRFBlinkImgRec> entries = FBlinkItems;
    for (const auto &[item, blink] : entries) {
        if (!IsItemShown(item))
            continue;
        // Each entry gets a fresh copy, because a direct drawer may change the record it is given
        // and the fallback below sets ItemRect in it.
        TDrawRec r = rec;
        // An entry with a direct drawer ends here whatever DrawDirectly answers, and also when the
        // pointer is null; the fallback below is not used for it.
        if (auto *const *badge = std::get_if<TRFBlinkDirectDrawer *>(&blink.images)) {
            if (*badge)
                (*badge)->DrawDirectly(item, aCanvas, r, blink);
            continue;
        }
        bool drawn = false;
        // A picture item knows the size it is shown at.
        if (auto *const *il = std::get_if<TCustomImageList *>(&blink.images)) {
            if (const auto *picture = dynamic_cast<const TRFIPicture *>(item))
                drawn = blink.index >= 0 && picture->DrawImageOf(aCanvas, *il, blink.index, blink.pos);
            else
                drawn = DrawImageAt(aCanvas, *il, blink.index, blink.pos, dsNormal);
        }
        if (auto *const *pl = std::get_if<TRFPictureList *>(&blink.images))
            drawn = DrawImageAt(aCanvas, *pl, blink.index, blink.pos, dsNormal);
        // Reached when the entry holds no image source or its image could not be drawn: the whole
        // item is drawn instead. Item rectangles are in content coordinates, so the scroll is
        // taken off: a top of 500 with FScrollY 480 becomes 20.
        if (!drawn) {
            const TRect ir = item->ItemRect(false);
            r.ItemRect = Rect(ir.Left - FScrollX, ir.Top - FScrollY, ir.Right - FScrollX, ir.Bottom - FScrollY);
            item->Draw(aCanvas, r);
        }
    }
}

// ---------------------------------------------------------------- animation

void TRFControl::AddAnimatedItem(TRFItem *aItem)
{
    if (!aItem)
        return;
    // An item stands in the list once however often it registers, so a step does not draw it
    // twice.
    if (std::find(FAnimationList.begin(), FAnimationList.end(), aItem) == FAnimationList.end())
        FAnimationList.push_back(aItem);
    GetRFAnimation()->AddView(this);
}

void TRFControl::StopAnimation()
{
    if (TRFAnimation *a = GetRFAnimation(false))
        a->RemoveView(this);
    FAnimationList.clear();
    StopBlinkTimer();
    FBlinkItems.clear();
}

// Paints one animation step. The list is only borrowed: PaintAnimationFrames reads it through
// FAnimationPaintItems during the synchronous repaint(), and the pointer is cleared before the
// caller's vector can go away.
void TRFControl::DrawAnimationFrames(const std::vector<TRFItem *> &aItems)
{
    if (FUpdateCount > 0 || aItems.empty())
        return;
    QWidget *w = Widget();
    if (!w || !w->isVisible())
        return;
    if (FNeedFullPaint) {
        // A full paint is coming anyway and draws the frames with everything else.
        w->repaint();
        return;
    }
    // Only the frames are drawn, over what the view already shows: the window keeps its
    // pixels for this one paint.
    const bool opaque = w->testAttribute(Qt::WA_OpaquePaintEvent);
    w->setAttribute(Qt::WA_OpaquePaintEvent, true);
    FAnimationPaintItems = &aItems;
    w->repaint();
    FAnimationPaintItems = nullptr;
    w->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

// Must run only while FAnimationPaintItems is set, that is, inside the repaint started by
// DrawAnimationFrames.
void TRFControl::PaintAnimationFrames(TCanvas &aCanvas)
{
    const bool hideSel = Options & (rfoDisableTextSelection | rfoHideSelection);
    // One bitmap for the step, grown to the largest item.
    std::unique_ptr<TBitmap> frame;
    for (TRFItem *item : *FAnimationPaintItems) {
        if (!IsItemShown(item))
            continue;
        const TRect data = item->ItemRect(true);
        const TRect r = Rect(data.Left - FScrollX, data.Top - FScrollY, data.Right - FScrollX, data.Bottom - FScrollY);
        // Frames wholly above or below the window are skipped. A bottom of 1000 with FScrollY 1050
        // gives -50, so nothing is drawn.
        if (r.IsEmpty() || r.Bottom < 0 || r.Top > TControl::ClientHeight())
            continue;
        auto *pic = dynamic_cast<TRFIPicture *>(item);
        TRFPictureObj *e = pic && pic->PictureList() ? pic->PictureList()->PictureObj(pic->ImageIndex()) : nullptr;
        TRFAnimator *a = e ? e->Animator() : nullptr;
        // The animator is asked first to draw straight on the canvas; the bitmap is needed only
        // when there is none or it declines.
        if (a && a->DrawFrameDirectly(aCanvas, -1, r.Left, r.Top))
            continue;
        // Taking the larger of the old and new sides means the bitmap never shrinks. After a 100 x
        // 20 item, one of 50 x 40 gives a bitmap of 100 x 40.
        if (!frame || frame->Width() < r.Width() || frame->Height() < r.Height())
            frame = std::make_unique<TBitmap>(std::max(r.Width(), frame ? frame->Width() : 0),
                                              std::max(r.Height(), frame ? frame->Height() : 0));
        TDrawRec rec;
        rec.Kind = rfdkAnimation;
        // The item paints at the bitmap's origin.
        rec.ScrollX = data.Left;
        rec.ScrollY = data.Top;
        rec.ClientWidth = r.Width();
        rec.ClientHeight = r.Height();
        rec.SelStart = hideSel ? -1 : FSelStart;
        rec.SelLength = hideSel ? 0 : FSelLength;
        rec.Styles = FStyles;
        rec.EraseBackground = true;
        rec.showBlinkState = IsBlinkOnPhase(RFTickCount());
        rec.ItemRect = Rect(0, 0, r.Width(), r.Height());
        item->Draw(frame->Canvas(), rec);
        frame->Canvas().Release();
        // Copies only this item's part, since the bitmap may be larger from an earlier item and
        // hold its pixels beyond that part.
        aCanvas.CopyImage(r, frame->Image(), Rect(0, 0, r.Width(), r.Height()));
    }
}

// ---------------------------------------------------------------- picture caches

void TRFControl::ClearCache()
{
    if (FNormalPicList)
        FNormalPicList->ClearCache();
    if (FBigPicList)
        FBigPicList->ClearCache();
}

// ---------------------------------------------------------------- extra tree and backgrounds

void TRFControl::FormatExtraItems(const TRFFormatObj &aTemplate)
{
    TRFItems *extra = getExtraItems();
    if (!extra)
        return;
    // A separate format object lays the extra tree out from its own top at 0, and byte positions
    // are counted from 0 too, so neither depends on the main tree.
    TRFFormatObj f;
    f.FScrollX = aTemplate.FScrollX;
    f.FScrollY = aTemplate.FScrollY;
    f.FY = 0;
    f.FStyles = aTemplate.FStyles;
    f.FWidth = aTemplate.FWidth;
    extra->Format(f);
    Integer counter = 0;
    AssignBytePositions(extra, counter);
}

void TRFControl::DrawItemBackground(TCanvas &aCanvas, TRFItem *aItem)
{
    if (!aItem)
        return;
    if (!FStyles) {
        Log(QStringLiteral("TRFControl.DrawItemBackground no styles !!!"), 0);
        return;
    }
    TColor color = Color();
    // The nearest container with a back colour wins, starting with the item itself if it is one.
    // The view's own colour remains when none has any.
    for (TRFItem *it = aItem; it; it = it->Parent()) {
        auto *c = dynamic_cast<TRFItems *>(it);
        if (!c)
            continue;
        // A fresh style at each level keeps a colour from a lower container from being carried up.
        TRFParaStyle ps;
        c->FillParaStyle(ps);
        if (!IsNoneColor(ps.BackColor)) {
            color = ps.BackColor;
            break;
        }
    }
    const TRect ir = aItem->ItemRect(false);
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(color);
    aCanvas.FillRect(Rect(ir.Left - FScrollX, ir.Top - FScrollY, ir.Right - FScrollX, ir.Bottom - FScrollY));
}

void TRFControl::Invalidate()
{
    // Tells DrawAnimationFrames that a full paint is due, so it does not draw frames over pixels
    // that are out of date.
    FNeedFullPaint = true;
    TDPIAwareCustomControl::Invalidate();
}

void TRFControl::InvalidateItemRect(const TRect &aRect)
{
    if (!HandleAllocated() || !Widget())
        return;
    // Set although only a part is queued: a frames-only paint before the update would leave that
    // part stale.
    FNeedFullPaint = true;
    Widget()->update(aRect.ToQRect());
}
