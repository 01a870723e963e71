#pragma once
// The bytes the process holds on its heap, as the allocator counts them: how much more is
// held now than when the watch began, and at most since. Measures what a piece of the
// program allocates without the margins of a resident-set size (pages the allocator keeps,
// other processes' pressure), so a bound of a few megabytes holds on any machine.
//
// Under the address sanitizer every allocation and free of every thread passes through its
// hooks, so the peak is exact; without it the C library's count is read when asked (the
// peak is then the most seen at those moments). One watch at a time: starting one starts
// the peak again.
#include <cstddef>

namespace kyttest {

class THeapWatch
{
public:
    THeapWatch();
    // Held now less what was held when the watch began (0 when less).
    size_t Growth() const;
    // The most held since the watch began, less what was held then.
    size_t PeakGrowth() const;
    // Whether every allocation is seen on this build (the peak is exact).
    static bool ExactPeak();

private:
    long long FStart = 0;
};

} // namespace kyttest
