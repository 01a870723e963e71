#pragma once
// Gallery fixture of the main window's notice feed of one channel.

#include <QImage>

class TCustomForm;

namespace kytgallery {

QImage RenderMonsterNoticeViewFixture(int aPPI);
// The same feed with the drop-up of the new notice's kinds open.
QImage RenderNoticeDropUpFixture(int aPPI);
// The edit history window of a notice edited twice.
TCustomForm *BuildNoticeHistoryWindow();

} // namespace kytgallery
