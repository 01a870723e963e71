/*
 * Plays and records sound through Qt Multimedia behind the TAudioDevices interface. OpenIn and
 * OpenOut turn a device number and a wave format into a started stream, or nullptr when there is
 * no device or the start fails; PlayFile plays a whole file by itself. Recorded data leaves
 * through OnBufferFull, while queued playback buffers go to the sink in pieces and come back
 * through OnBufferPlayed. One set of gains is shared by the device object, its mixers and its
 * output streams, so a mixer change reaches the open sinks at once.
 */
#include "platform/audio/QtAudioDevices.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QFileInfo>
#include <QIODevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

namespace {

// Only a depth of 8 selects unsigned bytes; any other depth is opened as signed 16-bit samples.
QAudioFormat QtAudioFormatOf(const TWaveFormat &aFormat)
{
    QAudioFormat f;
    f.setSampleRate(aFormat.SampleRate);
    f.setChannelCount(aFormat.Channels);
    f.setSampleFormat(aFormat.BitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
    return f;
}

// The names keep the order of aDevices, so a position in the result is also the id that
// QtAudioDeviceAt takes for the same list.
QStringList QtAudioNames(const QList<QAudioDevice> &aDevices)
{
    QStringList names;
    for (const QAudioDevice &d : aDevices)
        names << d.description();
    return names;
}

// A negative id is the default device.
QAudioDevice QtAudioDeviceAt(const QList<QAudioDevice> &aDevices, const QAudioDevice &aDefault, int aID)
{
    // An id past the end falls back to the default as well: with two devices, 0 and 1 pick from
    // the list, while -1 and 2 give aDefault.
    if (aID < 0 || aID >= aDevices.size())
        return aDefault;
    return aDevices.at(aID);
}

class TQtAudioIn : public TAudioIn
{
public:
    TQtAudioIn(const QAudioDevice &aDevice, const QAudioFormat &aFormat) : FSource(aDevice, aFormat) {}
    ~TQtAudioIn() override { FSource.stop(); }
    bool Start()
    {
        FStream = FSource.start();
        if (!FStream)
            return false;
        // The buffers handed on are as long as whatever has arrived, not of a fixed size. FSource
        // is the context object, so the connection ends with it and the lambda cannot run on a
        // destroyed stream.
        QObject::connect(FStream, &QIODevice::readyRead, &FSource, [this] {
            const QByteArray buffer = FStream->readAll();
            if (!buffer.isEmpty() && OnBufferFull)
                OnBufferFull(this, buffer);
        });
        return FSource.error() == QAudio::NoError;
    }

private:
    QAudioSource FSource;
    QIODevice *FStream = nullptr;
};

// Qt has no access to the desktop's mixer: both lines are gains of this program's own, the
// main line and the wave line multiplied on every stream it plays (a mute silences them).
// They hold for every device. Nothing else changes them, so no change notice comes.
struct TQtGains
{
    // Index 0 is the main line and 1 the wave line, as TQtAudioMixer::Index maps them; 65535 is
    // full gain.
    int Volume[2] = {65535, 65535};
    bool Mute[2] = {false, false};
    // Not owned: each TQtAudioOut enters its sink when built and takes it out when destroyed.
    std::vector<QAudioSink *> Sinks;
    // The linear factor from 0 to 1 that Qt expects. With both lines at 32768 it is about 0.5 *
    // 0.5 = 0.25; one mute is enough to make it 0, and the stored volumes stay for when the mute
    // ends.
    qreal Level() const
    {
        if (Mute[0] || Mute[1])
            return 0;
        return Volume[0] / 65535.0 * (Volume[1] / 65535.0);
    }
    void Apply()
    {
        for (QAudioSink *sink : Sinks)
            sink->setVolume(Level());
    }
};

class TQtAudioMixer : public TAudioMixer
{
public:
    explicit TQtAudioMixer(std::shared_ptr<TQtGains> aGains) : FGains(std::move(aGains)) {}
    bool GetVolume(TMixerLine aLine, int &aValue) override
    {
        aValue = FGains->Volume[Index(aLine)];
        return true;
    }
    bool SetVolume(TMixerLine aLine, int aValue) override
    {
        // Out-of-range values are pulled to the nearest end, 70000 to 65535 and -5 to 0, which
        // keeps Level within 0 to 1.
        FGains->Volume[Index(aLine)] = std::clamp(aValue, 0, 65535);
        FGains->Apply();
        return true;
    }
    bool GetMute(TMixerLine aLine, bool &aValue) override
    {
        aValue = FGains->Mute[Index(aLine)];
        return true;
    }
    bool SetMute(TMixerLine aLine, bool aValue) override
    {
        FGains->Mute[Index(aLine)] = aValue;
        FGains->Apply();
        return true;
    }

private:
    static int Index(TMixerLine aLine) { return aLine == TMixerLine::Main ? 0 : 1; }
    std::shared_ptr<TQtGains> FGains;
};

// The sink takes what fits into its buffer; the rest of every queued buffer waits here and
// is fed in as the sink drains. A buffer counts as played when the sink has taken all of it.
class TQtAudioOut : public TAudioOut
{
public:
    TQtAudioOut(const QAudioDevice &aDevice, const QAudioFormat &aFormat, std::shared_ptr<TQtGains> aGains)
        : FSink(aDevice, aFormat), FGains(std::move(aGains))
    {
        // Registered for later changes, and given the present level at once, because Apply runs
        // only when a mixer changes something.
        FGains->Sinks.push_back(&FSink);
        FSink.setVolume(FGains->Level());
        FFeed.setInterval(10);
        // The timer drives Feed while data is waiting, every 10 ms; Play calls Feed directly for
        // the first piece.
        QObject::connect(&FFeed, &QTimer::timeout, &FSink, [this] { Feed(); });
    }
    ~TQtAudioOut() override
    {
        // The gains are shared and may outlive this stream, so the sink has to leave the list
        // before it dies, or the next Apply would call through a dangling pointer.
        auto &sinks = FGains->Sinks;
        sinks.erase(std::remove(sinks.begin(), sinks.end(), &FSink), sinks.end());
        FFeed.stop();
        FSink.stop();
    }
    bool Start()
    {
        FStream = FSink.start();
        return FStream && FSink.error() == QAudio::NoError;
    }
    // Accepts the buffer without waiting for it to be heard; false means that the stream was not
    // started. OnBufferPlayed may already run inside this call if the sink has room for the whole
    // buffer.
    bool Play(const QByteArray &aBuffer) override
    {
        if (!FStream)
            return false;
        FQueue.push_back(aBuffer);
        Feed();
        return true;
    }

private:
    void Feed()
    {
        while (!FQueue.empty() && FStream) {
            const QByteArray &front = FQueue.front();
            const qint64 free = std::max<qint64>(0, FSink.bytesFree());
            // FWritten is how much of the front buffer the sink already has. With 10000 bytes
            // queued and 4096 free, the first pass writes 4096 and leaves 5904 for later ticks.
            const qint64 n = std::min<qint64>(free, front.size() - FWritten);
            const qint64 written = n > 0 ? FStream->write(front.constData() + FWritten, n) : 0;
            if (written < 0)
                FQueue.clear();
            if (written <= 0)
                break;
            FWritten += written;
            if (FWritten < front.size())
                break;
            // Keeps the bytes for the handler, since pop_front destroys the element that front
            // refers to. The queue and FWritten are brought up to date before the call because the
            // handler may queue the next buffer through Play, which enters Feed again.
            const QByteArray done = front;
            FQueue.pop_front();
            FWritten = 0;
            if (OnBufferPlayed) {
                // The handler may close the stream (and free this object).
                const TLifetime::TRef alive = FAlive.Ref();
                OnBufferPlayed(this, done);
                if (!alive.IsOpen())
                    return;
            }
        }
        // The timer runs only while something is left to write, so an idle stream causes no
        // wakeups.
        if (FQueue.empty())
            FFeed.stop();
        else if (!FFeed.isActive())
            FFeed.start();
    }

    QAudioSink FSink;
    std::shared_ptr<TQtGains> FGains;
    QIODevice *FStream = nullptr;
    QTimer FFeed;
    std::deque<QByteArray> FQueue;
    qint64 FWritten = 0;
    TLifetime FAlive;
};

class TQtAudioDevices : public TAudioDevices
{
public:
    QStringList InputDeviceNames() override { return QtAudioNames(QMediaDevices::audioInputs()); }
    QStringList OutputDeviceNames() override { return QtAudioNames(QMediaDevices::audioOutputs()); }

    void PlayFile(const QString &aFileName, const QString &aDevice) override
    {
        // Earlier sounds end first, even if the new file turns out to be missing.
        StopPlaying();
        if (!QFileInfo::exists(aFileName))
            return;
        const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
        if (outputs.isEmpty())
            return;
        std::vector<QAudioDevice> targets;
        if (aDevice == kAllWaveDevices) {
            targets.assign(outputs.begin(), outputs.end());
        } else {
            // An unknown name gives -1 and thus the default output; where two devices share a
            // name, the first is taken.
            const int id = static_cast<int>(QtAudioNames(outputs).indexOf(aDevice));
            targets.push_back(QtAudioDeviceAt(outputs, QMediaDevices::defaultAudioOutput(), id));
        }
        for (const QAudioDevice &d : targets) {
            auto effect = std::make_unique<QSoundEffect>(d);
            effect->setSource(QUrl::fromLocalFile(aFileName));
            effect->setVolume(static_cast<float>(FGains->Level()));
            effect->play();
            // play() returns at once, so the effects are kept here; destroying them, as
            // StopPlaying does, cuts the sound off.
            FPlaying.push_back(std::move(effect));
        }
    }

    void StopPlaying() override { FPlaying.clear(); }

    std::unique_ptr<TAudioIn> OpenIn(int aID, const TWaveFormat &aFormat) override
    {
        const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
        if (inputs.isEmpty())
            return nullptr;
        auto in = std::make_unique<TQtAudioIn>(QtAudioDeviceAt(inputs, QMediaDevices::defaultAudioInput(), aID),
                                               QtAudioFormatOf(aFormat));
        // On failure the half-opened stream is destroyed here, and its destructor stops the
        // source.
        if (!in->Start())
            return nullptr;
        return in;
    }

    std::unique_ptr<TAudioOut> OpenOut(int aID, const TWaveFormat &aFormat) override
    {
        const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
        if (outputs.isEmpty())
            return nullptr;
        auto out = std::make_unique<TQtAudioOut>(QtAudioDeviceAt(outputs, QMediaDevices::defaultAudioOutput(), aID),
                                                 QtAudioFormatOf(aFormat), FGains);
        if (!out->Start())
            return nullptr;
        return out;
    }

    // The device number is ignored: every mixer works on the same gains and keeps them alive by
    // its shared pointer.
    std::unique_ptr<TAudioMixer> OpenMixer(int) override { return std::make_unique<TQtAudioMixer>(FGains); }

private:
    std::vector<std::unique_ptr<QSoundEffect>> FPlaying;
    std::shared_ptr<TQtGains> FGains = std::make_shared<TQtGains>();
};

} // namespace

std::unique_ptr<TAudioDevices> MakeQtAudioDevices() { return std::make_unique<TQtAudioDevices>(); }
