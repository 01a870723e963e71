// Hostile pages read into rich items: a 10 MB text with a tag every few words, 100 000
// nested tags of every nesting kind, and a page of conditionals that never end (each one's
// branch is the rest of the page). The reader must stay linear in the page. The baseline
// is Qt's document taking the same characters as plain text (its rich-text reader takes
// minutes on these pages), the floor of putting that much text into a document.
#include "SDK/RichView/RFHtmlParser.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFStyles.h"

#include <benchmark/benchmark.h>

#include <QTextDocument>

#include <memory>

namespace {

const QString &LongTextPage()
{
    static const QString page = [] {
        QString s;
        s.reserve(10 * 1024 * 1024 + 64);
        int i = 0;
        while (s.size() < 10 * 1024 * 1024) {
            s += QStringLiteral("Заявка клиента на обратный звонок, счёт ");
            s += QString::number(i++);
            s += (i % 3 == 0) ? QStringLiteral(" <b>срочно</b> ") : QStringLiteral(" &amp; доставка<br>");
        }
        return s;
    }();
    return page;
}

const QString &NestedPage()
{
    static const QString page = [] {
        const QString kinds[] = {QStringLiteral("<ul><li>"), QStringLiteral("<table><tr><td>"), QStringLiteral("<p>"),
                                 QStringLiteral("<font color=red>"), QStringLiteral("<b>")};
        QString s;
        for (int i = 0; i < 100000; ++i)
            s += kinds[i % 5];
        s += QStringLiteral("x");
        return s;
    }();
    return page;
}

const QString &ConditionalPage()
{
    static const QString page = [] {
        QString s;
        for (int i = 0; i < 100000; ++i)
            s += QStringLiteral("<!--if{1}-->w ");
        return s;
    }();
    return page;
}

class THostileOwner : public TRFOwner
{
public:
    TRFStyles *Styles() const override { return FStyles.get(); }
    std::unique_ptr<TRFStyles> FStyles = std::make_unique<TRFStyles>();
};

void ReadOurs(benchmark::State &aState, const QString &aPage)
{
    for (auto _ : aState) {
        THostileOwner owner;
        TRFIDiv root(nullptr);
        root.SetOwner(&owner);
        LoadHtmlToItems(&root, aPage, nullptr);
        benchmark::DoNotOptimize(root.Count());
    }
    aState.counters["chars"] = static_cast<double>(aPage.size());
}

void ReadBaseline(benchmark::State &aState, const QString &aPage)
{
    for (auto _ : aState) {
        QTextDocument doc;
        doc.setPlainText(aPage);
        benchmark::DoNotOptimize(doc.characterCount());
    }
}

void BM_MarkupText10MB_ours(benchmark::State &aState)
{
    ReadOurs(aState, LongTextPage());
}
BENCHMARK(BM_MarkupText10MB_ours)->Name("BM_MarkupText10MB/ours")->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MarkupText10MB_baseline(benchmark::State &aState)
{
    ReadBaseline(aState, LongTextPage());
}
BENCHMARK(BM_MarkupText10MB_baseline)->Name("BM_MarkupText10MB/baseline")->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MarkupNested100k_ours(benchmark::State &aState)
{
    ReadOurs(aState, NestedPage());
}
BENCHMARK(BM_MarkupNested100k_ours)->Name("BM_MarkupNested100k/ours")->Unit(benchmark::kMillisecond);

void BM_MarkupNested100k_baseline(benchmark::State &aState)
{
    ReadBaseline(aState, NestedPage());
}
BENCHMARK(BM_MarkupNested100k_baseline)->Name("BM_MarkupNested100k/baseline")->Unit(benchmark::kMillisecond);

void BM_MarkupConditionals100k_ours(benchmark::State &aState)
{
    ReadOurs(aState, ConditionalPage());
}
BENCHMARK(BM_MarkupConditionals100k_ours)->Name("BM_MarkupConditionals100k/ours")->Unit(benchmark::kMillisecond);

void BM_MarkupConditionals100k_baseline(benchmark::State &aState)
{
    ReadBaseline(aState, ConditionalPage());
}
BENCHMARK(BM_MarkupConditionals100k_baseline)->Name("BM_MarkupConditionals100k/baseline")->Unit(benchmark::kMillisecond);

} // namespace
