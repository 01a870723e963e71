/*
 * Keeps the run's command line in the installed shell set, and carries out the log upload and the
 * support-mail fallback for the program's links. The two are separate steps: a failed upload only
 * hands back its reason, and starting the mailer is left to the caller.
 */
#include "ZUD/Shell/Data/ShellLinks.h"

#include "ZUD/Shell/Data/LogUpload.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/Data/SupportMail.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"

// The command line of the run (or the one another start handed over) is the shell set's.
QString CurrentCmdLine()
{
    TShellServices *shell = TShellServices::Current();
    return shell ? shell->CurrentCmdLine : QString();
}

void SetCurrentCmdLine(const QString &aValue)
{
    // Unlike the read, which gives an empty string without a set, this needs one installed:
    // Required raises otherwise.
    TShellServices::Required().CurrentCmdLine = aValue;
}

bool ShellSendLogsToServer(const QString &aLogin, const QString &aSubject, QString &aError)
{
    const QString url = LogUploadUrl();
    if (::SendLogsToServer(aLogin, url, aSubject, aError))
        return true;
    // Masked before the log line is built, so the caller and the log get the same text.
    aError = MaskLogUploadUrl(aError);
    Log(QStringLiteral("SendLogsToServer ") + MaskLogUploadUrl(url) + QStringLiteral(" -> ") + aError);
    return false;
}

void ShellRunSupportMailer()
{
    try {
        // The organisation's support address, when the server settings name one.
        TShellServices *shell = TShellServices::Current();
        TBaseCatalogClient *client = shell ? shell->CatalogClient.get() : nullptr;
        const QString address =
            client ? GetSettingsTagValue(client, QStringLiteral("KYT_SERVERS"), QStringLiteral("supp_email"), SUPPORT_MAIL_DEFAULT_ADDRESS).trimmed()
                   : SUPPORT_MAIL_DEFAULT_ADDRESS;
        // A setting that fails the check after trimming gives way to the default address.
        StartSupportMailer(IsSupportMailAddress(address) ? address : SUPPORT_MAIL_DEFAULT_ADDRESS);
    } catch (...) {
        // Nothing is rethrown, so the caller learns of a failure only from the log.
        LogException(QStringLiteral("RunSupportMailer"), std::current_exception());
    }
}

QString ContactsWindowServiceName(TContactsWindowService aService)
{
    switch (aService) {
    case cwsMsgManager: return QStringLiteral("MsgManager");
    case cwsTypingManager: return QStringLiteral("TypingManager");
    case cwsCatalogViewer: return QStringLiteral("CatalogViewer");
    case cwsHotBar: return QStringLiteral("HotBar");
    case cwsHistoryWindow: return QStringLiteral("HistoryWindow");
    }
    // Reached only by a value without a case above.
    return QString();
}
