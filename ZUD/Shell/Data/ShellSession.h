#pragma once
// Ending the online session at the close of the program: the session is told to go offline
// and the main thread keeps handling messages while the connection still has jobs to send,
// for at most 15 s; then the connection is closed hard. Main thread.
#include "platform/WinTypes.h"

#include <QString>

class TOnlineClient;

constexpr Cardinal kGoOfflineWaitMs = 15000;
// The disconnect code that ends the session on every device of the user.
constexpr Integer kDisconnectOfflineAll = 44;

// The millisecond clock of the wait; tests set their own.
using TShellMsClock = UInt64 (*)();
extern TShellMsClock ShellWaitClock;

// aStop ends the wait early (the application is ending); may be none. Nothing happens unless
// the session is connected. With aSendDisconnect a disconnect job goes first, with code 44
// when aCalledFrom contains "__offlineAll__", else 0. True when the time ran out ("TIMEOUT
// KYTCenter WaitFor" is logged). Never raises.
bool GoOfflineAndWait(TOnlineClient *aSession, bool aSendDisconnect, const QString &aCalledFrom, bool (*aStop)() = nullptr);
