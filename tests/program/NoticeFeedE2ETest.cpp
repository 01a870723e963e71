// The notice feed of a board in the running program, end to end: the program signed in as
// 1001 to the test server, offscreen, with the board's rights asked of the test server's web
// service. The feed is opened through the action that opens a channel's messages; a notice
// typed in the feed's composer shows pending, is confirmed in place and reaches the board
// once. A notice 1002 posts to the board (on a connection of his own) appears in the open feed
// unread; once the user clicks into the feed with the notice wholly shown it is read: the read state
// goes to the server (type 12036, content 27) and 1001's other session is passed it.
#include "program/KYTApplication.h"

#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/WebAuthUrls.h"
#include "SDK/Windows/ConversationView.h"
#include "TCPClient/AuthJob.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/IdBaseClient.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Boards/Data/ForumMsgBuffers.h"
#include "ZUD/Boards/Data/WebApiControoler.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/MonsterNoticeView.h"
#include "ZUD/Messages/NewMessageEditor.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/UIServices/ExActionList.h"
#include "tests/TCPClient/LoopbackChannel.h"
#include "tests/program/ClientProcess.h"
#include "tests/program/RawSession.h"
#include "tests/program/SignedInProgram.h"
#include "tests/support/TestUtil.h"

#include "TestSignIn.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr Integer kFeedBoard = 556;
constexpr Cardinal kFeedReadStateType = 12036; // base 4, subtype 47
constexpr char kFeedReadStateContent = 27;

// A session of its own on the test server: 1002 posting to the board, or 1001's other machine
// reading what the server passes it.
using TFeedSession = programtest::TRawSession;

class NoticeFeedE2E : public programtest::TSignedInProgramTest
{
protected:
    static TMonsterNoticeView *Feed(TBaseElement *aBoard)
    {
        TFormDarvoMain *main = DarvoMainForm();
        if (!main || !main->Visible())
            return nullptr;
        TDarvoSubState *sub = main->DarvoNavi()->DarvoSubStateView();
        auto *view = sub ? dynamic_cast<TMonsterNoticeView *>(sub->CreatedView(bsskLines)) : nullptr;
        return view && view->Visible() && view->SelectedElement() == aBoard ? view : nullptr;
    }
    static std::vector<TRFNotice *> Notices(TMonsterNoticeView *aView)
    {
        std::vector<TRFNotice *> r;
        for (Integer i = 0; i < aView->Items()->Count(); ++i)
            if (auto *d = dynamic_cast<TRFIOneDateItems *>(aView->Items()->GetItemByIndex(i)))
                for (Integer j = 0; j < d->Count(); ++j)
                    if (auto *g = dynamic_cast<TRFNotice *>(d->GetItemByIndex(j)))
                        r.push_back(g);
        return r;
    }
    static TRFNotice *NoticeOf(TMonsterNoticeView *aView, Cardinal aSerID, Cardinal aNumID)
    {
        for (TRFNotice *n : Notices(aView))
            if (static_cast<Cardinal>(n->SerID()) == aSerID && static_cast<Cardinal>(n->NumID()) == aNumID)
                return n;
        return nullptr;
    }
    static int Flag(Cardinal aSerID, Cardinal aNumID)
    {
        return GetHistoryDBBridge()->ExecuteGetOneInt(
            QStringLiteral("SELECT MSG_FLAG_NEW FROM FORUM_MESGLIST WHERE MSG_SERID=? AND MSG_NUMID=?"), -1,
            {qint64(aSerID), qint64(aNumID)});
    }
    // The read-state reports 1001's sessions sent the server so far.
    std::vector<QByteArray> Reports() const
    {
        std::vector<QByteArray> out;
        for (const auto &s : FServer.SessionsOf(1001, false))
            for (const kyttest::TReceivedSIPM &m : s->Received())
                if (m.MsgType == kFeedReadStateType)
                    out.push_back(m.Content);
        return out;
    }
    // One record of a report: the low byte of the server id, the number id little-endian.
    static QByteArray Record(Cardinal aSerID, Cardinal aNumID)
    {
        QByteArray r(1, static_cast<char>(aSerID & 0xFF));
        for (int i = 0; i < 4; ++i)
            r.append(static_cast<char>((aNumID >> (8 * i)) & 0xFF));
        return r;
    }
};

TEST_F(NoticeFeedE2E, APostFromTheComposerIsConfirmedInPlaceAndANoticeOfAnotherIsReadAndReported)
{
    // The board's rights come from the web service the program is configured for.
    kyttest::TTestSignInService web{FServer.Users()};
    ASSERT_TRUE(web.Start(0));
    const QString host = WebInterfaceHost();
    SetWebInterfaceHost(QStringLiteral("127.0.0.1:%1").arg(web.Port()));
    SetWinHTTPTrustedCertificates(web.CertificatePem());
    const kyttest::TScopeExit restore([host] {
        SetWebInterfaceHost(host);
        SetWinHTTPTrustedCertificates({});
    });
    auto *board = dynamic_cast<TForumElement *>(
        FForm->CatalogClient()->EnsureExsistCatalog(FORUM_CATALOG_ID)->AddElement(kFeedBoard, QStringLiteral("Новости"), QString(), 0));
    ASSERT_NE(board, nullptr);
    web.SetChannelActionsReply(MakeElementCodeOf(board), R"({"actions":["post"],"role":"member"})");
    // The board's access, as a catalogue change would work it out.
    ASSERT_NE(ForumController(), nullptr);
    ForumController()->UpdatePermissionsForForums();

    // 1001's other machine, online before anything is read.
    TFeedSession other;
    ASSERT_TRUE(other.Start(FServer.Port(), 1001));

    // The board's messages, as a menu item bound to the action opens them.
    ASSERT_TRUE(RunExActionForElement(QStringLiteral("actRunBoardBySender"), board, 0, 0));
    TMonsterNoticeView *view = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return (view = Feed(board)) != nullptr; }, 30000));
    // The window's activity as the view sees it: inactive until the test says.
    bool active = false;
    view->Env.FormActive = [&active](const TRFControlZUD *) { return active; };
    TWTSpeedButton *button = view->btnNewMessage();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return button->Visible() && button->Enabled(); }, 30000))
        << "the rights of the board never came";

    // The composer, opened with the new-message button and sent with Ctrl+Enter.
    QTest::mouseClick(button->Parent()->Widget(), Qt::LeftButton, {},
                      QPoint(button->Left() + button->Width() / 2, button->Top() + button->Height() / 2));
    TDarvoNewMessageEditor *composer = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        composer = view->Editor() ? dynamic_cast<TDarvoNewMessageEditor *>(view->Editor()->Control()) : nullptr;
        return composer && composer->Visible() && composer->EditorElement() == board;
    }));
    composer->RichEdit()->Widget()->setFocus();
    const QString text = QStringLiteral("Собрание в пятницу");
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, composer->RichEdit()->Widget(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    QTest::keyClick(composer->RichEdit()->Widget(), Qt::Key_Return, Qt::ControlModifier);

    // Stored here and shown at once with the pending clock, before the server has it.
    std::vector<TRFNotice *> shown = Notices(view);
    ASSERT_EQ(shown.size(), 1u);
    TRFNotice *own = shown[0];
    EXPECT_EQ(own->SerID(), 0);
    ASSERT_NE(own->FDateStatus, nullptr);
    EXPECT_EQ(own->FDateStatus->SerStatus(), 101);
    // The server's ids arrive: the same card takes them and loses its clock.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return own->SerID() != 0; }, 30000));
    EXPECT_NE(own->FDateStatus->SerStatus(), 101);
    kyttest::Pump();
    ASSERT_EQ(Notices(view), (std::vector<TRFNotice *>{own}));
    const auto posted = [&] {
        return FServer.Store()
            .ShortMessages(FORUM_MSG_TYPE_FORUM >> 8, [](const kyttest::TStoredMessage &m) { return m.Sender == 1001; })
            .size();
    };
    EXPECT_EQ(posted(), 1u);
    EXPECT_EQ(GetHistoryDBBridge()->ExecuteGetOneInt(
                  QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE FORUM_ID=? AND MSG_CONTENT LIKE ?"), -1,
                  {kFeedBoard, QStringLiteral("%") + text + QStringLiteral("%")}),
              1);

    // 1002 posts to the board: the open feed shows it unread while the window is inactive.
    TFeedSession author;
    ASSERT_TRUE(author.Start(FServer.Port(), 1002));
    QByteArray content;
    ASSERT_TRUE(MakeForumMsgBuffer(content, QString(), QStringLiteral("Отчёт готов"), board, false, 0, 0, 0, 0));
    const auto [ser, num] = author.Post(FORUM_MSG_TYPE_FORUM, content);
    ASSERT_NE(num, 0u);
    TRFNotice *theirs = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return (theirs = NoticeOf(view, ser, num)) != nullptr; }, 30000));
    EXPECT_TRUE(theirs->GetUnreaded());
    EXPECT_EQ(Flag(ser, num), 1);

    // The user clicks into the feed: the notice, wholly on screen, is read here and reported.
    active = true;
    QTest::mouseClick(view->Widget(), Qt::LeftButton, {}, QPoint(view->Width() - 40, view->Height() / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !theirs->GetUnreaded(); }, 30000));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Flag(ser, num) == 0; }, 30000)) << Flag(ser, num);
    const QByteArray record = Record(ser, num);
    bool reported = false;
    for (const QByteArray &r : Reports())
        reported = reported || (r.size() > 5 && r.at(3) == kFeedReadStateContent && r.mid(5).contains(record));
    EXPECT_TRUE(reported);
    // 1001's other machine is passed the same read state.
    bool passed = false;
    for (const QByteArray &r : other.Pushed(kFeedReadStateType, 5000))
        passed = passed || (r.size() > 5 && r.at(3) == kFeedReadStateContent && r.mid(5).contains(record));
    EXPECT_TRUE(passed);
    EXPECT_EQ(posted(), 1u);
}

} // namespace
