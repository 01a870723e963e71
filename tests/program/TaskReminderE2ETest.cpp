// The personal reminder of a task in the signed-in program: another member sets the user a
// task, the user sets its reminder two seconds ahead; when the time comes the tray holds one
// notification of kind itReminderTask with the kind's text. Running it (the tray icon's
// double click) opens the task's conversation window and takes it down; the task store keeps
// the user's notice, so a reload of the task list raises nothing, while a later reminder is
// raised again and a reminder taken off takes its notification down. A task opened from the
// task list window while the list searches finds the list's search text in its conversation.
#include "SDK/KYTHandler.h"
#include "SDK/Tree/ExVSTree.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/Windows/MsgSearch.h"
#include "ZUD/Shell/Informers.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "ZUD/Tasks/FormTaskTyping.h"
#include "ZUD/Tasks/FormTasks.h"
#include "ZUD/Tasks/MonsterTaskView.h"
#include "ZUD/Tasks/TasksServices.h"
#include "ZUD/UIServices/ExActionList.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "tests/program/RawSession.h"
#include "tests/program/SignedInProgram.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace task_reminder_e2e {

class TaskReminderE2E : public programtest::TSignedInProgramTest
{
protected:
    static int ReminderCount()
    {
        int count = 0;
        for (Integer i = 0; i < Informers()->Count(); ++i)
            count += Informers()->GetInformerByIndex(i)->InfoType() == itReminderTask ? 1 : 0;
        return count;
    }
    static void Activate(TFormTaskTyping *aWindow)
    {
        aWindow->Widget()->activateWindow();
        ASSERT_TRUE(kyttest::WaitUntil([&] { return QApplication::activeWindow() == aWindow->Widget()->window(); }, 30000));
        QApplication::processEvents();
    }
    // 1002 sets the user a task with aText as its first message; its ids.
    std::pair<Cardinal, Cardinal> PostTask(programtest::TRawSession &aBoss, const QString &aText)
    {
        TXMLTaskMsg xml;
        xml.SetCustomerID(1002);
        xml.SetExecutorID(1001);
        xml.SetMsg(aText);
        return aBoss.Post(TASK_MSG_TYPE, MakeTaskMsgBuffer(0, 0, 1, QString(), xml.GetXMLContent(), 0));
    }
    static int StoredAck(const std::pair<Cardinal, Cardinal> &aIds)
    {
        return GetHistoryDBBridge()->ExecuteGetOneInt(
            QStringLiteral("SELECT TASK_REMIND_ACK FROM TASKS WHERE TASK_SERID=? AND TASK_NUMID=?"), -1,
            {qint64(aIds.first), qint64(aIds.second)});
    }
};

TEST_F(TaskReminderE2E, ADueReminderRaisesOneNotificationWhoseClickOpensTheTaskAndIsNotRaisedAgain)
{
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    ASSERT_NE(Informers(), nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000));
    programtest::TRawSession boss;
    ASSERT_TRUE(boss.Start(FServer.Port(), 1002));
    const auto ids = PostTask(boss, QStringLiteral("Сверить остатки"));
    ASSERT_NE(ids.second, 0u);
    const Integer ser = static_cast<Integer>(ids.first);
    const Integer num = static_cast<Integer>(ids.second);
    const auto taskOf = [&] { return tasks->Tasks().GetTaskByID(ser, ids.second); };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return taskOf() != nullptr; }, 30000));
    // Read already: only the reminder's notification is in the tray.
    ASSERT_TRUE(tasks->SetTaskIsNew(taskOf(), false, true));
    EXPECT_EQ(ReminderCount(), 0);

    // The reminder as the window's alarm button sets it, two seconds ahead: nothing yet.
    const Cardinal when = tasks->Clock() + 2;
    ASSERT_TRUE(tasks->SetTaskRemind(taskOf(), when, true));
    EXPECT_EQ(ReminderCount(), 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ReminderCount() > 0; }, 15000));
    EXPECT_GE(tasks->Clock(), when);
    EXPECT_EQ(ReminderCount(), 1);
    const TOneInformer *item = Informers()->GetInformerBy(0, itReminderTask, ser, num);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(TInformers::DefaultText(*item), QStringLiteral("Истекло время напоминания в задаче"));

    // The tray icon's double click runs it: the task's window opens, the notification is gone
    // and the user's notice is kept.
    ASSERT_EQ(Informers()->GetActiveInformer(), item);
    EXPECT_EQ(Informers()->RunActive(), 1);
    EXPECT_EQ(ReminderCount(), 0);
    ASSERT_EQ(TaskTypingForms().size(), 1u);
    TFormTaskTyping *window = TaskTypingForms().front();
    EXPECT_EQ(window->Task(), taskOf());
    EXPECT_TRUE(window->Visible());
    EXPECT_GE(taskOf()->DateRemindAck, when);
    EXPECT_GE(StoredAck(ids), int(when));
    Activate(window);
    EXPECT_TRUE(taskOf()->RemindedRemind);
    EXPECT_EQ(ReminderCount(), 0);

    // The task list read again (a restart of the controller): the reminder is still set and
    // nothing is raised.
    window->Close();
    QApplication::processEvents();
    tasks->SetHistoryBridge(tasks->Bridge());
    ASSERT_NE(taskOf(), nullptr);
    EXPECT_EQ(taskOf()->DateRemind, when);
    EXPECT_FALSE(taskOf()->RemindedRemind);
    EXPECT_GE(taskOf()->DateRemindAck, when);
    EXPECT_EQ(tasks->ReminderTasks(), std::vector<TTaskMsg *>{taskOf()});
    EXPECT_EQ(ReminderCount(), 0);

    // A later reminder is raised when it comes; taken off, its notification goes.
    const Cardinal later = tasks->Clock() + 1;
    ASSERT_TRUE(tasks->SetTaskRemind(taskOf(), later, true));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ReminderCount() == 1; }, 15000));
    ASSERT_NE(Informers()->GetInformerBy(0, itReminderTask, ser, num), nullptr);
    ASSERT_TRUE(tasks->SetTaskRemind(taskOf(), 0, true));
    EXPECT_EQ(ReminderCount(), 0);
    EXPECT_TRUE(tasks->ReminderTasks().empty());
}

TEST_F(TaskReminderE2E, ATaskOpenedFromTheSearchingListFindsTheSearchTextInItsConversation)
{
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000));
    programtest::TRawSession boss;
    ASSERT_TRUE(boss.Start(FServer.Port(), 1002));
    const auto ids = PostTask(boss, QStringLiteral("Сверить остатки на складе"));
    ASSERT_NE(ids.second, 0u);
    const auto other = PostTask(boss, QStringLiteral("Позвонить поставщику"));
    ASSERT_NE(other.second, 0u);
    TXMLTaskMsg reply;
    reply.SetMsg(QStringLiteral("все остатки сверены, расхождений нет"));
    ASSERT_NE(boss.Post(TASK_MSG_TYPE, MakeTaskMsgBuffer(static_cast<Integer>(ids.first), static_cast<Integer>(ids.second),
                                                         1, QString(), reply.GetXMLContent(), 0))
                  .second,
              0u);
    const auto taskOf = [&] { return tasks->Tasks().GetTaskByID(static_cast<Integer>(ids.first), ids.second); };
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            return taskOf() && tasks->Tasks().GetTaskByID(static_cast<Integer>(other.first), other.second) &&
                   GetHistoryDBBridge()->ExecuteGetOneInt(
                       QStringLiteral("SELECT COUNT(*) FROM HISTORY WHERE MSG_TASK_SERID=? AND MSG_TASK_NUMID=?"), 0,
                       {qint64(ids.first), qint64(ids.second)}) == 2;
        },
        30000));

    // The program's "Задачи" window; Ctrl+F and a typed text keep the matching task.
    RunExActionForElement(QStringLiteral("actOpenTasks"), nullptr, 0, 0);
    TFormTasks *form = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return (form = FindFormTasks()) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    TExVSTree *list = form->List();
    list->SetFocus();
    kyttest::WhenModal([](QWidget *aDialog) {
        TCustomForm *dialog = nullptr;
        for (TCustomForm *f : Screen().Forms())
            if (f->Widget() == aDialog)
                dialog = f;
        ASSERT_NE(dialog, nullptr);
        for (Integer i = 0; i < dialog->ControlCount(); ++i)
            if (auto *edit = dynamic_cast<TWinControl *>(dialog->Controls(i)); edit && edit->Name == QStringLiteral("Edit"))
                for (QChar ch : QStringLiteral("остатки")) {
                    QTest::sendKeyEvent(QTest::Press, edit->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
                    QTest::sendKeyEvent(QTest::Release, edit->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
                }
        for (Integer i = 0; i < dialog->ControlCount(); ++i)
            if (auto *b = dynamic_cast<TButton *>(dialog->Controls(i)); b && b->ModalResult == mrOk)
                QTest::mouseClick(b->Widget(), Qt::LeftButton, {}, b->Widget()->rect().center());
    });
    QTest::keyClick(list->Widget(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(form->SearchText(), QStringLiteral("остатки"));
    ASSERT_EQ(form->ShownTasks(), std::vector<TTaskMsg *>{taskOf()});

    // A double click on its row: the conversation opens with the search bar holding the text,
    // and a moment later the search has found both messages.
    PVirtualNode node = list->GetFirst();
    ASSERT_NE(node, nullptr);
    const TRect cell = list->GetDisplayRect(node, 3, false);
    QTest::mouseDClick(list->Widget(), Qt::LeftButton, {}, QPoint((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([] { return TaskTypingForms().size() == 1; }, 30000));
    TFormTaskTyping *window = TaskTypingForms().front();
    ASSERT_EQ(window->Task(), taskOf());
    TMonsterTaskView *view = window->MonsterView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->SearchVisible());
    ASSERT_NE(view->SearchPanel(), nullptr);
    EXPECT_EQ(view->SearchPanel()->Edit()->getEditText(), QStringLiteral("остатки"));
    ASSERT_TRUE(kyttest::WaitUntil([view] { return view->SearchResult().size() == 2; }, 30000));
    EXPECT_EQ(view->SearchText(), QStringLiteral("остатки"));
    delete FindFormTasks();
}

} // namespace task_reminder_e2e
