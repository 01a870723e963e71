#pragma once
// The window in which a task, a draft or a task template is composed and sent: customer,
// executor, tester, priority, the rights and privacy options, the work-out and end dates,
// categories, spectators, keywords and the text, whose numbered lines may become the task's
// pars; for a template its name, its automatic pars and its recurrence. "Создать" checks the
// participants and sends the task (and its pars) in one group on the task controller's online
// session; the window closes when the group is answered whole, and is enabled again otherwise.
// A window frees itself when closed. Main thread only.
#include "TCPClient/JobEvents.h"
#include "ZUD/Tasks/Data/TaskSendJobs.h"
#include "platform/MainThread.h"
#include "platform/ui/Forms.h"

#include <QByteArray>
#include <QString>

#include <vector>

class TBaseCatContainer;
class TButton;
class TCatEdit;
class TCatGroup;
class TCheckBox;
class TComboBox;
class TFSEdit;
class TGroupBox;
class TIPMRichEditCOMDrop;
class TLabel;
class TPanel;
class TReminderCmp;
class TTaskMsg;
class TWTSpeedButton;
class TWTRichEdit;

class TFormTaskNew : public TForm
{
public:
    explicit TFormTaskNew(TComponent *aOwner = nullptr);
    ~TFormTaskNew() override;

    // Binds the pickers to the container and preselects the given users (ids above 0).
    void Init(TBaseCatContainer *aContainer, Integer aCustomerID, Integer aExecutorID, Integer aTesterID);
    void SetTaskType(TNewTaskType aType);
    TNewTaskType TaskType() const { return FTaskType; }
    void SetSourceIDs(Cardinal aSerID, Cardinal aNumID);
    TBaseCatContainer *CatalogContainer() const { return FCatalogContainer; }
    Cardinal SourceSerID() const { return FSourceSerID; }
    Cardinal SourceNumID() const { return FSourceNumID; }
    // Fills the window from a stored draft or template.
    void LoadFromTask(const TTaskMsg &aTask);
    // Takes what the window would send now as the reference for "changed".
    void TakeSourceContent();
    // The window's content as the task message needs it.
    TTaskSendContent Content() const;
    // The text with CR LF line ends.
    QString TaskText() const;

    // The buttons' steps.
    void bOKClick();
    void bToDraftClick();
    void bSaveSkinClick();
    void sbFilesClick();
    void PPeriodCptClick();
    // The recurrence sentence up to its button, wrapped; the row as high as it needs.
    void LayoutPeriodRow();
    // The group of a send has ended.
    void SendDone(const TIdJobPtr &aJob);
    void SetSending(bool aValue);
    bool Sending() const { return FSending; }
    bool Sended() const { return FSended; }
    // Shows, restores and raises the window.
    void GoOnTop();
    // The recurrence dialog over aPeriod; on OK aPeriod is replaced and aText is its sentence.
    TModalResult EditPeriodDialog(QString &aPeriod, QString &aText);
    const QString &PeriodValue() const { return FPeriodValue; }

    // The web page that edits the task categories: the organisation's template with the
    // user's id and the web session id put in; empty when none is set or it is not an https
    // address (the session id goes nowhere else). The address is never logged.
    QString GetUrlEditCategory() const;
    // Opens that page through the link opener; bound to no control of the form.
    void bEditClick();

    // Empty when allowed, else why not.
    QString CheckRightForSave() const;
    // Empty when the task may be sent, else why not (the picker at fault gets the focus).
    QString CheckCanSend();

    // --- the controls
    TPanel *pSkinName = nullptr;
    TFSEdit *eSkinName = nullptr;
    TPanel *pMain = nullptr;
    TCatEdit *catCustomer = nullptr;
    TCatEdit *catExecutor = nullptr;
    TCatEdit *catTester = nullptr;
    TComboBox *cbePriority = nullptr;
    TCheckBox *chExtendedRight = nullptr;
    TCheckBox *chPrivateTask = nullptr;
    TCheckBox *chExParEdit = nullptr;
    TCheckBox *FchConstantTask = nullptr;
    TGroupBox *gCheckPoint = nullptr;
    // The work-out and end dates (a template's durations), each dropped from its button.
    TWTSpeedButton *sbDateStart = nullptr;
    TWTSpeedButton *sbDateEnd = nullptr;
    TReminderCmp *FStartTime = nullptr;
    TReminderCmp *FEndTime = nullptr;
    TCheckBox *chAskDeadline = nullptr;
    TPanel *pMsg = nullptr;
    TCatGroup *catCategories = nullptr;
    TCatGroup *CatGroupSpec = nullptr;
    TFSEdit *catTag = nullptr;
    TPanel *pAutoRun = nullptr;
    TCheckBox *chAutoRun = nullptr;
    TLabel *PPeriodCpt = nullptr;
    TButton *sbChooseAutoPeriod = nullptr;
    TPanel *pCanCreatePars = nullptr;
    TCheckBox *chCanCreatePars = nullptr;
    TWTRichEdit *rMsg = nullptr;
    // Drop target of text and files on rMsg (owned by the form).
    TIPMRichEditCOMDrop *FDropPlainTextAndFiles = nullptr;
    TPanel *pBottom = nullptr;
    TButton *sbFiles = nullptr;
    TButton *bOK = nullptr;
    TButton *bToDraft = nullptr;
    TButton *bSaveSkin = nullptr;
    TButton *bCancel = nullptr;

protected:
    void Resize() override;

private:
    void BuildMain();
    void BuildCheckPoints();
    void BuildMsg();
    void BuildTemplateRows();
    void BuildBottom();
    TCatEdit *UserPicker(TWinControl *aParent, const QString &aCaption, Integer aTop);
    void SetupPickers();
    void Tell(const QString &aText, bool aError = false);
    bool IsOnline() const;
    bool IsGrIdCorrect(QString &aMsg);
    // Asks what the "Создать" step needs; false when the user stopped it.
    bool AskPrivate();
    bool TakePars(bool aAsk, TParsArr &aPars, QString &aText);
    bool ConfirmKeywords();
    void QueueGroup(const std::shared_ptr<TGroupOfJobs> &aGroup, const QString &aText);
    void FormCloseQuery(TComponent *aSender, bool &aCanClose);
    void FormClose(TComponent *aSender, TCloseAction &aAction);
    void ConstantChanged();
    void AskDeadlineChanged();
    void AutoRunClick();
    Integer PickedUser(TCatEdit *aPicker) const;
    void SelectUser(TCatEdit *aPicker, Integer aUserID);
    QString CheckedIDs(TCatGroup *aGroup, bool aUsersOnly) const;

    TBaseCatContainer *FCatalogContainer = nullptr;
    bool FSended = false;
    bool FSending = false;
    bool FPostponeOpenPublicFiles = false;
    bool FDeleteIfNotSaved = false;
    bool FFirstShow = true;
    bool FHasSourceContent = false;
    QString FPeriodValue;
    TNewTaskType FTaskType = nttNew;
    Cardinal FSourceSerID = 0;
    Cardinal FSourceNumID = 0;
    Integer FSourceGrId = 0;
    QByteArray FSourceContent;
    TSaveTaskType FSaveType = sttUnknown;
    TLifetime FLifetime;
};

// A new task (or with aTemplate a new template) in a window of its own.
TFormTaskNew *OpenNewTaskForm(TBaseCatContainer *aContainer, bool aTemplate = false);
// A stored draft (state 10) or template (state 15); an open window for it comes forward.
// Nothing for other states.
TFormTaskNew *OpenEditTaskForm(TBaseCatContainer *aContainer, TTaskMsg *aTask);
std::vector<TFormTaskNew *> TaskNewForms();
// Tells the server to delete a draft of the user; false when it could not be queued.
bool SendDeleteTaskDraft(Cardinal aSerID, Cardinal aNumID);

// The recurrence dialog over aPeriod (modal); on OK aPeriod is replaced and aText is its
// sentence.
TModalResult EditPeriodDialog(TComponent *aOwner, QString &aPeriod, QString &aText);
