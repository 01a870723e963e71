/*
 * Converts between calendar fields, Unix seconds, Qt date-times, text and TDateTime, a count of
 * days since 1899-12-30 whose fraction is the time of day. Most decoding goes through Split, which
 * rounds to whole milliseconds, and CivilFromDays; encoding goes through the two TryEncode
 * functions. Now, NowUTC and GetTickCount64 read the system clocks unless an override is set.
 * Formatting decodes the moment once and then walks the format string, which may nest the short
 * date and long time formats from FormatSettings.
 */
#include "platform/DateTime.h"

#include "platform/PlatformServices.h"

#include <QDateTime>
#include <QTimeZone>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>

namespace {

// Guards both overrides. Readers copy the function under the lock and call it after releasing it,
// so an override may itself use the functions here without deadlock.
std::mutex gClockLock;
std::function<TDateTime()> gNowOverride; // static: test hook
std::function<UInt64()> gTickOverride;   // static: test hook

// Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
Int64 DaysFromCivil(Int64 y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day at the very end; January and February
    // belong to the year before.
    y -= m <= 2;
    // An era is 400 years, always 146097 days. The shift by 399 makes the division round down for
    // negative years.
    const Int64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Counts the days since 1 March: (153 * mp + 2) / 5 is the number of days before month mp,
    // with March as 0. April is 1 and gives 155 / 5 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day number of 1970-01-01 counted from 0000-03-01. For that date era is 4, yoe
    // 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<Int64>(doe) - 719468;
}

// The inverse of DaysFromCivil. For z = 0, doe is 135080, yoe 369, doy 306 and mp 10, which gives
// day 1, month 1 and, with the January correction, year 1970.
void CivilFromDays(Int64 z, int &aY, int &aM, int &aD)
{
    z += 719468;
    const Int64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out the leap days before dividing by 365; without them the last days of
    // a year late in the era would fall into the next one.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const Int64 y = static_cast<Int64>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    aD = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    aM = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    aY = static_cast<int>(y + (aM <= 2));
}

// Splits a date-time into whole days since 1899-12-30 and milliseconds of the day.
void Split(TDateTime aDT, Int64 &aDays, Int64 &aMsOfDay)
{
    // Rounding first hides the error of the binary fraction, which could otherwise turn
    // 12:00:00.000 into 11:59:59.999. A time within half a millisecond of midnight moves to the
    // next day.
    const Int64 ms = std::llround(aDT * MSecsPerDay);
    // Rounds down also before 1899-12-30, so aMsOfDay stays within 0 to 86399999. For -0.25, ms is
    // -21600000, the day is -1 and the rest is 64800000, that is 18:00 on 1899-12-29.
    aDays = ms >= 0 ? ms / 86400000 : -((-ms + 86400000 - 1) / 86400000);
    aMsOfDay = ms - aDays * 86400000;
}

// The local time from the system clock and the zone's offset from UTC. Asking the system
// for the local time looks at the zone file every time, which a time stamp on every log
// line cannot afford: the offset is looked up again once a second.
TDateTime SystemNowLocal()
{
    // The cache is the platform set's; with none, the zone is asked every time.
    TPlatformServices *set = TPlatformServices::Current();
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const Int64 now = static_cast<Int64>(ts.tv_sec);
    Int64 offset = set ? set->ZoneOffset.load(std::memory_order_relaxed) : 0;
    if (!set || set->ZoneOffsetSecond.load(std::memory_order_relaxed) != now) {
        ::tzset();
        const time_t t = ts.tv_sec;
        struct tm local{};
        // If the lookup fails, the offset known so far stays in use.
        if (::localtime_r(&t, &local))
            offset = local.tm_gmtoff;
        if (set) {
            set->ZoneOffset.store(offset, std::memory_order_relaxed);
            set->ZoneOffsetSecond.store(now, std::memory_order_relaxed);
        }
    }
    // Adding the offset turns UTC seconds into local wall-clock seconds, which are then split like
    // any date without asking the system again.
    const Int64 ms = (now + offset) * 1000 + ts.tv_nsec / 1000000;
    const Int64 days = ms >= 0 ? ms / 86400000 : -((-ms + 86400000 - 1) / 86400000);
    const Int64 msOfDay = ms - days * 86400000;
    int y = 0, m = 0, d = 0;
    CivilFromDays(days, y, m, d);
    return EncodeDate(y, m, d)
        + EncodeTime(static_cast<int>(msOfDay / 3600000), static_cast<int>(msOfDay / 60000 % 60),
                     static_cast<int>(msOfDay / 1000 % 60), static_cast<int>(msOfDay % 1000));
}

} // namespace

TDateTime Now()
{
    std::function<TDateTime()> f;
    {
        std::lock_guard<std::mutex> g(gClockLock);
        f = gNowOverride;
    }
    return f ? f() : SystemNowLocal();
}

TDateTime Date()
{
    // Date and Time each read the clock. Code that needs both parts of one moment should call Now
    // once and split it, or midnight may pass in between.
    return DateOf(Now());
}

TDateTime Time()
{
    return TimeOf(Now());
}

TDateTime NowUTC()
{
    bool overridden;
    {
        std::lock_guard<std::mutex> g(gClockLock);
        overridden = static_cast<bool>(gNowOverride);
    }
    // The override supplies local time, so it is converted. Now locks gClockLock again, and
    // std::mutex is not recursive, so the lock above must be released first.
    if (overridden)
        return LocalToUTC(Now());
    return QDateTimeToDateTime(QDateTime::currentDateTimeUtc());
}

void SetNowOverride(std::function<TDateTime()> aNow)
{
    std::lock_guard<std::mutex> g(gClockLock);
    // An empty function brings the system clock back.
    gNowOverride = std::move(aNow);
}

UInt64 GetTickCount64()
{
    std::function<UInt64()> f;
    {
        std::lock_guard<std::mutex> g(gClockLock);
        f = gTickOverride;
    }
    if (f)
        return f();
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, but its starting point is
    // unspecified: only differences between two readings mean anything.
    return static_cast<UInt64>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SetTickCountOverride(std::function<UInt64()> aTicks)
{
    std::lock_guard<std::mutex> g(gClockLock);
    gTickOverride = std::move(aTicks);
}

bool IsLeapYear(int aYear)
{
    // 2000 is a leap year, 1900 is not.
    return (aYear % 4 == 0) && ((aYear % 100 != 0) || (aYear % 400 == 0));
}

int DaysInAMonth(int aYear, int aMonth)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (aMonth < 1 || aMonth > 12)
        return 0;
    return days[aMonth - 1] + ((aMonth == 2 && IsLeapYear(aYear)) ? 1 : 0);
}

bool TryEncodeDate(int aYear, int aMonth, int aDay, TDateTime &aResult)
{
    // The month is tested before DaysInAMonth is asked. On false aResult is left untouched, which
    // EncodeDate relies on for its 0.
    if (aYear < 1 || aYear > 9999 || aMonth < 1 || aMonth > 12 || aDay < 1 || aDay > DaysInAMonth(aYear, aMonth))
        return false;
    aResult = static_cast<double>(DaysFromCivil(aYear, aMonth, aDay)) + UnixDateDelta;
    return true;
}

bool TryEncodeTime(int aHour, int aMin, int aSec, int aMSec, TDateTime &aResult)
{
    if (aHour < 0 || aHour > 23 || aMin < 0 || aMin > 59 || aSec < 0 || aSec > 59 || aMSec < 0 || aMSec > 999)
        return false;
    // 06:00 is 21600000 ms, so the result is 0.25.
    aResult = (((aHour * 60.0 + aMin) * 60.0 + aSec) * 1000.0 + aMSec) / MSecsPerDay;
    return true;
}

// An invalid date gives 0, the same value as 1899-12-30; callers that must tell them apart need
// TryEncodeDate. EncodeTime likewise gives midnight.
TDateTime EncodeDate(int aYear, int aMonth, int aDay)
{
    TDateTime r = 0;
    TryEncodeDate(aYear, aMonth, aDay, r);
    return r;
}

TDateTime EncodeTime(int aHour, int aMin, int aSec, int aMSec)
{
    TDateTime r = 0;
    TryEncodeTime(aHour, aMin, aSec, aMSec, r);
    return r;
}

void DecodeDate(TDateTime aDT, int &aYear, int &aMonth, int &aDay)
{
    Int64 days, ms;
    Split(aDT, days, ms);
    // Moves the day count from the 1899-12-30 base to the 1970 base that CivilFromDays expects.
    CivilFromDays(days - static_cast<Int64>(UnixDateDelta), aYear, aMonth, aDay);
}

void DecodeTime(TDateTime aDT, int &aHour, int &aMin, int &aSec, int &aMSec)
{
    Int64 days, ms;
    Split(aDT, days, ms);
    aMSec = static_cast<int>(ms % 1000);
    ms /= 1000;
    aSec = static_cast<int>(ms % 60);
    ms /= 60;
    aMin = static_cast<int>(ms % 60);
    aHour = static_cast<int>(ms / 60);
}

TDateTime DateOf(TDateTime aDT)
{
    Int64 days, ms;
    Split(aDT, days, ms);
    // The day is rounded down, so -0.25 gives -1 here and 0.75 from TimeOf, and the two still add
    // up to the original.
    return static_cast<double>(days);
}

TDateTime TimeOf(TDateTime aDT)
{
    Int64 days, ms;
    Split(aDT, days, ms);
    return static_cast<double>(ms) / MSecsPerDay;
}

int HourOf(TDateTime aDT)
{
    int h, n, s, z;
    DecodeTime(aDT, h, n, s, z);
    return h;
}

int DayOfTheWeekISO(TDateTime aDT)
{
    Int64 days, ms;
    Split(aDT, days, ms);
    // 1899-12-30 was a Saturday (ISO 6).
    Int64 r = (days + 5) % 7;
    // The remainder is negative for dates well before the base: day -6 gives -1, becomes 6 and
    // returns 7, a Sunday. Day 0 gives 5 and returns 6.
    if (r < 0)
        r += 7;
    return static_cast<int>(r) + 1;
}

TDateTime IncDay(TDateTime aDT, double aDays)
{
    return aDT + aDays;
}

TDateTime IncMilliSecond(TDateTime aDT, Int64 aMSecs)
{
    Int64 days, ms;
    Split(aDT, days, ms);
    // Adding in whole milliseconds keeps repeated steps from piling up fraction errors. IncSecond,
    // IncMinute and IncHour come through here too; IncDay adds to the double directly.
    const Int64 total = days * 86400000 + ms + aMSecs;
    return static_cast<double>(total) / MSecsPerDay;
}

TDateTime IncSecond(TDateTime aDT, Int64 aSeconds)
{
    return IncMilliSecond(aDT, aSeconds * 1000);
}

TDateTime IncMinute(TDateTime aDT, Int64 aMinutes)
{
    return IncMilliSecond(aDT, aMinutes * 60000);
}

TDateTime IncHour(TDateTime aDT, Int64 aHours)
{
    return IncMilliSecond(aDT, aHours * 3600000);
}

Int64 MilliSecondsBetween(TDateTime aA, TDateTime aB)
{
    // Each side is rounded before subtracting, and the distance is never negative, whichever
    // argument is later.
    const Int64 a = std::llround(aA * MSecsPerDay);
    const Int64 b = std::llround(aB * MSecsPerDay);
    return a > b ? a - b : b - a;
}

Int64 SecondsBetween(TDateTime aA, TDateTime aB)
{
    // Part seconds are dropped: 1999 ms count as 1.
    return MilliSecondsBetween(aA, aB) / 1000;
}

Int64 DateTimeToUnix(TDateTime aDT)
{
    Int64 days, ms;
    Split(aDT, days, ms);
    // No time zone is applied: the fields are taken as they stand. Milliseconds are dropped
    // downwards, so half a second before 1970 gives -86400 + 86399 = -1.
    return (days - static_cast<Int64>(UnixDateDelta)) * 86400 + ms / 1000;
}

TDateTime UnixToDateTime(Int64 aSeconds)
{
    return static_cast<double>(aSeconds) / SecsPerDay + UnixDateDelta;
}

QDateTime DateTimeToQDateTime(TDateTime aDT)
{
    int y, m, d, h, n, s, z;
    DecodeDate(aDT, y, m, d);
    DecodeTime(aDT, h, n, s, z);
    return QDateTime(QDate(y, m, d), QTime(h, n, s, z), Qt::LocalTime);
}

TDateTime QDateTimeToDateTime(const QDateTime &aValue)
{
    // Takes the date and clock fields as aValue shows them in its own time zone, without
    // converting. Callers must therefore convert first, as LocalToUTC does with toUTC. An invalid
    // value gives 0.
    const QDate d = aValue.date();
    const QTime t = aValue.time();
    return EncodeDate(d.year(), d.month(), d.day()) + EncodeTime(t.hour(), t.minute(), t.second(), t.msec());
}

TDateTime LocalToUTC(TDateTime aLocal)
{
    return QDateTimeToDateTime(DateTimeToQDateTime(aLocal).toUTC());
}

TDateTime UTCToLocal(TDateTime aUTC)
{
    int y, m, d, h, n, s, z;
    DecodeDate(aUTC, y, m, d);
    DecodeTime(aUTC, h, n, s, z);
    // The fields are labelled as UTC so that toLocalTime applies the zone's offset for that date,
    // not today's.
    return QDateTimeToDateTime(QDateTime(QDate(y, m, d), QTime(h, n, s, z), Qt::UTC).toLocalTime());
}

TFormatSettings &FormatSettings()
{
    // The program's conventions are the Russian ones whatever the desktop's language is:
    // every text around a date or a number is Russian. The program never changes them,
    // only tests do.
    // static: test hook
    static TFormatSettings settings = [] {
        TFormatSettings fs;
        fs.DateSeparator = QLatin1Char('.');
        // "/" in a format stands for DateSeparator, so 5 March 2024 is written as 05.03.24.
        fs.ShortDateFormat = QStringLiteral("dd/mm/yy");
        fs.DecimalSeparator = QLatin1Char(',');
        return fs;
    }();
    return settings;
}

namespace {

const char *const kShortMonths[12] = {"янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"};
const char *const kLongMonths[12] = {"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь", "Июль", "Август", "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
// Both weekday tables start with Sunday, whereas DayOfTheWeekISO numbers it 7; FormatDayRun takes
// the number modulo 7 to match.
const char *const kShortDays[7] = {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"};
const char *const kLongDays[7] = {"воскресенье", "понедельник", "вторник", "среда", "четверг", "пятница", "суббота"};

// aCh must be lower case, as only the format's characters are lowered.
int RunLength(const QString &aFmt, int aPos, QChar aCh)
{
    int n = 0;
    while (aPos + n < aFmt.size() && aFmt[aPos + n].toLower() == aCh)
        ++n;
    return n;
}

// The fields of the moment a format writes.
struct TDateParts
{
    // Kept beside the fields because the weekday and the midnight test of "c" need the whole
    // value.
    TDateTime DT = 0;
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

QString PaddedNumber(int aValue, int aWidth)
{
    return QStringLiteral("%1").arg(aValue, aWidth, 10, QLatin1Char('0'));
}

// One or two letters: the number as it is or in two digits.
QString ShortOrTwoDigits(int aValue, int aRun)
{
    return aRun == 1 ? QString::number(aValue) : PaddedNumber(aValue, 2);
}

// aDepth counts nested formats, from 0 at the top. From depth 2 on, "ddddd" and "c" no longer
// expand, so a short date format that contains one of them cannot recurse forever.
void FormatParts(const QString &aFmt, const TDateParts &aParts, QString &aOut, int aDepth);

// A run of "d": day, two-digit day, short and long weekday names; five or more write the
// short date.
void FormatDayRun(int aRun, const TDateParts &p, QString &aOut, int aDepth)
{
    const int dow = DayOfTheWeekISO(p.DT) % 7;
    if (aRun <= 2)
        aOut += ShortOrTwoDigits(p.Day, aRun);
    else if (aRun == 3)
        aOut += QString::fromUtf8(kShortDays[dow]);
    else if (aRun == 4)
        aOut += QString::fromUtf8(kLongDays[dow]);
    else if (aDepth < 2)
        FormatParts(FormatSettings().ShortDateFormat, p, aOut, aDepth + 1);
}

// A run of "m": month as number or name; one or two right after an hour are minutes.
void FormatMonthRun(int aRun, const TDateParts &p, bool aAfterHour, QString &aOut)
{
    // Three or more letters stay a month name even after an hour.
    if (aAfterHour && aRun <= 2)
        aOut += ShortOrTwoDigits(p.Minute, aRun);
    else if (aRun <= 2)
        aOut += ShortOrTwoDigits(p.Month, aRun);
    else if (aRun == 3)
        aOut += QString::fromUtf8(kShortMonths[p.Month - 1]);
    else
        aOut += QString::fromUtf8(kLongMonths[p.Month - 1]);
}

// A run of "d", "m", "y", "h", "n", "s" or "z" at aPos; false for any other character.
bool FormatFieldRun(const QString &aFmt, int &aPos, const TDateParts &p, bool &aLastWasHour, QString &aOut, int aDepth)
{
    const QChar lc = aFmt[aPos].toLower();
    // aPos is unchanged on false, so FormatParts can try the character as something else.
    if (!QStringView(u"dmyhnsz").contains(lc))
        return false;
    const int run = RunLength(aFmt, aPos, lc);
    aPos += run;
    // Read before it is overwritten, since a month run needs to know what came before it.
    const bool afterHour = aLastWasHour;
    // Only an hour sets the context; "z" leaves it as it is.
    if (lc != QLatin1Char('z'))
        aLastWasHour = lc == QLatin1Char('h');
    switch (lc.unicode()) {
    case 'd': FormatDayRun(run, p, aOut, aDepth); break;
    case 'm': FormatMonthRun(run, p, afterHour, aOut); break;
    // One or two letters write two digits, so 2005 becomes "05"; three or more write "2005".
    case 'y': aOut += run <= 2 ? PaddedNumber(p.Year % 100, 2) : PaddedNumber(p.Year, 4); break;
    case 'h': aOut += ShortOrTwoDigits(p.Hour, run); break;
    case 'n': aOut += ShortOrTwoDigits(p.Minute, run); break;
    case 's': aOut += ShortOrTwoDigits(p.Second, run); break;
    // 7 ms come out as "7" for "z" or "zz" and as "007" for "zzz".
    case 'z': aOut += run < 3 ? QString::number(p.MSec) : PaddedNumber(p.MSec, 3); break;
    }
    return true;
}

void FormatParts(const QString &aFmt, const TDateParts &aParts, QString &aOut, int aDepth)
{
    const TFormatSettings &fs = FormatSettings();
    // In "dd/mm hh:mm" the first "mm" is the month and the second the minutes, because "hh" sets
    // this flag and ":" does not reset it.
    bool lastWasHour = false;
    int i = 0;
    while (i < aFmt.size()) {
        const QChar c = aFmt[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int j = i + 1;
            // A quote that is never closed takes the rest of the format as literal text; i then
            // lies past the end and the loop stops.
            while (j < aFmt.size() && aFmt[j] != c)
                ++j;
            aOut += aFmt.mid(i + 1, j - i - 1);
            i = j + 1;
        } else if (c == QLatin1Char('/')) {
            aOut += fs.DateSeparator;
            ++i;
        } else if (c == QLatin1Char(':')) {
            aOut += fs.TimeSeparator;
            ++i;
        } else if (FormatFieldRun(aFmt, i, aParts, lastWasHour, aOut, aDepth)) {
        } else if (c.toLower() == QLatin1Char('c') && aDepth < 2) {
            FormatParts(fs.ShortDateFormat, aParts, aOut, aDepth + 1);
            // At exactly midnight "c" writes the date alone.
            if (TimeOf(aParts.DT) != 0) {
                aOut += QLatin1Char(' ');
                FormatParts(fs.LongTimeFormat, aParts, aOut, aDepth + 1);
            }
            ++i;
        } else {
            // Other characters are literal and leave the hour context alone ("hh:mm" is minutes).
            aOut += c;
            ++i;
        }
    }
}

} // namespace

QString FormatDateTime(const QString &aFormat, TDateTime aDT)
{
    TDateParts parts;
    parts.DT = aDT;
    DecodeDate(aDT, parts.Year, parts.Month, parts.Day);
    DecodeTime(aDT, parts.Hour, parts.Minute, parts.Second, parts.MSec);
    QString out;
    FormatParts(aFormat, parts, out, 0);
    return out;
}

bool TryStrToTime(const QString &aText, TDateTime &aResult)
{
    QString t = aText.trimmed();
    int ampm = 0; // 1 = AM, 2 = PM
    // The marker is cut off first, so "9:05 PM" and "9:05PM" read the same.
    if (t.endsWith(QLatin1String("AM"), Qt::CaseInsensitive) || t.endsWith(QLatin1String("PM"), Qt::CaseInsensitive)) {
        ampm = t.endsWith(QLatin1String("AM"), Qt::CaseInsensitive) ? 1 : 2;
        t.chop(2);
        t = t.trimmed();
    }
    int msec = 0;
    const int dot = t.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString z = t.mid(dot + 1);
        // One to three digits are read as a whole number of milliseconds, so ".5" means 5 ms and
        // ".500" half a second.
        if (z.isEmpty() || z.size() > 3)
            return false;
        // Checked digit by digit because toInt would also accept a sign.
        for (const QChar c : z)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        msec = z.toInt();
        t = t.left(dot);
    }
    const QStringList parts = t.split(FormatSettings().TimeSeparator);
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    // Seconds that are not given stay 0.
    int v[3] = {0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        const QString &p = parts[i];
        if (p.isEmpty() || p.size() > 2)
            return false;
        for (const QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        v[i] = p.toInt();
    }
    // Milliseconds are accepted only after seconds: "9:05.250" is refused.
    if (dot >= 0 && parts.size() != 3)
        return false;
    int hour = v[0];
    if (ampm != 0) {
        if (hour < 1 || hour > 12)
            return false;
        // The modulo handles twelve: 12 AM becomes 0, 12 PM becomes 12 and 3 PM becomes 15.
        hour = hour % 12 + (ampm == 2 ? 12 : 0);
    }
    // The upper limits of hour, minute and second are tested here, so "24:00" fails and leaves
    // aResult untouched.
    return TryEncodeTime(hour, v[1], v[2], msec, aResult);
}
