/*
 * Reads an organisation's tree page by page on a queue's worker, then installs it into the users
 * catalogue on the main thread in short turns. A request carries its own tree from reading through
 * Finish to InstallSlices, which resolves the nodes' elements, indexes them and swaps parent
 * links; EndInstall then puts the tree in FTree under FTreeLock. FGeneration ties a request to its
 * account, so that a reply arriving after doUserChanged is dropped. The installed tree afterwards
 * narrows lists of people, answers searches and supplies short captions. The catalogue's
 * BeginUpdate stays open from the first install turn until EndInstall.
 */
#include "ZUD/CatalogViews/Data/DarvoCatalogRcv.h"

#include "SDK/AppPaths.h"
#include "SDK/AppTime.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/TextUtils.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/WebAuthUrls.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/ElementLists.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/CatalogViews/Data/CatalogViewsDataServices.h"
#include "ZUD/CatalogViews/Data/SearchHistory.h"
#include "platform/HookWhileHeld.h"
#include "platform/Messages.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cstdint>
#include <unordered_set>

// ---------------------------------------------------------------- the set

TCatalogViewsDataServices::TCatalogViewsDataServices() = default;
// The order is spelled out because members left to themselves go in reverse order of declaration,
// which would end the search history before the receiver.
TCatalogViewsDataServices::~TCatalogViewsDataServices()
{
    // The receiver's web task may still run: it is closed and awaited with the receiver.
    CatalogRcv.reset();
    SearchHistory.reset();
}

// Null when no service set exists, so callers test the result. The receiver is made by the first
// call that finds a set, and the set owns it.
TDarvoCatalogRCV *GetDarvoCatalogRCV()
{
    TCatalogViewsDataServices *set = TCatalogViewsDataServices::Current();
    if (!set)
        return nullptr;
    if (!set->CatalogRcv)
        set->CatalogRcv = std::make_unique<TDarvoCatalogRCV>();
    return set->CatalogRcv.get();
}

// The receiver's requests run here, and its page reader asks this same queue before each page
// whether it is being ended.
TOneQueue *GetWebApiQueue()
{
    return TOneQueue::ensureQueueBy(QStringLiteral("DVWEBAPIThQueue"));
}

// ---------------------------------------------------------------- nodes

TTreeElNode::~TTreeElNode() = default;

void TTreeElNode::get2ID(Integer &id1, Integer &id2) const
{
    ParseElementCode(zariraz, id1, id2);
}

// The child index holds positions in FChilds, so the two are emptied together.
void TTreeElNode::Clear()
{
    zariraz.clear();
    kind.clear();
    name0.clear();
    name1.clear();
    avatar.clear();
    FChilds.clear();
    FChildIndex.clear();
}

// The node found stays owned by this one; null means that no child has the code.
TTreeElNode *TTreeElNode::getChild(const QString &aZariraz) const
{
    const auto it = FChildIndex.constFind(aZariraz);
    return it == FChildIndex.constEnd() ? nullptr : FChilds[static_cast<size_t>(*it)].get();
}

TTreeElNode *TTreeElNode::ensureChild(const QString &aZariraz)
{
    if (TTreeElNode *n = getChild(aZariraz))
        return n;
    // A node that is not null is always appended, even beside one of the same code, so back()
    // below is the node just made.
    addChild(std::make_unique<TTreeElNode>(aZariraz));
    return FChilds.back().get();
}

// Takes the child over; null is ignored. A repeated code is still stored but not indexed: after
// codes A, B, A the index says A is 0 and B is 1, and the third node is reached only by its
// position, 2. The position is taken from the size before the push, which is where the node will
// land.
void TTreeElNode::addChild(std::unique_ptr<TTreeElNode> aChild)
{
    if (!aChild)
        return;
    // The first node of a code is the one lookups find, as in list order.
    if (!FChildIndex.contains(aChild->zariraz))
        FChildIndex.insert(aChild->zariraz, static_cast<Integer>(FChilds.size()));
    FChilds.push_back(std::move(aChild));
}

// The element is looked up once and kept in the node. A null result is not remembered as an
// answer, so a later call asks again.
TBaseElement *TTreeElNode::ensureElement()
{
    if (!Element)
        Element = EnsureElementByCode(zariraz, name0, kind, avatar);
    return Element;
}

// Emptying the slots also makes the next ResolveAndIndexSlice order the nodes afresh. The node
// count goes back to 1 and not 0, since the root counts as a node.
void TTreeElNodeGroup::Clear()
{
    TTreeElNode::Clear();
    FElementSlots.clear();
    FResolveOrder.clear();
    FResolved = 0;
    FSubGroups.clear();
    FSubGroupIndex.clear();
    FNodeCount = 1;
}

TTreeElNode *TTreeElNodeGroup::getSubGroup(const QString &aZariraz) const
{
    const auto it = FSubGroupIndex.constFind(aZariraz);
    return it == FSubGroupIndex.constEnd() ? nullptr : FSubGroups[static_cast<size_t>(*it)].get();
}

TTreeElNode *TTreeElNodeGroup::ensureSubGroup(const QString &aZariraz)
{
    if (TTreeElNode *n = getSubGroup(aZariraz))
        return n;
    addSubGroup(std::make_unique<TTreeElNode>(aZariraz));
    return FSubGroups.back().get();
}

// Keeps the same rules as addChild: ownership passes here, null is ignored, and the first subgroup
// of a code is the one that lookups find.
void TTreeElNodeGroup::addSubGroup(std::unique_ptr<TTreeElNode> aGroup)
{
    if (!aGroup)
        return;
    if (!FSubGroupIndex.contains(aGroup->zariraz))
        FSubGroupIndex.insert(aGroup->zariraz, static_cast<Integer>(FSubGroups.size()));
    FSubGroups.push_back(std::move(aGroup));
}

namespace {

// Calls aProc for every node: the root, each subgroup followed by its members, then the
// root's members (the order of getFirstNodeFromElement).
template <class F>
void ForEachOrgNode(TTreeElNodeGroup &aRoot, F &&aProc)
{
    // The second argument is the node's parent, null for the root alone. A person listed in two
    // subgroups has a node in each and is visited twice, so callers that need distinct elements
    // must filter.
    aProc(aRoot, static_cast<TTreeElNode *>(nullptr));
    for (Integer g = 0; g < aRoot.getCountSubGroups(); ++g) {
        TTreeElNode *group = aRoot.subGroupAt(g);
        aProc(*group, static_cast<TTreeElNode *>(&aRoot));
        for (Integer m = 0; m < group->countChilds(); ++m)
            aProc(*group->childAt(m), group);
    }
    for (Integer m = 0; m < aRoot.countChilds(); ++m)
        aProc(*aRoot.childAt(m), static_cast<TTreeElNode *>(&aRoot));
}

} // namespace

namespace {

// The slot an element's probe starts at: the pointer's bits mixed (Fibonacci hashing), as
// elements lie at even steps in memory.
size_t TreeElementSlot(const TBaseElement *aElement, size_t aMask)
{
    // The shift by 4 drops low address bits that hardly differ between elements. After the
    // multiplication the upper half of the product is used, as its bits depend on more of the
    // address. The mask works as a remainder only because the table's size is a power of two.
    const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(aElement));
    return static_cast<size_t>(((bits >> 4) * 0x9E3779B97F4A7C15ull) >> 32) & aMask;
}

// Keeps in aList the elements of the tree's nodes, by the index every installed tree has
// (a user list holds up to the whole users catalogue: one look-up an entry).
template <class TList>
void KeepTreeElements(const TTreeElNodeGroup &aRoot, TList &aList)
{
    // The kept entries stay in their order, and null entries go. Until the index is made
    // HasIndexedElement says false to everything, which would empty the list, so this is for trees
    // whose slices have run to the end.
    aList.erase(std::remove_if(aList.begin(), aList.end(), [&](TBaseElement *e) { return !aRoot.HasIndexedElement(e); }),
                aList.end());
}

} // namespace

// ReadPages calls this on the reading thread once the tree is complete, which leaves the main
// thread only the resolving. The order holds plain pointers to nodes, so no node may be removed
// between this call and the last slice.
void TTreeElNodeGroup::OrderForResolving()
{
    FResolveOrder.clear();
    FResolveOrder.reserve(static_cast<size_t>(FNodeCount));
    // The sort below is stable, so nodes of one code stay in the order of this walk.
    ForEachOrgNode(*this, [&](TTreeElNode &aNode, TTreeElNode *) { FResolveOrder.push_back(&aNode); });
    // Codes are digits of one length: their text order is their catalogues' and ids' order.
    std::stable_sort(FResolveOrder.begin(), FResolveOrder.end(),
                     [](const TTreeElNode *a, const TTreeElNode *b) { return a->zariraz < b->zariraz; });
    // The index's table, at most half full so that a probe for an element not in it ends
    // soon; made here, as the first touch of its pages (2 MB for 100,000 nodes) took the
    // main thread 100 ms on a loaded machine.
    size_t size = 16;
    // Doubling from 16 keeps the size a power of two, as the mask needs: 8 nodes fit the first 16
    // slots, 9 nodes need 18 and get 32, and 5,000 nodes need 10,000 and get 16,384.
    while (size < 2 * FResolveOrder.size())
        size *= 2;
    FElementSlots.assign(size, nullptr);
    FResolved = 0;
}

// Handles up to aCount more nodes and returns true once none is left. The slots stay filled and
// the order is emptied at the end, so a further call returns true at once instead of starting
// again.
bool TTreeElNodeGroup::ResolveAndIndexSlice(size_t aCount)
{
    if (FElementSlots.empty())
        OrderForResolving();
    if (FResolved >= FResolveOrder.size())
        return true;
    const size_t mask = FElementSlots.size() - 1;
    const size_t end = std::min(FResolveOrder.size(), FResolved + aCount);
    for (; FResolved < end; ++FResolved) {
        TBaseElement *e = FResolveOrder[FResolved]->ensureElement();
        // A node without an element takes no slot but counts as done, or the slices would never
        // get past it.
        if (!e)
            continue;
        size_t i = TreeElementSlot(e, mask);
        // Linear probing: a taken slot sends the search to the next one, wrapping at the end.
        // Meeting the element itself also stops it, so someone with nodes in several subgroups
        // fills one slot. The loop ends because at least half of the slots are free.
        while (FElementSlots[i] && FElementSlots[i] != e)
            i = (i + 1) & mask;
        FElementSlots[i] = e;
    }
    if (FResolved < FResolveOrder.size())
        return false;
    // Swapping with an empty vector gives the memory back, which clear() would not promise; the
    // order is of no use once the index is filled.
    std::vector<TTreeElNode *>().swap(FResolveOrder);
    FResolved = 0;
    return true;
}

// Compares addresses and never follows the pointer. The probe takes the same path as the insertion
// did, so the first empty slot proves that the element is not in the table.
bool TTreeElNodeGroup::HasIndexedElement(const TBaseElement *aElement) const
{
    if (!aElement || FElementSlots.empty())
        return false;
    const size_t mask = FElementSlots.size() - 1;
    for (size_t i = TreeElementSlot(aElement, mask);; i = (i + 1) & mask) {
        if (FElementSlots[i] == aElement)
            return true;
        if (!FElementSlots[i])
            return false;
    }
}

void TTreeElNodeGroup::correctViewList(std::vector<TBaseElement *> &aList)
{
    KeepTreeElements(*this, aList);
}

void TTreeElNodeGroup::correctViewList(QList<TBaseElement *> &aList)
{
    KeepTreeElements(*this, aList);
}

// Appends behind what aList already holds and skips elements that are in it. Nodes not yet
// resolved are resolved on the way, so this can change the tree's nodes.
void TTreeElNodeGroup::fillAllElements(std::vector<TBaseElement *> &aList)
{
    std::unordered_set<TBaseElement *> seen(aList.begin(), aList.end());
    ForEachOrgNode(*this, [&](TTreeElNode &aNode, TTreeElNode *) {
        if (TBaseElement *e = aNode.ensureElement(); e && seen.insert(e).second)
            aList.push_back(e);
    });
}

// Compares only elements already resolved and resolves none itself. The walk cannot be stopped
// early, so the test of found keeps the first match and each call costs a pass over the whole
// tree; HasIndexedElement is the quick way to ask only whether an element is there.
TTreeElNode *TTreeElNodeGroup::getFirstNodeFromElement(TBaseElement *aElement)
{
    TTreeElNode *found = nullptr;
    if (!aElement)
        return nullptr;
    ForEachOrgNode(*this, [&](TTreeElNode &aNode, TTreeElNode *) {
        if (!found && aNode.Element == aElement)
            found = &aNode;
    });
    return found;
}

void TTreeElNodeGroup::fillLinks(TTreeObjLinkSet &aLinks)
{
    // A subgroup is recognised by its address as well as its code: a member of the root that
    // shares a subgroup's code is a different node and still gives its link.
    ForEachOrgNode(*this, [&](TTreeElNode &aNode, TTreeElNode *aParent) {
        // Subgroups hang under the root by the tree's shape only, never as catalogue links.
        if (!aParent || (aParent == this && getSubGroup(aNode.zariraz) == &aNode))
            return;
        TBaseElement *parent = aParent->ensureElement();
        TBaseElement *child = aNode.ensureElement();
        if (parent && child)
            aLinks.addLink(parent, child);
    });
}

// A member of the root counts as shown elsewhere when some subgroup has a child of the same code.
// The flag is written in both cases, so a second call after the tree has grown also corrects
// earlier answers.
void TTreeElNodeGroup::hideInRootElementsPresentInOtherSubgroups()
{
    for (Integer m = 0; m < countChilds(); ++m) {
        TTreeElNode *member = childAt(m);
        bool inGroup = false;
        for (Integer g = 0; g < getCountSubGroups() && !inGroup; ++g)
            inGroup = subGroupAt(g)->getChild(member->zariraz) != nullptr;
        member->hiddenInRoot = inGroup;
    }
}

// ---------------------------------------------------------------- one reply page

namespace {

// A missing value and one of another type both give an empty text. A code sent as a number
// therefore reads as no code, and its entry is skipped.
QString OrgJsonText(const QJsonObject &aObject, const char *aName)
{
    const QJsonValue v = aObject.value(QLatin1String(aName));
    return v.isString() ? v.toString() : QString();
}

// A value that is not a boolean counts as true as well, so a malformed flag ends the reading
// instead of asking for more pages.
bool OrgJsonFlag(const QJsonObject &aObject, const char *aName)
{
    const QJsonValue v = aObject.value(QLatin1String(aName));
    return v.isBool() ? v.toBool() : true; // missing: the last page
}

// Returns false when the node bound was reached.
bool MergeOrgMembers(TTreeElNode &aInto, const QJsonArray &aMembers, Integer &aNodes, Integer aMaxNodes)
{
    for (const QJsonValue &v : aMembers) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        const QString code = OrgJsonText(o, "zariraz");
        if (code.isEmpty())
            continue;
        // The bound is tested for new codes only, so members already known are still updated in a
        // full tree. With a bound of 3 and the root counted as 1, two members fit and the third
        // new one ends the merge, leaving the rest of the array unread.
        TTreeElNode *node = aInto.getChild(code);
        if (!node) {
            if (aNodes >= aMaxNodes)
                return false;
            node = aInto.ensureChild(code);
            ++aNodes;
        }
        // A code met again overwrites the earlier values, with empty texts too if the later entry
        // lacks them. Members take name0 from "name_0", while groups and the root take theirs from
        // "name_1".
        node->kind = OrgJsonText(o, "gender");
        node->name0 = OrgJsonText(o, "name_0");
        node->name1 = OrgJsonText(o, "name_2");
        node->avatar = OrgJsonText(o, "photo_url");
    }
    return true;
}

} // namespace

// Hands the parser the tree's own counter by reference, so the count grows with each node added
// and carries over from page to page.
class TOrgNodeCounter
{
public:
    static Integer &Of(TTreeElNodeGroup &aRoot) { return aRoot.FNodeCount; }
};

// Merges one page into the tree built from the pages before it. A body that is not a JSON object
// leaves the tree untouched, while one that meets the bound leaves in it what fitted.
TOrgPageOutcome parseResponseCatalogRcvRoot(TTreeElNodeGroup &aRoot, const QByteArray &aBody, Integer aMaxNodes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(aBody, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return TOrgPageOutcome::NotObject;
    const QJsonObject page = doc.object();
    Integer &nodes = TOrgNodeCounter::Of(aRoot);
    // The root's members go in before the subgroups, so when the bound is met on a page it is the
    // later subgroups that are cut off.
    bool fits = MergeOrgMembers(aRoot, page.value(QLatin1String("members")).toArray(), nodes, aMaxNodes);
    const QJsonObject subgroups = page.value(QLatin1String("subgroups")).toObject();
    for (const char *listName : {"departments", "branches", "groups"}) {
        if (!fits)
            break;
        for (const QJsonValue &v : subgroups.value(QLatin1String(listName)).toArray()) {
            if (!v.isObject())
                continue;
            const QJsonObject entry = v.toObject();
            const QJsonValue infoValue = entry.value(QLatin1String("info"));
            if (!infoValue.isObject())
                continue;
            const QJsonObject info = infoValue.toObject();
            const QString code = OrgJsonText(info, "zariraz");
            if (code.isEmpty())
                continue;
            // The three lists share one index of codes: a code found in two lists, or on two
            // pages, gives one subgroup that gathers the members of both and keeps the kind read
            // last.
            TTreeElNode *group = aRoot.getSubGroup(code);
            if (!group) {
                if (nodes >= aMaxNodes) {
                    fits = false;
                    break;
                }
                group = aRoot.ensureSubGroup(code);
                ++nodes;
            }
            const QJsonValue type = entry.value(QLatin1String("type"));
            // Without a type of its own the group's kind is the name of the list it came in, for
            // example "branches".
            group->kind = type.isString() ? type.toString() : QString::fromLatin1(listName);
            group->name0 = OrgJsonText(info, "name_1");
            group->name1 = OrgJsonText(info, "name_2");
            group->avatar = OrgJsonText(info, "photo_url");
            if (!MergeOrgMembers(*group, entry.value(QLatin1String("members")).toArray(), nodes, aMaxNodes)) {
                fits = false;
                break;
            }
        }
    }
    // Read even when the bound was met, so that a cut tree still has its root's name. A page
    // without this object leaves the names from an earlier page in place.
    const QJsonValue infoValue = page.value(QLatin1String("info"));
    if (infoValue.isObject()) {
        const QJsonObject info = infoValue.toObject();
        aRoot.name0 = OrgJsonText(info, "name_1");
        aRoot.name1 = OrgJsonText(info, "name_2");
        aRoot.avatar = OrgJsonText(info, "photo_url");
    }
    // Tested before the flags, so a page that is both the last one and too large is reported as
    // too large and the tree is marked partial.
    if (!fits)
        return TOrgPageOutcome::TooLarge;
    // The two lists are paged together and may end on different pages: if the subgroups are at
    // their last page but the members are not, the answer is Merged and another page is asked for.
    return OrgJsonFlag(page, "subgroups_last_page") && OrgJsonFlag(page, "members_last_page") ? TOrgPageOutcome::LastPage
                                                                                               : TOrgPageOutcome::Merged;
}

QString MakeCatalogInfoUrl(const QString &aHost, const QString &aRootCode, Integer aPage)
{
    QString url = QStringLiteral("https://") + aHost + QStringLiteral("/__ZARIRAZ__/catalog-info");
    url.replace(QStringLiteral("__ZARIRAZ__"), aRootCode, Qt::CaseInsensitive);
    UrlAddParamIfMissing(url, QStringLiteral("items_on_page"), kOrgTreePageSize);
    UrlAddParamIfMissing(url, QStringLiteral("members_on_page"), kOrgTreePageSize);
    // Pages count from 0, and the first is asked for without a page parameter.
    if (aPage > 0)
        UrlAddParamIfMissing(url, QStringLiteral("page"), aPage);
    UrlAddParamIfMissing(url, QStringLiteral("subgroup_members_on_page"), kOrgTreePageSize);
    return url;
}

// ---------------------------------------------------------------- the receiver

namespace {

// The values a failed read leaves in FLastError, where 0 stands for a tree that came in. The first
// also covers a status other than 200, a queue being ended and an exception in the task; the last
// is a good reply with no bytes.
constexpr Integer kOrgErrGetFailed = -202;
constexpr Integer kOrgErrBadReply = -203;
constexpr Integer kOrgErrEmpty = -204;

// A page body that refuses bytes past its bound, so a server cannot make us hold more.
class TOrgPageStream : public TMemoryStream
{
public:
    // A block that would pass the bound is refused whole, with nothing of it stored; one that ends
    // exactly at the bound is still taken.
    Int64 Write(const void *aBuffer, Int64 aCount) override
    {
        if (aCount < 0 || Size() + aCount > kOrgTreeMaxPageBytes)
            return 0;
        return TMemoryStream::Write(aBuffer, aCount);
    }
};

} // namespace

// One read of the tree from start to end. It needs no lock of its own because one thread at a time
// uses it: the main thread fills it in, the worker takes it from FPending and reads, and Finish
// gets it back on the main thread.
struct TDarvoCatalogRCV::TRequest
{
    // The value of FGeneration when the request was made. doUserChanged raises the receiver's
    // number, and Finish drops a request whose number differs.
    UInt64 Generation = 0;
    QString Host;
    QString RootCode;
    // The subgroup right of a community build (0: not asked).
    Integer RightGroupID = 0;
    // The bound counts the root too.
    Integer MaxNodes = kOrgTreeMaxNodes;
    std::unique_ptr<TTreeElNodeGroup> Tree;
    Integer Error = 0;
    // The HTTP status of the last page asked for, -1 when there was no answer; the waiting window
    // gets it in its message.
    int LastStatus = -1;
    // The read ended with a tree to install: its last page, or one of its bounds met.
    bool TreeRead = false;
    // A bound ended the read: the tree lacks what the server had still to send.
    bool Partial = false;
    // Tells an answer of no from a question that was not asked or got no reply: CanCreate is
    // copied to the receiver only when this is set.
    bool RightRead = false;
    bool CanCreate = false;
    // The short captions of the tree's elements, room made for every node with the tree.
    std::unique_ptr<TThreadElementDictOf<TBaseElement, QString>::TDict> Captions;
};

// A tree on its way in: the request that read it, the users catalogue's client whose update
// the install holds open, and where its turns are.
struct TDarvoCatalogRCV::TInstall
{
    using TCaptions = TThreadElementDictOf<TBaseElement, QString>::TDict;
    std::shared_ptr<TRequest> Request;
    // Not owned, and it may end before the install does. EndInstall therefore compares it with the
    // users catalogue's present client before calling it.
    TBaseCatalogClient *Client = nullptr;
    bool Open = false;    // the client's BeginUpdate is done
    bool Resolved = false; // every node's element is resolved and indexed
    // The links of the tree before, less those the new one keeps: dropped at the end.
    TTreeObjLinkSet Vanishing;
    std::unique_ptr<TCaptions> Captions;
    // The walk that links members: subgroup Walker (the count of subgroups: the root), its
    // member Member (-1: the walker node itself next; Walker -1: the root's own record).
    Integer Walker = -1;
    Integer Member = -1;
    // Kept between turns, so that a turn resuming in the middle of a group links the remaining
    // members to the same element.
    TBaseElement *Parent = nullptr;
    // The turn's budget: nodes done and its clock.
    Integer Done = 0;
    // 0 means no budget at all, for an install done in one go; the clock is then ignored as well.
    Integer Slice = 0;
    int SliceMs = 0;
    QElapsedTimer Clock;

    // Counts aCount nodes done; true when the turn's budget is spent.
    bool Spent(Integer aCount)
    {
        // With a Slice of 100 and steps of 64, the first step leaves 64 and the turn goes on
        // unless its time is up; the second makes 128 and ends it. A turn can thus pass its Slice
        // by less than one step.
        Done += aCount;
        return Slice > 0 && (Done >= Slice || Clock.elapsed() >= SliceMs);
    }
};

TDarvoCatalogRCV::TDarvoCatalogRCV() = default;

TDarvoCatalogRCV::~TDarvoCatalogRCV()
{
    // Comes first, so that the worker is finished with this object before the install and the
    // members go.
    FTaskGuard.Close();
    // The users catalogue's update a tree on its way in holds is ended with it.
    try {
        // An exception leaving a destructor would end the program, so it is logged here instead.
        EndInstall(false);
    } catch (...) {
        LogException(QStringLiteral("TDarvoCatalogRCV.~TDarvoCatalogRCV"), std::current_exception());
    }
}

// FClock, when set, replaces the system's time. The load time and the test of its age both come
// from here, so they are always measured by the same clock.
Int64 TDarvoCatalogRCV::Now() const
{
    return FClock ? FClock() : GetUTCUnixNow();
}

// True means that a request is running, either a new one or one started earlier, and that the
// window will be told when it ends. False means that the tree is recent enough or that the task
// could not be queued.
bool TDarvoCatalogRCV::tryActualizeCatalog(HWND aNotifyDoneHandle)
{
    // A load time of 0 means no tree yet. For a tree loaded at 1000, a call at 1180 is still
    // refused (1180 - 180 = 1000) and one at 1181 reads again. A failed read does not touch the
    // load time, so it does not delay the next attempt.
    if (FLoadTime != 0 && Now() - 180 <= FLoadTime)
        return false;
    // One handle is kept, that of the latest caller. It is stored before the busy test so that a
    // request already running reports to this window.
    FNotifyDoneHandle = aNotifyDoneHandle;
    if (FBusy)
        return true; // the running request tells the new window too
    // Whatever the worker needs from the catalogue is copied into the request here, on the calling
    // thread, so the worker does not read the catalogue itself.
    auto request = std::make_shared<TRequest>();
    request->Generation = FGeneration;
    request->Host = WebInterfaceHost();
    TCatalogUsers *users = UsersCatalog();
    request->RootCode = GetElementCode(users ? users->getCurrUserOneGroupElementOrOrg() : nullptr);
    if (FRootElement && OneOrgCatalogID() == 4)
        request->RightGroupID = OneOrgElementID();
    {
        std::lock_guard<std::mutex> g(FPendingLock);
        FPending = request;
    }
    FBusy = true;
    try {
        GetWebApiQueue()->AddTask(FTaskGuard.Task(this, &TDarvoCatalogRCV::RequestTask));
    } catch (...) {
        // Without a task no Finish will come to lower the flag, and later calls would wait for a
        // request that does not exist.
        FBusy = false;
        LogException(QStringLiteral("TDarvoCatalogRCV.tryActualizeCatalog"), std::current_exception());
        return false;
    }
    return true;
}

// Asks aGet for pages until one ends the read. The source is a parameter so that RequestTask can
// read from the network and ApplyPagesForTest from memory through the same rules. On return either
// TreeRead is set, or Error says why there is no tree.
void TDarvoCatalogRCV::ReadPages(TRequest &aRequest, const std::function<bool(Integer, QByteArray &, int &)> &aGet)
{
    aRequest.Tree = std::make_unique<TTreeElNodeGroup>(aRequest.RootCode);
    // A read that meets a bound keeps what it read: the user gets the tree up to the bound.
    const auto keep = [&aRequest] {
        aRequest.TreeRead = true;
        aRequest.Tree->OrderForResolving();
        aRequest.Captions = std::make_unique<TThreadElementDictOf<TBaseElement, QString>::TDict>();
        aRequest.Captions->reserve(static_cast<size_t>(aRequest.Tree->NodeCount()));
    };
    // Counts the pages without a new node over the whole read, not in a row. It ends a read in
    // which the server repeats itself and never sends its last-page flags, a case the node bound
    // would not catch because the count stands still.
    Integer idlePages = 0;
    for (Integer page = 0;; ++page) {
        QByteArray body;
        int status = -1;
        const bool ok = aGet(page, body, status);
        aRequest.LastStatus = status;
        // A failure on a later page gives up the pages already read too: Finish sees the error and
        // the tree installed before stays in use.
        if (!ok) {
            aRequest.Error = kOrgErrGetFailed;
            return;
        }
        if (body.isEmpty()) {
            aRequest.Error = kOrgErrEmpty;
            return;
        }
        aRequest.Error = 0;
        const Integer nodesBefore = aRequest.Tree->NodeCount();
        switch (parseResponseCatalogRcvRoot(*aRequest.Tree, body, aRequest.MaxNodes)) {
        case TOrgPageOutcome::LastPage:
            keep();
            return;
        case TOrgPageOutcome::Merged:
            break;
        case TOrgPageOutcome::NotObject:
            // Without flags the loop would ask for pages for ever: the request ends here.
            Log(QStringLiteral("guide_open: page %1 is not a JSON object, the request ends").arg(page));
            aRequest.Error = kOrgErrBadReply;
            return;
        case TOrgPageOutcome::TooLarge:
            Log(QStringLiteral("guide_open: more than %1 nodes at page %2, the tree is kept with the first %1")
                    .arg(aRequest.MaxNodes)
                    .arg(page));
            aRequest.Partial = true;
            keep();
            return;
        }
        if (aRequest.Tree->NodeCount() == nodesBefore && ++idlePages >= kOrgTreeMaxIdlePages) {
            Log(QStringLiteral("guide_open: %1 pages added nothing (the last, page %2), the tree is kept with its %3 nodes")
                    .arg(idlePages)
                    .arg(page)
                    .arg(aRequest.Tree->NodeCount()));
            aRequest.Partial = true;
            keep();
            return;
        }
    }
}

// Runs on the queue's worker. A task carries no request of its own but takes whatever is pending,
// so if two tasks were queued the first gets the latest request and the second finds none and
// returns.
void TDarvoCatalogRCV::RequestTask()
{
    std::shared_ptr<TRequest> request;
    {
        std::lock_guard<std::mutex> g(FPendingLock);
        request = std::exchange(FPending, nullptr);
    }
    if (!request)
        return;
    try {
        TWinHTTP http;
        http.ApplyConfiguredProxy();
        TOrgPageStream stream;
        // The queue is asked before each page, so ending the program waits for one page at most
        // and not for the rest of the tree.
        const auto get = [&](Integer aPage, QByteArray &aBody, int &aStatus) {
            if (GetWebApiQueue()->getIsTerminated())
                return false;
            // The address carries the sign-in token from here on, so it goes to the log only
            // through HideUrlSecrets.
            const QString url = AddAuthTokenToUrl(MakeCatalogInfoUrl(request->Host, request->RootCode, aPage));
            Log(QStringLiteral("guide_open: ") + HideUrlSecrets(url));
            // One stream serves all the pages and keeps what it holds; uncleared, the next page
            // would be appended to the last and count against the size bound.
            stream.Clear();
            int error = 0;
            const bool ok = http.Get(url, &stream, error) && error == 0;
            aStatus = http.ResponseCode() > 0 ? http.ResponseCode() : -1;
            if (ok && aStatus == 200)
                aBody = QByteArray(stream.Memory(), static_cast<qsizetype>(stream.Size()));
            return ok && aStatus == 200;
        };
        ReadPages(*request, get);
        // Asked only after the tree has been read, as a request that failed has no install to go
        // with it.
        if (request->TreeRead && request->RightGroupID > 0) {
            stream.Clear();
            int error = 0;
            const QString url = AddAuthTokenToUrl(GetCanMakeSubgroupsUrl(request->RightGroupID));
            if (http.Get(url, &stream, error) && stream.Size() > 0) {
                const QJsonDocument doc =
                    QJsonDocument::fromJson(QByteArray(stream.Memory(), static_cast<qsizetype>(stream.Size())));
                request->RightRead = true;
                // Anything but an object whose "result" is the boolean true reads as no.
                request->CanCreate = doc.isObject() && doc.object().value(QLatin1String("result")).toBool(false);
            }
        }
    } catch (...) {
        LogException(QStringLiteral("TDarvoCatalogRCV.RequestTask"), std::current_exception());
        // An error that the reading has already set is more exact and is kept.
        if (request->Error == 0)
            request->Error = kOrgErrGetFailed;
    }
    // Failures are sent on as well as trees, because Finish is what lowers FBusy and tells the
    // waiting window.
    RunOnMain(FLifetime, [this, request] { Finish(request); });
}

// Main thread. Starts the install of a tree that was read, or reports the failure. A request of an
// earlier account returns without touching FBusy or the window's handle, which may already belong
// to the next request.
void TDarvoCatalogRCV::Finish(std::shared_ptr<TRequest> aRequest)
{
    if (aRequest->Generation != FGeneration) {
        // The account changed meanwhile; a request of the new account may be running.
        ++FDroppedRequests;
        Log(QStringLiteral("guide_open: a tree read for an earlier account is dropped"));
        return;
    }
    if (FInstall)
        EndInstall(false); // a later tree of the same account replaces one still on its way in
    if (aRequest->Error == 0 || aRequest->Error == 200) {
        FInstall = std::make_unique<TInstall>();
        FInstall->Request = std::move(aRequest);
        TCatalogUsers *users = UsersCatalog();
        FInstall->Client = users ? users->CatalogClient() : nullptr;
        FInstall->Captions = std::move(FInstall->Request->Captions);
        if (!FInstall->Captions)
            FInstall->Captions = std::make_unique<TInstall::TCaptions>();
        if (!FInstallTurn)
            FInstallTurn = std::make_unique<TLoopTurn>([this] { InstallTurn(); });
        // The first turn runs at once, so a small tree may be in before this returns. Otherwise
        // FBusy stays set until EndInstall(true), and no second request starts meanwhile.
        InstallTurn();
        return;
    }
    // Only a failed read gets here: the tree, its captions and its load time stay as they were.
    FBusy = false;
    FLastError = aRequest->Error;
    if (aRequest->RightRead)
        FCanCreateLines = aRequest->CanCreate;
    // Taking the handle out as it is used means that a window is told once.
    if (HWND h = std::exchange(FNotifyDoneHandle, HWND(0)))
        PostMessage(h, WM_CATALOG_TREE_DONE, static_cast<WPARAM>(aRequest->LastStatus), 0);
}

// Does one budget's worth of work and queues itself for the rest, which lets the main thread's
// loop handle input in between.
void TDarvoCatalogRCV::InstallTurn()
{
    if (!FInstall)
        return;
    if (!InstallSlices(*FInstall, false)) {
        FInstallTurn->Queue();
        return;
    }
    EndInstall(true);
}

// Returns false when the budget ran out and it must be called again, true when there is nothing
// more to do. An exception is logged and also gives true, so the install is closed instead of
// being tried again for ever.
bool TDarvoCatalogRCV::InstallSlices(TInstall &aInstall, bool aWholly)
{
    aInstall.Done = 0;
    // At least 1, because a Slice of 0 would mean no limit.
    aInstall.Slice = aWholly ? 0 : std::max<Integer>(1, InstallSlice);
    aInstall.SliceMs = InstallSliceMs;
    aInstall.Clock.start();
    // A few nodes between looks at the clock.
    const Integer step = aWholly ? 64 : std::min<Integer>(64, aInstall.Slice);
    TTreeElNodeGroup &tree = *aInstall.Request->Tree;
    try {
        if (!aInstall.Open && aInstall.Client) {
            // Links and captions first, while no other thread can see the new tree; its
            // nodes' elements are resolved here and never written again outside the lock.
            aInstall.Client->BeginUpdate();
            aInstall.Open = true;
            if (FTree)
                FTree->fillLinks(aInstall.Vanishing);
        }
        // The elements are resolved for the whole tree before any link is made, since resolving
        // goes in code order and linking in the tree's order. Resolved remembers across turns that
        // this stage is over.
        while (!aInstall.Resolved) {
            aInstall.Resolved = tree.ResolveAndIndexSlice(static_cast<size_t>(step));
            if (!aInstall.Resolved && aInstall.Spent(step))
                return false;
        }
        // Without a client there are no catalogue links to change, and the install is complete
        // with the index.
        if (aInstall.Client)
            return LinkSlice(aInstall, aWholly);
    } catch (...) {
        LogException(QStringLiteral("TDarvoCatalogRCV.InstallSlices"), std::current_exception());
    }
    return true;
}

// Makes the new tree's parent links and then drops those of the old tree that are gone. Walker,
// Member and Parent hold its place, so after a false answer the next call goes on with the
// following member.
bool TDarvoCatalogRCV::LinkSlice(TInstall &aInstall, bool aWholly)
{
    TTreeElNodeGroup &tree = *aInstall.Request->Tree;
    // Notes a node's short caption and marks its element as having one, which is what
    // GetElementShortViewName looks for. An element with several nodes keeps the caption of the
    // node recorded last.
    const auto record = [&](TTreeElNode &aNode) -> TBaseElement * {
        TBaseElement *e = aNode.ensureElement();
        if (e) {
            (*aInstall.Captions)[e] = aNode.name1;
            TElementStates s = e->States();
            s.Include(exHasFixedSubCaptionName2);
            e->SetStates(s);
        }
        return e;
    };
    const Integer groups = tree.getCountSubGroups();
    // Without an element for the root the walk is skipped, and the links of the old tree are all
    // dropped below.
    if (aInstall.Walker < 0)
        aInstall.Walker = record(tree) ? 0 : groups + 1; // without the root's element: no links
    for (; aInstall.Walker <= groups; ++aInstall.Walker, aInstall.Member = -1) {
        // With 3 subgroups, Walker 0 to 2 are the subgroups, 3 is the root with its own members,
        // and 4 is past the end.
        TTreeElNode &node = aInstall.Walker < groups ? *tree.subGroupAt(aInstall.Walker) : tree;
        if (aInstall.Member < 0) {
            aInstall.Parent = record(node);
            // A group without an element cannot be a parent. Member stays at -1, so the next node
            // starts from its beginning.
            if (!aInstall.Parent)
                continue;
            aInstall.Member = 0;
        }
        while (aInstall.Member < node.countChilds()) {
            TBaseElement *member = record(*node.childAt(aInstall.Member++));
            if (member) {
                // A link that already exists is not added twice, which is the usual case when the
                // tree is read again.
                const TParentList *parents = member->Parents();
                if (!parents || !parents->contains(aInstall.Parent))
                    member->AddParent(aInstall.Parent, false);
                // Wanted by the new tree, so it must not be among the links dropped at the end.
                aInstall.Vanishing.removeLink(aInstall.Parent, member);
            }
            // Member has already moved on, so the turn can stop here without repeating or missing
            // anyone. After members 64, 128 and so on of a node, 64 are counted at once.
            if (!aWholly && aInstall.Member % 64 == 0 && aInstall.Spent(64))
                return false;
        }
    }
    // Done last, when the new links are all in: someone who moves between groups has the new
    // parent before losing the old one, and links that stay are never broken for a moment.
    for (int i = 0; i < aInstall.Vanishing.Count(); ++i) {
        TTreeObjLink *link = aInstall.Vanishing.Items(i);
        static_cast<TBaseElement *>(link->ObjChild())->RemoveParent(static_cast<TBaseElement *>(link->ObjParent()));
    }
    return true;
}

// Closes the install under way, if there is one. With false only the catalogue's update is ended,
// and FBusy, the tree and the waiting window are left to the caller; with true the new tree takes
// effect.
void TDarvoCatalogRCV::EndInstall(bool aInstalled)
{
    // Taken out of the member first, so that whatever EndUpdate sets off finds no install in
    // progress, and a second call does nothing.
    std::unique_ptr<TInstall> install = std::move(FInstall);
    if (FInstallTurn)
        FInstallTurn->Cancel();
    if (!install)
        return;
    // The client may have gone with the account: its update is ended only while it is still
    // the users catalogue's.
    TCatalogUsers *users = UsersCatalog();
    if (install->Open && users && users->CatalogClient() == install->Client) {
        try {
            // A failure here is logged and does not stop the tree from being put in below.
            install->Client->EndUpdate();
        } catch (...) {
            LogException(QStringLiteral("TDarvoCatalogRCV.EndInstall.EndUpdate"), std::current_exception());
        }
    }
    if (!aInstalled)
        return;
    TRequest &request = *install->Request;
    FBusy = false;
    FLastError = request.Error;
    // Captions are gathered while linking, which needs a client; without one the set is empty and
    // would wipe out those in use.
    if (install->Client)
        FShortCaptions.replace(std::move(install->Captions));
    std::unique_ptr<TTreeElNodeGroup> old;
    {
        // The lock covers the exchange only. The old tree is freed after it, so that a search on
        // another thread does not wait while a large tree is taken apart.
        std::lock_guard<std::recursive_mutex> g(FTreeLock);
        old = std::exchange(FTree, std::move(request.Tree));
        FTreePartial = request.Partial;
        FLoadTime = Now();
    }
    old.reset();
    InstallViewListHook();
    Log(QStringLiteral("guide_open: the tree is in, %1 nodes").arg(FTree ? FTree->NodeCount() : 0));
    if (FTreePartial)
        Log(QStringLiteral("guide_open: the tree is not whole, lists of people are not narrowed to it"));
    // Sent after the tree and the captions are in place, so that receivers which ask at once get
    // the new ones.
    SendKYTMessage(RM_CATALOGSTORE_ENDCASH, 0, 0);
    if (request.RightRead)
        FCanCreateLines = request.CanCreate;
    if (HWND h = std::exchange(FNotifyDoneHandle, HWND(0)))
        PostMessage(h, WM_CATALOG_TREE_DONE, static_cast<WPARAM>(request.LastStatus), 0);
}

// Does nothing when the present client is already hooked. When the users catalogue has another
// client, the old hook is given back and a new one made.
void TDarvoCatalogRCV::InstallViewListHook()
{
    TCatalogUsers *users = UsersCatalog();
    TBaseCatalogClient *client = users ? users->CatalogClient() : nullptr;
    if (!client || (FViewListHook && FViewListClient == client))
        return;
    FViewListHook.Reset();
    FViewListClient = client;
    // The client is the shell's and may end first: the hook is given back only while that
    // client is still the users catalogue's.
    FViewListHook = InstallHookWhileHeld(
        [client] {
            TCatalogUsers *current = UsersCatalog();
            return current && current->CatalogClient() == client;
        },
        client->CorrectViewList, TEvent<TElementPtrList &>(this, &TDarvoCatalogRCV::CorrectViewList));
}

void TDarvoCatalogRCV::CorrectViewList(QList<TBaseElement *> &aList)
{
    // A tree cut at a bound would hide the people it lacks.
    if (FTree && !FTreePartial)
        FTree->correctViewList(aList);
}

// Takes the pages through the same steps as a real request and returns how many were asked for.
// Given two pages that each add nodes and are not the last, the third request fails: the result is
// 3 and no tree is installed.
Integer TDarvoCatalogRCV::ApplyPagesForTest(const std::vector<QByteArray> &aPages, const QString &aRootCode, Integer aMaxNodes)
{
    auto request = std::make_shared<TRequest>();
    request->Generation = FGeneration;
    request->MaxNodes = aMaxNodes;
    TCatalogUsers *users = UsersCatalog();
    request->RootCode = !aRootCode.isEmpty() ? aRootCode
                                             : GetElementCode(users ? users->getCurrUserOneGroupElementOrOrg() : nullptr);
    size_t next = 0;
    Integer asked = 0;
    ReadPages(*request, [&](Integer, QByteArray &aBody, int &aStatus) {
        ++asked;
        if (next >= aPages.size())
            return false;
        aBody = aPages[next++];
        aStatus = 200;
        return true;
    });
    Finish(request);
    // Finish has run one ordinary turn, which may have completed a small tree. If this request's
    // install is still open, the rest is done here without a budget.
    if (FInstall && FInstall->Request == request) {
        InstallSlices(*FInstall, true);
        EndInstall(true);
    }
    return asked;
}

// Puts the receiver back to having no tree. The generation is raised first, so that a read still
// running on the worker is refused when it reaches Finish; it is not stopped here.
void TDarvoCatalogRCV::doUserChanged()
{
    ++FGeneration;
    if (FInstall) {
        // A tree on its way in is the previous account's.
        ++FDroppedRequests;
        Log(QStringLiteral("guide_open: a tree read for an earlier account is dropped"));
        EndInstall(false);
    }
    {
        std::lock_guard<std::recursive_mutex> g(FTreeLock);
        FTreePartial = false;
        try {
            FTree.reset();
        } catch (...) {
            FTree.release();
        }
    }
    FShortCaptions.Clear();
    // User lists are the whole catalogue again until the new account's tree is installed.
    FViewListHook.Reset();
    FViewListClient = nullptr;
    FNotifyDoneHandle = 0;
    // A request under way is the previous account's: the next one starts afresh.
    FBusy = false;
    // Zero lets the next tryActualizeCatalog read at once instead of waiting out the 180 of the
    // previous account's tree.
    FLoadTime = 0;
    FLastError = 0;
    FCanCreateLines = false;
    // The old pointer belongs to the previous account's catalogue. It stays null unless there is a
    // client and both ids of the bound organisation are positive.
    FRootElement = nullptr;
    TCatalogUsers *users = UsersCatalog();
    TBaseCatalogClient *client = users ? users->CatalogClient() : nullptr;
    if (client && OneOrgElementID() > 0 && OneOrgCatalogID() > 0)
        FRootElement = client->EnsureElementByIDAndCatID(OneOrgElementID(), OneOrgCatalogID());
}

// Fills three lists from the tags in the stored contents of the user and of the bound
// organisation. False, with the lists untouched, when there is no client, no user, or a demo user.
bool TDarvoCatalogRCV::fillRootAndMyLists(TElementList &aRootLineList, TElementList &aOrgList, TElementList &aMyLinesList)
{
    TCatalogUsers *users = UsersCatalog();
    TBaseCatalogClient *client = users ? users->CatalogClient() : nullptr;
    TBaseElement *user = users ? users->CurrUserElement() : nullptr;
    if (!client || !user || users->CurrUserIsDemo())
        return false;
    const auto byName = [](TBaseElement *a, TBaseElement *b) { return CompareElementsByViewName(a, b) < 0; };
    const QString content = client->ADOGetElementContent(user->ElID(), user->CatID());
    Integer grID = 0;
    TBaseElement *org = nullptr;
    // A missing tag, a text that is not a number, and an id of 0 or less all mean that the user
    // has no main organisation.
    if (TryStrToInt(GetContentTagValue(QStringLiteral("gr_id"), content, QString()).trimmed(), grID) && grID > 0)
        org = client->EnsureElementByIDAndCatID(grID, 1);
    if (org)
        aOrgList.AddUniq(org);
    TElementPtrList list;
    client->ensureElementsFromStr(GetContentTagValue(QStringLiteral("subgroups"), content, QString()), list, 1);
    client->ensureElementsFromStr(GetContentTagValue(QStringLiteral("other_companies"), content, QString()), list, 1);
    aOrgList.AddList(list, true);
    // The organisation the build is bound to stands among the user's organisations when it is
    // a company, among his communities otherwise: never under both headings.
    const bool rootIsCompany = FRootElement && TOrgElement::_getIsCompany(FRootElement);
    // A bound company stands in for a missing main organisation and is then the one put first; if
    // the user has a main one, the company is merely added and sorted by name.
    if (rootIsCompany && !org)
        org = FRootElement;
    else if (rootIsCompany)
        aOrgList.AddUniq(FRootElement);
    aOrgList.SortAndMakeFirst(byName, org);

    Integer mainID = 0;
    TBaseElement *community = nullptr;
    // The main community is looked up in catalogue 4 and not created, unlike those from the lists;
    // one that is not found is left out.
    if (TryStrToInt(GetContentTagValue(QStringLiteral("main_community_id"), content, QString()).trimmed(), mainID) && mainID > 0)
        if (TBaseCatalog *c = client->GetCatalogByID(4))
            community = c->GetElementByID(mainID);
    list.clear();
    client->ensureElementsFromStr(GetContentTagValue(QStringLiteral("other_communities"), content, QString()), list, 4);
    aMyLinesList.AddList(list, true);
    if (community)
        aMyLinesList.AddUniq(community);
    // The user's own tags may name the bound company too, so it is taken out here to stand under
    // one heading only.
    if (rootIsCompany)
        aMyLinesList.Remove(FRootElement);
    aMyLinesList.SortAndMakeFirst(byName, rootIsCompany ? nullptr : FRootElement);

    if (FRootElement) {
        const QString rootContent = client->ADOGetElementContent(FRootElement->ElID(), FRootElement->CatID());
        list.clear();
        client->ensureElementsFromStr(GetContentTagValue(QStringLiteral("darvo_subgroups"), rootContent, QString()), list, 4);
        aRootLineList.AddList(list, true);
        aRootLineList.SortAndMakeFirst(byName, FRootElement);
    }
    return true;
}

// Looks through the root, its direct members and the subgroups, but not the subgroups' members.
// aFindStrLw must already be in lower case, as only the nodes' names are lowered. Elements already
// in aList are not added again, and the result counts just the new ones.
Integer TDarvoCatalogRCV::findElements(const QString &aFindStrLw, std::vector<TBaseElement *> &aList)
{
    std::lock_guard<std::recursive_mutex> g(FTreeLock);
    if (!FTree)
        return 0;
    std::unordered_set<TBaseElement *> seen(aList.begin(), aList.end());
    Integer added = 0;
    const auto test = [&](const TTreeElNode &aNode) {
        if (aNode.Element && (aNode.name0.toLower().contains(aFindStrLw) || aNode.name1.toLower().contains(aFindStrLw)) &&
            seen.insert(aNode.Element).second) {
            aList.push_back(aNode.Element);
            ++added;
        }
    };
    test(*FTree);
    for (Integer m = 0; m < FTree->countChilds(); ++m)
        test(*FTree->childAt(m));
    for (Integer s = 0; s < FTree->getCountSubGroups(); ++s)
        test(*FTree->subGroupAt(s));
    return added;
}

// True for an element with a node of its own or with a direct parent that has one: someone missing
// from the tree still counts if their department is in it. Parents of parents are not looked at,
// and each question walks the tree.
bool TDarvoCatalogRCV::getIsElementOrHisParentsInList(TBaseElement *aElement)
{
    if (!aElement)
        return false;
    std::lock_guard<std::recursive_mutex> g(FTreeLock);
    if (!FTree)
        return false;
    if (FTree->getFirstNodeFromElement(aElement))
        return true;
    if (const TParentList *parents = aElement->Parents())
        for (TBaseElement *p : *parents)
            if (FTree->getFirstNodeFromElement(p))
                return true;
    return false;
}

bool TDarvoCatalogRCV::ShortCaption(TBaseElement *aElement, QString &aCaption)
{
    return FShortCaptions.tryGet(aElement, aCaption);
}

QString GetElementShortViewName(TBaseElement *aElement, Integer aType)
{
    if (!aElement)
        return QString();
    if (aType == 2 && aElement->States().Contains(exHasFixedSubCaptionName2)) {
        if (TDarvoCatalogRCV *rcv = GetDarvoCatalogRCV()) {
            QString caption;
            if (rcv->ShortCaption(aElement, caption))
                return caption;
            // The mark outlives its caption when the captions are cleared or replaced. It is taken
            // off here, so that later calls go straight to the ordinary name; without a receiver
            // it is left alone.
            TElementStates s = aElement->States();
            s.Exclude(exHasFixedSubCaptionName2);
            aElement->SetStates(s);
        }
    }
    return aElement->GetExViewNameByType(aType);
}
