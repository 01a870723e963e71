// 1000 private messages written while offline and sent once the session is up ("ours"): the
// sending controller's pass reads the pending rows of the user's history database, marks each
// handed over before its job leaves, hands the jobs to the client's own session, and the
// test server's confirmations rewrite each row (ids, date, status, its unread-by-others row),
// with the main log open. The baseline hands 1000 plain private-message jobs of the same text
// to the same kind of session and waits for the same confirmations. Both sides send the same
// frames to the same online recipient; writing the pending rows is outside the timed region
// (the baseline has none to write).
#include "BenchSession.h"
#include "SDK/TextEncoding.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "ZUD/Messages/Data/SendingController.h"

#include "TestServer.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int kPending = 1000;
const QString kPendingText = QStringLiteral("Сообщение, написанное без связи, обычной длины: шестьдесят байт.");
const QByteArray kPendingPassword = "benchmark password";
constexpr Cardinal kPendingSender = 2301;
constexpr Cardinal kPendingRecipient = 2302;

std::unique_ptr<TOnlineClient> PendingSession(quint16 aPort, Cardinal aUser)
{
    auto session = std::make_unique<TOnlineClient>(nullptr);
    GoOnline(*session, aPort, aUser, kPendingPassword);
    return session;
}

// The controller's session is the bench's own client (the program's is the global one).
struct TBenchSendSession : TSendSession
{
    explicit TBenchSendSession(TOnlineClient *aClient) : Client(aClient) {}
    bool IsOnline() override { return Client->IsOnline(); }
    bool AddJob(const TIdJobPtr &aJob) override { return Client->AddJob(aJob); }
    TOnlineClient *Client;
};

void BM_SendPendingOurs(benchmark::State &state)
{
    QTemporaryDir logDir;
    TBenchMainLog log(logDir);
    QTemporaryDir dataDir;
    THistoryDatabase history;
    if (!log.Opened() || !history.OnUserChanged(dataDir.path(), kPendingSender, false)) {
        state.SkipWithError("cannot open the log or the history database");
        return;
    }
    kyttest::TKytTestServer server;
    AddBenchUsers(server, {kPendingSender, kPendingRecipient}, kPendingPassword);
    if (!server.Start()) {
        state.SkipWithError("test server did not start");
        return;
    }
    auto sender = PendingSession(server.Port(), kPendingSender);
    auto recipient = PendingSession(server.Port(), kPendingRecipient);
    TMsgController *store = AcquireMsgController();
    store->SetBridge(history.Bridge());
    store->SetCurrentUserID(kPendingSender);
    {
        TBenchSendSession session(sender.get());
        TSendingController sending(store);
        sending.SetSession(&session);
        int confirmed = 0;
        sending.OnMessageJobDone = TEvent<const TSIPMJob &>([&](const TSIPMJob &aJob) { confirmed += aJob.ErrorCode() == 0; });
        TADOSimpleBridge *bridge = history.Bridge();
        for (auto _ : state) {
            state.PauseTiming();
            // The messages written offline.
            const bool batch = bridge->StartTransaction();
            for (int i = 0; i < kPending; ++i)
                store->DBInsertMsg(0, 0, 1700000000, kPendingRecipient, mdSent, kPendingText, mssPending, 0, true);
            if (batch)
                bridge->CommitTransaction();
            confirmed = 0;
            state.ResumeTiming();
            sending.RunPass(spMessages);
            PumpUntil([&] { return confirmed == kPending && sending.MessagesInFlight() == 0; });
            state.PauseTiming();
            if (bridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE MSG_SER_ID=0"), -1) != 0)
                state.SkipWithError("a pending row was not confirmed");
            state.ResumeTiming();
        }
    }
    store->SetBridge(nullptr);
    ReleaseMsgController();
    state.SetItemsProcessed(state.iterations() * kPending);
    sender->SetStrStatus(QString());
    recipient->SetStrStatus(QString());
    sender.reset();
    recipient.reset();
}

void BM_SendPendingBaseline(benchmark::State &state)
{
    kyttest::TKytTestServer server;
    AddBenchUsers(server, {kPendingSender, kPendingRecipient}, kPendingPassword);
    if (!server.Start()) {
        state.SkipWithError("test server did not start");
        return;
    }
    auto sender = PendingSession(server.Port(), kPendingSender);
    auto recipient = PendingSession(server.Port(), kPendingRecipient);
    Cardinal numID = 0;
    for (auto _ : state) {
        int confirmed = 0;
        for (int i = 0; i < kPending; ++i) {
            auto job = std::make_shared<TSIPMJob>([&](const TIdJobPtr &aJob) { confirmed += aJob->ErrorCode() == 0; }, 0, ++numID,
                                                  4, kPendingRecipient, StringToUtf8WithBOM(kPendingText), 0);
            if (!sender->AddJob(job)) {
                state.SkipWithError("the session refused a job");
                break;
            }
        }
        PumpUntil([&] { return confirmed == kPending; });
    }
    state.SetItemsProcessed(state.iterations() * kPending);
    sender->SetStrStatus(QString());
    recipient->SetStrStatus(QString());
    sender.reset();
    recipient.reset();
}

} // namespace

BENCHMARK(BM_SendPendingOurs)->Name("BM_SendPending1k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendPendingBaseline)->Name("BM_SendPending1k/baseline")->Unit(benchmark::kMillisecond);
