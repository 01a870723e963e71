#include "ZUD/Shell/Data/ShellLinks.h"

#include "ZUD/Shell/Data/LogUpload.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "ZUD/Shell/Data/HungChecker.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/Data/SupportMail.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"

#include <QDebug>

// The command line of the run (or the one another start handed over) is the shell set's.
QString CurrentCmdLine()
{
    TShellServices *shell = TShellServices::Current();
    return shell ? shell->CurrentCmdLine : QString();
}

void SetCurrentCmdLine(const QString &aValue)
{
    TShellServices::Required().CurrentCmdLine = aValue;
}

bool TShellLinks::SendSupportMailIfAsked()
{
    // Without a window library the question cannot be asked: a failure is only logged to the
    // console (nothing is open yet to log to). The program asks it (program/ProgramLinks).
    return ::SendSupportMailIfAsked(CommandLineParams(), SUPPORT_MAIL_DEFAULT_ADDRESS, [](const QString &aQuestion) {
        qInfo("KYT-Center: %s", qPrintable(aQuestion));
        return false;
    }, nullptr);
}

bool TShellLinks::SendLogsToServer(const QString &aLogin, const QString &aSubject, QString &aError)
{
    const QString url = LogUploadUrl();
    if (::SendLogsToServer(aLogin, url, aSubject, aError))
        return true;
    aError = MaskLogUploadUrl(aError);
    Log(QStringLiteral("SendLogsToServer ") + MaskLogUploadUrl(url) + QStringLiteral(" -> ") + aError);
    return false;
}

void TShellLinks::MainWindowsStartUpSwitches(const QString &aCmdLine)
{
    Log(QStringLiteral("MainWindowsStartUpSwitches \"%1\": the main window is not part of this build yet").arg(aCmdLine));
}

void TShellLinks::ShowNoteDesktop()
{
    if (TShellServices *set = TShellServices::Current(); set && set->ShowNoteDesktop)
        set->ShowNoteDesktop();
    else
        Log(QStringLiteral("ShowNoteDesktop: the notes are not part of this build yet"));
}

void TShellLinks::EditNote(Integer aNoteID)
{
    if (TShellServices *set = TShellServices::Current(); set && set->EditNote)
        set->EditNote(aNoteID);
    else
        Log(QStringLiteral("EditNote %1: the notes are not part of this build yet").arg(aNoteID));
}

void TShellLinks::ShowSearchNotes()
{
    if (TShellServices *set = TShellServices::Current(); set && set->ShowSearchNotes)
        set->ShowSearchNotes();
    else
        Log(QStringLiteral("ShowSearchNotes: the notes are not part of this build yet"));
}

void TShellLinks::ShowSipPhone()
{
    if (TShellServices *set = TShellServices::Current(); set && set->ShowSipPhone)
        set->ShowSipPhone();
    else
        Log(QStringLiteral("ShowSipPhone: the phone is not part of this build yet"));
}

void TShellLinks::ShowAboutForm()
{
    Log(QStringLiteral("ShowAboutForm: the About window is not part of this build yet"));
}

void TShellLinks::ShowCatalogWindow()
{
    Log(QStringLiteral("ShowCatalogWindow: the catalogue window is not part of this build yet"));
}

void TShellLinks::RunSupportMailer()
{
    try {
        // The organisation's support address, when the server settings name one.
        TShellServices *shell = TShellServices::Current();
        TBaseCatalogClient *client = shell ? shell->CatalogClient.get() : nullptr;
        const QString address =
            client ? GetSettingsTagValue(client, QStringLiteral("KYT_SERVERS"), QStringLiteral("supp_email"), SUPPORT_MAIL_DEFAULT_ADDRESS).trimmed()
                   : SUPPORT_MAIL_DEFAULT_ADDRESS;
        StartSupportMailer(IsSupportMailAddress(address) ? address : SUPPORT_MAIL_DEFAULT_ADDRESS);
    } catch (...) {
        LogException(QStringLiteral("RunSupportMailer"), std::current_exception());
    }
}

void TShellLinks::ShowMainFormPage(TDarvoMainStateKind aMainState, TDarvoSubStateKind aSubState, TBaseElement *, const QString &, bool)
{
    Log(QStringLiteral("ShowMainFormPage %1/%2: the main window is not part of this build yet").arg(aMainState).arg(aSubState));
}

bool TShellLinks::RunExActionOnFocus(const QString &aAction)
{
    Log(QStringLiteral("RunExActionOnFocus %1: the named actions are not part of this build yet").arg(aAction));
    return false;
}

void TShellLinks::AcquireHungChecker()
{
    ::AcquireHungChecker();
}

void TShellLinks::RemoveRefHungChecker()
{
    ::RemoveRefHungChecker();
}

void TShellLinks::ReAddTrayIcon()
{
    Log(QStringLiteral("ReAddTrayIcon: the tray icon is not part of this build yet"));
}

QString ContactsWindowServiceName(TContactsWindowService aService)
{
    switch (aService) {
    case cwsMsgManager: return QStringLiteral("MsgManager");
    case cwsTypingManager: return QStringLiteral("TypingManager");
    case cwsCatalogViewer: return QStringLiteral("CatalogViewer");
    case cwsHistoryWindow: return QStringLiteral("HistoryWindow");
    case cwsHotBar: return QStringLiteral("HotBar");
    }
    return QString();
}

void TShellLinks::EnsureFormContact()
{
    Log(QStringLiteral("EnsureFormContact: the contacts window is not part of this build yet"));
}

void TShellLinks::AppProcessCurrentCmdLine(bool aFromOtherInstance)
{
    Log(QStringLiteral("AppProcessCurrentCmdLine(%1) \"%2\": the contacts window is not part of this build yet")
            .arg(aFromOtherInstance ? QStringLiteral("true") : QStringLiteral("false"), CurrentCmdLine()));
}

void TShellLinks::ShowTrayBalloonHint(const QString &aTitle, const QString &aText, TTrayBalloonIcon, Integer)
{
    Log(QStringLiteral("ShowTrayBalloonHint: no tray notifications in this build: ") + aTitle + QStringLiteral(": ") + aText);
}
