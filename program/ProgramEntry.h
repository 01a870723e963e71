#pragma once
// The program's start, from Qt's application object to the end of the run: the program
// folder, the support mail, the browser runtime, one instance per user (a later start hands
// its command line to the running one and ends), the hidden main form, the sign-in, the
// message loop until the application terminates, and the end of the session (SIGTERM,
// SIGINT or the session manager's request) closing the program as the main form decides.
// Returns the exit code: 0, or 1 when the start failed (the log or the catalogue database
// could not be opened, an exception ended it) or the running instance did not answer.
#include <QStringList>

class QApplication;

int RunKYTCenter(QApplication &aApp);

// The update's installer: "KYT-Center --install-update PID PACKAGE SIGNATURE TARGET", started by
// the program as it ends. It waits for the process PID to end, checks the package against the
// build's key (or KYT_UPDATE_KEY_FILE's) and writes it into TARGET. Returns the exit code
// (0 installed). Runs before any application object exists.
inline constexpr const char *kUpdateInstallerArg = "--install-update";
int RunUpdateInstaller(const QStringList &aArgs);
