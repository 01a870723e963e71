#pragma once
// Gallery fixtures of the flat panels: bordered panels with frames, gradients and the top
// shadow, image labels, the splitter grip and image panels with their drop mark; layout
// panels with borders and a page list.
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildBorderedPanels();

} // namespace kytgallery
