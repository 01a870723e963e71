#pragma once
// Decimal numbers read straight from text, without the locale machinery of QString::toInt:
// hot loops (tags read for thousands of notes) call these per value.
#include <QStringView>

#include <cstdint>
#include <limits>
#include <optional>

inline bool IsAsciiSpace(QChar aChar)
{
    const char16_t c = aChar.unicode();
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// The base-10 integer in aText as QString::toLongLong reads it: ASCII white space around it,
// an optional '+' or '-', at least one digit and nothing else; nullopt otherwise or on
// overflow. aMinus, when given, tells whether the sign was '-'.
inline std::optional<std::int64_t> DecimalValue(QStringView aText, bool *aMinus = nullptr)
{
    qsizetype b = 0;
    qsizetype e = aText.size();
    while (b < e && IsAsciiSpace(aText[b]))
        ++b;
    while (e > b && IsAsciiSpace(aText[e - 1]))
        --e;
    bool negative = false;
    if (b < e && (aText[b] == u'+' || aText[b] == u'-')) {
        negative = aText[b] == u'-';
        ++b;
    }
    if (aMinus)
        *aMinus = negative;
    if (b == e)
        return std::nullopt;
    // Accumulated as a negative number so that the lowest value fits.
    std::int64_t v = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (; b < e; ++b) {
        const char16_t c = aText[b].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int d = c - u'0';
        if (v < (kMin + d) / 10)
            return std::nullopt;
        v = v * 10 - d;
    }
    if (!negative) {
        if (v == kMin)
            return std::nullopt;
        v = -v;
    }
    return v;
}

// The value when it is a decimal integer that T holds; nullopt otherwise (as toInt and
// toUInt refuse a value outside their type, and toUInt any '-', even "-0").
template <typename T>
inline std::optional<T> DecimalValueOf(QStringView aText)
{
    bool minus = false;
    const auto v = DecimalValue(aText, &minus);
    if (!v || (minus && !std::numeric_limits<T>::is_signed) || *v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (*v > 0 && static_cast<std::uint64_t>(*v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
        return std::nullopt;
    return static_cast<T>(*v);
}
