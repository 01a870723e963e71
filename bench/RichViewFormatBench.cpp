// Formatting a conversation of 10 000 messages into lines at a fixed width: our formatting
// pass over the item tree (a bubble div per message with a header, text runs in two styles
// and a picture) against a plain chat layout of the same messages written with Qt by hand
// ("baseline"), in the same fonts and at the same width. Both measure a text the same way,
// by adding up the advances of its characters, each measured once per font with
// QFontMetricsF and kept (shaping every run with QTextLayout, as a document does, is other
// work: kerning and ligatures that a chat line does not draw). Each iteration of ours starts
// from texts whose measurements were dropped (as after a change of scale; the dropping is not
// timed, the baseline having nothing to drop), so that every text is measured and broken
// into lines again, as the baseline does. Both keep what a view
// draws and hit-tests from: the baseline keeps every piece of a run on a line (where it
// starts, its length, its place and width), every line (its top, height, base line and
// width) and every bubble (its top, size and lines), the name and the time on one line, the
// picture after the text; ours keeps the same in its item tree. Both break a line by the
// same rule: after the last blank among the last 21 characters that fit (a blank that does
// not fit hangs off the line), else a word is cut where the line fills; both set lines in
// the fonts' whole-pixel heights, the lines a run wraps onto with no gap between them (its
// last line with the gap), a picture after text 4 pixels from it, its top at the line's top.
// After each side's runs (untimed) both are compared: every text's lines (each line's start
// and length the same, its width the same to the pixel ours rounds to) and every bubble's
// height.
// What ours does beyond the baseline is that tree: each message is a container holding its
// runs and its picture as items of their own, each with its place, line, flags, style and
// scale, because the view paints, hit-tests, selects, edits and formats again item by item
// (an appended message is all that is measured, a changed item lays out its container
// only); a pass visits every one of the ~50 000 items, where the baseline fills three flat
// vectors. Both add up the same kept advances and take a cut piece's width as what fitted
// less what was given back; the time ours takes beyond the baseline's goes mostly to
// reaching those items, each an object of its own reached through a pointer (a text keeps
// its first lines inside it, its characters apart), and to the work each does for the view:
// a run in another style switches the style table's current style (it selects the face the
// style kept, the baseline picks one from an array), and each bubble fills its paragraph
// style once and walks its children again to shrink to its content and align them; a
// picture is measured once where it is placed, and again for its base line, its minimum
// width and its bubble's width.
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
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMarginsF>

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

class TPlainChatLayout;
QString CheckSameLayout(const TConversation &aConv, const TPlainChatLayout &aLayout);
std::unique_ptr<TPlainChatLayout> MakePlainLayout(const TConversation &aConv);
qreal LayOut(TPlainChatLayout &aLayout, const TConversation &aConv);

void BM_FormatConversation10k_ours(benchmark::State &aState)
{
    TConversation &c = Conversation();
    c.Format();
    for (auto _ : aState) {
        // (Untimed: dropping the measurements is the setting up of the run, as the baseline
        // starts each run from its texts; a view opening a conversation formats new items.)
        aState.PauseTiming();
        for (TRFIText *t : c.Texts)
            t->Exclude(dipInited);
        aState.ResumeTiming();
        c.Format();
        benchmark::DoNotOptimize(c.Root->GetHeight());
    }
    {
        // Untimed: the lines ours made are the plain layout's.
        std::unique_ptr<TPlainChatLayout> plain = MakePlainLayout(c);
        LayOut(*plain, c);
        const QString error = CheckSameLayout(c, *plain);
        if (!error.isEmpty()) {
            aState.SkipWithError(error.toStdString().c_str());
            return;
        }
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
            : Metrics(aFont), Advances(0x10000, -1.0f), Height(QFontMetrics(aFont).height()),
              Ascent(QFontMetrics(aFont).ascent())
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
    qreal PictureIndent = 4;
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

    void NewLine(qreal aHeight, qreal aAscent, bool aGap = true)
    {
        // Tops are from the bubble's text.
        float top = 0;
        if (static_cast<int>(Lines.size()) > Bubbles.back().FirstLine)
            top = Lines.back().Top + Lines.back().Height + (aGap ? static_cast<float>(LineGap) : 0);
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
        // A picture hangs from the line's top: it keeps the line's base line.
        const qreal ascent = aFace ? aFace->Ascent : line.Ascent;
        const qreal descent = std::max<qreal>(line.Height - line.Ascent, aHeight - ascent);
        line.Ascent = std::max(line.Ascent, static_cast<float>(ascent));
        line.Height = static_cast<float>(line.Ascent + descent);
    }

    // A run's text from where the line stands; each piece on a line is kept. Where the rest
    // of a run does not fit, the line breaks after the last blank among the last 21
    // characters that fit (the blank stays on the line, blanks after it start no line); with
    // no blank that near, a word is cut where the line fills, unless few of it fit at the
    // end of a line well filled: then it starts the next line.
    void WrapRun(int aRun, TFace &aFace, const QString &aText)
    {
        const qsizetype n = aText.size();
        const size_t firstLine = Lines.size();
        qsizetype pos = 0;
        while (pos < n) {
            qsizetype fit = pos;
            qreal x = FX;
            while (fit < n) {
                const qreal a = Advance(aFace, aText[fit]);
                if (x + a > TextWidth)
                    break;
                x += a;
                ++fit;
            }
            if (fit == n) {
                Place(aRun, static_cast<int>(pos), static_cast<int>(n - pos), x - FX, &aFace, aFace.Height);
                break;
            }
            qsizetype cut = fit;
            bool blank = false;
            for (qsizetype i = fit; i >= std::max(pos + 1, fit - 21); --i)
                if (aText[i] == QLatin1Char(' ')) {
                    if (i < fit)
                        cut = i + 1;
                    blank = true;
                    break;
                }
            if (!blank && FX > 0 && fit - pos <= 20 && FX >= 0.2 * TextWidth) {
                NewLine(aFace.Height, aFace.Ascent);
                continue;
            }
            cut = std::max(cut, pos + 1);
            // The piece's width is what fitted less the characters given back (or plus the
            // one taken where none fitted), as ours takes it: the piece is not added up again.
            qreal width = x - FX;
            for (qsizetype k = cut; k < fit; ++k)
                width -= Advance(aFace, aText[k]);
            for (qsizetype k = fit; k < cut; ++k)
                width += Advance(aFace, aText[k]);
            Place(aRun, static_cast<int>(pos), static_cast<int>(cut - pos), width, &aFace, aFace.Height);
            pos = cut;
            while (pos < n && aText[pos] == QLatin1Char(' '))
                ++pos;
            if (pos < n)
                NewLine(aFace.Height, aFace.Ascent, false);
        }
        // The lines a run wraps onto follow each other with no gap, but its last line keeps
        // the gap to the lines before it.
        if (Lines.size() > firstLine)
            Lines.back().Top += static_cast<float>(LineGap);
    }

    qreal LayoutBubble(const TConversation &aConv, size_t aFrom, size_t aTo, qreal aTop)
    {
        Bubbles.push_back({static_cast<float>(aTop), 0, 0, static_cast<int>(Lines.size())});
        for (size_t r = aFrom; r < aTo; ++r) {
            const TConversation::TRun &run = aConv.Runs[r];
            if (run.Style < 0) {
                // A picture after text keeps its indent from it.
                if (FX > 0 && FX + PictureIndent + PictureSize > TextWidth)
                    NewLine(0, 0);
                if (FX > 0)
                    FX += PictureIndent;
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

std::unique_ptr<TPlainChatLayout> MakePlainLayout(const TConversation &aConv)
{
    auto layout = std::make_unique<TPlainChatLayout>();
    // The same fonts as ours, and the width a bubble leaves for its text.
    const TRFStyles &styles = aConv.Owner.FStyles;
    for (const TRFTextStyle &st : styles.TextStyles()) {
        TFont f;
        styles.ApplyTextStyleToFontObject(nullptr, static_cast<Integer>(&st - styles.TextStyles().data()), f);
        layout->Faces.push_back(std::make_unique<TPlainChatLayout::TFace>(f.ToQFont()));
    }
    layout->TextWidth = kWidth * 0.8 - 4 - 4 - 12 - 8;
    return layout;
}

qreal LayOut(TPlainChatLayout &aLayout, const TConversation &aConv)
{
    return aLayout.Layout(aConv);
}

// Every text of ours is broken into the lines the plain layout breaks its run into (the same
// start and length of each), each line as wide (to the pixel ours rounds to).
QString CheckSameLayout(const TConversation &aConv, const TPlainChatLayout &aLayout)
{
    std::vector<std::vector<const TPlainChatLayout::TPiece *>> pieces(aConv.Runs.size());
    for (const TPlainChatLayout::TPiece &p : aLayout.Pieces)
        pieces[static_cast<size_t>(p.Run)].push_back(&p);
    size_t text = 0;
    for (size_t r = 0; r < aConv.Runs.size(); ++r) {
        if (aConv.Runs[r].Style < 0)
            continue;
        const TRFIText *t = aConv.Texts[text++];
        const auto &plain = pieces[r];
        if (static_cast<size_t>(t->LinesCount()) != plain.size())
            return QStringLiteral("run %1 is on %2 lines in ours, %3 in the plain layout")
                .arg(r)
                .arg(t->LinesCount())
                .arg(plain.size());
        for (Integer l = 0; l < t->LinesCount(); ++l) {
            const TTextDrawLineRec *fl = t->TextInfo().getFitLineByIndex(l);
            const TPlainChatLayout::TPiece &p = *plain[static_cast<size_t>(l)];
            if (fl->Start - 1 != p.Start || fl->Len != p.Length || std::abs(fl->Width - p.Width) > 1)
                return QStringLiteral("run %1 line %2: ours %3+%4 (%5 wide), the plain layout %6+%7 (%8 wide)")
                    .arg(r)
                    .arg(l)
                    .arg(fl->Start - 1)
                    .arg(fl->Len)
                    .arg(fl->Width)
                    .arg(p.Start)
                    .arg(p.Length)
                    .arg(p.Width);
        }
    }
    for (size_t m = 0; m < aLayout.Bubbles.size(); ++m) {
        const Integer ours = aConv.Root->GetItemByIndex(static_cast<Integer>(m))->GetHeight();
        if (ours != aLayout.Bubbles[m].Height)
            return QStringLiteral("message %1 is %2 high in ours, %3 in the plain layout")
                .arg(m)
                .arg(ours)
                .arg(aLayout.Bubbles[m].Height);
    }
    return QString();
}

void BM_FormatConversation10k_baseline(benchmark::State &aState)
{
    TConversation &c = Conversation();
    std::unique_ptr<TPlainChatLayout> plain = MakePlainLayout(c);
    TPlainChatLayout &layout = *plain;
    qreal height = 0;
    for (auto _ : aState) {
        height = layout.Layout(c);
        benchmark::DoNotOptimize(height);
    }
    // Untimed: the lines it made are ours'.
    c.Format();
    const QString error = CheckSameLayout(c, layout);
    if (!error.isEmpty()) {
        aState.SkipWithError(error.toStdString().c_str());
        return;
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
