#pragma once
// Window handles of the program's top-level widgets and their stacking order, for the
// routines that ask whether a window is covered by another.
//
// What holds: a desktop client under X11 or Wayland cannot see the windows of other
// programs, and Qt does not report the stacking order of its own windows. So the order
// here is the order in which the program's top-level widgets were last shown or activated
// (the latest on top), with windows that stay on top above all others. A window raised or
// lowered without being activated keeps its place here unless it is moved with
// BringWindowToTop / SendWindowToBottom. Tracking starts with the first call of any
// routine below; windows shown before that are placed below the tracked ones in the
// order Qt lists them. Main thread only.
#include "platform/WinTypes.h"

#include <QRect>

#include <vector>

class QWidget;

// The handle of a widget's window, given on first request and valid until the widget is
// destroyed; 0 for no widget.
HWND WidgetHandle(QWidget *aWidget);
// The top-level widget of a handle; nullptr when the handle names none.
QWidget *WidgetFromHandle(HWND aWnd);

// The program's active window; 0 when another program has the focus.
HWND GetForegroundWindow();
// Visible and not minimised.
bool IsWindowVisible(HWND aWnd);
// The window's frame in screen coordinates; false for a handle that names no widget.
bool GetWindowRect(HWND aWnd, QRect &aRect);
// The program's top-level windows, topmost first (hidden ones included).
std::vector<HWND> WindowsInZOrder();

// Raise or lower a window and note its new place in the order.
void BringWindowToTop(HWND aWnd);
void SendWindowToBottom(HWND aWnd);
