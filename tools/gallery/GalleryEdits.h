#pragma once
// Gallery fixture of the flat edits: placeholder, suffix, frame highlights, disabled.

class TCustomForm;

namespace kytgallery {

TCustomForm *BuildFlatEdits();

} // namespace kytgallery
