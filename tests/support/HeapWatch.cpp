/*
 * Keeps the process's held heap bytes and their peak in two atomics that all watches share; a
 * watch itself stores only its starting level. With the sanitizer, the hooks update both on
 * allocation and free. Otherwise HeapHeldNow reads the count from mallinfo2 and raises the peak
 * itself, so the peak moves only when a reading is taken.
 */
#include "tests/support/HeapWatch.h"

#include <atomic>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define KYT_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KYT_TEST_ASAN 1
#endif
#endif

#ifdef KYT_TEST_ASAN
// The sanitizer's allocator interface (GCC ships the library without this header).
extern "C" {
size_t __sanitizer_get_allocated_size(const volatile void *aPtr);
int __sanitizer_install_malloc_and_free_hooks(void (*aMallocHook)(const volatile void *, size_t),
                                               void (*aFreeHook)(const volatile void *));
}
#else
#include <malloc.h>
#endif

namespace kyttest {

namespace {

// Counted from the moment the hooks went in: only differences mean anything.
std::atomic<long long> gHeapHeld{0}; // static: test hook
std::atomic<long long> gHeapPeak{0}; // static: test hook

#ifdef KYT_TEST_ASAN
void OnHeapAlloc(const volatile void *, size_t aSize)
{
    const long long held = gHeapHeld.fetch_add(static_cast<long long>(aSize), std::memory_order_relaxed) +
                           static_cast<long long>(aSize);
    long long peak = gHeapPeak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once held is stored or another thread's
    // higher value stands.
    while (held > peak && !gHeapPeak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
    }
}

void OnHeapFree(const volatile void *aPtr)
{
    // Called before the block goes: its size is still known.
    gHeapHeld.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(aPtr)), std::memory_order_relaxed);
}
#endif

long long HeapHeldNow()
{
#ifdef KYT_TEST_ASAN
    return gHeapHeld.load();
#else
    const long long held = static_cast<long long>(mallinfo2().uordblks);
    long long peak = gHeapPeak.load();
    while (held > peak && !gHeapPeak.compare_exchange_weak(peak, held)) {
    }
    return held;
#endif
}

} // namespace

THeapWatch::THeapWatch()
{
#ifdef KYT_TEST_ASAN
    static std::once_flag once;
    std::call_once(once, [] { __sanitizer_install_malloc_and_free_hooks(&OnHeapAlloc, &OnHeapFree); });
#endif
    FStart = HeapHeldNow();
    // Drops an earlier watch's peak: with 5000 left over and a start of 1000, PeakGrowth would
    // begin at 4000.
    gHeapPeak.store(FStart);
}

size_t THeapWatch::Growth() const
{
    const long long d = HeapHeldNow() - FStart;
    // Freeing blocks older than the watch can make the difference negative, which the cast would
    // turn into a huge size.
    return d > 0 ? static_cast<size_t>(d) : 0;
}

size_t THeapWatch::PeakGrowth() const
{
    // Called for its effect on the peak: without the sanitizer this reading counts too.
    HeapHeldNow();
    const long long d = gHeapPeak.load() - FStart;
    return d > 0 ? static_cast<size_t>(d) : 0;
}

bool THeapWatch::ExactPeak()
{
#ifdef KYT_TEST_ASAN
    return true;
#else
    return false;
#endif
}

} // namespace kyttest
