/*
 * Tests how a reload turns settings into server connections and proxy options. Each test writes
 * ini files into a temporary directory, calls Reload, and compares the resulting host:port list,
 * the automatic-servers flag or the process-wide proxy info. The servers come from the user's
 * list, the organisation's published list or a default file, depending on a switch and on what is
 * published. The proxy password takes its own path: a clear one is moved from the settings file
 * into the encrypted keeper, and later reloads fetch it from there.
 */
#include "ZUD/Shell/Data/ServerList.h"

#include "TCPClient/ClientContainer.h"
#include "TCPClient/IdBaseClient.h"
#include "ZUD/Shell/Data/SecretStore.h"
#include "platform/IniFile.h"
#include "tests/ZUD/Shell/Data/ShellTestUtil.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ServerList : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QString Ini() const { return FDir.filePath(QStringLiteral("kyt-center.ini")); }
    void Write(const QString &aName, const QByteArray &aText) { kyttest::WriteAll(FDir.filePath(aName), aText); }
    // host:port of every connection made.
    QStringList Reload(bool &aAutoSet, const QString &aAutomatic = QString())
    {
        // The flag is an output: the reload reports through it whether automatic servers are on.
        ReloadServerListFromContent(FSession, aAutomatic, aAutoSet, Ini());
        QStringList servers;
        for (int i = 0; i < FSession.Count(); ++i)
            servers << QStringLiteral("%1:%2").arg(FSession.GetClientByIndex(i)->Host()).arg(FSession.GetClientByIndex(i)->Port());
        return servers;
    }
    QTemporaryDir FDir;
    TClientContainer FSession;
    // The proxy info is global, so it is captured before the test body runs. It must be declared
    // before FRestoreProxy: members are destroyed in reverse order, and the restoring lambda still
    // reads this copy.
    const TProxyInfo FProxyBefore = GetProxyInfo();
    const kyttest::TScopeExit FRestoreProxy{[this] { SetProxyInfo(FProxyBefore); }};
};

// The organisation's published list: its second server's port cannot be read.
const QString kAutomatic = QStringLiteral("<Count>3</Count><ip_1>auto1.example</ip_1><port_1>7000</port_1><name_1>One</name_1>"
                                          "<ip_2>auto2.example</ip_2><port_2>x</port_2><name_2>Two</name_2>"
                                          "<ip_3>auto3.example</ip_3><port_3>7003</port_3><name_3>Three</name_3>");

// Three servers are declared but one is usable: the second is switched off by Server_2_Actual=0
// and the third has port 0. Only a.example:5577 is expected to get a connection.
const QByteArray kUserList = "[KYT_Servers]\r\nServersNumber=3\r\n"
                             "Server_1_Host=a.example\r\nServer_1_Port=5577\r\n"
                             "Server_2_Host=b.example\r\nServer_2_Port=5578\r\nServer_2_Actual=0\r\n"
                             "Server_3_Host=c.example\r\nServer_3_Port=0\r\n";

// Which of the three lists a reload uses: the user's (automatic servers off), the
// organisation's (on, and published), the default file's (on, and nothing published); a
// published list whose "Count" is not a number gives no servers at all.
TEST_F(ServerList, TheThreeListsAreChosenByTheSwitchAndWhatIsPublished)
{
    struct TCase
    {
        const char *Switch; // the "KYT_Settings" section, or none
        QString Automatic;
        QStringList Servers;
        const char *LogLine;
    };
    const QStringList user{QStringLiteral("a.example:5577")};
    // The unreadable port drops server 2 alone; server 3 is still read after it.
    const QStringList automatic{QStringLiteral("auto1.example:7000"), QStringLiteral("auto3.example:7003")};
    const QStringList defaults{QStringLiteral("d.example:1")};
    // The logged number is the declared count, not the connections made: the user's list logs 3
    // and yields one. An empty switch line counts as on. In the last two rows a published list
    // without a numeric Count, whether "three" or absent, gives no servers and does not fall back
    // to the default file.
    const TCase cases[] = {
        {"AutoSetKytServers=0", QString(), user, "Применяем пользовательские настройки серверов. Количество 3"},
        {"AutoSetKytServers=0", kAutomatic, user, "Применяем пользовательские настройки серверов. Количество 3"},
        {"AutoSetKytServers=1", kAutomatic, automatic, "Применяем автоматические настройки серверов. Количество 3"},
        {"", kAutomatic, automatic, "Применяем автоматические настройки серверов. Количество 3"},
        {"AutoSetKytServers=1", QString(), defaults, "Применяем общие настройки серверов по умолчанию. Количество 1"},
        {"AutoSetKytServers=1", QStringLiteral("<Count>three</Count><ip_1>x</ip_1><port_1>1</port_1>"), QStringList(),
         "\"Count\" of KYT_SERVERS is not a number, no server is used"},
        {"AutoSetKytServers=1", QStringLiteral("<ip_1>x</ip_1>"), QStringList(), "\"Count\" of KYT_SERVERS is not a number, no server is used"},
    };
    // Present for every row, so the rows expecting other servers also show that the default list
    // did not slip in.
    Write(QStringLiteral("common_connect.ini"), "[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=d.example\r\nServer_1_Port=1\r\n");
    for (const TCase &c : cases) {
        shelltest::TLogFile log;
        Write(QStringLiteral("kyt-center.ini"), kUserList + "[KYT_Settings]\r\n" + c.Switch + "\r\n");
        bool autoSet = false;
        EXPECT_EQ(Reload(autoSet, c.Automatic), c.Servers) << c.Switch << " " << c.Automatic.toStdString();
        // Only the explicit 0 turns the flag off; the row without a switch expects true.
        EXPECT_EQ(autoSet, QByteArray(c.Switch) != "AutoSetKytServers=0") << c.Switch;
        EXPECT_TRUE(log.Text().contains(QString::fromUtf8(c.LogLine))) << c.LogLine << "\n" << log.Text().toStdString();
    }
}

TEST_F(ServerList, TheUsersListWhenAutomaticServersAreOff)
{
    Write(QStringLiteral("kyt-center.ini"), kUserList + "[KYT_Settings]\r\nAutoSetKytServers=0\r\n");
    Write(QStringLiteral("common_connect.ini"), "[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=d.example\r\nServer_1_Port=1\r\n");
    // Starts with the opposite of the expected value, so the check fails if the reload leaves the
    // flag untouched.
    bool autoSet = true;
    // A server not in use and one without a port get no connection.
    EXPECT_EQ(Reload(autoSet), QStringList{QStringLiteral("a.example:5577")});
    EXPECT_FALSE(autoSet);
}

TEST_F(ServerList, TheDefaultListComesFromCommonConnectElseFromTheSettingsFile)
{
    // No switch and no common_connect.ini here: automatic mode is on, nothing is published, and
    // the settings file's own list serves as the default.
    Write(QStringLiteral("kyt-center.ini"), kUserList);
    bool autoSet = false;
    EXPECT_EQ(Reload(autoSet), QStringList{QStringLiteral("a.example:5577")});
    EXPECT_TRUE(autoSet);
    Write(QStringLiteral("common_connect.ini"), "[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=d.example\r\nServer_1_Port=1\r\n");
    // A reload starts from nothing.
    EXPECT_EQ(Reload(autoSet), QStringList{QStringLiteral("d.example:1")});
}

TEST_F(ServerList, ProxyKindsAreReadAsTheSettingsWindowWritesThem)
{
    struct TCase
    {
        const char *Kind;
        TProxyType Type;
    };
    // Unlike the computer kind, "Socks4" is matched with regard to case: lower-case "socks4" ends
    // up as ptSocks5. Lower-case "https" is nevertheless expected to give ptHTTPS.
    for (const TCase &c : {TCase{"Socks4", ptSocks4}, TCase{"socks4", ptSocks5}, TCase{"https", ptHTTPS}, TCase{"Socks5", ptSocks5}}) {
        Write(QStringLiteral("kyt-center.ini"),
              QByteArray("[Connecting]\r\nConnectingUseProxy=1\r\nConnectionType=") + c.Kind +
                  "\r\nProxyAdres=proxy.example\r\nProxyPort=1080\r\nProxyAuth=1\r\nProxyLogin=u\r\nProxyPasswd=p\r\n");
        bool autoSet = false;
        Reload(autoSet);
        const TProxyInfo proxy = GetProxyInfo();
        EXPECT_TRUE(proxy.Enabled) << c.Kind;
        EXPECT_EQ(proxy.ProxyType, c.Type) << c.Kind;
        EXPECT_EQ(proxy.ProxyHost, QStringLiteral("proxy.example"));
        EXPECT_EQ(proxy.ProxyPort, 1080u);
        EXPECT_EQ(proxy.ProxyUser, QStringLiteral("u"));
    }
    // Switched off: the other values stay as they were.
    Write(QStringLiteral("kyt-center.ini"), "[Connecting]\r\nConnectingUseProxy=0\r\nProxyAdres=other\r\n");
    bool autoSet = false;
    Reload(autoSet);
    EXPECT_FALSE(GetProxyInfo().Enabled);
    // The host left by the last loop pass remains; "other" from the file is not taken over while
    // the proxy is off.
    EXPECT_EQ(GetProxyInfo().ProxyHost, QStringLiteral("proxy.example"));
}

TEST_F(ServerList, AClearProxyPasswordIsMovedIntoTheKeeperOnceAndNeverLogged)
{
    // Holds everything but the password, which is appended on the next line as a clear ProxyPasswd
    // entry.
    const QByteArray proxy = "[Connecting]\r\nConnectingUseProxy=1\r\nConnectionType=Socks5\r\nProxyAdres=proxy.example\r\n"
                             "ProxyPort=1080\r\nProxyAuth=1\r\nProxyLogin=u\r\n";
    Write(QStringLiteral("kyt-center.ini"), proxy + "ProxyPasswd=s3cr3t-pw\r\n");
    shelltest::TLogFile log;
    bool autoSet = false;
    Reload(autoSet);
    // The reload that moves the password must also use it, so the first run after the move already
    // has a working proxy login.
    EXPECT_EQ(GetProxyInfo().ProxyPass, QStringLiteral("s3cr3t-pw"));
    // Gone from the settings file, and not in the clear anywhere beside it.
    EXPECT_FALSE(TIniFile(Ini()).ValueExists(QStringLiteral("Connecting"), QStringLiteral("ProxyPasswd")));
    for (const QString &name : QDir(FDir.path()).entryList(QDir::Files))
        EXPECT_FALSE(kyttest::ReadAll(FDir.filePath(name)).contains("s3cr3t-pw")) << name.toStdString();
    EXPECT_FALSE(log.Text().contains(QStringLiteral("s3cr3t-pw")));

    // Later reloads read it from the keeper; the settings window's new value replaces it.
    SetProxyInfo(TProxyInfo());
    Reload(autoSet);
    EXPECT_EQ(GetProxyInfo().ProxyPass, QStringLiteral("s3cr3t-pw"));
    // The settings path is passed because the keeper's files lie beside the settings file.
    SaveProxyPassword(QStringLiteral("newer"), Ini());
    Reload(autoSet);
    EXPECT_EQ(GetProxyInfo().ProxyPass, QStringLiteral("newer"));
    EXPECT_FALSE(log.Text().contains(QStringLiteral("newer")));
}

TEST_F(ServerList, AProxyPasswordTheKeeperCannotReadIsLoggedAndKept)
{
    Write(QStringLiteral("kyt-center.ini"), "[Connecting]\r\nConnectingUseProxy=1\r\nProxyAuth=1\r\nProxyPasswd=pw\r\n");
    bool autoSet = false;
    // This first reload moves "pw" into the keeper and so brings the key file into being, which
    // the next steps take away and put back.
    Reload(autoSet);
    // The key is lost: the reload logs it and goes on; the kept value stays for a good key.
    const QString key = FDir.filePath(QStringLiteral("kyt-center.key"));
    const QByteArray good = kyttest::ReadAll(key);
    // An assertion, because the rest of the test means nothing while the key is still there.
    ASSERT_TRUE(QFile::remove(key));
    shelltest::TLogFile log;
    // Clears the "pw" left by the first reload; otherwise the empty check below could not tell a
    // failed read from a stale value.
    SetProxyInfo(TProxyInfo());
    Reload(autoSet);
    EXPECT_TRUE(GetProxyInfo().ProxyPass.isEmpty());
    // The rest of the proxy is still read.
    EXPECT_TRUE(GetProxyInfo().Enabled);
    EXPECT_TRUE(GetProxyInfo().ProxyUseAuth);
    EXPECT_TRUE(log.Text().contains(QStringLiteral("the secret key file is missing")));
    // The same bytes go back. Reading "pw" again shows that the failed reload neither dropped the
    // sealed value nor sealed anything over it.
    kyttest::WriteAll(key, good);
    Reload(autoSet);
    EXPECT_EQ(GetProxyInfo().ProxyPass, QStringLiteral("pw"));
}

} // namespace
