#pragma once
// Gallery fixtures of the reminder and mark-flag pickers: their buttons in every state and
// their drop-down panels open under a button.
#include <QImage>

class TCustomForm;

namespace kytgallery {

// Reminder buttons: none, pending, due, with a text (on the button face and on white).
TCustomForm *BuildReminderButtons();
// The reminder panel in time mode with the "past" warning shown, and in interval mode.
QImage RenderReminderPanelFixture(int aPPI);
QImage RenderReminderIntervalPanelFixture(int aPPI);
// Flag buttons in the four states on the button face and on white.
TCustomForm *BuildFlagButtons();
// The flag panel open under its button.
QImage RenderFlagPanelFixture(int aPPI);

} // namespace kytgallery
