#pragma once
// The program-wide objects of one layer live in one set, a class derived from
// TServiceSet<itself>. The program's application object holds a set of every layer, in
// the order the layers depend on each other; a test makes the sets it needs for its own
// scope. A set is the current one from its construction to its destruction, when the set
// it replaced is current again, so a test may make a fresh set while another is
// installed (a set ended out of turn is taken out of the chain). A layer's accessors (Screen(), OnlineClient()...) read the current set's one
// pointer; with none installed they raise, except where "none" is an answer the caller
// expects (the session, say).
//
// Sets are made and ended on the main thread, before the workers that use them start and
// after they end; the pointer is atomic so that a worker reads a whole one.
#include "platform/SysUtils.h"

#include <atomic>
#include <mutex>

class EServicesMissing : public Exception
{
public:
    using Exception::Exception;
};

template <class T>
class TServiceSet
{
public:
    TServiceSet(const TServiceSet &) = delete;
    TServiceSet &operator=(const TServiceSet &) = delete;

    // The installed set, or nullptr.
    static T *Current() { return FCurrent.load(std::memory_order_acquire); }
    // The installed set; raises when there is none (a call outside the program's run or
    // outside a test's scope is a mistake to report, not to paper over).
    static T &Required()
    {
        T *set = Current();
        if (!set)
            throw EServicesMissing(QStringLiteral("%1: no set of services is installed").arg(QLatin1String(T::kName)));
        return *set;
    }

protected:
    TServiceSet()
    {
        std::lock_guard<std::mutex> g(FChainLock);
        FPrevious = FCurrent.load(std::memory_order_relaxed);
        if (FPrevious)
            FPrevious->FNext = this;
        FCurrent.store(static_cast<T *>(this), std::memory_order_release);
    }
    ~TServiceSet()
    {
        // Sets end in the reverse order of their making; one ended out of turn is taken out
        // of the chain, so the sets made after it give back the one before it.
        std::lock_guard<std::mutex> g(FChainLock);
        if (FPrevious)
            FPrevious->FNext = FNext;
        if (FNext)
            FNext->FPrevious = FPrevious;
        else
            FCurrent.store(static_cast<T *>(FPrevious), std::memory_order_release);
    }

private:
    inline static std::atomic<T *> FCurrent{nullptr};
    inline static std::mutex FChainLock;
    TServiceSet *FPrevious = nullptr;
    TServiceSet *FNext = nullptr;
};
