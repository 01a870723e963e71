#pragma once
// Small containers that worker threads fill and views read: a list of catalogue elements
// and dictionaries, each guarded by its own re-entrant lock. Every operation takes the
// lock for its own duration; LockList hands out the inner container for a longer look and
// UnlockList gives it back (on every path). Every operation and every UnlockList leaves the
// count behind as it releases the lock, so that a polling view can skip the lock when
// nothing was there after the last change (getIsLastEmpty: a hint that may be stale, never a
// guarantee).
//
// The element containers are generic: the catalogue model binds them to its element list
// and element classes. The list type needs:
//     Integer Add(TElement *, bool aCheckUniq);   Integer AddUniq(TElement *);
//     void addAllTo(TList *aOutList, bool aCheckUniq);   void Clear();
//     Integer IndexOf(TElement *);   bool ContainsWithID(Integer elID, Integer catID);
//     Integer Remove(TElement *);   Integer Count() const;
#include "platform/WinTypes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

// The lock of one container for one operation; the count is noted when it is given back.
template <class TOwner>
class TNotedLock
{
public:
    explicit TNotedLock(TOwner &aOwner) : FOwner(aOwner) { FOwner.FLock.lock(); }
    ~TNotedLock()
    {
        FOwner.NoteCount();
        FOwner.FLock.unlock();
    }
    TNotedLock(const TNotedLock &) = delete;
    TNotedLock &operator=(const TNotedLock &) = delete;

private:
    TOwner &FOwner;
};

template <class TList, class TElement>
class TThreadElementListOf
{
public:
    TThreadElementListOf() : FList(std::make_unique<TList>()) {}
    ~TThreadElementListOf()
    {
        std::lock_guard<std::recursive_mutex> g(FLock);
        FList.reset();
    }
    TThreadElementListOf(const TThreadElementListOf &) = delete;
    TThreadElementListOf &operator=(const TThreadElementListOf &) = delete;

    Integer Add(TElement *aElement, bool aCheckUniq)
    {
        TLook g(*this);
        return FList->Add(aElement, aCheckUniq);
    }

    Integer AddUniq(TElement *aElement)
    {
        TLook g(*this);
        return FList->AddUniq(aElement);
    }

    void addAllTo(TList *aOutList, bool aCheckUniq)
    {
        TLook g(*this);
        FList->addAllTo(aOutList, aCheckUniq);
    }

    // Installs the new list and frees the old one; no list counts as an empty one.
    void replace(std::unique_ptr<TList> aNewList)
    {
        if (!aNewList)
            aNewList = std::make_unique<TList>();
        std::unique_ptr<TList> old;
        TLook g(*this);
        old = std::exchange(FList, std::move(aNewList));
    }

    // Hands the whole current list to the caller and starts an empty one.
    std::unique_ptr<TList> extractAndClear()
    {
        auto fresh = std::make_unique<TList>();
        TLook g(*this);
        return std::exchange(FList, std::move(fresh));
    }

    void Clear()
    {
        TLook g(*this);
        FList->Clear();
    }

    bool Contains(TElement *aElement)
    {
        TLook g(*this);
        return FList->IndexOf(aElement) >= 0;
    }

    bool ContainsWithID(Integer elID, Integer catID)
    {
        TLook g(*this);
        return FList->ContainsWithID(elID, catID);
    }

    Integer Remove(TElement *aElement)
    {
        TLook g(*this);
        return FList->Remove(aElement);
    }

    // Takes the lock (re-entrant) and returns the inner list; pair with UnlockList.
    TList *LockList()
    {
        FLock.lock();
        return FList.get();
    }

    void UnlockList()
    {
        NoteCount();
        FLock.unlock();
    }

    bool getIsLastEmpty() const { return FLastCount.load() == 0; }

private:
    void NoteCount() { FLastCount = FList ? static_cast<Integer>(FList->Count()) : 0; }

    friend class TNotedLock<TThreadElementListOf>;
    using TLook = TNotedLock<TThreadElementListOf>;

    std::atomic<Integer> FLastCount{0};
    std::unique_ptr<TList> FList;
    std::recursive_mutex FLock;
};

// Returns 0 when the two values count as equal.
template <class T>
using TCompareValueFunc = std::function<Integer(const T &aA, const T &aB)>;

// What the dictionaries share. K is the key type, V the value type.
template <class K, class V>
class TThreadDictionaryBase
{
public:
    using TDict = std::unordered_map<K, V>;

    TThreadDictionaryBase() : FDict(std::make_unique<TDict>()) {}
    ~TThreadDictionaryBase()
    {
        std::lock_guard<std::recursive_mutex> g(FLock);
        FDict.reset();
    }
    TThreadDictionaryBase(const TThreadDictionaryBase &) = delete;
    TThreadDictionaryBase &operator=(const TThreadDictionaryBase &) = delete;

    // Free for the owner's use (a total, for instance); the container never reads it.
    std::atomic<Integer> FIntTag{0};

    void put(const K &aKey, const V &aValue)
    {
        TLook g(*this);
        (*FDict)[aKey] = aValue;
    }

    V get(const K &aKey, const V &aDefValue)
    {
        TLook g(*this);
        auto it = FDict->find(aKey);
        return it == FDict->end() ? aDefValue : it->second;
    }

    // Installs the new dictionary and frees the old one; no dictionary counts as an empty one.
    void replace(std::unique_ptr<TDict> aNewDict)
    {
        if (!aNewDict)
            aNewDict = std::make_unique<TDict>();
        std::unique_ptr<TDict> old;
        TLook g(*this);
        old = std::exchange(FDict, std::move(aNewDict));
    }

    void Clear()
    {
        TLook g(*this);
        FDict->clear();
    }

    bool ContainsKey(const K &aKey)
    {
        TLook g(*this);
        return FDict->find(aKey) != FDict->end();
    }

    // Takes the lock (re-entrant) and returns the inner dictionary; pair with UnlockList.
    TDict *LockList()
    {
        FLock.lock();
        return FDict.get();
    }

    void UnlockList()
    {
        NoteCount();
        FLock.unlock();
    }

    bool getIsLastEmpty() const { return FLastCount.load() == 0; }

protected:
    void NoteCount() { FLastCount = FDict ? static_cast<Integer>(FDict->size()) : 0; }

    friend class TNotedLock<TThreadDictionaryBase>;
    using TLook = TNotedLock<TThreadDictionaryBase>;

    bool RemoveKey(const K &aKey)
    {
        TLook g(*this);
        return FDict->erase(aKey) > 0;
    }

    std::atomic<Integer> FLastCount{0};
    std::unique_ptr<TDict> FDict;
    std::recursive_mutex FLock;
};

// A dictionary of plain keys.
template <class K, class V>
class TThreadDictionary : public TThreadDictionaryBase<K, V>
{
public:
    // Whether the key was there.
    bool Remove(const K &aKey) { return this->RemoveKey(aKey); }
};

template <class T>
class TThreadedCrdDict : public TThreadDictionary<Cardinal, T>
{
};

class TThreadedCrdArray : public TThreadedCrdDict<Cardinal>
{
};

// A dictionary keyed by catalogue element. Keys are the element objects themselves: two
// keys are equal only when they are the same object.
template <class TElement, class T>
class TThreadElementDictOf : public TThreadDictionaryBase<TElement *, T>
{
    using TBase = TThreadDictionaryBase<TElement *, T>;

public:
    using typename TBase::TDict;

    void Remove(TElement *aKey) { this->RemoveKey(aKey); }

    // Clears aOutValue, then sets it and returns true when the key is present.
    bool tryGet(TElement *aKey, T &aOutValue)
    {
        aOutValue = T{};
        typename TBase::TLook g(*this);
        auto it = this->FDict->find(aKey);
        if (it == this->FDict->end())
            return false;
        aOutValue = it->second;
        return true;
    }

    // A key of the dictionary (whichever comes first), nullptr when empty.
    TElement *getFirstKey()
    {
        typename TBase::TLook g(*this);
        return this->FDict->empty() ? nullptr : this->FDict->begin()->first;
    }

    // The keys whose values differ between this dictionary and aOtherDict, or that only
    // one of them has; empty when nothing differs or without a compare function. A key
    // present in both with different values is listed twice (once from each side).
    std::vector<TElement *> getDifference(const TDict &aOtherDict, const TCompareValueFunc<T> &aCompare)
    {
        std::vector<TElement *> result;
        if (!aCompare)
            return result;
        typename TBase::TLook g(*this);
        const TDict &own = *this->FDict;
        for (const auto &[key, value] : own) {
            auto it = aOtherDict.find(key);
            if (it == aOtherDict.end() || aCompare(value, it->second) != 0)
                result.push_back(key);
        }
        if (!result.empty() || own.size() != aOtherDict.size()) {
            for (const auto &[key, value] : aOtherDict) {
                auto it = own.find(key);
                if (it == own.end() || aCompare(value, it->second) != 0)
                    result.push_back(key);
            }
        }
        return result;
    }

    // True when both hold the same keys with equal values; two empty dictionaries are not
    // equal, and without a compare function nothing is.
    bool getIsEqual(const TDict &aOtherDict, const TCompareValueFunc<T> &aCompare)
    {
        if (!aCompare)
            return false;
        typename TBase::TLook g(*this);
        const TDict &own = *this->FDict;
        if (own.size() != aOtherDict.size() || own.empty())
            return false;
        for (const auto &[key, value] : own) {
            auto it = aOtherDict.find(key);
            if (it == aOtherDict.end() || aCompare(value, it->second) != 0)
                return false;
        }
        return true;
    }
};
