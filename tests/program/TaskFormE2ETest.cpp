// A task set through the program's new task form reaches another member: 1001 opens the form
// from the task list's "Создать" link, writes a task with three pars for 1002 and sends it
// with the mouse; 1002 (kyt-cli on the client's task road) stores the task and its pars once
// and acknowledges it; 1001's list shows the new status and the task as changed.
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "ZUD/CatalogViews/CatEdit.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskSendKeep.h"
#include "ZUD/Tasks/FormTaskNew.h"
#include "ZUD/Tasks/FormTasks.h"
#include "ZUD/CatalogViews/SpeedButtonElement.h"
#include "SDK/Tree/ExVSTree.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Menus.h"
#include "ZUD/Tasks/TasksServices.h"

#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTRichEdit.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DateTimePicker.h"
#include "SDK/AppTime.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "ZUD/UIServices/FormDropDown.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTDateEdit.h"
#include "platform/ui/MonthCalendar.h"
#include "ZUD/UIServices/ReminderPicker.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/StdCtrls.h"
#include "tests/program/RawSession.h"
#include "SDK/Controls/FSEdit.h"
#include "platform/ui/Screen.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/ui/ShellUtils.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Marks/Data/FileSysInfo.h"
#include "ZUD/Marks/PublicFiles.h"
#include "ZUD/Tasks/Data/TaskSendJobs.h"
#include "tools/testserver/TestCatalogStore.h"
#include "tests/program/ClientProcess.h"
#include "tests/program/SignedInProgram.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QWidget>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <mutex>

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
    // text goes to aAsked. A handler whose dialog never came is disarmed when the test ends,
    // so that it answers no later test's dialog.
    void Answer(TModalResult aButton, QString &aAsked)
    {
        auto armed = std::make_shared<bool>(true);
        FArmed.push_back(armed);
        kyttest::WhenModal([aButton, &aAsked, armed](QWidget *aDialog) {
            if (!*armed)
                return;
            *armed = false;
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
    // A click in the middle of a control drawn by its parent (a speed button).
    static void ClickGraphic(TControl *aControl)
    {
        QTest::mouseClick(aControl->Parent()->Widget(), Qt::LeftButton, {},
                          QPoint(aControl->Left() + aControl->Width() / 2, aControl->Top() + aControl->Height() / 2));
    }
    // The panel a date picker dropped, once shown.
    static TPanelRemindDropDown *DroppedPanel(TReminderCmp *aPicker)
    {
        TPanelRemindDropDown *panel = nullptr;
        kyttest::WaitUntil([&] {
            TFormDropDown *form = aPicker->DropDownForm();
            if (!form || !form->Visible())
                return false;
            for (Integer i = 0; i < form->ControlCount() && !panel; ++i)
                panel = dynamic_cast<TPanelRemindDropDown *>(form->Controls(i));
            return panel != nullptr;
        });
        return panel;
    }

    void TearDown() override
    {
        for (const auto &armed : FArmed)
            *armed = false;
        programtest::TSignedInProgramTest::TearDown();
    }

    QTemporaryDir FPeerData;
    std::vector<std::shared_ptr<bool>> FArmed;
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
    // The program's form: its own icon, drops from other programs and the message editors'
    // drag handlers on the task text.
    EXPECT_FALSE(form->Icon().Empty());
    EXPECT_NE(form->FDropPlainTextAndFiles, nullptr);
    EXPECT_TRUE(static_cast<bool>(form->rMsg->OnDragOver));
    EXPECT_TRUE(static_cast<bool>(form->rMsg->OnDragDrop));
    // Nothing typed: closing does not ask.
    form->Close();
    ASSERT_TRUE(kyttest::WaitUntil([] { return TaskNewForms().empty(); }, 10000));

    TTasksServices::Current()->CreateTask();
    form = TaskNewForms().front();
    // No work-out date until one is picked (none already past); the picker proposes one ahead
    // of now, and its first choice sets it.
    EXPECT_EQ(form->Content().DateBegin, 0u);
    EXPECT_EQ(form->sbDateStart->Caption(), QStringLiteral("Проработать задачу до..."));
    EXPECT_EQ(form->sbDateEnd->Caption(), QStringLiteral("Завершить выполнение задачи до..."));
    ClickGraphic(form->sbDateStart);
    TPanelRemindDropDown *panel = DroppedPanel(form->FStartTime);
    ASSERT_NE(panel, nullptr);
    const TDateTime proposed = DateOf(panel->Calendar()->DateTime()) + panel->TimeEdit()->TimeValue();
    EXPECT_GT(proposed, Now());
    Click(panel->PresetButton(3));
    ASSERT_TRUE(kyttest::WaitUntil([form] { return form->Content().DateBegin != 0; }));
    EXPECT_GT(Int64(form->Content().DateBegin), GetUTCUnixNow());
    EXPECT_TRUE(form->sbDateStart->Caption().startsWith(QStringLiteral("Проработать до "))) << form->sbDateStart->Caption().toStdString();
    form->rMsg->Widget()->setFocus();
    TypeIntoTaskForm(form->rMsg->Widget(), QStringLiteral("Себе"));
    // No executor: refused, and the executor's arrow opens his list all the same.
    QString missing;
    Answer(mrOk, missing);
    Click(form->bOK);
    EXPECT_EQ(missing, QStringLiteral("Не указан исполнитель задачи"));
    ClickGraphic(form->catExecutor->ButtonArrow());
    EXPECT_TRUE(kyttest::WaitUntil([form] { return form->catExecutor->DroppedDown(); }));
    form->catExecutor->CloseUp(false);
    TUserElement *me = UsersCatalog()->GetTraderByID(1001);
    ASSERT_NE(me, nullptr);
    form->catExecutor->SetSelectedElement(me);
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
    // The template's end is a duration from a task's making: a day.
    EXPECT_EQ(form->FEndTime->ChooseDateType(), cdtInterval);
    EXPECT_EQ(form->FStartTime->ChooseDateType(), cdtInterval);
    ClickGraphic(form->sbDateEnd);
    TPanelRemindDropDown *panel = DroppedPanel(form->FEndTime);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Calendar(), nullptr);
    ASSERT_NE(panel->PresetButton(12), nullptr);
    Click(panel->PresetButton(12));
    ASSERT_TRUE(kyttest::WaitUntil([form] { return form->Content().SecForEnd == 86400; }));
    EXPECT_EQ(form->Content().SecForBegin, 0);
    // Saved as a template: no question, the template stored with its name.
    QString asked;
    Answer(mrCancel, asked);
    Click(form->bSaveSkin);
    ASSERT_TRUE(kyttest::WaitUntil([] { return TaskNewForms().empty(); }, 30000));
    EXPECT_TRUE(asked.isEmpty()) << asked.toStdString();
    TTaskMsg *skin = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil(
        [tasks, &skin] {
            for (int i = 0; i < tasks->Tasks().Count(); ++i)
                if (tasks->Tasks().Item(i)->State == TASK_STATE_SKIN)
                    skin = tasks->Tasks().Item(i);
            return skin != nullptr;
        },
        30000));
    TXMLTaskMsg stored;
    stored.LoadFromStr(tasks->LoadTaskRootXML(skin->SerID, skin->NumID));
    EXPECT_EQ(stored.SecForEnd(), 86400);
    EXPECT_FALSE(stored.Has(xtt_secfor_begin));
    EXPECT_FALSE(stored.Has(xtt_date_end));
}

// From the task list's context menu: a template gives a new task's form filled from it, and
// the user's own template is deleted after a question. The people pickers offer the user
// himself in one click.
TEST_F(TaskFormE2E, TheListsMenuMakesATaskFromATemplateAndDeletesIt)
{
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000));
    TFormTaskNew *form = OpenNewTaskForm(nullptr, true);
    ASSERT_NE(form, nullptr);
    form->eSkinName->Widget()->setFocus();
    TypeIntoTaskForm(form->eSkinName->Widget(), QStringLiteral("Сверка"));
    form->rMsg->Widget()->setFocus();
    TypeIntoTaskForm(form->rMsg->Widget(), QStringLiteral("Сверить кассу"));
    Click(form->bSaveSkin);
    ASSERT_TRUE(kyttest::WaitUntil([] { return TaskNewForms().empty(); }, 30000));
    const auto skin = [tasks]() -> TTaskMsg * {
        for (int i = 0; i < tasks->Tasks().Count(); ++i)
            if (tasks->Tasks().Item(i)->State == TASK_STATE_SKIN)
                return tasks->Tasks().Item(i);
        return nullptr;
    };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return skin() != nullptr; }, 30000));

    TFormTasks *list = ShowFormTasks();
    ASSERT_NE(list, nullptr);
    list->Filter().ShowOnlyStates(StateBit(ssSkin), false);
    ASSERT_EQ(list->ShownTasks().size(), 1u);
    list->List()->SetFocusedNode(list->List()->GetFirst());
    list->MenuPopup();
    TMenuItem *bySkin = nullptr;
    for (Integer i = 0; i < list->ListMenu()->Items()->Count(); ++i)
        if (list->ListMenu()->Items()->Items(i)->Name == QStringLiteral("miCreateBySkin"))
            bySkin = list->ListMenu()->Items()->Items(i);
    ASSERT_TRUE(bySkin && bySkin->Enabled());
    bySkin->Click();
    ASSERT_EQ(TaskNewForms().size(), 1u);
    form = TaskNewForms().front();
    EXPECT_EQ(form->TaskType(), nttNew);
    EXPECT_EQ(form->TaskText(), QStringLiteral("Сверить кассу"));
    // "Выбрать себя" on the executor picks the user.
    TSpeedButtonElement *self = nullptr;
    for (TSpeedButton *b : form->catExecutor->ListOfSpeedButton())
        if (auto *e = dynamic_cast<TSpeedButtonElement *>(b); e && e->Hint == QStringLiteral("Выбрать себя"))
            self = e;
    ASSERT_NE(self, nullptr);
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    QTest::mouseClick(self->Parent()->Widget(), Qt::LeftButton, {},
                      QPoint(self->Left() + self->Width() / 2, self->Top() + self->Height() / 2));
    ASSERT_NE(form->catExecutor->SelectedElement(), nullptr);
    EXPECT_EQ(form->catExecutor->SelectedElement()->ElID(), 1001);
    EXPECT_EQ(form->cbePriority->Items().Count(), 3);
    QString asked;
    Answer(mrYes, asked);
    form->Close();
    ASSERT_TRUE(kyttest::WaitUntil([] { return TaskNewForms().empty(); }, 10000));

    // Alt+Delete on the template: asked, then gone from the list.
    list->List()->SetFocus();
    list->List()->SetFocusedNode(list->List()->GetFirst());
    asked.clear();
    Answer(mrYes, asked);
    QTest::keyClick(list->List()->Widget(), Qt::Key_Delete, Qt::AltModifier);
    EXPECT_EQ(asked, QStringLiteral("Удалить шаблон \"Сверка\"?"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return skin() == nullptr; }, 30000));
    ASSERT_TRUE(kyttest::WaitUntil([list] { return list->ShownTasks().empty(); }, 10000));
    list->Close();
}

// The shell opener of the test: what the program hands the desktop, recorded.
struct TRecordedOpens
{
    TRecordedOpens()
    {
        SetShellOpener([this](const QUrl &aUrl) {
            std::lock_guard<std::mutex> g(Lock);
            Opened << (aUrl.isLocalFile() ? aUrl.toLocalFile() : aUrl.toString());
            return true;
        });
    }
    ~TRecordedOpens() { SetShellOpener(nullptr); }
    QStringList Take()
    {
        std::lock_guard<std::mutex> g(Lock);
        return Opened;
    }
    std::mutex Lock;
    QStringList Opened;
};

// "Файлы задачи" of a new task saves it as a draft, goes on editing that draft and opens its
// folder; the form closed without a change, the draft goes again.
TEST_F(TaskFormE2E, TheFilesButtonSavesADraftAndOpensItsFolderWhichGoesWhenClosedUnsaved)
{
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000));
    kyttest::SetDemoPublicFolders(FServer);
    ASSERT_TRUE(kyttest::WaitUntil([] { return GetPublicFilesAllowed(); }, 30000));
    QTemporaryDir bound;
    TIniFileEx *ini = AcquireIniFileEx();
    ini->WriteBool(QStringLiteral("Options"), QStringLiteral("chPubFilesLocalBindPath"), true);
    ini->WriteString(QStringLiteral("Options"), QStringLiteral("ePubFilesLocalBindPath"), bound.path());
    ReleaseIniFileEx();
    SendKYTMessage(RM_LOAD_SETTINGS, 1, 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FileSysInfo()->LocalBindPath() == bound.path(); }));
    TRecordedOpens opens;

    TTasksServices::Current()->CreateTask();
    ASSERT_EQ(TaskNewForms().size(), 1u);
    TFormTaskNew *form = TaskNewForms().front();
    ASSERT_TRUE(form->sbFiles->Visible());
    form->rMsg->Widget()->setFocus();
    TypeIntoTaskForm(form->rMsg->Widget(), QStringLiteral("Договор с приложениями"));
    Click(form->sbFiles);
    ASSERT_TRUE(kyttest::WaitUntil([form] { return form->TaskType() == nttEditDraft; }, 30000));
    const Cardinal ser = form->SourceSerID(), num = form->SourceNumID();
    ASSERT_TRUE(ser != 0 || num != 0);
    EXPECT_FALSE(form->Sending());
    // The draft is in the list, and its folder is made and shown.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return tasks->Tasks().GetTaskByID(static_cast<Integer>(ser), num) != nullptr; }, 30000));
    EXPECT_EQ(tasks->Tasks().GetTaskByID(static_cast<Integer>(ser), num)->State, TASK_STATE_DRAFT);
    EXPECT_TRUE(tasks->IsCreatedTask(ser, num));
    const QString folder = bound.path() + QStringLiteral("/Задачи/") + GetTaskNumberStr(static_cast<Integer>(ser), num);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !opens.Take().isEmpty(); }, 30000));
    EXPECT_EQ(opens.Take(), QStringList{QDir(folder).canonicalPath()});
    EXPECT_TRUE(QDir(folder).exists());

    // Closed as it was saved: nothing asked, and the draft is deleted.
    Click(form->bCancel);
    ASSERT_TRUE(kyttest::WaitUntil([] { return TaskNewForms().empty(); }, 10000));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return tasks->Tasks().GetTaskByID(static_cast<Integer>(ser), num) == nullptr; }, 30000));
}

// Keywords the catalogue does not know yet are shown before the task goes: Cancel keeps the
// form, OK sends the task with them.
TEST_F(TaskFormE2E, NewKeywordsAreConfirmedBeforeTheTaskGoes)
{
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000));
    // The user's own draft with keywords (the form keeps its keywords row hidden).
    TTaskSendContent draft;
    draft.SaveType = sttToDraft;
    draft.UserID = 1001;
    draft.CustomerID = 1001;
    draft.ExecutorID = 1001;
    draft.PrivateTask = true;
    draft.Keywords = QStringLiteral("отчёт, квартал");
    QString error;
    const QByteArray content = BuildTaskSendContent(draft, QStringLiteral("Сверка остатков"), error);
    ASSERT_FALSE(content.isEmpty()) << error.toStdString();
    // Saved from another of the user's sessions: the server keeps it and passes it to this one.
    programtest::TRawSession other;
    ASSERT_TRUE(other.Start(FServer.Port(), 1001));
    const auto ids = other.Post(TASK_MSG_TYPE, content);
    ASSERT_NE(ids.second, 0u);
    const auto ser = static_cast<Integer>(ids.first);
    const Cardinal num = ids.second;
    TTaskMsg *task = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return (task = tasks->Tasks().GetTaskByID(ser, num)) != nullptr; }, 30000));
    TTasksServices::Current()->OpenTask(task->StrNumber());
    ASSERT_EQ(TaskNewForms().size(), 1u);
    TFormTaskNew *form = TaskNewForms().front();
    EXPECT_EQ(form->TaskType(), nttEditDraft);
    EXPECT_EQ(form->catTag->Text(), QStringLiteral("отчёт, квартал"));
    form->rMsg->Widget()->setFocus();
    QTest::keyClick(form->rMsg->Widget(), Qt::Key_End, Qt::ControlModifier);
    TypeIntoTaskForm(form->rMsg->Widget(), QStringLiteral(" и долгов"));

    QString asked;
    Answer(mrCancel, asked);
    Click(form->bOK);
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Будут добавлены ключевые слова:\r\n"))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("отчёт"))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("квартал"))) << asked.toStdString();
    EXPECT_FALSE(form->Sending());
    ASSERT_EQ(TaskNewForms().size(), 1u);

    asked.clear();
    Answer(mrOk, asked);
    Click(form->bOK);
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Будут добавлены ключевые слова:"))) << asked.toStdString();
    ASSERT_TRUE(kyttest::WaitUntil([] { return TaskNewForms().empty(); }, 30000));
    // The draft became the task, with its keywords.
    ASSERT_TRUE(kyttest::WaitUntil(
        [tasks, ser, num] {
            const TTaskMsg *t = tasks->Tasks().GetTaskByID(ser, num);
            return t && t->State != TASK_STATE_DRAFT;
        },
        30000));
    EXPECT_TRUE(tasks->LoadTaskRootXML(ser, num).contains(QStringLiteral("квартал")));
}

// The page that edits the task categories carries the web session id: it opens only as an
// https address, through the link opener, and the id never reaches the log.
TEST_F(TaskFormE2E, TheCategoryPageOpensOnlyOverHttpsAndItsSessionIdIsNeverLogged)
{
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    TTasksServices::Current()->CreateTask();
    ASSERT_EQ(TaskNewForms().size(), 1u);
    TFormTaskNew *form = TaskNewForms().front();
    ASSERT_NE(GetWebSessionID(), 0u);
    const QString session = QString::number(GetWebSessionID());
    const auto setTemplate = [&](const QString &aTemplate) {
        QString error;
        ASSERT_TRUE(kyttest::LoadCatalogText(
            FServer,
            QStringLiteral("cat 7 Настройки\nel 7 950 REALTY_URLS | <KYT_SETTINGS_TYPE>REALTY_URLS</KYT_SETTINGS_TYPE>"
                           "<edit_task_category_url>%1</edit_task_category_url>\n")
                .arg(aTemplate),
            error))
            << error.toStdString();
    };
    struct TCase
    {
        const char *Template;
        bool Opens;
    } cases[] = {
        {"https://tasks.demo.local/categories/__ID__?session_id=__SESSION_ID__", true},
        {"http://tasks.demo.local/categories/__ID__?session_id=__SESSION_ID__", false},
        {"https://someone@tasks.demo.local/categories?session_id=__SESSION_ID__", false},
        {"file:///tmp/categories?session_id=__SESSION_ID__", false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Template);
        const QString wanted = QString::fromUtf8(c.Template);
        setTemplate(QString::fromUtf8(c.Template));
        // Each template reaches the program as the settings element changes.
        const QString expected = QString(wanted).replace(QStringLiteral("__ID__"), QStringLiteral("1001"))
                                     .replace(QStringLiteral("__SESSION_ID__"), session);
        TRecordedOpens opens;
        if (c.Opens) {
            ASSERT_TRUE(kyttest::WaitUntil([&] { return form->GetUrlEditCategory() == expected; }, 30000))
                << form->GetUrlEditCategory().toStdString();
            form->bEditClick();
            ASSERT_TRUE(kyttest::WaitUntil([&] { return !opens.Take().isEmpty(); }, 10000));
            EXPECT_EQ(opens.Take(), QStringList{expected});
        } else {
            ASSERT_TRUE(kyttest::WaitUntil(
                [&] {
                    TBaseCatalogClient *client = form->CatalogContainer()->CatalogClient();
                    return GetSettingsTagValue(client, QStringLiteral("REALTY_URLS"), QStringLiteral("edit_task_category_url"),
                                               QString()) == wanted;
                },
                30000));
            EXPECT_TRUE(form->GetUrlEditCategory().isEmpty());
            QString told;
            Answer(mrOk, told);
            form->bEditClick();
            EXPECT_EQ(told, QStringLiteral("Ошибка редактирования задачи"));
            EXPECT_TRUE(opens.Take().isEmpty());
        }
    }
    FlushLogs();
    const QString log = kyttest::ReadUtf16(FDataDir + QStringLiteral("KYT-Center.log"));
    ASSERT_FALSE(log.isEmpty());
    EXPECT_FALSE(log.contains(QStringLiteral("session_id=") + session));
    // The desktop opener's lines show the address only with its session value masked.
    int shown = 0;
    for (const QString &line : log.split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("tasks.demo.local"))) {
            ++shown;
            EXPECT_TRUE(line.contains(QStringLiteral("session_id=***"))) << line.toStdString();
        }
    EXPECT_GT(shown, 0);
    form->Close();
}

} // namespace

// A weekly template's recurrence sentence is read whole in the template's form: it wraps
// before its "..." button, and its row is as high as the lines it takes.
TEST_F(TaskFormE2E, AWeeklyTemplatesSentenceIsShownWholeBesideItsButton)
{
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000));
    TTaskSendContent skin;
    skin.TaskType = nttNewSkin;
    skin.SaveType = sttSkin;
    skin.UserID = 1001;
    skin.CustomerID = 1001;
    skin.ExecutorID = 1001;
    skin.SkinName = QStringLiteral("Планёрка");
    skin.PeriodAllow = true;
    // Every week on every day, from 26.11.2026.
    skin.PeriodParams = QStringLiteral("active_type=3;NP=1;weekdays=127;starttime=1795680000;endtime=0;");
    QString error;
    const QByteArray content = BuildTaskSendContent(skin, QStringLiteral("Планёрка отдела"), error);
    ASSERT_FALSE(content.isEmpty()) << error.toStdString();
    programtest::TRawSession other;
    ASSERT_TRUE(other.Start(FServer.Port(), 1001));
    const auto ids = other.Post(TASK_MSG_TYPE, content);
    ASSERT_NE(ids.second, 0u);
    TTaskMsg *task = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] { return (task = tasks->Tasks().GetTaskByID(static_cast<Integer>(ids.first), ids.second)) != nullptr; }, 30000));
    ASSERT_EQ(task->State, TASK_STATE_SKIN);
    TTasksServices::Current()->OpenTask(task->StrNumber());
    ASSERT_EQ(TaskNewForms().size(), 1u);
    TFormTaskNew *form = TaskNewForms().front();
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    ASSERT_TRUE(form->pAutoRun->Visible());
    const QString sentence = form->PPeriodCpt->Caption();
    EXPECT_TRUE(sentence.contains(QStringLiteral("неделю"))) << sentence.toStdString();
    EXPECT_TRUE(sentence.contains(QRegularExpression(QStringLiteral("начало: \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$"))))
        << sentence.toStdString();
    // Beside the button, not under it, and the lines it needs at its width all within it.
    EXPECT_LE(form->PPeriodCpt->Left() + form->PPeriodCpt->Width(), form->sbChooseAutoPeriod->Left());
    TCanvas &c = form->PPeriodCpt->Canvas();
    c.Font().Assign(form->PPeriodCpt->Font());
    TRect one = Rect(0, 0, 0, 0);
    c.DrawText(sentence, one, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_GT(one.Width(), form->PPeriodCpt->Width()); // it does need more than one line
    TRect wrapped = Rect(0, 0, form->PPeriodCpt->Width(), 0);
    c.DrawText(sentence, wrapped, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    EXPECT_GE(form->PPeriodCpt->Height(), wrapped.Height());
    EXPECT_GE(form->pAutoRun->ClientHeight(), form->PPeriodCpt->Top() + form->PPeriodCpt->Height());
    EXPECT_LE(form->sbChooseAutoPeriod->Left() + form->sbChooseAutoPeriod->Width(), form->pAutoRun->ClientWidth());
    // And drawn so: the label's pixels below its first line carry text too.
    const QImage shot = form->pAutoRun->Widget()
                            ->grab(QRect(form->PPeriodCpt->Left(), form->PPeriodCpt->Top(), form->PPeriodCpt->Width(),
                                         form->PPeriodCpt->Height()))
                            .toImage();
    const int below = static_cast<int>((one.Height() + 1) * shot.devicePixelRatio());
    int inked = 0;
    for (int y = below; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            inked += qGray(shot.pixel(x, y)) < 128 ? 1 : 0;
    EXPECT_GT(inked, 0) << "nothing drawn below the first line of " << sentence.toStdString();
    form->Close();
    ASSERT_TRUE(kyttest::WaitUntil([] { return TaskNewForms().empty(); }, 10000));
}
