// The display of user callbacks: a notification's template taken from the skins catalogue
// with its placeholders filled, and the notification list the bus asks for.
#include "ZUD/Boards/Data/UnitUserCallBack.h"

#include "SDK/AppTime.h"
#include "SDK/KYTHandler.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"

#include "tests/ZUD/Catalog/DirectoryFixture.h"

#include <gtest/gtest.h>

namespace {

constexpr Cardinal kSkinUser = 1001;
// The default arrival time. The template test expects it back as DATEADD, and a value 60 seconds
// later as DATEMOD.
constexpr Cardinal kAdded = 1700000000;

// Skin elements of catalogue 14; the document type tag may stand anywhere in a template.
const QString kCustomSkin = QStringLiteral(
    "<KYT_DE_DOCUMENT_TYPE>EVENT_CUSTOM_DIALOG</KYT_DE_DOCUMENT_TYPE>"
    "<p>s=__STATUS__ v=__VERSION__ a=__a__ b=__b__ c=__c__ note=__note__ x=__nosuch__</p>"
    "<p>cv=__CLIENTVERSION__ sid=__SESSION_ID__</p>"
    "<p>add=__DATEADD__|mod=__DATEMOD__|start=__DATESTART__|end=__DATEEND__</p>"
    "<edit kind=\"form\"><initvalues><a>e1</a><b>e2</b><c>e3</c></initvalues><input name=\"c\"></edit>");
// The edit section opens this template, so no display text stands before it. FillSkin is expected
// to answer -10 for it although the catalogue holds the skin.
const QString kEditOnlySkin = QStringLiteral(
    "<edit ><initvalues><a>1</a></initvalues></edit><KYT_DE_DOCUMENT_TYPE>EVENT_EDIT_ONLY</KYT_DE_DOCUMENT_TYPE>");

// Joins a callback object to a temporary history database and to two stored templates. Tests put
// notifications in through New, write answers straight into the row, and read the result back
// through Fill or through the bus.
class UserCallBackSkinTest : public kyttest::DirectoryFixture
{
protected:
    void SetUp() override
    {
        DirectoryFixture::SetUp();
        ASSERT_TRUE(FHistoryDir.isValid());
        // Opens the database for this user in the temporary directory; this has to happen before
        // its bridge is handed to the callback object below.
        FDB.OnUserChanged(FHistoryDir.path(), kSkinUser, false);
        FUCB = std::make_unique<TKYTUserCallBack>();
        FUCB->SetCurrentUserID(kSkinUser);
        FUCB->SetHistoryBridge(FDB.Bridge());
        Stored(14, 1, QStringLiteral("custom"), kCustomSkin);
        Stored(14, 2, QStringLiteral("edit only"), kEditOnlySkin);
    }
    void TearDown() override
    {
        // The handler of the ShowList test captures that test's locals by reference. They are gone
        // when TearDown runs, so the handler is dropped first.
        UCBViews().ShowList = nullptr;
        FUCB.reset();
        DirectoryFixture::TearDown();
    }
    // Makes catalogue 2 exist, which FillSkin needs. The cast gives null for an object of another
    // class, so the callers assert on the result.
    TCatalogUsers *Users() { return dynamic_cast<TCatalogUsers *>(FClient->EnsureExsistCatalog(2)); }
    // A notification received at aAdded (also its modification time while unanswered).
    void New(char aKey, const QString &aContent, Cardinal aAdded = kAdded, Cardinal aState = 3)
    {
        // The key letter doubles as the message number ('a' gives 97), so notifications with
        // different keys also differ in number.
        FUCB->ProcessShortMsg(7, static_cast<Cardinal>(aKey),
                              TKYTUserCallBack::BuildMessage(UCB_KIND_NEW, FUCB->UserGuid(), QByteArray(16, aKey), aState,
                                                             aContent),
                              0, 0, UCB_TYPE_KYT, aAdded);
    }
    void Answer(char aKey, const QString &aAnswer)
    {
        // The expected 1 is the number of rows changed. A failed ASSERT leaves this helper, not
        // the test that called it.
        ASSERT_EQ(FUCB->DBUpdate(QStringLiteral("UCB_ANSWER=?"), {aAnswer}, UCB_TYPE_KYT, QByteArray(16, aKey)), 1);
    }
    // FillSkin on the row of a key, read through a cursor as the list reads it.
    int Fill(char aKey, TTagAttribs &aValues, QString &aContent)
    {
        TBridgeSelect sel(FDB.Bridge());
        sel.Open(QStringLiteral("SELECT * FROM UCBMSG WHERE UCB_SID=?"), {UCBKeyText(QByteArray(16, aKey))});
        // EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value.
        EXPECT_FALSE(sel.Eof());
        return FUCB->FillSkin(sel, aValues, aContent);
    }

    // Members are destroyed in reverse order, so the database goes before the directory that holds
    // its file.
    QTemporaryDir FHistoryDir;
    THistoryDatabase FDB;
    std::unique_ptr<TKYTUserCallBack> FUCB;
};

// Converts through local time as the display does, so the expected text holds in whatever time
// zone the test runs. The argument is 64 bits wide because one case uses 5000000000, which does
// not fit in 32.
QString Friendly(Int64 aUTC)
{
    return DateTimeToFriendlyText(UTCUnixToLocalDateTime(aUTC), false);
}

} // namespace

TEST_F(UserCallBackSkinTest, WithoutUsersCatalogueNothingIsFilled)
{
    // The rest of the test depends on this: Users() has not been called, so there is no catalogue
    // to take a template from.
    ASSERT_EQ(UsersCatalog(), nullptr);
    New('a', QStringLiteral("<skin>EVENT_CUSTOM_DIALOG</skin>"));
    TTagAttribs values;
    values.AddAttr(QStringLiteral("kept"), QStringLiteral("1"));
    QString content = QStringLiteral("old");
    // With -1 the content is emptied but the bag keeps its entries, unlike the -10 cases below,
    // where the bag is cleared as well.
    EXPECT_EQ(Fill('a', values, content), -1);
    EXPECT_TRUE(content.isEmpty());
    EXPECT_EQ(values.GetValue(QStringLiteral("kept")), QStringLiteral("1"));
}

TEST_F(UserCallBackSkinTest, TemplatesAreChosenAndFilled)
{
    ASSERT_NE(Users(), nullptr);
    OnlineClient()->SetAppVersion(7);
    // Puts the version back even when an ASSERT leaves the test early, since the client object is
    // shared with other tests.
    kyttest::TScopeExit restore([] { OnlineClient()->SetAppVersion(1); });
    // Shows the order of sources: a=e1 comes from the template's own initvalues, b=c2 from the
    // notification over e2, and c=ans from the answer over both e3 and c3. The unknown __nosuch__
    // stays as written, and the edit section is gone from the result.
    const QString filled = QStringLiteral(
        "<KYT_DE_DOCUMENT_TYPE>EVENT_CUSTOM_DIALOG</KYT_DE_DOCUMENT_TYPE><p>s=3 v=1 a=e1 b=c2 c=ans note=%1 x=__nosuch__</p>"
        "<p>cv=7 sid=0</p><p>add=%2|mod=%3|start=%4|end=%5</p>");
    const struct
    {
        const char *Name;
        QString Content;
        QString Answer;
        int Result;
        QString Want; // with the four dates put in
    } cases[] = {
        {"yes/no shown with the custom dialog",
         QStringLiteral("<skin>EVENT_DIALOG_YESNO</skin><eventdatestart>1700100000</eventdatestart>"
                        "<eventdateend>5000000000</eventdateend><initvalues><b>c2</b><c>c3</c><note>a &amp; b</note></initvalues>"),
         QStringLiteral("<c>ans</c>"), 0,
         filled.arg(QStringLiteral("a &amp; b"), Friendly(kAdded), Friendly(kAdded + 60), Friendly(1700100000),
                    Friendly(5000000000))},
        {"markup in a value stays text",
         QStringLiteral("<skin>EVENT_CUSTOM_DIALOG</skin><initvalues><b>c2</b></initvalues>"),
         QStringLiteral("<c>ans</c><note>&lt;a href=&quot;x&quot;&gt;y&lt;/a&gt;</note>"), 0,
         filled.arg(QStringLiteral("&lt;a href=&quot;x&quot;&gt;y&lt;/a&gt;"), Friendly(kAdded), Friendly(kAdded + 60),
                    Friendly(0), Friendly(0))},
        {"a template that opens with its edit section", QStringLiteral("<skin>EVENT_EDIT_ONLY</skin>"), QString(), -10, QString()},
        {"a skin the catalogue does not hold", QStringLiteral("<skin>EVENT_NONE</skin>"), QString(), -10, QString()},
        {"no skin at all", QStringLiteral("<eventpriority>1</eventpriority>"), QString(), -10, QString()},
    };
    // Cases take the keys 'a', 'b', 'c' and so on, which gives each its own row; the check after
    // the loop relies on 'b' being the markup case.
    char key = 'a';
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        New(key, c.Content);
        if (!c.Answer.isEmpty())
            Answer(key, c.Answer);
        // The modification time a minute after arrival.
        ASSERT_EQ(FUCB->DBUpdate(QStringLiteral("UCB_DATEMOD=?"), {static_cast<qint64>(kAdded + 60)}, UCB_TYPE_KYT,
                                 QByteArray(16, key)),
                  1);
        // The old attribute and old content prove that FillSkin clears both, also when it ends
        // with -10.
        TTagAttribs values;
        values.AddAttr(QStringLiteral("stale"), QStringLiteral("1"));
        QString content = QStringLiteral("old");
        EXPECT_EQ(Fill(key, values, content), c.Result);
        EXPECT_EQ(content, c.Want);
        EXPECT_FALSE(values.GetIsAttrPresent(QStringLiteral("stale")));
        ++key;
    }
    // The bag keeps the values as they are, later sources over earlier ones.
    TTagAttribs values;
    QString content;
    ASSERT_EQ(Fill('b', values, content), 0);
    EXPECT_EQ(values.GetValue(QStringLiteral("a")), QStringLiteral("e1"));
    EXPECT_EQ(values.GetValue(QStringLiteral("b")), QStringLiteral("c2"));
    EXPECT_EQ(values.GetValue(QStringLiteral("c")), QStringLiteral("ans"));
    // The answer held this value escaped. The bag has it decoded, while the filled content above
    // has it escaped again, so it cannot turn into markup there.
    EXPECT_EQ(values.GetValue(QStringLiteral("note")), QStringLiteral("<a href=\"x\">y</a>"));
}

TEST_F(UserCallBackSkinTest, ShowListHandsTheViewEveryNotificationInOrderOfArrival)
{
    ASSERT_NE(Users(), nullptr);
    // Neither the insertion order (c, a, b) nor the key order matches the arrival times, so only
    // sorting by time gives the expected b, c, a.
    New('c', QStringLiteral("<skin>EVENT_NONE</skin>"), kAdded + 20);
    // The catalogue has no template of this name; as in the test above, the custom dialog's
    // template is used for it.
    New('a', QStringLiteral("<skin>EVENT_DIALOG_YESNO</skin>"), kAdded + 30);
    New('b', QStringLiteral("<skin>EVENT_CUSTOM_DIALOG</skin>"), kAdded + 10);
    Answer('a', QStringLiteral("<c>yes</c>"));

    std::vector<TUCBListEntry> shown;
    int calls = 0;
    UCBViews().ShowList = [&](const std::vector<TUCBListEntry> &aEntries) {
        ++calls;
        // Copied so that the checks can read the entries after the handler has returned.
        shown = aEntries;
    };
    QString url = QStringLiteral("showucblist");
    // The message carries a bare pointer to the text, so url has to stay alive during the call.
    // The count is checked at once, without waiting, because the list is shown before the call
    // returns.
    SendKYTMessage(RM_RUN_URL, reinterpret_cast<WPARAM>(url.utf16()), 0);
    ASSERT_EQ(calls, 1);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].Row.SID, UCBKeyText(QByteArray(16, 'b')));
    EXPECT_EQ(shown[1].Row.SID, UCBKeyText(QByteArray(16, 'c')));
    EXPECT_EQ(shown[2].Row.SID, UCBKeyText(QByteArray(16, 'a')));
    EXPECT_EQ(shown[0].Result, 0);
    // A notification whose skin is not found still takes its place in the list, with -10 and no
    // content.
    EXPECT_EQ(shown[1].Result, -10);
    EXPECT_TRUE(shown[1].Content.isEmpty());
    EXPECT_EQ(shown[2].Result, 0);
    EXPECT_TRUE(shown[2].Content.contains(QLatin1String("c=yes")));
    EXPECT_EQ(shown[2].Values.GetValue(QStringLiteral("c")), QStringLiteral("yes"));

    // Other addresses and a message with lParam set are not the list.
    QString other = QStringLiteral("showsomething");
    SendKYTMessage(RM_RUN_URL, reinterpret_cast<WPARAM>(other.utf16()), 0);
    SendKYTMessage(RM_RUN_URL, reinterpret_cast<WPARAM>(url.utf16()), 1);
    EXPECT_EQ(calls, 1);
}
