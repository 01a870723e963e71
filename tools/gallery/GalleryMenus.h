#pragma once
// Gallery fixtures of the drawn popup menus: windows of their own, pictured over the form
// they open for.
#include <QImage>

namespace kytgallery {

// A message's context menu (icons, badges, checked rows, a default row, separators, a
// disabled row) with its "forward" submenu open, over a small window, at aPPI.
QImage RenderPopupMenuFixture(int aPPI);
// A menu of the classic look (one that does not draw its rows itself) with a check, a
// shortcut, a disabled row and its radio-item submenu open.
QImage RenderClassicPopupMenuFixture(int aPPI);

} // namespace kytgallery
