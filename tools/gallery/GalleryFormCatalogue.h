#pragma once
// The catalogue window: a colleague selected (name, buttons, card), a department, and the
// adding mode's hint.
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildFormCatalogue();
TCustomForm *BuildFormCatalogueDepartment();
TCustomForm *BuildFormCatalogueAdding();

} // namespace kytgallery
