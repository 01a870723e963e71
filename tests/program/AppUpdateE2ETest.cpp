// The version check and the update in the running program, signed in as 1001 to the test
// server: the test server's web service (HTTPS, its own certificate) offers a newer build
// signed with its test key; the check reaches it, the menu offers the update, the package is fetched
// with its progress window, the program closes, and the package applied at its end writes
// its marker file.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/AppSystem.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/ui/ShellUtils.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Boards/Data/AutoUpdater.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/DarvoMenus.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/Crypto.h"
#include "platform/Messages.h"
#include "platform/ZipArchive.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"
#include "tests/support/TestUtil.h"

#include "TestServer.h"
#include "tests/program/ProgramServerData.h"
#include "TestSignIn.h"

#include <QApplication>
#include <QWidget>
#include <QDir>
#include <QTimer>
#include <QUrl>
#include <QFile>
#include <QTemporaryDir>
#include <QProcess>
#include <QDateTime>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class AppUpdateE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        QString error;
        ASSERT_TRUE(MakeZipArchive({{QStringLiteral("update-applied.marker"), QByteArray("applied")},
                                    {QStringLiteral("held.bin"), QByteArray("new")}},
                                   QDateTime::currentDateTime(), FPackage, error));
        ASSERT_TRUE(FWeb.Start(0, &error)) << error.toStdString();
        FWeb.OfferAppUpdate(QStringLiteral("1.0.0.") + QString::number(GetAppBuildNumber() + 1), QStringLiteral("important"), FPackage);
        ASSERT_TRUE(programtest::StartServerForData(FServer, FData, {1001u, 1002u}));
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
        FProgram = std::make_unique<TKYTApplication>();
        // The update service's certificate is trusted for the program's run.
        SetWinHTTPTrustedCertificates(FWeb.CertificatePem());
        TProgramLinks &links = FProgram->Links();
        links.UpdateHost = QStringLiteral("127.0.0.1:%1").arg(FWeb.Port());
        links.UpdatePublicKeyPem = FWeb.AppUpdatePublicKeyPem();
        links.UpdateTargetDir = FData + QStringLiteral("app");
        ASSERT_TRUE(QDir().mkpath(links.UpdateTargetDir));
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_EQ(form->Registration()->ActiveTraderID(), 1001);
    }
    void TearDown() override
    {
        if (FProgram)
            SetWinHTTPTrustedCertificates({});
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FWeb.Stop();
        FServer.Stop();
    }

    QTemporaryDir FDir;
    QString FData;
    QByteArray FPackage;
    kyttest::TKytTestServer FServer;
    // The test server's web service: the version check, the package and its signature.
    kyttest::TTestSignInService FWeb{FServer.Users()};
    std::unique_ptr<TKYTApplication> FProgram;
};

} // namespace

// A window's "check for updates": the check is queued with the window to tell, and the
// result shown over it: the question's Yes starts the update; with no newer build offered,
// "no new versions". Without an updater the result is known at once. It comes first: once
// a test has ended the program, Qt ends every new event loop, a modal dialog's too.
TEST_F(AppUpdateE2E, CheckNowTellsTheWindowAndTheDialogStartsTheUpdate)
{
    TProgramLinks &links = FProgram->Links();
    TAutoUpdater *updater = links.AutoUpdater();
    ASSERT_NE(updater, nullptr);
    TForm asking(nullptr);
    // The dialog's text, then a click on its default button (Yes, or OK).
    QString shown;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&shown] {
        QWidget *modal = QApplication::activeModalWidget();
        TMessageForm *box = nullptr;
        for (TCustomForm *f : Screen().Forms())
            if (modal && f->Widget() == modal)
                box = dynamic_cast<TMessageForm *>(f);
        if (!box || !box->DefaultButton() || !shown.isEmpty())
            return;
        shown = box->Message()->Caption();
        QWidget *button = box->DefaultButton()->Widget();
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(button->width() / 2, button->height() / 2));
    });
    answer.start(20);
    // A check that no server answers: the window is told all the same (its button comes
    // back), and the user reads that the check failed and why, not that nothing new exists.
    const quint16 port = FWeb.Port();
    FWeb.Stop();
    EXPECT_FALSE(links.CheckAppVersionNow(nullptr, &asking, true));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return updater->WaitingWindow() == HWND{}; }, 60000));
    EXPECT_TRUE(links.AppUpdateCheckFailure().startsWith(QStringLiteral("сервер обновлений не ответил"))) << links.AppUpdateCheckFailure().toStdString();
    links.ShowAppUpdateDialog(nullptr, &asking);
    EXPECT_EQ(shown, QStringLiteral("Не удалось проверить обновления: ") + links.AppUpdateCheckFailure());
    EXPECT_FALSE(links.GetAppHasUpdate());
    EXPECT_FALSE(links.UpdateRunning());
    ASSERT_TRUE(FWeb.Start(port));

    const struct {
        Cardinal OfferedBuild;
        const char *Text;
        bool Runs;
    } rows[] = {{GetAppBuildNumber(), "Новых версий нет", false}, {static_cast<Cardinal>(GetAppBuildNumber()) + 1, "Появилась новая версия!", true}};
    for (const auto &row : rows) {
        FWeb.OfferAppUpdate(QStringLiteral("1.0.0.") + QString::number(row.OfferedBuild), QStringLiteral("normal"), FPackage);
        const int checks = FWeb.AppVersionChecks().size();
        EXPECT_FALSE(links.CheckAppVersionNow(nullptr, &asking, true));
        EXPECT_EQ(updater->WaitingWindow(), asking.Handle());
        // The window is told once and then forgotten.
        ASSERT_TRUE(kyttest::WaitUntil([&] { return updater->WaitingWindow() == HWND{}; }, 20000));
        EXPECT_EQ(FWeb.AppVersionChecks().size(), checks + 1);
        EXPECT_EQ(updater->GetAppHasUpdate(), row.Runs);
        shown.clear();
        links.ShowAppUpdateDialog(nullptr, &asking);
        EXPECT_TRUE(shown.startsWith(QString::fromUtf8(row.Text))) << shown.toStdString();
        EXPECT_EQ(links.UpdateRunning() || links.UpdatePending(), row.Runs);
    }
    ASSERT_TRUE(kyttest::WaitUntil([&] { return links.UpdatePending() || !links.UpdateRunning(); }, 30000));
    EXPECT_TRUE(links.UpdatePending());

    links.ReleaseAutoUpdater();
    EXPECT_TRUE(links.CheckAppVersionNow(nullptr, &asking, false));
}

TEST_F(AppUpdateE2E, AnOfferedSignedUpdateIsFetchedAndAppliedWhenTheProgramEnds)
{
    TProgramLinks &links = FProgram->Links();
    TAutoUpdater *updater = links.AutoUpdater();
    ASSERT_NE(updater, nullptr);
    // A window asks now instead of waiting for the postponed check of the sign-in.
    std::vector<UINT> told;
    const HWND window = AllocateHWnd([&told](TMessage &aMsg) { told.push_back(aMsg.Msg); });
    const kyttest::TScopeExit freeWindow([window] { DeallocateHWnd(window); });
    updater->SetWaitingWindow(window);
    updater->DoCheckVersion(true, false);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !told.empty(); }, 20000));
    EXPECT_EQ(told.front(), WM_APP_VERSION_CHECKED);
    ASSERT_FALSE(FWeb.AppVersionChecks().isEmpty());
    EXPECT_TRUE(FWeb.AppVersionChecks().back().contains(QStringLiteral("app_token=") + QLatin1String(kDefaultAppToken)));
    ASSERT_TRUE(updater->GetAppHasUpdate());
    EXPECT_TRUE(updater->GetAppHasImportantUpdate(false));

    // The main menu offers it.
    TDarvoManager *manager = DarvoManager();
    ASSERT_NE(manager, nullptr);
    TExPopupMenu *menu = manager->MainMenu();
    BuildMainMenu(menu, manager->Links(), {}, nullptr);
    TMenuItem *item = FindNamedMenuItem(menu, QStringLiteral("MAIN_MENU_UPDATE_APPLICATION"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->Visible());

    // Chosen: fetched, checked, the program closes, nothing applied yet.
    OnMainMenuCommand(item, manager->Links());
    EXPECT_TRUE(links.UpdateRunning());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return links.UpdatePending() || !links.UpdateRunning(); }, 30000));
    ASSERT_TRUE(links.UpdatePending());
    EXPECT_TRUE(Application().Terminated());
    const QString marker = links.UpdateTargetDir + QStringLiteral("/update-applied.marker");
    EXPECT_FALSE(QFile::exists(marker));

#ifdef KYT_CENTER_PATH
    // The installer is the program in a process of its own, which installs once the program's
    // process has ended: here a stand-in process of the test's, ended by the test. The
    // program has a file of its folder open all along.
    QProcess program;
    program.start(QStringLiteral("sleep"), {QStringLiteral("120")});
    ASSERT_TRUE(program.waitForStarted(10000));
    const kyttest::TScopeExit endProgram([&program] {
        program.kill();
        program.waitForFinished(10000);
    });
    const QString held = links.UpdateTargetDir + QStringLiteral("/held.bin");
    kyttest::WriteAll(held, QByteArray("old"));
    QFile open(held);
    ASSERT_TRUE(open.open(QIODevice::ReadOnly));
    const QString keyFile = FData + QStringLiteral("update-key.pem");
    kyttest::WriteAll(keyFile, FWeb.AppUpdatePublicKeyPem());
    const QByteArray keyBefore = qgetenv("KYT_UPDATE_KEY_FILE");
    qputenv("KYT_UPDATE_KEY_FILE", QFile::encodeName(keyFile));
    const kyttest::TScopeExit restoreKey([keyBefore] {
        if (keyBefore.isEmpty())
            qunsetenv("KYT_UPDATE_KEY_FILE");
        else
            qputenv("KYT_UPDATE_KEY_FILE", keyBefore);
    });
    links.UpdateInstallerPath = QStringLiteral(KYT_CENTER_PATH);
    links.UpdateWaitPid = program.processId();
    links.ApplyPendingUpdate();
    EXPECT_FALSE(links.UpdatePending());
    // While the program runs, nothing is installed.
    QTest::qWait(1500);
    EXPECT_FALSE(QFile::exists(marker));
    program.kill();
    ASSERT_TRUE(program.waitForFinished(10000));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return QFile::exists(marker); }, 60000));
    // The open file was replaced, not written into: its holder reads what it had.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return kyttest::ReadAll(held) == "new"; }, 10000));
    EXPECT_EQ(open.readAll(), QByteArray("old"));
#endif
}

// A package whose signature does not hold, or one offered from another host, is refused:
// the program runs on and nothing is applied. Only the other host's address goes to the
// browser (https); a package that failed its signature is nobody's to install by hand.
TEST_F(AppUpdateE2E, ABadSignatureOrAnotherHostIsRefusedAndNothingRuns)
{
    TProgramLinks &links = FProgram->Links();
    std::vector<QUrl> opened;
    SetShellOpener([&opened](const QUrl &aUrl) {
        opened.push_back(aUrl);
        return true;
    });
    const kyttest::TScopeExit restoreOpener([] { SetShellOpener(nullptr); });
    // A message box that comes up modal is closed.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    closer.start(20);
    const QByteArray otherPrivate = MakeEd25519KeyPair().first;
    const struct {
        bool OtherHost;
        bool BadSignature;
        int Fetched;
        size_t Opened;
    } rows[] = {{false, true, 2, 0}, {true, false, 0, 1}};
    for (const auto &row : rows) {
        FWeb.SetAppUpdateFileHost(row.OtherHost ? QStringLiteral("localhost:%1").arg(FWeb.Port()) : QString());
        FWeb.SetAppUpdateSignature(row.BadSignature ? SignDetached(FPackage, otherPrivate) : QByteArray());
        const int fetchedBefore = FWeb.AppUpdateFetches();
        opened.clear();
        TAutoUpdater *updater = links.AutoUpdater();
        ASSERT_NE(updater, nullptr);
        std::vector<UINT> told;
        const HWND window = AllocateHWnd([&told](TMessage &aMsg) { told.push_back(aMsg.Msg); });
        const kyttest::TScopeExit freeWindow([window] { DeallocateHWnd(window); });
        updater->SetWaitingWindow(window);
        updater->DoCheckVersion(true, false);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return !told.empty(); }, 20000));
        ASSERT_TRUE(updater->GetAppHasUpdate());
        links.RunAppUpdate(nullptr);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return !links.UpdateRunning(); }, 30000));
        EXPECT_FALSE(links.UpdatePending()) << row.OtherHost;
        EXPECT_FALSE(Application().Terminated()) << row.OtherHost;
        EXPECT_EQ(FWeb.AppUpdateFetches() - fetchedBefore, row.Fetched) << row.OtherHost;
        ASSERT_EQ(opened.size(), row.Opened) << row.OtherHost;
        for (const QUrl &url : opened)
            EXPECT_EQ(url.scheme(), QStringLiteral("https"));
        links.ApplyPendingUpdate();
        EXPECT_FALSE(QFile::exists(links.UpdateTargetDir + QStringLiteral("/update-applied.marker")));
    }
}

