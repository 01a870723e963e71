// The WebDAV listing model: how addresses split and rebuild on the share's root, the
// decoding of captions, and the multistatus answer read into a sorted listing (prefixed and
// default namespace, folders by final "/" or content type, broken answers).
#include "ZUD/Marks/Data/DavCollection.h"

#include "tests/SDK/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

struct TSplitCase
{
    QString Uri, Domain;
    QStringList Items;
    bool EndSlash;
    QChar Slash;
};

TEST(DavPathObjectTest, SplitsDomainAndItems)
{
    const TSplitCase cases[] = {
        {QStringLiteral("https://dav.example.org/dav/a%20b/"), QStringLiteral("https://dav.example.org"),
         {QStringLiteral("dav"), QStringLiteral("a%20b")}, true, QLatin1Char('/')},
        {QStringLiteral("HTTP://h:8080/x"), QStringLiteral("HTTP://h:8080"), {QStringLiteral("x")}, false, QLatin1Char('/')},
        {QStringLiteral("\\\\server\\share\\dir"), QStringLiteral("\\\\server"),
         {QStringLiteral("share"), QStringLiteral("dir")}, false, QLatin1Char('\\')},
        {QStringLiteral("C:"), QStringLiteral("C:"), {}, false, QLatin1Char('/')},
        {QStringLiteral("C:\\x\\"), QStringLiteral("C:"), {QStringLiteral("x")}, true, QLatin1Char('\\')},
        {QStringLiteral("abc/def"), QString(), {QStringLiteral("abc"), QStringLiteral("def")}, false, QLatin1Char('/')},
        {QStringLiteral("https://host"), QStringLiteral("https://host"), {}, false, QLatin1Char('/')},
        {QStringLiteral("/dav//a/"), QString(), {QStringLiteral("dav"), QStringLiteral("a")}, true, QLatin1Char('/')},
    };
    for (const TSplitCase &c : cases) {
        const TPathObject p(c.Uri);
        EXPECT_EQ(p.Domain(), c.Domain) << c.Uri.toStdString();
        EXPECT_EQ(p.PathItems(), c.Items) << c.Uri.toStdString();
        EXPECT_EQ(p.HasEndSlash(), c.EndSlash) << c.Uri.toStdString();
        EXPECT_EQ(p.Slash(), c.Slash) << c.Uri.toStdString();
    }
    EXPECT_EQ(TPathObject(QStringLiteral("https://h/dav/a%20b/")).getSelfUriCaption(QString(), QStringLiteral("/"), QString()),
              QStringLiteral("dav/a b"));
}

TEST(DavPathObjectTest, PercentDecoding)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("%D0%9F"), QStringLiteral("П")},
        {QStringLiteral("100%"), QStringLiteral("100%")},
        {QStringLiteral("a+b"), QStringLiteral("a+b")},
        // "+" is a literal in a path, also beside an escape.
        {QStringLiteral("a+b%20c"), QStringLiteral("a+b c")},
        {QStringLiteral("%zz%4"), QStringLiteral("%zz%4")},
        // Not UTF-8 after decoding: unchanged.
        {QStringLiteral("%FF%FE"), QStringLiteral("%FF%FE")},
        {QStringLiteral("Файл%20%D0%9F"), QStringLiteral("Файл П")},
        {QStringLiteral("a%00b"), QStringLiteral("ab")},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(DavPercentDecode(in), out) << in.toStdString();
}

TEST(DavPathObjectTest, RebuildsOnTheRoot)
{
    const TPathObject root(QStringLiteral("https://dav.example.org/pub/"));
    const TPathObject folder(QStringLiteral("/pub/a/b/"));
    EXPECT_EQ(folder.getSelfUri(root), QStringLiteral("https://dav.example.org/pub/a/b/"));
    EXPECT_EQ(folder.getParentDir(root), QStringLiteral("https://dav.example.org/pub/a/"));
    EXPECT_EQ(folder.getNewFileUri(root, QStringLiteral("x.txt")), QStringLiteral("https://dav.example.org/pub/a/b/x.txt"));
    EXPECT_TRUE(folder.hasParentDir(root));
    EXPECT_FALSE(TPathObject(QStringLiteral("/pub/")).hasParentDir(root));
    EXPECT_TRUE(TPathObject(QStringLiteral("/pub/")).isAtOrBelow(root));
    EXPECT_FALSE(TPathObject(QStringLiteral("/other/a/")).isAtOrBelow(root));
    // Below a share that is its host's whole tree: a path of that host is, an address of
    // another scheme is not.
    const TPathObject wholeHost(QStringLiteral("https://files.example.org/"));
    EXPECT_TRUE(TPathObject(QStringLiteral("/fil")).isAtOrBelow(wholeHost));
    EXPECT_FALSE(TPathObject(QStringLiteral("nttps://fil")).isAtOrBelow(wholeHost));
    EXPECT_FALSE(TPathObject(QStringLiteral("file:/etc/passwd")).isAtOrBelow(wholeHost));
    const TPathObject file(QStringLiteral("http://elsewhere/pub/f.txt"));
    EXPECT_EQ(file.getSelfUri(root), QStringLiteral("https://dav.example.org/pub/f.txt"));
    EXPECT_EQ(file.getNewFileUri(root, QStringLiteral("n")), QStringLiteral("https://dav.example.org/pub/f.txt/n"));
    // The bare domain keeps one separator.
    const TPathObject top(QStringLiteral("https://dav.example.org/"));
    EXPECT_EQ(top.getSelfUri(top), QStringLiteral("https://dav.example.org/"));
    EXPECT_EQ(top.getParentDir(top), QStringLiteral("https://dav.example.org/"));
    const TPathObject share(QStringLiteral("\\\\server\\share\\dir"));
    EXPECT_EQ(TPathObject(QStringLiteral("/share/dir/f")).getParentDir(share), QStringLiteral("\\\\server\\share\\dir\\"));
    EXPECT_EQ(folder.getSelfUriCaption(QStringLiteral("./"), QStringLiteral("/"), QStringLiteral("/")),
              QStringLiteral("./pub/a/b/"));
}

// Addresses a link or a server may name, against the share's root: the form requests go out
// in (each item decoded once, dot segments removed, encoded again; empty when an item cannot
// be read the same way by every server), and whether it lies at or below the root, compared
// by decoded items after the dots are resolved.
TEST(DavPathObjectTest, HostileAddressesNeverReachAboveTheRoot)
{
    const TPathObject root(QStringLiteral("http://host:8080/dav/pub/"));
    struct TCase
    {
        const char *Address;
        const char *Canonical; // "" refused
        bool AtOrBelow;
    };
    const TCase cases[] = {
        {"http://host:8080/dav/pub/a/%2E%2E/%2E%2E/%2E%2E/outside/", "http://host:8080/outside/", false},
        {"http://host:8080/dav/pub/a/../../outside/", "http://host:8080/dav/outside/", false},
        {"http://host:8080/dav/pub/a/%2e%2E/%2E%2e/%2e%2e/%2E%2E/%2E%2E/x", "http://host:8080/x", false},
        {"http://host:8080/dav/pub//..//..//outside", "http://host:8080/outside", false},
        {"http://host:8080/dav/pub/a\\..\\..\\outside", "http://host:8080/dav/outside", false},
        {"http://host:8080/dav/pub/a/..%2F..%2F..%2Foutside/", "", false},
        {"http://host:8080/dav/pub/a/..%2f..%2foutside/", "", false},
        {"http://host:8080/dav/pub/a/..%5C..%5C..%5Coutside", "", false},
        {"http://host:8080/dav/pub/a/%2E%2E%2F%2E%2E", "", false},
        {"http://host:8080/dav/pub/a/%C0%AE%C0%AE/%C0%AE%C0%AE/x", "", false},
        {"http://host:8080/dav/pub/a/%E0%80%AE%E0%80%AE/x", "", false},
        {"http://host:8080/dav/pub/a/%C0%AF..%C0%AF..", "", false},
        {"http://host:8080/dav/pub/a/%00/x", "", false},
        {"http://host:8080/dav/pub/a/.../x", "", false},
        {"http://host:8080/dav/pub/a/%2E%2E%20/x", "", false},
        {"http://host:8080/dav/pub/..", "http://host:8080/dav/", false},
        {"http://host:8080/dav/pubx/", "http://host:8080/dav/pubx/", false},
        {"http://host:8080/dav/PUB/a", "http://host:8080/dav/PUB/a", false},
        {"http://other:8080/dav/pub/a", "http://other:8080/dav/pub/a", false},
        {"http://host:8080/dav/pub/a/%2E%2E/b", "http://host:8080/dav/pub/b", true},
        {"http://host:8080/dav/pub/./a/./", "http://host:8080/dav/pub/a/", true},
        {"http://host:8080/dav/pub/a/..", "http://host:8080/dav/pub/", true},
        {"http://host:8080/dav/pub/%252E%252E/x", "http://host:8080/dav/pub/%252E%252E/x", true},
        {"http://host:8080/dav/p%75b/a%20b/", "http://host:8080/dav/pub/a%20b/", true},
        {"HTTP://HOST:8080/dav/pub", "HTTP://HOST:8080/dav/pub", true},
        {"/dav/pub/a/b", "/dav/pub/a/b", true},
        {"\\\\\\\\dav\\pub", "", false},
        {"https:///dav/pub/", "", false},
        {"httpq://host:8080/dav/pub/a/d2E%2E/%2E%2E/x", "", false},
        {"httpq:/dav/pub/a", "", false},
        {"http://host:8080/dav/pub/a/d2E%2E/%2E%2E/x", "http://host:8080/dav/pub/a/x", true},
        {"http://host:8080/dav/pub/a/d2E%2E/x", "http://host:8080/dav/pub/a/d2E./x", true},
    };
    for (const TCase &c : cases) {
        const QString address = QString::fromUtf8(c.Address);
        EXPECT_EQ(DavCanonicalUri(address), QString::fromUtf8(c.Canonical)) << c.Address;
        EXPECT_EQ(TPathObject(address).isAtOrBelow(root), c.AtOrBelow) << c.Address;
        const QString canonical = DavCanonicalUri(address);
        if (!canonical.isEmpty()) {
            EXPECT_EQ(TPathObject(canonical).isAtOrBelow(root), c.AtOrBelow) << c.Address;
            EXPECT_EQ(DavCanonicalUri(canonical), canonical) << c.Address;
        }
    }
    // A share named by another scheme is no WebDAV address: no form to request, nothing below it.
    const TPathObject otherScheme(QStringLiteral("httpq://files.example.org/dav/pub/"));
    EXPECT_EQ(DavCanonicalUri(otherScheme.Uri()), QString());
    EXPECT_FALSE(TPathObject(QStringLiteral("httpq://files.example.org/dav/pub/a/d2E%2E/%2E%2E/x")).isAtOrBelow(otherScheme));
    EXPECT_FALSE(TPathObject(QStringLiteral("httpq://files.example.org/dav/pub/")).isAtOrBelow(otherScheme));
    EXPECT_FALSE(TPathObject(QStringLiteral("/dav/pub/a")).isAtOrBelow(otherScheme));
    // Strictly below: one item more than the root once the dots are resolved.
    EXPECT_FALSE(TPathObject(QStringLiteral("/dav/pub/a/..")).hasParentDir(root));
    EXPECT_TRUE(TPathObject(QStringLiteral("/dav/pub/a/%2E/")).hasParentDir(root));
}

QByteArray Response(const QByteArray &aPrefix, const QByteArray &aHref, const QByteArray &aType)
{
    const QByteArray p = aPrefix.isEmpty() ? QByteArray() : aPrefix + ':';
    QByteArray r = "<" + p + "response><" + p + "href>" + aHref + "</" + p + "href><" + p + "propstat><" + p + "prop>";
    if (!aType.isNull())
        r += "<" + p + "getcontenttype>" + aType + "</" + p + "getcontenttype><" + p + "getcontentlength>12</" + p +
             "getcontentlength>";
    return r + "</" + p + "prop><" + p + "status>HTTP/1.1 200 OK</" + p + "status></" + p + "propstat></" + p + "response>";
}

QByteArray Multistatus(const QByteArray &aPrefix, const QByteArray &aResponses)
{
    const QByteArray p = aPrefix.isEmpty() ? QByteArray() : aPrefix + ':';
    const QByteArray ns = aPrefix.isEmpty() ? QByteArray("xmlns=\"DAV:\"") : "xmlns:" + aPrefix + "=\"DAV:\"";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<" + p + "multistatus " + ns + ">" + aResponses + "</" + p +
           "multistatus>";
}

QStringList Captions(const TDavCollection &aColl)
{
    QStringList out;
    for (Integer i = 0; i < aColl.GetCount(); ++i)
        out << aColl.GetItemByIndex(i)->Caption() + (aColl.GetItemByIndex(i)->ItemKind() == cikDirectory ? "/" : "");
    return out;
}

TEST(DavCollectionTest, ReadsPrefixedAndDefaultNamespaceAnswers)
{
    for (const QByteArray &prefix : {QByteArray("D"), QByteArray("lp1"), QByteArray()}) {
        const QByteArray body = Multistatus(
            prefix, Response(prefix, "/pub/a/", "httpd/unix-directory") + Response(prefix, "/pub/a/%D0%9F%D0%BB%D0%B0%D0%BD.txt", "text/plain") +
                        Response(prefix, "/pub/a/sub/", QByteArray()) + Response(prefix, "/pub/a/dir2", "httpd/unix-directory") +
                        Response(prefix, "/pub/a/b%20c.doc", "application/msword"));
        TDavCollection coll(QStringLiteral("https://dav.example.org/pub/"));
        ASSERT_TRUE(coll.LoadFromResponce(QStringLiteral("https://dav.example.org/pub/a/"), body)) << prefix.constData();
        EXPECT_EQ(Captions(coll), (QStringList{"a/", "План.txt", "sub/", "dir2/", "b c.doc"})) << prefix.constData();
        EXPECT_EQ(coll.GetItemByIndex(1)->ContentLength, QStringLiteral("12"));
        EXPECT_EQ(coll.GetItemByIndex(1)->getFullUri(), QStringLiteral("https://dav.example.org/pub/a/%D0%9F%D0%BB%D0%B0%D0%BD.txt"));
        EXPECT_EQ(coll.indexOfCaption(QStringLiteral("b c.doc")), 4);
        EXPECT_EQ(coll.indexOfCaption(QStringLiteral("B C.doc")), -1);
        coll.SortByName();
        EXPECT_EQ(Captions(coll), (QStringList{"a/", "dir2/", "sub/", "b c.doc", "План.txt"})) << prefix.constData();
        EXPECT_EQ(coll.CurrentPathObj().GetlastItem(), QStringLiteral("a"));
    }
}

TEST(DavCollectionTest, SortingKeepsTwoEntriesAndIgnoresAsciiCase)
{
    TDavCollection two(QStringLiteral("https://h/"));
    ASSERT_TRUE(two.LoadFromResponce(QStringLiteral("https://h/"),
                                     Multistatus("D", Response("D", "/z/", QByteArray()) + Response("D", "/a/", QByteArray()))));
    two.SortByName();
    EXPECT_EQ(Captions(two), (QStringList{"z/", "a/"}));

    TDavCollection many(QStringLiteral("https://h/"));
    ASSERT_TRUE(many.LoadFromResponce(
        QStringLiteral("https://h/x/"),
        Multistatus("D", Response("D", "/x/", QByteArray()) + Response("D", "/x/beta", "text/plain") +
                             Response("D", "/x/Alpha", "text/plain") + Response("D", "/x/Zeta/", QByteArray()) +
                             Response("D", "/x/gamma/", QByteArray()))));
    many.SortByName();
    EXPECT_EQ(Captions(many), (QStringList{"x/", "gamma/", "Zeta/", "Alpha", "beta"}));
}

TEST(DavCollectionTest, BrokenOrForeignAnswersListNothing)
{
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("<html><body>login</body></html>"),
        // A multistatus of another namespace.
        QByteArray("<m:multistatus xmlns:m=\"urn:x\"><m:response><m:href>/a</m:href></m:response></m:multistatus>"),
        // Cut off in the middle.
        Multistatus("D", Response("D", "/a/", QByteArray())).left(120),
        // Undeclared prefix.
        QByteArray("<D:multistatus><D:response><D:href>/a</D:href></D:response></D:multistatus>"),
    };
    for (const QByteArray &body : cases) {
        TDavCollection coll(QStringLiteral("https://h/"));
        EXPECT_FALSE(coll.LoadFromResponce(QStringLiteral("https://h/"), body)) << body.constData();
        EXPECT_EQ(coll.GetCount(), 0);
        EXPECT_FALSE(coll.ReadError().isEmpty());
    }
    // A response without an href is skipped; an entity in an href is decoded by the reader.
    TDavCollection coll(QStringLiteral("https://h/"));
    ASSERT_TRUE(coll.LoadFromResponce(QStringLiteral("https://h/"),
                                      Multistatus("D", "<D:response><D:status>x</D:status></D:response>" +
                                                           Response("D", "/a&amp;b.txt", "text/plain"))));
    EXPECT_EQ(Captions(coll), QStringList{"a&b.txt"});
}

// Entries a server names outside the folder asked for, above the share's root, on another host
// or in a form servers read differently are not listed.
TEST(DavCollectionTest, HrefsOutsideTheRequestedFolderAreNotListed)
{
    const QByteArray responses[] = {
        Response("D", "/dav/pub/a/", "httpd/unix-directory"),
        Response("D", "/dav/pub/a/ok.txt", "text/plain"),
        Response("D", "https://H/dav/pub/a/same-host.txt", "text/plain"),
        Response("D", "/dav/pub/../../outside/", QByteArray()),
        Response("D", "/dav/pub/a/%2E%2E/%2E%2E/%2E%2E/outside/", QByteArray()),
        Response("D", "/dav/pub/a/..%2F..%2F..%2Foutside/", QByteArray()),
        Response("D", "/dav/pub/a/%C0%AE%C0%AE/", QByteArray()),
        Response("D", "/dav/pub/a/..", QByteArray()),
        Response("D", "/dav/pub/b/sibling.txt", "text/plain"),
        Response("D", "/dav/pub/", QByteArray()),
        Response("D", "https://evil.example/dav/pub/a/x.txt", "text/plain"),
        Response("D", "http://h/dav/pub/a/plain-http.txt", "text/plain"),
        Response("D", "a/relative.txt", "text/plain"),
    };
    QByteArray all;
    for (const QByteArray &r : responses)
        all += r;
    TDavCollection coll(QStringLiteral("https://h/dav/pub/"));
    ASSERT_TRUE(coll.LoadFromResponce(QStringLiteral("https://h/dav/pub/a/"), Multistatus("D", all)));
    EXPECT_EQ(Captions(coll), (QStringList{"a/", "ok.txt", "same-host.txt"}));
    EXPECT_EQ(coll.DroppedCount(), 10);
    for (Integer i = 0; i < coll.GetCount(); ++i)
        EXPECT_TRUE(TPathObject(coll.GetItemByIndex(i)->getFullUri()).isAtOrBelow(TPathObject(QStringLiteral("https://h/dav/pub/a/"))));
}

// Hrefs of one answer share their first items; each href is still judged by its own items,
// however like the one before it is at each place.
TEST(DavCollectionTest, EachHrefIsJudgedByItsOwnItems)
{
    const QByteArray all = Response("D", "/dav/pub/a/", "httpd/unix-directory") +
                           Response("D", "/dav/pub/a/%D0%96.txt", "text/plain") +
                           Response("D", "/dav/pub/a/%2F%96.txt", "text/plain") +
                           Response("D", "/dav/pub/%61/%D0%97.txt", "text/plain") +
                           Response("D", "/dav/pub/%62/x.txt", "text/plain") +
                           Response("D", "/dav/pub/a/%2E%2E", QByteArray());
    TDavCollection coll(QStringLiteral("https://h/dav/pub/"));
    ASSERT_TRUE(coll.LoadFromResponce(QStringLiteral("https://h/dav/pub/a/"), Multistatus("D", all)));
    EXPECT_EQ(Captions(coll), (QStringList{"a/", QStringLiteral(u"Ж.txt"), QStringLiteral(u"З.txt")}));
    EXPECT_EQ(coll.DroppedCount(), 3);
}

// The server answers for the folder asked for: an entry elsewhere on the server, or one
// that climbs out of the folder once its address is decoded, is not listed, so that no link
// of the view leads out of it.
TEST(DavCollectionTest, OnlyEntriesInTheRequestedFolderAreListed)
{
    struct TCase
    {
        const char *Href;
        bool Listed;
    } const cases[] = {
        {"/pub/a/", true},
        {"/pub/a/x.txt", true},
        {"https://dav.example.org/pub/a/y/", true},
        {"/pub/%61/z.txt", true},
        {"/pub/a/deeper/w.txt", true},
        {"/pub/", false},
        {"/", false},
        {"/etc/passwd", false},
        {"/pub/b/x.txt", false},
        {"/pub/ab/x.txt", false},
        {"/pub/a/../../etc/", false},
        {"/pub/a/..", false},
        {"/pub/a/%2e%2e/%2E%2E/etc/", false},
        {"/pub/a/./x", true}, // "/pub/a/x" once its dot segment is resolved
        {"/pub/a/a%2Fb", false},
        {"/pub/a/a%5Cb", false},
        {"/pub/a/%2e%2e%2f%ff", false},
        {"\\\\files\\pub\\b\\x", false},
    };
    QByteArray responses;
    QStringList listed;
    for (const TCase &c : cases) {
        responses += Response("D", c.Href, "text/plain");
        if (c.Listed)
            listed << DavPercentDecode(TPathObject(QString::fromLatin1(c.Href)).GetlastItem());
    }
    TDavCollection coll(QStringLiteral("https://dav.example.org/pub/"));
    ASSERT_TRUE(coll.LoadFromResponce(QStringLiteral("https://dav.example.org/pub/a/"), Multistatus("D", responses)));
    QStringList captions;
    for (Integer i = 0; i < coll.GetCount(); ++i) {
        captions << coll.GetItemByIndex(i)->Caption();
        const QString uri = DavCanonicalUri(coll.GetItemByIndex(i)->getFullUri());
        EXPECT_TRUE(uri.startsWith(QStringLiteral("https://dav.example.org/pub/a/"))) << uri.toStdString();
    }
    EXPECT_EQ(captions, listed);
}

// A listing nested two million elements deep (14 MB) is refused with its reason, without
// running the stack out, and so is one nested deep wherever else the server puts the depth;
// what a server nests inside a property within the limit is still read as its text.
TEST(DavCollectionTest, AnAnswerNestedDeeperThanAListingIsRefused)
{
    // Made in one piece: copies of megabytes cost their time under the sanitizer.
    const auto nested = [](int aDepth, QByteArrayView aHead, QByteArrayView aTail) {
        QByteArray r;
        r.reserve(aHead.size() + 7 * qsizetype(aDepth) + aTail.size());
        r.append(aHead);
        r.append(QByteArray("<x>").repeated(aDepth));
        r.append("/a");
        r.append(QByteArray("</x>").repeated(aDepth));
        r.append(aTail);
        return r;
    };
    const QByteArray head = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">";
    const QByteArray tail = "</D:multistatus>";
    struct TCase
    {
        const char *Where;
        QByteArray Body;
    } const cases[] = {
        {"inside an href, two million deep", nested(2000000, head + "<D:response><D:href>", "</D:href></D:response>" + tail)},
        {"inside a content type", nested(100000, head + "<D:response><D:href>/a</D:href><D:propstat><D:prop><D:getcontenttype>",
                                         "</D:getcontenttype></D:prop></D:propstat></D:response>" + tail)},
        {"inside a response", nested(100000, head + "<D:response>", "<D:href>/a</D:href></D:response>" + tail)},
        {"beside the responses", nested(100000, head + "<D:other>", "</D:other>" + Response("D", "/a", "text/plain") + tail)},
        {"unclosed", head + "<D:response><D:href>" + QByteArray("<x>").repeated(100000)},
    };
    for (const TCase &c : cases) {
        TDavCollection coll(QStringLiteral("https://h/"));
        EXPECT_FALSE(coll.LoadFromResponce(QStringLiteral("https://h/"), c.Body)) << c.Where;
        EXPECT_EQ(coll.GetCount(), 0) << c.Where;
        EXPECT_TRUE(coll.ReadError().contains(QStringLiteral("deeper"))) << c.Where << ": " << coll.ReadError().toStdString();
    }
    TDavCollection coll(QStringLiteral("https://h/"));
    ASSERT_TRUE(coll.LoadFromResponce(
        QStringLiteral("https://h/"),
        Multistatus("D", "<D:response><D:href>/a/" + QByteArray("<b>").repeated(40) + "n.txt" + QByteArray("</b>").repeated(40) +
                             "</D:href></D:response>")))
        << coll.ReadError().toStdString();
    EXPECT_EQ(Captions(coll), QStringList{"n.txt"});
}

// A folder of more entries than a listing keeps: its first DAV_MAX_LISTED entries in the
// server's order (the folder itself first), the rest counted, entries outside the folder
// counted apart; read in pieces as an answer arrives (cut anywhere, even inside a name), it
// lists the same; a broken answer read in pieces still lists nothing.
TEST(DavCollectionTest, AListingKeepsItsFirstEntriesAndCountsTheRestInAnyPieces)
{
    QByteArray responses = Response("D", "/pub/a/", "httpd/unix-directory");
    const int files = DAV_MAX_LISTED + 250;
    for (int i = 0; i < files; ++i) {
        responses += Response("D", "/pub/a/f" + QByteArray::number(i), "text/plain");
        if (i % 100 == 0)
            responses += Response("D", "/pub/other/x" + QByteArray::number(i), "text/plain");
    }
    const QByteArray body = Multistatus("D", responses);
    TDavCollection whole(QStringLiteral("https://dav.example.org/pub/"));
    ASSERT_TRUE(whole.LoadFromResponce(QStringLiteral("https://dav.example.org/pub/a/"), body));
    ASSERT_EQ(whole.GetCount(), DAV_MAX_LISTED);
    EXPECT_EQ(whole.MoreCount(), files + 1 - DAV_MAX_LISTED);
    EXPECT_EQ(whole.DroppedCount(), (files + 99) / 100);
    EXPECT_EQ(whole.GetItemByIndex(0)->Caption(), QStringLiteral("a"));
    EXPECT_EQ(whole.GetItemByIndex(DAV_MAX_LISTED - 1)->Caption(), QStringLiteral("f%1").arg(DAV_MAX_LISTED - 2));
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(4096)}) {
        SCOPED_TRACE(piece);
        TDavCollection pieces(QStringLiteral("https://dav.example.org/pub/"));
        pieces.BeginLoad(QStringLiteral("https://dav.example.org/pub/a/"));
        for (qsizetype at = 0; at < body.size(); at += piece)
            pieces.LoadPiece(body.constData() + at, std::min(piece, body.size() - at));
        ASSERT_TRUE(pieces.EndLoad()) << pieces.ReadError().toStdString();
        EXPECT_EQ(Captions(pieces), Captions(whole));
        EXPECT_EQ(pieces.MoreCount(), whole.MoreCount());
        EXPECT_EQ(pieces.DroppedCount(), whole.DroppedCount());
        TDavCollection cut(QStringLiteral("https://dav.example.org/pub/"));
        cut.BeginLoad(QStringLiteral("https://dav.example.org/pub/a/"));
        for (qsizetype at = 0; at < body.size() - 20; at += piece)
            cut.LoadPiece(body.constData() + at, std::min(piece, body.size() - 20 - at));
        EXPECT_FALSE(cut.EndLoad());
        EXPECT_EQ(cut.GetCount(), 0);
        EXPECT_EQ(cut.MoreCount(), 0);
    }
}

// An address longer than any a share takes is no path: nothing lies at or below it, it lies
// below nothing and has no canonical form, whatever it holds; one just shorter is read.
TEST(DavPathObjectTest, AnAddressLongerThanAnyShareTakesIsNoPath)
{
    const QString root = QStringLiteral("https://h/dav/");
    const QString longest = root + QString(DAV_MAX_ADDRESS - root.size(), QLatin1Char('a'));
    EXPECT_TRUE(TPathObject(longest).isAtOrBelow(TPathObject(root)));
    EXPECT_EQ(DavCanonicalUri(longest), longest);
    for (const QString &over : {longest + QLatin1Char('b'), root + QStringLiteral("a/").repeated(DAV_MAX_ADDRESS)}) {
        const TPathObject path(over);
        EXPECT_TRUE(path.TooLong());
        EXPECT_TRUE(path.PathItems().isEmpty());
        EXPECT_FALSE(path.isAtOrBelow(TPathObject(root)));
        EXPECT_FALSE(path.isOnHostOf(TPathObject(root)));
        EXPECT_FALSE(TPathObject(root).isAtOrBelow(path));
        EXPECT_TRUE(DavCanonicalUri(over).isEmpty());
    }
}

} // namespace
