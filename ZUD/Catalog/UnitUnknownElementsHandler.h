#pragma once
// Elements known only by their id (placeholders) of the organisations, users, communities
// and forums catalogues are remembered in UNKNOWN_ELEMENTS of the catalogue database and
// asked of the server in batches (cmdGetCatalog, and cmdGetCatalog2 for the user's own
// element) until the catalogue holds them. Nothing is asked while no real user is signed in.
//
// Threads: placeholders may be reported from any thread (the list is locked); the sending
// runs on the application-wide background queue; bus messages and the batch's done step
// arrive on the main thread.
#include "SDK/OneQueue.h"
#include "TCPClient/JobEvents.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

class TBaseCatalogClient;
class TBaseElement;
class TKYTEvents;
class TComponent;
class TOnlineClient;
struct TMessage;

class TUnknownElementsHandler
{
public:
    TUnknownElementsHandler();
    ~TUnknownElementsHandler();

    void doAfterEnsureElementDone(TBaseElement *aElement);
    bool GetIsUnknownElement(TBaseElement *aElement);
    void CheckDB();
    // The send pass (the background queue runs it; callable directly).
    void DoSendUnknowns();

    // Binds to the client and takes its new placeholders from now on.
    void SetCatalogClient(TBaseCatalogClient *aClient);
    // Whether the catalogue receipt is subscribed and has its main catalogue type in step
    // (until then nothing is sent); by default the program's receipt answers
    // (IsCatalogMainTypeSynced), a test may answer in its place.
    std::function<bool()> MainTypeSynced;
    // Where the batch goes: the online session (by default the program's).
    std::function<TOnlineClient *()> Session;
    // The delays of a send after a new placeholder and after an activated one (ms).
    Cardinal EnsureDelayMs = 1300;
    Cardinal ActiveDelayMs = 100;
    Int64 NowDate() const { return FNowDate.load(); }
    int PendingCount();

private:
    struct TKey
    {
        Integer CatID;
        Integer ElID;
        bool operator==(const TKey &aOther) const { return CatID == aOther.CatID && ElID == aOther.ElID; }
    };
    void OnBus(TComponent *aSender, TMessage &aMsg);
    bool DBReady() const;
    bool RealUser() const;
    // The catalogue's file, as the last CheckDB found it (any thread).
    QString DBFile();
    void Queue(TBaseElement *aElement);
    void Schedule(Cardinal aDelayMs);
    void UpdateDatesFromServer();
    void SendAllUnknowns();
    void OnSendRequestsToServerDone(const TIdJobPtr &aJobs);
    void StoreLastQueryDate();

    std::unique_ptr<TKYTEvents> FKYTEvents;
    TBaseCatalogClient *FCatalogClient = nullptr;
    std::atomic<Int64> FNowDate{-1};
    // The date of the last batch the server took, for StoreLastQueryDate (0: none to store).
    std::atomic<Int64> FLastQueryDate{0};
    std::mutex FListLock;
    std::vector<TKey> FRequstUnknownList;
    // The keys of FRequstUnknownList (catalogue id in the high half), so that a placeholder
    // is queued once without a walk of the list: an organisation tree read before the
    // catalogue makes a placeholder for each of its many thousand people.
    std::unordered_set<std::uint64_t> FQueuedKeys;
    QString FDBFile; // guarded by FListLock
    std::atomic<int> FRequestByDBCountInSession{0};
    std::atomic<int> FCountEndCaheCatalog{0};
    TQueueTaskGuard FTaskGuard; // last: queued sends end before the rest goes
};

// The handler of the installed catalogue services (ZUD/Catalog/CatalogServices.h), shared
// by reference count; the acquire raises when no services are installed.
TUnknownElementsHandler *AcquireUnknownElementsHandler();
void ReleaseUnknownElementsHandler();
// Called for every new placeholder.
void NotifyElementEnsured(TBaseElement *aElement);
bool GetIsUnknownElementGlobal(TBaseElement *aElement);
