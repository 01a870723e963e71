#pragma once
// Gallery fixtures of the contacts window's five menus, the group style dialog and its
// colour palette dropped down.
#include <QImage>

class TCustomForm;

namespace kytgallery {

QImage RenderFormContactMainMenuFixture(int aPPI);
QImage RenderFormContactOpenMenuFixture(int aPPI);
QImage RenderFormContactTreeMenuFixture(int aPPI);
QImage RenderFormContactStatusMenuFixture(int aPPI);
QImage RenderFormContactBottomMenuFixture(int aPPI);
TCustomForm *BuildGroupStyleDialog();
// A note's reminder shown in the program's own window (no tray, no notification service).
TCustomForm *BuildReminderNotice();
QImage RenderGroupStylePaletteFixture(int aPPI);

} // namespace kytgallery
