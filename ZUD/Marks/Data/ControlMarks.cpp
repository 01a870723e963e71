/*
 * Keeps the signed-in user's marks in the MARKS table and in step with the server. A local change
 * writes its row with a send status and a new operation stamp, then asks for a send pass;
 * TMarksSendLink turns such rows into jobs and settles the status when they succeed. Received
 * messages are queued to TMarkThread, which applies them in batches and then refreshes the
 * reminder counts. SetBridge must come before UserChanged, which starts the worker only on an open
 * database. Counts and flags are published in the shared TMarksDataServices through OnMain.
 */
#include "ZUD/Marks/Data/ControlMarks.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Marks/Data/VPNExec.h"

#include "ZUD/Marks/Data/ControlNotepad.h"

#include "SDK/AppTime.h"
#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "platform/Messages.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <map>

namespace {

constexpr int kRecentMarksMax = 11;
// RM_SHOW_GLOBAL_FORM_WITH_ACTION's request for the mark opened last.
constexpr WPARAM kOpenLastViewedMark = 27;

// One row of a grouped query. Value is the COUNT(*) of due marks for UpdateDueReminders and the
// MAX(MRK_FLAG_COLOR) for runAsyncUpdateElementsMaxFlags.
struct TMarkCount
{
    Integer CatID = 0;
    Integer ElID = 0;
    Integer Value = 0;
};

// Runs one changing statement with bound parameters. Callers that look at the result take zero or
// less as nothing written; the duplicate flag is not passed on to them.
int MarksExec(TADOSimpleBridge *aBridge, const QString &aSQL, const TSQLParams &aParams)
{
    bool duplicate = false;
    return aBridge->ExecuteSQLC(aSQL, duplicate, aParams);
}

// The shared settings object for one read or write.
struct TMarkIni
{
    // Acquire and release are paired by scope, so an exception from ReadString or WriteString
    // still gives the object back.
    TIniFileEx *Ini = AcquireIniFileEx();
    ~TMarkIni() { ReleaseIniFileEx(); }
};

// (catalogue, element, value) rows of a grouped query; raises when the query fails.
std::vector<TMarkCount> ReadMarkCounts(TADOSimpleBridge *aBridge, const QString &aSQL, const TSQLParams &aParams)
{
    std::vector<TMarkCount> rows;
    aBridge->ForEachRow(aSQL, aParams, [&rows](const TBridgeRow &aRow) {
        rows.push_back({aRow.GetIntField(0), aRow.GetIntField(1), aRow.GetIntField(2)});
        return true;
    });
    return rows;
}

} // namespace

// ---------------------------------------------------------------- the set and the unit

TMarksDataServices::TMarksDataServices() = default;

TMarksDataServices::~TMarksDataServices()
{
    WaitDialogs.reset();
    Vpn.reset();
    // The public-files controller goes first: it may still read the roots.
    PublicFiles.reset();
    PublicFilesRefs = 0;
    // The pointer leaves the set before the notepad is destroyed, so code run by its destructor
    // finds Notepad empty and not a half-destroyed object.
    std::unique_ptr<TControlNotepad> notepad = std::move(Notepad);
    notepad.reset();
    // Freed outside the lock: the controller's end may ask for the set.
    std::unique_ptr<TControlMarks> marks;
    {
        std::lock_guard<std::mutex> g(MarksLock);
        marks = std::move(Marks);
        // With the count at zero, a ReleaseControlMarks that comes after this changes nothing.
        MarksRefs = 0;
    }
}

TControlMarks *AcquireControlMarks()
{
    TMarksDataServices &set = TMarksDataServices::Required();
    std::lock_guard<std::mutex> g(set.MarksLock);
    // The constructor runs under MarksLock, so nothing it calls may ask for the controller through
    // this function: a std::mutex can't be locked twice by one thread.
    if (!set.Marks)
        set.Marks = std::make_unique<TControlMarks>();
    ++set.MarksRefs;
    return set.Marks.get();
}

void ReleaseControlMarks()
{
    TMarksDataServices *set = TMarksDataServices::Current();
    if (!set)
        return;
    // Outlives the lock taken below, so the controller's destructor runs with MarksLock free.
    std::unique_ptr<TControlMarks> gone;
    {
        std::lock_guard<std::mutex> g(set->MarksLock);
        // With two holders the count goes from 2 to 1 and the controller stays; the next call
        // takes it to 0 and destroys it. A count already at 0 is left alone, so a surplus release
        // can't push it below zero.
        if (set->MarksRefs <= 0 || --set->MarksRefs > 0)
            return;
        gone = std::move(set->Marks);
    }
}

// Takes no hold, so the pointer lasts only as long as somebody else's AcquireControlMarks. Null
// when there is no set or nobody has acquired the controller.
TControlMarks *ControlMarks()
{
    TMarksDataServices *set = TMarksDataServices::Current();
    return set ? set->Marks.get() : nullptr;
}

// Gives -1 when there is nothing to show: no set, no entry for the user, or a count of zero. With
// true it takes the count on the user's own element, with false the total. Two due marks on
// himself and three on another element give 2 and 5.
Integer GetAlarmMarksCount(bool aForCurrentUser)
{
    TMarksDataServices *set = TMarksDataServices::Current();
    if (!set)
        return -1;
    Integer n = -1;
    if (aForCurrentUser) {
        TControlMarks *marks = set->Marks.get();
        TBaseCatalogClient *client = marks ? marks->CatalogClient() : nullptr;
        TBaseElement *me = client ? client->GetElementByID(marks->CurrentUserID(), kUsersCatalogID) : nullptr;
        n = me ? set->DueReminders.get(me, -1) : -1;
    } else {
        n = set->DueReminders.FIntTag.load();
    }
    return n == 0 ? -1 : n;
}

// -1 gives the plain picture name without a suffix. Otherwise 1 to 4 pick their variant and any
// other value falls back to gray: 1 gives "$blue", 4 gives "$red", 0 and 7 give "$gray".
QString GetMarkFlagImageName(Integer aColor)
{
    static const char *const kVariants[] = {"$gray", "$blue", "$black", "$yellow", "$red"}; // static: constant
    if (aColor == -1)
        return QStringLiteral("SVG_TAB_MARKS_FLAG");
    return QStringLiteral("SVG_TAB_MARKS_FLAG") + QLatin1String(kVariants[aColor >= 1 && aColor <= 4 ? aColor : 0]);
}

void ReadMarkEditorSettings()
{
    TMarksDataServices *set = TMarksDataServices::Current();
    if (!set)
        return;
    set->MarkEditAllInTabs = IniReadBool(QStringLiteral("gMarkEditAllInTabs"), true, QStringLiteral("Marks"));
    // Cleared before the read, so that a failed read leaves an empty list and not the previous
    // user's tabs.
    set->MarkLastOpenedTabs.clear();
    QString tabs;
    try {
        TMarkIni ini;
        tabs = ini.Ini->ReadString(QStringLiteral("Marks"), QStringLiteral("gMarkLastOpenedTabs"), QString());
    } catch (...) {
        LogException(QStringLiteral("ReadMarkEditorSettings"), std::current_exception());
    }
    // Keeps the parts that parse as positive numbers and passes over the rest: "12, x,-3,40" gives
    // 12 and 40.
    for (const QString &part : tabs.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const Integer id = part.trimmed().toInt(&ok);
        if (ok && id > 0)
            set->MarkLastOpenedTabs.push_back(id);
    }
}

void StoreMarkEditAllInTabs(bool aValue)
{
    if (TMarksDataServices *set = TMarksDataServices::Current())
        set->MarkEditAllInTabs = aValue;
    IniWriteBool(QStringLiteral("gMarkEditAllInTabs"), aValue, QStringLiteral("Marks"));
}

// Writes the settings only; MarkLastOpenedTabs in the shared set is not touched here.
// ReadMarkEditorSettings reads the same comma-separated list back.
void StoreMarkLastOpenedTabs(const std::vector<Integer> &aIncrementIDs)
{
    QStringList ids;
    for (Integer id : aIncrementIDs)
        ids << QString::number(id);
    try {
        TMarkIni ini;
        ini.Ini->WriteString(QStringLiteral("Marks"), QStringLiteral("gMarkLastOpenedTabs"), ids.join(QLatin1Char(',')));
    } catch (...) {
        LogException(QStringLiteral("StoreMarkLastOpenedTabs"), std::current_exception());
    }
}

// ---------------------------------------------------------------- TControlMarks

TControlMarks::TControlMarks(TComponent *aOwner)
    : TBaseSendKytScrObject(aOwner), FKytEvents(std::make_unique<TKYTEventsEx>(nullptr)),
      FReminders(std::make_unique<TMarkReminders>(this)), FSendLink(std::make_unique<TMarksSendLink>(this))
{
    // Time stamps, due checks and new folder ids all read the time through this replaceable
    // function, so a caller that sets its own moves them together.
    Clock = [] { return GetUTCUnixNow(); };
    FMsgType = MARK_GROUP_TYPE;
    FKytEvents->SetOnKYTMessage([this](TComponent *aSender, TMessage &aMsg) { OnKYTMessage(aSender, aMsg); });
    // What is changed here leaves through the sending road's marks pass.
    if (TCatalogServices::Current())
        RegisterSendPassLink(spMarks, FSendLink.get());
}

TControlMarks::~TControlMarks()
{
    // Only its own link is taken out. If another controller has registered one since, that link
    // stays.
    if (TCatalogServices::Current() && SendPassLink(spMarks) == FSendLink.get())
        RegisterSendPassLink(spMarks, nullptr);
    // The callback set in the constructor captures this, so the receiver is destroyed before the
    // rest of the object is taken apart.
    FKytEvents.reset();
    try {
        StopThread();
    } catch (...) {
        LogException(QStringLiteral("TControlMarks.Destroy"), std::current_exception());
    }
    // The procedures handed over by OnMain and the job callbacks are bound to this lifetime. It is
    // closed after the worker has ended, when the worker can't hand over any more.
    FLifetime.Close();
}

TBaseCatalogClient *TControlMarks::CatalogClient() const
{
    return FCatalogClient;
}

// A bridge set directly wins over the catalogue client's own. Null when there is neither, so
// callers check with GetIsOpened before they use it.
TADOSimpleBridge *TControlMarks::CatalogBridge() const
{
    if (FCatalogBridge)
        return FCatalogBridge;
    return FCatalogClient ? FCatalogClient->DBBridge() : nullptr;
}

Integer TControlMarks::CurrentUserID() const
{
    if (FCurrentUserID != 0)
        return FCurrentUserID;
    return FCatalogClient ? FCatalogClient->CurrentUserID() : 0;
}

// On the main thread the procedure runs at once; from elsewhere it goes to RunOnMain, and the
// caller must not count on its having run. That is why the procedures passed here capture their
// rows, ids and folder data by value.
void TControlMarks::OnMain(std::function<void()> aProc)
{
    if (IsMainThread())
        aProc();
    else
        RunOnMain(FLifetime, std::move(aProc));
}

void TControlMarks::ScheduleSendPass(Cardinal aDelayMs)
{
    if (RequestSendPass)
        RequestSendPass(aDelayMs);
    else
        ::ScheduleSendPass(spMarks, aDelayMs);
}

// The worker's destructor waits for its end, so no batch is running afterwards. Don't call this
// from the worker or while holding the history lock: the worker may be waiting for that lock and
// would then never end.
void TControlMarks::StopThread()
{
    if (!FThread)
        return;
    FThread->TerminateNew();
    FThread.reset();
}

// The order counts: the new database has to be in place before UserChanged, which resets the
// counts and starts a worker on whatever bridge it finds.
void TControlMarks::SetHistoryBridge(TADOSimpleBridge *aBridge)
{
    SetBridge(aBridge);
    UserChanged();
}

void TControlMarks::SetBridge(TADOSimpleBridge *aBridge)
{
    // The old worker ends before the pointer changes, so that no batch begins in one database and
    // goes on in another.
    StopThread();
    FBridge = aBridge;
    bool added = false;
    if (TADOSimpleBridge::GetIsOpened(aBridge)) {
        try {
            added = EnsureMarkTables(*aBridge);
        } catch (...) {
            LogException(QStringLiteral("TControlMarks.SetBridge"), std::current_exception());
        }
    }
    // Both counters belong to the database: a view that read this one expects every later
    // change to carry a higher stamp than all it has seen there.
    std::lock_guard<std::mutex> g(FCounterLock);
    currentIncrementID = -1;
    // -1 means not read yet: NextStoredCounter then starts from the table's largest value. When
    // the column has just been added the counter starts at 1, and the first stamp handed out is 2.
    FOperationIncrementID = added ? 1 : -1;
}

void TControlMarks::UserChanged()
{
    StopThread();
    // The former user's counts and flags go at once, so that none of them is shown while the new
    // worker is still counting.
    if (TMarksDataServices *set = TMarksDataServices::Current()) {
        set->DueReminders.replace(nullptr);
        set->DueReminders.FIntTag = 0;
        set->Flags.replace(nullptr);
        set->Flags.FIntTag = 0;
    }
    FNextDueTime = 0;
    // The mark editor's mode and last tabs are the new user's.
    ReadMarkEditorSettings();
    {
        std::lock_guard<std::mutex> g(FCounterLock);
        currentIncrementID = -1;
        // Only a freshly added column keeps its stamp; otherwise it is read again.
        if (FOperationIncrementID != 1)
            FOperationIncrementID = -1;
    }
    // The worker starts after the resets above. It begins by working out the due reminders and
    // sets FNextDueTime, which a later reset would wipe.
    if (IsOpen()) {
        FThread = std::make_unique<TMarkThread>(this);
        FThread->Start();
    }
    SetEnabled(true);
}

// Hands out the next value of a counter kept in memory. With 41 as the largest stored value the
// first call reads 41 and returns 42, the next returns 43 without a query. It returns 0 when the
// database is closed, so 0 is not a valid id. The history guard is taken before FCounterLock; code
// that needs both must keep this order, or two threads can block each other.
Integer TControlMarks::NextStoredCounter(Integer &aCounter, const QString &aMaxSql)
{
    THistoryDBGuard guard;
    std::lock_guard<std::mutex> g(FCounterLock);
    TADOSimpleBridge *b = FBridge.load();
    if (!TADOSimpleBridge::GetIsOpened(b))
        return 0;
    // The first use continues after the largest value the table holds.
    if (aCounter < 0)
        aCounter = b->ExecuteGetOneInt(aMaxSql, 0);
    return ++aCounter;
}

Integer TControlMarks::NextIncrementID()
{
    return NextStoredCounter(currentIncrementID, QStringLiteral("SELECT MAX(MRK_INCREMENT_ID) FROM MARKS"));
}

// A row takes a new stamp with each local change and when a send is confirmed. OnSendGroupDone
// compares stamps to see whether a row was changed while its job was under way.
Integer TControlMarks::getNextIncrementOperationID()
{
    return NextStoredCounter(FOperationIncrementID, QStringLiteral("SELECT MAX(OPERATION_INCREMENT_ID) FROM MARKS"));
}

// Undoes a take whose row was not stored. If 42 was taken and then 43, giving back 42 does nothing
// and giving back 43 lets it be handed out again. An argument of 0, the answer for a closed
// database, is ignored.
void TControlMarks::GiveBackCounters(Integer aIncrementID, Integer aOperationID)
{
    std::lock_guard<std::mutex> g(FCounterLock);
    // Only the last value taken goes back: one taken since stays in use.
    if (aIncrementID > 0 && currentIncrementID == aIncrementID)
        --currentIncrementID;
    if (aOperationID > 0 && FOperationIncrementID == aOperationID)
        --FOperationIncrementID;
}

// ---------------------------------------------------------------- the session

bool TControlMarks::GetIsMsgTypeValid(Byte aMsgBaseType, Cardinal aMsgSubType)
{
    return aMsgBaseType == 9 && aMsgSubType == MARK_GROUP_TYPE;
}

void TControlMarks::RcvRIPM(const TIdJobPtr &aJob, bool &aFreeOnFinish, bool &aHandled)
{
    // Without a worker (no database yet) the message is left to whoever else takes it.
    if (!aJob || aJob->ErrorCode() != 0 || !FThread)
        return;
    // The job is claimed and must outlive this call, since ProcessItem reads its content later on
    // the worker.
    aHandled = true;
    aFreeOnFinish = false;
    FThread->AddJob(aJob);
}

bool TControlMarks::DoNeedSubscribe()
{
    TOnlineClient *s = Session();
    if (!s || !s->GetIsOnline())
        return false;
    // Raised before the request goes out; OnMarksNoMoreShort lowers it once the stored messages
    // have come without an error.
    FAwaitStored = true;
    return s->SendSubscrOnlineObj(cmdSubscribePM, 0, 22, MARK_MSG_TYPE, 0,
                                  TJobNotifyEvent(FLifetime, this, &TBaseSendKytScrObject::OnSubscrSent),
                                  QStringLiteral("Пометки"));
}

bool TControlMarks::DoNeedRecieve()
{
    TBaseSendKytScrObject::DoNeedRecieve();
    TOnlineClient *s = Session();
    if (!s || !s->GetIsOnline() || !IsOpen())
        return false;
    // From the last second already stored, not after it: a batch cut short by a crash is
    // undone whole, and a message of the same second as the newest stored one must still
    // come. What comes twice changes nothing (a new mark's key is taken, an equal change
    // applies again).
    return s->GetShortMsgByTime(MARK_GROUP_TYPE, StoredMarksStart(),
                                TNotifyCallBackEvent(FLifetime, this, &TControlMarks::OnMarksNoMoreShort), 99, nullptr,
                                QStringLiteral(" marks DoRecieve "));
}

// Finds the time of the newest change that came from or was confirmed by the server. A local
// change puts the local clock into MRK_USER_DATEMOD, and OnSendGroupDone sets it back to 0
// together with the server's time. Without the condition, a local clock running ahead would move
// the start past messages not received yet.
Cardinal TControlMarks::StoredMarksStart()
{
    if (!IsOpen())
        return 0;
    THistoryDBGuard guard;
    const Integer from = FBridge.load()->ExecuteGetOneInt(
        QStringLiteral("SELECT MAX(MRK_DATEMOD) FROM MARKS WHERE MRK_USER_DATEMOD=0"), 0);
    return static_cast<Cardinal>(std::max(from, 0));
}

void TControlMarks::OnMarksNoMoreShort(const TIdJobPtr &aJob, bool &aFreeOnFinish)
{
    if (!aJob)
        return;
    auto job = std::dynamic_pointer_cast<TCustomShortMsgJob>(aJob);
    if (!job)
        return;
    Log(QStringLiteral("OnMarksNoMoreShortEvent er=%1 ers=%2 type=%3")
            .arg(aJob->ErrorCode())
            .arg(aJob->ErrorString())
            .arg(job->GroupMsgType));
    if (job->GroupMsgType == FMsgType)
        OnRcvDone(aJob);
    if (aJob->ErrorCode() == 0)
        FAwaitStored = false;
    // Raised even after a failed fetch, so that local changes still get their send pass. It has to
    // come before AddJob: the worker could otherwise finish the batch and BatchDone would find the
    // flag still down.
    FSendAfterStored = true;
    if (FThread) {
        aFreeOnFinish = false;
        FThread->AddJob(aJob);
    }
}

void TControlMarks::DoNeedUnSubscribe()
{
    TBaseSendKytScrObject::DoNeedUnSubscribe();
    TOnlineClient *s = Session();
    if (s && s->GetIsOnline())
        s->SendSubscrOnlineObj(cmdUnSubscribePM, 0, 24, MARK_MSG_TYPE, 0, TJobNotifyEvent(),
                               QStringLiteral("unsubscribe Пометки"));
}

void TControlMarks::OnSubscribeDropped()
{
    TBaseSendKytScrObject::OnSubscribeDropped();
}

bool TControlMarks::ApplyReceivedMark(Cardinal aSerID, Cardinal aNumID, Cardinal aSenderID, Cardinal aTime,
                                      const QByteArray &aContent)
{
    // Counts the messages offered, dropped ones included, so the number BatchDone gets may be
    // larger than the number of marks changed.
    ++FProcessCount;
    // Marks are the user's own and travel between his sessions only.
    const Integer me = CurrentUserID();
    if (me == 0 || static_cast<Integer>(aSenderID) != me) {
        Log(QStringLiteral("mark message %1:%2 from %3 dropped: not the signed-in user's")
                .arg(aSerID)
                .arg(aNumID)
                .arg(aSenderID));
        return false;
    }
    // Messages about folders reach the catalogue through this sink. Its callbacks change catalogue
    // elements, and this method is called on the worker, so they go through OnMain with their own
    // copies of the folder data.
    TMarkFolderSink folders;
    folders.CatalogBridge = CatalogBridge();
    folders.FolderChanged = [this](const TMarkFolderInfo &aFolder) {
        OnMain([this, aFolder] {
            TBaseCatalogClient *client = CatalogClient();
            TBaseCatalog *cat = client ? client->EnsureExsistCatalog(MARK_FOLDER_CATALOG) : nullptr;
            if (TBaseElement *el = cat ? cat->EnsureElementByID(aFolder.ElID, aFolder.Name, esNameInited) : nullptr)
                el->Init(aFolder.Name, aFolder.Content, 0);
        });
    };
    folders.FolderDeleted = [this](Integer aElID) {
        OnMain([this, aElID] {
            TBaseCatalogClient *client = CatalogClient();
            if (TBaseElement *el = client ? client->GetElementByID(aElID, MARK_FOLDER_CATALOG) : nullptr)
                el->Delete();
        });
    };
    return ApplyMarkMessage(*this, folders, static_cast<Integer>(aSerID), static_cast<Integer>(aNumID),
                            static_cast<Integer>(aSenderID), aTime, aContent);
}

// Notes the ids of a message sent from here, so that ProcessItem can skip its echo. The pair goes
// through the worker's queue like a received message, so the list of sent ids is changed on the
// worker's thread and needs no lock here.
void TControlMarks::AddSentMarkID(Cardinal aSerID, Cardinal aNumID)
{
    if (FThread)
        FThread->AddPoint(std::make_unique<TShortMsgPoint>(static_cast<Integer>(aSerID), static_cast<Integer>(aNumID)));
}

void TControlMarks::BatchDone(int aCount)
{
    // Reads and clears the flag in one step, so one fetch of stored messages leads to one send
    // pass, and only after its batch was worked through.
    if (FSendAfterStored.exchange(false))
        ScheduleSendPass(100);
    // A batch that held nothing but ids of sent messages counts 0 and leaves the flags and the
    // views alone.
    if (aCount > 0) {
        runAsyncUpdateElementsMaxFlags();
        PostKYTMessage(RM_MARKS_CHANGED, static_cast<WPARAM>(aCount), 0);
    }
}

// ---------------------------------------------------------------- counts

void TControlMarks::UpdateDueReminders()
{
    if (!IsOpen())
        return;
    // One reading of the clock serves both queries, so no reminder falls between them. With now at
    // 1000, a mark set for 1000 is counted as due and one set for 1001 becomes the next due time.
    const Int64 now = Clock();
    std::vector<TMarkCount> rows;
    bool read = false;
    Cardinal next = 0;
    {
        THistoryDBGuard guard;
        TADOSimpleBridge *b = FBridge.load();
        if (!TADOSimpleBridge::GetIsOpened(b))
            return;
        try {
            // Marks being deleted carry a negative send status (-2 until the server confirms, then
            // -1), so the condition MRK_SEND_STATUS>=0 leaves them out.
            rows = ReadMarkCounts(b,
                                  QStringLiteral("SELECT MRK_CAT_ID, MRK_EL_ID, COUNT(*) FROM MARKS WHERE MRK_DATEREMIND>0 "
                                                 "AND MRK_DATEREMIND<=? AND MRK_SEND_STATUS>=0 GROUP BY MRK_CAT_ID, MRK_EL_ID"),
                                  {qint64(now)});
            read = true;
        } catch (...) {
            LogException(QStringLiteral("UpdateDueReminders"), std::current_exception());
        }
        next = static_cast<Cardinal>(b->ExecuteGetOneInt(
            QStringLiteral("SELECT MIN(MRK_DATEREMIND) FROM MARKS WHERE MRK_DATEREMIND>? AND MRK_SEND_STATUS>=0"), 0,
            {qint64(now)}));
    }
    FNextDueTime = next;
    // A failed count keeps the dictionary the views show.
    if (!read)
        return;
    OnMain([this, rows = std::move(rows)] {
        TMarksDataServices *set = TMarksDataServices::Current();
        TBaseCatalogClient *client = CatalogClient();
        if (!set)
            return;
        auto dict = std::make_unique<TThreadElementDict<Integer>::TDict>();
        Integer total = 0;
        for (const TMarkCount &r : rows) {
            // The total includes rows whose element can't be had, so it may be larger than the sum
            // over the dictionary.
            total += r.Value;
            if (TBaseElement *el = client ? client->EnsureElementByIDAndCatID(r.ElID, r.CatID) : nullptr)
                (*dict)[el] += r.Value;
        }
        // The dictionary and the total are both in place before the message is posted, so a view
        // that answers it reads the new values.
        set->DueReminders.replace(std::move(dict));
        set->DueReminders.FIntTag = total;
        PostKYTMessage(RM_ALARM_MARKS_UPDATE, 0, 0, false);
    });
}

// The query runs on the calling thread; only the publishing goes through OnMain. A failed read
// returns early and keeps the flags shown so far.
void TControlMarks::runAsyncUpdateElementsMaxFlags()
{
    if (!IsOpen())
        return;
    std::vector<TMarkCount> rows;
    try {
        THistoryDBGuard guard;
        TADOSimpleBridge *b = FBridge.load();
        if (!TADOSimpleBridge::GetIsOpened(b))
            return;
        rows = ReadMarkCounts(b,
                              QStringLiteral("SELECT MRK_CAT_ID, MRK_EL_ID, MAX(MRK_FLAG_COLOR) FROM MARKS WHERE "
                                             "MRK_SEND_STATUS>=0 AND MRK_FLAG_COLOR>0 GROUP BY MRK_CAT_ID, MRK_EL_ID"),
                              {});
    } catch (...) {
        LogException(QStringLiteral("runAsyncUpdateElementsMaxFlags"), std::current_exception());
        return;
    }
    OnMain([this, rows = std::move(rows)] {
        TMarksDataServices *set = TMarksDataServices::Current();
        TBaseCatalogClient *client = CatalogClient();
        if (!set)
            return;
        auto dict = std::make_unique<TThreadElementDict<Integer>::TDict>();
        Integer top = 0;
        for (const TMarkCount &r : rows) {
            top = std::max(top, r.Value);
            if (TBaseElement *el = client ? client->EnsureElementByIDAndCatID(r.ElID, r.CatID) : nullptr)
                (*dict)[el] = std::max((*dict)[el], r.Value);
        }
        const auto same = [](const Integer &a, const Integer &b) { return a == b ? 0 : 1; };
        // With no flagged element now and a stored top of 0 there is nothing to compare. Otherwise
        // the dictionaries are compared, and RM_IMAGE_CHANGED goes out only when they differ,
        // which spares the views a needless repaint after each batch.
        const bool changed = dict->size() != 0 || set->Flags.FIntTag.load() != 0 ? !set->Flags.getIsEqual(*dict, same)
                                                                                  : false;
        if (changed) {
            set->Flags.replace(std::move(dict));
            PostKYTMessage(RM_IMAGE_CHANGED, 0, 0, false);
        }
        // The strongest flag over all rows: elements with 2 and 4 give 4. It also serves the check
        // above on the next run.
        set->Flags.FIntTag = top;
        PostKYTMessage(RM_ALARM_MARKS_UPDATE, 0, 0, false);
    });
}

// ---------------------------------------------------------------- local changes

Integer TControlMarks::PrevSendState(Integer aIncrementID)
{
    // The states used here: 3 is a new mark or new content and 4 a change of one field, both
    // waiting to be sent; -2 is a deletion waiting to be sent and -1 one confirmed; 0 is in step
    // with the server. A row that isn't found reads as 3.
    return FBridge.load()->ExecuteGetOneInt(QStringLiteral("SELECT MRK_SEND_STATUS FROM MARKS WHERE MRK_INCREMENT_ID=?"), 3,
                                            {aIncrementID});
}

// 0 stands for an unknown mark or a closed database. Stored ids start at 1, so it can't be
// mistaken for a real one.
Integer TControlMarks::IncrementBySrvID(Integer aSerID, Integer aNumID)
{
    if (!IsOpen())
        return 0;
    return FBridge.load()->ExecuteGetOneInt(
        QStringLiteral("SELECT MRK_INCREMENT_ID FROM MARKS WHERE MRK_SERID=? AND MRK_NUMID=?"), 0, {aSerID, aNumID});
}

// One field of a mark changed here: the row is marked for sending (a new mark stays new)
// with a new operation stamp. aColumn is one of this file's column names.
int TControlMarks::UpdateLocalMarkField(Integer aIncrementID, const char *aColumn, const QVariant &aValue)
{
    // getNextIncrementOperationID takes the history guard again inside this one, so the guard has
    // to allow nesting on one thread. Holding it throughout keeps the state read below true until
    // the update.
    THistoryDBGuard guard;
    // A waiting state 3 must not drop to 4: BuildSendGroup resolves the text of rows in state 3
    // only, so a new mark would go out without that step.
    const Integer state = PrevSendState(aIncrementID) == 3 ? 3 : 4;
    // The same time goes into both date columns. A non-zero MRK_USER_DATEMOD marks the row as
    // changed here and keeps it out of StoredMarksStart until the server has confirmed it.
    const Int64 now = Clock();
    return MarksExec(FBridge.load(),
                     QStringLiteral("UPDATE MARKS SET ") + QLatin1String(aColumn) +
                         QStringLiteral("=?, MRK_SEND_STATUS=?, OPERATION_INCREMENT_ID=?, "
                                        "MRK_USER_DATEMOD=?, MRK_DATEMOD=?, MRK_SENDER_ID=?, MRK_SEND_ERROR_CODE=0 "
                                        "WHERE MRK_INCREMENT_ID=?"),
                     {aValue, state, getNextIncrementOperationID(), qint64(now), qint64(now), CurrentUserID(), aIncrementID});
}

// Stores the colour, recounts the flags and only then tells the views. The pass comes five seconds
// later and reads the row as it is by then, so a colour changed several times in between goes out
// once, with its last value.
int TControlMarks::SetMarkFlagColor(Integer aIncrementID, Integer aColor)
{
    if (!IsOpen())
        return 0;
    const int n = UpdateLocalMarkField(aIncrementID, "MRK_FLAG_COLOR", aColor);
    runAsyncUpdateElementsMaxFlags();
    PostKYTMessage(RM_MARK_FLAG_CHANGED, static_cast<WPARAM>(aIncrementID), aColor);
    ScheduleSendPass(5000);
    return n;
}

int TControlMarks::SetMarkRemindDate(Integer aIncrementID, Cardinal aRemindDate)
{
    if (!IsOpen())
        return 0;
    const int n = UpdateLocalMarkField(aIncrementID, "MRK_DATEREMIND", qint64(aRemindDate));
    SendKYTMessage(RM_MARK_REMIND_CHANGED, static_cast<WPARAM>(aIncrementID), static_cast<LPARAM>(aRemindDate));
    ScheduleSendPass(1000);
    return n;
}

// Returns -12 when the pair of server ids isn't in the table or the database is closed; otherwise
// the result of the update.
int TControlMarks::SetMarkRemindDateBySrvID(Integer aSerID, Integer aNumID, Cardinal aRemindDate)
{
    const Integer inc = IncrementBySrvID(aSerID, aNumID);
    return inc == 0 ? -12 : SetMarkRemindDate(inc, aRemindDate);
}

int TControlMarks::UpdateMarkContent(Integer aIncrementID, Integer aSerID, Integer aNumID, const QString &aText,
                                     Integer aFolderID, Integer aColor, Int64 aRemindDate)
{
    (void)aNumID;
    if (!IsOpen())
        return 0;
    int n = 0;
    {
        THistoryDBGuard guard;
        TADOSimpleBridge *b = FBridge.load();
        // A mark the server knows has its old text copied to MARKS_CHANGELOG, and this must come
        // before the update below overwrites it. If the copy fails, that is logged and the edit
        // goes on.
        if (aSerID > 0 &&
            MarksExec(b,
                      QStringLiteral("INSERT INTO MARKS_CHANGELOG (MRKCL_SERID, MRKCL_NUMID, MRKCL_INCREMENT_ID, "
                                     "MRKCL_SENDER_ID, MRKCL_DATEMOD, MRK_TEXT) SELECT MRK_SERID, MRK_NUMID, "
                                     "MRK_INCREMENT_ID, MRK_SENDER_ID, MRK_DATEMOD, MRK_TEXT FROM MARKS "
                                     "WHERE MRK_INCREMENT_ID=?"),
                      {aIncrementID}) <= 0)
            Log(QStringLiteral("storeMarkHistoryInc Failed"));
        const Int64 now = Clock();
        QString sql = QStringLiteral("UPDATE MARKS SET MRK_TEXT=?, MRK_SEND_STATUS=3, OPERATION_INCREMENT_ID=?, "
                                     "MRK_USER_DATEMOD=?, MRK_DATEMOD=?, MRK_SENDER_ID=?, MRK_SEND_ERROR_CODE=0");
        TSQLParams params{aText, getNextIncrementOperationID(), qint64(now), qint64(now), CurrentUserID()};
        // -1 leaves the folder, colour or reminder as it is, while 0 is a value and is written; a
        // reminder of 0 thus takes the mark out of the due queries. Each parameter is added in the
        // order of its question mark, with the id last.
        if (aFolderID > -1) {
            sql += QStringLiteral(", MRK_FOLDER_ID=?");
            params.push_back(aFolderID);
        }
        if (aColor > -1) {
            sql += QStringLiteral(", MRK_FLAG_COLOR=?");
            params.push_back(aColor);
        }
        if (aRemindDate > -1) {
            sql += QStringLiteral(", MRK_DATEREMIND=?");
            params.push_back(qint64(aRemindDate));
        }
        sql += QStringLiteral(" WHERE MRK_INCREMENT_ID=?");
        params.push_back(aIncrementID);
        n = MarksExec(b, sql, params);
    }
    SendKYTMessage(RM_MARK_CONTENT_CHANGED, static_cast<WPARAM>(aIncrementID), 0);
    ScheduleSendPass(0);
    return n;
}

// The row stays in the table. State -2 takes it out of the counts and puts it into the next send
// pass; OnSendGroupDone turns it into -1 when the server has accepted the deletion.
int TControlMarks::DeleteMark(Integer aIncrementID)
{
    if (!IsOpen())
        return 0;
    int n = 0;
    {
        THistoryDBGuard guard;
        n = MarksExec(FBridge.load(),
                      QStringLiteral("UPDATE MARKS SET MRK_SEND_STATUS=-2, OPERATION_INCREMENT_ID=? WHERE MRK_INCREMENT_ID=?"),
                      {getNextIncrementOperationID(), aIncrementID});
    }
    SendKYTMessage(RM_MARK_DELETED, static_cast<WPARAM>(aIncrementID), 0);
    ScheduleSendPass(2000);
    return n;
}

int TControlMarks::DeleteMarkBySrvID(Integer aSerID, Integer aNumID)
{
    const Integer inc = IncrementBySrvID(aSerID, aNumID);
    return inc == 0 ? -12 : DeleteMark(inc);
}

Integer TControlMarks::CreateMark(Integer aCatID, Integer aElID, Integer aFolderID, const QString &aText, Byte aFlag,
                                  Cardinal aRemindDate)
{
    // No element (or none known yet) is a mark on oneself.
    if (aCatID <= 0 || aElID <= 0) {
        aCatID = kUsersCatalogID;
        aElID = CurrentUserID();
    }
    TMarkInfo mark;
    const Integer inc = mark.dbCreateNew(*this, aCatID, aElID, aFolderID, aText, aFlag, aRemindDate, 3, Clock());
    // Only a stored row is announced and sent. A result of zero or less goes back to the caller
    // with nothing scheduled.
    if (inc > 0) {
        ScheduleSendPass(0);
        PostKYTMessage(RM_MARKS_CHANGED, 1, 0);
    }
    return inc;
}

TBaseElement *TControlMarks::CreateMarkFolder(const QString &aName, TBaseElement *aRoot, TBaseElement *aParent,
                                              QString &aError)
{
    aError.clear();
    if (!aRoot) {
        aError = QStringLiteral("Внутренняя ошибка приложения 11");
        return nullptr;
    }
    TBaseCatalogClient *client = CatalogClient();
    TBaseCatalog *folders = client ? client->EnsureExsistCatalog(MARK_FOLDER_CATALOG) : nullptr;
    TADOSimpleBridge *c = CatalogBridge();
    if (!folders || !TADOSimpleBridge::GetIsOpened(c)) {
        aError = QStringLiteral("Ошибка записи в базу данных 15");
        return nullptr;
    }
    // A placeholder parent (or none) is the user himself.
    TBaseElement *parent = aParent ? aParent : aRoot;
    if (!parent || parent->IsUnknown())
        parent = client->EnsureElementByIDAndCatID(CurrentUserID(), kUsersCatalogID);
    const Int64 now = Clock();
    // The id is the time in seconds, moved on past ids the client already has. Two folders made
    // within second 1700000000 get 1700000000 and 1700000001.
    Integer id = static_cast<Integer>(now);
    while (client->GetElementByID(id, MARK_FOLDER_CATALOG))
        ++id;
    const QString content = QStringLiteral("<edit Version=\"1.0\"><parent>%1</parent><root>%2</root></edit>")
                                .arg(GetElementRefStr(parent), GetElementRefStr(aRoot));
    // EL_STATE 100 marks a folder waiting to be sent: BuildSendGroup selects by it and
    // OnSendGroupDone sets it to 0. The row is written before the element is made, so a failed
    // insert leaves no folder in the catalogue.
    if (MarksExec(c,
                  QStringLiteral("INSERT INTO ELEMENTS (EL_CAT_ID, EL_ID, EL_NAME, EL_CONTENT, EL_DATE, EL_STATE) "
                                 "VALUES (?, ?, ?, ?, ?, 100)"),
                  {MARK_FOLDER_CATALOG, id, aName, content, qint64(now)}) <= 0) {
        aError = QStringLiteral("Ошибка записи в базу данных 15");
        return nullptr;
    }
    TBaseElement *el = folders->EnsureElementByID(id, aName, esNameInited);
    if (el)
        el->Init(aName, content, 0);
    ScheduleSendPass(200);
    return el;
}

void TControlMarks::LogMarkViewed(Integer aSerID, Integer aNumID, Integer aIncrementID, Integer aArchDate)
{
    // Views of archived marks, those with a non-zero archive date, are not logged.
    if (aArchDate != 0 || !IsOpen())
        return;
    THistoryDBGuard guard;
    TADOSimpleBridge *b = FBridge.load();
    const qint64 now = Clock();
    // The update comes first and the insert only if it changed no row. Viewing a mark again thus
    // moves its time, by which RecentMarks and LastViewedMark sort, and doesn't list it twice.
    if (MarksExec(b,
                  QStringLiteral("UPDATE MARKS_ACTIVELOG SET MRKAL_VIEWDATE=? WHERE MRKAL_INCREMENT_ID=? AND "
                                 "MRKAL_ARCHDATE=?"),
                  {now, aIncrementID, aArchDate}) <= 0)
        MarksExec(b,
                  QStringLiteral("INSERT INTO MARKS_ACTIVELOG (MRKAL_SERID, MRKAL_NUMID, MRKAL_INCREMENT_ID, MRKAL_ARCHDATE, "
                                 "MRKAL_VIEWDATE) VALUES (?, ?, ?, ?, ?)"),
                  {aSerID, aNumID, aIncrementID, aArchDate, now});
}

std::vector<TRecentMark> TControlMarks::RecentMarks()
{
    std::vector<TRecentMark> out;
    if (!IsOpen())
        return out;
    try {
        THistoryDBGuard guard;
        FBridge.load()->ForEachRow(
            QStringLiteral("SELECT MRK_INCREMENT_ID, MRK_FLAG_COLOR, MRK_TEXT, MRKAL_VIEWDATE FROM MARKS, MARKS_ACTIVELOG "
                           "WHERE MARKS.MRK_INCREMENT_ID=MARKS_ACTIVELOG.MRKAL_INCREMENT_ID ORDER BY MRKAL_VIEWDATE DESC"),
            {}, [&out](const TBridgeRow &aRow) {
                // The row is added before the limit is tested, so the eleventh row is kept and its
                // false ends the reading.
                out.push_back({aRow.GetIntField(0), aRow.GetIntField(1), aRow.GetStrField(2), aRow.GetCardinalField(3)});
                return out.size() < static_cast<size_t>(kRecentMarksMax);
            });
    } catch (...) {
        LogException(QStringLiteral("TControlMarks.RecentMarks"), std::current_exception());
    }
    return out;
}

Integer TControlMarks::LastViewedMark(Integer &aArchDate)
{
    // Set before the early return, so the caller gets a defined date on that path too. A returned
    // id of 0 means no mark has been viewed or the database is closed.
    aArchDate = 0;
    Integer inc = 0;
    if (!IsOpen())
        return 0;
    THistoryDBGuard guard;
    FBridge.load()->ForEachRow(
        QStringLiteral("SELECT MRKAL_INCREMENT_ID, MRKAL_ARCHDATE FROM MARKS_ACTIVELOG ORDER BY MRKAL_VIEWDATE DESC LIMIT 1"),
        {}, [&](const TBridgeRow &aRow) {
            inc = aRow.GetIntField(0);
            aArchDate = aRow.GetIntField(1);
            return false;
        });
    return inc;
}

// Gives -1 and not 0 when no mark was viewed. OnKYTMessage puts the value into the message's
// Result, where 0 stands for a request nobody has answered yet.
Integer TControlMarks::OpenLastViewedMark()
{
    Integer archDate = 0;
    const Integer inc = LastViewedMark(archDate);
    if (inc <= 0)
        return -1;
    OpenMarkEditor(inc, archDate);
    return inc;
}

// The editor is a callback in the shared set, so this data code needs no window classes; false
// means none has been supplied.
bool TControlMarks::OpenMarkEditor(Integer aIncrementID, Integer aArchDate)
{
    TMarksDataServices *set = TMarksDataServices::Current();
    if (!set || !set->OpenMarkEditor) {
        Log(QStringLiteral("TControlMarks: no mark editor to open mark %1").arg(aIncrementID));
        return false;
    }
    set->OpenMarkEditor(aIncrementID, aArchDate);
    return true;
}

void TControlMarks::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    try {
        switch (aMsg.Msg) {
        case RM_SHOW_GLOBAL_FORM_WITH_ACTION:
            // The main window's marks button, clicked twice: the mark opened last.
            if (aMsg.WParam == kOpenLastViewedMark && aMsg.Result == 0)
                aMsg.Result = OpenLastViewedMark();
            break;
        case RM_TIMER_REMIND_UPDATE:
            // The refresh comes first, because it may move the next reminder on, and the answer
            // below should be given after that.
            FReminders->updateSynch();
            aMsg.Result = FReminders->getNextPoint();
            break;
        case RM_MARKS_CHANGED:
        case RM_MARK_REMIND_CHANGED:
        case RM_MARK_DELETED:
        case RM_ALARM_MARKS_UPDATE:
            // Any of these messages can change which reminder comes next. UpdateDueReminders posts
            // RM_ALARM_MARKS_UPDATE, so a recount leads here as well.
            FKytEvents->UpdateReminderPoint(3);
            break;
        default:
            break;
        }
    } catch (...) {
        LogException(QStringLiteral("TControlMarks.OnKYTMessage"), std::current_exception());
    }
}

// ---------------------------------------------------------------- TMarkReminders

void TMarkReminders::updateAsynch()
{
    TADOSimpleBridge *b = FOwner->MarksBridge();
    if (!TADOSimpleBridge::GetIsOpened(b))
        return;
    // The three queries below share this one time. With reminders at 900 and 1100 and now at 1000,
    // FLastRingTime becomes 900, FNextRingTime 1100, and the text is that of the mark at 900. A
    // time of 0 means there is none.
    const Int64 now = FOwner->Clock();
    FLastAsynchUpdate = static_cast<Cardinal>(now);
    THistoryDBGuard guard;
    FLastRingTime = static_cast<Cardinal>(b->ExecuteGetOneInt(
        QStringLiteral("SELECT MAX(MRK_DATEREMIND) FROM MARKS WHERE MRK_DATEREMIND>0 AND MRK_DATEREMIND<=? AND "
                       "MRK_SEND_STATUS>=0"),
        0, {qint64(now)}));
    FNextRingTime = static_cast<Cardinal>(b->ExecuteGetOneInt(
        QStringLiteral("SELECT MIN(MRK_DATEREMIND) FROM MARKS WHERE MRK_DATEREMIND>0 AND MRK_DATEREMIND>? AND "
                       "MRK_SEND_STATUS>=0"),
        0, {qint64(now)}));
    QString text = b->ExecuteGetOneStr(QStringLiteral("SELECT MRK_TEXT FROM MARKS WHERE MRK_DATEREMIND>0 AND MRK_DATEREMIND<=? "
                                                      "AND MRK_SEND_STATUS>=0 ORDER BY MRK_DATEREMIND DESC LIMIT 1"),
                                       QString(), {qint64(now)});
    // Its first line, without the markup's tags.
    text = text.section(QLatin1Char('\n'), 0, 0);
    // Matches a bracketed word with an optional value: "[b]Call[/b] home" becomes "Call home" and
    // "[url=x]" goes whole, while "[12]" stays because digits are no tag name.
    static const QRegularExpression tag(QStringLiteral("\\[/?[a-zA-Z*]+(=[^\\]]*)?\\]"));
    text.remove(tag);
    std::lock_guard<std::mutex> g(FTextLock);
    FLastRingText = text.trimmed().left(kMarkReminderTextMax);
}

void TMarkReminders::updateSynch()
{
    const Int64 now = FOwner->Clock();
    // When the next reminder has come due, the values are read again, so that it becomes the last
    // one before the checks below.
    if (FNextRingTime != 0 && now >= FNextRingTime)
        updateAsynch();
    TMarksDataServices *set = TMarksDataServices::Current();
    if (!set || !set->ReminderInformer)
        return;
    // A due reminder is announced once. With FLastRingTime at 900 and no announcement yet, the
    // informer is called and the date becomes now, say 1000; it then keeps quiet until a reminder
    // later than 1000 has fallen due. With none due the informer is told so on each call.
    if (FLastRingTime == 0) {
        set->ReminderInformer(false, QString());
    } else if (FLastRingTime > FLastNotificationDate) {
        QString text;
        {
            // The text is copied under the lock and the informer is called after it, so a slow
            // informer doesn't hold up updateAsynch on the worker.
            std::lock_guard<std::mutex> g(FTextLock);
            text = FLastRingText;
        }
        set->ReminderInformer(true, text);
        FLastNotificationDate = static_cast<Cardinal>(now);
    }
}

// ---------------------------------------------------------------- TMarkThread

TMarkThread::TMarkThread(TControlMarks *aOwner) : TProgressThread(nullptr, nullptr), FOwner(aOwner)
{
    FLogTag = QStringLiteral("MARK_THRD:");
}

// The wait belongs here and not in a base class: Execute uses members of this class, which are
// gone once this destructor is through.
TMarkThread::~TMarkThread()
{
    TerminateNew();
    if (Started())
        WaitFor();
}

void TMarkThread::Execute()
{
    try {
        // Marks stored under catalogue -1 are given to the signed-in user. This comes before the
        // first counts, which are grouped by catalogue and element.
        THistoryDBGuard guard;
        if (TADOSimpleBridge *b = FOwner->MarksBridge(); TADOSimpleBridge::GetIsOpened(b))
            MarksExec(b, QStringLiteral("UPDATE MARKS SET MRK_CAT_ID=?, MRK_EL_ID=? WHERE MRK_CAT_ID=-1"),
                      {kUsersCatalogID, FOwner->CurrentUserID()});
    } catch (const std::exception &e) {
        DoLog(QStringLiteral("TMarkThread.Execute ") + QString::fromUtf8(e.what()));
    }
    // The first counts don't wait for a message, so the reminders and flags already stored show up
    // without a connection.
    FOwner->Reminders().updateAsynch();
    FOwner->UpdateDueReminders();
    FOwner->runAsyncUpdateElementsMaxFlags();
    DoLog(QStringLiteral("TMarkThread.Execute started before repeat"));
    while (!Terminated()) {
        try {
            FLogState = QStringLiteral("cycle started");
            // False ends the loop for good; an empty list only means there is nothing to apply,
            // and the loop asks again.
            if (!FillObjects())
                break;
            if (FProcList.empty())
                continue;
            ResetTimeStarted();
            const Int64 started = FTimeStarted;
            const int n = ProcessBatch(FProcList);
            FProcList.clear();
            if (Terminated()) {
                DoLog(QStringLiteral("TMarkThread.Execute msgs processed count = %1.").arg(n));
                break;
            }
            DoLog(QStringLiteral("Обработано %1 сообщений на изменения в пометках. Время выполнения %2.")
                      .arg(n)
                      .arg(GetElapsedText(started)));
            FOwner->Reminders().updateAsynch();
            FOwner->UpdateDueReminders();
            // Takes the count and zeroes it in one step, so the next batch starts from 0.
            const int count = FOwner->FProcessCount.exchange(0);
            TControlMarks *owner = FOwner;
            DoSynchronize([owner, count] { owner->BatchDone(count); });
        } catch (const std::exception &e) {
            DoLog(QStringLiteral("TMarkThread.Execute ") + QString::fromUtf8(e.what()));
        }
    }
    DoLog(QStringLiteral("TMarkThread.Execute repeat ended"));
}

// Handles a reminder that comes due while no messages arrive. The stored time is dropped first, so
// that the next idle call doesn't ask again; OnSendGroupDone ends with UpdateDueReminders, which
// sets the following one.
void TMarkThread::DoIdle()
{
    const Cardinal next = FOwner->NextDueTime();
    if (next != 0 && FOwner->Clock() >= next) {
        FOwner->ForgetNextDueTime();
        FOwner->ScheduleSendPass(100);
    }
}

namespace {

// The server's time of a received mark message (none for what carries no time).
Cardinal MarkItemTime(const TProgressItem &aItem)
{
    if (const TCustomShortMsgInfo *r = aItem.Record.get())
        return r->imTimeRecv;
    if (auto rip = std::dynamic_pointer_cast<TRIPMJob>(aItem.Job))
        return rip->MsgTime;
    // The largest value doesn't lower a minimum, so an item without a time doesn't stand in the
    // way of a hand-over; ProcessBatch also leaves it out of the latest time.
    return std::numeric_limits<Cardinal>::max();
}

} // namespace

int TMarkThread::ProcessBatch(std::vector<TProgressItem> &aItems)
{
    int done = 0;
    // One transaction for the batch under the history lock: after a kill the batch is
    // wholly there or wholly absent, and the next receipt asks again from its last second.
    // A thread that waits for the database gets in between two records once the batch has
    // held it for a slice, and only where every record left is newer than every record
    // stored: what a kill undoes afterwards is then asked for again.
    THistoryDBGuard guard;
    TADOSimpleBridge *b = FOwner->MarksBridge();
    if (!TADOSimpleBridge::GetIsOpened(b))
        return 0;
    THistoryDBSlices batch(guard, b, FHandOverSlice);
    const int count = static_cast<int>(aItems.size());
    std::vector<Cardinal> times;
    times.reserve(aItems.size());
    for (const TProgressItem &item : aItems)
        times.push_back(MarkItemTime(item));
    // Holds for each position the smallest time from there to the end: 5, 7, 6, 9 give 5, 6, 6, 9.
    // After two records the latest is 7 and a 6 is still to come, so the database is kept. After
    // three the rest starts at 9 and it may be handed over.
    const std::vector<Cardinal> earliestFrom = EarliestFromEachOn(times);
    Cardinal latest = 0;
    for (TProgressItem &item : aItems) {
        if (Terminated())
            break;
        if (times[done] != std::numeric_limits<Cardinal>::max())
            latest = std::max(latest, times[done]);
        ProcessItem(item);
        // Lets go of the job or record as soon as it has been applied, so a long batch doesn't
        // hold all its messages to the end.
        item = TProgressItem();
        ++done;
        if (AfterItem)
            AfterItem(done);
        // By now done is also the index of the next record, hence the test against count before
        // earliestFrom is read. An equal time is not enough: the remaining records must be
        // strictly newer.
        if (done >= count || earliestFrom[done] <= latest || !batch.Due())
            continue;
        // While another thread had the database, the worker may have been told to stop or the
        // bridge closed or exchanged. The condition asks for all three, and the batch ends there
        // with what it has done.
        if (!batch.HandOver([&] { return !Terminated() && FOwner->MarksBridge() == b && TADOSimpleBridge::GetIsOpened(b); }))
            return done;
    }
    if (Terminated()) {
        if (batch.Open())
            b->RollbackTransaction();
        return done;
    }
    if (batch.Open() && !b->CommitTransaction())
        DoLog(QStringLiteral("TMarkThread: the batch was not stored: ") + b->LastError());
    return done;
}

void TMarkThread::ProcessItem(const TProgressItem &aItem)
{
    // An exception from one message is logged with its ids and goes no further, so the other
    // messages of the batch are still applied.
    const auto guarded = [this](Cardinal aSerID, Cardinal aNumID, const std::function<void()> &aApply) {
        try {
            aApply();
        } catch (const std::exception &e) {
            DoLog(QStringLiteral("Error on Process ShortMessage ID=%1:%2 ").arg(aSerID).arg(aNumID) +
                  QString::fromUtf8(e.what()));
        }
    };
    if (const TCustomShortMsgInfo *r = aItem.Record.get()) {
        guarded(r->imSerID, r->imNumID, [&] {
            FOwner->ApplyReceivedMark(r->imSerID, r->imNumID, r->imUserID, r->imTimeRecv, r->imContent);
        });
    } else if (aItem.Point) {
        FSendedShortMsgs.AddUniq(aItem.Point->SerID, aItem.Point->NumID);
    } else if (auto rip = std::dynamic_pointer_cast<TRIPMJob>(aItem.Job)) {
        const Integer me = FOwner->CurrentUserID();
        // Remove tests for the pair and takes it out, so one sent message excuses one echo. An
        // echo that overtakes its point in the queue isn't found here and is applied like any
        // other message.
        if (static_cast<Integer>(rip->ObjID) == me &&
            FSendedShortMsgs.Remove(static_cast<Integer>(rip->SerID), static_cast<Integer>(rip->NumID))) {
            DoLog(QStringLiteral("own mark echo %1:%2 skipped").arg(rip->SerID).arg(rip->NumID));
            return; // the echo of a message sent from here
        }
        guarded(rip->SerID, rip->NumID,
                [&] { FOwner->ApplyReceivedMark(rip->SerID, rip->NumID, rip->ObjID, rip->MsgTime, rip->Content); });
    }
}

// ---------------------------------------------------------------- TMarksSendLink

std::shared_ptr<TGroupOfJobs> TMarksSendLink::BuildSendGroup(const TJobNotifyEvent &aOnDone,
                                                             const TSendTextResolver &aResolve)
{
    // rows and ops run in parallel: ops[i] is the operation stamp row i had when it was read. The
    // guard covers only the reading; texts are resolved and jobs built after it is released.
    std::vector<TMarkSendRow> rows;
    std::vector<Integer> ops;
    std::vector<TMarkFolderInfo> folders;
    {
        THistoryDBGuard guard;
        TADOSimpleBridge *b = FOwner->MarksBridge();
        if (!TADOSimpleBridge::GetIsOpened(b))
            return nullptr;
        try {
            b->ForEachRow(QStringLiteral("SELECT MRK_INCREMENT_ID, MRK_SERID, MRK_NUMID, MRK_CAT_ID, MRK_EL_ID, "
                                         "MRK_PRIVATE, MRK_FLAG_COLOR, MRK_DATEREMIND, MRK_TEXT, MRK_FOLDER_ID, "
                                         "MRK_SEND_STATUS, OPERATION_INCREMENT_ID FROM MARKS "
                                         "WHERE MRK_SEND_STATUS IN (-2, 3, 4) ORDER BY MRK_INCREMENT_ID"),
                          {}, [&](const TBridgeRow &aRow) {
                              TMarkSendRow r;
                              r.IncrementID = aRow.GetIntField(0);
                              r.SerID = aRow.GetIntField(1);
                              r.NumID = aRow.GetIntField(2);
                              r.CatID = aRow.GetIntField(3);
                              r.ElID = aRow.GetIntField(4);
                              r.Private = static_cast<Byte>(aRow.GetIntField(5));
                              r.FlagColor = static_cast<Byte>(aRow.GetIntField(6));
                              r.DateRemind = aRow.GetCardinalField(7);
                              r.Text = aRow.GetStrField(8);
                              r.FolderID = aRow.GetIntField(9);
                              r.SendStatus = aRow.GetIntField(10);
                              rows.push_back(r);
                              ops.push_back(aRow.GetIntField(11));
                              return true;
                          });
        } catch (...) {
            LogException(QStringLiteral("TMarksSendLink.BuildSendGroup"), std::current_exception());
            return nullptr;
        }
    }
    // Folders are read apart from the marks. If this query fails the marks still go out, while a
    // failed marks query above gives up the whole pass.
    if (TADOSimpleBridge *c = FOwner->CatalogBridge(); TADOSimpleBridge::GetIsOpened(c)) {
        try {
            c->ForEachRow(QStringLiteral("SELECT EL_ID, EL_CAT_ID, EL_DATE, EL_NAME, EL_CONTENT FROM ELEMENTS "
                                         "WHERE EL_CAT_ID=? AND EL_STATE=100"),
                          {MARK_FOLDER_CATALOG}, [&folders](const TBridgeRow &aRow) {
                              folders.push_back({aRow.GetIntField(0), aRow.GetIntField(1), aRow.GetCardinalField(2),
                                                 aRow.GetStrField(3), aRow.GetStrField(4)});
                              return true;
                          });
        } catch (...) {
            LogException(QStringLiteral("TMarksSendLink.BuildSendGroup folders"), std::current_exception());
        }
    }
    const Integer me = FOwner->CurrentUserID();
    auto group = std::make_shared<TGroupOfJobs>(aOnDone);
    for (size_t i = 0; i < rows.size(); ++i) {
        TMarkSendRow &r = rows[i];
        int replaced = 0;
        QString error;
        // Only new or edited content has its text resolved. A row that fails here is skipped with
        // its state unchanged, so the next pass tries it again.
        if (r.SendStatus == 3 && aResolve && !aResolve(r.Text, QStringLiteral("MRK"), r.CatID, r.ElID, error, replaced)) {
            Log(QStringLiteral("MSG_SEND_FAILED/sendLocalBuffers()FAILED/") + error);
            continue;
        }
        const QByteArray buf = BuildMarkMessage(me, r);
        if (buf.isEmpty())
            continue;
        auto job = std::make_shared<TSIPMJob>(nullptr, 0, static_cast<Cardinal>(r.IncrementID), MARK_MSG_TYPE,
                                              static_cast<Cardinal>(me), buf, 0);
        job->Description = QStringLiteral("sendMark[%1,%2]").arg(r.SerID).arg(r.NumID);
        // The job carries what OnSendGroupDone needs to settle the row: the state that was sent,
        // the stamp in Tag, the increment id in LocNumID and, if the resolver replaced anything,
        // the new text.
        job->localOperation = r.SendStatus;
        job->Tag = ops[i];
        if (replaced > 0)
            job->localContent = r.Text;
        group->AddJob(job);
    }
    for (const TMarkFolderInfo &f : folders) {
        auto job = std::make_shared<TSIPMJob>(nullptr, MARK_FOLDER_CATALOG, static_cast<Cardinal>(f.ElID), MARK_MSG_TYPE,
                                              static_cast<Cardinal>(me), BuildMarkFolderMessage(me, f), 0);
        job->Description = QStringLiteral("sendMark[%1,%2]").arg(f.CatID).arg(f.ElID);
        // 100 is none of the mark states, so the group's end can tell a folder job from a mark job
        // by it.
        job->localOperation = 100;
        group->AddJob(job);
    }
    return group;
}

void TMarksSendLink::OnSendGroupDone(TGroupOfJobs &aGroup)
{
    for (int i = 0; i < aGroup.Count(); ++i) {
        auto job = std::dynamic_pointer_cast<TSIPMJob>(aGroup.GetJobByIndex(i));
        if (!job)
            continue;
        // A failed job leaves its row as it was, still waiting for the next pass, and the
        // remaining jobs are settled all the same.
        if (job->ErrorCode() != 0) {
            Log(QStringLiteral("MARK NOT SENT!!!! ERROR%1 job%2").arg(job->ErrorCode()).arg(job->Description));
            continue;
        }
        if (job->localOperation == 100) {
            if (TADOSimpleBridge *c = FOwner->CatalogBridge(); TADOSimpleBridge::GetIsOpened(c))
                MarksExec(c, QStringLiteral("UPDATE ELEMENTS SET EL_STATE=0 WHERE EL_CAT_ID=? AND EL_ID=?"),
                          {MARK_FOLDER_CATALOG, static_cast<Integer>(job->LocNumID)});
            Log(QStringLiteral("Sended LocalFolderElement[%1:%2] ").arg(MARK_FOLDER_CATALOG).arg(job->LocNumID));
            continue;
        }
        {
            // Taken anew for each job, so that the worker and other users of the database can get
            // in between two of them.
            THistoryDBGuard guard;
            TADOSimpleBridge *b = FOwner->MarksBridge();
            if (!TADOSimpleBridge::GetIsOpened(b))
                return;
            const Integer inc = static_cast<Integer>(job->LocNumID);
            // The server's ids first: whatever happened to the row meanwhile, the mark is
            // known to the server under them from now on.
            MarksExec(b,
                      QStringLiteral("UPDATE MARKS SET MRK_SERID=?, MRK_NUMID=? WHERE MRK_INCREMENT_ID=? AND "
                                     "(MRK_SERID=0 OR MRK_NUMID=0)"),
                      {qint64(job->SerID), qint64(job->NumID), inc});
            // The state only when the row was not changed again since the job was built.
            QString sql = QStringLiteral("UPDATE MARKS SET MRK_SEND_STATUS=?, MRK_DATEMOD=?, MRK_USER_DATEMOD=0, "
                                         "OPERATION_INCREMENT_ID=?");
            // A sent deletion goes from -2 to -1, and 3 and 4 both become 0. The server's time
            // replaces the local one, and the zero in MRK_USER_DATEMOD lets StoredMarksStart count
            // the row again.
            TSQLParams params{job->localOperation == -2 ? -1 : 0, qint64(job->MsgTime),
                              FOwner->getNextIncrementOperationID()};
            if (!job->localContent.isEmpty()) {
                sql += QStringLiteral(", MRK_TEXT=?");
                params.push_back(job->localContent);
            }
            // If the job was built at stamp 50 and the user changed the mark meanwhile, the row
            // holds 51 and this matches nothing: it keeps its waiting state and the newer change
            // goes out with the next pass.
            sql += QStringLiteral(" WHERE MRK_INCREMENT_ID=? AND OPERATION_INCREMENT_ID=?");
            params.push_back(inc);
            params.push_back(job->Tag);
            MarksExec(b, sql, params);
        }
        // Queued after the row was settled and the guard released; from here on the worker can
        // recognise the echo of this message.
        FOwner->AddSentMarkID(job->SerID, job->NumID);
    }
    FOwner->UpdateDueReminders();
}
