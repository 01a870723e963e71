#pragma once
// Fixture of the element chips: free-standing chips behind labels and a row of chips that
// hides what does not fit behind its show-more button.
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildElementChips();

} // namespace kytgallery
