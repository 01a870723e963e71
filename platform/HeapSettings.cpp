#include "platform/HeapSettings.h"

#include "platform/Thread.h"

#include <cstdlib>

#include <malloc.h>
#include <sys/mman.h>

void ApplyProgramHeapSettings()
{
    // The heap grows in steps of 64 MiB of address space (touched only as it is used) rather
    // than glibc's 128 KiB, and keeps up to 128 MiB freed at its top instead of handing it
    // back at once: a catalogue of hundreds of thousands of elements is built from millions
    // of small blocks, and growing the heap a few pages at a time cost the load about a third
    // of its time (half of it with a million elements).
    mallopt(M_TOP_PAD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
}

void *AllocateZeroed(size_t aBytes, size_t &aMapped)
{
    aMapped = 0;
    if (aBytes >= kZeroedMapFrom) {
        void *block = mmap(nullptr, aBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return nullptr;
        aMapped = aBytes;
        return block;
    }
    return std::calloc(aBytes, 1);
}

void TZeroedFree::operator()(void *aBlock) const
{
    if (Mapped)
        munmap(aBlock, Mapped);
    else
        std::free(aBlock);
}

void ReleaseFreedHeap()
{
    malloc_trim(0);
}

THeapRelease::~THeapRelease()
{
    Wait();
}

void THeapRelease::Start()
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FRunning) {
        // The running release may have walked past what was freed since: one more walk.
        FAgain = true;
        return;
    }
    if (FThread.joinable())
        FThread.join(); // ended: FRunning is false
    FRunning = true;
    FThread = StartStdThread([this] {
        for (;;) {
            std::function<void()> body;
            {
                std::lock_guard<std::mutex> guard(FLock);
                body = FBody ? FBody : std::function<void()>(ReleaseFreedHeap);
            }
            body();
            std::lock_guard<std::mutex> guard(FLock);
            if (!FAgain) {
                FRunning = false;
                return;
            }
            FAgain = false;
        }
    });
}

void THeapRelease::Wait()
{
    std::thread running;
    {
        std::lock_guard<std::mutex> lock(FLock);
        running.swap(FThread);
    }
    // Joined without the lock, which the release takes between its walks.
    if (running.joinable())
        running.join();
}

void THeapRelease::SetBody(std::function<void()> aBody)
{
    std::lock_guard<std::mutex> lock(FLock);
    FBody = std::move(aBody);
}
