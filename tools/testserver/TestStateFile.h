#pragma once
// The program's state file: the store written to a file after its changes, so that a
// restarted server still has its messages. The file holds the whole store (tens of
// megabytes with a large catalogue), so it is written by a thread of its own: a change only
// marks the file stale and no session waits for the write before it answers; the changes
// made while one write runs go out together in the next. The end writes what is still
// stale.
#include "TestStore.h"

#include <QString>

#include <functional>
#include <memory>
#include <thread>

namespace kyttest {

class TTestStateFile
{
public:
    // Writes the file once at once. aWrite writes it; without one the store is saved to aPath.
    TTestStateFile(TTestStore &aStore, const QString &aPath, std::function<bool()> aWrite = nullptr);
    ~TTestStateFile();
    TTestStateFile(const TTestStateFile &) = delete;
    TTestStateFile &operator=(const TTestStateFile &) = delete;

private:
    struct TShared;
    void Write();
    void WriterLoop();

    TTestStore &FStore;
    QString FPath;
    std::function<bool()> FWrite;
    // Shared with the store's change handler, which may still run while this ends.
    std::shared_ptr<TShared> FShared;
    std::thread FWriter;
};

} // namespace kyttest
