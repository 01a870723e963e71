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
#include <dlfcn.h>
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

// Another program on the same display: a window over a connection of its own, which Qt
// knows nothing of.
class TRestorerOtherProgram
{
public:
    ~TRestorerOtherProgram()
    {
        if (FDisplay)
            FClose(FDisplay);
        if (FLib)
            dlclose(FLib);
    }
    bool Open()
    {
        FLib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!FLib)
            return false;
        const auto open = Sym<void *(*)(const char *)>("XOpenDisplay");
        const auto root = Sym<unsigned long (*)(void *)>("XDefaultRootWindow");
        FClose = Sym<int (*)(void *)>("XCloseDisplay");
        FCreate = Sym<unsigned long (*)(void *, unsigned long, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long)>(
            "XCreateSimpleWindow");
        FMapRaised = Sym<int (*)(void *, unsigned long)>("XMapRaised");
        FSync = Sym<int (*)(void *, int)>("XSync");
        FFocus = Sym<int (*)(void *, unsigned long, int, unsigned long)>("XSetInputFocus");
        FQueryTree = Sym<int (*)(void *, unsigned long, unsigned long *, unsigned long *, unsigned long **, unsigned *)>("XQueryTree");
        FFree = Sym<int (*)(void *)>("XFree");
        if (!open || !root || !FClose || !FCreate || !FMapRaised || !FSync || !FFocus || !FQueryTree || !FFree)
            return false;
        FDisplay = open(nullptr);
        if (!FDisplay)
            return false;
        FRoot = root(FDisplay);
        return true;
    }
    // A window of this program on top of everything, with the keyboard focus.
    unsigned long ShowOnTop(const QRect &aRect)
    {
        const unsigned long w = FCreate(FDisplay, FRoot, aRect.x(), aRect.y(), aRect.width(), aRect.height(), 0, 0, 0xffffff);
        FMapRaised(FDisplay, w);
        FSync(FDisplay, 0);
        return w;
    }
    void Focus(unsigned long aWindow)
    {
        // RevertToParent, CurrentTime.
        FFocus(FDisplay, aWindow, 2, 0);
        FSync(FDisplay, 0);
    }
    // Where the window lies in the root's stack (0 at the bottom); -1 when not there.
    int StackIndex(unsigned long aWindow)
    {
        unsigned long root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!FQueryTree(FDisplay, FRoot, &root, &parent, &children, &count))
            return -1;
        int index = -1;
        for (unsigned i = 0; i < count; ++i)
            if (children[i] == aWindow)
                index = static_cast<int>(i);
        if (children)
            FFree(children);
        return index;
    }

private:
    template <typename T>
    T Sym(const char *aName)
    {
        return reinterpret_cast<T>(dlsym(FLib, aName));
    }
    void *FLib = nullptr;
    void *FDisplay = nullptr;
    unsigned long FRoot = 0;
    int (*FClose)(void *) = nullptr;
    unsigned long (*FCreate)(void *, unsigned long, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long) = nullptr;
    int (*FMapRaised)(void *, unsigned long) = nullptr;
    int (*FSync)(void *, int) = nullptr;
    int (*FFocus)(void *, unsigned long, int, unsigned long) = nullptr;
    int (*FQueryTree)(void *, unsigned long, unsigned long *, unsigned long *, unsigned long **, unsigned *) = nullptr;
    int (*FFree)(void *) = nullptr;
};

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

    // Another program's window covers it and has the focus: touching the strip brings ours
    // above it for the moment; leaving puts it back directly below that window.
    TRestorerOtherProgram other;
    if (!other.Open())
        return 50;
    const unsigned long cover = other.ShowOnTop(QRect(r.left() + 40, r.top() + 50, 300, 300));
    other.Focus(cover);
    const unsigned long own = static_cast<unsigned long>(form.winId());
    const auto below = [&](unsigned long aLower, unsigned long aUpper) {
        const int lower = other.StackIndex(aLower);
        const int upper = other.StackIndex(aUpper);
        return lower >= 0 && upper > lower;
    };
    if (!kyttest::WaitUntil([&] { return QApplication::activeWindow() == nullptr && below(own, cover); }, 20000))
        return 51;
    if (!RestorerPointerTo(0, stripY) || !kyttest::WaitUntil([&] { return strip->Waiting() && below(cover, own); }, 20000))
        return 52;
    if (!RestorerPointerTo(r.right() + 200, r.bottom() + 100)
        || !kyttest::WaitUntil([&] { return !strip->Waiting() && other.StackIndex(cover) == other.StackIndex(own) + 1; }, 20000))
        return 53;
    if (!form.isVisible())
        return 54;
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
