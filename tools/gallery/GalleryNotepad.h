#pragma once
// Gallery pages of the notepad window.
#include <QImage>

namespace kytgallery {

QImage RenderNotepadSectorsFixture(int aPPI);
QImage RenderNotepadTableFixture(int aPPI);
QImage RenderNotepadNoteMenuFixture(int aPPI);
QImage RenderNotepadFullScreenFixture(int aPPI);

} // namespace kytgallery
