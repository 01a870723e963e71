// The task record's names and images, numbers, ordered lists, rights, attention and the
// wire buffer of a task message.
#include "ZUD/Tasks/Data/TaskMsg.h"

#include "ZUD/Tasks/Data/XMLTaskMsg.h"

#include <gtest/gtest.h>

namespace {

TEST(TaskMsg, StatusNamesAndImages)
{
    // SetStatus may store another value than it is given: 2 becomes 150 and -1 becomes 80, while 4
    // is kept. Between 100 and 200 the name shows the share done, the status less 100, so 140
    // reads "40% выполнено"; 100 itself has a name of its own.
    const struct
    {
        Integer Raw;
        Integer Stored;
        const char16_t *Name;
    } names[] = {
        {2, 150, u"50% выполнено"}, {-1, 80, u"Назначена"},   {4, 4, u"Назначена"},     {85, 85, u"Ознакомлен"},
        {95, 95, u"Проработка"},    {100, 100, u"Выполнение"}, {140, 140, u"40% выполнено"}, {205, 205, u"Выполнено"},
        {215, 215, u"Проверено"},
    };
    for (const auto &c : names) {
        SCOPED_TRACE(c.Raw);
        TTaskMsg task;
        task.SetStatus(c.Raw);
        EXPECT_EQ(task.Status(), c.Stored);
        EXPECT_EQ(GetTaskStatusName(task.Status()), QString::fromUtf16(c.Name));
    }
    // An image name can carry a variant after "$" and a second image after ";". State 10 replaces
    // the status image with the draft one, whereas state 1 only adds a variant. The constant end
    // date replaces the picture of the percentage.
    const struct
    {
        Integer Status, State, AssignCount;
        Cardinal DateEnd;
        const char *Image;
    } images[] = {
        {205, 0, 0, 0, "SVG_TASK_STATUS_99"},
        {215, 3, 0, 0, "SVG_TASK_STATUS_VERIFIED$closed"},
        {85, 1, 2, 0, "SVG_TASK_STATUS_0$postpone;SVG_TASK_STATUS_ACQ2"},
        {80, 0, 0, 0, "SVG_TASK_STATUS_0;SVG_TASK_STATUS_ACQ$unread"},
        {150, 0, 0, TASK_CONSTANT_DATE, "SVG_TASK_STATUS_UNLIM"},
        {96, 0, 0, 0, "SVG_TASK_STATUS_PREWORK"},
        {150, 10, 0, 0, "SVG_TASK_FILTER_DRAFT"},
    };
    for (const auto &c : images) {
        SCOPED_TRACE(c.Image);
        TTaskMsg task;
        task.SetStatus(c.Status);
        task.State = c.State;
        task.AssignCount = static_cast<Byte>(c.AssignCount);
        task.DateEnd = c.DateEnd;
        EXPECT_EQ(GetTaskStatusImageName(task), QString::fromLatin1(c.Image));
    }
    // The constant end date is a marker and not a real moment, so the column shows a word in place
    // of a date.
    TTaskMsg constant;
    constant.SetStatus(150);
    constant.DateEnd = TASK_CONSTANT_DATE;
    EXPECT_EQ(GetTaskColumnText(constant, 9), QStringLiteral("Постоянная"));
    EXPECT_EQ(GetTaskColumnCaption(9), QStringLiteral("Завершить до"));
    // With pars present the status column counts them, 1 of 3, and does not show the stored 50%.
    // The postponed state is appended.
    constant.ParCount = 3;
    constant.ParDoneCount = 1;
    constant.State = TASK_STATE_POSTPONED;
    EXPECT_EQ(GetTaskColumnText(constant, 2), QStringLiteral("1/3 выполнено, отложена"));

    EXPECT_EQ(GetTaskPriorityImageName(0, 0), QStringLiteral("SVG_TASK_PRIORITY_1$low"));
    EXPECT_EQ(GetTaskPriorityName(0), QStringLiteral("Обычная"));
    EXPECT_EQ(GetTaskPriorityName(7), QStringLiteral("Критическая"));
    // The second argument selects the variant: 1 gives "$postpone" for priority 7.
    EXPECT_EQ(GetTaskPriorityImageName(7, 1), QStringLiteral("SVG_TASK_PRIORITY_3$postpone"));
    EXPECT_EQ(GetTaskStateName(15), QStringLiteral("Шаблон"));
    // A state without a name is reported with its number, so it stays visible in the list.
    EXPECT_EQ(GetTaskStateName(4), QStringLiteral("Unknown 4"));
}

TEST(TaskMsg, NumbersContainerAndOrderedList)
{
    // The series is written in letters in the manner of spreadsheet columns: 1 is A, 26 would be Z
    // and 27 is AA. Zero or a negative series writes no letters, only the number.
    EXPECT_EQ(GetTaskNumberStr(0, 15), QStringLiteral("15"));
    EXPECT_EQ(GetTaskNumberStr(1, 15), QStringLiteral("A15"));
    EXPECT_EQ(GetTaskNumberStr(27, 3), QStringLiteral("AA3"));
    EXPECT_EQ(GetTaskNumberStr(-5, 3), QStringLiteral("3"));

    TTaskMsgContainer tasks;
    // Set before the tasks are added; a task added afterwards carries tpeFromMainList.
    tasks.SetIsMainList(true);
    // Added out of order on purpose: the container orders by series and then number, so item 0 is
    // A1 and not the B2 that came first.
    for (const auto &[ser, num] : {std::pair{2, 2u}, {1, 15u}, {1, 1u}})
        tasks.AddTask(std::make_unique<TTaskMsg>(ser, num));
    EXPECT_EQ(tasks.Count(), 3);
    EXPECT_EQ(tasks.Item(0)->NumID, 1u);
    EXPECT_TRUE(tasks.Item(0)->Has(tpeFromMainList));
    ASSERT_NE(tasks.GetTaskByStrID(QStringLiteral("A15")), nullptr);
    EXPECT_EQ(tasks.GetTaskByStrID(QStringLiteral("A15"))->NumID, 15u);
    EXPECT_EQ(tasks.GetTaskByStrID(QStringLiteral("C15")), nullptr);
    // Index 7 lies past the three tasks and the call changes nothing.
    tasks.DeleteTask(7); // ignored
    EXPECT_EQ(tasks.Count(), 3);

    TTaskOrderedList list;
    // Of the five parts only two are kept: the blank is skipped, A9 is not in the container, and
    // the second A1 is a repeat.
    list.loadFrom(QStringLiteral("A1, ,B2,A9,A1"), tasks);
    ASSERT_EQ(list.Items().size(), 2u);
    EXPECT_EQ(list.getAsString(), QStringLiteral("A1,B2"));
}

TEST(TaskMsg, RightsTable)
{
    const Integer me = 7;
    // The user 7 takes a different role in each row while the other roles hold other ids, so a
    // flag can only come from the role being tested. In Rights bit 1 gives the extended rights and
    // bit 2 makes the task private, 3 being both. The extended right is what lifts the executor to
    // hpRightLikeCustomer and hpEditParsAllow; an uninvolved user gets only the flags that
    // describe the task.
    const struct
    {
        const char *Name;
        Integer Sender, Customer, Executor, Tester, Rights;
        std::vector<Integer> Spectators;
        Word Expected;
    } cases[] = {
        {"private, not involved", 1, 2, 3, 0, 2, {}, hpPrivateTask},
        {"private with extended rights", 1, 2, 3, 0, 3, {}, hpPrivateTask | hpExRight},
        {"customer", 1, me, 3, 0, 0, {}, hpCustomer | hpExecutorOrCustomer | hpRightLikeCustomer | hpEditParsAllow},
        {"executor with extended rights", 1, 2, me, 0, 1, {},
         hpExecutor | hpExecutorOrCustomer | hpRightLikeExecutor | hpExRight | hpRightLikeCustomer | hpEditParsAllow},
        {"spectator of a private task", 1, 2, 3, 0, 2, {me}, hpPrivateTask | hpSpectator},
        {"tester", 1, 2, 3, me, 0, {}, hpSpectator | hpTester | hpLikeTester | hpEditParsAllow},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TTaskMsg task;
        task.SenderID = c.Sender;
        task.CustomerID = c.Customer;
        task.ExecutorID = c.Executor;
        task.TesterID = c.Tester;
        task.RightValue = c.Rights;
        // Being listed here is enough to become a spectator, with no other role in the task.
        task.Spectators = c.Spectators;
        TTaskRightsContext context;
        context.UserID = me;
        EXPECT_EQ(GetTaskRights(task, context), c.Expected);
    }
}

TEST(TaskMsg, SubjectAndLogTexts)
{
    // Leading blank space and tags are dropped, only the first line counts, and a tab becomes two
    // spaces.
    EXPECT_EQ(MakeTaskSubject(QStringLiteral("\r\n \t[b]Отчёт[/b]\tза год\r\nвторая строка")),
              QStringLiteral("Отчёт  за год"));
    // The subject is compared with the text after the same tab replacement, and matching its
    // beginning is enough.
    EXPECT_TRUE(IsSubjectFromText(QStringLiteral("Отчёт  за"), QStringLiteral("Отчёт\tза год")));
    // A blank subject counts as taken from the text, whatever the text is.
    EXPECT_TRUE(IsSubjectFromText(QStringLiteral("  "), QStringLiteral("что угодно")));
    EXPECT_FALSE(IsSubjectFromText(QStringLiteral("Другое"), QStringLiteral("Отчёт")));
    EXPECT_EQ(TaskRightsToStr(hpSender | hpPrivateTask), QStringLiteral("hpSender,hpPrivateTask"));
    EXPECT_EQ(TaskMsgToLogStr(nullptr), QStringLiteral("taskmsg is nil"));
    TTaskMsg task(3, 4);
    EXPECT_EQ(TaskMsgToLogStr(&task), QStringLiteral("taskmsg ser_id=3,num_id=4"));
}

TEST(TaskMsg, Attention)
{
    const Integer me = 7;
    const Cardinal now = 1700000000;
    TTaskMsg draft;
    draft.State = TASK_STATE_DRAFT;
    draft.SenderID = 3;
    // This flag would be a cause for attention, but a draft gives none, and the user is neither
    // its sender nor its executor.
    draft.Include(tpeHungTask);
    TTaskAttention result;
    EXPECT_FALSE(GetTaskAttention(draft, me, now, &result));

    TTaskMsg postponed;
    postponed.State = TASK_STATE_POSTPONED;
    postponed.SetStatus(100);
    postponed.ExecutorID = me;
    // The start passed ten seconds ago and the end is still ahead. So the reason is 0x10, and the
    // next check falls on the end date, the nearest moment at which the answer can change.
    postponed.DateStart = now - 10;
    postponed.DateEnd = now + 500;
    EXPECT_TRUE(GetTaskAttention(postponed, me, now, &result));
    EXPECT_EQ(result.Reasons, 0x10);
    EXPECT_TRUE(result.Notify);
    EXPECT_EQ(result.NextCheck, now + 500);
    // The reason remains after the user was reminded; only the notification is held back.
    postponed.RemindedStart = true;
    EXPECT_TRUE(GetTaskAttention(postponed, me, now, &result));
    EXPECT_FALSE(result.Notify);

    TTaskMsg late;
    late.SetStatus(100);
    late.ExecutorID = me;
    // An end date one second in the past gives the reason 0x20.
    late.DateEnd = now - 1;
    EXPECT_TRUE(GetTaskAttention(late, me, now, &result));
    EXPECT_EQ(result.Reasons, 0x20);
    // The constant date means there is no deadline, so the task can't be late.
    late.DateEnd = TASK_CONSTANT_DATE;
    EXPECT_FALSE(GetTaskAttention(late, me, now, &result));
}

// The personal reminder's announcement, case by case: passed and never seen, still ahead,
// none, seen at or after its time, seen before a later reminder, already reminded in this
// run, and a template (no attention at all).
TEST(TaskMsg, ReminderDueTable)
{
    const Integer me = 7;
    const Cardinal now = 1700000000;
    struct TCase
    {
        const char *Name;
        // Zero means no reminder. It is due when this time is not later than now, the
        // acknowledgement is earlier than it, it was not announced in this run and the task is no
        // template. An acknowledgement at exactly the reminder's time already counts as seen.
        Cardinal Remind;
        Cardinal Ack;
        bool Reminded;
        Integer State;
        bool Due;
        Cardinal Next;
    };
    // The largest 32-bit value stands for no further check, so taking the minimum over many tasks
    // needs no special case.
    const Cardinal none = 4294967295u;
    const TCase cases[] = {
        {"passed, never seen", now - 5, 0, false, TASK_STATE_OPEN, true, none},
        {"at this very second", now, 0, false, TASK_STATE_OPEN, true, none},
        {"still ahead", now + 90, 0, false, TASK_STATE_OPEN, false, now + 90},
        {"no reminder", 0, 0, false, TASK_STATE_OPEN, false, none},
        {"seen after its time", now - 5, now - 2, false, TASK_STATE_OPEN, false, none},
        {"seen at its time", now - 5, now - 5, false, TASK_STATE_OPEN, false, none},
        {"seen before a later reminder", now - 5, now - 600, false, TASK_STATE_OPEN, true, none},
        {"already reminded in this run", now - 5, 0, true, TASK_STATE_OPEN, false, none},
        {"a postponed task", now - 5, 0, false, TASK_STATE_POSTPONED, true, none},
        {"a template", now - 5, 0, false, TASK_STATE_SKIN, false, none},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TTaskMsg task(1, 20);
        task.SetStatus(100);
        task.CustomerID = 3;
        task.ExecutorID = me;
        task.State = c.State;
        task.SetDateRemind(c.Remind);
        task.DateRemindAck = c.Ack;
        task.RemindedRemind = c.Reminded;
        // Starts at zero, which no row expects, so the function has to write the value in each
        // case.
        Cardinal next = 0;
        EXPECT_EQ(TaskReminderDue(task, me, now, &next), c.Due);
        EXPECT_EQ(next, c.Next);
        // The last argument is optional, and leaving it out must not change the answer.
        EXPECT_EQ(TaskReminderDue(task, me, now), c.Due);
    }
}

TEST(TaskMsg, WireBuffer)
{
    TXMLTaskMsg xml;
    // The angle brackets check that the text is escaped when it is put into XML and restored when
    // it is read back.
    xml.SetMsg(QStringLiteral("Сделать <это>"));
    const QByteArray fresh = MakeTaskMsgBuffer(0, 0, 5, QString(), xml.GetXMLContent(), 0);
    // The four header bytes are indexed next, so a shorter buffer has to stop the test.
    ASSERT_GE(fresh.size(), 4);
    EXPECT_EQ(Byte(fresh[0]), 1);
    EXPECT_EQ(Byte(fresh[1]), 1);
    EXPECT_EQ(Byte(fresh[2]), 21);
    EXPECT_EQ(Byte(fresh[3]), 11);
    // The third byte depends on the root ids: 21 for a new task, whose root is 0:0, and 25 for a
    // message inside task 3:4. The reader returns that byte as QtType.
    const QByteArray reply = MakeTaskMsgBuffer(3, 4, 5, QStringLiteral("имя"), xml.GetXMLContent(), 0);
    EXPECT_EQ(Byte(reply[2]), 25);

    TTaskWireMsg msg;
    QString error;
    ASSERT_TRUE(ReadTaskMsgBuffer(reply, msg, error)) << error.toStdString();
    EXPECT_EQ(msg.QtType, 25);
    EXPECT_EQ(msg.OrgID, 5);
    EXPECT_EQ(msg.RootSerID, 3u);
    EXPECT_EQ(msg.RootNumID, 4u);
    EXPECT_EQ(msg.Name, QStringLiteral("имя"));
    EXPECT_EQ(GetTaskXMLMessageText(msg.XML), QStringLiteral("Сделать <это>"));
    // The cuts cover an empty buffer, an incomplete header, a break farther inside and a single
    // missing last byte. Each must be refused with an error text, so a partial message is not
    // taken for a short one.
    for (qsizetype cut : {qsizetype(0), qsizetype(3), qsizetype(20), reply.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(ReadTaskMsgBuffer(reply.left(cut), msg, error));
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
