// Scrolling a formatted conversation of 10 000 messages by one screen and repainting it:
// our paint of the item tree (the root finds the first visible bubble and stops after the
// last one; each bubble fills its background, each text draws its fitted lines in its style)
// against painting the same screen with QPainter directly: the visible bubbles filled in
// their colours, then the visible lines drawn with drawText at the same places and in the
// same fonts (where the bubbles and lines stand is worked out once, before the runs). Once,
// untimed, before each side's runs, both paint every screen of the run and the two pictures
// must be equal pixel for pixel.
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/RichView/RFTypes.h"
#include "platform/ui/Graphics.h"

#include <benchmark/benchmark.h>

#include <QFont>
#include <QFontMetrics>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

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

// A message's bubble as it meets the screen.
struct TBubbleFill
{
    QRect Rect;
    QColor Color;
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
    // Per scroll position: the bubbles that meet the screen.
    std::vector<std::vector<TBubbleFill>> VisibleBubbles;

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
            std::vector<TBubbleFill> bubbles;
            for (Integer i = 0; i < Root->Count(); ++i) {
                TRect r = Root->GetItemByIndex(i)->ItemRect(false);
                if (r.Bottom - y < 0 || r.Top - y > kHeight)
                    continue;
                const TRFParaStyle &ps = i % 3 ? in : out;
                DeflateRectBy(r, ps.Margin);
                bubbles.push_back({QRect(r.Left, r.Top - y, r.Width(), r.Height()), TColorToQColor(ps.BackColor)});
            }
            VisibleBubbles.push_back(std::move(bubbles));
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

// Ours: the root paints the screen at aScrollY.
void DrawOurs(TScrollConversation &aConv, TCanvas &aCanvas, Integer aScrollY)
{
    aConv.Owner.FScrollY = aScrollY;
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(clWhite);
    aCanvas.FillRect(Rect(0, 0, kWidth, kHeight));
    TDrawRec rec;
    rec.ScrollY = aScrollY;
    rec.ClientWidth = kWidth;
    rec.ClientHeight = kHeight;
    rec.SelStart = -1;
    rec.Styles = &aConv.Owner.FStyles;
    aConv.Root->Draw(aCanvas, rec);
}

// The baseline: the screen's lines drawn with QPainter where they stand.
void DrawPlain(const TScrollConversation &aConv, QPainter &aPainter, const std::vector<int> &aAscents, size_t aScreen)
{
    aPainter.fillRect(0, 0, kWidth, kHeight, Qt::white);
    for (const TBubbleFill &b : aConv.VisibleBubbles[aScreen])
        aPainter.fillRect(b.Rect, b.Color);
    for (const TLineRun &r : aConv.Visible[aScreen]) {
        aPainter.setFont(aConv.Fonts[static_cast<size_t>(r.Font)]);
        aPainter.drawText(r.Pos.x(), r.Pos.y() + aAscents[static_cast<size_t>(r.Font)], r.Text);
    }
}

std::vector<int> Ascents(const TScrollConversation &aConv)
{
    std::vector<int> ascents;
    for (const QFont &f : aConv.Fonts)
        ascents.push_back(QFontMetrics(f).ascent());
    return ascents;
}

// Both paint every screen the same, pixel for pixel; returns what differs.
QString CompareScreens(TScrollConversation &aConv)
{
    const std::vector<int> ascents = Ascents(aConv);
    for (size_t k = 0; k < aConv.Positions.size(); ++k) {
        QImage ours(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        QImage plain(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        {
            TCanvas canvas;
            canvas.SetDevice(&ours);
            DrawOurs(aConv, canvas, aConv.Positions[k]);
            canvas.Release();
        }
        {
            QPainter p(&plain);
            DrawPlain(aConv, p, ascents, k);
        }
        if (ours == plain)
            continue;
        int differ = 0;
        int ink = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                differ += ours.pixel(x, y) != plain.pixel(x, y);
                ink += plain.pixel(x, y) != qRgb(255, 255, 255);
            }
        return QStringLiteral("screen %1: %2 pixels differ (the baseline inked %3)").arg(k).arg(differ).arg(ink);
    }
    return QString();
}

void BM_ScrollConversation10k_ours(benchmark::State &aState)
{
    TScrollConversation &c = Conversation();
    // Once, untimed: both paint the same screens.
    if (const QString error = CompareScreens(c); !error.isEmpty()) {
        aState.SkipWithError(error.toStdString().c_str());
        return;
    }
    QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    TCanvas canvas;
    canvas.SetDevice(&img);
    size_t k = 0;
    for (auto _ : aState)
        DrawOurs(c, canvas, c.Positions[k++ % c.Positions.size()]);
    canvas.Release();
}
BENCHMARK(BM_ScrollConversation10k_ours)->Name("BM_ScrollConversation10k/ours")->Unit(benchmark::kMicrosecond);

void BM_ScrollConversation10k_baseline(benchmark::State &aState)
{
    TScrollConversation &c = Conversation();
    if (const QString error = CompareScreens(c); !error.isEmpty()) {
        aState.SkipWithError(error.toStdString().c_str());
        return;
    }
    QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    const std::vector<int> ascents = Ascents(c);
    size_t k = 0;
    for (auto _ : aState)
        DrawPlain(c, p, ascents, k++ % c.Visible.size());
}
BENCHMARK(BM_ScrollConversation10k_baseline)->Name("BM_ScrollConversation10k/baseline")->Unit(benchmark::kMicrosecond);

} // namespace
