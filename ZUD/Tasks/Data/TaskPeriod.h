#pragma once
// The recurrence of a task template: a short text of items key=value, each ended by ";"
// ("active_type=3;NP=1;weekdays=5;starttime=1700000000;endtime=0;"), the Russian sentence
// that names it, and the date of its next run.
//
// Keys: active_type (the type below), NP (every NP days, weeks or months), N (day of the
// month for types 4 and 6; the ordinal 1 to 4 of a weekday in the month, 0 the last, for
// types 5 and 7), month (1 to 12), weekdays (bits 0 to 6 Monday to Sunday, or 256 any day,
// 512 a working day, 1024 a day off), starttime and endtime (UTC Unix seconds; endtime 0
// none). Types: 1 every NP days, 2 every working day, 3 every NP weeks on the weekdays,
// 4 on day N of every NP-th month, 5 on the N-th day of a kind of every NP-th month,
// 6 every year on day N of the month, 7 every year on the N-th day of a kind of the month.
//
// Dates are reckoned in local calendar days, so that a run keeps the local time of day of
// its start across summer and winter time.
#include "platform/DateTime.h"
#include "platform/WinTypes.h"

#include <QString>

enum TPeriodItem : Byte {
    piNone,
    piActiveType,
    piN,
    piNP,
    piMonth,
    piWeekdays,
    piStartTime,
    piEndTime,
};

// The day-kind flags the texts use: 1 any day, 2 a working day, 4 a day off, 8 to 512
// Monday to Sunday.
constexpr Word PERIOD_ANY_DAY = 1;
constexpr Word PERIOD_WORKING_DAY = 2;
constexpr Word PERIOD_DAY_OFF = 4;
constexpr Word PERIOD_MONDAY = 8;

// Which key an item carries; its value (-1 when unreadable) in aValue, or in aTime for
// starttime and endtime.
TPeriodItem ParsePeriodItem(const QString &aItem, Integer &aValue, Int64 &aTime);

// Fills missing or invalid values of a type's items from today's date.
void NormalizePeriodParams(Integer aType, Integer &aNP, Integer &aN, Integer &aMonth, Integer &aWeekdays);

QString PeriodTypeName(Integer aType);
// 1 "день", 2 "рабочий день", 4 "выходные", else the set weekdays joined by ", ".
QString WeekdaysText(Word aFlags);
// The weekdays value as day-kind flags: with aAll every set weekday (or the one day kind);
// without, the first set bit alone, with the index of its text in aDayKind (see
// PeriodDayKindText).
Word DecodeWeekdays(Integer aWeekdays, bool aAll, Integer *aDayKind = nullptr);
Integer EncodeWeekdays(Word aFlags);
// 0 "день", 1 "рабочий день", 2 "выходной день", 3 to 9 Monday to Sunday.
QString PeriodDayKindText(Integer aIndex);
// The same after "в" in a sentence ("в среду").
QString PeriodDayKindAfterIn(Integer aIndex);
// A month, 1 to 12, as it follows a day's number ("марта").
QString MonthOfDayText(Integer aMonth);
// The yearly rules' part of the sentence: " 5 марта" and " в 2 среду марта" (aOrdinal as the
// ordinal list shows it).
QString YearlyDayText(Integer aN, Integer aMonth);
QString YearlyDayKindText(const QString &aOrdinal, Integer aDayKind, Integer aMonth);

// The next run after aFrom (UTC Unix seconds), at aFrom's local time of day; aMode 1 allows
// aFrom's own day. The current time when none is found within 1000 periods.
Int64 NextPeriodRun(Int64 aFrom, Integer aType, Integer aNP, Integer aN, Integer aWeekdays, Integer aMonth,
                    Integer aMode);

// The sentence for a recurrence text; the start is named only when it is at or after
// aShowStartFrom (UTC Unix seconds). With aNextRun, the next run as a local date-time.
QString GetPeriodTaskText(const QString &aPeriod, Int64 aShowStartFrom, TDateTime *aNextRun = nullptr);
