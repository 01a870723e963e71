// The web interface's rights: what a reply grants (a table of replies with an injected HTTP
// answer), the request slots and the application-wide queue, the caches and what clears them,
// the masking of the sign-in token in the log, and the real road over HTTPS to the test
// server's web service, whose answers are asked once and then kept.
#include "ZUD/Boards/Data/WebApiControoler.h"

#include "ZUD/Boards/Data/BoardsDataServices.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/OneQueue.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/WebAuthUrls.h"

#include "tests/support/TestUtil.h"

#include "TestServer.h"
#include "TestSignIn.h"

#include <QTemporaryDir>

#include "tests/support/QueueHold.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using TWebApiQueueHold = kyttest::TQueueHold;

// What the controller asked and what it is answered.
struct TWebApiAnswer
{
    bool Done = true;
    int Status = 200;
    QByteArray Body;
};

class WebApiControolerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (Integer cat : {1, 2, 3, 4, 9})
            FCatalogs.EnsureExsistCatalog(cat, &NewCatalogOf<TBaseCatalog>);
        Org = FCatalogs.GetCatalogByID(1)->AddElement(501, QStringLiteral("Org"), QString(), 0);
        User = FCatalogs.GetCatalogByID(2)->AddElement(1002, QStringLiteral("User"), QString(), 0);
        Community = FCatalogs.GetCatalogByID(4)->AddElement(77, QStringLiteral("Community"), QString(), 0);
        Forum = FCatalogs.GetCatalogByID(9)->AddElement(12, QStringLiteral("Forum"), QString(), 0);
        Other = FCatalogs.GetCatalogByID(3)->AddElement(5, QStringLiteral("Other"), QString(), 0);
        ASSERT_TRUE(Org && User && Community && Forum && Other);
        C = std::make_unique<TWebApiControoler>();
        C->SetFetch([this](const QString &aUrl, int &aStatus, QByteArray &aBody) {
            std::lock_guard<std::mutex> g(FLock);
            FAsked.push_back(aUrl);
            aStatus = FAnswer.Status;
            aBody = FAnswer.Body;
            return FAnswer.Done;
        });
        FWatch.SetOnKYTMessage(TWMNotifyEvent([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == RM_ELEMENT_EXPROPERTY_CHANGED)
                FPosted.push_back({aMsg.WParam, aMsg.LParam});
            else if (aMsg.Msg == kMarker)
                FMarked = true;
        }));
    }
    void TearDown() override { C.reset(); }

    void Answer(const TWebApiAnswer &aAnswer)
    {
        std::lock_guard<std::mutex> g(FLock);
        FAnswer = aAnswer;
    }
    std::vector<QString> Asked()
    {
        std::lock_guard<std::mutex> g(FLock);
        return FAsked;
    }
    // Whether the change was posted: the bus delivers in order, so once a marker posted now
    // has arrived, so has every post made before it.
    bool WasPosted(TBaseElement *aElement, LPARAM aWhat)
    {
        FMarked = false;
        EXPECT_TRUE(PostKYTMessage(kMarker, 0, 0, false));
        EXPECT_TRUE(kyttest::WaitUntil([this] { return FMarked; }));
        for (const auto &[w, l] : FPosted)
            if (w == reinterpret_cast<WPARAM>(aElement) && l == aWhat)
                return true;
        return false;
    }

    TBaseCatalogClient FCatalogs;
    TBaseElement *Org = nullptr, *User = nullptr, *Community = nullptr, *Forum = nullptr, *Other = nullptr;
    std::unique_ptr<TWebApiControoler> C;
    std::mutex FLock;
    TWebApiAnswer FAnswer;
    std::vector<QString> FAsked;
    TKYTEvents FWatch;
    std::vector<std::pair<WPARAM, LPARAM>> FPosted;
    bool FMarked = false;
    static constexpr UINT kMarker = WM_USER + 5987; // a bus id no one else uses
};

// The network's forums take plain and important notices without a question; an element of a
// catalogue without a board on the web, or none, is not asked about at all.
TEST_F(WebApiControolerTest, ForumsAllowPlainAndImportantNoticesAndOthersAreNeverAsked)
{
    TWebApiQueueHold hold;
    TNoticeActionNewMsgKinds kinds = 0xFF;
    EXPECT_EQ(C->GetNoticeActionNewMsgKinds(Forum, kinds, true), 1);
    EXPECT_EQ(kinds, actnNewMsg | actnNewImportantMsg);
    EXPECT_EQ(C->GetNoticeActionNewMsgKinds(Other, kinds, true), -1);
    EXPECT_EQ(kinds, 0);
    EXPECT_EQ(C->GetNoticeActionNewMsgKinds(nullptr, kinds, true), -1);
    QString url;
    for (TBaseElement *e : {Forum, Other, static_cast<TBaseElement *>(nullptr)}) {
        EXPECT_EQ(C->GetElementWebEditInfoUrl(e, url, true), -1);
        EXPECT_EQ(url, QStringLiteral("about:blank"));
    }
    // Nothing was put in a slot: the tasks find nothing to ask.
    C->runAsyncRequestNoticeActions();
    C->runAsyncRequestWebEditInfoUrl();
    EXPECT_TRUE(Asked().empty());
}

// What a channel-actions reply grants; a reply that grants nothing well formed caches nothing,
// so the next call asks again.
TEST_F(WebApiControolerTest, TheActionsReplyGrantsItsKindsAndAnythingElseCachesNothing)
{
    TWebApiQueueHold hold;
    struct TCase
    {
        const char *Name;
        TWebApiAnswer Reply;
        bool Cached;
        TNoticeActionNewMsgKinds Kinds;
    };
    const TCase cases[] = {
        {"officer", {true, 200, R"({"actions":["post","news"],"role":"officer"})"}, true, actnNewMsg | actnNewNews | actnHasModerRights},
        {"owner in a list", {true, 200, R"({"actions":["post_important"],"role":["member","owner"]})"}, true,
         actnNewImportantMsg | actnHasModerRights},
        {"member, unknown action", {true, 200, R"({"actions":["post","vote"],"role":"member"})"}, true, actnNewMsg},
        {"nothing allowed", {true, 200, R"({"actions":[]})"}, true, 0},
        {"no actions", {true, 200, R"({"role":"owner"})"}, false, 0},
        {"actions not a list", {true, 200, R"({"actions":"post"})"}, false, 0},
        {"not JSON", {true, 200, "<html>post</html>"}, false, 0},
        {"a JSON list", {true, 200, R"(["post"])"}, false, 0},
        {"empty body", {true, 200, ""}, false, 0},
        {"status 500", {true, 500, R"({"actions":["post"]})"}, false, 0},
        {"transfer failed", {false, 0, R"({"actions":["post"]})"}, false, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        C->ClearWebApiCaches();
        FPosted.clear();
        Answer(c.Reply);
        TNoticeActionNewMsgKinds kinds = 0xFF;
        ASSERT_EQ(C->GetNoticeActionNewMsgKinds(Community, kinds, true), 0);
        const size_t before = Asked().size();
        C->runAsyncRequestNoticeActions();
        ASSERT_EQ(Asked().size(), before + 1);
        EXPECT_TRUE(Asked().back().startsWith(QStringLiteral("https://")));
        EXPECT_TRUE(Asked().back().contains(QStringLiteral("channel=") + MakeElementCodeOf(Community))) << Asked().back().toStdString();
        EXPECT_EQ(C->GetNoticeActionNewMsgKinds(Community, kinds, false), c.Cached ? 1 : 0);
        EXPECT_EQ(kinds, c.Kinds);
        EXPECT_EQ(WasPosted(Community, WEBAPI_CHANGED_NOTICE_ACTIONS), c.Cached);
    }
}

// Asking for two elements before the queue runs asks only for the second; the first stays
// unknown until asked again.
TEST_F(WebApiControolerTest, TwoRequestsBeforeTheTaskRunsAskOnlyTheSecond)
{
    Answer({true, 200, R"({"actions":["post"]})"});
    TNoticeActionNewMsgKinds kinds = 0;
    {
        TWebApiQueueHold hold;
        EXPECT_EQ(C->GetNoticeActionNewMsgKinds(Org, kinds, true), 0);
        EXPECT_EQ(C->GetNoticeActionNewMsgKinds(User, kinds, true), 0);
    }
    ASSERT_TRUE(kyttest::WaitUntil([&] { return C->GetNoticeActionNewMsgKinds(User, kinds, false) == 1; }));
    EXPECT_EQ(kinds, actnNewMsg);
    ASSERT_EQ(Asked().size(), 1u);
    EXPECT_TRUE(Asked()[0].contains(QStringLiteral("channel=") + MakeElementCodeOf(User)));
    EXPECT_EQ(C->GetNoticeActionNewMsgKinds(Org, kinds, false), 0);
}

// A settings page is kept when "result" is true with an address; anything else is refused
// until the caches are cleared (the followed forums changed on the bus); a failed transfer
// leaves no trace.
TEST_F(WebApiControolerTest, ASettingsPageIsKeptOnlyWhenGrantedAndARefusalUntilTheCachesAreCleared)
{
    TWebApiQueueHold hold;
    struct TCase
    {
        const char *Name;
        TWebApiAnswer Reply;
        Integer After; // the answer of the next call with aRequestIfMissing
        QString Url;
    };
    const TCase cases[] = {
        {"granted", {true, 200, R"({"result":true,"settings_href":"https://web.example/org/501/settings"})"}, 1,
         QStringLiteral("https://web.example/org/501/settings")},
        {"not granted", {true, 200, R"({"result":false,"settings_href":"https://web.example/x"})"}, -1, QStringLiteral("about:blank")},
        {"no address", {true, 200, R"({"result":true})"}, -1, QStringLiteral("about:blank")},
        {"empty address", {true, 200, R"({"result":true,"settings_href":""})"}, -1, QStringLiteral("about:blank")},
        {"result not Boolean", {true, 200, R"({"result":"true","settings_href":"https://web.example/x"})"}, -1, QStringLiteral("about:blank")},
        {"not JSON", {true, 200, "yes"}, -1, QStringLiteral("about:blank")},
        {"status 404", {true, 404, R"({"result":true,"settings_href":"https://web.example/x"})"}, 0, QStringLiteral("about:blank")},
        {"transfer failed", {false, 0, ""}, 0, QStringLiteral("about:blank")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        C->ClearWebApiCaches();
        FPosted.clear();
        Answer(c.Reply);
        QString url;
        ASSERT_EQ(C->GetElementWebEditInfoUrl(Org, url, false), -1);
        ASSERT_EQ(C->GetElementWebEditInfoUrl(Org, url, true), 0);
        C->runAsyncRequestWebEditInfoUrl();
        ASSERT_FALSE(Asked().empty());
        EXPECT_TRUE(Asked().back().startsWith(QStringLiteral("https://") + WebInterfaceHost() +
                                              QStringLiteral("/user/can_manage-ctl?item_id=501&item_type=group")))
            << Asked().back().toStdString();
        EXPECT_EQ(C->GetElementWebEditInfoUrl(Org, url, true), c.After);
        EXPECT_EQ(url, c.Url);
        EXPECT_EQ(WasPosted(Org, WEBAPI_CHANGED_SETTINGS_URL), c.After == 1);
    }
    // A refusal holds until the followed forums change.
    Answer({true, 200, R"({"result":false})"});
    C->ClearWebApiCaches();
    QString url;
    C->GetElementWebEditInfoUrl(Org, url, true);
    C->runAsyncRequestWebEditInfoUrl();
    ASSERT_EQ(C->GetElementWebEditInfoUrl(Org, url, true), -1);
    ASSERT_NE(KYTHandler(), nullptr);
    KYTHandler()->RunEvents(RM_WEBAPI_FOLLOWED_CHANGED, 0, 0);
    EXPECT_EQ(C->GetElementWebEditInfoUrl(Org, url, true), 0);
    // A user is asked about as a user, the others as groups.
    const size_t before = Asked().size();
    C->GetElementWebEditInfoUrl(User, url, true);
    C->runAsyncRequestWebEditInfoUrl();
    ASSERT_EQ(Asked().size(), before + 1);
    EXPECT_TRUE(Asked().back().contains(QStringLiteral("item_id=1002&item_type=user")));
}

// A cached answer is asked no more; clearing the caches asks again, and so does a change of user.
TEST_F(WebApiControolerTest, CachedAnswersAreNotAskedAgainUntilCleared)
{
    TWebApiQueueHold hold;
    Answer({true, 200, R"({"actions":["news"]})"});
    TNoticeActionNewMsgKinds kinds = 0;
    C->GetNoticeActionNewMsgKinds(Org, kinds, true);
    C->runAsyncRequestNoticeActions();
    ASSERT_EQ(C->GetNoticeActionNewMsgKinds(Org, kinds, true), 1);
    C->runAsyncRequestNoticeActions();
    EXPECT_EQ(Asked().size(), 1u);
    for (UINT msg : {RM_WEBAPI_FOLLOWED_CHANGED, RM_USER_CHANGED}) {
        C->GetNoticeActionNewMsgKinds(Org, kinds, true);
        C->runAsyncRequestNoticeActions();
        ASSERT_EQ(C->GetNoticeActionNewMsgKinds(Org, kinds, false), 1);
        KYTHandler()->RunEvents(msg, 0, 0);
        EXPECT_EQ(C->GetNoticeActionNewMsgKinds(Org, kinds, false), 0) << msg;
    }
}

// The sign-in token and the web session reach the web interface but never the log: every
// line about a request shows them masked.
TEST_F(WebApiControolerTest, TheTokenAndTheSessionAreMaskedInTheLog)
{
    TWebApiQueueHold hold;
    QTemporaryDir logDir;
    QString error;
    ASSERT_TRUE(AcquireMainLog()->Open(logDir.filePath(QStringLiteral("KYT-Center.log")), error, -1)) << error.toStdString();
    const kyttest::TScopeExit closeLog([] { ReleaseMainLog(); });
    constexpr Cardinal kWebSession = 918273;
    SetWebAuthSessionSource([] {
        TWebAuthSession s;
        s.SessionExists = true;
        s.PasswordText = "secret";
        s.CurrentUserID = 1001;
        s.KytID = 1001;
        s.LocalSessionID = kWebSession;
        return s;
    });
    SetWebUrlTemplateSource([](const QString &, const QString &aTag) {
        return aTag == QLatin1String("url_for_channel_add_message_actions")
                   ? QStringLiteral("https://%1/feed/actions?channel=__CHANNEL_ZARIRAZ__&session_id=__SESSION_ID__").arg(WebInterfaceHost())
                   : QString();
    });
    const kyttest::TScopeExit restore([] {
        SetWebAuthSessionSource(nullptr);
        SetWebUrlTemplateSource(nullptr);
    });
    const QString token = MakeAuthToken();
    ASSERT_FALSE(token.isEmpty());
    Answer({true, 200, R"({"actions":["post"]})"});
    TNoticeActionNewMsgKinds kinds = 0;
    QString url;
    C->GetNoticeActionNewMsgKinds(Org, kinds, true);
    C->runAsyncRequestNoticeActions();
    C->GetElementWebEditInfoUrl(Org, url, true);
    C->runAsyncRequestWebEditInfoUrl();
    ASSERT_EQ(Asked().size(), 2u);
    // The token is minted per request: what was sent has one, of the session's user.
    for (const QString &asked : Asked()) {
        EXPECT_TRUE(asked.contains(QStringLiteral("auth_token=s"))) << asked.toStdString();
        EXPECT_TRUE(asked.contains(QStringLiteral("-1001"))) << asked.toStdString();
    }
    EXPECT_TRUE(Asked()[0].contains(QStringLiteral("session_id=%1").arg(kWebSession)));
    const QString logged = kyttest::ReadUtf16(logDir.filePath(QStringLiteral("KYT-Center.log")));
    for (const char *line : {"RUN_ASYNC_URL=", "webApiNoticeAction.goto=", "webApi.goto="})
        EXPECT_TRUE(logged.contains(QLatin1String(line))) << line;
    EXPECT_TRUE(logged.contains(QLatin1String("auth_token=***")));
    EXPECT_FALSE(logged.contains(QLatin1String("auth_token=s"))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QString::number(kWebSession))) << logged.toStdString();
}

// An organisation's template that names a plain-HTTP address is not asked: the address
// carries the user and the session.
TEST_F(WebApiControolerTest, AnAddressNotOverHttpsIsNotAsked)
{
    TWebApiQueueHold hold;
    SetWebUrlTemplateSource([](const QString &, const QString &aTag) {
        return aTag == QLatin1String("url_for_channel_add_message_actions")
                   ? QStringLiteral("http://%1/feed/actions?channel=__CHANNEL_ZARIRAZ__&user=__USER_ID__").arg(WebInterfaceHost())
                   : QString();
    });
    const kyttest::TScopeExit restore([] { SetWebUrlTemplateSource(nullptr); });
    // The refusal comes before the transfer, whoever makes it: the stand-in sees nothing.
    Answer({true, 200, R"({"actions":["post"]})"});
    TNoticeActionNewMsgKinds kinds = 0;
    C->GetNoticeActionNewMsgKinds(Org, kinds, true);
    C->runAsyncRequestNoticeActions();
    EXPECT_EQ(C->RequestCount(), 1);
    EXPECT_TRUE(Asked().empty());
    EXPECT_EQ(C->GetNoticeActionNewMsgKinds(Org, kinds, false), 0);
    // The same template over https is asked.
    SetWebUrlTemplateSource([](const QString &, const QString &aTag) {
        return aTag == QLatin1String("url_for_channel_add_message_actions")
                   ? QStringLiteral("https://%1/feed/actions?channel=__CHANNEL_ZARIRAZ__&user=__USER_ID__").arg(WebInterfaceHost())
                   : QString();
    });
    C->GetNoticeActionNewMsgKinds(Org, kinds, true);
    C->runAsyncRequestNoticeActions();
    EXPECT_EQ(Asked().size(), 1u);
    EXPECT_EQ(C->GetNoticeActionNewMsgKinds(Org, kinds, false), 1);
}

// The real road: over HTTPS to the test server's web service, with its certificate trusted.
// Each answer is asked once, kept, and posted; asking again makes no request. Without the
// certificate trusted nothing is asked successfully and nothing is kept.
TEST(WebApiControolerEndToEnd, TheServiceAnswersAreAskedOnceAndKept)
{
    TBaseCatalogClient catalogs;
    TBaseElement *org = catalogs.EnsureExsistCatalog(1, &NewCatalogOf<TBaseCatalog>)->AddElement(501, QStringLiteral("Org"), QString(), 0);
    ASSERT_NE(org, nullptr);
    kyttest::TUserTable users;
    kyttest::TTestSignInService service{users};
    ASSERT_TRUE(service.Start(0));
    service.SetChannelActionsReply(MakeElementCodeOf(org), R"({"actions":["post","post_important"],"role":["owner"]})");
    service.SetCanManageReply(QStringLiteral("group"), QStringLiteral("501"),
                              R"({"result":true,"settings_href":"https://127.0.0.1/org/501/settings"})");
    const QString host = WebInterfaceHost();
    SetWebInterfaceHost(QStringLiteral("127.0.0.1:%1").arg(service.Port()));
    const kyttest::TScopeExit restore([host] {
        SetWebInterfaceHost(host);
        SetWinHTTPTrustedCertificates({});
    });
    std::vector<std::pair<WPARAM, LPARAM>> posted;
    TKYTEvents watch;
    watch.SetOnKYTMessage(TWMNotifyEvent([&posted](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_ELEMENT_EXPROPERTY_CHANGED)
            posted.push_back({aMsg.WParam, aMsg.LParam});
    }));
    TNoticeActionNewMsgKinds kinds = 0;
    QString url;
    {
        // Not trusted: the transfers fail and nothing is kept.
        TWebApiControoler c;
        EXPECT_EQ(c.GetNoticeActionNewMsgKinds(org, kinds, true), 0);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return c.RequestCount() == 1; }));
        EXPECT_EQ(c.GetElementWebEditInfoUrl(org, url, true), 0);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return c.RequestCount() == 2; }));
        EXPECT_EQ(c.GetNoticeActionNewMsgKinds(org, kinds, false), 0);
        EXPECT_EQ(c.GetElementWebEditInfoUrl(org, url, false), -1);
        EXPECT_TRUE(service.ChannelActionsQueries().isEmpty());
        EXPECT_TRUE(service.CanManageQueries().isEmpty());
    }
    SetWinHTTPTrustedCertificates(service.CertificatePem());
    TWebApiControoler c;
    EXPECT_EQ(c.GetNoticeActionNewMsgKinds(org, kinds, true), 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return c.GetNoticeActionNewMsgKinds(org, kinds, false) == 1; }));
    EXPECT_EQ(kinds, actnNewMsg | actnNewImportantMsg | actnHasModerRights);
    EXPECT_EQ(c.GetElementWebEditInfoUrl(org, url, true), 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return c.GetElementWebEditInfoUrl(org, url, false) == 1; }));
    EXPECT_EQ(url, QStringLiteral("https://127.0.0.1/org/501/settings"));
    const auto wasPosted = [&](LPARAM aWhat) {
        return kyttest::WaitUntil([&] {
            for (const auto &[w, l] : posted)
                if (w == reinterpret_cast<WPARAM>(org) && l == aWhat)
                    return true;
            return false;
        });
    };
    EXPECT_TRUE(wasPosted(WEBAPI_CHANGED_NOTICE_ACTIONS));
    EXPECT_TRUE(wasPosted(WEBAPI_CHANGED_SETTINGS_URL));
    // Asked again: answered from the caches, no request reaches the service.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c.GetNoticeActionNewMsgKinds(org, kinds, true), 1);
        EXPECT_EQ(c.GetElementWebEditInfoUrl(org, url, true), 1);
    }
    EXPECT_EQ(c.RequestCount(), 2);
    ASSERT_EQ(service.ChannelActionsQueries().size(), 1);
    EXPECT_EQ(service.ChannelActionsQueries()[0], QStringLiteral("channel=") + MakeElementCodeOf(org));
    ASSERT_EQ(service.CanManageQueries().size(), 1);
    EXPECT_TRUE(service.CanManageQueries()[0].startsWith(QStringLiteral("item_id=501&item_type=group")));
}

// The program makes the controller in the boards' data set and the set ends it.
TEST(WebApiControolerSet, TheControllerLivesInTheBoardsSet)
{
    TBoardsDataServices set;
    EXPECT_EQ(GetWebApiController(), nullptr);
    TWebApiControoler *made = MakeWebApiController();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(MakeWebApiController(), made);
    EXPECT_EQ(GetWebApiController(), made);
    DropWebApiController();
    EXPECT_EQ(GetWebApiController(), nullptr);
    MakeWebApiController();
}

} // namespace
