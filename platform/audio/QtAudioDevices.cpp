#include "platform/audio/QtAudioDevices.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QFileInfo>
#include <QIODevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include <vector>

namespace {

QAudioFormat QtAudioFormatOf(const TWaveFormat &aFormat)
{
    QAudioFormat f;
    f.setSampleRate(aFormat.SampleRate);
    f.setChannelCount(aFormat.Channels);
    f.setSampleFormat(aFormat.BitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
    return f;
}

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

class TQtAudioOut : public TAudioOut
{
public:
    TQtAudioOut(const QAudioDevice &aDevice, const QAudioFormat &aFormat) : FSink(aDevice, aFormat) {}
    ~TQtAudioOut() override { FSink.stop(); }
    bool Start()
    {
        FStream = FSink.start();
        return FStream && FSink.error() == QAudio::NoError;
    }
    bool Play(const QByteArray &aBuffer) override
    {
        if (!FStream || FStream->write(aBuffer) < 0)
            return false;
        if (OnBufferPlayed)
            OnBufferPlayed(this, aBuffer);
        return true;
    }

private:
    QAudioSink FSink;
    QIODevice *FStream = nullptr;
};

class TQtAudioDevices : public TAudioDevices
{
public:
    QStringList InputDeviceNames() override { return QtAudioNames(QMediaDevices::audioInputs()); }
    QStringList OutputDeviceNames() override { return QtAudioNames(QMediaDevices::audioOutputs()); }

    void PlayFile(const QString &aFileName, const QString &aDevice) override
    {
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
            const int id = static_cast<int>(QtAudioNames(outputs).indexOf(aDevice));
            targets.push_back(QtAudioDeviceAt(outputs, QMediaDevices::defaultAudioOutput(), id));
        }
        for (const QAudioDevice &d : targets) {
            auto effect = std::make_unique<QSoundEffect>(d);
            effect->setSource(QUrl::fromLocalFile(aFileName));
            effect->play();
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
                                                 QtAudioFormatOf(aFormat));
        if (!out->Start())
            return nullptr;
        return out;
    }

private:
    std::vector<std::unique_ptr<QSoundEffect>> FPlaying;
};

} // namespace

std::unique_ptr<TAudioDevices> MakeQtAudioDevices() { return std::make_unique<TQtAudioDevices>(); }
