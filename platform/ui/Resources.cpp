/*
 * Finds binary resources by type and name, first among those registered in memory, then among the
 * files of Qt's resource system, so a registered entry hides a built-in one. Loading and the
 * existence test share one lookup. The lock guards only the in-memory map.
 */
#include "platform/ui/Resources.h"

#include <QFile>

#include <map>
#include <mutex>

const QString RT_RCDATA = QStringLiteral("RCDATA");
const QString RT_BITMAP = QStringLiteral("BITMAP");
const QString RT_GROUP_ICON = QStringLiteral("GROUP_ICON");

namespace {

// Resources held in memory: only tests register them (the program's are built in).
std::mutex gLock;
std::map<QString, QByteArray> gResources; // static: test hook

// Upper-casing both parts makes registered lookups ignore case: "Bitmap" and "Logo" give
// BITMAP/LOGO.
QString Key(const QString &aType, const QString &aName)
{
    return aType.toUpper() + QLatin1Char('/') + aName.toUpper();
}

// A null aData asks only whether the resource exists.
bool Find(const QString &aName, const QString &aType, QByteArray *aData)
{
    if (aName.isEmpty() || aType.isEmpty())
        return false;
    {
        std::lock_guard<std::mutex> g(gLock);
        auto it = gResources.find(Key(aType, aName));
        if (it != gResources.end()) {
            // Copied under the lock, since another thread may replace or erase the entry.
            if (aData)
                *aData = it->second;
            return true;
        }
    }
    // Built-in resources keep the spelling they were built with; try it and upper case.
    for (const QString &path : {QStringLiteral(":/%1/%2").arg(aType, aName), QStringLiteral(":/%1/%2").arg(aType.toUpper(), aName.toUpper())}) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            if (aData)
                *aData = f.readAll();
            return true;
        }
    }
    return false;
}

} // namespace

void RegisterResource(const QString &aType, const QString &aName, const QByteArray &aData)
{
    std::lock_guard<std::mutex> g(gLock);
    gResources[Key(aType, aName)] = aData;
}

void UnregisterResource(const QString &aType, const QString &aName)
{
    std::lock_guard<std::mutex> g(gLock);
    gResources.erase(Key(aType, aName));
}

bool ResourceExists(const QString &aName, const QString &aType)
{
    return Find(aName, aType, nullptr);
}

QByteArray LoadResourceData(const QString &aName, const QString &aType)
{
    QByteArray data;
    // A resource of zero bytes still counts as found and comes back empty; only a failed lookup
    // throws.
    if (!Find(aName, aType, &data))
        throw EResNotFound(QStringLiteral("Resource %1 not found").arg(aName));
    return data;
}
