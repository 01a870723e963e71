// The classic board page: the count in its questions, the boards with their unread counts,
// and a notice marked read once, by moving on or by being looked at for two seconds.
#include "ZUD/Boards/FrameViewBoard.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/IniFileEx.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/KYTHandler.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Boards/Data/UnitUserCallBack.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/ElementLists.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "platform/IniFile.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <functional>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Passed to both the history database and the controller, which must agree on the user. The
// notices are sent by 1002 and other ids, so none of them is this user's own.
constexpr Cardinal kBoardFrameUser = 1001;

// Builds a real page over a database in a temporary folder for each test, and drives it as a user
// would, with mouse and key events on the live widgets. Results are then read back from three
// places that have to agree: the rows on screen, the SQL tables and the unread counts of the
// catalogue elements.
class FrameViewBoardUiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factory makes the catalogue a TCatalogForums, whose elements can then be cast to
        // TForumElement. Both boards have to exist before InitFrame and before the unread counts
        // are first taken.
        auto *forums = FCatalogs.EnsureExsistCatalog(FORUM_CATALOG_ID, &NewCatalogOf<TCatalogForums>);
        FFirst = dynamic_cast<TForumElement *>(forums->AddElement(12, QStringLiteral("Новости"), QString(), 0));
        FSecond = dynamic_cast<TForumElement *>(forums->AddElement(13, QStringLiteral("Объявления"), QString(), 0));
        ASSERT_TRUE(FFirst && FSecond);
        // The database is opened for the user in the temporary folder before its bridge goes to
        // the controller. The rows below go through the same bridge, so the page and the checks
        // see the same tables.
        FDB.OnUserChanged(FDir.path(), kBoardFrameUser, false);
        FController = AcquireForumController();
        FController->SetCurrentUserID(kBoardFrameUser);
        FController->SetCatalogClient(&FCatalogs);
        FController->SetHistoryBridge(FDB.Bridge());
        // Board 12: two unread notices and one read in the main window (its report pending);
        // board 13: one unread notice.
        const struct
        {
            // Num is the notice's number and also sets its date. FlagNew is stored as it stands: 1
            // counts as unread, 3 does not, and 0 is what a notice gets once it is read on this
            // page.
            Integer Num, Forum, FlagNew;
            const char *Text;
        } rows[] = {{1, 12, 1, "первое"}, {2, 12, 1, "второе"}, {3, 12, 3, "третье"}, {4, 13, 1, "чужое"}};
        // The date is 1700000000 plus one minute per number, so notice 3 gets 1700000180 and
        // notice 4 gets 1700000240. Newest first is therefore the reverse of the numbering, which
        // the expected lists rely on.
        for (const auto &r : rows)
            ASSERT_TRUE(FDB.Bridge()->ExecuteSQL(
                QStringLiteral("INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_STATUS, MSG_PRIORITY, "
                               "MSG_FLAG_NEW, SENDER_ID, MSG_SEBJECT, MSG_CONTENT, FORUM_ID, FORUM_CAT_ID) "
                               "VALUES (70000, ?, ?, 2, 0, ?, 1002, '', ?, ?, 9)"),
                QString(), {r.Num, 1700000000 + r.Num * 60, r.FlagNew, QString::fromUtf8(r.Text), r.Forum}));
        // The rows were written straight through SQL, past the controller, so the counts have to
        // be taken again. This gives 2 for board 12, where the notice with flag 3 is left out, and
        // 1 for board 13.
        FController->UpdateUnreadCounts();
        FForm = std::make_unique<TForm>();
        FForm->SetBounds(0, 0, 800, 450);
        // The form is given as the owner, so the raw pointer is never deleted here; it is valid
        // until TearDown resets the form.
        FFrame = new TFrameViewBoard(FForm.get());
        FFrame->SetParent(FForm.get());
        FFrame->SetAlign(alClient);
        FFrame->InitFrame(&FCatalogs);
        // The form is shown before any test runs, because the tests click at rectangles taken from
        // the laid out trees.
        FForm->Show();
        FFrame->SetActive(true);
    }
    // The page goes first, while the controller and its bridge still work. The bridge is then
    // taken from the controller, because FDB is destroyed only after TearDown. GoogleTest calls
    // TearDown even when an assertion stops SetUp early, so the controller may still be null here.
    void TearDown() override
    {
        FForm.reset();
        if (FController) {
            FController->SetHistoryBridge(nullptr);
            ReleaseForumController();
        }
    }
    // Walks the nodes in tree order, so comparing the result checks the sorting as well as the
    // contents. It gives the text the row shows, which for a deleted notice is not the stored
    // content.
    QStringList Texts() const
    {
        QStringList texts;
        for (PVirtualNode n = FFrame->Tree()->GetFirst(); n; n = FFrame->Tree()->GetNext(n))
            texts << FFrame->Row(n)->Msg;
        return texts;
    }
    // Finds a row by its shown text and returns null when it is not listed. Each test gives its
    // notices different texts, so the first match is the only one. The wait conditions look the
    // node up anew on each try instead of keeping a pointer across a possible reload of the list.
    PVirtualNode NodeOf(const QString &aText) const
    {
        for (PVirtualNode n = FFrame->Tree()->GetFirst(); n; n = FFrame->Tree()->GetNext(n))
            if (FFrame->Row(n)->Msg == aText)
                return n;
        return nullptr;
    }
    // Joins the text and the static text of column 0, so an entry with unread notices reads like
    // "Новости(2)" and one without them is the bare name.
    QStringList Boards() const
    {
        QStringList names;
        for (PVirtualNode n = FFrame->ForumTree()->GetFirst(); n; n = FFrame->ForumTree()->GetNext(n))
            names << FFrame->ForumTree()->Text(n, 0) + FFrame->ForumTree()->StaticText(n, 0);
        return names;
    }
    // The index counts entries of the board tree, not board ids: 0 is "Все каналы", 1 is board 12
    // and 2 is board 13. The page may follow later, so callers wait for ForumID or for the rows
    // before they check anything.
    void ClickBoard(int aIndex)
    {
        PVirtualNode n = FFrame->ForumTree()->GetFirst();
        for (int i = 0; i < aIndex && n; ++i)
            n = FFrame->ForumTree()->GetNext(n);
        ASSERT_NE(n, nullptr);
        const TRect r = FFrame->ForumTree()->GetDisplayRect(n, 0, false);
        QTest::mouseClick(FFrame->ForumTree()->Widget(), Qt::LeftButton, {}, QPoint(r.Left + 10, (r.Top + r.Bottom) / 2));
    }
    // Clicks in the text column, which matters to the hover test: there the pointer only changes
    // the shown notice while another column has the focus. The node must be a listed one.
    void ClickRow(PVirtualNode aNode)
    {
        const TRect r = FFrame->Tree()->GetDisplayRect(aNode, blcMessage, false);
        QTest::mouseClick(FFrame->Tree()->Widget(), Qt::LeftButton, {}, QPoint(r.Left + 20, (r.Top + r.Bottom) / 2));
    }
    int Int(const QString &aSQL) { return FDB.Bridge()->ExecuteGetOneInt(aSQL, -1); }

    TBaseCatalogClient FCatalogs;
    // Both elements belong to the catalogue in FCatalogs; the tests only read their counts, which
    // the controller keeps up to date.
    TForumElement *FFirst = nullptr;
    TForumElement *FSecond = nullptr;
    // Declared before FDB on purpose: members are destroyed in reverse order, so the database
    // object is gone before the folder is removed.
    QTemporaryDir FDir;
    THistoryDatabase FDB;
    TForumController *FController = nullptr;
    std::unique_ptr<TForm> FForm;
    TFrameViewBoard *FFrame = nullptr;
};

} // namespace

TEST(FrameViewBoardTest, FormatMessageCountTakesTheRussianPluralOfTheLastTwoDigits)
{
    // The number 1 is left out altogether, while 21 keeps its number and takes the same singular.
    // The teens are the exception to the last digit: 111 ends in 11 and takes "сообщений",
    // although 21 takes "сообщение"; 104 ends in 04 and follows the 4.
    const struct
    {
        Integer Count;
        const char *Expected;
    } cases[] = {{1, "сообщение"},       {3, "3 сообщения"},   {11, "11 сообщений"}, {12, "12 сообщений"},
                 {15, "15 сообщений"},   {21, "21 сообщение"}, {23, "23 сообщения"}, {111, "111 сообщений"},
                 {104, "104 сообщения"}, {0, "0 сообщений"}};
    for (const auto &c : cases)
        EXPECT_EQ(FormatMessageCount(c.Count), QString::fromUtf8(c.Expected)) << c.Count;
}

TEST_F(FrameViewBoardUiTest, TheBoardsListAllFirstWithUnreadCountsAndAClickShowsOneBoardsNotices)
{
    // Board 12 holds three notices but shows 2, because the one with flag 3 is no longer unread
    // for the count.
    EXPECT_EQ(Boards(), (QStringList{QStringLiteral("Все каналы"), QStringLiteral("Новости(2)"), QStringLiteral("Объявления(1)")}));
    // Every board at first, newest first.
    EXPECT_EQ(Texts(), (QStringList{QStringLiteral("чужое"), QStringLiteral("третье"), QStringLiteral("второе"), QStringLiteral("первое")}));
    ClickBoard(1);
    // The board id changes once the click has been handled; the rows are compared right after it,
    // so by then the list must already be the new board's.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->ForumID() == 12; }));
    EXPECT_EQ(Texts(), (QStringList{QStringLiteral("третье"), QStringLiteral("второе"), QStringLiteral("первое")}));
    ClickBoard(2);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->ForumID() == 13; }));
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("чужое")});
}

TEST_F(FrameViewBoardUiTest, ANoticeIsReadOnceByMovingOnOrAfterTwoSecondsAndOneReadElsewhereOnlyInTheView)
{
    ClickBoard(1);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Texts().size() == 3; }));
    // Looked at and left for another: read here, counted down, its mark queued.
    ClickRow(NodeOf(QStringLiteral("первое")));
    // The first notice must really hold the focus before the next click, since it is leaving it
    // that marks it read.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->Tree()->FocusedNode() == NodeOf(QStringLiteral("первое")); }));
    ClickRow(NodeOf(QStringLiteral("третье")));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->Tree()->FocusedNode() == NodeOf(QStringLiteral("третье")); }));
    // Checked without a wait: by the time the focus has moved on, the flag has gone from 1 to 0,
    // one row waits in FORUM_READ_I and the count of board 12 has dropped from 2 to 1.
    EXPECT_EQ(Int("SELECT MSG_FLAG_NEW FROM FORUM_MESGLIST WHERE MSG_NUMID=1"), 0);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM FORUM_READ_I WHERE FRI_NUMID=1 AND FRI_STATUS=1"), 1);
    EXPECT_EQ(FFirst->CountOfNew(), 1);
    EXPECT_FALSE(FFrame->Row(NodeOf(QStringLiteral("первое")))->IsNew);
    // Read in the main window already: after two seconds only the view forgets it is new.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FFrame->Row(NodeOf(QStringLiteral("третье")))->IsNew; }, 10000));
    // Flag 3 stays in the table and no second mark is queued, since its report is already pending.
    // The board's count stays at 1 as well, because this notice was never part of it.
    EXPECT_EQ(Int("SELECT MSG_FLAG_NEW FROM FORUM_MESGLIST WHERE MSG_NUMID=3"), 3);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM FORUM_READ_I WHERE FRI_NUMID=3"), 0);
    EXPECT_EQ(FFirst->CountOfNew(), 1);
    // Looked at for two seconds: read.
    ClickRow(NodeOf(QStringLiteral("второе")));
    // Nothing else is clicked here, so only the two second timer can clear the flag. The limit of
    // ten seconds leaves room for a slow machine.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Int("SELECT MSG_FLAG_NEW FROM FORUM_MESGLIST WHERE MSG_NUMID=2") == 0; }, 10000));
    EXPECT_EQ(FFirst->CountOfNew(), 0);
    // The two queued marks belong to notices 1 and 2.
    EXPECT_EQ(Int("SELECT COUNT(*) FROM FORUM_READ_I WHERE FRI_STATUS=1"), 2);
    // Once only: going back and forth adds nothing.
    ClickRow(NodeOf(QStringLiteral("первое")));
    ClickRow(NodeOf(QStringLiteral("второе")));
    // Counts the rows of any status, so a repeated mark would show up here whatever status it had.
    EXPECT_EQ(Int("SELECT COUNT(*) FROM FORUM_READ_I"), 2);
    // Board 13 was never opened, so its unread notice must still be counted.
    EXPECT_EQ(FSecond->CountOfNew(), 1);
}

TEST_F(FrameViewBoardUiTest, MarkAllReadFromTheBoardMenuOnAllBoardsRecountsEveryBoard)
{
    // "Все каналы" is the active entry: its menu item reads the notices of every board.
    ASSERT_EQ(FFrame->ForumID(), 0);
    // The first entry of the board tree is "Все каналы". The right click has to land on it, as the
    // menu acts for the entry it was opened on or that is active, and here both are the same.
    PVirtualNode all = FFrame->ForumTree()->GetFirst();
    const TRect r = FFrame->ForumTree()->GetDisplayRect(all, 0, false);
    QTest::mouseClick(FFrame->ForumTree()->Widget(), Qt::RightButton, {}, QPoint(r.Left + 10, (r.Top + r.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->ForumMenu()->Tracking(); }));
    // Taken by position, then checked by name, so a reordered menu fails here and not by running
    // another command.
    TMenuItem *item = FFrame->ForumMenu()->Items()->Items(0);
    EXPECT_EQ(item->Name, QStringLiteral("miMarkAllAsReaded2"));
    EXPECT_TRUE(item->Enabled());
    TPopupMenuWindow *w = FFrame->ForumMenu()->Window();
    ASSERT_NE(w, nullptr);
    const TRect row = w->RowRect(w->RowOf(item));
    // The click goes to the window handle and not to the widget, so it passes through Qt's own
    // window event handling, as a real click on an open popup does.
    QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint((row.Left + row.Right) / 2, (row.Top + row.Bottom) / 2));
    // Three notices carry flag 1 over both boards: 1, 2 and 4. They make up the three queued marks
    // below; notice 3 has flag 3 and is outside this condition from the start.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Int("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE MSG_FLAG_NEW=1") == 0; }));
    // The notice read in the main window keeps its own state; the others are queued.
    EXPECT_EQ(Int("SELECT COUNT(*) FROM FORUM_READ_I WHERE FRI_STATUS=1"), 3);
    EXPECT_EQ(FFirst->CountOfNew(), 0);
    EXPECT_EQ(FSecond->CountOfNew(), 0);
    EXPECT_EQ(Boards(), (QStringList{QStringLiteral("Все каналы"), QStringLiteral("Новости"), QStringLiteral("Объявления")}));
}

TEST(FrameViewBoardTest, ANoticeIsCopiedWithItsTimeOfTodayOrItsDayAndTime)
{
    // The current time is handed in, so the expected texts do not depend on the day the test runs.
    // The calendar day decides, not the age: 23:59 of the day before is only fifteen hours back
    // and still gets its date. The year is never printed, not even for the notice from 2025.
    const QDateTime now(QDate(2026, 3, 10), QTime(15, 0));
    const struct
    {
        QDateTime At;
        const char *Expected;
    } cases[] = {{QDateTime(QDate(2026, 3, 10), QTime(9, 5)), "09:05 Анна: Тема\r\nТекст"},
                 {QDateTime(QDate(2026, 3, 9), QTime(23, 59)), "09.03 23:59 Анна: Тема\r\nТекст"},
                 {QDateTime(QDate(2025, 12, 31), QTime(0, 1)), "31.12 00:01 Анна: Тема\r\nТекст"}};
    for (const auto &c : cases)
        EXPECT_EQ(BoardNoticeLine(now, static_cast<Cardinal>(c.At.toSecsSinceEpoch()), QStringLiteral("Анна"), QStringLiteral("Тема"),
                                  QStringLiteral("Текст")),
                  QString::fromUtf8(c.Expected));
}

TEST_F(FrameViewBoardUiTest, TheListMenuCopiesTheSelectedNoticesAsUnicodeText)
{
    ClickBoard(1);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Texts().size() == 3; }));
    ClickRow(NodeOf(QStringLiteral("третье")));
    const TRect r = FFrame->Tree()->GetDisplayRect(NodeOf(QStringLiteral("первое")), blcMessage, false);
    // The control key adds this row to the selection, which now spans two rows with an unselected
    // one between them.
    QTest::mouseClick(FFrame->Tree()->Widget(), Qt::LeftButton, Qt::ControlModifier, QPoint(r.Left + 20, (r.Top + r.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->Tree()->SelectedCount() == 2; }));
    // Emptied first, so text left by an earlier copy cannot satisfy the comparison below.
    QGuiApplication::clipboard()->clear();
    // The right click falls on a row that is already selected and must leave the selection of two
    // as it is, or only one notice would be copied.
    QTest::mouseClick(FFrame->Tree()->Widget(), Qt::RightButton, {}, QPoint(r.Left + 20, (r.Top + r.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->ListMenu()->Tracking(); }));
    TMenuItem *copy = nullptr;
    // Searched by name, so the test does not depend on where the command stands in the menu.
    for (int i = 0; i < FFrame->ListMenu()->Items()->Count(); ++i)
        if (FFrame->ListMenu()->Items()->Items(i)->Name == QStringLiteral("miCopyNoticesToClipboard"))
            copy = FFrame->ListMenu()->Items()->Items(i);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Caption(), QStringLiteral("Копировать выделенные сообщения"));
    ASSERT_TRUE(copy->Enabled());
    TPopupMenuWindow *w = FFrame->ListMenu()->Window();
    ASSERT_NE(w, nullptr);
    const TRect row = w->RowRect(w->RowOf(copy));
    QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint((row.Left + row.Right) / 2, (row.Top + row.Bottom) / 2));
    // Newest first, as listed; the author is not in the catalogue, so his id stands for him.
    const QDateTime now = QDateTime::currentDateTime();
    // The times repeat the formula of SetUp for notices 3 and 1. They lie years back, so the dated
    // form is used whatever the current moment is.
    const QString expected = BoardNoticeLine(now, 1700000000 + 3 * 60, QStringLiteral("1002"), QString(), QStringLiteral("третье")) +
                             QStringLiteral("\r\n") +
                             BoardNoticeLine(now, 1700000000 + 1 * 60, QStringLiteral("1002"), QString(), QStringLiteral("первое"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return QGuiApplication::clipboard()->text() == expected; }))
        << QGuiApplication::clipboard()->text().toStdString();
    // 1700000000 is 14 November 2023, 22:13:20 UTC, which is already the 15th in some time zones,
    // so only the month is checked. The empty subject leaves the blank after the colon.
    EXPECT_TRUE(expected.contains(QStringLiteral(".11 ")) && expected.contains(QStringLiteral("1002: \r\nтретье")));
    // Ctrl+C on the list, the item's shortcut, does the same.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FFrame->ListMenu()->Tracking(); }));
    // Cleared again, so that only the shortcut can bring the text back.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(FFrame->Tree()->Widget(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return QGuiApplication::clipboard()->text() == expected; }))
        << QGuiApplication::clipboard()->text().toStdString();
}

TEST_F(FrameViewBoardUiTest, TheDeletedToggleListsADeletedNoticeAsDeletedByItsAuthor)
{
    // This row differs from the others by status 3 instead of 2. Its date, 1700000900, is later
    // than that of notice 4 at 1700000240, so it must come first once it is listed.
    ASSERT_TRUE(FDB.Bridge()->ExecuteSQL(
        QStringLiteral("INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_STATUS, MSG_PRIORITY, MSG_FLAG_NEW, "
                       "SENDER_ID, MSG_SEBJECT, MSG_CONTENT, FORUM_ID, FORUM_CAT_ID) VALUES (70000, 5, 1700000900, 3, 0, 0, 1002, '', 'стёртое', 12, 9)"),
        QString(), {}));
    ClickBoard(1);
    // Still three rows: the deleted notice is in the table for board 12 but stays hidden until the
    // toggle is pressed.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Texts().size() == 3; }));
    TWTSpeedButton *toggle = FFrame->DeletedToggle();
    EXPECT_EQ(toggle->Hint, QStringLiteral("Показывать/скрывать удаленные сообщения"));
    // The button is clicked through its parent's widget, so the point is given in the parent's
    // coordinates: the button's own offset plus half its size.
    const auto click = [&] {
        QTest::mouseClick(toggle->Parent()->Widget(), Qt::LeftButton, {},
                          QPoint(toggle->Left() + toggle->Width() / 2, toggle->Top() + toggle->Height() / 2));
    };
    click();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Texts().size() == 4; }));
    EXPECT_TRUE(toggle->Down());
    // The stored text "стёртое" is replaced in the list, so a deleted notice can be seen to have
    // existed but not read.
    EXPECT_EQ(Texts().front(), QStringLiteral("Сообщение удалено автором"));
    click();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Texts().size() == 3; }));
    EXPECT_FALSE(Texts().contains(QStringLiteral("Сообщение удалено автором")));
}

TEST_F(FrameViewBoardUiTest, DeletingOlderThanAWeekOnAllBoardsAsksAndEmptiesEveryBoard)
{
    // "Все каналы" is the active entry; every notice is years old.
    ASSERT_EQ(FFrame->ForumID(), 0);
    ASSERT_EQ(Texts().size(), 4);
    const TRect r = FFrame->Tree()->GetDisplayRect(FFrame->Tree()->GetFirst(), blcMessage, false);
    QTest::mouseClick(FFrame->Tree()->Widget(), Qt::RightButton, {}, QPoint(r.Left + 20, (r.Top + r.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->ListMenu()->Tracking(); }));
    TPopupMenuWindow *w = FFrame->ListMenu()->Window();
    ASSERT_NE(w, nullptr);
    // Clicks the row with the given item name and tells whether there was one. It serves both the
    // menu and its submenu, because each has its own window with its own rows.
    const auto clickRow = [](TPopupMenuWindow *aWindow, const QString &aName) {
        for (Integer i = 0; i < aWindow->RowCount(); ++i)
            if (aWindow->RowItem(i)->Name == aName) {
                const TRect row = aWindow->RowRect(i);
                QTest::mouseClick(aWindow->Widget()->windowHandle(), Qt::LeftButton, {},
                                  QPoint((row.Left + row.Right) / 2, (row.Top + row.Bottom) / 2));
                return true;
            }
        return false;
    };
    ASSERT_TRUE(clickRow(w, QStringLiteral("MIDelNotices")));
    // The submenu has its own window, which may come only after the click; its rows cannot be read
    // before it is open.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return w->SubMenuWindow() != nullptr && w->SubMenuWindow()->IsOpen(); }));
    TPopupMenuWindow *sub = w->SubMenuWindow();
    QStringList captions;
    for (Integer i = 0; i < sub->RowCount(); ++i)
        captions << sub->RowItem(i)->Caption() + QLatin1Char('=') + QString::number(sub->RowItem(i)->Tag);
    // The tag holds the age limit in seconds, with a month taken as 30 days: 60 days are 60 *
    // 86400 = 5184000, and one week is 604800.
    EXPECT_EQ(captions, (QStringList{QStringLiteral("более 2 месяцев=5184000"), QStringLiteral("более 1 месяца=2592000"),
                                     QStringLiteral("более 2 недель=1209600"), QStringLiteral("более 1 недели=604800")}));
    QString asked;
    // Has to be set up before the menu click, because the question is modal and the click may not
    // return until it is answered. The handler gets a bare widget, so it looks for the form that
    // owns it, keeps the question's text and presses Yes.
    kyttest::WhenModal([&](QWidget *aWidget) {
        for (TCustomForm *f : ::Screen().Forms())
            if (f->Widget() == aWidget)
                if (auto *m = dynamic_cast<TMessageForm *>(f)) {
                    asked = m->Message()->Caption();
                    QWidget *b = m->FindButton(mrYes)->Widget();
                    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() / 2));
                }
    });
    ASSERT_TRUE(clickRow(sub, QStringLiteral("miDelNotice1Week")));
    // Waits for an empty table, so read and unread notices of both boards must all be gone, the
    // one with flag 3 included.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Int("SELECT COUNT(*) FROM FORUM_MESGLIST") == 0; }));
    const QString limit = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 604800).toString(QStringLiteral("dd.MM.yyyy"));
    // The start and the end of the question are checked separately, which leaves whatever stands
    // between the date and the closing words open.
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Внимание! Будут удалены все сообщения от всех участников всех лент,\r\nвыставленные раньше ") + limit))
        << asked.toStdString();
    EXPECT_TRUE(asked.endsWith(QStringLiteral(". Продолжить?")));
    EXPECT_TRUE(Texts().isEmpty());
    EXPECT_EQ(FFirst->CountOfNew(), 0);
    EXPECT_EQ(FSecond->CountOfNew(), 0);
}

// While the page reads the only unread important notice of a board, the tray stops calling
// for that board; a second one keeps it calling.
TEST_F(FrameViewBoardUiTest, TheTrayLeavesABoardWhoseOnlyImportantNoticeIsBeingRead)
{
    // Notice 3 is left out, as it is no longer unread. Board 12 then has two unread important
    // notices and board 13 has one.
    ASSERT_TRUE(FDB.Bridge()->ExecuteSQL(QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_PRIORITY=1 WHERE MSG_NUMID IN (1, 2, 4)")));
    // The priorities were changed behind the controller's back, so its counts are stale until this
    // call.
    FController->UpdateUnreadCounts();
    ASSERT_EQ(FSecond->CountOfImpNew(), 1);
    ASSERT_EQ(FFirst->CountOfImpNew(), 2);
    std::vector<std::pair<Integer, bool>> calls;
    // The hook is shared by the whole program and refers to a local vector, so it must not outlive
    // this test.
    UCBViews().ImportantInformer = [&](Integer aForumID, bool aShow) { calls.emplace_back(aForumID, aShow); };
    // Clears the hook when the test ends, also when an assertion leaves it early. It is declared
    // after the vector and therefore destroyed before it.
    struct TRestore
    {
        ~TRestore() { UCBViews().ImportantInformer = nullptr; }
    } restore;
    // No notice is being read yet, so the one important notice of board 13 makes the tray call.
    // This is the state the click below has to turn round.
    FController->UpdateImportantInformer(13);
    ASSERT_EQ(calls, (std::vector<std::pair<Integer, bool>>{{13, true}}));

    ClickBoard(2);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->ForumID() == 13 && Texts().size() == 1; }));
    // Drops the calls made while the board was being opened, so the wait below sees only those
    // caused by the click.
    calls.clear();
    ClickRow(NodeOf(QStringLiteral("чужое")));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !calls.empty(); }));
    // Only the last call counts, since that is the state the tray is left in.
    EXPECT_EQ(calls.back(), (std::pair<Integer, bool>{13, false}));
    EXPECT_TRUE(FFrame->ReadsNewImportantOf(13));
    EXPECT_FALSE(FFrame->ReadsNewImportantOf(12));

    // Board 12 has two: reading one of them leaves the tray calling.
    ClickBoard(1);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->ForumID() == 12 && Texts().size() == 3; }));
    ClickRow(NodeOf(QStringLiteral("первое")));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->ReadsNewImportantOf(12); }));
    calls.clear();
    // Two unread important notices less the one being read still leave one, so the answer stays
    // true.
    FController->UpdateImportantInformer(12);
    EXPECT_EQ(calls, (std::vector<std::pair<Integer, bool>>{{12, true}}));
}

// The time cell of a notice of the last eight hours takes the colour of its age; an older one
// none.
TEST(FrameViewBoardTest, TheTimeCellIsTintedByTheAgeOfTheLastEightHours)
{
    // Also used as the age in the last case, which gives a notice time of zero: such a notice gets
    // no tint.
    const Cardinal now = static_cast<Cardinal>(QDateTime::currentSecsSinceEpoch());
    const struct
    {
        Cardinal Ago;
        bool Tinted;
    } cases[] = {{60, true}, {90 * 60, true}, {3 * 3600, true}, {7 * 3600, true}, {9 * 3600, false}, {now, false}};
    // Holds the colour of the last tinted case. Each tinted age is compared with the one before
    // it, so 1 minute, 90 minutes, 3 hours and 7 hours must step through differing colours; the
    // first must also differ from clNone.
    TColor previous = clNone;
    for (const auto &c : cases) {
        TColor color = clNone;
        EXPECT_EQ(BoardTimeCellColor(now - c.Ago, color), c.Tinted) << c.Ago;
        if (c.Tinted) {
            EXPECT_NE(color, previous) << c.Ago;
            previous = color;
        }
    }
}

// "Показать ветку" is offered while the focused notice's thread has another live notice;
// pressed, it lists that thread alone, the sender filter waiting meanwhile.
TEST_F(FrameViewBoardUiTest, TheThreadButtonListsTheFocusedNoticesThreadAlone)
{
    const struct
    {
        // Notice 10 starts a thread and is its own root, 11 answers it from another sender, and 12
        // is the root of a thread with nothing else in it. A parent of 0 is stored with a serial
        // of 0 too, meaning no parent.
        Integer Num, Root, Parent, Sender;
        const char *Text;
    } rows[] = {{10, 10, 0, 1002, "вопрос"}, {11, 10, 10, 1003, "ответ"}, {12, 12, 0, 1002, "одиночное"}};
    for (const auto &r : rows)
        ASSERT_TRUE(FDB.Bridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_STATUS, MSG_PRIORITY, "
                           "MSG_FLAG_NEW, SENDER_ID, MSG_SEBJECT, MSG_CONTENT, FORUM_ID, FORUM_CAT_ID, ROOT_SERID, ROOT_NUMID, "
                           "PARENT_SERID, PARENT_NUMID) VALUES (70000, ?, ?, 2, 0, 0, ?, '', ?, 13, 9, 70000, ?, ?, ?)"),
            QString(), {r.Num, 1700001000 + r.Num * 60, r.Sender, QString::fromUtf8(r.Text), r.Root, r.Parent ? 70000 : 0, r.Parent}));
    ClickBoard(2);
    // The three new notices and "чужое" from SetUp make four.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->ForumID() == 13 && Texts().size() == 4; }));
    TWTSpeedButton *topic = FFrame->TopicToggle();
    ASSERT_NE(topic, nullptr);
    // The button is clicked by its rectangle later on, so it has to be laid out with a real width
    // first.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return topic->Visible() && topic->Width() > 0; }));
    EXPECT_EQ(topic->Caption(), QStringLiteral("Показать ветку"));
    ClickRow(NodeOf(QStringLiteral("одиночное")));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->Tree()->FocusedNode() == NodeOf(QStringLiteral("одиночное")); }));
    // The thread of this notice holds nothing but itself, so there would be nothing to list.
    EXPECT_FALSE(topic->Enabled());
    ClickRow(NodeOf(QStringLiteral("ответ")));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->Tree()->FocusedNode() == NodeOf(QStringLiteral("ответ")); }));
    EXPECT_TRUE(topic->Enabled());
    // Both notices of the thread are on screen: nothing more to show.
    EXPECT_FALSE(topic->Font().Style() & fsBold);

    // Only 1002's notices, then the thread: both of its notices whoever wrote them.
    TBaseElement *author = FCatalogs.EnsureExsistCatalog(2)->AddElement(1002, QStringLiteral("Анна"), QString(), 0);
    // Goes the way of a choice in the sender box. From here on the list holds only notices sent by
    // 1002.
    FFrame->ChooseElement(author);
    // Three of the four remain: "чужое", "вопрос" and "одиночное". The answer came from 1003 and
    // drops out.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Texts().size() == 3; })) << Texts().join(QLatin1Char('|')).toStdString();
    ClickRow(NodeOf(QStringLiteral("вопрос")));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return topic->Enabled(); }));
    // The answer is filtered away: the button says there is more of the thread.
    EXPECT_TRUE(topic->Font().Style() & fsBold);
    const auto clickTopic = [&] {
        QTest::mouseClick(topic->Parent()->Widget(), Qt::LeftButton, {},
                          QPoint(topic->Left() + topic->Width() / 2, topic->Top() + topic->Height() / 2));
    };
    clickTopic();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return topic->Down(); }));
    EXPECT_FALSE(topic->Font().Style() & fsBold);
    // Sorted before comparing, because which notices are listed matters here and not their order.
    QStringList thread = Texts();
    thread.sort();
    EXPECT_EQ(thread, (QStringList{QStringLiteral("вопрос"), QStringLiteral("ответ")}));
    clickTopic();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !topic->Down(); }));
    // The sender filter was only set aside: with the button up again the same three notices
    // return, without the answer from 1003.
    EXPECT_EQ(Texts().size(), 3);
}

TEST(FrameViewBoardTest, AnExportIsNamedAfterItsBoardAndStaysInTheChosenFolder)
{
    // A blank becomes an underscore, while slashes, backslashes, line breaks and the invisible
    // character U+202E, which reverses the direction of text, are dropped. "../../etc/passwd" thus
    // turns into one plain name that cannot lead out of the folder. "//" leaves nothing, so the
    // name for all boards is used instead.
    const struct
    {
        const char16_t *Board, *File;
    } cases[] = {{u"Новости", u"Новости.txt"},
                 {u"Все ленты", u"Все_ленты.txt"},
                 {u"../../etc/passwd", u"etcpasswd.txt"},
                 {u"a\\b\nc\u202Ed", u"abcd.txt"},
                 {u"//", u"Все_ленты.txt"}};
    for (const auto &c : cases)
        EXPECT_EQ(BoardExportName(QString::fromUtf16(c.Board)), QString::fromUtf16(c.File)) << QString::fromUtf16(c.Board).toStdString();
}

TEST_F(FrameViewBoardUiTest, TheListMenuExportsTheSelectedNoticesInUtf8WithAByteOrderMark)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Points the save dialog at a temporary folder, so the test writes nothing among the user's
    // own files.
    FFrame->SetExportFolder(folder.path());
    ClickBoard(1);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Texts().size() == 3; }));
    ClickRow(NodeOf(QStringLiteral("третье")));
    const TRect r = FFrame->Tree()->GetDisplayRect(NodeOf(QStringLiteral("первое")), blcMessage, false);
    QTest::mouseClick(FFrame->Tree()->Widget(), Qt::LeftButton, Qt::ControlModifier, QPoint(r.Left + 20, (r.Top + r.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->Tree()->SelectedCount() == 2; }));
    QTest::mouseClick(FFrame->Tree()->Widget(), Qt::RightButton, {}, QPoint(r.Left + 20, (r.Top + r.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->ListMenu()->Tracking(); }));
    TMenuItem *item = nullptr;
    for (int i = 0; i < FFrame->ListMenu()->Items()->Count(); ++i)
        if (FFrame->ListMenu()->Items()->Items(i)->Name == QStringLiteral("miExportNotices"))
            item = FFrame->ListMenu()->Items()->Items(i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Caption(), QStringLiteral("Экспорт выделенных сообщений"));
    ASSERT_TRUE(item->Enabled());
    // The save dialog proposes the board's name in the folder; Enter takes it.
    QString proposed;
    bool answered = false;
    // Keeps looking every 20 ms until the export dialog is the active modal widget, as the menu
    // may still be open at first. It is a std::function because it has to name itself to be
    // scheduled again.
    std::function<void()> answer = [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QStringLiteral("dlgExportNotices")) {
            QTimer::singleShot(20, answer);
            return;
        }
        // "fileNameEdit" is the name field inside Qt's own file dialog. If it cannot be found, the
        // dialog is cancelled, so the test fails on the empty name instead of hanging in the modal
        // loop.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        proposed = name ? name->text() : QString();
        answered = true;
        if (name)
            QTest::keyClick(name, Qt::Key_Return);
        else
            dialog->reject();
    };
    // Scheduled before the menu click: the dialog runs its own event loop, in which the timer
    // still fires while this code waits.
    QTimer::singleShot(0, answer);
    TPopupMenuWindow *w = FFrame->ListMenu()->Window();
    ASSERT_NE(w, nullptr);
    const TRect row = w->RowRect(w->RowOf(item));
    QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint((row.Left + row.Right) / 2, (row.Top + row.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return answered; }));
    EXPECT_EQ(proposed, QStringLiteral("Новости.txt"));
    QFile file(folder.filePath(QStringLiteral("Новости.txt")));
    // The answer is noted before Enter is pressed, so the file may appear a little later than the
    // flag.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return file.exists(); }));
    // Opened without text mode, so the line ends are compared byte for byte.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QDateTime now = QDateTime::currentDateTime();
    // The lines are those of the clipboard copy, but here the last one ends with a line break as
    // well, and the three bytes of the UTF-8 mark come first.
    const QByteArray expected =
        QByteArray("\xEF\xBB\xBF") +
        (BoardNoticeLine(now, 1700000000 + 3 * 60, QStringLiteral("1002"), QString(), QStringLiteral("третье")) +
         QStringLiteral("\r\n") +
         BoardNoticeLine(now, 1700000000 + 1 * 60, QStringLiteral("1002"), QString(), QStringLiteral("первое")) +
         QStringLiteral("\r\n"))
            .toUtf8();
    EXPECT_EQ(file.readAll(), expected);
    EXPECT_EQ(FFrame->ExportFolder(), folder.path());
}

TEST_F(FrameViewBoardUiTest, AnExportIntoAMissingFolderFails)
{
    ClickBoard(1);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Texts().size() == 3; }));
    ClickRow(NodeOf(QStringLiteral("первое")));
    // Something must be selected, or a refusal below could be put down to an empty selection.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->Tree()->SelectedCount() == 1; }));
    // The folder is not created on the way; the export reports the failure. The same selection
    // then goes into a folder that exists, which shows that the path alone made the difference.
    EXPECT_FALSE(FFrame->ExportSelectedTo(FDir.path() + QStringLiteral("/no such folder/x.txt")));
    EXPECT_TRUE(FFrame->ExportSelectedTo(FDir.path() + QStringLiteral("/x.txt")));
}

// The page comes back with the preview's height, the boards' width and the board it showed;
// the settings window's hover option reaches the open page, and hovering shows the notice
// under the pointer until the pointer leaves the list.
TEST_F(FrameViewBoardUiTest, ThePageKeepsItsLayoutAndBoardAndHoversWhenTheSettingsSaySo)
{
    // The profile file name is global, so it is kept here and put back at the end. The temporary
    // file is set before IniSave, which would otherwise write into the current profile.
    const QString before = ProfileIniFileName();
    const QString path = FDir.filePath(QStringLiteral("profile.ini"));
    SetProfileIniFileName(path);
    ClickBoard(1);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->ForumID() == 12 && Texts().size() == 3; }));
    FFrame->Preview()->SetHeight(150);
    FFrame->ForumTree()->SetWidth(170);
    FFrame->IniSave();
    {
        // Read in a block of its own, so the file object is gone before the page loads from the
        // same file.
        TIniFile file(path);
        EXPECT_EQ(file.ReadString(QStringLiteral("Options"), QStringLiteral("lastboardid"), QString()), QStringLiteral("12"));
        EXPECT_EQ(file.ReadString(QStringLiteral("Options"), QStringLiteral("cntNoticeMemoMsgHeight"), QString()), QStringLiteral("150"));
        EXPECT_EQ(file.ReadString(QStringLiteral("PnlForumList"), QStringLiteral("Width"), QString()), QStringLiteral("170"));
    }
    // The board and both sizes are moved away from the saved values, to 13, 100 and 100, so that
    // 12, 150 and 170 can afterwards only have come from IniLoad.
    FFrame->SetActive(false);
    FFrame->SetForumID(13);
    FFrame->Preview()->SetHeight(100);
    FFrame->ForumTree()->SetWidth(100);
    FFrame->IniLoad();
    FFrame->SetActive(true);
    EXPECT_EQ(FFrame->ForumID(), 12);
    EXPECT_EQ(FFrame->Preview()->Height(), 150);
    EXPECT_EQ(FFrame->ForumTree()->Width(), 170);
    EXPECT_FALSE(FFrame->LetUnderMouseFocus());

    // The settings window turns hovering on and says so on the bus.
    IniWriteBool(QStringLiteral("ChLetUnderMouseFocus"), true);
    // The page learns of the new setting through this message. The check that follows does not
    // wait, so the message must have been handled by the time the call returns.
    SendKYTMessage(RM_TERMINAL_PARAMS_CHANGED, 1, 0);
    ASSERT_TRUE(FFrame->LetUnderMouseFocus());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Texts().size() == 3; }));
    // Focused in the date column, the pointer over another row shows that row's notice.
    const TRect first = FFrame->Tree()->GetDisplayRect(NodeOf(QStringLiteral("первое")), blcDate, false);
    // The pointer is moved to the spot before the click, so the next move is a real change from
    // one row to another.
    QTest::mouseMove(FFrame->Tree()->Widget(), QPoint(first.Left + 5, (first.Top + first.Bottom) / 2));
    QTest::mouseClick(FFrame->Tree()->Widget(), Qt::LeftButton, {}, QPoint(first.Left + 5, (first.Top + first.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->Tree()->FocusedNode() == NodeOf(QStringLiteral("первое")); }));
    // Hovering depends on this: with the focus in the text column the pointer would change
    // nothing, as the last part of the test shows.
    ASSERT_NE(FFrame->Tree()->FocusedColumn(), blcMessage);
    const TRect second = FFrame->Tree()->GetDisplayRect(NodeOf(QStringLiteral("второе")), blcDate, false);
    QTest::mouseMove(FFrame->Tree()->Widget(), QPoint(second.Left + 5, (second.Top + second.Bottom) / 2));
    // Only the shown notice follows the pointer; the focus stays where the click put it.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->ShownNode() == NodeOf(QStringLiteral("второе")); }));
    EXPECT_EQ(FFrame->Tree()->FocusedNode(), NodeOf(QStringLiteral("первое")));
    // Leaving the list shows the focused notice again.
    QEvent leave(QEvent::Leave);
    // The event is sent by hand, because the pointer itself does not leave the widget in this
    // test.
    QApplication::sendEvent(FFrame->Tree()->Widget(), &leave);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->ShownNode() == NodeOf(QStringLiteral("первое")); }));
    // A notice focused from the keyboard takes the text column: the pointer rests.
    QTest::keyClick(FFrame->Tree()->Widget(), Qt::Key_Up);
    // "первое" is the oldest and stands last, so the Up key moves to "второе" and takes the focus
    // into the text column.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->Tree()->FocusedColumn() == blcMessage; }));
    PVirtualNode focused = FFrame->Tree()->FocusedNode();
    QTest::mouseMove(FFrame->Tree()->Widget(), QPoint(first.Left + 5, (first.Top + first.Bottom) / 2));
    // There is no event to wait for when nothing should happen, so a short pause gives a wrong
    // change the time to show.
    QTest::qWait(50);
    EXPECT_EQ(FFrame->ShownNode(), focused);
    SetProfileIniFileName(before);
}

// The sender box offers the senders of the notices the other filters list: a person it
// offered, the department of one it did not, and someone the catalogue does not know yet;
// a department chosen lists the notices of the people in it.
TEST_F(FrameViewBoardUiTest, TheSenderBoxOffersTheListedNoticesSendersAndADepartmentListsItsPeople)
{
    // Catalogue 2 holds the people and 10 the departments; the same numbers come back as prefixes
    // in the expected references.
    TBaseCatalog *users = FCatalogs.EnsureExsistCatalog(2, &NewCatalogOf<TCatalogUsers>);
    TBaseCatalog *sections = FCatalogs.EnsureExsistCatalog(10);
    ASSERT_TRUE(users && sections);
    TBaseElement *anna = users->AddElement(1002, QStringLiteral("Анна"), QString(), 0);
    TBaseElement *boris = users->AddElement(1003, QStringLiteral("Борис"), QString(), 0);
    TBaseElement *vera = users->AddElement(1004, QStringLiteral("Вера"), QString(), 0);
    TBaseElement *shop = sections->AddElement(500, QStringLiteral("Цех"), QString(), 0);
    ASSERT_TRUE(anna && boris && vera && shop);
    // Only Вера belongs to the department. Анна and Борис have none, so choosing it must list her
    // notice alone.
    vera->AddParent(shop, true);
    const struct
    {
        // Each row stands for one case: 1004 is known through her department, 1009 is in no
        // catalogue, and 1003 writes on board 13 only. All are stored as read, so the unread
        // counts stay as they were.
        Integer Num, Forum, Sender;
        const char *Text;
    } rows[] = {{5, 12, 1004, "от Веры"}, {6, 12, 1009, "от незнакомца"}, {7, 13, 1003, "от Бориса"}};
    for (const auto &r : rows)
        ASSERT_TRUE(FDB.Bridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_STATUS, MSG_PRIORITY, "
                           "MSG_FLAG_NEW, SENDER_ID, MSG_SEBJECT, MSG_CONTENT, FORUM_ID, FORUM_CAT_ID) "
                           "VALUES (70000, ?, ?, 2, 0, 0, ?, '', ?, ?, 9)"),
            QString(), {r.Num, 1700000000 + r.Num * 60, r.Sender, QString::fromUtf8(r.Text), r.Forum}));
    // Starts from a list such as the box might offer by itself, Анна, Борис and the department,
    // and lets the page fit it to the listed notices. The result is written as catalogue:element
    // and sorted as text, so "10:500" comes before "2:1002".
    const auto offered = [&] {
        TElementList list;
        list.AddList(TElementPtrList{anna, boris, shop}, false);
        FFrame->FillSenderPickList(&list);
        QStringList refs;
        for (TBaseElement *e : list.GetList())
            refs << QStringLiteral("%1:%2").arg(e->CatID()).arg(e->ElID());
        refs.sort();
        return refs;
    };
    ClickBoard(1);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->ForumID() == 12 && Texts().size() == 5; }));
    // Анна stays because she wrote here, Борис goes because he did not. Вера was not in the given
    // list, so the department stands for her, and the unknown 1009 is added.
    EXPECT_EQ(offered(), (QStringList{QStringLiteral("10:500"), QStringLiteral("2:1002"), QStringLiteral("2:1009")}));
    ClickBoard(0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->ForumID() == 0 && Texts().size() == 7; }));
    // With all boards listed the notice from board 13 counts too, so Борис is offered again.
    EXPECT_EQ(offered(), (QStringList{QStringLiteral("10:500"), QStringLiteral("2:1002"), QStringLiteral("2:1003"),
                                      QStringLiteral("2:1009")}));
    // A department is no sender itself; choosing it must be turned into the people in it, which
    // leaves one of the seven notices.
    FFrame->ChooseElement(shop);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Texts() == QStringList{QStringLiteral("от Веры")}; }))
        << Texts().join(QLatin1Char('|')).toStdString();
    // The box's own choice does not narrow what it offers.
    EXPECT_EQ(offered().size(), 4);
}
