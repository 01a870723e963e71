#include "SDK/LogExceptionHook.h"

#include "SDK/Log.h"
#include "platform/Component.h"
#include "platform/Messages.h"
#include "platform/StackTrace.h"

#include <QString>

#include <typeinfo>

namespace {

void OnThrow(void *aObject, const std::type_info *aType, const TStackTrace &aStack)
{
    if (LogWritingInThisThread())
        return;
    // The entry goes to the main log only; without one there is no work to do.
    if (!LogWanted())
        return;
    const QString cls = DemangledTypeName(aType->name());
    // The server ending the session is routine, not a fault.
    if (cls == QLatin1String("TEndWorkException"))
        return;
    QString text = QStringLiteral("SystemError");
    if (ThrownObjectIsClass(aType))
        text += QStringLiteral("\r\nException message = \"") + ThrownObjectMessage(aObject, aType) + QStringLiteral("\"; ExceptObj=\"") + cls + QStringLiteral("()\";");
    text += QStringLiteral("\r\n") + StackToLogText(aStack);
    Log(text);
    // A fault may be near: its trace goes to disk now, not with the next batch of entries.
    FlushLogs();
}

void OnUnhandledException(const char *aWhere)
{
    LogException(QStringLiteral("Unhandled exception in ") + QString::fromLatin1(aWhere), std::current_exception());
}

} // namespace

void InstallExceptionHook()
{
    SetExceptionTracking(true, &OnThrow);
    SetUnhandledExceptionHook(&OnUnhandledException);
}

void RemoveExceptionHook()
{
    SetUnhandledExceptionHook(nullptr);
    SetExceptionTracking(false, nullptr);
}
