#include "program/KYTApplication.h"

#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFAnimation.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/ui/ShellUtils.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/IdBaseClient.h"

TKYTApplication::TLogService::TLogService(const QString &aFileName, QString &aError)
{
    InitLogging();
    Log = AcquireMainLog();
    Opened = Log->Open(aFileName, aError, 3072);
}

TKYTApplication::TLogService::~TLogService()
{
    if (Opened)
        ::Log(QStringLiteral("Program ended"));
    ReleaseMainLog();
    DoneLogging();
}

TKYTApplication::TProfileService::~TProfileService()
{
    SetProfileIniFileName(QString());
}

TKYTApplication::TBusService::TBusService(bool aStart)
{
    if (aStart)
        AppEvents = std::make_unique<TKYTEvents>(nullptr);
}

TKYTApplication::TBusService::~TBusService()
{
    AppEvents.reset();
    DoneKYTHandler();
}

TKYTApplication::TWebService::TWebService(bool aStart)
{
    if (!aStart)
        return;
    // Files a crashed run left behind in our own temporary folder, and its receipts'.
    CleanupTemporaryFiles();
    RemoveStaleReceiptFiles();
    // Web requests go through the proxy of the connection settings.
    SetWinHTTPProxySource([] {
        const TProxyInfo info = GetProxyInfo();
        TWinHTTPProxy proxy;
        if (info.Enabled) {
            proxy.Server = info.ProxyHost;
            proxy.Port = static_cast<Word>(info.ProxyPort);
            proxy.Type = info.ProxyType;
            if (info.ProxyUseAuth) {
                proxy.User = info.ProxyUser;
                proxy.Password = info.ProxyPass;
            }
        }
        return proxy;
    });
}

TKYTApplication::TViewService::TViewService(bool aStart)
{
    // Released pictures of the views come back through the picture cache.
    if (aStart)
        SetRFPictureLoader(LoadRFPictureContent);
}

TKYTApplication::TViewService::~TViewService()
{
    SetRFPictureLoader(nullptr);
    FreeRFAnimation();
}

TKYTApplication::TKYTApplication(const QString &aLogFileName, QString &aError)
    : FLog(aLogFileName, aError), FBus(FLog.Opened), FWeb(FLog.Opened), FViews(FLog.Opened)
{
    if (FLog.Opened) {
        ::Log(QStringLiteral("Program started, data folder ") + GetDataDir());
        ::Log(GetOSVersionText());
    }
}

TKYTApplication::~TKYTApplication() = default;
