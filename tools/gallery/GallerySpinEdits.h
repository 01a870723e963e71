#pragma once
// Gallery fixtures of the number edits (the three kinds of numbers, a suffix, disabled) and
// of the time edits with their list of times open.

#include <QImage>

class TCustomForm;

namespace kytgallery {

TCustomForm *BuildSpinEdits();
QImage RenderTimeEditsFixture(int aPPI);

} // namespace kytgallery
