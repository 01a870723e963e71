// One keystroke of the type-ahead in a catalogue tree of 100,000 people, the only search a
// user of the client runs over a long list: the client's container and user elements in a
// tree wired as a catalogue tree wires it, the typed letter looked for in any case and in
// the other keyboard layout, the found row focused and scrolled to ("ours"), against a scan
// of the same names kept case-folded beside the list (folded once, as ours keeps its folded
// names), for the same two needles folded, that stops at the first hit ("baseline"). The letter matches the last row only, and the walk starts
// after it (where the last keystroke left the focus), so both sides look at every row.
#include "SDK/KYTHandler.h"
#include "bench/BenchPeople.h"
#include "SDK/Tree/ExVSTree.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Forms.h"
#include "tests/support/ScopedServices.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace {

constexpr int kTypeAheadRows = 100000;
// "ж" is on the key of ";" in the Latin layout; no other name holds either.
const QString kTypeAheadKey = QStringLiteral("ж");
const QString kTypeAheadRetyped = QStringLiteral(";");

// The last row alone is "Жуков".
struct TTypeAheadPeople : TBenchPeople
{
    TTypeAheadPeople()
        : TBenchPeople(kTypeAheadRows, [](int i) {
              const char16_t *const last[] = {u"Иванов", u"Петрова", u"Сидоров", u"Кузнецова", u"Smith", u"Морозов"};
              const char16_t *const first[] = {u"Пётр", u"Анна", u"Сергей", u"Мария", u"John", u"Олег", u"Дмитрий"};
              return QStringLiteral("<lastname>%1</lastname><firstname>%2</firstname><alias>user%3</alias>")
                  .arg(i == kTypeAheadRows - 1 ? QStringLiteral("Жуков") : QString::fromUtf16(last[i % 6]),
                       QString::fromUtf16(first[i % 7]))
                  .arg(i);
          })
    {
        for (TBaseElement *u : List)
            Folded << u->ViewName().toCaseFolded();
    }
    QStringList Folded;
};

void SendTypeAheadKey(QWidget *aWidget, int aKey, const QString &aText)
{
    QKeyEvent press(QEvent::KeyPress, aKey, Qt::NoModifier, aText);
    QApplication::sendEvent(aWidget, &press);
    QKeyEvent release(QEvent::KeyRelease, aKey, Qt::NoModifier, aText);
    QApplication::sendEvent(aWidget, &release);
}

void BM_TypeAheadOurs(benchmark::State &aState)
{
    kyttest::TScopedServices<TUIServicesSet> services;
    // Made per run: the catalogue must end before the program's services do.
    TTypeAheadPeople people;
    auto container = std::make_unique<TBaseCatContainer>();
    container->SetCatalogClient(people.Client.get());
    auto form = std::make_unique<TForm>();
    form->SetBounds(0, 0, 360, 600);
    auto *tree = new TExVSTree();
    tree->SetParent(form.get());
    tree->SetAlign(alClient);
    tree->SetNodeDataSize(static_cast<Integer>(sizeof(void *)));
    // As a catalogue tree has them from its container.
    tree->OnGetText = TVSTGetTextEvent(container.get(), &TBaseCatContainer::TreeGetText);
    tree->OnSearchMatchNode = TSearchMatchNodeEvent(container.get(), &TBaseCatContainer::TreeSearchMatchNode);
    tree->OnGetSearchFolded = TGetSearchFoldedEvent(container.get(), &TBaseCatContainer::TreeGetSearchFolded);
    tree->SetIncrementalSearchEnabled(true);
    TTreeElementObjects nodes;
    tree->BeginUpdate();
    container->DoCreateNodesByList(nullptr, tree, nullptr, people.List, nodes);
    tree->EndUpdate();
    form->Show();
    tree->SetFocus();
    QWidget *w = tree->Widget();
    // Untimed: the first keystroke meets every row once (as the first search in a shown list
    // would) and leaves the focus on the last row.
    SendTypeAheadKey(w, Qt::Key_Escape, QStringLiteral("\x1b"));
    SendTypeAheadKey(w, Qt::Key_unknown, kTypeAheadKey);
    if (tree->TotalCount() != kTypeAheadRows || tree->FocusedNode() != tree->GetLast()) {
        aState.SkipWithError("the type-ahead did not find the last row");
        return;
    }
    for (auto _ : aState) {
        // Escape empties the typed text, so that the letter is a new search.
        SendTypeAheadKey(w, Qt::Key_Escape, QStringLiteral("\x1b"));
        SendTypeAheadKey(w, Qt::Key_unknown, kTypeAheadKey);
    }
    if (tree->FocusedNode() != tree->GetLast())
        aState.SkipWithError("the type-ahead lost the last row");
    aState.SetItemsProcessed(aState.iterations() * kTypeAheadRows);
    form.reset();
    nodes.clear();
    container.reset();
}

void BM_TypeAheadBaseline(benchmark::State &aState)
{
    TTypeAheadPeople people;
    const QStringList &texts = people.Folded;
    qsizetype found = -1;
    for (auto _ : aState) {
        found = -1;
        const QString key = kTypeAheadKey.toCaseFolded(), retyped = kTypeAheadRetyped.toCaseFolded();
        for (qsizetype i = 0; i < texts.size(); ++i)
            if (texts[i].contains(key) || texts[i].contains(retyped)) {
                found = i;
                break;
            }
        benchmark::DoNotOptimize(found);
    }
    if (found != kTypeAheadRows - 1)
        aState.SkipWithError("the scan did not find the last row");
    aState.SetItemsProcessed(aState.iterations() * kTypeAheadRows);
}

} // namespace

BENCHMARK(BM_TypeAheadOurs)->Name("BM_TypeAhead100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeAheadBaseline)->Name("BM_TypeAhead100k/baseline")->Unit(benchmark::kMillisecond);
