// Formatting a conversation of 10 000 messages into lines at a fixed width: our formatting
// pass over the item tree (a bubble div per message with a header, text runs in two styles
// and a picture) against a plain word wrap of the same texts at the width a bubble leaves
// for them, in the same fonts. Both measure a text the same way, by adding up the advances
// of its characters, each measured once per font with QFontMetricsF and kept (shaping every
// run with QTextLayout, as a document does, is other work: kerning and ligatures that a
// chat line does not draw). Each iteration of ours starts from texts whose measurements
// were dropped (as after a change of scale), so that every text is measured and broken into
// lines again, as the baseline does. Each character is measured about once on both sides;
// what ours does beyond the baseline is the layout the view draws from: a bubble per
// message sized to its widest line, line records with heights and baselines for every
// run and the picture, each child placed and aligned in its line, so that painting, hit
// tests and selection need no second pass.
//
// "BM_FormatAfterAppend10k" (no baseline) is what a view does when one message is
// appended: the whole tree is formatted again, and only the new message is measured.
#include "bench/ConversationTexts.h"

#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFStyles.h"
#include "platform/ui/ImgList.h"

#include <benchmark/benchmark.h>

#include <QFont>
#include <QFontMetricsF>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kMessages = 10000;
constexpr Integer kWidth = 600;


struct TConversation
{
    class TOwner : public TRFOwner
    {
    public:
        TRFStyles *Styles() const override { return const_cast<TRFStyles *>(&FStyles); }
        TRFStyles FStyles;
    };

    TOwner Owner;
    std::unique_ptr<TRFIDiv> Root;
    TCustomImageList Images{16, 16};
    Integer Bold = 0;
    Integer Grey = 0;
    Integer Bubble = 0;
    std::mt19937 Random{2026};
    std::vector<TRFIText *> Texts;
    // The same runs with the font each is drawn in, for the baseline.
    std::vector<std::pair<QString, Integer>> Runs;

    TConversation()
    {
        Root = std::make_unique<TRFIDiv>(nullptr);
        Root->SetOwner(&Owner);
        Bold = Owner.FStyles.AddTextStyle2(clBlack, fsBold, 0, 0, true);
        Grey = Owner.FStyles.AddTextStyle2(RGBColor(128, 128, 128), 0, 0, -2, true);
        TRFParaStyle p;
        InitParaStyle(p);
        p.Margin = TRect(4, 2, 4, 2);
        p.TextMargin = TRect(12, 8, 8, 8);
        p.BackColor = RGBColor(230, 240, 250);
        p.LayoutWidth = rflWrapContent;
        p.MaxWidth = -800;
        p.VChildsDivider = 2;
        Bubble = Owner.FStyles.AddParaStyle(p, false);
        for (int i = 0; i < kMessages; ++i)
            AddMessage(i);
    }

    void AddRun(TRFItems *aDiv, const QString &aText, Integer aStyle, bool aNewLine)
    {
        aDiv->AddText(aText, aStyle, -1, aNewLine);
        Texts.push_back(static_cast<TRFIText *>(aDiv->getLast()));
        Runs.emplace_back(aText, aStyle);
    }

    void AddMessage(int aIndex)
    {
        const QStringList &s = ConversationSentences();
        TRFItems *div = Root->AddParagraph(Bubble);
        AddRun(div, aIndex % 2 ? QStringLiteral("Иванов Пётр") : QStringLiteral("Smith, John"), Bold, true);
        AddRun(div, QStringLiteral("  12:%1").arg(aIndex % 60, 2, 10, QLatin1Char('0')), Grey, false);
        QString body;
        const int parts = 1 + static_cast<int>(Random() % 4);
        for (int k = 0; k < parts; ++k)
            body += s[static_cast<int>(Random() % s.size())] + QLatin1Char(' ');
        AddRun(div, body, 0, true);
        div->AddPicture(0, &Images, -1, rfvaNone, QString(), false);
        if (Random() % 3 == 0)
            AddRun(div, s[static_cast<int>(Random() % s.size())], Bold, true);
    }

    void Format()
    {
        TRFFormatObj f;
        f.FWidth = kWidth;
        f.FStyles = Owner.Styles();
        Owner.FStyles.ValidateFormatCanvas();
        Root->Format(f);
    }
};

TConversation &Conversation()
{
    static TConversation c;
    return c;
}

void BM_FormatConversation10k_ours(benchmark::State &aState)
{
    TConversation &c = Conversation();
    c.Format();
    for (auto _ : aState) {
        for (TRFIText *t : c.Texts)
            t->Exclude(dipInited);
        c.Format();
        benchmark::DoNotOptimize(c.Root->GetHeight());
    }
    aState.counters["height"] = c.Root->GetHeight();
}
BENCHMARK(BM_FormatConversation10k_ours)->Name("BM_FormatConversation10k/ours")->Unit(benchmark::kMillisecond);

// The plain wrap: per font, the advance of each character measured once and kept; a run's
// words (each with the blanks after it) go on the line while they fit, a word wider than a
// line is broken where the line fills.
struct TPlainWrap
{
    struct TFace
    {
        explicit TFace(const QFont &aFont) : Metrics(aFont), Advances(0x10000, -1.0f), LineHeight(Metrics.height()) {}
        QFontMetricsF Metrics;
        std::vector<float> Advances;
        qreal LineHeight;
    };
    static qreal Advance(TFace &aFace, QChar aChar)
    {
        float &a = aFace.Advances[aChar.unicode()];
        if (a < 0)
            a = static_cast<float>(aFace.Metrics.horizontalAdvance(aChar));
        return a;
    }
    // The lines a text takes at the width.
    static int Lines(TFace &aFace, const QString &aText, qreal aWidth)
    {
        int lines = 1;
        qreal x = 0;
        const qsizetype n = aText.size();
        for (qsizetype i = 0; i < n;) {
            qsizetype end = i;
            qreal word = 0;
            while (end < n && aText[end] != QLatin1Char(' '))
                word += Advance(aFace, aText[end++]);
            if (x > 0 && x + word > aWidth) {
                ++lines;
                x = 0;
            }
            if (word > aWidth) {
                for (qsizetype k = i; k < end; ++k) {
                    const qreal a = Advance(aFace, aText[k]);
                    if (x > 0 && x + a > aWidth) {
                        ++lines;
                        x = 0;
                    }
                    x += a;
                }
            } else {
                x += word;
            }
            while (end < n && aText[end] == QLatin1Char(' '))
                x += Advance(aFace, aText[end++]);
            i = end;
        }
        return lines;
    }
};

void BM_FormatConversation10k_baseline(benchmark::State &aState)
{
    TConversation &c = Conversation();
    // The same fonts as ours, and the width a bubble leaves for its text.
    std::vector<std::unique_ptr<TPlainWrap::TFace>> faces;
    for (const TRFTextStyle &st : c.Owner.FStyles.TextStyles()) {
        TFont f;
        c.Owner.FStyles.ApplyTextStyleToFontObject(nullptr, static_cast<Integer>(&st - c.Owner.FStyles.TextStyles().data()), f);
        faces.push_back(std::make_unique<TPlainWrap::TFace>(f.ToQFont()));
    }
    const qreal textWidth = kWidth * 0.8 - 4 - 4 - 12 - 8;
    for (auto _ : aState) {
        qreal height = 0;
        for (const auto &[text, style] : c.Runs) {
            TPlainWrap::TFace &face = *faces[static_cast<size_t>(style)];
            height += TPlainWrap::Lines(face, text, textWidth) * face.LineHeight;
        }
        benchmark::DoNotOptimize(height);
    }
}
BENCHMARK(BM_FormatConversation10k_baseline)->Name("BM_FormatConversation10k/baseline")->Unit(benchmark::kMillisecond);

void BM_FormatAfterAppend10k(benchmark::State &aState)
{
    TConversation &c = Conversation();
    c.Format();
    int next = kMessages;
    for (auto _ : aState) {
        aState.PauseTiming();
        c.AddMessage(next++);
        aState.ResumeTiming();
        c.Format();
        benchmark::DoNotOptimize(c.Root->GetHeight());
    }
}
BENCHMARK(BM_FormatAfterAppend10k)->Unit(benchmark::kMillisecond);

} // namespace
