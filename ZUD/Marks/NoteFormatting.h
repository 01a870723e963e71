#pragma once
// A note is loaded into its editor as plain BBCode text; this turns the tags found in a
// range of the editor's document into formatting of their text and deletes them: bold,
// italic, underline, strike-out, font size, text and background colour and links.
#include "ZUD/Marks/Data/RtfBBCode.h"

#include <QColor>
#include <QString>

class QTextDocument;

// Formats and removes the tags inside [aStart, aStart + aLength) of the document, as one
// undo step. Tag names are matched in any case. "[size=N]" and "[size=Npx]" are N points,
// "[size=N%]" that share of the document's font size (at most 100 points); other sizes
// only lose their tags. Colours are "#RRGGBB" or a colour name ("red", "clRed"); others
// only lose their tags. "[url]x[/url]" makes x a link; "[url]menu[/url]" marks the
// character before it instead.
void ApplyBBCodeFormatting(QTextDocument *aDoc, int aStart, int aLength);

// Takes the marks of the text's own brackets (EscapeNoteText) out of a document again after
// its tags were applied (a mark the user typed himself comes back whole).
void RemoveNoteBracketGuards(QTextDocument *aDoc);

// The colour of a tag's value: "#" and six hex digits, or a colour constant's name with or
// without its "cl" prefix. False when it is neither.
bool ParseNoteTagColor(const QString &aValue, QColor &aColor);
