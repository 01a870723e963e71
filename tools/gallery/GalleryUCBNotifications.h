#pragma once
// Gallery fixture of the main window's notifications page.

#include <QImage>

namespace kytgallery {

QImage RenderUCBNotificationsFixture(int aPPI);

} // namespace kytgallery
