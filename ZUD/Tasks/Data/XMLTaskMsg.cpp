/*
 * Reads and writes the element text of a task message. LoadFromStr lets TTaskXmlCutter cut one
 * element after another, finds the tag by its name in a dictionary built from kTags, and passes
 * the content to SetTagText, which converts it, stores it and marks the tag present. The typed
 * setters go through SetTagText too, so value and presence flag change together. GetXMLContent
 * goes the other way: it walks kTags in order and writes the present tags with the text TagValue
 * gives. The version read from the header decides whether texts are escaped, so it has to be known
 * before the first text element is read.
 */
#include "ZUD/Tasks/Data/XMLTaskMsg.h"

#include "SDK/TextUtils.h"
#include "ZUD/Tasks/Data/TaskStatus.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <vector>

namespace {

// The kind decides how a tag travels: tkFlag is written as an empty element, tkEscaped has its
// text escaped and unescaped, and the other kinds are written as their text stands.
enum TTagKind : Byte { tkInteger, tkInt64, tkFlag, tkRaw, tkEscaped, tkBoolean, tkLegacy };

struct TTagDef
{
    const char *Name;
    TTagKind Kind;
};

// The index of an entry is its TXMLTaskTag value, so the order here must match the enum exactly.
// It is also the order in which elements are written. Entry 6 is "newstatus" for xtt_status, while
// "status" at entry 28 is the legacy xtt_oldstatus.
constexpr TTagDef kTags[XML_TASK_TAG_COUNT] = {
    {"priority", tkInteger},
    {"customer_id", tkInteger},
    {"tester_id", tkInteger},
    {"executor_id", tkInteger},
    {"category_id", tkRaw},
    {"ex_right", tkInteger},
    {"newstatus", tkInteger},
    {"state", tkInteger},
    {"parlog", tkRaw},
    {"date_start", tkInt64},
    {"date_end", tkInt64},
    {"date_begin", tkInt64},
    {"subscribe", tkFlag},
    {"unsubscribe", tkFlag},
    {"spectators", tkRaw},
    {"watch_on", tkFlag},
    {"watch_off", tkFlag},
    {"pars", tkRaw},
    {"edittaskmsg", tkRaw},
    {"newtaskmessage", tkEscaped},
    {"message_text", tkEscaped},
    {"skin_subject", tkEscaped},
    {"keywords", tkEscaped},
    {"create_pars", tkBoolean},
    {"period_task_allow", tkBoolean},
    {"period_task_params", tkRaw},
    {"secfor_begin", tkInteger},
    {"secfor_end", tkInteger},
    {"status", tkLegacy},
    {"flag_remind", tkInteger},
    {"date_remind", tkInt64},
};

// Element name -> tag, made once on first use.
const QHash<QString, TXMLTaskTag> &TagDictionary()
{
    // A function-local static is initialised once even when several threads come here first;
    // afterwards the dictionary is only read.
    static const QHash<QString, TXMLTaskTag> dictionary = [] {
        QHash<QString, TXMLTaskTag> d;
        for (int i = 0; i < XML_TASK_TAG_COUNT; ++i)
            d.insert(QString::fromLatin1(kTags[i].Name), static_cast<TXMLTaskTag>(i));
        return d;
    }();
    return dictionary;
}

// Blanks around the number are allowed. Anything else that is not a whole number, or does not fit,
// gives 0: " 42 " reads as 42, "4x" and "3000000000" as 0.
Integer ToInteger(const QString &aText)
{
    bool ok = false;
    const Integer value = aText.trimmed().toInt(&ok);
    return ok ? value : 0;
}

Int64 ToInt64(const QString &aText)
{
    bool ok = false;
    const Int64 value = aText.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

// Accepts "true" in any letter case or any number other than 0, so "TRUE", "1" and "-1" are true,
// while "yes" and an empty text are false.
bool ToBoolean(const QString &aText)
{
    const QString t = aText.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    return ToInteger(t) != 0;
}

// Cuts elements off the front of a text the way the shared tokenizer does (CutNextTag):
// text before "<" is dropped; a self-closed element, a header "<?...>" or an element ending
// in "/" has no content; else the content runs to the first closing tag of the same name
// (no nesting). A "<" that starts no complete element is dropped alone. Unlike cutting the
// text itself, a cursor moves over it, and the closing tags are looked up in an index of
// every closing tag of the text (sorted by name, then position), so that a text of many
// unclosed elements is read in n log n rather than in quadratic time.
class TTaskXmlCutter
{
public:
    // Keeps a reference to the text, not a copy: the text must outlive the cutter and stay
    // unchanged, because the index and the cursor are positions in it.
    explicit TTaskXmlCutter(const QString &aText) : FText(aText)
    {
        // Every "</name>" whose name holds no "<": a name with one can start no element.
        const qsizetype n = FText.size();
        for (qsizetype i = FText.indexOf(QLatin1String("</")); i >= 0 && i < n;
             i = FText.indexOf(QLatin1String("</"), i + 2)) {
            qsizetype j = i + 2;
            while (j < n && FText.at(j) != QLatin1Char('>') && FText.at(j) != QLatin1Char('<'))
                ++j;
            // A name broken off by "<" is not recorded. In "</a</b>" the scan stops at the second
            // "<", and the next round finds "</b>" there.
            if (j < n && FText.at(j) == QLatin1Char('>'))
                FClosing.push_back({i, static_cast<qsizetype>(j - i - 2)});
            // Neither ">" nor "<" follows any more, so no further closing tag can exist.
            if (j >= n)
                break;
            i = j - 2; // continue after the name (the next "</" may start at j)
        }
        // Sorting by name and then by position puts the closing tags of one name side by side in
        // text order, which both binary searches below depend on.
        std::sort(FClosing.begin(), FClosing.end(), [this](const TClosing &a, const TClosing &b) {
            const int c = NameOf(a).compare(NameOf(b));
            return c != 0 ? c < 0 : a.Pos < b.Pos;
        });
    }

    // Cut moves the cursor forward on every call, also when it returns false, so a loop that runs
    // until AtEnd comes to an end.
    bool AtEnd() const { return FPos >= FText.size(); }
    qsizetype Pos() const { return FPos; }
    void SetPos(qsizetype aPos) { FPos = aPos; }

    // One step: true with an element cut (name, attributes, content range), false when the
    // step only dropped text.
    bool Cut(QString &aName, QString &aAttributes, qsizetype &aContentStart, qsizetype &aContentEnd)
    {
        aName.clear();
        aAttributes.clear();
        aContentStart = aContentEnd = -1;
        const qsizetype n = FText.size();
        const qsizetype open = FText.indexOf(QLatin1Char('<'), FPos);
        if (open < 0) {
            FPos = n;
            return false;
        }
        // The name runs to a blank or ">"; a "<" first means no element starts here.
        qsizetype j = open + 1;
        while (j < n && FText.at(j) != QLatin1Char(' ') && FText.at(j) != QLatin1Char('>') &&
               FText.at(j) != QLatin1Char('<'))
            ++j;
        // In "a<b<c>" the first "<" is dropped by moving just past it, and the next step starts at
        // "<c>".
        if (j >= n || FText.at(j) == QLatin1Char('<')) {
            FPos = open + 1;
            return false;
        }
        qsizetype close = j;
        if (FText.at(j) != QLatin1Char('>')) {
            // The position of the next ">" is kept between steps. While it is not before j it is
            // still the first one from j on, so a text with many "<a " and a distant ">" is not
            // scanned again for each of them.
            if (FNoMoreClose || FNextClose < j) {
                FNextClose = FText.indexOf(QLatin1Char('>'), j);
                FNoMoreClose = FNextClose < 0;
            }
            if (FNoMoreClose) {
                FPos = n; // no element can be complete from here on
                return false;
            }
            close = FNextClose;
        }
        QStringView name = QStringView(FText).mid(open + 1, j - open - 1);
        const qsizetype attrStart = j < close ? j + 1 : close;
        const QStringView attributes = QStringView(FText).mid(attrStart, close - attrStart);
        // Without a blank before the slash the name loop has taken it along: "<watch_on/>" gives
        // the name "watch_on/", from which the slash is cut. The content range stays -1, which
        // tells the caller that there is no content.
        if (name.endsWith(QLatin1Char('/'))) {
            aName = name.chopped(1).toString();
            aAttributes = attributes.toString();
            FPos = close + 1;
            return true;
        }
        // Here the slash stands at the end of the attributes, as in "<state a="1" />", and remains
        // part of the attribute text. A header such as "<?task ...?>" needs no closing tag either.
        if ((close > open + 1 && FText.at(close - 1) == QLatin1Char('/')) || name.startsWith(QLatin1Char('?'))) {
            aName = name.toString();
            aAttributes = attributes.toString();
            FPos = close + 1;
            return true;
        }
        const qsizetype end = FindClosing(name, close + 1);
        // With no closing tag only the "<" is given up, not the whole tag, so elements after it
        // are still found: "<x><state>1</state>" still yields state.
        if (end < 0) {
            FPos = open + 1;
            return false;
        }
        aName = name.toString();
        aAttributes = attributes.toString();
        aContentStart = close + 1;
        aContentEnd = end;
        // Moves past "</", the name and ">", which is the name's length plus 3. For
        // "<state>1</state>" the closing tag is at 8, so the cursor goes to 8 + 5 + 3 = 16, the
        // end of the text.
        FPos = end + name.size() + 3;
        return true;
    }

    // The first "</aName>" at or after aFrom, -1 when none.
    qsizetype FindClosing(QStringView aName, qsizetype aFrom) const
    {
        // Entries with a smaller name, or with the same name before aFrom, are skipped by binary
        // search. The entry reached may already belong to another name, hence the check that
        // follows.
        const auto it = std::lower_bound(FClosing.begin(), FClosing.end(), aFrom,
                                         [&](const TClosing &c, qsizetype from) {
                                             const int cmp = NameOf(c).compare(aName);
                                             return cmp != 0 ? cmp < 0 : c.Pos < from;
                                         });
        if (it == FClosing.end() || NameOf(*it) != aName)
            return -1;
        return it->Pos;
    }

    // The last "</aName>" at or after aFrom, -1 when none.
    qsizetype FindLastClosing(QStringView aName, qsizetype aFrom) const
    {
        // Finds the first entry with a greater name; the entry before it is the last closing tag
        // of aName, if that name occurs at all. If even that one lies before aFrom, none is in
        // range.
        const auto it = std::upper_bound(FClosing.begin(), FClosing.end(), aName,
                                         [&](QStringView name, const TClosing &c) {
                                             return name.compare(NameOf(c)) < 0;
                                         });
        if (it == FClosing.begin())
            return -1;
        const TClosing &last = *(it - 1);
        if (NameOf(last) != aName || last.Pos < aFrom)
            return -1;
        return last.Pos;
    }

private:
    // Holds position and length instead of a copy of the name; NameOf makes a view on the text
    // when a comparison needs it.
    struct TClosing
    {
        qsizetype Pos;     // of "</"
        qsizetype NameLen; // the name's length
    };
    QStringView NameOf(const TClosing &c) const { return QStringView(FText).mid(c.Pos + 2, c.NameLen); }

    const QString &FText;
    std::vector<TClosing> FClosing;
    qsizetype FPos = 0;
    qsizetype FNextClose = -1;
    bool FNoMoreClose = false;
};

// The number between old=" and the next double quote, -1 when missing, unreadable or
// below 0.
Integer ReadOldExRight(const QString &aAttributes)
{
    const QLatin1String key("old=\"");
    const qsizetype at = aAttributes.indexOf(key);
    if (at < 0)
        return -1;
    const qsizetype from = at + key.size();
    const qsizetype quote = aAttributes.indexOf(QLatin1Char('"'), from);
    if (quote < 0)
        return -1;
    bool ok = false;
    const Integer value = QStringView(aAttributes).mid(from, quote - from).toInt(&ok);
    return ok && value >= 0 ? value : -1;
}

// The text begins with a blank so that it can follow the element name directly. Only two zeros
// leave it out: 5 and 0 give id="5:0".
QString ParIdAttribute(Integer aSerID, Integer aNumID)
{
    if (aSerID == 0 && aNumID == 0)
        return {};
    return QStringLiteral(" id=\"%1:%2\"").arg(aSerID).arg(aNumID);
}

// Takes the first aOpen and the first aClose after it. aFound tells an empty text between the two
// marks from a missing mark.
QString TextBetween(const QString &aText, QLatin1String aOpen, QLatin1String aClose, bool &aFound)
{
    aFound = false;
    const qsizetype at = aText.indexOf(aOpen);
    if (at < 0)
        return {};
    const qsizetype from = at + aOpen.size();
    const qsizetype end = aText.indexOf(aClose, from);
    if (end < 0)
        return {};
    aFound = true;
    return aText.mid(from, end - from);
}

} // namespace

// aTag indexes the table directly, so it must be one of the enum's values.
QString XMLTaskTagName(TXMLTaskTag aTag)
{
    return QString::fromLatin1(kTags[aTag].Name);
}

// Each character is looked at once and the output is never read again, so the "&" of an entity
// just written is not escaped a second time: "a<b" becomes "a&lt;b".
QString EscapeTaskXML(const QString &aText, bool aWithQuotes)
{
    QString out;
    out.reserve(aText.size() + aText.size() / 8);
    for (const QChar c : aText) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += aWithQuotes ? QLatin1String("&quot;") : QLatin1String("\"");
            break;
        case '\'':
            out += aWithQuotes ? QLatin1String("&apos;") : QLatin1String("'");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Copies the stretches between entities in blocks. copied marks the end of the input already taken
// over, and length counts the "&" as well, so "lt;" makes 4.
QString UnescapeTaskXML(const QString &aText)
{
    qsizetype amp = aText.indexOf(QLatin1Char('&'));
    if (amp < 0)
        return aText;
    QString out;
    out.reserve(aText.size());
    qsizetype copied = 0;
    const QStringView text(aText);
    while (amp >= 0) {
        const QStringView rest = text.mid(amp + 1);
        QChar replacement;
        qsizetype length = 0;
        if (rest.startsWith(QLatin1String("lt;")))
            replacement = QLatin1Char('<'), length = 4;
        else if (rest.startsWith(QLatin1String("gt;")))
            replacement = QLatin1Char('>'), length = 4;
        else if (rest.startsWith(QLatin1String("quot;")))
            replacement = QLatin1Char('"'), length = 6;
        else if (rest.startsWith(QLatin1String("amp;")))
            replacement = QLatin1Char('&'), length = 5;
        if (length > 0) {
            out += text.mid(copied, amp - copied);
            out += replacement;
            copied = amp + length;
            // The search goes on after the whole entity, so a character just produced never starts
            // another one: "&amp;lt;" becomes "&lt;" and not "<".
            amp = aText.indexOf(QLatin1Char('&'), copied);
        } else {
            amp = aText.indexOf(QLatin1Char('&'), amp + 1);
        }
    }
    out += text.mid(copied);
    return out;
}

// Hands over the content without unescaping it and does not descend into it; a callback that wants
// inner elements has to cut the content again. Headers are reported too, with a name that starts
// with "?".
void ForEachTaskXmlElement(const QString &aText, const TTaskXmlElementFn &aElement)
{
    TTaskXmlCutter cutter(aText);
    QString name, attributes;
    while (!cutter.AtEnd()) {
        qsizetype from = -1, to = -1;
        if (!cutter.Cut(name, attributes, from, to))
            continue;
        aElement(name, attributes, from >= 0 ? aText.mid(from, to - from) : QString());
    }
}

// Without a colon the ids are left untouched; otherwise both are written even when the result is
// false, a part that is not a number becoming 0. "12:34" gives 12 and 34, while "1:2:3" fails
// because "2:3" is not a number.
bool ParseParID(const QString &aID, Integer &aSerID, Integer &aNumID)
{
    const qsizetype colon = aID.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    bool ok1 = false, ok2 = false;
    aSerID = QStringView(aID).left(colon).trimmed().toInt(&ok1);
    aNumID = QStringView(aID).mid(colon + 1).trimmed().toInt(&ok2);
    return ok1 && ok2;
}

// Works on a copy because CutAttributeToken takes each attribute off the text it is given. The
// name is compared with its case, and the first id wins.
QString GetXMLAttrID(const QString &aAttributes)
{
    QString rest = aAttributes;
    while (!rest.isEmpty()) {
        QString name, value;
        CutAttributeToken(rest, name, value);
        if (name == QLatin1String("id"))
            return value;
    }
    return {};
}

// Loads the whole message, so the rules of LoadFromStr for versions and escaping apply; without a
// message_text element the result is empty.
QString GetTaskXMLMessageText(const QString &aContent)
{
    TXMLTaskMsg msg;
    msg.LoadFromStr(aContent);
    return msg.Msg();
}

TXMLTaskMsg::TXMLTaskMsg() = default;

// Assigning a fresh object resets each field to its initialiser. Version and loading count are put
// back afterwards, so that a Clear during loading would not upset the count.
void TXMLTaskMsg::Clear()
{
    const TXMLTaskVersion version = FVersion;
    const Integer loading = FLoading;
    *this = TXMLTaskMsg();
    FVersion = version;
    FLoading = loading;
}

// Excluding a tag leaves its old value in the field, so a reader has to ask Has before it relies
// on the value.
void TXMLTaskMsg::SetFlag(TXMLTaskTag aTag, bool aPresent)
{
    if (aPresent)
        FTagTypes.Include(aTag);
    else
        FTagTypes.Exclude(aTag);
}

void TXMLTaskMsg::SetBoolean(TXMLTaskTag aTag, bool aValue)
{
    SetTagText(aTag, aValue ? QStringLiteral("1") : QStringLiteral("0"));
}

void TXMLTaskMsg::SetInt64(TXMLTaskTag aTag, Int64 aValue)
{
    SetTagText(aTag, QString::number(aValue));
}

void TXMLTaskMsg::SetInteger(TXMLTaskTag aTag, Integer aValue)
{
    SetTagText(aTag, QString::number(aValue));
}

void TXMLTaskMsg::SetString(TXMLTaskTag aTag, const QString &aValue)
{
    SetTagText(aTag, aValue);
}

// The one place where values are stored, for the reader and for the setters alike. Numbers arrive
// as text and are converted back, so a bad text from a message ends as 0 with its tag present.
// When an element is repeated, the last one counts.
void TXMLTaskMsg::SetTagText(TXMLTaskTag aTag, const QString &aValue)
{
    // The legacy status is translated and stored as Status, and xtt_oldstatus itself is not
    // marked. A status already present is kept, and a later "newstatus" overwrites the translated
    // one, so the new element wins in either order. A legacy 1 becomes 96.
    if (aTag == xtt_oldstatus) {
        if (Has(xtt_status))
            return;
        FStatus = LegacyToTaskStatus(ToInteger(aValue));
        FTagTypes.Include(xtt_status);
        return;
    }
    FTagTypes.Include(aTag);
    switch (aTag) {
    case xtt_priority: FPriority = ToInteger(aValue); break;
    case xtt_customer_id: FCustomerID = ToInteger(aValue); break;
    case xtt_tester_id: FTesterID = ToInteger(aValue); break;
    case xtt_executor_id: FExecutorID = ToInteger(aValue); break;
    case xtt_category_id: FCategoriesAsStr = aValue; break;
    case xtt_ex_right: FExRight = ToInteger(aValue); break;
    case xtt_status: FStatus = ToInteger(aValue); break;
    case xtt_state: FState = ToInteger(aValue); break;
    case xtt_parlog: FParLog = aValue; break;
    case xtt_date_start: FDateStart = ToInt64(aValue); break;
    case xtt_date_end: FDateEnd = ToInt64(aValue); break;
    case xtt_date_begin: FDateBegin = ToInt64(aValue); break;
    case xtt_spectators: FSpectators = aValue; break;
    case xtt_pars: FParsXML = aValue; break;
    case xtt_edittaskmsg: FEditMsgXML = aValue; break;
    case xtt_newtaskmessage: FNewMsg = aValue; break;
    case xtt_message_text: FMsg = aValue; break;
    case xtt_skin_subject: FSkinSubj = aValue; break;
    case xtt_keywords: FKeywords = aValue; break;
    case xtt_create_pars: FSkinAutoCreatePars = ToBoolean(aValue); break;
    case xtt_period_task_allow: FSkinAllowPeriodCreate = ToBoolean(aValue); break;
    case xtt_period_task_params: FSkinPeriodParams = aValue; break;
    case xtt_secfor_begin: FSecForBegin = ToInteger(aValue); break;
    case xtt_secfor_end: FSecForEnd = ToInteger(aValue); break;
    case xtt_flag_remind: Fxtt_flag_remind = ToInteger(aValue); break;
    case xtt_date_remind: Fxtt_date_remind = ToInt64(aValue); break;
    // These tags have no value; the presence flag set above is all they carry.
    case xtt_subscribe:
    case xtt_unsubscribe:
    case xtt_watch_on:
    case xtt_watch_off:
    case xtt_oldstatus:
        break;
    }
}

// The counterpart of SetTagText: gives the stored value as the text that SetTagText would read
// back. Escaping is left to GetXMLContent.
QString TXMLTaskMsg::TagValue(TXMLTaskTag aTag) const
{
    switch (aTag) {
    case xtt_priority: return QString::number(FPriority);
    case xtt_customer_id: return QString::number(FCustomerID);
    case xtt_tester_id: return QString::number(FTesterID);
    case xtt_executor_id: return QString::number(FExecutorID);
    case xtt_category_id: return FCategoriesAsStr;
    case xtt_ex_right: return QString::number(FExRight);
    case xtt_status: return QString::number(FStatus);
    case xtt_state: return QString::number(FState);
    case xtt_parlog: return FParLog;
    case xtt_date_start: return QString::number(FDateStart);
    case xtt_date_end: return QString::number(FDateEnd);
    case xtt_date_begin: return QString::number(FDateBegin);
    case xtt_spectators: return FSpectators;
    case xtt_pars: return FParsXML;
    case xtt_edittaskmsg: return FEditMsgXML;
    case xtt_newtaskmessage: return FNewMsg;
    case xtt_message_text: return FMsg;
    case xtt_skin_subject: return FSkinSubj;
    case xtt_keywords: return FKeywords;
    case xtt_create_pars: return FSkinAutoCreatePars ? QStringLiteral("1") : QStringLiteral("0");
    case xtt_period_task_allow: return FSkinAllowPeriodCreate ? QStringLiteral("1") : QStringLiteral("0");
    case xtt_period_task_params: return FSkinPeriodParams;
    case xtt_secfor_begin: return QString::number(FSecForBegin);
    case xtt_secfor_end: return QString::number(FSecForEnd);
    case xtt_flag_remind: return QString::number(Fxtt_flag_remind);
    case xtt_date_remind: return QString::number(Fxtt_date_remind);
    case xtt_subscribe:
    case xtt_unsubscribe:
    case xtt_watch_on:
    case xtt_watch_off:
        return {};
    // The legacy status has no field of its own. GetXMLContent skips it before asking for a value,
    // so reaching this point is a programming error.
    case xtt_oldstatus:
        break;
    }
    Q_ASSERT_X(false, "TXMLTaskMsg", qPrintable(QStringLiteral("GetTagValue(%1) unknown index").arg(int(aTag))));
    return {};
}

// Writes present tags only, so a message with no tag consists of the header alone, or of nothing
// for xtv00.
QString TXMLTaskMsg::GetXMLContent() const
{
    QString out;
    // A message read with another version (xtvXX) is written with 1.0 as well; only xtv00 goes
    // without a header.
    if (FVersion != xtv00)
        out = QStringLiteral("<?task %1=\"%2\"?>").arg(QStringLiteral("version"), QStringLiteral("1.0"));
    for (int i = 0; i < XML_TASK_TAG_COUNT; ++i) {
        const auto tag = static_cast<TXMLTaskTag>(i);
        // xtt_oldstatus is left out even if SetFlag has marked it, since a status is written as
        // "newstatus".
        if (!Has(tag) || tag == xtt_oldstatus)
            continue;
        if (!out.isEmpty())
            out += QLatin1String("\r\n");
        const QLatin1String name(kTags[i].Name);
        if (kTags[i].Kind == tkFlag) {
            out += QLatin1Char('<') + name + QLatin1String("/>");
            continue;
        }
        out += QLatin1Char('<') + name;
        // The old rights value travels only as an attribute of ex_right; SetOldExRight alone marks
        // no tag, so without ExRight it is not written.
        if (tag == xtt_ex_right && FOldExRight >= 0)
            out += QStringLiteral(" old=\"%1\"").arg(FOldExRight);
        out += QLatin1Char('>');
        const QString value = TagValue(tag);
        // Must match the reader: texts are escaped exactly when the version is one for which
        // LoadFromStr unescapes them. Raw values such as ParsXML hold elements themselves and
        // would be destroyed by escaping.
        out += kTags[i].Kind == tkEscaped && FVersion != xtv00 ? EscapeTaskXML(value) : value;
        out += QLatin1String("</") + name + QLatin1Char('>');
    }
    return out;
}

// Replaces everything the object held. The version starts as xtv00, because Clear keeps the
// earlier one and a text without a header must be read as a legacy text.
void TXMLTaskMsg::LoadFromStr(const QString &aContent)
{
    Clear();
    FVersion = xtv00;
    ++FLoading;
    // Its destructor lowers the count on every way out, also by an exception, so Loading cannot
    // stay true.
    struct TDone
    {
        Integer &Loading;
        ~TDone() { --Loading; }
    } done{FLoading};

    const QHash<QString, TXMLTaskTag> &dictionary = TagDictionary();
    TTaskXmlCutter cutter(aContent);
    QString name, attributes;
    while (!cutter.AtEnd()) {
        qsizetype from = -1, to = -1;
        if (!cutter.Cut(name, attributes, from, to))
            continue;
        if (name.startsWith(QLatin1Char('?'))) {
            QString rest = attributes;
            while (!rest.isEmpty()) {
                QString attrName, attrValue;
                CutAttributeToken(rest, attrName, attrValue);
                // The version applies to the elements after the header; a text element in front of
                // it has already been read as legacy. A header without a version changes nothing.
                if (attrName.compare(QLatin1String("version"), Qt::CaseInsensitive) == 0 && !attrValue.isEmpty()) {
                    FVersion = attrValue == QLatin1String("1.0") ? xtv10 : xtvXX;
                    break;
                }
            }
            continue;
        }
        // Names are matched with their case, and an unknown element is skipped together with its
        // content.
        const auto found = dictionary.constFind(name);
        if (found == dictionary.cend())
            continue;
        const TXMLTaskTag tag = *found;
        QString content = from >= 0 ? aContent.mid(from, to - from) : QString();
        if (kTags[tag].Kind == tkEscaped && from >= 0) {
            if (FVersion != xtv00) {
                content = UnescapeTaskXML(content);
            } else {
                // A legacy text wrote its texts raw: the text may hold the closing tag itself,
                // so it runs to the last closing tag of its name.
                const qsizetype last = cutter.FindLastClosing(name, cutter.Pos());
                if (last >= 0) {
                    content = aContent.mid(from, last - from);
                    cutter.SetPos(last + name.size() + 3);
                }
            }
        }
        SetTagText(tag, content);
        // ex_right without attributes leaves the old value as it is, -1 after Clear.
        if (tag == xtt_ex_right && !attributes.isEmpty())
            FOldExRight = ReadOldExRight(attributes);
    }
}

// Builds the new text in a copy and stores it through SetString, which also marks xtt_pars. The
// callers end their line with CR LF, so the one added here makes the empty line between two
// entries.
void TXMLTaskMsg::AddParLine(const QString &aLine)
{
    QString pars = FParsXML;
    if (!pars.isEmpty())
        pars += QLatin1String("\r\n");
    pars += aLine;
    SetString(xtt_pars, pars);
}

// The name is escaped here because GetXMLContent writes ParsXML as it stands. Both values go into
// one arg call, so a "%2" inside a name is not taken for a place mark.
void TXMLTaskMsg::AddParNameTag(Integer aSerID, Integer aNumID, const QString &aParName)
{
    AddParLine(QStringLiteral("<parname%1>%2</parname>\r\n").arg(ParIdAttribute(aSerID, aNumID), EscapeTaskXML(aParName)));
}

void TXMLTaskMsg::AddParExecutor(Integer aSerID, Integer aNumID, Integer aExecutor)
{
    AddParLine(QStringLiteral("<parexctr%1>%2</parexctr>\r\n").arg(ParIdAttribute(aSerID, aNumID)).arg(aExecutor));
}

void TXMLTaskMsg::AddParStatusTag(Integer aSerID, Integer aNumID, Integer aStatus)
{
    AddParLine(QStringLiteral("<parstatus%1>%2</parstatus>\r\n").arg(ParIdAttribute(aSerID, aNumID)).arg(aStatus));
}

void TXMLTaskMsg::AddParCurExecId(Integer aSerID, Integer aNumID, Integer aCurrExecId)
{
    AddParLine(
        QStringLiteral("<parcurrexctr%1>%2</parcurrexctr>\r\n").arg(ParIdAttribute(aSerID, aNumID)).arg(aCurrExecId));
}

// Marks two tags, newtaskmessage for the text and edittaskmsg for the ids; ExtractEditedMsgID
// reads the ids back from the second.
void TXMLTaskMsg::AddEditMsgTag(Integer aSerID, Integer aNumID, const QString &aNewMessage)
{
    SetNewMsg(aNewMessage);
    SetEditMsgXML(QStringLiteral("\r\n<serid>%1</serid>\r\n<numid>%2</numid>\r\n").arg(aSerID).arg(aNumID));
}

// Stops as soon as both ids are other than 0. An id that is missing or unreadable stays 0, which
// callers can take as "not given".
void TXMLTaskMsg::ExtractEditedMsgID(Integer &aSerID, Integer &aNumID) const
{
    aSerID = 0;
    aNumID = 0;
    TTaskXmlCutter cutter(FEditMsgXML);
    QString name, attributes;
    while (!cutter.AtEnd() && (aSerID == 0 || aNumID == 0)) {
        qsizetype from = -1, to = -1;
        if (!cutter.Cut(name, attributes, from, to))
            continue;
        const QString content = from >= 0 ? FEditMsgXML.mid(from, to - from) : QString();
        if (name == QLatin1String("serid"))
            aSerID = ToInteger(content);
        else if (name == QLatin1String("numid"))
            aNumID = ToInteger(content);
    }
}

// Looks for the bare "<parname>", so an entry written with an id attribute does not match. The
// name is unescaped whatever the version, as AddParNameTag escapes it regardless of the version.
QString TXMLTaskMsg::ParName() const
{
    if (!Has(xtt_pars))
        return {};
    bool found = false;
    const QString text = TextBetween(FParsXML, QLatin1String("<parname>"), QLatin1String("</parname>"), found);
    return found ? UnescapeTaskXML(text) : QString();
}

// Searches like ParName, for an entry without id; a content that is not a number gives 0, the same
// as no entry.
Integer TXMLTaskMsg::ParExecutorID() const
{
    if (!Has(xtt_pars))
        return 0;
    bool found = false;
    const QString text = TextBetween(FParsXML, QLatin1String("<parexctr>"), QLatin1String("</parexctr>"), found);
    return found ? ToInteger(text) : 0;
}
