// The task conversation window's blinking offscreen: dates that passed blink on the shared
// blink clock (virtual timers and tick count), a new task flashes an inactive window and the
// user's activation stops it, the caption counts the other blinking tabs, the window icon
// follows the task's status.
#include "ZUD/Tasks/FormTaskTyping.h"
#include "tests/ZUD/Tasks/TaskTypingFixture.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/FormAddOns.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/SyncBlinker.h"
#include "SDK/IniFileEx.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskChangeSend.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/Tasks/TaskHeaderItems.h"
#include "ZUD/Tasks/TaskMsgTabs.h"
#include "ZUD/Tasks/TaskStageBar.h"
#include "ZUD/Tasks/TasksServices.h"
#include "ZUD/UIServices/ReminderPicker.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/DateTime.h"
#include "platform/Messages.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace task_typing_blink_test {

using namespace kyttest;

constexpr Integer kMe = 1001;
constexpr Integer kBoss = 1002;
constexpr Cardinal kLongAgo = 1000000000;  // 2001
constexpr Cardinal kFarAhead = 4000000000; // 2096

struct TaskTypingBlinkTest : tasktest::TTaskTypingFixture
{
    UInt64 Tick = 1000000 - 400; // a phase boundary (1000000 - 400 = 1428 * 700)

    ~TaskTypingBlinkTest() override
    {
        CloseTaskForms();
        SetVirtualTimers(false);
        SetTickCountOverride(nullptr);
    }
    void Advance(UINT aMs)
    {
        Tick += aMs;
        AdvanceVirtualTimers(aMs);
        QApplication::processEvents();
    }
};

TEST_F(TaskTypingBlinkTest, DatesThatPassedBlinkWithTheAlarmImageOnTheSharedClock)
{
    SetVirtualTimers(true);
    SetTickCountOverride([this] { return Tick; });
    struct Case
    {
        const char *What;
        Integer State, Status;
        Cardinal Begin, End, Start;
        TTaskBlinkTypes Types;
    };
    const std::vector<Case> cases = {
        {"work-out date passed", TASK_STATE_OPEN, 90, kLongAgo, kFarAhead, 0, tbtStudy},
        {"end date passed", TASK_STATE_OPEN, 100, 0, kLongAgo, 0, tbtDeadLine},
        {"both passed", TASK_STATE_OPEN, 96, kLongAgo, kLongAgo, 0, tbtStudy | tbtDeadLine},
        {"postponement ended", TASK_STATE_POSTPONED, 100, 0, 0, kLongAgo, tbtPostpone},
        {"work-out past its stage", TASK_STATE_OPEN, 100, kLongAgo, kFarAhead, 0, 0},
        {"done: the end date no longer counts", TASK_STATE_OPEN, 200, 0, kLongAgo, 0, 0},
        {"closed", TASK_STATE_CLOSED, 90, kLongAgo, kLongAgo, 0, 0},
        {"dates ahead", TASK_STATE_OPEN, 90, kFarAhead, kFarAhead, 0, 0},
    };
    TTaskMsg *task = AddTask(10, QStringLiteral("Отчёт"));
    TFormTaskTyping *f = ShowFormTaskTyping(task, nullptr);
    ASSERT_NE(f, nullptr);
    QApplication::processEvents();
    const Integer lit = GetAlarmImageIndex(1, 16);
    ASSERT_GE(lit, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        task->State = c.State;
        task->SetStatus(c.Status);
        task->DateBegin = c.Begin;
        task->DateEnd = c.End;
        task->DateStart = c.Start;
        f->Reload();
        EXPECT_EQ(f->TaskBlinkTypes(), c.Types);
        EXPECT_EQ(f->DeadLineBlink()->Enabled(), c.Types != 0);
        // The reminder blinks the window icon for anything but the work-out date.
        EXPECT_EQ(f->ReminderCmp()->BlinkCustom(), (c.Types & ~unsigned(tbtStudy)) != 0);
        TRFIButton *mark1 = f->StageBar()->Mark1Btn();
        TRFIButton *mark2 = f->StageBar()->Mark2Btn();
        // A mark that does not blink shows the coloured alarm clock with a date, the grey one without.
        EXPECT_TRUE((c.Types & tbtStudy) || mark1->ImageIndex() == GetAlarmImageIndex(c.Begin ? 1 : 0, 16));
        EXPECT_TRUE((c.Types & tbtDeadLine) || mark2->ImageIndex() == GetAlarmImageIndex(c.End ? 1 : 0, 16));
        // Two phases of the clock: the alarm image in the lit one, none in the other, on
        // whatever blinks; the rest keeps its image.
        const Integer mark1Still = mark1->ImageIndex();
        const Integer mark2Still = mark2->ImageIndex();
        for (int phase = 0; phase < 2; ++phase) {
            Advance(phase == 0 ? TSyncBlinker::kFirstBlinkMs : TSyncBlinker::kPhaseMs + 1);
            if (!c.Types) {
                EXPECT_EQ(mark1->ImageIndex(), mark1Still);
                EXPECT_EQ(mark2->ImageIndex(), mark2Still);
                continue;
            }
            const bool on = (Tick / TSyncBlinker::kPhaseMs) % 2 == 0;
            const Integer shown = on ? lit : -1;
            EXPECT_EQ(mark1->ImageIndex(), (c.Types & tbtStudy) ? shown : mark1Still) << phase;
            EXPECT_EQ(mark2->ImageIndex(), (c.Types & tbtDeadLine) ? shown : mark2Still) << phase;
        }
    }
}

TEST_F(TaskTypingBlinkTest, ANewTaskFlashesAnInactiveWindowTheCaptionCountsItAndActivationStopsIt)
{
    QWidget elsewhere;
    TTaskMsg *a = AddTask(10, QStringLiteral("Отчёт"));
    TTaskMsg *b = AddTask(11, QStringLiteral("Смета"));
    TFormTaskTyping *f = ShowFormTaskTyping(a, nullptr);
    ASSERT_NE(f, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(f->Caption(), QStringLiteral("Отчёт №A10"));
    // The window icon is the task's status picture.
    EXPECT_FALSE(f->Icon().Empty());
    ActivateElsewhere(elsewhere);
    EXPECT_FALSE(f->BlinkCtrl()->Blinking());

    // A new task comes in and opens in the background: the window flashes, its tab shows an
    // unread message and the caption counts it.
    b->IsNew = true;
    ASSERT_EQ(ShowFormTaskTyping(b, nullptr, true, QString(), QString(), true), f);
    EXPECT_TRUE(f->BlinkCtrl()->Blinking());
    ASSERT_EQ(f->TaskTabs()->Count(), 2);
    EXPECT_EQ(f->TaskTabs()->GetTabByTaskMsg(b)->CountUnreadMessages(), 1);
    EXPECT_EQ(f->Task(), a);
    EXPECT_EQ(f->Caption(), QStringLiteral("(1) Отчёт №A10"));

    // The user comes back: the flashing stops; the other tab still waits.
    ActivateWindow(f);
    EXPECT_FALSE(f->BlinkCtrl()->Blinking());
    EXPECT_FALSE(a->IsNew);
    EXPECT_TRUE(b->IsNew);

    // He opens the new task's tab: it is read and nothing blinks any more.
    TWTTaskMsgTabs *tabs = f->TaskTabs();
    tabs->EnsureLayout();
    const TRect r = tabs->TabRect(tabs->GetTabByTaskMsg(b)->ItemIndex());
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    QTest::mouseMove(tabs->Widget(), at);
    QTest::mouseClick(tabs->Widget(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
    EXPECT_EQ(f->Task(), b);
    EXPECT_FALSE(b->IsNew);
    EXPECT_EQ(f->Caption(), QStringLiteral("Смета №A11"));

    // A task that becomes new while the user is away flashes the window again; once it is
    // read elsewhere the flashing stops.
    ActivateElsewhere(elsewhere);
    Tasks->SetTaskIsNew(a, true, true);
    QApplication::processEvents();
    EXPECT_TRUE(f->BlinkCtrl()->Blinking());
    EXPECT_EQ(f->Caption(), QStringLiteral("(1) Смета №A11"));
    Tasks->SetTaskIsNew(a, false, true);
    QApplication::processEvents();
    EXPECT_FALSE(f->BlinkCtrl()->Blinking());
    EXPECT_EQ(f->Caption(), QStringLiteral("Смета №A11"));
}

} // namespace task_typing_blink_test
