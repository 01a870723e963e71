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

// The index of the first element of aCatalog whose id is above aID: the elements stand in id
// order.
int IndexAfterID(const TBaseCatalog &aCatalog, Integer aID)
{
    int first = 0, count = aCatalog.CountElements();
    while (count > 0) {
        const int half = count / 2;
        if (aCatalog.ElementAt(first + half)->ElID() <= aID) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

} // namespace

TElementsCollector::TElementsCollector(TBaseCatalogClient &aClient, std::vector<Integer> aCatIDs, const TElementPtrList &aStart)
    : FClient(aClient), FCatIDs(std::move(aCatIDs)), FNarrowed(CollectorHasID(FCatIDs, kUsersCatalogID))
{
    FSize = aStart.size();
    for (size_t stage = 0; stage <= FCatIDs.size(); ++stage)
        if (const TBaseCatalog *c = CatalogOfStage(stage))
            FSize += c->CountElements();
    // The list is made whole at once, the communities walked last and a few elements added
    // during the walk included: a list of a million elements copied as it grows would hold
    // the main thread for tens of milliseconds in one run.
    FList.reserve(FSize + FSize / 256 + 64);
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

TBaseCatalog *TElementsCollector::CatalogOfStage(size_t aStage) const
{
    if (aStage < FCatIDs.size())
        return ListedCatalog(FClient, FCatIDs[aStage]);
    if (CollectorHasID(FCatIDs, 1) || CollectorHasID(FCatIDs, 10))
        return FClient.GetCatalogByID(4);
    return nullptr;
}

void TElementsCollector::Walk(qsizetype aCount)
{
    const TBaseCatalog *c = CatalogOfStage(FStage);
    const int count = c ? c->CountElements() : 0;
    const bool communities = FStage == FCatIDs.size();
    const bool orgs = communities && CollectorHasID(FCatIDs, 1), departments = communities && CollectorHasID(FCatIDs, 10);
    // The elements lie far apart in memory: they are asked of memory some rows ahead instead
    // of one miss after another.
    constexpr int kAhead = 48;
    int i = FWalked ? IndexAfterID(*c, FLastID) : 0;
    const int end = static_cast<int>(std::min<qsizetype>(count, i + aCount));
    for (; i < end; ++i) {
        if (i + kAhead < count)
            if (const TBaseElement *ahead = c->ElementAt(i + kAhead)) {
                __builtin_prefetch(ahead);
                __builtin_prefetch(reinterpret_cast<const char *>(ahead) + 64);
            }
        TBaseElement *e = c->ElementAt(i);
        if (e && e->Visible() && (!communities || ListedCommunity(e, orgs, departments)))
            FRun.append(e);
    }
    if (i > 0 && i < count) {
        FWalked = true;
        FLastID = c->ElementAt(i - 1)->ElID();
        return;
    }
    FWalked = false;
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
