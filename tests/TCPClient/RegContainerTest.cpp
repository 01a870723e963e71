/*
 * Checks how account passwords are hashed and compared, how the rights text is searched, which
 * notices a change of the active trader sends, and how the key of the local user is formed.
 * Traders are built in memory and handed to a TRegContainer, which then answers for the active
 * one. The notice test records each callback as a letter with an account number, so one comparison
 * covers both the order and the absence of extra calls.
 */
#include "TCPClient/RegContainer.h"

#include "SDK/TextEncoding.h"
#include "platform/Crypto.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

namespace {

TEST(RegContainer, PasswordsAreKeptOnlyAsTheirHash)
{
    const QByteArray hash = HashPassword(ToSystemCodePage(QStringLiteral("Пароль1")));
    // The 3 characters of the prefix plus 24 of Base64 for the 16-byte MD5 digest.
    EXPECT_EQ(hash.size(), 27);
    EXPECT_TRUE(hash.startsWith("{$:"));
    // The digit is a literal of its own because a hex escape would otherwise take it in as a
    // further hex digit.
    EXPECT_EQ(hash, "{$:" + Base64Encode(Md5(QByteArray("\xCF\xE0\xF0\xEE\xEB\xFC" "1"))).toLatin1());
    EXPECT_TRUE(CheckPasswordHash(hash, ToSystemCodePage(QStringLiteral("Пароль1"))));
    EXPECT_FALSE(CheckPasswordHash(hash, ToSystemCodePage(QStringLiteral("пароль1"))));
    // The old clear "b" form is never accepted.
    EXPECT_FALSE(CheckPasswordHash("b" + Base64Encode(QByteArray("secret")).toLatin1(), "secret"));
    EXPECT_FALSE(CheckPasswordHash("{$", "secret"));

    auto t = TTrader::Create_(15, QStringLiteral("ivan"), QStringLiteral("secret"), "key");
    EXPECT_EQ(t->HskPwd(), HashPassword("secret"));
    EXPECT_TRUE(t->CheckPasswd(QStringLiteral("secret")));
    EXPECT_EQ(t->Pwd(), "secret");
    EXPECT_FALSE(t->CheckPasswd(QStringLiteral("Secret")));
    // Both texts mean that no password is set: the hash stays empty, and an empty hash matches
    // nothing, not even the same text.
    for (const char *pwd : {"auto", ""}) {
        auto none = TTrader::Create_(15, QStringLiteral("ivan"), QString::fromLatin1(pwd), "key");
        EXPECT_TRUE(none->HskPwd().isEmpty());
        EXPECT_FALSE(none->CheckPasswd(QString::fromLatin1(pwd)));
        EXPECT_FALSE(none->CheckPasswd(QStringLiteral("secret")));
    }
}

TEST(RegContainer, AnOldClearValueIsAcceptedOnceAndNeverKept)
{
    TTrader t;
    // With true the value is taken as clear text and hashed at once; only a successful check then
    // raises OldPwd, a wrong password leaves it false.
    t.SetStoredPwd("secret", true);
    EXPECT_NE(t.HskPwd(), "secret");
    EXPECT_EQ(t.HskPwd(), HashPassword("secret"));
    EXPECT_FALSE(t.CheckPasswd(QStringLiteral("wrong")));
    EXPECT_FALSE(t.OldPwd);
    EXPECT_TRUE(t.CheckPasswd(QStringLiteral("secret")));
    EXPECT_TRUE(t.OldPwd);

    TTrader stored;
    stored.SetStoredPwd(HashPassword("secret"), false);
    EXPECT_TRUE(stored.CheckPasswd(QStringLiteral("secret")));
    EXPECT_FALSE(stored.OldPwd);
    stored.SetSavePwd(true);
    EXPECT_TRUE(stored.IsPwdSaved());
}

TEST(RegContainer, RightsAreWholeItemsOfTheRightsText)
{
    TRegContainer c(nullptr, QString());
    EXPECT_FALSE(c.GetIsAppPermited(QStringLiteral("MAIL")));
    auto t = TTrader::Create_(15, QStringLiteral("ivan"), QStringLiteral("auto"), QByteArray());
    // Comma, semicolon, space and bar separate items, while underscore and dot belong to them:
    // VPN.USE does not grant VPN, nor TASKS grant ASKS.
    t->SetRightStr(QStringLiteral("MAIL_ADMIN,TASKS; PHONE|VPN.USE"));
    c.SetActiveTrader(t.release(), false);
    const struct {
        const char *Key;
        bool Want;
    } cases[] = {{"MAIL", false}, {"MAIL_ADMIN", true}, {"TASKS", true}, {"PHONE", true}, {"VPN", false},
                 {"VPN.USE", true}, {"ASKS", false}, {"", false}};
    for (const auto &k : cases)
        EXPECT_EQ(c.GetIsAppPermited(QString::fromLatin1(k.Key)), k.Want) << k.Key;
}

struct TCalls
{
    std::vector<std::pair<char, Integer>> Seen; // 'c' changed, 'p' password, 'h' handler
};

// No trader becomes kNoAccountID, which the expected lists below show as 10000.
Integer IdOf(TTrader *aTrader)
{
    return aTrader ? aTrader->KYT_ID() : kNoAccountID;
}

TEST(RegContainer, ChangeAndPasswordNotices)
{
    TRegContainer c(nullptr, QString());
    TCalls calls;
    c.OnActiveTraderChanged = [&](TTrader *t) { calls.Seen.push_back({'c', IdOf(t)}); };
    c.OnActiveTraderPwdChanged = [&](TTrader *t) { calls.Seen.push_back({'p', IdOf(t)}); };
    int key = 0;
    c.RegisterUserChangeEvent(&key, [&](TTrader *t) { calls.Seen.push_back({'h', IdOf(t)}); }, true);
    // An exception from one handler must neither escape SetActiveTrader nor hold back the other
    // notices.
    c.RegisterUserChangeEvent(&calls, [&](TTrader *) { throw std::runtime_error("handler fails"); }, false);
    EXPECT_TRUE(calls.Seen.empty()); // nothing set yet: not called at registration
    EXPECT_EQ(c.ActiveTraderID(), kNoAccountID);

    c.SetActiveTrader(nullptr, false); // first "none": a password notice for 10000 -> 10000
    EXPECT_TRUE(c.ActiveTraderSeted());
    c.SetActiveTrader(nullptr, false); // second: nothing
    ASSERT_EQ(calls.Seen, (std::vector<std::pair<char, Integer>>{{'p', 10000}}));

    calls.Seen.clear();
    c.SetActiveTrader(TTrader::Create_(15, QStringLiteral("a"), QStringLiteral("x"), QByteArray()).release(), false);
    TTrader *active = c.ActiveTrader();
    c.SetActiveTrader(active, false); // the same object: nothing
    // The same account 15 in a new object with another password: a password notice only, no change
    // notice.
    c.SetActiveTrader(TTrader::Create_(15, QStringLiteral("a"), QStringLiteral("y"), QByteArray()).release(), false);
    EXPECT_EQ(c.ActiveTrader()->HskPwd(), HashPassword("y"));
    c.UnRegisterUserChangeEvent(&key);
    c.SetActiveTrader(nullptr, false);
    EXPECT_EQ(c.ActiveTraderID(), kNoAccountID);
    // Account 15 arrives (c, h), its password changes (p), then it leaves; h is missing at the end
    // because its handler was unregistered.
    EXPECT_EQ(calls.Seen, (std::vector<std::pair<char, Integer>>{{'c', 15}, {'h', 15}, {'p', 15}, {'c', 10000}}));
    EXPECT_FALSE(c.ActiveTraderChanging());
}

TEST(RegContainer, TheLocalUserKeyIsStablePerLoginAndUid)
{
    TSid system;
    // The authority is six bytes with the highest first, so a 5 in the last byte reads as 5.
    system.IdentifierAuthority[5] = 5;
    system.SubAuthority = {18};
    EXPECT_EQ(SidToText(&system), QStringLiteral("S-1-5-18"));
    system.Revision = 2;
    EXPECT_EQ(SidToText(&system), QString());
    EXPECT_EQ(SidToText(nullptr), QString());

    const QByteArray key = GetWindowsUserSID();
    // Built from the effective uid: uid 1000 gives S-1-22-1-1000.
    EXPECT_EQ(key, "S-1-22-1-" + QByteArray::number(static_cast<qulonglong>(geteuid())));
    EXPECT_EQ(GetWindowsUserSID(), key);
    EXPECT_EQ(GetSIDByAccountName(QStringLiteral("no-such-user-kyt")), nullptr);
}

} // namespace
