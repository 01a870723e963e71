#pragma once
// Gallery fixtures of the search panel over the contacts: its list with the people found
// (namesakes with their ids, the typed text in bold), and with nobody found.
#include <QImage>

namespace kytgallery {

QImage RenderFindContactsFoundFixture(int aPPI);
QImage RenderFindContactsNothingFixture(int aPPI);

} // namespace kytgallery
