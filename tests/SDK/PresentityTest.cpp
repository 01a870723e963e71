/*
 * Runs the presentity (followed lines, applications and boards) against an in-memory catalogue, a
 * local HTTPS server and a temporary catalogue database. The fixture installs the fake catalogue
 * and a signed-in session before the body of a test, and the tests then fill the catalogue and its
 * presence tags before they call reload. Follow requests change the local state at once and go out
 * later, so those tests wait for the server's count or for a failure notice before they check the
 * outcome. The web host, the trusted certificates and the database bridge are shared settings,
 * which a test that changes them puts back at its end.
 */
#include "SDK/Presentity.h"

#include "SDK/SDKServices.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/WebAuthUrls.h"
#include "SDK/uDB.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/TestUtil.h"
#include "tools/testhttps/TestHttpServer.h"

#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

// The test's stand-in of a catalogue element.
class TBaseElement
{
public:
    // With the flags off an element is an ordinary line. Each test switches on just the flags its
    // case is about.
    Integer Cat = 0, Id = 0;
    QString Name;
    bool Unknown = false, App = false, Forum = false, Permitted = false;
    QString Info;
    QString Content;
};

namespace {

// Owns its elements through FElements, while FOrder lists the same elements by catalogue in the
// order they were added. The raw pointers handed out are valid as long as the catalogue lives, so
// tests can compare elements by address.
class TFakeCatalog : public TPresentityCatalog
{
public:
    // A pair of catalogue and id may be added only once. A second Add would replace the owner in
    // FElements and destroy the first element, while FOrder still pointed to it.
    TBaseElement *Add(Integer aCat, Integer aId)
    {
        auto e = std::make_unique<TBaseElement>();
        e->Cat = aCat;
        e->Id = aId;
        e->Name = QStringLiteral("E%1:%2").arg(aCat).arg(aId);
        // The pointer is taken before the move below, which leaves e empty.
        TBaseElement *raw = e.get();
        FOrder[aCat].push_back(raw);
        FElements[{aCat, aId}] = std::move(e);
        return raw;
    }
    TBaseElement *Find(Integer aCat, Integer aId)
    {
        auto it = FElements.find({aCat, aId});
        return it == FElements.end() ? nullptr : it->second.get();
    }

    bool HasPresenceObject() override { return FPresence; }
    QList<QPair<QString, QString>> PresenceTags() override { return FTags; }
    // Turns a reference such as "4:10" into an element. Text without exactly one colon, such as
    // "bad", gives null. A well-formed reference to an element not yet held creates one that is
    // marked unknown and carries a placeholder name, so a lookup can enlarge the catalogue.
    TBaseElement *ExtractElementFromStr(const QString &aRef) override
    {
        const QStringList parts = aRef.split(QLatin1Char(':'));
        if (parts.size() != 2)
            return nullptr;
        const Integer cat = parts[0].toInt(), id = parts[1].toInt();
        if (TBaseElement *e = Find(cat, id))
            return e;
        TBaseElement *e = Add(cat, id);
        e->Unknown = true;
        e->Name = QStringLiteral("Неизвестный");
        return e;
    }
    bool IsUnknown(TBaseElement *aElement) override { return aElement->Unknown; }
    void SetUnknownName(TBaseElement *aElement, const QString &aName) override { aElement->Name = aName; }
    bool CatalogExists(Integer aCatID) override { return FCatalogs.contains(aCatID); }
    // A catalogue without elements gives an empty list. This does not depend on FCatalogs, which
    // alone decides whether a catalogue counts as existing.
    TPresentityElements CatalogElements(Integer aCatID) override { return FOrder[aCatID]; }
    bool IsAppElement(TBaseElement *aElement) override { return aElement->App; }
    // The permission is reported separately from the result, so a board can be a forum and still
    // be closed to the user.
    bool IsForumElement(TBaseElement *aElement, bool &aPermitted) override
    {
        aPermitted = aElement->Permitted;
        return aElement->Forum;
    }
    QString CommunityInformation(TBaseElement *aElement) override { return aElement->Info; }
    Integer CatalogID(TBaseElement *aElement) override { return aElement->Cat; }
    Integer ElementID(TBaseElement *aElement) override { return aElement->Id; }
    // Pads the id to ten digits behind the prefix: 42 gives 280000000042, the channel_id that the
    // request tests look for.
    QString ElementCode(TBaseElement *aElement) override { return QStringLiteral("28%1").arg(aElement->Id, 10, 10, QLatin1Char('0')); }
    // An element already held is returned unchanged, and the row's name and content are used just
    // for a new one. An element first met as a reference therefore keeps its placeholder name.
    TBaseElement *EnsureElementFromRow(Integer aElID, Integer aCatID, const QString &aName, const QString &aContent) override
    {
        TBaseElement *e = Find(aCatID, aElID);
        if (!e) {
            e = Add(aCatID, aElID);
            e->Name = aName;
            e->Content = aContent;
        }
        return e;
    }
    // Reads the comma-separated references between the opening and closing tag: "4:1,4:5" inside
    // darvo_subgroups gives the elements 4:1 and 4:5, created as unknown if they were not held.
    // Content without the tag gives an empty list.
    TPresentityElements ElementsOfContentTag(const QString &aContent, const QString &aTag) override
    {
        const QString open = QLatin1Char('<') + aTag + QLatin1Char('>');
        const qsizetype at = aContent.indexOf(open);
        if (at < 0)
            return {};
        const qsizetype end = aContent.indexOf(QStringLiteral("</") + aTag + QLatin1Char('>'), at);
        TPresentityElements result;
        for (const QString &ref : aContent.mid(at + open.size(), end - at - open.size()).split(QLatin1Char(','), Qt::SkipEmptyParts))
            result.push_back(ExtractElementFromStr(ref));
        return result;
    }

    bool FPresence = true;
    QList<QPair<QString, QString>> FTags;
    QList<Integer> FCatalogs;
    std::map<std::pair<Integer, Integer>, std::unique_ptr<TBaseElement>> FElements;
    std::map<Integer, TPresentityElements> FOrder;
};

// A signed-in session of the web interface: the network's own host is asked with its token.
TWebAuthSession PresentitySignedInSession()
{
    TWebAuthSession s;
    s.SessionExists = true;
    s.PasswordText = "0123456789abcdef0123456789abcdef";
    s.CurrentUserID = 7;
    return s;
}

// Each test has services of its own: the followed applications go with them. The user is
// signed in to the web interface unless a test says otherwise.
class PresentityTest : public ::testing::Test
{
protected:
    // Both settings are in place before a test body first calls GetPresentity.
    void SetUp() override
    {
        SetPresentityCatalog(&FCatalog);
        SetWebAuthSessionSource(PresentitySignedInSession);
    }
    // Runs before the fixture's members are destroyed, so the shared pointer to FCatalog is
    // cleared while the catalogue still exists.
    void TearDown() override
    {
        SetWebAuthSessionSource(nullptr);
        SetPresentityCatalog(nullptr);
    }
    // Declared before FServices and so destroyed after it: the elements outlive the services.
    TFakeCatalog FCatalog;
    TSDKServices FServices;
};

} // namespace

// Five tags go in and four lines come out, because "bad" yields no element.
TEST_F(PresentityTest, ReloadTakesTheLinesFromThePresenceTags)
{
    TBaseElement *known = FCatalog.Add(4, 10);
    TBaseElement *app = FCatalog.Add(4, 11);
    app->App = true;
    FCatalog.Add(4, 12)->App = true;
    FCatalog.FCatalogs = {4};
    // The second half of a tag matters for elements the catalogue does not know: 2:77 takes its
    // name from the "name=" part, up to the semicolon, while 2:78 has no such part and keeps the
    // placeholder.
    FCatalog.FTags = {{QStringLiteral("4:10"), QStringLiteral("x")},
                      {QStringLiteral("4:11"), QString()},
                      {QStringLiteral("2:77"), QStringLiteral("a=1;name=Иван Петров;b=2")},
                      {QStringLiteral("2:78"), QStringLiteral("a=1")},
                      {QStringLiteral("bad"), QString()}};
    TPresentity *p = GetPresentity();
    p->reload();
    const TPresentityElements lines = p->Lines().Snapshot();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], known);
    EXPECT_EQ(FCatalog.Find(2, 77)->Name, QStringLiteral("Иван Петров"));
    EXPECT_EQ(FCatalog.Find(2, 78)->Name, QStringLiteral("Неизвестный"));

    // Of the two applications just 4:11 is among the tags, so it is the user's own, 4:12 is the
    // remaining one, and the full list holds both.
    TPresentityElements mine, all, notMine;
    p->fillMyApps(mine);
    p->fillAllApps(all);
    p->fillNotMyApps(notMine);
    EXPECT_EQ(mine, TPresentityElements{app});
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(notMine, TPresentityElements{FCatalog.Find(4, 12)});
    EXPECT_TRUE(IsFollowedApp(app));
    EXPECT_FALSE(IsFollowedApp(FCatalog.Find(4, 12)));

    // The address is looked up in the community information and compared with regard to case, so
    // the spelling with CALC finds nothing.
    FCatalog.Find(4, 12)->Info = QStringLiteral("url=https://apps.example/calc;");
    EXPECT_EQ(p->findElementByUrl(QStringLiteral("https://apps.example/calc")), FCatalog.Find(4, 12));
    EXPECT_EQ(p->findElementByUrl(QStringLiteral("https://apps.example/CALC")), nullptr);
}

// The board 9:1 is permitted but not followed, and 9:2 is followed but not permitted. Together
// they show that for a board the permission decides, while an ordinary line such as 4:5 counts
// because it is followed.
TEST_F(PresentityTest, BoardsDependOnlyOnTheirPermission)
{
    TBaseElement *open = FCatalog.Add(9, 1);
    open->Forum = true;
    open->Permitted = true;
    TBaseElement *closed = FCatalog.Add(9, 2);
    closed->Forum = true;
    TBaseElement *line = FCatalog.Add(4, 5);
    FCatalog.FTags = {{QStringLiteral("9:2"), QString()}, {QStringLiteral("4:5"), QString()}};
    TPresentity *p = GetPresentity();
    p->reload();
    EXPECT_TRUE(IsElementInMyLines(open));
    EXPECT_FALSE(IsElementInMyLines(closed)); // followed, but not permitted
    EXPECT_TRUE(IsElementInMyLines(line));
    EXPECT_FALSE(IsElementInMyLines(nullptr));

    p->reloadOldForums(); // no catalogue 9 yet
    EXPECT_TRUE(p->OldForums().Snapshot().empty());
    // Once the catalogue exists its boards are read, and the closed one is left out.
    FCatalog.FCatalogs = {9};
    p->reloadOldForums();
    EXPECT_EQ(p->OldForums().Snapshot(), TPresentityElements{open});
    TPresentityElements forums;
    p->fillMyForums(forums);
    // The followed lines come first in tag order, closed board included, and the old forums after
    // them.
    EXPECT_EQ(forums, (TPresentityElements{closed, line, open}));
    // The line is now in both lists, and the count of three below shows that it is still given
    // once.
    p->OldForums().Append(line);
    forums.clear();
    p->fillMyForums(forums);
    EXPECT_EQ(forums.size(), 3u);
}

// Follows and leaves one channel, repeating each call, and checks that a call which changes
// nothing sends nothing.
TEST_F(PresentityTest, FollowingSendsTheRequestOnce)
{
    const TTestCertificate cert = TTestCertificate::MakeSelfSigned({QStringLiteral("localhost")}, {});
    // The client has to accept the self-signed certificate, or no request would reach the handler.
    SetWinHTTPTrustedCertificates(cert.CertPem);
    // Guards targets, which the server's handler writes and the test reads.
    std::mutex lock;
    QList<QByteArray> targets;
    TTestHttpServer server([&](const TTestHttpRequest &aReq, TTestHttpResponse &aResp) {
        std::lock_guard<std::mutex> g(lock);
        targets << aReq.Target;
        aResp.Body = "ok";
    }, &cert);
    server.Start();
    const QString savedHost = WebMobileHost();
    SetWebMobileHost(QStringLiteral("localhost:%1").arg(server.Port()));

    TBaseElement *channel = FCatalog.Add(4, 42);
    TPresentity *p = GetPresentity();
    p->subscribeChannel(channel);
    // The channel counts as followed straight after the call, without waiting for the server.
    EXPECT_TRUE(p->getIsSubscribed(channel));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return server.RequestCount() == 1; }));
    p->subscribeChannel(channel); // already followed: nothing
    p->unSubscribeChannel(channel);
    EXPECT_FALSE(p->getIsSubscribed(channel));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return server.RequestCount() == 2; }));
    p->unSubscribeChannel(channel); // not followed: nothing
    // Gives a wrongly sent third request time to arrive. Without the pause the count of two could
    // pass too early.
    kyttest::Pump(200);
    EXPECT_EQ(server.RequestCount(), 2);
    {
        std::lock_guard<std::mutex> g(lock);
        ASSERT_EQ(targets.size(), 2);
        EXPECT_TRUE(targets[0].startsWith("/feeds/follow-ctl?channel_id=280000000042&follow=1&auth_token=")) << targets[0].toStdString();
        EXPECT_TRUE(targets[1].contains("&follow=0&"));
        // The configured host, its port included, is the network's own: the token goes along.
        EXPECT_EQ(QUrlQuery(QUrl(QString::fromUtf8(targets[0])).query()).queryItemValue(QStringLiteral("auth_token")).size(),
                  1 + 32 + 1 + 10 + 1 + 1)
            << targets[0].toStdString();
    }

    // The network's own host gets a token while a session is signed in, and no address at
    // all without one.
    SetWebMobileHost(QStringLiteral("m.kyt.example"));
    // Builds the address without sending anything, so the example host is never contacted.
    const QString url = p->FollowRequestUrl(channel, true);
    EXPECT_EQ(QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("auth_token")).size(), 1 + 32 + 1 + 10 + 1 + 1);
    SetWebAuthSessionSource(nullptr);
    EXPECT_TRUE(p->FollowRequestUrl(channel, true).isEmpty());
    SetWebMobileHost(savedHost);
    SetWinHTTPTrustedCertificates({});
}

// Requests made in quick succession are each sent, in order, with their own follow value;
// a failed one is reported and its local change taken back, unless a later request for the
// same element decides.
TEST_F(PresentityTest, EveryFollowRequestIsSentAndAFailureIsTakenBack)
{
    const TTestCertificate cert = TTestCertificate::MakeSelfSigned({QStringLiteral("localhost")}, {});
    SetWinHTTPTrustedCertificates(cert.CertPem);
    std::mutex lock;
    QList<QByteArray> targets;
    // Holds the handler until all four calls have been made, so the requests really do pile up
    // behind the first.
    std::atomic<bool> gate{false};
    TTestHttpServer server([&](const TTestHttpRequest &aReq, TTestHttpResponse &aResp) {
        while (!gate.load())
            std::this_thread::yield();
        std::lock_guard<std::mutex> g(lock);
        targets << aReq.Target;
        // Channel 43 is refused by the server.
        if (aReq.Target.contains("280000000043")) {
            // Applies to any request for channel 43, whether it follows or leaves, so the later
            // unsubscribe fails too.
            aResp.Status = 500;
            aResp.Reason = "Internal Server Error";
        }
        aResp.Body = "ok";
    }, &cert);
    server.Start();
    const QString savedHost = WebMobileHost();
    SetWebMobileHost(QStringLiteral("localhost:%1").arg(server.Port()));
    TBaseElement *a = FCatalog.Add(4, 42);
    TBaseElement *b = FCatalog.Add(4, 43);
    TBaseElement *c = FCatalog.Add(4, 44);
    TPresentity *p = GetPresentity();
    std::vector<std::pair<TBaseElement *, bool>> failed;
    // The list has no lock, so the notices must arrive on the test's own thread while it waits.
    // The callback refers to locals, so none may be delivered after the test body has ended.
    p->OnFollowFailed.Add([&](TBaseElement *aElement, bool aFollow, const QString &aReason) {
        failed.emplace_back(aElement, aFollow);
        EXPECT_FALSE(aReason.isEmpty());
    });

    // All made while the first is held at the server.
    p->subscribeChannel(a);
    p->subscribeChannel(b);
    p->subscribeChannel(c);
    p->unSubscribeChannel(c);
    gate = true;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return server.RequestCount() == 4 && p->PendingFollowRequests() == 0; }));
    // An empty queue does not mean that the failure has been reported yet, hence a wait of its
    // own.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return failed.size() == 1; }));
    {
        std::lock_guard<std::mutex> g(lock);
        ASSERT_EQ(targets.size(), 4);
        EXPECT_TRUE(targets[0].contains("channel_id=280000000042&follow=1")) << targets[0].toStdString();
        EXPECT_TRUE(targets[1].contains("channel_id=280000000043&follow=1")) << targets[1].toStdString();
        EXPECT_TRUE(targets[2].contains("channel_id=280000000044&follow=1")) << targets[2].toStdString();
        EXPECT_TRUE(targets[3].contains("channel_id=280000000044&follow=0")) << targets[3].toStdString();
    }
    // The notice carries the follow value that was asked for, not the state after the change was
    // taken back.
    EXPECT_EQ(failed[0], (std::pair<TBaseElement *, bool>{b, true}));
    EXPECT_TRUE(p->getIsSubscribed(a));
    EXPECT_FALSE(p->getIsSubscribed(b)); // taken back
    EXPECT_FALSE(p->getIsSubscribed(c));

    // Leaving fails: the line comes back.
    p->Lines().Append(b);
    // The line was put back directly in the list, without a request. Leaving removes it at once,
    // and the refusal then restores it.
    p->unSubscribeChannel(b);
    EXPECT_FALSE(p->getIsSubscribed(b));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return failed.size() == 2; }));
    EXPECT_EQ(failed[1], (std::pair<TBaseElement *, bool>{b, false}));
    EXPECT_TRUE(p->getIsSubscribed(b));

    // Without a session the network's own host is not asked at all.
    SetWebAuthSessionSource(nullptr);
    // Taken after the session is gone. The failure for c must be reported although the server's
    // count stays the same.
    const int before = server.RequestCount();
    p->subscribeChannel(c);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return failed.size() == 3; }));
    EXPECT_FALSE(p->getIsSubscribed(c));
    EXPECT_EQ(server.RequestCount(), before);
    SetWebMobileHost(savedHost);
    SetWinHTTPTrustedCertificates({});
}

// A failure reported after later requests for the element have left the queue (one done,
// one on its way) takes nothing back: the latest request decides.
TEST_F(PresentityTest, AFailureDoesNotUndoALaterRequestAlreadySent)
{
    const TTestCertificate cert = TTestCertificate::MakeSelfSigned({QStringLiteral("localhost")}, {});
    SetWinHTTPTrustedCertificates(cert.CertPem);
    // Numbers the requests as they arrive: 1 is refused, 2 succeeds and 3 is held until release is
    // set.
    std::atomic<int> seen{0};
    std::atomic<bool> release{false};
    TTestHttpServer server([&](const TTestHttpRequest &, TTestHttpResponse &aResp) {
        const int n = ++seen;
        if (n == 1) {
            aResp.Status = 500;
            aResp.Reason = "Internal Server Error";
        }
        // The last one stays on its way until the failure has been dealt with.
        while (n == 3 && !release.load())
            std::this_thread::yield();
        aResp.Body = "ok";
    }, &cert);
    server.Start();
    const QString savedHost = WebMobileHost();
    SetWebMobileHost(QStringLiteral("localhost:%1").arg(server.Port()));
    TBaseElement *d = FCatalog.Add(4, 45);
    TPresentity *p = GetPresentity();
    int failures = 0;
    p->OnFollowFailed.Add([&](TBaseElement *, bool, const QString &) { ++failures; });

    p->subscribeChannel(d);   // refused
    p->unSubscribeChannel(d); // done
    p->subscribeChannel(d);   // on its way
    // Nothing posted to this thread runs until the third request has left the queue.
    while (seen.load() < 3)
        std::this_thread::yield();
    // A request on its way no longer counts as pending: the third is still held at the server, yet
    // the count is 0.
    EXPECT_EQ(p->PendingFollowRequests(), 0);
    // Only now is the failure of the first request handled. Taking it back would leave d not
    // followed, so the next check shows that the later subscribe wins.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return failures == 1; }));
    EXPECT_TRUE(p->getIsSubscribed(d));
    // Set after the check above, so that result cannot come from the third answer.
    release = true;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return server.RequestCount() == 3; }));
    EXPECT_TRUE(p->getIsSubscribed(d));
    SetWebMobileHost(savedHost);
    SetWinHTTPTrustedCertificates({});
}

// Builds a small ELEMENTS table and checks which unfollowed channels, parents and subgroups are
// offered, and in what order.
TEST_F(PresentityTest, NotFollowedLinesComeFromTheCatalogueDatabase)
{
    QTemporaryDir dir;
    TADOSimpleBridge bridge(dir.filePath(QStringLiteral("catalog.db")));
    ASSERT_TRUE(bridge.TryOpenDB(false));
    ASSERT_TRUE(bridge.ExecuteSQL(QStringLiteral(
        "CREATE TABLE ELEMENTS (EL_CAT_ID INTEGER, EL_ID INTEGER, EL_NAME TEXT, EL_X INTEGER, EL_CONTENT TEXT, EL_STATE INTEGER)")));
    // Inserts a row of catalogue 4 named after its id, so id 1 is called G1. The last argument
    // goes to EL_STATE.
    const auto row = [&](int aId, const QString &aContent, int aState) {
        bridge.ExecuteSQL(QStringLiteral("INSERT INTO ELEMENTS VALUES (4, ?, ?, 0, ?, ?)"), QString(),
                          {aId, QStringLiteral("G%1").arg(aId), aContent, aState});
    };
    row(1, QStringLiteral("<darvo_parent_group>4:3</darvo_parent_group>"), 0);
    row(2, QStringLiteral("<darvo_subgroups>4:1,4:5</darvo_subgroups>"), 0);
    row(6, QStringLiteral("<other>x</other>"), 0);
    // With state 1 this row adds neither itself nor its subgroup 4:8 to the result. Row 6 has
    // state 0 but neither of the two group tags, and is absent as well.
    row(7, QStringLiteral("<darvo_subgroups>4:8</darvo_subgroups>"), 1);
    GetCatalogDB()->SetBridge(&bridge);

    FCatalog.Add(4, 2);
    // 4:5 has no row and is not in the catalogue yet, so reload creates it from its tag. Being
    // followed, it is later left out of the subgroups of 2.
    FCatalog.FTags = {{QStringLiteral("4:2"), QString()}, {QStringLiteral("4:5"), QString()}};
    TPresentity *p = GetPresentity();
    p->reload();
    TPresentityElements list;
    p->fillNotMyLines(list);
    // Detached before the assertions, because a failing ASSERT leaves the function and destroys
    // the local bridge.
    GetCatalogDB()->SetBridge(nullptr);
    // Unfollowed channels first (1), then their unfollowed parents and subgroups (3 of 1, 1
    // of 2; 5 is followed).
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], FCatalog.Find(4, 1));
    // The name shows that row 1 was read before 4:1 was met as a subgroup of 2. The other way
    // round it would have kept the placeholder name.
    EXPECT_EQ(FCatalog.Find(4, 1)->Name, QStringLiteral("G1"));
    EXPECT_EQ(list[1], FCatalog.Find(4, 3));
    // Element 1 appears twice, once as a channel and once as a subgroup of 2: the list is not
    // freed of duplicates.
    EXPECT_EQ(list[2], FCatalog.Find(4, 1));
}
