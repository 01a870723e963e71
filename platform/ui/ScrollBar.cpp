/*
 * Turns what the user does to a Qt scroll bar into WM_HSCROLL or WM_VSCROLL for the owning control
 * and shows the position the control settles on. Slider actions and releases go through Request;
 * the control answers by calling SetScrollInfo, and the slider is then set to FInfo.Pos. FSetting
 * silences the bar's handlers while SetScrollInfo writes to it. A message may free the control and
 * this object with it, so code after a request tests its lifetime reference before touching a
 * member.
 */
#include "platform/ui/ScrollBar.h"

#include "platform/Messages.h"
#include "platform/ui/Controls.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

// Keeps the bar at the control's right edge and sends the wheel turned over the bar to
// the control, as if the bar were part of its frame.
class TScrollBarFilter : public QObject
{
public:
    explicit TScrollBarFilter(TControlScrollBar *aOwner) : FOwner(aOwner) {}
    bool eventFilter(QObject *aObject, QEvent *aEvent) override
    {
        if (aObject == FOwner->FBar && aEvent->type() == QEvent::Wheel) {
            if (QWidget *w = FOwner->FControl->Widget())
                QApplication::sendEvent(w, aEvent);
            // Consumed even when the control has no widget, or QScrollBar would move its slider by
            // itself.
            return true;
        }
        // The control's resize. The bar's own resizes come from Place, so answering them would
        // call it again.
        if (aObject != FOwner->FBar && aEvent->type() == QEvent::Resize)
            FOwner->Place();
        return false;
    }

private:
    TControlScrollBar *FOwner;
};

TControlScrollBar::TControlScrollBar(TWinControl *aControl, bool aHorizontal) : FControl(aControl), FHorizontal(aHorizontal)
{
    QWidget *host = aControl->Widget();
    FBar = new QScrollBar(aHorizontal ? Qt::Horizontal : Qt::Vertical, host);
    FBar->setVisible(false);
    FBar->setSingleStep(1);
    // A click on the bar must not take the focus from the control.
    FBar->setFocusPolicy(Qt::NoFocus);
    FBar->setRange(0, 0);
    // Has no QObject parent, so the destructor has to delete it.
    FFilter = new TScrollBarFilter(this);
    host->installEventFilter(FFilter);
    FBar->installEventFilter(FFilter);
    // At this signal Qt has moved the slider position but not yet the value, so the slider can
    // still be put back.
    QObject::connect(FBar, &QAbstractSlider::actionTriggered, FBar, [this, life = FLifetime.Ref()](int aAction) {
        if (!life.IsOpen() || FSetting)
            return;
        const Integer slider = FBar->sliderPosition();
        switch (aAction) {
        case QAbstractSlider::SliderSingleStepSub: Request(SB_LINEUP, FInfo.Pos); break;
        case QAbstractSlider::SliderSingleStepAdd: Request(SB_LINEDOWN, FInfo.Pos); break;
        case QAbstractSlider::SliderPageStepSub: Request(SB_PAGEUP, FInfo.Pos); break;
        case QAbstractSlider::SliderPageStepAdd: Request(SB_PAGEDOWN, FInfo.Pos); break;
        case QAbstractSlider::SliderToMinimum: Request(SB_TOP, FInfo.Pos); break;
        case QAbstractSlider::SliderToMaximum: Request(SB_BOTTOM, FInfo.Pos); break;
        case QAbstractSlider::SliderMove:
            // The thumb follows the mouse; the control decides where the content goes.
            Request(SB_THUMBTRACK, slider);
            return;
        default: return;
        }
        // Qt has already moved the slider by its own step: put it where the control said.
        if (life.IsOpen() && FBar)
            FBar->setSliderPosition(std::min(FInfo.Pos, MaxPos()));
    });
    // A drag ends with two messages, the final thumb position and then SB_ENDSCROLL. The first may
    // already free this object, hence the test between them.
    QObject::connect(FBar, &QAbstractSlider::sliderReleased, FBar, [this, life = FLifetime.Ref()] {
        if (!life.IsOpen() || FSetting)
            return;
        Request(SB_THUMBPOSITION, FBar->sliderPosition());
        if (!life.IsOpen())
            return;
        Request(SB_ENDSCROLL, FInfo.Pos);
        if (life.IsOpen() && FBar)
            FBar->setSliderPosition(std::min(FInfo.Pos, MaxPos()));
    });
}

TControlScrollBar::~TControlScrollBar()
{
    // The bar is a child of the control's widget: freed with it when that goes first.
    if (QWidget *host = FControl->Widget())
        host->removeEventFilter(FFilter);
    delete FFilter;
    // From here on, references held by a Request or a slot still running report closed, and those
    // stop using this object.
    FLifetime.Close();
    // Not at once: this may run inside one of the bar's own signals.
    if (FBar) {
        // The bar lives on until deleteLater takes effect, so it is cut off and hidden now.
        FBar->disconnect();
        FBar->hide();
        FBar->deleteLater();
    }
}

// The last position of the thumb: Min 0, Max 99 and Page 10 give 90, so positions 90 to 99 fill
// the last page. Page 0 counts like 1 and gives 99. The result is not below Min.
Integer TControlScrollBar::MaxPos() const
{
    return std::max(FInfo.Min, FInfo.Max - std::max(FInfo.Page - 1, 0));
}

void TControlScrollBar::SetScrollInfo(const TScrollInfo &aInfo, bool aRedraw)
{
    FInfo = aInfo;
    // The page is limited first because MaxPos depends on it. Min 0, Max 99 and Page 500 give Page
    // 100, MaxPos 0 and therefore Pos 0.
    FInfo.Page = std::max(0, std::min(FInfo.Page, FInfo.Max - FInfo.Min + 1));
    FInfo.Pos = std::clamp(FInfo.Pos, FInfo.Min, MaxPos());
    FTrackPos = FInfo.Pos;
    if (!FBar)
        return;
    FSetting = true;
    FBar->setRange(FInfo.Min, MaxPos());
    FBar->setPageStep(std::max(1, FInfo.Page));
    // A thumb being dragged stays under the mouse.
    if (!FBar->isSliderDown())
        FBar->setValue(FInfo.Pos);
    FSetting = false;
    if (aRedraw)
        FBar->update();
}

void TControlScrollBar::SetVisible(bool aVisible)
{
    if (aVisible == FVisible)
        return;
    FVisible = aVisible;
    if (!FBar)
        return;
    // Placed before it is shown, so that it does not appear at an old spot first.
    Place();
    FBar->setVisible(aVisible);
    // The client area changed size.
    FControl->Perform(WM_SIZE, SIZE_RESTORED, MAKELPARAM(FControl->Width(), FControl->Height()));
}

Integer TControlScrollBar::Width() const
{
    if (!FBar)
        return 0;
    return FBar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FBar);
}

void TControlScrollBar::SetEdgeInset(Integer aPixels)
{
    if (aPixels == FEdgeInset)
        return;
    FEdgeInset = std::max<Integer>(0, aPixels);
    Place();
}

void TControlScrollBar::Place()
{
    const QWidget *host = FControl->Widget();
    if (!host || !FBar)
        return;
    const int w = Width();
    const int e = FEdgeInset;
    if (FHorizontal) {
        // A shown vertical bar keeps the corner. In a 200 by 100 host with 16-pixel bars and an
        // inset of 2, the horizontal bar starts at 2, 82 and is 180 wide, ending at 182 where the
        // vertical one begins.
        const int right = FControl->HasVertScrollBar() && FControl->VertScrollBar()->Visible() ? FControl->VertScrollBar()->Width() : 0;
        FBar->setGeometry(e, host->height() - w - e, std::max(0, host->width() - right - 2 * e), w);
    } else {
        FBar->setGeometry(host->width() - w - e, e, w, std::max(0, host->height() - 2 * e));
    }
    // Keeps the bar above the control's other child widgets.
    FBar->raise();
}

void TControlScrollBar::Request(int aCode, Integer aTrackPos)
{
    // Set before the message, as the handler may need TrackPos: MAKEWPARAM keeps 16 bits of the
    // position, so 70000 arrives as 4464.
    FTrackPos = aTrackPos;
    const TLifetime::TRef life = FLifetime.Ref();
    try {
        FControl->Perform(FHorizontal ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(aCode, aTrackPos), 0);
    } catch (...) {
        // This runs inside a Qt signal, and an exception must not pass through Qt's code.
        ReportUnhandledException("WndProc");
    }
    if (life.IsOpen())
        FTrackPos = FInfo.Pos;
}
