#pragma once
// Gallery fixture of the task list window: the state toggles with "Черновики" marked for an
// unread draft, the extra row announcing hung tasks, and the list with a hung task's row.
#include <QImage>

namespace kytgallery {

QImage RenderFormTasksFixture(int aPPI);

} // namespace kytgallery
