#pragma once
// The full-screen note desk's notification-area icon: shown while the desk covers the screen,
// a click brings the desk (and the contacts window beside it) to the front. Main thread only.

#include "platform/HookRegistration.h"

class TWTrayIcon;

// Gives the notes windows the icon (made when first shown) while the registration lives; the
// icon goes with the hook.
[[nodiscard]] THookRegistration InstallNoteDeskTrayIcon();
// The icon while it exists (nullptr before the desk first went full screen).
TWTrayIcon *NoteDeskTrayIcon();
