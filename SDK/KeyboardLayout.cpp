#include "SDK/KeyboardLayout.h"

#include "SDK/TextEncoding.h"
#include "SDK/TextUtils.h"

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

int TextMatchesSearch(const QString &aSearch, const QString &aValue, bool aPrefixOnly)
{
    const QString search = LowerCaseSameLength(aSearch);
    const QString value = LowerCaseSameLength(aValue);
    if (search.isEmpty() || value.isEmpty())
        return -1;
    QString retyped;
    bool toRussian = false;
    if (IsSingleLayoutText(search, toRussian))
        RetypeLayoutText(search, toRussian, retyped);
    if (aPrefixOnly)
        return value.startsWith(search) || (!retyped.isEmpty() && value.startsWith(retyped)) ? 0 : -1;
    return value.contains(search) || (!retyped.isEmpty() && value.contains(retyped)) ? 0 : -1;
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
