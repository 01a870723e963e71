/*
 * Feeds progress values into three controls and paints their bars. In the status bar a change in
 * the container runs UpdateFromReports, which fills the panels and sets the percentage that
 * DrawPanel paints later. In the pop-up window SetPosition drives the rest: before the window is
 * up it only checks the elapsed time, the next change asks for a full paint, and later ones go
 * through SetPercent, which repaints just the bar. Both use DrawProgressRect, which can alter the
 * canvas clip, so the order of painting around it matters.
 */
#include "SDK/Controls/ProgressViews.h"

#include "SDK/Controls/ControlColors.h"
#include "SDK/Scaled.h"
#include "platform/DateTime.h"
#include "platform/ui/ControlWidget.h"
#include "platform/ui/Screen.h"

#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <climits>

namespace {

// aPart · 100 / aWhole truncated toward zero, exact for any 64-bit values and kept within
// the range of Integer.
Integer PercentOf(Int64 aPart, Int64 aWhole)
{
    // The product is taken in 128 bits because aPart * 100 can leave the 64-bit range. aWhole must
    // not be zero, which the callers test first; 2 of 3 gives 66 and -1 of 3 gives -33.
    const __int128 p = static_cast<__int128>(aPart) * 100 / aWhole;
    return static_cast<Integer>(std::clamp<__int128>(p, INT_MIN, INT_MAX));
}

} // namespace

// ---------------------------------------------------------------- drawing routines

void DrawProgressRect(TCanvas &aCanvas, TColor aBackColor, Integer aPercent, const TRect &aRect)
{
    aPercent = std::clamp<Integer>(aPercent, 0, 100);
    // Under a style the style's own progress bar; else the classic flat bar.
    if (DrawStyleProgressBar(aCanvas, aRect, aPercent, 100))
        return;
    // The one-pixel inset leaves room for the frame. For aRect 102 wide at 30 percent the inner
    // width is 100 and the rest is its right 70 pixels. The division drops fractions from the
    // rest, so the done part gets them.
    TRect inner = aRect;
    InflateRect(inner, -1, -1);
    const Integer rest = static_cast<Integer>(static_cast<Int64>(100 - aPercent) * inner.Width() / 100);
    if (rest > 0) {
        const TRect restRect = Rect(inner.Right - rest, inner.Top, inner.Right, inner.Bottom);
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.Brush().SetColor(aBackColor);
        aCanvas.FillRect(restRect);
        // With the rest cut out of the clip, the fill of the whole aRect below paints the frame
        // and the done part in one go and cannot cover the rest.
        aCanvas.ExcludeClipRect(restRect);
    }
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(kProgressLooks.DoneColor);
    aCanvas.FillRect(aRect);
}

Byte InterpolateByte(Byte aFrom, Byte aTo, Integer aStep, Integer aSteps)
{
    // A gradient of a single line asks for step 0 of 0; it gets the first colour instead of a
    // division by zero.
    if (aSteps == 0)
        return aFrom;
    const double v = double(aStep) * (int(aTo) - int(aFrom)) / aSteps + aFrom;
    return static_cast<Byte>(std::clamp(std::nearbyint(v), 0.0, 255.0));
}

void DrawGradientLines(TCanvas &aCanvas, Integer aX, Integer aY, Integer aWidth, Integer aHeight, TColor aColorFrom,
                       TColor aColorTo, Integer aDirection)
{
    if (aDirection != 0 && aDirection != 1)
        return;
    const TColor from = ColorToRGB(aColorFrom);
    const TColor to = ColorToRGB(aColorTo);
    const Integer n = aDirection == 0 ? aHeight : aWidth;
    TPen &pen = aCanvas.Pen();
    pen.SetStyle(psSolid);
    pen.SetWidth(1);
    // Steps run from 0 to n - 1 over n - 1, so the first line has exactly aColorFrom and, with two
    // lines or more, the last exactly aColorTo.
    for (Integer i = 0; i < n; ++i) {
        pen.SetColor(RGBColor(InterpolateByte(static_cast<Byte>(GetRValue(from)), static_cast<Byte>(GetRValue(to)), i, n - 1),
                              InterpolateByte(static_cast<Byte>(GetGValue(from)), static_cast<Byte>(GetGValue(to)), i, n - 1),
                              InterpolateByte(static_cast<Byte>(GetBValue(from)), static_cast<Byte>(GetBValue(to)), i, n - 1)));
        if (aDirection == 0) {
            aCanvas.MoveTo(aX, aY + i);
            aCanvas.LineTo(aX + aWidth, aY + i);
        } else {
            aCanvas.MoveTo(aX + i, aY);
            aCanvas.LineTo(aX + i, aY + aHeight);
        }
    }
}

void GetDesktopRectWithoutTaskBar(TRect &aRect)
{
    const TRect desktop = Screen().DesktopRect();
    QRegion free(desktop.ToQRect());
    // What a monitor keeps outside its work area belongs to the desktop's panels.
    for (Integer i = 0; i < Screen().MonitorCount(); ++i) {
        const TMonitor m = Screen().Monitors(i);
        free -= QRegion(m.BoundsRect.ToQRect()).subtracted(QRegion(m.WorkareaRect.ToQRect()));
    }
    // The result is the bounding box of what is left, so a strip shortens it only where no other
    // monitor reaches as far. One 1920 x 1080 monitor with a 40 pixel strip at the bottom gives
    // 1920 x 1040.
    aRect = free.isEmpty() ? desktop : TRect::FromQRect(free.boundingRect());
}

// ---------------------------------------------------------------- TTerStatusBar

TTerStatusBar::TTerStatusBar(TComponent *aOwner) : TStatusBar(aOwner)
{
    FProgressContainer = std::make_unique<TProgressContainer>();
    AddPanel();
    // Panel 1 is owner-drawn, so its painting arrives in DrawPanel; its place must match the
    // initial FProgressIndex of 1.
    TStatusPanel *bar = AddPanel();
    bar->SetWidth(kProgressLooks.BarPanelWidth);
    bar->SetStyle(psOwnerDraw);
    AddPanel()->SetWidth(kProgressLooks.CaptionPanelWidth);
    SetSimplePanel(true);
    FProgressContainer->OnChanged = TNotifyEvent(this, &TTerStatusBar::UpdateFromReports);
}

TTerStatusBar::~TTerStatusBar()
{
    // OnChanged points back at this object, so the container goes first, while the rest of the bar
    // is still alive.
    FProgressContainer.reset();
}

void TTerStatusBar::SetPersent(Integer aValue)
{
    if (aValue == FPersent)
        return;
    FPersent = aValue;
    // DrawPanel paints from FPersent and not from this text. The index can be set to anything,
    // hence the range test.
    if (FProgressIndex >= 0 && FProgressIndex < PanelCount())
        Panels(FProgressIndex)->SetText(QString::number(aValue));
}

void TTerStatusBar::SetProgressIndex(Integer aValue)
{
    if (aValue == FProgressIndex)
        return;
    FProgressIndex = aValue;
    Invalidate();
}

void TTerStatusBar::LayoutPanels()
{
    if (PanelCount() == 0)
        return;
    Integer others = 0;
    for (Integer i = 1; i < PanelCount(); ++i)
        others += Panels(i)->Width();
    Panels(0)->SetWidth(ClientWidth() - others);
}

void TTerStatusBar::UpdateFromReports(TComponent *)
{
    TProgressReport *active = FProgressContainer->ActiveReport();
    QString text = FProgressContainer->LongHint();
    if (!active->LongHint().isEmpty())
        text = active->LongHint();
    if (PanelCount() < 3)
        return;
    Panels(0)->SetText(text);
    if (active->ActionActive()) {
        const QString caption = active->Action();
        Panels(2)->SetText(caption);
        TCanvas measure;
        measure.Font().Assign(FFont);
        const Integer tw = measure.TextWidth(caption);
        const Integer width = tw + ScaleFrom96(CurrentPPI(), kProgressLooks.CaptionPanelPadding);
        // A caption that should show but measures nothing (no font yet) keeps the width.
        const bool unmeasured = tw == 0 && !caption.trimmed().isEmpty();
        if (!unmeasured && width != Panels(2)->Width()) {
            Panels(2)->SetWidth(width);
            LayoutPanels();
        }
        SetPersent(active->Percent());
        SetSimplePanel(false);
    } else {
        SetSimplePanel(true);
    }
    // In simple mode the bar shows this text instead of the panels, so the hint is copied to it in
    // both cases.
    SetSimpleText(Panels(0)->Text());
}

void TTerStatusBar::DrawPanel(TStatusPanel *aPanel, const TRect &aRect)
{
    if (aPanel->Index() == FProgressIndex)
        DrawProgressRect(Canvas(), FColor, FPersent, aRect);
    else
        TStatusBar::DrawPanel(aPanel, aRect);
}

void TTerStatusBar::Resize()
{
    LayoutPanels();
    TStatusBar::Resize();
}

// ---------------------------------------------------------------- TProgressDialogWindow

TProgressDialogWindow::TProgressDialogWindow(TComponent *aOwner) : TCustomControl(aOwner)
{
    FVisible = false;
    FParentFont = false;
    FColor = kProgressLooks.WindowColor;
    FWidth = kProgressLooks.WindowWidth;
    FHeight = kProgressLooks.WindowHeight;
    FInnerTime = static_cast<Cardinal>(GetTickCount64());
    EnsureWidget();
}

TProgressDialogWindow::~TProgressDialogWindow() = default;

QWidget *TProgressDialogWindow::CreateWidget()
{
    // A tool window (no task-bar button) without a caption, above other windows, that
    // does not take the focus from the window the user works in.
    auto *w = new TControlWidget(this, nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    w->setAttribute(Qt::WA_ShowWithoutActivating, true);
    return w;
}

void TProgressDialogWindow::SetTextCaption(const QString &aValue)
{
    if (aValue == FTextCaption)
        return;
    FTextCaption = aValue;
    Invalidate();
}

void TProgressDialogWindow::SetPosition(Int64 aValue)
{
    if (aValue == FPosition)
        return;
    FPosition = aValue;
    if (!FWasShown) {
        const Cardinal now = static_cast<Cardinal>(GetTickCount64());
        // The unsigned difference stays right when the 32-bit counter wraps: from 0xFFFFFF00 to
        // 0x00000100 is 512 ms, still under the delay of 700.
        if (now - FInnerTime >= kProgressLooks.ShowDelayMs)
            Show();
        return;
    }
    // The first change after the window came up repaints all of it. Paint works the percentage out
    // from FPosition itself, so FPercent may lag until the next change.
    if (!FInited) {
        FInited = true;
        Invalidate();
        return;
    }
    if (FMaxPosition > 0)
        SetPercent(PercentOf(FPosition, FMaxPosition));
}

void TProgressDialogWindow::SetMaxPosition(Int64 aValue)
{
    if (aValue == FMaxPosition)
        return;
    FMaxPosition = aValue;
    // Set directly and not through SetPosition, so that starting a new range cannot by itself
    // bring the window up.
    FPosition = 0;
    SetPercent(0);
}

void TProgressDialogWindow::SetPercent(Integer aValue)
{
    if (aValue == FPercent)
        return;
    FPercent = aValue;
    // The bar is brought up to date at once, without a paint of the whole window.
    if (FWidget && FWidget->isVisible() && !FProgressBarRect.IsEmpty()) {
        // repaint paints before it returns, so the flag and the attribute hold for this one paint
        // only. The flag sends Paint to its short branch, and the attribute keeps Qt from clearing
        // the background first. An update() would paint later, when both are already reset.
        FBarOnlyPaint = true;
        FWidget->setAttribute(Qt::WA_OpaquePaintEvent, true);
        FWidget->repaint(FProgressBarRect.ToQRect());
        FWidget->setAttribute(Qt::WA_OpaquePaintEvent, false);
        FBarOnlyPaint = false;
    }
}

TCustomForm *TProgressDialogWindow::FindOwnerForm() const
{
    for (TComponent *o = Owner(); o; o = o->Owner())
        if (auto *f = dynamic_cast<TCustomForm *>(o))
            return f;
    return nullptr;
}

void TProgressDialogWindow::CalcLayout()
{
    const Integer b = ScaleFrom96(CurrentPPI(), kProgressLooks.FrameWidth);
    const Integer m = ScaleFrom96(CurrentPPI(), kProgressLooks.WindowMargin);
    const Integer gap = ScaleFrom96(CurrentPPI(), kProgressLooks.BarGap);
    const Integer barHeight = ScaleFrom96(CurrentPPI(), kProgressLooks.BarHeight);
    const Integer maxWidth = ScaleFrom96(CurrentPPI(), kProgressLooks.MaxCaptionWidth);
    TCanvas measure;
    measure.Font().Assign(FFont);
    // Laid out in client coordinates. At 96 dpi a caption of 100 x 13 becomes (7, 7, 107, 20), the
    // client area 114 x 54, the window 116 x 56, and the bar (8, 28, 108, 48) in window
    // coordinates.
    TRect text = Rect(m, m, std::max(m, Width() - 2 * b - m), m);
    measure.DrawText(FTextCaption, text, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    if (text.Width() > maxWidth)
        text.Right = text.Left + maxWidth;
    const Integer clientWidth = text.Right + m;
    const Integer clientHeight = text.Bottom + gap + barHeight + m;
    // Client coordinates start inside the frame.
    FProgressBarRect = Rect(b + text.Left, b + text.Bottom + gap, b + text.Right, b + text.Bottom + gap + barHeight);
    SetBounds(FLeft, FTop, clientWidth + 2 * b, clientHeight + 2 * b);
}

void TProgressDialogWindow::Show()
{
    // The window takes the density of the form it belongs to, or of the monitor it opens on.
    TCustomForm *form = FindOwnerForm();
    TMonitor monitor;
    const bool haveMonitor = Screen().MonitorFromPoint(Screen().CursorPos(), monitor, mdNearest);
    const Integer ppi = form ? form->CurrentPPI() : haveMonitor ? monitor.PixelsPerInch : CurrentPPI();
    // The density has to be settled before CalcLayout, whose measures depend on it, and the size
    // before the centring below, which uses Width and Height.
    if (ppi != CurrentPPI())
        ScaleForPPI(ppi);
    CalcLayout();
    TPoint at = kProgressLooks.FallbackPosition;
    if (form) {
        const TRect f = form->BoundsRect();
        at = Point(f.Left + (f.Width() - Width()) / 2, f.Top + (f.Height() - Height()) / 2);
    } else if (haveMonitor) {
        const TRect w = monitor.WorkareaRect;
        at = Point(w.Left + (w.Width() - Width()) / 2, w.Top + (w.Height() - Height()) / 2);
    }
    SetBounds(at.X, at.Y, Width(), Height());
    FVisible = true;
    FWidget->show();
    FWidget->raise();
    FInnerTime = 0;
    FWasShown = true;
}

void TProgressDialogWindow::Paint()
{
    TCanvas &c = Canvas();
    if (FBarOnlyPaint) {
        DrawProgressRect(c, FColor, FPercent, FProgressBarRect);
        return;
    }
    const Integer b = ScaleFrom96(CurrentPPI(), kProgressLooks.FrameWidth);
    const Integer m = ScaleFrom96(CurrentPPI(), kProgressLooks.WindowMargin);
    const TRect all = Rect(0, 0, Width(), Height());
    TRect client = all;
    InflateRect(client, -b, -b);
    c.Brush().SetColor(kProgressLooks.FrameColor);
    c.FillRect(all);
    c.SetClipRect(client);
    // The bar is painted first and then taken out of the clip, so the background fill cannot wipe
    // it. The clip is reset in between because DrawProgressRect may leave part of the bar
    // excluded. Without a positive maximum there is no bar and the background covers its place.
    if (FMaxPosition > 0) {
        DrawProgressRect(c, FColor, PercentOf(FPosition, FMaxPosition), FProgressBarRect);
        c.ResetClip();
        c.SetClipRect(client);
        c.ExcludeClipRect(FProgressBarRect);
    }
    c.Brush().SetColor(FColor);
    c.FillRect(client);
    c.Font().Assign(FFont);
    c.Font().SetColor(kProgressLooks.CaptionColor);
    c.Brush().SetStyle(bsClear);
    TRect text = Rect(client.Left + m, client.Top + m, client.Right - m, FProgressBarRect.Top);
    c.DrawText(FTextCaption, text, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    c.ResetClip();
}

// ---------------------------------------------------------------- TOwnPaintProgressBar

TOwnPaintProgressBar::TOwnPaintProgressBar(TComponent *aOwner)
    : TProgressBar(aOwner), FBackColor(kProgressLooks.FlatBackColor), FProgressColor(kProgressLooks.FlatProgressColor)
{
}

void TOwnPaintProgressBar::SetBackColor(TColor aValue)
{
    if (aValue == FBackColor)
        return;
    FBackColor = aValue;
    Invalidate();
}

void TOwnPaintProgressBar::SetProgressColor(TColor aValue)
{
    if (aValue == FProgressColor)
        return;
    FProgressColor = aValue;
    Invalidate();
}

void TOwnPaintProgressBar::Paint()
{
    TCanvas &c = Canvas();
    // An empty range counts as full, which also avoids dividing by zero. The limits are widened to
    // 64 bits so that their difference cannot overflow. Position 50 in 0 to 200 gives 25 percent,
    // and with a width of 200 the back colour takes the right 150 pixels.
    const Integer p = Max() == Min() ? 100 : PercentOf(Int64(Position()) - Min(), Int64(Max()) - Min());
    const Integer w = ClientWidth();
    const Integer rest = static_cast<Integer>(static_cast<Int64>(100 - p) * w / 100);
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(FBackColor);
    c.FillRect(Rect(w - rest, 0, w, ClientHeight()));
    c.Brush().SetColor(FProgressColor);
    c.FillRect(Rect(0, 0, w - rest, ClientHeight()));
}
