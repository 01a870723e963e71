#pragma once
// The voice settings: the capture, ringing and voice devices chosen by name (stored quoted
// in "profile.ini"; a device that is missing is shown and marked, never silently replaced),
// the ring and busy tests, the microphone echo test with its level bar, and the mode and
// ring melody of a USB handset, which the handset keeps itself. TVoicePage holds these
// controls with their options for the settings window's voice page. Main thread only.
#include "ZUD/Shell/OptionContainer.h"
#include "platform/ui/ExtCtrls.h"

#include <QString>

#include <memory>

class TAudioIn;
class TAudioOut;
class TComboBox;
class TFSAltComboBox;
class TLabel;
class TProgressBar;
class TTimer;
class TWTButton;

// A device combo (tag 1) bound to a device name, stored quoted.
class TVoiceOption : public TOption
{
public:
    TVoiceOption(TOptionContainer *aOwner, const QString &aSection, const QString &aTagName, const QString &aDefValue,
                 TControl *aControl);
    // The device's name as stored: the default device by its fixed name, not its caption.
    QString GetValueNow() override;
    void SetValueNow(const QString &aValue) override;
    // The capture device option (else one of the two outputs).
    bool InDevice = false;
};

// The error border of a device combo and its hint.
void MarkVoiceCombo(TFSAltComboBox *aCombo, bool aError, const QString &aHint);
// Wraps a text at aWidth characters on word boundaries.
QString WrapVoiceHint(const QString &aText, int aWidth = 45);

// The USB handset's controls on the page.
struct TUSBControls
{
    TLabel *Caption = nullptr;
    TPanel *ModePanel = nullptr;
    TComboBox *Mode = nullptr;
    TPanel *MelodyPanel = nullptr;
    TComboBox *Melody = nullptr;
};

// The handset's mode and melody; no control, key or default of its own.
class TUSBSettingsOption : public TOption
{
public:
    TUSBSettingsOption(TOptionContainer *aOwner, const TUSBControls &aControls);
    ~TUSBSettingsOption() override;

    bool StoreToIni(TIniFile *aIni, QString &aError) override;
    bool GetIsOptionChanged() override;
    void LoadFromIni(TIniFile *aIni) override;
    // Reads the handset again; with aReport the container hears of a change.
    void Reload(bool aReport);
    // Sets the handset's melody back to the stored one (the timer's end).
    void MelodyStopTimerFired();

    int LastMelody() const { return FLastMelody; }
    int LastMode() const { return FLastMode; }
    TTimer *MelodyStopTimer() const { return FMelodyStopTimer.get(); }

private:
    void ModeChanged(TComponent *aSender);
    void MelodyChanged(TComponent *aSender);

    int FLastMelody = -1;
    int FLastMode = -1;
    std::unique_ptr<TTimer> FMelodyStopTimer;
    int FReloading = 0;
    TUSBControls FControls;
};

// One sound file of the sound page: the caption panel with the file's path (bound to its
// option by the window), "Открыть файл" and "Проиграть выбранный файл".
class TSoundFileRow : public TPanel
{
public:
    explicit TSoundFileRow(TOptionContainer *aOptions, TComponent *aOwner = nullptr);

    // Gives the row aWidth pixels: the path panel takes what the two buttons leave.
    void SetRowWidth(int aWidth);

    // Asks for a file starting at the current one; the default is the desktop's open dialog
    // with the filter "WAV|*.wav|MIDI|*.mid". Sender: the row, the current file, var the choice.
    TEvent<TComponent *, const QString &, QString &> OnChooseFile;

    TPanel *pFileName = nullptr;
    TWTButton *bOpen = nullptr;
    TWTButton *bPlay = nullptr;

private:
    void OpenClick(TComponent *aSender);
    void PlayClick(TComponent *aSender);
    TOptionContainer *FOptions;
};

// The settings window's voice page: the three device combos with their test buttons, the
// level bar of the microphone test and the USB handset's group.
class TVoicePage : public TPanel
{
public:
    // Options go into aUserOptions ("profile.ini", section "Options").
    explicit TVoicePage(TOptionContainer *aUserOptions, TComponent *aOwner = nullptr);
    ~TVoicePage() override;

    // Fills the device lists again (at every show of the window) and reloads the handset.
    void FillDevices();
    // The change handler of a device combo: marks a device that is not known.
    void CheckDeviceCombo(TFSAltComboBox *aCombo);
    void OpenMicrophone();
    void CloseMicrophone();
    bool MicrophoneTesting() const;
    TTimer *TestTimer() const { return FTestTimer.get(); }

    // Where "ringin.wav" and "busy.wav" are (the program folder's "Sounds").
    QString SoundsFolder;
    // How long the microphone test runs.
    static constexpr int kMicrophoneTestMs = 8000;
    // The text of the last message the page showed (empty: none).
    QString LastMessage;

    TFSAltComboBox *cbInDevice = nullptr;
    TWTButton *bTestIn = nullptr;
    TProgressBar *pbVoiceLevel = nullptr;
    TFSAltComboBox *cbRingDevice = nullptr;
    TWTButton *bTestRing = nullptr;
    TFSAltComboBox *cbVoiceDevice = nullptr;
    TWTButton *bTestVoice = nullptr;
    TUSBControls USB;

    TVoiceOption *InOption = nullptr;
    TVoiceOption *RingOption = nullptr;
    TVoiceOption *VoiceOption = nullptr;
    TUSBSettingsOption *USBOption = nullptr;
    int FInDevices = 0;
    int FOutDevices = 0;

private:
    void TestClick(TComponent *aSender);
    void ComboChanged(TComponent *aSender);
    void ComboDropDown(TComponent *aSender);
    void ShowMessageText(const QString &aText);

    std::unique_ptr<TTimer> FTestTimer;
    std::unique_ptr<TAudioIn> FACMIn;
    std::unique_ptr<TAudioOut> FACMOut;
};
