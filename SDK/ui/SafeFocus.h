#pragma once
// Focusing a control without failing: only a windowed control that can take the focus and
// is visible gets it; an error while focusing is logged and swallowed.
class TControl;

void SetSafeFocus(TControl *aControl) noexcept;
