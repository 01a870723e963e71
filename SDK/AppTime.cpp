#include "SDK/AppTime.h"

#include "SDK/SDKServices.h"
#include "platform/SysUtils.h"

#include <atomic>
#include <cmath>
#include <ctime>

// ---------------------------------------------------------------- time

namespace {

constexpr UInt64 kBiasLifetimeMs = 600000;

// The system's bias in days at the current moment (UTC = local + bias).
bool ReadSystemBias(double &aBias)
{
    ::tzset(); // the zone may have changed since the last reading
    const time_t now = static_cast<time_t>(GetUTCUnixNow());
    struct tm local;
    if (!::localtime_r(&now, &local))
        return false;
    aBias = -static_cast<double>(local.tm_gmtoff) / SecsPerDay;
    return true;
}

// The zone's standard bias in seconds (daylight saving left out).
Int64 StandardBiasSeconds()
{
    ::tzset();
    return static_cast<Int64>(::timezone);
}

Int64 BiasSeconds()
{
    return std::llround(GetTimeZoneBias() * SecsPerDay);
}

int YearOf(TDateTime aDT)
{
    int y, m, d;
    DecodeDate(aDT, y, m, d);
    return y;
}

} // namespace

Int64 GetUTCUnixNow()
{
    return DateTimeToUnix(NowUTC());
}

double GetTimeZoneBias()
{
    // The reading is kept in the foundation set for a while; with no set, every call reads.
    TSDKServices *set = TSDKServices::Current();
    const UInt64 now = GetTickCount64();
    if (set && set->TimeBiasValid && now - set->TimeBiasTick <= kBiasLifetimeMs)
        return set->TimeBias;
    double bias = 0;
    const bool ok = ReadSystemBias(bias);
    if (!ok)
        bias = 0;
    if (set) {
        set->TimeBias = bias;
        set->TimeBiasTick = now;
        set->TimeBiasValid = ok;
    }
    return bias;
}

Int64 LocalUnixToUTC(Int64 aLocalSeconds)
{
    return aLocalSeconds + BiasSeconds();
}

TDateTime UTCUnixToLocalDateTime(Int64 aUTCSeconds)
{
    // Shifted in whole seconds before the scale changes: a bias of a fraction of an hour
    // (+05:30, -03:30) is no exact fraction of a day, and taken off in days it puts a local
    // midnight a hair before itself, on the day before.
    return UnixToDateTime(aUTCSeconds - BiasSeconds());
}

Int64 LocalDateTimeToUTCUnix(TDateTime aDateTime)
{
    return DateTimeToUnix(aDateTime + GetTimeZoneBias());
}

Int64 UnixLocalToUTCStd(Int64 aSeconds)
{
    return aSeconds + StandardBiasSeconds();
}

Int64 UnixUTCToLocalStd(Int64 aSeconds)
{
    return aSeconds - StandardBiasSeconds();
}

bool IsSameLocalDate(Int64 aUTCA, Int64 aUTCB)
{
    return std::floor(UTCUnixToLocalDateTime(aUTCA)) == std::floor(UTCUnixToLocalDateTime(aUTCB));
}

QString DateTimeToFriendlyText(TDateTime aDateTime, bool aDateOnly)
{
    const TDateTime now = Now();
    const double today = std::floor(now);
    const double day = std::floor(aDateTime);
    if (day == today)
        return aDateOnly ? QStringLiteral("Сегодня") : FormatDateTime(QStringLiteral("hh:nn"), aDateTime);
    if (day == today - 1)
        return aDateOnly ? QStringLiteral("Вчера") : FormatDateTime(QStringLiteral("Вчера hh:nn"), aDateTime);
    if (YearOf(aDateTime) == YearOf(now))
        return FormatDateTime(aDateOnly ? QStringLiteral("dd.mm") : QStringLiteral("dd.mm  hh:nn"), aDateTime);
    return FormatDateTime(aDateOnly ? QStringLiteral("dd.mm.yy") : QStringLiteral("dd.mm.yy  hh:nn"), aDateTime);
}

QString UnixToFriendlyDate(Int64 aUTCSeconds)
{
    const TDateTime local = UTCUnixToLocalDateTime(aUTCSeconds);
    const TDateTime now = Now();
    if (std::floor(local) == std::floor(now))
        return QStringLiteral("Сегодня");
    if (YearOf(local) == YearOf(now))
        return FormatDateTime(QStringLiteral("dd.mm"), local);
    return FormatDateTime(QStringLiteral("dd.mm.yy"), local);
}
