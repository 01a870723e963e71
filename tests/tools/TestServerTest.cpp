// The test server's own behaviour: its wire codec, its refusals and the faults it injects,
// seen from the client's side.
#include "platform/CodePage1251.h"
#include "SDK/TextEncoding.h"
#include "TCPClient/AuthJob.h"
#include "TCPClient/IdBaseClient.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/KYTMsgStream.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Boards/Data/ForumMsgBuffers.h"
#include "ZUD/Catalog/UserSyncCarrier.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/MarkInfo.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "ZUD/Catalog/BaseContactList.h"

#include "tests/TCPClient/LoopbackChannel.h"
#include "TestCatalogStore.h"
#include "TestDemoData.h"
#include "TestConsole.h"
#include "TestServer.h"
#include "TestWire.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// Two kinds of test share the file. Those on the fixture run the client's own connection class and
// jobs against a started server over loopback, then look at the matching server session; the demo
// tests never start the server, but fill its store and read the records back with the client's
// parsers. Faults are set before a client connects and stay until replaced. Sessions are numbered
// from 0 in the order of connecting, so a test that asks for Session(0) or Session(1) depends on
// the order of its logons.
class TestServerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TTestUser user;
        user.Id = 55;
        user.Password = "pw55";
        Server.Users().Add(user);
        TTestUser blocked;
        blocked.Id = 56;
        blocked.Password = "pw56";
        blocked.Blocked = true;
        Server.Users().Add(blocked);
        TTestUser modern;
        modern.Id = 57;
        modern.Password = "pw57";
        // The bound is inclusive: version 9 is refused with code 50 and version 10 gets in.
        modern.MinVersion = 10;
        Server.Users().Add(modern);
        ASSERT_TRUE(Server.Start());
    }

    // Opens a new connection and runs one logon on it. Failures do not escape: whatever the job
    // throws is turned into its error code, so callers need to look only at ErrorCode, where 0
    // means logged on.
    std::shared_ptr<TAuthJob> Logon(TIdBaseClient &aClient, Cardinal aUser = 55, const QByteArray &aPwd = "pw55",
                                    Cardinal aVersion = 1)
    {
        aClient.SetChannel(ConnectLoopback(Server.Port()));
        // Generous limits, so that a slow machine does not fail an ordinary logon. Tests that want
        // a time-out shorten them after this call.
        aClient.ReadTimeOutMs = 3000;
        aClient.HelloTimeOutMs = 3000;
        auto job = std::make_shared<TAuthJob>();
        job->UserID = aUser;
        job->UserPwd = aPwd;
        job->Version = aVersion;
        try {
            job->Run(&aClient);
        } catch (...) {
            job->ReceiveException(std::current_exception());
        }
        // Traffic is enciphered only after a clean logon. A failed one must leave the switch off,
        // which the test of dropped connections checks.
        if (job->ErrorCode() == 0)
            aClient.SetCryptEnabled(true);
        return job;
    }

    // One server for each test, so session numbers start from 0 again and faults do not carry
    // over.
    TKytTestServer Server;
};

} // namespace

TEST(TestWire, FramesAreByteExact)
{
    // Words go out with the low byte first: 770 is 0x0302 and becomes 02 03 00 00, and 123456 is
    // 0x1E240 and becomes 40 e2 01 00.
    EXPECT_EQ(TFrame().U32(770).U32(123456).U32(7).Data(), QByteArray::fromHex("02030000" "40e20100" "07000000"));
    EXPECT_EQ(TFrame().Byte(3).I32(44).I32(0).Data(), QByteArray::fromHex("03" "2c000000" "00000000"));
    EXPECT_EQ(TFrame().Sized("ab").Data(), QByteArray::fromHex("02000000" "6162"));
    // The length is still 16, hex 10, and the top bit of its word marks the buffer as compressed.
    // The flag only sets the mark, which is how a later test can send plain garbage under it.
    EXPECT_EQ(TFrame().Sized(QByteArray(16, 'z'), true).Data().left(4), QByteArray::fromHex("10000080"));
    const QByteArray d = QByteArray::fromHex("feffffff" "40e20100");
    // The same four bytes would be 4294967294 if read unsigned, so this pins the signed reading.
    EXPECT_EQ(GetI32(d, 0), -2);
    EXPECT_EQ(GetU32(d, 4), 123456u);
}

TEST_F(TestServerFixture, RefusesWhatItCannotAccept)
{
    struct Case { Cardinal user; QByteArray pwd; Cardinal version; Integer code; };
    // In turn: a blocked user, a client version one below the user's minimum, and an unknown user.
    // Each has its own code, so the reason reaches the client.
    for (const Case &c : {Case{56, "pw56", 1, 35}, Case{57, "pw57", 9, 50}, Case{999, "x", 1, 12}}) {
        TIdBaseClient client;
        auto job = Logon(client, c.user, c.pwd, c.version);
        // The sender tells a refusal that the server sent from a failure on the client's side,
        // such as a time-out.
        EXPECT_EQ(job->ErrorSender(), esServer) << c.user;
        EXPECT_EQ(job->ErrorCode(), c.code) << c.user;
    }
    TIdBaseClient fine;
    EXPECT_EQ(Logon(fine, 57, "pw57", 10)->ErrorCode(), 0);

    // A protocol other than 770, spoken by hand.
    auto raw = ConnectLoopback(Server.Port());
    ASSERT_TRUE(raw);
    // The greeting must be read off in full, all 21 bytes, or the error frame below would be read
    // from the wrong place.
    QByteArray hello(21, '\0');
    raw->ReadExact(hello.data(), 21, 3000);
    EXPECT_EQ(static_cast<Byte>(hello[0]), 82);
    const QByteArray request = TFrame().U32(771).U32(55).U32(1).Data();
    raw->Write(request.constData(), 12);
    // The error frame is one byte for the kind and three words, the first of them the code: 1 + 3
    // * 4 = 13 bytes, with code 10.
    QByteArray err(13, '\0');
    raw->ReadExact(err.data(), 13, 3000);
    EXPECT_EQ(err, QByteArray::fromHex("02" "0a000000" "00000000" "00000000"));
    // The client repeats the kind and the code in 5 bytes. The server records this reply before it
    // closes, and the two waits below check both.
    const QByteArray reply = TFrame().Byte(2).I32(10).Data();
    raw->Write(reply.constData(), 5);
    // Taken as the last session, because the logons above have already used the lower numbers.
    auto session = Server.Session(Server.SessionCount() - 1);
    // The server works on its own thread, so its state is waited for. Reading it straight after
    // the write would be a race.
    EXPECT_TRUE(session->WaitFor([](const TTestSession &s) { return s.Logon().ClientErrorReply == 10; }));
    EXPECT_TRUE(session->WaitFor([](const TTestSession &s) { return s.Closed(); }));
}

TEST_F(TestServerFixture, GreetingStallsAndDelays)
{
    TFaultPlan faults;
    faults.NoHello = true;
    Server.SetFaults(faults);
    TIdBaseClient stalled;
    stalled.SetChannel(ConnectLoopback(Server.Port()));
    stalled.HelloTimeOutMs = 200;
    auto job = std::make_shared<TAuthJob>();
    job->UserID = 55;
    // Run is called without a catch on purpose: a missing greeting is recorded in the job and not
    // thrown, and an exception here would fail the test.
    job->Run(&stalled);
    EXPECT_EQ(job->ErrorCode(), ueTimeOut);
    stalled.Disconnect();

    // A fresh plan clears NoHello. Setting only the delay on the old one would leave the server
    // silent.
    faults = TFaultPlan();
    // Well below the 3000 ms that Logon allows for the greeting, so a late server is still
    // accepted.
    faults.HelloDelayMs = 100;
    Server.SetFaults(faults);
    TIdBaseClient patient;
    EXPECT_EQ(Logon(patient)->ErrorCode(), 0);
}

TEST_F(TestServerFixture, SilentServerMakesTheClientTimeOut)
{
    TFaultPlan faults;
    faults.StallAfterLogon = true;
    Server.SetFaults(faults);
    TIdBaseClient client;
    ASSERT_EQ(Logon(client)->ErrorCode(), 0);
    // Shortened only now, so that the logon had its full time and just the probe runs into the
    // limit.
    client.ReadTimeOutMs = 200;
    auto probe = std::make_shared<TKeepConnectJob>();
    // A time-out while waiting for an answer is thrown out of Run, unlike one during the greeting,
    // so the job has to be given the exception before its code can be read.
    try {
        probe->Run(&client);
        ADD_FAILURE() << "no answer must time out";
    } catch (...) {
        probe->ReceiveException(std::current_exception());
    }
    // The client names itself as the source of the error, since the server sent nothing.
    EXPECT_EQ(probe->ErrorSender(), esUser);
    EXPECT_EQ(probe->ErrorCode(), ueTimeOut);
    EXPECT_EQ(probe->ErrorString(), QStringLiteral("Истекло время выполнения операции"));
}

TEST_F(TestServerFixture, DroppedAtEveryPointOfTheLogon)
{
    // The points follow the order of the logon. Each pass replaces the whole fault plan and uses a
    // new client, so no pass inherits anything from the one before.
    for (TDropPoint point : {TDropPoint::AfterHello, TDropPoint::AfterLogonRequest, TDropPoint::AfterHandle,
                             TDropPoint::AfterKeyBlock}) {
        TFaultPlan faults;
        faults.DropAt = point;
        Server.SetFaults(faults);
        TIdBaseClient client;
        auto job = Logon(client);
        // Only failure is required. The code may differ with the step at which the connection
        // broke.
        EXPECT_NE(job->ErrorCode(), 0) << static_cast<int>(point);
        EXPECT_FALSE(client.IsCryptEnabled());
    }
}

TEST_F(TestServerFixture, CorruptAndTruncatedFramesAfterTheLogon)
{
    Server.SetCommand(99, [](TTestSession &s) { // grows like any other command
        s.Send(TFrame().Byte(99).Data());
        return true;
    });
    {
        TIdBaseClient client;
        ASSERT_EQ(Logon(client)->ErrorCode(), 0);
        // The echo shows that the cipher works both ways before damaged frames are sent, and that
        // the server session has got past its logon, so Session(0) can be used without waiting.
        client.SendCMD(99);
        EXPECT_EQ(client.RcvCmd(), 99);

        // A compressed buffer that does not inflate: the job fails, the stream stays usable.
        auto session = Server.Session(0);
        // Byte 32 is the command the client knows as cmdRIPM. RcvCmd takes that byte, and
        // ReceiveSizedBuf then takes the length and the body.
        session->SendRaw(TFrame().Byte(32).Sized("garbage!", true).Data());
        ASSERT_EQ(client.RcvCmd(), cmdRIPM);
        auto job = std::make_shared<TJob>();
        QByteArray got;
        job->ReceiveSizedBuf(&client, got);
        // The length was right, so all eight bytes were taken before inflating failed. The next
        // read therefore starts at a frame's edge, which the probe after this proves.
        EXPECT_EQ(job->ErrorCode(), ueWrongFormat);
        auto probe = std::make_shared<TKeepConnectJob>();
        probe->Run(&client);
        EXPECT_EQ(probe->ErrorCode(), 0);

        // One enciphered byte flipped in a length word: the client refuses the length or
        // times out waiting; it never reads beyond what came.
        client.ReadTimeOutMs = 300;
        // Byte 0 is the command and bytes 1 to 4 are the length, so position 4, counted from zero,
        // is the length's highest byte, the one that also holds the compressed mark. The command
        // before it arrives intact.
        session->SendRaw(TFrame().Byte(32).Sized(QByteArray(30, 'q')).Data(), 4);
        ASSERT_EQ(client.RcvCmd(), cmdRIPM);
        try {
            job->ReceiveSizedBuf(&client, got);
            ADD_FAILURE() << "a corrupt length passed";
        } catch (...) {
            const TClassifiedError e = ClassifyException(std::current_exception());
            EXPECT_EQ(e.Sender, esUser);
            // Which of the two it is depends on the value the damaged length happens to take: one
            // beyond what is allowed is refused, another leaves the client waiting for bytes that
            // never come. The stream is of no use after this, so the next part logs on anew.
            EXPECT_TRUE(e.Code == ueWrongFormat || e.Code == ueTimeOut) << e.Code;
        }
    }
    {
        TIdBaseClient client;
        ASSERT_EQ(Logon(client)->ErrorCode(), 0);
        auto session = Server.Session(1);
        // The client can finish its logon before the server's thread has marked the session, and
        // the raw send has to come after that.
        ASSERT_TRUE(session->WaitFor([](const TTestSession &s) { return s.LoggedOn(); }));
        // The whole frame is 1 + 4 + 100 = 105 bytes. Of the 20 sent, 5 are the command and the
        // length, so 15 of the 100 body bytes arrive.
        session->SendTruncatedAndClose(TFrame().Byte(32).Sized(QByteArray(100, 'q')).Data(), 20);
        EXPECT_EQ(client.RcvCmd(), cmdRIPM);
        auto job = std::make_shared<TJob>();
        QByteArray got;
        // The client must throw and not hand back the 15 bytes as if they were the whole buffer.
        EXPECT_ANY_THROW(job->ReceiveSizedBuf(&client, got));
    }
}

TEST_F(TestServerFixture, SessionEndsInBothDirections)
{
    {
        TIdBaseClient client;
        ASSERT_EQ(Logon(client)->ErrorCode(), 0);
        auto session = Server.Session(0);
        ASSERT_TRUE(session->WaitFor([](const TTestSession &s) { return s.LoggedOn(); }));
        // The end command is already on its way when the probe runs, so the client meets it where
        // it expects an answer. The exception has a type of its own and carries the server's code.
        session->SendEnd(44);
        auto probe = std::make_shared<TKeepConnectJob>();
        try {
            probe->Run(&client);
            ADD_FAILURE() << "cmdEND must end the session";
        } catch (const TEndWorkException &e) {
            EXPECT_EQ(e.ErrorCode, 44);
        }
    }
    {
        TIdBaseClient client;
        ASSERT_EQ(Logon(client)->ErrorCode(), 0);
        // The body is two words with the low byte first, the reason 3 and then 0, which makes 8
        // bytes.
        client.SendCMDAndBuf(cmdEND, QByteArray::fromHex("03000000" "00000000").constData(), 8);
        auto session = Server.Session(1);
        EXPECT_TRUE(session->WaitFor([](const TTestSession &s) { return s.Closed(); }));
        // Read after the wait for Closed, because the server's thread sets it while it handles the
        // command.
        EXPECT_EQ(session->EndReason(), 3);
    }
}

// Each demo user finds a contact list of his own on the server: colleagues in the client's
// system group "Сотрудники" (so that the client makes no second one) and a group of his own.
// A list the user stored since is kept; one an earlier demo wrote with the colleagues under
// another id is written anew.
TEST(TestServerDemo, DemoUsersHaveContactLists)
{
    TKytTestServer server;
    AddDemoUsers(server.Users());
    // Stands for a list written by an earlier demo: the colleagues are in group 5 and not in the
    // client's system group. It has to be in the store before the lists are added, or there would
    // be nothing to replace.
    server.Store().SetObject(1002, kContactListType, 5, QStringLiteral("DATE=5;VER=2;\r\n[ID=5;]Сотрудники\r\n1003=\r\n").toUtf8());
    AddDemoContactLists(server);
    TStoredObject list;
    ASSERT_TRUE(server.Store().FindObject(1001, kContactListType, list));
    // Read as the client reads a server copy of its list.
    const QString colleagues = QStringLiteral("[ID=%1;]Сотрудники").arg(CONTACT_GROUP_SYSTEM);
    const QStringList lines = Utf8OrAnsiToString(list.Content).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // A header line and five more: two groups with one contact each, and an empty group at the
    // end. The header begins with a date that changes from run to run, so only its end is
    // compared.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(";VER=2;")));
    EXPECT_EQ(lines.mid(1), (QStringList{colleagues, QStringLiteral("1003="), QStringLiteral("[ID=6;]Избранное"),
                                         QStringLiteral("1002="), QStringLiteral("[ID=1;]Прочие контакты")}));
    ASSERT_TRUE(server.Store().FindObject(1002, kContactListType, list));
    EXPECT_TRUE(Utf8OrAnsiToString(list.Content).contains(colleagues + QStringLiteral("\r\n1003=\r\n[ID=6;]Избранное\r\n1001=")));
    EXPECT_FALSE(Utf8OrAnsiToString(list.Content).contains(QStringLiteral("[ID=5;]")));

    // A list with a header and no groups lacks the old group 5, so it counts as the user's own.
    // The second call must leave it as it is, byte for byte.
    server.Store().SetObject(1003, kContactListType, 5, QByteArray("DATE=5;VER=2;\r\n"));
    AddDemoContactLists(server);
    ASSERT_TRUE(server.Store().FindObject(1003, kContactListType, list));
    EXPECT_EQ(list.Content, QByteArray("DATE=5;VER=2;\r\n"));
}

// The demo's records, written by the server's own hand, read as the client reads them: the
// board's notices, the two tasks (one waiting for 1001 as new, the other taken into work by
// 1002), 1001's notes with the reminder of one, his mark and his call history. Added once.
TEST(TestServerDemo, DemoDataReadsAsTheClientWritesItAndIsAddedOnce)
{
    TKytTestServer server;
    AddDemoUsers(server.Users());
    AddDemoData(server);
    const auto all = [](const TStoredMessage &) { return true; };

    const std::vector<TStoredMessage> notices = server.Store().ShortMessages(kDemoBoardSubtype, all);
    ASSERT_EQ(notices.size(), 3u);
    for (const TStoredMessage &m : notices) {
        TForumNoticeContent notice;
        QString error;
        ASSERT_TRUE(ReadForumNotice(TByteView(m.Content), notice, &error)) << error.toStdString();
        EXPECT_EQ(notice.Type, FORUM_CT_NOTICE);
        EXPECT_EQ(notice.ForumID, 900u);
        EXPECT_EQ(m.Sender, 1002u);
        EXPECT_FALSE(notice.Subject.isEmpty());
        // The full stop shows that the text was read to its last character.
        EXPECT_TRUE(notice.Content.endsWith(QLatin1Char('.'))) << notice.Content.toStdString();
    }

    // What waits for 1001 and 1002: the tasks and the step of the second one.
    const auto tasksFor = [&](uint32_t aUser) {
        std::vector<std::pair<TTaskWireMsg, TXMLTaskMsg>> out;
        for (const TStoredMessage &m : server.Store().PendingFor(aUser)) {
            // The pending messages can be of several types, and the task parser would fail on the
            // others.
            if (m.MsgType != kDemoTaskMsgType)
                continue;
            TTaskWireMsg wire;
            QString error;
            // The lambda returns a value, so ASSERT, which returns nothing, would not compile
            // here.
            EXPECT_TRUE(ReadTaskMsgBuffer(m.Content, wire, error)) << error.toStdString();
            TXMLTaskMsg xml;
            xml.LoadFromStr(wire.XML);
            out.emplace_back(wire, xml);
        }
        return out;
    };
    const auto forMe = tasksFor(1001);
    ASSERT_EQ(forMe.size(), 2u);
    // A root serial of 0 marks a task that starts its own chain. The second entry is a step and
    // names its root, which is looked up below.
    EXPECT_EQ(forMe[0].first.RootSerID, 0u);
    EXPECT_EQ(forMe[0].second.CustomerID(), 1002);
    EXPECT_EQ(forMe[0].second.ExecutorID(), 1001);
    EXPECT_TRUE(forMe[0].second.Msg().startsWith(QStringLiteral("Подготовить коммерческое предложение")));
    EXPECT_NE(forMe[1].first.RootNumID, 0u);
    EXPECT_EQ(forMe[1].second.Status(), 100);
    const auto forOther = tasksFor(1002);
    ASSERT_EQ(forOther.size(), 1u);
    EXPECT_EQ(forOther[0].second.CustomerID(), 1001);
    EXPECT_EQ(forOther[0].second.ExecutorID(), 1002);
    TStoredMessage root;
    // The pair of serial and number taken from the step must lead to a stored message. Its sender
    // is 1001, the customer of the second task.
    ASSERT_TRUE(server.Store().FindMessage(forMe[1].first.RootSerID, forMe[1].first.RootNumID, root));
    EXPECT_EQ(root.Sender, 1001u);

    const std::vector<TStoredMessage> notes = server.Store().History(1001, kDemoNoteMsgType, all);
    ASSERT_EQ(notes.size(), 3u);
    TNoteMessage note;
    bool idRead = false;
    QString error;
    ASSERT_EQ(ReadNoteMessage(notes[0].Content, note, idRead, error), nmrRead) << error.toStdString();
    EXPECT_EQ(note.ID, 9001u);
    EXPECT_EQ(note.Caption, QStringLiteral("Договор с Альфой"));
    TStoredObject reminders;
    ASSERT_TRUE(server.Store().FindObject(1001, kDemoNoteRemindObj, reminders));
    TSyncTags tags;
    tags.LoadFromContent(QString::fromUtf8(reminders.Content), true);
    // The moment is kept as text under the note's ID, 3600 after the time of the object itself;
    // the text to show has the same ID behind the prefix xmsg.
    EXPECT_EQ(tags.GetTagValue(QStringLiteral("9001")).toUInt(), reminders.Time + 3600);
    EXPECT_EQ(tags.GetTagValue(QStringLiteral("xmsg9001")), QStringLiteral("Позвонить Петровой по договору"));

    const std::vector<TStoredMessage> marks = server.Store().ShortMessages(kDemoMarkSubtype, all);
    ASSERT_EQ(marks.size(), 1u);
    // Guards the reads below: byte 3 is looked at directly, and the mark's own data starts at
    // offset 20.
    ASSERT_GT(marks[0].Content.size(), 20);
    EXPECT_EQ(static_cast<uint8_t>(marks[0].Content.at(3)), 23);
    TMarkInfo mark;
    Int64 pos = 20;
    mark.loadFromBuf(23, 7, 1, 1001, 0, marks[0].Content, pos, marks[0].Content.size());
    EXPECT_EQ(mark.catID, 2);
    EXPECT_EQ(mark.elID, 1002);
    EXPECT_EQ(mark.text, QStringLiteral("Перезвонить по договору с Альфой"));
    // loadFromBuf moves the position as it reads. Ending exactly at the size means that no field
    // was missed and nothing is left over.
    EXPECT_EQ(pos, marks[0].Content.size());

    const std::vector<TStoredMessage> calls = server.Store().History(1001, kDemoCallHistoryType, all);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(IsSyncRecordHeader(calls[0].Content));
    // The call rows follow a four-byte record header as one string with its length in front.
    Int64 at = 4;
    const QString rows = BufReadSizedStr(TByteView(calls[0].Content), at, calls[0].Content.size());
    EXPECT_EQ(rows.count(QStringLiteral("<add data=\"")), 3) << rows.toStdString();

    // The organisation's news channel (a community's feed, keyed by the channel itself).
    const std::vector<TStoredMessage> news = server.Store().ShortMessages(kDemoChannelSubtype, all);
    ASSERT_EQ(news.size(), 2u);
    for (const TStoredMessage &m : news) {
        TForumNoticeContent notice;
        QString error;
        ASSERT_TRUE(ReadForumNotice(TByteView(m.Content), notice, &error)) << error.toStdString();
        EXPECT_EQ(notice.ForumID, 701u);
        EXPECT_EQ(notice.CatID, 4u);
        EXPECT_EQ(m.Sender, 1002u);
    }

    TStoredObject presence;
    ASSERT_TRUE(server.Store().FindObject(1001, kDemoPresenceObj, presence));
    TSyncTags followed;
    // Must be set before the content is loaded, since it selects the format the loader expects.
    // The reminders above are read with the default one.
    followed.StoreType = stIni;
    // Written in the Windows code page (1251), as the client reads this object.
    followed.LoadFromContent(CP1251ToWide(presence.Content), true);
    // The key joins category and ID, so 4:701 is the channel whose news was checked above with
    // CatID 4 and ForumID 701.
    EXPECT_EQ(followed.GetTagValue(QStringLiteral("4:701")), QStringLiteral(";name=Новости «Демо»"));
    EXPECT_EQ(followed.GetTagValue(QStringLiteral("4:703")), QStringLiteral(";name=Заявки"));

    AddDemoData(server);
    EXPECT_EQ(server.Store().ShortMessages(kDemoBoardSubtype, all).size(), 3u);
    EXPECT_EQ(server.Store().History(1001, kDemoNoteMsgType, all).size(), 3u);
}

// A state kept from a run whose demo data had the catalogue's sections as the organisation's
// departments gets the departments as communities at its next start, once.
TEST(TestServerDemo, AKeptStateOfTheFirstDemoDataGetsTheDepartmentsAsCommunitiesOnce)
{
    TKytTestServer server;
    AddDemoUsers(server.Users());
    AddDemoCatalog(server);
    AddDemoData(server);
    // Counts every catalogue change in the store. Changes are only added in this test, so the
    // difference between two calls is what a run posted.
    const auto catalogue = [&] {
        return server.Store().ShortMessages(kCatalogMainType, [](const TStoredMessage &) { return true; }).size();
    };
    const std::size_t fresh = catalogue();
    AddDemoData(server);
    EXPECT_EQ(catalogue(), fresh) << "a state with the data is left alone";
    // The marker as the first demo data left it (object 0xDE01 of user 0).
    server.Store().SetObject(0, 0xDE01, server.Now(), "demo data 1");
    AddDemoData(server);
    // 4:601 and 4:602, their links to 4:1 and to their three people, the sections deleted.
    EXPECT_EQ(catalogue(), fresh + 9);
    // The upgrade renewed the marker, so another start adds nothing.
    AddDemoData(server);
    EXPECT_EQ(catalogue(), fresh + 9);
}

// The demo people's pictures: run after run on a kept state, each person keeps one catalogue
// change with his picture's address, that of the last run's web service.
TEST(TestServerDemo, DemoAvatarsKeepOneChangePerPersonWhateverTheRuns)
{
    TKytTestServer server;
    AddDemoCatalog(server);
    const auto changesOf = [&](uint32_t aId) {
        // The searched text leaves out the service's address, so it finds a person's changes from
        // every run, and one left over from an earlier address would show up.
        const QByteArray mark = QStringLiteral("/avatars/%1.bmp</avatar80>").arg(aId).toUtf8();
        std::vector<QByteArray> found;
        for (const TStoredMessage &m :
             server.Store().ShortMessages(kCatalogMainType, [&](const TStoredMessage &s) { return s.Content.contains(mark); }))
            found.push_back(m.Content);
        return found;
    };
    const auto all = [&] { return server.Store().ShortMessages(kCatalogMainType, [](const TStoredMessage &) { return true; }); };
    const std::size_t catalogue = all().size();
    // The highest number given out so far; a change above it was posted by the run under test.
    std::size_t newest = 0;
    for (const TStoredMessage &m : all())
        newest = std::max<std::size_t>(newest, m.NumID);
    struct TRun
    {
        const char *Base;
        int Posted; // changes the run adds to the store
    };
    // Three changes are posted when the address differs from the last run's, one for each person,
    // and none when it is the same. A new port alone counts as a different address.
    const TRun runs[] = {{"https://127.0.0.1:5578", 3}, {"https://127.0.0.1:5578", 0}, {"https://127.0.0.1:40123", 3},
                         {"https://127.0.0.1:40124", 3}, {"https://127.0.0.1:40124", 0}};
    for (const TRun &run : runs) {
        SCOPED_TRACE(run.Base);
        SetDemoAvatars(server, QLatin1String(run.Base));
        const auto after = all();
        std::size_t added = 0;
        // Counted by number because the store's size cannot show it: a run that swaps three old
        // changes for three new ones leaves the size as it was.
        for (const TStoredMessage &m : after)
            if (m.NumID > newest)
                ++added;
        // Raised only after the count, or the run's own changes would no longer lie above it.
        for (const TStoredMessage &m : after)
            newest = std::max<std::size_t>(newest, m.NumID);
        EXPECT_EQ(added, static_cast<std::size_t>(run.Posted));
        // Always three above the bare catalogue, so each run that posts must also remove the
        // changes it replaces.
        EXPECT_EQ(after.size(), catalogue + 3);
        for (uint32_t id : {1001u, 1002u, 1003u}) {
            const auto changes = changesOf(id);
            // ASSERT and not EXPECT, because the next line reads the first element and an empty
            // list must not get that far.
            ASSERT_EQ(changes.size(), 1u) << id;
            EXPECT_TRUE(changes[0].contains(QStringLiteral("<avatar80>%1/avatars/%2.bmp</avatar80>").arg(QLatin1String(run.Base)).arg(id).toUtf8()));
        }
    }
}
