// Task messages reach the signed-in program: another member sets a task with the program's
// user as executor, the program's task controller stores it into its history database and
// task list, the server hears it was received, and a later message of the task changes it.
// The user opens the task list window from the main window's "Задачи" menu ("Мои задачи"),
// finds the task there and opens it with a double click, which marks it read; the read mark
// reaches the server. The hot bar's tasks button opens the window too.
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "ZUD/Tasks/FormTasks.h"
#include "ZUD/Tasks/TasksServices.h"

#include "SDK/RichView/RFIButton.h"
#include "SDK/Tree/ExVSTree.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/RFMonsterHeader.h"
#include "ZUD/UIServices/HotBar.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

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

TEST_F(TasksE2E, TheMainWindowsTasksMenuOpensTheTaskListWhereADoubleClickOpensAndReadsTheTask)
{
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000));
    programtest::TRawSession boss;
    ASSERT_TRUE(boss.Start(FServer.Port(), 1002));
    TXMLTaskMsg xml;
    xml.SetCustomerID(1002);
    xml.SetExecutorID(1001);
    xml.SetMsg(QStringLiteral("Сверить остатки"));
    const auto ids = boss.Post(TASK_MSG_TYPE, MakeTaskMsgBuffer(0, 0, 1, QString(), xml.GetXMLContent(), 0));
    ASSERT_NE(ids.second, 0u);
    const auto taskOf = [&] { return tasks->Tasks().GetTaskByID(static_cast<Integer>(ids.first), ids.second); };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return taskOf() != nullptr; }, 30000));
    ASSERT_TRUE(taskOf()->IsNew);

    // The conversation window of a task stands behind this link; here it records the call.
    QString opened;
    TTasksServices::Required().OpenTask = [&](const QString &aNumber) { opened = aNumber; };

    // The main window shows the other member; the header's "Задачи" opens its menu.
    TUserElement *member = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return (member = UsersCatalog()->GetTraderByID(1002)) != nullptr; }, 30000));
    ShowMainFormPage(bmskContacts, bsskMessages, member, QString(), false);
    TFormDarvoMain *main = DarvoMainForm();
    ASSERT_NE(main, nullptr);
    main->Show();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return main->Widget()->windowHandle() && main->Widget()->windowHandle()->isExposed(); }));
    TDarvoSubState *sub = main->DarvoNavi()->DarvoSubStateView();
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return sub->Header()->Visible() && sub->Header()->Width() > 0; }));
    TRFMonsterHeader *header = sub->Header();
    header->Format(false);
    ASSERT_NE(header->subTabShowMenuForTasksButton, nullptr);
    const TRect b = header->subTabShowMenuForTasksButton->ItemRect(true);
    QTest::mouseClick(header->Widget(), Qt::LeftButton, {}, QPoint((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2));
    TPopupMenu *menu = sub->TaskMenu();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return menu->Tracking() && menu->Window() && menu->Window()->IsOpen(); }));
    TMenuItem *mine = menu->Items()->Items(2);
    EXPECT_EQ(mine->Caption(), QStringLiteral("Мои задачи"));
    const Integer row = menu->Window()->RowOf(mine);
    ASSERT_GE(row, 0);
    const TRect r = menu->Window()->RowRect(row);
    QTest::mouseClick(menu->Window()->Widget()->windowHandle(), Qt::LeftButton, {},
                      QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));

    // The list window lists the task with its columns.
    TFormTasks *form = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return (form = FindFormTasks()) != nullptr; }));
    EXPECT_EQ(form->Caption(), QStringLiteral("Задачи"));
    EXPECT_TRUE(form->OnlyMineButton()->Down());
    const std::vector<TTaskMsg *> shown = form->ShownTasks();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], taskOf());
    TExVSTree *list = form->List();
    PVirtualNode node = list->GetFirst();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(list->Text(node, 3), QStringLiteral("Сверить остатки"));
    EXPECT_EQ(list->Text(node, 2), QStringLiteral("Назначена"));
    EXPECT_EQ(list->Text(node, 0), taskOf()->StrNumber());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->Widget()->windowHandle() && form->Widget()->windowHandle()->isExposed(); }));

    // A double click on its row opens it and marks it read, in the list and in the database.
    const TRect cell = list->GetDisplayRect(node, 3, false);
    QTest::mouseDClick(list->Widget(), Qt::LeftButton, {}, QPoint((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, taskOf()->StrNumber());
    EXPECT_FALSE(taskOf()->IsNew);
    EXPECT_EQ(GetHistoryDBBridge()->ExecuteGetOneInt(
                  QStringLiteral("SELECT TASK_IS_NEW FROM TASKS WHERE TASK_SERID=? AND TASK_NUMID=?"), -1,
                  {qint64(ids.first), qint64(ids.second)}),
              0);
    EXPECT_EQ(GetHistoryDBBridge()->ExecuteGetOneInt(
                  QStringLiteral("SELECT TRI_STATUS FROM TASK_READ_I WHERE TRI_SERID=? AND TRI_NUMID=?"), -1,
                  {qint64(ids.first), qint64(ids.second)}),
              1);
    // The read mark goes to the server a moment later, in a read receipt of the task.
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            std::lock_guard<std::mutex> delivery(FServer.DeliveryLock());
            return FServer.TaskReadMarks.count({1001u, ids.first, ids.second}) == 1;
        },
        30000));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return tasks->PendingReadMarks().empty(); }, 30000));
    EXPECT_EQ(GetHistoryDBBridge()->ExecuteGetOneInt(
                  QStringLiteral("SELECT TRI_STATUS FROM TASK_READ_I WHERE TRI_SERID=? AND TRI_NUMID=?"), -1,
                  {qint64(ids.first), qint64(ids.second)}),
              2);
    TTasksServices::Required().OpenTask = nullptr;

    // The hot bar's tasks button opens the window as well.
    delete FindFormTasks();
    THotBar *bar = HotBar();
    ASSERT_NE(bar, nullptr);
    auto *tasksButton = new THotButtonInfo(bar, hbTasks);
    bar->OnEvent(tasksButton, hetClick);
    delete tasksButton;
    EXPECT_NE(FindFormTasks(), nullptr);
}

} // namespace
