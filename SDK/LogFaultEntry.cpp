/*
 * Builds one log entry for a fault in fixed stack buffers and writes it straight to a file
 * descriptor, so it works where locks and allocation are forbidden. WriteFaultEntry looks up the
 * faulting address, collects stamp and text as UTF-16 in a TFaultText, turns that into bytes and
 * hands them to WriteAll. The stamp needs the local UTC offset, which RefreshFaultClock must have
 * stored in the current TLogServices beforehand, in normal context; the fault path only reads it.
 */
#include "SDK/LogFaultEntry.h"

#include "SDK/LogServices.h"
#include "platform/StackTrace.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <unistd.h>

namespace {

// Everything below runs inside a signal handler: no allocation, no locks, no Qt.

struct TFaultText
{
    char16_t Buf[2048];
    size_t Len = 0;

    // Units beyond the 2048th are dropped, so a very long symbol name cuts the entry short instead
    // of overrunning the buffer.
    void Char(char16_t c)
    {
        if (Len < sizeof Buf / sizeof Buf[0])
            Buf[Len++] = c;
    }
    // UTF-8 in, UTF-16 out; a broken sequence becomes U+FFFD.
    void Utf8(const char *s)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(s ? s : "");
        while (*p) {
            unsigned cp = *p;
            int more = 0;
            if (cp >= 0xF0 && cp < 0xF8) {
                cp &= 0x07;
                more = 3;
            } else if (cp >= 0xE0) {
                cp &= 0x0F;
                more = 2;
            } else if (cp >= 0xC0) {
                cp &= 0x1F;
                more = 1;
            } else if (cp >= 0x80) {
                cp = 0xFFFD;
            }
            ++p;
            // The byte that breaks a sequence is not consumed; the outer loop takes it as a new
            // lead byte. The terminating zero is no continuation byte either, so a sequence cut
            // off at the end cannot run past the string.
            for (; more > 0; --more, ++p) {
                if ((*p & 0xC0) != 0x80) {
                    cp = 0xFFFD;
                    break;
                }
                cp = (cp << 6) | (*p & 0x3F);
            }
            // Above U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, giving
            // 0xD83D and 0xDE00.
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                cp -= 0x10000;
                Char(static_cast<char16_t>(0xD800 + (cp >> 10)));
                Char(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
            } else {
                Char(static_cast<char16_t>(cp > 0xFFFF ? 0xFFFD : cp));
            }
        }
    }
    void Two(int v)
    {
        Char(static_cast<char16_t>('0' + (v / 10) % 10));
        Char(static_cast<char16_t>('0' + v % 10));
    }
    void Number(long v)
    {
        char d[24];
        int n = 0;
        const bool neg = v < 0;
        // Negating in unsigned arithmetic keeps the lowest long value free of signed overflow.
        unsigned long u = neg ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
        // Digits come out lowest first and are sent in reverse below; the do loop makes zero print
        // as "0".
        do {
            d[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u && n < 23);
        if (neg)
            Char('-');
        while (n > 0)
            Char(static_cast<char16_t>(d[--n]));
    }
};

// The default time stamp "[dd/mm hh:nn:ss]: " from the real-time clock and the cached offset.
void FaultStamp(TFaultText &aOut)
{
    struct timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // The offset the log services keep (two atomic reads: fit for a signal handler).
    const TLogServices *set = TLogServices::Current();
    // With no log set the stamp shows UTC.
    const long long local = static_cast<long long>(ts.tv_sec) + (set ? set->FaultUtcOffset.load() : 0);
    long long days = local / 86400;
    long long secs = local % 86400;
    // Division truncates toward zero, so a local time of -1 gives day 0, second -1; this turns it
    // into day -1, second 86399.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    days += 719468;
    // Years are counted from 1 March, which puts the leap day last. Day 0 becomes 719468: era 4,
    // doe 135080, yoe 369, doy 306, mp 10, hence 1 January.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    aOut.Char('[');
    aOut.Two(day);
    aOut.Char('/');
    aOut.Two(month);
    aOut.Char(' ');
    aOut.Two(static_cast<int>(secs / 3600));
    aOut.Char(':');
    aOut.Two(static_cast<int>(secs / 60 % 60));
    aOut.Char(':');
    aOut.Two(static_cast<int>(secs % 60));
    aOut.Utf8("]: ");
}

} // namespace

// Continues after short writes and interrupted calls. On false, part of the data may already be in
// the file.
bool WriteAll(int aFd, const char *aData, size_t aSize) noexcept
{
    while (aSize > 0) {
        const ssize_t n = ::write(aFd, aData, aSize);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        aData += n;
        aSize -= static_cast<size_t>(n);
    }
    return true;
}

// localtime_r may take locks, so this must not be called from the signal handler. A later change
// of offset, such as daylight saving, shows in fault stamps only after another call.
void RefreshFaultClock() noexcept
{
    const time_t t = ::time(nullptr);
    struct tm lt{};
    TLogServices *set = TLogServices::Current();
    if (set && ::localtime_r(&t, &lt))
        set->FaultUtcOffset.store(lt.tm_gmtoff);
}

void WriteFaultEntry(int aFd, void *aAddress) noexcept
{
    TAddressInfo where;
    LookupAddress(aAddress, where);
    const char *module = where.Module ? std::strrchr(where.Module, '/') : nullptr;
    module = module ? module + 1 : (where.Module ? where.Module : "");
    TFaultText t;
    FaultStamp(t);
    t.Utf8("SystemError\r\n!!! Global Exception occured in Module \"");
    t.Utf8(module);
    t.Utf8("\", Procedure \"");
    // Demangling would allocate; the mangled name still identifies the function.
    t.Utf8(where.Symbol);
    t.Utf8("\", Unit \"\" Line ");
    t.Number(0);
    t.Utf8("\r\n");
    char bytes[sizeof t.Buf];
    // Low byte first, whatever the machine's byte order: "[" becomes 5B 00.
    for (size_t i = 0; i < t.Len; ++i) {
        bytes[2 * i] = static_cast<char>(t.Buf[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(t.Buf[i] >> 8);
    }
    WriteAll(aFd, bytes, t.Len * 2);
}

