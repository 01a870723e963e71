#pragma once
// Gallery fixture of the mark editor: a red-flagged mark with a reminder, as a user opens it
// from the marks button's menu.
#include <QImage>

namespace kytgallery {

QImage RenderMarkEditorFixture(int aPPI);

} // namespace kytgallery
