/*
 * Exercises the TWinHTTP client, its threaded wrapper and its small helpers against real servers
 * and proxies run by the test process on the loopback interface. The fixture starts an HTTPS
 * server for a test, and Route picks the answer from the path alone, so a test chooses a behaviour
 * such as a stall, a short body or a charset by the address it asks for. The trusted certificate
 * list and the user agent are shared settings rather than client fields, so they have to be in
 * place before a request is made. Tests of deadlines replace the tick count with a clock of their
 * own and put it back on leaving the scope. Tests with several threads join them before reading
 * plain results.
 */
#include "SDK/UnitWinHTTP.h"

#include "SDK/SDKServices.h"
#include "platform/CodePage1251.h"
#include "tests/SDK/QStringPrinter.h"
#include "tools/testhttps/TestHttpServer.h"
#include "platform/DateTime.h"
#include "tests/support/TestUtil.h"
#include "tools/testproxy/TestProxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One certificate for the whole run: valid for "localhost" only, so that an address by IP
// number is a name mismatch.
const TTestCertificate &Cert()
{
    // Built on the first call and then kept, which matters because the server takes a pointer to
    // it and the trust list takes its PEM text: both have to come from the same certificate or the
    // handshake fails.
    static const TTestCertificate cert = TTestCertificate::MakeSelfSigned({QStringLiteral("localhost")}, {});
    return cert;
}

// Answers by path: /echo reports what arrived, /status/N answers N, others below.
void Route(const TTestHttpRequest &aReq, TTestHttpResponse &aResp)
{
    // The target still carries the query string, so /echo is matched by its beginning. The exact
    // comparisons further down do not match a path with a query, which would get the closing
    // "hello" answer.
    const QByteArray path = aReq.Target;
    if (path.startsWith("/echo")) {
        aResp.AddHeader("Content-Type", "text/plain");
        // Six fields in a fixed order, parted by "|". A header that did not arrive leaves its
        // field empty, so a request without X-Test gives "GET|/echo||" and so on.
        aResp.Body = aReq.Method + "|" + aReq.Target + "|" + aReq.Header("X-Test") + "|" + aReq.Header("User-Agent") + "|" +
                     aReq.Header("Cache-Control") + "|" + aReq.Body;
    } else if (path.startsWith("/status/")) {
        // The prefix "/status/" is 8 characters, so "/status/404" leaves "404". A tail that is not
        // a number would give 0.
        aResp.Status = path.mid(8).toInt();
        aResp.Reason = aResp.Status == 404 ? "Not Found" : aResp.Status == 304 ? "Not Modified" : "Whatever";
        // HTTP allows no body in a 304 answer, and sending one would put stray bytes on a kept
        // connection.
        if (aResp.Status != 304)
            aResp.Body = "status page";
    } else if (path == "/short") {
        aResp.Body = "12345";
        // Five bytes against a declared 100 leave the answer 95 short, so the client can tell only
        // by comparing the count with Content-Length.
        aResp.DeclaredLength = 100;
    } else if (path == "/stall") {
        aResp.Body = QByteArray(10000, 'x');
        // The full 10000 bytes set the size the client is told, while 3000 is the most it gets.
        // Cancel tests rely on both: the transfer is surely unfinished, and progress is counted
        // against 10000.
        aResp.StallAfter = 3000;
    } else if (path == "/drip") {
        // A byte now and then of a body said to be 100 MB.
        aResp.Body = QByteArray(1000, 'd');
        aResp.DeclaredLength = 100 * 1024 * 1024;
        aResp.StallAfter = 0;
        aResp.DripMs = 100;
    } else if (path == "/headers-only") {
        // The body must not be empty: the headers have to promise bytes for the client to go on
        // waiting for them.
        aResp.Body = QByteArray(1000, 'h');
        aResp.StallAfter = 0;
    } else if (path == "/big") {
        // The size is used in the sums of the timing tests: it is over twelve blocks of 16 KB,
        // takes about 195 s at 1 KB/s and about 32.5 s at 6 KB/s.
        aResp.Body = QByteArray(200000, 'b');
    } else if (path == "/utf8") {
        aResp.AddHeader("Content-Type", "text/html; charset=UTF-8");
        aResp.Body = QStringLiteral("Привет").toUtf8();
    } else if (path == "/cp1251") {
        // The quotes around the charset name are deliberate input: the client has to strip them
        // before looking up the encoding.
        aResp.AddHeader("Content-Type", "text/html; charset=\"windows-1251\"");
        aResp.Body = WideToCP1251(QStringLiteral("Привет"));
    } else if (path == "/nocharset") {
        // The same bytes as /cp1251 but with no charset named, so the right text comes out only if
        // the client falls back to windows-1251.
        aResp.AddHeader("Content-Type", "text/plain");
        aResp.Body = WideToCP1251(QStringLiteral("Привет"));
    } else {
        aResp.Body = "hello";
    }
}

// Gives each test a running HTTPS server and a trust list that accepts it. FServices is declared
// before FServer, so the settings exist before the server is made and outlive it.
class WinHTTPTest : public ::testing::Test
{
protected:
    // The web settings (trusted certificates, user agent) are the foundation set's.
    TSDKServices FServices;
    void SetUp() override
    {
        // Set again before each test, since one of them replaces the trusted certificate with
        // another that does not match the server.
        SetWinHTTPTrustedCertificates(Cert().CertPem);
        FServer = std::make_unique<TTestHttpServer>(Route, &Cert());
        FServer->Start();
    }
    void TearDown() override
    {
        FServer.reset();
    }
    QString Url(const QString &aPath, const QString &aHost = QStringLiteral("localhost")) const
    {
        // The path goes in last, so percent signs in it are not taken for place markers by a later
        // arg call. The default host has to be "localhost", the one name in the certificate.
        return QStringLiteral("https://%1:%2%3").arg(aHost).arg(FServer->Port()).arg(aPath);
    }

    std::unique_ptr<TTestHttpServer> FServer;
};

// A stream that takes only so many bytes.
class TSmallStream : public TMemoryStream
{
public:
    // Passes on only what still fits under 100 bytes and returns the count of that smaller write,
    // which is how the caller learns of the shortage. With 60 bytes held, a write of 70 stores 40;
    // once full, the room is 0 and nothing more is stored.
    Int64 Write(const void *aBuffer, Int64 aCount) override
    {
        const Int64 room = std::max<Int64>(0, 100 - Size());
        return TMemoryStream::Write(aBuffer, std::min(room, aCount));
    }
};

} // namespace

TEST_F(WinHTTPTest, PostWithHeadersAndBodyOnTheAddressPort)
{
    // The spaces around the name are there to be trimmed: the server and WinHTTPUserAgent() are
    // both expected to give "OrgAgent/1".
    SetWinHTTPUserAgentSource([] { return QStringLiteral("  OrgAgent/1  "); });
    TWinHTTP http;
    TMemoryStream body;
    body.WriteBytes("a=1&b=2");
    http.UserRequest().init(QStringLiteral("POST"), {QStringLiteral("X-Test: yes")}, &body);
    TMemoryStream out;
    // Starts at a value that is not a success, so the check for 0 below shows that Get wrote it.
    int error = -5;
    ASSERT_TRUE(http.Get(Url(QStringLiteral("/echo?q=1")), &out, error)) << http.ErrorText().toStdString();
    EXPECT_EQ(error, 0);
    EXPECT_EQ(http.ResponseCode(), 200);
    // The no-cache field was not asked for by this test: the client adds that header itself.
    EXPECT_EQ(out.Bytes(), QByteArray("POST|/echo?q=1|yes|OrgAgent/1|no-cache|a=1&b=2"));
    EXPECT_EQ(http.UrlPort(), FServer->Port());
    EXPECT_EQ(http.ContentType(), QByteArray("text/plain"));
    EXPECT_TRUE(http.TotalSizeKnown());
    EXPECT_EQ(http.TotalSize(), out.Size());
    EXPECT_EQ(http.Headers().value(0), QStringLiteral("HTTP/1.1 200 OK"));
    EXPECT_EQ(WinHTTPUserAgent(), QStringLiteral("OrgAgent/1"));

    // The same client, a plain GET next: the method and body do not stick, the connection
    // is kept, and the body is appended to the stream.
    http.UserRequest().Clear();
    TMemoryStream second;
    ASSERT_TRUE(http.Get(Url(QStringLiteral("/echo")), &second, error));
    // The empty third field shows that the X-Test header of the first request was dropped by
    // Clear() along with its method and body.
    EXPECT_TRUE(second.Bytes().startsWith("GET|/echo||"));
    EXPECT_EQ(FServer->ConnectionCount(), 1);
}

TEST_F(WinHTTPTest, StatusCodesDecideTheResult)
{
    struct TCase { const char *Path; bool Ok; int Code; const char *Text; };
    // A 304 counts as success although it brings no body. For the failures the error text is the
    // reason phrase from the server's status line, which is why 500 gives Route's "Whatever".
    const TCase cases[] = {
        {"/status/200", true, 200, ""},
        {"/status/304", true, 304, ""},
        {"/status/404", false, 404, "Not Found"},
        {"/status/500", false, 500, "Whatever"},
    };
    TWinHTTP http;
    for (const TCase &c : cases) {
        TMemoryStream out;
        int error = 0;
        EXPECT_EQ(http.Get(Url(QString::fromLatin1(c.Path)), &out, error), c.Ok) << c.Path;
        EXPECT_EQ(http.ResponseCode(), c.Code) << c.Path;
        EXPECT_EQ(http.ErrorText(), QString::fromLatin1(c.Text)) << c.Path;
    }
}

TEST_F(WinHTTPTest, BodyShorterThanContentLengthFails)
{
    TWinHTTP http;
    TMemoryStream out;
    int error = 0;
    EXPECT_FALSE(http.Get(Url(QStringLiteral("/short")), &out, error));
    // The status line came through before the body broke off, so the code stays 200 on a failed
    // request. Callers have to go by the result of Get, not by the code alone.
    EXPECT_EQ(http.ResponseCode(), 200);
    EXPECT_FALSE(http.ErrorText().isEmpty());
}

TEST_F(WinHTTPTest, CancelDuringBodyKeepsWhatArrived)
{
    TWinHTTP http;
    std::vector<int> positions;
    // Runs inside Get, so the cancel comes from the transfer's own thread. It waits for the first
    // received bytes, so that the call made at position 0 is recorded and something is already in
    // the stream.
    http.FOnProgress = [&](TWinHTTP *aHttp) {
        positions.push_back(aHttp->progressPosition());
        if (aHttp->RcvedSize() > 0)
            aHttp->cancelByUser();
    };
    TMemoryStream out;
    int error = 0;
    EXPECT_FALSE(http.Get(Url(QStringLiteral("/stall")), &out, error));
    // A cancel by the user is reported as 499 in both places, replacing the 200 that the server
    // had sent.
    EXPECT_EQ(error, 499);
    EXPECT_EQ(http.ResponseCode(), 499);
    EXPECT_EQ(http.ErrorText(), QStringLiteral("Отменено пользователем"));
    EXPECT_GT(out.Size(), 0);
    EXPECT_LE(out.Size(), 3000);
    ASSERT_GE(positions.size(), 2u);
    EXPECT_EQ(positions.front(), 0); // before the body, with the size known
    // The position is a whole percentage of the announced size: with 3000 bytes stored, 3000 * 100
    // / 10000 gives 30.
    EXPECT_EQ(positions.back(), out.Size() * 100 / 10000);
}

TEST_F(WinHTTPTest, CancelFromAnotherThreadEndsAThreadedDownload)
{
    auto thread = std::make_unique<TWinHTTPThread>(Url(QStringLiteral("/stall")));
    // Atomic because the progress callback sets it on the download thread while this thread polls
    // it. The callback is installed before Start(), so it is not changed under a running transfer.
    std::atomic<bool> started{false};
    thread->WinHTTP()->FOnProgress = [&](TWinHTTP *aHttp) {
        if (aHttp->RcvedSize() > 0)
            started = true;
    };
    thread->Start();
    // Waits until body bytes have come in. As /stall never completes its body, the transfer is
    // still open when the cancel below is made, and the outcome does not depend on timing.
    while (!started)
        std::this_thread::yield();
    thread->WinHTTP()->cancelByUser();
    // The result and the response code are read only after the thread has ended, so they are
    // final.
    thread->WaitFor();
    EXPECT_TRUE(thread->Failed());
    EXPECT_EQ(thread->WinHTTP()->ResponseCode(), 499);
}

// Transfers stopped and cancelled from other threads at any moment: download threads freed
// right after their start, midway or after their end, and a shared client whose requests
// race cancels and disconnects from two other threads. Nothing touches a freed connection
// (the sanitizers watch), every stop ends its transfer, and the client works afterwards.
TEST_F(WinHTTPTest, StopAndCancelFromOtherThreadsAtAnyMoment)
{
    for (int i = 0; i < 48; ++i) {
        // Every eighth one waits for a server that stops sending: freeing it must not wait
        // for the rest of the body.
        const QString path = i % 8 == 0 ? QStringLiteral("/stall") : i % 2 ? QStringLiteral("/big") : QStringLiteral("/hello");
        auto thread = std::make_unique<TWinHTTPThread>(Url(path));
        thread->Start();
        // A repeatable spread of delays in place of random ones: i = 0 gives 0 yields, i = 1 gives
        // 1919 and i = 2 gives 838, so the threads are freed at very different stages.
        for (int spin = (i * 7919) % 3000; spin > 0; --spin)
            std::this_thread::yield();
        thread.reset();
    }

    TWinHTTP http;
    std::atomic<bool> done{false};
    std::atomic<int> finished{0};
    std::thread worker([&] {
        for (int i = 0; i < 40; ++i) {
            TMemoryStream out;
            int error = 0;
            // The result is ignored on purpose: whether a given request wins or loses against the
            // cancels is chance. What counts is that the call returns.
            http.Get(Url(i % 2 ? QStringLiteral("/big") : QStringLiteral("/hello")), &out, error);
            ++finished;
        }
        done = true;
    });
    std::thread canceller([&] {
        for (int n = 0; !done; ++n) {
            http.cancelByUser();
            for (int spin = n % 200; spin > 0; --spin)
                std::this_thread::yield();
        }
    });
    std::thread disconnector([&] {
        for (int n = 0; !done; ++n) {
            http.Disconnect();
            // Paced differently from the canceller (steps of 13 up to 300 against steps of 1 up to
            // 200), so the two calls keep meeting the transfer, and each other, at shifting
            // moments.
            for (int spin = (n * 13) % 300; spin > 0; --spin)
                std::this_thread::yield();
        }
    });
    // The worker has to be joined first, since it is the one that sets done, and the other two
    // loop until they see it.
    worker.join();
    canceller.join();
    disconnector.join();
    EXPECT_EQ(finished.load(), 40);

    // A cancel outside a transfer is reported at once; the next request starts afresh.
    http.cancelByUser();
    EXPECT_EQ(http.ResponseCode(), 499);
    EXPECT_EQ(http.ErrorText(), QStringLiteral("Отменено пользователем"));
    TMemoryStream out;
    int error = 0;
    EXPECT_TRUE(http.Get(Url(QStringLiteral("/hello")), &out, error));
    EXPECT_EQ(out.Bytes(), QByteArray("hello"));
}

// A stop that arrives before the thread's transfer has begun still ends it.
TEST_F(WinHTTPTest, StopTokenEndsATransferThatHasNotBegun)
{
    std::atomic<bool> stop{true};
    TWinHTTP http;
    // The client keeps the address and reads the flag again for later requests, as the second Get
    // shows, so the flag has to outlive its use here.
    http.SetStopToken(&stop);
    TMemoryStream out;
    int error = 0;
    EXPECT_FALSE(http.Get(Url(QStringLiteral("/hello")), &out, error));
    // The request was ended before anything reached the server, not merely reported as failed
    // afterwards.
    EXPECT_EQ(FServer->RequestCount(), 0);
    stop = false;
    // Lowering the flag is enough to make the same client usable again: the earlier stop is not
    // remembered.
    EXPECT_TRUE(http.Get(Url(QStringLiteral("/hello")), &out, error));
    http.SetStopToken(nullptr);
}

// A server that sends a byte now and then, one that sends its headers and then nothing, and
// one that takes the connection and says nothing: each request ends at its deadline with
// that text (the clock here moves 20 s at every look), however the stall time is set.
TEST_F(WinHTTPTest, EveryRequestEndsAtItsDeadline)
{
    // Listens but never accepts. The kernel still completes the connection from the backlog, so
    // the client connects and then waits for an answer that does not come.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    // The address was bound with port 0, which lets the kernel choose a free one. This reads the
    // chosen port back into the structure for the address in the table below.
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr *>(&a), &len), 0);
    const kyttest::TScopeExit closeSilent([silent] { ::close(silent); });
    std::atomic<UInt64> now{1000000};
    // Each look returns the old value and moves the clock on by 20000 ms, so a deadline of minutes
    // passes after a few looks. It is atomic because the request thread reads the clock too.
    SetTickCountOverride([&now] { return now.fetch_add(20000); });
    // The override refers to the local clock, so it must be removed before that goes away. Being
    // declared after it, this guard runs first, also when an assertion leaves the test early.
    const kyttest::TScopeExit restore([] { SetTickCountOverride(nullptr); });
    struct TCase
    {
        const char *Name;
        QString Url;
        long StallSeconds;
    } const cases[] = {
        {"a byte now and then", Url(QStringLiteral("/drip")), 0},
        {"a byte now and then, with a stall time", Url(QStringLiteral("/drip")), 30},
        {"headers and then nothing", Url(QStringLiteral("/headers-only")), 0},
        {"a server that says nothing", QStringLiteral("http://127.0.0.1:%1/").arg(ntohs(a.sin_port)), 0},
    };
    for (const TCase &c : cases) {
        TWinHTTP http;
        http.FStallTimeoutSec = c.StallSeconds;
        TMemoryStream out;
        int error = 0;
        std::atomic<bool> done{false};
        // Starts as true so that the expected false can only come from Get. It is a plain
        // variable, written by the request thread and read here only after the join.
        bool ok = true;
        std::thread request([&] {
            ok = http.Get(c.Url, &out, error);
            done = true;
        });
        const bool ended = kyttest::WaitUntil([&] { return done.load(); }, 20000);
        // If the deadline failed to work, the cancel lets the join below return, and the test
        // reports a failure instead of hanging.
        if (!ended)
            http.cancelByUser();
        request.join();
        EXPECT_TRUE(ended) << c.Name;
        EXPECT_FALSE(ok) << c.Name;
        // Only the beginning is compared, since the number of seconds that follows depends on how
        // often the clock was looked at.
        EXPECT_TRUE(http.ErrorText().startsWith(QStringLiteral("Сервер не ответил вовремя: запрос прерван через ")))
            << c.Name << ": " << http.ErrorText().toStdString();
    }
}

// A transfer that keeps moving at a usual speed is not held to the plain deadline: it earns
// a second for every 16 KB.
TEST_F(WinHTTPTest, ALargeTransferEarnsTimeByWhatItMoves)
{
    std::atomic<UInt64> now{1000000};
    TWinHTTP http;
    // Far below what the transfer takes on this clock. With blocks of 16 KB there are about 13
    // progress calls, or 6.5 s, so the request succeeds only through the time it earns: 200000
    // bytes are worth about 12 s.
    http.FDeadlineSec = 1;
    // A block of 16 KB or more arrives at every look of the clock, which moves half a second.
    http.FOnProgress = [&now](TWinHTTP *) { now += 500; };
    SetTickCountOverride([&now] { return now.load(); });
    const kyttest::TScopeExit restore([] { SetTickCountOverride(nullptr); });
    TMemoryStream out;
    int error = 0;
    EXPECT_TRUE(http.Get(Url(QStringLiteral("/big")), &out, error)) << http.ErrorText().toStdString();
    EXPECT_EQ(out.Size(), 200000);
}

// Beside the deadline a request keeps a floor rate: one whose answer comes at 1 KB a second
// ends after its first half minute (at 1 KB/s the deadline alone would hold it over two
// minutes), one at 6 KB a second runs to its end. The clock here is what the answer has
// moved at that rate.
TEST_F(WinHTTPTest, ASlowAnswerEndsAtTheFloorRate)
{
    struct TCase
    {
        Int64 BytesPerSecond;
        bool Ends;
    } const cases[] = {{1024, true}, {6 * 1024, false}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.BytesPerSecond);
        TWinHTTP http;
        std::atomic<UInt64> looks{0};
        // Turns bytes received into milliseconds at the given rate: at 1024 a second, 30720 bytes
        // put the clock 30000 ms on. The count of looks adds 1 ms each time, so the clock still
        // moves when no bytes arrive.
        SetTickCountOverride([&] { return 1000000 + static_cast<UInt64>(http.RcvedSize() * 1000 / c.BytesPerSecond) + looks++; });
        const kyttest::TScopeExit restore([] { SetTickCountOverride(nullptr); });
        TMemoryStream out;
        int error = 0;
        const bool ok = http.Get(Url(QStringLiteral("/big")), &out, error);
        EXPECT_EQ(ok, !c.Ends) << http.ErrorText().toStdString();
        // At 6 KB a second the 200000 bytes last about 32.5 s, just past the first half minute, so
        // this case also goes through the point where the slow one is stopped.
        if (!c.Ends) {
            EXPECT_EQ(out.Size(), 200000);
            continue;
        }
        const QString prefix = QStringLiteral("Сервер не ответил вовремя: запрос прерван через ");
        ASSERT_TRUE(http.ErrorText().startsWith(prefix)) << http.ErrorText().toStdString();
        // Takes the word between the known beginning and the next space: a text going on with "31
        // " gives 31.
        const int seconds = http.ErrorText().mid(prefix.size()).section(QLatin1Char(' '), 0, 0).toInt();
        EXPECT_GE(seconds, 30);
        EXPECT_LT(seconds, 60);
        // The clock is tied to the bytes, so ending before 60 s at 1024 bytes a second means fewer
        // than 60 * 1024 bytes stored.
        EXPECT_LT(out.Size(), 60 * 1024);
    }
}

TEST_F(WinHTTPTest, StreamTakingFewerBytesGivesErrorCodeOne)
{
    TWinHTTP http;
    TSmallStream out;
    int error = 0;
    EXPECT_FALSE(http.Get(Url(QStringLiteral("/big")), &out, error));
    // A failure to store the answer has its own code, apart from the 499 of a cancel. The 100
    // bytes the stream did accept stay in it.
    EXPECT_EQ(error, 1);
    EXPECT_EQ(out.Size(), 100);
    EXPECT_EQ(http.ErrorText(), QStringLiteral("Не удалось сохранить ответ сервера"));
}

TEST_F(WinHTTPTest, CertificateAndHostNameAreChecked)
{
    TWinHTTP http;
    TMemoryStream out;
    int error = 0;
    // Name mismatch: the certificate names localhost only.
    EXPECT_FALSE(http.Get(Url(QStringLiteral("/"), QStringLiteral("127.0.0.1")), &out, error));
    // Untrusted: another certificate is trusted instead.
    SetWinHTTPTrustedCertificates(TTestCertificate::MakeSelfSigned({QStringLiteral("localhost")}, {}).CertPem);
    TWinHTTP other;
    EXPECT_FALSE(other.Get(Url(QStringLiteral("/")), &out, error));
    EXPECT_FALSE(other.ErrorText().isEmpty());
    EXPECT_EQ(out.Size(), 0);
    // Both refusals happen during the TLS handshake, before the client has sent a request, so
    // nothing of the address path or headers reached the server.
    EXPECT_EQ(FServer->RequestCount(), 0);
}

TEST_F(WinHTTPTest, RedirectFromHttpsToHttpIsRefused)
{
    TTestHttpServer plain(Route);
    // Started before its port is read, because the port goes into the Location header that the
    // redirecting server sends.
    plain.Start();
    const QByteArray plainUrl = "http://localhost:" + QByteArray::number(plain.Port()) + "/";
    TTestHttpServer redirecting([&](const TTestHttpRequest &, TTestHttpResponse &aResp) {
        aResp.Status = 302;
        aResp.Reason = "Found";
        aResp.AddHeader("Location", plainUrl);
    }, &Cert());
    redirecting.Start();
    TWinHTTP http;
    TMemoryStream out;
    int error = 0;
    EXPECT_FALSE(http.Get(QStringLiteral("https://localhost:%1/").arg(redirecting.Port()), &out, error));
    EXPECT_EQ(http.ErrorText(), QStringLiteral("Переадресация с https на http запрещена"));
    // The refusal comes before the target is contacted: nothing was sent over plain http.
    EXPECT_EQ(plain.RequestCount(), 0);

    // The other way round is followed.
    TTestHttpServer upgrading([&](const TTestHttpRequest &, TTestHttpResponse &aResp) {
        aResp.Status = 301;
        aResp.Reason = "Moved";
        aResp.AddHeader("Location", Url(QStringLiteral("/echo")).toUtf8());
    });
    upgrading.Start();
    TMemoryStream out2;
    EXPECT_TRUE(http.Get(QStringLiteral("http://localhost:%1/").arg(upgrading.Port()), &out2, error));
    EXPECT_TRUE(out2.Bytes().startsWith("GET|/echo|"));
}

TEST_F(WinHTTPTest, AddressErrorsHaveTheirTexts)
{
    struct TCase { QString Url; QString Text; };
    const TCase cases[] = {
        {QString(), QStringLiteral("Не задан Url")},
        {QStringLiteral("ftp://localhost/a"), QStringLiteral("Не удалось разобрать Url")},
        {QStringLiteral("file:///etc/passwd"), QStringLiteral("Не удалось разобрать Url")},
        {QStringLiteral("http:///path"), QStringLiteral("Не задан Host")},
    };
    for (const TCase &c : cases) {
        TWinHTTP http;
        TMemoryStream out;
        int error = 0;
        EXPECT_FALSE(http.Get(c.Url, &out, error)) << c.Url.toStdString();
        EXPECT_EQ(http.ErrorText(), c.Text) << c.Url.toStdString();
    }
}

TEST_F(WinHTTPTest, ThroughEachKindOfProxy)
{
    struct TCase { TTestProxyKind Kind; TProxyType Type; };
    const TCase cases[] = {{TTestProxyKind::Socks4, ptSocks4}, {TTestProxyKind::Socks5, ptSocks5}, {TTestProxyKind::HttpConnect, ptHTTPS}};
    for (const TCase &c : cases) {
        TTestProxyOptions opt;
        opt.Kind = c.Kind;
        TTestProxy proxy(opt);
        proxy.Start();
        TWinHTTP http;
        http.FProxyServer = QStringLiteral("127.0.0.1");
        http.FProxyPort = proxy.Port();
        http.FProxyType = c.Type;
        TMemoryStream out;
        int error = 0;
        EXPECT_TRUE(http.Get(Url(QStringLiteral("/echo")), &out, error)) << int(c.Type) << http.ErrorText().toStdString();
        // The server is also reachable directly, so a successful Get proves little. One tunnel at
        // the proxy shows that the client really went through it.
        EXPECT_EQ(proxy.TunnelCount(), 1) << int(c.Type);
    }
}

TEST_F(WinHTTPTest, SocksProxyWithUserAndPassword)
{
    TTestProxyOptions opt;
    opt.Kind = TTestProxyKind::Socks5;
    opt.Auth = TTestProxyAuth::UserPassword;
    opt.User = "u";
    opt.Password = "p";
    TTestProxy proxy(opt);
    proxy.Start();
    TWinHTTP http;
    http.FProxyServer = QStringLiteral("127.0.0.1");
    http.FProxyPort = proxy.Port();
    http.FProxyType = ptSocks5;
    // These have to equal the pair given to the proxy above, which asks for them in the SOCKS5
    // exchange, before the tunnel to the server exists.
    http.FProxyUser = QStringLiteral("u");
    http.FProxyPasswd = QStringLiteral("p");
    TMemoryStream out;
    int error = 0;
    EXPECT_TRUE(http.Get(Url(QStringLiteral("/")), &out, error)) << http.ErrorText().toStdString();
}

TEST_F(WinHTTPTest, ProxyAsking407IsAnsweredOnce)
{
    for (TTestProxyAuth auth : {TTestProxyAuth::Basic, TTestProxyAuth::Digest}) {
        TTestProxyOptions opt;
        opt.Kind = TTestProxyKind::HttpConnect;
        opt.Auth = auth;
        opt.User = "pu";
        opt.Password = "pp";
        TTestProxy proxy(opt);
        proxy.Start();

        TWinHTTP http;
        // The proxy type is left at its default here, unlike in the SOCKS tests, so that default
        // has to work with an HTTP CONNECT proxy.
        http.FProxyServer = QStringLiteral("127.0.0.1");
        http.FProxyPort = proxy.Port();
        TMemoryStream out;
        int error = 0;
        // Without credentials the 407 stands.
        EXPECT_FALSE(http.Get(Url(QStringLiteral("/")), &out, error));
        // The code and text are the proxy's own: no tunnel was opened, so the server had no part
        // in this answer.
        EXPECT_EQ(http.ResponseCode(), 407);
        EXPECT_EQ(http.ErrorText(), QStringLiteral("Proxy Authentication Required"));

        TWinHTTP withUser;
        withUser.FProxyServer = QStringLiteral("127.0.0.1");
        withUser.FProxyPort = proxy.Port();
        withUser.FProxyUser = QStringLiteral("pu");
        withUser.FProxyPasswd = QStringLiteral("pp");
        // The proxy has already counted the requests of the client without credentials, so only
        // the difference from here on belongs to the second client.
        const qsizetype before = proxy.HttpRequests().size();
        EXPECT_TRUE(withUser.Get(Url(QStringLiteral("/")), &out, error)) << withUser.ErrorText().toStdString();
        // The stream is the one used by the refused request, so an exact "hello" also shows that
        // nothing from a 407 answer was written into it.
        EXPECT_EQ(out.Bytes(), QByteArray("hello"));
        if (auth == TTestProxyAuth::Basic) {
            // One request without credentials that draws the 407, then one with them. The count is
            // checked for Basic only.
            EXPECT_EQ(proxy.HttpRequests().size() - before, 2);
        }
    }
}

TEST_F(WinHTTPTest, GetStrDecodesByTheContentTypeCharset)
{
    TWinHTTP http;
    // The three answers carry the same word in different bytes or with different headers, so equal
    // text means that each was decoded by its own rule.
    for (const char *path : {"/utf8", "/cp1251", "/nocharset"}) {
        QString text;
        EXPECT_TRUE(http.GetStr(Url(QString::fromLatin1(path)), text)) << path;
        EXPECT_EQ(text, QStringLiteral("Привет")) << path;
    }
}

// Needs neither the server nor the service set, so it stands outside the fixture.
TEST(WinHTTPPlain, ProgressPositionAndFormEncoding)
{
    TWinHTTP http;
    // A client that has made no request yet reports 15, not 0. The 0 seen in the cancel test
    // belongs to a transfer whose size is already known.
    EXPECT_EQ(http.progressPosition(), 15);
    EXPECT_EQ(HttpEncodeAnsi("a b&c"), QByteArray("a+b%26c"));
    // Letters, digits and the underscore pass through, while "-" and "." are escaped too. The byte
    // C0 is written as it stands, in upper-case hex, with no conversion to UTF-8 first.
    EXPECT_EQ(HttpEncodeAnsi("A_z9-.\xC0"), QByteArray("A_z9%2D%2E%C0"));
}

TEST(WinHTTPPlain, UserRequestMethod)
{
    TUserRequest r;
    EXPECT_EQ(r.PlatformMethod(), QString());
    r.init(QStringLiteral("GET"), {}, nullptr);
    // An explicit GET gives the same empty string as a request that was never set up, so callers
    // cannot tell the two apart. Other methods, such as PUT, come back by name.
    EXPECT_EQ(r.PlatformMethod(), QString());
    r.init(QStringLiteral("PUT"), {}, nullptr);
    EXPECT_EQ(r.PlatformMethod(), QStringLiteral("PUT"));
}
