#pragma once
// The catalogue client: the signed-in user's directory. It owns every catalogue (one per
// catalogue id, of the class that serves that id), loads elements and links from the
// catalogue database, applies received changes, answers lookups by id, by reference text
// and by search, and holds the current user. One instance; main thread only.
//
// Catalogue ids are bounded (0..kMaxCatalogID: an element key keeps the catalogue id in one
// byte); an id outside that range names no catalogue, is never created and never indexes
// the catalogue list.
//
// Received changes: the catalogue receipt decodes and writes them on its own thread and
// hands the written operations to the main thread, which applies them through the Apply*
// operations below between BeginUpdate and EndUpdate, then calls FinishCashStoredList.
// Nothing here is touched by another thread.
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/ElContentAccess.h"
#include "ZUD/Catalog/ElementLists.h"
#include "ZUD/Catalog/UnitCatalogStore.h"
#include "platform/Events.h"
#include "platform/HeapSettings.h"
#include "platform/MainThread.h"

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// One written catalogue change, as the receipt hands it to the main thread.
struct TCatalogChange
{
    enum TKind { ckCatalogAdd, ckElementAdd, ckElementChange, ckElementDelete, ckLinkAdd, ckLinkDelete };
    TKind Kind = ckElementAdd;
    Integer ElID = 0;  // element, or link element 1 (the parent)
    Integer CatID = 0; // its catalogue
    Integer ElID2 = 0; // link element 2 (the child)
    Integer CatID2 = 0;
    Integer State = 0; // element: the stored state; link: the tag (1 = main parent)
    QString Name;
    QString Content;
};
using TCatalogChanges = std::vector<TCatalogChange>;

// Stored rows of a background load as the reading thread hands them over. The texts of a
// batch share one buffer: a batch is a few allocations instead of two a row, and the main
// thread, which builds the elements, frees none of the reader's memory row by row.
struct TCatalogLoadBatch
{
    struct TRow
    {
        bool IsLink = false;
        Integer CatID = 0, ElID = 0;   // the element, or the link's parent
        Integer CatID2 = 0, ElID2 = 0; // the link's child
        Integer State = 0;             // element: the stored state; link: the tag
        qsizetype NameAt = 0, NameSize = 0, ContentAt = 0, ContentSize = 0;
    };
    std::vector<TRow> Rows;
    QString Text;
    // The elements each catalogue is about to get (catalogue, count), told with its first
    // rows: room is made for all of them at once, not by doubling lists of a million entries
    // whose copies to fresh pages took tens of milliseconds each in the middle of a turn.
    std::vector<std::pair<Integer, int>> Room;
};

class TCatalogLoadThread;

class TBaseCatalogClient : public TStoreCatalogClient
{
public:
    explicit TBaseCatalogClient(TComponent *aOwner = nullptr);
    ~TBaseCatalogClient() override;

    // The class serving a catalogue id (registered ones, else TBaseCatalog).
    virtual TClassOfCatalog GetCatalogClassByID(Integer aID) const;
    virtual void CreateDefaultCatalogs();
    virtual QString GetFilledSkinByElement(const TBaseElement *aElement);

    // The catalogue of an id, the fake catalogue for -1, nil otherwise; never creates.
    TBaseCatalog *GetCatalogByID(Integer aCatID) const;
    // The catalogue, created when missing (aClass nil or TBaseCatalog's: the id's class);
    // nil for 0 and for ids outside 1..kMaxCatalogID.
    TBaseCatalog *EnsureExsistCatalog(Integer aID, TClassOfCatalog aClass = nullptr);
    TBaseElement *GetElementByID(Integer aID, Integer aCatID, TBaseElement *aLastElement = nullptr) const;
    TBaseElement *EnsureElementByIDAndCatID(Integer aID, Integer aCatID, const QString &aDefName = QString());
    // The element of a reference "cat:el"; with aEnsureExist the catalogue and a placeholder
    // are created when missing. Nil on anything malformed.
    TBaseElement *ExtractElementFromStr(const QString &aStr, bool aEnsureExist);
    // Every existing element named in a text of references, each once.
    void ExtractElementsFromStr(const QString &aStr, TElementPtrList &aList);
    // Elements of "cat:el" or plain "el" (of aDefCatalogID) items, placeholders created.
    void ensureElementsFromStr(const QString &aStr, TElementPtrList &aList, Integer aDefCatalogID);
    // The visible elements of the catalogues (with companies for 1, departments for 10),
    // after those aList holds; a users' list narrowed by CorrectViewList. TElementsCollector
    // gathers the same list a run at a time.
    void FillElements(TElementPtrList &aList, const std::vector<Integer> &aCatIDs);
    // Database search over names, contents and ids (just over 100 hits at most).
    void ADOSearchElements(TElementPtrList &aList, const std::vector<Integer> &aCatIDs, const QString &aSearchStr);
    // In-memory search of visible elements whose name matches the text typed in either
    // keyboard layout (TextMatchesSearch); at most aMaxCount hits.
    void SearchElementsByName(TElementPtrList &aList, const std::vector<Integer> &aCatIDs, const QString &aSearchStr,
                              bool aPrefixOnly = false, int aMaxCount = 100);
    void ExtractMinimumElements(Integer aMinCatID, TElementPtrList &aResults);
    void ExtractMinimumElementsFromGroup(Integer aMinCatID, const TElementPtrList &aGroupList, TElementPtrList &aResults,
                                         bool aClearResultListBeforeExtract);
    // Loads the elements of the aElements catalogues and the links between the aParents and
    // aChilds catalogues from the database. A query failure goes on to the caller after
    // the batch is closed. The rows are read (one statement for the elements, one for the
    // links) by a worker on a read-only connection of its own while the calling thread
    // builds the elements of the rows read before; inside a batch of the calling thread,
    // whose writes only the bridge's connection sees, or when the worker cannot open the
    // file, they are read on the bridge as the statement steps.
    void LoadFromCatalog(const std::vector<Integer> &aParents, const std::vector<Integer> &aElements,
                         const std::vector<Integer> &aChilds);
    // The same load with the reading on a worker thread, so that the main thread stays free
    // at start-up. The worker reads the rows in pages, on a read-only connection of its own
    // (the bridge's lock stays free for the main thread; the bridge only when the file cannot
    // be opened beside it), and hands them to the main thread in
    // batches of at most kLoadBatchRows (links after the last element); the batches become
    // elements there in slices of at most kLoadSliceMs of the main thread's time (the rest
    // waits for the next turn of the event loop, so no input or paint waits longer), all
    // inside one BeginUpdate, so the load sends one change notice per catalogue, after the
    // last batch. While the queue is full the worker reads the links ahead (LoadLinksReadAhead),
    // so they are ready once the last element is built. Then Loading() turns false and aDone runs. The stored
    // row of an element a received change touched meanwhile is skipped: the change is newer.
    // So is a stored link a received change deleted meanwhile. A load still running is
    // finished first. A failure of the worker is logged; the load then ends with what it had.
    void StartLoadFromCatalog(const std::vector<Integer> &aParents, const std::vector<Integer> &aElements,
                              const std::vector<Integer> &aChilds, const TEvent<> &aDone = nullptr);
    bool Loading() const { return FLoading; }
    // How many stored links the load's reader has read ahead of the elements the main thread
    // still had to build (0 with no load under way); main thread.
    qint64 LoadLinksReadAhead() const;
    // Runs aProc once the load under way has ended (at once when none runs): what says the
    // catalogue is ready waits for it.
    void AfterLoad(const TEvent<> &aProc);
    // Main thread: takes the batches as they come until the running load is over.
    void WaitForLoad();
    static constexpr int kLoadBatchRows = 2000;
    static constexpr int kLoadSliceMs = 8;

    // ---- applying received changes (main thread, inside BeginUpdate/EndUpdate)
    // Room in each catalogue (catalogue id, elements to come) before a long batch adds them.
    void ReserveRoom(const std::vector<std::pair<Integer, int>> &aAdds);
    void ApplyCatalogAdd(Integer aCatID);
    void ApplyElementAdd(Integer aElID, Integer aCatID, const QString &aName, const QString &aContent, Integer aState);
    void ApplyElementChange(Integer aElID, Integer aCatID, const QString &aName, const QString &aContent);
    void ApplyElementDelete(Integer aElID, Integer aCatID);
    // Child (element 2) gets parent (element 1); false when either is missing.
    bool AddLink(Integer aChildID, Integer aChildCatID, bool aFirst, Integer aParentCatID, Integer aParentID);
    void ApplyLinkDelete(Integer aElID1, Integer aCatID1, Integer aElID2, Integer aCatID2);
    // After a pass: RM_CATALOGSTORE_ENDCASH (wParam aAppliedList), and RM_USER_INFO_CHANGED
    // once when the pass touched the current user's element.
    void FinishCashStoredList(void *aAppliedList);
    // A whole pass: BeginUpdate, each change in order, FinishCashStoredList (wParam 0: the
    // message's list is one of stored objects, and these changes are none; listeners reload
    // everything), EndUpdate (one RM_CATALOG_CHANGED per catalogue).
    void ApplyChanges(const TCatalogChanges &aChanges);
    void ApplyChange(const TCatalogChange &aChange);

    void BeginUpdate();
    void EndUpdate();
    // Every catalogue gives back the room its lists grew beyond their elements, and the
    // pages of the blocks freed are handed back to the system on a thread of its own.
    void ReleaseSpareRoom();
    // That thread's release (tests give it a body of their own and wait for it).
    THeapRelease &HeapRelease() { return FHeapRelease; }

    QString GetFilledSkinByID(Integer aID, Integer aCatID);
    QString GetFullSkinByType(const QString &aDocType, Integer CatID);

    bool isCurrentUserAssigned();
    TBaseElement *CurrentUserEl();
    Integer CurrentUserID() const { return FCurrentUserID; }
    void SetCurrentUserID(Integer aValue);
    TADOSimpleBridge *UserBridge() const { return FUserBridge; }
    void SetUserBridge(TADOSimpleBridge *aValue) { FUserBridge = aValue; }
    TBaseCatalog *FakeCatalog() const { return FFakeCatalog.get(); }
    bool UserChanging() const { return FUserChanging; }
    void SetUserChanging(bool aValue) { FUserChanging = aValue; }
    int CatalogListCount() const { return static_cast<int>(FCatalogList.size()); }

    // What the access rule of received user contents needs, as it stands now.
    TElContentAccess MakeContentAccess() const;

    // The unknown-elements handler: told of every new placeholder.
    TEvent<TBaseElement *> OnUnknownElement;
    // The organisation tree of the catalogue views: filters user lists when set, each
    // element on its own and keeping the order (a long list is narrowed a run at a time).
    TEvent<TElementPtrList &> CorrectViewList;
    // The users of the notifications manager's partner list.
    std::function<QSet<Integer>()> GetPartnerIDs;

    // ---- which class serves which id; filled at start-up by the directory units
    static void RegisterCatalogClass(Integer aID, TClassOfCatalog aClass);
    // The element class a default catalogue gets (4 communities, 10 departments, 1 orgs).
    static void RegisterDefaultElementClass(Integer aCatID, TBaseElementClass aClass);
    static TBaseElementClass DefaultElementClass(Integer aCatID);
    // What else the model asks of the directory units lives in the catalogue set's hooks
    // (CatalogHooks()).

private:
    friend class TCatalogLoadThread;
    void NoteAppliedElement(Integer aElID, Integer aCatID);
    // The main thread's part of a background load.
    void TakeLoadBatch(std::shared_ptr<const TCatalogLoadBatch> aBatch);
    // Builds the queued rows for at most aBudgetMs (all of them for a negative budget); a
    // further turn is queued when rows are left. Ends the load once the worker has finished
    // and nothing is left.
    void BuildLoadedRows(int aBudgetMs);
    void QueueLoadTurn();
    // Room for the elements the load is about to build (catalogue, stored count).
    void ReserveLoadRoom(const std::vector<std::pair<Integer, int>> &aStored);
    void FinishLoad(const QString &aError);
    void EndLoad();
    // AddLink with the parent found last (aLastParent, set to this one's parent): stored links
    // come parent by parent, so most find their parent without a search.
    bool AddLoadedLink(Integer aChildID, Integer aChildCatID, bool aFirst, Integer aParentCatID, Integer aParentID, TBaseElement *&aLastParent);
    // Adds one stored element row; false when it could not be added (logged).
    bool AddLoadedElement(TBaseCatalog *&aCatalog, Integer aCatID, Integer aElID, const QString &aName, const QString &aContent,
                          Integer aState);

    std::vector<std::unique_ptr<TBaseCatalog>> FCatalogList;
    Integer FCurrentUserID = 0;
    TBaseElement *FCurrentUserEl = nullptr;
    TADOSimpleBridge *FUserBridge = nullptr;
    std::unique_ptr<TBaseCatalog> FFakeCatalog;
    bool FUserChanging = false;
    bool FCurrentUserTouched = false;

    // The background load: the calls it queued end with FLoadLifetime (a fresh one per load).
    bool FLoading = false;
    int FLoadAdded = 0;
    qint64 FLoadStartedMs = 0;
    TEvent<> FLoadDone;
    std::vector<TEvent<>> FAfterLoad;
    // Elements a received change touched while the load ran, and links it deleted (parent,
    // child), by LoadKey.
    static quint64 LoadKey(Integer aCatID, Integer aElID) { return quint64(quint32(aCatID)) << 32 | quint32(aElID); }
    QSet<quint64> FTouchedDuringLoad;
    QSet<std::pair<quint64, quint64>> FLinksDeletedDuringLoad;
    // Batches handed over and not yet built, the row the first goes on from, the turn of
    // building (made on first use), and whether the worker has finished (with its error).
    std::deque<std::shared_ptr<const TCatalogLoadBatch>> FLoadQueue;
    size_t FLoadQueueRow = 0;
    std::unique_ptr<TLoopTurn> FLoadTurn;
    bool FLoadReadDone = false;
    QString FLoadError;
    std::unique_ptr<TLifetime> FLoadLifetime;
    std::unique_ptr<TCatalogLoadThread> FLoader;
    THeapRelease FHeapRelease;
};

// The "gr_id" tag of a user's stored content; aDefault when absent or without a database.
Integer GetUserGroupIDFromDB(TBaseCatalogClient *aClient, Integer aUserID, Integer aDefault);
