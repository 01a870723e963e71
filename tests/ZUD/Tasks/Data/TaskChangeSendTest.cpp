// Changing a task: the stage buttons, the change message of each choice (only what changed),
// the par name question, the sender's status arithmetic, its answers and busy state, and a
// kill while a sent change is being stored.
#include "ZUD/Tasks/Data/TaskChangeSend.h"

#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "tests/support/ChildMode.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "tests/support/ScopedServices.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

namespace task_change_send_test {


// The three people of all the tests. In the tasks from MakeTask kMe is the executor and kOther the
// customer; kThird has no role there, so handing the task to kThird always counts as a change.
constexpr Integer kMe = 1001;
constexpr Integer kOther = 1002;
constexpr Integer kThird = 1003;

// The baseline task, with id 5/40. The change messages hold only differences from it, so its
// values decide what the tests expect: with Priority 1 here a choice of 2 or 3 gives a priority
// tag, and RightValue 8 comes back as the old right. Altering a value here can silently empty an
// expected message.
TTaskMsg MakeTask(Integer aStatus, Integer aPars = 0, Integer aDone = 0)
{
    TTaskMsg t(5, 40);
    t.SetStatus(aStatus);
    t.ParCount = aPars;
    t.ParDoneCount = aDone;
    t.CustomerID = kOther;
    t.ExecutorID = kMe;
    t.Priority = 1;
    t.RightValue = 8;
    t.DateEnd = 1800000000;
    t.DateBegin = 1790000000;
    return t;
}

// The tags of a message with their values, in the written order ("priority=3 message_text=x").
QString Tags(const TXMLTaskMsg &aXml)
{
    // Names starting with '?' belong to the XML declaration and are dropped. A tag without content
    // gives its bare name, as "unsubscribe" does.
    QStringList out;
    ForEachTaskXmlElement(aXml.GetXMLContent(), [&out](const QString &aName, const QString &, const QString &aContent) {
        if (!aName.startsWith(QLatin1Char('?')))
            out << (aContent.isEmpty() ? aName : aName + QLatin1Char('=') + aContent);
    });
    return out.join(QLatin1Char(' '));
}

// Writes the buttons as one line, "caption:value" each, with a star before the checked one and
// "(off)" after a disabled one. An aChecked that is no index of the list stars nothing.
QString Buttons(const std::vector<TTaskStageButton> &aButtons, int aChecked)
{
    QStringList out;
    // Captions may hold a bare percent sign ("25%"). The colon of the pattern follows it, so the
    // later arg() calls do not take it for a place marker.
    for (size_t i = 0; i < aButtons.size(); ++i)
        out << QStringLiteral("%1%2:%3%4")
                   .arg(static_cast<int>(i) == aChecked ? QStringLiteral("*") : QString(), aButtons[i].Caption)
                   .arg(aButtons[i].Value)
                   .arg(aButtons[i].Enabled ? QString() : QStringLiteral("(off)"));
    return out.join(QLatin1Char(' '));
}


// Without pars each progress step has its own button. With pars one button stands for the
// progress: it shows done/total and carries the task's status as its value, so 3 of 4 gives
// "3/4:175" and the tested stage stays off, while 2 of 2 gives "2/2:200" and turns it on. A status
// with no button of its own, such as 80, checks the first stage, 96.
TEST(TaskEditPlan, StageButtonsFollowTheParsAndThePreselectedStage)
{
    struct Case
    {
        Integer Status, Pars, Done;
        // The kind of edit matters for the preselection too: teDoneTested checks 210 although the
        // task stands at 200, while teDone keeps the stage the task has.
        TTypeEdit Type;
        const char16_t *Expected;
    } cases[] = {
        {175, 4, 3, teStatus, u"Проработка:96 *Выполнение 3/4:175 Проверено:210(off)"},
        {96, 0, 0, teDone, u"*Проработка:96 Выполнение:100 25%:125 50%:150 75%:175 Выполнено:200 Проверено:210"},
        {150, 0, 0, teDone, u"Проработка:96 Выполнение:100 25%:125 *50%:150 75%:175 Выполнено:200 Проверено:210"},
        {80, 0, 0, teStatus, u"*Проработка:96 Выполнение:100 25%:125 50%:150 75%:175 Выполнено:200 Проверено:210"},
        {200, 2, 2, teDoneTested, u"Проработка:96 Выполнено 2/2:200 *Проверено:210"},
    };
    for (const Case &c : cases) {
        const TTaskMsg task = MakeTask(c.Status, c.Pars, c.Done);
        const auto buttons = GetTaskStageButtons(task);
        // The row runs the whole chain: task to buttons, edit type and task to a stage value,
        // stage value to the index of a button.
        EXPECT_EQ(Buttons(buttons, CheckedStageButton(buttons, PreselectedTaskStage(c.Type, task))),
                  QString::fromUtf16(c.Expected));
    }
    EXPECT_EQ(GetTaskEditPanels(teEditional, MakeTask(100)).Caption, QStringLiteral("Изменение параметров задачи E40"));
    EXPECT_EQ(GetTaskEditPanels(teDone, MakeTask(100)).State, TASK_STATE_CLOSED);
    EXPECT_EQ(GetTaskEditPanels(teEditMessage, MakeTask(100)).CommentLabel, QStringLiteral("Введите текст сообщения"));
}

// Each row fills a choice from the task, lets Change alter it and compares the tags of the message
// built from the two. An untouched choice must give no tags at all.
TEST(TaskEditPlan, TheChangeMessageHoldsOnlyWhatChanged)
{
    struct Case
    {
        const char *Name;
        TTypeEdit Type;
        // With pars the status follows from them: 100 plus the percentage done, so 1 of 3 gives
        // 133. That is why a chosen stage of 150 is dropped in the row "pars decide progress",
        // while going back to 96 is still sent.
        Integer Status, Pars, Done;
        // Gets a choice that already equals the task, so a row sets only the fields it is about.
        std::function<void(TTaskEditChoice &)> Change;
        // The tags in any order, parted by spaces; a value with a space inside would fall apart
        // into two entries. A new executor sends the task back to 80 when it stands at 100, but
        // not when it is already at 150.
        const char16_t *Expected;
    } cases[] = {
        {"nothing", teEditional, 100, 0, 0, [](TTaskEditChoice &) {}, u""},
        {"priority", teEditional, 100, 0, 0, [](TTaskEditChoice &c) { c.Priority = 3; }, u"priority=3"},
        {"priority and comment", teEditional, 100, 0, 0,
         [](TTaskEditChoice &c) {
             c.Priority = 2;
             // The blanks and the line break around the comment must be cut: only the word itself
             // is expected in message_text.
             c.Comment = QStringLiteral("  срочно \r\n");
         },
         u"priority=2 message_text=срочно"},
        {"reassigned at 100", teEditional, 100, 0, 0, [](TTaskEditChoice &c) { c.ExecutorID = kThird; },
         u"executor_id=1003 newstatus=80"},
        {"reassigned at 150", teEditional, 150, 0, 0, [](TTaskEditChoice &c) { c.ExecutorID = kThird; },
         u"executor_id=1003"},
        {"reassigned to me", teEditional, 100, 0, 0,
         [](TTaskEditChoice &c) {
             c.ExecutorID = kOther; // the customer takes it; the user is not the new executor
             // The acting user and the new executor are now the same person, and no newstatus=80
             // is expected, unlike the row that hands the same task to kThird.
             c.UserID = kOther;
         },
         u"executor_id=1002"},
        {"done at 96", teDone, 96, 0, 0, [](TTaskEditChoice &) {}, u"state=3"},
        {"done at 150 as 200", teDone, 150, 0, 0, [](TTaskEditChoice &c) { c.Stage = 200; }, u"newstatus=200 state=3"},
        {"pars decide progress", teStatus, 133, 3, 1, [](TTaskEditChoice &c) { c.Stage = 150; }, u""},
        {"pars: back to work-out", teStatus, 133, 3, 1, [](TTaskEditChoice &c) { c.Stage = 96; }, u"newstatus=96"},
        {"constant", teEditional, 100, 0, 0, [](TTaskEditChoice &c) { c.Constant = true; }, u"date_end=2147483647"},
        {"end date", teEditional, 100, 0, 0, [](TTaskEditChoice &c) { c.DateEnd = 1800086400; },
         u"date_end=1800086400"},
        {"postponed", tePostpone, 100, 0, 0, [](TTaskEditChoice &c) { c.DateStart = 1795000000; },
         u"state=1 date_start=1795000000"},
        {"rights", teEditional, 100, 0, 0, [](TTaskEditChoice &c) { c.PrivateTask = true; }, u"ex_right=10"},
        {"unsubscribe", teEditional, 100, 0, 0,
         [](TTaskEditChoice &c) {
             c.Unsubscribe = true;
             // Leaving and handing over go out in one message, and the reset to 80 comes with the
             // new executor just as it does without the unsubscribe.
             c.ExecutorID = kThird;
         },
         u"executor_id=1003 newstatus=80 unsubscribe"},
        {"spectators", teEditional, 100, 0, 0, [](TTaskEditChoice &c) { c.Spectators = {kThird}; },
         u"spectators=1003"},
        {"categories", teEditional, 100, 0, 0, [](TTaskEditChoice &c) { c.Categories = QStringLiteral("6:12,6:15"); },
         u"category_id=6:12,6:15"},
        {"keywords", teEditional, 100, 0, 0, [](TTaskEditChoice &c) { c.Keywords = QStringLiteral(" склад "); },
         u"keywords=склад"},
        {"categories outside the main panel", teDone, 96, 0, 0,
         [](TTaskEditChoice &c) { c.Categories = QStringLiteral("6:12"); }, u"state=3"},
    };
    for (const Case &c : cases) {
        const TTaskMsg task = MakeTask(c.Status, c.Pars, c.Done);
        // The choice is seen from kMe, the task's executor. Rows that need another acting user
        // overwrite UserID in Change.
        TTaskEditChoice choice = TaskEditChoiceFromTask(c.Type, task, kMe);
        c.Change(choice);
        TXMLTaskMsg xml;
        MakeTaskEditXML(task, choice, xml);
        // Skipping empty parts turns an empty Expected into an empty list; otherwise it would be a
        // list with one empty string and never match a message without tags.
        QStringList expected = QString::fromUtf16(c.Expected).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QStringList got = Tags(xml).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Both lists are sorted, so this test says nothing about the order in which tags are
        // written.
        expected.sort();
        got.sort();
        EXPECT_EQ(got, expected) << c.Name;
        // A changed right travels with the value it replaces: PrivateTask makes 10 out of the
        // baseline 8, and the message must still name the 8.
        if (xml.Has(xtt_ex_right)) {
            EXPECT_EQ(xml.OldExRight(), 8) << c.Name;
        }
    }
}

TEST(TaskEditPlan, LeavingEveryRoleAndFormerPeopleStayingAsSpectators)
{
    const TTaskMsg task = MakeTask(100);
    TTaskEditChoice c = TaskEditChoiceFromTask(teEditional, task, kMe);
    EXPECT_FALSE(LeavesEveryTaskRole(task, c));
    // The user was only the executor, so giving that away leaves no role. Naming the user as a
    // spectator, as below, is enough to stay in the task.
    c.ExecutorID = kThird;
    EXPECT_TRUE(LeavesEveryTaskRole(task, c));
    c.Spectators = {kMe};
    EXPECT_FALSE(LeavesEveryTaskRole(task, c));
    // The customer hands the task to 1003 and leaves: the former customer follows, the user
    // (the former executor) does not become a spectator by this step.
    TTaskEditChoice d = TaskEditChoiceFromTask(teEditional, task, kMe);
    d.CustomerID = kThird;
    d.ExecutorID = kThird;
    KeepFormerPeopleAsSpectators(task, d);
    EXPECT_EQ(d.Spectators, std::vector<Integer>{kOther});
}

TEST(TaskEditPlan, ParNameQuestion)
{
    struct Case
    {
        const char *Name;
        // A null name asks for a new par, and the dialog opens with NextParName. A given name is a
        // rename and opens with itself; it may be kept although ParExists knows it, as the row
        // "executor changed" shows.
        QString Given;
        Integer GivenExecutor;
        // The dialog's answers in turn (name, executor); a null name cancels.
        std::vector<std::pair<QString, Integer>> Answers;
        // True only when an answer was accepted and differs from what was given. Confirming the
        // same name and executor counts as no change and gives false, like a cancel.
        bool Result;
        // Compared only when Result is true, so the value in the other rows is not checked.
        QString Final;
        // A refused answer reopens the dialog with what was typed, without the blanks around it: "
        // 3.1 " comes back as "3.1" and three spaces as an empty name.
        QStringList Shown;   // what the dialog was opened with
        QStringList Notices; // what was told
    };
    // One character over the limit of 60 that the notice names.
    const QString longName(61, QLatin1Char('x'));
    // The last row has a zero character inside the name: the name ends there and the rest is
    // dropped without a notice.
    const Case cases[] = {
        {"new par proposed", QString(), 0, {{QStringLiteral("4."), 0}}, true, QStringLiteral("4."), {QStringLiteral("4.")}, {}},
        {"rename unchanged", QStringLiteral("2."), kOther, {{QStringLiteral("2."), kOther}}, false, QStringLiteral("2."),
         {QStringLiteral("2.")}, {}},
        {"executor changed", QStringLiteral("2."), kOther, {{QStringLiteral("2."), kThird}}, true, QStringLiteral("2."),
         {QStringLiteral("2.")}, {}},
        {"too long, then fixed", QString(), 0, {{longName, 0}, {QStringLiteral("5."), 0}}, true, QStringLiteral("5."),
         {QStringLiteral("4."), longName}, {QStringLiteral("Длина номера не должна превышать \"60\" символов")}},
        {"blank", QString(), 0, {{QStringLiteral("   "), 0}, {QString(), 0}}, false, QString(), {QStringLiteral("4."), QString()},
         {QStringLiteral("Номер пункта не может быть пустым")}},
        {"exists", QString(), 0, {{QStringLiteral(" 3.1 "), 0}, {QString(), 0}}, false, QString(), {QStringLiteral("4."), QStringLiteral("3.1")},
         {QStringLiteral("Пункт \"3.1\" уже существует")}},
        {"cut at zero", QString(), 0, {{QStringLiteral("7.") + QChar(0) + QStringLiteral("junk"), 0}}, true, QStringLiteral("7."),
         {QStringLiteral("4.")}, {}},
    };
    for (const Case &c : cases) {
        size_t turn = 0;
        QStringList shown, notices;
        TParNameAsk ask;
        ask.NextParName = QStringLiteral("4.");
        ask.ParExists = [](const QString &aName) {
            return aName == QLatin1String("1.") || aName == QLatin1String("2.") || aName == QLatin1String("3.1");
        };
        ask.Notice = [&notices](const QString &aText) { notices << aText; };
        ask.ShowParDialog = [&](QString &aName, Integer &aExecutor) {
            // Noted before the answer is looked up, so an opening that ends in a cancel is listed
            // too.
            shown << aName;
            // Running out of answers also cancels. A question that asks more often than planned
            // therefore ends and fails on Shown instead of looping forever.
            if (turn >= c.Answers.size() || c.Answers[turn].first.isNull())
                return false;
            aName = c.Answers[turn].first;
            aExecutor = c.Answers[turn].second;
            ++turn;
            return true;
        };
        QString name = c.Given;
        Integer executor = c.GivenExecutor;
        EXPECT_EQ(AskParNameAndExecutor(ask, name, executor), c.Result) << c.Name;
        if (c.Result) {
            EXPECT_EQ(name, c.Final) << c.Name;
        }
        EXPECT_EQ(shown, c.Shown) << c.Name;
        EXPECT_EQ(notices, c.Notices) << c.Name;
    }
}


// A sender for task 5/40 whose surroundings are all recorders. QueueJob only keeps the jobs,
// nothing is sent, and a test plays the server by calling Answer on a kept job when it wants the
// reply to arrive. The task has 3 pars with 1 done at status 133, which the status arithmetic
// below builds on.
struct SenderTest : ::testing::Test
{
    SenderTest()
    {
        tasks.SetCurrentUserID(kMe);
        auto t = std::make_unique<TTaskMsg>(MakeTask(133, 3, 1));
        // Taken before the move: AddTask gets the ownership, and the tests still change the status
        // of the stored task through this pointer.
        task = t.get();
        tasks.Tasks().AddTask(std::move(t));
        sender.IsOnline = [this] { return online; };
        sender.QueueJob = [this](const TIdJobPtr &aJob) {
            queued.push_back(aJob);
            return true;
        };
        sender.EnableControl = [this](TComponent *aControl, bool aEnabled) {
            // One entry per call, the control's name with "+" for enabled or "-" for disabled, so
            // the order of the calls can be compared as well.
            enabled.push_back(aControl->Name + (aEnabled ? QStringLiteral("+") : QStringLiteral("-")));
        };
        sender.BusyChanged = [this](bool aBusy) { busy.push_back(aBusy); };
        sender.ShowError = [this](const QString &aText) { errors << aText; };
        sender.CloseOwner = [this] { ++closed; };
    }
    // The task message of a queued job (or of a group's member).
    static TTaskWireMsg Wire(const TIdJobPtr &aJob)
    {
        TTaskWireMsg wire;
        QString error;
        auto job = std::dynamic_pointer_cast<TSIPMJob>(aJob);
        EXPECT_NE(job, nullptr);
        // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a
        // value. A job of another type is thus reported and yields an empty message, not a crash.
        if (job) {
            EXPECT_TRUE(ReadTaskMsgBuffer(job->Content, wire, error));
        }
        return wire;
    }
    static QString WireTags(const TIdJobPtr &aJob)
    {
        TXMLTaskMsg x;
        x.LoadFromStr(Wire(aJob).XML);
        return Tags(x);
    }
    // Runs the completion handler at once, in the caller. The job gets no ids or time from a
    // server here; for a failed answer ReceiveError has to be called first.
    static void Answer(const TIdJobPtr &aJob) { aJob->OnJobDone(aJob); }

    // Declared before the sender, which keeps its address, so it is destroyed after it.
    TControlTasks tasks;
    TTaskMsg *task = nullptr;
    TTaskChangeSender sender{5, 40, &tasks};
    bool online = true;
    std::vector<TIdJobPtr> queued;
    QStringList enabled;
    std::vector<bool> busy;
    QStringList errors;
    int closed = 0;
};


TEST_F(SenderTest, OfflineQueuesNothingAndLeavesTheControlEnabled)
{
    online = false;
    TComponent button;
    button.Name = QStringLiteral("b");
    TXMLTaskMsg xml;
    xml.SetPriority(2);
    QString error;
    // 0 means the message was queued, 1 that it was refused with the reason in the error text. The
    // refusal comes before the control is touched, so there is neither a "b-" nor a "b+".
    EXPECT_EQ(sender.SendTaskXML(xml, error, 0, 0, 0, {}, {}, 0, &button), 1);
    EXPECT_EQ(error, QStringLiteral("Ombrelia не в сети.\r\nДля выполнения операции войдите в сеть"));
    EXPECT_TRUE(queued.empty());
    EXPECT_TRUE(enabled.isEmpty());
    EXPECT_FALSE(sender.Sending());
    // Nothing at all to send is an internal error.
    online = true;
    // Back online, so only the missing content can be the reason for this refusal.
    TXMLTaskMsg empty;
    EXPECT_EQ(sender.SendTaskXML(empty, error), 1);
    EXPECT_EQ(error, QStringLiteral("Внутренняя ошибка"));
}

// Each new par counts the ones before it in the same send. The task has 1 of 3 done: the first par
// makes it 1 of 4, status 100 + 25 = 125, the second 1 of 5, status 100 + 20 = 120.
TEST_F(SenderTest, TwoParsCarryTheStatusAndLogOfTheirPlace)
{
    // Stays empty on purpose: next to pars an empty message is no error, it is just left out of
    // the group.
    TXMLTaskMsg xml;
    TParsArr pars(2);
    pars[0].ParName = QStringLiteral("4.");
    pars[0].ParMsg = QStringLiteral("Первый");
    pars[1].ParName = QStringLiteral("5.");
    pars[1].ParMsg = QStringLiteral("Второй");
    QString error;
    ASSERT_EQ(sender.SendTaskXML(xml, error, 0, 0, 0, pars, QStringLiteral("autopars")), 0) << error.toStdString();
    ASSERT_EQ(queued.size(), 1u);
    auto group = std::dynamic_pointer_cast<TGroupOfJobs>(queued[0]);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->Count(), 2); // the empty message makes no job
    // Only the first two tags are compared, so status and log must be written first and in this
    // order.
    EXPECT_EQ(WireTags(group->GetJobByIndex(0)).section(QLatin1Char(' '), 0, 1), QStringLiteral("newstatus=125 parlog=1/4"));
    EXPECT_TRUE(WireTags(group->GetJobByIndex(0)).endsWith(QStringLiteral("message_text=Первый")));
    EXPECT_EQ(WireTags(group->GetJobByIndex(1)).section(QLatin1Char(' '), 0, 1), QStringLiteral("newstatus=120 parlog=1/5"));
    EXPECT_EQ(Wire(group->GetJobByIndex(0)).RootNumID, 40u);
    EXPECT_EQ(Wire(group->GetJobByIndex(0)).QtType, 25);
    EXPECT_EQ(group->GetJobByIndex(1)->Description, QStringLiteral("autopars"));
}

TEST_F(SenderTest, PicturesAreUploadedBeforeTheMessageAndAFailedUploadStopsIt)
{
    QStringList uploaded;
    // Stands in for the upload: it rewrites the local references in place and reports how many, or
    // fails with a text when it meets "broken".
    sender.UploadImages = [&uploaded](QString &aText, int &aReplaced, QString &aError) {
        uploaded << aText;
        if (aText.contains(QLatin1String("broken"))) {
            aError = QStringLiteral("Не удалось загрузить изображение");
            return false;
        }
        aReplaced = static_cast<int>(aText.count(QLatin1String("[img]local:")));
        aText.replace(QLatin1String("[img]local:"), QLatin1String("[img]https://files/"));
        return true;
    };
    TXMLTaskMsg edit;
    edit.SetMsg(QStringLiteral("см. [img]local:7[/img]"));
    // The second text with a picture. The new text of an edited message has to pass through the
    // upload as well, hence two calls.
    edit.AddEditMsgTag(5, 41, QStringLiteral("новый [img]local:8[/img]"));
    QString error;
    ASSERT_EQ(sender.SendTaskXML(edit, error), 0) << error.toStdString();
    EXPECT_EQ(uploaded.size(), 2);
    TXMLTaskMsg sent;
    sent.LoadFromStr(Wire(queued.back()).XML);
    EXPECT_EQ(sent.Msg(), QStringLiteral("см. [img]https://files/7[/img]"));
    EXPECT_TRUE(sent.NewMsg().contains(QLatin1String("https://files/8"))) << sent.NewMsg().toStdString();

    TXMLTaskMsg broken;
    broken.SetMsg(QStringLiteral("[img]local:broken[/img]"));
    // The upload's own error text reaches the caller, and the queue still holds just the job of
    // the first send.
    EXPECT_EQ(sender.SendTaskXML(broken, error), 1);
    EXPECT_EQ(error, QStringLiteral("Не удалось загрузить изображение"));
    EXPECT_EQ(queued.size(), 1u);
}

// A sender without an upload of its own (the conversation window's, the edit dialog's) goes
// through the program's picture upload of the tasks' data set.
TEST_F(SenderTest, WithoutItsOwnUploadTheSenderUsesTheProgramsPictureUpload)
{
    // Creating the set is all the wiring there is: the sender is not told about it and has to find
    // it by itself.
    TTasksDataServices set;
    int calls = 0;
    set.UploadTaskImages = [&calls](QString &aText, int &aReplaced, QString &) {
        ++calls;
        aReplaced = static_cast<int>(aText.count(QLatin1String("localbuf://TSK.1.20261215/")));
        aText.replace(QLatin1String("localbuf://TSK.1.20261215/"), QLatin1String("https://files/a.jpeg"));
        return true;
    };
    TXMLTaskMsg xml;
    xml.SetMsg(QStringLiteral("[img]localbuf://TSK.1.20261215/[/img]"));
    QString error;
    ASSERT_EQ(sender.SendTaskXML(xml, error), 0) << error.toStdString();
    EXPECT_EQ(calls, 1);
    TXMLTaskMsg sent;
    sent.LoadFromStr(Wire(queued.back()).XML);
    EXPECT_EQ(sent.Msg(), QStringLiteral("[img]https://files/a.jpeg[/img]"));
    // The sender's own upload wins over the program's.
    sender.UploadImages = [](QString &, int &, QString &) { return true; };
    // The sender's own upload does nothing but report success. The count staying at 1 shows that
    // the program's upload was not called in addition.
    ASSERT_EQ(sender.SendTaskXML(xml, error), 0);
    EXPECT_EQ(calls, 1);
}

TEST_F(SenderTest, AnAssignedExecutorAcknowledgesWithAnyMessageOnce)
{
    // A freshly assigned state in which any message of the executor also acknowledges: 81 is
    // answered with 90, and 82, further down, with 92.
    task->SetStatus(81);
    TXMLTaskMsg xml;
    xml.SetMsg(QStringLiteral("Принял"));
    QString error;
    ASSERT_EQ(sender.SendTaskXML(xml, error), 0);
    EXPECT_EQ(WireTags(queued.back()), QStringLiteral("newstatus=90 message_text=Принял"));
    TXMLTaskMsg own;
    // A message with a status of its own keeps it; the acknowledgement must not overwrite 96 with
    // 90.
    own.SetStatus(96);
    ASSERT_EQ(sender.SendTaskXML(own, error), 0);
    EXPECT_EQ(WireTags(queued.back()), QStringLiteral("newstatus=96"));
    // The acknowledgement goes once per assignment.
    EXPECT_TRUE(sender.SendACQUAINT());
    EXPECT_EQ(WireTags(queued.back()), QStringLiteral("newstatus=90"));
    EXPECT_EQ(queued.back()->Description, QStringLiteral("taskacq"));
    // Refused although the first acknowledgement has not been answered yet. Only a new assignment
    // opens the way again.
    EXPECT_FALSE(sender.SendACQUAINT());
    task->SetStatus(82, kMe); // assigned again
    EXPECT_TRUE(sender.SendACQUAINT());
    EXPECT_EQ(WireTags(queued.back()), QStringLiteral("newstatus=92"));
}

TEST_F(SenderTest, AnswersKeepBusyUntilTheLastAndCloseOnlyOnAnAnsweredUnsubscribe)
{
    TComponent first, unsubscribe;
    first.Name = QStringLiteral("first");
    unsubscribe.Name = QStringLiteral("unsub");
    // Tells the sender which control stands for leaving the task. Only an answer to a send from
    // this control may close the window.
    sender.UnsubscribeControl = &unsubscribe;
    TXMLTaskMsg a;
    a.SetPriority(2);
    QString error;
    ASSERT_EQ(sender.SendTaskXML(a, error, 0, 0, 0, {}, {}, 0, &first), 0);
    TXMLTaskMsg b;
    b.SetFlag(xtt_unsubscribe);
    ASSERT_EQ(sender.SendTaskXML(b, error, 0, 0, 0, {}, {}, 0, &unsubscribe), 0);
    // The second send gives the first control back before it disables its own, so just one control
    // is held at a time even with two sends on the way.
    EXPECT_EQ(enabled, (QStringList{QStringLiteral("first-"), QStringLiteral("first+"), QStringLiteral("unsub-")}));
    EXPECT_EQ(sender.SendingCount(), 2);
    Answer(queued[0]);
    EXPECT_TRUE(sender.Sending());
    // Busy ends with the last open answer, not with the first; a false here would free the window
    // too early.
    EXPECT_EQ(std::count(busy.begin(), busy.end(), false), 0);
    EXPECT_EQ(closed, 0); // the answer of the other send
    // An error on the unsubscribe: shown, the window stays.
    queued[1]->ReceiveError(esServer, 7);
    Answer(queued[1]);
    EXPECT_FALSE(sender.Sending());
    EXPECT_EQ(busy.back(), false);
    // One end of busy for the two sends together.
    EXPECT_EQ(std::count(busy.begin(), busy.end(), false), 1);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(closed, 0);
    // Answered without error: the window closes.
    ASSERT_EQ(sender.SendTaskXML(b, error, 0, 0, 0, {}, {}, 0, &unsubscribe), 0);
    Answer(queued[2]);
    EXPECT_EQ(closed, 1);
}

TEST_F(SenderTest, AnAnswerAfterTheSendControlWasFreedTouchesNothing)
{
    auto dialog = std::make_unique<TComponent>();
    dialog->Name = QStringLiteral("dialog");
    TXMLTaskMsg a;
    a.SetPriority(3);
    QString error;
    ASSERT_EQ(sender.SendTaskXML(a, error, 0, 0, 0, {}, {}, 0, dialog.get()), 0);
    EXPECT_EQ(sender.SendButton(), dialog.get());
    dialog.reset();
    // The sender notices by itself that the control was destroyed; a plain pointer would dangle
    // here.
    EXPECT_EQ(sender.SendButton(), nullptr);
    Answer(queued[0]);
    // No "dialog+" follows: the answer is still counted, but the freed control is not enabled
    // again.
    EXPECT_EQ(enabled, QStringList{QStringLiteral("dialog-")});
    EXPECT_FALSE(sender.Sending());
    // A sender freed before the answer is not called either.
    auto late = std::make_unique<TTaskChangeSender>(5, 40, &tasks);
    late->IsOnline = [] { return true; };
    // A copy of the fixture's handler, so this job lands in the same queue and outlives the sender
    // that made it.
    late->QueueJob = sender.QueueJob;
    int answered = 0;
    late->Answered = [&answered](const TIdJobPtr &) { ++answered; };
    ASSERT_EQ(late->SendTaskXML(a, error), 0);
    // The job still carries its completion handler. Calling it now must find out that the sender
    // is gone.
    late.reset();
    Answer(queued.back());
    EXPECT_EQ(answered, 0);
}

// ---------------------------------------------------------------- a kill while storing


QByteArray NewTaskContent()
{
    TXMLTaskMsg x;
    x.SetPriority(1);
    x.SetCustomerID(kOther);
    x.SetExecutorID(kMe);
    x.SetMsg(QStringLiteral("Задача"));
    return MakeTaskMsgBuffer(0, 0, 77, QString(), x.GetXMLContent(), 0);
}

// A change sent through the sender and answered by the server with the ids aNum.
void SendAndAnswer(TTaskChangeSender &aSender, Integer aPriority, Cardinal aNum, std::vector<TIdJobPtr> &aQueued)
{
    TXMLTaskMsg xml;
    xml.SetPriority(aPriority);
    QString error;
    // Ends the child by a signal other than the SIGKILL the test is waiting for, so a failed send
    // differs from the planned death.
    if (aSender.SendTaskXML(xml, error) != 0)
        std::abort();
    auto job = std::dynamic_pointer_cast<TSIPMJob>(aQueued.back());
    // The ids and the time are what a server's answer would bring. They must be set before the
    // handler runs, since the change is stored under them.
    job->SerID = 5;
    job->NumID = aNum;
    job->MsgTime = 1700000000;
    job->OnJobDone(job);
}


// Runs as a process of its own, started by the test below, because SIGKILL ends the process that
// raises it.
KYT_TEST_CHILD_MODE(task_change_killed_mid_store)
{
    kyttest::TScopedServices<TSDKServices, TSessionServices, TCatalogServices> sets;
    const QString folder = qEnvironmentVariable("KYT_TASK_CHANGE_DIR");
    THistoryDatabase db;
    db.OnUserChanged(folder, kMe, false);
    TControlTasks tasks;
    tasks.SetCurrentUserID(kMe);
    tasks.SetHistoryBridge(db.Bridge());
    QString error;
    // Without the stored task there is nothing to change. The child then exits normally with code
    // 2 and is not killed.
    if (!tasks.StoreTaskMessage(5, 40, kOther, 1699990000, NewTaskContent(), error))
        return 2;
    std::vector<TIdJobPtr> queued;
    TTaskChangeSender sender(5, 40, &tasks);
    sender.IsOnline = [] { return true; };
    sender.QueueJob = [&queued](const TIdJobPtr &aJob) {
        queued.push_back(aJob);
        return true;
    };
    SendAndAnswer(sender, 2, 41, queued); // confirmed and stored
    // Set only after change 41 is through. SIGKILL cannot be caught: no destructor and no rollback
    // runs, so the database is left just as it was before the commit of 42.
    tasks.BeforeCommit = [](Cardinal, Cardinal aNum) {
        if (aNum == 42)
            std::raise(SIGKILL);
    };
    SendAndAnswer(sender, 3, 42, queued); // the process dies inside its transaction
    // Reached only if the hook did not fire for 42.
    return 0;
}

TEST(TaskChangeCrashTest, AConfirmedChangeSurvivesAKillAndAnUnfinishedOneLeavesNoTrace)
{
    kyttest::TScopedServices<TSDKServices, TSessionServices, TCatalogServices> sets;
    QTemporaryDir dir;
    std::string why;
    ASSERT_TRUE(kyttest::RunChildExpectingKill("task_change_killed_mid_store", {{QStringLiteral("KYT_TASK_CHANGE_DIR"), dir.path()}}, why))
        << why;
    // Opened on the child's folder after the child has died, so what is read here is what survived
    // on disk.
    THistoryDatabase db;
    db.OnUserChanged(dir.path(), kMe, false);
    TControlTasks tasks;
    tasks.SetCurrentUserID(kMe);
    tasks.SetHistoryBridge(db.Bridge());
    TADOSimpleBridge *b = db.Bridge();
    EXPECT_EQ(b->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM HISTORY WHERE MSG_SERID=5 AND MSG_NUMID=41"), -1), 1);
    // The -1 is the fallback value, so a query without a result cannot pass for the expected count
    // of 0.
    EXPECT_EQ(b->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM HISTORY WHERE MSG_SERID=5 AND MSG_NUMID=42"), -1), 0);
    // 2 comes from change 41: a 1 would mean the confirmed change was lost, a 3 that part of the
    // killed one got through.
    EXPECT_EQ(b->ExecuteGetOneInt(QStringLiteral("SELECT TASK_PRIORITY FROM TASKS WHERE TASK_SERID=5 AND TASK_NUMID=40"), -1), 2);
    // This process has stored no task itself, so the one found here was read back from the
    // database.
    ASSERT_NE(tasks.Tasks().GetTaskByID(5, 40), nullptr);
    EXPECT_EQ(tasks.Tasks().GetTaskByID(5, 40)->Priority, 2);
    tasks.SetHistoryBridge(nullptr);
}

} // namespace task_change_send_test
