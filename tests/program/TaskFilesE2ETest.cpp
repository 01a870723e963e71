// A task's shared folder reached from its window: the organisation's WebDAV root is the
// WebDAV test server (HTTPS) with no folder of the task in it yet. A click on "Файлы" in the
// task window's header opens the folder in the main window's shared-folder view without a
// failed request: the missing levels are made, as "Мои файлы" makes the user's folder, and
// the view says the folder holds nothing; a file dropped onto the view goes up into it.
#include "tests/program/TaskMembersProgram.h"

#include "SDK/RichView/RFIButton.h"
#include "SDK/UnitWinHTTP.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/DarvoViews.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/Marks/Data/FileSysInfo.h"
#include "ZUD/Marks/PublicFiles.h"
#include "ZUD/Marks/WebDavControl.h"
#include "ZUD/Tasks/FormTaskTyping.h"
#include "ZUD/Tasks/MonsterTaskView.h"
#include "ZUD/Tasks/TaskHeaderItems.h"
#include "ZUD/Tasks/TasksServices.h"
#include "tools/testdav/TestDavServer.h"
#include "tools/testserver/TestCatalogStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace {

class TaskFilesE2E : public programtest::TTaskMembersProgramTest
{
protected:
    void SetUp() override
    {
        TTaskMembersProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(FShare.isValid() && FLocal.isValid());
        ASSERT_TRUE(QDir(FShare.path()).mkpath(QStringLiteral("public")));
        TTestDavOptions o;
        o.Folder = FShare.path();
        o.Https = true;
        FDav = std::make_unique<TTestDavServer>(o);
        FDav->Start();
    }
    void TearDown() override
    {
        TTaskMembersProgramTest::TearDown();
        FDav.reset();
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
        return view && view->DavCollect() && !view->WaitingLine() && view->EntryButton(aCaption);
    }
    // The requests the server did not answer with success (it logs each answered one).
    QStringList FailedInLog() const
    {
        QStringList failed;
        const QString log = kyttest::ReadUtf16(Folder(FFirst) + QStringLiteral("KYT-Center.log"));
        for (const QString &line : log.split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("===FAILED")))
                failed << line;
        return failed;
    }

    QTemporaryDir FShare, FLocal;
    std::unique_ptr<TTestDavServer> FDav;
};

TEST_F(TaskFilesE2E, TheFilesButtonOpensTheTasksFolderWhichIsMadeWithoutAFailedRequestAndTakesADrop)
{
    ASSERT_NO_FATAL_FAILURE(SignIn(Folder(FFirst)));
    SetWinHTTPTrustedCertificates(FDav->CertificatePem());
    kyttest::AddDemoCatalog(FServer);
    const QString root = FDav->RootUrl() + QStringLiteral("public/");
    ASSERT_TRUE(kyttest::SetPublicFolderSettings(FServer, QStringLiteral("\\\\demo-files\\public\\"),
                                                 QStringLiteral("\\\\demo-files\\public"), root));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FileSysInfo()->getRootPathFor(fskWebDav) == root; }, 30000));
    ASSERT_NE(PublicFiles(), nullptr);

    // 1002 sets 1001 a task; no folder of it on the share.
    const auto task = Post(1002, 0, 0, [](TXMLTaskMsg &x) {
        x.SetCustomerID(1002);
        x.SetExecutorID(1001);
        x.SetStatus(100);
        x.SetMsg(QStringLiteral("Собрать акты сверки"));
    });
    ASSERT_NE(task.second, 0u);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Task(task) != nullptr; }, 30000));
    const QString number = GetTaskNumberStr(static_cast<Integer>(task.first), task.second);
    const QString folder = FShare.path() + QStringLiteral("/public/Задачи/") + number;
    ASSERT_FALSE(QFileInfo::exists(folder));

    TTasksServices::Required().OpenTask(number);
    ASSERT_TRUE(kyttest::WaitUntil([] { return TaskTypingForms().size() == 1; }));
    TFormTaskTyping *w = TaskTypingForms().front();
    ASSERT_TRUE(kyttest::WaitUntil([w] { return w->MonsterView()->LoadsApplied() >= 1; }, 30000));
    TRFIButton *files = w->TaskHeader()->BtnPubFiles;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !files->Has(dipVisibilityGone) && files->Enabled(); }, 30000));
    FDav->ClearRequests();

    // A real click on "Файлы".
    w->Header()->Format(false);
    QApplication::processEvents();
    const TRect r = files->ItemRect(true);
    ASSERT_GT(r.Right, r.Left);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - w->Header()->ScrollY());
    QTest::mouseMove(w->Header()->Widget(), at);
    QTest::mouseClick(w->Header()->Widget(), Qt::LeftButton, {}, at);

    ASSERT_TRUE(kyttest::WaitUntil([&] { return Lists(QStringLiteral("..")); }, 30000))
        << FDav->Requests().join('\n').toStdString();
    TRFWebDavControl *view = ShownView();
    EXPECT_EQ(view->DavCollect()->CurrentPathObj().GetlastItem(), number);
    EXPECT_TRUE(QFileInfo(folder).isDir()) << FDav->Requests().join('\n').toStdString();
    EXPECT_EQ(view->DavCollect()->GetCount(), 1);
    QStringList texts;
    for (Integer i = 0; i < view->Items()->Count(); ++i)
        texts << view->Items()->GetItemByIndex(i)->Text();
    EXPECT_TRUE(texts.contains(DAV_EMPTY_FOLDER_TEXT)) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(FailedInLog().isEmpty()) << FailedInLog().join('\n').toStdString();

    // A file dropped onto the view goes up into the task's folder and is listed.
    const QString local = FLocal.path() + QStringLiteral("/Акт сверки.txt");
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("акт");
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
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Lists(QStringLiteral("Акт сверки.txt")); }, 30000));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Акт сверки.txt")));
    EXPECT_TRUE(FailedInLog().isEmpty()) << FailedInLog().join('\n').toStdString();
}

} // namespace
