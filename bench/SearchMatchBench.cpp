// Search-box matching over catalogue-sized lists of names: our matching, which looks for the
// search text and for the same keys typed in the other keyboard layout, against a plain
// substring scan for the same two needles over the same names. Each iteration is one
// keystroke: the matcher is built for the search text, then every name is tested.
//
// Both fold each name while matching it: ours through the matcher, the baseline by a
// case-insensitive scan of the names as shown. Each side checks that it found as many names
// as the other does.
#include "SDK/KeyboardLayout.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <random>

namespace {

QStringList MakeNames(int aCount)
{
    const QStringList first = {"Иван", "Пётр", "Анна", "Мария", "Сергей", "Ольга", "John", "Alice", "Дмитрий", "Елена"};
    const QStringList last = {"Иванов", "Петрова", "Смирнов", "Кузнецова", "Попов", "Smith", "Соколов", "Лебедева", "Brown", "Новиков"};
    const QStringList org = {"ООО Ромашка", "АО Вектор", "Darvonet", "ИП Сидоров", "ГК Север", "Acme Ltd"};
    std::mt19937 random(127);
    QStringList out;
    out.reserve(aCount);
    for (int i = 0; i < aCount; ++i)
        out << first[random() % first.size()] + ' ' + last[random() % last.size()] + ", " + org[random() % org.size()] +
                   ' ' + QString::number(i);
    return out;
}

const QStringList &Names100k()
{
    static const QStringList names = MakeNames(100000);
    return names;
}

const QStringList &Names1M()
{
    static const QStringList names = MakeNames(1000000);
    return names;
}

// "cthu" is "серг" typed on the Latin layout: the two needles both sides look for.
const QString kSearch = QStringLiteral("cthu");
const QString kRetyped = QStringLiteral("серг");

int OurMatches(const QStringList &aNames)
{
    const TSearchMatcher matcher(kSearch, false);
    int matches = 0;
    for (const QString &name : aNames)
        matches += matcher.Matches(name);
    return matches;
}

int PlainMatches(const QStringList &aNames)
{
    int matches = 0;
    for (const QString &name : aNames)
        matches += name.contains(kSearch, Qt::CaseInsensitive) || name.contains(kRetyped, Qt::CaseInsensitive);
    return matches;
}

void Ours(benchmark::State &aState, const QStringList &aNames)
{
    const int expected = PlainMatches(aNames);
    int found = 0;
    for (auto _ : aState) {
        const TSearchMatcher matcher(kSearch, false);
        int matches = 0;
        for (const QString &name : aNames)
            matches += matcher.Matches(name);
        benchmark::DoNotOptimize(matches);
        found = matches;
    }
    if (found != expected)
        aState.SkipWithError("ours finds another number of names than the plain scan");
    aState.SetItemsProcessed(aState.iterations() * aNames.size());
}

void Baseline(benchmark::State &aState, const QStringList &aNames)
{
    const int expected = OurMatches(aNames);
    int found = 0;
    for (auto _ : aState) {
        int matches = 0;
        for (const QString &name : aNames)
            matches += name.contains(kSearch, Qt::CaseInsensitive) || name.contains(kRetyped, Qt::CaseInsensitive);
        benchmark::DoNotOptimize(matches);
        found = matches;
    }
    if (found != expected)
        aState.SkipWithError("the plain scan finds another number of names than ours");
    aState.SetItemsProcessed(aState.iterations() * aNames.size());
}

void BM_SearchMatch100kOurs(benchmark::State &aState) { Ours(aState, Names100k()); }
void BM_SearchMatch100kBaseline(benchmark::State &aState) { Baseline(aState, Names100k()); }
void BM_SearchMatch1MOurs(benchmark::State &aState) { Ours(aState, Names1M()); }
void BM_SearchMatch1MBaseline(benchmark::State &aState) { Baseline(aState, Names1M()); }

} // namespace

BENCHMARK(BM_SearchMatch100kOurs)->Name("BM_SearchMatch100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchMatch100kBaseline)->Name("BM_SearchMatch100k/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchMatch1MOurs)->Name("BM_SearchMatch1M/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchMatch1MBaseline)->Name("BM_SearchMatch1M/baseline")->Unit(benchmark::kMillisecond);
