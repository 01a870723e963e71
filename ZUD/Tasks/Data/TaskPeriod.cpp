/*
 * Turns a recurrence text of key=value items parted by semicolons into a Russian sentence and the
 * time of its next run. GetPeriodTaskText drives this: ParsePeriodItem reads the items,
 * NormalizePeriodParams fills in what the rule type needs, the text helpers build the sentence,
 * and PeriodResumeFrom and NextPeriodRun find the run. Weekdays are a bit mask, Monday bit 0 to
 * Sunday bit 6, with 256 for any day, 512 for working days and 1024 for days off. Days and times
 * of day are local; the search takes and returns Unix seconds. Nothing is kept between calls, but
 * results depend on the clock.
 */
#include "ZUD/Tasks/Data/TaskPeriod.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTime>

#include <algorithm>

namespace {

// UTC Unix seconds held by the calendar: the years 1 to 9999.
constexpr Int64 kEarliest = -62135596800LL;
constexpr Int64 kLatest = 253402300799LL;
// Bounds the searches in NextPeriodRun, so a rule that matches no day (an empty weekday mask, say)
// ends instead of looping on.
constexpr int kMaxPasses = 1000;

// Indexes 0 to 2 are the group kinds and 3 to 9 Monday to Sunday. DecodeWeekdays hands out these
// indexes and WeekdaysText adds 3 to a weekday, so the order must stay the same here and in
// kDayKindsAfterIn.
const char16_t *const kDayKinds[] = {u"день",    u"рабочий день", u"выходной день", u"понедельник", u"вторник",
                                     u"среда",   u"четверг",      u"пятница",       u"суббота",     u"воскресенье"};
const char16_t *const kMonths[] = {u"Январь", u"Февраль", u"Март",     u"Апрель",  u"Май",    u"Июнь",
                                   u"Июль",   u"Август",  u"Сентябрь", u"Октябрь", u"Ноябрь", u"Декабрь"};
// The sentence says "в среду" and "5 марта": the day kinds after "в", the months after a day.
const char16_t *const kDayKindsAfterIn[] = {u"день",  u"рабочий день", u"выходной день", u"понедельник", u"вторник",
                                            u"среду", u"четверг",      u"пятницу",       u"субботу",     u"воскресенье"};
const char16_t *const kMonthsOfDay[] = {u"января", u"февраля", u"марта",    u"апреля",  u"мая",    u"июня",
                                        u"июля",   u"августа", u"сентября", u"октября", u"ноября", u"декабря"};

Int64 NowSeconds()
{
    return DateTimeToUnix(NowUTC());
}

QDate Today()
{
    return QDateTime::fromSecsSinceEpoch(NowSeconds()).date();
}

// Clamping keeps any 64-bit input within the years 1 to 9999.
QDateTime LocalOf(Int64 aSeconds)
{
    return QDateTime::fromSecsSinceEpoch(std::clamp(aSeconds, kEarliest, kLatest));
}

// Reads the date and time as local wall-clock time, so a run keeps its hour when the UTC offset
// changes between two dates.
Int64 SecondsOf(const QDate &aDate, const QTime &aTime)
{
    return QDateTime(aDate, aTime).toSecsSinceEpoch();
}

// Monday 0 to Sunday 6.
int WeekdayOf(const QDate &aDate)
{
    return aDate.dayOfWeek() - 1;
}

QString OrdinalText(Integer aN)
{
    return aN >= 1 && aN <= 4 ? QString::number(aN) : QStringLiteral("последн.");
}

QString MonthName(Integer aMonth)
{
    return aMonth >= 1 && aMonth <= 12 ? QString::fromUtf16(kMonths[aMonth - 1]) : QString::number(aMonth);
}

// A stray bit outside the known ones does not count: 128 alone gives false.
bool HasDayKind(Integer aWeekdays)
{
    return aWeekdays > 0 && (aWeekdays & (127 | 256 | 512 | 1024)) != 0;
}

// The N-th day (N 1 to 4; 0 the last) of a month whose weekday is in the mask; invalid when
// the month has none.
QDate NthDayOfMonth(int aYear, int aMonth, Integer aN, int aMask)
{
    const QDate first(aYear, aMonth, 1);
    if (!first.isValid() || aMask == 0)
        return {};
    const int days = first.daysInMonth();
    // Scanning back from the month's end makes the first match the last such day.
    if (aN == 0) {
        for (int d = days; d >= 1; --d) {
            const QDate date(aYear, aMonth, d);
            if (aMask & (1 << WeekdayOf(date)))
                return date;
        }
        return {};
    }
    int count = 0;
    for (int d = 1; d <= days; ++d) {
        const QDate date(aYear, aMonth, d);
        // The counter moves only on matching days, and days of all the mask's weekdays count
        // together: with mask 31 and N 1, a month that begins on a Saturday gives the 3rd, its
        // first Monday.
        if ((aMask & (1 << WeekdayOf(date))) && ++count == aN)
            return date;
    }
    return {};
}

// Day N of a month; the 29th of February is the 28th in a common year; other days beyond
// the month's end run on into the next month.
QDate DayOfMonth(int aYear, int aMonth, Integer aN)
{
    const QDate first(aYear, aMonth, 1);
    if (!first.isValid())
        return {};
    if (aMonth == 2 && aN == 29 && !QDate::isLeapYear(aYear))
        return QDate(aYear, 2, 28);
    // N 31 in April gives 1 May. Monthly rules do not come here; NextPeriodRun holds them to the
    // month's last day instead.
    return first.addDays(static_cast<qint64>(aN) - 1);
}

} // namespace

// The key found decides which output is filled: aTime for the two time keys, aValue for the
// others. The other one stays -1, and so does a value that is not a number. An empty item, as a
// closing semicolon leaves, gives piNone.
TPeriodItem ParsePeriodItem(const QString &aItem, Integer &aValue, Int64 &aTime)
{
    static const struct
    {
        QLatin1String Pattern;
        TPeriodItem Item;
    } kPatterns[] = {
        {QLatin1String("active_type="), piActiveType}, {QLatin1String("N="), piN},
        {QLatin1String("NP="), piNP},                  {QLatin1String("month="), piMonth},
        {QLatin1String("weekdays="), piWeekdays},      {QLatin1String("starttime="), piStartTime},
        {QLatin1String("endtime="), piEndTime},
    };
    aValue = -1;
    aTime = -1;
    const QString item = aItem.trimmed();
    for (const auto &p : kPatterns) {
        // The match is case-sensitive, and "NP=3" does not match "N=" because the P stands
        // between, so the order of these two patterns does not matter.
        if (!item.contains(p.Pattern))
            continue;
        const QString value = item.mid(p.Pattern.size()).trimmed();
        bool ok = false;
        if (p.Item == piStartTime || p.Item == piEndTime) {
            const Int64 v = value.toLongLong(&ok);
            aTime = ok ? v : -1;
        } else {
            const Integer v = value.toInt(&ok);
            aValue = ok ? v : -1;
        }
        return p.Item;
    }
    return piNone;
}

// Repairs only the values the given type uses, taking today's day, weekday or month where there is
// no neutral default. Type 2 and unknown types need nothing beyond the weekday mask being
// non-negative.
void NormalizePeriodParams(Integer aType, Integer &aNP, Integer &aN, Integer &aMonth, Integer &aWeekdays)
{
    const QDate today = Today();
    if (aWeekdays < 0)
        aWeekdays = 0;
    switch (aType) {
    case 1:
        if (aNP <= 0)
            aNP = 1;
        break;
    case 3:
        if (aNP <= 0)
            aNP = 1;
        // A weekly rule needs a real weekday bit; a mask holding just a group bit is replaced by
        // today's weekday.
        if ((aWeekdays & 127) == 0)
            aWeekdays = 1 << WeekdayOf(today);
        break;
    case 4:
        if (aN <= 0)
            aN = today.day();
        else if (aN > 31)
            aN = 31;
        if (aNP < 1 || aNP > 12)
            aNP = 1;
        break;
    case 5:
        if (aNP < 1 || aNP > 12)
            aNP = 1;
        if (!HasDayKind(aWeekdays))
            aWeekdays = 1 << WeekdayOf(today);
        // 0 is kept because it means the last such day of the month.
        if (aN < 0)
            aN = 1;
        break;
    case 6:
        // The 29th of February stays: it runs on the 28th in a common year.
        if (aN <= 0)
            aN = today.day();
        else if (aN > 31)
            aN = 31;
        if (aMonth < 1 || aMonth > 12)
            aMonth = today.month();
        break;
    case 7:
        if (aN < 0 || aN > 4) {
            // Which seventh of the month today falls in: the 17th gives 16 / 7 + 1 = 3. The 29th
            // to 31st give 5, which becomes 0, the last.
            const int ordinal = (today.day() - 1) / 7 + 1;
            aN = ordinal > 4 ? 0 : ordinal;
        }
        if (!HasDayKind(aWeekdays))
            aWeekdays = 1 << WeekdayOf(today);
        if (aMonth < 1 || aMonth > 12)
            aMonth = today.month();
        break;
    default:
        break;
    }
}

QString PeriodTypeName(Integer aType)
{
    switch (aType) {
    case 1:
    case 2:
        return QStringLiteral("ежедневно");
    case 3:
        return QStringLiteral("еженедельно");
    case 4:
    case 5:
        return QStringLiteral("ежемесячно");
    case 6:
    case 7:
        return QStringLiteral("ежегодно");
    default:
        return QStringLiteral("тип ") + QString::number(aType);
    }
}

QString PeriodDayKindText(Integer aIndex)
{
    return aIndex >= 0 && aIndex < 10 ? QString::fromUtf16(kDayKinds[aIndex]) : QString();
}

QString PeriodDayKindAfterIn(Integer aIndex)
{
    return aIndex >= 0 && aIndex < 10 ? QString::fromUtf16(kDayKindsAfterIn[aIndex]) : QString();
}

QString MonthOfDayText(Integer aMonth)
{
    return aMonth >= 1 && aMonth <= 12 ? QString::fromUtf16(kMonthsOfDay[aMonth - 1]) : QString::number(aMonth);
}

QString YearlyDayText(Integer aN, Integer aMonth)
{
    return QStringLiteral(" %1 %2").arg(aN).arg(MonthOfDayText(aMonth));
}

// The leading space lets the result be appended to the type name, as in " в 2 среду марта".
QString YearlyDayKindText(const QString &aOrdinal, Integer aDayKind, Integer aMonth)
{
    return QStringLiteral(" в %1 %2 %3").arg(aOrdinal, PeriodDayKindAfterIn(aDayKind), MonthOfDayText(aMonth));
}

// The group flags are recognised only when they stand alone; otherwise the weekdays present are
// listed from Monday on, and no flags give an empty text.
QString WeekdaysText(Word aFlags)
{
    if (aFlags == PERIOD_ANY_DAY)
        return QStringLiteral("день");
    if (aFlags == PERIOD_WORKING_DAY)
        return QStringLiteral("рабочий день");
    if (aFlags == PERIOD_DAY_OFF)
        return QStringLiteral("выходные");
    QStringList names;
    for (int i = 0; i < 7; ++i)
        if (aFlags & (PERIOD_MONDAY << i))
            names << QString::fromUtf16(kDayKinds[3 + i]);
    return names.join(QStringLiteral(", "));
}

// With aAll, every weekday in the mask is collected and aDayKind stays -1. Without it a single
// kind is returned, with its index in the day kind tables. A mask with no known bit gives 0.
Word DecodeWeekdays(Integer aWeekdays, bool aAll, Integer *aDayKind)
{
    if (aDayKind)
        *aDayKind = -1;
    if (aWeekdays < 0)
        aWeekdays = 0;
    if (aAll) {
        Word flags = 0;
        for (int i = 0; i < 7; ++i)
            if (aWeekdays & (1 << i))
                flags |= PERIOD_MONDAY << i;
        // A group bit replaces the weekdays collected so far, and the later test wins: 1024 over
        // 512 over 256.
        if (aWeekdays & 256)
            flags = PERIOD_ANY_DAY;
        if (aWeekdays & 512)
            flags = PERIOD_WORKING_DAY;
        if (aWeekdays & 1024)
            flags = PERIOD_DAY_OFF;
        return flags;
    }
    // The lowest weekday wins and is tried before the group bits: mask 20 (Wednesday and Friday)
    // gives Wednesday with index 5.
    for (int i = 0; i < 7; ++i)
        if (aWeekdays & (1 << i)) {
            if (aDayKind)
                *aDayKind = 3 + i;
            return PERIOD_MONDAY << i;
        }
    const struct
    {
        int Bit;
        Word Flag;
        Integer Text;
    } kKinds[] = {{256, PERIOD_ANY_DAY, 0}, {512, PERIOD_WORKING_DAY, 1}, {1024, PERIOD_DAY_OFF, 2}};
    for (const auto &k : kKinds)
        if (aWeekdays & k.Bit) {
            if (aDayKind)
                *aDayKind = k.Text;
            return k.Flag;
        }
    return 0;
}

Integer EncodeWeekdays(Word aFlags)
{
    if (aFlags == PERIOD_ANY_DAY)
        return 256;
    if (aFlags == PERIOD_WORKING_DAY)
        return 512;
    if (aFlags == PERIOD_DAY_OFF)
        return 1024;
    // The shift brings the Monday flag down to bit 0 of the mask, so it depends on where the
    // weekday flags lie in the Word.
    return (aFlags >> 3) & 127;
}

// Offers candidate days period by period from the one holding aFrom and returns the first that
// accept takes, at aFrom's local time of day.
Int64 NextPeriodRun(Int64 aFrom, Integer aType, Integer aNP, Integer aN, Integer aWeekdays, Integer aMonth,
                    Integer aMode)
{
    const Int64 now = NowSeconds();
    // Group bits become plain weekday bits, the form that accept and NthDayOfMonth test: 256 gives
    // 127, 512 alone gives 31 (Monday to Friday) and 1024 alone gives 96 (Saturday and Sunday).
    int m = aWeekdays < 0 ? 0 : aWeekdays;
    if (m & 256)
        m = 127;
    if (m & 512)
        m = m - 512 + 31;
    if (m & 1024)
        m = m - 1024 + 96;
    m &= 127;
    // A step of 0 would offer the same period on every pass. PeriodResumeFrom uses the same
    // limits, so both count the same periods.
    const int np = std::clamp(aNP, 1, 1200);

    const QDateTime from = LocalOf(aFrom);
    const QDate fromDate = from.date();
    const QTime timeOfDay = from.time();
    const QDate today = Today();
    const bool weekdayRule = aType == 2 || aType == 3;

    // A candidate day is taken when it is today or later, not before aFrom's day and its run
    // is still ahead (only with aMode 1), or when it is after today and after aFrom's day (not
    // for the first candidate of most types).
    int candidates = 0;
    auto accept = [&](const QDate &aDay) {
        // Counted before any test, so an invalid or refused day still uses up the first place.
        const bool first = candidates++ == 0;
        if (!aDay.isValid())
            return false;
        if (weekdayRule && !(m & (1 << WeekdayOf(aDay))))
            return false;
        const qint64 offset = today.daysTo(aDay);
        if (aMode == 1 && offset >= 0 && aDay >= fromDate && SecondsOf(aDay, timeOfDay) > now)
            return true;
        if (weekdayRule)
            return offset > 0 && aDay > fromDate;
        // Without aMode 1 the period of aFrom is passed over: every 3 days counted from today
        // gives today plus 3.
        return !first && offset > 0 && aDay >= fromDate;
    };

    QDate found;
    switch (aType) {
    case 2:
    case 3: {
        const int weeks = aType == 2 ? 1 : np;
        // Every working day is run as a weekly rule on Monday to Friday, whatever mask was passed.
        if (aType == 2)
            m = 31;
        // Weeks are counted from their Monday, so a step of several weeks skips whole calendar
        // weeks. With every 2nd week on Monday and aFrom a Wednesday, that week's Monday is
        // refused as earlier than aFrom and the run falls 12 days after aFrom, provided that is
        // still ahead.
        QDate monday = fromDate.addDays(-WeekdayOf(fromDate));
        for (int pass = 0; pass < kMaxPasses && !found.isValid(); ++pass) {
            for (int d = 0; d < 7 && !found.isValid(); ++d)
                if (accept(monday.addDays(d)))
                    found = monday.addDays(d);
            monday = monday.addDays(7 * weeks);
        }
        break;
    }
    case 4:
    case 5: {
        // Stepping from the 1st keeps addMonths from shortening the day: 31 January plus one month
        // would become the end of February and stay at that day number afterwards.
        QDate month(fromDate.year(), fromDate.month(), 1);
        for (int pass = 0; pass < kMaxPasses && !found.isValid(); ++pass) {
            // A day beyond the month's end is held to its last day, so N 31 runs on 30 April.
            const QDate day = aType == 4 ? QDate(month.year(), month.month(), std::clamp(aN, 1, month.daysInMonth()))
                                         : NthDayOfMonth(month.year(), month.month(), aN, m);
            if (accept(day))
                found = day;
            month = month.addMonths(np);
        }
        break;
    }
    case 6:
    case 7: {
        const int month = std::clamp(aMonth, 1, 12);
        for (int pass = 0, year = fromDate.year(); pass < kMaxPasses && !found.isValid(); ++pass, ++year) {
            // Type 7 may yield no day in some year; accept refuses the invalid date and the next
            // year is tried.
            const QDate day = aType == 6 ? DayOfMonth(year, month, aN) : NthDayOfMonth(year, month, aN, m);
            if (accept(day))
                found = day;
        }
        break;
    }
    // Type 1 and unknown types step by days.
    default: {
        QDate day = fromDate;
        for (int pass = 0; pass < kMaxPasses && !found.isValid(); ++pass) {
            if (accept(day))
                found = day;
            day = day.addDays(np);
        }
        break;
    }
    }
    // With no day found the result is the present moment, so a caller cannot tell this from a real
    // run by the value alone.
    if (!found.isValid())
        return now;
    return SecondsOf(found, timeOfDay);
}

namespace {

// Where the next run of a recurrence whose start is past is looked for: today at the start's
// time of day (counting from now itself would pass over a run still ahead today). A rule of
// every N days, weeks or months keeps the start's phase: it resumes from the last of its
// periods begun by today.
Int64 PeriodResumeFrom(const QDateTime &aStartLocal, Integer aType, Integer aNP)
{
    const QDate today = Today();
    const QDate start = aStartLocal.date();
    const int np = std::clamp(aNP, 1, 1200);
    QDate from = today;
    if (aType == 1 || aType == 3) {
        // Whole periods since the start: starting 1 March every 3 days, on 9 March 8 / 3 * 3 = 6
        // gives 7 March, from which the search steps to the 10th. The division needs a start not
        // later than today, which GetPeriodTaskText ensures by calling this only for a past start.
        const qint64 span = aType == 1 ? np : 7LL * np;
        from = start.addDays(start.daysTo(today) / span * span);
    } else if (aType == 4 || aType == 5) {
        const int months = (today.year() - start.year()) * 12 + today.month() - start.month();
        // The 1st is used so that no day of the resumed month is refused as earlier than the
        // search start. From November every 3 months, in February the difference is 12 + 2 - 11 =
        // 3, so February itself is resumed.
        from = QDate(start.year(), start.month(), 1).addMonths(months / np * np);
    }
    return SecondsOf(from.isValid() ? from : today, aStartLocal.time());
}

} // namespace

// aShowStartFrom hides a start earlier than it, and aNextRun may be nil when just the sentence is
// wanted. When a key is repeated, the last one counts.
QString GetPeriodTaskText(const QString &aPeriod, Int64 aShowStartFrom, TDateTime *aNextRun)
{
    Integer type = -1, np = -1, n = -1, month = -1, weekdays = -1;
    Int64 start = -1, end = -1;
    bool hasStart = false, hasEnd = false;
    const QStringList items = aPeriod.trimmed().split(QLatin1Char(';'));
    for (const QString &item : items) {
        Integer value = -1;
        Int64 time = -1;
        switch (ParsePeriodItem(item, value, time)) {
        case piActiveType: type = value; break;
        case piNP: np = value; break;
        case piN: n = value; break;
        case piMonth: month = value; break;
        case piWeekdays: weekdays = value; break;
        // Time 0 is a valid start, but for the end below it means that no end is set. The flags
        // test the unclamped value.
        case piStartTime: start = std::clamp(time, kEarliest, kLatest), hasStart = time >= 0; break;
        case piEndTime: end = std::clamp(time, kEarliest, kLatest), hasEnd = time > 0; break;
        case piNone: break;
        }
    }
    if (type < 1)
        type = 1;
    if (np < 0)
        np = 1;
    // This comes before NormalizePeriodParams, so a missing N is 1 there, while an explicit 0
    // still arrives as 0: today's day for types 4 and 6, the last such day for types 5 and 7.
    if (n < 0)
        n = 1;
    NormalizePeriodParams(type, np, n, month, weekdays);

    QString text = PeriodTypeName(type);
    // Without a start the rule counts from 06:00 local time today.
    const Int64 startSeconds = hasStart ? start : SecondsOf(Today(), QTime(6, 0));
    const QDateTime startLocal = LocalOf(startSeconds);
    Integer kind = -1;
    switch (type) {
    case 1:
        text += QStringLiteral(" каждый %1 день").arg(np);
        break;
    case 2:
        text += QStringLiteral(" каждый рабочий день");
        break;
    case 3:
        text += QStringLiteral(" повторять каждую %1 неделю").arg(np);
        text += QStringLiteral(" в следующие дни: ") + WeekdaysText(DecodeWeekdays(weekdays, true));
        break;
    case 4:
        text += QStringLiteral(" повторять %1 числа каждого %2 месяца").arg(n).arg(np);
        break;
    case 5:
    case 7: {
        // A mask that lists exactly the days of a group is named as that group; otherwise
        // DecodeWeekdays would name just the lowest day, Monday for 31.
        Integer kinds = weekdays;
        if (kinds == 127)
            kinds = 256;
        else if (kinds == 31)
            kinds = 512;
        else if (kinds == 96)
            kinds = 1024;
        DecodeWeekdays(kinds, false, &kind);
        if (type == 5)
            text += QStringLiteral(" в %1 %2 каждого %3 месяца").arg(OrdinalText(n), PeriodDayKindAfterIn(kind)).arg(np);
        else
            text += YearlyDayKindText(OrdinalText(n), kind, month);
        break;
    }
    case 6:
        text += YearlyDayText(n, month);
        if (n == 29 && month == 2)
            text += QStringLiteral(" (в невисокосный год 28 числа)");
        break;
    default:
        break;
    }
    const QString format = QStringLiteral("dd/mm/yyyy hh:nn");
    if (startSeconds >= aShowStartFrom)
        text += QStringLiteral(" начало: ") + FormatDateTime(format, QDateTimeToDateTime(startLocal));
    if (hasEnd) {
        // The end is shown as a day: its time is dropped and 00:00 is printed.
        const QDateTime endDay(LocalOf(end).date(), QTime(0, 0));
        text += QStringLiteral(" окончание: ") + FormatDateTime(format, QDateTimeToDateTime(endDay));
    }
    if (aNextRun) {
        // A start still ahead is searched from itself, so with mode 1 the start day can be the
        // first run.
        const Int64 from = startSeconds < NowSeconds() ? PeriodResumeFrom(startLocal, type, np) : startSeconds;
        const Int64 run = NextPeriodRun(from, type, np, n, weekdays, month, 1);
        *aNextRun = QDateTimeToDateTime(QDateTime(LocalOf(run).date(), startLocal.time()));
    }
    return text;
}
