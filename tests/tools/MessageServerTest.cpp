// The test server as a message server for several clients on loopback: statuses and
// presence, private messages routed, kept for the offline and delivered once, bulk
// receipts in acknowledged chunks, the ends of a session, faults and restarts. The
// clients are the connection's own jobs, run directly on a logged-on connection.
#include "TCPClient/AuthJob.h"
#include "tests/SDK/QStringPrinter.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/IdBaseClient.h"
#include "TCPClient/OnlineJob.h"
#include "platform/Crypto.h"

#include "tests/TCPClient/LoopbackChannel.h"
#include "tests/support/TestUtil.h"
#include "TestConsole.h"
#include "TestServer.h"
#include "TestStateFile.h"
#include "TestWire.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {


// Gives the value's four bytes, low byte first whatever the host order, so U32(7) is 07 00 00 00.
// Joined with + these words build the id lists, message bodies and expected contents of the tests
// below. The buffer may start uninitialized because all four bytes are written at once.
QByteArray U32(Cardinal aValue)
{
    QByteArray b(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(aValue, b.data());
    return b;
}

// A connection whose pushed messages are read by receive jobs.
class TReceivingClient : public TIdBaseClient
{
public:
    // Supplies the receive job for a message the connection meets by itself, for example while it
    // waits for another answer. TMsgClient::Receive does not come through here; it makes its own
    // TRIPMJob.
    TIdJobPtr NewReceiveJob(bool aAnswerImmediately) override
    {
        auto job = std::make_shared<TRIPMJob>();
        job->AnswerImideatly = aAnswerImmediately;
        return job;
    }
};

// One user's client: logs on, sends and receives through the jobs.
class TMsgClient
{
public:
    // Keeps a reference to the server, so the server must outlive the client. In the fixture it
    // does, because the clients are locals of the test body and the server is a member.
    TMsgClient(TKytTestServer &aServer, Cardinal aUser) : FServer(aServer), FUser(aUser) {}

    // Opens a new loopback connection and runs the logon job on it directly, not through Run, so
    // an exception leaves this method instead of becoming a job error. The timeouts are set before
    // the job because its reads already depend on them. The password follows the same "pw" plus id
    // rule as SetUp: user 1001 has pw1001.
    bool Logon()
    {
        Client.SetChannel(ConnectLoopback(FServer.Port()));
        Client.ReadTimeOutMs = 5000;
        Client.HelloTimeOutMs = 5000;
        auto job = std::make_shared<TAuthJob>();
        job->UserID = FUser;
        job->UserPwd = "pw" + QByteArray::number(FUser);
        job->Version = 1;
        job->Run(&Client);
        if (job->ErrorCode() != 0)
            return false;
        // Encryption is switched on for the connection after a logon without error; a refused
        // logon returns before this point and leaves the switch alone.
        Client.SetCryptEnabled(true);
        return true;
    }

    // Runs the job to its end before returning, so the caller reads the server's answer (SerID,
    // NumID, MsgTime) or the error straight from the job. A failure does not throw, since Run
    // turns it into the job's error; check ErrorCode before using the ids.
    std::shared_ptr<TSIPMJob> Send(Cardinal aTo, Cardinal aType, const QByteArray &aContent, Cardinal aTTL = 0,
                                   Cardinal aLocNum = 0)
    {
        auto job = std::make_shared<TSIPMJob>(nullptr, 0, aLocNum, aType, aTo, aContent, aTTL);
        Run(job);
        return job;
    }
    // A status is an ordinary message of type 1 that the user addresses to himself.
    std::shared_ptr<TSIPMJob> Status(const QByteArray &aText) { return Send(FUser, 1, aText); }

    // The next pushed message, read (and confirmed unless told otherwise); nullptr when
    // none comes within the time.
    std::shared_ptr<TRIPMJob> Receive(bool aConfirm = true, Cardinal aWaitMs = 5000)
    {
        // Waiting apart from reading lets "nothing came" be told from a failed read: silence gives
        // nullptr and leaves the stream untouched.
        if (!Client.WaitForCanRead(aWaitMs))
            return nullptr;
        // The command byte has to be taken off the stream first, as the job's Run reads what
        // follows it. With another command the byte is already consumed, so the check records a
        // failure and the connection should not be read further as if nothing had happened.
        const Byte cmd = Client.RcvCmd();
        EXPECT_EQ(cmd, cmdRIPM);
        if (cmd != cmdRIPM)
            return nullptr;
        auto job = std::make_shared<TRIPMJob>();
        job->AnswerImideatly = aConfirm;
        // Run is called without the exception wrapper, so a broken read here ends the test instead
        // of hiding in the job's error.
        job->Run(&Client);
        return job;
    }

    // A keep-alive exchange with nothing pushed in between.
    bool Quiet()
    {
        // Both conditions count. The answer shows that the connection still works, and the empty
        // job queue shows that no pushed message was met before it. A dead connection therefore
        // gives false too, which the console test relies on after its drop command.
        auto probe = std::make_shared<TKeepConnectJob>();
        Run(probe);
        return probe->ErrorCode() == 0 && Client.QueuedJobCount() == 0;
    }

    // Turns an exception into the job's own error, so tests can compare ErrorSender and ErrorCode
    // for a timeout, a server refusal or a lost connection in the same way. It is a template so
    // that a shared pointer to a concrete job binds without conversion.
    template <class J>
    void Run(const std::shared_ptr<J> &aJob)
    {
        try {
            aJob->Run(&Client);
        } catch (...) {
            aJob->ReceiveException(std::current_exception());
        }
    }

    Cardinal User() const { return FUser; }
    // Public because some tests shorten its read timeout or read and write raw commands on it.
    TReceivingClient Client;

private:
    TKytTestServer &FServer;
    Cardinal FUser;
};

// Gives each test a fresh server with users 1001, 1002 and 1003. Server.Session(n) counts
// connections from zero in the order the test opened them, so the order of the Online calls
// matters wherever a session is looked up by index.
class MessageServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (Cardinal id : {1001u, 1002u, 1003u}) {
            TTestUser user;
            user.Id = id;
            user.Password = "pw" + QByteArray::number(id);
            // The blacklist works one way: a private message from 1001 to 1003 is refused, while
            // 1003 may write to 1001 and 1002 may write to 1003. It does not hold back task
            // messages, as the task test has 1003 receive one made by 1001.
            if (id == 1003)
                user.BlackList.insert(1001);
            Server.Users().Add(user);
        }
        // The users are in the table before the server starts, so a logon cannot come before its
        // user exists. A failed start is fatal and the test body is not run.
        ASSERT_TRUE(Server.Start());
    }

    // A logged-on client that went online with a status.
    std::unique_ptr<TMsgClient> Online(Cardinal aUser, const QByteArray &aStatus = "OnLine")
    {
        // The status message is what makes the session online; after the logon alone the server
        // pushes nothing. The checks are EXPECT because ASSERT cannot be used in a function that
        // returns a value, so after a failed logon the caller still gets a client.
        auto c = std::make_unique<TMsgClient>(Server, aUser);
        EXPECT_TRUE(c->Logon());
        auto status = c->Status(aStatus);
        EXPECT_EQ(status->ErrorCode(), 0) << Str(status->ErrorString());
        return c;
    }

    TKytTestServer Server;
};

} // namespace

TEST_F(MessageServer, PrivateMessageIsRoutedAndConfirmed)
{
    auto a = Online(1001);
    auto b = Online(1002);
    // A fixed clock makes the message time exact, so the sender's answer and the recipient's copy
    // can both be compared with the same number.
    Server.SetClock([] { return 1700000500u; });
    // The local number 17 belongs to the sending client and must survive the exchange, while the
    // server gives its own pair SerID and NumID. The same pair has to appear on the recipient's
    // side.
    auto sent = a->Send(1002, 4, QStringLiteral("Привет, Борис").toUtf8(), 0, 17);
    ASSERT_EQ(sent->ErrorCode(), 0) << Str(sent->ErrorString());
    EXPECT_EQ(sent->LocNumID, 17u);
    EXPECT_EQ(sent->SerID, 7u);
    EXPECT_NE(sent->NumID, 0u);
    EXPECT_EQ(sent->MsgTime, 1700000500u);

    auto got = b->Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->ErrorCode(), 0);
    EXPECT_EQ(got->UserID(), 1001u);
    EXPECT_EQ(got->MsgType, 4u);
    EXPECT_EQ(got->SerID, sent->SerID);
    EXPECT_EQ(got->NumID, sent->NumID);
    EXPECT_EQ(got->MsgTime, 1700000500u);
    EXPECT_EQ(got->Content, QStringLiteral("Привет, Борис").toUtf8());
    // The confirmation is handled on the server's side after Receive has returned here, so the
    // store is polled until the message is gone. Reading it once would depend on timing.
    ASSERT_TRUE(Server.WaitFor([&] { return Server.Store().PendingFor(1002).empty(); }));
    EXPECT_TRUE(b->Quiet());
    // The sender's only session gets no echo, only the server's word that it was delivered.
    auto delivered = a->Receive();
    ASSERT_TRUE(delivered);
    // User id 0 marks a message from the server itself, not from another user.
    EXPECT_EQ(delivered->UserID(), 0u);
    EXPECT_EQ(delivered->MsgType, 1542u);
    // The first 12 bytes are three little-endian words: the server id, the number of the delivered
    // message and 1. What follows them is not checked.
    EXPECT_EQ(delivered->Content.left(12), U32(sent->SerID) + U32(sent->NumID) + U32(1));
    EXPECT_TRUE(a->Quiet());

    // A large message goes both ways compressed and arrives whole.
    const QByteArray big = QByteArray("0123456789abcdef").repeated(2000);
    auto large = b->Send(1001, 4, big);
    ASSERT_EQ(large->ErrorCode(), 0);
    auto bigGot = a->Receive();
    ASSERT_TRUE(bigGot);
    EXPECT_EQ(bigGot->Content, big);
    // Session 1 is b's, the second to connect, and the large message is the last command it sent.
    // Its 16 * 2000 = 32000 bytes repeat one short pattern, so they shrink well and the command
    // must have come compressed.
    EXPECT_TRUE(Server.Session(1)->Received().back().Compressed);
}

// Each Send waits for the server's answer, so if the server wrote to the stuck recipient before
// answering, the loop would stop with a timeout as soon as the buffers were full. The 300 messages
// of 60000 bytes come to 18,000,000 bytes.
TEST_F(MessageServer, RecipientThatStopsReadingHoldsUpNoOtherSender)
{
    auto a = Online(1001);
    auto b = Online(1002); // never reads from here on
    auto c = Online(1003);
    // Far more than the socket buffers between the server and the recipient hold; random
    // bytes, so that compression does not shrink them.
    const QByteArray bulk = RandomBytes(60000);
    for (int i = 0; i < 300; ++i) {
        auto sent = a->Send(1002, 4, bulk);
        ASSERT_EQ(sent->ErrorCode(), 0) << i << " " << Str(sent->ErrorString());
    }
    // A third user's message to the busy sender shows that delivery to others goes on as well, not
    // just the answers to a.
    auto note = c->Send(1001, 4, "still there?");
    ASSERT_EQ(note->ErrorCode(), 0) << Str(note->ErrorString());
    // The note is the first message a receives: b confirmed none of the bulk, so no word of
    // delivery stands before it.
    auto got = a->Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Content, QByteArray("still there?"));
    // Messages stay pending until they are confirmed, whether or not their bytes were already
    // written to the connection, so all 300 are still counted.
    EXPECT_EQ(Server.Store().PendingFor(1002).size(), 300u);
}

TEST_F(MessageServer, OfflineRecipientGetsItsMessagesOnItsNextLogonInOrderAndOnce)
{
    auto a = Online(1001);
    // The numbers are kept in sending order, so that the later loop checks the order of delivery
    // by id as well as by content.
    std::vector<Cardinal> numbers;
    for (int i = 0; i < 3; ++i) {
        auto sent = a->Send(1002, 4, "message " + QByteArray::number(i));
        ASSERT_EQ(sent->ErrorCode(), 0);
        numbers.push_back(sent->NumID);
    }
    EXPECT_EQ(Server.Store().PendingFor(1002).size(), 3u);

    // Logged on but not yet online: nothing is pushed.
    TMsgClient b(Server, 1002);
    ASSERT_TRUE(b.Logon());
    EXPECT_TRUE(b.Quiet());
    ASSERT_EQ(b.Status("OnLine")->ErrorCode(), 0);
    for (int i = 0; i < 3; ++i) {
        auto got = b.Receive();
        ASSERT_TRUE(got) << i;
        EXPECT_EQ(got->NumID, numbers[static_cast<size_t>(i)]);
        EXPECT_EQ(got->Content, "message " + QByteArray::number(i));
    }
    // The last confirmation must have reached the store before the next session begins; otherwise
    // that session could rightly be offered the message again.
    ASSERT_TRUE(Server.WaitFor([&] { return Server.Store().PendingFor(1002).empty(); }));
    EXPECT_TRUE(b.Quiet());

    // The next session of the recipient gets nothing again.
    TMsgClient again(Server, 1002);
    // This session opens while b is still connected, so the user has two sessions at this point.
    // What was confirmed in one must not be offered in the other.
    ASSERT_TRUE(again.Logon());
    ASSERT_EQ(again.Status("OnLine")->ErrorCode(), 0);
    EXPECT_TRUE(again.Quiet());
}

TEST_F(MessageServer, UnconfirmedMessageIsOfferedAgain)
{
    auto a = Online(1001);
    {
        auto b = Online(1002);
        ASSERT_EQ(a->Send(1002, 4, "are you there")->ErrorCode(), 0);
        // With false the job reads the message but sends no confirmation. Leaving the block then
        // destroys the client and closes its connection.
        auto got = b->Receive(false); // read, never confirmed: the connection ends first
        ASSERT_TRUE(got);
        EXPECT_EQ(got->Content, QByteArray("are you there"));
    }
    // The server notices the closed connection in its own time. Waiting until it lists no session
    // of 1002 makes sure the count below is taken after the session's end, and that the next logon
    // is the user's sole session.
    ASSERT_TRUE(Server.WaitFor([&] { return Server.SessionsOf(1002, false).empty(); }));
    EXPECT_EQ(Server.Store().PendingFor(1002).size(), 1u);
    // The second reading confirms, as Receive does by default, and that alone empties the pending
    // list.
    auto b = Online(1002);
    auto again = b->Receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Content, QByteArray("are you there"));
    ASSERT_TRUE(Server.WaitFor([&] { return Server.Store().PendingFor(1002).empty(); }));
}

TEST_F(MessageServer, OwnMessageIsEchoedToTheSendersOtherMachine)
{
    auto a1 = Online(1001);
    auto a2 = Online(1001);
    // Each machine sees the other one's status.
    ASSERT_TRUE(a1->Receive());
    auto b = Online(1002);
    ASSERT_EQ(a1->Send(1002, 4, "from machine one")->ErrorCode(), 0);
    // This read also confirms, which causes the word of delivery that a1 receives at the end of
    // the test.
    ASSERT_TRUE(b->Receive());
    // The first machine's status may reach the second one before the echo does.
    std::shared_ptr<TRIPMJob> echo;
    // Allows up to three messages and stops as soon as the echo has come. The test for a null echo
    // comes first because a receive that timed out leaves it empty.
    for (int i = 0; i < 3 && !(echo && echo->Content == QByteArray("from machine one")); ++i)
        echo = a2->Receive();
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->Content, QByteArray("from machine one"));
    EXPECT_EQ(echo->UserID(), 1001u);
    // The echo carries the sender as its user, so the recipient needs another place: here the
    // time-to-live field holds 1002 and not a duration.
    EXPECT_EQ(echo->TimeAliv, 1002u) << "the recipient travels in the time-to-live word";
    EXPECT_TRUE(echo->getIsSIPMByMyOtherMachine(1001));
    // Besides the server's word that it was delivered, nothing comes back to the machine
    // that sent it.
    auto delivered = a1->Receive();
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->MsgType, 1542u);
    EXPECT_TRUE(a1->Quiet());
}

TEST_F(MessageServer, RefusedRecipientsAndTypingNotices)
{
    auto a = Online(1001);
    // User 4242 is not in the server's table. esServer tells a refusal by the server from an error
    // raised in the client, such as a timeout.
    auto unknown = a->Send(4242, 4, "hello?");
    EXPECT_EQ(unknown->ErrorSender(), esServer);
    EXPECT_EQ(unknown->ErrorCode(), 12);
    auto blocked = a->Send(1003, 4, "let me in");
    EXPECT_EQ(blocked->ErrorCode(), 37);
    EXPECT_EQ(blocked->ErrorString(), QStringLiteral("Сообщение не принято, пользователь в черном списке"));
    // User 1003 has no session in this test, so an accepted message would be found pending here;
    // the empty list shows that a refused one is not stored.
    EXPECT_TRUE(Server.Store().PendingFor(1003).empty());

    // Typing notices reach an online recipient and are not kept for an offline one.
    ASSERT_EQ(a->Send(1002, 10, "BeginTyping")->ErrorCode(), 0);
    EXPECT_TRUE(Server.Store().PendingFor(1002).empty());
    auto b = Online(1002);
    // Shows from the recipient's side that the first notice was dropped: going online brings
    // nothing, although its sender got an answer without error.
    EXPECT_TRUE(b->Quiet());
    ASSERT_EQ(a->Send(1002, 10, "EndTyping")->ErrorCode(), 0);
    auto typing = b->Receive();
    ASSERT_TRUE(typing);
    EXPECT_EQ(typing->MsgBaseType, 10);
    EXPECT_EQ(typing->Content, QByteArray("EndTyping"));
}

TEST_F(MessageServer, PresenceSubscriptionAnswersAndPushes)
{
    auto a = Online(1001);
    ASSERT_EQ(a->Send(1001, 2, "на обеде")->ErrorCode(), 0); // a live note
    auto b = Online(1002);

    // The presence request: cmdOK, then the status group as a pushed message of type 0.
    auto request = std::make_shared<TSendKYTBufJob>();
    // The request is written by hand into the job's stream: the command, then one sized block of
    // eleven words. After two zero words come three triples of type, user id and 0: (1, 1001, 0),
    // (2, 1001, 0) and (1, 1003, 0). That asks for the status and the note of 1001 and the status
    // of 1003.
    TKYTMsgStream &buf = request->KYTBuf();
    buf.WriteCmd(cmdSubscribe4);
    buf.BeginWriteSizedBuf();
    for (Cardinal w : {0u, 0u, 1u, 1001u, 0u, 2u, 1001u, 0u, 1u, 1003u, 0u})
        buf.WriteCardinal(w);
    b->Run(request);
    ASSERT_EQ(request->ErrorCode(), 0) << Str(request->ErrorString());
    auto group = b->Receive();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->MsgType, 0u);
    EXPECT_EQ(group->SerID, 0u);
    EXPECT_EQ(group->NumID, 0u);
    // One record of the status group, cut down to the fields the checks need.
    struct Rec
    {
        Cardinal Id, Type;
        Integer Status;
        QByteArray Content;
    };
    std::vector<Rec> recs;
    const QByteArray &c = group->Content;
    // Each record is a length word and then that many bytes. Counted from the record's start, the
    // id is at 12, the type at 16, the status at 24 and the content at 28, so the content has len
    // - 24 bytes. For "OnLine" len is 30 and the next record starts 34 bytes on. The loop
    // condition keeps the fixed 28 bytes in range, and the assertion does the same for the whole
    // record.
    for (int pos = 0; pos + 28 <= c.size();) {
        const Cardinal len = qFromLittleEndian<quint32>(c.constData() + pos);
        ASSERT_LE(pos + 4 + static_cast<int>(len), c.size());
        recs.push_back({qFromLittleEndian<quint32>(c.constData() + pos + 12),
                        qFromLittleEndian<quint32>(c.constData() + pos + 16),
                        qFromLittleEndian<qint32>(c.constData() + pos + 24), c.mid(pos + 28, static_cast<int>(len) - 24)});
        pos += 4 + static_cast<int>(len);
    }
    // The records come in the order of the triples in the request, so they can be checked by
    // index.
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].Id, 1001u);
    EXPECT_EQ(recs[0].Status, 0);
    EXPECT_EQ(recs[0].Content, QByteArray("OnLine"));
    EXPECT_EQ(recs[1].Type, 2u);
    EXPECT_EQ(recs[1].Content, QByteArray("на обеде"));
    EXPECT_EQ(recs[2].Id, 1003u);
    // An object that does not exist still gets its record, with status 42, so the asker can match
    // the answers to his three requests.
    EXPECT_EQ(recs[2].Status, 42) << "a user never seen has no status";

    // Later changes of the subscribed user are pushed.
    ASSERT_EQ(a->Status("AWAY")->ErrorCode(), 0);
    auto away = b->Receive();
    ASSERT_TRUE(away);
    EXPECT_EQ(away->MsgType, 1u);
    EXPECT_EQ(away->UserID(), 1001u);
    EXPECT_EQ(away->Content, QByteArray("AWAY"));

    // The end of the user's last session makes him offline for his watchers.
    a.reset();
    // No client sent this text. The server makes the "offline" status itself once the connection
    // of the user's last session is closed.
    auto gone = b->Receive();
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->UserID(), 1001u);
    EXPECT_EQ(gone->Content, QByteArray("offline"));
}

// The own live note asked for by itself: confirmed, then the stored copy pushed to the asking
// session alone; nothing more for an object never stored.
TEST_F(MessageServer, FetchedObjectIsPushedToTheAskingSessionOnly)
{
    auto a = Online(1001);
    ASSERT_EQ(a->Send(1001, 2, "на обеде")->ErrorCode(), 0);
    auto b = Online(1002);
    // The object is named by its type and owner: base type 2 is the live note and 1001 the user it
    // belongs to. The answer to the job just confirms the request; the note comes afterwards as a
    // pushed message.
    auto fetch = std::make_shared<TSScrOnlineObj>(nullptr, cmdFetchPM, 0, 0, MakeMsgType(0, 2), 1001);
    a->Run(fetch);
    ASSERT_EQ(fetch->ErrorCode(), 0) << Str(fetch->ErrorString());
    auto note = a->Receive();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->MsgType, 2u);
    EXPECT_EQ(note->UserID(), 1001u);
    EXPECT_EQ(note->Content, QByteArray("на обеде"));
    // Session b is online at the same time, so its silence shows that a fetch is not spread like a
    // change of the note.
    EXPECT_TRUE(b->Quiet());

    // A missing object is no error for the asker: the request is confirmed in the same way and
    // nothing follows.
    auto none = std::make_shared<TSScrOnlineObj>(nullptr, cmdFetchPM, 0, 0, MakeMsgType(0, 2), 1002);
    a->Run(none);
    EXPECT_EQ(none->ErrorCode(), 0);
    EXPECT_TRUE(a->Quiet()) << "1002 has no note";
}

TEST_F(MessageServer, BulkReceiptsComeInAcknowledgedChunks)
{
    Server.SetClock([] { return 1000u; });
    // Twelve records with contents of 40 to 51 bytes, a different letter in each, so that a lost,
    // cut or swapped record shows. The clock moves on at i = 8: records 0 to 7 carry time 1000 and
    // records 8 to 11 carry 2000, which gives the four expected by the time filters below.
    for (int i = 0; i < 12; ++i) {
        if (i == 8)
            Server.SetClock([] { return 2000u; });
        Server.PostShortMessage(0, 1006, 0, QByteArray(40 + i, char('A' + i)));
    }
    // A record of another type in the same store; the count of 12 below would be 13 if the type
    // were not checked.
    Server.PostShortMessage(0, 200, 0, "another type");
    Server.SetChunking(100);
    auto a = Online(1001);
    // Holds the session so that its count of acknowledged chunks can be read after the receipt.
    auto session = Server.Session(0);

    auto all = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 1006, 0);
    a->Run(all);
    ASSERT_EQ(all->ErrorCode(), 0) << Str(all->ErrorString());
    std::vector<std::unique_ptr<TCustomShortMsgInfo>> infos;
    all->LoadTo(infos);
    ASSERT_EQ(infos.size(), 12u);
    for (size_t i = 0; i < infos.size(); ++i) {
        EXPECT_EQ(infos[i]->imMsgType, 1006u);
        EXPECT_EQ(infos[i]->imContent, QByteArray(40 + static_cast<int>(i), char('A' + i)));
        // Numbers must rise strictly, because a client asks for what is newer by naming the last
        // number it has.
        if (i > 0) {
            EXPECT_GT(infos[i]->imNumID, infos[i - 1]->imNumID);
        }
    }
    // Rounds up to whole chunks. A record takes 28 bytes besides its content (the broken-chunk
    // test counts 78 for 50), so the twelve come to 336 + 546 = 882 bytes, and (882 + 99) / 100
    // gives 9 chunks. The server must have seen one acknowledgement for each.
    const int chunks = static_cast<int>((all->BytesRcv() + 99) / 100);
    EXPECT_GT(chunks, 5);
    EXPECT_EQ(session->ChunkAcks(), chunks);

    // After given ids, and with a minimum time; compressed chunks this time.
    Server.SetChunking(64, true);
    // The known ids are pairs of server id and last number seen. With 7 and the number of the
    // tenth record, records 10 and 11 remain. The new chunk size applies to the session that is
    // already open.
    const QByteArray known = U32(7) + U32(infos[9]->imNumID);
    auto newer = std::make_shared<TShortMsgJobNumb>(nullptr, nullptr, 1006, known);
    a->Run(newer);
    std::vector<std::unique_ptr<TCustomShortMsgInfo>> rest;
    newer->LoadTo(rest);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0]->imNumID, infos[10]->imNumID);
    // Server id 99 has no records here, so its high number must not hide those of server 7, which
    // is missing from the list.
    auto unknownServer = std::make_shared<TShortMsgJobNumb>(nullptr, nullptr, 1006, U32(99) + U32(1000000));
    a->Run(unknownServer);
    std::vector<std::unique_ptr<TCustomShortMsgInfo>> everything;
    unknownServer->LoadTo(everything);
    EXPECT_EQ(everything.size(), 12u) << "records of a server id not listed all come";
    // Both filters apply together: number 0 lets all records of server 7 through, and the minimum
    // time 2000 leaves the last four.
    auto late = std::make_shared<TShortMsgJobNumbAndMinTime>(nullptr, nullptr, 1006, 2000, U32(7) + U32(0));
    a->Run(late);
    std::vector<std::unique_ptr<TCustomShortMsgInfo>> lateOnes;
    late->LoadTo(lateOnes);
    EXPECT_EQ(lateOnes.size(), 4u);
    auto since = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 1006, 2000);
    a->Run(since);
    std::vector<std::unique_ptr<TCustomShortMsgInfo>> sinceOnes;
    since->LoadTo(sinceOnes);
    EXPECT_EQ(sinceOnes.size(), 4u) << "since a time includes that time";

    // Nothing stored: the receipt ends at once.
    auto none = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 777, 0);
    a->Run(none);
    EXPECT_EQ(none->ErrorCode(), 0);
    EXPECT_FALSE(none->HasContent());
    EXPECT_TRUE(a->Quiet());
}

TEST_F(MessageServer, HistoryAndStoredObjects)
{
    auto a = Online(1001);
    // The two comments get times 5000 and 6000, so that the history request from 5001 must leave
    // out the first and return the second.
    Server.SetClock([] { return 5000u; });
    ASSERT_EQ(a->Send(1001, 15876, "comment one")->ErrorCode(), 0);
    Server.SetClock([] { return 6000u; });
    auto second = a->Send(1001, 15876, "comment two");
    ASSERT_EQ(second->ErrorCode(), 0);
    ASSERT_EQ(a->Send(1001, 6147, "contact list")->ErrorCode(), 0);

    auto history = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 15876, 5001);
    // The same job class serves short messages and history; the command set here decides which of
    // the two the server is asked for.
    history->SetJobCmd(cmdGetHistoryByTime);
    a->Run(history);
    std::vector<std::unique_ptr<TCustomShortMsgInfo>> found;
    history->LoadTo(found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->imContent, QByteArray("comment two"));
    EXPECT_EQ(found[0]->imTimeRecv, 6000u);

    // Number 0 of server 7 lies before all stored messages, so both comments come back. The
    // contact list, sent in the same session, is kept out by its type.
    auto byNumber = std::make_shared<TShortMsgJobNumb>(nullptr, nullptr, 15876, U32(7) + U32(0));
    byNumber->SetJobCmd(cmdGetHistoryN);
    a->Run(byNumber);
    std::vector<std::unique_ptr<TCustomShortMsgInfo>> both;
    byNumber->LoadTo(both);
    EXPECT_EQ(both.size(), 2u);

    // Deleting from the history.
    auto del = std::make_shared<TDelHistoryJob>();
    // A message is named by the pair of server id and number that its sender received in the
    // answer.
    del->AddMsg(second->SerID, second->NumID);
    a->Run(del);
    EXPECT_EQ(del->ErrorCode(), 0);
    // With no known ids and a minimum time of 0 nothing is filtered out, so the result is what the
    // deletion left.
    auto after = std::make_shared<TShortMsgJobNumbAndMinTime>(nullptr, nullptr, 15876, 0, QByteArray());
    after->SetJobCmd(cmdGETHISTORYN3);
    a->Run(after);
    std::vector<std::unique_ptr<TCustomShortMsgInfo>> left;
    after->LoadTo(left);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->imContent, QByteArray("comment one"));

    // Stored objects: current, unchanged since the date asked, missing.
    auto objects = TShortMsgJobRcvStoredObjOfflineEx::CreateSimple(nullptr);
    // The last argument is the date of the copy the client has. With 0 the object is sent with
    // status 0. With the largest 32-bit value the stored status cannot be newer, so it comes back
    // as 40, unchanged. Type 1285 was never stored and gives 42.
    objects->AddRequest(6147, 1001, 0);
    objects->AddRequest(1, 1001, 0xFFFFFFFFu);
    objects->AddRequest(1285, 1001, 0);
    a->Run(objects);
    ASSERT_EQ(objects->ErrorCode(), 0);
    std::vector<std::pair<Cardinal, Integer>> statuses;
    // Eof does more than test: it steps to the next record and fills cRec and cContent. Call it
    // once for each record; a second call in the loop body would skip one.
    while (!objects->Eof()) {
        statuses.emplace_back(objects->cRec.mType, objects->cRec.status);
        if (objects->cRec.mType == 6147) {
            EXPECT_EQ(objects->cContent, QByteArray("contact list"));
        }
    }
    EXPECT_EQ(statuses, (std::vector<std::pair<Cardinal, Integer>>{{6147, 0}, {1, 40}, {1285, 42}}));

    // The plain request has no date and no status for a missing object: of the two asked for, just
    // the stored one is in the answer, so the second call of Eof already reports the end.
    auto plain = std::make_shared<TShortMsgJobRcvStoredObjOffline>(nullptr);
    plain->AddRequest(6147, 1001);
    plain->AddRequest(1285, 1001);
    a->Run(plain);
    ASSERT_FALSE(plain->Eof());
    EXPECT_EQ(plain->cRec.mType, 6147u);
    EXPECT_EQ(plain->cRec.SenderID, 1001u);
    EXPECT_TRUE(plain->Eof());
    EXPECT_TRUE(a->Quiet());
}

TEST_F(MessageServer, SubscribedTypesGetPostedShortMessages)
{
    auto a = Online(1001);
    auto b = Online(1002);
    // The subscription names the short message type 1006 and the message type under which it is to
    // be pushed, here 1006 combined with base type 9. The pushed message below carries that
    // combined type, not the bare 1006.
    auto sub = std::make_shared<TSScrOnlineObj>(nullptr, cmdSubscribePM, 0, 1006, MakeMsgType(1006, 9), 0);
    b->Run(sub);
    ASSERT_EQ(sub->ErrorCode(), 0);
    EXPECT_EQ(sub->MsgType, MakeMsgType(1006, 9));

    // The poster has no subscription himself, so this checks the way from a short message sent by
    // one client to a push at another, with 20000 bytes of content.
    auto post = std::make_shared<TSendShortMsgJob>(nullptr, 1, 2, 1006, 0, QByteArray(20000, 'c'));
    a->Run(post);
    ASSERT_EQ(post->ErrorCode(), 0) << Str(post->ErrorString());
    auto pushed = b->Receive();
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->MsgType, MakeMsgType(1006, 9));
    EXPECT_EQ(pushed->Content, QByteArray(20000, 'c'));
    EXPECT_TRUE(a->Quiet()) << "not subscribed";
    // The short message is also stored, once, and stays available to later bulk receipts whether
    // or not a subscriber was online.
    EXPECT_EQ(Server.Store().ShortMessages(1006, nullptr).size(), 1u);

    auto unsub = std::make_shared<TSScrOnlineObj>(nullptr, cmdUnSubscribePM, 0, 1006, MakeMsgType(1006, 9), 0);
    b->Run(unsub);
    EXPECT_EQ(unsub->ErrorCode(), 0);
    // The first removal succeeded, so there is nothing left to remove and the server answers 41. A
    // client that repeats the request must expect this error.
    auto twice = std::make_shared<TSScrOnlineObj>(nullptr, cmdUnSubscribePM, 0, 1006, MakeMsgType(1006, 9), 0);
    b->Run(twice);
    EXPECT_EQ(twice->ErrorCode(), 41);

    // The request is built by hand as one sized block of two words, 7 and 1. The test asks no more
    // than that the server accepts it.
    auto read = std::make_shared<TSendKYTBufJob>();
    read->KYTBuf().WriteCmd(cmdMarkRead);
    read->KYTBuf().BeginWriteSizedBuf();
    read->KYTBuf().WriteCardinal(7);
    read->KYTBuf().WriteCardinal(1);
    b->Run(read);
    EXPECT_EQ(read->ErrorCode(), 0);
}

TEST_F(MessageServer, ConsoleNotificationReachesTheSubscribedOnlineAddressee)
{
    // The notifications service subscribes its type (50) under base type 9, as the client does.
    auto a = Online(1001);
    auto sub = std::make_shared<TSScrOnlineObj>(nullptr, cmdSubscribePM, 0, 50, MakeMsgType(50, 9), 0);
    a->Run(sub);
    ASSERT_EQ(sub->ErrorCode(), 0);

    QString reply;
    ASSERT_TRUE(RunConsoleCommand(Server, QStringLiteral("notify 1001 EVENT_X Привет"), reply));
    // The stored copy is read first because its ids are needed for the expected reply and its
    // content for the expected push.
    const auto stored = Server.Store().ShortMessages(kUserNotificationType, nullptr);
    ASSERT_EQ(stored.size(), 1u) << Str(reply);
    EXPECT_EQ(reply, QStringLiteral("notification %1:%2 for 1001").arg(stored[0].SerID).arg(stored[0].NumID));
    auto pushed = a->Receive();
    ASSERT_TRUE(pushed) << Str(reply);
    EXPECT_EQ(pushed->MsgType, MakeMsgType(50, 9));
    EXPECT_EQ(pushed->ObjID, 0u) << "the server itself is the sender";
    EXPECT_EQ(pushed->Content, stored[0].Content);
    // Fatal, so that the index 3 on the next line is known to be in range.
    ASSERT_GT(pushed->Content.size(), 4);
    // The fourth header byte holds the kind: 21 for a notification, against 24 (0x18) in the
    // answers that the next tests build.
    EXPECT_EQ(pushed->Content.at(3), char(21));
}

// An answer to a notification (kind 24) that one session of the addressee sends to himself
// is taken and passed on to his other sessions that follow notifications, so they show it
// answered too.
TEST_F(MessageServer, AnAnswerToANotificationReachesTheAddresseesOtherSession)
{
    auto a = Online(1001);
    auto b = Online(1001);
    // Both sessions of the user subscribe, the sending one too, so the push to b does not depend
    // on which of them sent the answer.
    for (TMsgClient *c : {a.get(), b.get()}) {
        auto sub = std::make_shared<TSScrOnlineObj>(nullptr, cmdSubscribePM, 0, 50, MakeMsgType(50, 9), 0);
        c->Run(sub);
        ASSERT_EQ(sub->ErrorCode(), 0);
    }
    // The header, the addressee's and the notification's keys, the status, the answer.
    QByteArray answer("\0\0\0\x18", 4);
    // The header is made with an explicit length of 4 because its zero bytes would otherwise end
    // the string. The whole is 4 + 4 + 12 + 16 + 4 + 4 + 8 = 52 bytes. The id and its 12 zero
    // bytes fill 16 bytes, as wide as the key of k's after them.
    answer += U32(1001) + QByteArray(12, '\0') + QByteArray(16, 'k') + U32(2) + U32(6) + QByteArray("<a>1</a>");
    auto sent = a->Send(1001, MakeMsgType(50, 9), answer);
    ASSERT_EQ(sent->ErrorCode(), 0) << Str(sent->ErrorString());
    EXPECT_GT(sent->SerID, 0u);

    auto pushed = b->Receive();
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->MsgType, MakeMsgType(50, 9));
    EXPECT_EQ(pushed->ObjID, 1001u) << "the addressee himself answered";
    // The server passes the answer on byte for byte, header and keys included.
    EXPECT_EQ(pushed->Content, answer);
}

// A session of the addressee that signs in after the answer fetches it with the
// notifications, after the notification it answers; another user's fetch holds the
// notifications but not the answer.
TEST_F(MessageServer, ALaterSessionFetchesTheAnswerAfterItsNotification)
{
    // Posted before any client is connected, so it can reach them by the fetch alone. Word 1001
    // after the header names the addressee.
    const TStoredMessage note = Server.PostShortMessage(0, 50, 0, QByteArray("\0\0\0\x15", 4) + U32(1001) + QByteArray(44, 'n'));
    QByteArray answer("\0\0\0\x18", 4);
    answer += U32(1001) + QByteArray(12, '\0') + QByteArray(16, 'k') + U32(2) + U32(6) + QByteArray("<a>1</a>");
    {
        // The answering session lives in this block alone and is gone before the fetches, so the
        // answer has to come from what the server stored.
        auto a = Online(1001);
        auto sent = a->Send(1001, MakeMsgType(50, 9), answer);
        ASSERT_EQ(sent->ErrorCode(), 0) << Str(sent->ErrorString());
    }
    // Opens a new session for the user, asks for all records of type 50 since time 0 and returns
    // their contents in the order received. As it returns a value, its checks are EXPECT: after an
    // error the list may be empty, and the size assertions of the callers catch that.
    const auto fetch = [&](uint32_t aUser) {
        auto later = Online(aUser);
        auto job = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 50, 0);
        later->Run(job);
        EXPECT_EQ(job->ErrorCode(), 0) << Str(job->ErrorString());
        std::vector<std::unique_ptr<TCustomShortMsgInfo>> infos;
        job->LoadTo(infos);
        std::vector<QByteArray> r;
        for (const auto &i : infos)
            r.push_back(i->imContent);
        return r;
    };
    const std::vector<QByteArray> own = fetch(1001);
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0], note.Content);
    EXPECT_EQ(own[1], answer);
    const std::vector<QByteArray> other = fetch(1002);
    // The user who is not the addressee sees the notification in his fetch, but the answer is kept
    // for the one who gave it.
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0], note.Content);
}

TEST_F(MessageServer, ChunkThatDoesNotInflateIsAcknowledgedAndTheSessionGoesOn)
{
    // Six records of 50 bytes of content, 78 with their overhead, make 468 bytes in all.
    for (int i = 0; i < 6; ++i)
        Server.PostShortMessage(0, 1006, 0, QByteArray(50, char('a' + i)));
    Server.SetChunking(80);
    auto a = Online(1001);
    TCommandFault fault;
    // The fault waits for the next bulk request of this kind and spoils the chunk with index 1,
    // counted from zero, which is the second one.
    fault.Cmd = cmdGetInfoT;
    fault.Kind = TCommandFaultKind::CorruptChunk;
    fault.ChunkIndex = 1;
    Server.AddCommandFault(fault);
    auto job = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 1006, 0);
    a->Run(job);
    EXPECT_EQ(job->ErrorSender(), esUser);
    EXPECT_EQ(job->ErrorCode(), ueWrongFormat);
    EXPECT_EQ(job->BytesRcv(), 80) << "only the chunk before the broken one is kept";
    // Rounded up, 468 bytes in chunks of 80 make 547 / 80 = 6: five full ones and a last one of
    // 68. All six are acknowledged although the receipt failed at the second, because the client
    // has to take the rest off the stream before the connection can be used again.
    const int chunks = (6 * 78 + 79) / 80;
    // The last acknowledgement may still be on its way when the job returns, so the count is
    // awaited.
    EXPECT_TRUE(Server.WaitFor([&] { return Server.Session(0)->ChunkAcks() == chunks; }));
    EXPECT_TRUE(a->Quiet());

    // The next receipt is whole again.
    auto again = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 1006, 0);
    // The fault was used up by the first request, and the failed job left nothing behind that
    // disturbs a new one on the same connection.
    a->Run(again);
    EXPECT_EQ(again->ErrorCode(), 0);
    EXPECT_EQ(again->BytesRcv(), 6 * 78);
}

TEST_F(MessageServer, AnswersDelayedWrongOrMissing)
{
    auto a = Online(1001);
    // Well below the delay of 1500 ms set next, so the job gives up while the server is still
    // holding its answer.
    a->Client.ReadTimeOutMs = 300;

    TCommandFault delay;
    delay.Cmd = cmdSIPM;
    delay.Kind = TCommandFaultKind::Delay;
    delay.DelayMs = 1500;
    Server.AddCommandFault(delay);
    auto slow = a->Send(1001, 6147, "slow");
    EXPECT_EQ(slow->ErrorSender(), esUser);
    EXPECT_EQ(slow->ErrorCode(), ueTimeOut);

    // A new connection is used from here on, since the late answer may still arrive on a's. The
    // next fault is added after b is online: going online sends a cmdSIPM too and would have taken
    // it.
    auto b = Online(1002);
    b->Client.ReadTimeOutMs = 2000;
    TCommandFault wrong;
    wrong.Cmd = cmdSIPM;
    wrong.Kind = TCommandFaultKind::WrongAnswer;
    Server.AddCommandFault(wrong);
    auto odd = b->Send(1001, 4, "odd");
    EXPECT_EQ(odd->ErrorCode(), ueWrongCmd);
    // The wrong answer was read as a whole, so the next exchange starts at a command and succeeds.
    EXPECT_TRUE(b->Quiet()) << "the stream is still in step";

    TCommandFault error;
    error.Cmd = cmdGetInfoT;
    error.Kind = TCommandFaultKind::Error;
    error.ErrorCode = 21;
    Server.AddCommandFault(error);
    auto refused = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 1006, 0);
    b->Run(refused);
    EXPECT_EQ(refused->ErrorSender(), esServer);
    EXPECT_EQ(refused->ErrorCode(), 21);
    // After a refused bulk request the client sends the error code back to the server. Session 1
    // is b's, and its record of that reply is awaited because it arrives after the job has ended.
    EXPECT_TRUE(Server.WaitFor([&] { return Server.Session(1)->Logon().ClientErrorReply == 21; }));
    EXPECT_TRUE(b->Quiet());

    TCommandFault drop;
    drop.Cmd = cmdSIPM;
    drop.Kind = TCommandFaultKind::Drop;
    Server.AddCommandFault(drop);
    auto lost = b->Send(1001, 4, "lost");
    // The code is not fixed here, as a dropped connection can show itself in more than one way; it
    // must be an error and have a text.
    EXPECT_NE(lost->ErrorCode(), 0);
    EXPECT_FALSE(lost->ErrorString().isEmpty()) << "the lost connection is the job's error";
}

TEST_F(MessageServer, RestartKeepsStoredMessages)
{
    {
        auto a = Online(1001);
        ASSERT_EQ(a->Send(1002, 4, "before the restart")->ErrorCode(), 0);
    }
    const uint16_t port = Server.Port();
    // With false the store is kept over the restart. The port stays the same, so clients can
    // connect to the address they know.
    ASSERT_TRUE(Server.Restart(false));
    EXPECT_EQ(Server.Port(), port);
    auto b = Online(1002);
    auto got = b->Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Content, QByteArray("before the restart"));

    // The program keeps the same in its state file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    // User 1003 has no session, so the message stays pending and must be found pending again in
    // the loaded copy.
    ASSERT_EQ(b->Send(1003, 4, QStringLiteral("в файле").toUtf8())->ErrorCode(), 0);
    ASSERT_TRUE(Server.Store().SaveToFile(path));
    TTestStore copy;
    ASSERT_TRUE(copy.LoadFromFile(path));
    const auto pending = copy.PendingFor(1003);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].Content, QStringLiteral("в файле").toUtf8());
    // The next number has to survive too; starting again from a lower one would give new messages
    // the ids of old ones.
    EXPECT_EQ(copy.NextNumID(), Server.Store().NextNumID());
    TStoredObject status;
    // The status that b sent on going online is an object of type 1 stored for 1002, and it is
    // part of the file as well.
    EXPECT_TRUE(copy.FindObject(1002, 1, status));
    EXPECT_TRUE(TTestStore().LoadFromFile(dir.filePath(QStringLiteral("missing.json")))); // an empty store
    QFile junk(dir.filePath(QStringLiteral("junk.json")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("{not json");
    junk.close();
    // A file that is there but cannot be parsed is an error, unlike a missing one, so damaged
    // state is not taken for an empty store.
    EXPECT_FALSE(TTestStore().LoadFromFile(junk.fileName()));
}

// A message is found by its ids (the newest copy to a user) after copies, trims of the
// history, deletions and a load from the state file; a short message or a gone one is not.
TEST(TestStoreIds, MessagesAreFoundByTheirIdsAfterEveryChangeOfTheHistory)
{
    TTestStore store;
    // The last argument says whether the message is pending for its recipient. It matters further
    // down, where pending messages survive the trimming.
    const TStoredMessage first = store.AddMessage(1001, 1002, 4, 10, 0, "first", true);
    const TStoredMessage task = store.AddMessage(1001, 1002, 7, 11, 0, "task", false);
    // The copy has the ids of the original and another recipient, so one id pair now stands for
    // two entries in the history.
    store.AddMessageCopy(task, 1003, false);
    const TStoredMessage note = store.AddShortMessage(1001, 9, 12, 0, "short");
    TStoredMessage m;
    ASSERT_TRUE(store.FindMessage(TTestStore::kSerID, first.NumID, m));
    EXPECT_EQ(m.Content, QByteArray("first"));
    ASSERT_TRUE(store.FindMessage(TTestStore::kSerID, task.NumID, m));
    EXPECT_EQ(m.Recipient, 1003u); // the newest copy
    EXPECT_FALSE(store.FindMessage(TTestStore::kSerID, note.NumID, m));
    // The number alone is not enough: with another server id the same number is not found.
    EXPECT_FALSE(store.FindMessage(TTestStore::kSerID + 1, first.NumID, m));

    // Deleting the first moves every later message down.
    EXPECT_EQ(store.DeleteHistory(1001, {{TTestStore::kSerID, first.NumID}}), 1);
    EXPECT_FALSE(store.FindMessage(TTestStore::kSerID, first.NumID, m));
    ASSERT_TRUE(store.FindMessage(TTestStore::kSerID, task.NumID, m));
    EXPECT_EQ(m.Recipient, 1003u);

    // A full history drops its oldest (the pending ones stay) and moves the rest.
    const TStoredMessage pending = store.AddMessage(1001, 1004, 4, 13, 0, "pending", true);
    TStoredMessage last;
    // Adds as many messages as the history may hold, on top of those already there, so the oldest
    // that are not pending have to go. The task and its copy are among them.
    for (size_t i = 0; i < TTestStore::kHistoryLimit; ++i)
        last = store.AddMessage(1001, 1002, 4, 14, 0, QByteArray::number(qulonglong(i)), false);
    EXPECT_FALSE(store.FindMessage(TTestStore::kSerID, task.NumID, m));
    ASSERT_TRUE(store.FindMessage(TTestStore::kSerID, pending.NumID, m));
    EXPECT_EQ(m.Content, QByteArray("pending"));
    // The contents count from 0 to kHistoryLimit - 1, so the message numbered one before the last
    // holds kHistoryLimit - 2. A lookup that missed the shift by one place would return a
    // neighbour.
    ASSERT_TRUE(store.FindMessage(TTestStore::kSerID, last.NumID - 1, m));
    EXPECT_EQ(m.Content, QByteArray::number(qulonglong(TTestStore::kHistoryLimit - 2)));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    ASSERT_TRUE(store.SaveToFile(path));
    TTestStore copy;
    ASSERT_TRUE(copy.LoadFromFile(path));
    // The copy has to find messages by id from the loaded file alone, including the one that is
    // still pending.
    ASSERT_TRUE(copy.FindMessage(TTestStore::kSerID, last.NumID, m));
    EXPECT_EQ(m.Content, last.Content);
    ASSERT_TRUE(copy.FindMessage(TTestStore::kSerID, pending.NumID, m));
    EXPECT_EQ(m.Recipient, 1004u);
}

// The program's state file holds the whole store (tens of megabytes with a large catalogue):
// a session answers while the file is being written, and the file ends up with every change.
TEST_F(MessageServer, AnswersDoNotWaitForTheStateFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    // The mutex, the condition and the flags are declared before the state file object, because
    // its save function refers to them and they must outlive it.
    std::mutex lock;
    std::condition_variable released;
    bool hold = false;
    std::atomic<int> held{0};
    // The save function stands in a queue of one: while hold is set it counts itself in held and
    // waits, which plays the part of a very slow write. The mutex is released before the real
    // save, so the test can change the flag meanwhile.
    auto file = std::make_unique<TTestStateFile>(Server.Store(), path, [&] {
        std::unique_lock<std::mutex> g(lock);
        if (hold)
            ++held;
        released.wait(g, [&] { return !hold; });
        g.unlock();
        return Server.Store().SaveToFile(path);
    });
    {
        std::lock_guard<std::mutex> g(lock);
        // Set after the state file object exists and before the client logs on, so a write caused
        // by the client's changes is the one held up.
        hold = true;
    }
    auto a = std::make_unique<TMsgClient>(Server, 1001);
    ASSERT_TRUE(a->Logon());
    // If an answer had to wait for the held write, this timeout would end the job with an error;
    // nothing releases the write until both jobs are done.
    a->Client.ReadTimeOutMs = 3000;
    const auto status = a->Status("OnLine");
    const auto sent = a->Send(1002, 4, "while the file is written");
    EXPECT_EQ(status->ErrorCode(), 0) << Str(status->ErrorString());
    EXPECT_EQ(sent->ErrorCode(), 0) << Str(sent->ErrorString());
    // Without this check the test would also pass if no write had begun at all, and would then
    // prove nothing.
    EXPECT_TRUE(WaitUntil([&] { return held.load() > 0; }, 5000)) << "the file was being written meanwhile";
    {
        std::lock_guard<std::mutex> g(lock);
        // Changed under the mutex, so the waiting save cannot miss it between testing the flag and
        // going to sleep.
        hold = false;
    }
    released.notify_all();
    // Must come after the release. Destroying the object brings the last changes into the file, so
    // the file is complete when it is loaded next.
    file.reset();
    TTestStore copy;
    ASSERT_TRUE(copy.LoadFromFile(path));
    const auto pending = copy.PendingFor(1002);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].Content, QByteArray("while the file is written"));
    TStoredObject status1001;
    EXPECT_TRUE(copy.FindObject(1001, 1, status1001));
}

TEST_F(MessageServer, SessionsEndWithTheirReasons)
{
    auto a1 = Online(1001);
    auto a2 = Online(1001);
    auto b = Online(1002);
    // Offline on every device: the client ends its session with reason 44, the server ends
    // the user's other sessions with the same reason.
    const QByteArray end = TFrame().I32(44).I32(0).Data();
    // The frame is two 32-bit values, the reason 44 and a 0, which makes the 8 bytes given as the
    // length.
    a1->Client.SendCMDAndBuf(cmdEND, end.constData(), 8);
    auto probe = std::make_shared<TKeepConnectJob>();
    try {
        for (;;) {
            // Statuses of the other machine may come first.
            const Byte cmd = a2->Client.RcvCmd();
            if (cmd == cmdRIPM) {
                auto skip = std::make_shared<TRIPMJob>();
                skip->Run(&a2->Client);
                continue;
            }
            // The probe is never run, so no keep-alive goes out; it lends its check of an answer.
            // Expecting cmdOK, the check throws TEndWorkException when the server's end command
            // comes instead, and that exception carries the reason.
            probe->CheckAnswerCmd(&a2->Client, cmd, cmdOK);
            ADD_FAILURE() << "no end came";
            break;
        }
    } catch (const TEndWorkException &e) {
        EXPECT_EQ(e.ErrorCode, 44);
    }
    EXPECT_EQ(Server.Session(0)->EndReason(), 44);

    // The server ends a session on its own.
    Server.EndSessionsOf(1002, 17);
    auto keep = std::make_shared<TKeepConnectJob>();
    b->Run(keep);
    EXPECT_EQ(keep->ErrorSender(), esServer);
    EXPECT_EQ(keep->ErrorCode(), 17);
}

TEST_F(MessageServer, ConsoleAndFaultSpecifications)
{
    QString reply;
    QString error;
    // The parts are the kind of fault, the command number and a value: "delay:31:10" holds back
    // the answer to command 31 for 10 ms. Faults that do not belong to a command have just one
    // number.
    for (const char *spec : {"delay:31:10", "wrong:10", "drop:31", "error:10:21", "corrupt-chunk:10:2", "invalid-sk:1",
                             "hello-delay:5"})
        EXPECT_TRUE(ApplyFaultSpec(Server, QString::fromLatin1(spec), error)) << spec;
    // Refused in turn: an empty text, a delay without its time, a command that is not a number, a
    // command above 255 that does not fit in a byte, a negative chunk index and an unknown kind.
    for (const char *spec : {"", "delay:31", "delay:x:1", "wrong:300", "corrupt-chunk:10:-1", "nonsense:1"})
        EXPECT_FALSE(ApplyFaultSpec(Server, QString::fromLatin1(spec), error)) << spec;
    TCommandFault f;
    EXPECT_TRUE(Server.TakeCommandFault(31, TCommandFaultKind::Delay, f));
    EXPECT_EQ(f.DelayMs, 10);
    EXPECT_FALSE(Server.TakeCommandFault(31, TCommandFaultKind::Delay, f)) << "taken once";
    // The condition narrows the search. The waiting fault has chunk index 2, so asking for 1 finds
    // nothing and leaves it in place for the next call.
    EXPECT_FALSE(Server.TakeCommandFault(10, TCommandFaultKind::CorruptChunk, f,
                                         [](const TCommandFault &x) { return x.ChunkIndex == 1; }));
    EXPECT_TRUE(Server.TakeCommandFault(10, TCommandFaultKind::CorruptChunk, f,
                                        [](const TCommandFault &x) { return x.ChunkIndex == 2; }));
    EXPECT_EQ(Server.Faults().InvalidSKCount, 1);
    ASSERT_TRUE(RunConsoleCommand(Server, QStringLiteral("fault clear"), reply));
    // The "wrong:10" from the list above had not been taken, so its absence shows that "fault
    // clear" emptied the queue. It also keeps the leftovers away from the logon that follows.
    EXPECT_FALSE(Server.TakeCommandFault(10, TCommandFaultKind::WrongAnswer, f));
    EXPECT_EQ(Server.Faults().InvalidSKCount, 0);

    auto a = Online(1001);
    ASSERT_TRUE(RunConsoleCommand(Server, QStringLiteral("sessions"), reply));
    EXPECT_EQ(reply, QStringLiteral("user 1001 online\n"));
    ASSERT_TRUE(RunConsoleCommand(Server, QStringLiteral("post 1006 новость"), reply));
    EXPECT_TRUE(reply.startsWith(QStringLiteral("stored 7:")));
    EXPECT_EQ(Server.Store().ShortMessages(1006, nullptr).at(0).Content, QStringLiteral("новость").toUtf8());
    ASSERT_TRUE(RunConsoleCommand(Server, QStringLiteral("drop 1001"), reply));
    EXPECT_EQ(reply, QStringLiteral("1 connection(s) closed"));
    // The exchange fails on the closed connection, and Run turns that into a job error, so Quiet
    // returns false instead of throwing.
    EXPECT_FALSE(a->Quiet());
    EXPECT_FALSE(RunConsoleCommand(Server, QStringLiteral("frobnicate"), reply));

    QTemporaryDir dir;
    const QString users = dir.filePath(QStringLiteral("users.txt"));
    QFile file(users);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The lines cover a comment, a password with a space in it, which must be kept whole, and an
    // empty line, which must be skipped.
    file.write("# test users\n2001:secret one\n\n2002:two\n");
    file.close();
    TUserTable table;
    ASSERT_TRUE(LoadUsersFile(table, users, error)) << Str(error);
    TTestUser user;
    ASSERT_TRUE(table.Find(2001, user));
    EXPECT_EQ(user.Password, QByteArray("secret one"));
    EXPECT_TRUE(table.Exists(2002));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("oops\n");
    file.close();
    // A line without a colon gives no id and password, so loading the file fails.
    EXPECT_FALSE(LoadUsersFile(table, users, error));
    AddDemoUsers(table);
    EXPECT_TRUE(table.Find(1002, user));
    EXPECT_EQ(user.Password, QByteArray("demo1002"));
}

namespace {

// A task message as the client writes it: header, organisation key, root ids, two values,
// an empty name and the XML.
QByteArray TaskMessage(Cardinal aRootSer, Cardinal aRootNum, const QByteArray &aXml)
{
    // Four header bytes, 16 zero bytes and six words make 44 bytes before the XML. The third byte
    // is 21 for a message that starts a task (root ids 0) and 25 for one that refers to an
    // existing root. The zero word before the XML length is the length of the empty name. With
    // "<newstatus>150</newstatus>", 26 bytes, the message has 70.
    QByteArray m;
    m.append(char(1)).append(char(1)).append(char(aRootSer ? 25 : 21)).append(char(11));
    m.append(QByteArray(16, '\0'));
    m += U32(aRootSer) + U32(aRootNum) + U32(0) + U32(0) + U32(0) + U32(Cardinal(aXml.size())) + aXml;
    return m;
}

} // namespace

TEST_F(MessageServer, TaskMessagesReachTheUsersTheirTaskNames)
{
    constexpr Cardinal kTask = 101 * 256 + 9;
    auto a = Online(1001);
    auto a2 = Online(1001);
    auto b = Online(1002);
    auto c = Online(1003);
    Server.SetClock([] { return 7000u; });
    // The message is addressed to its own sender; who else receives it is read from the XML. The
    // list holds 1002 as executor and 1003 and 9 as spectators. There is no user 9 here, and that
    // does not make the server refuse the rest.
    auto made = a->Send(1001, kTask, TaskMessage(0, 0, "<executor_id>1002</executor_id>\r\n<spectators>1003, 9</spectators>"));
    ASSERT_EQ(made->ErrorCode(), 0) << Str(made->ErrorString());
    for (TMsgClient *to : {a2.get(), b.get(), c.get()}) {
        SCOPED_TRACE(to->User());
        auto got = to->Receive();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->MsgType, kTask);
        EXPECT_EQ(got->SerID, made->SerID);
        EXPECT_EQ(got->NumID, made->NumID);
    }
    // The sending session has its answer, not the message (only the other session's status).
    while (auto other = a->Receive(true, 300))
        EXPECT_NE(other->MsgType, kTask);
    // The executor's confirmation is awaited, so that nothing of the first message is still
    // pending for b when the second part begins.
    ASSERT_TRUE(Server.WaitFor([&] { return Server.Store().PendingFor(1002).empty(); }));

    // A later message of the task names nobody: it goes to everyone the task reached.
    Server.SetClock([] { return 7100u; });
    // The root ids are those of the first message, and they are the sole link to the task: this
    // XML names no user.
    auto reply = b->Send(1002, kTask, TaskMessage(made->SerID, made->NumID, "<newstatus>150</newstatus>"));
    ASSERT_EQ(reply->ErrorCode(), 0);
    for (TMsgClient *to : {a.get(), a2.get(), c.get()}) {
        SCOPED_TRACE(to->User());
        auto got = to->Receive();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->NumID, reply->NumID);
    }
    EXPECT_TRUE(b->Quiet());

    // Both are in each one's history, once.
    for (TMsgClient *who : {a.get(), c.get()}) {
        // Asks for the whole history of the task type since time 0. Two entries, not more, show
        // that a user with several sessions or roles has each message once, and the reply stands
        // after the message it belongs to.
        auto history = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, kTask, 0);
        history->SetJobCmd(cmdGetHistoryByTime);
        who->Run(history);
        std::vector<std::unique_ptr<TCustomShortMsgInfo>> found;
        history->LoadTo(found);
        ASSERT_EQ(found.size(), 2u) << who->User();
        EXPECT_EQ(found[1]->imNumID, reply->NumID);
    }

    // Not a task message: refused, nothing kept.
    auto bad = a->Send(1001, kTask, "junk");
    EXPECT_EQ(bad->ErrorCode(), 7);
    EXPECT_TRUE(b->Quiet());
}

// A change of a task from a user the task never reached (neither its author nor one it named)
// is refused with "no rights" and noted; nobody gets it and it reaches no one later. The
// users a task reached are known again after the server's program restarts on its state
// file: a later message of an older task still reaches its executor.
TEST_F(MessageServer, AStrangersTaskChangeIsRefusedAndATasksReachOutlivesARestart)
{
    constexpr Cardinal kTask = 101 * 256 + 9;
    Cardinal ser = 0, num = 0;
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("state.json"));
    {
        auto a = Online(1001);
        auto b = Online(1002);
        auto c = Online(1003);
        // Names 1002 alone, so the task reaches its author and 1002 while 1003, also online, stays
        // outside it.
        auto made = a->Send(1001, kTask, TaskMessage(0, 0, "<executor_id>1002</executor_id>"));
        ASSERT_EQ(made->ErrorCode(), 0);
        ser = made->SerID;
        num = made->NumID;
        ASSERT_TRUE(b->Receive());
        // The message names its own sender as executor. That must not give him a right to the
        // task: what counts is whom the task had reached before this message.
        auto forged = c->Send(1003, kTask, TaskMessage(ser, num, "<executor_id>1003</executor_id>\r\n<newstatus>210</newstatus>"));
        EXPECT_EQ(forged->ErrorCode(), 3);
        EXPECT_TRUE(a->Quiet());
        EXPECT_TRUE(b->Quiet());
        {
            // The server's threads use these two tables as well, so they are read under the
            // delivery lock. The inner block ends the lock before the next Send, which waits for
            // the server's answer.
            std::lock_guard<std::mutex> delivery(Server.DeliveryLock());
            EXPECT_EQ(Server.TaskRefusals.count({1003u, ser, num}), 1u);
            // The refused message must leave the reach as it was: the author and the executor,
            // without 1003.
            EXPECT_EQ(Server.TaskReach[std::make_pair(ser, num)], (std::set<uint32_t>{1001u, 1002u}));
        }
        // A task the server does not know is nobody's to change.
        EXPECT_EQ(c->Send(1003, kTask, TaskMessage(ser, num + 1000, "<newstatus>90</newstatus>"))->ErrorCode(), 3);
        ASSERT_TRUE(Server.Store().SaveToFile(state));
    }
    Server.Stop();

    // The server's program starts again on its state file.
    TKytTestServer again;
    for (Cardinal id : {1001u, 1002u}) {
        TTestUser user;
        user.Id = id;
        user.Password = "pw" + QByteArray::number(id);
        again.Users().Add(user);
    }
    ASSERT_TRUE(again.Store().LoadFromFile(state));
    ASSERT_TRUE(again.Start());
    TMsgClient a(again, 1001), b(again, 1002);
    for (TMsgClient *c : {&a, &b}) {
        ASSERT_TRUE(c->Logon());
        ASSERT_EQ(c->Status("OnLine")->ErrorCode(), 0);
    }
    // Reads away whatever is still pushed after going online, until 300 ms pass in silence, so
    // that old messages are not taken for the reply.
    while (b.Receive(true, 300)) {
    }
    // The root ids come from the first server's run and the text names no user, so the message can
    // reach 1002 only through the reach known again from the file.
    auto reply = a.Send(1001, kTask, TaskMessage(ser, num, "<message_text>после перезапуска</message_text>"));
    ASSERT_EQ(reply->ErrorCode(), 0) << Str(reply->ErrorString());
    std::shared_ptr<TRIPMJob> got;
    // Skips messages of other types, such as statuses. The loop also ends when nothing comes
    // within the waiting time; got is then null and the assertion after it reports that.
    while ((got = b.Receive()) && got->MsgType != kTask) {
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->NumID, reply->NumID);
    again.Stop();
}
