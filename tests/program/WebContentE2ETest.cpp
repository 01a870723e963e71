// The main window's browser page in the running program, on the real engine: the program
// signed in as 1001 to the test server shows a channel's feed, opens the channel's
// add-material page (the element action the feed's menus post), and the page of the test
// server's web service (HTTPS) publishes a material through its console. The program stores
// it as a notice of that channel, goes back, and the feed shows it. The same page from
// another origin changes nothing.
//
// The engine draws through a display: the program runs in a child process of this test on
// an X server of the test's own (Xvfb). Run as root, the engine needs its sandbox off: the
// test sets QTWEBENGINE_DISABLE_SANDBOX for the child; the program never does.
#include "program/KYTApplication.h"

#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/WebAuthUrls.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Boards/Data/BoardsDataServices.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MonsterNoticeView.h"
#include "ZUD/MainWindows/MonsterWebView.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "tests/support/ChildMode.h"
#include "tests/support/TestUtil.h"
#include "tests/support/XvfbDisplay.h"

#include "TestServer.h"
#include "TestSignIn.h"
#include "tests/program/ClientProcess.h"
#include "tests/program/ProgramServerData.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

// The engine keeps objects of its own, and of the system libraries it opens (the bus, the
// device list, the fonts), to the end of the process: not ours to free.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libdbus-1.so\n"
           "leak:libudev.so\n"
           "leak:libfontconfig.so\n";
}

namespace {

TDarvoSubState *MainSubState()
{
    TFormDarvoMain *main = DarvoMainForm();
    TDarvoNavigation *navi = main ? main->DarvoNavi() : nullptr;
    return navi ? navi->DarvoSubStateView() : nullptr;
}

TDarvoSubStateKind MainSubStateKind()
{
    TDarvoSubState *sub = MainSubState();
    return sub ? sub->SubStateKind() : bsskNone;
}

int StoredNotices(Integer aMaterialID)
{
    TBoardsDataServices *boards = TBoardsDataServices::Current();
    TADOSimpleBridge *db = boards && boards->Forums ? boards->Forums.Get()->Bridge() : nullptr;
    return db ? db->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE MSG_NUMID=? AND "
                                                    "WEB_MATERIAL_ID=? AND MSG_STATUS=1 AND FORUM_CAT_ID=4 AND FORUM_ID=77"),
                                     -1, {aMaterialID, aMaterialID})
              : -1;
}

int AllNotices()
{
    TBoardsDataServices *boards = TBoardsDataServices::Current();
    TADOSimpleBridge *db = boards && boards->Forums ? boards->Forums.Get()->Bridge() : nullptr;
    return db ? db->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST"), -1) : -1;
}

// Whether the feed shows the card of the stored material: a notice of the client's own
// (server id 0) carries the row's INCREMENT_ID.
bool FeedShows(TMonsterNoticeView *aView, Integer aMaterialID)
{
    TBoardsDataServices *boards = TBoardsDataServices::Current();
    TADOSimpleBridge *db = boards && boards->Forums ? boards->Forums.Get()->Bridge() : nullptr;
    const int inc = db ? db->ExecuteGetOneInt(QStringLiteral("SELECT INCREMENT_ID FROM FORUM_MESGLIST WHERE MSG_NUMID=?"), -1, {aMaterialID})
                       : -1;
    if (inc <= 0)
        return false;
    std::vector<TRFItems *> todo{aView->Items()};
    while (!todo.empty()) {
        TRFItems *items = todo.back();
        todo.pop_back();
        for (Integer i = 0; i < items->Count(); ++i) {
            TRFItem *item = items->GetItemByIndex(i);
            if (auto *notice = dynamic_cast<TRFNotice *>(item); notice && notice->SerID() == 0 && notice->FIncrID == inc)
                return true;
            if (auto *sub = dynamic_cast<TRFItems *>(item))
                todo.push_back(sub);
        }
    }
    return false;
}

} // namespace

// The program's side, on the display the test gives it.
KYT_TEST_CHILD_MODE(program_web_content)
{
    const QString data = qEnvironmentVariable("KYT_WEB_DATA");
    const QString webPort = qEnvironmentVariable("KYT_WEB_PORT");
    SetCommandLineParams({QStringLiteral("-DBPATH=") + data});
    int code = 0;
    {
        auto program = std::make_unique<TKYTApplication>();
        // The deployment's web interface is the test service.
        programtest::ConfigureWebHostsForData(data, QStringLiteral("127.0.0.1:") + webPort);
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, data + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = program->CreateMainForm();
        if (!form)
            return 10;
        ShowLoginOrAutoLogin(form->Registration());
        if (!kyttest::WaitUntil([] { return IsOnline() && TBoardsDataServices::Current() && TBoardsDataServices::Current()->Forums &&
                                            TBoardsDataServices::Current()->Forums.Get()->Bridge(); },
                                60000))
            return 11;
        TBaseCatalogClient *catalogs = KYTForm()->CatalogClient();
        TBaseElement *channel =
            catalogs->EnsureExsistCatalog(4, &NewCatalogOf<TBaseCatalog>)->AddElement(77, QStringLiteral("Канал"), QString(), 0);

        // The channel's feed, then its add-material page as the feed's menus open it.
        ShowMainFormPage(bmskLines, bsskLines, channel, QString(), false);
        TMonsterNoticeView *feed = nullptr;
        if (!kyttest::WaitUntil([&] {
                TDarvoSubState *sub = MainSubState();
                feed = sub ? dynamic_cast<TMonsterNoticeView *>(sub->CreatedView(bsskLines)) : nullptr;
                return feed && feed->Visible();
            }, 30000))
            return 12;
        PostKYTMessage(RM_RUN_ACTION_WITH_ELEMENT, reinterpret_cast<WPARAM>(channel), 9);
        const bool stored = kyttest::WaitUntil([] { return StoredNotices(9001) == 1; }, 120000);
        const bool back = stored && kyttest::WaitUntil([] { return MainSubStateKind() == bsskLines; }, 30000);
        const bool shown = back && kyttest::WaitUntil([&] { return FeedShows(feed, 9001); }, 30000);
        std::printf("stored %d, back on %d, in the feed %d\n", int(stored), int(MainSubStateKind()), int(shown));
        if (!shown)
            code = 2;

        if (code == 0) {
            // The same page from another origin: its line arrives and is ignored.
            auto *view = dynamic_cast<TMonsterWebView *>(MainSubState()->CreatedView(bsskBrowserAddNoticeNews));
            const QString before = view ? view->LastJSONRcv() : QString();
            const int notices = AllNotices();
            ShowUrlInMainForm(QStringLiteral("https://localhost:%1/test/publish?channel=%2").arg(webPort, MakeElementCodeOf(channel)),
                              nullptr, bmskHome, true);
            auto *custom = dynamic_cast<TMonsterWebView *>(MainSubState()->CreatedView(bsskBrowserCustomUrl));
            const bool arrived = custom && kyttest::WaitUntil(
                [&] { return !custom->LastJSONRcv().isEmpty() && custom->LastJSONRcv() != before; }, 120000);
            if (arrived && AllNotices() == notices && MainSubStateKind() == bsskBrowserCustomUrl)
                std::printf("foreign ignored\n");
            else
                code = 3;
        }
        std::fflush(stdout);
    }
    SetCommandLineParams(QStringList());
    return code;
}

TEST(WebContentE2E, APublishedMaterialAppearsInTheChannelsFeedOnlyFromTheWebInterface)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.path() + QLatin1Char('/');
    kyttest::TKytTestServer server;
    ASSERT_TRUE(programtest::ServeTwoMembersSignedInAs1001(server, data));
    kyttest::TTestSignInService web{server.Users()};
    ASSERT_TRUE(web.Start(0));
    web.SetWebAuthorCode(MakeElementCode(2, 1001));
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is part of the project's packages";
    kyttest::TXvfbDisplay display;
    ASSERT_TRUE(display.Start(xvfb));

    QProcess client;
    QProcessEnvironment env = kyttest::WebEngineChildEnvironment(QStringLiteral("program_web_content"), web.Port(), display.Name());
    env.insert(QStringLiteral("KYT_WEB_DATA"), data);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(client.waitForStarted(10000));
    QByteArray output;
    // The servers answer on their own threads; the wait keeps this thread's events going.
    const bool ended = kyttest::WaitUntil(
        [&] {
            output += client.readAll();
            return client.state() == QProcess::NotRunning;
        },
        280000);
    output += client.readAll();
    const QString out = QString::fromLocal8Bit(output);
    ASSERT_TRUE(ended) << qPrintable(out.right(4000));
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << qPrintable(out.right(4000));
    EXPECT_EQ(client.exitCode(), 0) << qPrintable(out.right(6000));
    EXPECT_TRUE(out.contains(QStringLiteral("stored 1, back on %1, in the feed 1").arg(int(bsskLines)))) << qPrintable(out.right(4000));
    EXPECT_TRUE(out.contains(QStringLiteral("foreign ignored"))) << qPrintable(out.right(4000));
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    kyttest::ExpectNoLeakThroughOurCode(out, self);
    // Both pages published (the foreign one too): only the web interface's counted.
    EXPECT_EQ(web.PublishedMaterials(), (QList<int>{9001, 9002}));
}
