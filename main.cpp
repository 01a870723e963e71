// Program entry of the desktop client.
#include "platform/HeapSettings.h"
#include "program/ProgramEntry.h"

#include <QApplication>
#include <QStringList>

#include <cstring>

int main(int argc, char *argv[])
{
    // The update's installer, started by the program as it ended: no window, no sign-in.
    if (argc > 1 && std::strcmp(argv[1], kUpdateInstallerArg) == 0) {
        QStringList args;
        for (int i = 1; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        return RunUpdateInstaller(args);
    }
    // Before anything is allocated: the benchmarks run with the same call.
    ApplyProgramHeapSettings();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RunKYTCenter(app);
}
