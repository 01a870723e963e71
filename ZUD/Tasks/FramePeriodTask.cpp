/*
 * Lets the user set how a task repeats, and turns the choice into a string of name=value items and
 * back. The constructor creates the controls, with one page of settings per period; InitFrame must
 * then run once before values are set, since it fills the lists whose items are selected later,
 * and a second run would add them again. For saving, GetCurrentStateAsStr takes the repetition
 * type from GetActiveType, its numbers from CheckParams and the limits as UTC seconds. For
 * loading, LoadFromString first restores the defaults, then LoadByType lays the stored values over
 * them. The types 1 to 7 are the numbers both directions share, so a change to one side needs the
 * same change on the other.
 */
#include "ZUD/Tasks/FramePeriodTask.h"

#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/MessageDialogs.h"
#include "ZUD/Tasks/Data/TaskPeriod.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/DateTimePicker.h"
#include "platform/ui/Forms.h"
#include "platform/ui/NewControls.h"
#include "platform/ui/StdCtrls.h"

#include <QStringList>

namespace {

// The layout, at 96 dpi.
constexpr Integer kFrameWidth = 476;
constexpr Integer kPeriodBoxHeight = 150;
// Leaves a gap of 4 below the period box, which ends at 150.
constexpr Integer kLimitsTop = 154;
constexpr Integer kLimitsHeight = 52;
constexpr Integer kPageLeft = 118;
// The pages end at 118 + 350 = 468, which leaves 8 to the frame's right edge at 476.
constexpr Integer kPageWidth = 350;
// The pages start at 18 and so end at 106, above the start time field at 117.
constexpr Integer kPageHeight = 88;
constexpr Integer kNumberWidth = 34;
constexpr Integer kPeriodRowHeight = 21;
// Seconds, that is 20 hours; EndSeconds adds them to the midnight that begins the end date.
constexpr Integer kEndHour = 72000;

// Monday comes first, so index i matches both cbWeekDays[i] and the flag PERIOD_MONDAY << i.
const char16_t *const kWeekDayNames[] = {u"понедельник", u"вторник", u"среда",      u"четверг",
                                         u"пятница",     u"суббота", u"воскресенье"};
const char16_t *const kMonthNames[] = {u"Январь", u"Февраль", u"Март",     u"Апрель",  u"Май",    u"Июнь",
                                       u"Июль",   u"Август",  u"Сентябрь", u"Октябрь", u"Ноябрь", u"Декабрь"};
// Indexed by TPeriodTypeSet::Page, so the order must be that of the pages.
const char16_t *const kPeriodNames[] = {u"ежедневно", u"еженедельно", u"ежемесячно", u"ежегодно"};

// Radio buttons exclude each other within one parent. The parent therefore decides the group: the
// four periods form one in the period box, and each page has its own.
TRadioButton *Radio(TComponent *aOwner, TWinControl *aParent, const QString &aCaption, Integer aLeft, Integer aTop,
                    Integer aWidth)
{
    auto *r = NewControl<TRadioButton>(aOwner, aParent, aLeft, aTop, aWidth, 17);
    r->SetCaption(aCaption);
    return r;
}

TLabel *TextLabel(TComponent *aOwner, TWinControl *aParent, const QString &aText, Integer aLeft, Integer aTop)
{
    auto *l = new TLabel(aOwner);
    l->SetParent(aParent);
    l->SetCaption(aText);
    l->SetLeft(aLeft);
    l->SetTop(aTop);
    return l;
}

// Four characters keep the value at 9999 at most, far from overflow. Any edit removes the error
// border that ReadNumber or CheckParams may have put on the field.
TFSEdit *Number(TComponent *aOwner, TWinControl *aParent, Integer aLeft, Integer aTop)
{
    auto *e = NewControl<TFSEdit>(aOwner, aParent, aLeft, aTop, kNumberWidth, kPeriodRowHeight);
    e->MaxLength = 4;
    e->OnChange = TNotifyEvent([e](TComponent *) { e->SetBorderHighlightType(bhtNone); });
    return e;
}

TComboBox *List(TComponent *aOwner, TWinControl *aParent, Integer aLeft, Integer aTop, Integer aWidth)
{
    auto *c = NewControl<TComboBox>(aOwner, aParent, aLeft, aTop, aWidth, kPeriodRowHeight);
    // This style allows picking but no typing, so ItemIndex is the whole state of the list, with
    // -1 for no choice.
    c->SetStyle(csDropDownList);
    c->DropDownCount = 12;
    return c;
}

// Index 0 to 3 stand for the first to the fourth and index 4 for the last; ReadDayKind and
// SelectDayKind rely on this order.
void FillOrdinals(TComboBox *aList)
{
    for (const char *t : {"1", "2", "3", "4"})
        aList->Items().Add(QString::fromLatin1(t));
    aList->Items().Add(QStringLiteral("последн."));
}

// The order is fixed by ReadDayKind: 0 is any day, 1 a working day, 2 a day off, and 3 to 9 are
// Monday to Sunday.
void FillDayKinds(TComboBox *aList)
{
    for (Integer i = 0; i < 10; ++i)
        aList->Items().Add(PeriodDayKindText(i));
}

void FillMonths(TComboBox *aList)
{
    for (const char16_t *m : kMonthNames)
        aList->Items().Add(QString::fromUtf16(m));
}

// The ordinal list's index of today's weekday in the month: the fifth one is the last.
Integer TodayOrdinalIndex(int aDay)
{
    // Day 7 gives 6 / 7 = 0, day 8 gives 1, day 28 gives 3, and days 29 to 31 give 4, the item for
    // the last one.
    return std::min((aDay - 1) / 7, 4);
}

QString Chosen(const TComboBox *aList)
{
    return aList->ItemIndex() >= 0 ? aList->Items().Strings(aList->ItemIndex()) : QString();
}

QString DateText(Int64 aUtcSeconds)
{
    // Minutes are written "nn" because "mm" is the month.
    return FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), UTCToLocal(UnixToDateTime(aUtcSeconds)));
}

} // namespace

TFramePeriodTask::TFramePeriodTask(TComponent *aOwner) : TPanel(aOwner)
{
    SetBevelOuter(bvNone);
    SetCaption(QString());
    SetBounds(0, 0, kFrameWidth, kLimitsTop + kLimitsHeight);
    BuildPeriodBox();
    BuildLimits();
}

void TFramePeriodTask::BuildPeriodBox()
{
    FPeriodBox = NewControl<TGroupBox>(this, this, 0, 0, kFrameWidth, kPeriodBoxHeight);
    FPeriodBox->SetCaption(QStringLiteral(" Повторять "));
    rbDayly = Radio(this, FPeriodBox, QStringLiteral("ежедневно"), 10, 22, 100);
    rbWeekly = Radio(this, FPeriodBox, QStringLiteral("еженедельно"), 10, 44, 100);
    rbMonthly = Radio(this, FPeriodBox, QStringLiteral("ежемесячно"), 10, 66, 100);
    rbYearly = Radio(this, FPeriodBox, QStringLiteral("ежегодно"), 10, 88, 100);
    const std::array<TRadioButton *, 4> periods{rbDayly, rbWeekly, rbMonthly, rbYearly};
    for (std::size_t i = 0; i < periods.size(); ++i) {
        // The Tag is the index of the button's page, which lets one handler serve all four
        // buttons.
        periods[i]->Tag = static_cast<std::intptr_t>(i);
        periods[i]->OnClick = TNotifyEvent([this](TComponent *aSender) { rbDaylyClick(aSender); });
    }
    // The four pages lie on the same spot, so just one may be visible at a time. The first is
    // shown to agree with rbDayly, which is checked below.
    for (std::size_t i = 0; i < Pages.size(); ++i) {
        Pages[i] = NewControl<TPanel>(this, FPeriodBox, kPageLeft, 18, kPageWidth, kPageHeight);
        Pages[i]->SetBevelOuter(bvNone);
        Pages[i]->SetCaption(QString());
        Pages[i]->SetVisible(i == 0);
    }
    BuildDailyPage(Pages[0]);
    BuildWeeklyPage(Pages[1]);
    BuildMonthlyPage(Pages[2]);
    BuildYearlyPage(Pages[3]);
    TextLabel(this, FPeriodBox, QStringLiteral("Время запуска"), 10, 121);
    deTimeStart = NewControl<TFSEdit>(this, FPeriodBox, 118, 117, 50, kPeriodRowHeight);
    // Room for exactly "hh:nn", the form in which the time is loaded.
    deTimeStart->MaxLength = 5;
    rbDayly->SetChecked(true);
}

void TFramePeriodTask::BuildDailyPage(TPanel *aPage)
{
    rbDaylyEveryDay = Radio(this, aPage, QStringLiteral("каждый"), 0, 6, 78);
    eEveryDay = Number(this, aPage, 82, 3);
    TextLabel(this, aPage, QStringLiteral("день"), 122, 6);
    rbDaylyEveryWorkingDay = Radio(this, aPage, QStringLiteral("каждый рабочий день"), 0, 32, 200);
    rbDaylyEveryDay->SetChecked(true);
}

void TFramePeriodTask::BuildWeeklyPage(TPanel *aPage)
{
    // The only radio button on this page, so it stays checked; the weekly period has a single
    // type, 3.
    rbWeeklyRepeatEvery = Radio(this, aPage, QStringLiteral("повторять каждую"), 0, 6, 128);
    eEveryWeek = Number(this, aPage, 132, 3);
    TextLabel(this, aPage, QStringLiteral("неделю в следующие дни:"), 172, 6);
    for (int i = 0; i < 7; ++i) {
        // Three days to a row: Saturday (5) lands in column 2 of row 1, Sunday (6) in column 0 of
        // row 2. That last row ends at 30 + 38 + 17 = 85, within the page height of 88.
        const Integer col = i % 3;
        const Integer row = i / 3;
        cbWeekDays[static_cast<std::size_t>(i)] =
            NewControl<TCheckBox>(this, aPage, col * 112, 30 + row * 19, 110, 17);
        cbWeekDays[static_cast<std::size_t>(i)]->SetCaption(QString::fromUtf16(kWeekDayNames[i]));
    }
    rbWeeklyRepeatEvery->SetChecked(true);
}

void TFramePeriodTask::BuildMonthlyPage(TPanel *aPage)
{
    rbMonthlyRepeat = Radio(this, aPage, QStringLiteral("повторять"), 0, 6, 84);
    eMonthlyDayNumber = Number(this, aPage, 88, 3);
    TextLabel(this, aPage, QStringLiteral("числа каждого"), 128, 6);
    eMonthlyMonth = Number(this, aPage, 226, 3);
    TextLabel(this, aPage, QStringLiteral("месяца"), 266, 6);
    // The second choice takes two rows: the ordinal and the day kind here, its month interval
    // below. It has a field of its own, eMonthlyMonth2, so the two choices keep separate values.
    rbMonthlyIn = Radio(this, aPage, QStringLiteral("в"), 0, 36, 34);
    cbMonthlyDayType = List(this, aPage, 38, 33, 80);
    cbMonthlyWeekDay = List(this, aPage, 124, 33, 112);
    TextLabel(this, aPage, QStringLiteral("каждого"), 242, 36);
    eMonthlyMonth2 = Number(this, aPage, 38, 60);
    TextLabel(this, aPage, QStringLiteral("месяца"), 78, 63);
    rbMonthlyRepeat->SetChecked(true);
}

void TFramePeriodTask::BuildYearlyPage(TPanel *aPage)
{
    rbYearlyEvery = Radio(this, aPage, QStringLiteral("каждого"), 0, 6, 74);
    eYearlyDay = Number(this, aPage, 78, 3);
    TextLabel(this, aPage, QStringLiteral("дня месяца"), 118, 6);
    cbYearlyMonth = List(this, aPage, 200, 3, 112);
    rbYearlyIn = Radio(this, aPage, QStringLiteral("в"), 0, 36, 34);
    cbYearlyDayType = List(this, aPage, 38, 33, 80);
    cbYearlyWeekDay = List(this, aPage, 124, 33, 112);
    TextLabel(this, aPage, QStringLiteral("каждого месяца"), 38, 63);
    cbYearlyMonth2 = List(this, aPage, 148, 60, 112);
    rbYearlyEvery->SetChecked(true);
}

void TFramePeriodTask::BuildLimits()
{
    FLimitsBox = NewControl<TGroupBox>(this, this, 0, kLimitsTop, kFrameWidth, kLimitsHeight);
    FLimitsBox->SetCaption(QStringLiteral(" Пределы повторения "));
    TextLabel(this, FLimitsBox, QStringLiteral("начало:"), 10, 23);
    dtStart = NewControl<TDateTimePicker>(this, FLimitsBox, 62, 19, 140, kPeriodRowHeight);
    cbDateEnd = NewControl<TCheckBox>(this, FLimitsBox, 214, 21, 118, 17);
    cbDateEnd->SetCaption(QStringLiteral("дата окончания:"));
    dtEnd = NewControl<TDateTimePicker>(this, FLimitsBox, 334, 19, 134, kPeriodRowHeight);
    cbDateEnd->OnClick = TNotifyEvent([this](TComponent *aSender) { cbDateEndClick(aSender); });
}

// Keeps aForm for the error messages and gives the controls their starting contents. The day,
// month and period fields get their values only from SetDefaults.
void TFramePeriodTask::InitFrame(TCustomForm *aForm)
{
    FForm = aForm;
    for (TDateTimePicker *p : {dtStart, dtEnd}) {
        p->SetFormat(QStringLiteral("ddd  dd/mm/yyyy"));
        p->SetDate(Date());
    }
    deTimeStart->SetText(QStringLiteral("06:00"));
    cbDateEnd->SetChecked(false);
    // Set directly so that the picker matches the unticked box without depending on a click event.
    dtEnd->SetEnabled(false);
    for (TComboBox *c : {cbMonthlyDayType, cbYearlyDayType})
        FillOrdinals(c);
    for (TComboBox *c : {cbMonthlyWeekDay, cbYearlyWeekDay})
        FillDayKinds(c);
    for (TComboBox *c : {cbYearlyMonth, cbYearlyMonth2})
        FillMonths(c);
}

// Fills every page, not just the visible one, from today's date, so that changing the period shows
// usable values. The start time and the end date's tick are not touched here; InitFrame sets them.
void TFramePeriodTask::SetDefaults()
{
    int year = 0, month = 0, day = 0;
    const TDateTime today = Date();
    DecodeDate(today, year, month, day);
    // The ISO weekday counts from Monday as 1, so this gives 0 for Monday to 6 for Sunday, the
    // index into cbWeekDays.
    const int weekday = DayOfTheWeekISO(today) - 1;
    for (TCheckBox *c : cbWeekDays)
        c->SetChecked(false);
    cbWeekDays[static_cast<std::size_t>(weekday)]->SetChecked(true);
    for (TFSEdit *e : {eEveryDay, eEveryWeek, eMonthlyMonth, eMonthlyMonth2})
        e->SetText(QStringLiteral("1"));
    for (TFSEdit *e : {eMonthlyDayNumber, eYearlyDay})
        e->SetText(QString::number(day));
    cbYearlyMonth->SetItemIndex(month - 1);
    cbYearlyMonth2->SetItemIndex(month - 1);
    dtStart->SetDate(today);
    dtEnd->SetDate(today);
    cbMonthlyDayType->SetItemIndex(TodayOrdinalIndex(day));
    cbYearlyDayType->SetItemIndex(TodayOrdinalIndex(day));
    // Skips the three general kinds at the head of the list: on a Thursday weekday is 3 and item 6
    // is selected.
    cbMonthlyWeekDay->SetItemIndex(3 + weekday);
    cbYearlyWeekDay->SetItemIndex(3 + weekday);
    // The first four buttons sit on different pages and do not uncheck one another; rbDayly then
    // chooses the period. ShowPage is called explicitly because rbDayly may be checked already.
    for (TRadioButton *r : {rbDaylyEveryDay, rbWeeklyRepeatEvery, rbMonthlyRepeat, rbYearlyEvery, rbDayly})
        r->SetChecked(true);
    ShowPage(0);
}

// The current page is stored nowhere but in the panels' visibility.
Integer TFramePeriodTask::ActivePage() const
{
    for (std::size_t i = 0; i < Pages.size(); ++i)
        if (Pages[i]->Visible())
            return static_cast<Integer>(i);
    return 0;
}

void TFramePeriodTask::ShowPage(Integer aPage)
{
    // An index outside 0 to 3 leaves the current page in place instead of hiding them all.
    if (aPage < 0 || aPage >= static_cast<Integer>(Pages.size()))
        return;
    for (std::size_t i = 0; i < Pages.size(); ++i)
        Pages[i]->SetVisible(static_cast<Integer>(i) == aPage);
}

void TFramePeriodTask::rbDaylyClick(TComponent *aSender)
{
    ShowPage(static_cast<Integer>(aSender->Tag));
}

void TFramePeriodTask::cbDateEndClick(TComponent *)
{
    dtEnd->SetEnabled(cbDateEnd->Checked());
}

// Gives the type and its page as a pair: 1 or 2 on page 0, 3 on page 1, 4 or 5 on page 2, 6 or 7
// on page 3. It reads the radio buttons, not the page in view, and weekly is what remains when no
// other period is checked.
void TFramePeriodTask::GetActiveType(TPeriodTypeSet &aTypeSet) const
{
    if (rbDayly->Checked())
        aTypeSet = {rbDaylyEveryDay->Checked() ? 1 : 2, 0};
    else if (rbMonthly->Checked())
        aTypeSet = {rbMonthlyRepeat->Checked() ? 4 : 5, 2};
    else if (rbYearly->Checked())
        aTypeSet = {rbYearlyEvery->Checked() ? 6 : 7, 3};
    else
        aTypeSet = {3, 1};
}

// aError must be empty on entry, because any text in it counts as a failure of this field;
// CheckParams clears it first. Text such as "2a" fails to parse, while "0" parses but is refused
// as not positive.
bool TFramePeriodTask::ReadNumber(TFSEdit *aEdit, Integer &aValue, QString &aError)
{
    bool ok = false;
    aValue = aEdit->Text().trimmed().toInt(&ok);
    if (!ok)
        aError = QStringLiteral("Неправильное значение параметра");
    else if (aValue <= 0)
        aError = QStringLiteral("Значение должно быть положительным");
    if (!aError.isEmpty()) {
        aEdit->SetBorderHighlightType(bhtError);
        return false;
    }
    return true;
}

bool TFramePeriodTask::ReadDayKind(TComboBox *aOrdinal, TComboBox *aKind, Integer &aN, Integer &aWeekdays,
                                   QString &aError)
{
    if (aOrdinal->ItemIndex() < 0) {
        aError = QStringLiteral("Необходимо выбрать тип дня недели");
        return false;
    }
    // The items "1" to "4" give 1 to 4, and the item for the last one gives 0. Here 0 is thus a
    // real value and not a missing one.
    aN = aOrdinal->ItemIndex() < 4 ? aOrdinal->ItemIndex() + 1 : 0;
    if (aKind->ItemIndex() < 0) {
        aError = QStringLiteral("Необходимо выбрать день недели");
        return false;
    }
    const Integer kind = aKind->ItemIndex();
    // Items from 3 on are weekdays: Wednesday is item 5 and becomes PERIOD_MONDAY << 2.
    const Word flag = kind == 0 ? PERIOD_ANY_DAY
                      : kind == 1 ? PERIOD_WORKING_DAY
                      : kind == 2 ? PERIOD_DAY_OFF
                                  : static_cast<Word>(PERIOD_MONDAY << (kind - 3));
    aWeekdays = EncodeWeekdays(flag);
    return true;
}

// Returns 0 when the input is good and 1 when not, with the reason in aError. Only the values the
// type uses are written, so the caller must set the others beforehand. Checking stops at the first
// bad field.
Integer TFramePeriodTask::CheckParams(Integer aType, QString &aError, Integer &aMonth, Integer &aWeekdays,
                                      Integer &aNP, Integer &aN)
{
    aError.clear();
    // Used for the month intervals of types 4 and 5: 12 passes, 13 is refused and marked.
    const auto monthPeriod = [&](TFSEdit *aEdit) {
        if (!ReadNumber(aEdit, aNP, aError))
            return false;
        if (aNP > 12) {
            aError = QStringLiteral("Номер месяца должен находиться в пределах от 1 до 12");
            aEdit->SetBorderHighlightType(bhtError);
            return false;
        }
        return true;
    };
    bool ok = true;
    switch (aType) {
    case 1:
        ok = ReadNumber(eEveryDay, aNP, aError);
        break;
    case 2:
        break;
    case 3: {
        ok = ReadNumber(eEveryWeek, aNP, aError);
        if (!ok)
            break;
        Word flags = 0;
        for (int i = 0; i < 7; ++i)
            if (cbWeekDays[static_cast<std::size_t>(i)]->Checked())
                flags |= static_cast<Word>(PERIOD_MONDAY << i);
        aWeekdays = EncodeWeekdays(flags);
        // Three sums are stored under values of their own: 127 has all seven low bits, 31 the
        // lowest five and 96 the two above them. LoadByType turns the same three back, so both
        // places must agree. A sum of 0 means that no day is ticked.
        if (aWeekdays == 127)
            aWeekdays = 256;
        else if (aWeekdays == 31)
            aWeekdays = 512;
        else if (aWeekdays == 96)
            aWeekdays = 1024;
        else if (aWeekdays == 0) {
            aError = QStringLiteral("Необходимо выделить хотя бы один день недели");
            ok = false;
        }
        break;
    }
    case 4:
        // The interval is checked before the day number, and if it fails the day is not read. The
        // day has no upper limit here; GetCurrentStateAsStr cuts it to 31.
        ok = monthPeriod(eMonthlyMonth) && ReadNumber(eMonthlyDayNumber, aN, aError);
        break;
    case 5:
        ok = ReadDayKind(cbMonthlyDayType, cbMonthlyWeekDay, aN, aWeekdays, aError) && monthPeriod(eMonthlyMonth2);
        break;
    case 6:
        ok = ReadNumber(eYearlyDay, aN, aError);
        if (ok && cbYearlyMonth->ItemIndex() < 0) {
            aError = QStringLiteral("Необходимо выбрать месяц");
            ok = false;
        }
        if (ok) {
            // List items count from 0 and stored months from 1.
            aMonth = cbYearlyMonth->ItemIndex() + 1;
            // This pair is refused here, and LoadByType skips it as well, so it is neither saved
            // nor shown.
            if (aMonth == 2 && aN == 29) {
                aError = QStringLiteral("29 февраля запуск невозможен");
                ok = false;
            }
        }
        break;
    case 7:
        ok = ReadDayKind(cbYearlyDayType, cbYearlyWeekDay, aN, aWeekdays, aError);
        if (ok && cbYearlyMonth2->ItemIndex() < 0) {
            aError = QStringLiteral("Необходимо выбрать месяц");
            ok = false;
        }
        if (ok)
            aMonth = cbYearlyMonth2->ItemIndex() + 1;
        break;
    default:
        break;
    }
    return ok ? 0 : 1;
}

// Date and time are joined while still local and converted to UTC together, so the conversion sees
// the actual moment. Text that is not a time counts as midnight.
Int64 TFramePeriodTask::StartSeconds() const
{
    TDateTime time = 0;
    if (!TryStrToTime(deTimeStart->Text(), time))
        time = 0;
    return DateTimeToUnix(LocalToUTC(DateOf(dtStart->Date()) + TimeOf(time)));
}

Int64 TFramePeriodTask::EndSeconds() const
{
    // 0 stands for no end date, both in the stored string and in LoadFromString.
    if (!cbDateEnd->Checked())
        return 0;
    // The result is 20 hours after local midnight. In a UTC+3 zone that midnight is 21:00 UTC of
    // the day before, and the sum is 17:00 UTC, or 20:00 local. As 20 hours is less than a day,
    // loading finds the same date again.
    return DateTimeToUnix(LocalToUTC(DateOf(dtEnd->Date()))) + kEndHour;
}

// Returns the string to store and puts a readable description in aTextStr. A repetition every 2
// days without an end gives "active_type=1;NP=2;starttime=...;endtime=0;".
QString TFramePeriodTask::GetCurrentStateAsStr(QString &aTextStr)
{
    aTextStr.clear();
    TPeriodTypeSet typeSet;
    GetActiveType(typeSet);
    QString str = QStringLiteral("active_type=%1;").arg(typeSet.Type);
    QString error;
    Integer month = 0, weekdays = 0, np = 0, n = 0;
    // On bad input only the active_type item is returned and aTextStr stays empty, which is how a
    // caller can tell. The error text itself is dropped here.
    if (CheckParams(typeSet.Type, error, month, weekdays, np, n) != 0)
        return str;
    QString text = QString::fromUtf16(kPeriodNames[typeSet.Page]);
    switch (typeSet.Type) {
    case 1:
        str += QStringLiteral("NP=%1;").arg(np);
        text += QStringLiteral(" каждый %1 день").arg(np);
        break;
    case 2:
        text += QStringLiteral(" каждый рабочий день");
        break;
    case 3:
        str += QStringLiteral("NP=%1;weekdays=%2;").arg(np).arg(weekdays);
        text += QStringLiteral(" повторять каждую %1 неделю в следующие дни: ").arg(np) +
                WeekdaysText(DecodeWeekdays(weekdays, true));
        break;
    case 4:
        // A day such as 45 is cut to 31 before both the string and the description are made, so
        // the two agree.
        n = std::min<Integer>(n, 31);
        str += QStringLiteral("NP=%1;N=%2;").arg(np).arg(n);
        text += QStringLiteral(" повторять %1 числа каждого %2 месяца").arg(n).arg(np);
        break;
    case 5:
        str += QStringLiteral("NP=%1;N=%2;weekdays=%3;").arg(np).arg(n).arg(weekdays);
        // The first arg call fills %1 and %2 together, and the interval then takes the remaining
        // %3.
        text += QStringLiteral(" в %1 %2 каждого %3 месяца")
                    .arg(Chosen(cbMonthlyDayType), PeriodDayKindAfterIn(cbMonthlyWeekDay->ItemIndex()))
                    .arg(np);
        break;
    case 6:
        n = std::min<Integer>(n, 31);
        str += QStringLiteral("N=%1;month=%2;").arg(n).arg(month);
        text += YearlyDayText(n, month);
        break;
    case 7:
        str += QStringLiteral("N=%1;weekdays=%2;month=%3;").arg(n).arg(weekdays).arg(month);
        text += YearlyDayKindText(Chosen(cbYearlyDayType), cbYearlyWeekDay->ItemIndex(), month);
        break;
    default:
        break;
    }
    const Int64 start = StartSeconds();
    const Int64 end = EndSeconds();
    str += QStringLiteral("starttime=%1;endtime=%2;").arg(start).arg(end);
    text += QStringLiteral(" начало: ") + DateText(start);
    if (end != 0)
        text += QStringLiteral(" окончание: ") + DateText(end);
    aTextStr = text;
    return str;
}

// Starts from the defaults, so values that are absent or out of range leave usable fields. An
// empty string means the defaults alone.
void TFramePeriodTask::LoadFromString(const QString &aStr)
{
    SetDefaults();
    if (aStr.trimmed().isEmpty())
        return;
    Integer type = 0, np = 0, n = 0, month = 0, weekdays = 0;
    Int64 start = 0, end = 0;
    // Values are gathered first and applied after the loop, so the order of the items does not
    // matter. If a name occurs twice the later one counts, and unknown items are passed over.
    for (const QString &item : aStr.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        Integer value = 0;
        Int64 time = 0;
        switch (ParsePeriodItem(item, value, time)) {
        case piActiveType: type = value; break;
        case piNP: np = value; break;
        case piN: n = value; break;
        case piMonth: month = value; break;
        case piWeekdays: weekdays = value; break;
        case piStartTime: start = time; break;
        case piEndTime: end = time; break;
        default: break;
        }
    }
    // Without a type nothing else is applied, not even the start and end times.
    if (type <= 0)
        return;
    // Only negative values become 1. Zero is kept: for np it makes LoadByType leave the default,
    // and for n it can mean the last one in the month.
    if (np < 0)
        np = 1;
    if (n < 0)
        n = 1;
    // 0 means that no start was stored; the date then stays today and the time keeps its text.
    if (start != 0) {
        const TDateTime local = UTCToLocal(UnixToDateTime(start));
        dtStart->SetDate(DateOf(local));
        deTimeStart->SetText(FormatDateTime(QStringLiteral("hh:nn"), local));
    }
    cbDateEnd->SetChecked(end != 0);
    dtEnd->SetEnabled(end != 0);
    if (end != 0)
        dtEnd->SetDate(DateOf(UTCToLocal(UnixToDateTime(end))));
    LoadByType(type, np, n, month, weekdays);
}

// The reverse of ReadDayKind: aN of 0 selects item 4, and 1 to 4 select items 0 to 3. With any
// other aN, or a kind that DecodeWeekdays does not report, the list keeps its selection.
void TFramePeriodTask::SelectDayKind(TComboBox *aOrdinal, TComboBox *aKind, Integer aN, Integer aWeekdays)
{
    // The day kind is read from the stored value itself: "any day" stays "any day".
    Integer kind = -1;
    DecodeWeekdays(aWeekdays, false, &kind);
    if (kind >= 0)
        aKind->SetItemIndex(kind);
    if (aN == 0)
        aOrdinal->SetItemIndex(4);
    else if (aN >= 1 && aN <= 4)
        aOrdinal->SetItemIndex(aN - 1);
}

// Checks the period's button and the choice within its page, then fills that choice's fields.
// Nothing here calls ShowPage; the page follows through the period button's OnClick.
void TFramePeriodTask::LoadByType(Integer aType, Integer aNP, Integer aN, Integer aMonth, Integer aWeekdays)
{
    // Undoes the replacement made in CheckParams, for example 512 back to 31, for the weekly check
    // boxes. Types 5 and 7 pass aWeekdays on unchanged, because there the stored value itself
    // names the day kind.
    const Integer boxDays = aWeekdays == 256 ? 127 : aWeekdays == 512 ? 31 : aWeekdays == 1024 ? 96 : aWeekdays;
    switch (aType) {
    case 1:
    case 2:
        rbDayly->SetChecked(true);
        (aType == 1 ? rbDaylyEveryDay : rbDaylyEveryWorkingDay)->SetChecked(true);
        if (aType == 1 && aNP > 0)
            eEveryDay->SetText(QString::number(aNP));
        break;
    case 3: {
        rbWeekly->SetChecked(true);
        if (aNP > 0)
            eEveryWeek->SetText(QString::number(aNP));
        const Word flags = DecodeWeekdays(boxDays, true);
        // With at least one day stored all seven boxes are set, which also clears today's default
        // tick. With none, that default remains.
        if (flags != 0)
            for (int i = 0; i < 7; ++i)
                cbWeekDays[static_cast<std::size_t>(i)]->SetChecked((flags & (PERIOD_MONDAY << i)) != 0);
        break;
    }
    case 4:
        rbMonthly->SetChecked(true);
        rbMonthlyRepeat->SetChecked(true);
        if (aN > 0)
            eMonthlyDayNumber->SetText(QString::number(aN));
        // The same range that CheckParams accepts, so a loaded interval passes when it is saved
        // again.
        if (aNP >= 1 && aNP <= 12)
            eMonthlyMonth->SetText(QString::number(aNP));
        break;
    case 5:
        rbMonthly->SetChecked(true);
        rbMonthlyIn->SetChecked(true);
        if (aNP >= 1 && aNP <= 12)
            eMonthlyMonth2->SetText(QString::number(aNP));
        SelectDayKind(cbMonthlyDayType, cbMonthlyWeekDay, aN, aWeekdays);
        break;
    case 6:
        rbYearly->SetChecked(true);
        rbYearlyEvery->SetChecked(true);
        // The pair is skipped as a whole, leaving today's day and month from SetDefaults.
        if (!(aN == 29 && aMonth == 2)) {
            if (aN > 0)
                eYearlyDay->SetText(QString::number(aN));
            if (aMonth >= 1 && aMonth <= 12)
                cbYearlyMonth->SetItemIndex(aMonth - 1);
        }
        break;
    case 7:
        rbYearly->SetChecked(true);
        rbYearlyIn->SetChecked(true);
        SelectDayKind(cbYearlyDayType, cbYearlyWeekDay, aN, aWeekdays);
        if (aMonth >= 1 && aMonth <= 12)
            cbYearlyMonth2->SetItemIndex(aMonth - 1);
        break;
    default:
        break;
    }
}

// InitFrame must have run, as it supplies the form the message is shown for.
void TFramePeriodTask::ShowErrorMessage(const QString &aMessage)
{
    ShowMessageDlgEx(FForm, aMessage, mtError, mbOKOnly, false, false);
}
