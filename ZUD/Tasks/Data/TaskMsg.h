#pragma once
// A task: its record as the task list holds it (a row of TASKS), the containers of records,
// the names and images of its states, statuses and priorities, its number, the rights of the
// signed-in user on it, whether it needs his attention, and the wire buffer of a task
// message.
//
// A task's ids are the server ids of its first message. Dates are Unix seconds; a DateEnd
// of 2147483647 or 4294967295 marks a constant task without deadline.
#include "ZUD/Tasks/Data/TaskStatus.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TBridgeRow;

// The message type of every task message (base type 9, subtype 101).
constexpr Cardinal TASK_MSG_TYPE = 101 * 256 + 9;
constexpr Cardinal TASK_GROUP_TYPE = 101;
constexpr Cardinal TASK_CONSTANT_DATE = 2147483647u;

// QT types of the task messages.
enum TTaskQtType : Byte {
    tqtNewTask = 21,     // a new task or draft
    tqtInTask = 25,      // a message inside a task (a reply, a change, a par)
    tqtNewSkin = 121,    // a new template
    tqtDeleteDraft = 124,
    tqtChangeDraft = 125, // a change of a draft or template
};

// States.
constexpr Integer TASK_STATE_OPEN = 0;
constexpr Integer TASK_STATE_POSTPONED = 1;
constexpr Integer TASK_STATE_CLOSED = 3;
constexpr Integer TASK_STATE_DRAFT = 10;
constexpr Integer TASK_STATE_SKIN = 15;

enum TTaskPropertyEx : Byte { tpeNeedParCountDetect, tpeHungTask, tpeFromMainList, tpeACQUAINTSended };

// The rights of the signed-in user on a task.
enum TTaskRight : Word {
    hpSender = 0x0001,
    hpExecutor = 0x0002,
    hpCustomer = 0x0004,
    hpExecutorOrCustomer = 0x0008,
    hpExRight = 0x0010,
    hpPrivateTask = 0x0020,
    hpSpectator = 0x0040,
    hpTesterPresent = 0x0080,
    hpTester = 0x0100,
    hpLikeTester = 0x0200,
    hpRightLikeCustomer = 0x0400,
    hpRightLikeExecutor = 0x0800,
    hpEditParsAllow = 0x1000,
};

class TTaskMsg
{
public:
    TTaskMsg(Integer aSerID = 0, Cardinal aNumID = 0) : SerID(aSerID), NumID(aNumID) {}

    Integer SerID = 0;
    Cardinal NumID = 0;

    Integer Status() const { return FStatus; }
    // Stores the status translated from the legacy codes; when the signed-in user (aMe) is
    // the executor and the task is back to assigned (80 to 82), the acknowledgement is due
    // again.
    void SetStatus(Integer aValue, Integer aMe = 0);
    bool Has(TTaskPropertyEx aProperty) const { return (FPropertys >> aProperty) & 1u; }
    void Include(TTaskPropertyEx aProperty) { FPropertys |= Byte(1u << aProperty); }
    void Exclude(TTaskPropertyEx aProperty) { FPropertys &= Byte(~(1u << aProperty)); }
    bool IsMy() const { return IsMyIsWasMy & 1; }
    // The ownership bits for the signed-in user aMe: the task is his while he takes part in
    // it (author, customer, executor, tester or participant) and was his once he did; the
    // template's bit stays. Nothing without a user.
    void UpdateOwnership(Integer aMe);
    bool IsWasMy() const { return IsMyIsWasMy & 2; }
    bool IsConstant() const;
    QString StrNumber() const;

    // The row of TASKS at the cursor, by column position (6 and 7 are not read).
    void LoadFromRecordSet(const TBridgeRow &aRow, Integer aMe = 0);

    Integer IsMyIsWasMy = 0;
    Integer ParCount = 0;
    Integer ParDoneCount = 0;
    Cardinal DateRemind = 0;
    // When the user last took notice of the reminder's tray notice (local Unix seconds, 0:
    // never): a reminder time up to then is not announced again.
    Cardinal DateRemindAck = 0;
    Byte AttantionOn = 0;
    Integer RightValue = 0;
    Byte Priority = 0;
    Byte AssignCount = 0;
    bool IsNew = false;
    bool RemindedStart = false;
    bool RemindedBegin = false;
    bool RemindedEnd = false;
    bool RemindedRemind = false;
    Integer CategoryID = 0;
    Integer SenderID = 0;
    Integer CustomerID = 0;
    Integer TesterID = 0;
    Integer ExecutorID = 0;
    Integer SpectatorsID = 0;
    Integer KeywordsID = 0;
    Integer WatchOffID = 0;
    Integer GrID = 0;
    Integer State = 0;
    Cardinal DateCreated = 0;
    Cardinal DateModify = 0;
    Cardinal DateStart = 0;
    Cardinal DateBegin = 0;
    Cardinal DateEnd = 0;
    Cardinal DateReadInGMT = 0;
    QString Subject;
    // The users who follow the task (ids).
    std::vector<Integer> Spectators;
    // The task's categories as the task message carries them ("6:12,6:15") and its keywords
    // (their names, "," separated).
    QString Categories;
    QString Keywords;
    // The users who switched watching the task off (ids).
    std::vector<Integer> WatchOff;

    // Whether aUserID (the signed-in user aMe when negative) switched watching the task off;
    // never for its customer and executor.
    bool GetIsWatchOff(Integer aUserID, Integer aMe) const;
    // The personal reminder time (0: none); a new one is not yet reminded of.
    void SetDateRemind(Cardinal aValue);
    // The attention flag (0: off).
    void SetAttantionOn(Byte aValue);

private:
    Integer FStatus = 0;
    Byte FPropertys = 0;
};

// The records sorted by (SerID, NumID); owns them.
class TTaskMsgContainer
{
public:
    bool IsMainList() const { return FIsMainList; }
    void SetIsMainList(bool aValue) { FIsMainList = aValue; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TTaskMsg *Item(int aIndex) const { return FItems[static_cast<size_t>(aIndex)].get(); }
    // Adds (or replaces the record of the same ids); the index.
    int AddTask(std::unique_ptr<TTaskMsg> aTask);
    void DeleteTask(int aIndex);
    void Clear() { FItems.clear(); }
    int IndexOf(Integer aSerID, Cardinal aNumID) const;
    TTaskMsg *GetTaskByID(Integer aSerID, Cardinal aNumID) const;
    // By task number ("A15").
    TTaskMsg *GetTaskByStrID(const QString &aText) const;

private:
    bool Find(Integer aSerID, Cardinal aNumID, int &aIndex) const;
    std::vector<std::unique_ptr<TTaskMsg>> FItems;
    bool FIsMainList = false;
};

// An ordered list of tasks with a text form: the task numbers joined by ",".
class TTaskOrderedList
{
public:
    QString getAsString() const;
    // Each number of the text (trimmed, empty items skipped) whose task is in aTasks and not
    // yet in the list is added, in order.
    void loadFrom(const QString &aContent, const TTaskMsgContainer &aTasks);
    const std::vector<TTaskMsg *> &Items() const { return FItems; }
    std::vector<TTaskMsg *> &Items() { return FItems; }

private:
    std::vector<TTaskMsg *> FItems;
};

// The progress stage of a status: 80, 90, 96, 100, 125, 150, 175, 200 or 210.
Integer NormalizeTaskStatus(Integer aStatus);
QString GetTaskStateName(Integer aState);
QString GetTaskStatusName(Integer aStatus);
QString GetTaskPriorityName(Integer aPriority);
// The image names of the image store (layers joined by ";").
QString GetTaskStatusImageName(const TTaskMsg &aTask);
QString GetTaskPriorityImageName(Integer aPriority, Integer aState);
bool IsConstantDate(Cardinal aDate);
// "15", "A15", "AA3": the server id as letters, then the number id.
QString GetTaskNumberStr(Integer aSerID, Cardinal aNumID);

// The texts of the task list's columns (0 to 14): captions and hints, and the cell texts;
// aUserName names a user id for columns 11 to 14.
QString GetTaskColumnCaption(int aColumn);
// Column 4: the names of the task's categories (aElementNames turns the categories' text
// into names; none: left out), then its keywords, joined by ", ".
QString GetTaskCategoryColumnText(const TTaskMsg &aTask, const std::function<QString(const QString &)> &aElementNames);
QString GetTaskColumnText(const TTaskMsg &aTask, int aColumn, const std::function<QString(Integer)> &aUserName = {});
// Today "Сегодня hh:nn", yesterday "Вчера", tomorrow "Завтра", else "ddd dd.mm.yy  hh:nn".
QString TaskDateTimeToText(Cardinal aUnixTime);
QString TaskDateToText(Cardinal aUnixTime);
// The first line of a message text as plain text (its BBCode dropped), tabs made blanks,
// at most 255 characters.
QString MakeTaskSubject(const QString &aText);
// Whether a subject is (the start of) the one made from the text, or empty.
bool IsSubjectFromText(const QString &aSubject, const QString &aText);
// The names of the rights set, joined by ",".
QString TaskRightsToStr(Word aRights);
QString TaskMsgToLogStr(const TTaskMsg *aTask);

// What the rights need to know of the signed-in user.
struct TTaskRightsContext
{
    Integer UserID = 0;
    // Chief of the given user (may be empty: never).
    std::function<bool(Integer)> IsChiefOf;
    // In the task VIP list of the settings (may be empty: never).
    bool IsTaskVip = false;
};
Word GetTaskRights(const TTaskMsg &aTask, const TTaskRightsContext &aContext);
// Whether a user takes part in the task as GetTaskRights knows the parts: its author
// (hpSender), customer, executor, tester or one of its spectators. Only they may change it.
bool TakesPartInTask(const TTaskMsg &aTask, Integer aUserID);

struct TTaskAttention
{
    bool Notify = false;
    bool Remind = false;
    Cardinal NextCheck = 4294967295u;
    Byte Reasons = 0;
};
// Whether the task needs the user's attention at aNow (local wall-clock Unix seconds);
// without aResult the answer comes at the first reason.
bool GetTaskAttention(const TTaskMsg &aTask, Integer aUserID, Cardinal aNow, TTaskAttention *aResult = nullptr);
// Whether the personal reminder of a task is to be announced at aNow: its time has passed and
// the user was not reminded of it yet (the attention's Remind), nor did he take notice of it
// at or after that time (DateRemindAck). aNextCheck, when given, gets the attention's next
// time to look again (4294967295: none).
bool TaskReminderDue(const TTaskMsg &aTask, Integer aUserID, Cardinal aNow, Cardinal *aNextCheck = nullptr);

// The wire buffer of a task message: header 1, 1, QT type (0: 25 with a root id, else 21),
// 11; the organisation's key; root ids and two values; two sized texts.
QByteArray MakeTaskMsgBuffer(Integer aRootSerID, Integer aRootNumID, Integer aOrgID, const QString &aText1,
                             const QString &aText2, Byte aQtType, Cardinal aValue3 = 0, Cardinal aValue4 = 0);

// A received task message, read from its buffer. False (with aError) for a buffer that is
// not one.
struct TTaskWireMsg
{
    Byte QtType = 0;
    Integer OrgID = 0;
    Cardinal RootSerID = 0;
    Cardinal RootNumID = 0;
    QString Name;
    QString XML;
};
bool ReadTaskMsgBuffer(const QByteArray &aContent, TTaskWireMsg &aMsg, QString &aError);
