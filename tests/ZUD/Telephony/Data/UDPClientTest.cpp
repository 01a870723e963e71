// The UDP transport: binding with the port search, sending to the one peer, the receive
// thread and its end, and the sender check of a signalling socket.
#include "ZUD/Telephony/Data/UDPClient.h"

#include "platform/Thread.h"

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// A plain socket bound on the loopback (or on every address), held open for the test.
struct TPlainSocket
{
    // Port 0 lets the kernel pick a free port, which is then read back into port. A failed bind is
    // kept in bound instead of failing here, because FreeEvenRange uses this type to probe ports
    // that may be taken.
    explicit TPlainSocket(int aPort = 0, bool aAny = false)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(aAny ? INADDR_ANY : INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<Word>(aPort));
        bound = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
        socklen_t len = sizeof(a);
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        // The receive timeout of 5 s keeps a lost datagram from hanging the test; Receive then
        // returns an empty array.
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    }
    ~TPlainSocket() { ::close(fd); }
    void SendTo(Word aPort, const QByteArray &aData) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(aPort);
        ::sendto(fd, aData.constData(), static_cast<size_t>(aData.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to));
    }
    QByteArray Receive() const
    {
        // The buffer is larger than the biggest UDP payload over IPv4 (65507 bytes), so nothing is
        // cut off. An empty result can mean a timeout or an empty datagram.
        QByteArray buf(65536, 0);
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        return n < 0 ? QByteArray() : buf.left(n);
    }
    int fd = -1;
    bool bound = false;
    Word port = 0;
};

// An even port whose next 202 ports are free now (the search steps by 2).
int FreeEvenRange(int aSpan)
{
    // Each probe is a temporary that is closed at once, so the ports are free on return but not
    // reserved. With a span of 4 the probes are base, base + 2 and base + 4; -1 means that no
    // range was free.
    for (int base = 20000; base < 60000; base += 1000) {
        bool free = true;
        for (int p = base; p <= base + aSpan && free; p += 2)
            free = TPlainSocket(p, true).bound;
        if (free)
            return base;
    }
    return -1;
}

// Collects what the read handler gets. The handler may run on the receive thread, so the lock
// guards both vectors. The closure holds a pointer to this object, which must therefore outlive
// its use by the client.
struct TReads
{
    std::mutex lock;
    std::vector<QByteArray> data;
    std::vector<Word> ports;
    // Sticky: one call on the main thread with the loopback address sets it, and later calls on
    // other threads do not clear it.
    std::atomic<bool> onMain{false};
    TOnUDPRead Event()
    {
        return [this](TUDPClient *, const char *aBuf, int aSize, const QString &aIP, Word aPort) {
            std::lock_guard g(lock);
            data.emplace_back(aBuf, aSize);
            ports.push_back(aPort);
            onMain = onMain || (TThread::IsMainThread() && aIP == QStringLiteral("127.0.0.1"));
        };
    }
    size_t Count()
    {
        std::lock_guard g(lock);
        return data.size();
    }
};

} // namespace

TEST(UDPClient, PortSearchMovesOnByTwoAndThenSticks)
{
    const int base = FreeEvenRange(4);
    ASSERT_GT(base, 0);
    TPlainSocket taken(base, true);
    ASSERT_TRUE(taken.bound);
    TUDPClient c;
    c.Init(QString(), 0, base, nullptr, true, true);
    c.SetActive(true);
    // The search starts at base, which the plain socket holds, and takes the next candidate two
    // ports up.
    EXPECT_EQ(c.BindPort(), base + 2);
    c.SetActive(false);
    // The port found is kept: with it taken too, the next open fails instead of moving on.
    TPlainSocket alsoTaken(base + 2, true);
    ASSERT_TRUE(alsoTaken.bound);
    try {
        c.SetActive(true);
        ADD_FAILURE() << "opened on " << c.BindPort();
    } catch (const EUDPError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Bind port already in use"));
    }
    EXPECT_FALSE(c.Active());
}

TEST(UDPClient, NoFreePortInTheSearch)
{
    const int base = FreeEvenRange(2 * kUDPPortSearchSteps);
    ASSERT_GT(base, 0);
    std::vector<std::unique_ptr<TPlainSocket>> held;
    // The bound is inclusive: the starting port and one port per step must all be held, or the
    // search would still succeed.
    for (int i = 0; i <= kUDPPortSearchSteps; ++i) {
        held.push_back(std::make_unique<TPlainSocket>(base + 2 * i, true));
        ASSERT_TRUE(held.back()->bound);
    }
    TUDPClient c;
    c.Init(QString(), 0, base, nullptr, true, true);
    try {
        c.SetActive(true);
        ADD_FAILURE() << "opened on " << c.BindPort();
    } catch (const EUDPError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("free port not found"));
    }
    EXPECT_FALSE(c.Active());
    // One more free port at the end of the search would have been found.
    held.pop_back();
    // No new Init is needed after the failed open: the search starts from base again and now
    // reaches its last candidate.
    c.SetActive(true);
    EXPECT_EQ(c.BindPort(), base + 2 * kUDPPortSearchSteps);
}

TEST(UDPClient, SendingNeedsAPeer)
{
    TPlainSocket peer;
    TUDPClient c;
    const QByteArray data("ping");
    EXPECT_FALSE(c.SendStr(data)); // closed
    c.Init(QString(), 0, 0, nullptr, true, true);
    c.SetActive(true);
    EXPECT_FALSE(c.SendStr(data)); // open without a host
    // On an open client InitHost resolves the host at once, so HostIP is filled before anything is
    // sent.
    c.InitHost(QStringLiteral("127.0.0.1"), peer.port);
    EXPECT_EQ(c.HostIP(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(c.SendStr(data));
    EXPECT_EQ(peer.Receive(), data);
    // The .invalid domain is reserved and never resolves, which makes the failure repeatable.
    EXPECT_THROW(c.InitHost(QStringLiteral("no-such-host.invalid"), 5060), EUDPError);

    // Closed, InitHost only stores the peer; the open resolves it.
    TUDPClient d;
    d.Init(QString(), 0, 0, nullptr, true, true);
    d.InitHost(QStringLiteral("localhost"), peer.port);
    EXPECT_TRUE(d.HostIP().isEmpty());
    d.SetActive(true);
    EXPECT_EQ(d.HostIP(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(d.SendStr(data));
    EXPECT_EQ(peer.Receive(), data);
}

TEST(UDPClient, SettingActiveToItsValueDoesNothing)
{
    TUDPClient c;
    int closed = 0;
    c.OnUDPClosed = [&](TUDPClient *) { ++closed; };
    c.Init(QString(), 0, 0, nullptr, true, true);
    c.SetActive(false);
    EXPECT_EQ(closed, 0);
    c.SetActive(true);
    const Integer port = c.BindPort();
    c.SetActive(true);
    // An unchanged port shows that the second SetActive(true) did not reopen the socket: with bind
    // port 0 a fresh open would normally get another one.
    EXPECT_EQ(c.BindPort(), port);
    EXPECT_EQ(closed, 0);
    c.SetActive(false);
    EXPECT_EQ(closed, 1);
}

TEST(UDPClient, ReadsOnTheMainThreadAndIgnoresEmptyDatagrams)
{
    TPlainSocket peer;
    TReads reads;
    TUDPClient c;
    c.Init(QStringLiteral("127.0.0.1"), peer.port, 0, reads.Event(), false, true);
    c.SetActive(true);
    const Word port = static_cast<Word>(c.BindPort());
    // The empty datagram goes first, so by the time "one" has been read the client has already
    // dealt with it.
    peer.SendTo(port, QByteArray());
    peer.SendTo(port, QByteArray("one"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return reads.Count() == 1; }));
    EXPECT_TRUE(c.Active()); // the empty datagram ended nothing
    EXPECT_EQ(reads.data[0], QByteArray("one"));
    EXPECT_EQ(reads.ports[0], peer.port);
    EXPECT_TRUE(reads.onMain);
    // A new handler takes effect from the next datagram.
    TReads other;
    c.SetOnUDPRead(other.Event());
    c.SetThreadedEvent(true);
    peer.SendTo(port, QByteArray("two"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return other.Count() == 1; }));
    EXPECT_FALSE(other.onMain);
    EXPECT_EQ(reads.Count(), 1u);
    // The second collector was declared after the client and is destroyed before it, so the client
    // is closed here while its handler's target still exists.
    c.SetActive(false);
}

TEST(UDPClient, SignallingSocketHearsOnlyItsServer)
{
    TPlainSocket server;
    TPlainSocket stranger;
    TReads reads;
    TUDPClient c;
    c.Init(QStringLiteral("127.0.0.1"), server.port, 0, reads.Event(), true, true);
    c.SetAcceptOnlyFromHost(true);
    c.SetActive(true);
    const Word port = static_cast<Word>(c.BindPort());
    // The stranger shares the server's address and differs in its port alone, so the check must
    // compare ports too. Its datagram is queued ahead of the server's; had it been let through, it
    // would be the first entry in data.
    stranger.SendTo(port, QByteArray("INVITE forged"));
    server.SendTo(port, QByteArray("from server"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return reads.Count() == 1; }));
    stranger.SendTo(port, QByteArray("again"));
    server.SendTo(port, QByteArray("last"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return reads.Count() == 2; }));
    EXPECT_EQ(reads.data[0], QByteArray("from server"));
    EXPECT_EQ(reads.data[1], QByteArray("last"));
}

TEST(UDPClient, TerminateEndsTheThreadAndClosesTheClient)
{
    TUDPClient c;
    int terminated = 0;
    int closed = 0;
    c.OnThreadTerminated = [&](TUDPClient *) { ++terminated; };
    c.OnUDPClosed = [&](TUDPClient *) { ++closed; };
    c.Init(QString(), 0, 0, nullptr, true, true);
    c.SetActive(true);
    c.Terminate();
    // The thread ends in its own time after Terminate, so the test waits for the client to become
    // inactive. Both events must have fired by then, once each.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !c.Active(); }));
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(closed, 1);
    // It opens again as usual.
    c.SetActive(true);
    EXPECT_TRUE(c.Active());
}
