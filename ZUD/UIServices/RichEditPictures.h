#pragma once
// Pictures in rich edits: a bitmap goes into the edit at the caret as one text position
// carrying a number (its user value), and a range of the edit's text is read back with each
// picture replaced by the text its number stands for (the smiley's code, the emoji's
// escape), so nothing the user put in is lost when the text is sent or copied.
// Main thread only.
#include "platform/WinTypes.h"

#include <QString>

class TBitmap;

// The text for a picture's user value.
using TRichEditObjectText = QString (*)(qint32 aUserValue);

// Inserts a copy of the bitmap at the caret of the edit window with the user value; the
// caller keeps its bitmap. An edit without pictures gets nothing and no error.
void InsertBitmapIntoRichEdit(HWND aWnd, const TBitmap *aBitmap, Integer aUserValue);
// The text of [aStart, aStart + aLength) (a negative length: to the end) with each picture
// replaced by aObjectText(its user value). A picture at aStart + aLength still counts as
// inside the range, as callers that end a range on a picture expect. Without aObjectText
// the pictures stay as their object characters.
void RichEditRangeToText(HWND aWnd, Integer aStart, Integer aLength, QString &aText, TRichEditObjectText aObjectText);
// The plain text of a range (a negative length: to the end); the empty text on any failure.
void RichEditGetTextRange(HWND aWnd, Integer aStart, Integer aLength, QString &aText);
