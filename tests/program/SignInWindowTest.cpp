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
#include <memory>
#include <mutex>

#if defined(KYT_CENTER_PATH) && defined(KYT_GALLERY_PATH) && defined(KYT_CLI_PATH)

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

// The real program on its own display against the test server (1001 and 1002) and its HTTPS
// sign-in, with the login remembered and the password not: the window opens on the password
// field. Each step asserts; the program ends with the test.
class SignInWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FXvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        FXdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (FXvfb.isEmpty() || FXdotool.isEmpty())
            GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/env.sh installs both): the real window cannot be shown";
        ASSERT_TRUE(FDisplay.Start(FXvfb, FXdotool)) << "Xvfb did not start";
        for (const Integer id : {1001, 1002}) {
            kyttest::TTestUser user;
            user.Id = id;
            user.Password = QStringLiteral("demo%1").arg(id).toUtf8();
            FServer.Users().Add(user);
        }
        ASSERT_TRUE(FServer.Start());
        FSignIn = std::make_unique<kyttest::TTestSignInService>(FServer.Users());
        ASSERT_TRUE(FSignIn->Start(0));

        ASSERT_TRUE(FDir.isValid());
        FData = FDir.filePath(QStringLiteral("data/"));
        const QString runtime = FDir.filePath(QStringLiteral("run"));
        ASSERT_TRUE(QDir().mkpath(FData));
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString cert = FDir.filePath(QStringLiteral("signin.pem"));
        kyttest::WriteAll(cert, FSignIn->CertificatePem());
        const QString ini = FData + QStringLiteral("kyt-center.ini");
        kyttest::WriteAll(ini, QStringLiteral("[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%1\r\n"
                                              "[Connecting]\r\nSignInHost=127.0.0.1:%2\r\n")
                                   .arg(FServer.Port())
                                   .arg(FSignIn->Port())
                                   .toUtf8());
        {
            // The organisation the account signs in to is kept by the foundation services.
            kyttest::TScopedServices<TSDKServices> services;
            SaveAccount(QStringLiteral("1001"), QByteArray(), 0, false, ini);
        }

        QString clientErrors;
        // A display that went away under the program before its first window (seen once on a
        // loaded machine: "could not connect to display") is started again with the program.
        for (int attempt = 0; attempt < 2 && FLogin.isEmpty(); ++attempt) {
            if (attempt > 0) {
                FEnd.reset();
                ASSERT_TRUE(FDisplay.Start(FXvfb, FXdotool)) << "Xvfb did not start again";
            }
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), FDisplay.Name());
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            env.insert(QStringLiteral("KYT_CA_FILE"), cert);
            env.remove(QStringLiteral("KYT_TEST_CHILD"));
            FClient.setProcessEnvironment(env);
            FClient.start(QStringLiteral(KYT_CENTER_PATH), {QStringLiteral("-DBPATH=") + FData});
            ASSERT_TRUE(FClient.waitForStarted(20000));
            FEnd = std::make_unique<TSignInClientEnd>(FClient);

            // The window is on the display.
            ASSERT_TRUE(kyttest::WaitUntil(
                [&] {
                    if (FClient.state() == QProcess::NotRunning)
                        return true;
                    FLogin = FindWindow(QStringLiteral("Ombrelia \\(v"));
                    return !FLogin.isEmpty();
                },
                90000))
                << Log().right(3000).toStdString();
            clientErrors = QString::fromLocal8Bit(FClient.readAllStandardError());
            if (FLogin.isEmpty() && !clientErrors.contains(QStringLiteral("could not connect to display")))
                break;
        }
        ASSERT_FALSE(FLogin.isEmpty()) << "the program ended on " << FDisplay.Name().toStdString() << ": "
                                       << clientErrors.right(3000).toStdString() << Log().right(3000).toStdString();
        ASSERT_TRUE(kyttest::WaitUntil([&] { return Log().contains(QStringLiteral("FormLogin.GoOnTop ended")); }, 30000));
    }
    void TearDown() override { FEnd.reset(); }

    QString Log() const { return kyttest::ReadUtf16(FData + QStringLiteral("KYT-Center.log")); }
    // The first visible window whose title matches; empty when none.
    QString FindWindow(const QString &aTitle) const
    {
        return SignInRunOnDisplay(FXdotool, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), aTitle},
                                  FDisplay.Name())
            .section(QLatin1Char('\n'), 0, 0);
    }
    // Runs xdotool on the display; whether it succeeded.
    bool Xdo(const QStringList &aArgs) const
    {
        bool ok = false;
        SignInRunOnDisplay(FXdotool, aArgs, FDisplay.Name(), &ok);
        return ok;
    }
    // kyt-cli, another client of the test server, run to its end; whether it ended well.
    bool Cli(const QString &aUser, const QStringList &aArgs) const
    {
        QTemporaryDir data;
        QProcess cli;
        cli.start(QStringLiteral(KYT_CLI_PATH),
                  QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                              QString::number(FServer.Port()), QStringLiteral("--user"), aUser, QStringLiteral("--password"),
                              QStringLiteral("demo") + aUser, QStringLiteral("--data"), data.path()} +
                      aArgs);
        return cli.waitForFinished(60000) && cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0;
    }
    // A picture of the whole screen kept in the build folder.
    void GrabScreen(const QString &aName) const
    {
        const QString picture = QStringLiteral(KYT_TEST_BUILD_DIR) + QLatin1Char('/') + aName;
        QFile::remove(picture);
        bool ok = false;
        SignInRunOnDisplay(QStringLiteral(KYT_GALLERY_PATH), {QStringLiteral("--grab-screen"), picture}, FDisplay.Name(), &ok);
        EXPECT_TRUE(ok && QFile::exists(picture)) << "no picture of the screen";
    }
    // The password typed with the display's own key presses into the focused window.
    void TypePassword()
    {
        ASSERT_TRUE(Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), FLogin}));
        ASSERT_TRUE(Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("demo1001")}));
    }

    QString FXvfb, FXdotool;
    TSignInDisplay FDisplay;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<kyttest::TTestSignInService> FSignIn;
    QTemporaryDir FDir;
    QString FData;
    QProcess FClient;
    std::unique_ptr<TSignInClientEnd> FEnd;
    QString FLogin;
};

TEST_F(SignInWindow, ThePasswordTypedIntoTheRealWindowBringsTheProgramOnline)
{
    ASSERT_NO_FATAL_FAILURE(TypePassword());
    GrabScreen(QStringLiteral("signin-window.png"));
    ASSERT_TRUE(Xdo({QStringLiteral("key"), QStringLiteral("Return")}));

    // Signed in through the web, then online with the account of the reply.
    EXPECT_TRUE(FServer.WaitFor([&] { return !FServer.SessionsOf(1001, true).empty(); }, 60000)) << Log().right(3000).toStdString();
    EXPECT_TRUE(kyttest::WaitUntil([&] { return Log().contains(QStringLiteral("New User is 1001")); }, 30000));
    const QString text = Log();
    EXPECT_TRUE(text.contains(QStringLiteral("SetActiveTrader")));
    EXPECT_TRUE(text.contains(QStringLiteral("pass=***")));
    EXPECT_FALSE(text.contains(QStringLiteral("demo1001")));
    EXPECT_GE(FSignIn->RequestCount(), 1);
}

// After the sign-in the main window comes up once the contact list is loaded, and a message
// from another member raises the badge of the contacts window's messages button. Pictures of
// the screen at both moments are kept in the build folder.
TEST_F(SignInWindow, TheMainWindowComesUpAndAMessageRaisesTheMessagesBadge)
{
    ASSERT_NO_FATAL_FAILURE(TypePassword());
    ASSERT_TRUE(Xdo({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(FServer.WaitFor([&] { return !FServer.SessionsOf(1001, true).empty(); }, 60000)) << Log().right(3000).toStdString();

    // The main window, made once the contact list is loaded, is on the display.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FindWindow(QStringLiteral("Коммуникатор Darvonet")).isEmpty(); }, 60000))
        << Log().right(3000).toStdString();
    // The log is written behind the program's work: wait for the line, then count it.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return Log().contains(QStringLiteral("TFormDarvoMain created")); }, 30000));
    EXPECT_EQ(Log().count(QStringLiteral("TFormDarvoMain created")), 1);
    GrabScreen(QStringLiteral("main-window.png"));

    // A message from 1002, written by another client (kyt-cli signed in as 1002).
    ASSERT_TRUE(Cli(QStringLiteral("1002"), {QStringLiteral("--send"), QStringLiteral("1001:Привет от 1002")}));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return Log().contains(QStringLiteral("TDarvoManager: messages hot button badge 1")); }, 60000))
        << Log().right(4000).toStdString();
    GrabScreen(QStringLiteral("main-window-badge.png"));
    // The contacts window raised over the main window shows the badge on its hot bar.
    const QString contacts = FindWindow(QStringLiteral("^Корпоративный коммуникатор$"));
    ASSERT_FALSE(contacts.isEmpty()) << "the contacts window is not on the display";
    // No window manager runs on the display: the window is raised, not activated.
    ASSERT_TRUE(Xdo({QStringLiteral("windowraise"), contacts}));
    GrabScreen(QStringLiteral("contacts-window-badge.png"));
}

#endif
