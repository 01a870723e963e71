#include "ZUD/Catalog/UnitDEPreview.h"

#include "SDK/TextUtils.h"
#include "platform/DateTime.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------- the skin

TDESkin::TDESkin(const QString &aFilledSkin)
{
    SetFilledSkin(aFilledSkin);
}

TDESkin::~TDESkin()
{
    FHeader.clear();
    FEditArea.clear();
    ClearTags();
}

void TDESkin::ClearTags()
{
    FTagList.clear();
    FTagIndex.clear();
}

void TDESkin::ReindexTags()
{
    FTagIndex.clear();
    for (size_t i = 0; i < FTagList.size(); ++i)
        FTagIndex.insert(FTagList[i]->TagName(), static_cast<int>(i));
}

namespace {

const QString &DEEditStart()
{
    static const QString s = QStringLiteral("<edit "); // static: constant
    return s;
}

// A field name of the edit block longer than this is no name the forms use; such a tag is
// skipped like one without its closing tag, which keeps the index of closing tags small.
constexpr qsizetype kDEMaxTagName = 128;

} // namespace

void TDESkin::SetFilledSkin(const QString &aText)
{
    ClearTags();
    const qsizetype at = aText.indexOf(DEEditStart());
    if (at < 0) {
        FHeader = aText;
        FIsSkin = false;
        FEditArea.clear();
        return;
    }
    FHeader = aText.left(at);
    FIsSkin = true;
    const qsizetype from = at + DEEditStart().size();
    const qsizetype end = aText.indexOf(QLatin1String("</edit"), from);
    FEditArea = aText.mid(from, end < 0 ? -1 : end - from);
    ParseEditArea();
    DeleteTag(QStringLiteral("html"));
}

// Each "<name>" takes the text up to the first "</name>" after it as its value and the walk
// goes on after that closing tag; a name without one is skipped. The closing tags are found
// through one index made in a single pass (each "</" with the name up to its ">"), and each
// name's cursor in it only moves forward, so a block of many unclosed tags costs no more
// than its length.
void TDESkin::ParseEditArea()
{
    const QString &text = FEditArea;
    const qsizetype size = text.size();
    struct TCloses
    {
        std::vector<qsizetype> At;
        size_t Next = 0;
    };
    QHash<QStringView, TCloses> closes;
    qsizetype gt = -1; // the first ">" after the "</" looked at
    for (qsizetype q = text.indexOf(QLatin1String("</")); q >= 0; q = text.indexOf(QLatin1String("</"), q + 1)) {
        if (gt < q + 2) {
            gt = text.indexOf(QLatin1Char('>'), q + 2);
            if (gt < 0)
                break;
        }
        if (gt - (q + 2) <= kDEMaxTagName)
            closes[QStringView(text).mid(q + 2, gt - (q + 2))].At.push_back(q);
    }

    qsizetype pos = 0;
    while (pos < size) {
        const qsizetype lt = text.indexOf(QLatin1Char('<'), pos);
        if (lt < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1Char('>'), lt + 1);
        if (close < 0)
            break;
        pos = close + 1;
        const QStringView name = QStringView(text).mid(lt + 1, close - lt - 1);
        if (name.size() > kDEMaxTagName)
            continue;
        auto it = closes.find(name);
        if (it == closes.end())
            continue;
        TCloses &c = it.value();
        while (c.Next < c.At.size() && c.At[c.Next] < pos)
            ++c.Next;
        if (c.Next == c.At.size())
            continue;
        const qsizetype valueEnd = c.At[c.Next];
        SetTagValue(name.toString(), text.mid(pos, valueEnd - pos));
        pos = valueEnd + 2 + name.size() + 1;
    }
}

QString TDESkin::GetFilledSkin() const
{
    return FHeader + GetEditArea();
}

QString TDESkin::GetEditArea() const
{
    QString s = QStringLiteral("<edit Version=\"1.0\">\r\n");
    for (const auto &tag : FTagList)
        if (!tag->TagValue().isEmpty())
            s += QLatin1Char('<') + tag->TagName() + QLatin1Char('>') + tag->TagValue() + QStringLiteral("</") + tag->TagName() +
                 QStringLiteral(">\r\n");
    s += QStringLiteral("</edit>\r\n");
    return s;
}

int TDESkin::IndexOfTag(const QString &aName, bool aLowerCase) const
{
    return FTagIndex.value(aLowerCase ? aName : aName.toLower(), -1);
}

TDEOneTag *TDESkin::GetOneTagByIndex(int aIndex) const
{
    return aIndex >= 0 && aIndex < GetCount() ? FTagList[static_cast<size_t>(aIndex)].get() : nullptr;
}

QString TDESkin::GetTagValue(const QString &aName) const
{
    const int i = IndexOfTag(aName, false);
    return i < 0 ? QString() : FTagList[static_cast<size_t>(i)]->TagValue();
}

Integer TDESkin::GetIntTagValue(const QString &aName, Integer aDefault) const
{
    bool ok = false;
    const int v = GetTagValue(aName).trimmed().toInt(&ok);
    return ok ? v : aDefault;
}

namespace {

// A value as the preview puts it into the page: as text, only its "&#13;" line breaks
// becoming markup.
QString DEShownValue(const QString &aValue)
{
    const QLatin1String cr("&#13;");
    QString shown;
    shown.reserve(aValue.size());
    qsizetype from = 0;
    for (qsizetype at = aValue.indexOf(cr); at >= 0; at = aValue.indexOf(cr, from)) {
        shown += HtmlEscape(aValue.mid(from, at - from)) + QStringLiteral("<br>");
        from = at + cr.size();
    }
    shown += HtmlEscape(aValue.mid(from));
    return shown;
}

} // namespace

QString TDESkin::GetQuotTagValue(const QString &aName, bool aPreview)
{
    const int i = IndexOfTag(aName, false);
    if (i < 0)
        return QString();
    const TDEOneTag *tag = FTagList[static_cast<size_t>(i)].get();
    if (OnQuotedStr) {
        bool handled = false;
        QString value = tag->TagValue();
        OnQuotedStr(this, tag->TagName(), handled, value);
        if (handled)
            return value;
    }
    return aPreview ? DEShownValue(tag->TagValue()) : HtmlEscape(tag->TagValue());
}

void TDESkin::SetTagValue(const QString &aName, const QString &aValue)
{
    const QString name = aName.toLower();
    const auto it = FTagIndex.constFind(name);
    if (it != FTagIndex.cend()) {
        FTagList[static_cast<size_t>(it.value())]->SetTagValue(aValue);
        return;
    }
    FTagIndex.insert(name, static_cast<int>(FTagList.size()));
    FTagList.push_back(std::make_unique<TDEOneTag>(name, aValue));
}

void TDESkin::DeleteTag(const QString &aName)
{
    const int i = IndexOfTag(aName, false);
    if (i < 0)
        return;
    FTagList.erase(FTagList.begin() + i);
    ReindexTags();
}

void TDESkin::CopyTags(const TDESkin *aSource)
{
    ClearTags();
    if (!aSource)
        return;
    for (const auto &tag : aSource->FTagList)
        SetTagValue(tag->TagName(), tag->TagValue());
    FIsSkin = aSource->FIsSkin;
}

bool TDESkin::IsEqual(const TDESkin *aSource) const
{
    if (!aSource)
        return false;
    for (const auto &tag : FTagList)
        if (aSource->GetTagValue(tag->TagName()) != tag->TagValue())
            return false;
    for (const auto &tag : aSource->FTagList)
        if (GetTagValue(tag->TagName()) != tag->TagValue())
            return false;
    return true;
}

bool TDESkin::LoadFromFile(const QString &aFileName)
{
    if (aFileName.isEmpty() || !QFileInfo(aFileName).isFile())
        return false;
    QFile f(aFileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    SetFilledSkin(QString::fromUtf8(f.readAll()));
    return true;
}

void TDESkin::loadCustomTagValues(const QString &aText)
{
    qsizetype from = 0;
    while (from <= aText.size()) {
        qsizetype end = aText.indexOf(QLatin1Char('\n'), from);
        if (end < 0)
            end = aText.size();
        QStringView line = QStringView(aText).mid(from, end - from);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        from = end + 1;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!line.isEmpty() && eq >= 0)
            SetTagValue(line.left(eq).toString(), line.mid(eq + 1).toString());
    }
}

// ---------------------------------------------------------------- the preview

namespace {

const char16_t *const kDENoData = u"Нет Данных";

QString DENoData()
{
    return QString::fromUtf16(kDENoData);
}

QString DEAttr(const char *aName, const QString &aTagText)
{
    return TextBetweenCI(QLatin1String(aName) + QStringLiteral("=\""), QStringLiteral("\""), aTagText);
}

bool DEHasAttr(const char *aName, const QString &aTagText)
{
    return aTagText.contains(QLatin1String(aName) + QStringLiteral("=\""), Qt::CaseInsensitive);
}

// An address the page may open: http, https, mailto or tel, or one without any scheme (a
// place on the same site). Anything that could be read as another scheme ("javascript:",
// "file:", an entity standing for the colon) opens nothing.
bool DEIsSafeAddress(QStringView aAddress)
{
    // A browser drops the address's leading controls and blanks before it reads a scheme.
    qsizetype start = 0;
    while (start < aAddress.size() && (aAddress.at(start).unicode() <= 0x20 || aAddress.at(start).isSpace()))
        ++start;
    const QStringView a = aAddress.mid(start);
    for (const char *scheme : {"http://", "https://", "mailto:", "tel:"})
        if (a.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return true;
    // Only the address's first characters are looked at: a longer run before its first "/"
    // is taken for a scheme, so that a checker never walks the whole rest of a long text.
    constexpr qsizetype kSchemeLook = 256;
    const qsizetype end = std::min(a.size(), kSchemeLook);
    for (qsizetype k = 0; k < end; ++k) {
        const QChar c = a.at(k);
        if (c == QLatin1Char(':') || c == QLatin1Char('&') || c == QLatin1Char('\\'))
            return false;
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#'))
            return true;
    }
    return a.size() <= kSchemeLook;
}

// A value put into the page as text.
QString DEText(const QString &aValue)
{
    return HtmlEscape(aValue);
}

// Whether aText holds aWord (lower-case ASCII) at aAt, ignoring the case of ASCII letters
// only, as markup reads attribute names.
bool DEWordAt(const QString &aText, qsizetype aAt, QLatin1String aWord)
{
    if (aAt + aWord.size() > aText.size())
        return false;
    for (qsizetype k = 0; k < aWord.size(); ++k) {
        char16_t c = aText.at(aAt + k).unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != char16_t(aWord.at(k).unicode()))
            return false;
    }
    return true;
}

// The blanks of markup: a browser reads no other character as one between a tag's parts.
bool DEIsMarkupBlank(QChar aChar)
{
    const char16_t c = aChar.unicode();
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// The tag with a quoted value that its text leaves open closed at its end. The template is
// cut into tags at each ">", but a browser reads a quoted value on past ">" up to the next
// quote of the page: the text after the tag, values put in as text included, would then be
// read as the tag's attributes. The tag is read as a browser reads it, part by part (a
// character that only looks like a blank, or a "=" opening an attribute's name, starts no
// value), so that the quote a browser leaves open is the one closed.
QString DEClosedTag(const QString &aTagText)
{
    const qsizetype size = aTagText.size();
    qsizetype i = 0;
    if (i < size && aTagText.at(i) == QLatin1Char('/'))
        ++i;
    // The tag's name runs to the first blank or "/"; a "=" or a quote in it opens nothing.
    while (i < size && !DEIsMarkupBlank(aTagText.at(i)) && aTagText.at(i) != QLatin1Char('/'))
        ++i;
    while (i < size) {
        if (DEIsMarkupBlank(aTagText.at(i)) || aTagText.at(i) == QLatin1Char('/')) {
            ++i;
            continue;
        }
        // An attribute's name: its first character belongs to it whatever it is, a "=" too.
        ++i;
        while (i < size && !DEIsMarkupBlank(aTagText.at(i)) && aTagText.at(i) != QLatin1Char('/') && aTagText.at(i) != QLatin1Char('='))
            ++i;
        while (i < size && DEIsMarkupBlank(aTagText.at(i)))
            ++i;
        if (i >= size || aTagText.at(i) != QLatin1Char('='))
            continue;
        ++i;
        while (i < size && DEIsMarkupBlank(aTagText.at(i)))
            ++i;
        if (i >= size)
            break;
        const QChar quote = aTagText.at(i);
        if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
            const qsizetype close = aTagText.indexOf(quote, i + 1);
            if (close < 0)
                return aTagText + quote;
            i = close + 1;
        } else {
            // An unquoted value runs to a blank; a "=" or a quote inside it opens nothing.
            while (i < size && !DEIsMarkupBlank(aTagText.at(i)))
                ++i;
        }
    }
    return aTagText;
}

// A template tag copied as it stands, except an "href" or "src" attribute whose address may
// open anything but a web page, a mail or a call: its address becomes "#", which stays
// a place on the page whatever follows it. A value the tag leaves open is closed.
QString DESafeTag(const QString &aTagText)
{
    if (!aTagText.contains(QLatin1String("href"), Qt::CaseInsensitive) && !aTagText.contains(QLatin1String("src"), Qt::CaseInsensitive))
        return DEClosedTag(aTagText);
    const QString &text = aTagText;
    QString out;
    qsizetype copied = 0;
    qsizetype i = 0;
    const qsizetype size = text.size();
    // The next double quote, single quote and end of an unquoted value from a place on:
    // attributes inside others' values are checked too, so every value's end is found
    // through these, which only move forward, and a tag of many attributes costs its length.
    qsizetype nextQuote[2] = {-1, -1};
    qsizetype nextBlank = -1;
    const auto nextOf = [&](qsizetype &aNext, qsizetype aFrom, auto aIs) {
        if (aNext < aFrom) {
            aNext = aFrom;
            while (aNext < size && !aIs(text.at(aNext)))
                ++aNext;
        }
        return aNext;
    };
    while (i < size) {
        qsizetype nameLen = 0;
        if (DEWordAt(text, i, QLatin1String("href")))
            nameLen = 4;
        else if (DEWordAt(text, i, QLatin1String("src")))
            nameLen = 3;
        if (!nameLen) {
            ++i;
            continue;
        }
        qsizetype j = i + nameLen;
        while (j < size && DEIsMarkupBlank(text.at(j)))
            ++j;
        if (j >= size || text.at(j) != QLatin1Char('=')) {
            i += nameLen;
            continue;
        }
        ++j;
        while (j < size && DEIsMarkupBlank(text.at(j)))
            ++j;
        qsizetype from = j, to = j;
        if (j < size && (text.at(j) == QLatin1Char('"') || text.at(j) == QLatin1Char('\''))) {
            const QChar quote = text.at(j);
            from = j + 1;
            to = nextOf(nextQuote[quote == QLatin1Char('"') ? 0 : 1], from, [quote](QChar c) { return c == quote; });
        } else {
            // An unquoted value ends at a blank of the markup (not at any other character
            // that looks like one: a browser reads on) or at a quote (which belongs to what
            // holds it).
            to = nextOf(nextBlank, from, [](QChar c) { return DEIsMarkupBlank(c) || c == QLatin1Char('"') || c == QLatin1Char('\''); });
        }
        // An attribute inside another one's quoted value is checked as well: which of them a
        // reader takes depends on how it reads quotes.
        if (!DEIsSafeAddress(QStringView(text).mid(from, to - from))) {
            if (from >= copied) {
                out += QStringView(text).mid(copied, from - copied);
                out += QLatin1Char('#');
            }
            copied = std::max(copied, to);
        }
        i += nameLen;
    }
    if (copied == 0)
        return DEClosedTag(aTagText);
    out += QStringView(text).mid(copied);
    return DEClosedTag(out);
}

// "05.03.2021" as "05 Марта 2021 г."; "Нет Данных" for a month that is no number 1 to 12.
QString DEDateText(const QString &aValue)
{
    static const char16_t *const kMonths[] = {u"Января", u"Февраля", u"Марта",    u"Апреля",  u"Мая",    u"Июня", // static: constant
                                              u"Июля",   u"Августа", u"Сентября", u"Октября", u"Ноября", u"Декабря"};
    const qsizetype dot1 = aValue.indexOf(QLatin1Char('.'));
    const qsizetype dot2 = dot1 < 0 ? -1 : aValue.indexOf(QLatin1Char('.'), dot1 + 1);
    if (dot2 < 0)
        return DENoData();
    bool ok = false;
    const int month = QStringView(aValue).mid(dot1 + 1, dot2 - dot1 - 1).toInt(&ok);
    if (!ok || month < 1 || month > 12)
        return DENoData();
    return DEText(aValue.left(dot1)) + QLatin1Char(' ') + QString::fromUtf16(kMonths[month - 1]) + QLatin1Char(' ') +
           DEText(aValue.mid(dot2 + 1)) + QStringLiteral(" г.");
}

// A day number of the OLE date system as a short date; "Нет Данных" for an empty value, "0"
// or anything that is no day of the years 100 to 9999.
QString DEDayNumberText(const QString &aValue)
{
    if (aValue.isEmpty() || aValue == QLatin1String("0"))
        return DENoData();
    bool ok = false;
    const double day = aValue.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(day) || day < -657434.0 || day >= 2958466.0)
        return DENoData();
    return DEText(FormatDateTime(FormatSettings().ShortDateFormat, day));
}

// The caption in OPTIONS of the value's place in VALUES.
QString DEOptionCaption(const QString &aTagText, const QString &aValue)
{
    const QString options = DEAttr("OPTIONS", aTagText);
    const QString values = DEAttr("VALUES", aTagText);
    qsizetype vFrom = 0, oFrom = 0;
    while (vFrom <= values.size()) {
        qsizetype vEnd = values.indexOf(QLatin1Char('|'), vFrom);
        if (vEnd < 0)
            vEnd = values.size();
        QStringView option;
        qsizetype oEnd = options.size() + 1;
        if (oFrom <= options.size()) {
            oEnd = options.indexOf(QLatin1Char('|'), oFrom);
            if (oEnd < 0)
                oEnd = options.size();
            option = QStringView(options).mid(oFrom, oEnd - oFrom);
        }
        if (QStringView(values).mid(vFrom, vEnd - vFrom) == aValue)
            return option.toString();
        vFrom = vEnd + 1;
        oFrom = oEnd + 1;
    }
    return DENoData();
}

// The links of a comma-separated list of addresses, joined by ", ". With a prefix
// ("mailto:", "tel:") an address is the part itself when it begins with it, else prefix and
// part; without one a part is taken as a web address ("http://" in front unless it begins
// with "www.", "http:" or "https:").
QString DELinks(const QString &aList, const QString &aPrefix, bool aAsText)
{
    QString out;
    qsizetype from = 0;
    while (from <= aList.size()) {
        qsizetype comma = aList.indexOf(QLatin1Char(','), from);
        if (comma < 0)
            comma = aList.size();
        const QString part = QStringView(aList).mid(from, comma - from).trimmed().toString();
        from = comma + 1;
        if (part.isEmpty())
            continue;
        if (!out.isEmpty())
            out += QStringLiteral(", ");
        if (aAsText) {
            out += DEText(part);
            continue;
        }
        QString address;
        if (!aPrefix.isEmpty())
            address = part.startsWith(aPrefix, Qt::CaseInsensitive) ? part : aPrefix + part;
        else if ((part.startsWith(QLatin1String("www."), Qt::CaseInsensitive) && DEIsSafeAddress(part)) ||
                 part.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) || part.startsWith(QLatin1String("https:"), Qt::CaseInsensitive))
            address = part;
        else
            address = QStringLiteral("http://") + part;
        out += QStringLiteral("<a href=\"") + DEText(address) + QStringLiteral("\" target=\"_blank\">") + DEText(part) + QStringLiteral("</a>");
    }
    return out;
}

QString DEWithIndex(const QString &aTemplate, qsizetype aIndex)
{
    QString s = aTemplate;
    s.replace(QLatin1String("%d"), QString::number(aIndex));
    return s;
}

// Renders a skin's template. The text still to render is kept reversed, so that a block
// expanded in front of it is an append and taking from its front a chop; the closing tags
// of HIDEIFEMPTY blocks are kept in an index of their places in that reversed text, which
// neither taking from the front nor putting rows in front moves.
class TDEPreviewWriter
{
public:
    TDEPreviewWriter(TDESkin *aSkin, QString &aOut) : FSkin(aSkin), FOut(aOut) {}

    void Run()
    {
        const QString &header = FSkin->Header();
        qsizetype values = 0;
        for (int i = 0; i < FSkin->GetCount(); ++i)
            values += FSkin->GetOneTagByIndex(i)->TagValue().size();
        // Rows and page are bounded by a multiple of what the server sent.
        FRowBudget = kMinRowBudget + 4 * header.size();
        FOutLimit = kMinOutLimit + 8 * (header.size() + values);
        PutInFront(header);
        // The page is cut only between whole steps: a tag cut in its middle could be closed by
        // whatever a caller puts after the page.
        qsizetype whole = 0;
        while (!FRest.isEmpty() && FOut.size() <= FOutLimit) {
            whole = FOut.size();
            const qsizetype lt = FrontIndexOf(QLatin1Char('<'));
            if (lt < 0) {
                FOut += TakeFront(FRest.size());
                break;
            }
            FOut += TakeFront(lt);
            const qsizetype gt = FrontIndexOf(QLatin1Char('>'));
            if (gt < 0) {
                // A "<" that nothing closes is text: as markup it would open a tag that the
                // text after the page closes. The rest of the text stays as it is.
                FOut += TakeFront(FRest.size()).replace(QLatin1Char('<'), QLatin1String("&lt;"));
                break;
            }
            TakeFront(1);
            const QString tagText = TakeFront(gt - 1);
            TakeFront(1);
            if (tagText.startsWith(QLatin1String("MULTIPLY"))) {
                const qsizetype end = FrontIndexOf(kMultiplyEnd);
                const QString rowTemplate = TakeFront(end < 0 ? FRest.size() : end);
                if (end >= 0)
                    TakeFront(kMultiplyEnd.size());
                PutInFront(ExpandRows(tagText, rowTemplate));
            } else if (tagText.startsWith(QLatin1String("HIDEIFEMPTY"))) {
                const bool empty = IsEmptyTag(DEAttr("TAGNAME", tagText), DEAttr("EMPTYVALUE", tagText));
                if (empty)
                    TakeFront(FHideEnds.empty() ? FRest.size() : FRest.size() - FHideEnds.back());
                else
                    DropFirstHideEnd();
            } else {
                RenderTag(tagText);
            }
        }
        if (FOut.size() > FOutLimit)
            FOut.truncate(whole);
    }

private:
    // A form's repeated rows (a few dozen periods or lines of a template of a few thousand
    // characters) stay far below these.
    static constexpr qsizetype kMinRowBudget = 256 * 1024;
    static constexpr qsizetype kMinOutLimit = 1024 * 1024;
    static inline const QLatin1String kMultiplyEnd{"</MULTIPLY>"};
    static inline const QLatin1String kHideEnd{"</HIDEIFEMPTY>"};

    // Distance from the front of the rest to the first aWhat, -1 when none.
    qsizetype FrontIndexOf(QChar aWhat) const
    {
        const qsizetype at = FRest.lastIndexOf(aWhat);
        return at < 0 ? -1 : FRest.size() - 1 - at;
    }
    qsizetype FrontIndexOf(QLatin1String aWhat) const
    {
        QString reversed(aWhat);
        std::reverse(reversed.begin(), reversed.end());
        const qsizetype at = FRest.lastIndexOf(reversed);
        return at < 0 ? -1 : FRest.size() - at - aWhat.size();
    }
    QString TakeFront(qsizetype aCount)
    {
        aCount = std::min(aCount, FRest.size());
        QString s = FRest.right(aCount);
        std::reverse(s.begin(), s.end());
        FRest.chop(aCount);
        while (!FHideEnds.empty() && FHideEnds.back() + kHideEnd.size() > FRest.size())
            FHideEnds.pop_back();
        return s;
    }
    void PutInFront(const QString &aText)
    {
        if (aText.isEmpty())
            return;
        const qsizetype old = FRest.size();
        QString reversed = aText;
        std::reverse(reversed.begin(), reversed.end());
        FRest += reversed;
        IndexHideEnds(std::max<qsizetype>(0, old - kHideEnd.size() + 1), FRest.size());
    }
    // Adds the closing tags of HIDEIFEMPTY lying within aFrom to aTo (of the reversed text)
    // to the index; the part given lies above every place indexed so far.
    void IndexHideEnds(qsizetype aFrom, qsizetype aTo)
    {
        QString reversed(kHideEnd);
        std::reverse(reversed.begin(), reversed.end());
        const QStringView part = QStringView(FRest).mid(aFrom, aTo - aFrom);
        for (qsizetype at = part.indexOf(reversed); at >= 0; at = part.indexOf(reversed, at + reversed.size()))
            if (FHideEnds.empty() || aFrom + at >= FHideEnds.back() + reversed.size())
                FHideEnds.push_back(aFrom + at);
    }
    // A shown block loses only its closing tag; the text around may meet into a new one.
    void DropFirstHideEnd()
    {
        if (FHideEnds.empty())
            return;
        const qsizetype at = FHideEnds.back();
        FHideEnds.pop_back();
        FRest.remove(at, kHideEnd.size());
        // Only a tag across the join can be new: nothing nearer the front was indexed.
        IndexHideEnds(std::max<qsizetype>(0, at - kHideEnd.size() + 1), std::min(FRest.size(), at + kHideEnd.size() - 1));
    }

    bool IsEmptyTag(const QString &aName, const QString &aEmptyValue) const
    {
        const int i = FSkin->IndexOfTag(aName, false);
        if (i < 0)
            return true;
        const QString &value = FSkin->GetOneTagByIndex(i)->TagValue();
        return value.isEmpty() || value == aEmptyValue;
    }
    // A row with a MANDATORY field whose tag is absent or empty is left out.
    bool HasEmptyMandatory(const QString &aRow) const
    {
        qsizetype pos = 0;
        while (true) {
            const qsizetype lt = aRow.indexOf(QLatin1Char('<'), pos);
            if (lt < 0)
                return false;
            const qsizetype gt = aRow.indexOf(QLatin1Char('>'), lt + 1);
            if (gt < 0)
                return false;
            pos = gt + 1;
            const QString tagText = aRow.mid(lt + 1, gt - lt - 1);
            if (tagText.contains(QLatin1String("MANDATORY")) && IsEmptyTag(DEAttr("NAME", tagText), QString()))
                return true;
        }
    }

    QString ExpandRows(const QString &aTagText, const QString &aTemplate)
    {
        const QString name = DEAttr("NAME", aTagText);
        const QString type = DEAttr("MULTIPLYTYPE", aTagText);
        const QString element = !type.isEmpty() && type.compare(QLatin1String("div"), Qt::CaseInsensitive) != 0 ? QStringLiteral("tr")
                                                                                                                : QStringLiteral("div");
        const QString caption = DEAttr("CAPTION", aTagText);
        const Integer count = FSkin->GetIntTagValue(QStringLiteral("count_") + name, 0);
        // The periods are counted as rows; every other block has one row more than its count.
        const bool periods = name.compare(QLatin1String("coupon_period"), Qt::CaseInsensitive) == 0 ||
                             name.compare(QLatin1String("ofert_period"), Qt::CaseInsensitive) == 0;
        if (periods && count <= 0)
            return QString();
        const qint64 rows = periods ? qint64(count) : qint64(count) + 1;
        const bool mandatory = aTemplate.contains(QLatin1String("MANDATORY"));
        QString out;
        for (qint64 i = 0; i < rows; ++i) {
            // Every row costs its template, shown or not: a count the server sent makes no
            // more rows than the budget allows.
            const qsizetype cost = aTemplate.size() + 32;
            if (FRowBudget < cost)
                break;
            FRowBudget -= cost;
            if (mandatory && HasEmptyMandatory(DEWithIndex(aTemplate, i)))
                continue;
            if (i == 0)
                out += caption;
            QString row = aTemplate;
            row.replace(QLatin1String("_curr_line_number_"), QString::number(i + 1));
            row = DEWithIndex(row, i);
            out += QLatin1Char('<') + element + QStringLiteral(" id=") + name + QLatin1Char('_') + QString::number(i) + QLatin1Char('>') + row +
                   QStringLiteral("</") + element + QLatin1Char('>');
        }
        out += QStringLiteral("<input type=\"hidden\" disabled NAME=\"Multiply_border_") + name + QStringLiteral("\" VALUE=\"end\">");
        return out;
    }

    void RenderTag(const QString &aTagText)
    {
        const qsizetype blank = aTagText.indexOf(QLatin1Char(' '));
        const QStringView word = blank < 0 ? QStringView(aTagText) : QStringView(aTagText).left(blank);
        if (word.compare(QLatin1String("INPUT"), Qt::CaseInsensitive) != 0) {
            if (word.compare(QLatin1String("TEXT"), Qt::CaseInsensitive) == 0) {
                const QString name = DEAttr("NAME", aTagText);
                if (!name.isEmpty())
                    FOut += DEShownValue(FSkin->GetTagValue(name));
            } else {
                FOut += QLatin1Char('<') + DESafeTag(aTagText) + QLatin1Char('>');
            }
            return;
        }
        const QString type = DEAttr("TYPE", aTagText).toUpper();
        const QString name = DEAttr("NAME", aTagText);
        const QString raw = FSkin->GetTagValue(name);
        if (type == QLatin1String("TEXT") || type == QLatin1String("TEXTAREA")) {
            const QString editType = DEAttr("EDITTYPE", aTagText).toLower();
            if (editType == QLatin1String("href"))
                FOut += DELinks(raw, QString(), false);
            else if (editType == QLatin1String("email"))
                FOut += DELinks(raw, QStringLiteral("mailto:"), false);
            else if (editType == QLatin1String("phone"))
                FOut += DELinks(raw, QStringLiteral("tel:"), false);
            else
                FOut += FSkin->GetQuotTagValue(name, true);
        } else if (type == QLatin1String("IMAGE")) {
            if (DEIsSafeAddress(raw))
                FOut += QStringLiteral("<img src=\"") + DEText(raw) + QStringLiteral("\">");
        } else if (type == QLatin1String("SELECT_FROM_CAT") || type == QLatin1String("LIST")) {
            QString value = raw;
            if (FSkin->OnGetElementNames)
                FSkin->OnGetElementNames(FSkin, name, value);
            FOut += DEShownValue(value);
        } else if (type == QLatin1String("CHECKBOX")) {
            FOut += raw.isEmpty() ? QStringLiteral("<INPUT TYPE=\"checkbox\" disabled>") : QStringLiteral("<INPUT TYPE=\"checkbox\" checked disabled>");
        } else if (type == QLatin1String("DATE") || type == QLatin1String("DATETIME") || type == QLatin1String("DATEJS")) {
            FOut += raw.isEmpty() ? DENoData() : DEDateText(raw);
        } else if (type == QLatin1String("BUTTON")) {
            const QString editType = DEAttr("EDITTYPE", aTagText);
            if (editType == QLatin1String("date_str"))
                FOut += raw.isEmpty() || raw == QLatin1String("0") ? DENoData() : DEDateText(raw);
            else if (editType == QLatin1String("date_int"))
                FOut += DEDayNumberText(raw);
        } else if (type == QLatin1String("PASSWORD")) {
            FOut += QStringLiteral("***********");
        } else if (type == QLatin1String("HIDDEN")) {
            if (DEAttr("TAGTYPE", aTagText).compare(QLatin1String("INWORDS"), Qt::CaseInsensitive) == 0) {
                FOut += FSkin->GetQuotTagValue(name, true);
            } else if (!DEHasAttr("EDITTYPE", aTagText)) {
                const QString formula = DEAttr("FORMULA", aTagText);
                if (!formula.isEmpty())
                    FOut += FSkin->GetQuotTagValue(formula, true);
            }
        } else if (type == QLatin1String("SUBMIT")) {
        } else if (type == QLatin1String("SELECT")) {
            // The caption is the template's, but it is put in as text: a "<" in it would open
            // a tag that the text after it closes.
            FOut += DEText(DEOptionCaption(aTagText, raw));
        } else {
            FOut += QLatin1Char('<') + DESafeTag(aTagText) + QLatin1Char('>');
        }
    }

    TDESkin *FSkin;
    QString &FOut;
    QString FRest; // what is still to render, reversed
    // Places (in FRest) of the reversed closing tags of HIDEIFEMPTY, nearest to the front last.
    std::vector<qsizetype> FHideEnds;
    qsizetype FRowBudget = 0;
    qsizetype FOutLimit = 0;
};

} // namespace

void BuildSkinPreviewHtml(TDESkin *aSkin, QString &aHtml)
{
    aHtml.clear();
    if (!aSkin || aSkin->Header().isEmpty())
        return;
    try {
        TDEPreviewWriter(aSkin, aHtml).Run();
    } catch (...) {
        // A page that could not be made (out of memory) is what was written.
    }
}
