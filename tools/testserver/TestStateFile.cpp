/*
 * Ties a file to the store through one stale flag: the store's change handler raises it, and the
 * writer thread lowers it and writes. The constructor writes once before that thread starts; the
 * destructor takes the handler off, raises the stop flag and joins.
 */
#include "TestStateFile.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace kyttest {

struct TTestStateFile::TShared
{
    std::mutex Lock;
    std::condition_variable Wake;
    bool Stale = false;
    bool Stop = false;
};

TTestStateFile::TTestStateFile(TTestStore &aStore, const QString &aPath, std::function<bool()> aWrite)
    : FStore(aStore), FPath(aPath), FWrite(std::move(aWrite)), FShared(std::make_shared<TShared>())
{
    if (!FWrite)
        FWrite = [this] { return FStore.SaveToFile(FPath); };
    Write();
    FWriter = std::thread([this] { WriterLoop(); });
    FStore.SetOnChanged([shared = FShared] {
        {
            std::lock_guard<std::mutex> g(shared->Lock);
            shared->Stale = true;
        }
        shared->Wake.notify_one();
    });
}

TTestStateFile::~TTestStateFile()
{
    FStore.SetOnChanged(nullptr);
    {
        std::lock_guard<std::mutex> g(FShared->Lock);
        FShared->Stop = true;
    }
    FShared->Wake.notify_one();
    FWriter.join();
}

void TTestStateFile::WriterLoop()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> g(FShared->Lock);
            FShared->Wake.wait(g, [this] { return FShared->Stale || FShared->Stop; });
            if (!FShared->Stale)
                return;
            // Lowered before the write, not after: a change that lands while Write runs raises it
            // again and gets another round, even when Stop is already set.
            FShared->Stale = false;
        }
        Write();
    }
}

void TTestStateFile::Write()
{
    if (!FWrite())
        std::fprintf(stderr, "cannot write the state file %s\n", qPrintable(FPath));
}

} // namespace kyttest
