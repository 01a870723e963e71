// Links in plain text: the words found, their kinds, the items a view gets (rejoined,
// shortened), the rewriting of the network's own addresses, and what opening a link does.
#include "ZUD/UIServices/KytLinks.h"
#include "ZUD/UIServices/UIServicesSet.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/KYTHandler.h"
#include "SDK/RichView/RFHtmlParser.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/ui/LinkOpener.h"
#include "SDK/ui/SDKUIServices.h"
#include "SDK/ui/ShellUtils.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/SDK/RichView/RFViewKit.h"
#include "tests/support/FeatureActionsWatch.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <mutex>

namespace {

// One text and the three pieces that a single cut makes of it. In each case below, Before, Url and
// Rest put together give Text again, so a new case should keep that rule.
struct TCutCase
{
    const char16_t *Text;
    const char16_t *Before;
    const char16_t *Url;
    // What the call leaves in its first argument, ready for the next cut.
    const char16_t *Rest;
};

TEST(KytLinksTest, CutNextUrlFindsTheNextWord)
{
    // Blanks, opening brackets and quotes go to the front piece; a comma or semicolon with
    // something behind it ends the word and stays in the rest. A text with no word in it goes to
    // the front piece as a whole and leaves the rest empty, so repeated cutting comes to an end.
    const TCutCase cases[] = {
        // A bracketed link may hold spaces; the "<" stays in front of it.
        {u" <http://a.ru/x y> now", u" <", u"http://a.ru/x y", u"> now"},
        {u"http://a.ru, ok", u"", u"http://a.ru", u", ok"},
        {u" go on", u" ", u"go", u" on"},
        // A comma that is the very last character belongs to the word.
        {u"  http://a.ru,", u"  ", u"http://a.ru,", u""},
        {u"http://a.ru;x", u"", u"http://a.ru", u";x"},
        {u"\u201Chttp://q.ru\u201D", u"\u201C", u"http://q.ru", u"\u201D"},
        // A one-character bracketed word is none: the scan goes on after the "<".
        {u"<a", u"<", u"a", u""},
        {u"<a> b", u"<", u"a", u"> b"},
        {u"<ab\ncd", u"<", u"ab", u"\ncd"},
        {u" \t(", u" \t(", u"", u""},
        {u"", u"", u"", u""},
    };
    for (const TCutCase &c : cases) {
        // The first argument is both input and output: it goes in as the whole text and comes back
        // shortened by the pieces cut off.
        QString text = QString::fromUtf16(c.Text), url, before;
        CutNextUrl(text, url, before);
        EXPECT_EQ(before, QString::fromUtf16(c.Before)) << QString::fromUtf16(c.Text).toStdString();
        EXPECT_EQ(url, QString::fromUtf16(c.Url)) << QString::fromUtf16(c.Text).toStdString();
        EXPECT_EQ(text, QString::fromUtf16(c.Rest)) << QString::fromUtf16(c.Text).toStdString();
    }
}

// The walking cut gives the same pieces as the cut that shortens the text, from any start,
// and a walk over a whole text moves forward every time and puts the text together again.
TEST(KytLinksTest, CutNextUrlAtWalksTheTextOnce)
{
    // The walk starts at position 7 and not 0, so a result counted from the start of the string
    // instead of from pos would show up.
    const QString prefix = QStringLiteral("xx yy ");
    for (const char16_t *sample : {u" <http://a.ru/x y> now", u"http://a.ru, ok", u"  http://a.ru,", u"<a> b", u" \t("}) {
        QString text = QString::fromUtf16(sample), url, before;
        const QString whole = prefix + text;
        qsizetype pos = prefix.size();
        QStringView viewBefore, viewUrl;
        // The pieces are views into whole, not copies, so whole has to stay alive and unchanged
        // while they are read.
        const bool found = CutNextUrlAt(whole, pos, viewBefore, viewUrl);
        CutNextUrl(text, url, before);
        EXPECT_EQ(viewBefore.toString(), before) << QString::fromUtf16(sample).toStdString();
        EXPECT_EQ(viewUrl.toString(), url) << QString::fromUtf16(sample).toStdString();
        EXPECT_EQ(whole.mid(pos), text) << QString::fromUtf16(sample).toStdString();
        // The return value tells whether a word was found. With only blanks and a bracket left it
        // is false, yet the position still moves on.
        EXPECT_EQ(found, !url.isEmpty());
    }

    QString text;
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("слово, http://a.ru/%1 <ab> [x] ").arg(i);
    QString rebuilt;
    qsizetype pos = 0;
    int words = 0;
    while (pos < text.size()) {
        const qsizetype was = pos;
        QStringView before, url;
        const bool found = CutNextUrlAt(text, pos, before, url);
        // Asserted, because a position that stood still would keep this loop running forever.
        ASSERT_GT(pos, was);
        rebuilt += before;
        rebuilt += url;
        words += found ? 1 : 0;
    }
    EXPECT_EQ(rebuilt, text);
    // The last step finds just the closing bracket and a blank, which is no word and is not
    // counted, so the sum is 8000 exactly.
    EXPECT_EQ(words, 2000 * 4);
}

TEST(KytLinksTest, UrlKinds)
{
    // The numbers are 4 for a local path, 3 for a network path, 2 for web and mail addresses and 0
    // for no link. A file address counts as local when its host is empty or localhost and as a
    // network path when another host is named. A bare "c:" or "https" is too little.
    const std::pair<const char *, int> kinds[] = {
        {"C:\\docs\\a.txt", 4}, {"file:D:\\a", 4}, {"file:///home/u/a.txt", 4}, {"file://localhost/tmp/a", 4},
        {"www.kyt.ru", 2},      {"HTTPS://x.ru", 2}, {"mailto:a@b.ru", 2},       {"ftp:x", 2},
        {"telnet:h", 2},        {"\\\\srv\\share", 3}, {"file://srv/share/a", 3}, {"hello", 0},
        {"c:", 0},              {"https", 0},        {"a@b.ru", 0},              {"callto:123", 0},
    };
    for (const auto &[text, kind] : kinds)
        EXPECT_EQ(GetUrlKind(QString::fromLatin1(text)), kind) << text;

    // The flag decides whether a scheme outside the known ones counts as kind 1. The view test
    // shows the same difference: "callto:123" is a link between angle brackets and plain text
    // without them. A mail address is kind 1 even without the flag.
    EXPECT_EQ(GetUrlKindEx(QStringLiteral("callto:123"), true), 1);
    EXPECT_EQ(GetUrlKindEx(QStringLiteral("callto:123"), false), 0);
    EXPECT_EQ(GetUrlKindEx(QStringLiteral("a@b.ru"), false), 1);
    EXPECT_EQ(GetUrlKindEx(QStringLiteral("www.x.ru"), true), 2);
    EXPECT_TRUE(IsEmailAddress(QStringLiteral("a.b@c.d")));
    // A dot has to follow the @ with something behind it. Here nothing follows the dot, and in the
    // next case the only dot stands before the @.
    EXPECT_FALSE(IsEmailAddress(QStringLiteral("a@b.")));
    EXPECT_FALSE(IsEmailAddress(QStringLiteral("a.b@c")));
}

// The items of a view as "text|link id"; a shortened link's middle shows as its caption.
QStringList ItemsOf(TRFItems *aItems)
{
    QStringList out;
    for (Integer i = 0; i < aItems->Count(); ++i) {
        TRFItem *it = aItems->GetItemByIndex(i);
        QString text = it->Text();
        // The Text of such an item is the hidden middle of the address, so the caption is taken
        // instead, with the length of the hint in brackets: an address of 100 characters shows as
        // "...[100]".
        if (auto *cap = dynamic_cast<TRFICaption *>(it))
            text = cap->Caption() + QLatin1Char('[') + QString::number(cap->Hint().size()) + QLatin1Char(']');
        // The number -1 marks plain text.
        out << text + QLatin1Char('|') + QString::number(it->UrlID());
    }
    return out;
}

// One page with a view that each Add empties and fills again, so a test can run many texts through
// it without one showing up in the next.
class KytLinksViewTest : public ::testing::Test
{
protected:
    // Declared before the page, so the services are still there while the page is destroyed.
    kyttest::TScopedServices<TSDKUIServices> FUi;
    rftest::TFormView FPage;

    QStringList Add(const QString &aText, Integer aLinkID = -1)
    {
        // Without this the items of the previous text would be listed as well.
        FPage.View->Items()->Clear();
        AddTextWithLinks(FPage.View->Items(), aText, 0, true, false, aLinkID, false);
        return ItemsOf(FPage.View->Items());
    }
};

TEST_F(KytLinksViewTest, LinksBecomeItemsOfTheirOwn)
{
    // The cut stops at commas, so the pieces of "?q=1,2,3" have to be joined again, while a comma
    // before a blank or a second address still ends the link. Readable text replaces codes where
    // possible: %D0%BF is the letter "п" in UTF-8, and a host starting with xn-- is shown in its
    // own alphabet. Two different addresses in one text both show the id 0, so here the number
    // marks a link and does not tell links apart.
    const std::pair<const char16_t *, QStringList> cases[] = {
        {u"one <http://a.ru/x y> three", {"one <|-1", "http://a.ru/x y|0", "> three|-1"}},
        // A comma inside a query does not cut the link; one before a blank does.
        {u"see http://a.ru/?q=1,2 now", {"see |-1", "http://a.ru/?q=1,2|0", " now|-1"}},
        {u"see http://a.ru/?q=1,2,3 x", {"see |-1", "http://a.ru/?q=1,2,3|0", " x|-1"}},
        {u"see http://a.ru, more", {"see |-1", "http://a.ru|0", ", more|-1"}},
        {u"end http://a.ru,", {"end |-1", "http://a.ru,|0"}},
        // A second address after a comma stays a link of its own.
        {u"http://a.ru,www.b.ru", {"http://a.ru|0", ",|-1", "www.b.ru|0"}},
        {u"<callto:123>", {"<|-1", "callto:123|0", ">|-1"}},
        {u"callto:123 now", {"callto:123 now|-1"}},
        {u"write a@b.ru", {"write |-1", "a@b.ru|0"}},
        {u"http://a.ru/%D0%BF%D1%83%D1%82%D1%8C", {QString::fromUtf16(u"http://a.ru/\u043F\u0443\u0442\u044C|0")}},
        // Escapes that are not text, or that would change the address, stay as they are.
        {u"http://a.ru/%FF%D0", {"http://a.ru/%FF%D0|0"}},
        {u"http://a.ru/%D0%BF%20x", {"http://a.ru/%D0%BF%20x|0"}},
        {u"http://xn--d1acufc.xn--p1ai/", {QString::fromUtf16(u"http://\u0434\u043E\u043C\u0435\u043D.\u0440\u0444/|0")}},
        {u"<http://a.ru/[\\u0431/]>", {"<|-1", QString::fromUtf16(u"http://a.ru/\u0431|0"), ">|-1"}},
        {u"plain words only", {"plain words only|-1"}},
        // Emoji escapes between links are written as their characters.
        {u"ok [\\u1F600/] www.a.ru [\\u263A/]", {QString::fromUtf16(u"ok \U0001F600 |-1"), "www.a.ru|0",
                                                 QString::fromUtf16(u" \u263A|-1")}},
    };
    for (const auto &[text, items] : cases)
        EXPECT_EQ(Add(QString::fromUtf16(text)), items) << QString::fromUtf16(text).toStdString();
    // With a link id given, the text is not searched for addresses: all of it becomes one item
    // with that id. Emoji codes are still turned into characters, as the next line shows.
    EXPECT_EQ(Add(QStringLiteral("all one link"), 3), QStringList{QStringLiteral("all one link|3")});
    EXPECT_EQ(Add(QStringLiteral("one [\\u263A/] link"), 3), QStringList{QString::fromUtf16(u"one \u263A link|3")});
}

TEST_F(KytLinksViewTest, TheWindowServicesGiveViewsTheseRules)
{
    const QString text = QStringLiteral("a <www.x.ru y> b");
    {
        // While this set exists, the view library's own function follows the rules tested above.
        // It is gone at the end of the block, and the same call then has to give different items.
        kyttest::TScopedServices<TUIServicesSet> set;
        FPage.View->Items()->Clear();
        RFAddTextWithLinks(FPage.View->Items(), text, 0, true, false, -1, false);
        EXPECT_EQ(ItemsOf(FPage.View->Items()), (QStringList{"a <|-1", "www.x.ru y|0", "> b|-1"}));
    }
    FPage.View->Items()->Clear();
    RFAddTextWithLinks(FPage.View->Items(), text, 0, true, false, -1, false);
    EXPECT_NE(ItemsOf(FPage.View->Items()), (QStringList{"a <|-1", "www.x.ru y|0", "> b|-1"}));
}

TEST_F(KytLinksViewTest, LongWebLinksAreShortenedOnlyWhenChosen)
{
    // The start is 15 characters long, which makes 100 with the 85 letters.
    const QString url = QStringLiteral("https://kyt.ru/") + QString(85, QLatin1Char('a'));
    ASSERT_EQ(url.size(), 100);
    // Long web links stay whole until shortening is switched on.
    EXPECT_EQ(Add(url), QStringList{url + QStringLiteral("|0")});

    // The first switch is for web links and the second for network paths. The address is split
    // into 27 characters at the front, 13 at the end and the 60 between them, which hide behind
    // the dots.
    SetLinkShortening({true, false});
    EXPECT_EQ(Add(url), (QStringList{url.left(27) + QStringLiteral("|0"), QStringLiteral("...[100]|0"),
                                     url.right(13) + QStringLiteral("|0")}));
    auto *dots = dynamic_cast<TRFICaption *>(FPage.View->Items()->GetItemByIndex(1));
    ASSERT_TRUE(dots);
    // The middle item keeps the full address as its hint and the hidden part as its text, so the
    // three texts in a row still give the address unbroken.
    EXPECT_EQ(dots->Hint(), url);
    EXPECT_EQ(dots->Text(), url.mid(27, 100 - 40));
    // Exactly head + tail + 3 stays whole.
    const QString edge = url.left(43);
    EXPECT_EQ(Add(edge), QStringList{edge + QStringLiteral("|0")});
}

TEST_F(KytLinksViewTest, NetworkPathsAreCutAtSeparators)
{
    // This path has 26 characters and stays whole even with the switch on.
    const QString exact = QStringLiteral("\\\\srv\\share\\folder\\ab.docx");
    ASSERT_EQ(exact.size(), 26);
    const QString path = QStringLiteral("\\\\server\\share\\deep\\folder\\of\\things\\report.docx");
    EXPECT_EQ(Add(path), QStringList{path + QStringLiteral("|0")});

    // The cuts fall at backslashes, not at fixed places: 15 characters up to the one after the
    // share, 19 from the one before the last folder, and the 14 between them, "deep\folder\of",
    // are hidden. Together they are the 48 shown by the hint.
    SetLinkShortening({false, true});
    EXPECT_EQ(Add(exact), QStringList{exact + QStringLiteral("|0")});
    EXPECT_EQ(Add(path), (QStringList{QStringLiteral("\\\\server\\share\\|0"), QStringLiteral("...[48]|0"),
                                      QStringLiteral("\\things\\report.docx|0")}));
    // Local paths are shortened whatever the choice.
    SetLinkShortening({false, false});
    const QString local = QStringLiteral("C:\\Users\\someone\\Documents\\reports\\2026\\december.xlsx");
    // Three items, head, dots and tail, although both switches are off.
    EXPECT_EQ(Add(local).size(), 3);
}

// Shared by the tests below. A test that needs other values changes a copy and hands it to
// Rewritten.
const TDarvoUrlSettings KytSites{QStringLiteral("m.kyt.ru"), QStringLiteral("kyt.ru"), QString(),
                                 QStringLiteral("https://portal.kyt.ru/r?u=__ID__")};
// The token goes into auth_token, 7 takes the place of __ID__ and 99 that of __SESSION_ID__.
const TDarvoIdentity KytUser{QStringLiteral("TOK"), QStringLiteral("7"), QStringLiteral("99")};

QString Rewritten(const QString &aUrl, const TDarvoUrlSettings &aSettings = KytSites)
{
    // The rewriting works in place, so a copy is made and the caller can still compare the result
    // with what went in.
    QString url = aUrl;
    RewriteDarvoUrl(url, aSettings, KytUser);
    return url;
}

TEST(KytLinksTest, MobileSiteAddressesGetTheTokenAndIdsOnlyOverHttpsOfTheirHost)
{
    EXPECT_EQ(Rewritten(QStringLiteral("https://m.kyt.ru/p?id=__ID__&s=__SESSION_ID__")),
              QStringLiteral("https://m.kyt.ru/p?id=7&s=99&auth_token=TOK"));
    // A token already in the address is replaced by the current one, not followed by a second.
    EXPECT_EQ(Rewritten(QStringLiteral("https://m.kyt.ru/p?auth_token=old")), QStringLiteral("https://m.kyt.ru/p?auth_token=TOK"));
    // The sign-in token goes to the configured host itself only; a host under it gets the ids.
    EXPECT_EQ(Rewritten(QStringLiteral("https://a.m.kyt.ru/p?auth_token=old&id=__ID__")),
              QStringLiteral("https://a.m.kyt.ru/p?auth_token=old&id=7"));
    EXPECT_EQ(Rewritten(QStringLiteral("https://a.m.kyt.ru/p")), QStringLiteral("https://a.m.kyt.ru/p"));
    // Foreign addresses that merely mention the host, and plain http, get nothing.
    for (const char *foreign : {"https://evil.ru/m.kyt.ru/x?id=__ID__", "https://m.kyt.ru.evil.ru/x",
                                "http://m.kyt.ru/x?id=__ID__", "https://user@a.m.kyt.ru/x", "www.m.kyt.ru/x"}) {
        // Each comes back letter for letter: the host named only in the path, the host as the
        // start of a longer name, plain http, a user name in front of the host, and an address
        // without a scheme.
        const QString url = QString::fromLatin1(foreign);
        EXPECT_EQ(Rewritten(url), url) << foreign;
    }
}

TEST(KytLinksTest, MainSiteAddressesGoThroughTheRedirectPage)
{
    // The whole address is percent-encoded into href. Its own & and = become %26 and %3D, so they
    // cannot be read as parameters of the redirect page, and the Cyrillic letter is encoded as its
    // UTF-8 bytes. The __ID__ in the redirect address itself becomes 7.
    EXPECT_EQ(Rewritten(QString::fromUtf16(u"https://www.kyt.ru/doc a\u043F?x=1&y=\"")),
              QStringLiteral("https://portal.kyt.ru/r?u=7&action=fullurl&href="
                             "https%3A%2F%2Fwww.kyt.ru%2Fdoc%20a%D0%BF%3Fx%3D1%26y%3D%22"));
    for (const char *kept : {"https://www.kyt.ru/doc?NoRedirect=1", "ftp://www.kyt.ru/x", "https://other.ru/x",
                             "Https://www.kyt.ru/x"}) {
        // Left alone are an address that carries the NoRedirect mark, another scheme, another host
        // and a scheme written with a capital letter.
        const QString url = QString::fromLatin1(kept);
        EXPECT_EQ(Rewritten(url), url) << kept;
    }
    TDarvoUrlSettings s = KytSites;
    // An address that contains this pattern is left as it is, and case does not matter: "/portal/"
    // also matches "/Portal/".
    s.RedirectPattern = QStringLiteral("/portal/");
    EXPECT_EQ(Rewritten(QStringLiteral("https://www.kyt.ru/Portal/x"), s), QStringLiteral("https://www.kyt.ru/Portal/x"));
    // A redirect page elsewhere does not learn the user's ids.
    s = KytSites;
    s.RedirectUrl = QStringLiteral("https://other.ru/r?u=__ID__");
    EXPECT_EQ(Rewritten(QStringLiteral("https://kyt.ru.x/"), s),
              QStringLiteral("https://other.ru/r?u=__ID__&action=fullurl&href=https%3A%2F%2Fkyt.ru.x%2F"));
    // With no redirect page there is nowhere to send the address, so it stays as it was.
    s.RedirectUrl.clear();
    EXPECT_EQ(Rewritten(QStringLiteral("https://www.kyt.ru/x"), s), QStringLiteral("https://www.kyt.ru/x"));
    EXPECT_EQ(Rewritten(QStringLiteral("https://www.kyt.ru/x"), TDarvoUrlSettings{}), QStringLiteral("https://www.kyt.ru/x"));
    // The address passed on keeps its placeholders unless it is of the main site itself.
    EXPECT_EQ(Rewritten(QStringLiteral("https://evil.ru/.kyt.ru/?i=__ID__")),
              QStringLiteral("https://portal.kyt.ru/r?u=7&action=fullurl&href=https%3A%2F%2Fevil.ru%2F.kyt.ru%2F%3Fi%3D__ID__"));
    // The id is filled in before the address is encoded, so href ends in i%3D7, whereas the
    // foreign address above keeps its placeholder.
    EXPECT_EQ(Rewritten(QStringLiteral("https://www.kyt.ru/?i=__ID__")),
              QStringLiteral("https://portal.kyt.ru/r?u=7&action=fullurl&href=https%3A%2F%2Fwww.kyt.ru%2F%3Fi%3D7"));
}

class TKytRecordingOpener : public TLinkOpener
{
public:
    // Stores only the pointer, so the list must live as long as the opener is in use.
    explicit TKytRecordingOpener(QStringList *aOpened) : FOpened(aOpened) {}
    bool OpenLink(const QString &aUrl) override
    {
        *FOpened << aUrl;
        // OpenKytUrl is expected to pass this success on to its caller.
        return true;
    }

private:
    QStringList *FOpened;
};

// Records both ways out, web and mail links in FOpened and local files in FShell, so a test can
// also check that the other way was not taken and that no real program starts.
class KytLinksOpenTest : public ::testing::Test
{
protected:
    kyttest::TScopedServices<TSDKUIServices> FUi;
    QStringList FOpened;
    // Guards FShell, which the shell opener may fill from another thread while the test waits for
    // it.
    std::mutex FShellLock;
    QList<QUrl> FShell;

    void SetUp() override
    {
        SetLinkOpener(std::make_unique<TKytRecordingOpener>(&FOpened));
        // The function holds a pointer to this fixture, so TearDown has to take it away again
        // before the fixture is gone.
        SetShellOpener([this](const QUrl &aUrl) {
            std::lock_guard<std::mutex> g(FShellLock);
            FShell << aUrl;
            return true;
        });
    }
    void TearDown() override { SetShellOpener(nullptr); }
    // Returns a copy made under the lock, so the caller can go through it while further addresses
    // arrive.
    QList<QUrl> Shell()
    {
        std::lock_guard<std::mutex> g(FShellLock);
        return FShell;
    }
};

TEST_F(KytLinksOpenTest, WebAndMailAddressesGoThroughTheLinkOpener)
{
    // The angle brackets are taken off before the address is passed on, and a bare mail address
    // gets "mailto:" in front, as the list below shows.
    EXPECT_TRUE(OpenKytUrl(nullptr, QStringLiteral("<http://a.ru/x>")));
    EXPECT_TRUE(OpenKytUrl(nullptr, QStringLiteral("a@b.ru")));
    EXPECT_FALSE(OpenKytUrl(nullptr, QStringLiteral("\\\\srv\\share\\a.doc")));
    EXPECT_FALSE(OpenKytUrl(nullptr, QStringLiteral("C:\\Windows\\a.exe")));
    // An anchor needs a view to scroll, and none is given here.
    EXPECT_FALSE(OpenKytUrl(nullptr, QStringLiteral("#label")));
    EXPECT_EQ(FOpened, (QStringList{QStringLiteral("http://a.ru/x"), QStringLiteral("mailto:a@b.ru")}));
    // The refused paths must not have reached the shell either.
    EXPECT_TRUE(Shell().isEmpty());
}

// A shared-folder path is rewritten for this machine and handed to the shared folders'
// controller, not as a folder; without one it cannot be opened.
TEST_F(KytLinksOpenTest, SharedFolderPathsGoToTheSharedFoldersController)
{
    kyttest::TScopedServices<TControlsServices, TUIServicesSet> sets;
    // Stands in for the mapping of shared folders on this machine: it changes the text in place
    // and returns whether it knew the path.
    TControlsServices::Required().CorrectUrl = [](QString &aText) {
        if (!aText.startsWith(QLatin1String("\\\\srv\\share\\")))
            return false;
        aText = QStringLiteral("/mnt/share/") + aText.mid(12).replace(QLatin1Char('\\'), QLatin1Char('/'));
        return true;
    };
    QStringList asked;
    // Notes the flag along with the path, since a document must be asked for as a file and not as
    // a folder.
    TUIServicesSet::Required().OpenPublicPath = [&asked](const QString &aPath, bool aFolderOnly) {
        asked << aPath + (aFolderOnly ? QStringLiteral(" folder") : QStringLiteral(" file"));
        return true;
    };
    EXPECT_TRUE(OpenKytUrl(nullptr, QStringLiteral("<\\\\srv\\share\\Файлы\\a.doc>")));
    EXPECT_EQ(asked, QStringList{QStringLiteral("/mnt/share/Файлы/a.doc file")});
    // With the handler taken away the same kind of path is refused, and the list still holds just
    // the one earlier request.
    TUIServicesSet::Required().OpenPublicPath = nullptr;
    EXPECT_FALSE(OpenKytUrl(nullptr, QStringLiteral("\\\\srv\\share\\a.doc")));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(FOpened.isEmpty());
    EXPECT_TRUE(Shell().isEmpty());
}

TEST_F(KytLinksOpenTest, AnAnchorScrollsTheViewItWasClickedIn)
{
    // The view is only 100 high, so thirty lines do not fit and there is something to scroll.
    rftest::TFormView page(300, 100);
    page.View->BeginUpdate();
    TRFItems *last = nullptr;
    for (int i = 0; i < 30; ++i) {
        last = page.View->Items()->AddParagraph(0);
        last->AddText(QStringLiteral("line %1").arg(i), 0, -1, true);
    }
    // After the loop, last is the thirtieth paragraph, so the anchor lies at the very bottom.
    last->SetUrlID(page.View->GetUrlID(QStringLiteral("#end")));
    page.View->EndUpdate();
    // Starts from the top, so a position above 0 later can only come from opening the anchor.
    page.View->ScrollTo(0);
    // Without a view the call reports failure and leaves the page where it was.
    EXPECT_FALSE(OpenKytUrl(nullptr, QStringLiteral("#end")));
    EXPECT_EQ(page.View->ScrollY(), 0);
    EXPECT_TRUE(OpenKytUrl(page.View, QStringLiteral("#end")));
    EXPECT_GT(page.View->ScrollY(), 0);
    EXPECT_TRUE(FOpened.isEmpty());
}

TEST_F(KytLinksOpenTest, LocalDocumentsOpenAndProgramsShowTheirFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString doc = dir.filePath(QStringLiteral("note.txt"));
    const QString script = dir.filePath(QStringLiteral("run.sh"));
    for (const QString &name : {doc, script}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name == script ? "#!/bin/sh\necho hi\n" : "hello\n");
    }
    // Together with its first line, this makes the script something that would run if it were
    // opened.
    QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);

    EXPECT_TRUE(OpenKytUrl(nullptr, QUrl::fromLocalFile(doc).toString()));
    // The shell is called some time after OpenKytUrl returns. Waiting here before the second call
    // also fixes the order: the document is at index 0 and the script's folder at index 1.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return Shell().size() == 1; }));
    EXPECT_TRUE(OpenKytUrl(nullptr, QUrl::fromLocalFile(script).toString()));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Shell().size() == 2; }));
    const QList<QUrl> shell = Shell();
    // Compared as canonical paths, because the temporary directory may be reached through a
    // symbolic link and then has two spellings.
    EXPECT_EQ(QFileInfo(shell[0].toLocalFile()).canonicalFilePath(), QFileInfo(doc).canonicalFilePath());
    // For the program the shell gets the folder that holds it, never the script itself.
    EXPECT_EQ(QFileInfo(shell[1].toLocalFile()).canonicalFilePath(), QFileInfo(dir.path()).canonicalFilePath());
    EXPECT_TRUE(FOpened.isEmpty());
}

TEST_F(KytLinksOpenTest, OtherWordsGoOutOnTheBus)
{
    QStringList seen;
    // Watches only requests to run an address that nobody has answered yet; a result other than 0
    // means that another receiver has taken it.
    kyttest::TFeatureActionsWatch bus([&](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg != RM_RUN_URL || aMsg.Result != 0)
            return;
        // The message carries a pointer to zero-terminated UTF-16 text. fromUtf16 makes a copy, so
        // the entry in seen stays valid after the message is done.
        const QString url = QString::fromUtf16(reinterpret_cast<const char16_t *>(aMsg.WParam));
        seen << url;
        if (url.startsWith(QLatin1String("about:"), Qt::CaseInsensitive))
            aMsg.Result = 1;
    });
    EXPECT_TRUE(OpenKytUrl(nullptr, QStringLiteral("ABOUT:B12")));
    EXPECT_FALSE(OpenKytUrl(nullptr, QStringLiteral("showucblist")));
    // A question is never taken for a mail address.
    EXPECT_FALSE(OpenKytUrl(nullptr, QStringLiteral("?x@y.ru")));
    // All three went out on the bus in the order of the calls and with their letters unchanged;
    // the comparison with "about:" above ignores case for that reason.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("ABOUT:B12"), QStringLiteral("showucblist"), QStringLiteral("?x@y.ru")}));
    EXPECT_TRUE(FOpened.isEmpty());
}

} // namespace
