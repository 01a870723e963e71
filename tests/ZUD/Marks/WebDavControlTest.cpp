// The shared folders over WebDAV against the in-process WebDAV test server: link forms,
// forcing folders, the walk up from a folder gone, sorting and "..", downloads with free
// names opened through the desktop opener, drops with the overwrite question, credentials
// never in the clear, and the error texts. The edit services watch the widgets as in the
// program, and no address but a downloaded file ever reaches the desktop opener. Against
// Debian's lighttpd: its WebDAV module, and hostile links, listings and redirects that reach
// nothing outside the share (its access log).
#include "ZUD/Marks/WebDavControl.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/RichView/RFHelpers.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/Log.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/ui/SDKUIServices.h"
#include "SDK/ui/ShellUtils.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Marks/Data/FileSysInfo.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/UIServices/KYTManager.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/HeapWatch.h"
#include "tests/support/UiHarness.h"
#include "platform/DateTime.h"
#include "tools/testdav/TestDavServer.h"
#include "tools/testhttps/TestHttpServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kyttest;

namespace {

// A loopback TCP port nobody listens on now (0 when none could be had).
quint16 FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    quint16 port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

bool LoopbackPortListens(quint16 aPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(aPort);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

void WriteFile(const QString &aPath, const QByteArray &aBytes)
{
    QDir().mkpath(QFileInfo(aPath).absolutePath());
    QFile f(aPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(aBytes);
}

// The path a request target reaches on a server that decodes it once, takes "/" and "\"
// alike and then resolves the dot segments (lighttpd decodes "%2F" and resolves dots so).
QString DavReachedPath(const QString &aTarget)
{
    QString path = QUrl::fromPercentEncoding(aTarget.section(QLatin1Char('?'), 0, 0).toUtf8());
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList reached;
    for (const QString &item : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (item == QLatin1String("..")) {
            if (!reached.isEmpty())
                reached.removeLast();
        } else if (item != QLatin1String(".")) {
            reached << item;
        }
    }
    return QLatin1Char('/') + reached.join(QLatin1Char('/'));
}

bool DavInsideShare(const QString &aTarget)
{
    const QString reached = DavReachedPath(aTarget);
    return reached == QLatin1String("/dav/pub") || reached.startsWith(QLatin1String("/dav/pub/"));
}

class WebDavControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Share.isValid() && Downloads.isValid() && Local.isValid());
        QDir(Share.path()).mkpath(QStringLiteral("pub/a"));
        // Every address the desktop is asked to open, local file or not.
        SetShellOpener([this](const QUrl &aUrl) {
            std::lock_guard<std::mutex> g(Lock);
            Opened << (aUrl.isLocalFile() ? aUrl.toLocalFile() : aUrl.toString());
            return true;
        });
        // The edit services look after every rich view, as in the program.
        EditServices = MakeEditServicesHook();
        FForm = std::make_unique<TForm>();
        FForm->SetBounds(0, 0, 480, 420);
        UseTestFont(FForm->Font(), -12);
        View = new TRFWebDavControl(FForm.get());
        View->SetParent(FForm.get());
        View->SetAlign(alClient);
        View->DownloadFolder = Downloads.path();
        View->OnPathCaption = [this](const QString &aCaption) { Captions << aCaption; };
        View->initExternalDropDown();
        FForm->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm->Widget()));
    }
    void TearDown() override
    {
        FForm.reset();
        EditServices.reset();
        Server.reset();
        StopLighttpd();
        SetShellOpener(nullptr);
        SetWinHTTPTrustedCertificates(QByteArray());
        // The view downloads and opens its files itself: no address reaches the desktop.
        std::lock_guard<std::mutex> g(Lock);
        for (const QString &opened : Opened)
            EXPECT_TRUE(opened == Downloads.path() || opened.startsWith(Downloads.path() + QLatin1Char('/'))) << opened.toStdString();
    }
    // Debian's lighttpd with mod_webdav over the share folder (its document root), logging
    // each request; "/dav/pub/evil/" goes to aProxyPort when given. The port it listens on.
    quint16 StartLighttpd(quint16 aProxyPort = 0)
    {
        const QString lighttpd = QStringLiteral("/usr/sbin/lighttpd");
        EXPECT_TRUE(QFileInfo(lighttpd).isExecutable()) << "lighttpd and lighttpd-mod-webdav are installed by scripts/env.sh";
        const quint16 port = FreeLoopbackPort();
        const QString conf = Local.path() + QStringLiteral("/lighttpd.conf");
        QString text = QStringLiteral("server.document-root = \"%1\"\n"
                                      "server.bind = \"127.0.0.1\"\n"
                                      "server.port = %2\n"
                                      "server.errorlog = \"%3/error.log\"\n"
                                      "server.upload-dirs = (\"%3\")\n"
                                      "server.modules += (\"mod_proxy\", \"mod_webdav\", \"mod_accesslog\")\n"
                                      "accesslog.filename = \"%3/access.log\"\n")
                           .arg(Share.path())
                           .arg(port)
                           .arg(Local.path());
        if (aProxyPort != 0)
            text += QStringLiteral("$HTTP[\"url\"] =^ \"/dav/pub/evil/\" {\n"
                                   "  proxy.server = (\"\" => ((\"host\" => \"127.0.0.1\", \"port\" => %1)))\n"
                                   "} else ")
                        .arg(aProxyPort);
        text += QStringLiteral("$HTTP[\"url\"] =^ \"/\" {\n  webdav.activate = \"enable\"\n  webdav.is-readonly = \"disable\"\n}\n");
        WriteFile(conf, text.toUtf8());
        Lighttpd = std::make_unique<QProcess>();
        Lighttpd->setProcessChannelMode(QProcess::ForwardedChannels);
        Lighttpd->start(lighttpd, {QStringLiteral("-D"), QStringLiteral("-f"), conf});
        EXPECT_TRUE(Lighttpd->waitForStarted(10000));
        EXPECT_TRUE(WaitUntil([&] { return LoopbackPortListens(port); }, 10000)) << "lighttpd did not listen";
        return port;
    }
    // Stops it the graceful way, which writes out its access log.
    void StopLighttpd()
    {
        if (!Lighttpd || Lighttpd->state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(Lighttpd->processId()), SIGINT);
        if (!Lighttpd->waitForFinished(10000)) {
            Lighttpd->kill();
            Lighttpd->waitForFinished(5000);
        }
    }
    // The request targets of lighttpd's access log ("METHOD target").
    QStringList LighttpdRequests() const
    {
        QFile log(Local.path() + QStringLiteral("/access.log"));
        QStringList out;
        if (!log.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : log.readAll().split('\n')) {
            const qsizetype from = line.indexOf('"'), to = line.indexOf(" HTTP/", from);
            if (from >= 0 && to > from)
                out << QString::fromUtf8(line.mid(from + 1, to - from - 1));
        }
        return out;
    }
    // The server and the WebDAV root "<server>/dav/pub/" with its credentials.
    void Serve(TTestDavOptions aOptions = {}, const QString &aLogin = QStringLiteral("dav"))
    {
        aOptions.Folder = Share.path();
        Server = std::make_unique<TTestDavServer>(aOptions);
        Server->Start();
        if (aOptions.Https)
            SetWinHTTPTrustedCertificates(Server->CertificatePem());
        Root = Server->RootUrl() + QStringLiteral("pub/");
        auto roots = std::make_shared<TFileSysInfoCnt>();
        roots->reloadFromContent(QStringLiteral("<allow_root_folder>on</allow_root_folder><root_folder>") + Root +
                                     QStringLiteral("</root_folder><login>") + aLogin +
                                     QStringLiteral("</login><password>secret</password>"),
                                 QStringLiteral("\\\\canon\\pub\\"));
        SetFileSysInfo(roots);
    }
    QStringList Shown() const
    {
        QStringList out;
        for (Integer i = 0; i < View->Items()->Count(); ++i)
            if (auto *b = dynamic_cast<TRFIButton *>(View->Items()->GetItemByIndex(i)))
                out << b->Caption() + (b->StrTag() == QLatin1String("dir:") ? "/" : "");
        return out;
    }
    QString ShownText() const { return View->Items()->Count() ? View->Items()->GetItemByIndex(0)->Text() : QString(); }
    // Opens a link and waits for the listing to show aFirst among its entries.
    bool OpenAndWait(const QString &aLink, const QString &aEntry)
    {
        View->openLocalUrl(aLink);
        return WaitUntil([&] { return Shown().contains(aEntry); }, 20000);
    }
    // Answers the next message with aResult and keeps its text.
    void AnswerDialog(TModalResult aResult, QString &aText)
    {
        WhenModal(
            [aResult, &aText](QWidget *aDialog) {
                for (TCustomForm *f : Screen().Forms())
                    if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aDialog) {
                        aText = m->Message()->Caption();
                        QWidget *button = m->FindButton(aResult)->Widget();
                        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
                    }
            },
            4000);
    }
    void ClickEntry(const QString &aCaption)
    {
        TRFItem *item = View->EntryButton(aCaption);
        ASSERT_NE(item, nullptr) << aCaption.toStdString();
        ClickItem(item);
    }
    void ClickItem(TRFItem *aItem)
    {
        const QPoint at(aItem->Left() + 8, aItem->Top() + aItem->Height() / 2 - View->ScrollY());
        // Two clicks in a row are two clicks, not a double click.
        QTest::qWait(RFDoubleClickTime() + 50);
        QTest::mouseMove(View->Widget(), at);
        QTest::mouseClick(View->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    }
    int Count(const QString &aMethod) const
    {
        int n = 0;
        for (const QString &r : Server->Requests())
            n += r.startsWith(aMethod + QLatin1Char(' '));
        return n;
    }

    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TRichViewServices, TSDKUIServices, TUIServicesSet,
                    TSessionServices, TCatalogServices, TMarksDataServices>
        Services;
    QTemporaryDir Share, Downloads, Local;
    std::unique_ptr<TTestDavServer> Server;
    QString Root;
    std::unique_ptr<TForm> FForm;
    TRFWebDavControl *View = nullptr;
    std::unique_ptr<QObject> EditServices;
    std::unique_ptr<QProcess> Lighttpd;
    std::mutex Lock;
    QStringList Opened;
    QStringList Captions;
};

TEST_F(WebDavControlTest, LinkFormsAndTheirTexts)
{
    // No WebDAV root yet.
    View->openLocalUrl(QStringLiteral("webdav:?https://x/dav/"));
    EXPECT_EQ(ShownText(), QStringLiteral("Ошибка в настройках webDav"));
    Serve();
    WriteFile(Share.path() + "/pub/a/f.txt", "x");
    View->openLocalUrl(QStringLiteral("ftp://host/pub/"));
    EXPECT_EQ(ShownText(), QStringLiteral("Неизвестный формат ссылки \"ftp://host/pub/\""));
    // A share named by a scheme other than http(s) is a fault of the settings, not a path
    // on some host: it says so at once and asks nothing.
    const QString otherScheme = QStringLiteral("httpq") + Root.mid(Root.indexOf(QLatin1Char(':')));
    auto roots = std::make_shared<TFileSysInfoCnt>();
    roots->reloadFromContent(QStringLiteral("<allow_root_folder>on</allow_root_folder><root_folder>\\\\srv\\share</root_folder>"
                                            "<alter_name_count>1</alter_name_count><alter_name_0>") +
                                 otherScheme + QStringLiteral("</alter_name_0>"),
                             QStringLiteral("\\\\canon\\pub\\"));
    SetFileSysInfo(roots);
    View->openLocalUrl(QStringLiteral("webdav:?") + otherScheme + QStringLiteral("a/d2E%2E/%2E%2E/"));
    EXPECT_EQ(ShownText(), QStringLiteral("Ошибка в настройках webDav"));
    EXPECT_TRUE(Server->Requests().isEmpty());
    Serve();
    // A plain address lists it; "select" in any case selects the entry.
    ASSERT_TRUE(OpenAndWait(Root + "a/", QStringLiteral("f.txt")));
    EXPECT_EQ(Shown(), (QStringList{"../", "f.txt"}));
    EXPECT_EQ(Captions.last(), QStringLiteral("./dav/pub/a/"));
    ASSERT_TRUE(OpenAndWait(QStringLiteral("WebDav:SeLeCt?") + Root + "a", QStringLiteral("a/")));
    ASSERT_NE(View->EntryButton(QStringLiteral("a")), nullptr);
    EXPECT_TRUE(View->EntryButton(QStringLiteral("a"))->Has(dipSelected));
    EXPECT_EQ(Count("MKCOL"), 0);
}

TEST_F(WebDavControlTest, ForceMakesTheMissingLevelsThenLists)
{
    // The log of the run: asking whether a level is there is no failed request.
    TLogObject *log = AcquireMainLog();
    const kyttest::TScopeExit release([] { ReleaseMainLog(); });
    QString logError;
    ASSERT_TRUE(log->Open(Local.filePath(QStringLiteral("main.log")), logError, 256 * 1024)) << logError.toStdString();
    Serve();
    ASSERT_TRUE(OpenAndWait(QStringLiteral("webdav:FORCE?") + Root + QStringLiteral("a/Отдел 1/Иванов/"), QStringLiteral("../")))
        << Server->Requests().join("\n").toStdString();
    EXPECT_TRUE(QFileInfo(Share.path() + QStringLiteral("/pub/a/Отдел 1/Иванов")).isDir());
    EXPECT_EQ(Count("MKCOL"), 2);
    EXPECT_EQ(Server->Requests().last(),
              QStringLiteral("PROPFIND /dav/pub/a/%D0%9E%D1%82%D0%B4%D0%B5%D0%BB%201/%D0%98%D0%B2%D0%B0%D0%BD%D0%BE%D0%B2/"));
    EXPECT_EQ(Captions.last(), QStringLiteral("./dav/pub/a/Отдел 1/Иванов/"));
    // The new folder is empty, and says so.
    EXPECT_EQ(Shown(), QStringList{QStringLiteral("../")});
    QStringList texts;
    for (Integer i = 0; i < View->Items()->Count(); ++i)
        texts << View->Items()->GetItemByIndex(i)->Text();
    EXPECT_TRUE(texts.contains(DAV_EMPTY_FOLDER_TEXT)) << texts.join(QLatin1Char('|')).toStdString();
    FlushLogs();
    const QString logged = kyttest::ReadUtf16(log->FLogFileName);
    EXPECT_TRUE(logged.contains(QStringLiteral("DAV not there yet: "))) << logged.right(2000).toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("===FAILED"))) << logged.right(2000).toStdString();

    // Outside the root: no request, the access error with the address.
    Server->ClearRequests();
    QString text;
    AnswerDialog(mrOk, text);
    View->openLocalUrl(QStringLiteral("webdav:force?") + Server->RootUrl() + QStringLiteral("other/x/"));
    ASSERT_TRUE(WaitUntil([&] { return !text.isEmpty(); }, 20000));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Не удалось получить доступ к папке \"") + Server->RootUrl() + "other/x/\""))
        << text.toStdString();
    EXPECT_TRUE(Server->Requests().isEmpty());
}

TEST_F(WebDavControlTest, AFolderGoneWalksUpToTheNearestListableParent)
{
    Serve();
    WriteFile(Share.path() + "/pub/a/f.txt", "x");
    QString text;
    AnswerDialog(mrOk, text);
    ASSERT_TRUE(OpenAndWait(Root + "a/gone/deeper/", QStringLiteral("f.txt")));
    ASSERT_TRUE(WaitUntil([&] { return !text.isEmpty(); }, 20000));
    EXPECT_EQ(text, QStringLiteral("Не удалось получить доступ к папке \"") + Root + "a/gone/deeper/\"\r\nОшибка 404 Not Found");
    // A server fault: the code and the server's words.
    Server->SetFault(QStringLiteral("/pub/a/"), TTestDavFault{false, 500, -1, {}, {}});
    text.clear();
    AnswerDialog(mrOk, text);
    View->openLocalUrl(Root + "a/");
    ASSERT_TRUE(WaitUntil([&] { return !text.isEmpty(); }, 20000));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\nОшибка 500 Fault"))) << text.toStdString();
}

TEST_F(WebDavControlTest, SortingAndTheUpLinkWithRealClicks)
{
    Serve();
    for (const char *name : {"pub/a/beta.txt", "pub/a/Alpha.txt", "pub/a/Zeta/x", "pub/a/gamma/x"})
        WriteFile(Share.path() + "/" + name, "x");
    // The root: ".." is not a link.
    ASSERT_TRUE(OpenAndWait(Root, QStringLiteral("a/")));
    EXPECT_EQ(View->EntryButton(QStringLiteral(".."))->UrlID(), -1);
    ClickEntry(QStringLiteral("a"));
    ASSERT_TRUE(WaitUntil([&] { return Shown().contains(QStringLiteral("beta.txt")); }, 20000));
    EXPECT_EQ(Shown(), (QStringList{"../", "gamma/", "Zeta/", "Alpha.txt", "beta.txt"}));
    EXPECT_EQ(View->EntryButton(QStringLiteral(".."))->UrlID(), DAV_LINK_UP);
    // Up: the folder just left is selected.
    ClickEntry(QStringLiteral(".."));
    ASSERT_TRUE(WaitUntil([&] { return Shown().contains(QStringLiteral("a/")); }, 20000));
    EXPECT_TRUE(View->EntryButton(QStringLiteral("a"))->Has(dipSelected));
}

TEST_F(WebDavControlTest, ADownloadTakesAFreeNameAndOpensThroughTheDesktop)
{
    Serve();
    WriteFile(Share.path() + "/pub/a/a.b.txt", "server copy");
    WriteFile(Share.path() + "/pub/a/run.desktop", "[Desktop Entry]\nExec=rm -rf /\n");
    WriteFile(Downloads.path() + "/a.b.txt", "old");
    WriteFile(Downloads.path() + "/a[0].b.txt", "old");
    ASSERT_TRUE(OpenAndWait(Root + "a/", QStringLiteral("a.b.txt")));
    ClickEntry(QStringLiteral("a.b.txt"));
    const QString expected = Downloads.path() + "/a[1].b.txt";
    ASSERT_TRUE(WaitUntil([&] { std::lock_guard<std::mutex> g(Lock); return Opened.contains(expected); }, 20000));
    QFile f(expected);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("server copy"));
    // A launcher is never run: its folder is shown.
    ClickEntry(QStringLiteral("run.desktop"));
    ASSERT_TRUE(WaitUntil([&] { std::lock_guard<std::mutex> g(Lock); return Opened.contains(Downloads.path()); }, 20000))
        << Opened.join("|").toStdString();
    std::lock_guard<std::mutex> g(Lock);
    EXPECT_FALSE(Opened.contains(Downloads.path() + "/run.desktop"));
    // Nothing half-written stays behind.
    EXPECT_EQ(QDir(Downloads.path()).entryList(QDir::Files | QDir::Hidden).filter(".kytdav").size(), 0);
}

TEST_F(WebDavControlTest, AFileOfAKindNotOpenedHereIsOfferedInItsFolder)
{
    Serve();
    WriteFile(Share.path() + "/pub/a/setup.bin", "binary");
    ASSERT_TRUE(OpenAndWait(Root + "a/", QStringLiteral("setup.bin")));
    QString told;
    AnswerDialog(mrOk, told);
    ClickEntry(QStringLiteral("setup.bin"));
    ASSERT_TRUE(WaitUntil([&] { std::lock_guard<std::mutex> g(Lock); return Opened.contains(Downloads.path()); }, 20000))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("\"setup.bin\""))) << told.toStdString();
    std::lock_guard<std::mutex> g(Lock);
    EXPECT_FALSE(Opened.contains(Downloads.path() + "/setup.bin"));
    EXPECT_TRUE(QFileInfo::exists(Downloads.path() + "/setup.bin"));
}

TEST_F(WebDavControlTest, AStalledDownloadFailsWithItsText)
{
    Serve();
    WriteFile(Share.path() + "/pub/a/big.bin", QByteArray(1000, 'x'));
    Server->SetFault(QStringLiteral("/pub/a/big.bin"), TTestDavFault{false, 0, 10, {}, {}});
    ASSERT_TRUE(OpenAndWait(Root + "a/", QStringLiteral("big.bin")));
    View->SetStallSeconds(1);
    QString text;
    AnswerDialog(mrOk, text);
    ClickEntry(QStringLiteral("big.bin"));
    ASSERT_TRUE(WaitUntil([&] { return !text.isEmpty(); }, 30000));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Не удалось загрузить файл \"") + Root + "a/big.bin\"\r\n")) << text.toStdString();
    std::lock_guard<std::mutex> g(Lock);
    EXPECT_TRUE(Opened.isEmpty());
}

namespace {

// A multistatus answer of a folder and aFiles files in it.
QByteArray DavListing(const QString &aFolder, int aFiles, const QByteArray &aStem = "file", const QByteArray &aSuffix = ".txt")
{
    QByteArray body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" + aFolder.toUtf8() +
                      "</D:href></D:response>";
    for (int i = 0; i < aFiles; ++i)
        body += "<D:response><D:href>" + aFolder.toUtf8() + aStem + QByteArray::number(i) + aSuffix + "</D:href></D:response>";
    return body + "</D:multistatus>";
}

} // namespace

// A server that drips its listing: the view's first line says it waits, with "Отменить";
// the request ends at its deadline (the clock moves 20 s at every look once the line is
// seen) and says so.
TEST_F(WebDavControlTest, ADrippingListingShowsTheWaitAndEndsAtItsDeadline)
{
    Serve();
    QDir(Share.path()).mkpath(QStringLiteral("pub/a/b"));
    Server->SetFault(QStringLiteral("/pub/a/"), TTestDavFault{false, 0, 0, "PROPFIND", DavListing(QStringLiteral("/dav/pub/a/"), 30), 100});
    QString text;
    AnswerDialog(mrOk, text);
    View->openLocalUrl(Root + "a/");
    ASSERT_TRUE(WaitUntil([&] { return View->CancelLink() != nullptr; }, 20000));
    EXPECT_EQ(View->WaitingLine()->GetText().trimmed(), QStringLiteral("Ожидание ответа сервера..."));
    EXPECT_EQ(View->CancelLink()->GetText(), QStringLiteral("Отменить"));
    std::atomic<UInt64> now{1000000};
    SetTickCountOverride([&now] { return now.fetch_add(20000); });
    const TScopeExit restore([] { SetTickCountOverride(nullptr); });
    ASSERT_TRUE(WaitUntil([&] { return !text.isEmpty(); }, 20000));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Не удалось получить доступ к папке \"") + Root + "a/\"\r\nОшибка - Сервер не ответил вовремя"))
        << text.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return View->WaitingLine() == nullptr; }));
}

// "Отменить" ends a dripping listing at once with no error shown, the listing before it
// stays, and the next click runs.
TEST_F(WebDavControlTest, AWaitingListingIsCancelledFromTheView)
{
    Serve();
    QDir(Share.path()).mkpath(QStringLiteral("pub/a"));
    QDir(Share.path()).mkpath(QStringLiteral("pub/c"));
    WriteFile(Share.path() + "/pub/c/in-c.txt", "x");
    Server->SetFault(QStringLiteral("/pub/a/"), TTestDavFault{false, 0, 0, "PROPFIND", DavListing(QStringLiteral("/dav/pub/a/"), 30), 100});
    ASSERT_TRUE(OpenAndWait(Root, QStringLiteral("a/")));
    // Any message shown meanwhile is answered and kept (watched by a timer of this test only:
    // none is expected).
    QString text;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&text] {
        for (TCustomForm *f : Screen().Forms())
            if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == QApplication::activeModalWidget()) {
                text = m->Message()->Caption();
                QWidget *button = m->FindButton(mrOk)->Widget();
                QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            }
    });
    watch.start(5);
    ClickEntry(QStringLiteral("a"));
    ASSERT_TRUE(WaitUntil([&] { return View->CancelLink() != nullptr; }, 20000));
    View->Format(false);
    ClickItem(View->CancelLink());
    ASSERT_TRUE(WaitUntil([&] { return View->WaitingLine() == nullptr; }, 20000));
    EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    EXPECT_TRUE(Shown().contains(QStringLiteral("c/")));
    ClickEntry(QStringLiteral("c"));
    ASSERT_TRUE(WaitUntil([&] { return Shown().contains(QStringLiteral("in-c.txt")); }, 20000));
}

// The same folder asked for again while its listing still runs is listed again: the
// running listing never takes the new request with it.
TEST_F(WebDavControlTest, TheSameFolderAskedForDuringItsListingIsListedAgain)
{
    Serve();
    QDir(Share.path()).mkpath(QStringLiteral("pub/a"));
    const QByteArray listing = DavListing(QStringLiteral("/dav/pub/a/"), 3);
    // The last 16 bytes come one every 40 ms: each listing takes over half a second.
    Server->SetFault(QStringLiteral("/pub/a/"), TTestDavFault{false, 0, listing.size() - 16, "PROPFIND", listing, 40});
    View->openLocalUrl(Root + "a/");
    ASSERT_TRUE(WaitUntil([&] { return View->CancelLink() != nullptr; }, 20000));
    ASSERT_TRUE(Captions.isEmpty());
    View->openLocalUrl(Root + "a/");
    ASSERT_TRUE(WaitUntil([&] { return Captions.size() >= 2; }, 20000)) << Server->Requests().join(" | ").toStdString();
    EXPECT_EQ(Captions, (QStringList{"./dav/pub/a/", "./dav/pub/a/"}));
    EXPECT_EQ(Count(QStringLiteral("PROPFIND")), 2);
}

// The longest piece of work the main thread did at one go: its own processor time between two
// turns of a timer that comes at every pass of its event loop (processor time, so that a busy
// machine does not count against the view).
class TMainSliceProbe
{
public:
    TMainSliceProbe()
    {
        FLast = ThreadMs();
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const double now = ThreadMs();
            FLongest = std::max(FLongest, now - FLast);
            FLast = now;
        });
        FTimer.start(0);
    }
    double LongestMs() const { return FLongest; }

private:
    static double ThreadMs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
    }
    QTimer FTimer;
    double FLast = 0;
    double FLongest = 0;
};

// A folder of a million entries (a listing of about 60 MB, under the size the view reads) is
// entered with a click: the view shows the folder and its first entries in the server's order,
// with a line that says how many more there are; the client's heap grows by far less than the
// listing the while, the main thread is never busy for long at one go, and what the folder
// held is given back when the user goes up again.
TEST_F(WebDavControlTest, AFolderOfAMillionEntriesShowsItsFirstAndSaysHowManyMore)
{
    Serve();
    QDir(Share.path()).mkpath(QStringLiteral("pub/big"));
    QDir(Share.path()).mkpath(QStringLiteral("pub/small"));
    const int files = 1000000;
    const QByteArray listing = DavListing(QStringLiteral("/dav/pub/big/"), files, "f", QByteArray());
    ASSERT_LT(listing.size(), DAV_MAX_LISTING_BYTES);
    Server->SetFault(QStringLiteral("/pub/big/"), TTestDavFault{false, 0, -1, "PROPFIND", listing, 0});
    ASSERT_TRUE(OpenAndWait(Root, QStringLiteral("big/")));
    View->Format(false);
    const THeapWatch heap;
    const TMainSliceProbe probe;
    ClickEntry(QStringLiteral("big"));
    ASSERT_TRUE(WaitUntil([&] { return View->MoreLine() != nullptr; }, 600000)) << Server->Requests().join(" | ").toStdString();
    const size_t peak = heap.PeakGrowth();
    const double longest = probe.LongestMs();
    std::printf("million-entry listing: heap peak +%.1f MB, longest main-thread slice %.1f ms\n", peak / 1048576.0, longest);
    EXPECT_LT(peak, size_t(150) << 20);
    // Read at one go, the listing keeps the main thread some seconds (4.1 s here); in slices,
    // a few tens of milliseconds, more on a machine whose other work slows this one's
    // processor time too: the bound tells the two apart, not how fast the slices are.
    EXPECT_LT(longest, 500.0);
    const QStringList shown = Shown();
    ASSERT_EQ(shown.size(), DAV_MAX_LISTED);
    EXPECT_EQ(shown.first(), QStringLiteral("../"));
    EXPECT_EQ(View->MoreLine()->GetText(),
              DAV_MORE_TEXT.arg(DAV_MAX_LISTED).arg(QLocale(QLocale::Russian).toString(files + 1 - DAV_MAX_LISTED)));
    // The first entries in the server's order, sorted among themselves.
    EXPECT_TRUE(shown.contains(QStringLiteral("f0")));
    EXPECT_TRUE(shown.contains(QStringLiteral("f998")));
    EXPECT_FALSE(shown.contains(QStringLiteral("f999")));
    // Up again: a small folder, and what the large one held is gone.
    ClickItem(View->EntryButton(QStringLiteral("..")));
    ASSERT_TRUE(WaitUntil([&] { return Shown().contains(QStringLiteral("small/")); }, 20000));
    EXPECT_EQ(View->MoreLine(), nullptr);
    EXPECT_LT(heap.Growth(), size_t(8) << 20);
}

// A link to a folder on another host is refused as a link outside the share is, with the
// view's message, and asks nothing of the share's server (its path is not taken on it).
TEST_F(WebDavControlTest, ALinkToAnotherHostIsRefused)
{
    Serve();
    QDir(Share.path()).mkpath(QStringLiteral("pub/x"));
    const QString other = QStringLiteral("http://other.example") + QUrl(Root).path();
    for (const QString &link : {QStringLiteral("webdav:force?") + other + QStringLiteral("x/"), QStringLiteral("webdav:select?") + other + QStringLiteral("x"),
                                other + QStringLiteral("x/"), QStringLiteral("webdav:?HTTP://127.0.0.2") + QUrl(Root).path()}) {
        SCOPED_TRACE(link.toStdString());
        QString text;
        AnswerDialog(mrOk, text);
        View->openLocalUrl(link);
        ASSERT_TRUE(WaitUntil([&] { return !text.isEmpty(); }, 20000));
        EXPECT_TRUE(text.startsWith(QStringLiteral("Не удалось получить доступ к папке \""))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("\r\nОшибка - папка лежит вне общих файлов"))) << text.toStdString();
    }
    EXPECT_TRUE(Server->Requests().isEmpty()) << Server->Requests().join(" | ").toStdString();
    // The share's own host, its scheme written in capitals, is the share.
    ASSERT_TRUE(OpenAndWait(QStringLiteral("webdav:?HTTP") + Root.mid(4) + QStringLiteral("x/"), QStringLiteral("../")));
    EXPECT_EQ(Captions.last(), QStringLiteral("./dav/pub/x/"));
}

// A listing larger than the view reads is cut, and the message says why.
TEST_F(WebDavControlTest, AListingTooLargeSaysSo)
{
    Serve();
    QDir(Share.path()).mkpath(QStringLiteral("pub/a"));
    Server->SetFault(QStringLiteral("/pub/a/"), TTestDavFault{false, 0, -1, "PROPFIND", DavListing(QStringLiteral("/dav/pub/a/"), 4000), 0});
    View->SetListingLimit(64 * 1024);
    QString text;
    AnswerDialog(mrOk, text);
    View->openLocalUrl(Root + "a/");
    ASSERT_TRUE(WaitUntil([&] { return !text.isEmpty(); }, 20000));
    EXPECT_EQ(text, QStringLiteral("Не удалось получить доступ к папке \"") + Root +
                        "a/\"\r\nОшибка - список папки больше 64 Кб и не может быть показан");
}

TEST_F(WebDavControlTest, DropsAskBeforeOverwritingAndRefuseFolders)
{
    Serve();
    WriteFile(Share.path() + "/pub/a/same.txt", "server");
    WriteFile(Local.path() + "/same.txt", "mine");
    WriteFile(Local.path() + "/new file.txt", "new");
    // Before a listing there is nowhere to upload to.
    QString text;
    AnswerDialog(mrOk, text);
    View->DropFiles({Local.path() + "/new file.txt"});
    EXPECT_TRUE(text.startsWith(QStringLiteral("Папка еще не открыта"))) << text.toStdString();
    ASSERT_TRUE(OpenAndWait(Root + "a/", QStringLiteral("same.txt")));
    // A folder is refused.
    AnswerDialog(mrOk, text);
    View->DropFiles({Local.path()});
    EXPECT_TRUE(text.startsWith(QStringLiteral("Загрузить можно только файл"))) << text.toStdString();
    // Same name, Cancel: nothing goes up.
    Server->ClearRequests();
    AnswerDialog(mrCancel, text);
    View->DropFiles({Local.path() + "/same.txt"});
    EXPECT_EQ(text, QStringLiteral("Файл \"same.txt\" уже есть в этой папке.\r\nПерезаписать?"));
    QTest::qWait(50);
    EXPECT_EQ(Count("PUT"), 0);
    // A real drop of a new file: uploaded, listed again, selected.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(Local.path() + "/new file.txt")});
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(QPoint(40, 40), all, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(View->Widget(), &enter);
    QDragMoveEvent move(QPoint(40, 40), all, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(View->Widget(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(40, 40), all, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(View->Widget(), &drop);
    ASSERT_TRUE(WaitUntil([&] { return Shown().contains(QStringLiteral("new file.txt")); }, 20000));
    EXPECT_TRUE(View->EntryButton(QStringLiteral("new file.txt"))->Has(dipSelected));
    EXPECT_TRUE(Server->Requests().contains(QStringLiteral("PUT /dav/pub/a/new%20file.txt")));
    QFile up(Share.path() + "/pub/a/new file.txt");
    ASSERT_TRUE(up.open(QIODevice::ReadOnly));
    EXPECT_EQ(up.readAll(), QByteArray("new"));
}

TEST_F(WebDavControlTest, CredentialsNeverGoInTheClear)
{
    struct TCase
    {
        const char *Name;
        bool Https;
        TTestDavAuth Auth;
        bool Lists;
    };
    const TCase cases[] = {
        {"digest over http", false, TTestDavAuth::Digest, true},
        {"basic over http is refused", false, TTestDavAuth::Basic, false},
        {"basic over https", true, TTestDavAuth::Basic, true},
        {"digest over https", true, TTestDavAuth::Digest, true},
    };
    for (const TCase &c : cases) {
        TTestDavOptions o;
        o.Https = c.Https;
        o.Auth = c.Auth;
        Serve(o);
        WriteFile(Share.path() + "/pub/a/" + c.Name + ".txt", "x");
        QString text;
        if (!c.Lists)
            AnswerDialog(mrOk, text);
        View->openLocalUrl(Root + "a/");
        if (c.Lists) {
            EXPECT_TRUE(WaitUntil([&] { return Shown().contains(QString::fromLatin1(c.Name) + ".txt"); }, 20000)) << c.Name;
        } else {
            ASSERT_TRUE(WaitUntil([&] { return !text.isEmpty(); }, 20000)) << c.Name;
            EXPECT_TRUE(text.endsWith(QStringLiteral("Ошибка 401 Unauthorized"))) << text.toStdString();
        }
        EXPECT_FALSE(Server->SawBasicOverHttp()) << c.Name;
        FForm.reset();
        Server.reset();
        SetUp();
    }
}

} // namespace

// The view against Debian's lighttpd with mod_webdav: the missing levels made (MKCOL), the
// listing (PROPFIND), a dropped file uploaded (PUT) and a file downloaded (GET), each as that
// server stores and answers them.
TEST_F(WebDavControlTest, WorksWithLighttpdsWebDav)
{
    QDir(Share.path()).mkpath(QStringLiteral("dav/pub/a"));
    WriteFile(Share.path() + "/dav/pub/a/report.txt", "отчёт");
    WriteFile(Local.path() + "/new file.txt", "new");
    const quint16 port = StartLighttpd();
    ASSERT_FALSE(HasFailure());
    Root = QStringLiteral("http://127.0.0.1:%1/dav/pub/").arg(port);
    auto roots = std::make_shared<TFileSysInfoCnt>();
    roots->reloadFromContent(QStringLiteral("<allow_root_folder>on</allow_root_folder><root_folder>") + Root +
                                 QStringLiteral("</root_folder>"),
                             QStringLiteral("\\\\canon\\pub\\"));
    SetFileSysInfo(roots);

    ASSERT_TRUE(OpenAndWait(QStringLiteral("webdav:FORCE?") + Root + QStringLiteral("a/Отдел 1/Иванов/"), QStringLiteral("../")));
    EXPECT_TRUE(QFileInfo(Share.path() + QStringLiteral("/dav/pub/a/Отдел 1/Иванов")).isDir());
    ASSERT_TRUE(OpenAndWait(Root + "a/", QStringLiteral("report.txt")));
    EXPECT_TRUE(Shown().contains(QStringLiteral("Отдел 1/"))) << Shown().join("|").toStdString();
    View->DropFiles({Local.path() + "/new file.txt"});
    ASSERT_TRUE(WaitUntil([&] { return Shown().contains(QStringLiteral("new file.txt")); }, 20000));
    QFile up(Share.path() + "/dav/pub/a/new file.txt");
    ASSERT_TRUE(up.open(QIODevice::ReadOnly));
    EXPECT_EQ(up.readAll(), QByteArray("new"));
    ClickEntry(QStringLiteral("report.txt"));
    const QString expected = Downloads.path() + "/report.txt";
    ASSERT_TRUE(WaitUntil([&] { std::lock_guard<std::mutex> g(Lock); return Opened.contains(expected); }, 20000));
    QFile down(expected);
    ASSERT_TRUE(down.open(QIODevice::ReadOnly));
    EXPECT_EQ(down.readAll(), QByteArray("отчёт"));
}

// Links that would climb out of the share however their dots and slashes are written, a
// listing (from a server behind lighttpd) naming entries outside the folder, on another host
// or in forms servers read differently, and a folder that redirects outside: nothing outside
// "/dav/pub/" reaches lighttpd, nothing is made there, the entries shown are the folder's own,
// and only the downloaded file goes to the desktop.
TEST_F(WebDavControlTest, HostileLinksListingsAndRedirectsReachNothingOutsideTheShareOnLighttpd)
{
    QDir(Share.path()).mkpath(QStringLiteral("dav/pub/a"));
    WriteFile(Share.path() + "/outside/secret.txt", "secret");
    const QStringList topBefore = QDir(Share.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    std::atomic<quint16> lighttpdPort{0};
    std::mutex behindLock;
    QStringList behindRequests;
    TTestHttpServer behind([&](const TTestHttpRequest &aRequest, TTestHttpResponse &aResponse) {
        {
            std::lock_guard<std::mutex> g(behindLock);
            behindRequests << QString::fromLatin1(aRequest.Method + ' ' + aRequest.Target);
        }
        const QByteArray here = "http://127.0.0.1:" + QByteArray::number(lighttpdPort.load());
        if (aRequest.Method == "PROPFIND" && aRequest.Target == "/dav/pub/evil/") {
            QByteArray responses;
            for (const QByteArray &href : {QByteArray("/dav/pub/evil/"), QByteArray("/dav/pub/evil/fine.txt"),
                                          QByteArray("/dav/pub/evil/moved/"), QByteArray("/dav/pub/../../outside/"),
                                          QByteArray("/dav/pub/evil/%2E%2E/%2E%2E/%2E%2E/outside/secret.txt"),
                                          QByteArray("/dav/pub/evil/..%2F..%2F..%2Foutside%2Fsecret.txt"),
                                          QByteArray("/dav/pub/evil/%C0%AE%C0%AE/"), here + "/outside/secret.txt",
                                          QByteArray("https://evil.example/dav/pub/evil/x.txt"), QByteArray("/dav/pub/a/")})
                responses += "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:getcontenttype>" +
                             (href.endsWith('/') ? "httpd/unix-directory" : "text/plain") +
                             "</D:getcontenttype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
            aResponse.Status = 207;
            aResponse.Reason = "Multi-Status";
            aResponse.AddHeader("Content-Type", "application/xml; charset=utf-8");
            aResponse.Body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">" + responses + "</D:multistatus>";
        } else if (aRequest.Target == "/dav/pub/evil/moved/") {
            aResponse.Status = 301;
            aResponse.Reason = "Moved Permanently";
            aResponse.AddHeader("Location", here + "/outside/");
        } else if (aRequest.Method == "GET" && aRequest.Target == "/dav/pub/evil/fine.txt") {
            aResponse.Body = "fine";
        } else {
            aResponse.Status = 404;
            aResponse.Reason = "Not Found";
        }
    });
    behind.Start();
    lighttpdPort = StartLighttpd(behind.Port());
    ASSERT_FALSE(HasFailure());
    Root = QStringLiteral("http://127.0.0.1:%1/dav/pub/").arg(lighttpdPort.load());
    auto roots = std::make_shared<TFileSysInfoCnt>();
    roots->reloadFromContent(QStringLiteral("<allow_root_folder>on</allow_root_folder><root_folder>") + Root +
                                 QStringLiteral("</root_folder>"),
                             QStringLiteral("\\\\canon\\pub\\"));
    SetFileSysInfo(roots);

    // Each link either says the folder lies outside the share (nothing asked) or lists the
    // share's root.
    struct TCase
    {
        const char *Name;
        QString Link;
        bool Refused;
    };
    const TCase cases[] = {
        {"encoded dots", "webdav:force?" + Root + "a/%2E%2E/%2E%2E/%2E%2E/outside/", true},
        {"plain dots", "webdav:force?" + Root + "a/../../../outside/", true},
        {"encoded dots in both cases", "webdav:force?" + Root + "a/%2e%2E/%2E%2e/%2e%2e/outside/", true},
        {"backslashes", "webdav:force?" + Root + "a\\..\\..\\..\\outside\\", true},
        {"encoded slashes", "webdav:force?" + Root + "a/..%2F..%2F..%2Foutside/", true},
        {"encoded backslashes", "webdav:force?" + Root + "a/..%5C..%5C..%5Coutside/", true},
        {"overlong dots", "webdav:force?" + Root + "a/%C0%AE%C0%AE/%C0%AE%C0%AE/%C0%AE%C0%AE/outside/", true},
        {"doubled slashes", "webdav:force?" + Root + "a//..//..//..//outside//", true},
        {"encoded slashes, listed", Root + "..%2F..%2Foutside/", true},
        {"encoded dots, listed", Root + "a/%2E%2E/%2E%2E/%2E%2E/outside/", false},
        {"encoded dots, selected", "webdav:select?" + Root + "a/%2E%2E/%2E%2E/%2E%2E/outside/secret.txt", false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QString text;
        const qsizetype listings = Captions.size();
        if (c.Refused)
            AnswerDialog(mrOk, text);
        View->openLocalUrl(c.Link);
        if (c.Refused) {
            ASSERT_TRUE(WaitUntil([&] { return !text.isEmpty(); }, 20000));
            EXPECT_TRUE(text.startsWith(DAV_NO_ACCESS_TEXT)) << text.toStdString();
        } else {
            ASSERT_TRUE(WaitUntil([&] { return Captions.size() > listings; }, 20000));
            EXPECT_EQ(Captions.last(), QStringLiteral("./dav/pub/"));
        }
    }

    // The listing behind lighttpd: only the folder's own entries.
    ASSERT_TRUE(OpenAndWait(Root + "evil/", QStringLiteral("fine.txt")));
    EXPECT_EQ(Shown(), (QStringList{"../", "moved/", "fine.txt"}));
    // A folder that redirects: the answer is the redirect, which fails.
    QString text;
    AnswerDialog(mrOk, text);
    ClickEntry(QStringLiteral("moved"));
    ASSERT_TRUE(WaitUntil([&] { return !text.isEmpty(); }, 20000));
    EXPECT_TRUE(text.startsWith(DAV_NO_ACCESS_TEXT + "\"" + Root + "evil/moved/\"\r\nОшибка 301")) << text.toStdString();
    // A file opens from the download, and only the download reaches the desktop.
    ClickEntry(QStringLiteral("fine.txt"));
    ASSERT_TRUE(WaitUntil([&] { std::lock_guard<std::mutex> g(Lock); return !Opened.isEmpty(); }, 20000));
    {
        std::lock_guard<std::mutex> g(Lock);
        EXPECT_EQ(Opened, QStringList{Downloads.path() + "/fine.txt"});
    }

    StopLighttpd();
    const QStringList requests = LighttpdRequests();
    EXPECT_TRUE(requests.contains("GET /dav/pub/evil/fine.txt")) << requests.join('\n').toStdString();
    for (const QString &request : requests)
        EXPECT_TRUE(DavInsideShare(request.section(QLatin1Char(' '), 1))) << request.toStdString();
    EXPECT_EQ(QDir(Share.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), topBefore);
    EXPECT_EQ(QDir(Share.path() + "/dav").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"pub"});
    EXPECT_EQ(QDir(Share.path() + "/outside").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"secret.txt"});
}
