#pragma once
// Views of progress: a status bar bound to a progress container (its long hint, a bar and
// the caption of the running action), a small top-most window with a caption and a bar that
// shows itself only when an operation lasts long enough, and a progress bar painted in two
// flat colours. Also the bar-drawing routine they share, a colour-gradient line painter and
// the desktop without the task bar. Main thread.
#include "SDK/ProgressReport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/StatusBar.h"

#include <memory>

// How the progress views look; lengths at 96 dpi.
struct TProgressLooks
{
    // The done part of a bar and its frame.
    TColor DoneColor = RGBColor(127, 128, 128);
    // The status bar: the bar panel's width, and the room added to the caption's width.
    Integer BarPanelWidth = 100;
    Integer CaptionPanelPadding = 20;
    Integer CaptionPanelWidth = 100;
    // The progress window: its size before it is laid out, the room around the caption
    // and between caption and bar, the bar's height, the widest caption, the frame.
    Integer WindowWidth = 200;
    Integer WindowHeight = 100;
    Integer WindowMargin = 7;
    Integer BarGap = 7;
    Integer BarHeight = 20;
    Integer MaxCaptionWidth = 593;
    Integer FrameWidth = 1;
    TColor WindowColor = clWhite;
    TColor CaptionColor = clBlack;
    TColor FrameColor = clWindowFrame;
    // Where the window goes when there is neither an owner form nor a monitor.
    TPoint FallbackPosition = TPoint(10, 10);
    // An operation shorter than this never shows the window (ms).
    Cardinal ShowDelayMs = 700;
    // The two-colour bar.
    TColor FlatBackColor = clWhite;
    TColor FlatProgressColor = clBlue;
};
inline const TProgressLooks kProgressLooks;

// A bar of aPercent (clamped to 0..100) in aRect: a frame and the done part in the done
// colour, the rest in aBackColor. The rest stays excluded from the canvas's clip.
void DrawProgressRect(TCanvas &aCanvas, TColor aBackColor, Integer aPercent, const TRect &aRect);
// Step aStep of aSteps between two channel values, rounded half to even.
Byte InterpolateByte(Byte aFrom, Byte aTo, Integer aStep, Integer aSteps);
// aHeight horizontal lines (aDirection 0) or aWidth vertical ones (1) going from
// aColorFrom to aColorTo; other directions draw nothing.
void DrawGradientLines(TCanvas &aCanvas, Integer aX, Integer aY, Integer aWidth, Integer aHeight, TColor aColorFrom,
                       TColor aColorTo, Integer aDirection);
// The desktop less the strips the desktop's panels (the task bar) keep for themselves.
void GetDesktopRectWithoutTaskBar(TRect &aRect);

// A status bar showing a progress container: panel 0 the long hint (all the width that is
// left), panel 1 a bar, panel 2 the running action's caption. Without a running action of
// some length the bar shows the long hint alone.
class TTerStatusBar : public TStatusBar
{
public:
    explicit TTerStatusBar(TComponent *aOwner = nullptr);
    ~TTerStatusBar() override;

    Integer Persent() const { return FPersent; }
    void SetPersent(Integer aValue);
    Integer ProgressIndex() const { return FProgressIndex; }
    void SetProgressIndex(Integer aValue);
    TProgressContainer *ProgressContainer() const { return FProgressContainer.get(); }
    // The container's listener.
    void UpdateFromReports(TComponent *aSender);
    // Panel 0 takes the width the other panels leave.
    void LayoutPanels();

protected:
    void DrawPanel(TStatusPanel *aPanel, const TRect &aRect) override;
    void Resize() override;

private:
    Integer FPersent = 0;
    Integer FProgressIndex = 1;
    std::unique_ptr<TProgressContainer> FProgressContainer;
};

// A small borderless top-most window with a caption and a bar. It stays hidden until a
// position change comes at least ShowDelayMs after it was made, so that short operations
// never show it; then it centres itself over its owner's form (or the monitor under the
// mouse). A control with an owner and no parent: whoever makes it frees it.
class TProgressDialogWindow : public TCustomControl
{
public:
    explicit TProgressDialogWindow(TComponent *aOwner = nullptr);
    ~TProgressDialogWindow() override;

    QString TextCaption() const { return FTextCaption; }
    void SetTextCaption(const QString &aValue);
    Int64 Position() const { return FPosition; }
    void SetPosition(Int64 aValue);
    Int64 MaxPosition() const { return FMaxPosition; }
    void SetMaxPosition(Int64 aValue);
    Integer Percent() const { return FPercent; }
    void SetPercent(Integer aValue);
    // Lays the window out around its caption, places it and shows it top-most.
    void Show();
    // Whether it has been shown.
    bool WasShown() const { return FWasShown; }
    TRect ProgressBarRect() const { return FProgressBarRect; }

protected:
    QWidget *CreateWidget() override;
    void Paint() override;

private:
    void CalcLayout();
    // The first form up the owner chain.
    TCustomForm *FindOwnerForm() const;

    Int64 FPosition = 0;
    Cardinal FInnerTime = 0;
    Int64 FMaxPosition = 100;
    QString FTextCaption;
    TRect FProgressBarRect;
    Integer FPercent = 0;
    bool FInited = false;
    bool FWasShown = false;
    // A paint that only brings the bar up to date.
    bool FBarOnlyPaint = false;
};

// A progress bar in two flat colours, without a frame.
class TOwnPaintProgressBar : public TProgressBar
{
public:
    explicit TOwnPaintProgressBar(TComponent *aOwner = nullptr);
    TColor BackColor() const { return FBackColor; }
    void SetBackColor(TColor aValue);
    TColor ProgressColor() const { return FProgressColor; }
    void SetProgressColor(TColor aValue);

protected:
    void Paint() override;

private:
    TColor FBackColor;
    TColor FProgressColor;
};
