#pragma once
// Fonts known to this process only (loaded from resource bytes) and the installed families.
#include <QByteArray>
#include <QStringList>

// Registers the font in the bytes for this process; a handle (>= 0), or -1 when the bytes
// are no font or there is no GUI application to register with.
int AddFontMemResource(const QByteArray &aData);
bool RemoveFontMemResource(int aHandle);
// The families a registered font brought.
QStringList FontMemResourceFamilies(int aHandle);
bool FontFamilyExists(const QString &aFamily);
