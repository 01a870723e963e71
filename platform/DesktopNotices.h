#pragma once
// Notices the desktop shows itself: a bubble of the desktop's notification service (the
// freedesktop Notifications service on the session bus). A desktop without a notification
// area has nowhere for the tray icon to blink, so what waits for the user pops up there
// instead. The program fills the shell's set with the desktop's service
// (MakeDBusDesktopNotices); tests use TFakeDesktopNotices, or a service of their own on a
// bus of their own. A desktop without a session bus, or without the service, shows nothing:
// OnLog says so once.
//
// Main thread only; the desktop's answers come back on it.
#include "platform/Events.h"
#include "platform/WinTypes.h"

#include <QString>

#include <memory>
#include <vector>

class TDesktopNotices
{
public:
    virtual ~TDesktopNotices() = default;
    // Shows a notice, in place of notice aReplaces while that one is still up (0: a new one).
    // aTimeoutMs: how long it stays (-1: as the desktop likes). Answers the notice's number
    // (aReplaces when it took its place), 0 when nothing can show it.
    virtual Cardinal Show(const QString &aTitle, const QString &aText, Cardinal aReplaces, int aTimeoutMs) = 0;
    // Takes a notice down (nothing when it is gone already).
    virtual void Close(Cardinal aNotice) = 0;

    // The user clicked the notice; it is gone from the desktop.
    TEvent<TDesktopNotices *, Cardinal> OnClicked;
    // The desktop took the notice down by itself (its time ran out, the user dismissed it).
    TEvent<TDesktopNotices *, Cardinal> OnClosed;
    // The notice could not be shown after all (the bus has no notification service, or it
    // refused): whatever it stood for must be shown some other way.
    TEvent<TDesktopNotices *, Cardinal> OnFailed;
    // What the program's log should know: why notices cannot be shown (once per reason).
    TEvent<const QString &> OnLog;
};

// The desktop's notification service on the session bus, asked for at the first notice.
std::unique_ptr<TDesktopNotices> MakeDBusDesktopNotices();

// Notices a test reads, and clicks or dismisses as the user would.
class TFakeDesktopNotices : public TDesktopNotices
{
public:
    struct TNotice
    {
        Cardinal ID = 0;
        QString Title;
        QString Text;
        int TimeoutMs = 0;
        bool Open = true;
    };
    Cardinal Show(const QString &aTitle, const QString &aText, Cardinal aReplaces, int aTimeoutMs) override;
    void Close(Cardinal aNotice) override;
    // The notice clicked (as the desktop reports it: taken down, then the click).
    void Click(Cardinal aNotice);
    // The desktop took it down.
    void Dismiss(Cardinal aNotice);
    // The notice of that number, or null.
    const TNotice *Find(Cardinal aNotice) const;
    // The notices open now, oldest first.
    std::vector<TNotice> OpenNotices() const;

    // Every show, in order (a replaced notice keeps its number).
    std::vector<TNotice> Shown;
    int Closes = 0;
    // Nothing can show a notice (Show answers 0).
    bool Unavailable = false;
    // The desktop answers that it cannot show the notice (as a bus without the service does).
    void Fail(Cardinal aNotice);

private:
    std::vector<TNotice> FNotices;
    Cardinal FNext = 0;
};
