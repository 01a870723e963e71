// Reading a page of 60 000 runs, each in a colour of its own, into rich items: the markup
// reader with the style table it derives a text style in for every colour (the table's
// bound makes most of them fall back), against Qt's rich-text reader on the same page.
#include "SDK/RichView/RFHtmlParser.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFStyles.h"

#include <benchmark/benchmark.h>

#include <QTextDocument>

#include <memory>

namespace {

constexpr int kRuns = 60000;

const QString &ColourPage()
{
    static const QString page = [] {
        QString s;
        for (int i = 0; i < kRuns; ++i)
            s += QStringLiteral("<font color=\"#%1\">слово</font> ").arg(i * 7 + 1, 6, 16, QLatin1Char('0'));
        return s;
    }();
    return page;
}

class TPageOwner : public TRFOwner
{
public:
    TRFStyles *Styles() const override { return FStyles.get(); }
    std::unique_ptr<TRFStyles> FStyles = std::make_unique<TRFStyles>();
};

void BM_MarkupColours60k_ours(benchmark::State &aState)
{
    const QString &page = ColourPage();
    size_t styles = 0;
    for (auto _ : aState) {
        TPageOwner owner;
        TRFIDiv root(nullptr);
        root.SetOwner(&owner);
        LoadHtmlToItems(&root, page, nullptr);
        styles = owner.FStyles->TextStyles().size();
        benchmark::DoNotOptimize(root.Count());
    }
    aState.counters["styles"] = static_cast<double>(styles);
    aState.counters["chars"] = static_cast<double>(page.size());
}
BENCHMARK(BM_MarkupColours60k_ours)->Name("BM_MarkupColours60k/ours")->Unit(benchmark::kMillisecond);

void BM_MarkupColours60k_baseline(benchmark::State &aState)
{
    const QString &page = ColourPage();
    for (auto _ : aState) {
        QTextDocument doc;
        doc.setHtml(page);
        benchmark::DoNotOptimize(doc.characterCount());
    }
}
BENCHMARK(BM_MarkupColours60k_baseline)->Name("BM_MarkupColours60k/baseline")->Unit(benchmark::kMillisecond);

} // namespace
