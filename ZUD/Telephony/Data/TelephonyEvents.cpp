/*
 * Connects the program's call state to a telephone handset, or to plain sound playback when no
 * handset is connected. TTelephonyEvents owns a list of TBaseTelephony drivers and polls them with
 * a search timer until one connects; that one becomes FActivePhone. State and display text then go
 * down to it through SetPhoneState and SetLCDText, while keys, hook changes and a lost connection
 * come back through the driver's FOwner. A second timer returns a failed or ended call to ready.
 * The same state changes drive the busy-line report and the automatic unmuting, so FPhoneState is
 * stored before either is worked out.
 */
#include "ZUD/Telephony/Data/TelephonyEvents.h"

QString PhoneStateName(int aValue)
{
    // Only the low seven bits choose the name, so 130 (130 & 127 = 2) is named like state 2.
    switch (aValue & 127) {
    case tsReady: return QStringLiteral("tsReady");
    case tsConnecting: return QStringLiteral("tsConnecting");
    case tsRingBack: return QStringLiteral("tsRingBack");
    case tsSessionStarted: return QStringLiteral("tsSessionStarted");
    case tsCallFailed: return QStringLiteral("tsCallFailed");
    case tsTalking: return QStringLiteral("tsTalking");
    case tsCallIn: return QStringLiteral("tsCallIn");
    case tsCallEnd: return QStringLiteral("tsCallEnd");
    default: return QStringLiteral("unknown");
    }
}

#include "SDK/Log.h"
#include "ZUD/Telephony/Data/TelephonyBySkypeMate.h"
#include "ZUD/Telephony/Data/VolumeManager.h"
#include "ZUD/Telephony/Data/WaveAudio.h"
#include "platform/AudioDevices.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"

#include <QCoreApplication>
#include <QDir>

#include <cmath>

void LogUsb(const QString &aText) { Log(QStringLiteral("usb ") + aText); }

void LogUsbException(const QString &aText, const std::exception_ptr &aError)
{
    LogException(QStringLiteral("usb ") + aText, aError);
}

// ---------------------------------------------------------------- TBaseTelephony

TBaseTelephony::TBaseTelephony(TTelephonyEvents *aOwner) : FOwner(aOwner)
{
    // As ResetDevice does, without a report: nothing is connected yet.
    DeviceName.clear();
    Version = 0;
}

TBaseTelephony::~TBaseTelephony()
{
    // Closed before anything is torn down, because RunOnMainThread ties its calls to this
    // lifetime.
    FLifetime.Close();
    try {
        // The derived part is already gone here, so the base version is named outright. An
        // exception leaving a destructor would end the program, hence the catch.
        TBaseTelephony::Disconnect();
    } catch (...) {
        LogException(QStringLiteral("TBaseTelephony.Destroy"), std::current_exception());
    }
}

void TBaseTelephony::RunOnMainThread(std::function<void()> aProc) { RunOnMain(FLifetime, std::move(aProc)); }

QString TBaseTelephony::DllFullPath() const
{
    // An empty name stays empty; otherwise the folder alone would come back and look like a usable
    // path.
    if (FLibName.isEmpty())
        return QString();
    return QDir(QCoreApplication::applicationDirPath()).filePath(FLibName);
}

// Falls back to 3000 ms once the driver has no owner.
int TBaseTelephony::CallWaitDigetsTimeMs() const { return FOwner ? FOwner->CallWaitDigetsTimeMs : 3000; }

// A true value counts as the handset being in use: IsAnyLineBusy and GetIsDeviceBusy read it for
// phones without a call button. It is stored before the owner is told, because the owner works out
// the busy state from it at once.
void TBaseTelephony::SetHangUp(bool aValue)
{
    if (FHangUp == aValue)
        return;
    FHangUp = aValue;
    if (FOwner)
        FOwner->UpdateAnyLineBusy();
}

// DoPhoneStateChanged runs after the new state is stored and gets the old one as its argument.
// Setting the same state again does nothing, so an override sees real changes only.
void TBaseTelephony::SetPhoneState(TTElephonyState aValue)
{
    if (FPhoneState == aValue)
        return;
    const TTElephonyState old = FPhoneState;
    FPhoneState = aValue;
    DoPhoneStateChanged(old);
}

// Forgets everything known of the device. The state is written directly, so DoPhoneStateChanged
// does not run. If the driver still counted as connected, this is an unexpected loss and the owner
// is told.
void TBaseTelephony::ResetDevice()
{
    DeviceName.clear();
    Version = 0;
    FPhoneState = tsReady;
    FDeviceInName.clear();
    FDeviceOutName.clear();
    FIsDualPhones = false;
    FLCDText.clear();
    if (FConnected) {
        LogUsb(QStringLiteral("ConnectLost"));
        // Cleared before the owner is called, so a nested reset does not report the loss twice.
        FConnected = false;
        if (FOwner)
            FOwner->DeviceLost(this);
    }
}

void TBaseTelephony::Disconnect()
{
    // Clearing the flag first makes ResetDevice treat this as a wanted disconnect: it skips
    // DeviceLost, and the caller must update FActivePhone itself, as SearchTick does.
    FConnected = false;
    ResetDevice();
    LogUsb(QStringLiteral("Disconnected"));
}

void TBaseTelephony::DoKeyPressed(TSysPhoneKeys aKey)
{
    // The speaker is closed before the owner hears of the key, so its handlers already find it
    // closed.
    if (aKey == spkReject && FSpeakerOpened)
        CloseSpeaker();
    if (FOwner)
        FOwner->DoKeyPressed(this, aKey);
}

int TBaseTelephony::GetVolume()
{
    // -1 means that no volume can be read, either without an owner or after the owner has dropped
    // its volume manager.
    if (!FOwner || !FOwner->VolumControl())
        return -1;
    return FOwner->VolumControl()->WavePosition();
}

void TBaseTelephony::SetVolume(int aValue)
{
    if (!FOwner || !FOwner->VolumControl())
        return;
    // Both positions get the same value, though GetVolume reads back the wave position alone.
    FOwner->VolumControl()->SetMainPosition(aValue);
    FOwner->VolumControl()->SetWavePosition(aValue);
}

// One log line about the device. The version is upper-case hexadecimal with at least two digits:
// 10 gives 0x0A and 513 gives 0x201.
QString TBaseTelephony::GetReport()
{
    return QStringLiteral("Name=\"%1\" ver=0x%2 in=\"%3\" out=\"%4\" dualphone=%5")
        .arg(DeviceName)
        .arg(QString::number(Version, 16).toUpper().rightJustified(2, QLatin1Char('0')))
        .arg(FDeviceInName, FDeviceOutName, FIsDualPhones ? QStringLiteral("True") : QStringLiteral("False"));
}

// ---------------------------------------------------------------- TTelephonyEvents

namespace {
constexpr UINT_PTR kTimerSearch = 1;
constexpr UINT_PTR kTimerEndCall = 2;
// How long a failed or ended call stays visible before the return to ready, and also the wait
// between retries while the handset is busy.
constexpr UINT kEndCallMs = 3000;
} // namespace

TTelephonyEvents::TTelephonyEvents()
{
    // Remembered so that the destructor releases the log only if it was really acquired.
    FLogAcquired = AcquireMainLog() != nullptr;
    FIniFileName = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("config.ini"));
    FWindow = AllocateHWnd([this](TMessage &aMsg) { WndProc(aMsg); });
    FDefPhoneEvents = std::make_unique<TPlayTelephonyEvents>();
    FDevicePresent = ReadDevicePresent();
    FVolumControl = std::make_unique<TVolumeManager>();
    FVolumControl->OnAnyChanged = [this](TVolumeManager *) {
        if (OnVolumeOutChanged)
            OnVolumeOutChanged(this);
    };
    // These calls need FDefPhoneEvents and FVolumControl to exist already, since the setters write
    // to the first and UpdateDefEvDeviceOutName uses both.
    SetDeviceInName(kDefaultWaveDevice);
    SetDeviceOutName(kDefaultWaveDevice);
    SetDeviceRingName(kDefaultWaveDevice);
    // The USB handset driver is tried first; it connects only with the vendor library.
    FListOfTelephony.push_back(std::make_unique<TBaseTelephonyBySkypeMate>(this));
}

// The order matters: drivers are cut off from this object before they are destroyed, because their
// own teardown can report back through FOwner while members here are already gone.
TTelephonyEvents::~TTelephonyEvents()
{
    Log(QStringLiteral("TE.Free started"), 3);
    try {
        FVolumControl.reset();
    } catch (...) {
        LogException(QStringLiteral("VC.Free"), std::current_exception());
    }
    if (FActivePhone)
        FActivePhone->ClearOwner();
    // This pointer does not own the driver; FListOfTelephony does, and it is emptied below.
    FActivePhone = nullptr;
    for (const auto &driver : FListOfTelephony)
        driver->ClearOwner();
    DeallocateHWnd(FWindow);
    FWindow = 0;
    FListOfTelephony.clear();
    CloseHangUpDialog();
    FDefPhoneEvents.reset();
    Log(QStringLiteral("TE.Free End"), 3);
    if (FLogAcquired)
        ReleaseMainLog();
}

// Takes ownership and appends, so drivers are tried in the order they were added, after the USB
// handset driver. It must not be called from a driver's TryToConnect, because SearchTick is then
// walking this list.
void TTelephonyEvents::AddTelephony(std::unique_ptr<TBaseTelephony> aDriver) { FListOfTelephony.push_back(std::move(aDriver)); }

bool TTelephonyEvents::ReadDevicePresent() const
{
    TAudioDevices *devices = AudioDevices();
    // A call needs both directions, so a machine with speakers but no microphone counts as having
    // no device.
    return devices && !devices->OutputDeviceNames().isEmpty() && !devices->InputDeviceNames().isEmpty();
}

void TTelephonyEvents::WndProc(TMessage &aMsg)
{
    if (aMsg.Msg != WM_TIMER)
        return;
    try {
        if (aMsg.WParam == kTimerSearch)
            SearchTick();
        else if (aMsg.WParam == kTimerEndCall)
            EndCallTick();
    } catch (...) {
        // Errors stop here and are logged, so a failing tick does not throw into the message loop.
        LogUsbException(QStringLiteral("TE.timer"), std::current_exception());
    }
}

// FSearchInterval is read only when the timer is switched on, so set the interval first.
// SearchTick switches the timer off on entry, which makes each start good for one tick.
void TTelephonyEvents::SetSearchTimer(bool aOn)
{
    if (aOn)
        SetTimer(FWindow, kTimerSearch, FSearchInterval);
    else
        KillTimer(FWindow, kTimerSearch);
}

void TTelephonyEvents::SetEndCallTimer(bool aOn)
{
    if (aOn)
        SetTimer(FWindow, kTimerEndCall, kEndCallMs);
    else
        KillTimer(FWindow, kTimerEndCall);
}

bool TTelephonyEvents::EndCallTimerRunning() const { return GetTimerInterval(FWindow, kTimerEndCall) != 0; }
bool TTelephonyEvents::SearchTimerRunning() const { return GetTimerInterval(FWindow, kTimerSearch) != 0; }

// With aIgnoireState the call state is left out and only the handset counts. EndCallTick needs
// this, since a failed or ended state would otherwise always look busy.
bool TTelephonyEvents::GetIsDeviceBusy(bool aIgnoireState)
{
    if (FPhoneState != tsReady && !aIgnoireState)
        return true;
    if (!FActivePhone)
        return false;
    // Three things keep the handset busy: a phone without a call button whose HangUp is set, a
    // speaker open while the phone itself is ready, and a ringing PSTN line.
    return (!FActivePhone->PhoneHasCallButton() && FActivePhone->HangUp()) ||
           (FActivePhone->SpeakerOpened() && FActivePhone->PhoneState() == tsReady) || FActivePhone->PSTNRinging();
}

bool TTelephonyEvents::CallIn(const QString &aPhoneNumb)
{
    // The text goes first: a new, non-empty number arriving after a failed or ended call makes
    // SetLCDText go to tsReady, and only then does the state become tsCallIn. The other way round,
    // the old call's state would still be standing when the number is shown.
    SetLCDText(aPhoneNumb);
    SetPhoneState(tsCallIn);
    return true;
}

void TTelephonyEvents::CallOut()
{
    // The speaker is opened only if the user has no other way to hear the call yet, meaning HangUp
    // is not set and the speaker is closed.
    if (FActivePhone && !FActivePhone->HangUp() && FActivePhone->PhoneHasSpeaker() && !FActivePhone->SpeakerOpened()) {
        FActivePhone->OpenSpeaker();
        LogUsb(QStringLiteral("DefOpenSpeaker"));
    }
}

// True means the call can be answered now. A phone with a speaker gets it opened, and a failure to
// open refuses the call. A phone with neither call button nor speaker has to be picked up by hand,
// so the dialog is shown and the answer is false.
bool TTelephonyEvents::CanAcceptCall()
{
    if (!FActivePhone || FActivePhone->PhoneHasCallButton() || FActivePhone->SpeakerOpened() || FActivePhone->HangUp())
        return true;
    if (FActivePhone->PhoneHasSpeaker()) {
        try {
            FActivePhone->OpenSpeaker();
            return true;
        } catch (...) {
            LogUsbException(QStringLiteral("TE.CanAcceptCall"), std::current_exception());
            return false;
        }
    }
    ShowHangUpDialog();
    return false;
}

void TTelephonyEvents::ShowHangUpDialog()
{
    // A dialog still showing is closed first, so each show event is paired with one close event.
    CloseHangUpDialog();
    FHangUpDialogShown = true;
    if (OnShowHangUpDialog)
        OnShowHangUpDialog(this);
}

void TTelephonyEvents::CloseHangUpDialog()
{
    if (!FHangUpDialogShown)
        return;
    // Cleared before the event, so a handler that causes another close does not fire it again.
    FHangUpDialogShown = false;
    if (OnCloseHangUpDialog)
        OnCloseHangUpDialog(this);
}

void TTelephonyEvents::FirePhoneStateChanged()
{
    if (OnPhoneStateChanged)
        OnPhoneStateChanged(this);
}

// The central state change. It stores the state, adjusts muting, passes the state to the phone or
// the default sounds, informs listeners and finally sets the end-call timer. The muting step comes
// before any sound starts, so a ring is not lost to a muted output.
void TTelephonyEvents::SetPhoneState(TTElephonyState aValue)
{
    Log(QStringLiteral("TE.SetPhoneState new value ") + PhoneStateName(aValue));
    if (aValue == FPhoneState) {
        Log(QStringLiteral("TE.SetPhoneState phonestate is the same"));
        return;
    }
    // Leaving tsCallIn by any route, answered or not, makes the request to pick up the handset
    // pointless.
    if (FPhoneState == tsCallIn) {
        Log(QStringLiteral("TE.SetPhoneState hangupdialclose"));
        CloseHangUpDialog();
    }
    FPhoneState = aValue;
    Log(QStringLiteral("UpAnyLineBusy 2"), 3);
    Log(QStringLiteral("TE.SetPhoneState updateunmute"));
    UpdateAutoUnmute();
    // A connected phone reacts to the state itself; the default sounds are used only without one,
    // so the two do not play together.
    if (FActivePhone) {
        Log(QStringLiteral("TE.SetPhoneState active phone exists"));
        FActivePhone->SetPhoneState(aValue);
    } else {
        Log(QStringLiteral("TE.SetPhoneState no active phone"));
        switch (aValue) {
        case tsRingBack: FDefPhoneEvents->SetPlayRingBack(true); break;
        case tsCallFailed:
        case tsCallEnd: FDefPhoneEvents->SetPlayBusy(true); break;
        case tsCallIn: FDefPhoneEvents->SetPlayRing(true); break;
        // States without a sound of their own, such as tsReady or tsTalking, stop whatever was
        // playing.
        default: FDefPhoneEvents->Clear(); break;
        }
    }
    Log(QStringLiteral("TE.SetPhoneState dostatechanged"));
    Log(QStringLiteral("PhStateChanged"), 3);
    FirePhoneStateChanged();
    UpdateAnyLineBusy();
    Log(QStringLiteral("UpAnyLineBusy 3"), 3);
    // A timer left from the previous state must not end the new one; it is started again below
    // where needed.
    SetEndCallTimer(false);
    // The field is tested rather than aValue, because a listener called above may already have set
    // another state.
    if (FPhoneState == tsReady) {
        const bool enable = FOtherCallsCount > 0;
        SetEndCallTimer(enable);
        Log(QStringLiteral("TE.SetPhoneState ready enable -> ") + (enable ? QStringLiteral("True") : QStringLiteral("False")));
        if (FActivePhone) {
            Log(QStringLiteral("TE.SetPhoneState activephone exists"));
            if (FActivePhone->PhoneHasSpeaker() && FActivePhone->SpeakerOpened()) {
                Log(QStringLiteral("TE.SetPhoneState activephone closespeaker"));
                // A speaker that fails to close is only logged; the state change itself stands.
                try {
                    FActivePhone->CloseSpeaker();
                } catch (...) {
                    LogException(QStringLiteral("TE.clspeaker"), std::current_exception());
                }
            }
        }
    } else if (FPhoneState == tsCallFailed || FPhoneState == tsCallEnd) {
        Log(QStringLiteral("TE.SetPhoneState failedorend => enabled"));
        SetEndCallTimer(true);
    }
    Log(QStringLiteral("TE.SetPhoneStateEnd"));
}

// Runs 3 seconds after a call failed or ended, or after ready was reached with other calls
// waiting. While the handset is still busy it just waits another 3 seconds, so the return to ready
// happens after the user has put it down.
void TTelephonyEvents::EndCallTick()
{
    SetEndCallTimer(false);
    if (FPhoneState != tsReady && FPhoneState != tsCallFailed && FPhoneState != tsCallEnd)
        return;
    if (GetIsDeviceBusy(true)) {
        SetEndCallTimer(true);
    } else if (FPhoneState == tsCallFailed || FPhoneState == tsCallEnd) {
        SetPhoneState(tsReady);
    } else if (FOtherCallsCount > 0) {
        // Announced again, so that a waiting incoming call becomes the active one.
        FPhoneState = tsCallEnd;
        // The direct write above gets past the same-value test in SetPhoneState. This call starts
        // the timer again while FOtherCallsCount is above 0, so the announcement repeats about
        // every 3 seconds.
        SetPhoneState(tsReady);
    }
}

void TTelephonyEvents::SetLCDText(const QString &aValue)
{
    if (aValue == FLCDText)
        return;
    FLCDText = aValue;
    // Fresh text, such as a number being typed, ends the display of a finished call without
    // waiting for the timer. Clearing the text does not.
    if (!aValue.isEmpty() && (FPhoneState == tsCallFailed || FPhoneState == tsCallEnd))
        SetPhoneState(tsReady);
    if (FActivePhone)
        FActivePhone->SetLCDText(aValue);
}

void TTelephonyEvents::DoLCDTextChanged(TBaseTelephony *aSender)
{
    Log(QStringLiteral("DoLCDTextChanged"), 3);
    // The null test matters when no phone is active: a null sender would otherwise match
    // FActivePhone.
    if (!aSender || aSender != FActivePhone)
        return;
    // The text is taken over directly and not through SetLCDText, which would send it back to the
    // phone it came from.
    FLCDText = aSender->LCDText();
    if (OnLCDTextChanged)
        OnLCDTextChanged(this);
}

// Does not start the timer itself; the new count takes effect at the next change to ready or the
// next end-call tick.
void TTelephonyEvents::SetOtherCallsCount(int aValue)
{
    FOtherCallsCount = aValue;
    FDefPhoneEvents->SetOtherCallsCount(aValue);
}

// Neither direction acts at once; the connecting or disconnecting is left to SearchTick, after 7
// or 8 seconds. Switching back on before that tick keeps the current phone, because the tick then
// finds it active and wanted.
void TTelephonyEvents::SetActive(bool aValue)
{
    if (FActive == aValue)
        return;
    FActive = aValue;
    if (aValue) {
        FSearchInterval = 7000;
        if (!FActivePhone)
            SetSearchTimer(true);
    } else {
        FSearchInterval = 8000;
        SetSearchTimer(true);
    }
    UpdateDefEvDeviceOutName();
}

void TTelephonyEvents::SetDeviceInName(const QString &aValue)
{
    Log(QStringLiteral("setDvInName=") + aValue, 3);
    if (aValue != FDeviceInDefName)
        FDeviceInDefName = aValue;
}

void TTelephonyEvents::SetDeviceOutName(const QString &aValue)
{
    Log(QStringLiteral("setDvOutName=") + aValue, 3);
    if (aValue == FDeviceOutDefName)
        return;
    FDeviceOutDefName = aValue;
    // Only provisional: UpdateDefEvDeviceOutName replaces it with the active phone's device if
    // there is one.
    FDefPhoneEvents->Device = aValue;
    UpdateDefEvDeviceOutName();
}

void TTelephonyEvents::SetDeviceRingName(const QString &aValue)
{
    if (aValue == FDeviceRingName)
        return;
    FDeviceRingName = aValue;
    FDefPhoneEvents->DeviceRing = aValue;
}

// The active phone's sound devices take precedence over the configured defaults, which apply again
// as soon as it is gone.
QString TTelephonyEvents::DeviceInName() const { return FActivePhone ? FActivePhone->DeviceInName() : FDeviceInDefName; }
QString TTelephonyEvents::DeviceOutName() const { return FActivePhone ? FActivePhone->DeviceOutName() : FDeviceOutDefName; }
QString TTelephonyEvents::GetUSBDevName() const { return FActivePhone ? FActivePhone->DeviceName : QString(); }

bool TTelephonyEvents::IsAnyLineBusy() const
{
    switch (FPhoneState) {
    case tsConnecting:
    case tsRingBack:
    case tsSessionStarted:
    case tsTalking: return true;
    // A ringing, failed or ended call does not occupy the line by itself; here only a phone
    // without a call button whose HangUp is set does.
    default: return FActivePhone && !FActivePhone->PhoneHasCallButton() && FActivePhone->HangUp();
    }
}

bool TTelephonyEvents::VolumeOutEnabled() const { return FDevicePresent && FVolumControl && FVolumControl->Enabled(); }

// Percent of full volume, or -1 when disabled. Main and wave positions run to 65535 and multiply:
// with both at 32768, about half, the result is 25.
int TTelephonyEvents::VolumeOut() const
{
    if (!VolumeOutEnabled())
        return -1;
    const double v = FVolumControl->MainPosition() / 65535.0 * 100 * (FVolumControl->WavePosition() / 65535.0);
    return static_cast<int>(std::lround(v));
}

bool TTelephonyEvents::VolumeOutMuted() const
{
    return VolumeOutEnabled() && (FVolumControl->MainMute() || FVolumControl->WaveMute());
}

void TTelephonyEvents::SetVolumeOutMuted(bool aValue)
{
    if (!VolumeOutEnabled())
        return;
    // Unmuting must clear both switches, since either one silences the output, while muting needs
    // only the wave switch.
    if (!aValue)
        FVolumControl->SetMainMute(false);
    FVolumControl->SetWaveMute(aValue);
}

void TTelephonyEvents::VolumeOutUp()
{
    if (FActivePhone)
        FActivePhone->SetVolume(FActivePhone->GetVolume() + 10);
    else
        FVolumControl->SetVolumeUp(10);
    // Turning the volume up also ends a mute; turning it down leaves the mute alone.
    SetVolumeOutMuted(false);
    SavePhoneSettingsToIni();
}

void TTelephonyEvents::VolumeOutDown()
{
    if (FActivePhone)
        FActivePhone->SetVolume(FActivePhone->GetVolume() - 10);
    else
        FVolumControl->SetVolumeDown(10);
    SavePhoneSettingsToIni();
}

void TTelephonyEvents::SavePhoneSettingsToIni()
{
    // While readFromIni is applying settings, the changes it causes must not write a half-loaded
    // set back to the file.
    if (FIniLoading > 0)
        return;
    Log(QStringLiteral("TE.saveini"));
    if (!FActivePhone)
        return;
    try {
        TIniFile ini(FIniFileName);
        FActivePhone->writeToIni(ini);
    } catch (...) {
        LogUsbException(QStringLiteral("TE.saveini"), std::current_exception());
    }
}

// One search step. It refreshes the device presence, then connects the first driver that answers,
// or disconnects the phone if the object was made inactive. After a successful connection the
// timer stays off until DeviceLost or SetActive starts it again.
void TTelephonyEvents::SearchTick()
{
    SetSearchTimer(false);
    const bool present = ReadDevicePresent();
    if (present != FDevicePresent) {
        FDevicePresent = present;
        if (OnDevicePresentChanged)
            OnDevicePresentChanged(this);
    }
    if (FActive && !FActivePhone) {
        for (const auto &driver : FListOfTelephony) {
            try {
                if (!driver->TryToConnect())
                    continue;
            } catch (...) {
                // A driver that throws counts as not connected, and the next one still gets its
                // turn.
                LogUsb(ExceptionMessage(std::current_exception()));
                continue;
            }
            FActivePhone = driver.get();
            // The new phone is brought up to the current text and state, so it can join a call
            // already under way. The default sounds stop afterwards, as the phone now takes over.
            FActivePhone->SetLCDText(FLCDText);
            FActivePhone->SetPhoneState(FPhoneState);
            FDefPhoneEvents->Clear();
            LogUsb(QStringLiteral("Connected ") + FActivePhone->GetReport());
            ++FIniLoading;
            try {
                TIniFile ini(FIniFileName);
                FActivePhone->readFromIni(ini);
            } catch (...) {
                LogUsbException(QStringLiteral("TE.readini"), std::current_exception());
            }
            // Reached after a failed read as well, because the catch above swallows the exception;
            // otherwise saving would stay blocked.
            --FIniLoading;
            DoActivePhoneChanged();
            UpdateDefEvDeviceOutName();
            return;
        }
        FSearchInterval = 5000;
        if (FActive)
            SetSearchTimer(true);
        return;
    }
    if (!FActive && FActivePhone) {
        LogUsb(QStringLiteral("Start ActivePhone change"));
        try {
            TBaseTelephony *phone = FActivePhone;
            // A disconnect that reports the loss finds it already gone.
            FActivePhone = nullptr;
            phone->Disconnect();
            LogUsb(QStringLiteral("End ActivePhone change"));
        } catch (...) {
            LogException(QStringLiteral("TTelephonyEvents.SearchTick"), std::current_exception());
        }
        FActivePhone = nullptr;
        DoActivePhoneChanged();
    }
}

void TTelephonyEvents::DoActivePhoneChanged()
{
    if (OnActivePhoneChanged)
        OnActivePhoneChanged(this);
    LogUsb(QStringLiteral("active phone changed,in=") + DeviceInName() + QStringLiteral(",out=") + DeviceOutName());
}

// Points the default sounds and the mixer at the same output, so that the volume controls act on
// the device actually heard.
void TTelephonyEvents::UpdateDefEvDeviceOutName()
{
    try {
        const QString name = DeviceOutName();
        FDefPhoneEvents->Device = name;
        FVolumControl->SetMixer(name);
    } catch (...) {
        LogException(QStringLiteral("UpdateDefEvDeviceOutName"), std::current_exception());
    }
}

// Called by a driver whose connection broke. FPhoneState is left as it is, so SearchTick can hand
// a running call to the phone it finds next.
void TTelephonyEvents::DeviceLost(TBaseTelephony *aSender)
{
    if (aSender == FActivePhone) {
        FActivePhone = nullptr;
        SetSearchTimer(true);
        DoActivePhoneChanged();
    }
    CloseHangUpDialog();
    UpdateDefEvDeviceOutName();
}

void TTelephonyEvents::DoKeyPressed(TBaseTelephony *aSender, TSysPhoneKeys aKey)
{
    // Volume keys work from any driver, even one that is not active; everything after the sender
    // test is for the active phone only.
    if (aKey == spkVolumeUp)
        VolumeOutUp();
    else if (aKey == spkVolumeDown)
        VolumeOutDown();
    if (aSender != FActivePhone)
        return;
    // Starts the 3 seconds afresh, so the finished call is not cleared right after the key.
    if (EndCallTimerRunning() && aKey == spkReject)
        SetEndCallTimer(true);
    if (OnKeyPressedEvent)
        OnKeyPressedEvent(this, aKey);
}

void TTelephonyEvents::UpdateAnyLineBusy()
{
    Log(QStringLiteral("UpAnyLineBusy 1"), 3);
    const bool busy = IsAnyLineBusy();
    // Hook and state changes both end up here, and listeners are told only when the combined
    // result flips.
    if (busy == FLastAnyLineBusy)
        return;
    FLastAnyLineBusy = busy;
    Log(QStringLiteral("UpAnyLineBusy 2"), 3);
    UpdateAutoUnmute();
    Log(QStringLiteral("UpAnyLineBusy 3"), 3);
    if (OnAnyLineBusyChanged)
        OnAnyLineBusyChanged(this);
    Log(QStringLiteral("UpAnyLineBusy 4"), 3);
}

void TTelephonyEvents::UpdateAutoUnmute()
{
    // Wider than a busy line: ringing, failed and ended calls count too, so a muted output is
    // opened for the ring as well.
    const bool busy = IsAnyLineBusy() || FPhoneState != tsReady;
    if (busy == FLastUpdateUnMuteValue)
        return;
    // Recorded even when the feature is off, so turning AutoUnMuteOut on during a call takes
    // effect at the next change.
    FLastUpdateUnMuteValue = busy;
    if (!AutoUnMuteOut || !VolumeOutEnabled()) {
        FAutoUnmuteRunned = false;
        return;
    }
    if (busy) {
        // Both switches are saved before SetVolumeOutMuted clears them. If neither was set,
        // FAutoUnmuteRunned stays false, and a mute the user sets during the call is left alone at
        // its end.
        FAutoUnmuteWaveStored = FVolumControl->WaveMute();
        FAutoUnmuteMainStored = FVolumControl->MainMute();
        FAutoUnmuteRunned = FAutoUnmuteWaveStored || FAutoUnmuteMainStored;
        if (FAutoUnmuteRunned)
            SetVolumeOutMuted(false);
    } else if (FAutoUnmuteRunned) {
        // Restored one by one, because SetVolumeOutMuted cannot switch the main mute on.
        FVolumControl->SetWaveMute(FAutoUnmuteWaveStored);
        FVolumControl->SetMainMute(FAutoUnmuteMainStored);
        FAutoUnmuteRunned = false;
    }
}
