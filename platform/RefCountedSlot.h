#pragma once
// One object shared by reference count, kept in a set of services.
//
// The first Acquire makes the object, the last Release frees it; a Release with nothing
// acquired is refused, so the count never goes below zero and a stray release cannot free
// what others still use. The set frees the object when it ends whatever the count.
//
// TLock is std::mutex where several threads acquire and release, TNoRefLock where only the
// main thread does. The object is always freed outside the lock: its end may ask for the set
// (and so for this slot) again.
#include <memory>
#include <mutex>
#include <utility>

struct TNoRefLock
{
    void lock() {}
    void unlock() {}
};

template <class T, class TLock = TNoRefLock, class TPtr = std::unique_ptr<T>>
class TRefCountedSlot
{
public:
    enum class TRelease { Refused, Held, Freed };

    TRefCountedSlot() = default;
    TRefCountedSlot(const TRefCountedSlot &) = delete;
    TRefCountedSlot &operator=(const TRefCountedSlot &) = delete;
    // The set's end: the object goes with it, and while it ends the slot is already empty.
    ~TRefCountedSlot() { TPtr gone = Take(); }

    // Takes one reference, making the object with aMake (which returns a TPtr) if none lives.
    template <class TMake>
    T *Acquire(TMake &&aMake)
    {
        std::lock_guard<TLock> g(FLock);
        if (!FObject)
            FObject = std::forward<TMake>(aMake)();
        ++FCount;
        return FObject.get();
    }
    T *Acquire()
    {
        return Acquire([] { return TPtr(new T()); });
    }

    // Gives one reference back. The last one takes the object out and hands it to aFree
    // outside the lock (aFree takes a TPtr; the plain Release just frees it).
    template <class TFree>
    TRelease Release(TFree &&aFree)
    {
        TPtr gone;
        {
            std::lock_guard<TLock> g(FLock);
            if (FCount <= 0)
                return TRelease::Refused;
            if (--FCount > 0)
                return TRelease::Held;
            gone = std::move(FObject);
        }
        std::forward<TFree>(aFree)(std::move(gone));
        return TRelease::Freed;
    }
    TRelease Release()
    {
        return Release([](TPtr) {});
    }

    // Empties the slot whatever the count; the caller frees what it gets outside the lock.
    [[nodiscard]] TPtr Take()
    {
        std::lock_guard<TLock> g(FLock);
        FCount = 0;
        return std::move(FObject);
    }

    // The object, read without the lock: by the thread that acquires and releases, or by a
    // caller that holds Lock() (the object may be made from code that asks for it).
    T *Get() const { return FObject.get(); }
    explicit operator bool() const { return static_cast<bool>(FObject); }
    int Count() const
    {
        std::lock_guard<TLock> g(FLock);
        return FCount;
    }
    // For work on the object that must not overlap its making or freeing.
    TLock &Lock() const { return FLock; }

private:
    mutable TLock FLock;
    TPtr FObject;
    int FCount = 0;
};
