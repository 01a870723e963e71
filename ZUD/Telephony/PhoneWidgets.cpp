/*
 * Draws the phone window's own controls: a picture-backed key button, a status line and a bar of
 * rising blocks that also works as a slider. The key pictures are loaded once, shared by reference
 * count through the telephony services, and copied per screen resolution on demand. Property
 * setters store a value and ask for a repaint only when it changes, and the painting code works
 * everything out from the stored values. Mouse input on the bar goes through Seek, which is also
 * where the change event is raised.
 */
#include "ZUD/Telephony/PhoneWidgets.h"
#include "ZUD/Telephony/TelephonyServices.h"

#include "SDK/Controls/DrawEx.h"
#include "platform/Colors.h"
#include "platform/DateTime.h"
#include "platform/ui/Resources.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

QImage LoadKeyPicture(const char *aName)
{
    QImage img;
    try {
        img.loadFromData(LoadResourceData(QString::fromLatin1(aName), RT_RCDATA));
    } catch (...) {
        // A null image stands for a picture that could not be loaded; painting tests for it and
        // leaves the key's background out.
        return QImage();
    }
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A picture holds two states of equal width side by side, normal on the left and pressed on the
// right. One of 96 by 40 gives a key of 48 by 40.
TPoint KeySize(const QImage &aPicture)
{
    return TPoint(aPicture.width() / 2, aPicture.height());
}

} // namespace

// ---------------------------------------------------------------- key pictures

TWTKYTPhoneKeyTheme::TWTKYTPhoneKeyTheme()
{
    // Has to run before the loading below: Qt does not register resources linked from a static
    // library by itself.
    Q_INIT_RESOURCE(TelephonyImages);
    FBtnBg = LoadKeyPicture("PHONE_KEY_BTN");
    FBtnBgS = LoadKeyPicture("PHONE_KEY_BTN_S");
    FDefKeySize = KeySize(FBtnBg);
    FDefKeySSize = KeySize(FBtnBgS);
}

// Makes a copy for another resolution. At 144 ppi a 96 by 40 picture becomes 144 by 60, and its 48
// by 40 key becomes 72 by 60.
TWTKYTPhoneKeyTheme::TWTKYTPhoneKeyTheme(const TWTKYTPhoneKeyTheme &aSource, Integer aPPI) : FDPI(aPPI)
{
    const auto stretch = [aPPI](const QImage &aImage) {
        if (aImage.isNull())
            return QImage();
        return aImage.scaled(MulDiv(aImage.width(), aPPI, 96), MulDiv(aImage.height(), aPPI, 96), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    };
    FBtnBg = stretch(aSource.FBtnBg);
    FBtnBgS = stretch(aSource.FBtnBgS);
    FDefKeySize = TPoint(MulDiv(aSource.FDefKeySize.X, aPPI, 96), MulDiv(aSource.FDefKeySize.Y, aPPI, 96));
    FDefKeySSize = TPoint(MulDiv(aSource.FDefKeySSize.X, aPPI, 96), MulDiv(aSource.FDefKeySSize.Y, aPPI, 96));
}

// Returns the theme for a resolution; the copies stay owned by this object, so callers must not
// delete them. Each is made from this object's pictures on first request and then reused.
TWTKYTPhoneKeyTheme *TWTKYTPhoneKeyTheme::getScaled(Integer aPPI)
{
    if (aPPI == 96)
        return this;
    // Values below 32, zero and negative ones included, share the copy for 32, so the pictures are
    // not scaled to nothing.
    const Integer ppi = std::max<Integer>(aPPI, 32);
    auto &copy = FScaledObjects[ppi];
    if (!copy)
        copy = std::make_unique<TWTKYTPhoneKeyTheme>(*this, ppi);
    return copy.get();
}

// Each call must be matched by one ReleasePhoneKeyTheme; the first loads the pictures.
TWTKYTPhoneKeyTheme *AcquirePhoneKeyTheme()
{
    TTelephonyServices &set = TTelephonyServices::Required();
    if (!set.KeyTheme)
        set.KeyTheme = std::make_unique<TWTKYTPhoneKeyTheme>();
    ++set.KeyThemeRefs;
    return set.KeyTheme.get();
}

void ReleasePhoneKeyTheme()
{
    TTelephonyServices *set = TTelephonyServices::Current();
    // The count is tested before it is lowered, so a surplus release cannot take it below zero.
    // The last release also frees the scaled copies.
    if (set && set->KeyThemeRefs > 0 && --set->KeyThemeRefs == 0)
        set->KeyTheme.reset();
}

// Takes no reference, so the result is good only while some button holds one; it can be null.
TWTKYTPhoneKeyTheme *PhoneKeyTheme()
{
    TTelephonyServices *set = TTelephonyServices::Current();
    return set ? set->KeyTheme.get() : nullptr;
}

// ---------------------------------------------------------------- key button

TWTKeyButton::TWTKeyButton(TComponent *aOwner) : TWTButton(aOwner)
{
    const TWTKYTPhoneKeyTheme *theme = AcquirePhoneKeyTheme();
    // The base class must not fill the background, because the key's rounded corners let it show
    // through.
    FillRectBeforePaint = false;
    DrawFocusedRect = false;
    // Starts at the size of the big key at 96 dpi, whatever theme is chosen later.
    SetBounds(Left(), Top(), theme->DefKeySize().X, theme->DefKeySize().Y);
}

TWTKeyButton::~TWTKeyButton()
{
    ReleasePhoneKeyTheme();
}

void TWTKeyButton::SetBtnTheme(TWTKeyBtnTheme aValue)
{
    if (FBtnTheme == aValue)
        return;
    FBtnTheme = aValue;
    Invalidate();
}

// Paints the key and returns in aContent the area left for the caption. For a big key of 48 by 40
// at 96 dpi that area is 5 to 43 across and 2 to 32 down; when pressed it moves to 4 to 34, so the
// caption sinks with the key.
void TWTKeyButton::DrawButtonImage(TCanvas &aCanvas, const TRect &aRect, TRect &aContent, TColor aColor, bool aEnabled,
                                   bool aDefault, bool aHot, bool aPressed)
{
    (void)aColor;
    (void)aEnabled;
    (void)aHot;
    TWTKYTPhoneKeyTheme *shared = PhoneKeyTheme();
    TWTKYTPhoneKeyTheme *theme = shared ? shared->getScaled(CurrentPPI()) : nullptr;
    const bool big = FBtnTheme == wkbtBig;
    const Integer margin = scPx(big ? 8 : 6);
    // The key stays down for as long as its drop-down menu is open.
    const bool down = aPressed || DropDownMenuShown();
    if (theme) {
        const QImage &picture = big ? theme->BtnBg() : theme->BtnBgS();
        const TPoint key = big ? theme->DefKeySize() : theme->DefKeySSize();
        if (!picture.isNull() && key.X > 0 && key.Y > 0 && aRect.Width() > 0 && aRect.Height() > 0) {
            // Stretched by the centre lines on a layer of its own, then laid over what is
            // under the key, so that its rounded corners stay see-through.
            TBitmap layer(aRect.Width(), aRect.Height());
            // The pressed state starts one key width into the picture.
            const TRect source = Bounds(down ? key.X : 0, 0, key.X, key.Y);
            StretchBltByCenterLines(layer.Canvas(), picture, Rect(0, 0, aRect.Width(), aRect.Height()), source);
            if (QPainter *p = aCanvas.Painter())
                p->drawImage(QPoint(aRect.Left, aRect.Top), layer.Image());
        }
    }
    aContent = aRect;
    aContent.Left += scPx(5);
    aContent.Right -= scPx(5);
    aContent.Top += scPx(2);
    aContent.Bottom -= margin;
    if (down) {
        aContent.Top += scPx(2);
        aContent.Bottom += scPx(2);
    }
    // A short line at the bottom of the caption area marks the focused or default key, since the
    // usual focus rectangle is switched off in the constructor.
    if (Focused() || aDefault) {
        const Integer y = aContent.Bottom - 1;
        const Integer cx = (aContent.Left + aContent.Right) / 2;
        aCanvas.Pen().SetColor(RGBColor(190, 190, 190));
        aCanvas.Pen().SetWidth(1);
        aCanvas.MoveTo(cx - scPx(2), y);
        aCanvas.LineTo(cx + scPx(3), y);
    }
}

// ---------------------------------------------------------------- status line

TTransparentGraphicControl::TTransparentGraphicControl(TComponent *aOwner) : TGraphicControl(aOwner) {}

void TTransparentGraphicControl::SetTransparent(bool aValue)
{
    if (FTransparent == aValue)
        return;
    FTransparent = aValue;
    Invalidate();
}

// Formats like the mask "#.##": 64.00 becomes "64", 12.50 becomes "12.5", 0.50 becomes ".5" and 0
// becomes an empty string.
QString FormatBitrateKbts(double aValue)
{
    QString text = QString::number(aValue, 'f', 2);
    // Stops once the point is gone, so that the zeros of a whole number such as 100 survive.
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    // "#.##" writes no zero before the separator.
    if (text.startsWith(QLatin1String("0.")))
        text.remove(0, 1);
    else if (text == QLatin1String("0"))
        text.clear();
    // Replaced last, because the steps above look for a plain point.
    return text.replace(QLatin1Char('.'), FormatSettings().DecimalSeparator);
}

TStatusLabel::TStatusLabel(TComponent *aOwner) : TTransparentGraphicControl(aOwner)
{
    SetParentFont(false);
}

void TStatusLabel::SetBitrateKbts(double aValue)
{
    if (FBitrateKbts == aValue)
        return;
    FBitrateKbts = aValue;
    Invalidate();
}

void TStatusLabel::SetCodec(const QString &aValue)
{
    if (FCodec == aValue)
        return;
    FCodec = aValue;
    Invalidate();
}

void TStatusLabel::SetUsbPhone(const QString &aValue)
{
    if (FUsbPhone == aValue)
        return;
    FUsbPhone = aValue;
    Invalidate();
}

void TStatusLabel::SetCurrStatus(const QString &aValue)
{
    if (FCurrStatus == aValue)
        return;
    FCurrStatus = aValue;
    Invalidate();
}

void TStatusLabel::SetMainStatus(const QString &aValue)
{
    if (FMainStatus == aValue)
        return;
    FMainStatus = aValue;
    Invalidate();
}

void TStatusLabel::CallEnd()
{
    // Any value not above zero keeps the bitrate out of SideText. The USB phone and both status
    // texts outlive the call and are left alone.
    FBitrateKbts = -2;
    FCodec.clear();
    Invalidate();
}

QString TStatusLabel::MainText() const
{
    // The current status covers the main one while it is not empty; clearing it brings the main
    // one back.
    return FCurrStatus.isEmpty() ? FMainStatus : FCurrStatus;
}

// Joins only the parts that are known: a rate of 64 with the codec "PCMA" and no USB phone gives
// "64Кбит/с   PCMA".
QString TStatusLabel::SideText() const
{
    QStringList parts;
    if (FBitrateKbts > 0)
        parts << FormatBitrateKbts(FBitrateKbts) + QStringLiteral("Кбит/с");
    if (!FCodec.isEmpty())
        parts << FCodec;
    if (!FUsbPhone.isEmpty())
        parts << FUsbPhone;
    return parts.join(QLatin1String("   "));
}

void TStatusLabel::Paint()
{
    TCanvas &c = Canvas();
    c.Font().Assign(Font());
    TRect r = ClientRect();
    if (!Transparent()) {
        c.Brush().SetColor(Color());
        c.FillRect(r);
    }
    c.Brush().SetStyle(bsClear);
    const QString main = MainText();
    const QString side = SideText();
    if (!main.isEmpty()) {
        TRect line = r;
        c.DrawText(main, line, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
        // Moves the left edge past the main text, so that the right-aligned side text cannot run
        // over it.
        r.Left += c.TextWidth(main) + 4;
    }
    // With 10 pixels or fewer left, the side text is dropped altogether.
    if (!side.isEmpty() && r.Left + 10 < r.Right)
        c.DrawText(side, r, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
}

// ---------------------------------------------------------------- block bar

TProgressCallBack::TProgressCallBack(TComponent *aOwner) : TGraphicControl(aOwner) {}

void TProgressCallBack::SetSpace(Byte aValue)
{
    if (FSpace == aValue)
        return;
    FSpace = aValue;
    Invalidate();
}

void TProgressCallBack::SetSampleCount(Integer aValue)
{
    // Zero and negative counts are refused, because painting divides by this value.
    if (aValue == FSampleCount || aValue <= 0)
        return;
    FSampleCount = aValue;
    Invalidate();
}

void TProgressCallBack::SetSampleBColor(TColor aValue)
{
    if (FSampleBColor == aValue)
        return;
    FSampleBColor = aValue;
    Invalidate();
}

void TProgressCallBack::SetSampleEColor(TColor aValue)
{
    if (FSampleEColor == aValue)
        return;
    FSampleEColor = aValue;
    Invalidate();
}

void TProgressCallBack::SetMaximum(Integer aValue)
{
    // Must stay positive as well: MarkPos divides by it, and SetPosition clamps to the range 0 to
    // FMax.
    if (aValue == FMax || aValue <= 0)
        return;
    FMax = aValue;
    // Pulls the position back into the new range, or the mark would land beyond the last block.
    FPos = std::min(FPos, FMax);
    Invalidate();
}

// Clamps instead of refusing, and does not raise OnChanged, so a handler or a timer can set the
// position without setting off an event.
void TProgressCallBack::SetPosition(Integer aValue)
{
    const Integer v = std::clamp<Integer>(aValue, 0, FMax);
    if (v == FPos)
        return;
    FPos = v;
    Invalidate();
}

void TProgressCallBack::SetShowMark(bool aValue)
{
    if (FShowMark == aValue)
        return;
    FShowMark = aValue;
    Invalidate();
}

void TProgressCallBack::SetMarkColor(TColor aValue)
{
    if (FMarkColor == aValue)
        return;
    FMarkColor = aValue;
    // A hidden mark needs no repaint for its colour.
    if (FShowMark)
        Invalidate();
}

void TProgressCallBack::SetTransparent(bool aValue)
{
    if (FTransparent == aValue)
        return;
    FTransparent = aValue;
    Invalidate();
}

// Converts the position to pixels over the whole blocks only, leaving out the remainder of the
// division. With a width of 100 and 8 blocks each is 12 wide, so position 50 of 100 lands at 96 *
// 50 / 100 = 48.
Integer TProgressCallBack::MarkPos() const
{
    const Integer blockW = Width() / FSampleCount;
    return static_cast<Integer>(std::lrint(static_cast<double>(FSampleCount) * blockW * FPos / FMax));
}

void TProgressCallBack::Paint()
{
    TCanvas &c = Canvas();
    const Integer w = Width(), h = Height();
    if (!FTransparent) {
        c.Brush().SetColor(Color());
        c.FillRect(ClientRect());
    }
    const Integer blockW = w / FSampleCount;
    const Integer stepH = h / FSampleCount;
    const Integer mark = MarkPos();
    // A disabled bar paints reached and unreached blocks in the same colour.
    const TColor reached = Enabled() ? FSampleBColor : FSampleEColor;
    c.Brush().SetStyle(bsSolid);
    for (Integer i = 0; i < FSampleCount; ++i) {
        // The blocks share a bottom and rise to the right: at a height of 40 with 8 blocks the
        // step is 5, so the first starts at 35 and the last at 0. FSpace is taken off the left of
        // each block.
        const TRect block = Rect(i * blockW + FSpace, stepH * (FSampleCount - i - 1), (i + 1) * blockW, h - 1);
        // In a narrow control the space can use up the whole block, which leaves nothing to fill.
        if (block.Right <= block.Left)
            continue;
        if (block.Right <= mark) {
            c.Brush().SetColor(reached);
            c.FillRect(block);
        } else if (block.Left >= mark) {
            c.Brush().SetColor(FSampleEColor);
            c.FillRect(block);
        } else {
            // The mark falls inside this block, so it is painted in two parts. With blocks 12 wide
            // and a space of 2, a mark at 53 splits the fifth block, 50 to 60, at 53.
            c.Brush().SetColor(reached);
            c.FillRect(Rect(block.Left, block.Top, mark, block.Bottom));
            c.Brush().SetColor(FSampleEColor);
            c.FillRect(Rect(mark, block.Top, block.Right, block.Bottom));
        }
    }
    if (FShowMark) {
        // The mark is 2 pixels wide, ends at the position and is held at the left edge near zero.
        const Integer left = std::max<Integer>(0, mark - 2);
        c.Brush().SetColor(Enabled() ? FMarkColor : clBtnFace);
        c.FillRect(Rect(left, h - FSampleCount * stepH - 2, left + 2, h - 1));
    }
}

// Turns a mouse coordinate into a position: in a bar 200 wide with a maximum of 1000, x = 50 gives
// 250. Without an OnChanged handler the bar only displays and ignores the mouse.
void TProgressCallBack::Seek(Integer aX)
{
    if (Width() <= 0 || !OnChanged)
        return;
    // Multiplied in 64 bits so that a large maximum does not overflow. The clamp is needed because
    // a captured mouse reports coordinates outside the control.
    const Integer pos = std::clamp<Integer>(static_cast<Integer>(static_cast<Int64>(aX) * FMax / Width()), 0, FMax);
    if (pos == FPos)
        return;
    // Stored before the event, so that the handler reads the new position.
    SetPosition(pos);
    OnChanged(this);
}

void TProgressCallBack::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TGraphicControl::MouseDown(aButton, aShift, aX, aY);
    if (aButton != mbLeft)
        return;
    FMouseDown = true;
    // Capture keeps the drag going when the pointer leaves the bar.
    SetMouseCapture(true);
    Seek(aX);
}

void TProgressCallBack::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    TGraphicControl::MouseMove(aShift, aX, aY);
    if (FMouseDown)
        Seek(aX);
}

void TProgressCallBack::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TGraphicControl::MouseUp(aButton, aShift, aX, aY);
    // Releasing another button during a drag does not end it.
    if (aButton != mbLeft || !FMouseDown)
        return;
    FMouseDown = false;
    SetMouseCapture(false);
    // Takes in the release point; if the position is unchanged, Seek raises no further event.
    Seek(aX);
}
