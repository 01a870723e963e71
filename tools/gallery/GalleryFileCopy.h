#pragma once
// Gallery fixtures of the file copy window (copying; an error in red) and of the wait dialog.
#include <QImage>

namespace kytgallery {

QImage RenderFileCopyFixture(int aPPI);
QImage RenderFileCopyErrorFixture(int aPPI);
QImage RenderWaitDialogFixture(int aPPI);

} // namespace kytgallery
