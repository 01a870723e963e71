/*
 * Runs a small HTTP/1.1 server on the loopback address, with TLS when a certificate is given, and
 * can make one for itself. One thread accepts connections and gives each its own thread, which
 * reads requests, calls the handler and writes the response until either side closes, so the
 * handler can run on several threads at once. The response can ask for a missing or false length,
 * a stall or a slow drip. Stop writes one byte to a pipe that the waiting threads poll beside
 * their sockets, then joins them all before it closes the descriptors they use.
 */
#include "tools/testhttps/TestHttpServer.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace {

// Copies the text, because the memory belongs to the BIO and goes away when the caller frees it.
QByteArray BioText(BIO *aBio)
{
    char *data = nullptr;
    const long n = BIO_get_mem_data(aBio, &data);
    return QByteArray(data, static_cast<qsizetype>(n));
}

} // namespace

// Makes a fresh P-256 key and a certificate signed with it, both returned as PEM text. The first
// DNS name becomes the common name, "test" when there is none.
TTestCertificate TTestCertificate::MakeSelfSigned(const QStringList &aDnsNames, const QStringList &aIpAddresses)
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    if (!key)
        throw std::runtime_error("EC key");
    X509 *cert = X509_new();
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(::time(nullptr) & 0x7fffffff));
    // Valid from one hour ago, so a slightly slow client clock still accepts it, until two days
    // from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * 2);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    const QByteArray cn = aDnsNames.isEmpty() ? QByteArray("test") : aDnsNames.first().toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
    // Issuer and subject are the same name, as in any self-signed certificate.
    X509_set_issuer_name(cert, name);

    QStringList alt;
    for (const QString &d : aDnsNames)
        alt << QStringLiteral("DNS:") + d;
    for (const QString &ip : aIpAddresses)
        alt << QStringLiteral("IP:") + ip;
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate stands as both issuer and subject; the "hash" key identifier below is
    // computed from its public key, which is why the key is set earlier.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    auto addExt = [&](int aNid, const QByteArray &aValue) {
        if (X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, aNid, aValue.constData())) {
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
    };
    addExt(NID_basic_constraints, "critical,CA:TRUE");
    addExt(NID_subject_key_identifier, "hash");
    if (!alt.isEmpty())
        addExt(NID_subject_alt_name, alt.join(QLatin1Char(',')).toLatin1());
    // Signing comes last, since the signature covers every field and extension set before.
    X509_sign(cert, key, EVP_sha256());

    TTestCertificate result;
    BIO *b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, cert);
    result.CertPem = BioText(b);
    BIO_free(b);
    b = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
    result.KeyPem = BioText(b);
    BIO_free(b);
    X509_free(cert);
    EVP_PKEY_free(key);
    return result;
}

// Names are compared without regard to case. The first match wins, and a missing header gives an
// empty value.
QByteArray TTestHttpRequest::Header(const QByteArray &aName) const
{
    for (const auto &h : Headers)
        if (h.first.compare(aName, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

// The state of one connection, used by its own thread. In holds bytes received but not yet
// consumed, which may already include part of the next request. StopFd is borrowed from the
// server, and Serve closes Fd.
struct TTestHttpServer::TConn
{
    int Fd = -1;
    SSL *Ssl = nullptr;
    std::thread Thread;
    QByteArray In;
    int StopFd = -1;

    // Waits for input or for the stop pipe; false when stopping or closed.
    bool WaitReadable()
    {
        // OpenSSL may already hold decrypted bytes that poll cannot see on the socket; without
        // this check the thread could wait for data it already has.
        if (Ssl && SSL_pending(Ssl) > 0)
            return true;
        pollfd p[2] = {{Fd, POLLIN, 0}, {StopFd, POLLIN, 0}};
        for (;;) {
            const int r = ::poll(p, 2, -1);
            if (r < 0 && errno == EINTR)
                continue;
            // Stopping wins over input that is ready at the same time. The stop byte is not read,
            // so the pipe stays readable for the other threads.
            if (r <= 0 || (p[1].revents & POLLIN))
                return false;
            return true;
        }
    }
    // Waits up to aMs for input or the stop pipe: 1 input, 0 time out, -1 stopping or closed.
    int WaitReadableFor(int aMs)
    {
        if (Ssl && SSL_pending(Ssl) > 0)
            return 1;
        pollfd p[2] = {{Fd, POLLIN, 0}, {StopFd, POLLIN, 0}};
        for (;;) {
            const int r = ::poll(p, 2, aMs);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 || (p[1].revents & POLLIN))
                return -1;
            return r > 0 ? 1 : 0;
        }
    }
    // Appends one piece of at most 16384 bytes to In, waiting for it if needed. False means stop,
    // end of stream or error, and the callers then give the connection up.
    bool ReadMore()
    {
        if (!WaitReadable())
            return false;
        char buf[16384];
        int n;
        if (Ssl)
            n = SSL_read(Ssl, buf, sizeof buf);
        else
            n = static_cast<int>(::recv(Fd, buf, sizeof buf, 0));
        if (n <= 0)
            return false;
        In.append(buf, n);
        return true;
    }
    // Repeats until everything is written, as send may take only a part. MSG_NOSIGNAL makes a
    // vanished client an error return instead of a signal.
    bool WriteAll(const QByteArray &aData)
    {
        qsizetype done = 0;
        while (done < aData.size()) {
            int n;
            if (Ssl)
                n = SSL_write(Ssl, aData.constData() + done, static_cast<int>(aData.size() - done));
            else
                n = static_cast<int>(::send(Fd, aData.constData() + done, static_cast<size_t>(aData.size() - done), MSG_NOSIGNAL));
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }
};

TTestHttpServer::TTestHttpServer(TTestHttpHandler aHandler, const TTestCertificate *aCertificate)
    : FHandler(std::move(aHandler))
{
    if (aCertificate) {
        SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
        BIO *b = BIO_new_mem_buf(aCertificate->CertPem.constData(), static_cast<int>(aCertificate->CertPem.size()));
        X509 *cert = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
        BIO_free(b);
        b = BIO_new_mem_buf(aCertificate->KeyPem.constData(), static_cast<int>(aCertificate->KeyPem.size()));
        EVP_PKEY *key = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
        BIO_free(b);
        // A certificate that cannot be parsed, or a key that does not fit it, ends here; the free
        // functions accept null, so one path releases whatever was created.
        if (!cert || !key || SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1) {
            X509_free(cert);
            EVP_PKEY_free(key);
            SSL_CTX_free(ctx);
            throw std::runtime_error("test certificate");
        }
        // The context has taken its own references, so the local ones are released.
        X509_free(cert);
        EVP_PKEY_free(key);
        FSslCtx = ctx;
    }
}

TTestHttpServer::~TTestHttpServer()
{
    Stop();
    if (FSslCtx)
        SSL_CTX_free(static_cast<SSL_CTX *>(FSslCtx));
}

void TTestHttpServer::Start(quint16 aPort)
{
    // A client that goes away while TLS data is being written must not end the process.
    ::signal(SIGPIPE, SIG_IGN);
    if (::pipe2(FStopPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Bound to the loopback address only, so other machines cannot connect.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(aPort);
    if (::bind(FListen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(FListen, 128) != 0)
        throw std::runtime_error("listen");
    // With port 0 the system chooses one; getsockname reads back the real number for FPort.
    socklen_t len = sizeof a;
    ::getsockname(FListen, reinterpret_cast<sockaddr *>(&a), &len);
    FPort = ntohs(a.sin_port);
    // Started last, because the accept loop uses the pipe and the listening socket at once.
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

// FListen tells whether the server runs, so a second call, such as the destructor's after an
// explicit Stop, does nothing.
void TTestHttpServer::Stop()
{
    if (FListen < 0)
        return;
    const char c = 0;
    [[maybe_unused]] auto w = ::write(FStopPipe[1], &c, 1);
    if (FAcceptThread.joinable())
        FAcceptThread.join();
    // The accept thread has ended, so no connection can be added any more. The list is moved out
    // under the lock and joined outside it; the pipe stays open until the last thread is done with
    // it.
    std::vector<std::unique_ptr<TConn>> conns;
    {
        std::lock_guard<std::mutex> g(FLock);
        conns.swap(FConns);
    }
    for (auto &c : conns)
        if (c->Thread.joinable())
            c->Thread.join();
    ::close(FListen);
    FListen = -1;
    ::close(FStopPipe[0]);
    ::close(FStopPipe[1]);
}

void TTestHttpServer::AcceptLoop()
{
    for (;;) {
        pollfd p[2] = {{FListen, POLLIN, 0}, {FStopPipe[0], POLLIN, 0}};
        const int r = ::poll(p, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || (p[1].revents & POLLIN))
            return;
        const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Head and body go out in separate writes; without this option a small body could be held
        // back until the client acknowledged the head.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        FConnections++;
        auto conn = std::make_unique<TConn>();
        conn->Fd = fd;
        conn->StopFd = FStopPipe[0];
        TConn *raw = conn.get();
        // The thread is started and its entry stored under one lock. The raw pointer stays valid
        // because moving the unique_ptr does not move the TConn, which is kept until Stop, even
        // after its connection has closed.
        std::lock_guard<std::mutex> g(FLock);
        conn->Thread = std::thread([this, raw] { Serve(*raw); });
        FConns.push_back(std::move(conn));
    }
}

// Serves one connection from the TLS handshake to the close. Each round of the loop handles one
// request, so a kept-alive client sends several over the same socket.
void TTestHttpServer::Serve(TConn &aConn)
{
    if (FSslCtx) {
        aConn.Ssl = SSL_new(static_cast<SSL_CTX *>(FSslCtx));
        SSL_set_fd(aConn.Ssl, aConn.Fd);
        if (SSL_accept(aConn.Ssl) != 1) {
            ERR_clear_error();
            SSL_free(aConn.Ssl);
            aConn.Ssl = nullptr;
            ::close(aConn.Fd);
            return;
        }
    }
    for (;;) {
        qsizetype end;
        // A head may arrive in pieces, so reading goes on until the blank line is in. Whatever
        // follows it stays in In as the start of the body or of the next request.
        while ((end = aConn.In.indexOf("\r\n\r\n")) < 0)
            if (!aConn.ReadMore())
                goto done;
        {
            TTestHttpRequest req;
            // Splitting at "\n" leaves a "\r" on each line, which trimmed() removes: "GET /a
            // HTTP/1.1\r" gives the method "GET" and the target "/a".
            const QList<QByteArray> lines = aConn.In.left(end).split('\n');
            aConn.In.remove(0, end + 4);
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            req.Method = first.value(0);
            req.Target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    req.Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            }
            // Without a Content-Length the value is 0 and the body is empty.
            const qint64 length = req.Header("Content-Length").toLongLong();
            while (aConn.In.size() < length)
                if (!aConn.ReadMore())
                    goto done;
            req.Body = aConn.In.left(length);
            aConn.In.remove(0, length);
            FRequests++;

            TTestHttpResponse resp;
            FHandler(req, resp);
            bool close = req.Header("Connection").compare("close", Qt::CaseInsensitive) == 0;
            QByteArray head = "HTTP/1.1 " + QByteArray::number(resp.Status) + ' ' + resp.Reason + "\r\n";
            for (const auto &h : resp.Headers)
                head += h.first + ": " + h.second + "\r\n";
            // With no length given, the client can recognise the end of the body only by the
            // close.
            if (resp.NoContentLength) {
                close = true;
            } else if (resp.DeclaredLength >= 0) {
                // The declared length may differ from the bytes really sent, so the connection
                // cannot be used for another request afterwards.
                head += "Content-Length: " + QByteArray::number(resp.DeclaredLength) + "\r\n";
                close = true;
            } else {
                // HEAD gets this length too, although its body is not sent.
                head += "Content-Length: " + QByteArray::number(resp.Body.size()) + "\r\n";
            }
            if (close)
                head += "Connection: close\r\n";
            head += "\r\n";
            // The head still announces its usual length while only the first StallAfter bytes
            // follow, so the client is left waiting for the rest.
            if (resp.StallAfter >= 0) {
                if (!aConn.WriteAll(head + resp.Body.left(resp.StallAfter)))
                    goto done;
                qint64 at = resp.StallAfter;
                while (resp.DripMs > 0 && at < resp.Body.size()) {
                    // The wait doubles as the pause between bytes. With StallAfter 3 and a body of
                    // 5, the bytes at 3 and 4 each follow after DripMs. Input that arrives
                    // meanwhile is stored for the next request and starts the pause again, and a
                    // client that closes ends the drip.
                    const int wait = aConn.WaitReadableFor(resp.DripMs);
                    if (wait < 0 || (wait > 0 && !aConn.ReadMore()))
                        goto done;
                    if (wait == 0 && !aConn.WriteAll(resp.Body.mid(at++, 1)))
                        goto done;
                }
                // A drip that ends is a whole answer: the connection serves the next request.
                if (resp.DripMs > 0 && at >= resp.Body.size() && !close)
                    continue;
                // Hold until the client goes away or the server stops.
                while (aConn.ReadMore()) {
                }
                goto done;
            }
            // The body goes as it is, never copied behind the head (a listing of tens of
            // megabytes must not be held twice by the server of a test that weighs the client).
            if (!aConn.WriteAll(head) || (req.Method != "HEAD" && !aConn.WriteAll(resp.Body)) || close)
                goto done;
        }
    }
done:
    // The SSL object does not own the descriptor given by SSL_set_fd, so it is shut down and freed
    // first, while the socket is still open, and the socket is closed separately.
    if (aConn.Ssl) {
        SSL_shutdown(aConn.Ssl);
        SSL_free(aConn.Ssl);
        aConn.Ssl = nullptr;
    }
    ERR_clear_error();
    ::close(aConn.Fd);
}

// Splits the parameters of a Digest header into a map with lower-case names: username="dav",
// qop=auth gives username → dav and qop → auth. Text without "=" or with an unclosed quote ends
// the parsing, and the pairs found so far are returned.
QMap<QByteArray, QByteArray> TestDigestParams(const QByteArray &aText)
{
    QMap<QByteArray, QByteArray> params;
    qsizetype i = 0;
    const qsizetype n = aText.size();
    while (i < n) {
        while (i < n && (aText[i] == ' ' || aText[i] == ','))
            ++i;
        const qsizetype eq = aText.indexOf('=', i);
        if (eq < 0)
            break;
        const QByteArray name = aText.mid(i, eq - i).trimmed().toLower();
        i = eq + 1;
        QByteArray value;
        if (i < n && aText[i] == '"') {
            // A quoted value runs to the next quote, so commas inside it belong to the value; an
            // unquoted one ends at the next comma or at the end of the text.
            const qsizetype close = aText.indexOf('"', i + 1);
            if (close < 0)
                break;
            value = aText.mid(i + 1, close - i - 1);
            i = close + 1;
        } else {
            qsizetype end = aText.indexOf(',', i);
            if (end < 0)
                end = n;
            value = aText.mid(i, end - i).trimmed();
            i = end;
        }
        params.insert(name, value);
    }
    return params;
}
