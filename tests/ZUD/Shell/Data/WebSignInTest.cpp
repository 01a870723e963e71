/*
 * Tests the web sign-in from the address it builds to the account it saves. The first tests are
 * string work: they build and normalise a request URL, then feed hand-written tagged replies to
 * ParseSignInReply and check the outcome, the texts and the community lists. The later ones run
 * real requests over loopback: a fixture starts a sign-in service, trusts its certificate and
 * writes its address to an ini file, from which Fetch and the password check find it. Requests end
 * through an OnDone callback, so a test sets the callback, starts the request and waits before it
 * reads the result.
 */
#include "ZUD/Shell/Data/WebSignIn.h"

#include "SDK/AppPaths.h"
#include "SDK/AppSystem.h"
#include "SDK/UnitWinHTTP.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "platform/IniFile.h"
#include "tests/ZUD/Shell/Data/ShellTestUtil.h"
#include "tests/support/TestUtil.h"
#include "tools/testhttps/TestHttpServer.h"

#include "TestServer.h"
#include "TestSignIn.h"

#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Login and password both go out as Windows-1251 bytes, but written in two ways. The login is
// percent-encoded: "и" becomes %E8, the space "+", "@" %40 and even the dot %2E. The password is
// bare hex: "п" becomes EF and the final "1" becomes 31. The whole string is compared, so a
// changed key order fails here too.
TEST(WebSignIn, TheRequestCarriesItsKeysInOrderAndNeverLogsThePassword)
{
    const QString url = MakeSignInUrl(QStringLiteral("m.example.ru"), QStringLiteral("иван a@b.ru"), QStringLiteral("пароль1"),
                                      QStringLiteral("288000000001"));
    EXPECT_EQ(url, QStringLiteral("https://m.example.ru/?module=api&action=xml-login-info&type=community_login"
                                  "&handle=%E8%E2%E0%ED+a%40b%2Eru&pass=EFE0F0EEEBFC31&zariraz=288000000001&area=darvo"));
    // An empty community code switches the type to get_communities and drops the zariraz key
    // altogether, rather than sending it empty. The password "x" is the single byte 78.
    EXPECT_EQ(MakeSignInUrl(QStringLiteral("h"), QStringLiteral("1"), QStringLiteral("x"), QString()),
              QStringLiteral("https://h/?module=api&action=xml-login-info&type=get_communities&handle=1&pass=78&area=darvo"));
    // Only the value of pass turns into ***. The keys after it have to survive, so the mask must
    // stop at the next "&".
    EXPECT_EQ(MaskSignInUrl(url), QStringLiteral("https://m.example.ru/?module=api&action=xml-login-info&type=community_login"
                                                 "&handle=%E8%E2%E0%ED+a%40b%2Eru&pass=***&zariraz=288000000001&area=darvo"));
    // The build's organisation, fixed by asking for the code.
    const QString code = SignInCommunityCode();
    // The code is a catalog id and an element id packed into 12 characters, the same shape as the
    // 288000000007 that the reply tests take apart again.
    EXPECT_EQ(code, MakeElementCode(OneOrgCatalogID(), OneOrgElementID()));
    EXPECT_EQ(code.size(), 12);
}

TEST(WebSignIn, NormalisingMakesHttpsAndEndsWithTheOneArea)
{
    shelltest::TLogFile log;
    // The scheme is matched without regard to case, both area keys go (the one with a value and
    // the empty one), and a single area=darvo is put last. The other keys keep their order: a,
    // pass, b.
    EXPECT_EQ(NormaliseSignInUrl(QStringLiteral("HTTP://h/?a=1&area=x&pass=41&area=&b=2")),
              QStringLiteral("https://h/?a=1&pass=41&b=2&area=darvo"));
    // The logged address still has area=x, so this line is written after the scheme change but
    // before the area keys are replaced. The password is masked already at that point.
    EXPECT_TRUE(log.Text().contains(QStringLiteral("CHANGE http://===>https:// resultUrl=https://h/?a=1&area=x&pass=***")));
    EXPECT_FALSE(log.Text().contains(QStringLiteral("pass=41")));
    // An address that is https already and has no area still gets one appended.
    EXPECT_EQ(NormaliseSignInUrl(QStringLiteral("https://h/?a=1")), QStringLiteral("https://h/?a=1&area=darvo"));
}

// Builds a service reply as a flat run of <tag>value</tag> pairs without a root element, in the
// order given. Values are not escaped, so a test can put any text in. Both arguments go to one arg
// call, which fills %1 and %2 in a single pass, so a "%1" inside a value would stay as it is.
QString ReplyTagged(std::initializer_list<std::pair<const char *, QString>> aFields)
{
    QString r;
    for (const auto &[tag, value] : aFields)
        r += QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), value);
    return r;
}

TEST(WebSignIn, EveryStatusGivesItsText)
{
    // Each row is a reply with the outcome and text it must give. The service's own text wins
    // where it sends one: NOTMEMBER with errormsg shows "Заблокирован", without it the built-in
    // sentence. A url turns NOTMEMBER into soErrorWithUrl, which asks a question instead of
    // stating an error. An unlisted status is quoted in the message, and a page with no status tag
    // at all falls into the same branch with an empty quote.
    const struct
    {
        QString Reply;
        TSignInOutcome Outcome;
        QString Message;
    } cases[] = {
        {ReplyTagged({{"status", QStringLiteral("WAIT")}}), soError,
         QStringLiteral("Ваша регистрация ожидает подтверждения.\nПовторите попытку позже")},
        {ReplyTagged({{"status", QStringLiteral("waitresponse")}}), soError,
         QStringLiteral("Ваша регистрация подтверждена. Серверу требуется некоторое время для актуализации информации.\n"
                        "Повторите попытку через несколько минут")},
        {ReplyTagged({{"status", QStringLiteral("NOTMEMBER")}, {"errormsg", QStringLiteral("Заблокирован")}}), soError,
         QStringLiteral("Заблокирован")},
        {ReplyTagged({{"status", QStringLiteral("NOTMEMBER")}}), soError, QStringLiteral("Ваша регистрация не завершена")},
        {ReplyTagged({{"status", QStringLiteral("NOTMEMBER")}, {"url", QStringLiteral("https://r.example.ru/")}}), soErrorWithUrl,
         QStringLiteral("Ваша регистрация не завершена.\nПродолжить регистрацию?")},
        {ReplyTagged({{"status", QStringLiteral("WRONG_PWD")}}), soError, QStringLiteral("Неверно указан пользователь или его пароль")},
        {ReplyTagged({{"status", QStringLiteral("ERROR_NO_GROUP")}}), soError,
         QStringLiteral("У Вас нет доступных сообществ для входа в их внешнюю область")},
        {ReplyTagged({{"status", QStringLiteral("ERROR")}, {"error_message", QStringLiteral("Сбой")}}), soError, QStringLiteral("Сбой")},
        {ReplyTagged({{"status", QStringLiteral("WRONG_GROUP")}}), soError,
         QStringLiteral("Возникла неизвестная ошибка. Тип ошибки \"WRONG_GROUP\"")},
        {QStringLiteral("<html>proxy page</html>"), soError, QStringLiteral("Возникла неизвестная ошибка. Тип ошибки \"\"")},
        {ReplyTagged({{"status", QStringLiteral("CHOOSE_ORG")}, {"group_count", QStringLiteral("0")}}), soError,
         QStringLiteral("Не удалось получить информацию о сообществах!")},
    };
    for (const auto &c : cases) {
        const TSignInReply r = ParseSignInReply(c.Reply);
        // The reply is printed with a failure because all rows share these two checks, and the
        // line number alone would not tell which row broke.
        EXPECT_EQ(r.Outcome, c.Outcome) << qPrintable(c.Reply);
        EXPECT_EQ(r.Message, c.Message) << qPrintable(c.Reply);
    }
    // With a url present, the service may also replace the question through message and the button
    // text through gotourl_caption.
    const TSignInReply withUrl = ParseSignInReply(ReplyTagged({{"status", QStringLiteral("NOTMEMBER")},
                                                          {"url", QStringLiteral("https://r.example.ru/")},
                                                          {"message", QStringLiteral("Завершите")},
                                                          {"gotourl_caption", QStringLiteral("Завершить")}}));
    EXPECT_EQ(withUrl.Message, QStringLiteral("Завершите"));
    EXPECT_EQ(withUrl.ButtonCaption, QStringLiteral("Завершить"));
    EXPECT_EQ(withUrl.Url, QStringLiteral("https://r.example.ru/"));
    // Without gotourl_caption the button still needs a label, so a default one is filled in.
    EXPECT_EQ(ParseSignInReply(ReplyTagged({{"status", QStringLiteral("NOTMEMBER")}, {"url", QStringLiteral("x")}})).ButtonCaption,
              QStringLiteral("Перейти"));
}

TEST(WebSignIn, AnAcceptedReplyNeedsTheAccountTheCommunityAndTheKey)
{
    // The smallest accepted reply plus rights. The broken variants below are made from it by one
    // edit each, so each failure has one cause.
    const QString good = ReplyTagged({{"status", QStringLiteral("ok")},
                                 {"kytid", QStringLiteral("1001")},
                                 {"spwd", QStringLiteral("64656D6F")},
                                 {"rights", QStringLiteral("MAIL")},
                                 {"group_zariraz", QStringLiteral("288000000007")}});
    TSignInReply r = ParseSignInReply(good); // a lower-case status is accepted
    ASSERT_EQ(r.Outcome, soSignedIn);
    EXPECT_EQ(r.KytID, 1001);
    // spwd arrives in hex and is stored decoded: 64 65 6D 6F is "demo".
    EXPECT_EQ(r.ServerPwd, QByteArray("demo"));
    EXPECT_EQ(r.Rights, QStringLiteral("MAIL"));
    // The community code splits into its two ids: 288000000007 gives catalog 4 and element 7.
    EXPECT_EQ(r.OrgCatalogID, 4);
    EXPECT_EQ(r.OrgElementID, 7);
    // HasWait tells a reply without a wait tag from one that asks for a wait of 0.
    EXPECT_FALSE(r.HasWait);

    // Missing or broken parts are errors, never a sign-in as somebody else or nowhere.
    for (const QString &bad : {QString(good).remove(QStringLiteral("<kytid>1001</kytid>")),
                               QString(good).replace(QStringLiteral("1001"), QStringLiteral("x1")),
                               QString(good).remove(QStringLiteral("<group_zariraz>288000000007</group_zariraz>")),
                               QString(good).replace(QStringLiteral("288000000007"), QStringLiteral("28800000000x")),
                               QString(good).replace(QStringLiteral("288000000007"), QStringLiteral("999")),
                               QString(good).replace(QStringLiteral("64656D6F"), QStringLiteral("6G"))}) {
        // The variants are, in order: no account id, an id with a letter, no community code, a
        // code with a letter, a code of the wrong length, and a password where "G" is no hex
        // digit. QString(good) makes a copy each time, since remove and replace change the string
        // in place.
        r = ParseSignInReply(bad);
        EXPECT_EQ(r.Outcome, soError) << qPrintable(bad);
        EXPECT_FALSE(r.Message.isEmpty());
    }

    // The extra tag is simply appended, which works because the reply has no closing root element.
    r = ParseSignInReply(good + QStringLiteral("<wait>3</wait>"));
    EXPECT_TRUE(r.HasWait);
    EXPECT_EQ(r.Wait, 3);
    // The wait is clamped on both sides, so a reply can hold the user up for kMaxSignInWaitSeconds
    // at most, and -5 counts as 0.
    EXPECT_EQ(ParseSignInReply(good + QStringLiteral("<wait>999999999</wait>")).Wait, kMaxSignInWaitSeconds);
    EXPECT_EQ(ParseSignInReply(good + QStringLiteral("<wait>-5</wait>")).Wait, 0);
}

TEST(WebSignIn, TheCommunityChoiceSkipsBrokenEntriesAndPreselectsTheMainOne)
{
    // Four entries, two usable. group_0 has no semicolon and group_2 has nothing before it, so
    // both are dropped. group_3 is split at its first semicolon only, which leaves the second one
    // in the caption.
    TSignInReply r = ParseSignInReply(ReplyTagged({{"status", QStringLiteral("WRONG_ORG")},
                                              {"group_count", QStringLiteral("4")},
                                              {"group_0", QStringLiteral("no semicolon")},
                                              {"group_1", QStringLiteral("288000000005;Пятое")},
                                              {"group_2", QStringLiteral(";no code")},
                                              {"group_3", QStringLiteral("288000000006;Шестое;с точкой с запятой")},
                                              {"main_group", QStringLiteral("288000000006")}}));
    ASSERT_EQ(r.Outcome, soChooseCommunity);
    // WRONG_ORG offers the same choice as CHOOSE_ORG and CHOOSE_GROUP; this flag is what tells the
    // caller that the community asked for was refused.
    EXPECT_TRUE(r.WrongOrg);
    EXPECT_EQ(r.Codes, (QStringList{QStringLiteral("288000000005"), QStringLiteral("288000000006")}));
    EXPECT_EQ(r.Captions, (QStringList{QStringLiteral("Пятое"), QStringLiteral("Шестое;с точкой с запятой")}));
    // Selected indexes the filtered lists, not the group numbers of the reply: main_group is
    // group_3 there but position 1 here. Codes and Captions must stay parallel for this to work.
    EXPECT_EQ(r.Selected, 1);

    // With no group_count tag the reply is still a choice, only an empty one, whereas an explicit
    // count of 0 is an error in the status table above. Callers must therefore expect empty lists
    // with this outcome.
    r = ParseSignInReply(ReplyTagged({{"status", QStringLiteral("CHOOSE_GROUP")}}));
    EXPECT_EQ(r.Outcome, soChooseCommunity);
    EXPECT_FALSE(r.WrongOrg);
    EXPECT_TRUE(r.Codes.isEmpty());
    // -1 stands for no selection, so it must not be used as an index.
    EXPECT_EQ(r.Selected, -1);

    // A huge count costs nothing: only the entries present are read.
    r = ParseSignInReply(ReplyTagged({{"status", QStringLiteral("CHOOSE_ORG")},
                                 {"group_count", QStringLiteral("2000000000")},
                                 {"group_0", QStringLiteral("288000000005;Пятое")}}));
    EXPECT_EQ(r.Codes.size(), 1);
    // Without main_group the first entry is preselected.
    EXPECT_EQ(r.Selected, 0);
}

// The test server's sign-in service over HTTPS, trusted by this test only.
class WebSignInService : public ::testing::Test
{
protected:
    // The order matters: the service listens on port 0, which lets the system pick a free port, so
    // Host() is only meaningful after Start, and the ini file is written last. A failed ASSERT
    // leaves SetUp at once.
    void SetUp() override
    {
        kyttest::TTestUser user;
        user.Id = 1001;
        user.Password = "demo1001";
        FUsers.Add(user);
        ASSERT_TRUE(FService.Start(0));
        SetWinHTTPTrustedCertificates(FService.CertificatePem());
        ASSERT_TRUE(FDir.isValid());
        FIni = FDir.filePath(QStringLiteral("kyt-center.ini"));
        TIniFile(FIni).WriteString(QStringLiteral("Connecting"), QStringLiteral("SignInHost"), Host());
    }
    // The trusted certificates are set through a free function and would outlive the fixture, so
    // they are emptied again for the tests that follow.
    void TearDown() override { SetWinHTTPTrustedCertificates({}); }
    QString Host() const { return QStringLiteral("127.0.0.1:") + QString::number(FService.Port()); }
    // Runs one request and waits for its end.
    TSignInRequest &Fetch(const QString &aLogin, const QString &aPassword, const QString &aCode)
    {
        // The request's own limit of 10000 is below the 15000 of the wait, so a request that hangs
        // ends with its own error before the wait gives up. Replacing FRequest destroys the
        // previous request, so a reference returned by an earlier Fetch is dead after the next
        // call.
        FRequest = std::make_unique<TSignInRequest>(10000);
        FDone = false;
        // Set before Start so that the end of the request cannot be missed.
        FRequest->OnDone = [this](TSignInRequest *) { FDone = true; };
        // Takes the same path as a real sign-in: host from the ini file, URL built, then
        // normalised.
        FRequest->Start(NormaliseSignInUrl(MakeSignInUrl(SignInHost(FIni), aLogin, aPassword, aCode)));
        EXPECT_TRUE(kyttest::WaitUntil([this] { return FDone; }, 15000));
        return *FRequest;
    }
    kyttest::TUserTable FUsers;
    // Declared after FUsers because it is built on that table. SetUp adds the user only after this
    // construction and the service still knows him, so it works on the table itself and the table
    // must outlive it.
    kyttest::TTestSignInService FService{FUsers};
    QTemporaryDir FDir;
    QString FIni;
    std::unique_ptr<TSignInRequest> FRequest;
    bool FDone = false;
};

TEST_F(WebSignInService, TheServiceSignsInItsUsersAndOffersCommunities)
{
    TSignInRequest &ok = Fetch(QStringLiteral("1001"), QStringLiteral("demo1001"), SignInCommunityCode());
    ASSERT_FALSE(ok.Failed()) << qPrintable(ok.Error());
    TSignInReply r = ParseSignInReply(ok.Content());
    ASSERT_EQ(r.Outcome, soSignedIn);
    EXPECT_EQ(r.KytID, 1001);
    EXPECT_EQ(r.ServerPwd, QByteArray("demo1001"));
    // Only the two ends of the query are compared; the hex password lies between them.
    EXPECT_TRUE(FService.LastQuery().startsWith(QStringLiteral("module=api&action=xml-login-info&type=community_login&handle=1001&pass=")));
    EXPECT_TRUE(FService.LastQuery().endsWith(QStringLiteral("&zariraz=") + SignInCommunityCode() + QStringLiteral("&area=darvo")));

    r = ParseSignInReply(Fetch(QStringLiteral("1001"), QStringLiteral("wrong"), SignInCommunityCode()).Content());
    EXPECT_EQ(r.Status, QStringLiteral("WRONG_PWD"));

    // No code means a request for the community list, so the right password leads to a choice here
    // and not to a sign-in.
    r = ParseSignInReply(Fetch(QStringLiteral("1001"), QStringLiteral("demo1001"), QString()).Content());
    ASSERT_EQ(r.Outcome, soChooseCommunity);
    EXPECT_EQ(r.Codes.size(), 2);
    // The picked community's own code signs in to it.
    r = ParseSignInReply(Fetch(QStringLiteral("1001"), QStringLiteral("demo1001"), r.Codes[1]).Content());
    ASSERT_EQ(r.Outcome, soSignedIn);
    // The second offered code names element 2, which shows that the reply follows the community
    // that was asked for.
    EXPECT_EQ(r.OrgElementID, 2);

    FService.SetWait(QStringLiteral("1001"), 3);
    r = ParseSignInReply(Fetch(QStringLiteral("1001"), QStringLiteral("demo1001"), SignInCommunityCode()).Content());
    EXPECT_EQ(r.Wait, 3);
}

TEST_F(WebSignInService, AnUntrustedCertificateIsAFailure)
{
    // Replaces the service's certificate with a fresh one for the same loopback names. The service
    // keeps presenting its own, so the failure comes from trust and not from a host name that does
    // not fit.
    SetWinHTTPTrustedCertificates(TTestCertificate::MakeSelfSigned({QStringLiteral("localhost")}, {QStringLiteral("127.0.0.1")}).CertPem);
    TSignInRequest &r = Fetch(QStringLiteral("1001"), QStringLiteral("demo1001"), SignInCommunityCode());
    EXPECT_TRUE(r.Failed());
    EXPECT_FALSE(r.Error().isEmpty());
    EXPECT_EQ(SignInConnectionErrorText(r.Error()), QStringLiteral("Ошибка соединения с сервером аутентификаци. ") + r.Error());
}

TEST_F(WebSignInService, ASilentServerTimesOutAndAHugeAnswerFails)
{
    // One plain HTTP server plays both parts and picks its answer by the path: a body that stalls
    // on the way, or a full one of 1048576 bytes.
    TTestHttpServer silent(
        [](const TTestHttpRequest &aReq, TTestHttpResponse &aResp) {
            if (aReq.Target.contains("stall")) {
                aResp.Body = QByteArray(100, 'x');
                aResp.StallAfter = 10;
            } else {
                aResp.Body = QByteArray(1024 * 1024, 'x');
            }
        },
        nullptr);
    silent.Start();
    TSignInRequest stalled(300);
    bool done = false;
    stalled.OnDone = [&](TSignInRequest *) { done = true; };
    // The address goes straight to Start, because NormaliseSignInUrl would turn it into https,
    // which this server does not speak.
    stalled.Start(QStringLiteral("http://127.0.0.1:%1/stall").arg(silent.Port()));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return done; }, 10000));
    EXPECT_TRUE(stalled.Failed());
    EXPECT_EQ(stalled.Error(), QStringLiteral("Сервер не ответил вовремя"));

    TSignInRequest huge(10000);
    done = false;
    huge.OnDone = [&](TSignInRequest *) { done = true; };
    huge.Start(QStringLiteral("http://127.0.0.1:%1/huge").arg(silent.Port()));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return done; }, 10000));
    EXPECT_TRUE(huge.Failed());
    // A body over the size limit is dropped as a whole; the caller does not get a cut-off
    // beginning that might still parse.
    EXPECT_TRUE(huge.Content().isEmpty());
}

TEST_F(WebSignInService, ThePasswordCheckRunsInTheBackgroundAndSavesTheAccount)
{
    shelltest::TLogFile log;
    TRegContainer reg(nullptr, QString());
    QString error;
    // Without an active trader there is nobody to check: no check object is returned and the
    // reason comes back through error.
    EXPECT_EQ(CheckPasswordOnServer(&reg, QStringLiteral("x"), true, QString(), {}, error), nullptr);
    EXPECT_EQ(error, QStringLiteral("Не задан пользователь"));
    // The trader is released into the container, which holds it from here on. Its id 1001 is the
    // user the service knows.
    reg.SetActiveTrader(TTrader::Create_(1001, QStringLiteral("1001"), QStringLiteral("auto"), QByteArray()).release(), false);
    struct TResult
    {
        bool Done = false, Ok = false;
        QString Error;
    } result;
    // Runs one check to its end. The check object is local to the lambda, so it has to live
    // through the wait; result is cleared first so that an earlier run cannot satisfy it.
    auto check = [&](const QString &aPassword) {
        result = {};
        auto c = std::make_unique<TPasswordCheck>(&reg, 10000);
        c->IniFile = FIni;
        c->OnDone = [&](bool aOk, const QString &aError) { result = {true, aOk, aError}; };
        EXPECT_TRUE(c->Start(aPassword, true, SignInCommunityCode(), error));
        EXPECT_FALSE(result.Done); // the check does not block the caller
        EXPECT_TRUE(kyttest::WaitUntil([&] { return result.Done; }, 15000));
    };
    check(QStringLiteral("nope"));
    EXPECT_FALSE(result.Ok);
    // This wording differs from the one ParseSignInReply gives for WRONG_PWD ("задан" against
    // "указан"), so the check supplies its own text for a refused password.
    EXPECT_EQ(result.Error, QStringLiteral("Неверно задан пользователь или его пароль"));

    // Accepted also when the service writes its status in lower case.
    FService.SetScriptedReply(QStringLiteral("1001"), "<status>ok</status><kytid>1001</kytid><spwd>64656D6F31303031</spwd>"
                                                      "<group_zariraz>288000000001</group_zariraz>");
    check(QStringLiteral("demo1001"));
    EXPECT_TRUE(result.Ok) << qPrintable(result.Error);
    QString login;
    QByteArray key;
    Integer id = 0;
    bool save = false;
    // Read from the same ini file the check was given, so this proves the account was written
    // there.
    LoadSavedAccount(login, key, id, save, FIni);
    EXPECT_EQ(id, 1001);
    // The stored key is turned back into the password and only its first 8 characters, the length
    // of "demo1001", are compared.
    EXPECT_EQ(GetKYTPWD(QString(), key).left(8), QByteArray("demo1001"));
    EXPECT_FALSE(log.Text().contains(QStringLiteral("demo1001")));
    // The password travels in hex both in the request and in spwd, so looking for the plain text
    // alone would miss it in a logged address or reply.
    EXPECT_FALSE(log.Text().contains(QStringLiteral("64656D6F31303031")));
}

} // namespace
