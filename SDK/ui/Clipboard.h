#pragma once
// The clipboard as the rest of the program uses it: text in and out, and whether a text or
// a picture can be pasted. Main thread only: the clipboard belongs to the GUI thread.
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
