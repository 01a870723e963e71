// The logon and the enciphered session against the test server on loopback.
#include "TCPClient/AuthJob.h"
#include "TCPClient/IdBaseClient.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/KYTMsgStream.h"

#include "SDK/Log.h"

#include "../SDK/QStringPrinter.h"
#include "tests/TCPClient/LoopbackChannel.h"
#include "TestServer.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// The length matters: 32 bytes of a password count at logon, and WrongPasswordOnBothPaths needs
// bytes beyond them that it can change freely.
const QByteArray kPassword("correct horse battery staple, and more than 32 bytes of it");

// Holds one server with user 1001 and opens client connections to it. Each Logon makes a new
// server session, numbered from 0 in the order of the calls, so the session of the third Logon is
// Server.Session(2).
class LoopbackLogon : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TTestUser user;
        user.Id = 1001;
        user.Password = kPassword;
        Server.Users().Add(user);
        QString error;
        ASSERT_TRUE(Server.Start(0, &error)) << Str(error);
    }

    // Opens a new connection for the client (keeping its cipher object) and logs on.
    std::shared_ptr<TAuthJob> Logon(TIdBaseClient &aClient, const QByteArray &aPassword = kPassword,
                                    Cardinal aUser = 1001, bool aOfferHandle = false)
    {
        // The channel is replaced but the client object stays, so the key and handle of the last
        // logon are still there for a call that offers the handle.
        aClient.SetChannel(ConnectLoopback(Server.Port()));
        aClient.ReadTimeOutMs = 10000;
        auto job = std::make_shared<TAuthJob>();
        job->OfferKeyHandle = aOfferHandle;
        job->UserID = aUser;
        job->UserPwd = aPassword;
        job->Version = 3;
        // Run returns when the logon has ended, so the result can be read from the job at once.
        job->Run(&aClient);
        // Enciphering starts after a logon without error. After a refusal it stays off, which
        // LogonRefusalsBearTheServersCode checks.
        if (job->ErrorCode() == 0)
            aClient.SetCryptEnabled(true);
        return job;
    }

    // Makes one exchange under the session cipher. The tests run it after a logon to show that
    // both sides hold the same key and stand at the same place in the stream.
    static void KeepAlive(TIdBaseClient &aClient)
    {
        auto probe = std::make_shared<TKeepConnectJob>();
        probe->Run(&aClient);
        EXPECT_EQ(probe->ErrorCode(), 0) << Str(probe->ErrorString());
    }

    // Returns a copy of the 16 key bytes, so a key taken before a logon can still be compared
    // after the client has replaced it.
    static QByteArray Key(TIdBaseClient &aClient)
    {
        return QByteArray(reinterpret_cast<const char *>(aClient.CryptObj().Key.data()), 16);
    }

    TKytTestServer Server;
};

} // namespace

TEST_F(LoopbackLogon, EveryLogonAgreesOnAFreshKey)
{
    TIdBaseClient client;
    auto first = Logon(client);
    ASSERT_EQ(first->ErrorCode(), 0) << Str(first->ErrorString());
    auto s0 = Server.Session(0);
    // The server notes the logon on its own side, perhaps after the client has returned, so the
    // record is read after this wait.
    ASSERT_TRUE(s0->WaitFor([](const TTestSession &s) { return s.LoggedOn(); }));
    const TLogonRecord r0 = s0->Logon();
    // The numbers are little-endian: e9030000 is 1001, the user id, and 03000000 is the Version
    // set in Logon.
    EXPECT_EQ(r0.Request, QByteArray::fromHex("02030000" "e9030000" "03000000"));
    // -1 stands for no handle offered.
    EXPECT_EQ(r0.OfferedHandle, -1);
    EXPECT_FALSE(r0.ByHandle);
    // Little-endian 128, the length of the RSA block in bytes.
    EXPECT_EQ(r0.RsaBlockLength, QByteArray::fromHex("80000000"));
    ASSERT_EQ(r0.KeysOffered.size(), 1u);
    EXPECT_EQ(r0.KeysOffered[0], Key(client));
    EXPECT_EQ(client.WebSessionID(), s0->WebSessionId());
    const Integer handle = client.CryptObj().Hsk;
    EXPECT_NE(handle, 0);
    KeepAlive(client);
    EXPECT_TRUE(s0->WaitFor([](const TTestSession &s) { return s.KeepAlives() == 1; }));

    // The next logon on the same connection does not offer the handle: the key stream of the
    // first session is never used again.
    const QByteArray key = Key(client);
    auto second = Logon(client);
    ASSERT_EQ(second->ErrorCode(), 0) << Str(second->ErrorString());
    auto s1 = Server.Session(1);
    ASSERT_TRUE(s1->WaitFor([](const TTestSession &s) { return s.LoggedOn(); }));
    EXPECT_FALSE(s1->Logon().ByHandle);
    EXPECT_EQ(s1->Logon().OfferedHandle, -1);
    EXPECT_EQ(s1->Logon().KeysOffered.size(), 1u);
    EXPECT_NE(Key(client), key);
    KeepAlive(client);
    KeepAlive(client);
    // The count belongs to the session. The probe made after the first logon is not in it, so two
    // probes give 2 and not 3.
    EXPECT_TRUE(s1->WaitFor([](const TTestSession &s) { return s.KeepAlives() == 2; }));
}

TEST_F(LoopbackLogon, ServerHandsOutANewKeyOnTheHandlePath)
{
    TIdBaseClient client;
    ASSERT_EQ(Logon(client)->ErrorCode(), 0);
    const QByteArray oldKey = Key(client);
    const Integer oldHandle = client.CryptObj().Hsk;
    // The fault is set after the first logon, which has to go the plain way to give the client a
    // handle it can offer.
    TFaultPlan faults;
    faults.RotateKeyOnHandle = true;
    Server.SetFaults(faults);
    auto job = Logon(client, kPassword, 1001, true);
    ASSERT_EQ(job->ErrorCode(), 0) << Str(job->ErrorString());
    auto s1 = Server.Session(1);
    ASSERT_TRUE(s1->WaitFor([](const TTestSession &s) { return s.LoggedOn(); }));
    EXPECT_TRUE(s1->Logon().Rotated);
    EXPECT_NE(Key(client), oldKey);
    EXPECT_NE(client.CryptObj().Hsk, oldHandle);
    KeepAlive(client); // both sides now speak under the new key

    // The next logon offers the new handle.
    Server.SetFaults(TFaultPlan());
    // With the rotation cleared this logon leaves the handle as it is, so the one the client holds
    // afterwards can be compared with the one it offered.
    ASSERT_EQ(Logon(client, kPassword, 1001, true)->ErrorCode(), 0);
    EXPECT_EQ(Server.Session(2)->Logon().OfferedHandle, client.CryptObj().Hsk);
    KeepAlive(client);
}

TEST_F(LoopbackLogon, RefusedKeysAreReplacedAndAForgottenHandleFallsBackToRsa)
{
    TFaultPlan faults;
    // Two refusals within one logon make three keys offered, and the third is the one both sides
    // go on with.
    faults.InvalidSKCount = 2;
    Server.SetFaults(faults);
    TIdBaseClient client;
    ASSERT_EQ(Logon(client)->ErrorCode(), 0);
    auto s0 = Server.Session(0);
    ASSERT_TRUE(s0->WaitFor([](const TTestSession &s) { return s.LoggedOn(); }));
    const auto keys = s0->Logon().KeysOffered;
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_NE(keys[1], keys[2]);
    EXPECT_EQ(keys[2], Key(client));
    KeepAlive(client);

    faults = TFaultPlan();
    faults.ForgetHandles = true;
    Server.SetFaults(faults);
    // Read before the logon, because the fallback to RSA can leave the client with another handle.
    const Integer handle = client.CryptObj().Hsk;
    ASSERT_EQ(Logon(client, kPassword, 1001, true)->ErrorCode(), 0);
    auto s1 = Server.Session(1);
    ASSERT_TRUE(s1->WaitFor([](const TTestSession &s) { return s.LoggedOn(); }));
    EXPECT_EQ(s1->Logon().OfferedHandle, handle);
    // The handle was offered but not used: OfferedHandle is set, ByHandle stays false, and one new
    // key was offered instead.
    EXPECT_FALSE(s1->Logon().ByHandle);
    EXPECT_EQ(s1->Logon().KeysOffered.size(), 1u);
    KeepAlive(client);
}

TEST_F(LoopbackLogon, WrongPasswordOnBothPaths)
{
    TIdBaseClient client;
    auto job = Logon(client, QByteArray("not the password"));
    EXPECT_EQ(job->ErrorSender(), esServer);
    EXPECT_EQ(job->ErrorCode(), 11);
    EXPECT_EQ(job->ErrorString(), QStringLiteral("Неверный пароль"));
    auto s0 = Server.Session(0);
    EXPECT_TRUE(s0->WaitFor([](const TTestSession &s) { return s.Logon().ClientErrorReply == 11; }));

    // A good logon comes first, so that the next two have a handle to offer.
    ASSERT_EQ(Logon(client)->ErrorCode(), 0);
    // Only the first 32 bytes of the password count.
    auto byHandle = Logon(client, kPassword.left(32) + "whatever follows", 1001, true);
    EXPECT_EQ(byHandle->ErrorCode(), 0);
    auto wrongByHandle = Logon(client, QByteArray("guess"), 1001, true);
    EXPECT_EQ(wrongByHandle->ErrorCode(), 11);
    // Session 3 is the fourth connection of this test. ByHandle is true although the logon failed,
    // so a known handle does not stand in for the right password.
    EXPECT_TRUE(Server.Session(3)->Logon().ByHandle);
    EXPECT_TRUE(Server.Session(3)->WaitFor([](const TTestSession &s) { return s.Logon().ClientErrorReply == 11; }));

    auto unknown = Logon(client, kPassword, 999);
    // An unknown user has a code of its own, 12, apart from the 11 of a wrong password.
    EXPECT_EQ(unknown->ErrorCode(), 12);
    EXPECT_EQ(unknown->ErrorString(), QStringLiteral("Несуществующий id пользователя"));
}

TEST_F(LoopbackLogon, LogonRefusalsBearTheServersCode)
{
    for (Integer code : {17, 50}) {
        TFaultPlan faults;
        faults.LogonErrorCode = code;
        Server.SetFaults(faults);
        // A new client for each code, so that the cipher flag checked at the end cannot be left
        // over from the pass before.
        TIdBaseClient client;
        auto job = Logon(client);
        EXPECT_EQ(job->ErrorSender(), esServer);
        EXPECT_EQ(job->ErrorCode(), code);
        EXPECT_EQ(job->ErrorString(), GetServerErrorText(code));
        EXPECT_FALSE(client.IsCryptEnabled());
    }
}

TEST_F(LoopbackLogon, SessionKeysAreFreshRandomEveryTime)
{
    // Both clients log on with the same user and password to the same server, so a key made from
    // those alone would come out equal.
    TIdBaseClient a;
    TIdBaseClient b;
    ASSERT_EQ(Logon(a)->ErrorCode(), 0);
    ASSERT_EQ(Logon(b)->ErrorCode(), 0);
    EXPECT_NE(Key(a), Key(b));
    EXPECT_NE(a.CryptObj().Hsk, b.CryptObj().Hsk);
}

TEST_F(LoopbackLogon, CipherStreamStaysInStepOverManyExchangesBothWays)
{
    TTestUser recipient;
    recipient.Id = 2002;
    Server.Users().Add(recipient);
    TIdBaseClient client;
    ASSERT_EQ(Logon(client)->ErrorCode(), 0);
    auto session = Server.Session(0);
    ASSERT_TRUE(session->WaitFor([](const TTestSession &s) { return s.LoggedOn(); }));
    // The fixed seed gives the same sizes and bytes in each run, so a failure at some i can be
    // repeated.
    QRandomGenerator rng(20260321);
    std::vector<QByteArray> sent;
    int pushes = 0;
    for (int i = 0; i < 120; ++i) {
        // Client to server: one message, large ones compressed.
        const int size = (i % 10 == 0) ? 20000 + i : static_cast<int>(rng.bounded(1, 600));
        // Every tenth message has 20000 bytes or more drawn from four values and so packs well.
        // The others have 1 to 599 bytes of any value.
        QByteArray content(size, Qt::Uninitialized);
        for (char &c : content)
            c = static_cast<char>(rng.bounded(0, (i % 10 == 0) ? 4 : 256));
        // The header is 24 bytes of little-endian words: the local ids i and i * 3, the recipient
        // at 8 and the type at 12. The last two words stay zero.
        QByteArray record(24, '\0');
        qToLittleEndian<quint32>(static_cast<quint32>(i), record.data());
        qToLittleEndian<quint32>(static_cast<quint32>(i * 3), record.data() + 4);
        qToLittleEndian<quint32>(2002u, record.data() + 8);
        qToLittleEndian<quint32>(4u, record.data() + 12);
        record += content;
        const QByteArray sized = MakeSizedBuf(record, record.size() + 4);
        client.SendCMDAndBuf(cmdSIPM, sized.constData(), static_cast<size_t>(sized.size()), QStringLiteral("msg"));
        sent.push_back(content);
        auto job = std::make_shared<TJob>();
        // The answer is read before the next message goes out. If one side's stream slipped, the
        // command read here would come out wrong, and the index tells after how many exchanges.
        ASSERT_FALSE(job->CheckAnswerCmd(&client, client.RcvCmd(), cmdCIPM)) << i;
        Byte cipm[24];
        // The confirmation is a fixed 24 bytes without a size in front, and its first two words
        // bring back the ids of the message.
        client.RcvBuf(cipm, sizeof cipm);
        EXPECT_EQ(qFromLittleEndian<quint32>(cipm), static_cast<quint32>(i));
        EXPECT_EQ(qFromLittleEndian<quint32>(cipm + 4), static_cast<quint32>(i * 3));
        EXPECT_EQ(qFromLittleEndian<quint32>(cipm + 12), 0u);

        // Server to client: a pushed message now and then, sometimes compressed.
        if (i % 3 == 0) {
            // The length varies with i: i = 0 gives one "push ", i = 3 gives 2701 of them, or
            // 13505 bytes, before the number.
            const QByteArray pushed = QByteArray("push ").repeated(1 + (i % 7) * 900) + QByteArray::number(i);
            session->PushMessage(7, 100 + i, 3003, 4, 1700000000, 0, pushed, i % 2 == 0);
            ASSERT_EQ(client.RcvCmd(), cmdRIPM);
            QByteArray got;
            auto rcv = std::make_shared<TJob>();
            // The result tells whether the buffer came compressed, while got holds the unpacked
            // bytes in both cases.
            EXPECT_EQ(rcv->ReceiveSizedBuf(&client, got), i % 2 == 0);
            ASSERT_EQ(got.size(), 24 + pushed.size());
            EXPECT_EQ(qFromLittleEndian<quint32>(got.constData() + 4), static_cast<quint32>(100 + i));
            EXPECT_EQ(got.mid(24), pushed);
            // The client confirms a push by its server ids, 7 and 100 + i, in the last two words;
            // the local ids at the front stay zero.
            QByteArray confirm(24, '\0');
            qToLittleEndian<quint32>(7u, confirm.data() + 16);
            qToLittleEndian<quint32>(static_cast<quint32>(100 + i), confirm.data() + 20);
            client.SendCMDAndBuf(cmdCIPM, confirm.constData(), 24);
            ++pushes;
        }
    }
    KeepAlive(client);
    ASSERT_TRUE(session->WaitFor([&](const TTestSession &s) {
        return s.Received().size() == sent.size() && static_cast<int>(s.Confirmed().size()) == pushes;
    }));
    const auto received = session->Received();
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(received[i].Content, sent[i]) << i;
        EXPECT_EQ(received[i].Recipient, 2002u);
        EXPECT_EQ(received[i].Compressed, i % 10 == 0) << i;
    }
    // The last push was made at i = 117, the largest multiple of 3 below 120.
    EXPECT_EQ(session->Confirmed().back(), std::make_pair(7u, 100u + 117u));
}

TEST_F(LoopbackLogon, NoSecretReachesTheLog)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("logon.log"));
    TLogObject *log = AcquireMainLog();
    QString error;
    ASSERT_TRUE(log->Open(path, error, 3072)) << Str(error);
    TIdBaseClient client;
    ASSERT_EQ(Logon(client)->ErrorCode(), 0);
    const QByteArray firstKey = Key(client);
    TFaultPlan faults;
    faults.RotateKeyOnHandle = true;
    Server.SetFaults(faults);
    ASSERT_EQ(Logon(client)->ErrorCode(), 0);
    Logon(client, QByteArray("a wrong password"));
    const QByteArray secondKey = Key(client);
    // The log is released before its file is read, so the search covers the finished file.
    ReleaseMainLog();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    // The log is written in UTF-16, two bytes to a unit, hence the halved size.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(raw.constData()), raw.size() / 2);
    // Without this check an empty log would pass, since it holds no secret either.
    EXPECT_TRUE(text.contains(QStringLiteral("--> cmdHello"))) << "the wire log is there";
    // Each secret is looked for as hex in either case, as text, and as raw bytes in the undecoded
    // file.
    for (const QByteArray &secret : {kPassword.left(16), QByteArray("a wrong password"), firstKey, secondKey}) {
        EXPECT_FALSE(text.contains(QString::fromLatin1(secret.toHex()), Qt::CaseInsensitive));
        EXPECT_FALSE(text.contains(QString::fromLatin1(secret)));
        EXPECT_FALSE(raw.contains(secret));
    }
}
