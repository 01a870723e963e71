#pragma once
// Gallery pages of the note editor.
#include <QImage>

namespace kytgallery {

QImage RenderNoteEditorPanelFixture(int aPPI);
QImage RenderNoteEditorTooBigFixture(int aPPI);
QImage RenderNoteEditorArchivedFixture(int aPPI);

} // namespace kytgallery
