#pragma once
// Gallery fixture of a notification page read from markup: a heading, a picture, a table,
// a bullet list and a small form (edit, check box, list of options, buttons) filled from
// a value bag.

class TCustomForm;

namespace kytgallery {

TCustomForm *BuildMarkupForm();
// A page in the browser view: radio groups, a check box, a list of options, an edit and
// buttons, an outlined list, and round labels with counts and tags.
TCustomForm *BuildBrowserPage();

} // namespace kytgallery
