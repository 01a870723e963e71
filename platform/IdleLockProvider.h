#pragma once
// How long the user has been away from keyboard and mouse, and whether his session is
// locked, as the desktop tells it. The idle time comes from the X server's screen-saver
// extension (loaded when the program runs, so a machine without it, or a session without
// an X server, simply has no idle time); the locked state from logind's session over the
// system bus, else from the desktop's screen-saver service over the session bus. A
// Wayland session without XWayland input gives no idle time: the watcher then sees none.
//
// SessionLocked is asked from the main thread; IdleMs from any thread, one call at a time
// (the watcher serialises them). Each question is answered at once or after a short D-Bus
// wait.
#include "platform/WinTypes.h"

#include <QString>

#include <memory>

class TIdleLockProvider
{
public:
    virtual ~TIdleLockProvider() = default;
    // Milliseconds since the last keyboard or mouse input; false when the desktop does not
    // tell (aMs is then left as it is).
    virtual bool IdleMs(UInt64 &aMs) = 0;
    // Whether the session is locked now; false when nothing can tell.
    virtual bool SessionLocked() = 0;
    // What answers, for the log ("x11-screensaver", "logind", "screensaver-dbus" or "none").
    virtual QString Describe() const { return QString(); }
};

// The desktop's provider (X11 idle time, D-Bus lock state), made once per watcher.
std::unique_ptr<TIdleLockProvider> MakeDesktopIdleLockProvider();
