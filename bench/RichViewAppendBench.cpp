// An open conversation when a message arrives: appending one message to a rich view that
// shows 10 000 formatted messages and letting the view format ("ours"; the view shows 10 000
// to 10 064 messages), against formatting the same message alone in an empty view of the
// same size ("less"; the message is taken away again outside the timing). Both
// sides make a new message bubble (a header, a time, a body of three sentences, a picture)
// and end the view's update batch, which formats and numbers the tree.
//
// "BM_FormattedMessagesHeap10k" (no baseline) prints the heap that 10 000 formatted
// messages of the format benchmark's conversation take (after a warm pass, so the figure
// does not depend on what ran before it), as the line
// "BM_FormattedMessagesHeap10k heap X.X MB".
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFStyles.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include "bench/ConversationTexts.h"

#include <random>

namespace {

constexpr int kMessages = 10000;
constexpr Integer kWidth = 600;
constexpr Integer kHeight = 700;


// The styles of a conversation and the way one message is built, as the format benchmark
// builds them.
struct TMessageLook
{
    TRFStyles Styles;
    TCustomImageList Images{16, 16};
    Integer Bold = 0;
    Integer Grey = 0;
    Integer Bubble = 0;
    std::mt19937 Random{2026};

    TMessageLook()
    {
        Bold = Styles.AddTextStyle2(clBlack, fsBold, 0, 0, true);
        Grey = Styles.AddTextStyle2(RGBColor(128, 128, 128), 0, 0, -2, true);
        TRFParaStyle p;
        InitParaStyle(p);
        p.Margin = TRect(4, 2, 4, 2);
        p.TextMargin = TRect(12, 8, 8, 8);
        p.BackColor = RGBColor(230, 240, 250);
        p.LayoutWidth = rflWrapContent;
        p.MaxWidth = -800;
        p.VChildsDivider = 2;
        Bubble = Styles.AddParaStyle(p, false);
    }

    // Appends message aIndex to aRoot; aSentences fixes the body (-1: drawn at random).
    void AddMessage(TRFItems *aRoot, int aIndex, int aSentences = -1)
    {
        const QStringList &s = ConversationSentences();
        TRFItems *div = aRoot->AddParagraph(Bubble);
        div->AddText(aIndex % 2 ? QStringLiteral("Иванов Пётр") : QStringLiteral("Smith, John"), Bold, -1, true);
        div->AddText(QStringLiteral("  12:%1").arg(aIndex % 60, 2, 10, QLatin1Char('0')), Grey, -1, false);
        QString body;
        const int parts = aSentences > 0 ? aSentences : 1 + static_cast<int>(Random() % 4);
        for (int k = 0; k < parts; ++k)
            body += s[aSentences > 0 ? (aIndex + k) % s.size() : static_cast<int>(Random() % s.size())] + QLatin1Char(' ');
        div->AddText(body, 0, -1, true);
        div->AddPicture(0, &Images, -1, rfvaNone, QString(), false);
        if (aSentences < 0 && Random() % 3 == 0)
            div->AddText(s[static_cast<int>(Random() % s.size())], Bold, -1, true);
    }
};

// A conversation window: a form with a rich view filling it.
struct TConversationWindow
{
    TMessageLook Look;
    std::unique_ptr<TForm> Form;
    TRFControl *View = nullptr;

    explicit TConversationWindow(int aMessages)
    {
        Form = std::make_unique<TForm>();
        Form->SetBounds(0, 0, kWidth, kHeight);
        View = new TRFControl(Form.get());
        View->SetStyles(&Look.Styles);
        View->SetParent(Form.get());
        View->SetBounds(0, 0, kWidth, kHeight);
        View->BeginUpdate();
        for (int i = 0; i < aMessages; ++i)
            Look.AddMessage(View->Items(), i);
        View->EndUpdate();
    }

    // The message that arrives: the same one on both sides.
    void Append()
    {
        View->BeginUpdate();
        Look.AddMessage(View->Items(), 7, 3);
        View->EndUpdate();
    }

    // Takes the last aCount messages away again and lets the view settle (outside the
    // timing: a removal lays the whole view out again).
    void RemoveLast(int aCount = 1)
    {
        View->BeginUpdate();
        TRFItems *root = View->Items();
        for (int i = 0; i < aCount; ++i)
            root->DeleteItem(root->Count() - 1);
        View->EndUpdate();
    }
};

void BM_AppendToConversation10k_ours(benchmark::State &aState)
{
    // The conversation stays between 10 000 and 10 000 + kBatch messages: every kBatch
    // appends, the appended messages are taken away again outside the timing.
    constexpr int kBatch = 64;
    TConversationWindow w(kMessages);
    w.Append(); // an untimed pass first
    w.RemoveLast();
    int appended = 0;
    for (auto _ : aState) {
        w.Append();
        if (++appended == kBatch) {
            aState.PauseTiming();
            w.RemoveLast(kBatch);
            appended = 0;
            aState.ResumeTiming();
        }
    }
    aState.counters["messages"] = w.View->Items()->Count();
}
BENCHMARK(BM_AppendToConversation10k_ours)->Name("BM_AppendToConversation10k/ours")->Unit(benchmark::kMicrosecond);

void BM_AppendToConversation10k_baseline(benchmark::State &aState)
{
    TConversationWindow w(0);
    w.Append();
    w.RemoveLast();
    for (auto _ : aState) {
        w.Append();
        aState.PauseTiming();
        w.RemoveLast();
        aState.ResumeTiming();
    }
}
BENCHMARK(BM_AppendToConversation10k_baseline)->Name("BM_AppendToConversation10k/less")->Unit(benchmark::kMicrosecond);

// The heap that 10 000 formatted messages of the format benchmark's conversation take: the
// item tree with its texts, lines and fitted lines, laid out at the benchmark's width.
void BM_FormattedMessagesHeap10k(benchmark::State &aState)
{
    class TOwner : public TRFOwner
    {
    public:
        explicit TOwner(TRFStyles &aStyles) : FStyles(aStyles) {}
        TRFStyles *Styles() const override { return &FStyles; }
        TRFStyles &FStyles;
    };
    double mb = 0;
    for (auto _ : aState) {
        TMessageLook look;
        TOwner owner(look.Styles);
        // A first small tree, formatted and freed before the count, makes what is made once
        // for every tree (fonts, glyph and style caches): what follows counts the tree alone,
        // whatever ran before in the process.
        {
            auto warm = std::make_unique<TRFIDiv>(nullptr);
            warm->SetOwner(&owner);
            for (int i = 0; i < 200; ++i)
                look.AddMessage(warm.get(), i);
            TRFFormatObj f;
            f.FWidth = kWidth;
            f.FStyles = &look.Styles;
            look.Styles.ValidateFormatCanvas();
            warm->Format(f);
        }
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        {
            auto root = std::make_unique<TRFIDiv>(nullptr);
            root->SetOwner(&owner);
            for (int i = 0; i < kMessages; ++i)
                look.AddMessage(root.get(), i);
            TRFFormatObj f;
            f.FWidth = kWidth;
            f.FStyles = &look.Styles;
            look.Styles.ValidateFormatCanvas();
            root->Format(f);
            mb = static_cast<double>(mallinfo2().uordblks - before) / (1024.0 * 1024.0);
            benchmark::DoNotOptimize(root->GetHeight());
        }
    }
    aState.counters["heap_MB"] = mb;
    std::printf("BM_FormattedMessagesHeap10k heap %.1f MB\n", mb);
}
BENCHMARK(BM_FormattedMessagesHeap10k)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

} // namespace
