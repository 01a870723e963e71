// The notice editor in the running program, signed in as 1001 to the test server: the
// history window's board page opens it with "Добавить" (a window per new notice) and from
// its list menu for a reply; a notice written there and sent with "Записать" is kept by the
// server under its board and the window closes; a notice the server refuses keeps the window
// with the reason, and "Записать" works again.
#include "program/KYTApplication.h"
#include "TCPClient/RegContainer.h"
#include "program/ProgramLinks.h"

#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Tree/ExVSTree.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Boards/Data/ForumMsgBuffers.h"
#include "ZUD/Boards/FrameViewBoard.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/CatalogWindows/FormHistory.h"
#include "ZUD/CatalogWindows/FormHistoryViews.h"
#include "ZUD/Marks/FormComment.h"
#include "ZUD/Marks/FormNewNotice.h"
#include "ZUD/Messages/Data/MsgManager.h"
#include "ZUD/UIServices/KYTManager.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/UIServices/KytLinks.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include "TestServer.h"
#include "tests/program/ProgramServerData.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

#include <gtest/gtest.h>

namespace {

// Sends each character as a press and release that carry it only as the event's text, the key code
// staying unknown, so Cyrillic goes the same road as Latin. The text passes through the widget's
// own key handling instead of being set from outside.
void TypeIntoNotice(QWidget *aWidget, const QString &aText)
{
    for (const QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// A click in the middle of a control, through its parent when it has no window of its own.
void ClickNoticeControl(TControl *aControl)
{
    // A button has its own widget, so the point is counted from the button's own corner and Left
    // and Top must stay out of it.
    if (auto *button = dynamic_cast<TButton *>(aControl)) {
        QTest::mouseClick(button->Widget(), Qt::LeftButton, {}, QPoint(button->Width() / 2, button->Height() / 2));
        return;
    }
    // Left and Top place the control inside its parent, and the parent's widget gets the click: a
    // control at Left 100 with Width 24 is clicked at x = 112. The control needs its real size by
    // now, or the point falls on its edge.
    QTest::mouseClick(aControl->Parent()->Widget(), Qt::LeftButton, {},
                      QPoint(aControl->Left() + aControl->Width() / 2, aControl->Top() + aControl->Height() / 2));
}

// The next message dialog: its text into aTold, then aAnswer.
void NoteNextNoticeDialog(QString &aTold, TModalResult aAnswer = mrOk)
{
    // Must be called before the action that raises the dialog, since a modal dialog holds up the
    // caller until it is answered. The handler keeps a reference to aTold, so the caller's string
    // has to live until then; aAnswer is copied.
    kyttest::WhenModal([&aTold, aAnswer](QWidget *aDialog) {
        // The handler is given a bare QWidget, so the form that owns it is looked up among the
        // screen's forms. For a dialog that is not a TMessageForm nothing is matched: aTold stays
        // as it was and no answer is given.
        for (TCustomForm *f : Screen().Forms())
            if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aDialog) {
                aTold = m->Message()->Caption();
                m->SetModalResult(aAnswer);
            }
    });
}

// Gives each test its own data folder, server and signed-in program, so that counts of stored
// notices start from zero. The tests drive the program's windows and then compare three places:
// the server's store, the history database and the board page.
class NoticeEditorE2E : public ::testing::Test
{
protected:
    // The order matters: the server is up before the program looks for it, the data path is on the
    // command line before the application object is made, and the account is saved before the
    // login runs. A failed ASSERT here makes GoogleTest skip the test body but still run TearDown.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::StartServerForData(FServer, FData, {1001u, 1002u}));
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
        FProgram = std::make_unique<TKYTApplication>();
        // The stored account is what lets the login below go through with nobody typing a
        // password; the check of ActiveTraderID proves that it was this account that was taken.
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_EQ(form->Registration()->ActiveTraderID(), 1001);
        // Being online and having the history database open are two separate conditions, and the
        // tests need both: they send to the server and also run SQL straight on the history
        // bridge.
        ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
        ASSERT_TRUE(kyttest::WaitUntil([] { return TADOSimpleBridge::GetIsOpened(GetHistoryDBBridge()); }, 30000));
    }
    void TearDown() override
    {
        // The program goes first, while its server still answers. The command line is shared by
        // the whole process, so it is emptied to keep this test's folder from reaching the next
        // one. After a SetUp that stopped early FProgram may be null, which reset accepts.
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }
    // The board page open on a board of the forums catalogue.
    TFrameViewBoard *OpenBoard(Integer aBoardID, const QString &aName)
    {
        // The board is added to the client's own catalogue, so no catalogue has to come from the
        // server. The result is null when the element is not a forum element, and each failure
        // further down also returns null, which the tests check.
        auto *board = dynamic_cast<TForumElement *>(
            KYTForm()->CatalogClient()->EnsureExsistCatalog(FORUM_CATALOG_ID)->AddElement(aBoardID, aName, QStringLiteral("<msg_type>1</msg_type>"), 0));
        if (!board)
            return nullptr;
        TFormHistory *history = FProgram->Links().HistoryForm();
        if (!history)
            return nullptr;
        history->ShowBoardInHistory(aBoardID, 0, board, false);
        if (!kyttest::WaitUntil([&] { return history->Visible(); }))
            return nullptr;
        auto *frame = dynamic_cast<TFrameViewBoard *>(history->BoardView()->Control());
        // A visible button can still have no width before the layout is done, and
        // ClickNoticeControl works out its point from the width.
        if (frame)
            kyttest::WaitUntil([&] { return frame->NewButton()->Visible() && frame->NewButton()->Width() > 0; });
        return frame;
    }
    // The notices the server keeps of the board (its subtype 103).
    std::vector<kyttest::TStoredMessage> ServerNotices()
    {
        // The filter accepts everything, so deletions are counted too: a deletion is one more
        // stored message and does not take the notice away. One notice written and then deleted
        // gives 2, not 0.
        return FServer.Store().ShortMessages(103, [](const kyttest::TStoredMessage &) { return true; });
    }

    // Members are destroyed in reverse order, so the folder declared first outlives the server and
    // the program that keep their files in it.
    QTemporaryDir FDir;
    QString FData;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
};

// Follows one notice all the way round: from the editor to the server, into the local history
// database, onto the board page, and from there to its deletion.
TEST_F(NoticeEditorE2E, ANoticeWrittenOnTheBoardPageIsKeptByTheServerUnderItsBoardAndTheWindowCloses)
{
    TFrameViewBoard *frame = OpenBoard(570, QStringLiteral("Объявления"));
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->NewButton()->Enabled());
    ASSERT_TRUE(NoticeEditorWindows().empty());
    // "Добавить" twice: a window for each new notice.
    ClickNoticeControl(frame->NewButton());
    ClickNoticeControl(frame->NewButton());
    ASSERT_TRUE(kyttest::WaitUntil([] { return NoticeEditorWindows().size() == 2; }));
    TFormNewNotice *spare = NoticeEditorWindows().back();
    EXPECT_EQ(spare->Caption(), QStringLiteral("Новое сообщение в ленту: \"Объявления\""));
    // An untouched one closes without a question.
    spare->Close();
    // The closed window leaves the list only after events have run, so the list is polled. The
    // spare pointer must not be used from here on.
    ASSERT_TRUE(kyttest::WaitUntil([] { return NoticeEditorWindows().size() == 1; }));

    TFormNewNotice *editor = NoticeEditorWindows().front();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return editor->Visible(); }));
    TypeIntoNotice(editor->Memo()->Widget(), QStringLiteral("Собрание в пятницу"));
    // Checked before sending, so that lost keystrokes show up here and not as a wrong notice on
    // the server.
    ASSERT_EQ(editor->Memo()->Text(), QStringLiteral("Собрание в пятницу"));
    // The QPointer turns null only when the widget is destroyed, so the later check tells a freed
    // window from one that is merely hidden.
    QPointer<QWidget> window = editor->Widget();
    ClickNoticeControl(editor->SaveButton());
    // Kept by the server as a notice of the board, and the window goes.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ServerNotices().size() == 1; }, 30000));
    // A copy, because ServerNotices returns a fresh vector on each call; its ids are compared with
    // the deletion at the end of the test.
    const kyttest::TStoredMessage sent = ServerNotices().front();
    EXPECT_EQ(sent.Sender, 1001u);
    TForumNoticeContent notice;
    ASSERT_TRUE(ReadForumNotice(TByteView(sent.Content), notice));
    EXPECT_EQ(notice.ForumID, 570u);
    EXPECT_EQ(notice.Content, QStringLiteral("Собрание в пятницу"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return NoticeEditorWindows().empty() && window.isNull(); }, 30000));
    // What was sent is stored as the board's notice here too, and listed.
    ASSERT_TRUE(kyttest::WaitUntil(
        [] {
            return GetHistoryDBBridge()->ExecuteGetOneInt(
                       QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE FORUM_ID=570 AND SENDER_ID=1001"), -1) == 1;
        },
        30000));
    frame->ReloadAll();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return frame->Tree()->GetFirst() != nullptr; }));
    // The user's own notice, deleted with the bar's "Удалить" after the question.
    PVirtualNode node = frame->Tree()->GetFirst();
    // The rectangle is in the tree's coordinates and covers the message column of this row. The
    // click lands 20 pixels in from its left edge at mid-height: Top 40 and Bottom 60 give y = 50.
    const TRect r = frame->Tree()->GetDisplayRect(node, blcMessage, false);
    QTest::mouseClick(frame->Tree()->Widget(), Qt::LeftButton, {}, QPoint(r.Left + 20, (r.Top + r.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return frame->DeleteButton()->Enabled(); }));
    EXPECT_TRUE(frame->ModifyMenuItem()->Enabled());
    QString asked;
    NoteNextNoticeDialog(asked, mrYes);
    ClickNoticeControl(frame->DeleteButton());
    // No wait is needed: the click returns only after the question has been answered, so the text
    // is already there.
    EXPECT_EQ(asked, QStringLiteral("Удалить сообщение?"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ServerNotices().size() == 2; }, 30000));
    Cardinal ser = 0, num = 0;
    // A deletion carries no text of its own to compare; it names its notice by the pair of serial
    // and number, and both have to match what the server gave the notice.
    ASSERT_TRUE(ReadForumDeletion(TByteView(ServerNotices().back().Content), ser, num));
    EXPECT_EQ(num, sent.NumID);
    EXPECT_EQ(ser, sent.SerID);
}

TEST_F(NoticeEditorE2E, ANoticeTheServerRefusesKeepsTheWindowWithTheReasonAndGoesOnTheNextTry)
{
    TFrameViewBoard *frame = OpenBoard(571, QStringLiteral("Склад"));
    ASSERT_NE(frame, nullptr);
    ClickNoticeControl(frame->NewButton());
    ASSERT_TRUE(kyttest::WaitUntil([] { return NoticeEditorWindows().size() == 1; }));
    TFormNewNotice *editor = NoticeEditorWindows().front();
    // The text is one of the edit services' edits (their menu, the paste correction).
    ASSERT_TRUE(kyttest::WaitUntil([&] { return editor->Visible(); }));
    ASSERT_NE(KYTManager(), nullptr);
    EXPECT_TRUE(KYTManager()->IsRegistered(editor->Memo()));
    TypeIntoNotice(editor->Memo()->Widget(), QStringLiteral("Инвентаризация"));
    // Added only now, after the logon, so that it meets the notice's send command. It is not taken
    // off before the second try, so the test counts on it spending itself on the first one.
    kyttest::TCommandFault refuse;
    refuse.Cmd = kyttest::kCmdSIPM;
    refuse.Kind = kyttest::TCommandFaultKind::Error;
    refuse.ErrorCode = 43;
    FServer.AddCommandFault(refuse);
    QString told;
    NoteNextNoticeDialog(told);
    ClickNoticeControl(editor->SaveButton());
    // Unlike a question raised by the click itself, this message comes only after the server's
    // reply, so the click may return before it. The string told must stay in scope meanwhile.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !told.isEmpty(); }, 30000));
    // Only the fixed beginning is compared, up to the quote that opens the reason.
    EXPECT_TRUE(told.startsWith(QStringLiteral("Не удалось отправить сообщение. \r\nОшибка \""))) << told.toStdString();
    ASSERT_EQ(NoticeEditorWindows().size(), 1u);
    EXPECT_TRUE(editor->SaveButton()->Enabled());
    EXPECT_EQ(editor->Memo()->Text(), QStringLiteral("Инвентаризация"));
    EXPECT_TRUE(ServerNotices().empty());
    // The next try goes with the messages' send key, here a plain Enter in the text.
    ASSERT_NE(MsgManager(), nullptr);
    MsgManager()->MESSAGE_SEND_HOTKEY = tshkkE;
    editor->Memo()->SetFocus();
    QTest::keyClick(editor->Memo()->Widget(), Qt::Key_Return);
    // Exactly one notice shows both that the second try got through and that the refused one left
    // nothing behind.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ServerNotices().size() == 1; }, 30000));
    TForumNoticeContent notice;
    ASSERT_TRUE(ReadForumNotice(TByteView(ServerNotices().front().Content), notice));
    EXPECT_EQ(notice.Content, QStringLiteral("Инвентаризация"));
    ASSERT_TRUE(kyttest::WaitUntil([] { return NoticeEditorWindows().empty(); }, 30000));
}

TEST_F(NoticeEditorE2E, TheListMenuRepliesToTheFocusedNoticeInOneWindowAndTheReplyNamesItsThread)
{
    // The row is written before the board is opened, so the page finds it on its first reading and
    // needs no ReloadAll. It exists only in the local database, so the reply will be the server's
    // first and only notice. Sender 1002 makes it someone else's.
    ASSERT_TRUE(GetHistoryDBBridge()->ExecuteSQL(
        QStringLiteral("INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_STATUS, MSG_PRIORITY, MSG_FLAG_NEW, "
                       "SENDER_ID, MSG_SEBJECT, MSG_CONTENT, FORUM_ID, FORUM_CAT_ID) VALUES (70000, 57200, ?, 2, 0, 0, 1002, '', "
                       "'Кто дежурит?', 572, 9)"),
        QString(), {static_cast<qlonglong>(std::time(nullptr)) - 600}));
    TFrameViewBoard *frame = OpenBoard(572, QStringLiteral("Дежурства"));
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return frame->Tree()->GetFirst() != nullptr; }));
    PVirtualNode node = frame->Tree()->GetFirst();
    const TRect r = frame->Tree()->GetDisplayRect(node, blcMessage, false);
    QTest::mouseClick(frame->Tree()->Widget(), Qt::LeftButton, {}, QPoint(r.Left + 20, (r.Top + r.Bottom) / 2));
    // The reply goes to the focused notice, so the menu is not used until the focus has arrived.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return frame->Tree()->FocusedNode() == node; }));
    ASSERT_TRUE(frame->ReplyButton()->Enabled());
    EXPECT_FALSE(frame->DeleteButton()->Enabled()) << "not the user's own notice";
    EXPECT_FALSE(frame->ModifyMenuItem()->Enabled());
    // The menu's reply item, twice: one window.
    frame->ReplyMenuItem()->Click();
    frame->ReplyMenuItem()->Click();
    ASSERT_TRUE(kyttest::WaitUntil([] { return NoticeEditorWindows().size() == 1; }));
    TFormNewNotice *editor = NoticeEditorWindows().front();
    EXPECT_EQ(editor->Caption(), QStringLiteral("Ответ на сообщение в ленте: \"Дежурства\""));
    TypeIntoNotice(editor->Memo()->Widget(), QStringLiteral("Я"));
    ClickNoticeControl(editor->SaveButton());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ServerNotices().size() == 1; }, 30000));
    TForumNoticeContent notice;
    ASSERT_TRUE(ReadForumNotice(TByteView(ServerNotices().front().Content), notice));
    EXPECT_EQ(notice.Content, QStringLiteral("Я"));
    // The notice replied to was stored without a parent, so it is itself the root of the thread:
    // root and parent are both 57200, and 70000 is the parent's serial.
    EXPECT_EQ(notice.RootNumID, 57200u);
    EXPECT_EQ(notice.ParentNumID, 57200u);
    EXPECT_EQ(notice.ParentSerID, 70000u);
    ASSERT_TRUE(kyttest::WaitUntil([] { return NoticeEditorWindows().empty(); }, 30000));
}

// A link to a notice's edit history opens the one shared comment window.
TEST_F(NoticeEditorE2E, ANoticeHistoryLinkOpensTheSharedCommentWindow)
{
    ASSERT_TRUE(GetHistoryDBBridge()->ExecuteSQL(
        QStringLiteral("INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_DATE_MOD, MSG_STATUS, MSG_PRIORITY, "
                       "MSG_FLAG_NEW, SENDER_ID, MSG_SEBJECT, MSG_CONTENT, FORUM_ID, FORUM_CAT_ID) VALUES (1, 125, ?, ?, 2, 0, 0, 1002, "
                       "'', 'Текст заметки', 573, 9)"),
        QString(), {static_cast<qlonglong>(std::time(nullptr)) - 600, static_cast<qlonglong>(std::time(nullptr)) - 600}));
    ASSERT_NE(OpenBoard(573, QStringLiteral("Новости")), nullptr);
    // With no comment window beforehand, the one found below must come from the link.
    ASSERT_EQ(CommentForm(), nullptr);
    ASSERT_TRUE(OpenKytUrl(nullptr, QStringLiteral("About.BoardMsg:A125")));
    ASSERT_TRUE(kyttest::WaitUntil([] { return CommentForm() && CommentForm()->Visible(); }));
    EXPECT_EQ(CommentForm()->Caption(), QStringLiteral("Сообщение №A125"));
    TFormComment *first = CommentForm();
    // The same link in lower case: the link's name is matched without regard to case, and the
    // window already open is used again.
    ASSERT_TRUE(OpenKytUrl(nullptr, QStringLiteral("about.boardmsg:A125")));
    EXPECT_EQ(CommentForm(), first) << "one shared window";
}

} // namespace

// Ctrl+Z on the user's own notice asks, then posts it again under its own ids as reference
// and deletes the old one: the server holds both.
TEST_F(NoticeEditorE2E, ProlongingTheUsersOwnNoticeFromThePagePostsItAgainAndDeletesTheOldOne)
{
    TFrameViewBoard *frame = OpenBoard(571, QStringLiteral("Барахолка"));
    ASSERT_NE(frame, nullptr);
    // The user's notice as the server and this machine hold it.
    const qlonglong now = QDateTime::currentSecsSinceEpoch();
    // Built with the program's own message builder, so the stored bytes have the form of a notice
    // that was really sent and ReadForumNotice can read its copies.
    QByteArray content;
    ASSERT_TRUE(MakeForumMsgBuffer(content, QString(), QStringLiteral("Продаю стол"),
                                   KYTForm()->CatalogClient()->GetElementByID(571, FORUM_CATALOG_ID), false, 0, 0, 0, 0));
    // The server's store hands out the ids, and the row below takes them over. Both sides must
    // hold the same pair, or the reference and the deletion checked at the end would name a notice
    // the server does not know.
    const kyttest::TStoredMessage old = FServer.Store().AddShortMessage(1001, 103, static_cast<uint32_t>(now - 3600), 0, content);
    ASSERT_TRUE(GetHistoryDBBridge()->ExecuteSQL(
        QStringLiteral("INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_STATUS, MSG_PRIORITY, MSG_FLAG_NEW, "
                       "SENDER_ID, MSG_SEBJECT, MSG_CONTENT, FORUM_ID, FORUM_CAT_ID) VALUES (?, ?, ?, 2, 0, 0, 1001, "
                       "'', ?, 571, 9)"),
        QString(), {static_cast<qlonglong>(old.SerID), static_cast<qlonglong>(old.NumID), now - 3600, QStringLiteral("Продаю стол")}));
    // The row was added after the page had opened, so the page has to read the database again to
    // show it.
    frame->ReloadAll();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return frame->Tree()->GetFirst() != nullptr; }));
    PVirtualNode node = frame->Tree()->GetFirst();
    const TRect r = frame->Tree()->GetDisplayRect(node, blcMessage, false);
    QTest::mouseClick(frame->Tree()->Widget(), Qt::LeftButton, {}, QPoint(r.Left + 20, (r.Top + r.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return frame->ProlongMenuItem()->Enabled(); }));
    QString asked;
    NoteNextNoticeDialog(asked, mrYes);
    QTest::keyClick(frame->Tree()->Widget(), Qt::Key_Z, Qt::ControlModifier);
    // Three messages in the order they were stored: the old notice at 0, the new posting at 1, the
    // deletion at 2. The indexes below rest on this order, so the new notice has to be posted
    // before the old one is deleted.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ServerNotices().size() == 3; }, 30000)) << ServerNotices().size();
    EXPECT_EQ(asked, QStringLiteral("Продлить сообщение?"));
    TForumNoticeContent again;
    ASSERT_TRUE(ReadForumNotice(TByteView(ServerNotices()[1].Content), again));
    EXPECT_EQ(again.ForumID, 571u);
    EXPECT_EQ(again.Content, QStringLiteral("Продаю стол"));
    // Fatal, because the fields of Ref mean something only when the notice carries a reference.
    ASSERT_TRUE(again.HasRef);
    EXPECT_EQ(again.Ref.Kind, 2);
    EXPECT_EQ(again.Ref.Value1, old.SerID);
    EXPECT_EQ(again.Ref.Value2, old.NumID);
    Cardinal ser = 0, num = 0;
    ASSERT_TRUE(ReadForumDeletion(TByteView(ServerNotices()[2].Content), ser, num));
    // The deletion has to name the old notice; the ids of the new posting here would mean that the
    // wrong one was removed.
    EXPECT_EQ(ser, old.SerID);
    EXPECT_EQ(num, old.NumID);
}
