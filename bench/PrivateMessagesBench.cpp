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
#include "SDK/Log.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "platform/Crypto.h"

#include "TestServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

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

// The bytes of one message as the sender puts them on the wire before enciphering:
// cmdSIPM and one sized buffer (local ids, recipient, type, presence time, TTL, content).
QByteArray MessageFrame()
{
    const QByteArray content = kText.toUtf8();
    QByteArray frame(1 + 4 + 24, '\0');
    frame[0] = 31;
    qToLittleEndian<quint32>(static_cast<quint32>(24 + content.size()), frame.data() + 1);
    qToLittleEndian<quint32>(kRecipient, frame.data() + 5 + 8);
    qToLittleEndian<quint32>(4, frame.data() + 5 + 12);
    return frame + content;
}

// cmdCIPM and its 24-byte record.
constexpr int kAckSize = 1 + 24;

bool SendAll(int aFd, const char *aData, qsizetype aCount)
{
    while (aCount > 0) {
        const ssize_t w = ::send(aFd, aData, static_cast<size_t>(aCount), MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        aData += w;
        aCount -= w;
    }
    return true;
}

bool RecvAll(int aFd, char *aData, qsizetype aCount)
{
    while (aCount > 0) {
        const ssize_t r = ::recv(aFd, aData, static_cast<size_t>(aCount), 0);
        if (r <= 0)
            return false;
        aData += r;
        aCount -= r;
    }
    return true;
}

// Passes whatever arrives on one socket on to the other, until the first closes.
void Pass(int aFrom, int aTo)
{
    char buf[64 * 1024];
    for (;;) {
        const ssize_t r = ::recv(aFrom, buf, sizeof buf, 0);
        if (r <= 0 || !SendAll(aTo, buf, r))
            break;
    }
    ::shutdown(aTo, SHUT_WR);
}

// A connected pair of loopback sockets (as the test server's sessions have them: no delay).
bool LoopbackPair(int aListener, const sockaddr_in &aAddr, int &aClient, int &aServer)
{
    aClient = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(aClient, reinterpret_cast<const sockaddr *>(&aAddr), sizeof aAddr) != 0)
        return false;
    aServer = ::accept4(aListener, nullptr, nullptr, SOCK_CLOEXEC);
    const int one = 1;
    ::setsockopt(aClient, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(aServer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return aServer >= 0;
}

void BM_PrivateMessagesBaseline(benchmark::State &state)
{
    const QByteArray sendKey = "0123456789abcdef";
    const QByteArray ackKey = "fedcba9876543210";
    const QByteArray frame = MessageFrame();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(listener, 2);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    int a = -1, relayA = -1, b = -1, relayB = -1;
    if (!LoopbackPair(listener, addr, a, relayA) || !LoopbackPair(listener, addr, b, relayB)) {
        state.SkipWithError("no loopback connection");
        return;
    }
    std::thread toB([&] { Pass(relayA, relayB); });
    std::thread toA([&] { Pass(relayB, relayA); });
    // The recipient deciphers each message and acknowledges it enciphered.
    std::thread recipient([&] {
        TRc4Stream in, out;
        in.SetKey(sendKey.constData(), static_cast<size_t>(sendKey.size()));
        out.SetKey(ackKey.constData(), static_cast<size_t>(ackKey.size()));
        QByteArray buf(frame.size(), '\0');
        QByteArray ack(kAckSize, '\0');
        while (RecvAll(b, buf.data(), buf.size())) {
            in.Apply(buf.constData(), buf.data(), static_cast<size_t>(buf.size()));
            ack[0] = 30;
            std::memcpy(ack.data() + 1, buf.constData() + 5, 8);
            out.Apply(ack.constData(), ack.data(), static_cast<size_t>(ack.size()));
            if (!SendAll(b, ack.constData(), ack.size()))
                break;
        }
        ::shutdown(b, SHUT_WR);
    });

    TRc4Stream out, in;
    out.SetKey(sendKey.constData(), static_cast<size_t>(sendKey.size()));
    in.SetKey(ackKey.constData(), static_cast<size_t>(ackKey.size()));
    QByteArray wire(frame.size(), '\0');
    QByteArray ack(kAckSize, '\0');
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i) {
            out.Apply(frame.constData(), wire.data(), static_cast<size_t>(frame.size()));
            if (!SendAll(a, wire.constData(), wire.size()) || !RecvAll(a, ack.data(), ack.size())) {
                state.SkipWithError("the relay failed");
                break;
            }
            in.Apply(ack.constData(), ack.data(), static_cast<size_t>(ack.size()));
            benchmark::DoNotOptimize(ack.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    ::shutdown(a, SHUT_WR);
    toB.join();
    recipient.join();
    toA.join();
    for (int fd : {a, relayA, b, relayB, listener})
        ::close(fd);
}

} // namespace

BENCHMARK(BM_PrivateMessagesOurs)->Name("BM_PrivateMessages10k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrivateMessagesBaseline)->Name("BM_PrivateMessages10k/baseline")->Unit(benchmark::kMillisecond);
