#pragma once
// The stored form of a mark flag with its short note, as one tag of an online object kept in
// step between the user's machines: the flag's number, then ";" and the note with its markup
// characters escaped. The messages', the notes' and the flag picker's tags share it.
#include "platform/WinTypes.h"

#include <QString>

// "" for none; "2"; "1;a &lt; b".
QString AttentionToTagText(Byte aValue, const QString &aNote);
// Reads the stored form back: a text that is no number gives 0.
void AttentionFromTagText(const QString &aText, Byte &aValue, QString &aNote);
