#pragma once
// Gallery fixture of the shared window services: a base form holding group boxes.

class TCustomForm;

namespace kytgallery {

// A base form with themed group boxes (one disabled, one without a caption) and a plain one.
TCustomForm *BuildBaseFormGroups();

} // namespace kytgallery
