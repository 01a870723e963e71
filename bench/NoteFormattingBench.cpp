// The largest note a user can save (as many formatted stretches as its limit of
// kNoteMaxSize characters of BBCode holds) opened in its editor ("ours": the BBCode text
// loaded as plain text and its tags turned into formatting, as the editor loads a note),
// against a BBCode reader a Qt user would write ("baseline": one pass over the text with a
// stack of the open tags, each stretch between tags inserted through one cursor with the
// format the open tags give). Both read the tags and end with the same formatted document
// (checked before the baseline is timed).
// Goal: ours / baseline at least 0.7.
#include "ZUD/Marks/NoteFormatting.h"
#include "ZUD/Marks/FormNewMyNote.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QFont>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <iterator>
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

// The note's BBCode read in one pass: at each "[" the tags are tried in turn; an opening
// tag is pushed with its format, a closing one pops the innermost open tag of its kind; the
// text between tags goes in with the merged format of the open tags.
void FillBaselineDocument(QTextDocument &aDoc)
{
    const QString &text = NoteBenchText().BBCode;
    struct TTag
    {
        QLatin1String Open;
        QLatin1String Close;
        bool Parameter;
    };
    static const TTag kTags[] = {
        // static: constant
        {QLatin1String("[b]"), QLatin1String("[/b]"), false},
        {QLatin1String("[i]"), QLatin1String("[/i]"), false},
        {QLatin1String("[u]"), QLatin1String("[/u]"), false},
        {QLatin1String("[s]"), QLatin1String("[/s]"), false},
        {QLatin1String("[size="), QLatin1String("[/size]"), true},
        {QLatin1String("[color="), QLatin1String("[/color]"), true},
        {QLatin1String("[bgcolor="), QLatin1String("[/bgcolor]"), true},
    };
    constexpr int kTagCount = static_cast<int>(std::size(kTags));
    const auto tagFormat = [](int aKind, QStringView aParameter, QTextCharFormat &aFormat) {
        switch (aKind) {
        case 0: aFormat.setFontWeight(QFont::Bold); return true;
        case 1: aFormat.setFontItalic(true); return true;
        case 2: aFormat.setFontUnderline(true); return true;
        case 3: aFormat.setFontStrikeOut(true); return true;
        case 4: {
            bool ok = false;
            const int points = aParameter.trimmed().toInt(&ok);
            if (ok && points > 0)
                aFormat.setFontPointSize(std::min(points, 100));
            return ok && points > 0;
        }
        default: {
            const QColor color = QColor::fromString(aParameter.trimmed());
            if (!color.isValid())
                return false;
            if (aKind == 5)
                aFormat.setForeground(color);
            else
                aFormat.setBackground(color);
            return true;
        }
        }
    };
    std::vector<std::pair<int, QTextCharFormat>> open;
    QTextCharFormat current;
    QTextCursor cursor(&aDoc);
    cursor.beginEditBlock();
    qsizetype from = 0;
    const auto flush = [&](qsizetype aTo) {
        if (aTo > from)
            cursor.insertText(text.mid(from, aTo - from), current);
    };
    const auto remerge = [&] {
        current = QTextCharFormat();
        for (const auto &o : open)
            current.merge(o.second);
    };
    for (qsizetype i = text.indexOf(QLatin1Char('[')); i >= 0; i = text.indexOf(QLatin1Char('['), i)) {
        const QStringView rest = QStringView(text).mid(i);
        qsizetype next = i + 1;
        for (int k = 0; k < kTagCount; ++k) {
            const TTag &tag = kTags[k];
            if (rest.startsWith(tag.Close, Qt::CaseInsensitive)) {
                const auto it = std::find_if(open.rbegin(), open.rend(), [k](const auto &o) { return o.first == k; });
                if (it == open.rend())
                    break;
                flush(i);
                open.erase(std::next(it).base());
                remerge();
                next = from = i + tag.Close.size();
                break;
            }
            if (rest.startsWith(tag.Open, Qt::CaseInsensitive)) {
                qsizetype end = i + tag.Open.size();
                QStringView parameter;
                if (tag.Parameter) {
                    const qsizetype bracket = text.indexOf(QLatin1Char(']'), end);
                    if (bracket < 0)
                        break;
                    parameter = QStringView(text).mid(end, bracket - end);
                    end = bracket + 1;
                }
                QTextCharFormat format;
                flush(i);
                if (tagFormat(k, parameter, format)) {
                    open.emplace_back(k, format);
                    current.merge(format);
                } else {
                    open.emplace_back(k, QTextCharFormat());
                }
                next = from = end;
                break;
            }
        }
        i = next;
    }
    flush(text.size());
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
