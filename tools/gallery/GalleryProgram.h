#pragma once
// The gallery's pages of the program's own top-level windows and main menu: the program,
// signed in as 1001 to a server of the demo's data in the same process, is walked the way a
// user walks it (ProgramWalk.h), and each window it opens is drawn as the program shows it.
// A page of a window is the window the program made, not a stand-in built beside it.
//
// Each density runs in a process of its own, on an offscreen screen that Qt scales by
// density / 96 as it scales a real one (QT_SCALE_FACTOR), 1280 x 900 pixels at 96 dpi and as
// much larger at the others. It writes Program<Window>@<ppi>.png and beside it
// Program<Window>@<ppi>.txt: the picture's size and the line of the controls it shows
// (WindowManifest.h).
#include <QString>
#include <QStringList>

#include <vector>

namespace kytgallery {

// "task list" -> "ProgramTaskList".
QString ProgramPageName(const QString &aWindow);

// Starts aGallery (this program) once per density and collects the pages it writes to
// aOutDir; false with aError when a run fails.
bool RenderProgramPages(const QString &aGallery, const QString &aOutDir, const std::vector<int> &aPPIs, QStringList &aWritten,
                        QString &aError);

// The run of one density, in the process started for it; its exit code.
int RenderProgramPagesHere(const QString &aOutDir, int aPPI);

} // namespace kytgallery
