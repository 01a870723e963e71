#pragma once
// Small text routines used all over the program: cutting tokens off the front of a text,
// finding things in texts, key=value lists kept inside one string, cutting simple tags,
// and a few fixed text forms.
//
// Conventions shared by every routine here:
// - Positions are 1-based and count UTF-16 code units; 0 means "not found".
// - A QString& parameter named aText/aPath/aList is changed in place: what was cut off
//   its front is gone from it afterwards. Outputs go to the other reference parameters.
// - Comparisons are ordinal and case-sensitive unless the name says Text/CI; ignoring
//   case lower-cases both sides character by character before an ordinal comparison.
// - Nothing here raises.
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// --- Cutting tokens off a text ------------------------------------------------------------

// aHead = the text before the first aDelimiter; aText keeps what follows the delimiter.
// Without an occurrence (or with an empty delimiter) aHead = the whole text and aText
// becomes empty.
void CutToken(const QString &aDelimiter, QString &aText, QString &aHead);

// As CutToken, and aPosition = the 1-based position at which the delimiter was found in the
// text as it was before the cut (0 when absent). An empty delimiter is never found.
void CutTokenEx(const QString &aDelimiter, QString &aText, int &aPosition, QString &aHead);

// The characters before the 1-based position.
QString LeftOfPos(const QString &aText, int aPosition);
// The characters after aPosition + aLength - 1, to the end (what follows a match of
// aLength characters found at aPosition).
QString RightOfPos(const QString &aText, int aPosition, int aLength);

// Scans aPath from the 1-based aStartIndex for the first "/" or "\": aSegment = everything
// in front of it, aPath keeps what follows it, aSeparator = the separator met. Without one:
// aSeparator = QChar(0), aSegment = the whole path and aPath becomes empty.
void CutPathSegment(QChar &aSeparator, QString &aPath, int aStartIndex, QString &aSegment);

// Cuts one attribute (name, name=value, name:"quoted value", name='it''s') off the front of
// an attribute text. Separators are tab, line feed, carriage return, space, "," and ";".
void CutAttributeToken(QString &aText, QString &aName, QString &aValue);

// Cuts the first tag (with its content up to the first matching closing tag; no nesting)
// off a text made of tags. Text before the first "<" is dropped. On failure the tag name,
// attribute text and content are empty and aText loses everything up to and including the
// first "<" (all of it when there is none): an empty aTagName tells the caller.
void CutNextTag(QString &aText, QString &aTagName, QString &aAttributes, bool aNoContent, QString &aContent);

// Counts the leading decimal digits: with at least one, aNumber = their value (saturated at
// the largest 64-bit number), aRest = the text after them, result = their count; without,
// aNumber = -1, aRest = the text, result = -1.
int SplitLeadingNumber(const QString &aText, Int64 &aNumber, QString &aRest);

// Splits a long text for shortening around "...": false unless the text is longer than
// aHeadLength + aTailLength + 3. In path mode the head grows forward to end with a path
// separator and the tail grows backward to begin with one, and the test is made again.
bool SplitForEllipsis(const QString &aText, QString &aHead, QString &aMiddle, QString &aTail, int aHeadLength,
                      int aTailLength, bool aPathMode);

// --- Searching ----------------------------------------------------------------------------

// Position of aSub at or after aStart; 0 when absent, for an empty aSub, or when aStart lies
// below 1 or beyond the text.
int PosFrom(const QString &aSub, const QString &aText, int aStart);
// Position of the last non-overlapping occurrence (the last "aa" in "aaa" is at 1).
int LastPos(const QString &aSub, const QString &aText);
// Position of the first aChar after the first aCount characters.
int CharPosAfter(QChar aChar, const QString &aText, int aCount);
// Position of aChar at or after aStart; 0 for a start below 1 or beyond the text. The scan
// stops at an embedded NUL character.
int CharPosFrom(const QString &aText, QChar aChar, int aStart);
// First position at or after aStart whose character (other than NUL) occurs in aChars.
int PosOfAnyChar(const QString &aChars, const QString &aText, int aStart);
// True when aText holds aSub exactly at the 1-based aIndex; false when it would run past the end.
bool SubStrAt(const QString &aSub, const QString &aText, int aIndex);
bool StartsWithStr(const QString &aPrefix, const QString &aText);
// aText begins with aPrefix, ignoring case.
bool StartsWithText(const QString &aPrefix, const QString &aText);
// Index (from 0) of the first prefix with which aText begins (case-sensitive), -1 when none.
int IndexOfPrefix(const QStringList &aPrefixes, const QString &aText);
// The text between the first aStart marker and the next aEnd marker after it; empty when
// either is missing.
QString TextBetween(const QString &aStart, const QString &aEnd, const QString &aText);
// The value of a tagged content: between "<aKey>" and the first "</aKey>" after it. Its
// start and end in aText; false when either tag is missing.
bool FindTaggedValue(QStringView aKey, QStringView aText, qsizetype &aFrom, qsizetype &aTo);
// That value; empty when either tag is missing.
QString TaggedValue(QStringView aKey, const QString &aText);
// Contents made of "<tag>value</tag>" pairs (catalogue elements, sign-in answers, server
// lists): the value between "<aTag>" and the first "</aTag>" after it; aDefault when absent,
// not closed or empty (the numbers: also when not a number).
QString GetContentTagValue(const QString &aTag, const QString &aContent, const QString &aDefault);
Integer GetContentTagInt(const QString &aTag, const QString &aContent, Integer aDefault);
Int64 GetContentTagInt64(const QString &aTag, const QString &aContent, Int64 aDefault);
Integer GetContentTagIntOrZero(const QString &aTag, const QString &aContent);
// The opening tag occurs (an empty value counts).
bool HasContentTag(const QString &aTag, const QString &aContent);
// The same with the markers found ignoring case; the characters returned keep their case.
QString TextBetweenCI(const QString &aStart, const QString &aEnd, const QString &aText);
// First or last character, QChar(0) for an empty text.
QChar FirstChar(const QString &aText);
QChar LastChar(const QString &aText);
// The character at a 1-based index, QChar(0) outside the text.
QChar CharAt(const QString &aText, int aIndex);

// --- Composing ----------------------------------------------------------------------------

// A + aDelimiter + B, or B alone when A is empty.
QString JoinIfNotEmpty(const QString &A, const QString &B, const QString &aDelimiter);
QString AddDelimited(const QString &A, const QString &aDelimiter, const QString &B);

// --- Key=value lists ----------------------------------------------------------------------
// A list is one string of "name=value" pairs joined by ";" (no spaces, no escaping of its
// own). Only whole keys at the start of a pair match, case-sensitively.

QString GetKeyListValue(const QString &aList, const QString &aKey, const QString &aDefault = QString());
QString SetKeyListValue(const QString &aList, const QString &aKey, const QString &aValue);
QString DeleteKeyListValue(const QString &aList, const QString &aKey);
// "%" -> "%25", then ";" -> "%3B", for values that may hold ";".
QString EscapeKeyListValue(const QString &aValue);
QString UnescapeKeyListValue(const QString &aValue);
// Cuts the first pair off the list. True when the list was already empty (nothing cut).
bool ExtractKeyListPair(QString &aList, QString &aName, QString &aValue);

// --- Tests and fixed forms ----------------------------------------------------------------

// Empty, or only tab, line feed, carriage return and space.
bool IsBlankText(const QString &aText);
// False for "", "0" and (ignoring case) "false" and "нет"; true for everything else.
bool TextToBool(const QString &aText);
QString HtmlEscape(const QString &aText);
// One left-to-right pass over &lt; &gt; &quot; &amp;; other "&" sequences stay.
QString HtmlUnescape(const QString &aText);
// "1024 б.", "1.50 Кб.", "2.00 Мб." (two decimals with the system's decimal separator).
QString FormatFileSize(Int64 aBytes);
// "3 заметки" from the stem "замет": the count, a space, the stem and a Russian ending
// ("ка", "ки" or "ок") chosen by the count.
// A negative count takes the ending of its absolute value.
QString CountWithRuEnding(int aCount, const QString &aStem);
// The text without characters below 32 other than tab, line feed and carriage return.
QString StripControlChars(const QString &aText);
// Cuts the text at its first NUL character; true when one was found.
bool TruncateAtNull(QString &aText);
// A name proposed for a file written into a folder the user chose: path separators, control
// and format characters dropped, blanks as "_", leading dots gone (a name taken from the
// catalogue or a board must not lead the file out of the folder, nor hide it). Empty when
// nothing is left.
QString SafeFileNameOf(const QString &aName);

// Lower-cases character by character (simple case mapping): the result has the same length
// as the text, so positions found in it hold in the text it came from.
QString LowerCaseSameLength(const QString &aText);

// --- Hex ---------------------------------------------------------------------------------

// Each byte as two upper-case hex digits.
QString StrToHex(const QByteArray &aBytes);
// Each pair of hex digits as one byte (an odd last digit is ignored); no value when the
// text holds a character that is not a hex digit.
std::optional<QByteArray> HexToStr(const QString &aText);
