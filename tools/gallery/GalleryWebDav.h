#pragma once
// Gallery fixtures of the shared folders over WebDAV: a listing and the error message.
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildWebDavListing();
TCustomForm *BuildWebDavError();

} // namespace kytgallery
