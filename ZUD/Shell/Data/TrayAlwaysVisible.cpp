#include "ZUD/Shell/Data/TrayAlwaysVisible.h"

#include "SDK/Log.h"

const char *const kTrayNoAlwaysShowReason = "the desktop's notification area keeps no always-show preference per icon";

bool SetTrayIconAlwaysVisible(const QString &aExeName, HWND aWnd, UINT aIconID, QString &aReason)
{
    aReason = QString::fromLatin1(kTrayNoAlwaysShowReason);
    return false;
}

namespace {

TTrayAlwaysShowRequest &TrayAlwaysShowRequest()
{
    static TTrayAlwaysShowRequest request; // static: test hook
    return request;
}

} // namespace

void SetTrayAlwaysShowRequest(TTrayAlwaysShowRequest aRequest)
{
    TrayAlwaysShowRequest() = std::move(aRequest);
}

bool ApplyTrayIconAlwaysShow(bool aOption, const QString &aExeName, HWND aWnd, UINT aIconID)
{
    if (!aOption)
        return false;
    QString reason;
    try {
        const TTrayAlwaysShowRequest &request = TrayAlwaysShowRequest();
        if (request ? request(aExeName, aWnd, aIconID, reason) : SetTrayIconAlwaysVisible(aExeName, aWnd, aIconID, reason))
            return true;
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    }
    Log(QStringLiteral("SetTrayIconAlwaysVisible err=") + reason);
    return false;
}
