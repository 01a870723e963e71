/*
 * Keeps a real window control in step with the item that stands for it in the flowing content.
 * AddControl parents the control to the view and wraps it in an item; Format then records the size
 * the layout was made with, ReAlign may push the item towards the right edge, and RePos moves the
 * control to the item's place less the scroll offset. FControl is the link they share: it turns
 * null once the control is gone, so it is tested before use.
 */
#include "SDK/RichView/RFOutSideControl.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFFormat.h"
#include "platform/ui/WinControl.h"

#include <utility>

TRFIOutSideControl::TRFIOutSideControl(TRFItems *aParent, TControl *aControl) : TRFItem(aParent), FControl(aControl)
{
    // Out of sight until the view places it.
    if (FControl)
        FControl->SetTop(-FControl->Height() - 10);
}

TRFIOutSideControl::~TRFIOutSideControl()
{
    // The link is cut before the control is freed, so nothing that runs during the free can reach
    // the control through this item.
    TControl *control = std::exchange(FControl, nullptr);
    if (!control)
        return;
    TRFOwner *view = OwnerControl();
    if (view && view->getIsDestroying())
        return;
    TComponent *owner = control->Owner();
    TWinControl *host = view ? view->HostWindow() : nullptr;
    if (!owner || (host && owner == static_cast<TComponent *>(host))) {
        const std::unique_ptr<TControl> freed(control);
    }
}

void TRFIOutSideControl::ControlGone()
{
    FControl = nullptr;
    Include(dipError);
    Exclude(dipInited);
}

TRect TRFIOutSideControl::GetScaledMargin() const
{
    // The indent joins the margin before scaling, so both grow by the same density: margin 4 and
    // indent 6 are scaled as 10.
    TRect m = FMargin;
    if (FLeft > 0)
        m.Left += FIndent;
    if (const TScaled *sc = Scaler())
        m = sc->pxOffsets(m);
    return m;
}

Integer TRFIOutSideControl::GetWidth() const
{
    if (!FControl)
        return 1;
    const TRect m = GetScaledMargin();
    return FControl->Width() + m.Left + m.Right;
}

Integer TRFIOutSideControl::GetHeight() const
{
    if (!FControl)
        return 1;
    const TRect m = GetScaledMargin();
    return FControl->Height() + m.Top + m.Bottom;
}

TRFVAlign TRFIOutSideControl::getLayoutVAlign() const
{
    return FVAlign != rfvaNone ? FVAlign : TRFItem::getLayoutVAlign();
}

void TRFIOutSideControl::Format(TRFFormatObj &aFObj)
{
    // With a fit width of 500, an own width of 120 and a right space of 30 the item moves 350 to
    // the right. Without room the shift is not positive and the flow's place stands.
    if (FRightSpace != 0) {
        const Integer shift = aFObj.fitWidth() - (GetWidth() + FRightSpace);
        if (shift > 0)
            aFObj.FX += shift;
    }
    TRFItem::Format(aFObj);
    FInited = false;
    FMeasuredWidth = FControl ? FControl->Width() : -1;
    FMeasuredHeight = FControl ? FControl->Height() : -1;
}

bool TRFIOutSideControl::MeasuredSizeDiffers() const
{
    return FControl && !FPlacing && (FControl->Width() != FMeasuredWidth || FControl->Height() != FMeasuredHeight);
}

void TRFIOutSideControl::PlaceControl(Integer aLeft, Integer aTop, Integer aWidth, Integer aHeight)
{
    if (!FControl)
        return;
    // MeasuredSizeDiffers answers false while this is set. It is cleared on the exception path
    // too, or later size changes would go unnoticed.
    FPlacing = true;
    try {
        FControl->SetBounds(aLeft, aTop, aWidth, aHeight);
    } catch (...) {
        FPlacing = false;
        throw;
    }
    FPlacing = false;
    // The control may have been forgotten during SetBounds, so the link is tested again. The size
    // is read back because the control may not take the one asked for.
    if (FControl) {
        FMeasuredWidth = FControl->Width();
        FMeasuredHeight = FControl->Height();
    }
}

void TRFIOutSideControl::ReAlign(const TRFParaStyle &, Integer aWidth, Integer, TRFFormatObj *)
{
    if (FRightSpace != 0)
        FLeft = aWidth - FRightSpace - GetWidth();
}

void TRFIOutSideControl::WndProc(TMessage &aMessage)
{
    TRFItem::WndProc(aMessage);
    // Only a visible control is hidden and flagged, so RePos does not show one that was hidden for
    // another reason.
    if (aMessage.Msg == RFM_GONE && aMessage.WParam == 0 && FControl && FControl->Visible()) {
        FControl->Hide();
        FHiddenByGone = true;
    }
}

void TRFIOutSideControl::RePos(Integer aScrollY, Integer aClientHeight)
{
    if (!FControl)
        return;
    try {
        if (FHiddenByGone && !getIsHidden()) {
            FHiddenByGone = false;
            FControl->Show();
        }
        const TRect m = GetScaledMargin();
        Integer y = Top() + GetTopInLine() + m.Top;
        const Integer h = Height() - m.Top - m.Bottom;
        const Integer w = Width() - m.Left - m.Right;
        // y is still in content coordinates here. With scroll 200 and height 300, a control at 450
        // goes to 250, while one at 150 that is 20 high ends at 170 and is parked at -30.
        if (y + h < aScrollY)
            y = -h - 10;
        else if (y > aScrollY + aClientHeight)
            y = std::max(100000, aScrollY + aClientHeight + 10);
        else
            y -= aScrollY;
        PlaceControl(Left() + m.Left, y, w, h);
        FInited = true;
    } catch (const Exception &) {
        // Without the link, later calls return at the top.
        FControl = nullptr;
    }
}

TRFIOutSideControl *TRFItems::AddControl(TControl *aControl, bool aFromNewLine)
{
    if (aControl) {
        TRFOwner *view = OwnerControl();
        if (TWinControl *host = view ? view->HostWindow() : nullptr) {
            aControl->SetParent(host);
            // The view hears when the control is freed and drops it from its item.
            aControl->FreeNotification(host);
        }
    }
    auto *item = new TRFIOutSideControl(this, aControl);
    item->setBreakLineInfo(aFromNewLine, false);
    AddItem(item, true);
    return item;
}

namespace {

// Searches depth first through nested containers.
TRFIOutSideControl *FindHostedIn(TRFItem *aItem, TControl *aControl)
{
    if (auto *hosted = dynamic_cast<TRFIOutSideControl *>(aItem))
        return hosted->Control() == aControl ? hosted : nullptr;
    if (auto *c = dynamic_cast<TRFItems *>(aItem))
        for (Integer i = 0; i < c->Count(); ++i)
            if (TRFIOutSideControl *found = FindHostedIn(c->GetItemByIndex(i), aControl))
                return found;
    return nullptr;
}

} // namespace

TRFIOutSideControl *FindOutSideItemByControl(TControl *aControl)
{
    if (!aControl)
        return nullptr;
    auto *view = dynamic_cast<TRFControl *>(aControl->Parent());
    return view ? FindHostedIn(view->Items(), aControl) : nullptr;
}
