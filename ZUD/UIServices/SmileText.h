#pragma once
// Text with smiley and emoji codes: finding the next code, inserting typed text into a rich
// edit with the codes as pictures, and reading an edit's range back with each picture as
// its code. (Laying such text out in a view is AddTextWithSmiles, KytLinks.h.) Main thread
// only.
#include "platform/WinTypes.h"

#include <QString>
#include <QStringView>

class TControl;
class TSmiles;
class TEmojis;

// The tables that turn codes into pictures for these switches: a table is given only when
// its switch, the user's option and the loaded table are all on. Both null: no pictures.
struct TSmileTables
{
    TSmiles *Smiles = nullptr;
    TEmojis *Emojis = nullptr;
    bool Any() const { return Smiles || Emojis; }
};
TSmileTables SmileTablesFor(bool aSmileys, bool aEmoji);

// The next code at or after aFrom: its position and length, and which entry (aSmile: a
// smiley's table index, else -1; aEmoji: an emoji's table index, else -1). At a first
// character of a smiley the smileys are tried in table order, else at a "[" the emoji:
// the first match in table order wins, not the longest. False when no code is left.
bool FindNextSmileCode(QStringView aText, qsizetype aFrom, const TSmileTables &aTables, qsizetype &aPos,
                       qsizetype &aLen, Integer &aSmile, Integer &aEmoji);

// Inserts text at the caret of a rich edit: the codes as pictures when the user shows them,
// the rest as plain text over the selection.
void InsertTextWithSmiles(TControl *aRichEdit, const QString &aText);

// The text of [aStart, aStart + aCount) of an edit (aCount < 0: to the end; 0: nothing): a
// rich edit's pictures come back as their codes (a picture of no code as a space); line
// breaks become CR LF and control characters other than tab, LF and CR are dropped.
void GetEditTextRange(TControl *aEdit, Integer aStart, Integer aCount, QString &aText);
