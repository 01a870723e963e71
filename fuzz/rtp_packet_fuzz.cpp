// Datagrams as a call's far end (or anyone else) could send them to the media socket, through
// the receive checks and the decoders. The first input byte picks the codec and the last
// accepted sequence number; the rest is the datagram. Besides not crashing, it checks that the
// payload found lies inside the datagram and after the header's sources and extension, that
// an accepted packet moves the sequence number and a dropped one does not, and that a decoder
// writes whole samples of a bounded amount.
#include "ZUD/Telephony/Data/VisualInOut.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {

void RtpFuzzCheck(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    if (aSize < 1 || aSize > static_cast<size_t>(kUDPMaxDatagram))
        return 0;
    const int kCodecs[] = {0, 8, 18};
    const int codecId = kCodecs[(aData[0] & 0x0F) % 3];
    if (!TCodecs::CheckCodec(codecId))
        return 0;
    Word last = (aData[0] & 0x80) ? Word(0xFFFF) : (aData[0] & 0x40) ? Word(0) : Word(300);
    const Word before = last;
    const unsigned char *datagram = aData + 1;
    const int size = static_cast<int>(aSize - 1);
    TCodecs codecs;
    TWaveFormat format;
    codecs.Open(codecId, QString(), format);
    const int maxPayload = kRtpMaxPayloadPackets * codecs.ActiveCodecObj()->EncodedSize;
    const TRtpReceived packet = CheckRtpPacket(datagram, size, codecId, last, maxPayload);
    const bool accepted = packet.Verdict == TRtpVerdict::Accepted || packet.Verdict == TRtpVerdict::Empty ||
                          packet.Verdict == TRtpVerdict::Oversized;
    RtpFuzzCheck(accepted ? last == packet.Sequence : last == before);
    if (packet.Verdict != TRtpVerdict::Accepted)
        return 0;
    RtpFuzzCheck(packet.PayloadStart >= kRtpHeaderSize && packet.PayloadSize > 0 && packet.PayloadSize <= maxPayload);
    RtpFuzzCheck(packet.PayloadStart + packet.PayloadSize <= size);
    // The payload starts after the fixed header, the contributing sources and the header
    // extension (a word of profile and length, then length words): none of them is sound.
    int start = kRtpHeaderSize + 4 * (datagram[0] & 0x0F);
    if (datagram[0] & 0x10) {
        RtpFuzzCheck(start + 4 <= size);
        start += 4 + 4 * ((datagram[start + 2] << 8) | datagram[start + 3]);
    }
    RtpFuzzCheck(packet.PayloadStart == start);
    qint64 pcm = 0;
    codecs.Decode(
        [&pcm](const char *, int aBytes) {
            RtpFuzzCheck(aBytes >= 0 && aBytes % 2 == 0);
            pcm += aBytes;
        },
        reinterpret_cast<const char *>(datagram + packet.PayloadStart), packet.PayloadSize, packet.Lost);
    // At most the payload's own frames plus the concealment of a 65535-packet gap's bounded part.
    RtpFuzzCheck(pcm <= 2 * 8 * maxPayload + 2 * 8000);
    return 0;
}
