// Received catalogue messages: the decoder of catalogue operations and the merge of the
// decoded operations. The first byte picks the message type (the main type, whose
// operations start at byte 20, or another, starting at byte 4); the rest is the message.
// Besides not crashing or reading beyond the message (the sanitizers watch that), it checks
// that decoding reports what it added, that no operation claims more bytes than the
// message has, and that merging only ever leaves out operations.
#include "ZUD/Catalog/CatalogStoreOps.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    if (aSize < 1)
        return 0;
    const Cardinal type = (aData[0] & 1) ? 200 : 1006;
    const QByteArray message(reinterpret_cast<const char *>(aData) + 1, static_cast<qsizetype>(aSize - 1));
    TCatalogStoreObjects objects;
    QStringList dropped;
    const int added = DecodeCatalogMessage(message, 1, 2, 3, type, 0, objects, &dropped,
                                           [](Integer, const QString &aContent) { return aContent; });
    Check(added == static_cast<int>(objects.size()));
    for (const auto &o : objects) {
        Check(o->OpLen() <= message.size());
        (void)o->GetReport();
    }
    const QList<TCustomCatalogStoreObject *> merged = MergeCatalogOperations(objects);
    Check(merged.size() <= static_cast<qsizetype>(objects.size()));
    for (TCustomCatalogStoreObject *o : merged)
        Check(o->NeedStore());
    return 0;
}
