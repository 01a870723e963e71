// One keystroke in the catalogue's search box over a loaded catalogue of 100 000 elements:
// the catalogue client's own name search ("ours": the search text and its form in the other
// keyboard layout, visible elements only) against a plain case-insensitive substring scan
// for the same two needles over the same names ("baseline"). Both sides collect every hit,
// so that both look at every name.
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <climits>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kCatalogSearchCount = 100000;
constexpr Integer kCatalogSearchCat = 2;

// "cthu" is "серг" typed on the Latin layout.
const QString kCatalogSearchText = QStringLiteral("cthu");
const QString kCatalogSearchRetyped = QStringLiteral("серг");

// The element names, the same on both sides.
const QStringList &CatalogSearchNames()
{
    static const QStringList names = [] {
        const QStringList first = {"Иван", "Пётр", "Анна", "Мария", "Сергей", "Ольга", "John", "Alice", "Дмитрий", "Елена"};
        const QStringList last = {"Иванов", "Петрова", "Смирнов", "Кузнецова", "Попов", "Smith", "Соколов", "Лебедева", "Brown", "Новиков"};
        const QStringList org = {"ООО Ромашка", "АО Вектор", "Darvonet", "ИП Сидоров", "ГК Север", "Acme Ltd"};
        std::mt19937 random(331);
        QStringList result;
        for (int i = 1; i <= kCatalogSearchCount; ++i)
            result << first[random() % first.size()] + ' ' + last[random() % last.size()] + ", " +
                          org[random() % org.size()] + ' ' + QString::number(i);
        return result;
    }();
    return names;
}

// The catalogue client with the names loaded. Made for each run of the measured side: the
// client uses the program's services, which end with main, so it must not outlive them.
struct TCatalogSearchFixture
{
    TCatalogSearchFixture()
    {
        TBaseCatalog *catalog = Client.EnsureExsistCatalog(kCatalogSearchCat);
        catalog->BeginUpdate();
        const QStringList &names = CatalogSearchNames();
        for (int i = 1; i <= kCatalogSearchCount; ++i)
            catalog->AddElement(i, names[i - 1], QString(), 0);
        catalog->EndUpdate();
    }

    TBaseCatalogClient Client;
};

void BM_CatalogSearchOurs(benchmark::State &aState)
{
    TCatalogSearchFixture f;
    TElementPtrList found;
    for (auto _ : aState) {
        found.clear();
        f.Client.SearchElementsByName(found, {kCatalogSearchCat}, kCatalogSearchText, false, INT_MAX);
        benchmark::DoNotOptimize(found.size());
    }
    aState.counters["hits"] = static_cast<double>(found.size());
    aState.SetItemsProcessed(aState.iterations() * kCatalogSearchCount);
}

void BM_CatalogSearchBaseline(benchmark::State &aState)
{
    const QStringList &names = CatalogSearchNames();
    std::vector<const QString *> found;
    for (auto _ : aState) {
        found.clear();
        for (const QString &name : names)
            if (name.contains(kCatalogSearchText, Qt::CaseInsensitive) || name.contains(kCatalogSearchRetyped, Qt::CaseInsensitive))
                found.push_back(&name);
        benchmark::DoNotOptimize(found.size());
    }
    aState.counters["hits"] = static_cast<double>(found.size());
    aState.SetItemsProcessed(aState.iterations() * kCatalogSearchCount);
}

} // namespace

BENCHMARK(BM_CatalogSearchOurs)->Name("BM_CatalogSearch100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogSearchBaseline)->Name("BM_CatalogSearch100k/baseline")->Unit(benchmark::kMillisecond);
