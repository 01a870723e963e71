#include "platform/HeapSettings.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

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
