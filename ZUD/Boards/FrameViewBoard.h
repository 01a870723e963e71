#pragma once
// The classic notice-board page of the history window: the boards on the left with their
// unread counts ("Все каналы" first when there are two or more), the notices of the active
// board in the middle, newest first, and the selected notice's whole text below. A notice
// looked at for two seconds, or left for another one, is marked read here and its read mark
// is queued for the user's other clients. Main thread only.
#include "SDK/Tree/ExVSTree.h"
#include "platform/ui/ExtCtrls.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

class TBaseCatalogClient;
class TBaseElement;
class TButton;
class TCheckBox;
class TEdit;
class TElementList;
class TFilterElementPicker;
class TForumController;
class TKYTEvents;
class TMenuItem;
class TPopupMenu;
class TRFControl;
class TSplitter;
class TTimer;
class TWTSpeedButton;
struct TMessage;
struct TSQLCommand;

// "сообщение" for one notice; otherwise the number and "сообщение", "сообщения" or
// "сообщений" by the Russian plural of its last two digits (21 сообщение, 3 сообщения,
// 12 сообщений).
QString FormatMessageCount(Integer aCount);

// One notice as copied or exported: "<time> <author>: <subject>" and its whole text on the
// next line; the time as "hh:nn" for a notice of today (local time), else "dd.mm hh:nn".
QString BoardNoticeLine(const QDateTime &aNow, Cardinal aDateUts, const QString &aAuthor, const QString &aSubject,
                        const QString &aContent);

// The file name an export proposes: the board's view name ("Все ленты" for every board)
// with blanks as "_" and ".txt". Path separators, control characters and leading dots are
// dropped, so the file stays in the folder the user chose.
QString BoardExportName(const QString &aBoardName);

// The colour of the time cell of a notice published at aDateUts (UTC Unix): one of four age
// colours for a notice of the last eight hours; false (no colour) for an older one.
bool BoardTimeCellColor(Cardinal aDateUts, TColor &aColor);

// The board tree of the page: one flat row per readable board, with "every board" (id 0)
// first when there are two or more; the unread count follows a name as static text. The page
// draws the rows; the tree keeps which board each row stands for.
class TForumFilter : public TExVSTree
{
public:
    explicit TForumFilter(TComponent *aOwner);
    // Rebuilds the rows for the readable boards aIDs and selects aForumID's row, else the
    // first; answers the selected board (-1 with no row).
    Integer ReloadFromCatalog(const std::vector<Integer> &aIDs, Integer aForumID);
    // Focuses and selects the row of aForumID; false when no row stands for it.
    bool SelectForumNode(Integer aForumID);
    // The board a row stands for (0 for every board), -1 for no row.
    Integer GetForumIDFromNode(PVirtualNode aNode) const;

private:
    std::vector<std::unique_ptr<Integer>> FForumIDs;
};

// One notice of the list. Server ids keep their 32 bits: a row must name its notice whatever
// the number.
struct TBoardListRow
{
    Cardinal SerID = 0;
    Cardinal NumID = 0;
    Cardinal DateUts = 0;
    Integer ForumID = 0;
    Integer SenderID = 0;
    // The thread's first notice (the notice itself for a thread's start).
    Cardinal RootSerID = 0;
    Cardinal RootNumID = 0;
    Integer FlagNew = 0;
    bool IsNew = false;
    bool IsDeleted = false;
    bool IsImportant = false;
    QString Subj;
    // The plain text, at most 200 characters.
    QString Msg;
};

// How the page looks and reads, at 96 dpi.
struct TBoardFrameLooks
{
    Integer ReadDelayMs = 2000;
    Integer PlainLength = 200;
    Integer NodeHeight = 17;
    Integer PreviewHeight = 130;
    Integer PreviewMinHeight = 60;
    Integer ForumListWidth = 130;
    Integer ForumListMinWidth = 30;
    // Rows nearer than this to the list's top or bottom edge do not count as on screen.
    Integer OnScreenMargin = 8;
    TColor HotRowColor = RGBColor(217, 225, 253);
    TColor UnreadCountColor = RGBColor(0, 0, 0xFF);
    TColor SubjectColor = RGBColor(79, 79, 79);
    QString EmptyCaption = QStringLiteral("Нет объектов для отображения");
    QString AllBoards = QStringLiteral("Все каналы");
    // What an export of every board's notices is named after.
    QString AllBoardsFile = QStringLiteral("Все ленты");
    QString DeletedText = QStringLiteral("Сообщение удалено автором");
};
inline const TBoardFrameLooks kBoardFrameLooks;

enum TBoardListColumn { blcImportance, blcStatus, blcTime, blcDate, blcUser, blcOrganisation, blcMessage, blcForum, blcCount };

class TFrameViewBoard : public TCustomPanel
{
public:
    explicit TFrameViewBoard(TComponent *aOwner);
    ~TFrameViewBoard() override;

    void InitFrame(TBaseCatalogClient *aCatalogClient);
    // The page's layout and options from and to the user's settings file: the list's columns
    // (section "TLVNotices"), the preview's height ("cntNoticeMemoMsgHeight") and the boards'
    // width ("Width" of "PnlForumList") at the page's density, the last board ("lastboardid",
    // 0 for every board) and the hover option ("ChLetUnderMouseFocus"). aOnlyParams: the
    // options alone (the settings window changed them). After a full load the organisation
    // column stays hidden and the board column shows only while every board is listed.
    void IniLoad(bool aOnlyParams = false);
    void IniSave();
    // On: the notice under the pointer is shown in the preview while the pointer moves over
    // the list (not while the text column is the focused one); leaving the list shows the
    // focused notice again.
    bool LetUnderMouseFocus() const { return FLetUnderMouseFocus; }
    void SetLetUnderMouseFocus(bool aValue);
    // The notice the preview shows (the focused one, or the one under the pointer).
    PVirtualNode ShownNode() const { return FShownNode; }
    // The sender box's candidates narrowed to the senders of the notices the page's other
    // filters list, with their groups; senders the catalogue does not list yet are added.
    void FillSenderPickList(TElementList *aList);
    void SetActive(bool aValue);
    bool Active() const { return FActive; }
    // The boards again from the catalogue, then the notices.
    void ReloadForums();
    void ReloadAll();
    bool NewItemsOnTop() const { return FDescending; }
    void SetNewItemsOnTop(bool aValue);
    void SetShowElepsis(bool aValue) { FShowElepsis = aValue; }
    // 0: every board shown.
    Integer ForumID() const { return FForumID; }
    void SetForumID(Integer aValue);
    // Only the notices of one sender (nullptr: any).
    void ChooseElement(TBaseElement *aElement);
    TBaseElement *Element() const { return FSender; }
    // The sender box of the bar ("CatBrdUser"): a catalogue edit the page does not know
    // otherwise. Picking a person or department there lists only their notices; clearing
    // it lists everyone's. Set once; the control becomes the page's.
    void SetUserPicker(TWinControl *aControl, TFilterElementPicker *aPicker);
    TWinControl *UserPicker() const { return FUserPicker; }
    // Beside the box ("chCatBrdUser"): checked while the chosen sender filters the list;
    // unchecked, everyone's notices are listed and the choice is kept.
    TCheckBox *UserCheck() const { return FUserCheck; }
    void CancelFilters();
    // Marks the notice of the node read (now, without waiting for the timer).
    void MarkNoticeRead(PVirtualNode aNode);
    const TBoardListRow *Row(PVirtualNode aNode) const;
    // Every unread notice of the active board (of every board for "Все каналы") read and
    // queued as read marks; every board's count is recounted. Answers how many.
    Integer MarkAllRead();
    // Active on the board, and the notice being read (its read timer running) is new and
    // important.
    bool ReadsNewImportantOf(Integer aForumID) const;
    // The page was shown: active, and with no board to list the subscription drop-down
    // opens at once.
    void OnActivate();
    // The subscription drop-down under the "Подписка" button (nothing when that button's
    // press has just closed it).
    void Subscribe();
    // The selected notices as copied: one BoardNoticeLine each, in list order.
    QStringList SelectedLines() const;
    // The selected notices on the clipboard as Unicode text, joined by CR LF (nothing
    // when none is selected).
    void CopySelectedToClipboard();
    // The selected notices into a file the user names in a save dialog (proposed:
    // BoardExportName in the folder of the last export): UTF-8 with a byte-order mark, one
    // BoardNoticeLine each, each ended by CR LF. A file that cannot be written is reported.
    void ExportSelected();
    // Writes the selected notices to aPath as above; false when the file could not be written.
    bool ExportSelectedTo(const QString &aPath) const;
    // The folder the save dialog opens in (the user's home folder until the first export).
    QString ExportFolder() const { return FExportFolder; }
    void SetExportFolder(const QString &aValue) { FExportFolder = aValue; }
    // Every notice of the active board (of every readable board for "Все каналы") published
    // more than aAgeSeconds ago leaves the database, after the user agreed to the warning.
    // Answers how many went.
    Integer DeleteOlderThan(Int64 aAgeSeconds);
    // The notice editor on the active board (for "Все каналы" the focused notice's board):
    // a new notice, a reply to the focused notice, or a new version of the focused notice
    // (the user's own, live). A board the user may not write to is refused with "У Вас нет
    // прав". False when no editor opened.
    bool NewNotice();
    bool ReplyToNotice();
    bool ModifyNotice();
    // The user's own live selected notices, newest first, deleted (aProlong: posted again,
    // then deleted) after the question; answers how many went.
    Integer ChangeOwnNotices(bool aProlong);
    // Enables the bar's buttons and the menu's notice items for the focused and selected
    // notices.
    void UpdateActionStates();
    TWTSpeedButton *NewButton() const { return FNewBtn; }
    TWTSpeedButton *ReplyButton() const { return FReplyBtn; }
    TWTSpeedButton *DeleteButton() const { return FDelBtn; }
    TMenuItem *NewMenuItem() const { return FMiNewNotice; }
    TMenuItem *ReplyMenuItem() const { return FMiReplyToNotice; }
    TMenuItem *ModifyMenuItem() const { return FMiModFocusedNotice; }
    TMenuItem *ProlongMenuItem() const { return FMiElongateNotice; }
    TMenuItem *DeleteMenuItem() const { return FMiDelFocusedNotice; }

    TExVSTree *Tree() const { return FTree; }
    TForumFilter *ForumTree() const { return FForumTree; }
    TRFControl *Preview() const { return FPreview; }
    TCheckBox *SearchCheck() const { return FSearchCheck; }
    TEdit *SearchEdit() const { return FSearchEdit; }
    TTimer *ReadTimer() const { return FReadTimer.get(); }
    TPopupMenu *ForumMenu() const { return FForumMenu; }
    TPopupMenu *ListMenu() const { return FListMenu; }
    TButton *SubscribeButton() const { return FSubscribeBtn; }
    // "Настройки": runs OnShowSettings (the program opens its settings window on the boards
    // page).
    TWTSpeedButton *SettingsButton() const { return FSettingsBtn; }
    TNotifyEvent OnShowSettings;
    // Down: deleted notices are listed too ("Сообщение удалено автором").
    TWTSpeedButton *DeletedToggle() const { return FDeletedToggle; }
    // Down: only the thread of the focused notice is listed, the search and the sender filter
    // waiting meanwhile; enabled while that thread has more than the focused notice.
    // Its caption is bold while the thread has live notices that the list does not show
    // on screen.
    TWTSpeedButton *TopicToggle() const { return FTopicToggle; }
    // The open subscription drop-down and its list (nullptr when closed).
    class TFormDropDown *SubscriptionForm() const { return FSubscriptionForm; }
    class TForumSubscriberFrame *Subscription() const { return FSubscriptionForm ? FSubscription : nullptr; }
    TMenuItem *SubscribeMenuItem() const { return FMiRunSubscribeForm; }

protected:
    void Resize() override;
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    // The page's parts, made in this order by the constructor: the bar over the list, the
    // boards on the left, the preview under the list, the notices and their menu.
    void MakeTopBar();
    void MakeForumList();
    void MakePreview();
    void MakeNoticeList();
    void MakeListMenu();
    void LayoutTop();
    TBoardListRow ReadRow(const class TBridgeRow &aRow) const;
    void ForumFocusChanged(TBaseVirtualTree *aSender, PVirtualNode aNode, TColumnIndex aColumn);
    void ForumGetText(TBaseVirtualTree *aSender, PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType aType,
                      QString &aText);
    void ForumPaintText(TBaseVirtualTree *aSender, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex aColumn,
                        TVSTTextType aType);
    void FocusChanged(TBaseVirtualTree *aSender, PVirtualNode aNode, TColumnIndex aColumn);
    void GetText(TBaseVirtualTree *aSender, PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType aType, QString &aText);
    void PaintText(TBaseVirtualTree *aSender, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType aType);
    void HeaderClick(TVTHeader *aSender, const TVTHeaderHitInfo &aInfo);
    void BeforeCellPaint(TBaseVirtualTree *aSender, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex aColumn,
                         TVTCellPaintMode aMode, const TRect &aCellRect, TRect &aContentRect);
    void SearchChanged(TComponent *aSender);
    void ReadTimerTick(TComponent *aSender);
    void BusMessage(TComponent *aSender, TMessage &aMessage);
    void ForumMenuPopup(TComponent *aSender);
    void ForumMenuClick(TComponent *aSender);
    void ListMenuPopup(TComponent *aSender);
    // Whom the shared actions of the list's menu act on.
    TBaseElement *ActionTarget() const;
    void ListMenuClick(TComponent *aSender);
    void UpdateForumColumn();
    bool TopicShown() const;
    void UpdateTopicToggle(const TBoardListRow *aRow);
    // The thread button's caption bold while some live notices of the thread are off screen.
    void UpdateTopicCaption();
    // The sender's check box follows the chosen sender (checked when there is one).
    void CheckSenderFilter();
    // The conditions of the list's query (with or without the sender filter) after "WHERE".
    void AddNoticeConditions(TSQLCommand &aQuery, bool aWithSender) const;
    // The preview for aNode (nothing when it already shows it): the notice before it counts
    // as read, an unread one starts the read timer.
    void ShowNotice(PVirtualNode aNode);
    void ListMouseMove(TComponent *aSender, TShiftState aShift, Integer aX, Integer aY);
    void ListMouseLeave(TComponent *aSender);
    QString UserName(Integer aUserID) const;
    // The board a new notice goes to (posting check); nullptr when none or refused.
    class TForumElement *PostingForum(bool aTell);
    // The user's own live selected rows, newest first.
    std::vector<const TBoardListRow *> OwnLiveSelection() const;
    QString ForumName(Integer aForumID) const;
    std::vector<Integer> ReadableForumIDs() const;

    TForumController *FController = nullptr;
    TBaseCatalogClient *FCatalogClient = nullptr;
    TPanel *FTop = nullptr;
    TWTSpeedButton *FNewBtn = nullptr;
    TWTSpeedButton *FReplyBtn = nullptr;
    TWTSpeedButton *FDelBtn = nullptr;
    TMenuItem *FMiNewNotice = nullptr;
    TMenuItem *FMiReplyToNotice = nullptr;
    TMenuItem *FMiModFocusedNotice = nullptr;
    TMenuItem *FMiElongateNotice = nullptr;
    TMenuItem *FMiDelFocusedNotice = nullptr;
    TButton *FSubscribeBtn = nullptr;
    TWTSpeedButton *FSettingsBtn = nullptr;
    TWTSpeedButton *FDeletedToggle = nullptr;
    TWTSpeedButton *FTopicToggle = nullptr;
    Cardinal FTopicSerID = 0;
    Cardinal FTopicNumID = 0;
    TCheckBox *FSearchCheck = nullptr;
    TEdit *FSearchEdit = nullptr;
    TForumFilter *FForumTree = nullptr;
    TSplitter *FForumSplitter = nullptr;
    TExVSTree *FTree = nullptr;
    TSplitter *FSplitter = nullptr;
    TRFControl *FPreview = nullptr;
    TPopupMenu *FForumMenu = nullptr;
    TMenuItem *FMiMarkAllAsReaded2 = nullptr;
    TMenuItem *FMiRunSubscribeForm = nullptr;
    TFormDropDown *FSubscriptionForm = nullptr;
    TForumSubscriberFrame *FSubscription = nullptr;
    TPopupMenu *FListMenu = nullptr;
    TMenuItem *FMiMarkAllAsReaded = nullptr;
    TMenuItem *FMiCopy = nullptr;
    TMenuItem *FMiExport = nullptr;
    QString FExportFolder;
    std::unique_ptr<TTimer> FReadTimer;
    std::unique_ptr<TKYTEvents> FBus;
    std::vector<std::unique_ptr<TBoardListRow>> FRows;
    // The board ids of the tree's nodes (0: every board).
    TBaseElement *FSender = nullptr;
    TWinControl *FUserPicker = nullptr;
    TFilterElementPicker *FUserPick = nullptr;
    TCheckBox *FUserCheck = nullptr;
    Integer FForumID = -1;
    Integer FSortColumn = blcDate;
    bool FActive = false;
    bool FDescending = true;
    bool FShowElepsis = false;
    Integer FLock = 0;
    // The notice the read timer runs for.
    Cardinal FReadSerID = 0;
    Cardinal FReadNumID = 0;
    bool FReadPending = false;
    bool FLetUnderMouseFocus = false;
    // Under the pointer while hovering shows it; the preview's notice.
    PVirtualNode FHotNode = nullptr;
    PVirtualNode FShownNode = nullptr;
    // Live notices of the thread of FTopicSerID/NumID (-1: not counted for it yet).
    Integer FCountInTopic = -1;
};
