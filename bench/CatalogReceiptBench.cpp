// 100 000 catalogue changes (element adds spread over 100 catalogue messages) received by
// a fresh client from the test server on loopback and stored to disk: subscription,
// receipt in acknowledged chunks, decoding, the batch and its last ids written in one
// transaction, and the changes applied to memory ("ours"); against prepared inserts of the
// same rows straight on the SQLite C API into a fresh file with the same tables
// ("baseline").
#include "SDK/KYTHandler.h"
#include "SDK/UnitDBSystem.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/CatalogRcv.h"
#include "ZUD/Catalog/UnitCatalogClient.h"

#include "TestCatalogStore.h"
#include "TestServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <memory>
#include <vector>

namespace {

constexpr int kOps = 100000;
constexpr int kPerMessage = 1000;
const QByteArray kPassword = "benchmark password";
constexpr Cardinal kUser = 2001;

struct TRow
{
    int FElID;
    int FCatID;
    QString FName;
    QString FContent;
};

const std::vector<TRow> &Rows()
{
    static const std::vector<TRow> rows = [] {
        std::vector<TRow> r;
        r.reserve(kOps);
        for (int i = 0; i < kOps; ++i)
            r.push_back({1000 + i, i % 2 ? 3 : 5, QStringLiteral("Элемент каталога %1").arg(i),
                         QStringLiteral("<el_priority>%1</el_priority><descr>Описание элемента номер %2 с немного длинным текстом</descr>").arg(i % 7).arg(i)});
        return r;
    }();
    return rows;
}

void PumpUntil(const std::function<bool()> &aDone)
{
    QTimer tick;
    tick.start(50);
    while (!aDone())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// One receipt into a fresh folder; only the receipt counts when timed.
bool OursPass(benchmark::State *aState, quint16 aPort)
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
    session->SetStrStatus(QStringLiteral("OnLine"));
    PumpUntil([&] { return session->IsOnline(); });
    resume();
    session->OnSubscribeDelayTimer();
    PumpUntil([&] { return ready > 0; });
    pause();
    const bool complete = client->DBBridge()->ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM ELEMENTS"), 0) == kOps;
    session->SetStrStatus(QString());
    rcv.reset();
    ReleaseOnlineClient();
    DoneOnlineClient();
    client.reset();
    dir.reset();
    bus.reset();
    resume();
    return complete;
}

void BM_Ours(benchmark::State &aState)
{
    kyttest::TKytTestServer server;
    kyttest::TTestUser user;
    user.Id = kUser;
    user.Password = kPassword;
    server.Users().Add(user);
    server.SetChunking(16384);
    const std::vector<TRow> &rows = Rows();
    for (int first = 0; first < kOps; first += kPerMessage) {
        std::vector<QByteArray> ops;
        for (int i = first; i < first + kPerMessage; ++i)
            ops.push_back(kyttest::catbuild::ElementOp(1, rows[i].FElID, rows[i].FCatID, rows[i].FName, rows[i].FContent));
        kyttest::PostCatalogMessage(server, kyttest::kCatalogMainType, kyttest::catbuild::Message(ops));
    }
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

void BindText(sqlite3_stmt *aStmt, int aIndex, const QString &aText)
{
    sqlite3_bind_text16(aStmt, aIndex, aText.utf16(), static_cast<int>(aText.size() * 2), SQLITE_STATIC);
}

bool BaselinePass(benchmark::State *aState, const QStringList &aStatements)
{
    auto pause = [aState] { if (aState) aState->PauseTiming(); };
    auto resume = [aState] { if (aState) aState->ResumeTiming(); };
    pause();
    QTemporaryDir dir;
    sqlite3 *db = nullptr;
    sqlite3_open(dir.filePath(QStringLiteral("raw.db")).toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA encoding='UTF-16le'; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
    for (const QString &s : aStatements)
        sqlite3_exec(db, s.toUtf8().constData(), nullptr, nullptr, nullptr);
    resume();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO ELEMENTS (EL_ID, EL_CAT_ID, EL_NAME, EL_CONTENT, EL_DATE, EL_STATE) VALUES (?, ?, ?, ?, ?, ?)", -1, &stmt, nullptr);
    bool ok = stmt != nullptr;
    for (const TRow &r : Rows()) {
        if (!ok)
            break;
        sqlite3_bind_int(stmt, 1, r.FElID);
        sqlite3_bind_int(stmt, 2, r.FCatID);
        BindText(stmt, 3, r.FName);
        BindText(stmt, 4, r.FContent);
        sqlite3_bind_int64(stmt, 5, 1700000000);
        sqlite3_bind_int(stmt, 6, 0);
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    pause();
    sqlite3_close(db);
    resume();
    return ok;
}

void BM_Baseline(benchmark::State &aState)
{
    QStringList script;
    {
        TStoreCatalogClient store; // makes the built-in script resource available
        LoadSQLScript(TStoreCatalogClient::ScriptResourceName(), true, script);
    }
    const QStringList statements = SplitSQLScript(script).replaceInStrings(QStringLiteral(" COLLATE UNICASE"), QString());
    if (!BaselinePass(nullptr, statements)) {
        aState.SkipWithError("insert failed");
        return;
    }
    for (auto _ : aState)
        if (!BaselinePass(&aState, statements)) {
            aState.SkipWithError("insert failed");
            return;
        }
    aState.SetItemsProcessed(aState.iterations() * kOps);
}

} // namespace

BENCHMARK(BM_Ours)->Name("BM_CatalogReceipt100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_CatalogReceipt100k/baseline")->Unit(benchmark::kMillisecond);
