#pragma once
// Gallery fixtures of the balloon hints (the four ways a balloon opens, with icons, a
// header and the close button, pictured over the window they point into) and of the busy
// overlay turning over a window that waits.
#include <QImage>

class TCustomForm;

namespace kytgallery {

QImage RenderBalloonsFixture(int aPPI);
TCustomForm *BuildBusyOverlay();

} // namespace kytgallery
