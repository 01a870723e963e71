#pragma once
// Gallery fixtures of the messages feature: a conversation with its day labels, bubble runs,
// unread messages and the new-messages badge; the search bar of a conversation.

#include <QImage>

namespace kytgallery {

QImage RenderConversationViewFixture(int aPPI);
QImage RenderSearchBarFixture(int aPPI);

} // namespace kytgallery
