#include "platform/HeapSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

TEST(HeapRelease, RunsOnAThreadOfItsOwnAndWalksAgainWhenAskedWhileRunning)
{
    std::mutex lock;
    std::condition_variable wake;
    bool firstMayEnd = false;
    int walks = 0;
    std::thread::id ranOn;
    THeapRelease release;
    release.SetBody([&] {
        std::unique_lock<std::mutex> guard(lock);
        ranOn = std::this_thread::get_id();
        if (++walks == 1)
            wake.wait(guard, [&] { return firstMayEnd; });
    });

    release.Start();
    // Asked again while the first walk holds on: what was freed since may lie behind it.
    release.Start();
    {
        std::lock_guard<std::mutex> guard(lock);
        firstMayEnd = true;
    }
    wake.notify_all();
    release.Wait();
    EXPECT_EQ(walks, 2);
    EXPECT_NE(ranOn, std::this_thread::get_id());

    // Once over, the next request is a walk of its own.
    release.Start();
    release.Wait();
    EXPECT_EQ(walks, 3);
}

// A large zeroed block is had without a pass over it: none of its pages is there until it is
// written, then just the written one; a small one comes zeroed from the heap.
TEST(ZeroedBlock, ALargeBlocksPagesComeAsTheyAreFirstWritten)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    constexpr size_t kCount = size_t(8) << 20;
    const size_t bytes = kCount * sizeof(std::uint32_t);
    ASSERT_GE(bytes, kZeroedMapFrom);
    auto block = MakeZeroed<std::uint32_t>(kCount);
    ASSERT_NE(block, nullptr);
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    const auto residentPages = [&] {
        EXPECT_EQ(mincore(block.get(), bytes, resident.data()), 0);
        return std::count_if(resident.begin(), resident.end(), [](unsigned char aPage) { return (aPage & 1) != 0; });
    };
    EXPECT_EQ(residentPages(), 0);
    block.get()[3 * page / sizeof(std::uint32_t)] = 7;
    EXPECT_EQ(residentPages(), 1);
    EXPECT_EQ(block.get()[kCount - 1], 0u);

    auto small = MakeZeroed<std::uint32_t>(16);
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(std::all_of(small.get(), small.get() + 16, [](std::uint32_t aItem) { return aItem == 0; }));
}
