/*
 * Runs OpenHttpProxyTunnel against a scripted proxy on the loopback interface and checks the bytes
 * sent, the log lines and the outcome. Each test hands the proxy its answers, builds a request
 * with MakeRequest and opens the tunnel from the test's thread while the proxy serves on its own.
 * A tunnel that opens returns 200, a challenge without complete credentials returns 407, and other
 * failures raise EHttpProxyError. The requests are read only after the proxy's thread has been
 * joined, so a test disconnects its client first.
 */
#include "platform/HttpProxyTunnel.h"
#include "tests/platform/LoopbackSocket.h"

#include <gtest/gtest.h>

#include <thread>

using looptest::TFd;
using looptest::TListener;

namespace {

// A proxy that answers each connection with the next canned answer and then closes it;
// after the last answer it keeps the connection until the client leaves, unless told not to.
class TScriptedProxy
{
public:
    // The thread starts in the constructor's body, when the listener and the answers that Run()
    // uses already exist. With aHoldLast false every connection is closed right after its answer.
    explicit TScriptedProxy(QList<QByteArray> aAnswers, bool aHoldLast = true)
        : FAnswers(std::move(aAnswers)), FHoldLast(aHoldLast)
    {
        FThread = std::thread([this] { Run(); });
    }
    // Destroying a std::thread that is still joinable terminates the program, so a test that never
    // asked for the requests joins here.
    ~TScriptedProxy()
    {
        if (FThread.joinable())
            FThread.join();
    }
    quint16 Port() const { return FListener.Port; }
    // The request heads received; waits for the proxy to finish first.
    QList<QByteArray> Requests()
    {
        // The join is also what makes FRequests readable without a lock: Run() has stopped writing
        // to it. While the proxy holds the last connection, this waits until the client leaves or
        // the read there gives up.
        if (FThread.joinable())
            FThread.join();
        return FRequests;
    }

private:
    // Serves one connection for each answer, in order. If the client connects fewer times than
    // there are answers, the failed accept ends the loop and the requests so far remain.
    void Run()
    {
        for (qsizetype i = 0; i < FAnswers.size(); ++i) {
            TFd peer(FListener.Accept(5000));
            if (peer.Fd < 0)
                return;
            QByteArray head;
            // Reading byte by byte stops exactly behind the blank line and takes nothing that
            // follows the head. An empty read means that no more came; the partial head is still
            // recorded and answered.
            while (!head.endsWith("\r\n\r\n")) {
                const QByteArray c = looptest::RecvExactly(peer.Fd, 1);
                if (c.isEmpty())
                    break;
                head += c;
            }
            FRequests.append(head);
            looptest::SendAll(peer.Fd, FAnswers[i]);
            // Asks for 1048576 bytes, far more than a test sends, so the read lasts until the
            // client closes or the wait runs out, and the peer stays open meanwhile.
            if (FHoldLast && i + 1 == FAnswers.size())
                looptest::RecvExactly(peer.Fd, 1 << 20, 5000); // until the client closes
        }
    }

    TListener FListener;
    QList<QByteArray> FAnswers;
    bool FHoldLast;
    QList<QByteArray> FRequests;
    std::thread FThread;
};

// The four-byte body matches its Content-Length, so the client can read this answer to its end.
const QByteArray k407Basic = "HTTP/1.0 407 Proxy Authentication Required\r\n"
                             "Proxy-Authenticate: Basic realm=\"corp\"\r\n"
                             "Content-Length: 4\r\n\r\nnope";

// The log callback keeps the bare pointer, so aLog must outlive the request. Credentials are left
// unset here; tests that need them add them to the returned request.
THttpTunnelRequest MakeRequest(quint16 aProxyPort, QStringList *aLog)
{
    THttpTunnelRequest request;
    request.Proxy.Host = QStringLiteral("127.0.0.1");
    request.Proxy.Port = aProxyPort;
    request.TargetHost = QStringLiteral("srv.example");
    request.TargetPort = 443;
    request.ServerName = QStringLiteral("main");
    request.OnLog = [aLog](const QString &aLine) { aLog->append(aLine); };
    return request;
}

} // namespace

TEST(HttpProxyTunnel, OpenTunnelLeavesTheTargetsBytesUnread)
{
    // A body announced on a successful CONNECT answer is the target's data, not the proxy's.
    TScriptedProxy proxy({"HTTP/1.1 200 Connection established\r\nContent-Length: 5\r\n\r\nHELLO"});
    QStringList log;
    TIdTCPClient client;
    EXPECT_EQ(OpenHttpProxyTunnel(client, MakeRequest(proxy.Port(), &log)), 200);
    EXPECT_TRUE(client.Connected());
    // Had the tunnel code read the five announced bytes as a body, nothing would be left for this
    // read.
    EXPECT_EQ(client.ReadExact(5, 5000), "HELLO");
    // Lets the proxy's held connection end, so that Requests() below does not have to wait for it.
    client.Disconnect();

    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0], "CONNECT srv.example:443 HTTP/1.0\r\n\r\n");
    // One entry for the request and one for the answer's head; HELLO must not show up in the
    // second.
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], QStringLiteral("HTTP main--> \r\nCONNECT srv.example:443 HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(log[1], QStringLiteral("HTTP main<-- \r\nHTTP/1.1 200 Connection established\r\nContent-Length: 5\r\n\r\n"));
}

TEST(HttpProxyTunnel, ChallengeWithoutConfiguredCredentialsGives407)
{
    // The chunks of 6 and 7 bytes join to the 13 characters of "Please log in"; the extension
    // after the second size is not part of the text.
    TScriptedProxy proxy({"HTTP/1.1 407 Proxy Authentication Required\r\n"
                          "Proxy-Authenticate: Basic realm=\"corp\"\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n"
                          "6\r\nPlease\r\n7;x=1\r\n log in\r\n0\r\n\r\n"});
    QStringList log;
    TIdTCPClient client;
    auto request = MakeRequest(proxy.Port(), &log);
    request.Proxy.UseAuth = true; // but no password
    request.Proxy.User = QStringLiteral("u");
    // Without a complete set of credentials the 407 is returned, not raised, and no second request
    // is made.
    EXPECT_EQ(OpenHttpProxyTunnel(client, request), 407);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(proxy.Requests().size(), 1);
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[1].endsWith(QStringLiteral("\r\n\r\nPlease log in"))) << log[1].toStdString();
}

TEST(HttpProxyTunnel, BasicCredentialsAreSentOnceAndNeverLogged)
{
    // The proxy closes after its first answer, so the second try needs a new connection.
    TScriptedProxy proxy({k407Basic, "HTTP/1.0 200 OK\r\n\r\n"});
    QStringList log;
    TIdTCPClient client;
    auto request = MakeRequest(proxy.Port(), &log);
    request.Proxy.UseAuth = true;
    // A colon separates user and password in Basic credentials, so the one inside the name is
    // dropped: "jo:hn" is sent as "john".
    request.Proxy.User = QStringLiteral("jo:hn");
    request.Proxy.Password = QStringLiteral("s3cret");
    EXPECT_EQ(OpenHttpProxyTunnel(client, request), 200);
    client.Disconnect();

    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 2);
    const QByteArray token = QByteArray("john:s3cret").toBase64();
    // The first request went out without credentials; this one carries the token followed by the
    // realm copied from the challenge.
    EXPECT_EQ(requests[1], "CONNECT srv.example:443 HTTP/1.0\r\nProxy-Authorization: Basic " + token +
                               " realm=\"corp\"\r\n\r\n");
    const QString all = log.join(QLatin1Char('\n'));
    // The token is only Base64 and gives the password away as easily as the plain text does, so
    // neither may be logged.
    EXPECT_FALSE(all.contains(QString::fromLatin1(token)));
    EXPECT_FALSE(all.contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(all.contains(QStringLiteral("john")));
    EXPECT_TRUE(all.contains(QStringLiteral("Proxy-Authorization: Basic <hidden>\r\n")));
    // Between the tries, what the first connection still held is shown and it is closed.
    EXPECT_TRUE(all.contains(QStringLiteral("\r\n***************\r\n****************")));
}

TEST(HttpProxyTunnel, RefusedBasicCredentialsRaiseTheProxysStatus)
{
    // The same challenge comes again after the credentials were sent. That counts as a refusal and
    // is raised, and no third request follows.
    TScriptedProxy proxy({k407Basic, k407Basic});
    QStringList log;
    TIdTCPClient client;
    auto request = MakeRequest(proxy.Port(), &log);
    request.Proxy.UseAuth = true;
    request.Proxy.User = QStringLiteral("john");
    request.Proxy.Password = QStringLiteral("wrong");
    try {
        OpenHttpProxyTunnel(client, request);
        FAIL() << "tunnel opened";
    } catch (const EHttpProxyError &e) {
        EXPECT_EQ(e.Status(), 407);
        // The message is the status line without its HTTP version.
        EXPECT_EQ(e.Message(), QStringLiteral("407 Proxy Authentication Required"));
    }
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(proxy.Requests().size(), 2);
}

TEST(HttpProxyTunnel, DigestChallengeGoesToTheAuthorizerAndOtherSchemesAreSkipped)
{
    // NTLM is offered first, so the test fails if the client takes the first scheme instead of
    // looking on for one it can answer.
    TScriptedProxy proxy({"HTTP/1.1 407 Proxy Authentication Required\r\n"
                          "Proxy-Authenticate: NTLM\r\n"
                          "Proxy-Authenticate: Digest realm=\"corp\", nonce=\"abc\", qop=\"auth\"\r\n"
                          "Content-Length: 0\r\n\r\n",
                          "HTTP/1.1 200 Connection established\r\n\r\n"});
    QStringList log;
    TIdTCPClient client;
    auto request = MakeRequest(proxy.Port(), &log);
    request.Proxy.UseAuth = true;
    request.Proxy.User = QStringLiteral("john");
    request.Proxy.Password = QStringLiteral("pw");
    QStringList calls;
    // Records its arguments in one string and supplies the whole header value, scheme included.
    // The response digits are made up so that the log can be searched for them.
    request.DigestAuthorizer = [&](const QString &aChallenge, const QString &aUser, const QString &aPassword,
                                   const QString &aMethod, const QString &aUri, int &aAttempt, QString &aAnswer) {
        calls.append(QStringList{aChallenge, aUser, aPassword, aMethod, aUri, QString::number(aAttempt)}.join('|'));
        aAnswer = QStringLiteral("Digest username=\"john\", response=\"0123\"");
        return true;
    };
    EXPECT_EQ(OpenHttpProxyTunnel(client, request), 200);
    client.Disconnect();
    ASSERT_EQ(calls.size(), 1);
    // The challenge arrives without its header name, the method is CONNECT, the URI is "/" and the
    // attempt count starts at 0.
    EXPECT_EQ(calls[0], QStringLiteral("Digest realm=\"corp\", nonce=\"abc\", qop=\"auth\"|john|pw|CONNECT|/|0"));
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[1].contains("\r\nProxy-Authorization: Digest username=\"john\", response=\"0123\"\r\n"));
    const QString all = log.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("Proxy-Authorization: Digest <hidden>")));
    EXPECT_FALSE(all.contains(QStringLiteral("0123")));
}

TEST(HttpProxyTunnel, UnusableAnswersRaiseClearErrors)
{
    struct TCase
    {
        QByteArray Answer;
        // 0 stands for an answer that gave no usable status, even where its first line reads 200,
        // as with the oversized head.
        int Status;
        QString Text;
    };
    // The broken bodies are a length of 10 with 3 bytes sent, a chunk of size 5 holding 7 letters,
    // and "zz" as a chunk size. In all three the status from the head is still what gets reported.
    const QList<TCase> cases = {
        {"HTTP/1.0 403 Forbidden\r\nContent-Length: 3\r\n\r\nno\n", 403, QStringLiteral("403 Forbidden")},
        {"HTTP/1.1 502 Bad Gateway\r\n\r\n", 502, QStringLiteral("502 Bad Gateway")},
        {"SSH-2.0-OpenSSH_9.2\r\n\r\n", 0, QStringLiteral("is not HTTP")},
        {"HTTP/1.1 200 OK\r\nX: " + QByteArray(10000, 'h') + "\r\n\r\n", 0, QStringLiteral("longer than")},
        // A short or broken body does not hide the status.
        {"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 10\r\n\r\nabc", 407,
         QStringLiteral("407 Proxy Authentication Required")},
        {"HTTP/1.1 200", 0, QStringLiteral("closed")},
        {"HTTP/1.1 403 Forbidden\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcdefg\r\n0\r\n\r\n", 403,
         QStringLiteral("403 Forbidden")},
        {"HTTP/1.1 403 Forbidden\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 403, QStringLiteral("403 Forbidden")},
    };
    for (const auto &c : cases) {
        // Cut to 40 bytes so that the answer with 10000 filler bytes does not flood the trace.
        SCOPED_TRACE(c.Answer.left(40).toStdString());
        // The proxy closes after answering, so a short answer ends in a closed connection.
        TScriptedProxy proxy({c.Answer}, false);
        QStringList log;
        TIdTCPClient client;
        auto request = MakeRequest(proxy.Port(), &log);
        // Credentials are set for every case, yet the 407 case names no scheme to use them with,
        // so it ends as an error too.
        request.Proxy.UseAuth = true;
        request.Proxy.User = QStringLiteral("john");
        request.Proxy.Password = QStringLiteral("pw");
        try {
            OpenHttpProxyTunnel(client, request);
            ADD_FAILURE() << "tunnel opened";
        } catch (const EHttpProxyError &e) {
            EXPECT_EQ(e.Status(), c.Status);
            EXPECT_TRUE(e.Message().contains(c.Text)) << e.Message().toStdString();
        }
        EXPECT_FALSE(client.Connected());
    }
}

TEST(HttpProxyTunnel, SilentProxyTimesOut)
{
    TListener listener; // accepts (through the kernel) and never answers
    QStringList log;
    TIdTCPClient client;
    // The connection itself succeeds, so this limit has to cover the wait for the answer as well.
    client.ConnectTimeout = 150;
    try {
        OpenHttpProxyTunnel(client, MakeRequest(listener.Port, &log));
        FAIL() << "tunnel opened";
    } catch (const EHttpProxyError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The HTTP proxy did not answer within 150 ms"));
    }
    EXPECT_FALSE(client.Connected());
}

TEST(HttpProxyTunnel, BasicValue)
{
    const QString token = QString::fromLatin1(QByteArray("john:pw").toBase64());
    EXPECT_EQ(MakeBasicProxyAuthorization(QStringLiteral("Basic"), QStringLiteral("john"), QStringLiteral("pw")),
              QStringLiteral("Basic ") + token);
    // Both colons leave "jo:hn:", giving the same token as "john". The realm is copied with its
    // quotes, and the charset parameter is left out.
    EXPECT_EQ(MakeBasicProxyAuthorization(QStringLiteral("Basic realm=\"Corp Net\", charset=\"UTF-8\""),
                                          QStringLiteral("jo:hn:"), QStringLiteral("pw")),
              QStringLiteral("Basic ") + token + QStringLiteral(" realm=\"Corp Net\""));
    // An unterminated realm is not copied.
    EXPECT_EQ(MakeBasicProxyAuthorization(QStringLiteral("Basic realm=\"x"), QStringLiteral("john"), QStringLiteral("pw")),
              QStringLiteral("Basic ") + token);

    // Cyrillic credentials go in code page 1251 (one byte a letter); what 1251 cannot carry
    // goes as UTF-8 rather than as question marks.
    const struct
    {
        QString User, Password;
        // The expected "user:password" bytes before Base64; the first case has 4 + 1 + 6 = 11 of
        // them.
        QByteArray Bytes;
    } cases[] = {
        {QStringLiteral("иван"), QStringLiteral("пароль"), QByteArray("\xE8\xE2\xE0\xED:\xEF\xE0\xF0\xEE\xEB\xFC")},
        {QStringLiteral("ivan"), QStringLiteral("密码"), QStringLiteral("ivan:密码").toUtf8()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MakeBasicProxyAuthorization(QStringLiteral("Basic"), c.User, c.Password),
                  QStringLiteral("Basic ") + QString::fromLatin1(c.Bytes.toBase64()));
}
