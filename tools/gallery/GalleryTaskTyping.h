#pragma once
// Gallery pages of the task conversation window: two tasks as tabs with the composer open, and
// the par menu of a message with its executor submenu.
#include <QImage>

namespace kytgallery {

QImage RenderTaskTypingTabsFixture(int aPPI);
QImage RenderTaskTypingParMenuFixture(int aPPI);

} // namespace kytgallery
