// The task conversation window offscreen with real keys and clicks: opening and raising,
// tabs, the tabbed mode switch, the composer's send (a blank text refused, a text sent and
// the composer emptied), Escape, the read mark on activation and the tabs remembered at close.
#include "ZUD/Tasks/FormTaskTyping.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskChangeSend.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TaskSendJobs.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/Tasks/MonsterTaskView.h"
#include "ZUD/Tasks/TaskHeaderItems.h"
#include "ZUD/Tasks/TaskMsgTabs.h"
#include "ZUD/Tasks/TaskStageBar.h"
#include "ZUD/Tasks/TasksServices.h"
#include "ZUD/UIServices/InlineComposer.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace form_task_typing_test {

using namespace kyttest;

constexpr Integer kMe = 1001;
constexpr Integer kBoss = 1002;

struct FormTaskTypingTest : ::testing::Test
{
    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TSessionServices, TCatalogServices,
                    TUIServicesSet, TTasksDataServices, TTasksServices>
        Services;
    TScopedScreen FixedScreen{{MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}, 96};
    QTemporaryDir Dir;
    THistoryDatabase Db;
    TControlTasks *Tasks = AcquireControlTasks();
    std::vector<TIdJobPtr> Queued;
    QStringList Told;

    FormTaskTypingTest()
    {
        SetProfileIniFileName(Dir.filePath(QStringLiteral("profile.ini")));
        Db.OnUserChanged(Dir.path(), kMe, false);
        Tasks->SetCurrentUserID(kMe);
        Tasks->SetHistoryBridge(Db.Bridge());
        Tasks->Tasks().SetIsMainList(true);
        TTasksServices::Current()->SetupTaskSender = [this](TTaskChangeSender &aSender) {
            aSender.IsOnline = [] { return true; };
            aSender.QueueJob = [this](const TIdJobPtr &aJob) {
                Queued.push_back(aJob);
                return true;
            };
        };
    }
    ~FormTaskTypingTest() override
    {
        for (TFormTaskTyping *f : TaskTypingForms())
            delete f;
        Tasks->SetHistoryBridge(nullptr);
        ReleaseControlTasks();
        DoneIniFileEx();
        SetProfileIniFileName(QString());
        FreeResourceImages();
    }
    TTaskMsg *AddTask(Cardinal aNum, const QString &aSubject, Integer aStatus = 100)
    {
        auto t = std::make_unique<TTaskMsg>(1, aNum);
        t->SetStatus(aStatus);
        t->CustomerID = kBoss;
        t->ExecutorID = kMe;
        t->IsMyIsWasMy = 1;
        t->Subject = aSubject;
        TTaskMsg *task = t.get();
        Tasks->Tasks().AddTask(std::move(t));
        return task;
    }
    TFormTaskTyping *Open(TTaskMsg *aTask)
    {
        TFormTaskTyping *f = ShowFormTaskTyping(aTask, nullptr);
        if (f) {
            f->Notice = [this](const QString &aText) { Told << aText; };
            QApplication::processEvents();
        }
        return f;
    }
    // The message text of the last queued job.
    QString LastMessageText() const
    {
        if (Queued.empty())
            return QString();
        auto job = std::dynamic_pointer_cast<TSIPMJob>(Queued.back());
        TTaskWireMsg wire;
        QString error;
        if (!job || !ReadTaskMsgBuffer(job->Content, wire, error))
            return QStringLiteral("?");
        TXMLTaskMsg xml;
        xml.LoadFromStr(wire.XML);
        return xml.Msg();
    }
    static void TypeAndEnter(QWidget *aWidget, const QString &aText)
    {
        for (QChar ch : aText) {
            QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
        QTest::keyClick(aWidget, Qt::Key_Return);
    }
};

TEST_F(FormTaskTypingTest, ATaskWithAWindowIsRaisedAndASecondTaskBecomesATab)
{
    TTaskMsg *a = AddTask(10, QStringLiteral("Отчёт"));
    TTaskMsg *b = AddTask(11, QStringLiteral("Презентация"));
    TFormTaskTyping *f = Open(a);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->Visible());
    EXPECT_EQ(f->Caption(), QStringLiteral("Отчёт №A10"));
    ASSERT_NE(f->MonsterView(), nullptr);
    EXPECT_EQ(f->MonsterView()->SelectedTask(), a);
    EXPECT_EQ(Open(a), f);
    EXPECT_EQ(TaskTypingForms().size(), 1u);
    EXPECT_EQ(Open(b), f);
    ASSERT_NE(f->TaskTabs(), nullptr);
    EXPECT_EQ(f->TaskTabs()->Count(), 2);
    EXPECT_EQ(f->Task(), b);
    EXPECT_EQ(f->MonsterView()->SelectedTask(), b);
    // A click on the first tab shows its task's view again.
    f->TaskTabs()->SetFocusedItemIndex(0);
    EXPECT_EQ(f->Task(), a);
    EXPECT_EQ(f->MonsterView()->SelectedTask(), a);

    // Without the tabbed mode every task gets a window of its own; the setting is written.
    SetAllTasksInTabs(false, f->Task());
    EXPECT_EQ(TaskTypingForms().size(), 2u);
    EXPECT_FALSE(IniReadBool(QStringLiteral("gTaskTypingAllInTabs"), true));
    for (TFormTaskTyping *w : TaskTypingForms())
        EXPECT_EQ(w->TaskTabs(), nullptr);
    SetAllTasksInTabs(true, a);
    ASSERT_EQ(TaskTypingForms().size(), 1u);
    EXPECT_EQ(TaskTypingForms().front()->TaskTabs()->Count(), 2);
    EXPECT_TRUE(IniReadBool(QStringLiteral("gTaskTypingAllInTabs"), false));
}

TEST_F(FormTaskTypingTest, TheComposerRefusesABlankTextAndSendsATypedOne)
{
    TTaskMsg *a = AddTask(10, QStringLiteral("Отчёт"));
    TFormTaskTyping *f = Open(a);
    ASSERT_NE(f, nullptr);
    TWinControl *edit = f->Editor()->PasteControl();
    ASSERT_NE(edit, nullptr);
    edit->SetFocus();
    QTest::keyClick(edit->Widget(), Qt::Key_Return);
    EXPECT_EQ(Told, QStringList{QStringLiteral("Не указано сообщение")});
    EXPECT_TRUE(Queued.empty());
    TypeAndEnter(edit->Widget(), QStringLiteral("Готово к пятнице"));
    ASSERT_EQ(Queued.size(), 1u);
    EXPECT_EQ(LastMessageText(), QStringLiteral("Готово к пятнице"));
    EXPECT_TRUE(f->Editor()->Text().isEmpty());
    EXPECT_TRUE(f->Sender()->Sending());
}

TEST_F(FormTaskTypingTest, TheHeaderMenuCopiesTheTaskLinkAndShowsTheSearchBar)
{
    TTaskMsg *a = AddTask(12, QStringLiteral("Смета"));
    TFormTaskTyping *f = Open(a);
    ASSERT_NE(f, nullptr);
    QGuiApplication::clipboard()->clear();
    ASSERT_NE(f->MenuItem(QStringLiteral("miCopyLink")), nullptr);
    f->MenuItem(QStringLiteral("miCopyLink"))->Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("<Задача №") + a->StrNumber() + QLatin1Char('>'));
    EXPECT_FALSE(f->MonsterView()->SearchVisible());
    f->MenuItem(QStringLiteral("miRunSearch"))->Click();
    EXPECT_TRUE(f->MonsterView()->SearchVisible());
    // A message's link item waits for a message: without one nothing is copied.
    f->MenuItem(QStringLiteral("miCopyLinkToTaskMsg"))->Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("<Задача №") + a->StrNumber() + QLatin1Char('>'));
}

TEST_F(FormTaskTypingTest, EscapeClosesTheComposerFirstThenTheWindow)
{
    TFormTaskTyping *f = Open(AddTask(10, QStringLiteral("Отчёт")));
    ASSERT_NE(f, nullptr);
    TWinControl *edit = f->Editor()->PasteControl();
    edit->SetFocus();
    QTest::keyClick(edit->Widget(), Qt::Key_Escape);
    EXPECT_FALSE(f->ComposerShown());
    EXPECT_EQ(TaskTypingForms().size(), 1u);
    QTest::keyClick(f->Widget(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(TaskTypingForms().empty());
}

TEST_F(FormTaskTypingTest, OpenTabsAreRememberedAtCloseUnlessAllTabsAreClosed)
{
    TTaskMsg *a = AddTask(10, QStringLiteral("Отчёт"));
    TTaskMsg *b = AddTask(11, QStringLiteral("Презентация"));
    TFormTaskTyping *f = Open(a);
    Open(b);
    f->Close();
    QApplication::processEvents();
    ASSERT_TRUE(TaskTypingForms().empty());
    EXPECT_EQ(GetStoreTabTaskHisotyCnt()->OpenedOrderedList().getAsString(), QStringLiteral("A10,A11"));
    // The next window brings both back as tabs.
    TFormTaskTyping *g = Open(b);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->TaskTabs()->Count(), 2);
    EXPECT_EQ(g->Task(), b);
    // "Закрыть все вкладки" remembers none.
    g->MenuParams()->OnPopup(g->MenuParams());
    TMenuItem *closeAll = g->MenuItem(QStringLiteral("miCloseAllTasksInTabs"));
    EXPECT_EQ(closeAll->Caption(), QStringLiteral("Закрыть все вкладки"));
    closeAll->Click();
    QApplication::processEvents();
    EXPECT_TRUE(TaskTypingForms().empty());
    EXPECT_TRUE(GetStoreTabTaskHisotyCnt()->OpenedOrderedList().Items().empty());
}

TEST_F(FormTaskTypingTest, TheHeaderFollowsTheRightsAndActivationReadsTheTask)
{
    TTaskMsg *a = AddTask(10, QStringLiteral("Отчёт"), 100);
    a->RightValue = 4;
    a->IsNew = true;
    a->DateModify = 1765000000;
    TFormTaskTyping *f = Open(a);
    ASSERT_NE(f, nullptr);
    // The executor without an end date who must set one: the deadline hint.
    EXPECT_FALSE(f->HintDeadLine()->Has(dipVisibilityGone));
    EXPECT_EQ(f->StageBar()->CurrentStageKey(), 100);
    EXPECT_EQ(f->StageBar()->MaxEnabledKey(), 200);
    f->OnActivate(f);
    EXPECT_FALSE(a->IsNew);
    // A postponed task: the postponement hint with its date.
    a->State = TASK_STATE_POSTPONED;
    a->DateStart = 1765000000;
    f->Reload();
    EXPECT_FALSE(f->HintPostpone()->Has(dipVisibilityGone));
    EXPECT_TRUE(f->MenuItem(QStringLiteral("miActivateTask"))->Visible());
}

} // namespace form_task_typing_test

namespace form_task_typing_test {

// Found by the end-to-end run: the controller reloading its list (a new sign-in, the end of
// the program) freed the records an open window still showed, and the window read them.
TEST_F(FormTaskTypingTest, AWindowWhoseTasksTheControllerFreedGoesWithoutReadingThem)
{
    TFormTaskTyping *f = Open(AddTask(10, QStringLiteral("Отчёт")));
    Open(AddTask(11, QStringLiteral("Презентация")));
    ASSERT_NE(f, nullptr);
    Tasks->Tasks().Clear();
    Tasks->NotifyTaskChanged(nullptr);
    EXPECT_EQ(f->Task(), nullptr);
    EXPECT_FALSE(f->Visible());
    // The next opening frees it and makes a new window.
    TFormTaskTyping *g = Open(AddTask(12, QStringLiteral("Смета")));
    ASSERT_EQ(TaskTypingForms().size(), 1u);
    EXPECT_EQ(TaskTypingForms().front(), g);
    EXPECT_EQ(g->TaskTabs()->Count(), 1);
}

} // namespace form_task_typing_test
