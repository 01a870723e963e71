#pragma once
// Fixtures of the composer's items and of the rich-text message dialog.
class TCustomForm;

namespace kytgallery {

// A composer: two attached pictures, one attached file, reminder, chooser and toolbar.
TCustomForm *BuildComposerItems();
// The message dialog with BBCode text and three buttons.
TCustomForm *BuildRichMessageDialog();

} // namespace kytgallery
