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

struct TCatalogSearchFixture
{
    TCatalogSearchFixture()
    {
        const QStringList first = {"Иван", "Пётр", "Анна", "Мария", "Сергей", "Ольга", "John", "Alice", "Дмитрий", "Елена"};
        const QStringList last = {"Иванов", "Петрова", "Смирнов", "Кузнецова", "Попов", "Smith", "Соколов", "Лебедева", "Brown", "Новиков"};
        const QStringList org = {"ООО Ромашка", "АО Вектор", "Darvonet", "ИП Сидоров", "ГК Север", "Acme Ltd"};
        std::mt19937 random(331);
        TBaseCatalog *catalog = Client.EnsureExsistCatalog(kCatalogSearchCat);
        catalog->BeginUpdate();
        for (int i = 1; i <= kCatalogSearchCount; ++i) {
            const QString name = first[random() % first.size()] + ' ' + last[random() % last.size()] + ", " +
                                 org[random() % org.size()] + ' ' + QString::number(i);
            catalog->AddElement(i, name, QString(), 0);
            Names << name;
        }
        catalog->EndUpdate();
    }

    TBaseCatalogClient Client;
    QStringList Names;
};

TCatalogSearchFixture &CatalogSearchFixture()
{
    static TCatalogSearchFixture f;
    return f;
}

void BM_CatalogSearchOurs(benchmark::State &aState)
{
    TCatalogSearchFixture &f = CatalogSearchFixture();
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
    const QStringList &names = CatalogSearchFixture().Names;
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
