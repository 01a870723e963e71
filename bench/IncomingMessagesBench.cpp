// 10000 private messages received from the test server on loopback and taken down the
// client's receiving road ("ours"): the recipient's session, the status controller's
// dispatch, the message store (MSGS and MSGS_UNREAD, each row on its own as the client
// writes them), the contact list and the bus, with the main log on; against raw prepared
// sqlite3 inserts of the same rows into a file opened the way the bridge opens it
// ("baseline"). Ours includes the wire, the server's routing and the sender.
#include "BenchSession.h"
#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Messages/Data/MsgController.h"

#include "TestServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <memory>

namespace {

constexpr int kMessages = 10000;
const QString kText = QStringLiteral("A private message of an ordinary length, sixty-four bytes or so.");
const QByteArray kPassword = "benchmark password";
constexpr Cardinal kSender = 2101;
constexpr Cardinal kRecipient = 2102;

void BM_IncomingMessagesOurs(benchmark::State &state)
{
    QTemporaryDir dir;
    TBenchMainLog log(dir);
    if (!log.Opened()) {
        state.SkipWithError("cannot open the log");
        return;
    }
    kyttest::TKytTestServer server;
    AddBenchUsers(server, {kSender, kRecipient}, kPassword);
    if (!server.Start()) {
        state.SkipWithError("test server did not start");
        return;
    }
    int stored = 0;
    MsgViews().OnRcvMsg = [&](const TStoredMsg &, bool) { ++stored; };
    InstallMsgStore();
    {
        TOnlineClient recipient(nullptr);
        THistoryDatabase history;
        TMsgController *store = AcquireMsgController();
        TContactList list(&recipient);
        history.SetOwner(hdsMsgController, store);
        history.OnUserChanged(dir.filePath(QStringLiteral("user")), kRecipient, false);
        list.UserChanged(kRecipient, dir.filePath(QStringLiteral("user")));
        TOnlineClient sender(nullptr);
        GoOnline(recipient, server.Port(), kRecipient, kPassword);
        GoOnline(sender, server.Port(), kSender, kPassword);
        Cardinal local = 0;
        for (auto _ : state) {
            stored = 0;
            for (int i = 0; i < kMessages; ++i)
                sender.SendZUD(0, ++local, kRecipient, 4, kText, 0, nullptr);
            PumpUntil([&] { return stored == kMessages; });
        }
        state.SetItemsProcessed(state.iterations() * kMessages);
        sender.SetStrStatus(QString());
        recipient.SetStrStatus(QString());
        PumpUntil([&] { return !sender.IsOnline() && !recipient.IsOnline(); });
        history.SetOwner(hdsMsgController, nullptr);
        store->SetBridge(nullptr);
        ReleaseMsgController();
    }
    RegisterMsgStore(nullptr, nullptr);
    MsgViews().OnRcvMsg = nullptr;
}

void BM_IncomingMessagesBaseline(benchmark::State &state)
{
    QTemporaryDir dir;
    sqlite3 *db = nullptr;
    sqlite3_open(dir.filePath(QStringLiteral("raw.db")).toUtf8().constData(), &db);
    sqlite3_exec(db,
                 "PRAGMA encoding='UTF-16le'; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                 "CREATE TABLE MSGS (MSG_SER_ID INTEGER NOT NULL, MSG_NUM_ID INTEGER NOT NULL, USER_ID INTEGER, "
                 "MSG_DIRECTION INTEGER, MSG_DATE INTEGER, MSG_CONTENT MEMO, MSG_SERSTATUS INTEGER, "
                 "MSG_SERMODSTATUS INTEGER, INCREMENT_ID INTEGER, OPERATION_INCREMENT_ID INTEGER, "
                 "CONSTRAINT MSGKEYS PRIMARY KEY (MSG_SER_ID, MSG_NUM_ID));"
                 "CREATE INDEX MSGS_USER_INDEX ON MSGS (USER_ID); CREATE INDEX MSGS_DATE_INDEX ON MSGS (MSG_DATE);"
                 "CREATE INDEX MSGS_BY_DATE_ASC_INDEX ON MSGS (MSG_DATE, MSG_NUM_ID);"
                 "CREATE INDEX MSGS_BY_DATE_DESC_INDEX ON MSGS (MSG_DATE DESC, MSG_NUM_ID DESC);"
                 "CREATE INDEX MSGS_OPRINC_INDEX ON MSGS (OPERATION_INCREMENT_ID);"
                 "CREATE TABLE MSGS_UNREAD (MSG_SER_ID INTEGER NOT NULL, MSG_NUM_ID INTEGER NOT NULL, USER_ID INTEGER, "
                 "MSG_DATE INTEGER, CONSTRAINT MSGS_UNREADKEYS PRIMARY KEY (MSG_SER_ID, MSG_NUM_ID));"
                 "CREATE INDEX MSGS_UNREAD_USER_INDEX ON MSGS_UNREAD (USER_ID);"
                 "CREATE INDEX MSGS_UNREAD_DATE_INDEX ON MSGS_UNREAD (MSG_DATE);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *msg = nullptr, *unread = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, "
                       "MSG_SERSTATUS, MSG_SERMODSTATUS) VALUES(?, ?, ?, 1, ?, ?, 1, 0)",
                       -1, &msg, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO MSGS_UNREAD (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DATE) VALUES(?, ?, ?, ?)", -1,
                       &unread, nullptr);
    int num = 0;
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i) {
            ++num;
            sqlite3_bind_int(msg, 1, 7);
            sqlite3_bind_int(msg, 2, num);
            sqlite3_bind_int(msg, 3, kSender);
            sqlite3_bind_int64(msg, 4, 1700000000 + num);
            sqlite3_bind_text16(msg, 5, kText.utf16(), static_cast<int>(kText.size() * 2), SQLITE_STATIC);
            if (sqlite3_step(msg) != SQLITE_DONE)
                state.SkipWithError("insert failed");
            sqlite3_reset(msg);
            sqlite3_bind_int(unread, 1, 7);
            sqlite3_bind_int(unread, 2, num);
            sqlite3_bind_int(unread, 3, kSender);
            sqlite3_bind_int64(unread, 4, 1700000000 + num);
            if (sqlite3_step(unread) != SQLITE_DONE)
                state.SkipWithError("insert failed");
            sqlite3_reset(unread);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    sqlite3_finalize(msg);
    sqlite3_finalize(unread);
    sqlite3_close(db);
}

} // namespace

BENCHMARK(BM_IncomingMessagesOurs)->Name("BM_IncomingMessages10k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncomingMessagesBaseline)->Name("BM_IncomingMessages10k/baseline")->Unit(benchmark::kMillisecond);
