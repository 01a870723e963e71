#pragma once
// Gallery pages of the note search window.
#include <QImage>

namespace kytgallery {

QImage RenderNoteSearchResultsFixture(int aPPI);
QImage RenderNoteSearchProgressFixture(int aPPI);

} // namespace kytgallery
