/*
 * Carries a call's sound as RTP in both directions. Captured buffers pass through SendCaptured,
 * which puts a header in front, encodes and sends; datagrams pass through PeerAccepted,
 * CheckRtpPacket, Decode and Play. SessionStart opens codec, playback and capture through
 * StartMedia and hooks the socket's read handler last, while SessionStop stops sending before it
 * takes the rest down. FSending gates the outgoing path, and FSerCounter carries the last accepted
 * sequence number from one datagram to the next. The teardown steps have separate try blocks, so
 * that a failure in one does not skip the next.
 */
#include "ZUD/Telephony/Data/VisualInOut.h"

#include "SDK/Log.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cmath>
#include <cstring>

namespace {

// Shifting makes the result independent of the machine's byte order: 0x1234 is stored as 0x12,
// 0x34.
void RtpPut16(unsigned char *aOut, Word aValue)
{
    aOut[0] = static_cast<unsigned char>(aValue >> 8);
    aOut[1] = static_cast<unsigned char>(aValue);
}

void RtpPut32(unsigned char *aOut, Cardinal aValue)
{
    // The shift runs 24, 16, 8, 0, so the highest byte is written first.
    for (int i = 0; i < 4; ++i)
        aOut[i] = static_cast<unsigned char>(aValue >> (24 - 8 * i));
}

// Steps 4 to 6 of the checks: the packet is accepted; its order, its contributing sources,
// header extension and padding.
void PlaceRtpPayload(const unsigned char *aData, int aSize, TRtpReceived &aPacket, int aMaxPayload)
{
    // The low four bits count contributing sources of 4 bytes each: a first byte of 0x82 gives 2
    // sources and a payload start of 12 + 8 = 20.
    aPacket.Csrc = aData[0] & 0x0F;
    aPacket.Extension = (aData[0] & 0x10) != 0;
    aPacket.Marker = (aData[1] & 0x80) != 0;
    aPacket.PayloadStart = kRtpHeaderSize + 4 * aPacket.Csrc;
    // A header extension (a word of profile and length, then length words) comes before the
    // payload; its words are not sound. One that runs past the datagram leaves no payload.
    if (aPacket.Extension) {
        const int at = aPacket.PayloadStart;
        aPacket.PayloadStart += 4;
        // The length is read only when all 4 bytes of the extension's head lie inside the
        // datagram. Otherwise the start already lies past the end, the size below becomes negative
        // and the verdict is Empty. A length of 2 skips 8 further bytes.
        if (aSize >= at + 4)
            aPacket.PayloadStart += 4 * ((aData[at + 2] << 8) | aData[at + 3]);
    }
    aPacket.PayloadSize = aSize - aPacket.PayloadStart;
    // The last byte gives the pad length, itself included: 172 bytes with a 12-byte header and 4
    // of padding leave 156. CheckRtpPacket has already ensured at least 12 bytes, so the index is
    // valid.
    if (aData[0] & 0x20) {
        aPacket.Padding = aData[aSize - 1];
        aPacket.PayloadSize -= aPacket.Padding;
    }
    // The size is negative when sources, extension or padding claim more than the datagram holds.
    // Such a packet must end as Empty, because Decode hands the size of an Accepted one straight
    // to the codec.
    if (aPacket.PayloadSize <= 0)
        aPacket.Verdict = TRtpVerdict::Empty;
    else if (aPacket.PayloadSize > aMaxPayload)
        aPacket.Verdict = TRtpVerdict::Oversized;
    else
        aPacket.Verdict = TRtpVerdict::Accepted;
}

// Whether aIP (dotted) is an address of this machine.
bool RtpOwnAddress(const QString &aIP)
{
    in_addr wanted{};
    // Text that is not a dotted IPv4 address gives false, the same answer as a foreign address.
    if (::inet_pton(AF_INET, aIP.toLatin1().constData(), &wanted) != 1)
        return false;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool found = false;
    // An interface may have no address at all, so the pointer is tested before the family. Both
    // addresses are in network byte order and compare without conversion.
    for (ifaddrs *i = list; i && !found; i = i->ifa_next)
        found = i->ifa_addr && i->ifa_addr->sa_family == AF_INET &&
                reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr == wanted.s_addr;
    ::freeifaddrs(list);
    return found;
}

} // namespace

void WriteRtpHeader(unsigned char *aOut, int aPayloadType, Word aSequence, Cardinal aTimestamp, Cardinal aSsrc)
{
    aOut[0] = 0x80;
    // The mask keeps the marker bit clear whatever payload type is passed.
    aOut[1] = static_cast<unsigned char>(aPayloadType & 0x7F);
    RtpPut16(aOut + 2, aSequence);
    RtpPut32(aOut + 4, aTimestamp);
    RtpPut32(aOut + 8, aSsrc);
}

// Each rejection returns before aLastSequence is written, so a short, foreign or late datagram
// cannot shift the numbering against which the next one is judged.
TRtpReceived CheckRtpPacket(const unsigned char *aData, int aSize, int aPayloadType, Word &aLastSequence,
                            int aMaxPayload)
{
    TRtpReceived packet;
    if (aSize < kRtpHeaderSize)
        return packet;
    // 0x80 to 0xBF are exactly the bytes whose top two bits are 10, which is version 2; the lower
    // six bits are free here.
    if (aData[0] < 0x80 || aData[0] > 0xBF) {
        packet.Verdict = TRtpVerdict::BadVersion;
        return packet;
    }
    packet.PayloadType = aData[1] & 0x7F;
    if (packet.PayloadType != aPayloadType) {
        packet.Verdict = TRtpVerdict::OtherType;
        return packet;
    }
    packet.Sequence = static_cast<Word>((aData[2] << 8) | aData[3]);
    const int last = aLastSequence;
    const int now = packet.Sequence;
    // With 1000 as the last number, 1000 down to 744 are late, while 743 is taken as a new start.
    // The wrap from 65535 to 1 is 65534 behind and so also passes as a restart. A last number of 0
    // means nothing to compare with, and the packet is taken as it comes.
    if (last != 0 && last >= now) {
        if (last - now <= kRtpLateWindow) {
            packet.Verdict = TRtpVerdict::Late;
            return packet;
        }
        packet.Restarted = true;
    }
    // From 10 to 14 three packets are missing. After a restart the difference is negative, so no
    // loss is reported.
    if (last != 0 && now - last > 1)
        packet.Lost = now - last - 1;
    // Stored before the payload is measured, so a packet found Empty or Oversized still moves the
    // numbering on.
    aLastSequence = packet.Sequence;
    PlaceRtpPayload(aData, aSize, packet, aMaxPayload);
    return packet;
}

// ---------------------------------------------------------------- TVisualInOut

TVisualInOut::TVisualInOut(TSipJobCallBase &aSipCall, TSipPhoneCtrl *aCtrl) : TSipVisualInOut(aSipCall), FCtrl(aCtrl) {}

TVisualInOut::~TVisualInOut()
{
    // Cleared first, so that a buffer captured during teardown is dropped by SendCaptured. Capture
    // is then released before the codec, because its callback encodes with FCodecObj.
    FSending = false;
    try {
        FAcmIN.reset();
    } catch (...) {
        LogException(QStringLiteral("TVIO.in"), std::current_exception());
    }
    try {
        FAcmOut.reset();
    } catch (...) {
        LogException(QStringLiteral("TVIO.out"), std::current_exception());
    }
    ClosePopup();
    try {
        FCodecObj.reset();
    } catch (...) {
        LogException(QStringLiteral("TVIO.FCO"), std::current_exception());
    }
    FSendStream.clear();
    FNoiseArr.clear();
}

void TVisualInOut::ClosePopup() noexcept
{
    // The incoming-call popup is the windows layer's; it is found by the call.
    if (!FCtrl || !FCtrl->OnCloseCallPopup)
        return;
    // The method is noexcept and also runs in the destructor; an exception from the handler that
    // got past this block would end the program.
    try {
        FCtrl->OnCloseCallPopup(&SipCall);
    } catch (...) {
        LogException(QStringLiteral("TVIO.RPF"), std::current_exception());
    }
}

QString TVisualInOut::DeviceName(bool aOutput) const
{
    // The events object need not be a hub device; then the name is empty and the device lookup
    // gets just its default index 0.
    auto *hub = dynamic_cast<TSipHubDevice *>(&SipCall.SIPVoip().TelephonyEvents());
    if (!hub)
        return QString();
    return aOutput ? hub->Hub().DeviceOutName() : hub->Hub().DeviceInName();
}

void TVisualInOut::SessionStart()
{
    ClosePopup();
    FSending = false;
    // Devices left from an earlier session go before StartMedia replaces the codec that their
    // callbacks use.
    try {
        FAcmIN.reset();
        FAcmOut.reset();
    } catch (...) {
        LogException(QStringLiteral("SessionStart.FAcmIn.FAcmOut.Free"), std::current_exception());
    }
    try {
        StartMedia();
    } catch (...) {
        StartFailed();
    }
    if (Active() && FCtrl)
        FCtrl->SetPhoneState(psTalking);
}

// May throw at any step; SessionStart catches that and calls StartFailed, so nothing is undone
// here.
void TVisualInOut::StartMedia()
{
    const TSDPObj &final = SipCall.SDPFinal();
    FCodecId = final.SDPDefCodec();
    FMySessionID = SipCall.SDPMy.SDPSessionID;
    FLocCounter = 0;
    FPort = SipCall.SDPRcvd.SDPPort;
    FHost = SipCall.SDPRcvd.SDPHost;
    FSerCounter = 0;
    TUDPClient &udp = SipCall.UDPClient();
    udp.InitHost(FHost, static_cast<Word>(FPort));
    // Taken from the socket after InitHost and not from FHost, since PeerAccepted compares it as
    // text with the sender's address.
    FPeerIP = udp.HostIP();
    FPeerOnThisMachine = RtpOwnAddress(FPeerIP);
    FPeerPort = static_cast<Word>(FPort);
    // Until the first packet is accepted, the port named in the SDP is not binding; see
    // PeerAccepted.
    FPeerPortFixed = false;
    FCarriedLost = 0;
    FPacketLogLeft = kRtpPacketLogLines;
    FPacketsSent = 0;
    FPacketsReceived = 0;
    FPacketsLost = 0;

    // The codec opens before the devices, because packet size, buffer duration and timestamp step
    // are derived from it.
    FCodecObj = std::make_unique<TCodecs>();
    FCodecObj->Open(FCodecId, QString(), Ff);
    TCodec *codec = FCodecObj->ActiveCodecObj();
    FMaxPayload = kRtpMaxPayloadPackets * codec->EncodedSize;

    FAcmOut = std::make_unique<TACMOut>();
    FAcmOut->Open(Ff, FindWaveOutDevice(DeviceName(true), 0));

    FAcmIN = std::make_unique<TACMInThread>();
    // The timestamp advances by samples, not by time: 8000 Hz and 20 ms give 160 per packet.
    // Rounding matters at rates such as 11025 Hz, where 220.5 becomes 221.
    FTimeIncrement = static_cast<int>(std::lround(Ff.SampleRate * codec->DurationMs / 1000.0));
    FTimeCurrent = static_cast<Cardinal>(QRandomGenerator::global()->bounded(100, 1000));
    FAcmIN->DurationMs = codec->DurationMs;
    FAcmIN->OnBufferFull = [this](TACMInThread *, const QByteArray &aData) {
        SendCaptured(aData.constData(), static_cast<int>(aData.size()));
    };
    FSendStream.reserve(kRtpHeaderSize + 4 * codec->EncodedSize);
    // Set before capture opens, so the first buffer is not dropped; everything SendCaptured uses
    // is in place by now.
    FSending = true;
    FAcmIN->Open(Ff, FindWaveInDevice(DeviceName(false), 0));

    if (Active() && FCtrl && FCtrl->OnStatusText)
        FCtrl->OnStatusText(QStringLiteral("%1 %2").arg(FCodecObj->ActiveCodecSmallCaption()).arg(codec->BitrateKbts * 2),
                            false);
    SetTalking(SipCall.IsTalking);
    Log(QStringLiteral("SESSION STARTED %1:%2 codec=%3").arg(FHost).arg(FPort).arg(FCodecId));
    udp.OnThreadTerminated = [](TUDPClient *) {};
    // Hooked last, so that the first datagram finds codec, playback and counters ready.
    udp.SetOnUDPRead([this](TUDPClient *, const char *aData, int aSize, const QString &aFromIP, Word aFromPort) {
        Received(aData, aSize, aFromIP, aFromPort);
    });
}

void TVisualInOut::StartFailed()
{
    // Must run inside a catch block, where the current exception is still the one from StartMedia.
    const std::exception_ptr error = std::current_exception();
    FSending = false;
    if (SipCall.SDPRcvd.Count() > 0 || !SipCall.SDPRcvd.SDPHost.isEmpty())
        Log(QStringLiteral("SessionStart.Init failed!!! on object ") + SipCall.SDPRcvd.GetContent());
    else
        Log(QStringLiteral("SessionStart.Init failed!!! on nil object"));
    LogException(QStringLiteral("SessionStart.Init "), error);
    // StartMedia may have failed before playback or codec existed, hence the null tests.
    try {
        FAcmIN.reset();
        if (FAcmOut)
            FAcmOut->Close();
        if (FCodecObj)
            FCodecObj->Close();
    } catch (...) {
        LogException(QStringLiteral("SessionStart.inout.close"), std::current_exception());
    }
    SipCall.Bye();
}

void TVisualInOut::SessionStop()
{
    TUDPClient &udp = SipCall.UDPClient();
    udp.OnThreadTerminated = nullptr;
    // Sending stops and capture goes before the socket is made inactive, so no buffer is sent into
    // a closing socket.
    FSending = false;
    try {
        FAcmIN.reset();
    } catch (...) {
        LogException(QStringLiteral("IN closing"), std::current_exception());
    }
    try {
        SetMuteAll(false);
        SetTalking(false);
    } catch (...) {
        LogException(QStringLiteral("setTalkingFalse"), std::current_exception());
    }
    try {
        udp.SetActive(false);
        udp.SetOnUDPRead(nullptr);
    } catch (...) {
        LogException(QStringLiteral("UDP closing"), std::current_exception());
    }
    // Playback is closed but not released; the object stays until the next SessionStart or the
    // destructor.
    try {
        if (FAcmOut)
            FAcmOut->Close();
    } catch (...) {
        LogException(QStringLiteral("OUT closing"), std::current_exception());
    }
    try {
        if (Active() && FCtrl) {
            // A transfer dialog of this call has nothing left to transfer.
            if (FCtrl->OnCallAudioStopped)
                FCtrl->OnCallAudioStopped();
            FCtrl->SetPhoneState(psWait);
        }
    } catch (...) {
        LogException(QStringLiteral("seActiveFalse"), std::current_exception());
    }
    FNoiseArr.clear();
}

void TVisualInOut::SetTalking(bool aValue)
{
    if (aValue == FTalking)
        return;
    FTalking = aValue;
    // Limited to the active call, so that ending another call does not wipe the status text of the
    // one in use.
    if (!aValue && Active() && FCtrl && FCtrl->OnStatusText)
        FCtrl->OnStatusText(QString(), false);
}

QString TVisualInOut::CodecSmallCaption() const
{
    return FCodecObj ? FCodecObj->ActiveCodecSmallCaption() : QString();
}

double TVisualInOut::CodecBitrateKbts() const
{
    const TCodec *codec = FCodecObj ? FCodecObj->ActiveCodecObj() : nullptr;
    // -1 tells the absence of a codec from a real rate.
    return codec ? codec->BitrateKbts : -1.0;
}

void TVisualInOut::IncomingCall()
{
    // The base class handles every call; the rest applies to incoming ones, and the cast filters
    // out the others.
    TSipVisualInOut::IncomingCall();
    auto *call = dynamic_cast<TSipJobCallIn *>(&SipCall);
    if (!call)
        return;
    // The caller as the phone contacts know him: his element, else the name found with the
    // address, else the address's user part.
    QString name;
    auto *caller = TSipPhoneCtrl::FindCaller(SipCall.Uri, name);
    SipCall.ElementObj = caller;
    if (caller)
        name = caller->ViewName();
    if (name.trimmed().isEmpty())
        name = GetSipUser(SipCall.Uri);
    // Phone state and display follow the active call, but the popup below is shown for an inactive
    // one too.
    if (Active() && FCtrl) {
        FCtrl->SetPhoneState(psIncomingCall);
        FCtrl->Hub().SetLCDText(GetSipUser(SipCall.Uri));
    }
    if (FCtrl && FCtrl->OnShowCallPopup)
        FCtrl->OnShowCallPopup(call, name);
}

// ---------------------------------------------------------------- send

void TVisualInOut::SendCaptured(const char *aData, int aSize)
{
    // The acquire load pairs with the store in StartMedia: a capture thread that sees true also
    // sees the codec, socket and counters written before it.
    if (!FSending.load(std::memory_order_acquire))
        return;
    // Number and timestamp advance before encoding, so a buffer that fails to encode leaves a gap
    // the receiver can see as a lost packet.
    FLocCounter = NextRtpSequence(FLocCounter);
    FTimeCurrent += static_cast<Cardinal>(FTimeIncrement);
    FSendStream.resize(kRtpHeaderSize);
    WriteRtpHeader(reinterpret_cast<unsigned char *>(FSendStream.data()), FCodecId, FLocCounter, FTimeCurrent,
                   FMySessionID);
    try {
        // Muting does not stop the stream: noise of the same length is encoded instead, so packet
        // timing stays as it was. 320 captured bytes are 160 samples, and the ten noise values
        // repeat from sample 10 on. The array is refilled only when the length changes.
        if (MuteAll()) {
            const size_t samples = static_cast<size_t>(aSize / 2);
            if (FNoiseArr.size() != samples) {
                FNoiseArr.resize(samples);
                for (size_t i = 0; i < samples; ++i)
                    FNoiseArr[i] = kComfortNoise[i % std::size(kComfortNoise)];
            }
            FCodecObj->Encode(FSendStream, reinterpret_cast<const char *>(FNoiseArr.data()), static_cast<int>(samples * 2));
        } else {
            FCodecObj->Encode(FSendStream, aData, aSize);
        }
        if (SipCall.UDPClient().SendBuffer(FSendStream.constData(), static_cast<int>(FSendStream.size())))
            FPacketsSent.fetch_add(1, std::memory_order_relaxed);
    } catch (...) {
        Log(QStringLiteral("TVisualInOut Encode:") + ExceptionMessage(std::current_exception()));
    }
    // Measured on the captured data, not on the noise, so the microphone meter keeps moving while
    // muted.
    SetInPosition(CalcVoiceLevel(InPosition(), aData, aSize));
}

// ---------------------------------------------------------------- receive

void TVisualInOut::PacketLog(const QString &aText)
{
    // One allowance covers all packet notes of a session and is renewed by StartMedia; a stream of
    // bad packets therefore cannot flood the log.
    if (FPacketLogLeft <= 0)
        return;
    --FPacketLogLeft;
    Log(FPacketLogLeft == 0 ? aText + QStringLiteral(" (further packet notes of this call are not logged)") : aText);
}

bool TVisualInOut::PeerAccepted(const QString &aFromIP, Word aFromPort)
{
    // A peer on this machine may send from the loopback address whatever address it named.
    const bool host = aFromIP == FPeerIP || (FPeerOnThisMachine && aFromIP.startsWith(QLatin1String("127.")));
    // The first packet from the peer's address settles the port. If the SDP named 4000 and that
    // packet comes from 4010, later ones from 4000 are ignored.
    if (host && (aFromPort == FPeerPort || !FPeerPortFixed)) {
        FPeerPort = aFromPort;
        FPeerPortFixed = true;
        return true;
    }
    PacketLog(QStringLiteral("Ignore rtpPacket from %1:%2").arg(aFromIP).arg(aFromPort));
    return false;
}

void TVisualInOut::Received(const char *aData, int aSize, const QString &aFromIP, Word aFromPort)
{
    try {
        // The sender is tested before the header, so a stranger's datagram cannot move
        // FSerCounter.
        if (!PeerAccepted(aFromIP, aFromPort))
            return;
        const Word before = FSerCounter;
        const TRtpReceived packet =
            CheckRtpPacket(reinterpret_cast<const unsigned char *>(aData), aSize, FCodecId, FSerCounter, FMaxPayload);
        switch (packet.Verdict) {
        case TRtpVerdict::TooShort:
            PacketLog(QStringLiteral("Ignore rtpPacket size=%1").arg(aSize));
            return;
        case TRtpVerdict::BadVersion:
            PacketLog(QStringLiteral("Version not supported"));
            return;
        case TRtpVerdict::OtherType:
            PacketLog(QStringLiteral("Ignore data type (%1 <> %2)").arg(packet.PayloadType).arg(FCodecId));
            return;
        case TRtpVerdict::Late:
            PacketLog(QStringLiteral("IGNORE %1 now %2 порядок пакетов нарушен").arg(packet.Sequence).arg(before));
            return;
        // Accepted, Empty and Oversized packets go on and count as received; Decode tells them
        // apart.
        default:
            break;
        }
        FPacketsReceived.fetch_add(1, std::memory_order_relaxed);
        if (packet.Restarted)
            PacketLog(QStringLiteral("Нумерация пакетов пошла с нуля"));
        if (packet.Lost > 0) {
            PacketLog(QStringLiteral("Missed %1 packets").arg(packet.Lost));
            FPacketsLost.fetch_add(static_cast<unsigned>(packet.Lost), std::memory_order_relaxed);
        }
        if (packet.Csrc > 0)
            PacketLog(QStringLiteral("CC Count %1").arg(packet.Csrc));
        if (packet.Padding >= 0)
            PacketLog(QStringLiteral("Ignore %1 Bytes peddingData").arg(packet.Padding));
        if (packet.Extension)
            PacketLog(QStringLiteral("Extention present"));
        if (packet.Marker)
            PacketLog(QStringLiteral("Marker present"));
        Decode(packet, aData);
    } catch (...) {
        PacketLog(ExceptionMessage(std::current_exception()));
    }
}

void TVisualInOut::Decode(const TRtpReceived &aPacket, const char *aData)
{
    if (aPacket.Verdict == TRtpVerdict::Empty) {
        PacketLog(QStringLiteral("Ignore (size < 0)"));
        return;
    }
    if (aPacket.Verdict == TRtpVerdict::Oversized) {
        // Not one packet of this codec: it counts as lost, and nothing of it is read.
        PacketLog(QStringLiteral("Ignore rtpPacket payload size=%1").arg(aPacket.PayloadSize));
        // Adds just this packet; the gap before it was already counted in Received.
        FPacketsLost.fetch_add(1, std::memory_order_relaxed);
        // The decoder has not heard of these losses yet. Two missing packets and then an oversized
        // one carry 3, which the next good packet passes on together with its own gap.
        FCarriedLost += aPacket.Lost + 1;
        return;
    }
    const int lost = aPacket.Lost + FCarriedLost;
    // Cleared before decoding, so that a decoder failure does not report the same losses again.
    FCarriedLost = 0;
    try {
        FCodecObj->Decode([this](const char *aPcm, int aPcmSize) { Play(aPcm, aPcmSize); },
                          aData + aPacket.PayloadStart, aPacket.PayloadSize, lost);
    } catch (...) {
        PacketLog(QStringLiteral("Decode:") + ExceptionMessage(std::current_exception()));
    }
}

void TVisualInOut::Play(const char *aData, int aSize)
{
    // Muting drops the sound but not the level below, so the loudspeaker meter still shows what
    // the peer sends.
    if (!MuteAll() && FAcmOut)
        FAcmOut->Play(aData, aSize);
    SetOutPosition(CalcVoiceLevel(OutPosition(), aData, aSize));
}
