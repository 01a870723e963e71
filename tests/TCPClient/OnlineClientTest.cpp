// The online session against the test server on loopback: going online by a status, the
// status acknowledgement and its bus messages, received messages routed to receivers and
// hooks, reconnection by the session's delays (the timer's tick is called instead of
// waiting), final refusals, session-ending jobs and the global accessors.
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/SessionServices.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "platform/InternetState.h"

#include "tests/TCPClient/SessionFixture.h"
#include "tools/testproxy/TestProxy.h"
#include "TestWire.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "tests/TCPClient/BusRecorder.h"

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// A session on one test server (not the program's shared one).
class OnlineSession : public ::testing::Test
{
protected:
    // Leaves the session offline with a user and one server to connect to. A test starts the
    // connection by setting a status.
    void SetUp() override
    {
        Server = StartServer();
        Session = std::make_unique<TOnlineClient>(nullptr);
        Log.Attach(*Session);
        AddLoopbackClient(*Session, QStringLiteral("s"), Server->Port());
        Session->SetUser(kSessionUser, kSessionPassword);
    }

    // Setting the status just starts the connect. The wait ends when the session is online, or
    // gives false after ten seconds, so callers wrap this in ASSERT_TRUE.
    bool GoOnline(const QString &aStatus = QStringLiteral("OnLine"))
    {
        Session->SetStrStatus(aStatus);
        return WaitUntil([&] { return Session->IsOnline(); }, 10000);
    }

    // The status texts the server received, in order.
    QStringList StatusesSent(int aSession = 0)
    {
        QStringList result;
        // A status travels as a message of type 1 addressed to the user himself, and both
        // conditions are needed to tell it from other messages.
        for (const TReceivedSIPM &m : Server->Session(aSession)->Received())
            if (m.MsgType == 1 && m.Recipient == kSessionUser)
                result << QString::fromUtf8(m.Content);
        return result;
    }

    TBusRecorder Bus;
    // Outlives the session: its connection threads log until the session has stopped them.
    TLogLines Log;
    // Declared before the session and so destroyed after it: the server is still there while the
    // session closes its connections.
    std::unique_ptr<TKytTestServer> Server;
    std::unique_ptr<TOnlineClient> Session;
};

// Writes its calls to a trace shared by several receivers, so that a test can check the order
// between them. The trace is held by reference and has to outlive the receiver, so the tests
// declare it first.
class TFakeReceiver : public TOnlineSubscriber
{
public:
    TFakeReceiver(Cardinal aSubType, bool aTakes, std::vector<QString> &aTrace, QString aName)
        : FSubType(aSubType), FTakes(aTakes), FTrace(aTrace), FName(std::move(aName))
    {
    }
    // Decides which messages the receiver is offered. The base type is not looked at: a receiver
    // for subtype 5 accepts (5, 9) and one for 77 does not.
    bool GetIsMsgTypeValid(Byte, Cardinal aMsgSubType) override { return aMsgSubType == FSubType; }
    // aHandled false lets the message go on to the next receiver, and true ends its way here.
    void RcvRIPM(const TIdJobPtr &, bool &, bool &aHandled) override
    {
        FTrace.push_back(FName + QStringLiteral(" got"));
        aHandled = FTakes;
    }
    bool SessionStarted() override
    {
        FTrace.push_back(FName + QStringLiteral(" started"));
        return true;
    }
    void OnSubscribeDropped() override { FTrace.push_back(FName + QStringLiteral(" dropped")); }

private:
    Cardinal FSubType;
    bool FTakes;
    std::vector<QString> &FTrace;
    QString FName;
};

} // namespace

TEST_F(OnlineSession, StatusGoesOnlineAndIsAcknowledged)
{
    Session->SetStrStatus(QStringLiteral("OnLine"));
    // Read straight after the call, while the connection is still being made. StrStatus stays
    // empty until the session is online, while CurrStrStatus already gives the status that is
    // wanted.
    EXPECT_TRUE(Session->State().Contains(ocsConnecting));
    EXPECT_EQ(Session->StrStatus(), QString()); // not online yet
    EXPECT_EQ(Session->CurrStrStatus(), QStringLiteral("OnLine"));
    ASSERT_TRUE(WaitUntil([&] { return Session->IsOnline(); }, 10000));

    // ocsOffline stays in the set beside ocsOnline, so finding it there does not mean that the
    // session is down. IsOnline answers that question.
    EXPECT_EQ(Session->State(), (TOnlineClientStates{ocsOffline, ocsOfflineSent, ocsOnline}));
    EXPECT_EQ(Session->StrStatus(), QStringLiteral("OnLine"));
    EXPECT_EQ(StatusesSent(), QStringList{QStringLiteral("OnLine")});
    // The bus messages can arrive after the session is already online, so this one is awaited
    // before the others are counted.
    ASSERT_TRUE(WaitUntil([&] { return Bus.Count(RM_ONLINE_STATUS_CHANGED) == 1; }));
    EXPECT_EQ(Bus.Count(RM_KYTCENTER_ONLINE), 1);
    EXPECT_EQ(Bus.Last(RM_KYTCENTER_ONLINE)->WParam, kSessionUser);
    EXPECT_GE(Bus.Count(RM_KYTCENTER_STATE_CHANGED), 2);
    EXPECT_TRUE(Session->KeepConnectionAlive());
    EXPECT_EQ(Session->ConnectTriesCount(), 0);
    // Going online starts a delay of 20000 ms, and the receivers in the subscription list are
    // started when it ends.
    EXPECT_TRUE(Session->SubscribeDelayTimer()->isActive());
    EXPECT_EQ(Session->SubscribeDelayTimer()->interval(), 20000);
    // A status carries zero local ids, unlike the messages the tests send, which are numbered from
    // 1.
    const TReceivedSIPM status = Server->Session(0)->Received()[0];
    EXPECT_EQ(status.LocSerID, 0u);
    EXPECT_EQ(status.LocNumID, 0u);
    EXPECT_EQ(status.TTL, 0u);

    // The same status again sends nothing.
    Session->SetStrStatus(QStringLiteral("OnLine"));
    // There is no event to wait for when nothing should happen, so time is given for a wrong
    // second status to show up.
    Pump(200);
    EXPECT_EQ(StatusesSent().size(), 1);

    // A new status is sent and acknowledged.
    Session->SetStrStatus(QStringLiteral("AWAY"));
    // The flag stands from the call until the server's acknowledgement, and the session stays
    // online meanwhile.
    EXPECT_TRUE(Session->State().Contains(ocsChangingStatus));
    ASSERT_TRUE(WaitUntil([&] { return !Session->State().Contains(ocsChangingStatus); }));
    EXPECT_EQ(StatusesSent(), (QStringList{QStringLiteral("OnLine"), QStringLiteral("AWAY")}));
    // Changing the status is not a new arrival online, so the count stays at one.
    EXPECT_EQ(Bus.Count(RM_KYTCENTER_ONLINE), 1);

    // After DropPrevStrStatus the same status is sent again.
    Session->DropPrevStrStatus();
    Session->SetStrStatus(QStringLiteral("AWAY"));
    ASSERT_TRUE(WaitUntil([&] { return StatusesSent().size() == 3; }));

    // An empty status ends the session.
    Session->SetStrStatus(QString());
    // Checked without a wait: going offline takes effect inside the call, unlike going online, and
    // clears the flags left from the online time.
    EXPECT_EQ(Session->State(), TOnlineClientStates{ocsOffline});
    EXPECT_FALSE(Session->Connected());
    EXPECT_FALSE(Session->KeepConnectionAlive());
    ASSERT_TRUE(WaitUntil([&] { return Bus.Count(RM_KYTCENTER_OFFLINE) == 1; }));
    // Gives the closing connections time to finish, to show that they do not announce the offline
    // state a second time.
    Pump(200);
    EXPECT_EQ(Bus.Count(RM_KYTCENTER_OFFLINE), 1);
    EXPECT_FALSE(Session->ReconnectTimer()->isActive());
}

TEST_F(OnlineSession, StatusSetWhileConnectingIsTheOneSent)
{
    TFaultPlan slow;
    // The delay keeps the connection unready until both statuses are set. The later one replaces
    // the earlier, which is never sent.
    slow.HelloDelayMs = 300;
    Server->SetFaults(slow);
    Session->SetStrStatus(QStringLiteral("OnLine"));
    Session->SetStrStatus(QStringLiteral("DND"));
    EXPECT_EQ(Session->CurrStrStatus(), QStringLiteral("DND"));
    ASSERT_TRUE(WaitUntil([&] { return Session->IsOnline(); }, 10000));
    EXPECT_EQ(StatusesSent(), QStringList{QStringLiteral("DND")});
}

TEST_F(OnlineSession, ReceivedMessagesGoToReceiversThenHooksThenTheEvent)
{
    std::vector<QString> trace;
    // Receivers are asked in the order they were added. passing stands before taking; the other
    // way round taking would end the message first, and handing it on would go untested.
    TFakeReceiver other(77, true, trace, QStringLiteral("other"));
    TFakeReceiver passing(5, false, trace, QStringLiteral("passing"));
    TFakeReceiver taking(5, true, trace, QStringLiteral("taking"));
    Session->AddToSubscribeList(&other);
    Session->AddToSubscribeList(&passing);
    Session->AddToSubscribeList(&passing); // only once
    Session->AddToSubscribeList(&taking);
    int hookA = 0, hookB = 0, event = 0;
    // The counter's address is the key under which the hook is kept and later removed. aDone false
    // hands the message to the next hook.
    Session->HookRIPMEvent(&hookA, [&](const TIdJobPtr &aJob, bool &, bool &aDone) {
        if (aJob)
            ++hookA;
        aDone = false;
    });
    Session->HookRIPMEvent(&hookB, [&](const TIdJobPtr &aJob, bool &, bool &aDone) {
        if (aJob)
            ++hookB;
        // MakeMsgType(0, 10) is plain 10, so this hook ends messages of that type and lets type 4
        // go on to the event.
        aDone = aJob && std::dynamic_pointer_cast<TRIPMJob>(aJob)->MsgType == MakeMsgType(0, 10);
    });
    QByteArray lastContent;
    Session->OnRcvZUD = [&](const TIdJobPtr &aJob, bool &) {
        ++event;
        lastContent = std::dynamic_pointer_cast<TRIPMJob>(aJob)->Content;
    };
    ASSERT_TRUE(GoOnline());
    auto server = Server->Session(0);

    server->PushMessage(900, 1, 2002, MakeMsgType(5, 9), 0, 0, "catalogue"); // a receiver takes it
    server->PushMessage(900, 2, 2002, MakeMsgType(0, 10), 0, 0, "typing");   // hook B takes it
    server->PushMessage(900, 3, 2002, 4, 0, 0, "hello");                      // nobody: the event
    // The checks that follow rely on the order of the pushes: once the third message has reached
    // the event, the first two have been dealt with.
    ASSERT_TRUE(WaitUntil([&] { return event == 1; }, 10000));
    EXPECT_EQ(lastContent, QByteArray("hello"));
    EXPECT_EQ(trace, (std::vector<QString>{QStringLiteral("passing got"), QStringLiteral("taking got")}));
    // The first message ended at a receiver, so both hooks saw the other two. Hook B ended the
    // second, which leaves one for the event.
    EXPECT_EQ(hookA, 2);
    EXPECT_EQ(hookB, 2);
    // The server gets a confirmation for each of the three, whether a receiver, a hook or just the
    // event had it.
    EXPECT_TRUE(server->WaitFor([](const TTestSession &s) { return s.Confirmed().size() == 3; }));

    // The receivers start when the subscription delay ends, and drop, last first, offline.
    trace.clear();
    Session->OnSubscribeDelayTimer();
    EXPECT_FALSE(Session->SubscribeDelayTimer()->isActive());
    // Removed before the session ends, other gets no drop call, neither here nor when the session
    // goes offline.
    Session->RemoveFromSubscribeList(&other);
    Session->SetStrStatus(QString());
    EXPECT_EQ(trace, (std::vector<QString>{QStringLiteral("other started"), QStringLiteral("passing started"),
                                           QStringLiteral("taking started"), QStringLiteral("taking dropped"),
                                           QStringLiteral("passing dropped")}));

    // A key hooked twice is unhooked once per call.
    Session->HookRIPMEvent(&hookA, nullptr);
    // The first key now has two entries and the second key one.
    EXPECT_EQ(Session->HookCount(), 3);
    Session->UnHookRIPMEvent(&hookA);
    EXPECT_EQ(Session->HookCount(), 2);
    Session->UnHookRIPMEvent(&hookA);
    // Both entries of this key are gone after the second call, so this third one finds nothing and
    // the count stays at 1.
    Session->UnHookRIPMEvent(&hookA);
    EXPECT_EQ(Session->HookCount(), 1);
    // The hooks and the event capture locals of this test by reference, while the session belongs
    // to the fixture and lives longer, so they are taken out before the test returns.
    Session->UnHookRIPMEvent(&hookB);
    Session->OnRcvZUD = nullptr;
    Session->ClearSubscribeList();
}

// A receiver freed while it is still listed is never called again.
TEST_F(OnlineSession, AReceiverFreedWhileListedIsNotCalled)
{
    std::vector<QString> trace;
    TFakeReceiver staying(5, false, trace, QStringLiteral("staying"));
    auto leaving = std::make_unique<TFakeReceiver>(5, true, trace, QStringLiteral("leaving"));
    Session->AddToSubscribeList(leaving.get());
    Session->AddToSubscribeList(&staying);
    ASSERT_TRUE(GoOnline());
    // Freed while online and without a call to RemoveFromSubscribeList. It was first in the list,
    // so the pass over the receivers has to skip it and still reach staying.
    leaving.reset();
    trace.clear();
    Session->OnSubscribeDelayTimer();
    Session->SetStrStatus(QString());
    EXPECT_EQ(trace, (std::vector<QString>{QStringLiteral("staying started"), QStringLiteral("staying dropped")}));
    Session->ClearSubscribeList();
}

TEST_F(OnlineSession, ReconnectsByTheSessionDelaysWithoutLosingOrRepeatingJobs)
{
    ASSERT_TRUE(GoOnline());
    // Kept for the restart: the session's client was set up with this port and would not find a
    // server on another one.
    const quint16 port = Server->Port();

    // The server goes away: offline, lost, and a reconnect in 3000 ms.
    Server->Stop();
    ASSERT_TRUE(WaitUntil([&] { return !Session->IsOnline(); }, 10000));
    ASSERT_TRUE(WaitUntil([&] { return Bus.Count(RM_CONNECT_LOST) == 1; }));
    EXPECT_TRUE(Session->State().Contains(ocsConnectLost));
    EXPECT_EQ(Bus.Count(RM_KYTCENTER_OFFLINE), 1);
    EXPECT_TRUE(Session->ReconnectTimer()->isActive());
    EXPECT_EQ(Session->ReconnectTimer()->interval(), 3000);

    // Messages sent meanwhile start a connect that fails: each comes back once with the error,
    // and the session tries again in 13000 ms.
    TDelivered delivered;
    for (Cardinal i = 1; i <= 3; ++i)
        ASSERT_TRUE(Session->SendZUD(0, i, 2002, 4, QStringLiteral("while away"), 0, delivered.Recorder()));
    ASSERT_TRUE(WaitUntil([&] { return delivered.Jobs.size() == 3; }, 10000));
    for (const TIdJobPtr &job : delivered.Jobs) {
        EXPECT_EQ(job->ErrorSender(), esClient);
        // 10061 is a refused connection, since nothing listens on the port now.
        EXPECT_EQ(job->ErrorCode(), 10061);
    }
    ASSERT_TRUE(WaitUntil([&] { return Bus.Count(RM_CONNECT_FAILD) == 1; }));
    EXPECT_EQ(Session->ReconnectTimer()->interval(), 13000);
    EXPECT_EQ(Bus.Last(RM_CONNECT_FAILD)->WParam, static_cast<WPARAM>(esClient));

    // The server is back; the timer's tick brings the session online again.
    ASSERT_TRUE(Server->Start(port));
    Session->OnReconnectTimer();
    // The tick counts one try and stops the timer. Reaching the online state puts the count back
    // to 0, as checked after the wait.
    EXPECT_EQ(Session->ConnectTriesCount(), 1);
    EXPECT_FALSE(Session->ReconnectTimer()->isActive());
    ASSERT_TRUE(WaitUntil([&] { return Session->IsOnline(); }, 10000));
    EXPECT_EQ(Session->ConnectTriesCount(), 0);
    EXPECT_EQ(Bus.Count(RM_KYTCENTER_ONLINE), 2);

    delivered.Jobs.clear();
    for (Cardinal i = 1; i <= 3; ++i)
        ASSERT_TRUE(Session->SendZUD(0, i, 2002, 4, QStringLiteral("back again"), 0, delivered.Recorder()));
    ASSERT_TRUE(WaitUntil([&] { return delivered.Jobs.size() == 3; }, 10000));
    for (const TIdJobPtr &job : delivered.Jobs)
        EXPECT_EQ(job->ErrorCode(), 0);
    // More time, so that a job delivered twice would show up as a fourth entry.
    Pump(200);
    EXPECT_EQ(delivered.Jobs.size(), 3u);
    int received = 0;
    // The last server session is the one made by the reconnect. Counting type 4 leaves out the
    // status, and 3 instead of 6 shows that the messages failed while away were not sent again.
    for (const TReceivedSIPM &m : Server->Session(Server->SessionCount() - 1)->Received())
        received += m.MsgType == 4;
    EXPECT_EQ(received, 3);
}

TEST_F(OnlineSession, JobsInFlightWhenTheConnectionGoesComeBackOnce)
{
    // The server takes messages and never confirms them.
    Server->SetCommand(kCmdSIPM, [](TTestSession &s) {
        // The message is read out even though it will be dropped, or its bytes would be taken for
        // the next command.
        bool compressed = false;
        const QByteArray buf = s.ReadSized(compressed);
        // The type stands at offset 12. Messages other than type 4 are confirmed as usual, since
        // without an answer to its status the session would not come online.
        if (GetU32(buf, 12) != 4) {
            s.Send(TFrame().Byte(kCmdCIPM).U32(0).U32(0).U32(0).U32(0).U32(7).U32(s.Server().NextNumID()).Data());
            return true;
        }
        return true;
    });
    ASSERT_TRUE(GoOnline());
    TDelivered delivered;
    for (Cardinal i = 1; i <= 4; ++i)
        ASSERT_TRUE(Session->SendZUD(0, i, 2002, 4, QStringLiteral("lost"), 0, delivered.Recorder()));
    // Waits until a job is in hand, so that the stop catches one under way and not just a queue.
    ASSERT_TRUE(WaitUntil([&] { return Session->ActiveCNClient() && Session->ActiveCNClient()->ActiveJob(); }));
    Server->Stop();
    ASSERT_TRUE(WaitUntil([&] { return delivered.Jobs.size() == 4; }, 10000));
    Pump(300);
    EXPECT_EQ(delivered.Jobs.size(), 4u);
    for (const TIdJobPtr &job : delivered.Jobs) {
        EXPECT_EQ(delivered.CountOf(job), 1);
        // No particular code is asked for, because a job under way and one still queued may end
        // with different errors. None may report success.
        EXPECT_NE(job->ErrorCode(), 0);
    }
    // The session had been online, so the short delay of a lost connection applies and not the
    // 13000 ms of a failed connect.
    EXPECT_EQ(Session->ReconnectTimer()->interval(), 3000);
}

// A job with an answer time of its own whose answer the server withholds ends at that time,
// not after the connection's whole read time: its request may have been stored (the result
// is unknown), the job queued behind it ends with the connection (not sent), and the session
// comes back online for what is sent next.
TEST_F(OnlineSession, AWithheldAnswerEndsAtTheJobsOwnTimeNotTheConnections)
{
    TCommandFault hold;
    hold.Cmd = kCmdSIPM;
    hold.Kind = TCommandFaultKind::Hold;
    // The hold is limited to type 4, so the status still gets its answer and the session can come
    // online, both at the start and after the reconnect.
    hold.MsgType = 4;
    Server->AddCommandFault(hold);
    ASSERT_TRUE(GoOnline());
    TDelivered delivered;
    std::vector<std::shared_ptr<TSIPMJob>> jobs;
    for (Cardinal i = 1; i <= 2; ++i) {
        // The jobs are built here and not through SendZUD, because the answer time has to be set
        // before the job is queued.
        jobs.push_back(std::make_shared<TSIPMJob>(delivered.Recorder(), 0, i, 4, 2002, QByteArray("withheld"), 0));
        jobs.back()->AnswerTimeOutMs = 1000;
        ASSERT_TRUE(Session->AddJob(jobs.back()));
    }
    ASSERT_TRUE(WaitUntil([&] { return delivered.Jobs.size() == 2; }, 20000));
    EXPECT_EQ(jobs[0]->ErrorSender(), esUser);
    EXPECT_EQ(jobs[0]->ErrorCode(), ueResultUnknown);
    EXPECT_NE(jobs[1]->ErrorCode(), 0);
    // The second job fails with an error other than ueResultUnknown, so a caller can tell a
    // message that was not sent from one the server may have stored.
    EXPECT_NE(jobs[1]->ErrorCode(), ueResultUnknown);
    int messages = 0;
    for (const TReceivedSIPM &m : Server->Session(0)->Received())
        messages += m.MsgType == 4;
    EXPECT_EQ(messages, 1); // the held one; the one behind it never left
    ASSERT_TRUE(WaitUntil([&] { return Session->IsOnline(); }, 20000));
}

TEST_F(OnlineSession, FinalRefusalsStopTryingOthersRetry)
{
    struct Case
    {
        int32_t Code;
        bool Final;
    };
    // One session goes through all the codes. After a final one the wanted status is empty and the
    // timer is still; after 13 and 35 the status is kept and the timer runs.
    for (const Case &c : {Case{11, true}, Case{17, true}, Case{44, true}, Case{45, true}, Case{50, true},
                          Case{13, false}, Case{35, false}}) {
        SCOPED_TRACE(c.Code);
        TFaultPlan faults;
        faults.LogonErrorCode = c.Code;
        Server->SetFaults(faults);
        // A message left from the pass before would satisfy the wait at once.
        Bus.Messages.clear();
        Session->SetStrStatus(QStringLiteral("OnLine"));
        ASSERT_TRUE(WaitUntil([&] { return Bus.Count(RM_CONNECT_FAILD) == 1; }, 10000));
        EXPECT_EQ(Bus.Last(RM_CONNECT_FAILD)->WParam, static_cast<WPARAM>(esServer));
        // WParam carries the sender and LParam the code, and the session keeps the same pair as
        // its last error.
        EXPECT_EQ(Bus.Last(RM_CONNECT_FAILD)->LParam, c.Code);
        EXPECT_EQ(Session->LastErrSender(), esServer);
        EXPECT_EQ(Session->LastErrCode(), c.Code);
        EXPECT_EQ(Session->ReconnectTimer()->isActive(), !c.Final);
        EXPECT_EQ(Session->CurrStrStatus().isEmpty(), c.Final);
        if (!c.Final) {
            EXPECT_EQ(Session->ReconnectTimer()->interval(), 13000);
        }
        Session->SetStrStatus(QString());
        // Stopped so that a tick from this pass cannot start a connect during the next one.
        Session->ReconnectTimer()->stop();
    }
    // Only the server's own word is final: the same code from elsewhere is retried.
    Session->SetStrStatus(QStringLiteral("OnLine"));
    Session->DoConnectLostEvent(nullptr, esClient, 11);
    EXPECT_TRUE(Session->ReconnectTimer()->isActive());
    EXPECT_EQ(Session->CurrStrStatus(), QStringLiteral("OnLine"));
    Session->SetStrStatus(QString());
}

TEST_F(OnlineSession, ServerEndingWithAFinalReasonStopsTheSession)
{
    ASSERT_TRUE(GoOnline());
    Server->Session(0)->SendEnd(44);
    // The session was online, so the server's final code arrives as a lost connection, not as
    // RM_CONNECT_FAILD, which a refused logon gives.
    ASSERT_TRUE(WaitUntil([&] { return Bus.Count(RM_CONNECT_LOST) == 1; }, 10000));
    EXPECT_EQ(Bus.Last(RM_CONNECT_LOST)->WParam, static_cast<WPARAM>(esServer));
    EXPECT_EQ(Bus.Last(RM_CONNECT_LOST)->LParam, 44);
    EXPECT_FALSE(Session->IsOnline());
    EXPECT_TRUE(Session->CurrStrStatus().isEmpty());
    EXPECT_FALSE(Session->ReconnectTimer()->isActive());

    // Unlocking the machine takes the user back online after 44 (or 17) only.
    EXPECT_EQ(Session->RefreshAfterMachineUnlock(QStringLiteral("OnLine")), 1);
    ASSERT_TRUE(WaitUntil([&] { return Session->IsOnline(); }, 10000));
    // The result is 1 when the session is started again, -2 when it is online already, and 0 when
    // the user went offline by an empty status, because the last end was then not a 44.
    EXPECT_EQ(Session->RefreshAfterMachineUnlock(QStringLiteral("OnLine")), -2);
    Session->SetStrStatus(QString());
    EXPECT_EQ(Session->RefreshAfterMachineUnlock(QStringLiteral("OnLine")), 0);
}

TEST_F(OnlineSession, ConnectTriesCountSaturates)
{
    // The working server is taken out of the list, since reaching it would put the count back to
    // 0.
    Session->ClearClientList();
    AddLoopbackClient(*Session, QStringLiteral("dead"), DeadPort());
    Session->SetStrStatus(QStringLiteral("OnLine"));
    // By then the first connect has failed, and the ticks that follow act on a session waiting to
    // reconnect.
    ASSERT_TRUE(WaitUntil([&] { return Session->State().Contains(ocsConnectLost); }, 10000));
    Session->SetConnectTriesCount(250);
    for (int i = 0; i < 10; ++i)
        Session->OnReconnectTimer();
    // 250 + 10 would be 260, but the count stops at 255. Wrapping at 256 would give 4, and the
    // limit on tries would seem not to be reached.
    EXPECT_EQ(Session->ConnectTriesCount(), 255);
    Session->SetStrStatus(QString());
}

TEST_F(OnlineSession, ReconnectTimeOutIsSetInSeconds)
{
    EXPECT_EQ(Session->ReconnectTimeOut(), 60);
    Session->SetReconnectTimeOut(60);
    EXPECT_EQ(Session->ReconnectTimeOut(), 60);
    Session->SetReconnectTimeOut(90);
    EXPECT_EQ(Session->ReconnectTimeOut(), 90);
}

TEST_F(OnlineSession, StaleAcknowledgementChangesNothing)
{
    ASSERT_TRUE(GoOnline());
    // Lets what is left over from going online arrive, so that it is not taken for an effect of
    // the stale jobs.
    Pump(100);
    const TOnlineClientStates before = Session->State();
    Bus.Messages.clear();
    // Shaped like an acknowledged status, type 1 to the user himself. The session number alone is
    // wrong, first 0 and then one above the current, so a match has to be exact.
    auto stale = std::make_shared<TSIPMJob>(nullptr, 0, 0, 1, kSessionUser, QByteArray("NA"), 0);
    stale->LocalSessionId = 0;
    Session->OnZUDSentEvent(stale);
    stale->LocalSessionId = Session->LocalSessionId() + 1;
    Session->OnZUDSentEvent(stale);
    Pump(100);
    EXPECT_EQ(Session->State(), before);
    EXPECT_TRUE(Bus.Messages.empty());
}

TEST(OnlineClientGlobals, SessionEndingJobsByReason)
{
    // The services have to exist before a session can be acquired; without them
    // AcquireOnlineClient throws.
    TSessionServices services;
    auto server = StartServer();
    struct Case
    {
        const char *Name;
        std::function<bool()> Queue;
        int32_t Reason;
        bool NewSession;
    };
    // Queue is called later, once the pass has acquired its session. The lambda therefore asks for
    // OnlineClient at the time of the call, not when the table is built.
    const Case cases[] = {
        {"offline", QueueDisconnectOffline, 3, false},
        {"offline everywhere", QueueDisconnectAllOffline, 44, false},
        {"new session", [] { OnlineClient()->DisconnectAndStartNewSession(); return true; }, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TBusRecorder bus;
        TOnlineClient *session = AcquireOnlineClient();
        AddLoopbackClient(*session, QStringLiteral("s"), server->Port());
        session->SetUser(kSessionUser, kSessionPassword);
        session->SetStrStatus(QStringLiteral("OnLine"));
        ASSERT_TRUE(WaitUntil([&] { return IsOnline(); }, 10000));
        // One server serves all the passes, so the session to look at is found by the count and
        // not by a fixed index.
        const int sessions = server->SessionCount();
        ASSERT_TRUE(c.Queue());
        ASSERT_TRUE(WaitUntil([&] { return server->Session(sessions - 1)->Closed(); }, 10000));
        EXPECT_EQ(server->Session(sessions - 1)->EndReason(), c.Reason);
        // The server can see the close before the client has finished going offline, hence a wait
        // of its own for the client side.
        ASSERT_TRUE(WaitUntil([&] { return !IsOnline() && bus.Count(RM_KYTCENTER_OFFLINE) == 1; }, 10000));
        Pump(100);
        if (c.NewSession) {
            // The wanted status is kept here, so the session counts as lost and its timer is set
            // to bring it back. In the other two cases the status is cleared and nothing
            // reconnects.
            EXPECT_EQ(session->CurrStrStatus(), QStringLiteral("OnLine"));
            EXPECT_EQ(session->State(), TOnlineClientStates{ocsConnectLost});
            ASSERT_TRUE(session->ReconnectTimer()->isActive());
            session->OnReconnectTimer();
            ASSERT_TRUE(WaitUntil([&] { return IsOnline(); }, 10000));
            EXPECT_EQ(server->SessionCount(), sessions + 1);
        } else {
            EXPECT_TRUE(session->CurrStrStatus().isEmpty());
            EXPECT_EQ(session->State(), TOnlineClientStates{ocsOffline});
            session->OnReconnectTimer(); // a late tick does not take the user back online
            Pump(200);
            EXPECT_FALSE(session->Connected());
        }
        // Each pass acquires once, so one release frees the session and the next pass begins with
        // a new one.
        ReleaseOnlineClient();
        EXPECT_EQ(OnlineClient(), nullptr);
    }
}

TEST(OnlineClientGlobals, AccessorsWithoutAndWithASession)
{
    TSessionServices services;
    EXPECT_FALSE(IsOnline());
    EXPECT_FALSE(IsCurrentLocalSession(101));
    EXPECT_FALSE(IsConnectTriesExceeded());
    EXPECT_FALSE(QueueDisconnectOffline());
    EXPECT_EQ(GetWebSessionID(), 0u);
    // Both answers are true when there is no session, so neither can be used as the opposite of
    // the other.
    EXPECT_TRUE(IsSessionChanged());
    EXPECT_TRUE(IsSameSession());
    // The sender comes as a plain number: 4 gives the server's texts, 1 the socket texts and 3 the
    // user errors. 0 and the unknown 9 give an empty string.
    EXPECT_EQ(GetClientErrorText(4, 11), QStringLiteral("Неверный пароль"));
    EXPECT_EQ(GetClientErrorText(1, 10061), QStringLiteral("сервер не отвечает"));
    EXPECT_EQ(GetClientErrorText(3, ueTimeOut), QStringLiteral("Истекло время выполнения операции"));
    EXPECT_EQ(GetClientErrorText(0, 11), QString());
    EXPECT_EQ(GetClientErrorText(9, 11), QString());

    TOnlineClient *first = AcquireOnlineClient();
    // A second acquire returns the same object and adds a reference, so the session is still there
    // after the first release and goes with the second.
    EXPECT_EQ(AcquireOnlineClient(), first);
    first->SetConnectTriesCount(5);
    // Five tries are still within the limit; the sixth exceeds it.
    EXPECT_FALSE(IsConnectTriesExceeded());
    first->SetConnectTriesCount(6);
    EXPECT_TRUE(IsConnectTriesExceeded());
    ResetConnectTries();
    EXPECT_EQ(first->ConnectTriesCount(), 0);
    ReleaseOnlineClient();
    EXPECT_EQ(OnlineClient(), first);
    ReleaseOnlineClient();
    EXPECT_EQ(OnlineClient(), nullptr);
    ReleaseOnlineClient(); // more releases than acquires
    EXPECT_EQ(OnlineClient(), nullptr);
    // The surplus release must not push the count below zero, or this acquire and its single
    // release would no longer balance.
    TOnlineClient *again = AcquireOnlineClient();
    EXPECT_NE(again, nullptr);
    ReleaseOnlineClient();
    EXPECT_EQ(OnlineClient(), nullptr);
}

// The session is the services': a fresh set has none, and its end frees a session still
// held. Without services there is no session to acquire and nothing to release.
TEST(OnlineClientGlobals, TheSessionBelongsToTheServices)
{
    EXPECT_THROW(AcquireOnlineClient(), EServicesMissing);
    ReleaseOnlineClient();
    DoneOnlineClient();
    EXPECT_EQ(OnlineClient(), nullptr);
    EXPECT_FALSE(IsOnline());

    TSessionServices outer;
    TOnlineClient *held = AcquireOnlineClient();
    EXPECT_EQ(outer.OnlineClient.get(), held);
    {
        // While it lives, the inner set takes the place of the outer one, whose session is out of
        // reach but stays alive.
        TSessionServices inner;
        EXPECT_EQ(OnlineClient(), nullptr);
        // Two references are taken and not released, so the session is still held when the inner
        // set ends.
        AcquireOnlineClient();
        AcquireOnlineClient();
        EXPECT_EQ(inner.OnlineClientRefs, 2);
    }
    EXPECT_EQ(OnlineClient(), held);
    // The acquires made under the inner set did not touch the outer count, so one release is
    // enough to free this session.
    EXPECT_EQ(outer.OnlineClientRefs, 1);
    ReleaseOnlineClient();
    EXPECT_EQ(outer.OnlineClient, nullptr);
}

TEST(OnlineClientGlobals, InternetCheckWaitsOnlyWhenCutOff)
{
    TInternetState state = isConnected;
    // The lambda reads state by reference, so the test changes the answer by assigning to it. The
    // override is global and is removed at the end, before state goes out of scope.
    SetInternetStateOverride([&] { return state; });
    TInternetCheck check;
    int fired = 0;
    check.OnInternetState = [&] { ++fired; };
    check.SetActive(true);
    EXPECT_FALSE(check.Active()); // connected: nothing to wait for
    state = isNotConnected;
    check.SetActive(true);
    EXPECT_TRUE(check.Active());
    EXPECT_EQ(check.Timer()->interval(), 3000);
    // A tick that still finds the machine cut off fires nothing.
    check.OnTimer();
    EXPECT_EQ(fired, 0);
    state = isConnected;
    // The first tick that finds the connection back fires the event and ends the wait, so one wait
    // gives one event.
    check.OnTimer();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(check.Active());
    SetInternetStateOverride(nullptr);
}

TEST(OnlineClientLog, NoSecretInAnyLogLine)
{
    QTemporaryDir dir;
    QString error;
    TLogObject *log = AcquireMainLog();
    ASSERT_TRUE(log->Open(QDir(dir.path()).filePath(QStringLiteral("main.log")), error, 3072)) << Str(error);

    TSessionServices services; // holds the proxy settings
    TTestProxyOptions options;
    options.Kind = TTestProxyKind::HttpConnect;
    options.Auth = TTestProxyAuth::Digest;
    options.User = "proxy-login";
    options.Password = "proxy-pass-Zq9";
    TTestProxy proxy(options);
    proxy.Start();
    TProxyInfo info;
    info.Enabled = true;
    info.ProxyType = ptHTTPS;
    info.ProxyHost = QStringLiteral("127.0.0.1");
    info.ProxyPort = proxy.Port();
    info.ProxyUseAuth = true;
    info.ProxyUser = QStringLiteral("proxy-login");
    info.ProxyPass = QStringLiteral("proxy-pass-Zq9");
    // Set before the session is made, so that its connection goes through the proxy and the login
    // with it.
    SetProxyInfo(info);

    auto server = StartServer();
    Cardinal webSession = 0;
    {
        // The inner scope destroys the session before the log is released, because its connection
        // threads can write log lines until it has stopped them.
        TOnlineClient session(nullptr);
        session.SetOnLogEvent([](TComponent *, const QString &aLine) { Log(aLine); });
        AddLoopbackClient(session, QStringLiteral("s"), server->Port());
        session.SetUser(kSessionUser, kSessionPassword);
        session.SetStrStatus(QStringLiteral("OnLine"));
        ASSERT_TRUE(WaitUntil([&] { return session.IsOnline(); }, 10000));
        // Taken from the server's side, to be searched for in the log at the end.
        webSession = server->Session(0)->WebSessionId();
        TDelivered delivered;
        session.SendZUD(0, 1, 2002, 4, QStringLiteral("text"), 0, delivered.Recorder());
        ASSERT_TRUE(WaitUntil([&] { return delivered.Jobs.size() == 1; }));
        session.SetStrStatus(QString());
    }
    SetProxyInfo(TProxyInfo());
    ReleaseMainLog();

    QFile file(QDir(dir.path()).filePath(QStringLiteral("main.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(raw.constData()), raw.size() / 2);
    // These two texts show that the session's lines and the proxy exchange did reach the file;
    // without them the searches that follow would pass on an empty log.
    ASSERT_TRUE(text.contains(QStringLiteral("УСТАНОВЛЕН АКТИВНЫЙ КЛИЕНТ")));
    ASSERT_TRUE(text.contains(QStringLiteral("Proxy-Authorization: Digest <hidden>")));
    // The password is also looked for by its first 32 bytes, the part that counts at logon. The
    // Base64 of login and password is the form Basic authentication would send.
    for (const QString &secret : {QString::fromLatin1(kSessionPassword), QString::fromLatin1(kSessionPassword.left(32)),
                                  QStringLiteral("proxy-pass-Zq9"),
                                  QString::fromLatin1(QByteArray("proxy-login:proxy-pass-Zq9").toBase64())})
        EXPECT_FALSE(text.contains(secret)) << Str(secret);
    // The word boundaries keep the session number from matching inside a longer run of digits.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(webSession))));
}
