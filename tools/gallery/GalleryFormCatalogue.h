#pragma once
// The catalogue window: a colleague selected (name, buttons, card), a department, and the
// adding mode's hint.
#include <QImage>

class TCustomForm;

namespace kytgallery {

TCustomForm *BuildFormCatalogue();
TCustomForm *BuildFormCatalogueDepartment();
TCustomForm *BuildFormCatalogueWideTree();
TCustomForm *BuildFormCatalogueAdding();
TCustomForm *BuildFormCataloguePhoneContact();
// The colleague's status balloon on the status button, over the window.
QImage RenderFormCatalogueStatusFixture(int aPPI);
// The phone book contact dialog, filled.
TCustomForm *BuildPhoneContact();

} // namespace kytgallery
