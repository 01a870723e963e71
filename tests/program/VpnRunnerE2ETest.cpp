// The VPN runner of the program signed in to the test server: the organisation's settings turn
// openvpn on and name the configuration's address; the public-files controller re-evaluates
// the VPN, the runner asks the server for the configuration (command 22), saves it, starts
// again and brings kyt-fakeopenvpn (the program path setting) to the connected state. A
// configuration the server sends on its own (base 6, subtype 7) reaches the runner too.
#include "tests/program/SignedInProgram.h"

#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Marks/Data/VPNExec.h"
#include "ZUD/Marks/PublicFiles.h"
#include "platform/IniFile.h"
#include "tools/testserver/TestCatalogStore.h"

#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

quint16 FreePortForVpn()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

class VpnRunnerE2E : public programtest::TSignedInProgramTest
{
protected:
    void TearDown() override
    {
        StopVPN();
        qunsetenv("KYT_FAKE_OPENVPN_MODE");
        TSignedInProgramTest::TearDown();
    }
    TVPNExecThread *Thread() const
    {
        TVPNUnit *u = VPNUnitIfAny();
        return u && u->Exec ? u->Exec->ExecThread() : nullptr;
    }
};

TEST_F(VpnRunnerE2E, SettingsDownloadTheConfigurationAndConnect)
{
    qputenv("KYT_FAKE_OPENVPN_MODE", "connect");
    {
        TIniFile ini(GetIniFileName());
        ini.WriteString(QStringLiteral("Connecting"), QStringLiteral("OpenVPNPath"), QStringLiteral(KYT_FAKE_OPENVPN_PATH));
    }
    // The tunnel device of this machine opens for root only; a file stands in for it.
    const QString tun = FDataDir + QStringLiteral("tun");
    kyttest::WriteAll(tun, QByteArray());
    VPNUnit().Env.TunDevice = tun;
    ASSERT_NE(PublicFiles(), nullptr);

    // The demo catalogue and an organisation with 1001 among its people, known to the program first.
    kyttest::AddDemoCatalog(FServer);
    QString error;
    ASSERT_TRUE(kyttest::LoadCatalogText(FServer, QStringLiteral("el 1 500 ООО «Демо» | <el_type>org</el_type>\nlink 1 500 2 1001 1\n"), error))
        << error.toStdString();
    ASSERT_TRUE(kyttest::WaitUntil([] {
        const TUserElement *me = UsersCatalog() ? UsersCatalog()->CurrUserElement() : nullptr;
        return me && me->IsOrgDetected();
    }, 30000));
    const quint16 port = FreePortForVpn();
    ASSERT_TRUE(kyttest::SetVpnSettings(FServer, true, QStringLiteral("127.0.0.1:%1").arg(port), QString()));
    ASSERT_TRUE(kyttest::SetVpnConfigUrl(FServer, QStringLiteral("https://portal.demo.local/vpn?u=__ID__&o=__ORG_ID__")));

    // The settings change re-evaluates the VPN; the configuration comes through the server.
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        std::lock_guard<std::mutex> g(FServer.VpnLock);
        return !FServer.VpnConfigAddresses.empty();
    }, 60000)) << [&] {
        FlushLogs();
        QStringList l;
        for (const QString &line : kyttest::ReadUtf16(FDataDir + QStringLiteral("KYT-Center.log")).split(QStringLiteral("\r\n")))
            if (line.contains(QStringLiteral("VPN")) || line.contains(QStringLiteral("SETTINGS")) || line.contains(QStringLiteral("REALTY")))
                l << line;
        return (l.join(QLatin1Char('\n')) + kyttest::ReadUtf16(FDataDir + QStringLiteral("vpn.log"))).toStdString();
    }();
    {
        std::lock_guard<std::mutex> g(FServer.VpnLock);
        EXPECT_TRUE(FServer.VpnConfigAddresses.front().startsWith("https://portal.demo.local/vpn?u=1001&o="))
            << FServer.VpnConfigAddresses.front().constData();
    }
    ASSERT_TRUE(kyttest::WaitUntil([&] { return IsVPNActive(); }, 30000));
    const QString config = VPNUnit().Usage.ConfigPath;
    EXPECT_TRUE(config.startsWith(FDataDir + QLatin1Char('g')));
    EXPECT_TRUE(kyttest::ReadAll(config).contains("remote vpn.demo.local 1194"));

    // A 404 sent by the server on its own leaves the saved configuration as it was.
    const QByteArray before = kyttest::ReadAll(config);
    FServer.VpnConfigAnswer = 1;
    ASSERT_EQ(kyttest::PushVpnConfig(FServer, 1001), 1);
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        FlushLogs();
        return kyttest::ReadUtf16(FDataDir + QStringLiteral("vpn.log")).contains(QStringLiteral("VPNExec.OnEvent: wrong http answer=\"404\""));
    }, 15000));
    EXPECT_EQ(kyttest::ReadAll(config), before);
    // "usevpn" off: the next re-evaluation stops the runner and its program.
    const qint64 pid = Thread()->ProgramPid();
    ASSERT_GT(pid, 0);
    IniWriteBool(QStringLiteral("usevpn"), false, QStringLiteral("Options"));
    ReloadVPNUsage();
    EXPECT_EQ(Thread(), nullptr);
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
}

} // namespace
