#pragma once
// The telephony device layer between the SIP user agent and the user's sound hardware.
// TTelephonyEvents holds the call state the user sees and hears (TTElephonyState), plays
// the ring, ring-back and busy tones on the sound card while no handset is attached, looks
// for a handset every few seconds while the phone is active, keeps the sound devices of the
// calls, drives the output volume and mute (TVolumeManager) with an automatic unmute while a
// line is busy, and turns handset keys into TSysPhoneKeys for the phone controller.
// TBaseTelephony is the base of a handset driver. Everything runs on the main thread; the
// timers are those of platform/Messages.h.
//
// The sound card's two volume lines: "main" is the output device's volume, "wave" the gain
// of the program's own streams on it (both gains of our own on the desktop backend, see
// TVolumeManager); VolumeOut is their product in percent.
#include "platform/Events.h"
#include "platform/MainThread.h"
#include "platform/WinTypes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Call states, in this order (stored in one byte).
enum TTElephonyState : std::uint8_t
{
    tsReady = 0,
    tsConnecting = 1,
    tsRingBack = 2,
    tsSessionStarted = 3,
    tsCallFailed = 4,
    tsTalking = 5,
    tsCallIn = 6,
    tsCallEnd = 7,
};

// Phone keys, in this order (stored in one byte).
enum TSysPhoneKeys : std::uint8_t
{
    spkUnknown = 0,
    spkAccept = 1,
    spkReject = 2,
    spkOffHookHangUp = 3,
    spkRedial = 4,
    spkHold = 5,
    spkRefer = 6,
    spkConf = 7,
    spkNewCall = 8,
    spkArrowUp = 9,
    spkArrowDown = 10,
    spkArrowLeft = 11,
    spkArrowRight = 12,
    spkVolumeUp = 13,
    spkVolumeDown = 14,
    spkClearOne = 15,
    spkClearAll = 16,
    spk0 = 17,
    spk1 = 18,
    spk2 = 19,
    spk3 = 20,
    spk4 = 21,
    spk5 = 22,
    spk6 = 23,
    spk7 = 24,
    spk8 = 25,
    spk9 = 26,
    spkStar = 27,
    spkPound = 28,
};

// The state's name for the log ("tsReady", ...); "unknown" for any other value (masked with 127).
QString PhoneStateName(int aValue);

// The device layer's log lines: "usb " and the text, to the main log.
void LogUsb(const QString &aText);
void LogUsbException(const QString &aText, const std::exception_ptr &aError);

class TIniFile;
class TPlayTelephonyEvents;
class TTelephonyEvents;
class TVolumeManager;

// A telephony device driver (a handset with keys, a small display, maybe a speakerphone and
// its own sound devices).
class TBaseTelephony
{
public:
    explicit TBaseTelephony(TTelephonyEvents *aOwner);
    virtual ~TBaseTelephony();
    TBaseTelephony(const TBaseTelephony &) = delete;
    TBaseTelephony &operator=(const TBaseTelephony &) = delete;

    const QString &LCDText() const { return FLCDText; }
    TTElephonyState PhoneState() const { return FPhoneState; }
    // The program folder and the vendor library's name; empty without one.
    QString DllFullPath() const;
    bool Connected() const { return FConnected; }
    const QString &DeviceInName() const { return FDeviceInName; }
    const QString &DeviceOutName() const { return FDeviceOutName; }
    bool IsDualPhones() const { return FIsDualPhones; }
    int CallWaitDigetsTimeMs() const;
    TTelephonyEvents *Owner() const { return FOwner; }
    bool HangUp() const { return FHangUp; }
    // A change recomputes the owner's any-line-busy state.
    void SetHangUp(bool aValue);
    bool Holded() const { return FHolded; }
    void SetHolded(bool aValue) { FHolded = aValue; }
    bool PhoneHasSpeaker() const { return FPhoneHasSpeaker; }
    bool PhoneHasCallButton() const { return FPhoneHasCallButton; }
    bool SpeakerOpened() const { return FSpeakerOpened; }
    bool PSTNRinging() const { return FPSTNRinging; }
    // The owner is going: the driver no longer calls it.
    void ClearOwner() { FOwner = nullptr; }

    virtual void SetPhoneState(TTElephonyState aValue);
    virtual void SetLCDText(const QString &aValue) { FLCDText = aValue; }
    virtual void DoPhoneStateChanged(TTElephonyState aOldState) {}
    // Forgets the device; a connected one reports itself lost to the owner.
    virtual void ResetDevice();
    virtual void Disconnect();
    virtual void DoKeyPressed(TSysPhoneKeys aKey);
    virtual void CloseSpeaker() = 0;
    virtual void OpenSpeaker() = 0;
    virtual void readFromIni(TIniFile &aIniFile) {}
    // The sound card's wave volume (-1 without owner); setting sets both lines.
    virtual int GetVolume();
    virtual void SetVolume(int aValue);
    virtual QString GetReport();
    virtual bool TryToConnect() { return false; }
    virtual void writeToIni(TIniFile &aIniFile) {}

    quint32 Version = 0;
    QString DeviceName;

protected:
    // A device's callback on a thread of its own hands its (copied) data to the main thread
    // with this; the call is dropped when the driver is gone by then.
    void RunOnMainThread(std::function<void()> aProc);

    TLifetime FLifetime;
    TTelephonyEvents *FOwner;
    bool FConnected = false;
    bool FIsDualPhones = false;
    bool FHangUp = false;
    bool FHolded = false;
    TTElephonyState FPhoneState = tsReady;
    bool FPhoneHasSpeaker = false;
    bool FPhoneHasCallButton = false;
    bool FSpeakerOpened = false;
    bool FPSTNRinging = false;
    QString FLibName;
    QString FLCDText;
    QString FDeviceInName;
    QString FDeviceOutName;
};

class TTelephonyEvents
{
public:
    TTelephonyEvents();
    ~TTelephonyEvents();
    TTelephonyEvents(const TTelephonyEvents &) = delete;
    TTelephonyEvents &operator=(const TTelephonyEvents &) = delete;

    // The drivers tried in order by the device search (the USB handset driver first); this
    // object owns them.
    void AddTelephony(std::unique_ptr<TBaseTelephony> aDriver);

    // Busy for a new incoming call: a call state (unless aIgnoireState), or the handset
    // lifted (a model without a call button), its speakerphone on, or its landline ringing.
    bool GetIsDeviceBusy(bool aIgnoireState);
    bool CallIn(const QString &aPhoneNumb);
    void CallOut();
    // Whether an incoming call can be taken now; asks the user to lift the handset when not.
    bool CanAcceptCall();

    TTElephonyState PhoneState() const { return FPhoneState; }
    void SetPhoneState(TTElephonyState aValue);
    const QString &LCDText() const { return FLCDText; }
    void SetLCDText(const QString &aValue);
    int OtherCallsCount() const { return FOtherCallsCount; }
    void SetOtherCallsCount(int aValue);
    bool Active() const { return FActive; }
    void SetActive(bool aValue);
    // The devices of a call: the active handset's, else the chosen ones.
    QString DeviceInName() const;
    QString DeviceOutName() const;
    const QString &DeviceRingName() const { return FDeviceRingName; }
    void SetDeviceInName(const QString &aValue);
    void SetDeviceOutName(const QString &aValue);
    void SetDeviceRingName(const QString &aValue);
    QString GetUSBDevName() const;
    bool IsAnyLineBusy() const;
    bool DevicePresent() const { return FDevicePresent; }

    bool VolumeOutEnabled() const;
    // The output volume in percent (main x wave); -1 when not enabled.
    int VolumeOut() const;
    bool VolumeOutMuted() const;
    void SetVolumeOutMuted(bool aValue);
    void VolumeOutUp();
    void VolumeOutDown();
    void SavePhoneSettingsToIni();

    TBaseTelephony *ActivePhone() const { return FActivePhone; }
    // The USB handset driver (always the first of the list).
    TBaseTelephony *UsbDriver() const { return FListOfTelephony.empty() ? nullptr : FListOfTelephony.front().get(); }
    TPlayTelephonyEvents *DefPhoneEvents() const { return FDefPhoneEvents.get(); }
    TVolumeManager *VolumControl() const { return FVolumControl.get(); }
    const QString &IniFileName() const { return FIniFileName; }
    void SetIniFileName(const QString &aValue) { FIniFileName = aValue; }
    // Whether the lift-the-handset window is wanted now (the windows show it on
    // OnShowHangUpDialog and close it on OnCloseHangUpDialog).
    bool HangUpDialogShown() const { return FHangUpDialogShown; }
    // The timers, for the phone window and the tests.
    bool EndCallTimerRunning() const;
    bool SearchTimerRunning() const;
    UINT SearchInterval() const { return FSearchInterval; }

    int CallWaitDigetsTimeMs = 3000;
    bool AutoUnMuteOut = false;

    TEvent<TTelephonyEvents *> OnLCDTextChanged;
    TEvent<TTelephonyEvents *> OnPhoneStateChanged;
    TEvent<TTelephonyEvents *, TSysPhoneKeys> OnKeyPressedEvent;
    TEvent<TTelephonyEvents *> OnDevicePresentChanged;
    TEvent<TTelephonyEvents *> OnActivePhoneChanged;
    TEvent<TTelephonyEvents *> OnAnyLineBusyChanged;
    TEvent<TTelephonyEvents *> OnVolumeOutChanged;
    TEvent<TTelephonyEvents *> OnShowHangUpDialog;
    TEvent<TTelephonyEvents *> OnCloseHangUpDialog;

    // Called by the drivers.
    void DoLCDTextChanged(TBaseTelephony *aSender);
    void DoKeyPressed(TBaseTelephony *aSender, TSysPhoneKeys aKey);
    void DeviceLost(TBaseTelephony *aSender);
    void UpdateAnyLineBusy();
    void FirePhoneStateChanged();

private:
    void WndProc(TMessage &aMsg);
    void SearchTick();
    void EndCallTick();
    void SetSearchTimer(bool aOn);
    void SetEndCallTimer(bool aOn);
    void DoActivePhoneChanged();
    void UpdateDefEvDeviceOutName();
    void UpdateAutoUnmute();
    void ShowHangUpDialog();
    void CloseHangUpDialog();
    bool ReadDevicePresent() const;

    HWND FWindow = 0;
    UINT FSearchInterval = 5000;
    std::vector<std::unique_ptr<TBaseTelephony>> FListOfTelephony;
    bool FActive = false;
    TBaseTelephony *FActivePhone = nullptr;
    TTElephonyState FPhoneState = tsReady;
    QString FLCDText;
    std::unique_ptr<TPlayTelephonyEvents> FDefPhoneEvents;
    bool FDevicePresent = false;
    bool FHangUpDialogShown = false;
    bool FLastAnyLineBusy = false;
    std::unique_ptr<TVolumeManager> FVolumControl;
    bool FAutoUnmuteRunned = false;
    bool FAutoUnmuteWaveStored = false;
    bool FAutoUnmuteMainStored = false;
    int FIniLoading = 0;
    QString FDeviceRingName;
    QString FDeviceInDefName;
    QString FDeviceOutDefName;
    int FOtherCallsCount = 0;
    QString FIniFileName;
    bool FLastUpdateUnMuteValue = false;
    bool FLogAcquired = false;
};
