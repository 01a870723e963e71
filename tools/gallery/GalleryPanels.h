#pragma once
// Gallery fixtures of the flat panels: bordered panels with frames, gradients and the top
// shadow, image labels, the splitter grip and image panels with their drop mark; layout
// panels with borders and a page list.
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildBorderedPanels();
// Layout panels with border strips around a page list showing its second page.
TCustomForm *BuildPanelLayouts();

} // namespace kytgallery
