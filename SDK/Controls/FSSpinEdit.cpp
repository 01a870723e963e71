/*
 * Implements a numeric edit whose value lives only in its text, and two button controls that fire
 * on a press and repeat by timer until the release. Reading goes from the text through ParseText
 * to Value; writing goes from SetValue through ClampValue and WriteValue back to the text. Arrow
 * keys and the child button meet in Step, which holds back change reports while it writes and
 * reports once afterwards. KeyPress filters single characters; whether the whole text is a number,
 * and in range, is checked on leaving the edit.
 */
#include "SDK/Controls/FSSpinEdit.h"

#include "SDK/Log.h"
#include "SDK/ui/SafeFocus.h"
#include "platform/DateTime.h"
#include "platform/Messages.h"
#include "platform/SysUtils.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Timer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>

#include <cmath>
#include <limits>

const TFSSpinEditLooks &FSSpinEditLooks()
{
    static const TFSSpinEditLooks looks;
    return looks;
}

namespace {

TEditBeepHook SpinEditBeepHook = nullptr; // static: test hook (SetEditBeepHook)

// Rounds to the nearest integer, halves to the even neighbour.
double SpinRoundEven(double aValue)
{
    // Relies on the default floating-point rounding mode: 2.5 gives 2 and 3.5 gives 4.
    return std::nearbyint(aValue);
}

// Whether aChar may go into aText of a number of aType.
bool SpinCharFits(QChar aChar, const QString &aText, TValueType aType)
{
    const char16_t c = aChar.unicode();
    // Control characters such as Backspace, Enter and Escape pass, as they add no text.
    if (c < 32)
        return true;
    // A sign passes at any position; the filter judges characters, and ParseText later judges the
    // whole.
    if (c == u'+' || c == u'-' || (c >= u'0' && c <= u'9'))
        return true;
    if (aType == vtFloat) {
        const QChar sep = FormatSettings().DecimalSeparator;
        if (aChar == sep && !aText.contains(sep))
            return true;
        if ((c == u'E' || c == u'e') && !aText.toUpper().contains(QLatin1Char('E')))
            return true;
    }
    if (aType == vtHex && ((c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')))
        return true;
    return false;
}

// Hexadecimal of at most 8 digits with an optional sign; 8 digits wrap to a negative 32-bit
// value, as negatives are written.
bool SpinTryHex(const QString &aText, double &aValue)
{
    QString t = aText.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'))) {
        negative = t.front() == QLatin1Char('-');
        t.remove(0, 1);
    }
    // Eight digits fit 32 bits exactly, so the conversion below cannot overflow.
    if (t.isEmpty() || t.size() > 8)
        return false;
    // Checking each character refuses a second sign or a space inside the text, as in "+-5" or "-
    // 5".
    for (QChar ch : t)
        if (!ch.isDigit() && !(ch.toUpper() >= QLatin1Char('A') && ch.toUpper() <= QLatin1Char('F')))
            return false;
    bool ok = false;
    const quint32 u = t.toUInt(&ok, 16);
    if (!ok)
        return false;
    // The signed cast does the wrapping: "FFFFFFFF" becomes -1 and "7FFFFFFF" stays 2147483647. A
    // written sign is applied afterwards, so "-10" gives -16.
    const double v = static_cast<qint32>(u);
    aValue = negative ? -v : v;
    return true;
}

} // namespace

void EditBeep()
{
    if (SpinEditBeepHook)
        SpinEditBeepHook();
    else
        QApplication::beep();
}

void SetEditBeepHook(TEditBeepHook aHook)
{
    SpinEditBeepHook = aHook;
}

// ---------------------------------------------------------------- TWTUpDown

TWTUpDown::TWTUpDown(TComponent *aOwner) : TCustomControl(aOwner)
{
    TabStop = false;
    SetBounds(0, 0, FSSpinEditLooks().ButtonWidth, 21);
}

TWTUpDown::~TWTUpDown()
{
    OnClick = nullptr;
}

int TWTUpDown::HalfAt(Integer aX, Integer aY) const
{
    // Answers -1 outside the button; callers test for a negative value before casting to
    // TUDBtnType.
    if (aX < 0 || aY < 0 || aX >= Width() || aY >= Height())
        return -1;
    // With a height of 21, rows 0 to 9 are the upper half and rows 10 to 20 the lower.
    return aY < Height() / 2 ? btNext : btPrev;
}

void TWTUpDown::Fire(TUDBtnType aButton)
{
    // A handler that processes messages can let the repeat timer tick again; such a nested call is
    // dropped.
    if (FChanging)
        return;
    FChanging = true;
    try {
        if (OnClick)
            OnClick(this, aButton);
    } catch (...) {
        // Without this reset, an exception in the handler would leave the button deaf to later
        // clicks.
        FChanging = false;
        throw;
    }
    // The button is still used after the handler returns, so OnClick must not destroy it.
    FChanging = false;
}

void TWTUpDown::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TCustomControl::MouseDown(aButton, aShift, aX, aY);
    if (aButton != mbLeft || !Enabled())
        return;
    const int half = HalfAt(aX, aY);
    if (half < 0)
        return;
    // FHeld remembers the half where the press began; FPressed is the half drawn as pressed and
    // repeated, and drops to -1 while the pointer is elsewhere.
    FHeld = FPressed = half;
    Invalidate();
    if (!FRepeatTimer) {
        FRepeatTimer = new TTimer(this);
        FRepeatTimer->OnTimer = TNotifyEvent(this, &TWTUpDown::RepeatTick);
    }
    // Switching off and on restarts the wait, so each press gets the full RepeatDelay before it
    // repeats.
    FRepeatTimer->SetEnabled(false);
    FRepeatTimer->SetInterval(FSSpinEditLooks().RepeatDelay);
    FRepeatTimer->SetEnabled(true);
    // The first step comes at once. The timer is armed before it, so that a release processed
    // inside the handler can stop the repeat; arming afterwards would start it again.
    Fire(static_cast<TUDBtnType>(half));
}

void TWTUpDown::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    TCustomControl::MouseMove(aShift, aX, aY);
    if (FHeld < 0)
        return;
    // Dragging off the half that was pressed shows it raised and stops the repeat.
    const int shown = HalfAt(aX, aY) == FHeld ? FHeld : -1;
    // The timer keeps running meanwhile, so returning to the held half resumes the repeat.
    if (shown != FPressed) {
        FPressed = shown;
        Invalidate();
    }
}

void TWTUpDown::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TCustomControl::MouseUp(aButton, aShift, aX, aY);
    if (aButton != mbLeft)
        return;
    FHeld = FPressed = -1;
    if (FRepeatTimer)
        FRepeatTimer->SetEnabled(false);
    Invalidate();
}

void TWTUpDown::RepeatTick(TComponent *)
{
    // The first tick ends the initial delay; from here on ticks follow at RepeatInterval.
    FRepeatTimer->SetInterval(FSSpinEditLooks().RepeatInterval);
    if (FHeld < 0 || FPressed < 0 || !Enabled()) {
        // With the button still held, the timer is left on for the pointer's return; after a
        // release it is stopped.
        if (FHeld < 0)
            FRepeatTimer->SetEnabled(false);
        return;
    }
    try {
        Fire(static_cast<TUDBtnType>(FPressed));
    } catch (...) {
        // Stops the repeat, so that a failing handler is not called again at every tick.
        FRepeatTimer->SetEnabled(false);
        throw;
    }
}

void TWTUpDown::Paint()
{
    const TFSSpinEditLooks &looks = FSSpinEditLooks();
    TCanvas &c = Canvas();
    const Integer w = Width(), h = Height(), mid = h / 2;
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(looks.ButtonFace);
    c.FillRect(Rect(0, 0, w, h));
    if (FPressed == btNext || FPressed == btPrev) {
        c.Brush().SetColor(looks.ButtonPressedFace);
        c.FillRect(FPressed == btNext ? Rect(0, 0, w, mid) : Rect(0, mid, w, h));
    }
    c.Brush().SetColor(looks.ButtonLine);
    c.FillRect(Rect(0, 0, 1, h));
    // The dividing line takes row mid itself, which is why the lower arrow below is placed from
    // mid + 1.
    c.FillRect(Rect(0, mid, w, mid + 1));
    const TColor arrow = Enabled() ? looks.Arrow : looks.DisabledArrow;
    const Integer a = std::max<Integer>(2, MulDiv(looks.ArrowHalfWidth, CurrentPPI(), 96));
    const Integer cx = (w + 1) / 2;
    c.Brush().SetColor(arrow);
    c.Pen().SetColor(arrow);
    // Each arrow is a triangle of half-width a and height a, centred in its half.
    const Integer upTop = (mid - a) / 2;
    c.Polygon({Point(cx - a, upTop + a), Point(cx + a, upTop + a), Point(cx, upTop)});
    // For a height of 21 and an arrow of 3, mid is 10, the upper arrow starts at row 3 and the
    // lower one at 11 + 7 / 2 = 14.
    const Integer downTop = mid + 1 + (h - mid - 1 - a) / 2;
    c.Polygon({Point(cx - a, downTop), Point(cx + a, downTop), Point(cx, downTop + a)});
}

// ---------------------------------------------------------------- diagonal TWTSpinButton

namespace FSSpin {

TWTSpinButton::TWTSpinButton(TComponent *aOwner) : TCustomControl(aOwner)
{
    TabStop = false;
    SetBounds(0, 0, 20, 20);
}

TWTSpinButton::~TWTSpinButton()
{
    OnTopClick = nullptr;
    OnBottomClick = nullptr;
}

void TWTSpinButton::SetDown(TSpinButtonState aValue)
{
    if (aValue == FDown)
        return;
    FDown = aValue;
    Invalidate();
}

TSpinButtonState TWTSpinButton::HalfAt(Integer aX, Integer aY) const
{
    // A width of at least 1 avoids a division by zero.
    const double w = std::max<Integer>(1, Width()), h = Height();
    // The border runs from the lower left to the upper right corner. At 20 by 20, point 5, 5 is
    // above it (5 against 15) and point 15, 15 below it (15 against 5); a point on the line counts
    // as the upper half.
    return aY > h - (h / w) * aX ? sbBottomDown : sbTopDown;
}

void TWTSpinButton::FireHalf(TSpinButtonState aHalf)
{
    const TNotifyEvent &event = aHalf == sbBottomDown ? OnBottomClick : OnTopClick;
    // SetDown may follow, so the handler must not destroy the button.
    if (event)
        event(this);
    // A release that came while the handler ran leaves no half down.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
        SetDown(sbNotDown);
}

void TWTSpinButton::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TCustomControl::MouseDown(aButton, aShift, aX, aY);
    if (aButton != mbLeft || !Enabled())
        return;
    // Focus moves before the click is fired, so the handler already finds FocusControl focused if
    // it accepted the focus.
    if (FocusControl && FocusControl->TabStop && FocusControl->CanFocus() && !FocusControl->Focused())
        SetSafeFocus(FocusControl);
    if (FDown == sbNotDown) {
        FLastDown = HalfAt(aX, aY);
        SetDown(FLastDown);
        if (!FRepeatTimer) {
            FRepeatTimer = new TTimer(this);
            FRepeatTimer->OnTimer = TNotifyEvent(this, &TWTSpinButton::RepeatTick);
        }
        FRepeatTimer->SetEnabled(false);
        FRepeatTimer->SetInterval(FSSpinEditLooks().RepeatDelay);
        FRepeatTimer->SetEnabled(true);
        // Set before the handler runs, because MouseMove and RepeatTick do nothing without it.
        FDragging = true;
        FireHalf(FLastDown);
    }
    FDragging = true;
}

void TWTSpinButton::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    TCustomControl::MouseMove(aShift, aX, aY);
    if (!FDragging)
        return;
    // HalfAt splits the whole plane and does not know the button's bounds, so they are tested
    // here.
    const bool inside = aX >= 0 && aY >= 0 && aX < Width() && aY < Height();
    // Only the half that was pressed shows pressed, and only while the pointer is on it.
    SetDown(inside && HalfAt(aX, aY) == FLastDown ? FLastDown : sbNotDown);
}

void TWTSpinButton::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TCustomControl::MouseUp(aButton, aShift, aX, aY);
    if (aButton != mbLeft)
        return;
    FDragging = false;
    if (FRepeatTimer)
        FRepeatTimer->SetEnabled(false);
    FLastDown = sbNotDown;
    SetDown(sbNotDown);
}

void TWTSpinButton::RepeatTick(TComponent *)
{
    FRepeatTimer->SetInterval(FSSpinEditLooks().RepeatInterval);
    // A pointer dragged off the pressed half skips the tick but leaves the timer on, so the repeat
    // resumes when it returns.
    if (FDown == sbNotDown || !FDragging)
        return;
    try {
        FireHalf(FDown);
    } catch (...) {
        FRepeatTimer->SetEnabled(false);
        throw;
    }
}

namespace {

void LoadSpinGlyph(TBitmap &aGlyph, const TBitmap *aValue, const QString &aResource)
{
    if (aValue) {
        aGlyph.Assign(*aValue);
        return;
    }
    // The program's own pictures live under ":/BITMAP/"; none there leaves the glyph empty.
    aGlyph.SetImage(QImage(QStringLiteral(":/BITMAP/") + aResource));
}

} // namespace

void TWTSpinButton::SetUpGlyph(const TBitmap *aValue)
{
    LoadSpinGlyph(FUpBitmap, aValue, QStringLiteral("OBM_UPARROW"));
    Invalidate();
}

void TWTSpinButton::SetDownGlyph(const TBitmap *aValue)
{
    LoadSpinGlyph(FDownBitmap, aValue, QStringLiteral("OBM_DNARROW"));
    Invalidate();
}

void TWTSpinButton::Paint()
{
    // A button disabled while held ends its drag and repeat here, at its next painting; MouseDown
    // tests Enabled only for new presses.
    if (!Enabled()) {
        FDragging = false;
        if (FRepeatTimer)
            FRepeatTimer->SetEnabled(false);
    }
    TCanvas &c = Canvas();
    const Integer w = Width(), h = Height();
    const TSpinButtonState s = FDown;
    // Draws connected segments in one colour. The first point is read without a check, so the list
    // must not be empty.
    const auto line = [&](TColor aColor, std::initializer_list<TPoint> aPoints) {
        c.Pen().SetColor(aColor);
        const TPoint *p = aPoints.begin();
        c.MoveTo(p->X, p->Y);
        for (++p; p != aPoints.end(); ++p)
            c.LineTo(p->X, p->Y);
    };
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(clBtnFace);
    c.FillRect(Rect(0, 0, w, h));
    c.Brush().SetColor(clWindowFrame);
    c.FrameRect(Rect(0, 0, w, h));
    // The same diagonal by which HalfAt tells the halves apart.
    line(clWindowFrame, {Point(-1, h), Point(w, -1)});
    // A pressed half swaps its highlight and shadow colours, which makes it look sunken.
    line(s == sbTopDown ? clBtnShadow : clBtnHighlight, {Point(1, h - 4), Point(1, 1), Point(w - 3, 1)});
    if (s != sbTopDown)
        line(clBtnShadow, {Point(1, h - 3), Point(w - 2, 0)});
    line(s == sbBottomDown ? clBtnHighlight : clBtnShadow, {Point(2, h - 2), Point(w - 2, h - 2), Point(w - 2, 1)});
    line(s == sbBottomDown ? clBtnShadow : clBtnHighlight, {Point(2, h - 2), Point(w - 1, 1)});
    if (s == sbBottomDown)
        line(clBtnShadow, {Point(3, h - 2), Point(w - 1, 2)});
    // The arrows: small triangles at the centres of the two halves, a pressed half's one
    // pixel further in.
    if (!FUpBitmap.Empty() || !FDownBitmap.Empty()) {
        // The glyphs at the centres of their halves, the pressed upper one a pixel further in.
        const Integer d = s == sbTopDown ? 2 : 1;
        // With a width of 20 and a glyph 8 wide, the left edge is 5 - 4 + 1 = 2, or 3 while
        // pressed.
        if (!FUpBitmap.Empty())
            c.Draw(static_cast<Integer>(std::lround(w / 4.0 - FUpBitmap.Width() / 2.0)) + d,
                   static_cast<Integer>(std::lround(h / 4.0 - FUpBitmap.Height() / 2.0)) + d, FUpBitmap);
        if (!FDownBitmap.Empty())
            c.Draw(static_cast<Integer>(std::lround(3 * w / 4.0 - FDownBitmap.Width() / 2.0)) - 1,
                   static_cast<Integer>(std::lround(3 * h / 4.0 - FDownBitmap.Height() / 2.0)) - 1, FDownBitmap);
        // One glyph is enough to skip both drawn triangles; a half without a glyph then shows no
        // arrow.
        return;
    }
    const TColor arrow = Enabled() ? FSSpinEditLooks().Arrow : FSSpinEditLooks().DisabledArrow;
    const Integer a = std::max<Integer>(2, MulDiv(FSSpinEditLooks().ArrowHalfWidth, CurrentPPI(), 96));
    c.Brush().SetColor(arrow);
    c.Pen().SetColor(arrow);
    const Integer d = s == sbTopDown ? 2 : 1;
    const Integer ux = static_cast<Integer>(std::lround(w / 4.0)) + d, uy = static_cast<Integer>(std::lround(h / 4.0)) + d;
    c.Polygon({Point(ux - a, uy + a / 2), Point(ux + a, uy + a / 2), Point(ux, uy - a / 2 - 1)});
    // At 20 by 20 the lower arrow is centred on 14, 14 and moves to 15, 15 while pressed; the
    // upper one moves from 6, 6 to 7, 7.
    const Integer dd = s == sbBottomDown ? 0 : -1;
    const Integer dx = static_cast<Integer>(std::lround(3 * w / 4.0)) + dd, dy = static_cast<Integer>(std::lround(3 * h / 4.0)) + dd;
    c.Polygon({Point(dx - a, dy - a / 2), Point(dx + a, dy - a / 2), Point(dx, dy + a / 2 + 1)});
}

} // namespace FSSpin

// ---------------------------------------------------------------- TFSSpinEdit

TFSSpinEdit::TFSSpinEdit(TComponent *aOwner) : TFSEdit(aOwner)
{
    FUpDown = new TWTUpDown();
    FUpDown->SetParent(this);
    FUpDown->OnClick = TUDClickEvent(this, &TFSSpinEdit::UpDownClick);
    // "0" reads as a number in each value type, so Value does not start from the fallback.
    SetText(QStringLiteral("0"));
    LayoutButton();
}

TFSSpinEdit::~TFSSpinEdit()
{
    FChanging = true;
    if (FUpDown)
        FUpDown->OnClick = nullptr;
}

Integer TFSSpinEdit::ButtonWidth() const
{
    // Until the button exists, the nominal width scaled to the current density stands in for it.
    return FUpDown ? FUpDown->Width() : MulDiv(FSSpinEditLooks().ButtonWidth, CurrentPPI(), 96);
}

Integer TFSSpinEdit::GetMinEditHeight()
{
    // At 96 dpi a line height of 13 gives 13 + 4 + 1 = 18.
    return Font().Metrics().tmHeight + 4 * MulDiv(1, CurrentPPI(), 96) + 1;
}

void TFSSpinEdit::LayoutButton()
{
    if (!FUpDown)
        return;
    // Inside the one-pixel frame, at the right edge.
    const Integer w = MulDiv(FSSpinEditLooks().ButtonWidth, CurrentPPI(), 96);
    // For an edit 100 wide and a button of 15, the button starts at 84 and ends at 98, leaving
    // column 99 to the frame.
    FUpDown->SetBounds(Width() - 1 - w, 1, w, std::max<Integer>(0, Height() - 2));
    FUpDown->SetEnabled(Enabled());
    Invalidate();
}

TRect TFSSpinEdit::TextRect() const
{
    TRect r = TFSEdit::TextRect();
    // Placeholder and static text are laid out from this rectangle too, so they also stop before
    // the button. With a client width of 100 and a button of 15, the limit is 83.
    r.Right = std::min<Integer>(r.Right, ClientRect().Width() - ButtonWidth() - 2);
    return r;
}

void TFSSpinEdit::Resize()
{
    TFSEdit::Resize();
    const Integer minHeight = GetMinEditHeight();
    if (Height() < minHeight) {
        // Changing the height brings another Resize, which lays out the button; going on here
        // would use the height that was too small.
        SetHeight(minHeight);
        return;
    }
    LayoutButton();
}

void TFSSpinEdit::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    TFSEdit::ChangeScale(aM, aD, aIsDpiChange);
    // The children were scaled after the edit laid them out: place the button again.
    LayoutButton();
}

void TFSSpinEdit::WndProc(TMessage &aMessage)
{
    try {
        switch (aMessage.Msg) {
        case WM_CUT:
            // An edit that may not be typed into ignores a cut altogether, with no beep.
            if (EditorEnabled && !ReadOnly)
                TFSEdit::WndProc(aMessage);
            return;
        case WM_PASTE:
            // Pasted text goes in as the edit pastes it (the paste rules of the edit still
            // apply); only typed characters are filtered.
            if (EditorEnabled && !ReadOnly)
                TFSEdit::WndProc(aMessage);
            return;
        case CM_ENABLEDCHANGED:
        case CM_FONTCHANGED:
            TFSEdit::WndProc(aMessage);
            // Runs after the base has handled the message, and passes the new Enabled state on to
            // the button.
            LayoutButton();
            return;
        default:
            TFSEdit::WndProc(aMessage);
            return;
        }
    } catch (const Exception &) {
        LogException(QStringLiteral("TFSSpinEdit.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

bool TFSSpinEdit::ParseText(double &aValue) const
{
    // The same text reads differently by type: "10" is 10 as an integer and 16 as hexadecimal.
    const QString t = Text();
    switch (FValueType) {
    case vtFloat: return TryStrToFloat(t, aValue, FormatSettings().DecimalSeparator);
    case vtHex: return SpinTryHex(t, aValue);
    case vtInteger: {
        std::int32_t i = 0;
        if (!TryStrToInt(t, i))
            return false;
        aValue = i;
        return true;
    }
    }
    return false;
}

bool TFSSpinEdit::TextIsNumber() const
{
    double v = 0;
    return ParseText(v);
}

double TFSSpinEdit::Value() const
{
    double v = 0;
    if (ParseText(v))
        return v;
    // A text that cannot be read counts as the minimum, not as zero: with a minimum of 5, an empty
    // edit has the value 5. Whole-number types drop the minimum's fraction.
    return FValueType == vtFloat ? FMinValue : std::trunc(FMinValue);
}

double TFSSpinEdit::ClampValue(double aValue) const
{
    // Equal limits mean no limits, so the range cannot be used to pin the value to one number.
    if (FMaxValue == FMinValue)
        return aValue;
    if (aValue < FMinValue)
        return FMinValue;
    if (aValue > FMaxValue)
        return FMaxValue;
    return aValue;
}

void TFSSpinEdit::WriteValue(double aValue)
{
    QString text;
    switch (FValueType) {
    case vtFloat:
        // Rounding to FDecimal places is lasting, because the text is the only store: 1.239 with
        // two places is "1.24" from then on. The point is then replaced by the configured
        // separator.
        text = QString::number(aValue, 'f', FDecimal);
        text.replace(QLatin1Char('.'), FormatSettings().DecimalSeparator);
        break;
    case vtHex: {
        const double r = SpinRoundEven(aValue);
        // Clamped before the cast, since converting an out-of-range double to an integer is
        // undefined; NaN and infinities become 0. The range spans signed and unsigned 32-bit
        // values: -1 is written as "FFFFFFFF", and 4294967295 gives the same text, which reads
        // back as -1.
        const qint64 i = std::isfinite(r) ? static_cast<qint64>(std::clamp(r, -2147483648.0, 4294967295.0)) : 0;
        text = QString::number(static_cast<quint32>(i), 16).toUpper();
        break;
    }
    case vtInteger: {
        const double r = SpinRoundEven(aValue);
        // Held to the signed 32-bit range that ParseText can read back; 2.5 is written as "2" and
        // 3.5 as "4".
        const qint64 i = std::isfinite(r) ? static_cast<qint64>(std::clamp(r, -2147483648.0, 2147483647.0)) : 0;
        text = QString::number(i);
        break;
    }
    }
    SetText(text);
}

void TFSSpinEdit::SetValue(double aValue)
{
    WriteValue(ClampValue(aValue));
}

Integer TFSSpinEdit::AsInteger() const
{
    // Cuts towards zero, unlike the rounding in WriteValue: 2.9 gives 2 and -2.9 gives -2.
    const double v = std::trunc(Value());
    return static_cast<Integer>(std::clamp(v, -2147483648.0, 2147483647.0));
}

void TFSSpinEdit::SetDecimal(Byte aValue)
{
    if (aValue == FDecimal)
        return;
    const double v = Value();
    FDecimal = aValue;
    SetValue(v);
}

void TFSSpinEdit::SetValueType(TValueType aValue)
{
    if (aValue == FValueType)
        return;
    // Has to be read under the old type. "FF" is 255 in hexadecimal and is rewritten as "255";
    // read as an integer, it would fail and fall back to the minimum.
    const double v = Value();
    FValueType = aValue;
    SetValue(v);
    if (FValueType != vtFloat) {
        // An increment of 0.4 would round to 0 and make stepping useless, so it becomes 1.
        FIncrement = SpinRoundEven(FIncrement);
        if (FIncrement == 0)
            FIncrement = 1;
    }
}

void TFSSpinEdit::SetArrowKeys(bool aValue)
{
    FArrowKeys = aValue;
    LayoutButton();
}

bool TFSSpinEdit::IsAllowedChar(QChar aChar) const
{
    bool allowed = SpinCharFits(aChar, Text(), FValueType);
    // With typing off, printable characters and Backspace are refused, while Enter and Escape
    // still get through to KeyPress.
    if (allowed && !EditorEnabled && (aChar.unicode() >= 32 || aChar == QLatin1Char('\b')))
        allowed = false;
    return allowed;
}

void TFSSpinEdit::Change()
{
    // Silent while Step writes the text; Step reports the result itself.
    if (!FChanging)
        TFSEdit::Change();
}

void TFSSpinEdit::Step(bool aUp)
{
    if (ReadOnly) {
        EditBeep();
        return;
    }
    const QString before = Text();
    FChanging = true;
    try {
        // An unreadable text steps from the minimum: with a minimum of 5 and an increment of 1, a
        // step up gives 6 if the maximum allows it.
        SetValue(aUp ? Value() + FIncrement : Value() - FIncrement);
    } catch (...) {
        FChanging = false;
        throw;
    }
    FChanging = false;
    // A step against a limit that leaves the text alone reports no change. Case is ignored, so
    // "ff" rewritten as "FF" does not count either.
    if (before.compare(Text(), Qt::CaseInsensitive) != 0)
        TFSEdit::Change();
    // Runs after the change report, and also when the step left the value as it was.
    if (aUp ? OnTopClick : OnBottomClick)
        (aUp ? OnTopClick : OnBottomClick)(this);
}

void TFSSpinEdit::StepUp()
{
    Step(true);
}

void TFSSpinEdit::StepDown()
{
    Step(false);
}

void TFSSpinEdit::UpDownClick(TComponent *, TUDBtnType aButton)
{
    // A click on the button brings focus to the edit before stepping, provided the edit is a tab
    // stop.
    if (TabStop && CanFocus() && !Focused())
        SetSafeFocus(this);
    if (aButton == btNext)
        StepUp();
    else
        StepDown();
}

void TFSSpinEdit::KeyDown(Word &aKey, TShiftState aShift)
{
    // Delete edits the text as typing does.
    if (aKey == VK_DELETE && !EditorEnabled) {
        aKey = 0;
        EditBeep();
        return;
    }
    // The base comes first and gets the key by reference; if it clears the key, no step follows.
    TFSEdit::KeyDown(aKey, aShift);
    if (!FArrowKeys)
        return;
    if (aKey == VK_UP) {
        StepUp();
        // Marks the key as used, so that it does not move the caret as well.
        aKey = 0;
    } else if (aKey == VK_DOWN) {
        StepDown();
        aKey = 0;
    }
}

void TFSSpinEdit::KeyPress(QChar &aKey)
{
    // Either character types the configured separator, whatever the keyboard offers. For
    // whole-number types the filter below then refuses it, unless it is a character they allow.
    if (aKey == QLatin1Char(',') || aKey == QLatin1Char('.'))
        aKey = FormatSettings().DecimalSeparator;
    if (!IsAllowedChar(aKey)) {
        // A null character tells the caller that the key is used up, so nothing is inserted.
        aKey = QChar();
        EditBeep();
        return;
    }
    TFSEdit::KeyPress(aKey);
    if (aKey == QLatin1Char('\r') || aKey == QChar(27)) {
        // The form's default or cancel button acts.
        if (TCustomForm *form = ParentForm())
            form->Perform(CM_DIALOGKEY, aKey == QLatin1Char('\r') ? VK_RETURN : VK_ESCAPE);
        // Enter is used up once the form has been told, while Escape is passed on.
        if (aKey == QLatin1Char('\r'))
            aKey = QChar();
    }
}

void TFSSpinEdit::DoExit()
{
    TFSEdit::DoExit();
    // An empty edit may be left as it is and is not filled with the minimum. The repaint is for
    // the placeholder, which shows only without focus.
    if (Text().isEmpty()) {
        if (!EmptyText().isEmpty())
            Invalidate();
        return;
    }
    // A text that is no number stays as typed, for the user to correct.
    if (!TextIsNumber())
        return;
    const double v = Value();
    // Rewritten only when out of range, so a valid "1.5" is not turned into "1.50" just by leaving
    // the edit.
    if (ClampValue(v) != v)
        SetValue(v);
}
