// Changes of a task sent from the program reach another member: 1001 sets 1002 a task with
// three pars on the program's task controller, raises its priority in the edit window (a real
// key and click) and marks a par done through the task's change sender; 1002 (kyt-cli on the
// task road) stores each change once, the par's with its new status and par count.
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskChangeSend.h"
#include "ZUD/Tasks/Data/TaskSendJobs.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "ZUD/Tasks/FormTaskEdit.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComboBox.h"
#include "tests/program/ClientProcess.h"
#include "tests/program/SignedInProgram.h"
#include "tests/support/UiHarness.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace task_edit_e2e {

class TaskEditE2E : public programtest::TSignedInProgramTest
{
protected:
    // kyt-cli as 1002 on its own data folder; its last "task" event.
    QJsonObject Peer(const QStringList &aArgs)
    {
        QProcess cli;
        cli.start(QStringLiteral(KYT_CLI_PATH),
                  QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                              QString::number(FServer.Port()), QStringLiteral("--user"), QStringLiteral("1002"),
                              QStringLiteral("--password"), QStringLiteral("demo1002"), QStringLiteral("--data"),
                              FPeerData.path()} +
                      aArgs);
        EXPECT_TRUE(kyttest::WaitUntil([&] { return cli.state() == QProcess::NotRunning; }, 90000));
        QJsonObject last;
        for (const QByteArray &line : cli.readAllStandardOutput().split('\n'))
            if (QJsonObject e = QJsonDocument::fromJson(line).object(); e.value(QStringLiteral("event")).toString() == QLatin1String("task"))
                last = e;
        return last;
    }
    qlonglong PeerCount(const QString &aWhere)
    {
        return programtest::CountInDatabase(FPeerData.path() + QStringLiteral("/1002/history.mdb"),
                                            QStringLiteral("SELECT COUNT(*) FROM HISTORY WHERE ") + aWhere);
    }
    // A task for 1002 with three pars, as the new task form sends it; its record.
    TTaskMsg *SetTask(TControlTasks *aTasks)
    {
        TTaskSendContent content;
        content.TaskType = nttNew;
        content.SaveType = sttCreate;
        content.UserID = 1001;
        content.CustomerID = 1001;
        content.ExecutorID = 1002;
        auto group = std::make_shared<TSendParsGroupJob>(TJobNotifyEvent([aTasks](const TIdJobPtr &aJob) { aTasks->OnTaskJobDone(aJob); }));
        group->UserID = 1001;
        QString head;
        bool renamed = false;
        ParseTextToPars(QStringLiteral("Отчёт\r\n1. Собрать\r\n2. Написать\r\n3. Отправить"), group->ParsArr, head, nullptr, renamed);
        EXPECT_EQ(group->ParsArr.size(), 3u);
        QString error;
        EXPECT_TRUE(FillSendJob(*group, error, QStringLiteral("Отчёт"), content)) << error.toStdString();
        EXPECT_TRUE(aTasks->Session()->AddJob(group));
        TTaskMsg *task = nullptr;
        EXPECT_TRUE(kyttest::WaitUntil(
            [&] {
                task = aTasks->Tasks().Count() == 1 ? aTasks->Tasks().Item(0) : nullptr;
                if (task)
                    aTasks->InitParCountFromDB(task);
                return task && task->ParCount == 3;
            },
            30000));
        return task;
    }

    QTemporaryDir FPeerData;
};

TEST_F(TaskEditE2E, APriorityChangeAndAParDoneReachTheExecutorOnceEach)
{
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000));
    TTaskMsg *task = SetTask(tasks);
    ASSERT_NE(task, nullptr);
    const Integer ser = task->SerID;
    const Cardinal num = task->NumID;
    EXPECT_EQ(task->Status(), 80);
    TTaskChangeSender sender(ser, num);

    // The priority, in the edit window.
    TFormTaskEdit *dialog = RunEditDialog(nullptr, sender, teEditional, nullptr);
    ASSERT_NE(dialog, nullptr);
    dialog->cbePriority->SetFocus();
    QTest::keyClick(dialog->cbePriority->Widget(), Qt::Key_Down);
    QTest::mouseClick(dialog->bOk->Widget(), Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(sender.Sending());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !sender.Sending(); }, 30000));
    EXPECT_EQ(tasks->Tasks().GetTaskByID(ser, num)->Priority, 2);

    // The first par done: its status and the task's new status with the par count.
    const int parSer = tasks->Bridge()->ExecuteGetOneInt(
        QStringLiteral("SELECT MSG_SERID FROM HISTORY WHERE MSG_TASK_SERID=? AND MSG_TASK_NUMID=? AND MSG_PAR_NAME=?"), 0,
        {qint64(ser), qint64(num), QStringLiteral("1.")});
    const int parNum = tasks->Bridge()->ExecuteGetOneInt(
        QStringLiteral("SELECT MSG_NUMID FROM HISTORY WHERE MSG_TASK_SERID=? AND MSG_TASK_NUMID=? AND MSG_PAR_NAME=?"), 0,
        {qint64(ser), qint64(num), QStringLiteral("1.")});
    ASSERT_NE(parNum, 0);
    TXMLTaskMsg par;
    par.AddParStatusTag(parSer, parNum, 200);
    sender.RecountStatusByDB(par, 0, 1);
    EXPECT_EQ(par.Status(), 133);
    EXPECT_EQ(par.ParLog(), QStringLiteral("1/3"));
    QString error;
    ASSERT_EQ(sender.SendTaskXML(par, error), 0) << error.toStdString();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !sender.Sending(); }, 30000));
    EXPECT_EQ(tasks->Tasks().GetTaskByID(ser, num)->Status(), 133);

    // 1002 gets the task, its pars and both changes, each once, also on a second sign-in.
    const QJsonObject got = Peer({QStringLiteral("--tasks"), QStringLiteral("--wait"), QStringLiteral("6")});
    EXPECT_EQ(got.value(QStringLiteral("messages")).toInt(), 6);
    EXPECT_EQ(got.value(QStringLiteral("status")).toInt(), 133);
    Peer({QStringLiteral("--tasks"), QStringLiteral("--wait"), QStringLiteral("3")});
    const QString task_ = QStringLiteral("MSG_TASK_SERID=%1 AND MSG_TASK_NUMID=%2").arg(ser).arg(num);
    EXPECT_EQ(PeerCount(task_), 6);
    EXPECT_EQ(PeerCount(task_ + QStringLiteral(" AND MSG_XML LIKE '%<priority>2</priority>%'")), 1);
    EXPECT_EQ(PeerCount(task_ + QStringLiteral(" AND MSG_XML LIKE '%<parlog>1/3</parlog>%' AND MSG_XML LIKE '%<newstatus>133</newstatus>%'")), 1);
}

} // namespace task_edit_e2e
