// The tray icon on a real X display of the test's own (Xvfb, no window manager, no desktop
// bus): the program's icon is made while the desktop has no notification area; the area
// comes up later (a tray of the test's own, the X11 system tray protocol: the owner of the
// selection _NET_SYSTEM_TRAY_S0 takes the icons that ask to dock), and the icon docks there,
// showing its picture. The icon runs in a second process of this program.
#include "ZUD/Shell/WTrayIcon.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/SDKServices.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ChildMode.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/XvfbDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <vector>

namespace {

// Xlib's client message event as the library hands it over (its public ABI); the library is
// opened at run time, so Xlib's macros stay out of the test's batches.
struct TTrayXClientMessage
{
    int Type;
    unsigned long Serial;
    int SendEvent;
    void *Display;
    unsigned long Window;
    unsigned long MessageType;
    int Format;
    long Data[5];
};
union TTrayXEvent {
    int Type;
    TTrayXClientMessage Client;
    long Pad[24];
};
constexpr int kTrayXClientMessage = 33;
constexpr long kTrayXStructureNotifyMask = 1L << 17;
constexpr long kTrayRequestDock = 0;
constexpr unsigned long kTrayXCardinal = 6;
constexpr int kTrayXZPixmap = 2;

int TrayIgnoreXError(void *, void *)
{
    // A window that went meanwhile is no reason to end the test process (Xlib's default).
    return 0;
}

// A notification area as a desktop's panel keeps one.
class TTestTrayArea
{
public:
    ~TTestTrayArea()
    {
        if (FDisplay)
            FClose(FDisplay);
        if (FLib)
            dlclose(FLib);
    }
    bool Open(const QString &aDisplay)
    {
        FLib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!FLib)
            return false;
        const auto open = Sym<void *(*)(const char *)>("XOpenDisplay");
        const auto root = Sym<unsigned long (*)(void *)>("XDefaultRootWindow");
        const auto onError = Sym<void *(*)(int (*)(void *, void *))>("XSetErrorHandler");
        FClose = Sym<int (*)(void *)>("XCloseDisplay");
        FIntern = Sym<unsigned long (*)(void *, const char *, int)>("XInternAtom");
        FCreate = Sym<unsigned long (*)(void *, unsigned long, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long)>(
            "XCreateSimpleWindow");
        FSetOwner = Sym<int (*)(void *, unsigned long, unsigned long, unsigned long)>("XSetSelectionOwner");
        FGetOwner = Sym<unsigned long (*)(void *, unsigned long)>("XGetSelectionOwner");
        FSend = Sym<int (*)(void *, unsigned long, int, long, TTrayXEvent *)>("XSendEvent");
        FPending = Sym<int (*)(void *)>("XPending");
        FNext = Sym<int (*)(void *, TTrayXEvent *)>("XNextEvent");
        FSync = Sym<int (*)(void *, int)>("XSync");
        FMap = Sym<int (*)(void *, unsigned long)>("XMapWindow");
        FReparent = Sym<int (*)(void *, unsigned long, unsigned long, int, int)>("XReparentWindow");
        FGetProperty = Sym<int (*)(void *, unsigned long, unsigned long, long, long, int, unsigned long, unsigned long *, int *,
                                   unsigned long *, unsigned long *, unsigned char **)>("XGetWindowProperty");
        FFree = Sym<int (*)(void *)>("XFree");
        FGetImage = Sym<void *(*)(void *, unsigned long, int, int, unsigned, unsigned, unsigned long, int)>("XGetImage");
        FGetPixel = Sym<unsigned long (*)(void *, int, int)>("XGetPixel");
        FDestroyImage = Sym<int (*)(void *)>("XDestroyImage");
        if (!open || !root || !onError || !FClose || !FIntern || !FCreate || !FSetOwner || !FGetOwner || !FSend || !FPending || !FNext ||
            !FSync || !FMap || !FReparent || !FGetProperty || !FFree || !FGetImage || !FGetPixel || !FDestroyImage)
            return false;
        onError(&TrayIgnoreXError);
        FDisplay = open(aDisplay.toLocal8Bit().constData());
        if (!FDisplay)
            return false;
        FRoot = root(FDisplay);
        FSelection = FIntern(FDisplay, "_NET_SYSTEM_TRAY_S0", 0);
        FOpcode = FIntern(FDisplay, "_NET_SYSTEM_TRAY_OPCODE", 0);
        FManager = FIntern(FDisplay, "MANAGER", 0);
        FPidAtom = FIntern(FDisplay, "_NET_WM_PID", 0);
        return true;
    }
    // The area comes up: its panel on screen, the selection taken, and every client told.
    bool ComeUp()
    {
        FPanel = FCreate(FDisplay, FRoot, 0, 700, 200, 40, 0, 0, 0xffffff);
        FMap(FDisplay, FPanel);
        FSetOwner(FDisplay, FSelection, FPanel, 0);
        if (FGetOwner(FDisplay, FSelection) != FPanel)
            return false;
        TTrayXEvent e{};
        e.Client.Type = kTrayXClientMessage;
        e.Client.Window = FRoot;
        e.Client.MessageType = FManager;
        e.Client.Format = 32;
        e.Client.Data[0] = 0;
        e.Client.Data[1] = static_cast<long>(FSelection);
        e.Client.Data[2] = static_cast<long>(FPanel);
        FSend(FDisplay, FRoot, 0, kTrayXStructureNotifyMask, &e);
        FSync(FDisplay, 0);
        return true;
    }
    // Takes in what the display sent: an icon that asks to dock goes into the panel.
    void Pump()
    {
        while (FPending(FDisplay) > 0) {
            TTrayXEvent e{};
            FNext(FDisplay, &e);
            if (e.Type != kTrayXClientMessage || e.Client.Window != FPanel || e.Client.MessageType != FOpcode ||
                e.Client.Data[1] != kTrayRequestDock)
                continue;
            const auto icon = static_cast<unsigned long>(e.Client.Data[2]);
            FReparent(FDisplay, icon, FPanel, 8 + 24 * static_cast<int>(Docked.size()), 9);
            FMap(FDisplay, icon);
            FSync(FDisplay, 0);
            Docked.push_back(icon);
        }
    }
    // The process that made the window (_NET_WM_PID), 0 when it does not say.
    long WindowPid(unsigned long aWindow)
    {
        unsigned long type = 0, count = 0, after = 0;
        int format = 0;
        unsigned char *data = nullptr;
        long pid = 0;
        if (FGetProperty(FDisplay, aWindow, FPidAtom, 0, 1, 0, kTrayXCardinal, &type, &format, &count, &after, &data) == 0 && data &&
            format == 32 && count == 1)
            pid = *reinterpret_cast<long *>(data);
        if (data)
            FFree(data);
        return pid;
    }
    // The pixel at (aX, aY) of the window as the screen shows it (0xRRGGBB), or -1.
    long Pixel(unsigned long aWindow, int aX, int aY)
    {
        void *image = FGetImage(FDisplay, aWindow, aX, aY, 1, 1, ~0UL, kTrayXZPixmap);
        if (!image)
            return -1;
        const long pixel = static_cast<long>(FGetPixel(image, 0, 0) & 0xffffff);
        FDestroyImage(image);
        return pixel;
    }

    std::vector<unsigned long> Docked;

private:
    template <typename T>
    T Sym(const char *aName)
    {
        return reinterpret_cast<T>(dlsym(FLib, aName));
    }
    void *FLib = nullptr;
    void *FDisplay = nullptr;
    unsigned long FRoot = 0;
    unsigned long FPanel = 0;
    unsigned long FSelection = 0;
    unsigned long FOpcode = 0;
    unsigned long FManager = 0;
    unsigned long FPidAtom = 0;
    int (*FClose)(void *) = nullptr;
    unsigned long (*FIntern)(void *, const char *, int) = nullptr;
    unsigned long (*FCreate)(void *, unsigned long, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long) = nullptr;
    int (*FSetOwner)(void *, unsigned long, unsigned long, unsigned long) = nullptr;
    unsigned long (*FGetOwner)(void *, unsigned long) = nullptr;
    int (*FSend)(void *, unsigned long, int, long, TTrayXEvent *) = nullptr;
    int (*FPending)(void *) = nullptr;
    int (*FNext)(void *, TTrayXEvent *) = nullptr;
    int (*FSync)(void *, int) = nullptr;
    int (*FMap)(void *, unsigned long) = nullptr;
    int (*FReparent)(void *, unsigned long, unsigned long, int, int) = nullptr;
    int (*FGetProperty)(void *, unsigned long, unsigned long, long, long, int, unsigned long, unsigned long *, int *, unsigned long *,
                        unsigned long *, unsigned char **) = nullptr;
    int (*FFree)(void *) = nullptr;
    void *(*FGetImage)(void *, unsigned long, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
    unsigned long (*FGetPixel)(void *, int, int) = nullptr;
    int (*FDestroyImage)(void *) = nullptr;
};

void TraySay(const char *aLine)
{
    std::printf("%s\n", aLine);
    std::fflush(stdout);
}

} // namespace

// The program's side: a blue icon made with no notification area on the display. It lives
// until the test says it has seen it.
KYT_TEST_CHILD_MODE(tray_icon_late_area)
{
    kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TShellServices> services;
    const QString done = qEnvironmentVariable("KYT_TRAY_DONE");
    int code = 0;
    {
        TWTrayIcon icon;
        QImage blue(16, 16, QImage::Format_ARGB32);
        blue.fill(qRgb(0, 0, 255));
        icon.SetIcon(blue);
        icon.SetHint(QStringLiteral("KYT-Center"));
        icon.SetVisible(true);
        if (icon.ShownInNotificationArea())
            return 10;
        TraySay("icon made");
        if (!kyttest::WaitUntil([&] { return icon.ShownInNotificationArea(); }, 60000))
            code = 11;
        else
            TraySay("icon in the notification area");
        if (!kyttest::WaitUntil([&] { return QFile::exists(done); }, 90000) && code == 0)
            code = 12;
    }
    return code;
}

TEST(WTrayIconX11Test, AnIconMadeBeforeTheNotificationAreaDocksThereOnceItComesUp)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is part of the project's packages";
    kyttest::TXvfbDisplay display;
    ASSERT_TRUE(display.Start(xvfb)) << "Xvfb did not tell its display";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString done = dir.filePath(QStringLiteral("done"));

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
    env.insert(QStringLiteral("KYT_TEST_CHILD"), QStringLiteral("tray_icon_late_area"));
    env.insert(QStringLiteral("KYT_TRAY_DONE"), done);
    // No desktop bus: the area is the display's only.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    const auto said = [&](const char *aLine) {
        return kyttest::WaitUntil(
            [&] {
                out += child.readAllStandardOutput();
                return out.contains(aLine) || child.state() == QProcess::NotRunning;
            },
            60000) &&
               out.contains(aLine);
    };
    // The child ends once the test has seen what it looks for, or gave up.
    const kyttest::TScopeExit finish([&] {
        QFile(done).open(QIODevice::WriteOnly);
        kyttest::WaitUntil([&] { return child.state() == QProcess::NotRunning; }, 60000);
    });
    ASSERT_TRUE(said("icon made")) << out.constData();

    // The area comes up after the program: the icon asks to dock, is taken into the panel and
    // shows its picture there.
    TTestTrayArea area;
    ASSERT_TRUE(area.Open(display.Name()));
    ASSERT_TRUE(area.ComeUp());
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            area.Pump();
            return !area.Docked.empty();
        },
        60000));
    const unsigned long icon = area.Docked.front();
    EXPECT_EQ(area.WindowPid(icon), static_cast<long>(child.processId()));
    EXPECT_TRUE(kyttest::WaitUntil(
        [&] {
            area.Pump();
            return area.Pixel(icon, 11, 11) == 0x0000ff;
        },
        30000))
        << std::hex << area.Pixel(icon, 11, 11);
    EXPECT_EQ(area.Docked.size(), 1u);
    EXPECT_TRUE(said("icon in the notification area")) << out.constData();
    QFile(done).open(QIODevice::WriteOnly);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return child.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << "the step that failed (see the codes in the child)";
}
