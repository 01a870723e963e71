/*
 * Keeps the user's tasks in the local history database and in memory, and brings both up to date
 * from task messages. Live messages, receipts, answers about wanted tasks and the user's own
 * finished sends meet in StoreOne, which reads the buffer, checks the change, writes the tables in
 * one transaction and then reloads the task's record. HISTORY holds the messages themselves, so a
 * task can be made again from them when one arrives late. SetHistoryBridge has to give an open
 * database before anything is stored. Listeners hear of a change after its commit, once per
 * message or once per batch.
 */
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/Tasks/Data/TaskSendKeep.h"
#include "ZUD/Tasks/Data/TaskChangeRights.h"
#include "ZUD/Tasks/Data/TaskOneMsg.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "platform/Streams.h"

#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/UnitOnlineObj.h"
#include "TCPClient/KYTMsgStream.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "platform/DateTime.h"

#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>

namespace {

// Positions 0 to 27 are the record's (TTaskMsg::LoadFromRecordSet); what follows keeps the
// lists of the task as they came in its messages.
const char *const kCreateTasks =
    "CREATE TABLE TASKS (TASK_SERID INTEGER NOT NULL, TASK_NUMID INTEGER NOT NULL, TASK_IS_NEW INTEGER DEFAULT 0, "
    "TASK_IS_MY INTEGER DEFAULT 0, TASK_RIGHTS INTEGER DEFAULT 0, TASK_PRIORITY INTEGER DEFAULT 1, "
    "TASK_DATE_REMIND INTEGER DEFAULT 0, TASK_DATE_READ INTEGER DEFAULT 0, TASK_DATE_CREATED INTEGER DEFAULT 0, "
    "TASK_DATE_MODIFY INTEGER DEFAULT 0, TASK_DATE_START INTEGER DEFAULT 0, TASK_DATE_END INTEGER DEFAULT 0, "
    "TASK_CATEGORY_ID INTEGER DEFAULT 0, TASK_ASSIGN_COUNT INTEGER DEFAULT 0, TASK_SUBJECT TEXT DEFAULT '', "
    "TASK_SENDER_ID INTEGER DEFAULT 0, TASK_CUSTOMER_ID INTEGER DEFAULT 0, TASK_EXECUTOR_ID INTEGER DEFAULT 0, "
    "TASK_STATE INTEGER DEFAULT 0, TASK_STATUS INTEGER DEFAULT 80, TASK_DATE_BEGIN INTEGER DEFAULT 0, "
    "TASK_SPECTATORS_ID INTEGER DEFAULT 0, TASK_PARCOUNT INTEGER DEFAULT 0, TASK_DONEPARCOUNT INTEGER DEFAULT 0, "
    "TASK_WATCHOFF_ID INTEGER DEFAULT 0, TASK_KEYWORDS_ID INTEGER DEFAULT 0, TASK_TESTER_ID INTEGER DEFAULT 0, "
    "TASK_GRID INTEGER DEFAULT 0, TASK_SPECTATORS TEXT DEFAULT '', TASK_CATEGORIES TEXT DEFAULT '', "
    "TASK_KEYWORDS TEXT DEFAULT '', TASK_WATCHOFF TEXT DEFAULT '', TASK_ATTENTION INTEGER DEFAULT 0, "
    "TASK_REMIND_ACK INTEGER DEFAULT 0, PRIMARY KEY (TASK_SERID, TASK_NUMID))";
// MSG_PAR_STATUS is 0 for a message that is not a par; from 100 a row counts as a par and from 200
// as a done one. MSG_MOD_DATE stays 0 until the first edit. The first message of a task has the
// task's own ids in MSG_TASK_SERID and MSG_TASK_NUMID.
const char *const kCreateHistory =
    "CREATE TABLE HISTORY (MSG_SERID INTEGER NOT NULL, MSG_NUMID INTEGER NOT NULL, MSG_TASK_SERID INTEGER NOT NULL, "
    "MSG_TASK_NUMID INTEGER NOT NULL, MSG_SENDER_ID INTEGER DEFAULT 0, MSG_DATE_CREATED INTEGER DEFAULT 0, "
    "MSG_XML TEXT, MSG_PAR_NAME TEXT DEFAULT '', MSG_PAR_STATUS INTEGER DEFAULT 0, MSG_MOD_DATE INTEGER DEFAULT 0, "
    "MSG_MOD_USER_ID INTEGER DEFAULT 0, MSG_PAR_EXECID INTEGER DEFAULT 0, MSG_PAR_CURREXECID INTEGER DEFAULT 0, "
    "OPERATION_INCREMENT_ID INTEGER DEFAULT 0, MSG_QT_TYPE INTEGER DEFAULT 0, PRIMARY KEY (MSG_SERID, MSG_NUMID))";
// The columns a HISTORY table of an older version lacks.
const char *const kHistoryLateColumns[] = {"MSG_MOD_USER_ID", "MSG_PAR_EXECID", "MSG_PAR_CURREXECID",
                                           "OPERATION_INCREMENT_ID"};
// The next value of the rows' change counter.
const char *const kNextIncrement = "(SELECT IFNULL(MAX(OPERATION_INCREMENT_ID), 0) + 1 FROM HISTORY)";
const char *const kIndexHistory = "CREATE INDEX HISTORY_TASK ON HISTORY (MSG_TASK_SERID, MSG_TASK_NUMID)";
// No primary key here: a message edited three times has three rows, one for each version it lost.
const char *const kCreateEdited =
    "CREATE TABLE TASK_EDITED (TE_SERID INTEGER NOT NULL, TE_NUMID INTEGER NOT NULL, TE_DATEPOST INTEGER DEFAULT 0, "
    "TE_USERID INTEGER DEFAULT 0, TE_CONTENT TEXT)";
// The tasks asked for and not yet received (a message of a task unknown here came).
const char *const kCreateWanted =
    "CREATE TABLE TASK_WANTED (TW_SERID INTEGER NOT NULL, TW_NUMID INTEGER NOT NULL, PRIMARY KEY (TW_SERID, TW_NUMID))";
// TRI_STATUS is 1 while a read mark waits to be sent and 2 once the session took it. TRI_DATE is
// the date the mark was made with; a mark with an earlier or equal date does not replace it.
const char *const kCreateReadI =
    "CREATE TABLE TASK_READ_I (TRI_SERID INTEGER NOT NULL, TRI_NUMID INTEGER NOT NULL, TRI_STATUS INTEGER DEFAULT 0, "
    "TRI_DATE INTEGER DEFAULT 0, PRIMARY KEY (TRI_SERID, TRI_NUMID))";

// Fields are read by position. LoadFromRecordSet takes 0 to 27, while LoadTasks and ReloadTask
// both read 28 to 34 themselves: spectators 28, reminder 29, categories 30, keywords 31, watch-off
// 32, attention 33, reminder notice 34. A new column belongs at the end and in both of those
// methods.
const char *const kSelectTasks =
    "SELECT TASK_SERID, TASK_NUMID, TASK_IS_NEW, TASK_IS_MY, TASK_RIGHTS, TASK_PRIORITY, TASK_DATE_REMIND, "
    "TASK_DATE_READ, TASK_DATE_CREATED, TASK_DATE_MODIFY, TASK_DATE_START, TASK_DATE_END, TASK_CATEGORY_ID, "
    "TASK_ASSIGN_COUNT, TASK_SUBJECT, TASK_SENDER_ID, TASK_CUSTOMER_ID, TASK_EXECUTOR_ID, TASK_STATE, TASK_STATUS, "
    "TASK_DATE_BEGIN, TASK_SPECTATORS_ID, TASK_PARCOUNT, TASK_DONEPARCOUNT, TASK_WATCHOFF_ID, TASK_KEYWORDS_ID, "
    "TASK_TESTER_ID, TASK_GRID, TASK_SPECTATORS, TASK_DATE_REMIND, TASK_CATEGORIES, TASK_KEYWORDS, TASK_WATCHOFF, "
    "TASK_ATTENTION, TASK_REMIND_ACK FROM TASKS";

int Exec(TADOSimpleBridge *aBridge, const QString &aSQL, const TSQLParams &aParams)
{
    // The duplicate flag is asked for by the bridge but not passed on; callers go by the returned
    // number, which they take as the count of rows changed.
    bool duplicate = false;
    return aBridge->ExecuteSQLC(aSQL, duplicate, aParams);
}

bool TableReadable(TADOSimpleBridge &aBridge, const char *aTable)
{
    return aBridge.ColumnExist(QString::fromLatin1(aTable), QString());
}

// User ids of a list text: numbers separated by "," or ";" (anything else skipped).
std::vector<Integer> IdList(const QString &aText)
{
    std::vector<Integer> ids;
    const QStringView text(aText);
    qsizetype start = 0;
    // Runs one step past the end, so the last number is closed like the others. "5, 7;x;5" gives 5
    // and 7: x is no number and the second 5 is a repeat. Zero and negative ids are dropped as
    // well.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != QLatin1Char(',') && text[i] != QLatin1Char(';'))
            continue;
        bool ok = false;
        const Integer id = text.mid(start, i - start).trimmed().toInt(&ok);
        if (ok && id > 0 && std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
        start = i + 1;
    }
    return ids;
}

// The first par line without id of a pars text: its name and status (100 when none).
bool OwnPar(const TXMLTaskMsg &aXml, QString &aName, Integer &aStatus)
{
    if (!aXml.Has(xtt_pars))
        return false;
    aName = aXml.ParName();
    // A par may come with a name and no status; it is then a par with status 100. With neither a
    // name nor a plain status the result is false, and the message is stored as no par of its own.
    bool found = aXml.ParsXML().contains(QLatin1String("<parname>"));
    aStatus = 100;
    const QString &pars = aXml.ParsXML();
    // Only the bare tag is matched. A status change of another par carries an id inside the tag,
    // so it does not match here and is left to ParChanges.
    const qsizetype at = pars.indexOf(QLatin1String("<parstatus>"));
    if (at >= 0) {
        const qsizetype end = pars.indexOf(QLatin1String("</parstatus>"), at);
        if (end > at) {
            bool ok = false;
            // 11 is the length of "<parstatus>", so the slice is what stands between the tags:
            // "<parstatus>200</parstatus>" gives 200. Text that is not a number leaves 100 in
            // place, yet the message still counts as a par.
            const Integer v = QStringView(pars).mid(at + 11, end - at - 11).toInt(&ok);
            if (ok)
                aStatus = v;
            found = true;
        }
    }
    return found;
}

// Status changes of other pars: "<parstatus id="s:n">v</parstatus>".
// An edit of the message aIds (its ids, then its task's) by aEditor at aTime: the version it
// had (its XML, with the time and author of that version) goes to TASK_EDITED, and its XML
// takes the new message text. An edit of a message not in the task changes nothing.
void ApplyEdit(TADOSimpleBridge *aBridge, const TSQLParams &aIds, Cardinal aEditor, Cardinal aTime,
               const QString &aNewText)
{
    bool found = false;
    QString xml;
    qint64 versionDate = 0, versionUser = 0;
    aBridge->ForEachRow(QStringLiteral("SELECT MSG_XML, MSG_MOD_DATE, MSG_MOD_USER_ID, MSG_DATE_CREATED, MSG_SENDER_ID "
                                       "FROM HISTORY WHERE MSG_SERID=? AND MSG_NUMID=? AND MSG_TASK_SERID=? AND "
                                       "MSG_TASK_NUMID=?"),
                        aIds, [&](const TBridgeRow &aRow) {
                            found = true;
                            xml = aRow.GetStrField(0);
                            // MSG_MOD_DATE other than 0 means the text on hand is itself an edit,
                            // so its date and author are in fields 1 and 2. For a message never
                            // edited they are its creation date and sender, in fields 3 and 4.
                            const bool edited = aRow.GetIntField(1) != 0;
                            versionDate = aRow.GetCardinalField(edited ? 1 : 3);
                            versionUser = aRow.GetCardinalField(edited ? 2 : 4);
                            return false;
                        });
    // A late edit older than the version the message has now changes nothing.
    if (!found || versionDate > aTime)
        return;
    // The old version is written away before the row is overwritten. Message 5:20 created at 100
    // and edited at 300 leaves a version dated 100; an edit at 400 then leaves one dated 300,
    // while one at 250 arriving after that is ignored.
    Exec(aBridge,
         QStringLiteral("INSERT INTO TASK_EDITED (TE_SERID, TE_NUMID, TE_DATEPOST, TE_USERID, TE_CONTENT) "
                        "VALUES (?, ?, ?, ?, ?)"),
         {aIds[0], aIds[1], versionDate, versionUser, xml});
    // Only the message text is replaced; the other elements of the stored XML, such as its pars,
    // stay as they came.
    TXMLTaskMsg edited;
    edited.LoadFromStr(xml);
    edited.SetMsg(aNewText);
    // The row also takes the next change number, one above the highest in HISTORY, which marks it
    // as changed after the rows stored before.
    Exec(aBridge,
         QStringLiteral("UPDATE HISTORY SET MSG_XML=?, MSG_MOD_DATE=?, MSG_MOD_USER_ID=?, OPERATION_INCREMENT_ID=") +
             QLatin1String(kNextIncrement) +
             QStringLiteral(" WHERE MSG_SERID=? AND MSG_NUMID=? AND MSG_TASK_SERID=? AND MSG_TASK_NUMID=?"),
         TSQLParams{edited.GetXMLContent(), qint64(aTime), qint64(aEditor)} + aIds);
}

// The changes of earlier pars a message carries: the HISTORY column, the par's ids and the
// new value. A status that is not a number is logged and left out; an executor that is not
// a number reads as 0 (none).
std::vector<std::tuple<const char *, Integer, Integer, Integer>> ParChanges(const QString &aPars)
{
    std::vector<std::tuple<const char *, Integer, Integer, Integer>> changes;
    ForEachTaskXmlElement(aPars, [&](const QString &aName, const QString &aAttributes, const QString &aContent) {
        // The column is picked from fixed names and never from the message's own text, because
        // ApplyParChanges puts it straight into the SQL. Elements with other names give null and
        // are skipped.
        const char *column = aName == QLatin1String("parstatus")      ? "MSG_PAR_STATUS"
                             : aName == QLatin1String("parexctr")     ? "MSG_PAR_EXECID"
                             : aName == QLatin1String("parcurrexctr") ? "MSG_PAR_CURREXECID"
                                                                      : nullptr;
        // An element whose id cannot be read as a pair of par ids is passed over without a log
        // line.
        Integer ser = 0, num = 0;
        if (!column || !ParseParID(GetXMLAttrID(aAttributes), ser, num))
            return;
        bool ok = false;
        const Integer value = aContent.trimmed().toInt(&ok);
        if (!ok && aName == QLatin1String("parstatus")) {
            Log(QStringLiteral("par %1:%2: status \"%3\" is not a number").arg(ser).arg(num).arg(aContent.left(40)));
            return;
        }
        changes.emplace_back(column, ser, num, ok ? value : 0);
    });
    return changes;
}

} // namespace

TTasksDataServices::TTasksDataServices() = default;

TTasksDataServices::~TTasksDataServices()
{
    // Freed outside the lock: the controller's end may ask for the set.
    std::unique_ptr<TControlTasks> tasks;
    {
        std::lock_guard<std::mutex> g(TasksLock);
        tasks = std::move(Tasks);
        // Set to 0 along with the move, so that a ReleaseControlTasks that comes later finds
        // nothing to count down.
        TasksRefs = 0;
    }
}

namespace {

// The task's watch-off list after aUser switched watching off (aOff) or on again.
QString WatchOffAfter(TADOSimpleBridge *aBridge, Cardinal aTaskSer, Cardinal aTaskNum, Integer aUser, bool aOff)
{
    std::vector<Integer> off = IdList(aBridge->ExecuteGetOneStr(
        QStringLiteral("SELECT TASK_WATCHOFF FROM TASKS WHERE TASK_SERID=? AND TASK_NUMID=?"), QString(),
        {qint64(aTaskSer), qint64(aTaskNum)}));
    // The user is taken out first and added at most once, so repeating a message does not double
    // him. With "3,8" stored, user 3 switching off gives "8,3" and switching on again gives "8".
    off.erase(std::remove(off.begin(), off.end(), aUser), off.end());
    if (aOff)
        off.push_back(aUser);
    QStringList ids;
    for (Integer id : off)
        ids << QString::number(id);
    return ids.join(QLatin1Char(','));
}

// The task's participants after aUser joined it (aJoin) or left it.
QString SpectatorsAfter(TADOSimpleBridge *aBridge, Cardinal aTaskSer, Cardinal aTaskNum, Integer aUser, bool aJoin)
{
    std::vector<Integer> ids = IdList(aBridge->ExecuteGetOneStr(
        QStringLiteral("SELECT TASK_SPECTATORS FROM TASKS WHERE TASK_SERID=? AND TASK_NUMID=?"), QString(),
        {qint64(aTaskSer), qint64(aTaskNum)}));
    // Works like the watch-off list: one who joins again moves to the end instead of appearing
    // twice. "4,9" with 4 joining becomes "9,4"; with 4 leaving it becomes "9".
    ids.erase(std::remove(ids.begin(), ids.end(), aUser), ids.end());
    if (aJoin)
        ids.push_back(aUser);
    QStringList texts;
    for (Integer id : ids)
        texts << QString::number(id);
    return texts.join(QLatin1Char(','));
}

// The task's lists a message changes: categories, spectators, keywords, and the sender's
// watching switched off or on again.
void SetListColumns(TADOSimpleBridge *aBridge, const TXMLTaskMsg &aXml, Cardinal aTaskSer, Cardinal aTaskNum,
                    Integer aSender, const std::function<void(const char *, const QVariant &)> &aSet)
{
    // Categories, spectators and keywords travel as whole lists, so the message's value replaces
    // the stored one; an element that is absent leaves its column alone.
    if (aXml.Has(xtt_category_id))
        aSet("TASK_CATEGORIES", aXml.CategoryiesAsStr());
    // When the full list is given, a join or leave flag in the same message is left out below;
    // otherwise two assignments of one column would stand in the same UPDATE.
    if (aXml.Has(xtt_spectators))
        aSet("TASK_SPECTATORS", aXml.Spectators());
    if (aXml.Has(xtt_keywords))
        aSet("TASK_KEYWORDS", aXml.Keywords());
    // Watching concerns the sender alone, so the list is worked out from the stored one. If a
    // message carries both flags, switching on wins.
    if (aXml.Has(xtt_watch_off) || aXml.Has(xtt_watch_on))
        aSet("TASK_WATCHOFF", WatchOffAfter(aBridge, aTaskSer, aTaskNum, aSender,
                                            aXml.Has(xtt_watch_off) && !aXml.Has(xtt_watch_on)));
    // One who joins the task (or leaves it) is added to its participants (or taken off).
    if (!aXml.Has(xtt_spectators) && (aXml.Has(xtt_subscribe) || aXml.Has(xtt_unsubscribe)))
        aSet("TASK_SPECTATORS", SpectatorsAfter(aBridge, aTaskSer, aTaskNum, aSender, aXml.Has(xtt_subscribe)));
}

// Keeps the row's ownership bits: the task is the user's while he takes part in it, and was
// his once he took part.
void StoreOwnership(TADOSimpleBridge *aBridge, Cardinal aTaskSer, Cardinal aTaskNum, Integer aMe)
{
    // A temporary task gets only the people and the old bits from the row, and UpdateOwnership
    // works the new bits out from them. It reads the table, so it must run after UpdateTaskColumns
    // has written the people the message named.
    TTaskMsg task(static_cast<Integer>(aTaskSer), aTaskNum);
    bool found = false;
    aBridge->ForEachRow(QStringLiteral("SELECT TASK_SENDER_ID, TASK_CUSTOMER_ID, TASK_EXECUTOR_ID, TASK_TESTER_ID, "
                                       "TASK_SPECTATORS, TASK_IS_MY FROM TASKS WHERE TASK_SERID=? AND TASK_NUMID=?"),
                        {qint64(aTaskSer), qint64(aTaskNum)}, [&](const TBridgeRow &aRow) {
                            found = true;
                            task.SenderID = aRow.GetIntField(0);
                            task.CustomerID = aRow.GetIntField(1);
                            task.ExecutorID = aRow.GetIntField(2);
                            task.TesterID = aRow.GetIntField(3);
                            task.Spectators = IdList(aRow.GetStrField(4));
                            task.IsMyIsWasMy = aRow.GetIntField(5);
                            return false;
                        });
    if (!found)
        return;
    const Integer before = task.IsMyIsWasMy;
    task.UpdateOwnership(aMe);
    // Most messages leave ownership as it was; the row is written only when the bits differ.
    if (task.IsMyIsWasMy != before)
        Exec(aBridge, QStringLiteral("UPDATE TASKS SET TASK_IS_MY=? WHERE TASK_SERID=? AND TASK_NUMID=?"),
             {task.IsMyIsWasMy, qint64(aTaskSer), qint64(aTaskNum)});
}

} // namespace

void EnsureTaskTables(TADOSimpleBridge &aBridge)
{
    // Held for the whole check, so no other user of the history database that takes the guard sees
    // the tables half made. A table, column or index already there is left alone, so calling this
    // at each open changes nothing in a complete database.
    THistoryDBGuard guard;
    if (!TableReadable(aBridge, "TASKS"))
        aBridge.ExecuteSQL(QString::fromLatin1(kCreateTasks), QStringLiteral("TASKS"));
    // The users who stopped watching a task came after the first databases.
    if (!aBridge.ColumnExist(QStringLiteral("TASKS"), QStringLiteral("TASK_WATCHOFF")))
        aBridge.ExecuteSQL(QStringLiteral("ALTER TABLE TASKS ADD COLUMN TASK_WATCHOFF TEXT DEFAULT ''"), QStringLiteral("TASKS"));
    // So did the user's own attention flag, kept here so that it outlives the session.
    if (!aBridge.ColumnExist(QStringLiteral("TASKS"), QStringLiteral("TASK_ATTENTION")))
        aBridge.ExecuteSQL(QStringLiteral("ALTER TABLE TASKS ADD COLUMN TASK_ATTENTION INTEGER DEFAULT 0"), QStringLiteral("TASKS"));
    // And when the user last took notice of a task's reminder, so that one he saw is not
    // announced again after a restart.
    if (!aBridge.ColumnExist(QStringLiteral("TASKS"), QStringLiteral("TASK_REMIND_ACK")))
        aBridge.ExecuteSQL(QStringLiteral("ALTER TABLE TASKS ADD COLUMN TASK_REMIND_ACK INTEGER DEFAULT 0"), QStringLiteral("TASKS"));
    if (!TableReadable(aBridge, "HISTORY")) {
        aBridge.ExecuteSQL(QString::fromLatin1(kCreateHistory), QStringLiteral("HISTORY"));
        aBridge.ExecuteSQL(QString::fromLatin1(kIndexHistory), QStringLiteral("HISTORY"));
    }
    // The late columns must be added before the indexes below: HISTORY_TASK_OPINC names
    // OPERATION_INCREMENT_ID, and making it on a table without that column would fail.
    for (const char *column : kHistoryLateColumns)
        if (!aBridge.ColumnExist(QStringLiteral("HISTORY"), QString::fromLatin1(column)))
            aBridge.ExecuteSQL(QStringLiteral("ALTER TABLE HISTORY ADD COLUMN %1 INTEGER DEFAULT 0").arg(QLatin1String(column)),
                               QStringLiteral("HISTORY"));
    // A task's conversation opens at its newest screen, names all its pars and remembers its
    // newest change: each of them read from an index of the task's rows in that order, not by
    // going through all of them. At every open, since files of this version were written
    // without them.
    Exec(&aBridge, QStringLiteral("CREATE INDEX IF NOT EXISTS HISTORY_TASK_ORDER ON HISTORY (MSG_TASK_SERID, "
                                  "MSG_TASK_NUMID, MSG_DATE_CREATED, MSG_SERID, MSG_NUMID)"), {});
    // A partial index: SQLite uses it only for a query whose own condition implies
    // MSG_PAR_NAME<>'', so a query for the named pars has to say so.
    Exec(&aBridge, QStringLiteral("CREATE INDEX IF NOT EXISTS HISTORY_TASK_PARS ON HISTORY (MSG_TASK_SERID, "
                                  "MSG_TASK_NUMID) WHERE MSG_PAR_NAME<>''"), {});
    Exec(&aBridge, QStringLiteral("CREATE INDEX IF NOT EXISTS HISTORY_TASK_OPINC ON HISTORY (MSG_TASK_SERID, "
                                  "MSG_TASK_NUMID, OPERATION_INCREMENT_ID)"), {});
    if (!TableReadable(aBridge, "TASK_EDITED"))
        aBridge.ExecuteSQL(QString::fromLatin1(kCreateEdited), QStringLiteral("TASK_EDITED"));
    if (!TableReadable(aBridge, "TASK_READ_I"))
        aBridge.ExecuteSQL(QString::fromLatin1(kCreateReadI), QStringLiteral("TASK_READ_I"));
    if (!TableReadable(aBridge, "TASK_WANTED"))
        aBridge.ExecuteSQL(QString::fromLatin1(kCreateWanted), QStringLiteral("TASK_WANTED"));
}

TControlTasks *AcquireControlTasks()
{
    // The first caller makes the controller and later ones share it; each call needs one
    // ReleaseControlTasks. The controller is built under TasksLock, which is not recursive, so its
    // constructor must not come back here.
    TTasksDataServices &set = TTasksDataServices::Required();
    std::lock_guard<std::mutex> g(set.TasksLock);
    if (!set.Tasks)
        set.Tasks = std::make_unique<TControlTasks>();
    ++set.TasksRefs;
    return set.Tasks.get();
}

void ReleaseControlTasks()
{
    TTasksDataServices *set = TTasksDataServices::Current();
    if (!set)
        return;
    // Declared outside the locked block, so the controller is destroyed after TasksLock is
    // released; its end may then ask for the set without waiting on a lock this thread holds.
    std::unique_ptr<TControlTasks> gone;
    {
        std::lock_guard<std::mutex> g(set->TasksLock);
        // Only the release that brings the count from 1 to 0 goes on. A release without an acquire
        // leaves the count at 0.
        if (set->TasksRefs <= 0 || --set->TasksRefs > 0)
            return;
        gone = std::move(set->Tasks);
    }
}

TControlTasks *ControlTasks()
{
    // Takes no share and makes nothing: the pointer is good only while somebody holds an acquired
    // one, and it is null before the first acquire and after the last release.
    TTasksDataServices *set = TTasksDataServices::Current();
    return set ? set->Tasks.get() : nullptr;
}

// ---------------------------------------------------------------- TControlTasks

TControlTasks::TControlTasks(TComponent *aOwner) : TBaseSendKytScrObject(aOwner)
{
    // Unix seconds, the same scale as the dates in the tables. It is a member so that another
    // clock can be put in its place.
    Clock = [] { return static_cast<Cardinal>(DateTimeToUnix(Now())); };
    FMsgType = TASK_GROUP_TYPE;
    FTasks.SetIsMainList(true);
    // MarkTaskRead starts this timer anew at each mark, so several tasks read one after another
    // are reported in one packet after the last of them.
    FReadTimer.setSingleShot(true);
    FReadTimer.setInterval(kReadMarkDelayMs);
    QObject::connect(&FReadTimer, &QTimer::timeout, [this] { SendPendingReadMarks(); });
    // An interval of 0 fires when control is back in the event loop. WantTask can be called from
    // the middle of StoreOne, and the request then waits until that message is dealt with; several
    // wanted tasks also end in one request.
    FWantTimer.setSingleShot(true);
    FWantTimer.setInterval(0);
    QObject::connect(&FWantTimer, &QTimer::timeout, [this] { RequestWantedTasks(); });
}

TControlTasks::~TControlTasks()
{
    // The store holds plain pointers to tasks of FTasks, so it goes before the container does.
    FStore.reset();
    FLifetime.Close();
}

bool TControlTasks::IsOpen() const
{
    return TADOSimpleBridge::GetIsOpened(FBridge);
}

std::vector<TTaskMsg *> TControlTasks::AttentionTasks()
{
    // The pointers belong to FTasks and must not be kept over SetHistoryBridge or LoadTasks, which
    // clear it. ReloadTask updates a known task in place, so an ordinary change leaves them good.
    std::vector<TTaskMsg *> out;
    for (int i = 0; i < FTasks.Count(); ++i)
        if (TTaskMsg *t = FTasks.Item(i); t->Has(tpeFromMainList) && t->AttantionOn != 0)
            out.push_back(t);
    return out;
}

std::vector<TTaskMsg *> TControlTasks::ReminderTasks()
{
    std::vector<TTaskMsg *> out;
    for (int i = 0; i < FTasks.Count(); ++i)
        if (TTaskMsg *t = FTasks.Item(i); t->Has(tpeFromMainList) && t->DateRemind != 0)
            out.push_back(t);
    return out;
}

bool TControlTasks::GetIsBusy()
{
    // Busy while it stores or loads, or while it is still taking what the server kept for it
    // (subscribing, sending what was kept, a receipt): a task may yet change then. Offline or
    // subscribed, with every receipt taken (srsNoMoreShort), it is not.
    if (FBusy > 0)
        return true;
    // One of these states is enough to be busy, even with FBusy at 0.
    for (TSendRcvObjState s : {srsSubscribing, srsSending, srsReSending, srsFirstRcv, srsSecondRcv,
                               srsWaitingForProcessing, srsProcessing})
        if (ObjState().Contains(s))
            return true;
    return false;
}

void TControlTasks::SetHistoryBridge(TADOSimpleBridge *aBridge)
{
    // The bridge is replaced first, and then everything taken from the old database is dropped:
    // the store before the container it points into, and the stalled list, which holds pointers to
    // the same tasks.
    FBridge = aBridge;
    FStore.reset();
    FTasks.Clear();
    FHung.clear();
    FDeadlineCount = 0;
    if (IsOpen()) {
        // A failure to prepare the tables is logged and the loading still goes on, so tasks that
        // can be read are shown.
        try {
            EnsureTaskTables(*aBridge);
            EnsureTaskSendTable(*aBridge);
            PruneTaskSends(*aBridge, Clock());
        } catch (...) {
            LogException(QStringLiteral("TControlTasks.SetHistoryBridge"), std::current_exception());
        }
        LoadTasks();
    }
    // Read again from the new database; with none open the list is emptied, so ids of the former
    // one do not linger.
    FCreatedTaskIDs = IsOpen() ? LoadCreatedTaskIDs(*FBridge) : std::vector<std::pair<Cardinal, Cardinal>>();
    LoadPendingReadMarks();
    LoadWantedTasks();
    // The start of the next receipt is fixed while nothing live can have been stored yet in this
    // database by the session.
    NoteReceiptSince();
    NotifyTaskChanged(nullptr);
    // Comes last, when the tasks, the read marks, the wanted tasks and the receipt's start are in
    // place. A null bridge switches the object off.
    SetEnabled(aBridge != nullptr);
}

bool TControlTasks::LoadTasks()
{
    FStore.reset(); // it points into the container
    FTasks.Clear();
    FHung.clear();
    if (!IsOpen())
        return false;
    // Counted and not a plain flag, because busy sections may nest; GetIsBusy answers yes until
    // the last one ends.
    ++FBusy;
    try {
        THistoryDBGuard guard;
        FBridge->ForEachRow(QString::fromLatin1(kSelectTasks), {}, [this](const TBridgeRow &aRow) {
            auto task = std::make_unique<TTaskMsg>();
            // Takes positions 0 to 27; the lines after it fill what the record does not hold.
            // ReloadTask has the same lines, so the two must be changed together.
            task->LoadFromRecordSet(aRow, FCurrentUserID);
            task->Spectators = IdList(aRow.GetStrField(28));
            task->DateRemind = aRow.GetCardinalField(29);
            task->Categories = aRow.GetStrField(30);
            task->Keywords = aRow.GetStrField(31);
            task->WatchOff = IdList(aRow.GetStrField(32));
            task->AttantionOn = static_cast<Byte>(aRow.GetIntField(33));
            task->DateRemindAck = aRow.GetCardinalField(34);
            // Run after the spectators are in, since a user can own a task by taking part in it as
            // one of them.
            task->UpdateOwnership(FCurrentUserID);
            FTasks.AddTask(std::move(task));
            return true;
        });
    } catch (...) {
        // The rows read before a failure stay in the list; the counts below are then made from
        // those.
        LogException(QStringLiteral("TControlTasks.LoadTasks"), std::current_exception());
    }
    --FBusy;
    UpdateCounts();
    return true;
}

void TControlTasks::UpdateCounts()
{
    // Rebuilt from nothing each time, because time alone can make a task stalled or overdue
    // without a message. FHung holds pointers into FTasks.
    FHung.clear();
    FDeadlineCount = 0;
    const Cardinal now = Clock();
    for (int i = 0; i < FTasks.Count(); ++i) {
        TTaskMsg *t = FTasks.Item(i);
        const bool open = t->State == TASK_STATE_OPEN && t->Status() < 200;
        // Stalled means open, not done (status under 200) and without a change for more than
        // kHungDays days of 86400 seconds. A DateModify of 0 is an unknown date and does not count
        // as old.
        const bool stalled = open && t->DateModify != 0 && t->DateModify + kHungDays * 86400 < now;
        if (stalled)
            t->Include(tpeHungTask);
        else
            t->Exclude(tpeHungTask);
        if (stalled)
            FHung.push_back(t);
        // Only tasks the user executes or ordered count as overdue; one he merely watches does
        // not.
        const bool mine = t->ExecutorID == FCurrentUserID || t->CustomerID == FCurrentUserID;
        // A deadline counts from its very second: with DateEnd 1000 the task is counted at 1000
        // and not at 999. Unlike stalled tasks, postponed ones are included; a DateEnd of 0 means
        // no deadline, and constant tasks have none to miss.
        if (mine && (t->State == TASK_STATE_OPEN || t->State == TASK_STATE_POSTPONED) && t->Status() < 200 &&
            t->DateEnd != 0 && !t->IsConstant() && t->DateEnd <= now)
            ++FDeadlineCount;
    }
}

// ---------------------------------------------------------------- the session

bool TControlTasks::GetIsMsgTypeValid(Byte aMsgBaseType, Cardinal aMsgSubType)
{
    return aMsgBaseType == 9 && aMsgSubType == TASK_GROUP_TYPE;
}

bool TControlTasks::DoNeedSubscribe()
{
    TOnlineClient *s = Session();
    if (!s || !s->GetIsOnline())
        return false;
    return s->SendSubscrOnlineObj(cmdSubscribePM, 0, 26, TASK_MSG_TYPE, 0,
                                  TJobNotifyEvent(FLifetime, this, &TBaseSendKytScrObject::OnSubscrSent),
                                  QStringLiteral("Задачи"));
}

bool TControlTasks::DoNeedRecieve()
{
    // The base class goes first; when it has something to receive, the receipt of task messages is
    // not started in this call.
    if (TBaseSendKytScrObject::DoNeedRecieve())
        return true;
    TOnlineClient *s = Session();
    if (!s || !s->GetIsOnline() || !IsOpen()) {
        // Nothing will arrive in this case, so the receipt is reported as done at once; otherwise
        // the object would go on waiting for an answer. The same is done below when the request
        // cannot be sent.
        OnRcvDone(nullptr);
        return false;
    }
    const Cardinal since = FReceiptSince;
    Log(QStringLiteral("TControlTasks: receipt of task messages since %1").arg(since));
    if (s->GetHistoryByTime(TASK_MSG_TYPE, since, TNotifyCallBackEvent(FLifetime, this, &TControlTasks::OnTasksReceived), 0,
                            nullptr, QStringLiteral("задачи"), nullptr, nullptr))
        return true;
    OnRcvDone(nullptr);
    return false;
}

void TControlTasks::NoteReceiptSince()
{
    // From the second of the newest message stored before this session, itself included:
    // another message of that same second would be missed from the next one on; one stored
    // already is not stored twice. Taken before the session passes anything live (what the
    // server kept for the user comes at once, before the receipt), and never later. A new
    // machine asks for everything.
    FReceiptSince = 0;
    if (!IsOpen())
        return;
    THistoryDBGuard guard;
    FReceiptSince = static_cast<Cardinal>(
        FBridge->ExecuteGetOneInt(QStringLiteral("SELECT IFNULL(MAX(MSG_DATE_CREATED), 0) FROM HISTORY"), 0, {}));
}

void TControlTasks::OnSubscribeDropped()
{
    TBaseSendKytScrObject::OnSubscribeDropped();
    // Messages stored during the session that ended move the starting point forward, so the next
    // receipt begins at the newest of them and not at the point noted when the database was
    // opened.
    NoteReceiptSince();
}

void TControlTasks::DoNeedUnSubscribe()
{
    TBaseSendKytScrObject::DoNeedUnSubscribe();
    TOnlineClient *s = Session();
    if (s && s->GetIsOnline())
        s->SendSubscrOnlineObj(cmdUnSubscribePM, 0, 27, TASK_MSG_TYPE, 0, TJobNotifyEvent(),
                               QStringLiteral("unsubscribe Задачи"));
}

void TControlTasks::RcvRIPM(const TIdJobPtr &aJob, bool &aFreeOnFinish, bool &aHandled)
{
    auto rip = std::dynamic_pointer_cast<TRIPMJob>(aJob);
    if (!rip || rip->ErrorCode() != 0 || !IsOpen())
        return; // without a database the message stays unconfirmed and comes again
    // Set only once the message is known to be ours to store; after the early return above it
    // keeps the caller's value.
    aHandled = true;
    (void)aFreeOnFinish;
    QString error;
    const bool stored = StoreTaskMessage(rip->SerID, rip->NumID, rip->ObjID, rip->MsgTime, rip->Content, error);
    // Confirmed only once stored; one that can never be read, or a change refused, is
    // confirmed all the same (it would come back for ever), and said so in the log.
    rip->DBStored = true;
    // The beginning of the error text decides here: "task message" and "refused" are final and get
    // confirmed, while "not stored" and a closed database leave the message to come again.
    // Changing the wording of those errors therefore changes which messages are confirmed.
    rip->DBSoringResult = stored || error.startsWith(QLatin1String("task message")) || error.startsWith(QLatin1String("refused"));
    if (!error.isEmpty())
        Log(QStringLiteral("task message %1:%2 from %3: %4").arg(rip->SerID).arg(rip->NumID).arg(rip->ObjID).arg(error));
}

bool TControlTasks::StoreTaskMessage(Cardinal aSerID, Cardinal aNumID, Cardinal aSenderID, Cardinal aTime,
                                     const QByteArray &aContent, QString &aError)
{
    // For a message on its own: if its task is unknown here, the task is asked for and the message
    // is not stored alone.
    return StoreOne(aSerID, aNumID, aSenderID, aTime, aContent, utAsk, aError);
}

bool TControlTasks::TaskRowExists(Cardinal aTaskSer, Cardinal aTaskNum) const
{
    // Memory answers first; the table is asked only for a task that is not in the list.
    if (FTasks.GetTaskByID(static_cast<Integer>(aTaskSer), aTaskNum))
        return true;
    THistoryDBGuard guard;
    return FBridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM TASKS WHERE TASK_SERID=? AND TASK_NUMID=?"), 0,
                                     {qint64(aTaskSer), qint64(aTaskNum)}) > 0;
}

QString TControlTasks::ChangeRefusal(const TTaskMsg &aTask, Cardinal aSenderID, const TXMLTaskMsg &aXml) const
{
    TEditedMessageInfo edited;
    // For an edit, the rules need to know who wrote the edited message and whether it is a par. It
    // is looked up within this task only; a message that is not found leaves the default values of
    // TEditedMessageInfo.
    if (aXml.Has(xtt_edittaskmsg)) {
        Integer ser = 0, num = 0;
        aXml.ExtractEditedMsgID(ser, num);
        THistoryDBGuard guard;
        FBridge->ForEachRow(QStringLiteral("SELECT MSG_SENDER_ID, MSG_PAR_STATUS FROM HISTORY WHERE MSG_SERID=? AND "
                                           "MSG_NUMID=? AND MSG_TASK_SERID=? AND MSG_TASK_NUMID=?"),
                            {qint64(ser), qint64(num), qint64(aTask.SerID), qint64(aTask.NumID)},
                            [&edited](const TBridgeRow &aRow) {
                                edited.SenderID = aRow.GetIntField(0);
                                edited.IsPar = aRow.GetIntField(1) >= PAR_STATUS_NEW;
                                return false;
                            });
    }
    const Integer sender = static_cast<Integer>(aSenderID);
    // An empty text means the change is allowed; otherwise it is the reason, which StoreOne puts
    // into its error.
    return TaskChangeRefusal(aTask, sender, TaskRightsOf(aTask, sender), aXml, edited);
}

bool TControlTasks::StoreOne(Cardinal aSerID, Cardinal aNumID, Cardinal aSenderID, Cardinal aTime,
                             const QByteArray &aContent, TUnknownTask aUnknown, QString &aError)
{
    // Three outcomes: true with no error is stored, or nothing to do; true with an error means the
    // task was asked for and the message itself is not kept; false means not stored, with the
    // reason in aError.
    aError.clear();
    if (!IsOpen()) {
        aError = QStringLiteral("the history database is closed");
        return false;
    }
    TTaskWireMsg wire;
    if (!ReadTaskMsgBuffer(aContent, wire, aError))
        return false;
    TXMLTaskMsg xml;
    xml.LoadFromStr(wire.XML);
    // A message with no root ids begins its own task. Message 5:20 with root 0:0 makes task 5:20;
    // message 5:31 with root 5:20 belongs to that task.
    Cardinal taskSer = aSerID, taskNum = aNumID;
    if (wire.RootSerID != 0 || wire.RootNumID != 0)
        taskSer = wire.RootSerID, taskNum = wire.RootNumID;
    const QString number = GetTaskNumberStr(static_cast<Integer>(taskSer), taskNum);
    const bool first = taskSer == aSerID && taskNum == aNumID;
    const TTaskMsg *known = FTasks.GetTaskByID(static_cast<Integer>(taskSer), taskNum);
    // A first message may always start a task. A later one needs the task in memory or in the
    // table before it is worth storing by itself.
    if (!known && !first && !TaskRowExists(taskSer, taskNum)) {
        if (wire.QtType == tqtDeleteDraft)
            return true; // nothing of it here to delete
        // A later message alone would make a task without its subject and people: the task
        // is asked for, and this message comes again with the rest of it.
        if (aUnknown == utAsk) {
            WantTask(taskSer, taskNum);
            aError = QStringLiteral("task %1 is not known here: asked for").arg(number);
            return true;
        }
    }
    // Drafts and templates are their author's alone.
    const bool ownOnly = wire.QtType == tqtNewSkin ||
                         (xml.Has(xtt_state) && (xml.State() == TASK_STATE_DRAFT || xml.State() == TASK_STATE_SKIN));
    if (first && ownOnly && static_cast<Integer>(aSenderID) != FCurrentUserID) {
        aError = QStringLiteral("refused: %1's draft or template %2").arg(aSenderID).arg(number);
        return false;
    }
    if (known) {
        // Checked before the transaction, against the people the task has now, so a refused
        // message leaves no trace in the tables.
        if (const QString why = ChangeRefusal(*known, aSenderID, xml); !why.isEmpty()) {
            aError = QStringLiteral("refused: %1 %2 in task %3").arg(aSenderID).arg(why, number);
            return false;
        }
    }
    ++FBusy;
    bool stored = false;
    bool resolved = false;
    {
        THistoryDBGuard guard;
        // The message, the task's columns, the par counts and the settled send are committed
        // together or not at all; after an exception ok stays false and the transaction is rolled
        // back.
        if (FBridge->StartTransaction()) {
            bool ok = false;
            try {
                ok = ApplyToTables(aSerID, aNumID, aSenderID, aTime, wire, xml, taskSer, taskNum);
                // The user's own message: the send kept for it, answered or not, is settled
                // with the same commit.
                if (ok && aSenderID == static_cast<Cardinal>(FCurrentUserID))
                    resolved = ResolveTaskSend(*FBridge, aContent, aSerID, aNumID);
            } catch (...) {
                LogException(QStringLiteral("TControlTasks.StoreTaskMessage"), std::current_exception());
            }
            // Runs inside the open transaction with the tables already written; AfterStored below
            // runs after the commit but before the task in memory is renewed.
            if (ok && BeforeCommit)
                BeforeCommit(aSerID, aNumID);
            if (ok)
                stored = FBridge->CommitTransaction();
            else
                FBridge->RollbackTransaction();
            if (!stored)
                aError = QStringLiteral("not stored: ") + FBridge->LastError();
        } else {
            aError = QStringLiteral("not stored: ") + FBridge->LastError();
        }
    }
    --FBusy;
    if (!stored)
        return false;
    // Added to the list in memory only now, after the commit; a rollback would otherwise leave an
    // id that the database does not have.
    if (resolved)
        AddCreatedTaskID(aSerID, aNumID);
    if (AfterStored)
        AfterStored(aSerID, aNumID);
    // The record is read back from the table instead of being changed here, so memory holds what
    // was really stored, including values worked out by a rebuild.
    TTaskMsg *task = ReloadTask(taskSer, taskNum);
    if (!task) { // a draft deleted: it leaves the store's lists before it is freed
        if (TTaskMsg *gone = FTasks.GetTaskByID(static_cast<Integer>(taskSer), taskNum); gone && FStore)
            FStore->Forget(gone);
        FTasks.DeleteTask(FTasks.IndexOf(static_cast<Integer>(taskSer), taskNum));
    }
    // During a receipt only the fact of a change is kept. With 500 messages the counts are made
    // and the listeners told once, in EndBatch, and not 500 times.
    if (FInBatch) {
        FBatchChanged = true;
        return true;
    }
    UpdateCounts();
    NotifyTaskChanged(task);
    return true;
}

// ---------------------------------------------------------------- receipts

template <typename TStoreRecord>
void TControlTasks::ForEachReceived(const TIdJobPtr &aJob, TStoreRecord aStore)
{
    auto job = std::dynamic_pointer_cast<TCustomShortMsgJob>(aJob);
    if (!job || !job->HasContent())
        return;
    // From here WantTask does not start its timer and StoreOne does not notify, until EndBatch.
    FInBatch = true;
    FBatchChanged = false;
    TRSIPM rec;
    TMemoryStream content;
    Int64 length = 0;
    int count = 0;
    // One record at a time: a receipt of any size is never held whole in memory.
    while (job->Read2(rec, content, length)) {
        // Records of other types are passed over but still read, since Read2 has to move on to the
        // next one. If the database closes midway, the rest is skipped in the same way.
        if (rec.mType != TASK_MSG_TYPE || !IsOpen())
            continue;
        // Copied out with exactly the record's length: the stream is used again for the next
        // record.
        const QByteArray bytes(content.Memory(), static_cast<qsizetype>(length));
        aStore(rec, bytes);
        ++count;
    }
    Log(QStringLiteral("TControlTasks: %1 task messages received (%2)").arg(count).arg(job->Description));
    EndBatch();
}

void TControlTasks::EndBatch()
{
    FInBatch = false;
    // A receipt that changed nothing, for instance one of messages stored earlier that were all
    // refused, makes no recount and no notice.
    if (!FBatchChanged)
        return;
    FBatchChanged = false;
    UpdateCounts();
    // Null stands for the list as a whole, since a batch may have touched many tasks.
    NotifyTaskChanged(nullptr);
}

void TControlTasks::OnTasksReceived(const TIdJobPtr &aJob, bool &aFreeOnFinish)
{
    (void)aFreeOnFinish;
    if (aJob && aJob->ErrorCode() == 0)
        ForEachReceived(aJob, [this](const TRSIPM &aRec, const QByteArray &aContent) {
            QString error;
            // Logged also when the result is true with an error text, which is the case of a task
            // that had to be asked for.
            if (!StoreOne(aRec.SerID, aRec.NumID, aRec.SenderID, aRec.timeRecv, aContent, utAsk, error) ||
                !error.isEmpty())
                Log(QStringLiteral("task message %1:%2 from %3: %4").arg(aRec.SerID).arg(aRec.NumID).arg(aRec.SenderID).arg(error));
        });
    // Called for a failed job as well, so the receipt ends either way.
    OnRcvDone(aJob);
    // Tasks found missing during the receipt were only collected, because WantTask starts no timer
    // in a batch; they are asked for here together.
    RequestWantedTasks();
}

void TControlTasks::WantTask(Cardinal aTaskSer, Cardinal aTaskNum)
{
    const auto task = std::make_pair(aTaskSer, aTaskNum);
    // The task is in a request already under way, and the message at hand may be newer than the
    // answer. It was not stored, so the answer alone would lose it and the task has to be asked
    // for once more.
    if (FAsking && FAsked.count(task))
        FAskAgain = true; // it may have come after the server answered
    // Written to the table at the first mention only, so the wish outlives a restart;
    // LoadWantedTasks reads it back.
    if (FWanted.insert(task).second && IsOpen()) {
        THistoryDBGuard guard;
        Exec(FBridge, QStringLiteral("INSERT OR IGNORE INTO TASK_WANTED (TW_SERID, TW_NUMID) VALUES (?, ?)"),
             {qint64(aTaskSer), qint64(aTaskNum)});
    }
    // Once the message in hand is stored or confirmed, and not during a receipt.
    if (!FInBatch)
        FWantTimer.start();
}

void TControlTasks::LoadWantedTasks()
{
    // The marks of a request under way go too: with FAsking left on, RequestWantedTasks would
    // refuse to ask for the tasks just read.
    FWanted.clear();
    FAsked.clear();
    FAsking = false;
    FAskAgain = false;
    if (!IsOpen())
        return;
    THistoryDBGuard guard;
    FBridge->ForEachRow(QStringLiteral("SELECT TW_SERID, TW_NUMID FROM TASK_WANTED"), {}, [this](const TBridgeRow &aRow) {
        FWanted.emplace(aRow.GetCardinalField(0), aRow.GetCardinalField(1));
        return true;
    });
}

void TControlTasks::RequestWantedTasks()
{
    TOnlineClient *s = Session();
    // One request at a time, because FAsked describes the one in progress. Nothing is lost by
    // leaving here: FWanted and its table keep the tasks.
    if (FWanted.empty() || FAsking || !s || !s->GetIsOnline() || !IsOpen())
        return;
    // The user's task messages after each wanted task's first one: one pair per server id,
    // its smallest wanted number less one.
    std::map<Cardinal, Cardinal> after;
    for (const auto &[ser, num] : FWanted) {
        // Wanted tasks 5:20, 5:31 and 7:4 give the pairs 5:19 and 7:3, so the answer for id 5
        // begins with message 20 and covers 31 as well. A number of 0 stays 0 and does not wrap
        // round to the largest value.
        const Cardinal before = num > 0 ? num - 1 : 0;
        if (auto it = after.find(ser); it == after.end() || before < it->second)
            after[ser] = before;
    }
    TKYTMsgStream ids;
    for (const auto &[ser, num] : after) {
        ids.WriteCardinal(ser);
        ids.WriteCardinal(num);
    }
    // A copy of what this request covers. Tasks wanted while it runs are added to FWanted only, so
    // the answer does not strike them off.
    FAsked = FWanted;
    FAsking = true;
    FAskAgain = false;
    QStringList numbers;
    for (const auto &[ser, num] : FAsked)
        numbers << GetTaskNumberStr(static_cast<Integer>(ser), num);
    Log(QStringLiteral("TControlTasks: asking for tasks ") + numbers.join(QLatin1Char(',')));
    // FAsking is set before the call, so it is right even if the answer comes within it; when the
    // request does not go out, the flag is taken back to allow another try.
    if (!s->GetHistoryByNumb(TASK_MSG_TYPE, ids.Bytes(), TNotifyCallBackEvent(FLifetime, this, &TControlTasks::OnWantedReceived),
                             0, nullptr, QStringLiteral("задачи по номерам"), nullptr))
        FAsking = false;
}

void TControlTasks::OnWantedReceived(const TIdJobPtr &aJob, bool &aFreeOnFinish)
{
    (void)aFreeOnFinish;
    // Cleared first, so that a later request is possible whatever this answer holds.
    FAsking = false;
    if (!aJob || aJob->ErrorCode() != 0) {
        // Asked again at the next sign-in.
        FAsked.clear();
        return;
    }
    ForEachReceived(aJob, [this](const TRSIPM &aRec, const QByteArray &aContent) {
        TTaskWireMsg wire;
        QString error;
        if (!ReadTaskMsgBuffer(aContent, wire, error))
            return;
        // Worked out as in StoreOne: the root ids if there are some, else the message's own.
        const auto task = wire.RootSerID != 0 || wire.RootNumID != 0 ? std::make_pair(wire.RootSerID, wire.RootNumID)
                                                                      : std::make_pair(aRec.SerID, aRec.NumID);
        // Only the tasks asked for: a message of another is either stored or its own to ask.
        if (!FAsked.count(task))
            return;
        // utStore in place of utAsk: the message is stored even if its task has no row yet. Asking
        // again from within the answer would go round in circles for a task whose first message is
        // not in it.
        if (!StoreOne(aRec.SerID, aRec.NumID, aRec.SenderID, aRec.timeRecv, aContent, utStore, error))
            Log(QStringLiteral("task message %1:%2 from %3: %4").arg(aRec.SerID).arg(aRec.NumID).arg(aRec.SenderID).arg(error));
    });
    // What was asked is answered: a task the server no longer has is not asked for again.
    for (const auto &[ser, num] : FAsked) {
        if (!TaskRowExists(ser, num))
            Log(QStringLiteral("TControlTasks: task %1 is not in the answer").arg(GetTaskNumberStr(static_cast<Integer>(ser), num)));
        // When one of the tasks was mentioned again during the request, the whole set stays
        // wanted, in memory and in the table, and is asked for once more. Messages stored the
        // first time are recognised by their ids and change nothing the second time.
        if (!FAskAgain)
            FWanted.erase({ser, num});
        if (IsOpen() && !FAskAgain) {
            THistoryDBGuard guard;
            Exec(FBridge, QStringLiteral("DELETE FROM TASK_WANTED WHERE TW_SERID=? AND TW_NUMID=?"), {qint64(ser), qint64(num)});
        }
    }
    FAsked.clear();
    if (FAskAgain) {
        FAskAgain = false;
        // Through the timer and not directly, so the next request starts after this job's callback
        // has returned.
        FWantTimer.start();
    }
}

void TControlTasks::DeleteDraft(Cardinal aSenderID, Cardinal aTaskSer, Cardinal aTaskNum)
{
    TADOSimpleBridge *b = FBridge;
    const TSQLParams taskIds{qint64(aTaskSer), qint64(aTaskNum)};
    // Only the draft's author deletes it.
    const int author = b->ExecuteGetOneInt(
        QStringLiteral("SELECT TASK_SENDER_ID FROM TASKS WHERE TASK_SERID=? AND TASK_NUMID=?"), -1, taskIds);
    if (author == static_cast<int>(aSenderID)) {
        // Both deletes run in the transaction StoreOne opened, so the task does not lose its
        // messages and keep its row, or the other way round. ReloadTask then finds no row, and
        // StoreOne takes the task off the lists.
        Exec(b, QStringLiteral("DELETE FROM HISTORY WHERE MSG_TASK_SERID=? AND MSG_TASK_NUMID=?"), taskIds);
        Exec(b, QStringLiteral("DELETE FROM TASKS WHERE TASK_SERID=? AND TASK_NUMID=?"), taskIds);
    }
}

bool TControlTasks::ApplyToTables(Cardinal aSerID, Cardinal aNumID, Cardinal aSenderID, Cardinal aTime,
                                  const TTaskWireMsg &aWire, const TXMLTaskMsg &aXml, Cardinal aTaskSer,
                                  Cardinal aTaskNum)
{
    // Called by StoreOne inside its transaction and with the history guard held; false makes it
    // roll back what was written here.
    TADOSimpleBridge *b = FBridge;
    if (aWire.QtType == tqtDeleteDraft) {
        DeleteDraft(aSenderID, aTaskSer, aTaskNum);
        return true;
    }
    QString parName;
    Integer parStatus = 0;
    const bool isPar = OwnPar(aXml, parName, parStatus);
    // The message goes in first, because whether this insert takes place tells a new message from
    // a repeated one. A message that is no par gets status 0, an empty par name and executor 0.
    const int added = Exec(b,
                           QStringLiteral("INSERT OR IGNORE INTO HISTORY (MSG_SERID, MSG_NUMID, MSG_TASK_SERID, "
                                          "MSG_TASK_NUMID, MSG_SENDER_ID, MSG_DATE_CREATED, MSG_MOD_DATE, MSG_QT_TYPE, "
                                          "MSG_XML, MSG_PAR_STATUS, MSG_PAR_NAME, MSG_PAR_EXECID, OPERATION_INCREMENT_ID) "
                                          "VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ") +
                               QLatin1String(kNextIncrement) + QLatin1Char(')'),
                           {qint64(aSerID), qint64(aNumID), qint64(aTaskSer), qint64(aTaskNum), qint64(aSenderID),
                            qint64(aTime), int(aWire.QtType), aWire.XML, isPar ? parStatus : 0,
                            isPar ? parName : QString(), isPar ? aXml.ParExecutorID() : 0});
    if (added != 1) {
        // Stored before (the message came again): nothing changes.
        const int known = b->ExecuteGetOneInt(
            QStringLiteral("SELECT COUNT(*) FROM HISTORY WHERE MSG_SERID=? AND MSG_NUMID=?"), 0,
            {qint64(aSerID), qint64(aNumID)});
        // The insert was ignored. If the message is there already, that is success and it can be
        // confirmed; if it is not, the insert failed and the whole step is undone.
        return known == 1;
    }
    const bool first = aTaskSer == aSerID && aTaskNum == aNumID;
    const bool skin = aWire.QtType == tqtNewSkin;
    Exec(b,
         QStringLiteral("INSERT OR IGNORE INTO TASKS (TASK_SERID, TASK_NUMID, TASK_SENDER_ID, TASK_DATE_CREATED, "
                        "TASK_GRID, TASK_STATE) VALUES (?, ?, ?, ?, ?, ?)"),
         {qint64(aTaskSer), qint64(aTaskNum), qint64(aSenderID), qint64(aTime), aWire.OrgID,
          skin ? TASK_STATE_SKIN : TASK_STATE_OPEN});
    // Needed for the case where the row was made by a later message, as the insert above is then
    // ignored and would leave that message's value.
    if (first)
        Exec(b, QStringLiteral("UPDATE TASKS SET TASK_GRID=? WHERE TASK_SERID=? AND TASK_NUMID=?"),
             {aWire.OrgID, qint64(aTaskSer), qint64(aTaskNum)});
    // A message older than one stored already (a receipt after a live message): the task is
    // made again from all its messages in their order, so that the later one still wins.
    const int later = b->ExecuteGetOneInt(
        QStringLiteral("SELECT COUNT(*) FROM HISTORY WHERE MSG_TASK_SERID=?1 AND MSG_TASK_NUMID=?2 AND "
                       "(MSG_DATE_CREATED>?3 OR (MSG_DATE_CREATED=?3 AND (MSG_SERID>?4 OR (MSG_SERID=?4 AND MSG_NUMID>?5))))"),
        0, {qint64(aTaskSer), qint64(aTaskNum), qint64(aTime), qint64(aSerID), qint64(aNumID)});
    // Messages are ordered by time, then by the two ids. With messages of 100 and 300 stored, one
    // of 200 finds one later, and the task is rebuilt as 100, 200, 300; applied on top, it would
    // override what 300 set.
    if (later > 0) {
        // The rebuild replays messages without the live flag and so does not touch TASK_IS_NEW; a
        // late message from somebody else has to mark the task here.
        if (static_cast<Integer>(aSenderID) != FCurrentUserID)
            Exec(b, QStringLiteral("UPDATE TASKS SET TASK_IS_NEW=1 WHERE TASK_SERID=? AND TASK_NUMID=?"),
                 {qint64(aTaskSer), qint64(aTaskNum)});
        // Done apart from the rebuild, which leaves edits alone: the earlier ones are already in
        // the stored XML, and replaying them would put versions into TASK_EDITED twice. It comes
        // first, so the rebuild reads the new text.
        ApplyEdits(aSenderID, aTime, aXml, aTaskSer, aTaskNum);
        return RebuildTask(aTaskSer, aTaskNum);
    }
    // The last value marks the message as live, which lets it set the new flag, the user's
    // reminder and a template's name.
    TTaskColumnsChange change{aSenderID, aTime, aWire.QtType, aWire.Name, first, true};
    if (!UpdateTaskColumns(change, aXml, aTaskSer, aTaskNum))
        return false;
    // After the columns, since it reads the people from the row they were just written to.
    StoreOwnership(b, aTaskSer, aTaskNum, FCurrentUserID);
    ApplyParChanges(aXml, aTaskSer, aTaskNum);
    ApplyEdits(aSenderID, aTime, aXml, aTaskSer, aTaskNum);
    return true;
}

bool TControlTasks::UpdateTaskColumns(const TTaskColumnsChange &aChange, const TXMLTaskMsg &aXml, Cardinal aTaskSer,
                                      Cardinal aTaskNum)
{
    TADOSimpleBridge *b = FBridge;
    const Cardinal sender = aChange.SenderID;
    const bool first = aChange.First;
    const bool skin = aChange.QtType == tqtNewSkin;
    // The columns the message changes; names are this code's own, values bound.
    QStringList sets;
    TSQLParams values;
    // The name and its value are added together, so the question marks and the bound values stay
    // in the same order.
    const auto set = [&](const char *aColumn, const QVariant &aValue) {
        sets << QString::fromLatin1(aColumn) + QStringLiteral("=?");
        values << aValue;
    };
    set("TASK_DATE_MODIFY", qint64(aChange.Time));
    // Only a message of somebody else makes the task new, and only when it arrives; replaying
    // history would make read tasks new again.
    if (aChange.Live && static_cast<Integer>(sender) != FCurrentUserID)
        set("TASK_IS_NEW", 1);
    if (first) {
        set("TASK_SENDER_ID", qint64(sender));
        set("TASK_DATE_CREATED", qint64(aChange.Time));
        // A template's name travels beside its text; made again from the history, it stays.
        if (!(skin && !aChange.Live)) {
            // A template takes its name if it has one, then the subject element, and last a
            // subject made from the message text; other tasks start at the second step.
            const QString subject = skin && !aChange.Name.trimmed().isEmpty() ? aChange.Name.trimmed()
                                    : aXml.Has(xtt_skin_subject)              ? aXml.SkinSubj()
                                                                              : MakeTaskSubject(aXml.Msg());
            set("TASK_SUBJECT", subject);
        }
    } else if (aXml.Has(xtt_skin_subject) && !aXml.SkinSubj().trimmed().isEmpty()) {
        // A later message that renames the task (its subject edited).
        set("TASK_SUBJECT", aXml.SkinSubj());
    }
    if (aXml.Has(xtt_priority))
        set("TASK_PRIORITY", aXml.Priority());
    // A customer of 0 means different things: in a later message it clears the customer, in the
    // first one it is passed over and the author becomes the customer.
    if (aXml.Has(xtt_customer_id) && (aXml.CustomerID() != 0 || !first))
        set("TASK_CUSTOMER_ID", aXml.CustomerID());
    else if (first)
        set("TASK_CUSTOMER_ID", qint64(sender)); // a task set without a customer is its author's
    if (aXml.Has(xtt_tester_id))
        set("TASK_TESTER_ID", aXml.TesterID());
    if (aXml.Has(xtt_executor_id)) {
        set("TASK_EXECUTOR_ID", aXml.ExecutorID());
        // Counts reassignments, so the first message's executor is not one: a task given to
        // somebody and then handed over twice has 2. This entry has no question mark and so no
        // bound value.
        if (!first)
            sets << QStringLiteral("TASK_ASSIGN_COUNT=TASK_ASSIGN_COUNT+1");
    }
    if (aXml.Has(xtt_ex_right))
        set("TASK_RIGHTS", aXml.ExRight());
    // Messages carry the status in another scale, so it is converted before it is stored; the
    // state below is stored as it comes.
    if (aXml.Has(xtt_status))
        set("TASK_STATUS", LegacyToTaskStatus(aXml.Status()));
    if (aXml.Has(xtt_state))
        set("TASK_STATE", aXml.State());
    if (aXml.Has(xtt_date_start))
        set("TASK_DATE_START", qint64(aXml.DateStart()));
    if (aXml.Has(xtt_date_end))
        set("TASK_DATE_END", qint64(aXml.DateEnd()));
    if (aXml.Has(xtt_date_begin))
        set("TASK_DATE_BEGIN", qint64(aXml.DateBegin()));
    SetListColumns(b, aXml, aTaskSer, aTaskNum, static_cast<Integer>(sender), set);
    // A reminder is the user's own value: one set by another person's message is ignored, and a
    // rebuild does not bring back an old one over what the user set since.
    if (aChange.Live && aXml.Has(xtt_date_remind) && static_cast<Integer>(sender) == FCurrentUserID)
        set("TASK_DATE_REMIND", qint64(aXml.ixtt_date_remind()));
    // The two ids must be bound last, for the question marks of the WHERE part.
    values << qint64(aTaskSer) << qint64(aTaskNum);
    // True only if exactly one row was updated; a missing task row fails the step and with it the
    // transaction.
    return Exec(b, QStringLiteral("UPDATE TASKS SET ") + sets.join(QStringLiteral(", ")) +
                       QStringLiteral(" WHERE TASK_SERID=? AND TASK_NUMID=?"),
                values) == 1;
}

bool TControlTasks::RebuildTask(Cardinal aTaskSer, Cardinal aTaskNum)
{
    TADOSimpleBridge *b = FBridge;
    const TSQLParams taskIds{qint64(aTaskSer), qint64(aTaskNum)};
    struct TRow
    {
        Cardinal Ser, Num, Sender, Time;
        Byte QtType;
        QString XML;
    };
    // The rows are collected before anything is written, since the steps below update the same
    // HISTORY rows the query reads.
    std::vector<TRow> rows;
    b->ForEachRow(QStringLiteral("SELECT MSG_SERID, MSG_NUMID, MSG_SENDER_ID, MSG_DATE_CREATED, MSG_QT_TYPE, MSG_XML FROM "
                                 "HISTORY WHERE MSG_TASK_SERID=? AND MSG_TASK_NUMID=? ORDER BY MSG_DATE_CREATED, "
                                 "MSG_SERID, MSG_NUMID"),
                  taskIds, [&rows](const TBridgeRow &aRow) {
                      rows.push_back({aRow.GetCardinalField(0), aRow.GetCardinalField(1), aRow.GetCardinalField(2),
                                      aRow.GetCardinalField(3), static_cast<Byte>(aRow.GetIntField(4)), aRow.GetStrField(5)});
                      return true;
                  });
    // Whether it is a template is told by the type of the task's first message; if that one is not
    // stored, the task restarts as an open one.
    const bool skin = std::any_of(rows.begin(), rows.end(), [&](const TRow &aRow) {
        return aRow.Ser == aTaskSer && aRow.Num == aTaskNum && aRow.QtType == tqtNewSkin;
    });
    // What the messages set goes back to what a new task has; the user's own values stay.
    Exec(b,
         QStringLiteral("UPDATE TASKS SET TASK_PRIORITY=1, TASK_CUSTOMER_ID=0, TASK_TESTER_ID=0, TASK_EXECUTOR_ID=0, "
                        "TASK_RIGHTS=0, TASK_STATUS=80, TASK_STATE=?, TASK_DATE_START=0, TASK_DATE_END=0, TASK_DATE_BEGIN=0, "
                        "TASK_SPECTATORS='', TASK_CATEGORIES='', TASK_KEYWORDS='', TASK_WATCHOFF='', TASK_ASSIGN_COUNT=0 "
                        "WHERE TASK_SERID=? AND TASK_NUMID=?"),
         TSQLParams{skin ? TASK_STATE_SKIN : TASK_STATE_OPEN} + taskIds);
    std::vector<TXMLTaskMsg> xmls(rows.size());
    // The pars are all put back before the first change is replayed. In one loop, the reset of a
    // par could wipe a change that a message earlier in the order had already made to it.
    for (size_t i = 0; i < rows.size(); ++i) {
        xmls[i].LoadFromStr(rows[i].XML);
        // Each par as its own message made it; the changes of it are applied again below.
        QString name;
        Integer status = 0;
        if (OwnPar(xmls[i], name, status))
            Exec(b, QStringLiteral("UPDATE HISTORY SET MSG_PAR_STATUS=?, MSG_PAR_EXECID=?, MSG_PAR_CURREXECID=0 WHERE "
                                   "MSG_SERID=? AND MSG_NUMID=?"),
                 {status, xmls[i].ParExecutorID(), qint64(rows[i].Ser), qint64(rows[i].Num)});
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const TRow &r = rows[i];
        // The name is not kept in HISTORY, so it is empty here; with the live flag off
        // UpdateTaskColumns leaves a template's subject as it is.
        const TTaskColumnsChange change{r.Sender, r.Time, r.QtType, QString(), r.Ser == aTaskSer && r.Num == aTaskNum, false};
        if (!UpdateTaskColumns(change, xmls[i], aTaskSer, aTaskNum))
            return false;
        // Follows the message's columns in the same order as for a live message, so where two
        // messages change one par the later value stands.
        ApplyParChanges(xmls[i], aTaskSer, aTaskNum);
    }
    // Once, after the last message: only the people the task ends up with matter for the bits.
    StoreOwnership(b, aTaskSer, aTaskNum, FCurrentUserID);
    return true;
}

void TControlTasks::ApplyParChanges(const TXMLTaskMsg &aXml, Cardinal aTaskSer, Cardinal aTaskNum)
{
    TADOSimpleBridge *b = FBridge;
    const TSQLParams taskIds{qint64(aTaskSer), qint64(aTaskNum)};
    // Pars: status changes of earlier pars, then the counts.
    if (!aXml.Has(xtt_pars))
        return;
    // A change reaches only a row of this task that is a par already, with a status of at least
    // 100, so ids pointing to an ordinary message or another task do nothing. Each change takes a
    // new change number.
    for (const auto &[column, ser, num, value] : ParChanges(aXml.ParsXML()))
        Exec(b,
             QStringLiteral("UPDATE HISTORY SET %1=?, OPERATION_INCREMENT_ID=%2 WHERE MSG_SERID=? AND MSG_NUMID=? "
                            "AND MSG_TASK_SERID=? AND MSG_TASK_NUMID=? AND MSG_PAR_STATUS>=100")
                 .arg(QLatin1String(column), QLatin1String(kNextIncrement)),
             {value, ser, num, qint64(aTaskSer), qint64(aTaskNum)});
    // Counted afresh and not added up, so a par changed twice is not counted twice. Rows with
    // status 0, 100 and 200 give two pars, one of them done. The message's own par is already in
    // HISTORY and is included.
    Exec(b,
         QStringLiteral("UPDATE TASKS SET TASK_PARCOUNT=(SELECT COUNT(*) FROM HISTORY WHERE MSG_PAR_STATUS>=100 AND "
                        "MSG_TASK_SERID=?1 AND MSG_TASK_NUMID=?2), TASK_DONEPARCOUNT=(SELECT COUNT(*) FROM HISTORY "
                        "WHERE MSG_PAR_STATUS>=200 AND MSG_TASK_SERID=?1 AND MSG_TASK_NUMID=?2) "
                        "WHERE TASK_SERID=?1 AND TASK_NUMID=?2"),
         taskIds);
}

void TControlTasks::ApplyEdits(Cardinal aSenderID, Cardinal aTime, const TXMLTaskMsg &aXml, Cardinal aTaskSer,
                               Cardinal aTaskNum)
{
    // An edit of an earlier message of the task: the earlier version is kept in TASK_EDITED
    // and the message takes the new text.
    if (!aXml.Has(xtt_edittaskmsg))
        return;
    Integer ser = 0, num = 0;
    aXml.ExtractEditedMsgID(ser, num);
    // Ids left at 0:0 name no message, and nothing is edited.
    if (ser != 0 || num != 0)
        ApplyEdit(FBridge, {qint64(ser), qint64(num), qint64(aTaskSer), qint64(aTaskNum)}, aSenderID, aTime, aXml.NewMsg());
}

TTaskMsg *TControlTasks::ReloadTask(Cardinal aTaskSer, Cardinal aTaskNum)
{
    // Stays null when the table has no row for the task, which is how StoreOne learns that a draft
    // was deleted.
    TTaskMsg *result = nullptr;
    try {
        THistoryDBGuard guard;
        FBridge->ForEachRow(QString::fromLatin1(kSelectTasks) + QStringLiteral(" WHERE TASK_SERID=? AND TASK_NUMID=?"),
                            {qint64(aTaskSer), qint64(aTaskNum)}, [&](const TBridgeRow &aRow) {
                                auto task = std::make_unique<TTaskMsg>();
                                task->LoadFromRecordSet(aRow, FCurrentUserID);
                                task->Spectators = IdList(aRow.GetStrField(28));
                                task->DateRemind = aRow.GetCardinalField(29);
                                task->Categories = aRow.GetStrField(30);
                                task->Keywords = aRow.GetStrField(31);
                                task->WatchOff = IdList(aRow.GetStrField(32));
                                task->AttantionOn = static_cast<Byte>(aRow.GetIntField(33));
                                task->DateRemindAck = aRow.GetCardinalField(34);
                                // Depends on the spectators and on the stored bits, both of which
                                // are loaded by now.
                                task->UpdateOwnership(FCurrentUserID);
                                // A known record is updated in place (lists and listeners keep
                                // pointers to it) and keeps what only memory knows.
                                if (TTaskMsg *old = FTasks.GetTaskByID(task->SerID, task->NumID)) {
                                    // These four marks are not in the table; without copying them
                                    // a task already announced would be announced again after its
                                    // next message.
                                    task->RemindedStart = old->RemindedStart;
                                    task->RemindedBegin = old->RemindedBegin;
                                    task->RemindedEnd = old->RemindedEnd;
                                    task->RemindedRemind = old->RemindedRemind;
                                    // Set on the new copy, because the assignment overwrites the
                                    // flags too; without it the task would drop out of
                                    // AttentionTasks and ReminderTasks.
                                    task->Include(tpeFromMainList);
                                    *old = *task;
                                    result = old;
                                } else {
                                    // The container takes the record over, so the pointer is
                                    // fetched from it by the index it returned.
                                    result = FTasks.Item(FTasks.AddTask(std::move(task)));
                                }
                                return false;
                            });
    } catch (...) {
        LogException(QStringLiteral("TControlTasks.ReloadTask"), std::current_exception());
    }
    return result;
}

// ---------------------------------------------------------------- changes

void TControlTasks::AddTaskListNotify(const void *aOwner, std::function<void(TTaskMsg *)> aHandler)
{
    // The owner is only a key for RemoveTaskListNotify and is not called. One owner may add
    // several handlers, and they are removed together, which it must do before it goes.
    FListNotify.emplace_back(aOwner, std::move(aHandler));
}

void TControlTasks::RemoveTaskListNotify(const void *aOwner)
{
    FListNotify.erase(std::remove_if(FListNotify.begin(), FListNotify.end(),
                                     [aOwner](const auto &aEntry) { return aEntry.first == aOwner; }),
                      FListNotify.end());
}

void TControlTasks::NotifyTaskChanged(TTaskMsg *aTask)
{
    if (OnTaskChanged)
        OnTaskChanged(aTask);
    // The round goes over a copy, so a handler may add or remove entries. One removed during the
    // round can still be called in it, and one added is first called at the next change.
    const auto listeners = FListNotify;
    for (const auto &entry : listeners)
        if (entry.second)
            entry.second(aTask);
}

namespace {

// Writes one of the user's own values of a task (aColumn is one of this file's column names).
bool UpdateTaskColumn(TADOSimpleBridge *aBridge, const TTaskMsg &aTask, const char *aColumn, qint64 aValue)
{
    // The column name goes into the SQL text and must be one of the fixed names; the values are
    // bound. A failure comes back as false, and the setters below then leave the task in memory as
    // it was.
    try {
        THistoryDBGuard guard;
        return aBridge->ExecuteSQL(QStringLiteral("UPDATE TASKS SET %1=? WHERE TASK_SERID=? AND TASK_NUMID=?")
                                       .arg(QLatin1String(aColumn)),
                                   QString(), {aValue, aTask.SerID, qint64(aTask.NumID)});
    } catch (...) {
        return false;
    }
}

} // namespace

bool TControlTasks::SetTaskIsNew(TTaskMsg *aTask, bool aValue, bool aNotify)
{
    // The table is written first and memory follows only on success, so the two do not part. The
    // other setters of the user's own values keep the same order.
    if (!aTask || !IsOpen() || !UpdateTaskColumn(FBridge, *aTask, "TASK_IS_NEW", aValue ? 1 : 0))
        return false;
    aTask->IsNew = aValue;
    if (aNotify)
        NotifyTaskChanged(aTask);
    return true;
}

bool TControlTasks::SetTaskRemind(TTaskMsg *aTask, Cardinal aValue, bool aNotify)
{
    if (!aTask || !IsOpen() || !UpdateTaskColumn(FBridge, *aTask, "TASK_DATE_REMIND", qint64(aValue)))
        return false;
    aTask->SetDateRemind(aValue);
    if (aNotify)
        NotifyTaskChanged(aTask);
    return true;
}

bool TControlTasks::SetTaskRemindAck(TTaskMsg *aTask, Cardinal aValue)
{
    // Only stored: unlike its neighbours this setter tells no listeners, since noticing a reminder
    // changes nothing they are told of here.
    if (!aTask || !IsOpen() || !UpdateTaskColumn(FBridge, *aTask, "TASK_REMIND_ACK", qint64(aValue)))
        return false;
    aTask->DateRemindAck = aValue;
    return true;
}

std::vector<TTaskMsg *> TControlTasks::DueReminders(Cardinal aNow, Cardinal &aNextCheck)
{
    // The largest 32-bit value stands for no further check, which also makes it the right start
    // for taking the smallest.
    aNextCheck = 4294967295u;
    std::vector<TTaskMsg *> due;
    for (TTaskMsg *t : ReminderTasks()) {
        Cardinal next = 4294967295u;
        if (TaskReminderDue(*t, FCurrentUserID, aNow, &next))
            due.push_back(t);
        // Due tasks take part as well. With next times of 500 and 300 the caller gets 300, the
        // earliest moment at which the answer can change.
        aNextCheck = std::min(aNextCheck, next);
    }
    return due;
}

bool TControlTasks::SetTaskAttention(TTaskMsg *aTask, Byte aValue, bool aNotify)
{
    if (!aTask || !IsOpen() || !UpdateTaskColumn(FBridge, *aTask, "TASK_ATTENTION", qint64(aValue)))
        return false;
    aTask->SetAttantionOn(aValue);
    if (aNotify)
        NotifyTaskChanged(aTask);
    return true;
}

void TControlTasks::InitParCountFromDB(TTaskMsg *aTask)
{
    if (!aTask || !IsOpen())
        return;
    // Cleared before the query, so a count that fails is not tried again at each look at the task.
    aTask->Exclude(tpeNeedParCountDetect);
    try {
        THistoryDBGuard guard;
        const QString count = QStringLiteral("SELECT COUNT(*) AS COUNT_PAR FROM HISTORY WHERE MSG_PAR_STATUS>=? AND "
                                             "MSG_TASK_SERID=? AND MSG_TASK_NUMID=?");
        // The same query serves both numbers: from 100 it counts the pars, from 200 the done ones,
        // on the same limits as in ApplyParChanges.
        const Integer pars = FBridge->ExecuteGetOneInt(count, 0, {100, aTask->SerID, qint64(aTask->NumID)});
        const Integer done = FBridge->ExecuteGetOneInt(count, 0, {200, aTask->SerID, qint64(aTask->NumID)});
        if (pars == aTask->ParCount && done == aTask->ParDoneCount)
            return;
        aTask->ParCount = pars;
        aTask->ParDoneCount = done;
        // Reached only when the numbers differ from those in memory, so opening a task usually
        // writes nothing.
        Exec(FBridge, QStringLiteral("UPDATE TASKS SET TASK_PARCOUNT=?, TASK_DONEPARCOUNT=? WHERE TASK_SERID=? AND TASK_NUMID=?"),
             {pars, done, aTask->SerID, qint64(aTask->NumID)});
    } catch (const std::exception &e) {
        Log(QStringLiteral("TTaskMsg.InitParCountFromDB ser_id=%1 num_id=%2 exception=%3")
                .arg(aTask->SerID)
                .arg(aTask->NumID)
                .arg(QString::fromUtf8(e.what())));
    }
}

QString TControlTasks::ParticipantsBefore(Cardinal aMsgSer, Cardinal aMsgNum)
{
    if (!IsOpen())
        return {};
    THistoryDBGuard guard;
    // -1 cannot come from the unsigned ids of a row, so it marks a message that is not stored; the
    // answer is then empty.
    qint64 taskSer = -1, taskNum = -1, time = 0;
    FBridge->ForEachRow(QStringLiteral("SELECT MSG_TASK_SERID, MSG_TASK_NUMID, MSG_DATE_CREATED FROM HISTORY WHERE "
                                       "MSG_SERID=? AND MSG_NUMID=?"),
                        {qint64(aMsgSer), qint64(aMsgNum)}, [&](const TBridgeRow &aRow) {
                            taskSer = aRow.GetCardinalField(0);
                            taskNum = aRow.GetCardinalField(1);
                            time = aRow.GetCardinalField(2);
                            return false;
                        });
    if (taskSer < 0)
        return {};
    // The earlier messages that name the participants, or that one of them joined or left by.
    QStringList ids;
    FBridge->ForEachRow(
        QStringLiteral("SELECT MSG_SENDER_ID, MSG_XML FROM HISTORY WHERE MSG_TASK_SERID=?1 AND MSG_TASK_NUMID=?2 AND "
                       "(MSG_DATE_CREATED<?3 OR (MSG_DATE_CREATED=?3 AND (MSG_SERID<?4 OR (MSG_SERID=?4 AND MSG_NUMID<?5)))) "
                       "AND (MSG_XML LIKE '%spectators%' OR MSG_XML LIKE '%subscribe/>%') "
                       "ORDER BY MSG_DATE_CREATED, MSG_SERID, MSG_NUMID"),
        {taskSer, taskNum, time, qint64(aMsgSer), qint64(aMsgNum)}, [&ids](const TBridgeRow &aRow) {
            TXMLTaskMsg x;
            x.LoadFromStr(aRow.GetStrField(1));
            const QString sender = QString::number(aRow.GetIntField(0));
            // Replays the list message by message. Starting from "3,8", user 5 joining and user 3
            // leaving gives "8,5". The LIKE conditions only thin out the rows; what counts is
            // which elements the parsed message has.
            if (x.Has(xtt_spectators)) {
                // A full list replaces whatever the earlier messages had built up.
                ids.clear();
                for (Integer id : IdList(x.Spectators()))
                    ids << QString::number(id);
            } else if (x.Has(xtt_subscribe) && !ids.contains(sender)) {
                ids << sender;
            } else if (x.Has(xtt_unsubscribe)) {
                ids.removeAll(sender);
            }
            return true;
        });
    return ids.join(QLatin1Char(','));
}

QString TControlTasks::LoadTaskRootXML(Integer aSerID, Cardinal aNumID)
{
    if (!IsOpen())
        return {};
    try {
        THistoryDBGuard guard;
        // The first message of a task bears the task's ids, so ?1 and ?2 each serve twice. The
        // answer is empty when that message is not stored, and also when the query fails.
        return FBridge->ExecuteGetOneStr(QStringLiteral("SELECT MSG_XML FROM HISTORY WHERE MSG_SERID=?1 AND MSG_NUMID=?2 "
                                                        "AND MSG_TASK_SERID=?1 AND MSG_TASK_NUMID=?2"),
                                         QString(), {aSerID, qint64(aNumID)});
    } catch (...) {
        return {};
    }
}

void TControlTasks::MarkTaskRead(Integer aSerID, Cardinal aNumID, Cardinal aDate)
{
    // Stopped here and started again at the end, so the waiting time counts from the latest mark.
    FReadTimer.stop();
    // A mark is pending when it is new or later than the one stored (sent or not).
    if (IsOpen()) {
        try {
            THistoryDBGuard guard;
            // With 500 stored, a mark of 400 or 500 updates nothing and the insert is ignored, so
            // the count is 0 and nothing becomes pending. A mark of 600 updates the row, sets its
            // status back to 1 and is sent, even if the one of 500 was sent already.
            const int changed = FBridge->ExecLikeReplace(
                QStringLiteral("UPDATE TASK_READ_I SET TRI_STATUS=?3, TRI_DATE=?4 WHERE TRI_SERID=?1 AND TRI_NUMID=?2 AND "
                               "TRI_DATE<?4"),
                QStringLiteral("INSERT OR IGNORE INTO TASK_READ_I (TRI_SERID, TRI_NUMID, TRI_STATUS, TRI_DATE) "
                               "VALUES (?1, ?2, ?3, ?4)"),
                {aSerID, qint64(aNumID), 1, qint64(aDate)});
            if (changed > 0)
                FPendingReads[{aSerID, aNumID}] = aDate;
        } catch (...) {
            LogException(QStringLiteral("TControlTasks.MarkTaskRead"), std::current_exception());
        }
    }
    // Looks at the whole map and not only at this mark, since stopping the timer also held up
    // marks that were waiting.
    if (!FPendingReads.empty())
        FReadTimer.start();
}

void TControlTasks::LoadPendingReadMarks()
{
    FReadTimer.stop();
    FPendingReads.clear();
    if (!IsOpen())
        return;
    try {
        THistoryDBGuard guard;
        // Status 1 is what an earlier run stored but did not get sent; those marks go out once the
        // timer fires.
        FBridge->ForEachRow(QStringLiteral("SELECT TRI_SERID, TRI_NUMID, TRI_DATE FROM TASK_READ_I WHERE TRI_STATUS=1"), {},
                            [this](const TBridgeRow &aRow) {
                                FPendingReads[{aRow.GetIntField(0), aRow.GetCardinalField(1)}] = aRow.GetCardinalField(2);
                                return true;
                            });
    } catch (...) {
        LogException(QStringLiteral("TControlTasks.LoadPendingReadMarks"), std::current_exception());
    }
    if (!FPendingReads.empty())
        FReadTimer.start();
}

bool TControlTasks::SendPendingReadMarks()
{
    FReadTimer.stop();
    // Nothing to send counts as done and leaves the timer off.
    if (FPendingReads.empty())
        return true;
    TOnlineObjContainer *objects = GetOnlineObjContainer();
    bool sent = false;
    if (objects && IsOpen()) {
        auto job = std::make_shared<TSendKYTBufJob>();
        job->Description = QStringLiteral("task read marks n=%1").arg(FPendingReads.size());
        TKYTMsgStream &buf = job->KYTBuf();
        buf.WriteCmd(cmdMarkRead);
        buf.BeginWriteSizedBuf();
        // Only the ids of the tasks are written; the date stays here and serves to match the rows
        // afterwards.
        for (const auto &[ids, date] : FPendingReads) {
            buf.WriteInteger(ids.first);
            buf.WriteInteger(static_cast<Integer>(ids.second));
        }
        buf.EndWriteSizedBuf();
        sent = objects->SendKYTBuf(job);
    }
    // Without a session or an open database the marks stay pending and the timer tries again after
    // the same delay, until a send succeeds.
    if (!sent) {
        FReadTimer.start();
        return false;
    }
    // The session keeps the receipt until the server took it: the marks are sent.
    try {
        THistoryDBGuard guard;
        // The date is part of the condition, so a row that meanwhile got a later mark keeps status
        // 1 and is not taken for sent.
        for (const auto &[ids, date] : FPendingReads)
            FBridge->ExecuteSQL(QStringLiteral("UPDATE TASK_READ_I SET TRI_STATUS=2 WHERE TRI_SERID=? AND TRI_NUMID=? AND "
                                               "TRI_DATE=?"),
                                QString(), {ids.first, qint64(ids.second), qint64(date)});
    } catch (...) {
        LogException(QStringLiteral("TControlTasks.SendPendingReadMarks"), std::current_exception());
    }
    // Cleared even if the update failed; the rows then still have status 1 and are sent again
    // after the next load, which repeats a mark but loses none.
    FPendingReads.clear();
    return true;
}

// ---------------------------------------------------------------- TStoreTabTaskHisotyCnt

namespace {

const QString kFavoriteSection = QStringLiteral("Favorite");
const QString kActiveKey = QStringLiteral("lastListTaskActive");
const QString kOpenedKey = QStringLiteral("lastListTaskOpened");

struct TTaskIni
{
    // Acquired with the object and released with it, so the shared settings file is given back
    // also when reading or writing throws.
    TIniFileEx *Ini = AcquireIniFileEx();
    ~TTaskIni() { ReleaseIniFileEx(); }
};

} // namespace

TStoreTabTaskHisotyCnt::TStoreTabTaskHisotyCnt(const TTaskMsgContainer &aTasks)
{
    try {
        TTaskIni ini;
        // The settings keep the lists as text, and the tasks are looked up in aTasks, so the
        // container has to be loaded before. The lists hold pointers and do not own the tasks.
        FActive.loadFrom(ini.Ini->ReadString(kFavoriteSection, kActiveKey, QString()), aTasks);
        FOpened.loadFrom(ini.Ini->ReadString(kFavoriteSection, kOpenedKey, QString()), aTasks);
    } catch (...) {
        LogException(QStringLiteral("TStoreTabTaskHisotyCnt.Create"), std::current_exception());
    }
    // The most recent task stands first, so cutting the end drops the ones used longest ago.
    if (FActive.Items().size() > size_t(kMaxActive))
        FActive.Items().resize(kMaxActive);
}

TTaskMsg *TStoreTabTaskHisotyCnt::GetLastActiveTask() const
{
    return FActive.Items().empty() ? nullptr : FActive.Items().front();
}

void TStoreTabTaskHisotyCnt::SetLastActiveTask(TTaskMsg *aTask)
{
    auto &items = FActive.Items();
    if (!aTask || (!items.empty() && items.front() == aTask))
        return;
    // Moves the task to the front and does not add it twice: from A, B, C, activating C gives C,
    // A, B. A null task, or the one already in front, changes nothing.
    items.erase(std::remove(items.begin(), items.end(), aTask), items.end());
    items.insert(items.begin(), aTask);
    while (items.size() > size_t(kMaxActive))
        items.pop_back();
}

int TStoreTabTaskHisotyCnt::addToLastOpenedList(TTaskMsg *aTask)
{
    auto &items = FOpened.Items();
    const auto it = std::find(items.begin(), items.end(), aTask);
    // A task already open keeps its place and its index is returned; a new one goes to the end.
    // Opening B in A, B gives 1, opening C then gives 2.
    if (it != items.end())
        return static_cast<int>(it - items.begin());
    items.push_back(aTask);
    return static_cast<int>(items.size()) - 1;
}

void TStoreTabTaskHisotyCnt::Forget(TTaskMsg *aTask)
{
    // Must run before the task is freed, as both lists hold plain pointers; a task in neither list
    // changes nothing.
    for (TTaskOrderedList *list : {&FActive, &FOpened}) {
        auto &items = list->Items();
        items.erase(std::remove(items.begin(), items.end(), aTask), items.end());
    }
}

void TStoreTabTaskHisotyCnt::clearLastOpenedList()
{
    FOpened.Items().clear();
}

void TStoreTabTaskHisotyCnt::setLastOpenedTabs(const std::vector<TTaskMsg *> &aTasks)
{
    FOpened.Items() = aTasks;
}

void TStoreTabTaskHisotyCnt::saveToINI() const
{
    try {
        // Both lists are written in one go, and a failure is only logged: losing the remembered
        // tabs must not stop the caller.
        TTaskIni ini;
        ini.Ini->WriteString(kFavoriteSection, kActiveKey, FActive.getAsString());
        ini.Ini->WriteString(kFavoriteSection, kOpenedKey, FOpened.getAsString());
    } catch (...) {
        LogException(QStringLiteral("TStoreTabTaskHisotyCnt.saveToINI"), std::current_exception());
    }
}

TStoreTabTaskHisotyCnt *GetStoreTabTaskHisotyCnt()
{
    TControlTasks *tasks = ControlTasks();
    if (!tasks)
        return nullptr;
    // Made at the first request, from the tasks loaded by then. SetHistoryBridge and LoadTasks
    // drop it, so callers should ask for it each time and not keep the pointer.
    if (!tasks->FStore)
        tasks->FStore = std::make_unique<TStoreTabTaskHisotyCnt>(tasks->FTasks);
    return tasks->FStore.get();
}

void TControlTasks::AddCreatedTaskID(Cardinal aSerID, Cardinal aNumID)
{
    // A repeated id is ignored, so the list holds each created task once however often its message
    // is settled.
    if (!IsCreatedTask(aSerID, aNumID))
        FCreatedTaskIDs.emplace_back(aSerID, aNumID);
}

Integer TControlTasks::KeepTaskSend(const QByteArray &aContent)
{
    if (!IsOpen())
        return 0;
    try {
        // The leading colons call the free function of the same name; without them the method
        // would find itself. The result names the kept send for ForgetTaskSend, and 0 means
        // nothing was kept.
        return ::KeepTaskSend(*FBridge, aContent, Clock());
    } catch (...) {
        LogException(QStringLiteral("TControlTasks.KeepTaskSend"), std::current_exception());
        return 0;
    }
}

void TControlTasks::ForgetTaskSend(Integer aKeptID)
{
    // 0 is what KeepTaskSend gives when it kept nothing, so it is passed over here.
    if (IsOpen() && aKeptID != 0)
        ::ForgetTaskSend(*FBridge, aKeptID);
}

bool TControlTasks::IsCreatedTask(Cardinal aSerID, Cardinal aNumID) const
{
    return std::find(FCreatedTaskIDs.begin(), FCreatedTaskIDs.end(), std::make_pair(aSerID, aNumID)) !=
           FCreatedTaskIDs.end();
}

void TControlTasks::OnTaskJobDone(const TIdJobPtr &aJob)
{
    std::vector<TIdJobPtr> members;
    // A send may come back as a group or as a single job; both are brought to one list, and a null
    // job gives an empty one.
    if (auto group = std::dynamic_pointer_cast<TGroupOfJobs>(aJob)) {
        for (int i = 0; i < group->Count(); ++i)
            members.push_back(group->GetJobByIndex(i));
    } else if (aJob) {
        members.push_back(aJob);
    }
    for (const TIdJobPtr &member : members) {
        auto job = std::dynamic_pointer_cast<TSIPMJob>(member);
        // Only a task message that went out without an error and has ids from the server is
        // stored. In a group, a failed member does not keep the others from being stored.
        if (!job || job->ErrorCode() != 0 || (job->SerID == 0 && job->NumID == 0) || job->MsgType != TASK_MSG_TYPE)
            continue;
        QString error;
        // The server's time is preferred, because it decides the message's place among the others;
        // the local clock steps in only when none came back.
        const Cardinal time = job->MsgTime != 0 ? job->MsgTime : Clock();
        // The user's own message is stored as one received from him, which also settles the send
        // kept for it. If the server delivers it again later, its ids are found in HISTORY and
        // nothing changes.
        if (!StoreTaskMessage(job->SerID, job->NumID, static_cast<Cardinal>(FCurrentUserID), time, job->Content, error))
            Log(QStringLiteral("TControlTasks.OnTaskJobDone: ") + error);
    }
}
