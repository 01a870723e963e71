#pragma once
// The USB handset driver. The handset vendor's library is loaded at run time, by absolute
// path, from the program folder (never searched for elsewhere) and reached through its one
// request entry point YL_DeviceIoControl; the library reports the handset's keys, hook and
// channel through one callback, which may run on any thread of the library: the callback
// copies what it was given and hands it to the main thread, where the driver turns it into
// call states and TSysPhoneKeys. Without the library the driver simply never connects.
//
// The library file is "libYLUSBTEL.so"; its version is the tail of its shared-object name
// ("libYLUSBTEL.so.2.0.3.1"), and only 2.0.x.x is used. On this platform the request's five
// arguments are pointer-sized (values or pointers as the request needs).
#include "ZUD/Telephony/Data/TelephonyEvents.h"
#include "platform/AudioDevices.h"

#include <QString>

#include <cstdint>

// The library's request entry: request code, Param1..Param4, lpBytesReturned; nonzero on
// success.
using TSkypeMateProc = std::int32_t (*)(std::uint32_t, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t,
                                        std::intptr_t);
// The callback given at open: message id, value, the user value given at open.
using TSkypeMateCallback = void (*)(std::int32_t, std::intptr_t, std::intptr_t);

// Which requests read and switch a handset's line channel.
enum TSkypeMateChannelKind { sckNone, sckB1K, sckB2K, sckB3K };

// What the firmware version tells of a handset.
struct TSkypeMateModel
{
    // Also the handset's section in "config.ini".
    QString ModelName;
    // The name shown to the user.
    QString DeviceName;
    bool HasSpeaker = false;
    bool HasCallButton = false;
    bool IsDualPhones = false;
    bool BFamily = false;
    bool W1D = false;
    TSkypeMateChannelKind Channel = sckNone;
};

TSkypeMateModel SkypeMateModel(quint32 aVersion);
// "PSTN", "USB", "USB_ONLY", else "UNKNOWN=" and the number.
QString SkypeMateChannelName(int aChannel);
// Whether a version text "a.b.c.d" matches a pattern like "2.0.X.X" (X matches anything;
// a component that is not a number counts as 0; a used-up pattern matches).
bool SkypeMateVersionMatches(const QString &aVersion, const QString &aPattern);

class TBaseTelephonyBySkypeMate : public TBaseTelephony
{
public:
    explicit TBaseTelephonyBySkypeMate(TTelephonyEvents *aOwner);
    ~TBaseTelephonyBySkypeMate() override;

    bool TryToConnect() override;
    void SetLCDText(const QString &aValue) override;
    void DoPhoneStateChanged(TTElephonyState aOldState) override;
    void Disconnect() override;
    void DoKeyPressed(TSysPhoneKeys aKey) override;
    void CloseSpeaker() override;
    void OpenSpeaker() override;
    void readFromIni(TIniFile &aIniFile) override;
    void writeToIni(TIniFile &aIniFile) override;
    int GetVolume() override;
    void SetVolume(int aValue) override;

    // -1 for the B family or when it cannot be read.
    int GetMelodyIDDev();
    void SetMelodyID(int aID, bool aPlayNow);
    void YLPlayDialTone(bool aValue);
    qint16 CurrentChannel() const { return FCurrentChannel; }
    // Asks the handset to switch; the value changes when the handset confirms.
    void SetCurrentChannel(qint16 aValue);
    qint16 DefaultChannel() const { return FDefaultChannel; }
    void SetDefaultChannel(qint16 aValue);
    // The model's section in "config.ini".
    QString ModelName() const { return SkypeMateModel(Version).ModelName; }

    // The library's full path: the folder (the program's unless set) and the file name.
    QString LibraryPath() const;
    QString LibFolder;
    // A message of the library, on the main thread (aKeyBuf: the copied digit buffer of
    // message 10).
    void handle_message_from_usb(std::int32_t aMsg, std::intptr_t aValue, const QString &aKeyBuf);
    // A message as the library's callback hands it over, on any thread.
    void MessageFromDevice(std::int32_t aMsg, std::intptr_t aValue);
    bool TimerRunning(unsigned aTimer) const;
    bool WaitDigetsPress() const { return FWaitDigetsPress; }
    bool WaitOffHookHangUp() const { return FWaitOffHookHangUp; }

    // The longest digit buffer taken from the library, in characters.
    static constexpr int kMaxKeyBuf = 64;

private:
    bool LoadDll();
    void UnloadDll();
    bool CallDevice(std::uint32_t aCode, std::intptr_t aP1 = 0, std::intptr_t aP2 = 0, std::intptr_t aP3 = 0,
                    std::intptr_t aP4 = 0, std::intptr_t aBytes = 0, bool aSilent = false);
    bool SendStateText(std::uint32_t aCode, const QString &aText);
    void ReadDeviceInfo();
    QString ReadDeviceName(std::uint32_t aCode);
    qint16 ReadCurrentChannel();
    void SendChannelSwitch(qint16 aValue);
    void SendDefaultChannel(qint16 aValue);
    void WndProc(TMessage &aMsg);
    void TimerFired(unsigned aTimer);
    void StartTimer(unsigned aTimer, unsigned aMs);
    void StopTimer(unsigned aTimer);
    void DigitPressed();
    void KeyDown(std::intptr_t aValue);
    void HandsetLifted();
    void HandsetDown();
    void SpeakerKey();
    void DockChanged(std::intptr_t aValue);
    void LogMessage(const QString &aText, std::int32_t aMsg, std::intptr_t aValue);

    HWND FWindowHandle = 0;
    void *FLibHandle = nullptr;
    TSkypeMateProc FYL_DeviceIoControl = nullptr;
    bool FWaitDigetsPress = false;
    bool FDLLVersionChecked = false;
    bool FDLLVersionSuported = false;
    QString FDLLVersionText;
    qint32 FDigitsPressedCount = 0;
    qint16 FCurrentChannel = -1;
    qint16 FDefaultChannel = -1;
    bool FWaitCallBackChannelChanged = false;
    bool FWaitOffHookHangUp = false;
    bool FTriedToOpenDevice = false;
    // The display text handed to the library, alive until the next one.
    std::u16string FWCLCDText;
};

// The connected USB handset of a device hub as the settings window reaches it
// (TAudioServices::Handset): its default channel, ring melody and settings file.
class TSkypeMateUSBHandset : public TUSBHandset
{
public:
    explicit TSkypeMateUSBHandset(TTelephonyEvents &aEvents) : FEvents(aEvents) {}
    bool Connected() const override { return Driver() != nullptr; }
    QString DeviceName() const override;
    int DefaultChannel() const override;
    void SetDefaultChannel(int aChannel) override;
    int GetMelodyIDDev() const override;
    void SetMelodyID(int aID, bool aPlayNow) override;
    void WriteToIni(const QString &aIniFile) override;

private:
    // The hub's active driver when it is the connected USB handset driver.
    TBaseTelephonyBySkypeMate *Driver() const;
    TTelephonyEvents &FEvents;
};
