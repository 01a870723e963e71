#pragma once
// Gallery fixtures of the drawn popup menus: windows of their own, pictured over the form
// they open for.
#include <QImage>

namespace kytgallery {

// A message's context menu (icons, badges, checked rows, a default row, separators, a
// disabled row) with its "forward" submenu open, over a small window, at aPPI.
QImage RenderPopupMenuFixture(int aPPI);

} // namespace kytgallery
