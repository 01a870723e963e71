// The largest note a user can save (as many formatted stretches as its limit of
// kNoteMaxSize characters of BBCode holds) opened in its editor ("ours": the BBCode text
// loaded as plain text and its tags turned into formatting, as the editor loads a note), against
// inserting the same plain text, stretch by stretch, into a document through one cursor
// ("baseline": the same characters and the same number of pieces, without tags or formats).
// Goal: ours / baseline at least 0.3.
#include "ZUD/Marks/NoteFormatting.h"
#include "ZUD/Marks/FormNewMyNote.h"

#include <benchmark/benchmark.h>

#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace {

struct TNoteBenchText
{
    QString BBCode;
    std::vector<QString> Pieces; // the text between the tags, in order
};

const TNoteBenchText &NoteBenchText()
{
    static const TNoteBenchText text = [] { // static: constant
        TNoteBenchText t;
        const char *open[] = {"[b]", "[color=#C00000]", "[size=14]", "[i]", "[bgcolor=yellow]"};
        const char *close[] = {"[/b]", "[/color]", "[/size]", "[/i]", "[/bgcolor]"};
        for (int i = 0;; ++i) {
            const QString word = QStringLiteral("слово%1").arg(i);
            const QString gap = (i % 8 == 7) ? QStringLiteral("\n") : QStringLiteral(" ");
            const QString stretch = QLatin1String(open[i % 5]) + word + QLatin1String(close[i % 5]) + gap;
            if (t.BBCode.size() + stretch.size() > kNoteMaxSize)
                break;
            t.BBCode += stretch;
            t.Pieces.push_back(word);
            t.Pieces.push_back(gap);
        }
        return t;
    }();
    return text;
}

void BM_NoteFormattingOurs(benchmark::State &state)
{
    const TNoteBenchText &t = NoteBenchText();
    for (auto _ : state) {
        QTextDocument doc;
        doc.setUndoRedoEnabled(false);
        doc.setPlainText(t.BBCode);
        ApplyBBCodeFormatting(&doc, 0, doc.characterCount());
        benchmark::DoNotOptimize(doc.characterCount());
    }
}

void BM_NoteFormattingBaseline(benchmark::State &state)
{
    const TNoteBenchText &t = NoteBenchText();
    for (auto _ : state) {
        QTextDocument doc;
        doc.setUndoRedoEnabled(false);
        QTextCursor cursor(&doc);
        cursor.beginEditBlock();
        for (const QString &piece : t.Pieces)
            cursor.insertText(piece);
        cursor.endEditBlock();
        benchmark::DoNotOptimize(doc.characterCount());
    }
}

} // namespace

BENCHMARK(BM_NoteFormattingOurs)->Name("BM_NoteFormattingLargestNote/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteFormattingBaseline)->Name("BM_NoteFormattingLargestNote/baseline")->Unit(benchmark::kMillisecond);
