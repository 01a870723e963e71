// The task message job built from the form's content, the pars that follow it, splitting a
// text into pars and reading the finished group.
#include "ZUD/Tasks/Data/TaskSendJobs.h"

#include "TCPClient/OnlineJob.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"

#include <gtest/gtest.h>

namespace {

// Checks task sending without a server. Forms are filled by NewTask, turned into job groups by
// FillSendJob, and decoded by JobAt back into wire fields and XML, so expectations are set on what
// the message really carries. Where an answer matters, the tests write SerID and NumID into the
// first job themselves and then let the group build its pars or hand it to ReadTaskSendAnswer.
// That order counts, because the pars and the recorded ids are taken from the task job. Splitting
// text into pars is tested directly, with no group.
struct TSent
{
    std::shared_ptr<TSIPMJob> Job;
    TTaskWireMsg Wire;
    TXMLTaskMsg Xml;
};

// Decodes in two steps: ReadTaskMsgBuffer splits the job's Content into Wire, then Wire.XML is
// parsed into Xml. The checks are EXPECT and not ASSERT because gtest's ASSERT macros need a
// function returning void. With a null job, Wire and Xml stay as constructed, so a caller that
// uses Job has to check it first.
TSent JobAt(const TGroupOfJobs &aGroup, int aIndex)
{
    TSent sent;
    sent.Job = std::dynamic_pointer_cast<TSIPMJob>(aGroup.GetJobByIndex(aIndex));
    EXPECT_NE(sent.Job, nullptr);
    if (!sent.Job)
        return sent;
    QString error;
    EXPECT_TRUE(ReadTaskMsgBuffer(sent.Job->Content, sent.Wire, error)) << error.toStdString();
    sent.Xml.LoadFromStr(sent.Wire.XML);
    return sent;
}

// The common starting form: the user is the customer and somebody else, 1002, is the executor. The
// end is 86400 seconds after the beginning, exactly one day. Tests copy it and change only what
// their case is about, so a change here shifts the expected values of several tests.
TTaskSendContent NewTask()
{
    TTaskSendContent c;
    c.UserID = 1001;
    c.HomeGrId = 1;
    c.CustomerID = 1001;
    c.ExecutorID = 1002;
    c.Priority = 2;
    c.DateBegin = 1800000000;
    c.DateEnd = 1800086400;
    c.SaveType = sttCreate;
    return c;
}

TEST(TaskSendJobs, NewTaskIsOneJobOfTypeTwentyOneWithoutRoot)
{
    TGroupOfJobs group;
    QString error;
    ASSERT_TRUE(FillSendJob(group, error, QStringLiteral("Отчёт за квартал"), NewTask()));
    ASSERT_EQ(group.Count(), 1);
    const TSent sent = JobAt(group, 0);
    ASSERT_NE(sent.Job, nullptr);
    // The type is read from the raw bytes at index 2, so this pins the layout of the buffer
    // itself, independently of ReadTaskMsgBuffer.
    EXPECT_EQ(static_cast<Byte>(sent.Job->Content.at(2)), 21);
    EXPECT_EQ(sent.Wire.RootSerID, 0u);
    EXPECT_EQ(sent.Wire.RootNumID, 0u);
    EXPECT_EQ(sent.Wire.OrgID, 1); // the home organisation
    EXPECT_EQ(sent.Job->MsgType, 25865u);
    // 2147483647 is the largest signed 32-bit value; the pars are expected to carry the same TTL
    // as the task.
    EXPECT_EQ(sent.Job->TTL, 2147483647u);
    EXPECT_EQ(sent.Job->ObjID, 1001u);
    EXPECT_EQ(sent.Job->LocSerID, 0u);
    EXPECT_EQ(sent.Job->Description, QStringLiteral("newtask"));
    EXPECT_EQ(sent.Xml.Msg(), QStringLiteral("Отчёт за квартал"));
    EXPECT_EQ(sent.Xml.ExecutorID(), 1002);
    EXPECT_EQ(sent.Xml.Priority(), 2);
    // Has tells an absent tag from one written with a default value, which a getter alone would
    // not show.
    EXPECT_FALSE(sent.Xml.Has(xtt_state));
    EXPECT_FALSE(sent.Xml.Has(xtt_status));
    EXPECT_FALSE(sent.Xml.Has(xtt_tester_id));
    EXPECT_EQ(sent.Xml.DateBegin(), 1800000000);
    EXPECT_EQ(sent.Xml.ExRight(), 8); // participants manage pars
}

TEST(TaskSendJobs, MessagesByKindOfForm)
{
    // A draft being turned into a task: its ids as root, state 0, acknowledged by the user
    // who is his own executor.
    TTaskSendContent draft = NewTask();
    draft.TaskType = nttEditDraft;
    draft.SourceSerID = 7;
    draft.SourceNumID = 44;
    draft.ExecutorID = 1001;
    // A constant task: no work-out date unless it has a root, the end at the constant date.
    TTaskSendContent constant = NewTask();
    constant.ConstantTask = true;
    // Copied from the draft, so it keeps root 7:44 and executor 1001, and differs from the
    // rootless constant only through them.
    TTaskSendContent constantDraft = draft;
    constantDraft.ConstantTask = true;
    // A new template: its name and intervals.
    TTaskSendContent skin = NewTask();
    skin.TaskType = nttNewSkin;
    skin.SaveType = sttSkin;
    // The spaces at both ends are deliberate: the expected wire name is trimmed.
    skin.SkinName = QStringLiteral("  Еженедельный отчёт ");
    skin.SecForBegin = 3600;
    skin.SecForEnd = 86400;
    skin.PeriodAllow = true;
    skin.PeriodParams = QStringLiteral("active_type=1;NP=1;");
    TTaskSendContent toDraft = NewTask();
    toDraft.SaveType = sttToDraft;

    struct
    {
        const char *Name;
        TTaskSendContent Content;
        int Qt;
        Cardinal RootSer, RootNum;
        // -1 here means that the tag is absent, since it is the default handed to GetStateDef and
        // GetStatusDef below. State 0 in the draft cases is therefore a written value.
        Integer State, Status;
        bool HasBegin;
        // The template row expects 0 although its form has DateEnd set: a template carries
        // SecForBegin and SecForEnd in place of dates. The constant rows replace the form's
        // 1800086400 with 2147483647.
        Int64 End;
        const char16_t *SkinName;
    } cases[] = {
        {"draft to task", draft, 125, 7, 44, 0, 90, true, 1800086400, u""},
        {"constant", constant, 21, 0, 0, -1, -1, false, 2147483647, u""},
        {"constant with root", constantDraft, 125, 7, 44, 0, 90, true, 2147483647, u""},
        {"template", skin, 121, 0, 0, 15, -1, false, 0, u"Еженедельный отчёт"},
        {"to draft", toDraft, 21, 0, 0, 10, -1, true, 1800086400, u""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TGroupOfJobs group;
        QString error;
        ASSERT_TRUE(FillSendJob(group, error, QStringLiteral("Текст"), c.Content));
        const TSent sent = JobAt(group, 0);
        EXPECT_EQ(sent.Wire.QtType, c.Qt);
        EXPECT_EQ(sent.Wire.RootSerID, c.RootSer);
        EXPECT_EQ(sent.Wire.RootNumID, c.RootNum);
        EXPECT_EQ(sent.Xml.GetStateDef(-1), c.State);
        EXPECT_EQ(sent.Xml.GetStatusDef(-1), c.Status);
        EXPECT_EQ(sent.Xml.Has(xtt_date_begin), c.HasBegin);
        EXPECT_EQ(sent.Xml.DateEnd(), c.End);
        EXPECT_EQ(sent.Wire.Name, QString::fromUtf16(c.SkinName));
    }
    TGroupOfJobs group;
    QString error;
    ASSERT_TRUE(FillSendJob(group, error, QStringLiteral("Текст"), skin));
    const TSent sent = JobAt(group, 0);
    EXPECT_EQ(sent.Xml.SecForBegin(), 3600);
    EXPECT_EQ(sent.Xml.SecForEnd(), 86400);
    EXPECT_TRUE(sent.Xml.SkinAllowPeriodCreate());
    EXPECT_EQ(sent.Xml.SkinPeriodParams(), QStringLiteral("active_type=1;NP=1;"));
    // The source content does not depend on the button.
    TTaskSendContent draftUnsaved = draft;
    draftUnsaved.SaveType = sttToDraft;
    // The two drafts differ in SaveType alone, so equal results show that the button is left out.
    // The next check changes only the text and expects a difference.
    EXPECT_EQ(GetSourceContent(draft, QStringLiteral("x")), GetSourceContent(draftUnsaved, QStringLiteral("x")));
    EXPECT_NE(GetSourceContent(draft, QStringLiteral("x")), GetSourceContent(draft, QStringLiteral("y")));
}

TEST(TaskSendJobs, ParsFollowTheTaskWithTheServersIds)
{
    TSendParsGroupJob group;
    group.UserID = 1001;
    group.FGrId = 1;
    group.ParsArr = {{QStringLiteral("1."), QStringLiteral("Первый")},
                     {QStringLiteral("2."), QStringLiteral("Второй")},
                     {QStringLiteral("3."), QStringLiteral("Третий")}};
    QString error;
    ASSERT_TRUE(FillSendJob(group, error, QStringLiteral("Задача"), NewTask()));
    // The server's answer to the task job carries the new task's ids.
    auto task = std::dynamic_pointer_cast<TSIPMJob>(group.First());
    // The ids have to be in place before PrepareParJobs, which copies them into each par as its
    // root. Here every par must come out with root 5:900.
    task->SerID = 5;
    task->NumID = 900;
    group.PrepareParJobs();
    // One task job plus one job for each of the three entries in ParsArr.
    ASSERT_EQ(group.Count(), 4);
    for (int i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        const TSent par = JobAt(group, i);
        EXPECT_EQ(par.Wire.QtType, 25);
        EXPECT_EQ(par.Wire.RootSerID, 5u);
        EXPECT_EQ(par.Wire.RootNumID, 900u);
        EXPECT_EQ(par.Job->Description, QStringLiteral("newpar"));
        EXPECT_EQ(par.Job->TTL, 2147483647u);
        // Job 0 is the task, so the par at job i comes from entry i - 1: job 1 carries "1.", job 3
        // carries "3.".
        EXPECT_EQ(par.Xml.ParName(), group.ParsArr[static_cast<size_t>(i - 1)].ParName);
        EXPECT_EQ(par.Xml.Msg(), group.ParsArr[static_cast<size_t>(i - 1)].ParMsg);
    }
}

TEST(TaskSendJobs, TextSplitsIntoParsAndTheQuestionListsThem)
{
    TParsArr pars;
    QString head;
    // Starts as true so that the false expected below proves the parser writes the flag even when
    // no name was altered.
    bool changed = true;
    // Text before the first numbered line becomes the head. A line without a number belongs to the
    // par above it, with its line break kept, so the four lines here give a head and two pars.
    EXPECT_EQ(ParseTextToPars(QStringLiteral("Вступление\r\n1. Первый\r\nещё строка\r\n2. Второй"), pars, head, nullptr,
                              changed),
              2);
    EXPECT_EQ(head, QStringLiteral("Вступление"));
    ASSERT_EQ(pars.size(), 2u);
    EXPECT_EQ(pars[0].ParName, QStringLiteral("1."));
    EXPECT_EQ(pars[0].ParMsg, QStringLiteral("Первый\r\nещё строка"));
    EXPECT_EQ(pars[1].ParMsg, QStringLiteral("Второй"));
    EXPECT_FALSE(changed);
    // Repeated and taken names become the smallest free number.
    TTaskOneMsgContainer taken;
    auto *second = new TTaskOneMsg();
    second->FSerID = 1;
    second->FNumID = 2;
    second->FParInfo = std::make_unique<TTaskOneParInfo>();
    second->FParInfo->FParName = QStringLiteral("2.");
    taken.Add(second);
    // The first "1." keeps its name. The second cannot: 1 is used in this text and 2 is held by
    // the container, which leaves 3.
    ParseTextToPars(QStringLiteral("1. а\r\n1. б"), pars, head, &taken, changed);
    ASSERT_EQ(pars.size(), 2u);
    EXPECT_EQ(pars[1].ParName, QStringLiteral("3."));
    EXPECT_TRUE(changed);

    const auto question = [](int aCount) {
        TParsArr list;
        for (int i = 1; i <= aCount; ++i)
            list.push_back({QString::number(i) + QLatin1Char('.'), QStringLiteral("текст %1").arg(i)});
        return MakeParsQuestion(list, false).split(QLatin1String("\r\n"));
    };
    const QStringList twelve = question(12);
    ASSERT_EQ(twelve.size(), 13);
    EXPECT_EQ(twelve.front(), QStringLiteral("Создать пункты в задаче?"));
    EXPECT_EQ(twelve.back(), QStringLiteral("12. текст 12"));
    const QStringList thirteen = question(13);
    // Twelve pars are listed whole, heading included 13 lines. With thirteen the size stays 13:
    // the heading, the first ten, "..." and the last par, so the eleventh and twelfth are hidden.
    ASSERT_EQ(thirteen.size(), 13);
    EXPECT_EQ(thirteen[10], QStringLiteral("10. текст 10"));
    EXPECT_EQ(thirteen[11], QStringLiteral("..."));
    EXPECT_EQ(thirteen[12], QStringLiteral("13. текст 13"));
}

TEST(TaskSendJobs, TheAnswerTellsWhetherTheFormCloses)
{
    // Builds a group as it stands after sending. The ids are given and the pars prepared in both
    // failure cases too, so what tells the outcomes apart is the errors received and not missing
    // ids.
    const auto parsGroup = [](bool aTaskFails, bool aParFails) {
        auto group = std::make_shared<TSendParsGroupJob>();
        group->ParsArr = {{QStringLiteral("1."), QStringLiteral("a")}};
        QString error;
        FillSendJob(*group, error, QStringLiteral("t"), NewTask());
        auto task = std::dynamic_pointer_cast<TSIPMJob>(group->First());
        task->SerID = 3;
        task->NumID = 30;
        group->PrepareParJobs();
        if (aTaskFails) {
            group->ReceiveError(esServer, 5);
        } else if (aParFails) {
            group->GetJobByIndex(1)->ReceiveError(esServer, 5);
            // The qualified call skips virtual dispatch, so the error is set by TJob's own code
            // and overrides in the group classes do not run. The par has already received its own
            // error above, and the task job receives none.
            group->TJob::ReceiveError(esUser, ueGroupStopped);
        }
        return group;
    };
    TTaskSendContent create = NewTask();
    // Sent whole: the form closes, the task's ids are recorded.
    TTaskSendAnswer ok = ReadTaskSendAnswer(parsGroup(false, false), create, false);
    EXPECT_TRUE(ok.Close);
    EXPECT_TRUE(ok.Message.isEmpty());
    EXPECT_TRUE(ok.Record);
    EXPECT_EQ(ok.RecordSerID, 3u);
    EXPECT_EQ(ok.RecordNumID, 30u);
    // A par failed: the task exists, the form stays and says so.
    TTaskSendAnswer some = ReadTaskSendAnswer(parsGroup(false, true), create, false);
    EXPECT_FALSE(some.Close);
    EXPECT_TRUE(some.Message.startsWith(QStringLiteral("Некоторые пункты отправить не удалось.")));
    EXPECT_TRUE(some.Record);
    // Nothing went: the form stays.
    TTaskSendAnswer none = ReadTaskSendAnswer(parsGroup(true, false), create, false);
    EXPECT_FALSE(none.Close);
    EXPECT_TRUE(none.Message.startsWith(QStringLiteral("Не удалось отправить задачу.")));
    // The task job still holds 3:30 here, so recording must depend on the failure and not on the
    // ids being nonzero.
    EXPECT_FALSE(none.Record);
    // The files button's draft: the form edits it and opens its folder.
    auto draftGroup = std::make_shared<TGroupOfJobs>();
    TTaskSendContent toDraft = NewTask();
    toDraft.SaveType = sttToDraft;
    QString error;
    FillSendJob(*draftGroup, error, QStringLiteral("t"), toDraft);
    auto job = std::dynamic_pointer_cast<TSIPMJob>(draftGroup->First());
    job->SerID = 4;
    job->NumID = 41;
    // The last argument is true only in this call; it stands for the files button, and the draft's
    // ids come back in the answer for the form to go on with.
    TTaskSendAnswer folder = ReadTaskSendAnswer(draftGroup, toDraft, true);
    EXPECT_FALSE(folder.Close);
    EXPECT_TRUE(folder.OpenFolder);
    EXPECT_EQ(folder.DraftSerID, 4u);
    EXPECT_EQ(folder.DraftNumID, 41u);
}

} // namespace
