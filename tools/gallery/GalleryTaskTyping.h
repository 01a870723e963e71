#pragma once
// Gallery pages of the task conversation window: two tasks as tabs with the composer open, and
// the par menu of a message with its executor submenu, and the window at each stage of its
// task (its stage bar, and its status picture in the header and the tab).
#include <QImage>

namespace kytgallery {

QImage RenderTaskTypingTabsFixture(int aPPI);
QImage RenderTaskTypingParMenuFixture(int aPPI);
QImage RenderTaskTypingStageFixture(int aPPI, int aStatus);

} // namespace kytgallery
