// The program's start with real processes: a second start hands its command line over and
// ends; one during the first's start-up ends without effect; one that gets no answer says
// so; the support mail comes before the instance test; the installer's reinstall request and
// SIGTERM close the program; a saved account signs in and goes online.
#include "SDK/SDKServices.h"
#include "ZUD/Shell/Data/InstanceHandOff.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "platform/InstanceLink.h"
#include "platform/Messages.h"
#include "tests/program/ClientProcess.h"
#include "tests/support/ChildMode.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include "TestServer.h"
#include "tools/testserver/TestCatalogStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#if defined(KYT_CENTER_PATH)

using programtest::TClientProcess;

// Holds the program's link as a first instance that is still starting (no window yet), or
// with aStale as one whose window no longer exists; until its standard input closes.
static int HoldProgramLink(bool aStale)
{
    TInstanceLink link;
    QString error;
    if (!link.Create(InstanceLinkName(qEnvironmentVariable("KYT_TEST_DATA_DIR")), error) || link.AlreadyExisted())
        return 1;
    if (aStale) {
        const HWND wnd = AllocateHWnd([](TMessage &) {});
        if (!link.Publish(wnd, {WM_COPYDATA}, error))
            return 2;
        DeallocateHWnd(wnd);
    }
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    // The answers of the link are made on this main thread: it runs until stdin closes.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buf[64];
        if (::read(0, buf, sizeof buf) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    QCoreApplication::exec();
    return 0;
}

KYT_TEST_CHILD_MODE(program_link_starting)
{
    return HoldProgramLink(false);
}

namespace {

class ProgramEntry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FData.isValid());
        ASSERT_TRUE(FRuntime.isValid());
        FDataDir = FData.path() + QLatin1Char('/');
    }
    QString SocketPath() const
    {
        return FRuntime.filePath(QStringLiteral("kyt-center/") + InstanceLinkName(FDataDir) + QStringLiteral(".sock"));
    }
    // The first instance, up and answering.
    std::unique_ptr<TClientProcess> StartFirst()
    {
        auto first = std::make_unique<TClientProcess>(FDataDir, FRuntime.path());
        EXPECT_TRUE(first->WaitForLog(QStringLiteral("Программа запущена")));
        EXPECT_TRUE(kyttest::WaitUntil([this] { return QFileInfo::exists(SocketPath()); }, 30000));
        return first;
    }
    // A process of this test program in a helper role, started with the test's runtime folder.
    std::unique_ptr<QProcess> StartHelper(const char *aRole)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KYT_TEST_CHILD"), QString::fromLatin1(aRole));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRuntime.path());
        env.insert(QStringLiteral("KYT_TEST_DATA_DIR"), FDataDir);
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(), {});
        EXPECT_TRUE(p->waitForStarted(10000));
        EXPECT_TRUE(p->waitForReadyRead(20000));
        return p;
    }
    QTemporaryDir FData;
    QTemporaryDir FRuntime;
    QString FDataDir;
};

TEST_F(ProgramEntry, ASecondStartHandsItsCommandLineToTheFirstAndEnds)
{
    auto first = StartFirst();
    {
        TClientProcess second(FDataDir, FRuntime.path(), {QStringLiteral("-MESSAGES "), QStringLiteral("a b")});
        EXPECT_EQ(second.WaitForExit(), 0);
    }
    const QString handed = QStringLiteral("another start handed over \"-DBPATH=") + FDataDir + QStringLiteral(" -MESSAGES  a b \"");
    EXPECT_TRUE(first->WaitForLog(handed)) << first->Log().right(2000).toStdString();
    EXPECT_TRUE(first->Log().contains(QStringLiteral("ReAddTrayIcon")));
    // The end of the session closes it as the main form decides.
    first->Signal(SIGTERM);
    EXPECT_EQ(first->WaitForExit(), 0);
    const QString log = first->Log();
    EXPECT_TRUE(log.contains(QStringLiteral("TKYTForm.TotalCloseQuery called from \"TKYTForm.WMQueryEndSession\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("System shutdown.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Program ended")));
    EXPECT_TRUE(kyttest::ReadUtf16(FDataDir + QStringLiteral("forms.log")).contains(QStringLiteral("KYTForm destroyed")));
    EXPECT_FALSE(QFileInfo::exists(SocketPath()));
    // The link is free again: the next start is a first instance.
    auto again = StartFirst();
    again->Signal(SIGTERM);
    EXPECT_EQ(again->WaitForExit(), 0);
}

// A run on another data folder (a test client beside the user's own) is an instance of its
// own: neither hands its command line to the other.
TEST_F(ProgramEntry, RunsOnTwoDataFoldersAreTwoInstances)
{
    auto first = StartFirst();
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    {
        TClientProcess second(other.path() + QLatin1Char('/'), FRuntime.path());
        EXPECT_TRUE(second.WaitForLog(QStringLiteral("Программа запущена"))) << second.StdErr().toStdString();
        second.Signal(SIGTERM);
        EXPECT_EQ(second.WaitForExit(), 0);
    }
    EXPECT_FALSE(first->Log().contains(QStringLiteral("another start handed over")));
    first->Signal(SIGTERM);
    EXPECT_EQ(first->WaitForExit(), 0);
}

TEST_F(ProgramEntry, AStartWhileTheFirstIsStartingEndsWithoutEffect)
{
    auto holder = StartHelper("program_link_starting");
    TClientProcess second(FDataDir, FRuntime.path(), {QStringLiteral("-MESSAGES")});
    EXPECT_EQ(second.WaitForExit(), 0);
    EXPECT_FALSE(second.StdErr().contains(QStringLiteral("не отвечает")));
    // Nothing of the run was touched: no log was opened.
    EXPECT_FALSE(QFileInfo::exists(FDataDir + QStringLiteral("KYT-Center.log")));
    holder->closeWriteChannel();
    holder->waitForFinished(10000);
}

TEST_F(ProgramEntry, ARunningInstanceThatDoesNotAnswerIsSaid)
{
    // A first instance whose main window is gone: its link answers 0, not 1139.
    auto holder = std::make_unique<QProcess>();
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KYT_TEST_CHILD"), QStringLiteral("program_link_stale"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRuntime.path());
        env.insert(QStringLiteral("KYT_TEST_DATA_DIR"), FDataDir);
        holder->setProcessEnvironment(env);
        holder->start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(holder->waitForStarted(10000));
        ASSERT_TRUE(holder->waitForReadyRead(20000));
    }
    TClientProcess second(FDataDir, FRuntime.path());
    EXPECT_EQ(second.WaitForExit(), 1);
    EXPECT_TRUE(second.StdErr().contains(QStringLiteral("Приложение уже запущено но не отвечает")));
    holder->closeWriteChannel();
    holder->waitForFinished(10000);
}

TEST_F(ProgramEntry, SupportMailIsServedBeforeTheInstanceTest)
{
    auto first = StartFirst();
    // The desktop's mail composer is a script of the test's that notes what it was handed.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString composer = bin.path() + QStringLiteral("/xdg-email");
    kyttest::WriteAll(composer, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexit 0\n");
    ASSERT_TRUE(QFile::setPermissions(composer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    const kyttest::TScopeExit restorePath([path] { qputenv("PATH", path); });
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    TClientProcess mailer(FDataDir, FRuntime.path(), {QStringLiteral("-SUPPORTMAIL"), QStringLiteral("-EMAIL=help@example.org")});
    EXPECT_EQ(mailer.WaitForExit(), 0);
    QFile args(composer + QStringLiteral(".args"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList handed = QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(handed.size(), 3);
    EXPECT_EQ(handed.mid(0, 3), QStringList({QStringLiteral("--utf8"), QStringLiteral("--subject"), QStringLiteral("LogFile")}));
    EXPECT_TRUE(handed.contains(QStringLiteral("--attach")));
    EXPECT_TRUE(handed.contains(QFileInfo(QDir(FDataDir).filePath(QStringLiteral("KYT-Center.log"))).canonicalFilePath()))
        << handed.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(handed.last(), QStringLiteral("help@example.org"));
    kyttest::Pump(200);
    EXPECT_FALSE(first->Log().contains(QStringLiteral("another start handed over")));
    first->Signal(SIGTERM);
    EXPECT_EQ(first->WaitForExit(), 0);
}

TEST_F(ProgramEntry, TheInstallersReinstallRequestClosesTheProgram)
{
    auto first = StartFirst();
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntime.path()));
    TInstanceLink link;
    QString error;
    ASSERT_TRUE(link.Create(InstanceLinkName(FDataDir), error)) << error.toStdString();
    ASSERT_TRUE(link.AlreadyExisted());
    LRESULT answer = 0;
    ASSERT_TRUE(link.Send(WM_NOTIFY_CLOSE_APP_FOR_REINSTALL, 0, QByteArray(), answer));
    EXPECT_EQ(answer, kReinstallClosing);
    EXPECT_EQ(first->WaitForExit(), 0);
    EXPECT_TRUE(first->Log().contains(QStringLiteral("TKYTForm.TotalCloseQuery called from \"TKYTForm.WndProc NOTIFY_CLOSE_APP_FOR_REINSTALL\"")));
    qunsetenv("XDG_RUNTIME_DIR");
}

TEST_F(ProgramEntry, ASavedAccountSignsInAndGoesOnline)
{
    kyttest::TKytTestServer server;
    kyttest::TTestUser user;
    user.Id = 1001;
    user.Password = "demo1001";
    server.Users().Add(user);
    ASSERT_TRUE(server.Start());
    const QString ini = FDataDir + QStringLiteral("kyt-center.ini");
    kyttest::WriteAll(ini, QStringLiteral("[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%1\r\n")
                               .arg(server.Port())
                               .toUtf8());
    {
        // The organisation the account signs in to is kept by the foundation services.
        kyttest::TScopedServices<TSDKServices> services;
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, ini);
    }
    {
        TClientProcess client(FDataDir, FRuntime.path());
        ASSERT_TRUE(server.WaitFor([&] { return !server.SessionsOf(1001, true).empty(); }, 60000)) << client.Log().right(3000).toStdString();
        EXPECT_TRUE(client.WaitForLog(QStringLiteral("New User is 1001")));
        client.Signal(SIGTERM);
        EXPECT_EQ(client.WaitForExit(), 0);
    }
    EXPECT_TRUE(server.WaitFor([&] { return server.SessionsOf(1001, false).empty(); }, 20000));
    server.Stop();
}

// Started from a session whose files are everyone's to read (umask 022), the program still
// makes every file of the user's data folder his alone from the moment it is made: the
// contact list "profile.dat" written at the first sign-in is 0600 while the program runs,
// before any later start could tighten it, and so is every other file it wrote.
TEST_F(ProgramEntry, EveryFileTheProgramWritesIsTheUsersAloneFromTheStart)
{
    kyttest::TKytTestServer server;
    kyttest::TTestUser user;
    user.Id = 1001;
    user.Password = "demo1001";
    server.Users().Add(user);
    // The list the server keeps for him, which the program stores at his first sign-in.
    kyttest::AddDemoContactLists(server);
    ASSERT_TRUE(server.Start());
    const QString ini = FDataDir + QStringLiteral("kyt-center.ini");
    kyttest::WriteAll(ini, QStringLiteral("[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%1\r\n")
                               .arg(server.Port())
                               .toUtf8());
    {
        kyttest::TScopedServices<TSDKServices> services;
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, ini);
    }
    const mode_t sessionMask = ::umask(022);
    TClientProcess client(FDataDir, FRuntime.path());
    ::umask(sessionMask);
    const auto everyFile = [this] {
        QStringList out;
        QDirIterator files(FDataDir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext())
            out << files.next();
        return out;
    };
    // The user's settings folder ("1001_<organisation>_<server>") gets his list.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !everyFile().filter(QStringLiteral("/profile.dat")).isEmpty(); }, 60000))
        << everyFile().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(client.WaitForLog(QStringLiteral("New User is 1001")));
    QStringList open;
    for (const QString &file : everyFile()) {
        struct stat st{};
        if (::lstat(QFile::encodeName(file).constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
            open << QStringLiteral("%1 %2").arg(file).arg(st.st_mode & 0777, 0, 8);
    }
    EXPECT_TRUE(open.isEmpty()) << open.join(QLatin1Char('\n')).toStdString();
    client.Signal(SIGTERM);
    EXPECT_EQ(client.WaitForExit(), 0);
    server.Stop();
}

// Other programs of the desktop drive the signed-in program's contacts window through the
// program's link: hide it, bring it up, open a board; a message not on the list is dropped.
TEST_F(ProgramEntry, OtherProgramsDriveTheContactsWindowThroughTheLink)
{
    kyttest::TKytTestServer server;
    kyttest::TTestUser user;
    user.Id = 1001;
    user.Password = "demo1001";
    server.Users().Add(user);
    // The list the server keeps for him, which the program stores at his first sign-in.
    kyttest::AddDemoContactLists(server);
    ASSERT_TRUE(server.Start());
    const QString ini = FDataDir + QStringLiteral("kyt-center.ini");
    kyttest::WriteAll(ini, QStringLiteral("[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%1\r\n")
                               .arg(server.Port())
                               .toUtf8());
    {
        kyttest::TScopedServices<TSDKServices> services;
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, ini);
    }
    TClientProcess client(FDataDir, FRuntime.path());
    ASSERT_TRUE(client.WaitForLog(QStringLiteral("New User is 1001"))) << client.Log().right(3000).toStdString();
    ASSERT_TRUE(client.WaitForLog(QStringLiteral("fc:->show"))) << client.StdErr().right(3000).toStdString();
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntime.path()));
    const auto restoreRuntime = qScopeGuard([] { qunsetenv("XDG_RUNTIME_DIR"); });
    TInstanceLink link;
    QString error;
    ASSERT_TRUE(link.Create(InstanceLinkName(FDataDir), error)) << error.toStdString();
    ASSERT_TRUE(link.AlreadyExisted());
    const auto send = [&](UINT aMsg, WPARAM aWParam, LPARAM aLParam) {
        LRESULT answer = -1;
        EXPECT_TRUE(link.Send(aMsg, aWParam, aLParam, answer)) << aMsg;
        return answer;
    };
    const auto count = [&](const QString &aText) { return client.Log().count(aText); };
    const qsizetype hides = count(QStringLiteral("fc:->hide"));
    send(WM_USER + 111, 0, 0);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return count(QStringLiteral("fc:->hide")) > hides; }));
    const qsizetype ups = count(QStringLiteral("fc:got from not vis"));
    send(WM_USER + 131, 0, 0);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return count(QStringLiteral("fc:got from not vis")) > ups; }));
    // A board of catalogue 9 (lParam 0) that the program does not know: taken, nothing shown.
    EXPECT_EQ(send(WM_USER + 118, 77, 0), 1);
    // Not on the list: neither the contacts window nor the main form hears of it.
    const qsizetype closes = count(QStringLiteral("TFormContact.FormClose"));
    EXPECT_EQ(send(WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(send(WM_USER + 3300, 0, 0), 0);
    EXPECT_EQ(count(QStringLiteral("TFormContact.FormClose")), closes);
    EXPECT_TRUE(client.Running());
    client.Signal(SIGTERM);
    EXPECT_EQ(client.WaitForExit(), 0);
    server.Stop();
}

} // namespace

KYT_TEST_CHILD_MODE(program_link_stale)
{
    return HoldProgramLink(true);
}

#endif
