// The client's SOCKS and HTTP CONNECT code against the loopback test proxies.
#include "platform/HttpProxyTunnel.h"
#include "platform/TcpClient.h"
#include "tests/platform/LoopbackSocket.h"
#include "tools/testproxy/TestProxy.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

using looptest::TFd;
using looptest::TListener;

namespace {

// Every case starts a proxy on loopback, usually opens a listener as the target, and points a
// client at the proxy. SOCKS is negotiated inside the client's Connect from its SocksInfo, while
// HTTP CONNECT goes through OpenHttpProxyTunnel with a request struct. An opened tunnel is proved
// by sending bytes both ways through it; a refusal is judged by the exception or status, by the
// client being left disconnected, and often by the proxy's own counters. Options have to be
// complete before the proxy starts, and its port is read after that.
QByteArray Md5Hex(const QString &aText)
{
    // The hex text is lower case, and Digest depends on that, because the inner hashes are hashed
    // again as text and not as raw bytes.
    return QCryptographicHash::hash(aText.toUtf8(), QCryptographicHash::Md5).toHex();
}

// RFC 2617 response with qop=auth, written independently of the proxy's check.
QString DigestResponse(const QString &aUser, const QString &aRealm, const QString &aPassword, const QString &aMethod,
                       const QString &aUri, const QString &aNonce, const QString &aNc, const QString &aCnonce)
{
    const QByteArray ha1 = Md5Hex(aUser + ':' + aRealm + ':' + aPassword);
    const QByteArray ha2 = Md5Hex(aMethod + ':' + aUri);
    return QString::fromLatin1(Md5Hex(QString::fromLatin1(ha1) + ':' + aNonce + ':' + aNc + ':' + aCnonce + ":auth:" +
                                      QString::fromLatin1(ha2)));
}

// A stand-in for the program's Digest builder: answers the first two tries.
bool StandInDigest(const QString &aChallenge, const QString &aUser, const QString &aPassword, const QString &aMethod,
                   const QString &aUri, int &aAttempt, QString &aAnswer)
{
    // Attempts 0 and 1 are answered and 2 is given up. The function only reads the counter,
    // although it comes by reference, so the caller has to advance it between challenges.
    if (aAttempt > 1)
        return false;
    QMap<QString, QString> p;
    // A value may be quoted or bare: realm="a b" fills group 2, and qop=auth fills group 3. The
    // scheme word has no equals sign after it and is passed over.
    static const QRegularExpression param(QStringLiteral("(\\w+)=(?:\"([^\"]*)\"|([^,\\s]*))"));
    for (auto it = param.globalMatch(aChallenge); it.hasNext();) {
        const auto m = it.next();
        // Names are lowered so that Realm and realm meet under one key. The null test, unlike a
        // test for empty, keeps a quoted empty value such as opaque="" from falling through to
        // group 3.
        p.insert(m.captured(1).toLower(), m.captured(2).isNull() ? m.captured(3) : m.captured(2));
    }
    // The counter is static and runs on over all cases in the process, so each answer carries a
    // new nc, padded to eight digits: 00000001, then 00000002.
    static int count = 0;
    const QString nc = QStringLiteral("%1").arg(++count, 8, 10, QLatin1Char('0'));
    const QString cnonce = QStringLiteral("0a4f113b");
    // The nc and cnonce written here must be the very ones that went into the hash, or the proxy
    // would compute another response. Passing all values to one arg call fills the places in a
    // single pass, so a percent sign inside a realm or nonce is not taken for a placeholder.
    aAnswer = QStringLiteral("Digest username=\"%1\", realm=\"%2\", nonce=\"%3\", uri=\"%4\", response=\"%5\", "
                             "qop=auth, nc=%6, cnonce=\"%7\", opaque=\"%8\"")
                  .arg(aUser, p.value("realm"), p.value("nonce"), aUri,
                       DigestResponse(aUser, p.value("realm"), aPassword, aMethod, aUri, p.value("nonce"), nc, cnonce),
                       nc, cnonce, p.value("opaque"));
    return true;
}

// The caller must hold the returned pointer for as long as its client uses the proxy; dropping it
// destroys the proxy.
std::unique_ptr<TTestProxy> StartProxy(const TTestProxyOptions &aOptions)
{
    auto proxy = std::make_unique<TTestProxy>(aOptions);
    proxy->Start();
    return proxy;
}

// Sets up the client but does not connect, so it has to run before Connect. Authentication is
// switched on by a non-empty user name alone: the case with missing credentials relies on this,
// and a password without a user does not turn it on.
TIdTCPClient &UseSocks(TIdTCPClient &aClient, TSocksVersion aVersion, quint16 aPort, const QString &aUser = QString(),
                       const QString &aPassword = QString())
{
    aClient.SocksInfo.Version = aVersion;
    aClient.SocksInfo.Host = QStringLiteral("127.0.0.1");
    aClient.SocksInfo.Port = aPort;
    aClient.SocksInfo.Authentication = !aUser.isEmpty();
    aClient.SocksInfo.Username = aUser;
    aClient.SocksInfo.Password = aPassword;
    return aClient;
}

// Bytes go both ways between the client and the target's side of the tunnel.
void ExpectTunnelWorks(TIdTCPClient &aClient, TListener &aTarget)
{
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller's later
    // checks still run. ASSERT also requires the helper to return void.
    ASSERT_TRUE(aClient.Connected());
    // The connection accepted here is the one the proxy opened, as the client itself only dialled
    // the proxy.
    TFd target(aTarget.Accept());
    ASSERT_GE(target.Fd, 0);
    aClient.Write(QByteArray("hello target"));
    // Both greetings are 12 bytes long. Reading exactly that many and comparing them would also
    // show handshake bytes left over in front of the payload.
    EXPECT_EQ(looptest::RecvExactly(target.Fd, 12), "hello target");
    ASSERT_TRUE(looptest::SendAll(target.Fd, "hello client"));
    EXPECT_EQ(aClient.ReadExact(12, 5000), "hello client");
}

// Fills in a request without credentials; tests that need them set UseAuth, the user and the
// password afterwards.
THttpTunnelRequest HttpRequest(quint16 aProxyPort, quint16 aTargetPort, QStringList *aLog)
{
    THttpTunnelRequest request;
    request.Proxy.Host = QStringLiteral("127.0.0.1");
    request.Proxy.Port = aProxyPort;
    request.TargetHost = QStringLiteral("127.0.0.1");
    request.TargetPort = aTargetPort;
    request.ServerName = QStringLiteral("srv1");
    // The lambda keeps the bare pointer, so the list has to outlive every use of the request.
    request.OnLog = [aLog](const QString &aLine) { aLog->append(aLine); };
    return request;
}

} // namespace

TEST(TestProxy, StandInDigestMatchesTheRfc2617Example)
{
    // Ties the helper to a published result. Without it, an error made alike in the helper and in
    // the proxy's check would let the Digest tests below pass.
    EXPECT_EQ(DigestResponse(QStringLiteral("Mufasa"), QStringLiteral("testrealm@host.com"),
                             QStringLiteral("Circle Of Life"), QStringLiteral("GET"), QStringLiteral("/dir/index.html"),
                             QStringLiteral("dcd98b7102dd2f0e8b11d0f600bfb0c093"), QStringLiteral("00000001"),
                             QStringLiteral("0a4f113b")),
              QStringLiteral("6629fae49393a05397450978507c4ef1"));
}

TEST(TestProxy, Socks5WithAndWithoutUserAndPassword)
{
    struct TCase
    {
        const char *Name;
        TTestProxyAuth ProxyAuth;
        TTestProxyFault Fault;
        QString User, Password;
        int Code; // 0: the tunnel opens
        QString Text;
    };
    // The last row gives the right credentials, so its refusal can come only from the fault. The
    // two rows above it differ in whether the user name is wrong-passworded or absent altogether,
    // which the proxy refuses at different steps.
    const QList<TCase> cases = {
        {"no authentication", TTestProxyAuth::None, TTestProxyFault::None, {}, {}, 0, {}},
        {"user and password", TTestProxyAuth::UserPassword, TTestProxyFault::None, "анна", "p@ss", 0, {}},
        {"wrong password", TTestProxyAuth::UserPassword, TTestProxyFault::None, "анна", "nope", 10,
         "refused the user name or password"},
        {"credentials missing", TTestProxyAuth::UserPassword, TTestProxyFault::None, {}, {}, 10,
         "requires authentication"},
        {"proxy refuses every method", TTestProxyAuth::UserPassword, TTestProxyFault::RefuseAuth, "анна", "p@ss", 10,
         "none of the offered"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TTestProxyOptions options;
        options.Kind = TTestProxyKind::Socks5;
        options.Auth = c.ProxyAuth;
        // The proxy holds the name as bytes while the client is given a QString. The row passes
        // only if the client sends UTF-8, here eight bytes for four letters.
        options.User = QStringLiteral("анна").toUtf8();
        options.Password = "p@ss";
        options.Fault = c.Fault;
        // A new proxy for each row makes its tunnel count start from zero, so the expected 1 or 0
        // belongs to this row alone.
        auto proxy = StartProxy(options);
        TListener target;
        TIdTCPClient client;
        UseSocks(client, svSocks5, proxy->Port(), c.User, c.Password);
        if (c.Code == 0) {
            client.Connect(QStringLiteral("127.0.0.1"), target.Port);
            ExpectTunnelWorks(client, target);
            EXPECT_EQ(proxy->TunnelCount(), 1);
            continue;
        }
        try {
            client.Connect(QStringLiteral("127.0.0.1"), target.Port);
            // ADD_FAILURE records the error and goes on, so the checks after the catch still show
            // what state the client was left in.
            ADD_FAILURE() << "connected";
        } catch (const ESocksError &e) {
            EXPECT_EQ(e.Code(), c.Code);
            // Three rows share code 10, and only the text tells them apart.
            EXPECT_TRUE(e.Message().contains(c.Text)) << e.Message().toStdString();
        }
        EXPECT_FALSE(client.Connected());
        EXPECT_EQ(proxy->TunnelCount(), 0);
    }
}

TEST(TestProxy, Socks5AddressesTargetsByNameIPv4AndIPv6)
{
    TTestProxyOptions options;
    options.Kind = TTestProxyKind::Socks5;
    auto proxy = StartProxy(options);
    for (const char *host : {"localhost", "127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        TListener target(std::strcmp(host, "::1") == 0 ? "::1" : "127.0.0.1");
        if (!target.Ok())
            continue; // no IPv6 loopback here
        TIdTCPClient client;
        UseSocks(client, svSocks5, proxy->Port());
        client.Connect(QString::fromLatin1(host), target.Port);
        ExpectTunnelWorks(client, target);
    }
}

TEST(TestProxy, Socks5RefusalsCarryTheReplyCode)
{
    TTestProxyOptions options;
    options.Kind = TTestProxyKind::Socks5;
    auto proxy = StartProxy(options);
    struct TCase
    {
        QString Host;
        quint16 Port;
        // The SOCKS5 reply byte, which the client passes on unchanged as the exception's code: 5
        // for a refused connection, 2 for a target that the rules forbid.
        int Code;
    };
    // 192.0.2.1 is a documentation address: the proxy only ever forwards to loopback, so it
    // refuses by rule without sending anything there.
    for (const TCase &c : {TCase{QStringLiteral("127.0.0.1"), looptest::ClosedPort(), 5},
                           TCase{QStringLiteral("192.0.2.1"), 80, 2}}) {
        SCOPED_TRACE(c.Host.toStdString());
        TIdTCPClient client;
        UseSocks(client, svSocks5, proxy->Port());
        try {
            client.Connect(c.Host, c.Port);
            ADD_FAILURE() << "connected";
        } catch (const ESocksError &e) {
            EXPECT_EQ(e.Code(), c.Code);
            // The number has to be in the text as well, as "(reply 5)" for the closed port, so a
            // user's report names the cause.
            EXPECT_TRUE(e.Message().contains(QStringLiteral("(reply %1)").arg(c.Code))) << e.Message().toStdString();
        }
        EXPECT_FALSE(client.Connected());
    }
}

TEST(TestProxy, Socks4And4a)
{
    struct TCase
    {
        const char *Name;
        TSocksVersion Version;
        QString Host;
        QString User;
        bool TargetListens;
        int Code; // 0: the tunnel opens
    };
    // Plain SOCKS4 can carry only an IPv4 address, so the client must resolve localhost itself in
    // the second row; 4a sends the name on, and the proxy resolves it. The last two rows tell a
    // rejected user id, 93, from a target that could not be reached, 91.
    const QList<TCase> cases = {
        {"address and user id", svSocks4, "127.0.0.1", "ivan", true, 0},
        {"name resolved here", svSocks4, "localhost", "ivan", true, 0},
        {"name resolved by the proxy", svSocks4A, "localhost", "ivan", true, 0},
        {"wrong user id", svSocks4, "127.0.0.1", "petr", true, 93},
        {"target down", svSocks4, "127.0.0.1", "ivan", false, 91},
    };
    // One proxy serves all rows, so a refused row must not spoil the proxy for the next client.
    // Its tunnel count would add up over the rows and is not checked here.
    TTestProxyOptions options;
    options.Kind = TTestProxyKind::Socks4;
    options.Auth = TTestProxyAuth::UserPassword;
    options.User = "ivan";
    auto proxy = StartProxy(options);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TListener target;
        // The listener exists in every row, but the row with the target down is sent to a closed
        // port instead.
        const quint16 port = c.TargetListens ? target.Port : looptest::ClosedPort();
        TIdTCPClient client;
        // SOCKS4 has a field for the user id and none for a password. One is given all the same to
        // show that it does not disturb the handshake.
        UseSocks(client, c.Version, proxy->Port(), c.User, QStringLiteral("unused"));
        if (c.Code == 0) {
            client.Connect(c.Host, port);
            ExpectTunnelWorks(client, target);
            continue;
        }
        try {
            client.Connect(c.Host, port);
            ADD_FAILURE() << "connected";
        } catch (const ESocksError &e) {
            EXPECT_EQ(e.Code(), c.Code);
        }
        EXPECT_FALSE(client.Connected());
    }
}

TEST(TestProxy, HandshakeFaultsGiveClearErrors)
{
    struct TCase
    {
        TTestProxyKind Kind;
        TTestProxyFault Fault;
        QString Text;
    };
    const QList<TCase> cases = {
        {TTestProxyKind::Socks5, TTestProxyFault::CloseMidHandshake, "The SOCKS5 proxy closed the connection during the handshake"},
        {TTestProxyKind::Socks5, TTestProxyFault::Stall, "The SOCKS5 proxy did not answer within 200 ms"},
        {TTestProxyKind::Socks4, TTestProxyFault::CloseMidHandshake, "The SOCKS4 proxy closed the connection during the handshake"},
        {TTestProxyKind::Socks4, TTestProxyFault::Stall, "The SOCKS4 proxy did not answer within 200 ms"},
        {TTestProxyKind::HttpConnect, TTestProxyFault::CloseMidHandshake,
         "The HTTP proxy closed the connection before it answered in full"},
        {TTestProxyKind::HttpConnect, TTestProxyFault::Stall, "The HTTP proxy did not answer within 200 ms"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        TTestProxyOptions options;
        options.Kind = c.Kind;
        options.Fault = c.Fault;
        auto proxy = StartProxy(options);
        TListener target;
        TIdTCPClient client;
        // A stall is told by the time limit; a close must come before any limit, also on a
        // busy machine where the proxy's thread waits for a core.
        client.ConnectTimeout = c.Fault == TTestProxyFault::Stall ? 200 : 20000;
        // The SOCKS and HTTP failures have no narrower type in common here, so both routes are
        // caught as ETcpClientError and compared by their full text.
        try {
            if (c.Kind == TTestProxyKind::HttpConnect) {
                QStringList log;
                OpenHttpProxyTunnel(client, HttpRequest(proxy->Port(), target.Port, &log));
            } else {
                UseSocks(client, c.Kind == TTestProxyKind::Socks5 ? svSocks5 : svSocks4, proxy->Port());
                client.Connect(QStringLiteral("127.0.0.1"), target.Port);
            }
            ADD_FAILURE() << "connected";
        } catch (const ETcpClientError &e) {
            // The 200 ms in the stall messages is the ConnectTimeout set above, so the limit must
            // cover the proxy's handshake and not just the TCP connection, which succeeds at once.
            EXPECT_EQ(e.Message(), c.Text);
        }
        EXPECT_FALSE(client.Connected());
    }
}

TEST(TestProxy, HttpConnectWithBasicAndDigest)
{
    struct TCase
    {
        const char *Name;
        TTestProxyAuth Auth;
        bool NtlmFirst;
        // How many CONNECT requests the proxy must have seen. With authentication it is 2, the
        // first bare and the second answering the 407; without a challenge it is 1. Credentials
        // are therefore not sent before the proxy asks.
        int Requests;
    };
    const QList<TCase> cases = {
        {"basic", TTestProxyAuth::Basic, false, 2},
        {"digest", TTestProxyAuth::Digest, false, 2},
        {"digest after an unknown scheme", TTestProxyAuth::Digest, true, 2},
        {"no authentication asked", TTestProxyAuth::None, false, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TTestProxyOptions options;
        options.Kind = TTestProxyKind::HttpConnect;
        options.Auth = c.Auth;
        options.User = "john";
        options.Password = "Circle Of Life";
        // The client has to pass over a scheme it does not know and still find Digest among the
        // offers. Giving up at the first one would fail the third row.
        options.OfferNtlmFirst = c.NtlmFirst;
        auto proxy = StartProxy(options);
        TListener target;
        QStringList log;
        auto request = HttpRequest(proxy->Port(), target.Port, &log);
        request.Proxy.UseAuth = true;
        request.Proxy.User = QStringLiteral("john");
        request.Proxy.Password = QStringLiteral("Circle Of Life");
        request.DigestAuthorizer = StandInDigest;
        TIdTCPClient client;
        EXPECT_EQ(OpenHttpProxyTunnel(client, request), 200);
        ExpectTunnelWorks(client, target);
        EXPECT_EQ(proxy->HttpRequests().size(), c.Requests);
        EXPECT_EQ(proxy->TunnelCount(), 1);
        // The log may be shown or stored, so neither the password nor the Digest header may get
        // into it. "Circle" stands for the first and "username" for the second.
        const QString all = log.join(QLatin1Char('\n'));
        EXPECT_FALSE(all.contains(QStringLiteral("Circle"))) << all.toStdString();
        EXPECT_FALSE(all.contains(QStringLiteral("username"))) << all.toStdString();
    }
}

TEST(TestProxy, HttpConnectWithWrongCredentialsFailsClearly)
{
    struct TCase
    {
        const char *Name;
        TTestProxyAuth Auth;
        TTestProxyFault Fault;
        QString Password;
        int Requests;
    };
    // Basic is tried once; a Digest answer twice (the builder gives up on the third challenge).
    const QList<TCase> cases = {
        {"basic", TTestProxyAuth::Basic, TTestProxyFault::None, "wrong", 2},
        {"digest", TTestProxyAuth::Digest, TTestProxyFault::None, "wrong", 3},
        {"proxy refuses everyone", TTestProxyAuth::Basic, TTestProxyFault::RefuseAuth, "Circle Of Life", 2},
    };
    // The counts include the first request without credentials: 1 + 1 = 2 for Basic and 1 + 2 = 3
    // for Digest, where StandInDigest declines once the attempt counter reaches 2.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TTestProxyOptions options;
        options.Kind = TTestProxyKind::HttpConnect;
        options.Auth = c.Auth;
        options.Fault = c.Fault;
        options.User = "john";
        options.Password = "Circle Of Life";
        options.ChunkedRefusal = true;
        auto proxy = StartProxy(options);
        TListener target;
        QStringList log;
        auto request = HttpRequest(proxy->Port(), target.Port, &log);
        request.Proxy.UseAuth = true;
        request.Proxy.User = QStringLiteral("john");
        request.Proxy.Password = c.Password;
        request.DigestAuthorizer = StandInDigest;
        TIdTCPClient client;
        try {
            OpenHttpProxyTunnel(client, request);
            ADD_FAILURE() << "tunnel opened";
        } catch (const EHttpProxyError &e) {
            // Credentials that were sent and refused end in an exception that carries the status,
            // unlike the next test, where none are configured.
            EXPECT_EQ(e.Status(), 407);
            EXPECT_EQ(e.Message(), QStringLiteral("407 Proxy Authentication Required"));
        }
        EXPECT_FALSE(client.Connected());
        EXPECT_EQ(proxy->HttpRequests().size(), c.Requests);
        EXPECT_EQ(proxy->TunnelCount(), 0);
    }
}

TEST(TestProxy, HttpConnectWithoutConfiguredCredentialsReports407)
{
    TTestProxyOptions options;
    options.Kind = TTestProxyKind::HttpConnect;
    options.Auth = TTestProxyAuth::Digest;
    options.User = "john";
    options.Password = "pw";
    auto proxy = StartProxy(options);
    TListener target;
    QStringList log;
    TIdTCPClient client;
    // Without UseAuth the 407 comes back as the return value and nothing is thrown. A caller has
    // to check the result as well as catch exceptions.
    EXPECT_EQ(OpenHttpProxyTunnel(client, HttpRequest(proxy->Port(), target.Port, &log)), 407);
    EXPECT_FALSE(client.Connected());
    // A single request shows that the client did not repeat itself when it had nothing to answer
    // the challenge with.
    EXPECT_EQ(proxy->HttpRequests().size(), 1);
}

TEST(TestProxy, HttpConnectToAForeignAddressIsRefused)
{
    TTestProxyOptions options;
    options.Kind = TTestProxyKind::HttpConnect;
    auto proxy = StartProxy(options);
    QStringList log;
    auto request = HttpRequest(proxy->Port(), 443, &log);
    // Replaces the loopback host set by the helper. There is no listener in this test, because the
    // proxy must refuse before it connects anywhere.
    request.TargetHost = QStringLiteral("192.0.2.1");
    TIdTCPClient client;
    try {
        OpenHttpProxyTunnel(client, request);
        // FAIL leaves the test at once, which is enough here as nothing is checked after the
        // catch.
        FAIL() << "tunnel opened";
    } catch (const EHttpProxyError &e) {
        // A forbidden target arrives as the same exception type as refused credentials, so the
        // status is what separates 403 from 407.
        EXPECT_EQ(e.Status(), 403);
    }
}
