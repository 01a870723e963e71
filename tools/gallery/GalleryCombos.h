#pragma once
// Gallery fixtures of the flat combo boxes (with images, placeholder, frames, disabled;
// closed and with the list open) and of the flat date picker (closed and open).
#include <QImage>

class TCustomForm;

namespace kytgallery {

TCustomForm *BuildFlatComboBoxes();
QImage RenderFlatComboBoxOpenFixture(int aPPI);
TCustomForm *BuildFlatDatePickers();
QImage RenderFlatDatePickerOpenFixture(int aPPI);

} // namespace kytgallery
