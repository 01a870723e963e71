/*
 * Keeps one user's session online over the connections of TClientContainer. TIPMCClient turns
 * requests into jobs and queues them; TOnlineClient holds the wished status in FStrStatus and the
 * progress in the set FState. A status set with SetStrStatus leads to Connect, then a status
 * message once the connection has reported in, and OnZUDSentEvent decides from its answer whether
 * the session is online. Losses lead through DoPrepareOffline and ScheduleReconnect to
 * OnReconnectTimer, which sends the status again while FStrStatus is not empty. Incoming messages
 * go to subscribers, then hooks, then the base class. The free functions at the end share one
 * counted session kept in TSessionServices.
 */
#include "TCPClient/OnlineClient.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/TextEncoding.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/PresenceTime.h"
#include "TCPClient/SessionServices.h"
#include "platform/InternetState.h"
#include "platform/Messages.h"

#include <QTimer>

#include <algorithm>

namespace {

// The session of the installed services; nullptr when there is none (or no services).
TOnlineClient *CurrentSession()
{
    TSessionServices *services = TSessionServices::Current();
    return services ? services->OnlineClient.get() : nullptr;
}

QString BoolText(bool aValue)
{
    return aValue ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

// ---------------------------------------------------------------- TInternetCheck

TInternetCheck::TInternetCheck() : FTimer(std::make_unique<QTimer>())
{
    // Checked every 3 seconds, but only between SetActive(true) and SetActive(false); the
    // constructor does not start the timer.
    FTimer->setInterval(3000);
    QObject::connect(FTimer.get(), &QTimer::timeout, [this] { OnTimer(); });
}

TInternetCheck::~TInternetCheck() = default;

// Switching on is a request, not a promise: it does nothing when the check already runs or when
// the machine does not report itself cut off. Switching off may be repeated freely, as
// OnReconnectTimer does.
void TInternetCheck::SetActive(bool aValue)
{
    if (aValue) {
        if (FActive)
            return;
        // Only a machine that knows it is cut off waits for the network; when it cannot
        // tell, or is connected, the ordinary reconnect timer does the work.
        if (InternetGetConnectedState() != isNotConnected)
            return;
        FActive = true;
        FTimer->start();
    } else {
        FActive = false;
        FTimer->stop();
    }
}

// Waits for a definite "connected"; a state that cannot be told keeps the timer running. The check
// is switched off before the callback, so that a callback which ends in a new loss can switch it
// on again.
void TInternetCheck::OnTimer()
{
    if (InternetGetConnectedState() != isConnected)
        return;
    SetActive(false);
    if (OnInternetState)
        OnInternetState();
}

// ---------------------------------------------------------------- TIPMCClient

TIPMCClient::TIPMCClient(TComponent *aOwner) : TClientContainer(aOwner) {}

// With a group the job is only added to that group and the answer is true at once; nothing is
// queued here, so true does not mean that the job is on its way. Without a group the answer is
// that of AddJob.
bool TIPMCClient::QueueOrGroup(const TIdJobPtr &aJob, TGroupOfJobs *aGroupOfJobs)
{
    if (aGroupOfJobs) {
        aGroupOfJobs->AddJob(aJob);
        return true;
    }
    return AddJob(aJob);
}

// Builds the job, with the text as UTF-8 with a byte order mark, and queues it. An empty
// aOnJobDone is replaced by the client's OnZUDSent. An exception while building or queueing is
// logged and becomes false, so callers need to test only the result.
bool TIPMCClient::SendZUD(Cardinal aSerID, Cardinal aNumID, Cardinal aUserID, Cardinal aMsgType, const QString &AData,
                          Cardinal aTTL, TJobNotifyEvent aOnJobDone, const QString &aDescription)
{
    try {
        auto job = std::make_shared<TSIPMJob>(aOnJobDone ? std::move(aOnJobDone) : OnZUDSent, aSerID, aNumID, aMsgType,
                                              aUserID, StringToUtf8WithBOM(AData), aTTL);
        job->Description = aDescription;
        return AddJob(job);
    } catch (...) {
        LogException(QStringLiteral("TIPMCClient.SendZUD except "), std::current_exception());
        return false;
    }
}

// Works as SendZUD does, but the content is sent as the caller's bytes without conversion, and the
// handler used in place of an empty one is OnShortMsgSent.
bool TIPMCClient::SendShortMsg(Cardinal aLocSer, Cardinal aLocNum, Cardinal aMsgType, const QByteArray &aBuf,
                               TJobNotifyEvent aOnJobDone, Cardinal aTTL)
{
    try {
        auto job = std::make_shared<TSendShortMsgJob>(aOnJobDone ? std::move(aOnJobDone) : OnShortMsgSent, aLocSer,
                                                      aLocNum, aMsgType, aTTL, aBuf);
        return AddJob(job);
    } catch (...) {
        LogException(QStringLiteral("TIPMCClient.SendShortMsg except "), std::current_exception());
        return false;
    }
}

// One object per job; SendSubscrOnlineObjs takes several in a buffer prepared by the caller. Both
// fall back to OnZUDSent, not to a handler of their own.
bool TIPMCClient::SendSubscrOnlineObj(Byte aCmd, Cardinal aLocSerID, Cardinal aLocNumID, Cardinal aMsgType,
                                      Cardinal aObjID, TJobNotifyEvent aOnJobDone, const QString &aDescription)
{
    try {
        auto job = std::make_shared<TSScrOnlineObj>(aOnJobDone ? std::move(aOnJobDone) : OnZUDSent, aCmd, aLocSerID,
                                                    aLocNumID, aMsgType, aObjID);
        job->Description = aDescription;
        return AddJob(job);
    } catch (...) {
        LogException(QStringLiteral("TIPMCClient.SendSubscrOnlineObj except "), std::current_exception());
        return false;
    }
}

bool TIPMCClient::SendSubscrOnlineObjs(Byte aCmd, Cardinal aLocSerID, Cardinal aLocNumID, const QByteArray &aBuf,
                                       TJobNotifyEvent aOnJobDone, const QString &aDescription)
{
    try {
        auto job = std::make_shared<TSScrOnlineObjs>(aOnJobDone ? std::move(aOnJobDone) : OnZUDSent, aCmd, aLocSerID,
                                                     aLocNumID, aBuf);
        job->Description = aDescription;
        return AddJob(job);
    } catch (...) {
        LogException(QStringLiteral("TIPMCClient.SendSubscrOnlineObjs except "), std::current_exception());
        return false;
    }
}

// Asks for messages starting from a time. Only aNoMoreShort has a fallback, OnNoMoreShort; an
// empty aOnProcessRcving is passed on empty.
bool TIPMCClient::GetShortMsgByTime(Cardinal aMsgType, Cardinal aStartTime, TNotifyCallBackEvent aNoMoreShort,
                                    Cardinal aLocID, TJobNotifyEvent aOnProcessRcving, const QString &aDescription,
                                    TGroupOfJobs *aGroupOfJobs)
{
    try {
        auto job = std::make_shared<TShortMsgJobTime>(aNoMoreShort ? std::move(aNoMoreShort) : OnNoMoreShort,
                                                      std::move(aOnProcessRcving), aMsgType, aStartTime);
        // The fields are filled before the job is handed over, because once queued it may already
        // be in work.
        job->Description = aDescription;
        job->LocID = aLocID;
        return QueueOrGroup(job, aGroupOfJobs);
    } catch (...) {
        LogException(QStringLiteral("TIPMCClient.GetShortMsgByTime except "), std::current_exception());
        return false;
    }
}

// Asks for messages after known ids. aBuf has the form that TMsgsIDStorage::GetMaxInfoStr builds,
// 8 bytes per stored server id, so two stored rows give 16 bytes; it goes into the job as it is.
bool TIPMCClient::GetShortMsgByNumb(Cardinal aMsgType, const QByteArray &aBuf, TNotifyCallBackEvent aNoMoreShort,
                                    Cardinal aLocID, TJobNotifyEvent aOnProcessRcving, const QString &aDescription,
                                    TGroupOfJobs *aGroupOfJobs)
{
    try {
        auto job = std::make_shared<TShortMsgJobNumb>(aNoMoreShort ? std::move(aNoMoreShort) : OnNoMoreShort,
                                                      std::move(aOnProcessRcving), aMsgType, aBuf);
        job->Description = aDescription;
        job->LocID = aLocID;
        return QueueOrGroup(job, aGroupOfJobs);
    } catch (...) {
        LogException(QStringLiteral("TIPMCClient.GetShortMsgByNumb except "), std::current_exception());
        return false;
    }
}

// Joins both limits, the ids in aBuf and the earliest time aMinTime. Unlike the two requests above
// it takes no group and goes straight to the queue.
bool TIPMCClient::GetShortMsgByNumbAndMinTime(Cardinal aMsgType, Cardinal aMinTime, const QByteArray &aBuf,
                                              TNotifyCallBackEvent aNoMoreShort, Cardinal aLocID,
                                              TJobNotifyEvent aOnProcessRcving, const QString &aDescription)
{
    try {
        auto job = std::make_shared<TShortMsgJobNumbAndMinTime>(aNoMoreShort ? std::move(aNoMoreShort) : OnNoMoreShort,
                                                                std::move(aOnProcessRcving), aMsgType, aMinTime, aBuf);
        job->Description = aDescription;
        job->LocID = aLocID;
        return AddJob(job);
    } catch (...) {
        LogException(QStringLiteral("TIPMCClient.GetShortMsgByNumbAndMinTime except "), std::current_exception());
        return false;
    }
}

// Uses the same job class as GetShortMsgByTime; what makes it a history request is the command set
// afterwards.
bool TIPMCClient::GetHistoryByTime(Cardinal aMsgType, Cardinal aStartTime, TNotifyCallBackEvent aNoMoreShort,
                                   Cardinal aLocID, TJobNotifyEvent aOnProcessRcving, const QString &aDescription,
                                   TGroupOfJobs *aGroupOfJobs, TAsyncNotifyEvent aAsyncOnJobDone)
{
    try {
        auto job = std::make_shared<TShortMsgJobTime>(aNoMoreShort ? std::move(aNoMoreShort) : OnNoMoreShort,
                                                      std::move(aOnProcessRcving), aMsgType, aStartTime);
        // Replaces the command the constructor chose. It has to happen before QueueOrGroup, or the
        // job could go out as an ordinary request for short messages.
        job->SetJobCmd(cmdGetHistoryByTime);
        job->Description = aDescription;
        job->LocID = aLocID;
        job->OnAsyncJobDone = std::move(aAsyncOnJobDone);
        return QueueOrGroup(job, aGroupOfJobs);
    } catch (...) {
        LogException(QStringLiteral("TIPMCClient.GetHistoryByTime except "), std::current_exception());
        return false;
    }
}

// The history form of GetShortMsgByNumb: same job and same buffer, another command, and an
// additional asynchronous notice through OnAsyncJobDone.
bool TIPMCClient::GetHistoryByNumb(Cardinal aMsgType, const QByteArray &aBuf, TNotifyCallBackEvent aNoMoreShort,
                                   Cardinal aLocID, TJobNotifyEvent aOnProcessRcving, const QString &aDescription,
                                   TAsyncNotifyEvent aAsyncOnJobDone)
{
    try {
        auto job = std::make_shared<TShortMsgJobNumb>(aNoMoreShort ? std::move(aNoMoreShort) : OnNoMoreShort,
                                                      std::move(aOnProcessRcving), aMsgType, aBuf);
        job->SetJobCmd(cmdGetHistoryN);
        job->Description = aDescription;
        job->LocID = aLocID;
        job->OnAsyncJobDone = std::move(aAsyncOnJobDone);
        return AddJob(job);
    } catch (...) {
        LogException(QStringLiteral("TIPMCClient.GetHistoryByNumb except "), std::current_exception());
        return false;
    }
}

bool TIPMCClient::GetHistoryByNumbAndMinTime(Cardinal aMsgType, Cardinal aMinTime, const QByteArray &aBuf,
                                             TNotifyCallBackEvent aNoMoreShort, Cardinal aLocID,
                                             TJobNotifyEvent aOnProcessRcving, const QString &aDescription,
                                             TAsyncNotifyEvent aAsyncOnJobDone)
{
    try {
        auto job = std::make_shared<TShortMsgJobNumbAndMinTime>(aNoMoreShort ? std::move(aNoMoreShort) : OnNoMoreShort,
                                                                std::move(aOnProcessRcving), aMsgType, aMinTime, aBuf);
        // The job class is shared with GetShortMsgByNumbAndMinTime, so without this line the
        // request would ask for short messages instead of history.
        job->SetJobCmd(cmdGETHISTORYN3);
        job->Description = aDescription;
        job->LocID = aLocID;
        job->OnAsyncJobDone = std::move(aAsyncOnJobDone);
        return AddJob(job);
    } catch (...) {
        LogException(QStringLiteral("TIPMCClient.GetHistoryByNumbAndMinTime except "), std::current_exception());
        return false;
    }
}

// ---------------------------------------------------------------- TOnlineClient

TOnlineClient::TOnlineClient(TComponent *aOwner)
    : TIPMCClient(aOwner), FReconnectTimer(std::make_unique<QTimer>()),
      FReconnectInternetCheck(std::make_unique<TInternetCheck>()), FTimerSubscribeScrListDelay(std::make_unique<QTimer>())
{
    // A starting value only: ScheduleReconnect sets the interval anew each time before it starts
    // the timer.
    FReconnectTimer->setInterval(60000);
    QObject::connect(FReconnectTimer.get(), &QTimer::timeout, [this] { OnReconnectTimer(); });
    FTimerSubscribeScrListDelay->setInterval(SubscribeDelayMs);
    QObject::connect(FTimerSubscribeScrListDelay.get(), &QTimer::timeout, [this] { OnSubscribeDelayTimer(); });
    // The return of the network runs the same code as the reconnect timer, so an attempt is made
    // at once instead of after the rest of the delay.
    FReconnectInternetCheck->OnInternetState = [this] { OnReconnectTimer(); };
}

TOnlineClient::~TOnlineClient()
{
    // Makes DoPrepareOffline skip its messages and the subscribers' notice should the stopping
    // below still lead there.
    FDestroyingSession = true;
    // No connection thread may call into this object while it is taken apart, nor into
    // the log's receiver, which may be gone before the session.
    SetOnLogEvent(nullptr);
    StopClients();
    // The check goes before the timer because its callback leads to OnReconnectTimer. Code that
    // may still run afterwards tests these pointers, as ScheduleReconnect does.
    FReconnectInternetCheck.reset();
    FReconnectTimer.reset();
    FTimerSubscribeScrListDelay.reset();
    // Each hook with a handler is called a last time with a null job, the sign that the session
    // ends; a hook must therefore test the job before using it. An exception from one hook is
    // logged and the next is still called.
    for (const auto &hook : FHookRIPMList) {
        try {
            bool freeOnFinish = true;
            bool done = true;
            if (hook->OnRIPMRcvHandler())
                hook->OnRIPMRcvHandler()(nullptr, freeOnFinish, done);
        } catch (...) {
            LogException(QStringLiteral("TOnlineClient.Destroy"), std::current_exception());
        }
    }
    FHookRIPMList.clear();
    FSubscribeList.Clear();
    OnZUDSent = nullptr;
}

void TOnlineClient::PostBus(UINT aMsg, WPARAM aWParam, LPARAM aLParam)
{
    PostKYTMessage(aMsg, aWParam, aLParam, true);
}

// Posts the change only when the set really differs. Code that assigns FState directly, as the
// status methods do, posts RM_KYTCENTER_STATE_CHANGED itself when its steps are complete.
void TOnlineClient::SetState(TOnlineClientStates aValue)
{
    if (FState == aValue)
        return;
    FState = aValue;
    PostBus(RM_KYTCENTER_STATE_CHANGED, KYTID(), 0);
}

// The status others may see: empty unless online, even while FStrStatus already holds the one
// being connected with.
QString TOnlineClient::StrStatus() const
{
    return FState.Contains(ocsOnline) ? FStrStatus : QString();
}

void TOnlineClient::SetAllowReconnect(bool aValue)
{
    if (FAllowReconnect != aValue)
        FAllowReconnect = aValue;
}

// Takes seconds and stores milliseconds, the unit ScheduleReconnect gives to the timer: 60 is kept
// as 60000. A timer already running keeps its old delay.
void TOnlineClient::SetReconnectTimeOut(Integer aSeconds)
{
    if (aSeconds != ReconnectTimeOut())
        FReconnectTimeOut = aSeconds * 1000;
}

bool TOnlineClient::GetIsOnline()
{
    return FState.Contains(ocsOnline);
}

// The entry point for going online, changing the status and, with an empty text, going offline.
// The value is stored first, and what follows depends on whether the session is online, connecting
// or neither.
void TOnlineClient::SetStrStatus(const QString &Value)
{
    Log(QStringLiteral("TOnlineClient.SetStrStatus value=\"") + Value + QLatin1Char('"'));
    // The same text is dropped only while online or connecting. When offline it goes on, so
    // setting the old status again starts a new attempt.
    if (Value == FStrStatus && (IsOnline() || FState.Contains(ocsConnecting))) {
        Log(QStringLiteral("TOnlineClient.SetStrStatus no set oldvalue is the same"));
        Log(QStringLiteral("TOnlineClient.SetStrStatus needToBeMain=") + BoolText(IsSessionChanged()));
        return;
    }
    FStrStatus = Value;
    // Forgets the last refusal, so RefreshAfterMachineUnlock will not act on an error older than
    // this status.
    FLastErrSender = esNone;
    FLastErrCode = 0;
    if (Value.isEmpty()) {
        Log(QStringLiteral("TOnlineClient.SetStrStatus before disconnect"));
        Disconnect();
        return;
    }
    // While connecting, the text is only stored. SendOnlineStatus reads FStrStatus when it runs,
    // so a status set before the connection is ready is the one that goes out.
    if (FState.Contains(ocsConnecting)) {
        Log(QStringLiteral("TOnlineClient.SetStrStatus no set - connecting in state"));
        return;
    }
    // The mark is set before sending, and both marks are taken back when nothing could be started;
    // otherwise a leftover ocsConnecting would make the next call stop at the test above.
    FState = IsOnline() ? FState + ocsChangingStatus : FState + ocsConnecting;
    if (!SendOnlineStatus())
        FState = FState - ocsChangingStatus - ocsConnecting;
}

// Sends FSendedStrStatus as a message of type 1 addressed to the user's own id, with a lifetime of
// 0. Callers must fill FSendedStrStatus first; OnBeforeStatusSended is told of it before the job
// is built.
bool TOnlineClient::QueueStatus(TJobNotifyEvent aOnJobDone, const QString &aDescription)
{
    if (OnBeforeStatusSended)
        OnBeforeStatusSended(this, FSendedStrStatus);
    return SendZUD(0, 0, KYTID(), 1, FSendedStrStatus, 0, std::move(aOnJobDone), aDescription);
}

// True means that the status is queued or will follow, false that there is nothing to send. Called
// at three stages: without a connection it starts one, with one that has not reported in it waits,
// and after that it queues the message.
bool TOnlineClient::SendOnlineStatus()
{
    if (!ActiveCNClient()) {
        Log(QStringLiteral("TOnlineClient.SendOnlineStatus need connect"));
        // Connecting counts as success: the status goes out later, when the report queued by
        // DoBeforeStartOnlineSession calls this method again.
        Connect();
        return true;
    }
    if (FStrStatus.isEmpty()) {
        Log(QStringLiteral("TOnlineClient.SendOnlineStatus false empty"));
        return false;
    }
    if (KYTID() == KYT_DEFAULT_USER_ID) {
        Log(QStringLiteral("TOnlineClient.SendOnlineStatus false id=defuser"));
        return false;
    }
    // Callers have changed FState directly, so the change is announced here for them.
    PostBus(RM_KYTCENTER_STATE_CHANGED, KYTID(), 0);
    FSendedStrStatus = FStrStatus;
    // A connection exists but its logon has not been reported on the main thread yet. The answer
    // is still true, because DoBeforeStartOnlineSession adds ocsOfflineSent and calls again.
    if (!FState.Contains(ocsOfflineSent) && !FState.Contains(ocsOnline)) {
        Log(QStringLiteral("TOnlineClient.SendOnlineStatus cannot send"));
        return true;
    }
    // The session id is named by its log tag only: it opens web pages.
    const QString description = FStrStatus + QStringLiteral(" timerecv=") + QString::number(GetTimeRecvForServer())
        + QStringLiteral(" session_id=") + WebSessionLogTag(ActiveWebSessionID());
    return QueueStatus([this](const TIdJobPtr &aJob) { OnZUDSentEvent(aJob); }, description);
}

// Sends the current status again without touching FState and without starting a connection by
// itself. No handler is given, so SendZUD falls back to OnZUDSent instead of OnZUDSentEvent.
bool TOnlineClient::UpdateOnlineStatus()
{
    if (FStrStatus.isEmpty()) {
        Log(QStringLiteral("TOnlineClient.UpdateOnlineStatus false empty"));
        return false;
    }
    if (KYTID() == KYT_DEFAULT_USER_ID) {
        Log(QStringLiteral("TOnlineClient.UpdateOnlineStatus false id=defuser"));
        return false;
    }
    FSendedStrStatus = FStrStatus;
    return QueueStatus(nullptr, QString());
}

// Judges the answer to a status message. An error takes the session offline and plans another
// attempt; success makes it online, or offline when the status was emptied meanwhile. At the end
// the keep-alive is set to match and the state is announced.
void TOnlineClient::OnZUDSentEvent(const TIdJobPtr &aJob)
{
    auto job = std::dynamic_pointer_cast<TOnlineJob>(aJob);
    if (!job) {
        PostBus(RM_KYTCENTER_STATE_CHANGED, KYTID(), 0);
        return;
    }
    FLastState = FState;
    const Integer errorCode = job->ErrorCode();
    if (errorCode != 0) {
        // Read before DoPrepareOffline removes ocsOnline, since ScheduleReconnect needs it to
        // choose between RM_CONNECT_LOST and RM_CONNECT_FAILD.
        const bool wasOnline = IsOnline();
        if (wasOnline)
            DoPrepareOffline();
        else
            Log(QStringLiteral("TOnlineClient.OnZUDSentEvent ec<>0 noDoPrepareOffline not IsOnline"));
        // The product keeps just the three named states, then two are added: {ocsConnecting,
        // ocsOfflineSent} becomes {ocsOffline, ocsConnectLost}. Without ocsConnectLost the
        // reconnect timer would find nothing to restore.
        FState = FState * TOnlineClientStates{ocsOffline, ocsDisconnecting, ocsConnectLost} + ocsOffline + ocsConnectLost;
        if (FAllowReconnect) {
            ScheduleReconnect(wasOnline, job->ErrorSender(), FReconnectTimeOut, errorCode);
            if (FReconnectInternetCheck)
                FReconnectInternetCheck->SetActive(true);
        }
    } else {
        const Cardinal localSession = job->LocalSessionId;
        // An answer that belongs to an earlier session, or to none, must not mark the present one
        // online; it is logged and the state stays as it is.
        if (localSession == 0 || localSession != LocalSessionId()) {
            Log(QStringLiteral("TOnlineClient.OnZUDSentEvent !!! errorCode=0 but localsessionid is wrong !!!"));
            return;
        }
        FState = FState - ocsConnecting - ocsReconnecting - ocsConnectLost;
        // DoOnline runs only on the step from not online to online, so a mere change of status
        // does not announce the session or start the subscribers again. Success also ends the
        // count of attempts.
        if (!FStrStatus.isEmpty()) {
            if (!FState.Contains(ocsOnline))
                DoOnline();
            FState = FState + ocsOnline;
            FConnectTriesCount = 0;
            FState = FState - ocsChangingStatus;
        } else {
            // The status was cleared while the message was under way: the success is not taken as
            // going online, and a session still online is wound down.
            FState = FState - ocsChangingStatus;
            if (FState.Contains(ocsOnline)) {
                DoPrepareOffline();
            } else {
                Log(QStringLiteral("TOnlineClient.OnZUDSentEvent ec=0 ss=empty noDoPrepareOffline not ocsOnline"));
                FState = FState + ocsOffline;
            }
        }
        // The text is read back from the job and compared with the wished status and the last
        // queued one. If "A" was queued and SetStrStatus("B") followed while online, both fields
        // hold "B"; the answer for "A" matches neither, and SendOnlineStatus runs for "B".
        const QString sent = Utf8OrAnsiToString(job->Content);
        if (sent == FStrStatus || sent == FSendedStrStatus) {
            PostBus(RM_ONLINE_STATUS_CHANGED, KYTID(), 0);
        } else if (!FStrStatus.isEmpty()) {
            // The status changed while the message was under way: send the current one.
            FState = FState + ocsChangingStatus;
            if (!SendOnlineStatus())
                FState = FState - ocsChangingStatus;
        }
    }
    SetKeepConnectionAlive(errorCode == 0 && !FStrStatus.isEmpty());
    PostBus(RM_KYTCENTER_STATE_CHANGED, KYTID(), 0);
}

// Announces the session and starts the wait before subscribers begin. Stopping and starting again
// counts the delay from the latest call.
void TOnlineClient::DoOnline()
{
    PostBus(RM_KYTCENTER_ONLINE, KYTID(), 0);
    FTimerSubscribeScrListDelay->stop();
    FTimerSubscribeScrListDelay->setInterval(SubscribeDelayMs);
    FTimerSubscribeScrListDelay->start();
}

void TOnlineClient::OnSubscribeDelayTimer()
{
    StartSubscribeScrObj();
}

void TOnlineClient::StartSubscribeScrObj()
{
    // QTimer repeats by default; stopping it here makes it fire once per DoOnline. If the session
    // was lost during the delay, the subscribers are not started.
    if (FTimerSubscribeScrListDelay)
        FTimerSubscribeScrListDelay->stop();
    if (!IsOnline())
        return;
    // A receiver may leave the list while it starts.
    TSessionNotice notice;
    notice.Kind = TSessionNotice::snSessionStarted;
    FSubscribeList.RunGuarded([] { LogException(QStringLiteral("OnlineClient.StartSubscribeScrObj "), std::current_exception()); },
                              notice);
}

// Winds down an online session: state, message, then subscribers. Callers test for online first,
// and ocsOnline is removed here, so a second event about the same loss does not notify the
// subscribers twice.
void TOnlineClient::DoPrepareOffline()
{
    Log(QStringLiteral("OnlineClient.DoPrepareOffline start"));
    int dropCount = 0;
    if (!FDestroyingSession) {
        FLastState = FState;
        // Done before the subscribers are called, so that a subscriber asking IsOnline() gets
        // false. ocsOfflineSent goes too, which keeps SendOnlineStatus from sending until a new
        // connection has reported in.
        FState = FState - ocsOfflineSent - ocsOnline + ocsOffline;
        PostBus(RM_KYTCENTER_OFFLINE, KYTID(), 0);
        TSessionNotice notice;
        notice.Kind = TSessionNotice::snSubscribeDropped;
        // Subscribers are told in reverse order, the latest added first, so one that builds on an
        // earlier one ends before it.
        FSubscribeList.RunReversedGuarded(
            [] {
                Log(QStringLiteral("OnlineClient.DoPrepareOffline OnSubscribeDropped except ")
                    + ExceptionMessage(std::current_exception()));
            },
            notice);
        dropCount = notice.Reached;
    }
    Log(QStringLiteral("OnlineClient.DoPrepareOffline end dropCount=") + QString::number(dropCount));
}

void TOnlineClient::OnClientDisconnected(TIdBaseClient *Sender)
{
    TIPMCClient::OnClientDisconnected(Sender);
    const bool online = IsOnline();
    // Only the end of the last usable connection ends the session; while ActiveCNClient still
    // gives one, the event is just logged.
    if (online && !ActiveCNClient()) {
        // ocsConnectLost is what lets OnReconnectTimer try again, and DoPrepareOffline leaves it
        // in the set. The code passed to ScheduleReconnect is 0, so no RM_CONNECT_LOST is posted
        // from here.
        SetState(FState + ocsConnectLost - ocsConnecting - ocsReconnecting);
        DoPrepareOffline();
        FLastState = FState;
        ScheduleReconnect(true, esNone, LostReconnectDelayMs, 0);
    } else if (online) {
        Log(QStringLiteral("OnlineClient.OnClientDisconnected noDoPrepareOffline -> activeClient exists"));
    } else {
        Log(QStringLiteral("OnlineClient.OnClientDisconnected noDoPrepareOffline -> not online"));
    }
}

// Tells two cases apart when no connection is left: an online session was lost, or an attempt to
// connect failed. They differ in the delay and in the message ScheduleReconnect posts. While
// another attempt is still under way, nothing is scheduled.
void TOnlineClient::DoConnectLostEvent(TIdBaseClient *aClient, TErrorSender aErrSender, Integer aErrCode)
{
    TIPMCClient::DoConnectLostEvent(aClient, aErrSender, aErrCode);
    const bool online = IsOnline();
    const bool noActive = !ActiveCNClient();
    bool connecting = false;
    {
        // The lock is held just to read the flag. The notices below run without it, so receivers
        // may call back into the client.
        std::lock_guard<std::mutex> g(FLock);
        connecting = FConnecting;
    }
    if (online && noActive) {
        SetState(FState + ocsConnectLost - ocsConnecting - ocsReconnecting);
        DoPrepareOffline();
        FLastState = FState;
        ScheduleReconnect(true, aErrSender, LostReconnectDelayMs, aErrCode);
    } else if (!online && noActive && !connecting) {
        SetState(FState + ocsConnectLost - ocsConnecting - ocsReconnecting);
        FLastState = FState;
        ScheduleReconnect(false, aErrSender, FailedReconnectDelayMs, aErrCode);
    } else if (online) {
        Log(QStringLiteral("TOnlineClient.DoConnectLostEvent noDoPrepareOffline activeClient exists"));
    } else {
        Log(QStringLiteral("TOnlineClient.DoConnectLostEvent noDoPrepareOffline not onlie"));
    }
}

// The end of a session asked for through a job. With aForReconnect the status is kept and the
// final state is ocsConnectLost, so a later timer tick can go online again; otherwise the status
// is cleared and the state is ocsOffline.
void TOnlineClient::DoDisconnectedByJob(bool aForReconnect)
{
    FLastState = FState;
    if (!aForReconnect)
        FStrStatus.clear();
    FState = FState + ocsDisconnecting;
    // Remembered before the base class takes the connections down, as the state may change
    // meanwhile.
    const bool wasOnline = IsOnline();
    try {
        TIPMCClient::DoDisconnectedByJob(aForReconnect);
    } catch (...) {
        LogException(QStringLiteral("TOnlineClient.DoDisconnectedByJob"), std::current_exception());
    }
    if (wasOnline)
        DoPrepareOffline();
    else
        Log(QStringLiteral("TOnlineClient.Disconnect noDoPrepareOffline was not online"));
    // Replaces the whole set, which also removes ocsDisconnecting and whatever DoPrepareOffline
    // added.
    SetState(aForReconnect ? TOnlineClientStates{ocsConnectLost} : TOnlineClientStates{ocsOffline});
    SetKeepConnectionAlive(false);
    FDisconnecting = false;
}

// Plans one start of a session after aDelayMs even without ocsConnectLost; the flag opens the
// second branch of OnReconnectTimer. At the tick the session must be offline and FStrStatus not
// empty, or nothing is sent. With code 0 no loss is announced.
void TOnlineClient::StartNewSessionAfter(Integer aDelayMs)
{
    FDisconnectingForStartingNewSessionOneTime = true;
    ScheduleReconnect(true, esNone, aDelayMs, 0);
}

// The user's own way offline. The status is cleared before the connections go down, so a reconnect
// tick during or after this finds no status and does nothing.
void TOnlineClient::Disconnect()
{
    FLastState = FState;
    FStrStatus.clear();
    const bool wasOnline = IsOnline();
    FState = FState + ocsDisconnecting;
    try {
        TIPMCClient::Disconnect();
    } catch (...) {
        LogException(QStringLiteral("TOnlineClient.Disconnect"), std::current_exception());
    }
    if (wasOnline)
        DoPrepareOffline();
    else
        Log(QStringLiteral("TOnlineClient.Disconnect noDoPrepareOffline was not online"));
    SetState(TOnlineClientStates{ocsOffline});
    SetKeepConnectionAlive(false);
}

// Announces and remembers the error, then starts the timer for one attempt. Stopping first means
// that the latest call decides the delay, not the earliest.
void TOnlineClient::ScheduleReconnect(bool aWasOnline, TErrorSender aSender, Integer aInterval, Integer aCode)
{
    if (!FReconnectTimer)
        return;
    FReconnectTimer->stop();
    if (aCode != 0)
        PostBus(aWasOnline ? RM_CONNECT_LOST : RM_CONNECT_FAILD, static_cast<WPARAM>(aSender), static_cast<LPARAM>(aCode));
    // Stored also for a final refusal, because RefreshAfterMachineUnlock later looks at this pair.
    FLastErrSender = aSender;
    FLastErrCode = aCode;
    // The server's final refusals: wrong password, the same id working elsewhere, offline on
    // all devices, no right to go online, a version too old. Trying again cannot help.
    if (aSender == esServer && (aCode == 11 || aCode == 17 || aCode == 44 || aCode == 45 || aCode == 50)) {
        FStrStatus.clear();
        return;
    }
    FReconnectTimer->setInterval(aInterval);
    FReconnectTimer->start();
}

// Reached from the timer and from the network check. The check is switched off first, so the two
// do not both make an attempt for the same loss.
void TOnlineClient::OnReconnectTimer()
{
    if (FReconnectInternetCheck)
        FReconnectInternetCheck->SetActive(false);
    // Without a status there is nothing to go online with: a late tick after a final
    // refusal or a user's disconnect must not connect with the refused password.
    if (!IsOnline() && !FStrStatus.isEmpty()) {
        // A lost connection is restored here and counted as a try; the other branch serves
        // StartNewSessionAfter, is not counted, and keeps its flag when sending fails.
        if (FState.Contains(ocsConnectLost)) {
            FState = FState + ocsReconnecting;
            // Counts up to 255 and stays there.
            if (FConnectTriesCount < 255)
                ++FConnectTriesCount;
            if (!SendOnlineStatus())
                FState = FState - ocsReconnecting;
        } else if (FDisconnectingForStartingNewSessionOneTime) {
            if (SendOnlineStatus())
                FDisconnectingForStartingNewSessionOneTime = false;
        }
    }
    // The timer serves one attempt per ScheduleReconnect; without this it would repeat at the same
    // interval.
    if (FReconnectTimer)
        FReconnectTimer->stop();
}

// Offers an incoming message to the subscribers, then to the hooks, and to the base class if
// neither handled it. A job of another class, or one that comes with aFreeOnFinish already false,
// goes directly to the base class.
void TOnlineClient::DoRIPMRcv(const TIdJobPtr &aJob, bool &aFreeOnFinish)
{
    auto job = std::dynamic_pointer_cast<TRIPMJob>(aJob);
    if (job && aFreeOnFinish) {
        const Cardinal type = job->MsgType;
        LogFmt(QStringLiteral("TOnlineClient.DoRIPMRcv type=%d basetype=%d subtype=%d"),
               {type, GetMsgBaseType(type), job->MsgSubType});
        TSessionNotice notice;
        notice.Kind = TSessionNotice::snMessage;
        // The notice points at this call's own arguments, so a receiver must not keep it; a
        // receiver can clear aFreeOnFinish through it.
        notice.Job = &aJob;
        notice.MsgBaseType = GetMsgBaseType(type);
        notice.MsgSubType = GetMsgSubType(type);
        notice.FreeOnFinish = &aFreeOnFinish;
        FSubscribeList.RunUntil([&] { return notice.Handled; },
                                [] { LogException(QStringLiteral("OnlineClient.DoRIPMRcv "), std::current_exception()); },
                                notice);
        if (notice.Handled)
            return;
        // The size is read anew on each pass and the handler is copied before the call, because a
        // hook may remove itself while it runs.
        for (size_t i = 0; i < FHookRIPMList.size(); ++i) {
            bool handled = false;
            try {
                const TNotifyCallBackDoneEvent handler = FHookRIPMList[i]->OnRIPMRcvHandler();
                if (handler)
                    handler(aJob, aFreeOnFinish, handled);
            } catch (...) {
                LogException(QStringLiteral("TOnlineClient.DoRIPMRcv"), std::current_exception());
            }
            if (handled)
                return;
        }
    }
    TIPMCClient::DoRIPMRcv(aJob, aFreeOnFinish);
}

// Goes online again after the server ended the session with 17 or 44. Returns -2 when online, -1
// when a status is already set, 0 when the last error was another one and 1 when the status was
// set. After a 17, ScheduleReconnect has emptied FStrStatus but kept the error, so the result is
// 1.
Integer TOnlineClient::RefreshAfterMachineUnlock(const QString &aExpectedStatus)
{
    if (IsOnline())
        return -2;
    if (!FStrStatus.isEmpty())
        return -1;
    if (FLastErrSender != esServer || (FLastErrCode != 17 && FLastErrCode != 44))
        return 0;
    FLastErrSender = esNone;
    FLastErrCode = 0;
    SetStrStatus(aExpectedStatus);
    return 1;
}

// Puts a different, non-empty text in place, so that the next SetStrStatus is not dropped as
// unchanged: with "A" online, calling this and then setting "A" sends it again.
void TOnlineClient::DropPrevStrStatus()
{
    FStrStatus = QStringLiteral("NONE");
}

void TOnlineClient::DoClientLoggedOn(TIdBaseClient *aClient)
{
    DoBeforeStartOnlineSession(aClient);
}

void TOnlineClient::DoBeforeStartOnlineSession(TIdBaseClient *aClient)
{
    // In the connection thread: what must run before the status goes out runs here, on
    // this connection; the state itself changes on the main thread.
    if (OnBeforeStartOnlineSession) {
        Log(QStringLiteral("TOnlineClient.SendOnlineStatus OnBeforeStartOnlineSession"));
        OnBeforeStartOnlineSession(this);
    }
    // When the report runs, another connection may have become the active one; the pointer is only
    // compared, not used, so a client already gone does no harm. ocsOfflineSent must be set before
    // SendOnlineStatus, which otherwise holds the status back.
    QueueClientReport(aClient, aClient->AttemptId(), [this, aClient] {
        if (ActiveCNClient() != aClient)
            return;
        FState = FState + ocsOfflineSent;
        SendOnlineStatus();
    });
}

void TOnlineClient::DoAfterStartOnlineSession()
{
    if (!OnAfterStartOnlineSession)
        return;
    Log(QStringLiteral("TOnlineClient.DoAfterStartOnlineSession"));
    OnAfterStartOnlineSession(this);
    Log(QStringLiteral("TOnlineClient.DoAfterStartOnlineSession run"));
}

// ---------------------------------------------------------------- receivers and hooks

void TOnlineSubscriber::Notice(TSessionNotice &aNotice)
{
    // Reached is raised before the receiver is called, so one that throws is counted too;
    // DoPrepareOffline logs this number.
    switch (aNotice.Kind) {
    case TSessionNotice::snSessionStarted:
        ++aNotice.Reached;
        SessionStarted();
        break;
    case TSessionNotice::snSubscribeDropped:
        ++aNotice.Reached;
        OnSubscribeDropped();
        break;
    case TSessionNotice::snMessage:
        // A type the receiver does not want leaves Handled unchanged, and the search goes on to
        // the next receiver.
        if (!GetIsMsgTypeValid(aNotice.MsgBaseType, aNotice.MsgSubType))
            return;
        ++aNotice.Reached;
        RcvRIPM(*aNotice.Job, *aNotice.FreeOnFinish, aNotice.Handled);
        break;
    }
}

// A null or already listed object is ignored, so a subscriber gets each notice once. The list
// holds the object's SessionHandler(), which removal and lookup use too.
void TOnlineClient::AddToSubscribeList(TOnlineSubscriber *aObject)
{
    if (aObject && !IsInSubscribeList(aObject))
        FSubscribeList.Add(aObject->SessionHandler());
}

void TOnlineClient::RemoveFromSubscribeList(TOnlineSubscriber *aObject)
{
    if (aObject)
        FSubscribeList.Remove(aObject->SessionHandler());
}

bool TOnlineClient::IsInSubscribeList(TOnlineSubscriber *aObject) const
{
    return aObject && FSubscribeList.Contains(aObject->SessionHandler());
}

void TOnlineClient::ClearSubscribeList()
{
    FSubscribeList.Clear();
}

// The same key may be hooked more than once, and each call adds an entry at the end; hooks are
// called in that order.
void TOnlineClient::HookRIPMEvent(const void *aKey, const TNotifyCallBackDoneEvent &aOnEvent)
{
    FHookRIPMList.push_back(std::make_unique<THookRipmEvent>(aKey, aOnEvent));
}

// Removes the oldest entry with this key and stops, so each HookRIPMEvent needs its own
// UnHookRIPMEvent. An unknown key changes nothing.
void TOnlineClient::UnHookRIPMEvent(const void *aKey)
{
    for (auto it = FHookRIPMList.begin(); it != FHookRIPMList.end(); ++it) {
        if ((*it)->Key() == aKey) {
            FHookRIPMList.erase(it);
            return;
        }
    }
}

// ---------------------------------------------------------------- the program's session

TOnlineClient *AcquireOnlineClient()
{
    TSessionServices &services = TSessionServices::Required();
    if (!services.OnlineClient)
        services.OnlineClient = std::make_unique<TOnlineClient>(nullptr);
    ++services.OnlineClientRefs;
    return services.OnlineClient.get();
}

void ReleaseOnlineClient()
{
    TSessionServices *services = TSessionServices::Current();
    if (!services)
        return;
    // A release too many, for example after DoneOnlineClient, gives -1; the count is put back to 0
    // so that the next acquisition starts from 1.
    if (--services->OnlineClientRefs <= 0) {
        services->OnlineClient.reset();
        services->OnlineClientRefs = 0;
    }
}

TOnlineClient *OnlineClient()
{
    return CurrentSession();
}

// Destroys the session whatever the count says; pointers obtained from AcquireOnlineClient are
// invalid afterwards.
void DoneOnlineClient()
{
    TSessionServices *services = TSessionServices::Current();
    if (!services)
        return;
    services->OnlineClient.reset();
    services->OnlineClientRefs = 0;
}

bool IsOnline()
{
    TOnlineClient *session = CurrentSession();
    return session && session->IsOnline();
}

// The id 0 stands for no session and does not match, even when the client's own id is 0.
bool IsCurrentLocalSession(Cardinal aId)
{
    TOnlineClient *session = CurrentSession();
    return aId != 0 && session && aId == session->LocalSessionId();
}

bool IsConnectTriesExceeded()
{
    TOnlineClient *session = CurrentSession();
    // OnReconnectTimer counts before it sends, so this turns true with the sixth attempt in a row;
    // a successful status message sets the count back to 0.
    return session && session->ConnectTriesCount() > 5;
}

void ResetConnectTries()
{
    if (TOnlineClient *session = CurrentSession())
        session->SetConnectTriesCount(0);
}

namespace {
// Ends the session through a queued job instead of calling Disconnect directly. False means that
// there is no session or that the job could not be queued.
bool QueueSessionEnd(Integer aReason)
{
    TOnlineClient *session = CurrentSession();
    if (!session)
        return false;
    try {
        auto job = std::make_shared<TIdDisconnectJob>();
        job->DisconnectCode = aReason;
        return session->AddJob(job);
    } catch (...) {
        LogException(QStringLiteral("QueueDisconnectOffline except "), std::current_exception());
        return false;
    }
}
} // namespace

bool QueueDisconnectOffline()
{
    return QueueSessionEnd(3);
}

bool QueueDisconnectAllOffline()
{
    // The same number is among the server codes after which ScheduleReconnect gives up.
    return QueueSessionEnd(44);
}

Cardinal GetWebSessionID()
{
    TOnlineClient *session = CurrentSession();
    TIdBaseClient *active = session ? session->ActiveCNClient() : nullptr;
    return active ? active->WebSessionID() : 0;
}

Cardinal GetMainSessionID()
{
    TOnlineClient *session = CurrentSession();
    TIdBaseClient *active = session ? session->ActiveCNClient() : nullptr;
    return active ? active->MainSessionID() : 0;
}

// Makes the present web session the main one, the mark that IsSessionChanged and IsSameSession
// compare with. It is kept in the active connection, so without one nothing is stored.
void StoreMainSessionID()
{
    TOnlineClient *session = CurrentSession();
    if (TIdBaseClient *active = session ? session->ActiveCNClient() : nullptr)
        active->SetMainSessionID(active->WebSessionID());
}

// Not the opposite of IsSameSession: with no main session stored both are true. Main 5 and web 5
// give false here and true there; main 5 and web 7 give true here and false there.
bool IsSessionChanged()
{
    const Cardinal main = GetMainSessionID();
    return main == 0 || main != GetWebSessionID();
}

bool IsSameSession()
{
    const Cardinal main = GetMainSessionID();
    return main == 0 || main == GetWebSessionID();
}

// The same code means different things from different senders, so aSender picks the table. An
// unlisted sender such as esNone, or an exception during the lookup, gives an empty text.
QString GetClientErrorText(Integer aSender, Integer aCode)
{
    try {
        switch (aSender) {
        case esClient:
            return GetSocketErrorText(aCode);
        case esProxy:
            return GetSocksErrorText(aCode);
        case esUser:
            return GetUserErrorText(aCode);
        case esServer:
            return GetServerErrorText(aCode);
        default:
            return QString();
        }
    } catch (...) {
        return QString();
    }
}
