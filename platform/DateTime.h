#pragma once
// The date-time type of our data: days since 30 December 1899 as a double,
// the fraction being the time of day. Local wall-clock time unless a routine says UTC.
#include "platform/WinTypes.h"

#include <QString>

#include <functional>

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;
constexpr double MinsPerDay = 1440.0;
constexpr double HoursPerDay = 24.0;
// Days between 30 December 1899 and 1 January 1970.
constexpr double UnixDateDelta = 25569.0;

// Current local time; tests may replace the clock.
TDateTime Now();
TDateTime Date();
TDateTime Time();
// Current UTC time as a date-time.
TDateTime NowUTC();

// Replaces the wall clock behind Now/Date/Time/NowUTC (nullptr restores it). The function
// returns the local time; UTC follows from the system's offset at that moment.
void SetNowOverride(std::function<TDateTime()> aNow);

// Milliseconds of a monotonic clock that never wraps; tests may replace it.
UInt64 GetTickCount64();
void SetTickCountOverride(std::function<UInt64()> aTicks);

TDateTime EncodeDate(int aYear, int aMonth, int aDay);
TDateTime EncodeTime(int aHour, int aMin, int aSec, int aMSec);
bool TryEncodeDate(int aYear, int aMonth, int aDay, TDateTime &aResult);
bool TryEncodeTime(int aHour, int aMin, int aSec, int aMSec, TDateTime &aResult);
void DecodeDate(TDateTime aDT, int &aYear, int &aMonth, int &aDay);
void DecodeTime(TDateTime aDT, int &aHour, int &aMin, int &aSec, int &aMSec);
TDateTime DateOf(TDateTime aDT);
TDateTime TimeOf(TDateTime aDT);
int HourOf(TDateTime aDT);
int DayOfTheWeekISO(TDateTime aDT); // 1 = Monday .. 7 = Sunday
bool IsLeapYear(int aYear);
int DaysInAMonth(int aYear, int aMonth);

TDateTime IncDay(TDateTime aDT, double aDays);
TDateTime IncHour(TDateTime aDT, Int64 aHours);
TDateTime IncMinute(TDateTime aDT, Int64 aMinutes);
TDateTime IncSecond(TDateTime aDT, Int64 aSeconds);
TDateTime IncMilliSecond(TDateTime aDT, Int64 aMSecs);
// Whole seconds between two date-times (rounded to the nearest millisecond first).
Int64 SecondsBetween(TDateTime aA, TDateTime aB);
Int64 MilliSecondsBetween(TDateTime aA, TDateTime aB);

// Plain scale conversions, no time-zone change: seconds since 1970-01-01 00:00 of the
// same clock.
Int64 DateTimeToUnix(TDateTime aDT);
TDateTime UnixToDateTime(Int64 aSeconds);

// Conversions between the local clock and UTC by the system's rules at that moment.
TDateTime LocalToUTC(TDateTime aLocal);
TDateTime UTCToLocal(TDateTime aUTC);

// Formats with Delphi-style patterns: d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss
// z zzz, "m"/"mm" after an hour means minutes, "/" the date separator, ":" the time
// separator, text in single or double quotes is literal, "c" the short date and time.
QString FormatDateTime(const QString &aFormat, TDateTime aDT);

// The separators used by FormatDateTime and the decimal separator. The program's own
// (FormatSettings) are the Russian ones, "16.12.26" and "62,58", not the desktop locale's;
// tests may change them.
struct TFormatSettings
{
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    QString ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    QChar DecimalSeparator = QLatin1Char('.');
};
TFormatSettings &FormatSettings();

// Reads a time of day written with the time separator: hours and minutes, optionally
// seconds and milliseconds after a ".", optionally followed by "AM" or "PM" ("22:00",
// "7:05:30", "9:15 PM"). Blanks around it are allowed. Never raises.
bool TryStrToTime(const QString &aText, TDateTime &aResult);

// QDateTime bridges (local time).
class QDateTime;
TDateTime QDateTimeToDateTime(const QDateTime &aValue);
QDateTime DateTimeToQDateTime(TDateTime aDT);
