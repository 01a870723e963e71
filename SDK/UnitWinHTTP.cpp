/*
 * Runs HTTP and HTTPS requests over libcurl and writes the answer into a stream or a string. A
 * request goes through Get, which calls Connect to make or reuse a curl handle, sets the method,
 * headers and callbacks, performs the transfer and lets FinishGet turn the outcome into a result
 * and an error text. Process-wide settings sit in the installed service set under GLock, while
 * each connection has FStateLock for deciding who may release its handle. Stopping is cooperative:
 * other threads raise flags that the callbacks poll, and the thread running the transfer does the
 * cleanup. A thread class wraps one such Get for background use.
 */
#include "SDK/UnitWinHTTP.h"

#include "SDK/SDKServices.h"

#include "platform/CodePage1251.h"
#include "platform/DateTime.h"

#include <QStringDecoder>
#include <QUrl>

#include <curl/curl.h>

#include <cmath>
#include <mutex>

const QString WINHTTP_NO_URL = QStringLiteral("Не задан Url");
const QString WINHTTP_BAD_URL = QStringLiteral("Не удалось разобрать Url");
const QString WINHTTP_NO_HOST = QStringLiteral("Не задан Host");
const QString WINHTTP_CANCELLED = QStringLiteral("Отменено пользователем");
const QString WINHTTP_UNKNOWN_ERROR = QStringLiteral("Неизвестная ошибка");
const QString WINHTTP_INSECURE_REDIRECT = QStringLiteral("Переадресация с https на http запрещена");
// The %1 is filled in by FinishGet with the whole seconds that elapsed, so 45900 ms shows as 45.
const QString WINHTTP_DEADLINE = QStringLiteral("Сервер не ответил вовремя: запрос прерван через %1 с");
const QString WINHTTP_NOT_STORED = QStringLiteral("Не удалось сохранить ответ сервера");

namespace {

// Guards the foundation set's web settings (requests read them from their threads).
std::mutex GLock;

// The installed set's settings, or the defaults when none is installed (read under GLock).
const TWinHTTPSettings &WinHTTPSettings()
{
    static const TWinHTTPSettings kDefaults;
    const TSDKServices *set = TSDKServices::Current();
    return set ? set->WinHTTP : kDefaults;
}

// Call with GLock held. Unlike the reading counterpart it has no defaults to fall back on, because
// a change needs an installed set to be stored in.
TWinHTTPSettings &WinHTTPSettingsToChange()
{
    return TSDKServices::Required().WinHTTP;
}

// curl_global_init must run before other libcurl use and is not thread-safe in every build, so
// call_once makes concurrent first constructors wait for a single initialisation.
void EnsureCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The user agent for the next request, refreshed from the organisation's setting.
QByteArray RefreshUserAgent()
{
    // The source is copied out and called without the lock. GLock is not recursive, so a source
    // that itself reads or changes one of these settings would otherwise deadlock.
    std::function<QString()> source;
    {
        std::lock_guard<std::mutex> g(GLock);
        source = WinHTTPSettings().UserAgentSource;
    }
    // An empty or blank answer from the source leaves the stored agent as it was, so the last
    // usable value keeps being sent.
    const QString fromOrg = source ? source().trimmed() : QString();
    std::lock_guard<std::mutex> g(GLock);
    // A source is only ever set in a set.
    if (!fromOrg.isEmpty())
        WinHTTPSettingsToChange().UserAgent = fromOrg;
    return WinHTTPSettings().UserAgent.toUtf8();
}

QString HeaderName(const QString &aLine)
{
    const qsizetype colon = aLine.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : aLine.left(colon).trimmed();
}

} // namespace

QString WinHTTPUserAgent()
{
    std::lock_guard<std::mutex> g(GLock);
    return WinHTTPSettings().UserAgent;
}

void SetWinHTTPUserAgent(const QString &aValue)
{
    std::lock_guard<std::mutex> g(GLock);
    WinHTTPSettingsToChange().UserAgent = aValue;
}

void SetWinHTTPUserAgentSource(std::function<QString()> aSource)
{
    std::lock_guard<std::mutex> g(GLock);
    WinHTTPSettingsToChange().UserAgentSource = std::move(aSource);
}

void SetWinHTTPTrustedCertificates(const QByteArray &aPem)
{
    std::lock_guard<std::mutex> g(GLock);
    WinHTTPSettingsToChange().TrustedPem = aPem;
}

void SetWinHTTPRequestObserver(std::function<void(const QString &aUrl)> aObserver)
{
    std::lock_guard<std::mutex> g(GLock);
    WinHTTPSettingsToChange().RequestObserver = std::move(aObserver);
}

void SetWinHTTPProxySource(std::function<TWinHTTPProxy()> aSource)
{
    std::lock_guard<std::mutex> g(GLock);
    WinHTTPSettingsToChange().ProxySource = std::move(aSource);
}

// Like the user agent source, the proxy source runs outside GLock so that it may use these
// settings functions itself. Without a source the result is a default-constructed proxy.
TWinHTTPProxy ConfiguredWinHTTPProxy()
{
    std::function<TWinHTTPProxy()> source;
    {
        std::lock_guard<std::mutex> g(GLock);
        source = WinHTTPSettings().ProxySource;
    }
    return source ? source() : TWinHTTPProxy();
}

// ---------------------------------------------------------------- TUserRequest

TUserRequest::TUserRequest() = default;

TUserRequest::~TUserRequest()
{
    Clear();
}

// Clear runs first so that data still owned from an earlier request is freed before its pointer is
// replaced. The new stream stays the caller's and must live until the request has been sent.
void TUserRequest::init(const QString &aMethod, const QStringList &aHeaders, TMemoryStream *aStream)
{
    Clear();
    FMethod = aMethod;
    FHeaders = aHeaders;
    FSendData = aStream;
    FIsSendDataOwn = false;
}

// The streamed variant leaves FSendData null, so SetRequestMethod finds either a memory body or a
// stream, not both. The stream is borrowed and has to outlive the request.
void TUserRequest::initStream(const QString &aMethod, const QStringList &aHeaders, TStream *aStream)
{
    Clear();
    FMethod = aMethod;
    FHeaders = aHeaders;
    FSendStream = aStream;
}

void TUserRequest::Clear()
{
    FMethod.clear();
    FSendStream = nullptr;
    FHeaders.clear();
    // Only owned data is deleted; borrowed data is merely forgotten. Resetting both the pointer
    // and the flag afterwards makes a second Clear harmless, which matters because the destructor
    // and both init methods call it.
    if (FIsSendDataOwn)
        std::unique_ptr<TMemoryStream>(FSendData).reset();
    FSendData = nullptr;
    FIsSendDataOwn = false;
}

// An empty result means a plain GET. SetRequestMethod relies on this to tell "no special method"
// from a named one.
QString TUserRequest::PlatformMethod() const
{
    return FMethod.isEmpty() || FMethod == QLatin1String("GET") ? QString() : FMethod;
}

// ---------------------------------------------------------------- TWinHTTP

// What one Get shares with libcurl's callbacks.
struct TWinHTTP::TTransfer
{
    TWinHTTP *Http = nullptr;
    TStream *Stream = nullptr;
    bool BodyStarted = false;
    bool StreamShort = false;
    QString StatusText;
    // Kept apart from the status that Perform reads from libcurl: FinishGet uses it to recognise a
    // redirect that libcurl refused to follow.
    int LastStatus = 0;
    char ErrorBuffer[CURL_ERROR_SIZE] = {0};
    UInt64 StartTick = GetTickCount64();
    bool DeadlineMet = false;
    UInt64 ElapsedMs = 0;
    // The window the floor rate is measured over: when it began and what had moved then.
    UInt64 WindowTick = StartTick;
    Int64 WindowMoved = 0;

    // The deadline has passed, or the transfer moved less than the floor rate over a whole
    // window: the transfer is to end (libcurl calls us at least once a second, also while
    // nothing moves).
    bool PastDeadline()
    {
        if (!DeadlineMet) {
            const Int64 moved = Http->FRcvedSize + Http->FSentSize;
            // The allowance grows with the data moved, so a large transfer that keeps flowing is
            // not cut off. With FDeadlineSec at 30 the base is 30000 ms; once five times
            // WINHTTP_DEADLINE_BYTES_PER_SEC bytes have moved, 5000 ms are added and the limit is
            // 35000 ms. A deadline below one second counts as one second.
            const UInt64 allowed = static_cast<UInt64>(std::max(1L, Http->FDeadlineSec)) * 1000 +
                                   static_cast<UInt64>(moved) * 1000 / WINHTTP_DEADLINE_BYTES_PER_SEC;
            const UInt64 now = GetTickCount64();
            ElapsedMs = now - StartTick;
            DeadlineMet = ElapsedMs > allowed;
            const UInt64 window = now - WindowTick;
            if (!DeadlineMet && window >= static_cast<UInt64>(WINHTTP_FLOOR_WINDOW_SEC) * 1000) {
                // Compares bytes per second without dividing: bytes times 1000 against the floor
                // times the window in milliseconds. For a 20000 ms window the transfer fails when
                // fewer than 20 times the floor has moved. The window then restarts from here, so
                // an early burst cannot make up for a later standstill.
                DeadlineMet = static_cast<UInt64>(moved - WindowMoved) * 1000 < static_cast<UInt64>(WINHTTP_FLOOR_BYTES_PER_SEC) * window;
                WindowTick = now;
                WindowMoved = moved;
            }
        }
        // Once met, the result stays true and ElapsedMs is frozen, so the error text reports the
        // moment at which the limit was hit.
        return DeadlineMet;
    }

    // Runs once per send, on the first body data or, for an answer without a body, from Get after
    // the transfer. By then the headers are in, so size and type can be read before the progress
    // handler first sees the answer.
    void StartBody()
    {
        if (BodyStarted)
            return;
        BodyStarted = true;
        CURL *h = static_cast<CURL *>(Http->FHandle);
        curl_off_t length = -1;
        // libcurl reports -1 when the server gave no length. FTotalSizeKnown then stays false, and
        // progressPosition falls back to the expected size.
        if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
            Http->FTotalSize = length;
            Http->FTotalSizeKnown = true;
        }
        const char *type = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            Http->FContentType = type;
        if (Http->FOnProgress)
            Http->FOnProgress(Http);
    }

    static size_t OnHeader(char *aData, size_t aSize, size_t aCount, void *aSelf)
    {
        auto *t = static_cast<TTransfer *>(aSelf);
        const size_t n = aSize * aCount;
        QString line = QString::fromLatin1(aData, static_cast<qsizetype>(n));
        // libcurl passes header lines with their line ending. The blank line that closes a header
        // block becomes empty here and is not stored.
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(QLatin1String("HTTP/"))) {
            // A new answer (after a proxy's CONNECT reply or a redirect): its lines replace
            // the earlier ones.
            t->Http->FHeaders.clear();
            // "HTTP/1.1 404 Not Found" splits into four parts: the second gives 404 and the rest
            // are joined again as "Not Found". HTTP/2 has no reason phrase, so the text is empty
            // there and SetError falls back to the general message.
            const QStringList parts = line.split(QLatin1Char(' '));
            t->LastStatus = parts.value(1).toInt();
            t->StatusText = parts.mid(2).join(QLatin1Char(' '));
        }
        if (!line.isEmpty())
            t->Http->FHeaders.append(line);
        return n;
    }

    static size_t OnBody(char *aData, size_t aSize, size_t aCount, void *aSelf)
    {
        auto *t = static_cast<TTransfer *>(aSelf);
        const size_t n = aSize * aCount;
        // Returning a count other than the one received makes libcurl end the transfer with a
        // write error. FinishGet finds the real cause from the flags, which is why it checks them
        // before the curl code.
        if (t->Http->StopWanted() || t->PastDeadline())
            return 0;
        t->StartBody();
        // StartBody may have called the progress handler, and the handler may have asked for a
        // stop; checking again keeps this block out of the stream.
        if (t->Http->StopWanted())
            return 0;
        // A short write means the target could not take the data. StreamShort records that, so the
        // failure is reported as a storage problem and not as a network one.
        const Int64 written = t->Stream->Write(aData, static_cast<Int64>(n));
        if (written != static_cast<Int64>(n)) {
            t->StreamShort = true;
            return 0;
        }
        t->Http->FRcvedSize += static_cast<Int64>(n);
        if (t->Http->FOnProgress)
            t->Http->FOnProgress(t->Http);
        return t->Http->StopWanted() ? 0 : n;
    }

    // Besides reporting uploads, this is where a stop or the deadline takes effect while no body
    // data arrives, for example while waiting for the server. A non-zero result makes libcurl
    // abort the transfer.
    static int OnXfer(void *aSelf, curl_off_t, curl_off_t, curl_off_t aUpTotal, curl_off_t aUpNow)
    {
        auto *t = static_cast<TTransfer *>(aSelf);
        // A request body going out: its progress is reported as it moves, so that a long
        // upload shows it.
        if (aUpTotal > 0 && aUpNow != t->Http->FSentSize) {
            t->Http->FSendSize = static_cast<Int64>(aUpTotal);
            t->Http->FSentSize = static_cast<Int64>(aUpNow);
            if (t->Http->FOnProgress)
                t->Http->FOnProgress(t->Http);
        }
        return t->Http->StopWanted() || t->PastDeadline() ? 1 : 0;
    }
};

// While it lives, the calling thread is the one using the connection: another thread may
// then only ask for a stop, never release the handle. Nested operations (Connect inside
// Get) count as one.
class TWinHTTP::TOperation
{
public:
    explicit TOperation(TWinHTTP &aHttp) : FHttp(aHttp)
    {
        std::lock_guard<std::mutex> g(aHttp.FStateLock);
        // Only the outermost operation records the thread and clears the stop flags. The Connect
        // inside Get sees a depth of 1, raises it to 2 and leaves the flags alone, so a stop
        // requested after Get began is not lost.
        if (aHttp.FOperationDepth++ == 0) {
            aHttp.FOperationThread = std::this_thread::get_id();
            aHttp.FStop = false;
            aHttp.FCancelled = false;
        }
    }
    ~TOperation()
    {
        std::lock_guard<std::mutex> g(FHttp.FStateLock);
        if (--FHttp.FOperationDepth == 0)
            FHttp.FOperationThread = std::thread::id();
    }
    TOperation(const TOperation &) = delete;
    TOperation &operator=(const TOperation &) = delete;

private:
    TWinHTTP &FHttp;
};

TWinHTTP::TWinHTTP(TComponent *aOwner) : TComponent(aOwner), FUserRequest(std::make_unique<TUserRequest>())
{
    EnsureCurl();
}

// Combines three sources: FTerminated from a disconnect or cancel while idle, FStop raised against
// a running operation, and the external token, which a new operation does not clear.
bool TWinHTTP::StopWanted() const
{
    return FTerminated || FStop || (FStopToken && FStopToken->load());
}

// Used instead of Disconnect after a failed transfer, because Disconnect would also call
// ClearAnswer and wipe the error text and response code that FinishGet has just set.
void TWinHTTP::DropConnection()
{
    std::lock_guard<std::mutex> g(FStateLock);
    FConnected = false;
    ReleaseHandle();
}

TWinHTTP::~TWinHTTP()
{
    Disconnect();
    ReleaseHandle();
}

// Guarantees a non-empty message: an empty text, as from a missing reason phrase or an empty curl
// error buffer, becomes the general one.
void TWinHTTP::SetError(const QString &aText)
{
    FErrorText = aText.isEmpty() ? WINHTTP_UNKNOWN_ERROR : aText;
}

// Received header lines are not touched here; Get clears FHeaders itself. The response code
// becomes 0, so Get sets it back to -1 afterwards.
void TWinHTTP::ClearAnswer()
{
    FContentType.clear();
    FErrorText.clear();
    FStatusText.clear();
    FResponseCode = 0;
    FTotalSizeKnown = false;
    FTotalSize = 0;
    FRcvedSize = 0;
    FSendSize = 0;
    FSentSize = 0;
}

void TWinHTTP::ReleaseHandle()
{
    if (FHandle) {
        curl_easy_cleanup(static_cast<CURL *>(FHandle));
        FHandle = nullptr;
    }
}

QString TWinHTTP::ConnectionKey() const
{
    // The proxy is part of the connection, so a changed proxy setting takes effect.
    return FUrlHost + QLatin1Char(':') + QString::number(FUrlPort) + QLatin1Char(':') + FUrlUser + QLatin1Char(':') +
           FUrlPwd + QLatin1Char(':') + FUrlScheme + QLatin1Char(':') + FProxyServer + QLatin1Char(':') +
           QString::number(FProxyPort) + QLatin1Char(':') + QString::number(FProxyType) + QLatin1Char(':') + FProxyUser +
           QLatin1Char(':') + FProxyPasswd;
}

void TWinHTTP::Disconnect()
{
    std::lock_guard<std::mutex> g(FStateLock);
    // A transfer on another thread (or one this thread is inside, from a progress handler)
    // is only asked to stop; the thread that runs it releases the connection.
    if (FOperationDepth > 0 && (FOperationThread != std::this_thread::get_id() || FPerforming)) {
        FStop = true;
        return;
    }
    FTerminated = true;
    FConnected = false;
    ReleaseHandle();
    ClearAnswer();
}

bool TWinHTTP::Connect(const QString &aUrl)
{
    TOperation operation(*this);
    FUrl = aUrl;
    // Taken before the fields below are overwritten, since the decision to reuse the handle
    // compares the old key with the new one. Without a live connection the old key is empty.
    const QString oldKey = FConnected ? FKey : QString();
    if (aUrl.trimmed().isEmpty()) {
        SetError(WINHTTP_NO_URL);
        return false;
    }
    const QUrl url(aUrl.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        SetError(WINHTTP_BAD_URL);
        return false;
    }
    FUrlScheme = scheme;
    FUrlHost = url.host();
    // An explicit port is honoured for https too (a server on another port than 443 is
    // reached where it is).
    FUrlPort = static_cast<Word>(url.port(scheme == QLatin1String("https") ? 443 : 80));
    // After setCustomUserInfo the stored login stays in force for every later address, even one
    // that carries its own user name.
    if (!FIgnoreUserFromUrl) {
        FUrlUser = url.userName();
        FUrlPwd = url.password();
    }
    FUrlSite = url.path(QUrl::FullyEncoded);
    if (FUrlSite.isEmpty())
        FUrlSite = QStringLiteral("/");
    if (url.hasQuery())
        FUrlSite += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    {
        // The address handed to libcurl has no login, since SetCredentials passes that through
        // options and can limit the schemes used. The fragment is dropped because it is never part
        // of an HTTP request.
        QUrl target = url;
        target.setUserInfo(QString());
        target.setFragment(QString());
        target.setPort(FUrlPort);
        FRequestUrl = target.toEncoded();
    }
    FKey = ConnectionKey();
    // Same server, login and proxy: the handle is kept, so libcurl can reuse its open connection.
    // Only the options that Get sets for each request change in that case.
    if (FConnected && FKey == oldKey && FHandle)
        return true;

    // Releases the handle of the previous server. Disconnect also raises FTerminated, which must
    // be lowered again at once or StopWanted would end the new transfer.
    Disconnect();
    FTerminated = false;
    // Checked only after Disconnect, because its ClearAnswer would erase the error text set here.
    if (FUrlHost.isEmpty()) {
        SetError(WINHTTP_NO_HOST);
        return false;
    }
    CURL *h = curl_easy_init();
    if (!h) {
        SetError(QString());
        return false;
    }
    FHandle = h;
    // Keeps libcurl from using signals for its timeouts, which does not work in a process where
    // several threads run transfers.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, (FOptions & WinHTTPOpt(whoNoRedirects)) ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // From https only https may follow.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, scheme == QLatin1String("https") ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to name the host being contacted; the option above
    // checks the chain of issuers. Each covers something the other does not.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    {
        std::lock_guard<std::mutex> g(GLock);
        const QByteArray &pem = WinHTTPSettings().TrustedPem;
        if (!pem.isEmpty()) {
            // CURL_BLOB_COPY makes libcurl take its own copy, so the stored certificates may be
            // replaced once GLock is released. The const_cast is only there because the structure
            // has a non-const pointer.
            curl_blob blob{const_cast<char *>(pem.constData()), static_cast<size_t>(pem.size()),
                           CURL_BLOB_COPY};
            curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
        }
    }
    SetCredentials();
    // Never the environment's proxy: only the one the user configured.
    if (FProxyServer.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXY, "");
    } else {
        QString proxy = FProxyServer;
        if (FProxyPort != 0)
            proxy += QLatin1Char(':') + QString::number(FProxyPort);
        curl_easy_setopt(h, CURLOPT_PROXY, proxy.toUtf8().constData());
        switch (FProxyType) {
        case ptSocks4: curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS4)); break;
        // The HOSTNAME variant leaves resolving the server's name to the proxy, so names known
        // only on the proxy's side work too.
        case ptSocks5: curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5_HOSTNAME)); break;
        case ptHTTPS:
            curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
            // The tunnel makes plain http requests go through CONNECT as well. A refusal by the
            // proxy therefore shows up as a connect code, which Perform looks at.
            curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
            break;
        }
        // SOCKS has no challenge: its credentials go with the first handshake. An HTTP proxy
        // gets them only after it asks (407).
        if (FProxyType != ptHTTPS && !FProxyUser.isEmpty()) {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, FProxyUser.toUtf8().constData());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, FProxyPasswd.toUtf8().constData());
        }
    }
    FConnected = true;
    return true;
}

// Leaving early without clearing old values is enough because user and password are part of
// ConnectionKey: a changed login always comes with a fresh handle.
void TWinHTTP::SetCredentials()
{
    if (FUrlUser.isEmpty() && FUrlPwd.isEmpty())
        return;
    CURL *h = static_cast<CURL *>(FHandle);
    curl_easy_setopt(h, CURLOPT_USERNAME, FUrlUser.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, FUrlPwd.toUtf8().constData());
    // With FSafeCredentials, Basic, which sends the password in readable form, is offered over
    // https only; over http just Digest is allowed. Without the flag libcurl's default applies.
    if (FSafeCredentials)
        curl_easy_setopt(h, CURLOPT_HTTPAUTH,
                         FUrlScheme == QLatin1String("https") ? static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST)
                                                              : static_cast<long>(CURLAUTH_DIGEST));
}

void TWinHTTP::SetRequestMethod()
{
    // The handle is reused, so every choice is set anew.
    CURL *h = static_cast<CURL *>(FHandle);
    const QString method = FUserRequest->PlatformMethod();
    TMemoryStream *body = FUserRequest->FSendData;
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, static_cast<char *>(nullptr));
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    // Returns the handle to a plain GET, undoing a HEAD, POST or upload left by the previous
    // request. The branches below then start from a known state.
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    if (TStream *stream = FUserRequest->FSendStream; stream && !method.isEmpty()) {
        SetStreamedBody(stream);
        // Upload mode already sends PUT, so only another method, such as a streamed POST, needs
        // its name set.
        if (method != QLatin1String("PUT"))
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.toLatin1().constData());
        return;
    }
    if (!method.isEmpty()) {
        if (method == QLatin1String("HEAD")) {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else {
            // A POST without data still sends an explicit length of 0, while something like DELETE
            // without data goes out with no body. libcurl does not copy POSTFIELDS, so the memory
            // stream must stay unchanged until the transfer ends.
            if (body || method == QLatin1String("POST")) {
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->Size() : 0));
                curl_easy_setopt(h, CURLOPT_POSTFIELDS, body ? body->Memory() : "");
            }
            // libcurl keeps its own copy of the method text.
            if (method != QLatin1String("POST"))
                curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.toLatin1().constData());
        }
    } else if (body) {
        // A body without a method is sent the way the platform would: as a POST.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->Size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->Memory());
    }
}

namespace {

// Returning 0 tells libcurl that the body has ended, and a negative read aborts the transfer.
// Exceptions are caught because they must not pass through libcurl's C code.
size_t ReadStreamedBody(char *aBuffer, size_t aSize, size_t aCount, void *aStream)
{
    try {
        const Int64 n = static_cast<TStream *>(aStream)->Read(aBuffer, static_cast<Int64>(aSize * aCount));
        return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
    } catch (...) {
        return CURL_READFUNC_ABORT;
    }
}

// libcurl calls this to rewind the body when it has to send it again, for instance after a
// redirect or an authentication challenge. Landing on any other position counts as a failure,
// since the server would get a damaged body.
int SeekStreamedBody(void *aStream, curl_off_t aOffset, int aOrigin)
{
    if (aOrigin != SEEK_SET)
        return CURL_SEEKFUNC_CANTSEEK;
    try {
        return static_cast<TStream *>(aStream)->Seek(aOffset, TSeekOrigin::soBeginning) == aOffset ? CURL_SEEKFUNC_OK
                                                                                                    : CURL_SEEKFUNC_FAIL;
    } catch (...) {
        return CURL_SEEKFUNC_FAIL;
    }
}

} // namespace

void TWinHTTP::SetStreamedBody(TStream *aStream)
{
    CURL *h = static_cast<CURL *>(FHandle);
    // The whole stream is sent whatever its current position, which keeps the data in step with
    // the size announced from Size() below.
    aStream->Seek(0, TSeekOrigin::soBeginning);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(aStream->Size()));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadStreamedBody);
    curl_easy_setopt(h, CURLOPT_READDATA, aStream);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &SeekStreamedBody);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, aStream);
}

// Builds a list that the caller owns and must release with curl_slist_free_all once the transfer
// is over. Lines without a header name are skipped.
void *TWinHTTP::NewRequestHeaders() const
{
    // Extra header lines replace a header of the same name.
    curl_slist *headers = nullptr;
    QStringList names;
    for (const QString &line : FUserRequest->FHeaders) {
        const QString name = HeaderName(line);
        if (name.isEmpty())
            continue;
        // Names are collected in lower case so that a caller's "CACHE-CONTROL" also suppresses the
        // default line below.
        names << name.toLower();
        headers = curl_slist_append(headers, line.toUtf8().constData());
    }
    if (!(FOptions & WinHTTPOpt(whoUseCache))) {
        if (!names.contains(QLatin1String("cache-control")))
            headers = curl_slist_append(headers, "Cache-Control: no-cache");
        if (!names.contains(QLatin1String("pragma")))
            headers = curl_slist_append(headers, "Pragma: no-cache");
    }
    // A header name with nothing after the colon tells libcurl to leave that header out. It would
    // otherwise add "Expect: 100-continue" to some larger uploads and wait for the server's
    // go-ahead.
    if (!names.contains(QLatin1String("expect")))
        headers = curl_slist_append(headers, "Expect:");
    return headers;
}

// The handle keeps pointers into aTransfer, which lives on Get's stack, so this has to be repeated
// for every request before the handle is performed.
void TWinHTTP::SetTransferCallbacks(TTransfer &aTransfer)
{
    CURL *h = static_cast<CURL *>(FHandle);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, aTransfer.ErrorBuffer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &TTransfer::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &aTransfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TTransfer::OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &aTransfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TTransfer::OnXfer);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &aTransfer);
    // Progress calls are off by default in libcurl; without this line OnXfer would not run, and a
    // silent server could not be interrupted.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    // Less than 1 byte per second for FStallTimeoutSec seconds counts as a stall. A timeout of 0
    // turns the check off and leaves the connect timeout at libcurl's default.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, FStallTimeoutSec > 0 ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, FStallTimeoutSec > 0 ? FStallTimeoutSec : 0L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, FStallTimeoutSec > 0 ? FStallTimeoutSec : 0L);
    // A reused handle may still hold the login that PrepareProxyRetry set. Clearing it makes an
    // HTTP proxy ask again before it gets the password, while SOCKS proxies get theirs set anew
    // just below.
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, static_cast<char *>(nullptr));
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, static_cast<char *>(nullptr));
    if (FProxyType != ptHTTPS && !FProxyServer.isEmpty() && !FProxyUser.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, FProxyUser.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, FProxyPasswd.toUtf8().constData());
    }
}

// Returns true when the request should be sent once more with the proxy login. It refuses if body
// data has already reached the stream, since a second answer would be appended to the first.
bool TWinHTTP::PrepareProxyRetry(long aStatus)
{
    // A proxy that wants credentials gets them once, when the user configured them.
    if (aStatus != 407 || FProxyServer.isEmpty() || FProxyType != ptHTTPS || FProxyUser.isEmpty() ||
        StopWanted() || FRcvedSize != 0)
        return false;
    CURL *h = static_cast<CURL *>(FHandle);
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, FProxyUser.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, FProxyPasswd.toUtf8().constData());
    // Answer the scheme the proxy asked for, so that a Basic proxy sees exactly one
    // repeated request.
    long scheme = CURLAUTH_BASIC;
    for (const QString &line : std::as_const(FHeaders))
        if (HeaderName(line).compare(QLatin1String("Proxy-Authenticate"), Qt::CaseInsensitive) == 0 &&
            line.mid(line.indexOf(QLatin1Char(':')) + 1).trimmed().startsWith(QLatin1String("Digest"), Qt::CaseInsensitive))
            scheme = CURLAUTH_DIGEST;
    curl_easy_setopt(h, CURLOPT_PROXYAUTH, scheme);
    // The refusal's headers are dropped so that they do not remain if the repeated request fails
    // before any answer arrives.
    FHeaders.clear();
    return true;
}

int TWinHTTP::Perform(TTransfer &aTransfer, long &aStatus)
{
    CURL *h = static_cast<CURL *>(FHandle);
    CURLcode rc = CURLE_OK;
    // At most two sends: the second happens only after PrepareProxyRetry agreed, and it is final
    // even if the proxy answers 407 again.
    for (int send = 0; send < 2; ++send) {
        aTransfer.ErrorBuffer[0] = 0;
        aTransfer.BodyStarted = false;
        rc = curl_easy_perform(h);
        aStatus = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &aStatus);
        long connectCode = 0;
        curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        // When the proxy refuses the tunnel, the server itself never answered and its status is 0.
        // Taking the CONNECT code, such as 407, lets the retry and the error handling see the
        // reason.
        if (aStatus == 0 && connectCode >= 300)
            aStatus = connectCode;
        if (send > 0 || !PrepareProxyRetry(aStatus))
            break;
    }
    return rc;
}

// The order of the checks matters. A stop, the deadline and a short write all surface as a curl
// error, so they are tested before rc; otherwise the user would see libcurl's wording instead of
// the real cause.
bool TWinHTTP::FinishGet(int aCurlCode, long aStatus, const TTransfer &aTransfer, int &aErrorCode)
{
    const auto rc = static_cast<CURLcode>(aCurlCode);
    const long status = aStatus;
    FResponseCode = static_cast<int>(status);
    FStatusText = aTransfer.StatusText;
    if (StopWanted()) {
        // Only a cancel by the user yields 499. A stop through Disconnect or the stop token keeps
        // the received status and reports curl's text.
        if (FCancelled) {
            FResponseCode = 499;
            FErrorText = WINHTTP_CANCELLED;
            aErrorCode = 499;
        } else {
            SetError(QString::fromUtf8(aTransfer.ErrorBuffer));
        }
        // The connection is in an unknown state after an interrupted transfer.
        DropConnection();
        return false;
    }
    if (aTransfer.DeadlineMet) {
        FErrorText = WINHTTP_DEADLINE.arg(aTransfer.ElapsedMs / 1000);
        DropConnection();
        return false;
    }
    if (aTransfer.StreamShort) {
        aErrorCode = 1;
        FErrorText = WINHTTP_NOT_STORED;
        return false;
    }
    if (rc != CURLE_OK) {
        // A redirect from https to http fails in libcurl as an unsupported protocol because of the
        // redirect limit set in Connect. The last status being 3xx tells this apart from other
        // protocol errors.
        if (rc == CURLE_UNSUPPORTED_PROTOCOL && FUrlScheme == QLatin1String("https") && aTransfer.LastStatus >= 300 &&
            aTransfer.LastStatus < 400) {
            FErrorText = WINHTTP_INSECURE_REDIRECT;
        } else if (status >= 300 && status != 304) {
            SetError(aTransfer.StatusText);
        } else {
            SetError(aTransfer.ErrorBuffer[0] ? QString::fromUtf8(aTransfer.ErrorBuffer)
                                              : QString::fromUtf8(curl_easy_strerror(rc)));
        }
        // For these two codes the handle is kept for the next request; after any other curl error
        // it is released and the next Connect builds a new one.
        if (rc != CURLE_PARTIAL_FILE && rc != CURLE_HTTP_RETURNED_ERROR)
            DropConnection();
        return false;
    }
    // 304 counts as success because it is the normal answer to a conditional request. Any other
    // status outside 200 to 299 fails with the server's reason phrase.
    if (!((status >= 200 && status <= 299) || status == 304)) {
        SetError(aTransfer.StatusText);
        return false;
    }
    if (FTotalSizeKnown && FRcvedSize != FTotalSize) {
        SetError(QString());
        return false;
    }
    // A body of 4294967296 bytes (4 GiB) or more makes the result false, although it has been
    // written to the stream.
    return FRcvedSize < (Int64(1) << 32);
}

bool TWinHTTP::Get(const QString &aUrl, TStream *aStream, int &aErrorCode, Int64 aExpectedSizeBytes)
{
    TOperation operation(*this);
    // -1 stands for "no answer yet" and remains if the request fails before anything is sent.
    FResponseCode = -1;
    FExpectedSize = aExpectedSizeBytes;
    aErrorCode = 0;
    std::function<void(const QString &)> observer;
    {
        std::lock_guard<std::mutex> g(GLock);
        observer = WinHTTPSettings().RequestObserver;
    }
    // The observer is told of each request before the stop check and before the address is parsed,
    // so it also sees requests that go no further. It runs outside GLock like the other callbacks.
    if (observer)
        observer(aUrl);
    // Only the token is checked here: FStop has just been cleared by the operation, and
    // FTerminated may be left over from an earlier disconnect.
    if (FStopToken && FStopToken->load()) {
        SetError(QString());
        return false;
    }
    const QByteArray agent = RefreshUserAgent();
    if (!Connect(aUrl))
        return false;
    // Needed when Connect reused the handle and returned early: a cancel made while idle leaves
    // FTerminated set, and the first callback would otherwise stop the transfer.
    FTerminated = false;
    ClearAnswer();
    FResponseCode = -1;
    FHeaders.clear();

    CURL *h = static_cast<CURL *>(FHandle);
    curl_easy_setopt(h, CURLOPT_URL, FRequestUrl.constData());
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.constData());
    SetRequestMethod();
    auto *headers = static_cast<curl_slist *>(NewRequestHeaders());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    TTransfer t;
    t.Http = this;
    t.Stream = aStream;
    SetTransferCallbacks(t);

    long status = 0;
    // While this is set, a Disconnect from a progress handler only requests a stop instead of
    // freeing the handle that is in use.
    FPerforming = true;
    const int rc = Perform(t, status);
    FPerforming = false;
    // The list is detached before it is freed, and the error buffer below is detached because it
    // is part of a local object; the handle outlives both.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist *>(nullptr));
    curl_slist_free_all(headers);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, static_cast<char *>(nullptr));
    // An answer without a body never reaches OnBody, so its size, type and first progress report
    // are supplied here.
    if (!t.BodyStarted && rc == CURLE_OK)
        t.StartBody();
    return FinishGet(rc, status, t, aErrorCode);
}

// Picks the decoding in this order: the charset named by the server, then a UTF-8 byte order mark,
// then Windows-1251. aContent is left untouched when the request fails.
bool TWinHTTP::GetStr(const QString &aUrl, QString &aContent)
{
    TMemoryStream stream;
    int error = 0;
    if (!Get(aUrl, &stream, error, 0))
        return false;
    const QByteArray bytes = stream.Bytes();
    QByteArray charset;
    const qsizetype at = FContentType.toLower().indexOf("charset=");
    if (at >= 0) {
        // Skips the 8 characters of "charset=". From 'text/html; charset="utf-8"; x=1' the text is
        // cut at the semicolon, trimmed and stripped of its quotes, leaving utf-8.
        charset = FContentType.mid(at + 8);
        const qsizetype end = charset.indexOf(';');
        if (end >= 0)
            charset.truncate(end);
        charset = charset.trimmed();
        if (charset.startsWith('"') && charset.endsWith('"') && charset.size() >= 2)
            charset = charset.mid(1, charset.size() - 2);
    }
    const QByteArray lower = charset.toLower();
    if (lower == "windows-1251" || lower == "cp1251") {
        aContent = CP1251ToWide(bytes);
        return true;
    }
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
        // A charset that Qt does not know is ignored, and the text is decoded as if none had been
        // named.
        if (decoder.isValid()) {
            aContent = decoder.decode(bytes);
            return true;
        }
    }
    // The 3 bytes of the mark are cut off so that they do not end up as an invisible first
    // character.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        aContent = QString::fromUtf8(bytes.mid(3));
    else
        aContent = CP1251ToWide(bytes);
    return true;
}

void TWinHTTP::cancelByUser()
{
    FCancelled = true;
    std::lock_guard<std::mutex> g(FStateLock);
    // The thread of a running operation owns the result fields: it writes them itself.
    if (FOperationDepth > 0) {
        FStop = true;
        return;
    }
    // With nothing running, no other code would record the cancel, so the result is written here
    // directly. The next Get starts afresh.
    FTerminated = true;
    FResponseCode = 499;
    FErrorText = WINHTTP_CANCELLED;
}

void TWinHTTP::setCustomUserInfo(const QString &aLogin, const QString &aPasswd)
{
    FUrlUser = aLogin;
    FUrlPwd = aPasswd;
    FIgnoreUserFromUrl = true;
}

// Gives a percentage, so 512 of 2048 bytes is 25. Measured against a caller's estimate it can pass
// 100, as 150 bytes of an expected 100 give 150; the cap of 255 keeps it within a Byte. With no
// size to go by the answer is a fixed 15.
Byte TWinHTTP::progressPosition() const
{
    if (FTotalSizeKnown && FTotalSize >= 1 && FTotalSize <= 4294967294LL)
        return static_cast<Byte>(std::min<Int64>(255, FRcvedSize * 100 / FTotalSize));
    if (FExpectedSize > 0)
        return static_cast<Byte>(std::min<Int64>(255, FRcvedSize * 100 / FExpectedSize));
    return 15;
}

// Copies the settings into this connection only. They take effect at the next Connect, where a
// different proxy changes the key and forces a new handle.
void TWinHTTP::ApplyConfiguredProxy()
{
    const TWinHTTPProxy p = ConfiguredWinHTTPProxy();
    FProxyServer = p.Server;
    FProxyPort = p.Port;
    FProxyUser = p.User;
    FProxyPasswd = p.Password;
    FProxyType = p.Type;
}

// Encodes single bytes, so the caller chooses the code page beforehand. A space becomes "+",
// letters, digits and "_" stay, and everything else is escaped: "a-b" gives "a%2Db" and the byte
// 0xCF gives "%CF".
QByteArray HttpEncodeAnsi(const QByteArray &aText)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // The worst case is three output characters per input byte, so the buffer does not have to
    // grow in the loop.
    out.reserve(aText.size() * 3);
    for (const char c : aText) {
        // Made unsigned first, because a byte above 127 may be negative as a char and the shift
        // below would then give an index outside the hex table.
        const auto u = static_cast<unsigned char>(c);
        if (c == ' ')
            out += '+';
        else if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '_')
            out += c;
        else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

// ---------------------------------------------------------------- TWinHTTPThread

TWinHTTPThread::TWinHTTPThread(const QString &aUrl, TStream *aStream, TWinHTTP *aWinHTTP)
    : TThread(true), FUrl(aUrl), FStream(aStream), FWinHTTP(aWinHTTP)
{
    // A missing stream or connection is replaced by one that this object owns. Passed-in ones are
    // only borrowed and must outlive the thread.
    if (!FStream) {
        FOwnStream = std::make_unique<TMemoryStream>();
        FStream = FOwnStream.get();
    }
    if (!FWinHTTP) {
        FWinHTTPOwn = std::make_unique<TWinHTTP>();
        FWinHTTP = FWinHTTPOwn.get();
    }
}

TWinHTTPThread::~TWinHTTPThread()
{
    // The flag stops a transfer at any point, also one that has not quite begun; the
    // disconnect wakes one that waits for the server.
    FStopping = true;
    if (Started())
        FWinHTTP->Disconnect();
    Terminate();
    // Waits until Execute has finished, because it uses the stream, the connection and FStopping,
    // all of which may go away with this object.
    if (Started())
        WaitFor();
}

void TWinHTTPThread::Execute()
{
    FWinHTTPWorking = true;
    // Lets Get see FStopping even before its transfer begins, which FStop could not do because a
    // new operation clears it.
    FWinHTTP->SetStopToken(&FStopping);
    try {
        int error = 0;
        // Get's true means success, so the flag is its negation. An exception counts as a failure
        // too and is kept from leaving the thread.
        FDWFailed = !FWinHTTP->Get(FUrl, FStream, error, 0);
    } catch (...) {
        FDWFailed = true;
    }
    // A borrowed connection may live longer than this thread object, so it must not keep a pointer
    // to the flag.
    FWinHTTP->SetStopToken(nullptr);
    FWinHTTPWorking = false;
}
