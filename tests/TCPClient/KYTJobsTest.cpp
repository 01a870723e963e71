/*
 * Runs protocol jobs against a scripted channel: a test feeds the bytes a server would send, calls
 * a job on the client, then checks the job's error, the bytes written and how much input was
 * consumed. The later tests hand jobs to an uploader thread, which runs the upload step off the
 * main thread and the delivery callbacks on it. Deliveries therefore show up only while the test
 * pumps the main thread with WaitUntil or Pump. The flags those tests share with other threads are
 * atomic or guarded by a mutex, while data touched only by deliveries stays plain.
 */
#include "TCPClient/KYTJobs.h"

#include "TCPClient/IdBaseClient.h"
#include "TCPClient/UnloadJobThread.h"
#include "platform/Messages.h"

#include "../SDK/QStringPrinter.h"
#include "ScriptChannel.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A client whose interleaved server messages are read by a stand-in receive job: the
// sized buffer that follows cmdRIPM.
class TRipmReadingClient : public TIdBaseClient
{
public:
    // CheckAnswerCmd calls this when cmdRIPM arrives in place of the awaited answer. The message
    // is read through a job of its own, so an error in it would land on that job and not on the
    // one still waiting. The returned job is the one the client then counts as queued.
    TIdJobPtr ReadInterleavedRIPM() override
    {
        auto job = std::make_shared<TJob>();
        job->Description = QStringLiteral("interleaved");
        QByteArray bytes;
        job->ReceiveSizedBuf(this, bytes);
        Received.push_back(bytes);
        return job;
    }
    std::vector<QByteArray> Received;
};

// A job whose step runs a given function.
class TFuncJob : public TJob
{
public:
    explicit TFuncJob(std::function<void(TFuncJob &, TIdBaseClient *)> aStep) : FStep(std::move(aStep)) {}
    void RunStep(TIdBaseClient *aClient) override
    {
        TJob::RunStep(aClient);
        // An empty function is allowed: tests pass nullptr to get a member that ends without an
        // error of its own.
        if (FStep)
            FStep(*this, aClient);
    }

private:
    std::function<void(TFuncJob &, TIdBaseClient *)> FStep;
};

} // namespace

TEST(KYTJobs, AnswerCheckOnServerError)
{
    TScriptedClient c;
    auto job = std::make_shared<TJob>();
    // The command itself is passed as an argument, so the script holds only what follows it:
    // 0b000000 is 11 in little-endian order, then two zero words.
    c.Script->Feed(Hex("0b000000" "00000000" "00000000"));
    EXPECT_TRUE(job->CheckAnswerCmd(&c.Client, cmdERR, cmdOK));
    EXPECT_EQ(job->ErrorSender(), esServer);
    EXPECT_EQ(job->ErrorCode(), 11);
    EXPECT_EQ(job->ErrorString(), QStringLiteral("Неверный пароль"));
    EXPECT_EQ(c.Script->TakeOutput(), Hex("02" "0b000000")); // answered with the same code

    // With an error already on the job the server's cmdERR carries only the code.
    c.Script->Feed(Hex("11000000"));
    EXPECT_TRUE(job->CheckAnswerCmd(&c.Client, cmdERR, cmdOK));
    EXPECT_EQ(job->ErrorCode(), 17);
    // All four bytes are consumed and no more. TakeOutput above emptied the collected output, so
    // the empty result below means that this second error got no reply.
    EXPECT_EQ(c.Script->InPos, c.Script->Input.size());
    EXPECT_TRUE(c.Script->TakeOutput().isEmpty());
}

TEST(KYTJobs, AnswerCheckOtherCommands)
{
    TScriptedClient c;
    auto job = std::make_shared<TJob>();
    // False means the expected command came and the caller may go on. True means the answer was
    // something else, which is not always a failure: the confirmation record below gives true with
    // error 0.
    EXPECT_FALSE(job->CheckAnswerCmd(&c.Client, cmdOK, cmdOK));
    EXPECT_EQ(job->ErrorCode(), 0);

    // A confirmation record where cmdOK was expected is read and dropped.
    c.Script->Feed(QByteArray(24, '\x01'));
    EXPECT_TRUE(job->CheckAnswerCmd(&c.Client, cmdCIPM, cmdOK));
    EXPECT_EQ(job->ErrorCode(), 0);
    EXPECT_EQ(c.Script->InPos, 24);

    // The record is tolerated only where cmdOK was due. No bytes are fed for this call, so the
    // refusal must come without trying to read a record.
    EXPECT_TRUE(job->CheckAnswerCmd(&c.Client, cmdCIPM, cmdHSK));
    EXPECT_EQ(job->ErrorSender(), esUser);
    EXPECT_EQ(job->ErrorCode(), ueWrongCmd);
    // Cleared so that the next check has to set ueWrongCmd itself; a leftover code would satisfy
    // the expectation.
    job->ClearError();

    EXPECT_TRUE(job->CheckAnswerCmd(&c.Client, cmdHello, cmdOK));
    EXPECT_EQ(job->ErrorCode(), ueWrongCmd);
    EXPECT_EQ(job->ErrorString(), QStringLiteral("Получена недопустимая команда"));
    job->ClearError();

    // 2c000000 is 44. The code must reach both the exception, which unwinds the caller, and the
    // job, which is read after the catch.
    c.Script->Feed(Hex("2c000000"));
    try {
        job->CheckAnswerCmd(&c.Client, cmdEND, cmdOK);
        FAIL() << "cmdEND must end the connection";
    } catch (const TEndWorkException &e) {
        EXPECT_EQ(e.ErrorCode, 44);
    }
    EXPECT_EQ(job->ErrorCode(), 44);
}

TEST(KYTJobs, InterleavedServerMessageIsQueuedAndTheAnswerStillChecked)
{
    TRipmReadingClient client;
    auto channel = std::make_unique<TScriptChannel>();
    // The client takes over the channel in the next line, so a plain pointer is kept to feed it.
    // It may be used only while the client lives.
    TScriptChannel *script = channel.get();
    client.SetChannel(std::move(channel));
    // A short timeout makes a read past the scripted bytes fail soon instead of holding up the
    // test.
    client.ReadTimeOutMs = 100;

    auto job = std::make_shared<TJob>();
    // Length 3, the content abc, then 01, which is cmdOK. After the message CheckAnswerCmd must
    // read one more command and compare that with the expected one, which is why it returns false
    // here.
    script->Feed(Hex("03000000") + "abc" + Hex("01")); // the message, then our cmdOK
    EXPECT_FALSE(job->CheckAnswerCmd(&client, cmdRIPM, cmdOK));
    EXPECT_EQ(job->ErrorCode(), 0);
    ASSERT_EQ(client.Received.size(), 1u);
    EXPECT_EQ(client.Received[0], QByteArray("abc"));
    EXPECT_EQ(client.QueuedJobCount(), 1); // confirmed when its turn comes
}

TEST(KYTJobs, SizedBufferReceipt)
{
    // 8 characters repeated 3000 times give 24000 bytes.
    const QByteArray content = QByteArray("payload ").repeated(3000);
    const QByteArray framed = DeflateSizedBufContent(content);
    const QByteArray emptyFramed = DeflateSizedBufContent(QByteArray());
    // The compressed field is the expected return value, and it reports the flag bit, not success:
    // the corrupt row returns true with ueWrongFormat and leaves the raw bytes in the output. Its
    // word 05000080 is 0x80000005, the high bit plus a length of 5.
    struct Case {
        const char *what;
        QByteArray wire;
        bool compressed;
        QByteArray content;
        Integer error;
    } cases[] = {
        {"plain", Hex("05000000") + "hello", false, "hello", 0},
        {"empty", Hex("00000000"), false, QByteArray(), 0},
        {"compressed", framed, true, content, 0},
        // A compressed buffer that inflates to nothing is an empty content, not its zlib bytes.
        {"compressed empty", emptyFramed, true, QByteArray(), 0},
        {"corrupt zlib", Hex("05000080") + "xxxxx", true, "xxxxx", ueWrongFormat},
        // The flag with 16 in the low bits: 16 compressed bytes follow.
        {"sixteen flagged bytes", Hex("10000080") + QByteArray(16, '\0'), true, QByteArray(16, '\0'), ueWrongFormat},
    };
    for (const Case &c : cases) {
        TScriptedClient sc;
        // The extra bytes let a read that goes too far succeed, so that it shows as a wrong InPos
        // and not as a timeout.
        sc.Script->Feed(c.wire + "tail");
        auto job = std::make_shared<TJob>();
        QByteArray got;
        EXPECT_EQ(job->ReceiveSizedBuf(&sc.Client, got), c.compressed) << c.what;
        EXPECT_EQ(got, c.content) << c.what;
        EXPECT_EQ(job->ErrorCode(), c.error) << c.what;
        EXPECT_EQ(sc.Script->InPos, c.wire.size()) << c.what; // the stream stays in step
    }
}

TEST(KYTJobs, CompressedBombIsRefusedAndTheStreamStaysInStep)
{
    // 8 MiB of zeros deflate to less than 20000 bytes. The wire length thus passes the 1 MiB cap
    // set below, and only the inflated size exceeds it.
    const QByteArray bomb = DeflateSizedBufContent(QByteArray(8 * 1024 * 1024, '\0'));
    ASSERT_LT(bomb.size(), 20000);
    // The cap is shared by the whole process, so it is saved here and put back at the end. The
    // assertion above can leave the test early only before the cap is changed.
    const Int64 cap = GetKYTMaxSizedBuf();
    SetKYTMaxSizedBuf(1024 * 1024);
    TScriptedClient sc;
    sc.Script->Feed(bomb + Hex("02000000") + "ok");
    auto job = std::make_shared<TJob>();
    QByteArray got;
    EXPECT_TRUE(job->ReceiveSizedBuf(&sc.Client, got));
    EXPECT_EQ(job->ErrorCode(), ueWrongFormat);
    // After the refusal the output may hold at most the compressed bytes, not a partly inflated
    // megabyte.
    EXPECT_LE(got.size(), bomb.size());
    auto next = std::make_shared<TJob>();
    // A second job reads the following buffer from the same channel. It finds its length word only
    // if the refused buffer was consumed to its last byte.
    EXPECT_FALSE(next->ReceiveSizedBuf(&sc.Client, got));
    EXPECT_EQ(got, QByteArray("ok"));
    SetKYTMaxSizedBuf(cap);
}

TEST(KYTJobs, SizedBufferAboveTheCapEndsTheConnectionWithoutAllocating)
{
    TScriptedClient sc;
    // ffffff7f is 0x7fffffff: the high bit is clear, so this is a plain length of 2147483647 and
    // not a compressed buffer.
    sc.Script->Feed(Hex("ffffff7f") + "x");
    auto job = std::make_shared<TJob>();
    QByteArray got;
    try {
        job->ReceiveSizedBuf(&sc.Client, got);
        FAIL() << "a 2 GiB length must be refused";
    } catch (...) {
        // The exception is checked through ClassifyException, so the test fixes the sender and
        // code that a handler would see and not the exception's type.
        const TClassifiedError e = ClassifyException(std::current_exception());
        EXPECT_EQ(e.Sender, esUser);
        EXPECT_EQ(e.Code, ueWrongFormat);
    }
    // A length within the cap but beyond what arrives times out instead of reading more.
    TScriptedClient sc2;
    // The length word announces 16 bytes, but only 5 follow.
    sc2.Script->Feed(Hex("10000000") + "short");
    EXPECT_THROW(job->ReceiveSizedBuf(&sc2.Client, got), TReadTimeOutException);
}

TEST(KYTJobs, KeepAliveJob)
{
    TScriptedClient sc;
    // The answer is fed in advance because Run writes the request and reads the reply within one
    // call on this thread.
    sc.Script->Feed(Hex("01"));
    auto job = std::make_shared<TKeepConnectJob>();
    job->Run(&sc.Client);
    EXPECT_EQ(sc.Script->TakeOutput(), Hex("01"));
    EXPECT_EQ(job->ErrorCode(), 0);
    EXPECT_NE(job->Started(), 0u);
}

TEST(KYTJobs, GroupStopsAtTheFirstFailure)
{
    TScriptedClient sc;
    auto ok = std::make_shared<TFuncJob>(nullptr);
    // ReceiveError records the failure without throwing, so the group has to look at each member's
    // error after running it and cannot rely on an exception.
    auto bad = std::make_shared<TFuncJob>([](TFuncJob &j, TIdBaseClient *) { j.ReceiveError(esServer, 37); });
    auto never = std::make_shared<TFuncJob>([](TFuncJob &j, TIdBaseClient *) { ADD_FAILURE() << "ran after a failure"; });
    auto group = std::make_shared<TGroupOfJobs>();
    for (const auto &j : {ok, bad, never})
        group->AddJob(j);
    group->Run(&sc.Client);
    EXPECT_EQ(ok->ErrorCode(), 0);
    EXPECT_EQ(bad->ErrorCode(), 37);
    // A member that was not reached gets a code of its own, so its owner can tell it from one that
    // succeeded.
    EXPECT_EQ(never->ErrorCode(), ueGroupStopped);
    EXPECT_EQ(never->ErrorSender(), esUser);
    // Of the three members only the first ended without an error; the loop stopped at the second,
    // hence LoopID 2.
    EXPECT_EQ(group->CountDoneNoneError(), 1);
    EXPECT_EQ(group->LoopID(), 2);
    EXPECT_TRUE(group->IsAnyErrorInGroup());
    // The text belongs to server code 37 from the second member, not to ueGroupStopped on the
    // third.
    EXPECT_EQ(group->FirstError(), QStringLiteral("Сообщение не принято, пользователь в черном списке"));
    EXPECT_EQ(group->FirstNoErrorJob(), ok);
    EXPECT_EQ(group->First(), ok);
    // The unique number depends on how many jobs the process has made, so only the fixed start and
    // end of the report are compared.
    EXPECT_TRUE(group->GetReport().startsWith(QStringLiteral("TGroupOfJobs uniq_num=")));
    EXPECT_TRUE(group->GetReport().endsWith(QStringLiteral("\n<-")));

    std::vector<TIdJobPtr> clean;
    // Extraction takes the good jobs out of the group: one moves to the list and two of the three
    // stay. It has to follow the checks above that still expect to find the first job in the
    // group.
    EXPECT_EQ(group->ExtractNoErrorList(clean), 1);
    EXPECT_EQ(clean.front(), ok);
    EXPECT_EQ(group->Count(), 2);

    // Without stopping, every member runs.
    auto g2 = std::make_shared<TGroupOfJobs>();
    // This flag decides whether one failure ends the loop; the first half of the test ran with its
    // default.
    g2->KeepAllNoError = false;
    auto a = std::make_shared<TFuncJob>([](TFuncJob &j, TIdBaseClient *) { j.ReceiveUserError(ueWrongFormat); });
    auto b = std::make_shared<TFuncJob>(nullptr);
    g2->AddJob(a);
    g2->AddJob(b);
    g2->Run(&sc.Client);
    EXPECT_EQ(b->ErrorCode(), 0);
    EXPECT_EQ(g2->CountDoneNoneError(), 1);
    // In this mode a member's error stays on the member and the group itself reports success, so a
    // caller must ask the members or CountDoneNoneError.
    EXPECT_EQ(g2->ErrorCode(), 0);
}

TEST(KYTJobs, GroupOnAClosedConnectionFailsEveryMember)
{
    TScriptedClient sc;
    // The members carry no function, so the error expected below comes from the closed connection
    // and not from anything they do.
    sc.Script->PeerClosed = true;
    auto group = std::make_shared<TGroupOfJobs>();
    std::vector<std::shared_ptr<TFuncJob>> members;
    for (int i = 0; i < 3; ++i) {
        members.push_back(std::make_shared<TFuncJob>(nullptr));
        group->AddJob(members.back());
    }
    group->Run(&sc.Client);
    for (const auto &m : members)
        EXPECT_EQ(m->ErrorCode(), ueServerAborted);
    // Unlike a single member's failure in a group that does not stop, a lost connection is
    // recorded on the group as well.
    EXPECT_EQ(group->ErrorCode(), ueServerAborted);
    EXPECT_EQ(group->FirstError(), QStringLiteral("Сервер разорвал соединение"));
    EXPECT_EQ(group->FirstNoErrorJob(), nullptr);
}

TEST(KYTJobs, ReportsAndCaptions)
{
    auto job = std::make_shared<TKeepConnectJob>();
    job->Description = QStringLiteral("probe");
    job->SetJobCmd(cmdOK);
    EXPECT_EQ(job->GetReport(),
              QStringLiteral("TKeepConnectJob uniq_num=%1 probe error_code=0").arg(job->UniqNumber()));
    EXPECT_EQ(job->GetCaption(), QStringLiteral("probeClass=TKeepConnectJob Job=cmdOK errCode=0"));
    auto next = std::make_shared<TJob>();
    // Numbers are handed out one by one, so no other job may be created between these two.
    EXPECT_EQ(next->UniqNumber(), job->UniqNumber() + 1);
    EXPECT_EQ(next->GetJobSize(), 1u);
    // The exception is of the general type, without a sender or code of its own. It becomes code
    // -1 with its message as text, while the sender stays esNone, so success has to be judged by
    // the code and not by the sender.
    job->ReceiveException(std::make_exception_ptr(Exception(QStringLiteral("socket gone"))));
    EXPECT_EQ(job->ErrorSender(), esNone);
    EXPECT_EQ(job->ErrorCode(), -1);
    EXPECT_EQ(job->ErrorString(), QStringLiteral("socket gone"));
}

TEST(KYTJobs, FreedJobFiresItsFreeEventAndFreesWhatItOwns)
{
    // The count covers every live job in the process, so the test compares with the value found at
    // its start and not with zero.
    const Integer before = GetLiveJobCount();
    bool freed = false;
    auto owned = std::make_shared<int>(5);
    std::weak_ptr<int> watch = owned;
    {
        auto job = std::make_shared<TJob>();
        EXPECT_EQ(GetLiveJobCount(), before + 1);
        // Moving leaves the job as the sole owner, so the weak pointer expires exactly when the
        // job lets go of the object.
        job->OwnObj = std::move(owned);
        job->OnFreeEvent = [&](TIdJob *) { freed = true; };
    }
    EXPECT_TRUE(freed);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(GetLiveJobCount(), before);
}

TEST(KYTJobs, UploaderDeliversOnTheMainThreadInOrder)
{
    TUnloadJobThread uploader(nullptr);
    uploader.Start();
    std::vector<int> order;
    // Upload steps run on another thread, so their counter is atomic. The order vector needs no
    // lock because only deliveries on the main thread append to it, and WaitUntil reads it there.
    std::atomic<int> uploadsOffMain{0};
    std::weak_ptr<TIdJob> kept;
    TIdJobPtr keptStrong;
    for (int i = 0; i < 5; ++i) {
        // The index is captured by value because the loop variable changes and ends before the
        // deliveries run.
        auto job = std::make_shared<TJob>([&order, i](const TIdJobPtr &) {
            EXPECT_TRUE(IsMainThread());
            order.push_back(i);
        });
        job->OnAsyncJobUpload = [&](const TIdJobPtr &, const TGetBooleanProc &aStop) {
            if (!IsMainThread() && !aStop())
                ++uploadsOffMain;
        };
        if (i == 2) {
            // An owner that keeps its job clears the flag and holds on to the pointer.
            job->OnCallBackJobDone = [&](const TIdJobPtr &aJob, bool &aFree) {
                aFree = false;
                keptStrong = aJob;
            };
            // Only a weak pointer is kept here, so the test itself does not prolong the job's
            // life.
            kept = job;
        }
        uploader.AddJob(job);
    }
    ASSERT_TRUE(kyttest::WaitUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(uploadsOffMain.load(), 5);
    // The uploader may still hold a reference just after the delivery, so the test waits until
    // keptStrong is the only one left. Dropping that one must then destroy the job.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return !kept.expired() && kept.use_count() == 1; }));
    keptStrong.reset();
    EXPECT_TRUE(kept.expired());
}

// Jobs waiting together are delivered in one main-thread call while their deliveries post
// nothing to the main thread; after one that posts, the next job waits behind what it
// posted. A call posted by another thread during a delivery is not the delivery's own: it
// shows whether the next job came in the same call (before it) or in a later one (after it).
TEST(KYTJobs, UploaderDeliversWaitingJobsTogetherUntilADeliveryPosts)
{
    struct TCase
    {
        bool firstPosts;
        std::vector<QString> order;
    };
    // With no post, job1 to job3 run inside the call that is already under way, so the other
    // thread's call comes after them. If job0 posts, the call ends after it: its own post runs,
    // then the other thread's, and the remaining jobs arrive in a later call behind both.
    const TCase cases[] = {
        {false, {"job0", "job1", "job2", "job3", "other"}},
        {true, {"job0", "posted", "other", "job1", "job2", "job3"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.firstPosts);
        TLifetime context;
        TUnloadJobThread uploader(nullptr);
        // job0's delivery waits for the others on a loaded machine: the whole case is one slice.
        uploader.SetDeliveryRunSlice(std::chrono::seconds(20));
        uploader.Start();
        std::vector<QString> order;
        bool allReady = false;
        for (int i = 0; i < 4; ++i) {
            auto job = std::make_shared<TJob>([&, i](const TIdJobPtr &) {
                order.push_back(QStringLiteral("job%1").arg(i));
                if (i != 0)
                    return;
                // The others' upload steps end while this delivery runs (the main thread
                // is not pumped here), so all of them wait when it returns.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                // The wait is bounded at 10 seconds, inside the 20 second slice. If it runs out,
                // the test fails on allReady instead of hanging.
                while (uploader.ReadyCount() < 3 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                allReady = uploader.ReadyCount() == 3;
                if (c.firstPosts)
                    RunOnMain(context, [&] { order.push_back(QStringLiteral("posted")); });
                // The thread is joined at once, so its call is already in the main thread's queue,
                // behind any post of job0, when this delivery returns. That gives it a fixed place
                // in the expected order.
                std::thread other([&] { RunOnMain(context, [&] { order.push_back(QStringLiteral("other")); }); });
                other.join();
            });
            uploader.AddJob(job);
        }
        ASSERT_TRUE(kyttest::WaitUntil([&] { return order.size() == c.order.size(); }));
        EXPECT_TRUE(allReady);
        EXPECT_EQ(order, c.order);
    }
}

TEST(KYTJobs, FaultyCallbackDoesNotStopTheUploader)
{
    TUnloadJobThread uploader(nullptr);
    uploader.Start();
    int delivered = 0;
    auto faulty = std::make_shared<TJob>([](const TIdJobPtr &) { throw Exception(QStringLiteral("callback fault")); });
    // The same job fails in both places: first in its upload step on the uploader's thread, then
    // in its delivery on the main thread. Neither exception may end the uploader.
    faulty->OnAsyncJobUpload = [](const TIdJobPtr &, const TGetBooleanProc &) {
        throw Exception(QStringLiteral("upload fault"));
    };
    auto fine = std::make_shared<TJob>([&](const TIdJobPtr &) { ++delivered; });
    // The null entry must be passed over. The good job stands last, so its delivery proves that
    // the uploader got beyond both the faulty job and the null.
    std::vector<TIdJobPtr> list{faulty, nullptr, fine};
    uploader.AddJobList(list);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return delivered == 1; }));
}

TEST(KYTJobs, DroppedJobIsDeliveredOnlyAfterItsRunStepLeftIt)
{
    std::mutex m;
    std::condition_variable cv;
    // The two plain flags are guarded by the mutex; the atomic ones below are set and read without
    // it from different threads.
    bool inStep = false;
    bool release = false;
    std::atomic<bool> destroyed{false};
    std::atomic<bool> deliveredWhileRunning{false};
    std::atomic<bool> stepLeft{false};
    int delivered = 0;

    // The step stops halfway until the test releases it, then writes to the job once more. A
    // delivery that came too early would find stepLeft false and the old Description.
    auto job = std::make_shared<TFuncJob>([&](TFuncJob &j, TIdBaseClient *) {
        std::unique_lock<std::mutex> g(m);
        inStep = true;
        cv.notify_all();
        cv.wait(g, [&] { return release; });
        j.Description = QStringLiteral("still writing");
        stepLeft = true;
    });
    job->OnJobDone = [&](const TIdJobPtr &aJob) {
        if (!stepLeft)
            deliveredWhileRunning = true;
        EXPECT_EQ(aJob->Description, QStringLiteral("still writing"));
        ++delivered;
    };
    job->OnFreeEvent = [&](TIdJob *) { destroyed = true; };

    TScriptedClient sc;
    // The thread gets its own reference, and the lambda is mutable so that it can reset it after
    // Run returns.
    std::thread connection([j = job, &sc]() mutable {
        j->Run(&sc.Client);
        j.reset(); // the connection thread lets go last
    });
    {
        // Waits until the step has really begun; otherwise the drop below could come before the
        // run and the test would not cover the overlap.
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return inStep; });
    }
    // The connection is lost: the job is dropped with an error and handed on while its
    // run step is still working on it.
    job->ReceiveError(esUser, ueUserAborted);
    TUnloadJobThread uploader(nullptr);
    uploader.Start();
    uploader.AddJob(job);
    // From here only the uploader and the connection thread keep the job alive, so the destroyed
    // flag shows whether one of them let go too soon.
    job.reset();
    // Pumping gives a premature delivery the chance to happen before the test checks that none
    // did.
    kyttest::Pump(50);
    EXPECT_EQ(delivered, 0);
    EXPECT_FALSE(destroyed);
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    EXPECT_TRUE(kyttest::WaitUntil([&] { return delivered == 1; }));
    connection.join();
    EXPECT_FALSE(deliveredWhileRunning);
    // The last reference may go slightly after the delivery has run, so destruction is waited for
    // and not checked at once.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return destroyed.load(); }));
}

TEST(KYTJobs, UploaderStoppedWhileADeliveryWaitsForTheMainThread)
{
    std::atomic<int> delivered{0};
    std::atomic<bool> uploadStarted{false};
    auto job = std::make_shared<TJob>([&](const TIdJobPtr &) { ++delivered; });
    // Tells the test that the uploader has taken up the first job, so it is destroyed in the
    // middle of work and not before starting.
    job->OnAsyncJobUpload = [&](const TIdJobPtr &, const TGetBooleanProc &) { uploadStarted = true; };
    auto second = std::make_shared<TJob>([&](const TIdJobPtr &) { ++delivered; });
    std::weak_ptr<TIdJob> watch = second;
    {
        TUnloadJobThread uploader(nullptr);
        uploader.Start();
        uploader.AddJob(job);
        uploader.AddJob(second);
        // The uploader now holds the only reference to the second job, so watch shows whether
        // stopping releases jobs it did not deliver.
        second.reset();
        // The main thread does not pump here, so the first delivery cannot run; freeing
        // the uploader must not wait for it.
        while (!uploadStarted)
            std::this_thread::yield();
    }
    // Lets the main thread run whatever the uploader had posted before it was freed; such a call
    // must not deliver either job.
    kyttest::Pump(20);
    EXPECT_EQ(delivered.load(), 0); // nothing is delivered by a stopped uploader
    EXPECT_TRUE(watch.expired());
}

TEST(KYTJobs, DroppedActiveJobKeepsAnAnswerAndTellsAnUnknownOutcome)
{
    // How the job's step ends, whether it wrote, and when the drop comes.
    enum TEnd { Answered, Raised };
    struct Case
    {
        const char *what;
        bool run;
        bool writes;
        TEnd end;
        bool dropWhileRunning;
        TErrorSender sender;
        Integer code;
    };
    // The rows follow one rule. A step that finished keeps its answer whenever the drop comes. A
    // step that failed after writing ends as ueResultUnknown, since the server may have acted on
    // the request. With nothing written, the drop's own ueUserAborted stands.
    const Case cases[] = {
        {"never ran", false, false, Answered, false, esUser, ueUserAborted},
        {"answered before the drop", true, true, Answered, false, esNone, 0},
        {"answered after the drop came", true, true, Answered, true, esNone, 0},
        {"request out, no answer", true, true, Raised, false, esUser, ueResultUnknown},
        {"request out, dropped, then the read failed", true, true, Raised, true, esUser, ueResultUnknown},
        {"failed before writing", true, false, Raised, false, esUser, ueUserAborted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TScriptedClient sc;
        std::shared_ptr<TFuncJob> job;
        job = std::make_shared<TFuncJob>([&](TFuncJob &aJob, TIdBaseClient *aClient) {
            if (c.writes)
                aClient->SendCMD(cmdOK);
            // The drop arrives while the step is still working, so the outcome cannot be settled
            // yet: it depends on whether the step then returns or throws.
            if (c.dropWhileRunning)
                aJob.DropWithError(esUser, ueUserAborted);
            if (c.end == Raised)
                throw TReadTimeOutException();
        });
        if (c.run) {
            // Run lets the timeout pass on to its caller, so the test catches it and goes on to
            // the drop. An exception of another type would fail the test.
            try {
                job->Run(&sc.Client);
            } catch (const TReadTimeOutException &) {
            }
        }
        if (!c.dropWhileRunning)
            job->DropWithError(esUser, ueUserAborted);
        EXPECT_EQ(job->ErrorSender(), c.sender);
        EXPECT_EQ(job->ErrorCode(), c.code);
    }
    EXPECT_EQ(GetUserErrorText(ueResultUnknown),
              QStringLiteral("Связь прервалась после отправки: неизвестно, получил ли сервер данные"));
}

TEST(KYTJobs, DoneStepCountsAsPartOfTheRun)
{
    // A delivery waits for the job's done step as for its run step.
    auto job = std::make_shared<TJob>();
    std::atomic<bool> inDoneStep{false};
    std::atomic<bool> release{false};
    // Holds the done step open until the test sets release.
    job->OnAsyncJobDone = [&](const TIdJobPtr &, const TGetBooleanProc &) {
        inDoneStep = true;
        while (!release)
            std::this_thread::yield();
    };
    std::thread worker([&] { job->RunAsyncDone([] { return false; }); });
    // The waiter may start only once the done step is under way; before that WaitUntilLeft could
    // find the job idle and return at once.
    while (!inDoneStep)
        std::this_thread::yield();
    std::atomic<bool> left{false};
    std::thread waiter([&] {
        job->WaitUntilLeft();
        left = true;
    });
    // The release flag is still false, so the done step cannot have ended and the waiter must not
    // have got through.
    EXPECT_FALSE(left.load());
    release = true;
    worker.join();
    waiter.join();
    EXPECT_TRUE(left.load());
}
