// Laying 200 KB of message text out with its smiley and emoji codes looked up, the text
// dense with "[" and ":" that begin no code (every one is a candidate the search must
// reject), against laying the same text out with its links only.
#include "SDK/RichView/RFDiv.h"
#include "SDK/RichView/RFStyles.h"
#include "ZUD/UIServices/Emojis.h"
#include "ZUD/UIServices/KytLinks.h"
#include "ZUD/UIServices/Smiles.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "tests/support/ScopedServices.h"

#include <benchmark/benchmark.h>

namespace {

const QString &SmileDenseText()
{
    static const QString text = [] {
        QString s;
        const QString piece = QStringLiteral("a[b :c [x] q::r [[ z: [\\u0/] слово:[/ ");
        while (s.size() < 200 * 1024)
            s += piece;
        return s;
    }();
    return text;
}

class TSmileBenchOwner : public TRFOwner
{
public:
    TRFStyles *Styles() const override { return const_cast<TRFStyles *>(&FStyles); }

private:
    TRFStyles FStyles;
};

void BM_TextWithSmiles_ours(benchmark::State &aState)
{
    kyttest::TScopedServices<TUIServicesSet> services;
    AcquireSmiles();
    AcquireEmojis();
    const QString &text = SmileDenseText();
    Integer items = 0;
    for (auto _ : aState) {
        TSmileBenchOwner owner;
        TRFIDiv root(nullptr);
        root.SetOwner(&owner);
        AddTextWithSmiles(&root, text, 0, false, true, -1, true);
        items = root.Count();
        benchmark::DoNotOptimize(items);
    }
    aState.counters["items"] = items;
    ReleaseEmojis();
    ReleaseSmiles();
}
BENCHMARK(BM_TextWithSmiles_ours)->Name("BM_TextWithSmiles/ours")->Unit(benchmark::kMillisecond);

void BM_TextWithSmiles_baseline(benchmark::State &aState)
{
    kyttest::TScopedServices<TUIServicesSet> services;
    const QString &text = SmileDenseText();
    for (auto _ : aState) {
        TSmileBenchOwner owner;
        TRFIDiv root(nullptr);
        root.SetOwner(&owner);
        AddTextWithLinks(&root, text, 0, false, false, -1, false);
        benchmark::DoNotOptimize(root.Count());
    }
}
BENCHMARK(BM_TextWithSmiles_baseline)->Name("BM_TextWithSmiles/less")->Unit(benchmark::kMillisecond);

} // namespace
