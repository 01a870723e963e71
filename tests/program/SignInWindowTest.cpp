// The main road in a real window: the real program on a virtual X display (Xvfb) against
// the test server and its HTTPS sign-in, the password typed into the sign-in window as a
// person would (synthetic key presses of the display, xdotool), and the program online.
// A picture of the window with the typed password is kept in the build folder.
#include "SDK/SDKServices.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include "TestServer.h"
#include "TestSignIn.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <mutex>

#if defined(KYT_CENTER_PATH) && defined(KYT_GALLERY_PATH)

namespace {

QString SignInRunOnDisplay(const QString &aProgram, const QStringList &aArgs, const QString &aDisplay, bool *aOk = nullptr);

// An X server of the test's own, on the first free display number. A server that another
// one beat to its number ends or cannot be reached: then it is started again.
class TSignInDisplay
{
public:
    bool Start(const QString &aXvfb, const QString &aProbe)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            Stop();
            if (StartOnce(aXvfb)) {
                bool ok = false;
                SignInRunOnDisplay(aProbe, {QStringLiteral("getdisplaygeometry")}, FName, &ok);
                if (ok && FProcess.state() != QProcess::NotRunning)
                    return true;
            }
        }
        return false;
    }
    ~TSignInDisplay() { Stop(); }
    const QString &Name() const { return FName; }

private:
    bool StartOnce(const QString &aXvfb)
    {
        FProcess.start(aXvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!FProcess.waitForStarted(10000))
            return false;
        QByteArray out;
        const bool ok = kyttest::WaitUntil(
            [&] {
                out += FProcess.readAllStandardOutput();
                return out.contains('\n') || FProcess.state() == QProcess::NotRunning;
            },
            20000);
        bool number = false;
        const int display = out.trimmed().toInt(&number);
        if (!ok || !number)
            return false;
        FName = QStringLiteral(":") + QString::number(display);
        return true;
    }
    void Stop()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(10000))
                FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

    QProcess FProcess;
    QString FName;
};

// Runs a tool on the display; its standard output, trimmed; empty when it failed.
QString SignInRunOnDisplay(const QString &aProgram, const QStringList &aArgs, const QString &aDisplay, bool *aOk)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), aDisplay);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(env);
    p.start(aProgram, aArgs);
    const bool done = p.waitForFinished(30000);
    const bool ok = done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (aOk)
        *aOk = ok;
    return ok ? QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed() : QString();
}

// The program ends with the test, also when an assertion leaves it early.
struct TSignInClientEnd
{
    QProcess &Client;
    ~TSignInClientEnd()
    {
        if (Client.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(Client.processId()), SIGTERM);
        if (!Client.waitForFinished(30000))
            Client.kill();
        Client.waitForFinished(5000);
    }
};

} // namespace

TEST(SignInWindow, ThePasswordTypedIntoTheRealWindowBringsTheProgramOnline)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xvfb.isEmpty() || xdotool.isEmpty())
        GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/env.sh installs both): the real window cannot be shown";
    TSignInDisplay display;
    ASSERT_TRUE(display.Start(xvfb, xdotool)) << "Xvfb did not start";

    kyttest::TKytTestServer server;
    kyttest::TTestUser user;
    user.Id = 1001;
    user.Password = "demo1001";
    server.Users().Add(user);
    ASSERT_TRUE(server.Start());
    kyttest::TTestSignInService signIn(server.Users());
    ASSERT_TRUE(signIn.Start(0));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.filePath(QStringLiteral("data/"));
    const QString runtime = dir.filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString cert = dir.filePath(QStringLiteral("signin.pem"));
    kyttest::WriteAll(cert, signIn.CertificatePem());
    const QString ini = data + QStringLiteral("kyt-center.ini");
    kyttest::WriteAll(ini, QStringLiteral("[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%1\r\n"
                                          "[Connecting]\r\nSignInHost=127.0.0.1:%2\r\n")
                               .arg(server.Port())
                               .arg(signIn.Port())
                               .toUtf8());
    // The login is remembered, the password is not: the window opens on the password field.
    {
        // The organisation the account signs in to is kept by the foundation services.
        kyttest::TScopedServices<TSDKServices> services;
        SaveAccount(QStringLiteral("1001"), QByteArray(), 0, false, ini);
    }

    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.Name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("KYT_CA_FILE"), cert);
    env.remove(QStringLiteral("KYT_TEST_CHILD"));
    client.setProcessEnvironment(env);
    client.start(QStringLiteral(KYT_CENTER_PATH), {QStringLiteral("-DBPATH=") + data});
    ASSERT_TRUE(client.waitForStarted(20000));
    const auto log = [&] { return kyttest::ReadUtf16(data + QStringLiteral("KYT-Center.log")); };
    const TSignInClientEnd end{client};

    // The window is on the display.
    QString window;
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            if (client.state() == QProcess::NotRunning)
                return true;
            window = SignInRunOnDisplay(xdotool, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                  QStringLiteral("Ombrelia \\(v")},
                                        display.Name())
                         .section(QLatin1Char('\n'), 0, 0);
            return !window.isEmpty();
        },
        90000))
        << log().right(3000).toStdString();
    ASSERT_FALSE(window.isEmpty()) << "the program ended on " << display.Name().toStdString() << ": "
                                   << QString::fromLocal8Bit(client.readAllStandardError()).right(3000).toStdString()
                                   << log().right(3000).toStdString();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return log().contains(QStringLiteral("FormLogin.GoOnTop ended")); }, 30000));

    // The password typed with the display's own key presses into the focused window.
    bool ok = false;
    SignInRunOnDisplay(xdotool, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, display.Name(), &ok);
    ASSERT_TRUE(ok);
    SignInRunOnDisplay(xdotool, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("demo1001")},
                       display.Name(), &ok);
    ASSERT_TRUE(ok);
    const QString picture = QStringLiteral(KYT_TEST_BUILD_DIR) + QStringLiteral("/signin-window.png");
    QFile::remove(picture);
    SignInRunOnDisplay(QStringLiteral(KYT_GALLERY_PATH), {QStringLiteral("--grab-screen"), picture}, display.Name(), &ok);
    EXPECT_TRUE(ok && QFile::exists(picture)) << "no picture of the screen";
    SignInRunOnDisplay(xdotool, {QStringLiteral("key"), QStringLiteral("Return")}, display.Name(), &ok);
    ASSERT_TRUE(ok);

    // Signed in through the web, then online with the account of the reply.
    EXPECT_TRUE(server.WaitFor([&] { return !server.SessionsOf(1001, true).empty(); }, 60000)) << log().right(3000).toStdString();
    EXPECT_TRUE(kyttest::WaitUntil([&] { return log().contains(QStringLiteral("New User is 1001")); }, 30000));
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("SetActiveTrader")));
    EXPECT_TRUE(text.contains(QStringLiteral("pass=***")));
    EXPECT_FALSE(text.contains(QStringLiteral("demo1001")));
    EXPECT_GE(signIn.RequestCount(), 1);
}

// After the sign-in the main window comes up once the contact list is loaded, and a message
// from another member raises the badge of the contacts window's messages button. Pictures of
// the screen at both moments are kept in the build folder.
TEST(SignInWindow, TheMainWindowComesUpAndAMessageRaisesTheMessagesBadge)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xvfb.isEmpty() || xdotool.isEmpty())
        GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/env.sh installs both): the real window cannot be shown";
    TSignInDisplay display;
    ASSERT_TRUE(display.Start(xvfb, xdotool)) << "Xvfb did not start";

    kyttest::TKytTestServer server;
    kyttest::TTestUser user;
    user.Id = 1001;
    user.Password = "demo1001";
    server.Users().Add(user);
    kyttest::TTestUser peer;
    peer.Id = 1002;
    peer.Password = "demo1002";
    server.Users().Add(peer);
    ASSERT_TRUE(server.Start());
    kyttest::TTestSignInService signIn(server.Users());
    ASSERT_TRUE(signIn.Start(0));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.filePath(QStringLiteral("data/"));
    const QString runtime = dir.filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString cert = dir.filePath(QStringLiteral("signin.pem"));
    kyttest::WriteAll(cert, signIn.CertificatePem());
    const QString ini = data + QStringLiteral("kyt-center.ini");
    kyttest::WriteAll(ini, QStringLiteral("[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%1\r\n"
                                          "[Connecting]\r\nSignInHost=127.0.0.1:%2\r\n")
                               .arg(server.Port())
                               .arg(signIn.Port())
                               .toUtf8());
    {
        kyttest::TScopedServices<TSDKServices> services;
        SaveAccount(QStringLiteral("1001"), QByteArray(), 0, false, ini);
    }

    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.Name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("KYT_CA_FILE"), cert);
    env.remove(QStringLiteral("KYT_TEST_CHILD"));
    client.setProcessEnvironment(env);
    client.start(QStringLiteral(KYT_CENTER_PATH), {QStringLiteral("-DBPATH=") + data});
    ASSERT_TRUE(client.waitForStarted(20000));
    const auto log = [&] { return kyttest::ReadUtf16(data + QStringLiteral("KYT-Center.log")); };
    const TSignInClientEnd end{client};

    QString login;
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            if (client.state() == QProcess::NotRunning)
                return true;
            login = SignInRunOnDisplay(xdotool, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                 QStringLiteral("Ombrelia \\(v")},
                                       display.Name())
                        .section(QLatin1Char('\n'), 0, 0);
            return !login.isEmpty();
        },
        90000))
        << log().right(3000).toStdString();
    ASSERT_FALSE(login.isEmpty()) << log().right(3000).toStdString();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return log().contains(QStringLiteral("FormLogin.GoOnTop ended")); }, 30000));
    bool ok = false;
    SignInRunOnDisplay(xdotool, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), login}, display.Name(), &ok);
    ASSERT_TRUE(ok);
    SignInRunOnDisplay(xdotool, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("demo1001")},
                       display.Name(), &ok);
    ASSERT_TRUE(ok);
    SignInRunOnDisplay(xdotool, {QStringLiteral("key"), QStringLiteral("Return")}, display.Name(), &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(server.WaitFor([&] { return !server.SessionsOf(1001, true).empty(); }, 60000)) << log().right(3000).toStdString();

    // The main window, made once the contact list is loaded, is on the display.
    QString main;
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            main = SignInRunOnDisplay(xdotool, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                QStringLiteral("Коммуникатор Darvonet")},
                                      display.Name())
                       .section(QLatin1Char('\n'), 0, 0);
            return !main.isEmpty();
        },
        60000))
        << log().right(3000).toStdString();
    EXPECT_EQ(log().count(QStringLiteral("TFormDarvoMain created")), 1);
    const QString before = QStringLiteral(KYT_TEST_BUILD_DIR) + QStringLiteral("/main-window.png");
    QFile::remove(before);
    SignInRunOnDisplay(QStringLiteral(KYT_GALLERY_PATH), {QStringLiteral("--grab-screen"), before}, display.Name(), &ok);
    EXPECT_TRUE(ok && QFile::exists(before)) << "no picture of the screen";

    // A message from 1002, routed as the server routes one.
    {
        std::lock_guard<std::mutex> delivery(server.DeliveryLock());
        const kyttest::TStoredMessage m = server.Store().AddMessage(1002, 1001, 4, static_cast<uint32_t>(std::time(nullptr)), 0,
                                                                    QStringLiteral("Привет от 1002").toUtf8(), true);
        for (const auto &to : server.SessionsOf(1001, true))
            to->Push(m, 0);
    }
    EXPECT_TRUE(kyttest::WaitUntil([&] { return log().contains(QStringLiteral("TDarvoManager: messages hot button badge 1")); }, 60000))
        << log().right(4000).toStdString();
    const QString after = QStringLiteral(KYT_TEST_BUILD_DIR) + QStringLiteral("/main-window-badge.png");
    QFile::remove(after);
    SignInRunOnDisplay(QStringLiteral(KYT_GALLERY_PATH), {QStringLiteral("--grab-screen"), after}, display.Name(), &ok);
    EXPECT_TRUE(ok && QFile::exists(after)) << "no picture of the screen";
}

#endif
