#pragma once
// Unix times, the local zone's bias and the short date texts of lists.
#include "platform/DateTime.h"
#include "platform/WinTypes.h"

#include <QString>

// ---------------------------------------------------------------- time

// Unix times are whole seconds since 1970-01-01 00:00 UTC unless a name says local.
Int64 GetUTCUnixNow();
// The local zone's bias in days (UTC = local + bias), daylight saving included while in
// effect; read from the system again when more than 10 minutes passed since the last
// reading or after a failure (0 then).
double GetTimeZoneBias();
// Local seconds + the bias in whole seconds.
Int64 LocalUnixToUTC(Int64 aLocalSeconds);
// The UTC instant as a local date-time (by the bias now in effect).
TDateTime UTCUnixToLocalDateTime(Int64 aUTCSeconds);
// A local date-time as Unix seconds (by the bias now in effect).
Int64 LocalDateTimeToUTCUnix(TDateTime aDateTime);
// Add / subtract the zone's standard bias (without daylight saving), read at each call.
Int64 UnixLocalToUTCStd(Int64 aSeconds);
Int64 UnixUTCToLocalStd(Int64 aSeconds);
// Both instants fall on the same local calendar date.
bool IsSameLocalDate(Int64 aUTCA, Int64 aUTCB);
// The short text of a local date-time shown in lists:
//   today      "Сегодня"  | "hh:nn"
//   yesterday  "Вчера"    | "Вчера hh:nn"
//   this year  "dd.mm"    | "dd.mm  hh:nn"
//   otherwise  "dd.mm.yy" | "dd.mm.yy  hh:nn"
QString DateTimeToFriendlyText(TDateTime aDateTime, bool aDateOnly);
// Of a UTC time: "Сегодня" today, "dd.mm" this year, else "dd.mm.yy".
QString UnixToFriendlyDate(Int64 aUTCSeconds);
