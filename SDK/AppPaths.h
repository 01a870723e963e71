#pragma once
// Program folders, command-line switches, settings file names, element keys, time
// conversions and small system queries.
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

// Command-line parameters without the program name; tests may replace them.
QStringList CommandLineParams();
void SetCommandLineParams(const QStringList &aParams);

bool GetCmdLineParam(const QString &aSwitch, QString &aValue);
bool HasCmdLineParam(const QString &aSwitch);
QString GetCommandLineParams();

// The data folder with a trailing separator: the "-DBPATH " folder when it exists, else
// the program's own folder.
QString GetDataDir();
QString AddBackslash(const QString &aPath);
