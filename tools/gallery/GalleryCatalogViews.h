#pragma once
// The catalogue views: a catalogue tree filled by the shared container.
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildCatalogContainerTree();

} // namespace kytgallery
