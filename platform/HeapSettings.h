#pragma once
#include <functional>
#include <mutex>
#include <thread>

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
