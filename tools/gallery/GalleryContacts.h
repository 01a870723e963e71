#pragma once
// Gallery fixture of the contacts tree: groups with their colours and counts, users in
// several statuses, a contact blinking with an unread message, a selected row, and beside
// it the contacts filter with some contacts checked.
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildContactTree();
// The contacts window showing a signed-in user's list.
TCustomForm *BuildFormContact();
TCustomForm *BuildFormContactBorderless();
TCustomForm *BuildFormContactOwnDraft();
TCustomForm *BuildFormContactHotBar();
// The contact-group choice proposing an organisation's name, and the same refusing the
// unknown-contacts group with its error.
TCustomForm *BuildGetFolder();
TCustomForm *BuildGetFolderError();

} // namespace kytgallery
