/*
 * Keeps name/value pairs in insertion order in a vector whose first FCount entries are live.
 * Lookups scan those entries from the front, so the first of several equal names wins, and the
 * setters build on the same scan. Number reading goes through one strict parser, and the XML pair
 * turns the bag into text and merges such text back.
 */
#include "SDK/TagAttribs.h"

#include "SDK/TextUtils.h"

void TTagAttribs::Assign(const TTagAttribs &aSource)
{
    FAttrs.assign(aSource.FAttrs.begin(), aSource.FAttrs.begin() + aSource.FCount);
    FCount = aSource.FCount;
}

void TTagAttribs::AddAttr(const QString &aName, const QString &aValue)
{
    // After Clear the old entries are still in the vector, so a refill overwrites both fields of a
    // slot before the vector has to grow.
    if (FCount < static_cast<int>(FAttrs.size())) {
        FAttrs[FCount].Name = aName;
        FAttrs[FCount].Value = aValue;
    } else {
        FAttrs.push_back({aName, aValue});
    }
    ++FCount;
}

int TTagAttribs::IndexOf(const QString &aName) const
{
    // Entries unchecked by SetChecked stay in the bag with an empty name; this test keeps them
    // from being found.
    if (aName.isEmpty())
        return -1;
    for (int i = 0; i < FCount; ++i)
        if (FAttrs[i].Name == aName)
            return i;
    return -1;
}

QString TTagAttribs::GetValue(const QString &aName) const
{
    const int i = IndexOf(aName);
    return i >= 0 ? FAttrs[i].Value : QString();
}

QString TTagAttribs::AttrValue(const QString &aName, const QString &aDefault) const
{
    const int i = IndexOf(aName);
    return i >= 0 ? FAttrs[i].Value : aDefault;
}

bool TryReadTagInt32(const QString &aText, Integer &aValue)
{
    int pos = 0;
    const int n = aText.size();
    while (pos < n && aText[pos] == QLatin1Char(' '))
        ++pos;
    bool negative = false;
    if (pos < n && (aText[pos] == QLatin1Char('-') || aText[pos] == QLatin1Char('+'))) {
        negative = aText[pos] == QLatin1Char('-');
        ++pos;
    }
    bool hex = false;
    if (pos < n && aText[pos] == QLatin1Char('$')) {
        hex = true;
        ++pos;
    }
    // Blanks, a lone sign or a bare "$" leave no digits and fail here.
    if (pos >= n)
        return false;
    quint64 value = 0;
    for (; pos < n; ++pos) {
        const ushort c = aText[pos].unicode();
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // The range check after every digit keeps value within 32 bits, so the next multiplication
        // cannot overflow 64.
        value = value * (hex ? 16 : 10) + digit;
        // Hexadecimal fills all 32 bits (so "$FFFFFFFF" is -1); decimal stays in range.
        if (value > (hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull)))
            return false;
    }
    // The sign also applies to hexadecimal: "-$FFFFFFFF" becomes -4294967295, whose low 32 bits
    // read as 1.
    const qint64 signedValue = negative ? -static_cast<qint64>(value) : static_cast<qint64>(value);
    const Integer result = static_cast<Integer>(static_cast<quint32>(signedValue));
    aValue = result;
    return true;
}

Int64 TTagAttribs::AttrIntValue(const QString &aName, Int64 aDefault) const
{
    const int i = IndexOf(aName);
    Integer value = 0;
    if (i < 0 || !TryReadTagInt32(FAttrs[i].Value, value))
        return aDefault;
    return value;
}

TAttrRec TTagAttribs::GetAttrRecByIndex(int aIndex) const
{
    if (aIndex < 0 || aIndex >= FCount)
        return {};
    return FAttrs[aIndex];
}

void TTagAttribs::SetValue(const QString &aName, const QString &aValue)
{
    const int i = IndexOf(aName);
    if (i >= 0)
        FAttrs[i].Value = aValue;
    else
        AddAttr(aName, aValue);
}

void TTagAttribs::SetChecked(bool aValue)
{
    // Past this return, unchecking is sure to find an entry, so IndexOf below cannot give -1.
    if (aValue == GetChecked())
        return;
    if (aValue)
        SetValue(QStringLiteral("checked"), QStringLiteral("1"));
    else
        FAttrs[IndexOf(QStringLiteral("checked"))].Name.clear();
}

QString TTagAttribs::GetContentAsXML() const
{
    QString result;
    for (int i = 0; i < FCount; ++i) {
        const TAttrRec &rec = FAttrs[i];
        if (rec.Name.isEmpty())
            continue;
        // Testing result rather than i avoids a leading line break when the first entries are
        // nameless.
        if (!result.isEmpty())
            result += QStringLiteral("\r\n");
        result += QLatin1Char('<') + rec.Name + QLatin1Char('>') + HtmlEscape(rec.Value) + QStringLiteral("</") + rec.Name
            + QLatin1Char('>');
    }
    return result;
}

void TTagAttribs::SetContentAsXML(const QString &aText)
{
    QString rest = aText;
    // Ends only once CutNextTag has used up rest. When a name repeats, the later element
    // overwrites the earlier value.
    while (!rest.isEmpty()) {
        QString name, attributes, content;
        CutNextTag(rest, name, attributes, false, content);
        if (!name.isEmpty())
            SetValue(name, HtmlUnescape(content));
    }
}
