#pragma once
// The fonts the program carries as resources.
#include <QString>

// Registers the font of the program resource aResName of type aResType (the resource
// ":/<type>/<name>") for this process only. False when the resource is missing or is no
// font the font database takes; never raises.
bool AddFontFromResource(const QString &aResName, const QString &aResType);
// AddFontFromResource with the raw-data resource type "RCDATA".
bool AddFontFromRCData(const QString &aResName);
