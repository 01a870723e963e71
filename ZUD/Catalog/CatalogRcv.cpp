#include "ZUD/Catalog/CatalogRcv.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/uJSONEx.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/CatalogStoreOps.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "platform/HeapSettings.h"
#include "platform/MainThread.h"
#include "platform/Thread.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr Integer kForumsCatalogID = 9;

// A plain object put into the batch before the records of a main-type receipt, so that
// such a receipt always makes a batch (and its completion step runs) even when empty.
bool IsMainTypeJob(const TIdJobPtr &aJob)
{
    auto *job = dynamic_cast<TCustomShortMsgJob *>(aJob.get());
    return job && (job->MsgType() == CATALOG_MAIN_MSG_TYPE || job->GroupMsgType == CATALOG_MAIN_MSG_TYPE);
}

} // namespace

Cardinal CatGroupMsgType(TCatGroupType aType)
{
    static constexpr Cardinal kTypes[kCatGroupTypeCount] = {1006, 200, 700, 500, 800, 600};
    return kTypes[aType];
}

bool CrdArrayContains(Cardinal aValue, const TCrdArray &aArray)
{
    return std::find(aArray.begin(), aArray.end(), aValue) != aArray.end();
}

bool CrdArrayAdd(Cardinal aValue, TCrdArray &aArray, bool aUnique)
{
    if (aUnique && CrdArrayContains(aValue, aArray))
        return false;
    aArray.push_back(aValue);
    return true;
}

bool IsCatalogSenderAccepted(Cardinal aSender)
{
    return aSender == 0;
}

bool IsCatalogPushBaseAccepted(Byte aBaseType)
{
    return aBaseType == 8 || aBaseType == 9 || aBaseType == 10;
}

// A message of a batch decoded ahead of its turn, without the rewriting of user contents
// (which needs the messages before it): taken into the queue in its turn.
struct TPreDecodedCatalogMsg
{
    TCatalogStoreObjects Objects;
    QStringList Dropped;
    bool Ready = false;
};

namespace {

// Decoding is most of the worker's own work on a large receipt, and the messages do not
// depend on each other: helpers decode beside the worker, one short of the machine's cores
// at most. Most of a decode is first writes to fresh memory (a first sign-in of 100,000
// people makes some 40 MB of texts and operations), which take as long on each core: with
// two helpers the decode was a third of the time from the receipt's end to the batch's
// commit.
constexpr unsigned kPreDecodeHelpers = 5;
constexpr size_t kPreDecodeMinRecords = 4;

// The accepted records of the batch decoded on the calling thread and up to
// kPreDecodeHelpers more; one entry per batch item (those not decoded stay not Ready). The
// bytes of a decoded record are let go at once, so that the batch does not hold a message
// twice over.
std::vector<TPreDecodedCatalogMsg> PreDecodeRecords(std::vector<TProgressItem> &aBatch, const TThread &aWorker)
{
    std::vector<TPreDecodedCatalogMsg> decoded(aBatch.size());
    std::vector<size_t> records;
    for (size_t i = 0; i < aBatch.size(); ++i)
        if (aBatch[i].Record && IsCatalogSenderAccepted(aBatch[i].Record->imUserID))
            records.push_back(i);
    if (records.size() < kPreDecodeMinRecords)
        return decoded;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t k = next++; k < records.size() && !aWorker.Terminated(); k = next++) {
            TCustomShortMsgInfo &r = *aBatch[records[k]].Record;
            TPreDecodedCatalogMsg &d = decoded[records[k]];
            try {
                DecodeCatalogMessage(r.imContent, r.imSerID, r.imNumID, r.imTimeRecv, r.imMsgType, 0, d.Objects, &d.Dropped);
                d.Ready = true;
                r.imContent = QByteArray();
                r.imBacking.reset();
            } catch (...) {
                // Decoded again in its turn, where a failure is reported.
                d.Objects.clear();
                d.Dropped.clear();
            }
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t helpers = std::min<size_t>({kPreDecodeHelpers, cores - 1, records.size() - 1});
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (size_t h = 0; h < helpers; ++h)
        threads.push_back(StartStdThread(work));
    work();
    for (std::thread &t : threads)
        t.join();
    return decoded;
}

} // namespace

// ---------------------------------------------------------------- the worker

namespace {

// A batch of this many messages or more is followed by a trim of the heaps.
constexpr int kTrimAfterMessages = 2000;

} // namespace

TKYTCatThread::TKYTCatThread(TKYTCatalogRcv *aOwner, TBaseCatalogClient *aClient)
    : TProgressThread(aClient, nullptr), FOwner(aOwner), FClient(aClient)
{
    FLogTag = QStringLiteral("TKYTCatThread: ");
    // A record's content is decoded (or stored from) while the record lives, and only
    // views of it are kept meanwhile.
    FRecordsViewContent = true;
}

TKYTCatThread::~TKYTCatThread()
{
    TerminateNew();
    if (Started())
        WaitFor();
    // Stopped between slices of a batch: what was applied is announced.
    if (FApplyOpen && FClient) {
        FApplyOpen = false;
        try {
            FClient->EndUpdate();
        } catch (...) {
            LogException(QStringLiteral("TKYTCatThread.Destroy"), std::current_exception());
        }
    }
}

void TKYTCatThread::SetCatalogClient(TBaseCatalogClient *aClient)
{
    FClient = aClient;
    FCashCatalogClient = aClient;
}

void TKYTCatThread::MoveToProcList(TProgressItem aItem)
{
    if (aItem.Job && IsMainTypeJob(aItem.Job)) {
        FProcStage |= rctsMainTypeJobAdded;
        TProgressItem marker;
        marker.Marker = true;
        FProcList.push_back(std::move(marker));
    }
    TProgressThread::MoveToProcList(std::move(aItem));
}

void TKYTCatThread::ProcessMessage(Cardinal aSender, Cardinal aSerID, Cardinal aNumID, Cardinal aTime, Cardinal aType,
                                   const QByteArray &aContent, TPreDecodedCatalogMsg *aDecoded)
{
    if (!IsCatalogSenderAccepted(aSender)) {
        ++FRefusedCount;
        DoLog(QStringLiteral("refused catalogue message ID=%1:%2 type %3 from sender %4").arg(aSerID).arg(aNumID).arg(aType).arg(aSender));
        return;
    }
    ++FRcvCountCatalogMsg;
    if (!FClient)
        return;
    try {
        if (aDecoded && aDecoded->Ready)
            FClient->AddDecodedMsg(aDecoded->Objects, aDecoded->Dropped);
        else
            FClient->AddMsg(aSerID, aNumID, aTime, aType, aContent.constData(), static_cast<int>(aContent.size()));
        FShortMsgStore.AddMsgInfo(0, aType, aSerID, aNumID);
    } catch (const std::exception &e) {
        DoLog(QStringLiteral("Error on Process ShortMessage ID=%1:%2 %3").arg(aSerID).arg(aNumID).arg(QString::fromUtf8(e.what())));
    }
}

bool TKYTCatThread::IsAlreadyStored(Cardinal aType, Cardinal aSerID, Cardinal aNumID) const
{
    const auto it = FStoredMax.find({aType, aSerID});
    if (it != FStoredMax.end() && aNumID <= it->second)
        return true;
    for (int i = 0; i < FShortMsgStore.Count(); ++i) {
        const TMaxShortMsgInfo &m = FShortMsgStore.Item(i);
        if (m.MsgType == aType && m.SerID == aSerID && aNumID <= m.NumID)
            return true;
    }
    return false;
}

void TKYTCatThread::TakeCatalogueState()
{
    if (FClient)
        FClient->SetContentAccess(FClient->MakeContentAccess());
    TCatalogUsers *users = UsersCatalog();
    if (TUserElement *me = users ? users->CurrUserElement() : nullptr) {
        FOwner->FLastGrID = static_cast<Cardinal>(me->GR_ID());
        FOwner->FLastGroupsListID = GetCurrUserOrgsListID();
    }
}

// The batch and the new last ids go into one transaction: a worker stopped (or killed)
// half way leaves neither, and the next receipt asks for the same messages again; a
// batch the database refuses leaves the ids where they were.
void TKYTCatThread::StoreProcessed()
{
    FCountCatalogMsgProced = 0;
    FStored = false;
    if (!FClient || FRcvCountCatalogMsg == 0)
        return;
    TADOSimpleBridge *db = FClient->DBBridge();
    if (!db->StartTransaction()) {
        DoLog(QStringLiteral("no transaction: ") + db->LastError());
        FClient->StoreBatch(); // empties the queue; nothing is remembered
        FShortMsgStore.Clear();
        return;
    }
    int stored = 0;
    bool ok = FClient->StoreBatch(&stored);
    if (ok && !Terminated()) {
        FOwner->FMsgIDStorage.StoreMaxInfo(FShortMsgStore);
        // The journal is folded into the file beside the handing of the batch to memory
        // (Execute): the catalogue is ready for use that much sooner, and the batch is
        // stored all the same.
        ok = db->CommitTransactionKeepJournal();
        // Only a committed batch writes its phone rows: they are in the history database,
        // which the batch's transaction does not cover.
        if (ok)
            FClient->StorePhoneRows();
        for (int i = 0; ok && i < FShortMsgStore.Count(); ++i) {
            const TMaxShortMsgInfo &m = FShortMsgStore.Item(i);
            Cardinal &max = FStoredMax[{m.MsgType, m.SerID}];
            max = std::max(max, m.NumID);
        }
        if (!ok)
            DoLog(QStringLiteral("the batch was not stored: ") + db->LastError());
    } else {
        db->RollbackTransaction();
        ok = false;
    }
    FShortMsgStore.Clear();
    FStored = ok;
    FCountCatalogMsgProced = ok ? stored : 0;
    if (!ok)
        FClient->NotifyCashAndClearStoredList();
}

void TKYTCatThread::Execute()
{
    DoLog(QStringLiteral("TKYTCatThread.Execute started before repeat"));
    while (!Terminated()) {
        bool large = false;
        try {
            if (!FillObjects())
                break;
            if (FProcList.empty()) {
                DoSynchronize([this] {
                    TakeCatalogueState();
                    DoWorkDone();
                });
                FFreeLater.clear();
                continue;
            }
            DoSynchronize([this] { TakeCatalogueState(); });
            const int n = static_cast<int>(FProcList.size());
            large = n >= kTrimAfterMessages;
            FCurrOp = 0;
            ResetTimeStarted();
            DoActionStart(QStringLiteral("Получено %1 управляющих сообщений.").arg(n), 2 * n, thaSave);
            std::vector<TProgressItem> batch;
            batch.swap(FProcList);
            std::vector<TPreDecodedCatalogMsg> decoded = PreDecodeRecords(batch, *this);
            for (size_t i = 0; i < batch.size(); ++i) {
                TProgressItem &item = batch[i];
                if (Terminated())
                    break;
                if (item.Record) {
                    const TCustomShortMsgInfo &r = *item.Record;
                    ProcessMessage(r.imUserID, r.imSerID, r.imNumID, r.imTimeRecv, r.imMsgType, r.imContent, &decoded[i]);
                } else if (auto *ripm = dynamic_cast<TRIPMJob *>(item.Job.get())) {
                    const auto type = static_cast<Cardinal>(ripm->MsgSubType);
                    if (IsAlreadyStored(type, ripm->SerID, ripm->NumID))
                        DoLog(QStringLiteral("pushed catalogue message ID=%1:%2 was received already").arg(ripm->SerID).arg(ripm->NumID));
                    else if (IsCatalogPushBaseAccepted(static_cast<Byte>(ripm->MsgBaseType)))
                        ProcessMessage(ripm->UserID(), ripm->SerID, ripm->NumID, ripm->MsgTime,
                                       static_cast<Cardinal>(ripm->MsgSubType), ripm->Content);
                    else
                        ++FRefusedCount;
                }
                item = TProgressItem();
                DoProgress(++FCurrOp, QString(), false);
            }
            if (Terminated())
                break;
            StoreProcessed();
            if (Terminated())
                break;
            const bool stored = FStored;
            // The journal is folded into the file while memory takes the batch: the fold
            // needs none of the bridge's locks, and the catalogue is ready no later.
            if (stored && FClient)
                FClient->DBBridge()->CheckpointInBackground();
            if (stored)
                ApplyStoredInSlices();
            DoSynchronize([this] { DoWorkDone(); });
            FFreeLater.clear();
        } catch (const std::exception &e) {
            DoLog(QStringLiteral("CatRegLoader Thread Error ") + QString::fromUtf8(e.what()));
        }
        // A large batch (the first sign-in's catalogue) built and dropped a block per
        // message and per store object in this thread's heap, and filled the database's
        // page cache from it; the heap would keep their pages for the rest of the run.
        // Handed back here, off the main thread: what is written later is a few rows.
        if (large) {
            try {
                if (FClient)
                    FClient->ShrinkStoreMemory();
            } catch (const std::exception &e) {
                DoLog(QStringLiteral("shrink_memory: ") + QString::fromUtf8(e.what()));
            }
            ReleaseFreedHeap();
        }
    }
    DoLog(QStringLiteral("TKYTCatThread.Execute ended"));
}

void TKYTCatThread::ApplyStoredInSlices()
{
    // The stored list is the worker's until DoWorkDone hands it over; the main thread reads
    // it only in the turns, while the worker waits.
    const int count = FClient && FCountCatalogMsgProced > 0 ? FClient->StoredList().Count() : 0;
    if (count <= ApplySlice || ApplySlice <= 0)
        return;
    {
        std::lock_guard<std::mutex> lock(FApplyLock);
        FApplyDone = false;
    }
    FApplyCount = count;
    FApplyAdds = CountElementAdds(FClient->StoredList());
    // Turns of the loop, not calls queued one after the other from here: such calls can run
    // several in one pass of the loop (the next is queued before the loop looks again), the
    // user's input and the timers waiting behind them all.
    const bool started = DoSynchronize([this] {
        if (!FApplyTurn)
            FApplyTurn = std::make_unique<TLoopTurn>([this] { ApplyTurn(); });
        FApplyTurn->Queue();
    });
    if (!started)
        return;
    std::unique_lock<std::mutex> lock(FApplyLock);
    while (!FApplyDone && !Terminated())
        FApplyWake.wait_for(lock, std::chrono::milliseconds(20));
}

void TKYTCatThread::ApplyTurn()
{
    // A slice ends after ApplySlice operations or ApplySliceMs, whichever comes first: the
    // cost of an operation differs by kind and by the machine's load.
    constexpr int kStep = 16;
    if (!Terminated() && FClient) {
        if (!FApplyOpen) {
            FClient->BeginUpdate();
            FApplyOpen = true;
            FClient->ReserveRoom(std::exchange(FApplyAdds, {}));
        }
        QElapsedTimer clock;
        clock.start();
        const int last = std::min(FApplyCount, FApplied + ApplySlice);
        while (FApplied < last) {
            const int to = std::min(last, FApplied + kStep);
            CashStoredItems(*FClient, FClient->StoredList(), FApplied, to);
            FApplied = to;
            if (clock.elapsed() >= ApplySliceMs)
                break;
        }
        if (FApplied < FApplyCount) {
            FApplyTurn->Queue();
            return;
        }
    }
    {
        std::lock_guard<std::mutex> lock(FApplyLock);
        FApplyDone = true;
    }
    FApplyWake.notify_all();
}

void TKYTCatThread::DoWorkDone()
{
    const int applied = FApplied;
    FApplied = 0;
    if (FClient && FCountCatalogMsgProced > 0 && FClient->StoredList().Count() > 0) {
        try {
            if (!FApplyOpen)
                FClient->BeginUpdate();
            FApplyOpen = false;
            struct TEnd
            {
                TBaseCatalogClient *C;
                ~TEnd() { C->EndUpdate(); }
            } end{FClient};
            CashStoredList(*FClient, FClient->StoredList(), applied);
            FClient->NotifyCashAndClearStoredList(&FFreeLater);
        } catch (...) {
            LogException(QStringLiteral("TKYTCatThread.DoWorkDone"), std::current_exception());
        }
    } else if (FClient) {
        if (FApplyOpen) {
            FApplyOpen = false;
            FClient->EndUpdate();
        }
        FClient->NotifyCashAndClearStoredList(&FFreeLater);
    }
    FCurrOp = 0;
    try {
        TProgressThread::DoWorkDone();
    } catch (...) {
        LogException(QStringLiteral("TKYTCatThread.DoWorkDone"), std::current_exception());
    }
    const QString line = FCountCatalogMsgProced == 0
                             ? QStringLiteral("каталог без изменений")
                             : QStringLiteral("Обработано %1 сообщений каталога за %2.").arg(FCountCatalogMsgProced).arg(GetElapsedText(0));
    // On a start from the user's file the stored catalogue may still be loading: the line
    // that says the catalogue is in memory waits for it.
    if (FClient && FClient->Loading())
        FClient->AfterLoad([line, tag = FLogTag] { Log(tag + line); });
    else
        DoLog(line);
    FLastRcvCount = FRcvCountCatalogMsg;
    FRcvCountCatalogMsg = 0;
    FCountCatalogMsgProced = 0;
    OnStarted = nullptr;
    OnDone = nullptr;
    OnProcess = nullptr;
    OnFaildRcv = nullptr;
    if (FOwner->GoOnlineCount() == 0) {
        PostKYTMessage(RM_CATALOG_CLIENT_ONLINE_AND_READY, 0, 0);
        FOwner->SetGoOnlineCount(FOwner->GoOnlineCount() + 1);
    }
    if (HasStage(rctsMainTypeJobAdded) && !HasStage(rctsMainTypeJobDone)) {
        FProcStage |= rctsMainTypeJobDone;
        SendKYTMessage(RM_CATALOG_CLIENT_MAIN_TYPE_SYNCDONE, 0, 0);
    }
}

// ---------------------------------------------------------------- the receiver

TKYTCatalogRcv::TKYTCatalogRcv(TComponent *aOwner) : TBaseSendKytScrObject(aOwner)
{
    TLoadCatInfoRec &main = FLoadCatIA[cgtMain];
    // catalogue id, parents, elements, children
    const struct
    {
        Integer Id;
        bool P, E, C;
    } rows[] = {{3, true, true, true},   {1, true, true, true},  {2, false, true, true}, {5, false, true, false},
                {13, true, true, true},  {4, true, true, true},  {10, true, true, true}, {7, false, true, false},
                {9, false, true, false}, {14, false, true, false}};
    for (const auto &r : rows) {
        if (r.P)
            main.Parents.push_back(r.Id);
        if (r.E)
            main.Elements.push_back(r.Id);
        if (r.C)
            main.Childs.push_back(r.Id);
    }
    FThread = std::make_unique<TKYTCatThread>(this, nullptr);
    FThread->Start();
}

TKYTCatalogRcv::~TKYTCatalogRcv()
{
    FLifetime.Close();
    try {
        FThread.reset();
    } catch (...) {
        LogException(QStringLiteral("TKYTCatalogRcv.Destroy"), std::current_exception());
    }
    FMsgIDStorage.SetBridge(nullptr);
    if (TCatalogServices *set = TCatalogServices::Current(); set && set->CatalogRcv == this)
        set->CatalogRcv = nullptr;
}

void TKYTCatalogRcv::SetCatalogClient(TBaseCatalogClient *aValue)
{
    FCatalogClient = aValue;
    if (FThread)
        FThread->SetCatalogClient(aValue);
    FMsgIDStorage.SetBridge(aValue ? aValue->DBBridge() : nullptr);
}

void TKYTCatalogRcv::LogEvent(const QString &aText)
{
    if (OnLogEvent)
        OnLogEvent(aText);
}

void TKYTCatalogRcv::CatalogTypeNeeded(TCatGroupType aCatType, bool aLoadInBackground)
{
    if (IsGroupNeeded(aCatType))
        return;
    FCatGroupTypes |= 1u << aCatType;
    const Cardinal type = CatGroupMsgType(aCatType);
    const TCrdArray one{type};
    // The forum elements named in the settings element need the main group loaded.
    const bool forumsAfter = aCatType == cgtMain && FCatalogClient;
    if (FCatalogClient) {
        const TLoadCatInfoRec &r = FLoadCatIA[aCatType];
        if (aLoadInBackground) {
            TBaseCatalogClient *client = FCatalogClient;
            const TEvent<> done = forumsAfter ? TEvent<>([client] { TBaseElementInfo::loadForumElsFromSettingsElement(client); }) : TEvent<>();
            FCatalogClient->StartLoadFromCatalog(r.Parents, r.Elements, r.Childs, done);
        } else {
            FCatalogClient->LoadFromCatalog(r.Parents, r.Elements, r.Childs);
        }
    }
    if (Session() && Session()->GetIsOnline()) {
        QueueSubscribe(one);
        QueueReceive(one);
    }
    CrdArrayAdd(type, FRcvMsgTypes, true);
    if (forumsAfter && !aLoadInBackground)
        TBaseElementInfo::loadForumElsFromSettingsElement(FCatalogClient);
}

void TKYTCatalogRcv::ReinitCatalogRcv()
{
    FCatGroupTypes = 0;
    FRcvMsgTypes.clear();
}

TIdJobPtr TKYTCatalogRcv::CreateRcvJob(Cardinal aCatMsgType)
{
    QByteArray known;
    std::shared_ptr<TCustomShortMsgJob> job;
    if (FMsgIDStorage.GetMaxInfoStr(static_cast<Integer>(aCatMsgType), known) >= 1)
        job = std::make_shared<TShortMsgJobNumb>(nullptr, nullptr, aCatMsgType, known);
    else
        job = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, aCatMsgType, 0);
    job->Description = QStringLiteral("каталог ") + QString::number(aCatMsgType);
    job->GroupMsgType = aCatMsgType;
    return job;
}

bool TKYTCatalogRcv::AddJob(const TIdJobPtr &aJob)
{
    if (!aJob || aJob->ErrorCode() != 0 || !FThread)
        return false;
    FThread->AddJob(aJob);
    return true;
}

bool TKYTCatalogRcv::MainCatTypeSyncDone() const
{
    return FThread && !FThread->Terminated() && FThread->HasStage(rctsMainTypeJobDone);
}

bool TKYTCatalogRcv::GetIsMsgTypeValid(Byte, Cardinal aMsgSubType)
{
    return CrdArrayContains(aMsgSubType, FRcvMsgTypes);
}

bool TKYTCatalogRcv::GetIsBusy()
{
    return FReciving || TBaseSendKytScrObject::GetIsBusy();
}

void TKYTCatalogRcv::RcvRIPM(const TIdJobPtr &aJob, bool &aFreeOnFinish, bool &aHandled)
{
    auto *ripm = dynamic_cast<TRIPMJob *>(aJob.get());
    if (!ripm || aJob->ErrorCode() != 0)
        return;
    if (!IsCatalogSenderAccepted(ripm->UserID()) || !IsCatalogPushBaseAccepted(static_cast<Byte>(ripm->MsgBaseType))) {
        Log(QStringLiteral("TKYTCatalogRcv: catalogue message of type %1 from sender %2 refused")
                .arg(ripm->MsgType).arg(ripm->UserID()));
        return;
    }
    if (FHoldPushes && aJob->ErrorCode() == 0) {
        FHeldPushes.push_back(aJob);
        aFreeOnFinish = false;
        aHandled = true;
        return;
    }
    if (AddJob(aJob)) {
        aFreeOnFinish = false;
        aHandled = true;
    }
}

void TKYTCatalogRcv::OnSubscribeDropped()
{
    TBaseSendKytScrObject::OnSubscribeDropped();
    ReleaseHeldPushes();
}

void TKYTCatalogRcv::ReleaseHeldPushes()
{
    FHoldPushes = false;
    std::vector<TIdJobPtr> held;
    held.swap(FHeldPushes);
    for (const TIdJobPtr &job : held)
        AddJob(job);
}

bool TKYTCatalogRcv::QueueSubscribe(const TCrdArray &aTypes)
{
    TOnlineClient *s = Session();
    if (!s || !s->GetIsOnline() || aTypes.empty())
        return false;
    auto group = std::make_shared<TGroupOfJobs>(TJobNotifyEvent(FLifetime, this, &TKYTCatalogRcv::OnSubscrSent));
    group->KeepAllNoError = false;
    for (Cardinal t : aTypes) {
        auto job = std::make_shared<TSScrOnlineObj>(nullptr, cmdSubscribePM, 0, t,
                                                    MakeMsgType(t, t == CATALOG_MAIN_MSG_TYPE ? 9 : 8), 0);
        job->Description = QStringLiteral("каталог ") + QString::number(t);
        group->AddJob(job);
    }
    return s->AddJob(group);
}

bool TKYTCatalogRcv::QueueReceive(const TCrdArray &aTypes)
{
    TOnlineClient *s = Session();
    if (!s || !FCatalogClient || aTypes.empty())
        return false;
    auto group = std::make_shared<TGroupOfJobs>(TJobNotifyEvent(FLifetime, this, &TKYTCatalogRcv::OnRcvGroupDone));
    group->KeepAllNoError = false;
    for (Cardinal t : aTypes)
        group->AddJob(CreateRcvJob(t));
    const bool queued = s->AddJob(group);
    if (queued)
        FHoldPushes = true;
    return queued;
}

bool TKYTCatalogRcv::DoNeedSubscribe()
{
    if (TBaseSendKytScrObject::DoNeedSubscribe())
        return true;
    return QueueSubscribe(FRcvMsgTypes);
}

bool TKYTCatalogRcv::DoNeedRecieve()
{
    FReciving = true;
    struct TEnd
    {
        bool &Flag;
        ~TEnd() { Flag = false; }
    } end{FReciving};
    if (TBaseSendKytScrObject::DoNeedRecieve())
        return true;
    return QueueReceive(FRcvMsgTypes);
}

void TKYTCatalogRcv::OnSubscrSent(const TIdJobPtr &aJob)
{
    TBaseSendKytScrObject::OnSubscrSent(aJob);
    if (!IsSubscribed())
        LogEvent(QStringLiteral("TKYTCatalogRcv.OnSubscrSent(..) is NOT CATRCV_ONLINE"));
}

void TKYTCatalogRcv::OnRcvGroupDone(const TIdJobPtr &aJob)
{
    struct TRelease
    {
        TKYTCatalogRcv *R;
        ~TRelease() { R->ReleaseHeldPushes(); }
    } release{this};
    auto *group = dynamic_cast<TGroupOfJobs *>(aJob.get());
    if (!group) {
        auto *job = dynamic_cast<TCustomShortMsgJob *>(aJob.get());
        if (job && job->ErrorCode() != 0)
            LogEvent(QStringLiteral("При получении типа %1 возникла ошибка \"%2\"").arg(job->GroupMsgType).arg(job->ErrorString()));
        else
            AddJob(aJob);
        OnRcvDone(aJob);
        return;
    }
    if (group->ErrorCode() != 0)
        LogEvent(QStringLiteral("При получении каталогов возникла ошибка \"%1\"").arg(group->ErrorString()));
    if (group->FirstNoErrorJob()) {
        FThread->AddJob(aJob);
        OnRcvDone(nullptr);
        return;
    }
    LogEvent(QStringLiteral("При получении каталогов возникла ошибка \"%1\"").arg(group->FirstError()));
    try {
        if (FThread->OnFaildRcv)
            FThread->OnFaildRcv(group);
    } catch (...) {
        FThread->OnFaildRcv = nullptr;
    }
    OnRcvDone(aJob);
}

// ---------------------------------------------------------------- element records

void TBaseElementInfo::Clear()
{
    FElID = 0;
    FCatID = 0;
    FElName.clear();
    FElContent.clear();
}

TBaseElement *TBaseElementInfo::ensureElement(TBaseCatalogClient *aCatalogClient, bool aForceApplyInfo)
{
    if (!aCatalogClient)
        return nullptr;
    TBaseElement *e = aCatalogClient->GetElementByID(FElID, FCatID);
    bool made = false;
    if (!e) {
        e = aCatalogClient->EnsureElementByIDAndCatID(FElID, FCatID, FElName);
        made = e != nullptr;
    }
    if (e && (made || aForceApplyInfo))
        SetElementNameAndContent(e, FElName, FElContent);
    return e;
}

bool TBaseElementInfo::loadFromXJson(const QJsonObject &aJSONObj)
{
    try {
        FElID = JsonGetIntDef(aJSONObj, QStringLiteral("id"), 0);
        FCatID = JsonGetIntDef(aJSONObj, QStringLiteral("catid"), 0);
        FElName = JsonGetStrDef(aJSONObj, QStringLiteral("name"), QString());
        FElContent.clear();
        const QJsonValue content = aJSONObj.value(QStringLiteral("jcontent"));
        if (content.isObject()) {
            QStringList lines;
            const QJsonObject o = content.toObject();
            for (auto it = o.begin(); it != o.end(); ++it) {
                const QJsonValue v = it.value();
                const QString text = v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toDouble(), 'g', 15)
                                                                 : v.isBool()   ? (v.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                                                                                : QString();
                lines << QStringLiteral("<%1>%2</%1>").arg(it.key(), text);
            }
            FElContent = lines.join(QStringLiteral("\r\n"));
        }
        if (FElID == 0)
            return false;
        return FCatID > 0;
    } catch (...) {
        return false;
    }
}

void TBaseElementInfo::loadForumElsFromSettingsElement(TBaseCatalogClient *aCatalogClient)
{
    if (!aCatalogClient)
        return;
    if (TBaseCatalog *forums = aCatalogClient->EnsureExsistCatalog(kForumsCatalogID)) {
        for (int i = 0; i < forums->CountElements(); ++i) {
            TBaseElement *e = forums->GetElementByIndex(i);
            TElementStates s = e->States();
            s.Include(esHidden);
            e->SetStates(s);
        }
    }
}

void FinishAllThreads()
{
    Log(QStringLiteral("FinishAllThreads"));
}

TKYTCatalogRcv *CatalogRcv()
{
    TCatalogServices *set = TCatalogServices::Current();
    return set ? set->CatalogRcv : nullptr;
}

void SetCatalogRcv(TKYTCatalogRcv *aValue)
{
    if (TCatalogServices *set = aValue ? &TCatalogServices::Required() : TCatalogServices::Current())
        set->CatalogRcv = aValue;
}

bool IsCatalogMainTypeSynced()
{
    TKYTCatalogRcv *rcv = CatalogRcv();
    return rcv && rcv->IsSubscribed() && rcv->MainCatTypeSyncDone();
}

bool IsCatalogOnlineAndReady()
{
    TKYTCatalogRcv *rcv = CatalogRcv();
    return rcv && rcv->IsSubscribed() && rcv->GoOnlineCount() > 0;
}

QString GetCurrUserOrgsListID()
{
    TCatalogUsers *users = UsersCatalog();
    TUserElement *me = users ? users->CurrUserElement() : nullptr;
    if (!me)
        return QString();
    TElementList orgs;
    if (me->Parents())
        for (TBaseElement *p : *me->Parents())
            if (dynamic_cast<TOrgElement *>(p))
                orgs.Add(p, false);
    return orgs.GetUniqueListId();
}
