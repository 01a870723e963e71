// The task list's state filter: the buttons it puts down, the attention marks, the extra
// row that follows the hung tasks and deadlines, and the search text.
#include "ZUD/Tasks/Data/TaskStateFilter.h"

#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

// Drives the task list's state filter with no window. The fixture connects the filter's callbacks
// to plain members, so each test calls the filter and then reads what it told the buttons, the
// search box and the list. Counters show how often the list was refreshed and whether listeners
// heard of the new states beforehand. The last test adds a real task store on a temporary folder
// with a clock it controls, because the hung tasks are worked out from stored messages and the
// current time.
constexpr Cardinal kFilterNow = 1700000000;

struct TaskStateFilterTest : ::testing::Test
{
    TaskStateFilterTest()
    {
        filter.SetButtonDown = [this](TStateSetItem s, bool d) { down[s] = d; };
        filter.SetButtonImage = [this](TStateSetItem s, const QString &i) { images[s] = i; };
        filter.SetButtonColor = [this](TStateSetItem s, int c) { colors[s] = c; };
        filter.SetButtonVisible = [this](TStateSetItem s, bool v) { visible[s] = v; };
        filter.SetExtraRowVisible = [this](bool v) { extraRow = v; };
        filter.SetTasksButtonChecked = [this](bool c) { hotChecked = c; };
        filter.SetSearch = [this](const QString &t, bool a) { search = t, searchOn = a; };
        filter.CancelOtherFilters = [this] { ++cancelled; };
        filter.FilterChanged = [this] { ++refilters; };
        // Copies the refresh counter at the moment the state is raised, which lets a test prove
        // the order of the two callbacks: 0 means that no refresh had happened yet.
        filter.OnFilterState = [this](TStateSet s) { raised = s, refiltersWhenRaised = refilters; };
    }
    TTaskStateFilter filter;
    std::map<TStateSetItem, bool> down, visible;
    std::map<TStateSetItem, QString> images;
    std::map<TStateSetItem, int> colors;
    // searchOn starts true and the search text starts as a marker, so an expected false or empty
    // string can only come from a callback.
    bool extraRow = false, hotChecked = false, searchOn = true;
    QString search = QStringLiteral("<unset>");
    int cancelled = 0, refilters = 0, refiltersWhenRaised = -1;
    TStateSet raised = 0;
};

TEST_F(TaskStateFilterTest, HighlightingMarksTheButtonAndTheHotBar)
{
    filter.SetHighlightStates(StateBit(ssDraft));
    EXPECT_EQ(images[ssDraft], QStringLiteral("MARK_UNDER"));
    EXPECT_TRUE(hotChecked);
    filter.SetHighlightStates(StateBit(ssDraft) | StateBit(ssHung));
    // The two states are marked differently: the draft button gets an image, the hung button a
    // colour, with -1 as the colour once the mark is taken off.
    EXPECT_EQ(colors[ssHung], 0xFFFFCE);
    filter.SetHighlightStates(0);
    EXPECT_EQ(images[ssDraft], QString());
    EXPECT_EQ(colors[ssHung], -1);
    EXPECT_FALSE(hotChecked);
    EXPECT_EQ(StateButtonName(ssDraft), QStringLiteral("sbDraft"));
    EXPECT_EQ(StateButtonHint(ssDraft), QStringLiteral("Черновики"));
    EXPECT_EQ(StateButtonCaption(ssHung), QStringLiteral("Есть зависшие задачи!"));
}

TEST_F(TaskStateFilterTest, StatesAndSearchText)
{
    filter.ShowTasksByStateAndText(QStringLiteral("  отчёт "), StateBit(ssClosed), true);
    EXPECT_EQ(raised, StateBit(ssClosed));
    EXPECT_EQ(refiltersWhenRaised, 0); // raised before the list changes
    EXPECT_EQ(filter.ShownStates(), StateBit(ssClosed));
    // Opened is what the filter showed before this first call, which makes it the starting state.
    EXPECT_EQ(filter.PreviousStates(), StateBit(ssOpened));
    EXPECT_TRUE(down[ssClosed]);
    EXPECT_FALSE(down[ssOpened]);
    EXPECT_EQ(search, QStringLiteral("отчёт"));
    EXPECT_TRUE(searchOn);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(refilters, 1); // one update for the lot
    // A text of spaces alone trims to nothing and turns the search off. Going from closed back to
    // opened leaves the previous states at opened, not closed.
    filter.ShowTasksByStateAndText(QStringLiteral("   "), StateBit(ssOpened), false);
    EXPECT_EQ(search, QString());
    EXPECT_FALSE(searchOn);
    EXPECT_EQ(filter.PreviousStates(), StateBit(ssOpened));

    TTaskMsg task;
    task.SetStatus(100);
    EXPECT_TRUE(filter.Accepts(task, kFilterNow));
    task.State = TASK_STATE_DRAFT;
    EXPECT_FALSE(filter.Accepts(task, kFilterNow));
    // One task, two answers: postponed with its end one second past, it is refused while opened
    // tasks are shown and accepted once the deadline state is chosen.
    task.State = TASK_STATE_POSTPONED;
    task.DateEnd = kFilterNow - 1;
    EXPECT_FALSE(filter.Accepts(task, kFilterNow));
    filter.SetShownStates(StateBit(ssDeadline));
    EXPECT_TRUE(filter.Accepts(task, kFilterNow));
}

TEST_F(TaskStateFilterTest, TheExtraRowFollowsTheHungTasks)
{
    QTemporaryDir dir;
    THistoryDatabase db;
    db.OnUserChanged(dir.path(), 1001, false);
    TControlTasks tasks;
    tasks.SetCurrentUserID(1001);
    Cardinal now = kFilterNow;
    // Captured by reference, so assigning to now later moves the store's clock without setting it
    // again.
    tasks.Clock = [&now] { return now; };
    tasks.SetHistoryBridge(db.Bridge());
    TXMLTaskMsg x;
    x.SetExecutorID(1001);
    x.SetMsg(QStringLiteral("старая"));
    QString error;
    // Root 0:0 makes this a task of its own, sent by 1002 to the current user. It is dated 30
    // days, 2592000 seconds, before the clock, old enough to count as hung.
    ASSERT_TRUE(tasks.StoreTaskMessage(5, 100, 1002, kFilterNow - 30 * 86400,
                                       MakeTaskMsgBuffer(0, 0, 1, QString(), x.GetXMLContent(), 0), error));
    ASSERT_EQ(tasks.HungTasks().size(), 1u);
    filter.UpdateStateHighlight(tasks);
    EXPECT_TRUE(visible[ssHung]);
    EXPECT_FALSE(visible[ssDeadline]);
    EXPECT_TRUE(extraRow);
    filter.SetShownStates(StateBit(ssOpened) | StateBit(ssHung));
    filter.SetHighlightStates(StateBit(ssHung));

    // The task moves on: no hung task is left, the list stops showing them.
    now = kFilterNow + 10;
    TXMLTaskMsg reply;
    reply.SetMsg(QStringLiteral("готово"));
    ASSERT_TRUE(tasks.StoreTaskMessage(5, 101, 1001, kFilterNow,
                                       MakeTaskMsgBuffer(5, 100, 1, QString(), reply.GetXMLContent(), 0), error));
    ASSERT_TRUE(tasks.HungTasks().empty());
    // Taken here because the earlier calls may have refreshed the list too; only the refresh
    // caused by the next update is to be counted.
    const int before = refilters;
    // This one call has to drop the hung state from both the shown and the highlighted sets and
    // hide the row, yet refresh the list once.
    filter.UpdateStateHighlight(tasks);
    EXPECT_EQ(filter.ShownStates(), StateBit(ssOpened));
    EXPECT_EQ(filter.HighlightStates(), 0);
    EXPECT_FALSE(visible[ssHung]);
    EXPECT_FALSE(extraRow);
    EXPECT_FALSE(down[ssHung]);
    EXPECT_FALSE(hotChecked);
    EXPECT_EQ(refilters, before + 1);
    // Detaches the store while the database that owns the bridge still exists.
    tasks.SetHistoryBridge(nullptr);
}

} // namespace
