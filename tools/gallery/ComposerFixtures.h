#pragma once
// Fixtures of the composer's items and of the rich-text message dialog.
#include <QColor>
#include <QImage>

class TCustomForm;

namespace kytgallery {

// A composer: two attached pictures, one attached file, reminder, chooser and toolbar.
TCustomForm *BuildComposerItems();
// The message dialog with BBCode text and three buttons.
TCustomForm *BuildRichMessageDialog();
// A small landscape picture (sky, sun and a hill) for attached-picture fixtures.
QImage ComposerSamplePicture(QColor aSky, int aW, int aH);

} // namespace kytgallery
