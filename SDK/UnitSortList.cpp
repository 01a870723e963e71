/*
 * Supplies the ordering, lookup and freeing behind containers that keep pointers sorted and find
 * them by bisection. An insertion or lookup bisects first, and the outcome decides whether an item
 * counts as present, goes before an index or goes at the end. A comparison that throws does not
 * reach the caller: Bisect reports it as found with index -1, so an index may need checking even
 * after a hit. Bisection relies on the stored order, so the part of an item that decides its place
 * must not change while it is in a list.
 */
#include "SDK/UnitSortList.h"

#include <cstdlib>

void TBaseType::Assign(TBaseType *aSource)
{
    throw EAbstractError();
}

int TBase2IntIDObj::compareWithID(Integer id1, Integer id2) const
{
    Integer own1 = 0, own2 = 0;
    get2ID(own1, own2);
    return CompareIds(own1, own2, id1, id2);
}

int TBase2IntIDObj::compareWith(const TBase2IntIDObj *aOtherObject) const
{
    if (aOtherObject == this)
        return 0;
    Integer id1 = 0, id2 = 0;
    aOtherObject->get2ID(id1, id2);
    return compareWithID(id1, id2);
}

void TKYTMsgID::get2ID(Integer &id1, Integer &id2) const
{
    // Numbers from 2147483648 up turn negative here and sort before 0: 4294967295 becomes -1.
    id1 = static_cast<Integer>(NumID);
    id2 = SerID;
}

void TTreeObjLink::get2ID(Integer &id1, Integer &id2) const
{
    id1 = static_cast<Integer>(reinterpret_cast<std::uintptr_t>(FObjParent));
    id2 = static_cast<Integer>(reinterpret_cast<std::uintptr_t>(FObjChild));
}

void TListOwnObj::Notify(void *aPtr, TListNotification aAction)
{
    // Extraction arrives with another action, so an extracted object survives even in an owning
    // list.
    if (aAction == lnDeleted && FOwnsObjects) {
        // The list holds the only reference: adopting it frees the object.
        std::unique_ptr<TBaseType> freed(static_cast<TBaseType *>(aPtr));
    }
}

int TTreeObjLinkSet::addLink(void *aObjParent, void *aObjChild)
{
    // Held by the smart pointer until the set accepts it, so a duplicate pair (-1) or an exception
    // frees the new link on the way out.
    auto link = std::make_unique<TTreeObjLink>(aObjParent, aObjChild);
    const int index = Add(link.get());
    if (index >= 0)
        link.release(); // the set owns it now
    return index;
}

bool TTreeObjLinkSet::removeLink(void *aObjParent, void *aObjChild)
{
    return RemoveID(reinterpret_cast<std::intptr_t>(aObjParent), reinterpret_cast<std::intptr_t>(aObjChild)) >= 0;
}

void TTreeObjLinkSet::ExtractKey(TTreeObjLink *aItem, std::intptr_t &id1, std::intptr_t &id2) const
{
    id1 = reinterpret_cast<std::intptr_t>(aItem->ObjParent());
    id2 = reinterpret_cast<std::intptr_t>(aItem->ObjChild());
}

namespace {

const QString kNoCompare = QStringLiteral("Функция сравнения не назначена");

} // namespace

TBisectOutcome TSortList::BisectItem(void *aItem, int &aIndex) const
{
    // Tested outside Bisect, which would swallow the exception.
    if (!FCompare)
        throw EListError(kNoCompare);
    return Bisect(
        Count(), [&](int i) { return FCompare(aItem, Get(i)); }, aIndex);
}

void TSortList::AddSort(void *Item)
{
    int index;
    if (BisectItem(Item, index) == TBisectOutcome::Append)
        Add(Item);
    else
        Insert(index, Item); // before an equal item when one is found
}

int TSortList::AddSortUniq(void *aItem, void *&aExistItem)
{
    // Needed before the empty-list shortcut, which would otherwise accept a first item with no
    // comparison function set.
    if (!FCompare)
        throw EListError(kNoCompare);
    if (Count() == 0)
        return Add(aItem);
    int index;
    switch (BisectItem(aItem, index)) {
    case TBisectOutcome::Found:
        aExistItem = Get(index);
        return -1;
    case TBisectOutcome::InsertAt:
        Insert(index, aItem);
        return index;
    case TBisectOutcome::Append:
        // The index is now that of the last item, not the insertion place: with three items it is
        // 2, and inserting there would put the new item before the last one.
        break;
    }
    return Add(aItem);
}

int TSortList::Search(void *Item) const
{
    int index;
    return BisectItem(Item, index) == TBisectOutcome::Found ? index : -1;
}

void *TSortList::GetItem(void *Item) const
{
    const int index = Search(Item);
    return index < 0 ? nullptr : Get(index);
}

void TSortList::ClearAll()
{
    for (int i = 0; i < Count(); ++i)
        std::free(Get(i));
    Clear();
}

TSortStrKeys::TSortStrKeys(TExtractStrKey aExtractKeyProc)
    : FExtractKeyProc(aExtractKeyProc), FList(std::make_unique<TList>())
{
}

TSortStrKeys::~TSortStrKeys() = default;

TBisectOutcome TSortStrKeys::BisectKey(const QString &aKey, int &aIndex) const
{
    return Bisect(
        Count(),
        [&](int i) {
            if (!FExtractKeyProc)
                throw Exception(kNoCompare);
            return QString::compare(aKey, FExtractKeyProc(FList->Get(i)), Qt::CaseSensitive);
        },
        aIndex);
}

int TSortStrKeys::Add(void *Item)
{
    // Stands before the try block so that a missing key function raises instead of returning -3.
    if (!FExtractKeyProc)
        throw Exception(kNoCompare);
    QString key;
    try {
        key = FExtractKeyProc(Item);
    } catch (...) {
        return -3;
    }
    int index;
    switch (BisectKey(key, index)) {
    case TBisectOutcome::Found:
        return -1;
    case TBisectOutcome::InsertAt:
        FList->Insert(index, Item);
        return index;
    case TBisectOutcome::Append:
        break;
    }
    return FList->Add(Item);
}

void *TSortStrKeys::Find(const QString &aStrKey) const
{
    int index;
    // A negative index means a key comparison failed, so there is no item to fetch.
    if (BisectKey(aStrKey, index) != TBisectOutcome::Found || index < 0)
        return nullptr;
    return FList->Get(index);
}

int TSortStrKeys::Remove(void *Item)
{
    return FList->Remove(Item);
}

int TSortStrKeys::RemoveKey(const QString &aStrKey)
{
    int index;
    switch (BisectKey(aStrKey, index)) {
    case TBisectOutcome::Found:
        FList->Delete(index);
        return index;
    // Nothing is deleted here: with keys "a" and "c", removing "b" returns 1, the place "b" would
    // take.
    case TBisectOutcome::InsertAt:
        return index;
    case TBisectOutcome::Append:
        break;
    }
    // Past the last key the answer is the count, not the index from the bisection: with "a" and
    // "c", removing "d" returns 2.
    return Count() == 0 ? 0 : Count();
}

void TSortStrKeys::Clear()
{
    FList->Clear();
}
