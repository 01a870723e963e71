// The history window in the running program: made hidden when the user's contacts are,
// opened on a person's stored conversation by the conversation history action (its last
// screen, read a batch at a time), and freed in its turn when the program ends.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/CatalogWindows/FormHistory.h"
#include "ZUD/CatalogWindows/FormHistoryViews.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Messages/Data/SendingController.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/SendPassLink.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "ZUD/Messages/FrameViewMsg.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/UIServices/ExActionList.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr Integer kHistoryTestUser = 1001;
constexpr Integer kHistoryTestPeer = 2002;
constexpr Integer kHistoryTestOther = 3003;
constexpr int kHistoryTestLength = 3000;

class ProgramHistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
    }
    void TearDown() override { SetCommandLineParams(QStringList()); }

    // Stores a long conversation with the peer and a short one with somebody else, the
    // way received and sent messages lie in the user's history database.
    static void StoreConversations(TMsgController *aMessages, const QString &aText = QStringLiteral("Сообщение номер "))
    {
        TADOSimpleBridge *bridge = aMessages->Bridge();
        ASSERT_TRUE(TADOSimpleBridge::GetIsOpened(bridge));
        const QString insert = QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1) "
            "INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, MSG_SERSTATUS, "
            "MSG_SERMODSTATUS) SELECT ?2, i + 1, ?3, CASE WHEN i % 3 = 0 THEN 2 ELSE 1 END, 1700000000 + i * 60, "
            "?4 || i, 2, 0 FROM n");
        EXPECT_EQ(bridge->ExecuteSQLC2(insert, nullptr,
                                       {kHistoryTestLength, 7, kHistoryTestPeer, aText}),
                  kHistoryTestLength);
        EXPECT_EQ(bridge->ExecuteSQLC2(insert, nullptr, {5, 8, kHistoryTestOther, QStringLiteral("Чужое ")}), 5);
    }
    // The message texts of the classic list's rows, top to bottom.
    static QStringList RowTexts(TFrameViewMsg *aFrame)
    {
        QStringList texts;
        for (PVirtualNode n = aFrame->Tree()->GetFirst(); n; n = aFrame->Tree()->GetNext(n))
            if (const TMsgListRow *row = aFrame->Row(n))
                texts << row->Msg;
        return texts;
    }

    QTemporaryDir FDir;
    QString FData;
};

TEST_F(ProgramHistoryTest, MadeHiddenWithTheContactsOpenedByTheHistoryActionAndFreedAtTheEnd)
{
    {
        TKYTApplication program;
        SaveAccount(QStringLiteral("1001"), QByteArray("stored key"), kHistoryTestUser, true,
                    FData + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = program.CreateMainForm();
        ASSERT_NE(form, nullptr);
        // Before anybody signs in there is no history to show.
        EXPECT_EQ(program.Links().HistoryForm(), nullptr);
        EXPECT_FALSE(IsHistoryDBOpened());
        EXPECT_EQ(TMessagesDataServices::Required().SendingController, nullptr);
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_EQ(form->Registration()->ActiveTraderID(), kHistoryTestUser);

        TFormHistory *history = program.Links().HistoryForm();
        ASSERT_NE(history, nullptr);
        EXPECT_FALSE(history->Visible());
        EXPECT_NE(HistoryMsgStore(), nullptr);
        // The signed-in user's database, open, is the one every holder without a bridge asks.
        EXPECT_TRUE(IsHistoryDBOpened());
        EXPECT_EQ(GetHistoryDBBridge(), program.Links().History()->Bridge());

        TMsgController *messages = AcquireMsgController();
        StoreConversations(messages);
        ReleaseMsgController();
        // The board controller was made at the sign-in too, and its receive thread stores
        // into the same database for the same user.
        TForumController *forums = ForumController();
        ASSERT_NE(forums, nullptr);
        EXPECT_EQ(forums->Bridge(), program.Links().History()->Bridge());
        EXPECT_NE(forums->Thread(), nullptr);
        EXPECT_EQ(forums->CurrentUserID(), kHistoryTestUser);
        // The sending road was made at the sign-in too: it hears the session come online and
        // settles what a crash left handed over when the sign-in's history is stored.
        EXPECT_NE(TMessagesDataServices::Required().SendingController, nullptr);
        // Notices leave on the same road: the board store's link is registered, and the road
        // is there for the stores and the unread counts to ask for passes.
        EXPECT_NE(SendPassLink(spNotices), nullptr);
        EXPECT_EQ(CatalogHooks().SendRoad, TMessagesDataServices::Required().SendingController.get());
        TBaseElement *peer =
            form->CatalogClient()->EnsureExsistCatalog(2)->AddElement(kHistoryTestPeer, QStringLiteral("Петров Иван"), QString(), 0);
        ASSERT_NE(peer, nullptr);

        // The conversation history action of the person: with no main window it opens here.
        EXPECT_TRUE(RunExActionForElement(QStringLiteral("actViewHistoryFrom"), peer, 0, 0));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return history->Visible(); }));
        // The message page is the classic list, filtered on the person: the first page of a
        // thousand rows of his three thousand, newest ones first read.
        auto *frame = dynamic_cast<TFrameViewMsg *>(history->MsgView()->Control());
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(history->MsgView()->Element(), peer);
        EXPECT_TRUE(frame->Active());
        EXPECT_EQ(frame->Tree()->RootNodeCount(), 1000u);
        EXPECT_FALSE(frame->CursorEnded());
        const QStringList texts = RowTexts(frame);
        ASSERT_EQ(texts.size(), 1000);
        if (frame->NewItemsOnTop()) {
            // Read from the newest; the list still reads oldest to newest downwards.
            EXPECT_EQ(texts.last(), QStringLiteral("Сообщение номер %1").arg(kHistoryTestLength - 1));
            EXPECT_EQ(texts.first(), QStringLiteral("Сообщение номер %1").arg(kHistoryTestLength - 1000));
        } else {
            EXPECT_EQ(texts.first(), QStringLiteral("Сообщение номер 0"));
            EXPECT_EQ(texts.last(), QStringLiteral("Сообщение номер 999"));
        }
        EXPECT_FALSE(texts.join(QString()).contains(QStringLiteral("Чужое")));

        // A search finds what a look at every text would, in any case.
        history->ShowMessagesInHistory(peer, true, QStringLiteral("НОМЕР 29"));
        const QStringList found = RowTexts(frame);
        ASSERT_EQ(found.size(), 111) << found.join(QLatin1Char('|')).toStdString(); // 29, 290..299, 2900..2999
        EXPECT_TRUE(found.contains(QStringLiteral("Сообщение номер 29")));
        EXPECT_TRUE(found.contains(QStringLiteral("Сообщение номер 2999")));

        // Closing hides it; the window stays for the next time.
        history->Close();
        EXPECT_FALSE(history->Visible());
        EXPECT_EQ(program.Links().HistoryForm(), history);
    }
    // The window went before the message store it reads, and nothing of it is left.
    EXPECT_EQ(HistoryMsgStore(), nullptr);
    EXPECT_FALSE(IsHistoryDBOpened());
    EXPECT_EQ(GetHistoryDBBridge(), nullptr);
    // In the windows' log: made once, and freed after the main window began to go.
    QString forms;
    QDirIterator it(FData, {QStringLiteral("forms.log")}, QDir::Files, QDirIterator::Subdirectories);
    if (it.hasNext())
        forms = kyttest::ReadUtf16(it.next());
    EXPECT_EQ(forms.count(QStringLiteral("FormHistory created")), 1) << forms.toStdString();
    EXPECT_GT(forms.indexOf(QStringLiteral("FormHistory destroyed")), forms.indexOf(QStringLiteral("KYTForm destroyed")));
    EXPECT_GE(forms.indexOf(QStringLiteral("KYTForm destroyed")), 0);
}

// Each user's history is his own: a conversation opened before a change of user reads
// nothing of the next user's database, and the window (one for the run) shows the next
// user's conversation with the same person when asked again.
TEST_F(ProgramHistoryTest, AChangeOfUserKeepsTheWindowAndEachUsersConversationApart)
{
    TKYTApplication program;
    SaveAccount(QStringLiteral("1001"), QByteArray("stored key"), kHistoryTestUser, true,
                FData + QStringLiteral("kyt-center.ini"));
    TKYTForm *form = program.CreateMainForm();
    ASSERT_NE(form, nullptr);
    ShowLoginOrAutoLogin(form->Registration());
    ASSERT_EQ(form->Registration()->ActiveTraderID(), kHistoryTestUser);
    TFormHistory *history = program.Links().HistoryForm();
    ASSERT_NE(history, nullptr);
    TMsgController *messages = AcquireMsgController();
    StoreConversations(messages);
    std::unique_ptr<THistoryMsgSource> before = HistoryMsgStore()->Conversation(
        form->CatalogClient()->EnsureExsistCatalog(2)->AddElement(kHistoryTestPeer, QStringLiteral("Петров Иван"), QString(), 0));
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->Message(1).Text, QStringLiteral("Сообщение номер 1"));

    form->Registration()->SetActiveTrader(
        TTrader::Create_(1002, QStringLiteral("1002"), QStringLiteral("auto"), QByteArray("key 2")).release(), false);
    ASSERT_EQ(form->Registration()->ActiveTraderID(), 1002);
    EXPECT_EQ(program.Links().HistoryForm(), history);
    StoreConversations(messages, QStringLiteral("Другой "));
    ReleaseMsgController();
    // Messages not read before the change (another batch) come back empty, not the new user's.
    EXPECT_TRUE(before->Message(kHistoryTestLength - 1).Text.isEmpty());
    EXPECT_TRUE(before->Message(1).Text.isEmpty());

    TBaseElement *peer =
        form->CatalogClient()->EnsureExsistCatalog(2)->AddElement(kHistoryTestPeer, QStringLiteral("Петров Иван"), QString(), 0);
    EXPECT_TRUE(RunExActionForElement(QStringLiteral("actViewHistoryFrom"), peer, 0, 0));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return history->Visible(); }));
    auto *frame = dynamic_cast<TFrameViewMsg *>(history->MsgView()->Control());
    ASSERT_NE(frame, nullptr);
    const QStringList texts = RowTexts(frame);
    // A page of the next user's conversation with the same person.
    ASSERT_EQ(texts.size(), 1000);
    EXPECT_TRUE(texts.first().startsWith(QStringLiteral("Другой "))) << texts.first().toStdString();
    EXPECT_FALSE(texts.join(QString()).contains(QStringLiteral("Сообщение номер")));
}

} // namespace
