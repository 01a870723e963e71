#include "platform/web/QtWebBrowser.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QOpenGLContext>

QT_BEGIN_NAMESPACE
// Qt's own hook for the context its windows share with others (what the application object
// makes at its start when asked to share contexts), exported by Qt GUI for its modules.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *aContext);
QT_END_NAMESPACE

namespace {

// The drawing context the engine's pages share with the windows, made as the application
// object would have made it at the start: the engine checks for it when it is loaded. It
// is made even where no OpenGL can be had (the engine then draws in software), and goes
// with the application object.
void MakeSharedDrawingContext()
{
    if (QOpenGLContext::globalShareContext() || !QCoreApplication::instance())
        return;
    auto *context = new QOpenGLContext(QCoreApplication::instance());
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    QObject::connect(context, &QObject::destroyed, [] { qt_gl_set_global_share_context(nullptr); });
    qt_gl_set_global_share_context(context);
}

using TMakeWebBrowser = TWebBrowser *(*)(QWidget *, TWebBrowserHost *);

struct TWebEngineModule
{
    TMakeWebBrowser Make = nullptr;
    QString Error; // why it could not be loaded
};

TWebEngineModule LoadModule()
{
    MakeSharedDrawingContext();
    TWebEngineModule m;
    QStringList errors;
    for (const QString &place : WebEngineModulePlaces()) {
        if (!QFileInfo::exists(place))
            continue;
        QLibrary library(place); // stays loaded for the program's life
        m.Make = reinterpret_cast<TMakeWebBrowser>(library.resolve("KytMakeWebBrowser"));
        if (m.Make)
            return m;
        errors << library.errorString();
    }
    m.Error = errors.isEmpty() ? QStringLiteral("not found in ") + WebEngineModulePlaces().join(QStringLiteral(", "))
                               : errors.join(QStringLiteral("; "));
    return m;
}

} // namespace

QStringList WebEngineModulePlaces()
{
    QStringList places{QCoreApplication::applicationDirPath() + QStringLiteral("/") +
                       QStringLiteral(KYT_WEB_ENGINE_MODULE_NAME)};
    const QString built = QStringLiteral(KYT_WEB_ENGINE_MODULE_PATH);
    if (!places.contains(built))
        places << built;
    return places;
}

TWebBrowser *MakeQtWebBrowser(QWidget *aParent, TWebBrowserHost *aHost, QString *aLoadError)
{
    if (!aHost)
        return nullptr;
    // The engine's library can be loaded into a process once; the first page loads it.
    bool loadedNow = false;
    static const TWebEngineModule module = [&loadedNow] {
        loadedNow = true;
        return LoadModule();
    }();
    if (loadedNow && aLoadError)
        *aLoadError = module.Error;
    return module.Make ? module.Make(aParent, aHost) : nullptr;
}
