#pragma once
// The shared pieces of the network's BBCode dialect: cutting a text into plain runs and
// bracketed tags, the set of known tags, the running style that style tags change,
// reduction to plain text (previews, tray notifications, titles), the blank-text test and
// the syntax highlighting of code blocks. Laying BBCode out is the views' business.
//
// A tag is the text between "[" and "]" on one line. Known tags: "b", "i", "u", "s", their
// closing forms, "/color", "/bgcolor", "/size", "code", "/code", "/url", "img", "/img", and
// anything beginning with "color=", "bgcolor=", "size=", "code=", "url=" (case-sensitive).
// Every other bracketed text is plain text here.
#include "platform/Colors.h"
#include "platform/WinTypes.h"

#include <QString>
#include <QStringView>

#include <vector>

// The running style of a text being laid out.
struct TBBCodeStyleRec
{
    Integer DefSize = 10;          // base font size in points, the base of "size=N%"
    TColor DefFontColor = clBlack; // base text colour
    TColor DefBgColor = clNone;    // base background
    // Nesting counters: a style is on while its counter is above 0; never below 0.
    Integer BoldCount = 0;
    Integer ItalicCount = 0;
    Integer UnderlineCount = 0;
    Integer StrikeoutCount = 0;
    // Stacks: the last entry is in force; empty means the base.
    std::vector<TColor> FontColors;
    std::vector<TColor> BgColors;
    std::vector<Integer> FontSizes;
};

// Kinds of style tags for ApplyBBCodeStyleTag, combined as a mask.
constexpr int bbsBoldItalicUnderlineStrike = 1;
constexpr int bbsFontColor = 2;
constexpr int bbsBgColor = 4;
constexpr int bbsSize = 8;
constexpr int bbsAll = 15;

// Cuts the plain run before the next tag and the tag itself (without brackets) off aText.
// A line break cancels a pending "[", so tags never span lines; "[]" is plain text. With
// aScanLimit above 0, no tag is looked for once that many characters were passed without a
// pending "[". Without a tag, aPlain is the whole remaining text, aTag empty and aText
// becomes empty. One cut costs the length of the rest of the text: a loop over a whole
// text walks it with CutNextBBTagAt instead.
void CutNextBBTag(QString &aText, QString &aTag, int aScanLimit, QString &aPlain);
// The same cut, walking a position instead of shortening the text: aPlain and aTag are
// views into aText, and aPos moves past the tag (to the end of the text when no tag is
// left). A loop over a text calls this until aPos reaches the end, so the text is read
// once however many tags it holds. True when a tag was cut.
bool CutNextBBTagAt(QStringView aText, qsizetype &aPos, int aScanLimit, QStringView &aPlain, QStringView &aTag);

bool IsBBCodeTag(const QString &aTag);
// The part after the first "=" ("#FF0000" of "color=#FF0000"); empty when there is none.
QString BBTagValue(const QString &aTag);
// "#RRGGBB" (7 characters or more; an unreadable pair gives 0), or a colour constant name
// as the highlighting palettes write them: "cl" followed by a standard HTML/CSS colour name
// ("clPurple", "clGray", "clSteelBlue"; any case). Anything else gives aDefault.
TColor ParseBBColor(const QString &aValue, TColor aDefault);

void InitBBCodeStyle(TBBCodeStyleRec &aStyle);
// Applies one tag of the kinds in aKinds to the style; true when the tag was one of them.
// Sizes: "size=N" or "size=Npx" is N points, "size=N%" that share of DefSize (rounded
// half to even); a size above 100 is 100.
bool ApplyBBCodeStyleTag(const QString &aTag, TBBCodeStyleRec &aStyle, int aKinds);

// The text without its known tags (unknown ones stay with their brackets). With
// aMaxLength of 1 or more the result is cut to that length, preferably before a break
// character within its last 12 characters, and then ends with "...". With aFlatten, line
// breaks become spaces and tabs two spaces.
QString BBCodeToPlainText(const QString &aText, int aMaxLength, bool aFlatten);

// True when, control characters aside, the text holds only white space and known tags.
bool IsBBCodeTextBlank(const QString &aText);

// "[" becomes "[ " so that code can no longer form tags; FixBBCodeBrackets undoes it.
QString EscapeBBCodeBrackets(const QString &aText);
QString FixBBCodeBrackets(const QString &aText);

// Highlights the code of a block opened by "code=" + aLanguage (compared in lower case):
// bbcode, ini, pas/delphi/pascal, php/php3, java, xml/html/xhtml, json. On success aCode
// holds the code with its brackets escaped and style switches "[sN]" (N counted from 1 in
// aPalette, a text of lines of opening style tags; "[s0]" returns to the block's style),
// and for "bbcode" aLanguage becomes "BBCode". False for any other language: aCode
// unchanged, aPalette empty.
bool HighlightCodeBlock(QString &aLanguage, QString &aPalette, QString &aCode);
