// A task worked through its stages by two programs, every step a click: 1001 (this process)
// writes a task with two pars for 1002 in the new task form opened from the task list, which
// he opens from the contacts window's "Задачи" menu; 1002 (the same test program in a second
// process, a program of its own) opens it the same way, from his task list with a double
// click, which acknowledges it; then, one step at a time as 1001
// asks, 1002 clicks "Проработка", "Выполнение", marks the first par done and clicks
// "Выполнено" (agreeing to mark the other par done). 1001's open task window follows every
// change: its stage bar and the change's line in the conversation. A member who takes no
// part in the task (1003) forges a change: the server refuses it and both programs keep
// the task as it was. 1001 closes the work with "Проверено".
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/Tree/ExVSTree.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/CatalogViews/CatEdit.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/RFMonsterHeader.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "ZUD/Tasks/FormTaskNew.h"
#include "ZUD/Tasks/FormTaskTyping.h"
#include "ZUD/Tasks/FormTasks.h"
#include "ZUD/Tasks/MonsterTaskView.h"
#include "ZUD/Tasks/TaskHeaderItems.h"
#include "ZUD/Tasks/TaskMsgItems.h"
#include "ZUD/Tasks/TaskStageBar.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "tests/program/RawSession.h"
#include "tests/program/SignedInProgram.h"
#include "tests/support/ChildMode.h"
#include "tests/support/UiHarness.h"

#include "TestCatalogStore.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace task_stages_e2e {

// The steps the executor takes when the customer asks for them (a file "go-N" in the shared
// folder), each answered by a file "done-N" once his own program shows its result.
enum TExecutorStep { esPrework = 1, esInWork, esParDone, esDone, esEnd };

QString SyncFile(const QString &aDir, const QString &aName)
{
    return QDir(aDir).filePath(aName);
}

// Types a text as the keyboard would, one character at a time (letters outside ASCII too).
void TypeText(QWidget *aWidget, const QString &aText)
{
    for (QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

void Touch(const QString &aPath)
{
    QFile f(aPath);
    f.open(QIODevice::WriteOnly);
}

// A real click on an item of a rich-item view.
void ClickViewItem(TRFControl *aView, TRFItem *aItem)
{
    aView->ScrollToItem(aItem, false, 0);
    QApplication::processEvents();
    const TRect r = aItem->ItemRect(true);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - aView->ScrollY());
    QTest::mouseMove(aView->Widget(), at);
    QTest::mouseClick(aView->Widget(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
}

TRFIButton *StageButtonOf(TFormTaskTyping *aWindow, Integer aKey)
{
    TRFITaskStageBar *bar = aWindow->StageBar();
    for (Integer i = 0; i < bar->CountStageBtn(); ++i)
        if (TRFIButton *b = bar->GetStageBtnByIndex(i); b->IntTag() == aKey)
            return b;
    return nullptr;
}

// A real click on a stage button of the window's header (which does not scroll).
void ClickStage(TFormTaskTyping *aWindow, Integer aKey)
{
    TRFControl *header = aWindow->Header();
    header->Format(false);
    TRFIButton *b = StageButtonOf(aWindow, aKey);
    if (!b)
        return;
    const TRect r = b->ItemRect(true);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - header->ScrollY());
    QTest::mouseMove(header->Widget(), at);
    QTest::mouseClick(header->Widget(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
}

// The action button aTag under the par named aParName in the conversation.
TRFIButton *ParButton(TMonsterTaskView *aView, const QString &aParName, const QString &aTag)
{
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

// The next message box is answered with a click on aButton; its text goes to aAsked.
void AnswerBox(TModalResult aButton, QString &aAsked)
{
    kyttest::WhenModal([aButton, &aAsked](QWidget *aDialog) {
        for (TCustomForm *f : Screen().Forms())
            if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aDialog && m->FindButton(aButton)) {
                aAsked = m->Message()->Caption();
                QWidget *w = m->FindButton(aButton)->Widget();
                QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
            }
    });
}

// The task list, opened as the user opens it: the contacts window shows the other member, its
// header's "Задачи" drops its menu and "Мои задачи" is clicked (nullptr when it did not open).
TFormTasks *OpenListFromContacts(Integer aMemberID)
{
    TUserElement *member = nullptr;
    if (!kyttest::WaitUntil([&] { return (member = UsersCatalog()->GetTraderByID(aMemberID)) != nullptr; }, 30000))
        return nullptr;
    ShowMainFormPage(bmskContacts, bsskMessages, member, QString(), false);
    TFormDarvoMain *main = DarvoMainForm();
    if (!main)
        return nullptr;
    main->Show();
    TDarvoSubState *sub = main->DarvoNavi()->DarvoSubStateView();
    if (!sub || !kyttest::WaitUntil([&] {
            return main->Widget()->windowHandle() && main->Widget()->windowHandle()->isExposed() &&
                   sub->Header()->Visible() && sub->Header()->Width() > 0;
        }))
        return nullptr;
    TRFMonsterHeader *header = sub->Header();
    header->Format(false);
    const TRect b = header->subTabShowMenuForTasksButton->ItemRect(true);
    QTest::mouseClick(header->Widget(), Qt::LeftButton, {}, QPoint((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2));
    TPopupMenu *menu = sub->TaskMenu();
    if (!kyttest::WaitUntil([menu] { return menu->Tracking() && menu->Window() && menu->Window()->IsOpen(); }))
        return nullptr;
    TMenuItem *mine = menu->Items()->Items(2);
    const TRect r = menu->Window()->RowRect(menu->Window()->RowOf(mine));
    QTest::mouseClick(menu->Window()->Widget()->windowHandle(), Qt::LeftButton, {},
                      QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    TFormTasks *list = nullptr;
    kyttest::WaitUntil([&list] {
        list = FindFormTasks();
        return list && list->Widget()->windowHandle() && list->Widget()->windowHandle()->isExposed();
    });
    return list;
}

// The only task's row of the list double-clicked; the task window that opened (nullptr when
// none).
TFormTaskTyping *OpenFromTheList(TFormTasks *aList)
{
    if (!aList || !kyttest::WaitUntil([aList] { return aList->List()->GetFirst() != nullptr; }))
        return nullptr;
    TExVSTree *tree = aList->List();
    const TRect cell = tree->GetDisplayRect(tree->GetFirst(), 3, false);
    QTest::mouseDClick(tree->Widget(), Qt::LeftButton, {}, QPoint((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2));
    if (!kyttest::WaitUntil([] { return TaskTypingForms().size() == 1; }))
        return nullptr;
    TFormTaskTyping *window = TaskTypingForms().front();
    return kyttest::WaitUntil([window] { return window->MonsterView()->LoadsApplied() >= 1; }, 30000) ? window : nullptr;
}

// The conversation's text holds the change line (the view has loaded what came).
bool ShowsLine(TFormTaskTyping *aWindow, const QString &aLine)
{
    return aWindow->MonsterView()->Items()->GetText().contains(aLine);
}

int ChildFails(const char *aWhat)
{
    std::fprintf(stderr, "task executor: %s\n", aWhat);
    // What the executor's program said of its tasks.
    const QString log = kyttest::ReadUtf16(QDir(qEnvironmentVariable("KYT_TASK_E2E_DATA")).filePath(QStringLiteral("KYT-Center.log")));
    for (const QString &line : log.split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("ask"), Qt::CaseInsensitive) || line.contains(QLatin1String("ACQUAINT")))
            std::fprintf(stderr, "  %s\n", qPrintable(line.trimmed()));
    return 3;
}

} // namespace task_stages_e2e

// 1002's program: signs in on the data folder and server the test gives, opens the task from
// its list when it comes, then takes each step the customer asks for.
KYT_TEST_CHILD_MODE(task_stages_executor)
{
    using namespace task_stages_e2e;
    const QString data = qEnvironmentVariable("KYT_TASK_E2E_DATA") + QLatin1Char('/');
    const QString sync = qEnvironmentVariable("KYT_TASK_E2E_SYNC");
    const QString ini = QDir(data).filePath(QStringLiteral("kyt-center.ini"));
    kyttest::WriteAll(ini, QStringLiteral("[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%1\r\n")
                               .arg(qEnvironmentVariable("KYT_TASK_E2E_PORT"))
                               .toUtf8());
    {
        kyttest::TScopedServices<TSDKServices> services;
        SaveAccount(QStringLiteral("1002"), StoredKeyForPassword("demo1002"), 1002, true, ini);
    }
    SetCommandLineParams({QStringLiteral("-DBPATH=") + data});
    auto program = std::make_unique<TKYTApplication>();
    TKYTForm *form = program->CreateMainForm();
    if (!form)
        return ChildFails("no main form");
    ShowLoginOrAutoLogin(form->Registration());
    if (!kyttest::WaitUntil([] { return GetIsClientOnline(); }, 60000))
        return ChildFails("not online");
    TControlTasks *tasks = ControlTasks();
    if (!tasks || !kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000))
        return ChildFails("tasks not subscribed");
    Touch(SyncFile(sync, QStringLiteral("signed-in")));
    if (!kyttest::WaitUntil([tasks] { return tasks->Tasks().Count() == 1; }, 300000))
        return ChildFails("no task came");
    TTaskMsg *task = tasks->Tasks().Item(0);
    TFormTaskTyping *window = OpenFromTheList(OpenListFromContacts(1001));
    if (!window)
        return ChildFails("the task did not open from the list");
    Touch(SyncFile(sync, QStringLiteral("opened")));
    // A notice here is a step refused: said in the failure.
    QStringList told;
    window->Notice = [&told](const QString &aText) { told << aText; };

    const auto step = [&](TExecutorStep aStep, const std::function<void()> &aAct, const std::function<bool()> &aShown) {
        if (!kyttest::WaitUntil([&] { return QFile::exists(SyncFile(sync, QStringLiteral("go-%1").arg(aStep))); }, 180000))
            return false;
        aAct();
        if (!kyttest::WaitUntil(aShown, 30000))
            return false;
        Touch(SyncFile(sync, QStringLiteral("done-%1").arg(aStep)));
        return true;
    };
    if (!step(esPrework, [&] { ClickStage(window, 96); }, [&] { return task->Status() == 96; }))
        return ChildFails("Проработка");
    if (!step(esInWork, [&] { ClickStage(window, 100); }, [&] { return task->Status() == 100; })) {
        TRFIButton *b = StageButtonOf(window, 100);
        std::fprintf(stderr, "status %d, stage %d, pars %d/%d, button %s\n", task->Status(),
                     window->StageBar()->CurrentStageKey(), window->StageBar()->CountParsDone(),
                     window->StageBar()->CountPars(), b ? (b->Enabled() ? "enabled" : "disabled") : "none");
        std::fprintf(stderr, "told: %s\n", qPrintable(told.join(QLatin1Char('|'))));
        if (b) {
            const TRect r = b->ItemRect(true);
            std::fprintf(stderr, "button %d,%d-%d,%d scroll %d header %dx%d\n", r.Left, r.Top, r.Right, r.Bottom,
                         window->Header()->ScrollY(), window->Header()->Widget()->width(), window->Header()->Widget()->height());
            QWidget *popup = QApplication::activePopupWidget();
            QWidget *modal = QApplication::activeModalWidget();
            std::fprintf(stderr, "popup %s modal %s enabled %d\n", popup ? popup->metaObject()->className() : "-",
                         modal ? modal->metaObject()->className() : "-", window->Header()->Widget()->isEnabled());
            for (TRFItem *item : {static_cast<TRFItem *>(b), static_cast<TRFItem *>(window->StageBar())})
                std::fprintf(stderr, "%s visible-gone %d\n", qPrintable(item->ClassName()), item->Has(dipVisibilityGone));
        }
        return ChildFails("Выполнение");
    }
    const auto parDone = [&] {
        if (TRFIButton *done = ParButton(window->MonsterView(), QStringLiteral("1."), kTaskActDone))
            ClickViewItem(window->MonsterView(), done);
    };
    if (!step(esParDone, parDone, [&] { return task->ParDoneCount == 1 && task->Status() == 150; }))
        return ChildFails("the par");
    QString asked;
    const auto done = [&] {
        AnswerBox(mrYes, asked);
        ClickStage(window, 200);
    };
    if (!step(esDone, done, [&] { return task->Status() == 200 && task->ParDoneCount == 2; }))
        return ChildFails("Выполнено");
    if (asked != QStringLiteral("Отметить все пункты выполненными?"))
        return ChildFails("Выполнено did not ask to mark the pars");
    if (!kyttest::WaitUntil([&] { return QFile::exists(SyncFile(sync, QStringLiteral("go-%1").arg(esEnd))); }, 180000))
        return ChildFails("no end");
    program.reset();
    return 0;
}

namespace task_stages_e2e {

class TaskStagesE2E : public programtest::TSignedInProgramTest
{
protected:
    void TearDown() override
    {
        Touch(SyncFile(FSync.path(), QStringLiteral("go-%1").arg(esEnd)));
        if (FExecutor.state() != QProcess::NotRunning && !FExecutor.waitForFinished(30000))
            FExecutor.kill();
        FExecutor.waitForFinished(10000);
        programtest::TSignedInProgramTest::TearDown();
    }
    void StartExecutor()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KYT_TEST_CHILD"), QStringLiteral("task_stages_executor"));
        env.insert(QStringLiteral("KYT_TASK_E2E_DATA"), FExecutorData.path());
        env.insert(QStringLiteral("KYT_TASK_E2E_SYNC"), FSync.path());
        env.insert(QStringLiteral("KYT_TASK_E2E_PORT"), QString::number(FServer.Port()));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FExecutorRuntime.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), FExecutorRuntime.path());
        FExecutor.setProcessEnvironment(env);
        FExecutor.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        FExecutor.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(FExecutor.waitForStarted(30000));
    }
    // The executor's file aName appeared (or he ended, which fails the test).
    ::testing::AssertionResult Executor(const QString &aName, int aTimeoutMs = 60000)
    {
        const QString path = SyncFile(FSync.path(), aName);
        if (kyttest::WaitUntil([&] { return QFile::exists(path) || FExecutor.state() == QProcess::NotRunning; }, aTimeoutMs) &&
            QFile::exists(path))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the executor did not get to " << aName.toStdString() << " (exit "
                                             << FExecutor.exitCode() << ": "
                                             << FExecutor.readAllStandardError().toStdString() << ")";
    }
    void Ask(TExecutorStep aStep) { Touch(SyncFile(FSync.path(), QStringLiteral("go-%1").arg(aStep))); }
    // The executor's database, in his user's folder.
    QString ExecutorDb() const
    {
        const QStringList dirs = QDir(FExecutorData.path()).entryList({QStringLiteral("1002*")}, QDir::Dirs);
        return dirs.isEmpty() ? QString() : FExecutorData.path() + QLatin1Char('/') + dirs.first() + QStringLiteral("/history.mdb");
    }

    QTemporaryDir FExecutorData;
    QTemporaryDir FExecutorRuntime;
    QTemporaryDir FSync;
    QProcess FExecutor;
};

TEST_F(TaskStagesE2E, TheExecutorWorksTheTaskStageByStageAndTheCustomerSeesEachChange)
{
    kyttest::TTestUser outsider;
    outsider.Id = 1003;
    outsider.Password = "demo1003";
    FServer.Users().Add(outsider);
    kyttest::AddDemoCatalog(FServer);
    StartExecutor();
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000));
    TUserElement *executor = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            executor = UsersCatalog()->GetTraderByID(1002);
            return executor && executor->ViewName() == QStringLiteral("Петрова Мария Сергеевна");
        },
        30000));
    ASSERT_TRUE(Executor(QStringLiteral("signed-in")));

    // 1001 opens the task list from the contacts window and its "Создать" makes a task.
    TFormTasks *list = OpenListFromContacts(1002);
    ASSERT_NE(list, nullptr);
    TWTSpeedButton *create = list->CreateButton();
    ASSERT_TRUE(create->Enabled());
    QTest::mouseClick(create->Parent()->Widget(), Qt::LeftButton, {},
                      QPoint(create->Left() + create->Width() / 2, create->Top() + create->Height() / 2));
    TPopupMenu *createMenu = list->CreateMenu();
    ASSERT_TRUE(kyttest::WaitUntil([createMenu] { return createMenu->Tracking() && createMenu->Window() && createMenu->Window()->IsOpen(); }));
    {
        TPopupMenuWindow *w = createMenu->Window();
        const TRect r = w->RowRect(w->RowOf(createMenu->Items()->Items(0)));
        QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    }
    ASSERT_TRUE(kyttest::WaitUntil([] { return TaskNewForms().size() == 1; }));
    TFormTaskNew *form = TaskNewForms().front();
    // The executor by his name, typed; the task with two pars.
    QWidget *executorEdit = form->catExecutor->Edit()->Widget();
    executorEdit->setFocus();
    TypeText(executorEdit, QStringLiteral("Петрова Мария Сергеевна"));
    ASSERT_TRUE(kyttest::WaitUntil([form] { return form->Content().ExecutorID == 1002; }));
    QWidget *text = form->rMsg->Widget();
    text->setFocus();
    TypeText(text, QStringLiteral("Годовой отчёт"));
    for (const QString &line : {QStringLiteral("1. Собрать цифры"), QStringLiteral("2. Написать текст")}) {
        QTest::keyClick(text, Qt::Key_Return);
        TypeText(text, line);
    }
    QString asked;
    AnswerBox(mrYes, asked);
    QTest::mouseClick(form->bOK->Widget(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Создать пункты в задаче?"))) << asked.toStdString();
    ASSERT_TRUE(kyttest::WaitUntil([] { return TaskNewForms().empty(); }, 30000));
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->Tasks().Count() == 1 && tasks->Tasks().Item(0)->ParCount == 2; }, 30000));
    TTaskMsg *task = tasks->Tasks().Item(0);
    const Integer ser = task->SerID;
    const Cardinal num = task->NumID;
    EXPECT_EQ(task->ExecutorID, 1002);

    // 1001 opens it from his list too.
    TFormTaskTyping *window = OpenFromTheList(list);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Task(), task);

    // 1002 opens it: the acknowledgement reaches 1001.
    ASSERT_TRUE(Executor(QStringLiteral("opened"), 120000));
    const auto sees = [&](Integer aStatus, const QString &aLine) {
        return kyttest::WaitUntil([&] { return task->Status() == aStatus && window->StageBar()->CurrentStageKey() == aStatus &&
                                               ShowsLine(window, aLine); },
                                  30000);
    };
    EXPECT_TRUE(sees(90, QStringLiteral("стадия \"Ознакомлен\""))) << task->Status();

    // Each step of 1002's, seen by 1001 with its line.
    const struct
    {
        TExecutorStep Step;
        Integer Status;
        const char16_t *Line;
    } steps[] = {{esPrework, 96, u"стадия \"Проработка\""},
                 {esInWork, 100, u"стадия \"Выполнение\""},
                 {esParDone, 150, u"Пункт \"1.\" выполнен, стадия \"1/2\""},
                 {esDone, 200, u"стадия \"Выполнено\""}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.Status);
        Ask(s.Step);
        ASSERT_TRUE(Executor(QStringLiteral("done-%1").arg(s.Step)));
        EXPECT_TRUE(sees(s.Status, QString::fromUtf16(s.Line)))
            << task->Status() << " " << window->MonsterView()->Items()->GetText().toStdString();
    }
    EXPECT_EQ(window->StageBar()->CountParsDone(), 2);

    // 1003, who takes no part, makes himself the executor and goes back to the start: refused.
    programtest::TRawSession outsiderSession;
    ASSERT_TRUE(outsiderSession.Start(FServer.Port(), 1003));
    TXMLTaskMsg forged;
    forged.SetExecutorID(1003);
    forged.SetStatus(80);
    const auto forgedIds = outsiderSession.Post(TASK_MSG_TYPE, MakeTaskMsgBuffer(ser, static_cast<Integer>(num), 1, QString(),
                                                                                  forged.GetXMLContent(), 0));
    EXPECT_EQ(forgedIds.second, 0u);

    // 1001 checks the work: "Проверено", without closing the task.
    AnswerBox(mrNo, asked);
    ClickStage(window, 210);
    EXPECT_EQ(asked, QStringLiteral("Закрыть задачу?"));
    EXPECT_TRUE(sees(210, QStringLiteral("стадия \"Проверено\""))) << task->Status();
    EXPECT_TRUE(kyttest::WaitUntil(
        [&] {
            return programtest::CountInDatabase(ExecutorDb(), QStringLiteral("SELECT TASK_STATUS FROM TASKS")) == 210;
        },
        30000))
        << programtest::CountInDatabase(ExecutorDb(), QStringLiteral("SELECT TASK_STATUS FROM TASKS")) << " in "
        << ExecutorDb().toStdString() << ": " << QDir(FExecutorData.path()).entryList().join(QLatin1Char(' ')).toStdString();
    // The forged change reached neither program.
    EXPECT_EQ(task->ExecutorID, 1002);
    EXPECT_EQ(programtest::CountInDatabase(ExecutorDb(), QStringLiteral("SELECT TASK_EXECUTOR_ID FROM TASKS")), 1002);
    EXPECT_EQ(programtest::CountInDatabase(ExecutorDb(), QStringLiteral("SELECT COUNT(*) FROM HISTORY WHERE MSG_SENDER_ID=1003")), 0);

    Ask(esEnd);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FExecutor.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(FExecutor.exitCode(), 0) << FExecutor.readAllStandardError().toStdString();
}

} // namespace task_stages_e2e
