// 10000 private messages received from the test server on loopback and taken down the
// client's receiving road ("ours"): the recipient's session, the status controller's
// dispatch, the message store (MSGS and MSGS_UNREAD, the messages of one delivery run in one
// transaction), the contact list and the bus, with the main log on. Ours includes the wire,
// the server's routing and the sender. The incoming-message sound waits for the end of a burst
// as the program has it (once for the burst, not once a message). Per message the wire carries: the sender's cmdSIPM,
// the server's cmdCIPM answer, the cmdRIPM pushed to the recipient, the recipient's cmdCIPM
// confirmation, the delivery status (cmdRIPM of type 1542, one 20-byte record) the server
// pushes to the sender on that confirmation, and the sender's cmdCIPM confirming it.
// The baseline moves the same messages the same way and stores them with the same batching:
// the sender enciphers each message frame with RC4 and writes it through a raw relay (two
// threads, as the private-message pair has it); the recipient's reading thread deciphers it,
// acknowledges it enciphered (the sender keeps one message in flight), then writes the
// delivery status the server would push (the same 49 bytes), reads and deciphers the
// sender's confirmation of that status, and hands the text to a storing thread, which takes
// whatever has arrived since its last pass and inserts it with raw prepared sqlite3
// statements into MSGS and MSGS_UNREAD in one transaction, into a file opened the way the
// bridge opens it. The sender reads the acknowledgement and the status as a plain client
// does (deciphers them, takes the status's ids) and confirms the status enciphered.
// The baseline's relay stands for the server and its recipient acknowledges at once, so its
// status comes back before the message is stored, where ours comes after the recipient's
// delivery run is committed.
#include "BenchSession.h"
#include "RawRelay.h"
#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "platform/Crypto.h"
#include "platform/HookRegistration.h"

#include "TestServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <sqlite3.h>

#include <condition_variable>
#include <iterator>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
        // The incoming-message sound as the program has it: asked for as each message is
        // stored, played a little later, once for a burst.
        QTimer sound;
        sound.setSingleShot(true);
        sound.setInterval(200);
        QObject::connect(&sound, &QTimer::timeout, [&list] { list.PlayIncomingMsgSound(); });
        const THookRegistration soundHook = InstallHook(ContactListViews().PlayIncomingMsgSound, [&sound](Cardinal) {
            if (!sound.isActive())
                sound.start();
        });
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

// A delivery status as the server pushes it to the author: cmdRIPM with the sized buffer of
// the header (server ids, sender 0, type 1542, time, time-to-live) and one 20-byte record
// (the message's server ids, status 1, stamp, event).
constexpr int kStatusFrameSize = 1 + 4 + 24 + 20;

void PutStatusFrame(char *aTo, quint32 aNum)
{
    aTo[0] = 32;
    const quint32 words[] = {24 + 20, 7, 1000000 + aNum, 0, 1542, 1700000000 + aNum, 0, 7, aNum, 1, aNum, 0};
    for (size_t i = 0; i < std::size(words); ++i)
        qToLittleEndian<quint32>(words[i], aTo + 1 + 4 * i);
}

// The recipient's store of the baseline: the history tables, as the script makes them.
struct TRawIncomingStore
{
    explicit TRawIncomingStore(const QString &aFile)
    {
        sqlite3_open(aFile.toUtf8().constData(), &FDb);
        sqlite3_exec(FDb,
                     "PRAGMA encoding='UTF-16le'; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                     "CREATE TABLE MSGS (MSG_SER_ID INTEGER NOT NULL, MSG_NUM_ID INTEGER NOT NULL, USER_ID INTEGER, "
                     "MSG_DIRECTION INTEGER, MSG_DATE INTEGER, MSG_CONTENT MEMO, MSG_SERSTATUS INTEGER, "
                     "MSG_SERMODSTATUS INTEGER, INCREMENT_ID INTEGER, OPERATION_INCREMENT_ID INTEGER, "
                     "CONSTRAINT MSGKEYS PRIMARY KEY (MSG_SER_ID, MSG_NUM_ID));"
                     "CREATE INDEX MSGS_USER_INDEX ON MSGS (USER_ID); CREATE INDEX MSGS_DATE_INDEX ON MSGS (MSG_DATE);"
                     "CREATE INDEX MSGS_BY_DATE_ASC_INDEX ON MSGS (MSG_DATE, MSG_NUM_ID);"
                     "CREATE INDEX MSGS_BY_DATE_DESC_INDEX ON MSGS (MSG_DATE DESC, MSG_NUM_ID DESC);"
                     "CREATE INDEX MSGS_OPRINC_INDEX ON MSGS (OPERATION_INCREMENT_ID);"
                     "CREATE INDEX MSGS_USER_ORDER_INDEX ON MSGS (USER_ID, MSG_DATE, MSG_NUM_ID, MSG_SER_ID);"
                     "CREATE TABLE MSGS_UNREAD (MSG_SER_ID INTEGER NOT NULL, MSG_NUM_ID INTEGER NOT NULL, "
                     "USER_ID INTEGER, MSG_DATE INTEGER, CONSTRAINT MSGS_UNREADKEYS PRIMARY KEY (MSG_SER_ID, MSG_NUM_ID));"
                     "CREATE INDEX MSGS_UNREAD_USER_INDEX ON MSGS_UNREAD (USER_ID);"
                     "CREATE INDEX MSGS_UNREAD_DATE_INDEX ON MSGS_UNREAD (MSG_DATE);",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(FDb,
                           "INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, "
                           "MSG_SERSTATUS, MSG_SERMODSTATUS) VALUES(?, ?, ?, 1, ?, ?, 1, 0)",
                           -1, &FMsg, nullptr);
        sqlite3_prepare_v2(FDb, "INSERT INTO MSGS_UNREAD (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DATE) VALUES(?, ?, ?, ?)",
                           -1, &FUnread, nullptr);
    }
    ~TRawIncomingStore()
    {
        sqlite3_finalize(FMsg);
        sqlite3_finalize(FUnread);
        sqlite3_close(FDb);
    }
    // One delivery run in one transaction; false when a statement failed.
    bool Store(const std::vector<QByteArray> &aRun)
    {
        bool ok = sqlite3_exec(FDb, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        for (const QByteArray &content : aRun) {
            ++FNum;
            const QString text = QString::fromUtf8(content);
            sqlite3_bind_int(FMsg, 1, 7);
            sqlite3_bind_int(FMsg, 2, FNum);
            sqlite3_bind_int(FMsg, 3, kSender);
            sqlite3_bind_int64(FMsg, 4, 1700000000 + FNum);
            sqlite3_bind_text16(FMsg, 5, text.utf16(), static_cast<int>(text.size() * 2), SQLITE_STATIC);
            ok = sqlite3_step(FMsg) == SQLITE_DONE && ok;
            sqlite3_reset(FMsg);
            sqlite3_bind_int(FUnread, 1, 7);
            sqlite3_bind_int(FUnread, 2, FNum);
            sqlite3_bind_int(FUnread, 3, kSender);
            sqlite3_bind_int64(FUnread, 4, 1700000000 + FNum);
            ok = sqlite3_step(FUnread) == SQLITE_DONE && ok;
            sqlite3_reset(FUnread);
        }
        return sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    }

    sqlite3 *FDb = nullptr;
    sqlite3_stmt *FMsg = nullptr;
    sqlite3_stmt *FUnread = nullptr;
    int FNum = 0;
};

void BM_IncomingMessagesBaseline(benchmark::State &state)
{
    QTemporaryDir dir;
    TRawIncomingStore store(dir.filePath(QStringLiteral("raw.db")));
    const QByteArray sendKey = "0123456789abcdef";
    const QByteArray ackKey = "fedcba9876543210";
    const QByteArray content = kText.toUtf8();
    const QByteArray frame = RelayMessageFrame(kRecipient, content);
    TRawRelay relay;
    if (!relay.Connected()) {
        state.SkipWithError("no loopback connection");
        return;
    }
    const int a = relay.A(), b = relay.B();
    // What the reading thread has handed over and the storing thread not yet taken.
    std::mutex lock;
    std::condition_variable arrived, stored;
    std::vector<QByteArray> queue;
    bool ended = false, failed = false;
    int storedCount = 0;
    // The recipient's reading thread: deciphers, acknowledges, hands over.
    std::thread reader([&] {
        TRc4Stream in, out;
        in.SetKey(sendKey.constData(), static_cast<size_t>(sendKey.size()));
        out.SetKey(ackKey.constData(), static_cast<size_t>(ackKey.size()));
        QByteArray buf(frame.size(), '\0');
        QByteArray ack(kRelayAckSize, '\0');
        char status[kStatusFrameSize];
        char confirmation[kRelayAckSize];
        quint32 num = 0;
        // The status follows the acknowledgement; the sender's confirmation of it comes before
        // its next message.
        while (RelayTakeAndAcknowledge(b, in, out, buf, ack)) {
            PutStatusFrame(status, ++num);
            out.Apply(status, status, sizeof status);
            if (!RelaySendAll(b, status, sizeof status) || !RelayRecvAll(b, confirmation, sizeof confirmation))
                break;
            in.Apply(confirmation, confirmation, sizeof confirmation);
            if (confirmation[0] != 30)
                break;
            {
                std::lock_guard<std::mutex> g(lock);
                queue.push_back(buf.mid(1 + 4 + 24));
            }
            arrived.notify_one();
        }
        relay.CloseB();
        {
            std::lock_guard<std::mutex> g(lock);
            ended = true;
        }
        arrived.notify_one();
    });
    // The recipient's storing thread: each pass stores whatever arrived in one transaction.
    std::thread storer([&] {
        std::vector<QByteArray> run;
        for (;;) {
            {
                std::unique_lock<std::mutex> g(lock);
                arrived.wait(g, [&] { return !queue.empty() || ended; });
                if (queue.empty())
                    break;
                run.swap(queue);
            }
            const bool ok = store.Store(run);
            {
                std::lock_guard<std::mutex> g(lock);
                storedCount += static_cast<int>(run.size());
                failed = failed || !ok;
            }
            stored.notify_one();
            run.clear();
        }
    });

    TRc4Stream out, in;
    out.SetKey(sendKey.constData(), static_cast<size_t>(sendKey.size()));
    in.SetKey(ackKey.constData(), static_cast<size_t>(ackKey.size()));
    QByteArray wire(frame.size(), '\0');
    QByteArray ack(kRelayAckSize, '\0');
    char status[kStatusFrameSize];
    char confirmation[kRelayAckSize];
    int statuses = 0;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> g(lock);
            storedCount = 0;
        }
        for (int i = 0; i < kMessages; ++i) {
            out.Apply(frame.constData(), wire.data(), static_cast<size_t>(frame.size()));
            if (!RelaySendAll(a, wire.constData(), wire.size()) || !RelayRecvAll(a, ack.data(), ack.size())) {
                state.SkipWithError("the relay failed");
                break;
            }
            in.Apply(ack.constData(), ack.data(), static_cast<size_t>(ack.size()));
            benchmark::DoNotOptimize(ack.data());
            // The delivery status, read and confirmed as the client does: its own ids go back.
            if (!RelayRecvAll(a, status, sizeof status)) {
                state.SkipWithError("the relay failed");
                break;
            }
            in.Apply(status, status, sizeof status);
            if (status[0] == 32 && qFromLittleEndian<quint32>(status + 1 + 4 + 12) == 1542 &&
                qFromLittleEndian<quint32>(status + 1 + 4 + 24 + 8) == 1)
                ++statuses;
            confirmation[0] = 30;
            std::memcpy(confirmation + 1, status + 1 + 4, 8);
            qToLittleEndian<quint32>(1542, confirmation + 1 + 8);
            qToLittleEndian<quint32>(0, confirmation + 1 + 12);
            std::memcpy(confirmation + 1 + 16, status + 1 + 4, 8);
            out.Apply(confirmation, confirmation, sizeof confirmation);
            if (!RelaySendAll(a, confirmation, sizeof confirmation)) {
                state.SkipWithError("the relay failed");
                break;
            }
        }
        std::unique_lock<std::mutex> g(lock);
        stored.wait(g, [&] { return storedCount >= kMessages || ended; });
        if (failed)
            state.SkipWithError("insert failed");
        else if (statuses != kMessages)
            state.SkipWithError("a delivery status was lost");
        statuses = 0;
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    relay.CloseA();
    reader.join();
    storer.join();
}

} // namespace

BENCHMARK(BM_IncomingMessagesOurs)->Name("BM_IncomingMessages10k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncomingMessagesBaseline)->Name("BM_IncomingMessages10k/baseline")->Unit(benchmark::kMillisecond);
