/*
 * Pins down how HTTP heads are built and split, how status lines and body lengths are read, and
 * how Digest answers are computed for a proxy or server challenge. The header tests fill an object
 * by tag or by raw line and compare its report and lookups with fixed texts. The Digest tests go
 * from the inside out: first the bare response hash, against a published example and hashes
 * rebuilt here with Qt, then whole answers to a challenge, whose fields are cut out again and fed
 * back into that hash. The nonce count lives outside the arguments and runs on from call to call,
 * so the tests compare counts with each other and expect no fixed number.
 */
#include "TCPClient/HttpHeader.h"

#include "../SDK/QStringPrinter.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QString Md5Hex(const QByteArray &aData)
{
    return QString::fromLatin1(QCryptographicHash::hash(aData, QCryptographicHash::Md5).toHex());
}

// A field of a Digest answer: quoted or not.
QString Field(const QString &aAnswer, const QString &aName)
{
    // The name has to follow the opening "Digest " or a comma and space, so asking for nonce does
    // not hit the tail of cnonce. The value stops at the first quote or comma: realm="a, b=c"
    // would give just a. A field that is absent gives a null string.
    const QRegularExpression re(QStringLiteral("(?:^Digest |, )%1=\"?([^\",]*)\"?").arg(aName));
    const auto m = re.match(aAnswer);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

TEST(HttpHeader, BuildsAndTakesApartHeads)
{
    THttpHeader h;
    // Even an empty head ends its start line and then adds the blank line, hence two line ends.
    EXPECT_EQ(h.Report(), QStringLiteral("\r\n\r\n"));
    h.Header = QStringLiteral("CONNECT h:443 HTTP/1.0");
    h.AddTag(htkProxyAuthorization, QStringLiteral("v"));
    EXPECT_EQ(h.Report(), QStringLiteral("CONNECT h:443 HTTP/1.0\r\nProxy-Authorization: v\r\n\r\n"));
    // The first call finds the tag and replaces its value; the second finds none and appends one.
    // The report below therefore shows Proxy-Authorization once, still in its first place.
    h.EnsureTagValue(htkProxyAuthorization, QStringLiteral("w"));
    h.EnsureTagValue(htkContentLen, QStringLiteral("0"));
    h.Content = QStringLiteral("body");
    // Content-Length stays 0 although the content has four characters: the report writes the tags
    // as they were set and does not work out the length.
    EXPECT_EQ(h.Report(),
              QStringLiteral("CONNECT h:443 HTTP/1.0\r\nProxy-Authorization: w\r\nContent-Length: 0\r\n\r\nbody"));

    THttpHeader a;
    // Six lines follow the start line and four become tags. A tag needs a colon followed by a
    // space, so "no separator here" and "Content-Length:12" are dropped, while "X-Empty: " is kept
    // with an empty value.
    a.LoadHeaders({QStringLiteral("HTTP/1.1 407 Proxy Authentication Required"),
                   QStringLiteral("Proxy-Authenticate: Basic realm=\"x\""),
                   QStringLiteral("proxy-authenticate: Digest realm=\"y\""), QStringLiteral("no separator here"),
                   QStringLiteral("Content-Length:12"), QStringLiteral("content-length:  12 "),
                   QStringLiteral("X-Empty: ")});
    EXPECT_EQ(a.Header, QStringLiteral("HTTP/1.1 407 Proxy Authentication Required"));
    ASSERT_EQ(a.Count(), 4);
    EXPECT_EQ(a.GetTagByIndex(1)->TagKind(), htkProxyAuthenticate);
    // The name keeps the spelling it arrived with, though its kind was recognised regardless of
    // case.
    EXPECT_EQ(a.GetTagByIndex(1)->TagName(), QStringLiteral("proxy-authenticate"));
    // The start index is itself searched, so starting at 1 finds the tag at 1. A start past the
    // last match gives -1, and a negative one searches from the beginning.
    EXPECT_EQ(a.IndexOfKind(htkProxyAuthenticate, 1), 1);
    EXPECT_EQ(a.IndexOfKind(htkProxyAuthenticate, 2), -1);
    EXPECT_EQ(a.IndexOfKind(htkProxyAuthenticate, -3), 0);
    EXPECT_EQ(a.GetTagByIndex(2)->TagValue(), QStringLiteral(" 12 ")); // values as they stand
    // The stored value is " 12 " with its blanks; they are ignored when it is turned into a
    // number.
    EXPECT_EQ(a.FindContentLen(), 12);
    EXPECT_EQ(a.IndexOfTag(QStringLiteral("x-empty")), 3);
    // With two tags of the same name the lookup returns the first, here the Basic challenge.
    // Reaching the Digest one takes IndexOfKind with a later start.
    EXPECT_EQ(a.GetTagValue(QStringLiteral("PROXY-AUTHENTICATE")), QStringLiteral("Basic realm=\"x\""));
    EXPECT_EQ(a.GetTagValue(QStringLiteral("missing")), QString());
    EXPECT_EQ(a.GetTagByIndex(4), nullptr);

    THttpHeader n;
    n.AddStrTag(QStringLiteral("Content-Length"), QStringLiteral("many"));
    // A value that is no number gives 0, just as a missing tag does, so callers cannot tell the
    // two apart by the result.
    EXPECT_EQ(n.FindContentLen(), 0);
    n.Clear();
    EXPECT_EQ(n.Count(), 0);
    EXPECT_EQ(n.FindContentLen(), 0);
}

TEST(HttpHeader, ChunkedAndContentLength)
{
    THttpHeader both;
    both.AddStrTagLine(QStringLiteral("Content-Length: 5"));
    both.AddStrTagLine(QStringLiteral("Transfer-Encoding: chunked"));
    // The presence of a Content-Length makes the answer false even though the coding says chunked.
    EXPECT_FALSE(IsChunked(both));
    THttpHeader chunked;
    chunked.AddStrTagLine(QStringLiteral("Transfer-Encoding: gzip, Chunked"));
    // The word is found within a list of codings and whatever its case.
    EXPECT_TRUE(IsChunked(chunked));
    THttpHeader gzip;
    gzip.AddStrTagLine(QStringLiteral("Transfer-Encoding: gzip"));
    EXPECT_FALSE(IsChunked(gzip));

    // This search works on raw text and minds the case of the name, so the lower-case line gives
    // 0. Digits are taken up to the first other character (42abc gives 42), and an overlong number
    // ends as a row of nines that still fits in Int64.
    struct Case { const char *text; Int64 length; } cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 42abc", 42},
        {"content-length: 42", 0},
        {"Content-Length: ", 0},
        {"Content-Length: 007\r\n", 7},
        {"Content-Length: 99999999999999999999999", 999999999999999999},
    };
    for (const Case &c : cases) {
        // Starting from -1 shows that the call writes its result even when it finds nothing; a
        // variable left untouched would fail the cases expecting 0.
        Int64 length = -1;
        GetContentLength(QString::fromLatin1(c.text), length);
        EXPECT_EQ(length, c.length) << c.text;
    }
}

TEST(HttpHeader, StatusLines)
{
    QString version, code, rest;
    ParseHttpStatusLine(QStringLiteral("HTTP/1.1 407 Proxy Authentication Required"), version, code, rest);
    EXPECT_EQ(version, QStringLiteral("HTTP/1.1"));
    EXPECT_EQ(code, QStringLiteral("407"));
    EXPECT_EQ(rest, QStringLiteral("Proxy Authentication Required"));
    EXPECT_EQ(GetHttpStatusCode(QStringLiteral("HTTP/1.0 200 Connection established"), version, rest), 200);
    // Zero stands for no usable code, both for a line without parts and for one whose second word
    // is not a number.
    EXPECT_EQ(GetHttpStatusCode(QStringLiteral("garbage"), version, rest), 0);
    EXPECT_EQ(GetHttpStatusCode(QStringLiteral("HTTP/1.0 OK fine"), version, rest), 0);
}

TEST(HttpDigest, MatchesTheRfcWorkedExampleAndItsDefinitions)
{
    // RFC 2617, section 3.5.
    EXPECT_EQ(DigestResponse(QString(), QStringLiteral("auth"), QStringLiteral("Mufasa"), QStringLiteral("testrealm@host.com"),
                             QStringLiteral("Circle Of Life"), QStringLiteral("dcd98b7102dd2f0e8b11d0f600bfb0c093"),
                             QStringLiteral("00000001"), QStringLiteral("0a4f113b"), QStringLiteral("GET"),
                             QStringLiteral("/dir/index.html"), QByteArray()),
              QStringLiteral("6629fae49393a05397450978507c4ef1"));

    // The other forms, recomputed here from the RFC's definitions with Qt's own MD5.
    const QByteArray user = "Mufasa", realm = "testrealm@host.com", pass = "Circle Of Life";
    const QByteArray nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093", nc = "00000001", cnonce = "0a4f113b";
    // The body holds a character outside ASCII on purpose: auth-int has to hash the bytes as
    // given, without a detour through another encoding.
    const QByteArray method = "POST", uri = "/dir/index.html", body = "a=1&b=Ж";
    const QString ha1 = Md5Hex(user + ":" + realm + ":" + pass);
    // The session form hashes the hex text of the first hash, not its sixteen raw bytes, together
    // with both nonces.
    const QString ha1Sess = Md5Hex(ha1.toLatin1() + ":" + nonce + ":" + cnonce);
    const QString ha2 = Md5Hex(method + ":" + uri);
    // With auth-int the body's own hash, again as hex text, becomes a third part after method and
    // URI.
    const QString ha2Int = Md5Hex(method + ":" + uri + ":" + Md5Hex(body).toLatin1());
    auto resp = [&](const QString &aHa1, const QByteArray &aQop, const QString &aHa2) {
        return Md5Hex(aHa1.toLatin1() + ":" + nonce + ":" + nc + ":" + cnonce + ":" + aQop + ":" + aHa2.toLatin1());
    };
    // The mixed-case md5-SESS row shows that the algorithm name is compared without regard to
    // case. In the last row, with an empty qop, the count and the client nonce drop out of the
    // hash.
    struct Case { const char *algorithm; const char *qop; QString expected; } cases[] = {
        {"MD5", "auth", resp(ha1, "auth", ha2)},
        {"MD5", "auth-int", resp(ha1, "auth-int", ha2Int)},
        {"MD5-sess", "auth", resp(ha1Sess, "auth", ha2)},
        {"md5-SESS", "auth-int", resp(ha1Sess, "auth-int", ha2Int)},
        {"", "", Md5Hex(ha1.toLatin1() + ":" + nonce + ":" + ha2.toLatin1())}, // the older form without qop
    };
    for (const Case &c : cases)
        EXPECT_EQ(DigestResponse(QString::fromLatin1(c.algorithm), QString::fromLatin1(c.qop), QString::fromLatin1(user),
                                 QString::fromLatin1(realm), QString::fromLatin1(pass), QString::fromLatin1(nonce),
                                 QString::fromLatin1(nc), QString::fromLatin1(cnonce), QString::fromLatin1(method),
                                 QString::fromLatin1(uri), body),
                  c.expected)
            << c.algorithm << " " << c.qop;
}

TEST(HttpDigest, AnswersAChallenge)
{
    const QString challenge = QStringLiteral(
        "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
        "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    Integer attempt = 1;
    QString answer;
    ASSERT_TRUE(MakeDigestAuthorization(challenge, QStringLiteral("Mufasa"), QStringLiteral("Circle Of Life"), attempt,
                                        answer, QByteArray(), QStringLiteral("GET"), QStringLiteral("/dir/index.html")));
    EXPECT_TRUE(answer.startsWith(QStringLiteral("Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
                                                 "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", response=\"")))
        << Str(answer);
    // The challenge offers both auth and auth-int; auth is chosen, so the body plays no part in
    // the response.
    EXPECT_EQ(Field(answer, QStringLiteral("qop")), QStringLiteral("auth"));
    EXPECT_EQ(Field(answer, QStringLiteral("opaque")), QStringLiteral("5ccc069c403ebaf9f0171e9517f40e41"));
    // The algorithm is named in the answer if the challenge named one; this one did not.
    EXPECT_FALSE(answer.contains(QStringLiteral("algorithm=")));
    const QString nc = Field(answer, QStringLiteral("nc"));
    const QString cnonce = Field(answer, QStringLiteral("cnonce"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{8}$")).match(nc).hasMatch()) << Str(nc);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(cnonce).hasMatch()) << Str(cnonce);
    // The count and client nonce cannot be known beforehand, so they are taken from the answer
    // itself and the response is recomputed from them.
    EXPECT_EQ(Field(answer, QStringLiteral("response")),
              DigestResponse(QString(), QStringLiteral("auth"), QStringLiteral("Mufasa"), QStringLiteral("testrealm@host.com"),
                             QStringLiteral("Circle Of Life"), QStringLiteral("dcd98b7102dd2f0e8b11d0f600bfb0c093"), nc,
                             cnonce, QStringLiteral("GET"), QStringLiteral("/dir/index.html"), QByteArray()));

    // The next answer counts on by one and draws a new client nonce.
    QString next;
    // User, method and URI differ from the first call, yet the count below still goes on from it:
    // it is not kept per user or per target.
    ASSERT_TRUE(MakeDigestAuthorization(challenge, QStringLiteral("u"), QStringLiteral("p"), attempt, next, QByteArray(),
                                        QStringLiteral("CONNECT"), QStringLiteral("/")));
    EXPECT_EQ(Field(next, QStringLiteral("nc")).toInt(), nc.toInt() + 1);
    EXPECT_NE(Field(next, QStringLiteral("cnonce")), cnonce);
}

TEST(HttpDigest, ChallengeVariants)
{
    struct Case {
        const char *what;
        const char *challenge;
        // Passed by reference: a value of 2 makes the call refuse, and a stale challenge takes one
        // off first, so 2 becomes 1 and an answer is given. The other rows leave it as it was;
        // counting up is left to the caller.
        Integer attempt;
        bool answered;
        // An empty text is contained in any answer, so such rows check nothing beyond the result
        // and the counter.
        const char *mustContain;
        Integer attemptAfter;
    } cases[] = {
        {"realm and nonce only", "Digest realm=\"r\", nonce=\"n\"", 0, true, "", 0},
        {"qop list with auth first", "Digest realm=\"r\", nonce=\"n\", qop=\"auth,auth-int\"", 0, true, ", qop=auth,", 0},
        {"qop auth-int only", "Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", 0, true, ", qop=auth-int,", 0},
        {"only auth-conf", "Digest realm=\"r\", nonce=\"n\", qop=\"auth-conf\"", 0, false, "", 0},
        {"unquoted algorithm last", "Digest realm=\"r\", nonce=\"n\", algorithm=MD5", 0, true, ", algorithm=MD5", 0},
        {"algorithm list", "Digest realm=\"r\", nonce=\"n\", algorithm=\"SHA-256, MD5-sess\"", 0, true, ", algorithm=MD5-sess", 0},
        {"unusable algorithm", "Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256", 0, false, "", 0},
        {"counter at two", "Digest realm=\"r\", nonce=\"n\"", 2, false, "", 2},
        {"stale nonce does not count", "Digest realm=\"r\", nonce=\"n\", stale=TRUE", 2, true, "", 1},
        {"quoted comma and equals", "Digest realm=\"a, b=c\", nonce=\"n\"", 0, true, "realm=\"a, b=c\"", 0},
    };
    for (const Case &c : cases) {
        Integer attempt = c.attempt;
        // Filled beforehand to prove that a refusal empties the answer and does not leave an old
        // one for the caller to send.
        QString answer = QStringLiteral("stale");
        const bool ok = MakeDigestAuthorization(QString::fromLatin1(c.challenge), QStringLiteral("user"),
                                                QStringLiteral("pw"), attempt, answer, QByteArray(),
                                                QStringLiteral("CONNECT"), QStringLiteral("/"));
        EXPECT_EQ(ok, c.answered) << c.what;
        EXPECT_EQ(attempt, c.attemptAfter) << c.what;
        if (!ok) {
            EXPECT_TRUE(answer.isEmpty()) << c.what;
            continue;
        }
        EXPECT_TRUE(answer.contains(QString::fromLatin1(c.mustContain))) << c.what << ": " << Str(answer);
    }

    // Without a qop neither a count nor a client nonce is used up.
    Integer attempt = 0;
    QString plain, before, after;
    // The qop stands without quotes here, unlike in the table above; both spellings are accepted.
    const QString withQop = QStringLiteral("Digest realm=\"r\", nonce=\"n\", qop=auth");
    ASSERT_TRUE(MakeDigestAuthorization(withQop, QStringLiteral("u"), QStringLiteral("p"), attempt, before, {}, QStringLiteral("M"), QStringLiteral("/")));
    ASSERT_TRUE(MakeDigestAuthorization(QStringLiteral("Digest realm=\"r\", nonce=\"n\""), QStringLiteral("u"),
                                        QStringLiteral("p"), attempt, plain, {}, QStringLiteral("M"), QStringLiteral("/")));
    ASSERT_TRUE(MakeDigestAuthorization(withQop, QStringLiteral("u"), QStringLiteral("p"), attempt, after, {}, QStringLiteral("M"), QStringLiteral("/")));
    // Compared as a whole, so a stray qop, nc, cnonce, opaque or algorithm field would fail the
    // test.
    EXPECT_EQ(plain, QStringLiteral("Digest username=\"u\", realm=\"r\", nonce=\"n\", uri=\"/\", response=\"%1\"")
                         .arg(Md5Hex(Md5Hex("u:r:p").toLatin1() + ":n:" + Md5Hex("M:/").toLatin1())));
    EXPECT_EQ(Field(after, QStringLiteral("nc")).toInt(), Field(before, QStringLiteral("nc")).toInt() + 1);
}
