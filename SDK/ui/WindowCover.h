#pragma once
// Whether one of the program's windows is covered by another.
#include "platform/WinTypes.h"

#include <QPoint>

#include <atomic>
#include <optional>

// A window the coverage tests ignore (the shell's screen-border window); 0 by default.
extern std::atomic<HWND> CoverTestIgnoredWindow;
// The first visible window above aWnd whose rectangle overlaps it (skipping
// CoverTestIgnoredWindow); 0 when none, and, unless aAnyway, when aWnd is the foreground
// window. Only the program's own windows are seen (see platform/ui/WindowStack.h).
HWND FindWindowAbove(HWND aWnd, bool aAnyway);
// False for the foreground window. Without a point: a window above overlaps aWnd. With a
// point: the point lies in aWnd's rectangle and no window above covers it.
bool IsWindowCovered(HWND aWnd, const std::optional<QPoint> &aPoint);
