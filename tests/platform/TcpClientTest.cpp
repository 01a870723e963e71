/*
 * Drives TIdTCPClient over real loopback sockets, with the test playing the peer through a raw
 * descriptor. Bytes from the peer gather in the client's input buffer, and the read methods serve
 * from there, so what one call leaves is there for the next. The tests fix which exception belongs
 * to a time-out, a close by the peer, a close on this side and a failed connect. Several use a
 * second thread to close, nudge or send during a blocking call; their time-outs are much longer
 * than the elapsed time they accept, so a wait that was not cut short is noticed.
 */
#include "platform/TcpClient.h"
#include "tests/platform/LoopbackSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using looptest::TFd;
using looptest::TListener;

namespace {

qint64 ElapsedMs(std::chrono::steady_clock::time_point aStart)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - aStart).count();
}

// A client connected to a listener, with the accepted peer socket.
struct TPair
{
    // Connect can finish before Accept is called, because the system completes the handshake and
    // queues the connection, so one thread is enough. If the listener could not start, Peer stays
    // without a socket, which is why tests check Peer.Fd before they go on.
    explicit TPair(const char *aHost = "127.0.0.1") : Listener(aHost)
    {
        if (!Listener.Ok())
            return;
        Client.Connect(QString::fromLatin1(aHost), Listener.Port);
        Peer.Reset(Listener.Accept());
    }
    TListener Listener;
    TIdTCPClient Client;
    TFd Peer;
};

} // namespace

TEST(TcpClient, ConnectsAndExchangesBytesOverIPv4AndIPv6)
{
    for (const char *host : {"127.0.0.1", "::1", "localhost"}) {
        SCOPED_TRACE(host);
        TListener listener(std::strcmp(host, "::1") == 0 ? "::1" : "127.0.0.1");
        if (!listener.Ok()) {
            // Only the IPv6 round may be skipped; for the other hosts this assertion fails the
            // test.
            ASSERT_STREQ(host, "::1") << "IPv4 loopback must be there";
            continue; // no IPv6 loopback on this machine
        }
        TIdTCPClient client;
        client.Host = QString::fromLatin1(host);
        client.Port = listener.Port;
        client.Connect();
        ASSERT_TRUE(client.Connected());
        TFd peer(listener.Accept());
        ASSERT_GE(peer.Fd, 0);

        client.Write(QByteArray("ping"));
        EXPECT_EQ(looptest::RecvExactly(peer.Fd, 4), "ping");
        ASSERT_TRUE(looptest::SendAll(peer.Fd, "pong"));
        EXPECT_EQ(client.ReadExact(4, 5000), "pong");
        EXPECT_EQ(client.InputBufferSize(), 0);
    }
}

TEST(TcpClient, RefusedConnectRaisesSocketErrorWithWindowsNumber)
{
    const quint16 port = looptest::ClosedPort();
    TIdTCPClient client;
    try {
        client.Connect(QStringLiteral("127.0.0.1"), port);
        FAIL() << "connect succeeded";
    } catch (const ESocketError &e) {
        // The error carries both numbers: the errno value of the platform and its Winsock
        // counterpart.
        EXPECT_EQ(e.ErrorCode(), ECONNREFUSED);
        EXPECT_EQ(e.WinsockCode(), 10061);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("127.0.0.1:%1").arg(port))) << e.Message().toStdString();
    }
    EXPECT_FALSE(client.Connected());

    // The client is usable again after a failed connect.
    TListener listener;
    client.Connect(QStringLiteral("127.0.0.1"), listener.Port);
    EXPECT_TRUE(client.Connected());
}

TEST(TcpClient, ConnectWithoutHostFailsClearly)
{
    TIdTCPClient client;
    EXPECT_THROW(client.Connect(), ESocketError);
    EXPECT_FALSE(client.Connected());
}

TEST(TcpClient, ConnectToUnansweringListenerTimesOut)
{
    // A listener whose accept queue is full drops further connection requests unanswered.
    TListener listener("127.0.0.1", 0);
    ASSERT_TRUE(listener.Ok());
    // This connection is never accepted, so it keeps the queue full for the client below.
    TIdTCPClient filler;
    filler.Connect(QStringLiteral("127.0.0.1"), listener.Port);

    TIdTCPClient client;
    client.ConnectTimeout = 200;
    const auto start = std::chrono::steady_clock::now();
    try {
        client.Connect(QStringLiteral("127.0.0.1"), listener.Port);
        FAIL() << "connect succeeded";
    } catch (const ESocketError &e) {
        EXPECT_EQ(e.ErrorCode(), ETIMEDOUT);
        EXPECT_EQ(e.WinsockCode(), 10060);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("timed out"))) << e.Message().toStdString();
    }
    // Far above the 200 ms asked for, to allow for a slow machine, yet low enough to show that the
    // client's own limit ended the wait and not the system's much longer one.
    EXPECT_LT(ElapsedMs(start), 5000);
    EXPECT_FALSE(client.Connected());
}

TEST(TcpClient, DisconnectFromAnotherThreadAbortsAConnect)
{
    TListener listener("127.0.0.1", 0);
    TIdTCPClient filler;
    filler.Connect(QStringLiteral("127.0.0.1"), listener.Port);

    TIdTCPClient client;
    // Twice the elapsed time accepted below, so a connect that merely timed out cannot pass for
    // one that was aborted.
    client.ConnectTimeout = 20000;
    int events = 0;
    client.SetOnDisconnected([&] { ++events; });
    // Both flags are set in the connecting thread. failed is set before returned, and returned is
    // set on success as well, so the loop below ends either way.
    std::atomic<bool> failed{false};
    std::atomic<bool> returned{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread connector([&] {
        try {
            client.Connect(QStringLiteral("127.0.0.1"), listener.Port);
        } catch (const ESocketError &) {
            failed = true;
        }
        returned = true;
    });
    // A disconnect before the connect has begun does nothing: repeat it until the connect
    // has seen one, however late the thread starts.
    while (!returned) {
        client.Disconnect();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    connector.join();
    EXPECT_TRUE(failed);
    EXPECT_LT(ElapsedMs(start), 10000);
    EXPECT_EQ(events, 0) << "a connection that never came up is not reported as disconnected";
    EXPECT_FALSE(client.Connected());
}

TEST(TcpClient, ReadExactTimesOutAndKeepsWhatArrived)
{
    TPair pair;
    ASSERT_GE(pair.Peer.Fd, 0);
    ASSERT_TRUE(looptest::SendAll(pair.Peer.Fd, "ab"));
    // Two of the four bytes are there. The time-out must not consume them: the next ReadExact
    // joins them with "cd" and returns "abcd".
    EXPECT_THROW(pair.Client.ReadExact(4, 100), ESocketReadTimeout);
    EXPECT_EQ(pair.Client.InputBufferSize(), 2);
    EXPECT_TRUE(pair.Client.Connected());

    ASSERT_TRUE(looptest::SendAll(pair.Peer.Fd, "cd"));
    EXPECT_EQ(pair.Client.ReadExact(4, 5000), "abcd");

    try {
        pair.Client.ReadExact(1, 50);
        FAIL() << "read succeeded";
    } catch (const ESocketReadTimeout &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Read timed out: no data within 50 ms"));
    }
}

TEST(TcpClient, ReadAvailableTakesWhatArrivesWithinItsWindow)
{
    TPair pair;
    ASSERT_GE(pair.Peer.Fd, 0);
    // Silence is a normal result here, reported as 0, whereas ReadExact raises a time-out.
    EXPECT_EQ(pair.Client.ReadAvailable(40), 0);
    EXPECT_EQ(pair.Client.InputBufferSize(), 0);

    ASSERT_TRUE(looptest::SendAll(pair.Peer.Fd, "hello"));
    qsizetype got = 0;
    // TCP may deliver the five bytes in pieces, so the counts of several calls are added up. Each
    // call counts only what it newly received, not what the buffer already holds.
    for (int i = 0; i < 100 && got < 5; ++i)
        got += pair.Client.ReadAvailable(50);
    EXPECT_EQ(got, 5);
    EXPECT_EQ(pair.Client.InputBufferSize(), 5);
    // Bytes already buffered are served without touching the socket.
    EXPECT_EQ(pair.Client.ReadExact(2, 0), "he");
    EXPECT_EQ(pair.Client.TakeInputBuffer(), "llo");
    EXPECT_EQ(pair.Client.InputBufferSize(), 0);
}

TEST(TcpClient, NudgeEndsTheIdleWaitButNotAReadOrTheData)
{
    TPair pair;
    ASSERT_GE(pair.Peer.Fd, 0);
    // A nudge from another thread ends a long wait without data; one given while nobody
    // waits ends the next wait, and only that one.
    const auto start = std::chrono::steady_clock::now();
    std::thread nudger([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pair.Client.Nudge();
    });
    // The nudge comes after about 50 ms. Without it the wait would last 20 seconds and break the
    // limit below.
    EXPECT_EQ(pair.Client.ReadAvailableOrNudge(20000), 0);
    nudger.join();
    EXPECT_LT(ElapsedMs(start), 10000);
    pair.Client.Nudge();
    pair.Client.Nudge();
    EXPECT_EQ(pair.Client.ReadAvailableOrNudge(20000), 0);
    // A wait that ran out returns 0 just like a nudged one, so a caller cannot tell the two apart
    // by the result.
    EXPECT_EQ(pair.Client.ReadAvailableOrNudge(40), 0);

    // Data comes in as with ReadAvailable; a pending nudge leaves reads alone.
    pair.Client.Nudge();
    ASSERT_TRUE(looptest::SendAll(pair.Peer.Fd, "abc"));
    EXPECT_EQ(pair.Client.ReadExact(3, 5000), "abc");
    EXPECT_EQ(pair.Client.ReadAvailableOrNudge(20000), 0) << "the nudge is still pending";
    ASSERT_TRUE(looptest::SendAll(pair.Peer.Fd, "de"));
    qsizetype got = 0;
    for (int i = 0; i < 100 && got < 2; ++i)
        got += pair.Client.ReadAvailableOrNudge(50);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(pair.Client.TakeInputBuffer(), "de");

    pair.Peer.Reset();
    // The close may take a moment to reach the client, and until then a call returns 0, so the
    // whole loop stands inside the expectation.
    EXPECT_THROW(
        for (int i = 0; i < 100; ++i) pair.Client.ReadAvailableOrNudge(50), EConnClosedGracefully);
}

// A close asked for on this side (the program going offline, a new server list) ends the
// idle wait of the connection's thread with no data: it is no failure of the read, and the
// connection shows closed.
TEST(TcpClient, ALocalCloseEndsTheIdleWaitWithoutAFailure)
{
    TPair pair;
    ASSERT_GE(pair.Peer.Fd, 0);
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pair.Client.Disconnect();
    });
    // Starts at -1, so the 0 expected below can only come from a call that returned.
    qsizetype got = -1;
    EXPECT_NO_THROW(got = pair.Client.ReadAvailableOrNudge(20000));
    closer.join();
    EXPECT_EQ(got, 0);
    EXPECT_FALSE(pair.Client.Connected());
}

TEST(TcpClient, PeerCloseIsSeenAfterTheLastBytesAreRead)
{
    TPair pair;
    ASSERT_GE(pair.Peer.Fd, 0);
    int events = 0;
    pair.Client.SetOnDisconnected([&] { ++events; });
    ASSERT_TRUE(looptest::SendAll(pair.Peer.Fd, "abc"));
    pair.Peer.Reset();

    // Leaves "bc" unread while the peer is already gone. The end of the stream may be reported
    // only after those bytes have been handed out.
    EXPECT_EQ(pair.Client.ReadExact(1, 5000), "a");
    // Data still waiting: the connection counts as open.
    pair.Client.CheckForDisconnect(false);
    EXPECT_TRUE(pair.Client.Connected());
    EXPECT_EQ(pair.Client.ReadExact(2, 5000), "bc");
    EXPECT_THROW(pair.Client.ReadExact(1, 5000), EConnClosedGracefully);
    EXPECT_TRUE(pair.Client.ClosedGracefully());
    // The end is remembered: a later read reports it again instead of waiting.
    EXPECT_THROW(pair.Client.ReadAvailable(40), EConnClosedGracefully);

    // With false the call does not raise. Now that no data is left it closes the client and fires
    // the event; the Disconnect that follows finds nothing open and must not fire it a second
    // time.
    pair.Client.CheckForDisconnect(false);
    EXPECT_FALSE(pair.Client.Connected());
    EXPECT_EQ(events, 1);
    pair.Client.Disconnect();
    EXPECT_EQ(events, 1);
}

TEST(TcpClient, CheckForDisconnectFindsACloseNotYetRead)
{
    TPair pair;
    ASSERT_GE(pair.Peer.Fd, 0);
    pair.Peer.Reset();
    // The close reaches the client's socket at once on loopback; give it a moment all the same.
    bool raised = false;
    for (int i = 0; i < 100 && !raised; ++i) {
        try {
            // While the close has not been seen the call returns quietly and the loop tries again,
            // for about a second at most.
            pair.Client.CheckForDisconnect(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } catch (const EConnClosedGracefully &) {
            raised = true;
        }
    }
    EXPECT_TRUE(raised);
    EXPECT_FALSE(pair.Client.Connected());
    // The client is closed by now, so asking again is an error of its own.
    EXPECT_THROW(pair.Client.CheckForDisconnect(true), ESocketError);
}

TEST(TcpClient, DisconnectFromAnotherThreadWakesABlockedReader)
{
    TPair pair;
    ASSERT_GE(pair.Peer.Fd, 0);
    std::atomic<int> events{0};
    std::thread::id eventThread;
    pair.Client.SetOnDisconnected([&] {
        ++events;
        eventThread = std::this_thread::get_id();
    });
    std::atomic<int> readerErrno{0};
    const auto start = std::chrono::steady_clock::now();
    std::thread reader([&] {
        try {
            pair.Client.ReadExact(1, 20000);
        } catch (const ESocketError &e) {
            readerErrno = e.ErrorCode();
        }
    });
    // Gives the reader time to block in ReadExact, so that Disconnect has a waiting thread to
    // wake.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pair.Client.Disconnect();
    reader.join();
    // The reader hears ENOTCONN and neither a time-out nor a close by the peer.
    EXPECT_EQ(readerErrno.load(), ENOTCONN);
    EXPECT_LT(ElapsedMs(start), 10000);
    EXPECT_EQ(events.load(), 1);
    // The handler runs in the thread that called Disconnect, not in the reader it woke. Code in
    // the handler must be ready to run on whichever thread closes the connection.
    EXPECT_EQ(eventThread, std::this_thread::get_id());
    EXPECT_FALSE(pair.Client.Connected());
    // The peer sees the connection end.
    EXPECT_EQ(looptest::RecvExactly(pair.Peer.Fd, 1, 5000), QByteArray());

    // The socket was released: the same client connects again.
    pair.Client.Connect(QStringLiteral("127.0.0.1"), pair.Listener.Port);
    EXPECT_TRUE(pair.Client.Connected());
    EXPECT_EQ(pair.Client.InputBufferSize(), 0);
}

TEST(TcpClient, ALocalCloseIsNeverTakenForThePeers)
{
    // Whenever Disconnect lands during a read, the reader hears "not connected".
    TListener listener;
    TIdTCPClient client;
    for (int i = 0; i < 100; ++i) {
        client.Connect(QStringLiteral("127.0.0.1"), listener.Port);
        // The peer stays open for the whole round, so only the local Disconnect can end the read.
        TFd peer(listener.Accept());
        QString failure;
        int code = 0;
        std::thread reader([&] {
            try {
                client.ReadExact(1, 20000);
            } catch (const ESocketError &e) {
                code = e.ErrorCode();
            } catch (const Exception &e) {
                failure = e.ClassName() + QStringLiteral(": ") + e.Message();
            }
        });
        // Yielding in every second round varies the moment of the close: it may land before the
        // read starts, while it waits or in between. The answer must be the same each time.
        if (i % 2)
            std::this_thread::yield();
        client.Disconnect();
        reader.join();
        // code and failure are plain variables written by the reader thread; reading them is sound
        // only after the join.
        ASSERT_EQ(code, ENOTCONN) << i << " " << failure.toStdString();
    }
}

TEST(TcpClient, ReadLnSplitsLinesAndBoundsTheirLength)
{
    TPair pair;
    ASSERT_GE(pair.Peer.Fd, 0);
    ASSERT_TRUE(looptest::SendAll(pair.Peer.Fd, "one\r\ntwo\nthr"));
    // Both "\r\n" and "\n" end a line here, and a carriage return before the "\n" is dropped. The
    // unfinished "thr" stays buffered until "ee\n" completes it.
    EXPECT_EQ(pair.Client.ReadLn("\n", 5000, 100), "one");
    EXPECT_EQ(pair.Client.ReadLn("\n", 5000, 100), "two");
    // A line arriving in pieces.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        looptest::SendAll(pair.Peer.Fd, "ee\n");
    });
    EXPECT_EQ(pair.Client.ReadLn("\n", 5000, 100), "three");
    writer.join();

    // Other terminators; the carriage return is kept when it is not before a lone "\n".
    ASSERT_TRUE(looptest::SendAll(pair.Peer.Fd, "a\rEND" + QByteArray(50, 'y') + "\n"));
    EXPECT_EQ(pair.Client.ReadLn("END", 5000, 100), "a\r");
    // A line of exactly the limit is accepted.
    EXPECT_EQ(pair.Client.ReadLn("\n", 5000, 50), QByteArray(50, 'y'));

    // A partial line then silence: time-out, the bytes stay.
    ASSERT_TRUE(looptest::SendAll(pair.Peer.Fd, "par"));
    EXPECT_THROW(pair.Client.ReadLn("\n", 100, 100), ESocketReadTimeout);
    EXPECT_EQ(pair.Client.InputBufferSize(), 3);
    // Drops the leftover "par", which would otherwise become the start of the next line.
    pair.Client.TakeInputBuffer();

    // An endless line is refused as soon as it passes the limit, without waiting.
    ASSERT_TRUE(looptest::SendAll(pair.Peer.Fd, QByteArray(5000, 'x')));
    const auto start = std::chrono::steady_clock::now();
    // 5000 bytes without a terminator against a limit of 1000: the length alone decides, so the 20
    // second time-out never comes into play.
    EXPECT_THROW(pair.Client.ReadLn("\n", 20000, 1000), ELineTooLong);
    EXPECT_LT(ElapsedMs(start), 10000);
}

TEST(TcpClient, ReadLnReportsPeerCloseInsideALine)
{
    TPair pair;
    ASSERT_GE(pair.Peer.Fd, 0);
    ASSERT_TRUE(looptest::SendAll(pair.Peer.Fd, "no end"));
    pair.Peer.Reset();
    EXPECT_THROW(pair.Client.ReadLn("\n", 5000, 100), EConnClosedGracefully);
    // The unfinished line is not passed off as a complete one, but its bytes stay available to a
    // caller who wants them.
    EXPECT_EQ(pair.Client.TakeInputBuffer(), "no end");
}

TEST(TcpClient, WriteToAClosedPeerRaisesWithoutKillingTheProcess)
{
    TPair pair;
    ASSERT_GE(pair.Peer.Fd, 0);
    pair.Peer.Reset();
    bool raised = false;
    // The first write after the close usually succeeds, as the system only queues the bytes. The
    // peer's side answers with a reset, and a later write then fails, hence the repeats with short
    // pauses.
    for (int i = 0; i < 200 && !raised; ++i) {
        try {
            pair.Client.Write(QByteArray(1024, 'z'));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } catch (const ESocketError &e) {
            raised = true;
            // Which of the two appears depends on timing, and both map to 10054. A write to a
            // broken connection also raises SIGPIPE, which by default ends the process, so the
            // client has to keep that signal from being delivered.
            EXPECT_TRUE(e.ErrorCode() == EPIPE || e.ErrorCode() == ECONNRESET) << e.ErrorCode();
            EXPECT_EQ(e.WinsockCode(), 10054);
        }
    }
    EXPECT_TRUE(raised);
}

TEST(TcpClient, LargeTransfersSurviveManySmallReads)
{
    TPair pair;
    ASSERT_GE(pair.Peer.Fd, 0);
    QByteArray data(3 * 1024 * 1024, Qt::Uninitialized);
    // The i / 1000 term shifts the values every 1000 bytes, so the data does not simply repeat
    // every 256 bytes and a lost or doubled block is noticed.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 1000);
    // 3 MiB is more than the socket buffers are expected to hold, so sending and reading need
    // separate threads; in one thread the send would block with nobody reading.
    std::thread writer([&] { looptest::SendAll(pair.Peer.Fd, data); });
    QByteArray received;
    // 3145728 bytes make 3145 reads of 1000 and a last one of 728. Asking for a full 1000 at the
    // end would wait for bytes that never come.
    while (received.size() < data.size())
        received += pair.Client.ReadExact(qMin<qsizetype>(1000, data.size() - received.size()), 5000);
    writer.join();
    EXPECT_TRUE(received == data);

    // And the other way, more than a socket buffer holds, while the peer reads slowly.
    std::thread reader([&] { received = looptest::RecvExactly(pair.Peer.Fd, data.size(), 5000); });
    pair.Client.Write(data);
    reader.join();
    EXPECT_TRUE(received == data);
}

TEST(TcpClient, OperationsOnAClosedClientSayNotConnected)
{
    TIdTCPClient client;
    try {
        client.Write(QByteArray("x"));
        FAIL();
    } catch (const ESocketError &e) {
        EXPECT_EQ(e.ErrorCode(), ENOTCONN);
        EXPECT_EQ(e.WinsockCode(), 10057);
    }
    EXPECT_THROW(client.ReadExact(1, 10), ESocketError);
    EXPECT_THROW(client.ReadAvailable(10), ESocketError);
    // Unlike the reads and writes above, these two calls are allowed on a closed client and raise
    // nothing.
    client.CheckForDisconnect(false);
    client.Disconnect();

    TListener listener;
    client.Connect(QStringLiteral("127.0.0.1"), listener.Port);
    // A second Connect is refused without touching the open connection, which must still be up
    // afterwards.
    EXPECT_THROW(client.Connect(QStringLiteral("127.0.0.1"), listener.Port), ETcpClientError);
    EXPECT_TRUE(client.Connected());
}

TEST(TcpClient, WinsockNumbersOfCommonErrors)
{
    // 0 stays 0, and an error without a Winsock counterpart in the mapping, such as ENOENT, is
    // passed through unchanged.
    const std::vector<std::pair<int, int>> cases = {{ECONNREFUSED, 10061}, {ETIMEDOUT, 10060}, {ECONNRESET, 10054},
                                                    {ENOTCONN, 10057},     {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051},
                                                    {EADDRINUSE, 10048},   {0, 0},               {ENOENT, ENOENT}};
    for (const auto &[posix, winsock] : cases)
        EXPECT_EQ(ESocketError::WinsockCodeOf(posix), winsock) << posix;
}
