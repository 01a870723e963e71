// 10000 private messages from one user to another through the test server on loopback,
// with the client's own session code on both ends ("ours"), against a plain loopback echo
// of the same frames with RC4 applied on both ends ("baseline"): the cost of the jobs, the
// connection threads, the uploader and the main-thread delivery over the bare transport.
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "platform/Crypto.h"
#include "platform/TcpClient.h"

#include "TestServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

namespace {

constexpr int kMessages = 10000;
const QString kText = QStringLiteral("A private message of an ordinary length, sixty-four bytes or so.");
const QByteArray kPassword = "benchmark password";
constexpr Cardinal kSender = 2001;
constexpr Cardinal kRecipient = 2002;

void PumpUntil(const std::function<bool()> &aDone)
{
    while (!aDone())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::unique_ptr<TOnlineClient> OnlineSession(quint16 aPort, Cardinal aUser)
{
    auto session = std::make_unique<TOnlineClient>(nullptr);
    session->AddClient(QStringLiteral("bench"), QStringLiteral("127.0.0.1"), aPort, true);
    session->SetUser(aUser, kPassword);
    session->SetStrStatus(QStringLiteral("OnLine"));
    PumpUntil([&] { return session->IsOnline(); });
    return session;
}

void BM_PrivateMessagesOurs(benchmark::State &state)
{
    kyttest::TKytTestServer server;
    for (Cardinal id : {kSender, kRecipient}) {
        kyttest::TTestUser user;
        user.Id = id;
        user.Password = kPassword;
        server.Users().Add(user);
    }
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
}

// The bytes of one message as the sender puts them on the wire before enciphering.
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

void BM_PrivateMessagesBaseline(benchmark::State &state)
{
    const QByteArray key = "0123456789abcdef";
    const QByteArray frame = MessageFrame();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(listener, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);

    // The echo side deciphers each frame and sends it back enciphered.
    std::thread echo([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        TRc4Stream in, out;
        in.SetKey(key.constData(), key.size());
        out.SetKey(key.constData(), key.size());
        QByteArray buf(frame.size(), '\0');
        for (;;) {
            qsizetype got = 0;
            while (got < buf.size()) {
                const ssize_t r = ::recv(fd, buf.data() + got, static_cast<size_t>(buf.size() - got), 0);
                if (r <= 0) {
                    ::close(fd);
                    return;
                }
                got += r;
            }
            in.Apply(buf.constData(), buf.data(), buf.size());
            out.Apply(buf.constData(), buf.data(), buf.size());
            qsizetype sent = 0;
            while (sent < buf.size()) {
                const ssize_t w = ::send(fd, buf.constData() + sent, static_cast<size_t>(buf.size() - sent), MSG_NOSIGNAL);
                if (w <= 0) {
                    ::close(fd);
                    return;
                }
                sent += w;
            }
        }
    });

    TIdTCPClient client;
    client.Connect(QStringLiteral("127.0.0.1"), ntohs(addr.sin_port));
    TRc4Stream out, in;
    out.SetKey(key.constData(), key.size());
    in.SetKey(key.constData(), key.size());
    QByteArray wire(frame.size(), '\0');
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i) {
            out.Apply(frame.constData(), wire.data(), frame.size());
            client.Write(wire);
            client.ReadExact(wire.data(), wire.size(), 10000);
            in.Apply(wire.constData(), wire.data(), wire.size());
            benchmark::DoNotOptimize(wire.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    client.Disconnect();
    echo.join();
    ::close(listener);
}

} // namespace

BENCHMARK(BM_PrivateMessagesOurs)->Name("BM_PrivateMessages10k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrivateMessagesBaseline)->Name("BM_PrivateMessages10k/baseline")->Unit(benchmark::kMillisecond);
