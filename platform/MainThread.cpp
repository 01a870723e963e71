#include "platform/MainThread.h"

#include "platform/MainThreadQueue.h"
#include "platform/Messages.h"

#include <QPointer>

void RunOnMain(const TLifetime::TRef &aContext, std::function<void()> aProc)
{
    RunOnMainThreadAsync([aContext, proc = std::move(aProc)] {
        if (aContext.IsOpen())
            proc();
    });
}

void RunOnMain(const TLifetime &aContext, std::function<void()> aProc)
{
    RunOnMain(aContext.Ref(), std::move(aProc));
}

void RunOnMain(QObject *aContext, std::function<void()> aProc)
{
    RunOnMainThreadAsync([context = QPointer<QObject>(aContext), proc = std::move(aProc)] {
        if (context)
            proc();
    });
}

bool RunOnMainSync(const TLifetime &aContext, const std::function<void()> &aProc)
{
    bool ran = false;
    RunOnMainThreadSync([context = aContext.Ref(), &aProc, &ran] {
        if (!context.IsOpen())
            return;
        ran = true;
        aProc();
    });
    return ran;
}
