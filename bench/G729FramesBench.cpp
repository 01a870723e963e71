// A call's G.729a coding: 1 000 frames of speech-like sound encoded and decoded through the
// codec set, against calling the codec library directly on the same frames.
#include "ZUD/Telephony/Data/Codecs.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kFrames = 1000;
constexpr int kFrameBytes = 160;

const QByteArray &Speech()
{
    static const QByteArray pcm = [] {
        QByteArray b(kFrames * kFrameBytes, '\0');
        auto *s = reinterpret_cast<qint16 *>(b.data());
        for (int i = 0; i < kFrames * kFrameBytes / 2; ++i) {
            const double t = i / 8000.0;
            s[i] = static_cast<qint16>(std::lround(6000 * std::sin(2 * std::numbers::pi * 220 * t) +
                                                   3000 * std::sin(2 * std::numbers::pi * 1330 * t) *
                                                       std::sin(2 * std::numbers::pi * 3 * t)));
        }
        return b;
    }();
    return pcm;
}

void BM_Ours(benchmark::State &aState)
{
    const QByteArray &pcm = Speech();
    for (auto _ : aState) {
        TCodecs codecs;
        TWaveFormat format;
        codecs.Open(18, QString(), format);
        QByteArray payload;
        payload.reserve(kFrames * 10);
        for (int i = 0; i < kFrames; ++i)
            codecs.Encode(payload, pcm.constData() + i * kFrameBytes, kFrameBytes);
        qint64 decoded = 0;
        const TWriteProcedure write = [&](const char *, int aSize) { decoded += aSize; };
        for (int i = 0; i < kFrames; ++i)
            codecs.Decode(write, payload.constData() + i * 10, 10, 0);
        benchmark::DoNotOptimize(decoded);
    }
}

void BM_Baseline(benchmark::State &aState)
{
    const QByteArray &pcm = Speech();
    const auto *samples = reinterpret_cast<const int16_t *>(pcm.constData());
    for (auto _ : aState) {
        bcg729EncoderChannelContextStruct *encoder = initBcg729EncoderChannel(0);
        bcg729DecoderChannelContextStruct *decoder = initBcg729DecoderChannel();
        std::vector<uint8_t> payload(kFrames * 10);
        for (int i = 0; i < kFrames; ++i) {
            uint8_t length = 0;
            bcg729Encoder(encoder, samples + i * 80, payload.data() + i * 10, &length);
        }
        int16_t out[80];
        qint64 decoded = 0;
        for (int i = 0; i < kFrames; ++i) {
            bcg729Decoder(decoder, payload.data() + i * 10, 10, 0, 0, 0, out);
            decoded += sizeof(out);
        }
        benchmark::DoNotOptimize(decoded);
        closeBcg729EncoderChannel(encoder);
        closeBcg729DecoderChannel(decoder);
    }
}

} // namespace

BENCHMARK(BM_Ours)->Name("BM_G729Frames/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_G729Frames/baseline")->Unit(benchmark::kMillisecond);
