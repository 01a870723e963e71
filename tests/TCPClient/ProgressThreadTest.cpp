// The receipt worker base: the remaining-time texts, what a job group gives to the queue,
// the waiting loop woken by termination, and the batch taken at once after a hundred
// pushed messages.
#include "TCPClient/ProgressThread.h"

#include "TCPClient/KYTJobs.h"
#include "TCPClient/OnlineJob.h"
#include "platform/Messages.h"

#include "tests/SDK/QStringPrinter.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace kyttest;

namespace {

// A worker whose Execute takes batches and counts what they held.
class TCountingThread : public TProgressThread
{
public:
    TCountingThread() : TProgressThread(nullptr, nullptr) {}
    ~TCountingThread() override
    {
        TerminateNew();
        if (Started())
            WaitFor();
    }
    std::atomic<int> Batches{0};
    std::atomic<int> Items{0};
    std::atomic<bool> Ended{false};
    using TProgressThread::DoActionStart;
    using TProgressThread::DoProgress;

protected:
    void Execute() override
    {
        while (FillObjects()) {
            Items += static_cast<int>(FProcList.size());
            FProcList.clear();
            ++Batches;
        }
        Ended = true;
    }
};

TIdJobPtr FailedJob()
{
    auto job = std::make_shared<TJob>();
    job->ReceiveUserError(ueWrongFormat);
    return job;
}

} // namespace

TEST(ProgressThread, FormatsRemainingTime)
{
    const struct
    {
        Int64 Ms;
        const char *Text;
    } cases[] = {
        {59999, "50 сек"},   {60000, "1 мин "},        {90000, "1 мин "},      {95000, "2 мин "},
        {3600000, "60 мин "}, {3605000, "1 ч"},        {3660000, "1 ч 1 мин"}, {9999, "9 сек"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TProgressThread::FormatRemainingTime(c.Ms), QString::fromUtf8(c.Text)) << c.Ms;
}

TEST(ProgressThread, GroupGivesOnlyItsMembersWithoutError)
{
    TCountingThread t;
    auto failed = std::make_shared<TGroupOfJobs>();
    failed->AddJob(FailedJob());
    t.AddJob(std::make_shared<TRIPMJob>());
    EXPECT_EQ(t.RipmCount(), 1);
    // All members failed: nothing queued and the pushed count stays.
    EXPECT_EQ(t.AddJob(failed), 1);
    EXPECT_EQ(t.RipmCount(), 1);

    auto mixed = std::make_shared<TGroupOfJobs>();
    mixed->AddJob(FailedJob());
    mixed->AddJob(std::make_shared<TRIPMJob>());
    EXPECT_EQ(t.AddJob(mixed), 2);
    EXPECT_EQ(t.RipmCount(), 0);
}

TEST(ProgressThread, TerminationEndsAWaitingLoop)
{
    TCountingThread t;
    t.IdleWaitMs = 60000; // only a signal can end the wait
    t.Start();
    ASSERT_TRUE(WaitUntil([&] { return t.ActionType() == thaWait; }));
    t.TerminateNew();
    EXPECT_TRUE(WaitUntil([&] { return t.Ended.load(); }, 10000));
    EXPECT_EQ(t.Batches.load(), 0);
}

TEST(ProgressThread, HundredPushedMessagesMakeOneBatchAtOnce)
{
    TCountingThread t;
    t.BurstWaitMs = 60000; // a burst below the limit would wait for good
    for (int i = 0; i < TProgressThread::kBurstLimit; ++i)
        t.AddJob(std::make_shared<TRIPMJob>());
    t.Start();
    // One batch holds them all (a stale wake-up may add an empty one after it).
    EXPECT_TRUE(WaitUntil([&] { return t.Items.load() == TProgressThread::kBurstLimit; }, 10000));
}

TEST(ProgressThread, ProgressWithoutReportStillTellsTheOwner)
{
    TCountingThread t;
    std::vector<int> seen;
    t.OnProcess = [&](void *, int &aPos) { seen.push_back(aPos); };
    t.DoActionStart(QStringLiteral("action"), 4, thaSave);
    t.DoProgress(1, QString(), false);
    t.DoProgress(2, QString(), true);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_TRUE(t.Working());
}

namespace {

// A report that notes how often it was changed and whether any change came off the main
// thread.
class TRecordingReport : public TProgressReport
{
public:
    int Changes = 0;
    bool OffMain = false;

protected:
    void DoChanged() override
    {
        ++Changes;
        if (!IsMainThread())
            OffMain = true;
        TProgressReport::DoChanged();
    }
};

// A worker that reports a thousand steps of one action.
class TReportingThread : public TProgressThread
{
public:
    explicit TReportingThread(TProgressReport *aReport) : TProgressThread(nullptr, aReport) {}
    ~TReportingThread() override
    {
        TerminateNew();
        if (Started())
            WaitFor();
    }
    std::atomic<bool> Ended{false};

protected:
    void Execute() override
    {
        ResetTimeStarted();
        DoActionStart(QStringLiteral("Получено 1000 сообщений."), 1000, thaSave);
        for (int i = 1; i <= 1000; ++i)
            DoProgress(i, QString(), false);
        Ended = true;
    }
};

} // namespace

TEST(ProgressThread, TellsItsReportOnTheMainThreadOnlyWhenThePercentageMoves)
{
    TRecordingReport report;
    TReportingThread t(&report);
    t.Start();
    ASSERT_TRUE(WaitUntil([&] { return t.Ended && report.Percent() == 100; }));
    EXPECT_FALSE(report.OffMain);
    EXPECT_EQ(report.Action(), QStringLiteral("Получено 1000 сообщений."));
    EXPECT_EQ(report.OperationCount(), 1000);
    // The start and a hundred steps of the percentage, not a thousand.
    EXPECT_LE(report.Changes, 102);
    EXPECT_GE(report.Changes, 50);
}
