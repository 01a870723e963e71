// Program entry of the desktop client.
#include "platform/HeapSettings.h"
#include "platform/FileCreationMask.h"
#include "program/ProgramEntry.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Before anything is allocated: the benchmarks run with the same call.
    ApplyProgramHeapSettings();
    // Before the first file is made: none is ever readable by others, not even for a moment.
    KeepNewFilesPrivate();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RunKYTCenter(app);
}
