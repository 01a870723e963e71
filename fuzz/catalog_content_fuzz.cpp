// Received element contents and reference texts through the content readers, the
// reference parsers of the catalogue client, the element code, the style reader and the
// rewrite of received user contents. Besides not crashing, it checks that the readers
// terminate, that a value read between tags really stands between them, and that no
// reference makes the client hold a catalogue whose id an element key cannot keep.
#include "ZUD/Catalog/UnitCatalogClient.h"

#include "SDK/BusServices.h"
#include "SDK/LogServices.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "platform/PlatformServices.h"
#include "tests/support/ScopedServices.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void Check(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static kyttest::TScopedServices<TPlatformServices, TLogServices, TBusServices, TSDKServices, TSessionServices, TCatalogServices> services;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));

    for (const char *tag : {"el_style", "el_priority", "hide", "parent", "a", "avatar80"}) {
        const QString t = QString::fromLatin1(tag);
        const QString v = GetContentTagValue(t, text, QStringLiteral("\x01"));
        if (v != QStringLiteral("\x01"))
            Check(text.contains(QLatin1Char('<') + t + QLatin1Char('>') + v + QStringLiteral("</") + t + QLatin1Char('>')));
        GetContentTagInt(t, text, -1);
        GetContentTagInt64(t, text, -1);
        HasContentTag(t, text);
    }
    // The reader of many keys answers as the one-key readers, also for keys that are no tag
    // names (taken from the text itself).
    {
        const TContentTags tags(text);
        QStringList keys = {QStringLiteral("el_style"), QStringLiteral("a"), QStringLiteral("avatar80")};
        keys << text.left(3) << text.mid(1, 2) << text.mid(text.size() / 2, 4);
        for (const QString &k : keys) {
            Check(tags.Value(k, QStringLiteral("\x01")) == GetContentTagValue(k, text, QStringLiteral("\x01")));
            Check(tags.Int(k, -7) == GetContentTagInt(k, text, -7));
            Check(tags.Has(k) == HasContentTag(k, text));
        }
    }

    int pos = 1;
    int steps = 0;
    while (pos <= text.size()) {
        Integer value = 0;
        const int before = pos;
        ReadIntToken(text, pos, value, 0);
        Check(pos > before);
        Check(++steps <= text.size() + 1);
    }
    TIntIDs ids;
    ExtractCatalogIDs(2, ids, text);
    Integer cat = 0, el = 0;
    ParseElementCode(text, cat, el);
    const QString code = MakeElementCode(cat, el);
    Check(code.isEmpty() || code.size() >= 12);

    TStyleRecord style;
    ParseStyleRecord(text, QStringLiteral("cat"), style);
    QString rest = text;
    while (!rest.isEmpty())
        ExtractListItem(rest);
    TKeyList keys;
    keys.LoadFromStr(text.left(512));
    const QString rewritten = RewriteElContent(text, 20, 1);
    Check(rewritten.endsWith(QStringLiteral("</edit>")));

    auto client = std::make_unique<TBaseCatalogClient>();
    TElementPtrList found;
    client->ExtractElementFromStr(text, true);
    client->ExtractElementsFromStr(text, found);
    client->ensureElementsFromStr(text.left(4096), found, 2);
    if (TBaseElement *e = client->EnsureElementByIDAndCatID(1, 13))
        e->ParseContent(text);
    if (TBaseElement *e = client->EnsureElementByIDAndCatID(1, 3)) {
        e->ParseContent(text);
        e->GetPathToRoot(QStringLiteral("/"), nullptr, true);
    }
    Check(client->CatalogListCount() <= kMaxCatalogID + 1);
    return 0;
}
