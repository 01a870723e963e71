#pragma once
// Changing an existing task: what the edit dialog shows in each of its modes, its stage
// buttons, the change message made from what the user chose (only what changed), the par
// name check, the status arithmetic of pars, and the sender that turns a change message into
// a task job on the task controller's online session and reads its answer.
//
// The sender holds the control that started a send only weakly (a free notification): an
// answer that arrives after that control was freed touches nothing. A change reaches HISTORY
// only through the controller's storing of what the server took (one transaction each).
// Main thread only.
#include "TCPClient/KYTJobs.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Tasks/Data/TaskOneMsg.h"
#include "platform/Component.h"
#include "platform/MainThread.h"
#include "platform/WinTypes.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TControlTasks;
class TTaskMsg;
class TXMLTaskMsg;

// The modes of the edit dialog (the numbers travel in the log line of a send).
enum TTypeEdit { teEditMessage, teEditional, teDone, teDoneTested, tePostpone, teStatus, teReOpen };

// The parts of the dialog a mode shows, the state it sets (-1: unchanged) and its caption.
struct TTaskEditPanels
{
    bool Main = false;
    bool ConstantTask = false;
    bool DatePostpone = false;
    bool DateBegin = false;
    bool DateEnd = false;
    bool Stages = false;
    Integer State = -1;
    QString Caption;
    QString CommentLabel;
};
TTaskEditPanels GetTaskEditPanels(TTypeEdit aType, const TTaskMsg &aTask);

// One stage button: its caption, its stage value, whether it may be chosen and whether it
// sits in the row of percentages.
struct TTaskStageButton
{
    QString Caption;
    Integer Value = 0;
    bool Enabled = true;
    bool InRow = false;
};
std::vector<TTaskStageButton> GetTaskStageButtons(const TTaskMsg &aTask);
// The stage preselected in aType: 210 for teDoneTested, else the task's stage, at least 96.
Integer PreselectedTaskStage(TTypeEdit aType, const TTaskMsg &aTask);
// The button checked for a value: the highest one not above it (-1: none).
int CheckedStageButton(const std::vector<TTaskStageButton> &aButtons, Integer aValue);
// Whether choosing aStage changes the task's stage (the pars decide the progress between
// 100 and 199 of a task with pars).
bool IsTaskStageChanged(const TTaskMsg &aTask, Integer aStage);

// What the dialog holds when OK is pressed.
struct TTaskEditChoice
{
    TTaskEditPanels Panels;
    Integer UserID = 0;
    Integer CustomerID = 0;
    Integer ExecutorID = 0;
    Integer TesterID = 0;
    Integer Priority = 1;
    // The checked spectators as user ids.
    std::vector<Integer> Spectators;
    // The checked categories ("6:12,6:15") and the keywords ("," separated).
    QString Categories;
    QString Keywords;
    bool Unsubscribe = false;
    bool ExtendedRight = false;
    bool PrivateTask = false;
    bool AskDeadline = false;
    bool ParEdit = false;
    // The chosen stage (the task's status when no stage is shown).
    Integer Stage = 0;
    bool Constant = false;
    Cardinal DateStart = 0;
    Cardinal DateBegin = 0;
    Cardinal DateEnd = 0;
    QString Comment;
};
// The choice that leaves everything as the task has it, in aType.
TTaskEditChoice TaskEditChoiceFromTask(TTypeEdit aType, const TTaskMsg &aTask, Integer aUserID);
// The change message: only what differs from the task.
void MakeTaskEditXML(const TTaskMsg &aTask, const TTaskEditChoice &aChoice, TXMLTaskMsg &aXml);
// Whether the user, who follows the task as its participant, holds no role in the choice.
bool LeavesEveryTaskRole(const TTaskMsg &aTask, const TTaskEditChoice &aChoice);
// The former customer and executor, unless they are the user or hold a role again, become
// spectators.
void KeepFormerPeopleAsSpectators(const TTaskMsg &aTask, TTaskEditChoice &aChoice);

// The par name question: the dialog (name and executor in and out; false when cancelled),
// the notice, and whether a name is a par of the task already.
struct TParNameAsk
{
    std::function<bool(QString &aName, Integer &aExecutorID)> ShowParDialog;
    std::function<void(const QString &aText)> Notice;
    std::function<bool(const QString &aName)> ParExists;
    // The name an empty one becomes.
    QString NextParName;
};
constexpr int kMaxParNameLength = 60;
// True when the user named a par (or changed its executor); aName and aExecutorID are then
// the chosen ones. False when he cancelled or changed nothing.
bool AskParNameAndExecutor(const TParNameAsk &aAsk, QString &aName, Integer &aExecutorID);

// Sends the changes of one task.
class TTaskChangeSender : public TComponent
{
public:
    // aControl: the controller whose online session takes the jobs and which stores what
    // the server took (nullptr: the program's).
    explicit TTaskChangeSender(Integer aSerID, Cardinal aNumID, TControlTasks *aControl = nullptr);
    ~TTaskChangeSender() override;

    Integer SerID() const { return FSerID; }
    // Open while the sender lives.
    TLifetime::TRef Alive() const { return FLifetime.Ref(); }
    Cardinal NumID() const { return FNumID; }
    TTaskMsg *Task() const;
    TControlTasks *Control() const;

    static const QString kOfflineText;

    // 0 when the job (or the group with the pars) was queued, else 1 with aError (empty
    // when there is nothing to show).
    int SendTaskXML(TXMLTaskMsg &aXml, QString &aError, Byte aQTType = 0, Cardinal aValue4 = 0, Cardinal aValue3 = 0,
                    const TParsArr &aPars = {}, const QString &aDescription = {}, Integer aTTL = 0,
                    TComponent *aSender = nullptr);
    std::shared_ptr<TSIPMJob> MakeTaskJob(const TXMLTaskMsg &aXml, Byte aQTType, Cardinal aValue4, Cardinal aValue3,
                                          const QString &aDescription, Integer aTTL);
    // Uploads the pictures of the message text and the edited text; false with aError.
    bool UploadMessageImages(TXMLTaskMsg &aXml, QString &aError);
    // The answer of a send (its job and error code).
    void JobAnswered(const TIdJobPtr &aJob, Integer aErrorCode);

    bool Sending() const { return FSending; }
    int SendingCount() const { return FSendingCount; }
    void SetSending(bool aValue);
    TComponent *SendButton() const { return FSendButton; }
    void SetSendButton(TComponent *aValue);

    // The stage bar's par counts (the task's counts unless the owner gives its own).
    std::function<Integer()> CountPars;
    std::function<Integer()> CountParsDone;
    Integer StatusByStageBar(Integer aAddPars, Integer aAddDone, QString &aLog) const;
    void RecountStatusByDB(TXMLTaskMsg &aXml, Integer aAddPars, Integer aAddDone);
    Integer CountParsInWork() const;
    // The acknowledgement of a new assignment; true when it was queued.
    bool SendACQUAINT();

    // --- what the owner does for the sender
    // Enables or disables a control.
    std::function<void(TComponent *aControl, bool aEnabled)> EnableControl;
    // The busy cursor on or off.
    std::function<void(bool aBusy)> BusyChanged;
    // An error box.
    std::function<void(const QString &aText)> ShowError;
    // The control whose answered send closes the owner ("Отключиться от задачи"), and the closing.
    TComponent *UnsubscribeControl = nullptr;
    std::function<void()> CloseOwner;
    // Uploads the local pictures a text refers to and replaces the references; false with
    // aError. Empty: the texts hold none.
    std::function<bool(QString &aText, int &aReplaced, QString &aError)> UploadImages;
    // Whether the session is online, and the queueing of a job on it (empty: the
    // controller's online session).
    std::function<bool()> IsOnline;
    std::function<bool(const TIdJobPtr &aJob)> QueueJob;
    // Each answered send, after the sender handled it.
    std::function<void(const TIdJobPtr &aJob)> Answered;

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    Integer FSerID = 0;
    Cardinal FNumID = 0;
    TControlTasks *FControl = nullptr;
    TComponent *FSendButton = nullptr;
    bool FSending = false;
    int FSendingCount = 0;
    TLifetime FLifetime;
};
