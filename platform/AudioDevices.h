#pragma once
// Sound devices: the capture and playback devices of the machine by name, playing a sound
// file on a device, and raw PCM streams in and out (the microphone test echoes one into the
// other; the softphone's codecs build on the same streams). The program fills the set with
// the desktop's devices (platform/audio, Qt Multimedia); tests and sessions without sound
// use TFakeAudioDevices, whose devices are whatever the test lists.
//
// A USB handset is reached through TUSBHandset: the telephony library's handset driver
// offers one; tests use the fake.
//
// Main thread only: a capture stream hands its buffers to the main thread.
#include "platform/Events.h"
#include "platform/Services.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The name that stands for the desktop's default device in every device list.
inline const QString kDefaultWaveDevice = QStringLiteral("Default Device");
// The name that stands for every playback device at once.
inline const QString kAllWaveDevices = QStringLiteral("На все доступные устройства");

// Linear PCM.
struct TWaveFormat
{
    int SampleRate = 8000;
    int Channels = 1;
    int BitsPerSample = 16;
    bool operator==(const TWaveFormat &) const = default;
};

// An open capture stream: OnBufferFull gets every captured buffer on the main thread.
class TAudioIn
{
public:
    virtual ~TAudioIn() = default;
    TEvent<TAudioIn *, const QByteArray &> OnBufferFull;
};

// An open playback stream: Play queues a buffer; OnBufferPlayed follows when the device took it.
class TAudioOut
{
public:
    virtual ~TAudioOut() = default;
    // False when the buffer could not be queued (the caller drops it).
    virtual bool Play(const QByteArray &aBuffer) = 0;
    TEvent<TAudioOut *, const QByteArray &> OnBufferPlayed;
};

// The volume and mute of a playback device: its main line (the device's own volume) and
// the wave line (the gain of this program's streams on it), each 0..65535. Main thread.
enum class TMixerLine
{
    Main,
    Wave,
};

class TAudioMixer
{
public:
    virtual ~TAudioMixer() = default;
    // False when the line has no such control (or it cannot be read or set).
    virtual bool GetVolume(TMixerLine aLine, int &aValue) = 0;
    virtual bool SetVolume(TMixerLine aLine, int aValue) = 0;
    virtual bool GetMute(TMixerLine aLine, bool &aValue) = 0;
    virtual bool SetMute(TMixerLine aLine, bool aValue) = 0;
    // A value changed elsewhere (another program, the desktop's volume control).
    TEvent<TAudioMixer *> OnChanged;
};

class TAudioDevices
{
public:
    virtual ~TAudioDevices() = default;
    // The mixer of playback device aID (a negative id is the default device); nullptr when
    // it has none.
    virtual std::unique_ptr<TAudioMixer> OpenMixer(int aID) { return nullptr; }
    // The device names, in the desktop's order (without "Default Device").
    virtual QStringList InputDeviceNames() = 0;
    virtual QStringList OutputDeviceNames() = 0;
    // Plays a sound file (WAV) asynchronously on the named device ("Default Device", every
    // device, or a name); nothing when the file or the device is missing.
    virtual void PlayFile(const QString &aFileName, const QString &aDevice) = 0;
    // Stops whatever PlayFile started.
    virtual void StopPlaying() = 0;
    // Opens a stream on device aID (an index into the names, or a negative id for the
    // default device); nullptr when it cannot be opened in that format.
    virtual std::unique_ptr<TAudioIn> OpenIn(int aID, const TWaveFormat &aFormat) = 0;
    virtual std::unique_ptr<TAudioOut> OpenOut(int aID, const TWaveFormat &aFormat) = 0;
};

// A USB handset with its own mode and ring melody, kept in the handset itself.
class TUSBHandset
{
public:
    virtual ~TUSBHandset() = default;
    // Whether a handset is connected now (ActiveUSBHandset answers nullptr while not).
    virtual bool Connected() const { return true; }
    virtual QString DeviceName() const = 0;
    // 0 the city line by default, 1 USB by default, 2 USB only.
    virtual int DefaultChannel() const = 0;
    virtual void SetDefaultChannel(int aChannel) = 0;
    // -1 when it cannot be read.
    virtual int GetMelodyIDDev() const = 0;
    // Plays the melody at once when aPlayNow.
    virtual void SetMelodyID(int aID, bool aPlayNow) = 0;
    // Writes the handset's own settings into a settings file.
    virtual void WriteToIni(const QString &aIniFile) = 0;
};

// A mixer a test drives: the values of every line, a switch that makes setting fail, and
// Change, which stands for a change made elsewhere.
class TFakeAudioMixer : public TAudioMixer
{
public:
    bool GetVolume(TMixerLine aLine, int &aValue) override
    {
        aValue = Volume[Index(aLine)];
        return true;
    }
    bool SetVolume(TMixerLine aLine, int aValue) override
    {
        ++Sets;
        if (SetFails)
            return false;
        Volume[Index(aLine)] = aValue;
        return true;
    }
    bool GetMute(TMixerLine aLine, bool &aValue) override
    {
        aValue = Mute[Index(aLine)];
        return true;
    }
    bool SetMute(TMixerLine aLine, bool aValue) override
    {
        ++Sets;
        if (SetFails)
            return false;
        Mute[Index(aLine)] = aValue;
        return true;
    }
    void Change()
    {
        if (OnChanged)
            OnChanged(this);
    }
    static int Index(TMixerLine aLine) { return aLine == TMixerLine::Main ? 0 : 1; }

    int Volume[2] = {0, 0};
    bool Mute[2] = {false, false};
    bool SetFails = false;
    int Sets = 0;
};

// Devices a test lists; a stream opens on a listed device (or the default when any exists)
// unless OpenFails. What was played and every open stream are kept for the test to read.
class TFakeAudioDevices : public TAudioDevices
{
public:
    class TFakeIn : public TAudioIn
    {
    public:
        explicit TFakeIn(TFakeAudioDevices *aOwner) : FOwner(aOwner) {}
        ~TFakeIn() override;
        // Hands a buffer to OnBufferFull, as a captured one would be.
        void Capture(const QByteArray &aBuffer)
        {
            if (OnBufferFull)
                OnBufferFull(this, aBuffer);
        }

    private:
        TFakeAudioDevices *FOwner;
    };
    class TFakeOut : public TAudioOut
    {
    public:
        explicit TFakeOut(TFakeAudioDevices *aOwner) : FOwner(aOwner) {}
        ~TFakeOut() override;
        bool Play(const QByteArray &aBuffer) override;
        // With the owner's HoldPlayback, played buffers wait here until FinishPlaying
        // reports them played (aCount of them, all when negative); returns how many.
        int FinishPlaying(int aCount = -1);
        std::vector<QByteArray> Played;
        std::vector<QByteArray> Pending;

    private:
        TFakeAudioDevices *FOwner;
        TLifetime FAlive;
    };

    QStringList InputDeviceNames() override { return Inputs; }
    QStringList OutputDeviceNames() override { return Outputs; }
    void PlayFile(const QString &aFileName, const QString &aDevice) override;
    void StopPlaying() override { ++Stops; }
    std::unique_ptr<TAudioIn> OpenIn(int aID, const TWaveFormat &aFormat) override;
    std::unique_ptr<TAudioOut> OpenOut(int aID, const TWaveFormat &aFormat) override;
    // The mixer of Mixers[aID] (the first for a negative id); the test keeps the objects, the
    // caller gets a view of one.
    std::unique_ptr<TAudioMixer> OpenMixer(int aID) override;

    QStringList Inputs;
    // One mixer per output device (none when empty); MixerOpens counts the opens per device.
    std::vector<std::shared_ptr<TFakeAudioMixer>> Mixers;
    std::vector<int> MixerOpens;
    QStringList Outputs;
    bool OpenFails = false;
    // Playback streams report their buffers played only on FinishPlaying.
    bool HoldPlayback = false;
    // Each PlayFile: the file and the device.
    std::vector<std::pair<QString, QString>> PlayedFiles;
    int Stops = 0;
    TWaveFormat LastFormat;
    // The streams open now (the last opened last).
    std::vector<TFakeIn *> OpenIns;
    std::vector<TFakeOut *> OpenOuts;
};

class TFakeUSBHandset : public TUSBHandset
{
public:
    QString DeviceName() const override { return Name; }
    int DefaultChannel() const override { return Channel; }
    void SetDefaultChannel(int aChannel) override { Channel = aChannel; }
    int GetMelodyIDDev() const override { return Melody; }
    void SetMelodyID(int aID, bool aPlayNow) override
    {
        Melody = aID;
        if (aPlayNow)
            Played.push_back(aID);
    }
    void WriteToIni(const QString &aIniFile) override { WrittenTo.push_back(aIniFile); }

    QString Name = QStringLiteral("USB handset");
    int Channel = 0;
    int Melody = 0;
    std::vector<int> Played;
    QStringList WrittenTo;
};

// The sound devices of the program and its USB handset (none without one). The program's
// application object holds one set; a test makes its own. Without a set the program has no
// sound: AudioDevices() and ActiveUSBHandset() answer nullptr.
class TAudioServices : public TServiceSet<TAudioServices>
{
public:
    static constexpr const char *kName = "audio services";
    TAudioServices() = default;
    ~TAudioServices() = default;

    std::unique_ptr<TAudioDevices> Devices;
    std::unique_ptr<TUSBHandset> Handset;
};

TAudioDevices *AudioDevices();
TUSBHandset *ActiveUSBHandset();

// "Default Device" then the capture device names, and 0; -1 (the list left alone) when
// there is no capture device.
int FillWaveInDeviceNames(QStringList &aList);
// "Default Device", the playback device names and, unless aWithoutAll, every device at
// once, whose index it returns (0 with aWithoutAll); -1 (the list left alone) when there is
// no playback device.
int FillWaveOutDeviceNames(QStringList &aList, bool aWithoutAll);
// -1 unknown or no device, -2 "Default Device", -3 every device, else the device's index.
int FindWaveDeviceID(const QString &aName, bool aOutput);
// The PCM format of a codec; false when the codec has none.
bool FillPCM(TWaveFormat &aFormat, int aCodec);
// The level bar's position (0..100) for a buffer of 16-bit samples: its peak against full scale.
int CalcVoiceLevel(const QByteArray &aBuffer);
