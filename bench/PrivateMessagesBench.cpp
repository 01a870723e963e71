// 10000 private messages from one user to another through the test server on loopback,
// with the client's own session code on both ends and its main log written ("ours"),
// against a raw relay of the same bytes ("baseline"): the sender enciphers each message
// frame with RC4 and writes it to a relay thread, which passes the bytes on to the
// recipient; the recipient deciphers it and answers with an enciphered acknowledgement,
// which goes back through the relay to the sender, who deciphers it before the next
// message. Both sides move the same frames and both keep one message in flight at a time;
// the difference is the cost of the jobs, the connection threads, the server's routing, the
// uploader and the main-thread delivery, with the log on.
#include "BenchSession.h"
#include "RawRelay.h"
#include "SDK/Log.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "platform/Crypto.h"

#include "TestServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>


#include <cstring>
#include <memory>
#include <thread>

namespace {

constexpr int kMessages = 10000;
const QString kText = QStringLiteral("A private message of an ordinary length, sixty-four bytes or so.");
const QByteArray kPassword = "benchmark password";
constexpr Cardinal kSender = 2001;
constexpr Cardinal kRecipient = 2002;

std::unique_ptr<TOnlineClient> OnlineSession(quint16 aPort, Cardinal aUser)
{
    auto session = std::make_unique<TOnlineClient>(nullptr);
    GoOnline(*session, aPort, aUser, kPassword);
    return session;
}

void BM_PrivateMessagesOurs(benchmark::State &state)
{
    // The client's main log, as the program opens it.
    QTemporaryDir logDir;
    TBenchMainLog log(logDir);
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
    auto sender = OnlineSession(server.Port(), kSender);
    auto recipient = OnlineSession(server.Port(), kRecipient);
    int received = 0;
    recipient->OnRcvZUD = [&](const TIdJobPtr &aJob, bool &) {
        if (auto job = std::dynamic_pointer_cast<TRIPMJob>(aJob); job && job->MsgType == 4)
            ++received;
    };
    for (auto _ : state) {
        received = 0;
        int confirmed = 0;
        for (int i = 0; i < kMessages; ++i)
            sender->SendZUD(0, static_cast<Cardinal>(i + 1), kRecipient, 4, kText, 0,
                            [&](const TIdJobPtr &aJob) { confirmed += aJob->ErrorCode() == 0; });
        PumpUntil([&] { return confirmed == kMessages && received == kMessages; });
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    sender->SetStrStatus(QString());
    recipient->SetStrStatus(QString());
    sender.reset();
    recipient.reset();
}

void BM_PrivateMessagesBaseline(benchmark::State &state)
{
    const QByteArray sendKey = "0123456789abcdef";
    const QByteArray ackKey = "fedcba9876543210";
    const QByteArray frame = RelayMessageFrame(kRecipient, kText.toUtf8());
    TRawRelay relay;
    if (!relay.Connected()) {
        state.SkipWithError("no loopback connection");
        return;
    }
    const int a = relay.A(), b = relay.B();
    // The recipient deciphers each message and acknowledges it enciphered.
    std::thread recipient([&] {
        TRc4Stream in, out;
        in.SetKey(sendKey.constData(), static_cast<size_t>(sendKey.size()));
        out.SetKey(ackKey.constData(), static_cast<size_t>(ackKey.size()));
        QByteArray buf(frame.size(), '\0');
        QByteArray ack(kRelayAckSize, '\0');
        while (RelayTakeAndAcknowledge(b, in, out, buf, ack))
            ;
        relay.CloseB();
    });

    TRc4Stream out, in;
    out.SetKey(sendKey.constData(), static_cast<size_t>(sendKey.size()));
    in.SetKey(ackKey.constData(), static_cast<size_t>(ackKey.size()));
    QByteArray wire(frame.size(), '\0');
    QByteArray ack(kRelayAckSize, '\0');
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i) {
            out.Apply(frame.constData(), wire.data(), static_cast<size_t>(frame.size()));
            if (!RelaySendAll(a, wire.constData(), wire.size()) || !RelayRecvAll(a, ack.data(), ack.size())) {
                state.SkipWithError("the relay failed");
                break;
            }
            in.Apply(ack.constData(), ack.data(), static_cast<size_t>(ack.size()));
            benchmark::DoNotOptimize(ack.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    relay.CloseA();
    recipient.join();
}

} // namespace

BENCHMARK(BM_PrivateMessagesOurs)->Name("BM_PrivateMessages10k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrivateMessagesBaseline)->Name("BM_PrivateMessages10k/baseline")->Unit(benchmark::kMillisecond);
