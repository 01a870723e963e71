// The multistatus answer of a WebDAV server. Besides not crashing: a failed read lists
// nothing; every entry's caption is its href's last item decoded; every entry, as its href
// says and as the view would request it, reaches the folder asked for or below it on the
// share's host, however a server decodes and resolves it (checked with a reader of its own,
// DavPathOracle.h, that shares nothing with the listing's); sorting keeps the folder itself
// first and puts folders before files; the request form of an href is stable; a listing keeps
// at most its share of entries and counts the rest; read in pieces it lists the same.
#include "ZUD/Marks/Data/DavCollection.h"
#include "fuzz/DavPathOracle.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void DavFuzzCheck(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QByteArray body(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));
    const QString root = QStringLiteral("https://files.example.org/dav/");
    const QString requested = QStringLiteral("https://files.example.org/dav/a/");
    TDavCollection listing(root);
    const bool read = listing.LoadFromResponce(requested, body);
    DavFuzzCheck(read || listing.GetCount() == 0);
    DavFuzzCheck(listing.GetCount() <= DAV_MAX_LISTED && (listing.MoreCount() == 0 || listing.GetCount() == DAV_MAX_LISTED));
    DavFuzzCheck(listing.GetCount() + listing.DroppedCount() + listing.MoreCount() <= body.count("response"));
    // Read in pieces as a transfer hands them over, the answer lists the same (looked at for
    // answers of the size the fuzzer makes; a large one is read once, as a server sends it).
    if (body.size() <= 256 * 1024) {
        TDavCollection pieces(root);
        pieces.BeginLoad(requested);
        for (qsizetype at = 0; at < body.size(); at += 4093)
            pieces.LoadPiece(body.constData() + at, std::min<qsizetype>(4093, body.size() - at));
        DavFuzzCheck(pieces.EndLoad() == read && pieces.GetCount() == listing.GetCount() && pieces.MoreCount() == listing.MoreCount());
        for (Integer i = 0; i < listing.GetCount(); ++i)
            DavFuzzCheck(pieces.GetItemByIndex(i)->HrefObj().Uri() == listing.GetItemByIndex(i)->HrefObj().Uri());
    }
    const kytfuzz::TOracleReach folder = kytfuzz::OracleReachOf(requested, true);
    TDavCollItem *first = listing.GetItemByIndex(0);
    for (Integer i = 0; i < listing.GetCount(); ++i) {
        const TDavCollItem *item = listing.GetItemByIndex(i);
        DavFuzzCheck(item->Caption() == DavPercentDecode(item->HrefObj().GetlastItem()));
        DavFuzzCheck(kytfuzz::OracleAtOrBelow(kytfuzz::OracleReachOf(item->HrefObj().Uri(), true), folder));
        DavFuzzCheck(kytfuzz::OracleAtOrBelow(kytfuzz::OracleReachOf(item->getFullUri(), true), folder));
        const QString canonical = DavCanonicalUri(item->getFullUri());
        DavFuzzCheck(!canonical.isEmpty());
        DavFuzzCheck(DavCanonicalUri(canonical) == canonical);
        DavFuzzCheck(kytfuzz::OracleAtOrBelow(kytfuzz::OracleReachOf(canonical, true), folder));
    }
    listing.SortByName();
    DavFuzzCheck(listing.GetCount() < 3 || listing.GetItemByIndex(0) == first);
    for (Integer i = 2; i < listing.GetCount(); ++i)
        DavFuzzCheck(listing.GetItemByIndex(i - 1)->ItemKind() == cikDirectory || listing.GetItemByIndex(i)->ItemKind() == cikFile);
    return 0;
}
