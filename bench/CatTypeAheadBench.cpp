// The catalogue edit's type-ahead over 20 000 users for a two-letter text that matches
// nothing in either keyboard layout, so both the typed and the retyped text are tried on
// every name, nick and e-mail, against one plain loop of QString::contains over the same
// names, nicks and e-mails (the least a search of them must do).
#include "SDK/KYTHandler.h"
#include "bench/BenchPeople.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/CatalogViews/CatEdit.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kCatTypeAheadUsers = 20000;
// "qx", and "йч" retyped: in no name, nick or e-mail below.
const QString kCatTypeAheadText = QStringLiteral("qx");

struct TCatTypeAheadUsers : TBenchPeople
{
    TCatTypeAheadUsers()
        : TBenchPeople(kCatTypeAheadUsers, [](int i) {
              const char16_t *const last[] = {u"Иванов", u"Петрова", u"Смирнов", u"Кузнецова", u"Соколов", u"Попова"};
              const char16_t *const first[] = {u"Анна", u"Борис", u"Олег", u"Мария", u"Пётр"};
              return QStringLiteral("<lastname>%1%2</lastname><firstname>%3</firstname><alias>user%2</alias>"
                                    "<user_email>user%2@firm.ru</user_email>")
                  .arg(QString::fromUtf16(last[i % 6]))
                  .arg(i)
                  .arg(QString::fromUtf16(first[i % 5]));
          })
    {
        for (TBaseElement *e : List) {
            auto *u = static_cast<TUserElement *>(e);
            Names << u->ViewName() << u->TraderNick() << u->EMail();
        }
    }
    QStringList Names;
};

void BM_Ours(benchmark::State &aState)
{
    // Made per run: the catalogue ends before the program does.
    TCatTypeAheadUsers users;
    for (auto _ : aState) {
        TDropItems items;
        FillMatchingElements(kCatTypeAheadText, users.List, items);
        if (items.Count() != 0)
            aState.SkipWithError("the text matched");
        benchmark::DoNotOptimize(items);
    }
    aState.SetItemsProcessed(aState.iterations() * users.List.size());
}

void BM_Baseline(benchmark::State &aState)
{
    // Made per run: the catalogue ends before the program does.
    TCatTypeAheadUsers users;
    for (auto _ : aState) {
        int found = 0;
        for (const QString &s : users.Names)
            if (s.contains(kCatTypeAheadText, Qt::CaseInsensitive))
                ++found;
        if (found != 0)
            aState.SkipWithError("the text matched");
        benchmark::DoNotOptimize(found);
    }
    aState.SetItemsProcessed(aState.iterations() * users.List.size());
}

} // namespace

BENCHMARK(BM_Ours)->Name("BM_CatTypeAhead20k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_CatTypeAhead20k/baseline")->Unit(benchmark::kMillisecond);
