#pragma once
// Gallery fixtures of the linked check boxes and the radio buttons.

class TCustomForm;

namespace kytgallery {

// Check boxes with linked edits (checked, unchecked, inverted), a disabled one, and
// transparent boxes on a coloured panel.
TCustomForm *BuildLinkedCheckBoxes();
// Radio buttons (checked, unchecked, disabled; a second choice inside a group box) and a
// masked edit.
TCustomForm *BuildRadioButtons();

} // namespace kytgallery
