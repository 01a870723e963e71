#pragma once
// Gallery fixtures of the flat edits (placeholder, suffix, frame highlights, disabled) and
// of the rich edit with links.

class TCustomForm;

namespace kytgallery {

TCustomForm *BuildFlatEdits();
TCustomForm *BuildRichEdit();

} // namespace kytgallery
