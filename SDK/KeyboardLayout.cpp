#include "SDK/KeyboardLayout.h"

#include "SDK/TextEncoding.h"
#include "SDK/TextUtils.h"

#include <algorithm>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Latin key characters and the Russian letters on the same keys, unshifted and shifted.
const QString kLatinKeys = QStringLiteral("qwertyuiop[]asdfghjkl;'zxcvbnm,.`QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>");
const QString kRussianKeys = QStringLiteral("йцукенгшщзхъфывапролджэячсмитьбюёЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ");

// What each letter from А (U+0410) to я (U+044F) is typed as on the Latin layout.
const QString kRussianToLatin =
    QStringLiteral("F<DULT:PBQRKVYJGHCNEA{WXIO}SM\">Zf,dult;pbqrkvyjghcnea[wxio]sm'.z");

// The 40 keys that carry letters, position by position; a Russian letter that appears twice
// reads back as the first of its Latin keys.
const QString kLatin40 = QStringLiteral("qwertyuiop[{]}asdfghjkl:;\"'zxcvbnm<,>.`~");
const QString kCyrillic40 = QStringLiteral("йцукенгшщзххъъфывапролджжээячсмитьббююёё");
// Signs that may well be meant as themselves: they do not make a text Latin.
const QString kNeutralSigns = QStringLiteral(";:\",.");

// Latin keys to Russian letters for the byte-wise retyping, one per character from "[" (5B)
// to "~" (7E); "\", "^", "_" and "|" stay as they are.
const QString kAnsiFrom5B = QStringLiteral("х\\ъ^_ёфисвуапршолдьтщзйкыегмцчнях|ъё");

// Russian letters а..я to Latin keys for the byte-wise retyping.
const QString kAnsiRussianToLatin = QStringLiteral("f<dult:pbqrkvyjghcnea[wxio]sm\">z");

} // namespace

bool SwapKeyboardLayout(const QString &aText, QString &aResult, int aDirection)
{
    aResult = aText;
    if (aDirection == 0)
        return false;
    for (QChar &c : aResult) {
        if (aDirection < 0) {
            const qsizetype at = kLatinKeys.indexOf(c);
            if (at >= 0)
                c = kRussianKeys.at(at);
        } else if (c.unicode() >= 0x0410 && c.unicode() <= 0x044F) {
            c = kRussianToLatin.at(c.unicode() - 0x0410);
        }
    }
    return true;
}

bool SwapKeyboardLayoutAnsi(const QByteArray &aText, QString &aResult, bool aSkip)
{
    aResult = CP1251ToWide(aText);
    for (QChar &c : aResult) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\t':
        case u'\n':
        case u'\r':
        case u' ':
            continue;
        case u'"':
        case u'\'':
            c = QChar(u'э');
            continue;
        case u',':
        case u'<':
            c = QChar(u'б');
            continue;
        case u'.':
        case u'>':
            c = QChar(u'ю');
            continue;
        case u':':
        case u';':
            c = QChar(u'ж');
            continue;
        case u'ё':
            c = QChar(u'`');
            continue;
        default:
            break;
        }
        if (u >= u'[' && u <= u'~') {
            c = kAnsiFrom5B.at(u - u'[');
            continue;
        }
        if (u >= u'а' && u <= u'я') {
            c = kAnsiRussianToLatin.at(u - u'а');
            continue;
        }
        if (!aSkip)
            return false;
    }
    return true;
}

int DetectTextLayout(const QString &aText)
{
    if (IsBlankText(aText))
        return 0;
    int cyrillic = 0, latin = 0;
    for (const QChar c : aText) {
        const char16_t u = c.unicode();
        if (u >= 0x0400 && u <= 0xA69F)
            ++cyrillic;
        else if (u >= 0x0020 && u <= 0x007F)
            ++latin;
        else if (u >= 0x0020)
            return 0;
    }
    return cyrillic < latin ? -1 : 1;
}

bool IsSingleLayoutText(const QString &aText, bool &aToRussian)
{
    if (IsBlankText(aText)) {
        aToRussian = true;
        return true;
    }
    int latin = 0, cyrillic = 0;
    for (const QChar c : aText) {
        if (kLatin40.contains(c) && !kNeutralSigns.contains(c))
            ++latin;
        else if (kCyrillic40.contains(c))
            ++cyrillic;
    }
    aToRussian = cyrillic == 0;
    return latin == 0 || cyrillic == 0;
}

void RetypeLayoutText(const QString &aText, bool aToRussian, QString &aResult)
{
    aResult = aText;
    if (IsBlankText(aText))
        return;
    const QString &from = aToRussian ? kLatin40 : kCyrillic40;
    const QString &to = aToRussian ? kCyrillic40 : kLatin40;
    for (QChar &c : aResult) {
        const qsizetype at = from.indexOf(c);
        if (at >= 0)
            c = to.at(at);
    }
}

namespace {

// Lower case of every UTF-16 unit, looked up instead of asking the character tables for
// each unit of each value.
struct TFoldTable
{
    char16_t Units[0x10000];
    TFoldTable()
    {
        for (char32_t u = 0; u < 0x10000; ++u)
            Units[u] = QChar(static_cast<char16_t>(u)).toLower().unicode();
    }
};

const char16_t *FoldUnits()
{
    static const TFoldTable table;
    return table.Units;
}

// The units whose fold differs from themselves, ordered by their fold, for finding every
// case of a folded unit.
struct TUnfoldTable
{
    std::vector<std::pair<char16_t, char16_t>> Pairs; // fold, unit
    TUnfoldTable()
    {
        const char16_t *units = FoldUnits();
        for (char32_t u = 0; u < 0x10000; ++u)
            if (units[u] != u)
                Pairs.emplace_back(units[u], static_cast<char16_t>(u));
        std::sort(Pairs.begin(), Pairs.end());
    }
};

// Adds to aForms every unit that folds to aFolded; false when they do not all fit.
bool AddFoldForms(char16_t aFolded, char16_t *aForms, int &aCount, int aCapacity)
{
    static const TUnfoldTable table;
    const char16_t *units = FoldUnits();
    auto add = [&](char16_t aUnit) {
        for (int k = 0; k < aCount; ++k)
            if (aForms[k] == aUnit)
                return true;
        if (aCount == aCapacity)
            return false;
        aForms[aCount++] = aUnit;
        return true;
    };
    if (units[aFolded] == aFolded && !add(aFolded))
        return false;
    auto it = std::lower_bound(table.Pairs.begin(), table.Pairs.end(), std::make_pair(aFolded, char16_t(0)));
    for (; it != table.Pairs.end() && it->first == aFolded; ++it)
        if (!add(it->second))
            return false;
    return true;
}

// The value's units as they compare against a folded needle: through the table, or as
// they stand for a value that is folded already.
struct TFoldThrough
{
    const char16_t *Units = FoldUnits();
    char16_t operator()(char16_t aUnit) const { return Units[aUnit]; }
};

struct TAsFolded
{
    char16_t operator()(char16_t aUnit) const { return aUnit; }
};

template <class TFold>
bool HasAt(const char16_t *aValue, const QString &aNeedle, TFold aFold)
{
    const char16_t *needle = reinterpret_cast<const char16_t *>(aNeedle.constData());
    for (qsizetype k = 1; k < aNeedle.size(); ++k)
        if (aFold(aValue[k]) != needle[k])
            return false;
    return true;
}

// Both needles are looked for in one pass over the value from aFrom; the second may be
// empty. The place of the first found, or -1.
template <class TFold>
qsizetype FindEitherAt(QStringView aValue, const QString &aFirst, const QString &aSecond, bool aPrefixOnly, TFold aFold,
                       qsizetype aFrom = 0)
{
    const char16_t *value = aValue.utf16();
    const qsizetype n = aValue.size();
    const qsizetype firstLen = aFirst.size();
    const qsizetype secondLen = aSecond.size();
    const char16_t first0 = aFirst.at(0).unicode();
    const char16_t second0 = secondLen > 0 ? aSecond.at(0).unicode() : char16_t(0xFFFF);
    const qsizetype last = aPrefixOnly ? 0 : n - qMin(firstLen, secondLen > 0 ? secondLen : firstLen);
    for (qsizetype i = aFrom; i <= last; ++i) {
        const char16_t c = aFold(value[i]);
        if (c == first0 && firstLen <= n - i && HasAt(value + i, aFirst, aFold))
            return i;
        if (c == second0 && secondLen > 0 && secondLen <= n - i && HasAt(value + i, aSecond, aFold))
            return i;
    }
    return -1;
}

template <class TFold>
bool FindEither(QStringView aValue, const QString &aFirst, const QString &aSecond, bool aPrefixOnly, TFold aFold)
{
    return FindEitherAt(aValue, aFirst, aSecond, aPrefixOnly, aFold) >= 0;
}

#if defined(__SSE2__)
// The same search over a folded value, eight units at a time for the first unit of either
// needle: the case of a catalogue searched name by name on every keystroke.
qsizetype FindEitherFolded(QStringView aValue, const QString &aFirst, const QString &aSecond, bool aPrefixOnly,
                           qsizetype aFrom = 0)
{
    const qsizetype n = aValue.size();
    const qsizetype firstLen = aFirst.size();
    const qsizetype secondLen = aSecond.size();
    if (aPrefixOnly || n - aFrom < 8 + qMin(firstLen, secondLen > 0 ? secondLen : firstLen))
        return FindEitherAt(aValue, aFirst, aSecond, aPrefixOnly, TAsFolded(), aFrom);
    const char16_t *value = aValue.utf16();
    const char16_t first0 = aFirst.at(0).unicode();
    const char16_t second0 = secondLen > 0 ? aSecond.at(0).unicode() : first0;
    const qsizetype last = n - qMin(firstLen, secondLen > 0 ? secondLen : firstLen);
    const __m128i f = _mm_set1_epi16(static_cast<short>(first0));
    const __m128i g = _mm_set1_epi16(static_cast<short>(second0));
    qsizetype i = aFrom;
    for (; i + 8 <= last + 1; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(value + i));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(x, f), _mm_cmpeq_epi16(x, g))));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            mask &= ~(3u << bit);
            const qsizetype at = i + bit / 2;
            const char16_t c = value[at];
            if (c == first0 && firstLen <= n - at && HasAt(value + at, aFirst, TAsFolded()))
                return at;
            if (secondLen > 0 && c == second0 && secondLen <= n - at && HasAt(value + at, aSecond, TAsFolded()))
                return at;
        }
    }
    for (; i <= last; ++i) {
        const char16_t c = value[i];
        if (c == first0 && firstLen <= n - i && HasAt(value + i, aFirst, TAsFolded()))
            return i;
        if (secondLen > 0 && c == second0 && secondLen <= n - i && HasAt(value + i, aSecond, TAsFolded()))
            return i;
    }
    return -1;
}

// The same search over a value as shown: eight units at a time are compared with every case
// of either needle's first unit (aForms), and only a candidate is folded and compared.
bool FindEitherForms(QStringView aValue, const QString &aFirst, const QString &aSecond, const char16_t *aForms,
                     int aFormCount)
{
    const qsizetype n = aValue.size();
    const qsizetype firstLen = aFirst.size();
    const qsizetype secondLen = aSecond.size();
    const qsizetype shortest = qMin(firstLen, secondLen > 0 ? secondLen : firstLen);
    const TFoldThrough fold;
    if (n < 8 + shortest)
        return FindEither(aValue, aFirst, aSecond, false, fold);
    const char16_t *value = aValue.utf16();
    const char16_t first0 = aFirst.at(0).unicode();
    const char16_t second0 = secondLen > 0 ? aSecond.at(0).unicode() : char16_t(0xFFFF);
    __m128i forms[8];
    for (int k = 0; k < aFormCount; ++k)
        forms[k] = _mm_set1_epi16(static_cast<short>(aForms[k]));
    auto candidate = [&](qsizetype aAt) {
        const char16_t c = fold(value[aAt]);
        if (c == first0 && firstLen <= n - aAt && HasAt(value + aAt, aFirst, fold))
            return true;
        return c == second0 && secondLen > 0 && secondLen <= n - aAt && HasAt(value + aAt, aSecond, fold);
    };
    const qsizetype last = n - shortest;
    qsizetype i = 0;
    for (; i + 8 <= last + 1; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(value + i));
        __m128i hit = _mm_cmpeq_epi16(x, forms[0]);
        for (int k = 1; k < aFormCount; ++k)
            hit = _mm_or_si128(hit, _mm_cmpeq_epi16(x, forms[k]));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            mask &= ~(3u << bit);
            if (candidate(i + bit / 2))
                return true;
        }
    }
    for (; i <= last; ++i)
        if (candidate(i))
            return true;
    return false;
}
#endif

} // namespace

char16_t FoldSearchChar(char16_t aUnit)
{
    return FoldUnits()[aUnit];
}

QString FoldSearchText(const QString &aText)
{
    const char16_t *units = FoldUnits();
    const char16_t *from = reinterpret_cast<const char16_t *>(aText.constData());
    const qsizetype n = aText.size();
    // Most names are lower case past their first letters: the copy is made only when a
    // unit changes.
    qsizetype i = 0;
    while (i < n && units[from[i]] == from[i])
        ++i;
    if (i == n)
        return aText;
    QString out(n, Qt::Uninitialized);
    char16_t *to = reinterpret_cast<char16_t *>(out.data());
    for (qsizetype k = 0; k < n; ++k)
        to[k] = units[from[k]];
    return out;
}

TSearchMatcher::TSearchMatcher(const QString &aSearch, bool aPrefixOnly)
    : FSearch(FoldSearchText(aSearch)), FPrefixOnly(aPrefixOnly)
{
    bool toRussian = false;
    if (!FSearch.isEmpty() && IsSingleLayoutText(FSearch, toRussian))
        RetypeLayoutText(FSearch, toRussian, FRetyped);
    // A search that retypes to itself (digits, signs) is looked for once.
    if (FRetyped == FSearch)
        FRetyped.clear();
    PrepareFirstForms();
}

TSearchMatcher::TSearchMatcher(const QString &aSearch, const QString &aOther, bool aPrefixOnly)
    : FSearch(FoldSearchText(aSearch)), FRetyped(FoldSearchText(aOther)), FPrefixOnly(aPrefixOnly)
{
    if (FSearch.isEmpty() || FRetyped == FSearch)
        FRetyped.clear();
    PrepareFirstForms();
}

void TSearchMatcher::PrepareFirstForms()
{
    if (FSearch.isEmpty())
        return;
    int count = 0;
    if (AddFoldForms(FSearch.at(0).unicode(), FFirstForms, count, 8) &&
        (FRetyped.isEmpty() || AddFoldForms(FRetyped.at(0).unicode(), FFirstForms, count, 8)) && count > 0)
        FFirstFormCount = count;
}

bool TSearchMatcher::Matches(QStringView aValue) const
{
    if (FSearch.isEmpty() || aValue.isEmpty())
        return false;
#if defined(__SSE2__)
    if (!FPrefixOnly && FFirstFormCount > 0)
        return FindEitherForms(aValue, FSearch, FRetyped, FFirstForms, FFirstFormCount);
#endif
    return FindEither(aValue, FSearch, FRetyped, FPrefixOnly, TFoldThrough());
}

bool TSearchMatcher::MatchesFolded(QStringView aFoldedValue) const
{
    if (FSearch.isEmpty() || aFoldedValue.isEmpty())
        return false;
#if defined(__SSE2__)
    return FindEitherFolded(aFoldedValue, FSearch, FRetyped, FPrefixOnly) >= 0;
#else
    return FindEither(aFoldedValue, FSearch, FRetyped, FPrefixOnly, TAsFolded());
#endif
}

qsizetype TSearchMatcher::IndexInFolded(QStringView aFoldedText, qsizetype aFrom) const
{
    if (FSearch.isEmpty() || aFrom < 0 || aFrom >= aFoldedText.size())
        return -1;
#if defined(__SSE2__)
    return FindEitherFolded(aFoldedText, FSearch, FRetyped, false, aFrom);
#else
    return FindEitherAt(aFoldedText, FSearch, FRetyped, false, TAsFolded(), aFrom);
#endif
}

int TextMatchesSearch(const QString &aSearch, const QString &aValue, bool aPrefixOnly)
{
    return TSearchMatcher(aSearch, aPrefixOnly).Matches(aValue) ? 0 : -1;
}

int StrToEnum(const QString &aName, const QMetaEnum &aType)
{
    if (!aType.isValid() || IsBlankText(aName))
        return -1;
    for (int i = 0; i < aType.keyCount(); ++i)
        if (aName == QLatin1String(aType.key(i)))
            return aType.value(i);
    return -1;
}

int StrToEnumDef(const QString &aName, const QMetaEnum &aType, int aDefault)
{
    const int value = StrToEnum(aName, aType);
    return value == -1 ? aDefault : value;
}

QString EnumToStr(const QMetaEnum &aType, int aValue)
{
    if (!aType.isValid())
        return QString();
    return QString::fromLatin1(aType.valueToKey(aValue));
}
