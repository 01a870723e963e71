#include "SDK/ui/ResourceFonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>

// The fonts' resource file is part of a static library: register it explicitly, since
// nothing else would make the linker keep it.
static void InitFontResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(SDKFonts);
        return true;
    }();
    (void)done;
}

bool AddFontFromResource(const QString &aResName, const QString &aResType)
{
    InitFontResources();
    // The font database lives with the GUI application; without one there is nothing to register with.
    if (aResName.isEmpty() || aResType.isEmpty() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    QFile resource(QStringLiteral(":/") + aResType + QLatin1Char('/') + aResName);
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = resource.readAll();
    return !data.isEmpty() && QFontDatabase::addApplicationFontFromData(data) >= 0;
}

bool AddFontFromRCData(const QString &aResName)
{
    return AddFontFromResource(aResName, QStringLiteral("RCDATA"));
}
