#pragma once
// The catalogue views: a catalogue tree filled by the shared container, a picker and its
// drop-down.
#include <QImage>

class TCustomForm;

namespace kytgallery {

TCustomForm *BuildCatalogContainerTree();
// A catalogue picker's top panel: filter, favourites, arrow and search buttons.
TCustomForm *BuildCatalogView();
// The same picker dropped down with every kind of row.
QImage RenderCatalogViewDropDown(int aPPI);

} // namespace kytgallery
