#pragma once
// Gallery fixtures of the main windows' menus built by item name (the main menu, the status
// menu, the page menu, the contact-list popup) and of the update's progress window.
#include <QImage>

namespace kytgallery {

QImage RenderDarvoMainMenuFixture(int aPPI);
QImage RenderDarvoStatusMenuFixture(int aPPI);
QImage RenderDarvoPageMenuFixture(int aPPI);
QImage RenderDarvoContactListMenuFixture(int aPPI);
QImage RenderUpdateProgressFixture(int aPPI);

} // namespace kytgallery
