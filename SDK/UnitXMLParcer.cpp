/*
 * Reads and writes a small dialect of XML as plain strings, without building a tree. TXmlParce
 * walks its source tag by tag: Next puts the next tag into FCurrBlock and its name into FCurrTag,
 * the getters search that block for attributes, and FLastStart marks where the walk goes on.
 * TXMLGen collects indented lines in FContent, which Content joins and SaveToFile writes out. Both
 * sides share one attribute convention: a quote inside a value is doubled, and an empty value
 * reads the same as a missing attribute. XmlTextToFileBytes and XmlFileBytesToText convert between
 * text and file bytes, keeping characters outside code page 1251 as numeric references.
 */
#include "SDK/UnitXMLParcer.h"

#include "SDK/TextEncoding.h"
#include "SDK/TextUtils.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

// The encoding named here has to match the bytes that XmlTextToFileBytes produces; change both
// together.
const char *const XML_HEADER_1251 = "<?xml version=\"1.0\" encoding=\"windows-1251\" ?>";

namespace {

// CloseTag takes exactly three characters off the shift, so the length of this indent and that
// number belong together.
const QLatin1String kIndent("   ");

// The value of name=<quote>value<quote> in a tag block: the value ends at a quote followed
// by a space; a doubled quote inside stands for one quote. Empty when there is no such
// attribute or its value is not closed.
QString FindQuotedValue(const QString &aBlock, const QString &aName, QChar aQuote)
{
    // The leading space keeps a search for "id" from matching the end of "guid"; JoinAttribs
    // writes that space before every attribute.
    const QString key = QLatin1Char(' ') + aName + QLatin1Char('=') + aQuote;
    const qsizetype at = aBlock.indexOf(key);
    if (at < 0)
        return QString();
    QString value;
    const qsizetype n = aBlock.size();
    for (qsizetype i = at + key.size(); i < n; ++i) {
        const QChar c = aBlock[i];
        if (c != aQuote) {
            value += c;
            continue;
        }
        // A quote as the very last character has no space after it and so does not close the
        // value; GetTagValue inserts the missing space before it searches.
        if (i + 1 >= n)
            break;
        const QChar next = aBlock[i + 1];
        if (next == aQuote) { // a doubled quote: one quote of the value
            value += c;
            ++i;
        } else if (next == QLatin1Char(' ')) {
            return value;
        } else {
            // A lone quote followed by anything else belongs to the value: in n="a"b" with a space
            // after it, the result is a"b.
            value += c;
        }
    }
    return QString();
}

// Skips empty entries, so callers can pass the results of XmlAttr and XmlIntAttr unchecked even
// where those left the attribute out.
QString JoinAttribs(const QStringList &aAttribs)
{
    QString out;
    for (const QString &a : aAttribs)
        if (!a.isEmpty())
            out += QLatin1Char(' ') + a;
    return out;
}

[[noreturn]] void RaiseNotClosed(const QString &aTag)
{
    throw Exception(QStringLiteral("Ошибка формата хмл. Таг \"<") + aTag + QStringLiteral(">\" не закрыт"));
}

// A numeric character reference "&#N;" or "&#xH;" at aText[aAt]: its code point and
// length, or false when it is none or names no character.
bool ReadCharRef(const QString &aText, qsizetype aAt, char32_t &aCode, qsizetype &aLength)
{
    const qsizetype n = aText.size();
    if (aAt + 2 >= n || aText[aAt] != QLatin1Char('&') || aText[aAt + 1] != QLatin1Char('#'))
        return false;
    qsizetype i = aAt + 2;
    std::uint32_t base = 10;
    if (aText[i] == QLatin1Char('x') || aText[i] == QLatin1Char('X')) {
        base = 16;
        ++i;
    }
    const qsizetype digitsStart = i;
    std::uint32_t v = 0;
    // Seven digits reach past the last code point in either base; more is no character.
    for (; i < n && i - digitsStart < 8; ++i) {
        const char16_t c = aText[i].unicode();
        std::uint32_t digit = 0;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        v = v * base + digit;
    }
    // At least one digit and the closing semicolon are required. For "&#x41;" at position 0 the
    // loop yields 4 * 16 + 1 = 65 and stops at i = 5, which makes the length 6.
    if (i == digitsStart || i >= n || aText[i] != QLatin1Char(';'))
        return false;
    // Zero, values past the last code point and single surrogate halves are refused;
    // XmlFileBytesToText then leaves the reference in the text as written.
    if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return false;
    aCode = v;
    aLength = i + 1 - aAt;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------- TXmlParce

TXmlParce::TXmlParce(const QString &aContent) : FSource(aContent), FMax(static_cast<Integer>(aContent.size()))
{
    // The first tag is already current once the object exists, so a loop has to handle it before
    // calling Next; empty content sets FEof here.
    FTagKind = tksUnknown;
    Next();
}

// A file that cannot be opened raises nothing: the parser gets empty text and stands at its end
// from the start.
std::unique_ptr<TXmlParce> TXmlParce::CreateByFileName(const QString &aFileName)
{
    QFile file(aFileName);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    return std::make_unique<TXmlParce>(XmlFileBytesToText(bytes));
}

// Moves to the next tag from FLastStart, skipping the text before it. FSpaceToEndAdded is reset
// because the new block has not yet been prepared for GetTagValue.
void TXmlParce::Next()
{
    FCurrBlock.clear();
    FCurrTag.clear();
    FSpaceToEndAdded = false;

    // Double quotes are counted from where the walk starts, also before the tag: a ">"
    // inside a quoted attribute value does not end the tag.
    int quotes = 0;
    qsizetype start = -1;
    qsizetype end = -1;
    for (qsizetype i = FLastStart; i < FMax; ++i) {
        const QChar c = FSource[i];
        if (c == QLatin1Char('"'))
            ++quotes;
        if (start < 0) {
            if (c != QLatin1Char('<'))
                continue;
            start = i;
        }
        if (c == QLatin1Char('>') && quotes % 2 == 0) {
            end = i;
            break;
        }
    }
    // A tag that is not closed takes the rest of the source as its block; FLastStart then equals
    // FMax, so the following call finds nothing and sets FEof.
    if (start >= 0)
        FCurrBlock = FSource.mid(start, (end >= 0 ? end + 1 : FMax) - start);
    FLastStart = end >= 0 ? static_cast<Integer>(end + 1) : FMax;
    FEof = FCurrBlock.isEmpty();

    // The name ends at the first space, so a slash stays in it only when written right after it:
    // "<a/>" gives "a/", while "<a n="1" />" gives "a".
    for (QChar c : std::as_const(FCurrBlock)) {
        if (c == QLatin1Char(' '))
            break;
        if (c != QLatin1Char('<') && c != QLatin1Char('>'))
            FCurrTag += c;
    }

    // The kind is judged from the name alone: "<a/>" is tksIndependent, but "<a n="1" />" is
    // tksOpen, and BlockIsSelfClosed is what tells it from a real opening tag.
    if (FCurrTag.isEmpty())
        FTagKind = tksUnknown;
    else if (FCurrTag.startsWith(QLatin1Char('/')))
        FTagKind = tksClose;
    else if (FCurrTag.endsWith(QLatin1Char('/')))
        FTagKind = tksIndependent;
    else if (FCurrTag.startsWith(QLatin1Char('?')) || FCurrTag.endsWith(QLatin1Char('?')))
        FTagKind = tksUnknown;
    else
        FTagKind = tksOpen;
}

// Looks for the attribute in double quotes first, then in single quotes. A missing attribute, an
// empty one and an unclosed one all give an empty string, which is why the typed getters fall back
// to their default in these cases.
QString TXmlParce::GetTagValue(const QString &aName)
{
    if (!FSpaceToEndAdded) {
        // The value search wants a space after every closing quote; the last attribute
        // usually has ">" or "/>" there instead.
        for (qsizetype i = FCurrBlock.size() - 1; i >= 0; --i) {
            const QChar c = FCurrBlock[i];
            if (c == QLatin1Char(' '))
                break;
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                FCurrBlock.insert(i + 1, QLatin1Char(' '));
                break;
            }
        }
        FSpaceToEndAdded = true;
    }
    QString value = FindQuotedValue(FCurrBlock, aName, QLatin1Char('"'));
    if (value.isEmpty())
        value = FindQuotedValue(FCurrBlock, aName, QLatin1Char('\''));
    return value;
}

QString TXmlParce::GetTagValueDef(const QString &aName, const QString &aDefValue)
{
    const QString value = GetTagValue(aName);
    return value.isEmpty() ? aDefValue : value;
}

Integer TXmlParce::GetIntTagValue(const QString &aName, Integer aDefValue)
{
    bool ok = false;
    const Integer v = GetTagValue(aName).toInt(&ok, 10);
    return ok ? v : aDefValue;
}

Cardinal TXmlParce::GetCrdTagValue(const QString &aName, Cardinal aDefValue)
{
    // The number is parsed as signed and then converted, so "-1" is accepted and wraps round to a
    // large Cardinal.
    bool ok = false;
    const Integer v = GetTagValue(aName).toInt(&ok, 10);
    return ok ? static_cast<Cardinal>(v) : aDefValue;
}

Int64 TXmlParce::GetInt64TagValue(const QString &aName, Int64 aDefValue)
{
    bool ok = false;
    const Int64 v = GetTagValue(aName).toLongLong(&ok, 10);
    return ok ? v : aDefValue;
}

bool TXmlParce::GetBoolTagValue(const QString &aName, bool aDefValue)
{
    const QString v = GetTagValue(aName);
    if (v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (v == QLatin1String("0") || v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // Any other text, such as "yes" or a missing attribute, leaves the decision to the caller's
    // default.
    return aDefValue;
}

TColor TXmlParce::GetColorValue(const QString &aName, TColor aDefValue)
{
    TColor color = aDefValue;
    return TryStringToColor(GetTagValue(aName), color) ? color : aDefValue;
}

double TXmlParce::GetFloatTagValue(const QString &aName, double aDefValue)
{
    const QChar separator = FormatSettings().DecimalSeparator;
    QString v = GetTagValue(aName);
    // Files may hold a point whatever the local settings are: with a comma as separator, "1.5"
    // becomes "1,5" before parsing, and a value already written with the comma is read as well.
    v.replace(QLatin1Char('.'), separator);
    double value = 0;
    return TryStrToFloat(v, value, separator) ? value : aDefValue;
}

bool TXmlParce::TagNeedClosed() const
{
    // Covers the empty name too, so front() and back() below are not called on an empty string.
    if (FCurrTag.size() <= 1)
        return true;
    const QChar first = FCurrTag.front();
    const QChar last = FCurrTag.back();
    return !(first == QLatin1Char('/') || first == QLatin1Char('?') || last == QLatin1Char('/') || last == QLatin1Char('?'));
}

bool TXmlParce::BlockIsSelfClosed() const
{
    // Tests the end of the whole block, so it also recognises tags with attributes; the space
    // GetTagValue may insert goes before "/>" and does not disturb this.
    return FCurrBlock.endsWith(QLatin1String("/>")) || FCurrBlock.endsWith(QLatin1String("?>"));
}

// Returns the position of the first matching closing tag after the current one, without counting
// nested tags of the same name, and raises when there is none. The current tag must be an opening
// one: after GetValueClosedTag or MoveUntilClosed the name starts with "/", and the search would
// be for "<//name>".
Integer TXmlParce::FindClosingTag(QString &aClosingTag) const
{
    aClosingTag = QLatin1String("</") + FCurrTag + QLatin1Char('>');
    const qsizetype at = FSource.indexOf(aClosingTag, FLastStart);
    if (at < 0)
        RaiseNotClosed(FCurrTag);
    return static_cast<Integer>(at);
}

// Leaves FLastStart where it is, so the next call of Next enters the returned content and stops at
// its first inner tag.
QString TXmlParce::GetCurrUntilClosed() const
{
    if (BlockIsSelfClosed())
        return QString();
    QString closing;
    const Integer at = FindClosingTag(closing);
    return FSource.mid(FLastStart, at - FLastStart);
}

// Returns the content and moves past the closing tag. With "<a>text</a><b>", FLastStart is 3 and
// the closing tag is found at 7, so the value is the 4 characters between and the walk goes on at
// 7 + 4 = 11, at "<b>". There is no check for a self-closed tag here, so callers must rule that
// out first.
QString TXmlParce::GetValueClosedTag()
{
    QString closing;
    const Integer at = FindClosingTag(closing);
    const QString value = FSource.mid(FLastStart, at - FLastStart);
    FLastStart = at + static_cast<Integer>(closing.size());
    // The attributes of the opening tag are gone from here on; read them before taking the value.
    // FTagKind keeps what Next set.
    FCurrBlock = value + closing;
    FCurrTag = QLatin1Char('/') + FCurrTag;
    return value;
}

// Skips the element with everything in it, so the next call of Next gives the tag after it. A
// self-closed tag has nothing to skip and stays current.
void TXmlParce::MoveUntilClosed()
{
    if (BlockIsSelfClosed())
        return;
    QString closing;
    const Integer at = FindClosingTag(closing);
    FLastStart = at + static_cast<Integer>(closing.size());
    FCurrBlock = closing;
    FCurrTag = QLatin1Char('/') + FCurrTag;
}

// ------------------------------------------------------------------------------ TXMLGen

TXMLGen::TXMLGen(bool aHideHeader)
{
    if (!aHideHeader)
        FContent.append(QLatin1String(XML_HEADER_1251));
}

void TXMLGen::OpenTag(const QString &aTag)
{
    FContent.append(FShift + QLatin1Char('<') + aTag + QLatin1Char('>'));
    FShift += kIndent;
}

void TXMLGen::CloseTag(const QString &aTag)
{
    // A CloseTag without a matching OpenTag leaves the shift empty.
    if (FShift.size() > 2)
        FShift.chop(3);
    FContent.append(FShift + QLatin1String("</") + aTag + QLatin1Char('>'));
}

void TXMLGen::AddTag(const QString &aTagName, const QStringList &aAttribs)
{
    // MakeEmptyXmlTag gives an empty string when no attribute has a value, and then no line is
    // added; AddTagEx writes its tag regardless.
    const QString line = MakeEmptyXmlTag(aTagName, aAttribs);
    if (!line.isEmpty())
        FContent.append(FShift + line);
}

void TXMLGen::AddTagEx(const QString &aTagName, const QString &aBtwValue, const QStringList &aAttribs)
{
    FContent.append(FShift + MakeXmlTag(aTagName, aBtwValue, aAttribs));
}

// Goes through Add, so a value of several lines is indented as well.
void TXMLGen::AddTagBTW(const QString &aTagName, const QString &aTagBTWValue)
{
    Add(QLatin1Char('<') + aTagName + QLatin1Char('>') + aTagBTWValue + QLatin1String("</") + aTagName + QLatin1Char('>'));
}

void TXMLGen::Add(const QString &aText)
{
    QString text = aText;
    // Content ends every entry with a line break, so one kept here would show as a blank line.
    // With a shift of three spaces, "a\r\nb\r\n" is stored as one entry, "   a\r\n   b".
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    if (!FShift.isEmpty())
        text.replace(QLatin1String("\r\n"), QLatin1String("\r\n") + FShift);
    FContent.append(FShift + text);
}

// Copies the header line too if aXml was made with one; create a block meant for nesting with
// aHideHeader set.
void TXMLGen::AddXMLBlock(const TXMLGen &aXml)
{
    for (const QString &line : aXml.FContent)
        FContent.append(FShift + line);
}

void TXMLGen::SaveToFile(const QString &FileName) const
{
    // QSaveFile writes to a temporary file and replaces the target in commit, so an exception on a
    // short write or a failed commit leaves the earlier file in place.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EInOutError(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, file.errorString()));
    const QByteArray bytes = XmlTextToFileBytes(Content());
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, file.errorString()));
}

QString TXMLGen::Content() const
{
    QString out;
    for (const QString &line : FContent)
        out += line + QLatin1String("\r\n");
    return out;
}

// ------------------------------------------------------------------------ free functions

QString GetXmlTagText(const QString &aTagName, const QString &aText)
{
    // The opening tag is searched without attributes, so "<name x="1">" does not match.
    return TextBetween(QLatin1Char('<') + aTagName + QLatin1Char('>'), QLatin1String("</") + aTagName + QLatin1Char('>'), aText);
}

// The content goes in as given, without escaping, which allows ready-made inner tags to be passed.
QString MakeXmlTag(const QString &aTagName, const QString &aContent, const QStringList &aAttribs)
{
    return QLatin1Char('<') + aTagName + JoinAttribs(aAttribs) + QLatin1Char('>') + aContent + QLatin1String("</") + aTagName
           + QLatin1Char('>');
}

QString MakeEmptyXmlTag(const QString &aTagName, const QStringList &aAttribs)
{
    const QString attribs = JoinAttribs(aAttribs);
    if (attribs.isEmpty())
        return QString();
    return QLatin1Char('<') + aTagName + attribs + QLatin1String(" />");
}

QString XmlAttr(const QString &aName, const QString &aValue)
{
    // An empty value writes no attribute at all, and a reader then gets its own default.
    if (aValue.isEmpty())
        return QString();
    QString value = aValue;
    value.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return aName + QLatin1String("=\"") + value + QLatin1Char('"');
}

QString XmlIntAttr(const QString &aName, Int64 aValue)
{
    // Zero is left out like an empty text, so read such an attribute with a default of 0 to get
    // the same number back.
    if (aValue == 0)
        return QString();
    return XmlAttr(aName, QString::number(aValue));
}

void AppendDelimited(QString &aText, const QString &aDelimiter, const QString &aValue)
{
    if (aText.isEmpty())
        aText = aValue;
    else
        aText += aDelimiter + aValue;
}

QByteArray XmlTextToFileBytes(const QString &aText)
{
    // WideToCP1251 writes exactly one byte per character (a surrogate pair counting as
    // one), "?" for those without a 1251 byte; walk both side by side.
    const QByteArray plain = WideToCP1251(aText);
    QByteArray out;
    out.reserve(plain.size());
    const qsizetype n = aText.size();
    qsizetype j = 0;
    for (qsizetype i = 0; i < n; ++i, ++j) {
        const char16_t c = aText[i].unicode();
        const char b = plain[j];
        // A literal "&#" must not be taken for a reference on reading: "&#65;" is written as
        // "&#38;#65;", and reading turns "&#38;" back into "&" and copies "#65;" unchanged.
        if (c == u'&' && i + 1 < n && aText[i + 1] == QLatin1Char('#')) {
            out += "&#38;";
        } else if (b == '?' && c != u'?') {
            // A "?" that the text did not contain marks a character without a 1251 byte; U+4E2D
            // becomes "&#20013;". For a surrogate pair i takes one extra step while j takes one,
            // which keeps both walks aligned.
            char32_t code = c;
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(aText[i + 1].unicode()))
                code = QChar::surrogateToUcs4(c, aText[++i].unicode());
            out += "&#" + QByteArray::number(static_cast<quint32>(code)) + ';';
        } else {
            out += b;
        }
    }
    return out;
}

// The encoding is chosen by the byte-order mark alone, and the one named in the XML header is not
// consulted; without a mark the bytes are read as 1251. References are decoded before parsing, so
// "&#34;" reaches TXmlParce as a plain quote.
QString XmlFileBytesToText(const QByteArray &aBytes)
{
    QString text;
    if (aBytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(aBytes.mid(3));
    } else if (aBytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringConverter::Utf16LE);
        text = decoder(aBytes.mid(2));
    } else if (aBytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringConverter::Utf16BE);
        text = decoder(aBytes.mid(2));
    } else {
        text = CP1251ToWide(aBytes);
    }
    if (!text.contains(QLatin1String("&#")))
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        char32_t code = 0;
        qsizetype length = 0;
        if (text[i] == QLatin1Char('&') && i + 1 < n && ReadCharRef(text, i, code, length)) {
            // Not QString::fromUcs4: it would drop a U+FEFF as a byte-order mark.
            if (QChar::requiresSurrogates(code)) {
                out += QChar(QChar::highSurrogate(code));
                out += QChar(QChar::lowSurrogate(code));
            } else {
                out += QChar(static_cast<char16_t>(code));
            }
            // Jumps over the whole reference in the source, so a decoded "&" is not read again as
            // the start of another one.
            i += length;
        } else {
            out += text[i++];
        }
    }
    return out;
}
