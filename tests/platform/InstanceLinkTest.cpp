// One instance per user across real processes: the first holds the link and answers for its
// window; a later start reads the published handle and sends its message; a start while the
// first is still starting reads 0; the link is free again once its holder has ended; the
// runtime folder must be the user's alone, and a peer of another user gets nothing.
#include "platform/InstanceLink.h"

#include "platform/Messages.h"
#include "platform/PowerEvents.h"
#include "tests/support/ChildMode.h"
#include "tests/support/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString kLinkTestName = QStringLiteral("link-test");
constexpr UINT kLinkTestMsg = WM_USER + 77;

// The child's end of the tests: exit code 10 + what it found.
//   a later start:       0 the answer came back, 1 no answer, 2 the link was free, 3 no handle yet
int LinkChildSend()
{
    TInstanceLink link;
    QString error;
    if (!link.Create(kLinkTestName, error))
        return 20;
    if (!link.AlreadyExisted())
        return 12;
    if (link.ReadWindow() == 0)
        return 13;
    const QString text = QString::fromLocal8Bit(qgetenv("KYT_LINK_TEXT"));
    const QByteArray data(reinterpret_cast<const char *>(text.utf16()), text.size() * 2 + 2);
    LRESULT answer = 0;
    if (!link.Send(WM_COPYDATA, 1139, data, answer))
        return 11;
    return answer == 1139 ? 10 : 14;
}

} // namespace

KYT_TEST_CHILD_MODE(link_send)
{
    return LinkChildSend();
}

// Holds the link without publishing anything, until told to go (its standard input closes).
KYT_TEST_CHILD_MODE(link_hold)
{
    TInstanceLink link;
    QString error;
    if (!link.Create(kLinkTestName, error) || link.AlreadyExisted())
        return 1;
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    char buf[16];
    while (std::fgets(buf, sizeof buf, stdin))
        ;
    return 0;
}

// A peer of another user (started as root, dropping to nobody) sends a message straight to
// the socket: 0 when nothing came back.
KYT_TEST_CHILD_MODE(link_foreign)
{
    const QByteArray path = qgetenv("KYT_LINK_SOCKET");
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
        return 30;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof(addr.sun_path) - 1));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0)
        return 31;
    QByteArray request("KYTL", 4);
    const char body[16] = {0x4A, 0, 0, 0, 0x73, 0x04, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0};
    request.append(body, sizeof body);
    request.append("x\0\0\0", 4);
    // The other end may have closed already: that is the answer expected.
    [[maybe_unused]] ssize_t w = ::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL);
    char answer[8];
    const ssize_t n = ::read(fd, answer, sizeof answer);
    ::close(fd);
    return n > 0 ? 1 : 0;
}

namespace {

class InstanceLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FRuntime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntime.path()));
    }
    void TearDown() override
    {
        if (FWnd)
            DeallocateHWnd(FWnd);
        if (FOldRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", FOldRuntime);
    }
    // Runs a child role and waits for it, pumping the main thread meanwhile (the link's
    // answers are made there).
    int RunChild(const char *aRole, const QByteArray &aText = QByteArray())
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KYT_TEST_CHILD"), QString::fromLatin1(aRole));
        env.insert(QStringLiteral("KYT_LINK_TEXT"), QString::fromUtf8(aText));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForStarted(10000))
            return -1;
        if (!kyttest::WaitUntil([&] { return child.state() == QProcess::NotRunning; }, 30000))
            return -2;
        // What the child said, for a failing test.
        std::fputs(child.readAllStandardError().constData(), stderr);
        return child.exitCode();
    }
    HWND RecordingWindow()
    {
        FWnd = AllocateHWnd([this](TMessage &aMsg) {
            if (aMsg.Msg == WM_COPYDATA && aMsg.WParam == 1139) {
                const auto *cd = reinterpret_cast<const TCopyDataStruct *>(aMsg.LParam);
                FReceived << QString::fromUtf16(static_cast<const char16_t *>(cd->lpData), cd->cbData / 2 - 1);
                aMsg.Result = 1139;
            } else if (aMsg.Msg == kLinkTestMsg) {
                FReceived << QStringLiteral("other %1 %2").arg(aMsg.WParam).arg(aMsg.LParam);
                aMsg.Result = 5;
            }
        });
        return FWnd;
    }

    QTemporaryDir FRuntime;
    const QByteArray FOldRuntime = qgetenv("XDG_RUNTIME_DIR");
    HWND FWnd = 0;
    QStringList FReceived;
};

TEST_F(InstanceLink, ALaterStartSendsToThePublishedWindowOfTheFirst)
{
    TInstanceLink link;
    QString error;
    ASSERT_TRUE(link.Create(kLinkTestName, error)) << error.toStdString();
    EXPECT_FALSE(link.AlreadyExisted());
    ASSERT_TRUE(link.Publish(RecordingWindow(), {WM_COPYDATA}, error)) << error.toStdString();
    EXPECT_EQ(RunChild("link_send", "-MESSAGES  Привет "), 10);
    EXPECT_EQ(FReceived, QStringList{QStringLiteral("-MESSAGES  Привет ")});
    // The folder and the socket are the user's alone.
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(link.Folder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(link.SocketPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(InstanceLink, AStartWhileTheFirstIsStartingFindsNoHandle)
{
    TInstanceLink link;
    QString error;
    ASSERT_TRUE(link.Create(kLinkTestName, error));
    EXPECT_EQ(RunChild("link_send"), 13);
}

TEST_F(InstanceLink, TheLinkIsFreeOnceItsHolderHasEnded)
{
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KYT_TEST_CHILD"), QStringLiteral("link_hold"));
    holder.setProcessEnvironment(env);
    holder.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(holder.waitForStarted(10000));
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    {
        TInstanceLink link;
        QString error;
        ASSERT_TRUE(link.Create(kLinkTestName, error));
        EXPECT_TRUE(link.AlreadyExisted());
        EXPECT_EQ(link.ReadWindow(), 0u);
        LRESULT answer = 7;
        EXPECT_FALSE(link.Send(WM_COPYDATA, 1139, QByteArray(2, '\0'), answer)) << "nobody answers yet";
    }
    holder.kill(); // ended without tidying up
    holder.waitForFinished(10000);
    TInstanceLink link;
    QString error;
    ASSERT_TRUE(link.Create(kLinkTestName, error));
    EXPECT_FALSE(link.AlreadyExisted());
}

TEST_F(InstanceLink, OnlyTheAllowedMessagesReachTheWindow)
{
    TInstanceLink first;
    QString error;
    ASSERT_TRUE(first.Create(kLinkTestName, error));
    ASSERT_TRUE(first.Publish(RecordingWindow(), {WM_COPYDATA}, error));
    TInstanceLink second;
    ASSERT_TRUE(second.Create(kLinkTestName, error));
    ASSERT_TRUE(second.AlreadyExisted());
    LRESULT answer = -1;
    // Sent from this process: the answer is made on this main thread, so the send runs on
    // another thread while this one pumps.
    std::atomic<bool> done{false};
    std::thread sender([&] {
        second.Send(kLinkTestMsg, 0, QByteArray(), answer);
        done = true;
    });
    EXPECT_TRUE(kyttest::WaitUntil([&] { return done.load(); }, 10000));
    sender.join();
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(FReceived.isEmpty());
}

// A message other than WM_COPYDATA carries its lParam as a number; other data is dropped.
TEST_F(InstanceLink, AnotherMessageCarriesItsLParamAsANumber)
{
    TInstanceLink first;
    QString error;
    ASSERT_TRUE(first.Create(kLinkTestName, error));
    ASSERT_TRUE(first.Publish(RecordingWindow(), {kLinkTestMsg}, error));
    TInstanceLink second;
    ASSERT_TRUE(second.Create(kLinkTestName, error));
    struct TCase
    {
        WPARAM WParam;
        QByteArray Data;
        bool ByLParam;
        LPARAM LParam;
        LRESULT Answer;
        QString Received;
    };
    const TCase cases[] = {
        {7, QByteArray(), true, 9, 5, QStringLiteral("other 7 9")},
        {1, QByteArray(), true, -2, 5, QStringLiteral("other 1 -2")},
        {3, QByteArray(), false, 0, 5, QStringLiteral("other 3 0")},
        {4, QByteArray("abc"), false, 0, 0, QString()},
    };
    for (const TCase &c : cases) {
        FReceived.clear();
        LRESULT answer = -1;
        bool sent = false;
        std::atomic<bool> done{false};
        std::thread sender([&] {
            sent = c.ByLParam ? second.Send(kLinkTestMsg, c.WParam, c.LParam, answer) : second.Send(kLinkTestMsg, c.WParam, c.Data, answer);
            done = true;
        });
        EXPECT_TRUE(kyttest::WaitUntil([&] { return done.load(); }, 10000));
        sender.join();
        EXPECT_TRUE(sent) << c.WParam;
        EXPECT_EQ(answer, c.Answer) << c.WParam;
        EXPECT_EQ(FReceived.join(QLatin1Char('|')), c.Received) << c.WParam;
    }
}

TEST_F(InstanceLink, ARuntimeFolderOpenToOthersIsNotUsed)
{
    // An open runtime folder: the link falls back to a folder of its own under /tmp.
    ASSERT_TRUE(QFile::setPermissions(FRuntime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                           QFileDevice::ReadOther | QFileDevice::ExeOther));
    QString error;
    const QString folder = InstanceLinkFolder(error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    EXPECT_FALSE(folder.startsWith(FRuntime.path()));
    // Our own folder inside a good runtime folder, left open by someone: refused.
    QFile::setPermissions(FRuntime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString ours = FRuntime.filePath(QStringLiteral("kyt-center"));
    ASSERT_TRUE(QDir().mkpath(ours));
    QFile::setPermissions(ours, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
    EXPECT_TRUE(InstanceLinkFolder(error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    TInstanceLink link;
    EXPECT_FALSE(link.Create(kLinkTestName, error));
}

TEST_F(InstanceLink, APeerOfAnotherUserGetsNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser to run a process of another user";
    TInstanceLink link;
    QString error;
    ASSERT_TRUE(link.Create(kLinkTestName, error));
    ASSERT_TRUE(link.Publish(RecordingWindow(), {WM_COPYDATA}, error));
    // Opened up so that the other user can reach the socket at all: only the peer check
    // stands in his way.
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ExeOther;
    QFile::setPermissions(FRuntime.path(), open);
    QFile::setPermissions(link.Folder(), open);
    QFile::setPermissions(link.SocketPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                                                 QFileDevice::WriteOther);
    qputenv("KYT_LINK_SOCKET", QFile::encodeName(link.SocketPath()));
    EXPECT_EQ(RunChild("link_foreign"), 0);
    kyttest::Pump(50);
    EXPECT_TRUE(FReceived.isEmpty());
}

Int64 gSleptMs = 0;
Int64 LinkTestSlept()
{
    return gSleptMs;
}

TEST(SleepWatch, AGrowingGapBetweenTheClocksIsAWake)
{
    std::vector<WPARAM> got;
    const HWND wnd = AllocateHWnd([&](TMessage &aMsg) {
        if (aMsg.Msg == WM_POWERBROADCAST)
            got.push_back(aMsg.WParam);
    });
    {
        TSleepWatch watch(wnd, 0);
        watch.Clock = &LinkTestSlept;
        gSleptMs = 5000;
        EXPECT_FALSE(watch.Check()); // the first look only notes the gap
        gSleptMs = 6000;
        EXPECT_FALSE(watch.Check()); // noise
        gSleptMs = 66000;
        EXPECT_TRUE(watch.Check());
        EXPECT_FALSE(watch.Check());
        kyttest::Pump(20);
    }
    DeallocateHWnd(wnd);
    EXPECT_EQ(got, std::vector<WPARAM>{PBT_APMRESUMEAUTOMATIC});
    EXPECT_GE(TSleepWatch::SleptMs(), 0);
}

} // namespace
