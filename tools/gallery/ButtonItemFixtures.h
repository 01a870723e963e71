#pragma once
// Fixtures of the rich-item view's buttons: button items of every look in their states, a
// check box item and an edit-text item, and the drop-up menu opened over its button.
#include <QImage>

class TCustomForm;

namespace kytgallery {

TCustomForm *BuildRichButtons();
QImage RenderDropUpMenuFixture(int aPPI);

} // namespace kytgallery
