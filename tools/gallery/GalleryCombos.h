#pragma once
// Gallery fixtures of the flat combo boxes (with images, placeholder, frames, disabled;
// closed and with the list open), of the flat date picker (closed and open) and of a plain
// combo box whose open list scrolls.
#include <QImage>

class TCustomForm;

namespace kytgallery {

TCustomForm *BuildFlatComboBoxes();
QImage RenderFlatComboBoxOpenFixture(int aPPI);
// The plain combo box with a list longer than it shows, open.
QImage RenderComboBoxLongListFixture(int aPPI);
TCustomForm *BuildFlatDatePickers();
QImage RenderFlatDatePickerOpenFixture(int aPPI);

} // namespace kytgallery
