// A phone contact's stored text comes from the server and from the user's other machines:
// reading it, writing it back and making its card must take any text. The text written again
// from what was read reads the same; the card holds no markup but its own (no value can open
// a tag or an attribute, and no link has a scheme but the four the card allows).
#include "SDK/PhoneNumbers.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

bool SameNumbers(const TPhoneNumbers &A, const TPhoneNumbers &B)
{
    if (A.GetCount() != B.GetCount())
        return false;
    for (int i = 0; i < A.GetCount(); ++i)
        if (A.GetPhoneNumbByIndex(i).Number != B.GetPhoneNumbByIndex(i).Number
            || A.GetPhoneNumbByIndex(i).pType != B.GetPhoneNumbByIndex(i).pType)
            return false;
    return true;
}

// Every "<" of the card starts one of the card's own tags, every href one of its schemes.
void CheckCard(const QString &aHtml)
{
    static const char *const tags[] = {"<HTML>", "</HTML>", "<BODY>", "</BODY>", "<TABLE>", "</TABLE>", "<TR>", "</TR>",
                                       "<TD>", "</TD>", "<TD colspan=1>", "<i>", "</i>", "<a href=\"", "</a>"};
    for (qsizetype at = aHtml.indexOf(QLatin1Char('<')); at >= 0; at = aHtml.indexOf(QLatin1Char('<'), at + 1)) {
        bool known = false;
        for (const char *t : tags)
            known = known || QStringView(aHtml).mid(at).startsWith(QLatin1String(t));
        if (!known)
            __builtin_trap();
    }
    static const QLatin1String href("<a href=\"");
    for (qsizetype at = aHtml.indexOf(href); at >= 0; at = aHtml.indexOf(href, at + 1)) {
        const QStringView link = QStringView(aHtml).mid(at + href.size());
        if (!link.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) && !link.startsWith(QLatin1String("https:"), Qt::CaseInsensitive)
            && !link.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive) && !link.startsWith(QLatin1String("callto:"), Qt::CaseInsensitive))
            __builtin_trap();
        const qsizetype end = link.indexOf(QLatin1Char('"'));
        if (end < 0 || link.left(end).contains(QLatin1Char('<')) || link.left(end).contains(QLatin1Char('>')))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QString name, email, url;
    TPhoneNumbers phones;
    ParsePhoneContactXML(input, name, email, url, phones);
    for (int i = 0; i < phones.GetCount(); ++i)
        if (phones.GetPhoneNumbByIndex(i).Number.isEmpty())
            __builtin_trap();

    // Written again and read back, the contact is the same.
    const TPhoneType defType = phones.GetCount() > 0 ? phones.GetPhoneNumbByIndex(0).pType : ptOther;
    const QString text = MakePhoneContactXML(name, email, url, phones, defType);
    QString name2, email2, url2;
    TPhoneNumbers phones2;
    ParsePhoneContactXML(text, name2, email2, url2, phones2);
    // A value holding its own closing tag cannot come back whole from the raw form, but the
    // written form escapes it.
    if (name2 != name || email2 != email || url2 != url || !SameNumbers(phones, phones2))
        __builtin_trap();

    for (bool links : {false, true})
        CheckCard(MakePhoneContactHTML(name, email, url, input, phones, links, true, true));
    // The raw input as every value of the card.
    TPhoneNumbers raw;
    raw.AddPhoneNumb(input, ptWork);
    CheckCard(MakePhoneContactHTML(input, input, input, input, raw, true, true, true));
    return 0;
}
