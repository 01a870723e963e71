// The conversation of a task as the signed-in program keeps it: another member sets a task,
// adds a par assigned to the program's user and takes it to 40%; the program's controller
// stores the messages, and the message model reads them back from the program's history
// database with their par state, people and change lines.
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskChangeText.h"
#include "ZUD/Tasks/Data/TaskOneMsg.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"

#include "tests/program/RawSession.h"
#include "tests/program/SignedInProgram.h"

namespace {

// The fixture adds nothing to the signed-in one it derives from. The test posts three messages
// over the other member's raw session, and the later two are addressed with ids the server
// returned for earlier ones. Delivery to the program is asynchronous, so the local history is
// polled before anything is read from it. Once the par's new state shows there, the whole
// conversation is loaded, and each change line is rebuilt from its message's stored XML.
class TaskMessagesE2E : public programtest::TSignedInProgramTest
{
};

TEST_F(TaskMessagesE2E, ParsOfATaskReadBackWithTheirStateAndChangeLines)
{
    TControlTasks *tasks = ControlTasks();
    ASSERT_NE(tasks, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([tasks] { return tasks->IsSubscribed(); }, 30000));

    programtest::TRawSession boss;
    ASSERT_TRUE(boss.Start(FServer.Port(), 1002));
    TXMLTaskMsg first;
    first.SetCustomerID(1002);
    first.SetExecutorID(1001);
    first.SetMsg(QStringLiteral("Отчёт"));
    // Zero task ids make this message start a new task, and the ids returned for it become the
    // task's own.
    const auto task = boss.Post(TASK_MSG_TYPE, MakeTaskMsgBuffer(0, 0, 1, QString(), first.GetXMLContent(), 0));
    ASSERT_NE(task.second, 0u);
    const Integer taskSer = static_cast<Integer>(task.first), taskNum = static_cast<Integer>(task.second);

    TXMLTaskMsg par;
    // The par has no ids until it is posted, so 0, 0 names the message being built; the progress
    // below uses the real ids.
    par.AddParNameTag(0, 0, QStringLiteral("1."));
    par.AddParExecutor(0, 0, 1001);
    par.SetMsg(QStringLiteral("собрать цифры"));
    const auto parIds = boss.Post(TASK_MSG_TYPE, MakeTaskMsgBuffer(taskSer, taskNum, 1, QString(), par.GetXMLContent(), 0));
    ASSERT_NE(parIds.second, 0u);
    const Integer parSer = static_cast<Integer>(parIds.first), parNum = static_cast<Integer>(parIds.second);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return LoadTaskOneMsg(parSer, parNum) != nullptr; }, 30000));

    TXMLTaskMsg progress;
    // 140 is the state whose change line reads "40%".
    progress.AddParStatusTag(parSer, parNum, 140);
    const auto progressIds =
        boss.Post(TASK_MSG_TYPE, MakeTaskMsgBuffer(taskSer, taskNum, 1, QString(), progress.GetXMLContent(), 0));
    ASSERT_NE(progressIds.second, 0u);
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            // The progress changes the state of the par's own message, so that one is reloaded on
            // each poll.
            const std::unique_ptr<TTaskOneMsg> m = LoadTaskOneMsg(parSer, parNum);
            return m && m->State() == 140;
        },
        30000));

    TTaskOneMsgContainer conversation;
    LoadTaskOneMsgs(taskSer, taskNum, conversation);
    // The progress counts as a message of its own, beside the task and the par.
    ASSERT_EQ(conversation.Count(), 3);
    EXPECT_TRUE(conversation.Items(0)->IsFirstMsg());
    TTaskOneMsg *stored = conversation.GetItemByParName(QStringLiteral("1."));
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->IsParNow());
    EXPECT_FALSE(stored->IsParDone());
    EXPECT_EQ(stored->ParExecutorID(), 1001);
    EXPECT_EQ(GetNextParNumber(&conversation), QStringLiteral("2."));
    QString status;
    // Only counts go in, so the par's 140 plays no part here.
    EXPECT_EQ(GetParStatusByCounts(1, 0, status), 100);

    // The change lines of the three messages.
    QStringList lines;
    for (int i = 0; i < conversation.Count(); ++i) {
        TTaskOneMsg *m = conversation.Items(i);
        TXMLTaskMsg xml;
        xml.LoadFromStr(m->MsgXMLTemp());
        QString change, text;
        MakeTaskChangeText(change, text, m, xml);
        // A message without text leaves nothing after the bar, as the 40% line below shows.
        lines << change + QLatin1Char('|') + text;
    }
    const QString parRef = QStringLiteral("[parnameID=%1:%2]").arg(parSer).arg(parNum);
    EXPECT_TRUE(lines.contains(QStringLiteral("заказчик \"[userID=1002]\", исполнитель \"[userID=1001]\"|Отчёт")))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("40% \"") + parRef + QStringLiteral("\"|")))
        << lines.join(QLatin1Char('\n')).toStdString();
}

} // namespace
