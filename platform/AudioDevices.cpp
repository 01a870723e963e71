/*
 * Implements the fake sound devices and the free functions that look up the current device set. A
 * fake stream belongs to whoever opened it, while the device set keeps a raw pointer to it until
 * the stream's destructor takes it out, so the set must outlive its streams. The list functions
 * put the default entry before the device names, and FindWaveDeviceID turns a name back into an
 * id. FillPCM and CalcVoiceLevel work on their arguments alone.
 */
#include "platform/AudioDevices.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdlib>

TFakeAudioDevices::TFakeIn::~TFakeIn()
{
    auto &v = FOwner->OpenIns;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

TFakeAudioDevices::TFakeOut::~TFakeOut()
{
    auto &v = FOwner->OpenOuts;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

bool TFakeAudioDevices::TFakeOut::Play(const QByteArray &aBuffer)
{
    // Recorded whether or not playback is held. Without HoldPlayback the handler runs before Play
    // returns, so a handler that queues the next buffer re-enters Play.
    Played.push_back(aBuffer);
    if (FOwner->HoldPlayback) {
        Pending.push_back(aBuffer);
        return true;
    }
    if (OnBufferPlayed)
        OnBufferPlayed(this, aBuffer);
    return true;
}

int TFakeAudioDevices::TFakeOut::FinishPlaying(int aCount)
{
    // A handler may close the stream (and free this object).
    const TLifetime::TRef alive = FAlive.Ref();
    int done = 0;
    // The lifetime is tested first because Pending is a member and may be gone after the handler
    // ran. With three buffers pending, a count of 2 reports two and leaves one; a negative count
    // also drains buffers the handler queues meanwhile.
    while (alive.IsOpen() && !Pending.empty() && (aCount < 0 || done < aCount)) {
        const QByteArray buffer = Pending.front();
        // Taken out before the handler runs, since the handler may add to Pending or free the
        // stream; the local copy keeps the data valid.
        Pending.erase(Pending.begin());
        ++done;
        if (OnBufferPlayed)
            OnBufferPlayed(this, buffer);
    }
    return done;
}

void TFakeAudioDevices::PlayFile(const QString &aFileName, const QString &aDevice)
{
    if (!QFileInfo::exists(aFileName) || Outputs.isEmpty())
        return;
    PlayedFiles.emplace_back(aFileName, aDevice);
}

std::unique_ptr<TAudioIn> TFakeAudioDevices::OpenIn(int aID, const TWaveFormat &aFormat)
{
    // A negative id passes as the default device. With two inputs, -1, 0 and 1 open and 2 gives
    // nullptr.
    if (OpenFails || Inputs.isEmpty() || aID >= Inputs.size())
        return nullptr;
    LastFormat = aFormat;
    auto in = std::make_unique<TFakeIn>(this);
    OpenIns.push_back(in.get());
    return in;
}

std::unique_ptr<TAudioOut> TFakeAudioDevices::OpenOut(int aID, const TWaveFormat &aFormat)
{
    if (OpenFails || Outputs.isEmpty() || aID >= Outputs.size())
        return nullptr;
    LastFormat = aFormat;
    auto out = std::make_unique<TFakeOut>(this);
    OpenOuts.push_back(out.get());
    return out;
}

namespace {

// A view of a fake mixer that the test keeps: it passes every call on, and change notices
// back.
class TFakeMixerView : public TAudioMixer
{
public:
    explicit TFakeMixerView(std::shared_ptr<TFakeAudioMixer> aMixer) : FMixer(std::move(aMixer))
    {
        // Replaces whatever handler the shared mixer had; the lambda holds this view's address, so
        // the destructor must clear it.
        FMixer->OnChanged = [this](TAudioMixer *) {
            if (OnChanged)
                OnChanged(this);
        };
    }
    ~TFakeMixerView() override { FMixer->OnChanged = nullptr; }
    bool GetVolume(TMixerLine aLine, int &aValue) override { return FMixer->GetVolume(aLine, aValue); }
    bool SetVolume(TMixerLine aLine, int aValue) override { return FMixer->SetVolume(aLine, aValue); }
    bool GetMute(TMixerLine aLine, bool &aValue) override { return FMixer->GetMute(aLine, aValue); }
    bool SetMute(TMixerLine aLine, bool aValue) override { return FMixer->SetMute(aLine, aValue); }

private:
    std::shared_ptr<TFakeAudioMixer> FMixer;
};

} // namespace

std::unique_ptr<TAudioMixer> TFakeAudioDevices::OpenMixer(int aID)
{
    const int id = aID < 0 ? 0 : aID;
    if (id >= static_cast<int>(Mixers.size()) || !Mixers[id])
        return nullptr;
    // Mixers may have grown since the last open: new counters start at 0, old ones keep their
    // counts.
    MixerOpens.resize(Mixers.size());
    ++MixerOpens[id];
    return std::make_unique<TFakeMixerView>(Mixers[id]);
}

TAudioDevices *AudioDevices()
{
    TAudioServices *set = TAudioServices::Current();
    return set ? set->Devices.get() : nullptr;
}

TUSBHandset *ActiveUSBHandset()
{
    TAudioServices *set = TAudioServices::Current();
    return set && set->Handset && set->Handset->Connected() ? set->Handset.get() : nullptr;
}

int FillWaveInDeviceNames(QStringList &aList)
{
    const QStringList names = AudioDevices() ? AudioDevices()->InputDeviceNames() : QStringList();
    if (names.isEmpty())
        return -1;
    aList.clear();
    aList << kDefaultWaveDevice << names;
    return 0;
}

int FillWaveOutDeviceNames(QStringList &aList, bool aWithoutAll)
{
    const QStringList names = AudioDevices() ? AudioDevices()->OutputDeviceNames() : QStringList();
    if (names.isEmpty())
        return -1;
    aList.clear();
    aList << kDefaultWaveDevice << names;
    if (aWithoutAll)
        return 0;
    aList << kAllWaveDevices;
    // The "all devices" entry is last: with two devices the list has four entries and the result
    // is 3.
    return static_cast<int>(aList.size()) - 1;
}

int FindWaveDeviceID(const QString &aName, bool aOutput)
{
    TAudioDevices *devices = AudioDevices();
    const QStringList names = !devices ? QStringList() : aOutput ? devices->OutputDeviceNames() : devices->InputDeviceNames();
    // Tested before the special names, so even the default name gives -1 when there is no device.
    if (names.isEmpty())
        return -1;
    if (aName == kDefaultWaveDevice)
        return -2;
    if (aName == kAllWaveDevices)
        return -3;
    // Counts without the default entry: the first device is row 1 in the filled lists but id 0
    // here. An unknown name gives -1.
    return static_cast<int>(names.indexOf(aName));
}

bool FillPCM(TWaveFormat &aFormat, int aCodec)
{
    // The voice codecs all run on 8 kHz mono 16-bit PCM; the telephony codecs' table adds
    // its ids here as they come.
    constexpr int kPcmCodec = 59;
    if (aCodec != kPcmCodec)
        return false;
    aFormat = TWaveFormat{8000, 1, 16};
    return true;
}

int CalcVoiceLevel(const QByteArray &aBuffer)
{
    int peak = 0;
    const qsizetype n = aBuffer.size() / 2;
    const auto *p = reinterpret_cast<const uchar *>(aBuffer.constData());
    for (qsizetype i = 0; i < n; ++i) {
        // Low byte first; the cast restores the sign, so FF FF is -1 and not 65535. An odd last
        // byte is ignored.
        const int sample = static_cast<qint16>(p[2 * i] | (p[2 * i + 1] << 8));
        peak = std::max(peak, std::abs(sample));
    }
    // A peak of 16384 gives 1638400 / 32767 = 50; an empty buffer gives 0.
    return std::min(100, peak * 100 / 32767);
}
