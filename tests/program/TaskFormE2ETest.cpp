// A task set through the program's new task form reaches another member: 1001 opens the form
// from the task list's "Создать" link, writes a task with three pars for 1002 and sends it
// with the mouse; 1002 (kyt-cli on the client's task road) stores the task and its pars once
// and acknowledges it; 1001's list shows the new status and the task as changed.
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/CatalogViews/CatEdit.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskSendKeep.h"
#include "ZUD/Tasks/FormTaskNew.h"
#include "ZUD/Tasks/TasksServices.h"

#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTRichEdit.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DateTimePicker.h"
#include "platform/ui/StdCtrls.h"
#include "SDK/Controls/FSEdit.h"
#include "platform/ui/Screen.h"
#include "tests/program/ClientProcess.h"
#include "tests/program/SignedInProgram.h"
#include "tests/support/UiHarness.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// Types a text as the keyboard would, one character at a time (also letters outside ASCII).
void TypeIntoTaskForm(QWidget *aWidget, const QString &aText)
{
    for (QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

class TaskFormE2E : public programtest::TSignedInProgramTest
{
protected:
    // kyt-cli as 1002 on its own data folder; its "task" events, last one per task.
    std::vector<QJsonObject> Peer(const QStringList &aArgs)
    {
        QProcess cli;
        cli.start(QStringLiteral(KYT_CLI_PATH),
                  QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                              QString::number(FServer.Port()), QStringLiteral("--user"), QStringLiteral("1002"),
                              QStringLiteral("--password"), QStringLiteral("demo1002"), QStringLiteral("--data"),
                              FPeerData.path()} +
                      aArgs);
        EXPECT_TRUE(kyttest::WaitUntil([&] { return cli.state() == QProcess::NotRunning; }, 90000));
        std::vector<QJsonObject> events;
        for (const QByteArray &line : cli.readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty())
                events.push_back(QJsonDocument::fromJson(line).object());
        return events;
    }
    static QJsonObject LastTaskEvent(const std::vector<QJsonObject> &aEvents, const QString &aKind = QStringLiteral("task"))
    {
        QJsonObject last;
        for (const QJsonObject &e : aEvents)
            if (e.value(QStringLiteral("event")).toString() == aKind)
                last = e;
        return last;
    }

    // The next message dialog is answered with aButton (OK when it has no such button); its
    // text goes to aAsked.
    static void Answer(TModalResult aButton, QString &aAsked)
    {
        kyttest::WhenModal([aButton, &aAsked](QWidget *aDialog) {
            for (TCustomForm *f : Screen().Forms())
                if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aDialog) {
                    aAsked = m->Message()->Caption();
                    auto *button = m->FindButton(aButton) ? m->FindButton(aButton) : m->FindButton(mrOk);
                    QWidget *w = button->Widget();
                    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
                }
        });
    }
    static void Click(TWinControl *aControl)
    {
        QTest::mouseClick(aControl->Widget(), Qt::LeftButton, {}, QPoint(8, aControl->Height() / 2));
    }

    QTemporaryDir FPeerData;
};

TEST_F(TaskFormE2E, ATaskWithParsWrittenInTheFormReachesItsExecutorWhoAcknowledgesIt)
{
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000));
    // 1002 writes first, so that the program's catalogue knows him.
    Peer({QStringLiteral("--send"), QStringLiteral("1001:Привет"), QStringLiteral("--wait"), QStringLiteral("3")});
    ASSERT_TRUE(kyttest::WaitUntil([] { return UsersCatalog()->GetTraderByID(1002) != nullptr; }, 30000));

    // "Создать" of the task list.
    TTasksServices *links = TTasksServices::Current();
    ASSERT_NE(links, nullptr);
    ASSERT_TRUE(links->CreateTask);
    links->CreateTask();
    ASSERT_EQ(TaskNewForms().size(), 1u);
    TFormTaskNew *form = TaskNewForms().front();
    EXPECT_EQ(form->Caption(), QStringLiteral("Новая задача"));
    EXPECT_EQ(form->Content().CustomerID, 1001);
    form->catExecutor->SetSelectedElement(UsersCatalog()->GetTraderByID(1002));
    form->rMsg->Widget()->setFocus();
    TypeIntoTaskForm(form->rMsg->Widget(), QStringLiteral("Квартальный отчёт"));
    for (const char16_t *line : {u"1. Собрать цифры", u"2. Написать текст", u"3. Отправить"}) {
        QTest::keyClick(form->rMsg->Widget(), Qt::Key_Return);
        TypeIntoTaskForm(form->rMsg->Widget(), QString::fromUtf16(line));
    }
    // The form asks whether the numbered lines become pars: yes.
    QString asked;
    kyttest::WhenModal([&asked](QWidget *aDialog) {
        for (TCustomForm *f : Screen().Forms())
            if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aDialog) {
                asked = m->Message()->Caption();
                auto *button = m->FindButton(mrYes) ? m->FindButton(mrYes) : m->FindButton(mrOk);
                QWidget *yes = button->Widget();
                QTest::mouseClick(yes, Qt::LeftButton, Qt::NoModifier, yes->rect().center());
            }
    });
    QTest::mouseClick(form->bOK->Widget(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Создать пункты в задаче?"))) << asked.toStdString();
    // Answered whole: the window closes and the task is known as made here.
    ASSERT_TRUE(kyttest::WaitUntil([] { return TaskNewForms().empty(); }, 30000));
    ASSERT_TRUE(kyttest::WaitUntil(
        [tasks] {
            for (int i = 0; i < tasks->Tasks().Count(); ++i)
                if (tasks->IsCreatedTask(static_cast<Cardinal>(tasks->Tasks().Item(i)->SerID), tasks->Tasks().Item(i)->NumID))
                    return true;
            return false;
        },
        30000));
    TTaskMsg *task = nullptr;
    for (int i = 0; i < tasks->Tasks().Count(); ++i)
        if (tasks->IsCreatedTask(static_cast<Cardinal>(tasks->Tasks().Item(i)->SerID), tasks->Tasks().Item(i)->NumID))
            task = tasks->Tasks().Item(i);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->Subject, QStringLiteral("Квартальный отчёт"));
    EXPECT_EQ(task->ExecutorID, 1002);
    const Integer ser = task->SerID;
    const Cardinal num = task->NumID;
    // The send, kept in the task store before it went, is settled as this task.
    ASSERT_NE(tasks->Bridge(), nullptr);
    EXPECT_EQ(CountUnansweredTaskSends(*tasks->Bridge()), 0);
    const auto created = LoadCreatedTaskIDs(*tasks->Bridge());
    EXPECT_NE(std::find(created.begin(), created.end(), std::make_pair(static_cast<Cardinal>(ser), num)), created.end());

    // 1002 signs in on the task road: the task and its three pars, stored once.
    const QJsonObject got = LastTaskEvent(Peer({QStringLiteral("--tasks"), QStringLiteral("--wait"), QStringLiteral("6")}));
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(got.value(QStringLiteral("server_id")).toInteger(), ser);
    EXPECT_EQ(got.value(QStringLiteral("number_id")).toInteger(), qint64(num));
    EXPECT_EQ(got.value(QStringLiteral("status")).toInt(), 80);
    EXPECT_EQ(got.value(QStringLiteral("executor")).toInt(), 1002);
    EXPECT_EQ(got.value(QStringLiteral("messages")).toInt(), 4);
    EXPECT_EQ(got.value(QStringLiteral("pars")).toInt(), 3);
    // Signing in again brings nothing twice.
    Peer({QStringLiteral("--tasks"), QStringLiteral("--wait"), QStringLiteral("3")});
    const QString peerDb = FPeerData.path() + QStringLiteral("/1002/history.mdb");
    EXPECT_EQ(programtest::CountInDatabase(peerDb, QStringLiteral("SELECT COUNT(*) FROM HISTORY WHERE MSG_TASK_SERID=%1 AND MSG_TASK_NUMID=%2")
                                                       .arg(ser)
                                                       .arg(num)),
              4);
    EXPECT_EQ(programtest::CountInDatabase(peerDb, QStringLiteral("SELECT COUNT(*) FROM TASKS")), 1);

    // 1002 acknowledges: 1001's list shows it, the task marked as changed.
    const QJsonObject ack = LastTaskEvent(
        Peer({QStringLiteral("--tasks"), QStringLiteral("--task-status"), QStringLiteral("%1:%2:90").arg(ser).arg(num),
              QStringLiteral("--wait"), QStringLiteral("4")}),
        QStringLiteral("task-status"));
    EXPECT_EQ(ack.value(QStringLiteral("error")).toInt(-1), 0);
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            const TTaskMsg *t = tasks->Tasks().GetTaskByID(ser, num);
            return t && t->Status() == 90;
        },
        30000));
    EXPECT_TRUE(tasks->Tasks().GetTaskByID(ser, num)->IsNew);
}

// The questions and refusals of "Создать", on a form the task list opened.
TEST_F(TaskFormE2E, TheFormAsksAndRefusesAsTheTaskNeeds)
{
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000));
    TTasksServices::Current()->CreateTask();
    ASSERT_EQ(TaskNewForms().size(), 1u);
    TFormTaskNew *form = TaskNewForms().front();
    // Nothing typed: closing does not ask.
    form->Close();
    ASSERT_TRUE(kyttest::WaitUntil([] { return TaskNewForms().empty(); }, 10000));

    TTasksServices::Current()->CreateTask();
    form = TaskNewForms().front();
    TUserElement *me = UsersCatalog()->GetTraderByID(1001);
    ASSERT_NE(me, nullptr);
    form->catExecutor->SetSelectedElement(me);
    form->rMsg->Widget()->setFocus();
    TypeIntoTaskForm(form->rMsg->Widget(), QStringLiteral("Себе"));
    // The executor must name the deadline: the end date goes, and the user may not be it.
    Click(form->chAskDeadline);
    EXPECT_FALSE(form->FEndTime->Enabled());
    EXPECT_EQ(form->Content().DateEnd, 0u);
    QString told;
    Answer(mrOk, told);
    Click(form->bOK);
    EXPECT_EQ(told, QStringLiteral("Исполнитель должен указать срок выполнения? Но это же Вы"));
    EXPECT_EQ(TaskNewForms().size(), 1u);
    Click(form->chAskDeadline);
    EXPECT_TRUE(form->FEndTime->Enabled());
    // Customer and executor himself: asked whether the task is private (yes).
    QString asked;
    Answer(mrYes, asked);
    Click(form->bOK);
    EXPECT_EQ(asked, QStringLiteral("Хотите сделать задачу приватной?"));
    EXPECT_TRUE(form->chPrivateTask->Checked());
    ASSERT_TRUE(kyttest::WaitUntil([] { return TaskNewForms().empty(); }, 30000));
    // His own task, acknowledged as he made it.
    ASSERT_TRUE(kyttest::WaitUntil(
        [tasks] {
            for (int i = 0; i < tasks->Tasks().Count(); ++i)
                if (tasks->Tasks().Item(i)->Subject == QStringLiteral("Себе"))
                    return tasks->Tasks().Item(i)->Status() == 90;
            return false;
        },
        30000));

    // Text typed, then closed: asked; No keeps the window.
    TTasksServices::Current()->CreateTask();
    form = TaskNewForms().front();
    form->rMsg->Widget()->setFocus();
    TypeIntoTaskForm(form->rMsg->Widget(), QStringLiteral("Черновой текст"));
    Answer(mrNo, asked);
    form->Close();
    EXPECT_EQ(asked, QStringLiteral("Данные будут утеряны. Закрыть форму?"));
    EXPECT_EQ(TaskNewForms().size(), 1u);
    Answer(mrYes, asked);
    form->Close();
    ASSERT_TRUE(kyttest::WaitUntil([] { return TaskNewForms().empty(); }, 10000));
}

// Another member's draft opens from the list's link but is not saved.
TEST_F(TaskFormE2E, AnotherMembersDraftIsNotSaved)
{
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    auto draft = std::make_unique<TTaskMsg>(7, 700);
    draft->State = TASK_STATE_DRAFT;
    draft->SenderID = 1002;
    draft->Subject = QStringLiteral("Чужой черновик");
    tasks->Tasks().AddTask(std::move(draft));
    TTaskMsg *task = tasks->Tasks().GetTaskByID(7, 700);
    ASSERT_NE(task, nullptr);
    TTasksServices::Current()->OpenTask(task->StrNumber());
    ASSERT_EQ(TaskNewForms().size(), 1u);
    TFormTaskNew *form = TaskNewForms().front();
    EXPECT_EQ(form->TaskType(), nttEditDraft);
    QString told;
    Answer(mrOk, told);
    Click(form->bToDraft);
    EXPECT_EQ(told, QStringLiteral("У Вас нет прав редактировать чужой черновик"));
    EXPECT_FALSE(form->Sending());
    form->Close();
    ASSERT_TRUE(kyttest::WaitUntil([] { return TaskNewForms().empty(); }, 10000));
}

// Saving a template asks nothing about pars: it is stored with its name as state 15.
TEST_F(TaskFormE2E, SavingATemplateNeverAsksAboutPars)
{
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000));
    TFormTaskNew *form = OpenNewTaskForm(nullptr, true);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Caption(), QStringLiteral("Новый шаблон"));
    EXPECT_TRUE(form->bSaveSkin->Visible());
    EXPECT_FALSE(form->bOK->Visible());
    form->eSkinName->Widget()->setFocus();
    TypeIntoTaskForm(form->eSkinName->Widget(), QStringLiteral("Еженедельно"));
    form->rMsg->Widget()->setFocus();
    TypeIntoTaskForm(form->rMsg->Widget(), QStringLiteral("Отчёт"));
    QTest::keyClick(form->rMsg->Widget(), Qt::Key_Return);
    TypeIntoTaskForm(form->rMsg->Widget(), QStringLiteral("1. Цифры"));
    // Saved as a template: no question, the template stored with its name.
    QString asked;
    Answer(mrCancel, asked);
    Click(form->bSaveSkin);
    ASSERT_TRUE(kyttest::WaitUntil([] { return TaskNewForms().empty(); }, 30000));
    EXPECT_TRUE(asked.isEmpty()) << asked.toStdString();
    ASSERT_TRUE(kyttest::WaitUntil(
        [tasks] {
            for (int i = 0; i < tasks->Tasks().Count(); ++i)
                if (tasks->Tasks().Item(i)->State == TASK_STATE_SKIN)
                    return true;
            return false;
        },
        30000));
}

} // namespace
