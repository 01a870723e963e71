#include "platform/MainThread.h"
#include "platform/Messages.h"
#include "platform/Thread.h"
#include "tests/support/TestUtil.h"

#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {

class TFnThread : public TThread
{
public:
    explicit TFnThread(std::function<void(TFnThread &)> aBody) : TThread(true), FBody(std::move(aBody)) {}
    ~TFnThread() override { WaitFor(); }

protected:
    void Execute() override { FBody(*this); }

private:
    std::function<void(TFnThread &)> FBody;
};

// A thread that hands work to the main thread while the main thread waits for it: the
// wait must run that work, or both wait for each other for ever.
TEST(ThreadTest, WaitForRunsWhatTheThreadHandsToTheMainThread)
{
    std::atomic<int> ran{0};
    TFnThread thread([&](TFnThread &) {
        TThread::Synchronize([&] {
            EXPECT_TRUE(IsMainThread());
            ++ran;
        });
        TThread::Synchronize([&] { ++ran; });
    });
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(ran.load(), 2);
}

TEST(ThreadTest, WaitForHandlesMessagesSentFromTheThread)
{
    HWND w = AllocateHWnd([](TMessage &m) { m.Result = static_cast<LRESULT>(m.WParam + 1); });
    std::atomic<LRESULT> result{0};
    TFnThread thread([&](TFnThread &) { result = SendMessage(w, WM_USER + 7, 41, 0); });
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(result.load(), 42);
    DeallocateHWnd(w);
}

TEST(ThreadTest, DestructorWaitsTheSameWay)
{
    std::atomic<bool> ran{false};
    {
        TFnThread thread([&](TFnThread &) { TThread::Synchronize([&] { ran = true; }); });
        thread.Start();
    }
    EXPECT_TRUE(ran.load());
}

struct TReceiver
{
    int Calls = 0;
    TLifetime Lifetime;
};

TEST(RunOnMainTest, RunsOnTheMainThreadWhileTheContextLives)
{
    auto receiver = std::make_unique<TReceiver>();
    TFnThread thread([&](TFnThread &) {
        RunOnMain(receiver->Lifetime, [&] {
            EXPECT_TRUE(IsMainThread());
            ++receiver->Calls;
        });
    });
    thread.Start();
    thread.WaitFor();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return receiver->Calls == 1; }));
}

TEST(RunOnMainTest, DroppedWhenTheContextIsGone)
{
    bool ran = false;
    auto receiver = std::make_unique<TReceiver>();
    RunOnMain(receiver->Lifetime, [&] { ran = true; });
    auto object = std::make_unique<QObject>();
    RunOnMain(object.get(), [&] { ran = true; });
    receiver.reset();
    object.reset();
    kyttest::Pump(20);
    EXPECT_FALSE(ran);
}

// A worker waiting for a call its context dropped goes on (it is told the call did not run).
TEST(RunOnMainTest, SyncCallReportsWhetherItRan)
{
    TReceiver receiver;
    std::atomic<int> results{-1};
    {
        TFnThread thread([&](TFnThread &) {
            const bool first = RunOnMainSync(receiver.Lifetime, [&] { ++receiver.Calls; });
            receiver.Lifetime.Close();
            const bool second = RunOnMainSync(receiver.Lifetime, [&] { ++receiver.Calls; });
            results = (first ? 1 : 0) + (second ? 2 : 0);
        });
        thread.Start();
    }
    EXPECT_EQ(results.load(), 1);
    EXPECT_EQ(receiver.Calls, 1);
}

} // namespace
