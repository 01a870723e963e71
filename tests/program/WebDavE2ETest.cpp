// The shared folders over WebDAV in the running program: the organisation's WebDAV root is
// the WebDAV test server (HTTPS); "Мои файлы" of the contacts window's main menu makes the
// user's folder there and lists it in the main window, a file dropped onto the view goes up
// and appears in the listing, and a listed file downloads and opens through the desktop (the
// downloaded file alone: no address of the share reaches the desktop).
#include "tests/program/SignedInProgram.h"

#include "program/ProgramLinks.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/RichView/RFHelpers.h"
#include "SDK/ui/ShellUtils.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/Marks/Data/FileSysInfo.h"
#include "ZUD/Marks/PublicFiles.h"
#include "ZUD/Marks/WebDavControl.h"
#include "ZUD/Shell/FormContact.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "tools/testdav/TestDavServer.h"
#include "tools/testserver/TestCatalogStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <mutex>

namespace {

class WebDavE2E : public programtest::TSignedInProgramTest
{
protected:
    void SetUp() override
    {
        TSignedInProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(FShare.isValid() && FLocal.isValid());
        ASSERT_TRUE(QDir(FShare.path()).mkpath(QStringLiteral("public")));
        TTestDavOptions o;
        o.Folder = FShare.path();
        o.Https = true;
        FDav = std::make_unique<TTestDavServer>(o);
        FDav->Start();
        SetWinHTTPTrustedCertificates(FDav->CertificatePem());
        FContacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
        ASSERT_NE(FContacts, nullptr);
        // Every address the desktop is asked to open, local file or not.
        SetShellOpener([this](const QUrl &aUrl) {
            std::lock_guard<std::mutex> g(FLock);
            FOpened << (aUrl.isLocalFile() ? aUrl.toLocalFile() : aUrl.toString());
            return true;
        });
    }
    void TearDown() override
    {
        SetShellOpener(nullptr);
        TSignedInProgramTest::TearDown();
        FDav.reset();
    }
    QStringList Opened()
    {
        std::lock_guard<std::mutex> g(FLock);
        return FOpened;
    }
    void ClickMainMenu(const QString &aName)
    {
        TExPopupMenu *menu = FContacts->PopupMenuDarvo;
        menu->PopupComponent = nullptr;
        menu->Popup(100, 100);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return menu->Tracking() && menu->Window() && menu->Window()->IsOpen(); }));
        TMenuItem *item = nullptr;
        for (Integer i = 0; i < menu->Items()->Count(); ++i)
            if (menu->Items()->Items(i)->Name == aName)
                item = menu->Items()->Items(i);
        ASSERT_NE(item, nullptr);
        TPopupMenuWindow *w = menu->Window();
        const TRect r = w->RowRect(w->RowOf(item));
        QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return !menu->Tracking(); }));
    }
    static TRFWebDavControl *ShownView()
    {
        TFormDarvoMain *main = DarvoMainForm();
        TDarvoNavigation *navi = main ? main->DarvoNavi() : nullptr;
        if (!navi || navi->DarvoSubStateView()->SubStateKind() != bsskWebDav)
            return nullptr;
        auto *view = dynamic_cast<TRFWebDavControl *>(navi->DarvoSubStateView()->getMonsterViewBySubStateKind(bsskWebDav));
        return view && view->Visible() ? view : nullptr;
    }
    static bool Lists(const QString &aCaption)
    {
        TRFWebDavControl *view = ShownView();
        return view && view->DavCollect() && view->EntryButton(aCaption);
    }

    QTemporaryDir FShare, FLocal;
    std::unique_ptr<TTestDavServer> FDav;
    TFormContact *FContacts = nullptr;
    std::mutex FLock;
    QStringList FOpened;
};

TEST_F(WebDavE2E, MyFilesListsTheUsersFolderTakesADropAndOpensAFile)
{
    kyttest::AddDemoCatalog(FServer);
    const QString root = FDav->RootUrl() + QStringLiteral("public/");
    ASSERT_TRUE(kyttest::SetPublicFolderSettings(FServer, QStringLiteral("\\\\demo-files\\public\\"),
                                                 QStringLiteral("\\\\demo-files\\public"), root));
    ASSERT_NE(PublicFiles(), nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FileSysInfo()->getRootPathFor(fskWebDav) == root; }, 30000));
    FContacts->Show();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FContacts->Widget()->windowHandle() && FContacts->Widget()->windowHandle()->isExposed(); }));

    // "Мои файлы": the user's folder is made on the server (two levels) and listed.
    ASSERT_NO_FATAL_FAILURE(ClickMainMenu(QStringLiteral("miDarvoOpenMyPublicFolder")));
    const QString code = MakeElementCode(2, 1001);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Lists(QStringLiteral("..")); }, 30000))
        << FDav->Requests().join('\n').toStdString();
    TRFWebDavControl *view = ShownView();
    EXPECT_EQ(view->DavCollect()->CurrentPathObj().GetlastItem(), code);
    EXPECT_TRUE(QFileInfo(FShare.path() + QStringLiteral("/public/Пользователи/") + code).isDir());
    EXPECT_EQ(FDav->Requests().filter(QStringLiteral("MKCOL ")).size(), 2);

    // A file dropped onto the view goes up and is listed.
    const QString local = FLocal.path() + QStringLiteral("/Отчёт за год.txt");
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("отчёт");
    }
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(local)});
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(QPoint(60, 60), all, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(view->Widget(), &enter);
    QDragMoveEvent move(QPoint(60, 60), all, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(view->Widget(), &move);
    ASSERT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(60, 60), all, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(view->Widget(), &drop);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Lists(QStringLiteral("Отчёт за год.txt")); }, 30000));
    EXPECT_TRUE(QFile::exists(FShare.path() + QStringLiteral("/public/Пользователи/") + code + QStringLiteral("/Отчёт за год.txt")));

    // A click on the listed file downloads it and hands it to the desktop. Aimed once the
    // view no longer waits for the server: the waiting line above the entries goes then.
    view = ShownView();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return (view = ShownView()) && !view->WaitingLine(); }, 30000));
    QTest::qWait(RFDoubleClickTime() + 50);
    TRFItem *item = view->EntryButton(QStringLiteral("Отчёт за год.txt"));
    ASSERT_NE(item, nullptr);
    const QPoint at(item->Left() + 8, item->Top() + item->Height() / 2 - view->ScrollY());
    QTest::mouseMove(view->Widget(), at);
    QTest::mouseClick(view->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !Opened().isEmpty(); }, 30000));
    // Only the downloaded file: the click's address never goes to the desktop.
    ASSERT_EQ(Opened().size(), 1) << Opened().join('\n').toStdString();
    const QString opened = Opened().first();
    EXPECT_TRUE(opened.startsWith(KytTempFolder())) << opened.toStdString();
    EXPECT_TRUE(opened.endsWith(QStringLiteral(".txt"))) << opened.toStdString();
    QFile got(opened);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), QByteArray("отчёт"));
    got.close();
    QFile::remove(opened);
}

} // namespace
