// The task controller: its tables, the storing of received task messages into HISTORY and
// TASKS (one transaction each, a repeat changing nothing), the confirmation only after
// storing, the counts, and a kill in the middle of a receipt.
#include "ZUD/Tasks/Data/ControlTasks.h"

#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Tasks/Data/TaskChangeText.h"
#include "ZUD/Tasks/Data/TaskCommands.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "tests/support/ChildMode.h"
#include "tests/support/ProfileIni.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

namespace {

constexpr Integer kMe = 1001;
constexpr Integer kBoss = 1002;
constexpr Cardinal kNow = 1700000000;

QByteArray NewTask(const QString &aText, Integer aExecutor, Cardinal aDateEnd = 0, Integer aCustomer = kBoss)
{
    TXMLTaskMsg x;
    x.SetPriority(2);
    x.SetCustomerID(aCustomer);
    x.SetExecutorID(aExecutor);
    x.SetMsg(aText);
    x.SetSpectators(QStringLiteral("1003,1004"));
    if (aDateEnd != 0)
        x.SetDateEnd(aDateEnd);
    return MakeTaskMsgBuffer(0, 0, 77, QString(), x.GetXMLContent(), 0);
}

QByteArray InTask(Cardinal aSer, Cardinal aNum, const std::function<void(TXMLTaskMsg &)> &aFill)
{
    TXMLTaskMsg x;
    aFill(x);
    return MakeTaskMsgBuffer(static_cast<Integer>(aSer), static_cast<Integer>(aNum), 77, QString(), x.GetXMLContent(), 0);
}

struct ControlTasksTest : ::testing::Test
{
    ControlTasksTest()
    {
        db.OnUserChanged(dir.path(), kMe, false);
        tasks.SetCurrentUserID(kMe);
        tasks.Clock = [this] { return now; };
        tasks.OnTaskChanged = [this](TTaskMsg *aTask) { changed.push_back(aTask); };
        tasks.SetHistoryBridge(db.Bridge());
    }
    ~ControlTasksTest() override { tasks.SetHistoryBridge(nullptr); }

    int Int(const char *aSQL, const TSQLParams &aParams = {})
    {
        return db.Bridge()->ExecuteGetOneInt(QString::fromUtf8(aSQL), -99, aParams);
    }
    QString Str(const char *aSQL, const TSQLParams &aParams = {})
    {
        return db.Bridge()->ExecuteGetOneStr(QString::fromUtf8(aSQL), QStringLiteral("<none>"), aParams);
    }
    bool Store(Cardinal aSer, Cardinal aNum, Integer aSender, Cardinal aTime, const QByteArray &aContent)
    {
        QString error;
        const bool ok = tasks.StoreTaskMessage(aSer, aNum, static_cast<Cardinal>(aSender), aTime, aContent, error);
        lastError = error;
        return ok;
    }

    QTemporaryDir dir;
    THistoryDatabase db;
    TControlTasks tasks;
    Cardinal now = kNow;
    std::vector<TTaskMsg *> changed;
    QString lastError;
};

TEST_F(ControlTasksTest, ANewTaskAndItsMessagesFillHistoryAndTasks)
{
    ASSERT_TRUE(Store(5, 100, kBoss, kNow - 50, NewTask(QStringLiteral("\t Отчёт за квартал\r\nподробности"), kMe, kNow + 3600)));
    EXPECT_EQ(Int("SELECT COUNT(*) FROM HISTORY"), 1);
    EXPECT_EQ(Int("SELECT MSG_TASK_NUMID FROM HISTORY WHERE MSG_SERID=5 AND MSG_NUMID=100"), 100);
    ASSERT_EQ(tasks.Tasks().Count(), 1);
    TTaskMsg *task = tasks.Tasks().GetTaskByID(5, 100);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->Subject, QStringLiteral("Отчёт за квартал"));
    EXPECT_EQ(task->SenderID, kBoss);
    EXPECT_EQ(task->ExecutorID, kMe);
    EXPECT_EQ(task->CustomerID, kBoss);
    EXPECT_EQ(task->Priority, 2);
    EXPECT_EQ(task->Status(), 80);
    EXPECT_EQ(task->GrID, 77);
    EXPECT_EQ(task->DateEnd, kNow + 3600);
    EXPECT_EQ(task->DateCreated, kNow - 50);
    EXPECT_TRUE(task->IsNew);
    EXPECT_TRUE(task->IsMy());
    EXPECT_TRUE(task->IsWasMy());
    EXPECT_EQ(task->Spectators, (std::vector<Integer>{1003, 1004}));
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(changed.back(), task);

    // A reply with a new status, a par, the par done, an edit of the first message.
    ASSERT_TRUE(Store(5, 101, kMe, kNow - 40, InTask(5, 100, [](TXMLTaskMsg &x) { x.SetStatus(2); })));
    ASSERT_TRUE(Store(5, 102, kBoss, kNow - 30, InTask(5, 100, [](TXMLTaskMsg &x) {
                          x.AddParNameTag(0, 0, QStringLiteral("Этап <1>"));
                          x.SetMsg(QStringLiteral("сделать"));
                      })));
    ASSERT_TRUE(Store(5, 103, kBoss, kNow - 20, InTask(5, 100, [](TXMLTaskMsg &x) { x.AddParStatusTag(5, 102, 200); })));
    ASSERT_TRUE(Store(5, 104, kBoss, kNow - 10, InTask(5, 100, [](TXMLTaskMsg &x) {
                          x.AddEditMsgTag(5, 100, QStringLiteral("Отчёт за год"));
                          x.SetExecutorID(1003);
                      })));
    // The same record, updated in place.
    ASSERT_EQ(tasks.Tasks().GetTaskByID(5, 100), task);
    EXPECT_EQ(task->Status(), 150);
    EXPECT_EQ(task->ParCount, 1);
    EXPECT_EQ(task->ParDoneCount, 1);
    EXPECT_EQ(task->ExecutorID, 1003);
    EXPECT_EQ(task->AssignCount, 1);
    EXPECT_FALSE(task->IsMy());
    EXPECT_TRUE(task->IsWasMy());
    EXPECT_EQ(task->DateModify, kNow - 10);
    EXPECT_EQ(Str("SELECT MSG_PAR_NAME FROM HISTORY WHERE MSG_NUMID=102"), QStringLiteral("Этап <1>"));
    // The edit keeps the earlier version and gives the message its new text.
    EXPECT_EQ(GetTaskXMLMessageText(Str("SELECT TE_CONTENT FROM TASK_EDITED WHERE TE_SERID=5 AND TE_NUMID=100")),
              QStringLiteral("\t Отчёт за квартал\r\nподробности"));
    EXPECT_EQ(GetTaskXMLMessageText(tasks.LoadTaskRootXML(5, 100)), QStringLiteral("Отчёт за год"));

    // What is read back from the table is what the record holds.
    tasks.LoadTasks();
    ASSERT_EQ(tasks.Tasks().Count(), 1);
    EXPECT_EQ(tasks.Tasks().Item(0)->ParDoneCount, 1);
    EXPECT_EQ(tasks.Tasks().Item(0)->Subject, QStringLiteral("Отчёт за квартал"));
    // Counters that went astray are recounted from HISTORY.
    TTaskMsg *loaded = tasks.Tasks().Item(0);
    loaded->ParCount = 9;
    loaded->Include(tpeNeedParCountDetect);
    db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE TASKS SET TASK_PARCOUNT=9"));
    tasks.InitParCountFromDB(loaded);
    EXPECT_EQ(loaded->ParCount, 1);
    EXPECT_FALSE(loaded->Has(tpeNeedParCountDetect));
    EXPECT_EQ(Int("SELECT TASK_PARCOUNT FROM TASKS"), 1);
    EXPECT_TRUE(tasks.SetTaskIsNew(tasks.Tasks().Item(0), false, true));
    EXPECT_EQ(Int("SELECT TASK_IS_NEW FROM TASKS"), 0);
}

TEST_F(ControlTasksTest, AMessageThatComesAgainChangesNothing)
{
    const QByteArray first = NewTask(QStringLiteral("a"), kMe);
    const QByteArray reply = InTask(5, 100, [](TXMLTaskMsg &x) {
        x.SetStatus(100);
        x.AddParNameTag(0, 0, QStringLiteral("p"));
    });
    ASSERT_TRUE(Store(5, 100, kBoss, kNow - 50, first));
    ASSERT_TRUE(Store(5, 101, kBoss, kNow - 40, reply));
    ASSERT_TRUE(Store(5, 102, kBoss, kNow - 30, InTask(5, 100, [](TXMLTaskMsg &x) { x.SetStatus(150); })));
    const QString before = Str("SELECT group_concat(TASK_STATUS||','||TASK_DATE_MODIFY||','||TASK_PARCOUNT) FROM TASKS");
    ASSERT_TRUE(Store(5, 101, kBoss, kNow - 40, reply));
    ASSERT_TRUE(Store(5, 100, kBoss, kNow - 50, first));
    EXPECT_EQ(Int("SELECT COUNT(*) FROM HISTORY"), 3);
    EXPECT_EQ(Str("SELECT group_concat(TASK_STATUS||','||TASK_DATE_MODIFY||','||TASK_PARCOUNT) FROM TASKS"), before);
    EXPECT_EQ(before, QStringLiteral("150,%1,1").arg(kNow - 30));
}

TEST_F(ControlTasksTest, BadMessagesAreRefusedWithAClearError)
{
    const QByteArray good = NewTask(QStringLiteral("a"), kMe);
    const struct
    {
        const char *Name;
        QByteArray Content;
    } cases[] = {
        {"empty", QByteArray()},
        {"cut", good.left(good.size() - 3)},
        {"version 2", QByteArray(1, '\2') + good.mid(1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(Store(9, 1, kBoss, kNow, c.Content));
        EXPECT_TRUE(lastError.startsWith(QStringLiteral("task message"))) << lastError.toStdString();
    }
    EXPECT_EQ(Int("SELECT COUNT(*) FROM HISTORY"), 0);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM TASKS"), 0);

    // A draft is deleted by its author only.
    ASSERT_TRUE(Store(5, 100, kBoss, kNow - 50, good));
    ASSERT_TRUE(Store(5, 101, kMe, kNow, MakeTaskMsgBuffer(5, 100, 77, QString(), QString(), tqtDeleteDraft)));
    EXPECT_EQ(tasks.Tasks().Count(), 1);
    ASSERT_TRUE(Store(5, 102, kBoss, kNow, MakeTaskMsgBuffer(5, 100, 77, QString(), QString(), tqtDeleteDraft)));
    EXPECT_EQ(tasks.Tasks().Count(), 0);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM TASKS"), 0);
}

TEST_F(ControlTasksTest, ReceivedJobsAreConfirmedOnlyOnceStored)
{
    auto job = std::make_shared<TRIPMJob>();
    job->SerID = 5;
    job->NumID = 100;
    job->ObjID = kBoss;
    job->MsgTime = kNow;
    job->Content = NewTask(QStringLiteral("a"), kMe);
    bool freeOnFinish = true, handled = false;
    tasks.RcvRIPM(job, freeOnFinish, handled);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(job->DBStored);
    EXPECT_TRUE(job->DBSoringResult);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM HISTORY"), 1);

    // Unreadable: confirmed (it would come back for ever) and logged; nothing stored.
    auto bad = std::make_shared<TRIPMJob>();
    bad->SerID = 5;
    bad->NumID = 101;
    bad->Content = QByteArray("\1\1");
    handled = false;
    tasks.RcvRIPM(bad, freeOnFinish, handled);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(bad->DBSoringResult);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM HISTORY"), 1);

    // Without a database: not taken, so not confirmed.
    tasks.SetHistoryBridge(nullptr);
    auto later = std::make_shared<TRIPMJob>();
    later->Content = job->Content;
    handled = false;
    tasks.RcvRIPM(later, freeOnFinish, handled);
    EXPECT_FALSE(handled);
    EXPECT_FALSE(later->DBStored);
}

// The controller is busy (and an executor's acknowledgement waits) only while it stores, or
// while it still takes what the server kept for it; subscribed, with its receipts done, it
// is not, however often it received since. It asks for no receipt: the server pushes what
// it kept once the type is subscribed, so its first receipt ends at once.
TEST(ControlTasksBusy, BusyOnlyWhileCatchingUp)
{
    struct TOpen : TControlTasks
    {
        void Set(TSendRcvObjStates aState) { SetObjState(aState); }
        bool Receive() { return DoNeedRecieve(); }
    } c;
    const struct
    {
        const char *Name;
        TSendRcvObjStates State;
        bool Busy;
    } cases[] = {
        {"offline", {srsOffline}, false},
        {"subscribing", {srsSubscribing}, true},
        {"sending what was kept", {srsSubscribing, srsSending}, true},
        {"first receipt", {srsOnline, srsFirstRcv}, true},
        {"second receipt", {srsOnline, srsSecondRcv}, true},
        {"online", {srsOnline}, false},
        {"online, receipts done", {srsOnline, srsNoMoreShort}, false},
        {"processing", {srsOnline, srsProcessing}, true},
    };
    for (const auto &k : cases) {
        c.Set(k.State);
        EXPECT_EQ(c.GetIsBusy(), k.Busy) << k.Name;
    }
    c.Set({srsSubscribing, srsFirstRcv});
    EXPECT_FALSE(c.Receive());
    EXPECT_EQ(c.ObjState(), TSendRcvObjStates{srsSubscribing});
    auto answered = std::make_shared<TJob>();
    c.OnSubscrSent(answered);
    EXPECT_EQ(c.ObjState(), TSendRcvObjStates{srsOnline});
    EXPECT_FALSE(c.GetIsBusy());
}

// A change of a task from a member who takes no part in it (neither its author, customer,
// executor, tester nor one of its spectators) is refused: nothing of it is stored, the
// server hears it was received (it would come again for ever) and the log says why. The
// customer, the executor and the tester may move its stage.
TEST_F(ControlTasksTest, AChangeFromSomeoneWhoTakesNoPartIsRefusedAndLogged)
{
    QTemporaryDir logDir;
    QString error;
    ASSERT_TRUE(AcquireMainLog()->Open(logDir.filePath(QStringLiteral("KYT-Center.log")), error, 3072)) << error.toStdString();
    struct TLogEnd
    {
        ~TLogEnd() { ReleaseMainLog(); }
    } logEnd;
    // Customer and author 1002, executor 1001, spectators 1003 and 1004, tester 1006.
    TXMLTaskMsg first;
    first.SetCustomerID(kBoss);
    first.SetExecutorID(kMe);
    first.SetTesterID(1006);
    first.SetSpectators(QStringLiteral("1003,1004"));
    first.SetMsg(QStringLiteral("Отчёт"));
    ASSERT_TRUE(Store(5, 100, kBoss, kNow - 50, MakeTaskMsgBuffer(0, 0, 77, QString(), first.GetXMLContent(), 0)));

    auto job = std::make_shared<TRIPMJob>();
    job->SerID = 5;
    job->NumID = 101;
    job->ObjID = 1005;
    job->MsgTime = kNow;
    job->Content = InTask(5, 100, [](TXMLTaskMsg &x) {
        x.SetExecutorID(1005);
        x.SetStatus(210);
    });
    bool freeOnFinish = true, handled = false;
    tasks.RcvRIPM(job, freeOnFinish, handled);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(job->DBStored);
    EXPECT_TRUE(job->DBSoringResult);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM HISTORY"), 1);
    TTaskMsg *task = tasks.Tasks().GetTaskByID(5, 100);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->ExecutorID, kMe);
    EXPECT_EQ(task->Status(), 80);
    FlushLogs();
    const QByteArray log = kyttest::ReadAll(logDir.filePath(QStringLiteral("KYT-Center.log")));
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(log.constData()), log.size() / 2);
    EXPECT_TRUE(text.contains(QStringLiteral("task message 5:101 from 1005: refused"))) << text.toStdString();

    const struct
    {
        const char *Name;
        Integer Sender;
        Integer Status;
    } parts[] = {{"author and customer", kBoss, 96}, {"executor", kMe, 100}, {"tester", 1006, 150}};
    Cardinal num = 110;
    for (const auto &p : parts) {
        SCOPED_TRACE(p.Name);
        const Integer status = p.Status;
        EXPECT_TRUE(Store(5, ++num, p.Sender, kNow, InTask(5, 100, [status](TXMLTaskMsg &x) { x.SetStatus(status); })))
            << lastError.toStdString();
        EXPECT_EQ(tasks.Tasks().GetTaskByID(5, 100)->Status(), p.Status);
    }
}

// Changes no window of their sender offers, forged on the wire, are not taken, whether the
// user is the task's customer or its executor: nothing is stored and the task stays as it
// was. The same changes from the role that may make them are taken (the control rows).
TEST_F(ControlTasksTest, ForgedChangesAreRefusedWhateverTheReceiversRole)
{
    constexpr Integer kPart = 1003, kGone = 1004, kOther = 1005;
    const auto par = [](TXMLTaskMsg &x, Integer aStatus) { x.AddParStatusTag(5, 101, aStatus); };
    const struct
    {
        const char *What;
        Integer Customer, Executor, Sender;
        std::function<void(TXMLTaskMsg &)> Change;
        bool Taken;
    } rows[] = {
        {"participant verifies", kMe, kBoss, kPart, [](TXMLTaskMsg &x) { x.SetStatus(210); }, false},
        {"participant closes", kBoss, kMe, kPart, [](TXMLTaskMsg &x) { x.SetState(TASK_STATE_CLOSED); }, false},
        {"participant moves the stage", kBoss, kMe, kPart, [](TXMLTaskMsg &x) { x.SetStatus(150); }, false},
        {"participant changes the executor", kMe, kBoss, kPart, [](TXMLTaskMsg &x) { x.SetExecutorID(kOther); }, false},
        {"executor verifies his par", kMe, kBoss, kBoss, [&](TXMLTaskMsg &x) { par(x, 210); }, false},
        {"executor verifies the task", kMe, kBoss, kBoss, [](TXMLTaskMsg &x) { x.SetStatus(210); }, false},
        {"executor changes the customer", kMe, kBoss, kBoss, [](TXMLTaskMsg &x) { x.SetCustomerID(kOther); }, false},
        {"taken off, replies", kBoss, kMe, kGone, [](TXMLTaskMsg &x) { x.SetMsg(QStringLiteral("ещё я")); }, false},
        {"taken off, moves the stage", kMe, kBoss, kGone, [](TXMLTaskMsg &x) { x.SetStatus(96); }, false},
        {"one outside joins the task", kMe, kBoss, kOther,
         [](TXMLTaskMsg &x) { x.SetFlag(xtt_subscribe); }, true},
        {"customer verifies the par", kMe, kBoss, kMe, [&](TXMLTaskMsg &x) { par(x, 210); }, true},
        {"customer verifies the task", kBoss, kMe, kBoss, [](TXMLTaskMsg &x) { x.SetStatus(210); }, true},
        {"executor marks the par done again", kMe, kBoss, kBoss, [&](TXMLTaskMsg &x) { par(x, 100); }, true},
        {"participant replies", kMe, kBoss, kPart, [](TXMLTaskMsg &x) { x.SetMsg(QStringLiteral("видел")); }, true},
        {"participant makes himself executor", kBoss, kMe, kPart,
         [](TXMLTaskMsg &x) {
             x.SetExecutorID(kPart);
             x.SetSpectators(QString::number(kMe));
         },
         true},
    };
    Cardinal task = 100;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.What);
        task += 10;
        // The customer's task: first 1003 and 1004 take part, then 1004 is taken off; a par
        // the executor has done.
        TXMLTaskMsg first;
        first.SetCustomerID(r.Customer);
        first.SetExecutorID(r.Executor);
        first.SetSpectators(QStringLiteral("%1,%2").arg(kPart).arg(kGone));
        first.SetExRight(8);
        first.SetMsg(QStringLiteral("Задача"));
        const auto in = [task](const std::function<void(TXMLTaskMsg &)> &aFill) { return InTask(5, task, aFill); };
        ASSERT_TRUE(Store(5, task, r.Customer, kNow, MakeTaskMsgBuffer(0, 0, 77, QString(), first.GetXMLContent(), 0)));
        ASSERT_TRUE(Store(5, task + 1, r.Customer, kNow + 1, in([](TXMLTaskMsg &x) { x.AddParNameTag(0, 0, QStringLiteral("1.")); })));
        ASSERT_TRUE(Store(5, task + 2, r.Executor, kNow + 2, in([task](TXMLTaskMsg &x) { x.AddParStatusTag(5, static_cast<Integer>(task + 1), 200); })))
            << lastError.toStdString();
        ASSERT_TRUE(Store(5, task + 3, r.Customer, kNow + 3, in([](TXMLTaskMsg &x) { x.SetSpectators(QString::number(kPart)); })));
        const int rowsBefore = Int("SELECT COUNT(*) FROM HISTORY");
        const TTaskMsg before = *tasks.Tasks().GetTaskByID(5, task);
        // The par's ids in the change are this task's par.
        TXMLTaskMsg change;
        r.Change(change);
        QString text = change.GetXMLContent();
        text.replace(QStringLiteral("5:101"), QStringLiteral("5:%1").arg(task + 1));
        const bool stored = Store(5, task + 4, r.Sender, kNow + 4, MakeTaskMsgBuffer(5, static_cast<Integer>(task), 77, QString(), text, 0));
        const TTaskMsg &after = *tasks.Tasks().GetTaskByID(5, task);
        if (r.Taken) {
            EXPECT_TRUE(stored) << lastError.toStdString();
            EXPECT_EQ(Int("SELECT COUNT(*) FROM HISTORY"), rowsBefore + 1);
            continue;
        }
        EXPECT_FALSE(stored);
        EXPECT_TRUE(lastError.startsWith(QStringLiteral("refused"))) << lastError.toStdString();
        EXPECT_EQ(Int("SELECT COUNT(*) FROM HISTORY"), rowsBefore);
        EXPECT_EQ(after.Status(), before.Status());
        EXPECT_EQ(after.State, before.State);
        EXPECT_EQ(after.CustomerID, before.CustomerID);
        EXPECT_EQ(after.ExecutorID, before.ExecutorID);
        EXPECT_EQ(Int("SELECT MSG_PAR_STATUS FROM HISTORY WHERE MSG_SERID=5 AND MSG_NUMID=?", {qint64(task + 1)}), 200);
    }
}

// A draft or a template is its author's alone: one of another user's (a new template, or a
// first message in the draft or template state) makes nothing in the list here; the user's
// own, from another machine of his, is his.
TEST_F(ControlTasksTest, AnothersDraftOrTemplateMakesNoTaskHere)
{
    const auto own = [](Integer aState) {
        TXMLTaskMsg x;
        x.SetCustomerID(kMe);
        x.SetExecutorID(kBoss);
        x.SetMsg(QStringLiteral("Шаблон"));
        if (aState != 0)
            x.SetState(aState);
        return x.GetXMLContent();
    };
    const struct
    {
        const char *What;
        Integer Sender;
        QByteArray Content;
        bool Taken;
    } rows[] = {
        {"another's template", kBoss, MakeTaskMsgBuffer(0, 0, 77, QString(), own(0), tqtNewSkin), false},
        {"another's template by state", kBoss, MakeTaskMsgBuffer(0, 0, 77, QString(), own(TASK_STATE_SKIN), 0), false},
        {"another's draft", kBoss, MakeTaskMsgBuffer(0, 0, 77, QString(), own(TASK_STATE_DRAFT), 0), false},
        {"his own template", kMe, MakeTaskMsgBuffer(0, 0, 77, QString(), own(0), tqtNewSkin), true},
        {"his own draft", kMe, MakeTaskMsgBuffer(0, 0, 77, QString(), own(TASK_STATE_DRAFT), 0), true},
    };
    Cardinal num = 300;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.What);
        ++num;
        EXPECT_EQ(Store(5, num, r.Sender, kNow, r.Content), r.Taken) << lastError.toStdString();
        EXPECT_EQ(tasks.Tasks().GetTaskByID(5, num) != nullptr, r.Taken);
        if (!r.Taken)
            EXPECT_TRUE(lastError.startsWith(QStringLiteral("refused"))) << lastError.toStdString();
    }
}

// A reply of the user joins the task (it carries <subscribe/>, and reads "соучастник" on
// every side) only when he does not take part in it yet: not as its customer, executor,
// tester or participant, and not after joining once.
TEST_F(ControlTasksTest, AReplyJoinsTheTaskOnlyFromOneOutsideIt)
{
    const struct
    {
        const char *Role;
        Integer Customer, Executor, Tester;
        QString Participants;
        bool Joins;
    } roles[] = {
        {"customer", kMe, kBoss, 0, QString(), false},
        {"executor", kBoss, kMe, 0, QString(), false},
        {"tester", kBoss, 1003, kMe, QString(), false},
        {"participant", kBoss, 1003, 0, QStringLiteral("1004,1001"), false},
        {"outside", kBoss, 1003, 0, QStringLiteral("1004"), true},
    };
    Cardinal num = 300;
    for (const auto &r : roles) {
        SCOPED_TRACE(r.Role);
        TXMLTaskMsg first;
        first.SetCustomerID(r.Customer);
        first.SetExecutorID(r.Executor);
        if (r.Tester != 0)
            first.SetTesterID(r.Tester);
        if (!r.Participants.isEmpty())
            first.SetSpectators(r.Participants);
        first.SetMsg(QStringLiteral("Задача"));
        const Cardinal task = ++num;
        ASSERT_TRUE(Store(5, task, r.Customer, kNow, MakeTaskMsgBuffer(0, 0, 77, QString(), first.GetXMLContent(), 0)));
        const auto reply = [&] {
            TTaskCommandContext context;
            context.Task = tasks.Tasks().GetTaskByID(5, task);
            context.UserID = kMe;
            TComposerSendInput input;
            input.Text = QStringLiteral("Принято");
            TXMLTaskMsg x;
            EXPECT_TRUE(MakeComposerSendXML(context, input, x));
            return x;
        };
        TXMLTaskMsg sent = reply();
        EXPECT_EQ(sent.Has(xtt_subscribe), r.Joins);
        QString change, text;
        MakeTaskChangeText(change, text, nullptr, sent, TTaskChangeLookups());
        EXPECT_EQ(change.contains(QStringLiteral("соучастник")), r.Joins) << change.toStdString();
        if (!r.Joins)
            continue;
        // Once his joining is stored he takes part: his next reply is a plain one.
        ASSERT_TRUE(Store(5, ++num, kMe, kNow + 1, MakeTaskMsgBuffer(5, static_cast<Integer>(task), 77, QString(), sent.GetXMLContent(), 0)))
            << lastError.toStdString();
        EXPECT_FALSE(reply().Has(xtt_subscribe));
    }
}

// A message that takes people off the task says who they were; one that leaves nobody says
// so, not "Нет данных". The participants before it are those its earlier messages left:
// named, joined and left.
TEST_F(ControlTasksTest, TakingParticipantsOffSaysWhoWasTakenOff)
{
    ASSERT_TRUE(Store(5, 100, kBoss, kNow - 50, NewTask(QStringLiteral("Задача"), kMe))); // 1003, 1004
    ASSERT_TRUE(Store(5, 101, 1005, kNow - 40, InTask(5, 100, [](TXMLTaskMsg &x) { x.SetFlag(xtt_subscribe); })));
    ASSERT_TRUE(Store(5, 102, 1003, kNow - 30, InTask(5, 100, [](TXMLTaskMsg &x) { x.SetFlag(xtt_unsubscribe); })));
    ASSERT_TRUE(Store(5, 103, kBoss, kNow - 20, InTask(5, 100, [](TXMLTaskMsg &x) { x.SetSpectators(QStringLiteral("1004")); })));
    ASSERT_TRUE(Store(5, 104, kBoss, kNow - 10, InTask(5, 100, [](TXMLTaskMsg &x) { x.SetSpectators(QString()); })));
    EXPECT_EQ(tasks.ParticipantsBefore(5, 103), QStringLiteral("1004,1005"));
    TTaskChangeLookups lookups;
    lookups.ElementNames = [](const QString &aRefs) {
        QStringList names;
        for (const QString &id : aRefs.split(QLatin1Char(','), Qt::SkipEmptyParts))
            names << QStringLiteral("user%1").arg(id.trimmed());
        return names;
    };
    lookups.ParticipantsBefore = [this](const TTaskOneMsg &aMsg) { return tasks.ParticipantsBefore(aMsg.SerID(), aMsg.NumID()); };
    const auto line = [&](Cardinal aNum, const TTaskChangeLookups &aLookups) {
        TTaskOneMsg msg;
        msg.FSerID = 5;
        msg.FNumID = aNum;
        TXMLTaskMsg xml;
        xml.LoadFromStr(Str("SELECT MSG_XML FROM HISTORY WHERE MSG_SERID=5 AND MSG_NUMID=?", {qint64(aNum)}));
        QString change, text;
        MakeTaskChangeText(change, text, &msg, xml, aLookups);
        return change;
    };
    EXPECT_EQ(line(103, lookups), QStringLiteral("соучастники: \"user1004\", не соучастник: \"user1005\""));
    EXPECT_EQ(line(104, lookups), QStringLiteral("не соучастник: \"user1004\""));
    lookups.ParticipantsBefore = nullptr;
    EXPECT_EQ(line(104, lookups), QStringLiteral("соучастников нет"));
}

// A TASKS table of an older version gains the reminder acknowledgement; the reminder and its
// acknowledgement are kept in the table and read back at the next load, and the tasks whose
// reminder is due follow both.
TEST_F(ControlTasksTest, TheReminderAcknowledgementIsAddedToOlderTablesAndOutlivesAReload)
{
    tasks.SetHistoryBridge(nullptr);
    ASSERT_TRUE(db.Bridge()->ExecuteSQL(QStringLiteral("DROP TABLE TASKS")));
    ASSERT_TRUE(db.Bridge()->ExecuteSQL(QStringLiteral(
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
        "TASK_KEYWORDS TEXT DEFAULT '', PRIMARY KEY (TASK_SERID, TASK_NUMID))")));
    ASSERT_TRUE(db.Bridge()->ExecuteSQL(
        QStringLiteral("INSERT INTO TASKS (TASK_SERID, TASK_NUMID, TASK_EXECUTOR_ID, TASK_CUSTOMER_ID, TASK_STATUS, "
                       "TASK_DATE_REMIND, TASK_SUBJECT) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        QString(), {5, 100, kMe, kBoss, 100, qint64(kNow - 60), QStringLiteral("Старая")}));
    tasks.SetHistoryBridge(db.Bridge());
    EXPECT_TRUE(db.Bridge()->ColumnExist(QStringLiteral("TASKS"), QStringLiteral("TASK_REMIND_ACK")));
    EXPECT_TRUE(db.Bridge()->ColumnExist(QStringLiteral("TASKS"), QStringLiteral("TASK_ATTENTION")));
    TTaskMsg *old = tasks.Tasks().GetTaskByID(5, 100);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->DateRemind, kNow - 60);
    EXPECT_EQ(old->DateRemindAck, 0u);
    Cardinal next = 0;
    EXPECT_EQ(tasks.DueReminders(kNow, next), std::vector<TTaskMsg *>{old});
    EXPECT_EQ(next, 4294967295u);

    // Seen: stored, and no longer due, neither now nor after a reload.
    ASSERT_TRUE(tasks.SetTaskRemindAck(old, kNow - 10));
    EXPECT_EQ(Int("SELECT TASK_REMIND_ACK FROM TASKS WHERE TASK_SERID=5 AND TASK_NUMID=100"), int(kNow - 10));
    EXPECT_TRUE(tasks.DueReminders(kNow, next).empty());
    tasks.SetHistoryBridge(db.Bridge());
    TTaskMsg *again = tasks.Tasks().GetTaskByID(5, 100);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->DateRemindAck, kNow - 10);
    EXPECT_FALSE(again->RemindedRemind);
    EXPECT_TRUE(tasks.DueReminders(kNow, next).empty());

    // A later reminder: ahead, it is the next time to look; passed, it is due again.
    ASSERT_TRUE(tasks.SetTaskRemind(again, kNow + 30, false));
    EXPECT_TRUE(tasks.DueReminders(kNow, next).empty());
    EXPECT_EQ(next, kNow + 30);
    EXPECT_EQ(tasks.DueReminders(kNow + 30, next), std::vector<TTaskMsg *>{again});
    // A received message reloads the record and keeps the acknowledgement.
    ASSERT_TRUE(tasks.SetTaskRemindAck(again, kNow + 40));
    ASSERT_TRUE(Store(5, 101, kBoss, kNow, InTask(5, 100, [](TXMLTaskMsg &x) { x.SetMsg(QStringLiteral("ещё")); })));
    EXPECT_EQ(tasks.Tasks().GetTaskByID(5, 100)->DateRemindAck, kNow + 40);
    EXPECT_TRUE(tasks.DueReminders(kNow + 50, next).empty());
    // Without a reminder nothing is due.
    ASSERT_TRUE(tasks.SetTaskRemind(again, 0, false));
    EXPECT_TRUE(tasks.DueReminders(kNow + 50, next).empty());
}

TEST_F(ControlTasksTest, HungTasksAndDeadlines)
{
    ASSERT_TRUE(Store(5, 100, kBoss, kNow - 20 * 86400, NewTask(QStringLiteral("old"), kMe)));
    ASSERT_TRUE(Store(5, 200, kBoss, kNow - 100, NewTask(QStringLiteral("late"), kMe, kNow - 10)));
    ASSERT_TRUE(Store(5, 300, kBoss, kNow - 100, NewTask(QStringLiteral("constant"), kMe, TASK_CONSTANT_DATE)));
    ASSERT_TRUE(Store(5, 400, kBoss, kNow - 100, NewTask(QStringLiteral("others"), 1003, kNow - 10, 1004)));
    ASSERT_EQ(tasks.HungTasks().size(), 1u);
    EXPECT_EQ(tasks.HungTasks()[0]->NumID, 100u);
    EXPECT_TRUE(tasks.HungTasks()[0]->Has(tpeHungTask));
    EXPECT_EQ(tasks.DeadlineCount(), 1);
    // A new message revives the stalled task.
    ASSERT_TRUE(Store(5, 101, kMe, kNow - 5, InTask(5, 100, [](TXMLTaskMsg &x) { x.SetMsg(QStringLiteral("жив")); })));
    EXPECT_TRUE(tasks.HungTasks().empty());

    tasks.MarkTaskRead(5, 100, kNow);
    tasks.MarkTaskRead(5, 100, kNow - 10); // an older mark does not lower it
    EXPECT_EQ(Str("SELECT TRI_STATUS||','||TRI_DATE FROM TASK_READ_I"), QStringLiteral("1,%1").arg(kNow));
}

TEST_F(ControlTasksTest, ReadMarksWaitForTheSessionAndSurviveARestart)
{
    tasks.MarkTaskRead(5, 100, kNow);
    tasks.MarkTaskRead(5, 200, kNow);
    tasks.MarkTaskRead(5, 100, kNow - 10); // not later: nothing new to send
    ASSERT_EQ(tasks.PendingReadMarks().size(), 2u);
    EXPECT_EQ(tasks.PendingReadMarks().at({5, 100}), kNow);
    EXPECT_TRUE(tasks.ReadMarkTimerActive());
    // No session to hand them to: they stay pending and the timer tries again.
    EXPECT_FALSE(tasks.SendPendingReadMarks());
    EXPECT_EQ(tasks.PendingReadMarks().size(), 2u);
    EXPECT_TRUE(tasks.ReadMarkTimerActive());
    EXPECT_EQ(Int("SELECT COUNT(*) FROM TASK_READ_I WHERE TRI_STATUS=1"), 2);

    // The next start finds them pending again; a mark already sent is not.
    ASSERT_TRUE(db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE TASK_READ_I SET TRI_STATUS=2 WHERE TRI_NUMID=200")));
    tasks.SetHistoryBridge(nullptr);
    EXPECT_TRUE(tasks.PendingReadMarks().empty());
    EXPECT_FALSE(tasks.ReadMarkTimerActive());
    tasks.SetHistoryBridge(db.Bridge());
    ASSERT_EQ(tasks.PendingReadMarks().size(), 1u);
    EXPECT_EQ(tasks.PendingReadMarks().begin()->first, std::make_pair(Integer(5), Cardinal(100)));
    EXPECT_TRUE(tasks.ReadMarkTimerActive());
    // A later reading of the sent one is pending once more.
    tasks.MarkTaskRead(5, 200, kNow + 60);
    EXPECT_EQ(tasks.PendingReadMarks().size(), 2u);
    EXPECT_EQ(Str("SELECT TRI_STATUS||','||TRI_DATE FROM TASK_READ_I WHERE TRI_NUMID=200"), QStringLiteral("1,%1").arg(kNow + 60));
}

// 200 messages: 20 tasks, each made and then changed nine times.
std::vector<std::tuple<Cardinal, Cardinal, Cardinal, QByteArray>> CrashMessages()
{
    std::vector<std::tuple<Cardinal, Cardinal, Cardinal, QByteArray>> list;
    for (Cardinal t = 0; t < 20; ++t) {
        const Cardinal root = 1000 + t * 10;
        list.emplace_back(root, kNow + t * 10, Cardinal(kBoss), NewTask(QStringLiteral("task %1").arg(t), kMe));
        for (Cardinal k = 1; k < 10; ++k)
            // The executor reports; the customer makes the pars.
            list.emplace_back(root + k, kNow + t * 10 + k, Cardinal(k % 3 == 0 ? kBoss : kMe), InTask(7, root, [k](TXMLTaskMsg &x) {
                                  x.SetStatus(static_cast<Integer>(90 + k * 10));
                                  if (k % 3 == 0)
                                      x.AddParNameTag(0, 0, QStringLiteral("par %1").arg(k));
                                  x.SetMsg(QStringLiteral("step %1").arg(k));
                              }));
    }
    return list;
}

void StoreAll(TControlTasks &aTasks)
{
    for (const auto &[num, time, sender, content] : CrashMessages()) {
        QString error;
        aTasks.StoreTaskMessage(7, num, sender, time, content, error);
    }
}

QString TablesText(TADOSimpleBridge *aBridge)
{
    return aBridge->ExecuteGetOneStr(
               QStringLiteral("SELECT group_concat(r, '|') FROM (SELECT TASK_SERID||':'||TASK_NUMID||','||TASK_STATUS||','||"
                              "TASK_DATE_MODIFY||','||TASK_PARCOUNT||','||TASK_SUBJECT AS r FROM TASKS ORDER BY TASK_NUMID)"),
               QString()) +
           QStringLiteral(" / ") +
           aBridge->ExecuteGetOneStr(QStringLiteral("SELECT COUNT(*)||','||COUNT(DISTINCT MSG_NUMID) FROM HISTORY"),
                                     QString());
}

} // namespace

// Killed inside the transaction of the 150th message; each message before it was confirmed
// (written to the file) only after its commit.
KYT_TEST_CHILD_MODE(tasks_killed_mid_receipt)
{
    kyttest::TScopedServices<TSDKServices, TSessionServices, TCatalogServices> sets;
    const QString folder = qEnvironmentVariable("KYT_TASKS_CRASH_DIR");
    THistoryDatabase db;
    db.OnUserChanged(folder, kMe, false);
    TControlTasks tasks;
    tasks.SetCurrentUserID(kMe);
    tasks.SetHistoryBridge(db.Bridge());
    QFile confirmed(folder + QStringLiteral("/confirmed.txt"));
    if (!confirmed.open(QIODevice::WriteOnly | QIODevice::Append))
        return 2;
    int count = 0;
    tasks.BeforeCommit = [&count](Cardinal, Cardinal) {
        if (++count == 150)
            std::raise(SIGKILL);
    };
    tasks.AfterStored = [&confirmed](Cardinal aSer, Cardinal aNum) {
        confirmed.write(QByteArray::number(aSer) + ':' + QByteArray::number(aNum) + '\n');
        confirmed.flush();
    };
    StoreAll(tasks);
    return 0;
}

TEST(TasksCrashTest, AKillWhileStoringLosesNothingConfirmedAndStoresEachMessageOnce)
{
    kyttest::TScopedServices<TSDKServices, TSessionServices, TCatalogServices> sets;
    QTemporaryDir dir;
    std::string why;
    ASSERT_TRUE(kyttest::RunChildExpectingKill("tasks_killed_mid_receipt", {{QStringLiteral("KYT_TASKS_CRASH_DIR"), dir.path()}}, why)) << why;

    THistoryDatabase db;
    db.OnUserChanged(dir.path(), kMe, false);
    TControlTasks tasks;
    tasks.SetCurrentUserID(kMe);
    tasks.SetHistoryBridge(db.Bridge());
    // Everything confirmed is there; the message being stored is not.
    QFile confirmed(dir.path() + QStringLiteral("/confirmed.txt"));
    ASSERT_TRUE(confirmed.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = confirmed.readAll().split('\n');
    int confirmedCount = 0;
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        ++confirmedCount;
        const QList<QByteArray> ids = line.split(':');
        ASSERT_EQ(ids.size(), 2);
        EXPECT_EQ(db.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM HISTORY WHERE MSG_SERID=? AND MSG_NUMID=?"),
                                                -1, {ids[0].toInt(), ids[1].toInt()}),
                  1)
            << line.toStdString();
    }
    EXPECT_EQ(confirmedCount, 149);
    EXPECT_EQ(db.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM HISTORY"), -1), 149);

    // The server offers every unconfirmed message again (here: all of them, in order): each
    // is in HISTORY once, and TASKS is what an uninterrupted receipt gives.
    StoreAll(tasks);
    QTemporaryDir refDir;
    THistoryDatabase ref;
    ref.OnUserChanged(refDir.path(), kMe, false);
    TControlTasks reference;
    reference.SetCurrentUserID(kMe);
    reference.SetHistoryBridge(ref.Bridge());
    StoreAll(reference);
    const QString expected = TablesText(ref.Bridge());
    EXPECT_TRUE(expected.endsWith(QStringLiteral(" / 200,200"))) << expected.toStdString();
    EXPECT_EQ(TablesText(db.Bridge()), expected);
    EXPECT_EQ(tasks.Tasks().Count(), 20);
    reference.SetHistoryBridge(nullptr);
    tasks.SetHistoryBridge(nullptr);
}

namespace {

TEST_F(ControlTasksTest, TheStoreOfRecentAndOpenTasksKeepsItsListsInTheProfile)
{
    SetProfileIniFileName(dir.filePath(QStringLiteral("profile.ini")));
    struct TProfileEnd
    {
        ~TProfileEnd()
        {
            DoneIniFileEx();
            SetProfileIniFileName(QString());
        }
    } profileEnd;
    for (Cardinal n = 1; n <= 17; ++n)
        ASSERT_TRUE(Store(1, n, kBoss, kNow, NewTask(QStringLiteral("t%1").arg(n), kMe)));
    // Read from the profile: an unknown number and an empty item are skipped.
    kyttest::StoreProfileValue(QStringLiteral("Favorite"), QStringLiteral("lastListTaskOpened"), QStringLiteral("A2, ,A99,A1"));
    // The program's controller is another object: the store here is made over this one's list.
    TStoreTabTaskHisotyCnt store(tasks.Tasks());
    EXPECT_EQ(store.OpenedOrderedList().getAsString(), QStringLiteral("A2,A1"));
    EXPECT_EQ(store.GetLastActiveTask(), nullptr);
    for (Cardinal n = 1; n <= 16; ++n)
        store.SetLastActiveTask(tasks.Tasks().GetTaskByID(1, n));
    ASSERT_EQ(store.ActiveOrderedList().Items().size(), 15u);
    EXPECT_EQ(store.GetLastActiveTask()->NumID, 16u);
    EXPECT_EQ(store.ActiveOrderedList().Items().back()->NumID, 2u); // the oldest dropped
    store.SetLastActiveTask(tasks.Tasks().GetTaskByID(1, 16)); // already first: nothing
    EXPECT_EQ(store.ActiveOrderedList().Items().size(), 15u);
    EXPECT_EQ(store.addToLastOpenedList(tasks.Tasks().GetTaskByID(1, 1)), 1);
    EXPECT_EQ(store.addToLastOpenedList(tasks.Tasks().GetTaskByID(1, 17)), 2);
    store.saveToINI();
    EXPECT_EQ(kyttest::StoredProfileValue(QStringLiteral("Favorite"), QStringLiteral("lastListTaskOpened")),
              QStringLiteral("A2,A1,A17"));
    EXPECT_TRUE(kyttest::StoredProfileValue(QStringLiteral("Favorite"), QStringLiteral("lastListTaskActive"))
                    .startsWith(QStringLiteral("A16,A15,")));
    store.Forget(tasks.Tasks().GetTaskByID(1, 1));
    EXPECT_EQ(store.OpenedOrderedList().getAsString(), QStringLiteral("A2,A17"));
    store.clearLastOpenedList();
    EXPECT_TRUE(store.OpenedOrderedList().Items().empty());
}

} // namespace

namespace {

// The categories, keywords and watching of a task follow its messages into the record, and
// survive a new load; the attention and reminder lists are the flagged records.
TEST_F(ControlTasksTest, CategoriesKeywordsAndWatchingFollowTheMessages)
{
    ASSERT_TRUE(Store(5, 100, kBoss, kNow - 50, NewTask(QStringLiteral("Закупка"), kMe)));
    ASSERT_TRUE(Store(5, 101, kBoss, kNow - 40, InTask(5, 100, [](TXMLTaskMsg &x) {
                          x.SetCategoryiesAsStr(QStringLiteral("6:12,6:15"));
                          x.SetKeywords(QStringLiteral("склад, сроки"));
                      })));
    // The spectator 1003 stops watching, then 1004 too, and 1003 watches again; the
    // executor's switch never counts.
    ASSERT_TRUE(Store(5, 102, 1003, kNow - 30, InTask(5, 100, [](TXMLTaskMsg &x) { x.SetFlag(xtt_watch_off); })));
    ASSERT_TRUE(Store(5, 103, 1004, kNow - 20, InTask(5, 100, [](TXMLTaskMsg &x) { x.SetFlag(xtt_watch_off); })));
    ASSERT_TRUE(Store(5, 104, 1003, kNow - 10, InTask(5, 100, [](TXMLTaskMsg &x) { x.SetFlag(xtt_watch_on); })));
    ASSERT_TRUE(Store(5, 105, kMe, kNow - 5, InTask(5, 100, [](TXMLTaskMsg &x) { x.SetFlag(xtt_watch_off); })));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TTaskMsg *t = tasks.Tasks().GetTaskByID(5, 100);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Categories, QStringLiteral("6:12,6:15"));
        EXPECT_EQ(t->Keywords, QStringLiteral("склад, сроки"));
        EXPECT_EQ(GetTaskCategoryColumnText(*t, [](const QString &aText) {
                      return aText == QStringLiteral("6:12,6:15") ? QStringLiteral("Снабжение") : QString();
                  }),
                  QStringLiteral("Снабжение, склад, сроки"));
        EXPECT_EQ(GetTaskColumnText(*t, 4, nullptr), QStringLiteral("склад, сроки"));
        EXPECT_FALSE(t->GetIsWatchOff(1003, kMe));
        EXPECT_TRUE(t->GetIsWatchOff(1004, kMe));
        EXPECT_FALSE(t->GetIsWatchOff(-1, kMe)); // the executor
        EXPECT_FALSE(t->GetIsWatchOff(kBoss, kMe));
        ASSERT_TRUE(tasks.LoadTasks());
    }

    // Attention and reminders: the records of the main list that carry them.
    ASSERT_TRUE(Store(5, 200, kBoss, kNow - 50, NewTask(QStringLiteral("Вторая"), kMe)));
    TTaskMsg *first = tasks.Tasks().GetTaskByID(5, 100);
    TTaskMsg *second = tasks.Tasks().GetTaskByID(5, 200);
    EXPECT_TRUE(tasks.AttentionTasks().empty());
    EXPECT_TRUE(tasks.ReminderTasks().empty());
    second->SetAttantionOn(1);
    first->SetDateRemind(kNow + 60);
    EXPECT_FALSE(first->RemindedRemind);
    EXPECT_EQ(tasks.AttentionTasks(), std::vector<TTaskMsg *>{second});
    EXPECT_EQ(tasks.ReminderTasks(), std::vector<TTaskMsg *>{first});
    first->SetDateRemind(0);
    EXPECT_TRUE(first->RemindedRemind);
    EXPECT_TRUE(tasks.ReminderTasks().empty());

    // The flag is kept in the store: the next session's load finds it.
    ASSERT_TRUE(tasks.SetTaskAttention(second, 2, false));
    EXPECT_EQ(second->AttantionOn, 2);
    ASSERT_TRUE(tasks.LoadTasks());
    second = tasks.Tasks().GetTaskByID(5, 200);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->AttantionOn, 2);
    EXPECT_EQ(tasks.AttentionTasks(), std::vector<TTaskMsg *>{second});
    ASSERT_TRUE(tasks.SetTaskAttention(second, 0, false));
    ASSERT_TRUE(tasks.LoadTasks());
    EXPECT_TRUE(tasks.AttentionTasks().empty());
}

} // namespace

namespace {

// Found while building the subject edit of the conversation window: a later message that
// carried a new subject was stored, but the task kept its old subject.
TEST_F(ControlTasksTest, ALaterMessageWithASubjectRenamesTheTask)
{
    ASSERT_TRUE(Store(5, 100, kBoss, kNow - 50, NewTask(QStringLiteral("Отчёт за квартал"), kMe, kNow + 3600)));
    ASSERT_TRUE(Store(5, 101, kBoss, kNow - 40, InTask(5, 100, [](TXMLTaskMsg &x) {
                          x.SetSkinSubj(QStringLiteral("Отчёт за год"));
                      })));
    EXPECT_EQ(tasks.Tasks().GetTaskByID(5, 100)->Subject, QStringLiteral("Отчёт за год"));
    // A blank one leaves the subject as it is.
    ASSERT_TRUE(Store(5, 102, kBoss, kNow - 30, InTask(5, 100, [](TXMLTaskMsg &x) { x.SetSkinSubj(QStringLiteral(" ")); })));
    tasks.LoadTasks();
    EXPECT_EQ(tasks.Tasks().GetTaskByID(5, 100)->Subject, QStringLiteral("Отчёт за год"));
}

} // namespace
