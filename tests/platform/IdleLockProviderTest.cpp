// The desktop's idle time on a virtual X display of the test's own (Xvfb): it grows while
// nothing happens and starts again from zero after a pointer move (xdotool). Without a
// display the provider has no idle time.
#include "platform/IdleLockProvider.h"

#include "tests/support/TestUtil.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Sets DISPLAY for the scope, and puts the old value back on every path.
class TScopedDisplayEnv
{
public:
    // Both members are read before the body changes the variable. FHad tells an unset variable
    // from an empty one, and an empty aValue unsets it.
    explicit TScopedDisplayEnv(const QByteArray &aValue) : FHad(qEnvironmentVariableIsSet("DISPLAY")), FOld(qgetenv("DISPLAY"))
    {
        if (aValue.isEmpty())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", aValue);
    }
    ~TScopedDisplayEnv()
    {
        if (FHad)
            qputenv("DISPLAY", FOld);
        else
            qunsetenv("DISPLAY");
    }

private:
    bool FHad;
    QByteArray FOld;
};

// Owns an Xvfb process for as long as the object lives. Name() is filled in only after Start() has
// returned true.
class TIdleTestDisplay
{
public:
    // Asks the server to end first and kills it only if it does not go in time.
    ~TIdleTestDisplay()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(10000))
                FProcess.kill();
        }
    }
    bool Start()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return false;
        // With -displayfd 1 the server picks a free display number itself and writes it to
        // standard output, so parallel runs do not fight over a fixed one.
        FProcess.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("640x480x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!FProcess.waitForStarted(10000))
            return false;
        QByteArray out;
        // The number may arrive in pieces, so output is collected up to the newline. The state
        // check ends the wait early when the server dies at once.
        const bool ok = kyttest::WaitUntil(
            [&] {
                out += FProcess.readAllStandardOutput();
                return out.contains('\n') || FProcess.state() == QProcess::NotRunning;
            },
            20000);
        bool number = false;
        // Output "99" becomes ":99". A server that ended without writing leaves ok true but no
        // number, which is why both are tested.
        const int display = out.trimmed().toInt(&number);
        if (!ok || !number)
            return false;
        FName = QByteArray(":") + QByteArray::number(display);
        return true;
    }
    const QByteArray &Name() const { return FName; }

private:
    QProcess FProcess;
    QByteArray FName;
};

TEST(IdleLockProviderTest, NoDisplayNoIdleTime)
{
    TScopedDisplayEnv env{QByteArray()};
    auto provider = MakeDesktopIdleLockProvider();
    // A marker value: a failing IdleMs must leave its argument untouched.
    UInt64 idle = 12345;
    EXPECT_FALSE(provider->IdleMs(idle));
    EXPECT_EQ(idle, 12345u);
    EXPECT_TRUE(provider->Describe().startsWith(QLatin1String("none")));
}

TEST(IdleLockProviderTest, X11IdleTimeGrowsAndInputResetsIt)
{
    TIdleTestDisplay display;
    ASSERT_TRUE(display.Start());
    TScopedDisplayEnv env(display.Name());
    auto provider = MakeDesktopIdleLockProvider();
    EXPECT_TRUE(provider->Describe().startsWith(QLatin1String("x11-screensaver")));
    UInt64 idle = 0;
    // Waits for real idle time to build up, so that a later drop below 1500 can only come from a
    // restart of the count.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return provider->IdleMs(idle) && idle >= 1500; }, 20000)) << idle;
    const UInt64 before = idle;
    QProcess move;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.Name()));
    move.setProcessEnvironment(e);
    move.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("150")});
    // The pointer move must be over before the idle time is read again.
    ASSERT_TRUE(move.waitForFinished(10000));
    ASSERT_EQ(move.exitCode(), 0);
    ASSERT_TRUE(provider->IdleMs(idle));
    EXPECT_LT(idle, before);
    EXPECT_LT(idle, 1500u);
}

} // namespace
