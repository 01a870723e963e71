// Cutting 100 KB of nested BBCode tags one by one, as every consumer of message texts
// does: our cut walking a position through the text while the running style follows the
// tags, against finding the same tags with a regular expression over the text (which finds
// them only: it keeps no style; it must find as many as our cut).
#include "SDK/BBCodeStyleRec.h"

#include <benchmark/benchmark.h>

#include <QRegularExpression>

namespace {

const QString &NestedTags()
{
    static const QString text = [] {
        QString s;
        const int depth = 8000;
        for (int i = 0; i < depth; ++i)
            s += (i % 2) ? QStringLiteral("[b]") : QStringLiteral("[color=#102030]");
        s += QStringLiteral("слово");
        for (int i = depth; i-- > 0;)
            s += (i % 2) ? QStringLiteral("[/b]") : QStringLiteral("[/color]");
        return s;
    }();
    return text;
}

// The tags our cut finds in the text.
int OurTagCount(const QString &aText)
{
    int tags = 0;
    for (qsizetype pos = 0; pos < aText.size();) {
        QStringView plain;
        QStringView tag;
        tags += CutNextBBTagAt(aText, pos, 0, plain, tag);
    }
    return tags;
}

void BM_BBCodeNestedTags100k_ours(benchmark::State &aState)
{
    const QString &text = NestedTags();
    int tags = 0;
    for (auto _ : aState) {
        TBBCodeStyleRec style;
        InitBBCodeStyle(style);
        tags = 0;
        qsizetype pos = 0;
        while (pos < text.size()) {
            QStringView plain;
            QStringView tag;
            if (CutNextBBTagAt(text, pos, 0, plain, tag)) {
                ++tags;
                ApplyBBCodeStyleTag(tag.toString(), style, bbsAll);
            }
        }
        benchmark::DoNotOptimize(style.BoldCount);
    }
    aState.counters["tags"] = tags;
    aState.counters["chars"] = static_cast<double>(text.size());
}
BENCHMARK(BM_BBCodeNestedTags100k_ours)->Name("BM_BBCodeNestedTags100k/ours")->Unit(benchmark::kMillisecond);

void BM_BBCodeNestedTags100k_baseline(benchmark::State &aState)
{
    const QString &text = NestedTags();
    static const QRegularExpression tagPattern(QStringLiteral("\\[([^\\[\\]\\r\\n]+)\\]"));
    const int expected = OurTagCount(text);
    int tags = 0;
    for (auto _ : aState) {
        tags = 0;
        for (auto it = tagPattern.globalMatch(text); it.hasNext();) {
            benchmark::DoNotOptimize(it.next().capturedView(1));
            ++tags;
        }
        benchmark::DoNotOptimize(tags);
    }
    if (tags != expected)
        aState.SkipWithError("the expression finds another number of tags than our cut");
}
BENCHMARK(BM_BBCodeNestedTags100k_baseline)->Name("BM_BBCodeNestedTags100k/baseline")->Unit(benchmark::kMillisecond);

} // namespace
