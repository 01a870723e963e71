// The task conversation window offscreen: its activation takes down the tray notification of
// the task's personal reminder and keeps the user's notice of it in the task store (and
// marks the reminder as reminded); a task opened again refreshes its files button; a search
// text given at opening shows the search bar with the text and runs the search a moment
// later (the window's timer, then its message), as the user's search button would.
#include "ZUD/Tasks/FormTaskTyping.h"
#include "tests/ZUD/Tasks/TaskTypingFixture.h"

#include "SDK/RichView/RFHelpers.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFTypes.h"
#include "SDK/Windows/MsgSearch.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "ZUD/Tasks/MonsterTaskView.h"
#include "ZUD/Tasks/TaskHeaderItems.h"
#include "ZUD/Tasks/TasksServices.h"
#include "platform/Messages.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/TestUtil.h"

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace task_typing_remind_test {

using namespace kyttest;

constexpr Cardinal kRemindNow = 1700000000;

struct TaskTypingRemindTest : tasktest::TTaskTypingFixture
{
    Cardinal Now = kRemindNow;
    // The reminder notifications the tray holds, by task, and the tasks whose notifications
    // the window asked to take down.
    std::vector<TTaskMsg *> Notices;
    std::vector<TTaskMsg *> TakenDown;
    QStringList Folders;

    TaskTypingRemindTest()
    {
        Tasks->Clock = [this] { return Now; };
        TTasksServices::Current()->RemoveTaskReminderInformers = [this](TTaskMsg *aTask) {
            TakenDown.push_back(aTask);
            Integer removed = 0;
            for (auto it = Notices.begin(); it != Notices.end();)
                if (*it == aTask) {
                    it = Notices.erase(it);
                    ++removed;
                } else {
                    ++it;
                }
            return removed;
        };
    }
    ~TaskTypingRemindTest() override
    {
        CloseTaskForms();
        SetVirtualTimers(false);
    }
    // A task of the user stored as the server would give it: its first message (aText) in
    // HISTORY and its row in TASKS.
    TTaskMsg *StoreTask(Cardinal aNum, const QString &aText)
    {
        TXMLTaskMsg x;
        x.SetCustomerID(kCustomer);
        x.SetExecutorID(kUser);
        x.SetMsg(aText);
        QString error;
        EXPECT_TRUE(Tasks->StoreTaskMessage(5, aNum, kCustomer, Now - 3600,
                                            MakeTaskMsgBuffer(0, 0, 77, QString(), x.GetXMLContent(), 0), error))
            << error.toStdString();
        return Tasks->Tasks().GetTaskByID(5, aNum);
    }
    void Reply(Cardinal aTaskNum, Cardinal aNum, const QString &aText)
    {
        TXMLTaskMsg x;
        x.SetMsg(aText);
        QString error;
        EXPECT_TRUE(Tasks->StoreTaskMessage(5, aNum, kCustomer, Now - 3000 + aNum % 100,
                                            MakeTaskMsgBuffer(5, static_cast<Integer>(aTaskNum), 77, QString(),
                                                              x.GetXMLContent(), 0),
                                            error))
            << error.toStdString();
    }
    // The window asked to take down aTask's notifications (once or more), and no other's.
    bool OnlyTakenDown(TTaskMsg *aTask) const
    {
        return !TakenDown.empty() &&
               std::all_of(TakenDown.begin(), TakenDown.end(), [aTask](TTaskMsg *aTaken) { return aTaken == aTask; });
    }
    int StoredAck(Cardinal aNum)
    {
        return Db.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT TASK_REMIND_ACK FROM TASKS WHERE TASK_SERID=5 AND "
                                                            "TASK_NUMID=?"),
                                             -1, {qint64(aNum)});
    }
};

TEST_F(TaskTypingRemindTest, ActivationTakesDownTheRemindersNotificationAndKeepsTheUsersNotice)
{
    QWidget elsewhere;
    TTaskMsg *a = StoreTask(100, QStringLiteral("Сверить остатки"));
    ASSERT_NE(a, nullptr);
    TFormTaskTyping *f = ShowFormTaskTyping(a, nullptr);
    ASSERT_NE(f, nullptr);
    QApplication::processEvents();
    ActivateElsewhere(elsewhere);

    // The reminder passed while the user worked elsewhere; the tray announces it.
    ASSERT_TRUE(Tasks->SetTaskRemind(a, Now - 30, true));
    EXPECT_FALSE(a->RemindedRemind);
    ASSERT_TRUE(TaskReminderDue(*a, kUser, Now));
    Notices.push_back(a);
    TakenDown.clear();

    // He comes back to the window: the notification goes, his notice is kept, in the store
    // too, and the reminder counts as reminded.
    ActivateWindow(f);
    EXPECT_TRUE(OnlyTakenDown(a));
    EXPECT_TRUE(Notices.empty());
    EXPECT_EQ(a->DateRemindAck, Now);
    EXPECT_EQ(StoredAck(100), int(Now));
    EXPECT_TRUE(a->RemindedRemind);
    EXPECT_FALSE(TaskReminderDue(*a, kUser, Now));

    // Read again from the store (a restart): the notice keeps it from being announced.
    CloseTaskForms();
    Tasks->LoadTasks();
    TTaskMsg *reloaded = Tasks->Tasks().GetTaskByID(5, 100);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_FALSE(reloaded->RemindedRemind);
    EXPECT_EQ(reloaded->DateRemindAck, kRemindNow);
    EXPECT_FALSE(TaskReminderDue(*reloaded, kUser, Now + 60));

    // Without a notification to take down no notice is kept; a reminder still ahead is not
    // marked reminded, one that passed is.
    TTaskMsg *b = StoreTask(200, QStringLiteral("Позвонить поставщику"));
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(Tasks->SetTaskRemind(b, Now + 600, true));
    f = ShowFormTaskTyping(b, nullptr);
    ASSERT_NE(f, nullptr);
    QApplication::processEvents();
    ActivateElsewhere(elsewhere);
    TakenDown.clear();
    ActivateWindow(f);
    EXPECT_TRUE(OnlyTakenDown(b));
    EXPECT_EQ(b->DateRemindAck, 0u);
    EXPECT_EQ(StoredAck(200), 0);
    EXPECT_FALSE(b->RemindedRemind);
    Now += 601;
    ActivateElsewhere(elsewhere);
    ActivateWindow(f);
    EXPECT_TRUE(b->RemindedRemind);
    EXPECT_EQ(b->DateRemindAck, 0u);
    EXPECT_FALSE(TaskReminderDue(*b, kUser, Now));
}

TEST_F(TaskTypingRemindTest, ATaskOpenedAgainRefreshesItsFilesButton)
{
    TTaskMsg *a = AddTask(10, QStringLiteral("Отчёт"));
    QString folder;
    TTasksServices::Current()->TaskFolderOf = [&folder](const QString &aNumber) {
        return folder.isEmpty() ? QString() : folder + aNumber;
    };
    TTasksServices::Current()->OpenTaskFolder = [this](const QString &aNumber) { Folders << aNumber; };
    TFormTaskTyping *f = ShowFormTaskTyping(a, nullptr);
    ASSERT_NE(f, nullptr);
    QApplication::processEvents();
    TRFIButton *files = f->TaskHeader()->BtnPubFiles;
    ASSERT_NE(files, nullptr);
    EXPECT_TRUE(files->Has(dipVisibilityGone));
    EXPECT_FALSE(files->Enabled());

    // Shared folders set up meanwhile: opening the task again shows the button, and a click
    // on it opens the task's folder.
    folder = QStringLiteral("/share/tasks/");
    ASSERT_EQ(ShowFormTaskTyping(a, nullptr), f);
    QApplication::processEvents();
    EXPECT_FALSE(files->Has(dipVisibilityGone));
    EXPECT_TRUE(files->Enabled());
    const TRect r = files->ItemRect(true);
    ASSERT_GT(r.Right, r.Left);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - f->Header()->ScrollY());
    QTest::mouseMove(f->Header()->Widget(), at);
    QTest::mouseClick(f->Header()->Widget(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
    EXPECT_EQ(Folders, QStringList{QStringLiteral("A10")});

    // Switched off again: gone at the next opening.
    folder.clear();
    ASSERT_EQ(ShowFormTaskTyping(a, nullptr), f);
    EXPECT_TRUE(files->Has(dipVisibilityGone));
    EXPECT_FALSE(files->Enabled());
}

TEST_F(TaskTypingRemindTest, ASearchTextGivenAtOpeningFillsTheSearchBarAndRunsALittleLater)
{
    SetVirtualTimers(true);
    TTaskMsg *a = StoreTask(100, QStringLiteral("Сверить остатки на складе"));
    ASSERT_NE(a, nullptr);
    Reply(100, 101, QStringLiteral("все остатки сверены, расхождений нет"));
    Reply(100, 102, QStringLiteral("и спасибо"));
    TFormTaskTyping *f = ShowFormTaskTyping(a, nullptr, false, QStringLiteral("task list"), QStringLiteral("остатки"));
    ASSERT_NE(f, nullptr);
    TMonsterTaskView *view = f->MonsterView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->SearchVisible());
    ASSERT_NE(view->SearchPanel(), nullptr);
    EXPECT_EQ(view->SearchPanel()->Edit()->getEditText(), QStringLiteral("остатки"));
    // Not at once: the window's timer waits 300 ms first.
    EXPECT_TRUE(view->SearchResult().empty());
    ASSERT_NE(f->RunSearchTimer(), nullptr);
    EXPECT_TRUE(f->RunSearchTimer()->Active());
    EXPECT_EQ(f->RunSearchTimer()->Interval(), kRunSearchPostponeMs);
    AdvanceVirtualTimers(kRunSearchPostponeMs - 1);
    QApplication::processEvents();
    EXPECT_TRUE(view->SearchResult().empty());
    AdvanceVirtualTimers(1);
    EXPECT_FALSE(f->RunSearchTimer()->Active());
    ASSERT_TRUE(WaitUntil([view] { return !view->SearchResult().empty(); }, 5000));
    EXPECT_EQ(view->SearchResult().size(), 2u);
    EXPECT_EQ(view->SearchText(), QStringLiteral("остатки"));
    EXPECT_EQ(view->SearchPanel()->TotalCountResult(), 2);

    // Opened again with another text: the bar takes it and searches again after the delay.
    ASSERT_EQ(ShowFormTaskTyping(a, nullptr, false, QStringLiteral("task list"), QStringLiteral("спасибо")), f);
    EXPECT_EQ(view->SearchPanel()->Edit()->getEditText(), QStringLiteral("спасибо"));
    EXPECT_EQ(view->SearchResult().size(), 2u);
    AdvanceVirtualTimers(kRunSearchPostponeMs);
    ASSERT_TRUE(WaitUntil([view] { return view->SearchResult().size() == 1; }, 5000));
    EXPECT_EQ(view->SearchText(), QStringLiteral("спасибо"));
    // Opened without a text: the search stays as it was and nothing is pending.
    ASSERT_EQ(ShowFormTaskTyping(a, nullptr), f);
    EXPECT_FALSE(f->RunSearchTimer()->Active());
    EXPECT_EQ(view->SearchText(), QStringLiteral("спасибо"));
}

// The search may come before the window's first page of history (read on a worker) has been
// applied: the hit is found in the store and the view scrolls to it once the page comes, with
// no "not found" message in between.
TEST_F(TaskTypingRemindTest, ASearchRunBeforeTheHistoryIsShownScrollsToItsHitWhenThePageComes)
{
    SetVirtualTimers(true);
    TTaskMsg *a = StoreTask(100, QStringLiteral("Сверить остатки на складе"));
    ASSERT_NE(a, nullptr);
    Reply(100, 101, QStringLiteral("все остатки сверены, расхождений нет"));
    TFormTaskTyping *f = ShowFormTaskTyping(a, nullptr, false, QStringLiteral("task list"), QStringLiteral("остатки"));
    ASSERT_NE(f, nullptr);
    TMonsterTaskView *view = f->MonsterView();
    ASSERT_NE(view, nullptr);
    QStringList shown;
    view->OnUserMessage = [&shown](const QString &aText) { shown << aText; };
    // No event handled since the opening: the page read on the worker is not applied yet.
    ASSERT_EQ(view->LoadsApplied(), 0);
    SendMessage(f->Handle(), WM_TASK_RUN_SEARCH, 0, 0);
    EXPECT_EQ(view->SearchResult().size(), 2u);
    EXPECT_EQ(shown, QStringList{});
    ASSERT_TRUE(WaitUntil([view] { return view->LoadsApplied() > 0; }, 5000));
    QApplication::processEvents();
    EXPECT_EQ(shown, QStringList{});
    const auto &hit = view->SearchResult().back();
    EXPECT_NE(view->findItemsWithID(static_cast<Integer>(hit.SerID), static_cast<Integer>(hit.NumID), hit.DateCreated),
              nullptr);
    view->OnUserMessage = nullptr;
}

} // namespace task_typing_remind_test
