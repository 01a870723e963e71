/*
 * Turns a button into a picker of a reminder, an end date or an interval. TReminderCmp keeps the
 * value and its text, shows them on the button and stores them as tags, while TPanelRemindDropDown
 * is the panel where they are chosen. The value is 0 for nothing set, a length in seconds in
 * interval mode, and otherwise Unix seconds, in UTC or local wall-clock time as DateInGMT says. A
 * click in the panel ends in SetRemind, whose setters redraw the button and report one change
 * through DoChanged. The shared blink clock works through CheckDue, which decides whether the
 * moment has come, and DoBlink, which shows the blinking.
 */
#include "ZUD/UIServices/ReminderPicker.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/BrdPanel.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTDateEdit.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFIButton.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/AttentionTag.h"
#include "ZUD/UIServices/KYTManager.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/MonthCalendar.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Timer.h"

#include <QRegularExpression>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <stdexcept>

namespace {

TDateTime (*gReminderClock)() = nullptr;  // static: test hook

struct TReminderPreset
{
    const char16_t *Caption;
    Cardinal Interval;
};

// A row's position is the preset's number: it becomes the button's Tag and the case in
// PresetToDateTime, so rows cannot be reordered alone. The seconds serve interval mode and the
// moments 3 to 9; day, week and month moments go by the calendar instead.
const TReminderPreset kReminderPresets[kReminderPresetCount] = {
    {u"Не напоминать", 0},        {u"Другое время >>", 0},     {u"Через 15 сек.", 15},
    {u"Через 15 мин.", 900},      {u"Через 30 мин.", 1800},    {u"Через 1 час", 3600},
    {u"Через 2 часа", 7200},      {u"Через 3 часа", 10800},    {u"Через 6 часов", 21600},
    {u"Через 24 часа", 86400},    {u"Завтра", 43200},          {u"Послезавтра", 172800},
    {u"Через 1 день", 86400},     {u"Через 2 дня", 172800},    {u"Через 3 дня", 259200},
    {u"Через 5 дней", 432000},    {u"Через неделю", 604800},   {u"Через 2 недели", 1209600},
    {u"Через 1 месяц", 2592000},  {u"Через 2 месяца", 5270400},
};

constexpr double kReminderSecPerDay = 86400.0;

Integer ReminderPx(const TControl *aControl, Integer aPx)
{
    // Scales a size designed for 96 dpi to the control's density: 2 becomes 3 at 144 dpi.
    return MulDiv(aPx, GetControlCurrentPPI(aControl), 96);
}

} // namespace

TDateTime RemindDefTime()
{
    TUIServicesSet *set = TUIServicesSet::Current();
    // Without the window services the default is 0.0, which is midnight.
    return set ? set->RemindDefTime : 0.0;
}

void SetRemindDefTime(TDateTime aValue)
{
    // Without the window services there is no picker to read it.
    if (TUIServicesSet *set = TUIServicesSet::Current())
        set->RemindDefTime = aValue;
}

void SetRemindDefTimeFromSetting(const QString &aText)
{
    TDateTime t = 0;
    // Text that is no time of day gives 10:00. TimeOf below drops a date part, so what is stored
    // is a time alone.
    if (!TryStrToTime(aText.trimmed(), t))
        t = EncodeTime(10, 0, 0, 0);
    SetRemindDefTime(TimeOf(t));
}

TDateTime ReminderNow()
{
    // The presets, the button's caption and the panel's past-time check read the time here, so a
    // replaced clock moves them together. CheckDue is handed its time by the caller instead.
    return gReminderClock ? gReminderClock() : Now();
}

void SetReminderClock(TDateTime (*aClock)())
{
    gReminderClock = aClock;
}

QString ReminderPresetCaption(Integer aIndex, bool aIntervalMode)
{
    if (aIndex < 0 || aIndex >= kReminderPresetCount)
        return QString();
    QString s = QString::fromUtf16(kReminderPresets[aIndex].Caption);
    // An interval counts back from an event, so the wording turns from "in" to "before": "Через 1
    // час" becomes "За 1 час". Captions without the word stay as they are.
    if (aIntervalMode)
        s.replace(QStringLiteral("Через"), QStringLiteral("За"), Qt::CaseInsensitive);
    return s;
}

Cardinal ReminderPresetInterval(Integer aIndex)
{
    // An index outside the table gives 0, the same as the rows that carry no interval.
    return aIndex >= 0 && aIndex < kReminderPresetCount ? kReminderPresets[aIndex].Interval : 0;
}

Integer StrTagToInt(const QString &aText)
{
    bool ok = false;
    // Reads what stands before the first semicolon: "42;abc" gives 42, and an empty or non-numeric
    // part gives 0.
    const Integer v = aText.section(QLatin1Char(';'), 0, 0).trimmed().toInt(&ok);
    return ok ? v : 0;
}

Int64 RoundHalfEven(double aValue)
{
    // nearbyint follows the thread's current rounding mode, so the mode is set for this one call
    // and then put back for other code. Ties go to the even number: 1.5 and 2.5 both give 2.
    const int old = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(aValue);
    std::fesetround(old);
    return static_cast<Int64>(r);
}

QString FormatTimeInterval(Cardinal aFirst, Cardinal aLast)
{
    if (aLast < aFirst)
        return QString();
    const Int64 s = static_cast<Int64>(aLast) - aFirst;
    // Below an hour whole minutes are shown, cut rather than rounded: 3599 seconds read as 59
    // minutes.
    if (s < 3600)
        return QStringLiteral("%1 мин.").arg(s / 60);
    const Int64 days = s / 86400;
    // Hours are rounded, so 5400 seconds show as 2 hours and 90000 as 1 day 1 hour. A part that is
    // zero is left out: 86400 shows the day alone.
    const Int64 hours = RoundHalfEven(static_cast<double>(s - days * 86400) / 3600.0);
    QString text;
    if (days != 0)
        text = QStringLiteral("%1 д.").arg(days);
    if (hours != 0) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QStringLiteral("%1 ч.").arg(hours);
    }
    return text;
}

TDateTime TruncToMinute(TDateTime aValue)
{
    int h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(aValue, h, m, s, ms);
    // Rebuilding the time from hour and minute drops the seconds, so 10:15:42 becomes 10:15:00 of
    // the same day.
    return DateOf(aValue) + EncodeTime(h, m, 0, 0);
}

TDateTime DateAtRemindDefTime(TDateTime aDate)
{
    int h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(RemindDefTime(), h, m, s, ms);
    // The day comes from aDate and the time of day from the user's default: with a default of
    // 10:00, a moment at 17:20 becomes 10:00 of that same day.
    return DateOf(aDate) + EncodeTime(h, m, 0, 0);
}

TDateTime AddMonthsClamped(TDateTime aValue, Integer aMonths)
{
    int y = 0, m = 0, d = 0;
    DecodeDate(aValue, y, m, d);
    // Months are counted from year 0 with January as 0, so the year carries by itself: December
    // 2024 plus 2 is 24301, which divides into year 2025 and remainder 1, February.
    const int total = y * 12 + (m - 1) + aMonths;
    y = total / 12;
    m = total % 12 + 1;
    // A day the target month lacks becomes its last one: 31 January plus one month is 28 or 29
    // February.
    d = std::min(d, DaysInAMonth(y, m));
    return EncodeDate(y, m, d) + TimeOf(aValue);
}

TDateTime PresetToDateTime(Integer aIndex, TDateTime aDefault)
{
    const TDateTime now = ReminderNow();
    // Folds the index into 0..127, negative ones too: -1 becomes 127, which has no case and gives
    // the current time.
    const Integer i = ((aIndex % 128) + 128) % 128;
    switch (i) {
    case 1: return aDefault;
    // Keeps its seconds: cut to the minute, 15 seconds after 10:20:30 would be 10:20:00, already
    // past.
    case 2: return now + 15 / kReminderSecPerDay;
    case 3: case 4: case 5: case 6: case 7: case 8: case 9:
        // The shortest of these is 15 minutes, so losing up to a minute still leaves the moment
        // ahead of now.
        return TruncToMinute(now + kReminderPresets[i].Interval / kReminderSecPerDay);
    // TDateTime counts days, so adding 1 is the next day, and the time is then replaced by the
    // default. At 23:00 with a default of 10:00, "tomorrow" is 11 hours away, not 24.
    case 10: case 12: return DateAtRemindDefTime(now + 1);
    case 11: case 13: return DateAtRemindDefTime(now + 2);
    case 14: return DateAtRemindDefTime(now + 3);
    case 15: return DateAtRemindDefTime(now + 5);
    case 16: return DateAtRemindDefTime(now + 7);
    case 17: return DateAtRemindDefTime(now + 14);
    // Steps by calendar months rather than by the table's fixed number of seconds.
    case 18: return DateAtRemindDefTime(AddMonthsClamped(now, 1));
    case 19: return DateAtRemindDefTime(AddMonthsClamped(now, 2));
    default: return now;
    }
}

Int64 DateTimeToRemindValue(const TReminderCmp *aPicker, TDateTime aDateTime)
{
    // Zero means "no reminder" in both forms and must pass through unchanged: converted, it would
    // become a real day in 1899.
    if (aDateTime == 0.0)
        return 0;
    if (aPicker && aPicker->DateInGMT)
        return LocalDateTimeToUTCUnix(aDateTime);
    // Without DateInGMT, or without a picker, local wall-clock time is counted as if it were UTC.
    // RemindValueToDateTime reverses the same choice, so both must be given the same picker.
    return DateTimeToUnix(aDateTime);
}

TDateTime RemindValueToDateTime(const TReminderCmp *aPicker, Int64 aValue)
{
    if (aValue == 0)
        return 0.0;
    if (aPicker && aPicker->DateInGMT)
        return UTCUnixToLocalDateTime(aValue);
    return UnixToDateTime(aValue);
}

void SetButtonState(const TDropButton &aButton, const QString &aCaption, const QString &aHint, bool aDown,
                    Integer aOverlayIndex, Integer aImageDownIndex, Integer aImageIndex)
{
    if (auto *sb = dynamic_cast<TWTSpeedButton *>(aButton.Control)) {
        sb->SetCaption(aCaption);
        sb->Hint = aHint;
        sb->ShowHint = !aHint.isEmpty();
        sb->SetImageIndex(aImageIndex);
        sb->SetImageIndexDown(aImageDownIndex);
        sb->SetImageIndexOverload(aOverlayIndex);
        sb->SetDown(aDown);
        return;
    }
    if (TRFIButton *item = aButton.Item) {
        // The item's changes are grouped into one update of its view. The catch below ends that
        // update before passing the exception on, as the view's count would otherwise stay raised.
        auto *view = dynamic_cast<TRFControl *>(item->OwnerControl());
        if (view)
            view->BeginUpdate();
        try {
            // An item has one image where a speed button has two, so the down image replaces it
            // while the button is down. A negative down index means there is none.
            item->SetImageIndex(aDown && aImageDownIndex >= 0 ? aImageDownIndex : aImageIndex);
            item->SetDown(aDown);
            item->SetCaption(aCaption);
            item->SetImageIndexOverload(aOverlayIndex);
            item->SetHint(aHint);
        } catch (...) {
            if (view)
                view->EndUpdate();
            throw;
        }
        if (view)
            view->EndUpdate();
    }
}

void SetButtonImageDown(const TDropButton &aButton, Integer aIndex)
{
    // A speed button keeps its down image apart, so it can be set at any time. An item's image is
    // the visible one, so it is changed only while the item is down.
    if (auto *sb = dynamic_cast<TWTSpeedButton *>(aButton.Control))
        sb->SetImageIndexDown(aIndex);
    else if (aButton.Item && aButton.Item->Down())
        aButton.Item->SetImageIndex(aIndex);
}

// ---------------------------------------------------------------- TReminderCmp

TReminderCmp::TReminderCmp(TComponent *aOwner)
    : TDropButtonPicker(aOwner, QStringLiteral("Напомнить")), FDefHint(QStringLiteral("Установка времени и текста напоминания"))
{
    // Paired with ReleaseResourceImages(16) in the destructor; the button and the panel take their
    // pictures from this set.
    AcquireResourceImages(16);
}

TReminderCmp::~TReminderCmp()
{
    // Each step has its own try: an exception leaving a destructor would end the program, and a
    // failure with the icon must not skip leaving the blink clock.
    try {
        if (FFormIconEx) {
            // The picker deletes the icon changer it still holds. The notification is removed
            // first so that the deletion does not call back into this half-destroyed object.
            FFormIconEx->RemoveFreeNotification(this);
            std::unique_ptr<TFormIconChanger> changer(FFormIconEx);
            FFormIconEx = nullptr;
        }
    } catch (...) {
        LogException(QStringLiteral("TReminderCmp.Destroy(icon)"), std::current_exception());
    }
    try {
        // The clock must forget the picker before its memory goes, or it would keep calling
        // CheckDue and DoBlink on it.
        if (FSyncBlinkRef)
            SyncBlinkerRemove(this);
        FSyncBlinkRef = false;
    } catch (...) {
        LogException(QStringLiteral("TReminderCmp.Destroy(blink)"), std::current_exception());
    }
    ReleaseResourceImages(16);
}

void TReminderCmp::Notification(TComponent *aComponent, TOperation aOperation)
{
    TDropButtonPicker::Notification(aComponent, aOperation);
    // The icon changer may be freed elsewhere first. Forgetting it here prevents a second delete
    // in the destructor and a call on a dead object in DoBlink.
    if (aOperation == opRemove && aComponent == FFormIconEx)
        FFormIconEx = nullptr;
}

void TReminderCmp::SetUpSpeedButton(TWTSpeedButton *aButton)
{
    aButton->SetImages(GetResourceImageList16(16));
    aButton->SetImageIndex(GetResourceImageIndex(QStringLiteral("BTN_ALARMS"), 0, 16));
    aButton->SetImageIndexDown(GetResourceImageIndex(QStringLiteral("BTN_ALARMS"), 1, 16));
    aButton->SetAutoWidth(true);
    aButton->SetFlat(true);
    aButton->SetEnabled(FEnabled);
    SetFreeGroupIndex(aButton, 37);
    // A grouped button cannot normally be released by itself; this one must come up when the
    // reminder is cleared.
    aButton->AllowAllUp = true;
}

void TReminderCmp::SetUpItem(TRFIButton *aItem)
{
    aItem->SetImageList(GetResourceImageList16(16));
    aItem->SetImageIndex(GetResourceImageIndex(QStringLiteral("BTN_ALARMS"), 0, 16));
    aItem->SetEnabled(FEnabled);
}

bool TReminderCmp::doDropDown()
{
    if (!IsNotSameDropButton(FButton))
        return false;
    // The picker must be the panel's owner: the panel finds its picker through Owner, and Init
    // throws without one.
    auto *panel = new TPanelRemindDropDown(this);
    TFormDropDown *form = nullptr;
    try {
        form = ShowDropDownForm(this, FButton, panel, TDropPanelInit(panel, &TPanelRemindDropDown::Init), ddaRight);
    } catch (...) {
        LogException(QStringLiteral("TReminderCmp.doDropDown"), std::current_exception());
        return false;
    }
    KeepDropDownForm(form);
    // The form's button-up event goes to the same handler as the panel's own buttons, which
    // recognises it because the sender is the panel's parent.
    form->OnButtonUpInvalidate = TNotifyEvent(panel, &TPanelRemindDropDown::ButtonClick);
    return true;
}

void TReminderCmp::SetDateRemind(Int64 aValue)
{
    // An unchanged value causes no redraw, no tag write and no event, so a handler that sets the
    // same value again does not loop.
    if (aValue == FDateRemind)
        return;
    FDateRemind = aValue;
    UpdateButton();
    DoChanged();
    // A new moment may be due already or come before the others, so the clock is asked to look
    // again.
    if (FSyncBlinkRef)
        UpdateSyncBlinker();
}

void TReminderCmp::SetTextOfRemind(const QString &aValue)
{
    if (aValue == FTextOfRemind)
        return;
    FTextOfRemind = aValue;
    UpdateButton();
    DoChanged();
}

void TReminderCmp::SetRemind(const QString &aText, Int64 aValue)
{
    // Value and text change inside one update, so listeners and the tags get a single change with
    // both in place rather than a new date beside the old text.
    BeginUpdate();
    try {
        SetDateRemind(aValue);
        SetTextOfRemind(aText);
        UpdateButton();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TReminderCmp::CancelReminder()
{
    SetRemind(QString(), 0);
}

void TReminderCmp::BeginUpdate()
{
    ++FUpdateCount;
}

void TReminderCmp::EndUpdate()
{
    --FUpdateCount;
    // Updates nest, and only the outermost end reports. Both counts are zero before DoChanged
    // runs, so the call goes through instead of being counted again, and a surplus EndUpdate does
    // not leave the count negative.
    if (FUpdateCount <= 0) {
        FUpdateCount = 0;
        if (FChangeCount > 0) {
            FChangeCount = 0;
            DoChanged();
        }
    }
}

void TReminderCmp::DoChanged()
{
    // Inside an update the change is only counted; EndUpdate calls back here once, however many
    // there were.
    if (FUpdateCount > 0) {
        ++FChangeCount;
        return;
    }
    // The tags are written before the event, so a handler that reads the object finds the new
    // reminder. The value is stored as 32 unsigned bits, enough for moments up to the year 2106.
    if (HasStore())
        ReminderToTags(*FOnlineObj, FStrTag, static_cast<Cardinal>(FDateRemind & 0xFFFFFFFFLL), FTextOfRemind);
    if (OnDateChanged)
        OnDateChanged(this);
}

void TReminderCmp::LoadFromOnlineObj()
{
    if (!FOnlineObj || FStrTag.isEmpty())
        return;
    Int64 value = 0;
    QString text;
    ReminderFromTags(*FOnlineObj, FStrTag, value, text);
    const bool changed = value != FDateRemind;
    // The fields are set directly, not through the setters, so that loading does not write the
    // same tags back to the object.
    FDateRemind = value;
    FTextOfRemind = text;
    // Changes still waiting for EndUpdate are dropped, as the stored values have just replaced
    // them.
    FChangeCount = 0;
    UpdateButton();
    // The event and the clock concern the moment, so a changed text alone only redraws the button.
    if (changed) {
        if (OnDateChanged)
            OnDateChanged(this);
        if (FSyncBlinkRef)
            UpdateSyncBlinker();
    }
}

Int64 TReminderCmp::DateRemindGMT() const
{
    if (FDateRemind == 0)
        return 0;
    if (DateInGMT)
        return FDateRemind;
    // With local time at UTC+3, a stored 10:00 comes out as 07:00 UTC.
    return LocalUnixToUTC(FDateRemind);
}

void TReminderCmp::SetDateRemindGMT(Int64 aValue)
{
    // Zero must stay zero, since shifting it by the time zone would turn "no reminder" into a
    // moment.
    if (aValue == 0 || DateInGMT) {
        SetDateRemind(aValue);
        return;
    }
    // UTC back to local wall-clock seconds counted as UTC.
    SetDateRemind(DateTimeToUnix(UTCUnixToLocalDateTime(aValue)));
}

void TReminderCmp::SetChooseDateType(TChooseDateType aValue)
{
    if (aValue == FChooseDateType)
        return;
    FChooseDateType = aValue;
    // A moment and a length cannot be read as each other, so the old value is cleared. This is
    // done directly: no tags are written and OnDateChanged does not fire.
    FDateRemind = 0;
    FDefHint.clear();
    // An end date needs the clock to notice that it has come; an interval is a length that never
    // falls due, so it leaves the clock. The remaining mode keeps whatever registration there was.
    if (aValue == cdtDateEnd)
        SetSyncBlinkRef(true);
    else if (aValue == cdtInterval)
        SetSyncBlinkRef(false);
    else
        FDefHint = QStringLiteral("Установка времени и текста напоминания");
    UpdateButton();
}

void TReminderCmp::SetEnabled(bool aValue)
{
    FEnabled = aValue;
    if (FButton.Control)
        FButton.Control->SetEnabled(aValue);
    else if (FButton.Item)
        FButton.Item->SetEnabled(aValue);
}

void TReminderCmp::SetEmptyCaption(const QString &aValue)
{
    FEmptyCaption = aValue;
    if (FDateRemind == 0)
        UpdateButton();
}

void TReminderCmp::SetInsCaption(const QString &aValue)
{
    FInsCaption = aValue;
    UpdateButton();
}

void TReminderCmp::SetDefHint(const QString &aValue)
{
    FDefHint = aValue;
    UpdateButton();
}

void TReminderCmp::SetFormIconEx(TFormIconChanger *aValue)
{
    if (aValue == FFormIconEx)
        return;
    // The changer replaced here is let go, not deleted; the one still held at the end is deleted
    // by the destructor.
    if (FFormIconEx)
        FFormIconEx->RemoveFreeNotification(this);
    FFormIconEx = aValue;
    if (aValue) {
        aValue->FreeNotification(this);
        // The icon is switched from CheckDue and DoBlink, which need the picker to be registered
        // with the clock.
        SetSyncBlinkRef(true);
    }
}

void TReminderCmp::SetSyncBlinkRef(bool aValue)
{
    if (aValue == FSyncBlinkRef)
        return;
    // The flag mirrors the registration, so adding and removing stay paired and the destructor
    // knows whether to leave the clock.
    FSyncBlinkRef = aValue;
    if (aValue)
        SyncBlinkerAdd(this);
    else
        SyncBlinkerRemove(this);
}

void TReminderCmp::SetBlinkCustom(bool aValue)
{
    // Custom blinking is driven by the clock, so a request to start it is ignored while the picker
    // is not registered there.
    if (aValue == FBlinkCustom || (aValue && !FSyncBlinkRef))
        return;
    FBlinkCustom = aValue;
    TSyncBlinker *clock = SyncBlinker();
    if (aValue) {
        // Starts the timer at once rather than at the clock's next check; from then on CheckDue
        // counts this picker as blinking.
        if (clock && clock->BlinkTimer())
            clock->BlinkTimer()->SetEnabled(true);
        return;
    }
    if (clock)
        clock->Update();
    // Only the custom icon is reset, so the alarm icon of a due reminder stays.
    if (FFormIconEx && FFormIconEx->IconType() == ictBlinkCustom)
        FFormIconEx->SetIconType(ictNormal);
}

void TReminderCmp::UpdateSyncBlinker()
{
    if (TSyncBlinker *clock = SyncBlinker())
        clock->Update();
}

void TReminderCmp::UpdateButton()
{
    if (!FButton)
        return;
    const QString suffix = FIsOnWhiteBg ? QStringLiteral("_IN_WHITE") : QString();
    const Integer gray = GetResourceImageIndex(QStringLiteral("SVG_ALARM_CLOCK_GRAY") + suffix, 0, 16);
    QString caption;
    if (FDateRemind == 0) {
        caption = FEmptyCaption;
    } else {
        if (FChooseDateType == cdtInterval) {
            // The value is already a length, so it is formatted as the distance from 0.
            caption = FormatTimeInterval(0, static_cast<Cardinal>(FDateRemind & 0xFFFFFFFFLL));
        } else {
            const TDateTime d = RemindValueToDateTime(this, FDateRemind);
            const TDateTime now = ReminderNow();
            int y = 0, m = 0, dd = 0, ny = 0, nm = 0, nd = 0;
            DecodeDate(d, y, m, dd);
            DecodeDate(now, ny, nm, nd);
            // The caption is as short as it can be without ambiguity: the time alone for today,
            // day and month within this year, and the year too for another year.
            if (DateOf(d) == DateOf(now))
                caption = FormatDateTime(QStringLiteral("hh:nn"), d);
            else if (y == ny)
                caption = FormatDateTime(QStringLiteral("dd.mm  hh:nn"), d);
            else
                caption = FormatDateTime(QStringLiteral("dd.mm.yy  hh:nn"), d);
        }
        if (!FInsCaption.isEmpty())
            caption = FInsCaption + QLatin1Char(' ') + caption;
    }
    const QString hint = FTextOfRemind.isEmpty() ? FDefHint : FTextOfRemind;
    // An extra mark shows that the reminder has a text; -1 means no mark.
    const Integer overlay =
        FTextOfRemind.isEmpty() ? -1 : GetResourceImageIndex(QStringLiteral("LIVE_MESSAGE_INSTATUS"), 0, 16);
    const bool down = FDateRemind > 0;
    // Now is converted the same way as the stored value, so both sides are UTC or both local. A
    // moment that has come uses the grey clock even while the button is down.
    const bool come = FDateRemind != 0 && DateTimeToRemindValue(this, ReminderNow()) >= FDateRemind;
    const Integer downImage =
        come ? gray : GetResourceImageIndex(QStringLiteral("SVG_ALARM_CLOCK_COLOR") + suffix, 0, 16);
    SetButtonState(FButton, caption, hint, down, overlay, downImage, gray);
}

bool TReminderCmp::DoBlink(bool aShow)
{
    FShowBlinkIndexNow = aShow;
    const bool result = FBlinkDateRemind || FBlinkCustom;
    // Only a due reminder blinks on the button itself; custom blinking shows in the form's icon
    // alone.
    if (FBlinkDateRemind && FButton) {
        const TSyncBlinker *clock = SyncBlinker();
        SetButtonImageDown(FButton, aShow && clock ? clock->ImgIndAlarm() : 0);
    }
    if (FFormIconEx) {
        // A due reminder outranks custom blinking. The hidden phase restores the normal icon,
        // which makes the two alternate.
        if (aShow && FBlinkDateRemind)
            FFormIconEx->SetIconType(ictBlinkAlarm);
        else if (aShow && FBlinkCustom)
            FFormIconEx->SetIconType(ictBlinkCustom);
        else
            FFormIconEx->SetIconType(ictNormal);
    }
    return result;
}

void TReminderCmp::CheckDue(Int64 &aNext, Integer &aCount, Int64 aNowUTC)
{
    const Int64 g = DateRemindGMT();
    // The comparison is in UTC whichever way the picker stores its value. An empty value and an
    // interval are never due, and a moment equal to now already is.
    const bool due = g > 0 && aNowUTC >= g && FChooseDateType != cdtInterval;
    const bool changed = due != FBlinkDateRemind;
    FBlinkDateRemind = due;
    // aCount gathers what is blinking and aNext the nearest moment still ahead, both carried from
    // call to call. With now at 1000, a reminder at 1300 lowers an aNext of 2000 to 1300 and
    // leaves the count alone.
    if (due)
        ++aCount;
    else if (aNowUTC < g && g < aNext)
        aNext = g;
    // Counted apart from a due reminder, so one picker with both adds 2. The icon returns to
    // normal only when neither applies.
    if (FBlinkCustom)
        ++aCount;
    else if (!due && FFormIconEx)
        FFormIconEx->SetIconType(ictNormal);
    // Repeated checks with the same outcome neither redraw the button nor raise the event.
    if (changed) {
        // The button shows the grey clock of a due reminder (or the colour one again).
        UpdateButton();
        if (OnBlinkingStateChanged)
            OnBlinkingStateChanged(this);
    }
}

// ---------------------------------------------------------------- TPanelRemindDropDown

TPanelRemindDropDown::TPanelRemindDropDown(TComponent *aOwner) : TDropPanel(aOwner) {}

TPanelRemindDropDown::~TPanelRemindDropDown()
{
    Destroying();
    // Stopped first, so the timer cannot run Validate on controls that are being freed.
    if (FTimer5sek)
        FTimer5sek->SetEnabled(false);
}

TReminderCmp *TPanelRemindDropDown::Picker() const
{
    return dynamic_cast<TReminderCmp *>(Owner());
}

TWTButton *TPanelRemindDropDown::PresetButton(Integer aIndex) const
{
    return aIndex >= 0 && aIndex < kReminderPresetCount ? FPresets[aIndex] : nullptr;
}

TWTButton *TPanelRemindDropDown::MakeButton(const QString &aCaption)
{
    auto *b = new TWTButton(this);
    b->SetParent(this);
    b->SetCaption(aCaption);
    // The whole panel shares one handler, which tells its buttons apart by the sender and, for
    // presets, by Tag.
    b->OnClick = TNotifyEvent(this, &TPanelRemindDropDown::ButtonClick);
    return b;
}

TLabel *TPanelRemindDropDown::MakeLabel(const QString &aCaption)
{
    auto *l = new TLabel(this);
    l->SetParent(this);
    l->SetCaption(aCaption);
    l->SetAutoSize(true);
    return l;
}

// A moment: the calendar, the time, the reminder's text, proposed from the picker's value or
// its empty interval from now.
void TPanelRemindDropDown::MakeDateControls(TReminderCmp *aPicker)
{
    FmCalendar = new TMonthCalendarH(this);
    FmCalendar->SetParent(this);
    FmCalendar->SetParentFont(true);
    FmCalendar->OnClick = TNotifyEvent(this, &TPanelRemindDropDown::Validate);
    FdtTime = new TWTDateEditWithBtn(this);
    FdtTime->SetParent(this);
    FdtTime->DropItemsCount = 24;
    FdtTime->OnChange = TNotifyEvent(this, &TPanelRemindDropDown::Validate);
    FlTime = MakeLabel(QStringLiteral("Время"));
    if (FChooseDateType == cdtReminder && !FHideRemindText) {
        FeTextOfRemind = new TFSEdit(this);
        FeTextOfRemind->SetParent(this);
        FeTextOfRemind->SetEmptyText(QStringLiteral("Текст напоминания"));
        FeTextOfRemind->MaxLength = 255;
        FeTextOfRemind->AllowAutoSelectLBtn = true;
        QString text = aPicker->TextOfRemind();
        // A new reminder without a text asks for the active control's selection; an existing
        // reminder keeps its own text, even an empty one.
        if (aPicker->DateRemind() == 0 && text.isEmpty())
            GetActiveControlSelText(text);
        FeTextOfRemind->SetText(text);
    }
    FTimer5sek = std::make_unique<TTimer>();
    FTimer5sek->SetEnabled(false);
    FTimer5sek->SetInterval(5000);
    // Checks again while the panel stays open, since a moment that was ahead when chosen may pass
    // before OK is pressed.
    FTimer5sek->OnTimer = TNotifyEvent(this, &TPanelRemindDropDown::Validate);
    // An existing moment is shown as it is. Otherwise the proposal counts from the current minute:
    // at 10:20:45 with 900 seconds it is 10:35.
    const TDateTime proposed = aPicker->DateRemind() != 0
                                   ? RemindValueToDateTime(aPicker, aPicker->DateRemind())
                                   : TruncToMinute(ReminderNow()) + aPicker->EmptyIntervalSec / kReminderSecPerDay;
    FmCalendar->SetDateTime(proposed);
    FdtTime->SetTimeValue(TimeOf(proposed));
}

// An interval: days and hours, from the picker's value or its empty interval.
void TPanelRemindDropDown::MakeIntervalControls(TReminderCmp *aPicker)
{
    FeDays = new TFSEdit(this);
    FeDays->SetParent(this);
    FlDays = MakeLabel(QStringLiteral("дней"));
    FeHour = new TFSEdit(this);
    FeHour->SetParent(this);
    FlHours = MakeLabel(QStringLiteral("часов"));
    const Int64 value = aPicker->DateRemind() != 0 ? aPicker->DateRemind() : aPicker->EmptyIntervalSec;
    const Int64 days = value / 86400;
    // Split and rounded as in FormatTimeInterval: 90000 seconds fill in 1 day and 1 hour.
    const Int64 hours = RoundHalfEven(static_cast<double>(value - days * 86400) / 3600.0);
    FeDays->SetText(QString::number(days));
    FeHour->SetText(QString::number(hours));
    // Connected after the fields are filled, so filling them does not run RecalcInterval on a
    // half-built panel; Init's Validate makes the first calculation.
    FeDays->OnChange = TNotifyEvent(this, &TPanelRemindDropDown::RecalcInterval);
    FeHour->OnChange = TNotifyEvent(this, &TPanelRemindDropDown::RecalcInterval);
}

void TPanelRemindDropDown::Init(TControl *)
{
    TReminderCmp *picker = Picker();
    if (!picker)
        throw std::runtime_error("System Error TReminderCmp must bee owner");
    SetBorderWidth(3);
    FChooseDateType = picker->ChooseDateType();
    FHideRemindText = picker->HideRemindText;
    const bool interval = FChooseDateType == cdtInterval;
    TCustomImageList *images = GetResourceImageList16(16);

    auto addPreset = [&](Integer aIndex) {
        TWTButton *b = MakeButton(ReminderPresetCaption(aIndex, interval));
        // ButtonClick reads the preset's number back from Tag.
        b->Tag = aIndex;
        FPresets[aIndex] = b;
    };
    // Rows 0, 1, 2 and 19 get no button, so their places in FPresets are empty and Layout skips
    // them.
    for (Integer i = 3; i <= 9; ++i)
        addPreset(i);
    // "Tomorrow" and the day after name a date and make no sense as a length, so interval mode
    // offers 1 and 2 days instead.
    addPreset(interval ? 12 : 10);
    addPreset(interval ? 13 : 11);
    for (Integer i = 14; i <= 18; ++i)
        addPreset(i);

    if (!interval)
        MakeDateControls(picker);
    else
        MakeIntervalControls(picker);

    FBClear = MakeButton(FChooseDateType == cdtReminder ? QStringLiteral("Не напоминать") : QStringLiteral("Отменить"));
    FBClear->SetImages(images);
    FBClear->SetImageIndex(GetResourceImageIndex(QStringLiteral("BTN_DELETE"), 0, 16));
    FBClose = MakeButton(QStringLiteral("Закрыть"));
    FBOk = MakeButton(QStringLiteral("OK"));
    FBOk->SetDefault(true);
    FpWarning = new TBrdPanel(this);
    FpWarning->SetParent(this);
    FpWarning->SetBorderSides(kAllSides);
    FpWarning->SetFrameColor(clRed);
    FpWarning->SetColor(clInfoBk);
    FpWarning->SetCaption(FChooseDateType == cdtReminder ? QStringLiteral("Время напоминания истекло")
                                                         : QStringLiteral("Время истекло"));
    FpWarning->SetVisible(false);

    // Both need the complete set of controls: Layout measures the last row too, and Validate sets
    // the first state of OK and of the warning.
    Layout();
    Validate();
    try {
        if (FdtTime)
            FdtTime->SetFocus();
        else if (FeDays)
            FeDays->SetFocus();
    } catch (...) {
        // The panel works without the focus.
    }
}

void TPanelRemindDropDown::InvalidateSize()
{
    Layout();
}

void TPanelRemindDropDown::Layout()
{
    if (!FBOk)
        return;
    const Integer g = ReminderPx(this, 5);
    const Integer gap = ReminderPx(this, 2);
    // The preset columns: 3..9 on the left, the day presets on the right; both as wide as
    // the widest caption needs in the font of the current density.
    Integer colW = ReminderPx(this, 130);
    for (TWTButton *b : FPresets)
        if (b)
            colW = std::max(colW, b->AdjustedWidth() + ReminderPx(this, 4));
    const Integer x1 = g, x2 = x1 + colW + ReminderPx(this, 5);
    Integer y1 = g, y2 = g;
    Integer bottom = 0, right = 0;
    for (Integer i = 0; i < kReminderPresetCount; ++i) {
        TWTButton *b = FPresets[i];
        if (!b)
            continue;
        const Integer h = b->AdjustedHeight();
        // Each column keeps its own running top, so they may differ in length; bottom and right
        // collect the outer edges that the next controls are placed against.
        if (i <= 9) {
            b->SetBounds(x1, y1, colW, h);
            y1 += h + gap;
        } else {
            b->SetBounds(x2, y2, colW, h);
            y2 += h + gap;
        }
        bottom = std::max(bottom, b->Top() + b->Height());
        right = std::max(right, b->Left() + b->Width());
    }
    if (FmCalendar) {
        FmCalendar->SizeToContent();
        FmCalendar->SetBounds(right + g, g, FmCalendar->Width(), FmCalendar->Height());
        // The time edit holds "00:00" in its own font beside its square drop button.
        const Integer editH = std::max(FdtTime->GetMinEditHeight(), FdtTime->Height());
        TBitmap measure(20, 20);
        measure.Canvas().Font().Assign(FdtTime->Font());
        // Text, square button, borders and some air, but at least 60 scaled pixels: at 96 dpi a
        // 40-pixel text in a 22-pixel-high edit needs 40 + 20 + 2 + 10 = 72.
        const Integer editW = std::max(ReminderPx(this, 60), measure.Canvas().TextWidth(QStringLiteral("00:00")) +
                                                                 (editH - 2) + 2 + ReminderPx(this, 10));
        FdtTime->SetBounds(FmCalendar->Left() + FmCalendar->Width() - editW,
                           FmCalendar->Top() + FmCalendar->Height() + 2 * g, editW, editH);
        FlTime->SetBounds(FdtTime->Left() - ReminderPx(this, 8) - FlTime->Width(), FdtTime->Top() + gap,
                          FlTime->Width(), FlTime->Height());
        right = FmCalendar->Left() + FmCalendar->Width();
        bottom = std::max(bottom, FdtTime->Top() + FdtTime->Height());
    } else if (FeDays) {
        // One row right-aligned on the right column: days, "дней", hours, "часов".
        const Integer fieldW = ReminderPx(this, 30);
        const Integer y = bottom + g;
        // Placed from right to left, as each control's position depends on the left edge of the
        // one after it.
        Integer x = right;
        FlHours->SetBounds(x - FlHours->Width(), y + gap, FlHours->Width(), FlHours->Height());
        x = FlHours->Left() - g;
        FeHour->SetBounds(x - fieldW, y, fieldW, FeHour->Height());
        x = FeHour->Left() - g;
        FlDays->SetBounds(x - FlDays->Width(), y + gap, FlDays->Width(), FlDays->Height());
        x = FlDays->Left() - g;
        FeDays->SetBounds(x - fieldW, y, fieldW, FeDays->Height());
        bottom = y + FeDays->Height();
    }
    // The bottom row's buttons: the panel is made wide enough for them to stand apart (a
    // long caption in a large font would otherwise put OK over the clear button).
    const Integer clearW = FBClear->AdjustedWidth() + ReminderPx(this, 4);
    const Integer h = FBClear->AdjustedHeight();
    const Integer closeW = FBClose->AdjustedWidth() + ReminderPx(this, 5);
    // OK is never narrower than the close button.
    const Integer okW = std::max(FBOk->AdjustedWidth() + ReminderPx(this, 16), closeW);
    // The warning between them reads in full in the panel's font: its frame, the caption's
    // indent on both sides and a little air.
    TBitmap measure(20, 20);
    measure.Canvas().Font().Assign(FpWarning->Font());
    const Integer warnW = measure.Canvas().TextWidth(FpWarning->Caption()) + ReminderPx(this, 12) + 2;
    // With margins of 5 and widths of 100, 160, 60 and 60 the row needs 400 pixels. The outer
    // right margin is not included; SetClientSize adds it.
    right = std::max(right, g + clearW + g + warnW + g + okW + g + closeW);
    if (FeTextOfRemind) {
        // Placed after the final width is known, so the text field spans the whole panel.
        FeTextOfRemind->SetBounds(g, bottom + g, right - g, FeTextOfRemind->Height());
        bottom = FeTextOfRemind->Top() + FeTextOfRemind->Height();
    }
    // The bottom row.
    const Integer y = bottom + g;
    FBClear->SetBounds(g, y, clearW, h);
    FBClose->SetBounds(right - closeW, y, closeW, h);
    FBOk->SetBounds(FBClose->Left() - g - okW, y, okW, h);
    const Integer wl = FBClear->Left() + FBClear->Width() + g;
    FpWarning->SetBounds(wl, y, std::max(0, FBOk->Left() - g - wl), h);
    SetClientSize(right + g, y + h + g);
}

void TPanelRemindDropDown::RecalcInterval(TComponent *)
{
    auto read = [](TFSEdit *aEdit, bool &aBad) -> Int64 {
        const QString t = aEdit->Text().trimmed();
        aBad = false;
        // An empty field counts as 0 and is no error, so days or hours may be given alone. Text
        // that is no number, or a negative one, is marked and disables OK.
        if (t.isEmpty()) {
            aEdit->SetBorderHighlightType(bhtNone);
            return 0;
        }
        bool ok = false;
        const qlonglong v = t.toLongLong(&ok);
        aBad = !ok || v < 0;
        aEdit->SetBorderHighlightType(aBad ? bhtError : bhtNone);
        return aBad ? 0 : v;
    };
    if (!FeDays || !FeHour)
        return;
    bool badDays = false, badHours = false;
    const Int64 days = read(FeDays, badDays);
    const Int64 hours = read(FeHour, badHours);
    // Kept for ButtonClick, which hands it over on OK: 1 day and 2 hours are 93600 seconds. Zero
    // in both fields leaves OK disabled.
    FIntervalSec = days * 86400 + hours * 3600;
    if (FBOk)
        FBOk->SetEnabled(!badDays && !badHours && FIntervalSec > 0);
}

void TPanelRemindDropDown::Validate(TComponent *)
{
    // Stopped on entry and restarted only if the moment is still ahead, so each check begins a new
    // five-second wait.
    if (FTimer5sek)
        FTimer5sek->SetEnabled(false);
    if (FChooseDateType == cdtInterval) {
        RecalcInterval();
        return;
    }
    // Changes made while the panel is still being built wait for its first check.
    if (!FmCalendar || !FdtTime || !FpWarning || !FBOk)
        return;
    const TDateTime chosen = DateOf(FmCalendar->DateTime()) + FdtTime->TimeValue();
    // A moment equal to now is still accepted. A past one needs no further timer checks, because
    // it stays past until the user changes the date or time, and that calls Validate.
    const bool past = chosen < ReminderNow();
    FpWarning->SetVisible(past);
    FBOk->SetEnabled(!past);
    if (!past && FTimer5sek)
        FTimer5sek->SetEnabled(true);
}

void TPanelRemindDropDown::ButtonClick(TComponent *aSender)
{
    TReminderCmp *picker = Picker();
    if (!picker)
        return;
    if (aSender && aSender == Parent()) {
        // The drop-down is closing: the button shows the reminder again rather than just
        // coming up.
        picker->UpdateButton();
        return;
    }
    auto *control = dynamic_cast<TControl *>(aSender);
    if (!control)
        return;
    const QString text = FeTextOfRemind ? FeTextOfRemind->Text().trimmed() : QString();
    if (aSender == FBOk) {
        // In interval mode there is no calendar to read, so the length last worked out by
        // RecalcInterval is used.
        if (FChooseDateType == cdtInterval)
            picker->SetRemind(text, FIntervalSec);
        else
            picker->SetRemind(text, DateTimeToRemindValue(picker, DateOf(FmCalendar->DateTime()) + FdtTime->TimeValue()));
    } else if (aSender == FBClear) {
        picker->SetRemind(QString(), 0);
    } else if (aSender != FBClose && control->Tag > 0) {
        // A positive Tag marks a preset. It is applied at once, together with the text typed so
        // far, and a moment is counted from the click rather than from when the panel opened.
        const auto tag = static_cast<Integer>(control->Tag);
        if (FChooseDateType == cdtInterval)
            picker->SetRemind(text, ReminderPresetInterval(tag));
        else
            picker->SetRemind(text, DateTimeToRemindValue(picker, PresetToDateTime(tag, ReminderNow())));
    }
    // Reached by the close button too, which changes nothing. The value is set before closing, so
    // the button is redrawn with the new reminder.
    CloseParentFormWithResult(control, mrNone);
}
