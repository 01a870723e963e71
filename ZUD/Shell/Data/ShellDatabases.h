#pragma once
// Opening the program's local databases: the folder made and tested, the file compacted at
// its first opening of each day, a damaged file repaired when the user agrees (the damaged
// file is kept beside the repaired one), and every failure said to the user. Main thread.
#include "platform/WinTypes.h"

#include <QString>

class TADOSimpleBridge;
class TShellDialogs;

// Which local database a bridge serves.
enum TBridgesType { btCatalog, btHistory };
QString BridgeTypeDisplayName(TBridgesType aType);

// Today as a whole day number (days since 30 December 1899, local time); tests set their
// own clock.
using TShellDayClock = Integer (*)();
Integer ShellTodayNow();
extern TShellDayClock ShellToday;

// Opens the bridge's database, creating, compacting and repairing it as needed, and shows
// its own failure messages through aDialogs. False means the program must end. Never raises.
bool ShellTryOpenDB(TADOSimpleBridge &aBridge, TBridgesType aBType, TShellDialogs &aDialogs);
