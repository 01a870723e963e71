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

// The numbers behind these ids are written out in expected strings further down, such as
// "1001,1002" for the spectators, 1001 in parcurrexctr and 1003 in parexctr. Changing an id means
// changing those strings too.
constexpr Integer kMe = 1001;
constexpr Integer kOther = 1002;
constexpr Integer kThird = 1003;

// Builds the task the tables start from: serial 1 and number 40, kMe as executor, kOther as
// customer. IsMyIsWasMy is 1, so a message sent to it carries no subscribe tag. A test that needs
// other roles overwrites the fields before it calls Context().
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
    // Told and Asked only grow, also across several Context() calls on one script. A check of the
    // whole list therefore has to come before the next command that runs on the same script.
    QStringList Told;
    QStringList Asked;
    std::vector<TTaskAnswer> Answers;
    // The context holds a pointer to aTask, and its two callbacks capture this script. Both the
    // task and the script must outlive the context and stay where they are, so pass a named task
    // and never a temporary.
    TTaskCommandContext Context(const TTaskMsg &aTask, Word aRights)
    {
        TTaskCommandContext c;
        c.Task = &aTask;
        c.Rights = aRights;
        c.UserID = kMe;
        c.Notice = [this](const QString &aText) { Told << aText; };
        c.Ask = [this](const QString &aText, TTaskQuestion) {
            Asked << aText;
            // A question beyond the scripted answers is still recorded but gets taCancel. This
            // also keeps front() and erase() away from an empty vector, where both are undefined.
            if (Answers.empty())
                return taCancel;
            const TTaskAnswer a = Answers.front();
            Answers.erase(Answers.begin());
            return a;
        };
        return c;
    }
};

// The FParInfo block is what makes this a par; MakeMsg builds the same message without one. An
// executor or current executor of 0 means nobody is assigned. The serial is 1, so the ids in the
// expected XML read "1:" followed by aNum.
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
    // Markup with nothing but spaces inside counts as blank. The two state questions treat a
    // refusal differently: on a closed task taCancel stops the message, while on a postponed one
    // taNo still sends it, only without a state tag, so the task stays postponed. A yes puts state
    // 0 into the message in both cases.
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
        // Plays a user who accepts the par dialog: returning true confirms the name and executor
        // written through the references. Both must then turn up in the message, as ParName "3."
        // and ParExecutorID kThird.
        in.AskPar = [](QString &aName, Integer &aExec) {
            aName = QStringLiteral("3.");
            aExec = kThird;
            return true;
        };
        // Returns a status and a log text that nothing else in the test produces. Finding 133 and
        // "1/3" in the XML shows that both came from this callback and not from the task, whose
        // own status is 125.
        in.StatusWithNewPar = [](QString &aLog) {
            aLog = QStringLiteral("1/3");
            return 133;
        };
        TXMLTaskMsg xml;
        EXPECT_EQ(MakeComposerSendXML(s.Context(task, row.Rights), in, xml), row.Sent);
        EXPECT_EQ(s.Told.join(QLatin1Char('|')), row.Told);
        // The expression picks out the blank row alone: it starts with a space and contains '['.
        // The row " Привет " also starts with a space but has no bracket, so the focus must not
        // move there.
        EXPECT_EQ(focused, row.Text.startsWith(QLatin1Char(' ')) && row.Text.contains(QLatin1Char('[')));
        // A refused command promises nothing about the XML here, so its content is compared only
        // for rows that were sent.
        if (!row.Sent)
            continue;
        EXPECT_EQ(xml.Msg(), row.Text.trimmed());
        // State 0 is a real value that a reopened task sends, so an absent tag has to be told
        // apart with Has() and mapped to -1.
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
    // With IsMyIsWasMy at 0 the message must carry the subscribe tag, the opposite of the check
    // inside the loop. WatchOff on the context is what adds the watch tag; the two are independent
    // inputs.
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
    // Pars 50 and 51 are done and 52 is not, which matches the counts 3 and 2 used in the rows.
    // After release() the unique_ptr no longer frees the message, so the container is handed the
    // bare pointer.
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
    // With unfinished pars the customer is only told so, while the executor is offered to mark
    // them all. On yes just par 1:52 gets a parstatus line, since 50 and 51 already stand at 200.
    // For key 210, Ctrl skips the closing question, No still sends the stage, Yes leads to the
    // dialog outcome instead of sending, and Cancel does nothing. A negative key is refused with
    // the rights message even for the customer.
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
        // The rights are worked out from the same row fields that fill the task, so the bits and
        // the ids cannot contradict each other. In the row "2 of 3 as executor, yes", for
        // instance, kMe is the executor and only the two executor bits are set.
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
        // The XML matters only for scoSend. The other outcomes, the dialog one included, leave the
        // caller without a message to send from here.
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
    // The user starts as a spectator while someone else is the executor. After the yes, ExecutorID
    // is 1001 and the spectators are "1001,1002": the former executor 1002 joins the list and the
    // new executor stays in it. The status moves from 81 to 90.
    task.Spectators = {kMe};
    TScript s;
    s.Answers = {taYes};
    TXMLTaskMsg xml;
    ASSERT_TRUE(MakeSetMeAsExecutorXML(s.Context(task, hpSpectator), xml));
    // This has to be compared before the second call below, because that call adds its own
    // question to the same Asked list.
    EXPECT_EQ(s.Asked, QStringList{QStringLiteral("Вы уверены, что хотите стать исполнителем задачи?")});
    EXPECT_EQ(xml.ExecutorID(), kMe);
    EXPECT_EQ(xml.Spectators(), QStringLiteral("1001,1002"));
    EXPECT_EQ(xml.Status(), 90);
    s.Answers = {taNo};
    EXPECT_FALSE(MakeSetMeAsExecutorXML(s.Context(task, hpSpectator), xml));

    auto par = MakePar(52, QStringLiteral("3."), 100, kOther);
    // The mixed case is deliberate for the sort order. By character code the capital "Б" comes
    // before the small "а", so the expected order анна, Борис, яков holds only if the case is
    // ignored.
    auto names = [](Integer aID) {
        return aID == kMe ? QStringLiteral("яков") : aID == kOther ? QStringLiteral("Борис") : QStringLiteral("анна");
    };
    const std::vector<TTaskExecutorItem> items = GetTaskExecutorItems(task, *par, names);
    // Five items are the three participants, a separator and the entry that removes the
    // assignment. ASSERT is used because the lines below index into the vector and would read past
    // its end if it were shorter.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].Caption, QStringLiteral("анна"));
    EXPECT_EQ(items[1].Caption, QStringLiteral("Борис"));
    EXPECT_TRUE(items[1].Checked);
    // The checked item carries tag 0 instead of its user's id, so clicking it acts as a toggle
    // that clears the executor. The unchecked ones carry the user id, as items[2] does with kMe.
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
    // Three items means that the separator goes together with the removal entry; only the
    // participants' names are left.
    EXPECT_EQ(GetTaskExecutorItems(task, *free, names).size(), 3u);
}

TEST(TaskCommands, ParMenuTable)
{
    TTaskMsg task = MakeTask(125);
    auto open = MakePar(52, QStringLiteral("3."), 100);
    auto done = MakePar(53, QStringLiteral("4."), 200);
    // Serial 1 and number 40 are the ids MakeTask gives the task, and the subject line's tag
    // "1:40_theme" is built from the same pair. FDateMod is set on this message only, and only
    // this message has a row that expects the change history entry.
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
    // Read the bits in the order of the comment on Visible. "open par" shows 1111010 and enables
    // 1110010: done can be clicked, not done is shown but grey. "done par" shows 1111100 and
    // enables 1101110: now done is grey, not done and tested are active, and take in work is
    // enabled although hidden. Enabled is thus pinned for hidden entries as well. The two last
    // rows use one message and differ only by the tag under the mouse.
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
    // A null message is a valid input: the menu state still comes back, with editing and copying
    // the link switched off.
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
        // The change in the number of pars, then the change in the number of done ones, as handed
        // to the Recount callback. Empty means the callback must not be called at all.
        QString Recount;
    };
    // Cancelling a done par gives "-1,-1", since it leaves both the total and the done count,
    // while marking it not done gives "0,-1" because the par itself remains. Taking in work and
    // the two testing commands change neither count, so they do not recount. Taking a par in work
    // writes the current user's id, 1001, and succeeds with no rights bits, but taking it from
    // somebody else can be declined and taking another's par off is refused.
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
        // Stands in for the caller's recount, which would also get the message to write into. Here
        // just the two differences are kept, joined by a comma to match the Recount column.
        in.Recount = [&recount](TXMLTaskMsg &, Integer aPars, Integer aDone) {
            recount = QStringLiteral("%1,%2").arg(aPars).arg(aDone);
        };
        TXMLTaskMsg xml;
        EXPECT_EQ(MakeParCommandXML(s.Context(task, row.Rights), *par, in, xml), row.Sent);
        EXPECT_EQ(s.Told.join(QLatin1Char('|')), row.Told);
        // For a refused command the XML is not looked at and an empty string is compared instead,
        // so such rows must leave ParsXML empty. Told and the recount are checked in every row, so
        // a refusal that recounts would still fail.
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
    // While the task is open, customer and executor see the same entries but differ in StageMax,
    // 210 against 200. The executor of a closed task gets the same stage bounds as a plain
    // spectator and is offered only to open it again. The tester's row is the one with My at
    // false, which is why subscribe is shown there and not unsubscribe.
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
        // The order of this list is the order of the digits in Visible. An entry added in the
        // middle shifts the meaning of every row, so both have to change together.
        for (bool b : {m.OpenTaskVisible, m.ActivateVisible, m.SubscribeVisible, m.UnsubscribeVisible, m.CloseVisible,
                       m.PostponeVisible, m.SetMeAsExecutorVisible})
            v += b ? QLatin1Char('1') : QLatin1Char('0');
        EXPECT_EQ(v, row.Visible);
        EXPECT_EQ(m.StageMax, row.StageMax);
        EXPECT_EQ(m.StageMin, row.StageMin);
    }
    // The deadline-needed hint: executor, status 100, no end date, rights bit 2.
    TTaskMsg t = MakeTask(100);
    // The value 4 is bit 2 (1 << 2). The task as constructed counts as having no end date, so the
    // hint shows until DateEnd is set; all other conditions stay the same between the two checks.
    t.RightValue = 4;
    EXPECT_TRUE(GetTaskParamsMenuState(t, hpExecutor, kMe, false).DeadlineHintVisible);
    t.DateEnd = 1765000000;
    EXPECT_FALSE(GetTaskParamsMenuState(t, hpExecutor, kMe, false).DeadlineHintVisible);
}

} // namespace task_commands_test

namespace task_commands_test {

// Makes a plain message: FParInfo is left unset, which is what separates it from the result of
// MakePar. The sender matters to the editing rights, and aFirst marks the message that holds the
// task's subject.
std::unique_ptr<TTaskOneMsg> MakeMsg(Cardinal aNum, Integer aSender, bool aFirst = false)
{
    auto m = std::make_unique<TTaskOneMsg>();
    m->FSerID = 1;
    m->FNumID = aNum;
    m->FSenderID = static_cast<Cardinal>(aSender);
    m->FFirstMsg = aFirst;
    return m;
}

TEST(TaskCommands, MakeParTable)
{
    // Keeps "the question never came up" apart from "it came up with an empty name". The second is
    // what a plain message expects, since it has no par name to offer yet.
    const QString kNotAsked = QStringLiteral("<not asked>");
    struct Row
    {
        const char *Name;
        QString ParName; // empty: a plain message
        Integer ParStatus;
        Word Rights;
        Integer TaskState;
        std::vector<TTaskAnswer> Answers;
        // The par question's answer ("" cancels) and its executor.
        QString Answer;
        Integer AnswerExecutor;
        bool Sent;
        QString Told;
        QString ParsXML;
        QString Recount;
        QString AskedName;
    };
    // A plain message offers an empty name and adds one par; a par offers its old name and adds
    // none. Renaming a done par still reports "0,-1", although its XML holds nothing but the new
    // name. A cancelled par, status 0, returns to 100 without any question, so the "-" given as
    // its answer is never read. Missing rights and a declined reopening both end the command
    // before the par question.
    const std::vector<Row> rows = {
        {"a message becomes a par", {}, 0, hpEditParsAllow, 0, {}, QStringLiteral("2."), 0, true, {},
         QStringLiteral("<parname id=\"1:52\">2.</parname>\r\n"), QStringLiteral("1,0"), QStringLiteral("")},
        {"with an executor", {}, 0, hpEditParsAllow, 0, {}, QStringLiteral("2."), kThird, true, {},
         QStringLiteral("<parname id=\"1:52\">2.</parname>\r\n\r\n<parexctr id=\"1:52\">1003</parexctr>\r\n"),
         QStringLiteral("1,0"), QStringLiteral("")},
        {"the question cancelled", {}, 0, hpEditParsAllow, 0, {}, QString(), 0, false, {}, {}, {}, QStringLiteral("")},
        {"a par renamed", QStringLiteral("3."), 100, hpEditParsAllow, 0, {}, QStringLiteral("4."), 0, true, {},
         QStringLiteral("<parname id=\"1:52\">4.</parname>\r\n"), {}, QStringLiteral("3.")},
        {"a done par renamed", QStringLiteral("3."), 200, hpEditParsAllow, 0, {}, QStringLiteral("4."), 0, true, {},
         QStringLiteral("<parname id=\"1:52\">4.</parname>\r\n"), QStringLiteral("0,-1"), QStringLiteral("3.")},
        {"a cancelled par comes back", QStringLiteral("3."), 0, hpEditParsAllow, 0, {}, QStringLiteral("-"), 0, true,
         {}, QStringLiteral("<parstatus id=\"1:52\">100</parstatus>\r\n"), QStringLiteral("1,0"), kNotAsked},
        {"no rights", {}, 0, hpSpectator, 0, {}, QStringLiteral("2."), 0, false,
         QStringLiteral("У Вас нет прав задавать пункты к задаче. Обратитесь к заказчику"), {}, {}, kNotAsked},
        {"closed, reopening declined", {}, 0, hpEditParsAllow, TASK_STATE_CLOSED, {taCancel}, QStringLiteral("2."), 0,
         false, {}, {}, {}, kNotAsked},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        TTaskMsg task = MakeTask(125, row.TaskState);
        // An empty ParName chooses a message without par info, so ParStatus in those rows has no
        // effect.
        std::unique_ptr<TTaskOneMsg> msg = row.ParName.isEmpty() ? MakeMsg(52, kOther)
                                                                 : MakePar(52, row.ParName, row.ParStatus);
        msg->FSerID = 1;
        TScript s;
        s.Answers = row.Answers;
        QString recount, asked = kNotAsked;
        TParCommandInput in;
        in.Command = tpcMakePar;
        in.Recount = [&recount](TXMLTaskMsg &, Integer aPars, Integer aDone) {
            recount = QStringLiteral("%1,%2").arg(aPars).arg(aDone);
        };
        in.AskPar = [&](QString &aName, Integer &aExecutor) {
            // The offered name has to be saved before it is overwritten below, because the same
            // reference carries the proposal in and the answer out.
            asked = aName;
            if (row.Answer.isEmpty())
                return false;
            aName = row.Answer;
            aExecutor = row.AnswerExecutor;
            return true;
        };
        TXMLTaskMsg xml;
        EXPECT_EQ(MakeParCommandXML(s.Context(task, row.Rights), *msg, in, xml), row.Sent);
        EXPECT_EQ(s.Told.join(QLatin1Char('|')), row.Told);
        EXPECT_EQ(row.Sent ? xml.ParsXML() : QString(), row.ParsXML);
        EXPECT_EQ(recount, row.Recount);
        EXPECT_EQ(asked, row.AskedName);
    }
}

TEST(TaskCommands, EditingAMessageOrTheSubject)
{
    TTaskMsg task = MakeTask(125);
    // Who may edit: the customer's rights, the sender, a par with the pars right.
    auto others = MakeMsg(60, kOther);
    auto mine = MakeMsg(61, kMe);
    auto par = MakePar(62, QStringLiteral("1."), 100);
    TScript s;
    // Each of the three calls is allowed for a different reason, and none of them may tell the
    // user anything. The fourth shows the limit: the right to edit pars does not reach another
    // person's plain message. The empty Told check has to stand before it, since the refusal adds
    // a text to the same script.
    EXPECT_TRUE(CanEditTaskMsg(s.Context(task, hpRightLikeCustomer), *others));
    EXPECT_TRUE(CanEditTaskMsg(s.Context(task, 0), *mine));
    EXPECT_TRUE(CanEditTaskMsg(s.Context(task, hpEditParsAllow), *par));
    EXPECT_TRUE(s.Told.isEmpty());
    EXPECT_FALSE(CanEditTaskMsg(s.Context(task, hpEditParsAllow), *others));
    EXPECT_EQ(s.Told, QStringList{QStringLiteral("У Вас нет прав. Обратитесь к заказчику")});

    // The subject is edited from the first message's subject line only.
    auto first = MakeMsg(40, kOther, true);
    // The choice hangs on the menu caption, the same text that ParMenuTable expects on the subject
    // line's edit entry. If the caption is reworded in one place only, editing the subject would
    // no longer be recognised.
    EXPECT_TRUE(IsTaskThemeEdit(task, *first, QStringLiteral("Редактировать тему задачи")));
    EXPECT_FALSE(IsTaskThemeEdit(task, *first, QStringLiteral("Редактировать")));
    EXPECT_FALSE(IsTaskThemeEdit(task, *others, QStringLiteral("Редактировать тему задачи")));

    struct Row
    {
        const char *Name;
        const TTaskOneMsg *Msg;
        QString Text, OldText;
        bool Theme, SubjectFromFirst;
        bool Sent;
        QString NewMsg, EditIds, Subject, ParsXML, Recount, Told;
    };
    auto done = MakePar(63, QStringLiteral("2."), 200);
    const QString ids52 = QStringLiteral("\r\n<serid>1</serid>\r\n<numid>%1</numid>\r\n");
    // When the subject is made from the first message, "Смета\r\nподробно" yields the subject
    // "Смета", its first line, and the full text still goes out as the edit. When the subject
    // itself is edited, markup is dropped and the line break becomes a space, giving "Смета на
    // год", with no message ids. Editing a done par sets it back to 100 and lowers the done count.
    // Unchanged text is refused silently, blank text with a notice.
    const std::vector<Row> rows = {
        {"a message", mine.get(), QStringLiteral("Новый текст"), QStringLiteral("Старый"), false, false, true,
         QStringLiteral("Новый текст"), ids52.arg(61), {}, {}, {}, {}},
        {"the first message the subject is made of", first.get(), QStringLiteral("Смета\r\nподробно"),
         QStringLiteral("Отчёт"), false, true, true, QStringLiteral("Смета\r\nподробно"), ids52.arg(40),
         QStringLiteral("Смета"), {}, {}, {}},
        {"the subject", first.get(), QStringLiteral("[b]Смета[/b]\r\nна год"), QStringLiteral("Отчёт"), true, false,
         true, {}, {}, QStringLiteral("Смета на год"), {}, {}, {}},
        {"a done par opens again", done.get(), QStringLiteral("Иначе"), QStringLiteral("Так"), false, false, true,
         QStringLiteral("Иначе"), ids52.arg(63), {}, QStringLiteral("<parstatus id=\"1:63\">100</parstatus>\r\n"),
         QStringLiteral("0,-1"), {}},
        {"unchanged", mine.get(), QStringLiteral("Так"), QStringLiteral("Так"), false, false, false, {}, {}, {}, {}, {},
         {}},
        {"blank", mine.get(), QStringLiteral("[b] [/b]"), QStringLiteral("Так"), false, false, false, {}, {}, {}, {}, {},
         QStringLiteral("Не указано сообщение")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        TScript t;
        QString recount;
        TEditTaskMsgInput in;
        in.Text = row.Text;
        in.OldText = row.OldText;
        in.Theme = row.Theme;
        in.SubjectFromFirstMsg = row.SubjectFromFirst;
        in.Recount = [&recount](TXMLTaskMsg &, Integer aPars, Integer aDone) {
            recount = QStringLiteral("%1,%2").arg(aPars).arg(aDone);
        };
        TXMLTaskMsg xml;
        // The rights are 0 in every row, yet the edit of the first message, sent by kOther, goes
        // through. The question of who may edit is put separately, through CanEditTaskMsg, so a
        // caller has to ask it first.
        EXPECT_EQ(MakeEditTaskMsgXML(t.Context(task, 0), *row.Msg, in, xml), row.Sent);
        // Unlike in the other tables, the XML is also compared for refused rows, where all these
        // columns are empty: an unchanged or blank edit must leave nothing behind in the message.
        EXPECT_EQ(xml.NewMsg(), row.NewMsg);
        EXPECT_EQ(xml.EditMsgXML(), row.EditIds);
        EXPECT_EQ(xml.SkinSubj(), row.Subject);
        EXPECT_EQ(xml.ParsXML(), row.ParsXML);
        EXPECT_EQ(recount, row.Recount);
        EXPECT_EQ(t.Told.join(QLatin1Char('|')), row.Told);
        // An edit travels as NewMsg together with the ids. The ordinary message text tag must stay
        // absent, as it belongs to a newly sent message.
        EXPECT_FALSE(xml.Has(xtt_message_text));
        if (row.Sent && !row.Theme) {
            // What the controller reads back: the edited message's ids.
            TXMLTaskMsg back;
            // The message is written out and parsed again, so the ids and the text, line breaks
            // included, have to survive the trip. Subject edits are left out because they carry no
            // ids. Starting ser and num at 0 makes a failed extraction show up, as neither
            // expected value is 0.
            back.LoadFromStr(xml.GetXMLContent());
            Integer ser = 0, num = 0;
            back.ExtractEditedMsgID(ser, num);
            EXPECT_EQ(ser, 1);
            EXPECT_EQ(num, static_cast<Integer>(row.Msg->NumID()));
            EXPECT_EQ(back.NewMsg(), row.NewMsg);
        }
    }
}

TEST(TaskCommands, AutomaticParsTable)
{
    auto par = MakePar(52, QStringLiteral("1."), PAR_STATUS_AUTO);
    // A serial other than the usual 1 makes the two ids distinct from every default: 52 must
    // arrive in Value4 and 7 in Value3, and a swap of the two would fail.
    par->FSerID = 7;
    struct Row
    {
        const char *Name;
        TAutoParCommand Command;
        QString Edited; // "" cancels the recurrence dialog
        bool Sent;
        Byte QTType;
        QString Allow, Params;
    };
    // Running sends the stored parameters as they are, making sends what the dialog returned, and
    // cancelling sends no parameters. Making and cancelling share the type 126, so only the allow
    // flag, 1 or 0, tells them apart.
    const std::vector<Row> rows = {
        {"run", tapRun, {}, true, 127, QStringLiteral("1"), QStringLiteral("w;1;2")},
        {"make", tapMake, QStringLiteral("d;1"), true, 126, QStringLiteral("1"), QStringLiteral("d;1")},
        {"make, cancelled", tapMake, {}, false, 0, {}, {}},
        {"cancel", tapCancel, {}, true, 126, QStringLiteral("0"), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        TXMLTaskMsg xml;
        TAutoParSend how;
        QString offered;
        const bool sent = MakeAutoParXML(*par, row.Command, QStringLiteral("w;1;2"),
                                         [&](QString &aParams) {
                                             // Recorded before any answer, so the check after the
                                             // call can show that the dialog opened with the
                                             // stored "w;1;2". For running and cancelling it stays
                                             // empty, which proves that no dialog was opened.
                                             offered = aParams;
                                             if (row.Edited.isEmpty())
                                                 return false;
                                             aParams = row.Edited;
                                             return true;
                                         },
                                         xml, how);
        EXPECT_EQ(sent, row.Sent);
        EXPECT_EQ(offered, row.Command == tapMake ? QStringLiteral("w;1;2") : QString());
        if (!row.Sent)
            continue;
        EXPECT_EQ(how.QTType, row.QTType);
        EXPECT_EQ(how.Value4, 52u);
        EXPECT_EQ(how.Value3, 7u);
        EXPECT_EQ(how.Description, QStringLiteral("autopar"));
        // The tag must be there even when its value is 0. Reading the flag alone could not tell an
        // explicit 0, which cancelling sends, from a tag that was left out.
        EXPECT_TRUE(xml.Has(xtt_period_task_allow));
        EXPECT_EQ(xml.SkinAllowPeriodCreate() ? QStringLiteral("1") : QStringLiteral("0"), row.Allow);
        EXPECT_EQ(xml.SkinPeriodParams(), row.Params);
    }
}

TEST(TaskCommands, TheSendMenuNamesTheTypedPars)
{
    struct Row
    {
        const char *Name;
        QString Text;
        bool AsParEnabled;
        bool Enabled;
        QString Caption;
    };
    // The entry is enabled only if the text contains at least one par and pars are allowed at all.
    // The caption depends on the text alone, so "1. смету" is still named when the entry is
    // disabled; the form with dots appears when no par is found.
    const std::vector<Row> rows = {
        {"no pars", QStringLiteral("просто текст"), true, false, QStringLiteral("Отправить пункты...")},
        {"one", QStringLiteral("Сделать:\r\n1. смету"), true, true, QStringLiteral("Отправить пункт \"1.\"")},
        {"two", QStringLiteral("1. смету\r\n2. отчёт"), true, true, QStringLiteral("Отправить пункты: \"1.\", \"2.\"")},
        {"pars not allowed", QStringLiteral("1. смету"), false, false, QStringLiteral("Отправить пункт \"1.\"")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        const TTaskParMenuItem item = GetSendParsedParsItem(row.Text, nullptr, row.AsParEnabled);
        EXPECT_TRUE(item.Visible);
        EXPECT_EQ(item.Enabled, row.Enabled);
        EXPECT_EQ(item.Caption, row.Caption);
    }
    // Sending them: the head text, then the pars.
    TXMLTaskMsg xml;
    TParsArr pars;
    ASSERT_TRUE(MakeParsedParsXML(QStringLiteral("Сделать:\r\n1. смету\r\n2. отчёт"), nullptr, xml, pars));
    EXPECT_EQ(xml.Msg(), QStringLiteral("Сделать:"));
    // Stops the test on a wrong count, because pars[1] is read next. The marker is split off the
    // text: "2. отчёт" becomes the name "2." and the message "отчёт".
    ASSERT_EQ(pars.size(), 2u);
    EXPECT_EQ(pars[1].ParName, QStringLiteral("2."));
    EXPECT_EQ(pars[1].ParMsg, QStringLiteral("отчёт"));
    // The same xml still holds "Сделать:" from the call above. Text that begins with a par has no
    // head, so Empty() also shows that the earlier content is cleared and not carried over.
    ASSERT_TRUE(MakeParsedParsXML(QStringLiteral("1. смету"), nullptr, xml, pars));
    EXPECT_TRUE(xml.Empty());
    EXPECT_FALSE(MakeParsedParsXML(QStringLiteral("текст"), nullptr, xml, pars));
}

} // namespace task_commands_test

namespace task_commands_test {

TEST(TaskCommands, ParMenuAutomaticParsAndEditTable)
{
    auto autoPar = MakePar(54, QStringLiteral("5."), PAR_STATUS_AUTO);
    auto plain = MakeMsg(55, kOther);
    auto empty = MakeMsg(56, kOther);
    // An empty message cannot become a par, ordinary or automatic: its row has both entries
    // disabled, while editing stays possible.
    empty->FMsgEmpty = true;
    auto first = MakeMsg(40, kOther, true);
    struct Row
    {
        const char *Name;
        const TTaskOneMsg *Msg;
        Integer TaskState;
        QString Visible; // make par, cancel auto, auto, motor, edit
        QString Enabled;
    };
    // Taking the digits in order, the automatic par's 01111 hides only the entry that makes a par,
    // and a plain message's 10101 hides the cancel and run entries. A closed task shows the same
    // entries as an open one and differs in the last Enabled digit alone, where editing is
    // switched off. The first message is offered nothing but editing.
    const std::vector<Row> rows = {
        {"automatic par", autoPar.get(), 0, QStringLiteral("01111"), QStringLiteral("11111")},
        {"plain message", plain.get(), 0, QStringLiteral("10101"), QStringLiteral("11111")},
        {"empty message", empty.get(), 0, QStringLiteral("10001"), QStringLiteral("01011")},
        {"first message", first.get(), 0, QStringLiteral("00001"), QStringLiteral("11111")},
        {"closed task", plain.get(), TASK_STATE_CLOSED, QStringLiteral("10101"), QStringLiteral("11110")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        const TTaskMsg task = MakeTask(125, row.TaskState);
        const TTaskParMenuState m = GetTaskParMenuState(task, row.Msg, QStringLiteral("msg"), kMe, 0);
        QString v, e;
        // Pointers are used so that one pass can read both flags of each item. Their order gives
        // the digits in both columns, so it has to match the comment on Visible.
        for (const TTaskParMenuItem *i : {&m.MakePar, &m.CancelAutoPar, &m.AutoPar, &m.AutoParRun, &m.EditTaskMsg}) {
            v += i->Visible ? QLatin1Char('1') : QLatin1Char('0');
            e += i->Enabled ? QLatin1Char('1') : QLatin1Char('0');
        }
        EXPECT_EQ(v, row.Visible);
        EXPECT_EQ(e, row.Enabled);
    }
}

} // namespace task_commands_test
