// Task messages reach the signed-in program: another member sets a task with the program's
// user as executor, the program's task controller stores it into its history database and
// task list, the server hears it was received, and a later message of the task changes it.
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"

#include "ZUD/Catalog/UnitHistory.h"
#include "tests/program/RawSession.h"
#include "tests/program/SignedInProgram.h"

namespace {

class TasksE2E : public programtest::TSignedInProgramTest
{
};

TEST_F(TasksE2E, ATaskSetByAnotherMemberIsStoredConfirmedAndChanged)
{
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    EXPECT_EQ(tasks->CurrentUserID(), 1001);
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000));

    programtest::TRawSession boss;
    ASSERT_TRUE(boss.Start(FServer.Port(), 1002));
    TXMLTaskMsg xml;
    xml.SetCustomerID(1002);
    xml.SetExecutorID(1001);
    xml.SetPriority(3);
    xml.SetMsg(QStringLiteral("Подготовить отчёт <квартал>\r\nподробности ниже"));
    const auto ids = boss.Post(TASK_MSG_TYPE, MakeTaskMsgBuffer(0, 0, 1, QString(), xml.GetXMLContent(), 0));
    ASSERT_NE(ids.second, 0u);

    ASSERT_TRUE(kyttest::WaitUntil(
        [&] { return tasks->Tasks().GetTaskByID(static_cast<Integer>(ids.first), ids.second) != nullptr; }, 30000));
    const TTaskMsg *task = tasks->Tasks().GetTaskByID(static_cast<Integer>(ids.first), ids.second);
    EXPECT_EQ(task->Subject, QStringLiteral("Подготовить отчёт <квартал>"));
    EXPECT_EQ(task->SenderID, 1002);
    EXPECT_TRUE(task->IsMy());
    EXPECT_TRUE(task->IsNew);
    EXPECT_EQ(GetTaskStatusName(task->Status()), QStringLiteral("Назначена"));
    EXPECT_EQ(GetHistoryDBBridge()->ExecuteGetOneInt(
                  QStringLiteral("SELECT COUNT(*) FROM HISTORY WHERE MSG_SERID=? AND MSG_NUMID=?"), -1,
                  {qint64(ids.first), qint64(ids.second)}),
              1);
    // Confirmed once stored: the server keeps nothing pending for the program's user.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FServer.Store().PendingFor(1001).empty(); }, 30000));

    // The customer moves the task on; the program's list follows.
    TXMLTaskMsg change;
    change.SetStatus(150);
    const auto second = boss.Post(TASK_MSG_TYPE, MakeTaskMsgBuffer(static_cast<Integer>(ids.first),
                                                                   static_cast<Integer>(ids.second), 1, QString(),
                                                                   change.GetXMLContent(), 0));
    ASSERT_NE(second.second, 0u);
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            const TTaskMsg *t = tasks->Tasks().GetTaskByID(static_cast<Integer>(ids.first), ids.second);
            return t && t->Status() == 150;
        },
        30000));
    EXPECT_EQ(GetHistoryDBBridge()->ExecuteGetOneInt(
                  QStringLiteral("SELECT COUNT(*) FROM HISTORY WHERE MSG_TASK_SERID=? AND MSG_TASK_NUMID=?"), -1,
                  {qint64(ids.first), qint64(ids.second)}),
              2);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FServer.Store().PendingFor(1001).empty(); }, 30000));
}

} // namespace
