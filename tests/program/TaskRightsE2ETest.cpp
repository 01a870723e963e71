// Who may change a task, on both sides: the window of 1001's program offers him only the
// changes of his role (a participant's stage bar does not verify or close, an executor's
// "Проверен" of his own done par is not his to tick), and his program takes a received
// change only from a sender whose role may make it. Forged changes, each posted straight on
// the sender's own session: a participant's "Проверено" and closing, the executor verifying
// his own par, and a person taken off the task changing it (refused by the server too).
#include "tests/program/TaskMembersProgram.h"

#include "SDK/RichView/RFIButton.h"
#include "ZUD/Tasks/Data/TaskOneMsg.h"
#include "ZUD/Tasks/FormTaskTyping.h"
#include "ZUD/Tasks/MonsterTaskView.h"
#include "ZUD/Tasks/TaskHeaderItems.h"
#include "ZUD/Tasks/TaskMsgItems.h"
#include "ZUD/Tasks/TaskStageBar.h"
#include "ZUD/Tasks/TasksServices.h"
#include "platform/ui/Menus.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <functional>

namespace {

class TaskRightsE2E : public programtest::TTaskMembersProgramTest
{
protected:
    // A task 1002 sets, with its people, whose participants manage its pars; and one par of
    // it, made by 1002 and done by its executor.
    struct TMadeTask
    {
        std::pair<Cardinal, Cardinal> Task;
        std::pair<Cardinal, Cardinal> Par;
    };
    TMadeTask MakeTask(Integer aCustomer, Integer aExecutor, const QString &aParticipants)
    {
        TMadeTask made;
        made.Task = Post(static_cast<Cardinal>(aCustomer), 0, 0, [&](TXMLTaskMsg &x) {
            x.SetCustomerID(aCustomer);
            x.SetExecutorID(aExecutor);
            x.SetSpectators(aParticipants);
            x.SetExRight(8);
            x.SetStatus(100);
            x.SetMsg(QStringLiteral("Проверить договоры"));
        });
        made.Par = Post(static_cast<Cardinal>(aCustomer), made.Task.first, made.Task.second, [](TXMLTaskMsg &x) {
            x.AddParNameTag(0, 0, QStringLiteral("1."));
            x.SetMsg(QStringLiteral("договор с Альфой"));
        });
        const auto par = made.Par;
        Post(static_cast<Cardinal>(aExecutor), made.Task.first, made.Task.second, [par](TXMLTaskMsg &x) {
            x.AddParStatusTag(static_cast<Integer>(par.first), static_cast<Integer>(par.second), PAR_STATUS_DONE);
        });
        return made;
    }
    static Integer ParStatus(std::pair<Cardinal, Cardinal> aPar)
    {
        return GetHistoryDBBridge()->ExecuteGetOneInt(QStringLiteral("SELECT MSG_PAR_STATUS FROM HISTORY WHERE MSG_SERID=? AND MSG_NUMID=?"),
                                                      -1, {qint64(aPar.first), qint64(aPar.second)});
    }
    // The messages 1001 has sent since aCount of them were in the server's history.
    size_t SentBy1001()
    {
        return FServer.Store()
            .Messages(TASK_MSG_TYPE, [](const kyttest::TStoredMessage &m) { return m.Sender == 1001 && m.Recipient == 1001; })
            .size();
    }
    // A real click on an item of a rich-item view (scrolled to it first).
    static void ClickItem(TRFControl *aView, TRFItem *aItem)
    {
        aView->Format(false);
        aView->ScrollToItem(aItem, false, 0);
        QApplication::processEvents();
        const TRect r = aItem->ItemRect(true);
        const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - aView->ScrollY());
        QTest::mouseMove(aView->Widget(), at);
        QTest::mouseClick(aView->Widget(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
    }
    static TRFIButton *FindButton(TRFItems *aItems, const QString &aTag)
    {
        for (Integer i = 0; i < aItems->Count(); ++i) {
            TRFItem *item = aItems->GetItemByIndex(i);
            if (auto *b = dynamic_cast<TRFIButton *>(item); b && b->StrTag() == aTag)
                return b;
            if (auto *sub = dynamic_cast<TRFItems *>(item))
                if (TRFIButton *found = FindButton(sub, aTag))
                    return found;
        }
        return nullptr;
    }
    static TFormTaskTyping *OpenWindow(std::pair<Cardinal, Cardinal> aTask)
    {
        TTasksServices::Required().OpenTask(GetTaskNumberStr(static_cast<Integer>(aTask.first), aTask.second));
        if (!kyttest::WaitUntil([] { return TaskTypingForms().size() == 1; }))
            return nullptr;
        TFormTaskTyping *w = TaskTypingForms().front();
        return kyttest::WaitUntil([w] { return w->MonsterView()->LoadsApplied() >= 1; }, 30000) ? w : nullptr;
    }
};

} // namespace

TEST_F(TaskRightsE2E, ForgedChangesAreRefusedByTheProgramAndAPersonTakenOffByTheServer)
{
    ASSERT_NO_FATAL_FAILURE(SignIn(Folder(FFirst)));
    // 1001 sets the task himself (from another machine of his): 1002 its executor, 1003 a
    // participant.
    const TMadeTask t = MakeTask(1001, 1002, QStringLiteral("1003"));
    ASSERT_NE(t.Par.second, 0u);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Task(t.Task) && ParStatus(t.Par) == PAR_STATUS_DONE; }, 30000));
    ASSERT_TRUE(Settled());
    const int rows = HistoryRows(t.Task);
    ASSERT_EQ(rows, 3);

    const struct
    {
        const char *What;
        Cardinal Sender;
        std::function<void(TXMLTaskMsg &)> Change;
    } forged[] = {
        {"a participant verifies the task", 1003, [](TXMLTaskMsg &x) { x.SetStatus(210); }},
        {"a participant closes it", 1003, [](TXMLTaskMsg &x) { x.SetState(TASK_STATE_CLOSED); }},
        {"the executor verifies his own par", 1002,
         [&t](TXMLTaskMsg &x) {
             x.AddParStatusTag(static_cast<Integer>(t.Par.first), static_cast<Integer>(t.Par.second), PAR_STATUS_TESTED);
         }},
    };
    for (const auto &f : forged) {
        SCOPED_TRACE(f.What);
        // The server lets a member of the task through: the role is the program's to judge.
        ASSERT_NE(Post(f.Sender, t.Task.first, t.Task.second, f.Change).second, 0u);
        ASSERT_TRUE(Settled());
        EXPECT_EQ(HistoryRows(t.Task), rows);
        EXPECT_EQ(Task(t.Task)->Status(), 100);
        EXPECT_EQ(Task(t.Task)->State, TASK_STATE_OPEN);
        EXPECT_EQ(ParStatus(t.Par), PAR_STATUS_DONE);
    }
    // What their roles allow still goes: the participant's word, the customer's verification.
    ASSERT_NE(Post(1003, t.Task.first, t.Task.second, [](TXMLTaskMsg &x) { x.SetMsg(QStringLiteral("Посмотрел")); }).second, 0u);
    ASSERT_NE(Post(1001, t.Task.first, t.Task.second, [&t](TXMLTaskMsg &x) {
                  x.AddParStatusTag(static_cast<Integer>(t.Par.first), static_cast<Integer>(t.Par.second), PAR_STATUS_TESTED);
                  x.SetStatus(210);
              }).second,
              0u);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Task(t.Task)->Status() == 210; }, 30000));
    EXPECT_EQ(ParStatus(t.Par), PAR_STATUS_TESTED);
    EXPECT_EQ(HistoryRows(t.Task), rows + 2);

    // 1001 takes 1003 off the task; whatever 1003 sends of it then, the server refuses.
    ASSERT_NE(Post(1001, t.Task.first, t.Task.second, [](TXMLTaskMsg &x) { x.SetSpectators(QString()); }).second, 0u);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Task(t.Task)->Spectators.empty(); }, 30000));
    EXPECT_EQ(Post(1003, t.Task.first, t.Task.second, [](TXMLTaskMsg &x) { x.SetMsg(QStringLiteral("А я ещё тут")); }),
              (std::pair<Cardinal, Cardinal>{0, 0}));
    EXPECT_EQ(Post(1003, t.Task.first, t.Task.second, [](TXMLTaskMsg &x) { x.SetStatus(96); }),
              (std::pair<Cardinal, Cardinal>{0, 0}));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(HistoryRows(t.Task), rows + 3);
    EXPECT_EQ(Task(t.Task)->Status(), 210);
}

TEST_F(TaskRightsE2E, TheWindowOffersNoChangeItsUsersRoleMayNotMake)
{
    ASSERT_NO_FATAL_FAILURE(SignIn(Folder(FFirst)));
    // 1001 the executor of a task whose participants manage its pars; his par is done.
    const TMadeTask mine = MakeTask(1002, 1001, QStringLiteral("1003"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Task(mine.Task) && ParStatus(mine.Par) == PAR_STATUS_DONE; }, 30000));
    ASSERT_TRUE(Settled());
    const size_t sent = SentBy1001();

    TFormTaskTyping *w = OpenWindow(mine.Task);
    ASSERT_NE(w, nullptr);
    QStringList told;
    w->Notice = [&told](const QString &aText) { told << aText; };
    // "Проверен" under his own done par: not his to tick.
    TRFIButton *tested = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return (tested = FindButton(w->MonsterView()->Items(), kTaskActTested)) != nullptr; }));
    EXPECT_FALSE(tested->Enabled());
    ClickItem(w->MonsterView(), tested);
    // Nor the stage bar's "Проверено"; its "Выполнено" is.
    TRFITaskStageBar *bar = w->StageBar();
    TRFIButton *verified = nullptr;
    for (Integer i = 0; i < bar->CountStageBtn(); ++i)
        if (bar->GetStageBtnByIndex(i)->IntTag() == 210)
            verified = bar->GetStageBtnByIndex(i);
    ASSERT_NE(verified, nullptr);
    EXPECT_FALSE(verified->Enabled());
    ClickItem(w->Header(), verified);
    QTest::qWait(300);
    EXPECT_EQ(SentBy1001(), sent);
    EXPECT_EQ(ParStatus(mine.Par), PAR_STATUS_DONE);
    EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('|')).toStdString();
    w->Close();
    ASSERT_TRUE(kyttest::WaitUntil([] { return TaskTypingForms().empty(); }));

    // 1001 a participant of another: no stage of it is his, nor closing it.
    const TMadeTask theirs = MakeTask(1002, 1003, QStringLiteral("1001"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Task(theirs.Task) && ParStatus(theirs.Par) == PAR_STATUS_DONE; }, 30000));
    ASSERT_TRUE(Settled());
    w = OpenWindow(theirs.Task);
    ASSERT_NE(w, nullptr);
    bar = w->StageBar();
    for (Integer i = 0; i < bar->CountStageBtn(); ++i)
        EXPECT_FALSE(bar->GetStageBtnByIndex(i)->Enabled()) << bar->GetStageBtnByIndex(i)->IntTag();
    TMenuItem *close = w->MenuItem(QStringLiteral("miCloseTask"));
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(close->Visible() && close->Enabled());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return (tested = FindButton(w->MonsterView()->Items(), kTaskActTested)) != nullptr; }));
    EXPECT_FALSE(tested->Enabled());
    w->Close();
    ASSERT_TRUE(kyttest::WaitUntil([] { return TaskTypingForms().empty(); }));
}
