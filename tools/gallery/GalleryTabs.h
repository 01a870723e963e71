#pragma once
// Gallery fixture of the tab strip: a two-row strip with images, close crosses (one hot), a
// draft mark, a highlighted tab and the keyboard focus, over a single-row strip showing the
// drop marker of a tab being dragged.
#include <QImage>

namespace kytgallery {

QImage RenderTabStripFixture(int aPPI);

} // namespace kytgallery
