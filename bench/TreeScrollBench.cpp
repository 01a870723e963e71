// Scrolling a list of 100,000 rows by one screen and repainting it: our tree control with a
// virtual row count (the rows' texts asked for as they are painted) against a QListView over
// a plain string model holding the same texts, both painting the whole widget offscreen.
#include "SDK/Tree/ExVSTree.h"
#include "platform/ui/Forms.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>

#include <memory>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kWidth = 360;
constexpr int kHeight = 600;
constexpr int kScreens = 24;

const QStringList &RowTexts()
{
    static const QStringList texts = [] {
        static const char16_t *first[] = {u"Иванов", u"Петрова", u"Сидоров", u"Кузнецова", u"Smith", u"Морозов"};
        static const char16_t *second[] = {u"Пётр", u"Анна", u"Сергей", u"Мария", u"John", u"Олег", u"Дмитрий"};
        QStringList t;
        t.reserve(kRows);
        for (int i = 0; i < kRows; ++i)
            t << QStringLiteral("%1 %2, отдел %3, доб. %4")
                     .arg(QString::fromUtf16(first[i % 6]), QString::fromUtf16(second[i % 7]))
                     .arg(i % 37)
                     .arg(100 + i % 900);
        return t;
    }();
    return texts;
}

QFont BenchFont()
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(13);
    return f;
}

struct TOurList
{
    std::unique_ptr<TForm> Form;
    TExVSTree *Tree = nullptr;
    std::vector<Integer> Offsets;

    explicit TOurList(int aRowHeight)
    {
        Form = std::make_unique<TForm>();
        Form->SetBounds(0, 0, kWidth, kHeight);
        Form->Font().SetName(BenchFont().family());
        Form->Font().SetHeight(-BenchFont().pixelSize());
        Tree = new TExVSTree();
        Tree->SetParent(Form.get());
        Tree->SetAlign(alClient);
        Tree->SetBorderStyle(bsNone);
        Tree->TreeOptions().SetPaintOptions(Tree->TreeOptions().PaintOptions() & ~(toShowRoot | toShowTreeLines));
        Tree->SetDefaultNodeHeight(aRowHeight);
        Tree->OnGetText = [](TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex, TVSTTextType aType, QString &aText) {
            if (aType == ttNormal)
                aText = RowTexts().at(static_cast<qsizetype>(aNode->Index));
            else
                aText.clear();
        };
        Tree->SetRootNodeCount(kRows);
        Form->Show();
        const Integer page = Tree->RowsRect().Height();
        const Integer range = Tree->RowsHeight() - page;
        for (int k = 0; k < kScreens; ++k)
            Offsets.push_back(static_cast<Integer>(static_cast<int64_t>(range) * k / kScreens) + (k % 2) * page);
    }
};

void BM_TreeScroll100k_ours(benchmark::State &aState)
{
    QListView probe;
    probe.setFont(BenchFont());
    const int rowHeight = probe.fontMetrics().height() + 2;
    TOurList list(rowHeight);
    QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    // One untimed screen at every place, so that both sides start warm.
    for (Integer y : list.Offsets) {
        list.Tree->SetOffsetY(-y);
        list.Form->Widget()->render(&img);
    }
    size_t k = 0;
    for (auto _ : aState) {
        list.Tree->SetOffsetY(-list.Offsets[k++ % list.Offsets.size()]);
        list.Form->Widget()->render(&img);
    }
}
BENCHMARK(BM_TreeScroll100k_ours)->Name("BM_TreeScroll100k/ours")->Unit(benchmark::kMicrosecond);

void BM_TreeScroll100k_baseline(benchmark::State &aState)
{
    QStringListModel model(RowTexts());
    QListView view;
    view.setFont(BenchFont());
    view.setUniformItemSizes(true);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setFrameShape(QFrame::NoFrame);
    view.setModel(&model);
    view.resize(kWidth, kHeight);
    view.show();
    QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QScrollBar *bar = view.verticalScrollBar();
    view.render(&img);
    const int page = view.viewport()->height();
    std::vector<int> offsets;
    for (int k = 0; k < kScreens; ++k)
        offsets.push_back(static_cast<int>(static_cast<int64_t>(bar->maximum()) * k / kScreens) + (k % 2) * page);
    for (int y : offsets) {
        bar->setValue(y);
        view.render(&img);
    }
    size_t k = 0;
    for (auto _ : aState) {
        bar->setValue(offsets[k++ % offsets.size()]);
        view.render(&img);
    }
}
BENCHMARK(BM_TreeScroll100k_baseline)->Name("BM_TreeScroll100k/baseline")->Unit(benchmark::kMicrosecond);

} // namespace
