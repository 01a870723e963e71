#include "ZUD/Marks/Data/DavCollection.h"

#include "SDK/TextEncoding.h"

#include <QStringDecoder>
#include <QUrl>
#include <QVarLengthArray>
#include <QXmlStreamReader>

#include <algorithm>
#include <utility>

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
    // Most hrefs of an answer name the share's host just as it is written.
    if (a == b)
        return 0;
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

// A listing is a few elements deep (multistatus, response, propstat, prop, a property and
// what a server puts inside it); an answer nested deeper is refused before the reader holds
// it. The answer is walked token by token, as it arrives: no step recurses per element or
// waits for the whole answer.
constexpr int kDavMaxDepth = 64;

// One response element: its href, content type and length. The first non-empty value of
// each counts (a second propstat reports the properties the server does not have, empty).
struct TDavResponseValues
{
    QString Href, ContentType, ContentLength;
};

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

// A root or folder an href is compared with, resolved once for all the hrefs of an answer.
struct TDavPlace
{
    QString Domain;
    QStringList Items; // decoded, dot segments resolved
    bool Valid = false;
    bool OtherScheme = false;
};

TDavPlace DavPlaceOf(const TPathObject &aPath);
// TPathObject::isAtOrBelow against a place resolved once; aItems: the path's items resolved
// (DavResolveItems), so that one path is decoded once for several places.
bool DavAtOrBelow(const TPathObject &aPath, const QStringList &aItems, const TDavPlace &aPlace);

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

namespace {

// A name of ASCII characters with no "%" and no NUL decodes to itself: the common case, taken
// without a copy (a path of half a million items is read in one pass of few allocations).
bool DavPlainAsciiItem(QStringView aItem)
{
    for (const QChar c : aItem)
        if (c.unicode() >= 0x80 || c.unicode() == 0 || c == QLatin1Char('%'))
            return false;
    return true;
}

// Whether a name is only of characters a request carries as they are ("-._~+", letters, digits).
bool DavUnreservedItem(const QString &aItem)
{
    for (const QChar c : aItem) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' || u == u'.' ||
              u == u'_' || u == u'~' || u == u'+'))
            return false;
    }
    return true;
}

// The escapes decoded and the bytes read as UTF-8; false for a "/", "\\" or NUL among them or
// bytes that are not UTF-8. ASCII characters are bytes of their own; a run of other
// characters is written as UTF-8 whole (so a surrogate pair stays one character).
bool DavDecodeItemBytes(QStringView aItem, QString &aDecoded)
{
    QByteArray bytes;
    bytes.reserve(aItem.size());
    bool ascii = true;
    const qsizetype n = aItem.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = aItem[i].unicode();
        char byte = 0;
        if (c == u'%' && i + 2 < n && HexDigit(aItem[i + 1].unicode()) >= 0 && HexDigit(aItem[i + 2].unicode()) >= 0) {
            byte = static_cast<char>(HexDigit(aItem[i + 1].unicode()) * 16 + HexDigit(aItem[i + 2].unicode()));
            i += 2;
        } else if (c < 0x80) {
            byte = static_cast<char>(c);
        } else {
            qsizetype to = i + 1;
            while (to < n && aItem[to].unicode() >= 0x80)
                ++to;
            bytes += aItem.mid(i, to - i).toUtf8();
            ascii = false;
            i = to - 1;
            continue;
        }
        if (byte == '/' || byte == '\\' || byte == '\0')
            return false;
        ascii = ascii && static_cast<unsigned char>(byte) < 0x80;
        bytes += byte;
    }
    if (ascii) {
        aDecoded = QString::fromLatin1(bytes);
        return true;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    aDecoded = utf8.decode(bytes);
    return !utf8.hasError();
}

QString DavOwned(const QString &aItem)
{
    return aItem;
}

QString DavOwned(QStringView aItem)
{
    return aItem.toString();
}

// DavDecodeItemOnce of an item kept as a string (a plain one is shared, not copied) or seen
// in a longer text.
template <class TItem>
bool DavDecodeAny(const TItem &aItem, QString &aDecoded)
{
    if (DavPlainAsciiItem(aItem)) {
        aDecoded = DavOwned(aItem);
    } else if (!DavDecodeItemBytes(aItem, aDecoded)) {
        return false;
    }
    bool dotsAndBlanks = true;
    for (qsizetype i = 0; dotsAndBlanks && i < aDecoded.size(); ++i)
        dotsAndBlanks = aDecoded[i] == QLatin1Char('.') || aDecoded[i].isSpace();
    return !dotsAndBlanks || aDecoded == QLatin1String(".") || aDecoded == QLatin1String("..");
}

} // namespace

bool DavDecodeItemOnce(const QString &aItem, QString &aDecoded)
{
    return DavDecodeAny(aItem, aDecoded);
}

namespace {

// The items of the href last read and what each decoded to. The hrefs of one answer mostly
// begin with the items of the folder listed; each of those is decoded once for the answer.
// Raw looks into Source, which keeps the text alive.
struct TDavItemCache
{
    QString Source;
    QVarLengthArray<QStringView, 16> Raw;
    QStringList Decoded;
};

// The items resolved (DavResolveItems); aDecoded (when given) gets each item decoded, in
// order; an item equal to the cached one at its place takes its decoded form from there.
template <class TItems>
bool DavResolveItemsWith(const TItems &aItems, QStringList &aResolved, bool *aFolder, QStringList *aDecoded,
                         const TDavItemCache *aCache)
{
    aResolved.clear();
    aResolved.reserve(aItems.size());
    bool folder = false;
    for (qsizetype k = 0; k < aItems.size(); ++k) {
        QString name;
        if (aCache && k < aCache->Raw.size() && aCache->Raw[k] == aItems[k])
            name = aCache->Decoded[k];
        else if (!DavDecodeAny(aItems[k], name))
            return false;
        if (aDecoded)
            *aDecoded << name;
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

} // namespace

bool DavResolveItems(const QStringList &aItems, QStringList &aResolved, bool *aFolder)
{
    return DavResolveItemsWith(aItems, aResolved, aFolder, nullptr, nullptr);
}

QString DavCanonicalUri(const QString &aUri)
{
    if (aUri.size() > DAV_MAX_ADDRESS)
        return QString();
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
        result += DavUnreservedItem(items[i]) ? items[i] : QString::fromLatin1(QUrl::toPercentEncoding(items[i], "+"));
    }
    if ((path.HasEndSlash() || folder) && !DavEndsWithSeparator(result))
        result += QLatin1Char('/');
    return result;
}

// ---------------------------------------------------------------- TPathObject

void TPathObject::SetUri(const QString &aValue)
{
    FUri = aValue;
    FTooLong = aValue.size() > DAV_MAX_ADDRESS;
    FHasEndSlash = !FTooLong && DavEndsWithSeparator(aValue);
    FPathItems.clear();
    if (FTooLong) {
        FDomain.clear();
        FSlash = QLatin1Char('/');
        return;
    }
    QString rest;
    FDomain = DavSplitDomain(aValue, rest);
    const QStringView path(rest);
    qsizetype separators = 0;
    for (const QChar c : path)
        separators += DavIsSeparator(c);
    FPathItems.reserve(separators + 1);
    qsizetype start = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !DavIsSeparator(path[i]))
            continue;
        if (i > start)
            FPathItems.append(path.mid(start, i - start).toString());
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

namespace {

TDavPlace DavPlaceOf(const TPathObject &aPath)
{
    TDavPlace place;
    place.Domain = aPath.Domain();
    place.OtherScheme = DavOtherScheme(aPath);
    place.Valid = !aPath.TooLong() && DavResolveItems(aPath.PathItems(), place.Items);
    return place;
}

// Compared as the server reads both: the text of the items is what requests carry, not
// what the server opens ("%2E%2E" and "a/.." are not names below the root).
// The same for an address given by its domain, whether it names another scheme and its
// resolved items.
bool DavAtOrBelowParts(const QString &aDomain, bool aOtherScheme, const QStringList &aItems, const TDavPlace &aPlace)
{
    if (!aDomain.isEmpty() && DavCompareAsciiCaseless(aDomain, aPlace.Domain) != 0)
        return false;
    // An address of a scheme other than http(s) ("nttps://host/...") names another place
    // altogether, not a path on the share's host; a share named so has nothing below it.
    if (aOtherScheme || aPlace.OtherScheme || !aPlace.Valid || aItems.size() < aPlace.Items.size())
        return false;
    for (qsizetype i = 0; i < aPlace.Items.size(); ++i)
        if (aItems[i] != aPlace.Items[i])
            return false;
    return true;
}

bool DavAtOrBelow(const TPathObject &aPath, const QStringList &aItems, const TDavPlace &aPlace)
{
    return !aPath.TooLong() && DavAtOrBelowParts(aPath.Domain(), DavOtherScheme(aPath), aItems, aPlace);
}

// The path's items resolved, false when one cannot be decoded; a path of fewer items than
// aAtLeast cannot be at or below a place of that many and is not decoded at all.
bool DavResolvedAtLeast(const TPathObject &aPath, qsizetype aAtLeast, QStringList &aItems)
{
    return aPath.PathItems().size() >= aAtLeast && DavResolveItems(aPath.PathItems(), aItems);
}

} // namespace

bool TPathObject::isOnHostOf(const TPathObject &aRootPathObj) const
{
    return !FTooLong && (FDomain.isEmpty() || DavCompareAsciiCaseless(FDomain, aRootPathObj.FDomain) == 0);
}

bool TPathObject::isAtOrBelow(const TPathObject &aRootPathObj) const
{
    const TDavPlace root = DavPlaceOf(aRootPathObj);
    QStringList mine;
    return DavResolvedAtLeast(*this, root.Items.size(), mine) && DavAtOrBelow(*this, mine, root);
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
    TPathObject href(aHref);
    Load(std::move(href), aContentType, aContentLength);
}

void TDavCollItem::Load(TPathObject &&aHref, const QString &aContentType, const QString &aContentLength)
{
    FHrefObj = std::move(aHref);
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

// The read of an answer in progress: the reader fed piece by piece, where it stands, and the
// response being read.
struct TDavCollection::TLoad
{
    QXmlStreamReader Reader;
    TDavPlace Root, Current;
    TDavItemCache Items;
    int Depth = 0;
    bool Multistatus = false;
    // The document element is not a multistatus: the rest is not read.
    bool Refused = false;
    bool InResponse = false;
    TDavResponseValues Values;
    // The value being read and the depth of its element (0: none).
    QString *Target = nullptr;
    int TargetDepth = 0;
    QString Text;
};

void TDavCollection::BeginLoad(const QString &aRequestedUri)
{
    FItems.clear();
    FReadError.clear();
    FDropped = 0;
    FMore = 0;
    FCurrentFolder = aRequestedUri;
    FCurrentPathObj.SetUri(aRequestedUri);
    FLoad = std::make_unique<TLoad>();
    FLoad->Root = DavPlaceOf(FRootPathObj);
    FLoad->Current = DavPlaceOf(FCurrentPathObj);
}

// A response read whole: listed when it lies in the folder asked for, on the share and its
// host (a click on an entry must not lead elsewhere), as long as the listing has room.
void TDavCollection::TakeResponse()
{
    const QString &text = FLoad->Values.Href;
    if (text.isEmpty())
        return;
    if (!HrefInPlace(text)) {
        ++FDropped;
        return;
    }
    if (GetCount() >= DAV_MAX_LISTED) {
        ++FMore;
        return;
    }
    auto item = std::make_unique<TDavCollItem>(this);
    item->Load(TPathObject(text), FLoad->Values.ContentType, FLoad->Values.ContentLength);
    FItems.push_back(std::move(item));
}

// As TPathObject::isAtOrBelow both the folder asked for and the root, the href looked at in
// place (split as SetUri splits it) rather than copied item by item.
bool TDavCollection::HrefInPlace(const QString &aHref)
{
    TLoad &l = *FLoad;
    if (aHref.size() > DAV_MAX_ADDRESS)
        return false;
    QString rest;
    const QString domain = DavSplitDomain(aHref, rest);
    QVarLengthArray<QStringView, 16> raw;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && !DavIsSeparator(rest[i]))
            continue;
        if (i > start)
            raw.append(QStringView(rest).mid(start, i - start));
        start = i + 1;
    }
    if (raw.size() < std::max(l.Current.Items.size(), l.Root.Items.size()))
        return false;
    QStringList items, decoded;
    if (!DavResolveItemsWith(raw, items, nullptr, &decoded, &l.Items))
        return false;
    l.Items.Source = rest; // the same text the views look into
    l.Items.Raw = raw;
    l.Items.Decoded = decoded;
    const bool otherScheme = domain.isEmpty() && DavStartsWithScheme(aHref);
    return DavAtOrBelowParts(domain, otherScheme, items, l.Current) && DavAtOrBelowParts(domain, otherScheme, items, l.Root);
}

void TDavCollection::LoadPiece(const char *aData, qsizetype aSize)
{
    ReadPiece(QByteArray(aData, aSize));
}

void TDavCollection::ReadPiece(const QByteArray &aPiece)
{
    if (!FLoad || FLoad->Refused)
        return;
    TLoad &l = *FLoad;
    QXmlStreamReader &reader = l.Reader;
    if (reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        return;
    reader.addData(aPiece);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::Invalid)
            return; // more to come, or an error that EndLoad reports
        if (token == QXmlStreamReader::StartElement) {
            if (++l.Depth > kDavMaxDepth) {
                reader.raiseError(QStringLiteral("elements nested deeper than %1").arg(kDavMaxDepth));
                return;
            }
            const bool dav = reader.namespaceUri() == kDavNamespace;
            if (l.Depth == 1) {
                l.Multistatus = dav && reader.name() == QLatin1StringView("multistatus");
                l.Refused = !l.Multistatus;
                if (l.Refused)
                    return;
            } else if (l.Depth == 2) {
                l.InResponse = dav && reader.name() == QLatin1StringView("response");
                l.Values = TDavResponseValues();
            } else if (l.InResponse && !l.Target && dav) {
                const QStringView name = reader.name();
                if (name == QLatin1StringView("href") && l.Depth == 3)
                    l.Target = &l.Values.Href;
                else if (name == QLatin1StringView("getcontenttype"))
                    l.Target = &l.Values.ContentType;
                else if (name == QLatin1StringView("getcontentlength"))
                    l.Target = &l.Values.ContentLength;
                l.TargetDepth = l.Depth;
                l.Text.clear();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const int level = l.Depth--;
            if (l.Target && level == l.TargetDepth) {
                const QString text = l.Text.trimmed();
                if (l.Target->isEmpty())
                    *l.Target = text;
                l.Target = nullptr;
                l.Text.clear();
            }
            if (level == 2 && l.InResponse) {
                TakeResponse();
                l.InResponse = false;
            }
        } else if (l.Target && (token == QXmlStreamReader::Characters || token == QXmlStreamReader::EntityReference)) {
            l.Text += reader.text();
        }
    }
}

bool TDavCollection::EndLoad()
{
    if (!FLoad)
        return false;
    const std::unique_ptr<TLoad> load = std::move(FLoad);
    QXmlStreamReader &reader = load->Reader;
    // The end of the answer: a document not yet complete now is an error of its own.
    if (!load->Refused && !reader.hasError())
        while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::Invalid) {
        }
    if (reader.hasError() || !load->Multistatus) {
        FReadError = reader.hasError() ? reader.errorString() : QStringLiteral("no multistatus element");
        FItems.clear();
        FMore = 0;
        return false;
    }
    return true;
}

bool TDavCollection::LoadFromResponce(const QString &aRequestedUri, const QByteArray &aXMLContent)
{
    BeginLoad(aRequestedUri);
    ReadPiece(aXMLContent);
    return EndLoad();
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
