/*
 * Reads HTML text block by block from one buffer with a moving read position, and turns entities
 * and colour texts into characters and colours through two hash tables built on first use. Next
 * repeats ReadBlock, which clears the current block, moves the position past the next text,
 * comment or tag and fills the block fields again. A conditional comment goes on to
 * ReadConditional, which picks a branch, places it before the unread text and has the loop read
 * on. Conditionals and callers' put-back text draw on one budget of characters. Since the block
 * fields are reused, a caller takes what it needs from a block before calling Next again.
 */
#include "SDK/HtmlParser.h"

#include "SDK/Log.h"
#include "SDK/TextUtils.h"
#include "SDK/UnitNumLogicAnalyse.h"

#include <QHash>

#include <algorithm>

#include <array>
#include <vector>

namespace {

// ------------------------------------------------------------------------- tables

struct TEntityTable
{
    // The keys keep their case, because "Agrave" and "agrave" are different characters; a lookup
    // must not fold it.
    QHash<QString, QChar> Chars;
    TEntityTable()
    {
        // nbsp is an ordinary space on purpose: the views break lines only at spaces, and a
        // page full of non-breaking spaces would never wrap.
        Chars.insert(QStringLiteral("nbsp"), QChar(32));
        Chars.insert(QStringLiteral("quot"), QChar('"'));
        Chars.insert(QStringLiteral("amp"), QChar('&'));
        Chars.insert(QStringLiteral("lt"), QChar('<'));
        Chars.insert(QStringLiteral("gt"), QChar('>'));
        // The Latin-1 names, code points 161 to 255 in order.
        static const char *const latin1[] = {
            "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
            "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",
            "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34",
            "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave",
            "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve",
            "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",
            "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",
            "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
            "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave", "uacute",
            "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
        // A code point is worked out from the position in the list alone, so a name left out or
        // added would shift every later one; this stops the build when the count is not 95.
        static_assert(std::size(latin1) == 255 - 161 + 1);
        // The first name, "iexcl" at index 0, gets 161, and the last, "yuml" at index 94, gets
        // 255.
        for (size_t i = 0; i < std::size(latin1); ++i)
            Chars.insert(QString::fromLatin1(latin1[i]), QChar(static_cast<char16_t>(161 + i)));
    }
};

// The table is a function-local static: it is built at the first call, and the language makes that
// first construction happen once even when threads race for it. Afterwards it is only read.
const TEntityTable &EntityTable()
{
    static const TEntityTable table;
    return table;
}

struct TColorName
{
    // Must be written in lower case here, since HtmlColorByName lowers the name it is asked for
    // before the lookup.
    const char *Name;
    TColor Color;
};

// Splits a number written as in HTML into its three channels: 0xF0F8FF gives red 240, green 248
// and blue 255. RGBColor then builds the TColor, so the table does not depend on how a TColor
// orders its bytes.
constexpr TColor Rgb(uint32_t aRrggbb)
{
    return RGBColor(static_cast<int>((aRrggbb >> 16) & 0xFF), static_cast<int>((aRrggbb >> 8) & 0xFF),
                    static_cast<int>(aRrggbb & 0xFF));
}

constexpr TColorName ColorNames[] = {
    {"aliceblue", Rgb(0xF0F8FF)},
    {"antiquewhite", Rgb(0xFAEBD7)},
    {"aqua", Rgb(0x00FFFF)},
    {"aquamarine", Rgb(0x7FFFD4)},
    {"azure", Rgb(0xF0FFFF)},
    {"beige", Rgb(0xF5F5DC)},
    {"bisque", Rgb(0xFFE4C4)},
    {"black", Rgb(0x000000)},
    {"blanchedalmond", Rgb(0xFFEBCD)},
    {"blue", Rgb(0x0000FF)},
    {"blueviolet", Rgb(0x8A2BE2)},
    {"brown", Rgb(0xA52A2A)},
    {"burlywood", Rgb(0xDEB887)},
    {"cadetblue", Rgb(0x5F9EA0)},
    {"chartreuse", Rgb(0x7FFF00)},
    {"chocolate", Rgb(0xD2691E)},
    {"coral", Rgb(0xFF7F50)},
    {"cornflowerblue", Rgb(0x6495ED)},
    {"cornsilk", Rgb(0xFFF8DC)},
    {"crimson", Rgb(0xDC143C)},
    {"cyan", Rgb(0x00FFFF)},
    {"darkblue", Rgb(0x00008B)},
    {"darkcyan", Rgb(0x008B8B)},
    {"darkgoldenrod", Rgb(0xB8860B)},
    {"darkgray", Rgb(0xA9A9A9)},
    {"darkgreen", Rgb(0x006400)},
    {"darkgrey", Rgb(0xA9A9A9)},
    {"darkkhaki", Rgb(0xBDB76B)},
    {"darkmagenta", Rgb(0x8B008B)},
    {"darkolivegreen", Rgb(0x556B2F)},
    {"darkorange", Rgb(0xFF8C00)},
    {"darkorchid", Rgb(0x9932CC)},
    {"darkred", Rgb(0x8B0000)},
    {"darksalmon", Rgb(0xE9967A)},
    {"darkseagreen", Rgb(0x8FBC8F)},
    {"darkslateblue", Rgb(0x483D8B)},
    {"darkslategray", Rgb(0x2F4F4F)},
    {"darkslategrey", Rgb(0x2F4F4F)},
    {"darkturquoise", Rgb(0x00CED1)},
    {"darkviolet", Rgb(0x9400D3)},
    {"deeppink", Rgb(0xFF1493)},
    {"deepskyblue", Rgb(0x00BFFF)},
    {"dimgray", Rgb(0x696969)},
    {"dimgrey", Rgb(0x696969)},
    {"dodgerblue", Rgb(0x1E90FF)},
    {"firebrick", Rgb(0xB22222)},
    {"floralwhite", Rgb(0xFFFAF0)},
    {"forestgreen", Rgb(0x228B22)},
    {"fuchsia", Rgb(0xFF00FF)},
    {"gainsboro", Rgb(0xDCDCDC)},
    {"ghostwhite", Rgb(0xF8F8FF)},
    {"gold", Rgb(0xFFD700)},
    {"goldenrod", Rgb(0xDAA520)},
    {"gray", Rgb(0x808080)},
    {"grey", Rgb(0x808080)},
    {"green", Rgb(0x008000)},
    {"greenyellow", Rgb(0xADFF2F)},
    {"honeydew", Rgb(0xF0FFF0)},
    {"hotpink", Rgb(0xFF69B4)},
    {"indianred", Rgb(0xCD5C5C)},
    {"indigo", Rgb(0x4B0082)},
    {"ivory", Rgb(0xFFFFF0)},
    {"khaki", Rgb(0xF0E68C)},
    {"lavender", Rgb(0xE6E6FA)},
    {"lavenderblush", Rgb(0xFFF0F5)},
    {"lawngreen", Rgb(0x7CFC00)},
    {"lemonchiffon", Rgb(0xFFFACD)},
    {"lightblue", Rgb(0xADD8E6)},
    {"lightcoral", Rgb(0xF08080)},
    {"lightcyan", Rgb(0xE0FFFF)},
    {"lightgoldenrodyellow", Rgb(0xFAFAD2)},
    {"lightgray", Rgb(0xD3D3D3)},
    {"lightgreen", Rgb(0x90EE90)},
    {"lightgrey", Rgb(0xD3D3D3)},
    {"lightpink", Rgb(0xFFB6C1)},
    {"lightsalmon", Rgb(0xFFA07A)},
    {"lightseagreen", Rgb(0x20B2AA)},
    {"lightskyblue", Rgb(0x87CEFA)},
    {"lightslategray", Rgb(0x778899)},
    {"lightslategrey", Rgb(0x778899)},
    {"lightsteelblue", Rgb(0xB0C4DE)},
    {"lightyellow", Rgb(0xFFFFE0)},
    {"lime", Rgb(0x00FF00)},
    {"limegreen", Rgb(0x32CD32)},
    {"linen", Rgb(0xFAF0E6)},
    {"magenta", Rgb(0xFF00FF)},
    {"maroon", Rgb(0x800000)},
    {"mediumaquamarine", Rgb(0x66CDAA)},
    {"mediumblue", Rgb(0x0000CD)},
    {"mediumorchid", Rgb(0xBA55D3)},
    {"mediumpurple", Rgb(0x9370D8)},
    {"mediumseagreen", Rgb(0x3CB371)},
    {"mediumslateblue", Rgb(0x7B68EE)},
    {"mediumspringgreen", Rgb(0x00FA9A)},
    {"mediumturquoise", Rgb(0x48D1CC)},
    {"mediumvioletred", Rgb(0xC71585)},
    {"midnightblue", Rgb(0x191970)},
    {"mintcream", Rgb(0xF5FFFA)},
    {"mistyrose", Rgb(0xFFE4E1)},
    {"moccasin", Rgb(0xFFE4B5)},
    {"navajowhite", Rgb(0xFFDEAD)},
    {"navy", Rgb(0x000080)},
    {"oldlace", Rgb(0xFDF5E6)},
    {"olive", Rgb(0x808000)},
    {"olivedrab", Rgb(0x6B8E23)},
    {"orange", Rgb(0xFFA500)},
    {"orangered", Rgb(0xFF4500)},
    {"orchid", Rgb(0xDA70D6)},
    {"palegoldenrod", Rgb(0xEEE8AA)},
    {"palegreen", Rgb(0x98FB98)},
    {"paleturquoise", Rgb(0xAFEEEE)},
    {"palevioletred", Rgb(0xD87093)},
    {"papayawhip", Rgb(0xFFEFD5)},
    {"peachpuff", Rgb(0xFFDAB9)},
    {"peru", Rgb(0xCD853F)},
    {"pink", Rgb(0xFFC0CB)},
    {"plum", Rgb(0xDDA0DD)},
    {"powderblue", Rgb(0xB0E0E6)},
    {"purple", Rgb(0x800080)},
    {"red", Rgb(0xFF0000)},
    {"rosybrown", Rgb(0xBC8F8F)},
    {"royalblue", Rgb(0x4169E1)},
    {"saddlebrown", Rgb(0x8B4513)},
    {"salmon", Rgb(0xFA8072)},
    {"sandybrown", Rgb(0xF4A460)},
    {"seagreen", Rgb(0x2E8B57)},
    {"seashell", Rgb(0xFFF5EE)},
    {"sienna", Rgb(0xA0522D)},
    {"silver", Rgb(0xC0C0C0)},
    {"skyblue", Rgb(0x87CEEB)},
    {"slateblue", Rgb(0x6A5ACD)},
    {"slategray", Rgb(0x708090)},
    {"slategrey", Rgb(0x708090)},
    {"snow", Rgb(0xFFFAFA)},
    {"springgreen", Rgb(0x00FF7F)},
    {"steelblue", Rgb(0x4682B4)},
    {"tan", Rgb(0xD2B48C)},
    {"teal", Rgb(0x008080)},
    {"thistle", Rgb(0xD8BFD8)},
    {"tomato", Rgb(0xFF6347)},
    {"turquoise", Rgb(0x40E0D0)},
    {"violet", Rgb(0xEE82EE)},
    {"wheat", Rgb(0xF5DEB3)},
    {"white", Rgb(0xFFFFFF)},
    {"whitesmoke", Rgb(0xF5F5F5)},
    {"yellow", Rgb(0xFFFF00)},
    {"yellowgreen", Rgb(0x9ACD32)},
    {"transparent", clNone},
    // The old system colour keywords follow the user's desktop colours.
    {"scrollbar", clSystemColor | 0},
    {"background", clSystemColor | 1},
    {"activecaption", clSystemColor | 2},
    {"inactivecaption", clSystemColor | 3},
    {"menu", clSystemColor | 4},
    {"window", clSystemColor | 5},
    {"windowframe", clSystemColor | 6},
    {"menutext", clSystemColor | 7},
    {"windowtext", clSystemColor | 8},
    {"captiontext", clSystemColor | 9},
    {"activeborder", clSystemColor | 10},
    {"inactiveborder", clSystemColor | 11},
    {"appworkspace", clSystemColor | 12},
    {"highlight", clSystemColor | 13},
    {"highlighttext", clSystemColor | 14},
    {"buttonface", clSystemColor | 15},
    {"threedface", clSystemColor | 15},
    {"buttonshadow", clSystemColor | 16},
    {"threedshadow", clSystemColor | 16},
    {"graytext", clSystemColor | 17},
    {"buttontext", clSystemColor | 18},
    {"inactivecaptiontext", clSystemColor | 19},
    {"buttonhighlight", clSystemColor | 20},
    {"threedlightshadow", clSystemColor | 20},
    {"threeddarkshadow", clSystemColor | 21},
    {"threedhighlight", clSystemColor | 22},
    {"infotext", clSystemColor | 23},
    {"infobackground", clSystemColor | 24},
};

// The hash over ColorNames that lookups by name go through, filled once in the order of the array.
struct TColorTable
{
    QHash<QString, TColor> Colors;
    TColorTable()
    {
        for (const TColorName &c : ColorNames) {
            const QString name = QString::fromLatin1(c.Name);
            // Tested before the insert because QHash::insert would replace the earlier value, and
            // the later entry would win.
            if (Colors.contains(name)) {
                // The first entry keeps answering; the log tells whoever edits the table.
                Log(QStringLiteral("color=") + name);
                continue;
            }
            Colors.insert(name, c.Color);
        }
    }
};

// Built at the first colour lookup, like the entity table, so any log line about a repeated name
// appears then and not at program start.
const TColorTable &ColorTable()
{
    static const TColorTable table;
    return table;
}

constexpr std::array<int, 7> HtmlFontSizes{8, 10, 12, 14, 18, 24, 36};

bool IsHtmlSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// Runs of blanks become one space; blanks at the very start go, a run at the end stays one space.
QString CollapseSpaces(QStringView aText)
{
    // Stays empty until the first character that is not a blank, which is what marks blanks as
    // leading ones below.
    QString out;
    out.reserve(aText.size());
    bool pending = false;
    for (QChar c : aText) {
        if (IsHtmlSpace(c)) {
            // A blank is only remembered here and written when something follows or the text ends.
            // With nothing in the output yet it is forgotten, so a text of blanks alone gives an
            // empty result, and ReadBlock relies on that to skip it.
            pending = !out.isEmpty();
            continue;
        }
        if (pending)
            out += QLatin1Char(' ');
        pending = false;
        out += c;
    }
    if (pending)
        out += QLatin1Char(' ');
    return out;
}

// What conditionals and put-back text may cost beyond four times the length of the page.
constexpr Int64 MinPutBackBudget = 1 << 20;

// Entity candidates longer than this are never names or numbers of ours.
constexpr qsizetype MaxEntityLength = 32;

// Decodes what stands between "&" and ";", both excluded, and appends the character to aOut. On
// false aOut is untouched, so the caller can write the source text out as it was.
bool DecodeEntity(const QString &aCandidate, QString &aOut)
{
    if (aCandidate.startsWith(QLatin1Char('#'))) {
        // A "#" without digits is no number.
        if (aCandidate.size() < 2)
            return false;
        char32_t value = 0;
        for (qsizetype i = 1; i < aCandidate.size(); ++i) {
            const QChar c = aCandidate[i];
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false; // the hexadecimal form and anything else stay as written
            // Cannot overflow: the limit is tested after each digit, so the value is at most
            // 1114111 before the next step and at most 11141119 after it, well within 32 bits.
            // "#8364" passes through 8, 83, 836 and 8364.
            value = value * 10 + static_cast<char32_t>(c.unicode() - '0');
            if (value > 0x10FFFF)
                return false;
        }
        // The number is the character itself: no code page in between, so every script a
        // page is written in comes through. What is no character stays as written.
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        const char32_t cp[1] = {value};
        // Goes through a string and not a single QChar, because a code point above 0xFFFF takes
        // two UTF-16 units.
        aOut += QString::fromUcs4(cp, 1);
        return true;
    }
    QChar ch;
    if (!HtmlEntityChar(aCandidate, ch))
        return false;
    aOut += ch;
    return true;
}

// One attribute token of a tag's text from aPos on (aPos moves past it): the same reading
// as CutAttributeToken, by position, so a tag of many attributes is read in one pass.
void CutTagAttributeAt(QStringView aText, qsizetype &aPos, QString &aName, QString &aValue)
{
    auto isSeparator = [](QChar c) {
        return c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char(' ') ||
               c == QLatin1Char(',') || c == QLatin1Char(';');
    };
    auto isValueMark = [](QChar c) { return c == QLatin1Char(':') || c == QLatin1Char('='); };
    aName.clear();
    aValue.clear();
    const qsizetype n = aText.size();
    qsizetype i = aPos;
    // Stray "=" and ":" are skipped together with the separators, so a name is never empty while
    // text remains.
    while (i < n && (isSeparator(aText[i]) || isValueMark(aText[i])))
        ++i;
    if (i >= n) {
        aPos = n;
        return;
    }
    const qsizetype nameStart = i;
    while (i < n && !isSeparator(aText[i]) && !isValueMark(aText[i]))
        ++i;
    aName = aText.mid(nameStart, i - nameStart).toString();
    if (i >= n) {
        aPos = n;
        return;
    }
    // A name followed by a separator has no value. In "font size=3" the first call gives "font"
    // and leaves aPos at "size". A blank before "=" also ends the token, so the value must follow
    // its mark directly.
    if (isSeparator(aText[i])) {
        aPos = i + 1;
        return;
    }
    ++i; // "=" or ":"
    if (i < n && (aText[i] == QLatin1Char('"') || aText[i] == QLatin1Char('\''))) {
        const QChar quote = aText[i];
        ++i;
        for (;;) {
            const qsizetype close = aText.indexOf(quote, i);
            // A quote that is never closed takes the rest of the tag as its value.
            if (close < 0) {
                aValue += aText.mid(i);
                aPos = n;
                return;
            }
            aValue += aText.mid(i, close - i);
            i = close + 1;
            // A doubled quote inside a quoted value stands for one quote character.
            if (i < n && aText[i] == quote) {
                aValue += quote;
                ++i;
                continue;
            }
            aPos = i;
            return;
        }
    }
    // A value without quotes ends at a space only, not at the other separators, so a=1,2 b gives
    // the value "1,2" and leaves "b" for the next call.
    const qsizetype space = aText.indexOf(QLatin1Char(' '), i);
    if (space < 0) {
        aValue = aText.mid(i).toString();
        aPos = n;
    } else {
        aValue = aText.mid(i, space - i).toString();
        aPos = space + 1;
    }
}

// A position at the end of the text leaves an empty view, which starts with none of the markers,
// so no bounds test is needed before the call.
bool StartsAt(const QString &aText, qsizetype aPos, QLatin1StringView aWhat)
{
    return QStringView(aText).mid(aPos).startsWith(aWhat);
}

} // namespace

// ------------------------------------------------------------------------- tables

bool HtmlEntityChar(const QString &aName, QChar &aChar)
{
    const auto &chars = EntityTable().Chars;
    auto it = chars.constFind(aName);
    // aChar is left as it was for an unknown name.
    if (it == chars.constEnd())
        return false;
    aChar = it.value();
    return true;
}

// 100 with the present table: the five names inserted singly and the 95 of the Latin-1 list.
int HtmlEntityCount()
{
    return static_cast<int>(EntityTable().Chars.size());
}

// Lowering the name gives the match in any case, because the keys are lower case. aColor is
// written only on success.
bool HtmlColorByName(const QString &aName, TColor &aColor)
{
    const auto &colors = ColorTable().Colors;
    auto it = colors.constFind(aName.toLower());
    if (it == colors.constEnd())
        return false;
    aColor = it.value();
    return true;
}

// Counts the entries of the array and not of the hash, so a repeated name would count twice here
// though the hash keeps it once.
int HtmlColorNameCount()
{
    return static_cast<int>(std::size(ColorNames));
}

// Clamping keeps the index within 0 to 6: size 3 gives 12, while 0 gives 8 and 9 gives 36.
int HtmlFontSizeToStyleSize(int aSize)
{
    return HtmlFontSizes[static_cast<size_t>(std::clamp(aSize, 1, 7) - 1)];
}

// Tries the forms in turn by how the text begins: "#", then "rgb(", then a name. A text that
// begins like one of the first two is never looked up as a name.
TColor ParseHtmlColor(const QString &aText, TColor aDefault)
{
    if (aText.isEmpty())
        return aDefault;
    // Gives -1 for a character that is no hexadecimal digit, so that channel can tell it from the
    // digit 0.
    auto hexDigit = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        return -1;
    };
    // A pair of hexadecimal digits; a pair that is not a number counts 0.
    auto channel = [&](QChar aHigh, QChar aLow) {
        const int h = hexDigit(aHigh);
        const int l = hexDigit(aLow);
        return h < 0 || l < 0 ? 0 : h * 16 + l;
    };
    if (aText.startsWith(QLatin1Char('#'))) {
        const QString hex = aText.mid(1);
        // In the short form each digit is doubled: "#f80" reads as ff, 88 and 00, that is 255, 136
        // and 0.
        if (hex.size() == 3)
            return RGBColor(channel(hex[0], hex[0]), channel(hex[1], hex[1]), channel(hex[2], hex[2]));
        if (hex.size() == 6)
            return RGBColor(channel(hex[0], hex[1]), channel(hex[2], hex[3]), channel(hex[4], hex[5]));
        // Any other number of digits is unreadable as a whole, whereas a bad digit in a text of
        // the right length only zeroes its channel.
        return aDefault;
    }
    if (aText.startsWith(QLatin1String("rgb("), Qt::CaseInsensitive)) {
        const QString inner = aText.mid(4);
        const qsizetype c1 = inner.indexOf(QLatin1Char(','));
        // Each search depends on the one before, so a missing comma makes all later positions -1
        // and the channels bounded by them 0. From here on a colour always comes back, never
        // aDefault.
        const qsizetype c2 = c1 < 0 ? -1 : inner.indexOf(QLatin1Char(','), c1 + 1);
        const qsizetype close = c2 < 0 ? -1 : inner.indexOf(QLatin1Char(')'), c2 + 1);
        auto number = [](const QString &aPart) {
            bool ok = false;
            const int v = aPart.trimmed().toInt(&ok);
            // Only the low eight bits are kept, so a number out of range wraps round and is not
            // clamped: 300 gives 44 and -1 gives 255. A part that is no whole number gives 0.
            return ok ? (v & 0xFF) : 0;
        };
        const int r = c1 < 0 ? 0 : number(inner.left(c1));
        const int g = c2 < 0 ? 0 : number(inner.mid(c1 + 1, c2 - c1 - 1));
        const int b = close < 0 ? 0 : number(inner.mid(c2 + 1, close - c2 - 1));
        return RGBColor(r, g, b);
    }
    TColor named;
    if (HtmlColorByName(aText, named))
        return named;
    return aDefault;
}

// Works in one pass over the source and never looks at its own output again, so "&amp;lt;" becomes
// "&lt;" and not "<".
QString HtmlDecodeEntities(const QString &aText)
{
    const qsizetype n = aText.size();
    qsizetype amp = aText.indexOf(QLatin1Char('&'));
    if (amp < 0)
        return aText;
    QString out;
    out.reserve(n);
    out += QStringView(aText).left(amp);
    qsizetype semi = -1;
    qsizetype i = amp;
    while (i < n) {
        const QChar c = aText[i];
        if (c != QLatin1Char('&')) {
            out += c;
            ++i;
            continue;
        }
        // The position of the next ";" is kept between rounds and searched again only once it has
        // been passed, so many "&" before one distant ";" do not each scan the text. In "a & b
        // &lt; c" the first "&" finds the ";" at 9, and the second, at 6, uses it again.
        if (semi <= i)
            semi = aText.indexOf(QLatin1Char(';'), i + 1);
        // Without a ";" further on no entity can be complete, so the rest is copied at once.
        if (semi < 0) {
            out += QStringView(aText).mid(i);
            break;
        }
        // The length is tested first, so a long stretch between "&" and ";" is neither copied nor
        // looked up.
        if (semi - i - 1 <= MaxEntityLength && DecodeEntity(aText.mid(i + 1, semi - i - 1), out)) {
            i = semi + 1;
            continue;
        }
        // Only the "&" itself is written out and reading goes on right behind it, because a real
        // entity may begin inside the rejected piece, as "&lt;" does in the example above.
        out += c;
        ++i;
    }
    return out;
}

QString HtmlToPlainText(const QString &aText)
{
    QString out;
    out.reserve(aText.size());
    qsizetype i = 0;
    while (i < aText.size()) {
        const qsizetype open = aText.indexOf(QLatin1Char('<'), i);
        if (open < 0) {
            out += QStringView(aText).mid(i);
            break;
        }
        out += QStringView(aText).mid(i, open - i);
        const qsizetype close = aText.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0)
            break;
        i = close + 1;
    }
    // Entities are decoded after the tags are gone; the other way round, "&lt;b&gt;" would turn
    // into a tag and be removed instead of staying visible.
    return HtmlDecodeEntities(out);
}

// ------------------------------------------------------------------------- tokenizer

THtmlParser::THtmlParser(const QString &aContent)
    : FContent(aContent), FBudget(4 * static_cast<Int64>(aContent.size()) + MinPutBackBudget)
{
    // The first block is ready once the constructor returns, so a caller looks at the block first
    // and calls Next after it.
    Next();
}

// The current block keeps its type, text and attributes until Next is called. The budget is not
// renewed: it still comes from the length of the text given to the constructor.
void THtmlParser::SetContent(const QString &aValue)
{
    FContent = aValue;
    FPos = 0;
}

// The text is charged by its length before it is placed. The current block does not change; the
// text shows up with the following Next.
bool THtmlParser::PutBack(const QString &aText)
{
    if (!Spend(aText.size()))
        return false;
    PlaceBeforeUnread(aText);
    return true;
}

void THtmlParser::PlaceBeforeUnread(QStringView aText)
{
    const qsizetype len = aText.size();
    // A branch chosen by ReadConditional lies before FPos in the same buffer, so it can never be
    // longer than FPos and always takes this way.
    if (len <= FPos) {
        // The read part is never looked at again: the text goes into its tail, so putting
        // back costs the length of the text, not of the whole rest.
        if (aText.data() != FContent.constData() + FPos - len) {
            const QString copy = aText.toString(); // aText may point into FContent
            std::copy(copy.cbegin(), copy.cend(), FContent.begin() + (FPos - len));
        }
        FPos -= len;
        return;
    }
    // The new string is complete before FContent is replaced, so aText may be a view into the old
    // buffer.
    QString joined;
    joined.reserve(len + FContent.size() - FPos);
    joined += aText;
    joined += QStringView(FContent).mid(FPos);
    FContent = std::move(joined);
    FPos = 0;
}

// Starts at the read position, behind the block read last. The piece comes back without entity
// decoding or collapsing of blanks. Because the marker is consumed too, an end tag used as marker
// does not turn up as a block later.
QString THtmlParser::CutRawUpTo(const QString &aEndMarker)
{
    const qsizetype at = FContent.indexOf(aEndMarker, FPos, Qt::CaseInsensitive);
    QString raw;
    if (at < 0) {
        raw = FContent.mid(FPos);
        FPos = FContent.size();
    } else {
        raw = FContent.mid(FPos, at - FPos);
        FPos = at + aEndMarker.size();
    }
    return raw;
}

// An end tag is an ordinary tag whose name keeps its slash, so the end of a "b" element is asked
// for as "/b".
bool THtmlParser::TagIs(const QString &aTagName) const
{
    return (FBlockType == pbtTag || FBlockType == pbtClosedTag) && FTagName == aTagName;
}

// Outside tags the current name is empty, so text and comment blocks give -1 for any list without
// an empty entry.
int THtmlParser::TagFromArr(const QStringList &aTagNames) const
{
    return static_cast<int>(aTagNames.indexOf(FTagName));
}

void THtmlParser::Next()
{
    // A conditional puts its branch back in front of the content and reading goes on;
    // a loop rather than a nested call, so a page of many conditionals cannot run the
    // stack out.
    while (!ReadBlock()) {
    }
}

void THtmlParser::ParseAttribs(QStringView aText)
{
    qsizetype pos = 0;
    QString name, value;
    while (pos < aText.size()) {
        CutTagAttributeAt(aText, pos, name, value);
        // Names are lowered for lookups in any case; values keep theirs. The name is empty when
        // only separators were left at the end of the text.
        if (!name.isEmpty())
            FAttribs.AddAttr(name.toLower(), value);
    }
}

// Charges the budget while it is above zero, even when the charge is larger than what is left:
// with 10 left, a charge of 500 still succeeds and leaves -490, and the next one is refused. That
// is why MayPutBack needs no length to foretell the answer of PutBack.
bool THtmlParser::Spend(qsizetype aChars)
{
    if (FBudget <= 0)
        return false;
    FBudget -= aChars;
    return true;
}

bool THtmlParser::ReadBlock()
{
    // Everything is reset first, so the early returns at the end of the content leave an empty
    // block of type pbtUnknown, which Eof tests for.
    FBlockType = pbtUnknown;
    FTagName.clear();
    FText.clear();
    FAttribs.Clear();
    const qsizetype n = FContent.size();
    if (FPos >= n)
        return true;
    if (FContent[FPos] != QLatin1Char('<')) {
        qsizetype end = FContent.indexOf(QLatin1Char('<'), FPos);
        if (end < 0)
            end = n;
        // The order matters: blanks are collapsed before entities are decoded, so the spaces from
        // "a&nbsp;&nbsp;b" both survive. The text is also cut at "<" before decoding, so "&lt;"
        // cannot open a tag.
        const QString text = HtmlDecodeEntities(CollapseSpaces(QStringView(FContent).mid(FPos, end - FPos)));
        FPos = end;
        if (!text.isEmpty()) {
            FText = text;
            FBlockType = pbtText;
            return true;
        }
        // Only blanks before a tag: no text between two tags, the tag is read at once.
        if (FPos >= n)
            return true;
    }
    ++FPos; // the "<"
    // Comments are tested before tags because a comment may contain ">" and ends only at its own
    // marker.
    if (StartsAt(FContent, FPos, QLatin1StringView("!--"))) {
        FPos += 3;
        const qsizetype end = FContent.indexOf(QLatin1StringView("-->"), FPos);
        if (end < 0) {
            FText = FContent.mid(FPos);
            FPos = n;
        } else {
            FText = FContent.mid(FPos, end - FPos);
            FPos = end + 3;
        }
        FBlockType = pbtComment;
        if (FText.startsWith(QLatin1StringView("if{")))
            return ReadConditional();
        return true;
    }
    // The first ">" ends the tag, even one inside a quoted value. Without any, the rest of the
    // content is read as the tag.
    const qsizetype end = FContent.indexOf(QLatin1Char('>'), FPos);
    if (end < 0) {
        FText = FContent.mid(FPos);
        FPos = n;
    } else {
        FText = FContent.mid(FPos, end - FPos);
        FPos = end + 1;
    }
    FBlockType = pbtTag;
    // The slash is removed before the name is cut, or "br/" would give the name "br/". A slash in
    // front, as in "/p", stays part of the name.
    if (FText.endsWith(QLatin1Char('/'))) {
        FText.chop(1);
        FBlockType = pbtClosedTag;
    }
    qsizetype pos = 0;
    QString name, value;
    CutTagAttributeAt(FText, pos, name, value);
    // The first token is the tag name, and a value attached to it is dropped; the attributes are
    // read from where that token ended.
    FTagName = name.toLower();
    ParseAttribs(QStringView(FText).mid(pos));
    return true;
}

// Returns true when the comment stands as an ordinary block, false when it was replaced by its
// branch. For <!--if{c} name=2-->A<!--else2-->B<!--end2--> the unread text then begins with A or
// B, directly followed by what stood behind the end marker.
bool THtmlParser::ReadConditional()
{
    // Resolving a conditional looks for its markers and puts its branch back to be read
    // again; a page made of nothing else must not make that cost grow with the square of
    // its length, so once the reading budget is used up conditionals are plain comments.
    if (!Spend(FText.size()))
        return true;
    const QString comment = FText;
    // The search starts at 3, behind "if{". The attributes come from the text after the brace, so
    // the condition is never read as attributes.
    const qsizetype close = comment.indexOf(QLatin1Char('}'), 3);
    const QString condition = close < 0 ? QString() : comment.mid(3, close - 3).trimmed();
    FAttribs.Clear();
    if (close >= 0)
        ParseAttribs(QStringView(comment).mid(close + 1));
    const QString name = FAttribs.GetValue(QStringLiteral("name"));
    FAttribs.Clear();
    bool truth = false;
    try {
        // An exception from the evaluation counts as a false condition, so it does not leave the
        // parser and the else branch is read.
        truth = EvalNumLogic(condition, false);
    } catch (...) {
        truth = false;
    }
    // The name is part of both markers, so a conditional nested in another is told apart by its
    // own name. It is resolved later, when the chosen branch around it is read. The markers are
    // matched with their exact case.
    const QString endMarker = QStringLiteral("<!--end") + name + QStringLiteral("-->");
    const qsizetype end = FContent.indexOf(endMarker, FPos);
    qsizetype bodyEnd, after;
    // Without an end marker the conditional reaches to the end of the content.
    if (end < 0) {
        bodyEnd = FContent.size();
        after = FContent.size();
    } else {
        bodyEnd = end;
        after = end + endMarker.size();
    }
    // Pays for the search through the body. The result is ignored since the work is already under
    // way; an overdrawn budget stops the next conditional instead.
    Spend(bodyEnd - FPos);
    // A view into FContent, as is the branch cut from it, so FContent must not change before
    // PlaceBeforeUnread takes the branch over.
    const QStringView body = QStringView(FContent).mid(FPos, bodyEnd - FPos);
    const QString elseMarker = QStringLiteral("<!--else") + name + QStringLiteral("-->");
    const qsizetype split = body.indexOf(elseMarker);
    QStringView branch;
    // Without an else marker a true condition takes the whole body and a false one nothing.
    if (truth)
        branch = split < 0 ? body : body.left(split);
    else
        branch = split < 0 ? QStringView() : body.mid(split + elseMarker.size());
    Spend(branch.size());
    // The branch goes right in front of what follows the end marker.
    FPos = after;
    PlaceBeforeUnread(branch);
    FText.clear();
    FBlockType = pbtUnknown;
    // Has Next read on. The loop ends because the comment itself is gone for good, so each
    // resolved conditional leaves less unread text than before.
    return false;
}
