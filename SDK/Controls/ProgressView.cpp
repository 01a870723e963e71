/*
 * Shows an animated, rotating picture in the middle of a parent control, with the window masked to
 * the picture's outline. ShowProgressViewOnForm finds or creates the view by name, and
 * setVisiblePostpone shows it at once or after a delay timer. Becoming visible centres the view
 * and starts the frame timer; each tick advances the animator, repaints and arms the next tick. A
 * hook on the parent's messages centres the view again after a resize. A frame duration of 0 means
 * the animation is stopped, and this state is carried over when a density change rebuilds the
 * animator.
 */
#include "SDK/Controls/ProgressView.h"

#include "SDK/Controls/GPImageHelpers.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/Log.h"

#include <QWidget>

#include <algorithm>

// ---------------------------------------------------------------- TProgressAnimator

TProgressAnimator::~TProgressAnimator() = default;

// The fallback without a shape: the empty result makes ApplyRegion clear the window's mask,
// leaving the view rectangular.
std::optional<QRegion> TProgressAnimator::GetRegion()
{
    FRGN.reset();
    return std::nullopt;
}

void TProgressAnimator::NextFrame()
{
    if (FFrameCount > 0)
        FPosition = (FPosition + 1) % FFrameCount;
}

void TProgressAnimator::SetPosition(Integer aValue)
{
    // The remainder of a negative value is negative in C++, so the count is added before the
    // second remainder: with 12 frames, -1 becomes 11 and 14 becomes 2. Without frames the
    // position is 0.
    FPosition = FFrameCount > 0 ? ((aValue % FFrameCount) + FFrameCount) % FFrameCount : 0;
}

// ---------------------------------------------------------------- TGPImageProgressAnimatorSQR

TGPImageProgressAnimatorSQR::TGPImageProgressAnimatorSQR(Integer aPPI)
{
    const TProgressViewLooks &l = kProgressViewLooks;
    InitControlsImageResources();
    TVGPImageContainer *store = GetVGPImageContainer();
    const Integer index = store->getImageList(16)->getImageIndex(QLatin1String(l.ImageName));
    const float scale = static_cast<float>(l.ImageScale * aPPI / 96.0);
    store->GetGPInfoByIndex(index, FGpImage, FGpPath, scale);
    FFrameDurationMs = l.FrameDurationMs;
    // The size comes from the picture as loaded at the scaled size, so the view built on it needs
    // no further scaling.
    FWidth = FGpImage.width();
    FHeight = FGpImage.height();
    FFrameCount = l.FrameCount;
}

std::optional<QRegion> TGPImageProgressAnimatorSQR::GetRegion()
{
    if (FGpImage.isNull() || FGpPath.isEmpty())
        return TProgressAnimator::GetRegion();
    // The outline is the picture's own pixels: the window keeps them and nothing else. The
    // picture turns within the same shape, so the region is made once.
    QRegion region;
    for (const QPolygonF &part : FGpPath.toFillPolygons())
        region += QRegion(part.toPolygon(), Qt::WindingFill);
    // Converting the outline to whole pixels can round it outwards, so the region is cut to the
    // picture's bounds.
    FRGN = region & QRegion(0, 0, FWidth, FHeight);
    return FRGN;
}

double TGPImageProgressAnimatorSQR::Angle() const
{
    return FPosition * kProgressViewLooks.FrameAngle;
}

void TGPImageProgressAnimatorSQR::DrawFrame(TCanvas &aCanvas)
{
    DrawGPImageRotated(aCanvas, FGpImage, 0, 0, Angle(), 1.0);
}

// ---------------------------------------------------------------- TProgressView

TProgressView::TProgressView(TComponent *aOwner, TWinControl *aParent) : TDPIAwarePanel(aOwner)
{
    FVisible = false;
    SetBevelOuter(bvNone);
    ShowCaption = false;
    // The order matters: the bounds and the region are taken from the animator, and ApplyRegion
    // does nothing until both animator and widget exist.
    MakeAnimator();
    EnsureWidget();
    SetBounds(0, 0, FAnimator->Width(), FAnimator->Height());
    ApplyRegion();
    SetParent(aParent);
}

TProgressView::~TProgressView()
{
    // The view is marked as being destroyed and unhooked first, so that a message to the parent no
    // longer reaches it through ParentHook.
    Destroying();
    HookParent(nullptr);
    if (HandleAllocated()) {
        KillTimer(Handle(), PROGRESS_VIEW_TIMER_FRAME);
        KillTimer(Handle(), PROGRESS_VIEW_TIMER_SHOW);
    }
}

void TProgressView::MakeAnimator()
{
    // The new animator continues at the old frame. On the first call there is none, and the
    // duration of -1 leaves the new animator's own duration in place.
    const Integer position = FAnimator ? FAnimator->Position() : 0;
    const Integer duration = FAnimator ? FAnimator->FrameDurationMs() : -1;
    FAnimator = std::make_unique<TGPImageProgressAnimatorSQR>(Scaler()->getCurrentDPI());
    FAnimator->SetPosition(position);
    // An animation stopped for good stays stopped.
    if (duration == 0)
        FAnimator->SetFrameDurationMs(0);
}

void TProgressView::ApplyRegion()
{
    if (!FWidget || !FAnimator)
        return;
    if (std::optional<QRegion> region = FAnimator->GetRegion())
        FWidget->setMask(*region);
    else
        FWidget->clearMask();
}

void TProgressView::DoDPIChanged()
{
    MakeAnimator();
    SetBounds(FLeft, FTop, FAnimator->Width(), FAnimator->Height());
    ApplyRegion();
    doParentResized();
}

void TProgressView::SetParent(TWinControl *aParent)
{
    TDPIAwarePanel::SetParent(aParent);
    HookParent(Parent());
}

void TProgressView::HookParent(TWinControl *aParent)
{
    // Setting the same parent again must not hook it twice. On a change the old parent loses both
    // hook and free notification before the new one gets them; null only unhooks.
    if (aParent == FHookedParent)
        return;
    if (FHookedParent) {
        UnHookWndProc(this, FHookedParent, TOnHookWndProc(this, &TProgressView::ParentHook));
        FHookedParent->RemoveFreeNotification(this);
    }
    FHookedParent = aParent;
    if (FHookedParent) {
        FHookedParent->FreeNotification(this);
        HookWndProc(this, FHookedParent, TOnHookWndProc(this, &TProgressView::ParentHook));
    }
}

void TProgressView::ParentHook(THookComponent *, TComponent *, Integer aCallID, TMessage &aMessage,
                               const TNextWndMethod &aNext)
{
    aNext(aCallID, aMessage);
    // The parent has its new size by now: the spinner stays in its middle.
    if (aMessage.Msg == WM_SIZE && !(ComponentState() & csDestroying))
        doParentResized();
}

void TProgressView::doParentResized()
{
    // A hidden view is not moved; BecameVisible calls this again, so it catches up with any resize
    // it missed.
    if (!Parent() || !Visible())
        return;
    // A view 32 wide in a parent 400 wide gets its left edge at (400 - 32) / 2 = 184.
    SetBounds((Parent()->Width() - Width()) / 2, (Parent()->Height() - Height()) / 2, Width(), Height());
}

void TProgressView::setVisiblePostpone(bool aVisible, bool aIsPostpone, Integer aAfterMsCount)
{
    if (!aVisible) {
        // Hiding also calls off a delayed show still waiting, so work that ends before the delay
        // never shows the spinner.
        KillTimer(Handle(), PROGRESS_VIEW_TIMER_SHOW);
        FPostponeVisible = false;
        Hide();
        return;
    }
    if (!aIsPostpone) {
        Show();
        return;
    }
    // A repeated request keeps the countdown already running; restarting it each time could put
    // off the show without end.
    if (FPostponeVisible)
        return;
    FPostponeVisible = true;
    SetTimer(Handle(), PROGRESS_VIEW_TIMER_SHOW, static_cast<UINT>(std::max(aAfterMsCount, kProgressViewLooks.MinDelayMs)));
}

void TProgressView::BecameVisible()
{
    FPostponeVisible = false;
    KillTimer(Handle(), PROGRESS_VIEW_TIMER_SHOW);
    doParentResized();
    BringToFront();
    // A stopped animation gets no timer and stays a still picture.
    if (FAnimator->FrameDurationMs() > 0)
        SetTimer(Handle(), PROGRESS_VIEW_TIMER_FRAME, static_cast<UINT>(FAnimator->FrameDurationMs()));
}

void TProgressView::WndProc(TMessage &aMessage)
{
    try {
        switch (aMessage.Msg) {
        case WM_ERASEBKGND:
            // Never erased: the frame covers what shows of the view.
            aMessage.Result = 1;
            return;
        case CM_VISIBLECHANGED:
            TDPIAwarePanel::WndProc(aMessage);
            if (aMessage.WParam)
                BecameVisible();
            return;
        case WM_TIMER:
            if (aMessage.WParam == PROGRESS_VIEW_TIMER_FRAME) {
                // Windows timers repeat, so this one is stopped and armed again only after the
                // repaint; slow drawing then delays the next frame.
                KillTimer(Handle(), PROGRESS_VIEW_TIMER_FRAME);
                FAnimator->NextFrame();
                // While the view is hidden the timer is not armed again; BecameVisible restarts
                // it.
                if (!Visible())
                    break;
                Repaint();
                // Read after Repaint because Paint sets the duration to 0 when drawing fails,
                // which ends the chain of ticks here.
                if (FAnimator->FrameDurationMs() > 0)
                    SetTimer(Handle(), PROGRESS_VIEW_TIMER_FRAME, static_cast<UINT>(FAnimator->FrameDurationMs()));
            } else if (aMessage.WParam == PROGRESS_VIEW_TIMER_SHOW) {
                KillTimer(Handle(), PROGRESS_VIEW_TIMER_SHOW);
                // KillTimer does not remove a WM_TIMER already posted, so the flag keeps a late
                // tick from showing a view that was hidden meanwhile.
                if (FPostponeVisible) {
                    FPostponeVisible = false;
                    Show();
                }
            }
            break;
        default: break;
        }
        TDPIAwarePanel::WndProc(aMessage);
    } catch (...) {
        LogException(QStringLiteral("TProgressView.WndProc ") + MessageToLogText(aMessage), std::current_exception(), this);
    }
}

void TProgressView::Paint()
{
    try {
        FAnimator->DrawFrame(Canvas());
    } catch (...) {
        // A frame that cannot be drawn stops the animation for good.
        FAnimator->SetFrameDurationMs(0);
        LogException(QStringLiteral("TProgressView.Paint"), std::current_exception(), this);
    }
}

// ---------------------------------------------------------------- ShowProgressViewOnForm

void ShowProgressViewOnForm(TWinControl *aOwner, bool aVisible, Integer aAfterMsCount, const QString &aName)
{
    if (!aOwner)
        return;
    try {
        // The form's controls name it as their owner without being in its list of
        // components: the overlay is one of the form's own controls.
        TControl *found = nullptr;
        for (Integer i = 0; i < aOwner->ControlCount() && !found; ++i)
            if (aOwner->Controls(i)->Name == aName)
                found = aOwner->Controls(i);
        // A request to hide creates nothing when no view exists yet.
        if (!found && aVisible) {
            auto *view = new TProgressView(aOwner, aOwner);
            view->Name = aName;
            found = view;
        }
        // A control of another class that bears the same name is left alone, and no view is made
        // beside it. A delay of 0 or less shows the view at once.
        if (auto *view = dynamic_cast<TProgressView *>(found))
            view->setVisiblePostpone(aVisible, aAfterMsCount > 0, aAfterMsCount);
    } catch (...) {
        LogException(QStringLiteral("ShowProgressViewOnForm"), std::current_exception());
    }
}
