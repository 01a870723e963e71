// The change history of a task message: 1001 sets 1002 a task with a par; 1002 (kyt-cli)
// edits the par's text; 1001's conversation window shows the par's "История" link, and a
// click on it opens the program's shared comment window "История изменений" with the
// version 1001 wrote, a rule, and 1002's current version under his full name.
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFLine.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Marks/FormComment.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskChangeText.h"
#include "ZUD/Tasks/Data/TaskOneMsg.h"
#include "ZUD/Tasks/Data/TaskSendJobs.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "ZUD/Tasks/FormTaskTyping.h"
#include "ZUD/Tasks/MonsterTaskView.h"
#include "ZUD/Tasks/TasksServices.h"
#include "tests/program/ClientProcess.h"
#include "tests/program/SignedInProgram.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <functional>

namespace task_history_e2e {

// The program under test runs here as 1001, while 1002 is a separate process started anew by each
// Peer call. Those runs are given the same data folder, so a later one starts from what an earlier
// one left there.
class TaskHistoryE2E : public programtest::TSignedInProgramTest
{
protected:
    // kyt-cli as 1002 on its own data folder; its last event of aEvent.
    QJsonObject Peer(const QStringList &aArgs, const QString &aEvent)
    {
        QProcess cli;
        cli.start(QStringLiteral(KYT_CLI_PATH),
                  QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                              QString::number(FServer.Port()), QStringLiteral("--user"), QStringLiteral("1002"),
                              QStringLiteral("--password"), QStringLiteral("demo1002"), QStringLiteral("--data"),
                              FPeerData.path()} +
                      aArgs);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns one. A process that could not start is also NotRunning, so that
        // case passes here and ends in an empty result.
        EXPECT_TRUE(kyttest::WaitUntil([&] { return cli.state() == QProcess::NotRunning; }, 90000));
        QJsonObject last;
        // Output is read as one JSON object per line. A line that isn't JSON parses to an empty
        // object, whose event name is empty and so doesn't match; a later match replaces an
        // earlier one.
        for (const QByteArray &line : cli.readAllStandardOutput().split('\n'))
            if (QJsonObject e = QJsonDocument::fromJson(line).object(); e.value(QStringLiteral("event")).toString() == aEvent)
                last = e;
        return last;
    }
    // Lives as long as the fixture, so it outlasts every Peer call of the test and is then
    // deleted.
    QTemporaryDir FPeerData;
};

// The first item of aView whose link address is aUrl.
TRFItem *LinkTo(TRFControl *aView, const QString &aUrl)
{
    // A std::function, because the lambda calls itself by name.
    std::function<TRFItem *(TRFItems *)> walk = [&](TRFItems *aItems) -> TRFItem * {
        for (Integer i = 0; i < aItems->Count(); ++i) {
            TRFItem *item = aItems->GetItemByIndex(i);
            if (item->UrlID() > 0 && aView->Urls().value(item->UrlID()) == aUrl)
                return item;
            // An item can itself hold items. The search goes depth first and tests an item's own
            // link before those inside it; with no match the result is null.
            if (auto *sub = dynamic_cast<TRFItems *>(item))
                if (TRFItem *found = walk(sub))
                    return found;
        }
        return nullptr;
    };
    return walk(aView->Items());
}

TEST_F(TaskHistoryE2E, AParEditedBy1002ShowsItsVersionsInTheCommentWindow)
{
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000));
    // 1002's full name is read from this catalogue near the end, so his entry has to have arrived.
    ASSERT_TRUE(kyttest::WaitUntil([] { return UsersCatalog() && UsersCatalog()->GetTraderByID(1002) != nullptr; }, 30000));

    // 1001 sets 1002 a task with one par, as the new task form sends it.
    TTaskSendContent content;
    content.TaskType = nttNew;
    content.SaveType = sttCreate;
    content.UserID = 1001;
    content.CustomerID = 1001;
    content.ExecutorID = 1002;
    auto group = std::make_shared<TSendParsGroupJob>(
        TJobNotifyEvent([tasks](const TIdJobPtr &aJob) { tasks->OnTaskJobDone(aJob); }));
    group->UserID = 1001;
    QString head;
    bool renamed = false;
    // Fills the par list and the heading from the text; FillSendJob needs both, so this comes
    // first.
    ParseTextToPars(QStringLiteral("Смета\r\n1. Посчитать материалы"), group->ParsArr, head, nullptr, renamed);
    QString error;
    ASSERT_TRUE(FillSendJob(*group, error, head, content)) << error.toStdString();
    ASSERT_TRUE(tasks->Session()->AddJob(group));
    // Counts on the task list being empty when the test starts, which makes item 0 the task just
    // sent.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return tasks->Tasks().Count() == 1; }, 30000));
    TTaskMsg *task = tasks->Tasks().Item(0);
    const Integer ser = task->SerID;
    const Cardinal num = task->NumID;
    int parSer = 0, parNum = 0;
    // Both queries give 0 until the par named "1." is stored. Its two ids then address it in the
    // queries below and in 1002's edit.
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        const TSQLParams where{qint64(ser), qint64(num), QStringLiteral("1.")};
        parSer = tasks->Bridge()->ExecuteGetOneInt(
            QStringLiteral("SELECT MSG_SERID FROM HISTORY WHERE MSG_TASK_SERID=? AND MSG_TASK_NUMID=? AND MSG_PAR_NAME=?"), 0, where);
        parNum = tasks->Bridge()->ExecuteGetOneInt(
            QStringLiteral("SELECT MSG_NUMID FROM HISTORY WHERE MSG_TASK_SERID=? AND MSG_TASK_NUMID=? AND MSG_PAR_NAME=?"), 0, where);
        return parNum != 0;
    }, 30000));
    // Read before 1002's edit, so that the window is later compared with the text as 1001 sent it.
    const QString before = GetTaskXMLMessageText(tasks->Bridge()->ExecuteGetOneStr(
        QStringLiteral("SELECT MSG_XML FROM HISTORY WHERE MSG_SERID=? AND MSG_NUMID=?"), QString(), {parSer, parNum}));
    ASSERT_FALSE(before.isEmpty());

    // 1002 takes the task and edits the par.
    Peer({QStringLiteral("--tasks"), QStringLiteral("--wait"), QStringLiteral("4")}, QStringLiteral("task"));
    // The argument is the task's two ids, the par's two ids and the new text, joined by colons. If
    // no task-status event came, toInt(-1) gives -1 and the check for 0 fails.
    const QJsonObject edited = Peer({QStringLiteral("--task-edit"),
                                     QStringLiteral("%1:%2:%3:%4:Посчитать материалы и работу").arg(ser).arg(num).arg(parSer).arg(parNum),
                                     QStringLiteral("--wait"), QStringLiteral("3")},
                                    QStringLiteral("task-status"));
    EXPECT_EQ(edited.value(QStringLiteral("error")).toInt(-1), 0);
    // The modification date stays 0 until the edit reaches 1001's own database; the conversation
    // is opened only after that.
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        return tasks->Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT MSG_MOD_DATE FROM HISTORY WHERE MSG_SERID=? AND MSG_NUMID=?"),
                                                 0, {parSer, parNum}) != 0;
    }, 30000));

    // The task list's link opens the conversation; the par shows its history link.
    TTasksServices::Required().OpenTask(task->StrNumber());
    ASSERT_EQ(TaskTypingForms().size(), 1u);
    TFormTaskTyping *window = TaskTypingForms().front();
    // Any notice the window raises fails the test and shows its text.
    window->Notice = [](const QString &aText) { ADD_FAILURE() << aText.toStdString(); };
    TMonsterTaskView *view = window->MonsterView();
    TRFItem *link = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        link = LinkTo(view, QStringLiteral("?editedview="));
        return link != nullptr;
    }, 30000));
    // The link must be in view to be clicked, and pending events are run before its place is
    // measured.
    view->ScrollToItem(link, false, 0);
    QApplication::processEvents();
    // The rectangle is in document coordinates, so the scroll offset is taken off for the widget:
    // top 500, bottom 520 and offset 400 give y = 110.
    const TRect r = link->ItemRect(true);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - view->ScrollY());
    QTest::mouseMove(view->Widget(), at);
    QTest::mouseClick(view->Widget(), Qt::LeftButton, {}, at);

    // The shared comment window: 1001's version, the rule, 1002's version under his name.
    TFormComment *comment = CommentForm();
    ASSERT_NE(comment, nullptr);
    EXPECT_TRUE(comment->Visible());
    EXPECT_EQ(comment->Caption(), QStringLiteral("История изменений"));
    const QString text = comment->RichView()->Items()->GetText();
    const QString his = UsersCatalog()->GetTraderByID(1002)->GetPathToRoot(QStringLiteral("\\"), nullptr, false);
    // With an empty name the search below would match on the colon and text alone.
    ASSERT_FALSE(his.isEmpty());
    // indexOf gives -1 for missing text. Positions 20 and 75 pass; a missing current version (-1)
    // fails the second check. Were the old words found just inside the new version, they would
    // stand after his name, making first the larger, and that fails too.
    const qsizetype first = text.indexOf(before);
    const qsizetype current = text.indexOf(his + QStringLiteral(": Посчитать материалы и работу"));
    EXPECT_GE(first, 0) << text.toStdString();
    EXPECT_GT(current, first) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("ошибка"))) << text.toStdString();
    bool rule = false;
    // Looks at the top-level items alone; one line item is enough.
    for (Integer i = 0; i < comment->RichView()->Items()->Count(); ++i)
        rule = rule || dynamic_cast<TRFILine *>(comment->RichView()->Items()->GetItemByIndex(i)) != nullptr;
    EXPECT_TRUE(rule);
    comment->Close();
    window->Close();
    // Runs the events that closing has posted while the program still exists.
    QApplication::processEvents();
}

} // namespace task_history_e2e
