#include "platform/DateTime.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>

namespace {

std::mutex gClockLock;
std::function<TDateTime()> gNowOverride;
std::function<UInt64()> gTickOverride;

// Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
Int64 DaysFromCivil(Int64 y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const Int64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<Int64>(doe) - 719468;
}

void CivilFromDays(Int64 z, int &aY, int &aM, int &aD)
{
    z += 719468;
    const Int64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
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
    const Int64 ms = std::llround(aDT * MSecsPerDay);
    aDays = ms >= 0 ? ms / 86400000 : -((-ms + 86400000 - 1) / 86400000);
    aMsOfDay = ms - aDays * 86400000;
}

// The local time from the system clock and the zone's offset from UTC. Asking the system
// for the local time looks at the zone file every time, which a time stamp on every log
// line cannot afford: the offset is looked up again once a second.
TDateTime SystemNowLocal()
{
    static std::atomic<Int64> offsetSecond{std::numeric_limits<Int64>::min()};
    static std::atomic<Int64> offset{0};
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const Int64 now = static_cast<Int64>(ts.tv_sec);
    if (offsetSecond.load(std::memory_order_relaxed) != now) {
        ::tzset();
        const time_t t = ts.tv_sec;
        struct tm local{};
        if (::localtime_r(&t, &local))
            offset.store(local.tm_gmtoff, std::memory_order_relaxed);
        offsetSecond.store(now, std::memory_order_relaxed);
    }
    const Int64 ms = (now + offset.load(std::memory_order_relaxed)) * 1000 + ts.tv_nsec / 1000000;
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
    if (overridden)
        return LocalToUTC(Now());
    return QDateTimeToDateTime(QDateTime::currentDateTimeUtc());
}

void SetNowOverride(std::function<TDateTime()> aNow)
{
    std::lock_guard<std::mutex> g(gClockLock);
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
    return static_cast<UInt64>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SetTickCountOverride(std::function<UInt64()> aTicks)
{
    std::lock_guard<std::mutex> g(gClockLock);
    gTickOverride = std::move(aTicks);
}

bool IsLeapYear(int aYear)
{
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
    if (aYear < 1 || aYear > 9999 || aMonth < 1 || aMonth > 12 || aDay < 1 || aDay > DaysInAMonth(aYear, aMonth))
        return false;
    aResult = static_cast<double>(DaysFromCivil(aYear, aMonth, aDay)) + UnixDateDelta;
    return true;
}

bool TryEncodeTime(int aHour, int aMin, int aSec, int aMSec, TDateTime &aResult)
{
    if (aHour < 0 || aHour > 23 || aMin < 0 || aMin > 59 || aSec < 0 || aSec > 59 || aMSec < 0 || aMSec > 999)
        return false;
    aResult = (((aHour * 60.0 + aMin) * 60.0 + aSec) * 1000.0 + aMSec) / MSecsPerDay;
    return true;
}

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
    const Int64 a = std::llround(aA * MSecsPerDay);
    const Int64 b = std::llround(aB * MSecsPerDay);
    return a > b ? a - b : b - a;
}

Int64 SecondsBetween(TDateTime aA, TDateTime aB)
{
    return MilliSecondsBetween(aA, aB) / 1000;
}

Int64 DateTimeToUnix(TDateTime aDT)
{
    Int64 days, ms;
    Split(aDT, days, ms);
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
    return QDateTimeToDateTime(QDateTime(QDate(y, m, d), QTime(h, n, s, z), Qt::UTC).toLocalTime());
}

TFormatSettings &FormatSettings()
{
    static TFormatSettings settings = [] {
        TFormatSettings fs;
        const QString point = QLocale::system().decimalPoint();
        if (point.size() == 1)
            fs.DecimalSeparator = point[0];
        return fs;
    }();
    return settings;
}

namespace {

const char *const kShortMonths[12] = {"янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"};
const char *const kLongMonths[12] = {"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь", "Июль", "Август", "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
const char *const kShortDays[7] = {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"};
const char *const kLongDays[7] = {"воскресенье", "понедельник", "вторник", "среда", "четверг", "пятница", "суббота"};

int RunLength(const QString &aFmt, int aPos, QChar aCh)
{
    int n = 0;
    while (aPos + n < aFmt.size() && aFmt[aPos + n].toLower() == aCh)
        ++n;
    return n;
}

void Format(const QString &aFmt, TDateTime aDT, QString &aOut, int aDepth)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDate(aDT, y, mo, d);
    DecodeTime(aDT, h, mi, s, ms);
    const TFormatSettings &fs = FormatSettings();
    bool lastWasHour = false;
    int i = 0;
    while (i < aFmt.size()) {
        const QChar c = aFmt[i];
        const QChar lc = c.toLower();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int j = i + 1;
            while (j < aFmt.size() && aFmt[j] != c)
                ++j;
            aOut += aFmt.mid(i + 1, j - i - 1);
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char('/')) {
            aOut += fs.DateSeparator;
            ++i;
            continue;
        }
        if (c == QLatin1Char(':')) {
            aOut += fs.TimeSeparator;
            ++i;
            continue;
        }
        if (lc == QLatin1Char('d')) {
            const int n = RunLength(aFmt, i, QLatin1Char('d'));
            const int dow = (DayOfTheWeekISO(aDT) % 7);
            if (n == 1)
                aOut += QString::number(d);
            else if (n == 2)
                aOut += QStringLiteral("%1").arg(d, 2, 10, QLatin1Char('0'));
            else if (n == 3)
                aOut += QString::fromUtf8(kShortDays[dow]);
            else if (n == 4)
                aOut += QString::fromUtf8(kLongDays[dow]);
            else if (aDepth < 2)
                Format(fs.ShortDateFormat, aDT, aOut, aDepth + 1);
            i += n;
            lastWasHour = false;
            continue;
        }
        if (lc == QLatin1Char('m')) {
            const int n = RunLength(aFmt, i, QLatin1Char('m'));
            if (lastWasHour && n <= 2) {
                aOut += n == 1 ? QString::number(mi) : QStringLiteral("%1").arg(mi, 2, 10, QLatin1Char('0'));
            } else if (n == 1) {
                aOut += QString::number(mo);
            } else if (n == 2) {
                aOut += QStringLiteral("%1").arg(mo, 2, 10, QLatin1Char('0'));
            } else if (n == 3) {
                aOut += QString::fromUtf8(kShortMonths[mo - 1]);
            } else {
                aOut += QString::fromUtf8(kLongMonths[mo - 1]);
            }
            i += n;
            lastWasHour = false;
            continue;
        }
        if (lc == QLatin1Char('y')) {
            const int n = RunLength(aFmt, i, QLatin1Char('y'));
            if (n <= 2)
                aOut += QStringLiteral("%1").arg(y % 100, 2, 10, QLatin1Char('0'));
            else
                aOut += QStringLiteral("%1").arg(y, 4, 10, QLatin1Char('0'));
            i += n;
            lastWasHour = false;
            continue;
        }
        if (lc == QLatin1Char('h')) {
            const int n = RunLength(aFmt, i, QLatin1Char('h'));
            aOut += n == 1 ? QString::number(h) : QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0'));
            i += n;
            lastWasHour = true;
            continue;
        }
        if (lc == QLatin1Char('n')) {
            const int n = RunLength(aFmt, i, QLatin1Char('n'));
            aOut += n == 1 ? QString::number(mi) : QStringLiteral("%1").arg(mi, 2, 10, QLatin1Char('0'));
            i += n;
            lastWasHour = false;
            continue;
        }
        if (lc == QLatin1Char('s')) {
            const int n = RunLength(aFmt, i, QLatin1Char('s'));
            aOut += n == 1 ? QString::number(s) : QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0'));
            i += n;
            lastWasHour = false;
            continue;
        }
        if (lc == QLatin1Char('z')) {
            const int n = RunLength(aFmt, i, QLatin1Char('z'));
            aOut += n < 3 ? QString::number(ms) : QStringLiteral("%1").arg(ms, 3, 10, QLatin1Char('0'));
            i += n;
            continue;
        }
        if (lc == QLatin1Char('c') && aDepth < 2) {
            Format(fs.ShortDateFormat, aDT, aOut, aDepth + 1);
            if (TimeOf(aDT) != 0) {
                aOut += QLatin1Char(' ');
                Format(fs.LongTimeFormat, aDT, aOut, aDepth + 1);
            }
            ++i;
            continue;
        }
        // Other characters are literal and leave the hour context alone ("hh:mm" is minutes).
        aOut += c;
        ++i;
    }
}

} // namespace

QString FormatDateTime(const QString &aFormat, TDateTime aDT)
{
    QString out;
    Format(aFormat, aDT, out, 0);
    return out;
}

bool TryStrToTime(const QString &aText, TDateTime &aResult)
{
    QString t = aText.trimmed();
    int ampm = 0; // 1 = AM, 2 = PM
    if (t.endsWith(QLatin1String("AM"), Qt::CaseInsensitive) || t.endsWith(QLatin1String("PM"), Qt::CaseInsensitive)) {
        ampm = t.endsWith(QLatin1String("AM"), Qt::CaseInsensitive) ? 1 : 2;
        t.chop(2);
        t = t.trimmed();
    }
    int msec = 0;
    const int dot = t.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString z = t.mid(dot + 1);
        if (z.isEmpty() || z.size() > 3)
            return false;
        for (const QChar c : z)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        msec = z.toInt();
        t = t.left(dot);
    }
    const QStringList parts = t.split(FormatSettings().TimeSeparator);
    if (parts.size() < 2 || parts.size() > 3)
        return false;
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
    if (dot >= 0 && parts.size() != 3)
        return false;
    int hour = v[0];
    if (ampm != 0) {
        if (hour < 1 || hour > 12)
            return false;
        hour = hour % 12 + (ampm == 2 ? 12 : 0);
    }
    return TryEncodeTime(hour, v[1], v[2], msec, aResult);
}
