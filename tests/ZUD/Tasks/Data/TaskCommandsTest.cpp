// The commands of a task's conversation window as tables: what each asks and tells, and the
// change message it makes.
#include "ZUD/Tasks/Data/TaskCommands.h"

#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TaskOneMsg.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"

#include <QStringList>

#include <memory>

#include <gtest/gtest.h>

namespace task_commands_test {

constexpr Integer kMe = 1001;
constexpr Integer kOther = 1002;
constexpr Integer kThird = 1003;

TTaskMsg MakeTask(Integer aStatus, Integer aState = TASK_STATE_OPEN)
{
    TTaskMsg t(1, 40);
    t.SetStatus(aStatus);
    t.State = aState;
    t.IsMyIsWasMy = 1;
    t.CustomerID = kOther;
    t.ExecutorID = kMe;
    return t;
}

// Records what a command told and asked; answers the questions in order.
struct TScript
{
    QStringList Told;
    QStringList Asked;
    std::vector<TTaskAnswer> Answers;
    TTaskCommandContext Context(const TTaskMsg &aTask, Word aRights)
    {
        TTaskCommandContext c;
        c.Task = &aTask;
        c.Rights = aRights;
        c.UserID = kMe;
        c.Notice = [this](const QString &aText) { Told << aText; };
        c.Ask = [this](const QString &aText, TTaskQuestion) {
            Asked << aText;
            if (Answers.empty())
                return taCancel;
            const TTaskAnswer a = Answers.front();
            Answers.erase(Answers.begin());
            return a;
        };
        return c;
    }
};

std::unique_ptr<TTaskOneMsg> MakePar(Cardinal aNum, const QString &aName, Integer aStatus, Integer aExecutor = 0,
                                     Integer aCurrent = 0)
{
    auto m = std::make_unique<TTaskOneMsg>();
    m->FSerID = 1;
    m->FNumID = aNum;
    m->FParInfo = std::make_unique<TTaskOneParInfo>();
    m->FParInfo->FParName = aName;
    m->FParInfo->FStatus = aStatus;
    m->FParInfo->FParExecutorID = aExecutor;
    m->FParInfo->FParCurrExecID = aCurrent;
    return m;
}

TEST(TaskCommands, ComposerSendTable)
{
    struct Row
    {
        const char *Name;
        QString Text;
        bool AsPar;
        Integer State;
        Word Rights;
        std::vector<TTaskAnswer> Answers;
        bool Sent;
        QString Told;
        Integer SentState; // -1: no state tag
    };
    const std::vector<Row> rows = {
        {"blank", QStringLiteral("  [b] [/b] "), false, 0, 0, {}, false, QStringLiteral("Не указано сообщение"), -1},
        {"plain", QStringLiteral(" Привет "), false, 0, 0, {}, true, {}, -1},
        {"closed, reopened", QStringLiteral("x"), false, TASK_STATE_CLOSED, 0, {taYes}, true, {}, 0},
        {"closed, declined", QStringLiteral("x"), false, TASK_STATE_CLOSED, 0, {taCancel}, false, {}, -1},
        {"postponed, activated", QStringLiteral("x"), false, TASK_STATE_POSTPONED, 0, {taYes}, true, {}, 0},
        {"postponed, kept", QStringLiteral("x"), false, TASK_STATE_POSTPONED, 0, {taNo}, true, {}, -1},
        {"par without rights", QStringLiteral("x"), true, 0, 0, {}, false,
         QStringLiteral("У Вас нет прав создавать пункты задачи. Обратитесь к заказчику"), -1},
        {"par", QStringLiteral("x"), true, 0, hpEditParsAllow, {}, true, {}, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        TTaskMsg task = MakeTask(125, row.State);
        TScript s;
        s.Answers = row.Answers;
        bool focused = false;
        TComposerSendInput in;
        in.Text = row.Text;
        in.AsPar = row.AsPar;
        in.FocusComposer = [&focused] { focused = true; };
        in.AskPar = [](QString &aName, Integer &aExec) {
            aName = QStringLiteral("3.");
            aExec = kThird;
            return true;
        };
        in.StatusWithNewPar = [](QString &aLog) {
            aLog = QStringLiteral("1/3");
            return 133;
        };
        TXMLTaskMsg xml;
        EXPECT_EQ(MakeComposerSendXML(s.Context(task, row.Rights), in, xml), row.Sent);
        EXPECT_EQ(s.Told.join(QLatin1Char('|')), row.Told);
        EXPECT_EQ(focused, row.Text.startsWith(QLatin1Char(' ')) && row.Text.contains(QLatin1Char('[')));
        if (!row.Sent)
            continue;
        EXPECT_EQ(xml.Msg(), row.Text.trimmed());
        EXPECT_EQ(xml.Has(xtt_state) ? xml.State() : -1, row.SentState);
        EXPECT_FALSE(xml.Has(xtt_subscribe));
        if (row.AsPar) {
            EXPECT_EQ(xml.ParName(), QStringLiteral("3."));
            EXPECT_EQ(xml.ParExecutorID(), kThird);
            EXPECT_EQ(xml.Status(), 133);
            EXPECT_EQ(xml.ParLog(), QStringLiteral("1/3"));
        }
    }
    // A task the user does not follow yet: he subscribes with his message; watching comes back on.
    TTaskMsg foreign = MakeTask(125);
    foreign.IsMyIsWasMy = 0;
    TScript s;
    TTaskCommandContext c = s.Context(foreign, 0);
    c.WatchOff = true;
    TComposerSendInput in;
    in.Text = QStringLiteral("Подключаюсь");
    TXMLTaskMsg xml;
    ASSERT_TRUE(MakeComposerSendXML(c, in, xml));
    EXPECT_TRUE(xml.Has(xtt_subscribe));
    EXPECT_TRUE(xml.Has(xtt_watch_on));
}

TEST(TaskCommands, StageClickTable)
{
    TTaskOneMsgContainer msgs;
    msgs.Add(MakePar(50, QStringLiteral("1."), 200).release());
    msgs.Add(MakePar(51, QStringLiteral("2."), 200).release());
    msgs.Add(MakePar(52, QStringLiteral("3."), 100).release());
    struct Row
    {
        const char *Name;
        Integer Key;
        Integer Pars, Done;
        Integer Customer, Executor;
        bool Ctrl;
        std::vector<TTaskAnswer> Answers;
        TStageClickOutcome Outcome;
        QString Told;
        QString Asked;
        QString ParsXML;
    };
    const QString markAll = QStringLiteral("Отметить все пункты выполненными?");
    const std::vector<Row> rows = {
        {"2 of 3 as customer", 200, 3, 2, kMe, kOther, false, {}, scoNothing, QStringLiteral("Не все пункты выполнены"),
         {}, {}},
        {"2 of 3 as executor, yes", 200, 3, 2, kOther, kMe, false, {taYes}, scoSend, {}, markAll,
         QStringLiteral("<parstatus id=\"1:52\">200</parstatus>\r\n")},
        {"2 of 3 as executor, no", 200, 3, 2, kOther, kMe, false, {taNo}, scoNothing, {}, markAll, {}},
        {"210 with Ctrl", 210, 0, 0, kMe, kOther, true, {}, scoSend, {}, {}, {}},
        {"210, No", 210, 0, 0, kMe, kOther, false, {taNo}, scoSend, {}, QStringLiteral("Закрыть задачу?"), {}},
        {"210, Yes", 210, 0, 0, kMe, kOther, false, {taYes}, scoDoneTestedDialog, {}, QStringLiteral("Закрыть задачу?"), {}},
        {"210, Cancel", 210, 0, 0, kMe, kOther, false, {taCancel}, scoNothing, {}, QStringLiteral("Закрыть задачу?"), {}},
        {"negative key", -1, 0, 0, kMe, kOther, false, {}, scoNothing,
         QStringLiteral("У Вас нет прав редактировать параметры этой задачи"), {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        TTaskMsg task = MakeTask(125);
        task.CustomerID = row.Customer;
        task.ExecutorID = row.Executor;
        const Word rights = (row.Customer == kMe ? hpCustomer | hpRightLikeCustomer : 0) |
                            (row.Executor == kMe ? hpExecutor | hpRightLikeExecutor : 0);
        TScript s;
        s.Answers = row.Answers;
        TStageClickInput in;
        in.Key = row.Key;
        in.CurrentStageKey = 125;
        in.ShiftOrCtrl = row.Ctrl;
        in.CountPars = row.Pars;
        in.CountParsDone = row.Done;
        in.Messages = &msgs;
        TXMLTaskMsg xml;
        EXPECT_EQ(MakeStageClickXML(s.Context(task, rights), in, xml), row.Outcome);
        EXPECT_EQ(s.Told.join(QLatin1Char('|')), row.Told);
        EXPECT_EQ(s.Asked.join(QLatin1Char('|')), row.Asked);
        if (row.Outcome == scoSend) {
            EXPECT_EQ(xml.Status(), row.Key);
            EXPECT_EQ(xml.ParsXML(), row.ParsXML);
        }
    }
}

TEST(TaskCommands, BecomingExecutorAndTheExecutorSubmenu)
{
    TTaskMsg task = MakeTask(81);
    task.ExecutorID = kOther;
    task.CustomerID = kThird;
    task.Spectators = {kMe};
    TScript s;
    s.Answers = {taYes};
    TXMLTaskMsg xml;
    ASSERT_TRUE(MakeSetMeAsExecutorXML(s.Context(task, hpSpectator), xml));
    EXPECT_EQ(s.Asked, QStringList{QStringLiteral("Вы уверены, что хотите стать исполнителем задачи?")});
    EXPECT_EQ(xml.ExecutorID(), kMe);
    EXPECT_EQ(xml.Spectators(), QStringLiteral("1001,1002"));
    EXPECT_EQ(xml.Status(), 90);
    s.Answers = {taNo};
    EXPECT_FALSE(MakeSetMeAsExecutorXML(s.Context(task, hpSpectator), xml));

    auto par = MakePar(52, QStringLiteral("3."), 100, kOther);
    auto names = [](Integer aID) {
        return aID == kMe ? QStringLiteral("яков") : aID == kOther ? QStringLiteral("Борис") : QStringLiteral("анна");
    };
    const std::vector<TTaskExecutorItem> items = GetTaskExecutorItems(task, *par, names);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].Caption, QStringLiteral("анна"));
    EXPECT_EQ(items[1].Caption, QStringLiteral("Борис"));
    EXPECT_TRUE(items[1].Checked);
    EXPECT_EQ(items[1].Tag, 0);
    EXPECT_EQ(items[2].Tag, kMe);
    EXPECT_TRUE(items[3].Separator);
    EXPECT_EQ(items[4].Caption, QStringLiteral("Снять назначение"));
    EXPECT_EQ(items[4].Tag, 0);
    // The checked user clicked: the assignment goes (tag 0).
    TXMLTaskMsg off;
    TParCommandInput in;
    in.Command = tpcSetExecutor;
    in.ExecutorID = items[1].Tag;
    ASSERT_TRUE(MakeParCommandXML(s.Context(task, hpEditParsAllow), *par, in, off));
    EXPECT_EQ(off.ParsXML(), QStringLiteral("<parexctr id=\"1:52\">0</parexctr>\r\n"));
    // No executor: no "Снять назначение".
    auto free = MakePar(53, QStringLiteral("4."), 100);
    EXPECT_EQ(GetTaskExecutorItems(task, *free, names).size(), 3u);
}

TEST(TaskCommands, ParMenuTable)
{
    TTaskMsg task = MakeTask(125);
    auto open = MakePar(52, QStringLiteral("3."), 100);
    auto done = MakePar(53, QStringLiteral("4."), 200);
    auto first = std::make_unique<TTaskOneMsg>();
    first->FSerID = 1;
    first->FNumID = 40;
    first->FFirstMsg = true;
    first->FDateMod = 5;
    // Visible/enabled of: make par, cancel, done, not done, tested, take in work, change history.
    struct Row
    {
        const char *Name;
        const TTaskOneMsg *Msg;
        QString Tag;
        QString EditCaption, MakeCaption;
        QString Visible; // MCDNTWH, '1' or '0'
        QString Enabled;
    };
    const std::vector<Row> rows = {
        {"open par", open.get(), QStringLiteral("msg"), QStringLiteral("Редактировать"),
         QStringLiteral("Изменить номер пункта"), QStringLiteral("1111010"), QStringLiteral("1110010")},
        {"done par", done.get(), QStringLiteral("msg"), QStringLiteral("Редактировать"),
         QStringLiteral("Изменить номер пункта"), QStringLiteral("1111100"), QStringLiteral("1101110")},
        {"subject line", first.get(), QStringLiteral("1:40_theme"), QStringLiteral("Редактировать тему задачи"),
         QStringLiteral("Сделать пунктом"), QStringLiteral("0000010"), QStringLiteral("1000010")},
        {"first message", first.get(), QStringLiteral("msg"), QStringLiteral("Редактировать"),
         QStringLiteral("Сделать пунктом"), QStringLiteral("0000011"), QStringLiteral("1000011")},
    };
    auto bits = [](std::initializer_list<bool> aList) {
        QString s;
        for (bool b : aList)
            s += b ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        const TTaskParMenuState m = GetTaskParMenuState(task, row.Msg, row.Tag, kMe, 2);
        EXPECT_EQ(m.EditTaskMsg.Caption, row.EditCaption);
        EXPECT_EQ(m.MakePar.Caption, row.MakeCaption);
        EXPECT_EQ(bits({m.MakePar.Visible, m.CancelPar.Visible, m.SetParDone.Visible, m.SetParNotDone.Visible,
                        m.SetParTested.Visible, m.TakeInWork.Visible, m.ShowChangeHistory.Visible}),
                  row.Visible);
        EXPECT_EQ(bits({m.MakePar.Enabled, m.CancelPar.Enabled, m.SetParDone.Enabled, m.SetParNotDone.Enabled,
                        m.SetParTested.Enabled, m.TakeInWork.Enabled, m.ShowChangeHistory.Enabled}),
                  row.Enabled);
    }
    const TTaskParMenuState none = GetTaskParMenuState(task, nullptr, QString(), kMe, 2);
    EXPECT_FALSE(none.EditTaskMsg.Enabled);
    EXPECT_FALSE(none.CopyLinkToTaskMsg.Enabled);
}

TEST(TaskCommands, ParCommandTable)
{
    struct Row
    {
        const char *Name;
        TTaskParCommand Command;
        Integer ParStatus;
        Integer Current;
        Word Rights;
        Integer TaskState;
        std::vector<TTaskAnswer> Answers;
        bool Sent;
        QString Told;
        QString ParsXML;
        QString Recount;
    };
    const std::vector<Row> rows = {
        {"done", tpcSetDone, 100, 0, hpRightLikeExecutor, 0, {}, true, {},
         QStringLiteral("<parstatus id=\"1:52\">200</parstatus>\r\n"), QStringLiteral("0,1")},
        {"done, no rights", tpcSetDone, 100, 0, 0, 0, {}, false, QStringLiteral("У Вас нет прав. Обратитесь к заказчику"),
         {}, {}},
        {"done on closed, declined", tpcSetDone, 100, 0, hpEditParsAllow, TASK_STATE_CLOSED, {taCancel}, false, {}, {}, {}},
        {"not done", tpcSetNotDone, 200, 0, hpEditParsAllow, 0, {}, true, {},
         QStringLiteral("<parstatus id=\"1:52\">100</parstatus>\r\n"), QStringLiteral("0,-1")},
        {"cancel done", tpcCancel, 200, 0, hpEditParsAllow, 0, {}, true, {},
         QStringLiteral("<parstatus id=\"1:52\">0</parstatus>\r\n"), QStringLiteral("-1,-1")},
        {"cancel, no rights", tpcCancel, 100, 0, hpSpectator, 0, {}, false,
         QStringLiteral("У Вас нет прав отменять пункты задачи. Обратитесь к заказчику"), {}, {}},
        {"take in work", tpcTakeInWork, 100, 0, 0, 0, {}, true, {},
         QStringLiteral("<parcurrexctr id=\"1:52\">1001</parcurrexctr>\r\n"), {}},
        {"take from another, no", tpcTakeInWork, 100, kOther, 0, 0, {taNo}, false, {}, {}, {}},
        {"take off another's", tpcTakeOffWork, 100, kOther, 0, 0, {}, false,
         QStringLiteral("У Вас нет прав на совершение данного действия."), {}, {}},
        {"take off, not in work", tpcTakeOffWork, 100, 0, 0, 0, {}, false, QStringLiteral("Пункт не в работе."), {}, {}},
        {"tested", tpcSetTested, 200, 0, hpRightLikeCustomer, 0, {}, true, {},
         QStringLiteral("<parstatus id=\"1:52\">210</parstatus>\r\n"), {}},
        {"not tested", tpcSetNotTested, 200, 0, hpLikeTester, 0, {}, true, {},
         QStringLiteral("<parstatus id=\"1:52\">205</parstatus>\r\n"), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        TTaskMsg task = MakeTask(125, row.TaskState);
        auto par = MakePar(52, QStringLiteral("3."), row.ParStatus, 0, row.Current);
        TScript s;
        s.Answers = row.Answers;
        QString recount;
        TParCommandInput in;
        in.Command = row.Command;
        in.UserName = [](Integer) { return QStringLiteral("Борис"); };
        in.Recount = [&recount](TXMLTaskMsg &, Integer aPars, Integer aDone) {
            recount = QStringLiteral("%1,%2").arg(aPars).arg(aDone);
        };
        TXMLTaskMsg xml;
        EXPECT_EQ(MakeParCommandXML(s.Context(task, row.Rights), *par, in, xml), row.Sent);
        EXPECT_EQ(s.Told.join(QLatin1Char('|')), row.Told);
        EXPECT_EQ(row.Sent ? xml.ParsXML() : QString(), row.ParsXML);
        EXPECT_EQ(recount, row.Recount);
    }
}

TEST(TaskCommands, HeaderMenuTable)
{
    struct Row
    {
        const char *Name;
        Integer State;
        Word Rights;
        bool My;
        QString Visible; // open, activate, subscribe, unsubscribe, close, postpone, set me
        Integer StageMax, StageMin;
    };
    const std::vector<Row> rows = {
        {"customer, open", 0, hpExecutorOrCustomer | hpRightLikeCustomer, true, QStringLiteral("0000110"), 210, -100000},
        {"spectator, open", 0, hpSpectator, true, QStringLiteral("0001001"), -1000, -100000},
        {"executor, closed", 3, hpExecutorOrCustomer | hpRightLikeExecutor, true, QStringLiteral("1000000"), -1000,
         -100000},
        {"tester, postponed", 1, hpTester | hpLikeTester, false, QStringLiteral("0110000"), 100000, 201},
        {"executor, open", 0, hpExecutorOrCustomer | hpRightLikeExecutor, true, QStringLiteral("0000110"), 200, -100000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        TTaskMsg task = MakeTask(125, row.State);
        task.IsMyIsWasMy = row.My ? 1 : 0;
        const TTaskParamsMenuState m = GetTaskParamsMenuState(task, row.Rights, kMe, false);
        QString v;
        for (bool b : {m.OpenTaskVisible, m.ActivateVisible, m.SubscribeVisible, m.UnsubscribeVisible, m.CloseVisible,
                       m.PostponeVisible, m.SetMeAsExecutorVisible})
            v += b ? QLatin1Char('1') : QLatin1Char('0');
        EXPECT_EQ(v, row.Visible);
        EXPECT_EQ(m.StageMax, row.StageMax);
        EXPECT_EQ(m.StageMin, row.StageMin);
    }
    // The deadline-needed hint: executor, status 100, no end date, rights bit 2.
    TTaskMsg t = MakeTask(100);
    t.RightValue = 4;
    EXPECT_TRUE(GetTaskParamsMenuState(t, hpExecutor, kMe, false).DeadlineHintVisible);
    t.DateEnd = 1765000000;
    EXPECT_FALSE(GetTaskParamsMenuState(t, hpExecutor, kMe, false).DeadlineHintVisible);
}

} // namespace task_commands_test
