// The multistatus answer of a WebDAV server. Besides not crashing: a failed read lists
// nothing; every entry's caption is its href's last item decoded; sorting keeps the folder
// itself first and puts folders before files; the request form of an href is stable.
#include "ZUD/Marks/Data/DavCollection.h"

#include <QByteArray>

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
    TDavCollection listing(QStringLiteral("https://files.example.org/dav/"));
    const bool read = listing.LoadFromResponce(QStringLiteral("https://files.example.org/dav/a/"), body);
    DavFuzzCheck(read || listing.GetCount() == 0);
    DavFuzzCheck(listing.GetCount() <= body.count("response"));
    TDavCollItem *first = listing.GetItemByIndex(0);
    for (Integer i = 0; i < listing.GetCount(); ++i) {
        const TDavCollItem *item = listing.GetItemByIndex(i);
        DavFuzzCheck(item->Caption() == DavPercentDecode(item->HrefObj().GetlastItem()));
        const QString canonical = DavCanonicalUri(item->getFullUri());
        DavFuzzCheck(DavCanonicalUri(canonical) == canonical);
    }
    listing.SortByName();
    DavFuzzCheck(listing.GetCount() < 3 || listing.GetItemByIndex(0) == first);
    for (Integer i = 2; i < listing.GetCount(); ++i)
        DavFuzzCheck(listing.GetItemByIndex(i - 1)->ItemKind() == cikDirectory || listing.GetItemByIndex(i)->ItemKind() == cikFile);
    return 0;
}
