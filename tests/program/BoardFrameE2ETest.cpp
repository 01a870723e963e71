// The history window's board page in the running program, signed in as 1001 to the test
// server: a board of the forums catalogue with unread notices in the user's history database
// opens on the classic board page with its unread count; a notice clicked and left for
// another is read there, counted down and queued as a read mark.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Boards/Data/ForumMsgBuffers.h"
#include "ZUD/Boards/ForumSubscriberFrame.h"
#include "ZUD/Boards/FrameViewBoard.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Tree/ExVSTree.h"
#include "TCPClient/UnitOnlineObj.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/CatalogViews/CatEdit.h"
#include "ZUD/CatalogViews/TreeElementObject.h"
#include "ZUD/CatalogWindows/FormHistory.h"
#include "ZUD/CatalogWindows/FormHistoryViews.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/FormKYTParams.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/UIServices/ExActionList.h"
#include "platform/ui/ActnList.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include "TestServer.h"
#include "tests/program/ProgramServerData.h"

#include <QTemporaryDir>
#include <QTest>

#include <ctime>

#include <gtest/gtest.h>

namespace {

// Runs the program's main form in-process against a private test server and a temporary data
// directory, so each test starts with a fresh history database. SetUp signs in as 1001 and returns
// once the program is online and that database is open. The tests then add catalogue elements and
// notices directly, open the board page through the history form and drive it with mouse and key
// events. Effects that arrive through the event loop, a timer or the server are polled with
// WaitUntil. TearDown takes the program down before the server it talks to.
class BoardFrameE2E : public ::testing::Test
{
protected:
    // The steps depend on each other: the server needs the directory, the program needs the server
    // and the data path, and sign-in needs a saved account. A failed ASSERT leaves SetUp at once.
    // GoogleTest then skips the test body but still runs TearDown, so FProgram may still be null
    // there.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        // Server data is prepared for 1001 and 1002. The people 1003 and 1004 used further down
        // are only catalogue elements that the tests add on the client side.
        ASSERT_TRUE(programtest::StartServerForData(FServer, FData, {1001u, 1002u}));
        // Set before the application object is built, so that its databases are created under the
        // temporary directory. The parameters outlive the program object, which is why TearDown
        // clears them.
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
        FProgram = std::make_unique<TKYTApplication>();
        // Saved before the login call below, so that ShowLoginOrAutoLogin finds an account to sign
        // in with and nobody has to type a password.
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_EQ(form->Registration()->ActiveTraderID(), 1001);
        ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
        // Being online does not by itself mean the history database is open. The tests run INSERT
        // statements on this bridge as their first step, so both conditions are awaited.
        ASSERT_TRUE(kyttest::WaitUntil([] { return TADOSimpleBridge::GetIsOpened(GetHistoryDBBridge()); }, 30000));
    }
    void TearDown() override
    {
        // The program goes first, while its server still answers and its data path is still set.
        // On a unique_ptr that was never filled, reset does nothing, so this also works after a
        // SetUp that stopped early.
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }
    // The -1 is handed over as the fallback result. It equals none of the values the tests compare
    // with (0 and 1), so a query without a result cannot pass for a cleared flag or an empty
    // table.
    static int Int(const QString &aSQL) { return GetHistoryDBBridge()->ExecuteGetOneInt(aSQL, -1); }
    // Anna (1002) and Boris (1003), and a board with two notices of hers and one of his
    // (numbers aFirstNum, +1, +2 of server 70000), published in the last ten minutes.
    static TForumElement *BoardOfTwoSenders(Integer aBoardID, const QString &aName, int aFirstNum, TBaseElement **aAnna = nullptr)
    {
        TBaseCatalog *users = KYTForm()->CatalogClient()->EnsureExsistCatalog(2);
        TBaseElement *anna = users->AddElement(1002, QStringLiteral("Анна"), QString(), 0);
        // Written before the null check, so the caller's pointer is set even when the helper goes
        // on to return null. Callers test the returned board first.
        if (aAnna)
            *aAnna = anna;
        if (!anna || !users->AddElement(1003, QStringLiteral("Борис"), QString(), 0))
            return nullptr;
        // The cast gives null when the element is missing or of another class. That case is caught
        // in the insert loop, which returns null at its first row.
        auto *board = dynamic_cast<TForumElement *>(
            KYTForm()->CatalogClient()->EnsureExsistCatalog(FORUM_CATALOG_ID)->AddElement(aBoardID, aName, QString(), 0));
        // Two notices from 1002 with one from 1003 between them, so a filter on either person
        // gives a different row count (2 or 1) from the full list (3).
        const struct
        {
            int Num, Sender;
            const char *Text;
        } rows[] = {{aFirstNum, 1002, "от Анны"}, {aFirstNum + 1, 1003, "от Бориса"}, {aFirstNum + 2, 1002, "снова от Анны"}};
        // One failed insert ends the helper with null, so a non-null board means all three notices
        // are stored. The date comes from the last digit of the number: 57000 is dated 600 seconds
        // ago, 57001 540 and 57002 480. To keep dates rising with the numbers, aFirstNum must end
        // in 7 or less; the callers pass round thousands. The new flag is 0, so these notices do
        // not count as unread.
        for (const auto &r : rows)
            if (!board || !GetHistoryDBBridge()->ExecuteSQL(
                              QStringLiteral("INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_STATUS, MSG_PRIORITY, "
                                             "MSG_FLAG_NEW, SENDER_ID, MSG_SEBJECT, MSG_CONTENT, FORUM_ID, FORUM_CAT_ID) "
                                             "VALUES (70000, ?, ?, 2, 0, 0, ?, '', ?, ?, 9)"),
                              QString(),
                              {r.Num, static_cast<qlonglong>(std::time(nullptr)) - 600 + r.Num % 10 * 60, r.Sender,
                               QString::fromUtf8(r.Text), aBoardID}))
                return nullptr;
        return board;
    }

    // Members are destroyed in reverse order, so the directory, declared first, is removed last,
    // after the program and the server that use it.
    QTemporaryDir FDir;
    QString FData;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
};

TEST_F(BoardFrameE2E, ABoardOpensOnTheClassicPageAndANoticeLeftForAnotherIsRead)
{
    // The board is added to the catalogue before its notices are stored, because the unread count
    // checked later is read from this very element.
    auto *board = dynamic_cast<TForumElement *>(
        KYTForm()->CatalogClient()->EnsureExsistCatalog(FORUM_CATALOG_ID)->AddElement(555, QStringLiteral("Новости"), QString(), 0));
    ASSERT_NE(board, nullptr);
    // Stores 55500 and 55501, dated 600 and 540 seconds ago, with the new flag set to 1. The
    // different dates give the list a definite order to check.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(GetHistoryDBBridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_STATUS, MSG_PRIORITY, MSG_FLAG_NEW, "
                           "SENDER_ID, MSG_SEBJECT, MSG_CONTENT, FORUM_ID, FORUM_CAT_ID) VALUES (70000, ?, ?, 2, 0, 1, 1002, '', ?, 555, 9)"),
            QString(), {55500 + i, static_cast<qlonglong>(std::time(nullptr)) - 600 + i * 60, QStringLiteral("заметка %1").arg(i)}));
    ASSERT_NE(ForumController(), nullptr);
    // The rows were written by plain SQL, behind the controller's back, so it is told to recount
    // before the element is asked for its number.
    ForumController()->UpdateUnreadCounts();
    ASSERT_EQ(board->CountOfNew(), 2);

    TFormHistory *history = FProgram->Links().HistoryForm();
    ASSERT_NE(history, nullptr);
    history->ShowBoardInHistory(555, 0, board, false);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return history->Visible(); }));
    auto *frame = dynamic_cast<TFrameViewBoard *>(history->BoardView()->Control());
    ASSERT_NE(frame, nullptr) << "the board page is not the classic frame";
    EXPECT_EQ(history->PageControl()->ActivePage(), history->TabNotice());
    EXPECT_EQ(frame->ForumID(), 555);
    // Collects the texts from top to bottom without sorting, since this test also checks the order
    // of the rows.
    const auto texts = [&] {
        QStringList r;
        for (PVirtualNode n = frame->Tree()->GetFirst(); n; n = frame->Tree()->GetNext(n))
            r << frame->Row(n)->Msg;
        return r;
    };
    // In the order the window keeps for both pages (the oldest on top unless it says otherwise).
    const QStringList expected = frame->NewItemsOnTop() ? QStringList{QStringLiteral("заметка 1"), QStringLiteral("заметка 0")}
                                                        : QStringList{QStringLiteral("заметка 0"), QStringLiteral("заметка 1")};
    ASSERT_TRUE(kyttest::WaitUntil([&] { return texts() == expected; }))
        << texts().join(QLatin1Char('|')).toStdString() << " active " << frame->Active();
    PVirtualNode boardNode = frame->ForumTree()->GetFirst();
    ASSERT_NE(boardNode, nullptr);
    // The tree gives a node's caption in two pieces. Joining them checks name and count together,
    // wherever the split between them falls.
    EXPECT_EQ(frame->ForumTree()->Text(boardNode, 0) + frame->ForumTree()->StaticText(boardNode, 0), QStringLiteral("Новости(2)"));

    // Clicks in the message column, 20 pixels from its left edge and halfway down the row: a row
    // from 40 to 60 is hit at 50. The rectangle is asked for on each call, so it fits the current
    // layout.
    const auto click = [&](PVirtualNode aNode) {
        const TRect r = frame->Tree()->GetDisplayRect(aNode, blcMessage, false);
        QTest::mouseClick(frame->Tree()->Widget(), Qt::LeftButton, {}, QPoint(r.Left + 20, (r.Top + r.Bottom) / 2));
    };
    PVirtualNode first = frame->Tree()->GetFirst();
    click(first);
    // The first notice must really have the focus before the next click. Otherwise that click
    // would not count as leaving it, and the notice would stay unread.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return frame->Tree()->FocusedNode() == first; }));
    click(frame->Tree()->GetNext(first));
    // Depending on the window's order the top row is 55500 or 55501, so the number is taken from
    // the row rather than assumed.
    const int read = frame->Row(first)->NumID;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Int(QStringLiteral("SELECT MSG_FLAG_NEW FROM FORUM_MESGLIST WHERE MSG_NUMID=%1").arg(read)) == 0; }));
    // One of two is left. This and the next check must run soon after the wait above, before the
    // second notice has been looked at long enough to be read too.
    EXPECT_EQ(board->CountOfNew(), 1);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM FORUM_READ_I WHERE FRI_NUMID=%1 AND FRI_STATUS=1").arg(read)), 1);
    // The second, looked at for two seconds, is read as well; about six seconds after the last
    // read both marks go to the server in one message, and the row
    // leaves once the server took it.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Int(QStringLiteral("SELECT COUNT(*) FROM FORUM_READ_I")) == 0; }, 30000));
    const auto all = [](const kyttest::TStoredMessage &) { return true; };
    // The marks may be kept in the message history or among the short messages, so both are
    // gathered. Exactly one entry in total then shows that both marks travelled together and were
    // not sent twice.
    std::vector<kyttest::TStoredMessage> sent = FServer.Store().History(1001, FORUM_MSG_TYPE_READ_MARKS, all);
    for (const auto &m : FServer.Store().ShortMessages(FORUM_MSG_TYPE_READ_MARKS, all))
        sent.push_back(m);
    ASSERT_EQ(sent.size(), 1u);
    std::vector<TForumReadMark> marks;
    ASSERT_TRUE(ReadForumReadMarks(TByteView(sent.front().Content), marks));
    const Cardinal other = read == 55500 ? 55501 : 55500;
    // A mark holds only the low byte of the server number: 70000 & 0xFF is 112. Comparing vectors
    // also checks the order, with the notice that was left first ahead of the other.
    EXPECT_EQ(marks, (std::vector<TForumReadMark>{{70000u & 0xFF, static_cast<Cardinal>(read)}, {70000u & 0xFF, other}}));
    EXPECT_EQ(board->CountOfNew(), 0);
}

TEST_F(BoardFrameE2E, TheSubscriptionButtonTurnsABoardsNoticesOffAndTheChoiceReachesTheServer)
{
    auto *board = dynamic_cast<TForumElement *>(
        KYTForm()->CatalogClient()->EnsureExsistCatalog(FORUM_CATALOG_ID)->AddElement(556, QStringLiteral("Объявления"), QString(), 0));
    ASSERT_NE(board, nullptr);
    TFormHistory *history = FProgram->Links().HistoryForm();
    ASSERT_NE(history, nullptr);
    history->ShowBoardInHistory(556, 0, board, false);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return history->Visible(); }));
    auto *frame = dynamic_cast<TFrameViewBoard *>(history->BoardView()->Control());
    ASSERT_NE(frame, nullptr);
    TButton *button = frame->SubscribeButton();
    // Visible alone is not enough: the click point is worked out from the button's size, and a
    // width of 0 would put it on the edge.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return button->Visible() && button->Width() > 0; }));
    QTest::mouseClick(button->Widget(), Qt::LeftButton, {}, QPoint(button->Width() / 2, button->Height() / 2));
    // Asks the frame anew on every call, because the subscription panel appears after the click
    // and is gone after "OK". The pointer f taken below must not be used once this returns null.
    const auto subscriber = [&] { return frame->Subscription(); };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return subscriber() && subscriber()->Forums()->Visible(); }));
    TForumSubscriberFrame *f = subscriber();
    PVirtualNode node = f->Forums()->GetFirst();
    ASSERT_NE(node, nullptr);
    // A node's data is a slot holding an element pointer, hence the two steps from node to
    // element. The check makes sure that the clicks below land on board 556.
    ASSERT_EQ((*f->Forums()->GetNodeData<TBaseElement *>(node))->ElID(), 556);
    // A virtual tree sets up its nodes on demand, so all of them are validated before CheckState
    // is read.
    f->Forums()->ValidateNode(nullptr, true);
    ASSERT_EQ(node->CheckState, csCheckedNormal) << "a readable board with no stored choice";
    // A click on the board's name switches it off; "OK" stores the choice.
    const TRect r = f->Forums()->GetDisplayRect(node, 0, true);
    // The rectangle covers the text only, and the point lies 4 pixels inside its right end: with a
    // right edge of 120 the click is at 116. That keeps it on the name and off the check box.
    QTest::mouseClick(f->Forums()->Widget(), Qt::LeftButton, {}, QPoint(r.Right - 4, (r.Top + r.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return node->CheckState == csUncheckedNormal; }));
    QTest::mouseClick(f->BOk()->Widget(), Qt::LeftButton, {}, QPoint(f->BOk()->Width() / 2, f->BOk()->Height() / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return subscriber() == nullptr; }));
    TOnlineObjInfo *obj = GetOnlineObjContainer()->GetObjByID(kForumSubscriptionObjID);
    ASSERT_NE(obj, nullptr);
    // An unchecked board is stored as the text "0" under the board's own tag, in the program's
    // local copy of the object.
    EXPECT_EQ(obj->Tags().GetTagValue(ForumSubscriptionTag(556)), QStringLiteral("0"));
    // The user's other clients learn it from the server's copy of the object.
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            // Each poll starts with an empty object, and the content is looked at only after
            // FindObject succeeds. The server side is checked for the tag's name alone; its value
            // was checked on the local copy above.
            kyttest::TStoredObject stored;
            return FServer.Store().FindObject(1001, kForumSubscriptionObjID, stored) &&
                   QString::fromUtf8(stored.Content).contains(QStringLiteral("556_notifyaboutnew"));
        },
        30000));
}

// A person's notices on the board page, as "actRunBoardBySender" opens them from a
// catalogue's menu: only his are listed; a board is no sender.
TEST_F(BoardFrameE2E, ThePageOpensFilteredToOneSender)
{
    TBaseElement *anna = nullptr;
    TForumElement *board = BoardOfTwoSenders(557, QStringLiteral("Склад"), 57000, &anna);
    ASSERT_NE(board, nullptr);

    // The program's named action, as a menu item bound to it runs it: a board is no
    // sender, a person is.
    TAction *action = ExActionList()->GetActionByName(QStringLiteral("actRunBoardBySender"));
    ASSERT_NE(action, nullptr);
    // SetDetectObj takes ownership of the set, so a second one is made for the person instead of
    // changing the first.
    auto set = std::make_unique<TDragBaseObj>();
    set->SetActiveElement(board);
    ExActionList()->SetDetectObj(std::move(set));
    // The caption is worked out in Update from the detected object, so it has to run after each
    // change of that object and before the caption is read.
    action->Update();
    EXPECT_FALSE(action->Caption().startsWith(QStringLiteral("Сообщения в ленте от ")));
    set = std::make_unique<TDragBaseObj>();
    set->SetActiveElement(anna);
    ExActionList()->SetDetectObj(std::move(set));
    action->Update();
    EXPECT_EQ(action->Caption(), QStringLiteral("Сообщения в ленте от \"Анна\""));
    EXPECT_TRUE(action->Visible());
    EXPECT_GE(action->ImageIndex(), 0);
    ASSERT_TRUE(RunExActionForElement(QStringLiteral("actRunBoardBySender"), anna, 0, 0));
    TFormHistory *history = FProgram->Links().HistoryForm();
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return history->Visible(); }));
    EXPECT_EQ(history->PageControl()->ActivePage(), history->TabNotice());
    auto *frame = dynamic_cast<TFrameViewBoard *>(history->BoardView()->Control());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->Element(), anna);
    // Sorted, because this test is about which notices are listed and not about their order. The
    // expected list is written in the same sorted order.
    const auto texts = [&] {
        QStringList r;
        for (PVirtualNode n = frame->Tree()->GetFirst(); n; n = frame->Tree()->GetNext(n))
            r << frame->Row(n)->Msg;
        r.sort();
        return r;
    };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return texts() == QStringList{QStringLiteral("от Анны"), QStringLiteral("снова от Анны")}; }))
        << texts().join(QLatin1Char('|')).toStdString();

    // The list's menu offers the shared actions on the notice's author.
    const TRect r = frame->Tree()->GetDisplayRect(frame->Tree()->GetFirst(), blcMessage, false);
    // The left click selects the notice, and the right click at the same point then opens the menu
    // for it, so the menu's captions must name Анна.
    QTest::mouseClick(frame->Tree()->Widget(), Qt::LeftButton, {}, QPoint(r.Left + 20, (r.Top + r.Bottom) / 2));
    QTest::mouseClick(frame->Tree()->Widget(), Qt::RightButton, {}, QPoint(r.Left + 20, (r.Top + r.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return frame->ListMenu()->Tracking(); }));
    QStringList shown;
    // Only visible items are collected, as "name=caption". A separator's caption is "-", so the
    // last check on this list shows that the menu does not open with a stray line.
    for (Integer i = 0; i < frame->ListMenu()->Items()->Count(); ++i)
        if (TMenuItem *item = frame->ListMenu()->Items()->Items(i); item->Visible())
            shown << item->Name + QLatin1Char('=') + item->Caption();
    EXPECT_TRUE(shown.contains(QStringLiteral("miViewHisMes=История переписки c \"Анна\""))) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("miShowInfo=Справочник"))) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(shown.first().endsWith(QLatin1Char('-')));
    // The open menu is closed, and its end awaited, so that the program is not torn down while the
    // menu is still tracking.
    QTest::keyClick(history->Widget()->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !frame->ListMenu()->Tracking(); }));
}

// The sender box of the page's bar: a person typed there lists only his notices; the box
// cleared lists everyone's again.
TEST_F(BoardFrameE2E, TheSenderBoxFiltersTheListToOnePersonAndClearedShowsAll)
{
    TForumElement *board = BoardOfTwoSenders(558, QStringLiteral("Цех"), 58000);
    ASSERT_NE(board, nullptr);
    TFormHistory *history = FProgram->Links().HistoryForm();
    ASSERT_NE(history, nullptr);
    history->ShowBoardInHistory(558, 0, board, false);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return history->Visible(); }));
    auto *frame = dynamic_cast<TFrameViewBoard *>(history->BoardView()->Control());
    ASSERT_NE(frame, nullptr);
    auto *box = dynamic_cast<TCatEdit *>(frame->UserPicker());
    ASSERT_NE(box, nullptr) << "the page has no sender box";
    EXPECT_EQ(box->Name, QStringLiteral("CatBrdUser"));
    const auto texts = [&] {
        QStringList r;
        for (PVirtualNode n = frame->Tree()->GetFirst(); n; n = frame->Tree()->GetNext(n))
            r << frame->Row(n)->Msg;
        r.sort();
        return r;
    };
    const QStringList all{QStringLiteral("от Анны"), QStringLiteral("от Бориса"), QStringLiteral("снова от Анны")};
    // The full list is awaited before typing, so that the single row seen later is the work of the
    // filter and not a list still being filled.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return texts() == all; })) << texts().join(QLatin1Char('|')).toStdString();
    TDDEdit *edit = box->Edit();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return edit->Widget()->isVisible() && edit->Width() > 20; }));
    QTest::mouseClick(edit->Widget(), Qt::LeftButton, {}, QPoint(8, edit->Height() / 2));
    // Cyrillic letters are sent as text with an unknown key code, one press and one release per
    // letter, since Qt's key constants have none for them.
    for (QChar ch : QStringLiteral("Борис")) {
        QTest::sendKeyEvent(QTest::Press, edit->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, edit->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    ASSERT_TRUE(kyttest::WaitUntil([&] { return texts() == QStringList{QStringLiteral("от Бориса")}; }))
        << texts().join(QLatin1Char('|')).toStdString();
    // Reads as 0 when no person is set, so a missing filter shows up as a failed comparison rather
    // than a null dereference.
    EXPECT_EQ(frame->Element() ? frame->Element()->ElID() : 0, 1003);
    QTest::keyClick(edit->Widget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit->Widget(), Qt::Key_Backspace);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return texts() == all; })) << texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(frame->Element(), nullptr);
}

// A column widened with the mouse keeps its width: closing the window stores the list's
// layout, showing it again brings the layout back.
TEST_F(BoardFrameE2E, AColumnWidenedWithTheMouseIsStoredOnClosingAndBackOnShowing)
{
    auto *board = dynamic_cast<TForumElement *>(
        KYTForm()->CatalogClient()->EnsureExsistCatalog(FORUM_CATALOG_ID)->AddElement(559, QStringLiteral("Гараж"), QString(), 0));
    ASSERT_NE(board, nullptr);
    TFormHistory *history = FProgram->Links().HistoryForm();
    ASSERT_NE(history, nullptr);
    history->ShowBoardInHistory(559, 0, board, false);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return history->Visible(); }));
    auto *frame = dynamic_cast<TFrameViewBoard *>(history->BoardView()->Control());
    ASSERT_NE(frame, nullptr);
    TExVSTree *tree = frame->Tree();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return tree->Widget()->isVisible() && tree->Width() > 300; }));
    TVirtualTreeColumn *user = tree->Header().Columns()[blcUser];
    const Integer before = user->Width();
    const Integer hy = tree->Header().Height() / 2;
    // The column's right border in widget coordinates: its left plus its width, less the
    // horizontal scroll. With left 100, width 80 and no scroll, the drag goes from 180 to 220 and
    // the width becomes 120.
    const Integer edge = user->Left() + before - tree->OffsetX();
    QTest::mousePress(tree->Widget(), Qt::LeftButton, {}, QPoint(edge, hy));
    QTest::mouseMove(tree->Widget(), QPoint(edge + 40, hy));
    QTest::mouseRelease(tree->Widget(), Qt::LeftButton, {}, QPoint(edge + 40, hy));
    ASSERT_EQ(user->Width(), before + 40);
    history->Close();
    ASSERT_FALSE(history->Visible());
    // Sets the old width by hand while the window is closed. Without this the column would still
    // be wide on showing, and the last check would pass even if nothing had been stored or loaded.
    user->SetWidth(before);
    history->ShowBoardInHistory(559, 0, board, false);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return history->Visible(); }));
    EXPECT_EQ(user->Width(), before + 40);
    EXPECT_FALSE(tree->Header().Columns()[blcOrganisation]->Visible());
    EXPECT_FALSE(tree->Header().Columns()[blcForum]->Visible()) << "one board is listed";
}

// The bar's settings button opens the settings window on its boards page.
TEST_F(BoardFrameE2E, TheSettingsButtonOpensTheBoardsSettings)
{
    auto *board = dynamic_cast<TForumElement *>(
        KYTForm()->CatalogClient()->EnsureExsistCatalog(FORUM_CATALOG_ID)->AddElement(560, QStringLiteral("Касса"), QString(), 0));
    ASSERT_NE(board, nullptr);
    TFormHistory *history = FProgram->Links().HistoryForm();
    ASSERT_NE(history, nullptr);
    history->ShowBoardInHistory(560, 0, board, false);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return history->Visible(); }));
    auto *frame = dynamic_cast<TFrameViewBoard *>(history->BoardView()->Control());
    ASSERT_NE(frame, nullptr);
    TWTSpeedButton *button = frame->SettingsButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Name, QStringLiteral("sbForumSettings"));
    EXPECT_EQ(button->Hint, QStringLiteral("Настройки"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return button->Visible() && button->Width() > 0; }));
    // No settings window may exist yet, so the one found after the click was opened by it.
    ASSERT_EQ(FindParamsForm(), nullptr);
    // The click goes to the parent's widget, at the button's place inside it: a left of 200 and a
    // width of 24 give 212.
    QTest::mouseClick(button->Parent()->Widget(), Qt::LeftButton, {},
                      QPoint(button->Left() + button->Width() / 2, button->Top() + button->Height() / 2));
    ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() && FindParamsForm()->Visible(); }));
    EXPECT_EQ(FindParamsForm()->CurrentPageCaption(), QStringLiteral("Ленты"));
    CloseParamsForm();
}

} // namespace

// The sender box's list: "Все" first, then the people who wrote on the board, and nobody
// else; choosing "Все" lists everyone's notices again.
TEST_F(BoardFrameE2E, TheSenderBoxOffersAllAndTheBoardsSendersOnly)
{
    // Board 559 serves another test too. They do not meet, since each test has its own data
    // directory and server.
    TForumElement *board = BoardOfTwoSenders(559, QStringLiteral("Гараж"), 59000);
    ASSERT_NE(board, nullptr);
    // Someone in the catalogue who wrote nothing here.
    ASSERT_NE(KYTForm()->CatalogClient()->EnsureExsistCatalog(2)->AddElement(1004, QStringLiteral("Вера"), QString(), 0), nullptr);
    TFormHistory *history = FProgram->Links().HistoryForm();
    ASSERT_NE(history, nullptr);
    history->ShowBoardInHistory(559, 0, board, false);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return history->Visible(); }));
    auto *frame = dynamic_cast<TFrameViewBoard *>(history->BoardView()->Control());
    ASSERT_NE(frame, nullptr);
    auto *box = dynamic_cast<TCatEdit *>(frame->UserPicker());
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return frame->Tree()->RootNodeCount() == 3; }));
    TWTSpeedButton *arrow = box->ButtonArrow();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return arrow->Visible() && arrow->Width() > 0; }));
    // Clicks the arrow and succeeds only when the list is dropped down and has at least one node,
    // so the callers can walk it at once.
    const auto openList = [&] {
        const TRect r = arrow->BoundsRect();
        QTest::mouseClick(arrow->Parent()->Widget(), Qt::LeftButton, {}, QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2));
        return kyttest::WaitUntil([&] { return box->DroppedDown() && box->PickList() && box->PickList()->GetFirst(); });
    };
    ASSERT_TRUE(openList());
    TPopupTreeView *list = box->PickList();
    QStringList names;
    PVirtualNode all = nullptr;
    // Nodes without a catalogue element behind them are passed over, so names holds only entries
    // that can be chosen.
    for (PVirtualNode n = list->GetFirst(); n; n = list->GetNext(n))
        if (TTreeElementObject *obj = GetTreeElementObject(list, n); obj && obj->Element()) {
            names << obj->Element()->ElName();
            if (!all)
                all = n;
        }
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.first(), QStringLiteral("Все"));
    EXPECT_TRUE(names.contains(QStringLiteral("Анна")) && names.contains(QStringLiteral("Борис"))) << names.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral("Вера"))) << names.join(QLatin1Char('|')).toStdString();
    // Борис from the list, then "Все".
    const auto clickRow = [&](const QString &aName) {
        // Clicks the first row whose element has exactly this name, and returns false if there is
        // none. It returns right after the click, without visiting another node, because the
        // choice may close the list. The list variable is captured by reference, so the value
        // assigned on reopening is the one used.
        for (PVirtualNode n = list->GetFirst(); n; n = list->GetNext(n))
            if (TTreeElementObject *obj = GetTreeElementObject(list, n); obj && obj->Element() && obj->Element()->ElName() == aName) {
                const TRect r = list->GetDisplayRect(n, NoColumn, true);
                const QPoint at(r.Left + 3, r.Top + r.Height() / 2);
                QTest::mouseMove(list->Widget(), at);
                QTest::mousePress(list->Widget(), Qt::LeftButton, Qt::NoModifier, at);
                QTest::mouseRelease(list->Widget(), Qt::LeftButton, Qt::NoModifier, at);
                return true;
            }
        return false;
    };
    ASSERT_TRUE(clickRow(QStringLiteral("Борис")));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return frame->Tree()->RootNodeCount() == 1; }));
    // The check box beside the box puts the choice aside and back.
    TCheckBox *check = frame->UserCheck();
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->Checked());
    // Half the height is used for both coordinates, which aims at the square at the left end: a
    // height of 17 gives the point (8, 8). Half the width could fall beside the label.
    const auto clickCheck = [&] {
        QTest::mouseClick(check->Widget(), Qt::LeftButton, {}, QPoint(check->Height() / 2, check->Height() / 2));
    };
    clickCheck();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return frame->Tree()->RootNodeCount() == 3; }));
    // Unchecking lifts the filter but keeps the person, which is what lets the next click bring
    // back the single row without choosing again.
    EXPECT_EQ(frame->Element() ? frame->Element()->ElID() : 0, 1003);
    clickCheck();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return frame->Tree()->RootNodeCount() == 1; }));
    ASSERT_TRUE(openList());
    // Fetched again after reopening, so the row is not looked up through a pointer from the
    // earlier opening.
    list = box->PickList();
    ASSERT_TRUE(clickRow(QStringLiteral("Все")));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return frame->Tree()->RootNodeCount() == 3; }));
    // Choosing "Все" differs from unchecking: the person is forgotten as well, and the check box
    // is cleared along with it.
    EXPECT_EQ(frame->Element(), nullptr);
    EXPECT_FALSE(check->Checked());
}
