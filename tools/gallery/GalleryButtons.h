#pragma once
// Gallery fixtures of the buttons: every drawn button kind in its states, the system
// glyphs, link labels, and the split button with its menu open.
#include <QImage>

class TCustomForm;

namespace kytgallery {

// Speed, split, system and push buttons in their states, and link labels.
TCustomForm *BuildButtons();
// A form with the extra caption button, drawn in its client area.
TCustomForm *BuildCaptionExtraButton();
// A split button whose drop part was clicked: its menu open under it, at aPPI.
QImage RenderSplitButtonMenuFixture(int aPPI);

} // namespace kytgallery
