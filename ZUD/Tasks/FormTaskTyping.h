#pragma once
// The conversation window of tasks: the header (status image and subject, menu button, stage
// bar, hint panels), one conversation view per task shown, and the composer under it. In the
// tabbed mode (the default) one window holds every open task as a tab; otherwise each task
// has a window of its own. ShowFormTaskTyping is the one way to open a task's conversation.
// Changes go out through a change sender per task; the commands' checks and messages are
// TaskCommands'. The open windows and the mode live in the tasks window services.
// Main thread only.
#include "ZUD/Tasks/Data/TaskCommands.h"
#include "ZUD/UIServices/BaseForm.h"
#include "platform/WinTypes.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TBaseCatContainer;
class TBlinkingController;
class TFormIconChanger;
class TSyncWndBlink;
class TAttentionOnCmp;
class TBaseElement;
class TControlTasks;
class TInlineComposer;
class TMenuItem;
class TMonsterTaskView;
class TPanel;
class TPopupMenu;
class TReminderCmp;
class TRFControlOneTaskHeader;
class TRFIHintPanel;
class TRFItem;
class TRFIElementPanel;
class TRFIElementPanelCaptions;
class TRFIElementPanelList;
class TRFILinearLayout;
class TRFITaskMsgHeader;
class TRFITaskStageBar;
class TTaskChangeSender;
class TTaskMsg;
class TWTTaskMsgTab;
class TWTTaskMsgTabs;
class TWndTimer;

enum TTaskFormExOption { tfeoDoNotSaveTabs = 1 };
// The window's timer that runs a search given at opening once the search bar has its text,
// its delay, and the window message that runs the search (the bar's search button).
constexpr UINT_PTR TIMER_ID_RUN_SEARCH_POSTPONE = 1301;
constexpr Integer kRunSearchPostponeMs = 300;
constexpr UINT WM_TASK_RUN_SEARCH = WM_USER + 2207;
// What of the shown task blinks on the shared blink clock: the work-out date passed (the
// first mark), the end date passed (the second mark), the postponement ended (its hint).
enum TTaskBlinkType : unsigned { tbtStudy = 1, tbtDeadLine = 2, tbtPostpone = 4 };
using TTaskBlinkTypes = unsigned;

class TFormTaskTyping : public TBaseForm
{
public:
    explicit TFormTaskTyping(TComponent *aOwner = nullptr);
    ~TFormTaskTyping() override;

    void InitForm(TTaskMsg *aTask, TBaseCatContainer *aCatalogContainer);
    // Shows aTask (its tab, its view).
    void setActiveTab(TTaskMsg *aTask);
    void addTab(TTaskMsg *aTask, bool aSetActive);
    // The header from the task: caption, stage bar, menus, hints; then the view loads.
    void Reload();
    void InvalidateDateStartDateEnd();
    // A search text given at opening: the view's search bar shows with the text in its edit,
    // and the search runs shortly after (timer 1301, then WM_TASK_RUN_SEARCH).
    void ApplySearchText(const QString &aText);
    // The parameters of a link to the task: a message number after "#" ("A15 #B12") brings
    // that message into view; without one the link is logged.
    void ApplyParameters(const QString &aParams);
    TWndTimer *RunSearchTimer() const { return FWndTimerRunSearchPostpone.get(); }

    TTaskMsg *Task() const { return FTask; }
    TWTTaskMsgTabs *TaskTabs() const { return FTaskTabs; }
    Integer TaskTabsCount() const;
    TMonsterTaskView *MonsterView() const { return FMonsterView; }
    TInlineComposer *Editor() const { return FComposer.get(); }
    TTaskChangeSender *Sender();
    TRFControlOneTaskHeader *Header() const { return FRFControlTop; }
    TRFITaskMsgHeader *TaskHeader() const { return FRFTaskHeader; }
    TRFITaskStageBar *StageBar() const { return FRFStageBar; }
    TRFIHintPanel *HintPostpone() const { return FRFHintPostponeInfo; }
    TRFIHintPanel *HintDeadLine() const { return FRFHintDeadLineNeedSet; }
    TRFIHintPanel *HintDone() const { return FRFHintTaskDone; }
    TPopupMenu *MenuParams() const { return pMenuParams; }
    TPopupMenu *MenuPar() const { return pMenuPar; }
    TPopupMenu *MenuSend() const { return pMenuSend; }
    TMenuItem *MenuItem(const QString &aName) const;
    Integer ExOptions() const { return FExOptions; }
    const TTaskOneMsg *ActiveMsg() const { return FActiveMsg; }
    // The end date picker of the deadline hint while the hint shows, else nil.
    TReminderCmp *DeadlineCmp() const { return FDeadlineCmp; }
    // The header's attention flag and personal reminder of the shown task.
    TAttentionOnCmp *AttOnCmp() const { return FAttOnCmp; }
    TReminderCmp *ReminderCmp() const { return FReminderCmp; }
    // The blinking: what of the task blinks, the window's flashing, its clock subscription.
    TTaskBlinkTypes TaskBlinkTypes() const { return FTaskBlinkTypes; }
    TBlinkingController *BlinkCtrl() const { return FBlinkCtrl; }
    TSyncWndBlink *DeadLineBlink() const { return FDeadLineBlink.get(); }
    TFormIconChanger *FormIconChanger() const { return FFormIconChanger; }
    // The window flashes, and in the tabbed mode each new task's tab shows an unread message.
    void NewMessageBlink();
    // After an opening: a new task opened minimized flashes the window (or, in an active
    // window that may be activated, is read at once).
    void BlinkOnOpen(TTaskMsg *aTask, bool aOpenMinimized, bool aWithoutActivation, bool aCreated);
    // The people line: customer, executor, tester, categories; the spectators row under it.
    TRFIElementPanel *CustomerPanel() const { return rfpCustomer; }
    TRFIElementPanel *ExecutorPanel() const { return rfpExecutor; }
    TRFIElementPanel *TesterPanel() const { return rfpTester; }
    TRFIElementPanelCaptions *CategoryPanel() const { return rfpCategory; }
    TRFIElementPanelList *SpectatorsList() const { return rfllSpectators; }

    // Commands.
    void SendComposerMessage(bool aAsPar);
    void StageClick(TRFItem *aSender);
    // The par menu for the message under aItem (a message group or an item inside one);
    // nil: the last one.
    void ensureActiveMsgBy(TRFItem *aItem, const QString &aTag = QString());
    void pMenuParPopup();
    // A click on a message's action item (done, verified, in work, the executor's name).
    void OnViewItemEvent(TRFItem *aItem);
    void pMenuParamsPopup();
    // The change history of the active message in the shared comment window; "Нет информации"
    // for a message never edited.
    void ShowChangeHistory();
    // The send menu of the composer: "Отправить как пункт" and the pars typed in the text.
    void pMenuSendPopup();
    void miSendParsedParsClick();
    // "Редактировать": the active message (or the subject) in the edit window.
    void EditTaskMsg();
    void OnAutoParClick(TAutoParCommand aCommand);
    // Shows the composer (if hidden) and puts the focus in it.
    void ShowComposer();
    bool ComposerShown() const;

    // The questions and notices (message boxes unless set).
    std::function<TTaskAnswer(const QString &aText, TTaskQuestion aButtons)> Ask;
    std::function<void(const QString &aText)> Notice;
    // Shift or Ctrl held at the last stage click (the keyboard's state unless set).
    std::function<bool()> ShiftOrCtrlHeld;
    // The par name and executor question (the par dialog unless set).
    std::function<bool(QString &aName, Integer &aExecutorID)> ParDialog;
    // The recurrence of an automatic par (the recurrence dialog unless set; false: cancelled).
    std::function<bool(QString &aParams)> EditPeriod;

protected:
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void WndProc(TMessage &aMessage) override;

private:
    void BuildMenus();
    void BuildParMenu();
    void BuildSendMenu();
    bool AskPar(QString &aName, Integer &aExecutorID);
    // The edit window's OK: the edit of the message aSerID:aNumID.
    void EditTaskMsgDone(Cardinal aSerID, Cardinal aNumID, bool aTheme, const QString &aOldText, const QString &aText);
    void BuildHeader();
    void BuildHistoryItems();
    void BuildStateItems();
    void UpdateDeadlinePicker(bool aShown);
    void DeadlineChosen();
    void BuildPickers();
    void FreePickers();
    void LoadPickers();
    void AttentionPicked();
    void BuildPeople();
    void ReloadPeople();
    void PeopleUpdate(TRFItem *aItem);
    void FreePeople();
    // The bus handler of the window.
    void OnKYTMessage(TMessage &aMsg);
    void ReminderPicked();
    // A link clicked in a conversation view: an edited message's "История", or any other link.
    void ViewLinkClick(TMonsterTaskView *aView, TRFItem *aItem);
    TMenuItem *AddItem(TPopupMenu *aMenu, const char *aName, const QString &aCaption, std::function<void()> aClick);
    TMonsterTaskView *ViewOf(TTaskMsg *aTask);
    TBaseElement *ElementOf(TTaskMsg *aTask);
    // A tab's draft mark: the composer holds a draft for its task.
    void UpdateTabDraftMark(TWTTaskMsgTab *aTab);
    // The drafts of aTarget changed (bus message RM_DRAFTS_OF_OBJECTS_CHANGED).
    void DraftsOfObjectsChanged(WPARAM aEditorType, LPARAM aTarget);
    void BindComposer();
    TTaskCommandContext CommandContext() const;
    Word Rights() const;
    void Send(TXMLTaskMsg &aXml, TComponent *aSender, bool aClearComposer);
    // The simple actions of the par menu and of the executor submenu.
    void OnSimpleAction(TTaskParCommand aCommand, Integer aExecutorID = 0);
    void SimpleSend(TXMLTaskMsg &aXml, TComponent *aSender);
    void FillExecutorMenu();
    void UpdateCaption();
    void BuildBlink();
    void FreeBlink();
    void UpdateBlinkTypes();
    void BlinkStep(bool aLit);
    void UpdateWindowIcon();
    void ReloadBlink();
    void StopFlashing();
    void ActivatedBlink();
    void CountNewAndFlash();
    QString BlinkCountPrefix() const;
    void LogBlinkInfo() const;
    // The files button: shown and usable while shared folders serve the task.
    void UpdatePubFilesButton();
    // Timer 1301 and WM_TASK_RUN_SEARCH; false for any other message.
    bool SearchMessage(TMessage &aMessage);
    void Activated();
    // The personal reminder's notifications taken down at activation; when there were any, the
    // user's notice of the reminder is kept (errors ignored).
    void ActivatedReminder(TControlTasks &aTasks);
    void TaskListChanged(TTaskMsg *aTask);
    // The window forgets every task (their records were freed).
    void ForgetTasks();
    bool HoldsFreedTask(TControlTasks &aTasks) const;
    void FormClose();
    void SetAllInTabs(bool aValue);

    Integer FExOptions = 0;
    TTaskMsg *FTask = nullptr;
    TTaskOneMsg *FActiveMsg = nullptr;
    QString FLastActiveName;
    TBaseCatContainer *FCatalogContainer = nullptr;
    TPanel *pClient = nullptr;
    TPanel *pMainTop = nullptr;
    TPanel *pHistory = nullptr;
    TPanel *pComposer = nullptr;
    TPopupMenu *pMenuParams = nullptr;
    TPopupMenu *pMenuPar = nullptr;
    TPopupMenu *pMenuSend = nullptr;
    TRFControlOneTaskHeader *FRFControlTop = nullptr;
    TRFITaskMsgHeader *FRFTaskHeader = nullptr;
    TRFITaskStageBar *FRFStageBar = nullptr;
    TRFIHintPanel *FRFHintPostponeInfo = nullptr;
    TRFIHintPanel *FRFHintDeadLineNeedSet = nullptr;
    TRFIHintPanel *FRFHintTaskDone = nullptr;
    TWTTaskMsgTabs *FTaskTabs = nullptr;
    TMonsterTaskView *FMonsterView = nullptr;
    std::unique_ptr<TInlineComposer> FComposer;
    std::map<TTaskMsg *, TMonsterTaskView *> FViews;
    std::map<TTaskMsg *, std::unique_ptr<TBaseElement>> FElements;
    std::map<TTaskMsg *, std::unique_ptr<TTaskChangeSender>> FSenders;
    bool FSwitching = false;
    TReminderCmp *FDeadlineCmp = nullptr;
    TAttentionOnCmp *FAttOnCmp = nullptr;
    TReminderCmp *FReminderCmp = nullptr;
    std::unique_ptr<TWndTimer> FWndTimerRunSearchPostpone;
    bool FLoadingPickers = false;
    TBlinkingController *FBlinkCtrl = nullptr;
    TFormIconChanger *FFormIconChanger = nullptr;
    std::unique_ptr<TSyncWndBlink> FDeadLineBlink;
    TTaskBlinkTypes FTaskBlinkTypes = 0;
    TRFILinearLayout *rfllMainMans = nullptr;
    TRFIElementPanel *rfpCustomer = nullptr;
    TRFIElementPanel *rfpTester = nullptr;
    TRFIElementPanel *rfpExecutor = nullptr;
    TRFIElementPanelCaptions *rfpCategory = nullptr;
    TRFIElementPanelList *rfllSpectators = nullptr;
    // The catalogue elements the people panels show (the panels do not own them).
    struct TPeopleElements;
    struct TPeopleElementsFree
    {
        void operator()(TPeopleElements *aValue) const;
    };
    std::unique_ptr<TPeopleElements, TPeopleElementsFree> FPeopleElements;
    TLifetime FLifetime;
};

// Opens or raises the conversation of a task; the window, or nil when it cannot be opened.
TFormTaskTyping *ShowFormTaskTyping(TTaskMsg *aTask, TBaseCatContainer *aCatalogContainer, bool aOpenMinimized = false,
                                    const QString &aReason = QString(), const QString &aSearchText = QString(),
                                    bool aWithoutActivation = false);
// The window that shows the task, or in the tabbed mode the first window (the task gets a tab).
TFormTaskTyping *GetFormByTask(TTaskMsg *aTask, bool aWithoutActivation);
// Switches the tabbed mode: every open window closes and the tasks open again in the new mode.
void SetAllTasksInTabs(bool aValue, TTaskMsg *aReopenLast = nullptr);
bool AllTasksInTabs();
// Every open task window, in creation order.
std::vector<TFormTaskTyping *> TaskTypingForms();
