#include "program/KYTApplication.h"

#include "program/ProgramMarks.h"

#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFAnimation.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/Windows/ConversationView.h"
#include "SDK/ui/ShellUtils.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/IdBaseClient.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Messages/MsgSendKey.h"
#include "ZUD/Messages/NewMessageEditor.h"
#include "ZUD/Catalog/IdleWatcher.h"
#include "ZUD/Shell/Data/ControlAutoAway.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/UIServices/KYTManager.h"
#include "program/ProgramInnerLinks.h"
#include "program/ProgramLinks.h"
#include "platform/DesktopNotices.h"
#include "platform/audio/QtAudioDevices.h"
#include "platform/web/QtWebBrowser.h"

#include <QFile>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// The browser pages on the Qt WebEngine module; a module that cannot be loaded is said in
// the log by the call that tried (the view asks again on its timer).
TWebBrowser *MakeProgramWebBrowser(QWidget *aParent, TWebBrowserHost *aHost)
{
    QString error;
    TWebBrowser *browser = MakeQtWebBrowser(aParent, aHost, &error);
    if (!error.isEmpty())
        Log(QStringLiteral("ERROR web engine module: ") + error);
    return browser;
}

// Web requests go through the proxy of the connection settings.
void InstallWebProxySource()
{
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

// A test or demonstration set-up names the certificates (PEM) that its own servers use in
// KYT_CA_FILE; they are then trusted instead of the system's store. Certificates are
// checked either way.
void InstallTrustedCertificates()
{
    const QByteArray file = qgetenv("KYT_CA_FILE");
    if (file.isEmpty())
        return;
    QFile f(QString::fromLocal8Bit(file));
    if (!f.open(QIODevice::ReadOnly)) {
        ::Log(QStringLiteral("KYT_CA_FILE cannot be read: ") + f.fileName());
        return;
    }
    SetWinHTTPTrustedCertificates(f.readAll());
    ::Log(QStringLiteral("Trusted certificates from ") + f.fileName());
}

// The windows of other features write with the messages feature's composer and send key.
void InstallComposerLinks(TUIServicesSet &aUI)
{
    // The content views of the main window write with its composer, and ask it for a draft.
    aUI.MakeInlineComposer = &MakeMessageComposer;
    aUI.InlineComposerHasDraft = &MessageComposerHasDraft;
    // The notice editor sends with the messages' send key.
    aUI.EditSendKey = &MessageEditSendKey;
}

} // namespace

void TKYTApplication::TLogService::Start()
{
    if (Started)
        return;
    InitLogging();
    AcquireMainLog();
    Started = true;
}

TKYTApplication::TLogService::~TLogService()
{
    if (!Started)
        return;
    if (TLogObject *log = MainLog(); log && log->IsOpen())
        ::Log(QStringLiteral("Program ended"));
    ReleaseMainLog();
    DoneLogging();
}

void TKYTApplication::TViewService::Start()
{
    // Released pictures of the views come back through the picture cache.
    SetRFPictureLoader(LoadRFPictureContent);
}

TKYTApplication::TViewService::~TViewService()
{
    SetRFPictureLoader(nullptr);
    FreeRFAnimation();
}

TKYTApplication::TQtTexts::TQtTexts()
{
    // The program speaks Russian whatever the system's locale: Qt's widgets too (the names
    // of file types in the file dialogs, the numbers and dates they write).
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    if (!QCoreApplication::instance())
        return;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        Log(QStringLiteral("Qt translations not found: Qt's own dialogs stay in English"));
        return;
    }
    QCoreApplication::installTranslator(translator.get());
    Translator = std::move(translator);
}

TKYTApplication::TQtTexts::~TQtTexts()
{
    if (Translator)
        QCoreApplication::removeTranslator(Translator.get());
    QLocale::setDefault(Previous);
}

TKYTApplication::TKYTApplication()
{
    auto links = std::make_unique<TProgramLinks>();
    FLinks = links.get();
    FShell.Links = MakeShellLinks(std::move(links));
}

TKYTApplication::~TKYTApplication()
{
    FMainForm.reset();
}

TProgramLinks &TKYTApplication::Links() const
{
    return *FLinks;
}

TKYTForm *TKYTApplication::CreateMainForm()
{
    FLog.Start();
    IsOneOrgBuild();
    // Files a crashed run left behind in our own temporary folder, and its receipts'.
    CleanupTemporaryFiles();
    RemoveStaleReceiptFiles();
    InstallWebProxySource();
    InstallTrustedCertificates();
    FViews.Start();
    // Input counts from the start: a message read needs someone seen at the machine, and a
    // key pressed before the first conversation opened is someone.
    WatchUserInput();
    // The program's fonts (registered once), the shared default styles and the text styles
    // made from them, and the shared edit menu: before any window is made.
    AcquireKYTManager();
    FEditServices = MakeEditServicesHook();
    // A clicked place of the web client opens in the program's own windows.
    FUIServices.InnerLinks = std::make_unique<TProgramInnerLinkHost>();
    // The shared folders' rewrites, link opening and main-window view.
    InstallPublicFolderLinks(FControls, FMarksData, FUIServices);
    InstallComposerLinks(FUIServices);
    // The main window's browser pages show on the Qt WebEngine.
    FUIServices.MakeWebBrowser = &MakeProgramWebBrowser;
    // The desktop's sound devices, asked for only when a page or a call needs them.
    FAudio.Devices = MakeQtAudioDevices();
    // Notices pop up through the desktop's notification service while no notification area
    // shows the tray icon; the bus is asked for at the first such notice.
    FShell.DesktopNotices = MakeDBusDesktopNotices();
    FShell.DesktopNotices->OnLog = [](const QString &aLine) { ::Log(aLine); };
    // Smileys go into rich edits as pictures as the user's loaded settings say.
    FUIServices.ShowSmilesSource = [] {
        TShellLinks &links = ShellLinks();
        TContactList *list = links.FormContactExists() ? links.FormContactContactList() : nullptr;
        return list ? list->MsgShowSmiles : true;
    };
    // The status controller's idle watcher reads the desktop's idle time and lock state.
    SetIdleWatcherFactory(&MakeDesktopControlAutoAway);
    // Which class serves which catalogue: before the catalogue client is made.
    RegisterDirectoryClasses();
    RegisterPhoneContactsCatalog();
    FMainForm = std::make_unique<TKYTForm>();
    Application().MainForm = FMainForm.get();
    return FMainForm.get();
}
