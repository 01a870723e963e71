/*
 * Gives the demo users their web side: it fills the search catalogue, sets the sign-in service's
 * prepared replies and page handler, offers an update package and runs a WebDAV server over a
 * folder of files. Start does this in a fixed order and posts the two catalogue elements that name
 * addresses last, because the WebDAV address is known only once that server runs. Page requests
 * then arrive at HandlePage through the handler Start sets. The server, the web service and the
 * catalogue are borrowed by reference, so they must outlive the TDemoWeb that uses them.
 */
#include "TestDemoWeb.h"

#include "TestCatalogStore.h"
#include "TestServer.h"
#include "TestSignIn.h"
#include "TestWebCatalog.h"
#include "platform/ZipArchive.h"
#include "tools/testdav/TestDavServer.h"
#include "tools/testhttps/TestHttpServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kyttest {

namespace {

// A page of the demo's web service: a title and a body of simple HTML.
QByteArray DemoWebPage(const QString &aTitle, const QString &aBody)
{
    // Both values go in with one arg call, which fills the places in a single pass: a "%1" inside
    // the body stays as it is. Neither value is escaped, so the title must hold no markup of its
    // own, while the body is meant to be HTML.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>"
                          "<style>body{font-family:sans-serif;margin:24px;color:#333}h1{color:#657998}"
                          "li{margin:6px 0}</style></head><body><h1>%1</h1>%2</body></html>")
        .arg(aTitle, aBody)
        .toUtf8();
}

// The demo's files in the shared folder, laid out as the program names its folders: the
// organisation's in "Файлы", each demo user's own folder (by his element code; the program
// makes his incoming folder in it) and the folder of each two of them in "Пользователи".
void DemoWebFillFiles(const QString &aFolder)
{
    // Names are relative to the served folder and, like the texts, UTF-8 bytes. Two kinds of
    // folder stand under "Пользователи": the bare code is a user's own, and the code with a "c"
    // after it holds the folders shared with others.
    const std::pair<const char *, const char *> files[] = {
        {"public/Файлы/Прайс-лист.txt", "Бумага А4, 500 листов: 450 руб.\nКартридж: 3200 руб.\n"},
        {"public/Файлы/Регламенты/Отпуска.txt", "График отпусков согласуется до конца месяца.\n"},
        {"public/Файлы/Отчёты/Итоги квартала.txt", "Выручка выросла на 12 %.\n"},
        {"public/Пользователи/281000001001/План на неделю.txt", "Позвонить ООО Альфа, подготовить предложение.\n"},
        {"public/Пользователи/281000001001c/281000001002/Договор с Альфой.txt", "Проект договора с ООО Альфа.\n"},
    };
    for (const auto &[name, text] : files) {
        const QString path = QDir(aFolder).filePath(QString::fromUtf8(name));
        // A file that is already there is left alone, so what a demo user changed in it outlives a
        // restart. A deleted one comes back with its first text.
        if (QFile::exists(path))
            continue;
        // Opening a file for writing does not make its parent folders, so they are made first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    }
    const QStringList people{QStringLiteral("281000001001"), QStringLiteral("281000001002"), QStringLiteral("281000001003")};
    const QDir users(QDir(aFolder).filePath(QStringLiteral("public/Пользователи")));
    for (const QString &code : people) {
        users.mkpath(code);
        // The string comparison picks each pair once and skips a user paired with himself. The
        // codes are equally long, so it follows their numeric order: three people give 1001c/1002,
        // 1001c/1003 and 1002c/1003, and no 1002c/1001.
        for (const QString &other : people)
            if (code < other)
                users.mkpath(code + QStringLiteral("c/") + other);
    }
}

// Posts a catalogue line whose content names addresses of this run: once it is stored as it
// is, nothing; otherwise the line an earlier run posted for the element (its marker) goes and
// this one is posted.
void DemoWebPostElement(TKytTestServer &aServer, const QString &aRef, const QString &aLine)
{
    // The marker is part of the posted content, so a later run can find its line by the element
    // alone, whatever addresses the line held. For the service it reads
    // "<demo_address_of>4:703</demo_address_of>".
    const QByteArray marker = (QStringLiteral("<demo_address_of>") + aRef + QStringLiteral("</demo_address_of>")).toUtf8();
    const QString line = aLine + QString::fromUtf8(marker);
    // Only what follows the first "|" is compared with the stored content; the words before it
    // tell the loader which element to make. The marker ends the line, so it is part of the tail
    // too.
    const QByteArray tail = line.mid(line.indexOf(QLatin1Char('|')) + 1).trimmed().toUtf8();
    bool current = false;
    // The callback answers true for a message that is to go. Content without this element's marker
    // is kept, so the other elements in the same store are not touched.
    aServer.Store().RemoveShortMessages(kCatalogMainType, [&](const TStoredMessage &m) {
        if (!m.Content.contains(marker))
            return false;
        // The first message with exactly this tail stays. A second copy of it falls through and
        // goes like an outdated one, so at most one line per marker is left.
        if (m.Content.endsWith(tail) && !current) {
            current = true;
            return false;
        }
        return true;
    });
    // An unchanged line is not posted again, so a restart at the same addresses adds no new
    // message to a kept state.
    if (current)
        return;
    QString error;
    LoadCatalogText(aServer, line + QLatin1Char('\n'), error);
}

} // namespace

QString DemoHomePageJson(const QString &aBase)
{
    // One address: the home page shows its tile and the usual ones beside it; the service
    // is a link of the main menu.
    // The service by the web client's own address of an application (its code, "/app"):
    // the program opens it in its main window.
    const QJsonArray menu{QJsonObject{{QStringLiteral("name"), QStringLiteral("Заявки")},
                                      {QStringLiteral("href"), aBase + QStringLiteral("/288000000703/app")},
                                      {QStringLiteral("show"), QStringLiteral("authorized")}}};
    // The compact form has no line breaks, which keeps the JSON within its one catalogue line.
    // QJsonObject orders its keys itself, so equal addresses give equal text and
    // DemoWebPostElement can recognise the line as unchanged.
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("use_homepage"), true},
                                                       {QStringLiteral("homepage_title"), QStringLiteral("ООО «Демо»")},
                                                       {QStringLiteral("homepage_type"), QStringLiteral("url")},
                                                       {QStringLiteral("homepage_url"), aBase + QStringLiteral("/portal")},
                                                       {QStringLiteral("menu_extra_links"), menu}})
                                 .toJson(QJsonDocument::Compact));
}

// Nothing is set up here, because the port in BaseUrl has a meaning only once the sign-in service
// listens. That work waits for Start.
TDemoWeb::TDemoWeb(TKytTestServer &aServer, TTestSignInService &aWeb, TTestWebCatalog &aCatalog)
    : FServer(aServer), FWeb(aWeb), FCatalog(aCatalog)
{
}

// Defined here, where TTestDavServer is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
TDemoWeb::~TDemoWeb()
{
    Stop();
}

QString TDemoWeb::BaseUrl() const
{
    // The port is asked for at each call and not kept, so the address follows the service.
    return QStringLiteral("https://127.0.0.1:%1").arg(FWeb.Port());
}

QString TDemoWeb::DavRootUrl() const
{
    // Empty until Start has made the WebDAV server, and again after it failed to start. Stop keeps
    // the object, so the address can still be read afterwards.
    return FDav ? FDav->RootUrl() + QStringLiteral("public/") : QString();
}

QByteArray TDemoWeb::CertificatesPem() const
{
    // PEM blocks may simply follow one another in one text. Before the WebDAV server exists the
    // result holds the web service's certificate alone, so a client should fetch it after Start.
    return FWeb.CertificatePem() + (FDav ? FDav->CertificatePem() : QByteArray());
}

QByteArray TDemoWeb::UpdatePublicKeyPem() const
{
    return FWeb.AppUpdatePublicKeyPem();
}

// A failing step returns false with aError set, but what was already given to FWeb and FCatalog by
// then stays there.
bool TDemoWeb::Start(const QString &aFilesDir, QString &aError)
{
    const QString base = BaseUrl();
    // The organisation tree and the search; the channels and the service are found too.
    AddDemoWebCatalog(FCatalog);
    // The web side names an element by a long code ending in its number: 4:1 is 288000000001 here
    // and 4:703 is 288000000703. The last field but one says what it is shown as.
    FCatalog.AddSubject({QStringLiteral("288000000001"), QStringLiteral("ООО «Демо»"), QStringLiteral("company"), QString()});
    FCatalog.AddSubject({QStringLiteral("288000000701"), QStringLiteral("Новости «Демо»"), QStringLiteral("group"), QString()});
    FCatalog.AddSubject({QStringLiteral("288000000702"), QStringLiteral("Спорт и отдых"), QStringLiteral("group"), QString()});
    FCatalog.AddSubject({QStringLiteral("288000000703"), QStringLiteral("Заявки"), QStringLiteral("application"), QString()});
    // The store is read when the search asks, not now, so messages sent after the start are found
    // too. Only the three demo users' messages are offered.
    FCatalog.SetMessageSource([this] { return SolrMessagesOf(FServer.Store(), {1001u, 1002u, 1003u}); });
    FWeb.SetWebCatalog(&FCatalog);

    // Who may post what, and the settings pages.
    FWeb.SetChannelActionsReply(QStringLiteral("288000000001"), R"({"actions":["post","news"],"role":"officer"})");
    FWeb.SetChannelActionsReply(QStringLiteral("288000000701"), R"({"actions":["post","post_important","news"],"role":"owner"})");
    FWeb.SetChannelActionsReply(QStringLiteral("288000000702"), R"({"actions":["post"],"role":"member"})");
    // Capturing base by reference holds because the lambda is used only within this method, while
    // base is alive. The reply it builds is stored as finished text.
    const auto settings = [&base](const QString &aPath) {
        return QJsonDocument(QJsonObject{{QStringLiteral("result"), true}, {QStringLiteral("settings_href"), base + aPath}})
            .toJson(QJsonDocument::Compact);
    };
    // These keys are plain element numbers and not the long codes used above: group "1" is the
    // organisation 4:1 and group "701" the channel 4:701. The query in each address is dropped
    // again by HandlePage.
    FWeb.SetCanManageReply(QStringLiteral("user"), QStringLiteral("1001"), settings(QStringLiteral("/settings/profile?user=1001")));
    FWeb.SetCanManageReply(QStringLiteral("group"), QStringLiteral("1"), settings(QStringLiteral("/settings/org")));
    FWeb.SetCanManageReply(QStringLiteral("group"), QStringLiteral("701"), settings(QStringLiteral("/settings/channel?id=701")));
    // The handler captures this object, so the web service must serve no more pages once the
    // object is gone.
    FWeb.SetPageHandler([this](const TTestHttpRequest &aRequest, TTestHttpResponse &aResponse) { return HandlePage(aRequest, aResponse); });

    // An update of the program: its package holds a note and nothing else.
    QByteArray package;
    if (!MakeZipArchive({{QStringLiteral("DEMO-UPDATE.txt"),
                          QStringLiteral("Пакет обновления демонстрационного сервера: программа не изменена.\n").toUtf8()}},
                        QDateTime::currentDateTime(), package, aError))
        return false;
    FWeb.OfferAppUpdate(QStringLiteral("1.0.0.65535"), QStringLiteral("normal"), package);

    // The shared folders on WebDAV.
    if (!QDir().mkpath(aFilesDir)) {
        aError = QStringLiteral("cannot make the folder %1").arg(aFilesDir);
        return false;
    }
    DemoWebFillFiles(aFilesDir);
    TTestDavOptions dav;
    dav.Folder = aFilesDir;
    dav.Https = true;
    // The object is made before it starts, so a failed start has to drop it again: DavRootUrl and
    // CertificatesPem take a set FDav to mean that a server is there.
    FDav = std::make_unique<TTestDavServer>(dav);
    try {
        FDav->Start(0);
    } catch (const std::exception &e) {
        aError = QStringLiteral("WebDAV: ") + QString::fromUtf8(e.what());
        FDav.reset();
        return false;
    }
    // Must come after the WebDAV start, since one of the two lines holds DavRootUrl, which would
    // be empty before.
    PostAddressElements();
    return true;
}

// Does nothing if there is no WebDAV server. The destructor calls it again after an explicit call,
// so FDav->Stop may run twice.
void TDemoWeb::Stop()
{
    if (FDav)
        FDav->Stop();
}

void TDemoWeb::PostAddressElements()
{
    const QString base = BaseUrl();
    DemoWebPostElement(FServer, QStringLiteral("4:703"),
                       QStringLiteral("el 4 703 Заявки | <is_app>true</is_app><app_url>%1/apps/requests</app_url>"
                                      "<darvo_parent_group>4:1</darvo_parent_group>")
                           .arg(base));
    // Shared folders: the canonical root of the demo and WebDAV as its only way in.
    DemoWebPostElement(FServer, QStringLiteral("7:951"),
                       QStringLiteral("cat 7 Настройки\nel 7 951 DARVO_SETTINGS | <KYT_SETTINGS_TYPE>DARVO_SETTINGS</KYT_SETTINGS_TYPE>"
                                      "<allow_root_folder>on</allow_root_folder><root_prefix>\\\\demo-files\\public\\</root_prefix>"
                                      "<root_folder></root_folder><alter_name_count>1</alter_name_count>"
                                      "<alter_name_0>%1</alter_name_0><HOMEPAGE_JSON>%2</HOMEPAGE_JSON>")
                           .arg(DavRootUrl(), DemoHomePageJson(base)));
}

bool TDemoWeb::HandlePage(const TTestHttpRequest &aRequest, TTestHttpResponse &aResponse) const
{
    // False leaves the request to the caller, and aResponse has not been touched on any path that
    // returns it.
    if (aRequest.Method != "GET")
        return false;
    // Only the path chooses the page: "/settings/profile?user=1001" is matched as
    // "/settings/profile". The match is exact, so "/portal/" with a slash at the end is not the
    // portal.
    const qsizetype q = aRequest.Target.indexOf('?');
    const QByteArray path = q < 0 ? aRequest.Target : aRequest.Target.left(q);
    QByteArray body;
    if (path == "/portal") {
        body = DemoWebPage(QStringLiteral("Портал ООО «Демо»"),
                           QStringLiteral("<p>Добро пожаловать на портал организации.</p><ul>"
                                          "<li>Собрание в пятницу в 16:00</li><li>Новый прайс-лист в общей папке</li>"
                                          "<li>График отпусков: до конца месяца</li></ul>"
                                          // The page says which it is to the program's browser.
                                          "<script>console.log('{\"page\":\"portal\"}');</script>"));
    } else if (path == "/apps/requests") {
        body = DemoWebPage(QStringLiteral("Заявки"),
                           QStringLiteral("<p>Сервис заявок организации.</p><table border=\"1\" cellpadding=\"4\">"
                                          "<tr><th>№</th><th>Заявка</th><th>Состояние</th></tr>"
                                          "<tr><td>17</td><td>Картриджи для принтера</td><td>В работе</td></tr>"
                                          "<tr><td>18</td><td>Пропуск для гостя</td><td>Выполнена</td></tr></table>"
                                          "<script>console.log('{\"page\":\"requests\"}');</script>"));
    } else if (path == "/settings/profile") {
        body = DemoWebPage(QStringLiteral("Настройки профиля"), QStringLiteral("<p>Имя, должность и фотография профиля.</p>"));
    } else if (path == "/settings/org") {
        body = DemoWebPage(QStringLiteral("Настройки организации"), QStringLiteral("<p>Отделы, сотрудники и каналы организации.</p>"));
    } else if (path == "/settings/channel") {
        body = DemoWebPage(QStringLiteral("Настройки канала"), QStringLiteral("<p>Название, описание и права канала.</p>"));
    } else if (path == "/create/company") {
        body = DemoWebPage(QStringLiteral("Создание организации"),
                           QStringLiteral("<p>Название организации, её форма и адрес. В демонстрации организация не "
                                          "создаётся.</p><script>console.log('{\"page\":\"create-company\"}');</script>"));
    } else if (path == "/create/channel") {
        body = DemoWebPage(QStringLiteral("Создание сообщества"),
                           QStringLiteral("<p>Название сообщества, описание и участники. В демонстрации сообщество не "
                                          "создаётся.</p><script>console.log('{\"page\":\"create-community\"}');</script>"));
    } else if (path == "/feeds/create/org-channel" || path == "/feeds/create/com-channel") {
        // Channels of an organisation and of a community have an address each but share this page.
        body = DemoWebPage(QStringLiteral("Создание канала"),
                           QStringLiteral("<p>Название канала и кто в нём пишет. В демонстрации канал не создаётся.</p>"
                                          "<script>console.log('{\"page\":\"create-channel\"}');</script>"));
    } else {
        return false;
    }
    // The charset has to agree with DemoWebPage, which returns UTF-8.
    aResponse.AddHeader("Content-Type", "text/html; charset=utf-8");
    aResponse.Body = body;
    return true;
}

} // namespace kyttest
