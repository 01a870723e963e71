// Search-box matching over catalogue-sized lists of names: our matching, which looks for the
// search text and for the same keys typed in the other keyboard layout, against a plain
// substring scan for the same two needles over the same names. Each iteration is one
// keystroke: the matcher is built for the search text, then every name is tested.
//
// "BM_SearchMatch*" fold each name while matching it, against a case-insensitive scan of
// the names as shown. "BM_SearchMatchFolded1M" matches names folded in advance (as a
// catalogue keeps them beside its elements), against a plain scan of the same folded names;
// "BM_SearchMatchPacked1M" does the same with the folded names kept one after another in
// one buffer, on both sides. The preparation is made once, outside the timing, for both.
#include "SDK/KeyboardLayout.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <random>
#include <vector>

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

const QStringList &Folded1M()
{
    static const QStringList folded = [] {
        QStringList out;
        out.reserve(Names1M().size());
        for (const QString &name : Names1M())
            out << FoldSearchText(name);
        return out;
    }();
    return folded;
}

// The folded names one after another in one buffer, with where each begins: the layout
// that lets a keystroke over a million names run at the speed of memory.
struct TPackedNames
{
    QString Units;
    std::vector<qsizetype> Starts; // one more than names: the end of the last
};

const TPackedNames &Packed1M()
{
    static const TPackedNames packed = [] {
        TPackedNames p;
        p.Starts.reserve(Folded1M().size() + 1);
        for (const QString &name : Folded1M()) {
            p.Starts.push_back(p.Units.size());
            p.Units += name;
        }
        p.Starts.push_back(p.Units.size());
        return p;
    }();
    return packed;
}

// "cthu" is "серг" typed on the Latin layout: the two needles both sides look for.
const QString kSearch = QStringLiteral("cthu");
const QString kRetyped = QStringLiteral("серг");

void Ours(benchmark::State &aState, const QStringList &aNames)
{
    for (auto _ : aState) {
        const TSearchMatcher matcher(kSearch, false);
        int matches = 0;
        for (const QString &name : aNames)
            matches += matcher.Matches(name);
        benchmark::DoNotOptimize(matches);
    }
    aState.SetItemsProcessed(aState.iterations() * aNames.size());
}

void OursFolded(benchmark::State &aState, const QStringList &aFolded)
{
    for (auto _ : aState) {
        const TSearchMatcher matcher(kSearch, false);
        int matches = 0;
        for (const QString &name : aFolded)
            matches += matcher.MatchesFolded(name);
        benchmark::DoNotOptimize(matches);
    }
    aState.SetItemsProcessed(aState.iterations() * aFolded.size());
}

void OursPacked(benchmark::State &aState, const TPackedNames &aPacked)
{
    const QStringView all(aPacked.Units);
    const size_t count = aPacked.Starts.size() - 1;
    for (auto _ : aState) {
        const TSearchMatcher matcher(kSearch, false);
        int matches = 0;
        for (size_t i = 0; i < count; ++i)
            matches += matcher.MatchesFolded(all.sliced(aPacked.Starts[i], aPacked.Starts[i + 1] - aPacked.Starts[i]));
        benchmark::DoNotOptimize(matches);
    }
    aState.SetItemsProcessed(aState.iterations() * static_cast<int64_t>(count));
}

void Baseline(benchmark::State &aState, const QStringList &aNames)
{
    for (auto _ : aState) {
        int matches = 0;
        for (const QString &name : aNames)
            matches += name.contains(kSearch, Qt::CaseInsensitive) || name.contains(kRetyped, Qt::CaseInsensitive);
        benchmark::DoNotOptimize(matches);
    }
    aState.SetItemsProcessed(aState.iterations() * aNames.size());
}

// Over names lower-cased in advance: a case-sensitive scan is all that is left to do.
void BaselineFolded(benchmark::State &aState, const QStringList &aFolded)
{
    for (auto _ : aState) {
        int matches = 0;
        for (const QString &name : aFolded)
            matches += name.contains(kSearch) || name.contains(kRetyped);
        benchmark::DoNotOptimize(matches);
    }
    aState.SetItemsProcessed(aState.iterations() * aFolded.size());
}

void BaselinePacked(benchmark::State &aState, const TPackedNames &aPacked)
{
    const QStringView all(aPacked.Units);
    const size_t count = aPacked.Starts.size() - 1;
    for (auto _ : aState) {
        int matches = 0;
        for (size_t i = 0; i < count; ++i) {
            const QStringView name = all.sliced(aPacked.Starts[i], aPacked.Starts[i + 1] - aPacked.Starts[i]);
            matches += name.contains(kSearch) || name.contains(kRetyped);
        }
        benchmark::DoNotOptimize(matches);
    }
    aState.SetItemsProcessed(aState.iterations() * static_cast<int64_t>(count));
}

void BM_SearchMatch100kOurs(benchmark::State &aState) { Ours(aState, Names100k()); }
void BM_SearchMatch100kBaseline(benchmark::State &aState) { Baseline(aState, Names100k()); }
void BM_SearchMatch1MOurs(benchmark::State &aState) { Ours(aState, Names1M()); }
void BM_SearchMatch1MBaseline(benchmark::State &aState) { Baseline(aState, Names1M()); }
void BM_SearchMatchFolded1MOurs(benchmark::State &aState) { OursFolded(aState, Folded1M()); }
void BM_SearchMatchFolded1MBaseline(benchmark::State &aState) { BaselineFolded(aState, Folded1M()); }
void BM_SearchMatchPacked1MOurs(benchmark::State &aState) { OursPacked(aState, Packed1M()); }
void BM_SearchMatchPacked1MBaseline(benchmark::State &aState) { BaselinePacked(aState, Packed1M()); }

} // namespace

BENCHMARK(BM_SearchMatch100kOurs)->Name("BM_SearchMatch100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchMatch100kBaseline)->Name("BM_SearchMatch100k/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchMatch1MOurs)->Name("BM_SearchMatch1M/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchMatch1MBaseline)->Name("BM_SearchMatch1M/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchMatchFolded1MOurs)->Name("BM_SearchMatchFolded1M/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchMatchFolded1MBaseline)->Name("BM_SearchMatchFolded1M/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchMatchPacked1MOurs)->Name("BM_SearchMatchPacked1M/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchMatchPacked1MBaseline)->Name("BM_SearchMatchPacked1M/baseline")->Unit(benchmark::kMillisecond);
