// Catalogue receipt end to end: kyt-cli --catalog against the test server program's demo
// catalogue, and a client process killed (SIGKILL) in the middle of a receipt, whose next
// session ends with the same catalogue on disk as a client that was never interrupted.
#include "SDK/UnitDbBridges.h"

#include "TestCatalogStore.h"
#include "TestDemoData.h"
#include "TestDemoWeb.h"
#include "TestConsole.h"
#include "TestServer.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#if defined(KYT_CLI_PATH) && defined(KYT_TESTSERVER_PATH)

using namespace kyttest;

namespace {

// kyt-cli --catalog for demo user 1001 into aDataDir.
class TCatalogCli
{
public:
    // With aTempDir, the program's temporary folder (where its receipts go).
    TCatalogCli(quint16 aPort, const QString &aDataDir, const QString &aTempDir = QString())
    {
        if (!aTempDir.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("TMPDIR"), aTempDir);
            FProcess.setProcessEnvironment(env);
        }
        FProcess.start(QStringLiteral(KYT_CLI_PATH),
                       {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                        QString::number(aPort), QStringLiteral("--user"), QStringLiteral("1001"),
                        QStringLiteral("--password"), QStringLiteral("demo1001"), QStringLiteral("--data"), aDataDir,
                        QStringLiteral("--wait"), QStringLiteral("120"), QStringLiteral("--catalog")});
        FProcess.waitForStarted(10000);
    }
    ~TCatalogCli()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
    void KillHard()
    {
        ::kill(static_cast<pid_t>(FProcess.processId()), SIGKILL);
        FProcess.waitForFinished(10000);
    }
    // The catalog event once the program ended; empty when there was none.
    QJsonObject Finish()
    {
        if (!FProcess.waitForFinished(120000))
            return {};
        for (const QByteArray &line : FProcess.readAllStandardOutput().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QStringLiteral("event")).toString() == QStringLiteral("catalog"))
                return o;
        }
        return {};
    }
    int ExitCode() const { return FProcess.exitCode(); }

private:
    QProcess FProcess;
};

// The catalogue database of demo user 1001 under a data folder.
QString CatalogFile(const QString &aDataDir)
{
    return QDir(aDataDir).filePath(QStringLiteral("1001/DarvoCatalog.mdb"));
}

// Everything the catalogue database holds, rows in key order.
QString Dump(const QString &aDir)
{
    TADOSimpleBridge db(CatalogFile(aDir));
    if (!db.TryOpenDB(false))
        return QStringLiteral("cannot open");
    const QString elements = db.ExecuteGetOneStr(
        QStringLiteral("SELECT group_concat(r, '|') FROM (SELECT EL_CAT_ID || ':' || EL_ID || ':' || EL_NAME || ':' || "
                       "ifnull(EL_CONTENT, '') || ':' || EL_STATE AS r FROM ELEMENTS ORDER BY EL_CAT_ID, EL_ID)"),
        QString());
    const QString links = db.ExecuteGetOneStr(
        QStringLiteral("SELECT group_concat(r, '|') FROM (SELECT LINK_CAT_ID_1 || ':' || LINK_EL_ID_1 || '>' || "
                       "LINK_CAT_ID_2 || ':' || LINK_EL_ID_2 || ':' || LINK_TAG AS r FROM LINKS "
                       "ORDER BY LINK_CAT_ID_1, LINK_EL_ID_1, LINK_CAT_ID_2, LINK_EL_ID_2)"),
        QString());
    const QString ids = db.ExecuteGetOneStr(
        QStringLiteral("SELECT group_concat(r, '|') FROM (SELECT IM_TYPE || ':' || IM_SERID || ':' || IM_NUMID AS r "
                       "FROM INFOMSG ORDER BY IM_TYPE, IM_SERID)"),
        QString());
    // Users' contents carry the time they were received, which differs between two clients.
    QString stable = elements;
    stable.replace(QRegularExpression(QStringLiteral("<last_date_modified>\\d+</last_date_modified>")), QStringLiteral("<last_date_modified/>"));
    return stable + QStringLiteral("\n") + links + QStringLiteral("\n") + ids;
}

// aCount main-type messages, each an element of catalogue 2 linked to department 501.
void PostPeople(TKytTestServer &aServer, int aFirst, int aCount)
{
    for (int id = aFirst; id < aFirst + aCount; ++id)
        PostCatalogMessage(aServer, kCatalogMainType,
                           catbuild::Message({catbuild::ElementOp(1, id, 2, QStringLiteral("Сотрудник %1").arg(id),
                                                                  QStringLiteral("<descr>Сотрудник номер %1</descr>").arg(id)),
                                              catbuild::LinkOp(1, 501, 10, id, 2, 1)}));
}

} // namespace

TEST(CatalogReceiptE2E, CliReceivesTheDemoCatalogue)
{
    QProcess server;
    server.start(QStringLiteral(KYT_TESTSERVER_PATH), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--demo")});
    ASSERT_TRUE(server.waitForStarted(10000) && server.waitForReadyRead(10000));
    const QByteArray line = server.readLine().trimmed();
    const quint16 port = static_cast<quint16>(line.mid(line.lastIndexOf(':') + 1).toUInt());
    QTemporaryDir data;
    {
        TCatalogCli cli(port, data.path());
        const QJsonObject ev = cli.Finish();
        // The demo's catalogue, its web-site settings, which point the log upload at it, the
        // organisation with its channels and options, and the elements that name the demo's
        // web addresses (its service and its home page and shared-folder settings).
        EXPECT_EQ(ev.value(QStringLiteral("elements")).toInt(),
                  kDemoCatalogElements + 1 + kDemoDataCatalogElements + kDemoWebCatalogElements);
        EXPECT_EQ(cli.ExitCode(), 0);
    }
    EXPECT_TRUE(Dump(data.path()).contains(QStringLiteral("<logs_url>https://127.0.0.1:")));
    EXPECT_TRUE(Dump(data.path()).contains(QStringLiteral("2:1002:Петрова Мария Сергеевна")));
    server.kill();
    server.waitForFinished(5000);
}

// The organisation's web-site settings: stored as the settings element, changed in place.
TEST(CatalogReceiptE2E, TheWebSiteSettingsElementIsReceivedAndChangedInPlace)
{
    TKytTestServer server;
    AddDemoUsers(server.Users());
    AddDemoCatalog(server);
    ASSERT_TRUE(SetRealtyUrls(server, QStringLiteral("https://darvonet.ru/?area=darvo"), QStringLiteral("https://intra.example/")));
    ASSERT_TRUE(server.Start());
    QTemporaryDir data;
    {
        TCatalogCli cli(server.Port(), data.path());
        EXPECT_EQ(cli.Finish().value(QStringLiteral("elements")).toInt(), kDemoCatalogElements + 1);
    }
    const QString first = Dump(data.path());
    EXPECT_TRUE(first.contains(QStringLiteral("7:950:REALTY_URLS:")));
    EXPECT_TRUE(first.contains(QStringLiteral("<darvourl>https://darvonet.ru/?area=darvo</darvourl>")));
    EXPECT_TRUE(first.contains(QStringLiteral("<intraportalmain>https://intra.example/</intraportalmain>")));
    ASSERT_TRUE(SetRealtyUrls(server, QString()));
    {
        TCatalogCli cli(server.Port(), data.path());
        cli.Finish();
    }
    const QString second = Dump(data.path());
    EXPECT_TRUE(second.contains(QStringLiteral("<darvourl></darvourl>")));
    EXPECT_EQ(second.count(QStringLiteral("7:950:")), 1);
    server.Stop();
}

TEST(CatalogReceiptE2E, KilledMidReceiptEndsLikeAnUninterruptedClient)
{
    TKytTestServer server;
    AddDemoUsers(server.Users());
    AddDemoCatalog(server);
    PostPeople(server, 10000, 300);
    // Small chunks: each one waits for the client's acknowledgement, so a receipt lasts.
    server.SetChunking(256);
    ASSERT_TRUE(server.Start());
    QTemporaryDir interrupted;
    {
        TCatalogCli first(server.Port(), interrupted.path());
        EXPECT_EQ(first.Finish().value(QStringLiteral("elements")).toInt(), kDemoCatalogElements + 300);
    }

    PostPeople(server, 20000, 1500);
    QTemporaryDir temp;
    auto receiptFiles = [&] { return QDir(temp.path()).entryList({QStringLiteral("kyt-receipt-*")}, QDir::Files); };
    {
        const int index = server.SessionCount();
        TCatalogCli killed(server.Port(), interrupted.path(), temp.path());
        auto session = server.Session(index, 20000);
        ASSERT_TRUE(session);
        // Half the new messages on their way: about 200 bytes each, 256 per chunk.
        ASSERT_TRUE(session->WaitFor([](const TTestSession &s) { return s.ChunkAcks() >= 600; }, 120000));
        killed.KillHard();
    }
    // The killed receipt left its file behind.
    EXPECT_EQ(receiptFiles().size(), 1);
    // Killed before its batch was stored: the folder holds the first receipt only.
    {
        TADOSimpleBridge db(CatalogFile(interrupted.path()));
        ASSERT_TRUE(db.TryOpenDB(false));
        EXPECT_EQ(db.ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM ELEMENTS"), -1), kDemoCatalogElements + 300);
    }
    {
        TCatalogCli resumed(server.Port(), interrupted.path(), temp.path());
        EXPECT_EQ(resumed.Finish().value(QStringLiteral("elements")).toInt(), kDemoCatalogElements + 1800);
    }
    // The next run removed it before its own receipt, and its own went with the receipt.
    EXPECT_TRUE(receiptFiles().isEmpty()) << receiptFiles().join(QLatin1Char(' ')).toStdString();

    QTemporaryDir clean;
    {
        TCatalogCli whole(server.Port(), clean.path());
        EXPECT_EQ(whole.Finish().value(QStringLiteral("elements")).toInt(), kDemoCatalogElements + 1800);
    }
    const QString expected = Dump(clean.path());
    EXPECT_EQ(Dump(interrupted.path()), expected);
    EXPECT_TRUE(expected.contains(QStringLiteral("2:21499:Сотрудник 21499")));
    server.Stop();
}

#endif
