// One user's tasks on each of his machines: 1001 signs in on one data folder, later on a
// second one, then on the first again, each time the whole program on its own folder. The
// tasks made before a machine signs in are on it whole (subject, people, stage), whoever
// made them and whichever of his machines saw them; a task that reaches him later through a
// message of its own (he was made a participant of a task between two others) is asked
// for and arrives whole, its earlier messages first.
#include "tests/program/TaskMembersProgram.h"

#include "TestDemoData.h"

namespace {

class TaskMachinesE2E : public programtest::TTaskMembersProgramTest
{
protected:
    // The task as a machine shows it: subject, author, customer, executor, stage.
    static std::string Whole(std::pair<Cardinal, Cardinal> aIds)
    {
        const TTaskMsg *t = Task(aIds);
        if (!t)
            return "<none>";
        return QStringLiteral("%1 | %2 %3 %4 | %5").arg(t->Subject).arg(t->SenderID).arg(t->CustomerID).arg(t->ExecutorID)
            .arg(GetTaskStatusName(t->Status())).toStdString();
    }
};

} // namespace

TEST_F(TaskMachinesE2E, TasksMadeBeforeAMachineSignsInAreOnItWhole)
{
    // The first machine: 1001 sets 1002 a task from it, and 1002 sets him one.
    ASSERT_NO_FATAL_FAILURE(SignIn(Folder(FFirst)));
    const auto mine = Post(1001, 0, 0, [](TXMLTaskMsg &x) {
        x.SetCustomerID(1001);
        x.SetExecutorID(1002);
        x.SetMsg(QStringLiteral("Обновить прайс-лист на сайте"));
    });
    const auto his = Post(1002, 0, 0, [](TXMLTaskMsg &x) {
        x.SetCustomerID(1002);
        x.SetExecutorID(1001);
        x.SetMsg(QStringLiteral("Подготовить предложение"));
    });
    ASSERT_NE(mine.second, 0u);
    ASSERT_NE(his.second, 0u);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Task(mine) && Task(his); }, 30000));
    FProgram.reset();

    // While no machine of 1001 is on: 1002 takes the first into work; 1001 (from a machine of
    // his that is not among these two) sets a third.
    ASSERT_NE(Post(1002, mine.first, mine.second, [](TXMLTaskMsg &x) { x.SetStatus(100); }).second, 0u);
    const auto third = Post(1001, 0, 0, [](TXMLTaskMsg &x) {
        x.SetCustomerID(1001);
        x.SetExecutorID(1003);
        x.SetMsg(QStringLiteral("Заказать картриджи"));
    });
    ASSERT_NE(third.second, 0u);

    // The second machine, new: every task, whole.
    ASSERT_NO_FATAL_FAILURE(SignIn(Folder(FSecond)));
    EXPECT_EQ(Whole(mine), "Обновить прайс-лист на сайте | 1001 1001 1002 | Выполнение");
    EXPECT_EQ(Whole(his), "Подготовить предложение | 1002 1002 1001 | Назначена");
    EXPECT_EQ(Whole(third), "Заказать картриджи | 1001 1001 1003 | Назначена");
    EXPECT_EQ(ControlTasks()->Tasks().Count(), 3);
    FProgram.reset();

    // 1002 finishes the task he had; then the first machine again: it has the change it
    // missed, and the task it never saw.
    ASSERT_NE(Post(1002, mine.first, mine.second, [](TXMLTaskMsg &x) { x.SetStatus(200); }).second, 0u);
    ASSERT_NO_FATAL_FAILURE(SignIn(Folder(FFirst)));
    EXPECT_EQ(Whole(mine), "Обновить прайс-лист на сайте | 1001 1001 1002 | Выполнено");
    EXPECT_EQ(Whole(third), "Заказать картриджи | 1001 1001 1003 | Назначена");
    EXPECT_EQ(HistoryRows(mine), 3);
}

TEST_F(TaskMachinesE2E, AMessageOfATaskNotKnownHereBringsTheWholeTask)
{
    ASSERT_NO_FATAL_FAILURE(SignIn(Folder(FFirst)));
    // A task between 1002 and 1003, moved on before 1001 hears of it.
    const auto task = Post(1002, 0, 0, [](TXMLTaskMsg &x) {
        x.SetCustomerID(1002);
        x.SetExecutorID(1003);
        x.SetMsg(QStringLiteral("Сверка с бухгалтерией"));
    });
    ASSERT_NE(Post(1003, task.first, task.second, [](TXMLTaskMsg &x) { x.SetStatus(96); }).second, 0u);
    EXPECT_EQ(Task(task), nullptr);
    // 1002 makes 1001 a participant: the message that reaches him names only the change.
    ASSERT_NE(Post(1002, task.first, task.second, [](TXMLTaskMsg &x) { x.SetSpectators(QStringLiteral("1001")); }).second,
              0u);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Task(task) != nullptr && ControlTasks()->WantedTasks().empty(); }, 30000));
    EXPECT_EQ(Whole(task), "Сверка с бухгалтерией | 1002 1002 1003 | Проработка");
    EXPECT_EQ(Task(task)->Spectators, std::vector<Integer>{1001});
    EXPECT_TRUE(Task(task)->IsMy());
    EXPECT_EQ(HistoryRows(task), 3);
    // Nothing is kept for him on the server: every message of the task was taken.
    EXPECT_TRUE(Settled());
}

// The demo's two tasks (1002 set 1001 one; 1001 set 1002 one, which 1002 took into work)
// are whole on a fresh machine of each of them, whichever of the two made the task.
TEST_F(TaskMachinesE2E, TheDemosTasksAreWholeForBothUsers)
{
    kyttest::AddDemoData(FServer);
    const auto demoTask = [](const QString &aStart) -> std::string {
        TControlTasks *t = ControlTasks();
        if (!t)
            return "<none>";
        for (int i = 0; i < t->Tasks().Count(); ++i) {
            const TTaskMsg *task = t->Tasks().Item(i);
            if (task->Subject.startsWith(aStart))
                return Whole({static_cast<Cardinal>(task->SerID), task->NumID});
        }
        return "<none>";
    };
    for (const auto &[folder, user] : {std::pair{&FFirst, 1001u}, std::pair{&FSecond, 1002u}}) {
        SCOPED_TRACE(user);
        ASSERT_NO_FATAL_FAILURE(SignIn(Folder(*folder), user));
        EXPECT_EQ(ControlTasks()->Tasks().Count(), 2);
        EXPECT_EQ(demoTask(QStringLiteral("Подготовить коммерческое")),
                  "Подготовить коммерческое предложение для ООО Альфа | 1002 1002 1001 | Назначена");
        EXPECT_EQ(demoTask(QStringLiteral("Обновить прайс-лист")), "Обновить прайс-лист на сайте | 1001 1001 1002 | Выполнение");
        FProgram.reset();
    }
}
