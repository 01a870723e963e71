#pragma once
// The catalogue receiver: once the session has been online for a while it subscribes the
// catalogue message types and asks for everything stored after the last ids it keeps. Its
// worker thread decodes each batch, writes it to the catalogue database together with the
// new last ids in one transaction, and then lets the main thread apply the changes to the
// catalogues in memory and announce that the catalogue is online and ready.
//
// Only the server speaks for the catalogue: stored records and pushed messages whose
// sender is a user, and pushes of any base type other than the catalogue's own (8, 9, or
// 10 for a change the dispatcher hands over), are refused.
#include "SDK/NotifyEvents.h"
#include "TCPClient/BaseSendKytScrObject.h"
#include "TCPClient/MsgsIDStorage.h"
#include "TCPClient/ProgressThread.h"
#include "platform/MainThread.h"
#include "ZUD/Catalog/CatalogStoreOps.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QJsonObject;
class TBaseCatalogClient;
class TBaseElement;
class TKYTCatalogRcv;

enum TCatGroupType : Byte { cgtMain, cgtBills, cgtRepoNowValute, cgtBond, cgtDebt, cgtStock };
constexpr int kCatGroupTypeCount = 6;
Cardinal CatGroupMsgType(TCatGroupType aType);

using TCrdArray = std::vector<Cardinal>;
bool CrdArrayContains(Cardinal aValue, const TCrdArray &aArray);
bool CrdArrayAdd(Cardinal aValue, TCrdArray &aArray, bool aUnique);

// Whether a catalogue change may come from this sender with this base type: only the
// server (sender 0), and for a push only the catalogue bases 8, 9 and 10.
bool IsCatalogSenderAccepted(Cardinal aSender);
bool IsCatalogPushBaseAccepted(Byte aBaseType);

struct TLoadCatInfoRec
{
    std::vector<Integer> Parents;
    std::vector<Integer> Elements;
    std::vector<Integer> Childs;
};

enum TKYTCatThreadStage : Byte { rctsMainTypeJobAdded = 1, rctsMainTypeJobDone = 2 };

struct TPreDecodedCatalogMsg;

class TKYTCatThread : public TProgressThread
{
public:
    TKYTCatThread(TKYTCatalogRcv *aOwner, TBaseCatalogClient *aClient);
    ~TKYTCatThread() override;

    void SetCatalogClient(TBaseCatalogClient *aClient);
    bool HasStage(TKYTCatThreadStage aStage) const { return (FProcStage.load() & aStage) != 0; }
    TNotifyHandler OnFaildRcv;
    // Catalogue messages taken and store objects written in the last batch, and the
    // messages refused for their sender.
    int LastRcvCount() const { return FLastRcvCount; }
    int RefusedCount() const { return FRefusedCount.load(); }

protected:
    void Execute() override;
    void MoveToProcList(TProgressItem aItem) override;
    void DoWorkDone() override;

private:
    // aDecoded: the message decoded beforehand (TPreDecodedCatalogMsg), or none.
    void ProcessMessage(Cardinal aSender, Cardinal aSerID, Cardinal aNumID, Cardinal aTime, Cardinal aType,
                        const QByteArray &aContent, TPreDecodedCatalogMsg *aDecoded = nullptr);
    void StoreProcessed();
    // A long stored batch is applied to memory slice by slice, each slice a turn of the main
    // thread's loop (ApplyTurn), inside one BeginUpdate that DoWorkDone ends: the main thread
    // gets to its input and timers between slices, and the catalogues announce the batch
    // once, as before. The worker waits until the last slice is in.
    void ApplyStoredInSlices();
    // Main thread: one slice, then the next turn queued, or the worker woken.
    void ApplyTurn();
    // On the main thread before a batch: what the batch needs of memory (the signed-in
    // user's access to received contents) and what the receiver reports of him.
    void TakeCatalogueState();

    // The highest number id stored per (type, server id) in earlier batches; a push at or
    // below it was in a receipt already (the worker's thread only).
    std::map<std::pair<Cardinal, Cardinal>, Cardinal> FStoredMax;
    bool IsAlreadyStored(Cardinal aType, Cardinal aSerID, Cardinal aNumID) const;

    TKYTCatalogRcv *FOwner;
    TBaseCatalogClient *FClient;
    int FCurrOp = 0;
    std::atomic<int> FProcStage{0};
    int FRcvCountCatalogMsg = 0;
    int FCountCatalogMsgProced = 0;
    int FLastRcvCount = 0;
    std::atomic<int> FRefusedCount{0};
    bool FStored = false;
    TMaxShortMsgCnt FShortMsgStore;
    // The slices applied (main thread only): whether their BeginUpdate is open, and how many
    // operations of the stored list they applied.
    bool FApplyOpen = false;
    int FApplied = 0;
    // The operations of the stored list the turns apply, the turn (made on the main thread),
    // and the worker's wait for the last of them.
    int FApplyCount = 0;
    // The element additions among them by catalogue, counted by the worker: the first turn
    // makes room for them.
    std::vector<std::pair<Integer, int>> FApplyAdds;
    std::unique_ptr<TLoopTurn> FApplyTurn;
    std::mutex FApplyLock;
    std::condition_variable FApplyWake;
    bool FApplyDone = false;
    // The operation objects of the pass DoWorkDone handed to memory, freed by the worker
    // after it (the main thread only fills it while the worker waits).
    TCatalogStoreObjects FFreeLater;

public:
    // The most operations and the time of the main thread a slice of ApplyStoredInSlices
    // takes (a batch of at most ApplySlice operations is applied in one piece).
    int ApplySlice = 1024;
    int ApplySliceMs = 8;
};

class TKYTCatalogRcv : public TBaseSendKytScrObject
{
public:
    explicit TKYTCatalogRcv(TComponent *aOwner = nullptr);
    ~TKYTCatalogRcv() override;

    TBaseCatalogClient *CatalogClient() const { return FCatalogClient; }
    // Gives the client to the worker and binds the id store to its database.
    void SetCatalogClient(TBaseCatalogClient *aValue);
    // Loads the group's stored elements (once per group) and asks the server for its
    // changes. With aLoadInBackground the stored elements are read on a worker thread and
    // come to the catalogue in batches (the start-up: the main thread stays free).
    void CatalogTypeNeeded(TCatGroupType aCatType, bool aLoadInBackground = false);
    void ReinitCatalogRcv();
    TIdJobPtr CreateRcvJob(Cardinal aCatMsgType);
    // Hands a finished job without error to the worker.
    bool AddJob(const TIdJobPtr &aJob);
    bool MainCatTypeSyncDone() const;
    bool IsGroupNeeded(TCatGroupType aType) const { return (FCatGroupTypes & (1u << aType)) != 0; }
    const TCrdArray &RcvMsgTypes() const { return FRcvMsgTypes; }
    TMsgsIDStorage &IdStorage() { return FMsgIDStorage; }
    TKYTCatThread *Thread() const { return FThread.get(); }

    // The signed-in user's group id and the list id of his organisations, as they stood at
    // the last batch (0 and empty before the first).
    Cardinal LastGrID() const { return FLastGrID; }
    const QString &LastGroupsListID() const { return FLastGroupsListID; }

    bool GetIsMsgTypeValid(Byte aMsgBaseType, Cardinal aMsgSubType) override;
    bool GetIsBusy() override;
    void RcvRIPM(const TIdJobPtr &aJob, bool &aFreeOnFinish, bool &aHandled) override;
    void OnSubscrSent(const TIdJobPtr &aJob) override;
    void OnSubscribeDropped() override;

    TEvent<const QString &> OnLogEvent;

protected:
    bool DoNeedSubscribe() override;
    bool DoNeedRecieve() override;

private:
    friend class TKYTCatThread;
    void OnRcvGroupDone(const TIdJobPtr &aJob);
    void ReleaseHeldPushes();
    bool QueueSubscribe(const TCrdArray &aTypes);
    bool QueueReceive(const TCrdArray &aTypes);
    void LogEvent(const QString &aText);

    TBaseCatalogClient *FCatalogClient = nullptr;
    TCrdArray FRcvMsgTypes;
    unsigned FCatGroupTypes = 0;
    TMsgsIDStorage FMsgIDStorage;
    bool FReciving = false;
    // Pushes that came while a receipt was on its way: they go to the worker after the
    // receipt, so that no older stored change is applied after a newer pushed one.
    bool FHoldPushes = false;
    std::vector<TIdJobPtr> FHeldPushes;
    TLoadCatInfoRec FLoadCatIA[kCatGroupTypeCount];
    Cardinal FLastGrID = 0;
    QString FLastGroupsListID;
    TLifetime FLifetime;
    std::unique_ptr<TKYTCatThread> FThread;
};

// One catalogue element as an outside record (a web answer) describes it.
class TBaseElementInfo
{
public:
    virtual ~TBaseElementInfo() = default;
    virtual void Clear();
    // The element with these ids, made when missing; its name and content are taken from
    // the record when it was made here or aForceApplyInfo is set.
    virtual TBaseElement *ensureElement(TBaseCatalogClient *aCatalogClient, bool aForceApplyInfo);
    bool getIsElIDEmpty() const { return FElID == 0 || FCatID == 0; }
    // "id", "catid", "name" and the members of a "jcontent" object as tagged lines; false
    // without an id, true when the catalogue id is above 0.
    bool loadFromXJson(const QJsonObject &aJSONObj);
    // Every element of the forums catalogue (made when missing) becomes hidden.
    static void loadForumElsFromSettingsElement(TBaseCatalogClient *aCatalogClient);

    Integer FElID = 0;
    Integer FCatID = 0;
    QString FElName;
    QString FElContent;
};

// At shut-down: only a log line; every worker is stopped by its owner.
void FinishAllThreads();

// The program's receiver (owned by the main form), nullptr when there is none.
TKYTCatalogRcv *CatalogRcv();
void SetCatalogRcv(TKYTCatalogRcv *aValue);
bool IsCatalogMainTypeSynced();
bool IsCatalogOnlineAndReady();
// The unique list id (TElementList::GetUniqueListId) of the signed-in user's organisation
// parents; empty without a signed-in user element. Main thread.
QString GetCurrUserOrgsListID();
