// Whether markup floods cost time in proportion to their length: brackets (escaped and
// written back around a code block's highlighting) and tabs (runs past the view's item budget),
// the shapes a peer can send in one message. Each shape is laid out as a message of 3 million
// characters ("ours") against thirty messages of 100,000 ("less"): the same characters through
// the same steps, so a linear reader gives a scaling near 1 and one that moves the rest of the
// text per match about 0.03. The sizes between (300,000 and 1,000,000) are timed too.
// The bracket escape and its way back are also set against the library's own replace in place
// (what a user of QString writes for them), at 100,000 and 3 million brackets: "ratio".
#include "SDK/BBCodeStyleRec.h"
#include "SDK/RichView/RFBBCode.h"
#include "SDK/RichView/RFDiv.h"
#include "SDK/RichView/RFStyles.h"

#include <benchmark/benchmark.h>

#include <QLatin1String>
#include <QString>

#include <cstdlib>
#include <vector>

namespace {

constexpr qsizetype kFloodWhole = 3000000;
constexpr qsizetype kFloodPiece = 100000;

class TFloodBenchOwner : public TRFOwner
{
public:
    TRFStyles *Styles() const override { return const_cast<TRFStyles *>(&FStyles); }
    Integer GetUrlID(const QString &aUrl) override { return AddUrl(aUrl); }
    Integer AddUrl(const QString &aUrl) override
    {
        FUrls.push_back(aUrl);
        return static_cast<Integer>(FUrls.size());
    }

private:
    TRFStyles FStyles;
    std::vector<QString> FUrls;
};

// A message: a code block of brackets, or a text of tab runs between words.
QString FloodMessage(bool aTabs, qsizetype aSize)
{
    if (aTabs)
        return QStringLiteral("a\t\t").repeated(aSize / 3);
    return QStringLiteral("[code=php]") + QString(aSize, QLatin1Char('[')) + QStringLiteral("[/code]");
}

Integer LayOutFlood(const QString &aText)
{
    TFloodBenchOwner owner;
    TRFIDiv root(nullptr);
    root.SetOwner(&owner);
    AddBBCodeTextToRFItems(&root, aText, 0, false, bbtoAll, true, -1, true);
    return root.Count();
}

// The escape of a text of brackets and its way back.
qsizetype BracketRoundTrip(qsizetype aSize)
{
    return FixBBCodeBrackets(EscapeBBCodeBrackets(QString(aSize, QLatin1Char('[')))).size();
}

void BM_FloodBrackets_ours(benchmark::State &aState)
{
    const QString text = FloodMessage(false, aState.range(0));
    for (auto _ : aState)
        benchmark::DoNotOptimize(LayOutFlood(text) + BracketRoundTrip(aState.range(0)));
    aState.counters["chars"] = static_cast<double>(aState.range(0));
}
BENCHMARK(BM_FloodBrackets_ours)->Name("BM_BracketFlood/ours")->Arg(kFloodWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodBrackets_ours)->Name("BM_BracketFloodSize")->Arg(kFloodPiece)->Arg(300000)->Arg(1000000)->Arg(kFloodWhole)
    ->Unit(benchmark::kMillisecond);

void BM_FloodBrackets_less(benchmark::State &aState)
{
    const QString text = FloodMessage(false, kFloodPiece);
    for (auto _ : aState)
        for (qsizetype done = 0; done < aState.range(0); done += kFloodPiece)
            benchmark::DoNotOptimize(LayOutFlood(text) + BracketRoundTrip(kFloodPiece));
}
// The same total as ours, in pieces of kFloodPiece (the argument names the pair).
BENCHMARK(BM_FloodBrackets_less)->Name("BM_BracketFlood/less")->Arg(kFloodWhole)->Unit(benchmark::kMillisecond);

void BM_FloodTabs_ours(benchmark::State &aState)
{
    const QString text = FloodMessage(true, aState.range(0));
    for (auto _ : aState)
        benchmark::DoNotOptimize(LayOutFlood(text));
    aState.counters["chars"] = static_cast<double>(text.size());
}
BENCHMARK(BM_FloodTabs_ours)->Name("BM_TabFlood/ours")->Arg(kFloodWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodTabs_ours)->Name("BM_TabFloodSize")->Arg(kFloodPiece)->Arg(300000)->Arg(1000000)->Arg(kFloodWhole)
    ->Unit(benchmark::kMillisecond);

void BM_FloodTabs_less(benchmark::State &aState)
{
    const QString text = FloodMessage(true, kFloodPiece);
    for (auto _ : aState)
        for (qsizetype done = 0; done < aState.range(0); done += kFloodPiece)
            benchmark::DoNotOptimize(LayOutFlood(text));
}
BENCHMARK(BM_FloodTabs_less)->Name("BM_TabFlood/less")->Arg(kFloodWhole)->Unit(benchmark::kMillisecond);

// The same escape and way back as a user of QString writes them: a replace in place each.
QString BracketRoundTripByReplace(const QString &aText)
{
    QString escaped = aText;
    escaped.replace(QLatin1Char('['), QLatin1String("[ "));
    return escaped.replace(QLatin1String("[ "), QLatin1String("["));
}

// A text of brackets between words, the same for both sides; both give it back unchanged.
QString BracketText(qsizetype aSize)
{
    QString text = QStringLiteral("a[b").repeated(aSize / 3);
    if (FixBBCodeBrackets(EscapeBBCodeBrackets(text)) != text || BracketRoundTripByReplace(text) != text)
        std::abort();
    return text;
}

void BM_BracketEscape_ours(benchmark::State &aState)
{
    const QString text = BracketText(aState.range(0));
    for (auto _ : aState)
        benchmark::DoNotOptimize(FixBBCodeBrackets(EscapeBBCodeBrackets(text)).size());
}
BENCHMARK(BM_BracketEscape_ours)->Name("BM_BracketEscape/ours")->Arg(kFloodPiece)->Arg(kFloodWhole)->Unit(benchmark::kMillisecond);

void BM_BracketEscape_baseline(benchmark::State &aState)
{
    const QString text = BracketText(aState.range(0));
    for (auto _ : aState)
        benchmark::DoNotOptimize(BracketRoundTripByReplace(text).size());
}
BENCHMARK(BM_BracketEscape_baseline)->Name("BM_BracketEscape/baseline")->Arg(kFloodPiece)->Arg(kFloodWhole)->Unit(benchmark::kMillisecond);

} // namespace
