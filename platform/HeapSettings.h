#pragma once
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>

// The heap settings of the program: set once, before anything large is allocated, by the
// program's entry and by every harness that measures the program's code (the benchmarks), so
// that what is measured pays for memory as the program does.
void ApplyProgramHeapSettings();

// Hands the pages of freed blocks back to the system (every thread's heap) once a large
// piece of work that built and dropped many blocks is over (the catalogue read from the
// user's file): the settings above keep freed memory for the next growth, which after such
// work would otherwise stay resident for the rest of the run. It holds each heap's lock while
// it walks that heap: a few milliseconds after a load of 100,000 people, a few hundred after
// a million (run it on a thread of its own: THeapRelease).
void ReleaseFreedHeap();

// ReleaseFreedHeap on a thread of its own, so that the thread that ended the large work (the
// main thread) goes on at once: the walk of every heap after a million people took a quarter
// of a second. Only the heap being walked is locked meanwhile, one at a time, and only
// allocations from that heap wait. A release asked for while one runs has it walk once more;
// the destructor waits for the last.
class THeapRelease
{
public:
    THeapRelease() = default;
    ~THeapRelease();
    THeapRelease(const THeapRelease &) = delete;
    THeapRelease &operator=(const THeapRelease &) = delete;

    void Start();
    // Waits for the release under way, if any.
    void Wait();
    // What a release runs (ReleaseFreedHeap unless set; tests set their own).
    void SetBody(std::function<void()> aBody);

private:
    std::mutex FLock; // guards the members below
    std::thread FThread;
    std::function<void()> FBody;
    bool FRunning = false, FAgain = false;
};

// A block of zeroed memory that is not cleared in one pass when made. A large one (from
// kZeroedMapFrom bytes) is mapped from the system directly: its pages come zeroed as they are
// first written, where the heap (which under the settings above keeps large freed blocks)
// would clear a block it gave before in one go, tens of milliseconds for a few megabytes on a
// busy machine. A smaller one comes from the heap, which gives a block freed before with its
// pages still there: a window filled again from a list of a hundred thousand (a table of
// 4 MB) would otherwise wait on every page anew each time.
inline constexpr size_t kZeroedMapFrom = size_t(16) << 20;
struct TZeroedFree
{
    // The size of a mapped block; 0 for one from the heap.
    size_t Mapped = 0;
    void operator()(void *aBlock) const;
};
void *AllocateZeroed(size_t aBytes, size_t &aMapped);

// aCount zeroed items of a plain type T (one that zeroed memory holds) in such a block;
// throws std::bad_alloc when none could be had.
template <class T> std::unique_ptr<T, TZeroedFree> MakeZeroed(size_t aCount)
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    size_t mapped = 0;
    T *block = static_cast<T *>(AllocateZeroed(std::max<size_t>(aCount, 1) * sizeof(T), mapped));
    if (!block)
        throw std::bad_alloc();
    return std::unique_ptr<T, TZeroedFree>(block, TZeroedFree{mapped});
}
