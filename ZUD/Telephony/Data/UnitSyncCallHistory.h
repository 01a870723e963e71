#pragma once
// The list of phone calls (SIPCALLS) kept in step between the user's machines: additions,
// deletions and "clear all" made here go out as a small change list in a private message
// to the user's own id, 30 s after the last change; change lists read back from the
// server's history, or pushed while both machines are online, are applied here.
//
// Threads: sending, the timer and the confirmation run on the main thread; the history
// receipt is applied in the uploader thread. Both hold the history database's lock around
// their statements, so they never interleave.
#include "TCPClient/JobEvents.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Catalog/UserSyncCarrier.h"
#include "platform/MainThread.h"

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QTimer;
class TADOSimpleBridge;
class TOnlineClient;

class TSyncCallHistory : public THistoryDBOwner, public TUserSyncRider
{
public:
    // aComments, the comments synchroniser that carries both, gives the session; may be
    // nullptr (then nothing is sent or read).
    explicit TSyncCallHistory(TUserSyncCarrier *aComments = nullptr);
    ~TSyncCallHistory() override;
    TSyncCallHistory(const TSyncCallHistory &) = delete;
    TSyncCallHistory &operator=(const TSyncCallHistory &) = delete;

    static constexpr qint64 kSendDelayMs = 30000;

    TADOSimpleBridge *Bridge() const { return FBridge.load(); }
    void SetBridge(TADOSimpleBridge *aValue) override;
    void SetHistoryBridge(TADOSimpleBridge *aBridge) override { SetBridge(aBridge); }
    TOnlineClient *OnlineClient() const;

    void Changed();
    void Flush();
    void StartSession() override;
    void EndSession() override;
    void SendCallHistory();
    // The debounce tick: sends once the clock has passed 30 s after the last change. A
    // real timer calls it every second; tests call it after moving the clock.
    void CheckSendTimer();
    void OnSendTimer();
    void OnZUDSent(const TIdJobPtr &aJob);
    // The uploader thread's step for the history request (public for tests).
    void ProcessCallHistoryJob(const TIdJobPtr &aJob, const TGetBooleanProc &aGetIsTerminated);
    // A change list pushed by the server while online (main thread).
    void ProcessPushedMsg(Cardinal aSerID, Cardinal aNumID, const QByteArray &aContent, Cardinal aSender,
                          Cardinal aTTL, Cardinal aTime) override;
    void SessionGone() override { FOnlineState = cosOffline; }

    // Applies a change list (under the history lock).
    void ApplyCallHistoryText(const QString &aText);
    static QByteArray BuildCallHistoryMessage(const QString &aChangeList);

    // Milliseconds of a monotonic clock (from this object's making); replaceable in tests.
    std::function<qint64()> Clock;

    TCmOnlineState OnlineState() const { return static_cast<TCmOnlineState>(FOnlineState.load()); }
    Cardinal LastRcvDate() const { return FLastRcvDate.load(); }
    Integer ChangeCount() const { return FChangeCount; }
    bool TimerActive() const { return FDueAt >= 0; }

private:
    void ProcessCallHistoryMsg(Cardinal aSerID, Cardinal aNumID, const QByteArray &aContent, Cardinal aSender,
                               Cardinal aTTL, Cardinal aTime);
    void AddCallRecord(const QString &aData);
    void UpdateLastRcvDate(Cardinal aDate);
    void StartTimer() { FDueAt = Clock() + kSendDelayMs; }
    void StopTimer() { FDueAt = -1; }
    bool IsOpen() const;

    TUserSyncCarrier *FComments;
    std::unique_ptr<QTimer> FSendTimer;
    qint64 FDueAt = -1;
    // The origin of the default clock.
    QElapsedTimer FClockStart;
    std::atomic<int> FOnlineState{cosNone};
    std::atomic<TADOSimpleBridge *> FBridge{nullptr};
    Cardinal FMsgType = CALL_HISTORY_MSG_TYPE;
    std::atomic<Cardinal> FLastRcvDate{0};
    Integer FSendLockCount = 0;
    Integer FChangeCount = 0;
    TLifetime FLifetime;
};

// The process's instance (set by whoever creates it).
// The call history of the installed telephony set (null without one, or before it is made).
TSyncCallHistory *SyncCallHistory();
