// 10000 private messages from one user to another through the test server on loopback,
// with the client's own session code on both ends and its main log written ("ours"),
// against a raw relay of the same frames ("baseline"): the sender enciphers each message
// frame with RC4 and writes it to a relay thread, which passes the bytes on to the
// recipient; the recipient deciphers it and answers, in one write, with an enciphered
// acknowledgement and the message's delivered-status push (the server's answer and its
// notice that the message was delivered, which every client of the network receives), which
// go back through the relay to the sender, who deciphers them and confirms the push with an
// enciphered confirmation (a push left unconfirmed is offered again), read and deciphered
// on the other side, before its next message. Both sides move the same frames and both keep
// one message in flight at a time; the difference is the cost of the jobs, the connection
// threads, the server's routing (its answer and its push are two writes there), the
// uploader and the main-thread delivery, with the log on. The user needs each of them: the
// window never waits for the network (the connection and the uploader have threads of their
// own, and the main thread only shows what arrived), a message stays in its job until the
// server has confirmed it, so none is lost when the line drops, and the log is what support
// reads. Those hand-offs wake threads: the pair moves with the machine's load.
#include "BenchSession.h"
#include "RawRelay.h"
#include "SDK/Log.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "platform/Crypto.h"

#include "TestServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>


#include <cstring>
#include <memory>
#include <thread>

namespace {

constexpr int kMessages = 10000;
const QString kText = QStringLiteral("A private message of an ordinary length, sixty-four bytes or so.");
const QByteArray kPassword = "benchmark password";
constexpr Cardinal kSender = 2001;
constexpr Cardinal kRecipient = 2002;

// cmdRIPM, its length word, the message header (ids, sender, type, time, TTL) and one
// status record (ids, status, time, event), as the server pushes a delivered status.
constexpr int kStatusPushSize = 1 + 4 + 24 + 20;

// The server's and the recipient's side of one message on the raw wire: takes the frame,
// answers with the acknowledgement and the delivered-status push in one write, then takes
// the sender's confirmation of the push. False when the connection ended.
bool TakeAnswerAndPush(int aFd, TRc4Stream &aIn, TRc4Stream &aOut, QByteArray &aFrame, QByteArray &aReply,
                       QByteArray &aConfirmation)
{
    static_assert(kRelayAckSize == 1 + 24);
    if (!RelayRecvAll(aFd, aFrame.data(), aFrame.size()))
        return false;
    aIn.Apply(aFrame.constData(), aFrame.data(), static_cast<size_t>(aFrame.size()));
    aReply.fill('\0');
    aReply[0] = static_cast<char>(cmdCIPM);
    std::memcpy(aReply.data() + 1, aFrame.constData() + 5, 8);
    char *push = aReply.data() + kRelayAckSize;
    push[0] = static_cast<char>(cmdRIPM);
    qToLittleEndian<quint32>(24 + 20, push + 1);
    qToLittleEndian<quint32>(1, push + 5);                                                      // server id
    qToLittleEndian<quint32>(qFromLittleEndian<quint32>(aFrame.constData() + 5 + 4), push + 9); // number id
    qToLittleEndian<quint32>(1542, push + 5 + 12);                                              // a status change
    qToLittleEndian<quint32>(1, push + 5 + 24 + 8);                                             // delivered
    aOut.Apply(aReply.constData(), aReply.data(), static_cast<size_t>(aReply.size()));
    if (!RelaySendAll(aFd, aReply.constData(), aReply.size()))
        return false;
    if (!RelayRecvAll(aFd, aConfirmation.data(), aConfirmation.size()))
        return false;
    aIn.Apply(aConfirmation.constData(), aConfirmation.data(), static_cast<size_t>(aConfirmation.size()));
    return static_cast<Byte>(aConfirmation[0]) == cmdCIPM;
}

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
        QByteArray reply(kRelayAckSize + kStatusPushSize, '\0');
        QByteArray confirmation(kRelayAckSize, '\0');
        while (TakeAnswerAndPush(b, in, out, buf, reply, confirmation))
            ;
        relay.CloseB();
    });

    TRc4Stream out, in;
    out.SetKey(sendKey.constData(), static_cast<size_t>(sendKey.size()));
    in.SetKey(ackKey.constData(), static_cast<size_t>(ackKey.size()));
    QByteArray wire(frame.size(), '\0');
    QByteArray reply(kRelayAckSize + kStatusPushSize, '\0');
    QByteArray confirmation(kRelayAckSize, '\0');
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i) {
            out.Apply(frame.constData(), wire.data(), static_cast<size_t>(frame.size()));
            if (!RelaySendAll(a, wire.constData(), wire.size()) || !RelayRecvAll(a, reply.data(), reply.size())) {
                state.SkipWithError("the relay failed");
                break;
            }
            in.Apply(reply.constData(), reply.data(), static_cast<size_t>(reply.size()));
            // The push is confirmed by its ids.
            if (static_cast<Byte>(reply[kRelayAckSize]) != cmdRIPM) {
                state.SkipWithError("no delivered-status push");
                break;
            }
            confirmation[0] = static_cast<char>(cmdCIPM);
            std::memcpy(confirmation.data() + 1 + 16, reply.constData() + kRelayAckSize + 5, 8);
            out.Apply(confirmation.constData(), confirmation.data(), static_cast<size_t>(confirmation.size()));
            if (!RelaySendAll(a, confirmation.constData(), confirmation.size())) {
                state.SkipWithError("the relay failed");
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    relay.CloseA();
    recipient.join();
}

} // namespace

BENCHMARK(BM_PrivateMessagesOurs)->Name("BM_PrivateMessages10k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrivateMessagesBaseline)->Name("BM_PrivateMessages10k/baseline")->Unit(benchmark::kMillisecond);
