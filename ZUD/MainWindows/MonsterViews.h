#pragma once
// The paged content views of the main window. TMonsterBaseView pages the rows of one table of
// the history database into a conversation view: the newest page first, an older page when
// the user reaches the top (keeping his reading position), and only the changed rows when
// the store says something changed. It holds the floating buttons (new message, previous and
// next unread, with their badges), the search panel and the slot of the inline composer.
// TMonsterMsgView is the conversation with one person over MSGS.
//
// Main thread only, except the search, which runs on the background queue and hands its
// list back as the payload of a main-thread call.
#include "ZUD/UIServices/InlineComposer.h"
#include "SDK/OneQueue.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/Windows/ConversationView.h"
#include "SDK/Windows/MsgSearch.h"
#include "ZUD/MainWindows/DarvoViews.h"
#include "ZUD/MainWindows/Data/WebBridge.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/RFOneButtonHeader.h"
#include "platform/MainThread.h"

#include <memory>
#include <mutex>
#include <vector>

class TBaseElement;
class TDarvoNavigation;
class TWTSpeedButton;
class TRFIButton;
class TEdit;

// The view's own messages (posted to itself).
constexpr UINT MVM_LOAD_PAGE = WM_USER + 1992;
constexpr UINT MVM_RELOAD_ALL = WM_USER + 1995;
constexpr UINT MVM_LOAD_NEW = WM_USER + 1996;
constexpr UINT MVM_SEARCH_DONE = WM_USER + 1997;
constexpr UINT MVM_REALIGN = WM_USER + 2003;
constexpr UINT MVM_SHOW_EDITOR = WM_USER + 2005;
// The timer of the badges' delayed recount.
constexpr UINT_PTR MVM_BADGE_TIMER = 7311;
// The sending controller's answers to a deletion: wParam the error's sender, lParam its code.
constexpr UINT MVM_MSG_DELETE_DONE = 25156;
constexpr UINT MVM_NOTICE_DELETE_DONE = 25159;
// The link of the expand picture of a shortened message.
constexpr Integer MONSTER_LINK_EXPAND = -1000;

enum TMonsterViewLoadState { mvlsNone, mvlsLoadAll, mvlsLoadTop, mvlsLoadNew };

// The slot of the inline composer under the view: the messages feature's composer, made by
// the window services' maker; until it is installed a plain edit stands in, enough to write
// and send a line.
using TMonsterEditorSlot = TInlineComposer;

// The stand-in composer: an edit aligned to the bottom of the view's parent; Enter sends.
TMonsterEditorSlot *MakePlaceholderEditor(TWinControl *aParent);
// The composer of the window services when one is installed (TUIServicesSet::
// MakeInlineComposer), else the stand-in.
TMonsterEditorSlot *MakeViewEditor(TWinControl *aParent);

// Cuts a text before its 10th line feed, or before the first line feed that lies past
// aLimit characters, when more than 10 characters would be hidden and the cut is not at the
// first character; a text without line feeds stays whole. True when cut.
bool ShortenByLines(QString &aText, Integer aLimit);

// The question before files are dropped into the composer as links: empty when no question
// is asked (the answer is "go on"). aSharedFolder is the folder shared with the person, empty
// when shared folders are not usable.
QString DropFilesQuestionText(bool aFirstIsImage, const QString &aSharedFolder);
// Whether the question is asked: the settings key says so ("chAskPressShiftDropImage" for a
// picture, "chAskPressCtrlDropFile" else), unless Alt is held, which always asks.
bool DropFilesQuestionAsked(bool aKeyValue, bool aAltHeld);
QString DropFilesQuestionKey(bool aFirstIsImage);

class TIPMRichEditCOMDrop;
class TMyDropTarget;
class TPopupMenu;

class TMonsterBaseView : public TRFControlZUD, public TDarvoPageView
{
public:
    explicit TMonsterBaseView(TWinControl *aParent);
    ~TMonsterBaseView() override;

    // Page interface of the navigation.
    TBaseElement *SelectedElement() const override { return FSelectedElement; }
    void SetSelectedElement(TBaseElement *aElement) override;
    void setExParams(const QString &aParams) override;
    void NeedReloadAll() override { FNeedReloadAll = true; }
    void ReloadAll() override { ADOSelectAll(); }
    void Activated(const QString &aSource) override { TRFControlZUD::Activated(aSource); }
    bool getIsLockReusingThisView() const override;
    bool HasSearch() const override { return true; }
    bool SearchVisible() const override { return FSearchVisible; }
    void SetSearchVisible(bool aVisible) override;
    bool HasNewMessageButton() const override { return FBtnNewMessage != nullptr; }
    bool NewMessageButtonVisible() const override;
    void showEditor() override;
    TWinControl *VisibleEditor() const override;
    Integer EditorType() const override { return FEditorType; }
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg) override;
    Integer getHeaderButtonStyle() const override;

    TDarvoNavigation *Navigation() const { return FNavigation; }
    void SetNavigation(TDarvoNavigation *aNavigation) override { FNavigation = aNavigation; }

    // Loads.
    void ADOSelectAll();
    void ADOSelectNew();
    virtual void ADOSelectTop();
    virtual void ADOLoadMore(bool aOnlyNew);
    // Empties the view and loads its first page (ADOSelectAll's load).
    virtual void ReloadRows();
    virtual TSQLCommand getSqlString(bool aOnlyNew) const;
    virtual TSQLCommand getSqlSearchString(const QString &aText) const;
    // Shows one row; the base shows nothing.
    virtual TKYTMsgItems *ShowMsgEx(const TBridgeRow &aRow, bool aToTheBottom, bool aNoCompact)
    {
        (void)aRow, (void)aToTheBottom, (void)aNoCompact;
        return nullptr;
    }
    virtual bool checkCanSendMessage(bool aShowWarningDialog) const;
    virtual void doFormatAndScroll();
    virtual void findAndScrollToMsg(const TKYTMsgIDDate &aMsg);
    // The nearest unread row above (or below) the visible band; false when none.
    virtual bool FindUnreadMsg(bool aUp, TKYTMsgIDDate &aFound) const;
    virtual void UpdateUnreadBadge();

    // Editor.
    void closeEditor();
    // Binds the composer to the view's target, or brings one up when a draft waits for it.
    void InitEditor();
    TMonsterEditorSlot *Editor() const { return FEditor; }
    // Sends what the editor holds; the error text, when any, went to the user.
    void SendFromEditor();
    // The folder a mark typed here goes into (none outside the marks view).
    virtual TBaseElement *SelectedMarkFolder() const { return nullptr; }
    // Whether a notice typed here goes as an important one (the kind chosen for the editor).
    virtual bool EditorNoticeImportant() const { return false; }

    // Search.
    void runSearch(const QString &aText);
    void runSearchAsync();
    TKYTMsgResultList *SearchResult() const { return FSearchResult.get(); }
    TRFISearchMsgFilter *SearchControl() const { return FSearchControl; }
    TRFControl *SearchPanel() const { return FSearchPanel; }
    void OnSearchPanelClick(TRFItem *aSender);
    bool getIsInSearchResult(Integer aSerID, Integer aNumID) const;

    // Deletion results and every text shown to the user go through here; without a handler
    // a message box shows them.
    TEvent<const QString &> OnUserMessage;
    void ShowUserMessage(const QString &aText) const;
    void OnDeleteDone(Integer aErrorSender, Integer aErrorCode);

    // Files dropped on the view go into the composer as links; before they do, a drop
    // without Ctrl or Shift asks whether links are meant (see askDropFilesAsLinks), and a
    // refusal empties the list.
    TIPMRichEditCOMDrop *DropTarget() const { return FDragDropFilesHelper.get(); }
    void OnBeforeDropFiles(TComponent *aSender);
    // The same rules for files dropped elsewhere that come into this view's composer (a
    // person of the contacts tree): aTarget's list is what the composer takes as links.
    void ApplyDropRules(TMyDropTarget *aTarget);
    // Whether the files go as links: true without a question when the settings key of the
    // first file's kind says "do not show again" and Alt is not held; otherwise the question
    // decides, and its check box, when ticked, writes that key.
    bool askDropFilesAsLinks(const QStringList &aFiles, bool aAltHeld);

    // State, for the owner and the tests.
    TMonsterViewLoadState CurrLoadState() const { return FCurrLoadState; }
    bool HasMoreTopPages() const { return FHasMoreTopPages; }
    Integer LoadedPagesCount() const { return FLoadedPagesCount; }
    Integer CountReloadNewWhenHidden() const { return FCountReloadNewWhenHidden; }
    Cardinal MinTopDate() const { return FMinTopDate; }
    Cardinal MaxBottomDate() const { return FMaxBottomDate; }
    Cardinal MaxOperationIncrement() const { return FMaxOperationIncrement; }
    bool ScrollFixedByUser() const { return FScrollFixedByUser; }
    Integer UpUnreadCount() const { return FBadgeNavigation.UpUnreadCount; }
    Integer DownUnreadCount() const { return FBadgeNavigation.DownUnreadCount; }
    Integer UpImportantUnreadCount() const { return FBadgeNavigation.UpImportantUnreadCount; }
    Integer DownImportantUnreadCount() const { return FBadgeNavigation.DownImportantUnreadCount; }
    // The unread counters above and below the visible band, for the scroll buttons' badges.
    const TBadgeNaviInfo &BadgeNavigation() const { return FBadgeNavigation; }
    TWTSpeedButton *btnNewMessage() const { return FBtnNewMessage; }
    TWTSpeedButton *btnScrollUp() const { return FBtnScrollUp; }
    TWTSpeedButton *btnScrollDown() const { return FBtnScrollDown; }
    TRFIButton *btnRFNewMessage2() const { return FBtnNewMessage2; }
    Integer FCountItemsOnPage = 80;
    bool FShowContentByPages = true;
    QString FEmptyCaption = QStringLiteral("Нет сообщений");
    QString FNewMessageCaption = QStringLiteral("Написать сообщение");
    Integer FDateColumnIndex = 4;
    // The history bridge; by default the one the program switched to last.
    TADOSimpleBridge *Bridge = nullptr;

    virtual void RealignFloatButtons();
    virtual void UpdateFloatButtons();
    // The view shows a feed (messages, notices), whose scroll buttons come with the scrolling.
    bool IsFeed() const;
    // Whether any floating button may show in the view's present state.
    bool FloatButtonsMayShow() const;
    void NotifyVisibleItems(bool aByUserAction) override;
    void SendReadedAndStartBgTimer() override;
    // After the inherited step: a scroll or read since the last recount recounts the
    // badges 500 ms later.
    void PositionNewCountMark() override;
    void Clear() override;
    void DoLinkClick(TRFItem *aItem) override;
    void doAllReadedByOtherSide() override;

protected:
    void WndProc(TMessage &aMessage) override;
    void DblClick() override;
    // Whether the page is about one person (his conversation, his profile): a person not in
    // the contacts gets the header's "add to contacts" button there.
    virtual bool IsPersonPage() const { return false; }
    // The unread counters above and below the visible band (a descendant's recount sets them).
    TBadgeNaviInfo FBadgeNavigation;
    virtual void AfterTopPageLoaded() {}
    // Bounds kept by ShowMsgEx of the descendants.
    void NoteRowBounds(Cardinal aDate, Cardinal aInc, Cardinal aOpInc);
    TADOSimpleBridge *HistoryBridge() const;
    TRFIOneDateItems *ensureDayItems(Cardinal aDate, bool aToTheBottom);
    TKYTMsgItems *findMsgItems(Integer aSerID, Integer aNumID, Cardinal aDate) const;
    Integer SelectedPersonID() const;
    // Local time of a date: the offset from UTC, the day (as the day groups count it) and
    // "hh:mm".
    int LocalOffsetOf(Cardinal aDate) const;
    Int64 LocalDayOf(Cardinal aDate) const;
    QString LocalTimeText(Cardinal aDate) const;

    TBaseElement *FSelectedElement = nullptr;
    TDarvoNavigation *FNavigation = nullptr;
    Integer FEditorType = -1;
    Cardinal FMinTopDate = 0;
    Cardinal FMaxBottomDate = 0;
    Cardinal FMinTopIncrement = 0;
    Cardinal FMaxBottomIncrement = 0;
    Cardinal FMaxOperationIncrement = 0;
    Cardinal FLastShownMsgDate = 0;
    bool FHasMoreTopPages = true;
    bool FScrollFixedByUser = false;
    bool FOneTimeIgnoreScrollDown = false;
    bool FNeedReloadAll = false;
    Integer FLoadedPagesCount = 0;
    Integer FCountReloadNewWhenHidden = 0;
    TMonsterViewLoadState FCurrLoadState = mvlsNone;
    std::unique_ptr<TKYTMsgIDDate> FScrollToMsg;
    // Groups of rows not final yet (own rows without server ids, statuses that may rise).
    std::vector<TKYTMsgItems *> FSendingItems;

private:
    TWTSpeedButton *createFloatButton(const QString &aImage, const QString &aBlinkImage, const QString &aHint);
    void CreateFloatButtons();
    void OnButtonClick(TComponent *aSender);
    void OnEditorSend(TComponent *aSender);
    void LoadPageKeepingPosition();
    void LoadRows(bool aOnlyNew, bool aClearFirst);
    void OnSearchDone(std::shared_ptr<TKYTMsgResultList> aList, unsigned aRequest);
    void ApplyVisibility(bool aVisible);
    void OnDropDragOver(TMyDropTarget *aSender, TPoint aPoint, bool &aAccept);

    TWTSpeedButton *FBtnNewMessage = nullptr;
    TWTSpeedButton *FBtnScrollUp = nullptr;
    // The floating buttons keep a column of their own at the right (RealignFloatButtons).
    bool FFloatColumn = false;
    TWTSpeedButton *FBtnScrollDown = nullptr;
    TRFIButton *FBtnNewMessage2 = nullptr;
    TMonsterEditorSlot *FEditor = nullptr;
    std::unique_ptr<TMonsterEditorSlot> FOwnEditor;
    bool FSearchVisible = false;
    TRFControl *FSearchPanel = nullptr;
    TRFISearchMsgFilter *FSearchControl = nullptr;
    QString FLastSearchText;
    std::shared_ptr<TKYTMsgResultList> FSearchResult;
    bool FWasVisible = false;
    // The whole page was read for the selected element while the view was hidden: showing it
    // needs no second read unless new rows were announced meanwhile.
    bool FLoadedWhileHidden = false;
    bool FLoadPagePosted = false;
    mutable Int64 FOffsetDay = -1;
    mutable int FOffset = 0;
    // The request of the running search (text and person), read by the background task.
    mutable std::mutex FSearchLock;
    QString FSearchRequestText;
    TSQLCommand FSearchRequestSql;
    TBaseElement *FSearchRequestElement = nullptr;
    // The list the task fills (made on the main thread, which reads there what the server's
    // search needs) and whether the server is asked too (conversations and channels).
    std::shared_ptr<TKYTMsgResultList> FSearchRequestList;
    TMsgServerSearchLinks FSearchRequestServer;
    Integer FSearchRequestEditorType = -1;
    // The number of the newest search asked for (main thread): a result of an older one, or
    // one that arrives after the search was cleared or closed, is dropped.
    unsigned FSearchRequest = 0;
    unsigned FSearchRequestAsked = 0; // under FSearchLock: the number the task reads
    // The drop target over the view (it unhooks from the view when it ends, before the view).
    std::unique_ptr<TIPMRichEditCOMDrop> FDragDropFilesHelper;
    TLifetime FLifetime;
    TQueueTaskGuard FTaskGuard; // last: closing it drops the queued search and waits for a running one
};

class TMonsterMsgView : public TMonsterBaseView
{
public:
    explicit TMonsterMsgView(TWinControl *aParent);
    ~TMonsterMsgView() override;

    TKYTMsgItems *ShowMsgEx(const TBridgeRow &aRow, bool aToTheBottom, bool aNoCompact) override;
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg) override;
    void DoLinkClick(TRFItem *aItem) override;
    bool IsPersonPage() const override { return true; }
    void DoSelChanged() override;
    QString GetSelText() const override;
    void Clear() override;
    void DoBeforeRemoveItem(TRFItem *aItem) override;
    // The view name of the signed-in user, for the transcript (the program fills it).
    QString OwnName;
    Cardinal OwnUserID = 0;
    const std::vector<TKYTMsgItems *> &SelItems() const { return FSelItems; }

    // The shared message menu (the view's own without the main windows' set).
    TPopupMenu *GetPopupMenu() override;
    // The message group under the menu when it opened; forgotten when the group goes.
    TKYTMsgItems *FLastRightClickMsgItems = nullptr;
    // The message group at a client point (its margins do not count); nullptr outside.
    TKYTMsgItems *getMessageItemsUnderMouse(const TPoint &aPoint);
    // The signed-in user (OwnUserID, else the navigation's data).
    Integer CurrentUserID() const;
    TADOSimpleBridge *MsgBridge() const { return HistoryBridge(); }
    // Reads the group's row again and fills it anew (a shortened text shows whole when the
    // group lost dipShowCompact); false when the row is gone.
    bool reloadMsgItem(TKYTMsgItems *aGroup);
    // The message menu's commands on a group: copy its whole text, open the forward dialog
    // with it, delete it through the sending road (asking first unless the settings say no).
    void CopyMsgItems(TKYTMsgItems *aGroup);
    void ForwardMsgItems(TKYTMsgItems *aGroup);
    void DeleteMsgItems(TKYTMsgItems *aGroup);
    // The forwarded text of a group: a link to the sender's information page with his name,
    // the date and the content; empty when the row, its content or its sender is missing.
    QString ForwardTextOf(TKYTMsgItems *aGroup);

protected:
    void AfterTopPageLoaded() override;

private:
    struct TRowData
    {
        Integer SerID = 0, NumID = 0, UserID = 0, Direction = 0, Status = 0;
        Cardinal Date = 0, Inc = 0, OpInc = 0;
        QString Content;
    };
    void fillMsgItem(TKYTMsgItems *aGroup, const TRowData &aRow);
    void GroupBubbles();
    std::vector<TKYTMsgItems *> FSelItems;
    bool FHoldsSmileTables = false;
};

// Makes the views of the main windows' own page kinds: the conversation, the feeds, the marks,
// the information page, the home page and the browser pages. Another kind has no view here.
class TMonsterViewFactory : public TDarvoViewFactory
{
public:
    TWinControl *MakeView(TDarvoSubStateKind aKind, TWinControl *aParent) override;
    // The inline composer of a view, made on aParent under the view the first time it opens;
    // the view owns it. The stand-in edit unless the composer is there.
    virtual TMonsterEditorSlot *MakeEditor(TWinControl *aParent) { return MakeViewEditor(aParent); }
};
