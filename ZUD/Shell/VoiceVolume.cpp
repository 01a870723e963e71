/*
 * Shows two volume lines, device and program, and passes the user's changes to a shared
 * TVoiceVolume. The bars work in percent and the volume in positions from 0 to 65535, with two
 * functions converting between them. Each accepted change is written to the volume and followed by
 * Refresh, which reads both lines back, so the controls show what the volume reports.
 */
#include "ZUD/Shell/VoiceVolume.h"

#include "SDK/Controls/WTCheckBox.h"
#include "ZUD/Shell/FormKYTParams.h"
#include "platform/ui/StdCtrls.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kMaxPosition = 65535;
constexpr int kLineHeight = 28;
} // namespace

// Out-of-range positions are clamped, then rounded to the nearest percent: 33000 gives 50.36 and
// shows as 50.
int VolumePercent(int aPosition)
{
    return static_cast<int>(std::lround(std::clamp(aPosition, 0, kMaxPosition) * 100.0 / kMaxPosition));
}

// The inverse, with halves rounded up: 50 gives 32767.5 and so 32768, which VolumePercent turns
// back into 50.
int VolumePosition(int aPercent)
{
    return static_cast<int>(std::lround(std::clamp(aPercent, 0, 100) * kMaxPosition / 100.0));
}

TVoiceVolumeBlock::TVoiceVolumeBlock(TComponent *aOwner) : TPanel(aOwner)
{
    SetBevelOuter(bvNone);
    ShowCaption = false;
    SetBounds(0, 0, 520, 24 + 2 * kLineHeight);
    Caption = new TLabel(this);
    Caption->SetParent(this);
    Caption->SetBounds(0, 2, 300, 16);
    Caption->SetCaption(QStringLiteral("Громкость при разговоре"));
    AddLine(22, QStringLiteral("Громкость устройства:"), MainBar, MainValue, MainMute);
    AddLine(22 + kLineHeight, QStringLiteral("Громкость программы:"), WaveBar, WaveValue, WaveMute);
    Refresh();
}

// The last three parameters are references to the member pointers, so the caller's fields are
// filled here. Refresh uses all of them and may run only after both lines are added.
void TVoiceVolumeBlock::AddLine(int aTop, const QString &aCaption, TParamsTrackBar *&aBar, TLabel *&aValue,
                                TCheckBox *&aMute)
{
    auto *label = new TLabel(this);
    label->SetParent(this);
    label->SetLeft(20);
    label->SetTop(aTop + 4);
    label->SetCaption(aCaption);
    aBar = new TParamsTrackBar(this);
    aBar->SetParent(this);
    aBar->SetBounds(180, aTop, 160, 24);
    aBar->OnChange = TNotifyEvent(this, &TVoiceVolumeBlock::BarChanged);
    aValue = new TLabel(this);
    aValue->SetParent(this);
    aValue->SetLeft(348);
    aValue->SetTop(aTop + 4);
    aMute = new TWTCheckBox(this);
    aMute->SetParent(this);
    aMute->SetBounds(400, aTop + 2, 116, 20);
    aMute->SetCaption(QStringLiteral("Без звука"));
    aMute->OnClick = TNotifyEvent(this, &TVoiceVolumeBlock::MuteClicked);
}

void TVoiceVolumeBlock::SetVolume(std::shared_ptr<TVoiceVolume> aVolume)
{
    FVolume = std::move(aVolume);
    Refresh();
}

// FRefreshing silences BarChanged and MuteClicked while the controls are set. Otherwise a position
// of 33000, shown as 50, would be written back as 32768. Without an enabled volume both lines are
// greyed, with a dash for the value.
void TVoiceVolumeBlock::Refresh()
{
    ++FRefreshing;
    const bool on = FVolume && FVolume->Enabled();
    const struct
    {
        TMixerLine Line;
        TParamsTrackBar *Bar;
        TLabel *Value;
        TCheckBox *Mute;
    } lines[] = {{TMixerLine::Main, MainBar, MainValue, MainMute}, {TMixerLine::Wave, WaveBar, WaveValue, WaveMute}};
    for (const auto &line : lines) {
        const int percent = on ? VolumePercent(FVolume->Position(line.Line)) : 0;
        line.Bar->SetPosition(percent);
        line.Bar->SetEnabled(on);
        line.Value->SetCaption(on ? QStringLiteral("%1 %").arg(percent) : QStringLiteral("—"));
        line.Value->SetEnabled(on);
        line.Mute->SetChecked(on && FVolume->Mute(line.Line));
        line.Mute->SetEnabled(on);
    }
    --FRefreshing;
}

// A sender other than MainBar is taken as the program's line, so a third bar would need its own
// case here.
void TVoiceVolumeBlock::BarChanged(TComponent *aSender)
{
    if (FRefreshing || !FVolume || !FVolume->Enabled())
        return;
    const bool main = aSender == MainBar;
    auto *bar = main ? MainBar : WaveBar;
    FVolume->SetPosition(main ? TMixerLine::Main : TMixerLine::Wave, VolumePosition(bar->Position()));
    Refresh();
}

void TVoiceVolumeBlock::MuteClicked(TComponent *aSender)
{
    if (FRefreshing || !FVolume || !FVolume->Enabled())
        return;
    const bool main = aSender == MainMute;
    auto *box = main ? MainMute : WaveMute;
    FVolume->SetMute(main ? TMixerLine::Main : TMixerLine::Wave, box->Checked());
    Refresh();
}
