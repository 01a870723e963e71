/*
 * Shows the notices of one board, or of all readable boards together, as a sorted list beside the
 * board list and above a preview. FForumID, the filters and the sort fields hold the query state;
 * a change to them ends in ReloadAll, which rebuilds FRows from the database and the list nodes
 * from FRows. Focusing or hovering a row goes through ShowNotice, which fills the preview and
 * starts the delay after which MarkNoticeRead clears the unread flag. FLock silences the controls'
 * handlers while code sets the controls itself. Nothing is listed until SetActive(true) finds the
 * database open.
 */
#include "ZUD/Boards/FrameViewBoard.h"

#include "SDK/BBCodeStyleRec.h"
#include "SDK/AppTime.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/StatusColors.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/Scaled.h"
#include "SDK/TextUtils.h"
#include "SDK/Tree/ListFilters.h"
#include "SDK/Tree/TreeUtils.h"
#include "SDK/ui/Clipboard.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Boards/Data/ForumReadingSynch.h"
#include "ZUD/Boards/ForumSubscriberFrame.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/KytLinks.h"
#include "platform/Messages.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Timer.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QSaveFile>

#include <algorithm>

namespace {

// The settings section of the list's column layout.
constexpr char16_t kBoardFrameColumnsSection[] = u"TLVNotices";
constexpr char16_t kBoardFrameForumListSection[] = u"PnlForumList";

// MSG_STATUS of a live notice; any other is shown as deleted.
constexpr Integer kBoardFrameLiveStatus = 2;
constexpr Word kBoardFrameKeyF9 = 0x78;
// The deleted-notices toggle stays down on its own: a group of one.
constexpr Integer kBoardFrameDeletedGroup = 0x4B44;
// Differs from the deleted-notices group on purpose: buttons that share a group number release one
// another, and these two toggles must work independently.
constexpr Integer kBoardFrameTopicGroup = 0x4B45;

// The person ids a sender filter stands for: the person, or every person below a department
// or organisation (each once).
void CollectBoardSenderIDs(const TBaseElement *aElement, std::vector<Integer> &aIDs, int aDepth)
{
    // The depth limit ends the descent at level 64 below the filter element, so a malformed
    // catalogue with a loop in it can't recurse without end.
    if (!aElement || aDepth > 64)
        return;
    // A person is a leaf: its id is added once and its children aren't visited. A department adds
    // no id of its own, only what its children bring, and the same person met in two departments
    // still gives one id.
    if (aElement->CatID() == kUsersCatalogID) {
        if (std::find(aIDs.begin(), aIDs.end(), aElement->ElID()) == aIDs.end())
            aIDs.push_back(aElement->ElID());
        return;
    }
    if (const TElementPtrList *children = aElement->Childs())
        for (const TBaseElement *child : *children)
            CollectBoardSenderIDs(child, aIDs, aDepth + 1);
}

// Answers an empty list for a null element or a department without people; AddNoticeConditions
// turns that into a condition on id 0 instead of dropping the sender filter.
std::vector<Integer> BoardSenderIDs(const TBaseElement *aElement)
{
    std::vector<Integer> ids;
    CollectBoardSenderIDs(aElement, ids, 0);
    return ids;
}

} // namespace

// Turns a board's name into the file name offered for export. When cleaning leaves nothing of the
// name, the all-boards file name is used with its spaces turned into underscores, so the result
// has a stem before ".txt".
QString BoardExportName(const QString &aBoardName)
{
    QString safe = SafeFileNameOf(aBoardName);
    if (safe.isEmpty())
        safe = QString(kBoardFrameLooks.AllBoardsFile).replace(QLatin1Char(' '), QLatin1Char('_'));
    return safe + QStringLiteral(".txt");
}

// Builds the counted noun for questions such as "Удалить 3 сообщения?". The ending follows the
// last digit, except for 11 to 19, which take the plural form.
QString FormatMessageCount(Integer aCount)
{
    // Exactly one notice is named without its number, so the question reads "Удалить сообщение?".
    // Other counts ending in 1, such as 21, keep the number.
    if (aCount == 1)
        return QStringLiteral("сообщение");
    // Worked through: 21 gives lastTwo 21 and last 1, hence "21 сообщение"; 3 gives "3 сообщения";
    // 12 and 111 fall into the teens (12 and 11), hence "12 сообщений" and "111 сообщений"; 0 and
    // 5 keep the default ending.
    const Integer lastTwo = std::abs(aCount) % 100;
    const Integer last = lastTwo % 10;
    const bool teens = lastTwo >= 11 && lastTwo <= 19;
    QString ending = QStringLiteral("ий");
    if (!teens && last == 1)
        ending = QStringLiteral("ие");
    else if (!teens && last >= 2 && last <= 4)
        ending = QStringLiteral("ия");
    return QString::number(aCount) + QStringLiteral(" сообщен") + ending;
}

// Formats one notice for the clipboard and the export: a heading line with time, author and
// subject, then the text. aNow is passed in so that a whole batch is judged against the same day.
QString BoardNoticeLine(const QDateTime &aNow, Cardinal aDateUts, const QString &aAuthor, const QString &aSubject,
                        const QString &aContent)
{
    // Both sides of the day comparison are brought to local time; a notice from 23:30 yesterday
    // must get its date even when it is only an hour old.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(aDateUts).toLocalTime();
    const QString time = at.date() == aNow.toLocalTime().date() ? at.toString(QStringLiteral("hh:mm"))
                                                                : at.toString(QStringLiteral("dd.MM hh:mm"));
    // One arg() call with four values fills the markers in a single pass, so a "%2" typed by a
    // user in the subject stays text. Chained calls would replace it.
    return QStringLiteral("%1 %2: %3\r\n%4").arg(time, aAuthor, aSubject, aContent);
}

TFrameViewBoard::TFrameViewBoard(TComponent *aOwner) : TCustomPanel(aOwner)
{
    SetBevelOuter(bvNone);
    ShowCaption = false;
    // Balanced by ReleaseForumController in the destructor. The handler set below captures this
    // page, so the destructor must also clear it before the page is gone.
    FController = AcquireForumController();
    FController->FrameReadsImportant = [this](Integer aForumID) { return ReadsNewImportantOf(aForumID); };

    // The order matters at the end: MakeListMenu hangs its menu on FTree, which MakeNoticeList
    // creates. The closing LayoutTop needs the top bar's controls.
    MakeTopBar();
    MakeForumList();
    MakePreview();
    MakeNoticeList();
    MakeListMenu();

    FReadTimer = std::make_unique<TTimer>(nullptr);
    // The timer stays off until ShowNotice displays an unread notice; ReadTimerTick switches it
    // off again, so each start gives one tick.
    FReadTimer->SetEnabled(false);
    FReadTimer->SetInterval(static_cast<Cardinal>(kBoardFrameLooks.ReadDelayMs));
    FReadTimer->OnTimer = TNotifyEvent(this, &TFrameViewBoard::ReadTimerTick);

    FBus = std::make_unique<TKYTEvents>();
    FBus->SetOnKYTMessage(TWMNotifyEvent(this, &TFrameViewBoard::BusMessage));
    LayoutTop();
}

void TFrameViewBoard::MakeTopBar()
{
    FTop = new TPanel(this);
    FTop->SetParent(this);
    FTop->SetAlign(alTop);
    FTop->SetBevelOuter(bvNone);
    FTop->ShowCaption = false;
    // The bar is laid out whenever its own width changes (the page's resize may come first).
    FTop->OnResize = TNotifyEvent([this](TComponent *) { LayoutTop(); });
    // The notice buttons: a new notice, a reply, the deletion of the user's own.
    const auto noticeButton = [this](const QString &aName, const QString &aCaption, const QString &aHint, Integer aImage) {
        auto *b = new TWTSpeedButton(this);
        b->SetParent(FTop);
        b->Name = aName;
        b->SetCaption(aCaption);
        b->Hint = aHint;
        b->ShowHint = true;
        b->SetFlat(true);
        b->SetImages(GetResourceImageList16(16));
        b->SetImageIndex(GetResourceImageIndex(QStringLiteral("MARK_UNDER"), aImage, 16));
        return b;
    };
    FNewBtn = noticeButton(QStringLiteral("sbNewNotice"), QStringLiteral("Добавить"), QStringLiteral("Добавить сообщение"), 0);
    FNewBtn->OnClick = TNotifyEvent([this](TComponent *) { NewNotice(); });
    FReplyBtn = noticeButton(QStringLiteral("sbReplyNotice"), QStringLiteral("Ответить"), QStringLiteral("Ответить на сообщение"), 2);
    FReplyBtn->SetEnabled(false);
    FReplyBtn->OnClick = TNotifyEvent([this](TComponent *) { ReplyToNotice(); });
    FDelBtn = noticeButton(QStringLiteral("sbDelNotice"), QStringLiteral("Удалить"), QStringLiteral("Удалить сообщение"), 3);
    FDelBtn->SetEnabled(false);
    FDelBtn->OnClick = TNotifyEvent([this](TComponent *) { ChangeOwnNotices(false); });
    FSubscribeBtn = new TButton(this);
    FSubscribeBtn->SetParent(FTop);
    FSubscribeBtn->Name = QStringLiteral("sbDoSubscribe");
    FSubscribeBtn->SetCaption(QStringLiteral("Подписка"));
    FSubscribeBtn->Hint = QStringLiteral("Подписка на ленты");
    FSubscribeBtn->OnClick = TNotifyEvent([this](TComponent *) { Subscribe(); });
    FSettingsBtn = new TWTSpeedButton(this);
    FSettingsBtn->SetParent(FTop);
    FSettingsBtn->Name = QStringLiteral("sbForumSettings");
    FSettingsBtn->Hint = QStringLiteral("Настройки");
    FSettingsBtn->ShowHint = true;
    FSettingsBtn->SetFlat(true);
    FSettingsBtn->SetImages(GetResourceImageList16(16));
    FSettingsBtn->SetImageIndex(GetResourceImageIndex(QStringLiteral("DARVO_MAIN_MENU"), 11, 16));
    FSettingsBtn->OnClick = TNotifyEvent([this](TComponent *) {
        if (OnShowSettings)
            OnShowSettings(this);
    });
    FDeletedToggle = new TWTSpeedButton(this);
    FDeletedToggle->SetParent(FTop);
    FDeletedToggle->Name = QStringLiteral("sbTogleDelViewInNotices");
    FDeletedToggle->Hint = QStringLiteral("Показывать/скрывать удаленные сообщения");
    FDeletedToggle->ShowHint = true;
    FDeletedToggle->SetFlat(true);
    FDeletedToggle->SetGroupIndex(kBoardFrameDeletedGroup);
    // Lets the pressed button of a group be released by a second click. Without it a group of one
    // could be switched on but not off.
    FDeletedToggle->AllowAllUp = true;
    FDeletedToggle->SetImages(GetResourceImageList16(16));
    FDeletedToggle->SetImageIndex(GetResourceImageIndex(QStringLiteral("BTN_ARHIV"), 0, 16));
    // The handler needs no state of its own: ReloadAll builds its query through
    // AddNoticeConditions, which reads the toggle's Down state.
    FDeletedToggle->OnClick = TNotifyEvent([this](TComponent *) { ReloadAll(); });
    FSearchCheck = new TCheckBox(this);
    FSearchCheck->SetParent(FTop);
    FSearchCheck->Name = QStringLiteral("chBrdSearch");
    FSearchCheck->SetCaption(QStringLiteral("Поиск"));
    FSearchCheck->Hint = QStringLiteral("Искать сообщение");
    // The check box and the edit share this handler, which tells them apart by the sender.
    FSearchCheck->OnClick = TNotifyEvent(this, &TFrameViewBoard::SearchChanged);
    FSearchEdit = new TEdit(this);
    FSearchEdit->SetParent(FTop);
    FSearchEdit->Name = QStringLiteral("eBrdSearch");
    FSearchEdit->Hint = QStringLiteral("Искать сообщение");
    FSearchEdit->OnChange = TNotifyEvent(this, &TFrameViewBoard::SearchChanged);
    // The focused notice's thread alone; the search and the sender wait meanwhile.
    FTopicToggle = new TWTSpeedButton(this);
    FTopicToggle->SetParent(FTop);
    FTopicToggle->Name = QStringLiteral("sbTopicFilter");
    FTopicToggle->SetCaption(QStringLiteral("Показать ветку"));
    FTopicToggle->SetFlat(true);
    FTopicToggle->SetGroupIndex(kBoardFrameTopicGroup);
    FTopicToggle->AllowAllUp = true;
    // Stays disabled until UpdateTopicToggle finds a focused notice whose thread has more to show.
    FTopicToggle->SetEnabled(false);
    FTopicToggle->OnClick = TNotifyEvent([this](TComponent *) { ReloadAll(); });
}

// ---- TForumFilter

TForumFilter::TForumFilter(TComponent *aOwner) : TExVSTree(aOwner)
{
    Name = QStringLiteral("FForumsTree");
    // A node stores a pointer to a board id, not the id itself. The numbers belong to FForumIDs,
    // so nodes and vector have to be emptied together.
    SetNodeDataSize(sizeof(Integer *));
    TreeOptions().SetSelectionOptions(toFullRowSelect);
    // The unread count follows the board's name.
    TreeOptions().SetStringOptions(TreeOptions().StringOptions() | toShowStaticText);
    Header().Columns().Add()->SetText(QStringLiteral("Ленты"));
    Header().SetOptions(Header().Options() | hoVisible | hoAutoResize);
    Header().SetAutoSizeIndex(0);
    // A flat list of boards: no lines or buttons of a tree.
    TreeOptions().SetPaintOptions(toShowDropmark | toThemeAware);
}

// Rebuilds the rows and answers the id that ended up selected: aForumID if it is listed, else the
// first row, or -1 for an empty list. With ids 7 and 9 and a wanted 5, the rows are 0, 7, 9 and
// the answer is 0; with 7 alone there is no row 0 and the answer is 7.
Integer TForumFilter::ReloadFromCatalog(const std::vector<Integer> &aIDs, Integer aForumID)
{
    BeginUpdate();
    // Nodes go before the numbers they point to; the other order would leave nodes with dangling
    // pointers for a moment.
    Clear();
    FForumIDs.clear();
    // With two boards or more, every board's notices can be listed together.
    if (aIDs.size() >= 2)
        FForumIDs.push_back(std::make_unique<Integer>(0));
    for (Integer id : aIDs)
        FForumIDs.push_back(std::make_unique<Integer>(id));
    PVirtualNode select = nullptr;
    for (const auto &id : FForumIDs) {
        PVirtualNode node = AddChild(nullptr, id.get());
        if (*id == aForumID)
            select = node;
    }
    EndUpdate();
    if (!select)
        select = GetFirst();
    // Focusing raises the focus event, so a caller that doesn't want the page to react must hold
    // FLock around this method, as ReloadForums does.
    if (select) {
        SetFocusedNode(select);
        SetSelected(select, true);
    }
    return GetForumIDFromNode(select);
}

// Answers false and leaves focus and selection as they were when the board isn't listed.
bool TForumFilter::SelectForumNode(Integer aForumID)
{
    for (PVirtualNode n = GetFirst(); n; n = GetNext(n))
        if (GetForumIDFromNode(n) == aForumID) {
            SetFocusedNode(n);
            // The old selection is dropped first so that just the new board's row ends up
            // selected.
            ClearSelection();
            SetSelected(n, true);
            return true;
        }
    return false;
}

// Three kinds of answer: a positive board id, 0 for the row that lists every board, and -1 for no
// node or a node without data.
Integer TForumFilter::GetForumIDFromNode(PVirtualNode aNode) const
{
    Integer **data = aNode ? GetNodeData<Integer *>(aNode) : nullptr;
    return data && *data ? **data : -1;
}

// ---- TFrameViewBoard

void TFrameViewBoard::MakeForumList()
{
    FForumTree = new TForumFilter(this);
    FForumTree->SetParent(this);
    FForumTree->SetAlign(alLeft);
    FForumTree->SetWidth(kBoardFrameLooks.ForumListWidth);
    FForumTree->OnGetText = TVSTGetTextEvent(this, &TFrameViewBoard::ForumGetText);
    FForumTree->OnPaintText = TVTPaintText(this, &TFrameViewBoard::ForumPaintText);
    // Choosing a row reaches the page through this event: ForumFocusChanged passes the row's id to
    // SetForumID.
    FForumTree->OnFocusChanged = TVTFocusChangeEvent(this, &TFrameViewBoard::ForumFocusChanged);
    // The board list's menu: everything read at once.
    FForumMenu = new TPopupMenu(this);
    FForumMenu->Name = QStringLiteral("PMenuForumList");
    FMiMarkAllAsReaded2 = new TMenuItem(FForumMenu);
    FMiMarkAllAsReaded2->Name = QStringLiteral("miMarkAllAsReaded2");
    FMiMarkAllAsReaded2->SetCaption(QStringLiteral("Пометить все как прочтенные"));
    FMiMarkAllAsReaded2->OnClick = TNotifyEvent(this, &TFrameViewBoard::ForumMenuClick);
    FForumMenu->Items()->Add(FMiMarkAllAsReaded2);
    auto *separator = new TMenuItem(FForumMenu);
    separator->SetCaption(QStringLiteral("-"));
    FForumMenu->Items()->Add(separator);
    FMiRunSubscribeForm = new TMenuItem(FForumMenu);
    FMiRunSubscribeForm->Name = QStringLiteral("miRunSubscribeForm");
    FMiRunSubscribeForm->SetCaption(QStringLiteral("Подписка на ленты"));
    FMiRunSubscribeForm->OnClick = TNotifyEvent(this, &TFrameViewBoard::ForumMenuClick);
    FForumMenu->Items()->Add(FMiRunSubscribeForm);
    // The "mark all" item is enabled or disabled just before the menu shows, because unread counts
    // change while the page is open.
    FForumMenu->OnPopup = TNotifyEvent(this, &TFrameViewBoard::ForumMenuPopup);
    FForumTree->SetPopupMenu(FForumMenu);
    FForumSplitter = new TSplitter(this);
    FForumSplitter->SetParent(this);
    FForumSplitter->SetAlign(alLeft);
}

void TFrameViewBoard::MakePreview()
{
    // ShowNotice takes its text style from DefRFStyleIds(), so the default styles are set up
    // before the preview exists.
    InitDefRFStyles();
    FPreview = new TRFControl(this);
    // The focused item is read from its start, as a page is.
    FPreview->SetShortContentAtTop(true);
    FPreview->SetParent(this);
    FPreview->SetAlign(alBottom);
    FPreview->SetHeight(kBoardFrameLooks.PreviewHeight);
    FPreview->SetColor(clWindow);
    FSplitter = new TSplitter(this);
    FSplitter->SetParent(this);
    FSplitter->SetAlign(alBottom);
}

void TFrameViewBoard::MakeNoticeList()
{
    FTree = new TExVSTree(this);
    FTree->SetParent(this);
    FTree->SetAlign(alClient);
    FTree->Name = QStringLiteral("FVTree");
    // The blc constants serve later as indexes into the header's columns and as the column numbers
    // in GetText, so the entries must stay in the order of those constants.
    static const TFlatListColumn kColumns[blcCount] = { // static: constant
        {u"!", 23, u"Важность сообщения"},
        {u"*", 23, u"Сокращенный статус сообщения"},
        {u"Время", 45, u"Время публикации сообщения"},
        {u"Дата", 63, u"Дата публикации сообщения"},
        {u"Сотрудник", 87, u"Сотрудник"},
        {u"Организация", 100, u"Организация участника, написавшего объявление"},
        {u"Сообщение", 296, u"Текст сообщения"},
        {u"Лента", 100, u"Название ленты"},
    };
    // The organisation column is kept for stored layouts only.
    SetupFlatList(FTree, {kColumns, blcCount, blcOrganisation, blcMessage, blcDate, kBoardFrameLooks.NodeHeight,
                          kBoardFrameLooks.EmptyCaption});
    // Unread notices are drawn in bold: the time and date columns make room for a bold value.
    FitColumnsToBoldSamples(FTree, {{blcTime, QStringLiteral("00:00")}, {blcDate, QStringLiteral("00.00.00")}});
    FTree->OnGetText = TVSTGetTextEvent(this, &TFrameViewBoard::GetText);
    FTree->OnPaintText = TVTPaintText(this, &TFrameViewBoard::PaintText);
    FTree->OnBeforeCellPaint = TVTBeforeCellPaintEvent(this, &TFrameViewBoard::BeforeCellPaint);
    // Focus drives the preview, the thread button and the action states, all from FocusChanged.
    FTree->OnFocusChanged = TVTFocusChangeEvent(this, &TFrameViewBoard::FocusChanged);
    FTree->OnHeaderClick = TVTHeaderClickEvent(this, &TFrameViewBoard::HeaderClick);
    FTree->OnMouseMove = TMouseMoveEvent(this, &TFrameViewBoard::ListMouseMove);
    FTree->OnMouseLeave = TNotifyEvent(this, &TFrameViewBoard::ListMouseLeave);
    // Scrolling and resizing change which notices of the thread are on screen, and the bold
    // caption of the thread button depends on exactly that.
    FTree->OnScroll = TNotifyEvent([this](TComponent *) { UpdateTopicCaption(); });
    FTree->OnResize = TNotifyEvent([this](TComponent *) { UpdateTopicCaption(); });
}

void TFrameViewBoard::MakeListMenu()
{
    // The list's menu: what is done to the selected notices, and the filters' reset.
    FListMenu = new TPopupMenu(this);
    FListMenu->Name = QStringLiteral("PMenuAll");
    // Every item made here except a divider goes to ListMenuClick, which recognises most items by
    // the pointers kept below. An item whose pointer isn't kept has to be recognised there by its
    // Name.
    const auto addItem = [this](const QString &aName, const QString &aCaption, TShortCut aShortCut) {
        auto *item = new TMenuItem(FListMenu);
        item->Name = aName;
        item->SetCaption(aCaption);
        item->SetShortCut(aShortCut);
        if (aCaption != QStringLiteral("-"))
            item->OnClick = TNotifyEvent(this, &TFrameViewBoard::ListMenuClick);
        FListMenu->Items()->Add(item);
        return item;
    };
    // The items of the shared actions, on the focused notice's author (bound at each popup).
    const auto addAction = [this](const QString &aName) {
        auto *item = new TMenuItem(FListMenu);
        item->Name = aName;
        FListMenu->Items()->Add(item);
        return item;
    };
    FMiNewNotice = addItem(QStringLiteral("miNewNotice"), QStringLiteral("Новое сообщение в ленту"), scNone);
    FMiReplyToNotice = addItem(QStringLiteral("miReplyToNotice"), QStringLiteral("Ответить на сообщение ленты"), scNone);
    addAction(QStringLiteral("miRunBoardFrom"));
    addItem(QStringLiteral("N0"), QStringLiteral("-"), scNone);
    FMiModFocusedNotice = addItem(QStringLiteral("miModFocusedNotice"), QStringLiteral("Изменить сообщение ленты"), scNone);
    FMiElongateNotice = addItem(QStringLiteral("miElongateNotice"), QStringLiteral("Продлить сообщение ленты"), ShortCut('Z', ssCtrl));
    FMiDelFocusedNotice =
        addItem(QStringLiteral("miDelFocusedNotice"), QStringLiteral("Удалить сообщение ленты"), ShortCut(VK_DELETE, ssAlt));
    // The old notices of every author, by age (the item's tag, in seconds).
    auto *olderMenu = addItem(QStringLiteral("MIDelNotices"), QStringLiteral("Удалить сообщения ленты"), scNone);
    // This item just opens its submenu, so the click handler that addItem gave it is taken away
    // again.
    olderMenu->OnClick = TNotifyEvent();
    const struct
    {
        const char16_t *Name, *Caption;
        Int64 Age;
    } kOlder[] = {{u"miDelNotice2Month", u"более 2 месяцев", 5184000},
                  {u"miDelNotice1Month", u"более 1 месяца", 2592000},
                  {u"miDelNotice2Week", u"более 2 недель", 1209600},
                  {u"miDelNotice1Week", u"более 1 недели", 604800}};
    // The ages are whole days in seconds: 5184000 is 60 days of 86400, 2592000 is 30 days, 1209600
    // is 14 and 604800 is 7. A "month" here is therefore 30 days whatever the calendar says.
    for (const auto &o : kOlder) {
        auto *item = new TMenuItem(FListMenu);
        item->Name = QString::fromUtf16(o.Name);
        item->SetCaption(QString::fromUtf16(o.Caption));
        item->Tag = static_cast<std::intptr_t>(o.Age);
        // One handler serves the four items: it reads the age back from the sender's tag, so a
        // further age needs just another table entry.
        item->OnClick = TNotifyEvent([this](TComponent *aSender) {
            if (auto *mi = dynamic_cast<TMenuItem *>(aSender))
                DeleteOlderThan(static_cast<Int64>(mi->Tag));
        });
        olderMenu->Add(item);
    }
    FMiMarkAllAsReaded = addItem(QStringLiteral("miMarkAllAsReaded"), QStringLiteral("Пометить все как прочтенные"), scNone);
    addItem(QStringLiteral("N3"), QStringLiteral("-"), scNone);
    addAction(QStringLiteral("miSendMsg"));
    addAction(QStringLiteral("miViewHisMes"));
    addItem(QStringLiteral("N4"), QStringLiteral("-"), scNone);
    addAction(QStringLiteral("miCallTo"));
    addAction(QStringLiteral("miEmailTo"));
    addAction(QStringLiteral("miCopyEmail"));
    addItem(QStringLiteral("N1"), QStringLiteral("-"), scNone);
    FMiExport = addItem(QStringLiteral("miExportNotices"), QStringLiteral("Экспорт выделенных сообщений"), scNone);
    FMiCopy = addItem(QStringLiteral("miCopyNoticesToClipboard"), QStringLiteral("Копировать выделенные сообщения"),
                      ShortCut('C', ssCtrl));
    addItem(QStringLiteral("N2"), QStringLiteral("-"), scNone);
    addItem(QStringLiteral("miCancelFilters"), QStringLiteral("Отменить все фильтры"), ShortCut(kBoardFrameKeyF9, 0));
    addItem(QStringLiteral("N5"), QStringLiteral("-"), scNone);
    addAction(QStringLiteral("miShowInfo"));
    FListMenu->OnPopup = TNotifyEvent(this, &TFrameViewBoard::ListMenuPopup);
    // From here the menu also supplies the shortcuts set on its items, next to its use on a right
    // click.
    FTree->SetPopupMenu(FListMenu);
}

TFrameViewBoard::~TFrameViewBoard()
{
    // The bar's resize handler calls LayoutTop, which touches buttons that are about to be
    // destroyed along with the page.
    if (FTop)
        FTop->OnResize = TNotifyEvent();
    if (FUserPick)
        FUserPick->OnSelected = TEvent<TBaseElement *>();
    // An open subscription drop-down is a window of its own that its owner does not free;
    // it lists this page's boards, so it goes with the page.
    if (TFormDropDown *form = FSubscriptionForm) {
        // The fields are cleared and the notification is withdrawn before the delete, so the
        // form's destruction doesn't call back into Notification on a page that is itself being
        // destroyed.
        FSubscriptionForm = nullptr;
        FSubscription = nullptr;
        form->RemoveFreeNotification(this);
        delete form;
    }
    // Bus and timer go first among the page's own parts: a message or a tick arriving later would
    // run ReloadAll or MarkNoticeRead on a page being taken down.
    FBus.reset();
    FReadTimer.reset();
    // Destroying a tree can move its focus. With the handlers removed, that no longer reaches
    // FocusChanged or ForumFocusChanged.
    if (FTree)
        FTree->OnFocusChanged = TVTFocusChangeEvent();
    if (FForumTree)
        FForumTree->OnFocusChanged = TVTFocusChangeEvent();
    // The controller is acquired and released, not owned, so it may live on after this page; its
    // callback holds a pointer to the page and must go before the release.
    if (FController)
        FController->FrameReadsImportant = nullptr;
    FController = nullptr;
    ReleaseForumController();
}

// Passing false to SetActive takes the clearing path, so the page starts empty and without
// filters. The notices appear at the later SetActive(true), normally through OnActivate.
void TFrameViewBoard::InitFrame(TBaseCatalogClient *aCatalogClient)
{
    FCatalogClient = aCatalogClient;
    SetActive(false);
}

void TFrameViewBoard::Resize()
{
    TCustomPanel::Resize();
    LayoutTop();
}

// Places the bar's controls from left to right by a running x, with the thread button tied to the
// right edge. Called on resize, when the sender picker arrives and when the thread caption changes
// its weight. The sizes are 96 dpi values scaled to the current one.
void TFrameViewBoard::LayoutTop()
{
    // The resize event is connected before the controls exist, so an early call has nothing to
    // place and returns.
    if (!FTop || !FSearchEdit)
        return;
    const Integer ppi = CurrentPPI();
    const Integer margin = ScaleFrom96(ppi, 3);
    const Integer h = ScaleFrom96(ppi, 21);
    FTop->SetHeight(h + 2 * margin);
    Integer x = margin;
    // The notice buttons show their captions while the bar has room for them beside the
    // rest (the filters at their least); otherwise their pictures alone.
    static const char16_t *const kCaptions[] = {u"Добавить", u"Ответить", u"Удалить"}; // static: constant
    const QFontMetrics metrics(FNewBtn->Font().ToQFont());
    Integer captionsWidth = 0;
    // Per button at 96 dpi: the text plus 38 px, being 36 px for picture and padding as in the
    // width below, and the 2 px gap to the next button.
    for (const char16_t *c : kCaptions)
        captionsWidth += metrics.horizontalAdvance(QString::fromUtf16(c)) + ScaleFrom96(ppi, 16 + 16 + 4 + 2);
    // The least width of everything else, 281 px at 96 dpi before the picker and the thread
    // button. It must mirror the SetBounds calls below: 66 is the search edit's minimum of 60 with
    // its 6 px gap, and 18 + 168 is the picker's check box, its 160 px and an 8 px gap. A control
    // added to the bar has to be added to this sum too.
    const Integer rest = ScaleFrom96(ppi, 6 + 75 + 2 + 23 + 8 + 23 + 8 + 64 + 66 + 6) + (FUserPicker ? ScaleFrom96(ppi, 18 + 168) : 0) +
                         metrics.horizontalAdvance(FTopicToggle->Caption()) + ScaleFrom96(ppi, 16);
    const bool captions = FTop->Width() >= captionsWidth + rest;
    Integer i = 0;
    for (TWTSpeedButton *b : {FNewBtn, FReplyBtn, FDelBtn}) {
        // The captions are taken by position, so the buttons in this loop must stand in the same
        // order as kCaptions. Without captions i isn't advanced and a button is 23 px wide at 96
        // dpi.
        b->SetCaption(captions ? QString::fromUtf16(kCaptions[i++]) : QString());
        const Integer w = captions ? metrics.horizontalAdvance(b->Caption()) + ScaleFrom96(ppi, 16 + 16 + 4) : h + ScaleFrom96(ppi, 2);
        b->SetBounds(x, margin, w, h);
        x += w + ScaleFrom96(ppi, 2);
    }
    x += ScaleFrom96(ppi, 6);
    FSubscribeBtn->SetBounds(x, margin, ScaleFrom96(ppi, 75), h);
    x += FSubscribeBtn->Width() + ScaleFrom96(ppi, 2);
    FSettingsBtn->SetBounds(x, margin, h + ScaleFrom96(ppi, 2), h);
    x += FSettingsBtn->Width() + ScaleFrom96(ppi, 8);
    FDeletedToggle->SetBounds(x, margin, h + ScaleFrom96(ppi, 2), h);
    x += FDeletedToggle->Width() + ScaleFrom96(ppi, 8);
    // Without a sender picker its space isn't reserved; SetUserPicker calls LayoutTop again once
    // there is one.
    if (FUserPicker) {
        FUserCheck->SetBounds(x, margin, ScaleFrom96(ppi, 18), h);
        x += FUserCheck->Width();
        FUserPicker->SetBounds(x, margin, ScaleFrom96(ppi, 160), h);
        x += FUserPicker->Width() + ScaleFrom96(ppi, 8);
    }
    FSearchCheck->SetBounds(x, margin, ScaleFrom96(ppi, 64), h);
    x += FSearchCheck->Width();
    // The search edit takes what is left of the bar, at most a reasonable line.
    // "Показать ветку" keeps to the right edge; the search edit ends 6 px before it.
    const Integer topicWidth =
        QFontMetrics(FTopicToggle->Font().ToQFont()).horizontalAdvance(FTopicToggle->Caption()) + ScaleFrom96(ppi, 16);
    // On a narrow bar the button is pushed past the right edge rather than over the search edit.
    // At 96 dpi, with x 500 and a button of 110: a bar of 900 puts it at 787, while a bar of 600
    // would give 487, so 566 is used.
    const Integer topicLeft = std::max<Integer>(FTop->Width() - margin - topicWidth, x + ScaleFrom96(ppi, 66));
    FTopicToggle->SetBounds(topicLeft, margin, topicWidth, h);
    // Continuing those numbers: at 787 the room is 281 and the edit is capped at 240; at 566 the
    // room is exactly the minimum of 60.
    const Integer room = topicLeft - ScaleFrom96(ppi, 6) - x;
    FSearchEdit->SetBounds(x, margin, std::clamp<Integer>(room, ScaleFrom96(ppi, 60), ScaleFrom96(ppi, 240)), h);
}

// The boards the user may read, in catalogue order. Empty without a catalogue or a controller,
// which lets callers loop over the result without checking FController themselves.
std::vector<Integer> TFrameViewBoard::ReadableForumIDs() const
{
    std::vector<Integer> ids;
    TBaseCatalog *forums = FCatalogClient ? FCatalogClient->GetCatalogByID(FORUM_CATALOG_ID) : nullptr;
    if (!forums || !FController)
        return ids;
    for (int i = 0; i < forums->CountElements(); ++i)
        if (TBaseElement *e = forums->ElementAt(i); e && FController->IsForumReadable(e))
            ids.push_back(e->ElID());
    return ids;
}

// Refills the board list and reloads the notices only if the shown board is no longer there. The
// list's answer can be -1, which then becomes FForumID and stands for no board.
void TFrameViewBoard::ReloadForums()
{
    // Rebuilding moves the focus, and ForumFocusChanged would take that for the user's choice.
    // FLock is a counter, so guarded sections may nest.
    ++FLock;
    const Integer wanted = FForumTree->ReloadFromCatalog(ReadableForumIDs(), FForumID);
    --FLock;
    if (wanted != FForumID) {
        FForumID = wanted;
        UpdateForumColumn();
        ReloadAll();
    }
}

// The one path for changing boards, used by the user's click and by code alike. The early return
// matters: selecting the row raises another focus event, and an unchanged id must not cause a
// second query.
void TFrameViewBoard::SetForumID(Integer aValue)
{
    if (aValue == FForumID)
        return;
    FForumID = aValue;
    // The row is selected under the lock, since the handler would otherwise call back into this
    // method.
    ++FLock;
    FForumTree->SelectForumNode(aValue);
    --FLock;
    UpdateForumColumn();
    ReloadAll();
}

// With aOnlyParams true, as after a change in the settings window, the column layout and the
// current board stay untouched; the panel sizes and the hover option are read in both cases.
void TFrameViewBoard::IniLoad(bool aOnlyParams)
{
    if (!aOnlyParams)
        RestoreObjectSettingsFromIni(FTree, QString::fromUtf16(kBoardFrameColumnsSection));
    // Set before the try so that a failed read leaves the hover option off instead of undefined.
    bool hover = false;
    try {
        TIniFileEx *ini = AcquireIniFileEx();
        const Integer ppi = CurrentPPI();
        // A stored height below the minimum is raised to it, so the preview can't come back too
        // small to use. The board list's width is treated the same way.
        FPreview->SetHeight(std::max(ScaleFrom96(ppi, kBoardFrameLooks.PreviewMinHeight),
                                     ini->reStoreIntWithDPI(ppi, QStringLiteral("cntNoticeMemoMsgHeight"),
                                                            kBoardFrameLooks.PreviewHeight)));
        FForumTree->SetWidth(std::max(ScaleFrom96(ppi, kBoardFrameLooks.ForumListMinWidth),
                                      ini->reStoreIntWithDPI(ppi, QStringLiteral("Width"), kBoardFrameLooks.ForumListWidth,
                                                             QString::fromUtf16(kBoardFrameForumListSection))));
        // The board shown last comes back when the page becomes active.
        if (!aOnlyParams && !FActive)
            FForumID = ini->reStoreIntSetting(QStringLiteral("lastboardid"), 0);
        hover = ini->reStoreBoolSetting(QStringLiteral("ChLetUnderMouseFocus"), false);
        ReleaseIniFileEx();
    } catch (...) {
        LogException(QStringLiteral("TFrameViewBoard.IniLoad"), std::current_exception(), QString());
    }
    if (!aOnlyParams) {
        // Done after the layout was restored, because a stored layout can carry its own visibility
        // for this column. The same holds for the board column, which UpdateForumColumn sets from
        // the current board.
        TVirtualTreeColumn *organisation = FTree->Header().Columns()[blcOrganisation];
        organisation->SetOptions(organisation->Options() & ~TVTColumnOptions(coVisible));
        UpdateForumColumn();
    }
    // Outside the try, so it runs after a failure as well. Switching the option off also ends a
    // hover preview in progress.
    SetLetUnderMouseFocus(hover);
}

// Sizes are stored together with the current dpi and read back through the matching call in
// IniLoad.
void TFrameViewBoard::IniSave()
{
    StoreObjectSettingsToIni(FTree, QString::fromUtf16(kBoardFrameColumnsSection));
    try {
        TIniFileEx *ini = AcquireIniFileEx();
        const Integer ppi = CurrentPPI();
        ini->storeIntWithDPI(ppi, QStringLiteral("cntNoticeMemoMsgHeight"), FPreview->Height());
        ini->storeIntWithDPI(ppi, QStringLiteral("Width"), FForumTree->Width(), QString::fromUtf16(kBoardFrameForumListSection));
        // An id of -1 means that no board was listed; it isn't written, so the last real choice
        // survives a session without boards.
        if (FForumID >= 0)
            ini->StoreIntSetting(QStringLiteral("lastboardid"), FForumID);
        ReleaseIniFileEx();
    } catch (...) {
        LogException(QStringLiteral("TFrameViewBoard.IniSave"), std::current_exception(), QString());
    }
}

void TFrameViewBoard::SetLetUnderMouseFocus(bool aValue)
{
    FLetUnderMouseFocus = aValue;
    // Leaving hover mode with a hovered row would freeze the preview on that row, so it goes back
    // to the focused notice.
    if (!aValue && FHotNode) {
        FHotNode = nullptr;
        ShowNotice(FTree->FocusedNode());
        FTree->Invalidate();
    }
}

void TFrameViewBoard::UpdateForumColumn()
{
    // The board's name is worth a column only while every board is listed.
    TVirtualTreeColumn *col = FTree->Header().Columns()[blcForum];
    // A single board's name would repeat in every row. The column comes and goes with FForumID 0,
    // also against a stored layout.
    col->SetOptions(FForumID == 0 ? (col->Options() | coVisible) : (col->Options() & ~coVisible));
}

void TFrameViewBoard::ForumFocusChanged(TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex)
{
    // A change made by code under FLock, or a focus that went to no row at all, isn't a choice of
    // a board.
    if (FLock > 0 || !aNode)
        return;
    const Integer id = FForumTree->GetForumIDFromNode(aNode);
    Log(QStringLiteral("acive forum: ") + (id == 0 ? kBoardFrameLooks.AllBoards : ForumName(id)));
    SetForumID(id);
}

// Fills the page or empties it. A request to activate while the database isn't open takes the
// emptying path too, so FActive true implies that the bridge was open at that moment.
void TFrameViewBoard::SetActive(bool aValue)
{
    const bool open = FController && TADOSimpleBridge::GetIsOpened(FController->Bridge());
    if (aValue && open) {
        FActive = true;
        // First the boards, then the notices: ReloadForums may replace a board that is gone, and
        // the query must use the final FForumID.
        ReloadForums();
        ReloadAll();
        return;
    }
    FActive = false;
    // Leaving the page drops a read that is still waiting for its delay; the notice stays unread.
    FReadTimer->SetEnabled(false);
    FReadPending = false;
    // These two hold nodes that Clear is about to free. FTree is then emptied before FRows,
    // because its nodes hold bare pointers to the rows.
    FHotNode = FShownNode = nullptr;
    FTree->Clear();
    FRows.clear();
    // Runs with FActive already false, so it resets the controls without starting a query.
    CancelFilters();
}

// Applies the option by sorting on the date, descending for newest first. The header's arrow is
// set by hand since the sorting itself happens in the query.
void TFrameViewBoard::SetNewItemsOnTop(bool aValue)
{
    FSortColumn = blcDate;
    FDescending = aValue;
    FTree->Header().SetSortColumn(blcDate);
    FTree->Header().SetSortDirection(aValue ? sdDescending : sdAscending);
    ReloadAll();
}

// Filters the list to a person or to everyone below a department; null removes the filter.
void TFrameViewBoard::ChooseElement(TBaseElement *aElement)
{
    // Set before the picker is told: if the picker raises OnSelected in answer, its handler sees
    // an unchanged sender and returns, which leaves one reload instead of two.
    FSender = aElement;
    if (FUserPick)
        FUserPick->SetSelectedElement(aElement);
    CheckSenderFilter();
    ReloadAll();
}

// Keeps the check box in step with FSender. The lock stops the box's click handler from reloading,
// as the callers decide about that themselves.
void TFrameViewBoard::CheckSenderFilter()
{
    if (!FUserCheck)
        return;
    ++FLock;
    FUserCheck->SetChecked(FSender != nullptr);
    --FLock;
}

// Takes the picker control once; a later call, or one with a null argument, changes nothing. The
// control is moved into the top bar and gets a check box in front of it.
void TFrameViewBoard::SetUserPicker(TWinControl *aControl, TFilterElementPicker *aPicker)
{
    if (!aControl || !aPicker || FUserPicker)
        return;
    FUserPicker = aControl;
    FUserPick = aPicker;
    FUserPicker->Name = QStringLiteral("CatBrdUser");
    FUserPicker->Hint = QStringLiteral("Показать сообщения от Сотрудника/Организации");
    FUserPicker->ShowHint = true;
    FUserPicker->SetParent(FTop);
    // The current sender is passed on before OnSelected is connected, so this doesn't count as a
    // choice of the user.
    FUserPick->SetSelectedElement(FSender);
    // The box's check box switches the chosen sender's filter off and on again.
    FUserCheck = new TCheckBox(this);
    FUserCheck->SetParent(FTop);
    FUserCheck->Name = QStringLiteral("chCatBrdUser");
    FUserCheck->Hint = FUserPicker->Hint;
    FUserCheck->ShowHint = true;
    FUserCheck->SetChecked(FSender != nullptr);
    FUserCheck->OnClick = TNotifyEvent([this](TComponent *) {
        // Without a chosen sender the box has no effect on the query, so clicking it then doesn't
        // reload.
        if (FLock == 0 && FSender)
            ReloadAll();
    });
    // The box's choice is the page's sender (none when it was cleared).
    FUserPick->OnSelected = TEvent<TBaseElement *>([this](TBaseElement *aElement) {
        // Ends the echo of SetSelectedElement calls made by the page, where FSender has already
        // been changed.
        if (aElement == FSender)
            return;
        FSender = aElement;
        CheckSenderFilter();
        ReloadAll();
    });
    // The box offers only the senders of the notices the other filters list.
    FUserPick->OnFilterElementList = TEvent<TComponent *, TElementList *>(
        [this](TComponent *, TElementList *aList) { FillSenderPickList(aList); });
    LayoutTop();
}

// Resets the sender and the search. The search text stays in its edit, ready to be switched on
// again, and the two toggles for deleted notices and the thread aren't touched.
void TFrameViewBoard::CancelFilters()
{
    // Cleared before the picker for the same reason as in ChooseElement: a returning OnSelected
    // finds nothing changed.
    FSender = nullptr;
    if (FUserPick)
        FUserPick->SetSelectedElement(nullptr);
    CheckSenderFilter();
    // Held just for the check box, so the reset ends in the single reload below and, on an
    // inactive page, in none.
    ++FLock;
    FSearchCheck->SetChecked(false);
    --FLock;
    if (FActive)
        ReloadAll();
}

void TFrameViewBoard::SearchChanged(TComponent *aSender)
{
    // Typing into the search box switches the search on.
    if (aSender == FSearchEdit && !FSearchEdit->Text().isEmpty() && !FSearchCheck->Checked()) {
        // Checking the box raises this same handler again; the lock makes that inner call pass
        // without a query, and the outer one reloads once.
        ++FLock;
        FSearchCheck->SetChecked(true);
        --FLock;
    }
    if (FLock == 0)
        ReloadAll();
}

// Turns one result row into a list row. The field numbers follow the column order of the SELECT in
// ReloadAll, 0 for MSG_SERID to 13 for ROOT_NUMID, so the two must be changed together.
TBoardListRow TFrameViewBoard::ReadRow(const TBridgeRow &aRow) const
{
    TBoardListRow row;
    // Ids and dates are unsigned and are read as text through a 64-bit number: a value such as
    // 3000000000 wouldn't fit a signed 32-bit field. Text that isn't a number gives 0.
    row.SerID = static_cast<Cardinal>(aRow.GetStrField(0).toLongLong());
    row.NumID = static_cast<Cardinal>(aRow.GetStrField(1).toLongLong());
    row.DateUts = static_cast<Cardinal>(aRow.GetStrField(2).toLongLong());
    row.IsDeleted = aRow.GetIntField(3) != kBoardFrameLiveStatus;
    row.IsImportant = aRow.GetIntField(4) != 0;
    // The stored flag is kept beside the plain yes or no: any value but 0 shows the notice as
    // unread, while MarkNoticeRead touches the database only for the value 1.
    row.FlagNew = aRow.GetIntField(5);
    row.IsNew = row.FlagNew != 0;
    row.SenderID = aRow.GetIntField(6);
    row.RootSerID = static_cast<Cardinal>(aRow.GetStrField(12).toLongLong());
    row.RootNumID = static_cast<Cardinal>(aRow.GetStrField(13).toLongLong());
    // A notice starts a thread when it has no parent or names itself as its parent. Others keep an
    // empty Subj, so the list shows just their text.
    const bool starter = aRow.GetIntField(10) == 0 || (aRow.GetStrField(0) == aRow.GetStrField(10) &&
                                                       aRow.GetStrField(1) == aRow.GetStrField(11));
    if (!row.IsDeleted && starter)
        row.Subj = aRow.GetStrField(7);
    QString content = aRow.GetStrField(8);
    // What the reader sees: no addressee prefix, no attachment block.
    if (content.startsWith(QStringLiteral("<TO:"))) {
        // "<TO:12>Hello" has its bracket at 6 and becomes "Hello". A prefix that is never closed
        // leaves no readable text, so the content becomes empty.
        const int end = content.indexOf(QLatin1Char('>'));
        content = end >= 0 ? content.mid(end + 1) : QString();
    }
    const int att = content.indexOf(QStringLiteral("[attachment]"));
    if (att >= 0) {
        // The search begins at the opening tag, so a stray closing tag before it isn't taken for
        // the end.
        const int attEnd = content.indexOf(QStringLiteral("[/attachment]"), att);
        // 13 is the length of "[/attachment]": with the block at 5 and its closing tag at 30, 38
        // characters go. Without a closing tag everything from the opening one is removed.
        content.remove(att, attEnd >= 0 ? attEnd + 13 - att : content.size() - att);
    }
    // Rows carry a shortened plain text for the list; preview, copy and export read the full text
    // through DBGetFullMsg.
    row.Msg = row.IsDeleted ? kBoardFrameLooks.DeletedText : BBCodeToPlainText(content, kBoardFrameLooks.PlainLength, true);
    row.ForumID = aRow.GetIntField(9);
    return row;
}

// Rebuilds the list from the current board, filters and sort order. Does nothing on an inactive
// page, which is why the setters may call it freely. A failure is logged and the update is still
// closed.
void TFrameViewBoard::ReloadAll()
{
    if (!FActive || !FController || !TADOSimpleBridge::GetIsOpened(FController->Bridge()))
        return;
    QElapsedTimer timer;
    timer.start();
    // The notice that was focused stays focused when it is still listed.
    Cardinal lastSer = 0, lastNum = 0;
    // Remembered by ids, since both the node and its row are freed below.
    if (const TBoardListRow *r = Row(FTree->FocusedNode())) {
        lastSer = r->SerID;
        lastNum = r->NumID;
    }
    // A pending read is given up here. If its notice gets the focus back further down, ShowNotice
    // starts the delay afresh.
    FReadTimer->SetEnabled(false);
    FReadPending = false;
    FHotNode = FShownNode = nullptr;
    // Forces UpdateTopicToggle to count the thread again, as notices may have come or gone.
    FCountInTopic = -1;
    FTree->BeginUpdate();
    // Nodes first, then the rows they point to, as in SetActive.
    FTree->Clear();
    FRows.clear();
    PVirtualNode refocus = nullptr;
    try {
        TSQLCommand q;
        q.SQL = QStringLiteral("SELECT MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_STATUS, MSG_PRIORITY, MSG_FLAG_NEW, "
                               "SENDER_ID, MSG_SEBJECT, MSG_CONTENT, FORUM_ID, PARENT_SERID, PARENT_NUMID, ROOT_SERID, "
                               "ROOT_NUMID FROM FORUM_MESGLIST WHERE ");
        AddNoticeConditions(q, true);
        const QString dir = FDescending ? QStringLiteral("DESC") : QStringLiteral("ASC");
        // The sort text comes from fixed pieces, and arg() fills both places of %1 with the same
        // direction. Equal dates are ordered by MSG_NUMID so that notices of the same second keep
        // a steady order.
        q.SQL += FSortColumn == blcUser ? QStringLiteral(" ORDER BY SENDER_ID %1, MSG_DATE_BEG %1").arg(dir)
                 : FSortColumn == blcMessage ? QStringLiteral(" ORDER BY MSG_CONTENT %1").arg(dir)
                                             : QStringLiteral(" ORDER BY MSG_DATE_BEG %1, MSG_NUMID %1").arg(dir);
        THistoryDBGuard guard;
        // Each row is allocated on its own, so growing FRows doesn't move the rows themselves and
        // the pointers handed to the nodes below stay valid.
        FController->Bridge()->ForEachRow(q, [&](const TBridgeRow &r) {
            FRows.push_back(std::make_unique<TBoardListRow>(ReadRow(r)));
            return true;
        });
        for (const auto &row : FRows) {
            PVirtualNode node = FTree->AddChild(nullptr, row.get());
            // The check for zeros keeps "nothing was focused" from matching a row whose ids are
            // both 0.
            if (row->SerID == lastSer && row->NumID == lastNum && (lastSer || lastNum))
                refocus = node;
        }
        Log(QStringLiteral("TFrameViewBoard.ReloadAll %1 rows %2 ms.").arg(FRows.size()).arg(timer.elapsed()));
    } catch (...) {
        LogException(QStringLiteral("TFrameViewBoard.ReloadAll "), std::current_exception(), QString());
    }
    FTree->EndUpdate();
    // After EndUpdate, with FShownNode cleared above: the focus event then fills the preview
    // again, although it is the same notice as before.
    if (refocus) {
        FTree->SetFocusedNode(refocus);
        FTree->SetSelected(refocus, true);
    }
    // Also needed when nothing was refocused, because then no focus event has refreshed the
    // buttons.
    UpdateActionStates();
}

// Appends the conditions after a WHERE, beginning with one that can stand alone so that the rest
// can start with AND. Parameters are added in the order of their question marks.
// FillSenderPickList passes false for aWithSender to get the same notices without the sender
// filter.
void TFrameViewBoard::AddNoticeConditions(TSQLCommand &aQuery, bool aWithSender) const
{
    // Deleted notices only while the toggle is down.
    aQuery.SQL += FDeletedToggle->Down() ? QStringLiteral("1=1") : QStringLiteral("MSG_STATUS=2");
    if (FForumID > 0) {
        aQuery.SQL += QStringLiteral(" AND FORUM_ID=?");
        aQuery.Params << FForumID;
    } else {
        // Reached for 0 and for -1. Without a readable board the list becomes "0", which keeps the
        // statement well formed and looks for board id 0 alone.
        QStringList ids;
        for (Integer id : ReadableForumIDs())
            ids << QString::number(id);
        aQuery.SQL += QStringLiteral(" AND FORUM_ID IN (%1)").arg(ids.isEmpty() ? QStringLiteral("0") : ids.join(QStringLiteral(", ")));
    }
    // The thread alone puts the search and the sender aside.
    if (TopicShown()) {
        aQuery.SQL += QStringLiteral(" AND ROOT_SERID=? AND ROOT_NUMID=?");
        aQuery.Params << static_cast<qlonglong>(FTopicSerID) << static_cast<qlonglong>(FTopicNumID);
        // Leaves before the sender and search conditions; the deleted-notices and board conditions
        // above still apply to a thread.
        return;
    }
    if (FSender && aWithSender && (!FUserCheck || FUserCheck->Checked())) {
        // A department or organisation stands for every person below it.
        // Numbers of our own catalogue, written out as the board list is (an organisation
        // may hold more people than a statement takes parameters).
        QStringList ids;
        for (Integer id : BoardSenderIDs(FSender))
            ids << QString::number(id);
        aQuery.SQL += QStringLiteral(" AND SENDER_ID IN (%1)").arg(ids.isEmpty() ? QStringLiteral("0") : ids.join(QStringLiteral(", ")));
    }
    if (FSearchCheck->Checked() && !FSearchEdit->Text().isEmpty()) {
        // The typed text must match literally, so LIKE's wildcards and the escape character itself
        // get a backslash: "50%_a" becomes "50\%\_a".
        QString escaped;
        for (QChar c : FSearchEdit->Text()) {
            if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
                escaped += QLatin1Char('\\');
            escaped += c;
        }
        aQuery.SQL += QStringLiteral(" AND (MSG_CONTENT LIKE ? ESCAPE '\\' OR MSG_SEBJECT LIKE ? ESCAPE '\\')");
        // One value for each of the two question marks. The text travels as a parameter, so quotes
        // in it can't end the statement.
        aQuery.Params << (QLatin1Char('%') + escaped + QLatin1Char('%')) << (QLatin1Char('%') + escaped + QLatin1Char('%'));
    }
}

// Collects the distinct authors under the current board, search and toggles and cuts the picker's
// list down to them. On a failed query the list is left as it came.
void TFrameViewBoard::FillSenderPickList(TElementList *aList)
{
    if (!aList || !FController || !TADOSimpleBridge::GetIsOpened(FController->Bridge()) || !FCatalogClient)
        return;
    auto *users = dynamic_cast<TCatalogUsers *>(FCatalogClient->GetCatalogByID(kUsersCatalogID));
    TElementPtrList senders;
    try {
        TSQLCommand q;
        q.SQL = QStringLiteral("SELECT DISTINCT SENDER_ID FROM FORUM_MESGLIST WHERE ");
        // The sender filter is left out; with it the box would offer nobody but the sender already
        // chosen.
        AddNoticeConditions(q, false);
        THistoryDBGuard guard;
        FController->Bridge()->ForEachRow(q, [&](const TBridgeRow &r) {
            // An id without a user in the catalogue is skipped, as there is no element to offer
            // for it.
            TBaseElement *user = users ? users->GetTraderByID(r.GetIntField(0)) : nullptr;
            if (user && !senders.contains(user))
                senders.append(user);
            return true;
        });
    } catch (...) {
        LogException(QStringLiteral("TFrameViewBoard.FillSenderPickList"), std::current_exception(), QString());
        return;
    }
    TElementPtrList &list = aList->GetList();
    // A sender the box did not offer yet (not in the catalogue's lists) is offered too.
    for (TBaseElement *user : senders)
        if (user->States().Contains(esIsUnknown) && !list.contains(user))
            list.append(user);
    ReduceToListedWithGroups(list, senders, true);
}

// The row behind a node, or null for no node. The pointer is borrowed from FRows and lasts until
// the next ReloadAll or deactivation, so nothing may keep it across a dialog.
const TBoardListRow *TFrameViewBoard::Row(PVirtualNode aNode) const
{
    TBoardListRow **data = aNode ? FTree->GetNodeData<TBoardListRow *>(aNode) : nullptr;
    return data ? *data : nullptr;
}

// Marks one notice read in the database, the unread counters, the reading report and the row
// itself. Doing nothing for a row that isn't new makes a repeated call harmless.
void TFrameViewBoard::MarkNoticeRead(PVirtualNode aNode)
{
    TBoardListRow **data = aNode ? FTree->GetNodeData<TBoardListRow *>(aNode) : nullptr;
    TBoardListRow *row = data ? *data : nullptr;
    if (!row || !row->IsNew)
        return;
    // Only a notice still unread in the store is counted and reported; one read in the main
    // window (its report on the way) is only cleared here.
    if (FController && TADOSimpleBridge::GetIsOpened(FController->Bridge()) && row->FlagNew == 1) {
        int changed = 0;
        {
            // The guard's block ends right after the statement, so the counters and the report
            // aren't handled while it is held.
            THistoryDBGuard guard;
            bool duplicate = false;
            // The old flag is part of the condition. If the notice was read elsewhere since the
            // list was loaded, no row changes, and it is neither counted down nor reported a
            // second time.
            changed = FController->Bridge()->ExecuteSQLC(
                QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_FLAG_NEW=? WHERE MSG_SERID=? AND MSG_NUMID=? AND MSG_FLAG_NEW=?"),
                duplicate, {0, static_cast<qlonglong>(row->SerID), static_cast<qlonglong>(row->NumID), 1});
        }
        if (changed > 0) {
            if (TForumElement *forum = FController->GetForumElementById(row->ForumID)) {
                // Held at 0: a counter of 3 becomes 2, and one that already stands at 0 doesn't go
                // negative.
                forum->SetCountOfNew(std::max<Integer>(forum->CountOfNew() - 1, 0));
                if (row->IsImportant)
                    forum->SetCountOfImpNew(std::max<Integer>(forum->CountOfImpNew() - 1, 0));
            }
            FForumTree->Invalidate();
            FController->DBInsertReadingSyncInfo(row->SerID, row->NumID, 1, row->DateUts);
        }
    }
    if (FController && FController->ReadingSynch)
        FController->ReadingSynch->Changed();
    // The cached row is changed too, so the bold type and the "*" vanish by repainting this one
    // node, without a reload.
    row->IsNew = false;
    row->FlagNew = 0;
    FTree->InvalidateNode(aNode);
}

// Answers the controller's FrameReadsImportant question: is the notice now waiting out its read
// delay a new important one of this board? It is false while all boards are listed, since FForumID
// is then 0.
bool TFrameViewBoard::ReadsNewImportantOf(Integer aForumID) const
{
    if (!FActive || !FReadPending || FForumID != aForumID)
        return false;
    for (const auto &row : FRows)
        if (row && row->SerID == FReadSerID && row->NumID == FReadNumID)
            return row->IsNew && row->IsImportant && row->ForumID == aForumID;
    return false;
}

// Finishes the pending read. Besides the timer, ShowNotice calls it directly with a null sender
// when the reader moves on before the delay is over.
void TFrameViewBoard::ReadTimerTick(TComponent *)
{
    FReadTimer->SetEnabled(false);
    if (!FReadPending)
        return;
    // Cleared before the marking, so a call that comes back here meanwhile finds nothing pending.
    FReadPending = false;
    for (PVirtualNode n = FTree->GetFirst(); n; n = FTree->GetNext(n))
        if (const TBoardListRow *r = Row(n); r && r->SerID == FReadSerID && r->NumID == FReadNumID) {
            MarkNoticeRead(n);
            break;
        }
}

// The toggle alone isn't enough: until a thread is known both ids are 0, and the query must then
// not be narrowed to thread 0/0.
bool TFrameViewBoard::TopicShown() const
{
    return FTopicToggle && FTopicToggle->Down() && (FTopicSerID != 0 || FTopicNumID != 0);
}

// Follows the focus: takes over the focused notice's thread and decides whether the toggle may be
// pressed. FCountInTopic is -1 while the thread hasn't been counted.
void TFrameViewBoard::UpdateTopicToggle(const TBoardListRow *aRow)
{
    // A focused notice names the thread; without one the thread stays while it is shown.
    const Cardinal ser = FTopicSerID, num = FTopicNumID;
    if (aRow) {
        FTopicSerID = aRow->RootSerID;
        FTopicNumID = aRow->RootNumID;
    } else if (!FTopicToggle->Down()) {
        FTopicSerID = FTopicNumID = 0;
    }
    if (ser != FTopicSerID || num != FTopicNumID)
        FCountInTopic = -1;
    // While the thread is shown the button must stay usable even without a focused row, or there
    // would be no way back to the full list by it.
    if (FTopicToggle->Down()) {
        FTopicToggle->SetEnabled(true);
        UpdateTopicCaption();
        return;
    }
    // Worth showing when the thread has another live notice than the focused one; the count
    // is read once per thread.
    if (FCountInTopic < 0)
        FCountInTopic = FController && (FTopicSerID || FTopicNumID) ? FController->DBGetCountInTopic(FTopicSerID, FTopicNumID) : 0;
    // The count covers live notices. A live notice that is alone gives 1 and leaves the button
    // off; 2 switches it on. A deleted notice isn't in the count itself, so 1 is enough there.
    FTopicToggle->SetEnabled(aRow && FCountInTopic >= (aRow->IsDeleted ? 1 : 2));
    UpdateTopicCaption();
}

// Makes the caption bold as a sign that the thread has live notices outside the visible part of
// the list. With 3 in the thread and 2 fully on screen it is bold, with all 3 in view it isn't.
void TFrameViewBoard::UpdateTopicCaption()
{
    bool bold = false;
    if (!FTopicToggle->Down() && FTopicToggle->Enabled() && FCountInTopic > 0) {
        // Live notices of the thread on screen: rows wholly inside the list's client area
        // less a small margin at the top and the bottom.
        const Integer margin = ScaleFrom96(CurrentPPI(), kBoardFrameLooks.OnScreenMargin);
        const Integer top = margin;
        const Integer bottom = FTree->ClientHeight() - margin;
        Integer seen = 0;
        for (PVirtualNode n = FTree->TopNode(); n; n = FTree->GetNext(n)) {
            const TRect r = FTree->GetDisplayRect(n, NoColumn, false);
            // Rows run downwards, so the first one starting below the visible area ends the count;
            // long lists aren't walked to their end on every scroll.
            if (r.Top >= bottom)
                break;
            const TBoardListRow *row = Row(n);
            if (r.Top >= top && r.Bottom <= bottom && row && !row->IsDeleted && row->RootSerID == FTopicSerID &&
                row->RootNumID == FTopicNumID)
                ++seen;
        }
        bold = seen < FCountInTopic;
    }
    TFontStyles style = FTopicToggle->Font().Style();
    style = bold ? (style | fsBold) : (style & ~TFontStyles(fsBold));
    // Runs at each scroll step, so the font and the layout are touched only when the weight really
    // changes.
    if (style != FTopicToggle->Font().Style()) {
        FTopicToggle->Font().SetStyle(style);
        // A bold caption is wider.
        LayoutTop();
    }
}

void TFrameViewBoard::FocusChanged(TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex)
{
    // Before ShowNotice, which may mark the previous notice read; the thread button and the
    // actions then already match the new focus.
    UpdateTopicToggle(Row(aNode));
    UpdateActionStates();
    // Hovering, a notice focused by other means than the pointer takes the text column, so
    // the pointer no longer changes the preview until another column is clicked.
    if (FLetUnderMouseFocus && aNode && aNode != FHotNode)
        FTree->SetFocusedColumn(blcMessage);
    ShowNotice(aNode);
}

// In hover mode the preview follows the pointer without moving the focus. FHotNode keeps the
// hovered row, and moves within the same row are ignored.
void TFrameViewBoard::ListMouseMove(TComponent *, TShiftState, Integer aX, Integer aY)
{
    if (!FLetUnderMouseFocus || FTree->FocusedColumn() == blcMessage)
        return;
    PVirtualNode node = FTree->GetNodeAt(aX, aY);
    if (!node || node == FHotNode)
        return;
    FHotNode = node;
    ShowNotice(node);
    // Repaints the list so that BeforeCellPaint clears the old row's tint and draws the new one.
    FTree->Invalidate();
}

// When the pointer leaves, the preview returns to the focused notice.
void TFrameViewBoard::ListMouseLeave(TComponent *)
{
    if (!FHotNode)
        return;
    FHotNode = nullptr;
    ShowNotice(FTree->FocusedNode());
    FTree->Invalidate();
}

// Displays a notice in the preview and starts its read delay; null empties the preview. If the
// reader goes from unread A to unread B before the delay ends, A is marked read at once and B's
// delay starts.
void TFrameViewBoard::ShowNotice(PVirtualNode aNode)
{
    // Showing the same notice again would restart its delay. Null isn't stopped here, so the
    // preview can be cleared at any time.
    if (aNode && aNode == FShownNode)
        return;
    FShownNode = aNode;
    // Moving on from an unread notice counts as having read it.
    if (FReadPending)
        ReadTimerTick(nullptr);
    // Switched off and on again further down, which gives each unread notice the full delay from
    // its own start.
    FReadTimer->SetEnabled(false);
    FPreview->BeginUpdate();
    try {
        FPreview->Items()->Clear();
        if (const TBoardListRow *row = Row(aNode)) {
            // The row holds just a shortened text, so subject and content are read in full from
            // the database.
            QString subject, content;
            if (FController)
                FController->DBGetFullMsg(row->SerID, row->NumID, subject, content);
            QString text = content;
            if (!subject.isEmpty())
                text = QStringLiteral("[b]") + subject + QStringLiteral("[/b]\r\n") + content;
            const TRFDefStyleIds &def = DefRFStyleIds();
            TRFItems *para = FPreview->Items()->AddParagraph(0);
            const QString plain = BBCodeToPlainText(text, -1, false);
            if (plain.isEmpty())
                para->AddText(QStringLiteral(" "), def.DefTextBlack, -1, true);
            else
                AddTextWithLinks(para, plain, def.DefTextBlack, true, false, -1, false);
            if (row->IsNew) {
                // The notice is remembered by its ids and not by its node; ReadTimerTick looks the
                // row up again.
                FReadSerID = row->SerID;
                FReadNumID = row->NumID;
                // Must precede the UpdateImportantInformer call: ReadsNewImportantOf, through
                // which the controller can ask about this notice, answers false while nothing is
                // pending.
                FReadPending = true;
                FReadTimer->SetEnabled(true);
                // The board's last unread important notice is being read: the tray stops
                // calling for it.
                if (row->IsImportant && FController)
                    if (TForumElement *forum = FController->GetForumElementById(row->ForumID);
                        forum && forum->CountOfImpNew() == 1)
                        FController->UpdateImportantInformer(row->ForumID);
            }
        }
    } catch (...) {
        LogException(QStringLiteral("TFrameViewBoard.ShowNotice "), std::current_exception(), QString());
    }
    // Placed after the catch, so the preview's update is closed after a failure as well.
    FPreview->EndUpdate();
    FPreview->ScrollTo(0);
}

// A user missing from the catalogue, or an id of 0 or less, is shown by its number.
QString TFrameViewBoard::UserName(Integer aUserID) const
{
    TBaseElement *e = FCatalogClient && aUserID > 0 ? FCatalogClient->GetElementByID(aUserID, kUsersCatalogID) : nullptr;
    return e ? e->ViewName() : QString::number(aUserID);
}

QString TFrameViewBoard::ForumName(Integer aForumID) const
{
    TForumElement *forum = FController ? FController->GetForumElementById(aForumID) : nullptr;
    return forum ? forum->ViewName() : QStringLiteral("(id=%1)").arg(aForumID);
}

void TFrameViewBoard::GetText(TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType, QString &aText)
{
    const TBoardListRow *row = Row(aNode);
    aText.clear();
    if (!row)
        return;
    const QDateTime when = QDateTime::fromSecsSinceEpoch(row->DateUts).toLocalTime();
    switch (aColumn) {
    case blcImportance:
        aText = row->IsImportant ? QStringLiteral("!") : QString();
        break;
    case blcStatus:
        // Being the user's own comes before being new: an own notice shows "=" even while its flag
        // is set.
        aText = FController && row->SenderID == static_cast<Integer>(FController->CurrentUserID()) ? QStringLiteral("=")
                : row->IsNew ? QStringLiteral("*")
                             : QString();
        break;
    case blcTime:
        aText = when.toString(QStringLiteral("hh:mm"));
        break;
    case blcDate:
        aText = when.toString(QStringLiteral("dd.MM.yy"));
        break;
    case blcUser:
        aText = UserName(row->SenderID);
        break;
    case blcMessage:
        // Subj is filled just for live thread starters, so replies and deleted notices show their
        // text without a leading blank.
        aText = row->Subj.isEmpty() ? row->Msg : row->Subj + QStringLiteral(" ") + row->Msg;
        break;
    case blcForum:
        aText = ForumName(row->ForumID);
        break;
    default:
        break;
    }
}

void TFrameViewBoard::PaintText(TBaseVirtualTree *, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType)
{
    const TBoardListRow *row = Row(aNode);
    if (!row)
        return;
    // The time and date of an unread notice stand out.
    if (row->IsNew && (aColumn == blcTime || aColumn == blcDate || aColumn == blcStatus))
        aCanvas.Font().SetStyle(aCanvas.Font().Style() | fsBold);
}

// Answers whether the cell gets a tint and puts it in aColor. A date of 0 counts as no date and
// gets none.
bool BoardTimeCellColor(Cardinal aDateUts, TColor &aColor)
{
    return aDateUts != 0 && GetTimeAgoColor(UTCUnixToLocalDateTime(aDateUts), aColor);
}

void TFrameViewBoard::BeforeCellPaint(TBaseVirtualTree *, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex aColumn,
                                      TVTCellPaintMode aMode, const TRect &aCellRect, TRect &)
{
    // The row under the pointer while hovering shows the notice the preview shows.
    if (aMode == cpmPaint && aNode && aNode == FHotNode && !FTree->Selected(aNode)) {
        // Skipped for a selected row, which keeps the look of the selection. The age tint below is
        // painted afterwards, so in the time column it covers this colour.
        aCanvas.Brush().SetColor(kBoardFrameLooks.HotRowColor);
        aCanvas.FillRect(aCellRect);
    }
    // The time of a notice of the last hours is tinted by its age.
    const TBoardListRow *row = aMode == cpmPaint && aColumn == blcTime ? Row(aNode) : nullptr;
    TColor color = clNone;
    if (!row || !BoardTimeCellColor(row->DateUts, color))
        return;
    aCanvas.Brush().SetColor(color);
    aCanvas.FillRect(aCellRect);
}

void TFrameViewBoard::HeaderClick(TVTHeader *, const TVTHeaderHitInfo &aInfo)
{
    // The three columns accepted here are those ReloadAll has an ORDER BY for. A second click on
    // the same column turns the direction round; a new column keeps the current one.
    const Integer col = aInfo.Column;
    if (col != blcDate && col != blcUser && col != blcMessage)
        return;
    if (col == FSortColumn)
        FDescending = !FDescending;
    else
        FSortColumn = col;
    FTree->Header().SetSortColumn(col);
    FTree->Header().SetSortDirection(FDescending ? sdDescending : sdAscending);
    ReloadAll();
}

void TFrameViewBoard::ForumGetText(TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex, TVSTTextType aType, QString &aText)
{
    Integer **data = aNode ? FForumTree->GetNodeData<Integer *>(aNode) : nullptr;
    aText.clear();
    if (!data || !*data)
        return;
    const Integer id = **data;
    // The static text is the unread count behind the name, "(3)" for three. It stays empty at zero
    // and on the all-boards row, whose id is 0.
    if (aType == ttStatic) {
        TForumElement *forum = id > 0 && FController ? FController->GetForumElementById(id) : nullptr;
        if (forum && forum->CountOfNew() > 0)
            aText = QStringLiteral("(%1)").arg(forum->CountOfNew());
        return;
    }
    aText = id == 0 ? kBoardFrameLooks.AllBoards : ForumName(id);
}

void TFrameViewBoard::ForumPaintText(TBaseVirtualTree *, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex,
                                     TVSTTextType aType)
{
    Integer **data = aNode ? FForumTree->GetNodeData<Integer *>(aNode) : nullptr;
    if (!data || !*data)
        return;
    if (aType == ttStatic) {
        aCanvas.Font().SetColor(kBoardFrameLooks.UnreadCountColor);
        return;
    }
    // The name goes bold on the same condition under which ForumGetText shows a count, so the two
    // signs agree.
    TForumElement *forum = **data > 0 && FController ? FController->GetForumElementById(**data) : nullptr;
    if (forum && forum->CountOfNew() > 0)
        aCanvas.Font().SetStyle(aCanvas.Font().Style() | fsBold);
}

void TFrameViewBoard::BusMessage(TComponent *, TMessage &aMessage)
{
    // An inactive page ignores the change, as SetActive(true) reads everything anew. The board
    // list is repainted too because its counts are fetched while painting.
    if (aMessage.Msg == RM_FORUM_NOTICES_CHANGED && FActive) {
        FForumTree->Invalidate();
        ReloadAll();
    } else if ((aMessage.Msg == RM_ONLINEOBJ_LOADED || aMessage.Msg == RM_ONLINEOBJ_CHANGED) &&
               aMessage.WParam == kForumSubscriptionObjID) {
        // The boards' automatic reading follows the subscription.
        FForumTree->Invalidate();
    } else if (aMessage.Msg == RM_TERMINAL_PARAMS_CHANGED && aMessage.WParam == 1) {
        // The settings window changed the page's options.
        IniLoad(true);
    }
}

void TFrameViewBoard::ForumMenuPopup(TComponent *)
{
    bool unread = false;
    if (FForumID > 0) {
        TForumElement *forum = FController ? FController->GetForumElementById(FForumID) : nullptr;
        unread = forum && forum->CountOfNew() > 0;
    } else {
        // ReadableForumIDs is empty without a controller, so the loop body isn't reached with a
        // null FController.
        for (Integer id : ReadableForumIDs())
            if (TForumElement *forum = FController->GetForumElementById(id); forum && forum->CountOfNew() > 0)
                unread = true;
    }
    FMiMarkAllAsReaded2->SetEnabled(FActive && unread);
}

void TFrameViewBoard::ForumMenuClick(TComponent *aSender)
{
    if (aSender == FMiMarkAllAsReaded2)
        MarkAllRead();
    else if (aSender == FMiRunSubscribeForm)
        Subscribe();
}

TBaseElement *TFrameViewBoard::ActionTarget() const
{
    // The focused notice's author, else the sender the list is filtered to.
    if (const TBoardListRow *row = Row(FTree->FocusedNode()); row && FCatalogClient && row->SenderID > 0)
        if (TBaseElement *author = FCatalogClient->GetElementByID(row->SenderID, kUsersCatalogID))
            return author;
    // Also reached when the author isn't in the catalogue. It may be null if no sender is chosen.
    return FSender;
}

// Prepares the menu just before it opens: first the person the shared actions work on, then their
// items, then the dividers, whose place depends on which items are shown.
void TFrameViewBoard::ListMenuPopup(TComponent *)
{
    SetExActionElement(ActionTarget());
    const struct
    {
        const char16_t *Item, *Action;
    } kActionItems[] = {{u"miRunBoardFrom", u"actRunBoardBySender"},     {u"miSendMsg", u"actSendMessage"},
                        {u"miViewHisMes", u"actViewHistoryFrom"},        {u"miCallTo", u"actCallToElement"},
                        {u"miEmailTo", u"actSendEmail"},                 {u"miCopyEmail", u"actCopyEmail"},
                        {u"miShowInfo", u"actRunInformationByElement"}};
    // Items are found by name because addAction's results aren't kept. A name in this table must
    // match the one given in MakeListMenu, or the item stays without an action.
    for (const auto &a : kActionItems)
        for (Integer i = 0; i < FListMenu->Items()->Count(); ++i)
            if (TMenuItem *item = FListMenu->Items()->Items(i); item->Name == QString::fromUtf16(a.Item))
                LinkExActionToMenuItem(QString::fromUtf16(a.Action), item);
    // A divider stands only between two shown groups.
    ShowDividersBetweenShownGroups(FListMenu->Items());
    FMiCopy->SetEnabled(!FTree->GetSortedSelection().empty());
    FMiExport->SetEnabled(FMiCopy->Enabled());
    bool unread = false;
    if (FForumID > 0) {
        TForumElement *forum = FController ? FController->GetForumElementById(FForumID) : nullptr;
        unread = forum && forum->CountOfNew() > 0;
    } else if (FController) {
        for (Integer id : ReadableForumIDs())
            if (TForumElement *forum = FController->GetForumElementById(id); forum && forum->CountOfNew() > 0)
                unread = true;
    }
    FMiMarkAllAsReaded->SetEnabled(FActive && unread);
    UpdateActionStates();
}

// Covers the items made by addItem. The age submenu has its own handler, and the shared actions
// are linked at each popup.
void TFrameViewBoard::ListMenuClick(TComponent *aSender)
{
    auto *item = dynamic_cast<TMenuItem *>(aSender);
    if (!item)
        return;
    if (item == FMiNewNotice)
        NewNotice();
    else if (item == FMiReplyToNotice)
        ReplyToNotice();
    else if (item == FMiModFocusedNotice)
        ModifyNotice();
    else if (item == FMiElongateNotice)
        ChangeOwnNotices(true);
    else if (item == FMiDelFocusedNotice)
        ChangeOwnNotices(false);
    else if (item == FMiMarkAllAsReaded)
        MarkAllRead();
    else if (item == FMiCopy)
        CopySelectedToClipboard();
    else if (item == FMiExport)
        ExportSelected();
    else if (item->Name == QStringLiteral("miCancelFilters"))
        CancelFilters();
}

// Decides which board a new notice, a reply or a change belongs to: the open board or, with all
// boards listed, that of the focused notice. Null when there is none or the access level is 0 or
// less; aTell gives the user a message in that last case alone.
TForumElement *TFrameViewBoard::PostingForum(bool aTell)
{
    if (!FActive || !FController)
        return nullptr;
    Integer id = FForumID;
    if (id <= 0)
        if (const TBoardListRow *row = Row(FTree->FocusedNode()))
            id = row->ForumID;
    TForumElement *forum = id > 0 ? FController->GetForumElementById(id) : nullptr;
    if (!forum)
        return nullptr;
    if (FController->GetForumAccessLevel(forum) <= 0) {
        if (aTell)
            ShowMessageDlgEx(ParentForm(), QStringLiteral("У Вас нет прав"), mtWarning, mbOKOnly, false, false);
        return nullptr;
    }
    return forum;
}

// The selected notices that are the user's own and not deleted, newest first. The pointers are as
// short-lived as those from Row. An unknown current user, id 0, owns nothing.
std::vector<const TBoardListRow *> TFrameViewBoard::OwnLiveSelection() const
{
    std::vector<const TBoardListRow *> rows;
    if (!FController)
        return rows;
    const Integer me = static_cast<Integer>(FController->CurrentUserID());
    for (PVirtualNode n : FTree->GetSortedSelection())
        if (const TBoardListRow *row = Row(n); row && !row->IsDeleted && me != 0 && row->SenderID == me)
            rows.push_back(row);
    // Same date, higher number first: (200, 1), (100, 9), (200, 2) come out as (200, 2), (200, 1),
    // (100, 9).
    std::sort(rows.begin(), rows.end(), [](const TBoardListRow *a, const TBoardListRow *b) {
        return a->DateUts != b->DateUts ? a->DateUts > b->DateUts : a->NumID > b->NumID;
    });
    return rows;
}

// Sets the toolbar buttons and their menu twins from the focus and the selection, so both offer
// the same actions. Everything is off on an inactive page.
void TFrameViewBoard::UpdateActionStates()
{
    if (!FNewBtn)
        return;
    const TBoardListRow *focused = FActive ? Row(FTree->FocusedNode()) : nullptr;
    bool canNew = false;
    if (FActive && FController) {
        const Integer id = FForumID > 0 ? FForumID : focused ? focused->ForumID : 0;
        TForumElement *forum = id > 0 ? FController->GetForumElementById(id) : nullptr;
        // Reading access is enough to enable the button. The right to write is tested at the click
        // by PostingForum, which can then tell the user about it.
        canNew = forum && FController->IsForumReadable(forum);
    }
    const bool canReply = focused && !focused->IsDeleted;
    const size_t selected = FActive ? FTree->GetSortedSelection().size() : 0;
    // Deleting or prolonging is offered only if every selected notice qualifies: with 3 selected
    // and 2 of them the user's own, the sizes differ and the actions are off.
    const bool canDelete = selected > 0 && OwnLiveSelection().size() == selected;
    const bool canModify = canDelete && selected == 1;
    FNewBtn->SetEnabled(canNew);
    FMiNewNotice->SetEnabled(canNew);
    FReplyBtn->SetEnabled(canReply);
    FMiReplyToNotice->SetEnabled(canReply);
    FDelBtn->SetEnabled(canDelete);
    FMiDelFocusedNotice->SetEnabled(canDelete);
    FMiElongateNotice->SetEnabled(canDelete);
    FMiModFocusedNotice->SetEnabled(canModify);
}

bool TFrameViewBoard::NewNotice()
{
    TForumElement *forum = PostingForum(true);
    return forum && OpenNoticeEditorVia(nntNew, forum, nullptr);
}

// Opens the editor with the focused notice as the one replied to. Its record is read afresh from
// the database, as the list row lacks the full text.
bool TFrameViewBoard::ReplyToNotice()
{
    const TBoardListRow *row = Row(FTree->FocusedNode());
    if (!row || row->IsDeleted)
        return false;
    TForumElement *forum = PostingForum(true);
    TFVBRec rec;
    if (!forum || !FController->DBReadNotice(row->SerID, row->NumID, rec))
        return false;
    return OpenNoticeEditorVia(nntReply, forum, &rec);
}

bool TFrameViewBoard::ModifyNotice()
{
    const std::vector<const TBoardListRow *> own = OwnLiveSelection();
    // Both sizes are tested: one own notice among several selected ones would pass the first test
    // but isn't a clear target for editing.
    if (own.size() != 1 || FTree->GetSortedSelection().size() != 1)
        return false;
    TForumElement *forum = PostingForum(true);
    TFVBRec rec;
    if (!forum || !FController->DBReadNotice(own.front()->SerID, own.front()->NumID, rec))
        return false;
    return OpenNoticeEditorVia(nntModify, forum, &rec);
}

// Prolongs (true) or deletes (false) the selected own notices through the controller. Answers how
// many records were sent, 0 when refused, cancelled or failed.
Integer TFrameViewBoard::ChangeOwnNotices(bool aProlong)
{
    if (!PostingForum(true))
        return 0;
    // The ids, not the rows: the list may be reloaded while the question is open.
    std::vector<std::pair<Cardinal, Cardinal>> own;
    for (const TBoardListRow *row : OwnLiveSelection())
        own.emplace_back(row->SerID, row->NumID);
    if (own.empty())
        return 0;
    // Prolonging asks each time, while the question before a deletion can be switched off in the
    // options.
    if (aProlong || IniReadBool(QStringLiteral("ChShowWarningDelNotice"), true, QStringLiteral("Options"))) {
        const QString question = (aProlong ? QStringLiteral("Продлить") : QStringLiteral("Удалить")) + QLatin1Char(' ') +
                                 FormatMessageCount(static_cast<Integer>(own.size())) + QLatin1Char('?');
        if (ShowMessageDlgEx(ParentForm(), question, mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbCancel), false, false) !=
            mrYes)
            return 0;
    }
    std::vector<TFVBRec> recs;
    for (const auto &[ser, num] : own) {
        TFVBRec rec;
        // The record is read after the question, so it holds the current state. One with its SerID
        // filled in is kept even if the call answers false.
        if (FController->DBReadNotice(ser, num, rec) || rec.SerID != 0)
            recs.push_back(rec);
    }
    QString error;
    // The controller may give a text for the failure; an empty one is replaced by the general
    // message about the connection.
    if (!FController->SendNoticeChanges(recs, aProlong, error)) {
        if (error.isEmpty())
            error = QStringLiteral("Нет связи с сервером.");
        ShowMessageDlgEx(ParentForm(), error, mtWarning, mbOKOnly, false, false);
        return 0;
    }
    Log(QStringLiteral("TFrameViewBoard.ChangeOwnNotices %1: %2").arg(aProlong ? QStringLiteral("prolong") : QStringLiteral("delete")).arg(recs.size()));
    return static_cast<Integer>(recs.size());
}

// Deletes the notices of all authors older than the given age from the open board or from all
// readable ones, after a warning. Answers the number deleted; an age of 0 or less does nothing.
Integer TFrameViewBoard::DeleteOlderThan(Int64 aAgeSeconds)
{
    if (!FActive || !FController || aAgeSeconds <= 0)
        return 0;
    // The age becomes a fixed moment before the question opens, so what is deleted is what the
    // dialog names, however long it stays open. With 604800 that is the time exactly seven days
    // ago.
    const Int64 limit = QDateTime::currentSecsSinceEpoch() - aAgeSeconds;
    const QString question =
        QStringLiteral("Внимание! Будут удалены все сообщения от всех участников %1,\r\nвыставленные раньше %2. Продолжить?")
            .arg(FForumID > 0 ? QStringLiteral("ленты") : QStringLiteral("всех лент"),
                 QDateTime::fromSecsSinceEpoch(limit).toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm")));
    std::unique_ptr<TMessageForm> box(CreateMessageDlgForm(ParentForm(), question, mtWarning, mbYesNo, false, false));
    if (box->ShowModal() != mrYes)
        return 0;
    std::vector<Integer> boards;
    if (FForumID > 0)
        boards.push_back(FForumID);
    else
        boards = ReadableForumIDs();
    Integer deleted = 0;
    // A negative answer from one board counts as 0 and doesn't spoil the sum: 4, -1 and 2 give 6.
    for (Integer id : boards)
        deleted += std::max(0, FController->DBDeleteOlderThan(id, limit));
    Log(QStringLiteral("TFrameViewBoard.DeleteOlderThan %1 s: %2 deleted").arg(aAgeSeconds).arg(deleted));
    if (deleted > 0) {
        // The counters are refreshed before the repaint of the board list, which displays them.
        FController->UpdateUnreadCounts();
        ReloadAll();
        FForumTree->Invalidate();
    }
    return deleted;
}

// One text per selected notice in list order, shared by copy and export.
QStringList TFrameViewBoard::SelectedLines() const
{
    QStringList lines;
    // Taken once, so a batch that runs over midnight still uses one and the same "today".
    const QDateTime now = QDateTime::currentDateTime();
    for (PVirtualNode node : FTree->GetSortedSelection()) {
        const TBoardListRow *row = Row(node);
        if (!row)
            continue;
        QString subject, content;
        // If the full text can't be read, the shortened text of the list stands in, so the notice
        // isn't lost from the output.
        if (!FController || !FController->DBGetFullMsg(row->SerID, row->NumID, subject, content))
            content = row->Msg;
        lines << BoardNoticeLine(now, row->DateUts, UserName(row->SenderID), subject, content);
    }
    return lines;
}

void TFrameViewBoard::CopySelectedToClipboard()
{
    const QString text = SelectedLines().join(QStringLiteral("\r\n"));
    // With nothing selected the clipboard keeps what it had.
    if (!text.isEmpty())
        SetClipboardText(text);
}

bool TFrameViewBoard::ExportSelectedTo(const QString &aPath) const
{
    // The UTF-8 byte order mark, by which text editors recognise the encoding of the Cyrillic
    // text.
    QByteArray data("\xEF\xBB\xBF");
    for (const QString &line : SelectedLines())
        data += (line + QStringLiteral("\r\n")).toUtf8();
    // QSaveFile writes to a temporary file and replaces the target at commit(). A failed open or a
    // short write therefore leaves an existing file as it was.
    QSaveFile file(aPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size())
        return false;
    return file.commit();
}

void TFrameViewBoard::ExportSelected()
{
    if (FTree->GetSortedSelection().empty())
        return;
    QString board = kBoardFrameLooks.AllBoardsFile;
    if (FForumID > 0)
        board = ForumName(FForumID);
    // The dialog helper gets the writing as a callback, and FExportFolder is handed over with it.
    // For a single board its own name makes the suggested file name.
    AskAndSaveTextExport(Widget(), ParentForm(), QStringLiteral("dlgExportNotices"), QStringLiteral("Текстовые файлы (*.txt)"),
                         FExportFolder, BoardExportName(board), [this](const QString &aPath) { return ExportSelectedTo(aPath); });
}

void TFrameViewBoard::Subscribe()
{
    TForumSubscriberFrame *frame = nullptr;
    // The answer is null when this very click has just closed the drop-down; the fields are then
    // left alone.
    if (TFormDropDown *form = ShowForumSubscription(this, TDropButton(FSubscribeBtn), FCatalogClient, FController, &frame)) {
        if (FSubscriptionForm)
            FSubscriptionForm->RemoveFreeNotification(this);
        FSubscriptionForm = form;
        FSubscription = frame;
        // The drop-down can be freed without the page's doing. The page asks to be notified, so
        // that Notification can clear the pointers the destructor would otherwise use.
        form->FreeNotification(this);
    }
}

void TFrameViewBoard::Notification(TComponent *aComponent, TOperation aOperation)
{
    TCustomPanel::Notification(aComponent, aOperation);
    // Both fields go together, since the frame is part of the form that is being removed.
    if (aOperation == opRemove && aComponent == FSubscriptionForm) {
        FSubscriptionForm = nullptr;
        FSubscription = nullptr;
    }
}

// Activates the page and, if no board is visible to the user yet, opens the subscription list
// straight away so that the page isn't just empty. A missing catalogue opens nothing.
void TFrameViewBoard::OnActivate()
{
    SetActive(true);
    TBaseCatalog *forums = FCatalogClient ? FCatalogClient->GetCatalogByID(FORUM_CATALOG_ID) : nullptr;
    if (!forums)
        return;
    for (int i = 0; i < forums->CountElements(); ++i)
        if (auto *forum = dynamic_cast<TForumElement *>(forums->ElementAt(i)); forum && forum->IsVisibleByStates())
            return;
    Subscribe();
}

// Marks the open board read, or every board when all are listed, and answers how many notices were
// marked. Without a reading synchroniser of the expected type it does nothing.
Integer TFrameViewBoard::MarkAllRead()
{
    auto *synch = FController ? dynamic_cast<TForumBoardReadingSynch *>(FController->ReadingSynch) : nullptr;
    if (!FActive || !synch)
        return 0;
    // 0 stands for all boards; max() maps the "no board" value -1 to it as well.
    const Integer count = synch->MarkForumsRead(std::max<Integer>(FForumID, 0));
    if (count > 0) {
        // Every board is counted again, so that "Все каналы" leaves no single board behind.
        FController->UpdateUnreadCounts();
        FForumTree->Invalidate();
        ReloadAll();
    }
    return count;
}
