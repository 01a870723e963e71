// The main road of a task's conversation: 1001 sets 1002 a task with three pars; the task
// list's link opens its conversation window, where 1001 writes a message in the composer and
// sends it; 1002 (kyt-cli on the task road) stores it once. 1002 marks a par done and 1001's
// open window shows it live: the stage bar's par count and the task's status move. A second
// task opens as a tab; the window is closed, the program restarted, and opening a task
// brings both tabs back.
#include "SDK/UnitDbBridges.h"
#include "platform/ui/Buttons.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskChangeSend.h"
#include "ZUD/Tasks/Data/TaskSendJobs.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "ZUD/Tasks/FormTaskTyping.h"
#include "SDK/Controls/FormAddOns.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "SDK/RichView/RFElementItems.h"
#include "SDK/RichView/RFIButton.h"
#include "ZUD/Tasks/Data/TaskOneMsg.h"
#include "ZUD/Tasks/MonsterTaskView.h"
#include "ZUD/Tasks/TaskMsgItems.h"
#include "ZUD/Tasks/TaskMsgTabs.h"
#include "ZUD/Tasks/TaskStageBar.h"
#include "ZUD/Tasks/TasksServices.h"
#include "ZUD/UIServices/InlineComposer.h"
#include "tests/program/ClientProcess.h"
#include "tests/program/SignedInProgram.h"
#include "platform/ui/Menus.h"
#include "tests/support/UiHarness.h"

#include "TestCatalogStore.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <functional>

namespace task_window_e2e {

// Runs two real parties against FServer: the window program in this process as 1001, and a kyt-cli
// child process as 1002. A test waits until the task control is subscribed, sends a task through
// SetTask, opens it by its number through TTasksServices and then drives the conversation window
// with key presses and mouse clicks. What 1002 received is judged by the last JSON event that Peer
// returns and by row counts in the history database under FPeerData. The free functions find
// buttons in the conversation view and turn item, menu row and tab rectangles into click points.
// Results that cross the network come in their own time, so they are polled with WaitUntil before
// anything that depends on them.
class TaskWindowE2E : public programtest::TSignedInProgramTest
{
protected:
    // kyt-cli as 1002 on its own data folder; its last event of aEvent.
    QJsonObject Peer(const QStringList &aArgs, const QString &aEvent = QStringLiteral("task"))
    {
        // One call is one complete run of the program: it starts, does its work and exits before
        // Peer returns. What 1002 stored stays in FPeerData, so a later call in the same test goes
        // on from there.
        QProcess cli;
        cli.start(QStringLiteral(KYT_CLI_PATH),
                  QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                              QString::number(FServer.Port()), QStringLiteral("--user"), QStringLiteral("1002"),
                              QStringLiteral("--password"), QStringLiteral("demo1002"), QStringLiteral("--data"),
                              FPeerData.path()} +
                      aArgs);
        // On a timeout the test is marked failed but the function goes on with whatever was
        // printed. A process still running is then killed by the QProcess destructor.
        EXPECT_TRUE(kyttest::WaitUntil([&] { return cli.state() == QProcess::NotRunning; }, 90000));
        // A line that is no JSON object parses to an empty object, whose event name is empty and
        // does not match, so plain output is skipped. With no match the result is an empty object,
        // where toInt() gives 0; a caller that expects 0 must ask with toInt(-1) to tell a missing
        // event from a good one.
        QJsonObject last;
        for (const QByteArray &line : cli.readAllStandardOutput().split('\n'))
            if (QJsonObject e = QJsonDocument::fromJson(line).object(); e.value(QStringLiteral("event")).toString() == aEvent)
                last = e;
        return last;
    }
    qlonglong PeerCount(const QString &aWhere)
    {
        // aWhere is joined to the statement as it stands, so it must be a complete SQL condition.
        // The count reflects what earlier Peer calls left on disk, so call Peer first.
        return programtest::CountInDatabase(FPeerData.path() + QStringLiteral("/1002/history.mdb"),
                                            QStringLiteral("SELECT COUNT(*) FROM HISTORY WHERE ") + aWhere);
    }
    // A task for 1002 as the new task form sends it (with pars typed under its text).
    TTaskMsg *SetTask(TControlTasks *aTasks, const QString &aText, int aCount)
    {
        TTaskSendContent content;
        content.TaskType = nttNew;
        content.SaveType = sttCreate;
        content.UserID = 1001;
        content.CustomerID = 1001;
        content.ExecutorID = 1002;
        // The callback holds aTasks as a plain pointer, so the task control has to outlive the
        // job. It hands the finished job back to OnTaskJobDone.
        auto group = std::make_shared<TSendParsGroupJob>(TJobNotifyEvent([aTasks](const TIdJobPtr &aJob) { aTasks->OnTaskJobDone(aJob); }));
        group->UserID = 1001;
        QString head;
        bool renamed = false;
        // Splits the text into the pars, which go into the group, and head, which FillSendJob
        // takes below; the parse therefore has to come first. "Отчёт" followed by three numbered
        // lines ends as a task with three pars named "1.", "2." and "3.".
        ParseTextToPars(aText, group->ParsArr, head, nullptr, renamed);
        QString error;
        EXPECT_TRUE(FillSendJob(*group, error, head, content)) << error.toStdString();
        EXPECT_TRUE(aTasks->Session()->AddJob(group));
        TTaskMsg *task = nullptr;
        // aCount is the length the task list must have once this task is in it, not a number of
        // pars. The first task of a test passes 1 and gets Item(0), the second passes 2 and gets
        // Item(1). The match is exact, so a wrong count runs into the timeout and yields nullptr,
        // which callers must check.
        EXPECT_TRUE(kyttest::WaitUntil(
            [&] {
                task = aTasks->Tasks().Count() == aCount ? aTasks->Tasks().Item(aCount - 1) : nullptr;
                return task != nullptr;
            },
            30000));
        return task;
    }
    void Restart()
    {
        // The old program is destroyed before the new one is built. Assigning straight to FProgram
        // would construct the second while the first still lives. Pointers taken from the old
        // program, such as tasks, tabs and windows, must not be used after this.
        FProgram.reset();
        FProgram = std::make_unique<TKYTApplication>();
        FForm = FProgram->CreateMainForm();
        ASSERT_NE(FForm, nullptr);
        ShowLoginOrAutoLogin(FForm->Registration());
        // Being online and having the history database open are separate conditions, and the tests
        // need both before they touch tasks. A failed ASSERT here leaves Restart but not the test
        // that called it.
        ASSERT_TRUE(kyttest::WaitUntil([] { return GetIsClientOnline(); }, 60000));
        ASSERT_TRUE(kyttest::WaitUntil([] { return TADOSimpleBridge::GetIsOpened(GetHistoryDBBridge()); }, 30000));
    }

    // GoogleTest builds a new fixture for each test, so 1002 starts from an empty folder and the
    // row counts of one test do not leak into another.
    QTemporaryDir FPeerData;
};

// The action button with aTag under the par named aParName in the view (nullptr when not shown).
TRFIButton *ParActionButton(TMonsterTaskView *aView, const QString &aParName, const QString &aTag)
{
    // A depth-first walk; it is a std::function so that the lambda can call itself. aInPar is
    // passed down and stays true once the par's group has been entered, so a button nested deeper
    // inside that group still counts, while the same tag under another par does not.
    std::function<TRFIButton *(TRFItems *, bool)> walk = [&](TRFItems *aItems, bool aInPar) -> TRFIButton * {
        for (Integer i = 0; i < aItems->Count(); ++i) {
            TRFItem *item = aItems->GetItemByIndex(i);
            if (auto *b = dynamic_cast<TRFIButton *>(item); b && aInPar && b->StrTag() == aTag)
                return b;
            if (auto *sub = dynamic_cast<TRFItems *>(item)) {
                auto *group = dynamic_cast<TRFTaskOneMsgItems *>(item);
                const bool inPar = aInPar || (group && group->Msg() && group->Msg()->ParName() == aParName);
                if (TRFIButton *found = walk(sub, inPar))
                    return found;
            }
        }
        return nullptr;
    };
    return walk(aView->Items(), false);
}

TEST_F(TaskWindowE2E, AMessageGoesOutAParDoneComesInLiveAndTheTabsComeBackAfterARestart)
{
    // The server knows the people by name.
    kyttest::AddDemoCatalog(FServer);
    // This pointer belongs to the running program and is fetched anew after the restart.
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000));
    TTaskMsg *task = SetTask(tasks, QStringLiteral("Отчёт\r\n1. Собрать\r\n2. Написать\r\n3. Отправить"), 1);
    ASSERT_NE(task, nullptr);
    // The ids are copied for the SQL conditions below, and the number as a string because it has
    // to identify the task after the restart, when this TTaskMsg is gone.
    const Integer ser = task->SerID;
    const Cardinal num = task->NumID;
    const QString number = task->StrNumber();
    // ParCount is a stored value, so it is refreshed from the database on each poll. The task can
    // be in the list before its three pars are counted.
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        tasks->InitParCountFromDB(task);
        return task->ParCount == 3;
    }));

    // The task list's link opens the conversation window (what its double click calls).
    TTasksServices &links = TTasksServices::Required();
    ASSERT_TRUE(links.OpenTask);
    links.OpenTask(number);
    // There is no wait after OpenTask: the window has to exist when the call returns.
    ASSERT_EQ(TaskTypingForms().size(), 1u);
    TFormTaskTyping *window = TaskTypingForms().front();
    EXPECT_EQ(window->Task(), task);
    EXPECT_TRUE(window->Visible());
    EXPECT_EQ(window->Caption(), QStringLiteral("Отчёт №") + number);
    // The view fills in its own time, so the par counts are compared after at least one load has
    // been applied to it.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window->MonsterView()->LoadsApplied() >= 1; }, 30000));
    EXPECT_EQ(window->StageBar()->CountPars(), 3);
    EXPECT_EQ(window->StageBar()->CountParsDone(), 0);
    // The people line names 1001 as customer and 1002 as executor.
    ASSERT_NE(window->CustomerPanel()->Element(), nullptr);
    ASSERT_NE(window->ExecutorPanel()->Element(), nullptr);
    EXPECT_EQ(window->CustomerPanel()->Element()->ElementID(), 1001);
    EXPECT_EQ(window->ExecutorPanel()->Element()->ElementID(), 1002);
    // The ids above are checked at once, but the names depend on the catalogue reaching the
    // client, so the captions are polled. The failure text prints what they held at the end.
    EXPECT_TRUE(kyttest::WaitUntil([&] {
        return window->CustomerPanel()->Caption() == QStringLiteral("Иванов Иван Иванович") &&
               window->ExecutorPanel()->Caption() == QStringLiteral("Петрова Мария Сергеевна");
    }, 30000)) << window->CustomerPanel()->Caption().toStdString() << " / "
               << window->ExecutorPanel()->Caption().toStdString();

    // A message typed in the composer goes out and reaches 1002 once.
    TWinControl *edit = window->Editor()->PasteControl();
    ASSERT_NE(edit, nullptr);
    edit->SetFocus();
    QTest::keyClicks(edit->Widget(), QStringLiteral("Starting now"));
    // Makes sure that the keys arrived in the composer; otherwise lost typing would look like a
    // failure to send.
    const QString typed = window->Editor()->Text();
    ASSERT_FALSE(typed.trimmed().isEmpty());
    // Whatever the window would tell the user through Notice now fails the test and puts its text
    // in the log.
    window->Notice = [](const QString &aText) { ADD_FAILURE() << aText.toStdString(); };
    window->SendComposerMessage(false);
    // Checked directly after the call, because the wait below looks for Sending() to be false. If
    // sending had not begun, that wait would pass at once and prove nothing.
    ASSERT_TRUE(window->Sender()->Sending());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !window->Sender()->Sending(); }, 30000));
    EXPECT_TRUE(window->Editor()->Text().trimmed().isEmpty());
    const QJsonObject got = Peer({QStringLiteral("--tasks"), QStringLiteral("--wait"), QStringLiteral("6")});
    // Five messages make up the task here: the task itself, its three pars and the composer's
    // message, 1 + 3 + 1.
    EXPECT_EQ(got.value(QStringLiteral("messages")).toInt(), 5);
    // The same five are then counted in 1002's database by the task's id pair, so a message stored
    // twice would give 6. The underscore keeps the name apart from the task pointer.
    const QString task_ = QStringLiteral("MSG_TASK_SERID=%1 AND MSG_TASK_NUMID=%2").arg(ser).arg(num);
    EXPECT_EQ(PeerCount(task_), 5);

    // 1002 marks the first par done; the open window follows.
    const int parSer = tasks->Bridge()->ExecuteGetOneInt(
        QStringLiteral("SELECT MSG_SERID FROM HISTORY WHERE MSG_TASK_SERID=? AND MSG_TASK_NUMID=? AND MSG_PAR_NAME=?"), 0,
        {qint64(ser), qint64(num), QStringLiteral("1.")});
    const int parNum = tasks->Bridge()->ExecuteGetOneInt(
        QStringLiteral("SELECT MSG_NUMID FROM HISTORY WHERE MSG_TASK_SERID=? AND MSG_TASK_NUMID=? AND MSG_PAR_NAME=?"), 0,
        {qint64(ser), qint64(num), QStringLiteral("1.")});
    ASSERT_NE(parNum, 0);
    // The argument is task id pair, par id pair and new status, joined by colons. With ids 1, 7, 1
    // and 8 it would read "1:7:1:8:200"; 200 is the status after which the stage bar counts the
    // par as done.
    const QJsonObject done =
        Peer({QStringLiteral("--par-status"), QStringLiteral("%1:%2:%3:%4:200").arg(ser).arg(num).arg(parSer).arg(parNum),
              QStringLiteral("--wait"), QStringLiteral("3")},
             QStringLiteral("task-status"));
    // The -1 makes a missing task-status event fail, since an absent field would otherwise read as
    // 0, the value expected for success.
    EXPECT_EQ(done.value(QStringLiteral("error")).toInt(-1), 0);
    // The wait on the par count comes first because the change travels through the server. After
    // it the task and the bar must agree on the same status.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window->StageBar()->CountParsDone() == 1; }, 30000));
    EXPECT_EQ(task->Status(), 133);
    EXPECT_EQ(window->StageBar()->CurrentStageKey(), 133);

    // 1001 clicks "Выполнен" under the second par: the par goes out done and comes back.
    TRFIButton *doneButton = nullptr;
    // The button is looked up again on each poll, as the view may not show it yet. It belongs to
    // the second par; the first was already done by 1002.
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        doneButton = ParActionButton(window->MonsterView(), QStringLiteral("2."), kTaskActDone);
        return doneButton != nullptr;
    }, 30000));
    // The item is scrolled into view and the events are run before its rectangle and ScrollY are
    // read, so that both describe the settled view.
    window->MonsterView()->ScrollToItem(doneButton, false, 0);
    QApplication::processEvents();
    const TRect r = doneButton->ItemRect(true);
    // ItemRect is measured in the scrolled content and the mouse event in the widget, so the
    // scroll offset is taken off the y value. An item from 900 to 920 with ScrollY 700 is clicked
    // at 910 - 700 = 210.
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - window->MonsterView()->ScrollY());
    QWidget *viewWidget = window->MonsterView()->Widget();
    QTest::mouseMove(viewWidget, at);
    QTest::mouseClick(viewWidget, Qt::LeftButton, {}, at);
    // Two are done now: the par 1002 changed and the one clicked here.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window->StageBar()->CountParsDone() == 2; }, 30000));
    // The par menu's "Копировать ссылку" copies the link of the par just clicked.
    QGuiApplication::clipboard()->clear();
    // The item is triggered without opening the menu, so its target comes from the click on the
    // par above. The clipboard was emptied first, so text left from before cannot satisfy the
    // checks.
    window->MenuItem(QStringLiteral("miCopyLinkToTaskMsg"))->Click();
    const QString link = QGuiApplication::clipboard()->text();
    // The start and the end of the link are compared separately; what stands between "#" and the
    // par's name is not pinned down.
    EXPECT_TRUE(link.startsWith(QStringLiteral("<Задача №") + number + QStringLiteral(" #"))) << link.toStdString();
    EXPECT_TRUE(link.endsWith(QStringLiteral(" пункт \"2.\">"))) << link.toStdString();
    // Lets the par's own sending finish before the next task is sent.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return !window->Sender()->Sending(); }, 30000));

    // A second task opens as a tab of the same window.
    TTaskMsg *second = SetTask(tasks, QStringLiteral("Презентация"), 2);
    ASSERT_NE(second, nullptr);
    const QString secondNumber = second->StrNumber();
    // The open window takes the task: there is still one form, now with two tabs, and the new task
    // becomes the current one.
    links.OpenTask(secondNumber);
    ASSERT_EQ(TaskTypingForms().size(), 1u);
    EXPECT_EQ(window->TaskTabs()->Count(), 2);
    EXPECT_EQ(window->Task(), second);

    // Closed and restarted: opening a task brings both tabs back.
    window->Close();
    // Runs pending events so that closing is complete before the list of forms is checked. The
    // window pointer is not used from here on.
    QApplication::processEvents();
    EXPECT_TRUE(TaskTypingForms().empty());
    Restart();
    TControlTasks *again = ControlTasks();
    ASSERT_NE(again, nullptr);
    // The new program is asked for the task by its number, since neither the old pointer nor a
    // position in the list carries over.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return again->Tasks().GetTaskByStrID(number) != nullptr; }, 30000));
    TTasksServices::Required().OpenTask(number);
    ASSERT_EQ(TaskTypingForms().size(), 1u);
    TFormTaskTyping *reopened = TaskTypingForms().front();
    ASSERT_NE(reopened->TaskTabs(), nullptr);
    ASSERT_EQ(reopened->TaskTabs()->Count(), 2);
    // The second task sits at index 0 although it was opened last, and the task just asked for is
    // the current one. The check therefore fixes the order of the restored tabs as well as their
    // number.
    EXPECT_EQ(reopened->TaskTabs()->TaskTab(0)->Task()->StrNumber(), secondNumber);
    EXPECT_EQ(reopened->Task()->StrNumber(), number);
}

} // namespace task_window_e2e

// ---------------------------------------------------------------- editing and pars

#include "SDK/Controls/WTRichEdit.h"
#include "ZUD/Tasks/FormTaskEdit.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"

namespace task_window_e2e {

// The menu button of the message whose text holds aText (nullptr when not shown).
TRFIButton *MessageMenuButton(TMonsterTaskView *aView, const QString &aText, Cardinal &aNumID)
{
    // Unlike the walk for par buttons, the flag is decided afresh at each message group, so a
    // group with another text nested in a matching one switches it off. The text comes from the
    // message's stored XML, looked up by its ids, not from what the view has drawn.
    std::function<TRFIButton *(TRFItems *, bool)> walk = [&](TRFItems *aItems, bool aInMsg) -> TRFIButton * {
        for (Integer i = 0; i < aItems->Count(); ++i) {
            TRFItem *item = aItems->GetItemByIndex(i);
            if (auto *b = dynamic_cast<TRFIButton *>(item); b && aInMsg && b->StrTag() == kTaskActMenu)
                return b;
            if (auto *sub = dynamic_cast<TRFItems *>(item)) {
                auto *group = dynamic_cast<TRFTaskOneMsgItems *>(item);
                bool in = aInMsg;
                if (group && group->Msg()) {
                    in = GetTaskXMLMessageText(GetTaskMsgXML(static_cast<Integer>(group->Msg()->SerID()),
                                                             static_cast<Integer>(group->Msg()->NumID())))
                             .contains(aText);
                    // The number is written as soon as the text matches, before a button is found.
                    // A call that returns nullptr may thus have changed aNumID, which is
                    // meaningful together with a found button.
                    if (in)
                        aNumID = group->Msg()->NumID();
                }
                if (TRFIButton *found = walk(sub, in))
                    return found;
            }
        }
        return nullptr;
    };
    return walk(aView->Items(), false);
}

// Clicks the middle of an item. Scrolling and running the events come before the rectangle is
// read, and ScrollY is then taken off to get from content to widget coordinates.
void ClickItem(TMonsterTaskView *aView, TRFItem *aItem)
{
    aView->ScrollToItem(aItem, false, 0);
    QApplication::processEvents();
    const TRect r = aItem->ItemRect(true);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - aView->ScrollY());
    QTest::mouseMove(aView->Widget(), at);
    QTest::mouseClick(aView->Widget(), Qt::LeftButton, {}, at);
}

void ClickMenuRow(TPopupMenu *aMenu, TMenuItem *aItem)
{
    // The menu's window and its rows can be measured once the popup is open and tracking. A failed
    // ASSERT ends this helper alone; the calling test goes on and fails at its next check.
    ASSERT_TRUE(kyttest::WaitUntil([aMenu] { return aMenu->Tracking() && aMenu->Window() && aMenu->Window()->IsOpen(); }));
    TPopupMenuWindow *w = aMenu->Window();
    // A negative row means that the item is not shown in the open menu, so there is nothing to
    // click.
    const Integer row = w->RowOf(aItem);
    ASSERT_GE(row, 0);
    const TRect r = w->RowRect(row);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    QTest::mouseMove(w->Widget(), at);
    QTest::mouseClick(w->Widget(), Qt::LeftButton, {}, at);
    // Runs what the click set off, so the caller can look for its effect, such as a new dialog,
    // straight away.
    QApplication::processEvents();
}

// 1001 edits his own message through the par menu's "Редактировать"; 1002 keeps the earlier
// version and takes the new text. Alt+Enter in the real composer sends a par.
TEST_F(TaskWindowE2E, AnOwnMessageIsEditedAndAParIsSentWithAltEnter)
{
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000));
    // The text has no numbered lines, so the task begins without pars and the count of 1 further
    // down can come from the Alt+Enter par alone.
    TTaskMsg *task = SetTask(tasks, QStringLiteral("Отчёт"), 1);
    ASSERT_NE(task, nullptr);
    const QString number = task->StrNumber();
    TTasksServices::Required().OpenTask(number);
    ASSERT_EQ(TaskTypingForms().size(), 1u);
    TFormTaskTyping *window = TaskTypingForms().front();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window->MonsterView()->LoadsApplied() >= 1; }, 30000));
    window->Notice = [](const QString &aText) { ADD_FAILURE() << aText.toStdString(); };

    // A message of 1001's, sent and come back.
    TWinControl *edit = window->Editor()->PasteControl();
    edit->SetFocus();
    QTest::keyClicks(edit->Widget(), QStringLiteral("Draft figures"));
    window->SendComposerMessage(false);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !window->Sender()->Sending(); }, 30000));
    TRFIButton *menuButton = nullptr;
    Cardinal msgNum = 0;
    // Sending is over, but the message still has to appear in the view with its button. The same
    // search yields msgNum, which the checks in both databases use later.
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        menuButton = MessageMenuButton(window->MonsterView(), QStringLiteral("Draft figures"), msgNum);
        return menuButton != nullptr;
    }, 30000));

    // Its menu's "Редактировать" opens the edit window with the text; OK sends the edit.
    ClickItem(window->MonsterView(), menuButton);
    TMenuItem *editItem = window->MenuItem(QStringLiteral("miEditTaskMsg"));
    EXPECT_TRUE(editItem->Enabled());
    ClickMenuRow(window->MenuPar(), editItem);
    TFormTaskEdit *dialog = nullptr;
    // The menu click returns no dialog, so it is looked for among the program's forms. Edit forms
    // that are not visible are passed over.
    for (TCustomForm *f : Screen().Forms())
        if (auto *e = dynamic_cast<TFormTaskEdit *>(f); e && e->Visible())
            dialog = e;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Comment(), QStringLiteral("Draft figures"));
    dialog->rMsg->Widget()->setFocus();
    // The caret goes to the end first, so that the typed " checked" is appended and the result is
    // "Draft figures checked".
    QTest::keyClick(dialog->rMsg->Widget(), Qt::Key_End);
    QTest::keyClicks(dialog->rMsg->Widget(), QStringLiteral(" checked"));
    QWidget *ok = dialog->bOk->Widget();
    QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, QPoint(8, ok->height() / 2));
    // The new text is expected under the number of the first message, which shows that the edit
    // replaced the content and did not add another message.
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        return GetTaskXMLMessageText(GetTaskMsgXML(task->SerID, static_cast<Integer>(msgNum))) ==
               QStringLiteral("Draft figures checked");
    }, 30000));

    // Alt+Enter sends the composer's text as a par.
    window->ParDialog = [](QString &aName, Integer &) {
        // Stands in for the question about the par's name: the par is called "1." and true accepts
        // it. The second argument keeps the value it came with.
        aName = QStringLiteral("1.");
        return true;
    };
    edit->SetFocus();
    QTest::keyClicks(edit->Widget(), QStringLiteral("Send the totals"));
    QTest::keyClick(edit->Widget(), Qt::Key_Return, Qt::AltModifier);
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        tasks->InitParCountFromDB(task);
        return task->ParCount == 1;
    }, 30000));
    EXPECT_TRUE(window->Editor()->Text().trimmed().isEmpty());

    // 1002 stores the edit (the earlier version kept) and the par.
    Peer({QStringLiteral("--tasks"), QStringLiteral("--wait"), QStringLiteral("6")});
    // The database is opened after the Peer run above has ended, so the edit and the par have been
    // taken in. The edit leaves one row in TASK_EDITED, while HISTORY still holds the message
    // once.
    const QString db = FPeerData.path() + QStringLiteral("/1002/history.mdb");
    EXPECT_EQ(programtest::CountInDatabase(
                  db, QStringLiteral("SELECT COUNT(*) FROM TASK_EDITED WHERE TE_NUMID=%1").arg(msgNum)),
              1);
    // QString::arg replaces a percent sign followed by a digit, so the LIKE wildcards around the
    // text stay as they are.
    EXPECT_EQ(PeerCount(QStringLiteral("MSG_NUMID=%1 AND MSG_XML LIKE '%Draft figures checked%'").arg(msgNum)), 1);
    // A par just sent has status 100, against the 200 that the other tests set through
    // --par-status.
    EXPECT_EQ(PeerCount(QStringLiteral("MSG_TASK_NUMID=%1 AND MSG_PAR_NAME='1.' AND MSG_PAR_STATUS=100").arg(task->NumID)),
              1);
}

// 1002 changes the task while 1001 works in another window: the task comes in new and its
// conversation window flashes until 1001 comes back to it, which reads the task.
TEST_F(TaskWindowE2E, AChangeFromThePeerFlashesTheInactiveWindowUntilTheUserComesBack)
{
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000));
    TTaskMsg *task = SetTask(tasks, QStringLiteral("Смета\r\n1. Посчитать"), 1);
    ASSERT_NE(task, nullptr);
    const Integer ser = task->SerID;
    const Cardinal num = task->NumID;
    TTasksServices::Required().OpenTask(task->StrNumber());
    ASSERT_EQ(TaskTypingForms().size(), 1u);
    TFormTaskTyping *window = TaskTypingForms().front();
    // The window must really have been active first; otherwise the later change of focus would
    // show nothing.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window->Widget()->isActiveWindow(); }));
    // Another window of the desktop takes the focus.
    QWidget other;
    // A plain top-level widget is enough to take the focus. It lives on the stack to the end of
    // the test, so the focus does not fall back by itself.
    other.setGeometry(50, 50, 200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return other.isActiveWindow() && !window->Widget()->isActiveWindow(); }));
    // Losing the focus must not start the flashing, so what is seen later comes from 1002's
    // change.
    EXPECT_FALSE(window->BlinkCtrl()->Blinking());

    int parSer = 0, parNum = 0;
    // The task can be listed before its par is in the database, so both halves of the par's id are
    // read on each poll until the number is no longer 0.
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        const TSQLParams where{qint64(ser), qint64(num), QStringLiteral("1.")};
        parSer = tasks->Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT MSG_SERID FROM HISTORY WHERE MSG_TASK_SERID=? "
                                                                  "AND MSG_TASK_NUMID=? AND MSG_PAR_NAME=?"), 0, where);
        parNum = tasks->Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT MSG_NUMID FROM HISTORY WHERE MSG_TASK_SERID=? "
                                                                  "AND MSG_TASK_NUMID=? AND MSG_PAR_NAME=?"), 0, where);
        return parNum != 0;
    }, 30000));
    // A first run brings the task into 1002's data folder; the second run works on that folder and
    // changes the par's status.
    Peer({QStringLiteral("--tasks"), QStringLiteral("--wait"), QStringLiteral("4")});
    const QJsonObject done =
        Peer({QStringLiteral("--par-status"), QStringLiteral("%1:%2:%3:%4:200").arg(ser).arg(num).arg(parSer).arg(parNum),
              QStringLiteral("--wait"), QStringLiteral("3")},
             QStringLiteral("task-status"));
    EXPECT_EQ(done.value(QStringLiteral("error")).toInt(-1), 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window->BlinkCtrl()->Blinking(); }, 30000));
    EXPECT_TRUE(task->IsNew);

    // Activation is the sole input here, with no click or key in the window. It has to stop the
    // flashing and also clear the task's IsNew.
    window->Widget()->activateWindow();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return QApplication::activeWindow() == window->Widget(); }, 5000));
    QApplication::processEvents();
    EXPECT_FALSE(window->BlinkCtrl()->Blinking());
    EXPECT_FALSE(task->IsNew);
}

} // namespace task_window_e2e

// ---------------------------------------------------------------- people and drafts

#include "SDK/Controls/ResourceImages.h"
#include "TCPClient/UserStatus.h"
#include "ZUD/Shell/FormContact.h"
#include "program/ProgramLinks.h"

namespace task_window_e2e {

// The centre of a tab of the window's strip, laid out.
QPoint TabCentre(TWTTaskMsgTabs *aTabs, Integer aIndex)
{
    // The tab rectangles depend on the layout, so it is brought up to date before one is read.
    aTabs->EnsureLayout();
    const TRect r = aTabs->TabRect(aIndex);
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
}

void ClickTab(TWTTaskMsgTabs *aTabs, Integer aIndex)
{
    const QPoint at = TabCentre(aTabs, aIndex);
    QTest::mouseMove(aTabs->Widget(), at);
    QTest::mouseClick(aTabs->Widget(), Qt::LeftButton, {}, at);
    // Runs the events after the click so that callers can check the window's current task without
    // waiting.
    QApplication::processEvents();
}

// The customer and executor chips name 1001 and 1002 as the users catalogue knows them: by
// placeholders while the server has no catalogue, by their names once it sends them (the
// demonstration catalogue), each with his presence picture; 1001 goes away through the
// contacts window's status menu and his chip follows.
TEST_F(TaskWindowE2E, ThePeopleChipsNameTheUsersAndFollowTheirPresence)
{
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000));
    TTaskMsg *task = SetTask(tasks, QStringLiteral("Отчёт"), 1);
    ASSERT_NE(task, nullptr);
    TTasksServices::Required().OpenTask(task->StrNumber());
    ASSERT_EQ(TaskTypingForms().size(), 1u);
    TFormTaskTyping *window = TaskTypingForms().front();
    TRFIElementPanel *customer = window->CustomerPanel();
    TRFIElementPanel *executor = window->ExecutorPanel();
    // No catalogue has been given to the server in this test yet, so the chips show the
    // placeholder with the user's id.
    EXPECT_EQ(customer->Caption(), QStringLiteral("Неизвестный 1001"));
    EXPECT_EQ(executor->Caption(), QStringLiteral("Неизвестный 1002"));
    // The catalogue arrives while the window is open, and the same two panels have to change their
    // captions without being opened again.
    kyttest::AddDemoCatalog(FServer);
    EXPECT_TRUE(kyttest::WaitUntil([&] {
        return customer->Caption() == QStringLiteral("Иванов Иван Иванович") &&
               executor->Caption() == QStringLiteral("Петрова Мария Сергеевна");
    }, 30000)) << customer->Caption().toStdString() << " / " << executor->Caption().toStdString();

    TCatalogUsers *users = UsersCatalog();
    ASSERT_NE(users, nullptr);
    TUserElement *me = users->CurrUserElement();
    ASSERT_NE(me, nullptr);
    ASSERT_EQ(me->ElID(), 1001);
    // Works out the expected picture from the user's status at the moment of the call, so the same
    // lambda serves before and after the change.
    const auto picture = [](TUserElement *aUser) {
        return GetResourceImageIndex(aUser->GetRecourceForStatus(true), aUser->GetLineStatusForImgRes(), 16);
    };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return me->LineStatus() == usOnline; }, 30000)) << int(me->LineStatus());
    EXPECT_TRUE(customer->ShowsStatusImage());
    EXPECT_EQ(customer->ImageIndex(), picture(me));
    EXPECT_EQ(customer->Hint(), me->GetHintForStatus());
    // Kept for the comparison at the end: matching picture(me) alone would also pass if both
    // statuses led to the same picture.
    const Integer online = customer->ImageIndex();
    auto *contacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
    ASSERT_NE(contacts, nullptr);
    // Found by the item's Name among the top entries of the menu, so the test does not depend on
    // its caption or position.
    TMenuItem *away = nullptr;
    TMenuItem *items = contacts->PopupMenuStatus->Items();
    for (Integer i = 0; i < items->Count(); ++i)
        if (items->Items(i)->Name == QLatin1String("NGoAway"))
            away = items->Items(i);
    ASSERT_NE(away, nullptr);
    away->Click();
    // The user's own status is awaited first and the chip after it, which separates a status that
    // did not change from a chip that did not follow.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return me->LineStatus() == usAway; }, 20000)) << int(me->LineStatus());
    EXPECT_TRUE(kyttest::WaitUntil([&] { return customer->ImageIndex() == picture(me); }));
    EXPECT_NE(customer->ImageIndex(), online);
    EXPECT_EQ(customer->Hint(), me->GetHintForStatus());
}

// Text typed in the first task's composer stays as its draft when the second task's tab is
// clicked, and the first tab shows the draft mark; back on it, the text is sent with
// Ctrl+Enter and the mark goes.
TEST_F(TaskWindowE2E, ATabShowsItsTasksDraftUntilTheTextIsSent)
{
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000));
    TTaskMsg *first = SetTask(tasks, QStringLiteral("Отчёт"), 1);
    ASSERT_NE(first, nullptr);
    TTaskMsg *second = SetTask(tasks, QStringLiteral("Презентация"), 2);
    ASSERT_NE(second, nullptr);
    TTasksServices &links = TTasksServices::Required();
    links.OpenTask(first->StrNumber());
    links.OpenTask(second->StrNumber());
    // Opening the second task leaves it current in the same window, so the test has to click back
    // to the first tab before typing.
    ASSERT_EQ(TaskTypingForms().size(), 1u);
    TFormTaskTyping *window = TaskTypingForms().front();
    window->Notice = [](const QString &aText) { ADD_FAILURE() << aText.toStdString(); };
    TWTTaskMsgTabs *tabs = window->TaskTabs();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->Count(), 2);
    // These pointers are used until the end of the test, which requires the tabs to survive
    // switching between them. The index is asked for at each click.
    TWTTaskMsgTab *firstTab = tabs->GetTabByTaskMsg(first);
    TWTTaskMsgTab *secondTab = tabs->GetTabByTaskMsg(second);
    ASSERT_NE(firstTab, nullptr);
    ASSERT_NE(secondTab, nullptr);
    EXPECT_FALSE(firstTab->HasMsgDraft());

    ClickTab(tabs, firstTab->ItemIndex());
    ASSERT_EQ(window->Task(), first);
    // The same composer control serves both tasks: it is used again below after two changes of
    // tab, while its text goes with the current task.
    TWinControl *edit = window->Editor()->PasteControl();
    ASSERT_NE(edit, nullptr);
    edit->SetFocus();
    QTest::keyClicks(edit->Widget(), QStringLiteral("Draft of the report"));
    ASSERT_TRUE(window->Editor()->Text().contains(QStringLiteral("Draft of the report")));
    ClickTab(tabs, secondTab->ItemIndex());
    ASSERT_EQ(window->Task(), second);
    // The mark on the tab left behind may take a moment and is polled, but the composer must be
    // empty for the second task at once.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return firstTab->HasMsgDraft(); }));
    EXPECT_FALSE(secondTab->HasMsgDraft());
    EXPECT_TRUE(window->Editor()->Text().trimmed().isEmpty());

    // Back on the first task the draft is in the composer; sent, it goes with its mark.
    ClickTab(tabs, firstTab->ItemIndex());
    ASSERT_EQ(window->Task(), first);
    EXPECT_TRUE(window->Editor()->Text().contains(QStringLiteral("Draft of the report")));
    // Coming back does not remove the mark by itself; the text is still unsent.
    EXPECT_TRUE(firstTab->HasMsgDraft());
    edit->SetFocus();
    QTest::keyClick(edit->Widget(), Qt::Key_Return, Qt::ControlModifier);
    // The mark has to go without waiting for the sending to finish; that wait follows, so the test
    // does not end in the middle of it.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return !firstTab->HasMsgDraft(); }));
    EXPECT_TRUE(window->Editor()->Text().trimmed().isEmpty());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !window->Sender()->Sending(); }, 30000));
    EXPECT_FALSE(secondTab->HasMsgDraft());
}

} // namespace task_window_e2e
