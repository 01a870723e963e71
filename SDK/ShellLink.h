#pragma once
// Desktop launchers: a small text file (freedesktop.org desktop entry) that a file manager or
// a desktop shows as an icon and that starts one program with fixed arguments.
#include <QString>
#include <QStringList>

// Writes aFolder/aLinkName (".desktop" appended when missing) that starts aTarget with
// aArguments, in aTarget's folder, showing the icon aIconResName: the picture of that name
// in the folder aIconModule (".svg" or ".png") when there is one, else the name itself for
// the icon theme. aTarget must be an existing program file given by its full path; the
// link name must be a single file name. The file is written whole or not at all, readable
// by everyone and writable by its owner only (0644), never executable. aResult: the full
// path of the launcher, empty on any failure (the return value says the same).
bool CreateShellLink(const QString &aTarget, const QString &aFolder, const QString &aIconModule, QString &aResult,
                     const QStringList &aArguments, const QString &aLinkName, const QString &aIconResName);

// The launcher's text (what CreateShellLink writes); empty when an argument cannot be
// written (a line break or another control character).
QString ShellLinkText(const QString &aTarget, const QStringList &aArguments, const QString &aName, const QString &aIcon);
