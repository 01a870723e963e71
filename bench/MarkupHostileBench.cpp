// Hostile pages read into rich items: a 10 MB text with a tag every few words, 100 000
// nested tags of every nesting kind, and a page of conditionals that never end (each one's
// branch is the rest of the page). The reader must stay linear in the page: each page
// ("ours") is set against ten pages of its kind a tenth its size read one after the other,
// the same characters in all ("less"), and printed as scaling (1.00: linear; a reader that
// slows down as its page grows falls below).
#include "SDK/RichView/RFHtmlParser.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFStyles.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kHostilePieces = 10;

QString LongTextPage(qsizetype aChars)
{
    QString s;
    s.reserve(aChars + 64);
    int i = 0;
    while (s.size() < aChars) {
        s += QStringLiteral("Заявка клиента на обратный звонок, счёт ");
        s += QString::number(i++);
        s += (i % 3 == 0) ? QStringLiteral(" <b>срочно</b> ") : QStringLiteral(" &amp; доставка<br>");
    }
    return s;
}

QString NestedPage(int aTags)
{
    const QString kinds[] = {QStringLiteral("<ul><li>"), QStringLiteral("<table><tr><td>"), QStringLiteral("<p>"),
                             QStringLiteral("<font color=red>"), QStringLiteral("<b>")};
    QString s;
    for (int i = 0; i < aTags; ++i)
        s += kinds[i % 5];
    s += QStringLiteral("x");
    return s;
}

QString ConditionalPage(int aConditionals)
{
    QString s;
    for (int i = 0; i < aConditionals; ++i)
        s += QStringLiteral("<!--if{1}-->w ");
    return s;
}

class THostileOwner : public TRFOwner
{
public:
    TRFStyles *Styles() const override { return FStyles.get(); }
    std::unique_ptr<TRFStyles> FStyles = std::make_unique<TRFStyles>();
};

size_t ReadPage(const QString &aPage)
{
    THostileOwner owner;
    TRFIDiv root(nullptr);
    root.SetOwner(&owner);
    LoadHtmlToItems(&root, aPage, nullptr);
    return static_cast<size_t>(root.Count());
}

// The page read whole (aPieces 1), or a page a tenth its size read ten times.
void ReadPages(benchmark::State &aState, const QString &aPage, int aPieces)
{
    for (auto _ : aState)
        for (int i = 0; i < aPieces; ++i)
            benchmark::DoNotOptimize(ReadPage(aPage));
    aState.counters["chars"] = static_cast<double>(aPage.size() * aPieces);
}

constexpr qsizetype kLongText = 10 * 1024 * 1024;
constexpr int kNested = 100000;
constexpr int kConditionals = 100000;

void BM_MarkupText10MB_ours(benchmark::State &aState)
{
    ReadPages(aState, LongTextPage(kLongText), 1);
}
BENCHMARK(BM_MarkupText10MB_ours)->Name("BM_MarkupText10MB/ours")->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MarkupText10MB_less(benchmark::State &aState)
{
    ReadPages(aState, LongTextPage(kLongText / kHostilePieces), kHostilePieces);
}
BENCHMARK(BM_MarkupText10MB_less)->Name("BM_MarkupText10MB/less")->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MarkupNested100k_ours(benchmark::State &aState)
{
    ReadPages(aState, NestedPage(kNested), 1);
}
BENCHMARK(BM_MarkupNested100k_ours)->Name("BM_MarkupNested100k/ours")->Unit(benchmark::kMillisecond);

void BM_MarkupNested100k_less(benchmark::State &aState)
{
    ReadPages(aState, NestedPage(kNested / kHostilePieces), kHostilePieces);
}
BENCHMARK(BM_MarkupNested100k_less)->Name("BM_MarkupNested100k/less")->Unit(benchmark::kMillisecond);

void BM_MarkupConditionals100k_ours(benchmark::State &aState)
{
    ReadPages(aState, ConditionalPage(kConditionals), 1);
}
BENCHMARK(BM_MarkupConditionals100k_ours)->Name("BM_MarkupConditionals100k/ours")->Unit(benchmark::kMillisecond);

void BM_MarkupConditionals100k_less(benchmark::State &aState)
{
    ReadPages(aState, ConditionalPage(kConditionals / kHostilePieces), kHostilePieces);
}
BENCHMARK(BM_MarkupConditionals100k_less)->Name("BM_MarkupConditionals100k/less")->Unit(benchmark::kMillisecond);

} // namespace
