/*
 * Carries phone numbers between three shapes: typed entries in a list, the tagged phone-contact
 * text and an HTML card. Text coming in is cut at commas, reduced to dialling characters and
 * appended without repeats; going out, the entries are grouped by type in enumeration order and
 * escaped. The enumeration value doubles as the index into the name table, so the tags, the loops
 * over types and the clamping depend on its range 0..6. The routines share no changing state: the
 * list belongs to the caller.
 */
#include "SDK/PhoneNumbers.h"

#include "SDK/TextUtils.h"
#include "SDK/UnitXMLParcer.h"
#include "platform/Classes.h"

#include <QSet>

#include <array>

namespace {

// A name's position is its enumeration value, so a new type needs its name at the matching place.
// Raising PHONE_TYPE_COUNT alone would still compile and leave an empty name at the end.
const std::array<QString, PHONE_TYPE_COUNT> &TypeNames()
{
    static const std::array<QString, PHONE_TYPE_COUNT> names = {
        QStringLiteral("ptOther"), QStringLiteral("ptSonvero"), QStringLiteral("ptInner"), QStringLiteral("ptMobile"),
        QStringLiteral("ptWork"),  QStringLiteral("ptHome"),    QStringLiteral("ptFax")};
    return names;
}

// The schemes a card's link may open.
bool IsCardLinkScheme(const QString &aScheme)
{
    for (const char *s : {"http", "https", "mailto", "callto"})
        if (aScheme.compare(QLatin1String(s), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// One trimmed part of a link list as card markup: a link for a scheme the card opens (no
// scheme at all reads as a web address), plain text for any other.
QString CardLink(const QString &aLink)
{
    const qsizetype colon = aLink.indexOf(QLatin1Char(':'));
    const qsizetype slash = aLink.indexOf(QLatin1Char('/'));
    const bool hasScheme = colon > 0 && (slash < 0 || colon < slash);
    // Used both inside the quoted href and as the visible text. The positions above belong to the
    // raw text, so the scheme is cut from aLink and not from this.
    const QString text = HtmlEscape(aLink);
    if (!hasScheme)
        return QStringLiteral("<a href=\"http://") + text + QStringLiteral("\">") + text + QStringLiteral("</a>");
    if (!IsCardLinkScheme(aLink.left(colon)))
        return text;
    return QStringLiteral("<a href=\"") + text + QStringLiteral("\">") + text + QStringLiteral("</a>");
}

// The comma-separated parts of a list, trimmed, without the empty ones.
QStringList ListParts(const QString &aText)
{
    QStringList parts;
    // The split keeps empty parts: "a, ,b" gives "a", " " and "b", and the middle one drops out
    // once trimmed.
    for (const QString &part : aText.split(QLatin1Char(','))) {
        const QString p = part.trimmed();
        if (!p.isEmpty())
            parts << p;
    }
    return parts;
}

// Tests the ASCII range because QChar::isDigit also accepts the digits of other scripts, which
// would then end up in stored numbers.
bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

QString PhoneTypeName(TPhoneType aType)
{
    // Clamping before indexing turns a value cast from outside the enumeration into "ptOther"
    // instead of a read past the table.
    return TypeNames()[static_cast<size_t>(ClampPhoneType(aType))];
}

bool PhoneTypeFromName(const QString &aName, TPhoneType &aType)
{
    for (int i = 0; i < PHONE_TYPE_COUNT; ++i)
        if (aName.compare(TypeNames()[static_cast<size_t>(i)], Qt::CaseInsensitive) == 0) {
            // Written only on a match, so after a miss the caller still has the value it passed
            // in.
            aType = static_cast<TPhoneType>(i);
            return true;
        }
    return false;
}

// Takes an int so that the range can be tested before the cast; a TPhoneType converts to it
// implicitly, as in PhoneTypeName.
TPhoneType ClampPhoneType(int aValue)
{
    return aValue >= 0 && aValue < PHONE_TYPE_COUNT ? static_cast<TPhoneType>(aValue) : ptOther;
}

// The reference points into FItems, so a loop that also appends must not hold it across the
// append.
const TPhoneNumber &TPhoneNumbers::GetPhoneNumbByIndex(int Index) const
{
    if (Index < 0 || Index >= FItems.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FItems[Index];
}

const TPhoneNumber &TPhoneNumbers::AddPhoneNumb(const QString &aPhone, TPhoneType aType)
{
    // Neither emptiness nor repeats are tested here; callers that care do so first, as
    // AddPhoneNumbUniq and AddPhoneNumbersFromText do.
    FItems.append({aPhone, aType});
    return FItems.last();
}

const TPhoneNumber *TPhoneNumbers::AddPhoneNumbUniq(const QString &aPhone, TPhoneType aType)
{
    // The repeat test scans the whole list for the exact text, so "123" and "123#4" are two
    // entries and numbers should be normalised beforehand.
    if (aPhone.isEmpty() || GetPhoneByNumb(aPhone))
        return nullptr;
    return &AddPhoneNumb(aPhone, aType);
}

const TPhoneNumber *TPhoneNumbers::GetPhoneByNumb(const QString &aNumber) const
{
    for (const TPhoneNumber &p : FItems)
        if (p.Number == aNumber)
            return &p;
    return nullptr;
}

const TPhoneNumber *TPhoneNumbers::GetPhoneByType(TPhoneType aType) const
{
    for (const TPhoneNumber &p : FItems)
        if (p.pType == aType)
            return &p;
    return nullptr;
}

QString GetPhoneTypeCaption(TPhoneType aType)
{
    switch (aType) {
    case ptSonvero: return QStringLiteral("Sonvero");
    case ptInner: return QStringLiteral("Внутренний");
    case ptMobile: return QStringLiteral("Сотовый");
    case ptWork: return QStringLiteral("Рабочий");
    case ptHome: return QStringLiteral("Домашний");
    case ptFax: return QStringLiteral("Факс");
    // Covers ptOther itself as well as a value outside the enumeration.
    default: return QStringLiteral("Другой");
    }
}

QString JoinPhonesOfType(const TPhoneNumbers &aList, TPhoneType aType, const QString &aSeparator)
{
    QString text;
    for (int i = 0; i < aList.GetCount(); ++i) {
        const TPhoneNumber &p = aList.GetPhoneNumbByIndex(i);
        if (p.pType != aType)
            continue;
        // Judged by the text so far, not by position, so an empty number at the front leaves no
        // separator: "" and "5" give "5".
        if (!text.isEmpty())
            text += aSeparator;
        text += p.Number;
    }
    return text;
}

void AddPhoneNumbersFromText(const QString &aText, TPhoneType aType, TPhoneNumbers &aList)
{
    // The text may come from the server: the numbers already held are looked up in a set,
    // so that a long list takes linear time.
    QSet<QString> known;
    // Numbers of every type go into the set, so a number keeps the type it was first stored with.
    for (int i = 0; i < aList.GetCount(); ++i)
        known.insert(aList.GetPhoneNumbByIndex(i).Number);
    for (const QString &part : ListParts(aText)) {
        // Normalising comes before the lookup, so "8 (916) 1" and "89161" count as the same
        // number. A part without any dialling character becomes empty and is skipped.
        const QString number = NormalizePhoneNumber(part, true, false);
        if (number.isEmpty() || known.contains(number))
            continue;
        // Also catches a number repeated within the same text.
        known.insert(number);
        aList.AddPhoneNumb(number, aType);
    }
}

QString FormatDataList(const QString &aTemplate, const QString &aText)
{
    QStringList out;
    for (const QString &part : ListParts(aText)) {
        // QString::replace changes the string in place, so each part needs a fresh copy of the
        // template.
        QString item = aTemplate;
        out << item.replace(QLatin1String("[DATA]"), part);
    }
    return out.join(QLatin1String(", "));
}

QString NormalizePhoneNumber(const QString &aText, bool aAllowPlus, bool aNoHashSubst)
{
    QString out;
    out.reserve(aText.size());
    for (qsizetype i = 0; i < aText.size(); ++i) {
        const QChar c = aText[i];
        // With aAllowPlus, "+7 (916) 12д34" becomes "+791612#34": spaces and brackets fall out and
        // the letter turns into the extension mark. A "+" is kept wherever it stands, not only in
        // front.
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
    // aNumber is written before the extension is cut, so it must not be the same string as aText.
    // Later marks stay in the extension: "12#3#4" gives "12" and "3#4".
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
    // The extension goes before the length is measured: "89161234567#12" is cut to "89161234567"
    // and then to "1234567".
    const QString number = at < 0 ? aNumber : aNumber.left(at);
    return number.size() > 7 ? number.right(7) : number;
}

// aNumber has to arrive without its extension, since only the stored text is split here. Searching
// "89161234567" without an extension against "+79161234567#12" sets the base to 11, finds
// different numbers with the same last 7, and returns 12.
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
    // Short numbers match only in full: "1234567" does not find "89161234567", although the last 7
    // characters agree.
    if (aNumber.size() < 8 || storedNumber.size() < 8)
        return -1;
    return GetPhoneTail7(aNumber) == GetPhoneTail7(storedNumber) ? base + 1 : -1;
}

bool IsPhoneNumberText(const QString &aText)
{
    // Needed because a space is an allowed character, so blank text would pass the loop below.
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
    // Listed although it gives ptOther, because the fallback may be another type.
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
    TXMLGen xml(true);
    xml.AddTagBTW(QStringLiteral("name"), HtmlEscape(aName));
    if (!aEmail.isEmpty())
        xml.AddTagBTW(QStringLiteral("user_email"), HtmlEscape(aEmail));
    if (!aUrl.isEmpty())
        xml.AddTagBTW(QStringLiteral("user_url"), HtmlEscape(aUrl));
    // Leaving the tag out loses nothing: ParsePhoneContactXML takes ptOther when it finds no known
    // name.
    if (aDefType != ptOther)
        xml.AddTagBTW(QStringLiteral("defpt"), PhoneTypeName(aDefType));
    for (int t = 0; t < PHONE_TYPE_COUNT; ++t) {
        // The comma is also where the reader cuts, so a number containing one would come back as
        // two.
        const QString numbers = JoinPhonesOfType(aPhones, static_cast<TPhoneType>(t), QStringLiteral(","));
        if (!numbers.isEmpty())
            xml.AddTagBTW(PhoneTypeName(static_cast<TPhoneType>(t)), HtmlEscape(numbers));
    }
    return xml.Content();
}

void ParsePhoneContactXML(const QString &aText, QString &aName, QString &aEmail, QString &aUrl, TPhoneNumbers &aPhones)
{
    // A byte-order mark left at the front of decoded UTF-8 is no part of the text.
    const QString text = aText.startsWith(QChar(0xFEFF)) ? aText.mid(1) : aText;
    aName = HtmlUnescape(TaggedValue(u"name", text));
    aEmail = HtmlUnescape(TaggedValue(u"user_email", text));
    aUrl = HtmlUnescape(TaggedValue(u"user_url", text));
    TPhoneType defType = ptOther;
    if (!PhoneTypeFromName(TaggedValue(u"defpt", text), defType))
        defType = ptOther;
    const auto readType = [&](TPhoneType aType) { AddPhoneNumbersFromText(HtmlUnescape(TaggedValue(PhoneTypeName(aType), text)), aType, aPhones); };
    // Reading the default type first puts its numbers ahead of the others and lets it win repeats:
    // with "5" under both ptMobile and ptWork and ptWork as default, "5" is stored as ptWork. The
    // default is not returned separately.
    readType(defType);
    for (int t = 0; t < PHONE_TYPE_COUNT; ++t)
        if (t != defType)
            readType(static_cast<TPhoneType>(t));
}

QString MakePhoneContactHTML(const QString &aName, const QString &aEmail, const QString &aUrl, const QString &aComment,
                             const TPhoneNumbers &aPhones, bool aCallLinks, bool aShowName, bool aShowComment)
{
    QStringList lines = {QStringLiteral("<HTML><BODY>"), QStringLiteral("<TABLE>")};
    if (aShowName)
        lines << QStringLiteral("<TR><TD>Имя: </TD><TD>") + HtmlEscape(aName) + QStringLiteral("</TD></TR>");
    // Tests the parts and not the raw text, so a value of only commas and spaces adds no row.
    if (!ListParts(aEmail).isEmpty()) {
        QStringList mails;
        for (const QString &mail : ListParts(aEmail))
            mails << QStringLiteral("<a href=\"mailto:") + HtmlEscape(mail) + QStringLiteral("\">") + HtmlEscape(mail) + QStringLiteral("</a>");
        lines << QStringLiteral("<TR><TD><i>E-Mail: </i></TD><TD>") << mails.join(QLatin1String(", ")) << QStringLiteral("</TD></TR>");
    }
    if (!ListParts(aUrl).isEmpty()) {
        QStringList links;
        for (const QString &link : ListParts(aUrl))
            links << CardLink(link);
        lines << QStringLiteral("<TR><TD><i>Ссылка: </i></TD><TD>") << links.join(QLatin1String(", ")) << QStringLiteral("</TD></TR>");
    }
    if (aPhones.GetCount() > 0) {
        lines << QStringLiteral("<TR><TD colspan=1>Номера телефонов: </TD></TR>");
        // Walks the whole list once per type, which groups the rows by type and keeps list order
        // within each.
        for (int t = 0; t < PHONE_TYPE_COUNT; ++t) {
            const auto type = static_cast<TPhoneType>(t);
            QStringList numbers;
            for (int i = 0; i < aPhones.GetCount(); ++i) {
                const TPhoneNumber &p = aPhones.GetPhoneNumbByIndex(i);
                if (p.pType != type || p.Number.isEmpty())
                    continue;
                const QString number = HtmlEscape(p.Number);
                numbers << (aCallLinks && type != ptFax ? QStringLiteral("<a href=\"callto:") + number + QStringLiteral("\">") + number + QStringLiteral("</a>")
                                                        : number);
            }
            if (!numbers.isEmpty())
                lines << QStringLiteral("<TR><TD><i>") + GetPhoneTypeCaption(type) + QStringLiteral(": </i></TD><TD>") + numbers.join(QLatin1String(", ")) +
                             QStringLiteral("</TD></TR>");
        }
    } else {
        lines << QStringLiteral("<TR><TD colspan=1>Номера телефонов отсутствуют</TD></TR>");
    }
    if (aShowComment && !aComment.isEmpty())
        lines << QStringLiteral("<TR><TD>Комментарий: </TD><TD>") + HtmlEscape(aComment) + QStringLiteral("</TD></TR>");
    lines << QStringLiteral("</TABLE>") << QStringLiteral("</BODY></HTML>");
    return lines.join(QLatin1String("\r\n"));
}
