// Scrolling a list of 100,000 rows by one screen and repainting it: our tree control with a
// virtual row count (the rows' texts asked for as they are painted) against a QListView over
// a plain string model holding the same texts, both painting the whole widget offscreen at
// the same 24 places, with rows of the height the list view gives them (so that both show as
// many rows per screen). Before the timed runs each side paints every place once, noting the rows
// whose texts the painting asked for (the tree through its text event, the list view through
// its model); after them each side's rows at every place must equal the other side's.
#include "SDK/Tree/ExVSTree.h"
#include "platform/ui/Forms.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kWidth = 360;
constexpr int kHeight = 600;
constexpr int kScreens = 24;

// The rows whose texts one painting asked for, in order and once each, per place.
using TShownRows = std::vector<std::vector<int>>;

void NoteRow(std::vector<int> *aRows, int aRow)
{
    if (aRows)
        aRows->push_back(aRow);
}

std::vector<int> Sorted(std::vector<int> aRows)
{
    std::sort(aRows.begin(), aRows.end());
    aRows.erase(std::unique(aRows.begin(), aRows.end()), aRows.end());
    return aRows;
}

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
    std::vector<int> *Asked = nullptr; // rows whose texts were asked for, while set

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
        Tree->OnGetText = [this](TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex, TVSTTextType aType, QString &aText) {
            if (aType == ttNormal) {
                NoteRow(Asked, static_cast<int>(aNode->Index));
                aText = RowTexts().at(static_cast<qsizetype>(aNode->Index));
            } else {
                aText.clear();
            }
        };
        Tree->SetRootNodeCount(kRows);
        Form->Show();
        const Integer page = Tree->RowsRect().Height();
        const Integer range = Tree->RowsHeight() - page;
        for (int k = 0; k < kScreens; ++k)
            Offsets.push_back(static_cast<Integer>(static_cast<int64_t>(range) * k / kScreens) + (k % 2) * page);
    }
};

// The list view over the same texts; its model notes the rows whose texts are asked for.
class TNotingModel : public QStringListModel
{
public:
    using QStringListModel::QStringListModel;
    std::vector<int> *Asked = nullptr;

    QVariant data(const QModelIndex &aIndex, int aRole) const override
    {
        if (aRole == Qt::DisplayRole)
            NoteRow(Asked, aIndex.row());
        return QStringListModel::data(aIndex, aRole);
    }
};

struct TPlainList
{
    TNotingModel Model{RowTexts()};
    QListView View;
    std::vector<int> Offsets;

    TPlainList()
    {
        View.setFont(BenchFont());
        View.setUniformItemSizes(true);
        View.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        View.setFrameShape(QFrame::NoFrame);
        View.setModel(&Model);
        View.resize(kWidth, kHeight);
        View.show();
        QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        View.render(&img);
        const int page = View.viewport()->height();
        const int range = View.verticalScrollBar()->maximum();
        for (int k = 0; k < kScreens; ++k)
            Offsets.push_back(static_cast<int>(static_cast<int64_t>(range) * k / kScreens) + (k % 2) * page);
    }
};

// The height the list view gives its rows, so that both sides show as many rows per screen.
int RowHeight()
{
    QStringListModel model(QStringList{RowTexts().front()});
    QListView probe;
    probe.setFont(BenchFont());
    probe.setModel(&model);
    return probe.sizeHintForRow(0);
}

// Scrolls to place aPlace and paints the whole widget: the timed step of each side.
void PaintAt(TOurList &aList, size_t aPlace, QImage &aImage)
{
    aList.Tree->SetOffsetY(-aList.Offsets[aPlace % aList.Offsets.size()]);
    aList.Form->Widget()->render(&aImage);
}

void PaintAt(TPlainList &aList, size_t aPlace, QImage &aImage)
{
    aList.View.verticalScrollBar()->setValue(aList.Offsets[aPlace % aList.Offsets.size()]);
    aList.View.render(&aImage);
}

// One untimed painting at every place, so that both sides start warm, noting the rows asked for.
template <typename TList>
TShownRows PaintEveryPlace(TList &aList, std::vector<int> *&aAsked, QImage &aImage)
{
    TShownRows shown;
    for (size_t k = 0; k < aList.Offsets.size(); ++k) {
        std::vector<int> rows;
        aAsked = &rows;
        PaintAt(aList, k, aImage);
        aAsked = nullptr;
        shown.push_back(Sorted(std::move(rows)));
    }
    return shown;
}

TShownRows PaintEveryPlace(TOurList &aList, QImage &aImage)
{
    return PaintEveryPlace(aList, aList.Asked, aImage);
}

TShownRows PaintEveryPlace(TPlainList &aList, QImage &aImage)
{
    return PaintEveryPlace(aList, aList.Model.Asked, aImage);
}

// Untimed: the rows one side painted at every place against the other side's.
void CheckShown(benchmark::State &aState, const TShownRows &aShown, const TShownRows &aOther)
{
    const bool empty = std::any_of(aShown.begin(), aShown.end(), [](const std::vector<int> &aRows) { return aRows.empty(); });
    if (aShown.size() != static_cast<size_t>(kScreens) || empty)
        aState.SkipWithError("a place was painted without its rows");
    else if (aShown != aOther)
        aState.SkipWithError("the two sides painted other rows");
}

TShownRows PlainShownRows()
{
    TPlainList list;
    QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    return PaintEveryPlace(list, img);
}

TShownRows OurShownRows()
{
    TOurList list(RowHeight());
    QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    return PaintEveryPlace(list, img);
}

void BM_TreeScroll100k_ours(benchmark::State &aState)
{
    TOurList list(RowHeight());
    QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    const TShownRows shown = PaintEveryPlace(list, img);
    size_t k = 0;
    for (auto _ : aState)
        PaintAt(list, k++, img);
    CheckShown(aState, shown, PlainShownRows());
}
BENCHMARK(BM_TreeScroll100k_ours)->Name("BM_TreeScroll100k/ours")->Unit(benchmark::kMicrosecond);

void BM_TreeScroll100k_baseline(benchmark::State &aState)
{
    TPlainList list;
    QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    const TShownRows shown = PaintEveryPlace(list, img);
    size_t k = 0;
    for (auto _ : aState)
        PaintAt(list, k++, img);
    CheckShown(aState, shown, OurShownRows());
}
BENCHMARK(BM_TreeScroll100k_baseline)->Name("BM_TreeScroll100k/baseline")->Unit(benchmark::kMicrosecond);

} // namespace
