#pragma once
// Gallery fixtures of the history window: a conversation on the messages page, and the
// posts of a notice board on the boards page.

#include <QImage>

namespace kytgallery {

QImage RenderHistoryMessagesFixture(int aPPI);
QImage RenderHistoryBoardsFixture(int aPPI);

} // namespace kytgallery

namespace kytgallery {

// The classic message list on its own: the text filter ticked, a focused row shown in the
// pane, outgoing and incoming rows.
QImage RenderMessageListFixture(int aPPI);
// The classic board page: boards with unread counts, notices and the preview.
QImage RenderBoardFrameFixture(int aPPI);
// The subscription drop-down under the board page's "Подписка" button.
QImage RenderBoardSubscriptionFixture(int aPPI);

} // namespace kytgallery
