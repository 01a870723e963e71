#include "SDK/TextEncoding.h"

#include "platform/SysUtils.h"

#include <algorithm>
#include <bit>
#include <vector>

const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsSurrogate(char32_t aCode)
{
    return aCode >= 0xD800 && aCode <= 0xDFFF;
}

// A Unicode scalar value: what a UTF-8 sequence or a UTF-16 character may stand for.
bool IsScalarValue(char32_t aCode)
{
    return aCode <= kMaxCodePoint && !IsSurrogate(aCode);
}

void AppendUtf8(QByteArray &aOut, char32_t aCode)
{
    if (aCode < 0x80) {
        aOut += char(aCode);
    } else if (aCode < 0x800) {
        aOut += char(0xC0 | (aCode >> 6));
        aOut += char(0x80 | (aCode & 0x3F));
    } else if (aCode < 0x10000) {
        aOut += char(0xE0 | (aCode >> 12));
        aOut += char(0x80 | ((aCode >> 6) & 0x3F));
        aOut += char(0x80 | (aCode & 0x3F));
    } else {
        aOut += char(0xF0 | (aCode >> 18));
        aOut += char(0x80 | ((aCode >> 12) & 0x3F));
        aOut += char(0x80 | ((aCode >> 6) & 0x3F));
        aOut += char(0x80 | (aCode & 0x3F));
    }
}

// UTF-8 of a UTF-16 text; an unpaired surrogate cannot be written and becomes "?".
QByteArray EncodeUtf8(const QString &aText)
{
    QByteArray out;
    out.reserve(aText.size() * 3);
    const qsizetype n = aText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = aText.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(aText.at(i + 1).unicode())) {
            AppendUtf8(out, QChar::surrogateToUcs4(c, aText.at(i + 1).unicode()));
            ++i;
        } else if (IsSurrogate(c)) {
            out += '?';
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

void AppendUtf16(QString &aOut, char32_t aCode)
{
    if (aCode > 0xFFFF) {
        aOut += QChar(QChar::highSurrogate(aCode));
        aOut += QChar(QChar::lowSurrogate(aCode));
    } else {
        aOut += QChar(char16_t(aCode));
    }
}

// The code point named by the hexadecimal digits of an escape, aFrom..aTo-1 read through
// aCharAt; 0 when they are no number greater than 0 or name no Unicode character.
template <class TCharAt>
char32_t EscapeValue(qsizetype aFrom, qsizetype aTo, TCharAt aCharAt)
{
    if (aFrom >= aTo)
        return 0;
    char32_t value = 0;
    for (qsizetype i = aFrom; i < aTo; ++i) {
        const int d = HexDigit(aCharAt(i));
        if (d < 0)
            return 0;
        value = value * 16 + char32_t(d);
        if (value > kMaxCodePoint)
            return 0;
    }
    return IsSurrogate(value) ? 0 : value;
}

bool IsEscapeWorthy(char32_t aCode)
{
    return aCode == 0x00A9 || aCode == 0x00AE || aCode >= 0x2000;
}

bool IsVariationSelector(char32_t aCode)
{
    return aCode >= 0xFE00 && aCode <= 0xFE0F;
}

bool IsContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// Makes room for aCount more units after aTo in the text being decoded (rarely needed: it
// stays out of the decoding loop).
Q_NEVER_INLINE void GrowDecoded(QString &aOut, char16_t *&aTo, char16_t *&aLimit, qsizetype aCount)
{
    const qsizetype used = aTo - reinterpret_cast<char16_t *>(aOut.data());
    const qsizetype size = std::max(used + aCount, aOut.size() + aOut.size() / 2 + 16);
    aOut.resize(size);
    aTo = reinterpret_cast<char16_t *>(aOut.data()) + used;
    aLimit = reinterpret_cast<char16_t *>(aOut.data()) + size;
}

// Units of text aBytes decode to, one per character (two past U+FFFF), before escapes.
qsizetype DecodedUnitCount(const unsigned char *aBytes, qsizetype aSize)
{
    qsizetype units = aSize;
    for (qsizetype k = 0; k < aSize; ++k) {
        const unsigned char c = aBytes[k];
        units -= IsContinuation(c);
        units += c >= 0xF0;
    }
    return units;
}

// Decoded text written straight into its buffer: every write makes sure of its room, and
// the buffer grows when the first count was short.
class TDecodedText
{
public:
    explicit TDecodedText(qsizetype aUnits) : FOut(aUnits, Qt::Uninitialized)
    {
        FTo = reinterpret_cast<char16_t *>(FOut.data());
        FLimit = FTo + aUnits;
    }

    void Room(qsizetype aCount)
    {
        if (FLimit - FTo < aCount) [[unlikely]]
            GrowDecoded(FOut, FTo, FLimit, aCount);
    }

    void Put(char16_t aUnit)
    {
        Room(1);
        *FTo++ = aUnit;
    }

    void PutAscii(const unsigned char *aFrom, qsizetype aCount)
    {
        Room(aCount);
        for (qsizetype k = 0; k < aCount; ++k)
            *FTo++ = aFrom[k];
    }

    // A character read from a longer sequence: variation selectors are dropped, characters
    // kept as escapes become "[\u" + at least four upper-case hexadecimal digits + "/]".
    void PutCode(char32_t aCode)
    {
        if (IsVariationSelector(aCode))
            return;
        if (IsEscapeWorthy(aCode)) {
            char16_t digits[8];
            int count = 0;
            for (char32_t v = aCode; v != 0 || count < 4; v >>= 4)
                digits[count++] = u"0123456789ABCDEF"[v & 0xF];
            Room(5 + count);
            *FTo++ = u'[';
            *FTo++ = u'\\';
            *FTo++ = u'u';
            while (count > 0)
                *FTo++ = digits[--count];
            *FTo++ = u'/';
            *FTo++ = u']';
        } else if (aCode > 0xFFFF) {
            Room(2);
            *FTo++ = QChar::highSurrogate(aCode);
            *FTo++ = QChar::lowSurrogate(aCode);
        } else {
            Put(char16_t(aCode));
        }
    }

    QString Take()
    {
        FOut.truncate(FTo - reinterpret_cast<char16_t *>(FOut.data()));
        return std::move(FOut);
    }

private:
    QString FOut;
    char16_t *FTo = nullptr;
    char16_t *FLimit = nullptr;
};

// Reads the sequence that the lead byte at aAt announces. Returns how many bytes it takes
// (at least one, all inside aSize); aOk tells whether they make a character, aCode.
qsizetype ReadUtf8Sequence(const unsigned char *aBytes, qsizetype aAt, qsizetype aSize, char32_t &aCode, bool &aOk)
{
    const unsigned char b = aBytes[aAt];
    aCode = 0;
    aOk = false;
    const int announced = std::countl_one(b);
    if (announced < 2 || announced > 7 || aAt + announced > aSize)
        return 1;
    int taken = 1;
    while (taken < announced && IsContinuation(aBytes[aAt + taken]))
        ++taken;
    // A sequence cut short by a byte that is no continuation is broken as a whole: it
    // reads as one "?" rather than as some shorter character.
    const unsigned char *s = aBytes + aAt;
    switch (taken == announced ? taken : 0) {
    case 2:
        aCode = (char32_t(b & 0x1F) << 6) | (s[1] & 0x3F);
        aOk = aCode >= 0x80;
        break;
    case 3:
        aCode = (char32_t(b & 0x0F) << 12) | (char32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
        aOk = aCode >= 0x800 && aCode <= 0xFFFD && !IsSurrogate(aCode);
        break;
    case 4:
        aCode = (char32_t(b & 0x07) << 18) | (char32_t(s[1] & 0x3F) << 12) | (char32_t(s[2] & 0x3F) << 6) |
                (s[3] & 0x3F);
        aOk = aCode >= 0x10000 && aCode <= kMaxCodePoint;
        break;
    default:
        break;
    }
    return taken;
}

// Lenient UTF-8 reading: every malformed piece becomes "?", escape-worthy characters become
// escapes. Every byte read is inside aBytes.
//
// The text is written straight into its buffer, sized by a first pass to one unit per
// character (two past U+FFFF): a receipt decodes a great many texts, and appending through
// the string costs more than the decoding itself.
QString ReadUtf8WithEscapes(QByteArrayView aBytes)
{
    const qsizetype n = aBytes.size();
    const auto *bytes = reinterpret_cast<const unsigned char *>(aBytes.data());
    TDecodedText out(DecodedUnitCount(bytes, n));
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = bytes[i];
        if (b < 0x80) {
            // A run of plain ASCII goes in whole: most of a received text is such runs.
            qsizetype end = i + 1;
            while (end < n && bytes[end] < 0x80)
                ++end;
            out.PutAscii(bytes + i, end - i);
            i = end;
            continue;
        }
        // Two-byte letters (Cyrillic among them) need none of the checks below but the
        // overlong form and the two signs kept as escapes.
        if ((b & 0xE0) == 0xC0 && i + 1 < n && IsContinuation(bytes[i + 1])) {
            const char16_t code = char16_t(((b & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
            if (code >= 0x80 && !IsEscapeWorthy(code)) {
                out.Put(code);
                i += 2;
                continue;
            }
        }
        char32_t code = 0;
        bool ok = false;
        i += ReadUtf8Sequence(bytes, i, n, code, ok);
        if (ok)
            out.PutCode(code);
        else
            out.Put(u'?');
    }
    return out.Take();
}

} // namespace

QByteArray StringToUtf8WithBOM(const QString &aText)
{
    const QByteArray utf8 = EncodeUtf8(aText);
    bool nonAscii = false;
    for (const QChar c : aText) {
        if (c.unicode() >= 0x80) {
            nonAscii = true;
            break;
        }
    }
    QByteArray out;
    bool replaced = false;
    if (!utf8.contains("[\\u")) {
        out = utf8;
    } else {
        out.reserve(utf8.size());
        const qsizetype n = utf8.size();
        // The "/]" after the last "[\u" met; later ones can only share it or lie further on.
        qsizetype closeAt = -1;
        qsizetype i = 0;
        while (i < n) {
            const qsizetype open = utf8.indexOf("[\\u", i);
            if (open < 0) {
                out.append(utf8.constData() + i, n - i);
                break;
            }
            out.append(utf8.constData() + i, open - i);
            if (closeAt >= 0 && closeAt < open + 3)
                closeAt = -1;
            if (closeAt < 0)
                closeAt = utf8.indexOf("/]", open + 3);
            const char32_t code = closeAt < 0 ? 0 : EscapeValue(open + 3, closeAt, [&](qsizetype k) {
                return char16_t(static_cast<unsigned char>(utf8[k]));
            });
            if (code == 0) {
                out.append("[\\u");
                i = open + 3;
                continue;
            }
            AppendUtf8(out, code);
            replaced = true;
            i = closeAt + 2;
            closeAt = -1;
        }
    }
    if ((nonAscii || replaced) && !out.startsWith(kUtf8Bom))
        out.prepend(kUtf8Bom);
    return out;
}

QString Utf8OrAnsiToString(QByteArrayView aBytes)
{
    if (aBytes.size() >= 2 && aBytes[0] == '{')
        return ReadUtf8WithEscapes(aBytes);
    if (aBytes.size() >= 3 && aBytes.first(3) == QByteArrayView(kUtf8Bom))
        return ReadUtf8WithEscapes(aBytes.sliced(3));
    return CP1251ToWide(aBytes);
}

void ReadBufString(QByteArrayView aBuffer, Int64 &aPosition, QString &aText, Int64 aLength, Int64 aMaxLength)
{
    // The length comes from received data: it must be within the caller's limit and within
    // the bytes actually there.
    if (aLength > aMaxLength || aLength < 0 ||
        (aLength > 0 && (aPosition < 0 || aPosition > aBuffer.size() || aLength > aBuffer.size() - aPosition)))
        throw Exception(QStringLiteral("Длина строки превышает максимальное значение"));
    if (aLength == 0) {
        aText.clear();
        return;
    }
    aText = Utf8OrAnsiToString(aBuffer.sliced(aPosition, aLength));
    aPosition += aLength;
}

bool DecodeUnicodeEscapes(QString &aText)
{
    const QLatin1String open("[\\u");
    const QLatin1String close("/]");
    qsizetype at = aText.indexOf(open);
    if (at < 0)
        return false;
    QString out;
    out.reserve(aText.size());
    bool replaced = false;
    qsizetype i = 0;
    qsizetype closeAt = -1;
    while (at >= 0) {
        out += QStringView(aText).mid(i, at - i);
        if (closeAt >= 0 && closeAt < at + 3)
            closeAt = -1;
        if (closeAt < 0)
            closeAt = aText.indexOf(close, at + 3);
        const char32_t code =
            closeAt < 0 ? 0 : EscapeValue(at + 3, closeAt, [&](qsizetype k) { return aText.at(k).unicode(); });
        if (code == 0) {
            out += open;
            i = at + 3;
        } else {
            AppendUtf16(out, code);
            replaced = true;
            i = closeAt + 2;
            closeAt = -1;
        }
        at = aText.indexOf(open, i);
    }
    out += QStringView(aText).mid(i);
    if (replaced)
        aText = out;
    return replaced;
}

QString UrlEncodeCyr(const QString &aText)
{
    static const QLatin1String kKept("!#$%*,-./:;@[]_~");
    static const char kHex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(aText.size() * 3);
    auto byte = [&out](unsigned aByte) {
        out += QLatin1Char('%');
        out += QLatin1Char(kHex[(aByte >> 4) & 0xF]);
        out += QLatin1Char(kHex[aByte & 0xF]);
    };
    const qsizetype n = aText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = aText[i].unicode();
        if (c == u' ') {
            out += QLatin1Char('+');
            continue;
        }
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || (c < 0x80 && kKept.contains(QLatin1Char(char(c))))) {
            out += QChar(c);
            continue;
        }
        // Everything else as the percent-escaped bytes of its UTF-8 form, which is what the
        // peers decode (the Russian letters and "№" come out as they always did). A code
        // point is written whole, from both halves of a surrogate pair; a lone half has no
        // UTF-8 form and is written as the replacement character.
        char32_t code = c;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(aText[i + 1].unicode())) {
            code = QChar::surrogateToUcs4(c, aText[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            byte(code);
        } else if (code < 0x800) {
            byte(0xC0 | (code >> 6));
            byte(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            byte(0xE0 | (code >> 12));
            byte(0x80 | ((code >> 6) & 0x3F));
            byte(0x80 | (code & 0x3F));
        } else {
            byte(0xF0 | (code >> 18));
            byte(0x80 | ((code >> 12) & 0x3F));
            byte(0x80 | ((code >> 6) & 0x3F));
            byte(0x80 | (code & 0x3F));
        }
    }
    return out;
}

bool Utf8ToWideStrict(QByteArrayView aBytes, QString &aText)
{
    aText.clear();
    const qsizetype n = aBytes.size();
    // Room for one unit per character (two past U+FFFF), not per byte: a text in Cyrillic
    // takes two bytes a letter, and a receipt holds a great many such texts. Escapes, rare,
    // let the string grow as it must.
    qsizetype units = n;
    for (qsizetype k = 0; k < n; ++k) {
        const unsigned char c = static_cast<unsigned char>(aBytes[k]);
        units -= IsContinuation(c);
        units += c >= 0xF0;
    }
    QString out;
    out.reserve(units);
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = static_cast<unsigned char>(aBytes[i]);
        int length;
        char32_t code;
        if (b < 0x80) {
            length = 1;
            code = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            code = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            code = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            code = b & 0x07;
        } else {
            return false; // stray continuation, overlong two-byte lead, or a lead beyond U+10FFFF
        }
        if (i + length > n)
            return false;
        for (int k = 1; k < length; ++k) {
            const unsigned char c = static_cast<unsigned char>(aBytes[i + k]);
            if (!IsContinuation(c))
                return false;
            code = (code << 6) | (c & 0x3F);
        }
        static constexpr char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kMinimum[length] || !IsScalarValue(code) || code == 0xFFFE || code == 0xFFFF)
            return false;
        AppendUtf16(out, code);
        i += length;
    }
    aText = out;
    return true;
}

QString UrlDecodeUtf8(const QString &aText)
{
    QByteArray bytes;
    bytes.reserve(aText.size());
    bool decoded = false;
    const qsizetype n = aText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = aText.at(i).unicode();
        if (c == u'%' && i + 2 < n && HexDigit(aText.at(i + 1).unicode()) >= 0 &&
            HexDigit(aText.at(i + 2).unicode()) >= 0) {
            bytes += char(HexDigit(aText.at(i + 1).unicode()) * 16 + HexDigit(aText.at(i + 2).unicode()));
            decoded = true;
            i += 2;
        } else if (c == u'+') {
            bytes += ' ';
        } else if (c == 0) {
            continue;
        } else if (c < 0x80) {
            bytes += char(c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(aText.at(i + 1).unicode())) {
            // Characters that were not escaped stay what they are.
            AppendUtf8(bytes, QChar::surrogateToUcs4(c, aText.at(i + 1).unicode()));
            ++i;
        } else if (IsSurrogate(c)) {
            return aText; // an unpaired surrogate has no UTF-8 form
        } else {
            AppendUtf8(bytes, c);
        }
    }
    if (!decoded)
        return aText;
    QString out;
    if (!Utf8ToWideStrict(bytes, out))
        return aText;
    return out;
}

namespace {

// RFC 3492 parameters.
constexpr uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72, kInitialN = 128;

uint32_t Adapt(uint32_t aDelta, uint32_t aNumPoints, bool aFirstTime)
{
    aDelta = aFirstTime ? aDelta / kDamp : aDelta / 2;
    aDelta += aDelta / aNumPoints;
    uint32_t k = 0;
    while (aDelta > ((kBase - kTMin) * kTMax) / 2) {
        aDelta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * aDelta / (aDelta + kSkew);
}

uint32_t PunycodeDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 26;
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a';
    return kBase;
}

bool DecodePunycode(const QString &aLabel, QString &aText)
{
    constexpr uint32_t kMaxInt = 0xFFFFFFFFu;
    std::vector<char32_t> out;
    qsizetype b = aLabel.lastIndexOf(QLatin1Char('-'));
    if (b < 0)
        b = 0;
    for (qsizetype j = 0; j < b; ++j) {
        const char16_t c = aLabel.at(j).unicode();
        if (c >= 0x80)
            return false;
        out.push_back(c);
    }
    uint32_t n = kInitialN, i = 0, bias = kInitialBias;
    const qsizetype length = aLabel.size();
    for (qsizetype in = b > 0 ? b + 1 : 0; in < length;) {
        const uint32_t oldi = i;
        uint32_t w = 1;
        for (uint32_t k = kBase;; k += kBase) {
            if (in >= length)
                return false; // truncated number
            const uint32_t digit = PunycodeDigit(aLabel.at(in++).unicode());
            if (digit >= kBase)
                return false;
            if (digit > (kMaxInt - i) / w)
                return false;
            i += digit * w;
            const uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
            if (digit < t)
                break;
            if (w > kMaxInt / (kBase - t))
                return false;
            w *= kBase - t;
        }
        const uint32_t count = static_cast<uint32_t>(out.size()) + 1;
        bias = Adapt(i - oldi, count, oldi == 0);
        if (i / count > kMaxInt - n)
            return false;
        n += i / count;
        i %= count;
        // Only characters beyond ASCII are coded; anything that is no Unicode character fails.
        if (n < 0x80 || !IsScalarValue(n))
            return false;
        out.insert(out.begin() + i, n);
        ++i;
    }
    aText.clear();
    for (const char32_t c : out)
        AppendUtf16(aText, c);
    return true;
}

bool IsPunycodeLabelChar(char16_t c)
{
    return c == u'-' || (c >= u'0' && c <= u'9') || (c >= 0x41 && c <= 0x7A);
}

} // namespace

QString PunycodeLabelToText(const QString &aLabel, bool aKeepPrefix)
{
    QString text;
    if (DecodePunycode(aLabel, text))
        return text;
    return aKeepPrefix ? QLatin1String("xn--") + aLabel : aLabel;
}

QString DecodePunycodeLabels(const QString &aText)
{
    const QLatin1String prefix("xn--");
    qsizetype at = aText.indexOf(prefix);
    if (at < 0)
        return aText;
    QString out = aText.left(at);
    const qsizetype n = aText.size();
    while (at >= 0) {
        const qsizetype start = at + prefix.size();
        qsizetype end = start;
        while (end < n && IsPunycodeLabelChar(aText.at(end).unicode()))
            ++end;
        if (end > start)
            out += PunycodeLabelToText(aText.mid(start, end - start), true);
        at = aText.indexOf(prefix, end);
        out += QStringView(aText).mid(end, (at < 0 ? n : at) - end);
    }
    return out;
}

QString DecodeUrlForDisplay(const QString &aUrl)
{
    return DecodePunycodeLabels(UrlDecodeUtf8(aUrl));
}

QString Base64Encode(QByteArrayView aBytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const qsizetype n = aBytes.size();
    const qsizetype expected = 4 * ((n + 2) / 3);
    QString out(expected, Qt::Uninitialized);
    QChar *dst = out.data();
    qsizetype written = 0;
    auto put = [&](char c) {
        if (written >= expected)
            throw Exception(QStringLiteral("Calculated length exceeded (expected %1, got more)").arg(expected));
        dst[written++] = QLatin1Char(c);
    };
    for (qsizetype i = 0; i < n; i += 3) {
        const uint32_t b0 = static_cast<unsigned char>(aBytes[i]);
        const uint32_t b1 = i + 1 < n ? static_cast<unsigned char>(aBytes[i + 1]) : 0;
        const uint32_t b2 = i + 2 < n ? static_cast<unsigned char>(aBytes[i + 2]) : 0;
        const uint32_t v = (b0 << 16) | (b1 << 8) | b2;
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put(i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=');
        put(i + 2 < n ? kAlphabet[v & 63] : '=');
    }
    if (written != expected)
        throw Exception(QStringLiteral("Calculated length not met (expected %1, got %2)").arg(expected).arg(written));
    return out;
}

QByteArray Base64Decode(const QString &aText)
{
    constexpr int kPad = 64;
    auto value = [](char16_t c) -> int {
        if (c >= u'A' && c <= u'Z')
            return c - u'A';
        if (c >= u'a' && c <= u'z')
            return c - u'a' + 26;
        if (c >= u'0' && c <= u'9')
            return c - u'0' + 52;
        if (c == u'+')
            return 62;
        if (c == u'/')
            return 63;
        if (c == u'=')
            return kPad;
        return -1;
    };
    QByteArray out;
    out.reserve(aText.size() * 3 / 4);
    int group[4];
    int filled = 0;
    for (const QChar ch : aText) {
        const int v = value(ch.unicode());
        if (v < 0)
            continue;
        group[filled++] = v;
        if (filled < 4)
            continue;
        filled = 0;
        auto bits = [](int aValue) { return aValue == kPad ? 0 : aValue; };
        const uint32_t word = (uint32_t(bits(group[0])) << 18) | (uint32_t(bits(group[1])) << 12) |
                              (uint32_t(bits(group[2])) << 6) | uint32_t(bits(group[3]));
        out += char((word >> 16) & 0xFF);
        if (group[2] == kPad)
            break;
        out += char((word >> 8) & 0xFF);
        if (group[3] == kPad)
            break;
        out += char(word & 0xFF);
    }
    return out;
}
