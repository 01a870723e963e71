#include "ZUD/Marks/NoteFormatting.h"

#include "SDK/TextUtils.h"
#include "platform/Colors.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr int kNoteMaxTagPointSize = 100;

// The range's text as the passes leave it, each character with its place in the range's
// text before the passes (one more entry at the end: that text's length).
struct TNoteTagText
{
    QString Text;
    std::vector<int> Orig;
};

// A stretch of the range that gets a format, in places of the text before the passes: [From, To).
// A link on "menu" marks the one character before its tag instead (CharBefore).
struct TNoteFormatRun
{
    int From = 0;
    int To = 0;
    bool CharBefore = false;
    QTextCharFormat Format;
};

// Whether aTag (lower case ASCII) stands at aAt, letters in any case (compared as folded
// case, as a case-insensitive string comparison does: a non-ASCII letter that folds to the
// tag's letter counts). A tag is looked for at every "[" of a note, kind after kind: the
// ASCII letters are folded in place rather than through the general comparison.
bool NoteTagAt(const QString &aText, qsizetype aAt, QLatin1String aTag)
{
    const qsizetype n = aTag.size();
    if (aText.size() - aAt < n)
        return false;
    const QChar *text = aText.constData() + aAt;
    for (qsizetype k = 0; k < n; ++k) {
        char16_t c = text[k].unicode();
        if (c < 0x80)
            c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
        else
            c = static_cast<char16_t>(QChar::toCaseFolded(static_cast<char32_t>(c)));
        if (c != aTag[k].unicode())
            return false;
    }
    return true;
}

// Drops the spans [first, second) (in order, apart) from the text and its places.
void CutNoteTagSpans(TNoteTagText &aText, const std::vector<std::pair<qsizetype, qsizetype>> &aSpans)
{
    if (aSpans.empty())
        return;
    QString text;
    std::vector<int> orig;
    text.reserve(aText.Text.size());
    orig.reserve(aText.Orig.size());
    qsizetype from = 0;
    const auto keep = [&](qsizetype aTo) {
        text.append(QStringView(aText.Text).mid(from, aTo - from));
        orig.insert(orig.end(), aText.Orig.begin() + from, aText.Orig.begin() + aTo);
    };
    for (const auto &span : aSpans) {
        keep(span.first);
        from = span.second;
    }
    keep(aText.Text.size());
    orig.push_back(aText.Orig.back());
    aText.Text = std::move(text);
    aText.Orig = std::move(orig);
}

// One kind of nestable tag in one pass over the text: an opening tag ("[b]", or "[size="
// up to the next "]") takes the closing tag that balances it, and one left open runs to
// the end of the range; a closing tag without an opening one stays. The paired tags leave
// the text; each pair whose parameter makes a format adds a run, outer pairs first.
template <class TMakeFormat>
void ApplyNoteTagKind(TNoteTagText &aText, QLatin1String aOpen, QLatin1String aClose, TMakeFormat aMakeFormat,
                      std::vector<TNoteFormatRun> &aRuns)
{
    struct TPair
    {
        qsizetype Open;
        qsizetype OpenEnd;
        qsizetype Close; // -1: runs to the end
    };
    const QString &t = aText.Text;
    const qsizetype n = t.size();
    const bool withParameter = !aOpen.endsWith(QLatin1Char(']'));
    bool opensLeft = true; // an opening tag without its "]" means no later one has one either
    std::vector<TPair> open;
    std::vector<TPair> pairs;
    for (qsizetype i = t.indexOf(QLatin1Char('[')); i >= 0 && i < n; i = t.indexOf(QLatin1Char('['), i)) {
        if (opensLeft && NoteTagAt(t, i, aOpen)) {
            qsizetype end = i + aOpen.size();
            if (withParameter) {
                const qsizetype bracket = t.indexOf(QLatin1Char(']'), end);
                if (bracket < 0) {
                    opensLeft = false;
                    ++i;
                    continue;
                }
                end = bracket + 1;
            }
            open.push_back({i, end, -1});
            i = end;
        } else if (NoteTagAt(t, i, aClose)) {
            if (!open.empty()) {
                pairs.push_back({open.back().Open, open.back().OpenEnd, i});
                open.pop_back();
            }
            i += aClose.size();
        } else {
            ++i;
        }
    }
    pairs.insert(pairs.end(), open.begin(), open.end());
    if (pairs.empty())
        return;
    std::sort(pairs.begin(), pairs.end(), [](const TPair &a, const TPair &b) { return a.Open < b.Open; });
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    spans.reserve(2 * pairs.size());
    // A note repeats the same few values (one colour, one size): the format of the last one
    // is made once and shared.
    QString lastParameter;
    QTextCharFormat lastFormat;
    bool lastMade = false;
    bool lastKnown = false;
    for (const TPair &p : pairs) {
        TNoteFormatRun run;
        const QStringView parameter =
            QStringView(t).mid(p.Open + aOpen.size(), p.OpenEnd - p.Open - aOpen.size() - (withParameter ? 1 : 0));
        if (!lastKnown || parameter != lastParameter) {
            lastParameter = parameter.toString();
            lastFormat = QTextCharFormat();
            lastMade = aMakeFormat(lastParameter, lastFormat);
            lastKnown = true;
        }
        if (lastMade) {
            run.Format = lastFormat;
            run.From = aText.Orig[p.OpenEnd];
            run.To = aText.Orig[p.Close >= 0 ? p.Close : n];
            aRuns.push_back(std::move(run));
        }
        spans.emplace_back(p.Open, p.OpenEnd);
        if (p.Close >= 0)
            spans.emplace_back(p.Close, p.Close + aClose.size());
    }
    std::sort(spans.begin(), spans.end());
    CutNoteTagSpans(aText, spans);
}

// Links are not nested: each "[url]" takes the next "[/url]"; one without it stays.
void ApplyNoteLinks(TNoteTagText &aText, std::vector<TNoteFormatRun> &aRuns)
{
    const QLatin1String urlOpen("[url]");
    const QLatin1String urlClose("[/url]");
    const QString &t = aText.Text;
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    for (qsizetype open = t.indexOf(urlOpen, 0, Qt::CaseInsensitive); open >= 0;
         open = t.indexOf(urlOpen, open, Qt::CaseInsensitive)) {
        const qsizetype from = open + urlOpen.size();
        const qsizetype close = t.indexOf(urlClose, from, Qt::CaseInsensitive);
        if (close < 0)
            break;
        const QString content = t.mid(from, close - from);
        TNoteFormatRun run;
        run.Format.setAnchor(true);
        run.Format.setAnchorHref(content);
        run.Format.setFontUnderline(true);
        run.Format.setForeground(QGuiApplication::palette().color(QPalette::Link));
        run.From = aText.Orig[from];
        run.To = aText.Orig[close];
        if (content == QLatin1String("menu")) {
            run.From = aText.Orig[open];
            run.CharBefore = true;
        }
        aRuns.push_back(std::move(run));
        spans.emplace_back(open, from);
        spans.emplace_back(close, close + urlClose.size());
        open = close + urlClose.size();
    }
    CutNoteTagSpans(aText, spans);
}

int NoteDocumentPointSize(const QTextDocument *aDoc)
{
    const QFont font = aDoc->defaultFont();
    if (font.pointSize() > 0)
        return font.pointSize();
    return font.pointSizeF() > 0 ? static_cast<int>(font.pointSizeF()) : 10;
}

bool MakeNoteSizeFormat(const QString &aParam, int aBasePoints, QTextCharFormat &aFormat)
{
    Int64 number = -1;
    QString suffix;
    SplitLeadingNumber(aParam.trimmed(), number, suffix);
    if (number <= 0)
        return false;
    suffix = suffix.trimmed().toLower();
    Int64 points = 0;
    if (suffix.isEmpty() || suffix == QLatin1String("px"))
        points = number;
    else if (suffix == QLatin1String("%"))
        points = number > kNoteMaxTagPointSize * 100 ? kNoteMaxTagPointSize : aBasePoints * number / 100;
    else
        return false;
    if (points <= 0)
        return false;
    aFormat.setFontPointSize(static_cast<qreal>(std::min<Int64>(points, kNoteMaxTagPointSize)));
    return true;
}

// Whether [aFrom, aTo) of the document is text of one character format in blocks of one
// block format, outside lists and tables (aFormat: that format).
bool NoteRangeIsPlain(const QTextDocument *aDoc, int aFrom, int aTo, QTextCharFormat &aFormat)
{
    int charFormat = -1;
    int blockFormat = -1;
    for (QTextBlock block = aDoc->findBlock(aFrom); block.isValid() && block.position() <= aTo; block = block.next()) {
        if (block.textList() || block.blockFormatIndex() != (blockFormat < 0 ? block.blockFormatIndex() : blockFormat))
            return false;
        if (block.position() + block.length() - 1 >= aFrom && block.position() < aTo
            && aDoc->frameAt(block.position()) != aDoc->rootFrame())
            return false;
        blockFormat = block.blockFormatIndex();
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() + fragment.length() <= aFrom || fragment.position() >= aTo)
                continue;
            if (charFormat >= 0 && fragment.charFormatIndex() != charFormat)
                return false;
            charFormat = fragment.charFormatIndex();
            aFormat = fragment.charFormat();
        }
    }
    return true;
}

// Deletes the removed stretches of the range (places where aKept does not grow), from the
// last to the first so that the earlier places hold.
void DeleteNoteTags(QTextCursor &aCursor, int aStart, const std::vector<int> &aKept)
{
    for (int end = static_cast<int>(aKept.size()) - 1; end > 0;) {
        if (aKept[static_cast<size_t>(end)] != aKept[static_cast<size_t>(end) - 1]) {
            --end;
            continue;
        }
        int from = end - 1;
        while (from > 0 && aKept[static_cast<size_t>(from)] == aKept[static_cast<size_t>(from) - 1])
            --from;
        aCursor.setPosition(aStart + from);
        aCursor.setPosition(aStart + end, QTextCursor::KeepAnchor);
        aCursor.removeSelectedText();
        end = from;
    }
}

// A run's stretch of the range once the tags are gone, [From, To) in places of the range as
// written again; empty when the run formats nothing.
std::pair<int, int> NoteRunStretch(const TNoteFormatRun &aRun, int aStart, const std::vector<int> &aKept)
{
    int from = aKept[static_cast<size_t>(aRun.From)];
    int to = aKept[static_cast<size_t>(aRun.To)];
    if (aRun.CharBefore) {
        to = from;
        from = to - 1;
    }
    if (aStart + from < 0 || to <= from)
        return {0, 0};
    return {from, to};
}

// Where runs begin and end in the range as written again: At, and the run (-1 - run at its
// end), sorted by place.
struct TNoteRunEdge
{
    int At;
    int Run;
};

// The edges of the runs, and one at the text's end. False when a run reaches outside the
// text, or when the runs are nested so deep that formatting the text piece by piece would
// cost more than merging the runs into the document one by one.
bool NoteRunEdges(int aStart, const std::vector<int> &aKept, int aTextLength, const std::vector<TNoteFormatRun> &aRuns,
                  std::vector<TNoteRunEdge> &aEdges)
{
    aEdges.reserve(2 * aRuns.size() + 1);
    for (size_t r = 0; r < aRuns.size(); ++r) {
        const auto [from, to] = NoteRunStretch(aRuns[r], aStart, aKept);
        if (to <= from)
            continue;
        if (from < 0 || to > aTextLength)
            return false;
        aEdges.push_back({from, static_cast<int>(r)});
        aEdges.push_back({to, -1 - static_cast<int>(r)});
    }
    const int textEnd = -1 - static_cast<int>(aRuns.size());
    aEdges.push_back({aTextLength, textEnd});
    std::stable_sort(aEdges.begin(), aEdges.end(), [](const TNoteRunEdge &a, const TNoteRunEdge &b) { return a.At < b.At; });
    const size_t budget = 4 * aRuns.size() + 64;
    size_t merges = 0;
    size_t over = 0;
    int at = 0;
    for (const TNoteRunEdge &edge : aEdges) {
        if (edge.At > at) {
            merges += over;
            at = edge.At;
        }
        if (edge.Run >= 0)
            ++over;
        else if (edge.Run != textEnd)
            --over;
    }
    return merges <= budget;
}

// Writes the text at the cursor piece by piece between the edges, each piece with the plain
// format merged with the formats of the runs over it in the order the runs are applied (as
// merging them one after another into the written text gives).
void WriteNoteSegments(QTextCursor &aCursor, const QString &aText, const std::vector<TNoteRunEdge> &aEdges,
                       const std::vector<TNoteFormatRun> &aRuns, const QTextCharFormat &aPlain)
{
    std::vector<int> over; // the runs over the current piece, in their order
    int at = 0;
    for (const TNoteRunEdge &edge : aEdges) {
        if (edge.At > at) {
            const QString piece = aText.mid(at, edge.At - at);
            if (over.empty()) {
                aCursor.insertText(piece, aPlain);
            } else {
                QTextCharFormat format = aPlain;
                for (int r : over)
                    format.merge(aRuns[static_cast<size_t>(r)].Format);
                aCursor.insertText(piece, format);
            }
            at = edge.At;
        }
        if (edge.Run >= 0)
            over.insert(std::lower_bound(over.begin(), over.end(), edge.Run), edge.Run);
        else if (const int r = -1 - edge.Run; r < static_cast<int>(aRuns.size()))
            over.erase(std::lower_bound(over.begin(), over.end(), r));
    }
}

// The document's side: the range without its tags, then the formats, as one undo step.
void WriteNoteFormatting(QTextDocument *aDoc, int aStart, int aLength, const TNoteTagText &aText,
                         const std::vector<TNoteFormatRun> &aRuns)
{
    // Where each original place ends up once the tags are gone.
    std::vector<int> kept(static_cast<size_t>(aLength) + 1, 0);
    {
        std::vector<char> stays(static_cast<size_t>(aLength), 0);
        for (size_t i = 0; i + 1 < aText.Orig.size(); ++i)
            stays[static_cast<size_t>(aText.Orig[i])] = 1;
        for (int i = 0; i < aLength; ++i)
            kept[static_cast<size_t>(i) + 1] = kept[static_cast<size_t>(i)] + stays[static_cast<size_t>(i)];
    }

    QTextCursor cursor(aDoc);
    cursor.beginEditBlock();
    QTextCharFormat plain;
    std::vector<TNoteRunEdge> edges;
    const int textLength = static_cast<int>(aText.Text.size());
    if (NoteRangeIsPlain(aDoc, aStart, aStart + aLength, plain)) {
        // Text of one format (a note just loaded as text): the range is written again at once,
        // piece by piece with its final format when the runs allow (a text with a "\r", which
        // may pair with a "\n" into one break, in one go).
        cursor.setPosition(aStart);
        cursor.setPosition(aStart + aLength, QTextCursor::KeepAnchor);
        if (!aText.Text.contains(QLatin1Char('\r')) && NoteRunEdges(aStart, kept, textLength, aRuns, edges)) {
            cursor.removeSelectedText();
            WriteNoteSegments(cursor, aText.Text, edges, aRuns, plain);
            cursor.endEditBlock();
            return;
        }
        cursor.insertText(aText.Text, plain);
    } else {
        DeleteNoteTags(cursor, aStart, kept);
    }
    for (const TNoteFormatRun &run : aRuns) {
        const auto [from, to] = NoteRunStretch(run, aStart, kept);
        if (to <= from)
            continue;
        cursor.setPosition(aStart + from);
        cursor.setPosition(aStart + to, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(run.Format);
    }
    cursor.endEditBlock();
}

} // namespace

bool ParseNoteTagColor(const QString &aValue, QColor &aColor)
{
    const QString value = aValue.trimmed();
    if (value.startsWith(QLatin1Char('#'))) {
        if (value.size() != 7)
            return false;
        bool ok = false;
        const uint rgb = value.mid(1).toUInt(&ok, 16);
        if (!ok)
            return false;
        aColor = QColor::fromRgb(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                                 static_cast<int>(rgb & 0xFF));
        return true;
    }
    QString name = value.toLower();
    if (name.isEmpty())
        return false;
    if (!name.startsWith(QLatin1String("cl")))
        name.prepend(QLatin1String("cl"));
    TColor color = clNone;
    if (!IdentToColor(name, color) || color == clNone || color == clDefault)
        return false;
    const TColor rgb = ColorToRGB(color);
    aColor = QColor::fromRgb(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
    return true;
}

void ApplyBBCodeFormatting(QTextDocument *aDoc, int aStart, int aLength)
{
    if (!aDoc)
        return;
    // The tags are found in a copy of the range's text, kind after kind as the editor has
    // always applied them (a tag that appears once an earlier kind's tags are gone counts);
    // the document then loses the tags in one sweep and takes the formats, so a long note
    // costs time in step with its length.
    // The raw text keeps the document's own characters (paragraph marks, no-break spaces), so
    // that a range written again is the same text less its tags.
    const QString all = aDoc->toRawText();
    const int start = std::clamp(aStart, 0, static_cast<int>(all.size()));
    const int length = static_cast<int>(std::clamp<qint64>(std::max(aLength, 0), 0, all.size() - start));
    TNoteTagText text;
    text.Text = all.mid(start, length);
    text.Orig.resize(static_cast<size_t>(length) + 1);
    for (int i = 0; i <= length; ++i)
        text.Orig[static_cast<size_t>(i)] = i;

    std::vector<TNoteFormatRun> runs;
    struct TEffect
    {
        const char *Open;
        const char *Close;
        void (*Set)(QTextCharFormat &);
    };
    static constexpr TEffect kEffects[] = {
        // static: constant
        {"[b]", "[/b]", [](QTextCharFormat &f) { f.setFontWeight(QFont::Bold); }},
        {"[i]", "[/i]", [](QTextCharFormat &f) { f.setFontItalic(true); }},
        {"[u]", "[/u]", [](QTextCharFormat &f) { f.setFontUnderline(true); }},
        {"[s]", "[/s]", [](QTextCharFormat &f) { f.setFontStrikeOut(true); }},
    };
    for (const TEffect &e : kEffects)
        ApplyNoteTagKind(text, QLatin1String(e.Open), QLatin1String(e.Close),
                         [&](const QString &, QTextCharFormat &aFormat) {
                             e.Set(aFormat);
                             return true;
                         },
                         runs);
    const int basePoints = NoteDocumentPointSize(aDoc);
    ApplyNoteTagKind(text, QLatin1String("[size="), QLatin1String("[/size]"),
                     [&](const QString &aParam, QTextCharFormat &aFormat) {
                         return MakeNoteSizeFormat(aParam, basePoints, aFormat);
                     },
                     runs);
    const auto colorKind = [&](const char *aOpen, const char *aClose, bool aBack) {
        ApplyNoteTagKind(text, QLatin1String(aOpen), QLatin1String(aClose),
                         [aBack](const QString &aParam, QTextCharFormat &aFormat) {
                             QColor color;
                             if (!ParseNoteTagColor(aParam, color))
                                 return false;
                             if (aBack)
                                 aFormat.setBackground(color);
                             else
                                 aFormat.setForeground(color);
                             return true;
                         },
                         runs);
    };
    colorKind("[color=", "[/color]", false);
    colorKind("[bgcolor=", "[/bgcolor]", true);
    ApplyNoteLinks(text, runs);
    if (text.Text.size() == length)
        return;

    WriteNoteFormatting(aDoc, start, length, text, runs);
}

void RemoveNoteBracketGuards(QTextDocument *aDoc)
{
    if (!aDoc)
        return;
    const QString guarded = QStringLiteral("[") + QChar(kNoteBracketGuard);
    QTextCursor found(aDoc);
    found.beginEditBlock();
    QTextCursor at(aDoc);
    // Each mark is the character after a "[": one character deleted where each is found.
    while (true) {
        at = aDoc->find(guarded, at, QTextDocument::FindCaseSensitively);
        if (at.isNull())
            break;
        QTextCursor mark(aDoc);
        mark.setPosition(at.position() - 1);
        mark.setPosition(at.position(), QTextCursor::KeepAnchor);
        mark.removeSelectedText();
        at.setPosition(mark.position());
    }
    found.endEditBlock();
}
