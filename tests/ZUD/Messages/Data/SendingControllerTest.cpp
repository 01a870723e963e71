// The sending road of private messages and of the read state of notices: a message is
// stored pending and handed over (marked so in the store) before its job leaves; one batch at
// a time with requests meanwhile served by one pass afterwards; the server's answer rewrites
// the row; a crash or a lost answer never sends a message twice.
#include "ZUD/Messages/Data/SendingController.h"

#include "ZUD/Messages/Data/AttachmentUpload.h"
#include "ZUD/Messages/Data/LocalStoreData.h"
#include "ZUD/Messages/Data/MsgController.h"

#include "ZUD/Catalog/UnitHistory.h"

#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/OneQueue.h"
#include "SDK/TextEncoding.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/UnitWinHTTP.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/MsgsIDStorage.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"

#include "tests/TCPClient/SessionFixture.h"
#include "tests/support/TestUtil.h"

#include "TestServer.h"
#include "TestSignIn.h"
#include "TestWire.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr Cardinal kSendMe = 2002;
constexpr Integer kSendPeer = 1001;

// The session: online or not, taking or refusing jobs; what it took waits for the test to
// answer it. It looks at the store when it takes a job: the row must be handed over then.
struct TFakeSendSession : TSendSession
{
    bool IsOnline() override { return Online; }
    bool AddJob(const TIdJobPtr &aJob) override
    {
        if (Refuse)
            return false;
        if (auto job = std::dynamic_pointer_cast<TSIPMJob>(aJob); job && HandedAtAdd)
            HandedWhenTaken.push_back(HandedAtAdd(job->LocNumID));
        Jobs.push_back(aJob);
        return true;
    }
    bool Online = false;
    bool Refuse = false;
    std::function<Integer(Cardinal)> HandedAtAdd;
    std::vector<Integer> HandedWhenTaken;
    std::vector<TIdJobPtr> Jobs;
};

// Waits until what the background queue held has run: its tasks run one at a time, in order.
void DrainSendQueue()
{
    struct TMark
    {
        void Run() { Done = true; }
        std::atomic<bool> Done{false};
        TQueueTaskGuard Guard;
    } mark;
    AddOneQueueTask(mark.Guard.Task(&mark, &TMark::Run));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return mark.Done.load(); }, 30000));
    mark.Guard.Close();
}

struct TFakeSendScheduler : TSendScheduler
{
    void Schedule(TSendPassKind aKind, Cardinal aDelayMs) override
    {
        if (OnSchedule)
            OnSchedule();
        Requests.emplace_back(aKind, aDelayMs);
    }
    std::function<void()> OnSchedule;
    std::vector<std::pair<TSendPassKind, Cardinal>> Requests;
};

struct TSendingFixture : ::testing::Test
{
    TSendingFixture() : Store(AcquireMsgController())
    {
        db.OnUserChanged(dir.path(), kSendMe, false);
        Store->SetBridge(db.Bridge());
        Store->SetCurrentUserID(kSendMe);
        Sending = std::make_unique<TSendingController>(Store);
        Sending->SetSession(&Session);
        Sending->SetScheduler(&Scheduler);
        Session.HandedAtAdd = [this](Cardinal aNum) { return Handed(aNum); };
    }
    ~TSendingFixture() override
    {
        Sending.reset();
        Store->SetBridge(nullptr);
        ReleaseMsgController();
    }
    int Int(const QString &aSQL, const TSQLParams &aParams = {}) { return db.Bridge()->ExecuteGetOneInt(aSQL, -9, aParams); }
    Integer Handed(Cardinal aNum)
    {
        return Int(QStringLiteral("SELECT MSG_SERMODSTATUS FROM MSGS WHERE MSG_SER_ID=0 AND MSG_NUM_ID=?"), {qint64(aNum)});
    }
    int Rows(const QString &aWhere) { return Int(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE ") + aWhere); }
    // Writes a message and answers which local number it got.
    Cardinal Write(const QString &aText, Integer aTo = kSendPeer)
    {
        QString error;
        EXPECT_TRUE(Sending->SendMessage(0, aTo, aText, error)) << error.toStdString();
        return static_cast<Cardinal>(Int(QStringLiteral("SELECT MAX(MSG_NUM_ID) FROM MSGS WHERE MSG_SER_ID=0")));
    }
    // The server's answer to a taken job: accepted with these ids, or an error.
    void Answer(size_t aIndex, Cardinal aSerID, Cardinal aNumID, Cardinal aTime = 1700000500)
    {
        auto job = std::dynamic_pointer_cast<TOnlineJob>(Session.Jobs.at(aIndex));
        job->SerID = aSerID;
        job->NumID = aNumID;
        job->MsgTime = aTime;
        job->OnJobDone(Session.Jobs.at(aIndex));
        Sending->FlushConfirmations();
    }
    void Fail(size_t aIndex, TErrorSender aSender, Integer aCode)
    {
        Session.Jobs.at(aIndex)->ReceiveError(aSender, aCode);
        Session.Jobs.at(aIndex)->OnJobDone(Session.Jobs.at(aIndex));
    }
    // The own copy of a message as a history answer or the server's echo stores it.
    void StoreServerCopy(Cardinal aSerID, Cardinal aNumID, const QString &aText, Integer aTo = kSendPeer,
                         Cardinal aDate = 1700000500)
    {
        ASSERT_TRUE(Store->DBInsertMsg(aSerID, aNumID, aDate, aTo, mdSent, aText, mssSent, static_cast<Integer>(aDate), true));
    }
    bool Requested(TSendPassKind aKind, Cardinal aDelay) const
    {
        for (const auto &r : Scheduler.Requests)
            if (r.first == aKind && r.second == aDelay)
                return true;
        return false;
    }

    QTemporaryDir dir;
    THistoryDatabase db;
    TMsgController *Store;
    TFakeSendSession Session;
    TFakeSendScheduler Scheduler;
    std::unique_ptr<TSendingController> Sending;
};

using SendingControllerTest = TSendingFixture;

// The main log written to a file of its own for the scope's life, read back as text.
struct TMainLogFile
{
    TMainLogFile()
    {
        QString error;
        EXPECT_TRUE(AcquireMainLog()->Open(Dir.filePath(QStringLiteral("main.log")), error, -1)) << error.toStdString();
    }
    ~TMainLogFile() { ReleaseMainLog(); }
    QString Text() const
    {
        FlushLogs();
        QFile f(Dir.filePath(QStringLiteral("main.log")));
        const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    }
    QTemporaryDir Dir;
};

// The session of the program over a real connection.
struct TOnlineSendSession : TSendSession
{
    explicit TOnlineSendSession(TOnlineClient &aClient) : Client(aClient) {}
    bool IsOnline() override { return Client.IsOnline(); }
    bool AddJob(const TIdJobPtr &aJob) override { return Client.AddJob(aJob); }
    TOnlineClient &Client;
};

} // namespace

TEST_F(SendingControllerTest, AMessageWrittenOfflineIsStoredPendingAndGoesOnlyOnceOnline)
{
    const Cardinal num = Write(QStringLiteral("offline"));
    EXPECT_EQ(Rows(QStringLiteral("MSG_SER_ID=0 AND MSG_SERSTATUS=101 AND USER_ID=1001 AND MSG_DIRECTION=2")), 1);
    ASSERT_TRUE(Requested(spMessages, 0));
    Sending->RunPass(spMessages);
    EXPECT_TRUE(Session.Jobs.empty());
    EXPECT_EQ(Handed(num), kNotHandedOver);

    // The session comes up: the bus tells the road, which asks for its passes.
    Scheduler.Requests.clear();
    PostKYTMessage(RM_KYTCENTER_ONLINE, kSendMe, 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Scheduler.Requests.size() >= 3; }));
    EXPECT_TRUE(Requested(spMessages, 3000));
    EXPECT_TRUE(Requested(spNotices, 8000));
    EXPECT_TRUE(Requested(spMarks, 8000));
    Session.Online = true;
    Sending->RunPass(spMessages);
    ASSERT_EQ(Session.Jobs.size(), 1u);
    auto job = std::dynamic_pointer_cast<TSIPMJob>(Session.Jobs[0]);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->MsgType, 4u);
    EXPECT_EQ(job->LocSerID, 0u);
    EXPECT_EQ(job->LocNumID, num);
    EXPECT_EQ(job->ObjID, static_cast<Cardinal>(kSendPeer));
    EXPECT_EQ(job->Content, QByteArray("offline"));
    // It waits for its own answer, not for the connection's whole read time.
    EXPECT_EQ(job->AnswerTimeOutMs, TSendingController::kSendAnswerMs);
    // A second pass finds nothing new: the row is handed over.
    Sending->RunPass(spMessages);
    EXPECT_EQ(Session.Jobs.size(), 1u);
}

TEST_F(SendingControllerTest, OneJobPerRowInOrderEachHandedOverBeforeItLeaves)
{
    const Cardinal first = Write(QStringLiteral("one"));
    const Cardinal second = Write(QStringLiteral("two"));
    Session.Online = true;
    Sending->RunPass(spMessages);
    ASSERT_EQ(Session.Jobs.size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<TSIPMJob>(Session.Jobs[0])->LocNumID, first);
    EXPECT_EQ(std::dynamic_pointer_cast<TSIPMJob>(Session.Jobs[1])->LocNumID, second);
    ASSERT_EQ(Session.HandedWhenTaken.size(), 2u);
    EXPECT_GT(Session.HandedWhenTaken[0], 0);
    EXPECT_GT(Session.HandedWhenTaken[1], 0);
    EXPECT_TRUE(Sending->BatchInFlight(spMessages));
}

TEST_F(SendingControllerTest, RequestsWhileABatchIsInFlightAreServedByOnePassAfterIt)
{
    Write(QStringLiteral("one"));
    Session.Online = true;
    Sending->RunPass(spMessages);
    ASSERT_EQ(Session.Jobs.size(), 1u);
    Write(QStringLiteral("two"));
    Write(QStringLiteral("three"));
    Sending->RunPass(spMessages);
    Sending->RunPass(spMessages);
    EXPECT_EQ(Session.Jobs.size(), 1u);
    EXPECT_EQ(Sending->NeedCount(spMessages), 2);
    Scheduler.Requests.clear();
    Answer(0, 77, 501);
    EXPECT_FALSE(Sending->BatchInFlight(spMessages));
    EXPECT_EQ(Sending->NeedCount(spMessages), 0);
    ASSERT_EQ(Scheduler.Requests.size(), 1u);
    EXPECT_EQ(Scheduler.Requests[0], std::make_pair(spMessages, Cardinal(250)));
    Sending->RunPass(spMessages);
    EXPECT_EQ(Session.Jobs.size(), 3u);
}

TEST_F(SendingControllerTest, AConfirmationRewritesIdsDateStampStatusAndTheUnreadByOthersRow)
{
    struct TCase
    {
        Integer To;
        Integer Status;
        int UboRows;
    };
    const TCase cases[] = {{kSendPeer, mssSent, 1}, {static_cast<Integer>(kSendMe), mssRead, 0}};
    Cardinal ser = 70;
    Session.Online = true;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.To);
        const Cardinal num = Write(QStringLiteral("hello"), c.To);
        Sending->RunPass(spMessages);
        ++ser;
        Answer(Session.Jobs.size() - 1, ser, 900 + ser, 1700000900);
        EXPECT_EQ(Rows(QStringLiteral("MSG_SER_ID=0 AND MSG_NUM_ID=%1").arg(num)), 0);
        EXPECT_EQ(Int(QStringLiteral("SELECT MSG_SERSTATUS FROM MSGS WHERE MSG_SER_ID=? AND MSG_NUM_ID=?"),
                      {qint64(ser), qint64(900 + ser)}),
                  c.Status);
        EXPECT_EQ(Int(QStringLiteral("SELECT MSG_DATE FROM MSGS WHERE MSG_SER_ID=?"), {qint64(ser)}), 1700000900);
        EXPECT_EQ(Int(QStringLiteral("SELECT MSG_SERMODSTATUS FROM MSGS WHERE MSG_SER_ID=?"), {qint64(ser)}), 1700000900);
        EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM MSGS_UNREAD_BY_OTHERS WHERE MSG_UBO_SER_ID=? AND "
                                     "MSG_UBO_NUM_ID=? AND MSG_UBO_STATUS=0"),
                      {qint64(ser), qint64(900 + ser)}),
                  c.UboRows);
        EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM MSGS_UNREAD_BY_OTHERS WHERE MSG_UBO_SER_ID=0")), 0);
    }
}

TEST_F(SendingControllerTest, ALocalCopyWhoseServerTwinIsStoredAlreadyDisappears)
{
    const Cardinal num = Write(QStringLiteral("twin"));
    Session.Online = true;
    Sending->RunPass(spMessages);
    // The server's echo of the message arrived before its answer.
    StoreServerCopy(88, 4242, QStringLiteral("twin"));
    Answer(0, 88, 4242);
    EXPECT_EQ(Rows(QStringLiteral("MSG_SER_ID=0 AND MSG_NUM_ID=%1").arg(num)), 0);
    EXPECT_EQ(Rows(QStringLiteral("MSG_CONTENT='twin'")), 1);
    EXPECT_EQ(Rows(QStringLiteral("MSG_SERSTATUS=3")), 0);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM MSGS_UNREAD_BY_OTHERS WHERE MSG_UBO_SER_ID=0")), 0);
}

TEST_F(SendingControllerTest, AFailedJobLeavesItsRowForTheNextPassUnlessItsRequestMayHaveBeenStored)
{
    struct TCase
    {
        TErrorSender Sender;
        Integer Code;
        bool StaysHanded;
    };
    const TCase cases[] = {{esServer, 5, false}, {esClient, 1, false}, {esUser, ueResultUnknown, true}};
    Session.Online = true;
    TMainLogFile log;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Code);
        const Cardinal num = Write(QStringLiteral("x%1").arg(c.Code));
        Sending->RunPass(spMessages);
        const qsizetype before = log.Text().size();
        Fail(Session.Jobs.size() - 1, c.Sender, c.Code);
        EXPECT_FALSE(Sending->BatchInFlight(spMessages));
        EXPECT_EQ(Handed(num) != kNotHandedOver, c.StaysHanded);
        // Only a message that surely did not reach the server is said not to be sent.
        const QString said = log.Text().mid(before);
        EXPECT_EQ(said.contains(QStringLiteral("MESSAGE NOT SENT!!!! ERROR%1 job").arg(c.Code)), !c.StaysHanded)
            << said.toStdString();
        EXPECT_EQ(said.contains(QStringLiteral("MESSAGE LEFT WITHOUT AN ANSWER, code %1").arg(c.Code)), c.StaysHanded)
            << said.toStdString();
        EXPECT_EQ(Rows(QStringLiteral("MSG_SER_ID=0 AND MSG_NUM_ID=%1 AND MSG_SERSTATUS=101").arg(num)), 1);
        // Settle it for the next case.
        db.Bridge()->ExecuteSQL(QStringLiteral("DELETE FROM MSGS WHERE MSG_SER_ID=0"));
    }
}

TEST_F(SendingControllerTest, ARefusedJobEndsThePassAndItsRowIsNotHandedOver)
{
    const Cardinal num = Write(QStringLiteral("refused"));
    Session.Online = true;
    Session.Refuse = true;
    Sending->RunPass(spMessages);
    EXPECT_FALSE(Sending->BatchInFlight(spMessages));
    EXPECT_EQ(Handed(num), kNotHandedOver);
    Session.Refuse = false;
    Sending->RunPass(spMessages);
    EXPECT_EQ(Session.Jobs.size(), 1u);
}

namespace {

// One record of a history answer: the user's own message (type 4, as the server keeps one
// still waiting for its reader) to aTo, with the server's ids and time.
QByteArray OwnHistoryRecord(Cardinal aSerID, Cardinal aNumID, Cardinal aTime, const QString &aText, Integer aTo = kSendPeer)
{
    // The bytes as they left.
    const QByteArray body = StringToUtf8WithBOM(aText);
    return kyttest::TFrame()
        .U32(24 + static_cast<uint32_t>(body.size()))
        .U32(aSerID)
        .U32(aNumID)
        .U32(kSendMe)
        .U32(4)
        .U32(aTime)
        .U32(static_cast<uint32_t>(aTo))
        .Bytes(body)
        .Data();
}

Cardinal SendNowSeconds()
{
    return static_cast<Cardinal>(QDateTime::currentSecsSinceEpoch());
}

} // namespace

// What a run killed after handing two messages over left: one reached the server (its copy
// comes back in the history answer), one did not. Nothing in the answer tells this machine's
// copy from one the user's other machine sent: the copy is kept as it came, and both rows go
// again once the answer is stored (the peer may get the first twice, but never loses one).
TEST_F(SendingControllerTest, AfterARestartEveryHandedRowTheHistoryReachedGoesAgainAndItsCopiesStayAsTheyCame)
{
    const Cardinal arrived = Write(QStringLiteral("arrived"));
    const Cardinal lost = Write(QStringLiteral("lost"));
    const Integer handedAt = 1700000400;
    db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE MSGS SET MSG_SERMODSTATUS=%1 WHERE MSG_SER_ID=0").arg(handedAt));
    Sending = std::make_unique<TSendingController>(Store);
    Sending->SetSession(&Session);
    Sending->SetScheduler(&Scheduler);
    Session.Online = true;
    Sending->RunPass(spMessages);
    EXPECT_TRUE(Session.Jobs.empty());

    Scheduler.Requests.clear();
    // The history answer is stored on the connection thread; the road sends again what it
    // never heard back about, on the main.
    TMsgController::THistoryCounts counts;
    TMaxShortMsgCnt book;
    Store->StoreHistoryAnswer(OwnHistoryRecord(91, 5001, handedAt + 2, QStringLiteral("arrived")), counts, book);
    EXPECT_EQ(counts.Stored, 1);
    Store->OnHistoryStored();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Handed(lost) == kNotHandedOver && Handed(arrived) == kNotHandedOver; }));
    EXPECT_EQ(Rows(QStringLiteral("MSG_SER_ID=91 AND MSG_NUM_ID=5001 AND MSG_DIRECTION=2 AND MSG_CONTENT='arrived'")), 1);
    EXPECT_EQ(Rows(QStringLiteral("MSG_SER_ID=0 AND MSG_SERSTATUS=101")), 2);
    EXPECT_TRUE(Requested(spMessages, 0));
    Sending->RunPass(spMessages);
    ASSERT_EQ(Session.Jobs.size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<TSIPMJob>(Session.Jobs[0])->LocNumID, arrived);
    EXPECT_EQ(std::dynamic_pointer_cast<TSIPMJob>(Session.Jobs[1])->LocNumID, lost);
}

// "ок" was confirmed; a second "ок" left without an answer and the run ended. The history
// answer of the next session carries the first one's copy again: that is the first one's, not
// the second's, which goes again. Two equal texts are two messages.
TEST_F(SendingControllerTest, AnEqualTextConfirmedBeforeIsNotTheCopyOfALaterSend)
{
    Session.Online = true;
    const Cardinal now = SendNowSeconds();
    Write(QStringLiteral("ок"));
    Sending->RunPass(spMessages);
    Answer(0, 91, 5001, now);
    const Cardinal second = Write(QStringLiteral("ок"));
    Sending->RunPass(spMessages);
    ASSERT_EQ(Session.Jobs.size(), 2u);
    Fail(1, esUser, ueResultUnknown);
    ASSERT_NE(Handed(second), kNotHandedOver);

    TMsgController::THistoryCounts counts;
    TMaxShortMsgCnt book;
    Store->StoreHistoryAnswer(OwnHistoryRecord(91, 5001, now, QStringLiteral("ок")), counts, book);
    Scheduler.Requests.clear();
    Store->OnHistoryStored();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Handed(second) == kNotHandedOver; }));
    EXPECT_EQ(Rows(QStringLiteral("MSG_SER_ID=0 AND MSG_NUM_ID=%1 AND MSG_SERSTATUS=101").arg(second)), 1);
    EXPECT_EQ(Rows(QStringLiteral("MSG_CONTENT='ок'")), 2);
    EXPECT_TRUE(Requested(spMessages, 0));
    Sending->RunPass(spMessages);
    ASSERT_EQ(Session.Jobs.size(), 3u);
    EXPECT_EQ(std::dynamic_pointer_cast<TSIPMJob>(Session.Jobs[2])->LocNumID, second);
}

// A row handed over and waiting for its answer (the server held it and the connection went,
// or the run was killed); meanwhile the user wrote the same text to the same person on his
// other machine. The history answer brings that machine's copy, new to this store: it is kept
// as his sent message and settles nothing; the row waiting goes again. Two messages written,
// two reach the peer.
TEST_F(SendingControllerTest, TheSameTextFromTheOtherMachineDoesNotSettleARowWaitingForItsAnswer)
{
    Session.Online = true;
    const Cardinal now = SendNowSeconds();
    const Cardinal waiting = Write(QStringLiteral("ок"));
    Sending->RunPass(spMessages);
    ASSERT_EQ(Session.Jobs.size(), 1u);
    Fail(0, esUser, ueResultUnknown);
    ASSERT_NE(Handed(waiting), kNotHandedOver);

    TMsgController::THistoryCounts counts;
    TMaxShortMsgCnt book;
    Store->StoreHistoryAnswer(OwnHistoryRecord(92, 6001, now + 1, QStringLiteral("ок")), counts, book);
    Scheduler.Requests.clear();
    Store->OnHistoryStored();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Handed(waiting) == kNotHandedOver; }));
    EXPECT_EQ(Rows(QStringLiteral("MSG_SER_ID=0 AND MSG_NUM_ID=%1 AND MSG_SERSTATUS=101").arg(waiting)), 1);
    EXPECT_EQ(Rows(QStringLiteral("MSG_SER_ID=92 AND MSG_NUM_ID=6001 AND MSG_DIRECTION=2")), 1);
    EXPECT_EQ(Rows(QStringLiteral("MSG_CONTENT='ок'")), 2);
    // The other machine's copy is one more unread-by-him message of the user's.
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM MSGS_UNREAD_BY_OTHERS WHERE MSG_UBO_SER_ID=92")), 1);
    EXPECT_TRUE(Requested(spMessages, 0));
    Sending->RunPass(spMessages);
    ASSERT_EQ(Session.Jobs.size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<TSIPMJob>(Session.Jobs[1])->LocNumID, waiting);
    // Its own answer settles it at last.
    Answer(1, 93, 6002, now + 5);
    EXPECT_EQ(Rows(QStringLiteral("MSG_SER_ID=0")), 0);
    EXPECT_EQ(Rows(QStringLiteral("MSG_CONTENT='ок' AND MSG_SER_ID>0")), 2);
}

// A message left without its answer (the server kept it, the answer never came); 1001 wrote
// after it and that was stored; the run ended. The next session's history must reach back
// to the message left, not start from the newest message stored, which came after it; its
// answer sends again the rows it reached back to, not one handed over after it left.
TEST_F(SendingControllerTest, TheHistoryIsAskedFromTheOldestRowHandedOverNotFromTheNewestStored)
{
    const Cardinal now = SendNowSeconds();
    ASSERT_TRUE(Store->DBInsertMsg(7, 1, now - 100, kSendPeer, mdReceived, QStringLiteral("до"), mssDelivered, 0, true));
    Session.Online = true;
    Write(QStringLiteral("без ответа"));
    Sending->RunPass(spMessages);
    ASSERT_EQ(Session.Jobs.size(), 1u);
    Fail(0, esUser, ueResultUnknown);
    ASSERT_TRUE(Store->DBInsertMsg(7, 2, now + 2, kSendPeer, mdReceived, QStringLiteral("после"), mssDelivered, 0, true));

    auto server = kyttest::StartServer();
    std::atomic<qint64> since{-1};
    std::atomic<bool> answer{false};
    server->SetCommand(kyttest::kCmdGetHistoryStT, [&](kyttest::TTestSession &s) {
        s.ReadU32();
        since = s.ReadU32();
        for (int i = 0; i < 2000 && !answer; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return s.SendChunked(kyttest::kCmdGetHistoryStT, QByteArray());
    });
    TOnlineClient session(nullptr);
    session.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), server->Port(), true);
    session.SetUser(kyttest::kSessionUser, kyttest::kSessionPassword);
    session.SetStrStatus(QStringLiteral("OnLine"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return session.IsOnline(); }, 20000));
    ASSERT_TRUE(Store->RequestHistory(&session));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return since.load() >= 0; }, 20000));
    // The server's copy is no older than the newest message stored when the row left.
    EXPECT_LE(since.load(), qint64(now - 100));
    // A row handed over after the request left is not what it asked about: it waits for the
    // next answer, while the one it reached back to goes again.
    const Cardinal later = Write(QStringLiteral("после запроса"));
    Sending->RunPass(spMessages);
    ASSERT_EQ(Session.Jobs.size(), 2u);
    Fail(1, esUser, ueResultUnknown);
    answer = true;
    const Cardinal first = static_cast<Cardinal>(
        Int(QStringLiteral("SELECT MSG_NUM_ID FROM MSGS WHERE MSG_CONTENT=?"), {QStringLiteral("без ответа")}));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Handed(first) == kNotHandedOver; }, 20000));
    EXPECT_NE(Handed(later), kNotHandedOver);
    session.SetStrStatus(QString());
    kyttest::WaitUntil([&] { return !session.IsOnline(); }, 5000);
}

TEST_F(SendingControllerTest, AHandedRowInFlightIsLeftAloneByTheHistoryAnswer)
{
    const Cardinal num = Write(QStringLiteral("flying"));
    Session.Online = true;
    Sending->RunPass(spMessages);
    StoreServerCopy(93, 6001, QStringLiteral("flying"));
    Sending->ReconcileHandedOver();
    EXPECT_EQ(Rows(QStringLiteral("MSG_SER_ID=0 AND MSG_NUM_ID=%1").arg(num)), 1);
    EXPECT_NE(Handed(num), kNotHandedOver);
}

// The server holds a message back unanswered. The send waits its own answer time, not the
// connection's 65 s: it comes back with its result unknown, the log says it left without an
// answer and not that it was not sent, and the row waits handed over. Meanwhile the user
// writes the same text to the same person on his other machine (a session of its own). The
// next history answer of this one brings that copy: it settles nothing, the row goes again,
// and its own answer settles it. Both messages are on the server, both rows here.
TEST_F(SendingControllerTest, AWithheldAnswerEndsAtTheSendsOwnTimeAndTheRowGoesAgainAfterTheHistory)
{
    auto server = kyttest::StartServer();
    kyttest::TCommandFault hold;
    hold.Cmd = kyttest::kCmdSIPM;
    hold.Kind = kyttest::TCommandFaultKind::Hold;
    hold.MsgType = 4;
    server->AddCommandFault(hold);
    TOnlineClient client(nullptr);
    client.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), server->Port(), true);
    client.SetUser(kyttest::kSessionUser, kyttest::kSessionPassword);
    client.SetStrStatus(QStringLiteral("OnLine"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return client.IsOnline(); }, 20000));
    TOnlineSendSession online(client);
    Sending->SetSession(&online);
    Sending->SetSendAnswerTime(500);
    Store->SetCurrentUserID(kyttest::kSessionUser);
    TMainLogFile log;
    const auto serverKept = [&] {
        return server->Store().History(2002, 4, [](const kyttest::TStoredMessage &aMsg) { return aMsg.Sender == kyttest::kSessionUser; }).size();
    };

    const Cardinal num = Write(QStringLiteral("удержано"), 2002);
    Sending->RunPass(spMessages);
    ASSERT_TRUE(Sending->BatchInFlight(spMessages));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !Sending->BatchInFlight(spMessages); }, 30000));
    EXPECT_NE(Handed(num), kNotHandedOver);
    EXPECT_TRUE(log.Text().contains(QStringLiteral("MESSAGE LEFT WITHOUT AN ANSWER, code %1").arg(ueResultUnknown)));
    EXPECT_FALSE(log.Text().contains(QStringLiteral("MESSAGE NOT SENT")));
    EXPECT_EQ(serverKept(), 0u);

    TOnlineClient other(nullptr);
    other.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), server->Port(), true);
    other.SetUser(kyttest::kSessionUser, kyttest::kSessionPassword);
    other.SetStrStatus(QStringLiteral("OnLine"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return other.IsOnline(); }, 20000));
    std::atomic<bool> otherDone{false};
    auto otherSend = std::make_shared<TSIPMJob>(TJobNotifyEvent([&](const TIdJobPtr &) { otherDone = true; }), 0, 1, 4, 2002,
                                                StringToUtf8WithBOM(QStringLiteral("удержано")), 0);
    ASSERT_TRUE(other.AddJob(otherSend));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return otherDone.load(); }, 20000));
    ASSERT_EQ(otherSend->ErrorCode(), 0);
    EXPECT_EQ(serverKept(), 1u);

    ASSERT_TRUE(kyttest::WaitUntil([&] { return client.IsOnline(); }, 20000));
    Scheduler.Requests.clear();
    ASSERT_TRUE(Store->RequestHistory(&client));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Handed(num) == kNotHandedOver; }, 20000));
    EXPECT_TRUE(log.Text().contains(QStringLiteral("no answer came for message %1, it goes again").arg(num)));
    EXPECT_TRUE(Requested(spMessages, 0));
    Sending->RunPass(spMessages);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Rows(QStringLiteral("MSG_SER_ID=0")) == 0; }, 20000));
    EXPECT_EQ(Rows(QStringLiteral("MSG_CONTENT='удержано' AND MSG_SER_ID>0 AND MSG_DIRECTION=2")), 2);
    EXPECT_EQ(serverKept(), 2u);
    other.SetStrStatus(QString());
    client.SetStrStatus(QString());
    kyttest::WaitUntil([&] { return !client.IsOnline(); }, 5000);
}

// ---------------------------------------------------------------- read state of notices

namespace {

struct SendingReadStateTest : TSendingFixture
{
    SendingReadStateTest()
    {
        EXPECT_TRUE(db.Bridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_FLAG_NEW, MSG_SEBJECT) VALUES "
                           "(258, 3000000000, 3, ''), (7, 9, 3, ''), (8, 10, 1, '')")));
        Session.Online = true;
    }
    int Flag(Cardinal aNum)
    {
        return Int(QStringLiteral("SELECT MSG_FLAG_NEW FROM FORUM_MESGLIST WHERE MSG_NUMID=?"), {qint64(aNum)});
    }
};

} // namespace

TEST_F(SendingReadStateTest, TheRowsReadHereCarryTheMarkerWhileReportedThenZeroOrBackToThree)
{
    enum TEnd { eAccepted, eFailed, eRefused };
    struct TCase
    {
        Cardinal Ticks;
        Integer Marker;
        TEnd End;
    };
    const TCase cases[] = {
        {5000, 5000, eAccepted},
        {500, 1500, eAccepted},
        {0x80000005u, static_cast<Integer>(0x80000005u), eAccepted},
        {0xFFFFFFF0u, static_cast<Integer>(0xFFFFFFF0u), eFailed},
        {7000, 7000, eRefused},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Ticks);
        db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_FLAG_NEW=3 WHERE MSG_NUMID<>10"));
        Session.Jobs.clear();
        Session.Refuse = c.End == eRefused;
        Sending->SetTickSource([&] { return c.Ticks; });
        Sending->RunPass(spReadState);
        if (c.End == eRefused) {
            EXPECT_TRUE(Session.Jobs.empty());
            EXPECT_EQ(Flag(9), 3);
            EXPECT_EQ(Flag(3000000000u), 3);
            continue;
        }
        ASSERT_EQ(Session.Jobs.size(), 1u);
        EXPECT_EQ(Flag(9), c.Marker);
        EXPECT_EQ(Flag(3000000000u), c.Marker);
        EXPECT_EQ(Flag(10), 1);
        auto job = std::dynamic_pointer_cast<TSIPMJob>(Session.Jobs[0]);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->MsgType, 12036u);
        EXPECT_EQ(job->Description, QStringLiteral("synch_forum_reading_2"));
        EXPECT_EQ(job->TagCrd, static_cast<Cardinal>(c.Marker));
        // Header 1, 1, 0, 27; record size 5; per row the low byte of the server id and the
        // number id, little-endian.
        const QByteArray expected = QByteArray::fromHex("0101001b05") + QByteArray::fromHex("02005ed0b2") +
                                    QByteArray::fromHex("0709000000");
        EXPECT_EQ(job->Content.toHex(), expected.toHex());
        if (c.End == eFailed)
            Fail(0, esServer, 3);
        else
            Session.Jobs[0]->OnJobDone(Session.Jobs[0]);
        Sending->FlushConfirmations();
        const int end = c.End == eAccepted ? 0 : 3;
        EXPECT_EQ(Flag(9), end);
        EXPECT_EQ(Flag(3000000000u), end);
        EXPECT_EQ(Flag(10), 1);
    }
}

TEST_F(SendingReadStateTest, NothingReadHereSendsNothingAndOfflineNothingIsTagged)
{
    Session.Online = false;
    Sending->RunPass(spReadState);
    EXPECT_EQ(Flag(9), 3);
    Session.Online = true;
    db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_FLAG_NEW=0 WHERE MSG_FLAG_NEW=3"));
    Sending->RunPass(spReadState);
    EXPECT_TRUE(Session.Jobs.empty());
}

// ---------------------------------------------------------------- pictures of a message

namespace {

struct TSendUploader : TAttachmentUploader
{
    bool Upload(const QByteArray &, QString &aUrl, QString &aError) override
    {
        ++Tries;
        if (Fail) {
            aError = QStringLiteral("код ответа сервера 3");
            return false;
        }
        aUrl = QStringLiteral("https://files.example/p%1.jpg").arg(++Calls);
        return true;
    }
    std::atomic<bool> Fail{false};
    std::atomic<int> Tries{0};
    int Calls = 0;
};

} // namespace

TEST_F(SendingControllerTest, APictureGoesAsItsServerAddressAndTheRowKeepsItOnceConfirmed)
{
    TLocalStoreData pictures(db.Bridge());
    TSendUploader uploader;
    pictures.SetUploader(&uploader);
    Sending->SetLocalStore(&pictures);
    QString error;
    const QString key = pictures.StoreAttachment({QStringLiteral("MSG"), 2, kSendPeer}, "J", "P", error);
    const QString other = pictures.StoreAttachment({QStringLiteral("MSG"), 2, kSendPeer + 1}, "J", "P", error);
    const Cardinal withPicture = Write(QStringLiteral("[attachments]%1[/attachments]look").arg(key));
    // A key stored for another conversation is not this message's to send.
    const Cardinal foreign = Write(QStringLiteral("[attachments]%1[/attachments]x").arg(other));
    uploader.Fail = true;
    Session.Online = true;
    // The upload goes to the background queue; the pass does not wait for it. A failed
    // upload asks no pass; a done one asks for the pass that sends the row.
    Sending->RunPass(spMessages);
    EXPECT_TRUE(Session.Jobs.empty());
    EXPECT_EQ(Handed(withPicture), kNotHandedOver);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return uploader.Tries.load() == 1; }));
    uploader.Fail = false;
    Scheduler.Requests.clear();
    Sending->RunPass(spMessages);
    EXPECT_TRUE(Session.Jobs.empty());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Requested(spMessages, 0); }));
    EXPECT_EQ(uploader.Calls, 1);
    Sending->RunPass(spMessages);
    ASSERT_EQ(Session.Jobs.size(), 1u);
    EXPECT_EQ(Handed(foreign), kNotHandedOver);
    const QByteArray sent = std::dynamic_pointer_cast<TSIPMJob>(Session.Jobs[0])->Content;
    EXPECT_EQ(sent, QByteArray("[attachments]https://files.example/p1.jpg[/attachments]look"));
    Answer(0, 95, 7001);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE MSG_SER_ID=95 AND MSG_CONTENT=?"), {QString::fromUtf8(sent)}), 1);
}

// The picture goes over HTTPS to the file store of the test server's web service: with its
// certificate trusted the message leaves carrying the address the store answered; with the
// certificate not trusted nothing is uploaded and the message waits. The address's query
// (user, web session, token) never reaches the log.
TEST_F(SendingControllerTest, APictureArrivesAsTheFileStoresAddressOnlyWithItsCertificateChecked)
{
    struct TCase
    {
        bool Trusted;
        bool Sent;
    };
    for (const TCase c : {TCase{true, true}, TCase{false, false}}) {
        SCOPED_TRACE(c.Trusted);
        QTemporaryDir logDir;
        QString error;
        ASSERT_TRUE(AcquireMainLog()->Open(logDir.filePath(QStringLiteral("KYT-Center.log")), error, -1)) << error.toStdString();
        kyttest::TUserTable users;
        kyttest::TTestSignInService service{users};
        ASSERT_TRUE(service.Start(0));
        if (c.Trusted)
            SetWinHTTPTrustedCertificates(service.CertificatePem());
        constexpr Cardinal kWebSession = 918273;
        THttpsAttachmentUploader uploader(QStringLiteral("https://127.0.0.1:%1/").arg(service.Port()), [] { return kSendMe; },
                                          [] { return kWebSession; });
        TLocalStoreData pictures(db.Bridge());
        pictures.SetUploader(&uploader);
        Sending->SetLocalStore(&pictures);
        const QString key = pictures.StoreAttachment({QStringLiteral("MSG"), 2, kSendPeer}, "\xFF\xD8 picture \xFF\xD9", "P", error);
        ASSERT_FALSE(key.isEmpty()) << error.toStdString();
        const Cardinal num = Write(QStringLiteral("[attachments]%1[/attachments]look").arg(key));
        Session.Online = true;
        Scheduler.Requests.clear();
        Sending->RunPass(spMessages);
        // The upload runs on the background queue; once done its pass sends the row.
        DrainSendQueue();
        if (c.Trusted) {
            ASSERT_TRUE(kyttest::WaitUntil([&] { return Requested(spMessages, 0); }));
            Sending->RunPass(spMessages);
        }
        SetWinHTTPTrustedCertificates({});
        Sending->SetLocalStore(nullptr);
        const QList<kyttest::TTestPictureUpload> uploads = service.PictureUploads();
        if (c.Sent) {
            ASSERT_EQ(uploads.size(), 1);
            ASSERT_EQ(Session.Jobs.size(), 1u);
            EXPECT_EQ(uploads[0].Jpeg, QByteArray("\xFF\xD8 picture \xFF\xD9"));
            EXPECT_EQ(uploads[0].UserID, QString::number(kSendMe));
            EXPECT_EQ(uploads[0].SessionID, QString::number(kWebSession));
            EXPECT_EQ(std::dynamic_pointer_cast<TSIPMJob>(Session.Jobs[0])->Content,
                      "[attachments]" + uploads[0].Url.toUtf8() + "[/attachments]look");
            Answer(0, 96, 7100);
        } else {
            EXPECT_TRUE(uploads.isEmpty());
            EXPECT_TRUE(Session.Jobs.empty());
            EXPECT_EQ(Handed(num), kNotHandedOver);
        }
        ReleaseMainLog();
        const QString logged = kyttest::ReadUtf16(logDir.filePath(QStringLiteral("KYT-Center.log")));
        EXPECT_FALSE(logged.contains(QLatin1String("session_id"))) << logged.toStdString();
        EXPECT_FALSE(logged.contains(QString::number(kWebSession)));
        EXPECT_FALSE(logged.contains(QLatin1String("mobile_uploadFile")));
        // The waiting row is not the next case's.
        db.Bridge()->ExecuteSQL(QStringLiteral("DELETE FROM MSGS WHERE MSG_SER_ID=0"));
        Session.Jobs.clear();
    }
}

// The controller's own picture store uploads to the file store the settings name
// ("Connecting" / "FileStoreHost"), read at the upload.
TEST_F(SendingControllerTest, TheOwnPictureStoreUploadsToTheFileStoreOfTheSettings)
{
    SetCommandLineParams({QStringLiteral("-DBPATH=") + dir.path() + QLatin1Char('/')});
    kyttest::TUserTable users;
    kyttest::TTestSignInService service{users};
    ASSERT_TRUE(service.Start(0));
    SetWinHTTPTrustedCertificates(service.CertificatePem());
    TIniFile(GetIniFileName()).WriteString(QStringLiteral("Connecting"), QStringLiteral("FileStoreHost"),
                                           QStringLiteral("127.0.0.1:%1").arg(service.Port()));
    QString error;
    const QString key = Sending->GetLocalStoreData()->StoreAttachment({QStringLiteral("MSG"), 2, kSendPeer}, "JPEG", "P", error);
    ASSERT_FALSE(key.isEmpty()) << error.toStdString();
    Write(QStringLiteral("[attachments]%1[/attachments]").arg(key));
    Session.Online = true;
    Scheduler.Requests.clear();
    Sending->RunPass(spMessages);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Requested(spMessages, 0); }, 15000));
    Sending->RunPass(spMessages);
    SetWinHTTPTrustedCertificates({});
    SetCommandLineParams(QStringList());
    const QList<kyttest::TTestPictureUpload> uploads = service.PictureUploads();
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads[0].Jpeg, QByteArray("JPEG"));
    EXPECT_EQ(uploads[0].UserID, QString::number(kSendMe));
    ASSERT_EQ(Session.Jobs.size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<TSIPMJob>(Session.Jobs[0])->Content, "[attachments]" + uploads[0].Url.toUtf8() + "[/attachments]");
}

TEST(AttachmentUploadEndpointTest, TheFileStoreHostElseTheSignInHost)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    struct TCase
    {
        QString FileStore;
        QString SignIn;
        QString Endpoint;
    };
    for (const TCase &c : {TCase{QStringLiteral("files.example:8443"), QStringLiteral("signin.example"), QStringLiteral("https://files.example:8443/")},
                           TCase{QString(), QStringLiteral("signin.example"), QStringLiteral("https://signin.example/")}}) {
        TIniFile ini(file);
        ini.WriteString(QStringLiteral("Connecting"), QStringLiteral("FileStoreHost"), c.FileStore);
        ini.WriteString(QStringLiteral("Connecting"), QStringLiteral("SignInHost"), c.SignIn);
        EXPECT_EQ(AttachmentUploadEndpoint(file), c.Endpoint);
    }
}

TEST(AttachmentUploadTest, TheBodyIsOneFilePartAndTheReplyGivesTheAddressOrTheError)
{
    EXPECT_EQ(MakeAttachmentUploadBody("KYTB", QByteArray("\xff\xd8", 2)),
              QByteArray("--KYTB\r\nContent-Disposition: form-data; name=\"file\"; filename=\"file_0.jpg\"\r\n"
                         "Content-Type: image/jpeg\r\n\r\n\xff\xd8\r\n--KYTB--\r\n"));
    EXPECT_TRUE(MakeAttachmentUploadBoundary().startsWith("KYT"));
    EXPECT_EQ(MakeAttachmentUploadBoundary().size(), 3 + 32 + 15);
    struct TCase
    {
        int Status;
        QByteArray Reply;
        bool Ok;
        QString Text; // the address or the error
    };
    const TCase cases[] = {
        {200, R"({"status":0,"files":[{"full":"https://f.example/a.jpg","small":"x"}]})", true,
         QStringLiteral("https://f.example/a.jpg")},
        {200, R"({"status":7})", false, QStringLiteral("код ответа сервера 7")},
        {200, "<html>", false, QStringLiteral("формат ответа сервера не поддерживается")},
        {500, "{}", false, QStringLiteral("неправильный код ответа =500")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Reply.toStdString());
        QString url, error;
        EXPECT_EQ(ParseAttachmentUploadReply(c.Status, c.Reply, url, error), c.Ok);
        EXPECT_EQ(c.Ok ? url : error, c.Text);
    }
    // The address carries the session: a plain HTTP store is refused before anything goes.
    THttpsAttachmentUploader plain(QStringLiteral("http://files.example/"), [] { return 1u; }, [] { return 2u; });
    QString url, error;
    EXPECT_FALSE(plain.Upload("J", url, error));
    EXPECT_EQ(error, QStringLiteral("Ошибка инициализации"));
}

// ---------------------------------------------------------------- confirmations written together

TEST_F(SendingControllerTest, ABatchOfConfirmationsThatCannotBeWrittenTellsNoneConfirmed)
{
    // The store refuses the second rewrite: the engine gives the whole batch up (as a full
    // disk or an I/O error at the commit would), or only that statement fails. Either way
    // the batch is absent and no row is lost.
    for (const char *raise : {"ROLLBACK", "ABORT"}) {
        SCOPED_TRACE(raise);
        const Cardinal first = Write(QStringLiteral("first"));
        const Cardinal second = Write(QStringLiteral("second"));
        Session.Online = true;
        Session.Jobs.clear();
        Sending->RunPass(spMessages);
        ASSERT_EQ(Session.Jobs.size(), 2u);
        std::vector<Cardinal> told;
        Sending->OnMessageJobDone = TEvent<const TSIPMJob &>([&](const TSIPMJob &aJob) { told.push_back(aJob.LocNumID); });
        ASSERT_TRUE(db.Bridge()->ExecuteSQL(QStringLiteral("CREATE TRIGGER SEND_FAIL_COMMIT BEFORE UPDATE OF MSG_SER_ID ON "
                                                           "MSGS WHEN OLD.MSG_NUM_ID=%1 AND NEW.MSG_SER_ID<>0 BEGIN "
                                                           "SELECT RAISE(%2, 'injected'); END")
                                                .arg(second)
                                                .arg(QLatin1String(raise))));
        for (size_t i = 0; i < 2; ++i) {
            auto job = std::dynamic_pointer_cast<TOnlineJob>(Session.Jobs[i]);
            job->SerID = 80;
            job->NumID = static_cast<Cardinal>(700 + i);
            job->MsgTime = 1700000600;
            job->OnJobDone(Session.Jobs[i]);
        }
        // Both wait for the one write of the batch.
        EXPECT_TRUE(told.empty());
        EXPECT_TRUE(Sending->BatchInFlight(spMessages));
        Sending->FlushConfirmations();
        EXPECT_TRUE(told.empty());
        // Neither row was rewritten nor lost: both stay pending and handed over, for the next
        // history answer to settle.
        for (Cardinal num : {first, second}) {
            SCOPED_TRACE(num);
            EXPECT_EQ(Rows(QStringLiteral("MSG_SER_ID=0 AND MSG_NUM_ID=%1 AND MSG_SERSTATUS=101").arg(num)), 1);
            EXPECT_NE(Handed(num), kNotHandedOver);
        }
        EXPECT_EQ(Rows(QStringLiteral("MSG_SER_ID=80")), 0);
        EXPECT_FALSE(Sending->BatchInFlight(spMessages));
        EXPECT_EQ(Sending->MessagesInFlight(), 0);

        // The same answers written without the fault are told, both.
        ASSERT_TRUE(db.Bridge()->ExecuteSQL(QStringLiteral("DROP TRIGGER SEND_FAIL_COMMIT")));
        for (size_t i = 0; i < 2; ++i)
            Session.Jobs[i]->OnJobDone(Session.Jobs[i]);
        Sending->FlushConfirmations();
        EXPECT_EQ(told, (std::vector<Cardinal>{first, second}));
        EXPECT_EQ(Rows(QStringLiteral("MSG_SER_ID=80")), 2);
        Sending->OnMessageJobDone = TEvent<const TSIPMJob &>();
        db.Bridge()->ExecuteSQL(QStringLiteral("DELETE FROM MSGS"));
    }
}

TEST_F(SendingControllerTest, TheLastAnswerOfAPassIsWrittenAtTheLoopsNextTurn)
{
    // Answers wait a moment for others to be written with them; once every message in
    // flight is answered there is none to wait for, and the batch is written at the next
    // turn of the loop, not after the wait.
    const Cardinal first = Write(QStringLiteral("first"));
    const Cardinal second = Write(QStringLiteral("second"));
    Session.Online = true;
    Session.Jobs.clear();
    Sending->RunPass(spMessages);
    ASSERT_EQ(Session.Jobs.size(), 2u);
    std::vector<Cardinal> told;
    Sending->OnMessageJobDone = TEvent<const TSIPMJob &>([&](const TSIPMJob &aJob) { told.push_back(aJob.LocNumID); });
    for (size_t i = 0; i < 2; ++i) {
        auto job = std::dynamic_pointer_cast<TOnlineJob>(Session.Jobs[i]);
        job->SerID = 81;
        job->NumID = static_cast<Cardinal>(710 + i);
        job->MsgTime = 1700000700;
        job->OnJobDone(Session.Jobs[i]);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(told, (std::vector<Cardinal>{first, second}));
    EXPECT_EQ(Rows(QStringLiteral("MSG_SER_ID=81")), 2);
    EXPECT_FALSE(Sending->BatchInFlight(spMessages));
    EXPECT_EQ(Sending->MessagesInFlight(), 0);
    Sending->OnMessageJobDone = TEvent<const TSIPMJob &>();
}

// ---------------------------------------------------------------- marks

TEST_F(SendingControllerTest, TheMarksPassFindsNothingWhileNoMarksStoreIsThere)
{
    ASSERT_EQ(SendPassLink(spMarks), nullptr);
    Session.Online = true;
    Sending->ScheduleResendUnsent(200);
    EXPECT_TRUE(Requested(spMarks, 200));
    Sending->RunPass(spMarks);
    EXPECT_TRUE(Session.Jobs.empty());
    EXPECT_FALSE(Sending->BatchInFlight(spMarks));
    EXPECT_EQ(Sending->NeedCount(spMarks), 0);
}

// ---------------------------------------------------------------- the road as others see it

TEST_F(SendingControllerTest, OthersScheduleItsPassesThroughTheRegisteredRoad)
{
    Scheduler.Requests.clear();
    // The unread counts' delays after a notice and after a whole forum were read.
    EXPECT_TRUE(ScheduleSendPass(spReadState, 5100));
    Sending->ScheduleSendReadNoticeInfo(800);
    EXPECT_TRUE(ScheduleSendPass(spNotices, 0));
    EXPECT_EQ(Scheduler.Requests, (std::vector<std::pair<TSendPassKind, Cardinal>>{
                                      {spReadState, 5100}, {spReadState, 800}, {spNotices, 0}}));
    // Asked on another thread, the request reaches the scheduler on the main thread, where
    // the batches and their counters live.
    Scheduler.Requests.clear();
    bool onMain = false;
    Scheduler.OnSchedule = [&] { onMain = IsMainThread(); };
    std::thread([] { ScheduleSendPass(spMarks, 8000); }).join();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !Scheduler.Requests.empty(); }));
    EXPECT_EQ(Scheduler.Requests, (std::vector<std::pair<TSendPassKind, Cardinal>>{{spMarks, 8000}}));
    EXPECT_TRUE(onMain);
    Scheduler.OnSchedule = nullptr;
    Sending.reset();
    EXPECT_FALSE(ScheduleSendPass(spReadState, 5100));
}

// A deletion of a private message: offline and refused say why; a taken one goes as its
// command with the ids, and its result marks the row deleted and reaches the window.
TEST_F(SendingControllerTest, AMessageDeletionMarksTheRowDeletedAndTellsTheWindow)
{
    StoreServerCopy(70, 80, QStringLiteral("удалить"));
    std::vector<std::pair<WPARAM, LPARAM>> results;
    HWND window = AllocateHWnd([&](TMessage &aMsg) {
        if (aMsg.Msg == 25156)
            results.emplace_back(aMsg.WParam, aMsg.LParam);
    });
    QString error;
    EXPECT_FALSE(Sending->SendDeleteMessage(window, 70, error, 80));
    EXPECT_EQ(error, QStringLiteral("Необходимо выйти в сеть"));
    Session.Online = true;
    Session.Refuse = true;
    EXPECT_FALSE(Sending->SendDeleteMessage(window, 70, error, 80));
    EXPECT_EQ(error, QStringLiteral("Сеть занята"));
    Session.Refuse = false;

    ASSERT_TRUE(Sending->SendDeleteMessage(window, 70, error, 80)) << error.toStdString();
    ASSERT_TRUE(Sending->SendDeleteMessage(window, 70, error, 81));
    ASSERT_EQ(Session.Jobs.size(), 2u);
    auto job = std::dynamic_pointer_cast<TSendKYTBufJob>(Session.Jobs[0]);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->KYTBuf().GetCmd(), cmdDELHISTORY);
    EXPECT_EQ(job->locSerID, 70);
    EXPECT_EQ(job->locNumID, 80);
    job->OnJobDone(job);
    Session.Jobs[1]->ReceiveError(esServer, 5);
    Session.Jobs[1]->OnJobDone(Session.Jobs[1]);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[0], std::make_pair(WPARAM(job->ErrorSender()), LPARAM(0)));
    EXPECT_EQ(results[1], std::make_pair(WPARAM(esServer), LPARAM(5)));
    EXPECT_EQ(Int(QStringLiteral("SELECT MSG_SERSTATUS FROM MSGS WHERE MSG_SER_ID=70 AND MSG_NUM_ID=80")), 3);
    DeallocateHWnd(window);
}
