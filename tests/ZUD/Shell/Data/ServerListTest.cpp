#include "ZUD/Shell/Data/ServerList.h"

#include "TCPClient/ClientContainer.h"
#include "TCPClient/IdBaseClient.h"
#include "tests/support/TestUtil.h"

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
    QStringList Reload(bool &aAutoSet)
    {
        ReloadServerListFromINI(FSession, nullptr, aAutoSet, Ini());
        QStringList servers;
        for (int i = 0; i < FSession.Count(); ++i)
            servers << QStringLiteral("%1:%2").arg(FSession.GetClientByIndex(i)->Host()).arg(FSession.GetClientByIndex(i)->Port());
        return servers;
    }
    QTemporaryDir FDir;
    TClientContainer FSession;
    const TProxyInfo FProxyBefore = GetProxyInfo();
    const kyttest::TScopeExit FRestoreProxy{[this] { SetProxyInfo(FProxyBefore); }};
};

const QByteArray kUserList = "[KYT_Servers]\r\nServersNumber=3\r\n"
                             "Server_1_Host=a.example\r\nServer_1_Port=5577\r\n"
                             "Server_2_Host=b.example\r\nServer_2_Port=5578\r\nServer_2_Actual=0\r\n"
                             "Server_3_Host=c.example\r\nServer_3_Port=0\r\n";

TEST_F(ServerList, TheUsersListWhenAutomaticServersAreOff)
{
    Write(QStringLiteral("kyt-center.ini"), kUserList + "[KYT_Settings]\r\nAutoSetKytServers=0\r\n");
    Write(QStringLiteral("common_connect.ini"), "[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=d.example\r\nServer_1_Port=1\r\n");
    bool autoSet = true;
    // A server not in use and one without a port get no connection.
    EXPECT_EQ(Reload(autoSet), QStringList{QStringLiteral("a.example:5577")});
    EXPECT_FALSE(autoSet);
}

TEST_F(ServerList, TheDefaultListComesFromCommonConnectElseFromTheSettingsFile)
{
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
    EXPECT_EQ(GetProxyInfo().ProxyHost, QStringLiteral("proxy.example"));
}

} // namespace
