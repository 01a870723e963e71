// The output volume over a fake mixer: steps, mutes, the device chosen by name, change
// notices from elsewhere and a mixer that refuses a value.
#include "ZUD/Telephony/Data/VolumeManager.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each test drives a TVolumeManager whose sound devices are fakes held by Set, then compares three
// things: what the manager reports, what the fake mixer holds and how many change notices were
// counted in Events. Devices and Mixer(n) reach behind the manager to plant values or read them
// back. A mixer is numbered by its output device, so Mixer(0) belongs to Speakers and Mixer(1) to
// Headset. Planted values count once SetMixer or the mixer's Change() makes the manager read them.
class VolumeManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto devices = std::make_unique<TFakeAudioDevices>();
        // The raw pointer is taken before the move below; the object itself stays put when its
        // unique_ptr changes hands, so Devices remains valid as long as Set does.
        Devices = devices.get();
        Devices->Outputs = {QStringLiteral("Speakers"), QStringLiteral("Headset")};
        Devices->Inputs = {QStringLiteral("Mic")};
        Devices->Mixers = {std::make_shared<TFakeAudioMixer>(), std::make_shared<TFakeAudioMixer>()};
        Set.Devices = std::move(devices);
        Manager.OnAnyChanged = [this](TVolumeManager *) { ++Events; };
    }
    TFakeAudioMixer &Mixer(int aID) { return *Devices->Mixers[aID]; }

    TAudioServices Set;
    TFakeAudioDevices *Devices = nullptr;
    TVolumeManager Manager;
    int Events = 0;
};

TEST_F(VolumeManagerTest, StepsAndMutes)
{
    struct TCase
    {
        const char *Name;
        int Main;
        int Wave;
        std::function<void(TVolumeManager &)> Action;
        int ExpectedMain;
        int ExpectedWave;
        int ExpectedEvents;
    };
    // Ten per cent of 65535 is taken as 6554, so 10000 becomes 16554. At the top the rest passes
    // to main: 65000 + 6554 is 6019 over, and 30000 becomes 36019, with one notice for each of the
    // two. Going down, wave stops at 0 and main stays.
    const std::vector<TCase> cases = {
        {"up 10 at the top of wave", 30000, 65000, [](TVolumeManager &m) { m.SetVolumeUp(10); }, 36019, 65535, 2},
        {"up 10", 30000, 10000, [](TVolumeManager &m) { m.SetVolumeUp(10); }, 30000, 16554, 1},
        {"up 10 at full", 65535, 65535, [](TVolumeManager &m) { m.SetVolumeUp(10); }, 65535, 65535, 0},
        {"down 10 to the bottom", 30000, 3000, [](TVolumeManager &m) { m.SetVolumeDown(10); }, 30000, 0, 1},
        {"down 10", 30000, 30000, [](TVolumeManager &m) { m.SetVolumeDown(10); }, 30000, 23446, 1},
        {"up 0", 30000, 3000, [](TVolumeManager &m) { m.SetVolumeUp(0); }, 30000, 3000, 0},
        {"main mute to its value", 30000, 3000, [](TVolumeManager &m) { m.SetMainMute(false); }, 30000, 3000, 0},
        {"main position to its value", 30000, 3000, [](TVolumeManager &m) { m.SetMainPosition(30000); }, 30000, 3000, 0},
    };
    for (const TCase &c : cases) {
        Mixer(0).Volume[0] = c.Main;
        Mixer(0).Volume[1] = c.Wave;
        // Selecting the device again makes the manager reread the mixer; Events is cleared
        // afterwards so that this load is not counted as part of the action.
        Manager.SetMixer(kDefaultWaveDevice);
        Events = 0;
        c.Action(Manager);
        EXPECT_EQ(Manager.MainPosition(), c.ExpectedMain) << c.Name;
        EXPECT_EQ(Manager.WavePosition(), c.ExpectedWave) << c.Name;
        EXPECT_EQ(Mixer(0).Volume[0], c.ExpectedMain) << c.Name;
        EXPECT_EQ(Mixer(0).Volume[1], c.ExpectedWave) << c.Name;
        EXPECT_EQ(Events, c.ExpectedEvents) << c.Name;
    }
    Events = 0;
    Manager.SetMainMute(true);
    Manager.SetWaveMute(true);
    EXPECT_TRUE(Mixer(0).Mute[0]);
    EXPECT_TRUE(Mixer(0).Mute[1]);
    EXPECT_EQ(Events, 2);
}

TEST_F(VolumeManagerTest, MixerOfTheNamedDeviceAndChangesElsewhere)
{
    Mixer(1).Volume[0] = 1234;
    Mixer(1).Mute[1] = true;
    Manager.SetMixer(QStringLiteral("Headset"));
    EXPECT_TRUE(Manager.Enabled());
    EXPECT_EQ(Manager.MainPosition(), 1234);
    EXPECT_TRUE(Manager.WaveMute());
    EXPECT_EQ(Events, 1);
    // A name no device has, and the default device: the first device's mixer.
    Manager.SetMixer(QStringLiteral("Gone"));
    Manager.SetMixer(kDefaultWaveDevice);
    // Opens counted per device: Headset once, the first device twice, because choosing it again
    // under another name opens its mixer anew.
    EXPECT_EQ(Devices->MixerOpens, (std::vector<int>{2, 1}));
    EXPECT_EQ(Manager.MainPosition(), 0);

    Mixer(0).Volume[1] = 777;
    Mixer(0).Mute[0] = true;
    Events = 0;
    Mixer(0).Change();
    EXPECT_EQ(Manager.WavePosition(), 777);
    EXPECT_TRUE(Manager.MainMute());
    EXPECT_EQ(Events, 1);

    // A mixer that refuses a value is given up; without one values are only stored.
    Mixer(0).SetFails = true;
    Events = 0;
    Manager.SetWavePosition(5000);
    EXPECT_FALSE(Manager.Enabled());
    EXPECT_EQ(Events, 1);
    Manager.SetWavePosition(6000);
    EXPECT_EQ(Manager.WavePosition(), 6000);
    // Still 1: with the mixer given up, storing 6000 raises no further notice.
    EXPECT_EQ(Events, 1);
    EXPECT_EQ(Mixer(0).Volume[1], 777);

    Devices->Mixers.clear();
    Manager.SetMixer(kDefaultWaveDevice);
    EXPECT_FALSE(Manager.Enabled());
}

} // namespace
