/*
 * Keeps a copy of the volume and mute of an output device's two mixer lines in step with the
 * mixer. SetMixer opens the device and DoChanged fills the copy, at once and again whenever the
 * mixer reports a change. The setters go the other way through SetValue, which updates the copy
 * first, then the mixer, then tells the listeners. While no mixer is open, a setter changes the
 * copy alone and announces nothing.
 */
#include "ZUD/Telephony/Data/VolumeManager.h"

#include "SDK/Log.h"
#include "ZUD/Telephony/Data/WaveAudio.h"

#include <algorithm>
#include <cmath>

TVolumeManager::~TVolumeManager() { CloseMixer(); }

void TVolumeManager::CloseMixer() noexcept { FMixer.reset(); }

void TVolumeManager::SetMixer(const QString &aDeviceName)
{
    Log(QStringLiteral("VM.SetMixer"));
    CloseMixer();
    TAudioDevices *devices = AudioDevices();
    if (devices && !devices->OutputDeviceNames().isEmpty())
        FMixer = devices->OpenMixer(FindWaveOutDevice(aDeviceName, 0));
    if (FMixer)
        FMixer->OnChanged = [this](TAudioMixer *) { DoChanged(); };
    // Runs without a mixer too: listeners then learn that Enabled has turned false, while the four
    // values stay as they were.
    DoChanged();
}

void TVolumeManager::DoChanged()
{
    Log(QStringLiteral("VM.DoChanged"));
    try {
        if (FMixer) {
            int value = 0;
            // A line that cannot be read counts as 0, and below as not muted.
            FMainPosition = FMixer->GetVolume(TMixerLine::Main, value) ? value : 0;
            FWavePosition = FMixer->GetVolume(TMixerLine::Wave, value) ? value : 0;
            bool mute = false;
            FMainMute = FMixer->GetMute(TMixerLine::Main, mute) && mute;
            FWaveMute = FMixer->GetMute(TMixerLine::Wave, mute) && mute;
        }
        if (OnAnyChanged)
            OnAnyChanged(this);
    } catch (...) {
        LogException(QStringLiteral("VM.DoChanged"), std::current_exception());
    }
}

template <class T, class TSet>
void TVolumeManager::SetValue(T &aField, T aValue, TSet aSet)
{
    // An equal value ends here, so a listener that sets the value it has just been told causes no
    // further write or announcement.
    if (aField == aValue)
        return;
    aField = aValue;
    if (!FMixer)
        return;
    Log(QStringLiteral("VM.SetVolume"));
    bool ok = false;
    try {
        ok = aSet(FMixer.get(), aValue);
        Log(QStringLiteral("VM.SetVolumeControl"));
    } catch (...) {
        LogException(QStringLiteral("VM.SetVolume"), std::current_exception());
    }
    // A mixer that refuses a value is given up until the next SetMixer.
    if (!ok)
        CloseMixer();
    if (OnAnyChanged)
        OnAnyChanged(this);
}

void TVolumeManager::SetMainPosition(int aValue)
{
    SetValue(FMainPosition, std::clamp(aValue, 0, 65535),
             [](TAudioMixer *aMixer, int aV) { return aMixer->SetVolume(TMixerLine::Main, aV); });
}

void TVolumeManager::SetWavePosition(int aValue)
{
    SetValue(FWavePosition, std::clamp(aValue, 0, 65535),
             [](TAudioMixer *aMixer, int aV) { return aMixer->SetVolume(TMixerLine::Wave, aV); });
}

void TVolumeManager::SetMainMute(bool aValue)
{
    SetValue(FMainMute, aValue, [](TAudioMixer *aMixer, bool aV) { return aMixer->SetMute(TMixerLine::Main, aV); });
}

void TVolumeManager::SetWaveMute(bool aValue)
{
    SetValue(FWaveMute, aValue, [](TAudioMixer *aMixer, bool aV) { return aMixer->SetMute(TMixerLine::Wave, aV); });
}

namespace {
int VolumeStep(int aPercent) { return static_cast<int>(std::lround(std::clamp(aPercent, 0, 100) / 100.0 * 65535)); }
} // namespace

void TVolumeManager::SetVolumeDown(int aPercent) { SetWavePosition(std::max(0, FWavePosition - VolumeStep(aPercent))); }

void TVolumeManager::SetVolumeUp(int aPercent)
{
    if (aPercent <= 0)
        return;
    int wave = FWavePosition + VolumeStep(aPercent);
    // With the wave line at 60000, a step of 20 percent (13107) gives 73107: the main line rises
    // by 7572 and the wave line stops at 65535.
    if (wave > 65535) {
        SetMainPosition(std::min(65535, FMainPosition + wave - 65535));
        wave = 65535;
    }
    SetWavePosition(wave);
}
