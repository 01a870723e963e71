// The tray notification of a task's new messages: another member sets the program's user a
// task, the program stores it and raises one notification of kind itTask with the kind's
// text; a later message of the task raises no second one. Running the notification (the tray
// icon's double click) opens the task's conversation window; the window's activation reads
// the task. A new message raises it again, and opening the task from the task list's link
// takes it down once the window is active.
#include "SDK/KYTHandler.h"
#include "ZUD/Shell/Informers.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "ZUD/Tasks/FormTaskTyping.h"
#include "ZUD/Tasks/TasksServices.h"
#include "tests/program/RawSession.h"
#include "tests/program/SignedInProgram.h"

#include <QApplication>
#include <QWidget>

namespace {

class TaskInformerE2E : public programtest::TSignedInProgramTest
{
protected:
    // The notifications of kind itTask.
    static int TaskInformerCount()
    {
        int count = 0;
        for (Integer i = 0; i < Informers()->Count(); ++i)
            count += Informers()->GetInformerByIndex(i)->InfoType() == itTask ? 1 : 0;
        return count;
    }
    // Activates the window as the user's click on it does.
    static void Activate(TFormTaskTyping *aWindow)
    {
        aWindow->Widget()->activateWindow();
        ASSERT_TRUE(kyttest::WaitUntil([&] { return QApplication::activeWindow() == aWindow->Widget()->window(); }, 30000));
    }
};

TEST_F(TaskInformerE2E, ANewTaskRaisesOneNotificationWhoseClickOpensTheTaskAndTheOpenTaskTakesItDown)
{
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    ASSERT_NE(Informers(), nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000));
    ASSERT_EQ(TaskInformerCount(), 0);

    programtest::TRawSession boss;
    ASSERT_TRUE(boss.Start(FServer.Port(), 1002));
    TXMLTaskMsg xml;
    xml.SetCustomerID(1002);
    xml.SetExecutorID(1001);
    xml.SetMsg(QStringLiteral("Сверить остатки"));
    const auto ids = boss.Post(TASK_MSG_TYPE, MakeTaskMsgBuffer(0, 0, 1, QString(), xml.GetXMLContent(), 0));
    ASSERT_NE(ids.second, 0u);
    const Integer ser = static_cast<Integer>(ids.first);
    const Integer num = static_cast<Integer>(ids.second);
    const auto taskOf = [&] { return tasks->Tasks().GetTaskByID(ser, ids.second); };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return taskOf() != nullptr; }, 30000));
    TTaskMsg *task = taskOf();
    ASSERT_TRUE(task->IsNew);
    const TOneInformer *item = Informers()->GetInformerBy(0, itTask, ser, num);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(TInformers::DefaultText(*item), QStringLiteral("Есть новые сообщения по задачам"));
    // The notice's text says which task.
    EXPECT_EQ(item->Hint(), QStringLiteral("Задача ") + task->StrNumber() + QStringLiteral(": Сверить остатки"));
    EXPECT_EQ(TaskInformerCount(), 1);

    // A later message of the same task: still one notification.
    const auto post = [&](Integer aStatus) {
        TXMLTaskMsg change;
        change.SetStatus(aStatus);
        const auto sent = boss.Post(TASK_MSG_TYPE, MakeTaskMsgBuffer(ser, num, 1, QString(), change.GetXMLContent(), 0));
        ASSERT_NE(sent.second, 0u);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return taskOf() && taskOf()->Status() == aStatus; }, 30000));
    };
    post(150);
    EXPECT_EQ(TaskInformerCount(), 1);

    // The tray icon's double click runs the newest notification: the task's window opens.
    ASSERT_NE(Informers()->GetActiveInformer(), nullptr);
    ASSERT_EQ(Informers()->GetActiveInformer()->InfoType(), itTask);
    EXPECT_EQ(Informers()->RunActive(), 1);
    EXPECT_EQ(TaskInformerCount(), 0);
    ASSERT_EQ(TaskTypingForms().size(), 1u);
    TFormTaskTyping *window = TaskTypingForms().front();
    EXPECT_EQ(window->Task(), taskOf());
    EXPECT_TRUE(window->Visible());
    Activate(window);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !taskOf()->IsNew; }, 30000));

    // Closed, a new message raises it again; the task list's link opens the task and the
    // active window takes the notification down.
    window->Close();
    QApplication::processEvents();
    ASSERT_TRUE(TaskTypingForms().empty());
    post(100);
    ASSERT_TRUE(taskOf()->IsNew);
    ASSERT_EQ(TaskInformerCount(), 1);
    TTasksServices::Required().OpenTask(taskOf()->StrNumber());
    ASSERT_EQ(TaskTypingForms().size(), 1u);
    Activate(TaskTypingForms().front());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return TaskInformerCount() == 0; }, 30000));
    EXPECT_FALSE(taskOf()->IsNew);
}

} // namespace
