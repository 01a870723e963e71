#pragma once
// Balloon hints: a borderless hint window shaped as a rounded rectangle with a triangular
// stem pointing at an anchor (the bottom centre of a control, a point in a window, or the
// bottom centre of a screen rectangle). It shows an optional bold header, an optional icon
// (a standard one or images of an image list), the message and an optional close button;
// it can play the sound of its icon, hide itself after a time, follow its anchor window
// when that window moves and go when it closes. TWTBalloonHint owns one balloon;
// TGlobalCtrl holds what all balloons share (standard icons, sounds, the hint font) and can
// make the balloon the application's hint window. Main thread only.
#include "SDK/Controls/HookList.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"

#include <QRegion>

#include <array>
#include <initializer_list>
#include <memory>
#include <vector>

class TScaled;
class TWTBalloonHint;

enum TWTIconKind { ikCustom, ikNone, ikApplication, ikError, ikInformation, ikQuestion, ikWarning };
enum TWTBalloonOption { boUseDefaultHeader, boUseDefaultIcon, boUseDefaultImageIndex, boShowCloseBtn, boCustomAnimation, boPlaySound };
enum TWTApplicationHintOption { ahShowHeaderInHint, ahShowIconInHint, ahPlaySound };
// Down: below the anchor, stem on the top edge; Up: above it, stem on the bottom edge.
// Left: the balloon extends to the left of the anchor (stem near its right end); Right: to
// the right. bpAuto is resolved when the balloon is placed.
enum TWTBalloonPosition { bpAuto, bpLeftDown, bpRightDown, bpLeftUp, bpRightUp };
enum TWTAnimationStyle {
    atNone,
    atSlide,
    atRoll,
    atRollHorNeg,
    atRollHorPos,
    atRollVerNeg,
    atRollVerPos,
    atSlideHorNeg,
    atSlideHorPos,
    atSlideVerNeg,
    atSlideVerPos,
    atCenter,
    atBlend
};

// A set of the values of a small enumeration.
template <class E>
class TWTSet
{
public:
    constexpr TWTSet() = default;
    constexpr TWTSet(std::initializer_list<E> aValues)
    {
        for (E v : aValues)
            FBits |= Bit(v);
    }
    constexpr bool Contains(E aValue) const { return (FBits & Bit(aValue)) != 0; }
    constexpr TWTSet &Include(E aValue)
    {
        FBits |= Bit(aValue);
        return *this;
    }
    constexpr TWTSet &Exclude(E aValue)
    {
        FBits &= ~Bit(aValue);
        return *this;
    }
    friend constexpr bool operator==(const TWTSet &, const TWTSet &) = default;

private:
    static constexpr unsigned Bit(E aValue) { return 1u << static_cast<unsigned>(aValue); }
    unsigned FBits = 0;
};
using TWTBalloonOptions = TWTSet<TWTBalloonOption>;
using TWTApplicationHintOptions = TWTSet<TWTApplicationHintOption>;

// How a balloon looks and is laid out; lengths at 96 dpi, scaled to the balloon's density.
struct TBalloonLooks
{
    // The stem with a header area (header or icon) and without one: height, width and its
    // distance from the balloon's edge.
    Integer StemHeight = 16;
    Integer StemWidth = 16;
    Integer StemDistance = 15;
    Integer SmallStemHeight = 8;
    Integer SmallStemWidth = 8;
    Integer SmallStemDistance = 16;
    // Room added to what the texts measure.
    Integer MessageExtraWidth = 27;
    Integer HeaderExtraWidth = 13;
    Integer HeaderExtraHeight = 11;
    Integer HeaderIconExtraWidth = 21;
    Integer IconExtra = 11;
    Integer AddImageGap = 4;
    Integer CloseExtraWidth = 20;
    Integer CloseMinHeight = 20;
    Integer EmptyHeaderHeight = 9;
    Integer EmptyHeaderMessageTop = 7;
    Integer HeaderAreaExtraWidth = 12;
    Integer MessageGap = 1;
    Integer BottomExtra = 13;
    // The body's corners and how far it stops above the bottom below a top stem.
    Integer CornerSize = 11;
    Integer DownBodyBottomInset = 3;
    // Painting, inside the window's one-pixel border: the left of icon, header and
    // message, the header's top, the header's left beside an icon (past the icon's width),
    // and what the icon's centring adds to the header area's height.
    Integer ContentLeft = 12;
    Integer HeaderTop = 8;
    Integer HeaderBesideIcon = 20;
    Integer IconCentreExtra = 8;
    Integer BorderWidth = 1;
    // The close button: its left and right counted from the right edge, top and bottom
    // below the content offset.
    Integer CloseLeftFromRight = 22;
    Integer CloseRightFromRight = 6;
    Integer CloseTop = 5;
    Integer CloseBottom = 21;
    // The cross of the close button: its inset in the button and its stroke width.
    Integer CloseGlyphInset = 4;
    Integer CloseGlyphWidth = 2;
    // The standard icons' size.
    Integer IconSize = 16;
    // As the application's hint window: how much taller the window is than what it
    // measures, and how far the balloon jumps up when it opens above the pointer (the
    // pointer's height).
    Integer AppHintExtraHeight = 4;
    Integer CursorHeight = 20;
    TColor Color = clInfoBk;
    TColor TextColor = clInfoText;
    TColor FrameColor = clBlack;
    TColor CloseGlyphColor = RGBColor(0x40, 0x40, 0x40);
    TColor CloseHotColor = RGBColor(0xE8, 0x11, 0x23);
    TColor CloseHotGlyphColor = clWhite;
    TColor ClosePressedColor = RGBColor(0xB0, 0x0D, 0x1A);
    // Show animation time (ms) unless the balloon asks for its own.
    Cardinal AnimationTime = 100;
    // The appearing animation's frame time.
    Integer AnimationFrameMs = 15;
    // The standard icons by kind (application, error, information, question, warning).
    std::array<const char *, 5> IconNames = {"SVG_BALLOON_APPLICATION", "SVG_BALLOON_ERROR", "SVG_BALLOON_INFORMATION",
                                             "SVG_BALLOON_QUESTION", "SVG_BALLOON_WARNING"};
};
inline const TBalloonLooks kBalloonLooks;

// The request of one balloon.
struct THintData
{
    // The form the balloon points into (may be null).
    TWinControl *RAnchorWindow = nullptr;
    // Client coordinates of the anchor window, screen coordinates without one.
    TPoint RAnchorPosition;
    TPoint RStemPointPosition;
    QString RHeader;
    QString RHint;
    TWTIconKind RIconKind = ikNone;
    Integer RImageIndex = -1;
    Integer RAddImageIndex = -1;
    // 0 or less: no automatic hiding.
    Integer RVisibleTime = 0;
    bool RShowCloseBtn = false;
    TWTAnimationStyle RAnimationStyle = atNone;
    Cardinal RAnimationTime = 0;
    // How far the balloon must jump up when it is placed above the anchor.
    Integer RSwitchHeight = 0;
};

// ---------------------------------------------------------------- geometry
// In pixels at the balloon's density.
struct TBalloonStem
{
    Integer Height = 0;
    Integer Width = 0;
    Integer Distance = 0;
};
TBalloonStem BalloonStemSizes(bool aHasHeaderArea, const TScaled &aScale);
bool IsBalloonDown(TWTBalloonPosition aPosition);
bool IsBalloonLeft(TWTBalloonPosition aPosition);
// Where a balloon of aWidth x aHeight goes relative to its anchor.
TPoint BalloonStemOffset(TWTBalloonPosition aPosition, Integer aWidth, Integer aHeight, Integer aStemDistance,
                         Integer aSwitchHeight);
// The point the stem of a balloon with these bounds points at.
TPoint BalloonStemPoint(TWTBalloonPosition aPosition, const TRect &aRect, Integer aStemDistance);
// The position bpAuto stands for, by the quarter of the work area the stem point is in.
TWTBalloonPosition BalloonAutoPosition(const TPoint &aStemPoint, const TRect &aWorkArea);
// Resolves bpAuto and flips the balloon (moving aRect with it) so that it opens into the
// work area.
void PlaceBalloonInWorkArea(TWTBalloonPosition &aPosition, TRect &aRect, const TRect &aWorkArea, Integer aStemDistance,
                            Integer aSwitchHeight);
// The rectangle moved into the monitor bounds: bottom first, then right, left and top.
TRect FitBalloonToMonitor(const TRect &aRect, const TRect &aMonitor);

// The outline of a balloon of aWidth x aHeight: the stem's triangle and the body, a
// rectangle with rounded corners, in window coordinates.
struct TBalloonShape
{
    std::array<TPoint, 3> Stem;
    TRect Body;
};
TBalloonShape BalloonShape(TWTBalloonPosition aPosition, Integer aWidth, Integer aHeight, Integer aStemDistance,
                           Integer aStemHeight, Integer aStemWidth);
// The pixels of a rounded rectangle with corners aCorner wide and high (the right and
// bottom edges are outside, as with the rectangle).
QRegion RoundRectRegion(const TRect &aRect, Integer aCorner);
// The window region of the shape.
QRegion BalloonRegion(const TBalloonShape &aShape, Integer aCorner);

// ---------------------------------------------------------------- windows

// How the balloon stands among the windows.
enum TBalloonZOrder { bzTopmost, bzAboveAnchor, bzNotTopmost };

// The balloon window. Used as the application's hint window it takes header, icon and
// position from the main balloon component.
class TWTBalloonWindow : public THintWindow
{
public:
    explicit TWTBalloonWindow(TComponent *aOwner = nullptr);
    ~TWTBalloonWindow() override;

    using THintWindow::CalcHintRect;
    // As the application's hint window.
    TRect CalcHintRect(Integer aMaxWidth, const QString &aHint) override;
    void ActivateHint(const TRect &aRect, const QString &aHint) override;
    // Takes the request (null: the application's hint settings), measures the balloon and
    // gives its rectangle placed against an anchor at (0, 0).
    virtual TRect CalcHintRect(Integer aMaxWidth, const QString &aHint, const THintData *aData);
    // The size of the header-and-icon area and of the message.
    virtual TRect CalcHeaderRect(Integer aMaxWidth);
    virtual TRect CalcMessageRect(Integer aMaxWidth);
    virtual void ApplyHintData(const THintData *aData);

    // The stem point of the window's bounds (screen coordinates).
    TPoint StemPointPosition() const;
    TWTBalloonPosition CurrentPosition() const { return FCurrentPosition; }
    Integer DeltaY() const { return FDeltaY; }
    Integer SwitchHeight() const { return FSwitchHeight; }
    Integer MessageTop() const { return FMessageTop; }
    TBalloonStem Stem() const { return {FTipHeight, FTipWidth, FTipDelta}; }
    TBalloonShape Shape() const;
    TBalloonZOrder ZOrder() const { return FZOrder; }
    // Resolves and flips the position against the system's work area, moving the
    // rectangle with it; then moves it into the monitor nearest its top-left corner.
    void PlaceRect(TRect &aRect);
    // Sets the bounds and the region; shows nothing.
    void ApplyBounds(const TRect &aRect);
    void SetZOrder(TBalloonZOrder aValue);

    // Shows or hides the window without activating it; a shown one appears with its
    // animation.
    void SetShown(bool aShown);
    TWTAnimationStyle AnimationStyle() const { return FAnimationStyle; }
    Cardinal AnimationTime() const { return FAnimationTime; }
    // How far the appearing animation has come (1 when none runs).
    double AnimationProgress() const { return FAnimationSteps > 0 ? double(FAnimationStep) / FAnimationSteps : 1.0; }

protected:
    void Paint() override;
    void WndProc(TMessage &aMessage) override;
    // One frame of the appearing animation: a part of the balloon shown, or all of it
    // faded in by aProgress.
    void ApplyAnimationFrame(double aProgress);
    void StopAnimation();
    Cardinal FAnimationTime = 0;
    TWTAnimationStyle FAnimationStyle = atNone;
    Integer FAnimationStep = 0;
    Integer FAnimationSteps = 0;
    // Sets the hint font at the balloon's density and the balloon colour.
    void PrepareFont();
    // Paints the body and frame, the icon, header and message; descendants add theirs.
    virtual void PaintIcon(TCanvas &aCanvas, Integer aX, Integer aY);
    // The icon's and the additional image's size.
    virtual TSize IconSize() const;
    Integer AdditionalImageWidth() const;
    Integer px(Integer aValue) const;

    TWTBalloonPosition FCurrentPosition = bpAuto;
    Integer FDeltaY = 0;
    Integer FSwitchHeight = 0;
    Integer FMaxWidth = 0;
    bool FShowIcon = false;
    bool FShowHeader = false;
    QString FMsg;
    QString FHeader;
    Integer FMessageTop = 0;
    Integer FTipHeight = 0;
    Integer FTipWidth = 0;
    Integer FTipDelta = 0;
    TSize FImageSize;
    TSize FAddImageSize;
    // The header area's height as last measured.
    Integer FHeaderHeight = 0;
    // What the application's hint shows (the main component's defaults).
    TWTIconKind FAppIconKind = ikNone;
    TBalloonZOrder FZOrder = bzTopmost;
};

// The balloon of a TWTBalloonHint: its own icons, close button and mouse events.
class TWTBalloonWindowEx : public TWTBalloonWindow
{
public:
    explicit TWTBalloonWindowEx(TWTBalloonHint *aCtrl);

    TRect CalcHeaderRect(Integer aMaxWidth) override;
    void ApplyHintData(const THintData *aData) override;
    // In client coordinates (inside the window's one-pixel border, at the balloon's
    // density); empty without a close button.
    TRect CloseBtnRect() const;
    bool CloseHot() const { return FCloseHot; }
    bool ClosePressed() const { return FClosePressed; }
    bool IsAnchored() const { return FIsAnchored; }
    TWTIconKind IconKind() const { return FIconKind; }
    Integer ImageIndex() const { return FImageIndex; }

protected:
    void Paint() override;
    void WndProc(TMessage &aMessage) override;
    void PaintIcon(TCanvas &aCanvas, Integer aX, Integer aY) override;
    TSize IconSize() const override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    void Click() override;
    void DblClick() override;

private:
    void SetCloseState(bool aHot, bool aPressed);
    bool InClose(Integer aX, Integer aY) const;
    void PaintCloseButton(TCanvas &aCanvas);

    TWTBalloonHint *FCtrl;
    bool FCloseHot = false;
    bool FClosePressed = false;
    bool FSuppressClick = false;
    // The left button went down on the close button and is still held.
    bool FCloseTracking = false;
    Integer FImageIndex = -1;
    Integer FAddImageIndex = -1;
    TWTIconKind FIconKind = ikNone;
    bool FShowCloseBtn = false;
    bool FIsAnchored = false;
};

// ---------------------------------------------------------------- the component

// Sender, var CanClose.
using TWTCloseBtnClickEvent = TEvent<TComponent *, bool &>;

class TWTBalloonHint : public TComponent
{
public:
    explicit TWTBalloonHint(TComponent *aOwner = nullptr);
    ~TWTBalloonHint() override;

    // At the bottom centre of a control (nothing for none): without an icon, with an image
    // of Images, with a standard icon.
    void ActivateHint(TControl *aCtrl, const QString &aHint, const QString &aHeader = QString(), Integer aVisibleTime = 0);
    void ActivateHint(TControl *aCtrl, const QString &aHint, Integer aImageIndex, const QString &aHeader = QString(),
                      Integer aVisibleTime = 0);
    void ActivateHint(TControl *aCtrl, const QString &aHint, TWTIconKind aIconKind, const QString &aHeader = QString(),
                      Integer aVisibleTime = 0);
    // At a client point of a window.
    void ActivateHintPos(TWinControl *aAnchorWindow, const TPoint &aAnchorPosition, const QString &aHeader,
                         const QString &aHint, Integer aVisibleTime = 0, TWTIconKind aIconKind = ikInformation,
                         Integer aImageIndex = -1);
    // At the bottom centre of a screen rectangle.
    void ActivateHintRect(const TRect &aRect, const QString &aHeader, const QString &aHint, Integer aVisibleTime = 0,
                          TWTIconKind aIconKind = ikInformation, Integer aImageIndex = -1);
    void CancelHint();

    bool Active() const { return FActive; }
    TWTBalloonWindowEx *HintWindow() const { return FHint.get(); }
    const THintData &Data() const { return FData; }

    TWTBalloonOptions Options() const { return FOptions; }
    void SetOptions(TWTBalloonOptions aValue) { FOptions = aValue; }
    TCustomImageList *Images() const { return FImages; }
    void SetImages(TCustomImageList *aValue);
    QString DefaultHeader() const { return FDefaultHeader; }
    void SetDefaultHeader(const QString &aValue) { FDefaultHeader = aValue; }
    TWTIconKind DefaultIcon() const { return FDefaultIcon; }
    void SetDefaultIcon(TWTIconKind aValue) { FDefaultIcon = aValue; }
    Integer DefaultImageIndex() const { return FDefaultImageIndex; }
    void SetDefaultImageIndex(Integer aValue) { FDefaultImageIndex = aValue; }
    Integer AdditionalImageIndex() const { return FAdditionalImageIndex; }
    void SetAdditionalImageIndex(Integer aValue) { FAdditionalImageIndex = aValue; }
    TWTApplicationHintOptions ApplicationHintOptions() const { return FApplicationHintOptions; }
    void SetApplicationHintOptions(TWTApplicationHintOptions aValue) { FApplicationHintOptions = aValue; }
    TWTBalloonPosition DefaultBalloonPosition() const { return FDefaultBalloonPosition; }
    void SetDefaultBalloonPosition(TWTBalloonPosition aValue) { FDefaultBalloonPosition = aValue; }
    Cardinal CustomAnimationTime() const { return FCustomAnimationTime; }
    void SetCustomAnimationTime(Cardinal aValue) { FCustomAnimationTime = aValue; }
    TWTAnimationStyle CustomAnimationStyle() const { return FCustomAnimationStyle; }
    void SetCustomAnimationStyle(TWTAnimationStyle aValue) { FCustomAnimationStyle = aValue; }
    // Kept by the controller, for all components.
    bool UseBalloonAsApplicationHint() const;
    void SetUseBalloonAsApplicationHint(bool aValue);

    TNotifyEvent OnBalloonClick;
    TWTCloseBtnClickEvent OnCloseBtnClick;
    TNotifyEvent OnClose;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    friend class TWTBalloonWindowEx;
    void ActivateControlHint(TControl *aCtrl, const QString &aHint, TWTIconKind aIconKind, Integer aImageIndex,
                             const QString &aHeader, Integer aVisibleTime);
    // Shows the balloon for the request in FData.
    void ShowBalloon();
    void ShowBalloonSafe();
    void TimerWndProc(TMessage &aMessage);
    void AnchorHook(THookComponent *aSender, TComponent *aOwner, Integer aCallID, TMessage &aMessage,
                    const TNextWndMethod &aNext);
    void MoveToAnchor();
    // Shown when active and its anchor window is shown and not minimized.
    void UpdateVisibility();
    void CloseButtonClicked();
    void SetAnchorWindow(TWinControl *aWindow);

    std::unique_ptr<TWTBalloonWindowEx> FHint;
    bool FActive = false;
    TWTBalloonOptions FOptions{boShowCloseBtn};
    TCustomImageList *FImages = nullptr;
    QString FDefaultHeader;
    TWTIconKind FDefaultIcon = ikInformation;
    Integer FDefaultImageIndex = -1;
    Integer FAdditionalImageIndex = -1;
    THintData FData;
    TWTApplicationHintOptions FApplicationHintOptions{ahShowHeaderInHint, ahShowIconInHint};
    TWTBalloonPosition FDefaultBalloonPosition = bpAuto;
    Cardinal FCustomAnimationTime = 100;
    TWTAnimationStyle FCustomAnimationStyle = atBlend;
    HWND FHandle = 0;
    bool FTimerActive = false;
    // The window's top-left in the anchor window's client coordinates, where it stays when
    // that window moves.
    TPoint FAnchorOffset;
    // The anchor window is hooked (and told us it would tell of its end).
    TWinControl *FHookedWindow = nullptr;
};

// The timer id of the automatic hiding, on the component's hidden window.
constexpr UINT_PTR BALLOON_TIMER_HIDE = 1;
// The appearing animation's frames, on the balloon window.
constexpr UINT_PTR kBalloonAnimationTimer = 0x4241;

// ---------------------------------------------------------------- sounds

// Plays a sound file without waiting for it; false when nothing could play it.
class TSoundPlayer
{
public:
    virtual ~TSoundPlayer() = default;
    virtual bool Play(const QString &aFile) = 0;
};

// The desktop's sound output: its command-line player ("paplay" of the sound server, else
// ALSA's "aplay"), started on its own. The program links no audio library, so this is the
// one sound service there is.
class TDesktopSoundPlayer : public TSoundPlayer
{
public:
    bool Play(const QString &aFile) override;
};

// ---------------------------------------------------------------- the controller

class TGlobalCtrl : public TComponent
{
public:
    TGlobalCtrl();
    ~TGlobalCtrl() override;

    // The one of the installed controls services, made on first use; raises without
    // services.
    static TGlobalCtrl *Instance();
    // The one there is, without making it.
    static TGlobalCtrl *Existing();

    // The first component made, or a default one the controller makes once and owns.
    TWTBalloonHint *MainCtrl();
    // The standard icons' size for none, a custom image or a standard icon, at aPPI.
    TSize HintImageSize(Integer aPPI = 96);
    TSize HintImageSize(TWTIconKind aIconKind, Integer aImageIndex, Integer aPPI = 96,
                        TCustomImageList *aImages = nullptr);
    void DrawHintImage(TCanvas &aCanvas, Integer aX, Integer aY, TColor aBkColor, Integer aPPI = 96);
    // A custom image comes from aImages (the main component's Images when null), the
    // additional image after it; a custom kind without a valid image draws the standard
    // information icon.
    void DrawHintImage(TCanvas &aCanvas, Integer aX, Integer aY, TWTIconKind aIconKind, Integer aImageIndex,
                       Integer aAddImageIndex, TColor aBkColor, Integer aPPI = 96, TCustomImageList *aImages = nullptr);
    // Plays the sound of the kind through the sound player (nothing for an empty name).
    void PlaySound(TWTIconKind aIconKind);
    QString Sounds(TWTIconKind aIconKind) const { return FSounds[aIconKind]; }
    // Told of every sound file played.
    TEvent<const QString &> OnPlaySound;
    // What plays the sounds (the desktop's player until another is put in; nullptr gives
    // it back).
    void SetSoundPlayer(std::unique_ptr<TSoundPlayer> aPlayer);

    TColor BkColor() const { return FBkColor; }
    void SetBkColor(TColor aValue);
    bool UseBalloonAsApplicationHint() const { return FUseBalloonAsApplicationHint; }
    void SetUseBalloonAsApplicationHint(bool aValue);
    // The font balloons write in (the desktop's hint font), at 96 dpi.
    TFont &HintFont() { return FHintFont; }

    const std::vector<TWTBalloonHint *> &Ctrls() const { return FCtrls; }
    void RegisterCtrl(TWTBalloonHint *aCtrl);
    void UnregisterCtrl(TWTBalloonHint *aCtrl);

private:
    // The standard icon of a kind, as an index of the image store.
    Integer DefaultIconIndex(TWTIconKind aIconKind);
    void LoadSounds();

    TColor FBkColor = clNone;
    std::vector<TWTBalloonHint *> FCtrls;
    // The store's indexes of the five standard icons (resolved on first use).
    std::array<Integer, 5> FDefaultImages{-1, -1, -1, -1, -1};
    bool FNeedUpdateBkColor = false;
    THintWindowClass FOldHintWindowClass = nullptr;
    std::array<QString, 7> FSounds;
    bool FUseBalloonAsApplicationHint = false;
    bool FDesigning = false;
    TFont FHintFont;
    std::unique_ptr<TWTBalloonHint> FDefaultCtrl;
    std::unique_ptr<TSoundPlayer> FSoundPlayer;
};

// Expands %NAME% with the environment's values (unknown names stay as they are); an empty
// text when the result would be longer than aMaxLength.
QString ExpandBalloonEnvironment(const QString &aText, int aMaxLength = 4096);
