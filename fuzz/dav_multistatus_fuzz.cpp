// The multistatus answer of a WebDAV server. Besides not crashing: a failed read lists
// nothing; every entry's caption is its href's last item decoded; every entry's address, as
// a server would read it, is the requested folder or below it; sorting keeps the folder
// itself first and puts folders before files; the request form of an href is stable.
#include "ZUD/Marks/Data/DavCollection.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void DavFuzzCheck(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

// The folder items a server serves for an address, worked out here on their own: the scheme
// and host cut off, the rest decoded once, cut at "/" and "\\", dot segments resolved. A path
// that climbs above the server's top gives the one item "<above>".
QStringList DavFuzzServedPath(const QString &aUri)
{
    QString rest = aUri;
    for (const char *scheme : {"https://", "http://"})
        if (rest.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) {
            rest = rest.mid(qsizetype(strlen(scheme)));
            const qsizetype slash = rest.indexOf(QLatin1Char('/'));
            rest = slash < 0 ? QString() : rest.mid(slash);
            break;
        }
    const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(rest.toUtf8()));
    QStringList out;
    QString segment;
    for (qsizetype i = 0; i <= decoded.size(); ++i) {
        if (i < decoded.size() && decoded[i] != QLatin1Char('/') && decoded[i] != QLatin1Char('\\')) {
            segment += decoded[i];
            continue;
        }
        if (segment == QLatin1String("..")) {
            if (out.isEmpty())
                return {QStringLiteral("<above>")};
            out.removeLast();
        } else if (!segment.isEmpty() && segment != QLatin1String(".")) {
            out << segment;
        }
        segment.clear();
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QByteArray body(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));
    TDavCollection listing(QStringLiteral("https://files.example.org/dav/"));
    const bool read = listing.LoadFromResponce(QStringLiteral("https://files.example.org/dav/a/"), body);
    DavFuzzCheck(read || listing.GetCount() == 0);
    DavFuzzCheck(listing.GetCount() <= body.count("response"));
    TDavCollItem *first = listing.GetItemByIndex(0);
    for (Integer i = 0; i < listing.GetCount(); ++i) {
        const TDavCollItem *item = listing.GetItemByIndex(i);
        DavFuzzCheck(item->Caption() == DavPercentDecode(item->HrefObj().GetlastItem()));
        const QStringList served = DavFuzzServedPath(item->getFullUri());
        DavFuzzCheck(served.size() >= 2 && served[0] == QLatin1String("dav") && served[1] == QLatin1String("a"));
        const QString canonical = DavCanonicalUri(item->getFullUri());
        DavFuzzCheck(DavCanonicalUri(canonical) == canonical);
    }
    listing.SortByName();
    DavFuzzCheck(listing.GetCount() < 3 || listing.GetItemByIndex(0) == first);
    for (Integer i = 2; i < listing.GetCount(); ++i)
        DavFuzzCheck(listing.GetItemByIndex(i - 1)->ItemKind() == cikDirectory || listing.GetItemByIndex(i)->ItemKind() == cikFile);
    return 0;
}
