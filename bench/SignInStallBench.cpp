// A first sign-in as the client makes it: 100 000 people with two phones each received from
// the test server on loopback, the catalogue's worker storing them and their phone rows into
// the history database, while the main thread stores an online object into that same
// database every 2 ms (as the receipts of the sign-in do). Reports the longest time the main
// thread did not get to its events meanwhile ("stall_ms", goal under 50 ms): a timer due
// every millisecond notes the longest gap between two of its runs. Beside it the main
// thread's own processor time: within that longest gap ("stall_cpu_ms") and the most within
// any one gap ("busiest_gap_cpu_ms"). On a shared machine a gap may be the processor taken
// away or a sleep woken late, with no work of ours in it; the processor time tells them
// apart. The pass fails unless every person, every phone row and the last store of the
// object are in the files.
#include "SDK/KYTHandler.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/CatalogRcv.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitHistory.h"

#include "TestCatalogStore.h"
#include "TestServer.h"

#include "BenchSession.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPeople = 100000;
constexpr int kPerMessage = 1000;
const QByteArray kPassword = "benchmark password";
constexpr Cardinal kUser = 2001;

// The longest gap between two runs of a timer due every millisecond, less the millisecond,
// with the processor time the main thread spent within it, and the most processor time
// within any one gap.
class TSignInStallMeter
{
public:
    TSignInStallMeter()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.callOnTimeout([this] {
            const qint64 now = FClock.nsecsElapsed();
            const qint64 cpu = ThreadCpuNs();
            if (now - FLast > FLongest) {
                FLongest = now - FLast;
                FLongestCpu = cpu - FLastCpu;
            }
            FBusiestCpu = std::max(FBusiestCpu, cpu - FLastCpu);
            FLast = now;
            FLastCpu = cpu;
        });
        FClock.start();
        FLastCpu = ThreadCpuNs();
        FTimer.start(1);
    }
    double LongestMs() const { return std::max<qint64>(0, FLongest - 1000000) / 1e6; }
    double LongestCpuMs() const { return static_cast<double>(FLongestCpu) / 1e6; }
    double BusiestCpuMs() const { return static_cast<double>(FBusiestCpu) / 1e6; }

private:
    static qint64 ThreadCpuNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FLastCpu = 0;
    qint64 FLongest = 0;
    qint64 FLongestCpu = 0;
    qint64 FBusiestCpu = 0;
};

// What one pass measured of the main thread.
struct TSignInStall
{
    double WallMs = 0;
    double CpuMs = 0;
    double BusiestCpuMs = 0;
};

void PostPeople(kyttest::TKytTestServer &aServer)
{
    for (int first = 0; first < kPeople; first += kPerMessage) {
        std::vector<QByteArray> ops;
        for (int i = first; i < first + kPerMessage && i < kPeople; ++i)
            ops.push_back(kyttest::catbuild::ElementOp(
                1, 10000 + i, 2, QStringLiteral("Сотрудник %1").arg(i),
                QStringLiteral("<edit><lastname>Сотрудник</lastname></edit><f right=\"30\"><cellular>+7 916 %1</cellular>"
                               "<user_phone>+7 495 %2</user_phone><user_email>u%3@example.org</user_email></f>")
                    .arg(1000000 + i)
                    .arg(2000000 + i)
                    .arg(i)));
        kyttest::PostCatalogMessage(aServer, kyttest::kCatalogMainType, kyttest::catbuild::Message(ops));
    }
}

// One first sign-in into a fresh folder; the longest stall of the main thread into aStall.
bool SignInPass(quint16 aPort, TSignInStall &aStall, std::string &aError)
{
    int ready = 0;
    auto bus = std::make_unique<TKYTEvents>(nullptr);
    bus->SetOnKYTMessage([&](TComponent *, TMessage &aMsg) { ready += aMsg.Msg == RM_CATALOG_CLIENT_ONLINE_AND_READY; });
    QTemporaryDir dir;
    auto client = std::make_unique<TBaseCatalogClient>();
    client->SetDbPath(dir.path());
    if (!client->OpenDB())
        return false;
    auto history = std::make_unique<THistoryDatabase>();
    history->CatalogClient = client.get();
    QDir(dir.path()).mkpath(QStringLiteral("user"));
    if (!history->OnUserChanged(QDir(dir.path()).filePath(QStringLiteral("user")), kUser, false))
        return false;
    TOnlineObjContainer objects;
    objects.SetADOBridge(history->Bridge());
    TOnlineObjInfo *obj = objects.GetRefOnlineObj(MakeMsgType(40, 3), stXml, false);
    int stores = 0;
    QTimer storing;
    storing.callOnTimeout([&] { obj->Tags().SetTagValue(QStringLiteral("n"), QString::number(++stores)); });

    TOnlineClient *session = AcquireOnlineClient();
    session->AddClient(QStringLiteral("bench"), QStringLiteral("127.0.0.1"), aPort, true);
    session->SetUser(kUser, kPassword);
    auto rcv = std::make_unique<TKYTCatalogRcv>();
    rcv->SetCatalogClient(client.get());
    rcv->CatalogTypeNeeded(cgtMain);
    session->SetStrStatus(QStringLiteral("OnLine"));
    PumpUntil([&] { return session->IsOnline(); });
    storing.start(2);
    auto meter = std::make_unique<TSignInStallMeter>();
    session->OnSubscribeDelayTimer();
    PumpUntil([&] { return ready > 0; });
    aStall = {meter->LongestMs(), meter->LongestCpuMs(), meter->BusiestCpuMs()};
    storing.stop();
    meter.reset();
    TADOSimpleBridge *db = history->Bridge();
    db->FlushPostedWrites();
    const int elements = client->DBBridge()->ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM ELEMENTS"), 0);
    const int phones = db->ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM PHONES"), 0);
    const bool lastStore = db->ExecuteGetOneStr(QStringLiteral("SELECT SO_SERCNT FROM SEROBJ"), QString())
                               .contains(QStringLiteral(">%1<").arg(stores));
    if (elements != kPeople || phones != 2 * kPeople || !lastStore || stores == 0)
        aError = QStringLiteral("%1 people, %2 phone rows, %3 stores, the last one %4 in the file")
                     .arg(elements)
                     .arg(phones)
                     .arg(stores)
                     .arg(lastStore ? QString() : QStringLiteral("not"))
                     .toStdString();
    session->SetStrStatus(QString());
    rcv.reset();
    ReleaseOnlineClient();
    DoneOnlineClient();
    objects.SetADOBridge(nullptr);
    history->CatalogClient = nullptr;
    client->SetPhonesBridge(nullptr);
    history.reset();
    client.reset();
    bus.reset();
    return aError.empty();
}

void BM_FirstSignInStall(benchmark::State &aState)
{
    kyttest::TKytTestServer server;
    AddBenchUsers(server, {kUser}, kPassword);
    server.SetChunking(16384);
    PostPeople(server);
    if (!server.Start()) {
        aState.SkipWithError("test server did not start");
        return;
    }
    TSignInStall longest;
    for (auto _ : aState) {
        TSignInStall stall;
        std::string error;
        if (!SignInPass(server.Port(), stall, error)) {
            aState.SkipWithError(error.empty() ? "the client could not open its files" : error.c_str());
            return;
        }
        if (stall.WallMs > longest.WallMs) {
            longest.WallMs = stall.WallMs;
            longest.CpuMs = stall.CpuMs;
        }
        longest.BusiestCpuMs = std::max(longest.BusiestCpuMs, stall.BusiestCpuMs);
    }
    aState.counters["stall_ms"] = longest.WallMs;
    aState.counters["stall_cpu_ms"] = longest.CpuMs;
    aState.counters["busiest_gap_cpu_ms"] = longest.BusiestCpuMs;
    server.Stop();
}

} // namespace

BENCHMARK(BM_FirstSignInStall)
    ->Name("BM_FirstSignInMainThreadStall100k")
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(0)
    ->Iterations(1)
    ->Repetitions(1);
