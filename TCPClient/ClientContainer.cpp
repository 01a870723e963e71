/*
 * Runs the connect attempts to the configured servers and moves jobs from a waiting list to the
 * elected connection and, once finished or dropped, to the uploader. Each attempt has a number:
 * Connect stores it in FLocalSessionId, SetActiveClient and IsAttemptOver compare against it, and
 * setting it to 0 ends the attempt. FLock guards the active connection, the waiting list and the
 * logon data; FEventLock guards the handlers installed through setters. Jobs are collected under
 * FLock but given their errors after it is released. Delivery runs hold confirmations back until
 * the store has had its chance to commit.
 */
#include "TCPClient/ClientContainer.h"

#include "SDK/Log.h"
#include "TCPClient/SessionServices.h"
#include "TCPClient/UnloadJobThread.h"
#include "platform/Messages.h"

namespace {

// Numbers of connect attempts; the first attempt of the process is 101. They name local
// sessions, which must not meet whichever container or set made them.
std::atomic<Cardinal> gLocalSessionCounter{100}; // static: process-wide (an id of the process)

TSocksVersion SocksVersionOf(const TProxyInfo &aProxy)
{
    // Tested before the type, so a proxy type left over in switched-off settings has no effect.
    if (!aProxy.Enabled)
        return svNoSocks;
    switch (aProxy.ProxyType) {
    case ptSocks4:
        return svSocks4;
    case ptSocks5:
        return svSocks5;
    case ptHTTPS:
        break;
    }
    // The HTTPS proxy is a tunnel that each connection opens itself.
    return svNoSocks;
}

} // namespace

// Returns a copy taken under the set's lock, because SetActiveClient writes the text from a
// connection thread. Without a current session set the result is empty.
QString GetActiveClientInfo()
{
    TSessionServices *set = TSessionServices::Current();
    if (!set)
        return QString();
    std::lock_guard<std::mutex> g(set->ActiveClientInfoLock);
    return set->ActiveClientInfo;
}

TClientContainer::TClientContainer(TComponent *aOwner)
    : TComponent(aOwner), FUploaderThread(std::make_unique<TUnloadJobThread>(this))
{
    // Started in the body, not in the initializer: the uploader is built before the members
    // declared after it, FLifetime among them, and its thread must not meet the container until
    // they exist.
    FUploaderThread->Start();
}

// The order matters. Connection threads hand jobs to the uploader through FinishJob, so they are
// stopped and their clients destroyed before the uploader goes. The lock is taken last because
// stopping the clients can run queued main-thread work that takes it too.
TClientContainer::~TClientContainer()
{
    SetOnLogEvent(nullptr);
    StopClients();
    FCNClients.clear();
    FUploaderThread.reset();
    std::lock_guard<std::mutex> g(FLock);
    FActiveCNClient = nullptr;
    FTempJobList.clear();
}

void TClientContainer::StopClients()
{
    // First the lifetime: the waits below run what the connection threads queued for the
    // main thread, and none of that may reach an object being taken apart. Jobs and connect
    // requests are refused from now on.
    FLifetime.Close();
    // Each client has its own try block, so an exception from one does not leave the threads of
    // the others running.
    for (const auto &client : FCNClients) {
        try {
            client->FreeThread(true);
        } catch (...) {
            LogException(QStringLiteral("ClientContainer.StopClients except "), std::current_exception());
        }
    }
}

// ---------------------------------------------------------------- the server list

TIdBaseClient *TClientContainer::AddClient(const QString &aServerName, const QString &aHost, Integer aPort, bool aActual)
{
    const QString line = SafeFormat(QStringLiteral("AddKYTClient[sn=%s,host=%s:%d]"), {aServerName, aHost, aPort});
    const QString name = aServerName.trimmed();
    const QString host = aHost.trimmed();
    // One of name and host is enough; an entry is refused when both are blank after trimming, when
    // the port is 0 or when it is not marked actual. The caller then gets null.
    if (!aActual || aPort == 0 || (name.isEmpty() && host.isEmpty())) {
        DoLog(QStringLiteral("IGNORE ") + line);
        return nullptr;
    }
    auto client = std::make_unique<TIdBaseClient>(nullptr, this);
    client->SetServerName(name);
    // The name doubles as the address when no host is given: name " srv1 " with an empty host
    // connects to "srv1". The reverse does not hold, a missing name stays empty.
    client->SetHost(host.isEmpty() ? name : host);
    client->SetPort(aPort);
    // Taken before the move, which empties the unique_ptr. The list owns the client; the returned
    // pointer is borrowed and ends with ClearClientList or the container.
    TIdBaseClient *result = client.get();
    FCNClients.push_back(std::move(client));
    DoLog(line);
    return result;
}

void TClientContainer::ClearClientList()
{
    DoLog(QStringLiteral("ClearClientList"));
    // While this is set, Connect returns at once. A job that arrives during the clearing therefore
    // stays in the waiting list and does not start threads on clients about to be destroyed.
    FClearingClients = true;
    try {
        Disconnect();
        // Disconnect returns early when a disconnect is already marked as running, so the active
        // pointer is cleared here as well. It must not outlive the clients destroyed below.
        std::lock_guard<std::mutex> g(FLock);
        ForgetActive();
    } catch (...) {
        LogException(QStringLiteral("ClearClientList.Disconnect except "), std::current_exception());
    }
    try {
        for (const auto &client : FCNClients)
            client->FreeThread(true);
        FCNClients.clear();
    } catch (...) {
        LogException(QStringLiteral("ClearClientList.Clients.Clear except "), std::current_exception());
    }
    // No client of any attempt is left: the next job or status connects to the new list.
    {
        // Connect refuses to start while FConnecting is set. Left true with its clients gone, it
        // would block every later attempt, as no connection would remain to report a failure.
        std::lock_guard<std::mutex> g(FLock);
        FConnecting = false;
    }
    FClearingClients = false;
}

TIdBaseClient *TClientContainer::GetClientByIndex(int Index) const
{
    // An index out of range, negative ones included, gives null. The pointer is borrowed from the
    // list.
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FCNClients[static_cast<size_t>(Index)].get();
}

// ---------------------------------------------------------------- jobs

bool TClientContainer::AddJob(const TIdJobPtr &aJob)
{
    if (!FLifetime.IsOpen() || !aJob)
        return false;
    {
        // The test for an active connection and the push into the waiting list share one lock with
        // the election. Otherwise a connection could win between the two, empty the list, and
        // leave this job waiting with nobody to take it.
        std::lock_guard<std::mutex> g(FLock);
        if (FActiveCNClient) {
            FActiveCNClient->AddJob(aJob);
            return true;
        }
        FTempJobList.push_back(aJob);
    }
    // Connect belongs to the main thread, so other threads post it there, tied to FLifetime. On
    // the main thread it runs before AddJob returns: with no servers configured the job is already
    // dropped with ueNoClients by then, and the result is still true, which means accepted, not
    // sent.
    if (IsMainThread()) {
        Connect();
    } else {
        RunOnMain(FLifetime, [this] { Connect(); });
    }
    return true;
}

void TClientContainer::FinishJob(const TIdJobPtr &aJob)
{
    if (!FUploaderThread)
        return;
    // A connection thread that is ahead of the main thread by a full queue stops here, and
    // with it the reading of the socket: the server waits, nothing is dropped.
    if (!IsMainThread()) {
        // The main thread never waits here: the uploader delivers on that thread, so waiting for
        // room would block the one that makes room. The wait also ends when the container closes
        // or the calling thread is told to terminate, and the job is added even then.
        TThread *current = TThread::CurrentThread();
        FUploaderThread->WaitForRoom([this, current] { return !FLifetime.IsOpen() || (current && current->Terminated()); });
    }
    FUploaderThread->AddJob(aJob);
}

void TClientContainer::DropAllJobs(TErrorSender aErrSender, Integer aErrCode)
{
    // With 0 here IsAttemptOver is true for every connection, so failures and closes reported
    // after the drop are ignored.
    FLocalSessionId = 0;
    DoLog(SafeFormat(QStringLiteral("DropAllJobs started sender=%d err_code=%d"), {static_cast<int>(aErrSender), aErrCode}));
    std::vector<TIdJobPtr> taken;
    TIdJobPtr activeJob;
    QStringList lines;
    {
        // Jobs are only collected under the lock. Logging and the error calls follow after its
        // release, since code they reach may call AddJob, and FLock cannot be taken twice by one
        // thread.
        std::lock_guard<std::mutex> g(FLock);
        if (FActiveCNClient) {
            TIdJobPtr active;
            std::vector<TIdJobPtr> queued;
            FActiveCNClient->TakeAllJobs(active, queued);
            if (active) {
                activeJob = active;
                taken.push_back(active);
                lines << QStringLiteral("Dropped Active");
            }
            lines << QStringLiteral("Dropped ") + QString::number(queued.size()) + QStringLiteral(" Passive");
            // The order is active job, queued jobs, waiting list. With one active and two queued
            // jobs and an empty waiting list, the log shows Active, 2 Passive and 0 Temp, and
            // three jobs go to the uploader.
            taken.insert(taken.end(), queued.begin(), queued.end());
        }
        lines << QStringLiteral("Droped ") + QString::number(FTempJobList.size()) + QStringLiteral(" Temp");
        taken.insert(taken.end(), FTempJobList.begin(), FTempJobList.end());
        FTempJobList.clear();
    }
    for (const QString &line : lines)
        DoLog(line);
    for (const TIdJobPtr &job : taken) {
        // The active job may have been answered already, or its request may be out.
        if (job == activeJob)
            job->DropWithError(aErrSender, aErrCode);
        else
            job->ReceiveError(aErrSender, aErrCode);
    }
    if (FUploaderThread && !taken.empty())
        FUploaderThread->AddJobList(taken);
    DoLog(QStringLiteral("DropAllJobs end"));
}

// ---------------------------------------------------------------- runs of deliveries

void TClientContainer::BeginDeliveryRun()
{
    // Runs nest, and only the outermost opens the store's batch: depth 0 becomes 1 and fires the
    // event, 1 becomes 2 and returns. If the event throws, the depth stays raised, so the matching
    // EndDeliveryRun still pairs up.
    if (FDeliveryRunDepth++ > 0)
        return;
    try {
        OnDeliveryRunBegin();
    } catch (...) {
        LogException(QStringLiteral("TClientContainer.BeginDeliveryRun"), std::current_exception());
    }
}

bool TClientContainer::EndDeliveryRun()
{
    // Only the end that brings the depth from 1 to 0 goes on to commit. Ending an inner run
    // returns true with nothing committed yet, and an end without a begin leaves the depth at 0.
    if (FDeliveryRunDepth <= 0 || --FDeliveryRunDepth > 0)
        return true;
    // Starts as true, so a container whose store leaves the value alone reports success. The
    // handler may set it to false, and an exception from it counts as a lost batch.
    bool stored = true;
    try {
        OnDeliveryRunEnd(stored);
    } catch (...) {
        stored = false;
        LogException(QStringLiteral("TClientContainer.EndDeliveryRun"), std::current_exception());
    }
    std::vector<TEvent<bool>> waiting;
    // Swapped out before the calls, so the loop does not walk a vector that a follower could
    // change. The depth is already 0, so a follower that calls AfterDeliveryRun has its callback
    // run at once.
    waiting.swap(FAfterDeliveryRun);
    // The run's confirmations leave together: one wake of the connection thread and one
    // write for the lot, not one each.
    FGatherConfirmations = true;
    for (const TEvent<bool> &then : waiting) {
        try {
            then(stored);
        } catch (...) {
            LogException(QStringLiteral("TClientContainer.EndDeliveryRun after"), std::current_exception());
        }
    }
    // Cleared before the gathered records are sent, or ConfirmReceived below would only gather
    // them again.
    FGatherConfirmations = false;
    std::vector<TGatheredConfirmation> gathered;
    gathered.swap(FGatheredConfirmations);
    // Joins neighbouring records of the same client and attempt only, which keeps the overall
    // order. For A, A, B, A within one attempt there are three calls: A with two records joined, B
    // with one, A with one.
    for (size_t i = 0; i < gathered.size();) {
        QByteArray records = gathered[i].Record;
        size_t next = i + 1;
        for (; next < gathered.size() && gathered[next].Client == gathered[i].Client
               && gathered[next].Attempt == gathered[i].Attempt;
             ++next)
            records.append(gathered[next].Record);
        ConfirmReceived(gathered[i].Client, gathered[i].Attempt, records);
        i = next;
    }
    return stored;
}

void TClientContainer::AfterDeliveryRun(TEvent<bool> aThen)
{
    // Work queued in an inner run waits for the outermost end, since that is where the commit
    // happens.
    if (FDeliveryRunDepth > 0)
        FAfterDeliveryRun.push_back(std::move(aThen));
    else
        aThen(true);
}

void TClientContainer::ConfirmReceived(TIdBaseClient *aClient, Cardinal aAttempt, const QByteArray &aRecord)
{
    if (FGatherConfirmations) {
        FGatheredConfirmations.push_back({aClient, aAttempt, aRecord});
        return;
    }
    // The connection may be gone from the list since it read the message.
    for (const auto &client : FCNClients) {
        // The pointer is only compared until a match is found in the list, never followed before,
        // because the client may have been destroyed in the meantime. A record whose client is
        // gone is dropped.
        if (client.get() == aClient) {
            client->QueueConfirmation(aAttempt, aRecord);
            return;
        }
    }
}

// ---------------------------------------------------------------- connecting

void TClientContainer::Connect()
{
    if (!FLifetime.IsOpen() || FClearingClients)
        return;
    Cardinal attempt = 0;
    {
        std::lock_guard<std::mutex> g(FLock);
        // Checked and set under one lock, so several queued Connect calls lead to one attempt. The
        // number and FConnecting change together, as SetActiveClient requires both to match.
        if (FConnecting || FActiveCNClient)
            return;
        attempt = ++gLocalSessionCounter;
        FLocalSessionId = attempt;
        FConnecting = true;
    }
    const TProxyInfo proxy = GetProxyInfo();
    // Reset first, so that nothing from the previous attempt's proxy settings survives in a field
    // not assigned below.
    FSocksInfo = TIdSocksInfo();
    FSocksInfo.Version = SocksVersionOf(proxy);
    FSocksInfo.Host = proxy.ProxyHost;
    FSocksInfo.Port = static_cast<quint16>(proxy.ProxyPort);
    FSocksInfo.Authentication = proxy.ProxyUseAuth;
    FSocksInfo.Username = proxy.ProxyUser;
    FSocksInfo.Password = proxy.ProxyPass;

    // The servers that can still win. Each connection's first report of a failure or close takes
    // one off, and DoConnectLostEvent gives up when none is left.
    FConnectingClientCount = Count();
    if (FCNClients.empty()) {
        // Ends the attempt just begun: the count goes from 0 to -1, which passes the test in the
        // base DoConnectLostEvent, so FConnecting is cleared and the waiting jobs get ueNoClients.
        DoConnectLostEvent(nullptr, esUser, ueNoClients);
        return;
    }
    for (const auto &client : FCNClients) {
        {
            // Stopping a thread below can run work queued for the main thread, and that work may
            // end this attempt. The flag is therefore read again before each client.
            std::lock_guard<std::mutex> g(FLock);
            if (!FConnecting)
                break;
        }
        try {
            client->FreeThread(true);
        } catch (...) {
            LogException(QStringLiteral("Connect.Client.FreeThread except "), std::current_exception());
        }
        // The previous thread reads the SOCKS settings while it connects: written only once
        // it has stopped.
        client->SocksInfo = FSocksInfo;
        // The start is left to the second loop, after the old threads have been stopped and the
        // settings written for the whole list.
        client->CreateThread(attempt);
    }
    // Every server is tried at the same time.
    for (const auto &client : FCNClients)
        client->StartThread();
}

void TClientContainer::Disconnect()
{
    // Dropping jobs and closing sockets can lead back here; the nested call leaves the work to the
    // one already running.
    if (FDisconnecting)
        return;
    FLocalSessionId = 0;
    {
        std::lock_guard<std::mutex> g(FLock);
        // Cleared before the sockets are closed, so a greeting read during the loop below can no
        // longer win the election.
        FConnecting = false;
    }
    FDisconnecting = true;
    for (const auto &client : FCNClients) {
        try {
            client->InvalidateAttempt();
            client->DisconnectByUser();
        } catch (...) {
            LogException(QStringLiteral("ClientContainer.Disconnect-DisconnectByUser except "), std::current_exception());
        }
    }
    // The active connection's jobs are dropped before it is forgotten: its sockets' closed
    // events reach the main thread only later, when it is no longer the active one.
    try {
        DropAllJobs(esUser, ueUserAborted);
    } catch (...) {
        LogException(QStringLiteral("ClientContainer.Disconnect-DropAllJobs except "), std::current_exception());
    }
    {
        std::lock_guard<std::mutex> g(FLock);
        ForgetActive();
    }
    FDisconnecting = false;
}

void TClientContainer::DisconnectAndStartNewSession()
{
    if (!Connected() || FDisconnectingForStartingNewSessionOneTime)
        return;
    FDisconnectingForStartingNewSessionOneTime = true;
    auto job = std::make_shared<TIdDisconnectForReconnectJob>();
    job->DisconnectCode = 0;
    AddJob(job);
}

void TClientContainer::SetUser(Cardinal aKYTID, const QByteArray &aPwd)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> g(FLock);
        // The password is replaced even when the id is the same. That alone keeps the connection;
        // the new password is used when a connection next calls GetLogonData.
        FPasswd = aPwd;
        if (aKYTID != FKYTID) {
            FKYTID = aKYTID;
            changed = true;
        }
    }
    FLastErrSender = esNone;
    FLastErrCode = 0;
    // Runs after the lock is released, because Connected and Disconnect both take FLock.
    if (changed && Connected())
        Disconnect();
}

QByteArray TClientContainer::GetSPWDxorSRK()
{
    // Starts as 16 zero bytes, so a short password is padded and a longer one cut. The three bytes
    // 01 02 03 give "010203" followed by 26 zeros, and an empty password gives 32 zeros.
    QByteArray first(16, '\0');
    {
        std::lock_guard<std::mutex> g(FLock);
        for (int i = 0; i < 16 && i < FPasswd.size(); ++i)
            first[i] = FPasswd[i];
    }
    return first.toHex();
}

// ---------------------------------------------------------------- from connection threads

bool TClientContainer::SetActiveClient(TIdBaseClient *aClient)
{
    bool elected = false;
    {
        std::lock_guard<std::mutex> g(FLock);
        // Only a connection of the running attempt can win, and only once.
        if (!FActiveCNClient && FConnecting && FLifetime.IsOpen() && aClient->AttemptId() == FLocalSessionId) {
            FActiveCNClient = aClient;
            FConnecting = false;
            // The waiting jobs move while the lock is still held, so a job passed to AddJob at the
            // same moment reaches this connection after them, not before.
            aClient->AddJobs(FTempJobList);
            FTempJobList.clear();
            elected = true;
        }
    }
    // With two servers in attempt 105, the first to take the lock wins; the second finds an active
    // connection and gets false. So does a late thread of attempt 104.
    if (!elected) {
        DoLog(QStringLiteral("Client RCV Hello message ") + aClient->GetReport());
        return false;
    }
    const QString info = QStringLiteral("УСТАНОВЛЕН АКТИВНЫЙ КЛИЕНТ ") + aClient->GetReport();
    // Kept for GetActiveClientInfo in the session set (a container used alone keeps nothing).
    if (TSessionServices *set = TSessionServices::Current()) {
        // FLock has been released by now, so the two locks are never held together here and no
        // order between them has to be kept.
        std::lock_guard<std::mutex> g(set->ActiveClientInfoLock);
        set->ActiveClientInfo = info;
    }
    DoLog(info);
    return true;
}

// The handler is copied under the lock and called outside it, so it may itself log or change the
// handler. For the same reason SetOnLogEvent does not wait: a call already under way in another
// thread can still finish with the old handler.
void TClientContainer::DoLog(const QString &aMsg)
{
    TNotifyStringEvent handler;
    {
        std::lock_guard<std::mutex> g(FEventLock);
        handler = FOnLog;
    }
    if (handler)
        handler(this, aMsg);
}

bool TClientContainer::HasLog() const
{
    std::lock_guard<std::mutex> g(FEventLock);
    return static_cast<bool>(FOnLog);
}

void TClientContainer::GetLogonData(Cardinal &aUserID, QByteArray &aPwd, Cardinal &aVersion, QString &aServerKeyPin)
{
    // One lock for all four values, so the id and password come from the same SetUser call and are
    // never a mix of two.
    std::lock_guard<std::mutex> g(FLock);
    aUserID = FKYTID;
    aPwd = FPasswd;
    aVersion = FAppVersion;
    aServerKeyPin = FServerKeyPin;
}

void TClientContainer::DoClientLoggedOn(TIdBaseClient *aClient) {}

void TClientContainer::QueueClientReport(TIdBaseClient *aClient, Cardinal aAttempt, std::function<void()> aProc)
{
    // The lambda holds its own reference to the lifetime and does not touch the container before
    // testing it. The wrapped call captures the container's address, so it may run only while the
    // lifetime is open.
    aClient->QueueForAttempt(aAttempt, [alive = FLifetime.Ref(), proc = std::move(aProc)] {
        if (alive.IsOpen())
            proc();
    });
}

void TClientContainer::ReportLogonFailed(TIdBaseClient *aClient, Cardinal aAttempt, TErrorSender aErrSender,
                                         Integer aErrCode)
{
    QueueClientReport(aClient, aAttempt,
                      [this, aClient, aErrSender, aErrCode] { HandleClientFailure(aClient, aErrSender, aErrCode); });
}

void TClientContainer::ReportClientDisconnected(TIdBaseClient *aClient, Cardinal aAttempt)
{
    QueueClientReport(aClient, aAttempt, [this, aClient] { HandleClientDisconnected(aClient); });
}

void TClientContainer::ReportDisconnectedByJob(TIdBaseClient *aClient, Cardinal aAttempt, bool aForReconnect)
{
    QueueClientReport(aClient, aAttempt, [this, aForReconnect] { DoDisconnectedByJob(aForReconnect); });
}

void TClientContainer::ReportStartNewSessionAfter(TIdBaseClient *aClient, Cardinal aAttempt, Integer aDelayMs)
{
    QueueClientReport(aClient, aAttempt, [this, aDelayMs] { StartNewSessionAfter(aDelayMs); });
}

// ---------------------------------------------------------------- main thread, from a connection

bool TClientContainer::IsAttemptOver(TIdBaseClient *aClient) const
{
    // The attempt ended (every server failed, the elected one failed or was lost, the user
    // disconnected): what its other connections report later changes nothing, above all
    // not a final refusal already taken.
    const Cardinal attempt = aClient->AttemptId();
    // Over when the connection has no attempt (0), or when its number differs from the running
    // one: 105 is over once 106 runs. After a disconnect FLocalSessionId is 0, so every
    // connection's attempt is over.
    return attempt == 0 || attempt != FLocalSessionId.load();
}

void TClientContainer::HandleClientFailure(TIdBaseClient *aClient, TErrorSender aErrSender, Integer aErrCode)
{
    // One connection can report both a failure and a close. Counted twice, a single bad server out
    // of two would take the count from 2 to 0 and end the attempt while the other is still
    // connecting.
    if (aClient->FFailureHandled)
        return;
    if (IsAttemptOver(aClient)) {
        aClient->FFailureHandled = true;
        aClient->DoLogMsg(QStringLiteral("failure after the end of its attempt ignored s=") + QString::number(aErrSender)
                          + QStringLiteral(",c=") + QString::number(aErrCode));
        return;
    }
    // Set before the event, so a further report reaching this connection while the event runs is
    // already ignored.
    aClient->FFailureHandled = true;
    DoConnectLostEvent(aClient, aErrSender, aErrCode);
}

void TClientContainer::HandleClientDisconnected(TIdBaseClient *aClient)
{
    // Shares the flag with HandleClientFailure: whichever report comes first decides whether the
    // loss is handled as an error or as a plain close.
    if (aClient->FFailureHandled)
        return;
    if (IsAttemptOver(aClient)) {
        aClient->FFailureHandled = true;
        return;
    }
    aClient->FFailureHandled = true;
    OnClientDisconnected(aClient);
}

void TClientContainer::HandleClientThreadTerminated(TIdBaseClient *aClient)
{
    bool wasActive = false;
    {
        // Compared and cleared under one lock, so another connection that is active by now stays
        // untouched. With no active connection left, the next AddJob asks for a new attempt.
        std::lock_guard<std::mutex> g(FLock);
        if (FActiveCNClient == aClient) {
            ForgetActive();
            wasActive = true;
        }
    }
    if (wasActive)
        aClient->DoLogMsg(QStringLiteral("active client thread terminated"));
}

// ---------------------------------------------------------------- hooks

void TClientContainer::DoRIPMRcv(const TIdJobPtr &aJob, bool &aFreeOnFinish)
{
    if (OnRcvZUD)
        OnRcvZUD(aJob, aFreeOnFinish);
}

void TClientContainer::OnClientDisconnected(TIdBaseClient *Sender)
{
    --FConnectingClientCount;
    bool active = false;
    {
        std::lock_guard<std::mutex> g(FLock);
        // The null test is needed: without it a null Sender would equal a null active pointer and
        // count as the active connection.
        active = Sender && Sender == FActiveCNClient;
    }
    if (!active)
        return;
    // Comes before ForgetActive, since DropAllJobs reaches the connection's own jobs through the
    // active pointer. It takes FLock itself, so the lock is acquired here only afterwards.
    DropAllJobs(esUser, ueUserAborted);
    FDisconnecting = false;
    DoLog(QStringLiteral("Disconnected ") + Sender->GetReport());
    std::lock_guard<std::mutex> g(FLock);
    ForgetActive();
}

void TClientContainer::DoConnectLostEvent(TIdBaseClient *aClient, TErrorSender aErrSender, Integer aErrCode)
{
    QString line = QStringLiteral("ClientContainer.DoConnectLostEvent s=") + QString::number(aErrSender)
        + QStringLiteral(",c=") + QString::number(aErrCode);
    if (aClient)
        line += QStringLiteral(" sender=") + aClient->GetReport();
    Log(line);
    --FConnectingClientCount;
    bool connecting = false;
    TIdBaseClient *active = nullptr;
    {
        std::lock_guard<std::mutex> g(FLock);
        connecting = FConnecting;
        active = FActiveCNClient;
    }
    // While connecting, only the last failure ends the attempt: with three servers the count goes
    // 2, 1, 0 and the jobs get the third error. After the election FConnecting is false, and the
    // second half of the test lets through the active connection's own loss but not that of a
    // server that lost the election.
    if ((!connecting || FConnectingClientCount <= 0) && (!active || active == aClient)) {
        FLocalSessionId = 0;
        {
            std::lock_guard<std::mutex> g(FLock);
            FConnecting = false;
        }
        DropAllJobs(aErrSender, aErrCode);
        std::lock_guard<std::mutex> g(FLock);
        ForgetActive();
    }
}

void TClientContainer::DoDisconnectedByJob(bool aForReconnect)
{
    FDisconnecting = true;
    std::lock_guard<std::mutex> g(FLock);
    ForgetActive();
}

void TClientContainer::StartNewSessionAfter(Integer aDelayMs) {}

// The base answers false even with an active connection; a descendant supplies the real answer.
// Connected is the test that looks at the connection itself.
bool TClientContainer::GetIsOnline()
{
    return false;
}

// The caller must hold FLock; taking it here would lock it twice. This only clears the pointer:
// the client stays in the list and its thread is not stopped.
void TClientContainer::ForgetActive()
{
    FActiveCNClient = nullptr;
}

// ---------------------------------------------------------------- properties

TIdBaseClient *TClientContainer::ActiveCNClient() const
{
    // The lock covers reading the pointer, not the use of the client afterwards. The client lives
    // until the main thread clears the list.
    std::lock_guard<std::mutex> g(FLock);
    return FActiveCNClient;
}

bool TClientContainer::Connected() const
{
    TIdBaseClient *active = ActiveCNClient();
    // Both tests are needed, because the active pointer can remain set after the socket has
    // closed, until the report reaches the main thread.
    return active && active->Connected();
}

Cardinal TClientContainer::KYTID() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FKYTID;
}

Cardinal TClientContainer::AppVersion() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FAppVersion;
}

void TClientContainer::SetAppVersion(Cardinal aValue)
{
    std::lock_guard<std::mutex> g(FLock);
    FAppVersion = aValue;
}

Cardinal TClientContainer::ActiveWebSessionID() const
{
    TIdBaseClient *active = ActiveCNClient();
    return active ? active->WebSessionID() : 0;
}

void TClientContainer::SetServerKeyPin(const QString &aValue)
{
    // Connections receive the pin as a copy from GetLogonData, so a change applies to later copies
    // only.
    std::lock_guard<std::mutex> g(FLock);
    FServerKeyPin = aValue;
}

void TClientContainer::SetOnLogEvent(TNotifyStringEvent aValue)
{
    std::lock_guard<std::mutex> g(FEventLock);
    FOnLog = std::move(aValue);
}

void TClientContainer::SetOnHelloEvent(TNotify3ParamEvent aValue)
{
    std::lock_guard<std::mutex> g(FEventLock);
    FOnHello = std::move(aValue);
}

void TClientContainer::FireHello(Cardinal aParam1, Cardinal aParam2, Cardinal aParam3)
{
    TNotify3ParamEvent handler;
    {
        std::lock_guard<std::mutex> g(FEventLock);
        handler = FOnHello;
    }
    // The sender is the connection's active job, which is none during the logon.
    if (handler)
        handler(nullptr, aParam1, aParam2, aParam3);
}

void TClientContainer::SetOnAsyncBeforeRIPMAnswerSend(TJobNotifyEvent aValue)
{
    std::lock_guard<std::mutex> g(FEventLock);
    FOnAsyncBeforeRIPMAnswerSend = std::move(aValue);
}

void TClientContainer::DoAsyncBeforeRIPMAnswerSend(const TIdJobPtr &aJob)
{
    // Copied and called as in DoLog. The handler runs in the calling thread, so the caller goes on
    // only after it has returned.
    TJobNotifyEvent handler;
    {
        std::lock_guard<std::mutex> g(FEventLock);
        handler = FOnAsyncBeforeRIPMAnswerSend;
    }
    if (handler)
        handler(aJob);
}
