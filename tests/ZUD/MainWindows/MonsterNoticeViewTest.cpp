// The notice feed of a channel over a real history database: the cut at a word break, the
// page size, the cards' texts (plain, news, repost, reply, deleted, edited), the own notice
// confirmed in place, and the read state (a notice read, a channel read elsewhere).
#include "ZUD/Catalog/CatalogServices.h"
#include "tools/darvostubs/DarvoStubNaviData.h"
#include "ZUD/Catalog/NoticeEditorLink.h"
#include "ZUD/MainWindows/MonsterNoticeView.h"

#include "SDK/AppTime.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/KYTHandler.h"
#include "SDK/RichView/RFLikeDropUpMenu.h"
#include "ZUD/UIServices/FormDropDown.h"
#include "platform/DateTime.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "tests/support/FeatureActionsWatch.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Insert writes these two values into FORUM_ID and FORUM_CAT_ID, and the fixture's Channel carries
// the same pair. They have to agree for the feed opened on Channel to show the inserted rows.
constexpr Integer kNvChannel = 77;
constexpr Integer kNvChannelCat = 4;
// The history database is opened for this user. Data.Me, the Me1001 element and every row inserted
// with Sender 1001 use the same number, and that is what makes such a row the user's own notice.
constexpr Cardinal kNvUser = 1001;
// A fixed start in Unix seconds. Tests that do not look at displayed times date their rows from
// it, so their order and read bounds do not depend on the day of the run.
constexpr Cardinal kNvBase = 1781000000;

// A catalog element with no parent that answers from its own fields. Tests compare elements by
// address, so each one must stay where it is while a view or a posted message refers to it.
class TNvElement : public TBaseElement
{
public:
    TNvElement(Integer aID, Integer aCat, QString aName) : TBaseElement(nullptr, aID), FCat(aCat), FOwnID(aID), FName(std::move(aName)) {}
    // The category goes out first and the element's own id second, so Channel answers 4 and 77.
    void get2ID(Integer &id1, Integer &id2) const override
    {
        id1 = FCat;
        id2 = FOwnID;
    }
    QString GetViewName() const override { return FName; }

private:
    Integer FCat, FOwnID;
    QString FName;
};

// The boards feature as the feed sees it: a content "news|title|text" or "repost|title|text"
// is a sourced card, anything else a plain notice of its sender.
struct TNvData : public kytstub::TQuietNaviData
{
    bool ParseNotice(Integer aSenderID, const QString &aContent, TDarvoNoticeInfo &aInfo) const override
    {
        // The result starts from defaults, so a Reposter or Title left by an earlier parse into
        // the same object cannot leak into a plain notice.
        aInfo = TDarvoNoticeInfo();
        // Senders 1002 and 1001 map to Anna and Me1001, and any other id falls to Boris. The cast
        // is needed because the method is const while the info holds non-const pointers to these
        // members.
        aInfo.Author = const_cast<TNvElement *>(aSenderID == 1002 ? &Anna : aSenderID == 1001 ? &Me1001 : &Boris);
        // A sourced card needs exactly three parts. "news|T|x" becomes a card with title T and
        // text x, while "news|T|x|y" splits into four and is shown whole as plain text.
        const QStringList parts = aContent.split(QLatin1Char('|'));
        if (parts.size() == 3 && (parts[0] == QStringLiteral("news") || parts[0] == QStringLiteral("repost"))) {
            aInfo.ContentType = parts[0] == QStringLiteral("news") ? 1 : 2;
            aInfo.Title = parts[1];
            aInfo.Text = parts[2];
            aInfo.SpecialUrl = QStringLiteral("https://example.org/n/1");
            aInfo.CommentsClosed = false;
            // The reposter is Boris whoever sent the row. A repost from the default sender 1002
            // therefore has Anna as author and Boris as reposter, two different people a test can
            // tell apart.
            if (aInfo.ContentType == 2)
                aInfo.Reposter = const_cast<TNvElement *>(&Boris);
        } else {
            aInfo.Text = aContent;
        }
        return true;
    }
    Integer MarkNoticeRead(TBaseElement *aChannel, Cardinal aDate, Integer aNumID, Integer aSerID) const override
    {
        // The ids arrive as number then series but are kept as series then number, the order the
        // expectations use. The list is mutable because the interface method is const.
        Reads.push_back({aSerID, aNumID});
        (void)aChannel, (void)aDate;
        return Marked;
    }
    bool NoticeActions(TBaseElement *, bool, unsigned &aActions) const override
    {
        // While Known is false the rights mask is cleared as well, so a caller that ignores the
        // return value still gets no rights.
        aActions = Known ? Actions : 0;
        return Known;
    }
    std::vector<Integer> NoticeMaintainerIDs() const override { return Maintainers; }
    bool NoticePreviewAllowed() const override { return Preview; }
    Integer SignedInUserID() const override { return Me; }
    bool DeleteNotice(HWND, Integer aSerID, Integer aNumID, TBaseElement *, QString &aError) const override
    {
        // The request is recorded before the outcome is decided, so a refused deletion is listed
        // too. Nothing is removed from the database here, and the row stays in the feed's table
        // after a successful answer.
        Deleted.push_back({aSerID, aNumID});
        aError = DeleteError;
        return DeleteError.isEmpty();
    }
    unsigned Actions = 0;
    bool Known = true;
    // Off by default, so a test has to switch the preview on itself. These fields are read at each
    // call, and changing one sends the view no notification.
    bool Preview = false;
    std::vector<Integer> Maintainers;
    Integer Me = 1001;
    QString DeleteError;
    mutable std::vector<std::pair<Integer, Integer>> Deleted;
    TNvElement Anna{1002, 2, QStringLiteral("Анна")};
    TNvElement Boris{1003, 2, QStringLiteral("Борис")};
    TNvElement Me1001{1001, 2, QStringLiteral("Я")};
    Integer Marked = 1;
    mutable std::vector<std::pair<Integer, Integer>> Reads;
};

struct TNoticeFixture : ::testing::Test
{
    // One fixed monitor of 1200 by 900 keeps positions and sizes independent of the machine that
    // runs the test.
    kyttest::TScopedScreen Screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1200, 900), 96, true)}};
    // Declared before Db because members are destroyed in reverse order: the database object goes
    // first, and only then is the directory holding its files removed.
    QTemporaryDir Dir;
    THistoryDatabase Db;
    TNvElement Channel{kNvChannel, kNvChannelCat, QStringLiteral("Канал")};
    // Nav is built over Data.Held(), and notices point at the people inside Data, so Data has to
    // outlive both Nav and the view.
    TNvData Data;
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    std::unique_ptr<TDarvoNavigation> Nav;
    // Borrowed from the navigation's sub-state, not owned. It is null until Open has run, which
    // the page size test uses to tell its first round from the later ones.
    TMonsterNoticeView *View = nullptr;
    // The source of increment numbers. Each Insert takes one, and a test that updates a row takes
    // the next for the operation increment, so a later change has a higher number than all the
    // rows before it.
    qint64 NextInc = 1;

    void SetUp() override
    {
        ASSERT_TRUE(Db.OnUserChanged(Dir.path(), kNvUser, false));
        Form->SetBounds(0, 0, 700, 500);
        Nav = std::make_unique<TDarvoNavigation>(Form.get(), TDarvoNavigation::dnvMainWindow, false, nullptr, Data.Held());
    }
    void TearDown() override
    {
        // The navigation was constructed on the form, so it is released while the form still
        // exists.
        Nav.reset();
        Form.reset();
    }
    // Opens the channel's feed as the main window does for a feed element.
    void Open()
    {
        TDarvoSubState *sub = Nav->DarvoSubStateView();
        // The element and the sub-state kind are set inside one update bracket, and the view is
        // asked for only after the bracket has closed, when both are in place.
        sub->BeginMonsterUpdate();
        Nav->SetSelectedElement(&Channel);
        sub->SetSubStateKind(bsskLines);
        sub->EndMonsterUpdate();
        View = dynamic_cast<TMonsterNoticeView *>(sub->CreatedView(bsskLines));
        ASSERT_NE(View, nullptr);
        // The bridge must be set before ADOSelectAll below, so that the rows are read from this
        // fixture's database.
        View->Bridge = Db.Bridge();
        // Activity and idle time get constant answers. What the view derives from them then does
        // not change with the focus or the input on the desktop running the test.
        View->Env.FormActive = [](const TRFControlZUD *) { return false; };
        View->Env.IdleMs = [] { return UInt64(0); };
        Form->Show();
        View->ADOSelectAll();
        kyttest::Pump();
    }
    // The defaults describe another person's notice that is sent and already read. Tests name only
    // what differs, and designated initializers must follow the order of the members here.
    struct TRow
    {
        Integer Ser = 0, Num = 0;
        Cardinal Date = 0;
        QString Content;
        Integer Sender = 1002, Status = 2, Flag = 3, Priority = 0;
        // Zero means never modified: Insert then stores Date in MSG_DATE_MOD as well. A different
        // value makes the card show an edit or, with status 5, a deletion time.
        Cardinal DateMod = 0;
        Integer ParentSer = 0, ParentNum = 0;
    };
    void Insert(const TRow &r)
    {
        // A new row gets the same number as its increment and its operation increment. The first
        // is its lasting key; the second moves on when a test changes the row.
        const qint64 inc = NextInc++;
        // Sixteen values are bound by position, so their order must follow the column list. The
        // lifetime, error text, root ids and web material id are literals in the statement and
        // take no value.
        ASSERT_TRUE(Db.Bridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_DATE_MOD, MSG_TTL, "
                           "MSG_STATUS, MSG_ERROR_STR, MSG_PRIORITY, MSG_FLAG_NEW, SENDER_ID, PARENT_SERID, "
                           "PARENT_NUMID, MSG_SEBJECT, MSG_CONTENT, FORUM_ID, ROOT_SERID, ROOT_NUMID, INCREMENT_ID, "
                           "OPERATION_INCREMENT_ID, FORUM_CAT_ID, WEB_MATERIAL_ID) "
                           "VALUES (?,?,?,?,0,?,'',?,?,?,?,?,?,?,?,0,0,?,?,?,0)"),
            QString(),
            {r.Ser, r.Num, static_cast<qint64>(r.Date), static_cast<qint64>(r.DateMod ? r.DateMod : r.Date), r.Status,
             r.Priority, r.Flag, r.Sender, r.ParentSer, r.ParentNum, QString(), r.Content, kNvChannel, inc, inc,
             kNvChannelCat}))
            << Db.Bridge()->LastError().toStdString();
    }
    void Announce()
    {
        // Tells the view that the stored rows have changed. After a direct Insert or UPDATE the
        // open feed is brought up to date through this message, without a new ADOSelectAll.
        TMessage m{3040, 0, 0, 0};
        View->OnKYTMessage(nullptr, m);
    }
    // Walks the two levels of the feed: the top items that are date groups, then the notices
    // inside each. Anything else on either level is skipped. The result is in display order, which
    // tests index by, and holds borrowed pointers, so comparing them across calls shows whether a
    // notice was kept or rebuilt.
    std::vector<TRFNotice *> Notices() const
    {
        std::vector<TRFNotice *> r;
        for (Integer i = 0; i < View->Items()->Count(); ++i)
            if (auto *d = dynamic_cast<TRFIOneDateItems *>(View->Items()->GetItemByIndex(i)))
                for (Integer j = 0; j < d->Count(); ++j)
                    if (auto *g = dynamic_cast<TRFNotice *>(d->GetItemByIndex(j)))
                        r.push_back(g);
        return r;
    }
    // Looks only at the notice's direct items, which is where the expand link stands when the text
    // was cut.
    static bool HasExpand(TRFNotice *aNotice)
    {
        for (Integer i = 0; i < aNotice->Count(); ++i)
            if (aNotice->GetItemByIndex(i)->UrlID() == MONSTER_LINK_EXPAND)
                return true;
        return false;
    }
};

} // namespace

// Expected is the text after the call, and Cut is the returned flag. The two are separate because
// the text can change, by losing trailing spaces or line feeds, without being cut.
struct TShortenCase
{
    QString Text;
    Integer Limit;
    QString Expected;
    bool Cut;
};

TEST(NoticeShortenTest, ShortenAtWordBreak)
{
    const QString a400 = QString(400, QLatin1Char('a'));
    // The limit is where the search for a break begins, not a maximum length. With limit 5,
    // "0123456789 abc" runs on to the space at index 10, keeps ten characters and gets "...". A
    // comma or an opening bracket is a break too, a line feed is dropped and a carriage return
    // becomes a space. With no break after the limit, as in 450 letters x, the text stays whole.
    const TShortenCase cases[] = {
        {QStringLiteral("short  "), 400, QStringLiteral("short"), false},
        {a400 + QStringLiteral("bbb ") + QString(46, QLatin1Char('c')), 400, a400 + QStringLiteral("bbb..."), true},
        {QString(450, QLatin1Char('x')), 400, QString(450, QLatin1Char('x')), false},
        {QStringLiteral("ab\ncd\r") + QString(400, QLatin1Char('e')) + QStringLiteral(",tail"), 400,
         QStringLiteral("abcd ") + QString(400, QLatin1Char('e')) + QStringLiteral("..."), true},
        {a400 + QStringLiteral("[b]x"), 400, a400 + QStringLiteral("..."), true},
        // the last character is not a break: the text stays whole
        {a400 + QStringLiteral("x "), 400, a400 + QStringLiteral("x"), false},
        {QStringLiteral("0123456789 abc"), 5, QStringLiteral("0123456789..."), true},
    };
    for (const TShortenCase &c : cases) {
        // The function edits its argument in place, so each case works on a copy and c.Text
        // remains available for the failure message.
        QString text = c.Text;
        EXPECT_EQ(ShortenAtWordBreak(text, c.Limit), c.Cut) << c.Text.left(30).toStdString();
        EXPECT_EQ(text, c.Expected) << c.Text.left(30).toStdString();
    }
}

TEST(NoticeShortenTest, AttachmentBlockIsLeftOut)
{
    EXPECT_EQ(NoticeTextWithoutAttachment(QStringLiteral("a[attachment]x[/attachment]b")), QStringLiteral("ab"));
    // Without a closing tag there is no block to remove, and the text comes back unchanged,
    // opening tag included.
    EXPECT_EQ(NoticeTextWithoutAttachment(QStringLiteral("a[attachment]x")), QStringLiteral("a[attachment]x"));
}

TEST_F(TNoticeFixture, APageHoldsSixtyAndItsBoundaryRow)
{
    // 61 rows fit exactly as sixty plus the boundary one, 70 are cut down to the same 61, and 12
    // are fewer than a page and all appear.
    const struct { int Rows, Shown; } cases[] = {{61, 61}, {70, 61}, {12, 12}};
    for (const auto &c : cases) {
        // All rounds share one database, so the table is emptied first; otherwise the 61 rows of
        // the first round would add to the 70 of the second.
        ASSERT_TRUE(Db.Bridge()->ExecuteSQL(QStringLiteral("DELETE FROM FORUM_MESGLIST")));
        for (int i = 0; i < c.Rows; ++i)
            Insert({.Ser = 1, .Num = 100 + i, .Date = kNvBase + static_cast<Cardinal>(i) * 60, .Content = QStringLiteral("n")});
        // Only the first round opens the feed. Later rounds reload the same view, which also
        // checks that a reload replaces the earlier notices instead of adding to them.
        if (!View)
            Open();
        else
            View->ADOSelectAll();
        EXPECT_EQ(static_cast<int>(Notices().size()), c.Shown) << c.Rows;
    }
}

TEST_F(TNoticeFixture, CardsShowTheirParts)
{
    // The clock stands still: the cards' friendly times and the expected ones are read on
    // the same day.
    const kyttest::TScopeExit restore([] { SetNowOverride(nullptr); });
    // The guard above is set up before the clock is replaced, so a failed assertion that leaves
    // the test early still restores the real clock for the tests that follow.
    SetNowOverride([] { return EncodeDate(2026, 5, 12) + EncodeTime(15, 0, 0, 0); });
    const Cardinal now = static_cast<Cardinal>(GetUTCUnixNow());
    // 400 letters, a space and 49 more make 450 characters. The break falls at index 400, so the
    // card shows the 400 letters a with "..." and none of the letters b.
    const QString longText = QString(400, QLatin1Char('a')) + QStringLiteral(" ") + QString(49, QLatin1Char('b'));
    // The dates rise with the numbers, so the notice with Num k stands at index k - 1 in the
    // checks below.
    Insert({.Ser = 1, .Num = 1, .Date = now - 600, .Content = QStringLiteral("Обычное сообщение")});
    Insert({.Ser = 1, .Num = 2, .Date = now - 500, .Content = QStringLiteral("news|Заголовок новости|Текст новости")});
    Insert({.Ser = 1, .Num = 3, .Date = now - 400, .Content = QStringLiteral("repost|Чужая новость|Текст репоста")});
    // The parent ids name the first row. The reply card is expected to quote that notice's author
    // and text above its own text.
    Insert({.Ser = 1, .Num = 4, .Date = now - 300, .Content = QStringLiteral("Ответ на сообщение"), .Sender = 1003,
            .ParentSer = 1, .ParentNum = 1});
    // Status 5 marks the row as deleted. The card is checked for the deletion time, which comes
    // from MSG_DATE_MOD (now - 100) and not from the sending date (now - 200).
    Insert({.Ser = 1, .Num = 5, .Date = now - 200, .Content = QStringLiteral("Было"), .Status = 5, .DateMod = now - 100});
    // The status stays at its default here; a modification date later than the sending date is
    // enough for the "edited" line.
    Insert({.Ser = 1, .Num = 6, .Date = now - 150, .Content = QStringLiteral("Правка"), .DateMod = now - 50});
    Insert({.Ser = 1, .Num = 7, .Date = now - 40, .Content = longText});
    Open();
    const std::vector<TRFNotice *> n = Notices();
    ASSERT_EQ(n.size(), 7u);
    // Each string in Has must occur somewhere in the card's text. The order of the parts and any
    // extra text are left unchecked.
    const struct { int Index; Integer Type; std::vector<QString> Has; } cases[] = {
        {0, 0, {QStringLiteral("@Анна"), QStringLiteral("Обычное сообщение")}},
        {1, 1, {QStringLiteral("Заголовок новости"), QStringLiteral("Текст новости"), QStringLiteral("Комментарии")}},
        {2, 2, {QStringLiteral("Чужая новость"), QStringLiteral("Текст репоста")}},
        {3, 0, {QStringLiteral("@Борис"), QStringLiteral("> Анна"), QStringLiteral("> Обычное сообщение"),
                QStringLiteral("Ответ на сообщение")}},
        {4, 0, {QStringLiteral("удалено ") + NoticeFriendlyDateTime(now - 100)}},
        {5, 0, {QStringLiteral("Последний раз редактировалось ") + NoticeFriendlyDateTime(now - 50)}},
        {6, 0, {QString(400, QLatin1Char('a')) + QStringLiteral("...")}},
    };
    for (const auto &c : cases) {
        const QString text = n[c.Index]->GetText();
        EXPECT_EQ(n[c.Index]->FNoticeContentType, c.Type) << c.Index;
        for (const QString &part : c.Has)
            EXPECT_TRUE(text.contains(part)) << c.Index << ": " << text.toStdString();
    }
    EXPECT_EQ(n[2]->reposterElement, &Data.Boris);
    EXPECT_EQ(n[1]->reposterElement, nullptr);
    EXPECT_FALSE(n[6]->GetText().contains(QStringLiteral("bbb")));
    EXPECT_TRUE(HasExpand(n[6]));
    EXPECT_FALSE(HasExpand(n[0]));

    // The expand picture shows the whole text in place.
    TRFItem *expand = nullptr;
    for (Integer i = 0; i < n[6]->Count(); ++i)
        if (n[6]->GetItemByIndex(i)->UrlID() == MONSTER_LINK_EXPAND)
            expand = n[6]->GetItemByIndex(i);
    ASSERT_NE(expand, nullptr);
    // The link is followed directly, without a mouse click. Afterwards the notice holds no expand
    // item any more, so the expand pointer must not be used again.
    View->DoLinkClick(expand);
    ASSERT_EQ(Notices().size(), 7u);
    // The same object at the same index shows that the notice was refilled in place and the feed
    // was not rebuilt.
    EXPECT_EQ(Notices()[6], n[6]);
    EXPECT_TRUE(n[6]->GetText().contains(QString(49, QLatin1Char('b'))));
    EXPECT_FALSE(HasExpand(n[6]));
}

TEST_F(TNoticeFixture, OwnNoticeIsPendingThenConfirmedInPlace)
{
    const Cardinal now = static_cast<Cardinal>(QDateTime::currentSecsSinceEpoch());
    Insert({.Ser = 1, .Num = 1, .Date = now - 600, .Content = QStringLiteral("первое")});
    Open();
    // A notice just written on this device: both server ids are zero and the status is 1, not yet
    // confirmed.
    Insert({.Ser = 0, .Num = 0, .Date = now, .Content = QStringLiteral("моё"), .Sender = 1001, .Status = 1});
    // Insert has already moved the counter on. The first row took 1 and this one 2, so NextInc is
    // 3 and localInc is 2.
    const qint64 localInc = NextInc - 1;
    Announce();
    ASSERT_EQ(Notices().size(), 2u);
    TRFNotice *own = Notices()[1];
    EXPECT_EQ(own->SerID(), 0);
    // With series 0 the notice is known by its increment number instead of the stored MSG_NUMID of
    // zero. This is the link by which the confirmed row finds its card later.
    EXPECT_EQ(own->NumID(), localInc);
    ASSERT_NE(own->FDateStatus, nullptr);
    EXPECT_EQ(own->FDateStatus->SerStatus(), 101);

    // The server's ids reach the stored row (same increment, a new operation increment).
    const qint64 op = NextInc++;
    // The row is found by its increment because the update replaces the series and number
    // themselves.
    ASSERT_TRUE(Db.Bridge()->ExecuteSQL(
        QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_SERID=9, MSG_NUMID=55, MSG_STATUS=2, OPERATION_INCREMENT_ID=? "
                       "WHERE INCREMENT_ID=?"),
        QString(), {op, localInc}));
    Announce();
    ASSERT_EQ(Notices().size(), 2u);
    // The card must be the same object, now with the server's ids 9 and 55. A second card for the
    // confirmed row would also break the count of two above.
    EXPECT_EQ(Notices()[1], own);
    EXPECT_EQ(own->SerID(), 9);
    EXPECT_EQ(own->NumID(), 55);
    EXPECT_EQ(own->FDateStatus->SerStatus(), -10);
}

TEST_F(TNoticeFixture, ReadStateReachesTheBoardsAndTheOtherDevicesTime)
{
    // Flag 1 stores the notice as unread, unlike the fixture's default of 3.
    Insert({.Ser = 1, .Num = 1, .Date = kNvBase, .Content = QStringLiteral("a"), .Flag = 1});
    Insert({.Ser = 1, .Num = 2, .Date = kNvBase + 60, .Content = QStringLiteral("b"), .Flag = 1});
    Insert({.Ser = 1, .Num = 3, .Date = kNvBase + 120, .Content = QStringLiteral("c"), .Flag = 1});
    Open();
    ASSERT_EQ(View->UnreadCount(), 3);
    std::vector<TRFNotice *> n = Notices();
    ASSERT_EQ(n.size(), 3u);
    for (TRFNotice *x : n)
        EXPECT_TRUE(x->GetUnreaded());

    // A notice read in the view is reported with its ids.
    View->MarkItemRead(n[0]);
    EXPECT_FALSE(n[0]->GetUnreaded());
    ASSERT_EQ(Data.Reads.size(), 1u);
    EXPECT_EQ(Data.Reads[0], std::make_pair(1, 1));
    EXPECT_EQ(View->UnreadCount(), 2);

    // Another device read the channel up to the second notice: that one is read, not the third,
    // and nothing is reported back.
    TMessage m{3041, reinterpret_cast<WPARAM>(&Channel), static_cast<LPARAM>(kNvBase + 60), 0};
    View->OnKYTMessage(nullptr, m);
    EXPECT_FALSE(n[1]->GetUnreaded());
    EXPECT_FALSE(n[1]->GetBgShown());
    EXPECT_TRUE(n[2]->GetUnreaded());
    EXPECT_EQ(View->UnreadCount(), 1);
    EXPECT_EQ(Data.Reads.size(), 1u);

    // Another channel's time changes nothing.
    TNvElement other{kNvChannel + 1, kNvChannelCat, QStringLiteral("Другой")};
    TMessage m2{3041, reinterpret_cast<WPARAM>(&other), static_cast<LPARAM>(kNvBase + 600), 0};
    View->OnKYTMessage(nullptr, m2);
    EXPECT_TRUE(n[2]->GetUnreaded());

    // Read in another view of the channel: read here too, without a report.
    View->SetReadByOtherControl(1, 3, kNvBase + 120);
    EXPECT_FALSE(n[2]->GetUnreaded());
    EXPECT_EQ(View->UnreadCount(), 0);
}

TEST(NoticeMenuTest, RightsDriveTheItems)
{
    // The first row grants everything except a notice and must give nothing. An own notice can be
    // edited and deleted without any right, a moderator or maintainer may delete but not edit
    // another's, and a reply needs dnaNewMsg and a plain notice.
    const struct { bool IsNotice, Own; unsigned Actions; bool Maintainer; Integer Type; bool Reply, Edit, Delete; } cases[] = {
        {false, false, 15, true, 0, false, false, false},
        {true, true, 0, false, 0, false, true, true},
        {true, false, 0, false, 0, false, false, false},
        {true, false, dnaNewMsg, false, 0, true, false, false},
        {true, false, dnaNewMsg, false, 1, false, false, false}, // no reply to news
        {true, false, dnaNewMsg, false, 2, false, false, false},
        {true, false, dnaHasModerRights, false, 0, false, false, true},
        {true, false, 0, true, 0, false, false, true},
    };
    for (const auto &c : cases) {
        const TNoticeMenuState st = NoticeMenuStateOf(c.IsNotice, c.Own, c.Actions, c.Maintainer, c.Type);
        EXPECT_EQ(st.Reply, c.Reply);
        EXPECT_EQ(st.Edit, c.Edit);
        EXPECT_EQ(st.Delete, c.Delete);
    }
}

TEST_F(TNoticeFixture, PopupFollowsTheClickedNoticeAndDeletesThroughTheRoad)
{
    Insert({.Ser = 1, .Num = 1, .Date = kNvBase, .Content = QStringLiteral("чужое")});
    Insert({.Ser = 1, .Num = 2, .Date = kNvBase + 60, .Content = QStringLiteral("моё"), .Sender = 1001});
    Open();
    const std::vector<TRFNotice *> n = Notices();
    ASSERT_EQ(n.size(), 2u);
    TExPopupMenu *menu = View->PopupMenuNotice();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(n[0]->GetPopupMenu(n[0]), menu);
    // A caption of "-" is the separator line. It counts as an item, so the menu holds four.
    const QStringList captions = {QStringLiteral("Ответить"), QStringLiteral("-"), QStringLiteral("Редактировать"),
                                  QStringLiteral("Удалить")};
    ASSERT_EQ(menu->Items()->Count(), captions.size());
    for (int i = 0; i < captions.size(); ++i)
        EXPECT_EQ(menu->Items()->Items(i)->Caption(), captions[i]);

    // The menu as a right click on a notice's text opens it.
    const auto open = [&](TRFNotice *aNotice) {
        // Two positions past the notice's start lies inside its text. The rectangle is in the
        // feed's own coordinates, so the scroll offset is subtracted for the widget: a row from
        // 700 to 720 with ScrollY 300 is clicked at 410.
        const TRect r = View->Items()->GetCursorExtent(aNotice->ByteStart() + 2);
        QTest::mouseClick(View->Widget(), Qt::RightButton, {}, QPoint(r.Left + 1, (r.Top + r.Bottom) / 2 - View->ScrollY()));
        return kyttest::WaitUntil([&] { return menu->Tracking(); });
    };
    const auto close = [&] {
        // The key goes to the form's window, and the menu is expected to close on it.
        QTest::keyClick(Form->Widget()->windowHandle(), Qt::Key_Escape);
        return kyttest::WaitUntil([&] { return !menu->Tracking(); });
    };
    // The rights are granted after the feed was opened and no message is sent, so the menu has to
    // ask for them when it opens.
    Data.Actions = dnaNewMsg;
    ASSERT_TRUE(open(n[0]));
    EXPECT_EQ(View->LastActivePopupMsgItems(), n[0]);
    EXPECT_TRUE(View->MiReplyToNotice()->Enabled());
    EXPECT_FALSE(View->MiEditMyNotice()->Enabled());
    EXPECT_FALSE(View->MiDeleteMyNotice()->Enabled());
    ASSERT_TRUE(close());

    // "Удалить" clicked in the menu of the own notice hands its deletion to the road.
    ASSERT_TRUE(open(n[1]));
    EXPECT_EQ(View->LastActivePopupMsgItems(), n[1]);
    EXPECT_TRUE(View->MiEditMyNotice()->Enabled());
    ASSERT_TRUE(View->MiDeleteMyNotice()->Enabled());
    TPopupMenuWindow *w = menu->Window();
    ASSERT_NE(w, nullptr);
    // The menu item is turned into its row and the row into a rectangle of the popup's window, so
    // the click lands on the deletion item wherever it stands.
    const TRect row = w->RowRect(w->RowOf(View->MiDeleteMyNotice()));
    QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint((row.Left + row.Right) / 2, (row.Top + row.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !Data.Deleted.empty(); }));
    ASSERT_EQ(Data.Deleted.size(), 1u);
    EXPECT_EQ(Data.Deleted[0], std::make_pair(1, 2));

    // A maintainer named by the setting may delete another's notice.
    Data.Maintainers = {1001};
    // The previous menu must have ended first; otherwise the wait inside open would succeed on the
    // old menu before the new one is up.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !menu->Tracking(); }));
    ASSERT_TRUE(open(n[0]));
    EXPECT_TRUE(View->MiDeleteMyNotice()->Enabled());
    EXPECT_FALSE(View->MiEditMyNotice()->Enabled());
    ASSERT_TRUE(close());
}

// "Редактировать" in the menu of the user's own notice opens the notice editor on it by its
// server ids.
TEST_F(TNoticeFixture, EditingTheOwnNoticeOpensTheNoticeEditorByItsServerIds)
{
    kyttest::TScopedServices<TCatalogServices> catalog;
    std::vector<std::pair<Cardinal, Cardinal>> edited;
    TNoticeEditorHooks hooks;
    // The hook stands in for the real editor and only records the ids it is asked to open. It
    // holds a reference to the local list.
    hooks.EditBySrvID = [&edited](Cardinal aSerID, Cardinal aNumID) { edited.emplace_back(aSerID, aNumID); };
    RegisterNoticeEditor(hooks);
    Insert({.Ser = 1, .Num = 2, .Date = kNvBase + 60, .Content = QStringLiteral("моё"), .Sender = 1001});
    Open();
    const std::vector<TRFNotice *> n = Notices();
    ASSERT_EQ(n.size(), 1u);
    TExPopupMenu *menu = View->PopupMenuNotice();
    const TRect r = View->Items()->GetCursorExtent(n[0]->ByteStart() + 2);
    QTest::mouseClick(View->Widget(), Qt::RightButton, {}, QPoint(r.Left + 1, (r.Top + r.Bottom) / 2 - View->ScrollY()));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return menu->Tracking(); }));
    ASSERT_TRUE(View->MiEditMyNotice()->Enabled());
    TPopupMenuWindow *w = menu->Window();
    ASSERT_NE(w, nullptr);
    const TRect row = w->RowRect(w->RowOf(View->MiEditMyNotice()));
    QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint((row.Left + row.Right) / 2, (row.Top + row.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !edited.empty(); }));
    EXPECT_EQ(edited, (std::vector<std::pair<Cardinal, Cardinal>>{{1u, 2u}}));
    // Empty hooks replace the recording one, which refers to a local variable that ends with this
    // test.
    RegisterNoticeEditor(TNoticeEditorHooks());
}

TEST_F(TNoticeFixture, RightsDriveTheNewNoticeButton)
{
    QStringList shown;
    // The feed opens before the channel's rights are known, so the first case covers a button that
    // has never been allowed.
    Data.Known = false;
    Open();
    View->OnUserMessage = [&](const QString &aText) { shown << aText; };
    ASSERT_NE(View->btnNewMessage(), nullptr);
    // Moderator rights alone do not allow writing; the right to a plain notice or to news each
    // enables the button by itself.
    const struct { bool Known; unsigned Actions; bool Enabled; } cases[] = {
        {false, 0, false},
        {true, 0, false},
        {true, dnaHasModerRights, false},
        {true, dnaNewMsg, true},
        {true, dnaNewNews, true},
    };
    for (const auto &c : cases) {
        Data.Known = c.Known;
        Data.Actions = c.Actions;
        // Changing Data tells the view nothing, so this message, naming the channel, makes it look
        // at the rights again before the button is checked.
        TMessage m{RM_ELEMENT_EXPROPERTY_CHANGED, reinterpret_cast<WPARAM>(&Channel), 6, 0};
        View->OnKYTMessage(nullptr, m);
        EXPECT_EQ(View->btnNewMessage()->Enabled(), c.Enabled) << c.Actions;
        EXPECT_EQ(View->checkCanSendMessage(false), c.Enabled) << c.Actions;
    }
    Data.Actions = 0;
    EXPECT_FALSE(View->checkCanSendMessage(true));
    // Exactly one message is expected in total. This also proves that the five calls with false in
    // the loop above reported nothing to the user.
    EXPECT_EQ(shown, QStringList{QStringLiteral("Нет доступных действий")});
}

namespace {

// Finds a visible drop-down form among the application's forms, or null when none is shown. Hidden
// forms are passed over, so it also serves to wait until the menu has disappeared.
TFormDropDown *OpenDropUp()
{
    for (TCustomForm *f : ::Screen().Forms())
        if (auto *d = dynamic_cast<TFormDropDown *>(f); d && d->Visible())
            return d;
    return nullptr;
}

// A null form gives null, since the loop condition tests it first. Only the form's direct controls
// are searched.
TRFLikeDropUpMenu *MenuOf(TFormDropDown *aForm)
{
    for (Integer i = 0; aForm && i < aForm->ControlCount(); ++i)
        if (auto *m = dynamic_cast<TRFLikeDropUpMenu *>(aForm->Controls(i)))
            return m;
    return nullptr;
}

} // namespace

TEST_F(TNoticeFixture, ACtrlClickOnTheNewNoticeButtonChoosesTheKindFromTheRights)
{
    // Two permitted kinds are needed for a choice; with a single one the later part of the test
    // expects no menu.
    Data.Actions = dnaNewMsg | dnaNewNews;
    Open();
    TWTSpeedButton *button = View->btnNewMessage();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return button->Visible() && button->Enabled(); }));
    std::vector<std::pair<WPARAM, LPARAM>> runs;
    kyttest::TFeatureActionsWatch bus([&](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_RUN_ACTION_WITH_ELEMENT)
            runs.emplace_back(aMsg.WParam, aMsg.LParam);
    });
    // A speed button is drawn by its parent, which takes the mouse.
    QWidget *host = button->Parent()->Widget();
    // The button's position is relative to its parent, which is the widget clicked, so Left and
    // Top are added to half the size.
    const QPoint centre(button->Left() + button->Width() / 2, button->Top() + button->Height() / 2);
    QTest::mouseClick(host, Qt::LeftButton, Qt::ControlModifier, centre);
    TFormDropDown *drop = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return (drop = OpenDropUp()) != nullptr; }));
    // The guarded pointer turns null when the window is destroyed. It can still be tested after
    // the form is gone, which the plain drop pointer cannot.
    const QPointer<QWidget> dropWindow(drop->Widget());
    TRFLikeDropUpMenu *menu = MenuOf(drop);
    ASSERT_NE(menu, nullptr);
    // "Новость" above "Сообщение", then the tab row.
    std::vector<QString> rows;
    // The positive tag picks out the buttons that stand for a kind and leaves the tab row aside.
    for (Integer i = 0; i < menu->Items()->Count(); ++i)
        if (auto *b = dynamic_cast<TRFIButton *>(menu->Items()->GetItemByIndex(i)); b && b->IntTag() > 0)
            rows.push_back(b->Caption());
    EXPECT_EQ(rows, (std::vector<QString>{QStringLiteral("Новость"), QStringLiteral("Сообщение")}));
    // Choosing the news asks for the channel's news page.
    TRFItem *news = menu->Items()->GetItemByIndex(0);
    const TRect r = news->ItemRect(true);
    const QPoint p((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    QTest::mouseMove(menu->Widget(), p);
    QTest::mouseClick(menu->Widget(), Qt::LeftButton, {}, p);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !runs.empty(); }));
    // The request names the channel element and page 9, the news page.
    EXPECT_EQ(runs[0], (std::pair<WPARAM, LPARAM>{reinterpret_cast<WPARAM>(&Channel), 9}));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return OpenDropUp() == nullptr; }));
    // The menu hides at once and is freed once its close is done with: the forms are
    // counted after it has gone.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return dropWindow.isNull(); }));

    // With the plain notice alone a Ctrl-click opens no menu.
    Data.Actions = dnaNewMsg;
    const auto forms = ::Screen().Forms().size();
    QTest::mouseClick(host, Qt::LeftButton, Qt::ControlModifier, centre);
    kyttest::Pump();
    EXPECT_EQ(::Screen().Forms().size(), forms);
    EXPECT_EQ(OpenDropUp(), nullptr);
    EXPECT_FALSE(View->EditorNoticeImportant());
    // With the important notice alone the editor opens for an important one; a plain click
    // opens it for a plain one again.
    Data.Actions = dnaNewImportantMsg;
    // The editor opened by the previous click is closed and the floating buttons are refreshed
    // first, and the click waits until the button is visible and enabled again.
    const auto click = [&](Qt::KeyboardModifiers aModifiers) {
        View->closeEditor();
        View->UpdateFloatButtons();
        ASSERT_TRUE(kyttest::WaitUntil([&] { return button->Visible() && button->Enabled(); }));
        QTest::mouseClick(host, Qt::LeftButton, aModifiers, centre);
        kyttest::Pump();
    };
    click(Qt::ControlModifier);
    EXPECT_EQ(OpenDropUp(), nullptr);
    EXPECT_TRUE(View->EditorNoticeImportant());
    // The order matters: the plain click comes after the important one, so it shows that the
    // important state is not carried over to the next editor.
    click({});
    EXPECT_FALSE(View->EditorNoticeImportant());
}

TEST_F(TNoticeFixture, ARightClickOnANoticeOpensItsMenuReadiedForIt)
{
    Insert({.Ser = 1, .Num = 1, .Date = kNvBase, .Content = QStringLiteral("чужое сообщение")});
    Insert({.Ser = 1, .Num = 2, .Date = kNvBase + 60, .Content = QStringLiteral("моё сообщение"), .Sender = 1001});
    Data.Actions = dnaNewMsg;
    Open();
    const std::vector<TRFNotice *> n = Notices();
    ASSERT_EQ(n.size(), 2u);
    TExPopupMenu *menu = View->PopupMenuNotice();
    const struct
    {
        TRFNotice *Notice;
        // The own notice comes first and enables editing. The other's notice then has to disable
        // it again in the same shared menu, which shows that the items are set anew at each
        // opening.
        bool Edit;
    } cases[] = {{n[1], true}, {n[0], false}};
    for (const auto &c : cases) {
        // A point inside the notice's first text.
        const TRect r = View->Items()->GetCursorExtent(c.Notice->ByteStart() + 2);
        const QPoint at(r.Left + 1, (r.Top + r.Bottom) / 2 - View->ScrollY());
        QTest::mouseClick(View->Widget(), Qt::RightButton, {}, at);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return menu->Tracking(); }));
        EXPECT_EQ(View->LastActivePopupMsgItems(), c.Notice);
        EXPECT_TRUE(View->MiReplyToNotice()->Enabled());
        EXPECT_EQ(View->MiEditMyNotice()->Enabled(), c.Edit);
        // Deletion follows editing here only because the user has neither moderator rights nor a
        // place in the maintainers' list.
        EXPECT_EQ(View->MiDeleteMyNotice()->Enabled(), c.Edit);
        QTest::keyClick(Form->Widget()->windowHandle(), Qt::Key_Escape);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return !menu->Tracking(); }));
    }
}

// Ctrl+Alt+V shows the clipboard's structured notice alone in the feed, only while the
// developers' setting allows it, and writes nothing to the user's database; any other text is
// refused with its start shown.
TEST_F(TNoticeFixture, CtrlAltVPreviewsAStructuredNoticeInMemoryBehindTheDevelopersSetting)
{
    Insert({.Ser = 1, .Num = 1, .Date = kNvBase, .Content = QStringLiteral("обычное")});
    Open();
    QStringList shown;
    View->OnUserMessage = [&](const QString &aText) { shown << aText; };
    // The "news_info" object is what makes this text a structured notice; the refused list below
    // has a JSON text without it.
    const QString notice = QStringLiteral("{\"news_info\":{\"title\":\"T\"},\"text\":\"предпросмотр\"}");
    QGuiApplication::clipboard()->setText(notice);
    const auto press = [&] {
        View->SetFocus();
        QTest::keyClick(View->Widget(), Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
        kyttest::Pump();
    };
    const auto rows = [&] { return Db.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST"), -1); };
    // Counting the tables catches a preview that would create a helper table in the user's
    // database, which the row count alone would miss.
    const auto tables = [&] {
        return Db.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table'"), -1);
    };
    const int tablesBefore = tables();

    // The setting is still off, so the key must leave the stored notice, with series 1, in the
    // feed.
    press();
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Notices()[0]->SerID(), 1);

    Data.Preview = true;
    press();
    const std::vector<TRFNotice *> n = Notices();
    ASSERT_EQ(n.size(), 1u);
    // Series 0 and increment 111 belong to the previewed notice; the only stored row has series 1.
    // The single card is therefore the preview and not the old notice.
    EXPECT_EQ(n[0]->SerID(), 0);
    EXPECT_EQ(n[0]->FIncrID, 111);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(tables(), tablesBefore);

    // A short text is quoted whole, with its inner quotation marks left as they are. The 140
    // letters x are cut to the first 134 followed by "...".
    const struct
    {
        QString Text, Expected;
    } refused[] = {
        {QStringLiteral("просто текст"), QStringLiteral("Error. Text=\"просто текст\"")},
        {QStringLiteral("{\"text\":\"без источника\"}"), QStringLiteral("Error. Text=\"{\"text\":\"без источника\"}\"")},
        {QString(140, QLatin1Char('x')), QStringLiteral("Error. Text=\"") + QString(134, QLatin1Char('x')) + QStringLiteral("...\"")},
    };
    for (const auto &c : refused) {
        shown.clear();
        QGuiApplication::clipboard()->setText(c.Text);
        press();
        EXPECT_EQ(shown, QStringList{c.Expected});
        // A refusal does not empty the feed: one card is still there after each refused text.
        EXPECT_EQ(Notices().size(), 1u);
    }
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(tables(), tablesBefore);
}

// Each card has its author's avatar at its top left (and a reposter's below it), the text to
// the right of that column; a click on an avatar opens that person's information page.
TEST_F(TNoticeFixture, AvatarsStandLeftOfTheTextAndAClickOnOneOpensItsPerson)
{
    const Cardinal now = static_cast<Cardinal>(QDateTime::currentSecsSinceEpoch());
    Insert({.Ser = 1, .Num = 1, .Date = now - 600, .Content = QStringLiteral("Обычное сообщение")});
    Insert({.Ser = 1, .Num = 2, .Date = now - 500, .Content = QStringLiteral("repost|Чужая новость|Текст репоста")});
    Open();
    const std::vector<TRFNotice *> n = Notices();
    ASSERT_EQ(n.size(), 2u);
    const TRect author = n[0]->AuthorAvatarRect();
    ASSERT_FALSE(author.IsEmpty());
    EXPECT_TRUE(n[0]->ReposterAvatarRect().IsEmpty());
    // The avatar's offsets are measured from the card's own rectangle, so they hold wherever the
    // card stands in the feed.
    const TRect card = n[0]->ItemRect(false);
    EXPECT_EQ(author.Left - card.Left, 3);
    EXPECT_EQ(author.Top - card.Top, 3);
    EXPECT_EQ(author.Width(), 44);
    // The text begins right of the avatar column.
    const TRect firstText = View->Items()->GetCursorExtent(n[0]->ByteStart() + 2);
    EXPECT_GE(firstText.Left, author.Right);
    // A repost: the reposter's smaller avatar below the author's, and room for both.
    const TRect reposter = n[1]->ReposterAvatarRect();
    ASSERT_FALSE(reposter.IsEmpty());
    EXPECT_EQ(reposter.Width(), 34);
    EXPECT_GE(reposter.Top, n[1]->AuthorAvatarRect().Bottom);
    // The sum is 94 pixels, a lower bound only, since a longer text may make the card taller than
    // its two avatars need.
    EXPECT_GE(n[1]->ItemRect(false).Height(), 4 + 44 + 2 + 44);

    std::vector<std::pair<WPARAM, LPARAM>> runs;
    kyttest::TFeatureActionsWatch bus([&](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_RUN_ACTION_WITH_ELEMENT)
            runs.emplace_back(aMsg.WParam, aMsg.LParam);
    });
    // The second click is on the repost, whose author is Anna. Expecting Boris shows that the
    // small avatar leads to the reposter.
    const struct
    {
        TRect Where;
        TBaseElement *Who;
    } clicks[] = {{author, &Data.Anna}, {reposter, &Data.Boris}};
    for (const auto &c : clicks) {
        // Cleared for each click; otherwise the wait below would succeed at once on the request
        // left by the first avatar.
        runs.clear();
        const QPoint at((c.Where.Left + c.Where.Right) / 2, (c.Where.Top + c.Where.Bottom) / 2 - View->ScrollY());
        QTest::mouseMove(View->Widget(), at);
        QTest::mouseClick(View->Widget(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return !runs.empty(); }));
        // The request carries the person's element and page 1, the information page.
        EXPECT_EQ(runs[0], (std::pair<WPARAM, LPARAM>{reinterpret_cast<WPARAM>(c.Who), 1}));
    }
}
