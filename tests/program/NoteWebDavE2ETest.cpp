// A link note to a shared file in the running program, signed in as 1001, when the only root
// of the organisation's shared folders is WebDAV (the WebDAV test server over HTTPS): the note
// made on the user's other machine (its text and its link mark in the colours object) and
// opened from the notepad with a double click shows the file's folder in the main window's
// WebDAV view, with no question or warning on the way.
#include "tests/program/SignedInProgram.h"

#include "program/ProgramLinks.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/Controls/SyncBlinker.h"
#include "SDK/RichView/RFHelpers.h"
#include "SDK/ui/ShellUtils.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/FileSysInfo.h"
#include "ZUD/Marks/Data/NoteLinkRec.h"
#include "TCPClient/UnitOnlineObj.h"
#include "SDK/Controls/MessageDialogs.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/UiHarness.h"
#include "ZUD/Marks/DesktopControl.h"
#include "ZUD/Marks/FormNotepad.h"
#include "ZUD/Marks/PublicFiles.h"
#include "ZUD/Marks/WebDavControl.h"
#include "ZUD/Shell/FormContact.h"
#include "tests/program/RawSession.h"
#include "tools/testdav/TestDavServer.h"
#include "tools/testserver/TestCatalogStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

class NoteWebDavE2E : public programtest::TSignedInProgramTest
{
protected:
    void SetUp() override
    {
        TSignedInProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(FShare.isValid());
        ASSERT_TRUE(QDir(FShare.path()).mkpath(QStringLiteral("public/Отчёты")));
        TTestDavOptions o;
        o.Folder = FShare.path();
        o.Https = true;
        FDav = std::make_unique<TTestDavServer>(o);
        FDav->Start();
        SetWinHTTPTrustedCertificates(FDav->CertificatePem());
    }
    void TearDown() override
    {
        TSignedInProgramTest::TearDown();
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

    QTemporaryDir FShare;
    std::unique_ptr<TTestDavServer> FDav;
};

} // namespace

TEST_F(NoteWebDavE2E, ALinkNoteOpensItsFilesFolderInTheWebDavView)
{
    kyttest::AddDemoCatalog(FServer);
    {
        QFile f(FShare.path() + QStringLiteral("/public/Отчёты/Итоги года.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("итоги");
    }
    // No share: WebDAV is the only way to the shared folders.
    const QString root = FDav->RootUrl() + QStringLiteral("public/");
    ASSERT_TRUE(kyttest::SetPublicFolderSettings(FServer, QStringLiteral("\\\\demo-files\\public\\"), QString(), root));
    ASSERT_NE(PublicFiles(), nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FileSysInfo()->getRootPathFor(fskWebDav) == root; }, 30000));
    ASSERT_TRUE(kyttest::WaitUntil([] { return ControlNotepad() && ControlNotepad()->OnlineState() == nosOnline; }, 30000));

    // The link note comes from the user's other machine: its text and, in the colours
    // object, the mark that makes it a link.
    programtest::TRawSession other;
    ASSERT_TRUE(other.Start(FServer.Port(), 1001));
    {
        TOnlineObjInfo colours(nullptr, kNoteColorObjID, stXml, false);
        colours.Tags().PutTag(QStringLiteral("78"), QStringLiteral("2"), FServer.Now() + 5);
        TNoteIconRec rec;
        rec.IsFile = true;
        rec.Text = QStringLiteral(".txt");
        colours.Tags().PutTag(QStringLiteral("78_as_link"), LinkRecToText(rec), FServer.Now() + 5);
        ASSERT_NE(other.Post(kNoteColorObjID, colours.GetContentForServer().toUtf8()).first, 0u);
    }
    // No question or warning comes up on the way (one would stop the road here).
    auto told = std::make_shared<QStringList>();
    kyttest::WhenModal(
        [told](QWidget *aDialog) {
            *told << aDialog->windowTitle();
            for (TCustomForm *f : Screen().Forms())
                if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aDialog)
                    *told << m->Message()->Caption();
            aDialog->close();
        },
        12000);
    ASSERT_NE(other.Post(kNoteMsgType, BuildNoteMessage(TNoteMessage{kNoteKindNew, 78, 100, QStringLiteral(u"Итоги года"),
                                                                      kNoteContentLink,
                                                                      QStringLiteral(u"\\\\demo-files\\public\\Отчёты\\Итоги года.txt")}))
                  .first,
              0u);
    auto *contacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
    ASSERT_NE(contacts, nullptr);
    Integer actions = 0;
    contacts->AppProcessCmdLine(QStringLiteral("kyt.exe -NOTE"), actions);
    TFormNotepad *w = NotepadWindow();
    ASSERT_NE(w, nullptr);
    w->RemindBlink()->SetEnabled(false);
    TDesktopControl *desk = w->DesktopControl();
    TDesktopItem *item = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            for (Integer i = 0; i < desk->ItemsCount(); ++i)
                if (reinterpret_cast<std::uintptr_t>(desk->GetItem(i)->Data()) == 78)
                    item = desk->GetItem(i);
            return item != nullptr;
        },
        20000));
    ASSERT_TRUE(ControlNotepad()->Notes().GetNoteByID(78)->NoteIsLink());

    // Opened with a double click: the WebDAV view lists the file's folder.
    const TRect r = desk->NormalizeRect(desk->ItemImageRect(item));
    const QPoint at(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
    QTest::mouseClick(desk->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(desk->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            TRFWebDavControl *view = ShownView();
            return view && view->DavCollect() && view->EntryButton(QStringLiteral("Итоги года.txt"));
        },
        30000))
        << FDav->Requests().join('\n').toStdString() << told->join('\n').toStdString();
    EXPECT_EQ(QUrl::fromPercentEncoding(ShownView()->DavCollect()->CurrentPathObj().GetlastItem().toUtf8()),
              QStringLiteral("Отчёты"));
    EXPECT_TRUE(told->isEmpty()) << told->join('\n').toStdString();
    w->Close();
    QApplication::processEvents();
}
