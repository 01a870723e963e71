// The web services' hosts of a deployment: the organisation's "KYT_SERVERS" element first,
// then the program-wide settings file, then the built-in hosts; values that are no host are
// passed over. Applied, they are the hosts every web address is built with.
#include "ZUD/Shell/Data/DeploymentHosts.h"

#include "SDK/WebAuthUrls.h"
#include "TCPClient/ClientContainer.h"
#include "ZUD/Shell/Data/ServerList.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class DeploymentHosts : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QString Ini() const { return FDir.filePath(QStringLiteral("kyt-center.ini")); }
    void WriteIni(const QByteArray &aConnecting)
    {
        kyttest::WriteAll(Ini(), "[KYT_Servers]\r\nServersNumber=0\r\n[Connecting]\r\n" + aConnecting);
    }
    QTemporaryDir FDir;
    const QString FWebBefore = WebInterfaceHost();
    const QString FMobileBefore = WebMobileHost();
    const kyttest::TScopeExit FRestore{[this] {
        SetWebInterfaceHost(FWebBefore);
        SetWebMobileHost(FMobileBefore);
        SetWebUpdateHost(QString());
    }};
};

const QString kWeb = QLatin1String(kDefaultWebInterfaceHost);
const QString kMobile = QLatin1String(kDefaultWebMobileHost);

} // namespace

TEST_F(DeploymentHosts, TheOrganisationThenTheSettingsFileThenTheBuiltInHosts)
{
    struct TCase
    {
        const char *Name;
        QByteArray Connecting;
        QString Servers; // the "KYT_SERVERS" element's content
        TDeploymentHosts Hosts;
    };
    const TCase cases[] = {
        {"nothing configured", "", QString(), {kWeb, kMobile, QString()}},
        {"the settings file",
         "web_host=127.0.0.1:5578\r\nmobile_host=m.demo.local\r\nupdate_host=updates.demo.local:8443\r\n", QString(),
         {QStringLiteral("127.0.0.1:5578"), QStringLiteral("m.demo.local"), QStringLiteral("updates.demo.local:8443")}},
        {"the organisation over the file", "web_host=127.0.0.1:5578\r\nmobile_host=m.demo.local\r\n",
         QStringLiteral("<Count>0</Count><web_host>web.org.example</web_host>"),
         {QStringLiteral("web.org.example"), QStringLiteral("m.demo.local"), QString()}},
        {"no hosts passed over", "web_host=https://evil.example/x\r\nmobile_host=m.demo.local/path\r\nupdate_host=u@x.example\r\n",
         QStringLiteral("<web_host>a b</web_host><mobile_host>host:</mobile_host>"), {kWeb, kMobile, QString()}},
        {"blank values", "web_host= \r\n", QStringLiteral("<web_host></web_host>"), {kWeb, kMobile, QString()}},
        {"an address of IPv6", "web_host=[::1]:8443\r\n", QString(), {QStringLiteral("[::1]:8443"), kMobile, QString()}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        WriteIni(c.Connecting);
        const TDeploymentHosts hosts = ReadDeploymentHosts(c.Servers, Ini());
        EXPECT_EQ(hosts.Web, c.Hosts.Web);
        EXPECT_EQ(hosts.Mobile, c.Hosts.Mobile);
        EXPECT_EQ(hosts.Update, c.Hosts.Update);
    }
}

// Applied, the hosts are the web addresses' hosts; the update host follows the web
// interface's while none of its own is set. The server list's reload applies them too, so
// that a changed settings file changes them while the program runs.
TEST_F(DeploymentHosts, AppliedTheyAreTheHostsOfTheWebAddresses)
{
    ApplyDeploymentHosts({QStringLiteral("127.0.0.1:5578"), QStringLiteral("127.0.0.1:5579"), QString()});
    EXPECT_EQ(WebInterfaceHost(), QStringLiteral("127.0.0.1:5578"));
    EXPECT_EQ(WebMobileHost(), QStringLiteral("127.0.0.1:5579"));
    EXPECT_EQ(WebUpdateHost(), QStringLiteral("127.0.0.1:5578"));
    EXPECT_TRUE(GetChannelActionsUrl(QStringLiteral("288000000701")).startsWith(QStringLiteral("https://127.0.0.1:5578/feed/")));
    ApplyDeploymentHosts({QStringLiteral("web.example"), QStringLiteral("m.example"), QStringLiteral("updates.example")});
    EXPECT_EQ(WebUpdateHost(), QStringLiteral("updates.example"));

    WriteIni("web_host=127.0.0.1:6001\r\nmobile_host=127.0.0.1:6002\r\n");
    TClientContainer session;
    bool autoSet = false;
    ReloadServerListFromINI(session, nullptr, autoSet, Ini());
    EXPECT_EQ(WebInterfaceHost(), QStringLiteral("127.0.0.1:6001"));
    EXPECT_EQ(WebMobileHost(), QStringLiteral("127.0.0.1:6002"));
    EXPECT_EQ(WebUpdateHost(), QStringLiteral("127.0.0.1:6001"));
    WriteIni("");
    ReloadServerListFromINI(session, nullptr, autoSet, Ini());
    EXPECT_EQ(WebInterfaceHost(), kWeb);
    EXPECT_EQ(WebMobileHost(), kMobile);
}
