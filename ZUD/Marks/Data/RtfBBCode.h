#pragma once
// Old notes were kept as RTF documents; notes are kept and sent as BBCode. The reader here
// turns an RTF document into BBCode, keeping bold, italic, underline, strike-out, font
// size, text and background colours and paragraph breaks; everything else is dropped.
//
// The reader takes outside input: it walks the text once, keeps no stack (groups are a
// depth count), caps the colour table at kRtfMaxColors entries and skips the bytes of
// "\binN" without reading past the end. Text is Unicode throughout: "\'hh" is a character
// of the Cyrillic code page 1251, "\uN" the character N itself.
#include <QString>
#include <QStringList>
#include <QStringView>

// The most colour-table entries read; later entries are ignored (a "\cfK" beyond them
// gives an empty colour value).
constexpr int kRtfMaxColors = 4096;

// The document's colour table as "#RRGGBB" (upper-case hex), index 0 first; empty without
// a "{\colortbl". A missing component is 0, a component above 255 is 255.
QStringList ParseRTFColorTable(QStringView aRtf);

// The document as BBCode: "[b]", "[i]", "[u]", "[s]", "[size=N]" (N the RTF half-points
// over two), "[color=#RRGGBB]", "[bgcolor=#RRGGBB]", CR LF for "\par". At most one size,
// colour and background tag is open at a time; open ones are closed at the end; a
// trailing paragraph break is dropped. Only text of the document body (group depth 1) and
// no control characters are written.
QString RTFToBBCode(QStringView aRtf);

// Brackets the user typed stay text: a note's BBCode carries each of them followed by an
// invisible word joiner (U+2060), so that no "[" of the text can open a tag when the note is
// loaded, and any other reader shows the text as it was typed. EscapeNoteText marks every
// "[" of a text run so; UnguardNoteBrackets gives the BBCode with the marks taken out (the
// text a search looks through).
inline constexpr char16_t kNoteBracketGuard = u'\u2060';
QString EscapeNoteText(const QString &aText);
QString UnguardNoteBrackets(QStringView aBBCode);
