// The device lists, device ids and voice level over the fake devices, and "no sound" without a set.
#include "platform/AudioDevices.h"

#include <gtest/gtest.h>

namespace {

// The free functions take only a name or a list, so they reach the fake devices through the live
// TAudioServices object. The fake is filled before it is moved into the set, because the local
// pointer is empty after the move.
TEST(AudioDevicesTest, DeviceIdsAndLists)
{
    TAudioServices set;
    auto devices = std::make_unique<TFakeAudioDevices>();
    devices->Inputs = {QStringLiteral("Mic")};
    devices->Outputs = {QStringLiteral("Speakers"), QStringLiteral("Headset")};
    set.Devices = std::move(devices);
    struct TCase
    {
        QString Name;
        bool Output;
        int ID;
    };
    // An ordinary device's id is its zero-based place in the list for its direction: Headset is
    // the second output, so 1, but as an input it is not found and gives -1. The default entry
    // gives -2 both ways, while the all-devices entry gives -3 for output and -1 for input.
    const std::vector<TCase> cases = {
        {"Default Device", false, -2}, {"Default Device", true, -2},  {"На все доступные устройства", true, -3},
        {"Mic", false, 0},             {"Headset", true, 1},          {"Gone", true, -1},
        {"Headset", false, -1},        {"На все доступные устройства", false, -3},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(FindWaveDeviceID(c.Name, c.Output), c.ID) << c.Name.toStdString() << " " << c.Output;

    // The result matches the index of an entry: 0 is the default entry, 3 the all-devices entry at
    // the end of four. Passing true leaves that last entry out, so three remain and the result is
    // 0. Each call replaces what the list held.
    QStringList list;
    EXPECT_EQ(FillWaveInDeviceNames(list), 0);
    EXPECT_EQ(list, (QStringList{"Default Device", "Mic"}));
    EXPECT_EQ(FillWaveOutDeviceNames(list, false), 3);
    EXPECT_EQ(list, (QStringList{"Default Device", "Speakers", "Headset", "На все доступные устройства"}));
    EXPECT_EQ(FillWaveOutDeviceNames(list, true), 0);
    EXPECT_EQ(list.size(), 3);
}

TEST(AudioDevicesTest, WithoutASetThereIsNoSound)
{
    // The rest holds only when no set is alive, so a set left over from another test ends this one
    // here.
    ASSERT_EQ(AudioDevices(), nullptr);
    EXPECT_EQ(ActiveUSBHandset(), nullptr);
    QStringList list{"kept"};
    EXPECT_EQ(FillWaveInDeviceNames(list), -1);
    EXPECT_EQ(FillWaveOutDeviceNames(list, true), -1);
    EXPECT_EQ(FillWaveOutDeviceNames(list, false), -1);
    // On -1 the caller's list stays as it was, neither cleared nor given a default entry.
    EXPECT_EQ(list, QStringList{"kept"});
    // Even the default entry, -2 while a set exists, is not found here.
    EXPECT_EQ(FindWaveDeviceID(QStringLiteral("Default Device"), true), -1);
}

TEST(AudioDevicesTest, PcmFormatAndVoiceLevel)
{
    // The odd starting values show that a refused format leaves the structure untouched, and that
    // an accepted one overwrites all three fields.
    TWaveFormat f{44100, 2, 8};
    EXPECT_FALSE(FillPCM(f, 3));
    EXPECT_EQ(f, (TWaveFormat{44100, 2, 8}));
    EXPECT_TRUE(FillPCM(f, 59));
    EXPECT_EQ(f, (TWaveFormat{8000, 1, 16}));

    // Packs the samples as 16-bit values in the machine's own byte order, two bytes each.
    const auto buffer = [](std::initializer_list<qint16> aSamples) {
        QByteArray b;
        for (qint16 s : aSamples)
            b.append(reinterpret_cast<const char *>(&s), 2);
        return b;
    };
    EXPECT_EQ(CalcVoiceLevel(QByteArray()), 0);
    EXPECT_EQ(CalcVoiceLevel(buffer({0, 0})), 0);
    // The level follows the loudest sample by magnitude, not the mean: 100 and -32767 give 100.
    // The next case matters because 32768, the magnitude of -32768, does not fit in a qint16.
    // Below, 16384 * 100 / 32767 is just over 50, and the 5 beside it does not pull the level
    // down.
    EXPECT_EQ(CalcVoiceLevel(buffer({100, -32767})), 100);
    EXPECT_EQ(CalcVoiceLevel(buffer({-32768})), 100);
    EXPECT_EQ(CalcVoiceLevel(buffer({16384, 5})), 50);
}

} // namespace
