#pragma once
// Program resources by type and name: raw data, bitmaps, icon groups, images. A resource is
// either registered in memory or a Qt resource ":/<TYPE>/<NAME>" built into the program.
#include "platform/SysUtils.h"

#include <QByteArray>
#include <QString>

class EResNotFound : public Exception
{
public:
    using Exception::Exception;
};

extern const QString RT_RCDATA;     // "RCDATA"
extern const QString RT_BITMAP;     // "BITMAP"
extern const QString RT_GROUP_ICON; // "GROUP_ICON"

// Adds or replaces a resource held in memory (names and types are case-insensitive).
void RegisterResource(const QString &aType, const QString &aName, const QByteArray &aData);
void UnregisterResource(const QString &aType, const QString &aName);
bool ResourceExists(const QString &aName, const QString &aType);
// The bytes of a resource; raises EResNotFound when there is none by that name.
QByteArray LoadResourceData(const QString &aName, const QString &aType);
