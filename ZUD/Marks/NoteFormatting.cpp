#include "ZUD/Marks/NoteFormatting.h"

#include "SDK/TextUtils.h"
#include "platform/Colors.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

constexpr int kNoteMaxTagPointSize = 100;

// The document's text kept in step with the deletions, so that tags are looked for in a
// plain string; positions are the document's.
class TNoteTagEditor
{
public:
    TNoteTagEditor(QTextDocument *aDoc, int aStart, int aLength) : FDoc(aDoc), FText(aDoc->toPlainText())
    {
        FStart = std::clamp(aStart, 0, static_cast<int>(FText.size()));
        FEnd = std::clamp(static_cast<qint64>(FStart) + std::max(aLength, 0), static_cast<qint64>(FStart),
                          static_cast<qint64>(FText.size()));
    }

    int Start() const { return FStart; }
    int End() const { return static_cast<int>(FEnd); }
    const QString &Text() const { return FText; }

    // The next aTag at or after aFrom that ends inside the range; -1 when there is none.
    int Find(const QString &aTag, int aFrom) const
    {
        if (aFrom < FStart)
            aFrom = FStart;
        const qsizetype at = FText.indexOf(aTag, aFrom, Qt::CaseInsensitive);
        if (at < 0 || at + aTag.size() > FEnd)
            return -1;
        return static_cast<int>(at);
    }

    void Remove(int aPos, int aLength)
    {
        if (aLength <= 0)
            return;
        QTextCursor c(FDoc);
        c.setPosition(aPos);
        c.setPosition(aPos + aLength, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        FText.remove(aPos, aLength);
        FEnd -= aLength;
    }

    void Format(int aPos, int aLength, const QTextCharFormat &aFormat)
    {
        if (aLength <= 0)
            return;
        QTextCursor c(FDoc);
        c.setPosition(aPos);
        c.setPosition(aPos + aLength, QTextCursor::KeepAnchor);
        c.mergeCharFormat(aFormat);
    }

private:
    QTextDocument *FDoc;
    QString FText;
    int FStart = 0;
    qint64 FEnd = 0;
};

// One pair found: the opening tag at Open (OpenLength characters with its parameter), the
// closing tag at Close (-1: none, the content runs to the end of the range), the first
// opening tag nested in it at Nested (-1: none).
struct TNoteTagPair
{
    int Open = -1;
    int OpenLength = 0;
    QString Parameter;
    int Close = -1;
    int Nested = -1;
};

// The length of the opening tag at aAt that starts with aOpen ("[b]" or "[size="): the
// whole tag up to its "]" inside the range; 0 when it has no end.
int NoteOpenTagLength(const TNoteTagEditor &aEd, const QString &aOpen, int aAt)
{
    if (aOpen.endsWith(QLatin1Char(']')))
        return static_cast<int>(aOpen.size());
    const int close = aEd.Find(QStringLiteral("]"), aAt + static_cast<int>(aOpen.size()));
    return close < 0 ? 0 : close + 1 - aAt;
}

// The next pair at or after aFrom; nested pairs of the same tag are counted, so the
// outermost pair matches first. False when no opening tag is left.
bool FindNoteTagPair(const TNoteTagEditor &aEd, const QString &aOpen, const QString &aClose, int aFrom,
                     TNoteTagPair &aPair)
{
    int open = aEd.Find(aOpen, aFrom);
    int length = 0;
    while (open >= 0 && (length = NoteOpenTagLength(aEd, aOpen, open)) == 0)
        open = -1; // a parameter tag without its "]": nothing after it can be a pair either
    if (open < 0)
        return false;
    aPair = TNoteTagPair();
    aPair.Open = open;
    aPair.OpenLength = length;
    aPair.Parameter = aEd.Text().mid(open + aOpen.size(), length - aOpen.size() - 1);
    int depth = 1;
    int scan = open + length;
    int nextOpen = aEd.Find(aOpen, scan);
    int nextClose = aEd.Find(aClose, scan);
    while (nextClose >= 0) {
        if (nextOpen >= 0 && nextOpen < nextClose) {
            ++depth;
            if (aPair.Nested < 0)
                aPair.Nested = nextOpen;
            scan = nextOpen + static_cast<int>(aOpen.size());
            nextOpen = aEd.Find(aOpen, scan);
            continue;
        }
        if (--depth == 0) {
            aPair.Close = nextClose;
            break;
        }
        scan = nextClose + static_cast<int>(aClose.size());
        if (nextOpen >= 0 && nextOpen < scan)
            nextOpen = aEd.Find(aOpen, scan);
        nextClose = aEd.Find(aClose, scan);
    }
    return true;
}

// Every pair of a tag: the closing tag is deleted, then the opening one, and aFormat (when
// it gives a format for the parameter) is set on the content.
template <class TMakeFormat>
void ApplyNoteTagPairs(TNoteTagEditor &aEd, const QString &aOpen, const QString &aClose, TMakeFormat aMakeFormat)
{
    int from = aEd.Start();
    TNoteTagPair pair;
    while (FindNoteTagPair(aEd, aOpen, aClose, from, pair)) {
        int contentEnd = aEd.End();
        if (pair.Close >= 0) {
            aEd.Remove(pair.Close, static_cast<int>(aClose.size()));
            contentEnd = pair.Close;
        }
        aEd.Remove(pair.Open, pair.OpenLength);
        contentEnd -= pair.OpenLength;
        QTextCharFormat format;
        if (aMakeFormat(pair.Parameter, format))
            aEd.Format(pair.Open, contentEnd - pair.Open, format);
        from = pair.Nested >= 0 ? pair.Nested - pair.OpenLength : contentEnd;
    }
}

int NoteDocumentPointSize(const QTextDocument *aDoc)
{
    const QFont font = aDoc->defaultFont();
    if (font.pointSize() > 0)
        return font.pointSize();
    return font.pointSizeF() > 0 ? static_cast<int>(font.pointSizeF()) : 10;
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
    QTextCursor block(aDoc);
    block.beginEditBlock();
    TNoteTagEditor ed(aDoc, aStart, aLength);

    struct TEffect
    {
        const char *Name;
        void (*Set)(QTextCharFormat &);
    };
    static constexpr TEffect kEffects[] = {
        // static: constant
        {"b", [](QTextCharFormat &f) { f.setFontWeight(QFont::Bold); }},
        {"i", [](QTextCharFormat &f) { f.setFontItalic(true); }},
        {"u", [](QTextCharFormat &f) { f.setFontUnderline(true); }},
        {"s", [](QTextCharFormat &f) { f.setFontStrikeOut(true); }},
    };
    for (const TEffect &e : kEffects) {
        const QString name = QLatin1String(e.Name);
        ApplyNoteTagPairs(ed, QLatin1Char('[') + name + QLatin1Char(']'), QLatin1String("[/") + name + QLatin1Char(']'),
                          [&](const QString &, QTextCharFormat &aFormat) {
                              e.Set(aFormat);
                              return true;
                          });
    }

    const int basePoints = NoteDocumentPointSize(aDoc);
    ApplyNoteTagPairs(ed, QStringLiteral("[size="), QStringLiteral("[/size]"),
                      [&](const QString &aParam, QTextCharFormat &aFormat) {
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
                              points = number > kNoteMaxTagPointSize * 100 ? kNoteMaxTagPointSize
                                                                           : basePoints * number / 100;
                          else
                              return false;
                          if (points <= 0)
                              return false;
                          aFormat.setFontPointSize(static_cast<qreal>(std::min<Int64>(points, kNoteMaxTagPointSize)));
                          return true;
                      });
    ApplyNoteTagPairs(ed, QStringLiteral("[color="), QStringLiteral("[/color]"),
                      [](const QString &aParam, QTextCharFormat &aFormat) {
                          QColor color;
                          if (!ParseNoteTagColor(aParam, color))
                              return false;
                          aFormat.setForeground(color);
                          return true;
                      });
    ApplyNoteTagPairs(ed, QStringLiteral("[bgcolor="), QStringLiteral("[/bgcolor]"),
                      [](const QString &aParam, QTextCharFormat &aFormat) {
                          QColor color;
                          if (!ParseNoteTagColor(aParam, color))
                              return false;
                          aFormat.setBackground(color);
                          return true;
                      });

    // Links are not nested: each "[url]" takes the next "[/url]".
    const QString urlOpen = QStringLiteral("[url]");
    const QString urlClose = QStringLiteral("[/url]");
    int from = ed.Start();
    for (;;) {
        const int open = ed.Find(urlOpen, from);
        if (open < 0)
            break;
        const int close = ed.Find(urlClose, open + static_cast<int>(urlOpen.size()));
        if (close < 0)
            break;
        ed.Remove(close, static_cast<int>(urlClose.size()));
        ed.Remove(open, static_cast<int>(urlOpen.size()));
        const int contentEnd = close - static_cast<int>(urlOpen.size());
        const QString content = ed.Text().mid(open, contentEnd - open);
        QTextCharFormat link;
        link.setAnchor(true);
        link.setAnchorHref(content);
        link.setFontUnderline(true);
        link.setForeground(QGuiApplication::palette().color(QPalette::Link));
        if (content == QLatin1String("menu")) {
            if (open > 0)
                ed.Format(open - 1, 1, link);
        } else {
            ed.Format(open, contentEnd - open, link);
        }
        from = contentEnd;
    }
    block.endEditBlock();
}
