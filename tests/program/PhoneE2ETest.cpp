// The phone of the signed-in program against the test server's SIP registrar and proxy: the
// program signs in as 1001, its phone controller registers with the web session id of the
// live session, announces the registration on the bus and in its presence; baresip,
// registered as 1002 and answering by itself, takes the program's calls, which end from
// either side and are stored in the call history; in do-not-disturb a call from 1002 is
// refused with 486 and recorded; a call the caller gives up is a missed one.
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"

#include "SDK/KYTHandler.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Shell/Informers.h"
#include "ZUD/UIServices/ExActionList.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/Menus.h"
#include "platform/ui/WinMessages.h"
#include "ZUD/Telephony/Data/SipCalls.h"
#include "ZUD/Telephony/Data/VisualInOut.h"
#include "SDK/Log.h"
#include "platform/AudioDevices.h"
#include "program/ProgramLinks.h"
#include "tests/program/BaresipPeer.h"
#include "tests/program/ProgramServerData.h"
#include "tests/program/SignedInProgram.h"
#include "TestCatalogStore.h"
#include "TestSip.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <cmath>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using programtest::TBaresipPeer;

class PhoneE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FData.isValid());
        FDataDir = FData.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::ServeTwoMembersSignedInAs1001(FServer, FDataDir));
        QString error;
        ASSERT_TRUE(programtest::AllowPhoneInCatalog(FServer));
        kyttest::AttachSipToServer(FSip, FServer);
        FSip.AddPeer(QStringLiteral("1002"), QStringLiteral("peer-secret"));
        ASSERT_TRUE(FSip.Start(0, &error)) << error.toStdString();
        QFile ini(QDir(FDataDir).filePath(QStringLiteral("kyt-center.ini")));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write(QStringLiteral("[Connecting]\r\nsip_host=127.0.0.1:%1\r\n").arg(RegistrarPort()).toUtf8());
        ini.close();
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FDataDir});
        FProgram = std::make_unique<TKYTApplication>();
        FBus = std::make_unique<TKYTEvents>(nullptr);
        FBus->SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == RM_SIP_REGISTRATION_STATE)
                FRegistrationStates.push_back(static_cast<int>(aMsg.WParam));
        });
        FForm = FProgram->CreateMainForm();
        ASSERT_NE(FForm, nullptr);
        // A machine with a microphone and a speaker.
        auto devices = std::make_unique<TFakeAudioDevices>();
        devices->Inputs = {QStringLiteral("Mic")};
        devices->Outputs = {QStringLiteral("Speaker")};
        TAudioServices::Required().Devices = std::move(devices);
        ShowLoginOrAutoLogin(FForm->Registration());
        ASSERT_TRUE(kyttest::WaitUntil([] { return GetIsClientOnline(); }, 60000));
        ASSERT_TRUE(kyttest::WaitUntil([] { return TADOSimpleBridge::GetIsOpened(GetHistoryDBBridge()); }, 30000));
    }
    // Where the program registers: the test server's SIP proxy unless a case has its own.
    virtual int RegistrarPort() { return FSip.Port(); }
    void TearDown() override
    {
        FBus.reset();
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FSip.Stop();
        FServer.Stop();
    }
    int Calls(const QString &aWhere)
    {
        return GetHistoryDBBridge()->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM SIPCALLS WHERE ") + aWhere, -1);
    }
    bool OwnStatusHas(const char *aText)
    {
        kyttest::TStoredObject status;
        return FServer.Store().FindObject(1001, kyttest::kTypeStatus, status) && status.Content.contains(aText);
    }
    void Dial(TSipPhoneCtrl *aPhone, const QString &aNumber)
    {
        aPhone->Hub().SetLCDText(aNumber);
        aPhone->KeyPressed(nullptr, spkAccept);
    }
    bool WaitTalking(TSipPhoneCtrl *aPhone)
    {
        return kyttest::WaitUntil(
            [aPhone] {
                TSipJobCallBase *call = aPhone->SIPvoip().ActiveCall();
                return call && call->PhoneState() == tsTalking;
            },
            30000);
    }
    bool WaitIdle(TSipPhoneCtrl *aPhone)
    {
        return kyttest::WaitUntil([aPhone] { return aPhone->SIPvoip().ActiveJob() == nullptr; }, 30000);
    }

    QTemporaryDir FData;
    QTemporaryDir FPeerDir;
    QString FDataDir;
    kyttest::TKytTestServer FServer;
    kyttest::TTestSipServer FSip;
    std::unique_ptr<TKYTApplication> FProgram;
    std::unique_ptr<TKYTEvents> FBus;
    std::vector<int> FRegistrationStates;
    TKYTForm *FForm = nullptr;
};

TEST_F(PhoneE2E, RegistersWithTheSessionAndCallsAPeerThatAnswers)
{
    TSipPhoneCtrl *phone = SipPhoneCtrl();
    ASSERT_NE(phone, nullptr);
    // On the first sign-in the organisation's permission comes with the catalogue, after
    // the session's objects: the phone takes it when it comes and registers in this session.
    TContactList *list = FProgram->Links().ContactList();
    ASSERT_TRUE(kyttest::WaitUntil([phone] { return phone->AllowedPhone(); }, 30000));
    ASSERT_TRUE(kyttest::WaitUntil([] { return GetSipRegistered(); }, 30000))
        << phone->RegistrationText().toStdString() << " active " << phone->Active() << " allowed " << phone->AllowedPhone()
        << " voice " << phone->AllowVoice() << " device " << phone->Hub().DevicePresent() << " in " << (AudioDevices() ? AudioDevices()->InputDeviceNames().join(',').toStdString() : "-")
        << " out " << (AudioDevices() ? AudioDevices()->OutputDeviceNames().join(',').toStdString() : "-");
    EXPECT_TRUE(FSip.Registered(QStringLiteral("1001")));
    EXPECT_EQ(FSip.FailedAuthentications(), 0);
    EXPECT_EQ(phone->RegistrationText(), QStringLiteral("В сети"));
    FlushLogs();
    EXPECT_TRUE(kyttest::ReadUtf16(FDataDir + QStringLiteral("KYT-Center.log"))
                    .contains(QStringLiteral("TSipPhoneCtrl.SetActive => True : allow_voice=True, allowed_phone=True")));
    ASSERT_TRUE(kyttest::WaitUntil([this] { return !FRegistrationStates.empty() && FRegistrationStates.back() == 1; }, 10000));
    // Others see the phone in the presence.
    EXPECT_TRUE(kyttest::WaitUntil([this] { return OwnStatusHas(" sipvoip"); }, 20000));
    // The named action brings the phone up.
    {
        TExActionList *actions = AcquireExActionList(this);
        QStringList shown;
        phone->OnShowPhoneWindow = [&shown](const QString &aUri, TBaseElement *) { shown << aUri; };
        TAction *show = actions->GetActionByName(QStringLiteral("actShowSIPPhone"));
        ASSERT_NE(show, nullptr);
        actions->UpdateAction(show);
        EXPECT_EQ(show->Caption(), QStringLiteral("Телефон"));
        EXPECT_EQ(show->ShortCut(), ShortCut(VK_F12, 0));
        EXPECT_TRUE(show->Visible());
        EXPECT_TRUE(actions->RunAction(QStringLiteral("actShowSIPPhone")));
        EXPECT_EQ(shown, QStringList{QString()});
        phone->OnShowPhoneWindow = nullptr;
        ReleaseExActionList(this);
    }

    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("baresip")).isEmpty()) << "baresip (Debian baresip-core) is needed";
    TBaresipPeer peer;
    ASSERT_TRUE(peer.Start(FPeerDir.path(), FSip.Port(), QStringLiteral("1002"), QStringLiteral("peer-secret")));
    ASSERT_TRUE(kyttest::WaitUntil([this] { return FSip.Registered(QStringLiteral("1002")); }, 20000));

    // The program calls; the peer answers; the program hangs up. A number with "@" is cut.
    Dial(phone, QStringLiteral("1002@elsewhere.example"));
    ASSERT_TRUE(WaitTalking(phone));
    EXPECT_EQ(phone->SIPvoip().ActiveCall()->Uri, QStringLiteral("sip:1002@127.0.0.1"));
    EXPECT_EQ(phone->PhoneState(), psTalking);
    // A key in a conversation goes out as DTMF (baresip refuses the INFO; the call goes on).
    phone->KeyPressed(nullptr, spk5);
    ASSERT_TRUE(kyttest::WaitUntil([this] { return !FSip.InfoBodies().empty(); }, 10000));
    EXPECT_EQ(FSip.InfoBodies()[0].trimmed(), QByteArray("5"));
    kyttest::Pump(1100);
    phone->KeyPressed(nullptr, spkReject);
    ASSERT_TRUE(WaitIdle(phone));
    EXPECT_EQ(phone->PhoneState(), psWait);
    EXPECT_TRUE(kyttest::WaitUntil([&peer] { return peer.CallsWith(QStringLiteral("sip:1001@")).isEmpty(); }, 10000))
        << peer.LastReply.toStdString();
    ASSERT_TRUE(kyttest::WaitUntil([this] { return Calls(QStringLiteral("SC_OUT1=1 AND SC_NUMBER='1002'")) == 1; }, 10000));
    EXPECT_EQ(Calls(QStringLiteral("SC_OUT1=1 AND SC_STATUS=0 AND SC_DURATION>=1 AND SC_SYNCSTATE=1")), 1);

    // Again; this time the peer hangs up.
    Dial(phone, QStringLiteral("1002"));
    ASSERT_TRUE(WaitTalking(phone));
    kyttest::Pump(300);
    ASSERT_TRUE(peer.Command(QStringLiteral("hangup")));
    ASSERT_TRUE(WaitIdle(phone));
    ASSERT_TRUE(kyttest::WaitUntil([this] { return Calls(QStringLiteral("SC_OUT1=1 AND SC_NUMBER='1002'")) == 2; }, 10000));
    EXPECT_EQ(Calls(QStringLiteral("SC_OUT1=1 AND SC_STATUS=0")), 2);

    // A call the peer gives up before the program answers is a missed one.
    ASSERT_TRUE(peer.Command(QStringLiteral("dial"), QStringLiteral("sip:1001@127.0.0.1:%1").arg(FSip.Port())));
    ASSERT_TRUE(kyttest::WaitUntil([phone] { return phone->Hub().PhoneState() == tsCallIn; }, 20000));
    ASSERT_TRUE(peer.Command(QStringLiteral("hangup")));
    ASSERT_TRUE(WaitIdle(phone));
    ASSERT_TRUE(kyttest::WaitUntil([this] { return Calls(QStringLiteral("SC_OUT1=0 AND SC_DURATION=0 AND SC_STATUS=0")) == 1; }, 10000));
    ASSERT_NE(Informers(), nullptr);
    EXPECT_NE(Informers()->GetInformerBy(0, itPhone, 0, 0), nullptr);

    // In do-not-disturb the program refuses with 486 and records the refused call.
    list->SetOnLine(usDnd, true);
    ASSERT_TRUE(kyttest::WaitUntil(
        [] {
            TCatalogUsers *users = UsersCatalog();
            TUserElement *own = users ? users->CurrUserElement() : nullptr;
            return own && own->LineStatusEx().Contains(ulseDND);
        },
        20000));
    ASSERT_TRUE(peer.Command(QStringLiteral("dial"), QStringLiteral("sip:1001@127.0.0.1:%1").arg(FSip.Port())));
    ASSERT_TRUE(kyttest::WaitUntil(
        [this] {
            const auto answers = FSip.InviteAnswers();
            return std::find(answers.begin(), answers.end(), 486) != answers.end();
        },
        20000));
    ASSERT_TRUE(kyttest::WaitUntil([this] { return Calls(QStringLiteral("SC_OUT1=0 AND SC_STATUS=486 AND SC_DURATION=0")) == 1; }, 10000));
}

// A microphone playing a 1 kHz tone: 20 ms of it every 20 ms into every open capture stream.
class TToneMicrophone
{
public:
    TToneMicrophone()
    {
        FTone.resize(320);
        auto *s = reinterpret_cast<qint16 *>(FTone.data());
        for (int i = 0; i < 160; ++i)
            s[i] = static_cast<qint16>(8000 * std::sin(2 * M_PI * 1000 * i / 8000.0));
        FTimer.setInterval(20);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (auto *devices = dynamic_cast<TFakeAudioDevices *>(AudioDevices()))
                for (TFakeAudioDevices::TFakeIn *in : std::vector(devices->OpenIns))
                    in->Capture(FTone);
        });
        FTimer.start();
    }

private:
    QByteArray FTone;
    QTimer FTimer;
};

class PhoneAudioE2E : public PhoneE2E
{
protected:
    // The phone registered (on a first sign-in the permission takes effect with the next session).
    void Registered(TSipPhoneCtrl *aPhone)
    {
        TContactList *list = FProgram->Links().ContactList();
        ASSERT_TRUE(kyttest::WaitUntil([aPhone] { return aPhone->AllowedPhone(); }, 30000));
        if (!aPhone->SIPvoip().Active()) {
            list->SetOnLine(usOffline, true);
            ASSERT_TRUE(kyttest::WaitUntil([] { return !GetIsClientOnline(); }, 30000));
            list->SetOnLine(usOnline, true);
            ASSERT_TRUE(kyttest::WaitUntil([] { return GetIsClientOnline(); }, 30000));
        }
        ASSERT_TRUE(kyttest::WaitUntil([] { return GetSipRegistered(); }, 30000));
    }
    static TVisualInOut *Audio(TSipPhoneCtrl *aPhone)
    {
        TSipJobCallBase *call = aPhone->SIPvoip().ActiveCall();
        return call ? dynamic_cast<TVisualInOut *>(call->SipVisualInOut()) : nullptr;
    }
    // Both counts of the active call's audio above aCount within aMs.
    static bool AudioBothWays(TSipPhoneCtrl *aPhone, unsigned aCount, int aMs)
    {
        const unsigned sent0 = Audio(aPhone) ? Audio(aPhone)->PacketsSent() : 0;
        const unsigned rcvd0 = Audio(aPhone) ? Audio(aPhone)->PacketsReceived() : 0;
        return kyttest::WaitUntil(
            [&] {
                TVisualInOut *audio = Audio(aPhone);
                return audio && audio->PacketsSent() > sent0 + aCount && audio->PacketsReceived() > rcvd0 + aCount;
            },
            aMs);
    }
    QStringList LogLines(const QString &aPattern) const
    {
        FlushLogs();
        const QRegularExpression re(aPattern);
        QStringList lines;
        for (const QString &line : kyttest::ReadUtf16(FDataDir + QStringLiteral("KYT-Center.log")).split(QLatin1Char('\n')))
            if (re.match(line).hasMatch())
                lines << line.trimmed();
        return lines;
    }
};

TEST_F(PhoneAudioE2E, ACallCarriesAudioBothWaysThroughHoldAndTransfer)
{
    TSipPhoneCtrl *phone = SipPhoneCtrl();
    ASSERT_NE(phone, nullptr);
    ASSERT_NO_FATAL_FAILURE(Registered(phone));
    TBaresipPeer peer;
    ASSERT_TRUE(peer.Start(FPeerDir.path(), FSip.Port(), QStringLiteral("1002"), QStringLiteral("peer-secret")));
    ASSERT_TRUE(kyttest::WaitUntil([this] { return FSip.Registered(QStringLiteral("1002")); }, 20000));
    TToneMicrophone microphone;
    FlushLogs();
    const qsizetype logStart = kyttest::ReadUtf16(FDataDir + QStringLiteral("KYT-Center.log")).size();

    Dial(phone, QStringLiteral("1002"));
    ASSERT_TRUE(WaitTalking(phone));
    // The peer plays back what it hears: the tone goes out and comes back.
    EXPECT_TRUE(AudioBothWays(phone, 100, 5000)) << "sent " << (Audio(phone) ? Audio(phone)->PacketsSent() : 0)
                                                 << " received " << (Audio(phone) ? Audio(phone)->PacketsReceived() : 0);
    TVisualInOut *audio = Audio(phone);
    ASSERT_NE(audio, nullptr);
    EXPECT_GT(audio->InPosition(), 0);
    EXPECT_TRUE(kyttest::WaitUntil([audio] { return audio->OutPosition() > 0; }, 5000));
    EXPECT_EQ(phone->PhoneState(), psTalking);
    // A datagram of garbage at the media socket is dropped; the audio goes on.
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(phone->SIPvoip().ActiveCall()->UDPClient().BindPort()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const char garbage[] = "\x80\x00garbage of no use";
        ::sendto(fd, garbage, sizeof(garbage), 0, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        ::sendto(fd, garbage, 3, 0, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        ::close(fd);
    }

    // Hold by the exchange code "##", each "#" an INFO with code 11: baresip refuses the
    // first (488), so the second is not sent and the user is told the far end takes no
    // digits; the call stays up and the audio flows on.
    {
        const size_t infos = FSip.InfoBodies().size();
        phone->KeyPressed(nullptr, spkHold);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return FSip.InfoBodies().size() > infos; }, 20000));
        EXPECT_EQ(FSip.InfoBodies()[infos].trimmed(), QByteArray("11"));
        ASSERT_TRUE(kyttest::WaitUntil(
            [phone] {
                TSipJobCallBase *call = phone->SIPvoip().ActiveCall();
                return call && call->CurrAction() == QStringLiteral("Абонент не принимает тоновый набор");
            },
            10000));
        ASSERT_NE(phone->SIPvoip().ActiveCall(), nullptr);
        EXPECT_TRUE(phone->SIPvoip().ActiveCall()->QueuedDTMFSignals().isEmpty());
        EXPECT_EQ(phone->PhoneState(), psTalking);
        EXPECT_TRUE(AudioBothWays(phone, 50, 5000));
        EXPECT_EQ(FSip.InfoBodies().size(), infos + 1);
    }

    // Hang-up ends the audio, here and at the far end, whose BYE follows the digits' numbers.
    phone->KeyPressed(nullptr, spkReject);
    ASSERT_TRUE(WaitIdle(phone));
    EXPECT_EQ(phone->PhoneState(), psWait);
    EXPECT_TRUE(kyttest::WaitUntil([&peer] { return peer.CallsWith(QStringLiteral("sip:1001@")).isEmpty(); }, 10000))
        << peer.LastReply.toStdString();

    // Transfer in a second call: "##" and a number after the far end's number give a REFER.
    Dial(phone, QStringLiteral("1002"));
    ASSERT_TRUE(WaitTalking(phone));
    EXPECT_TRUE(AudioBothWays(phone, 20, 5000));
    phone->SIPvoip().ActiveCall()->AddToCallNumberString(QStringLiteral("1002##1003"));
    ASSERT_TRUE(kyttest::WaitUntil([this] { return !FSip.ReferTargets().isEmpty(); }, 10000));
    EXPECT_TRUE(FSip.ReferTargets().front().contains(QStringLiteral("sip:1003@127.0.0.1"))) << FSip.ReferTargets().front().toStdString();
    // The program hangs up once the far end has answered its REFER; the far end has no call
    // left either.
    ASSERT_TRUE(kyttest::WaitUntil([this] { return !FSip.ReferAnswers().empty(); }, 10000));
    EXPECT_EQ(FSip.ReferAnswers().front(), 202);
    phone->KeyPressed(nullptr, spkReject);
    ASSERT_TRUE(WaitIdle(phone));
    EXPECT_EQ(phone->PhoneState(), psWait);
    EXPECT_TRUE(kyttest::WaitUntil([&peer] { return peer.CallsWith(QStringLiteral("sip:1001@")).isEmpty(); }, 10000))
        << peer.LastReply.toStdString();

    // A third call with digits and a transfer, which the far end hangs up.
    Dial(phone, QStringLiteral("1002"));
    ASSERT_TRUE(WaitTalking(phone));
    {
        const size_t infos = FSip.InfoBodies().size();
        phone->KeyPressed(nullptr, spkHold);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return FSip.InfoBodies().size() > infos; }, 20000));
        ASSERT_TRUE(kyttest::WaitUntil([phone] { return phone->SIPvoip().ActiveCall()->QueuedDTMFSignals().isEmpty(); }, 10000));
        const qsizetype refers = FSip.ReferTargets().size();
        const size_t referAnswers = FSip.ReferAnswers().size();
        phone->SIPvoip().ActiveCall()->AddToCallNumberString(QStringLiteral("1002##1003"));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return FSip.ReferTargets().size() > refers; }, 10000));
        // The REFER passing the proxy is not yet the peer having taken it: until it answers,
        // its call to the transfer target may still come, and its "hangup" (of its newest
        // call) would end that one instead of ours.
        ASSERT_TRUE(kyttest::WaitUntil([&] { return FSip.ReferAnswers().size() > referAnswers; }, 10000));
        EXPECT_EQ(FSip.ReferAnswers().back(), 202);
    }
    // The peer's own call to the transfer target does not matter here; ours is hung up there.
    ASSERT_TRUE(peer.HangUpCallWith(QStringLiteral("sip:1001@"))) << peer.LastReply.toStdString();
    ASSERT_TRUE(WaitIdle(phone));
    EXPECT_EQ(phone->PhoneState(), psWait);
    EXPECT_TRUE(kyttest::WaitUntil([&peer] { return peer.CallsWith(QStringLiteral("sip:1001@")).isEmpty(); }, 10000))
        << peer.LastReply.toStdString();

    // No exception on the way (the reconnection of the sign-in writes its own before).
    FlushLogs();
    const QString calls = kyttest::ReadUtf16(FDataDir + QStringLiteral("KYT-Center.log")).mid(logStart);
    EXPECT_FALSE(calls.contains(QStringLiteral("SystemError"))) << calls.section(QStringLiteral("SystemError"), 1).left(3000).toStdString();

    // An INVITE whose description cannot be read is refused with 488; the calls before stay
    // as they were and the phone stays registered.
    const int rows = Calls(QStringLiteral("SC_NUMBER='1002' AND SC_OUT1=1 AND SC_STATUS=0"));
    ASSERT_EQ(rows, 3) << GetHistoryDBBridge()
                              ->ExecuteGetOneStr(QStringLiteral("SELECT group_concat(SC_NUMBER||' out='||SC_OUT1||' status='||SC_STATUS, '; ') "
                                                                "FROM SIPCALLS"),
                                                 QString())
                              .toStdString();
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&own), sizeof(own));
        socklen_t len = sizeof(own);
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&own), &len);
        const QByteArray body = "v=0\r\no=x 1 1 IN IP4 127.0.0.1\r\nc=IN IP4 127.0.0.1\r\nm=audio port RTP/AVP zero\r\n";
        const QByteArray invite = QStringLiteral("INVITE sip:1001@127.0.0.1:%1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%2;branch=z9hG4bK-unreadable\r\n"
                                                 "From: <sip:1002@127.0.0.1>;tag=unreadable\r\nTo: <sip:1001@127.0.0.1>\r\n"
                                                 "Call-ID: unreadable-sdp@127.0.0.1\r\nCSeq: 1 INVITE\r\nContact: <sip:1002@127.0.0.1:%2>\r\n"
                                                 "Max-Forwards: 70\r\nContent-Type: application/sdp\r\nContent-Length: %3\r\n\r\n")
                                      .arg(FSip.Port())
                                      .arg(ntohs(own.sin_port))
                                      .arg(body.size())
                                      .toUtf8()
                                  + body;
        sockaddr_in proxy{};
        proxy.sin_family = AF_INET;
        proxy.sin_port = htons(FSip.Port());
        proxy.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd, invite.constData(), invite.size(), 0, reinterpret_cast<sockaddr *>(&proxy), sizeof(proxy));
        ::close(fd);
    }
    ASSERT_TRUE(kyttest::WaitUntil(
        [this] {
            const auto answers = FSip.InviteAnswers();
            return std::find(answers.begin(), answers.end(), 488) != answers.end();
        },
        10000));
    kyttest::Pump(500);
    EXPECT_EQ(phone->SIPvoip().ActiveJob(), nullptr);
    EXPECT_EQ(Calls(QStringLiteral("SC_NUMBER='1002' AND SC_OUT1=1 AND SC_STATUS=0")), rows);
    EXPECT_TRUE(GetSipRegistered());
    // The refusal is a handled failure of the reader, not an exception.
    FlushLogs();
    const QString refused = kyttest::ReadUtf16(FDataDir + QStringLiteral("KYT-Center.log")).mid(logStart);
    EXPECT_FALSE(refused.contains(QStringLiteral("SystemError"))) << refused.section(QStringLiteral("SystemError"), 1).left(3000).toStdString();
    EXPECT_TRUE(LogLines(QStringLiteral("SESSION STARTED [0-9.]+:\\d+ codec=(0|8)")).size() == 3)
        << LogLines(QStringLiteral("SESSION STARTED")).join(QLatin1Char('\n')).toStdString();
}

// sipp as the registrar and, in the same scenario, the caller: it answers the program's
// REGISTER, calls 1001 with a G.711 offer (its own dialog: "inv///" before the registration's
// Call-ID, which sipp maps back to the scenario), echoes the RTP it gets (-rtp_echo) and hangs
// up with BYE after 8 s.
constexpr const char *kSippRegistrarCaller = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="registrar and caller">
  <recv request="REGISTER" />
  <send>
    <![CDATA[

      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:];tag=reg[pid]
      [last_Call-ID:]
      [last_CSeq:]
      [last_Contact:];expires=3600
      Expires: 3600
      Content-Length: 0

    ]]>
  </send>
  <pause milliseconds="1000" />
  <send retrans="500">
    <![CDATA[

      INVITE sip:1001@[remote_ip]:[remote_port] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
      From: "sipp" <sip:1009@[local_ip]:[local_port]>;tag=[pid]inv[call_number]
      To: <sip:1001@[remote_ip]:[remote_port]>
      Call-ID: inv///[call_id]
      CSeq: 1 INVITE
      Contact: <sip:1009@[local_ip]:[local_port]>
      Max-Forwards: 70
      Content-Type: application/sdp
      Content-Length: [len]

      v=0
      o=sipp 53655765 2353687637 IN IP[local_ip_type] [local_ip]
      s=-
      c=IN IP[media_ip_type] [media_ip]
      t=0 0
      m=audio [media_port] RTP/AVP 0
      a=rtpmap:0 PCMU/8000

    ]]>
  </send>
  <recv response="100" optional="true" />
  <recv response="180" optional="true" />
  <recv response="183" optional="true" />
  <recv response="200" />
  <send>
    <![CDATA[

      ACK sip:1001@[remote_ip]:[remote_port] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
      From: "sipp" <sip:1009@[local_ip]:[local_port]>;tag=[pid]inv[call_number]
      To: <sip:1001@[remote_ip]:[remote_port]>[peer_tag_param]
      Call-ID: inv///[call_id]
      CSeq: 1 ACK
      Contact: <sip:1009@[local_ip]:[local_port]>
      Max-Forwards: 70
      Content-Length: 0

    ]]>
  </send>
  <pause milliseconds="8000" />
  <send retrans="500">
    <![CDATA[

      BYE sip:1001@[remote_ip]:[remote_port] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
      From: "sipp" <sip:1009@[local_ip]:[local_port]>;tag=[pid]inv[call_number]
      To: <sip:1001@[remote_ip]:[remote_port]>[peer_tag_param]
      Call-ID: inv///[call_id]
      CSeq: 2 BYE
      Contact: <sip:1009@[local_ip]:[local_port]>
      Max-Forwards: 70
      Content-Length: 0

    ]]>
  </send>
  <recv response="200" crlf="true" />
</scenario>
)";

class PhoneSippE2E : public PhoneAudioE2E
{
protected:
    int RegistrarPort() override { return FSippPort; }
    // sipp on its SIP and media ports; false when it cannot start.
    bool StartSipp()
    {
        const QString scenario = FSippDir.filePath(QStringLiteral("registrar-caller.xml"));
        QFile file(scenario);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(kSippRegistrarCaller);
        file.close();
        FSipp.setWorkingDirectory(FSippDir.path());
        FSipp.setProcessChannelMode(QProcess::MergedChannels);
        FSipp.start(QStringLiteral("sipp"),
                    {QStringLiteral("-sf"), scenario, QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                     QString::number(FSippPort), QStringLiteral("-mi"), QStringLiteral("127.0.0.1"), QStringLiteral("-mp"),
                     QString::number(kyttest::FreeLoopbackPort(SOCK_DGRAM)), QStringLiteral("-rtp_echo"), QStringLiteral("-m"),
                     QStringLiteral("1"), QStringLiteral("-nostdin"), QStringLiteral("-timeout"), QStringLiteral("60s"),
                     QStringLiteral("-timeout_error"), QStringLiteral("-trace_err")});
        return FSipp.waitForStarted(10000);
    }
    void TearDown() override
    {
        if (FSipp.state() != QProcess::NotRunning) {
            FSipp.kill();
            FSipp.waitForFinished(5000);
        }
        PhoneAudioE2E::TearDown();
    }
    int FSippPort = kyttest::FreeLoopbackPort(SOCK_DGRAM);
    QTemporaryDir FSippDir;
    QProcess FSipp;
};

TEST_F(PhoneSippE2E, SippRegistersTheProgramCallsItAndEchoesTheAudio)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("sipp")).isEmpty()) << "sipp (Debian sip-tester) is needed";
    TSipPhoneCtrl *phone = SipPhoneCtrl();
    ASSERT_NE(phone, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([phone] { return phone->AllowedPhone(); }, 30000));
    ASSERT_TRUE(StartSipp());
    ASSERT_NO_FATAL_FAILURE(Registered(phone));
    TToneMicrophone microphone;
    // sipp calls; the test answers.
    ASSERT_TRUE(kyttest::WaitUntil([phone] { return phone->PhoneState() == psIncomingCall; }, 20000))
        << FSipp.readAll().toStdString();
    phone->KeyPressed(nullptr, spkAccept);
    ASSERT_TRUE(WaitTalking(phone));
    // What the program sends comes back from sipp's echo.
    EXPECT_TRUE(AudioBothWays(phone, 100, 5000)) << "sent " << (Audio(phone) ? Audio(phone)->PacketsSent() : 0)
                                                 << " received " << (Audio(phone) ? Audio(phone)->PacketsReceived() : 0);
    // sipp hangs up; its scenario ends well.
    ASSERT_TRUE(WaitIdle(phone));
    EXPECT_EQ(phone->PhoneState(), psWait);
    ASSERT_TRUE(kyttest::WaitUntil([this] { return FSipp.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(FSipp.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FSipp.exitCode(), 0) << FSipp.readAll().toStdString();
    // The call is in the history as an answered incoming call.
    ASSERT_TRUE(kyttest::WaitUntil([this] { return Calls(QStringLiteral("SC_OUT1=0 AND SC_STATUS=0")) == 1; }, 10000));
}

} // namespace

