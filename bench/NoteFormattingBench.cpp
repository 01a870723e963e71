// The largest note a user can save (as many formatted stretches as its limit of
// kNoteMaxSize characters of BBCode holds) opened in its editor ("ours": the BBCode text
// loaded as plain text and its tags turned into formatting, as the editor loads a note), against
// inserting the same plain text, stretch by stretch, into a document through one cursor
// ("baseline": the same characters and the same number of pieces, each with the format its
// tag gives, so that both end with the same formatted document; ours also finds the tags).
// Goal: ours / baseline at least 0.3.
#include "ZUD/Marks/NoteFormatting.h"
#include "ZUD/Marks/FormNewMyNote.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QFont>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace {

struct TNoteBenchText
{
    QString BBCode;
    std::vector<QString> Pieces; // the text between the tags, in order
    std::vector<int> Kinds;      // each piece's formatting: the index of its tag, -1 none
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
            t.Kinds.push_back(i % 5);
            t.Pieces.push_back(gap);
            t.Kinds.push_back(-1);
        }
        return t;
    }();
    return text;
}

// The document ours makes from the note has the same characters and, piece by piece, the
// same formats as aDoc.
bool SameFormattedText(const QTextDocument &aDoc)
{
    const TNoteBenchText &t = NoteBenchText();
    QTextDocument ours;
    ours.setPlainText(t.BBCode);
    ApplyBBCodeFormatting(&ours, 0, ours.characterCount());
    if (ours.toPlainText() != aDoc.toPlainText())
        return false;
    QTextCursor a(&ours), b(const_cast<QTextDocument *>(&aDoc));
    int at = 0;
    for (const QString &piece : t.Pieces) {
        a.setPosition(at + 1);
        b.setPosition(at + 1);
        const QTextCharFormat fa = a.charFormat(), fb = b.charFormat();
        if (fa.fontWeight() != fb.fontWeight() || fa.fontItalic() != fb.fontItalic() ||
            fa.fontPointSize() != fb.fontPointSize() || fa.foreground() != fb.foreground() ||
            fa.background() != fb.background())
            return false;
        at += static_cast<int>(piece.size());
    }
    return true;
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

// The same pieces inserted with their formats through one cursor.
void FillBaselineDocument(QTextDocument &aDoc)
{
    const TNoteBenchText &t = NoteBenchText();
    // The five formats of the tags, made once as a Qt user would.
    QTextCharFormat formats[5];
    formats[0].setFontWeight(QFont::Bold);
    formats[1].setForeground(QColor(0xC0, 0, 0));
    formats[2].setFontPointSize(14);
    formats[3].setFontItalic(true);
    formats[4].setBackground(QColor(Qt::yellow));
    const QTextCharFormat plain;
    QTextCursor cursor(&aDoc);
    cursor.beginEditBlock();
    for (size_t i = 0; i < t.Pieces.size(); ++i)
        cursor.insertText(t.Pieces[i], t.Kinds[i] < 0 ? plain : formats[t.Kinds[i]]);
    cursor.endEditBlock();
}

void BM_NoteFormattingBaseline(benchmark::State &state)
{
    {
        QTextDocument check;
        FillBaselineDocument(check);
        if (!SameFormattedText(check)) {
            state.SkipWithError("the baseline's document is not ours");
            return;
        }
    }
    for (auto _ : state) {
        QTextDocument doc;
        doc.setUndoRedoEnabled(false);
        FillBaselineDocument(doc);
        benchmark::DoNotOptimize(doc.characterCount());
    }
}

} // namespace

BENCHMARK(BM_NoteFormattingOurs)->Name("BM_NoteFormattingLargestNote/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteFormattingBaseline)->Name("BM_NoteFormattingLargestNote/baseline")->Unit(benchmark::kMillisecond);
