/*
 * Moves sound between the audio devices and the program. Captured data is cut into equal pieces,
 * which TACMInThread passes through a locked queue to a worker thread. For playback, TACMOut::Play
 * enters a buffer in a queue and BufferDone takes the oldest one off, and an empty queue tells
 * TPlayOneFile that its sound is over. TPlayManager owns the players and removes a finished one in
 * a separate main-thread task, while TPlayTelephonyEvents starts new players from two window
 * timers. An output must be open before Play, which ignores buffers otherwise.
 */
#include "ZUD/Telephony/Data/WaveAudio.h"

#include "SDK/Log.h"
#include "ZUD/Telephony/Data/Codecs.h"
#include "ZUD/Telephony/Data/WaveFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <numbers>

namespace {

constexpr int kCodeNoDevice = 2;
constexpr int kCodeBadFormat = 32;

void LogThreads(const QString &aText) { Log(aText, 0, LogClassOf<TThread>()); }

// The error code of a stream that did not open: no such device, or a format it refuses.
int OpenFailureCode(const QStringList &aNames, int aDevice)
{
    // With two device names, number 2 gives "does not exist", while 1 gives "unsupported format".
    // So does a negative number, which stands for the default device.
    return aNames.isEmpty() || aDevice >= aNames.size() ? kCodeNoDevice : kCodeBadFormat;
}

} // namespace

QString ACMErrorText(const QString &aOperation, int aCode)
{
    const char *text = nullptr;
    switch (aCode) {
    case 2: text = " The specified resource does not exist."; break;
    case 4: text = " The specified resource is already in use."; break;
    case 5: text = " The specified handle is invalid."; break;
    case 6: text = " A suitable driver is not available to provide valid format selections."; break;
    case 7: text = " The system is unable to allocate resources."; break;
    case 10: text = " At least one flag is invalid."; break;
    case 11: text = " At least one parameter is invalid."; break;
    case 32: text = " Unsupported audio format."; break;
    case 35: text = " The specified device does not support asynchronous operation."; break;
    case 512: text = " The requested operation cannot be performed."; break;
    case 513: text = " The conversion stream is already in use."; break;
    case 514: text = " Cannot perform this action on a header that has not been prepared."; break;
    default: break;
    }
    if (text)
        return aOperation + QString::fromLatin1(text);
    return Format(QStringLiteral("%s raised an unknown error (code #%d)"), {aOperation, aCode});
}

int FindWaveOutDevice(const QString &aName, int aDefault)
{
    // Negative results are markers rather than device numbers (TPlayManager::PlayFile tells them
    // apart); here they all become aDefault.
    const int id = FindWaveDeviceID(aName, true);
    return id >= 0 ? id : aDefault;
}

int FindWaveInDevice(const QString &aName, int aDefault)
{
    const int id = FindWaveDeviceID(aName, false);
    return id >= 0 ? id : aDefault;
}

int WaveBufferSize(const TWaveFormat &aFormat, int aDurationMs)
{
    // Bytes of one sample across all channels: 16-bit stereo gives 2 * 16 / 8 = 4.
    const int blockAlign = aFormat.Channels * aFormat.BitsPerSample / 8;
    return WavePieceSize(aFormat.SampleRate * blockAlign, blockAlign, aDurationMs);
}

// ---------------------------------------------------------------- TACMIn

void TACMIn::SetNumBuffers(int aValue)
{
    if (!Active())
        FNumBuffers = std::clamp(aValue, 2, 64);
}

void TACMIn::Open(const TWaveFormat &aFormat, int aDevice)
{
    if (Active())
        return;
    Position = 0;
    BufferSize = WaveBufferSize(aFormat, DurationMs);
    FPending.clear();
    TAudioDevices *devices = AudioDevices();
    if (devices)
        FIn = devices->OpenIn(aDevice, aFormat);
    // A size of zero ends in the exception too: Captured advances by BufferSize, and a step of
    // zero would never finish its loop.
    if (!FIn || BufferSize <= 0)
        throw EACMIn(ACMErrorText(QStringLiteral("WaveIn-Open"),
                                  OpenFailureCode(devices ? devices->InputDeviceNames() : QStringList(), aDevice)));
    FIn->OnBufferFull = [this](TAudioIn *, const QByteArray &aData) { Captured(aData); };
}

// The device's chunks need not match BufferSize. With a size of 320, a chunk of 800 bytes gives
// two pieces, and the remaining 160 bytes wait in FPending for the next chunk.
void TACMIn::Captured(const QByteArray &aData)
{
    FPending.append(aData);
    qsizetype pos = 0;
    // Active is asked again for each piece because the handler may call Close, which empties
    // FPending while pos keeps its old value.
    while (Active() && FPending.size() - pos >= BufferSize) {
        // The piece is a copy, so it stays valid for the handler even if FPending is cleared
        // meanwhile.
        const QByteArray piece = FPending.mid(pos, BufferSize);
        pos += BufferSize;
        BufferInSize = BufferSize;
        if (OnBufferFull) {
            OnBufferFull(this, piece);
            ++Position;
        }
    }
    // Whatever a handler did (it may close), no more than one buffer waits.
    FPending.remove(0, std::min(pos, FPending.size()));
}

void TACMIn::Close()
{
    FIn.reset();
    FPending.clear();
    BufferInSize = 0;
}

// ---------------------------------------------------------------- TACMInThread

class TACMInThread::TWorker : public TThread
{
public:
    TWorker(TACMInThread *aOwner, TLifetime &aWaiter) : TThread(aWaiter, true), FOwner(aOwner) {}
    // The thread has to end while the TWorker part still exists: Execute and TerminatedSet are
    // overrides of this class, which a base destructor can no longer reach.
    ~TWorker() override
    {
        Terminate();
        WaitFor();
    }

protected:
    void Execute() override { FOwner->Execute(this); }
    void TerminatedSet() override
    {
        // Taking the lock keeps the notification from falling between Execute's test of its
        // condition and the start of its wait.
        std::lock_guard guard(FOwner->FLock);
        FOwner->FWork.notify_all();
    }

private:
    TACMInThread *FOwner;
};

TACMInThread::TACMInThread() = default;

TACMInThread::~TACMInThread()
{
    Close();
    LogThreads(QStringLiteral("TACMInThread.DestroyDone"));
}

int TACMInThread::Dropped() const
{
    std::lock_guard guard(FLock);
    return FDropped;
}

void TACMInThread::Open(const TWaveFormat &aFormat, int aDevice)
{
    // An object that has been opened and closed is refused as well; a new capture needs a new
    // object.
    if (FOpened || FClosed)
        throw EACMIn(ACMErrorText(QStringLiteral("WaveIn-Open"), 4));
    FCapture.DurationMs = DurationMs;
    FCapture.SetNumBuffers(NumBuffers);
    // Runs inside TACMIn::Captured and only queues the piece, so a slow handler does not hold up
    // the device. With NumBuffers at 4, a fifth waiting piece pushes out the oldest, which bounds
    // the delay of live sound. The limit never goes below 2.
    FCapture.OnBufferFull = [this](TACMIn *, const QByteArray &aData) {
        std::lock_guard guard(FLock);
        FQueue.push_back(aData);
        while (static_cast<int>(FQueue.size()) > std::max(2, NumBuffers)) {
            FQueue.pop_front();
            ++FDropped;
        }
        FWork.notify_all();
    };
    // If this throws, no thread has been created yet and FOpened is still false.
    FCapture.Open(aFormat, aDevice);
    BufferSize = FCapture.BufferSize;
    FThread = std::make_unique<TWorker>(this, FWaiter);
    FThread->NameForDebugging = QStringLiteral("TACMInThread");
    FOpened = true;
    FThread->Start();
}

void TACMInThread::Execute(TWorker *aThread)
{
    LogThreads(QStringLiteral("TACMInThread.Execute started before while"));
    // An exception from OnBufferFull is logged and ends the loop, so the thread hands over no
    // further pieces.
    try {
        while (!aThread->Terminated()) {
            QByteArray data;
            {
                std::unique_lock lock(FLock);
                FWork.wait_for(lock, std::chrono::milliseconds(100),
                               [&] { return aThread->Terminated() || !FQueue.empty(); });
                // A timeout with nothing queued goes round again; after termination the loop test
                // ends the thread, and pieces still queued are not delivered.
                if (aThread->Terminated() || FQueue.empty())
                    continue;
                data = std::move(FQueue.front());
                FQueue.pop_front();
            }
            // Called with FLock released, so the main thread can go on queueing while the handler
            // works.
            if (OnBufferFull)
                OnBufferFull(this, data);
        }
    } catch (...) {
        LogException(QStringLiteral("TACMInThread.Ex"), std::current_exception());
    }
    LogThreads(QStringLiteral("TACMInThread.Execute after while"));
}

// The order matters: capture stops first so that nothing new is queued, then the thread ends, and
// only then is the queue emptied.
void TACMInThread::Close()
{
    const bool wasOpen = FOpened;
    FOpened = false;
    FCapture.Close();
    if (FThread) {
        LogThreads(QStringLiteral("TACMInThread.WaitFor"));
        // Destroying the worker waits for a handler that is still running, so the caller must not
        // hold a lock that handler needs.
        FThread.reset();
    }
    {
        std::lock_guard guard(FLock);
        FQueue.clear();
    }
    // A Close before the first successful Open does not use the object up: FClosed is set only if
    // it was open.
    if (wasOpen) {
        FClosed = true;
        LogThreads(QStringLiteral("TACMInThread.Closed"));
    }
}

// ---------------------------------------------------------------- TACMOut

TACMOut::~TACMOut()
{
    // Tasks posted by Play hold a pointer to this object, so their lifetime is closed before the
    // device and the queue go.
    FLifetime.Close();
    Close();
}

void TACMOut::Open(const TWaveFormat &aFormat, int aDevice)
{
    if (FActive)
        return;
    FDevice = aDevice;
    TAudioDevices *devices = AudioDevices();
    std::unique_ptr<TAudioOut> out = devices ? devices->OpenOut(aDevice, aFormat) : nullptr;
    if (!out)
        throw EACMOut(ACMErrorText(QStringLiteral("WaveOutOpen"),
                                   OpenFailureCode(devices ? devices->OutputDeviceNames() : QStringList(), aDevice)));
    // The device may still report buffers while Close is destroying it; FActive is false by then
    // and the report is ignored.
    out->OnBufferPlayed = [this](TAudioOut *, const QByteArray &aBuffer) {
        if (FActive)
            BufferDone(aBuffer);
    };
    // FOut is set before FActive, because Write uses FOut without a test once FActive is true.
    FOut = std::move(out);
    FActive = true;
}

void TACMOut::Play(const char *aBuffer, int aSize)
{
    if (!FActive || aSize <= 0)
        return;
    QByteArray buffer;
    {
        std::lock_guard guard(FLock);
        // Unless the owner has chosen a size, the first buffer played sets the common size. Close
        // does not reset it.
        if (EmptyBufSize == 0)
            EmptyBufSize = aSize;
        if (aSize == EmptyBufSize && !FSpares.empty()) {
            buffer = std::move(FSpares.back());
            FSpares.pop_back();
            // data() detaches the array if its bytes are still shared elsewhere, so another holder
            // of the old buffer does not see it overwritten.
            std::memcpy(buffer.data(), aBuffer, aSize);
        } else {
            buffer = QByteArray(aBuffer, aSize);
        }
        // Queued before it is written, since a refused buffer calls BufferDone from within Write
        // and that takes the front entry off. BufferCount thus includes buffers still on their way
        // to the main thread.
        FQueued.push_back(buffer);
    }
    if (IsMainThread()) {
        Write(buffer);
    } else {
        // The device is written to on the main thread only. The output may be closed before the
        // task runs, hence the second test of FActive.
        RunOnMain(FLifetime, [this, buffer] {
            if (FActive)
                Write(buffer);
        });
    }
}

void TACMOut::Write(const QByteArray &aBuffer)
{
    // A buffer the device refuses counts as played, so that the queue does not wait for it.
    if (!FOut->Play(aBuffer))
        BufferDone(aBuffer);
}

void TACMOut::BufferDone(const QByteArray &aBuffer)
{
    // The handler runs before the buffer leaves the queue, so BufferCount still includes it there.
    // It also runs without FLock being taken here.
    if (OnBufferPlayed)
        OnBufferPlayed(this, aBuffer);
    std::lock_guard guard(FLock);
    // The handler may have called Close, which leaves nothing to take off.
    if (FQueued.empty())
        return;
    // Takes the front entry without comparing it with aBuffer, which relies on buffers being
    // reported in the order they were queued.
    QByteArray done = std::move(FQueued.front());
    FQueued.pop_front();
    if (done.size() == EmptyBufSize && static_cast<int>(FSpares.size()) < EmptyBufCount)
        FSpares.push_back(std::move(done));
}

int TACMOut::BufferCount() const
{
    std::lock_guard guard(FLock);
    return static_cast<int>(FQueued.size());
}

int TACMOut::SpareCount() const
{
    std::lock_guard guard(FLock);
    return static_cast<int>(FSpares.size());
}

void TACMOut::Close()
{
    FActive = false;
    // Declared outside the locked block so that the device is destroyed after FLock is released.
    // Buffers still queued are dropped without OnBufferPlayed.
    std::unique_ptr<TAudioOut> out;
    {
        std::lock_guard guard(FLock);
        out = std::move(FOut);
        FQueued.clear();
        FSpares.clear();
    }
}

// ---------------------------------------------------------------- TPlayOneFile

void TPlayOneFile::PlayFile(int aDevice, const QString &aFileName)
{
    if (Active()) {
        EndPlaying();
        return;
    }
    FEnded = false;
    FLastError.clear();
    FPieceSize = 0;
    try {
        QFile file(aFileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EACMOut(QStringLiteral("cannot open ") + aFileName);
        // Tested before reading, because the whole file is held in memory.
        if (file.size() > kMaxWaveFileSize)
            throw EACMOut(QStringLiteral("%1 is larger than %2 bytes").arg(aFileName).arg(kMaxWaveFileSize));
        const QByteArray data = file.read(file.size());
        LogThreads(QStringLiteral("TPlayOneFile.PlayFile started before 1st while"));
        TWaveFileInfo info;
        QString error;
        const bool parsed = ParseWaveFile(data, info, error);
        LogThreads(QStringLiteral("TPlayOneFile.PlayFile after 1st while"));
        if (!parsed)
            throw EACMOut(aFileName + QStringLiteral(": ") + error);
        FPieceSize = WavePieceSize(info.BytesPerSecond, info.BlockAlign);
        if (FPieceSize <= 0)
            throw EACMOut(aFileName + QStringLiteral(": no piece size"));
        Open(info.Format, aDevice);
        LogThreads(QStringLiteral("TPlayOneFile.PlayFile started before 2nd while"));
        // A refused piece calls BufferDone from inside Play and can empty the queue after the
        // first piece. The flag keeps that from ending the file while more pieces follow.
        FQueueing = true;
        // With 1000 bytes of sound and a piece size of 320, this queues 320, 320, 320 and 40.
        // Active is tested in case something closes the output on the way.
        for (qsizetype pos = 0; pos < info.DataSize && Active(); pos += FPieceSize) {
            const int size = static_cast<int>(std::min<qsizetype>(FPieceSize, info.DataSize - pos));
            Play(data.constData() + info.DataOffset + pos, size);
        }
        FQueueing = false;
        LogThreads(QStringLiteral("TPlayOneFile.PlayFile started after 2nd while"));
    } catch (...) {
        FQueueing = false;
        FLastError = ExceptionMessage(std::current_exception());
        Log(QStringLiteral("TPlayOneFile.PlayFile ") + FLastError);
        // Failures do not reach the caller as exceptions: the reason stays in LastError and
        // OnPlayDone is raised before PlayFile returns.
        EndPlaying();
        return;
    }
    // If nothing is left in the queue, because the file holds no sound or each piece was already
    // reported, no later BufferDone would end the playing.
    if (BufferCount() == 0)
        EndPlaying();
}

void TPlayOneFile::PlayBuffer(int aDevice, const TWaveFormat &aFormat, const QByteArray &aData)
{
    FEnded = false;
    FLastError.clear();
    try {
        Open(aFormat, aDevice);
        FQueueing = true;
        Play(aData.constData(), static_cast<int>(aData.size()));
        FQueueing = false;
    } catch (...) {
        FQueueing = false;
        FLastError = ExceptionMessage(std::current_exception());
        EndPlaying();
        return;
    }
    // Empty data also ends here, as Play queues nothing for a size of 0.
    if (BufferCount() == 0)
        EndPlaying();
}

void TPlayOneFile::BufferDone(const QByteArray &aBuffer)
{
    // The base goes first, as it takes the buffer off the queue; a count of 0 afterwards means
    // this was the last one.
    TACMOut::BufferDone(aBuffer);
    if (!FQueueing && BufferCount() == 0)
        EndPlaying();
}

void TPlayOneFile::EndPlaying()
{
    if (FEnded)
        return;
    // Set before Close and the handler, so a nested call returns at once and OnPlayDone is raised
    // once per start.
    FEnded = true;
    try {
        Close();
    } catch (...) {
        LogException(QStringLiteral("TPlayOneFile.EndPlaying"), std::current_exception());
    }
    if (OnPlayDone)
        OnPlayDone(this);
}

// ---------------------------------------------------------------- TPlayManager

TPlayManager::~TPlayManager()
{
    // Removal tasks posted by PlayDone use this manager's list, so their lifetime ends before the
    // list is cleared.
    FLifetime.Close();
    FPlayerList.clear();
}

TPlayOneFile *TPlayManager::AddPlayer()
{
    auto player = std::make_unique<TPlayOneFile>();
    player->OnPlayDone = [this](TPlayOneFile *aPlayer) { PlayDone(aPlayer); };
    FPlayerList.push_back(std::move(player));
    // The list holds pointers, so this address stays good when the list grows; it ends when the
    // player is erased.
    return FPlayerList.back().get();
}

void TPlayManager::PlayDone(TPlayOneFile *aPlayer)
{
    // The player may be inside its device's callback: it leaves the list afterwards.
    RunOnMain(FLifetime, [this, aPlayer] {
        auto it = std::find_if(FPlayerList.begin(), FPlayerList.end(), [&](const auto &p) { return p.get() == aPlayer; });
        if (it != FPlayerList.end())
            FPlayerList.erase(it);
    });
}

int TPlayManager::PlayingCount() const
{
    // A player that has closed but still waits for its removal is not counted.
    return static_cast<int>(std::count_if(FPlayerList.begin(), FPlayerList.end(), [](const auto &p) { return p->Active(); }));
}

void TPlayManager::PlayFile(const QString &aFileName, const QString &aDevice)
{
    TAudioDevices *devices = AudioDevices();
    if (!QFileInfo::exists(aFileName) || !devices)
        return;
    const int outputs = static_cast<int>(devices->OutputDeviceNames().size());
    if (outputs == 0)
        return;
    const int id = FindWaveDeviceID(aDevice, true);
    std::vector<int> targets;
    // The result -3 selects every output, each with a player of its own. An empty name that finds
    // no device (-1) leaves targets empty, and nothing plays.
    if (id == -3) {
        for (int i = 0; i < outputs; ++i)
            targets.push_back(i);
    } else if (id == -2 || (id == -1 && !aDevice.isEmpty())) {
        // "Default Device" and a name no device has: the desktop's default device.
        targets.push_back(-1);
    } else if (id >= 0) {
        targets.push_back(id);
    }
    for (int device : targets)
        AddPlayer()->PlayFile(device, aFileName);
}

void TPlayManager::CloseAll()
{
    for (const auto &player : FPlayerList) {
        try {
            player->Close();
        } catch (...) {
            break;
        }
    }
}

// ---------------------------------------------------------------- TPlayTelephonyEvents

namespace {
constexpr UINT_PTR kTimerRepeat = 1;
constexpr UINT_PTR kTimerOther = 2;
constexpr UINT kBusyMs = 800;
constexpr UINT kRingMs = 3000;
constexpr UINT kOtherMs = 4500;
constexpr int kToneAmplitude = 8000;
} // namespace

QByteArray MakeTone(const TWaveFormat &aFormat, double aFrequency, int aAmplitude, int aDurationMs)
{
    const int channels = std::max(1, aFormat.Channels);
    // Worked out in 64 bits so that rate times duration cannot overflow: 8000 Hz for 200 ms gives
    // 1600 frames, or 3200 bytes in mono.
    const qint64 frames = static_cast<qint64>(aFormat.SampleRate) * std::max(0, aDurationMs) / 1000;
    QByteArray out(frames * channels * 2, '\0');
    char *p = out.data();
    for (qint64 i = 0; i < frames; ++i) {
        const double v = std::sin(2 * std::numbers::pi * aFrequency * static_cast<double>(i) / aFormat.SampleRate) * aAmplitude;
        // The amplitude must stay within 32767, or the narrowing to 16 bits would wrap. The
        // unsigned form lets the sample be split into bytes, low byte first, and each channel gets
        // the same sample.
        const auto sample = static_cast<quint16>(static_cast<qint16>(std::lround(v)));
        for (int c = 0; c < channels; ++c) {
            *p++ = static_cast<char>(sample & 0xFF);
            *p++ = static_cast<char>(sample >> 8);
        }
    }
    return out;
}

QByteArray TPlayTelephonyEvents::OtherCallsSignal()
{
    TWaveFormat format;
    FillPCMWaveFormat(format);
    QByteArray signal = MakeTone(format, 400, kToneAmplitude, 200);
    // An amplitude of 0 makes every sample zero, so this is a pause of exact length in the same
    // format.
    signal.append(MakeTone(format, 400, 0, 100));
    signal.append(MakeTone(format, 400, kToneAmplitude, 200));
    return signal;
}

TPlayTelephonyEvents::TPlayTelephonyEvents()
{
    // The window must exist before Clear, which stops a timer on it.
    FWindow = AllocateHWnd([this](TMessage &aMsg) { WndProc(aMsg); });
    Clear();
}

TPlayTelephonyEvents::~TPlayTelephonyEvents()
{
    // Goes before the base class destroys the players, so that no timer message can start another
    // one.
    DeallocateHWnd(FWindow);
    FWindow = 0;
}

void TPlayTelephonyEvents::WndProc(TMessage &aMsg)
{
    if (aMsg.Msg != WM_TIMER)
        return;
    if (aMsg.WParam == kTimerRepeat)
        Tick();
    else if (aMsg.WParam == kTimerOther)
        TickOther();
}

// Switches off all three repeating sounds and resets their count. The timer and count of waiting
// calls are left alone, so that signal goes on repeating.
void TPlayTelephonyEvents::Clear()
{
    FPlayRingBack = false;
    FPlayRing = false;
    FPlayBusy = false;
    FPlayTimes = 0;
    KillTimer(FWindow, kTimerRepeat);
    if (TAudioDevices *devices = AudioDevices())
        devices->StopPlaying();
    CloseAll();
}

void TPlayTelephonyEvents::Set(bool &aField, bool aValue, UINT aIntervalMs)
{
    // Switching off a sound that is not on returns here and leaves another one playing.
    if (aField == aValue)
        return;
    // Must come before the assignment, since it resets all three flags, aField among them. This is
    // how turning on the ring turns off busy.
    Clear();
    aField = aValue;
    if (!aValue)
        return;
    SetTimer(FWindow, kTimerRepeat, aIntervalMs);
    // The first sound comes now rather than one interval later, and counts as the first tick.
    Tick();
}

void TPlayTelephonyEvents::SetPlayBusy(bool aValue) { Set(FPlayBusy, aValue, kBusyMs); }
void TPlayTelephonyEvents::SetPlayRing(bool aValue) { Set(FPlayRing, aValue, kRingMs); }
void TPlayTelephonyEvents::SetPlayRingBack(bool aValue) { Set(FPlayRingBack, aValue, kRingMs); }

void TPlayTelephonyEvents::Tick()
{
    ++FPlayTimes;
    QString file;
    QString device;
    if (FPlayBusy) {
        // Ticks 1 to 4 play, the first of them from Set; the fifth only stops the timer. FPlayBusy
        // stays true until it is switched off.
        if (FPlayTimes >= 5) {
            KillTimer(FWindow, kTimerRepeat);
            return;
        }
        file = BusyFileName;
        device = Device;
    } else if (FPlayRing) {
        file = RingFileName;
        device = DeviceRing;
    } else if (FPlayRingBack) {
        file = RingBackFileName;
        device = Device;
    }
    // Mute is read on each tick, so a change takes effect at the next one. Muted ticks still count
    // towards the four of busy.
    if (!file.isEmpty() && !Mute)
        PlayFile(file, device);
}

void TPlayTelephonyEvents::SetOtherCallsCount(int aValue)
{
    const int old = FOtherCallsCount;
    FOtherCallsCount = aValue;
    // Only a rise restarts the signal: going from 1 to 2 sounds it again with a fresh count, going
    // from 2 to 1 lets the current repeats run on, and reaching 0 stops them.
    if (aValue > old) {
        FPlayTimesOther = 0;
        SetTimer(FWindow, kTimerOther, kOtherMs);
        PlayOtherCallsSignal();
    } else if (aValue <= 0) {
        KillTimer(FWindow, kTimerOther);
    }
}

void TPlayTelephonyEvents::TickOther()
{
    ++FPlayTimesOther;
    // The signal sounds at once and on three ticks: four times in all.
    if (FPlayTimesOther >= 3)
        KillTimer(FWindow, kTimerOther);
    // A tick that arrives when no call is waiting stays silent.
    if (FOtherCallsCount >= 1)
        PlayOtherCallsSignal();
}

void TPlayTelephonyEvents::PlayOtherCallsSignal()
{
    ++FOtherCallsSignals;
    TWaveFormat format;
    FillPCMWaveFormat(format);
    // A name that finds no device falls back to -1, the default device. If the device does not
    // open, PlayBuffer raises OnPlayDone and the new player is removed like a finished one.
    AddPlayer()->PlayBuffer(FindWaveOutDevice(Device, -1), format, OtherCallsSignal());
}
