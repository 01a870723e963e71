/*
 * Opens a local database through its bridge and leads the user through a repair when the file is
 * damaged. ShellTryOpenDB prepares the folder and calls ShellOpenOnce; only the error
 * DB_ERROR_BROKEN leads on to ShellRepairAndOpen, which tries the opening again. The day number
 * from ShellToday decides whether an opening also compacts the file. Callers get a plain bool,
 * with the details in the log and in dialogs.
 */
#include "ZUD/Shell/Data/ShellDatabases.h"

#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Shell/Data/ShellDialogs.h"
#include "platform/DateTime.h"
#include "platform/SQLiteDB.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

// ShellTryOpenDB calls this once per opening, so the compact check and the mark set afterwards use
// the same day even across midnight.
TShellDayClock ShellToday = &ShellTodayNow; // static: test hook

Integer ShellTodayNow()
{
    // The whole part is the day and the fraction the time: 45000.10 and 45000.75 both give 45000.
    return static_cast<Integer>(std::floor(Now()));
}

QString BridgeTypeDisplayName(TBridgesType aType)
{
    // The words are in the genitive to fit after "База данных" in the messages; any type other
    // than btCatalog is named as the history.
    return aType == btCatalog ? QStringLiteral("каталогов") : QStringLiteral("истории");
}

namespace {

const QString kAppCloses = QStringLiteral("Приложение закрывается.");

// ooRefused means the bridge returned false and the user has been told; a damaged file arrives as
// an exception instead.
enum TOpenOutcome { ooOpened, ooRefused };

void ShellSay(TShellDialogs &aDialogs, const QString &aText)
{
    Log(aText);
    aDialogs.ShowMessage(aText);
}

// One opening: raises what the bridge raises (a damaged file among it).
TOpenOutcome ShellOpenOnce(TADOSimpleBridge &aBridge, bool aCompact, Integer aToday, TShellDialogs &aDialogs)
{
    if (!aBridge.TryOpenDB(aCompact)) {
        ShellSay(aDialogs, aBridge.LastError() + QStringLiteral(".\r\n") + kAppCloses);
        return ooRefused;
    }
    // Marked only after a successful opening, so a compaction that failed is tried again at the
    // next opening.
    if (aCompact)
        SetDBCompactMark(aBridge.DBFileName(), aToday);
    return ooOpened;
}

bool ShellRepairAndOpen(TADOSimpleBridge &aBridge, TBridgesType aBType, bool aCompact, Integer aToday, TShellDialogs &aDialogs)
{
    const QString name = BridgeTypeDisplayName(aBType);
    const QString question = aBridge.LastError() + QStringLiteral(".\r\n") + QStringLiteral("База данных ") + name +
                             QStringLiteral(" повреждена. Пробовать отремонтировать?");
    Log(question);
    if (!aDialogs.AskYesNo(question)) {
        Log(QStringLiteral("Пользователь отказался ремонтировать базу данных ") + name + QStringLiteral(". ") + kAppCloses);
        return false;
    }
    // After a successful repair an opening that raises is only logged, and no second repair is
    // offered.
    if (aBridge.RepairDB()) {
        try {
            return ShellOpenOnce(aBridge, aCompact, aToday, aDialogs) == ooOpened;
        } catch (...) {
            Log(aBridge.LastError() + QStringLiteral("."));
            return false;
        }
    }
    Log(aBridge.LastError() + QStringLiteral("."));
    // Opening is tried even though the repair failed. If it works, the user is told that the
    // content will be restored automatically.
    try {
        if (ShellOpenOnce(aBridge, aCompact, aToday, aDialogs) == ooOpened) {
            ShellSay(aDialogs, aBType == btCatalog ? QStringLiteral("База данных каталогов будет восстановлена автоматически")
                                                   : QStringLiteral("История будет восстановлена автоматически"));
            return true;
        }
        return false;
    } catch (...) {
        // Goes on to the final message. A refusal has returned above, because ShellOpenOnce has
        // already shown its own.
        LogException(QStringLiteral("ShellRepairAndOpen"), std::current_exception());
    }
    ShellSay(aDialogs, QStringLiteral("Нет возможности восстановить базу данных ") + name + QStringLiteral(". ") + kAppCloses);
    return false;
}

} // namespace

bool ShellTryOpenDB(TADOSimpleBridge &aBridge, TBridgesType aBType, TShellDialogs &aDialogs)
{
    try {
        const Integer today = ShellToday();
        const QString file = aBridge.DBFileName();
        // Compacts at most once a day per file: a mark equal to today's number means it has been
        // done.
        const bool compact = !IsDBCompactMarkEqual(file, today);
        const QString folder = QFileInfo(file).absolutePath();
        const QString adminHint = QStringLiteral(". Обратитесь к администратору. \r\n") + kAppCloses;
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
            ShellSay(aDialogs, QStringLiteral("Нет возможности создать папку \"") + folder + QLatin1Char('"') + adminHint);
            return false;
        }
        // A failure here is only logged and the opening goes on, unlike the access check below,
        // which ends it.
        if (!KeepDataFolderPrivate(folder))
            Log(QStringLiteral("The folder could not be made the user's alone: ") + folder);
        QString why;
        if (!CheckFolderAccess(folder, why)) {
            ShellSay(aDialogs, QStringLiteral("Отсутствуют права на папку \"") + folder + QLatin1Char('"') + adminHint);
            return false;
        }
        try {
            return ShellOpenOnce(aBridge, compact, today, aDialogs) == ooOpened;
        } catch (...) {
            Log(aBridge.GetLastExErrorAsStr());
            // The handler catches any type, so the kind of error is taken from the bridge and not
            // from the exception.
            if (aBridge.GetLastExErrorAsInt() == DB_ERROR_BROKEN)
                return ShellRepairAndOpen(aBridge, aBType, compact, today, aDialogs);
            Log(aBridge.LastError() + QStringLiteral(".\r\n") + kAppCloses);
            return false;
        }
    } catch (...) {
        // Also catches what the inner handler raises, such as an exception from a dialog during
        // the repair.
        LogException(QStringLiteral("TryOpenDB "), std::current_exception());
        return false;
    }
}
