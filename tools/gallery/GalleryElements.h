#pragma once
// Gallery fixtures of the main window's element list: contacts by group (a badge, a draft
// marker, a folded group), the last dialogs by day with delivery pictures and a draft row,
// and the followed feeds with a pin and unread badges.
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildElementsContacts();
TCustomForm *BuildElementsLastDialogs();
TCustomForm *BuildElementsFeeds();

} // namespace kytgallery
