// Search-box matching over a catalogue-sized list of names: our matching, which also tries
// the search retyped in the other keyboard layout, against a plain case-insensitive
// substring scan of the same names.
#include "SDK/KeyboardLayout.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <random>

namespace {

const QStringList &Names100k()
{
    static const QStringList names = [] {
        const QStringList first = {"Иван", "Пётр", "Анна", "Мария", "Сергей", "Ольга", "John", "Alice", "Дмитрий", "Елена"};
        const QStringList last = {"Иванов", "Петрова", "Смирнов", "Кузнецова", "Попов", "Smith", "Соколов", "Лебедева", "Brown", "Новиков"};
        const QStringList org = {"ООО Ромашка", "АО Вектор", "Darvonet", "ИП Сидоров", "ГК Север", "Acme Ltd"};
        std::mt19937 random(127);
        QStringList out;
        out.reserve(100000);
        for (int i = 0; i < 100000; ++i)
            out << first[random() % first.size()] + ' ' + last[random() % last.size()] + ", " + org[random() % org.size()] +
                       ' ' + QString::number(i);
        return out;
    }();
    return names;
}

// "cthu" is "серг" typed on the Latin layout.
const QString kSearch = QStringLiteral("cthu");

void BM_SearchMatch100kOurs(benchmark::State &aState)
{
    const QStringList &names = Names100k();
    for (auto _ : aState) {
        int matches = 0;
        for (const QString &name : names)
            matches += TextMatchesSearch(kSearch, name, false) == 0;
        benchmark::DoNotOptimize(matches);
    }
    aState.SetItemsProcessed(aState.iterations() * names.size());
}

void BM_SearchMatch100kBaseline(benchmark::State &aState)
{
    const QStringList &names = Names100k();
    for (auto _ : aState) {
        int matches = 0;
        for (const QString &name : names)
            matches += name.contains(kSearch, Qt::CaseInsensitive);
        benchmark::DoNotOptimize(matches);
    }
    aState.SetItemsProcessed(aState.iterations() * names.size());
}

} // namespace

BENCHMARK(BM_SearchMatch100kOurs)->Name("BM_SearchMatch100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchMatch100kBaseline)->Name("BM_SearchMatch100k/baseline")->Unit(benchmark::kMillisecond);
