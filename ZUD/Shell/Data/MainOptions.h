#pragma once
// The kind of this computer ("Main" / "def_pc_type" of the program-wide settings file),
// which the own presence reports to the others: read once at start. Main thread.
#include "ZUD/Catalog/UnitCatalogUsers.h"

#include <QString>

// "udpthome" and "udptlaptop" in any letter case give the home and laptop kinds; anything
// else (a missing key too) the standard one.
TUserDesktopPCType DesktopPCTypeFromText(const QString &aText);
// "udptStandard", "udptHome" or "udptLaptop".
QString DesktopPCTypeName(TUserDesktopPCType aType);
// Reads the kind from aIniFile and hands it to the users catalogue (when there is one).
// Returns the kind read.
TUserDesktopPCType LoadDesktopPCType(const QString &aIniFile);
// Whether the program-wide settings file asks for the tray icon to be shown always ([Main]
// "iconalwaysshow", false by default).
bool LoadTrayIconAlwaysShow(const QString &aIniFile);
