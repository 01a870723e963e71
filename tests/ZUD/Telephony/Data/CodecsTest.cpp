// The voice codecs: G.711 against the standard tables, G.729a over its library, iLBC's
// framing over a stand-in library, the codec set's open and close, and the level meter.
#include "ZUD/Telephony/Data/Codecs.h"

#include "tests/support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <numbers>

namespace {

// Feeds the codecs made-up 16-bit sound and compares what comes back with expected bytes, sizes
// and write counts. Samples packs integers into a sound buffer and ToSamples unpacks decoder
// output, so a test can state both sides as plain numbers. TWrites keeps each callback of a decode
// as its own entry, which is how decoded and concealment frames are counted. The folder the iLBC
// library is loaded from is shared by the whole process, so the test that points it elsewhere sets
// it back to empty at its end.
QByteArray Samples(const std::vector<int> &aSamples)
{
    QByteArray b;
    for (int v : aSamples) {
        const auto s = static_cast<qint16>(v);
        b.append(reinterpret_cast<const char *>(&s), 2);
    }
    return b;
}

// Joins the low byte and the high byte through uchar, so a byte of 0x80 or more does not spread
// its sign into the other half; the cast to qint16 then brings the sign back: FF FF is 65535, then
// -1. An odd byte at the end is left out by the i + 1 bound.
std::vector<int> ToSamples(const QByteArray &aPcm)
{
    std::vector<int> out;
    for (qsizetype i = 0; i + 1 < aPcm.size(); i += 2)
        out.push_back(static_cast<qint16>(static_cast<uchar>(aPcm[i]) | (static_cast<uchar>(aPcm[i + 1]) << 8)));
    return out;
}

// Every write the decoder makes, one entry each.
struct TWrites
{
    std::vector<QByteArray> Parts;
    // The callback holds this object's address, so the TWrites has to stay in place until the
    // decode is over. The bytes are copied, so the entries do not depend on the decoder's buffer.
    TWriteProcedure Proc()
    {
        return [this](const char *aBuf, int aSize) { Parts.emplace_back(aBuf, aSize); };
    }
};

// The rate is 8000 samples a second, so a 400 Hz tone repeats every 20 samples and 800 samples
// hold 40 whole periods, or 100 ms.
QByteArray Sine(int aSamples, double aFrequency, int aAmplitude)
{
    std::vector<int> s;
    for (int i = 0; i < aSamples; ++i)
        s.push_back(static_cast<int>(std::lround(std::sin(2 * std::numbers::pi * aFrequency * i / 8000) * aAmplitude)));
    return Samples(s);
}

TEST(CodecsTest, G711SilenceAndStandardTables)
{
    // 320 bytes are 160 samples, and G.711 makes one byte of each, hence the 160 equal bytes
    // expected below.
    const QByteArray silence(320, '\0');
    for (const auto &[id, byte] : std::vector<std::pair<int, uchar>>{{0, 255}, {8, 213}}) {
        TCodecs codecs;
        TWaveFormat format;
        codecs.Open(id, QString(), format);
        EXPECT_EQ(format, (TWaveFormat{8000, 1, 16}));
        QByteArray out;
        codecs.Encode(out, silence.constData(), static_cast<int>(silence.size()));
        EXPECT_EQ(out, QByteArray(160, static_cast<char>(byte))) << id;
    }
    // Linear samples and their codes, and codes and their samples, as the standard has them.
    const std::vector<int> linear = {0, 1, -1, 100, -100, 1000, -1000, 5000, -5000, 32635, 32767, -32768, 12345, -255, 256, -8000};
    // Neighbouring samples may share a code: 0 and 1 both give 255, and the top values 32635 and
    // 32767 both give 128. A-law gives 170 for that same pair.
    const std::vector<int> mu = {255, 255, 126, 242, 114, 206, 78, 171, 43, 128, 128, 0, 151, 103, 231, 32};
    const std::vector<int> a = {213, 213, 85, 211, 83, 250, 122, 134, 6, 170, 170, 42, 189, 90, 197, 10};
    const QByteArray pcm = Samples(linear);
    Tg711uCodec u;
    Tg711aCodec al;
    QByteArray outU, outA;
    u.Encode(outU, pcm.constData(), static_cast<int>(pcm.size()));
    al.Encode(outA, pcm.constData(), static_cast<int>(pcm.size()));
    EXPECT_EQ(std::vector<int>(outU.begin(), outU.end()).size(), mu.size());
    for (size_t i = 0; i < linear.size(); ++i) {
        EXPECT_EQ(static_cast<uchar>(outU[i]), mu[i]) << linear[i];
        EXPECT_EQ(static_cast<uchar>(outA[i]), a[i]) << linear[i];
    }
    // The length is given because the first byte is zero; a length found by the terminator would
    // be 0.
    const QByteArray codes("\x00\x01\x0F\x7F\x80\xAA\xD5\xFF\x55\x2A", 10);
    TWrites wu, wa;
    u.Decode(codes.constData(), 10, 0, wu.Proc());
    al.Decode(codes.constData(), 10, 0, wa.Proc());
    ASSERT_EQ(wu.Parts.size(), 1u);
    ASSERT_EQ(wa.Parts.size(), 1u);
    // Code 127 of mu-law is -1 here (the plain table has 0).
    EXPECT_EQ(ToSamples(wu.Parts[0]), (std::vector<int>{-32124, -31100, -16764, -1, 32124, 5372, 716, 0, -716, -5372}));
    EXPECT_EQ(ToSamples(wa.Parts[0]), (std::vector<int>{-5504, -5248, -6784, -848, 5504, 32256, 8, 848, -8, -32256}));
}

TEST(CodecsTest, G711DecodesAPayloadInOneWrite)
{
    TCodecs codecs;
    TWaveFormat format;
    codecs.Open(8, QStringLiteral("PCMA"), format);
    TWrites w;
    const QByteArray payload(160, static_cast<char>(0xD5));
    // Seven lost packets are reported, yet one write of 320 bytes is expected: G.711 adds no
    // concealment frames here. The empty payload further down adds no write either.
    codecs.Decode(w.Proc(), payload.constData(), 160, 7);
    ASSERT_EQ(w.Parts.size(), 1u);
    EXPECT_EQ(w.Parts[0].size(), 320);
    codecs.Decode(w.Proc(), payload.constData(), 0, 0);
    EXPECT_EQ(w.Parts.size(), 1u);
}

TEST(CodecsTest, OpenCloseAndCaptions)
{
    TCodecs codecs;
    TWaveFormat format;
    struct TCase
    {
        int ID;
        QString Caption;
    };
    for (const TCase &c : std::vector<TCase>{{0, "g711u"}, {8, "g711a"}, {18, "g729a"}}) {
        codecs.Open(c.ID, QStringLiteral("x"), format);
        EXPECT_EQ(codecs.ActiveCodecSmallCaption(), c.Caption);
        EXPECT_EQ(codecs.ActiveCodecID(), c.ID);
    }
    try {
        // G.729a is still active from the loop above. A failed Open must not leave it so: the
        // caption, the id and the object are checked to be reset after the exception.
        codecs.Open(3, QStringLiteral("GSM"), format);
        FAIL() << "payload 3 opened";
    } catch (const ECodecError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Codec Not Suported"));
    }
    EXPECT_EQ(codecs.ActiveCodecSmallCaption(), QString());
    EXPECT_EQ(codecs.ActiveCodecID(), -1);
    EXPECT_EQ(codecs.ActiveCodecObj(), nullptr);

    // 98 gets its format here, but whether it can be opened is left to the iLBC test, as that
    // depends on the library folder.
    for (int id : {0, 8, 18, 98})
        EXPECT_TRUE(TCodecs::FillWaveFormatEx(id, QString(), format)) << id;
    EXPECT_FALSE(TCodecs::FillWaveFormatEx(3, QString(), format));
    EXPECT_TRUE(TCodecs::CheckCodec(0));
    EXPECT_TRUE(TCodecs::CheckCodec(8));
    EXPECT_TRUE(TCodecs::CheckCodec(18));
    EXPECT_FALSE(TCodecs::CheckCodec(3));
}

TEST(CodecsTest, G729FramesAndConcealment)
{
    TCodecs codecs;
    TWaveFormat format;
    codecs.Open(18, QString(), format);
    TCodec *codec = codecs.ActiveCodecObj();
    // 10 ms at 8000 Hz are 80 samples, or 160 bytes, and they shrink to 10 bytes.
    EXPECT_EQ(codec->DurationMs, 10);
    EXPECT_EQ(codec->EncodedSize, 10);
    // A 400 Hz tone through the codec comes back as a tone of about the same strength.
    const QByteArray tone = Sine(800, 400, 8000);
    QByteArray payload;
    // Encode appends to payload, so ten frames of 160 bytes add up to 100 bytes.
    for (int i = 0; i < 10; ++i)
        codecs.Encode(payload, tone.constData() + 160 * i, 160);
    ASSERT_EQ(payload.size(), 100);
    TWrites w;
    codecs.Decode(w.Proc(), payload.constData(), 100, 0);
    ASSERT_EQ(w.Parts.size(), 10u);
    QByteArray decoded;
    for (const QByteArray &p : w.Parts) {
        EXPECT_EQ(p.size(), 160);
        decoded += p;
    }
    // The mean absolute value of the last 800 bytes, which are 400 samples or 50 ms; the first
    // half, where the codec starts up, does not count. The codec does not give the same samples
    // back, so only the strength is compared, within half to one and a half.
    const auto level = [](const QByteArray &aPcm) {
        double sum = 0;
        for (int s : ToSamples(aPcm.right(800)))
            sum += std::abs(s);
        return sum / 400;
    };
    EXPECT_GT(level(decoded), level(tone) * 0.5);
    EXPECT_LT(level(decoded), level(tone) * 1.5);

    // One concealment frame for any loss count; a tail under 10 bytes is a lost frame.
    struct TCase
    {
        int Size;
        int Lost;
        size_t Writes;
    };
    // 25 bytes without loss are two frames and a 5-byte tail that becomes a concealment frame, so
    // 3 writes. 20 bytes after 5 losses are one concealment frame and two decoded ones, also 3.
    for (const TCase &c : std::vector<TCase>{{20, 5, 3}, {20, 1, 3}, {20, 0, 2}, {25, 0, 3}, {3, 0, 1}, {0, 2, 1}, {0, 0, 0}}) {
        TWrites lost;
        codecs.Decode(lost.Proc(), payload.constData(), c.Size, c.Lost);
        EXPECT_EQ(lost.Parts.size(), c.Writes) << c.Size << " " << c.Lost;
        for (const QByteArray &p : lost.Parts)
            EXPECT_EQ(p.size(), 160);
    }
    // A short input is padded, never read past.
    QByteArray shortOut;
    // 40 bytes are 20 of the 80 samples a frame takes, and still a whole 10-byte frame comes out.
    codecs.Encode(shortOut, tone.constData(), 40);
    EXPECT_EQ(shortOut.size(), 10);
    // A codec used on its own activates first.
    Tg729Codec alone;
    QByteArray aloneOut;
    alone.Encode(aloneOut, tone.constData(), 160);
    EXPECT_EQ(aloneOut.size(), 10);
    EXPECT_TRUE(alone.FActivated);
}

TEST(CodecsTest, IlbcOnlyWithItsLibrary)
{
    QTemporaryDir empty;
    SetCodecLibraryFolder(empty.path());
    EXPECT_FALSE(TCodecs::CheckCodec(98));
    TCodecs codecs;
    TWaveFormat format;
    EXPECT_THROW(codecs.Open(98, QStringLiteral("iLBC"), format), ECodecError);
    EXPECT_EQ(codecs.ActiveCodecSmallCaption(), QString());
    // Making the object needs no library; it is looked for at the first Encode, which then throws
    // with the full path it tried.
    TilbcCodec alone;
    QByteArray out0;
    try {
        alone.Encode(out0, "ab", 2);
        FAIL() << "encoded without the library";
    } catch (const ECodecError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unable to Load DLL ") + QDir(empty.path()).filePath(QStringLiteral("libilbc.so")));
    }

    // A file that is no library, and a library without the entry points, are not the codec.
    QTemporaryDir garbage;
    kyttest::WriteAll(QDir(garbage.path()).filePath(kIlbcLibraryName), QByteArray("not a library"));
    SetCodecLibraryFolder(garbage.path());
    EXPECT_FALSE(TCodecs::CheckCodec(98));
    QTemporaryDir other;
    // dladdr tells which file qVersion was loaded from. Linked under the codec's name, that Qt
    // library loads well but has none of the codec's functions.
    Dl_info qt{};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&qVersion), &qt), 0);
    ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(qt.dli_fname), QDir(other.path()).filePath(kIlbcLibraryName)));
    SetCodecLibraryFolder(other.path());
    EXPECT_FALSE(TCodecs::CheckCodec(98));

    SetCodecLibraryFolder(QStringLiteral(KYT_ILBC_STUB_DIR));
    ASSERT_TRUE(TCodecs::CheckCodec(98));
    codecs.Open(98, QStringLiteral("iLBC"), format);
    EXPECT_EQ(codecs.ActiveCodecSmallCaption(), QStringLiteral("ilbc"));
    TCodec *codec = codecs.ActiveCodecObj();
    EXPECT_EQ(codec->DurationMs, 30);
    EXPECT_EQ(codec->EncodedSize, 50);

    // 240 samples make one 50-byte frame, in 30 ms mode; a short input is padded.
    std::vector<int> samples(240, 0);
    samples[0] = 7;
    samples[239] = 9;
    const QByteArray pcm = Samples(samples);
    QByteArray out;
    codecs.Encode(out, pcm.constData(), static_cast<int>(pcm.size()));
    // Just the first sample, 7, is passed this time. The rest of the frame is padded with zeros,
    // so its last byte, out[99], is 0 where out[49] is 9.
    codecs.Encode(out, pcm.constData(), 2);
    ASSERT_EQ(out.size(), 100);
    EXPECT_EQ(out[0], 30);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 7);
    EXPECT_EQ(out[49], 9);
    EXPECT_EQ(out[51], 2);
    EXPECT_EQ(out[52], 7);
    EXPECT_EQ(out[99], 0);

    // Lost 5: three concealment frames, then the payload; ties round to even.
    QByteArray payload(50, '\0');
    payload[0] = 3;
    struct TCase
    {
        int Size;
        int Lost;
        std::vector<int> FirstSamples;
    };
    // A first sample of -2 marks a concealment frame and 4 the decoded payload. 49 bytes are one
    // short of a frame, so they come out as a single concealment frame.
    for (const TCase &c : std::vector<TCase>{{50, 5, {-2, -2, -2, 4}}, {50, 0, {4}}, {60, 1, {-2, 4}}, {49, 0, {-2}}, {10, 4, {-2, -2, -2}}}) {
        TWrites w;
        codecs.Decode(w.Proc(), payload.constData(), c.Size, c.Lost);
        ASSERT_EQ(w.Parts.size(), c.FirstSamples.size()) << c.Size << " " << c.Lost;
        for (size_t i = 0; i < w.Parts.size(); ++i) {
            EXPECT_EQ(w.Parts[i].size(), 480);
            EXPECT_EQ(ToSamples(w.Parts[i])[0], c.FirstSamples[i]);
            // The decoder state was made in 30 ms mode with the enhancer on.
            EXPECT_EQ(ToSamples(w.Parts[i])[239], 301);
        }
    }
    codecs.Close();
    SetCodecLibraryFolder(QString());
}

TEST(CodecsTest, VoiceLevel)
{
    struct TCase
    {
        int Prev;
        std::vector<int> Samples;
        int Level;
    };
    const std::vector<TCase> cases = {
        {100, {50, -50, 50, -50}, 70},   // (90 + 50) div 2
        {100, {150, -150}, 150},         // a rise shows at once
        {0, {1, 2}, 2},                  // 1.5 rounds to 2
        {100, {}, 45},                   // an empty buffer decays
        {45, {}, 20},
        {0, {}, 0},
        {10, {-32768, 32767}, 32768},
    };
    for (const TCase &c : cases) {
        const QByteArray b = Samples(c.Samples);
        // The old level shrinks to nine tenths and is averaged with the new mean: 100 and an empty
        // buffer give 90 div 2, or 45, and then 20. The loudest case has a mean of 32767.5, so the
        // level reaches 32768, more than a 16-bit sample holds.
        EXPECT_EQ(CalcVoiceLevel(c.Prev, b.constData(), static_cast<int>(b.size())), c.Level) << c.Prev;
    }
    // Starts from values that are all different, to show that each field is overwritten.
    TWaveFormat f{44100, 2, 8};
    FillPCMWaveFormat(f);
    EXPECT_EQ(f, (TWaveFormat{8000, 1, 16}));
}

} // namespace
