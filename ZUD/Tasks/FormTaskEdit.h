#pragma once
// The small window through which the participants of a task change it: edit a message,
// change the task's parameters, mark it done or checked, postpone it, set its stage or
// reopen it. Each mode shows only the panels it needs, preset from the task record; OK makes
// a change message holding only what changed. The window is not modal, frees itself when
// closed and then runs its completion step with itself. Also the par dialog (a par's name
// and executor) and the running of the edit window on a task's change sender.
// Main thread only.
#include "ZUD/Tasks/Data/TaskChangeSend.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "platform/DateTime.h"
#include "platform/HookRegistration.h"
#include "platform/ui/Forms.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TBaseCatContainer;
class TButton;
class TCatEdit;
class TCatGroup;
class TCheckBox;
class TComboBox;
class TDateTimePicker;
class TFSEdit;
class TIPMRichEditCOMDrop;
class TLabel;
class TPanel;
class TRadioButton;
class TTaskMsg;
class TWTRichEdit;

class TFormTaskEdit : public TForm
{
public:
    using TResultFunct = std::function<void(TFormTaskEdit *)>;

    explicit TFormTaskEdit(TComponent *aOwner = nullptr);
    ~TFormTaskEdit() override;

    // Prepares the window for aTask (copied) in aType; aResult runs when it closes.
    void InitForm(const TTaskMsg &aTask, TTypeEdit aType, TResultFunct aResult, TBaseCatContainer *aCatalogContainer);
    // The change message (empty when nothing changed).
    const TXMLTaskMsg &GetXMLTaskMsg();
    // What the controls hold now.
    TTaskEditChoice Choice() const;

    TTypeEdit TypeEdit() const { return FType; }
    Integer State() const { return FPanels.State; }
    Integer Status() const;
    Integer CurrPriority() const;
    void SetCurrPriority(Integer aValue);
    QString Comment() const;
    void SetComment(const QString &aValue);
    const TTaskMsg &CurrTask() const { return *FTask; }
    bool PleaseUnsubscribeMee() const { return FPleaseUnsubscribeMee; }

    void bOkClick();
    void bCancelClick();
    void chAskDeadlineClick();
    void ConstantTaskClick();

    // --- the controls
    TPanel *PanelMainParam = nullptr;
    TCatEdit *catCustomer = nullptr;
    TCatEdit *catExecutor = nullptr;
    TCatEdit *catTester = nullptr;
    TCatGroup *catCategory = nullptr;
    TComboBox *cbePriority = nullptr;
    TCatGroup *CatGroupSpec = nullptr;
    TFSEdit *catTag = nullptr;
    TCheckBox *chExtendedRight = nullptr;
    TCheckBox *chPrivate = nullptr;
    TCheckBox *chExParEdit = nullptr;
    TPanel *FPanelConstantTask = nullptr;
    TCheckBox *FchConstantTask = nullptr;
    TPanel *FPanelDatePostpone = nullptr;
    TDateTimePicker *FPostponedTime = nullptr;
    TPanel *panelDateBegin = nullptr;
    TDateTimePicker *FBeginTime = nullptr;
    TPanel *panelDateEnd = nullptr;
    TDateTimePicker *FEndTime = nullptr;
    TCheckBox *chAskDeadline = nullptr;
    TPanel *PanelStatusOfDone = nullptr;
    std::vector<TRadioButton *> StageButtons;
    TPanel *PanelComment = nullptr;
    TLabel *plComment = nullptr;
    TWTRichEdit *rMsg = nullptr;
    // The owning window whose activation handler the dialog wraps (restored at close).
    TForm *OwnerForm() const { return FOwnerForm; }
    // Drop target of text and files on the comment (owned by the dialog).
    TIPMRichEditCOMDrop *FDropPlainTextAndFiles = nullptr;
    TPanel *pAction = nullptr;
    TButton *bOk = nullptr;
    TButton *bCancel = nullptr;

protected:
    void Resize() override;
    void KeyDown(Word &aKey, TShiftState aShift) override;

private:
    void RestoreOwnerActivate();
    TForm *FOwnerForm = nullptr;
    // The owning window's activation handler wrapped while the dialog is open.
    THookRegistration FOwnerActivateHook;
    void BuildMain();
    void BuildDates();
    void BuildStages();
    void SetupPickers();
    void ApplyRights();
    void LoadValues();
    void LayOut();
    void FormClose(TComponent *aSender, TCloseAction &aAction);
    Integer PickedUser(TCatEdit *aPicker) const;
    void SelectUser(TCatEdit *aPicker, Integer aUserID);
    Cardinal PickedDate(const TDateTimePicker *aPicker, Cardinal aTaskValue, Cardinal aSecondsOfDay) const;
    void Tell(const QString &aText);
    // The message mode's size in the settings (96-dpi pixels).
    Integer ReadSize(const QString &aKey, Integer aDefault) const;
    void StoreSize();

    std::unique_ptr<TTaskMsg> FTask;
    TTypeEdit FType = teEditional;
    TTaskEditPanels FPanels;
    std::vector<TTaskStageButton> FStages;
    TResultFunct FRunBntClick;
    TBaseCatContainer *FCatalogContainer = nullptr;
    bool FPleaseUnsubscribeMee = false;
    bool FKeepMeSpectator = false;
    Integer FUserID = 0;
    Word FRights = 0;
    TXMLTaskMsg FXMLTaskMsg;
    QString FIniTag;
    QString FSpecOpenText;
    QString FCategoryOpenText;
    std::vector<std::pair<TCatEdit *, QString>> FOpenTexts;
    // The days the date pickers showed when the window opened.
    std::vector<std::pair<const TDateTimePicker *, TDateTime>> FOpenDates;
};

// The par dialog: a par's name and its executor chosen among aUsers (0: none). True on OK.
bool ShowParDialog(TWinControl *aOwnerWindow, QString &aName, Integer &aExecutorID, const std::vector<Integer> &aUsers);
// The par dialog's window itself (for a look at it); freed by the caller.
TForm *CreateParDialog(TWinControl *aOwnerWindow, const QString &aName, Integer aExecutorID,
                       const std::vector<Integer> &aUsers);

// What the edit window's owner offers it: the composer's text and its clearing.
struct TTaskEditComposer
{
    std::function<QString()> Text;
    std::function<void(const QString &)> SetText;
    std::function<void()> Clear;
};
// Opens the edit window of the sender's task in aType, not modal; on OK its change goes out
// through the sender with the window as the send control. Nullptr without the task.
TFormTaskEdit *RunEditDialog(TComponent *aOwner, TTaskChangeSender &aSender, TTypeEdit aType,
                             TBaseCatContainer *aCatalogContainer, const TTaskEditComposer &aComposer = {});
