// Formatting a conversation of 10 000 messages into lines at a fixed width: our formatting
// pass over the item tree (a bubble div per message with a header, text runs in two styles
// and a picture) against a plain chat layout of the same messages written with Qt by hand
// ("baseline"), in the same fonts and at the same width. Both measure a text the same way,
// by adding up the advances of its characters, each measured once per font with
// QFontMetricsF and kept (shaping every run with QTextLayout, as a document does, is other
// work: kerning and ligatures that a chat line does not draw). Each iteration of ours starts
// from texts whose measurements were dropped (as after a change of scale), so that every
// text is measured and broken into lines again, as the baseline does. Both keep what a view
// draws and hit-tests from: the baseline keeps every piece of a run on a line (where it
// starts, its length, its place and width), every line (its top, height, base line and
// width) and every bubble (its top, size and lines), the name and the time on one line, the
// picture after the text; ours keeps the same in its item tree.
// What ours does beyond the baseline is that tree: each message is a container holding its
// runs and its picture as items of their own, each with its place, line, flags, style and
// scale, because the view paints, hit-tests, selects, edits and formats again item by item
// (an appended message is all that is measured, a changed item lays out its container
// only); a pass visits every one of the ~50 000 items, where the baseline fills three flat
// vectors.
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
#include <QMarginsF>

#include <algorithm>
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
    // The same messages for the baseline: each run with the font it is drawn in and whether
    // it starts a line; a run of style -1 is the picture.
    struct TRun
    {
        QString Text;
        Integer Style = 0;
        bool NewLine = false;
    };
    std::vector<TRun> Runs;
    std::vector<size_t> MessageStarts; // each message's first run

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
        Runs.push_back({aText, aStyle, aNewLine});
    }

    void AddMessage(int aIndex)
    {
        const QStringList &s = ConversationSentences();
        TRFItems *div = Root->AddParagraph(Bubble);
        MessageStarts.push_back(Runs.size());
        AddRun(div, aIndex % 2 ? QStringLiteral("Иванов Пётр") : QStringLiteral("Smith, John"), Bold, true);
        AddRun(div, QStringLiteral("  12:%1").arg(aIndex % 60, 2, 10, QLatin1Char('0')), Grey, false);
        QString body;
        const int parts = 1 + static_cast<int>(Random() % 4);
        for (int k = 0; k < parts; ++k)
            body += s[static_cast<int>(Random() % s.size())] + QLatin1Char(' ');
        AddRun(div, body, 0, true);
        div->AddPicture(0, &Images, -1, rfvaNone, QString(), false);
        Runs.push_back({QString(), -1, false});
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
    double lines = 0;
    for (Integer i = 0; i < kMessages; ++i)
        lines += c.Root->GetItemByIndex(i)->AsItems()->Lines().getCountWithInner();
    aState.counters["lines"] = lines;
}
BENCHMARK(BM_FormatConversation10k_ours)->Name("BM_FormatConversation10k/ours")->Unit(benchmark::kMillisecond);

// The plain chat layout: per font, the advance of each character measured once and kept; a
// run's words (each with the blanks after it) go on the line while they fit, a word wider
// than a line is broken where the line fills. What a view needs to draw and hit-test is
// kept: the pieces of runs on lines, the lines and the bubbles.
class TPlainChatLayout
{
public:
    struct TFace
    {
        explicit TFace(const QFont &aFont)
            : Metrics(aFont), Advances(0x10000, -1.0f), Height(Metrics.height()), Ascent(Metrics.ascent())
        {
        }
        QFontMetricsF Metrics;
        std::vector<float> Advances;
        qreal Height;
        qreal Ascent;
    };
    struct TPiece
    {
        int Run;
        int Start;
        int Length;
        float X;
        float Width;
    };
    struct TLine
    {
        float Top;
        float Height;
        float Ascent;
        float Width;
        int FirstPiece;
    };
    struct TBubble
    {
        float Top;
        float Width;
        float Height;
        int FirstLine;
    };

    std::vector<std::unique_ptr<TFace>> Faces;
    std::vector<TPiece> Pieces;
    std::vector<TLine> Lines;
    std::vector<TBubble> Bubbles;
    qreal TextWidth = 0;
    qreal PictureSize = 16;
    qreal LineGap = 2;
    QMarginsF Padding{4 + 12, 2 + 8, 4 + 8, 2 + 8};

    // Lays all messages out from the top; returns the height of the whole.
    qreal Layout(const TConversation &aConv)
    {
        Pieces.clear();
        Lines.clear();
        Bubbles.clear();
        qreal top = 0;
        const size_t messages = aConv.MessageStarts.size();
        for (size_t m = 0; m < messages; ++m) {
            const size_t end = m + 1 < messages ? aConv.MessageStarts[m + 1] : aConv.Runs.size();
            top += LayoutBubble(aConv, aConv.MessageStarts[m], end, top);
        }
        return top;
    }

private:
    qreal FX = 0;

    static qreal Advance(TFace &aFace, QChar aChar)
    {
        float &a = aFace.Advances[aChar.unicode()];
        if (a < 0)
            a = static_cast<float>(aFace.Metrics.horizontalAdvance(aChar));
        return a;
    }

    void NewLine(qreal aHeight, qreal aAscent)
    {
        // Tops are from the bubble's text.
        float top = 0;
        if (static_cast<int>(Lines.size()) > Bubbles.back().FirstLine)
            top = Lines.back().Top + Lines.back().Height + static_cast<float>(LineGap);
        Lines.push_back({top, static_cast<float>(aHeight), static_cast<float>(aAscent), 0, static_cast<int>(Pieces.size())});
        FX = 0;
    }

    // Puts something aWidth wide, aHeight high on the current line.
    void Place(int aRun, int aStart, int aLength, qreal aWidth, const TFace *aFace, qreal aHeight)
    {
        TLine &line = Lines.back();
        Pieces.push_back({aRun, aStart, aLength, static_cast<float>(FX), static_cast<float>(aWidth)});
        FX += aWidth;
        line.Width = static_cast<float>(FX);
        const qreal ascent = aFace ? aFace->Ascent : aHeight;
        const qreal descent = std::max<qreal>(line.Height - line.Ascent, aHeight - ascent);
        line.Ascent = std::max(line.Ascent, static_cast<float>(ascent));
        line.Height = static_cast<float>(line.Ascent + descent);
    }

    // A run's text from where the line stands; each piece on a line is kept.
    void WrapRun(int aRun, TFace &aFace, const QString &aText)
    {
        const qsizetype n = aText.size();
        qsizetype pieceStart = 0;
        qreal pieceX = FX;
        qreal x = FX;
        const auto breakLine = [&](qsizetype aAt) {
            if (aAt > pieceStart) {
                FX = pieceX;
                Place(aRun, static_cast<int>(pieceStart), static_cast<int>(aAt - pieceStart), x - pieceX, &aFace,
                      aFace.Height);
            }
            NewLine(aFace.Height, aFace.Ascent);
            pieceStart = aAt;
            pieceX = 0;
            x = 0;
        };
        for (qsizetype i = 0; i < n;) {
            qsizetype end = i;
            qreal word = 0;
            while (end < n && aText[end] != QLatin1Char(' '))
                word += Advance(aFace, aText[end++]);
            if (x > 0 && x + word > TextWidth)
                breakLine(i);
            if (word > TextWidth) {
                for (qsizetype k = i; k < end; ++k) {
                    const qreal a = Advance(aFace, aText[k]);
                    if (x > 0 && x + a > TextWidth)
                        breakLine(k);
                    x += a;
                }
            } else {
                x += word;
            }
            while (end < n && aText[end] == QLatin1Char(' '))
                x += Advance(aFace, aText[end++]);
            i = end;
        }
        if (n > pieceStart) {
            FX = pieceX;
            Place(aRun, static_cast<int>(pieceStart), static_cast<int>(n - pieceStart), x - pieceX, &aFace, aFace.Height);
        }
    }

    qreal LayoutBubble(const TConversation &aConv, size_t aFrom, size_t aTo, qreal aTop)
    {
        Bubbles.push_back({static_cast<float>(aTop), 0, 0, static_cast<int>(Lines.size())});
        for (size_t r = aFrom; r < aTo; ++r) {
            const TConversation::TRun &run = aConv.Runs[r];
            if (run.Style < 0) {
                if (FX > 0 && FX + PictureSize > TextWidth)
                    NewLine(0, 0);
                Place(static_cast<int>(r), 0, 0, PictureSize, nullptr, PictureSize);
                continue;
            }
            TFace &face = *Faces[static_cast<size_t>(run.Style)];
            if (run.NewLine || static_cast<int>(Lines.size()) == Bubbles.back().FirstLine)
                NewLine(face.Height, face.Ascent);
            WrapRun(static_cast<int>(r), face, run.Text);
        }
        TBubble &b = Bubbles.back();
        float widest = 0;
        for (size_t l = static_cast<size_t>(b.FirstLine); l < Lines.size(); ++l)
            widest = std::max(widest, Lines[l].Width);
        const TLine &last = Lines.back();
        b.Width = static_cast<float>(widest + Padding.left() + Padding.right());
        b.Height = static_cast<float>(last.Top + last.Height + Padding.top() + Padding.bottom());
        return b.Height;
    }
};

void BM_FormatConversation10k_baseline(benchmark::State &aState)
{
    TConversation &c = Conversation();
    TPlainChatLayout layout;
    // The same fonts as ours, and the width a bubble leaves for its text.
    for (const TRFTextStyle &st : c.Owner.FStyles.TextStyles()) {
        TFont f;
        c.Owner.FStyles.ApplyTextStyleToFontObject(nullptr, static_cast<Integer>(&st - c.Owner.FStyles.TextStyles().data()), f);
        layout.Faces.push_back(std::make_unique<TPlainChatLayout::TFace>(f.ToQFont()));
    }
    layout.TextWidth = kWidth * 0.8 - 4 - 4 - 12 - 8;
    qreal height = 0;
    for (auto _ : aState) {
        height = layout.Layout(c);
        benchmark::DoNotOptimize(height);
    }
    aState.counters["height"] = height;
    aState.counters["lines"] = static_cast<double>(layout.Lines.size());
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
