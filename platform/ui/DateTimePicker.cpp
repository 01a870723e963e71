/*
 * Draws and drives a field for a date or a time, whose value is one number: days plus a fraction
 * for the time of day. User input (arrow keys, a day picked in the calendar) ends in ChangeByUser,
 * which repaints and reports through Change, while the value setters end in SetDateTime and report
 * nothing. SetDroppedDown is the one way to open the calendar, and a hide of its popup comes back
 * through hideEvent to CalendarClosed. The popup is built at the first opening and reused; a flag
 * marks the time it holds the focus, so WndProc can tell that from the user leaving.
 */
#include "platform/ui/DateTimePicker.h"

#include "platform/ui/Screen.h"

#include <QCalendarWidget>
#include <QDate>
#include <QKeyEvent>
#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// F4 opens and closes the drop-down part, as in the system's own controls.
constexpr Word kPickerKeyF4 = VK_F1 + 3;

// Turns a length at 96 dpi into pixels at the control's density: an edge of 2 becomes 3 at 144
// dpi.
Integer PickerScaled(const TControl *aControl, Integer a96)
{
    return MulDiv(a96, aControl->CurrentPPI(), 96);
}

} // namespace

const TDateTimePickerLooks &DateTimePickerLooks()
{
    static const TDateTimePickerLooks looks;
    return looks;
}

// The popup the calendar opens in. Esc and a press outside close it (Qt closes a popup on
// such a press by itself); closing tells the picker.
class TDateTimePicker::TCalendarPopup : public QWidget
{
public:
    explicit TCalendarPopup(TDateTimePicker *aPicker) : QWidget(nullptr, Qt::Popup), FPicker(aPicker)
    {
        // A press on the field closes the open popup. Were that press replayed to the picker,
        // MouseDown would find the calendar closed and open it again.
        setAttribute(Qt::WA_NoMouseReplay, true);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        Calendar = new QCalendarWidget(this);
        Calendar->setGridVisible(false);
        // Month and day names as the field writes them (FormatDateTime speaks Russian).
        Calendar->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        Calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        layout->addWidget(Calendar);
        QObject::connect(Calendar, &QCalendarWidget::clicked, this, [this](QDate aDay) { FPicker->DayChosen(aDay); });
        QObject::connect(Calendar, &QCalendarWidget::activated, this, [this](QDate aDay) { FPicker->DayChosen(aDay); });
    }
    // A Qt child of the popup, freed with it.
    QCalendarWidget *Calendar;

protected:
    void keyPressEvent(QKeyEvent *aEvent) override
    {
        if (aEvent->key() == Qt::Key_Escape || aEvent->key() == Qt::Key_F4 ||
            ((aEvent->modifiers() & Qt::AltModifier) && (aEvent->key() == Qt::Key_Up || aEvent->key() == Qt::Key_Down))) {
            hide();
            return;
        }
        QWidget::keyPressEvent(aEvent);
    }
    // Esc, a press outside and SetDroppedDown(false) all end here, so the picker hears of the
    // close whichever way it came about.
    void hideEvent(QHideEvent *aEvent) override
    {
        QWidget::hideEvent(aEvent);
        FPicker->CalendarClosed();
    }
    bool event(QEvent *aEvent) override
    {
        // The calendar's own view passes on the keys it does not use (Esc among them).
        if (aEvent->type() == QEvent::ShortcutOverride) {
            // Accepting the override makes Qt deliver Esc as an ordinary key press, which
            // keyPressEvent turns into a close, instead of trying it as a shortcut.
            auto *k = static_cast<QKeyEvent *>(aEvent);
            if (k->key() == Qt::Key_Escape) {
                aEvent->accept();
                return true;
            }
        }
        return QWidget::event(aEvent);
    }

private:
    // Not owned. The picker owns the popup and destroys it in its own destructor, so the pointer
    // holds for the popup's whole life.
    TDateTimePicker *FPicker;
};

TDateTimePicker::TDateTimePicker(TComponent *aOwner) : TCustomControl(aOwner), FDateTime(Now())
{
    TabStop = true;
    SetColor(clWindow);
    SetBounds(0, 0, 186, 21);
}

// Destroying() has to come before the hide: the hide runs CalendarClosed, which returns early only
// once csDestroying is set.
TDateTimePicker::~TDateTimePicker()
{
    Destroying();
    if (FPopup) {
        // No close report to a picker on its way out.
        auto popup = std::move(FPopup);
        popup->hide();
    }
}

void TDateTimePicker::WndProc(TMessage &aMessage)
{
    switch (aMessage.Msg) {
    case WM_GETDLGCODE:
        // Claims the arrow keys for stepping the value; otherwise dialog navigation could take
        // them to move the focus.
        aMessage.Result = DLGC_WANTARROWS;
        return;
    case WM_ERASEBKGND:
        // Reports the background as erased, since Paint fills the whole client area itself; a
        // separate erase would only add flicker.
        aMessage.Result = 1;
        return;
    // Alt+Up and Alt+Down come as system keys, apart from the plain arrows that KeyDown uses for
    // stepping.
    case WM_SYSKEYDOWN: {
        const Word key = static_cast<Word>(aMessage.WParam);
        if (key == VK_DOWN || key == VK_UP) {
            SetDroppedDown(!DroppedDown());
            aMessage.Result = -1;
            return;
        }
        break;
    }
    case WM_KILLFOCUS:
    case WM_SETFOCUS:
        // From the calendar's opening until just after it hides, focus only goes to it and
        // back.
        if (FPopupHoldsFocus) {
            Invalidate();
            return;
        }
        break;
    case CM_ENABLEDCHANGED:
        TCustomControl::WndProc(aMessage);
        if (!Enabled())
            SetDroppedDown(false);
        Invalidate();
        return;
    default: break;
    }
    TCustomControl::WndProc(aMessage);
}

// NaN and infinities are dropped and the old value stays. An equal value costs no repaint.
void TDateTimePicker::SetDateTime(TDateTime aValue)
{
    if (!std::isfinite(aValue) || aValue == FDateTime)
        return;
    FDateTime = aValue;
    Invalidate();
}

void TDateTimePicker::SetDate(TDateTime aValue)
{
    // Days and times of day are taken on one line (the day before, the time after it), so
    // that what Date and Time read puts the value together again, before 1900 as well.
    SetDateTime(DateOf(aValue) + TimeOf(FDateTime));
}

void TDateTimePicker::SetTime(TDateTime aValue)
{
    // With a value of 45000.75, a time taken from 3.25 gives 45000.25: the day of the argument is
    // ignored.
    SetDateTime(DateOf(FDateTime) + TimeOf(aValue));
}

void TDateTimePicker::SetKind(TDateTimeKind aValue)
{
    if (aValue == FKind)
        return;
    // Closed before the kind changes, since only dtkDate has a calendar; OnCloseUp still sees the
    // old kind.
    SetDroppedDown(false);
    FKind = aValue;
    Invalidate();
}

void TDateTimePicker::SetFormat(const QString &aValue)
{
    if (aValue == FFormat)
        return;
    FFormat = aValue;
    Invalidate();
}

QString TDateTimePicker::DisplayText() const
{
    QString f = FFormat;
    if (f.isEmpty())
        f = FKind == dtkDate ? FormatSettings().ShortDateFormat : FormatSettings().LongTimeFormat;
    return FormatDateTime(f, FDateTime);
}

// At 96 dpi a picker of 186 by 21 gives (167, 2, 184, 19): 17 wide, inside the edge of 2. The max
// calls keep the rectangle from starting left of the edge or turning upside down in a very small
// control. A time picker gets an empty rectangle, which Paint takes as no button.
TRect TDateTimePicker::DropButtonRect() const
{
    if (FKind != dtkDate)
        return TRect();
    const TDateTimePickerLooks &l = DateTimePickerLooks();
    const Integer edge = PickerScaled(this, l.Edge);
    const Integer w = PickerScaled(this, l.ButtonWidth);
    return Rect(std::max(edge, Width() - edge - w), edge, Width() - edge, std::max(edge, Height() - edge));
}

bool TDateTimePicker::DroppedDown() const
{
    return FPopup && FPopup->isVisible();
}

QCalendarWidget *TDateTimePicker::Calendar() const
{
    return DroppedDown() ? FPopup->Calendar : nullptr;
}

void TDateTimePicker::SetDroppedDown(bool aValue)
{
    if (aValue == DroppedDown())
        return;
    if (!aValue) {
        // FPopup is set here: a close gets past the first test only when DroppedDown() is true.
        FPopup->hide();
        return;
    }
    if (FKind != dtkDate || !Enabled() || !Showing() || (ComponentState() & csDestroying))
        return;
    // Runs before the value is read below, so a date the handler sets is the one the calendar
    // shows.
    if (OnDropDown)
        OnDropDown(this);
    if (!FPopup)
        FPopup = std::make_unique<TCalendarPopup>(this);
    QCalendarWidget *cal = FPopup->Calendar;
    cal->setFont(FFont.ToQFont());
    int y = 0, m = 0, d = 0;
    DecodeDate(FDateTime, y, m, d);
    const QDate day(y, m, d);
    if (day.isValid()) {
        cal->setSelectedDate(day);
        cal->setCurrentPage(y, m);
    }
    FPopup->adjustSize();
    const QSize size = FPopup->sizeHint();
    const TPoint below = ClientToScreen(Point(0, Height()));
    TMonitor mon;
    // Without a monitor the limits are practically endless; the quarter of the integer range
    // leaves room to add and subtract sizes without overflow.
    TRect work = Rect(INT_MIN / 4, INT_MIN / 4, INT_MAX / 4, INT_MAX / 4);
    if (Screen().MonitorFromPoint(below, mon))
        work = mon.WorkareaRect;
    // Example: the field is 21 high, its bottom at 1000, the popup 200 high and the work area ends
    // at 1040. 1200 is past 1040, so top becomes 1000 - 21 - 200 = 779. If it fits neither way, it
    // stays below.
    Integer top = below.Y;
    // Where it does not fit below the picker it opens above it.
    if (top + size.height() > work.Bottom && below.Y - Height() - size.height() >= work.Top)
        top = below.Y - Height() - size.height();
    // The inner max keeps the upper limit from falling under the lower one, which std::clamp
    // forbids, when the popup is wider than the work area.
    const Integer left = std::clamp<Integer>(below.X, work.Left, std::max<Integer>(work.Left, work.Right - size.width()));
    FPopup->setGeometry(left, top, size.width(), size.height());
    // Set before show(), because showing and focusing the calendar already takes the focus from
    // the picker.
    FPopupHoldsFocus = true;
    FPopup->show();
    cal->setFocus();
    Invalidate();
}

void TDateTimePicker::DayChosen(const QDate &aDay)
{
    if (!aDay.isValid())
        return;
    const TDateTime day = EncodeDate(aDay.year(), aDay.month(), aDay.day());
    // Closing first means OnCloseUp comes before OnChange, and an OnChange handler finds the
    // calendar shut. The time of day is kept.
    SetDroppedDown(false);
    ChangeByUser(day + TimeOf(FDateTime));
}

void TDateTimePicker::CalendarClosed()
{
    if (ComponentState() & csDestroying)
        return;
    // The focus comes back (or not, when another window took it) while the calendar hides;
    // later focus changes are the user's again.
    QTimer::singleShot(0, FPopup.get(), [this] { FPopupHoldsFocus = false; });
    Invalidate();
    if (OnCloseUp)
        OnCloseUp(this);
}

// The value is stored before Change runs, so handlers read the new one. Choosing the day already
// shown fires nothing.
void TDateTimePicker::ChangeByUser(TDateTime aValue)
{
    if (!std::isfinite(aValue) || aValue == FDateTime)
        return;
    FDateTime = aValue;
    Invalidate();
    Change();
}

void TDateTimePicker::Change()
{
    if (OnChange)
        OnChange(this);
}

void TDateTimePicker::KeyDown(Word &aKey, TShiftState aShift)
{
    // The inherited call goes first; if it zeroes the key, the switch falls to default and the
    // picker does nothing with it.
    TCustomControl::KeyDown(aKey, aShift);
    switch (aKey) {
    case kPickerKeyF4: SetDroppedDown(!DroppedDown()); break;
    case VK_UP:
    case VK_DOWN: {
        const Int64 step = aKey == VK_UP ? 1 : -1;
        ChangeByUser(FKind == dtkDate ? IncDay(FDateTime, static_cast<double>(step)) : IncMinute(FDateTime, step));
        break;
    }
    default: return;
    }
    // Marks the key as used. Other keys have returned above with their code intact.
    aKey = 0;
}

void TDateTimePicker::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    if (aButton == mbLeft && Enabled()) {
        if (CanFocus() && !Focused())
            SetFocus();
        if (FKind == dtkDate)
            SetDroppedDown(!DroppedDown());
    }
    TCustomControl::MouseDown(aButton, aShift, aX, aY);
}

void TDateTimePicker::DoEnter()
{
    Invalidate();
    TCustomControl::DoEnter();
}

void TDateTimePicker::DoExit()
{
    Invalidate();
    TCustomControl::DoExit();
}

void TDateTimePicker::Paint()
{
    const TDateTimePickerLooks &l = DateTimePickerLooks();
    TCanvas &c = Canvas();
    const TRect client = ClientRect();
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(Enabled() ? Color() : l.DisabledField);
    c.FillRect(client);
    TRect e = client;
    // One ring of pixels per turn, from outside in, with e shrinking to the field's inside. The
    // light bottom and right lines are drawn last and so own the corners they share with the dark
    // ones.
    for (Integer i = 0; i < PickerScaled(this, l.Edge); ++i) {
        c.Brush().SetColor(i == 0 ? clBtnShadow : cl3DDkShadow);
        c.FillRect(Rect(e.Left, e.Top, e.Right, e.Top + 1));
        c.FillRect(Rect(e.Left, e.Top, e.Left + 1, e.Bottom));
        c.Brush().SetColor(i == 0 ? clBtnHighlight : cl3DLight);
        c.FillRect(Rect(e.Left, e.Bottom - 1, e.Right, e.Bottom));
        c.FillRect(Rect(e.Right - 1, e.Top, e.Right, e.Bottom));
        InflateRect(e, -1, -1);
    }
    const TRect b = DropButtonRect();
    if (!b.IsEmpty())
        DrawDropDownButton(c, b, DroppedDown(), PickerScaled(this, l.ArrowWidth), clBtnFace,
                           Enabled() ? clBtnText : clGrayText);
    TRect text = e;
    if (!b.IsEmpty())
        text.Right = b.Left;
    // e already lies inside the edge, so only the difference is added: 2 + (3 - 2) = 3 pixels from
    // the control's left at 96 dpi.
    text.Left += PickerScaled(this, l.TextInset) - PickerScaled(this, l.Edge);
    c.Font().Assign(Font());
    if (!Enabled())
        c.Font().SetColor(clGrayText);
    const QString shown = DisplayText();
    c.SetClipRect(e);
    if (Focused() && !DroppedDown()) {
        // The focused value stands out as selected.
        TRect sel = text;
        // DT_CALCRECT only measures: sel shrinks to the text's size and nothing is drawn yet.
        c.DrawText(shown, sel, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
        const Integer th = sel.Height();
        sel = Rect(text.Left - 1, (client.Height() - th) / 2, std::min(text.Right, sel.Right + 1),
                   (client.Height() + th) / 2);
        c.Brush().SetColor(clHighlight);
        c.FillRect(sel);
        c.Font().SetColor(clHighlightText);
    }
    // A clear brush lets the text go over the highlight without a background box of its own.
    c.Brush().SetStyle(bsClear);
    c.DrawText(shown, text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    c.ResetClip();
    c.Brush().SetStyle(bsSolid);
}
