#include "ZUD/Catalog/ElementsCollector.h"

#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"

#include <algorithm>
#include <utility>

namespace {

bool CollectorHasID(const std::vector<Integer> &aIDs, Integer aID)
{
    return std::find(aIDs.begin(), aIDs.end(), aID) != aIDs.end();
}

// The catalogue of a listed id; an id outside the catalogue list names none.
TBaseCatalog *ListedCatalog(const TBaseCatalogClient &aClient, Integer aID)
{
    return aID >= 0 ? aClient.GetCatalogByID(aID) : nullptr;
}

// The communities that stand in lists of companies (aOrgs) or of departments.
bool ListedCommunity(const TBaseElement *aElement, bool aOrgs, bool aDepartments)
{
    const TCatalogHooks &hooks = CatalogHooks();
    return (aOrgs && hooks.IsCompanyElement && hooks.IsCompanyElement(aElement)) ||
           (aDepartments && hooks.IsDepartmentCommunity && hooks.IsDepartmentCommunity(aElement));
}

} // namespace

TElementsCollector::TElementsCollector(TBaseCatalogClient &aClient, std::vector<Integer> aCatIDs, const TElementPtrList &aStart)
    : FClient(aClient), FCatIDs(std::move(aCatIDs)), FNarrowed(CollectorHasID(FCatIDs, kUsersCatalogID))
{
    FSize = aStart.size();
    for (Integer id : FCatIDs)
        if (TBaseCatalog *c = ListedCatalog(FClient, id))
            FSize += c->CountElements();
    // The list is made whole at once (no copies as it grows).
    FList.reserve(FSize);
    FRun.reserve(std::min<qsizetype>(FSize, kRowsBetweenLooks) + aStart.size());
    for (TBaseElement *e : aStart)
        if (e)
            FRun.append(e);
}

bool TElementsCollector::Continue(const QDeadlineTimer *aDeadline)
{
    while (!Done()) {
        Walk(kRowsBetweenLooks);
        Flush();
        if (aDeadline && aDeadline->hasExpired())
            return Done();
    }
    Flush();
    return true;
}

void TElementsCollector::Walk(qsizetype aCount)
{
    if (!FStageTaken) {
        FStageElements.clear();
        FNext = 0;
        TBaseCatalog *c = nullptr;
        if (FStage < FCatIDs.size())
            c = ListedCatalog(FClient, FCatIDs[FStage]);
        else if (CollectorHasID(FCatIDs, 1) || CollectorHasID(FCatIDs, 10))
            c = FClient.GetCatalogByID(4);
        if (c) {
            FStageElements.reserve(static_cast<size_t>(c->CountElements()));
            for (int i = 0; i < c->CountElements(); ++i)
                FStageElements.push_back(c->ElementAt(i));
        }
        FStageTaken = true;
    }
    const bool communities = FStage == FCatIDs.size();
    const bool orgs = communities && CollectorHasID(FCatIDs, 1), departments = communities && CollectorHasID(FCatIDs, 10);
    // The elements lie far apart in memory: they are asked of memory some rows ahead instead
    // of one miss after another.
    constexpr size_t kAhead = 48;
    const size_t end = std::min(FStageElements.size(), FNext + static_cast<size_t>(aCount));
    for (; FNext < end; ++FNext) {
        if (FNext + kAhead < FStageElements.size())
            if (const TBaseElement *ahead = FStageElements[FNext + kAhead]) {
                __builtin_prefetch(ahead);
                __builtin_prefetch(reinterpret_cast<const char *>(ahead) + 64);
            }
        TBaseElement *e = FStageElements[FNext];
        if (e && e->Visible() && (!communities || ListedCommunity(e, orgs, departments)))
            FRun.append(e);
    }
    if (FNext < FStageElements.size())
        return;
    std::vector<TBaseElement *>().swap(FStageElements);
    FStageTaken = false;
    ++FStage;
}

void TElementsCollector::Flush()
{
    if (FRun.isEmpty())
        return;
    if (FNarrowed && FClient.CorrectViewList)
        FClient.CorrectViewList(FRun);
    FList.append(FRun);
    FRun.clear();
}

TElementPtrList TElementsCollector::Take()
{
    return std::exchange(FList, TElementPtrList());
}
