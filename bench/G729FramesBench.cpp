// A call's G.729a coding: 1 000 frames of speech-like sound encoded and decoded through the
// codec set, against calling the codec library directly on the same frames. Both sides keep
// the 10-byte payload of every frame and the 16-bit sound decoded from it; after the timed runs
// each side's payloads and sound must equal the other side's, byte for byte.
#include "ZUD/Telephony/Data/Codecs.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

#include <QByteArray>

#include <cmath>
#include <numbers>

namespace {

// One iteration is 1000 frames of 80 samples, which at 8000 samples a second is 10 seconds of
// sound.
constexpr int kFrames = 1000;
constexpr int kFrameBytes = 160;
constexpr int kPayloadBytes = 10;

// Built on the first call and kept, so both sides code the same bytes and later calls cost
// nothing.
const QByteArray &Speech()
{
    static const QByteArray pcm = [] {
        QByteArray b(kFrames * kFrameBytes, '\0');
        auto *s = reinterpret_cast<qint16 *>(b.data());
        for (int i = 0; i < kFrames * kFrameBytes / 2; ++i) {
            const double t = i / 8000.0;
            // A steady 220 Hz tone plus a 1330 Hz one that swells and fades at 3 Hz. The peaks add
            // up to at most 9000, well inside the 16-bit range, so the cast cannot overflow.
            s[i] = static_cast<qint16>(std::lround(6000 * std::sin(2 * std::numbers::pi * 220 * t) +
                                                   3000 * std::sin(2 * std::numbers::pi * 1330 * t) *
                                                       std::sin(2 * std::numbers::pi * 3 * t)));
        }
        return b;
    }();
    return pcm;
}

struct TCoded
{
    QByteArray Payload; // kPayloadBytes per frame
    QByteArray Sound;   // kFrameBytes per frame
};

// Starts a new codec set on each call: G.729 predicts from earlier frames, so the results match
// the baseline only if both start from a fresh state and take the frames in order.
TCoded CodeOurs(const QByteArray &aPcm)
{
    TCoded coded;
    // Reserved up front so that growing the arrays does not add to the timed work.
    coded.Payload.reserve(kFrames * kPayloadBytes);
    coded.Sound.reserve(kFrames * kFrameBytes);
    TCodecs codecs;
    TWaveFormat format;
    codecs.Open(18, QString(), format);
    for (int i = 0; i < kFrames; ++i)
        codecs.Encode(coded.Payload, aPcm.constData() + i * kFrameBytes, kFrameBytes);
    const TWriteProcedure write = [&coded](const char *aBuf, int aSize) { coded.Sound.append(aBuf, aSize); };
    // Decoding starts after all frames are encoded and finds frame i at byte i * 10, which relies
    // on exactly 10 bytes for each frame before it.
    for (int i = 0; i < kFrames; ++i)
        codecs.Decode(write, coded.Payload.constData() + i * kPayloadBytes, kPayloadBytes, 0);
    return coded;
}

TCoded CodeBaseline(const QByteArray &aPcm)
{
    TCoded coded;
    // Sized rather than reserved, because the encoder writes through a raw pointer, taken below
    // once the size is final.
    coded.Payload.resize(kFrames * kPayloadBytes);
    coded.Sound.reserve(kFrames * kFrameBytes);
    const auto *samples = reinterpret_cast<const int16_t *>(aPcm.constData());
    auto *payload = reinterpret_cast<uint8_t *>(coded.Payload.data());
    // 0 turns voice activity detection off, so quiet frames also get a full 10-byte payload.
    bcg729EncoderChannelContextStruct *encoder = initBcg729EncoderChannel(0);
    bcg729DecoderChannelContextStruct *decoder = initBcg729DecoderChannel();
    for (int i = 0; i < kFrames; ++i) {
        uint8_t length = 0;
        bcg729Encoder(encoder, samples + i * 80, payload + i * kPayloadBytes, &length);
    }
    int16_t out[80];
    for (int i = 0; i < kFrames; ++i) {
        // The three zeros say that the frame is not lost, not a silence description and not an RFC
        // 3389 payload.
        bcg729Decoder(decoder, payload + i * kPayloadBytes, kPayloadBytes, 0, 0, 0, out);
        coded.Sound.append(reinterpret_cast<const char *>(out), sizeof(out));
    }
    closeBcg729EncoderChannel(encoder);
    closeBcg729DecoderChannel(decoder);
    return coded;
}

// Untimed: a side's payloads and sound against the other side's.
void CheckCoded(benchmark::State &aState, const TCoded &aCoded, const TCoded &aOther)
{
    // Sizes come first (10000 and 160000 bytes), so two equally short results cannot pass as
    // equal.
    if (aCoded.Payload.size() != kFrames * kPayloadBytes || aCoded.Sound.size() != kFrames * kFrameBytes)
        aState.SkipWithError("not every frame was coded");
    else if (aCoded.Payload != aOther.Payload)
        aState.SkipWithError("the two sides encoded other payloads");
    else if (aCoded.Sound != aOther.Sound)
        aState.SkipWithError("the two sides decoded other sound");
}

void BM_Ours(benchmark::State &aState)
{
    const QByteArray &pcm = Speech();
    TCoded coded;
    for (auto _ : aState) {
        coded = CodeOurs(pcm);
        benchmark::DoNotOptimize(coded.Sound.constData());
    }
    // Checks the last iteration's result; the other side is coded here, after the timed loop.
    CheckCoded(aState, coded, CodeBaseline(pcm));
}

void BM_Baseline(benchmark::State &aState)
{
    const QByteArray &pcm = Speech();
    TCoded coded;
    for (auto _ : aState) {
        coded = CodeBaseline(pcm);
        benchmark::DoNotOptimize(coded.Sound.constData());
    }
    CheckCoded(aState, coded, CodeOurs(pcm));
}

} // namespace

// With 1000 frames an iteration, the milliseconds printed also read as microseconds per frame.
BENCHMARK(BM_Ours)->Name("BM_G729Frames/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_G729Frames/baseline")->Unit(benchmark::kMillisecond);
