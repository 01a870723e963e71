#pragma once
// The option "iconalwaysshow" asks for the program's tray icon to be kept out of the
// overflow area. The notification areas of this system's desktops keep no per-icon
// preference a program could set (the panel or the user decides what is shown), so the
// request is answered with that reason, and the start logs it once.
#include "platform/WinTypes.h"

#include <QString>

#include <functional>

// The reason given when the desktop has no such preference.
extern const char *const kTrayNoAlwaysShowReason;

// True when the icon (its message window, id and the program's file name) was set to be
// always shown; otherwise false with the reason.
bool SetTrayIconAlwaysVisible(const QString &aExeName, HWND aWnd, UINT aIconID, QString &aReason);

// What the start does with the option: nothing when it is off; when it is on, the request
// above, and "SetTrayIconAlwaysVisible err=" with the reason in the log when it failed.
// Returns the request's answer (false when the option is off).
bool ApplyTrayIconAlwaysShow(bool aOption, const QString &aExeName, HWND aWnd, UINT aIconID);

// The request ApplyTrayIconAlwaysShow makes (SetTrayIconAlwaysVisible; nullptr gives it back).
// A test hook: a desktop that can keep the preference would answer through its own.
using TTrayAlwaysShowRequest = std::function<bool(const QString &aExeName, HWND aWnd, UINT aIconID, QString &aReason)>;
void SetTrayAlwaysShowRequest(TTrayAlwaysShowRequest aRequest);
