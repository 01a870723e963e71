#pragma once
// Gallery fixture of the number edits: the three kinds of numbers, a suffix, disabled.

class TCustomForm;

namespace kytgallery {

TCustomForm *BuildSpinEdits();

} // namespace kytgallery
