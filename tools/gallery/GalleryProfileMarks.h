#pragma once
// Gallery fixtures of the main window's profile page and marks page.

#include <QImage>

namespace kytgallery {

QImage RenderMonsterAboutElementViewFixture(int aPPI);
QImage RenderMonsterMarksViewFixture(int aPPI);
QImage RenderMonsterMarksFilteredFixture(int aPPI);
QImage RenderMonsterMarksEmptyFixture(int aPPI);

} // namespace kytgallery
