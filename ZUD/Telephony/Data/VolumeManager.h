#pragma once
// The volume and mute of the output device the phone talks through, over the device's mixer
// (platform/AudioDevices.h): the main line is the device's volume, the wave line the gain
// of our own streams on it; both 0..65535. The desktop backend cannot reach the desktop's
// mixer: there both lines are gains of the program's own streams. Values changed elsewhere are read again when
// the mixer reports them, and every change is announced by OnAnyChanged. Main thread.
#include "platform/AudioDevices.h"
#include "platform/Events.h"

#include <QString>

#include <memory>

class TVolumeManager
{
public:
    TVolumeManager() = default;
    ~TVolumeManager();
    TVolumeManager(const TVolumeManager &) = delete;
    TVolumeManager &operator=(const TVolumeManager &) = delete;

    // Opens the mixer of the named output device ("Default Device" and names no device has:
    // the first device) and reads its values.
    void SetMixer(const QString &aDeviceName);
    // True while a mixer is open.
    bool Enabled() const { return FMixer != nullptr; }

    int MainPosition() const { return FMainPosition; }
    int WavePosition() const { return FWavePosition; }
    bool MainMute() const { return FMainMute; }
    bool WaveMute() const { return FWaveMute; }
    void SetMainPosition(int aValue);
    void SetWavePosition(int aValue);
    void SetMainMute(bool aValue);
    void SetWaveMute(bool aValue);
    // Steps of aPercent (0..100) of the full range; a step up past the wave line's top
    // raises the main line by the rest.
    void SetVolumeDown(int aPercent);
    void SetVolumeUp(int aPercent);

    TEvent<TVolumeManager *> OnAnyChanged;

private:
    void CloseMixer() noexcept;
    void DoChanged();
    template <class T, class TSet>
    void SetValue(T &aField, T aValue, TSet aSet);

    std::unique_ptr<TAudioMixer> FMixer;
    int FMainPosition = 0;
    int FWavePosition = 0;
    bool FMainMute = false;
    bool FWaveMute = false;
};
