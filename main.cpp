// Program entry of the desktop client.
#include "program/ProgramEntry.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RunKYTCenter(app);
}
