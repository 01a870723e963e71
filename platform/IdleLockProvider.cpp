/*
 * Answers two separate questions about the desktop session: how long there has been no input, and
 * whether the session is locked. The idle half rests on X11 functions looked up once, in the
 * constructor; IdleMs then queries through the saved pointers. The lock half asks two D-Bus
 * services in turn and remembers for each when it last failed, so that an absent one is left alone
 * for a while instead of costing a wait on each question. The halves share no fields, so the two
 * questions may run on different threads, but IdleMs reuses one reply buffer and must not overlap
 * with itself.
 */
#include "platform/IdleLockProvider.h"

#include "platform/DateTime.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>
#include <QVariant>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// The screen-saver extension's reply, laid out as libXss hands it over (its public ABI).
// The library is opened when the program runs, so its headers are not needed to build and
// Xlib's macros stay out of this library's batches.
struct TIdleXssInfo
{
    // Order and types must stay as they are, since the library writes straight into this memory.
    // On 64-bit Linux the two ints fill bytes 8 to 15, which puts Idle at offset 24.
    unsigned long Window;
    int State;
    int Kind;
    unsigned long TilOrSince;
    unsigned long Idle;
    unsigned long EventMask;
};

using TXOpenDisplay = void *(*)(const char *);
using TXCloseDisplay = int (*)(void *);
using TXDefaultRootWindow = unsigned long (*)(void *);
using TXFree = int (*)(void *);
using TXssQueryExtension = int (*)(void *, int *, int *);
using TXssAllocInfo = TIdleXssInfo *(*)();
using TXssQueryInfo = int (*)(void *, unsigned long, TIdleXssInfo *);

// A D-Bus service that is not there is asked again only after this long.
constexpr UInt64 kIdleDBusRetryMs = 60000;
// A D-Bus answer slower than this counts as none: the watcher asks from the main thread.
constexpr int kIdleDBusTimeoutMs = 300;

// Construction never fails: whichever X11 step goes wrong, FInfo stays null and IdleMs reports
// false. The lock half needs no preparation and connects when first asked.
class TDesktopIdleLockProvider final : public TIdleLockProvider
{
public:
    TDesktopIdleLockProvider() { OpenX11(); }

    // The order matters: the reply buffer and the display are released by functions that live in
    // the libraries, so both go before dlclose, and libXss goes before the libX11 it is built on.
    // Each test covers an OpenX11 that stopped half way.
    ~TDesktopIdleLockProvider() override
    {
        if (FInfo && FXFree)
            FXFree(FInfo);
        if (FDisplay && FXCloseDisplay)
            FXCloseDisplay(FDisplay);
        if (FXss)
            dlclose(FXss);
        if (FX11)
            dlclose(FX11);
    }

    bool IdleMs(UInt64 &aMs) override
    {
        // OpenX11 fills FInfo last, so a non-null FInfo also means that FXssQueryInfo was found
        // and the extension is present. FDisplay alone does not prove that.
        if (!FDisplay || !FInfo)
            return false;
        if (!FXssQueryInfo(FDisplay, FRoot, FInfo))
            return false;
        aMs = FInfo->Idle;
        return true;
    }

    // A yes from logind settles it. A no does not, because a locker may be running without having
    // set the hint, so the screen-saver service is asked as well and its answer then decides. With
    // three D-Bus calls of 300 ms each, the calls can take about 900 ms at worst.
    bool SessionLocked() override
    {
        bool locked = false;
        if (AskLogind(locked) && locked)
            return true;
        bool active = false;
        if (AskScreenSaver(active))
            return active;
        // Reached only with locked still false: logind said no or could not be asked, and the
        // screen saver gave no answer.
        return locked;
    }

    QString Describe() const override
    {
        // Only the idle part reflects what was found; the lock part is fixed text naming the
        // services that are tried.
        QString text = FDisplay && FInfo ? QStringLiteral("x11-screensaver") : QStringLiteral("none");
        text += QStringLiteral(", lock: logind, screensaver-dbus");
        return text;
    }

private:
    template <typename T>
    static T Sym(void *aLib, const char *aName)
    {
        return reinterpret_cast<T>(dlsym(aLib, aName));
    }

    // Runs once, from the constructor. Each early return leaves what was opened so far in the
    // fields, for the destructor to release.
    void OpenX11()
    {
        const char *display = std::getenv("DISPLAY");
        if (!display || !*display)
            return;
        FX11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        // Tried only when libX11 opened, so the one test of FXss below covers both libraries.
        FXss = FX11 ? dlopen("libXss.so.1", RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (!FXss)
            return;
        const auto open = Sym<TXOpenDisplay>(FX11, "XOpenDisplay");
        FXCloseDisplay = Sym<TXCloseDisplay>(FX11, "XCloseDisplay");
        const auto root = Sym<TXDefaultRootWindow>(FX11, "XDefaultRootWindow");
        FXFree = Sym<TXFree>(FX11, "XFree");
        const auto query = Sym<TXssQueryExtension>(FXss, "XScreenSaverQueryExtension");
        const auto alloc = Sym<TXssAllocInfo>(FXss, "XScreenSaverAllocInfo");
        FXssQueryInfo = Sym<TXssQueryInfo>(FXss, "XScreenSaverQueryInfo");
        // All the symbols are checked before the first call, so no later code has to test them one
        // by one.
        if (!open || !FXCloseDisplay || !root || !FXFree || !query || !alloc || !FXssQueryInfo)
            return;
        // A null name makes Xlib use DISPLAY itself.
        FDisplay = open(nullptr);
        if (!FDisplay)
            return;
        int event = 0;
        int error = 0;
        // The event and error bases are demanded by the call but not used. Without the extension
        // the display stays open, FInfo stays null, and the destructor closes the display.
        if (!query(FDisplay, &event, &error))
            return;
        FRoot = root(FDisplay);
        FInfo = alloc();
    }

    // Whether a service may be asked again; 0 means it has no failure on record. After a failure
    // at tick 100000 the answer is no at 159999 and yes from 160000 on.
    static bool Due(UInt64 aFailedAt)
    {
        return aFailedAt == 0 || GetTickCount64Local() - aFailedAt >= kIdleDBusRetryMs;
    }
    static UInt64 GetTickCount64Local();

    // Takes a bool out of a reply, and writes aValue only on success. Error replies, which is also
    // how a time-out arrives, and empty replies count as no answer.
    static bool ReadBoolReply(const QDBusMessage &aReply, bool &aValue)
    {
        if (aReply.type() != QDBusMessage::ReplyMessage || aReply.arguments().isEmpty())
            return false;
        // Properties.Get wraps its result in a variant, while GetActive returns a plain bool;
        // unwrapping here lets both callers share this code.
        QVariant v = aReply.arguments().constFirst();
        if (v.canConvert<QDBusVariant>())
            v = v.value<QDBusVariant>().variant();
        // Checked strictly, because toBool would also turn numbers and strings into an answer.
        if (v.metaType().id() != QMetaType::Bool)
            return false;
        aValue = v.toBool();
        return true;
    }

    // logind's "LockedHint" of this process's session: set by the desktop's locker.
    bool AskLogind(bool &aLocked)
    {
        if (!Due(FLogindFailedAt))
            return false;
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            FLogindFailedAt = GetTickCount64Local();
            return false;
        }
        // The session path is looked up once and kept, so later questions cost one call instead of
        // two.
        if (FSessionPath.isEmpty()) {
            QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                                               QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetSessionByPID"));
            // The cast matters: D-Bus matches argument types exactly, and the method takes an
            // unsigned 32-bit number where pid_t is signed.
            call << static_cast<uint>(getpid());
            const QDBusMessage reply = bus.call(call, QDBus::Block, kIdleDBusTimeoutMs);
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                FLogindFailedAt = GetTickCount64Local();
                return false;
            }
            FSessionPath = reply.arguments().constFirst().value<QDBusObjectPath>().path();
            if (FSessionPath.isEmpty()) {
                FLogindFailedAt = GetTickCount64Local();
                return false;
            }
        }
        QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), FSessionPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.login1.Session") << QStringLiteral("LockedHint");
        if (!ReadBoolReply(bus.call(get, QDBus::Block, kIdleDBusTimeoutMs), aLocked)) {
            FLogindFailedAt = GetTickCount64Local();
            // The kept path may belong to a session that has ended, so the next try looks it up
            // afresh.
            FSessionPath.clear();
            return false;
        }
        FLogindFailedAt = 0;
        return true;
    }

    // The desktop's screen-saver service: active means the locker (or the saver) is up.
    bool AskScreenSaver(bool &aActive)
    {
        if (!Due(FSaverFailedAt))
            return false;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                               QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetActive"));
            if (ReadBoolReply(bus.call(call, QDBus::Block, kIdleDBusTimeoutMs), aActive)) {
                FSaverFailedAt = 0;
                return true;
            }
        }
        // Reached both without a session bus and without a usable answer; either starts the same
        // waiting period.
        FSaverFailedAt = GetTickCount64Local();
        return false;
    }

    void *FX11 = nullptr;
    void *FXss = nullptr;
    void *FDisplay = nullptr;
    unsigned long FRoot = 0;
    // Allocated once by libXss and overwritten by each query.
    TIdleXssInfo *FInfo = nullptr;
    TXCloseDisplay FXCloseDisplay = nullptr;
    TXFree FXFree = nullptr;
    TXssQueryInfo FXssQueryInfo = nullptr;
    QString FSessionPath;
    // Ticks of the last failure of each service, from GetTickCount64Local; a success sets them
    // back to 0.
    UInt64 FLogindFailedAt = 0;
    UInt64 FSaverFailedAt = 0;
};

} // namespace

// The added 1 cancels out in Due, since both times it subtracts come from here.
UInt64 TDesktopIdleLockProvider::GetTickCount64Local()
{
    // Never 0, so that 0 keeps meaning "never failed".
    return GetTickCount64() + 1;
}

std::unique_ptr<TIdleLockProvider> MakeDesktopIdleLockProvider()
{
    return std::make_unique<TDesktopIdleLockProvider>();
}
