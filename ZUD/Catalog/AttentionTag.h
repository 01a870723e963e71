#pragma once
// The stored forms of a mark's flag and of its reminder in online objects kept in step
// between the user's machines.
//
// The flag's form with its short note, as one tag of an online object kept in
// step between the user's machines: the flag's number, then ";" and the note with its markup
// characters escaped. The messages', the notes' and the flag picker's tags share it.
#include "platform/WinTypes.h"

#include <QString>

// "" for none; "2"; "1;a &lt; b".
QString AttentionToTagText(Byte aValue, const QString &aNote);
// Reads the stored form back: a text that is no number gives 0.
void AttentionFromTagText(const QString &aText, Byte &aValue, QString &aNote);

class TOnlineObjInfo;

// A reminder under one tag: the time (Unix seconds, 0 for none) as the tag's number and its
// text, escaped, under "xmsg" + the tag. Written in one update of the object.
void ReminderFromTags(TOnlineObjInfo &aObject, const QString &aTag, Int64 &aDate, QString &aText);
void ReminderToTags(TOnlineObjInfo &aObject, const QString &aTag, Cardinal aDate, const QString &aText);
