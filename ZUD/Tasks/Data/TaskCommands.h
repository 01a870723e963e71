#pragma once
// The commands of a task's conversation window, without the window: what each command checks,
// what it asks the user, and the change message it makes. The window gives the task, the
// user's rights, the questions' answers and the messages of the task, and sends what comes
// back with its change sender. Main thread only.
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TaskOneMsg.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"

#include <QString>

#include <functional>
#include <vector>

// The buttons of a question and the user's answer.
enum TTaskQuestion { tqYesCancel, tqYesNo, tqYesNoCancel };
enum TTaskAnswer { taYes, taNo, taCancel };

// What a command needs of its window.
struct TTaskCommandContext
{
    const TTaskMsg *Task = nullptr;
    Word Rights = 0;
    Integer UserID = 0;
    // The user switched watching the task off.
    bool WatchOff = false;
    std::function<void(const QString &aText)> Notice;
    std::function<TTaskAnswer(const QString &aText, TTaskQuestion aButtons)> Ask;
};

extern const char16_t *const kTaskReopenQuestion;

// Asks to reopen a closed task; false when the user declined (true for a task not closed).
bool AskReopenIfClosed(const TTaskCommandContext &aContext);

// ---------------------------------------------------------------- the composer

struct TComposerSendInput
{
    QString Text;
    bool AsPar = false;
    // The par name and executor question (false: cancelled).
    std::function<bool(QString &aName, Integer &aExecutorID)> AskPar;
    // The status the stage bar gives with one more par (and its log text).
    std::function<Integer(QString &aLog)> StatusWithNewPar;
    // The composer's edit takes the focus.
    std::function<void()> FocusComposer;
};
// False when the command stopped; else aXml is the message to send.
bool MakeComposerSendXML(const TTaskCommandContext &aContext, const TComposerSendInput &aInput, TXMLTaskMsg &aXml);

// ---------------------------------------------------------------- the stage bar

enum TStageClickOutcome { scoNothing, scoOpenSettings, scoDoneTestedDialog, scoSend };
struct TStageClickInput
{
    Integer Key = 0;
    Integer CurrentStageKey = 0;
    bool ShiftOrCtrl = false;
    Integer CountPars = 0;
    Integer CountParsDone = 0;
    // The status by the stage bar (used for key 100 of a task with pars).
    std::function<Integer()> StatusByStageBar;
    QString ComposerText;
    // The task's messages, whose open pars "mark all" makes done.
    const TTaskOneMsgContainer *Messages = nullptr;
    bool SettingsEnabled = false;
};
TStageClickOutcome MakeStageClickXML(const TTaskCommandContext &aContext, const TStageClickInput &aInput,
                                     TXMLTaskMsg &aXml);
// Adds a done status line for every par of aMessages that is open.
void MarkAllPars(const TTaskOneMsgContainer &aMessages, TXMLTaskMsg &aXml);

// ---------------------------------------------------------------- header menu

// "Стать исполнителем": false when declined.
bool MakeSetMeAsExecutorXML(const TTaskCommandContext &aContext, TXMLTaskMsg &aXml);
// The spectators as the database text: ids joined by ",".
QString TaskSpectatorsText(const std::vector<Integer> &aIDs);

// The items of the header menu that depend on the task and the user's rights.
struct TTaskParamsMenuState
{
    bool OpenTaskVisible = false, OpenTaskEnabled = false;
    bool ActivateVisible = false, ActivateEnabled = false;
    bool SubscribeVisible = false;
    bool UnsubscribeVisible = false;
    bool WatchVisible = false, WatchEnabled = false, WatchChecked = false;
    bool CloseVisible = false, CloseEnabled = false;
    bool PostponeVisible = false, PostponeEnabled = false;
    bool SetMeAsExecutorVisible = false;
    bool ExSettingsEnabled = false;
    bool SendAsParEnabled = false;
    bool DeadlineHintVisible = false;
    // The stage bar's limits (the highest and lowest key that may be chosen).
    Integer StageMax = 100000;
    Integer StageMin = -100000;
};
TTaskParamsMenuState GetTaskParamsMenuState(const TTaskMsg &aTask, Word aRights, Integer aUserID, bool aWatchOff);

// ---------------------------------------------------------------- par menu

struct TTaskParMenuItem
{
    bool Visible = true;
    bool Enabled = true;
    QString Caption;
};
struct TTaskParMenuState
{
    TTaskParMenuItem EditTaskMsg, MakePar, CancelPar, SetParDone, SetParNotDone, SetParExctr, CancelAutoPar, AutoPar,
        AutoParRun, SetParTested, SetParNotTested, TakeInWork, TakeOffWork, CopyLinkToTaskMsg, ShowChangeHistory;
};
// aMsg nil: every item disabled. aTag: the tag of the item the menu opened on ("_theme" on
// the subject line). aExecutorItems: how many users the executor submenu holds.
TTaskParMenuState GetTaskParMenuState(const TTaskMsg &aTask, const TTaskOneMsg *aMsg, const QString &aTag,
                                      Integer aUserID, int aExecutorItems);

// One entry of the executor submenu of a par.
struct TTaskExecutorItem
{
    QString Caption;
    Integer Tag = 0;
    bool Checked = false;
    bool Separator = false;
};
// The users (ids; each once, sorted by name without regard to case), the checked par
// executor with tag 0, then a separator and "Снять назначение" when the par has an executor.
std::vector<TTaskExecutorItem> GetTaskExecutorItems(const TTaskMsg &aTask, const TTaskOneMsg &aMsg,
                                                    const std::function<QString(Integer)> &aUserName);

// ---------------------------------------------------------------- par commands

enum TTaskParCommand { tpcSetDone, tpcSetNotDone, tpcCancel, tpcSetExecutor, tpcTakeInWork, tpcTakeOffWork,
                       tpcSetTested, tpcSetNotTested, tpcMakePar };
struct TParCommandInput
{
    TTaskParCommand Command = tpcSetDone;
    // The executor (an executor submenu item's tag).
    Integer ExecutorID = 0;
    // Names a user (the current executor question).
    std::function<QString(Integer)> UserName;
    // The signed-in user is the chief of a user.
    std::function<bool(Integer)> IsChiefOf;
    // Adds the status recount (pars added, done added) to the message.
    std::function<void(TXMLTaskMsg &aXml, Integer aAddPars, Integer aAddDone)> Recount;
    // "Сделать пунктом": the par name and executor question (both in and out; false: cancelled).
    std::function<bool(QString &aName, Integer &aExecutorID)> AskPar;
};
// False when the command stopped or has nothing to send.
bool MakeParCommandXML(const TTaskCommandContext &aContext, const TTaskOneMsg &aMsg, const TParCommandInput &aInput,
                       TXMLTaskMsg &aXml);

// ---------------------------------------------------------------- editing a message

// Whether the user may edit aMsg ("Редактировать"): the notice and false otherwise.
bool CanEditTaskMsg(const TTaskCommandContext &aContext, const TTaskOneMsg &aMsg);
// The subject is edited instead of the message: the task's first message opened from the
// subject line ("Редактировать тему задачи").
bool IsTaskThemeEdit(const TTaskMsg &aTask, const TTaskOneMsg &aMsg, const QString &aCaption);
struct TEditTaskMsgInput
{
    // The text the user wrote, and the one he started from.
    QString Text;
    QString OldText;
    bool Theme = false;
    // The message is the task's first one and the subject is made from it.
    bool SubjectFromFirstMsg = false;
    std::function<void(TXMLTaskMsg &aXml, Integer aAddPars, Integer aAddDone)> Recount;
};
// The edit's message; false (nothing to send) when the text is blank (with the notice) or
// unchanged.
bool MakeEditTaskMsgXML(const TTaskCommandContext &aContext, const TTaskOneMsg &aMsg, const TEditTaskMsgInput &aInput,
                        TXMLTaskMsg &aXml);

// ---------------------------------------------------------------- automatic pars

enum TAutoParCommand { tapRun, tapMake, tapCancel };
// How an automatic par's message travels.
struct TAutoParSend
{
    Byte QTType = 0;
    Cardinal Value4 = 0;
    Cardinal Value3 = 0;
    QString Description;
};
// "Мотор!", "Сделать автопункт", "Отменить автозапуск". aParams: the par's recurrence;
// aEditParams edits it ("Сделать автопункт"; false: cancelled). False when nothing is sent.
bool MakeAutoParXML(const TTaskOneMsg &aMsg, TAutoParCommand aCommand, const QString &aParams,
                    const std::function<bool(QString &aParams)> &aEditParams, TXMLTaskMsg &aXml, TAutoParSend &aSend);

// ---------------------------------------------------------------- the send menu

// The pars typed in the composer: false when it holds none; else aXml holds the head text
// (unless blank) and aPars the pars.
bool MakeParsedParsXML(const QString &aText, const TTaskOneMsgContainer *aMessages, TXMLTaskMsg &aXml,
                       TParsArr &aPars);
extern const char16_t *const kAutoParsDescription;
// The typed pars item of the send menu: visible, enabled like "Отправить как пункт" while
// the text holds pars, its caption naming them.
TTaskParMenuItem GetSendParsedParsItem(const QString &aText, const TTaskOneMsgContainer *aMessages,
                                       bool aSendAsParEnabled);
