// The audio of a call against a raw UDP peer on the fake sound devices: the packets sent
// (header, sequence, timestamp, source), the receive checks (size, version, type, order,
// contributing sources, padding), what is played, muting, device choice and a failed start.
#include "ZUD/Telephony/Data/VisualInOut.h"
#include "tests/support/FreePort.h"

#include "SDK/Log.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "platform/AudioDevices.h"
#include "tests/support/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>

namespace {

// A UDP socket on 127.0.0.1 standing for the far end of the call.
class TRawPeer
{
public:
    // Binds to a port chosen by the kernel and reads it back, so that the call description can
    // name it.
    TRawPeer()
    {
        FSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FSocket, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        ::getsockname(FSocket, reinterpret_cast<sockaddr *>(&a), &len);
        Port = ntohs(a.sin_port);
    }
    ~TRawPeer() { ::close(FSocket); }
    void SendTo(uint16_t aPort, const QByteArray &aData) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(aPort);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(FSocket, aData.constData(), aData.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    }
    // The next datagram, empty after 5 s.
    QByteArray Receive() const
    {
        pollfd p{FSocket, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return {};
        QByteArray b(2048, '\0');
        const ssize_t n = ::recv(FSocket, b.data(), b.size(), 0);
        // A failed receive becomes an empty array, the same result as a timeout.
        b.resize(n < 0 ? 0 : n);
        return b;
    }
    uint16_t Port = 0;

private:
    int FSocket = -1;
};

// Builds an RTP packet: a 12-byte header in network byte order, then the payload. aFirst carries
// the version in its top two bits, then the padding bit (0x20), the extension bit (0x10) and the
// count of contributing sources, so 0x82 is version 2 with two sources. aType includes the marker
// bit. The timestamp and source are fixed.
QByteArray Packet(int aFirst, int aType, int aSequence, const QByteArray &aPayload)
{
    QByteArray b(12, '\0');
    b[0] = static_cast<char>(aFirst);
    b[1] = static_cast<char>(aType);
    qToBigEndian(static_cast<quint16>(aSequence), b.data() + 2);
    qToBigEndian(quint32(1000), b.data() + 4);
    qToBigEndian(quint32(0xABCDEF01), b.data() + 8);
    return b + aPayload;
}

// 20 ms of a 1 kHz tone at 8000 Hz.
QByteArray Tone(int aSamples = 160)
{
    // Samples are 16-bit, so 160 of them take 320 bytes. One period of the tone is 8 samples.
    QByteArray b(aSamples * 2, '\0');
    auto *s = reinterpret_cast<qint16 *>(b.data());
    for (int i = 0; i < aSamples; ++i)
        s[i] = static_cast<qint16>(8000 * std::sin(2 * M_PI * 1000 * i / 8000.0));
    return b;
}

// Returns the log lines that contain aWith. The log must be flushed first, or recent lines could
// be absent from the file. It is read as UTF-16, hence the division of the byte count by two. An
// unreadable file gives an empty string, which fails the callers' comparisons.
std::string LogLines(const QString &aPath, const QString &aWith)
{
    FlushLogs();
    QFile f(aPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    QString out;
    for (const QString &line :
         QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData()), b.size() / 2).split(QLatin1Char('\n')))
        if (line.contains(aWith))
            out += line + QLatin1Char('\n');
    return out.toStdString();
}

} // namespace

TEST(RtpChecks, EveryDatagramIsCheckedInsideItsBounds)
{
    const QByteArray voice(160, '\x55');
    struct TCase
    {
        const char *Name;
        QByteArray Data;
        // The sequence number accepted last, before the packet; 0 stands for none yet, so the
        // "first" case jumps to 700 without counting a loss.
        int Last;
        TRtpVerdict Verdict;
        // Late, foreign or malformed packets leave the last number alone, while Empty and
        // Oversized ones still advance it.
        int NewLast;
        int Lost;
        bool Restarted;
        // Offset of the sound in the datagram: 12 plus 4 for each source, plus 4 and the
        // extension's words if there is one. Two sources and a two-word extension give 12 + 8 + 4
        // + 8 = 32.
        int Start;
        // Bytes left after the start and the padding. It may be negative: 15 announced sources put
        // the start at 72, and in a datagram of 16 bytes that leaves -56.
        int Size;
    };
    // The last padding byte gives the padding length and counts itself: 163 bytes after the header
    // less 3 leave the 160 of voice.
    const QByteArray padded = Packet(0xA0, 0, 9, voice + QByteArray("\0\0\x03", 3));
    // Profile 0xBEDE, two words of extension: not sound, whatever they hold.
    const QByteArray extension = QByteArray("\xBE\xDE\0\x02", 4) + QByteArray(8, '\x7F');
    // The sequence cases pin the limits. From 300, number 44 is 256 behind and late, while 43 is
    // 257 behind and taken as a restart. From 5, number 9 is accepted with 9 - 5 - 1 = 3 lost.
    // Extension and padding lengths come from the packet itself, so the cases include ones that
    // point far outside it.
    const TCase cases[] = {
        {"short", QByteArray(11, '\x80'), 5, TRtpVerdict::TooShort, 5, 0, false, 12, 0},
        {"version 1", Packet(0x40, 0, 6, voice), 5, TRtpVerdict::BadVersion, 5, 0, false, 12, 0},
        {"version 3", Packet(0xC0, 0, 6, voice), 5, TRtpVerdict::BadVersion, 5, 0, false, 12, 0},
        {"other type", Packet(0x80, 8, 6, voice), 5, TRtpVerdict::OtherType, 5, 0, false, 12, 0},
        {"first", Packet(0x80, 0, 700, voice), 0, TRtpVerdict::Accepted, 700, 0, false, 12, 160},
        {"next", Packet(0x80, 0, 6, voice), 5, TRtpVerdict::Accepted, 6, 0, false, 12, 160},
        {"marker bit is not type", Packet(0x80, 0x80, 6, voice), 5, TRtpVerdict::Accepted, 6, 0, false, 12, 160},
        {"duplicate", Packet(0x80, 0, 5, voice), 5, TRtpVerdict::Late, 5, 0, false, 12, 0},
        {"one behind", Packet(0x80, 0, 4, voice), 5, TRtpVerdict::Late, 5, 0, false, 12, 0},
        {"256 behind", Packet(0x80, 0, 44, voice), 300, TRtpVerdict::Late, 300, 0, false, 12, 0},
        {"257 behind restarts", Packet(0x80, 0, 43, voice), 300, TRtpVerdict::Accepted, 43, 0, true, 12, 160},
        {"wrap at 65535", Packet(0x80, 0, 1, voice), 65535, TRtpVerdict::Accepted, 1, 0, true, 12, 160},
        {"three missing", Packet(0x80, 0, 9, voice), 5, TRtpVerdict::Accepted, 9, 3, false, 12, 160},
        {"header only", Packet(0x80, 0, 6, QByteArray()), 5, TRtpVerdict::Empty, 6, 0, false, 12, 0},
        {"two sources stripped", Packet(0x82, 0, 6, QByteArray(8, '\x01') + voice), 5, TRtpVerdict::Accepted, 6, 0,
         false, 20, 160},
        {"sources past the end", Packet(0x8F, 0, 6, QByteArray(4, '\x01')), 5, TRtpVerdict::Empty, 6, 0, false, 72, -56},
        {"extension skipped", Packet(0x90, 0, 6, extension + voice), 5, TRtpVerdict::Accepted, 6, 0, false, 24, 160},
        {"sources and extension skipped", Packet(0x92, 0, 6, QByteArray(8, '\x01') + extension + voice), 5,
         TRtpVerdict::Accepted, 6, 0, false, 32, 160},
        {"empty extension skipped", Packet(0x90, 0, 6, QByteArray("\xBE\xDE\0\0", 4) + voice), 5,
         TRtpVerdict::Accepted, 6, 0, false, 16, 160},
        {"extension and padding", Packet(0xB0, 0, 6, extension + voice + QByteArray("\0\x02", 2)), 5,
         TRtpVerdict::Accepted, 6, 0, false, 24, 160},
        {"extension header cut", Packet(0x90, 0, 6, QByteArray(3, '\x01')), 5, TRtpVerdict::Empty, 6, 0, false, 16, -1},
        {"extension past the end", Packet(0x90, 0, 6, QByteArray("\xBE\xDE\xFF\xFF", 4) + voice), 5,
         TRtpVerdict::Empty, 6, 0, false, 16 + 4 * 65535, 160 - 4 * 65535},
        {"padding stripped", padded, 8, TRtpVerdict::Accepted, 9, 0, false, 12, 160},
        // A header extension: its profile word, then as many 32-bit words as it says.
        {"extension skipped", Packet(0x90, 0, 6, QByteArray("\xBE\xDE\x00\x02", 4) + QByteArray(8, '\x7F') + voice), 5,
         TRtpVerdict::Accepted, 6, 0, false, 24, 160},
        {"extension after the sources", Packet(0x91, 0, 6, QByteArray(4, '\x01') + QByteArray("\x00\x01\x00\x01", 4) +
                                                                QByteArray(4, '\x7F') + voice),
         5, TRtpVerdict::Accepted, 6, 0, false, 24, 160},
        {"extension with padding", Packet(0xB0, 0, 6, QByteArray("\x00\x01\x00\x00", 4) + voice + QByteArray("\0\x02", 2)), 5,
         TRtpVerdict::Accepted, 6, 0, false, 16, 160},
        {"extension past the end", Packet(0x90, 0, 6, QByteArray("\x00\x00\xFF\xFF", 4) + voice), 5, TRtpVerdict::Empty, 6, 0,
         false, 16 + 4 * 65535, 160 - 4 * 65535},
        {"extension word cut", Packet(0x90, 0, 6, QByteArray("\x00\x00", 2)), 5, TRtpVerdict::Empty, 6, 0, false, 16, -2},
        {"padding past the start", Packet(0xA0, 0, 6, QByteArray(3, '\xFF')), 5, TRtpVerdict::Empty, 6, 0, false, 12,
         -252},
        {"oversized", Packet(0x80, 0, 6, QByteArray(1281, '\x01')), 5, TRtpVerdict::Oversized, 6, 0, false, 12, 1281},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Word last = static_cast<Word>(c.Last);
        // The expected type is 0 and the payload limit is 1280 bytes, which the 1281-byte case
        // exceeds by one. The last number is passed as a variable and is updated by the call.
        const TRtpReceived r = CheckRtpPacket(reinterpret_cast<const unsigned char *>(c.Data.constData()),
                                              static_cast<int>(c.Data.size()), 0, last, 1280);
        EXPECT_EQ(r.Verdict, c.Verdict);
        EXPECT_EQ(last, c.NewLast);
        EXPECT_EQ(r.Lost, c.Lost);
        EXPECT_EQ(r.Restarted, c.Restarted);
        // For the other verdicts the start and size in the table are placeholders and are not
        // compared.
        if (c.Verdict == TRtpVerdict::Accepted || c.Verdict == TRtpVerdict::Empty || c.Verdict == TRtpVerdict::Oversized) {
            EXPECT_EQ(r.PayloadStart, c.Start);
            EXPECT_EQ(r.PayloadSize, c.Size);
        }
    }
    EXPECT_EQ(NextRtpSequence(0), 1);
    EXPECT_EQ(NextRtpSequence(1), 2);
    EXPECT_EQ(NextRtpSequence(65534), 65535);
    // The wrap skips 0, which the receiving check treats as "nothing received yet".
    EXPECT_EQ(NextRtpSequence(65535), 1);
}

// Sets up an agent on fake sound devices with its own log file, and makes calls whose far end is
// the raw peer. A test drives both directions by hand: Speak feeds the microphone and Peer sends
// to LocalPort.
class VisualInOutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto devices = std::make_unique<TFakeAudioDevices>();
        // Ownership moves to Set below; this plain pointer stays valid because moving a unique_ptr
        // does not move the object.
        Devices = devices.get();
        Devices->Inputs = {QStringLiteral("Mic")};
        Devices->Outputs = {QStringLiteral("Speakers"), QStringLiteral("Headset")};
        Set.Devices = std::move(devices);
        LogPath = Dir.path() + QStringLiteral("/KYT-Center.log");
        QString error;
        ASSERT_TRUE(AcquireMainLog()->Open(LogPath, error, 3072)) << error.toStdString();
        // Makes the agent's calls create TVisualInOut sessions, which the static_cast in MakeCall
        // relies on.
        Agent.SipVisualInOutClass = [](TSipJobCallBase &aCall) { return std::make_unique<TVisualInOut>(aCall); };
        auto hub = std::make_unique<TSipHubDevice>();
        // The hub is taken before its device is handed over to the agent; the tests use it to set
        // the output device name.
        Hub = &hub->Hub();
        Agent.SetTelephonyEvents(std::move(hub));
    }
    void TearDown() override
    {
        // The call is ended while the log is still held, and before the members it refers to are
        // destroyed.
        Call.reset();
        ReleaseMainLog();
        // Undoes the folder set by the iLBC test, so that it does not carry over to later tests.
        SetCodecLibraryFolder(QString());
    }
    // A call agreed on aCodec with the peer; its socket open, its session not yet started.
    TVisualInOut &MakeCall(int aCodec, const QString &aCaption)
    {
        Call = std::make_unique<TSipJobCallOut>(Agent);
        // The session ID is sent as the RTP source of outgoing packets, where a test looks for it.
        Call->SDPMy.SDPSessionID = 0x12345678;
        Call->SDPRcvd.SDPHost = QStringLiteral("127.0.0.1");
        Call->SDPRcvd.SDPPort = Peer.Port;
        Call->SDPRcvd.AddKnownCodec(aCodec, 0, aCaption);
        // The local port is fixed beforehand so that the peer knows where to send.
        LocalPort = kyttest::FreeLoopbackPort();
        Call->UDPClient().Init(QString(), 0, LocalPort, nullptr, true, false);
        Call->UDPClient().SetActive(true);
        return *static_cast<TVisualInOut *>(Call->SipVisualInOut());
    }
    TVisualInOut &StartedCall(int aCodec = 0, const QString &aCaption = QStringLiteral("PCMU/8000"))
    {
        TVisualInOut &session = MakeCall(aCodec, aCaption);
        session.SessionStart();
        return session;
    }
    // A fatal assertion here leaves this helper, not the calling test. The audio goes to the input
    // opened last.
    void Speak(const QByteArray &aPcm)
    {
        ASSERT_FALSE(Devices->OpenIns.empty());
        Devices->OpenIns.back()->Capture(aPcm);
    }
    // Counts the buffers given to the output opened last, and is 0 while none has been opened.
    size_t Played() const { return Devices->OpenOuts.empty() ? 0 : Devices->OpenOuts.back()->Played.size(); }

    TAudioServices Set;
    TFakeAudioDevices *Devices = nullptr;
    TTelephonyEvents *Hub = nullptr;
    QTemporaryDir Dir;
    QString LogPath;
    TSIPvoip Agent;
    TRawPeer Peer;
    uint16_t LocalPort = 0;
    std::unique_ptr<TSipJobCallOut> Call;
};

TEST_F(VisualInOutTest, EachCapturedBufferGoesOutAsOnePacket)
{
    TVisualInOut &session = StartedCall();
    EXPECT_EQ(session.CodecId(), 0);
    EXPECT_EQ(session.TimeIncrement(), 160);
    ASSERT_NE(session.CodecObj(), nullptr);
    EXPECT_EQ(session.CodecObj()->ActiveCodecSmallCaption(), QStringLiteral("g711u"));
    const QByteArray tone = Tone();
    // One capture of 320 samples must be split into two packets of 160 samples. G.711 makes one
    // byte of each sample, so a packet has 12 + 160 = 172 bytes.
    Speak(tone + tone);
    const QByteArray first = Peer.Receive();
    const QByteArray second = Peer.Receive();
    ASSERT_EQ(first.size(), 172);
    ASSERT_EQ(second.size(), 172);
    EXPECT_EQ(static_cast<unsigned char>(first[0]), 0x80);
    EXPECT_EQ(first[1], 0);
    // Numbering starts at 1, since NextRtpSequence(0) is 1.
    EXPECT_EQ(qFromBigEndian<quint16>(first.constData() + 2), 1);
    EXPECT_EQ(qFromBigEndian<quint16>(second.constData() + 2), 2);
    const quint32 ts = qFromBigEndian<quint32>(first.constData() + 4);
    // The timestamp starts somewhere from 100 to 999 and is advanced by one step before the first
    // packet goes out, hence the added 160 in both limits.
    EXPECT_GE(ts, 100u + 160u);
    EXPECT_LE(ts, 999u + 160u);
    EXPECT_EQ(qFromBigEndian<quint32>(second.constData() + 4) - ts, 160u);
    EXPECT_EQ(qFromBigEndian<quint32>(first.constData() + 8), 0x12345678u);
    Tg711uCodec codec;
    QByteArray encoded;
    codec.Encode(encoded, tone.constData(), static_cast<int>(tone.size()));
    EXPECT_EQ(first.mid(12), encoded);
    // The packets can reach the peer before the session has updated its counters, so these are
    // waited for.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return session.PacketsSent() == 2 && session.InPosition() > 0; }));
}

TEST_F(VisualInOutTest, TimestampStepsFollowTheCodec)
{
    SetCodecLibraryFolder(QStringLiteral(KYT_ILBC_STUB_DIR));
    struct TCase
    {
        int Codec;
        const char *Caption;
        int Step;
        int Payload;
    };
    // Step is in samples and Payload in encoded bytes: iLBC turns 240 samples (30 ms) into 50
    // bytes, and G.729 turns 80 (10 ms) into 10.
    std::vector<TCase> cases = {{8, "PCMA/8000", 160, 160}, {98, "iLBC/8000", 240, 50}};
    // G.729 is tested where its codec is available and is otherwise left out without a failure.
    if (TCodecs::CheckCodec(18))
        cases.push_back({18, "G729/8000", 80, 10});
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Codec);
        TVisualInOut &session = StartedCall(c.Codec, QString::fromLatin1(c.Caption));
        EXPECT_EQ(session.TimeIncrement(), c.Step);
        Speak(Tone(c.Step * 2));
        const QByteArray a = Peer.Receive(), b = Peer.Receive();
        ASSERT_EQ(a.size(), 12 + c.Payload);
        ASSERT_EQ(b.size(), 12 + c.Payload);
        EXPECT_EQ(a[1], c.Codec);
        EXPECT_EQ(qFromBigEndian<quint32>(b.constData() + 4) - qFromBigEndian<quint32>(a.constData() + 4),
                  static_cast<quint32>(c.Step));
        session.SessionStop();
        // The old call must be gone before the next round: MakeCall builds the new one before its
        // assignment would destroy the old.
        Call.reset();
    }
}

TEST_F(VisualInOutTest, ReceivedPacketsAreCheckedDecodedAndPlayed)
{
    TVisualInOut &session = StartedCall();
    const QByteArray voice(160, '\x20');
    const auto send = [&](const QByteArray &aPacket) { Peer.SendTo(LocalPort, aPacket); };
    send(Packet(0x80, 0, 65535, voice));
    // Waiting here fixes the last number at 65535, against which the next packets are judged.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Played() == 1; }));
    send(QByteArray(11, '\x80'));                  // short
    send(Packet(0x40, 0, 2, voice));               // version
    send(Packet(0x80, 8, 2, voice));               // type
    send(Packet(0x80, 0, 65535, voice));           // duplicate
    send(Packet(0x80, 0, 65400, voice));           // late
    send(Packet(0x80, 0, 1, voice));               // restart: accepted
    send(Packet(0x80, 0, 2, QByteArray()));        // header only
    send(Packet(0x82, 0, 4, QByteArray(8, '\x07') + voice)); // one missing, sources stripped
    // The four counted are 65535, 1, 2 and 4. Number 2 has no payload, so it is counted but not
    // played, which leaves three buffers. The jump from 2 to 4 is the one lost packet.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return session.PacketsReceived() == 4 && Played() == 3; }));
    EXPECT_EQ(session.PacketsLost(), 1u);
    // G.711 of 0x20 everywhere: the sources' bytes were not played.
    const QByteArray last = Devices->OpenOuts.back()->Played.back();
    // 160 G.711 bytes decode to 160 samples of 16 bits, so 320 bytes.
    EXPECT_EQ(last.size(), 320);
    EXPECT_EQ(last, Devices->OpenOuts.back()->Played.front());
    EXPECT_GT(session.OutPosition(), 0);
    EXPECT_NE(LogLines(LogPath, QStringLiteral("Ignore rtpPacket size=11")), "");
    EXPECT_NE(LogLines(LogPath, QStringLiteral("Version not supported")), "");
    EXPECT_NE(LogLines(LogPath, QStringLiteral("Ignore data type (8 <> 0)")), "");
    EXPECT_NE(LogLines(LogPath, QStringLiteral("IGNORE 65400 now 65535")), "");
    // The log text is Russian and says that the packet numbering started from zero; it belongs to
    // the step from 65535 to 1.
    EXPECT_NE(LogLines(LogPath, QStringLiteral("Нумерация пакетов пошла с нуля")), "");
    EXPECT_NE(LogLines(LogPath, QStringLiteral("Ignore (size < 0)")), "");
    EXPECT_NE(LogLines(LogPath, QStringLiteral("Missed 1 packets")), "");
    EXPECT_NE(LogLines(LogPath, QStringLiteral("CC Count 2")), "");
    EXPECT_NE(LogLines(LogPath, QStringLiteral("SESSION STARTED 127.0.0.1:%1 codec=0").arg(Peer.Port)), "");
}

TEST_F(VisualInOutTest, OnlyThePeerOfTheDescriptionIsHeard)
{
    TVisualInOut &session = StartedCall();
    // The first packet from the peer's host fixes its port (it may differ from the one offered).
    TRawPeer other;
    other.SendTo(LocalPort, Packet(0x80, 0, 10, QByteArray(160, '\x20')));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return session.PacketsReceived() == 1; }));
    // The described peer now comes from the wrong port and is ignored. Its number is the same as
    // that of the next good packet.
    Peer.SendTo(LocalPort, Packet(0x80, 0, 11, QByteArray(160, '\x20')));
    other.SendTo(LocalPort, Packet(0x80, 0, 11, QByteArray(160, '\x20')));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return session.PacketsReceived() == 2 && Played() == 2; }));
    // The log line is the deciding check: had the peer's packet been accepted, the other's would
    // have been dropped as a duplicate and the count would still be 2.
    EXPECT_NE(LogLines(LogPath, QStringLiteral("Ignore rtpPacket from 127.0.0.1:%1").arg(Peer.Port)), "");
    // Nothing missing so far: the peer's numbers ran on.
    EXPECT_EQ(session.PacketsLost(), 0u);
    // An oversized payload is never read: it counts as lost.
    other.SendTo(LocalPort, Packet(0x80, 0, 12, QByteArray(4000, '\x20')));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return session.PacketsLost() == 1; }));
    EXPECT_EQ(Played(), 2u);
}

TEST_F(VisualInOutTest, MutedCallSendsComfortNoiseAndPlaysNothing)
{
    TVisualInOut &session = StartedCall();
    session.SetMuteAll(true);
    // Capture still sets the pace of sending while muted; what was spoken is replaced by the noise
    // pattern.
    Speak(Tone());
    const QByteArray sent = Peer.Receive();
    ASSERT_EQ(sent.size(), 172);
    QByteArray noise(320, '\0');
    auto *s = reinterpret_cast<qint16 *>(noise.data());
    // Ten samples repeated through the packet. The same sequence is encoded here and must match
    // the sent payload byte for byte.
    const qint16 pattern[] = {-1, 3, 9, 1, -10, -1, 15, 12, 9, 1};
    for (int i = 0; i < 160; ++i)
        s[i] = pattern[i % 10];
    Tg711uCodec codec;
    QByteArray encoded;
    codec.Encode(encoded, noise.constData(), 320);
    EXPECT_EQ(sent.mid(12), encoded);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return session.InPosition() > 1000; }));
    Peer.SendTo(LocalPort, Packet(0x80, 0, 1, QByteArray(160, '\x20')));
    // A muted call still receives and counts packets and moves its output position, but no buffer
    // reaches the device.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return session.PacketsReceived() == 1 && session.OutPosition() > 0; }));
    EXPECT_EQ(Played(), 0u);
    // The end of the session unmutes.
    session.SessionStop();
    EXPECT_FALSE(session.MuteAll());
    // Stopping the session also closes the UDP client of the call.
    EXPECT_FALSE(Call->UDPClient().Active());
}

TEST_F(VisualInOutTest, DevicesAreChosenByNameElseTheFirst)
{
    const struct
    {
        const char *Name;
        // The index in the fixture's output list, where "Headset" is second. Unknown names fall
        // back to 0.
        int Device;
    } cases[] = {{"Headset", 1}, {"Nowhere", 0}, {"Default Device", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The name is set before the start, since that is when the session opens its device.
        Hub->SetDeviceOutName(QString::fromUtf8(c.Name));
        TVisualInOut &session = StartedCall();
        ASSERT_NE(session.AcmOut(), nullptr);
        EXPECT_EQ(session.AcmOut()->Device(), c.Device);
        session.SessionStop();
        Call.reset();
    }
}

TEST_F(VisualInOutTest, AFailedStartEndsTheCall)
{
    // Must be set before the start, which opens the devices. The failure does not leave
    // SessionStart as an exception: it is logged and the call is marked as ended from this side,
    // while the session object stays usable for the checks.
    Devices->OpenFails = true;
    TVisualInOut &session = StartedCall();
    EXPECT_TRUE(Call->ByeByMe);
    EXPECT_EQ(session.AcmIn(), nullptr);
    EXPECT_NE(LogLines(LogPath, QStringLiteral("SessionStart.Init failed!!! on object")), "");
    EXPECT_TRUE(Devices->OpenIns.empty());
}
