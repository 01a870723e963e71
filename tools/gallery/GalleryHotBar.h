#pragma once
// Gallery fixture of the hot bar: the contacts window's strip of buttons with its notice
// lines and its shared menu open.

#include <QImage>

namespace kytgallery {

// The strip with one button checked, one blinking and the phone in the middle, both notice
// lines over it, and the shared menu open upwards from the tasks button.
QImage RenderHotBarFixture(int aPPI);

} // namespace kytgallery
