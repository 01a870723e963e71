/*
 * Shows the message history as a list read page by page from the MSGS table, with a pane below for
 * the focused message. The filters and the sort order become a TMsgListQuery, which the builder
 * functions turn into parameterised SQL; ReloadAll starts that query over, and LoadNextPage reads
 * on from FCursorPos as the list is scrolled. Messages that arrive later come by another path: a
 * bus message starts a timer, and ReloadNew appends the rows newer than FMaxDate. Tree nodes hold
 * plain pointers into FRows, so the tree has to be cleared before the rows are. The list keeps
 * only shortened plain text; the pane, the clipboard and the export read the full content from the
 * database again.
 */
#include "ZUD/Messages/FrameViewMsg.h"

#include "SDK/AppTime.h"
#include "SDK/BBCodeStyleRec.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/Scaled.h"
#include "SDK/TextUtils.h"
#include "SDK/Tree/TreeUtils.h"
#include "SDK/Tree/ListFilters.h"
#include "SDK/ui/Clipboard.h"
#include "SDK/Controls/MessageDialogs.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/KytLinks.h"
#include "platform/Messages.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Timer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>

namespace {

// MSG_DIRECTION of a message the user sent.
constexpr Integer kMsgListSent = 2;
// The status that tells the server a message was deleted.
constexpr Integer kMsgListDeletedStatus = 3;
// The key that cancels every filter, as the history window has it.
constexpr Word kMsgListKeyF9 = 0x78;

QString MsgListDirection(bool aDescending)
{
    return aDescending ? QStringLiteral("DESC") : QStringLiteral("ASC");
}

// The conditions of a query; the colleague filter's own is left out for its pick list.
void MsgListConditions(const TMsgListQuery &aQuery, bool aWithUsers, QStringList &aWhere, TSQLParams &aParams)
{
    // Each condition that has a placeholder adds its value to aParams at the same moment, so the
    // question marks and the values stay in the same order. A new condition must do the same.
    if (aQuery.HasMinDate) {
        aWhere << QStringLiteral("MSG_DATE>?");
        aParams << static_cast<qlonglong>(aQuery.MinDate);
    }
    if (aQuery.SearchActive && !aQuery.SearchText.isEmpty()) {
        aWhere << QStringLiteral("MSG_CONTENT LIKE ? ESCAPE '\\'");
        // The outer percent signs make this a "contains" search and stay unescaped, while those in
        // the user's text are taken literally: a search for 50% is sent as %50\%%.
        aParams << (QLatin1Char('%') + EscapeMsgListLike(aQuery.SearchText) + QLatin1Char('%'));
    }
    if (aWithUsers && aQuery.UsersActive) {
        // An active filter with no ids asks for USER_ID 0 instead of dropping the condition;
        // dropping it would show everybody's messages just when nobody fits the filter.
        if (aQuery.UserIDs.size() == 1 || aQuery.UserIDs.empty()) {
            aWhere << QStringLiteral("USER_ID=?");
            aParams << (aQuery.UserIDs.empty() ? 0 : aQuery.UserIDs.front());
        } else {
            QStringList ids;
            for (Integer id : aQuery.UserIDs)
                ids << QString::number(id);
            // The ids are integers written straight into the text, so this branch adds nothing to
            // aParams: ids 5 and 9 give USER_ID IN (5,9).
            aWhere << QStringLiteral("USER_ID IN (%1)").arg(ids.join(QLatin1Char(',')));
        }
    }
}

} // namespace

// Puts a backslash before the two LIKE wildcards and before the backslash itself, so a_b becomes
// a\_b. It only works together with the ESCAPE '\' clause in MsgListConditions; the two must name
// the same character.
QString EscapeMsgListLike(const QString &aText)
{
    QString result;
    result.reserve(aText.size());
    for (QChar c : aText) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            result += QLatin1Char('\\');
        result += c;
    }
    return result;
}

// Puts together the whole list query except the page limits, which LoadNextPage appends. Only a
// date limit in ascending date order gives SELECT * FROM MSGS WHERE MSG_DATE>? ORDER BY MSG_DATE
// ASC, MSG_NUM_ID ASC. ReadRow picks the fields by position, so it depends on the column order
// that SELECT * returns.
TSQLCommand BuildMsgListQuery(const TMsgListQuery &aQuery)
{
    TSQLCommand command;
    QStringList where;
    MsgListConditions(aQuery, true, where, command.Params);
    command.SQL = QStringLiteral("SELECT * FROM MSGS");
    if (!where.isEmpty())
        command.SQL += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    const QString dir = MsgListDirection(aQuery.Descending);
    QString order;
    // There is no default, so a new TMsgListOrder value needs its own case here: without one,
    // order stays empty and the SQL ends in a bare ORDER BY.
    switch (aQuery.Order) {
    case mloUser:
        // arg() replaces each occurrence of %1, so one direction applies to all three keys.
        // MSG_NUM_ID orders the messages of the same second, which matters because the result is
        // cut into pages by offset.
        order = QStringLiteral("USER_ID %1, MSG_DATE %1, MSG_NUM_ID %1").arg(dir);
        break;
    case mloContent:
        order = QStringLiteral("MSG_CONTENT %1").arg(dir);
        break;
    case mloDate:
        order = QStringLiteral("MSG_DATE %1, MSG_NUM_ID %1").arg(dir);
        break;
    }
    command.SQL += QStringLiteral(" ORDER BY ") + order;
    return command;
}

// Finds the people who have messages under the current date and search conditions, each once.
// Leaving out the person condition lets the pick list offer others than the one already chosen.
// The SQL has no ORDER BY, so a caller must not count on the order.
TSQLCommand BuildMsgListUsersQuery(const TMsgListQuery &aQuery)
{
    TSQLCommand command;
    QStringList where;
    MsgListConditions(aQuery, false, where, command.Params);
    command.SQL = QStringLiteral("SELECT DISTINCT USER_ID FROM MSGS");
    if (!where.isEmpty())
        command.SQL += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    return command;
}

QString MsgListLine(const QDateTime &aNow, Cardinal aDateUts, const QString &aSender, const QString &aRecipient,
                    const QString &aContent)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(aDateUts).toLocalTime();
    // Both dates are compared in local time, so "today" is the user's day and not the UTC one. A
    // message of today gets 14:05, an older one 03.02.24 14:05.
    const QString time = when.date() == aNow.toLocalTime().date() ? when.toString(QStringLiteral("hh:mm"))
                                                                   : when.toString(QStringLiteral("dd.MM.yy hh:mm"));
    // The call with several strings fills all the markers in one pass, so a %1 or %2 inside a name
    // or a message is left as it is. Chained arg() calls would replace it.
    return QStringLiteral("%1 %2 > %3: %4").arg(time, aSender, aRecipient, aContent);
}

QString MsgListExportName(const QString &aUserName)
{
    QString name = QStringLiteral("переписка");
    // For a person called Петрова the result is "переписка с Петрова.txt"; with no name it is
    // "переписка.txt". The extension is added after the cleaning, so the cleaning cannot touch it.
    if (!aUserName.isEmpty())
        name += QStringLiteral(" с ") + aUserName;
    // A name taken from the catalogue must not lead the file out of the chosen folder.
    return SafeFileNameOf(name) + QStringLiteral(".txt");
}

// ---------------------------------------------------------------- the tree

TMsgListTree::TMsgListTree(TFrameViewMsg *aFrame) : TExVSTree(aFrame), FFrame(aFrame) {}

// Compares the offset before and after the base class has handled a message, so a scroll is
// noticed whichever message caused it: wheel, scroll bar or keyboard. The frame then decides
// whether another page is due.
void TMsgListTree::WndProc(TMessage &aMessage)
{
    const Integer before = OffsetY();
    TExVSTree::WndProc(aMessage);
    if (OffsetY() != before && FFrame)
        FFrame->Scrolled();
}

// ---------------------------------------------------------------- the frame

TFrameViewMsg::TFrameViewMsg(TComponent *aOwner) : TCustomPanel(aOwner)
{
    SetBevelOuter(bvNone);
    ShowCaption = false;
    // Acquired here and given back by ReleaseMsgController in the destructor; the two calls must
    // stay paired.
    FMessages = AcquireMsgController();

    MakeTopControls();

    // The pane draws with the shared default styles.
    InitDefRFStyles();
    FPane = new TRFControl(this);
    // The focused item is read from its start, as a page is.
    FPane->SetShortContentAtTop(true);
    FPane->SetParent(this);
    FPane->SetAlign(alBottom);
    FPane->SetHeight(kMsgListLooks.PaneHeight);
    FPane->SetColor(clWindow);
    FSplitter = new TSplitter(this);
    FSplitter->SetParent(this);
    FSplitter->SetAlign(alBottom);

    // MakeMenu attaches its menu to the tree, and UpdateButtons reads both the tree and the person
    // filter, so the list has to be made before either of them runs.
    MakeList();

    FNewRowsTimer = std::make_unique<TTimer>(nullptr);
    FNewRowsTimer->SetEnabled(false);
    FNewRowsTimer->SetInterval(static_cast<Cardinal>(kMsgListLooks.ReloadNewDelayMs));
    FNewRowsTimer->OnTimer = TNotifyEvent(this, &TFrameViewMsg::NewRowsTimer);
    MakeMenu();

    // Connected after the timer exists, because BusMessage uses FNewRowsTimer without checking it.
    FBus = std::make_unique<TKYTEvents>();
    FBus->SetOnKYTMessage(TWMNotifyEvent(this, &TFrameViewMsg::BusMessage));
    LayoutTop();
    UpdateButtons();
}

// The top row: the send and delete buttons and the filters' person and search boxes.
void TFrameViewMsg::MakeTopControls()
{
    FTop = new TPanel(this);
    FTop->SetParent(this);
    FTop->SetAlign(alTop);
    FTop->SetBevelOuter(bvNone);
    FTop->ShowCaption = false;
    FSendBtn = new TButton(this);
    FSendBtn->SetParent(FTop);
    FSendBtn->Name = QStringLiteral("tbtnSendMsg");
    FSendBtn->SetCaption(QStringLiteral("Сообщение"));
    FSendBtn->Hint = QStringLiteral("Послать сообщение");
    FSendBtn->OnClick = TNotifyEvent(this, &TFrameViewMsg::ButtonClick);
    FDelBtn = new TButton(this);
    FDelBtn->SetParent(FTop);
    FDelBtn->Name = QStringLiteral("tbtnDelMsg");
    FDelBtn->SetCaption(QStringLiteral("Удалить"));
    FDelBtn->Hint = QStringLiteral("Удалить сообщение");
    FDelBtn->OnClick = TNotifyEvent(this, &TFrameViewMsg::ButtonClick);
    FUserCheck = new TCheckBox(this);
    FUserCheck->SetParent(FTop);
    FUserCheck->Name = QStringLiteral("cbElement");
    FUserCheck->SetCaption(QStringLiteral("Сотрудник"));
    FSearchCheck = new TCheckBox(this);
    FSearchCheck->SetParent(FTop);
    FSearchCheck->Name = QStringLiteral("cbSearch");
    FSearchCheck->SetCaption(QStringLiteral("Поиск"));
    FSearchEdit = new TEdit(this);
    FSearchEdit->SetParent(FTop);
    FSearchEdit->Name = QStringLiteral("edSearch");
}

// The list of messages with its columns, and the filters that narrow it.
void TFrameViewMsg::MakeList()
{
    FTree = new TMsgListTree(this);
    FTree->SetParent(this);
    FTree->SetAlign(alClient);
    FTree->Name = QStringLiteral("VTree");
    // The positions in this table are the mlc column indexes used by GetText, PaintText and the
    // click handlers, so the entries must stay in the order of those constants.
    static const TFlatListColumn kColumns[mlcCount] = { // static: constant
        {u"=", 20, u"Принадлежность сообщения"},
        {u"Время", 45, u"Время написания сообщения"},
        {u"Дата", 63, u"Дата написания сообщения"},
        {u"Сотрудник", 87, u"Сотрудник"},
        {u"Организация", 90, u"Организация сотрудника, пославшего сообщение"},
        {u"Сообщение", 538, u"Текст сообщения"},
    };
    // The organisation stays hidden: the column is kept for the stored layouts.
    SetupFlatList(FTree, {kColumns, mlcCount, mlcOrganisation, mlcMessage, mlcDate, kMsgListLooks.NodeHeight,
                          kMsgListLooks.EmptyCaption});
    FTree->Header().Columns()[mlcDirection]->Alignment = 2;
    // The narrow columns take at least their caption and a usual first and last name, in
    // the font this desktop draws with.
    FitColumnsToBoldSamples(FTree, {{mlcTime, QStringLiteral("Время")},
                                    {mlcDate, QStringLiteral("00.00.00")},
                                    {mlcUser, QStringLiteral("Петрова Мария")}});
    FTree->OnGetText = TVSTGetTextEvent(this, &TFrameViewMsg::GetText);
    FTree->OnPaintText = TVTPaintText(this, &TFrameViewMsg::PaintText);
    FTree->OnFocusChanged = TVTFocusChangeEvent(this, &TFrameViewMsg::FocusChanged);
    FTree->OnHeaderClick = TVTHeaderClickEvent(this, &TFrameViewMsg::HeaderClick);
    FTree->OnNodeDblClick = TVTNodeClickEvent(this, &TFrameViewMsg::NodeDblClick);

    // FFilters owns the filters; FUserFilter and FSearchFilter are plain pointers into it and are
    // valid only as long as it lives.
    FFilters = std::make_unique<TFilterList>();
    FUserFilter = FFilters->AddFilter(std::make_unique<TOneElementFilter>(QStringLiteral("element")));
    FUserFilter->SetCheckBox(FUserCheck);
    FSearchFilter = FFilters->AddFilter(std::make_unique<TSearchFilter>(QStringLiteral("search")));
    FSearchFilter->SetCheckBox(FSearchCheck);
    FSearchFilter->SetEdit(FSearchEdit);
    FSearchFilter->FocusedControl = FTree;
    // Connected last, when both filters have their controls, so a handler run finds FUserFilter
    // and FSearchFilter already set.
    FFilters->OnApplyFilterList = TNotifyEvent(this, &TFrameViewMsg::FiltersApplied);
}

namespace {

// Looks through the top level of the menu only and compares names exactly. It returns nullptr when
// nothing matches, which MenuPopup checks before it uses an item.
TMenuItem *MsgListMenuItem(TPopupMenu *aMenu, const QString &aName)
{
    for (Integer i = 0; i < aMenu->Items()->Count(); ++i)
        if (aMenu->Items()->Items(i)->Name == aName)
            return aMenu->Items()->Items(i);
    return nullptr;
}

} // namespace

void TFrameViewMsg::MakeMenu()
{
    // The list's menu: the actions on the row's person (bound to their named actions as it
    // opens: an action nobody offers hides its item), what is done to the selected rows, and
    // the filters' reset.
    FMenu = new TPopupMenu(this);
    FMenu->Name = QStringLiteral("pMenuAll");
    const auto addItem = [this](const QString &aName, const QString &aCaption, TShortCut aShortCut) {
        auto *item = new TMenuItem(FMenu);
        item->Name = aName;
        item->SetCaption(aCaption);
        item->SetShortCut(aShortCut);
        // A caption of "-" makes a divider, which gets no handler. For the others MenuClick goes
        // by the item's Name, so a name changed here must be changed there as well.
        if (aCaption != QStringLiteral("-"))
            item->OnClick = TNotifyEvent(this, &TFrameViewMsg::MenuClick);
        FMenu->Items()->Add(item);
        return item;
    };
    // These items start hidden and without a caption. MenuPopup finds them by the same names in
    // its own table and links them to actions when the menu opens.
    for (const char *name : {"miSendMsg", "miViewHisMes", "miNotifyAboutUserReadAllMyMsgs"})
        addItem(QLatin1String(name), QString(), scNone)->SetVisible(false);
    addItem(QStringLiteral("N1"), QStringLiteral("-"), scNone);
    for (const char *name : {"miCallTo", "miEmailTo", "miCopyEmail"})
        addItem(QLatin1String(name), QString(), scNone)->SetVisible(false);
    addItem(QStringLiteral("MISpliterMsg"), QStringLiteral("-"), scNone);
    FMiDelMsg = addItem(QStringLiteral("miDelMsg"), QStringLiteral("Скрыть сообщение"), ShortCut(VK_DELETE, ssAlt));
    addItem(QStringLiteral("MISpliterDelMsg"), QStringLiteral("-"), scNone);
    FMiExport = addItem(QStringLiteral("miExportMsgs"), QStringLiteral("Экспорт выделенных сообщений"), scNone);
    FMiCopy = addItem(QStringLiteral("miCopyMsgsToClipboard"), QStringLiteral("Копировать выделенные сообщения"),
                      ShortCut('C', ssCtrl));
    addItem(QStringLiteral("miExportMsgsSeparator"), QStringLiteral("-"), scNone);
    addItem(QStringLiteral("miCancelFilters"), QStringLiteral("Отменить все фильтры"), ShortCut(kMsgListKeyF9, 0));
    addItem(QStringLiteral("MISpliterCancelFilters"), QStringLiteral("-"), scNone);
    addItem(QStringLiteral("miShowInfo"), QString(), scNone)->SetVisible(false);
    FMenu->OnPopup = TNotifyEvent(this, &TFrameViewMsg::MenuPopup);
    FTree->SetPopupMenu(FMenu);
}

TFrameViewMsg::~TFrameViewMsg()
{
    // The bus goes first, then the timer: a message that came in between would otherwise make
    // BusMessage use a timer that no longer exists.
    FBus.reset();
    FNewRowsTimer.reset();
    if (FTree)
        FTree->OnFocusChanged = TVTFocusChangeEvent();
    FFilters.reset();
    FMessages = nullptr;
    ReleaseMsgController();
}

// The catalogue client has to be given before the list is activated: ReadRow looks up each row's
// person through it, and rows read without it show a bare number for the name.
void TFrameViewMsg::InitFrame(TBaseCatalogClient *aCatalogClient)
{
    FCatalogClient = aCatalogClient;
    SetActive(false);
}

void TFrameViewMsg::SetUserPicker(TWinControl *aControl, TFilterElementPicker *aPicker)
{
    // The picker can be set only once. Later calls, and calls missing either the control or its
    // picker interface, change nothing.
    if (!aControl || !aPicker || FUserPicker)
        return;
    FUserPicker = aControl;
    FUserPicker->Name = QStringLiteral("CatMsgUser");
    FUserPicker->Hint = QStringLiteral("Показать сообщения от Сотрудника/Организации");
    FUserPicker->ShowHint = true;
    FUserPicker->SetParent(FTop);
    // The edit shows the chosen colleague; the box only switches the filter.
    FUserCheck->SetCaption(QString());
    FUserFilter->SetCatView(aPicker);
    LayoutTop();
}

void TFrameViewMsg::Resize()
{
    TCustomPanel::Resize();
    LayoutTop();
}

void TFrameViewMsg::LayoutTop()
{
    // A resize may come before the top row has been built, so the layout waits until its first and
    // last controls exist.
    if (!FTop || !FSearchEdit)
        return;
    const Integer ppi = CurrentPPI();
    const Integer margin = ScaleFrom96(ppi, 4);
    const Integer gap = ScaleFrom96(ppi, 6);
    const Integer h = ScaleFrom96(ppi, 22);
    FTop->SetHeight(h + 2 * margin);
    Integer x = margin;
    for (TButton *b : {FSendBtn, FDelBtn}) {
        b->SetBounds(x, margin, ScaleFrom96(ppi, 76), h);
        x += b->Width() + gap;
    }
    // The picker and the search field share what the row has left; each keeps a usable
    // minimum, and neither runs past the right edge while the row is wide enough for both.
    const Integer searchCheck = ScaleFrom96(ppi, 64);
    const Integer wide = ScaleFrom96(ppi, 180), narrow = ScaleFrom96(ppi, 90);
    const Integer userCheck = ScaleFrom96(ppi, FUserPicker ? 20 : 150);
    // What is left for the fields once the fixed parts are taken off. At 96 dpi with a picker, x
    // is 168 here, so a width of 562 leaves 562-4-168-20-6-64 = 300, or 150 for each field.
    const Integer room = ClientWidth() - margin - x - userCheck - gap - searchCheck;
    const Integer fields = FUserPicker ? 2 : 1;
    // The clamp keeps a field between 90 and 180 at 96 dpi. If the share falls below the minimum,
    // the field keeps the minimum and the row runs past the right edge.
    const Integer each = std::clamp<Integer>(room / fields, narrow, wide);
    FUserCheck->SetBounds(x, margin, userCheck, h);
    x += FUserCheck->Width();
    if (FUserPicker) {
        FUserPicker->SetBounds(x, margin, each, h);
        x += FUserPicker->Width();
    }
    x += gap;
    FSearchCheck->SetBounds(x, margin, searchCheck, h);
    x += FSearchCheck->Width();
    FSearchEdit->SetBounds(x, margin, each, h);
}

// Takes the present state of the sort order and the filters. ReloadAll uses it as it is, while
// ReloadNew adds a date limit and its own order. An active person filter without a fitting element
// leaves UserIDs empty, which the SQL turns into a search for user 0.
TMsgListQuery TFrameViewMsg::CurrentQuery() const
{
    TMsgListQuery q;
    q.Order = FOrder;
    q.Descending = FDescending;
    q.SearchActive = FSearchFilter->Active();
    q.SearchText = FSearchFilter->Text();
    q.UsersActive = FUserFilter->Active();
    if (q.UsersActive) {
        TBaseElement *e = FUserFilter->Element();
        // A department's people come from the catalogue view's picker; without it only a
        // person is matched, and a department matches nobody.
        if (e && e->CatID() == kUsersCatalogID)
            q.UserIDs.push_back(e->ElID());
    }
    return q;
}

// Activation needs an open database. When it is closed, a request to activate goes on to the
// clearing below, and the frame stays inactive and empty.
void TFrameViewMsg::SetActive(bool aValue)
{
    const bool open = FMessages && TADOSimpleBridge::GetIsOpened(FMessages->Bridge());
    if (aValue && open) {
        FActive = true;
        ReloadAll();
        return;
    }
    FHasLast = false;
    // Cleared before the filters are cancelled, so that a FiltersApplied caused by the cancelling
    // finds the frame inactive and ReloadAll returns at once.
    FActive = false;
    // The nodes point into FRows, so they are removed before the rows they point to.
    FTree->Clear();
    FRows.clear();
    FCursorPos = 0;
    FCursorEnded = true;
    FFilters->BeginUpdate();
    FFilters->CancelAllFilters();
    FFilters->EndUpdate();
}

// Only remembers the message. The next load looks for it if no row has the focus, so call this
// before SetActive(true) to open the list at that message.
void TFrameViewMsg::SetLastFocused(Cardinal aSerID, Cardinal aNumID)
{
    FLastSerID = aSerID;
    FLastNumID = aNumID;
    FHasLast = true;
}

// Starts the list over for the present filters and order; does nothing while the frame is
// inactive. The last focused message is remembered by its ids and not by its node, so LoadNextPage
// can find it again among the new rows.
void TFrameViewMsg::ReloadAll()
{
    if (!FActive)
        return;
    QElapsedTimer timer;
    timer.start();
    try {
        // Taken from the message store and not from the loaded rows: in ascending date order the
        // first page holds the oldest messages, and their dates would make ReloadNew fetch nearly
        // the whole history.
        FMaxDate = FMessages->DBLastRcvMsgTime();
        FTree->BeginUpdate();
        FTree->Clear();
        FRows.clear();
        FTree->EndUpdate();
        FQuery = BuildMsgListQuery(CurrentQuery());
        FCursorPos = 0;
        FCursorEnded = false;
        LoadNextPage();
        Log(QStringLiteral("ReloadAll %1 ms.").arg(timer.elapsed()));
    } catch (...) {
        // Forgets the remembered row, so that the next reload begins with an ordinary page and no
        // search for it.
        FHasLast = false;
        LogException(QStringLiteral("ReloadAll ERROR "), std::current_exception(), QString());
    }
    // A row focused during the load is brought into view. Without one, a descending load shows the
    // bottom of the list, because AddRow has put the first row of the query there.
    if (PVirtualNode focused = FTree->FocusedNode())
        FTree->ScrollIntoView(focused, false);
    else if (FDescending && FTree->GetLast())
        FTree->ScrollIntoView(FTree->GetLast(), false);
}

TMsgListRow TFrameViewMsg::ReadRow(const TBridgeRow &aRow)
{
    TMsgListRow row;
    // The ids and the date are unsigned, so they are parsed through a 64-bit number, which holds
    // values too large for a signed 32-bit field. Text that is not a number gives 0.
    row.SerID = static_cast<Cardinal>(aRow.GetStrField(0).toLongLong());
    row.NumID = static_cast<Cardinal>(aRow.GetStrField(1).toLongLong());
    row.UserID = aRow.GetIntField(2);
    row.Direction = aRow.GetIntField(3);
    row.DateUts = static_cast<Cardinal>(aRow.GetStrField(4).toLongLong());
    // This is the shortened plain text for the list column. Whatever needs the message as stored
    // calls FullContent.
    row.Msg = BBCodeToPlainText(aRow.GetStrField(5), kMsgListLooks.PlainLength, true);
    if (FCatalogClient && row.UserID > 0)
        row.Element = FCatalogClient->GetElementByID(row.UserID, kUsersCatalogID);
    return row;
}

// Stores a copy of the row and gives the node a pointer to it. With aOnTop each row goes above the
// earlier ones, so a query that yields 30, 20, 10 is listed as 10, 20, 30 from top to bottom.
PVirtualNode TFrameViewMsg::AddRow(const TMsgListRow &aRow, bool aOnTop)
{
    // Each row is allocated on its own, so the pointers held by the nodes stay good when the
    // vector grows and moves its elements.
    FRows.push_back(std::make_unique<TMsgListRow>(aRow));
    TMsgListRow *stored = FRows.back().get();
    PVirtualNode node = aOnTop && FTree->GetFirst() ? FTree->InsertNode(FTree->GetFirst(), amInsertBefore, stored)
                                                    : FTree->AddChild(nullptr, stored);
    FMaxDate = std::max(FMaxDate, aRow.DateUts);
    return node;
}

// Reads on from FCursorPos until a page of rows has been added or the query runs out. FLoading
// stops a scroll caused by the added rows from starting a second load inside the first.
void TFrameViewMsg::LoadNextPage()
{
    if (!FActive || FCursorEnded || FLoading || !FMessages || !TADOSimpleBridge::GetIsOpened(FMessages->Bridge()))
        return;
    FLoading = true;
    Integer loaded = 0;
    PVirtualNode lastNode = nullptr;
    // One screen of rows, counted from the list's height (it may be empty now).
    const Integer rowsHeight = FTree->ClientHeight() - FTree->Header().Height();
    // With 400 pixels for the rows and nodes 20 high this is 400/20+1 = 21; the extra one covers a
    // partly visible row. The lower bounds guard against a negative height and a division by zero.
    const Integer screen = std::max<Integer>(rowsHeight, 0) / std::max<Integer>(FTree->DefaultNodeHeight(), 1) + 1;
    // Looking for the last focused row, the page goes on until it is found, then a screen.
    bool seeking = FHasLast && !FTree->FocusedNode();
    Integer target = kMsgListLooks.PageRows;
    PVirtualNode found = nullptr;
    FTree->BeginUpdate();
    try {
        // While seeking, the row count does not stop the loop: it ends when the row is found or
        // the query runs out. A remembered message that the filters exclude therefore makes it
        // read the whole result.
        while (!FCursorEnded && (seeking || loaded < target)) {
            const Integer want = seeking ? kMsgListLooks.PageRows : target - loaded;
            std::vector<TMsgListRow> rows;
            TSQLCommand page = FQuery;
            page.SQL += QStringLiteral(" LIMIT ? OFFSET ?");
            // The limits are added to a copy, so FQuery stays the same for every page. Their
            // values go last because their placeholders come after those of the WHERE clause.
            page.Params << want << FCursorPos;
            FMessages->Bridge()->ForEachRow(page, [&](const TBridgeRow &r) {
                rows.push_back(ReadRow(r));
                return true;
            });
            // Fewer rows than asked for means the query has no more. A result that ends exactly on
            // a page boundary is noticed only by the next read, which comes back empty.
            if (static_cast<Integer>(rows.size()) < want)
                FCursorEnded = true;
            for (const TMsgListRow &row : rows) {
                if (!seeking && loaded >= target) {
                    // The rest of the read stays in the cursor for the next page.
                    FCursorEnded = false;
                    break;
                }
                lastNode = AddRow(row, FDescending);
                ++loaded;
                // Counts only the rows really added. After an error or an early stop, the next
                // page starts right behind the last row in the list.
                ++FCursorPos;
                if (seeking && row.SerID == FLastSerID && row.NumID == FLastNumID) {
                    found = lastNode;
                    seeking = false;
                    // If PageRows were 100 and the row were found as number 250 with a screen of
                    // 21, loading would stop at 271. Found as number 30, it would still fill the
                    // usual 100.
                    target = std::max(kMsgListLooks.PageRows, loaded + screen);
                }
            }
        }
    } catch (...) {
        // The error is logged and goes no further, so the code below still ends the tree update
        // and resets FLoading. Left set, that flag would block all later pages.
        LogException(QStringLiteral("TFrameViewMsg.DBLoadNextPage "), std::current_exception(),
                     QStringLiteral("TFrameViewMsg.DBLoadNextPage except loaded=%1 need=%2").arg(loaded).arg(kMsgListLooks.PageRows));
    }
    FTree->EndUpdate();
    if (found) {
        FTree->SetFocusedNode(found);
        FTree->SetSelected(found, true);
        if (FTree->CanFocus())
            FTree->SetFocus();
    }
    if (loaded == 1 && lastNode && FFilters->IsAnyFilterActive()) {
        FTree->SetFocusedNode(lastNode);
        FTree->SetSelected(lastNode, true);
    }
    FLoading = false;
}

void TFrameViewMsg::Scrolled()
{
    if (!FActive || FLoading || FCursorEnded || !FTree->GetFirst())
        return;
    const Integer visible = FTree->ClientHeight();
    const Integer total = FTree->RowsHeight();
    const Integer offset = FTree->OffsetY();
    // OffsetY goes negative as the list moves down, so total + offset is the height from the top
    // of the view to the end of the rows. With a view of 400, 2000 of rows and an offset of -1300,
    // 700 is left, less than 800, and a page is loaded.
    if (!FDescending) {
        if (total + offset < 2 * visible)
            LoadNextPage();
        return;
    }
    // In a descending load the older rows are added at the top, so the distance above the view is
    // what counts: a view of 400 loads when less than 200 is left above it.
    if (-offset < visible / 2) {
        const Integer before = FTree->RowsHeight();
        // If the offset was -150 and the new rows add 2000 of height above, it has to become -2150
        // for the same rows to stay in view.
        LoadNextPage();
        // The rows on screen stay where they were.
        FTree->SetOffsetY(offset - (FTree->RowsHeight() - before));
    }
}

// Adds messages newer than FMaxDate without rebuilding the list, so the focus and the scroll
// position are not reset. The query starts from CurrentQuery, so the filters apply to the new rows
// too.
void TFrameViewMsg::ReloadNew()
{
    if (!FActive || !FMessages || !TADOSimpleBridge::GetIsOpened(FMessages->Bridge()))
        return;
    try {
        TMsgListQuery q = CurrentQuery();
        q.HasMinDate = true;
        // The SQL compares with a strict "greater than", so the rows that set FMaxDate are not
        // fetched and listed a second time.
        q.MinDate = FMaxDate;
        // Oldest first, so that each new row lands next to the one before it.
        q.Descending = false;
        q.Order = mloDate;
        std::vector<TMsgListRow> rows;
        // The rows are collected first and added afterwards, so an error during the read leaves
        // the tree as it was.
        FMessages->Bridge()->ForEachRow(BuildMsgListQuery(q), [&](const TBridgeRow &r) {
            rows.push_back(ReadRow(r));
            return true;
        });
        FTree->BeginUpdate();
        for (const TMsgListRow &row : rows) {
            // The list reads oldest to newest from top to bottom in either order of loading.
            FRows.push_back(std::make_unique<TMsgListRow>(row));
            FTree->AddChild(nullptr, FRows.back().get());
            FMaxDate = std::max(FMaxDate, row.DateUts);
        }
        FTree->EndUpdate();
    } catch (...) {
        LogException(QStringLiteral("TFrameViewMsg.ReloadNew "), std::current_exception(), QString());
    }
}

void TFrameViewMsg::BusMessage(TComponent *, TMessage &aMessage)
{
    const bool stored = aMessage.Msg == RM_ON_NEW_MSG_IN_HISTORY && aMessage.LParam == 0;
    const bool synched = aMessage.Msg == RM_HISTORY_SYNCH_DONE && aMessage.WParam > 0;
    if ((stored || synched) && FActive) {
        // Switching the timer off and on starts its interval again. A burst of messages therefore
        // leads to one ReloadNew, after the last of them.
        FNewRowsTimer->SetEnabled(false);
        FNewRowsTimer->SetEnabled(true);
    }
}

void TFrameViewMsg::NewRowsTimer(TComponent *)
{
    // The timer would otherwise fire again and again; stopped here, it waits for the next bus
    // message.
    FNewRowsTimer->SetEnabled(false);
    ReloadNew();
}

// Sets the direction in which the query is read, and always returns to date order. A true value
// reads the newest messages first, but AddRow then builds the list upwards, so the newest still
// end up at the bottom.
void TFrameViewMsg::SetNewItemsOnTop(bool aValue)
{
    if (aValue == FDescending)
        return;
    FDescending = aValue;
    FOrder = mloDate;
    FTree->Header().SetSortColumn(mlcDate);
    FTree->Header().SetSortDirection(FDescending ? sdDescending : sdAscending);
    ReloadAll();
}

void TFrameViewMsg::ChooseElement(TBaseElement *aElement)
{
    // The filter changes are bracketed so that they are applied together and no half-changed state
    // is loaded. A null element leaves all the filters off and shows everyone.
    FFilters->BeginUpdate();
    FFilters->CancelAllFilters();
    if (aElement) {
        FUserFilter->SetElement(aElement);
        FUserFilter->SetAllow(true);
        // Without a picker the check box is the only place that can show whose messages are
        // listed, so its caption takes the name.
        if (!FUserPicker)
            FUserCheck->SetCaption(aElement->ViewName());
    } else if (!FUserPicker) {
        FUserCheck->SetCaption(QStringLiteral("Сотрудник"));
    }
    FOrder = mloDate;
    FTree->Header().SetSortColumn(mlcDate);
    FTree->Header().SetSortDirection(FDescending ? sdDescending : sdAscending);
    // Called even when the filters end up as they were, because the sort order has been reset
    // above as well.
    FFilters->Changed();
    FFilters->EndUpdate();
}

TBaseElement *TFrameViewMsg::Element() const
{
    return FUserFilter->Active() ? FUserFilter->Element() : nullptr;
}

void TFrameViewMsg::CancelFilters()
{
    FFilters->CancelAllFilters();
}

// Must be paired with EndFilterUpdate, so that a caller can change several filters as one step.
void TFrameViewMsg::BeginFilterUpdate()
{
    FFilters->BeginUpdate();
}

void TFrameViewMsg::EndFilterUpdate()
{
    FFilters->EndUpdate();
}

void TFrameViewMsg::ShowSearch(const QString &aText)
{
    FSearchFilter->SetText(aText);
    FSearchFilter->SetAllow(true);
    if (FSearchEdit->CanFocus())
        FSearchEdit->SetFocus();
    // With the text selected, the next thing typed replaces it.
    FSearchEdit->SelectAll();
}

void TFrameViewMsg::FiltersApplied(TComponent *)
{
    ReloadAll();
    // The send button depends on the filtered person as well as on the focused row, so it is
    // worked out again after the list has been reloaded.
    UpdateButtons();
}

const TMsgListRow *TFrameViewMsg::Row(PVirtualNode aNode) const
{
    // A node's data is a slot holding a pointer to the row, hence the double pointer. The result
    // belongs to FRows and is good only until the list is cleared.
    TMsgListRow **data = aNode ? FTree->GetNodeData<TMsgListRow *>(aNode) : nullptr;
    return data ? *data : nullptr;
}

void TFrameViewMsg::GetMsgIds(PVirtualNode aNode, Int64 &aSerID, Int64 &aNumID) const
{
    const TMsgListRow *row = Row(aNode);
    // The ids are unsigned, so once widened to 64 bits no real id can equal -1, and callers can
    // tell "no row" from an id of 0.
    aSerID = row ? static_cast<Int64>(row->SerID) : -1;
    aNumID = row ? static_cast<Int64>(row->NumID) : -1;
}

// Falls back to the user's number when the catalogue gave no element for the row, so the column
// never fails on an unknown person.
QString TFrameViewMsg::UserName(const TMsgListRow &aRow) const
{
    return aRow.Element ? aRow.Element->ViewName() : QString::number(aRow.UserID);
}

QString TFrameViewMsg::OwnName() const
{
    if (FCatalogClient)
        if (TBaseElement *me = FCatalogClient->GetElementByID(FCatalogClient->CurrentUserID(), kUsersCatalogID))
            return me->ViewName();
    return QStringLiteral("Я");
}

void TFrameViewMsg::GetText(TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType, QString &aText)
{
    const TMsgListRow *row = Row(aNode);
    if (!row) {
        aText.clear();
        return;
    }
    const bool out = row->Direction == kMsgListSent;
    const QDateTime when = QDateTime::fromSecsSinceEpoch(row->DateUts).toLocalTime();
    switch (aColumn) {
    case mlcDirection:
        aText = out ? QStringLiteral("=") : QString();
        break;
    case mlcTime:
        aText = when.toString(QStringLiteral("hh:mm"));
        break;
    case mlcDate:
        aText = when.toString(QStringLiteral("dd.MM.yy"));
        break;
    case mlcUser:
        // The mark tells the direction within the name column: a message sent to Петрова Мария
        // shows as "> Петрова Мария", one received from her without the mark.
        aText = (out ? QStringLiteral("> ") : QString()) + UserName(*row);
        break;
    case mlcMessage:
        aText = row->Msg;
        break;
    // The organisation column ends up here and stays empty.
    default:
        aText.clear();
    }
}

void TFrameViewMsg::PaintText(TBaseVirtualTree *, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType)
{
    const TMsgListRow *row = Row(aNode);
    // Selected rows keep the colours the tree gives them, so that the text stays readable on the
    // selection background.
    if (!row || FTree->Selected(aNode))
        return;
    const bool out = row->Direction == kMsgListSent;
    if (aColumn == mlcUser || aColumn == mlcOrganisation)
        aCanvas.Font().SetColor(out ? kMsgListLooks.OutgoingUserColor : kMsgListLooks.IncomingUserColor);
    else if (out)
        aCanvas.Font().SetColor(kMsgListLooks.OutgoingTextColor);
}

void TFrameViewMsg::HeaderClick(TVTHeader *, const TVTHeaderHitInfo &aInfo)
{
    if (aInfo.Button != mbLeft)
        return;
    TMsgListOrder order;
    switch (aInfo.Column) {
    case mlcDate:
        order = mloDate;
        break;
    case mlcUser:
        order = mloUser;
        break;
    case mlcMessage:
        order = mloContent;
        break;
    default:
        // The time is part of the date's order: its header does not sort.
        return;
    }
    TVTHeader &header = FTree->Header();
    // A second click on the sorted column turns the direction round; a click on another column
    // keeps the present direction and changes only the order.
    if (header.SortColumn() == aInfo.Column)
        FDescending = !FDescending;
    FOrder = order;
    header.SetSortColumn(aInfo.Column);
    header.SetSortDirection(FDescending ? sdDescending : sdAscending);
    ReloadAll();
}

void TFrameViewMsg::NodeDblClick(TBaseVirtualTree *, const THitInfo &aInfo)
{
    const TMsgListRow *row = Row(aInfo.HitNode);
    if (!row || !row->Element)
        return;
    if (aInfo.HitColumn == mlcUser)
        RunExActionForElement(QStringLiteral("actRunInformationByElement"), row->Element, 0, 0);
    else if (aInfo.HitColumn == mlcMessage)
        RunExActionForElement(QStringLiteral("actSendMessage"), row->Element, static_cast<Integer>(row->SerID),
                              static_cast<Integer>(row->NumID));
}

// Reads the stored text by both ids. It returns an empty string when the database is closed or the
// message is no longer there; a database error may still throw, so FocusChanged calls it inside
// its try block.
QString TFrameViewMsg::FullContent(const TMsgListRow &aRow) const
{
    if (!FMessages || !TADOSimpleBridge::GetIsOpened(FMessages->Bridge()))
        return QString();
    return FMessages->Bridge()->ExecuteGetOneStr(QStringLiteral("SELECT MSG_CONTENT FROM MSGS WHERE MSG_SER_ID=? AND MSG_NUM_ID=?"),
                                                 QString(), {static_cast<qlonglong>(aRow.SerID), static_cast<qlonglong>(aRow.NumID)});
}

void TFrameViewMsg::FocusChanged(TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex)
{
    UpdateButtons();
    FPane->BeginUpdate();
    try {
        FPane->Items()->Clear();
        // Only a real row updates the remembered ids. When the focus goes to nothing, as when the
        // list is cleared for a reload, the old ids remain for LoadNextPage to look for.
        if (const TMsgListRow *row = Row(aNode)) {
            FLastSerID = row->SerID;
            FLastNumID = row->NumID;
            FHasLast = true;
            const TRFDefStyleIds &def = DefRFStyleIds();
            TRFItems *para = FPane->Items()->AddParagraph(0);
            const QString text = FullContent(*row);
            if (text.isEmpty())
                para->AddText(QStringLiteral(" "), def.DefTextBlack, -1, true);
            else
                AddTextWithLinks(para, text, def.DefTextBlack, true, false, -1, false);
        }
    } catch (...) {
        LogException(QStringLiteral("TFrameViewMsg.FocusChanged "), std::current_exception(), QString());
    }
    FPane->EndUpdate();
    FPane->ScrollTo(0);
}

void TFrameViewMsg::UpdateButtons()
{
    const bool focused = Row(FTree->FocusedNode()) != nullptr;
    TBaseElement *e = FUserFilter->Active() ? FUserFilter->Element() : nullptr;
    // Sending needs only a person, so an active filter on someone from the users catalogue is
    // enough without a focused row. Deleting needs the row itself.
    FSendBtn->SetEnabled(focused || (e && e->CatID() == kUsersCatalogID));
    FDelBtn->SetEnabled(focused);
}

void TFrameViewMsg::ButtonClick(TComponent *aSender)
{
    if (aSender == FSendBtn)
        SendMsg();
    else if (aSender == FDelBtn)
        HideSelected();
}

void TFrameViewMsg::MenuPopup(TComponent *)
{
    // The row's person, else the person the list is filtered to, is what the actions act on.
    const TMsgListRow *focusedRow = Row(FTree->FocusedNode());
    // The filtered person is used only when no row has the focus. A focused row whose person is
    // unknown gives no target, so an action cannot reach somebody other than the row's person.
    TBaseElement *target = focusedRow ? focusedRow->Element : Element();
    try {
        // The element is set before the items are linked, because what the actions offer depends
        // on the person.
        SetExActionElement(target);
        const struct
        {
            const char *Item, *Action;
        } kActionItems[] = {{"miSendMsg", "actSendMessage"},
                            {"miViewHisMes", "actViewHistoryFrom"},
                            {"miNotifyAboutUserReadAllMyMsgs", "actNotifyAboutUserReadAllMyMsgs"},
                            {"miEmailTo", "actSendEmail"},
                            {"miCopyEmail", "actCopyEmail"},
                            {"miShowInfo", "actRunInformationByElement"}};
        for (const auto &a : kActionItems)
            if (TMenuItem *item = MsgListMenuItem(FMenu, QLatin1String(a.Item)))
                LinkExActionToMenuItem(QLatin1String(a.Action), item);
        // A call is offered by whoever claims it for the person (the phone, when there is one).
        if (TMenuItem *call = MsgListMenuItem(FMenu, QStringLiteral("miCallTo"))) {
            call->SetVisible(target != nullptr);
            RunExActionDetectForMenuItem(QStringLiteral("actCallToElement"), call);
        }
    } catch (...) {
        LogException(QStringLiteral("TFrameViewMsg.MenuPopup"), std::current_exception(), this);
    }
    // This part is outside the try block, so the row items and the dividers are brought up to date
    // even if linking an action failed.
    const bool focused = focusedRow != nullptr;
    FMiDelMsg->SetEnabled(focused);
    FMiExport->SetEnabled(focused);
    FMiCopy->SetEnabled(focused);
    // Comes last, since which dividers are needed depends on which items the steps above have left
    // visible.
    ShowDividersBetweenShownGroups(FMenu->Items());
}

void TFrameViewMsg::MenuClick(TComponent *aSender)
{
    auto *item = dynamic_cast<TMenuItem *>(aSender);
    if (!item)
        return;
    if (item->Name == QStringLiteral("miDelMsg"))
        HideSelected();
    else if (item->Name == QStringLiteral("miCopyMsgsToClipboard"))
        CopySelectedToClipboard();
    else if (item->Name == QStringLiteral("miExportMsgs"))
        ExportSelectedAsked();
    else if (item->Name == QStringLiteral("miCancelFilters"))
        CancelFilters();
}

void TFrameViewMsg::SendMsg()
{
    TBaseElement *target = nullptr;
    if (const TMsgListRow *row = Row(FTree->FocusedNode()))
        target = row->Element;
    else
        target = Element();
    if (target)
        RunExActionForElement(QStringLiteral("actSendMessage"), target, 0, 0);
}

// Deletes the selected messages from the history after an optional question. The nodes are only
// made invisible and their rows stay in FRows, so code that walks the tree or the selection has to
// check IsVisible.
void TFrameViewMsg::HideSelected()
{
    // A copy of the selection is taken, because the loop below deselects nodes as it goes.
    std::vector<PVirtualNode> selected = FTree->GetSortedSelection();
    if (selected.empty())
        return;
    // The question is asked unless the stored setting says otherwise, so a setting that cannot be
    // read does not lead to a silent deletion.
    bool ask = true;
    try {
        TIniFileEx *ini = AcquireIniFileEx();
        ask = ini->reStoreBoolSetting(QStringLiteral("ChShowWarningDelMsg"), true);
        ReleaseIniFileEx();
    } catch (...) {
        LogException(QStringLiteral("TFrameViewMsg.HideSelected"), std::current_exception(), this);
    }
    if (ask) {
        const QString question = selected.size() == 1 ? QStringLiteral("Скрыть выделенное сообщение?")
                                                 : QStringLiteral("Скрыть выделенные сообщения?");
        std::unique_ptr<TMessageForm> box(CreateMessageDlgForm(ParentForm(), question, mtWarning, mbYesNo, false, false));
        box->SetCaption(QStringLiteral("Внимание"));
        if (box->ShowModal() != mrYes)
            return;
    }
    PVirtualNode focused = FTree->FocusedNode();
    for (PVirtualNode node : selected) {
        const TMsgListRow *row = Row(node);
        if (!row || !FMessages)
            continue;
        // A row is hidden and its status sent only when the deletion succeeded; one that failed
        // stays visible and selected.
        if (FMessages->DBDeleteMsg(row->SerID, row->NumID, false)) {
            FTree->SetSelected(node, false);
            FTree->SetIsVisible(node, false);
            FMessages->SendSerStatus(static_cast<Integer>(row->SerID), static_cast<Integer>(row->NumID),
                                     kMsgListDeletedStatus);
        }
    }
    // The next row the user sees after the one he stood on, else the one before it.
    PVirtualNode next = nullptr;
    // With rows A, B, C, D and the focus on B, hiding B and C moves the focus to D. If D is hidden
    // too, the second loop goes back to A, and with nothing left visible the focus is cleared.
    if (focused) {
        for (PVirtualNode n = FTree->GetNext(focused); n && !next; n = FTree->GetNext(n))
            if (FTree->IsVisible(n))
                next = n;
        for (PVirtualNode n = FTree->GetPrevious(focused); n && !next; n = FTree->GetPrevious(n))
            if (FTree->IsVisible(n))
                next = n;
    }
    if (next) {
        FTree->ClearSelection();
        FTree->SetFocusedNode(next);
        FTree->SetSelected(next, true);
    } else {
        FTree->SetFocusedNode(nullptr);
    }
    UpdateButtons();
}

QStringList TFrameViewMsg::SelectedLines() const
{
    QStringList lines;
    // Taken once, so that all the lines agree on which day is today even if midnight passes while
    // they are built.
    const QDateTime now = QDateTime::currentDateTime();
    const QString me = OwnName();
    for (PVirtualNode node : FTree->GetSortedSelection()) {
        const TMsgListRow *row = Row(node);
        if (!row || !FTree->IsVisible(node))
            continue;
        const QString other = UserName(*row);
        const bool out = row->Direction == kMsgListSent;
        // The sender comes first: for a sent message that is the user, for a received one the
        // other person. FullContent runs one query per line, so a large selection takes as many
        // reads.
        lines << MsgListLine(now, row->DateUts, out ? me : other, out ? other : me, FullContent(*row));
    }
    return lines;
}

void TFrameViewMsg::CopySelectedToClipboard()
{
    const QString text = SelectedLines().join(QStringLiteral("\r\n"));
    // With nothing selected the clipboard keeps what it had.
    if (!text.isEmpty())
        SetClipboardText(text);
}

QString TFrameViewMsg::ExportName() const
{
    TBaseElement *e = FUserFilter->Allow() ? FUserFilter->Element() : nullptr;
    return MsgListExportName(e ? e->ViewName() : QString());
}

// Returns the full path of the file written, or an empty string on failure. The file name comes
// from the person filter.
QString TFrameViewMsg::ExportSelected(const QString &aFolder)
{
    const QString path = QDir(aFolder).filePath(ExportName());
    return ExportSelectedTo(path) ? path : QString();
}

bool TFrameViewMsg::ExportSelectedTo(const QString &aPath)
{
    QFile file(aPath);
    // An existing file of that name is emptied as soon as it is opened, before the lines are
    // gathered.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // These three bytes are the UTF-8 byte order mark, by which text editors recognise the
    // encoding of the Cyrillic text.
    QByteArray data("\xEF\xBB\xBF");
    for (const QString &line : SelectedLines())
        data += (line + QStringLiteral("\r\n")).toUtf8();
    // A write that stores fewer bytes than given, or returns -1 on error, counts as a failure.
    return file.write(data) == data.size();
}

void TFrameViewMsg::ExportSelectedAsked()
{
    // Without this check an empty selection would still produce a file, holding only the byte
    // order mark.
    if (FTree->GetSortedSelection().empty())
        return;
    AskAndSaveTextExport(Widget(), ParentForm(), QStringLiteral("SaveDialogMsg"), QStringLiteral("TXT (*.txt)"), FExportFolder,
                         ExportName(), [this](const QString &aPath) { return ExportSelectedTo(aPath); });
}
