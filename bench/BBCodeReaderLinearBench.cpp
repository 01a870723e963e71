// Whether the reader of message markup stays linear in its text: 8 MB of hostile message
// text (long plain runs full of words, links, style runs, link tags, code blocks, smiley
// and emoji codes and brackets that begin none) laid out in one piece, against its two
// 4 MB halves laid out one after another. The same characters go through the same steps
// either way, so a linear reader gives a scaling near 1 (goal: at least 0.8); a step that
// copies or searches the rest of the text for every word gives about 0.5, and less the
// longer the text.
#include "SDK/RichView/RFBBCode.h"
#include "SDK/RichView/RFDiv.h"
#include "SDK/RichView/RFHtmlParser.h"
#include "SDK/RichView/RFStyles.h"
#include "ZUD/UIServices/Emojis.h"
#include "ZUD/UIServices/KytLinks.h"
#include "ZUD/UIServices/Smiles.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "tests/support/ScopedServices.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr qsizetype kMegabyte = 1024 * 1024;

// One megabyte of whole pieces, so that repeated it makes the halves and the whole. Its
// first half holds no style, link or code tag, so it reaches the writer of plain runs as one
// run.
const QString &MarkupMegabyte()
{
    static const QString text = [] {
        const QString pieces[] = {
            QStringLiteral("Заявка клиента на обратный звонок, счёт оплачен; доставка завтра "),
            QStringLiteral("см. http://example.ru/a?b=1,2 и www.kyt.ru/x "),
            QStringLiteral("[b]срочно[/b] [color=#102030]цвет[/color] [size=12]крупно[/size] "),
            QStringLiteral("[url=https://example.ru/y]ссылка[/url] [url]http://example.ru/z[/url] "),
            QStringLiteral("a[b :c [x] q::r [[ z: [\\u0/] слово:[/ :-) ;-( [\\u1F601/] "),
            QStringLiteral("[code=php]<?php echo 1; ?>[/code]\r\n[неизвестный] тег "),
        };
        const int plainOnly[] = {0, 1, 4};
        QString s;
        for (int i = 0; s.size() < kMegabyte / 2; ++i)
            s += pieces[plainOnly[i % 3]];
        for (int i = 0; s.size() < kMegabyte; ++i)
            s += pieces[i % 6];
        return s;
    }();
    return text;
}

const QString &MarkupHalf()
{
    static const QString text = MarkupMegabyte().repeated(4);
    return text;
}

const QString &MarkupWhole()
{
    static const QString text = MarkupMegabyte().repeated(8);
    return text;
}

class TLinearBenchOwner : public TRFOwner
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

// The program's writer of plain runs (links, smileys, emoji), with the tables loaded as a
// conversation view holds them.
struct TLinearBenchSetup
{
    kyttest::TScopedServices<TUIServicesSet> Services;
    TRFAddTextWithLinksProc Old;
    TLinearBenchSetup()
    {
        AcquireSmiles();
        AcquireEmojis();
        Old = SetRFAddTextWithLinksProc(AddTextWithLinks);
    }
    ~TLinearBenchSetup()
    {
        SetRFAddTextWithLinksProc(Old);
        ReleaseEmojis();
        ReleaseSmiles();
    }
};

void LayOut(const QString &aText, Integer &aItems)
{
    TLinearBenchOwner owner;
    TRFIDiv root(nullptr);
    root.SetOwner(&owner);
    AddBBCodeTextToRFItems(&root, aText, 0, false, bbtoAll, true, -1, true);
    aItems += root.Count();
}

void BM_BBCodeReaderLinear_ours(benchmark::State &aState)
{
    TLinearBenchSetup setup;
    const QString &text = MarkupWhole();
    Integer items = 0;
    for (auto _ : aState) {
        items = 0;
        LayOut(text, items);
        benchmark::DoNotOptimize(items);
    }
    aState.counters["items"] = items;
    aState.counters["chars"] = static_cast<double>(text.size());
}
BENCHMARK(BM_BBCodeReaderLinear_ours)->Name("BM_BBCodeReaderLinear/ours")->Unit(benchmark::kMillisecond);

void BM_BBCodeReaderLinear_baseline(benchmark::State &aState)
{
    TLinearBenchSetup setup;
    const QString &half = MarkupHalf();
    Integer items = 0;
    for (auto _ : aState) {
        items = 0;
        for (int i = 0; i < 2; ++i)
            LayOut(half, items);
        benchmark::DoNotOptimize(items);
    }
    aState.counters["items"] = items;
}
BENCHMARK(BM_BBCodeReaderLinear_baseline)->Name("BM_BBCodeReaderLinear/less")->Unit(benchmark::kMillisecond);

} // namespace
