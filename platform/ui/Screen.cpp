/*
 * Answers questions about monitors, densities, the mouse position, the forced cursor and the
 * program's forms. Monitor questions take a fresh list from the installed provider, so nothing is
 * cached between calls; the default provider asks Qt. Cursor numbers are looked up among the
 * registered cursors first, then in a fixed table of Qt shapes. The form list holds plain pointers
 * that AddForm and RemoveForm maintain, so a form has to be removed before it is freed.
 */
#include "platform/ui/Screen.h"

#include "platform/SysUtils.h"
#include "platform/ui/Forms.h"
#include "platform/ui/WindowServices.h"
#include "platform/ui/WindowStack.h"

#include <QCursor>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Keeps no state, so a screen plugged in or out shows up at the next question.
class TQtScreenProvider : public TScreenProvider
{
public:
    std::vector<TMonitor> Monitors() override
    {
        std::vector<TMonitor> list;
        // QScreen needs a QGuiApplication. With a QCoreApplication alone, or no application yet,
        // the list is empty and callers use their fallbacks.
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return list;
        const QScreen *primary = QGuiApplication::primaryScreen();
        int n = 0;
        for (const QScreen *s : QGuiApplication::screens()) {
            TMonitor m;
            m.MonitorNum = n++;
            m.BoundsRect = TRect::FromQRect(s->geometry());
            m.WorkareaRect = TRect::FromQRect(s->availableGeometry());
            // Windows are laid out in Qt's device-independent pixels, and Qt turns them into
            // the screen's pixels by its own ratio (QT_SCALE_FACTOR, QT_FONT_DPI, the desktop's
            // scale): the density those coordinates have is the logical one. Counting the ratio
            // in as well would scale every length a second time.
            m.PixelsPerInch = static_cast<Integer>(std::lround(s->logicalDotsPerInchX()));
            m.Primary = s == primary;
            list.push_back(m);
        }
        return list;
    }
    Integer SystemPixelsPerInch() override
    {
        for (const TMonitor &m : Monitors())
            if (m.Primary)
                return m.PixelsPerInch;
        // No primary screen, or no GUI application: the density at which 96-dpi lengths stay
        // unscaled.
        return 96;
    }
    TPoint CursorPos() override { return TPoint::FromQPoint(QCursor::pos()); }
};

// Squared distance from a point to a rectangle (0 inside).
long long Distance2(const TRect &aRect, const TPoint &aPoint)
{
    // Right and Bottom lie just outside the rectangle, hence the + 1: with Left 0 and Right 100, X
    // 99 gives 0, X 100 gives 1 and X -5 gives 5.
    const long long dx = aPoint.X < aRect.Left ? aRect.Left - aPoint.X : (aPoint.X >= aRect.Right ? aPoint.X - aRect.Right + 1 : 0);
    const long long dy = aPoint.Y < aRect.Top ? aRect.Top - aPoint.Y : (aPoint.Y >= aRect.Bottom ? aPoint.Y - aRect.Bottom + 1 : 0);
    // Kept squared, as it is used for comparison. A distance of 50000 already squares to
    // 2500000000, more than a 32-bit int holds.
    return dx * dx + dy * dy;
}

} // namespace

TScreen &Screen()
{
    return TWindowServices::Required().Screen;
}

void SetScreenProvider(std::shared_ptr<TScreenProvider> aProvider)
{
    Screen().SetProvider(std::move(aProvider));
}

TScreen::TScreen() : FProvider(std::make_shared<TQtScreenProvider>()) {}

TScreen::~TScreen()
{
    // A cursor forced on every window goes with the screen that forced it.
    SetCursor(crDefault);
}

void TScreen::SetProvider(std::shared_ptr<TScreenProvider> aProvider)
{
    // FProvider is set here and in the constructor and is not null after either, so the other
    // methods use it unchecked.
    FProvider = aProvider ? std::move(aProvider) : std::make_shared<TQtScreenProvider>();
}

Integer TScreen::PixelsPerInch() const
{
    return FProvider->SystemPixelsPerInch();
}

Integer TScreen::MonitorCount() const
{
    return static_cast<Integer>(FProvider->Monitors().size());
}

TMonitor TScreen::Monitors(Integer aIndex) const
{
    // Taken once, so that the range check and the element returned refer to the same list.
    const std::vector<TMonitor> list = FProvider->Monitors();
    if (aIndex < 0 || aIndex >= static_cast<Integer>(list.size()))
        throw Exception(QStringLiteral("Monitor index out of range (%1)").arg(aIndex));
    return list[static_cast<size_t>(aIndex)];
}

TMonitor TScreen::PrimaryMonitor() const
{
    const std::vector<TMonitor> list = FProvider->Monitors();
    for (const TMonitor &m : list)
        if (m.Primary)
            return m;
    if (!list.empty())
        return list.front();
    // No monitors at all: a stand-alone 1024 by 768 one at the default 96 dpi gives layout code a
    // usable area.
    TMonitor none;
    none.BoundsRect = none.WorkareaRect = Rect(0, 0, 1024, 768);
    none.Primary = true;
    return none;
}

// One pass over the squared distances finds both the monitor holding the point (distance 0) and
// the nearest one. When the result is false, aMonitor is left untouched.
bool TScreen::MonitorFromPoint(const TPoint &aPoint, TMonitor &aMonitor, TMonitorDefaultTo aDefault) const
{
    const std::vector<TMonitor> list = FProvider->Monitors();
    const TMonitor *best = nullptr;
    long long bestDist = std::numeric_limits<long long>::max();
    for (const TMonitor &m : list) {
        const long long d = Distance2(m.BoundsRect, aPoint);
        // Strictly less: of monitors at the same distance, mirrored ones included, the first in
        // the list wins.
        if (d < bestDist) {
            bestDist = d;
            best = &m;
        }
    }
    if (best && bestDist == 0) {
        aMonitor = *best;
        return true;
    }
    // Past this test the list has entries and best points to one of them, so it can be
    // dereferenced below.
    if (aDefault == mdNull || list.empty())
        return false;
    aMonitor = aDefault == mdNearest ? *best : PrimaryMonitor();
    return true;
}

// With monitors spanning X 0 to 1920 and 1920 to 3840 and a rectangle from 1800 to 2100, the
// shares are 120 and 180 columns, so the second is taken. Of equal shares the first wins.
bool TScreen::MonitorFromRect(const TRect &aRect, TMonitor &aMonitor, TMonitorDefaultTo aDefault) const
{
    const std::vector<TMonitor> list = FProvider->Monitors();
    const TMonitor *best = nullptr;
    long long bestArea = 0;
    for (const TMonitor &m : list) {
        TRect common;
        if (IntersectRect(common, m.BoundsRect, aRect)) {
            const long long area = static_cast<long long>(common.Width()) * common.Height();
            if (area > bestArea) {
                bestArea = area;
                best = &m;
            }
        }
    }
    if (best) {
        aMonitor = *best;
        return true;
    }
    // No shared area, as for a rectangle off the screens or an empty one: its centre decides. An
    // empty rectangle inside a monitor thus still finds that monitor.
    return MonitorFromPoint(TPoint(aRect.Left + aRect.Width() / 2, aRect.Top + aRect.Height() / 2), aMonitor, aDefault);
}

TRect TScreen::DesktopRect() const
{
    // The bounding box of the monitors. With screens of different sizes or offsets it also covers
    // places that no screen shows.
    TRect all;
    for (const TMonitor &m : FProvider->Monitors())
        UnionRect(all, all, m.BoundsRect);
    return all;
}

TPoint TScreen::CursorPos() const
{
    return FProvider->CursorPos();
}

QStringList TScreen::Fonts() const
{
    return QFontDatabase::families();
}

void TScreen::AddForm(TCustomForm *aForm)
{
    if (std::find(FForms.begin(), FForms.end(), aForm) == FForms.end())
        FForms.push_back(aForm);
}

void TScreen::RemoveForm(TCustomForm *aForm)
{
    FForms.erase(std::remove(FForms.begin(), FForms.end(), aForm), FForms.end());
}

// Walks the window stack from the front and moves each shown form it meets from rest to shown;
// what stays in rest is appended.
std::vector<TCustomForm *> TScreen::Forms() const
{
    std::vector<TCustomForm *> shown;
    // Reversed, so that the forms left over come out latest made first.
    std::vector<TCustomForm *> rest(FForms.rbegin(), FForms.rend());
    for (HWND wnd : WindowsInZOrder()) {
        // May be null, and so may a form's Widget(): the test of w below keeps two nulls from
        // counting as a match.
        QWidget *w = WidgetFromHandle(wnd);
        for (auto it = rest.begin(); it != rest.end(); ++it)
            if ((*it)->Widget() == w && w && w->isVisible()) {
                shown.push_back(*it);
                rest.erase(it);
                // erase has invalidated the iterator, so the inner loop has to end here.
                break;
            }
    }
    shown.insert(shown.end(), rest.begin(), rest.end());
    return shown;
}

TCustomForm *TScreen::ActiveForm() const
{
    for (TCustomForm *f : FForms)
        if (f->Active())
            return f;
    return nullptr;
}

void TScreen::SetCursor(TCursor aCursor)
{
    if (aCursor == FCursor)
        return;
    // Qt stacks override cursors. Taking the old one off before pushing the next keeps one of ours
    // there at most, so crDefault gets back to the controls' own cursors in one step.
    if (FCursor != crDefault)
        QGuiApplication::restoreOverrideCursor();
    FCursor = aCursor;
    if (aCursor != crDefault)
        QGuiApplication::setOverrideCursor(CursorOf(aCursor));
}

void TScreen::SetCursors(TCursor aIndex, const QCursor &aCursor)
{
    // Replaces a cursor registered earlier under the same number.
    FCursors[aIndex] = aCursor;
}

QCursor TScreen::CursorOf(TCursor aCursor) const
{
    const auto it = FCursors.find(aCursor);
    return it != FCursors.end() ? it->second : QCursor(CursorToQtShape(aCursor));
}

// Works without window services too, where Screen() would raise; then the fixed shapes are all
// there is.
QCursor CursorToQCursor(TCursor aCursor)
{
    TWindowServices *set = TWindowServices::Current();
    return set ? set->Screen.CursorOf(aCursor) : QCursor(CursorToQtShape(aCursor));
}

Qt::CursorShape CursorToQtShape(TCursor aCursor)
{
    switch (aCursor) {
    case crHandPoint: return Qt::PointingHandCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crDrag: return Qt::DragMoveCursor;
    case crNo: return Qt::ForbiddenCursor;
    case crHourGlass: return Qt::WaitCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    // A number without a shape of its own here ends as the arrow.
    case crDefault:
    case crArrow:
    default: return Qt::ArrowCursor;
    }
}
