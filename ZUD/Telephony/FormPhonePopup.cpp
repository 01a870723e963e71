/*
 * Builds the borderless window of an incoming call, finds it a free place at the right edge of the
 * work area and moves it in and out with an animation. The constructor enters the window in the
 * list kept by the telephony services and the destructor takes it out; slots are shared out by
 * looking through that list. Clicks meet in OnEvent, which hides the window where needed and then
 * tells the owner through OnCallBackEvent. A hide goes through SetVisible, where FCloseNoAnimate
 * and FHiding decide between leaving at once and sliding out first.
 */
#include "ZUD/Telephony/FormPhonePopup.h"
#include "ZUD/Telephony/TelephonyServices.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/SVG.h"
#include "SDK/Controls/WTButton.h"
#include "platform/Colors.h"
#include "platform/ui/Screen.h"

#include <QPropertyAnimation>
#include <QWidget>

#include <algorithm>

namespace {

// The fixed bounds in the constructor are laid out for this size: the close button, for example,
// ends at 243 + 23 = 266, three pixels from the right edge.
constexpr Integer kPopupWidth = 269;
constexpr Integer kPopupHeight = 96;

std::vector<TFormPhonePopup *> &Popups()
{
    return TTelephonyServices::Required().Popups;
}

// A negative height measures the characters without the line's inner spacing: 8 * 96 / 72 = 10.67,
// rounded to 11.
void SetArial8(TFont &aFont, TFontStyles aStyle)
{
    aFont.SetName(QStringLiteral("Arial"));
    // 8 points at 96 dpi; the window scales it with its density.
    aFont.SetHeight(-11);
    aFont.SetStyle(aStyle);
    aFont.SetColor(clBlack);
}

// The work area the popups stand in: that of the monitor nearest the main window, else the
// system one.
TRect PopupWorkArea()
{
    if (TCustomForm *main = Application().MainForm) {
        TMonitor monitor;
        if (Screen().MonitorFromRect(main->BoundsRect(), monitor, mdNearest))
            return monitor.WorkareaRect;
    }
    return Screen().WorkAreaRect();
}

} // namespace

// ---------------------------------------------------------------- parts

TPopupPicture::TPopupPicture(TComponent *aOwner, const QString &aResName) : TGraphicControl(aOwner), FResName(aResName) {}

void TPopupPicture::Paint()
{
    TSVG svg;
    // A picture that can't be loaded leaves the control empty; the exception must not leave the
    // painting.
    try {
        svg.LoadFromResourceName(FResName);
    } catch (...) {
        return;
    }
    svg.RenderToCanvas(Canvas(), ClientRect(), 1);
}

TPopupNameLabel::TPopupNameLabel(TComponent *aOwner) : TGraphicControl(aOwner)
{
    SetArial8(Font(), fsBold | fsUnderline);
    SetCursor(crHandPoint);
}

void TPopupNameLabel::Paint()
{
    TCanvas &c = Canvas();
    c.Font().Assign(Font());
    c.Brush().SetStyle(bsClear);
    // The clear brush keeps the window's colour behind the letters, and DT_NOPREFIX prints an "&"
    // in a name instead of underlining the next letter.
    TRect r = ClientRect();
    // A name longer than the label keeps the lines it holds whole and ends in "…".
    c.DrawText(Caption(), r, DT_WORDBREAK | DT_NOPREFIX | DT_LEFT | DT_TOP | DT_END_ELLIPSIS);
}

TPopupCloseButton::TPopupCloseButton(TComponent *aOwner) : TGraphicControl(aOwner) {}

void TPopupCloseButton::Paint()
{
    TCanvas &c = Canvas();
    const TRect r = ClientRect();
    if (FHot) {
        c.Brush().SetColor(RGBColor(229, 236, 242));
        c.FillRect(r);
    }
    // A cross of two strokes in the middle.
    const Integer side = std::min(r.Width(), r.Height()) / 3;
    // For the button's 23 by 22 pixels side is 22 / 3 = 7 and the centre is 11, 11, so the first
    // stroke runs from 8, 8 to 14, 14.
    const Integer cx = r.Width() / 2, cy = r.Height() / 2;
    c.Pen().SetColor(FHot ? RGBColor(49, 97, 133) : RGBColor(110, 120, 130));
    c.Pen().SetWidth(2);
    c.MoveTo(cx - side / 2, cy - side / 2);
    c.LineTo(cx + side / 2, cy + side / 2);
    c.MoveTo(cx + side / 2, cy - side / 2);
    c.LineTo(cx - side / 2, cy + side / 2);
}

// FHot is read in Paint alone, so a change of it shows only after Invalidate.
void TPopupCloseButton::MouseEnter()
{
    TGraphicControl::MouseEnter();
    FHot = true;
    Invalidate();
}

void TPopupCloseButton::MouseLeave()
{
    TGraphicControl::MouseLeave();
    FHot = false;
    Invalidate();
}

// The frame of the window: two pixels of dark blue one pixel inside the edge, one of pale
// blue inside them.
class TPopupFrame : public TGraphicControl
{
public:
    using TGraphicControl::TGraphicControl;

protected:
    void Paint() override
    {
        TCanvas &c = Canvas();
        const TRect r = ClientRect();
        c.Brush().SetColor(RGBColor(49, 97, 133));
        c.FrameRect(Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1));
        c.FrameRect(Rect(r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2));
        c.Brush().SetColor(RGBColor(150, 176, 193));
        c.FrameRect(Rect(r.Left + 3, r.Top + 3, r.Right - 3, r.Bottom - 3));
    }
};

// ---------------------------------------------------------------- the window

TFormPhonePopup::TFormPhonePopup(TComponent *aOwner) : TForm(aOwner)
{
    // The window is in the list before it has a slot; its FPosition of -1 matches no slot until
    // GetXYForNewForm runs.
    Popups().push_back(this);
    SetBorderStyle(bsNone);
    SetFormStyle(fsStayOnTop);
    SetColor(clWhite);
    SetClientSize(kPopupWidth, kPopupHeight);
    // The window appears without taking the keyboard from the one the user is typing in.
    Widget()->setAttribute(Qt::WA_ShowWithoutActivating);

    auto *frame = new TPopupFrame(this);
    frame->SetParent(this);
    frame->SetBoundsRect(Rect(0, 0, kPopupWidth, kPopupHeight));

    auto *picture = new TPopupPicture(this, QStringLiteral("SVG_SIP_PHONE"));
    picture->SetParent(this);
    picture->SetBoundsRect(Bounds(8, 11, 41, 49));

    auto *title = new TLabel(this);
    title->SetParent(this);
    SetArial8(title->Font(), 0);
    title->SetCaption(QStringLiteral("Входящий звонок от:"));
    title->SetLeft(57);
    title->SetTop(12);

    lUserName = new TPopupNameLabel(this);
    lUserName->SetParent(this);
    // Two lines of the name down to just above the buttons.
    lUserName->SetBoundsRect(Bounds(57, 29, 208, 34));
    lUserName->OnClick = [this](TComponent *aSender) { OnEvent(aSender); };

    bClose = new TPopupCloseButton(this);
    bClose->SetParent(this);
    bClose->SetBoundsRect(Bounds(243, 4, 23, 22));
    bClose->OnClick = [this](TComponent *aSender) { OnEvent(aSender); };

    // Paired with ReleaseResourceImages in the destructor; both must name the same size.
    FImages = AcquireResourceImages(16);
    const auto makeButton = [&](const QString &aCaption, const TRect &aBounds, Integer aTube) {
        auto *b = new TWTButton(this);
        b->SetParent(this);
        b->SetBoundsRect(aBounds);
        SetArial8(b->Font(), 0);
        b->SetCaption(aCaption);
        b->SetImages(FImages->ImageList());
        b->SetImageIndex(FImages->GetImageIndex(QStringLiteral("PHONE_TUBES"), aTube));
        b->OnClick = [this](TComponent *aSender) { OnEvent(aSender); };
        return b;
    };
    bAccept = makeButton(QStringLiteral("Ответить"), Bounds(48, 64, 83, 24), 0);
    bReject = makeButton(QStringLiteral("Отказ"), Bounds(144, 64, 81, 24), 6);

    // Comes after the size is set, because the place is counted from Width() and Height().
    Integer x = 0, y = 0;
    GetXYForNewForm(x, y);
    SetLeft(x);
    SetTop(y);
    FCloseNoAnimate = false;
}

TFormPhonePopup::~TFormPhonePopup()
{
    // A slide stopped early doesn't report its end, so the handlers that use this window don't run
    // while it is being destroyed.
    if (FAnimation)
        FAnimation->stop();
    // The services may already be gone when the window is freed, so they are asked for with
    // Current() and tested.
    if (TTelephonyServices *set = TTelephonyServices::Current())
        set->Popups.erase(std::remove(set->Popups.begin(), set->Popups.end(), this), set->Popups.end());
    ReleaseResourceImages(16);
}

// Returns a copy, so a caller can go through it while windows close and leave the list.
std::vector<TFormPhonePopup *> TFormPhonePopup::OpenPopups()
{
    return Popups();
}

// With windows in slots 0 and 1, a new one of 269 by 96 gets slot 2; in a work area ending at
// 1920, 1040 it stands at 1920 - 269 - 20 = 1631 and 1040 - 96 * 3 = 752.
void TFormPhonePopup::GetXYForNewForm(Integer &aX, Integer &aY)
{
    FPosition = -1;
    // At least 1, because the next line divides by it. A desktop 1080 high gives 1080 / 96 = 11
    // slots; when all are taken, slot stays 0 and the window shares the lowest place.
    const Integer height = std::max<Integer>(1, Height());
    const Integer slotCount = Screen().DesktopRect().Height() / height;
    Integer slot = 0;
    for (Integer s = 0; s < slotCount; ++s) {
        const bool taken = std::any_of(Popups().begin(), Popups().end(), [&](TFormPhonePopup *p) { return p != this && p->FPosition == s; });
        if (!taken) {
            slot = s;
            break;
        }
    }
    FPosition = slot;
    const TRect work = PopupWorkArea();
    aX = work.Right - Width() - 20;
    aY = work.Bottom - Height() * (slot + 1);
}

void TFormPhonePopup::DoShow()
{
    TForm::DoShow();
    Slide(true);
}

// OnEvent sets the flag for a single hide; cleared here, it lets the next one slide again.
void TFormPhonePopup::DoHide()
{
    FCloseNoAnimate = false;
    TForm::DoHide();
}

// The owner hears of the end while the window is still whole; caFree then has the form freed.
void TFormPhonePopup::DoClose(TCloseAction &aAction)
{
    TForm::DoClose(aAction);
    if (OnCallBackEvent)
        OnCallBackEvent(this);
    // The window goes at once; a slide would outlive it.
    FCloseNoAnimate = true;
    aAction = caFree;
}

void TFormPhonePopup::SetVisible(bool aVisible)
{
    // Showing, a window already hidden, a hide without animation and a call made while the
    // finished slide hides the window all go straight to the form. Any other hide only starts the
    // slide, and the window stays visible until that ends.
    if (aVisible || !Visible() || FCloseNoAnimate || FHiding) {
        // During FHiding the animation is just reporting its end and is left alone.
        if (FAnimation && !FHiding)
            FAnimation->stop();
        TForm::SetVisible(aVisible);
        return;
    }
    Slide(false);
}

void TFormPhonePopup::Slide(bool aIn)
{
    QWidget *w = Widget();
    if (FAnimation)
        FAnimation->stop();
    const QPoint place(Left(), Top());
    const QPoint below(Left(), Top() + Height());
    // The animation is a child of the widget and deletes itself when it stops; FAnimation is a
    // QPointer and then turns null by itself.
    auto *animation = new QPropertyAnimation(w, "pos", w);
    animation->setDuration(SlideMs);
    animation->setStartValue(aIn ? below : place);
    animation->setEndValue(aIn ? place : below);
    FAnimation = animation;
    if (aIn) {
        QObject::connect(animation, &QPropertyAnimation::finished, w, [this, place] { SetBounds(place.x(), place.y(), Width(), Height()); });
    } else {
        // The window is hidden before it is put back at its place, so the jump isn't seen and a
        // later show starts from the right spot.
        QObject::connect(animation, &QPropertyAnimation::finished, w, [this, place] {
            FHiding = true;
            TForm::SetVisible(false);
            FHiding = false;
            SetBounds(place.x(), place.y(), Width(), Height());
        });
    }
    // Set before the start, so that the window isn't seen at the wrong end of its way.
    w->move(aIn ? below : place);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TFormPhonePopup::OnEvent(TComponent *aSender)
{
    // The flag has to stand before Hide(), which reads it. A click on the name leaves the window
    // open and clears the flag, so its later hide slides; the other controls hide it at once,
    // before the handler runs.
    FCloseNoAnimate = true;
    if (aSender == lUserName)
        FCloseNoAnimate = false;
    else
        Hide();
    // The handler may clear or replace the event while it runs: it runs from a copy.
    if (const TNotifyEvent handler = OnCallBackEvent)
        handler(aSender);
}
