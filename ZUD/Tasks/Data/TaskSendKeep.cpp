/*
 * Keeps one TASK_SEND row per composed send and moves it from unanswered, with content and both
 * ids 0, to answered, with ids and NULL content. KeepTaskSend inserts the row, ResolveTaskSend
 * finds it again by its content, and the deletions touch unanswered rows only. The table must
 * exist before the other calls. ResolveTaskSend takes no THistoryDBGuard of its own, unlike the
 * other calls, since it runs within the caller's transaction.
 */
#include "ZUD/Tasks/Data/TaskSendKeep.h"

#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/UnitHistory.h"

#include <QString>

namespace {

// TS_CONTENT: the message as base64 text while unanswered, NULL once the server ids are known.
const char *const kCreateTaskSend =
    "CREATE TABLE TASK_SEND (TS_ID INTEGER PRIMARY KEY AUTOINCREMENT, TS_DATE INTEGER DEFAULT 0, "
    "TS_CONTENT TEXT, TS_SERID INTEGER DEFAULT 0, TS_NUMID INTEGER DEFAULT 0)";

QString ContentText(const QByteArray &aContent)
{
    // Base64 is plain ASCII, so nothing is lost in the text column, and equal bytes give equal
    // text for the lookups by content.
    return QString::fromLatin1(aContent.toBase64());
}

int Exec(TADOSimpleBridge &aBridge, const QString &aSQL, const TSQLParams &aParams)
{
    bool duplicate = false;
    return aBridge.ExecuteSQLC(aSQL, duplicate, aParams);
}

} // namespace

void EnsureTaskSendTable(TADOSimpleBridge &aBridge)
{
    THistoryDBGuard guard;
    if (!aBridge.ColumnExist(QStringLiteral("TASK_SEND"), QString()))
        aBridge.ExecuteSQL(QString::fromLatin1(kCreateTaskSend), QStringLiteral("TASK_SEND"));
}

Integer KeepTaskSend(TADOSimpleBridge &aBridge, const QByteArray &aContent, Cardinal aDate)
{
    THistoryDBGuard guard;
    if (aContent.isEmpty() ||
        Exec(aBridge, QStringLiteral("INSERT INTO TASK_SEND (TS_DATE, TS_CONTENT) VALUES (?, ?)"),
             {qint64(aDate), ContentText(aContent)}) != 1)
        return 0;
    // The same content may be kept more than once; ids only grow, so the highest one is the row
    // just inserted.
    return aBridge.ExecuteGetOneInt(QStringLiteral("SELECT MAX(TS_ID) FROM TASK_SEND WHERE TS_CONTENT=?"), 0,
                                    {ContentText(aContent)});
}

void ForgetTaskSend(TADOSimpleBridge &aBridge, Integer aRowID)
{
    THistoryDBGuard guard;
    // The id conditions keep a row that has been answered in the meantime, even when its row id is
    // passed.
    Exec(aBridge, QStringLiteral("DELETE FROM TASK_SEND WHERE TS_ID=? AND TS_SERID=0 AND TS_NUMID=0"), {aRowID});
}

bool ResolveTaskSend(TADOSimpleBridge &aBridge, const QByteArray &aContent, Cardinal aSerID, Cardinal aNumID)
{
    // The ids passed must not both be 0, since that pair marks an unanswered row.
    if (aContent.isEmpty())
        return false;
    // A copy that comes again finds its send answered already.
    if (aBridge.ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM TASK_SEND WHERE TS_SERID=? AND TS_NUMID=?"), 0,
                                 {qint64(aSerID), qint64(aNumID)}) > 0)
        return true;
    // Of two equal sends in rows 4 and 7, the first answer takes 4 and the next, with other ids,
    // takes 7. When nothing matches, MIN gives NULL, no row is updated and the result is false.
    return Exec(aBridge,
                QStringLiteral("UPDATE TASK_SEND SET TS_SERID=?, TS_NUMID=?, TS_CONTENT=NULL WHERE TS_ID=(SELECT MIN(TS_ID) "
                               "FROM TASK_SEND WHERE TS_CONTENT=? AND TS_SERID=0 AND TS_NUMID=0)"),
                {qint64(aSerID), qint64(aNumID), ContentText(aContent)}) == 1;
}

std::vector<std::pair<Cardinal, Cardinal>> LoadCreatedTaskIDs(TADOSimpleBridge &aBridge)
{
    THistoryDBGuard guard;
    std::vector<std::pair<Cardinal, Cardinal>> ids;
    aBridge.ForEachRow(QStringLiteral("SELECT TS_SERID, TS_NUMID FROM TASK_SEND WHERE TS_SERID<>0 OR TS_NUMID<>0 "
                                      "ORDER BY TS_ID"),
                       {}, [&ids](const TBridgeRow &aRow) {
                           ids.emplace_back(aRow.GetCardinalField(0), aRow.GetCardinalField(1));
                           return true;
                       });
    return ids;
}

int CountUnansweredTaskSends(TADOSimpleBridge &aBridge)
{
    THistoryDBGuard guard;
    return aBridge.ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM TASK_SEND WHERE TS_SERID=0 AND TS_NUMID=0"), 0);
}

void PruneTaskSends(TADOSimpleBridge &aBridge, Cardinal aNow)
{
    // Cardinal is unsigned, so a smaller aNow would wrap in the subtraction and make nearly every
    // date look old. At 1700000000 the limit is 1697408000, 30 days earlier.
    if (aNow <= kTaskSendKeepSeconds)
        return;
    THistoryDBGuard guard;
    Exec(aBridge, QStringLiteral("DELETE FROM TASK_SEND WHERE TS_SERID=0 AND TS_NUMID=0 AND TS_DATE<?"),
         {qint64(aNow - kTaskSendKeepSeconds)});
}
