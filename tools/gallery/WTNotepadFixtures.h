#pragma once
// Gallery fixtures of the notepad's controls: the icon desktop with two pairs of sectors, a
// wallpaper, a selection, a focused icon, a rubber band and an in-place hint; and two tab
// bars, one whose tabs fit (a disabled and a modified tab) and one with scroll buttons and a
// hot tab.
#include <QImage>

namespace kytgallery {

QImage RenderIconDesktopFixture(int aPPI);
QImage RenderNoteTabBarFixture(int aPPI);

} // namespace kytgallery
