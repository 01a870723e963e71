#pragma once
// The catalogue tree with its caption strip and namesakes, the catalogue search panel with
// its results, and the plain search panel.
#include <QImage>

class TCustomForm;

namespace kytgallery {

// A department tree under "Сотрудники отдела", two namesakes with their ids, one selected.
TCustomForm *BuildCatTree();
// "смир" searched under a catalogue edit: the namesakes with ids, the first one chosen.
QImage RenderCatSearchPanel(int aPPI);
// The one-line search box open under its button, a word typed.
QImage RenderSearchStrPanel(int aPPI);

} // namespace kytgallery
