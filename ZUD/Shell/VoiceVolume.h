#pragma once
// The volume of the output device the phone talks through, on the settings window's voice
// page: the device's own volume (the main line) and the gain of the program's own sound on
// it (the wave line), each with its mute, as the phone's volume control holds them. The
// figures are read when the page is shown and when the window is activated; moving a bar or
// ticking a box changes the phone's volume at once (the volume is the device's state, not a
// stored setting, so "Применить" is not involved). Main thread only.
#include "platform/AudioDevices.h"
#include "platform/ui/ExtCtrls.h"

#include <memory>

class TCheckBox;
class TLabel;
class TParamsTrackBar;

// The phone's volume control as the page sees it (the program gives its phone's; none while
// there is no phone). Positions are 0..65535.
class TVoiceVolume
{
public:
    virtual ~TVoiceVolume() = default;
    // False while there is no phone or its device has no volume control.
    virtual bool Enabled() = 0;
    virtual int Position(TMixerLine aLine) = 0;
    virtual bool Mute(TMixerLine aLine) = 0;
    virtual void SetPosition(TMixerLine aLine, int aValue) = 0;
    virtual void SetMute(TMixerLine aLine, bool aValue) = 0;
};

// A position of 0..65535 in percent (rounded), and back.
int VolumePercent(int aPosition);
int VolumePosition(int aPercent);

// "Громкость устройства:" and "Громкость программы:", each a bar in percent with its value
// ("80 %") and "Без звука"; greyed with "—" while the volume cannot be reached.
class TVoiceVolumeBlock : public TPanel
{
public:
    explicit TVoiceVolumeBlock(TComponent *aOwner = nullptr);

    void SetVolume(std::shared_ptr<TVoiceVolume> aVolume);
    // Reads the figures again.
    void Refresh();

    TLabel *Caption = nullptr;
    TParamsTrackBar *MainBar = nullptr;
    TParamsTrackBar *WaveBar = nullptr;
    TLabel *MainValue = nullptr;
    TLabel *WaveValue = nullptr;
    TCheckBox *MainMute = nullptr;
    TCheckBox *WaveMute = nullptr;

private:
    void BarChanged(TComponent *aSender);
    void MuteClicked(TComponent *aSender);
    void AddLine(int aTop, const QString &aCaption, TParamsTrackBar *&aBar, TLabel *&aValue, TCheckBox *&aMute);

    std::shared_ptr<TVoiceVolume> FVolume;
    int FRefreshing = 0;
};
