// The border strip on a real X display of the test's own (Xvfb, no window manager): the pointer
// and the buttons are the X server's, moved and pressed with xdotool, and the strip reads them
// as it would on a user's desktop. The display runs in a second process of this program.
#include "ZUD/Shell/FormContactRestorerByClickAtScreenBorder.h"

#include "platform/ui/WindowServices.h"
#include "tests/support/ChildMode.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/XvfbDisplay.h"

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

bool RestorerXdotool(const QStringList &aArgs)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), aArgs);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool RestorerPointerTo(int aX, int aY)
{
    return RestorerXdotool({QStringLiteral("mousemove"), QString::number(aX), QString::number(aY)});
}

} // namespace

// Each failed step returns its own code, so the parent can say which one failed.
KYT_TEST_CHILD_MODE(border_restorer_x11)
{
    kyttest::TScopedServices<TWindowServices> services;
    QWidget form;
    form.setGeometry(60, 100, 260, 400);
    std::unique_ptr<TFormContactRestorerByClickAtScreenBorder> strip = MakeFormContactRestorer(&form);
    if (!strip)
        return 10;
    if (!kyttest::WaitUntil([&] { return strip->isVisible() && strip->windowHandle() && strip->windowHandle()->isExposed(); }, 20000))
        return 11;
    const QRect stripRect = strip->geometry();
    if (stripRect.left() != -1 || stripRect.top() != form.frameGeometry().top())
        return 12;
    const int stripY = stripRect.center().y();

    // Onto the strip: the hidden window is shown for the moment.
    if (!RestorerPointerTo(0, stripY) || !kyttest::WaitUntil([&] { return form.isVisible() && strip->Waiting(); }, 20000))
        return 20;
    // Straight onto the window: it stays while the pointer is there.
    const QRect r = form.frameGeometry();
    if (!RestorerPointerTo(r.center().x(), r.center().y())
        || !kyttest::WaitUntil([&] { return strip->PrevToRectMinDistance() == QPoint(0, 0); }, 20000) || !form.isVisible())
        return 21;
    // Far away from it: hidden again.
    if (!RestorerPointerTo(r.right() + 200, r.center().y()) || !kyttest::WaitUntil([&] { return !form.isVisible(); }, 20000))
        return 22;

    // A button pressed on the way, before the pointer reached the window: hidden again.
    if (!RestorerPointerTo(0, stripY) || !kyttest::WaitUntil([&] { return form.isVisible() && strip->Waiting(); }, 20000))
        return 30;
    // The press comes once the strip has seen the pointer leave it: a press the strip sees
    // while the pointer is still on it is a click on the strip, not on the way.
    if (!RestorerPointerTo(r.left() - 20, stripY) || !kyttest::WaitUntil([&] { return !strip->MouseIn(); }, 20000)
        || !RestorerXdotool({QStringLiteral("mousedown"), QStringLiteral("1")}))
        return 31;
    const bool hidden = kyttest::WaitUntil([&] { return !form.isVisible(); }, 20000);
    RestorerXdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    if (!hidden)
        return 32;

    // A click on the strip keeps it for good.
    if (!RestorerPointerTo(0, stripY) || !kyttest::WaitUntil([&] { return form.isVisible() && strip->Waiting(); }, 20000))
        return 40;
    if (!RestorerXdotool({QStringLiteral("click"), QStringLiteral("1")}) || !kyttest::WaitUntil([&] { return !strip->Waiting(); }, 20000))
        return 41;
    if (!RestorerPointerTo(r.right() + 300, r.bottom() + 100))
        return 42;
    kyttest::Pump(300);
    if (!form.isVisible())
        return 43;
    return 0;
}

TEST(FormContactRestorerX11Test, PointerAndButtonsOfTheXServerDriveTheStrip)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xvfb.isEmpty() || xdotool.isEmpty())
        GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/env.sh installs both)";

    kyttest::TXvfbDisplay display;
    ASSERT_TRUE(display.Start(xvfb)) << "Xvfb did not tell its display";

    // The X platform's D-Bus library keeps a buffer to the end of the process; only that is
    // let pass in the leak report.
    QTemporaryFile suppressions;
    ASSERT_TRUE(suppressions.open());
    suppressions.write("leak:libdbus-1.so\n");
    suppressions.flush();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions.fileName());
    env.insert(QStringLiteral("DISPLAY"), display.Name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("KYT_TEST_CHILD"), QStringLiteral("border_restorer_x11"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return child.state() == QProcess::NotRunning; }, 120000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << "the step that failed (see the codes in the child)";
}
