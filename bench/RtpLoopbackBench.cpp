// A call's audio over loopback: 1 000 G.711 packets of 20 ms of sound encoded and sent by
// one call's session and received, checked and decoded by another's (on its socket's
// receive thread), against raw sendto and recv of the same 172-byte packets between two
// sockets, the receiving one on a thread of its own.
#include "ZUD/Telephony/Data/VisualInOut.h"
#include "tests/support/FreePort.h"

#include "platform/AudioDevices.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace {

constexpr int kRtpBenchPackets = 1000;
// Packets on their way at most (a burst of all would overflow the receiving socket's buffer).
constexpr unsigned kRtpBenchWindow = 64;

QByteArray RtpBenchTone()
{
    QByteArray b(320, '\0');
    auto *s = reinterpret_cast<qint16 *>(b.data());
    for (int i = 0; i < 160; ++i)
        s[i] = static_cast<qint16>(std::lround(8000 * std::sin(2 * std::numbers::pi * 1000 * i / 8000.0)));
    return b;
}

// Waits until aCount reaches aTarget; false when it stops moving for a second (a lost packet).
template <class F>
bool RtpBenchWait(F aCount, unsigned aTarget)
{
    unsigned seen = aCount();
    auto moved = std::chrono::steady_clock::now();
    while (seen < aTarget) {
        std::this_thread::yield();
        const unsigned now = aCount();
        if (now != seen) {
            seen = now;
            moved = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - moved > std::chrono::seconds(1)) {
            return false;
        }
    }
    return true;
}

struct TRtpBenchCall
{
    explicit TRtpBenchCall(TSIPvoip &aAgent, uint16_t aOwnPort, uint16_t aPeerPort) : Call(aAgent)
    {
        Call.SDPMy.SDPSessionID = aOwnPort;
        Call.SDPRcvd.SDPHost = QStringLiteral("127.0.0.1");
        Call.SDPRcvd.SDPPort = aPeerPort;
        Call.SDPRcvd.AddKnownCodec(0, 0, QStringLiteral("PCMU/8000"));
        Call.UDPClient().Init(QString(), 0, aOwnPort, nullptr, true, false);
        Call.UDPClient().SetActive(true);
        Session().SessionStart();
    }
    ~TRtpBenchCall() { Session().SessionStop(); }
    TVisualInOut &Session() { return *static_cast<TVisualInOut *>(Call.SipVisualInOut()); }
    TSipJobCallOut Call;
};

void BM_RtpOurs(benchmark::State &aState)
{
    TAudioServices audio;
    auto devices = std::make_unique<TFakeAudioDevices>();
    devices->Inputs = {QStringLiteral("Mic")};
    devices->Outputs = {QStringLiteral("Speakers")};
    audio.Devices = std::move(devices);
    TSIPvoip agent;
    agent.SipVisualInOutClass = [](TSipJobCallBase &aCall) { return std::make_unique<TVisualInOut>(aCall); };
    const uint16_t portA = kyttest::FreeLoopbackPort(), portB = kyttest::FreeLoopbackPort();
    TRtpBenchCall sender(agent, portA, portB), receiver(agent, portB, portA);
    // The receiver decodes and measures but plays nothing (no device runs here).
    receiver.Session().SetMuteAll(true);
    const QByteArray tone = RtpBenchTone();
    unsigned target = 0;
    for (auto _ : aState) {
        const auto count = [&] { return receiver.Session().PacketsReceived(); };
        for (int i = 0; i < kRtpBenchPackets; ++i) {
            ++target;
            if (!RtpBenchWait(count, target > kRtpBenchWindow ? target - kRtpBenchWindow : 0)) {
                aState.SkipWithError("packets lost");
                return;
            }
            sender.Session().SendCaptured(tone.constData(), static_cast<int>(tone.size()));
        }
        if (!RtpBenchWait(count, target)) {
            aState.SkipWithError("packets lost");
            break;
        }
    }
}

void BM_RtpBaseline(benchmark::State &aState)
{
    const int a = ::socket(AF_INET, SOCK_DGRAM, 0), b = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addrB{};
    addrB.sin_family = AF_INET;
    addrB.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(b, reinterpret_cast<sockaddr *>(&addrB), sizeof(addrB));
    socklen_t len = sizeof(addrB);
    ::getsockname(b, reinterpret_cast<sockaddr *>(&addrB), &len);
    std::atomic<unsigned> received{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        char buf[2048];
        pollfd p{b, POLLIN, 0};
        while (!stop.load()) {
            if (::poll(&p, 1, 50) > 0 && ::recv(b, buf, sizeof(buf), 0) > 0)
                received.fetch_add(1);
        }
    });
    QByteArray packet(172, '\x55');
    packet[0] = static_cast<char>(0x80);
    unsigned target = 0;
    for (auto _ : aState) {
        const auto count = [&] { return received.load(); };
        for (int i = 0; i < kRtpBenchPackets; ++i) {
            ++target;
            if (!RtpBenchWait(count, target > kRtpBenchWindow ? target - kRtpBenchWindow : 0)) {
                aState.SkipWithError("packets lost");
                break;
            }
            ::sendto(a, packet.constData(), packet.size(), 0, reinterpret_cast<sockaddr *>(&addrB), sizeof(addrB));
        }
        if (!RtpBenchWait(count, target)) {
            aState.SkipWithError("packets lost");
            break;
        }
    }
    stop = true;
    reader.join();
    ::close(a);
    ::close(b);
}

} // namespace

BENCHMARK(BM_RtpOurs)->Name("BM_RtpLoopback1k/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RtpBaseline)->Name("BM_RtpLoopback1k/baseline")->Unit(benchmark::kMillisecond)->UseRealTime();
