// The program's raiser of task reminders over a task controller of its own and the tray
// notifications: which tasks it announces (a table of reminder and acknowledgement times),
// that each is announced once, that a reminder taken off, moved ahead or acknowledged takes
// its notification down, and when its reminder point comes back.
#include "program/ProgramTaskReminders.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/Informers.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "ZUD/Tasks/TasksServices.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"

#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace program_task_reminders_test {

constexpr Integer kRemMe = 1001;
constexpr Integer kRemBoss = 1002;
constexpr Cardinal kRemNow = 1700000000;

struct ProgramTaskRemindersTest : ::testing::Test
{
    using TServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices,
                                               TSessionServices, TCatalogServices, TShellServices, TTasksDataServices,
                                               TTasksServices>;
    std::unique_ptr<TServices> Services = std::make_unique<TServices>();
    QTemporaryDir Dir;
    std::unique_ptr<THistoryDatabase> Db = std::make_unique<THistoryDatabase>();
    TControlTasks *Tasks = AcquireControlTasks();
    TInformers *Tray = AcquireInformers();
    Cardinal Now = kRemNow;

    ProgramTaskRemindersTest()
    {
        Db->OnUserChanged(Dir.path(), kRemMe, false);
        Tasks->SetCurrentUserID(kRemMe);
        Tasks->Clock = [this] { return Now; };
        Tasks->SetHistoryBridge(Db->Bridge());
    }
    ~ProgramTaskRemindersTest() override
    {
        Tasks->SetHistoryBridge(nullptr);
        ReleaseControlTasks();
        ReleaseInformers();
        Db.reset();
        Services.reset();
        DoneKYTHandler();
        FreeResourceImages();
    }
    // A task 1002 set the user (number aNum), with its reminder and acknowledgement.
    TTaskMsg *Task(Cardinal aNum, Cardinal aRemind, Cardinal aAck)
    {
        TXMLTaskMsg x;
        x.SetCustomerID(kRemBoss);
        x.SetExecutorID(kRemMe);
        x.SetMsg(QStringLiteral("Задача ") + QString::number(aNum));
        QString error;
        EXPECT_TRUE(Tasks->StoreTaskMessage(5, aNum, kRemBoss, kRemNow - 3600,
                                            MakeTaskMsgBuffer(0, 0, 77, QString(), x.GetXMLContent(), 0), error));
        TTaskMsg *task = Tasks->Tasks().GetTaskByID(5, aNum);
        EXPECT_NE(task, nullptr);
        if (task) {
            EXPECT_TRUE(Tasks->SetTaskRemind(task, aRemind, false));
            EXPECT_TRUE(Tasks->SetTaskRemindAck(task, aAck));
        }
        return task;
    }
    static bool Announced(Cardinal aNum)
    {
        return Informers()->GetInformerBy(0, itReminderTask, 5, static_cast<Integer>(aNum)) != nullptr;
    }
    static int ReminderCount()
    {
        int count = 0;
        for (Integer i = 0; i < Informers()->Count(); ++i)
            count += Informers()->GetInformerByIndex(i)->InfoType() == itReminderTask ? 1 : 0;
        return count;
    }
};

TEST_F(ProgramTaskRemindersTest, DueRemindersAreAnnouncedOnceAndTheOthersNot)
{
    struct TCase
    {
        const char *Name;
        Cardinal Num;
        Cardinal Remind;
        Cardinal Ack;
        bool Raised;
    };
    const TCase cases[] = {
        {"passed, never seen", 10, kRemNow - 60, 0, true},
        {"ahead", 11, kRemNow + 300, 0, false},
        {"none", 12, 0, 0, false},
        {"seen after its time", 13, kRemNow - 60, kRemNow - 30, false},
        {"seen before a later reminder", 14, kRemNow - 60, kRemNow - 600, true},
        {"passed this very second", 15, kRemNow, 0, true},
    };
    for (const TCase &c : cases)
        ASSERT_NE(Task(c.Num, c.Remind, c.Ack), nullptr) << c.Name;
    EXPECT_EQ(ReminderCount(), 0);
    // Made at sign-in, it looks at once; the next look is the first reminder ahead.
    TProgramTaskReminders raiser(Tasks);
    for (const TCase &c : cases)
        EXPECT_EQ(Announced(c.Num), c.Raised) << c.Name;
    EXPECT_EQ(ReminderCount(), 3);
    EXPECT_EQ(raiser.Announced().size(), 3u);
    EXPECT_EQ(raiser.Check(Now), kRemNow + 300);
    QTimer *point = raiser.Bus()->FindTimer(0);
    ASSERT_NE(point, nullptr);
    EXPECT_TRUE(point->isActive());
    EXPECT_EQ(point->interval(), 300 * 1000 + 500);

    // Looking again changes nothing: each is announced once.
    const Integer before = Informers()->Count();
    EXPECT_EQ(raiser.Check(Now + 1), kRemNow + 300);
    EXPECT_EQ(Informers()->Count(), before);
    EXPECT_EQ(ReminderCount(), 3);

    // The reminder ahead comes due at its time (the reminder point's look); with nothing
    // ahead the point comes back after two hours at the latest.
    Now = kRemNow + 300;
    raiser.Bus()->Perform(RM_TIMER_REMIND_UPDATE, Now, 0);
    EXPECT_TRUE(Announced(11));
    EXPECT_EQ(ReminderCount(), 4);
    Tasks->NotifyTaskChanged(nullptr);
    EXPECT_EQ(point->interval(), 7200 * 1000 + 500);
}

TEST_F(ProgramTaskRemindersTest, AReminderTakenOffMovedAheadOrSeenTakesItsNotificationDown)
{
    TTaskMsg *a = Task(20, kRemNow - 60, 0);
    TTaskMsg *b = Task(21, kRemNow - 60, 0);
    TTaskMsg *c = Task(22, kRemNow - 60, 0);
    ASSERT_TRUE(a && b && c);
    TProgramTaskReminders raiser(Tasks);
    ASSERT_EQ(ReminderCount(), 3);

    // Taken off (0), moved ahead: gone at once (the controller reports the change).
    ASSERT_TRUE(Tasks->SetTaskRemind(a, 0, true));
    EXPECT_FALSE(Announced(20));
    ASSERT_TRUE(Tasks->SetTaskRemind(b, Now + 90, true));
    EXPECT_FALSE(Announced(21));
    EXPECT_TRUE(Announced(22));
    EXPECT_EQ(raiser.Announced().size(), 1u);

    // Seen (as the window's activation keeps it): not announced again, neither now nor after
    // the list is read again.
    ASSERT_TRUE(Tasks->SetTaskRemindAck(c, Now));
    Tasks->NotifyTaskChanged(c);
    EXPECT_FALSE(Announced(22));
    Tasks->SetHistoryBridge(Db->Bridge());
    EXPECT_EQ(ReminderCount(), 0);
    EXPECT_TRUE(raiser.Announced().empty());

    // The reminder moved ahead comes due: announced; set again to another passed time
    // after the notice: announced again, still one notification.
    Now += 90;
    raiser.Bus()->Perform(RM_TIMER_REMIND_UPDATE, Now, 0);
    EXPECT_TRUE(Announced(21));
    TTaskMsg *seen = Tasks->Tasks().GetTaskByID(5, 22);
    ASSERT_NE(seen, nullptr);
    ASSERT_TRUE(Tasks->SetTaskRemind(seen, Now - 1, true));
    EXPECT_TRUE(Announced(22));
    EXPECT_EQ(ReminderCount(), 2);

    // Its notification removed as the task window does it: one removed.
    TTaskMsg *later = Tasks->Tasks().GetTaskByID(5, 21);
    ASSERT_NE(later, nullptr);
    ASSERT_TRUE(TTasksServices::Current()->RemoveTaskReminderInformers);
    EXPECT_EQ(TTasksServices::Current()->RemoveTaskReminderInformers(later), 1);
    EXPECT_EQ(TTasksServices::Current()->RemoveTaskReminderInformers(later), 0);
    EXPECT_FALSE(Announced(21));
}

} // namespace program_task_reminders_test
