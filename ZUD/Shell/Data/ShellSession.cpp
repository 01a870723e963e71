#include "ZUD/Shell/Data/ShellSession.h"

#include "SDK/Log.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/OnlineClient.h"
#include "platform/DateTime.h"
#include "platform/Messages.h"

#include <QCoreApplication>

TShellMsClock ShellWaitClock = &GetTickCount64; // static: test hook

bool GoOfflineAndWait(TOnlineClient *aSession, bool aSendDisconnect, const QString &aCalledFrom, bool (*aStop)())
{
    try {
        if (!aSession || !aSession->Connected())
            return false;
        if (aSendDisconnect) {
            auto job = std::make_shared<TIdDisconnectJob>();
            job->DisconnectCode = aCalledFrom.contains(QLatin1String("__offlineAll__")) ? kDisconnectOfflineAll : 0;
            job->Description = QStringLiteral("GoOfflineAndWait ") + aCalledFrom;
            aSession->AddJob(job);
        }
        const UInt64 start = ShellWaitClock();
        bool timedOut = false;
        for (;;) {
            TIdBaseClient *active = aSession->ActiveCNClient();
            if (!active || active->JobsCountCrSc() == 0 || (aStop && aStop()))
                break;
            if (ShellWaitClock() - start >= kGoOfflineWaitMs) {
                timedOut = true;
                break;
            }
            // Bus subscribers and window procedures run while we wait, as the jobs' ends
            // reach the main thread through them.
            QCoreApplication::processEvents();
            CheckSynchronize(20);
        }
        if (!timedOut)
            return false;
        if (aSendDisconnect) {
            try {
                if (TIdBaseClient *active = aSession->ActiveCNClient())
                    active->DisconnectByUser();
            } catch (...) {
                LogException(QStringLiteral("GoOfflineAndWait"), std::current_exception());
            }
        }
        Log(QStringLiteral("TIMEOUT KYTCenter WaitFor"));
        return true;
    } catch (...) {
        return false;
    }
}
