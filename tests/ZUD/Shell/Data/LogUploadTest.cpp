// The log upload against the test server's administration host: the archive's files and
// names, the subject, the token on the address (and never in the log), the settings copy
// without the secrets an older version left in it, and the clear errors of a failed upload.
#include "ZUD/Shell/Data/LogUpload.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/UnitWinHTTP.h"
#include "ZUD/Shell/Data/MultipartFormDataEx.h"
#include "platform/IniFile.h"
#include "platform/ZipArchive.h"
#include "tests/support/TestUtil.h"

#include "TestServer.h"
#include "TestSignIn.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The rows take the three shapes of address: without a query the token follows "?", with one it
// follows "&", and an address that already has it comes back unchanged, so adding it twice does no
// harm.
TEST(LogUpload, TheTokenIsAddedOnceAndMaskedForTheLog)
{
    const QString token = LogUploadToken();
    // The length is checked apart from the pattern because "$" would also match before a trailing
    // line break; 32 characters leave no room for one.
    ASSERT_EQ(token.size(), 32);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(token).hasMatch());
    const struct
    {
        QString Url;
        QString Want;
    } cases[] = {
        {QStringLiteral("https://h/registry/user_logs.php"), QStringLiteral("https://h/registry/user_logs.php?token=") + token},
        {QStringLiteral("https://h/x.php?a=1"), QStringLiteral("https://h/x.php?a=1&token=") + token},
        {QStringLiteral("https://h/x.php?token=") + token, QStringLiteral("https://h/x.php?token=") + token},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AddLogUploadToken(c.Url), c.Want) << c.Url.toStdString();
        // Masking is tried on the expected address and not on the result above, so a failure in
        // adding the token does not blur this check. The parameter's name stays visible and only
        // its value turns into "***".
        EXPECT_FALSE(MaskLogUploadUrl(c.Want).contains(token));
        EXPECT_TRUE(MaskLogUploadUrl(c.Want).contains(QStringLiteral("token=***")));
    }
}

// GetStream writes the closing delimiter, and a later AddField has to take it off again. The
// expected bytes are spelled out in full because a receiver splits the body on exactly these
// delimiters and line breaks.
TEST(LogUpload, AMultipartBodyIsClosedOnceAndReopenedByANewPart)
{
    TMultipartFormDataEx form;
    form.AddField(QStringLiteral("subject"), QStringLiteral("x"));
    const QByteArray b = form.Boundary().toUtf8();
    const QByteArray one = "--" + b + "\r\nContent-Disposition: form-data; name=\"subject\"\r\n\r\nx\r\n--" + b + "--\r\n";
    EXPECT_EQ(form.GetStream().Bytes(), one);
    // The second call must give the same bytes: the body is closed already, and another closing
    // delimiter would spoil it.
    EXPECT_EQ(form.GetStream().Bytes(), one);
    form.AddField(QStringLiteral("b"), QStringLiteral("y"));
    // The closing line is "--", the boundary, "--" and CR LF, which is the boundary's length plus
    // 6 bytes. Cutting that off leaves the first part with its own line break, and the new part
    // starts right there.
    EXPECT_EQ(form.GetStream().Bytes(),
              one.left(one.size() - b.size() - 6) + "--" + b + "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\ny\r\n--" + b + "--\r\n");
    // The header has to name the boundary the body was built with, or the receiver cannot find the
    // parts.
    EXPECT_EQ(form.GetMimeTypeHeader(), QStringLiteral("multipart/form-data; boundary=") + form.Boundary());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^-------\\w+-Boundary--[0-9A-F]{16}$")).match(form.Boundary()).hasMatch())
        << form.Boundary().toStdString();
}

// A file part carries the name part of its path, its content type and its bytes untouched.
TEST(LogUpload, AFilePartIsWrittenByteForByte)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The length is given because of the zero byte inside: 4 + 2 + 4 + 1 + 3 + 1 = 15. Taken as a
    // plain C string the content would end after "next", and the test would miss a writer that
    // stops at a zero.
    const QByteArray content("line\r\nnext\0end\n", 15);
    const QString path = dir.filePath(QStringLiteral("Report.PDF"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(content), content.size());
    // Closed before AddFile opens the same path, so that the buffered bytes are on the disk by
    // then.
    f.close();
    TMultipartFormDataEx form;
    form.AddFile(QStringLiteral("file"), path);
    const QByteArray b = form.Boundary().toUtf8();
    // The extension is matched without regard to case, so ".PDF" gives application/pdf, while the
    // file name keeps its capitals. The folder of the path must not appear in the part.
    EXPECT_EQ(form.GetStream().Bytes(), "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"Report.PDF\"\r\n" +
                                            "Content-Type: application/pdf\r\n\r\n" + content + "\r\n--" + b + "--\r\n");
    // A file that cannot be read raises an exception instead of adding an empty part, so callers
    // of AddFile have to expect one.
    EXPECT_THROW(form.AddFile(QStringLiteral("file"), dir.filePath(QStringLiteral("missing.txt"))), std::exception);
}

namespace {
// One row of the content type table: the extension without its dot, then the type.
struct TMimeRow
{
    const char *Key;
    const char *Value;
};
// The rows are pulled in as text between these braces, so the include file must stay a plain list
// of initialisers that fit the two strings of TMimeRow.
const TMimeRow kMimeRows[] = {
#include "ZUD/Shell/Data/MimeTable.inc"
};
} // namespace

// The table is the public list's 988 rows in its order; of an extension listed twice the
// first row counts.
TEST(LogUpload, TheContentTypeTableIsThePublicListInItsOrder)
{
    ASSERT_EQ(std::size(kMimeRows), 988u);
    EXPECT_STREQ(kMimeRows[0].Key, "ez");
    EXPECT_STREQ(kMimeRows[0].Value, "application/andrew-inset");
    EXPECT_STREQ(kMimeRows[987].Key, "ice");
    EXPECT_STREQ(kMimeRows[987].Value, "x-conference/x-cooltalk");
    QMap<QString, int> groups;
    QMap<QString, int> seen;
    for (const TMimeRow &r : kMimeRows) {
        // Counts the rows by the part of the type before the slash, "image" for "image/png". A row
        // lost or mistyped somewhere in the middle shows up here, where the checks of the first
        // and last row would not see it.
        groups[QString::fromLatin1(r.Value).section(QLatin1Char('/'), 0, 0)]++;
        seen[QString::fromLatin1(r.Key)]++;
    }
    // The counts add up to the 988 rows: 729 + 67 + 59 + 58 + 47 + 19 + 6 + 2 + 1.
    const QMap<QString, int> wantGroups{{QStringLiteral("application"), 729}, {QStringLiteral("text"), 67},
                                        {QStringLiteral("image"), 59},       {QStringLiteral("video"), 58},
                                        {QStringLiteral("audio"), 47},       {QStringLiteral("model"), 19},
                                        {QStringLiteral("chemical"), 6},     {QStringLiteral("message"), 2},
                                        {QStringLiteral("x-conference"), 1}};
    EXPECT_EQ(groups, wantGroups);
    QStringList twice;
    // QMap walks its keys in sorted order, so the list of repeated extensions comes out
    // alphabetically wherever the rows stand in the table.
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        if (it.value() > 1)
            twice << it.key();
    EXPECT_EQ(twice, QStringList({QStringLiteral("class"), QStringLiteral("dmg"), QStringLiteral("iso"), QStringLiteral("lha"),
                                  QStringLiteral("lzh"), QStringLiteral("sub"), QStringLiteral("wmz")}));
    // Only the last extension of the file name counts: "a.b.log" is looked up as "log", and the
    // dot in the folder of "dir.d/noext" is no extension. Without an extension, or with an unknown
    // one, the type is application/octet-stream. The seven repeated extensions are all here to pin
    // down which of their rows wins.
    const std::pair<const char *, const char *> cases[] = {
        {"a/B.PDF", "application/pdf"},
        {"noext", "application/octet-stream"},
        {"dir.d/noext", "application/octet-stream"},
        {"x.class", "application/java-vm"},
        {"x.dmg", "application/octet-stream"},
        {"x.ISO", "application/octet-stream"},
        {"x.lha", "application/octet-stream"},
        {"x.lzh", "application/octet-stream"},
        {"x.wmz", "application/x-ms-wmz"},
        {"x.sub", "image/vnd.dvb.subtitle"},
        {"x.json", "application/json"},
        {"x.zip", "application/zip"},
        {"x.xml", "application/xml"},
        {"x.doc", "application/msword"},
        {"x.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"x.exe", "application/x-msdownload"},
        {"x.mp3", "audio/mpeg"},
        {"x.wav", "audio/x-wav"},
        {"x.jpg", "image/jpeg"},
        {"x.png", "image/png"},
        {"x.htm", "text/html"},
        {"x.html", "text/html"},
        {"x.txt", "text/plain"},
        {"a.b.log", "text/plain"},
        {"x.unknownext", "application/octet-stream"},
    };
    for (const auto &[name, type] : cases)
        EXPECT_EQ(MimeTypeOfFile(QString::fromLatin1(name)), QString::fromLatin1(type)) << name;
}

// A data folder with its main log and settings, and the test server's administration host,
// trusted by this test only.
class LogUploadService : public ::testing::Test
{
protected:
    // The data folder is redirected before anything asks for the settings file, so that the log,
    // the settings and the archive stay inside the temporary folder. The service has to run before
    // AdminHost is written, because its port is known only then.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
        QString error;
        ASSERT_TRUE(AcquireMainLog()->Open(FData + QStringLiteral("KYT-Center.log"), error, -1)) << error.toStdString();
        Log(QStringLiteral("a line of the main log"));
        ASSERT_TRUE(FService.Start(0));
        // The service answers 403 to a post with any other token, so it has to be told the one the
        // client will send.
        FService.SetLogUploadToken(LogUploadToken());
        // The uploads go over HTTPS to the service's own certificate, which the client would not
        // accept unless it is added here.
        SetWinHTTPTrustedCertificates(FService.CertificatePem());
        TIniFile ini(GetIniFileName());
        ini.WriteString(QStringLiteral("Connecting"), QStringLiteral("AdminHost"), QStringLiteral("127.0.0.1:%1").arg(FService.Port()));
        // What an older version left readable: it must not travel.
        ini.WriteString(QStringLiteral("Connecting"), QStringLiteral("ProxyPasswd"), QStringLiteral("proxy-secret"));
        // The planted values all contain the word "secret", so one search for that word in the
        // packed settings covers them together.
        ini.WriteString(QStringLiteral("Connecting"), QStringLiteral("ProxyLogin"), QStringLiteral("login-secret"));
        ini.WriteString(QStringLiteral("S-1-5-21"), QStringLiteral("SLast"), QStringLiteral("key-secret"));
        // An ordinary value that has to survive the blanking; the archive test looks for it.
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("ULast"), QStringLiteral("1001"));
    }
    // The certificates, the main log and the command line belong to the whole process and would
    // carry over into the next test. The log is released here because the fixture's members, the
    // temporary folder among them, are destroyed only after TearDown.
    void TearDown() override
    {
        SetWinHTTPTrustedCertificates({});
        ReleaseMainLog();
        SetCommandLineParams(QStringList());
    }
    QString LogText() const { return kyttest::ReadUtf16(FData + QStringLiteral("KYT-Center.log")); }

    QTemporaryDir FDir;
    QString FData;
    kyttest::TUserTable FUsers;
    // Declared after FUsers because members are built in the order of their declaration and the
    // service is built from the table.
    kyttest::TTestSignInService FService{FUsers};
};

// The whole path in one go: files of several kinds are put into the data folder, SendLogsToServer
// packs and posts them, and the archive the service received is unpacked and compared with what
// was planted.
TEST_F(LogUploadService, TheArchiveReachesTheAdministrationHostWithoutSecrets)
{
    // A side log of this data folder travels with the main log.
    const TLogClass vpn = LogClassOf<TVpnLogObject>();
    // A log of this class may be left from elsewhere in the process; it is dropped so that
    // AddClassLog opens a new one in this data folder.
    RemoveClassLog(vpn);
    // The guard removes the side log even when an ASSERT leaves the test early, and it does so
    // before TearDown and before the folder goes.
    const kyttest::TScopeExit dropVpn([vpn] { RemoveClassLog(vpn); });
    ASSERT_NE(AddClassLog(vpn, QStringLiteral("vpn.log"), -1), nullptr);
    Log(QStringLiteral("a line of the vpn log"), 0, vpn);
    // The VPN configuration travels without its keys.
    ASSERT_TRUE(QDir(FData).mkpath(QStringLiteral("g%1").arg(OneOrgBuildElementID)));
    QFile ovpn(FData + QStringLiteral("g%1/clientVPN.ovpn").arg(OneOrgBuildElementID));
    ASSERT_TRUE(ovpn.open(QIODevice::WriteOnly));
    // The <ca> block is public and has to stay, while <key> and <tls-auth> have to go. The line
    // after them shows that the text following a removed block is kept.
    ovpn.write("client\nremote vpn.example 1194\n<ca>\nPUBLIC-CA\n</ca>\n<key>\nkey-secret\n</key>\n<tls-auth>\ntls-secret\n</tls-auth>\nverb 3\n");
    ovpn.close();
    // The user's own settings come last, with their secret values blanked too.
    ASSERT_TRUE(QDir(FData).mkpath(QStringLiteral("1001")));
    TIniFile(FData + QStringLiteral("1001/profile.ini")).WriteString(QStringLiteral("Phone"), QStringLiteral("SipPassword"), QStringLiteral("sip-secret"));
    const QString url = LogUploadUrl();
    // The address comes from the AdminHost setting and carries no token yet; that is added on the
    // way out.
    EXPECT_EQ(url, QStringLiteral("https://127.0.0.1:%1/registry/user_logs.php").arg(FService.Port()));
    QString error;
    ASSERT_TRUE(SendLogsToServer(QStringLiteral("1001"), url, QStringLiteral("from login form"), error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    const QList<kyttest::TTestLogUpload> uploads = FService.LogUploads();
    ASSERT_EQ(uploads.size(), 1);
    const kyttest::TTestLogUpload &u = uploads[0];
    EXPECT_EQ(u.Subject, QStringLiteral("logs and configs from user 1001 r=from login form"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^logs_1001_\\d{15}\\.zip$")).match(u.FileName).hasMatch()) << u.FileName.toStdString();
    EXPECT_EQ(u.ContentType, QByteArray("application/x-zip-compressed"));
    std::vector<TZipEntry> entries;
    // The limit is 16 MiB; ReadZipArchive refuses an archive with an entry above it.
    ASSERT_TRUE(ReadZipArchive(u.Archive, 1 << 24, entries));
    QStringList names;
    QByteArray settings, log, vpnConfig, profile;
    for (const TZipEntry &e : entries) {
        names << e.Name;
        if (e.Name == QLatin1String("_profile.ini"))
            profile = e.Data;
        if (e.Name == QLatin1String("_kyt-center.ini"))
            settings = e.Data;
        if (e.Name == QLatin1String("_uc_KYT-Center.log"))
            log = e.Data;
        if (e.Name == QLatin1String("_clientVPN.ovpn"))
            vpnConfig = e.Data;
    }
    // Comparing the whole list pins the order and also shows that nothing else was packed. Logs
    // get the prefix "_uc_", the other files just "_".
    EXPECT_EQ(names, QStringList({QStringLiteral("_uc_KYT-Center.log"), QStringLiteral("_kyt-center.ini"), QStringLiteral("_clientVPN.ovpn"),
                                  QStringLiteral("_uc_vpn.log"), QStringLiteral("_profile.ini")}));
    EXPECT_TRUE(profile.contains("SipPassword=")) << profile.toStdString();
    EXPECT_FALSE(profile.contains("secret")) << profile.toStdString();
    // A removed block disappears with its tags and leaves no blank line behind.
    EXPECT_EQ(vpnConfig, QByteArray("client\nremote vpn.example 1194\n<ca>\nPUBLIC-CA\n</ca>\nverb 3\n"));
    // The secret keys stay with their values blanked.
    EXPECT_TRUE(settings.contains("ProxyPasswd=\n") || settings.contains("ProxyPasswd=\r\n")) << settings.toStdString();
    // Either kind of line break will do; what matters is that nothing stands between the "=" and
    // the end of the line.
    EXPECT_TRUE(settings.contains("ProxyLogin=\n") || settings.contains("ProxyLogin=\r\n")) << settings.toStdString();
    // The log is stored in UTF-16, so the bytes are read as 16-bit units, half as many as there
    // are bytes. A search for the plain text in the raw bytes would find nothing.
    EXPECT_TRUE(QString::fromUtf16(reinterpret_cast<const char16_t *>(log.constData()), log.size() / 2)
                    .contains(QStringLiteral("a line of the main log")));
    EXPECT_TRUE(settings.contains("ULast=1001"));
    EXPECT_TRUE(settings.contains("AdminHost="));
    EXPECT_FALSE(settings.contains("secret"));
    // Nothing is left behind in the data folder.
    EXPECT_TRUE(QDir(FData).entryList({QStringLiteral("logs_*"), QStringLiteral("_*")}, QDir::Files).isEmpty());
    // The token went on the address and stays out of the log.
    EXPECT_TRUE(FService.LastLogUploadQuery().contains(QStringLiteral("token=") + LogUploadToken()));
    EXPECT_FALSE(LogText().contains(LogUploadToken()));
}

// A deployment's own token in the settings file is the one that travels; without it the
// build's token does.
TEST_F(LogUploadService, TheSettingsFileMayGiveTheToken)
{
    // Read before the key is written: LogUploadToken looks at the settings file anew, so its
    // answer changes with the file below and returns to this value once the key is deleted.
    const QString builtIn = LogUploadToken();
    const QString own = QStringLiteral("0123456789abcdef0123456789abcdef");
    TIniFile(GetIniFileName()).WriteString(QStringLiteral("Connecting"), QStringLiteral("LogUploadToken"), own);
    EXPECT_EQ(LogUploadToken(), own);
    // The service must now expect the deployment's token, or it would refuse the upload with 403.
    FService.SetLogUploadToken(own);
    QString error;
    ASSERT_TRUE(SendLogsToServer(QStringLiteral("1001"), LogUploadUrl(), QString(), error)) << error.toStdString();
    EXPECT_TRUE(FService.LastLogUploadQuery().contains(QStringLiteral("token=") + own));
    EXPECT_FALSE(LogText().contains(own));
    const QList<kyttest::TTestLogUpload> uploads = FService.LogUploads();
    ASSERT_EQ(uploads.size(), 1);
    std::vector<TZipEntry> entries;
    ASSERT_TRUE(ReadZipArchive(uploads[0].Archive, 1 << 24, entries));
    // Without entries the loop below would pass without having checked anything.
    ASSERT_FALSE(entries.empty());
    for (const TZipEntry &e : entries)
        EXPECT_FALSE(e.Data.contains(own.toLatin1())) << e.Name.toStdString();
    TIniFile(GetIniFileName()).DeleteKey(QStringLiteral("Connecting"), QStringLiteral("LogUploadToken"));
    EXPECT_EQ(LogUploadToken(), builtIn);
    // If the two tokens were equal, the comparisons above would prove nothing.
    EXPECT_NE(builtIn, own);
}

// Every failure ends the attempt with a text that says why; the token never shows in it.
TEST_F(LogUploadService, AFailedUploadSaysWhy)
{
    // Taken before the loop, since the last case deletes the settings file that names the host.
    const QString url = LogUploadUrl();
    struct TCase
    {
        QString Url;
        int Status;
        QString ServerToken;
        bool RemoveIni;
        QString ErrorStart;
    };
    const QString token = LogUploadToken();
    // The third row keeps the status at 200 and still expects 403, because the service compares
    // the token for itself. The row that removes the settings file has to stay last, as nothing
    // puts the file back.
    const TCase cases[] = {
        {QString(), 200, token, false, QStringLiteral("SendLogsToServer: no path to connect")},
        {url, 500, token, false, QStringLiteral("error post code=500 text=")},
        {url, 200, QStringLiteral("another"), false, QStringLiteral("error post code=403 text=")},
        {url, 200, token, true, QStringLiteral("SendLogsToServer: no kyt center ini")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.ErrorStart.toStdString());
        FService.SetLogUploadStatus(c.Status);
        FService.SetLogUploadToken(c.ServerToken);
        // The file is deleted only in the row that asks for it: for the others the left side is
        // already true and remove is not called.
        ASSERT_TRUE(!c.RemoveIni || QFile::remove(GetIniFileName()));
        QString error;
        EXPECT_FALSE(SendLogsToServer(QStringLiteral("1001"), c.Url, QString(), error));
        // Only the beginning is compared, because after "text=" comes whatever reason the server
        // gave.
        EXPECT_TRUE(error.startsWith(c.ErrorStart)) << error.toStdString();
        EXPECT_FALSE(error.contains(LogUploadToken()));
    }
    // The service lists only the uploads it accepted, so the 500 and the 403 leave nothing here.
    EXPECT_TRUE(FService.LogUploads().isEmpty());
    // The archive is written to the data folder for the upload and has to be gone after a failure
    // as well.
    EXPECT_TRUE(QDir(FData).entryList({QStringLiteral("logs_*")}, QDir::Files).isEmpty());
}

// Only 200 is success: a 201 and a redirect (whose target answers 200) are failures with the
// status line's code and reason. The post carries the fixed browser identity.
TEST_F(LogUploadService, OnlyA200IsSuccess)
{
    // PostMultipartRequest is called directly here, past SendLogsToServer, so the token has to be
    // put on the address by hand.
    const QString url = AddLogUploadToken(LogUploadUrl());
    struct TCase
    {
        int Status;
        bool Ok;
        QString Error;
    };
    const TCase cases[] = {
        {200, true, QString()},
        {201, false, QStringLiteral("error post code=201 text=Created")},
        {302, false, QStringLiteral("error post code=302 text=Found")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Status);
        FService.SetLogUploadStatus(c.Status);
        TMultipartFormDataEx form;
        TMemoryStream file;
        file.WriteBytes("zip");
        form.AddFileFromStream(QStringLiteral("file"), QStringLiteral("logs_1_0.zip"), file, QStringLiteral("application/x-zip-compressed"));
        form.AddField(QStringLiteral("subject"), QStringLiteral("s"));
        TMemoryStream answer;
        // Filled beforehand to show that a success empties the text and does not merely leave it
        // alone.
        QString error = QStringLiteral("left from before");
        EXPECT_EQ(PostMultipartRequest(url, &form, &answer, error), c.Ok);
        EXPECT_EQ(error, c.Error);
    }
    const QList<kyttest::TTestLogUpload> uploads = FService.LogUploads();
    // Of the three posts only the one answered with 200 was kept, so a redirect that was followed
    // would show up as a second upload.
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads[0].UserAgent, QByteArray("Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:58.0) Gecko/20100101 Firefox/58.0"));
}

// A plain "http://" address is raised to HTTPS: neither the token nor the logs cross the
// network in the clear.
TEST_F(LogUploadService, APlainAddressIsRaisedToHttps)
{
    QString error;
    // The port is the one that speaks TLS, so the upload can succeed only if the scheme was
    // changed before connecting.
    ASSERT_TRUE(SendLogsToServer(QStringLiteral("7"), QStringLiteral("http://127.0.0.1:%1/registry/user_logs.php").arg(FService.Port()),
                                 QString(), error))
        << error.toStdString();
    ASSERT_EQ(FService.LogUploads().size(), 1);
    // No reason was passed, so the subject ends after the user and has no " r=" part.
    EXPECT_EQ(FService.LogUploads()[0].Subject, QStringLiteral("logs and configs from user 7"));
}

// A long upload reports its progress as the body goes out, up to the whole of it.
TEST_F(LogUploadService, ALongPostReportsItsProgress)
{
    TMultipartFormDataEx form;
    TMemoryStream big;
    // 3 MiB is enough for the body to go out in several blocks, which the check for at least two
    // reports relies on.
    big.WriteBytes(QByteArray(3 * 1024 * 1024, 'x'));
    form.AddFileFromStream(QStringLiteral("file"), QStringLiteral("logs_1_0.zip"), big, QStringLiteral("application/x-zip-compressed"));
    form.AddField(QStringLiteral("subject"), QStringLiteral("s"));
    std::vector<std::pair<Int64, Int64>> steps;
    TMemoryStream answer;
    QString error;
    ASSERT_TRUE(PostMultipartRequest(AddLogUploadToken(LogUploadUrl()), &form, &answer, error,
                                     [&steps](Int64 aSent, Int64 aTotal) { steps.emplace_back(aSent, aTotal); }))
        << error.toStdString();
    ASSERT_GE(steps.size(), 2u);
    // The last report covers the complete body, with the part headers, the subject field and the
    // closing delimiter, and so is more than the 3 MiB of the file.
    EXPECT_EQ(steps.back().first, form.GetStream().Size());
    for (size_t i = 1; i < steps.size(); ++i) {
        // The first number is the running sum of bytes sent, not the size of a block, and no
        // report repeats the one before.
        EXPECT_GT(steps[i].first, steps[i - 1].first);
        EXPECT_EQ(steps[i].second, form.GetStream().Size());
    }
}

TEST(LogUpload, SecretValuesAreBlankedAndVpnKeysLeftOut)
{
    // ULastID and ProxyPort look much like the secret keys beside them and must keep their values.
    // Line breaks stay as they came, CR LF or LF alone, and a text without secrets is returned
    // unchanged.
    const struct
    {
        QByteArray In;
        QByteArray Want;
    } settings[] = {
        {"[Main]\r\nULast=1001\r\n", "[Main]\r\nULast=1001\r\n"},
        {"[S-1]\r\nSLast=abc\r\nULastID=7\r\n", "[S-1]\r\nSLast=\r\nULastID=7\r\n"},
        {"ProxyLogin=u\nProxyPasswd=p\nProxyPort=8080\n", "ProxyLogin=\nProxyPasswd=\nProxyPort=8080\n"},
        {"DemoUserPassword=d\nLogUploadToken=t\nSomeSecret=s\n", "DemoUserPassword=\nLogUploadToken=\nSomeSecret=\n"},
    };
    for (const auto &c : settings)
        EXPECT_EQ(ScrubSettingsText(c.In), c.Want) << c.In.toStdString();
    // The client's <cert> goes together with the secret blocks, unlike the <ca> block, which the
    // upload test above expects to be kept.
    EXPECT_EQ(ScrubVpnConfigText("a\n<cert>\nC\n</cert>\n<secret>\nS\n</secret>\n<auth-user-pass>\nu\np\n</auth-user-pass>\nb\n"),
              QByteArray("a\nb\n"));
}

// The writer packs a source a block at a time into a file that every reader takes.
TEST(ZipArchive, TheWriterStreamsFilesIntoAnArchive)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // About 2 MB of changing digits, well below the 16 MiB limit used for reading back. The
    // largest product, 199999 * 7919 = 1583792081, still fits a 32-bit int.
    QByteArray large;
    for (int i = 0; i < 200000; ++i)
        large += QByteArray::number(i * 7919) + '\n';
    QFile source(dir.path() + QStringLiteral("/large.log"));
    ASSERT_TRUE(source.open(QIODevice::ReadWrite));
    source.write(large);
    // After the write the position is at the end of the file; it goes back so that the packer gets
    // the content from its first byte.
    source.seek(0);
    QFile out(dir.path() + QStringLiteral("/a.zip"));
    ASSERT_TRUE(out.open(QIODevice::ReadWrite));
    TZipWriter zip(out, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 6)));
    QString error;
    ASSERT_TRUE(zip.AddDevice(QStringLiteral("_uc_large.log"), source, error)) << error.toStdString();
    // An empty entry with a name outside ASCII: both the name and the absence of data have to
    // survive the round trip.
    ASSERT_TRUE(zip.AddData(QStringLiteral("пусто.ini"), QByteArray(), error));
    ASSERT_TRUE(zip.AddData(QStringLiteral("b.ini"), QByteArray("k=v\n"), error));
    ASSERT_TRUE(zip.Finish(error));
    // Finish closes the archive with its directory, which readers look for at the end of the file.
    // An entry added later is refused and does not raise the count.
    EXPECT_FALSE(zip.AddData(QStringLiteral("late"), QByteArray("x"), error));
    EXPECT_EQ(zip.Count(), 3);
    out.seek(0);
    const QByteArray archive = out.readAll();
    // The text uses only ten digits and the line feed, which need about 3.5 bits each instead of
    // 8. Packing to less than half is therefore within reach, while a merely stored copy would
    // fail.
    EXPECT_LT(archive.size(), large.size() / 2);
    std::vector<TZipEntry> back;
    ASSERT_TRUE(ReadZipArchive(archive, 1 << 24, back));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].Name, QStringLiteral("_uc_large.log"));
    EXPECT_EQ(back[0].Data, large);
    EXPECT_EQ(back[1].Name, QStringLiteral("пусто.ini"));
    EXPECT_TRUE(back[1].Data.isEmpty());
    EXPECT_EQ(back[2].Data, QByteArray("k=v\n"));
}

TEST(ZipArchive, WhatIsPackedReadsBackAndDamageIsRefused)
{
    const std::vector<TZipEntry> entries = {{QStringLiteral("a.txt"), QByteArray("hello hello hello")},
                                            {QStringLiteral("пусто.log"), QByteArray()},
                                            {QStringLiteral("b.bin"), QByteArray(100000, 'z')}};
    QByteArray archive;
    QString error;
    ASSERT_TRUE(MakeZipArchive(entries, QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30)), archive, error)) << error.toStdString();
    EXPECT_LT(archive.size(), 2000); // deflated
    std::vector<TZipEntry> back;
    // The limit of 1 MiB lies above the largest entry, whose 100000 bytes unpack without trouble;
    // the same archive is refused further down with a limit of 1000.
    ASSERT_TRUE(ReadZipArchive(archive, 1 << 20, back));
    ASSERT_EQ(back.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(back[i].Name, entries[i].Name);
        EXPECT_EQ(back[i].Data, entries[i].Data);
    }
    EXPECT_FALSE(ReadZipArchive(archive, 1000, back)); // an entry above the cap
    QByteArray damaged = archive;
    // The fixed part of an entry's header is 30 bytes and "a.txt" takes 5, so without an extra
    // field the packed data begins at byte 35 and byte 40 lies inside it. The XOR with 0x55
    // changes the byte whatever its value.
    damaged[40] = static_cast<char>(damaged[40] ^ 0x55);
    EXPECT_FALSE(ReadZipArchive(damaged, 1 << 20, back));
    // A refused archive hands over no entries at all, not even the ones left in the list by an
    // earlier successful read.
    EXPECT_TRUE(back.empty());
    // The record that ends a ZIP file is at least 22 bytes long, so losing 5 bytes leaves it
    // incomplete and the directory cannot be found.
    EXPECT_FALSE(ReadZipArchive(archive.left(archive.size() - 5), 1 << 20, back));
}

} // namespace
