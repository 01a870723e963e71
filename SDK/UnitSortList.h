#pragma once
// Sorted containers: a pointer list kept in order by a comparison function (TSortList), a
// list kept in order by a text key (TSortStrKeys), a pointer list that may own its objects
// (TListOwnObj), and THash2IDList<T>, objects identified by two integers, kept sorted by the
// pair and found by bisection. None of them is safe for use from several threads at once;
// their owners serialise access.
#include "platform/Classes.h"
#include "platform/WinTypes.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>

// The root of objects that can be copied into an existing stored object.
class TBaseType
{
public:
    virtual ~TBaseType() = default;
    // Copies aSource's data into this object. A class whose objects are to be copied into
    // stored ones must override it; the default raises EAbstractError.
    virtual void Assign(TBaseType *aSource);
};

// An object identified by two signed 32-bit ids.
class TBase2IntIDObj : public TBaseType
{
public:
    virtual void get2ID(Integer &id1, Integer &id2) const = 0;

    // Compares the object's own ids with the pair: first ids first, each signed (-1, 0, 1).
    int compareWithID(Integer id1, Integer id2) const;
    // 0 for the object itself, else compareWithID with the other object's ids.
    int compareWith(const TBase2IntIDObj *aOtherObject) const;
    bool isEqual(const TBase2IntIDObj *aOtherObject) const { return compareWith(aOtherObject) == 0; }
    bool isEqualID(Integer id1, Integer id2) const { return compareWithID(id1, id2) == 0; }
};

// A server message id pair. A list of them sorts by number id first.
class TKYTMsgID : public TBase2IntIDObj
{
public:
    TKYTMsgID(Integer aSerID, Cardinal aNumID) : SerID(aSerID), NumID(aNumID) {}
    // id1 = NumID (its bits read as a signed number), id2 = SerID.
    void get2ID(Integer &id1, Integer &id2) const override;

    Integer SerID;
    Cardinal NumID;
};

// A link from a parent object to a child object.
class TTreeObjLink : public TBase2IntIDObj
{
public:
    TTreeObjLink(void *aObjParent, void *aObjChild) : FObjChild(aObjChild), FObjParent(aObjParent) {}
    void *ObjParent() const { return FObjParent; }
    void *ObjChild() const { return FObjChild; }
    // id1 = the parent reference, id2 = the child reference, each cut to a signed 32-bit
    // number. Only good for ordering: TTreeObjLinkSet compares the whole references.
    void get2ID(Integer &id1, Integer &id2) const override;

private:
    void *FObjChild;
    void *FObjParent;
};

// A pointer list that frees its items (TBaseType objects) when they leave it by deletion
// and OwnsObjects is set; extraction never frees.
class TListOwnObj : public TList
{
public:
    explicit TListOwnObj(bool aOwnsObjects = true) : FOwnsObjects(aOwnsObjects) {}
    ~TListOwnObj() override { Clear(); }

    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool aValue) { FOwnsObjects = aValue; }

protected:
    void Notify(void *aPtr, TListNotification aAction) override;

private:
    bool FOwnsObjects;
};

// The outcome of the three-outcome bisection shared by the sorted containers.
enum class TBisectOutcome { Found = 0, InsertAt = 1, Append = 2 };

// Bisects a sorted range of aCount items; aCompareAt(i) compares the searched key with item
// i (negative: the key sorts before it). Found: the key is at aIndex; InsertAt: insert
// before aIndex; Append: add at the end (aIndex is the last index). A failure raised by a
// comparison gives Found with index -1.
template <class TCompareAt>
TBisectOutcome Bisect(int aCount, TCompareAt aCompareAt, int &aIndex) noexcept
{
    aIndex = 0;
    if (aCount <= 0)
        return TBisectOutcome::Append;
    try {
        int lo = 0, hi = aCount - 1;
        for (;;) {
            int c = aCompareAt(lo);
            if (c <= 0) {
                aIndex = lo;
                return c < 0 ? TBisectOutcome::InsertAt : TBisectOutcome::Found;
            }
            c = aCompareAt(hi);
            if (c >= 0) {
                aIndex = hi;
                return c > 0 ? TBisectOutcome::Append : TBisectOutcome::Found;
            }
            if (hi - lo <= 1) {
                aIndex = hi;
                return TBisectOutcome::InsertAt;
            }
            const int mid = lo + (hi - lo) / 2;
            c = aCompareAt(mid);
            if (c == 0) {
                aIndex = mid;
                return TBisectOutcome::Found;
            }
            (c < 0 ? hi : lo) = mid;
        }
    } catch (...) {
        aIndex = -1;
        return TBisectOutcome::Found;
    }
}

template <class TId>
int CompareIds(TId a1, TId a2, TId b1, TId b2)
{
    if (a1 != b1)
        return a1 < b1 ? -1 : 1;
    if (a2 != b2)
        return a2 < b2 ? -1 : 1;
    return 0;
}

// Objects identified by two signed ids, kept in ascending order of the pair (first id
// first) and found by bisection; no two items share a key as long as only the list's own
// add operations are used. TId is a signed 32-bit id, or a pointer-sized one for lists
// keyed by object references. Owning lists free their items when they leave by deletion.
template <class T, class TId = Integer>
class THash2IDList
{
    static_assert(std::is_base_of_v<TBaseType, T>, "items must derive from TBaseType");
    static_assert(std::is_signed_v<TId>, "ids compare as signed numbers");

public:
    explicit THash2IDList(bool aOwnObjects) : FPtrList(std::make_unique<TListOwnObj>(aOwnObjects)) {}
    virtual ~THash2IDList() = default;
    THash2IDList(const THash2IDList &) = delete;
    THash2IDList &operator=(const THash2IDList &) = delete;

    // Not changed by the list itself: owners use it to mark their last applied change.
    Cardinal lastOperationIncrID = 0;

    int Count() const { return FPtrList->Count(); }
    // Raises EListError for a bad index.
    T *getItemByIndex(int aIndex) const { return ItemOf(FPtrList->Get(aIndex)); }
    T *Items(int aIndex) const { return getItemByIndex(aIndex); }
    bool OwnsObjects() const { return FPtrList->OwnsObjects(); }

    // Inserts the item at its place and returns its index; -1, storing nothing and freeing
    // nothing, when its key is present (or a comparison failed). A failing key extractor
    // raises to the caller.
    int Add(T *aItem)
    {
        TId id1, id2;
        ExtractKey(aItem, id1, id2);
        int index;
        const TBisectOutcome outcome = BisectKey(id1, id2, index);
        if (outcome == TBisectOutcome::Found)
            return -1;
        return InsertAt(outcome, index, aItem);
    }

    // Key present: aItem takes the stored item's place (which is freed when owning, unless
    // it is aItem itself); otherwise as Add.
    int AddOrReplace(T *aItem)
    {
        TId id1, id2;
        ExtractKey(aItem, id1, id2);
        int index;
        const TBisectOutcome outcome = BisectKey(id1, id2, index);
        if (outcome == TBisectOutcome::Found) {
            FPtrList->Put(index, StoredPointer(aItem));
            return index;
        }
        return InsertAt(outcome, index, aItem);
    }

    // Always takes charge of aItem. Key present with another stored object: the stored
    // object takes aItem's data (Assign), aItem is freed and the stored one returned. Key
    // present with aItem itself: aItem is returned. Key absent: aItem is inserted and
    // returned. aPResIndex, when given, receives the index. If the key extractor or Assign
    // raises, aItem is freed, the index found so far (-4 when none) is written and the
    // exception goes on.
    T *EnsureAssignCanFreeItem(T *aItem, int *aPResIndex)
    {
        int index = -4;
        bool storedIsItem = false;
        try {
            TId id1, id2;
            ExtractKey(aItem, id1, id2);
            int found;
            const TBisectOutcome outcome = BisectKey(id1, id2, found);
            index = found;
            T *result = aItem;
            if (outcome == TBisectOutcome::Found) {
                T *stored = getItemByIndex(found);
                if (stored != aItem) {
                    stored->Assign(aItem);
                    std::unique_ptr<T> discarded(aItem);
                    result = stored;
                }
                storedIsItem = true;
            } else {
                index = InsertAt(outcome, found, aItem);
                storedIsItem = true;
            }
            if (aPResIndex)
                *aPResIndex = index;
            return result;
        } catch (...) {
            if (!storedIsItem) {
                std::unique_ptr<T> discarded(aItem);
            }
            if (aPResIndex)
                *aPResIndex = index;
            throw;
        }
    }

    // False for an index outside the list; else deletes the item (freed when owning).
    bool Delete(int aIndex)
    {
        if (aIndex < 0 || aIndex >= Count())
            return false;
        FPtrList->Delete(aIndex);
        return true;
    }

    // Index of the item with that key (aSerID against each item's first id, aNumID against
    // its second), or -1.
    int IndexOfID(TId aSerID, TId aNumID) const
    {
        int index;
        return BisectKey(aSerID, aNumID, index) == TBisectOutcome::Found ? index : -1;
    }
    int IndexOf(T *aItem) const
    {
        TId id1, id2;
        ExtractKey(aItem, id1, id2);
        return IndexOfID(id1, id2);
    }
    bool Contains(T *aItem) const { return IndexOf(aItem) >= 0; }
    bool ContainsID(TId aSerID, TId aNumID) const { return IndexOfID(aSerID, aNumID) >= 0; }
    T *get(T *aItem) const { return ItemAtOrNil(IndexOf(aItem)); }
    T *getWithID(TId aSerID, TId aNumID) const { return ItemAtOrNil(IndexOfID(aSerID, aNumID)); }

    // Deletes the item with that key (freed when owning); the index it had, or -1.
    int Remove(T *aItem) { return DeleteFound(IndexOf(aItem)); }
    int RemoveID(TId aSerID, TId aNumID) { return DeleteFound(IndexOfID(aSerID, aNumID)); }

    // Takes the item with that key out without freeing it; nullptr when absent.
    T *Extract(T *aItem)
    {
        const int index = IndexOf(aItem);
        return index < 0 ? nullptr : ExtractIndex(index);
    }
    T *ExtractID(TId aSerID, TId aNumID)
    {
        const int index = IndexOfID(aSerID, aNumID);
        return index < 0 ? nullptr : ExtractIndex(index);
    }
    // Takes the item at the index out without freeing it; a bad index raises EListError.
    T *ExtractIndex(int aIndex)
    {
        T *item = getItemByIndex(aIndex);
        const bool owns = FPtrList->OwnsObjects();
        struct TRestore
        {
            TListOwnObj *FList;
            bool FOwns;
            ~TRestore() { FList->SetOwnsObjects(FOwns); }
        } restore{FPtrList.get(), owns};
        FPtrList->SetOwnsObjects(false);
        FPtrList->Delete(aIndex);
        return item;
    }

    // "id1:id2" of each non-nil item of aList, in its order, joined by ","; keys taken with
    // this list's key extractor. Empty for a nil or empty list.
    QString getAsString(const QList<T *> *aList) const
    {
        QString out;
        if (!aList)
            return out;
        for (T *item : *aList) {
            if (!item)
                continue;
            TId id1, id2;
            ExtractKey(item, id1, id2);
            if (!out.isEmpty())
                out += QLatin1Char(',');
            out += QString::number(id1) + QLatin1Char(':') + QString::number(id2);
        }
        return out;
    }

    // Reads such a text and appends to aList each stored item whose key is named; returns
    // how many well-formed pairs named no stored item. Pairs without ":" or with a negative
    // or unreadable number are skipped; with several ":" the last two numbers count.
    int fillFromString(QList<T *> &aList, const QString &aStrContent) const
    {
        const QString text = aStrContent + QLatin1Char(',');
        int misses = 0;
        bool haveFirst = false;
        TId first = -1;
        qsizetype tokenStart = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char(':')) {
                first = ReadId(text.mid(tokenStart, i - tokenStart));
                haveFirst = true;
                tokenStart = i + 1;
            } else if (c == QLatin1Char(',')) {
                const TId second = ReadId(text.mid(tokenStart, i - tokenStart));
                if (haveFirst && first >= 0 && second >= 0) {
                    if (T *item = getWithID(first, second))
                        aList.append(item);
                    else
                        ++misses;
                }
                haveFirst = false;
                tokenStart = i + 1;
            }
        }
        return misses;
    }

    // Deletes every item (freed when owning).
    void Clear() { FPtrList->Clear(); }

protected:
    // How an item yields its two ids; each concrete list defines it.
    virtual void ExtractKey(T *aItem, TId &id1, TId &id2) const = 0;

private:
    // The list stores TBaseType pointers so that an owning list can free any item.
    static void *StoredPointer(T *aItem) { return static_cast<TBaseType *>(aItem); }
    static T *ItemOf(void *aPtr) { return static_cast<T *>(static_cast<TBaseType *>(aPtr)); }

    T *ItemAtOrNil(int aIndex) const { return aIndex < 0 ? nullptr : getItemByIndex(aIndex); }

    int DeleteFound(int aIndex)
    {
        if (aIndex >= 0)
            FPtrList->Delete(aIndex);
        return aIndex;
    }

    TBisectOutcome BisectKey(TId id1, TId id2, int &aIndex) const
    {
        return Bisect(
            Count(),
            [&](int i) {
                TId s1, s2;
                ExtractKey(ItemOf(FPtrList->Get(i)), s1, s2);
                return CompareIds(id1, id2, s1, s2);
            },
            aIndex);
    }

    int InsertAt(TBisectOutcome aOutcome, int aIndex, T *aItem)
    {
        if (aOutcome == TBisectOutcome::Append)
            return FPtrList->Add(StoredPointer(aItem));
        FPtrList->Insert(aIndex, StoredPointer(aItem));
        return aIndex;
    }

    static TId ReadId(const QString &aText)
    {
        bool ok = false;
        const qlonglong value = aText.toLongLong(&ok);
        if (!ok || value < static_cast<qlonglong>(std::numeric_limits<TId>::min()) ||
            value > static_cast<qlonglong>(std::numeric_limits<TId>::max()))
            return -1;
        return static_cast<TId>(value);
    }

    std::unique_ptr<TListOwnObj> FPtrList;
};

// A list of any TBase2IntIDObj descendants: a nil item yields the key (0, 0), any other its
// get2ID.
template <class T>
class THashObjWith2IDList : public THash2IDList<T>
{
    static_assert(std::is_base_of_v<TBase2IntIDObj, T>, "items must derive from TBase2IntIDObj");

public:
    using THash2IDList<T>::THash2IDList;

protected:
    void ExtractKey(T *aItem, Integer &id1, Integer &id2) const override
    {
        if (!aItem) {
            id1 = 0;
            id2 = 0;
            return;
        }
        aItem->get2ID(id1, id2);
    }
};

// A set of parent-child links; owns its links. Keys are the whole object references, so
// distinct objects never share a key.
class TTreeObjLinkSet : public THash2IDList<TTreeObjLink, std::intptr_t>
{
public:
    TTreeObjLinkSet() : THash2IDList(true) {}

    // -1 when the pair is already linked (nothing created); else the new link's index.
    int addLink(void *aObjParent, void *aObjChild);
    // Deletes and frees the link; true when it was there.
    bool removeLink(void *aObjParent, void *aObjChild);

protected:
    void ExtractKey(TTreeObjLink *aItem, std::intptr_t &id1, std::intptr_t &id2) const override;
};

// A pointer list kept in order by a comparison function. The items are plain pointers the
// list does not own (ClearAll excepted).
class TSortList : public TList
{
public:
    TListSortCompare Compare() const { return FCompare; }
    void SetCompare(TListSortCompare aCompare) { FCompare = aCompare; }

    // Inserts the item at its place; an equal item already stored stays after the new one.
    void AddSort(void *Item);
    // Empty list: appends and returns 0. Equal item present: aExistItem = the stored item and
    // -1, nothing stored. Otherwise inserts and returns the index; aExistItem is untouched.
    int AddSortUniq(void *aItem, void *&aExistItem);
    // Index of an equal item, or -1; the stored equal item, or nullptr.
    int Search(void *Item) const;
    void *GetItem(void *Item) const;
    // Releases every item as a plain memory block obtained from std::malloc (failures of
    // single releases are ignored) and empties the list.
    void ClearAll();

private:
    TBisectOutcome BisectItem(void *aItem, int &aIndex) const;
    TListSortCompare FCompare = nullptr;
};

// Takes an item and returns its text key.
using TExtractStrKey = QString (*)(void *aItem);

// A list of items kept in order by a text key compared ordinally and case-sensitively; the
// key is extracted again from each stored item at every comparison. Items are not owned.
class TSortStrKeys
{
public:
    explicit TSortStrKeys(TExtractStrKey aExtractKeyProc);
    ~TSortStrKeys();
    TSortStrKeys(const TSortStrKeys &) = delete;
    TSortStrKeys &operator=(const TSortStrKeys &) = delete;

    int Count() const { return FList->Count(); }
    void *Items(int aIndex) const { return FList->Get(aIndex); }

    // Inserts the item at its key's place and returns the index; -1 when the key is present
    // (or a comparison failed), -3 when extracting the item's key failed. Without a key
    // function raises Exception.
    int Add(void *Item);
    // The item with that key, or nullptr.
    void *Find(const QString &aStrKey) const;
    // Removes that very item pointer; its former index or -1.
    int Remove(void *Item);
    // Removes the item with that key when present; the index where the key stood or would
    // stand.
    int RemoveKey(const QString &aStrKey);
    // Empties the list without freeing items.
    void Clear();

private:
    TBisectOutcome BisectKey(const QString &aKey, int &aIndex) const;

    TExtractStrKey FExtractKeyProc;
    std::unique_ptr<TList> FList;
};
