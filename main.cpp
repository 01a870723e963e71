// Program entry of the desktop client.
#include "platform/HeapSettings.h"
#include "program/ProgramEntry.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Before anything is allocated: the benchmarks run with the same call.
    ApplyProgramHeapSettings();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RunKYTCenter(app);
}
