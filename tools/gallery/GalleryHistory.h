#pragma once
// Gallery fixtures of the history window: a conversation on the messages page, and the
// posts of a notice board on the boards page.

#include <QImage>

namespace kytgallery {

QImage RenderHistoryMessagesFixture(int aPPI);
QImage RenderHistoryBoardsFixture(int aPPI);

} // namespace kytgallery
