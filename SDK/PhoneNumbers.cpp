#include "SDK/PhoneNumbers.h"

#include "SDK/TextUtils.h"
#include "platform/Classes.h"

#include <array>

namespace {

const std::array<QString, PHONE_TYPE_COUNT> &TypeNames()
{
    static const std::array<QString, PHONE_TYPE_COUNT> names = {
        QStringLiteral("ptOther"), QStringLiteral("ptSonvero"), QStringLiteral("ptInner"), QStringLiteral("ptMobile"),
        QStringLiteral("ptWork"),  QStringLiteral("ptHome"),    QStringLiteral("ptFax")};
    return names;
}

void AppendTag(QString &aText, const QString &aKey, const QString &aValue)
{
    aText += QLatin1Char('<') + aKey + QLatin1Char('>') + aValue + QStringLiteral("</") + aKey + QLatin1Char('>');
}

bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

QString PhoneTypeName(TPhoneType aType)
{
    return TypeNames()[static_cast<size_t>(ClampPhoneType(aType))];
}

bool PhoneTypeFromName(const QString &aName, TPhoneType &aType)
{
    for (int i = 0; i < PHONE_TYPE_COUNT; ++i)
        if (aName.compare(TypeNames()[static_cast<size_t>(i)], Qt::CaseInsensitive) == 0) {
            aType = static_cast<TPhoneType>(i);
            return true;
        }
    return false;
}

TPhoneType ClampPhoneType(int aValue)
{
    return aValue >= 0 && aValue < PHONE_TYPE_COUNT ? static_cast<TPhoneType>(aValue) : ptOther;
}

const TPhoneNumber &TPhoneNumbers::GetPhoneNumbByIndex(int Index) const
{
    if (Index < 0 || Index >= FItems.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FItems[Index];
}

bool TPhoneNumbers::ContainsNumber(const QString &aNumber) const
{
    for (const TPhoneNumber &p : FItems)
        if (p.Number == aNumber)
            return true;
    return false;
}

QString NormalizePhoneNumber(const QString &aText, bool aAllowPlus, bool aNoHashSubst)
{
    QString out;
    out.reserve(aText.size());
    for (qsizetype i = 0; i < aText.size(); ++i) {
        const QChar c = aText[i];
        if (IsAsciiDigit(c) || c == QLatin1Char('#') || c == QLatin1Char('*') || (aAllowPlus && c == QLatin1Char('+')))
            out += c;
        // People type the extension mark as "д" (for "добавочный") or as "[" on a Russian
        // keyboard; at the very start it cannot be an extension.
        else if (i > 0 && !aNoHashSubst && (c == QLatin1Char('[') || c == QChar(0x0414) || c == QChar(0x0434)))
            out += QLatin1Char('#');
    }
    return out;
}

void SplitPhoneExtension(const QString &aText, QString &aExt, QString &aNumber)
{
    const qsizetype at = aText.indexOf(QLatin1Char('#'));
    if (at < 0) {
        aNumber = aText;
        aExt.clear();
        return;
    }
    aNumber = aText.left(at);
    aExt = aText.mid(at + 1);
}

QString GetPhoneTail7(const QString &aNumber)
{
    return aNumber.size() >= 8 ? aNumber.right(7) : aNumber;
}

QString PhoneShortForm(const QString &aNumber)
{
    const qsizetype at = aNumber.indexOf(QLatin1Char('#'));
    const QString number = at < 0 ? aNumber : aNumber.left(at);
    return number.size() > 7 ? number.right(7) : number;
}

int ComparePhoneNumbers(const QString &aNumber, const QString &aExt, const QString &aStored)
{
    QString storedExt, storedNumber;
    SplitPhoneExtension(aStored, storedExt, storedNumber);
    int base = 0;
    if (storedExt != aExt) {
        if (!storedExt.isEmpty() && !aExt.isEmpty())
            return -1;
        base = storedExt.isEmpty() ? 10 : 11;
    }
    if (storedNumber == aNumber)
        return base;
    if (aNumber.size() < 8 || storedNumber.size() < 8)
        return -1;
    return GetPhoneTail7(aNumber) == GetPhoneTail7(storedNumber) ? base + 1 : -1;
}

bool IsPhoneNumberText(const QString &aText)
{
    if (aText.trimmed().isEmpty())
        return false;
    static const QString allowed = QStringLiteral("0123456789(-+)# ");
    for (const QChar c : aText)
        if (!allowed.contains(c))
            return false;
    return true;
}

TPhoneType PhoneTypeByContentKey(const QString &aKey, TPhoneType aDefault)
{
    if (aKey == QLatin1String("short_sonvero") || aKey == QLatin1String("long_sonvero"))
        return ptSonvero;
    if (aKey == QLatin1String("internal_number"))
        return ptInner;
    if (aKey == QLatin1String("cellular"))
        return ptMobile;
    if (aKey == QLatin1String("user_phone"))
        return ptWork;
    if (aKey == QLatin1String("home_phone"))
        return ptHome;
    if (aKey == QLatin1String("subnumber"))
        return ptOther;
    return aDefault;
}

const QList<QString> &UserPhoneContentKeys()
{
    static const QList<QString> keys = {QStringLiteral("short_sonvero"), QStringLiteral("long_sonvero"), QStringLiteral("internal_number"),
                                        QStringLiteral("cellular"),      QStringLiteral("user_phone"),   QStringLiteral("home_phone"),
                                        QStringLiteral("subnumber")};
    return keys;
}

QString MakePhoneContactXML(const QString &aName, const QString &aEmail, const QString &aUrl, const TPhoneNumbers &aPhones,
                            TPhoneType aDefType)
{
    QString text;
    AppendTag(text, QStringLiteral("name"), aName);
    if (!aEmail.isEmpty())
        AppendTag(text, QStringLiteral("user_email"), aEmail);
    if (!aUrl.isEmpty())
        AppendTag(text, QStringLiteral("user_url"), aUrl);
    if (aDefType != ptOther)
        AppendTag(text, QStringLiteral("defpt"), PhoneTypeName(aDefType));
    for (int t = 0; t < PHONE_TYPE_COUNT; ++t) {
        QString numbers;
        for (int i = 0; i < aPhones.GetCount(); ++i) {
            const TPhoneNumber &p = aPhones.GetPhoneNumbByIndex(i);
            if (p.pType != t)
                continue;
            if (!numbers.isEmpty())
                numbers += QLatin1Char(',');
            numbers += p.Number;
        }
        if (!numbers.isEmpty())
            AppendTag(text, PhoneTypeName(static_cast<TPhoneType>(t)), numbers);
    }
    return text;
}

void ParsePhoneContactXML(const QString &aText, QString &aName, QString &aEmail, QString &aUrl, TPhoneNumbers &aPhones)
{
    aName = TaggedValue(QStringLiteral("name"), aText);
    aEmail = TaggedValue(QStringLiteral("user_email"), aText);
    aUrl = TaggedValue(QStringLiteral("user_url"), aText);
    TPhoneType defType = ptOther;
    if (!PhoneTypeFromName(TaggedValue(QStringLiteral("defpt"), aText), defType))
        defType = ptOther;
    auto readType = [&](TPhoneType aType) {
        const QString value = TaggedValue(PhoneTypeName(aType), aText);
        for (const QString &item : value.split(QLatin1Char(','))) {
            const QString number = NormalizePhoneNumber(item.trimmed(), true, false);
            if (!number.isEmpty() && !aPhones.ContainsNumber(number))
                aPhones.AddPhoneNumb(number, aType);
        }
    };
    readType(defType);
    for (int t = 0; t < PHONE_TYPE_COUNT; ++t)
        if (t != defType)
            readType(static_cast<TPhoneType>(t));
}
