#pragma once
// The full-screen note desk's notification-area icon: shown while the desk covers the screen,
// a click brings the desk (and the contacts window beside it) to the front. Main thread only.

class TWTrayIcon;

// Gives the notes windows the icon (made when first shown).
void InstallNoteDeskTrayIcon();
// Takes the icon away with the hook.
void UninstallNoteDeskTrayIcon();
// The icon while it exists (nullptr before the desk first went full screen).
TWTrayIcon *NoteDeskTrayIcon();
