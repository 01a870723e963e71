/*
 * Shows the history of one selected task as day blocks of message groups, read from the HISTORY
 * table page by page, with search, jumps to single messages and a panel of par labels. One load
 * step runs at a time: loadAllOrNew describes it in FRequest, runLoadingAsync reads the rows on a
 * worker, and ApplyLoaded puts them into the view on the main thread. New groups start as
 * placeholders whose text stays as XML in the message object; loadStubItemsNear fills those near a
 * given group, and drawing a placeholder starts a timer that fills more. Clear raises FGeneration,
 * which makes a load still on its way stale. Links, labels and search hits end in
 * findAndScrollToMsg, which can ask for older pages and is repeated after each one.
 */
#include "ZUD/Tasks/MonsterTaskView.h"

#include "SDK/Controls/DropTargets.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ProgressView.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFBrowser.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFPaint.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/UnitDBSystem.h"
#include "SDK/Windows/MsgSearch.h"
#include "SDK/RichView/RFOutSideControl.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskChangeRights.h"
#include "ZUD/Tasks/Data/TaskChangeText.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/TaskMsgItems.h"
#include "ZUD/Tasks/TasksServices.h"
#include "ZUD/UIServices/FeatureActions.h"
#include "platform/ui/WinMessages.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>

namespace {

// Groups filled on each side of a message.
constexpr Integer kStubFillCount = 27;
// The least height of a placeholder (96-dpi pixels).
constexpr Integer kStubMinHeight = 100;
constexpr TColor kFirstHeaderBg = TColor(0xFFF2DE);
constexpr TColor kSearchHitFrame = TColor(0xFFFF);
constexpr TColor kParPanelBg = TColor(0xD6FFDB);
constexpr TColor kWindowFrameColor = TColor(0x9E7965);
// A task in this state gets no new-message button, and makeParLabel is told of it for each par
// label.
constexpr Integer kTaskStateClosed = 3;
// The busy overlay over a view with messages shows after this wait.
constexpr Integer kBusyPostponeMs = 200;

// Scales a 96-dpi length with the item's own scaler; without an item or a scaler the value comes
// back unchanged.
Integer ViewPx(const TRFItem *aItem, Integer aValue)
{
    const TScaled *s = aItem ? aItem->Scaler() : nullptr;
    return s ? s->px(aValue) : aValue;
}

// Falls back step by step: the name in the catalog, else the number as text, else an empty string
// for id 0. User 57 that the catalog does not hold is shown as "57".
QString UserNameOf(Integer aID)
{
    TCatalogUsers *users = UsersCatalog();
    TBaseElement *el = users && aID ? users->GetElementByID(aID) : nullptr;
    return el ? el->ViewName() : (aID ? QString::number(aID) : QString());
}

// Takes seconds since 1970 in UTC and shows them in the local time of the machine, to the minute.
QString TimeText(Cardinal aDate)
{
    return QDateTime::fromSecsSinceEpoch(aDate).toLocalTime().toString(QStringLiteral("dd.MM.yy hh:mm"));
}

// The message groups of the view in order, oldest first.
std::vector<TRFTaskOneMsgItems *> AllMsgGroups(const TRFItems *aRoot)
{
    // The tree is two levels deep, days under the root and groups under a day; items of other
    // types are skipped. The index in the result therefore counts across days, which
    // loadStubItemsNear uses to find neighbours.
    std::vector<TRFTaskOneMsgItems *> groups;
    for (Integer d = 0; d < aRoot->Count(); ++d)
        if (auto *day = dynamic_cast<TRFItems *>(aRoot->GetItemByIndex(d)))
            for (Integer i = 0; i < day->Count(); ++i)
                if (auto *g = dynamic_cast<TRFTaskOneMsgItems *>(day->GetItemByIndex(i)))
                    groups.push_back(g);
    return groups;
}

} // namespace

// ---------------------------------------------------------------- message group

TRFTaskOneMsgItems::TRFTaskOneMsgItems(TRFItems *aParent, Integer aSerID, Integer aNumID, Cardinal aDate)
    : TKYTMsgItems(aParent, aSerID, aNumID)
{
    // The date belongs to the group's identity: findItemsWithID compares it together with both
    // ids.
    SetMsgDate(aDate);
    setBreakLineInfo(true, true);
}

// The base style comes first, so that the values set here win over it.
bool TRFTaskOneMsgItems::FillParaStyle(TRFParaStyle &aStyle) const
{
    TKYTMsgItems::FillParaStyle(aStyle);
    aStyle.LayoutWidth = rflFillParent;
    aStyle.LayoutHeight = rflWrapContent;
    aStyle.TextMargin = TRect(ViewPx(this, 8), ViewPx(this, 4), ViewPx(this, 8), ViewPx(this, 6));
    aStyle.BorderWidth = TRect(0, 0, 0, 1);
    aStyle.BorderColor = TColor(0xE0E0E0);
    // A placeholder holds just a short caption. The least height limits how many of them fit on
    // one screen before they are filled.
    if (IsStub())
        aStyle.MinHeight = ViewPx(this, kStubMinHeight);
    return true;
}

// Drawing a placeholder is the sign that the user has reached messages not filled yet. The group
// is not filled here, since that would change the layout in the middle of a paint; the view is
// told and does it from a timer.
void TRFTaskOneMsgItems::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    TKYTMsgItems::Draw(aCanvas, aRec);
    if (IsStub())
        if (auto *view = dynamic_cast<TMonsterTaskView *>(OwnerControl()))
            view->NoteStubDrawn();
}

// Serves a new group and a filled one whose message has changed: the old items go, the group keeps
// its place. Group and message are linked both ways, and ShowLoadedMsg finds the group again
// through FRFData. With a null message the group stays a placeholder, because FillFromStub refuses
// it.
void TRFTaskOneMsgItems::MakeStub(TTaskOneMsg *aMsg)
{
    Clear();
    FMsg = aMsg;
    if (aMsg)
        aMsg->FRFData = this;
    Include(dipShowStub);
    auto *c = TRFICaption::addCaption(this, QStringLiteral("..."), DefRFStyleIds().DefTextGreySmall);
    c->setBreakLineInfo(true, true);
    Changed();
}

// Returns false when the group is filled already or has no message, so callers can run it over a
// whole range of groups without checking them first.
bool TRFTaskOneMsgItems::FillFromStub(TMonsterTaskView *aView)
{
    if (!IsStub() || !FMsg)
        return false;
    TXMLTaskMsg xml;
    xml.LoadFromStr(FMsg->FMSGXMLTemp);
    // Passing false for aIsNew keeps a late fill of an old message from asking for a scroll to the
    // bottom.
    fillMsgItems(aView, this, FMsg, false, xml);
    // The XML is used up once the items exist. Another fill needs MakeStub and the XML set in the
    // message anew.
    FMsg->FMSGXMLTemp.clear();
    return true;
}

// Builds the visible content of a group from its message and the parsed XML. The view may be null:
// the styles then come from the group itself, and the names of pars and users are not looked up.
void fillMsgItems(TMonsterTaskView *aView, TRFTaskOneMsgItems *aGroup, TTaskOneMsg *aMsg, bool aIsNew,
                  TXMLTaskMsg &aXML)
{
    if (!aGroup || !aMsg)
        return;
    aMsg->FRFData = aGroup;
    aGroup->Include(dipChanged);
    aGroup->Exclude(dipShowStub);
    // Set before the change text is made, because MakeTaskChangeText receives the same message
    // object.
    if (aMsg->IsAutoSkin())
        aMsg->SetAutoParSchedule(aXML.SkinPeriodParams());
    QString change;
    QString text;
    MakeTaskChangeText(change, text, aMsg, aXML);
    aMsg->FMsgEmpty = text.isEmpty();
    if (aView && aIsNew && !aView->NeedScrollDown()) {
        // A new message scrolls the view down unless it is the user's own change of pars or of a
        // message and carries no text. If user 5 is the current one and edits a par without
        // writing, ownEdit and the empty text give false and the view stays; the same edit with a
        // text gives true. A negative CurrentUserID matches nobody.
        const bool ownEdit = static_cast<Integer>(aMsg->SenderID()) == aView->CurrentUserID &&
                             aView->CurrentUserID >= 0 &&
                             (aXML.Has(xtt_pars) || aXML.Has(xtt_edittaskmsg));
        aView->SetNeedScrollDown(!(text.isEmpty() && ownEdit));
    }
    TTaskMsgBuildContext ctx;
    if (aView) {
        ctx = aView->BuildContext();
    } else if (TRFStyles *styles = aGroup->Styles()) {
        ctx.Styles = MakeTaskMsgStyles(styles);
    }
    buildTaskMsgItems(aGroup, *aMsg, text, change, ctx);
    if (aView) {
        // The references are collected after the items are built, and resolving them is a separate
        // step, so that a batch of groups can share one pass over the names.
        aView->NoteParNames(aGroup);
        // Filled alone: named now (a batch of groups is named once at its end).
        if (!aView->FillingStubs())
            aView->validateNames();
    }
    aGroup->Changed();
}

// ---------------------------------------------------------------- life

TMonsterTaskView::TMonsterTaskView(TComponent *aOwner) : TRFControl(aOwner)
{
    TAGStr = QStringLiteral("TMonsterTaskView");
    // Paired with ReleaseResourceImages(24) in the destructor; both must name the same size.
    AcquireResourceImages(24);
    InitDefRFStyles();
    SetStyles(GetDefRFStyles());
    Items()->SetMaxWidth(900);
    // The right margin keeps the floating buttons' column (10 from the edge, a button of 34
    // and a gap): no row, nor its menu button at its right end, runs under them wherever the
    // view is scrolled.
    Items()->SetContentMargin(TRect(0, 0, 10 + 34 + 6, 0));
    Options = Options | rfoScrollBottom;
    SetColor(clWhite);
    // Names of users that arrive (or change) after their references were shown.
    FKytEvents = std::make_unique<TKYTEvents>(nullptr);
    // The message carries the id of the changed catalog in WParam and the list of changed elements
    // in LParam. Other catalogs are ignored by comparing the id, before the pointer is used.
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent([this](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg != RM_CATALOG_CHANGED)
            return;
        TCatalogUsers *users = UsersCatalog();
        if (users && static_cast<Integer>(aMsg.WParam) == users->ID())
            UsersCatalogChanged(reinterpret_cast<const QList<TBaseElement *> *>(aMsg.LParam));
    }));
    // Shared folders as the program has them.
    if (TTasksServices *services = TTasksServices::Current()) {
        // Both stay unset when there are no services, so the drop handling tests them before each
        // call.
        TaskFolderOf = services->TaskFolderOf;
        CopyFilesToTaskFolder = services->CopyFilesToTaskFolder;
    }
}

TMonsterTaskView::~TMonsterTaskView()
{
    // A load waiting for the main thread finds the view gone; a running one is awaited.
    FLifetime.Close();
    // Must come before the members and items are torn down, since the worker uses this view's
    // request and bridge.
    FTaskGuard.Close();
    // The handler captures this view and walks its items, so it goes before they do.
    FKytEvents.reset();
    // Takes the search bar out of the header, which may live on, and ends the notification asked
    // of it.
    SetHeaderView(nullptr);
    if (HandleAllocated())
        KillTimer(Handle(), TASKVIEW_STUBS_TIMER);
    // The messages hold plain pointers to their groups. Clear resets them too, but after the items
    // are gone; here they are cut first.
    for (Integer i = 0; i < FTaskSpecMessages.Count(); ++i)
        FTaskSpecMessages.Items(i)->FRFData = nullptr;
    Clear();
    ReleaseResourceImages(24);
}

// The buttons and the par link panel need a parent, so they are made at the first one that is not
// null. Later calls find them and make no second set.
void TMonsterTaskView::SetParent(TWinControl *aParent)
{
    TRFControl::SetParent(aParent);
    if (!aParent)
        return;
    CreateFloatButtons();
    if (FParLinkPanel)
        return;
    // The panel is a neighbour of the view in the same parent, not a child, and takes the top of
    // that parent. ApplyLoaded puts nothing into the view until it exists.
    FParLinkPanel = new TRFParLinkPanel(this);
    FParLinkPanel->SetStyles(GetDefRFStyles());
    FParLinkPanel->SetParent(aParent);
    FParLinkPanel->SetAlign(alTop);
    FParLinkPanel->SetColor(kParPanelBg);
    FParLinkPanel->SetShortContentAtTop(true);
    FParLinkPanel->setAutoHeightInfo(5, 300.33, true);
    FParLinkPanel->Items()->setLayoutWH(rflFillParent, rflWrapContent);
    FParLinkPanel->Items()->SetContentMargin(TRect(4, 2, 12, 2));
    FParLinkPanel->OnLinkItemClick = TRFItemEvent(FLifetime, this, &TMonsterTaskView::ParPanelLinkClick);
    TRFICaption::addCaption(FParLinkPanel->Items(), QStringLiteral("Загрузка пунктов..."), DefRFStyleIds().DefTextBlack);
    FParLinkPanel->SetHeight(24);
    // Hidden until FinishParLinkPanel or DoVisibleChanged finds that the task has pars.
    FParLinkPanel->SetVisible(false);
}

// Choosing the task already shown does nothing; use ADOSelectAll to read it again. A null task
// leaves the view empty, because loadAllOrNew stops without one. The task is stored first, since
// the queries take its ids.
void TMonsterTaskView::SetSelectedTask(TTaskMsg *aTask)
{
    if (FSelectedTask == aTask)
        return;
    FSelectedTask = aTask;
    FTaskSpecMessages.TaskObj = aTask;
    ADOSelectAll();
}

// A bridge given to the view goes before the common one. The result may be null; callers pass it
// to GetIsOpened before use. The worker calls this as well.
TADOSimpleBridge *TMonsterTaskView::HistoryBridge() const
{
    if (Bridge)
        return Bridge;
    TControlTasks *tasks = ControlTasks();
    return tasks ? tasks->Bridge() : nullptr;
}

// Brings the view back to the state before the first page, without starting a load. The message
// objects stay in FTaskSpecMessages and only lose the link to their groups.
void TMonsterTaskView::Clear()
{
    // A step still being read carries the old number, and ApplyLoaded drops its rows when the two
    // differ.
    ++FGeneration;
    FScrollToMsg.reset();
    TRFControl::Clear();
    // Zero stands for "nothing read": getSqlString then asks for the newest page, and loadAllOrNew
    // does not ask for changes only.
    FMinTopDate = 0;
    FMaxBottomDate = 0;
    FMaxOperationIncrement = 0;
    FTopMsg = TTaskMsgTarget();
    // Assumed until a page comes back short or empty.
    FHasMoreTopPages = true;
    // These lists point at items that were just destroyed.
    FUnkParList.clear();
    FUnkElementList.clear();
    for (Integer i = 0; i < FTaskSpecMessages.Count(); ++i)
        FTaskSpecMessages.Items(i)->FRFData = nullptr;
}

// The overlay is made at the first wait and kept. Without a parent there is nothing to lay it
// over, so the call is ignored; switching it off also ends a postponed show.
void TMonsterTaskView::SetBusy(bool aBusy)
{
    if (!aBusy) {
        if (FProgressView)
            FProgressView->setVisiblePostpone(false, false, 0);
        return;
    }
    if (!Parent())
        return;
    if (!FProgressView) {
        FProgressView = new TProgressView(this, this);
        FProgressView->SetVisible(false);
    }
    // A view with messages shows the overlay only when the load takes a while.
    FProgressView->setVisiblePostpone(true, !isEmpty(), kBusyPostponeMs);
}

// A request waiting for its turn counts as not settled, even when no step is running.
bool TMonsterTaskView::LoadsSettled() const
{
    std::lock_guard<std::mutex> g(FRequestLock);
    return !FLoadRunning && !FLoadPending;
}

// True also while the overlay still waits for its delay.
bool TMonsterTaskView::BusyVisible() const
{
    return FProgressView && (FProgressView->Visible() || FProgressView->PostponeVisible());
}

void TMonsterTaskView::ShowUserMessage(const QString &aText) const
{
    if (OnUserMessage)
        OnUserMessage(aText);
    else
        ShowWarningMessage(const_cast<TMonsterTaskView *>(this), aText);
}

// ---------------------------------------------------------------- loading

void TMonsterTaskView::ADOSelectAll()
{
    // The full reload. Clear comes before the request, so that the request carries the new
    // generation and finds the view empty.
    FLoadedPagesCount = 0;
    Clear();
    loadAllOrNew();
    UpdateFloatButtons();
}

// An empty view has no change counter to go on from, so it gets a full load instead.
void TMonsterTaskView::ADOSelectNew()
{
    if (isEmpty())
        ADOSelectAll();
    else
        loadAllOrNew();
}

// Builds one of three queries: rows changed since the last counter, the page above the oldest
// message shown, or the newest page when nothing is read yet. Without a task the command is empty.
// Parameters must be added in the order of their question marks.
TSQLCommand TMonsterTaskView::getSqlString(bool aOnlyNew) const
{
    TSQLCommand c;
    if (!FSelectedTask)
        return c;
    c.SQL = QStringLiteral("SELECT %1 FROM HISTORY WHERE MSG_TASK_SERID=? AND MSG_TASK_NUMID=?")
                .arg(QLatin1String(TASK_HISTORY_COLUMNS));
    c.Params = {FSelectedTask->SerID, FSelectedTask->NumID};
    // A row whose counter has grown is either new or changed, so one condition finds both. The
    // rows come oldest first, because ApplyLoaded appends them at the bottom.
    if (aOnlyNew) {
        if (FMaxOperationIncrement != 0) {
            c.SQL += QStringLiteral(" AND OPERATION_INCREMENT_ID>?");
            c.Params.append(FMaxOperationIncrement);
        }
        c.SQL += QStringLiteral(" ORDER BY MSG_DATE_CREATED, MSG_SERID, MSG_NUMID");
        return c;
    }
    if (FMinTopDate != 0) {
        // Above the oldest message shown: earlier, or as old and before it in id order.
        c.SQL += QStringLiteral(" AND (MSG_DATE_CREATED<? OR (MSG_DATE_CREATED=? AND (MSG_SERID<? OR "
                                "(MSG_SERID=? AND MSG_NUMID<?))))");
        // The page starts from the last row seen and not from a row count, so messages arriving
        // meanwhile do not shift it. With the oldest shown at date 1000 and id 2:50, the next page
        // takes dates below 1000, then 1000 with server id 1, or 2:49 and lower. The condition
        // must follow the same three columns as ORDER BY, or rows would be missed or read twice.
        c.Params << FTopMsg.Date << FTopMsg.Date << FTopMsg.SerID << FTopMsg.SerID << FTopMsg.NumID;
    }
    // Newest first, so that LIMIT keeps the rows nearest to those already shown.
    c.SQL += QStringLiteral(" ORDER BY MSG_DATE_CREATED DESC, MSG_SERID DESC, MSG_NUMID DESC LIMIT ?");
    c.Params.append(std::max<Integer>(1, PageSize));
    return c;
}

// Starts one load step, or marks that another is wanted while one runs. What to read is decided
// here from the state of the view, not by the caller.
void TMonsterTaskView::loadAllOrNew()
{
    if (FLoadingState == TMVLoadingState::mvlsNone)
        FLoadingState = TMVLoadingState::mvlsSelectAll;
    if (!FSelectedTask)
        return;
    {
        std::lock_guard<std::mutex> g(FRequestLock);
        // FRequest holds a single step and the worker copies it from there, so a second step must
        // not overwrite it. Several calls during one step merge into one repeat.
        if (FLoadRunning) {
            // Asked again once the running step is applied.
            FLoadPending = true;
            return;
        }
        // An older page asked for goes before new rows. FLoadOlderAsked survives a wait, so the
        // repeated call still reads that page.
        const bool onlyNew = FMaxOperationIncrement != 0 && !FLoadOlderAsked;
        FRequest.OnlyNew = onlyNew;
        FRequest.FirstPage = isEmpty();
        FRequest.Command = getSqlString(onlyNew);
        FRequest.TaskSerID = FSelectedTask->SerID;
        FRequest.TaskNumID = FSelectedTask->NumID;
        // The worker raises the counter from this value; a step without rows then leaves it as it
        // was.
        FRequest.StartMax = FMaxOperationIncrement;
        FRequest.Generation = FGeneration;
        FLoadRunning = true;
    }
    // Done after the lock is released, as is queueing the task, which takes the same lock when it
    // runs.
    SetBusy(true);
    AddOneQueueTask(FTaskGuard.Task(this, &TMonsterTaskView::runLoadingAsync));
}

// The flag lets one older page be asked for at a time, however often the user scrolls at the top.
// ApplyLoaded clears it when such a page arrives.
void TMonsterTaskView::loadOlderPage()
{
    if (!FHasMoreTopPages || isEmpty() || FLoadOlderAsked)
        return;
    FLoadOlderAsked = true;
    loadAllOrNew();
}

// Runs on a worker thread: it copies the request under the lock, reads the rows into its own
// result and leaves the items of the view alone. The messages belong to the result until
// ApplyLoaded takes them over.
void TMonsterTaskView::runLoadingAsync()
{
    TLoadRequest request;
    {
        std::lock_guard<std::mutex> g(FRequestLock);
        request = FRequest;
    }
    TLoadResult result;
    result.MaxIncrement = request.StartMax;
    TADOSimpleBridge *bridge = HistoryBridge();
    // A closed bridge is logged, and the empty result still goes to ApplyLoaded, which ends the
    // running state and the busy overlay.
    if (!TADOSimpleBridge::GetIsOpened(bridge)) {
        Log(QStringLiteral("ERROR BRIDGE runLoadingAsync(..) Assigned(ControlTasks)=") +
            (ControlTasks() ? QStringLiteral("True") : QStringLiteral("False")));
    } else {
        try {
            THistoryDBGuard guard;
            bridge->ForEachRow(request.Command, [&](const TBridgeRow &aRow) {
                result.List.push_back(std::make_unique<TTaskOneMsg>(&aRow));
                // Field 13 is taken as the change counter, so the order of TASK_HISTORY_COLUMNS
                // matters here. Values of 0 or less are skipped; cast to unsigned, a negative one
                // would become a huge counter.
                const Integer inc = aRow.GetIntField(13);
                if (inc > 0 && static_cast<Cardinal>(inc) > result.MaxIncrement)
                    result.MaxIncrement = static_cast<Cardinal>(inc);
                ++result.RowCount;
                // Checked at each row, so that closing the view does not wait for a long history
                // to be read.
                return !GetOneQueueIsTerminated();
            });
            // The par link panel names every par, also those of pages not read yet.
            if (request.FirstPage)
                bridge->ForEachRow(QStringLiteral("SELECT %1 FROM HISTORY WHERE MSG_TASK_SERID=? AND MSG_TASK_NUMID=? "
                                                  "AND MSG_PAR_NAME<>''")
                                       .arg(QLatin1String(TASK_HISTORY_COLUMNS)),
                                   {request.TaskSerID, request.TaskNumID}, [&](const TBridgeRow &aRow) {
                                       result.Pars.push_back(std::make_unique<TTaskOneMsg>(&aRow));
                                       return !GetOneQueueIsTerminated();
                                   });
            // A page of the newest rows does not see the change counters of the older ones.
            if (request.FirstPage)
                result.MaxIncrement = std::max<Cardinal>(
                    result.MaxIncrement,
                    static_cast<Cardinal>(bridge->ExecuteGetOneInt(
                        QStringLiteral("SELECT MAX(OPERATION_INCREMENT_ID) FROM HISTORY WHERE MSG_TASK_SERID=? AND "
                                       "MSG_TASK_NUMID=?"),
                        0, {request.TaskSerID, request.TaskNumID})));
        } catch (const std::exception &e) {
            // A read that fails goes on to ApplyLoaded with the rows that came before the error.
            Log(QStringLiteral("runLoadingAsync ") + QString::fromUtf8(e.what()));
        }
    }
    // When the task is cancelled nothing reaches the view, and the messages are freed with the
    // result.
    if (GetOneQueueIsTerminated())
        return;
    // The worker waits until the main thread has applied the list; a view that is going
    // refuses (its lifetime is closed before it waits for this task).
    RunOnMainSync(FLifetime, [this, &request, &result] { ApplyLoaded(request, result); });
}

// ---------------------------------------------------------------- applying a load

void TMonsterTaskView::ApplyLoaded(const TLoadRequest &aRequest, TLoadResult &aResult)
{
    {
        // Cleared before anything else, because the code below may start the next step and would
        // otherwise find this one still running.
        std::lock_guard<std::mutex> g(FRequestLock);
        FLoadRunning = false;
    }
    // A page read while the view already held messages. Its rows go in at the top and the reading
    // position must be kept.
    const bool older = !aRequest.OnlyNew && !aRequest.FirstPage;
    if (older)
        FLoadOlderAsked = false;
    if (aRequest.Generation != FGeneration || !FParLinkPanel) {
        // Cleared meanwhile: this list is of an earlier view.
        if (FLoadPending || aRequest.Generation != FGeneration) {
            // The load started next covers the waiting one as well.
            FLoadPending = false;
            loadAllOrNew();
        }
        return;
    }
    QElapsedTimer timer;
    timer.start();
    // Taken before the rows go in, since the view is no longer empty afterwards.
    const bool firstLoad = isEmpty();
    FLastLoadedCount = aResult.RowCount;
    ++FLoadsApplied;
    try {
        if (!aResult.List.empty()) {
            // Height and position before the change; together with the new height they give the
            // scroll correction for an older page.
            const Integer oldTotal = TotalHeight();
            const Integer oldScroll = ScrollY();
            // Both views are held, so that a whole page of rows is laid out once.
            FParLinkPanel->BeginUpdate();
            BeginUpdate();
            if (firstLoad) {
                // Removes the loading text, or labels left over from an earlier load.
                FParLinkPanel->Items()->Clear();
                // Pars of older pages: in the container and the panel, shown when their page comes.
                for (auto &par : aResult.Pars)
                    UpdateParLabel(FTaskSpecMessages.EnsureAssignCanFreeItem(par.release(), nullptr));
                aResult.Pars.clear();
            }
            // A page comes newest first and goes on at the top; changed rows come oldest
            // first and go at the bottom.
            const bool toTheBottom = aRequest.OnlyNew;
            for (auto &loaded : aResult.List) {
                // The container takes the row over and returns the object to use from here on; the
                // released pointer must not be used again.
                TTaskOneMsg *msg = FTaskSpecMessages.EnsureAssignCanFreeItem(loaded.release(), nullptr);
                UpdateParLabel(msg);
                ShowLoadedMsg(msg, toTheBottom);
            }
            aResult.List.clear();
            // A full page is taken as a sign that older rows exist. With a page size of 50, 50
            // rows leave the flag true and 49 clear it; if exactly 50 were left, the next page
            // comes back empty and clears it below.
            if (!aRequest.OnlyNew) {
                ++FLoadedPagesCount;
                FHasMoreTopPages = aResult.RowCount >= PageSize;
            }
            // After an older page filling starts at the very top, after other loads at the newest
            // message. The rest stay placeholders until they are drawn.
            const std::vector<TRFTaskOneMsgItems *> groups = AllMsgGroups(Items());
            if (!groups.empty())
                loadStubItemsNear(older ? groups.front() : groups.back(), 0);
            EndUpdate();
            FParLinkPanel->EndUpdate();
            FinishParLinkPanel(firstLoad);
            // The heights used next are those after this layout. At scroll 10 in a height of 2000,
            // an older page that brings it to 5000 gives 10 + 5000 - 2000 = 3010, the same message
            // at the same place.
            Format(false);
            if (older) // the reading position stays where it was
                ScrollTo(oldScroll + TotalHeight() - oldTotal, false);
            else if (!FScrollFixedByUser)
                ScrollTo(TotalHeight(), false);
        } else if (!aRequest.OnlyNew) {
            FHasMoreTopPages = false; // no older page
        }
        // Raised after the rows are in. If applying them throws, the counter stays and the next
        // step asks from the old value.
        FMaxOperationIncrement = std::max(FMaxOperationIncrement, aResult.MaxIncrement);
        FLoadingState = TMVLoadingState::mvlsWaitForNew;
        if (FSelectedTask)
            OnParsCounted(FSelectedTask->ParCount, FSelectedTask->ParDoneCount);
        Log(QStringLiteral("%1: %2 c.")
                .arg(firstLoad ? QStringLiteral("LoadAllTaskHsrtMsgWithParLinks")
                               : QStringLiteral("UpdateTaskHsrtMsgWithParLinks"))
                .arg(timer.elapsed() / 1000.0, 0, 'f', 3));
    } catch (const std::exception &e) {
        Log(QStringLiteral("WMU_ASYNC_LOADING_SELECTDONE:Exception: ") + QString::fromUtf8(e.what()));
    }
    UpdateFloatButtons();
    SetBusy(false);
    if (FScrollToMsg) {
        // Copied and reset before the call, because findAndScrollToMsg may store the target again
        // while it waits for the next page. When no older page is left it gets false and reports
        // the message as not found.
        const TTaskMsgTarget target = *FScrollToMsg;
        FScrollToMsg.reset();
        findAndScrollToMsg(target, FHasMoreTopPages);
    }
    // If the jump above has just started a load, this call merely sets the flag again and the wish
    // is kept.
    if (FLoadPending) {
        FLoadPending = false;
        loadAllOrNew();
    }
}

// Puts one message into the view as a placeholder and returns its group, or null for a changed row
// that belongs to a page not read yet. Filling it is left to loadStubItemsNear.
TRFTaskOneMsgItems *TMonsterTaskView::ShowLoadedMsg(TTaskOneMsg *aMsg, bool aToTheBottom)
{
    const Cardinal date = aMsg->DateCreate();
    if (auto *group = static_cast<TRFTaskOneMsgItems *>(aMsg->FRFData)) {
        // Changed elsewhere: the group becomes a placeholder again in its place.
        group->MakeStub(aMsg);
        return group;
    }
    // A changed row older than the pages read so far comes with its page.
    if (aToTheBottom && FMinTopDate != 0 && date < FMinTopDate && FHasMoreTopPages)
        return nullptr;
    TRFIOneDateItems *day = nullptr;
    // Days are split by local time, so the same history can fall into other blocks in another time
    // zone.
    const Int64 dayNo = TRFIOneDateItems::LocalDayOf(date);
    for (Integer i = 0; i < Items()->Count() && !day; ++i)
        if (auto *d = dynamic_cast<TRFIOneDateItems *>(Items()->GetItemByIndex(i)); d && d->DayNumber() == dayNo)
            day = d;
    // A new day goes to the same end as the message, which keeps the days in order as long as rows
    // arrive in the order of their query.
    if (!day)
        day = TRFIOneDateItems::_ensureItemsForDay(Items(), date, aToTheBottom);
    auto *group = new TRFTaskOneMsgItems(day, static_cast<Integer>(aMsg->SerID()), static_cast<Integer>(aMsg->NumID()), date);
    day->AddItem(group, aToTheBottom);
    group->Include(dipShowCompact);
    group->MakeStub(aMsg);
    if (FMaxBottomDate == 0 || date >= FMaxBottomDate)
        FMaxBottomDate = date;
    // Keeps the smallest date, server id and number id seen, in the order in which getSqlString
    // pages. With 2:50 as the top at date 1000, a row 2:49 of that date replaces it. If this order
    // differed from the query's, the next page would skip or repeat rows.
    if (FMinTopDate == 0 || date < FMinTopDate ||
        (date == FMinTopDate && (aMsg->SerID() < static_cast<Cardinal>(FTopMsg.SerID) ||
                                 (aMsg->SerID() == static_cast<Cardinal>(FTopMsg.SerID) &&
                                  aMsg->NumID() < static_cast<Cardinal>(FTopMsg.NumID))))) {
        FMinTopDate = date;
        FTopMsg = {static_cast<Integer>(aMsg->SerID()), static_cast<Integer>(aMsg->NumID()), date};
    }
    return group;
}

// Makes or updates the label of a message in the par link panel. Rows without a par and without a
// label are ignored; a message that has a label goes on even when it is no par now, so that its
// label follows the change.
void TMonsterTaskView::UpdateParLabel(TTaskOneMsg *aMsg)
{
    TRFIDiv *root = FParLinkPanel->Items();
    bool exists = false;
    for (Integer i = 0; i < root->Count() && !exists; ++i) {
        auto *l = dynamic_cast<TRFIILabelRoundCorners *>(root->GetItemByIndex(i));
        // Compared by object, which works because the container gives out the object to use for
        // each row.
        exists = l && l->UserObj == aMsg;
    }
    if (!exists && !aMsg->IsParNow())
        return;
    const TTaskMsgBuildContext ctx = BuildContext();
    TRFIILabelRoundCorners *label =
        makeParLabel(root, aMsg->ParViewName(), aMsg->IsAutoSkin(), -1, TASK_LINK_PAR_LABEL, aMsg, aMsg->IsInWork(),
                     aMsg->IsParDone(), true, ctx.Styles, ctx.StageImages,
                     FSelectedTask && FSelectedTask->State == kTaskStateClosed);
    if (!label)
        return;
    // The number id goes to the integer tag and the server id to the text tag. FinishParLinkPanel
    // and ParPanelLinkClick read them back in the same way.
    label->SetIntTag(static_cast<Integer>(aMsg->NumID()));
    label->SetStrTag(QString::number(aMsg->SerID()));
}

// Sorts the labels, then lays out the panel and decides whether it shows. Needed after each batch
// of UpdateParLabel calls, which add labels in the order of the rows.
void TMonsterTaskView::FinishParLinkPanel(bool aFirstLoad)
{
    TRFIDiv *root = FParLinkPanel->Items();
    // Labels in the natural order of their pars.
    std::vector<std::pair<TTaskOneMsg *, TRFItem *>> labels;
    for (Integer i = 0; i < root->Count(); ++i) {
        TRFItem *item = root->GetItemByIndex(i);
        // The pairs are collected before anything moves, because setting an index changes the list
        // being walked.
        TTaskOneMsg *msg = FTaskSpecMessages.getWithID(item->StrTag().toInt(), item->IntTag());
        labels.emplace_back(msg, item);
    }
    std::stable_sort(labels.begin(), labels.end(),
                     [](const auto &a, const auto &b) { return CompareTaskOneMsgByPar(a.first, b.first) < 0; });
    // Goes upwards, so the places below i are final when label i is moved.
    for (Integer i = 0; i < static_cast<Integer>(labels.size()); ++i)
        labels[static_cast<size_t>(i)].second->setIndexInParent(i, true);
    FParLinkPanel->Format(false);
    Integer shown = 0;
    for (Integer i = 0; i < root->Count(); ++i)
        shown += root->GetItemByIndex(i)->getVisibility() == 1 ? 1 : 0;
    // A visible label is enough to show the panel, even when the task itself still counts no pars.
    const bool hasPars = (FSelectedTask && FSelectedTask->ParCount > 0) || shown > 0;
    FParLinkPanel->SetVisible(hasPars && Visible());
    if (aFirstLoad)
        FParLinkPanel->ScrollTo(FParLinkPanel->TotalHeight(), false);
}

// A label stands for the message that holds its par, so a click jumps to that message.
void TMonsterTaskView::ParPanelLinkClick(TRFItem *aItem)
{
    if (aItem && aItem->UrlID() == TASK_LINK_PAR_LABEL)
        scrollToInnerMsg(aItem->StrTag().toInt(), aItem->IntTag());
}

// ---------------------------------------------------------------- placeholders

void TMonsterTaskView::loadStubItemsNear(TRFTaskOneMsgItems *aItems, Integer aDirection)
{
    // Fills a group and its neighbours: upwards for a negative direction, downwards for a positive
    // one, both ways for 0. A group that is not in the view is ignored. The caller formats
    // afterwards.
    if (!aItems)
        return;
    const std::vector<TRFTaskOneMsgItems *> groups = AllMsgGroups(Items());
    const auto at = std::find(groups.begin(), groups.end(), aItems);
    if (at == groups.end())
        return;
    const Integer index = static_cast<Integer>(at - groups.begin());
    const Integer count = static_cast<Integer>(groups.size());
    BeginUpdate();
    // The selection is kept as byte offsets, and filling changes the length of the text around it.
    const Integer selStart = SelStart();
    Integer selLength = SelLength();
    Integer selShift = 0;
    auto fill = [&](TRFTaskOneMsgItems *aGroup) {
        const Integer before = aGroup->ByteLen();
        const Integer start = aGroup->ByteStart();
        if (!aGroup->FillFromStub(this))
            return;
        const Integer delta = aGroup->ByteLen() - before;
        // A group inside the selection stretches it, one that ends before it moves it. With 100
        // bytes selected from 500, a group at 100 that grows from 3 to 203 bytes moves the start
        // to 700 and leaves the length.
        if (start >= selStart && start + before <= selStart + selLength)
            selLength += delta;
        else if (start + before <= selStart)
            selShift += delta;
    };
    // Tells fillMsgItems to leave the names alone, so that validateNames runs once for the batch
    // and not once for each group.
    FFillingStubs = true;
    fill(aItems);
    // Groups filled already are passed over quickly. From index 100, this loop covers 99 down to
    // 74 and the next one 101 to 127.
    if (aDirection <= 0)
        for (Integer i = index - 1; i >= 0 && index - i < kStubFillCount; --i)
            fill(groups[static_cast<size_t>(i)]);
    if (aDirection >= 0)
        for (Integer i = index + 1; i < count && i - index <= kStubFillCount; ++i)
            fill(groups[static_cast<size_t>(i)]);
    FFillingStubs = false;
    validateNames();
    if (SelLength() > 0 && (selShift != 0 || selLength != SelLength()))
        SetSelBounds(selStart + selShift, selLength, false);
    EndUpdate();
}

// One paint can draw many placeholders and paints follow each other quickly while scrolling; the
// flag lets the first one start the timer and the others pass. The short wait collects them into
// one fill.
void TMonsterTaskView::NoteStubDrawn()
{
    if (FStubTimerArmed || !HandleAllocated())
        return;
    FStubTimerArmed = true;
    SetTimer(Handle(), TASKVIEW_STUBS_TIMER, 300);
}

// Fills the placeholders around the middle of the window and keeps the message there at its place
// on the screen.
void TMonsterTaskView::fillStubsAtViewMiddle()
{
    // A window timer repeats until it is killed. The flag is cleared before any early return, so
    // the next placeholder drawn can start it again.
    if (HandleAllocated())
        KillTimer(Handle(), TASKVIEW_STUBS_TIMER);
    FStubTimerArmed = false;
    if (getIsUpdating())
        return;
    try {
        TRFItem *near = nullptr;
        GetIsPointIn(ClientWidth() / 3, ClientHeight() / 2, near); // client coordinates
        TRFTaskOneMsgItems *group = nullptr;
        // The hit may be a piece of text deep inside a message, so the parents are climbed until a
        // group is found. Between messages there may be none, and nothing is filled.
        for (TRFItem *i = near; i && !group; i = i->Parent())
            group = dynamic_cast<TRFTaskOneMsgItems *>(i);
        if (!group)
            return;
        const Integer oldTop = group->GetTop();
        loadStubItemsNear(group, 0);
        Format(false);
        // Groups filled above push this one down. If its top goes from 4000 to 4600, the scroll
        // grows by the same 600.
        ScrollTo(ScrollY() + group->GetTop() - oldTop, false);
    } catch (const std::exception &) {
        LogException(QStringLiteral("TMonsterTaskView.fillStubsAtViewMiddle"), std::current_exception());
    }
}

// Walks the whole tree below aItems. The lists hold plain pointers, so validateNames or Clear must
// empty them before these items are destroyed.
void TMonsterTaskView::NoteParNames(TRFItems *aItems)
{
    for (Integer i = 0; i < aItems->Count(); ++i) {
        TRFItem *item = aItems->GetItemByIndex(i);
        if (auto *par = dynamic_cast<TRFIParName *>(item))
            FUnkParList.push_back(par);
        else if (auto *user = dynamic_cast<TRFIElementName *>(item))
            FUnkElementList.push_back(user);
        else if (auto *sub = dynamic_cast<TRFItems *>(item))
            NoteParNames(sub);
    }
}

namespace {

// Gives every user reference below aItems whose user is among aChanged (any for nullptr) the
// user's current name; counts them.
Integer RenameUserReferences(TRFItems *aItems, const QList<TBaseElement *> *aChanged, TCatalogUsers *aUsers)
{
    Integer renamed = 0;
    for (Integer i = 0; i < aItems->Count(); ++i) {
        TRFItem *item = aItems->GetItemByIndex(i);
        if (auto *user = dynamic_cast<TRFIElementName *>(item)) {
            // A tag of 0 or less names no user.
            if (user->IntTag() <= 0)
                continue;
            TBaseElement *el = aUsers->EnsureElementByID(user->IntTag(), QString(), esIsUnknown);
            // A user whose name is not known yet keeps the caption shown; a later catalog change
            // brings the name.
            if (!el || el->ViewName().isEmpty() || (aChanged && !aChanged->contains(el)))
                continue;
            const QString before = user->Caption();
            user->initByElement(el);
            // Counts only captions that really differ, which spares the caller a new layout when
            // the text is the same.
            renamed += user->Caption() != before;
        } else if (auto *sub = dynamic_cast<TRFItems *>(item)) {
            renamed += RenameUserReferences(sub, aChanged, aUsers);
        }
    }
    return renamed;
}

} // namespace

// Returns the number of references that changed. A null list means that every user may have
// changed.
Integer TMonsterTaskView::UsersCatalogChanged(const QList<TBaseElement *> *aChanged)
{
    TCatalogUsers *users = UsersCatalog();
    if (!users)
        return 0;
    const Integer renamed = RenameUserReferences(Items(), aChanged, users);
    if (renamed > 0)
        Format(false);
    return renamed;
}

// Empties both lists of references waiting for a name. Called after each single fill and once at
// the end of a batch.
void TMonsterTaskView::validateNames()
{
    validateParNames();
    validateUserElNames();
}

// Sorting puts references to one user next to each other: ids 7, 3, 7 become 3, 7, 7 and need two
// lookups. A user without a name leaves the caption alone, and UsersCatalogChanged can set it
// later.
void TMonsterTaskView::validateUserElNames()
{
    if (FUnkElementList.empty())
        return;
    std::stable_sort(FUnkElementList.begin(), FUnkElementList.end(),
                     [](const TRFIElementName *a, const TRFIElementName *b) { return a->IntTag() < b->IntTag(); });
    TCatalogUsers *users = UsersCatalog();
    TBaseElement *el = nullptr;
    Integer last = 0;
    for (size_t i = 0; i < FUnkElementList.size(); ++i) {
        TRFIElementName *item = FUnkElementList[i];
        // Each user is looked up once.
        if (i == 0 || item->IntTag() != last) {
            last = item->IntTag();
            el = users && last > 0 ? users->EnsureElementByID(last, QString(), esIsUnknown) : nullptr;
        }
        if (el && !el->ViewName().isEmpty())
            item->initByElement(el);
    }
    FUnkElementList.clear();
}

// Gathers what the builders of messages and labels need. It runs for each message, so images and
// styles are made once and kept, while the task, the rights and the user are read anew every time.
TTaskMsgBuildContext TMonsterTaskView::BuildContext()
{
    if (!FStageImages)
        FStageImages = MakeTaskStagesImages(this);
    // Without styles the flag stays false, and a later call tries again.
    if (!FStylesMade && Styles()) {
        FTaskStyles = MakeTaskMsgStyles(Styles());
        FStylesMade = true;
    }
    TTaskMsgBuildContext ctx;
    ctx.Styles = FTaskStyles;
    ctx.StageImages = FStageImages;
    ctx.Task = FSelectedTask;
    ctx.CurrentUserID = CurrentUserID;
    ctx.ParMenu = ParMenu;
    if (TaskRights && FSelectedTask)
        ctx.MayVerifyPars = MayVerifyPars(*FSelectedTask, TaskRights(), CurrentUserID);
    ctx.UserName = UserNameOf;
    // Goes through the view and not to a copy of the handler, so an OnEvent set after the message
    // was built still gets its events.
    ctx.OnEvent = [this](TRFItem *aItem) {
        if (OnEvent)
            OnEvent(aItem);
    };
    return ctx;
}

void TMonsterTaskView::validateParNames()
{
    if (FUnkParList.empty())
        return;
    // A par of this task is named from the messages read; any other from the history; a
    // name nobody has becomes the message's number. Each reference is looked up once.
    std::stable_sort(FUnkParList.begin(), FUnkParList.end(),
                     [](const TRFIParName *a, const TRFIParName *b) { return a->StrTag() < b->StrTag(); });
    QString lastTag;
    QString name;
    for (size_t i = 0; i < FUnkParList.size(); ++i) {
        TRFIParName *par = FUnkParList[i];
        if (i == 0 || par->StrTag() != lastTag) {
            lastTag = par->StrTag();
            name.clear();
            Integer serID = 0;
            Integer numID = 0;
            // A tag that does not parse leaves the name empty, and the reference keeps its
            // caption.
            if (ParseParID(lastTag, serID, numID)) {
                if (TTaskOneMsg *msg = FTaskSpecMessages.getWithID(serID, numID))
                    name = msg->ParViewName();
                if (name.isEmpty())
                    name = GetTaskMsgParName(serID, numID);
                if (name.isEmpty())
                    name = GetTaskNumberStr(serID, static_cast<Cardinal>(numID));
            }
        }
        if (!name.isEmpty())
            par->SetCaption(name);
    }
    FUnkParList.clear();
}

// ---------------------------------------------------------------- scrolling to a message

TRFTaskOneMsgItems *TMonsterTaskView::findItemsWithID(Integer aSerID, Integer aNumID, Cardinal aDate) const
{
    // The day narrows the search, and then both ids and the exact date must match. An id alone is
    // not enough: a target whose date is wrong or unknown is not found even if its message is
    // shown.
    const Int64 dayNo = TRFIOneDateItems::LocalDayOf(aDate);
    for (Integer d = Items()->Count() - 1; d >= 0; --d) {
        auto *day = dynamic_cast<TRFIOneDateItems *>(Items()->GetItemByIndex(d));
        if (!day || day->DayNumber() != dayNo)
            continue;
        for (Integer i = 0; i < day->Count(); ++i) {
            auto *g = dynamic_cast<TRFTaskOneMsgItems *>(day->GetItemByIndex(i));
            if (g && g->SerID() == aSerID && g->NumID() == aNumID && g->MsgDate() == aDate)
                return g;
        }
    }
    return nullptr;
}

// Ends in one of three ways: the message is shown, the target is stored in FScrollToMsg until a
// load is applied, or the user is told that it was not found.
void TMonsterTaskView::findAndScrollToMsg(const TTaskMsgTarget &aMsg, bool aRunLoadingIfNotFound)
{
    if (TRFTaskOneMsgItems *group = findItemsWithID(aMsg.SerID, aMsg.NumID, aMsg.Date)) {
        // Filled and laid out before the scroll, since heights change when placeholders get their
        // text.
        loadStubItemsNear(group, 0);
        Format(false);
        // Without this the next load or layout would pull the view back to the bottom.
        FScrollFixedByUser = true;
        ScrollToItem(group, true, 0.2);
        return;
    }
    bool loading = false;
    {
        std::lock_guard<std::mutex> g(FRequestLock);
        loading = FLoadRunning;
    }
    if (aRunLoadingIfNotFound && loading) {
        // A page is being read: it may hold the message; asked again once it is shown.
        FScrollToMsg = std::make_unique<TTaskMsgTarget>(aMsg);
        return;
    }
    // Each page lowers FMinTopDate until the message is found, the pages run out, or the date
    // passes the target's. With the top at 1000 and a target at 400, pages are read while the top
    // is at 400 or above; equal dates count, because rows of one date can be split between two
    // pages.
    if (aRunLoadingIfNotFound && aMsg.Date != 0 && FHasMoreTopPages && FMinTopDate != 0 && aMsg.Date <= FMinTopDate) {
        // The message is older than the pages read: the next page comes, then this again.
        FScrollToMsg = std::make_unique<TTaskMsgTarget>(aMsg);
        loadOlderPage();
        return;
    }
    if (aMsg.Date != 0)
        ShowUserMessage(QStringLiteral("Сообщение №%1:%2 от %3 не найдено")
                            .arg(aMsg.SerID)
                            .arg(aMsg.NumID)
                            .arg(TimeText(aMsg.Date)));
    else
        ShowUserMessage(QStringLiteral("Сообщение №%1:%2 не найдено").arg(aMsg.SerID).arg(aMsg.NumID));
}

// Links and labels carry only the two ids, while findItemsWithID also needs the date, so it is
// read from the history first. A message that is not there, or a closed bridge, leaves the date 0,
// and no older pages are read for it.
void TMonsterTaskView::scrollToInnerMsg(Integer aSerID, Integer aNumID)
{
    TTaskMsgTarget target{aSerID, aNumID, 0};
    if (TADOSimpleBridge *bridge = HistoryBridge(); TADOSimpleBridge::GetIsOpened(bridge)) {
        THistoryDBGuard guard;
        target.Date = static_cast<Cardinal>(bridge->ExecuteGetOneInt(
            QStringLiteral("SELECT MSG_DATE_CREATED FROM HISTORY WHERE MSG_SERID=? AND MSG_NUMID=?"), 0,
            {aSerID, aNumID}));
    }
    findAndScrollToMsg(target, true);
}

// Decides whether the view follows new messages. Within 20 pixels of the end it does: 1000 high,
// 400 shown and scrolled to 585 leaves 15. Further up, a scroll by the user fixes the position,
// while a scroll by the program leaves the flag as it is.
void TMonsterTaskView::NotifyVisibleItems(bool aByUserAction)
{
    TRFControl::NotifyVisibleItems(aByUserAction);
    UpdateFloatButtons();
    if (TotalHeight() - ClientHeight() - ScrollY() < 20)
        FScrollFixedByUser = false;
    else if (aByUserAction)
        FScrollFixedByUser = true;
    // The top reached: the page above comes.
    if (aByUserAction && ScrollY() < 20 && FHasMoreTopPages && !isEmpty())
        loadOlderPage();
}

// FNeedScrollDown works once and wins over a position fixed by the user; otherwise a layout keeps
// the view at the bottom as long as the user has not scrolled away.
void TMonsterTaskView::doRestoreScrollPosAfterFormat()
{
    if (FNeedScrollDown || !FScrollFixedByUser) {
        FNeedScrollDown = false;
        TRFControl::doRestoreScrollPosAfterFormat();
        ScrollTo(TotalHeight(), false);
        return;
    }
    TRFControl::doRestoreScrollPosAfterFormat();
}

// ---------------------------------------------------------------- links and drawing

void TMonsterTaskView::DoLinkClick(TRFItem *aItem)
{
    // A user reference ends here even when no user is found, so the base class does not treat it
    // as an ordinary link.
    if (auto *name = dynamic_cast<TRFIElementName *>(aItem)) {
        // The user's own actions (card, message, call).
        TCatalogUsers *users = UsersCatalog();
        if (users && name->IntTag() > 0)
            if (TBaseElement *el = users->EnsureElementByID(name->IntTag(), QString(), esIsUnknown))
                AskRunActionWithElement(el, 1);
        return;
    }
    // A par reference, or a link naming a message ("server id:number id").
    Integer serID = 0;
    Integer numID = 0;
    // A link whose tag is not a pair of ids falls through to the base class.
    if ((dynamic_cast<TRFIParName *>(aItem) || (aItem && aItem->UrlID() == TASK_LINK_URL)) &&
        ParseParID(aItem->StrTag(), serID, numID)) {
        scrollToInnerMsg(serID, numID);
        return;
    }
    TRFControl::DoLinkClick(aItem);
}

void TMonsterTaskView::DoDrawItemBackground(TRFItem *aItem, TCanvas &aCanvas, const TRect &aRect, TDrawRec &aRec,
                                           const TRFParaStyle &aParaStyle)
{
    TRFControl::DoDrawItemBackground(aItem, aCanvas, aRect, aRec, aParaStyle);
    auto *group = dynamic_cast<TRFTaskOneMsgItems *>(aItem);
    if (!group)
        return;
    const Integer one = Scaler() ? Scaler()->px(1) : 1;
    // The header of the oldest message, the task's own first message.
    if (Items()->Count() > 0 && aItem->Parent() == Items()->getFirst() && aItem->Parent()->getFirst() == aItem) {
        TRect r = aRect;
        // The band is cut to the item, so a message lower than 24 pixels is not overpainted at its
        // end.
        r.Bottom = std::min<Integer>(r.Bottom, r.Top + ViewPx(aItem, 24));
        aCanvas.Brush().SetColor(kFirstHeaderBg);
        aCanvas.FillRect(r);
    }
    if (FSearchVisible && getIsInSearchResult(group->SerID(), group->NumID())) {
        TRect r = aRect;
        r.Top += one;
        // One more than at the top, which keeps the frame off the line that FillParaStyle puts
        // under each message.
        r.Bottom -= 2 * one;
        DrawFrameRect(aCanvas, r, kSearchHitFrame, one);
    }
}

// The word to highlight is taken from the search state at each paint, so the code that changes the
// search needs only Invalidate. It is cleared only when one is set.
void TMonsterTaskView::Paint()
{
    if (FSearchVisible && !FSearchText.isEmpty())
        SetHighLiteWord(FSearchText);
    else if (!HighLiteWord().isEmpty())
        SetHighLiteWord(QString());
    TRFControl::Paint();
}

// ---------------------------------------------------------------- search

void TMonsterTaskView::SetHeaderView(TRFControl *aHeader)
{
    if (aHeader == FHeaderView)
        return;
    if (FHeaderView) {
        // The bar is deleted only if it was still among the header's items.
        if (FSearchPanel && FHeaderView->Items()->RemoveItem(FSearchPanel) >= 0)
            delete FSearchPanel;
        FHeaderView->Format(false);
        FHeaderView->RemoveFreeNotification(this);
    }
    FSearchPanel = nullptr;
    FHeaderView = aHeader;
    // Asks to be told when the header is destroyed; see Notification.
    if (FHeaderView)
        FHeaderView->FreeNotification(this);
    if (FSearchVisible && FHeaderView) {
        // Set to false first, so that SetSearchVisible sees a change, builds a bar in the new
        // header and lays that header out.
        FSearchVisible = false;
        SetSearchVisible(true);
    }
}

// Forgets the header before the base class goes on. Without it SetHeaderView would later reach
// into a destroyed header and delete the bar a second time.
void TMonsterTaskView::Notification(TComponent *aComponent, TOperation aOperation)
{
    if (aOperation == opRemove && aComponent && aComponent == FHeaderView) {
        // The header goes with its items, the search bar among them.
        FHeaderView = nullptr;
        FSearchPanel = nullptr;
    }
    TRFControl::Notification(aComponent, aOperation);
}

// Makes the search bar at its first use. Without a header there is none, so the code that uses
// FSearchPanel tests it.
void TMonsterTaskView::EnsureSearchPanel()
{
    if (FSearchPanel || !FHeaderView)
        return;
    // Before the first search bar or hosted control of the header, else at its top.
    TRFItems *root = FHeaderView->Items();
    Integer at = 0;
    for (Integer i = 0; i < root->Count(); ++i) {
        TRFItem *item = root->GetItemByIndex(i);
        if (dynamic_cast<TRFISearchMsgFilter *>(item) || dynamic_cast<TRFIOutSideControl *>(item)) {
            at = i;
            break;
        }
    }
    FSearchPanel = new TRFISearchMsgFilter(root);
    root->InsertItem(std::min(at, root->Count()), FSearchPanel);
    FSearchPanel->init(root, false, TRFItemEvent(FLifetime, this, &TMonsterTaskView::OnSearchPanelClick));
    FSearchPanel->setBreakLineInfo(true, true);
}

// Closing the search also forgets its text and hits, and with them the frames and the highlighted
// word go at the next paint. The state is kept even without a header, and SetHeaderView then
// builds the bar.
void TMonsterTaskView::SetSearchVisible(bool aValue)
{
    if (aValue)
        EnsureSearchPanel();
    const bool changed = FSearchVisible != aValue;
    FSearchVisible = aValue;
    if (!aValue) {
        FSearchResult.clear();
        FSearchText.clear();
    }
    if (FSearchPanel) {
        const bool shown = aValue && Visible();
        // The header is laid out again only when the bar really appears or goes.
        if (changed || (FSearchPanel->getVisibility() == 1) != shown) {
            FSearchPanel->setVisible(shown);
            FHeaderView->Format(false);
        }
        // The focus may be refused, for instance while the window cannot take it; the search bar
        // works all the same, so this is just logged.
        if (shown)
            try {
                if (!FSearchPanel->trySetEditControlFocus())
                    Log(TAGStr + QStringLiteral(" SearchSetFocus error = focus refused"));
            } catch (const std::exception &e) {
                Log(TAGStr + QStringLiteral(" SearchSetFocus error = ") + QString::fromUtf8(e.what()));
            }
    }
    Invalidate();
}

// One handler for the whole bar; the sender tells which button was pressed.
void TMonsterTaskView::OnSearchPanelClick(TRFItem *aSender)
{
    if (!FSearchPanel || !aSender)
        return;
    if (aSender == FSearchPanel->CloseButton()) {
        SetSearchVisible(false);
    } else if (aSender == FSearchPanel->SearchButton()) {
        runSearch(FSearchPanel->Edit()->getEditText().trimmed());
    } else if (aSender == FSearchPanel->BtnUp() || aSender == FSearchPanel->BtnDown()) {
        // The bar has moved its position already (1 = the newest hit).
        const Integer position = FSearchPanel->CurrentResultPosition();
        const Integer count = static_cast<Integer>(FSearchResult.size());
        if (position >= 1 && position <= count) {
            // Hits are stored oldest first and positions count from the newest. With 5 hits,
            // position 1 is index 4 and position 5 is index 0.
            const TTaskMsgHit &hit = FSearchResult[static_cast<size_t>(count - position)];
            findAndScrollToMsg({static_cast<Integer>(hit.SerID), static_cast<Integer>(hit.NumID), hit.DateCreated}, true);
        }
    }
}

// Asked for every message whose background is drawn while the search is open, and looks through
// the hits one by one.
bool TMonsterTaskView::getIsInSearchResult(Integer aSerID, Integer aNumID) const
{
    if (!FSearchVisible)
        return false;
    return std::any_of(FSearchResult.begin(), FSearchResult.end(), [&](const TTaskMsgHit &h) {
        return static_cast<Integer>(h.SerID) == aSerID && static_cast<Integer>(h.NumID) == aNumID;
    });
}

// Searches the whole history of the task in the database, so hits can lie on pages not read yet;
// jumping to one brings its pages. The database narrows the rows, and the message text decides.
void TMonsterTaskView::runSearch(const QString &aText)
{
    // Done before the early return, so an empty text takes away the earlier hits.
    FSearchResult.clear();
    FSearchText = aText.toLower();
    TADOSimpleBridge *bridge = HistoryBridge();
    if (!FSelectedTask || FSearchText.isEmpty() || !TADOSimpleBridge::GetIsOpened(bridge))
        return;
    // The text as stored in the XML, literally (LIKE wildcards escaped), before the end of
    // the message text; each candidate's message text is then checked itself, so that a hit
    // in a par name or any other element does not count.
    const QString pattern = QStringLiteral("%") + SQLLikeEscape(EscapeTaskXML(FSearchText), false) + QStringLiteral("%") +
                            SQLLikeEscape(QStringLiteral("</message_text>"), false) + QStringLiteral("%");
    try {
        THistoryDBGuard guard;
        bridge->ForEachRow(
            QStringLiteral("SELECT MSG_SERID, MSG_NUMID, MSG_DATE_CREATED, MSG_XML FROM HISTORY WHERE MSG_TASK_SERID=? "
                           "AND MSG_TASK_NUMID=? AND (MSG_XML LIKE ?%1) ORDER BY MSG_DATE_CREATED, MSG_SERID, MSG_NUMID")
                .arg(QLatin1String(SQL_LIKE_ESCAPE_CLAUSE)),
            {FSelectedTask->SerID, FSelectedTask->NumID, pattern}, [&](const TBridgeRow &aRow) {
                // Both sides are in lower case. The field numbers follow the order of the columns
                // in the SELECT above.
                if (GetTaskXMLMessageText(aRow.GetStrField(3)).toLower().contains(FSearchText))
                    FSearchResult.push_back({aRow.GetCardinalField(0), aRow.GetCardinalField(1), aRow.GetCardinalField(2)});
                return true;
            });
    } catch (const std::exception &e) {
        Log(TAGStr + QStringLiteral(" search ") + QString::fromUtf8(e.what()));
    }
    // The bar starts at position 1, the newest hit, or at 0 when there is none; this matches the
    // jump to the last element below.
    if (FSearchPanel && FSearchVisible)
        FSearchPanel->setNewResults(static_cast<Integer>(FSearchResult.size()), FSearchResult.empty() ? 0 : 1);
    if (FSearchResult.empty()) {
        ShowUserMessage(QStringLiteral("Cтрока \"") + aText + QStringLiteral("\" не найдена"));
        return;
    }
    const TTaskMsgHit &hit = FSearchResult.back();
    findAndScrollToMsg({static_cast<Integer>(hit.SerID), static_cast<Integer>(hit.NumID), hit.DateCreated}, true);
    Invalidate();
}

// ---------------------------------------------------------------- drops

bool TMonsterTaskView::AskDropAsLinks(const QStringList &aFiles)
{
    // The first file decides for the whole drop. The list must not be empty, which
    // OnBeforeDropFiles checks.
    const bool image = IsImageFileName(aFiles.first());
    const QString key = image ? QStringLiteral("chAskPressShiftDropImage") : QStringLiteral("chAskPressCtrlDropFile");
    if (IniReadBool(key, false))
        return true;
    const QString number = FSelectedTask ? FSelectedTask->StrNumber() : QString();
    // Stays empty unless there is a task and both folder callbacks are set. The text then does not
    // offer a copy.
    const QString folder = CopyFilesToTaskFolder && TaskFolderOf && FSelectedTask ? TaskFolderOf(number) : QString();
    QString text;
    if (image) {
        text = QStringLiteral("Вы посылаете ссылку на изображение. \r\nДля добавления изображения в переписку по задаче "
                              "используйте перетаскивание с одновременно нажатой клавишей Shift");
        if (!folder.isEmpty())
            text += QStringLiteral(".\r\n\r\nДля копирования файла в папку задачи ") + folder +
                    QStringLiteral(" и добавления ссылки на него\r\nиспользуйте перетаскивание с одновременно нажатой "
                                   "клавишей Ctrl");
    } else {
        // With no folder to copy to there is no choice to explain, so the link is sent without a
        // question.
        if (folder.isEmpty())
            return true;
        text = QStringLiteral("Вы посылаете ссылку на файл. \r\nДля копирования файла в папку задачи ") + folder +
               QStringLiteral(" и добавления ссылки на него\r\nиспользуйте перетаскивание с одновременно нажатой клавишей Ctrl");
    }
    bool checked = false;
    const bool send = ShowMessageDlgWithCheckBox(ParentForm(), text, QStringLiteral("Больше не показывать это сообщение"),
                                                 mtInformation, mbOKCancel, checked,
                                                 QStringLiteral("Послать ссылку")) == mrOk;
    // The tick is kept even when the user cancels this drop. Later drops of that kind, pictures
    // and other files apart, are then sent as links without asking.
    if (checked)
        IniWriteBool(key, true);
    return send;
}

// Decides what happens to dropped files before they reach the editor. An emptied list means that
// the drop is cancelled or already dealt with; files left in it go on.
void TMonsterTaskView::OnBeforeDropFiles(QStringList &aFiles, bool aCtrl, bool aShift, TWinControl *aRichEdit)
{
    try {
        if (!aCtrl && !aShift && !aFiles.isEmpty() && !AskDropAsLinks(aFiles)) {
            aFiles.clear();
            return;
        }
        // The list is emptied only when the copy reports success; after a failure the files still
        // go on as links.
        if (aCtrl && FSelectedTask && CopyFilesToTaskFolder && !aFiles.isEmpty() &&
            CopyFilesToTaskFolder(FSelectedTask->StrNumber(), aFiles, aRichEdit)) {
            aFiles.clear();
            return;
        }
    } catch (const std::exception &e) {
        Log(QStringLiteral("ERROR: ") + TAGStr + QStringLiteral(".OnBeforeDropFiles(..) error ") +
            QString::fromUtf8(e.what()));
    }
    // Pictures with Shift are the composer's to attach; whatever is left goes as links.
}

// ---------------------------------------------------------------- floating buttons

TWTSpeedButton *TMonsterTaskView::createFloatButton(const QString &aImage, const QString &aBlinkImage,
                                                    const QString &aHint)
{
    auto *b = new TWTSpeedButton(this);
    b->SetParent(this);
    b->SetFlat(true);
    b->SetImages(GetResourceImageList16(24));
    b->SetImageIndex(GetResourceImageIndex(aImage, 0, 24));
    // Buttons without a blink image get no badge offset either.
    if (!aBlinkImage.isEmpty()) {
        b->SetImageIndexBlink(GetResourceImageIndex(aBlinkImage, 0, 24));
        b->badgeOffset = TPoint(-6, 6);
    }
    b->Hint = aHint;
    b->ShowHint = !aHint.isEmpty();
    // Gives 34 on each side, the button size that the right content margin in the constructor
    // counts on.
    b->SetBounds(0, 0, 24 + 2 + 8, 24 + 2 + 8);
    b->OnClick = TNotifyEvent(FLifetime, this, &TMonsterTaskView::OnButtonClick);
    // Stays hidden until UpdateFloatButtons has a reason to show it.
    b->SetVisible(false);
    return b;
}

// SetParent calls this at each new parent; the first button tells whether the set exists.
void TMonsterTaskView::CreateFloatButtons()
{
    if (FBtnNewMessage)
        return;
    FBtnNewMessage = createFloatButton(QStringLiteral("SVG_NEW_MESSAGE_RED"), QString(), QStringLiteral("Новое сообщение"));
    FBtnScrollUp = createFloatButton(QStringLiteral("SVG_ARROW_UP_FULL"), QStringLiteral("SVG_ARROW_UP_TO_UNREAD"), QString());
    FBtnScrollDown = createFloatButton(QStringLiteral("SVG_ARROW_DOWN"), QStringLiteral("SVG_ARROW_DOWN_TO_UNREAD"), QString());
}

// The buttons follow the task, the scroll position and the pages left, so this is called after
// loads, scrolls and changes of visibility.
void TMonsterTaskView::UpdateFloatButtons()
{
    if (!FBtnNewMessage)
        return;
    const bool visible = Visible();
    FBtnNewMessage->SetVisible(visible && FSelectedTask && FSelectedTask->State != kTaskStateClosed);
    // Shown even at the very top while older pages remain, because the button can bring them.
    FBtnScrollUp->SetVisible(visible && ((FHasMoreTopPages && !isEmpty()) || ScrollY() > 20));
    // Appears when more than 40 pixels are left below the window, so that it does not flicker near
    // the end.
    FBtnScrollDown->SetVisible(visible && Items()->Count() > 0 && ClientHeight() + ScrollY() < TotalHeight() - 40);
    RealignFloatButtons();
}

// Stacks the buttons upwards from the bottom right corner. Hidden ones keep their place, so the
// others do not jump: at a height of 34 the tops lie 54, 90 and 126 above the bottom edge.
void TMonsterTaskView::RealignFloatButtons()
{
    Integer offset = 18;
    for (TWTSpeedButton *b : {FBtnNewMessage, FBtnScrollDown, FBtnScrollUp}) {
        offset += 2 + b->Height();
        if (b->Visible())
            b->SetBounds(ClientWidth() - 10 - b->Width(), ClientHeight() - offset, b->Width(), b->Height());
    }
}

// A click in the text may move the search bar to a hit near the part of the history on screen.
void TMonsterTaskView::Click()
{
    TRFControl::Click();
    UpdateSearchPosition();
}

// Gives the search position that fits the item at this height, 1 for the newest hit, or 0 when
// neither a message nor a day is there.
Integer TMonsterTaskView::SearchPositionAt(Integer aClientY) const
{
    TRFItem *item = nullptr;
    // The view's hit test takes client coordinates.
    const_cast<TMonsterTaskView *>(this)->GetIsPointIn(ClientWidth() / 2, aClientY, item);
    Cardinal date = 0;
    // Climbs from the hit item outwards, so a message is met before its day; the day's date serves
    // for places outside a message.
    for (TRFItem *i = item; i && date == 0; i = i->Parent()) {
        if (auto *g = dynamic_cast<TRFTaskOneMsgItems *>(i)) {
            // A hit's own position.
            const Integer count = static_cast<Integer>(FSearchResult.size());
            for (Integer k = 0; k < count; ++k) {
                const TTaskMsgHit &h = FSearchResult[static_cast<size_t>(k)];
                if (static_cast<Integer>(h.SerID) == g->SerID() && static_cast<Integer>(h.NumID) == g->NumID())
                    return count - k;
            }
            date = g->MsgDate();
        } else if (auto *d = dynamic_cast<TRFIOneDateItems *>(i)) {
            date = d->GetDateTimeUnix();
        }
    }
    if (date == 0)
        return 0;
    // The newest hit not newer than the date (hits are kept oldest first; 1 = the newest).
    const Integer count = static_cast<Integer>(FSearchResult.size());
    // With hits at 100, 200 and 300 and a date of 250, k = 1 fits first and the position is 3 - 1
    // = 2. A date before all hits gives the oldest one.
    for (Integer k = count - 1; k >= 0; --k)
        if (FSearchResult[static_cast<size_t>(k)].DateCreated <= date)
            return count - k;
    return count;
}

void TMonsterTaskView::UpdateSearchPosition()
{
    // With fewer than two hits there is no other position to move to.
    if (!FSearchVisible || !FSearchPanel || FSearchResult.size() < 2)
        return;
    // The two probes lie a little inside the window, away from its edges.
    const Integer ten = Scaler() ? Scaler()->px(10) : 10;
    const Integer top = SearchPositionAt(ten);
    const Integer bottom = SearchPositionAt(ClientHeight() - ten);
    const Integer current = FSearchPanel->CurrentResultPosition();
    if (top <= current && current <= bottom)
        return;
    // An edge that gives 0 has no date, and the other one decides alone. With 6 at the top and 3
    // at the bottom the result is (6 + 3) / 2 = 4; with 0 at both the bar is left alone.
    Integer position = 0;
    if (top > 0 && bottom > 0)
        position = (top + bottom) / 2;
    else
        position = std::max(top, bottom);
    if (position > 0)
        FSearchPanel->SetCurrentResultPosition(position);
}

void TMonsterTaskView::OnButtonClick(TComponent *aSender)
{
    if (aSender == FBtnNewMessage) {
        // Posted and not sent, so that the editor opens after the click has been handled.
        if (HandleAllocated())
            PostMessage(Handle(), WMU_TASKVIEW_SHOW_EDITOR, 0, 0);
    } else if (aSender == FBtnScrollUp) {
        // The first message of a task has the ids of the task itself. If it is not read yet, the
        // jump loads the pages down to it.
        if (FSelectedTask)
            scrollToInnerMsg(FSelectedTask->SerID, static_cast<Integer>(FSelectedTask->NumID));
        UpdateSearchPosition();
    } else if (aSender == FBtnScrollDown) {
        ScrollTo(TotalHeight(), true);
        UpdateSearchPosition();
    } else {
        Log(QStringLiteral("UNHANDLED CLICK TMonsterTaskView.OnEvent(Sender=") +
            (aSender ? aSender->ClassName() : QStringLiteral("nil")) + QLatin1Char(')'));
    }
}

// ---------------------------------------------------------------- window

void TMonsterTaskView::WndProc(TMessage &aMessage)
{
    // The timer belongs to this view alone and is not passed on to the base class.
    if (aMessage.Msg == WM_TIMER && aMessage.WParam == TASKVIEW_STUBS_TIMER) {
        fillStubsAtViewMiddle();
        return;
    }
    // The base class goes first, so that the new size and visibility are in place when the buttons
    // are arranged.
    TRFControl::WndProc(aMessage);
    switch (aMessage.Msg) {
    // Lets other code ask for a full reload by a message to the window.
    case WMU_TASKVIEW_RELOAD_ALL:
        ADOSelectAll();
        break;
    case WM_SIZE:
        RealignFloatButtons();
        break;
    case CM_VISIBLECHANGED:
        DoVisibleChanged(aMessage.WParam != 0);
        break;
    default:
        break;
    }
}

void TMonsterTaskView::DoVisibleChanged(bool aVisible)
{
    // The par link panel and the search bar show with the view (one view of several shows).
    if (FParLinkPanel) {
        // The panel is not a child of the view and would stay on screen when the view is hidden,
        // so it is switched here.
        const bool hasPars = FSelectedTask && FSelectedTask->ParCount > 0;
        FParLinkPanel->SetVisible(aVisible && hasPars);
    }
    if (FSearchPanel && FHeaderView && FSearchVisible) {
        // The bar sits in the header, which several views may share; the header is laid out again
        // to close or open the gap.
        FSearchPanel->setVisible(aVisible);
        FHeaderView->Format(false);
    }
    // Ends an overlay still waiting for its delay as well, so that it cannot come up over a hidden
    // view.
    if (!aVisible && FProgressView)
        FProgressView->setVisiblePostpone(false, false, 0);
    if (aVisible)
        UpdateFloatButtons();
}
