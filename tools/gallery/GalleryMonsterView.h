#pragma once
// Gallery fixture of the main window's conversation page with one person.

#include <QImage>

namespace kytgallery {

QImage RenderMonsterMsgViewFixture(int aPPI);

} // namespace kytgallery
