#pragma once
// Drafts: what the user typed into a composer and did not send, one per editor type and
// target element, kept in memory and in the DRAFTS table of the history database so that
// a switch of conversation, a closed composer or a restart loses nothing.
//
// A change is written to the table first; memory follows only when the row was written, so
// what the lists show is always what the next start will load. Statements take their values
// as bound parameters. Main thread only.
#include "ZUD/Catalog/UnitHistory.h"

#include "SDK/KYTHandler.h" // RM_DRAFTS_OF_OBJECTS_CHANGED
#include "SDK/UnitSortList.h"
#include "platform/WinTypes.h"

#include <QString>

#include <map>
#include <memory>
#include <type_traits>

class TADOSimpleBridge;

// An object identified by two ids and an integer type.
class T2IntIDWithIntTypeObj : public TBase2IntIDObj
{
public:
    virtual void getIntType(Integer &aType) const = 0;
};

// The program's container of objects keyed by a type and two ids: one sorted list per type.
template <class T>
class TCollectionOf2IDWithType
{
    static_assert(std::is_base_of_v<T2IntIDWithIntTypeObj, T>, "items must carry a type and two ids");

public:
    using TList = THashObjWith2IDList<T>;

    explicit TCollectionOf2IDWithType(bool aOwnObjects) : FOwnObjects(aOwnObjects) {}
    TCollectionOf2IDWithType(const TCollectionOf2IDWithType &) = delete;
    TCollectionOf2IDWithType &operator=(const TCollectionOf2IDWithType &) = delete;

    // The index in the list of the item's type; -1 when the ids are taken there.
    int Add(T *aItem) { return ensureDictListFor(aItem)->Add(aItem); }
    int AddOrReplace(T *aItem) { return ensureDictListFor(aItem)->AddOrReplace(aItem); }

    bool Contains(T *aItem) const { return ContainsID(TypeOf(aItem), Id1Of(aItem), Id2Of(aItem)); }
    bool ContainsID(Integer aType, Integer aID1, Integer aID2) const
    {
        const TList *list = getDictList(aType);
        return list && list->ContainsID(aID1, aID2);
    }
    bool ContainsID2Obj(Integer aType, const TBase2IntIDObj *aID2Obj) const
    {
        Integer id1 = 0, id2 = 0;
        return aID2Obj && (aID2Obj->get2ID(id1, id2), ContainsID(aType, id1, id2));
    }

    T *getWithID(Integer aType, Integer aID1, Integer aID2) const
    {
        const TList *list = getDictList(aType);
        return list ? list->getWithID(aID1, aID2) : nullptr;
    }
    T *getWithID2Obj(Integer aType, const TBase2IntIDObj *aID2Obj) const
    {
        if (!aID2Obj)
            return nullptr;
        Integer id1 = 0, id2 = 0;
        aID2Obj->get2ID(id1, id2);
        return getWithID(aType, id1, id2);
    }

    // The index the item had (freed when owning), -1 when absent or the type has no list.
    int Remove(T *aItem) { return RemoveID(TypeOf(aItem), Id1Of(aItem), Id2Of(aItem)); }
    int RemoveID(Integer aType, Integer aID1, Integer aID2)
    {
        TList *list = getDictList(aType);
        return list ? list->RemoveID(aID1, aID2) : -1;
    }
    int RemoveID2Obj(Integer aType, const TBase2IntIDObj *aID2Obj)
    {
        if (!aID2Obj)
            return -1;
        Integer id1 = 0, id2 = 0;
        aID2Obj->get2ID(id1, id2);
        return RemoveID(aType, id1, id2);
    }

    // Takes the item out without freeing it; nullptr when absent.
    T *Extract(T *aItem) { return ExtractID(TypeOf(aItem), Id1Of(aItem), Id2Of(aItem)); }
    T *ExtractID(Integer aType, Integer aID1, Integer aID2)
    {
        TList *list = getDictList(aType);
        return list ? list->ExtractID(aID1, aID2) : nullptr;
    }
    T *ExtractID2Obj(Integer aType, const TBase2IntIDObj *aID2Obj)
    {
        if (!aID2Obj)
            return nullptr;
        Integer id1 = 0, id2 = 0;
        aID2Obj->get2ID(id1, id2);
        return ExtractID(aType, id1, id2);
    }

    TList *ensureDictList(Integer aType)
    {
        std::unique_ptr<TList> &slot = FDict[aType];
        if (!slot)
            slot = std::make_unique<TList>(FOwnObjects);
        return slot.get();
    }
    TList *ensureDictListFor(T *aItem) { return ensureDictList(TypeOf(aItem)); }
    TList *getDictList(Integer aType) const
    {
        const auto it = FDict.find(aType);
        return it == FDict.end() ? nullptr : it->second.get();
    }
    TList *getDictListFor(T *aItem) const { return getDictList(TypeOf(aItem)); }

    void Clear() { FDict.clear(); }
    // Items of every type.
    int Count() const
    {
        int n = 0;
        for (const auto &entry : FDict)
            n += entry.second->Count();
        return n;
    }

private:
    static Integer TypeOf(const T *aItem)
    {
        Integer type = 0;
        aItem->getIntType(type);
        return type;
    }
    static Integer Id1Of(const T *aItem)
    {
        Integer id1 = 0, id2 = 0;
        aItem->get2ID(id1, id2);
        return id1;
    }
    static Integer Id2Of(const T *aItem)
    {
        Integer id1 = 0, id2 = 0;
        aItem->get2ID(id1, id2);
        return id2;
    }

    bool FOwnObjects;
    std::map<Integer, std::unique_ptr<TList>> FDict;
};

// One draft: editor type, the target's catalogue and element ids, its text and action text.
class TOneDraft : public T2IntIDWithIntTypeObj
{
public:
    void get2ID(Integer &id1_, Integer &id2_) const override
    {
        id1_ = id1;
        id2_ = id2;
    }
    void getIntType(Integer &aType) const override { aType = dType; }

    Int64 Date = 0;
    Integer dType = 0;
    Integer id1 = 0;
    Integer id2 = 0;
    // The target; set on the first lookup of a draft read from the database.
    TBase2IntIDObj *Element = nullptr;
    QString ActionInfo;
    QString Text;
};

class TDraftController : public THistoryDBOwner
{
public:
    TDraftController() = default;
    // The bridge of the user's history database: the drafts are loaded from it.
    void SetHistoryBridge(TADOSimpleBridge *aBridge) override;
    TADOSimpleBridge *Bridge() const { return FBridge; }

    // Reads every live draft of the current database (the table is made when missing).
    void loadFromDB();
    TOneDraft *getDraft(Integer aType, TBase2IntIDObj *aElement);
    QString getDraftText(Integer aType, TBase2IntIDObj *aElement);
    // Stores the draft; an empty (trimmed) text removes it. False when the row could not be
    // written (memory is then as before).
    bool setDraft(Integer aType, TBase2IntIDObj *aElement, const QString &aText, const QString &aActionInfo);
    // Marks the row removed and drops the draft: the collection's removal result, -2 when
    // the row could not be written (the draft stays).
    int RemoveDraft(Integer aType, TBase2IntIDObj *aElement);

    static void PostKYTMessageDraftChanged(Integer aType, TBase2IntIDObj *aElement);
    static void PostKYTMessageImageChanged(Integer aType, TBase2IntIDObj *aElement);

    const TCollectionOf2IDWithType<TOneDraft> &Drafts() const { return FDrafts; }
    Integer MaxIncrOperID() const { return FMaxIncrOperID; }

private:
    bool Opened() const;

    TADOSimpleBridge *FBridge = nullptr;
    Integer FMaxIncrOperID = 0;
    TCollectionOf2IDWithType<TOneDraft> FDrafts{true};
};

// The controller of the messages set, made on first use; nullptr without the set.
TDraftController *GetDraftController();
// Whether the controller exists and holds a draft of that type for the element.
bool DraftExists(Integer aType, TBase2IntIDObj *aElement);
