/*
 * Checks how the sign-in token is built and which addresses receive it. The fixture installs a
 * host, a clock and a session source; the last two read FNow and FSession at each call, so a test
 * changes a field and the next token follows. The host check decides whether AddAuthTokenToUrl,
 * the placeholder filling and the address builders add the token. The last test writes a real log
 * file and searches it for the token and session values.
 */
#include "SDK/WebAuthUrls.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/ShellUtils.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/TestUtil.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

const QString kHost = QStringLiteral("web.kyt.example");

// FServices is the first member, so it is destroyed last, after the fields that the clock and the
// session source read.
class WebAuthUrlsTest : public ::testing::Test
{
protected:
    // The web settings and the organisation are the foundation set's, ended with the test.
    TSDKServices FServices;
    void SetUp() override
    {
        SetWebInterfaceHost(kHost);
        SetWebAuthClock([this] { return FNow; });
        SetWebAuthSessionSource([this] { return FSession; });
        FSession.SessionExists = true;
        FSession.PasswordText = "0123456789abcdef0123456789abcdef";
        FSession.CurrentUserID = 4711;
        // Both user numbers are the same, so Expected holds whichever of them goes into the token.
        FSession.KytID = 4711;
        FSession.LocalSessionID = 99;
        // The 15 comes back in the addresses below, both as o=15 and as the end of 287000000015.
        SetOneOrgIDs(15, 1);
    }
    // The clock function reads this fixture's FNow, so it is removed while the fixture still
    // exists.
    void TearDown() override { SetWebAuthClock(nullptr); }
    // Builds the token on its own, to compare with MakeAuthToken: MD5 over password, user,
    // password and time, written as s, 32 hex digits, the time and the user, as in
    // s<digest>-1700000000-4711. The 4711 must match the session set in SetUp.
    QString Expected(Int64 aNow) const
    {
        const QByteArray p = FSession.PasswordText;
        const QByteArray digest =
            QCryptographicHash::hash(p + "4711" + p + QByteArray::number(aNow), QCryptographicHash::Md5).toHex();
        return QStringLiteral("s%1-%2-4711").arg(QString::fromLatin1(digest)).arg(aNow);
    }
    // Gives an empty string when the parameter is missing, so comparing with a non-empty value
    // also proves that it is there.
    static QString Param(const QString &aUrl, const QString &aName) { return QUrlQuery(QUrl(aUrl)).queryItemValue(aName); }

    Int64 FNow = 1700000000;
    TWebAuthSession FSession;
};

} // namespace

TEST_F(WebAuthUrlsTest, TokenIsDigestTimeAndUser)
{
    EXPECT_EQ(MakeAuthToken(), Expected(1700000000));
    FNow = 1700000001;
    const QString later = MakeAuthToken();
    EXPECT_EQ(later, Expected(1700000001));
    // Position 1 skips the leading s and 32 is the length of the digest. The time must change the
    // digest too, not only the readable part behind it.
    EXPECT_NE(later.mid(1, 32), Expected(1700000000).mid(1, 32));
    EXPECT_EQ(MD5Hex(""), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
}

// Without a signed-in session no token is made, and an address keeps none.
TEST_F(WebAuthUrlsTest, NoSessionNoToken)
{
    for (bool exists : {false, true}) {
        // Two ways to have no session: first a password without a session, then a session with an
        // empty password. Either one must be enough to withhold the token.
        FSession.SessionExists = exists;
        FSession.PasswordText = exists ? QByteArray() : QByteArray("0123456789abcdef0123456789abcdef");
        EXPECT_TRUE(MakeAuthToken().isEmpty()) << exists;
        // An old token in the address is taken out, while a=1 beside it stays.
        const QString url = AddAuthTokenToUrl(QStringLiteral("https://web.kyt.example/x?a=1&auth_token=s0ld-1-2"));
        EXPECT_FALSE(url.contains(QLatin1String("auth_token"))) << Str(url);
        EXPECT_EQ(Param(url, QStringLiteral("a")), QStringLiteral("1"));
        // With no token to remove, the address comes back unchanged.
        EXPECT_EQ(AddAuthTokenToUrl(QStringLiteral("https://web.kyt.example/y")), QStringLiteral("https://web.kyt.example/y"));
    }
}

TEST_F(WebAuthUrlsTest, TokenGoesOnlyToTheOwnHost)
{
    struct TCase { QString Url; bool Own; };
    // Own means https, exactly this host whatever its letter case, no user part, and port 443 or
    // none. The other rows each break one of these, for example with port 8443, a longer host
    // name, a trailing dot, a letter from another alphabet or a missing scheme.
    const TCase cases[] = {
        {QStringLiteral("https://web.kyt.example/x"), true},
        {QStringLiteral("https://WEB.KYT.EXAMPLE/x?a=1"), true},
        {QStringLiteral("https://web.kyt.example:443/x"), true},
        {QStringLiteral("https://web.kyt.example:8443/x"), false},
        {QStringLiteral("http://web.kyt.example/x"), false},
        {QStringLiteral("https://web.kyt.example.evil.com/x"), false},
        {QStringLiteral("https://evilweb.kyt.example/x"), false},
        {QStringLiteral("https://evil.web.kyt.example/x"), false},
        {QStringLiteral("https://evil.com/web.kyt.example"), false},
        {QStringLiteral("https://web.kyt.example@evil.com/"), false},
        {QStringLiteral("https://user:pw@web.kyt.example/"), false},
        {QStringLiteral("https://evil.com?r=https://web.kyt.example/"), false},
        {QStringLiteral("https://evil.com#@web.kyt.example"), false},
        {QStringLiteral("https://evil.com\\@web.kyt.example/"), false},
        {QStringLiteral("https://web.kyt.example./"), false},
        {QStringLiteral("https://wеb.kyt.example/"), false}, // Cyrillic "е"
        {QStringLiteral("https://xn--wb-olc.kyt.example/"), false},
        {QStringLiteral("//web.kyt.example/x"), false},
        {QStringLiteral("web.kyt.example/x"), false},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(IsOwnWebHost(c.Url), c.Own) << Str(c.Url);
        // An own address must carry the token for the current time; any other must come back
        // character for character.
        const QString result = AddAuthTokenToUrl(c.Url);
        if (c.Own)
            EXPECT_EQ(Param(result, QStringLiteral("auth_token")), Expected(FNow)) << Str(c.Url);
        else
            EXPECT_EQ(result, c.Url);
    }
}

// A deployment's host may name its port: the token goes to exactly that host and port.
TEST_F(WebAuthUrlsTest, AHostWithItsPortIsOwnOnThatPortOnly)
{
    SetWebInterfaceHost(QStringLiteral("127.0.0.1:8443"));
    SetWebMobileHost(QStringLiteral("m.kyt.example:9443"));
    struct TCase { QString Url; bool Own; };
    const TCase cases[] = {
        {QStringLiteral("https://127.0.0.1:8443/x"), true},
        {QStringLiteral("https://127.0.0.1/x"), false},
        {QStringLiteral("https://127.0.0.1:443/x"), false},
        {QStringLiteral("https://127.0.0.1:8444/x"), false},
        {QStringLiteral("http://127.0.0.1:8443/x"), false},
        {QStringLiteral("https://m.kyt.example:9443/feeds"), true},
        {QStringLiteral("https://m.kyt.example/feeds"), false},
        {QStringLiteral("https://web.kyt.example/x"), false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(IsOwnWebHost(c.Url), c.Own) << Str(c.Url);
    // A host that is no host (a path, a user part) makes nothing own.
    SetWebInterfaceHost(QStringLiteral("127.0.0.1:8443/x"));
    SetWebMobileHost(QStringLiteral("u@m.kyt.example"));
    EXPECT_FALSE(IsOwnWebHost(QStringLiteral("https://127.0.0.1:8443/x")));
    EXPECT_FALSE(IsOwnWebHost(QStringLiteral("https://m.kyt.example/x")));
}

TEST_F(WebAuthUrlsTest, SetParamReplacesOrAdds)
{
    // The value is replaced in place, so b=2 keeps its position behind it.
    EXPECT_EQ(UrlSetParam(QStringLiteral("https://h/p?auth_token=x&b=2"), QStringLiteral("auth_token"), QStringLiteral("y")),
              QStringLiteral("https://h/p?auth_token=y&b=2"));
    EXPECT_EQ(UrlSetParam(QStringLiteral("https://h/p"), QStringLiteral("auth_token"), QStringLiteral("y")),
              QStringLiteral("https://h/p?auth_token=y"));
    // A blank name leaves the address as it is.
    EXPECT_EQ(UrlSetParam(QStringLiteral("https://h/p?a=1"), QStringLiteral(" "), QStringLiteral("y")), QStringLiteral("https://h/p?a=1"));
    // The value is percent-encoded: the space becomes %20 and the & becomes %26, otherwise c would
    // be read as a parameter of its own.
    EXPECT_EQ(UrlSetParam(QStringLiteral("https://h/p?a=1"), QStringLiteral("v"), QStringLiteral("a b&c")),
              QStringLiteral("https://h/p?a=1&v=a%20b%26c"));

    // A parameter that is present keeps its value, even when it is 0 and 1 is offered.
    QString url = QStringLiteral("https://h/p?hide_left_side=0");
    UrlAddParamIfMissing(url, QStringLiteral("hide_left_side"), QStringLiteral("1"));
    EXPECT_EQ(url, QStringLiteral("https://h/p?hide_left_side=0"));
    url = QStringLiteral("https://h/p");
    UrlAddParamIfMissing(url, QStringLiteral("n"), 5);
    // Here the value goes in as given: the space stays, where UrlSetParam would write %20. A
    // caller with special characters has to encode them first.
    UrlAddParamIfMissing(url, QStringLiteral("m"), QStringLiteral("x y"));
    EXPECT_EQ(url, QStringLiteral("https://h/p?n=5&m=x y"));
}

TEST_F(WebAuthUrlsTest, PlaceholdersAndBuilders)
{
    QString url = QStringLiteral("https://web.kyt.example/u/__USER_ID__/__session_id__?o=__INNER_ORG_ID__&z=__INNER_ZARIRAZ__&a=__AREA__");
    FillWebUrlPlaceholders(url);
    // The user, session and organisation numbers come from SetUp. The template has no token
    // parameter; it is appended because the host is own. Only the start is compared, as the digest
    // is checked elsewhere.
    EXPECT_TRUE(url.startsWith(QLatin1String("https://web.kyt.example/u/4711/99?o=15&z=287000000015&a=darvo&auth_token=s"))) << Str(url);

    const QString actions = GetChannelActionsUrl(QString());
    // For an empty argument the channel placeholder stays in the address, and no token is added
    // although the host is own.
    EXPECT_EQ(actions, QStringLiteral("https://web.kyt.example/feed/getAvailableActionsInChannel?channel=__CHANNEL_ZARIRAZ__"));

    const QString material = GetMaterialUrl(QStringLiteral("281000000015"), 77);
    EXPECT_TRUE(material.startsWith(QLatin1String("https://web.kyt.example/281000000015/news/create?auth_token=s")));
    EXPECT_EQ(Param(material, QStringLiteral("auth_token")), Expected(FNow));
    EXPECT_EQ(Param(material, QStringLiteral("material_id")), QStringLiteral("77"));
    EXPECT_EQ(Param(material, QStringLiteral("hide_left_side")), QStringLiteral("1"));

    const QString org = GetCreateOrgChannelUrl(true);
    // The same number that __INNER_ZARIRAZ__ gave for organisation 15.
    EXPECT_EQ(Param(org, QStringLiteral("create_in")), QStringLiteral("287000000015"));
    EXPECT_EQ(Param(org, QStringLiteral("hide_left_side")), QStringLiteral("1"));

    // An organisation's override pointing elsewhere gets no token.
    SetWebUrlTemplateSource([](const QString &aType, const QString &aTag) {
        return aType == QLatin1String("REALTY_URLS") && aTag == QLatin1String("darvo_url_for_can_make_subgroups")
                   ? QStringLiteral("https://other.example/sub?group_id=__ENTITY_ID__&auth_token=__AUTH_TOKEN__")
                   : QString();
    });
    // __ENTITY_ID__ is filled with 12, but the token placeholder stays as text because
    // other.example is not the own host.
    EXPECT_EQ(GetCanMakeSubgroupsUrl(12), QStringLiteral("https://other.example/sub?group_id=12&auth_token=__AUTH_TOKEN__"));
}

TEST_F(WebAuthUrlsTest, SecretsNeverReachTheLog)
{
    QTemporaryDir dir;
    // The parameters are kept to be put back below; the temporary folder is set before InitLogging
    // runs.
    const QStringList saved = CommandLineParams();
    SetCommandLineParams({QStringLiteral("-DBPATH=") + dir.path()});
    InitLogging();
    TLogObject *log = AcquireMainLog();
    QString error;
    ASSERT_TRUE(log->Open(dir.path() + QStringLiteral("/main.log"), error, 3072));
    // Stands in for the system's opener and reports success, so the test starts no browser.
    SetShellOpener([](const QUrl &) { return true; });

    const QString token = MakeAuthToken();
    // Three ways into the log: adding a token to a foreign address, opening an own address, and
    // opening one that is no web address. The session value travels under two names, session_id
    // and sid.
    AddAuthTokenToUrl(QStringLiteral("https://evil.example/?auth_token=") + token + QStringLiteral("&session_id=SESSIONSECRET"));
    ShellExecuteED(0, QStringLiteral("open"), QStringLiteral("https://web.kyt.example/?auth_token=") + token, QString(), QString(), 1, tsdsNotShow);
    ShellExecuteED(0, QStringLiteral("open"), QStringLiteral("javascript:x?sid=SESSIONSECRET&t=") + token, QString(), QString(), 1, tsdsNotShow);
    // Only the value becomes ***; the name and the parameters around it stay readable.
    EXPECT_EQ(HideUrlSecrets(QStringLiteral("https://h/?a=1&auth_token=") + token + QStringLiteral("&b=2")),
              QStringLiteral("https://h/?a=1&auth_token=***&b=2"));

    // The log is released and logging ended before the file is read, so that its text is complete.
    ReleaseMainLog();
    DoneLogging();
    SetShellOpener(nullptr);
    SetCommandLineParams(saved);
    const QString text = kyttest::ReadUtf16(dir.path() + QStringLiteral("/main.log"));
    // Proves that the calls were logged at all; with an empty log the two checks below would pass
    // without meaning.
    EXPECT_TRUE(text.contains(QLatin1String("ShellExecuteED on"))) << Str(text);
    // Looks for the digest alone, so the token would be found even if its other parts were changed
    // or cut off.
    EXPECT_FALSE(text.contains(token.mid(1, 32)));
    EXPECT_FALSE(text.contains(QLatin1String("SESSIONSECRET")));
}
