#pragma once
// How texts become bytes and back.
//
// Wire text form: texts leave the program as UTF-8, with the byte-order mark EF BB BF in
// front when they hold anything beyond ASCII; byte strings that arrive are read as UTF-8
// when they begin with the mark or with "{" (JSON), as Windows-1251 otherwise.
// Inside the program ©, ®, and every character from U+2000 upward are carried as escapes
// "[\u" + upper-case hexadecimal code point (at least four digits) + "/]", because the text
// controls do not show them well; the escapes become real characters again whenever a text
// is written out. Variation selectors U+FE00..U+FE0F are dropped on reading.
//
// Also here: our own Windows-1251 table (both ways), base64, URL percent-coding and
// Punycode host names for display.
#include "platform/CodePage1251.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The three bytes of the UTF-8 byte-order mark.
extern const QByteArray kUtf8Bom;

// The UTF-8 bytes of the text with every valid escape replaced by the UTF-8 bytes of its
// code point; with the byte-order mark in front when the text held any non-ASCII character
// or an escape was replaced. Pure ASCII without escapes gives plain ASCII bytes.
// Never writes invalid UTF-8: an unpaired surrogate is written as "?", and an escape that
// names no Unicode character (a surrogate, or a value above U+10FFFF) stays as its text.
QByteArray StringToUtf8WithBOM(const QString &aText);

// Reads received bytes: UTF-8 (with escapes for escape-worthy characters) when they begin
// with "{" (2 bytes or more) or with the byte-order mark (3 bytes or more), Windows-1251
// otherwise. Malformed UTF-8 becomes "?"; never reads past the end.
QString Utf8OrAnsiToString(QByteArrayView aBytes);

// Reads a text of aLength bytes from aBuffer at the 0-based byte aPosition and advances the
// position by the length. Raises Exception "Длина строки превышает максимальное значение"
// when the length exceeds aMaxLength, is negative, or would reach past the buffer; the
// position is unchanged then. A length of 0 gives the empty text and leaves the position.
void ReadBufString(QByteArrayView aBuffer, Int64 &aPosition, QString &aText, Int64 aLength, Int64 aMaxLength);

// Replaces every valid escape by its character (a surrogate pair above U+FFFF); escapes that
// name no Unicode character stay as they are. True when at least one was replaced.
bool DecodeUnicodeEscapes(QString &aText);

// Windows-1251 both ways: WideToCP1251 / CP1251ToWide in platform/CodePage1251.h.

// Percent-encodes a text for a URL: space as "+", letters, digits and ! # $ % * , - . / : ;
// @ [ ] _ ~ kept, every other character as the "%XX" escapes (upper-case) of its UTF-8
// bytes; a lone surrogate half as those of U+FFFD.
QString UrlEncodeCyr(const QString &aText);
// Decodes "%xx" sequences and "+" and reads the result as strict UTF-8; the input unchanged
// when it held no "%xx" sequence or the bytes are no valid UTF-8.
QString UrlDecodeUtf8(const QString &aText);
// Strict UTF-8: false for any malformed or overlong sequence, surrogate, U+FFFE/U+FFFF,
// value above U+10FFFF or stray continuation byte (aText is then empty).
bool Utf8ToWideStrict(QByteArrayView aBytes, QString &aText);

// Decodes one Punycode label (the part after "xn--"). On failure: "xn--" + label when
// aKeepPrefix is set, else the label itself.
QString PunycodeLabelToText(const QString &aLabel, bool aKeepPrefix);
// The text with every "xn--" label turned into Unicode (failed labels keep their "xn--").
QString DecodePunycodeLabels(const QString &aText);
// A readable form of an address for display: percent-decoded, then Punycode-decoded.
QString DecodeUrlForDisplay(const QString &aUrl);

// Standard base64 with "=" padding and no line breaks: exactly 4 * ceil(n / 3) characters.
QString Base64Encode(QByteArrayView aBytes);
// Skips characters outside the alphabet; stops at padding; a short group at the end is
// ignored.
QByteArray Base64Decode(const QString &aText);

// The value of a hexadecimal digit (either case); -1 for any other character.
int HexDigit(char16_t c);
