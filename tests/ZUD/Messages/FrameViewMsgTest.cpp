// The classic message list: its query for each order and filter, pages of a thousand rows
// with the last focused row found again, hiding rows (asked, deleted here, reported to the
// server), the lines of a copy and an export, and the headers that sort.
#include "ZUD/Messages/FrameViewMsg.h"

#include "SDK/Controls/MessageDialogs.h"
#include "SDK/KYTHandler.h"
#include "SDK/Tree/ListFilters.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "tests/ZUD/Messages/Data/ReceiptSide.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using msgtest::TReceiptSide;

// One filter setting with the exact statement and the bound values it must produce; the values are
// compared in order, as each belongs to the question mark at its position.
struct TMsgListQueryCase
{
    const char *Name;
    TMsgListQuery Query;
    QString SQL;
    TSQLParams Params;
};

TEST(FrameViewMsgTest, TheQueryOfEachOrderAndFilter)
{
    // Only the order is set here, and the expected statement sorts descending, so newest first is
    // what an untouched query gives.
    TMsgListQuery byUser;
    byUser.Order = mloUser;
    TMsgListQuery byText;
    byText.Order = mloContent;
    byText.Descending = false;
    TMsgListQuery search;
    search.SearchActive = true;
    search.SearchText = QStringLiteral("50%_a\\b");
    TMsgListQuery one;
    one.UsersActive = true;
    // A single colleague becomes a bound USER_ID=?, while the three of the department below are
    // written into an IN list and leave the parameters empty.
    one.UserIDs = {1002};
    TMsgListQuery dept;
    dept.UsersActive = true;
    dept.UserIDs = {1002, 1003, 1004};
    TMsgListQuery nobody;
    // An active filter without ids must not fall back to showing everybody, so the condition stays
    // and compares USER_ID with 0.
    nobody.UsersActive = true;
    TMsgListQuery all;
    // With everything set, the conditions come as date, text, colleague, and the parameters must
    // follow the same order.
    all.HasMinDate = true;
    all.MinDate = 1700000000;
    all.SearchActive = true;
    all.SearchText = QStringLiteral("дом");
    all.UsersActive = true;
    all.UserIDs = {7};
    TMsgListQuery idle;
    idle.SearchActive = true; // ticked without a text: no condition

    const TMsgListQueryCase cases[] = {
        {"default", TMsgListQuery(), QStringLiteral("SELECT * FROM MSGS ORDER BY MSG_DATE DESC, MSG_NUM_ID DESC"), {}},
        {"by colleague", byUser,
         QStringLiteral("SELECT * FROM MSGS ORDER BY USER_ID DESC, MSG_DATE DESC, MSG_NUM_ID DESC"), {}},
        {"by text", byText, QStringLiteral("SELECT * FROM MSGS ORDER BY MSG_CONTENT ASC"), {}},
        {"search", search,
         QStringLiteral("SELECT * FROM MSGS WHERE MSG_CONTENT LIKE ? ESCAPE '\\' ORDER BY MSG_DATE DESC, MSG_NUM_ID DESC"),
         {QStringLiteral("%50\\%\\_a\\\\b%")}},
        {"one colleague", one, QStringLiteral("SELECT * FROM MSGS WHERE USER_ID=? ORDER BY MSG_DATE DESC, MSG_NUM_ID DESC"),
         {1002}},
        {"department", dept,
         QStringLiteral("SELECT * FROM MSGS WHERE USER_ID IN (1002,1003,1004) ORDER BY MSG_DATE DESC, MSG_NUM_ID DESC"), {}},
        {"empty department", nobody,
         QStringLiteral("SELECT * FROM MSGS WHERE USER_ID=? ORDER BY MSG_DATE DESC, MSG_NUM_ID DESC"), {0}},
        {"new rows with both filters", all,
         QStringLiteral("SELECT * FROM MSGS WHERE MSG_DATE>? AND MSG_CONTENT LIKE ? ESCAPE '\\' AND USER_ID=? "
                        "ORDER BY MSG_DATE DESC, MSG_NUM_ID DESC"),
         {qlonglong(1700000000), QStringLiteral("%дом%"), 7}},
        {"search without text", idle, QStringLiteral("SELECT * FROM MSGS ORDER BY MSG_DATE DESC, MSG_NUM_ID DESC"), {}},
    };
    for (const TMsgListQueryCase &c : cases) {
        const TSQLCommand q = BuildMsgListQuery(c.Query);
        EXPECT_EQ(q.SQL, c.SQL) << c.Name;
        EXPECT_EQ(q.Params, c.Params) << c.Name;
    }
    // The colleague filter's pick list leaves its own condition out.
    const TSQLCommand users = BuildMsgListUsersQuery(all);
    // The date and text conditions remain, so the pick list offers colleagues from the rows those
    // two let through.
    EXPECT_EQ(users.SQL, QStringLiteral("SELECT DISTINCT USER_ID FROM MSGS WHERE MSG_DATE>? AND MSG_CONTENT LIKE ? ESCAPE '\\'"));
}

TEST(FrameViewMsgTest, TheLinesAndTheExportName)
{
    // Both the expected and the produced times are in local time, so the test does not depend on
    // the machine's time zone.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000).toLocalTime();
    const Cardinal today = static_cast<Cardinal>(now.toSecsSinceEpoch());
    // Three whole days back falls on another calendar day in every zone, which brings the date
    // into the line; a row of the same day shows hours and minutes alone.
    const Cardinal earlier = today - 3 * 86400;
    EXPECT_EQ(MsgListLine(now, today, QStringLiteral("Я"), QStringLiteral("Петров"), QStringLiteral("привет")),
              now.toString(QStringLiteral("hh:mm")) + QStringLiteral(" Я > Петров: привет"));
    EXPECT_EQ(MsgListLine(now, earlier, QStringLiteral("Петров"), QStringLiteral("Я"), QStringLiteral("ок")),
              QDateTime::fromSecsSinceEpoch(earlier).toLocalTime().toString(QStringLiteral("dd.MM.yy hh:mm")) +
                  QStringLiteral(" Петров > Я: ок"));

    // Spaces turn into underscores, while slashes, backslashes, the line break and the 0x01
    // character are removed. The dots stay: "../../etc/x\y" begins as "....etcxy", which without
    // separators is merely a name. With no colleague the "_с_" part is left out as well.
    const std::pair<QString, QString> names[] = {
        {QString(), QStringLiteral("переписка.txt")},
        {QStringLiteral("Петров Иван"), QStringLiteral("переписка_с_Петров_Иван.txt")},
        // A catalogue name cannot lead the file out of the folder or hide control characters.
        {QStringLiteral("../../etc/x\\y\n\x01z"), QStringLiteral("переписка_с_....etcxyz.txt")},
    };
    for (const auto &[user, file] : names)
        EXPECT_EQ(MsgListExportName(user), file) << user.toStdString();
}

// A frame on a form over a user's store, with a server that takes what is hidden.
class FrameViewMsgUiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FForm = std::make_unique<TForm>();
        FForm->SetBounds(0, 0, 700, 400);
        // The form is given as owner and parent, and the fixture never deletes the frame itself;
        // FFrame must not be used once the form is gone.
        FFrame = new TFrameViewMsg(FForm.get());
        FFrame->SetParent(FForm.get());
        FFrame->SetAlign(alClient);
        FFrame->InitFrame(nullptr);
        FForm->Show();
    }
    // The form goes first, while the store in FSide that its frame reads from still exists.
    void TearDown() override { FForm.reset(); }

    // aCount messages with 1002 and 1003 in turn, a minute apart; number ids from 1.
    void Store(int aCount, const QString &aText = QStringLiteral("сообщение "))
    {
        TADOSimpleBridge *bridge = FSide.Store->Bridge();
        // One recursive statement writes the rows straight into the table, quick enough for
        // thousands. Row i = 1 gets serial id 70001, number id 2, colleague 1003 and direction 1;
        // every third row from i = 0 has direction 2, a message of the user's own. aCount must be
        // at least 1, because the seed row 0 is there regardless.
        const QString insert = QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1) "
            "INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, MSG_SERSTATUS, "
            "MSG_SERMODSTATUS) SELECT 70000 + i, i + 1, 1002 + i % 2, CASE WHEN i % 3 = 0 THEN 2 ELSE 1 END, "
            "1700000000 + i * 60, ?2 || i, 2, 0 FROM n");
        ASSERT_EQ(bridge->ExecuteSQLC2(insert, nullptr, {aCount, aText}), aCount);
    }
    // Lists the loaded rows from top to bottom and leaves out nodes the tree holds but does not
    // show.
    QStringList Texts() const
    {
        QStringList texts;
        for (PVirtualNode n = FFrame->Tree()->GetFirst(); n; n = FFrame->Tree()->GetNext(n))
            if (FFrame->Tree()->IsVisible(n))
                texts << FFrame->Row(n)->Msg;
        return texts;
    }
    // Searches the loaded nodes, visible or not. A stored message whose page has not been read yet
    // gives nullptr, so callers pick texts from a page already in the tree.
    PVirtualNode NodeOf(const QString &aText) const
    {
        for (PVirtualNode n = FFrame->Tree()->GetFirst(); n; n = FFrame->Tree()->GetNext(n))
            if (FFrame->Row(n)->Msg == aText)
                return n;
        return nullptr;
    }
    void ClickRow(PVirtualNode aNode, Qt::KeyboardModifiers aKeys = {})
    {
        // Scrolling has to come before the rectangle is asked for, since the rectangle gives the
        // row's present place in the window.
        FFrame->Tree()->ScrollIntoView(aNode, false);
        const TRect r = FFrame->Tree()->GetDisplayRect(aNode, mlcMessage, false);
        QTest::mouseClick(FFrame->Tree()->Widget(), Qt::LeftButton, aKeys, QPoint(r.Left + 20, (r.Top + r.Bottom) / 2));
    }
    // The header is painted by the tree's own widget, so the click goes there, at half the
    // header's height and the middle of the column.
    void ClickHeader(TColumnIndex aColumn)
    {
        Integer left = 0, right = 0;
        FFrame->Tree()->Header().Columns().GetColumnBounds(aColumn, left, right);
        QTest::mouseClick(FFrame->Tree()->Widget(), Qt::LeftButton, {},
                          QPoint((left + right) / 2, FFrame->Tree()->Header().Height() / 2));
    }
    static void Click(TWinControl *aControl)
    {
        QWidget *w = aControl->Widget();
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    }

    // Declared before the form so that it is destroyed after it, even when TearDown has not run.
    TReceiptSide FSide;
    std::unique_ptr<TForm> FForm;
    TFrameViewMsg *FFrame = nullptr;
};

TEST_F(FrameViewMsgUiTest, PagesOfAThousandAndTheLastFocusedRowFoundAgain)
{
    // Rows 0 to 2999 make three pages; the first read takes the newest thousand, 2000 to 2999.
    Store(3000);
    FFrame->SetActive(true);
    ASSERT_TRUE(FFrame->Active());
    EXPECT_EQ(FFrame->Tree()->RootNodeCount(), 1000u);
    // Newest read first, yet the list reads oldest to newest downwards.
    QStringList texts = Texts();
    EXPECT_EQ(texts.first(), QStringLiteral("сообщение 2000"));
    EXPECT_EQ(texts.last(), QStringLiteral("сообщение 2999"));

    // Scrolled to the top, the next page comes in above and the rows on screen stay put.
    PVirtualNode top = FFrame->Tree()->GetFirst();
    // Each pass is one wheel notch upwards, sent synchronously, so the count is looked at again
    // after each. The limit of 2000 ends the loop if the next page never comes, and the assertion
    // below then reports it.
    for (int i = 0; i < 2000 && FFrame->Tree()->RootNodeCount() == 1000u; ++i) {
        QWheelEvent up(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(FFrame->Tree()->Widget(), &up);
    }
    ASSERT_EQ(FFrame->Tree()->RootNodeCount(), 2000u);
    EXPECT_EQ(Texts().first(), QStringLiteral("сообщение 1000"));
    // What was the top row is still on screen.
    const TRect topRect = FFrame->Tree()->GetDisplayRect(top, mlcMessage, false);
    // What was the top row stays near the screen: the new rows went above it.
    EXPECT_GT(topRect.Top, -FFrame->Tree()->ClientHeight());
    EXPECT_LT(topRect.Top, FFrame->Tree()->ClientHeight());

    // The 1500th row read (from the newest) was the focused one: a reload reads on until it
    // is found, then one screen more, and focuses it.
    FFrame->SetActive(false);
    EXPECT_EQ(FFrame->Tree()->RootNodeCount(), 0u);
    FFrame->SetActive(true);
    PVirtualNode target = NodeOf(QStringLiteral("сообщение 2500"));
    ASSERT_NE(target, nullptr);
    // Row i = 1500 has serial id 71500 and number id 1501. Counted from the newest, 2999, it is
    // the 1500th read, beyond the first page of a thousand, so the reload cannot stop there.
    FFrame->SetLastFocused(70000 + 1500, 1501);
    FFrame->ReloadAll();
    const Cardinal screen = static_cast<Cardinal>(GetTreeVisibleRowCount(FFrame->Tree()) + 1);
    // The expected count is 1500 rows up to the focused one plus a screenful, not the 2000 of two
    // full pages. One row either way is allowed for how a partly visible row is counted.
    EXPECT_GE(FFrame->Tree()->RootNodeCount(), 1500u + screen - 1);
    EXPECT_LE(FFrame->Tree()->RootNodeCount(), 1500u + screen + 1);
    ASSERT_NE(FFrame->Row(FFrame->Tree()->FocusedNode()), nullptr);
    EXPECT_EQ(FFrame->Row(FFrame->Tree()->FocusedNode())->Msg, QStringLiteral("сообщение 1500"));
    EXPECT_TRUE(FFrame->Tree()->FullyVisible(FFrame->Tree()->FocusedNode()));
}

TEST_F(FrameViewMsgUiTest, HidingThreeRowsAsksDeletesReportsAndFocusesTheNext)
{
    Store(6);
    // The session must be up before the rows are hidden, as the end of the test waits for the
    // deletions to reach the server.
    ASSERT_TRUE(FSide.GoOnline());
    FFrame->SetActive(true);
    ASSERT_EQ(Texts().size(), 6);
    ClickRow(NodeOf(QStringLiteral("сообщение 1")));
    // The shift click extends the selection from row 1 to row 3, so row 2 is included without
    // being clicked.
    ClickRow(NodeOf(QStringLiteral("сообщение 3")), Qt::ShiftModifier);
    ASSERT_EQ(FFrame->Tree()->SelectedCount(), 3u);
    ASSERT_TRUE(FFrame->DeleteButton()->Enabled());
    int asked = 0;
    // The answer is set up before the button is pressed, because the question is modal and the
    // click does not return until it is closed.
    kyttest::WhenModal([&](QWidget *aWidget) {
        // The hook hands over a bare QWidget; the form it belongs to is found by comparing
        // widgets, and the cast passes over forms that are not message dialogs.
        for (TCustomForm *f : ::Screen().Forms())
            if (f->Widget() == aWidget)
                if (auto *m = dynamic_cast<TMessageForm *>(f)) {
                    ++asked;
                    EXPECT_EQ(m->Caption(), QStringLiteral("Внимание"));
                    EXPECT_EQ(m->Message()->Caption(), QStringLiteral("Скрыть выделенные сообщения?"));
                    QWidget *b = m->FindButton(mrYes)->Widget();
                    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() / 2));
                }
    });
    Click(FFrame->DeleteButton());
    // Three rows, yet one question for the whole selection.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Texts(), (QStringList{QStringLiteral("сообщение 0"), QStringLiteral("сообщение 4"), QStringLiteral("сообщение 5")}));
    EXPECT_EQ(FSide.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS")), 3);
    ASSERT_NE(FFrame->Row(FFrame->Tree()->FocusedNode()), nullptr);
    // The focus moves to the first row below the hidden block, 4, rather than back to 0.
    EXPECT_EQ(FFrame->Row(FFrame->Tree()->FocusedNode())->Msg, QStringLiteral("сообщение 4"));
    // Three deletions reached the server, each naming its message.
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        size_t pairs = 0;
        for (const auto &t : FSide.TakenSoFar())
            pairs += t.Pairs.size();
        return pairs >= 3;
    }, 20000));
    std::vector<std::pair<Cardinal, Cardinal>> deleted;
    for (const auto &t : FSide.TakenSoFar()) {
        EXPECT_EQ(t.Cmd, kyttest::kCmdDELHISTORY);
        deleted.insert(deleted.end(), t.Pairs.begin(), t.Pairs.end());
    }
    // Sorting takes the arrival order out of the comparison. Each pair is serial id and number id,
    // so row 1 appears as 70001 and 2.
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<std::pair<Cardinal, Cardinal>>{{70001, 2}, {70002, 3}, {70003, 4}}));
}

TEST_F(FrameViewMsgUiTest, HeadersSortExceptTimeAndOneRowLeftByTheSearchIsFocused)
{
    Store(12);
    FFrame->SetActive(true);
    const QString byDate = FFrame->LastQuery().SQL;
    // The time belongs to the date's order: its header does nothing.
    ClickHeader(mlcTime);
    EXPECT_EQ(FFrame->LastQuery().SQL, byDate);
    // The list already sorts by date descending, so a click on that header turns the direction
    // round.
    ClickHeader(mlcDate);
    EXPECT_TRUE(FFrame->LastQuery().SQL.endsWith(QStringLiteral("ORDER BY MSG_DATE ASC, MSG_NUM_ID ASC")));
    ClickHeader(mlcMessage);
    EXPECT_TRUE(FFrame->LastQuery().SQL.endsWith(QStringLiteral("ORDER BY MSG_CONTENT ASC")));
    // The direction does not turn the list over: it reads in the sort's order downwards.
    EXPECT_EQ(Texts().first(), QStringLiteral("сообщение 0"));
    EXPECT_EQ(Texts().at(1), QStringLiteral("сообщение 1"));
    // Texts compare character by character, which puts "10" ahead of "2".
    EXPECT_EQ(Texts().at(2), QStringLiteral("сообщение 10"));

    FFrame->SearchEdit()->SetFocus();
    QTest::keyClicks(FFrame->SearchEdit()->Widget(), QStringLiteral("11"));
    // Typing may already have ticked the box; a click regardless would then switch the search off
    // again.
    if (!FFrame->SearchCheck()->Checked())
        Click(FFrame->SearchCheck());
    // The rows are waited for, since the filter need not have been applied when the keystrokes
    // return. Of the texts numbered 0 to 11, just one contains "11".
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Texts() == QStringList{QStringLiteral("сообщение 11")}; }))
        << Texts().join(QLatin1Char('|')).toStdString();
    ASSERT_NE(FFrame->Row(FFrame->Tree()->FocusedNode()), nullptr);
    EXPECT_EQ(FFrame->Row(FFrame->Tree()->FocusedNode())->Msg, QStringLiteral("сообщение 11"));
}

TEST_F(FrameViewMsgUiTest, NewRowsArriveWithoutAReloadAndCopyAndExportKeepTheLines)
{
    Store(3);
    FFrame->SetActive(true);
    ASSERT_EQ(Texts().size(), 3);
    // The node itself is kept for comparison: a reload would build the rows anew, while an
    // arriving message has to leave the existing nodes in place.
    PVirtualNode first = FFrame->Tree()->GetFirst();
    // Its date lies far beyond those of the stored rows, so the new message belongs at the bottom.
    // Direction 1 makes it one from the colleague, which the copied line below shows as "1002 >
    // Я".
    ASSERT_TRUE(FSide.Store->DBInsertMsg(80000, 9, 1800000000, 1002, 1, QStringLiteral("новое"), 2, 1800000000, true));
    // The notice is posted, not sent, so the row appears once the event loop has run.
    PostKYTMessage(RM_ON_NEW_MSG_IN_HISTORY, 1002, 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Texts().size() == 4; }));
    EXPECT_EQ(Texts().last(), QStringLiteral("новое"));
    EXPECT_EQ(FFrame->Tree()->GetFirst(), first); // the loaded rows stay

    ClickRow(NodeOf(QStringLiteral("сообщение 0")));
    // The control click adds a distant row without the ones between, so two lines are expected out
    // of four rows.
    ClickRow(NodeOf(QStringLiteral("новое")), Qt::ControlModifier);
    const QStringList lines = FFrame->SelectedLines();
    ASSERT_EQ(lines.size(), 2);
    // Just the ends are compared, because the beginnings hold local dates and times.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" Я > 1002: сообщение 0"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" 1002 > Я: новое"))) << lines[1].toStdString();
    // The list's menu copies them: right click, then its item.
    QApplication::clipboard()->clear();
    const TRect r = FFrame->Tree()->GetDisplayRect(NodeOf(QStringLiteral("новое")), mlcMessage, false);
    QTest::mouseClick(FFrame->Tree()->Widget(), Qt::RightButton, {}, QPoint(r.Left + 20, (r.Top + r.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->Menu()->Tracking(); }));
    TMenuItem *copy = nullptr;
    // The item is looked up by name, so this step does not depend on its position in the menu.
    for (Integer i = 0; i < FFrame->Menu()->Items()->Count(); ++i)
        if (FFrame->Menu()->Items()->Items(i)->Name == QStringLiteral("miCopyMsgsToClipboard"))
            copy = FFrame->Menu()->Items()->Items(i);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Enabled());
    TPopupMenuWindow *w = FFrame->Menu()->Window();
    ASSERT_NE(w, nullptr);
    const TRect row = w->RowRect(w->RowOf(copy));
    // The open menu is a window of its own; the click goes to its native window handle, at the
    // middle of the item's row.
    QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint((row.Left + row.Right) / 2, (row.Top + row.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return QApplication::clipboard()->text() == lines.join(QStringLiteral("\r\n")); }))
        << QApplication::clipboard()->text().toStdString();

    // The menu's export: the save dialog proposes "переписка.txt" in the folder; Enter takes it.
    QTemporaryDir dir;
    // The folder is redirected before the menu is used, so the export is proposed and written in a
    // directory that vanishes with the test.
    FFrame->SetExportFolder(dir.path());
    QTest::mouseClick(FFrame->Tree()->Widget(), Qt::RightButton, {}, QPoint(r.Left + 20, (r.Top + r.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrame->Menu()->Tracking(); }));
    QStringList names;
    TMenuItem *exportItem = nullptr;
    for (Integer i = 0; i < FFrame->Menu()->Items()->Count(); ++i) {
        TMenuItem *item = FFrame->Menu()->Items()->Items(i);
        names << item->Name;
        if (item->Name == QStringLiteral("miExportMsgs"))
            exportItem = item;
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("miSendMsg"), QStringLiteral("miViewHisMes"),
                                  QStringLiteral("miNotifyAboutUserReadAllMyMsgs"), QStringLiteral("N1"), QStringLiteral("miCallTo"),
                                  QStringLiteral("miEmailTo"), QStringLiteral("miCopyEmail"), QStringLiteral("MISpliterMsg"),
                                  QStringLiteral("miDelMsg"), QStringLiteral("MISpliterDelMsg"), QStringLiteral("miExportMsgs"),
                                  QStringLiteral("miCopyMsgsToClipboard"), QStringLiteral("miExportMsgsSeparator"),
                                  QStringLiteral("miCancelFilters"), QStringLiteral("MISpliterCancelFilters"),
                                  QStringLiteral("miShowInfo")}));
    ASSERT_NE(exportItem, nullptr);
    ASSERT_TRUE(exportItem->Enabled());
    QString proposed;
    bool answered = false;
    // Looks for the save dialog and, until it is the active modal widget, schedules itself again
    // in 20 ms. It has to be started before the menu click, because an open modal dialog would
    // keep the test's own code from going on.
    std::function<void()> answer = [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QStringLiteral("SaveDialogMsg")) {
            QTimer::singleShot(20, answer);
            return;
        }
        // The field's name belongs to Qt's own file dialog, so the lookup relies on that dialog
        // being shown instead of a native one.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        proposed = name ? name->text() : QString();
        answered = true;
        if (name)
            QTest::keyClick(name, Qt::Key_Return);
        else
            dialog->reject();
    };
    QTimer::singleShot(0, answer);
    TPopupMenuWindow *menu = FFrame->Menu()->Window();
    ASSERT_NE(menu, nullptr);
    const TRect exportRow = menu->RowRect(menu->RowOf(exportItem));
    QTest::mouseClick(menu->Widget()->windowHandle(), Qt::LeftButton, {},
                      QPoint((exportRow.Left + exportRow.Right) / 2, (exportRow.Top + exportRow.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return answered; }));
    // No colleague filter is active, so the proposed name is the one MsgListExportName gives for
    // an empty name.
    EXPECT_EQ(proposed, QStringLiteral("переписка.txt"));
    QFile file(QDir(dir.path()).filePath(QStringLiteral("переписка.txt")));
    // The dialog has been answered at this point, but the file is written after it closes, so its
    // appearance is waited for separately.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return file.exists(); }));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file starts with the UTF-8 byte order mark and ends its last line with CR LF too,
    // whereas the clipboard text has the break just between lines. It holds the two selected
    // lines, not the whole list.
    EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBF") + (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
}

} // namespace

// In a narrow window the search field ends inside the frame, and the time, date and
// colleague columns show their captions and a usual name whole.
TEST_F(FrameViewMsgUiTest, TheSearchFieldStaysInsideAndTheNarrowColumnsShowTheirTexts)
{
    for (const Integer width : {700, 520}) {
        SCOPED_TRACE(width);
        FForm->SetClientSize(width, 400);
        // The resize has to be worked through first, or the positions below would still be those
        // of the previous width.
        QApplication::processEvents();
        TEdit *search = FFrame->SearchEdit();
        EXPECT_LE(search->Left() + search->Width(), FFrame->ClientWidth());
        EXPECT_GE(search->Width(), 80);
    }
    // The texts are measured in bold, which usually runs wider than the regular face, so a column
    // that passes has room for either.
    QFont bold = FFrame->Tree()->Font().ToQFont();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    const struct
    {
        TMsgListColumn Column;
        const char16_t *Text;
    } rows[] = {{mlcTime, u"Время"}, {mlcDate, u"16.12.26"}, {mlcUser, u"Петрова Мария"}};
    // Strictly greater, so a column exactly as wide as its text, with nothing left for a margin,
    // does not pass.
    for (const auto &r : rows)
        EXPECT_GT(FFrame->Tree()->Header().Columns()[r.Column]->Width(), fm.horizontalAdvance(QString::fromUtf16(r.Text)))
            << QString::fromUtf16(r.Text).toStdString();
}
