/*
 * Passes font calls on to Qt's font database, loading only when a GUI application exists and
 * answering a negative handle, such as a failed load returns, with false or an empty list.
 */
#include "platform/ui/Fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>

int AddFontMemResource(const QByteArray &aData)
{
    if (aData.isEmpty() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return -1;
    return QFontDatabase::addApplicationFontFromData(aData);
}

bool RemoveFontMemResource(int aHandle)
{
    return aHandle >= 0 && QFontDatabase::removeApplicationFont(aHandle);
}

QStringList FontMemResourceFamilies(int aHandle)
{
    return aHandle >= 0 ? QFontDatabase::applicationFontFamilies(aHandle) : QStringList();
}

bool FontFamilyExists(const QString &aFamily)
{
    return QFontDatabase::families().contains(aFamily, Qt::CaseInsensitive);
}
