#include "ZUD/Marks/Data/DavCollection.h"

#include "SDK/TextEncoding.h"

#include <QStringDecoder>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

const QString kDavNamespace = QStringLiteral("DAV:");

bool DavIsSeparator(QChar aChar)
{
    return aChar == QLatin1Char('/') || aChar == QLatin1Char('\\');
}

bool DavEndsWithSeparator(const QString &aText)
{
    return !aText.isEmpty() && DavIsSeparator(aText.back());
}

// The first "/" or "\" from aFrom on; -1 when none.
qsizetype DavFirstSeparator(const QString &aText, qsizetype aFrom)
{
    for (qsizetype i = aFrom; i < aText.size(); ++i)
        if (DavIsSeparator(aText[i]))
            return i;
    return -1;
}

// Splits the domain off aUri; aRest gets what follows its separator.
QString DavSplitDomain(const QString &aUri, QString &aRest)
{
    qsizetype from = -1;
    if (aUri.startsWith(QLatin1String("\\\\")))
        from = 2;
    else if (aUri.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        from = 8;
    else if (aUri.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        from = 7;
    else if (aUri.size() >= 2 && aUri[0].isLetter() && aUri[0].unicode() < 128 && aUri[1] == QLatin1Char(':') &&
             (aUri.size() == 2 || DavIsSeparator(aUri[2])))
        from = 2;
    if (from < 0) {
        aRest = aUri;
        return QString();
    }
    const qsizetype sep = DavFirstSeparator(aUri, from);
    if (sep < 0) {
        aRest.clear();
        return aUri;
    }
    aRest = aUri.mid(sep + 1);
    return aUri.left(sep);
}

// Caseless for ASCII letters only; the rest compares by code.
int DavCompareAsciiCaseless(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'A' && x <= u'Z')
            x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = static_cast<char16_t>(y + 32);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool IsDavElement(const QXmlStreamReader &aReader, QLatin1StringView aName)
{
    return aReader.name() == aName && aReader.namespaceUri() == kDavNamespace;
}

// A listing is a few elements deep (multistatus, response, propstat, prop, a property and
// what a server puts inside it); an answer nested deeper is refused before the reader holds
// it. The answer is walked token by token at every depth: a reader that recursed per
// element ran out of stack on an href nested two million elements deep.
constexpr int kDavMaxDepth = 64;

// The next token, with the depth of the open elements kept; an element deeper than the
// limit ends the answer with an error.
QXmlStreamReader::TokenType NextDavToken(QXmlStreamReader &aReader, int &aDepth)
{
    const QXmlStreamReader::TokenType token = aReader.readNext();
    if (token == QXmlStreamReader::StartElement && ++aDepth > kDavMaxDepth) {
        aReader.raiseError(QStringLiteral("elements nested deeper than %1").arg(kDavMaxDepth));
        return QXmlStreamReader::Invalid;
    }
    if (token == QXmlStreamReader::EndElement)
        --aDepth;
    return token;
}

// The text of the element the reader stands on, its children's included, up to its end.
QString ReadDavElementText(QXmlStreamReader &aReader, int &aDepth)
{
    QString text;
    const int level = aDepth;
    while (aDepth >= level && !aReader.atEnd()) {
        const QXmlStreamReader::TokenType token = NextDavToken(aReader, aDepth);
        if (token == QXmlStreamReader::Characters || token == QXmlStreamReader::EntityReference)
            text += aReader.text();
    }
    return text;
}

// Passes over the element the reader stands on, up to its end.
void SkipDavElement(QXmlStreamReader &aReader, int &aDepth)
{
    const int level = aDepth;
    while (aDepth >= level && !aReader.atEnd())
        NextDavToken(aReader, aDepth);
}

// One response element (the reader stands on its start, at aDepth): its href, content type
// and length. The first non-empty value of each counts (a second propstat reports the
// properties the server does not have, empty).
struct TDavResponseValues
{
    QString Href, ContentType, ContentLength;
};

void ReadDavResponse(QXmlStreamReader &aReader, int &aDepth, TDavResponseValues &aValues)
{
    const int level = aDepth;
    while (aDepth >= level && !aReader.atEnd()) {
        if (NextDavToken(aReader, aDepth) != QXmlStreamReader::StartElement)
            continue;
        QString *target = nullptr;
        if (aReader.namespaceUri() == kDavNamespace) {
            const QStringView name = aReader.name();
            if (name == QLatin1StringView("href") && aDepth == level + 1)
                target = &aValues.Href;
            else if (name == QLatin1StringView("getcontenttype"))
                target = &aValues.ContentType;
            else if (name == QLatin1StringView("getcontentlength"))
                target = &aValues.ContentLength;
        }
        if (target) {
            const QString text = ReadDavElementText(aReader, aDepth).trimmed();
            if (target->isEmpty())
                *target = text;
        }
    }
}

bool IsAsciiLetterForScheme(QChar aChar)
{
    return (aChar >= QLatin1Char('a') && aChar <= QLatin1Char('z')) || (aChar >= QLatin1Char('A') && aChar <= QLatin1Char('Z'));
}

// Whether a text begins with a URI scheme (a letter, then letters, digits, "+", "-" or ".",
// then ":").
bool DavStartsWithScheme(const QString &aUri)
{
    if (aUri.isEmpty() || !IsAsciiLetterForScheme(aUri[0]))
        return false;
    for (qsizetype i = 1; i < aUri.size(); ++i) {
        const QChar c = aUri[i];
        if (c == QLatin1Char(':'))
            return true;
        if (!IsAsciiLetterForScheme(c) && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('+') &&
            c != QLatin1Char('-') && c != QLatin1Char('.'))
            return false;
    }
    return false;
}

// An address that begins with a scheme the share's domains do not take (anything but
// http(s), a drive or "\\server").
bool DavOtherScheme(const TPathObject &aPath)
{
    return aPath.Domain().isEmpty() && DavStartsWithScheme(aPath.Uri());
}

} // namespace

QString DavPercentDecode(const QString &aText)
{
    if (!aText.contains(QLatin1Char('%')))
        return aText;
    QByteArray bytes;
    bytes.reserve(aText.size());
    bool decoded = false;
    for (qsizetype i = 0; i < aText.size(); ++i) {
        const QChar c = aText[i];
        if (c == QLatin1Char('%') && i + 2 < aText.size() && HexDigit(aText[i + 1].unicode()) >= 0 && HexDigit(aText[i + 2].unicode()) >= 0) {
            const char byte = static_cast<char>(HexDigit(aText[i + 1].unicode()) * 16 + HexDigit(aText[i + 2].unicode()));
            i += 2;
            decoded = true;
            if (byte != 0)
                bytes.append(byte);
            continue;
        }
        if (c.unicode() == 0)
            continue;
        if (c.unicode() < 128)
            bytes.append(static_cast<char>(c.unicode()));
        else if (c.isHighSurrogate() && i + 1 < aText.size() && aText[i + 1].isLowSurrogate())
            bytes.append(QStringView(aText.constData() + i, 2).toUtf8()), ++i;
        else
            bytes.append(QStringView(aText.constData() + i, 1).toUtf8());
    }
    if (!decoded)
        return aText;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString result = utf8.decode(bytes);
    return utf8.hasError() ? aText : result;
}

bool DavDecodeItemOnce(const QString &aItem, QString &aDecoded)
{
    QByteArray bytes;
    bytes.reserve(aItem.size());
    qsizetype literal = 0; // where the run of characters not yet taken begins
    for (qsizetype i = 0; i < aItem.size(); ++i) {
        if (aItem[i] != QLatin1Char('%') || i + 2 >= aItem.size() || HexDigit(aItem[i + 1].unicode()) < 0 ||
            HexDigit(aItem[i + 2].unicode()) < 0)
            continue;
        bytes += QStringView(aItem).mid(literal, i - literal).toUtf8();
        bytes += static_cast<char>(HexDigit(aItem[i + 1].unicode()) * 16 + HexDigit(aItem[i + 2].unicode()));
        i += 2;
        literal = i + 1;
    }
    bytes += QStringView(aItem).mid(literal).toUtf8();
    if (bytes.contains('/') || bytes.contains('\\') || bytes.contains('\0'))
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    aDecoded = utf8.decode(bytes);
    if (utf8.hasError())
        return false;
    bool dotsAndBlanks = true;
    for (const QChar c : aDecoded)
        dotsAndBlanks = dotsAndBlanks && (c == QLatin1Char('.') || c.isSpace());
    return !dotsAndBlanks || aDecoded == QLatin1String(".") || aDecoded == QLatin1String("..");
}

bool DavResolveItems(const QStringList &aItems, QStringList &aResolved, bool *aFolder)
{
    aResolved.clear();
    bool folder = false;
    for (const QString &item : aItems) {
        QString name;
        if (!DavDecodeItemOnce(item, name))
            return false;
        folder = name == QLatin1String(".") || name == QLatin1String("..");
        if (name == QLatin1String("..")) {
            if (!aResolved.isEmpty())
                aResolved.removeLast();
        } else if (name != QLatin1String(".")) {
            aResolved << name;
        }
    }
    if (aFolder)
        *aFolder = folder;
    return true;
}

QString DavCanonicalUri(const QString &aUri)
{
    const TPathObject path(aUri);
    QStringList items;
    bool folder = false;
    // A domain that ends with its separator names no server ("\\" or "https://" alone); an
    // address of another scheme ("httpq://host/...") is no WebDAV address at all, and its items
    // must not become a path on the share's host.
    if (!DavResolveItems(path.PathItems(), items, &folder) || DavEndsWithSeparator(path.Domain()) ||
        DavOtherScheme(path))
        return QString();
    QString result = path.Domain();
    if (!DavEndsWithSeparator(result))
        result += QLatin1Char('/');
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            result += QLatin1Char('/');
        result += QString::fromLatin1(QUrl::toPercentEncoding(items[i], "+"));
    }
    if ((path.HasEndSlash() || folder) && !DavEndsWithSeparator(result))
        result += QLatin1Char('/');
    return result;
}

// ---------------------------------------------------------------- TPathObject

void TPathObject::SetUri(const QString &aValue)
{
    FUri = aValue;
    FHasEndSlash = DavEndsWithSeparator(aValue);
    FPathItems.clear();
    QString rest;
    FDomain = DavSplitDomain(aValue, rest);
    qsizetype start = 0;
    for (qsizetype i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && !DavIsSeparator(rest[i]))
            continue;
        if (i > start)
            FPathItems.append(rest.mid(start, i - start));
        start = i + 1;
    }
    FSlash = aValue.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
}

QString TPathObject::getParentDir(const TPathObject &aRootPathObj) const
{
    QString result = aRootPathObj.FDomain;
    if (!DavEndsWithSeparator(result))
        result += aRootPathObj.FSlash;
    for (qsizetype i = 0; i + 1 < FPathItems.size(); ++i)
        result += FPathItems[i] + aRootPathObj.FSlash;
    return result;
}

QString TPathObject::getSelfUri(const TPathObject &aRootPathObj) const
{
    QString result = getParentDir(aRootPathObj);
    if (!FPathItems.isEmpty())
        result += FPathItems.last();
    // The domain alone already ends with its separator.
    if (FHasEndSlash && !DavEndsWithSeparator(result))
        result += aRootPathObj.FSlash;
    return result;
}

QString TPathObject::getNewFileUri(const TPathObject &aRootPathObj, const QString &aNewFileCaption) const
{
    QString result = getSelfUri(aRootPathObj);
    if (!DavEndsWithSeparator(result))
        result += aRootPathObj.FSlash;
    return result + aNewFileCaption;
}

QString TPathObject::getSelfUriCaption(const QString &aRootDomain, const QString &aSlash, const QString &aEndSlash) const
{
    QString result = aRootDomain + FPathItems.join(aSlash);
    if (FHasEndSlash && FPathItems.size() > 1)
        result += aEndSlash;
    return DavPercentDecode(result);
}

// Compared as the server reads both: the text of the items is what requests carry, not
// what the server opens ("%2E%2E" and "a/.." are not names below the root).
bool TPathObject::isAtOrBelow(const TPathObject &aRootPathObj) const
{
    if (!FDomain.isEmpty() && DavCompareAsciiCaseless(FDomain, aRootPathObj.FDomain) != 0)
        return false;
    // An address of a scheme other than http(s) ("nttps://host/...") names another place
    // altogether, not a path on the share's host; a share named so has nothing below it.
    if (DavOtherScheme(*this) || DavOtherScheme(aRootPathObj))
        return false;
    QStringList mine, root;
    if (!DavResolveItems(FPathItems, mine) || !DavResolveItems(aRootPathObj.FPathItems, root) || mine.size() < root.size())
        return false;
    for (qsizetype i = 0; i < root.size(); ++i)
        if (mine[i] != root[i])
            return false;
    return true;
}

bool TPathObject::hasParentDir(const TPathObject &aRootPathObj) const
{
    QStringList mine, root;
    return DavResolveItems(FPathItems, mine) && DavResolveItems(aRootPathObj.FPathItems, root) && mine.size() > root.size() &&
           isAtOrBelow(aRootPathObj);
}

// ---------------------------------------------------------------- TDavCollItem

QString TDavCollItem::getCaption() const
{
    return DavPercentDecode(FHrefObj.GetlastItem());
}

QString TDavCollItem::getFullUri() const
{
    return FHrefObj.getSelfUri(FOwner->RootPathObj());
}

bool TDavCollItem::getIsFolder() const
{
    return ContentType == QLatin1String("httpd/unix-directory") || FHrefObj.Uri().endsWith(QLatin1Char('/'));
}

void TDavCollItem::Load(const QString &aHref, const QString &aContentType, const QString &aContentLength)
{
    FHrefObj.SetUri(aHref);
    ContentType = aContentType;
    ContentLength = aContentLength;
    FCaption = getCaption();
    FItemKind = getIsFolder() ? cikDirectory : cikFile;
}

// ---------------------------------------------------------------- TDavCollection

TDavCollection::TDavCollection(const QString &aRootFolder) : FRootFolder(aRootFolder)
{
    FRootPathObj.SetUri(aRootFolder);
    FDomain = FRootPathObj.Domain();
}

TDavCollection::~TDavCollection() = default;

TDavCollItem *TDavCollection::GetItemByIndex(Integer aIndex) const
{
    return aIndex >= 0 && aIndex < GetCount() ? FItems[static_cast<size_t>(aIndex)].get() : nullptr;
}

Integer TDavCollection::indexOfCaption(const QString &aCaption) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->Caption() == aCaption)
            return static_cast<Integer>(i);
    return -1;
}

bool TDavCollection::LoadFromResponce(const QString &aRequestedUri, const QByteArray &aXMLContent)
{
    FItems.clear();
    FReadError.clear();
    FDropped = 0;
    FCurrentFolder = aRequestedUri;
    FCurrentPathObj.SetUri(aRequestedUri);
    QXmlStreamReader reader(aXMLContent);
    int depth = 0;
    bool multistatus = false;
    while (!reader.atEnd()) {
        if (NextDavToken(reader, depth) != QXmlStreamReader::StartElement)
            continue;
        if (depth == 1) {
            multistatus = IsDavElement(reader, QLatin1StringView("multistatus"));
            if (!multistatus)
                break;
            continue;
        }
        if (depth == 2 && IsDavElement(reader, QLatin1StringView("response"))) {
            TDavResponseValues values;
            ReadDavResponse(reader, depth, values);
            if (values.Href.isEmpty())
                continue;
            // Listed only in the folder asked for, on the share and its host: a click on an
            // entry must not lead elsewhere.
            const TPathObject href(values.Href);
            if (!href.isAtOrBelow(FCurrentPathObj) || !href.isAtOrBelow(FRootPathObj)) {
                ++FDropped;
                continue;
            }
            auto item = std::make_unique<TDavCollItem>(this);
            item->Load(values.Href, values.ContentType, values.ContentLength);
            FItems.push_back(std::move(item));
            continue;
        }
        SkipDavElement(reader, depth);
    }
    if (reader.hasError() || !multistatus) {
        FReadError = reader.hasError() ? reader.errorString() : QStringLiteral("no multistatus element");
        FItems.clear();
        return false;
    }
    return true;
}

void TDavCollection::SortByName()
{
    if (FItems.size() < 3)
        return;
    std::stable_sort(FItems.begin() + 1, FItems.end(), [](const auto &a, const auto &b) {
        const bool fa = a->ItemKind() == cikDirectory, fb = b->ItemKind() == cikDirectory;
        if (fa != fb)
            return fa;
        return DavCompareAsciiCaseless(a->Caption(), b->Caption()) < 0;
    });
}
