#include "TCPClient/AuthJob.h"

#include "TCPClient/IdBaseClient.h"
#include "platform/Crypto.h"

#include <QCryptographicHash>

#include "../SDK/QStringPrinter.h"
#include "ScriptChannel.h"

#include <gtest/gtest.h>

namespace {

QByteArray Hello(Cardinal aWebSession = 777)
{
    TKYTMsgStream s;
    s.WriteCmd(cmdHello);
    for (Cardinal w : {0u, 0u, aWebSession, 5u, 1700000000u})
        s.WriteCardinal(w);
    return s.Bytes();
}

QByteArray Rc4(const QByteArray &aKey, const QByteArray &aData)
{
    TRc4Stream rc4;
    rc4.SetKey(aKey.constData(), static_cast<size_t>(aKey.size()));
    QByteArray out(aData.size(), '\0');
    rc4.Apply(aData.constData(), out.data(), static_cast<size_t>(aData.size()));
    return out;
}

QByteArray KeyOf(TIdBaseClient &aClient)
{
    return QByteArray(reinterpret_cast<const char *>(aClient.CryptObj().Key.data()), 16);
}

// One server key for the whole file; generating one takes a moment.
TRsaKey &ServerKey()
{
    static TRsaKey *key = [] {
        auto *k = new TRsaKey;
        k->Generate(1024, 65535);
        return k;
    }();
    return *key;
}

std::shared_ptr<TAuthJob> MakeJob(Cardinal aUser, const QByteArray &aPwd, Cardinal aVersion)
{
    auto job = std::make_shared<TAuthJob>();
    job->UserID = aUser;
    job->UserPwd = aPwd;
    job->Version = aVersion;
    return job;
}

} // namespace

TEST(AuthJob, PasswordBlock)
{
    const auto b40 = MakePasswordBlock(QByteArray("0123456789012345678901234567890123456789"));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(b40.data()), 32), QByteArray("01234567890123456789012345678901"));
    const auto b20 = MakePasswordBlock(QByteArray("abcdefghijabcdefghij"));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(b20.data()), 32), QByteArray("abcdefghijabcdefghij") + QByteArray(12, '\0'));
    const auto none = MakePasswordBlock(QByteArray());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(none.data()), 32), QByteArray(32, '\0'));
}

TEST(AuthJob, FirstLogonBytesByPublicKey)
{
    TScriptedClient c;
    const QByteArray modulus = ServerKey().Modulus();
    ASSERT_EQ(modulus.size(), 128);
    c.Script->Feed(Hello() + Hex("01") + Hex("06" "80000000") + modulus + Hex("08" "05000000"));
    auto job = MakeJob(123456, QByteArray("pass-word"), 7);
    job->Run(&c.Client);
    EXPECT_EQ(job->ErrorCode(), 0) << Str(job->ErrorString());
    EXPECT_EQ(c.Client.WebSessionID(), 777u);

    const QByteArray out = c.Script->TakeOutput();
    ASSERT_EQ(out.size(), 12 + 4 + 4 + 128);
    EXPECT_EQ(out.left(12), Hex("02030000" "40e20100" "07000000")); // protocol 770, user, version
    EXPECT_EQ(out.mid(12, 4), Hex("ffffffff"));                       // no key handle yet
    EXPECT_EQ(out.mid(16, 4), Hex("80000000"));                       // 128 bytes follow
    const QByteArray plain = ServerKey().PrivateDecrypt(out.mid(20));
    ASSERT_EQ(plain.size(), 48);
    EXPECT_EQ(plain.left(32), QByteArray("pass-word") + QByteArray(23, '\0'));
    EXPECT_EQ(plain.mid(32), KeyOf(c.Client));
    EXPECT_EQ(c.Client.CryptObj().Hsk, 5);
    EXPECT_NE(KeyOf(c.Client), QByteArray(16, '\0'));
}

TEST(AuthJob, RefusedSessionKeysAreReplacedByFreshOnes)
{
    TScriptedClient c;
    c.Script->Feed(Hello() + Hex("01") + Hex("06" "80000000") + ServerKey().Modulus() + Hex("07") + Hex("07")
                   + Hex("08" "09000000"));
    auto job = MakeJob(1, QByteArray("pw"), 1);
    job->Run(&c.Client);
    EXPECT_EQ(job->ErrorCode(), 0);
    const QByteArray out = c.Script->TakeOutput();
    ASSERT_EQ(out.size(), 16 + 3 * 132);
    QList<QByteArray> keys;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out.mid(16 + 132 * i, 4), Hex("80000000"));
        keys << ServerKey().PrivateDecrypt(out.mid(20 + 132 * i, 128)).mid(32);
    }
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_NE(keys[1], keys[2]);
    EXPECT_NE(keys[0], keys[2]);
    EXPECT_EQ(keys[2], KeyOf(c.Client));
    EXPECT_EQ(c.Client.CryptObj().Hsk, 9);
}

TEST(AuthJob, LogonByStoredHandleProvesThePasswordUnderTheKey)
{
    TScriptedClient c;
    const QByteArray key = Hex("00112233445566778899aabbccddeeff");
    std::memcpy(c.Client.CryptObj().Key.data(), key.constData(), 16);
    c.Client.CryptObj().Hsk = 9;
    c.Script->Feed(Hello() + Hex("01") + Hex("01") + Hex("01"));
    auto job = MakeJob(42, QByteArray("secret"), 3);
    job->OfferKeyHandle = true;
    job->Run(&c.Client);
    EXPECT_EQ(job->ErrorCode(), 0);
    const QByteArray out = c.Script->TakeOutput();
    ASSERT_EQ(out.size(), 12 + 4 + 32);
    EXPECT_EQ(out.mid(12, 4), Hex("09000000"));
    EXPECT_EQ(out.mid(16), Rc4(key, QByteArray("secret") + QByteArray(26, '\0')));

    // Both directions start again from the beginning of the key stream.
    QByteArray probe("x");
    c.Client.CryptObj().Encrypt(probe.constData(), probe.data(), 1);
    EXPECT_EQ(probe, Rc4(key, "x"));
    QByteArray back("y");
    c.Client.CryptObj().Decrypt(back.constData(), back.data(), 1);
    EXPECT_EQ(back, Rc4(key, "y"));
}

TEST(AuthJob, NewSessionKeyReplacesKeyAndHandle)
{
    TScriptedClient c;
    const QByteArray key = Hex("0f0e0d0c0b0a09080706050403020100");
    std::memcpy(c.Client.CryptObj().Key.data(), key.constData(), 16);
    c.Client.CryptObj().Hsk = 3;
    const QByteArray fresh = Hex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    c.Script->Feed(Hello() + Hex("01") + Hex("01") + Hex("05") + Rc4(key, fresh + Hex("2a000000")));
    auto job = MakeJob(42, QByteArray("secret"), 3);
    job->OfferKeyHandle = true;
    job->Run(&c.Client);
    EXPECT_EQ(job->ErrorCode(), 0);
    EXPECT_EQ(KeyOf(c.Client), fresh);
    EXPECT_EQ(c.Client.CryptObj().Hsk, 42);
    QByteArray probe("z");
    c.Client.CryptObj().Encrypt(probe.constData(), probe.data(), 1);
    EXPECT_EQ(probe, Rc4(fresh, "z"));
}

TEST(AuthJob, AStoredHandleIsNeverOfferedByDefault)
{
    // A logon by handle would encipher the password block with the key stream bytes that
    // enciphered the start of the earlier session: the program asks for a fresh key.
    const QByteArray key = Hex("00112233445566778899aabbccddeeff");
    {
        TScriptedClient c;
        std::memcpy(c.Client.CryptObj().Key.data(), key.constData(), 16);
        c.Client.CryptObj().Hsk = 9;
        c.Script->Feed(Hello() + Hex("01") + Hex("06" "80000000") + ServerKey().Modulus() + Hex("08" "0a000000"));
        auto job = MakeJob(42, QByteArray("secret"), 3);
        job->Run(&c.Client);
        EXPECT_EQ(job->ErrorCode(), 0) << Str(job->ErrorString());
        const QByteArray out = c.Script->TakeOutput();
        EXPECT_EQ(out.mid(12, 4), Hex("ffffffff"));
        EXPECT_NE(KeyOf(c.Client), key);
        EXPECT_EQ(c.Client.CryptObj().Hsk, 10);
    }
    // A server that claims to know a key nobody offered gets nothing enciphered under it.
    TScriptedClient c;
    std::memcpy(c.Client.CryptObj().Key.data(), key.constData(), 16);
    c.Client.CryptObj().Hsk = 9;
    c.Script->Feed(Hello() + Hex("01") + Hex("01") + Hex("01"));
    auto job = MakeJob(42, QByteArray("secret"), 3);
    job->Run(&c.Client);
    EXPECT_EQ(job->ErrorSender(), esUser);
    EXPECT_EQ(job->ErrorCode(), ueWrongCmd);
    EXPECT_EQ(c.Script->TakeOutput().size(), 12 + 4);
}

TEST(AuthJob, AServerRefusingEveryKeyFailsTheLogon)
{
    TScriptedClient c;
    QByteArray script = Hello() + Hex("01") + Hex("06" "80000000") + ServerKey().Modulus();
    for (int i = 0; i < 1000; ++i)
        script += Hex("07");
    c.Script->Feed(script);
    auto job = MakeJob(1, QByteArray("pw"), 1);
    job->Run(&c.Client);
    // A failure the user sees: with its class, code and text.
    EXPECT_EQ(job->ErrorSender(), esUser);
    EXPECT_EQ(job->ErrorCode(), ueKeysRefused);
    EXPECT_EQ(job->ErrorString(), QStringLiteral("Сервер отклонил ключи сеанса"));
    EXPECT_EQ(GetErrorTextBySender(job->ErrorSender(), job->ErrorCode()), job->ErrorString());
    EXPECT_EQ(c.Script->TakeOutput().size(), 16 + KYT_MAX_SESSION_KEYS * 132);
}

TEST(AuthJob, ServerRefusalsAndTimeOuts)
{
    struct Case { const char *what; QByteArray script; TErrorSender sender; Integer code; const char *text; QByteArray tailOut; };
    const Case cases[] = {
        {"no greeting", QByteArray(), esUser, ueTimeOut, "Истекло время выполнения операции", QByteArray()},
        {"something else than a greeting", Hex("01"), esUser, ueWrongCmd, "Получена недопустимая команда", QByteArray()},
        {"wrong password", Hello() + Hex("01") + Hex("06" "80000000") + ServerKey().Modulus() + Hex("02" "0b000000" "00000000" "00000000"),
         esServer, 11, "Неверный пароль", Hex("02" "0b000000")},
        {"client already working", Hello() + Hex("02" "11000000" "00000000" "00000000"), esServer, 17,
         "Уже работает клиент с таким id", Hex("02" "11000000")},
        {"old version", Hello() + Hex("01") + Hex("02" "32000000" "00000000" "00000000"), esServer, 50,
         "Необходимо обновить версию приложения", Hex("02" "32000000")},
    };
    for (const Case &c : cases) {
        TScriptedClient sc;
        sc.Script->Feed(c.script);
        auto job = MakeJob(7, QByteArray("pw"), 1);
        job->Run(&sc.Client);
        EXPECT_EQ(job->ErrorSender(), c.sender) << c.what;
        EXPECT_EQ(job->ErrorCode(), c.code) << c.what;
        EXPECT_EQ(job->ErrorString(), QString::fromUtf8(c.text)) << c.what;
        if (!c.tailOut.isEmpty()) {
            EXPECT_TRUE(sc.Script->Output.endsWith(c.tailOut)) << c.what;
        }
    }

    TScriptedClient ended;
    ended.Script->Feed(Hello() + Hex("03" "2c000000"));
    auto job = MakeJob(7, QByteArray("pw"), 1);
    EXPECT_THROW(job->Run(&ended.Client), TEndWorkException);
}

TEST(AuthJob, ConnectionThatLostTheElectionStops)
{
    class TLoser : public TIdBaseClient
    {
    public:
        bool CanLoginAfterHelloRcv(Cardinal, Cardinal, Cardinal) override { return false; }
    } client;
    auto channel = std::make_unique<TScriptChannel>();
    TScriptChannel *script = channel.get();
    client.SetChannel(std::move(channel));
    script->Feed(Hello());
    auto job = MakeJob(1, QByteArray("pw"), 1);
    job->Run(&client);
    EXPECT_EQ(job->ErrorCode(), ueUserAborted);
    EXPECT_TRUE(script->Output.isEmpty());
}

TEST(AuthJob, UnusableServerKeysAreRefusedBeforeThePasswordLeaves)
{
    QByteArray zeroTop = ServerKey().Modulus();
    zeroTop[0] = 0;
    struct Case { const char *what; QByteArray keyBytes; QString pin; Integer code; };
    const Case cases[] = {
        {"short key", Hex("40000000") + ServerKey().Modulus().left(64), QString(), ueWrongFormat},
        {"empty key", Hex("00000000"), QString(), ueWrongFormat},
        {"not a 1024-bit modulus", Hex("80000000") + zeroTop, QString(), ueWrongFormat},
        {"another key than the pinned one", Hex("80000000") + ServerKey().Modulus(), QString(64, QLatin1Char('0')),
         ueServerKeyMismatch},
    };
    for (const Case &c : cases) {
        TScriptedClient sc;
        sc.Script->Feed(Hello() + Hex("01") + Hex("06") + c.keyBytes);
        auto job = MakeJob(1, QByteArray("top secret"), 1);
        job->ServerKeyPin = c.pin;
        job->Run(&sc.Client);
        EXPECT_EQ(job->ErrorCode(), c.code) << c.what;
        EXPECT_EQ(sc.Script->Output.size(), 16) << c.what; // request and handle, nothing after
    }
    TScriptedClient sc;
    sc.Script->Feed(Hello() + Hex("01") + Hex("06" "80000000") + ServerKey().Modulus());
    auto job = MakeJob(1, QByteArray("pw"), 1);
    job->ServerKeyPin = QStringLiteral("zz");
    job->Run(&sc.Client);
    EXPECT_EQ(job->ErrorSender(), esUser);
    EXPECT_EQ(job->ErrorString(), QStringLiteral("Ключ сервера не совпадает с ключом, заданным в настройках"));
}

TEST(AuthJob, PinnedKeyThatMatchesIsUsed)
{
    TScriptedClient sc;
    sc.Script->Feed(Hello() + Hex("01") + Hex("06" "80000000") + ServerKey().Modulus() + Hex("08" "01000000"));
    auto job = MakeJob(1, QByteArray("pw"), 1);
    job->ServerKeyPin = KYTServerKeyFingerprint(ServerKey().Modulus()).toUpper();
    job->Run(&sc.Client);
    EXPECT_EQ(job->ErrorCode(), 0);
    EXPECT_EQ(sc.Script->Output.size(), 16 + 132);
    EXPECT_EQ(KYTServerKeyFingerprint(ServerKey().Modulus()),
              QString::fromLatin1(QCryptographicHash::hash(ServerKey().Modulus(), QCryptographicHash::Sha256).toHex()));
}
