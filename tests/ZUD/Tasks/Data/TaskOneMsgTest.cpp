// The task message model: messages read from HISTORY rows by position, the par rules (status
// scale, status by counts, natural order, next number, typed pars and their short list), the
// par link, the read-only queries, what the controller keeps of pars and edits for them, and
// the change line of a message.
#include "ZUD/Tasks/Data/TaskOneMsg.h"

#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskChangeText.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "tests/support/ScopedServices.h"

#include <QTemporaryDir>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace {

constexpr Integer kOneMe = 1001;
constexpr Integer kOneBoss = 1002;
// The base of the message times. Tests store at fixed offsets before it, so an expected date also
// tells which message it came from.
constexpr Cardinal kOneNow = 1700000000;

// The caller takes ownership of the returned message: tests hand it to a container's Add or wrap
// it in a unique_ptr. The default status 100 is a par not yet done.
TTaskOneMsg *NewPar(Cardinal aSer, Cardinal aNum, const QString &aName, Integer aStatus = 100)
{
    auto *msg = new TTaskOneMsg();
    msg->FSerID = aSer;
    msg->FNumID = aNum;
    msg->FParInfo = std::make_unique<TTaskOneParInfo>();
    msg->FParInfo->FParName = aName;
    msg->FParInfo->FStatus = aStatus;
    return msg;
}

// The program's task controller on a history database of its own.
struct TaskOneHistoryTest : ::testing::Test
{
    // The database has to be opened for the user before its bridge is asked for. The bridge is
    // handed over last, when the controller already knows its user.
    TaskOneHistoryTest()
    {
        db.OnUserChanged(dir.path(), kOneMe, false);
        tasks = AcquireControlTasks();
        tasks->SetCurrentUserID(kOneMe);
        tasks->SetHistoryBridge(db.Bridge());
    }
    // The bridge is taken from the controller before the controller is released and before db is
    // destroyed, so nothing keeps a pointer into a closed database. The members go after this body
    // in reverse order, the database before its directory.
    ~TaskOneHistoryTest() override
    {
        tasks->SetHistoryBridge(nullptr);
        ReleaseControlTasks();
    }
    // Writes a HISTORY row directly, bypassing the controller, so a test can set states that no
    // message produced. The fourteen values must follow the order of the columns in the statement.
    void Row(const TSQLParams &aValues)
    {
        ASSERT_TRUE(db.Bridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO HISTORY (MSG_SERID, MSG_NUMID, MSG_TASK_SERID, MSG_TASK_NUMID, MSG_SENDER_ID, "
                           "MSG_DATE_CREATED, MSG_XML, MSG_PAR_NAME, MSG_PAR_STATUS, MSG_MOD_DATE, MSG_MOD_USER_ID, "
                           "MSG_PAR_EXECID, MSG_PAR_CURREXECID, OPERATION_INCREMENT_ID) VALUES "
                           "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            QString(), aValues));
    }
    // Sends a message through the controller as if it had arrived: the XML is filled, packed into
    // the wire buffer and stored. With aFirst the root ids are 0:0, which starts a new task;
    // otherwise the message belongs to task 5:100. The result is false when the controller refuses
    // it.
    bool Store(Cardinal aSer, Cardinal aNum, Integer aSender, Cardinal aTime, const std::function<void(TXMLTaskMsg &)> &aFill,
               bool aFirst = false)
    {
        TXMLTaskMsg x;
        aFill(x);
        const QByteArray buffer = aFirst ? MakeTaskMsgBuffer(0, 0, 77, QString(), x.GetXMLContent(), 0)
                                         : MakeTaskMsgBuffer(5, 100, 77, QString(), x.GetXMLContent(), 0);
        QString error;
        return tasks->StoreTaskMessage(aSer, aNum, static_cast<Cardinal>(aSender), aTime, buffer, error);
    }

    // Declared first and so destroyed last, after the database and its directory.
    kyttest::TScopedServices<TTasksDataServices> sets;
    QTemporaryDir dir;
    THistoryDatabase db;
    // Not owned here: acquired in the constructor and given back through ReleaseControlTasks.
    TControlTasks *tasks = nullptr;
};

TEST_F(TaskOneHistoryTest, RowsReadByPositionGiveTheParState)
{
    // A name or an executor is enough to make a message a par; the first row has neither and gets
    // no par data. Done starts below 205, tested needs 210, and a par is in work only when a
    // current executor is recorded, so the same 150 gives both answers. A cancelled par has status
    // 0 and is not "now", yet still keeps its data.
    const struct
    {
        const char16_t *Name;
        Integer Status, Executor, Current;
        bool HasPar, Now, Done, Tested, InWork;
    } rows[] = {
        {u"", 0, 0, 0, false, false, false, false, false},
        {u"2.", 150, 0, 0, true, true, false, false, false},
        {u"2.", 150, 0, kOneBoss, true, true, false, false, true},
        {u"2.", 205, 0, 0, true, true, true, false, false},
        {u"2.", 210, kOneMe, 0, true, true, true, true, false},
        {u"3.", 0, 0, 0, true, false, false, false, false}, // cancelled: keeps its name
        {u"", 0, kOneBoss, 0, true, false, false, false, false},
    };
    // The seven rows take the numbers 200 to 206, and the same number serves as the change counter
    // of each row.
    Cardinal num = 200;
    for (const auto &r : rows) {
        SCOPED_TRACE(num);
        Row({5, qint64(num), 5, 100, kOneBoss, qint64(kOneNow), QStringLiteral("<message_text>x</message_text>"),
             QString::fromUtf16(r.Name), r.Status, 0, 0, r.Executor, r.Current, qint64(num)});
        const std::unique_ptr<TTaskOneMsg> msg = LoadTaskOneMsg(5, static_cast<Integer>(num));
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(msg->ParInfo() != nullptr, r.HasPar);
        EXPECT_EQ(msg->State(), r.Status);
        EXPECT_EQ(msg->ParName(), QString::fromUtf16(r.Name));
        EXPECT_EQ(msg->IsParNow(), r.Now);
        EXPECT_EQ(msg->IsParDone(), r.Done);
        EXPECT_EQ(msg->IsParTested(), r.Tested);
        EXPECT_EQ(msg->IsInWork(), r.InWork);
        EXPECT_EQ(msg->ParExecutorID(), r.Executor);
        EXPECT_EQ(msg->SenderID(), Cardinal(kOneBoss));
        EXPECT_EQ(msg->DateCreate(), kOneNow);
        EXPECT_FALSE(msg->IsFirstMsg());
        EXPECT_EQ(msg->MsgXMLTemp(), QStringLiteral("<message_text>x</message_text>"));
        ++num;
    }
    // The message ids equal the task ids, and that makes it the first message. It is inserted last
    // with the counter 1, so the order checked below can't come from insertion.
    Row({5, 100, 5, 100, kOneBoss, qint64(kOneNow - 10), QString(), QString(), 0, qint64(kOneNow), kOneMe, 0, 0, 1});
    const std::unique_ptr<TTaskOneMsg> first = LoadTaskOneMsg(5, 100);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsFirstMsg());
    EXPECT_EQ(first->DateMod(), kOneNow);
    EXPECT_EQ(first->UserMod(), Cardinal(kOneMe));
    // Series 5 is the letter E.
    EXPECT_EQ(first->KYTID(), QStringLiteral("E100"));
    // A number that is not in the table gives null, not an empty message.
    EXPECT_EQ(LoadTaskOneMsg(5, 999), nullptr);

    // The container: key order, a message loaded again updates the stored one.
    TTaskOneMsgContainer all;
    LoadTaskOneMsgs(5, 100, all);
    // Seven par rows and the first message. The highest counter is 206, from the last row of the
    // table above.
    ASSERT_EQ(all.Count(), 8);
    EXPECT_EQ(all.Items(0)->NumID(), 100u);
    EXPECT_EQ(all.lastOperationIncrID, 206u);
    // Items 0, 1 and 2 are the messages 100, 200 and 201. The pointer is kept to check that
    // reloading updates this object and does not replace it.
    TTaskOneMsg *stored = all.Items(2);
    // The counter is raised to 300 together with the status. A reload asks only for rows above
    // 206, so without this the change would not be read.
    ASSERT_TRUE(db.Bridge()->ExecuteSQL(
        QStringLiteral("UPDATE HISTORY SET MSG_PAR_STATUS=200, OPERATION_INCREMENT_ID=300 WHERE MSG_NUMID=201")));
    LoadTaskOneMsgs(5, 100, all, all.lastOperationIncrID);
    EXPECT_EQ(all.Count(), 8);
    EXPECT_EQ(all.Items(2), stored);
    EXPECT_TRUE(stored->IsParDone());
    // Messages 201 to 204 all carry the name "2."; the first in key order is returned.
    EXPECT_EQ(all.GetItemByParName(QStringLiteral("2.")), all.Items(2));
    EXPECT_EQ(all.GetItemByParName(QStringLiteral("9.")), nullptr);
}

TEST_F(TaskOneHistoryTest, TheControllerKeepsParPeopleEditsAndTheChangeCounter)
{
    // The user is the executor, and the participants manage the pars: his changes of them
    // are taken.
    ASSERT_TRUE(Store(5, 100, kOneBoss, kOneNow - 50, [](TXMLTaskMsg &x) {
        // The executor is the current user, and right 8 lets the participants manage the pars.
        // Both have to be stored before the par changes below, since the controller checks them
        // against the task.
        x.SetExecutorID(kOneMe);
        x.SetExRight(8);
        x.SetMsg(QStringLiteral("Задача"));
    }, true));
    ASSERT_TRUE(Store(5, 101, kOneBoss, kOneNow - 40, [](TXMLTaskMsg &x) {
        // The ids 0:0 refer to the message that carries the tag, so the par created here becomes
        // 5:101.
        x.AddParNameTag(0, 0, QStringLiteral("1."));
        x.AddParExecutor(0, 0, kOneMe);
        x.SetMsg(QStringLiteral("первый 50% пункт"));
    }));
    std::unique_ptr<TTaskOneMsg> par = LoadTaskOneMsg(5, 101);
    ASSERT_NE(par, nullptr);
    EXPECT_TRUE(par->IsParNow());
    EXPECT_EQ(par->ParExecutorID(), kOneMe);
    EXPECT_EQ(par->DateMod(), 0u); // never edited
    // Two messages were stored and the counter rises by one for each. The -1 is the answer for a
    // query without a result.
    const int before = db.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT MAX(OPERATION_INCREMENT_ID) FROM HISTORY"), -1);
    EXPECT_EQ(before, 2);

    // Taken in work, reassigned, a status that is not a number (left out), then an edit.
    ASSERT_TRUE(Store(5, 102, kOneMe, kOneNow - 30, [](TXMLTaskMsg &x) {
        // These tags name 5:101 explicitly because they travel in a later message, 5:102, and
        // change the earlier one.
        x.AddParCurExecId(5, 101, kOneMe);
        x.AddParExecutor(5, 101, kOneBoss);
        // Appended as raw XML, since the tag writer takes only numbers. The unreadable status must
        // not disturb the two valid changes beside it.
        x.SetParsXML(x.ParsXML() + QStringLiteral("<parstatus id=\"5:101\">много</parstatus>"));
    }));
    ASSERT_TRUE(Store(5, 103, kOneBoss, kOneNow - 20, [](TXMLTaskMsg &x) { x.AddEditMsgTag(5, 101, QStringLiteral("правка 50%")); }));
    par = LoadTaskOneMsg(5, 101);
    ASSERT_NE(par, nullptr);
    EXPECT_EQ(par->ParCurrExecID(), kOneMe);
    EXPECT_EQ(par->ParExecutorID(), kOneBoss);
    // Still the status from creation: the word in place of a number was ignored and not read as 0,
    // which would have cancelled the par.
    EXPECT_EQ(par->State(), 100);
    EXPECT_TRUE(par->IsInWork());
    // The edit's own time and sender are recorded on the edited message. Taking the par in work at
    // kOneNow - 30 did not count as an edit.
    EXPECT_EQ(par->DateMod(), kOneNow - 20);
    EXPECT_EQ(par->UserMod(), Cardinal(kOneBoss));
    EXPECT_EQ(CountParsInWork(5, 100), 1);
    // Changing a par raises the counter of its own row above that of message 102, which came
    // later. A client that loads by counter therefore receives the changed par again and not just
    // new messages.
    EXPECT_GT(db.Bridge()->ExecuteGetOneInt(
                  QStringLiteral("SELECT OPERATION_INCREMENT_ID FROM HISTORY WHERE MSG_NUMID=101"), -1),
              db.Bridge()->ExecuteGetOneInt(
                  QStringLiteral("SELECT OPERATION_INCREMENT_ID FROM HISTORY WHERE MSG_NUMID=102"), -1));

    // The queries: latest XML, one message's values, search (the typed text taken as it
    // stands), versions.
    EXPECT_TRUE(GetTaskLastXML(5, 100).contains(QStringLiteral("<edittaskmsg>")));
    EXPECT_EQ(GetTaskMsgParName(5, 101), QStringLiteral("1."));
    EXPECT_EQ(GetTaskMsgDateCreated(5, 101), kOneNow - 40);
    EXPECT_EQ(GetTaskXMLMessageText(GetTaskMsgXML(5, 100)), QStringLiteral("Задача"));
    // The edited message and the edit itself carry the text.
    EXPECT_EQ(SearchTaskMsgs(5, 100, QStringLiteral("50%")).size(), 2u);
    // As a LIKE pattern "5_%" would match "50%". No result means that underscore and percent are
    // searched for as ordinary characters.
    EXPECT_EQ(SearchTaskMsgs(5, 100, QStringLiteral("5_%")).size(), 0u);
    // The quote stays part of the searched text and does not end the string in the statement;
    // otherwise the condition would match every row.
    EXPECT_EQ(SearchTaskMsgs(5, 100, QStringLiteral("' OR 1=1 --")).size(), 0u);
    // An edit replaces the message's text in HISTORY and keeps the earlier version.
    EXPECT_EQ(GetTaskXMLMessageText(par->MsgXMLTemp()), QStringLiteral("правка 50%"));
    // The edit replaces the text only; the par name set at creation stays.
    EXPECT_EQ(par->ParName(), QStringLiteral("1."));
    const std::vector<TTaskMsgVersion> versions = GetTaskMsgVersions(5, 101);
    // The versions run from the oldest to the current one. The first carries the creation date and
    // the sender, the second the date and the sender of the edit.
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(GetTaskXMLMessageText(versions[0].XML), QStringLiteral("первый 50% пункт"));
    EXPECT_EQ(versions[0].Date, kOneNow - 40);
    EXPECT_EQ(versions[0].UserID, kOneBoss);
    EXPECT_EQ(GetTaskXMLMessageText(versions[1].XML), QStringLiteral("правка 50%"));
    EXPECT_EQ(versions[1].Date, kOneNow - 20);

    // The recurrence of the task's latest message.
    EXPECT_EQ(GetTaskPeriodParams(5, 100), QString());
    ASSERT_TRUE(Store(5, 104, kOneBoss, kOneNow - 10, [](TXMLTaskMsg &x) { x.SetSkinPeriodParams(QStringLiteral("1;1;1")); }));
    EXPECT_EQ(GetTaskPeriodParams(5, 100), QStringLiteral("1;1;1"));

    // Edited again by another user: the current version is his, the earlier one stays the
    // first editor's.
    ASSERT_TRUE(Store(5, 105, kOneMe, kOneNow - 5, [](TXMLTaskMsg &x) { x.AddEditMsgTag(5, 101, QStringLiteral("правка 2")); }));
    const std::vector<TTaskMsgVersion> again = GetTaskMsgVersions(5, 101);
    ASSERT_EQ(again.size(), 3u);
    // The middle version must keep its own editor. The message row holds only the latest editor,
    // so taking the id from there would show the second user for both edits.
    EXPECT_EQ(again[1].UserID, kOneBoss);
    EXPECT_EQ(again[2].UserID, kOneMe);
    EXPECT_EQ(again[2].Date, kOneNow - 5);
    EXPECT_EQ(GetTaskXMLMessageText(again[2].XML), QStringLiteral("правка 2"));
}

TEST_F(TaskOneHistoryTest, AnOlderHistoryTableGainsTheColumnsAndReadsByName)
{
    // The controller lets go of the database while the table is replaced. Attaching the bridge
    // again below is what makes it examine the table and add the columns.
    tasks->SetHistoryBridge(nullptr);
    ASSERT_TRUE(db.Bridge()->ExecuteSQL(QStringLiteral("DROP TABLE HISTORY")));
    // This layout lacks the change counter, the executor columns and the modifying user, and
    // places MSG_MOD_DATE before MSG_XML. The difference in order matters as much as the missing
    // columns.
    ASSERT_TRUE(db.Bridge()->ExecuteSQL(QStringLiteral(
        "CREATE TABLE HISTORY (MSG_SERID INTEGER NOT NULL, MSG_NUMID INTEGER NOT NULL, MSG_TASK_SERID INTEGER NOT NULL, "
        "MSG_TASK_NUMID INTEGER NOT NULL, MSG_SENDER_ID INTEGER DEFAULT 0, MSG_DATE_CREATED INTEGER DEFAULT 0, "
        "MSG_MOD_DATE INTEGER DEFAULT 0, MSG_QT_TYPE INTEGER DEFAULT 0, MSG_XML TEXT, MSG_PAR_STATUS INTEGER DEFAULT 0, "
        "MSG_PAR_NAME TEXT DEFAULT '', PRIMARY KEY (MSG_SERID, MSG_NUMID))")));
    // Inserted before the upgrade, so the row also shows that existing data survives it.
    ASSERT_TRUE(db.Bridge()->ExecuteSQL(QStringLiteral(
        "INSERT INTO HISTORY (MSG_SERID, MSG_NUMID, MSG_TASK_SERID, MSG_TASK_NUMID, MSG_XML, MSG_PAR_STATUS, "
        "MSG_PAR_NAME) VALUES (5, 101, 5, 100, 'x', 150, '2.')")));
    tasks->SetHistoryBridge(db.Bridge());
    EXPECT_TRUE(db.Bridge()->ColumnExist(QStringLiteral("HISTORY"), QStringLiteral("OPERATION_INCREMENT_ID")));
    const std::unique_ptr<TTaskOneMsg> msg = LoadTaskOneMsg(5, 101);
    ASSERT_NE(msg, nullptr);
    // The values reach their fields although the columns stand in another order than in a new
    // table. Reading by fixed positions would mix up name, text and state.
    EXPECT_EQ(msg->ParName(), QStringLiteral("2."));
    EXPECT_EQ(msg->State(), 150);
    EXPECT_EQ(msg->MsgXMLTemp(), QStringLiteral("x"));
}

TEST(TaskOneMsg, WithoutControllerTheQueriesAnswerNothing)
{
    // A precondition of the test: a controller left over from another test would answer the
    // queries and hide the behaviour checked here.
    ASSERT_EQ(ControlTasks(), nullptr);
    EXPECT_EQ(GetTaskLastXML(5, 100), QString());
    EXPECT_EQ(GetTaskPeriodParams(5, 100), QString());
    EXPECT_EQ(CountParsInWork(5, 100), 0);
    EXPECT_EQ(LoadTaskOneMsg(5, 100), nullptr);
    EXPECT_TRUE(SearchTaskMsgs(5, 100, QStringLiteral("a")).empty());
}

TEST(TaskOneMsg, AssignParLinkAndViewName)
{
    // The name has 24 characters; the link keeps the first 15 and marks the cut with "~". Both the
    // task and the message are written with the letter of series 1.
    std::unique_ptr<TTaskOneMsg> par(NewPar(1, 17, QStringLiteral("Очень длинное имя пункта")));
    TTaskMsg task(1, 15);
    EXPECT_EQ(par->GetParLink(task), QStringLiteral("<Задача №A15 #A17 пункт \"Очень длинное и~\">"));
    // Angle brackets and double quotes delimit the link itself, so inside the name they become
    // square brackets and single quotes.
    par->FParInfo->FParName = QStringLiteral("<\"x\">");
    EXPECT_EQ(par->GetParLink(task), QStringLiteral("<Задача №A15 #A17 пункт \"['x']\">"));
    par->FParInfo->FStatus = 0; // cancelled: no par part
    EXPECT_EQ(par->GetParLink(task), QStringLiteral("<Задача №A15 #A17>"));
    // The report, unlike the link, keeps the name as stored, even for a cancelled par.
    EXPECT_EQ(par->GetReport(), QStringLiteral("A17,parName=<\"x\">;"));

    TTaskOneMsg plain;
    plain.FNumID = 9;
    EXPECT_EQ(plain.KYTID(), QStringLiteral("9"));
    // An empty schedule must not create par data, because its mere presence turns a message into a
    // par.
    plain.SetAutoParSchedule(QString());
    EXPECT_EQ(plain.ParInfo(), nullptr);
    plain.Assign(par.get());
    EXPECT_EQ(plain.NumID(), 17u);
    ASSERT_NE(plain.ParInfo(), nullptr);
    // Compared through the accessors of both messages, the ids and the par name having come over
    // from par.
    EXPECT_EQ(plain.ParName(), par->ParName());
    TTaskOneMsg none;
    plain.Assign(&none); // a source without par data clears it
    // With no par data the accessors answer with an empty name and state 0, so callers need no
    // check of their own.
    EXPECT_EQ(plain.ParName(), QString());
    EXPECT_EQ(plain.State(), 0);

    TTaskOneMsg autoPar;
    autoPar.FSerID = 1;
    autoPar.FNumID = 30;
    // A schedule that is not empty creates the par data, which is what allows the next line to use
    // FParInfo.
    autoPar.SetAutoParSchedule(QStringLiteral("type=1"));
    autoPar.FParInfo->FStatus = PAR_STATUS_AUTO;
    EXPECT_TRUE(autoPar.IsAutoSkin());
    // An automatic par is a pattern and not current work, so it does not count as a par to be done
    // now.
    EXPECT_FALSE(autoPar.IsParNow());
    EXPECT_EQ(autoPar.ParViewName(), QStringLiteral("A30"));
}

TEST(TaskOneMsg, ParStatusByCounts)
{
    // The status is 100 plus the whole percentage: 3 of 7 is 42.8, cut to 42, so 142. A count of
    // zero or below gives 100 and an empty text, which also avoids a division by zero.
    const struct
    {
        Integer Count, Done, Status;
        const char *Text;
    } cases[] = {{0, 0, 100, ""}, {-1, 3, 100, ""}, {4, 4, 200, "4/4"}, {7, 3, 142, "3/7"}, {3, 0, 100, "0/3"}};
    for (const auto &c : cases) {
        // Filled beforehand so that a case expecting an empty text proves the function clears it.
        QString text = QStringLiteral("old");
        EXPECT_EQ(GetParStatusByCounts(c.Count, c.Done, text), c.Status) << c.Count << "/" << c.Done;
        EXPECT_EQ(text, QString::fromLatin1(c.Text));
    }
}

TEST(TaskOneMsg, NaturalOrderAndNextNumber)
{
    TTaskOneMsgContainer container;
    // Added in a mixed order with numbers that rise with insertion, so neither the ids nor the
    // insertion gives the expected result.
    for (const char *name : {"10.", "2.", "1.10", "1.2", "1.", "1.1"})
        container.Add(NewPar(1, container.Count() + 1, QString::fromLatin1(name)));
    std::vector<TTaskOneMsg *> sorted;
    for (int i = 0; i < container.Count(); ++i)
        sorted.push_back(container.Items(i));
    // The comparison returns a negative, zero or positive number, while std::sort needs a strict
    // "less than", hence the test against zero.
    std::sort(sorted.begin(), sorted.end(),
              [](TTaskOneMsg *a, TTaskOneMsg *b) { return CompareTaskOneMsgByPar(a, b) < 0; });
    QStringList names;
    for (TTaskOneMsg *m : sorted)
        names << m->ParName();
    // Runs of digits are compared as numbers: 1.2 comes before 1.10 and 2. before 10., where plain
    // text order would reverse both pairs.
    EXPECT_EQ(names.join(QLatin1Char(' ')), QStringLiteral("1. 1.1 1.2 1.10 2. 10."));
    // The next number follows the highest leading number, 10, not the count of six pars.
    EXPECT_EQ(GetNextParNumber(&container), QStringLiteral("11."));

    // Letter case and leading zeros make no difference. The last pair has 20 and 21 digits, more
    // than a 64-bit integer holds, so the digits must be compared without converting them.
    const struct
    {
        const char16_t *Left, *Right;
        int Result;
    } names2[] = {
        {u"а.1", u"А.1", 0}, {u"Этап 2", u"этап 10", -1}, {u"b", u"a", 1}, {u"007.", u"7.", 0},
        {u"99999999999999999999.", u"100000000000000000000.", -1},
    };
    for (const auto &c : names2)
        EXPECT_EQ(CompareParNames(QString::fromUtf16(c.Left), QString::fromUtf16(c.Right)), c.Result)
            << QString::fromUtf16(c.Left).toStdString();

    // Automatic pars first, the later one first; an unresolved side before anything.
    std::unique_ptr<TTaskOneMsg> auto1(NewPar(1, 40, QString(), PAR_STATUS_AUTO));
    std::unique_ptr<TTaskOneMsg> auto2(NewPar(1, 41, QString(), PAR_STATUS_AUTO));
    EXPECT_LT(CompareTaskOneMsgByPar(auto1.get(), container.Items(0)), 0);
    // Number 41 is later than 40 and goes first, the reverse of the order of the named pars.
    EXPECT_LT(CompareTaskOneMsgByPar(auto2.get(), auto1.get()), 0);
    EXPECT_LT(CompareTaskOneMsgByPar(nullptr, auto1.get()), 0);
    // Two null sides are equal. Together with the line above this keeps the order consistent when
    // a message can't be resolved.
    EXPECT_EQ(CompareTaskOneMsgByPar(nullptr, nullptr), 0);

    TTaskOneMsgContainer few;
    // An empty container starts the numbering at one.
    EXPECT_EQ(GetNextParNumber(&few), QStringLiteral("1."));
    for (const char *name : {"1.", "2.", "4.1", "пункт"})
        few.Add(NewPar(1, few.Count() + 1, QString::fromUtf8(name)));
    // "4.1" counts by its leading 4, and "пункт" has no number and is passed over, so the next is
    // 5 although 3 was never used.
    EXPECT_EQ(GetNextParNumber(&few), QStringLiteral("5."));
}

TEST(TaskOneMsg, TypedTextIntoPars)
{
    TTaskOneMsgContainer empty;
    // Its par "1." is already taken, which is what makes the same text number differently from the
    // case with the empty container.
    TTaskOneMsgContainer hasOne;
    hasOne.Add(NewPar(1, 5, QStringLiteral("1.")));
    using TPars = std::vector<std::pair<const char16_t *, const char16_t *>>;
    const struct
    {
        // A par starts at a line whose number contains a dot and is followed by a space or tab,
        // with indentation allowed. "1.Первый" and "1 Первый" fail this and stay in the head.
        // Lines after a par belong to it until the next one, and the line break at the end of the
        // text is dropped.
        const char16_t *Text;
        const TTaskOneMsgContainer *Container;
        const char16_t *Head;
        TPars Pars;
        // True when names had to be reassigned because of a repeat. The texts "а" and "б", both
        // typed as "1.", become 1. and 2. with an empty container, but 2. and 3. when "1." exists
        // already.
        bool Changed;
    } cases[] = {
        {u"Вступление\r\n1. Первый\r\nещё строка\r\n2. Второй", &empty, u"Вступление",
         {{u"1.", u"Первый\r\nещё строка"}, {u"2.", u"Второй"}}, false},
        {u"1.Первый\r\n1 Первый\r\n   3. Третий", &empty, u"1.Первый\r\n1 Первый", {{u"3.", u"Третий"}}, false},
        {u"\t3.1\tтаб\n4. x\r\n", &empty, u"", {{u"3.1", u"таб"}, {u"4.", u"x"}}, false},
        {u"1. а\r\n1. б", &hasOne, u"", {{u"2.", u"а"}, {u"3.", u"б"}}, true},
        {u"1. а\r\n1. б", &empty, u"", {{u"1.", u"а"}, {u"2.", u"б"}}, true},
        {u"просто текст\r\n\r\nещё", &empty, u"просто текст\r\n\r\nещё", {}, false},
        {u"", &empty, u"", {}, false},
        {u"5. \r\n", &empty, u"", {{u"5.", u""}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.Text).toStdString());
        TParsArr pars;
        QString head = QStringLiteral("old");
        // Starts as the opposite of the expected value, so the function has to set it in each
        // case.
        bool changed = !c.Changed;
        EXPECT_EQ(ParseTextToPars(QString::fromUtf16(c.Text), pars, head, c.Container, changed),
                  static_cast<int>(c.Pars.size()));
        EXPECT_EQ(head, QString::fromUtf16(c.Head));
        EXPECT_EQ(changed, c.Changed);
        // Stops here on a wrong size, since the loop indexes the expected pars by the same
        // position.
        ASSERT_EQ(pars.size(), c.Pars.size());
        for (size_t i = 0; i < pars.size(); ++i) {
            EXPECT_EQ(pars[i].ParName, QString::fromUtf16(c.Pars[i].first));
            EXPECT_EQ(pars[i].ParMsg, QString::fromUtf16(c.Pars[i].second));
        }
    }
}

TEST(TaskOneMsg, ShortListOfParNames)
{
    QString ten;
    for (int i = 1; i <= 10; ++i)
        ten += QStringLiteral("%1. пункт\r\n").arg(i);
    QString list;
    // The result counts all ten pars although the list names only five and ends with dots.
    EXPECT_EQ(GetParsListText(ten, list, nullptr), 10);
    EXPECT_EQ(list, QStringLiteral("\"1.\", \"2.\", \"3.\", \"4.\", \"5.\"..."));
    EXPECT_EQ(GetParsListText(QStringLiteral("1. a\r\n1. b"), list, nullptr), 2);
    // The star marks that the typed numbers were changed, here the second "1." into "2.". A null
    // container is allowed and means that no names are taken.
    EXPECT_EQ(list, QStringLiteral("\"1.\", \"2.\" *"));
    EXPECT_EQ(GetParsListText(QStringLiteral("no pars"), list, nullptr), 0);
    EXPECT_EQ(list, QString());
    // The last name may pass the limit with nothing after it.
    EXPECT_EQ(GetParsListText(QStringLiteral("1. a\r\n2. b\r\n3. c\r\n4. d\r\n5. e"), list, nullptr), 5);
    // The same five names as in the list of ten, but without dots, because nothing was left out.
    EXPECT_EQ(list, QStringLiteral("\"1.\", \"2.\", \"3.\", \"4.\", \"5.\""));
}

// --- the change line

TTaskChangeLookups TestLookups()
{
    // Stands in for the catalogue and the categories, so the phrases can be tested without a
    // controller. The names are derived from the ids: "7,8" gives user7 and user8.
    TTaskChangeLookups lookups;
    lookups.ElementNames = [](const QString &aRefs) {
        QStringList names;
        for (const QString &id : aRefs.split(QLatin1Char(','), Qt::SkipEmptyParts))
            names << QStringLiteral("user%1").arg(id.trimmed());
        return names;
    };
    // False means that the text names no category, and the captions are then left alone; the
    // change line says "без категории" for it.
    lookups.CategoryCaptions = [](const QString &aText, QStringList &aCaptions) {
        if (aText == QLatin1String("none"))
            return false;
        aCaptions = aText.split(QLatin1Char(','));
        return true;
    };
    return lookups;
}

TEST(TaskChangeText, EachTagGivesItsPhrase)
{
    // Taken from the formatter itself, because the text depends on how the moment is displayed.
    // The table holds "%D" in its place, and the loop fills it in.
    const QString date = TaskChangeDateText(kOneNow);
    ASSERT_FALSE(date.isEmpty());
    const struct
    {
        const char *Label;
        std::function<void(TXMLTaskMsg &)> Fill;
        // For the first message only the rights that are set are described. For a later one the
        // rights that are absent are reported as well.
        bool FirstMsg;
        const char16_t *Change;
        const char16_t *Text;
    } cases[] = {
        {"text alone", [](TXMLTaskMsg &x) { x.SetMsg(QStringLiteral("привет")); }, false, u"", u"привет"},
        {"nothing", [](TXMLTaskMsg &) {}, false, u"Нет данных", u""},
        {"par 40%", [](TXMLTaskMsg &x) { x.AddParStatusTag(5, 77, 140); }, false, u"40% \"[parnameID=5:77]\"", u""},
        {"par statuses",
         [](TXMLTaskMsg &x) {
             // The status also serves as the message number of each par, so a phrase shows which
             // status it came from. 205 reads as not checked, and 211 has no phrase.
             for (Integer s : {0, 100, 200, 205, 210, 211})
                 x.AddParStatusTag(5, s, s);
         },
         false,
         u"Отменен пункт \"[parnameID=5:0]\", Пункт \"[parnameID=5:100]\" не выполнен, Пункт \"[parnameID=5:200]\" "
         u"выполнен, Пункт \"[parnameID=5:205]\" не проверен, Пункт \"[parnameID=5:210]\" проверен",
         u""},
        {"par status not a number",
         [](TXMLTaskMsg &x) { x.SetParsXML(QStringLiteral("<parstatus id=\"5:1\">abc</parstatus><parexctr id=\"5:1\">abc</parexctr>")); },
         false, u"Пункт \"[parnameID=5:1]\" назначение снято", u""},
        {"new par, executor, work",
         [](TXMLTaskMsg &x) {
             x.AddParNameTag(5, 9, QStringLiteral("1."));
             // The executor for 0:0 is that of the new par, so the phrase continues "Создан пункт"
             // and does not name the par again.
             x.AddParExecutor(0, 0, 12);
             x.AddParCurExecId(5, 9, 12);
             x.AddParCurExecId(5, 9, 0);
             // A named par without an id gives no phrase, as there is nothing to refer to.
             x.AddParNameTag(0, 0, QStringLiteral("без id"));
         },
         false,
         u"Создан пункт \"[parnameID=5:9]\", назначен \"[userID=12]\", Пункт \"[parnameID=5:9]\" выполняется [userID=12], "
         u"Пункт \"[parnameID=5:9]\" не выполняется",
         u""},
        {"private first message", [](TXMLTaskMsg &x) { x.SetExRight(3); }, true,
         u"исполнитель имеет права заказчика, приватная", u""},
        {"rights without previous",
         [](TXMLTaskMsg &x) { x.SetExRight(8); }, false,
         u"у исполнителя нет прав заказчика, не приватная, запрос срока отменен, все участники могут управлять пунктами",
         u""},
        {"rights changed",
         [](TXMLTaskMsg &x) {
             x.SetExRight(4);
             // Only the bits that differ are reported. From 9 to 4 the bits 1 and 8 are dropped
             // and 4 is added; bit 2 is clear in both, so nothing is said about privacy.
             x.SetOldExRight(9);
         },
         false, u"у исполнителя нет прав заказчика, запрошен срок исполнения, пунктами могут управлять только заказчики",
         u""},
        {"postponed without date",
         [](TXMLTaskMsg &x) {
             // Start date 0 together with state 1 makes one phrase, postponed without a term, in
             // place of two separate ones.
             x.SetDateStart(0);
             x.SetState(1);
         },
         false, u"Отложена бессрочно", u""},
        {"end date, bit 2 cleared",
         [](TXMLTaskMsg &x) {
             x.SetDateEnd(kOneNow);
             x.SetExRight(0);
             // Bit 4, the request for a deadline, goes out as the end date is set. The date
             // answers the request, so no phrase about a cancelled request is added.
             x.SetOldExRight(4);
         },
         false, u"завершить \"%D\"", u""},
        {"constant", [](TXMLTaskMsg &x) { x.SetDateEnd(TASK_CONSTANT_DATE); x.SetDateStart(kOneNow); x.SetState(1); }, false,
         u"Стала постоянной, состояние \"Отложена\"", u""},
        {"dates cleared",
         [](TXMLTaskMsg &x) {
             x.SetDateBegin(0);
             x.SetDateEnd(0);
             x.SetDateStart(kOneNow);
             x.SetState(0);
         },
         false, u"срок проработки отменен, срок завершения отменен, состояние \"Открыта\"", u""},
        {"people",
         [](TXMLTaskMsg &x) {
             x.SetCustomerID(1);
             x.SetExecutorID(2);
             // Zero is a change as well: it says that the tester was removed, unlike a tag that is
             // absent and says nothing.
             x.SetTesterID(0);
             x.SetSkinSubj(QStringLiteral("s"));
         },
         false, u"изменена тема задачи, заказчик \"[userID=1]\", исполнитель \"[userID=2]\", проверяющий удален", u""},
        {"category, stage, reminder",
         [](TXMLTaskMsg &x) {
             x.SetCategoryiesAsStr(QStringLiteral("Отчёты,Планы"));
             x.SetParLog(QStringLiteral("1/2"));
             x.SetStatus(150);
             // The flag asks for a reminder but the date is zero, so the phrase carries the text
             // used for missing data. With flag 0, as in the next case, the date is not looked at.
             x.Setixtt_flag_remind(2);
             x.Setixtt_date_remind(0);
         },
         false, u"категории \"Отчёты, Планы\", стадия \"1/2\", напомнить \"Нет данных\"", u""},
        {"no category, remind off",
         [](TXMLTaskMsg &x) {
             x.SetCategoryiesAsStr(QStringLiteral("none"));
             x.Setixtt_flag_remind(0);
         },
         false, u"без категории, не напоминать", u""},
        {"participation, spectators, keywords",
         [](TXMLTaskMsg &x) {
             x.SetFlag(xtt_unsubscribe);
             x.SetFlag(xtt_watch_on);
             x.SetSpectators(QStringLiteral("7,8"));
             // The part "!!" leaves no key, so only the first keyword appears as a link.
             x.SetKeywords(QStringLiteral("Отчёт; !!"));
             x.SetMsg(QStringLiteral("t"));
         },
         false, u"не соучастник, соучастники: \"user7, user8\", ключевые слова \"[url=keywordtasks:отчт]Отчёт[/url]\"",
         u"t"},
        {"edit of a message", [](TXMLTaskMsg &x) { x.AddEditMsgTag(1, 17, QStringLiteral("new")); }, false,
         u"изменено [url=#A17]сообщение..>[/url] ", u""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        TXMLTaskMsg written;
        c.Fill(written);
        TXMLTaskMsg xml; // as the history keeps it: written, then read back
        // Reading back also makes the difference between a tag that is absent and one that was
        // written with the value zero.
        xml.LoadFromStr(written.GetXMLContent());
        TTaskOneMsg msg;
        msg.FFirstMsg = c.FirstMsg;
        QString change, text;
        MakeTaskChangeText(change, text, &msg, xml, TestLookups());
        // Both sides are converted to std::string so that a failure prints readable text.
        EXPECT_EQ(change.toStdString(), QString::fromUtf16(c.Change).replace(QStringLiteral("%D"), date).toStdString());
        EXPECT_EQ(text.toStdString(), QString::fromUtf16(c.Text).toStdString());
    }
}

TEST(TaskChangeText, AnEditedMessageSaysWhoAndWhen)
{
    TTaskOneMsg msg;
    // The date and the user come from the message record and not from the XML, which here holds
    // only the text.
    msg.FDateMod = kOneNow;
    msg.FUserMod = 12;
    TXMLTaskMsg xml;
    xml.SetMsg(QStringLiteral("t"));
    QString change, text;
    MakeTaskChangeText(change, text, &msg, xml, TestLookups());
    EXPECT_EQ(change, QStringLiteral("изменено \"[userID=12]\" в ") + TaskChangeDateText(kOneNow));
    // Zero means no date and gives the placeholder, not the start of the epoch.
    EXPECT_EQ(TaskChangeDateText(0), QStringLiteral("Нет данных"));
    // Without a task controller the category adds nothing.
    TXMLTaskMsg category;
    category.SetCategoryiesAsStr(QStringLiteral("1:2"));
    // Neither a message nor lookups are passed: the message may be null, and the default lookups
    // find no controller to ask. The category then adds no phrase, and the line falls back to the
    // text for no data.
    MakeTaskChangeText(change, text, nullptr, category);
    EXPECT_EQ(change, QStringLiteral("Нет данных"));
}

} // namespace

// A par given to a user whose names are not known yet (the catalogue not loaded) shows its
// own name, never the separators of an empty "X.Family." prefix ("..2." drawn as "..2").
TEST(TaskOneMsg, ParViewNameLeavesOutTheNamesOfAnUnknownExecutor)
{
    // Declared before the par, so it outlives the plain pointer that the par data keeps to it.
    TUserElement executor(nullptr, 1003);
    TTaskOneMsg par;
    par.FSerID = 1;
    par.FNumID = 21;
    par.FParInfo = std::make_unique<TTaskOneParInfo>();
    par.FParInfo->FParName = QStringLiteral("2.");
    par.FParInfo->FStatus = 100;
    par.FParInfo->FParExecutorID = 1003;
    // The element is known but carries no names, unlike an executor given by id alone. That is the
    // case in which an empty prefix could be put before the par's name.
    par.FParInfo->FParExecutorElement = &executor;
    EXPECT_EQ(par.ParViewName(), QStringLiteral("2."));
}
