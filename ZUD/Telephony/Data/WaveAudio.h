#pragma once
// Capture and playback of the softphone over the sound devices of platform/AudioDevices.h:
// capture in pieces of a fixed duration (TACMIn on the main thread, TACMInThread handing
// them to a thread of its own), a playback queue (TACMOut), a WAV player (TPlayOneFile), a
// manager that plays a file on a named device or on every device (TPlayManager), and the
// call sounds on top of it (TPlayTelephonyEvents: ring, ring-back, busy and the signal of
// waiting calls, repeated by timers of platform/Messages.h).
#include "platform/AudioDevices.h"
#include "platform/Events.h"
#include "platform/MainThread.h"
#include "platform/Messages.h"
#include "platform/SysUtils.h"
#include "platform/Thread.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class EACMIn : public Exception
{
public:
    using Exception::Exception;
};

class EACMOut : public Exception
{
public:
    using Exception::Exception;
};

// The operation text followed by the meaning of a device error code.
QString ACMErrorText(const QString &aOperation, int aCode);

// The number of the first output (input) device named aName, or aDefault.
int FindWaveOutDevice(const QString &aName, int aDefault);
int FindWaveInDevice(const QString &aName, int aDefault);

// Bytes per capture buffer of aFormat (aDurationMs of sound, at most 1900 bytes).
int WaveBufferSize(const TWaveFormat &aFormat, int aDurationMs);

// Capture on the main thread: OnBufferFull gets every full buffer of BufferSize bytes.
class TACMIn
{
public:
    TACMIn() = default;
    virtual ~TACMIn() { Close(); }
    TACMIn(const TACMIn &) = delete;
    TACMIn &operator=(const TACMIn &) = delete;

    // aDevice: a device number, or a negative one for the default device. Raises EACMIn.
    void Open(const TWaveFormat &aFormat, int aDevice);
    void Close();
    bool Active() const { return FIn != nullptr; }
    // 2..64; only while closed.
    void SetNumBuffers(int aValue);
    int NumBuffers() const { return FNumBuffers; }

    int BufferSize = 100;
    int BufferInSize = 0;
    int Position = 0;
    int DurationMs = 20;
    TEvent<TACMIn *, const QByteArray &> OnBufferFull;

private:
    void Captured(const QByteArray &aData);
    std::unique_ptr<TAudioIn> FIn;
    QByteArray FPending;
    int FNumBuffers = 4;
};

// Capture for a call: buffers are gathered on the main thread and handed to OnBufferFull on
// the object's own thread (at most NumBuffers wait; when the thread falls behind, the oldest
// is dropped, as a device does that runs out of buffers). Opened once; Close (and the
// destructor) ends the thread.
class TACMInThread
{
public:
    TACMInThread();
    ~TACMInThread();
    TACMInThread(const TACMInThread &) = delete;
    TACMInThread &operator=(const TACMInThread &) = delete;

    // Raises EACMIn.
    void Open(const TWaveFormat &aFormat, int aDevice);
    void Close();
    bool Opened() const { return FOpened; }

    int BufferSize = 0;
    int DurationMs = 20;
    int NumBuffers = 4;
    // Runs on the capture thread; the data is valid during the call only.
    TEvent<TACMInThread *, const QByteArray &> OnBufferFull;
    // Buffers dropped because the thread had not taken the earlier ones.
    int Dropped() const;

private:
    class TWorker;
    void Execute(TWorker *aThread);
    TACMIn FCapture;
    // The capture thread's waiter, its own: it hands nothing to the main thread.
    TLifetime FWaiter;
    std::unique_ptr<TWorker> FThread;
    mutable std::mutex FLock;
    std::condition_variable FWork;
    std::deque<QByteArray> FQueue;
    int FDropped = 0;
    bool FOpened = false;
    bool FClosed = false;
};

// The playback queue: Play copies a buffer and queues it on the device; OnBufferPlayed
// follows for each when the device has taken it. Buffers of the common size are kept for
// reuse (at most EmptyBufCount). Play may be called from any thread.
class TACMOut
{
public:
    TACMOut() = default;
    virtual ~TACMOut();
    TACMOut(const TACMOut &) = delete;
    TACMOut &operator=(const TACMOut &) = delete;

    // Raises EACMOut; nothing when already open.
    void Open(const TWaveFormat &aFormat, int aDevice);
    void Close();
    bool Active() const { return FActive; }
    void Play(const char *aBuffer, int aSize);
    int BufferCount() const;
    int SpareCount() const;
    int Device() const { return FDevice; }
    void Lock() { FLock.lock(); }
    void UnLock() { FLock.unlock(); }

    int EmptyBufCount = 4;
    int EmptyBufSize = 0;
    TEvent<TACMOut *, const QByteArray &> OnBufferPlayed;

protected:
    virtual void BufferDone(const QByteArray &aBuffer);
    TLifetime FLifetime;

private:
    void Write(const QByteArray &aBuffer);
    std::unique_ptr<TAudioOut> FOut;
    mutable std::recursive_mutex FLock;
    std::deque<QByteArray> FQueued;
    std::vector<QByteArray> FSpares;
    int FDevice = -1;
    bool FActive = false;
};

// Plays one WAV file (or one PCM buffer) and reports OnPlayDone when the last piece has been
// played or at once when it cannot be played.
class TPlayOneFile : public TACMOut
{
public:
    // When playing already, stops instead.
    void PlayFile(int aDevice, const QString &aFileName);
    // Plays aData in aFormat in one piece.
    void PlayBuffer(int aDevice, const TWaveFormat &aFormat, const QByteArray &aData);
    // The piece size of the last file.
    int PieceSize() const { return FPieceSize; }
    // Why the last file did not play (empty when it did).
    const QString &LastError() const { return FLastError; }
    TEvent<TPlayOneFile *> OnPlayDone;

protected:
    void BufferDone(const QByteArray &aBuffer) override;

private:
    void EndPlaying();
    bool FQueueing = false;
    bool FEnded = false;
    int FPieceSize = 0;
    QString FLastError;
};

// Plays files on a named device or on every device; each player leaves the list when done.
class TPlayManager
{
public:
    TPlayManager() = default;
    virtual ~TPlayManager();
    TPlayManager(const TPlayManager &) = delete;
    TPlayManager &operator=(const TPlayManager &) = delete;

    void PlayFile(const QString &aFileName, const QString &aDevice);
    // Players that have not ended.
    int PlayingCount() const;
    const std::vector<std::unique_ptr<TPlayOneFile>> &Players() const { return FPlayerList; }

protected:
    TPlayOneFile *AddPlayer();
    void CloseAll();
    std::vector<std::unique_ptr<TPlayOneFile>> FPlayerList;
    TLifetime FLifetime;

private:
    void PlayDone(TPlayOneFile *aPlayer);
};

// The call sounds: ring (every 3000 ms on DeviceRing), ring-back (every 3000 ms on Device),
// busy (four times, 800 ms apart, on Device), and the signal of waiting calls (at once and
// three more times 4500 ms apart after each new waiting call). At most one of ring,
// ring-back and busy is on; Mute silences them, not the signal.
class TPlayTelephonyEvents : public TPlayManager
{
public:
    TPlayTelephonyEvents();
    ~TPlayTelephonyEvents() override;

    void Clear();
    bool PlayBusy() const { return FPlayBusy; }
    bool PlayRing() const { return FPlayRing; }
    bool PlayRingBack() const { return FPlayRingBack; }
    void SetPlayBusy(bool aValue);
    void SetPlayRing(bool aValue);
    void SetPlayRingBack(bool aValue);
    int OtherCallsCount() const { return FOtherCallsCount; }
    void SetOtherCallsCount(int aValue);

    bool Mute = false;
    QString RingFileName;
    QString RingBackFileName;
    QString BusyFileName;
    QString Device = kDefaultWaveDevice;
    QString DeviceRing = kDefaultWaveDevice;

    // Times the signal of waiting calls was started (for the settings' test and the tests).
    int OtherCallsSignals() const { return FOtherCallsSignals; }
    int PlayTimes() const { return FPlayTimes; }

    // The signal of waiting calls in the call format: 400 Hz for 200 ms, 100 ms of silence,
    // 400 Hz for 200 ms.
    static QByteArray OtherCallsSignal();

private:
    void Set(bool &aField, bool aValue, UINT aIntervalMs);
    void WndProc(TMessage &aMsg);
    void Tick();
    void TickOther();
    void PlayOtherCallsSignal();

    HWND FWindow = 0;
    int FPlayTimes = 0;
    int FPlayTimesOther = 0;
    int FOtherCallsCount = 0;
    int FOtherCallsSignals = 0;
    bool FPlayBusy = false;
    bool FPlayRing = false;
    bool FPlayRingBack = false;
    bool FTimerOn = false;
};

// A tone of aFrequency Hz, aAmplitude (16-bit), aDurationMs long, in aFormat (16-bit).
QByteArray MakeTone(const TWaveFormat &aFormat, double aFrequency, int aAmplitude, int aDurationMs);
