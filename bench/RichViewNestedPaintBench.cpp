// Painting a page whose text sits 24 paragraphs deep (the nesting a server's call-back
// content can bring, read by the markup reader) against painting the same text read flat.
// Each container works out its place once per paint, so the nested page costs its text plus
// one step per container, not a walk up to the root for every item (which doubled with every
// level of nesting).
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFHtmlParser.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFStyles.h"
#include "platform/ui/Graphics.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <memory>

namespace {

constexpr Integer kPaintWidth = 600;
constexpr int kDepth = 24;

class TNestedPaintOwner : public TRFOwner
{
public:
    TRFStyles *Styles() const override { return const_cast<TRFStyles *>(&FStyles); }
    TRFStyles FStyles;
};

QString NestedPaintText()
{
    QString s;
    for (int i = 0; i < 12; ++i)
        s += QStringLiteral("Заявка %1: клиент просит перезвонить после обеда, <b>срочно</b>.<br>").arg(i);
    return s;
}

struct TNestedPaintPage
{
    TNestedPaintOwner Owner;
    std::unique_ptr<TRFIDiv> Root = std::make_unique<TRFIDiv>(nullptr);
    QImage Image;

    explicit TNestedPaintPage(const QString &aPage)
    {
        Root->SetOwner(&Owner);
        LoadHtmlToItems(Root.get(), aPage, nullptr);
        Owner.FStyles.ValidateFormatCanvas();
        TRFFormatObj f;
        f.FWidth = kPaintWidth;
        f.FStyles = &Owner.FStyles;
        Root->Format(f);
        Image = QImage(kPaintWidth, std::max<Integer>(Root->GetHeight(), 1), QImage::Format_ARGB32_Premultiplied);
    }
};

TNestedPaintPage &NestedPage()
{
    static TNestedPaintPage page(QStringLiteral("<p>").repeated(kDepth) + NestedPaintText());
    return page;
}

TNestedPaintPage &FlatPage()
{
    static TNestedPaintPage page(NestedPaintText());
    return page;
}

void PaintWhole(benchmark::State &aState, TNestedPaintPage &aPage)
{
    TCanvas canvas;
    canvas.SetDevice(&aPage.Image);
    for (auto _ : aState) {
        canvas.Brush().SetStyle(bsSolid);
        canvas.Brush().SetColor(clWhite);
        canvas.FillRect(Rect(0, 0, kPaintWidth, aPage.Image.height()));
        TDrawRec rec;
        rec.ClientWidth = kPaintWidth;
        rec.ClientHeight = aPage.Image.height();
        rec.SelStart = -1;
        rec.Styles = &aPage.Owner.FStyles;
        aPage.Root->Draw(canvas, rec);
    }
    canvas.Release();
    aState.counters["height"] = aPage.Image.height();
}

void BM_RichViewNestedPaint_ours(benchmark::State &aState)
{
    PaintWhole(aState, NestedPage());
}
BENCHMARK(BM_RichViewNestedPaint_ours)->Name("BM_RichViewNestedPaint/ours")->Unit(benchmark::kMicrosecond);

void BM_RichViewNestedPaint_baseline(benchmark::State &aState)
{
    PaintWhole(aState, FlatPage());
}
BENCHMARK(BM_RichViewNestedPaint_baseline)->Name("BM_RichViewNestedPaint/less")->Unit(benchmark::kMicrosecond);

} // namespace
