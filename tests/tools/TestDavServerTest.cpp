// The WebDAV test server's answers, asked through its handler: listings in both namespace
// forms with encoded Cyrillic names, MKCOL, PUT and GET, the methods no client here sends,
// paths that leave the folder, authentication and the faults a test can set.
#include "tools/testdav/TestDavServer.h"

#include "ZUD/Marks/Data/DavCollection.h"
#include "tests/SDK/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Requests are built in memory and handed straight to the server's Handle, so a test reads status,
// headers and body from a plain struct with no network between them. Each test gets a fresh
// temporary folder holding a Cyrillic directory with one subfolder and one small file, and points
// the server's Folder option at it. A server keeps its state from one call to the next: what MKCOL
// and PUT made is found by later requests, and set faults and the request log stay. The order of
// the calls within a test therefore matters.
TTestHttpResponse Ask(TTestDavServer &aServer, const QByteArray &aMethod, const QByteArray &aTarget,
                      const QByteArray &aBody = QByteArray(), QList<QPair<QByteArray, QByteArray>> aHeaders = {})
{
    TTestHttpRequest r;
    r.Method = aMethod;
    r.Target = aTarget;
    r.Body = aBody;
    r.Headers = std::move(aHeaders);
    TTestHttpResponse answer;
    aServer.Handle(r, answer);
    return answer;
}

class TestDavServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(QDir(Dir.path()).mkpath(QStringLiteral("Отдел/Архив")));
        // The file object closes at the end of SetUp, which flushes its four bytes to disk before
        // a test lists or measures the file.
        QFile f(Dir.path() + QStringLiteral("/Отдел/план.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("plan");
    }
    // Removed with all its content when the fixture goes. Google Test builds a new fixture for
    // each test, so a folder made in one cannot turn another's 201 into 405.
    QTemporaryDir Dir;
};

TEST_F(TestDavServerTest, ListsInBothNamespaceForms)
{
    for (const bool defaultNs : {false, true}) {
        TTestDavOptions o;
        o.Folder = Dir.path();
        o.DefaultNamespace = defaultNs;
        TTestDavServer server(o);
        const QByteArray folder = "/dav/" + QUrl::toPercentEncoding(QStringLiteral("Отдел")) + "/";
        const TTestHttpResponse one = Ask(server, "PROPFIND", folder, {}, {{"Depth", "1"}});
        ASSERT_EQ(one.Status, 207);
        EXPECT_EQ(one.Body.contains("<D:multistatus"), !defaultNs);
        TDavCollection listing(QStringLiteral("http://127.0.0.1/dav/"));
        ASSERT_TRUE(listing.LoadFromResponce(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(folder), one.Body));
        // The order expected below is not plain alphabetical: the listed folder itself comes
        // first, then its subdirectory, then the file.
        listing.SortByName();
        // Depth 1 covers the folder and its direct children: Отдел, Архив and план.txt.
        ASSERT_EQ(listing.GetCount(), 3);
        EXPECT_EQ(listing.GetItemByIndex(0)->Caption(), QStringLiteral("Отдел"));
        EXPECT_EQ(listing.GetItemByIndex(1)->Caption(), QStringLiteral("Архив"));
        EXPECT_EQ(listing.GetItemByIndex(1)->ItemKind(), cikDirectory);
        EXPECT_EQ(listing.GetItemByIndex(2)->Caption(), QStringLiteral("план.txt"));
        EXPECT_EQ(listing.GetItemByIndex(2)->ContentLength, QStringLiteral("4"));
        // The same collection object is loaded again on purpose: its count falls from 3 to 1, so a
        // load replaces the old items and does not append to them.
        const TTestHttpResponse zero = Ask(server, "PROPFIND", folder, {}, {{"Depth", "0"}});
        ASSERT_TRUE(listing.LoadFromResponce(QStringLiteral("http://127.0.0.1/dav/"), zero.Body));
        EXPECT_EQ(listing.GetCount(), 1);
    }
}

TEST_F(TestDavServerTest, MethodsAndTheirStatuses)
{
    TTestDavOptions o;
    o.Folder = Dir.path();
    TTestDavServer server(o);
    struct TCase
    {
        QByteArray Method, Target, Body;
        int Status;
    };
    // The rows run in this order on one server and build on each other: the second MKCOL gets 405
    // because the first made the folder, and the second PUT gets 204 because the file exists. In
    // the last but one row %2E%2E decodes to "..", so the path climbs from new to the root and
    // then one step above it.
    const TCase cases[] = {
        {"MKCOL", "/dav/new/", {}, 201},
        {"MKCOL", "/dav/new/", {}, 405},
        {"MKCOL", "/dav/missing/deeper/", {}, 409},
        {"PUT", "/dav/new/a%20b.txt", "hello", 201},
        {"PUT", "/dav/new/a%20b.txt", "hello again", 204},
        {"PUT", "/dav/missing/x.txt", "x", 409},
        {"GET", "/dav/new/a%20b.txt", {}, 200},
        {"GET", "/dav/new/none.txt", {}, 404},
        {"PROPFIND", "/dav/none/", {}, 404},
        {"DELETE", "/dav/new/a%20b.txt", {}, 405},
        {"MOVE", "/dav/new/a%20b.txt", {}, 405},
        {"LOCK", "/dav/new/a%20b.txt", {}, 405},
        {"GET", "/dav/../etc/passwd", {}, 404},
        {"GET", "/dav/new/%2E%2E/%2E%2E/x", {}, 404},
        {"GET", "/other/x", {}, 404},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(Ask(server, c.Method, c.Target, c.Body).Status, c.Status) << c.Method.constData() << ' ' << c.Target.constData();
    // The body is that of the second PUT, which shows that it replaced the first and that the
    // refused DELETE and MOVE left the file alone.
    EXPECT_EQ(Ask(server, "GET", "/dav/new/a%20b.txt").Body, QByteArray("hello again"));
    EXPECT_TRUE(QFile::exists(Dir.path() + "/new/a b.txt"));
    EXPECT_FALSE(QFile::exists(Dir.path() + "/new/a%20b.txt"));
}

TEST_F(TestDavServerTest, AuthenticationAndFaults)
{
    TTestDavOptions o;
    o.Folder = Dir.path();
    o.Auth = TTestDavAuth::Basic;
    TTestDavServer server(o);
    const TTestHttpResponse refused = Ask(server, "PROPFIND", "/dav/", {}, {{"Depth", "0"}});
    EXPECT_EQ(refused.Status, 401);
    // value(0) yields an empty pair when there are no headers, so a missing challenge fails the
    // comparison and does not crash the test.
    EXPECT_EQ(refused.Headers.value(0).second, QByteArray("Basic realm=\"kyt-testdav\""));
    const QByteArray basic = "Basic " + QByteArray("dav:secret").toBase64();
    EXPECT_EQ(Ask(server, "PROPFIND", "/dav/", {}, {{"Depth", "0"}, {"Authorization", basic}}).Status, 207);
    EXPECT_TRUE(server.SawBasicOverHttp());

    server.SetFault(QStringLiteral("/Отдел"), TTestDavFault{true, 404, -1, {}});
    // This fault names MKCOL, so the PROPFIND of the same path further down gets past it and
    // reports what is really on disk.
    server.SetFault(QStringLiteral("/new"), TTestDavFault{false, 500, -1, "MKCOL"});
    const QByteArray below = "/dav/" + QUrl::toPercentEncoding(QStringLiteral("Отдел")) + "/Archive/";
    EXPECT_EQ(Ask(server, "PROPFIND", below, {}, {{"Authorization", basic}}).Status, 404);
    EXPECT_EQ(Ask(server, "MKCOL", "/dav/new/", {}, {{"Authorization", basic}}).Status, 500);
    EXPECT_EQ(Ask(server, "PROPFIND", "/dav/new/", {}, {{"Authorization", basic}}).Status, 404); // not made
    // The request refused with 401 is logged too: two before the faults were set and three after.
    EXPECT_EQ(server.Requests().size(), 5);
}

} // namespace
