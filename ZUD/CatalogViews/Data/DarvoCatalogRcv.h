#pragma once
// The organisation's division into departments, branches and groups with their members, as
// the web interface's "catalog-info" pages tell it: a tree of at most three levels (the
// root group, its subgroups, the members of each), fetched page by page on the web queue
// and installed as a whole once a request has read every page. Installing it gives every
// member its subgroup as a further parent in the in-memory catalogue (in one catalogue
// update), drops the links of the previous tree that the new one lacks, and caches the
// short caption of every element of the tree for the catalogue views.
//
// The receiver (TDarvoCatalogRCV) is the one way in: the catalogue asks it for a fresh tree
// when the session subscribes its objects, the account change clears it, the main window's
// menus read the root and "my lists" through it, and the catalogue page shows and searches
// its tree.
#include "SDK/OneQueue.h"
#include "SDK/ThreadElementList.h"
#include "SDK/UnitSortList.h"
#include "platform/HookRegistration.h"
#include "platform/MainThread.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TBaseCatalogClient;
class TBaseElement;
class TElementList;
class TTreeObjLinkSet;

// One node: a subgroup or a member. Its identity is its 12-digit element code.
class TTreeElNode : public TBase2IntIDObj
{
public:
    TTreeElNode() = default;
    explicit TTreeElNode(const QString &aZariraz) : zariraz(aZariraz) {}
    ~TTreeElNode() override;
    TTreeElNode(const TTreeElNode &) = delete;
    TTreeElNode &operator=(const TTreeElNode &) = delete;

    QString zariraz;
    QString kind;  // a member's "gender", a subgroup's "type"
    QString name0; // full name
    QString name1; // short caption
    QString avatar;
    bool hiddenInRoot = false;
    // Resolved on first need (main thread), not owned.
    TBaseElement *Element = nullptr;

    void get2ID(Integer &id1, Integer &id2) const override;
    virtual void Clear();

    Integer countChilds() const { return static_cast<Integer>(FChilds.size()); }
    TTreeElNode *childAt(Integer aIndex) const { return FChilds[static_cast<size_t>(aIndex)].get(); }
    TTreeElNode *getChild(const QString &aZariraz) const;
    TTreeElNode *ensureChild(const QString &aZariraz);
    void addChild(std::unique_ptr<TTreeElNode> aChild);
    // The node's element (EnsureElementByCode with its code, name, kind and picture), made
    // once; nullptr when the code names none. Main thread.
    TBaseElement *ensureElement();

protected:
    std::vector<std::unique_ptr<TTreeElNode>> FChilds;
    // Code to index in FChilds: pages repeat their subgroups, and a 5 000-member tree would
    // otherwise compare every new member with every earlier one.
    QHash<QString, Integer> FChildIndex;
};

// The root of a tree: its subgroups (plain nodes whose members are their children).
class TTreeElNodeGroup : public TTreeElNode
{
public:
    using TTreeElNode::TTreeElNode;
    void Clear() override;

    Integer getCountSubGroups() const { return static_cast<Integer>(FSubGroups.size()); }
    TTreeElNode *subGroupAt(Integer aIndex) const { return FSubGroups[static_cast<size_t>(aIndex)].get(); }
    TTreeElNode *getSubGroup(const QString &aZariraz) const;
    TTreeElNode *ensureSubGroup(const QString &aZariraz);
    void addSubGroup(std::unique_ptr<TTreeElNode> aGroup);

    // Every node counted once (root, subgroups, members): the bound on what a server may
    // make us keep.
    Integer NodeCount() const { return FNodeCount; }

    // Keeps in aList only the elements of nodes of this tree, in their order: one look-up
    // per entry once the tree's elements are indexed, else one pass over the tree first.
    void correctViewList(std::vector<TBaseElement *> &aList);
    void correctViewList(QList<TBaseElement *> &aList);
    // Orders the nodes by code (the nodes of one code in the order of the walk below) and
    // makes the index's empty table, off the main thread once the tree is whole, for
    // ResolveAndIndexSlice.
    void OrderForResolving();
    // Main thread, before the tree is shared, a slice at a time: the element of each next
    // aCount nodes of the prepared order (ordered first if it was not), noted in the index;
    // true once every node is done. The people the catalogue does not hold yet get their
    // placeholders in id order, each at the end of its catalogue (in the walk's order, a tree
    // of 100,000 read before the catalogue put each into the middle of the others). User
    // lists are then narrowed by look-ups alone, at any length of list. Nodes merged in
    // afterwards are not in the index (an installed tree is not changed); Clear drops it.
    bool ResolveAndIndexSlice(size_t aCount);
    bool ElementsIndexed() const { return !FElementSlots.empty(); }
    // Whether aElement is a node's element, by the index (false without one).
    bool HasIndexedElement(const TBaseElement *aElement) const;
    // The element of every node, each once, resolving them on the way. Main thread.
    void fillAllElements(std::vector<TBaseElement *> &aList);
    // Depth first: the root, its subgroups with their members, then its own members.
    TTreeElNode *getFirstNodeFromElement(TBaseElement *aElement);
    // One (parent element, member element) link per resolved pair. Main thread.
    void fillLinks(TTreeObjLinkSet &aLinks);
    void hideInRootElementsPresentInOtherSubgroups();

private:
    friend class TOrgNodeCounter;
    std::vector<std::unique_ptr<TTreeElNode>> FSubGroups;
    QHash<QString, Integer> FSubGroupIndex;
    Integer FNodeCount = 1;
    // The nodes' elements by ResolveAndIndexSlice: open addressing with linear probing (no
    // allocation per element), at most half full; an empty slot is null. Empty: not indexed
    // (all null: not yet).
    std::vector<TBaseElement *> FElementSlots;
    std::vector<TTreeElNode *> FResolveOrder; // by OrderForResolving, until all are resolved
    size_t FResolved = 0;                      // the nodes of FResolveOrder resolved so far
};

// What one reply page did to the tree.
enum class TOrgPageOutcome {
    Merged,    // merged; not the last page
    LastPage,  // merged; both last-page flags true (or missing)
    NotObject, // not a JSON object: nothing merged
    TooLarge,  // the tree reached its node bound: what fitted was merged, no more pages
};
// The most nodes a tree may hold, whatever the server sends (a large organisation has a few
// thousand; one department may have 100,000 people).
constexpr Integer kOrgTreeMaxNodes = 200000;
// The most pages of one request that add no node. Every other page adds one at least, so the
// pages of a request are bounded by the node bound: a department of any size up to it is read
// whole (at kOrgTreePageSize people a page), and a server that answers the same page for ever
// is left after these.
constexpr Integer kOrgTreeMaxIdlePages = 16;
// The most bytes of one page.
constexpr Int64 kOrgTreeMaxPageBytes = 16 * 1024 * 1024;
// Items per page of each kind.
constexpr Integer kOrgTreePageSize = 28;

// Merges one UTF-8 JSON page into aRoot: root members, the subgroups of "departments",
// "branches" and "groups" (in that order, each with its members) and the root's caption.
// Nodes are found by code before they are added, so later pages extend the nodes of the
// first; the tree holds at most aMaxNodes nodes. Never raises.
TOrgPageOutcome parseResponseCatalogRcvRoot(TTreeElNodeGroup &aRoot, const QByteArray &aBody,
                                            Integer aMaxNodes = kOrgTreeMaxNodes);

// The address of page aPage (0 based) of the tree of aRootCode, without the sign-in token.
QString MakeCatalogInfoUrl(const QString &aHost, const QString &aRootCode, Integer aPage);

// What a request reports to the one who asked for it.
constexpr UINT WM_CATALOG_TREE_DONE = WM_USER + 122;

class TDarvoCatalogRCV
{
public:
    TDarvoCatalogRCV();
    ~TDarvoCatalogRCV();
    TDarvoCatalogRCV(const TDarvoCatalogRCV &) = delete;
    TDarvoCatalogRCV &operator=(const TDarvoCatalogRCV &) = delete;

    // Starts a request unless a tree was installed less than 180 s ago (false, nothing
    // done). aNotifyDoneHandle (nullptr: none, clearing an earlier one) gets
    // WM_CATALOG_TREE_DONE with the HTTP status of the last reply (-1: none read) in wParam
    // when the request ends, whatever its outcome. Main thread.
    bool tryActualizeCatalog(HWND aNotifyDoneHandle);
    // The account changed: the tree, its time, error and rights are forgotten and a request
    // still running will not install what it read. Main thread.
    void doUserChanged();
    // The three element lists of the main window's menus; false (lists untouched) without
    // a signed-in real user.
    bool fillRootAndMyLists(TElementList &aRootLineList, TElementList &aOrgList, TElementList &aMyLinesList);
    // Adds the elements of nodes whose lower-cased name or caption holds aFindStrLw (already
    // lower case): the root, its members, then each subgroup itself. Returns how many were
    // added. Reads the tree under its lock and only elements already resolved, so it may run
    // on a worker.
    Integer findElements(const QString &aFindStrLw, std::vector<TBaseElement *> &aList);
    bool getIsElementOrHisParentsInList(TBaseElement *aElement);

    // The tree (nullptr: none) and its lock; hold the lock while reading it off the main thread.
    TTreeElNodeGroup *WebCatalogTree() const { return FTree.get(); }
    std::recursive_mutex &WebCatalogTreeLock() { return FTreeLock; }
    Int64 WebCatalogLoadTime() const { return FLoadTime; }
    Integer WebCatalogLastError() const { return FLastError; }
    TBaseElement *RootElement() const { return FRootElement; }
    bool RootElementOptIsWeCanCreateNewLines() const { return FCanCreateLines; }
    // Whether a request of the current account is queued or running.
    bool Busy() const { return FBusy; }
    // Requests that ended after an account change and installed nothing.
    Integer DroppedRequests() const { return FDroppedRequests; }
    // The cached short caption of an element of the tree; false when it has none.
    bool ShortCaption(TBaseElement *aElement, QString &aCaption);

    // Test hooks: the clock (UTC Unix seconds; nullptr: the system's) and the web host
    // (empty: the deployment's).
    void SetClock(std::function<Int64()> aClock) { FClock = std::move(aClock); }

    // Runs the request now on the calling thread and applies it (tests and benchmarks of
    // the merge: aPages are the bodies, a missing one a failed GET; the root's code, empty:
    // the current user's group or organisation; the tree's node bound). Returns how many
    // pages the request asked for.
    Integer ApplyPagesForTest(const std::vector<QByteArray> &aPages, const QString &aRootCode = QString(),
                              Integer aMaxNodes = kOrgTreeMaxNodes);

private:
    struct TRequest;
    void RequestTask();
    static void ReadPages(TRequest &aRequest, const std::function<bool(Integer, QByteArray &, int &)> &aGet);
    struct TInstall;
    void Finish(std::shared_ptr<TRequest> aRequest);
    // A whole tree is installed by turns of the loop (InstallTurn), at most InstallSlice
    // nodes or InstallSliceMs of the main thread a turn, inside one catalogue update: its
    // nodes' elements resolved and indexed, then the members linked and the captions noted,
    // then the tree shared and announced. The request stays busy until then.
    void InstallTurn();
    // Runs aInstall's slices until its tree is in or it is dropped; false: more remain.
    bool InstallSlices(TInstall &aInstall, bool aWholly);
    bool LinkSlice(TInstall &aInstall, bool aWholly);
    void EndInstall(bool aInstalled);
    // While a tree is installed, the users catalogue's client narrows its user lists to it.
    void InstallViewListHook();
    void CorrectViewList(QList<TBaseElement *> &aList);
    Int64 Now() const;

    HWND FNotifyDoneHandle = 0;
    TBaseElement *FRootElement = nullptr;
    bool FCanCreateLines = false;
    std::unique_ptr<TTreeElNodeGroup> FTree;
    // FTree was cut at a bound of its read: it narrows no list.
    bool FTreePartial = false;
    std::recursive_mutex FTreeLock;
    Int64 FLoadTime = 0;
    Integer FLastError = 0;
    bool FBusy = false;
    Integer FDroppedRequests = 0;
    // Bumped by every account change: a request of an earlier generation installs nothing.
    UInt64 FGeneration = 0;
    std::shared_ptr<TRequest> FPending;
    std::mutex FPendingLock;
    std::function<Int64()> FClock;
    TThreadElementDictOf<TBaseElement, QString> FShortCaptions;
    // The client whose CorrectViewList narrows to the tree, and that hook (given back unless
    // the client went first).
    TBaseCatalogClient *FViewListClient = nullptr;
    THookRegistration FViewListHook;
    TLifetime FLifetime;
    std::unique_ptr<TInstall> FInstall;
    std::unique_ptr<TLoopTurn> FInstallTurn;
    TQueueTaskGuard FTaskGuard; // last: closed first

public:
    // The most nodes and the time of the main thread one turn of a tree's install takes.
    Integer InstallSlice = 4096;
    int InstallSliceMs = 8;
};

// The receiver of the installed catalogue views' set; nullptr when none is installed.
TDarvoCatalogRCV *GetDarvoCatalogRCV();
TOneQueue *GetWebApiQueue();

// An element's caption for a view-name type; type 2 answers the tree's short caption for
// an element marked as holding one (dropping a mark the cache no longer backs).
QString GetElementShortViewName(TBaseElement *aElement, Integer aType);
