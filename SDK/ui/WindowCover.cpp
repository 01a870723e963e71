#include "SDK/ui/WindowCover.h"

#include "platform/ui/WindowStack.h"

#include <QRect>

#include <vector>

std::atomic<HWND> CoverTestIgnoredWindow{0}; // static: test hook

namespace {

// The visible windows above aWnd, topmost first, without the ignored one; false when aWnd
// is not among the program's windows.
bool WindowsAbove(HWND aWnd, std::vector<HWND> &aAbove)
{
    aAbove.clear();
    const HWND ignored = CoverTestIgnoredWindow;
    for (HWND h : WindowsInZOrder()) {
        if (h == aWnd)
            return true;
        if (h != ignored && IsWindowVisible(h))
            aAbove.push_back(h);
    }
    return false;
}

} // namespace

HWND FindWindowAbove(HWND aWnd, bool aAnyway)
{
    if (!aWnd || (!aAnyway && aWnd == GetForegroundWindow()))
        return 0;
    QRect rect;
    std::vector<HWND> above;
    if (!GetWindowRect(aWnd, rect) || !WindowsAbove(aWnd, above))
        return 0;
    for (HWND h : above) {
        QRect r;
        if (GetWindowRect(h, r) && r.intersects(rect))
            return h;
    }
    return 0;
}

bool IsWindowCovered(HWND aWnd, const std::optional<QPoint> &aPoint)
{
    if (!aWnd || aWnd == GetForegroundWindow())
        return false;
    QRect rect;
    if (!GetWindowRect(aWnd, rect))
        return false;
    std::vector<HWND> above;
    if (!WindowsAbove(aWnd, above))
        return false;
    if (!aPoint) {
        for (HWND h : above) {
            QRect r;
            if (GetWindowRect(h, r) && r.intersects(rect))
                return true;
        }
        return false;
    }
    // With a point the answer is whether the point shows this window.
    if (!rect.contains(*aPoint))
        return false;
    for (HWND h : above) {
        QRect r;
        if (GetWindowRect(h, r) && r.contains(*aPoint))
            return false;
    }
    return true;
}
