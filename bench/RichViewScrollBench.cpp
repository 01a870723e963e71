// Scrolling a formatted conversation of 10 000 messages by one screen and repainting it:
// our paint of the item tree (the root finds the first visible bubble and stops after the
// last one; each text draws its fitted lines in its style) against drawing the same
// visible lines with QPainter::drawText directly at the same places and in the same fonts.
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFStyles.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <random>
#include <vector>

namespace {

constexpr int kMessages = 10000;
constexpr Integer kWidth = 600;
constexpr Integer kHeight = 700;
constexpr int kScreens = 24;

class TScrollOwner : public TRFOwner
{
public:
    TRFStyles *Styles() const override { return const_cast<TRFStyles *>(&FStyles); }
    Integer ScrollY() const override { return FScrollY; }
    Integer ClientHeight() const override { return kHeight; }
    Integer ClientWidth() const override { return kWidth; }
    TRFStyles FStyles;
    Integer FScrollY = 0;
};

struct TLineRun
{
    QPoint Pos;
    QString Text;
    int Font = 0;
};

struct TScrollConversation
{
    TScrollOwner Owner;
    std::unique_ptr<TRFIDiv> Root;
    std::vector<TRFIText *> Texts;
    std::vector<QFont> Fonts;
    std::vector<Integer> Positions;
    // Per scroll position: the lines of text that meet the screen.
    std::vector<std::vector<TLineRun>> Visible;

    TScrollConversation()
    {
        static const QStringList s = {
            QStringLiteral("Добрый день! Пришлите, пожалуйста, обновлённый договор до конца недели."),
            QStringLiteral("Hi, the build from yesterday fails on the staging server, could you take a look?"),
            QStringLiteral("Счёт № 4521 оплачен, акт подпишем после поставки оборудования."),
            QStringLiteral("ok"),
            QStringLiteral("Посмотрел макет: шапку сделать компактнее, логотип слева, а поиск перенести вправо."),
            QStringLiteral("The meeting with Acme Ltd is confirmed for Monday at 10 a.m. in the main office."),
        };
        Root = std::make_unique<TRFIDiv>(nullptr);
        Root->SetOwner(&Owner);
        TRFStyles &st = Owner.FStyles;
        const Integer bold = st.AddTextStyle2(clBlack, fsBold, 0, 0, true);
        TRFParaStyle in;
        InitParaStyle(in);
        in.Margin = TRect(4, 2, 120, 2);
        in.TextMargin = TRect(12, 8, 8, 8);
        in.BackColor = RGBColor(230, 240, 250);
        TRFParaStyle out = in;
        out.Margin = TRect(120, 2, 4, 2);
        out.BackColor = RGBColor(220, 248, 198);
        const Integer pin = st.AddParaStyle(in, false);
        const Integer pout = st.AddParaStyle(out, false);
        std::mt19937 random(2026);
        for (int i = 0; i < kMessages; ++i) {
            TRFItems *div = Root->AddParagraph(i % 3 ? pin : pout);
            div->AddText(i % 2 ? QStringLiteral("Иванов Пётр") : QStringLiteral("Smith, John"), bold, -1, true);
            QString body;
            for (int k = 0, n = 1 + static_cast<int>(random() % 3); k < n; ++k)
                body += s[static_cast<int>(random() % s.size())] + QLatin1Char(' ');
            div->AddText(body, 0, -1, true);
        }
        for (Integer i = 0; i < Root->Count(); ++i) {
            auto *div = static_cast<TRFItems *>(Root->GetItemByIndex(i));
            for (Integer k = 0; k < div->Count(); ++k)
                Texts.push_back(static_cast<TRFIText *>(div->GetItemByIndex(k)));
        }
        TRFFormatObj f;
        f.FWidth = kWidth;
        f.FStyles = &st;
        st.ValidateFormatCanvas();
        Root->Format(f);
        for (const TRFTextStyle &ts : st.TextStyles()) {
            TFont font;
            st.ApplyTextStyleToFontObject(nullptr, static_cast<Integer>(&ts - st.TextStyles().data()), font);
            Fonts.push_back(font.ToQFont());
        }
        const Integer total = Root->GetHeight();
        for (int k = 0; k < kScreens; ++k)
            Positions.push_back(static_cast<Integer>((static_cast<int64_t>(total - kHeight) * k) / kScreens));
        for (Integer y : Positions) {
            std::vector<TLineRun> runs;
            for (TRFIText *t : Texts)
                for (Integer l = 0; l < t->LinesCount(); ++l) {
                    const TRect r = t->GetLineRect(l, true);
                    if (r.Bottom - y < 0 || r.Top - y > kHeight)
                        continue;
                    const TTextDrawLineRec *fl = t->TextInfo().getFitLineByIndex(l);
                    runs.push_back({QPoint(r.Left, r.Top - y), t->Text().mid(fl->Start - 1, fl->Len), t->StyleNo()});
                }
            Visible.push_back(std::move(runs));
        }
    }
};

TScrollConversation &Conversation()
{
    static TScrollConversation c;
    return c;
}

void BM_ScrollConversation10k_ours(benchmark::State &aState)
{
    TScrollConversation &c = Conversation();
    QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    TCanvas canvas;
    canvas.SetDevice(&img);
    size_t k = 0;
    for (auto _ : aState) {
        c.Owner.FScrollY = c.Positions[k++ % c.Positions.size()];
        canvas.Brush().SetStyle(bsSolid);
        canvas.Brush().SetColor(clWhite);
        canvas.FillRect(Rect(0, 0, kWidth, kHeight));
        TDrawRec rec;
        rec.ScrollY = c.Owner.FScrollY;
        rec.ClientWidth = kWidth;
        rec.ClientHeight = kHeight;
        rec.SelStart = -1;
        rec.Styles = &c.Owner.FStyles;
        c.Root->Draw(canvas, rec);
    }
    canvas.Release();
}
BENCHMARK(BM_ScrollConversation10k_ours)->Name("BM_ScrollConversation10k/ours")->Unit(benchmark::kMicrosecond);

void BM_ScrollConversation10k_baseline(benchmark::State &aState)
{
    TScrollConversation &c = Conversation();
    QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    std::vector<int> ascents;
    for (const QFont &f : c.Fonts)
        ascents.push_back(QFontMetrics(f).ascent());
    size_t k = 0;
    for (auto _ : aState) {
        const std::vector<TLineRun> &runs = c.Visible[k++ % c.Visible.size()];
        p.fillRect(0, 0, kWidth, kHeight, Qt::white);
        for (const TLineRun &r : runs) {
            p.setFont(c.Fonts[static_cast<size_t>(r.Font)]);
            p.drawText(r.Pos.x(), r.Pos.y() + ascents[static_cast<size_t>(r.Font)], r.Text);
        }
    }
}
BENCHMARK(BM_ScrollConversation10k_baseline)->Name("BM_ScrollConversation10k/baseline")->Unit(benchmark::kMicrosecond);

} // namespace
