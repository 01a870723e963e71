#pragma once
// Gallery fixtures of the drawing helpers and the painting of rich-item containers: images
// rotated, in circles and as thumbnails with the text helpers; bubbles stretched from their
// nine-patch pictures; 3D and flat borders, repeated backgrounds and a sticky child; the
// view helpers (frame background, search highlighting, auto height, plain text lines).
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildImageHelpers();
TCustomForm *BuildNinePatch();
TCustomForm *BuildContainers();
TCustomForm *BuildViewHelpers();

} // namespace kytgallery
