/*
 * Keeps a vector of untyped pointers and reports changes through Notify. The vector is changed
 * before Notify is called, so an override sees the list in its new state. Null items can be
 * stored, found and removed, but are not reported.
 */
#include "platform/Classes.h"

void TList::IndexError(int aIndex)
{
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(aIndex));
}

void *TList::Get(int aIndex) const
{
    if (aIndex < 0 || aIndex >= Count())
        IndexError(aIndex);
    return FList[static_cast<size_t>(aIndex)];
}

void TList::Put(int aIndex, void *aItem)
{
    if (aIndex < 0 || aIndex >= Count())
        IndexError(aIndex);
    void *old = FList[static_cast<size_t>(aIndex)];
    // Putting the same pointer back must not report lnDeleted for an item that stays in the list.
    if (old == aItem)
        return;
    FList[static_cast<size_t>(aIndex)] = aItem;
    if (old)
        Notify(old, lnDeleted);
    if (aItem)
        Notify(aItem, lnAdded);
}

int TList::Add(void *aItem)
{
    FList.push_back(aItem);
    if (aItem)
        Notify(aItem, lnAdded);
    return Count() - 1;
}

void TList::Insert(int aIndex, void *aItem)
{
    // An index equal to Count() is allowed and appends.
    if (aIndex < 0 || aIndex > Count())
        IndexError(aIndex);
    FList.insert(FList.begin() + aIndex, aItem);
    if (aItem)
        Notify(aItem, lnAdded);
}

void TList::Delete(int aIndex)
{
    if (aIndex < 0 || aIndex >= Count())
        IndexError(aIndex);
    void *item = FList[static_cast<size_t>(aIndex)];
    FList.erase(FList.begin() + aIndex);
    if (item)
        Notify(item, lnDeleted);
}

void *TList::Extract(void *aItem)
{
    const int index = IndexOf(aItem);
    if (index < 0)
        return nullptr;
    FList.erase(FList.begin() + index);
    if (aItem)
        Notify(aItem, lnExtracted);
    return aItem;
}

int TList::Remove(void *aItem)
{
    const int index = IndexOf(aItem);
    if (index >= 0)
        Delete(index);
    return index;
}

int TList::IndexOf(void *aItem) const
{
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i] == aItem)
            return static_cast<int>(i);
    return -1;
}

void TList::Clear()
{
    // Goes from the last item to the first and tests the list afresh each time, so items added by
    // a Notify override are deleted too.
    while (!FList.empty())
        Delete(Count() - 1);
}
