// The VPN runner against kyt-fakeopenvpn: the reachable root, the configuration download and
// its restart, the management lines (connected, error, silence), five failed connects, wrong
// answers, "usevpn" off, and the safe forms of the configuration and the command line.
#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/Data/VPNConfigFilter.h"
#include "ZUD/Marks/Data/VPNExec.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <map>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

using kyttest::WaitUntil;

namespace {

quint16 FreeLoopbackPort()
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

const QByteArray kConfig = "client\ndev tun\nremote vpn.example 1194\nup /tmp/evil.sh\nscript-security 3\n"
                           "management 0.0.0.0 7505\n--plugin /tmp/x.so\nconfig /etc/other.conf\n<ca>\nCERT\n</ca>\n";

class VPNExecTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FSavedParams = CommandLineParams();
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FDir.path()});
        AddClassLog(LogClassOf<TVpnLogObject>(), QStringLiteral("vpn.log"), 3072);
        FPort = FreeLoopbackPort();
        FTags[{QStringLiteral("KYT_PUBLIC_FOLDERS"), QStringLiteral("openvpn")}] = QStringLiteral("ON");
        FTags[{QStringLiteral("KYT_PUBLIC_FOLDERS"), QStringLiteral("vpnhost")}] = QStringLiteral("127.0.0.1:%1").arg(FPort);
        FTags[{QStringLiteral("KYT_PUBLIC_FOLDERS"), QStringLiteral("vpnhrslv")}] = QStringLiteral("files=10.8.0.1");
        FTags[{QStringLiteral("REALTY_URLS"), QStringLiteral("openvpn_conf")}] =
            QStringLiteral("https://portal/vpn?u=__ID__&s=__session_id__&o=__ORG_ID__");
        WriteFile(FDir.filePath(QStringLiteral("tun")), "");
        qputenv("KYT_FAKE_OPENVPN_LOG", FakeLog().toLocal8Bit());
        qputenv("KYT_FAKE_OPENVPN_MODE", "connect");
        TVPNEnv &env = VPNUnit().Env;
        env.CatalogExists = [] { return true; };
        env.SettingsTag = [this](const QString &aType, const QString &aTag) { return FTags[{aType, aTag}]; };
        env.OrgID = [] { return QStringLiteral("100000000007"); };
        env.UseVpnOption = [this] { return FUseVpn.load(); };
        env.Online = [] { return true; };
        env.UserID = [] { return Cardinal(1001); };
        env.WebSessionID = [] { return Cardinal(4242); };
        env.AddJob = [this](const std::shared_ptr<TIdJob> &aJob) {
            FJobs.push_back(std::dynamic_pointer_cast<TSendKYTBufJob>(aJob));
            return true;
        };
        env.ProgramPath = [] { return QStringLiteral(KYT_FAKE_OPENVPN_PATH); };
        env.DataDir = [this] { return FDir.path() + QLatin1Char('/'); };
        env.NowMs = [this] { return FClock.load(); };
        env.TunDevice = FDir.filePath(QStringLiteral("tun"));
        FBus.SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == kVPNStateChangedMsg)
                FIndexes.push_back(static_cast<int>(aMsg.LParam));
            else if (aMsg.Msg == kVPNErrorMsg)
                ++FErrors;
        });
    }
    void TearDown() override
    {
        StopVPN();
        FSets.reset();
        RemoveClassLog(LogClassOf<TVpnLogObject>());
        qunsetenv("KYT_FAKE_OPENVPN_LOG");
        qunsetenv("KYT_FAKE_OPENVPN_MODE");
        SetCommandLineParams(FSavedParams);
    }
    static void WriteFile(const QString &aPath, const QByteArray &aBytes)
    {
        QDir().mkpath(QFileInfo(aPath).absolutePath());
        kyttest::WriteAll(aPath, aBytes);
    }
    QString ConfigPath() const { return FDir.filePath(QStringLiteral("g100000000007/clientVPN.ovpn")); }
    QString FakeLog() const { return FDir.filePath(QStringLiteral("fake.log")); }
    QStringList FakeLines() const { return QString::fromLocal8Bit(kyttest::ReadAll(FakeLog())).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QString VpnLogText() const
    {
        FlushLogs();
        return kyttest::ReadUtf16(FDir.filePath(QStringLiteral("vpn.log")));
    }
    TVPNExecThread *Thread() const
    {
        TVPNUnit *u = VPNUnitIfAny();
        return u && u->Exec ? u->Exec->ExecThread() : nullptr;
    }
    bool StateIs(TVPNState aState) const { return Thread() && Thread()->vpnState() == aState; }
    // The runner started with a configuration in place.
    void StartWithConfig(const char *aMode)
    {
        qputenv("KYT_FAKE_OPENVPN_MODE", aMode);
        WriteFile(ConfigPath(), StripVPNConfig(kConfig));
        ReloadVPNUsage();
        if (!VPNUnit().Exec)
            StartVPN();
        ASSERT_NE(Thread(), nullptr);
    }
    int CountLines(const QString &aLine) const { return static_cast<int>(FakeLines().count(aLine)); }

    std::unique_ptr<kyttest::TScopedServices<TMarksDataServices>> FSets =
        std::make_unique<kyttest::TScopedServices<TMarksDataServices>>();
    QTemporaryDir FDir;
    QStringList FSavedParams;
    quint16 FPort = 0;
    std::map<std::pair<QString, QString>, QString> FTags;
    std::atomic<bool> FUseVpn{true};
    std::atomic<qint64> FClock{1000000};
    std::vector<std::shared_ptr<TSendKYTBufJob>> FJobs;
    TKYTEvents FBus{nullptr};
    std::vector<int> FIndexes;
    int FErrors = 0;
};

TEST_F(VPNExecTest, ReachableRootStartsNothing)
{
    QDir().mkpath(FDir.filePath(QStringLiteral("share")));
    FTags[{QStringLiteral("KYT_PUBLIC_FOLDERS"), QStringLiteral("root_folder")}] = FDir.filePath(QStringLiteral("share"));
    ReloadVPNUsage();
    ASSERT_TRUE(WaitUntil([&] { return StateIs(vpnFoldersAvailable); }));
    ASSERT_TRUE(WaitUntil([&] { return !FIndexes.empty() && FIndexes.back() == -1; }));
    EXPECT_TRUE(VPNFoldersAvailable());
    EXPECT_FALSE(IsVPNActive());
    EXPECT_FALSE(QFile::exists(FakeLog())) << "no program may start";
}

// An organisation whose folders do not turn the VPN on, on a machine without the OpenVPN
// program: the run ends as not needed, and no error is logged for a program nobody needs.
TEST_F(VPNExecTest, AVpnNotNeededLooksForNoProgram)
{
    VPNUnit().Env.ProgramPath = [this] { return FDir.filePath(QStringLiteral("no-openvpn")); };
    ReloadVPNUsage();
    ASSERT_TRUE(WaitUntil([&] { return StateIs(vpnSuspended) && Thread()->Finished(); }));
    const QString log = VpnLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("gExec:execute vpn not needed"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("error"))) << log.toStdString();
}

TEST_F(VPNExecTest, DownloadSavesStrippedConfigAndRestartsTheRunner)
{
    ReloadVPNUsage();
    // No configuration yet: the request goes out and the run ends as not needed.
    ASSERT_EQ(FJobs.size(), 1u);
    const QByteArray sent = FJobs[0]->KYTBuf().Bytes();
    ASSERT_GE(sent.size(), 13);
    EXPECT_EQ(static_cast<Byte>(sent[0]), kVPNConfigCommand);
    const QByteArray address = "https://portal/vpn?u=1001&s=4242&o=100000000007";
    EXPECT_EQ(sent.mid(5, 8), QByteArray(8, '\0'));
    EXPECT_EQ(sent.mid(13), address);
    ASSERT_TRUE(WaitUntil([&] { return StateIs(vpnSuspended) && Thread()->Finished(); }));
    EXPECT_TRUE(VpnLogText().contains(QStringLiteral("gExec:execute vpn not needed no config at")));
    EXPECT_FALSE(VpnLogText().contains(QStringLiteral("4242"))) << "the address with the session id is never logged";

    // The server's answer appended after the request, as the job reads it.
    TKYTMsgStream &buf = FJobs[0]->KYTBuf();
    const Int64 at = buf.Size();
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kConfig.size()) + "\r\n\r\n" + kConfig;
    buf.SetPosition(at);
    buf.WriteBuffer(answer.constData(), answer.size());
    buf.SetPosition(at);
    VPNUnit().Exec->OnJobEvent(FJobs[0]);

    const QByteArray saved = kyttest::ReadAll(ConfigPath());
    EXPECT_TRUE(saved.contains("remote vpn.example 1194"));
    EXPECT_TRUE(saved.contains("<ca>\nCERT\n</ca>"));
    for (const char *gone : {"up /tmp", "script-security", "management", "plugin", "config /etc"})
        EXPECT_FALSE(saved.contains(gone)) << gone;
    // Each line that went is in the log, by its number and why.
    EXPECT_TRUE(VpnLogText().contains(QStringLiteral("VPNExec.OnEvent: config line dropped, line 4: refused directive up")))
        << VpnLogText().toStdString();
    // The saved file restarted the runner, which now connects.
    ASSERT_TRUE(WaitUntil([&] { return IsVPNActive(); }, 15000)) << VpnLogText().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !FIndexes.empty() && FIndexes.back() == 4; }));
    const QStringList lines = FakeLines();
    ASSERT_FALSE(lines.isEmpty());
    const QString pwFile = FDir.filePath(QStringLiteral("g100000000007/management.pw"));
    EXPECT_EQ(lines[0], QStringLiteral("args: --config ") + QFileInfo(ConfigPath()).absoluteFilePath() +
                            QStringLiteral(" --script-security 1 --management 127.0.0.1 %1 ").arg(FPort) + pwFile +
                            QStringLiteral(" --management-hold"));
    const QFileDevice::Permissions perms = QFileInfo(pwFile).permissions();
    EXPECT_TRUE(perms.testFlag(QFileDevice::ReadOwner));
    EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
    EXPECT_TRUE(lines.contains(QStringLiteral("cmd: <password ok>")));
    EXPECT_TRUE(lines.contains(QStringLiteral("cmd: hold release")));
    EXPECT_FALSE(VpnLogText().contains(QString::fromLatin1(kyttest::ReadAll(pwFile).trimmed())));
    // Stopping frees the runner and ends our child.
    const qint64 pid = Thread()->ProgramPid();
    ASSERT_GT(pid, 0);
    StopVPN();
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
}

TEST_F(VPNExecTest, ConnectedWithErrorAsksForReconnect)
{
    StartWithConfig("error");
    ASSERT_TRUE(WaitUntil([&] { return StateIs(vpnNeedTryToReconnect) && Thread()->Finished(); }, 15000));
    ASSERT_TRUE(WaitUntil([&] { return FErrors == 1; }));
    EXPECT_EQ(FIndexes.back(), 7);
    EXPECT_TRUE(VpnLogText().contains(QStringLiteral("vpn: connected but some error occured")));
    EXPECT_EQ(Thread()->ProgramPid(), 0);
}

TEST_F(VPNExecTest, SilenceSendsHoldReleaseAgainAfterThirtySeconds)
{
    StartWithConfig("silence");
    ASSERT_TRUE(WaitUntil([&] { return StateIs(vpnOnHold) && CountLines(QStringLiteral("cmd: hold release")) == 1; }, 15000));
    kyttest::Pump(300);
    EXPECT_EQ(CountLines(QStringLiteral("cmd: hold release")), 1);
    FClock += 30001;
    ASSERT_TRUE(WaitUntil([&] { return IsVPNActive(); }, 15000));
    EXPECT_EQ(CountLines(QStringLiteral("cmd: hold release")), 2);
}

TEST_F(VPNExecTest, FiveFailedConnectsFail)
{
    StartWithConfig("nolisten");
    ASSERT_TRUE(WaitUntil([&] { return StateIs(vpnFailed) && Thread()->Finished(); }, 30000));
    const QString log = VpnLogText();
    EXPECT_EQ(log.count(QStringLiteral(" when connecting to host=127.0.0.1,port=%1").arg(FPort)), 5);
    EXPECT_TRUE(log.contains(QStringLiteral("vpn:Connect failed ")));
    EXPECT_EQ(VPNUnit().ProgramStatus.load(), 8);
}

TEST_F(VPNExecTest, ProgramEndingOrRefusedEndsTheRun)
{
    // Without the right to make a tunnel, openvpn's own message lands in vpn.log.
    for (const char *mode : {"exit", "denied"}) {
        SCOPED_TRACE(mode);
        StopVPN();
        StartWithConfig(mode);
        ASSERT_TRUE(WaitUntil([&] { return Thread()->Finished(); }, 15000));
        EXPECT_EQ(Thread()->vpnState(), vpnSuspended);
        EXPECT_TRUE(VpnLogText().contains(QStringLiteral("vpn: programm stopped process running = False")));
    }
    EXPECT_TRUE(VpnLogText().contains(QStringLiteral("openvpn: ERROR: Cannot ioctl TUNSETIFF tun: Operation not permitted")));
}

TEST_F(VPNExecTest, WrongAnswersKeepTheOldFile)
{
    WriteFile(ConfigPath(), "old\n");
    ReloadVPNUsage();
    ASSERT_NE(VPNUnit().Exec, nullptr);
    for (const QByteArray &answer : {QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnew\n"),
                                     QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
                                     QByteArray("HTTP/1.1 200 OK\r\n\r\n"), QByteArray("garbage"),
                                     QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\nshort")}) {
        VPNUnit().Exec->OnEvent(answer);
        EXPECT_EQ(kyttest::ReadAll(ConfigPath()), QByteArray("old\n")) << answer.constData();
    }
}

TEST_F(VPNExecTest, UseVpnOffStopsTheRunner)
{
    StartWithConfig("connect");
    ASSERT_TRUE(WaitUntil([&] { return IsVPNActive(); }, 15000));
    const qint64 pid = Thread()->ProgramPid();
    FUseVpn = false;
    ReloadVPNUsage();
    EXPECT_EQ(VPNUnit().Exec, nullptr);
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
}

TEST_F(VPNExecTest, MissingTunDeviceOrForeignManagementStartNothing)
{
    VPNUnit().Env.TunDevice = FDir.filePath(QStringLiteral("no-tun"));
    StartWithConfig("connect");
    ASSERT_TRUE(WaitUntil([&] { return Thread()->Finished(); }));
    EXPECT_EQ(VPNUnit().ProgramStatus.load(), 6);
    EXPECT_TRUE(VpnLogText().contains(QStringLiteral("gExec:execute tap needed no tun device at")));

    VPNUnit().Env.TunDevice = FDir.filePath(QStringLiteral("tun"));
    FTags[{QStringLiteral("KYT_PUBLIC_FOLDERS"), QStringLiteral("vpnhost")}] = QStringLiteral("192.0.2.7:5001");
    StopVPN();
    StartWithConfig("connect");
    ASSERT_TRUE(WaitUntil([&] { return Thread()->Finished(); }));
    EXPECT_TRUE(VpnLogText().contains(QStringLiteral("vpn: management address refused")));
    EXPECT_FALSE(QFile::exists(FakeLog()));
}

// A directive is refused however openvpn would read it: quoted, escaped, after any white
// space it knows, behind the first line's byte-order mark, or in the piece of a long line
// that openvpn reads as a line of its own.
TEST(VPNExecRules, ADirectiveIsRefusedInEveryFormOpenvpnReads)
{
    const QByteArray longComment = "# " + QByteArray(253, 'a') + "up /tmp/evil.sh";
    struct TCase
    {
        const char *Name;
        QByteArray In, Out;
    } const cases[] = {
        {"quoted", "\"up\" /tmp/evil.sh\ndev tun\n", "dev tun\n"},
        {"single-quoted", "'plugin' /tmp/x.so\ndev tun\n", "dev tun\n"},
        {"escaped letter", "u\\p /tmp/evil.sh\ndev tun\n", "dev tun\n"},
        {"escaped space before", "\\ up /tmp/evil.sh\ndev tun\n", "dev tun\n"},
        {"vertical tab", "up\v/tmp/evil.sh\ndev tun\n", "dev tun\n"},
        {"form feed", "\fscript-security\f3\ndev tun\n", "dev tun\n"},
        {"carriage return inside", "up\r/tmp/evil.sh\ndev tun\n", "dev tun\n"},
        {"byte-order mark", "\xEF\xBB\xBFup /tmp/evil.sh\ndev tun\n", "dev tun\n"},
        // A name openvpn would not know either (quotes kept within a word): the line goes.
        {"quoted dashes", "--\"config\" /etc/other.conf\ndev tun\n", "dev tun\n"},
        {"quoted inline block", "\"<up>\"\n/tmp/evil.sh\n</up>\ndev tun\n", "dev tun\n"},
        {"second piece of a long line", longComment + "\ndev tun\n", "dev tun\n"},
        {"a long line of nothing refused", longComment.left(240) + "\n", longComment.left(240) + "\n"},
        {"comment", "# up /tmp/evil.sh\n;plugin x\n", "# up /tmp/evil.sh\n;plugin x\n"},
        {"later words", "verify-x509-name up name\nremote up.example 1194\n", "verify-x509-name up name\nremote up.example 1194\n"},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(StripVPNConfig(c.In), c.Out) << c.Name;
        EXPECT_EQ(StripVPNConfig(c.Out), c.Out) << c.Name;
    }
}

TEST(VPNExecRules, HostPortStatesAndAddress)
{
    struct TCase
    {
        const char *Text;
        bool Local;
        const char *Host;
        quint16 Port;
    } cases[] = {{"127.0.0.1:5001", true, "127.0.0.1", 5001}, {"localhost:x", true, "localhost", 5001},
                 {"[::1]:7000", true, "::1", 7000},           {"10.0.0.1:5001", false, "10.0.0.1", 5001},
                 {"127.0.0.1.evil:1", false, "127.0.0.1.evil", 1}};
    for (const auto &c : cases) {
        QString host;
        quint16 port = 0;
        EXPECT_EQ(ParseVPNHostAndPort(QString::fromLatin1(c.Text), host, port), c.Local) << c.Text;
        EXPECT_EQ(host, QString::fromLatin1(c.Host));
        EXPECT_EQ(port, c.Port);
    }
    // Stripping keeps the rest line for line and changes nothing more the second time.
    const QByteArray stripped = StripVPNConfig(kConfig);
    EXPECT_EQ(stripped, QByteArray("client\ndev tun\nremote vpn.example 1194\n<ca>\nCERT\n</ca>\n"));
    EXPECT_EQ(StripVPNConfig(stripped), stripped);
    EXPECT_EQ(StripVPNConfig("<plugin>\nx\n</plugin>\nnobind\r\n"), QByteArray("nobind\n"));
    EXPECT_EQ(VPNStateText(vpnOnConnected), QStringLiteral("vpnOnConnected"));
    EXPECT_EQ(VPNStateText(12), QStringLiteral("unknown state = 12"));
    EXPECT_EQ(VPNStateIndex(vpnFoldersAvailable), -1);
    EXPECT_EQ(VPNStateIndex(vpnWaitingTAPInstaller), 2);
    EXPECT_EQ(VPNProgramStatusText(8), QStringLiteral("ready to work"));
    EXPECT_EQ(ExpandVPNConfigUrl(QStringLiteral("a/__id__/__Session_ID__/__ORG_ID__/__ID__"), 5, 6, QStringLiteral("o")),
              QStringLiteral("a/5/6/o/5"));
}

// Lines openvpn reads as a directive that runs a program, loads a library, or reads or writes
// a file of its own, however they are written (quotes, escapes, blanks of every kind, dashes,
// case, "setenv opt", an inline block, a line longer than openvpn reads in one piece), and
// lines openvpn versions read differently: each goes and is reported, the lines around it stay.
TEST(VPNConfigFilter, EveryFormOfARefusedOrUnreadableLineGoes)
{
    const QByteArray hostile[] = {
        "\"plugin\" /plugins/openvpn-plugin-down-root.so \"touch p\"",
        "'plugin' /x.so",
        "\\plugin /x.so",
        "p\\lugin /x.so",
        "plugin\f/x.so",
        "plugin\v/x.so",
        "\\ plugin /x.so",
        "\"config\" /etc/other.conf",
        "\"script-security\" 3",
        "\"up\" /tmp/evil.sh",
        "'log' /tmp/openvpn.log",
        "--plugin /x.so",
        "\"--plugin\" /x.so",
        "PLUGIN /x.so",
        "-plugin /x.so",
        " \t\v plugin /x.so",
        "setenv opt plugin /x.so",
        "setenv opt setenv opt up /x.sh",
        "SETENV Opt \"plugin\" /x.so",
        "setenv opt",
        "management 0.0.0.0 7505",
        "management-client-auth",
        "auth-user-pass /etc/shadow",
        "askpass /home/u/.ssh/id_rsa",
        "http-proxy proxy.example 8080 /home/u/.netrc",
        "http-proxy proxy.example 8080 stdin",
        "socks-proxy proxy.example 1080 /home/u/creds",
        "ca /etc/ssl/private/host.key",
        "tls-auth ta.key 1",
        "secret /etc/static.key",
        "status /tmp/openvpn.status",
        "log-append /tmp/openvpn.log",
        "writepid /tmp/openvpn.pid",
        "cd /",
        "chroot /",
        "tmp-dir /tmp",
        "daemon",
        "dev-node /dev/sda",
        "route-up /bin/sh",
        "route-pre-down /bin/sh",
        "down /bin/sh",
        "ipchange /bin/sh",
        "tls-verify /bin/sh",
        "learn-address /bin/sh",
        "client-connect /bin/sh",
        "client-disconnect /bin/sh",
        "auth-user-pass-verify /bin/sh via-env",
        "tls-crypt-v2-verify /bin/sh",
        "iproute /tmp/ip",
        "engine dynamic",
        "providers legacy default",
        "pkcs11-providers /tmp/p11.so",
        "tls-export-cert /tmp",
        "genkey secret /tmp/k",
        "replay-persist /tmp/r",
        "\"plugin /x.so",
        "'plugin /x.so",
        "remote vpn.example 1194 \\q",
        "remote \"vpn\\qexample\"",
        "plugin\\",
        QByteArrayLiteral("remote vpn.example\0plugin /x.so"),
        "\xC2\xA0plugin /x.so",
        "plugin\xA0/x.so",
        "setenv opt\xEC plugin /x.so",
        "remote\xA0\"<up>\"",
        "<ca>\xA0",
        "\xA0",
        "\"\"",
        "#" + QByteArray(254, 'a') + "plugin /x.so",
    };
    for (const QByteArray &line : hostile) {
        SCOPED_TRACE(line.toStdString());
        QStringList dropped;
        const QByteArray stripped = StripVPNConfig("client\n" + line + "\nremote vpn.example 1194\n", &dropped);
        EXPECT_EQ(stripped, QByteArray("client\nremote vpn.example 1194\n"));
        ASSERT_EQ(dropped.size(), 1);
        EXPECT_TRUE(dropped[0].startsWith(QStringLiteral("line 2: "))) << dropped[0].toStdString();
    }
    // A byte-order mark before the first line does not hide it; the file is written without one.
    EXPECT_EQ(StripVPNConfig("\xEF\xBB\xBFplugin /x.so\nnobind\n"), QByteArray("nobind\n"));
    EXPECT_EQ(StripVPNConfig("\xEF\xBB\xBFnobind\n"), QByteArray("nobind\n"));
}

// The directives of openvpn's option list (2.4 to 2.7) that run a program, load a library,
// name a file or folder or set the environment, each in the form that reaches outside: every
// one goes, and the report says what it does. Values are compared as openvpn compares them
// ("AUTO" is a file to it); "setenv" goes in every form but the one "setenv opt" carrying a
// harmless directive.
TEST(VPNConfigFilter, DirectivesThatReachOutsideGoWithWhatTheyDo)
{
    struct TCase
    {
        QByteArray Line;
        const char *Why;
    };
    const TCase cases[] = {
        {"setenv PATH /home/u/bin", "refused directive setenv (sets the environment)"},
        {"setenv LD_PRELOAD /home/u/x.so", "refused directive setenv (sets the environment)"},
        {"setenv FORWARD_COMPATIBLE 1", "refused directive setenv (sets the environment)"},
        {"setenv OPT remote vpn.example", "refused directive setenv (sets the environment)"},
        {"setenv opt setenv opt remote", "refused directive setenv (sets the environment)"},
        {"setenv-safe NAME value", "refused directive setenv-safe (sets the environment)"},
        {"dns-updown /home/u/dns.sh", "refused directive dns-updown (runs a program, openvpn 2.7)"},
        {"dns-updown force", "refused directive dns-updown (runs a program, openvpn 2.7)"},
        {"client-crresponse /home/u/cr.sh", "refused directive client-crresponse (runs a program, openvpn 2.6)"},
        {"tls-crypt-v2-verify /home/u/v.sh", "refused directive tls-crypt-v2-verify (runs a program, openvpn 2.5)"},
        {"win-sys /home/u/bin", "refused directive win-sys (runs a program)"},
        {"up-restart", "refused directive up-restart (runs a program)"},
        {"providers /home/u/legacy", "refused directive providers (loads a library, openvpn 2.6)"},
        {"engine dynamic", "refused directive engine (loads a library)"},
        {"inetd nowait", "refused directive inetd (leaves the runner)"},
        {"port-share 127.0.0.1 443 /home/u/dir", "refused directive port-share (names a file) with a file"},
        {"http-proxy proxy.example 8080 AUTO", "refused directive http-proxy (names a file) with a file"},
        {"http-proxy proxy.example 8080 Auto-Nct ntlm2", "refused directive http-proxy (names a file) with a file"},
        {"socks-proxy proxy.example 1080 stdin", "refused directive socks-proxy (names a file) with a file"},
        {"auth-user-pass /home/u/pass", "refused directive auth-user-pass (names a file) with a file"},
        {"memstats /home/u/m", "refused directive memstats (names a file)"},
        {"capath /etc/ssl/certs", "refused directive capath (names a file)"},
        {"crl-verify /home/u/crls dir", "refused directive crl-verify (names a file)"},
        {"auth-gen-token-secret /home/u/s", "refused directive auth-gen-token-secret (names a file, openvpn 2.5)"},
        {"tls-crypt-v2 /home/u/k", "refused directive tls-crypt-v2 (names a file, openvpn 2.5)"},
        {"management /home/u/sock unix", "refused directive management (names a file)"},
        {"management-external-key", "refused directive management-external-key (names a file)"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Line.toStdString());
        QStringList dropped;
        EXPECT_EQ(StripVPNConfig("client\n" + c.Line + "\nremote vpn.example 1194\n", &dropped),
                  QByteArray("client\nremote vpn.example 1194\n"));
        EXPECT_EQ(dropped, QStringList{QStringLiteral("line 2: ") + QLatin1String(c.Why)});
    }
    // Their harmless relatives stay.
    const QByteArray kept = "setenv opt block-outside-dns\nhttp-proxy proxy.example 8080 auto basic\n"
                            "http-proxy proxy.example 8080\nport-share 127.0.0.1 443\nauth-user-pass\naskpass\n"
                            "<auth-user-pass>\nu\np\n</auth-user-pass>\n<tls-crypt-v2>\nK\n</tls-crypt-v2>\n";
    QStringList dropped;
    EXPECT_EQ(StripVPNConfig(kept, &dropped), kept);
    EXPECT_TRUE(dropped.isEmpty()) << dropped.join(QLatin1Char('\n')).toStdString();
}

// Inline blocks: a refused one goes whole however its opening line is written; a kept one is
// written in the plain form openvpn ends where the filter ended it, at the first line any
// version could end it at; a connection block's lines are directives and judged as such.
TEST(VPNConfigFilter, InlineBlocksEndWhereOpenvpnEndsThem)
{
    struct TCase
    {
        const char *Name;
        QByteArray Config;
        QByteArray Stripped;
    };
    const TCase cases[] = {
        {"refused block", "<plugin>\nx\n</plugin>\nnobind\r\n", "nobind\n"},
        {"quoted opening", "\"<up>\"\n/tmp/evil.sh\n</up>\nnobind\n", "nobind\n"},
        {"dashed opening", "--<up> # run it\n/tmp/evil.sh\n</up>\nnobind\n", "nobind\n"},
        {"closing line with more after it", "<ca>\nCERT\n   </ca>  more\nplugin /x.so\nnobind\n", "<ca>\nCERT\n</ca>\nnobind\n"},
        {"closing line in another case", "<ca>\nCERT\n</CA>\nplugin /x.so\nnobind\n", "<ca>\nCERT\n</ca>\nnobind\n"},
        // openvpn takes a closing line alone for the opening of a block that never ends.
        {"closing line alone", "nobind\n</ca>\nplugin /x.so\n", "nobind\n"},
        {"closing line after a non-ASCII blank", "<ca>\nCERT\n\xA0</ca>\nplugin /x.so\nnobind\n", "<ca>\nCERT\n</ca>\nnobind\n"},
        {"opening with a comment", "<ca> # the authority\nCERT\n</ca>\n", "<ca>\nCERT\n</ca>\n"},
        {"two words are no opening", "<ca> x\nplugin /x.so\nnobind\n", "nobind\n"},
        {"connection lines judged", "<connection>\nremote a.example 1194\nup /tmp/evil.sh\n</connection>\nnobind\n",
         "<connection>\nremote a.example 1194\n</connection>\nnobind\n"},
        {"connection ends inside its inner block", "<connection>\n<http-proxy-user-pass>\n</connection>\nplugin /x.so\nnobind\n",
         "<connection>\n<http-proxy-user-pass>\n</connection>\nnobind\n"},
        {"connection in a connection", "<connection>\n<connection>\nplugin /x.so\n</connection>\nplugin /y.so\nnobind\n",
         "<connection>\n</connection>\nnobind\n"},
        {"long line in a block", "<ca>\n" + QByteArray(255, 'A') + "\n</ca>\n", "<ca>\n</ca>\n"},
        // Only the directives that take their file inline keep their block: openvpn versions
        // that take none read a file named "[[INLINE]]", and "setenv" sets a variable so named.
        {"inline block of a file argument", "<askpass>\nsecret\n</askpass>\n<port-share>\nx\n</port-share>\nnobind\n",
         "nobind\n"},
        {"inline environment", "<setenv>\nLD_PRELOAD\n</setenv>\nnobind\n", "nobind\n"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray stripped = StripVPNConfig(c.Config);
        EXPECT_EQ(stripped, c.Stripped);
        EXPECT_EQ(StripVPNConfig(stripped), stripped);
    }
}

// A configuration as servers hand them out stays byte for byte, with nothing reported.
TEST(VPNConfigFilter, ARealServersConfigurationStaysWhole)
{
    const QByteArray config = "# exported by the server\n"
                              "client\n"
                              "dev tun\n"
                              "proto udp\n"
                              "remote vpn.example.org 1194\n"
                              "remote vpn2.example.org 443 tcp\n"
                              "remote-random\n"
                              "resolv-retry infinite\n"
                              "nobind\n"
                              "persist-key\n"
                              "persist-tun\n"
                              "remote-cert-tls server\n"
                              "verify-x509-name \"vpn example\" name\n"
                              "cipher AES-256-GCM\n"
                              "data-ciphers AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305\n"
                              "auth SHA256\n"
                              "tls-version-min 1.2\n"
                              "key-direction 1\n"
                              "auth-user-pass\n"
                              "auth-nocache\n"
                              "setenv opt block-outside-dns\n"
                              "--pull-filter ignore \"dhcp-option DOMAIN\"\n"
                              "http-proxy proxy.example 3128 auto-nct ntlm\n"
                              "route 10.8.0.0 255.255.0.0\n"
                              "dhcp-option DNS 10.8.0.1\n"
                              "; redirect-gateway def1\n"
                              "mute-replay-warnings\n"
                              "verb 3\n"
                              "<ca>\n-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIUJ0\n-----END CERTIFICATE-----\n</ca>\n"
                              "<cert>\n-----BEGIN CERTIFICATE-----\nMIIBtDCCAVqgAwIBAgIU\n-----END CERTIFICATE-----\n</cert>\n"
                              "<key>\n-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49\n-----END PRIVATE KEY-----\n</key>\n"
                              "<tls-auth>\n-----BEGIN OpenVPN Static key V1-----\n6acef03f62675b4b1bbd03e53b187727\n"
                              "-----END OpenVPN Static key V1-----\n</tls-auth>\n"
                              "<connection>\nremote backup.example.org 1194 udp\nconnect-retry 5\n</connection>\n";
    QStringList dropped;
    EXPECT_EQ(StripVPNConfig(config, &dropped), config);
    EXPECT_TRUE(dropped.isEmpty()) << dropped.join(QLatin1Char('\n')).toStdString();
}

} // namespace
