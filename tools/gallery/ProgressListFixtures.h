#pragma once
// Gallery fixtures of the progress views (the progress window over its form, the bars and
// the status bar bound to a progress container), the image list box beside a memo, and the
// small drawing routines (search highlighting, embossed text, frame-keeping stretch,
// gradients and blends).
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildProgressWindow();
TCustomForm *BuildProgressBars();
TCustomForm *BuildImageListBox();
TCustomForm *BuildDrawHelpers();

} // namespace kytgallery
