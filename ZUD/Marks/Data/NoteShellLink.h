#pragma once
// A desktop launcher of a note: a file the user places where he likes that opens the note's
// editor in this program ("-EDITNOTE=<id>").
#include <QString>

class TOneNote;

// The launcher's proposed file name: the caption with \ / ? : * " < > | blanked, "Название не
// указано" for an empty caption.
QString NoteShellLinkName(const QString &aCaption);
// Writes the launcher at aPath (the file the user chose; ".desktop" appended when missing):
// it starts aProgram (this program's file) with "-EDITNOTE=<id>" and shows the note's
// picture "ZZZ_NOTE_C<colour>" from aIconFolder (a theme name when the folder has none).
// aResult: the launcher's path; on failure false and aError says which file could not be
// made ("Не удалось создать ярлык \"<path>\"").
bool CreateNoteShellLink(const TOneNote &aNote, const QString &aProgram, const QString &aPath, const QString &aIconFolder,
                         QString &aResult, QString &aError);
