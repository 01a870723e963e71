// Formatting a table of 1 000, 2 000 and 4 000 rows of three text cells at a fixed width:
// our table (column widths from the cells' needs, every cell formatted as a container in
// its column, rows levelled) against the same texts laid out as plain rows (a paragraph per
// row holding its three runs), which is what the table adds its grid to. Each iteration
// starts from texts whose measurements were dropped, as after a change of scale.
//
// The time per cell should not grow with the table: the reported complexity is O(N) in
// cells when it is linear.
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/RichView/RFTable.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

namespace {

constexpr Integer kTableWidth = 600;

class TTableOwner : public TRFOwner
{
public:
    TRFStyles *Styles() const override { return const_cast<TRFStyles *>(&FStyles); }
    TRFStyles FStyles;
};

QString CellText(int aRow, int aCol)
{
    switch (aCol) {
    case 0:
        return QStringLiteral("Позиция %1").arg(aRow + 1);
    case 1:
        return aRow % 3 ? QStringLiteral("Бумага офисная А4, 500 листов, белизна 146%")
                        : QStringLiteral("Картриджи для лазерных принтеров");
    default:
        return QStringLiteral("%1 шт.").arg((aRow * 37) % 500 + 1);
    }
}

struct TTableDoc
{
    TTableOwner Owner;
    std::unique_ptr<TRFIDiv> Root;
    std::vector<TRFIText *> Texts;

    TTableDoc(int aRows, bool aAsTable)
    {
        Root = std::make_unique<TRFIDiv>(nullptr);
        Root->SetOwner(&Owner);
        TRFITable *table = aAsTable ? Root->AddTable(3, aRows) : nullptr;
        for (int r = 0; r < aRows; ++r) {
            TRFItems *row = aAsTable ? nullptr : Root->AddParagraph(-1);
            for (int c = 0; c < 3; ++c) {
                TRFItems *to = aAsTable ? static_cast<TRFItems *>(table->GetTableCell(c, r)) : row;
                to->AddText(CellText(r, c), 0, -1, aAsTable || c == 0);
                Texts.push_back(static_cast<TRFIText *>(to->getLast()));
            }
        }
    }

    void Format()
    {
        for (TRFIText *t : Texts)
            t->Exclude(dipInited);
        TRFFormatObj f;
        f.FWidth = kTableWidth;
        f.FStyles = Owner.Styles();
        Owner.FStyles.ValidateFormatCanvas();
        Root->Format(f);
    }
};

TTableDoc &Doc(int aRows, bool aAsTable)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<TTableDoc>> docs;
    auto &d = docs[{aRows, aAsTable}];
    if (!d)
        d = std::make_unique<TTableDoc>(aRows, aAsTable);
    return *d;
}

void RunFormat(benchmark::State &aState, bool aAsTable)
{
    const int rows = static_cast<int>(aState.range(0));
    TTableDoc &d = Doc(rows, aAsTable);
    d.Format();
    for (auto _ : aState) {
        d.Format();
        benchmark::DoNotOptimize(d.Root->GetHeight());
    }
    aState.SetComplexityN(rows * 3);
    aState.counters["cells"] = rows * 3;
    aState.counters["us_per_cell"] = benchmark::Counter(rows * 3, benchmark::Counter::kIsIterationInvariantRate |
                                                                      benchmark::Counter::kInvert);
}

void BM_FormatTable_ours(benchmark::State &aState)
{
    RunFormat(aState, true);
}
BENCHMARK(BM_FormatTable_ours)
    ->Name("BM_FormatTable/ours")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_FormatTable_baseline(benchmark::State &aState)
{
    RunFormat(aState, false);
}
BENCHMARK(BM_FormatTable_baseline)
    ->Name("BM_FormatTable/less")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

} // namespace
