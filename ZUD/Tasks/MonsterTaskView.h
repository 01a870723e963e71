#pragma once
// The conversation of one task: every message of the task as one item group, grouped by day,
// oldest at the top, with the par link panel (one label per par, a click jumps to it) above
// the view and the floating buttons at its lower right corner.
//
// The messages are read on the application-wide queue, a page at a time (the newest page
// first, an older one when the user reaches the top), later only the rows whose change
// counter rose; the worker hands what it read to the main thread and waits until it is
// applied. A message starts as a placeholder holding its raw XML; groups are filled at most
// 27 at a time around the newest message, around a message scrolled to, and around the
// middle of the view 300 ms after a placeholder was drawn.
//
// Main thread, except the background reader (runLoadingAsync).
#include "SDK/OneQueue.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/Windows/ConversationView.h"
#include "ZUD/Tasks/Data/TaskOneMsg.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "ZUD/Tasks/TaskMsgItems.h"
#include "platform/Events.h"
#include "platform/MainThread.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TBaseElement;
class TKYTEvents;
class TTaskMsg;
class TProgressView;
class TRFISearchMsgFilter;
class TPopupMenu;
class TCustomImageList;
class TWTSpeedButton;
class TRFIParName;
class TRFIElementName;
class TMonsterTaskView;

// The view's own messages.
constexpr UINT WMU_TASKVIEW_RELOAD_ALL = WM_USER + 1995;
constexpr UINT WMU_TASKVIEW_SHOW_EDITOR = WM_USER + 2005;
constexpr UINT WMU_ASYNC_LOADING_SELECTDONE = WM_USER + 2197;
// The timer that fills the placeholders near the middle of the view.
constexpr UINT_PTR TASKVIEW_STUBS_TIMER = 1299;
// Link ids: a label of the par link panel.
constexpr Integer TASK_LINK_PAR_LABEL = -1331;

enum class TMVLoadingState { mvlsNone, mvlsSelectAll, mvlsSelectNew, mvlsWaitForNew };

// The par link panel above the view.
class TRFParLinkPanel : public TRFControl
{
public:
    explicit TRFParLinkPanel(TComponent *aOwner = nullptr) : TRFControl(aOwner) {}
};

// The item group of one task message: a placeholder (dipShowStub, at least 100 pixels high)
// until it is filled from the message's XML.
class TRFTaskOneMsgItems : public TKYTMsgItems
{
public:
    TRFTaskOneMsgItems(TRFItems *aParent, Integer aSerID, Integer aNumID, Cardinal aDate);
    QString ClassName() const override { return QStringLiteral("TRFTaskOneMsgItems"); }
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;
    // Empties the group and makes it a placeholder for aMsg.
    void MakeStub(TTaskOneMsg *aMsg);
    // Fills a placeholder from its message's XML; false when it was filled already.
    bool FillFromStub(TMonsterTaskView *aView);
    bool IsStub() const { return Has(dipShowStub); }
    TTaskOneMsg *Msg() const { return FMsg; }

private:
    friend void fillMsgItems(TMonsterTaskView *, TRFTaskOneMsgItems *, TTaskOneMsg *, bool, TXMLTaskMsg &);
    TTaskOneMsg *FMsg = nullptr;
};

// Fills a message group from its message and the message's parsed XML (aIsNew: a message
// that just came, which may scroll the view down).
void fillMsgItems(TMonsterTaskView *aView, TRFTaskOneMsgItems *aGroup, TTaskOneMsg *aMsg, bool aIsNew,
                  TXMLTaskMsg &aXML);

// One message to bring into view.
struct TTaskMsgTarget
{
    Integer SerID = 0;
    Integer NumID = 0;
    Cardinal Date = 0;
};

// Copies dropped files into a task's shared folder (its number text) and puts their links
// into aRichEdit; false when no copy started.
using TTaskFilesCopy = std::function<bool(const QString &aTaskNumber, const QStringList &aFiles, TWinControl *aRichEdit)>;

class TMonsterTaskView : public TRFControl
{
public:
    explicit TMonsterTaskView(TComponent *aOwner = nullptr);
    ~TMonsterTaskView() override;

    QString TAGStr;
    Integer EditorType = 5;
    // Rows of a page: the first load reads the newest page, scrolling to the top the next.
    Integer PageSize = 60;
    // The history bridge; by default the task controller's.
    TADOSimpleBridge *Bridge = nullptr;
    // Shared folders for the drops (filled by the program); none: Ctrl-drops go as links.
    TTaskFilesCopy CopyFilesToTaskFolder;
    std::function<QString(const QString &aTaskNumber)> TaskFolderOf;
    // The signed-in user (his messages get the own header style).
    Integer CurrentUserID = 0;
    // The user's rights on the selected task (none: every action is offered).
    std::function<Word()> TaskRights;
    // Clicks of the messages' action items (drop buttons, work, done, verified; the item's
    // text tag tells which: kTaskAct* of TaskMsgItems.h). Set by the owning window.
    TEvent<TRFItem *> OnEvent;
    // The par menu the drop buttons of the messages open; nil: none.
    TPopupMenu *ParMenu = nullptr;
    // What building a message's items needs (styles, stage images, the task, the handler).
    TTaskMsgBuildContext BuildContext();
    bool NeedScrollDown() const { return FNeedScrollDown; }
    void SetNeedScrollDown(bool aValue) { FNeedScrollDown = aValue; }
    // Every text shown to the user goes here; without a handler a message box shows it.
    TEvent<const QString &> OnUserMessage;

    void SetParent(TWinControl *aParent) override;
    TTaskMsg *SelectedTask() const { return FSelectedTask; }
    void SetSelectedTask(TTaskMsg *aTask);

    // Loads.
    void ADOSelectAll();
    void ADOSelectNew();
    void loadAllOrNew();
    // Reads the next page above the oldest message shown (keeps the reading position).
    void loadOlderPage();
    bool isEmpty() const { return FMaxOperationIncrement == 0; }
    // The page query: changed rows (aOnlyNew) or the page above FMinTopDate, newest first.
    TSQLCommand getSqlString(bool aOnlyNew) const;
    void runLoadingAsync();
    void Clear() override;

    // Messages and placeholders.
    TRFTaskOneMsgItems *findItemsWithID(Integer aSerID, Integer aNumID, Cardinal aDate) const;
    void loadStubItemsNear(TRFTaskOneMsgItems *aItems, Integer aDirection);
    void fillStubsAtViewMiddle();
    void findAndScrollToMsg(const TTaskMsgTarget &aMsg, bool aRunLoadingIfNotFound);
    void scrollToInnerMsg(Integer aSerID, Integer aNumID);
    TTaskOneMsgContainer &TaskSpecMessages() { return FTaskSpecMessages; }
    // Par references just added are named (by the par's name) before the group is shown.
    // User and par references below aItems wait for their names (given before the next format).
    void NoteParNames(TRFItems *aItems);
    void validateParNames();
    void validateUserElNames();
    void validateNames();
    // Users of the catalogue that changed (arrived or renamed; nullptr: any): the references
    // to them already shown take their names again. Answers how many were renamed.
    Integer UsersCatalogChanged(const QList<TBaseElement *> *aChanged);
    // A batch of placeholders is being filled (their names wait for its end).
    bool FillingStubs() const { return FFillingStubs; }
    std::vector<TRFIParName *> FUnkParList;
    std::vector<TRFIElementName *> FUnkElementList;
    // The bus subscriber that brings the users catalogue's changes.
    std::unique_ptr<TKYTEvents> FKytEvents;

    // Search. The owning window gives its header view; the search bar is made there on the
    // first SetSearchVisible(true) (without a header view the search runs without a bar).
    void SetHeaderView(TRFControl *aHeader);
    TRFISearchMsgFilter *SearchPanel() const { return FSearchPanel; }
    bool SearchVisible() const { return FSearchVisible; }
    void SetSearchVisible(bool aValue);
    // The hits of a text: messages of the task whose message text holds it (as typed, case
    // ignored), oldest first; the view then scrolls to the first one.
    void runSearch(const QString &aText);
    const std::vector<TTaskMsgHit> &SearchResult() const { return FSearchResult; }
    const QString &SearchText() const { return FSearchText; }
    bool getIsInSearchResult(Integer aSerID, Integer aNumID) const;
    // The bar's position follows what the view shows (after a click and the scroll buttons):
    // kept while top <= position <= bottom (the hits at the view's top and bottom edges),
    // else their middle (halved down), or the one of them there is.
    void UpdateSearchPosition();

    // Drops into the composer: aFiles may be emptied (refused or copied) or shortened.
    void OnBeforeDropFiles(QStringList &aFiles, bool aCtrl, bool aShift, TWinControl *aRichEdit);

    // State, for the owner and the tests.
    TMVLoadingState LoadingState() const { return FLoadingState; }
    Cardinal MaxOperationIncrement() const { return FMaxOperationIncrement; }
    Cardinal MinTopDate() const { return FMinTopDate; }
    Cardinal MaxBottomDate() const { return FMaxBottomDate; }
    bool HasMoreTopPages() const { return FHasMoreTopPages; }
    Integer LoadedPagesCount() const { return FLoadedPagesCount; }
    bool ScrollFixedByUser() const { return FScrollFixedByUser; }
    // Rows the last background step read.
    Integer LastLoadedCount() const { return FLastLoadedCount; }
    Integer LoadsApplied() const { return FLoadsApplied; }
    // No load runs and none is asked for after the running one.
    bool LoadsSettled() const;
    TRFParLinkPanel *ParLinkPanel() const { return FParLinkPanel; }
    TWTSpeedButton *btnNewMessage() const { return FBtnNewMessage; }
    TWTSpeedButton *btnScrollUp() const { return FBtnScrollUp; }
    TWTSpeedButton *btnScrollDown() const { return FBtnScrollDown; }
    // The task's par and done-par counts after the last load.
    TEvent<Integer, Integer> OnParsCounted;

    void NotifyVisibleItems(bool aByUserAction) override;
    void DoLinkClick(TRFItem *aItem) override;
    void DoDrawItemBackground(TRFItem *aItem, TCanvas &aCanvas, const TRect &aRect, TDrawRec &aRec,
                              const TRFParaStyle &aParaStyle) override;
    void UpdateFloatButtons();
    // The busy overlay over the view (made on first use): shown while a load runs, at once
    // over an empty view, after 200 ms over one with messages. The owner may show it too.
    void SetBusy(bool aBusy);
    bool BusyVisible() const;
    // A placeholder was drawn: the middle of the view is filled 300 ms later.
    void NoteStubDrawn();

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    void WndProc(TMessage &aMessage) override;
    void Click() override;
    void Paint() override;
    void doRestoreScrollPosAfterFormat() override;

private:
    // One step of the background reader: what it was asked and what it read.
    struct TLoadRequest
    {
        bool OnlyNew = false;
        bool FirstPage = false;
        TSQLCommand Command;
        Integer TaskSerID = 0;
        Cardinal TaskNumID = 0;
        Cardinal StartMax = 0;
        unsigned Generation = 0;
    };
    struct TLoadResult
    {
        std::vector<std::unique_ptr<TTaskOneMsg>> List;
        // With the first page: every par message of the task, for the par link panel.
        std::vector<std::unique_ptr<TTaskOneMsg>> Pars;
        Cardinal MaxIncrement = 0;
        Integer RowCount = 0;
    };
    TADOSimpleBridge *HistoryBridge() const;
    void ApplyLoaded(const TLoadRequest &aRequest, TLoadResult &aResult);
    TRFTaskOneMsgItems *ShowLoadedMsg(TTaskOneMsg *aMsg, bool aToTheBottom);
    void UpdateParLabel(TTaskOneMsg *aMsg);
    void FinishParLinkPanel(bool aFirstLoad);
    void CreateFloatButtons();
    TWTSpeedButton *createFloatButton(const QString &aImage, const QString &aBlinkImage, const QString &aHint);
    void RealignFloatButtons();
    void OnButtonClick(TComponent *aSender);
    void ParPanelLinkClick(TRFItem *aItem);
    void ShowUserMessage(const QString &aText) const;
    bool AskDropAsLinks(const QStringList &aFiles);
    void EnsureSearchPanel();
    void DoVisibleChanged(bool aVisible);
    // The hit position of what the view shows at aClientY (0: none).
    Integer SearchPositionAt(Integer aClientY) const;
    void OnSearchPanelClick(TRFItem *aSender);

    bool FNeedScrollDown = false;
    Integer FDateColumnIndex = 5;
    Integer FLoadedPagesCount = 0;
    bool FHasMoreTopPages = true;
    TWTSpeedButton *FBtnNewMessage = nullptr;
    TWTSpeedButton *FBtnScrollUp = nullptr;
    TWTSpeedButton *FBtnScrollDown = nullptr;
    TXMLTaskMsg FTempXMLTaskMsg;
    Cardinal FMaxOperationIncrement = 0;
    TTaskMsg *FSelectedTask = nullptr;
    Cardinal FMinTopDate = 0;
    Cardinal FMaxBottomDate = 0;
    // The oldest message shown (the next page starts above it).
    TTaskMsgTarget FTopMsg;
    std::unique_ptr<TTaskMsgTarget> FScrollToMsg;
    TMVLoadingState FLoadingState = TMVLoadingState::mvlsNone;
    bool FSearchVisible = false;
    bool FScrollFixedByUser = false;
    bool FStubTimerArmed = false;
    bool FLoadRunning = false;
    bool FLoadPending = false;
    bool FLoadOlderAsked = false;
    Integer FLastLoadedCount = 0;
    Integer FLoadsApplied = 0;
    TRFParLinkPanel *FParLinkPanel = nullptr;
    TProgressView *FProgressView = nullptr;
    TRFControl *FHeaderView = nullptr;
    TRFISearchMsgFilter *FSearchPanel = nullptr;
    TCustomImageList *FStageImages = nullptr;
    TTaskMsgStyles FTaskStyles;
    bool FStylesMade = false;
    bool FFillingStubs = false;
    TTaskOneMsgContainer FTaskSpecMessages{true};
    std::vector<TTaskMsgHit> FSearchResult;
    QString FSearchText;
    // The request the background reader takes (main thread writes, worker reads).
    mutable std::mutex FRequestLock;
    TLoadRequest FRequest;
    // Raised by Clear: a load asked before it is dropped when it arrives.
    unsigned FGeneration = 0;
    TLifetime FLifetime;
    TQueueTaskGuard FTaskGuard; // last: closing it drops the queued load and waits for a running one
};
