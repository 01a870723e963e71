#pragma once
// The screen: monitors with their bounds, work areas and densities, the system density and
// the cursor position. The answers come from a provider; the default one asks Qt, and tests
// install their own (the offscreen platform has one 96-dpi screen). The program's screen is
// a member of the window services (platform/ui/WindowServices.h).
#include "platform/ui/Cursors.h"
#include "platform/ui/Types.h"

#include <QCursor>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

struct TMonitor
{
    Integer MonitorNum = 0;
    TRect BoundsRect;
    TRect WorkareaRect;
    Integer PixelsPerInch = 96;
    bool Primary = false;
};

class TCustomForm;

class TScreenProvider
{
public:
    virtual ~TScreenProvider() = default;
    virtual std::vector<TMonitor> Monitors() = 0;
    virtual Integer SystemPixelsPerInch() = 0;
    virtual TPoint CursorPos() = 0;
};

// A provider with fixed answers, for tests and tools.
class TFixedScreenProvider : public TScreenProvider
{
public:
    std::vector<TMonitor> FMonitors;
    Integer FPixelsPerInch = 96;
    TPoint FCursorPos;
    std::vector<TMonitor> Monitors() override { return FMonitors; }
    Integer SystemPixelsPerInch() override { return FPixelsPerInch; }
    TPoint CursorPos() override { return FCursorPos; }
};

enum TMonitorDefaultTo { mdNearest, mdNull, mdPrimary };

class TScreen
{
public:
    // Asks Qt until another provider is set.
    TScreen();
    ~TScreen();
    TScreen(const TScreen &) = delete;
    TScreen &operator=(const TScreen &) = delete;

    // nullptr restores the provider that asks Qt.
    void SetProvider(std::shared_ptr<TScreenProvider> aProvider);

    Integer PixelsPerInch() const;
    Integer MonitorCount() const;
    // Index 0..MonitorCount-1; raises for others.
    TMonitor Monitors(Integer aIndex) const;
    // The primary monitor (the first one when none says it is).
    TMonitor PrimaryMonitor() const;
    // The monitor holding the point, else by aDefault: the nearest, none (false), the
    // primary. False only when there is no monitor to give.
    bool MonitorFromPoint(const TPoint &aPoint, TMonitor &aMonitor, TMonitorDefaultTo aDefault = mdNearest) const;
    // The monitor sharing the largest area with the rectangle, else by aDefault.
    bool MonitorFromRect(const TRect &aRect, TMonitor &aMonitor, TMonitorDefaultTo aDefault = mdNearest) const;
    TRect WorkAreaRect() const { return PrimaryMonitor().WorkareaRect; }
    TRect DesktopRect() const;
    TPoint CursorPos() const;
    // The installed font families.
    QStringList Fonts() const;
    // The cursor forced on every window (crDefault: each control shows its own).
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor aCursor);
    // A cursor of the program's own under a number (crHeaderSplit...), kept for the run.
    void SetCursors(TCursor aIndex, const QCursor &aCursor);
    bool HasCursor(TCursor aIndex) const { return FCursors.count(aIndex) != 0; }
    // The registered cursor, else the system cursor of the kind.
    QCursor CursorOf(TCursor aCursor) const;

    // The program's forms, the one in front first: shown forms in the order of the window
    // stack, then hidden ones, latest made first.
    Integer FormCount() const { return static_cast<Integer>(FForms.size()); }
    std::vector<TCustomForm *> Forms() const;
    // The form that has the focus; nullptr when none of ours has it.
    TCustomForm *ActiveForm() const;
    // Kept by the forms themselves.
    void AddForm(TCustomForm *aForm);
    void RemoveForm(TCustomForm *aForm);

private:
    std::shared_ptr<TScreenProvider> FProvider;
    std::vector<TCustomForm *> FForms; // in the order made
    TCursor FCursor = crDefault;
    std::map<TCursor, QCursor> FCursors;
};

// The screen of the installed window services; raises when none are installed.
TScreen &Screen();
// Screen().SetProvider(aProvider).
void SetScreenProvider(std::shared_ptr<TScreenProvider> aProvider);
