// 100 000 catalogue changes (element adds spread over 100 catalogue messages) received by
// a fresh client from the test server on loopback and stored to disk: subscription,
// receipt in acknowledged chunks, decoding, the batch and its last ids written in one
// transaction, the changes applied to memory and the write-ahead journal folded into the
// file ("ours"); against prepared inserts of the same rows straight on the SQLite C API into
// a fresh file with the same tables, whose commit folds the journal ("baseline").
// What ours does beyond the baseline, and the user cannot do without: the changes come over
// the session's encrypted connection, each chunk acknowledged before the next is sent, and
// are decoded from the message format and applied to the catalogue in memory; the test
// server that encrypts and sends them runs in the same process, so its share counts on
// ours' side too. In a pass of ours, in this order: the receipt into its file; the records
// viewed in that file; decoding on up to six threads; the operations merged per target (an add
// and a later change of one element are one row); the rows written as the baseline writes
// them; then the 100,000 elements made in memory on the main thread in slices that leave
// its loop free between them (what shows the people without reading the file back), while
// another connection folds the journal. Only the writing has its counterpart in the
// baseline; ours runs on several threads, so a busy machine slows it more than the
// baseline's one. Ours writes with INSERT OR IGNORE (a row already there is changed
// instead), which costs what the plain insert costs: the baseline run with it was no
// slower. Much of ours' own time beyond the writing is first writes to fresh memory: the
// decoded texts and operations, the order of the merge, the elements in memory.
//
// "BM_ReceiptMainThreadStall1M" receives a first sign-in's catalogue of 1 000 000 people (the
// users catalogue, each person linked to one of two departments) the same way once and
// reports the longest time the main thread did not get to its events meanwhile (counter
// "stall_ms"): a timer due every millisecond notes the longest gap between two of its runs,
// and takes a block of the heap and gives it back on each run, as the program's loop does
// for its events (so a lock on the heap held by another thread shows as it would).
// The main thread's handlers of the catalogue's end-of-cache and changed messages run as in
// the program: the contact list (200 of the people on it) takes the notices beside the
// receiver's own.
#include "SDK/KYTHandler.h"
#include "SDK/UnitDBSystem.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/CatalogRcv.h"
#include "ZUD/Catalog/UnitCatalogClient.h"

#include "TestCatalogStore.h"
#include "TestServer.h"

#include "BenchSession.h"
#include "RawElementInserts.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>


#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace {

constexpr int kOps = 100000;
constexpr int kPerMessage = 1000;
const QByteArray kPassword = "benchmark password";
constexpr Cardinal kUser = 2001;

using TRow = TRawElementRow;

const std::vector<TRow> &Rows()
{
    return CatalogBenchRows(kOps);
}

// The people of the stall pair: aCount in the users catalogue, named and filled as the
// directory sends them, then two departments, then each person's link to one of them.
constexpr Integer kDepartmentsCatalog = 10;
constexpr Integer kFirstPerson = 20000;
std::vector<QByteArray> PeopleOps(int aCount)
{
    static const QStringList first{QStringLiteral("Иван"), QStringLiteral("Мария"), QStringLiteral("Пётр"), QStringLiteral("Анна")};
    static const QStringList last{QStringLiteral("Иванов"), QStringLiteral("Петров"), QStringLiteral("Сидоров"), QStringLiteral("Смирнов")};
    std::vector<QByteArray> ops;
    ops.reserve(2 * static_cast<size_t>(aCount) + 2);
    for (int i = 0; i < aCount; ++i) {
        const QString &f = first[i % 4], &l = last[i / 4 % 4];
        ops.push_back(kyttest::catbuild::ElementOp(
            1, kFirstPerson + i, kUsersCatalogID, l + QLatin1Char(' ') + f,
            QStringLiteral("<fname>%1</fname><lname>%2</lname><cellular>+7 916 %3</cellular>").arg(f, l).arg(i, 7, 10, QLatin1Char('0'))));
    }
    for (int d : {501, 502})
        ops.push_back(kyttest::catbuild::ElementOp(1, d, kDepartmentsCatalog, QStringLiteral("Отдел %1").arg(d)));
    for (int i = 0; i < aCount; ++i)
        ops.push_back(kyttest::catbuild::LinkOp(1, 501 + i % 2, kDepartmentsCatalog, kFirstPerson + i, kUsersCatalogID, 1));
    return ops;
}

// The longest gap between two runs of a timer due every millisecond, less the millisecond.
class TStallMeter
{
public:
    TStallMeter()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.callOnTimeout([this] {
            // A block of the heap as the loop's events take them (a text, a picture's line):
            // beyond the thread's own cache of small blocks, so from the heap under its lock.
            benchmark::DoNotOptimize(std::make_unique<char[]>(4096).get());
            const qint64 now = FClock.nsecsElapsed();
            FLongest = std::max(FLongest, now - FLast);
            FLast = now;
        });
        FClock.start();
        FLast = 0;
        FTimer.start(1);
    }
    double LongestMs() const { return std::max<qint64>(0, FLongest - 1000000) / 1e6; }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FLongest = 0;
};

// One receipt of aOps changes into a fresh folder; only the receipt counts when timed. With
// aStall the main thread's longest stall during the receipt is measured, with a contact list
// of aContacts of the people listening to the bus.
bool OursPass(benchmark::State *aState, quint16 aPort, int aOps = kOps, double *aStall = nullptr, int aContacts = 0)
{
    auto pause = [aState] { if (aState) aState->PauseTiming(); };
    auto resume = [aState] { if (aState) aState->ResumeTiming(); };
    pause();
    int ready = 0;
    auto bus = std::make_unique<TKYTEvents>(nullptr);
    bus->SetOnKYTMessage([&](TComponent *, TMessage &aMsg) { ready += aMsg.Msg == RM_CATALOG_CLIENT_ONLINE_AND_READY; });
    auto dir = std::make_unique<QTemporaryDir>();
    auto client = std::make_unique<TBaseCatalogClient>();
    client->SetDbPath(dir->path());
    if (!client->OpenDB())
        return false;
    TOnlineClient *session = AcquireOnlineClient();
    session->AddClient(QStringLiteral("bench"), QStringLiteral("127.0.0.1"), aPort, true);
    session->SetUser(kUser, kPassword);
    auto rcv = std::make_unique<TKYTCatalogRcv>();
    rcv->SetCatalogClient(client.get());
    rcv->CatalogTypeNeeded(cgtMain);
    std::unique_ptr<TBaseContactList> contacts;
    if (aContacts > 0) {
        contacts = std::make_unique<TBaseContactList>();
        for (int i = 0; i < aContacts; ++i)
            contacts->AddUser(kFirstPerson + i * 997, QString(), nullptr, QString());
    }
    session->SetStrStatus(QStringLiteral("OnLine"));
    PumpUntil([&] { return session->IsOnline(); });
    resume();
    std::unique_ptr<TStallMeter> meter;
    if (aStall)
        meter = std::make_unique<TStallMeter>();
    session->OnSubscribeDelayTimer();
    PumpUntil([&] { return ready > 0; });
    if (aStall)
        *aStall = meter->LongestMs();
    // The worker folds the journal after "ready"; the baseline's commit does it: counted on
    // both sides. This waits for the worker's fold, or makes it when the worker is not there yet.
    client->DBBridge()->Checkpoint();
    pause();
    const bool complete = client->DBBridge()->ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM ELEMENTS"), 0) == aOps;
    session->SetStrStatus(QString());
    contacts.reset();
    rcv.reset();
    ReleaseOnlineClient();
    DoneOnlineClient();
    client.reset();
    dir.reset();
    bus.reset();
    resume();
    return complete;
}

void PostOps(kyttest::TKytTestServer &aServer, const std::vector<QByteArray> &aOps)
{
    for (size_t first = 0; first < aOps.size(); first += kPerMessage) {
        const auto from = aOps.begin() + static_cast<std::ptrdiff_t>(first);
        const std::vector<QByteArray> ops(from, from + static_cast<std::ptrdiff_t>(std::min<size_t>(kPerMessage, aOps.size() - first)));
        kyttest::PostCatalogMessage(aServer, kyttest::kCatalogMainType, kyttest::catbuild::Message(ops));
    }
}

void PostRows(kyttest::TKytTestServer &aServer, const std::vector<TRow> &aRows)
{
    std::vector<QByteArray> ops;
    ops.reserve(aRows.size());
    for (const TRow &r : aRows)
        ops.push_back(kyttest::catbuild::ElementOp(1, r.FElID, r.FCatID, r.FName, r.FContent));
    PostOps(aServer, ops);
}

void BM_Ours(benchmark::State &aState)
{
    kyttest::TKytTestServer server;
    AddBenchUsers(server, {kUser}, kPassword);
    server.SetChunking(16384);
    PostRows(server, Rows());
    if (!server.Start()) {
        aState.SkipWithError("test server did not start");
        return;
    }
    if (!OursPass(nullptr, server.Port())) {
        aState.SkipWithError("not every change was stored");
        return;
    }
    for (auto _ : aState)
        if (!OursPass(&aState, server.Port())) {
            aState.SkipWithError("not every change was stored");
            return;
        }
    aState.SetItemsProcessed(aState.iterations() * kOps);
    server.Stop();
}

void BM_Baseline(benchmark::State &aState)
{
    const QStringList statements = RawCatalogSchema();
    if (!RawInsertElements(nullptr, statements, Rows())) {
        aState.SkipWithError("insert failed");
        return;
    }
    for (auto _ : aState)
        if (!RawInsertElements(&aState, statements, Rows())) {
            aState.SkipWithError("insert failed");
            return;
        }
    aState.SetItemsProcessed(aState.iterations() * kOps);
}

void BM_ReceiptMainThreadStall(benchmark::State &aState)
{
    constexpr int kStallPeople = 1000000;
    constexpr int kContacts = 200;
    kyttest::TKytTestServer server;
    AddBenchUsers(server, {kUser}, kPassword);
    server.SetChunking(16384);
    PostOps(server, PeopleOps(kStallPeople));
    if (!server.Start()) {
        aState.SkipWithError("test server did not start");
        return;
    }
    double longest = 0;
    for (auto _ : aState) {
        double stall = 0;
        if (!OursPass(&aState, server.Port(), kStallPeople + 2, &stall, kContacts)) {
            aState.SkipWithError("not every change was stored");
            return;
        }
        longest = std::max(longest, stall);
    }
    aState.counters["stall_ms"] = longest;
    server.Stop();
}

} // namespace

BENCHMARK(BM_Ours)->Name("BM_CatalogReceipt100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_CatalogReceipt100k/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptMainThreadStall)
    ->Name("BM_ReceiptMainThreadStall1M")
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(0)
    ->Iterations(1)
    ->Repetitions(1);
