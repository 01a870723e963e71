// One keystroke of the type-ahead in a tree of 100,000 rows, the only search a user of the
// client runs over a long list: our tree with its rows' texts asked for as they are looked
// at, the typed letter looked for in any case and in the other keyboard layout, the found
// row focused and scrolled to ("ours"), against a case-insensitive scan of the same texts
// for the same two needles that stops at the first hit ("baseline"). The letter matches the
// last row only, and the walk starts after it (where the last keystroke left the focus), so
// both sides look at every row.
#include "SDK/Tree/ExVSTree.h"
#include "platform/ui/Forms.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <QKeyEvent>
#include <QStringList>

#include <memory>

namespace {

constexpr int kTypeAheadRows = 100000;
// "ж" is on the key of ";" in the Latin layout; no other row holds either.
const QString kTypeAheadKey = QStringLiteral("ж");
const QString kTypeAheadRetyped = QStringLiteral(";");

const QStringList &TypeAheadTexts()
{
    static const QStringList texts = [] {
        static const char16_t *first[] = {u"Иванов", u"Петрова", u"Сидоров", u"Кузнецова", u"Smith", u"Морозов"};
        static const char16_t *second[] = {u"Пётр", u"Анна", u"Сергей", u"Мария", u"John", u"Олег", u"Дмитрий"};
        QStringList t;
        t.reserve(kTypeAheadRows);
        for (int i = 0; i < kTypeAheadRows - 1; ++i)
            t << QStringLiteral("%1 %2, отдел %3, доб. %4")
                     .arg(QString::fromUtf16(first[i % 6]), QString::fromUtf16(second[i % 7]))
                     .arg(i % 37)
                     .arg(100 + i % 900);
        t << QStringLiteral("Жуков Олег, отдел 1, доб. 100");
        return t;
    }();
    return texts;
}

void SendTypeAheadKey(QWidget *aWidget, int aKey, const QString &aText)
{
    QKeyEvent press(QEvent::KeyPress, aKey, Qt::NoModifier, aText);
    QApplication::sendEvent(aWidget, &press);
    QKeyEvent release(QEvent::KeyRelease, aKey, Qt::NoModifier, aText);
    QApplication::sendEvent(aWidget, &release);
}

void BM_TypeAheadOurs(benchmark::State &aState)
{
    auto form = std::make_unique<TForm>();
    form->SetBounds(0, 0, 360, 600);
    auto *tree = new TExVSTree();
    tree->SetParent(form.get());
    tree->SetAlign(alClient);
    tree->OnGetText = [](TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex, TVSTTextType aType, QString &aText) {
        if (aType == ttNormal)
            aText = TypeAheadTexts().at(static_cast<qsizetype>(aNode->Index));
        else
            aText.clear();
    };
    tree->SetRootNodeCount(kTypeAheadRows);
    tree->SetIncrementalSearchEnabled(true);
    form->Show();
    tree->SetFocus();
    QWidget *w = tree->Widget();
    // Untimed: the first keystroke meets every node once (as the first search in a shown list
    // would) and leaves the focus on the last row.
    SendTypeAheadKey(w, Qt::Key_Escape, QStringLiteral("\x1b"));
    SendTypeAheadKey(w, Qt::Key_unknown, kTypeAheadKey);
    if (tree->FocusedNode() != tree->GetLast()) {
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
}

void BM_TypeAheadBaseline(benchmark::State &aState)
{
    const QStringList &texts = TypeAheadTexts();
    qsizetype found = -1;
    for (auto _ : aState) {
        found = -1;
        for (qsizetype i = 0; i < texts.size(); ++i)
            if (texts[i].contains(kTypeAheadKey, Qt::CaseInsensitive) ||
                texts[i].contains(kTypeAheadRetyped, Qt::CaseInsensitive)) {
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
