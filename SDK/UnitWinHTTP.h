#pragma once
// The program's own small HTTP(S) client: one address at a time into a stream, optionally
// through the user's proxy (HTTP CONNECT, SOCKS4, SOCKS5), with a custom method, request
// headers and body, progress, cancelling, a result code and a readable error text. It runs
// on libcurl; one easy handle per client keeps its connection for the next request to the
// same host, port, user and scheme.
//
// Certificates and host names are always checked, and a redirect from https to plain http
// is refused: downloaded content and sign-in tokens must not travel or arrive unprotected.
#include "platform/Component.h"
#include "platform/Events.h"
#include "platform/ProxyType.h"
#include "platform/Streams.h"
#include "platform/Thread.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// whoNoRedirects: a redirect is the answer itself (a form post must not turn into a GET of
// another page that then passes for success).
enum TWinHTTPOpt { whoUseCache = 0, whoUseCacheIfOffline = 1, whoNoRedirects = 2 };
// A set of TWinHTTPOpt: bit (1 << option).
using TWinHTTPOpts = unsigned;
constexpr TWinHTTPOpts WinHTTPOpt(TWinHTTPOpt aOpt) { return 1u << aOpt; }

// Texts the callers show.
extern const QString WINHTTP_NO_URL;          // "Не задан Url"
extern const QString WINHTTP_BAD_URL;         // "Не удалось разобрать Url"
extern const QString WINHTTP_NO_HOST;         // "Не задан Host"
extern const QString WINHTTP_CANCELLED;       // "Отменено пользователем"
extern const QString WINHTTP_UNKNOWN_ERROR;   // "Неизвестная ошибка"
extern const QString WINHTTP_INSECURE_REDIRECT;
extern const QString WINHTTP_DEADLINE;        // "Сервер не ответил вовремя: запрос прерван через %1 с"
extern const QString WINHTTP_NOT_STORED;      // "Не удалось сохранить ответ сервера"

// Every request has a deadline: it ends after this many seconds and one second more for each
// WINHTTP_DEADLINE_BYTES_PER_SEC bytes it has moved, so a server that sends a byte now and
// then (which no stall time catches) cannot hold a request for ever, while a large transfer
// at a usual speed never meets it.
constexpr long WINHTTP_DEADLINE_SEC = 120;
constexpr Int64 WINHTTP_DEADLINE_BYTES_PER_SEC = 16 * 1024;
// Beside the deadline, a floor: a request that moves less than WINHTTP_FLOOR_BYTES_PER_SEC a
// second over WINHTTP_FLOOR_WINDOW_SEC seconds (the first ones counted from its start, the
// wait for the answer included) ends with the deadline's text, so that a slow answer is cut
// within a minute instead of being held up to its size limit.
constexpr long WINHTTP_FLOOR_WINDOW_SEC = 30;
constexpr Int64 WINHTTP_FLOOR_BYTES_PER_SEC = 4 * 1024;

// The program-wide user agent, "Mozilla/5.0 (...) Firefox/58.0" at start.
QString WinHTTPUserAgent();
void SetWinHTTPUserAgent(const QString &aValue);
// Asked before each Get for the organisation's user agent (the "user_agent" tag of the
// "KYT_SERVERS" setting); filled at start-up by the catalogue side. A non-empty trimmed
// answer replaces the program-wide text.
void SetWinHTTPUserAgentSource(std::function<QString()> aSource);

// Certificates (PEM) trusted instead of the system's store; empty = the system's store.
void SetWinHTTPTrustedCertificates(const QByteArray &aPem);
// Told the address of every request before it goes (tests: where the program's requests
// go); nullptr for none. Called on the requesting thread.
void SetWinHTTPRequestObserver(std::function<void(const QString &aUrl)> aObserver);

// The user's proxy for web requests, as the connection settings hold it.
struct TWinHTTPProxy
{
    QString Server; // empty = direct
    Word Port = 0;
    QString User;
    QString Password;
    TProxyType Type = ptHTTPS;
};
// Asked by ApplyConfiguredProxy; filled at start-up from the connection settings.
void SetWinHTTPProxySource(std::function<TWinHTTPProxy()> aSource);
TWinHTTPProxy ConfiguredWinHTTPProxy();

// What the setters above keep: the foundation set's (TSDKServices::WinHTTP). With no set
// installed the requests use these defaults and the setters raise.
struct TWinHTTPSettings
{
    QString UserAgent = QStringLiteral("Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:58.0) Gecko/20100101 Firefox/58.0");
    std::function<QString()> UserAgentSource;
    QByteArray TrustedPem;
    std::function<TWinHTTPProxy()> ProxySource;
    std::function<void(const QString &)> RequestObserver;
};

class TUserRequest
{
public:
    TUserRequest();
    ~TUserRequest();
    TUserRequest(const TUserRequest &) = delete;
    TUserRequest &operator=(const TUserRequest &) = delete;

    // Method, header lines ("Name: value") in order and a body the request does not own.
    void init(const QString &aMethod, const QStringList &aHeaders, TMemoryStream *aStream);
    void Clear();
    // The method to send; empty stands for GET.
    QString PlatformMethod() const;

    // A body read from a stream as it goes out (a file too large to hold in memory), in
    // place of FSendData: not owned, read from its start by every attempt.
    void initStream(const QString &aMethod, const QStringList &aHeaders, TStream *aStream);

    QStringList FHeaders;
    QString FMethod;
    TMemoryStream *FSendData = nullptr;
    TStream *FSendStream = nullptr;
    bool FIsSendDataOwn = false;
};

class TWinHTTP : public TComponent
{
public:
    explicit TWinHTTP(TComponent *aOwner = nullptr);
    ~TWinHTTP() override;

    bool Connect(const QString &aUrl);
    // Drops the connection. May be called from any thread: while another thread is inside
    // Get or Connect it only asks that transfer to stop (it ends within about a second,
    // also when the server sends nothing), and that thread releases the connection.
    void Disconnect();
    // One request; the body is appended to aStream. aErrorCode: 0, 1 when the stream took
    // fewer bytes than given, 499 after a cancel.
    bool Get(const QString &aUrl, TStream *aStream, int &aErrorCode, Int64 aExpectedSizeBytes = 0);
    // Get into memory and decode the body: the charset of the Content-Type when it names
    // one, UTF-8 after a byte-order mark, code page 1251 otherwise.
    bool GetStr(const QString &aUrl, QString &aContent);
    // May be called from any thread: the running transfer stops before its next block and
    // reports 499; without a running transfer the result fields say so at once.
    void cancelByUser();
    // A flag of the caller's that stops every transfer of this client while it is set: the
    // next Get returns at once, a running one ends as after Disconnect. Set and cleared by
    // the thread that runs the transfers; nullptr for none.
    void SetStopToken(const std::atomic<bool> *aToken) { FStopToken = aToken; }
    void setCustomUserInfo(const QString &aLogin, const QString &aPasswd);
    Byte progressPosition() const;
    // Takes the user's proxy from the configured source.
    void ApplyConfiguredProxy();

    int ResponseCode() const { return FResponseCode; }
    QString ErrorText() const { return FErrorText; }
    // The reason phrase of the last answer's status line ("OK", "Found", ...).
    QString StatusText() const { return FStatusText; }
    QByteArray ContentType() const { return FContentType; }
    const QStringList &Headers() const { return FHeaders; }
    TUserRequest &UserRequest() { return *FUserRequest; }
    Int64 TotalSize() const { return FTotalSize; }
    bool TotalSizeKnown() const { return FTotalSizeKnown; }
    Int64 RcvedSize() const { return FRcvedSize; }
    // The request body of the running transfer: its size and how much of it has gone out
    // (0 until the transfer reports it); the progress event fires as it grows.
    Int64 SendSize() const { return FSendSize; }
    Int64 SentSize() const { return FSentSize; }
    bool IsConnected() const { return FConnected; }
    const QString &Url() const { return FUrl; }
    Word UrlPort() const { return FUrlPort; }

    TWinHTTPOpts FOptions = 0;
    // Credentials go out only over https (Basic or Digest, whichever the server asks for)
    // and over plain http only as Digest, never in the clear. Set before the first Connect.
    bool FSafeCredentials = false;
    // > 0: a transfer that moves no byte for this many seconds (or a connection not made
    // in that time) fails instead of waiting for ever.
    long FStallTimeoutSec = 0;
    // The deadline's seconds (WINHTTP_DEADLINE_SEC unless a caller sets another, at least 1);
    // measured on GetTickCount64, which tests replace.
    long FDeadlineSec = WINHTTP_DEADLINE_SEC;
    QString FProxyServer;
    Word FProxyPort = 0;
    QString FProxyPasswd;
    QString FProxyUser;
    TProxyType FProxyType = ptHTTPS;
    TEvent<TWinHTTP *> FOnProgress;

private:
    struct TTransfer;
    friend struct TTransfer;
    // Marks the calling thread as the one using the connection (Get, Connect) for its life.
    class TOperation;
    // The running transfer is to end: stopped by its own thread, by another one, or by the
    // stop token.
    bool StopWanted() const;
    void DropConnection();
    void SetError(const QString &aText);
    void ClearAnswer();
    void ReleaseHandle();
    QString ConnectionKey() const;
    // The steps of one Get on the open handle.
    void SetCredentials();
    void SetRequestMethod();
    void SetStreamedBody(TStream *aStream);
    void *NewRequestHeaders() const; // a curl_slist the caller frees
    void SetTransferCallbacks(TTransfer &aTransfer);
    bool PrepareProxyRetry(long aStatus);
    int Perform(TTransfer &aTransfer, long &aStatus); // returns a CURLcode
    bool FinishGet(int aCurlCode, long aStatus, const TTransfer &aTransfer, int &aErrorCode);

    void *FHandle = nullptr; // the curl easy handle of the open connection
    bool FConnected = false;
    bool FIgnoreUserFromUrl = false;
    // Set by Disconnect on the connection's own thread; the next Connect clears it.
    std::atomic<bool> FTerminated{false};
    // A stop of the running operation asked for by any thread; cleared only when an
    // operation begins, so a request that arrives at any point of it is never lost.
    std::atomic<bool> FStop{false};
    std::atomic<bool> FCancelled{false};
    const std::atomic<bool> *FStopToken = nullptr;
    // Guards FHandle against release from another thread, the operation marks, and the
    // result fields when another thread writes them.
    mutable std::mutex FStateLock;
    int FOperationDepth = 0;
    // The operation's thread is inside libcurl's transfer (its handlers run meanwhile).
    std::atomic<bool> FPerforming{false};
    std::thread::id FOperationThread;
    int FResponseCode = 0;
    QByteArray FContentType;
    QString FErrorText;
    QString FStatusText;
    QString FUrlHost, FUrlUser, FUrlPwd, FUrlSite, FUrlScheme;
    // The address of the last Connect as sent: no user part, no fragment, the port written.
    QByteArray FRequestUrl;
    Word FUrlPort = 80;
    QString FUrl;
    QString FKey;
    bool FTotalSizeKnown = false;
    Int64 FTotalSize = 0;
    Int64 FRcvedSize = 0;
    Int64 FSendSize = 0;
    Int64 FSentSize = 0;
    Int64 FExpectedSize = 0;
    QStringList FHeaders;
    std::unique_ptr<TUserRequest> FUserRequest;
};

// Form encoding of 8-bit text: space -> "+", A-Z a-z 0-9 "_" kept, every other byte "%XX".
QByteArray HttpEncodeAnsi(const QByteArray &aText);

// A background download: created suspended, started by the caller.
class TWinHTTPThread : public TThread
{
public:
    // Without a stream or client it makes and owns its own.
    TWinHTTPThread(const QString &aUrl, TStream *aStream = nullptr, TWinHTTP *aWinHTTP = nullptr);
    ~TWinHTTPThread() override;

    bool Failed() const { return FDWFailed; }
    TStream *Stream() const { return FStream; }
    TWinHTTP *WinHTTP() const { return FWinHTTP; }

protected:
    void Execute() override;

private:
    QString FUrl;
    // Set first thing by the destructor: the transfer (running or about to run) ends.
    std::atomic<bool> FStopping{false};
    std::atomic<bool> FDWFailed{false};
    std::unique_ptr<TMemoryStream> FOwnStream;
    TStream *FStream = nullptr;
    std::atomic<bool> FWinHTTPWorking{false};
    std::unique_ptr<TWinHTTP> FWinHTTPOwn;
    TWinHTTP *FWinHTTP = nullptr;
};
