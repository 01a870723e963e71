#pragma once
// Fixtures of the rich-item view's static items: captions with images carrying counter
// badges, and weighted rows.
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildRichCaptions();
TCustomForm *BuildLinearRow();

} // namespace kytgallery
