// The sends of composed tasks kept in the task store before they go out: an answer, or the
// server's copy after the program was killed between the send and its answer, settles the
// kept send, so the task is stored once and known as created here across restarts.
#include "ZUD/Tasks/Data/TaskSendKeep.h"

#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskSendJobs.h"
#include "tests/support/ChildMode.h"
#include "tests/support/ScopedServices.h"

#include <QFile>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

namespace sendkeep {

constexpr Integer kMe = 1001;
constexpr Cardinal kNow = 1800000000;

// The message the new task form sends for a task to 1002.
QByteArray FormTaskContent(const QString &aText)
{
    TTaskSendContent c;
    c.UserID = kMe;
    c.CustomerID = kMe;
    c.ExecutorID = 1002;
    c.Priority = 2;
    c.DateBegin = kNow;
    c.DateEnd = kNow + 86400;
    c.SaveType = sttCreate;
    TGroupOfJobs group;
    QString error;
    if (!FillSendJob(group, error, aText, c) || group.Count() != 1)
        return {};
    auto job = std::dynamic_pointer_cast<TSIPMJob>(group.GetJobByIndex(0));
    return job ? job->Content : QByteArray();
}

// A controller on the task store in aFolder, as the program has it after a start.
struct TOpenStore
{
    explicit TOpenStore(const QString &aFolder)
    {
        db.OnUserChanged(aFolder, kMe, false);
        tasks.SetCurrentUserID(kMe);
        tasks.Clock = [] { return kNow; };
        tasks.SetHistoryBridge(db.Bridge());
    }
    ~TOpenStore() { tasks.SetHistoryBridge(nullptr); }
    int Int(const char *aSQL) { return db.Bridge()->ExecuteGetOneInt(QString::fromUtf8(aSQL), -99); }
    bool Store(Cardinal aSer, Cardinal aNum, const QByteArray &aContent)
    {
        QString error;
        return tasks.StoreTaskMessage(aSer, aNum, static_cast<Cardinal>(kMe), kNow, aContent, error);
    }

    THistoryDatabase db;
    TControlTasks tasks;
};

} // namespace sendkeep

// Keeps the send of a composed task and is killed before any answer.
KYT_TEST_CHILD_MODE(task_form_killed_before_answer)
{
    kyttest::TScopedServices<TSDKServices, TSessionServices, TCatalogServices> sets;
    sendkeep::TOpenStore store(qEnvironmentVariable("KYT_TASKS_CRASH_DIR"));
    const QByteArray content = sendkeep::FormTaskContent(QStringLiteral("Отчёт за квартал"));
    if (content.isEmpty() || store.tasks.KeepTaskSend(content) == 0)
        return 2;
    std::raise(SIGKILL);
    return 0;
}

TEST(TaskSendKeepCrashTest, AfterAKillBeforeTheAnswerTheServersCopyIsKnownAndStoredOnce)
{
    kyttest::TScopedServices<TSDKServices, TSessionServices, TCatalogServices> sets;
    QTemporaryDir dir;
    std::string why;
    ASSERT_TRUE(kyttest::RunChildExpectingKill("task_form_killed_before_answer",
                                               {{QStringLiteral("KYT_TASKS_CRASH_DIR"), dir.path()}}, why))
        << why;
    const QByteArray content = sendkeep::FormTaskContent(QStringLiteral("Отчёт за квартал"));
    ASSERT_FALSE(content.isEmpty());
    {
        sendkeep::TOpenStore store(dir.path());
        EXPECT_EQ(CountUnansweredTaskSends(*store.db.Bridge()), 1);
        EXPECT_EQ(store.tasks.Tasks().Count(), 0);
        // Another message of the user's own is not this send's task.
        ASSERT_TRUE(store.Store(5, 200, sendkeep::FormTaskContent(QStringLiteral("Другая задача"))));
        EXPECT_FALSE(store.tasks.IsCreatedTask(5, 200));
        EXPECT_EQ(CountUnansweredTaskSends(*store.db.Bridge()), 1);
        // The server's copy, offered once and then again.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(store.Store(5, 201, content));
            EXPECT_TRUE(store.tasks.IsCreatedTask(5, 201));
            EXPECT_EQ(CountUnansweredTaskSends(*store.db.Bridge()), 0);
            EXPECT_EQ(store.Int("SELECT COUNT(*) FROM HISTORY WHERE MSG_SERID=5 AND MSG_NUMID=201"), 1);
            EXPECT_EQ(store.Int("SELECT COUNT(*) FROM TASKS"), 2);
        }
    }
    // Known as created here after the next start as well.
    sendkeep::TOpenStore again(dir.path());
    EXPECT_TRUE(again.tasks.IsCreatedTask(5, 201));
    EXPECT_FALSE(again.tasks.IsCreatedTask(5, 200));
    ASSERT_NE(again.tasks.Tasks().GetTaskByID(5, 201), nullptr);
    EXPECT_EQ(again.tasks.Tasks().Count(), 2);
}

TEST(TaskSendKeepTest, AnAnsweredSendKeepsOnlyTheServerIdsAndTwoEqualSendsMakeTwoTasks)
{
    kyttest::TScopedServices<TSDKServices, TSessionServices, TCatalogServices> sets;
    QTemporaryDir dir;
    sendkeep::TOpenStore store(dir.path());
    const QByteArray content = sendkeep::FormTaskContent(QStringLiteral("Полить цветы"));
    ASSERT_NE(store.tasks.KeepTaskSend(content), 0);
    ASSERT_NE(store.tasks.KeepTaskSend(content), 0);
    EXPECT_EQ(CountUnansweredTaskSends(*store.db.Bridge()), 2);
    for (Cardinal num : {301u, 302u}) {
        auto job = std::make_shared<TSIPMJob>(nullptr, 0, 0, TASK_MSG_TYPE, sendkeep::kMe, content, 0);
        job->SerID = 5;
        job->NumID = num;
        store.tasks.OnTaskJobDone(job);
        EXPECT_TRUE(store.tasks.IsCreatedTask(5, num));
    }
    EXPECT_EQ(CountUnansweredTaskSends(*store.db.Bridge()), 0);
    EXPECT_EQ(store.Int("SELECT COUNT(*) FROM TASK_SEND WHERE TS_CONTENT IS NOT NULL"), 0);
    EXPECT_EQ(store.Int("SELECT COUNT(*) FROM TASKS"), 2);
    // A send never handed over is forgotten; one never settled goes after its keeping time.
    const Integer dropped = store.tasks.KeepTaskSend(content);
    store.tasks.ForgetTaskSend(dropped);
    EXPECT_EQ(CountUnansweredTaskSends(*store.db.Bridge()), 0);
    ASSERT_NE(KeepTaskSend(*store.db.Bridge(), content, sendkeep::kNow - kTaskSendKeepSeconds - 1), 0);
    ASSERT_NE(KeepTaskSend(*store.db.Bridge(), content, sendkeep::kNow - 60), 0);
    PruneTaskSends(*store.db.Bridge(), sendkeep::kNow);
    EXPECT_EQ(CountUnansweredTaskSends(*store.db.Bridge()), 1);
    EXPECT_EQ(LoadCreatedTaskIDs(*store.db.Bridge()).size(), 2u);
}
