#pragma once
// Gallery fixture of the linked check boxes.

class TCustomForm;

namespace kytgallery {

// Check boxes with linked edits (checked, unchecked, inverted), a disabled one, and
// transparent boxes on a coloured panel.
TCustomForm *BuildLinkedCheckBoxes();

} // namespace kytgallery
