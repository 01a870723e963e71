#pragma once
// The catalogue window: a colleague selected (name, buttons, card), a department, and the
// adding mode's hint.
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildFormCatalogue();
TCustomForm *BuildFormCatalogueDepartment();
TCustomForm *BuildFormCatalogueAdding();
TCustomForm *BuildFormCataloguePhoneContact();
// The phone book contact dialog, filled.
TCustomForm *BuildPhoneContact();

} // namespace kytgallery
