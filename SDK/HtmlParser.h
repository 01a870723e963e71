#pragma once
// The tokenizer of the small HTML dialect that server notifications, call-back messages and
// information panels arrive in: it cuts a text into blocks (text, tag, self-closing tag,
// comment), decodes entities, and resolves the conditional comments
// "<!--if{condition} name=n-->...<!--elsen-->...<!--endn-->" by reading the chosen branch
// as if it stood in the text. Also the dialect's tables (entity names, font sizes, colour
// names) and the small readers of colours and sizes. Nothing here raises: the text comes
// from outside, so anything unreadable falls back to a default or stays as written.
#include "SDK/TagAttribs.h"
#include "platform/Colors.h"

#include <QString>
#include <QStringList>

enum TParseBlockType { pbtUnknown, pbtComment, pbtText, pbtClosedTag, pbtTag };

class THtmlParser
{
public:
    // Keeps the content and reads the first block.
    explicit THtmlParser(const QString &aContent);
    THtmlParser(const THtmlParser &) = delete;
    THtmlParser &operator=(const THtmlParser &) = delete;

    // Reads the next block; at the end of the content the block type is pbtUnknown.
    void Next();
    // The current block is a tag or a self-closing tag of that (lower-case) name.
    bool TagIs(const QString &aTagName) const;
    // Index of the current tag name in the list, -1 when absent (the block type is not tested).
    int TagFromArr(const QStringList &aTagNames) const;

    // What is not read yet. Setting it drops the rest and reads on from the new text.
    QString Content() const { return FContent.mid(FPos); }
    void SetContent(const QString &aValue);
    // Cuts the unread text up to aEndMarker (found ignoring case) and removes the marker
    // too; without a marker the whole rest is cut. Used for raw elements (pre, option...).
    QString CutRawUpTo(const QString &aEndMarker);
    // Puts a text in front of the unread content, to be read next. Text put back is read
    // again, so a page may not make the reader do so without end: false (nothing is put
    // back) once the page's reading budget, a few times its length, is used up.
    bool PutBack(const QString &aText);
    // Whether text may still be put back (the budget is not used up): PutBack succeeds then.
    bool MayPutBack() const { return FBudget > 0; }

    // Text of the current block: the decoded text of a text block, the raw text between
    // the brackets of a tag (without a closing "/"), the text of a comment.
    const QString &Text() const { return FText; }
    const QString &TagName() const { return FTagName; }
    TTagAttribs &Attribs() { return FAttribs; }
    const TTagAttribs &Attribs() const { return FAttribs; }
    TParseBlockType BlockType() const { return FBlockType; }
    // Nothing left: no current block and no unread content.
    bool Eof() const { return FBlockType == pbtUnknown && FPos >= FContent.size(); }

private:
    // Reads one block; false when a conditional was resolved and reading must go on.
    bool ReadBlock();
    bool ReadConditional();
    void ParseAttribs(QStringView aText);
    bool Spend(qsizetype aChars);
    void PlaceBeforeUnread(QStringView aText);

    QString FContent;
    qsizetype FPos = 0; // the unread content starts here
    QString FText;
    QString FTagName;
    TTagAttribs FAttribs;
    TParseBlockType FBlockType = pbtUnknown;
    Int64 FBudget; // characters conditionals and put-back text may still cost
};

// Entities: "&name;" of the table, "&#decimal;" (the character of that code point); anything
// else stays as written. "&nbsp;" is an ordinary space.
QString HtmlDecodeEntities(const QString &aText);
// The text without its tags (from "<" to the next ">"; an unclosed "<" ends the text),
// entities decoded, whitespace as it was.
QString HtmlToPlainText(const QString &aText);
// The character of an entity name of the table; false for an unknown name (names match exactly).
bool HtmlEntityChar(const QString &aName, QChar &aChar);
// Number of entity names in the table.
int HtmlEntityCount();

// HTML font sizes 1..7 as text style sizes (8, 10, 12, 14, 18, 24, 36); out of range clamps.
int HtmlFontSizeToStyleSize(int aSize);
// "#rgb", "#rrggbb", "rgb(r, g, b)", a colour name (any case; system colour names give
// system colours, "transparent" no colour); empty or unreadable text gives aDefault.
TColor ParseHtmlColor(const QString &aText, TColor aDefault);
// The colour of a name of the table (any case); false when unknown.
bool HtmlColorByName(const QString &aName, TColor &aColor);
// Number of colour names in the table (keywords, "transparent" and the system colour names).
int HtmlColorNameCount();
