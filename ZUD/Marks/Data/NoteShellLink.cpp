// A note's desktop launcher.
#include "ZUD/Marks/Data/NoteShellLink.h"

#include "SDK/ShellLink.h"
#include "ZUD/Marks/Data/ControlNotepad.h"

#include <QFileInfo>

// Each forbidden character becomes one blank, so "A/B" gives "A B". Trimming serves only the
// emptiness test: the returned name keeps its outer blanks, and a caption of forbidden characters
// alone gets the placeholder.
QString NoteShellLinkName(const QString &aCaption)
{
    QString name = aCaption;
    for (const QChar c : QStringLiteral("\\/?:*\"<>|"))
        name.replace(c, QLatin1Char(' '));
    return name.trimmed().isEmpty() ? QStringLiteral("Название не указано") : name;
}

bool CreateNoteShellLink(const TOneNote &aNote, const QString &aProgram, const QString &aPath, const QString &aIconFolder,
                         QString &aResult, QString &aError)
{
    aError.clear();
    const QFileInfo place(aPath);
    // Colour 3 gives "ZZZ_NOTE_C3"; 5 and above fall back to "ZZZ_NOTE_C0".
    const QString icon = QStringLiteral("ZZZ_NOTE_C") + QString::number(aNote.Color() >= 5 ? 0 : aNote.Color());
    if (CreateShellLink(aProgram, place.absolutePath(), aIconFolder, aResult,
                        {QStringLiteral("-EDITNOTE=") + QString::number(aNote.ID())}, place.fileName(), icon))
        return true;
    aError = QStringLiteral("Не удалось создать ярлык \"%1\"").arg(aPath);
    return false;
}
