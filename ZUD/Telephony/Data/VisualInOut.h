#pragma once
// The audio of one call: when the call's media is agreed, the negotiated codec, the capture
// and playback devices and the call's UDP socket are opened, and audio moves both ways as
// RTP. Every captured buffer is encoded and sent as one packet; every received packet is
// checked, decoded and played. The microphone and loudspeaker levels are kept for the phone
// window's meters.
//
// Threads: sending runs on the capture thread, receiving and decoding on the socket's
// receive thread, everything else on the main thread. The levels and the packet counts are
// atomics, read by the main thread at any time.
#include "ZUD/Telephony/Data/CallLevels.h"
#include "ZUD/Telephony/Data/Codecs.h"
#include "ZUD/Telephony/Data/SipCalls.h"
#include "ZUD/Telephony/Data/WaveAudio.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class TSipPhoneCtrl;

constexpr int kRtpHeaderSize = 12;
// A packet this many behind the last one accepted (or a duplicate) is a late one.
constexpr int kRtpLateWindow = 256;
// A payload above this many times the codec's packet size counts as lost.
constexpr int kRtpMaxPayloadPackets = 8;
// Per session, the receive side logs at most this many lines about single packets.
constexpr int kRtpPacketLogLines = 200;

// The 16-bit samples sent instead of the microphone while all sound is muted.
inline constexpr short kComfortNoise[10] = {-1, 3, 9, 1, -10, -1, 15, 12, 9, 1};

// Writes the 12-byte header of a packet sent: version 2, no padding, extension or
// contributing sources, marker 0, then the fields big-endian.
void WriteRtpHeader(unsigned char *aOut, int aPayloadType, Word aSequence, Cardinal aTimestamp, Cardinal aSsrc);
// The sequence number after aLast: 1 ... 65535, then 1 again; never 0.
inline Word NextRtpSequence(Word aLast)
{
    return aLast == 0xFFFF ? Word(1) : Word(aLast + 1);
}

enum class TRtpVerdict
{
    Accepted,   // payload ready to decode
    TooShort,   // under 12 bytes
    BadVersion, // version other than 2
    OtherType,  // another payload type
    Late,       // 1 to 256 behind the last one accepted, or the same
    Empty,      // accepted, no payload left after the contributing sources, extension and padding
    Oversized,  // accepted, payload too large to be one packet of the codec: counted as lost
};

// What the checks found in one datagram.
struct TRtpReceived
{
    TRtpVerdict Verdict = TRtpVerdict::TooShort;
    int PayloadType = 0;
    Word Sequence = 0;
    // Packets missing between the last one accepted and this one.
    int Lost = 0;
    // The sender restarted or wrapped its numbering.
    bool Restarted = false;
    int Csrc = 0;
    // Pad length of a padded packet, -1 without padding.
    int Padding = -1;
    bool Extension = false;
    bool Marker = false;
    int PayloadStart = kRtpHeaderSize;
    int PayloadSize = 0;
};

// The receive checks of one datagram of aSize bytes, against the expected payload type and
// the sequence number of the last packet accepted (0 before the first), which an accepted
// packet (Accepted, Empty or Oversized) replaces. Reads only inside the datagram.
TRtpReceived CheckRtpPacket(const unsigned char *aData, int aSize, int aPayloadType, Word &aLastSequence,
                            int aMaxPayload);

class TVisualInOut : public TSipVisualInOut, public TCallLevels
{
public:
    // aCtrl (may be null) follows the active call's conversation in its phone state.
    explicit TVisualInOut(TSipJobCallBase &aSipCall, TSipPhoneCtrl *aCtrl = nullptr);
    ~TVisualInOut() override;
    TVisualInOut(const TVisualInOut &) = delete;
    TVisualInOut &operator=(const TVisualInOut &) = delete;

    void SessionStart() override;
    void SessionStop() override;
    void IncomingCall() override;

    bool Talking() const { return FTalking; }
    void SetTalking(bool aValue);

    // The meters' levels (InPosition, OutPosition) are the mean sample of the last buffers,
    // 0..1024 in practice; the phone window reads them with the codec's caption and rate.
    QString CodecSmallCaption() const override;
    double CodecBitrateKbts() const override;
    // The codec set of the running session, null before one.
    const TCodecs *CodecObj() const { return FCodecObj.get(); }
    int CodecId() const { return FCodecId; }
    Cardinal MySessionID() const { return FMySessionID; }
    int TimeIncrement() const { return FTimeIncrement; }
    const QString &Host() const { return FHost; }
    int Port() const { return FPort; }
    // Playback and capture of the running session (null outside one).
    TACMOut *AcmOut() const { return FAcmOut.get(); }
    TACMInThread *AcmIn() const { return FAcmIN.get(); }

    // Packets sent, packets accepted, packets lost (missing or unusable) in this session.
    unsigned PacketsSent() const { return FPacketsSent.load(std::memory_order_relaxed); }
    unsigned PacketsReceived() const { return FPacketsReceived.load(std::memory_order_relaxed); }
    unsigned PacketsLost() const { return FPacketsLost.load(std::memory_order_relaxed); }

    // Send: one captured buffer of 16-bit samples as one packet (capture thread).
    void SendCaptured(const char *aData, int aSize);
    // Receive: one datagram from aFromIP:aFromPort (socket's receive thread). Never raises.
    void Received(const char *aData, int aSize, const QString &aFromIP, Word aFromPort);

private:
    void StartMedia();
    void StartFailed();
    void ClosePopup() noexcept;
    bool PeerAccepted(const QString &aFromIP, Word aFromPort);
    void Decode(const TRtpReceived &aPacket, const char *aData);
    void Play(const char *aData, int aSize);
    void PacketLog(const QString &aText);
    QString DeviceName(bool aOutput) const;

    TSipPhoneCtrl *FCtrl;
    std::unique_ptr<TACMInThread> FAcmIN;
    std::unique_ptr<TACMOut> FAcmOut;
    Word FLocCounter = 0;
    Word FSerCounter = 0;
    QString FHost;
    int FPort = 0;
    TWaveFormat Ff;
    int FCodecId = 0;
    std::unique_ptr<TCodecs> FCodecObj;
    Cardinal FMySessionID = 0;
    bool FTalking = false;
    int FTimeIncrement = 0;
    Cardinal FTimeCurrent = 0;
    QByteArray FSendStream;
    std::vector<short> FNoiseArr;
    // Set while packets may be sent (the session's socket and codec are ready).
    std::atomic<bool> FSending{false};
    // Receive side (receive thread only once the session runs).
    QString FPeerIP;
    Word FPeerPort = 0;
    bool FPeerPortFixed = false;
    bool FPeerOnThisMachine = false;
    int FMaxPayload = 0;
    int FCarriedLost = 0;
    int FPacketLogLeft = kRtpPacketLogLines;
    std::atomic<unsigned> FPacketsSent{0};
    std::atomic<unsigned> FPacketsReceived{0};
    std::atomic<unsigned> FPacketsLost{0};
};
