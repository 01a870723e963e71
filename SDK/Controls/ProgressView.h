#pragma once
// The busy overlay: while a window waits for something (a page, a search, an answer from
// the server) a small spinner turns in its middle. TProgressView is a small panel cut to
// the spinner's outline, kept centred over its parent and redrawn by a frame timer; it can
// show at once or only after a delay, so that quick operations never flash it. An animator
// draws the frames: TGPImageProgressAnimatorSQR turns the stored picture "SVG_PRELOADER" in
// steps. Main thread only.
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/HookList.h"
#include "platform/ui/ExtCtrls.h"

#include <QImage>
#include <QPainterPath>
#include <QRegion>

#include <memory>
#include <optional>

// How the overlay behaves; lengths at 96 dpi.
struct TProgressViewLooks
{
    // The picture, drawn at this part of its document size.
    const char *ImageName = "SVG_PRELOADER";
    double ImageScale = 1.0 / 3.0;
    // One turn of the spinner: this many frames, each this much further round, this long.
    Integer FrameCount = 12;
    double FrameAngle = 30.0;
    Integer FrameDurationMs = 90;
    // The shortest wait before a delayed show.
    Integer MinDelayMs = 100;
};
inline const TProgressViewLooks kProgressViewLooks;

// The timers of the view: the next frame, and a delayed show.
constexpr UINT_PTR PROGRESS_VIEW_TIMER_FRAME = 4121;
constexpr UINT_PTR PROGRESS_VIEW_TIMER_SHOW = 4131;

// The overlay's name on the windows that show it through ShowProgressViewOnForm.
inline const QString kMainProgressCtrlName = QStringLiteral("mainProgressCtrlName");

// Draws the frames of an overlay of FWidth x FHeight.
class TProgressAnimator
{
public:
    TProgressAnimator() = default;
    virtual ~TProgressAnimator();
    TProgressAnimator(const TProgressAnimator &) = delete;
    TProgressAnimator &operator=(const TProgressAnimator &) = delete;

    virtual void DrawFrame(TCanvas &aCanvas) = 0;
    // The shape the window is cut to; none leaves it rectangular.
    virtual std::optional<QRegion> GetRegion();
    // The next frame, round to the first after the last.
    void NextFrame();

    Integer Width() const { return FWidth; }
    Integer Height() const { return FHeight; }
    Integer Position() const { return FPosition; }
    void SetPosition(Integer aValue);
    Integer FrameCount() const { return FFrameCount; }
    // 0: no animation.
    Integer FrameDurationMs() const { return FFrameDurationMs; }
    void SetFrameDurationMs(Integer aValue) { FFrameDurationMs = aValue; }

protected:
    std::optional<QRegion> FRGN;
    Integer FWidth = 0;
    Integer FHeight = 0;
    Integer FPosition = 0;
    Integer FFrameCount = 1;
    Integer FFrameDurationMs = 0;
};

// Turns the stored spinner picture by one step per frame about its centre.
class TGPImageProgressAnimatorSQR : public TProgressAnimator
{
public:
    // The picture at the density aPPI.
    explicit TGPImageProgressAnimatorSQR(Integer aPPI = 96);
    void DrawFrame(TCanvas &aCanvas) override;
    // The picture's outline; none without picture.
    std::optional<QRegion> GetRegion() override;
    const QImage &GpImage() const { return FGpImage; }
    // The angle of the frame now, in degrees clockwise.
    double Angle() const;

private:
    QImage FGpImage;
    QPainterPath FGpPath;
};

class TProgressView : public TDPIAwarePanel
{
public:
    TProgressView(TComponent *aOwner, TWinControl *aParent);
    ~TProgressView() override;

    // Hides (dropping a delayed show), shows at once, or shows after at least the shortest
    // wait unless a delayed show is pending already.
    void setVisiblePostpone(bool aVisible, bool aIsPostpone, Integer aAfterMsCount);
    // Centres the view in its parent while it is shown.
    void doParentResized();
    bool PostponeVisible() const { return FPostponeVisible; }
    TProgressAnimator *Animator() const { return FAnimator.get(); }
    void SetParent(TWinControl *aParent) override;

protected:
    void WndProc(TMessage &aMessage) override;
    void Paint() override;
    void DoDPIChanged() override;

private:
    // Made for the view's density; the frame it was at is kept.
    void MakeAnimator();
    void ApplyRegion();
    void BecameVisible();
    void ParentHook(THookComponent *aSender, TComponent *aOwner, Integer aCallID, TMessage &aMessage,
                    const TNextWndMethod &aNext);
    void HookParent(TWinControl *aParent);

    bool FPostponeVisible = false;
    std::unique_ptr<TProgressAnimator> FAnimator;
    TWinControl *FHookedParent = nullptr;
};

// The overlay named aName on a form (or other windowed control): shown (made when there is
// none yet, hidden until shown), shown after aAfterMsCount ms (0 or less: at once), or
// hidden. Nothing for a missing form; hiding makes none.
void ShowProgressViewOnForm(TWinControl *aOwner, bool aVisible, Integer aAfterMsCount,
                            const QString &aName = kMainProgressCtrlName);
