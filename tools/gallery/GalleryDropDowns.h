#pragma once
// Gallery fixtures of the drop-downs: a picker's panel open under its speed button, one
// opened above a button near the bottom of the monitor, and a drop-down edit with its
// suggestion list open.

#include <QImage>

namespace kytgallery {

QImage RenderDropDownBelowFixture(int aPPI);
QImage RenderDropDownAboveFixture(int aPPI);
QImage RenderDDEditListFixture(int aPPI);

} // namespace kytgallery
