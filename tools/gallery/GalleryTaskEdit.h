#pragma once
// The task edit window in its modes (parameters, stages with and without pars, postponing,
// editing a message) and the par dialog with the notice that refuses a long name.
#include <QImage>

namespace kytgallery {

QImage RenderTaskEditParamsFixture(int aPPI);
QImage RenderTaskEditStagesFixture(int aPPI);
QImage RenderTaskEditOtherModesFixture(int aPPI);
QImage RenderTaskParDialogFixture(int aPPI);

} // namespace kytgallery
