/*
 * Turns 16-bit little-endian PCM into voice payload bytes and back for four payload types.
 * TCodecs::Open checks the payload id, fills in the device format, makes the matching TCodec and
 * activates it; Encode and Decode then pass straight to that object until Close drops it. The
 * G.711 pair works by segment arithmetic and two shared look-up tables and carries nothing from
 * frame to frame. G.729a and iLBC hold coder states that do carry over, so one object must see the
 * frames of its stream in order. Decoders hand their PCM to a callback, sometimes several times
 * for one payload.
 */
#include "ZUD/Telephony/Data/Codecs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

#if KYT_HAVE_BCG729
extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}
#endif

namespace {

// The bias of the 16-bit scale. The encoder works on 14-bit magnitudes and adds a quarter of it,
// 33, which makes the segment ends fall just below powers of two.
constexpr int kBias = 0x84;
// Segment ends of the 14-bit (mu-law) and 13-bit (A-law) magnitudes; the mu-law clip is
// 32635 in 16-bit terms.
constexpr std::array<int, 8> kMuSegmentEnds = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
constexpr std::array<int, 8> kASegmentEnds = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
constexpr int kMuClip = 8159;

// Builds the sample from single bytes, low byte first, so neither the alignment of aData nor the
// byte order of the host matters. The uchar view is needed: a signed char of 0x80 or more would
// extend its sign over the high byte.
qint16 SampleAt(const char *aData, int aIndex)
{
    const auto *p = reinterpret_cast<const uchar *>(aData) + 2 * aIndex;
    return static_cast<qint16>(p[0] | (p[1] << 8));
}

// Keeps just the low 16 bits, so the caller must bring aValue into -32768..32767 first; 32768
// would be stored as -32768.
void PutSample(char *aData, int aIndex, int aValue)
{
    const auto v = static_cast<quint16>(static_cast<qint16>(aValue));
    aData[2 * aIndex] = static_cast<char>(v & 0xFF);
    aData[2 * aIndex + 1] = static_cast<char>(v >> 8);
}

// Returns the index of the first end that is not below aValue. A result of 8 means beyond the last
// end, which callers catch before they shift the index into the three segment bits.
int Segment(int aValue, const std::array<int, 8> &aEnds)
{
    int i = 0;
    while (i < 8 && aValue > aEnds[i])
        ++i;
    return i;
}

// The code is sign, three segment bits and four step bits, all inverted. For 1000: 1000 >> 2 is
// 250, plus 33 is 283, which lies in segment 3; (283 >> 4) & 15 is 1, so 0x31 ^ 0xFF gives 0xCE.
// MuLawToLinear turns 0xCE back into 988.
uchar LinearToMuLaw(int aSample)
{
    int value = aSample >> 2;
    int mask = 0xFF;
    if (value < 0) {
        value = -value;
        mask = 0x7F;
    }
    value = std::min(value, kMuClip) + (kBias >> 2);
    const int segment = Segment(value, kMuSegmentEnds);
    // Reached by the loudest samples: the clip 8159 plus 33 is 8192, one above the last segment
    // end. They get the top code of their sign, 0x80 or 0x00.
    if (segment >= 8)
        return static_cast<uchar>(0x7F ^ mask);
    return static_cast<uchar>(((segment << 4) | ((value >> (segment + 1)) & 0x0F)) ^ mask);
}

// For 1000: 1000 >> 3 is 125, in segment 2; (125 >> 2) & 15 is 15, so 0x2F ^ 0xD5 gives 0xFA,
// which ALawToLinear expands to 1008. The mask flips every other bit and, for positive samples,
// also sets the sign bit.
uchar LinearToALaw(int aSample)
{
    int value = aSample >> 3;
    int mask = 0xD5;
    if (value < 0) {
        mask = 0x55;
        // One's complement, not plain negation: -8..-1 become magnitude 0, and -32768 becomes
        // 4095, which still fits the last segment.
        value = -value - 1;
    }
    const int segment = Segment(value, kASegmentEnds);
    if (segment >= 8)
        return static_cast<uchar>(0x7F ^ mask);
    // Segments 0 and 1 share the same step size, so both shift by 1; from segment 2 on the step
    // doubles each time.
    const int code = (segment << 4) | ((segment < 2 ? value >> 1 : value >> segment) & 0x0F);
    return static_cast<uchar>(code ^ mask);
}

int MuLawToLinear(uchar aCode)
{
    // The formula below would give 0 here, the same as for code 0xFF; -1 keeps the two zero codes
    // apart.
    if (aCode == 127)
        return -1;
    const int u = static_cast<uchar>(~aCode);
    int t = ((u & 0x0F) << 3) + kBias;
    t <<= (u & 0x70) >> 4;
    return (u & 0x80) ? kBias - t : t - kBias;
}

// Adds half a step so the result sits in the middle of its interval. The code for silence, 0xD5,
// therefore expands to 8 and not to 0.
int ALawToLinear(uchar aCode)
{
    const int a = aCode ^ 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0)
        t += 8;
    else if (segment == 1)
        t += 0x108;
    else
        t = (t + 0x108) << (segment - 1);
    return (a & 0x80) ? t : -t;
}

struct TExpansionTables
{
    std::array<qint16, 256> MuLaw{};
    std::array<qint16, 256> ALaw{};
    TExpansionTables()
    {
        for (int i = 0; i < 256; ++i) {
            MuLaw[i] = static_cast<qint16>(MuLawToLinear(static_cast<uchar>(i)));
            ALaw[i] = static_cast<qint16>(ALawToLinear(static_cast<uchar>(i)));
        }
    }
};

// The tables are built at the first call. Initialisation of a function-local static is
// thread-safe, so the main thread and an audio thread may both come here first; afterwards the
// tables are only read.
const TExpansionTables &Tables()
{
    static const TExpansionTables tables;
    return tables;
}

// Appends one code byte per sample, so 320 PCM bytes add 160 bytes. What aOut already holds stays
// in front, and an odd last byte of the input is dropped.
template <class TCompress>
void CompandEncode(QByteArray &aOut, const char *aData, int aSize, TCompress aCompress)
{
    const int n = std::max(0, aSize) / 2;
    const qsizetype start = aOut.size();
    aOut.resize(start + n);
    // Taken after the resize, which may move the buffer.
    char *out = aOut.data() + start;
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<char>(aCompress(SampleAt(aData, i)));
}

// Each code byte becomes two PCM bytes. aBuffer belongs to the codec and is reused, so the pointer
// given to aWriteProc holds good only until the next Decode of that codec. An empty payload makes
// no callback.
void ExpandDecode(QByteArray &aBuffer, const std::array<qint16, 256> &aTable, const char *aData, int aSize,
                  const TWriteProcedure &aWriteProc)
{
    if (aSize <= 0)
        return;
    aBuffer.resize(2 * aSize);
    char *out = aBuffer.data();
    for (int i = 0; i < aSize; ++i)
        PutSample(out, i, aTable[static_cast<uchar>(aData[i])]);
    aWriteProc(out, 2 * aSize);
}

QString &LibraryFolderSetting()
{
    static QString folder; // static: test hook
    return folder;
}

} // namespace

// ---------------------------------------------------------------- TCodec

void TCodec::Encode(QByteArray &aOut, const char *aData, int aSize)
{
    // The base class passes PCM through unchanged. The size test matters because QByteArray takes
    // a negative length as "up to the terminating zero".
    if (aSize > 0)
        aOut.append(aData, aSize);
}

void TCodec::Decode(const char *aData, int aSize, int, const TWriteProcedure &aWriteProc)
{
    if (aSize > 0)
        aWriteProc(aData, aSize);
}

// ---------------------------------------------------------------- G.711

Tg711uCodec::Tg711uCodec() { BitrateKbts = 64.0; }

void Tg711uCodec::Encode(QByteArray &aOut, const char *aData, int aSize) { CompandEncode(aOut, aData, aSize, LinearToMuLaw); }

// The loss count is ignored: mu-law makes no concealment frames, so a lost packet adds no PCM
// here.
void Tg711uCodec::Decode(const char *aData, int aSize, int, const TWriteProcedure &aWriteProc)
{
    ExpandDecode(FDecoded, Tables().MuLaw, aData, aSize, aWriteProc);
}

Tg711aCodec::Tg711aCodec() { BitrateKbts = 64.0; }

void Tg711aCodec::Encode(QByteArray &aOut, const char *aData, int aSize) { CompandEncode(aOut, aData, aSize, LinearToALaw); }

void Tg711aCodec::Decode(const char *aData, int aSize, int, const TWriteProcedure &aWriteProc)
{
    ExpandDecode(FDecoded, Tables().ALaw, aData, aSize, aWriteProc);
}

// ---------------------------------------------------------------- G.729a

namespace {
constexpr int kG729Frame = 10;
constexpr int kG729Samples = 80;
} // namespace

struct Tg729Codec::TState
{
#if KYT_HAVE_BCG729
    bcg729EncoderChannelContextStruct *Encoder = nullptr;
    bcg729DecoderChannelContextStruct *Decoder = nullptr;
    ~TState()
    {
        if (Encoder)
            closeBcg729EncoderChannel(Encoder);
        if (Decoder)
            closeBcg729DecoderChannel(Decoder);
    }
#endif
};

Tg729Codec::Tg729Codec()
{
    // 10 bytes every 10 ms make the 8 kbit/s; 80 samples at 8000 Hz are the same 10 ms.
    DurationMs = 10;
    EncodedSize = kG729Frame;
    BitrateKbts = 8.0;
}

// Defaulted here and not in the header, because deleting FState needs the complete TState.
Tg729Codec::~Tg729Codec() = default;

bool Tg729Codec::GetSupported() { return KYT_HAVE_BCG729 != 0; }

// Encode and Decode call this each time, so a repeated call must return at once and keep the
// running coder states. After a failure FActivated stays false and the next call tries again.
void Tg729Codec::Activate()
{
    if (FActivated)
        return;
#if KYT_HAVE_BCG729
    auto state = std::make_unique<TState>();
    // The 0 turns voice activity detection off. Encode relies on that: it appends a fixed 10 bytes
    // and does not look at the length the coder reports.
    state->Encoder = initBcg729EncoderChannel(0);
    state->Decoder = initBcg729DecoderChannel();
    // If just one channel was made, the local state closes it while the exception unwinds.
    if (!state->Encoder || !state->Decoder)
        throw ECodecError(QStringLiteral("G.729 coder could not be made"));
    FState = std::move(state);
    FActivated = true;
#else
    throw ECodecError(QStringLiteral("Codec 18 g729a not suported"));
#endif
}

void Tg729Codec::Encode(QByteArray &aOut, const char *aData, int aSize)
{
    // A codec used before its activation activates (or raises) first.
    Activate();
    std::array<qint16, kG729Samples> frame{};
    const int n = std::clamp(aSize, 0, 2 * kG729Samples) / 2;
    for (int i = 0; i < n; ++i)
        frame[i] = SampleAt(aData, i);
    std::array<uint8_t, kG729Frame> bits{};
#if KYT_HAVE_BCG729
    uint8_t length = 0;
    bcg729Encoder(FState->Encoder, frame.data(), bits.data(), &length);
#endif
    aOut.append(reinterpret_cast<const char *>(bits.data()), kG729Frame);
}

// A 25-byte payload after a loss gives four callbacks of 160 bytes: one concealed frame, two
// decoded ones and one concealed for the 5 bytes left over. An empty payload without a loss gives
// none.
void Tg729Codec::Decode(const char *aData, int aSize, int aPackedLostCount, const TWriteProcedure &aWriteProc)
{
    Activate();
    std::array<qint16, kG729Samples> pcm{};
    std::array<char, 2 * kG729Samples> out{};
    const auto decode = [&](const uint8_t *aBits, bool aLost) {
#if KYT_HAVE_BCG729
        bcg729Decoder(FState->Decoder, aBits, kG729Frame, aLost ? 1 : 0, 0, 0, pcm.data());
#else
        (void)aBits;
        (void)aLost;
#endif
        for (int i = 0; i < kG729Samples; ++i)
            PutSample(out.data(), i, pcm[i]);
        aWriteProc(out.data(), static_cast<int>(out.size()));
    };
    const std::array<uint8_t, kG729Frame> silence{};
    if (aPackedLostCount > 0)
        decode(silence.data(), true);
    const int size = std::max(0, aSize);
    const auto *bytes = reinterpret_cast<const uint8_t *>(aData);
    int pos = 0;
    for (; pos + kG729Frame <= size; pos += kG729Frame)
        decode(bytes + pos, false);
    if (pos < size)
        decode(silence.data(), true);
}

// ---------------------------------------------------------------- iLBC

namespace {
constexpr int kIlbcSamples = 240;
constexpr int kIlbcBytes = 50;
constexpr int kIlbcMaxConcealed = 3;
// Room for the coder states of any build of the library (its own need 1376 and 4028 bytes).
constexpr size_t kIlbcStateDoubles = 4096;
} // namespace

// Owns the dlopen handle and the function pointers taken from it. The pointers die with the
// handle, so a codec keeps its shared_ptr for as long as it may call them.
struct TIlbcLibrary
{
    using TInitEncode = short (*)(void *, int);
    using TEncode = void (*)(unsigned char *, float *, void *);
    using TInitDecode = short (*)(void *, int, int);
    using TDecode = void (*)(float *, unsigned char *, void *, int);
    void *Handle = nullptr;
    TInitEncode InitEncode = nullptr;
    TEncode EncodeFrame = nullptr;
    TInitDecode InitDecode = nullptr;
    TDecode DecodeFrame = nullptr;
    ~TIlbcLibrary()
    {
        if (Handle)
            dlclose(Handle);
    }
};

namespace {

// Loads the library of aPath; nullptr when it does not load or lacks an entry point. The
// system loads a library once however often it is opened.
std::shared_ptr<TIlbcLibrary> IlbcLibraryAt(const QString &aPath)
{
    // RTLD_NOW makes an unresolved function fail here, where it can be reported, and not in the
    // middle of a call.
    void *handle = dlopen(QFile::encodeName(aPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    auto lib = std::make_shared<TIlbcLibrary>();
    // Stored before the look-ups, so that the early return for an absent entry point also closes
    // the library.
    lib->Handle = handle;
    lib->InitEncode = reinterpret_cast<TIlbcLibrary::TInitEncode>(dlsym(handle, "initEncode"));
    lib->EncodeFrame = reinterpret_cast<TIlbcLibrary::TEncode>(dlsym(handle, "iLBC_encode"));
    lib->InitDecode = reinterpret_cast<TIlbcLibrary::TInitDecode>(dlsym(handle, "initDecode"));
    lib->DecodeFrame = reinterpret_cast<TIlbcLibrary::TDecode>(dlsym(handle, "iLBC_decode"));
    if (!lib->InitEncode || !lib->EncodeFrame || !lib->InitDecode || !lib->DecodeFrame)
        return nullptr;
    return lib;
}

QString IlbcLibraryPath() { return QDir(CodecLibraryFolder()).filePath(kIlbcLibraryName); }

} // namespace

// Read anew at each load, so a changed folder affects later activations, while an active codec
// keeps the library it has.
QString CodecLibraryFolder()
{
    const QString &folder = LibraryFolderSetting();
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

void SetCodecLibraryFolder(const QString &aFolder) { LibraryFolderSetting() = aFolder; }

TilbcCodec::TilbcCodec()
{
    DurationMs = 30;
    EncodedSize = kIlbcBytes;
    BitrateKbts = 13.33;
}

TilbcCodec::~TilbcCodec() = default;

// Loads the library just for this test; the temporary pointer releases it again before the
// function returns.
bool TilbcCodec::GetSupported() { return IlbcLibraryAt(IlbcLibraryPath()) != nullptr; }

void TilbcCodec::Activate()
{
    if (FActivated)
        return;
    const QString path = IlbcLibraryPath();
    FLib = IlbcLibraryAt(path);
    if (!FLib)
        throw ECodecError(QStringLiteral("Unable to Load DLL ") + path);
    FEncoderState = std::make_unique<double[]>(kIlbcStateDoubles);
    FDecoderState = std::make_unique<double[]>(kIlbcStateDoubles);
    FLib->InitEncode(FEncoderState.get(), 30);
    FLib->InitDecode(FDecoderState.get(), 30, 1);
    // Set last, so a failed load leaves the codec inactive and the next Encode or Decode tries
    // again.
    FActivated = true;
}

void TilbcCodec::Encode(QByteArray &aOut, const char *aData, int aSize)
{
    Activate();
    std::array<float, kIlbcSamples> block{};
    const int n = std::clamp(aSize, 0, 2 * kIlbcSamples) / 2;
    // Samples go in as floats on the plain 16-bit scale, not scaled to -1..1.
    for (int i = 0; i < n; ++i)
        block[i] = SampleAt(aData, i);
    std::array<unsigned char, kIlbcBytes> bytes{};
    FLib->EncodeFrame(bytes.data(), block.data(), FEncoderState.get());
    aOut.append(reinterpret_cast<const char *>(bytes.data()), kIlbcBytes);
}

// Mode 1 decodes the bytes, mode 0 makes a concealment frame. The bytes are copied because the
// library takes a non-const pointer.
void TilbcCodec::DecodeFrame(const unsigned char *aBytes, int aMode, const TWriteProcedure &aWriteProc)
{
    std::array<float, kIlbcSamples> block{};
    std::array<unsigned char, kIlbcBytes> bytes{};
    std::memcpy(bytes.data(), aBytes, kIlbcBytes);
    FLib->DecodeFrame(block.data(), bytes.data(), FDecoderState.get(), aMode);
    std::array<char, 2 * kIlbcSamples> out{};
    for (int i = 0; i < kIlbcSamples; ++i) {
        // A NaN or an infinity becomes silence and the rest is clamped, since converting an
        // out-of-range float to int is undefined.
        const float v = std::isfinite(block[i]) ? std::nearbyint(block[i]) : 0.0f;
        PutSample(out.data(), i, static_cast<int>(std::clamp(v, -32768.0f, 32767.0f)));
    }
    aWriteProc(out.data(), static_cast<int>(out.size()));
}

void TilbcCodec::Decode(const char *aData, int aSize, int aPackedLostCount, const TWriteProcedure &aWriteProc)
{
    Activate();
    const bool whole = aSize >= kIlbcBytes;
    // With 5 packets lost and a whole payload this gives 3 concealed frames and then the decoded
    // one. Unlike G.729a, an empty payload also counts as a loss.
    const int lost = std::min(kIlbcMaxConcealed, std::max(0, aPackedLostCount) + (whole ? 0 : 1));
    const std::array<unsigned char, kIlbcBytes> silence{};
    for (int i = 0; i < lost; ++i)
        DecodeFrame(silence.data(), 0, aWriteProc);
    if (whole)
        DecodeFrame(reinterpret_cast<const unsigned char *>(aData), 1, aWriteProc);
}

// ---------------------------------------------------------------- TCodecs

namespace {

std::unique_ptr<TCodec> MakeCodec(int aCodecID)
{
    switch (aCodecID) {
    case 0: return std::make_unique<Tg711uCodec>();
    case 8: return std::make_unique<Tg711aCodec>();
    case 18: return std::make_unique<Tg729Codec>();
    case 98: return std::make_unique<TilbcCodec>();
    default: return nullptr;
    }
}

} // namespace

// For ids 18 and 98 the answer comes from a throwaway codec object; for iLBC that means really
// loading the library. An exception counts as "not supported".
bool TCodecs::CheckCodec(int aCodecID, const QString &)
{
    if (aCodecID == 0 || aCodecID == 8)
        return true;
    if (aCodecID != 18 && aCodecID != 98)
        return false;
    try {
        return MakeCodec(aCodecID)->GetSupported();
    } catch (...) {
        return false;
    }
}

bool TCodecs::FillPCM(TWaveFormat &aFormat)
{
    FillPCMWaveFormat(aFormat);
    return true;
}

bool TCodecs::FillWaveFormatEx(int aCodecID, const QString &, TWaveFormat &aFormat)
{
    // Cleared first, so a refused id leaves a format of zeros and not the caller's old values.
    aFormat = TWaveFormat{0, 0, 0};
    if (aCodecID != 0 && aCodecID != 8 && aCodecID != 18 && aCodecID != 98)
        return false;
    return FillPCM(aFormat);
}

// The previous codec is closed before the checks, so it is gone even when the new one is refused.
// aFormat is already filled when activation fails.
void TCodecs::Open(int aCodecID, const QString &aExName, TWaveFormat &aFormat)
{
    Close();
    if (!CheckCodec(aCodecID, aExName))
        throw ECodecError(QStringLiteral("Codec Not Suported"));
    if (!FillWaveFormatEx(aCodecID, aExName, aFormat))
        throw ECodecError(QStringLiteral("FillWaveFormatEx failed"));
    std::unique_ptr<TCodec> codec = MakeCodec(aCodecID);
    if (!codec)
        throw ECodecError(Format(QStringLiteral("Codec %d %s not suported"), {aCodecID, aExName}));
    FActiveCodecID = aCodecID;
    FActiveCodecName = aExName;
    FActiveCodec = std::move(codec);
    try {
        FActiveCodec->Activate();
    } catch (...) {
        Close();
        throw;
    }
}

void TCodecs::Close() noexcept
{
    FActiveCodecID = -1;
    FActiveCodecName.clear();
    FActiveCodec.reset();
}

QString TCodecs::ActiveCodecSmallCaption() const
{
    switch (FActiveCodec ? FActiveCodecID : -1) {
    case 0: return QStringLiteral("g711u");
    case 8: return QStringLiteral("g711a");
    case 18: return QStringLiteral("g729a");
    case 98: return QStringLiteral("ilbc");
    default: return QString();
    }
}

// ---------------------------------------------------------------- free routines

int CalcVoiceLevel(int aPrevLevel, const char *aData, int aSize)
{
    // A rise shows at once: level 1000 and mean 1200 give 1200. A fall is smoothed: level 1000 and
    // mean 200 give (900 + 200) / 2 = 550. An odd last byte is ignored.
    const int n = std::max(0, aSize) / 2;
    int mean = 0;
    if (n > 0) {
        double sum = 0;
        for (int i = 0; i < n; ++i)
            sum += std::abs(static_cast<int>(SampleAt(aData, i)));
        mean = static_cast<int>(std::lround(sum / n));
    }
    if (mean > aPrevLevel)
        return mean;
    return static_cast<int>(std::lround(aPrevLevel * 0.9 + mean)) / 2;
}

void FillPCMWaveFormat(TWaveFormat &aFormat) { aFormat = TWaveFormat{8000, 1, 16}; }
