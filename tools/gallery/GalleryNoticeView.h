#pragma once
// Gallery fixture of the main window's notice feed of one channel.

#include <QImage>

namespace kytgallery {

QImage RenderMonsterNoticeViewFixture(int aPPI);

} // namespace kytgallery
