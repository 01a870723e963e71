#pragma once
// The clipboard as the rest of the program uses it: text in and out, and whether a text or
// a picture can be pasted. Main thread only: the clipboard belongs to the GUI thread.
#include <QByteArray>
#include <QString>

// True when the clipboard holds a non-empty text; false also when it cannot be read.
bool ClipboardHasText() noexcept;
// True when the clipboard offers a picture; false also when it cannot be read.
bool ClipboardHasPicture() noexcept;
// Put and take text. Raise Exception when the clipboard cannot be reached (no GUI
// application, or a call from another thread than the main one).
void SetClipboardText(const QString &aText);
QString GetClipboardText();
// Puts the text on the clipboard in place of what was there. Returns the empty text on
// success, "!!! SetClipboardTextInUnicode Exception = " and the failure's message when
// placing it failed; raises only when the clipboard cannot be reached at all.
QString SetClipboardTextInUnicode(const QString &aText);
// Puts a text and, in the same copy, data of the program's own under a MIME type: a place
// that knows the type takes the data, any other the text. Raises as SetClipboardText.
void SetClipboardTextAndData(const QString &aText, const QString &aMimeType, const QByteArray &aData);
// The clipboard's data under a MIME type; empty when there is none, when it is larger than
// aMaxSize bytes or when the clipboard cannot be read.
QByteArray GetClipboardData(const QString &aMimeType, qsizetype aMaxSize) noexcept;
