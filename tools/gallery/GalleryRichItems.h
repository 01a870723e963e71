#pragma once
// Fixtures of the rich-item view's block items (tables, pictures, divs, hosted controls).
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildRichTable();
TCustomForm *BuildPictureGrid();
TCustomForm *BuildDivSideImage();
TCustomForm *BuildHostedEdit();

} // namespace kytgallery
