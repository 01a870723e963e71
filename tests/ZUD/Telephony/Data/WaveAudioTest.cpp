// Capture, the playback queue, the WAV player, the player manager and the call sounds over
// the fake sound devices, with the timers on the virtual clock.
#include "ZUD/Telephony/Data/Codecs.h"
#include "ZUD/Telephony/Data/WaveAudio.h"
#include "ZUD/Telephony/Data/WaveFile.h"

#include "platform/Messages.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Small WAV files are built byte by byte and fed to the parser, the single-file player, the player
// manager and the call sounds, while raw PCM goes straight to the playback queue and the capture
// classes. All of them end at TFakeAudioDevices, which records the opened devices and the pieces
// played. With HoldPlayback set, pieces stay queued until a test calls FinishPlaying, so the tests
// decide when a sound ends. Captured data enters through the fake input's Capture, and the
// repeating call sounds advance when AdvanceVirtualTimers moves the clock.
QByteArray U32(quint32 aValue)
{
    QByteArray b(4, '\0');
    qToLittleEndian(aValue, b.data());
    return b;
}

QByteArray U16(quint16 aValue)
{
    QByteArray b(2, '\0');
    qToLittleEndian(aValue, b.data());
    return b;
}

// The 16-byte PCM form of the chunk, format tag 1. The block align is derived from channels and
// bits: 2 channels of 16 bits give 4 bytes, and at 44100 Hz that makes 176400 bytes a second.
QByteArray FmtChunk(int aRate, int aChannels, int aBits)
{
    const int align = aChannels * aBits / 8;
    return "fmt " + U32(16) + U16(1) + U16(aChannels) + U32(aRate) + U32(aRate * align) + U16(align) + U16(aBits);
}

// A LIST chunk sits between the format and the data, so a parser has to step over chunks it does
// not know. A negative aDeclared writes the true data size; any other value goes into the data
// header alone, while the RIFF size still counts the bytes really there.
QByteArray Wave(int aRate, int aChannels, int aBits, const QByteArray &aData, qint64 aDeclared = -1)
{
    const QByteArray body = "WAVE" + FmtChunk(aRate, aChannels, aBits) + "LIST" + U32(4) + "abcd" + "data" +
                            U32(static_cast<quint32>(aDeclared < 0 ? aData.size() : aDeclared)) + aData;
    return "RIFF" + U32(body.size()) + body;
}

class WaveAudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto devices = std::make_unique<TFakeAudioDevices>();
        Devices = devices.get();
        Devices->Inputs = {QStringLiteral("Mic")};
        Devices->Outputs = {QStringLiteral("Speakers"), QStringLiteral("Headset")};
        Set.Devices = std::move(devices);
    }
    QString WriteFile(const QString &aName, const QByteArray &aBytes)
    {
        const QString path = Dir.filePath(aName);
        kyttest::WriteAll(path, aBytes);
        return path;
    }

    TAudioServices Set;
    TFakeAudioDevices *Devices = nullptr;
    QTemporaryDir Dir;
};

TEST_F(WaveAudioTest, DeviceNamesAndNumbers)
{
    QStringList list;
    // Two devices give four names, so two entries are not devices, and the result is 3, one less
    // than the list's length.
    EXPECT_EQ(FillWaveOutDeviceNames(list, false), 3);
    EXPECT_EQ(list.size(), 4);
    EXPECT_EQ(FindWaveDeviceID(kAllWaveDevices, false), -3);
    // The second argument is the answer when no device matches: Headset is found at 1 and the 7 is
    // ignored, while the default device's name gets the 7 back. Inputs and outputs are searched
    // apart, so Speakers is unknown among the inputs.
    EXPECT_EQ(FindWaveOutDevice(QStringLiteral("Headset"), 7), 1);
    EXPECT_EQ(FindWaveOutDevice(kDefaultWaveDevice, 7), 7);
    EXPECT_EQ(FindWaveInDevice(QStringLiteral("Mic"), 7), 0);
    EXPECT_EQ(FindWaveInDevice(QStringLiteral("Speakers"), 7), 7);
    Devices->Outputs.clear();
    list = QStringList{QStringLiteral("kept")};
    // With no outputs the result is -1 and the caller's list is left as it was, so its old
    // contents must not be taken for device names.
    EXPECT_EQ(FillWaveOutDeviceNames(list, false), -1);
    EXPECT_EQ(list, QStringList{QStringLiteral("kept")});
    EXPECT_EQ(FindWaveDeviceID(kDefaultWaveDevice, true), -1);
}

TEST_F(WaveAudioTest, WavePiecesAndTheEndOfPlaying)
{
    struct TCase
    {
        int Rate;
        int Channels;
        int Bits;
        int DataSize;
        qint64 Declared;
        std::vector<int> Pieces;
    };
    // A piece is 20 ms of sound: 8000 Hz mono at 16 bits gives 320 bytes, at 8 bits 160. For 44100
    // Hz stereo 20 ms would be 3528 bytes, but the piece is held to 1900, so 4000 bytes go out as
    // 1900, 1900 and 200. The last piece is whatever remains and is not padded.
    const std::vector<TCase> cases = {
        {8000, 1, 16, 1000, -1, {320, 320, 320, 40}},
        {44100, 2, 16, 4000, -1, {1900, 1900, 200}},
        // A declared size past the end plays what is there.
        {8000, 1, 16, 400, 100000, {320, 80}},
        {8000, 1, 8, 200, -1, {160, 40}},
    };
    for (const TCase &c : cases) {
        const QString file = WriteFile(QStringLiteral("t.wav"), Wave(c.Rate, c.Channels, c.Bits, QByteArray(c.DataSize, '\x11'), c.Declared));
        // Without the hold the fake could finish the pieces before the queue is looked at; held,
        // they can all be counted first and then finished in two portions.
        Devices->HoldPlayback = true;
        TPlayOneFile player;
        int done = 0;
        player.OnPlayDone = [&](TPlayOneFile *) { ++done; };
        player.PlayFile(1, file);
        ASSERT_EQ(Devices->OpenOuts.size(), 1u) << c.Rate;
        EXPECT_EQ(Devices->LastFormat, (TWaveFormat{c.Rate, c.Channels, c.Bits}));
        TFakeAudioDevices::TFakeOut *out = Devices->OpenOuts[0];
        std::vector<int> sizes;
        for (const QByteArray &p : out->Played)
            sizes.push_back(static_cast<int>(p.size()));
        EXPECT_EQ(sizes, c.Pieces) << c.Rate;
        EXPECT_EQ(player.BufferCount(), static_cast<int>(c.Pieces.size()));
        // Only the last piece played ends the playing.
        out->FinishPlaying(static_cast<int>(c.Pieces.size()) - 1);
        EXPECT_EQ(done, 0);
        EXPECT_TRUE(player.Active());
        out->FinishPlaying();
        EXPECT_EQ(done, 1);
        EXPECT_FALSE(player.Active());
        EXPECT_TRUE(Devices->OpenOuts.empty());
    }
}

TEST_F(WaveAudioTest, BadFilesEndThePlayerAtOnce)
{
    struct TCase
    {
        QByteArray Bytes;
        QString Error;
    };
    const QByteArray tone(320, '\x01');
    QByteArray hugeFmt = Wave(8000, 1, 16, tone);
    // Offset 16 is the size field of the format chunk, after RIFF, its size, WAVE and the chunk's
    // name, 4 bytes each. 0xFFFFFFF0 would be -16 as a signed 32-bit number; the expected text
    // shows it has to be read as 4294967280.
    hugeFmt.replace(16, 4, U32(0xFFFFFFF0));
    QByteArray alaw = Wave(8000, 1, 16, tone);
    // Offset 20 is the first field inside the format chunk, the format tag. The rest of the header
    // stays valid, so the tag alone causes the refusal.
    alaw.replace(20, 2, U16(6));
    const std::vector<TCase> cases = {
        {"RIFF" + U32(4) + "WAVE" + "data" + U32(4) + "abcd", "no format chunk"},
        {"RIFF" + U32(4) + "WAVE" + FmtChunk(8000, 1, 16), "no sound data"},
        {hugeFmt, "the format chunk is 4294967280 bytes"},
        {alaw, "format 6 is not linear PCM"},
        {Wave(8000, 1, 24, tone), "unsupported PCM format (8000 Hz, 1 channels, 24 bits)"},
        {Wave(8000, 0, 16, tone), "unsupported PCM format (8000 Hz, 0 channels, 16 bits)"},
        {QByteArray(), "no format chunk"},
        {QByteArray("RIFF\xff\xff\xff\xff", 8), "no format chunk"},
    };
    for (const TCase &c : cases) {
        TWaveFileInfo info;
        QString error;
        EXPECT_FALSE(ParseWaveFile(c.Bytes, info, error));
        EXPECT_EQ(error, c.Error);
        TPlayOneFile player;
        int done = 0;
        // The handler has to be in place before PlayFile: for a file that cannot be played the end
        // is reported during that call, with no device opened.
        player.OnPlayDone = [&](TPlayOneFile *) { ++done; };
        player.PlayFile(0, WriteFile(QStringLiteral("bad.wav"), c.Bytes));
        EXPECT_EQ(done, 1) << c.Error.toStdString();
        // The player may put its own words before the parser's reason, so just the end of the text
        // is compared.
        EXPECT_TRUE(player.LastError().endsWith(c.Error)) << player.LastError().toStdString();
        EXPECT_TRUE(Devices->OpenOuts.empty());
    }
    TPlayOneFile player;
    int done = 0;
    player.OnPlayDone = [&](TPlayOneFile *) { ++done; };
    player.PlayFile(0, Dir.filePath(QStringLiteral("missing.wav")));
    EXPECT_EQ(done, 1);
}

TEST_F(WaveAudioTest, ManagerPlaysOnTheNamedDevices)
{
    const QString file = WriteFile(QStringLiteral("r.wav"), Wave(8000, 1, 16, QByteArray(640, '\x02')));
    Devices->HoldPlayback = true;
    struct TCase
    {
        QString File;
        QString Device;
        // The devices expected to play, in order, one player for each. A name no device has falls
        // back to -1, but an empty name means no sound at all, and a file that cannot be read
        // leaves no player behind.
        std::vector<int> DeviceIDs;
    };
    // -1: the desktop's default device.
    const std::vector<TCase> cases = {
        {file, kAllWaveDevices, {0, 1}},
        {file, kDefaultWaveDevice, {-1}},
        {file, QStringLiteral("Headset"), {1}},
        {file, QStringLiteral("Gone"), {-1}},
        {file, QString(), {}},
        {Dir.filePath(QStringLiteral("missing.wav")), kDefaultWaveDevice, {}},
    };
    for (const TCase &c : cases) {
        TPlayManager manager;
        manager.PlayFile(c.File, c.Device);
        const int players = static_cast<int>(c.DeviceIDs.size());
        EXPECT_EQ(manager.PlayingCount(), players) << c.Device.toStdString();
        std::vector<int> ids;
        for (const auto &p : manager.Players())
            ids.push_back(p->Device());
        EXPECT_EQ(ids, c.DeviceIDs) << c.Device.toStdString();
        EXPECT_EQ(static_cast<int>(Devices->OpenOuts.size()), players);
        // Finished players leave the list.
        for (TFakeAudioDevices::TFakeOut *out : std::vector(Devices->OpenOuts))
            out->FinishPlaying();
        EXPECT_EQ(manager.PlayingCount(), 0);
        // The count of playing files is already 0 here, while the list of players is checked after
        // the pending messages have run.
        kyttest::Pump();
        EXPECT_TRUE(manager.Players().empty());
    }
    // With no output device even the default name gives no player.
    Devices->Outputs.clear();
    TPlayManager manager;
    manager.PlayFile(file, kDefaultWaveDevice);
    EXPECT_TRUE(manager.Players().empty());
}

TEST_F(WaveAudioTest, PlaybackQueueKeepsSpares)
{
    TACMOut out;
    std::vector<int> played;
    out.OnBufferPlayed = [&](TACMOut *, const QByteArray &aBuffer) { played.push_back(static_cast<int>(aBuffer.size())); };
    TWaveFormat format;
    FillPCMWaveFormat(format);
    // A piece given before Open is dropped, not kept for later: the list of played sizes further
    // down starts with 320, not 2.
    out.Play("ab", 2);
    EXPECT_TRUE(played.empty());
    Devices->HoldPlayback = true;
    out.Open(format, 0);
    const QByteArray piece(320, '\x05');
    for (int i = 0; i < 6; ++i)
        out.Play(piece.constData(), 320);
    out.Play(piece.constData(), 100);
    EXPECT_EQ(out.BufferCount(), 7);
    // The size stays that of a full buffer for the format, although the last piece queued was 100
    // bytes.
    EXPECT_EQ(out.EmptyBufSize, 320);
    Devices->OpenOuts[0]->FinishPlaying();
    EXPECT_EQ(out.BufferCount(), 0);
    // Seven buffers came back but four are kept for reuse, so a long queue does not hold its
    // memory for good. The next Play takes one of them, which leaves three.
    EXPECT_EQ(out.SpareCount(), 4);
    EXPECT_EQ(played, (std::vector<int>{320, 320, 320, 320, 320, 320, 100}));
    out.Play(piece.constData(), 320);
    EXPECT_EQ(out.SpareCount(), 3);
    // A reused buffer must carry exactly the new piece, with neither the length nor the bytes of
    // what it held before.
    EXPECT_EQ(Devices->OpenOuts[0]->Played.back(), piece);
    out.Close();
    EXPECT_FALSE(out.Active());

    Devices->OpenFails = true;
    try {
        out.Open(format, 0);
        FAIL() << "opened";
    } catch (const EACMOut &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("WaveOutOpen Unsupported audio format."));
    }
    Devices->Outputs.clear();
    EXPECT_THROW(out.Open(format, 0), EACMOut);
    // The text is the operation's name followed by the message for the code; a code without a
    // message is reported by its number, as 99 is.
    EXPECT_EQ(ACMErrorText(QStringLiteral("WaveOutOpen"), 2), QStringLiteral("WaveOutOpen The specified resource does not exist."));
    EXPECT_EQ(ACMErrorText(QStringLiteral("WaveIn-Start"), 99), QStringLiteral("WaveIn-Start raised an unknown error (code #99)"));
}

TEST_F(WaveAudioTest, CaptureInBuffersOfTheDuration)
{
    TACMIn in;
    std::vector<QByteArray> buffers;
    in.OnBufferFull = [&](TACMIn *, const QByteArray &aData) { buffers.push_back(aData); };
    TWaveFormat format;
    FillPCMWaveFormat(format);
    in.Open(format, -1);
    EXPECT_EQ(in.BufferSize, 320);
    Devices->OpenIns[0]->Capture(QByteArray(500, '\x01'));
    Devices->OpenIns[0]->Capture(QByteArray(300, '\x02'));
    ASSERT_EQ(buffers.size(), 2u);
    // Buffers are filled across captures. The first takes 320 of the 500 bytes, the second the
    // remaining 180 and 140 of the next 300. The last 160 do not fill a third buffer, so two are
    // delivered, and Position counts buffers, not bytes.
    EXPECT_EQ(buffers[1], QByteArray(180, '\x01') + QByteArray(140, '\x02'));
    EXPECT_EQ(in.Position, 2);
    in.Close();
    EXPECT_FALSE(in.Active());
    EXPECT_EQ(WaveBufferSize(TWaveFormat{44100, 2, 16}, 20), 1900);
    EXPECT_EQ(WaveBufferSize(TWaveFormat{8000, 1, 16}, 30), 480);

    Devices->Inputs.clear();
    try {
        in.Open(format, 0);
        FAIL() << "opened";
    } catch (const EACMIn &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("WaveIn-Open The specified resource does not exist."));
    }
}

TEST_F(WaveAudioTest, CaptureThreadHandsBuffersToItsThread)
{
    TACMInThread capture;
    // Both are atomic because the callback writes them on the capture thread while the test polls
    // from the main one. In each call onMain is set before count goes up, so once count reads 3
    // the answer for all three buffers is in.
    std::atomic<int> count{0};
    std::atomic<bool> onMain{false};
    capture.OnBufferFull = [&](TACMInThread *, const QByteArray &aData) {
        if (IsMainThread())
            onMain = true;
        if (aData.size() == 320)
            ++count;
    };
    TWaveFormat format;
    FillPCMWaveFormat(format);
    capture.Open(format, 0);
    EXPECT_TRUE(capture.Opened());
    EXPECT_EQ(capture.BufferSize, 320);
    Devices->OpenIns[0]->Capture(QByteArray(960, '\x03'));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return count.load() == 3; }));
    EXPECT_FALSE(onMain.load());
    // The callback refers to count and onMain, which are declared after capture and so destroyed
    // before it; closing here ends the capture while they still exist.
    capture.Close();
    EXPECT_TRUE(Devices->OpenIns.empty());
    // A capture thread opens once.
    EXPECT_THROW(capture.Open(format, 0), EACMIn);
}

// Adds the virtual clock and one short sound file to the fake devices. The base SetUp runs first
// because it installs the devices; TearDown returns the timers to real time so that later tests
// are not left on the virtual clock.
class CallSoundsTest : public WaveAudioTest
{
protected:
    void SetUp() override
    {
        WaveAudioTest::SetUp();
        SetVirtualTimers(true);
        Sound = WriteFile(QStringLiteral("s.wav"), Wave(8000, 1, 16, QByteArray(320, '\x04')));
    }
    void TearDown() override { SetVirtualTimers(false); }
    QString Sound;
};

TEST_F(CallSoundsTest, BusyRingAndRingBack)
{
    TPlayTelephonyEvents sounds;
    sounds.BusyFileName = Sound;
    sounds.RingFileName = Sound;
    sounds.RingBackFileName = Sound;
    sounds.SetPlayBusy(true);
    EXPECT_EQ(sounds.PlayTimes(), 1);
    EXPECT_EQ(sounds.Players().size(), 1u);
    sounds.SetPlayBusy(true);
    EXPECT_EQ(sounds.PlayTimes(), 1);
    // Busy sounds four times, 800 ms apart, then stops.
    AdvanceVirtualTimers(800 * 6);
    // The first sound comes at once and ticks follow every 800 ms. The fifth raises the count
    // without adding a player and is the last, so six intervals still give 5. PlayBusy stays on
    // after the sound has stopped.
    EXPECT_EQ(sounds.PlayTimes(), 5);
    EXPECT_EQ(sounds.Players().size(), 4u);
    EXPECT_TRUE(sounds.PlayBusy());

    const int stops = Devices->Stops;
    sounds.SetPlayRing(true);
    EXPECT_FALSE(sounds.PlayBusy());
    EXPECT_TRUE(sounds.PlayRing());
    // Starting one sound ends the one before it: a single stop reaches the device, the busy flag
    // drops and the count starts again at 1.
    EXPECT_EQ(Devices->Stops, stops + 1);
    EXPECT_EQ(sounds.PlayTimes(), 1);
    AdvanceVirtualTimers(3000 * 2);
    EXPECT_EQ(sounds.PlayTimes(), 3);

    sounds.Mute = true;
    const size_t players = sounds.Players().size();
    sounds.SetPlayRingBack(true);
    EXPECT_FALSE(sounds.PlayRing());
    AdvanceVirtualTimers(3000);
    // Muting silences the sound but not its timer: one time at the start and one after 3000 ms are
    // counted, while the number of players stays the same.
    EXPECT_EQ(sounds.PlayTimes(), 2);
    EXPECT_EQ(sounds.Players().size(), players);
    sounds.Clear();
    EXPECT_FALSE(sounds.PlayRingBack());
    AdvanceVirtualTimers(9000);
    EXPECT_EQ(sounds.PlayTimes(), 0);
}

TEST_F(CallSoundsTest, SignalOfWaitingCalls)
{
    // Held playback keeps the output open, so the signal's bytes can still be read from it at the
    // end of the test.
    Devices->HoldPlayback = true;
    TPlayTelephonyEvents sounds;
    sounds.Mute = true;
    sounds.SetOtherCallsCount(1);
    // Mute does not hold back this signal: its samples are found on the device at the end although
    // Mute is set.
    EXPECT_EQ(sounds.OtherCallsSignals(), 1);
    AdvanceVirtualTimers(4500);
    EXPECT_EQ(sounds.OtherCallsSignals(), 2);
    sounds.SetOtherCallsCount(2);
    // A rise signals at once and starts a new series of four, whatever was left of the old one: 2
    // becomes 3, then 4, 5 and 6. A fall, as from 2 to 1 below, signals nothing, and a count of 0
    // cuts the series short.
    EXPECT_EQ(sounds.OtherCallsSignals(), 3);
    // Four times from the rise: at once, 4.5 s, 9 s and 13.5 s.
    AdvanceVirtualTimers(4500 * 5);
    EXPECT_EQ(sounds.OtherCallsSignals(), 6);
    sounds.SetOtherCallsCount(1);
    AdvanceVirtualTimers(4500 * 3);
    EXPECT_EQ(sounds.OtherCallsSignals(), 6);
    sounds.SetOtherCallsCount(2);
    AdvanceVirtualTimers(2000);
    sounds.SetOtherCallsCount(0);
    AdvanceVirtualTimers(4500 * 3);
    EXPECT_EQ(sounds.OtherCallsSignals(), 7);

    // The signal: 400 Hz for 200 ms, 100 ms of silence, 400 Hz again, 16-bit samples.
    const QByteArray signal = TPlayTelephonyEvents::OtherCallsSignal();
    // At 8000 samples a second and 2 bytes each, 200 ms is 3200 bytes and 100 ms is 1600, so the
    // parts add up to 3200 + 1600 + 3200. The check stops the test on a wrong size, because the
    // reads below go by raw offset.
    ASSERT_EQ(signal.size(), 8000);
    EXPECT_EQ(signal.mid(3200, 1600), QByteArray(1600, '\0'));
    int peak = 0;
    for (int i = 0; i < 3200; i += 2)
        peak = std::max(peak, std::abs(static_cast<int>(qFromLittleEndian<qint16>(signal.constData() + i))));
    EXPECT_GT(peak, 7000);
    // One sample is 20 steps of 400 Hz at 8000 Hz: sample 20 is back at zero, sample 5 at the top.
    EXPECT_EQ(qFromLittleEndian<qint16>(signal.constData() + 40), 0);
    // Byte 10 is sample 5, a quarter of the 20-sample period, where the sine reaches its full
    // height.
    EXPECT_EQ(qFromLittleEndian<qint16>(signal.constData() + 10), 8000);
    ASSERT_FALSE(Devices->OpenOuts.empty());
    EXPECT_EQ(Devices->OpenOuts.back()->Played.back(), signal);
}

} // namespace
