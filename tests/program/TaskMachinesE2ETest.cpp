// One user's tasks on each of his machines: 1001 signs in on one data folder, later on a
// second one, then on the first again, each time the whole program on its own folder. The
// tasks made before a machine signs in are on it whole (subject, people, stage), whoever
// made them and whichever of his machines saw them; a task that reaches him later through a
// message of its own (he was made a participant of a task between two others) is asked
// for and arrives whole, its earlier messages first.
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"

#include "program/KYTApplication.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "tests/program/ProgramServerData.h"
#include "tests/program/RawSession.h"
#include "tests/support/TestUtil.h"

#include "TestServer.h"

#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

namespace {

class TaskMachinesE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FFirst.isValid());
        ASSERT_TRUE(FSecond.isValid());
        ASSERT_TRUE(programtest::StartServerForData(FServer, Folder(FFirst), {1001u, 1002u, 1003u}));
        kyttest::WriteAll(Folder(FSecond) + QStringLiteral("kyt-center.ini"),
                          kyttest::ReadAll(Folder(FFirst) + QStringLiteral("kyt-center.ini")));
    }
    void TearDown() override
    {
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }
    static QString Folder(const QTemporaryDir &aDir) { return aDir.path() + QLatin1Char('/'); }
    // 1001 signs in on the machine of aFolder; his task controller has taken what the server
    // kept for him.
    void SignIn(const QString &aFolder)
    {
        FProgram.reset();
        SetCommandLineParams({QStringLiteral("-DBPATH=") + aFolder});
        FProgram = std::make_unique<TKYTApplication>();
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true,
                    aFolder + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        // The task controller subscribes soon after the session is online (the program waits
        // longer, to let the first statuses pass).
        if (TOnlineClient *session = OnlineClient())
            session->SubscribeDelayMs = 300;
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_TRUE(kyttest::WaitUntil([] { return GetIsClientOnline(); }, 60000));
        ASSERT_TRUE(kyttest::WaitUntil(
            [] {
                TControlTasks *t = ControlTasks();
                return t && t->IsSubscribed() && !t->GetIsBusy() && t->WantedTasks().empty();
            },
            60000));
    }
    // Posts a task message as aUser from a machine of his own; its ids.
    std::pair<Cardinal, Cardinal> Post(Cardinal aUser, Cardinal aRootSer, Cardinal aRootNum,
                                       const std::function<void(TXMLTaskMsg &)> &aFill)
    {
        programtest::TRawSession session;
        EXPECT_TRUE(session.Start(FServer.Port(), aUser));
        TXMLTaskMsg x;
        aFill(x);
        return session.Post(TASK_MSG_TYPE, MakeTaskMsgBuffer(static_cast<Integer>(aRootSer), static_cast<Integer>(aRootNum),
                                                             1, QString(), x.GetXMLContent(), 0));
    }
    static const TTaskMsg *Task(std::pair<Cardinal, Cardinal> aIds)
    {
        TControlTasks *t = ControlTasks();
        return t ? t->Tasks().GetTaskByID(static_cast<Integer>(aIds.first), aIds.second) : nullptr;
    }
    // The task as a machine shows it: subject, author, customer, executor, stage.
    static std::string Whole(std::pair<Cardinal, Cardinal> aIds)
    {
        const TTaskMsg *t = Task(aIds);
        if (!t)
            return "<none>";
        return QStringLiteral("%1 | %2 %3 %4 | %5").arg(t->Subject).arg(t->SenderID).arg(t->CustomerID).arg(t->ExecutorID)
            .arg(GetTaskStatusName(t->Status())).toStdString();
    }

    QTemporaryDir FFirst;
    QTemporaryDir FSecond;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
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
    EXPECT_EQ(GetHistoryDBBridge()->ExecuteGetOneInt(
                  QStringLiteral("SELECT COUNT(*) FROM HISTORY WHERE MSG_TASK_SERID=? AND MSG_TASK_NUMID=?"), -1,
                  {qint64(mine.first), qint64(mine.second)}),
              3);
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
    EXPECT_EQ(GetHistoryDBBridge()->ExecuteGetOneInt(
                  QStringLiteral("SELECT COUNT(*) FROM HISTORY WHERE MSG_TASK_SERID=? AND MSG_TASK_NUMID=?"), -1,
                  {qint64(task.first), qint64(task.second)}),
              3);
    // Nothing is kept for him on the server: every message of the task was taken.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return FServer.Store().PendingFor(1001).empty(); }, 30000));
}
