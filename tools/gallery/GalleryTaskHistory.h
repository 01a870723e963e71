#pragma once
// Gallery fixtures of the task window's parts: the history of a task (pars in the par link
// panel, a search hit framed, placeholders not yet filled) and the header (the header line,
// the stage bar and a hint panel).
#include "platform/ui/Forms.h"

#include <QImage>

namespace kytgallery {

QImage RenderTaskHistoryFixture(int aPPI);
// The top of the history: the task, pars in each state, a par change, the search bar.
QImage RenderTaskHistoryParsFixture(int aPPI);
TCustomForm *BuildTaskHeader();

} // namespace kytgallery
