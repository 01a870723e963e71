// Drawing icons by index from the image store, as every toolbar, list and menu does:
// 10 000 cached 26-pixel icons from the store's 26-pixel list onto a bitmap canvas, against
// drawing the same pictures (rendered once beforehand) directly with QPainter.
#include "SDK/Controls/VGPImageList.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <vector>

namespace {

constexpr int kIcons = 10000;
constexpr int kSide = 26;
constexpr int kColumns = 40;

// A run that drew nothing measures nothing.
bool DrewSomething(const QImage &aImage)
{
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kColumns * kSide; ++x)
            if (qAlpha(aImage.pixel(x, y)) != 0)
                return true;
    return false;
}

const std::vector<Integer> &Indexes()
{
    static const std::vector<Integer> list = [] {
        std::vector<Integer> out;
        for (const char *name : {"SVG_CLOSE_X", "SVG_CLOSE_X$red", "SVG_SEARCH_MENU_BLUE", "SVG_MARK_FOLDER$yellow",
                                 "SVG_ALARM_CLOCK_COLOR", "SVG_ATTACHMENT", "SVG_SETTINGS", "SVG_ADD_DND", "SVG_SEND",
                                 "SVG_AVATAR_DEF"})
            out.push_back(VGPImageList26()->getImageIndex(QLatin1String(name)));
        return out;
    }();
    return list;
}

void BM_IconDraw10kOurs(benchmark::State &aState)
{
    GetVGPImageContainer();
    const std::vector<Integer> &idx = Indexes();
    TBitmap target(kColumns * kSide, (kIcons / kColumns) * kSide);
    TCanvas &canvas = target.Canvas();
    for (auto _ : aState) {
        for (int i = 0; i < kIcons; ++i)
            VGPImageList26()->_Draw(canvas, (i % kColumns) * kSide, (i / kColumns) * kSide, idx[i % idx.size()]);
    }
    if (!DrewSomething(target.Image()))
        aState.SkipWithError("no icon was drawn");
    aState.SetItemsProcessed(aState.iterations() * kIcons);
}

void BM_IconDraw10kBaseline(benchmark::State &aState)
{
    GetVGPImageContainer();
    const std::vector<Integer> &idx = Indexes();
    // The same pictures the store draws: each rendered once into its 25-pixel square.
    std::vector<QImage> pictures;
    for (Integer i : idx) {
        TBitmap one(kSide, kSide);
        GetVGPImageContainer()->_DrawIn(one.Canvas(), Rect(0, 0, kSide, kSide), i, -1, 1);
        pictures.push_back(one.Image().copy(0, 0, kSide - 1, kSide - 1).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    QImage target(kColumns * kSide, (kIcons / kColumns) * kSide, QImage::Format_ARGB32);
    target.fill(Qt::transparent);
    QPainter p(&target);
    for (auto _ : aState) {
        for (int i = 0; i < kIcons; ++i)
            p.drawImage(QPoint((i % kColumns) * kSide, (i / kColumns) * kSide), pictures[i % pictures.size()]);
    }
    p.end();
    if (!DrewSomething(target))
        aState.SkipWithError("no icon was drawn");
    aState.SetItemsProcessed(aState.iterations() * kIcons);
}

} // namespace

BENCHMARK(BM_IconDraw10kOurs)->Name("BM_IconDraw10k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconDraw10kBaseline)->Name("BM_IconDraw10k/baseline")->Unit(benchmark::kMillisecond);
