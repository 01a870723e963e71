/*
 * Keeps one running instance per user through a lock file and carries window messages from later
 * starts to it over a Unix socket. Create takes the lock or finds it held; the holder then calls
 * Publish, which starts a thread that accepts connections and passes allowed messages to the
 * window on the main thread. A later start polls ReadWindow for the handle and uses Send, which
 * writes one request and waits for the eight-byte result. Both ends share the same byte helpers,
 * and Close takes everything down before it lets go of the lock.
 */
#include "platform/InstanceLink.h"

#include "platform/Messages.h"
#include "platform/Thread.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kLinkMagic[4] = {'K', 'Y', 'T', 'L'};
// Magic, message, wParam and data length: 20 bytes, so the fields after the magic start at offsets
// 4, 8 and 16, where Serve reads them.
constexpr int kLinkHeaderSize = 4 + 4 + 8 + 4;
// A peer that has connected gets this long to send its whole message.
constexpr int kLinkReadTimeoutMs = 5000;

// Reads errno, so call it straight after the failed call; a close() in between could replace the
// reason.
QString LinkErrno(const char *aWhat)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(aWhat), QString::fromLocal8Bit(std::strerror(errno)));
}

// A folder that only the user can enter: a real folder (no link), his, without group or
// other permissions. Made (0700) when missing.
bool LinkEnsurePrivateFolder(const QString &aPath, QString &aError)
{
    const QByteArray path = QFile::encodeName(aPath);
    // An existing path is no failure here, as the checks below decide whether it will do.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        aError = LinkErrno("mkdir ") + QLatin1Char(' ') + aPath;
        return false;
    }
    struct stat st = {};
    if (::lstat(path.constData(), &st) != 0) {
        aError = LinkErrno("lstat") + QLatin1Char(' ') + aPath;
        return false;
    }
    // lstat does not follow a link, so a link to a good folder fails S_ISDIR. Mode 0755 leaves 055
    // under the mask and is refused; 0700 leaves 0.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        aError = QStringLiteral("%1 is not a private folder of this user").arg(aPath);
        return false;
    }
    return true;
}

bool LinkPeerIsUs(int aFd)
{
    struct ucred cred = {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(aFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return false;
    return cred.uid == ::geteuid();
}

bool LinkFillAddress(const QString &aPath, sockaddr_un &aAddr)
{
    const QByteArray path = QFile::encodeName(aPath);
    std::memset(&aAddr, 0, sizeof(aAddr));
    aAddr.sun_family = AF_UNIX;
    // Equal length is refused too, which keeps one byte of the zeroed buffer as the terminator:
    // with Linux's 108 bytes, a path of 107 fits. Cutting a longer path would name another socket.
    if (path.size() >= static_cast<qsizetype>(sizeof(aAddr.sun_path)))
        return false;
    std::memcpy(aAddr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

// Reads exactly aCount bytes; false on end of stream, error or time-out (SO_RCVTIMEO).
bool LinkReadAll(int aFd, char *aBuf, size_t aCount)
{
    while (aCount > 0) {
        const ssize_t n = ::read(aFd, aBuf, aCount);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        aBuf += n;
        aCount -= static_cast<size_t>(n);
    }
    return true;
}

bool LinkWriteAll(int aFd, const char *aBuf, size_t aCount)
{
    while (aCount > 0) {
        // Without MSG_NOSIGNAL, a peer that has already hung up would end this process with
        // SIGPIPE instead of making send fail.
        const ssize_t n = ::send(aFd, aBuf, aCount, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        aBuf += n;
        aCount -= static_cast<size_t>(n);
    }
    return true;
}

template <class T>
void LinkPut(QByteArray &aOut, T aValue)
{
    // Low byte first whatever the host's byte order: a 32-bit 258 becomes 02 01 00 00, and a
    // 64-bit -1 eight FF bytes.
    for (size_t i = 0; i < sizeof(T); ++i)
        aOut.append(static_cast<char>((static_cast<std::uint64_t>(aValue) >> (8 * i)) & 0xFF));
}

template <class T>
T LinkGet(const char *aIn)
{
    std::uint64_t v = 0;
    // The step through unsigned char matters: a plain char of 0x80 may be negative, and its sign
    // bits would then fill all the higher bytes.
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(aIn[i])) << (8 * i);
    return static_cast<T>(v);
}

class TFdGuard
{
public:
    explicit TFdGuard(int aFd) : FFd(aFd) {}
    ~TFdGuard()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    // A copy would close the same descriptor a second time, by then perhaps another file's.
    TFdGuard(const TFdGuard &) = delete;
    TFdGuard &operator=(const TFdGuard &) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

} // namespace

// The first instance's answering thread: takes one connection at a time, checks the peer,
// reads its message and has the main thread deliver it.
class TInstanceLinkServer : public TThread
{
public:
    TInstanceLinkServer(int aListenFd, HWND aWnd, std::vector<UINT> aAllowed)
        : TThread(true), FListenFd(aListenFd), FWnd(aWnd), FAllowed(std::move(aAllowed))
    {
        // The pipe only serves to end the wait in Execute early. If it cannot be made, Execute
        // polls the listening socket alone and notices termination within its 1000 ms time-out.
        if (::pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0)
            FWake[0] = FWake[1] = -1;
        NameForDebugging = QStringLiteral("InstanceLink");
    }
    ~TInstanceLinkServer() override
    {
        // Execute uses these descriptors, so the thread must have ended before they are closed.
        // The listening socket belongs to this object from construction on.
        Terminate();
        WaitFor();
        ::close(FListenFd);
        for (int fd : FWake)
            if (fd >= 0)
                ::close(fd);
    }

protected:
    void TerminatedSet() override
    {
        if (FWake[1] >= 0) {
            const char c = 1;
            [[maybe_unused]] ssize_t n = ::write(FWake[1], &c, 1);
        }
    }

    void Execute() override
    {
        while (!Terminated()) {
            pollfd fds[2] = {{FListenFd, POLLIN, 0}, {FWake[0], POLLIN, 0}};
            const int n = ::poll(fds, FWake[0] >= 0 ? 2 : 1, 1000);
            if (n <= 0 || Terminated() || !(fds[0].revents & POLLIN))
                continue;
            const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            TFdGuard conn(fd);
            Serve(fd);
        }
    }

private:
    // Handles one request. An early return closes the connection unanswered, which makes the
    // sender's Send return false; a message that is not allowed still gets an answer, 0, so there
    // Send returns true.
    void Serve(int aFd)
    {
        // Nothing a peer of another user sends is read.
        if (!LinkPeerIsUs(aFd))
            return;
        timeval tv{kLinkReadTimeoutMs / 1000, (kLinkReadTimeoutMs % 1000) * 1000};
        ::setsockopt(aFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        char header[kLinkHeaderSize];
        if (!LinkReadAll(aFd, header, sizeof(header)) || std::memcmp(header, kLinkMagic, 4) != 0)
            return;
        const UINT msg = LinkGet<std::uint32_t>(header + 4);
        const WPARAM wParam = static_cast<WPARAM>(LinkGet<std::uint64_t>(header + 8));
        const std::uint32_t size = LinkGet<std::uint32_t>(header + 16);
        // Checked before the buffer is made, as the length field could otherwise ask for almost 4
        // GiB.
        if (size > static_cast<std::uint32_t>(TInstanceLink::kMaxData))
            return;
        QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
        if (size > 0 && !LinkReadAll(aFd, data.data(), size))
            return;
        LRESULT result = 0;
        if (std::find(FAllowed.begin(), FAllowed.end(), msg) != FAllowed.end()) {
            const HWND wnd = FWnd;
            // The call waits until the main thread is done, so the locals captured by reference,
            // and the data that lParam points into, outlive the window procedure's use of them. If
            // the call is refused, result stays 0.
            RunOnMainSync(FLifetime, [&] {
                TCopyDataStruct copy;
                LPARAM lParam = 0;
                if (msg == WM_COPYDATA) {
                    copy.cbData = size;
                    copy.lpData = data.constData();
                    lParam = reinterpret_cast<LPARAM>(&copy);
                } else if (size == 8) {
                    // Any other message's data is its lParam, a number: never a pointer.
                    lParam = static_cast<LPARAM>(LinkGet<std::int64_t>(data.constData()));
                } else if (size != 0) {
                    // Leaves only the lambda: the answer below is still sent, with result 0.
                    return;
                }
                result = SendMessage(wnd, msg, wParam, lParam);
            });
        }
        QByteArray answer;
        LinkPut<std::int64_t>(answer, static_cast<std::int64_t>(result));
        LinkWriteAll(aFd, answer.constData(), static_cast<size_t>(answer.size()));
    }

    int FListenFd;
    HWND FWnd;
    std::vector<UINT> FAllowed;
    int FWake[2] = {-1, -1};
};

QString InstanceLinkFolder(QString &aError)
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString ignored;
    // Why the first choice failed is dropped, since the fallback may still work; aError tells only
    // of the folder used last. Starts with different XDG_RUNTIME_DIR values can end up in
    // different folders and then do not find each other.
    if (base.isEmpty() || !LinkEnsurePrivateFolder(base, ignored)) {
        // No usable runtime folder: one of our own under /tmp, which must be ours alone.
        base = QStringLiteral("/tmp/kyt-center-runtime-%1").arg(::geteuid());
        if (!LinkEnsurePrivateFolder(base, aError))
            return QString();
    }
    const QString folder = base + QStringLiteral("/kyt-center");
    if (!LinkEnsurePrivateFolder(folder, aError))
        return QString();
    return folder;
}

// Defined here, like the destructor, because the header only declares TInstanceLinkServer and
// unique_ptr needs the whole type to delete it.
TInstanceLink::TInstanceLink() = default;

TInstanceLink::~TInstanceLink()
{
    Close();
}

QString TInstanceLink::SocketPath() const
{
    return FFolder + QLatin1Char('/') + FName + QStringLiteral(".sock");
}

bool TInstanceLink::Create(const QString &aName, QString &aError)
{
    // Must come before the folder and name change, as Close builds the path of the socket to
    // remove from the old ones.
    Close();
    FFolder = InstanceLinkFolder(aError);
    if (FFolder.isEmpty())
        return false;
    FName = aName;
    const QByteArray lockPath = QFile::encodeName(FFolder + QLatin1Char('/') + aName + QStringLiteral(".lock"));
    // Without O_CLOEXEC a program started from here would inherit the open file, and the lock
    // would stay held after this process has gone.
    FLockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (FLockFd < 0) {
        aError = LinkErrno("open lock");
        return false;
    }
    // The system drops the lock when its holder ends, even by a crash, so a leftover file blocks
    // nobody. LOCK_NB returns at once with EWOULDBLOCK when another holds it, which counts as
    // success here.
    if (::flock(FLockFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            aError = LinkErrno("lock");
            ::close(FLockFd);
            FLockFd = -1;
            return false;
        }
        // The file stays open without the lock, for ReadWindow.
        FAlreadyExisted = true;
        return true;
    }
    // Ours now: whatever a run that ended left in it is no handle of a running instance.
    FAlreadyExisted = false;
    const char zero[4] = {0, 0, 0, 0};
    if (::ftruncate(FLockFd, 0) != 0 || ::pwrite(FLockFd, zero, 4, 0) != 4) {
        aError = LinkErrno("write lock");
        Close();
        return false;
    }
    return true;
}

Cardinal TInstanceLink::ReadWindow() const
{
    if (FLockFd < 0)
        return 0;
    char buf[4];
    // A file shorter than four bytes counts as not published yet. Reading at offset 0 lets a
    // caller ask again and see the newer value.
    if (::pread(FLockFd, buf, 4, 0) != 4)
        return 0;
    return LinkGet<std::uint32_t>(buf);
}

bool TInstanceLink::Send(UINT aMsg, WPARAM aWParam, const QByteArray &aData, LRESULT &aResult) const
{
    aResult = 0;
    if (FFolder.isEmpty() || aData.size() > kMaxData)
        return false;
    sockaddr_un addr;
    if (!LinkFillAddress(SocketPath(), addr))
        return false;
    TFdGuard fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0)
        return false;
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0)
        return false;
    // The answer is only taken from the user's own process.
    if (!LinkPeerIsUs(fd.Get()))
        return false;
    // The length is given because the magic has no terminating zero.
    QByteArray request(kLinkMagic, 4);
    LinkPut<std::uint32_t>(request, aMsg);
    LinkPut<std::uint64_t>(request, static_cast<std::uint64_t>(aWParam));
    LinkPut<std::uint32_t>(request, static_cast<std::uint32_t>(aData.size()));
    request.append(aData);
    if (!LinkWriteAll(fd.Get(), request.constData(), static_cast<size_t>(request.size())))
        return false;
    char answer[8];
    if (!LinkReadAll(fd.Get(), answer, sizeof(answer)))
        return false;
    aResult = static_cast<LRESULT>(LinkGet<std::int64_t>(answer));
    return true;
}

// Packs the number as eight bytes of data, the size from which Serve rebuilds lParam for messages
// other than WM_COPYDATA; the whole request is then 28 bytes.
bool TInstanceLink::Send(UINT aMsg, WPARAM aWParam, LPARAM aLParam, LRESULT &aResult) const
{
    QByteArray data;
    LinkPut<std::int64_t>(data, static_cast<std::int64_t>(aLParam));
    return Send(aMsg, aWParam, data, aResult);
}

// Needs a Create that took the lock, and works once until Close. The handle is written last, so a
// later start that reads one finds a socket already listening.
bool TInstanceLink::Publish(HWND aWnd, const std::vector<UINT> &aAllowed, QString &aError)
{
    if (FLockFd < 0 || FAlreadyExisted || FServer) {
        aError = QStringLiteral("the link is not held by this process");
        return false;
    }
    sockaddr_un addr;
    const QString socketPath = SocketPath();
    if (!LinkFillAddress(socketPath, addr)) {
        aError = QStringLiteral("socket path too long: ") + socketPath;
        return false;
    }
    // A socket left behind by a run that ended: we hold the lock, so nobody answers on it.
    ::unlink(QFile::encodeName(socketPath).constData());
    const int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0) {
        aError = LinkErrno("socket");
        return false;
    }
    // bind fails on a path that exists, hence the unlink above. Up to about eight connections
    // queue while the thread serves one.
    if (::bind(listenFd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0 || ::listen(listenFd, 8) != 0) {
        aError = LinkErrno("bind");
        ::close(listenFd);
        return false;
    }
    ::chmod(QFile::encodeName(socketPath).constData(), 0600);
    FServer = std::make_unique<TInstanceLinkServer>(listenFd, aWnd, aAllowed);
    FServer->Start();
    char handle[4];
    // Same byte order as LinkGet in ReadWindow expects: handle 258 is stored as 02 01 00 00.
    const auto value = static_cast<std::uint32_t>(aWnd);
    for (int i = 0; i < 4; ++i)
        handle[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    if (::pwrite(FLockFd, handle, 4, 0) != 4) {
        aError = LinkErrno("publish");
        return false;
    }
    return true;
}

// The order matters: the thread ends first, then the socket file goes, and the lock is released
// last. Released earlier, a new first instance could bind its socket and have it deleted here. A
// second call does nothing.
void TInstanceLink::Close()
{
    if (FServer) {
        FServer.reset();
        ::unlink(QFile::encodeName(SocketPath()).constData());
    }
    if (FLockFd >= 0) {
        // Only the holder clears the handle; a later start closing its link would otherwise wipe
        // the running instance's.
        if (!FAlreadyExisted) {
            const char zero[4] = {0, 0, 0, 0};
            [[maybe_unused]] ssize_t n = ::pwrite(FLockFd, zero, 4, 0);
        }
        ::close(FLockFd);
        FLockFd = -1;
    }
}
