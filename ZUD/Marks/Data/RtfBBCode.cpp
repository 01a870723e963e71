#include "ZUD/Marks/Data/RtfBBCode.h"

#include "SDK/TextEncoding.h"

#include "platform/CodePage1251.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// The characters of code page 1251, filled once.
const std::array<char16_t, 256> &RtfCodePageTable()
{
    static const std::array<char16_t, 256> table = [] { // static: constant
        std::array<char16_t, 256> t{};
        QByteArray all(256, '\0');
        for (int i = 0; i < 256; ++i)
            all[i] = static_cast<char>(i);
        const QString wide = CP1251ToWide(all);
        for (int i = 0; i < 256; ++i)
            t[i] = i < wide.size() ? wide[i].unicode() : u'?';
        return t;
    }();
    return table;
}

// What an ASCII character does to the walk: it ends a run of plain text, is a control
// character (no text of the note), or ends a control word.
enum : std::uint8_t { kRtfEndsText = 1, kRtfControl = 2, kRtfEndsWord = 4 };
constexpr std::array<std::uint8_t, 128> kRtfClass = [] {
    std::array<std::uint8_t, 128> t{};
    for (int c = 0; c <= 31; ++c)
        t[static_cast<size_t>(c)] = kRtfControl;
    for (const char c : {'{', '}', '\\'})
        t[static_cast<size_t>(c)] = kRtfEndsText | kRtfEndsWord;
    for (const char c : {' ', '\t', '\r', '\n'})
        t[static_cast<size_t>(c)] |= kRtfEndsWord;
    return t;
}();

std::uint8_t RtfClass(char16_t aChar)
{
    return aChar < 128 ? kRtfClass[aChar] : 0;
}

bool RtfIsBlank(QChar aChar)
{
    const char16_t c = aChar.unicode();
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool RtfIsDigit(QChar aChar)
{
    return aChar.unicode() >= u'0' && aChar.unicode() <= u'9';
}

// A word's number after its name: digits only, at most nine of them.
bool RtfWordNumber(QStringView aWord, qsizetype aFrom, qint64 &aNumber)
{
    const qsizetype n = aWord.size() - aFrom;
    if (n <= 0 || n > 9)
        return false;
    qint64 v = 0;
    for (qsizetype i = aFrom; i < aWord.size(); ++i) {
        if (!RtfIsDigit(aWord[i]))
            return false;
        v = v * 10 + (aWord[i].unicode() - u'0');
    }
    aNumber = v;
    return true;
}

QString RtfHexColour(int aRed, int aGreen, int aBlue)
{
    static constexpr char kHex[] = "0123456789ABCDEF"; // static: constant
    QString s(7, QLatin1Char('#'));
    const int parts[3] = {aRed, aGreen, aBlue};
    for (int i = 0; i < 3; ++i) {
        s[1 + 2 * i] = QLatin1Char(kHex[(parts[i] >> 4) & 15]);
        s[2 + 2 * i] = QLatin1Char(kHex[parts[i] & 15]);
    }
    return s;
}

// The integer after aName in a lower-cased colour entry, up to the next backslash.
int RtfColourPart(QStringView aEntry, QLatin1StringView aName)
{
    const qsizetype at = aEntry.indexOf(aName);
    if (at < 0)
        return 0;
    const qsizetype from = at + aName.size();
    qsizetype to = aEntry.indexOf(QLatin1Char('\\'), from);
    if (to < 0)
        to = aEntry.size();
    const QStringView digits = aEntry.mid(from, to - from).trimmed();
    if (digits.isEmpty() || digits.size() > 9)
        return 0;
    qint64 v = 0;
    for (QChar c : digits) {
        if (!RtfIsDigit(c))
            return 0;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v > 255 ? 255 : static_cast<int>(v);
}

// Whether a control word starts with aPrefix, compared in place.
bool RtfWordStarts(QStringView aWord, QStringView aPrefix)
{
    return aWord.size() >= aPrefix.size() && std::equal(aPrefix.begin(), aPrefix.end(), aWord.begin());
}

// What the walk writes for the style words and the open size, colour and background tags.
// Text goes straight into the result's buffer, which grows by doubling: most pieces are a
// few characters, too short to pay for an append of their own.
struct TRtfWriter
{
    QString Out;
    char16_t *Data = nullptr;
    qsizetype Size = 0;
    const QStringList &Colors;
    qint64 SizeOpen = 0;
    qint64 ColorOpen = 0;
    qint64 BgOpen = 0;

    TRtfWriter(const QStringList &aColors, qsizetype aExpected) : Colors(aColors) { Room(aExpected); }

    void Room(qsizetype aMore)
    {
        if (Size + aMore <= Out.size())
            return;
        Out.resize(std::max(Out.size() * 2, Size + aMore));
        Data = reinterpret_cast<char16_t *>(Out.data());
    }

    // The text written so far, as a string.
    void Finish() { Out.resize(Size); }

    void Put(char16_t aChar)
    {
        Room(1);
        Data[Size++] = aChar;
    }

    void Put(QStringView aText)
    {
        Room(aText.size());
        std::copy(aText.utf16(), aText.utf16() + aText.size(), Data + Size);
        Size += aText.size();
    }

    QStringView Colour(qint64 aIndex) const
    {
        return aIndex < Colors.size() ? QStringView(Colors[static_cast<qsizetype>(aIndex)]) : QStringView();
    }

    void Open(qint64 &aCounter, QStringView aName, QStringView aValue)
    {
        if (aCounter > 0) {
            Close(aCounter, aName);
        }
        Put(u'[');
        Put(aName);
        Put(u'=');
        Put(aValue);
        Put(u']');
        ++aCounter;
    }

    void Close(qint64 &aCounter, QStringView aName)
    {
        Put(u"[/");
        Put(aName);
        Put(u']');
        --aCounter;
    }

    void Word(QStringView aWord)
    {
        struct TPlain
        {
            QStringView Word;
            QStringView Tag;
        };
        static constexpr TPlain kPlain[] = {// static: constant
                                            {u"b", u"[b]"},         {u"b0", u"[/b]"},       {u"i", u"[i]"},
                                            {u"i0", u"[/i]"},       {u"ul", u"[u]"},        {u"ul0", u"[/u]"},
                                            {u"ulnone", u"[/u]"},   {u"strike", u"[s]"},    {u"strike0", u"[/s]"},
                                            {u"par", u"\r\n"}};
        if (aWord.isEmpty())
            return;
        for (const TPlain &p : kPlain)
            if (p.Word.size() == aWord.size() && std::equal(p.Word.begin(), p.Word.end(), aWord.begin())) {
                Put(p.Tag);
                return;
            }
        qint64 n = 0;
        if (RtfWordStarts(aWord, u"fs") && RtfWordNumber(aWord, 2, n)) {
            char16_t digits[12];
            qsizetype at = 12;
            for (qint64 v = n / 2; at == 12 || v > 0; v /= 10)
                digits[--at] = static_cast<char16_t>(u'0' + v % 10);
            Open(SizeOpen, u"size", QStringView(digits + at, 12 - at));
            return;
        }
        const auto colour = [&](QStringView aPrefix, qint64 &aCounter, QStringView aTag) {
            if (!RtfWordStarts(aWord, aPrefix) || !RtfWordNumber(aWord, aPrefix.size(), n))
                return false;
            if (n > 0)
                Open(aCounter, aTag, Colour(n));
            else
                Close(aCounter, aTag);
            return true;
        };
        if (colour(u"cf", ColorOpen, u"color"))
            return;
        colour(u"highlight", BgOpen, u"bgcolor");
    }
};

} // namespace

QStringList ParseRTFColorTable(QStringView aRtf)
{
    QStringList colors;
    const qsizetype at = aRtf.indexOf(QLatin1StringView("{\\colortbl"));
    if (at < 0)
        return colors;
    const qsizetype from = at + 10;
    qsizetype end = aRtf.indexOf(QLatin1Char('}'), from);
    if (end < 0)
        end = aRtf.size();
    const QStringView table = aRtf.mid(from, end - from);
    qsizetype pos = 0;
    while (pos <= table.size() && colors.size() < kRtfMaxColors) {
        qsizetype semi = table.indexOf(QLatin1Char(';'), pos);
        const bool last = semi < 0;
        if (last)
            semi = table.size();
        const QString entry = table.mid(pos, semi - pos).toString().toLower().trimmed();
        // Every entry ends with ";"; text after the last one counts only when it holds something.
        if (last && entry.isEmpty())
            break;
        colors.append(RtfHexColour(RtfColourPart(entry, QLatin1StringView("\\red")),
                                   RtfColourPart(entry, QLatin1StringView("\\green")),
                                   RtfColourPart(entry, QLatin1StringView("\\blue"))));
        if (last)
            break;
        pos = semi + 1;
    }
    return colors;
}

namespace {

// A hex escape at aAt ("\'hh"): its character in the code page, or -1.
int RtfHexAt(QStringView aRtf, qsizetype aAt, const std::array<char16_t, 256> &aCodePage)
{
    const qsizetype n = aRtf.size();
    if (aAt + 3 >= n || aRtf[aAt] != QLatin1Char('\\') || aRtf[aAt + 1] != QLatin1Char('\''))
        return -1;
    const int hi = HexDigit(aRtf[aAt + 2].unicode());
    const int lo = HexDigit(aRtf[aAt + 3].unicode());
    if (hi < 0 || lo < 0)
        return -1;
    return aCodePage[hi * 16 + lo];
}

// A "\uN" escape whose number starts at aFrom: aChar gets its character (or the stand-in
// after it when the number is unreadable, or -1); returns where the text goes on.
qsizetype ReadRtfUnicode(QStringView aRtf, qsizetype aFrom, const std::array<char16_t, 256> &aCodePage, int &aChar)
{
    const qsizetype n = aRtf.size();
    qsizetype j = aFrom;
    const bool negative = aRtf[j] == QLatin1Char('-');
    if (negative)
        ++j;
    const qsizetype digitsFrom = j;
    qint64 v = 0;
    while (j < n && RtfIsDigit(aRtf[j])) {
        if (v <= 1000000)
            v = v * 10 + (aRtf[j].unicode() - u'0');
        ++j;
    }
    bool readable = j > digitsFrom && v <= 65535;
    if (negative)
        v = 65536 - v;
    readable = readable && v >= 0 && v <= 65535;
    // A blank ends the number; then comes the stand-in character for readers that
    // do not know the escape: one character, or one hex escape, never a group
    // brace or a control word.
    if (j < n && aRtf[j] == QLatin1Char(' '))
        ++j;
    int fallback = -1;
    if (j < n) {
        const int hex = RtfHexAt(aRtf, j, aCodePage);
        if (hex >= 0) {
            fallback = hex;
            j += 4;
        } else if (aRtf[j] != QLatin1Char('\\') && aRtf[j] != QLatin1Char('{') && aRtf[j] != QLatin1Char('}')) {
            fallback = aRtf[j].unicode();
            ++j;
        }
    }
    aChar = readable ? static_cast<int>(v) : fallback;
    return j;
}

// Plain text from aFrom up to the next brace or backslash (a backslash that ends the text is
// text itself), written when it is of the body, its control characters (the line breaks of
// the file) left out; returns where it ends.
qsizetype RtfPlainRun(QStringView aRtf, qsizetype aFrom, bool aBody, TRtfWriter &aWriter)
{
    const char16_t *const s = aRtf.utf16();
    const qsizetype n = aRtf.size();
    if (s[aFrom] == u'\\') {
        if (aBody)
            aWriter.Put(u'\\');
        return aFrom + 1;
    }
    qsizetype from = aFrom;
    qsizetype j = aFrom;
    for (; j < n; ++j) {
        const std::uint8_t kind = RtfClass(s[j]) & (kRtfEndsText | kRtfControl);
        if (kind == 0)
            continue;
        if (kind & kRtfEndsText)
            break;
        if (aBody)
            aWriter.Put(QStringView(s + from, j - from));
        from = j + 1;
    }
    if (aBody)
        aWriter.Put(QStringView(s + from, j - from));
    return j;
}

} // namespace

QString RTFToBBCode(QStringView aRtf)
{
    const QStringList colors = ParseRTFColorTable(aRtf);
    const auto &codePage = RtfCodePageTable();
    TRtfWriter w(colors, aRtf.size() / 2);
    qint64 depth = 0;
    const qsizetype n = aRtf.size();
    qsizetype i = 0;
    const auto text = [&](char16_t aChar) {
        if (depth == 1 && aChar > 31)
            w.Put(aChar);
    };
    const auto hexAt = [&](qsizetype aAt) { return RtfHexAt(aRtf, aAt, codePage); };
    while (i < n) {
        const QChar c = aRtf[i];
        if (c == QLatin1Char('{')) {
            ++depth;
            ++i;
            continue;
        }
        if (c == QLatin1Char('}')) {
            --depth;
            ++i;
            continue;
        }
        if (c != QLatin1Char('\\') || i + 1 >= n) {
            i = RtfPlainRun(aRtf, i, depth == 1, w);
            continue;
        }
        const QChar next = aRtf[i + 1];
        if (next == QLatin1Char('\'')) {
            const int ch = hexAt(i);
            if (ch < 0) {
                text(c.unicode());
                ++i;
            } else {
                text(static_cast<char16_t>(ch));
                i += 4;
            }
            continue;
        }
        if (next == QLatin1Char('-') || next == QLatin1Char('\\') || next == QLatin1Char('_')
            || next == QLatin1Char('{') || next == QLatin1Char('}')) {
            text(next.unicode());
            i += 2;
            continue;
        }
        if (next == QLatin1Char('u') && i + 2 < n && (aRtf[i + 2] == QLatin1Char('-') || RtfIsDigit(aRtf[i + 2]))) {
            int ch = -1;
            const qsizetype j = ReadRtfUnicode(aRtf, i + 2, codePage, ch);
            if (ch >= 0)
                text(static_cast<char16_t>(ch));
            i = j;
            continue;
        }
        // A control word up to the next brace, backslash or blank; one blank after it is
        // part of it.
        qsizetype j = i + 1;
        while (j < n && !(RtfClass(aRtf[j].unicode()) & kRtfEndsWord))
            ++j;
        const QStringView word = aRtf.mid(i + 1, j - i - 1);
        if (j < n && RtfIsBlank(aRtf[j]))
            ++j;
        qint64 skip = 0;
        if (RtfWordStarts(word, u"bin") && RtfWordNumber(word, 3, skip)) {
            // Raw bytes follow; they are no text of the note.
            j = skip >= n - j ? n : j + static_cast<qsizetype>(skip);
        } else {
            w.Word(word);
        }
        i = j;
    }
    w.Finish();
    if (w.Out.endsWith(QLatin1StringView("\r\n")))
        w.Out.chop(2);
    for (qint64 k = 0; k < w.SizeOpen; ++k)
        w.Out += QLatin1StringView("[/size]");
    for (qint64 k = 0; k < w.ColorOpen; ++k)
        w.Out += QLatin1StringView("[/color]");
    for (qint64 k = 0; k < w.BgOpen; ++k)
        w.Out += QLatin1StringView("[/bgcolor]");
    return w.Out;
}

QString EscapeNoteText(const QString &aText)
{
    if (!aText.contains(QLatin1Char('[')))
        return aText;
    QString out;
    out.reserve(aText.size() + 16);
    for (const QChar ch : aText) {
        out += ch;
        if (ch == QLatin1Char('['))
            out += QChar(kNoteBracketGuard);
    }
    return out;
}

QString UnguardNoteBrackets(QStringView aBBCode)
{
    QString out = aBBCode.toString();
    out.replace(QStringLiteral("[") + QChar(kNoteBracketGuard), QStringLiteral("["));
    return out;
}
