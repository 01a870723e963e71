// The history window's message list in the running program, signed in as 1001 to the test
// server: the messages 1002 wrote are rows of the list; one hidden there with the mouse (and
// the question answered) is deleted on the server, and after a restart of the program and its
// new history request it stays hidden while the other stays listed. The messages reach the
// program either through its history request or pushed at sign-in as waiting for 1001.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/CatalogWindows/FormHistory.h"
#include "ZUD/CatalogWindows/FormHistoryViews.h"
#include "ZUD/Messages/FrameViewMsg.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/UIServices/ExActionList.h"
#include "platform/CodePage1251.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Screen.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include "TestServer.h"
#include "tests/program/ProgramServerData.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <ctime>

#include <gtest/gtest.h>

namespace {

using kyttest::TStoredMessage;
constexpr uint32_t kMessageListPrivateType = 4;

class MessageListE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::StartServerForData(FServer, FData, {1001u, 1002u}));
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
    }
    void TearDown() override
    {
        FBus.reset();
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }
    void Start()
    {
        FBus.reset();
        FProgram.reset();
        FProgram = std::make_unique<TKYTApplication>();
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        // The history answer of the new session, stored: what the sign-in brings is in.
        FHistoryDone = 0;
        FBus = std::make_unique<TKYTEvents>();
        FBus->SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == RM_HISTORY_SYNCH_DONE)
                ++FHistoryDone;
        });
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_EQ(form->Registration()->ActiveTraderID(), 1001);
        ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
    }
    // Rows of the history database of one message, whatever its text now.
    static int RowsOf(const TStoredMessage &aMsg)
    {
        TADOSimpleBridge *db = GetHistoryDBBridge();
        return db ? db->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE MSG_SER_ID=? AND MSG_NUM_ID=?"), -1,
                                         {qint64(aMsg.SerID), qint64(aMsg.NumID)})
                  : -1;
    }
    // Every message pushed to the program's session confirmed.
    bool AllConfirmed()
    {
        const auto sessions = FServer.SessionsOf(1001, true);
        return !sessions.empty() && std::all_of(sessions.begin(), sessions.end(), [](const auto &s) { return s->Pushed().empty(); });
    }
    static int Stored(const QString &aText)
    {
        TADOSimpleBridge *db = GetHistoryDBBridge();
        return db ? db->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE MSG_CONTENT LIKE ?"), -1,
                                         {QLatin1Char('%') + aText + QLatin1Char('%')})
                  : -1;
    }
    // The history window opened on 1002 by his history action; its classic list.
    TFrameViewMsg *OpenList()
    {
        TBaseElement *peer = KYTForm()->CatalogClient()->GetElementByID(1002, 2);
        if (!peer)
            peer = KYTForm()->CatalogClient()->EnsureExsistCatalog(2)->AddElement(1002, QStringLiteral("Петров Иван"), QString(), 0);
        EXPECT_TRUE(RunExActionForElement(QStringLiteral("actViewHistoryFrom"), peer, 0, 0));
        TFormHistory *history = FProgram->Links().HistoryForm();
        EXPECT_TRUE(kyttest::WaitUntil([&] { return history && history->Visible(); }, 30000));
        return history ? dynamic_cast<TFrameViewMsg *>(history->MsgView()->Control()) : nullptr;
    }
    static QStringList Rows(TFrameViewMsg *aFrame)
    {
        QStringList r;
        for (PVirtualNode n = aFrame->Tree()->GetFirst(); n; n = aFrame->Tree()->GetNext(n))
            if (aFrame->Tree()->IsVisible(n))
                r << aFrame->Row(n)->Msg;
        return r;
    }
    void HideAndRestart(bool aPushedAtSignIn);

    QTemporaryDir FDir;
    QString FData;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
    std::unique_ptr<TKYTEvents> FBus;
    int FHistoryDone = 0;
};

void MessageListE2E::HideAndRestart(bool aPushedAtSignIn)
{
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    const TStoredMessage keep = FServer.Store().AddMessage(1002, 1001, kMessageListPrivateType, now - 120, 0,
                                                           WideToCP1251(QStringLiteral("Остаётся")), aPushedAtSignIn);
    const TStoredMessage hide = FServer.Store().AddMessage(1002, 1001, kMessageListPrivateType, now - 60, 0,
                                                           WideToCP1251(QStringLiteral("Скрыть это")), aPushedAtSignIn);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(kyttest::WaitUntil([] { return Stored(QStringLiteral("Скрыть это")) == 1 && Stored(QStringLiteral("Остаётся")) == 1; }, 30000))
        << Stored(QStringLiteral("Скрыть это")) << " "
        << (GetHistoryDBBridge() ? GetHistoryDBBridge()->ExecuteGetOneStr(QStringLiteral("SELECT group_concat(MSG_CONTENT, '|') FROM MSGS"), QStringLiteral("-")).toStdString() : std::string("no db"));

    TFrameViewMsg *frame = OpenList();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Rows(frame).size() == 2; }, 30000)) << Rows(frame).join(QLatin1Char('|')).toStdString();
    PVirtualNode row = nullptr;
    for (PVirtualNode n = frame->Tree()->GetFirst(); n; n = frame->Tree()->GetNext(n))
        if (frame->Row(n)->Msg == QStringLiteral("Скрыть это"))
            row = n;
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(frame->Row(row)->SerID, hide.SerID);
    const TRect r = frame->Tree()->GetDisplayRect(row, mlcMessage, false);
    QTest::mouseClick(frame->Tree()->Widget(), Qt::LeftButton, {}, QPoint(r.Left + 20, (r.Top + r.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return frame->Tree()->FocusedNode() == row; }, 30000));

    int asked = 0;
    kyttest::WhenModal([&](QWidget *aWidget) {
        for (TCustomForm *f : ::Screen().Forms())
            if (f->Widget() == aWidget)
                if (auto *m = dynamic_cast<TMessageForm *>(f)) {
                    ++asked;
                    EXPECT_EQ(m->Message()->Caption(), QStringLiteral("Скрыть выделенное сообщение?"));
                    QWidget *b = m->FindButton(mrYes)->Widget();
                    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() / 2));
                }
    });
    QWidget *del = frame->DeleteButton()->Widget();
    QTest::mouseClick(del, Qt::LeftButton, {}, QPoint(del->width() / 2, del->height() / 2));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Rows(frame), QStringList{QStringLiteral("Остаётся")});
    EXPECT_EQ(Stored(QStringLiteral("Скрыть это")), 0);
    // The deletion reached the server: the message is deleted in 1001's history there.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FServer.Store().StatusOf(hide.SerID, hide.NumID).Status == 3; }, 30000));
    EXPECT_NE(FServer.Store().StatusOf(keep.SerID, keep.NumID).Status, 3u);
    if (aPushedAtSignIn) {
        // The sign-in's push of a waiting message follows its history answer, so a copy may
        // still be on its way when the user removes the row: here it comes after the removal.
        // It is confirmed (the server holds it no longer) and not stored again.
        const auto sessions = FServer.SessionsOf(1001, true);
        ASSERT_EQ(sessions.size(), 1u);
        const size_t confirmed = sessions[0]->Confirmed().size();
        ASSERT_TRUE(sessions[0]->Push(hide, hide.TimeAlive));
        // Other confirmations (the removal's own status notice) may land in between: look for
        // this message's among those that came after the push.
        const auto confirmedAgain = [&] {
            const auto all = sessions[0]->Confirmed();
            return std::find(all.begin() + std::min(confirmed, all.size()), all.end(),
                             std::make_pair(hide.SerID, hide.NumID)) != all.end();
        };
        EXPECT_TRUE(kyttest::WaitUntil(confirmedAgain, 30000));
        EXPECT_EQ(RowsOf(hide), 0);
    }

    // A restart asks the server for the history again (and takes what still waits for 1001):
    // the hidden message does not come back, not even as a deleted row.
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FHistoryDone > 0 && AllConfirmed(); }, 30000));
    EXPECT_EQ(Stored(QStringLiteral("Остаётся")), 1);
    EXPECT_EQ(RowsOf(hide), 0) << GetHistoryDBBridge()->ExecuteGetOneStr(
        QStringLiteral("SELECT group_concat(MSG_CONTENT, '|') FROM MSGS"), QStringLiteral("-")).toStdString();
    frame = OpenList();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Rows(frame) == QStringList{QStringLiteral("Остаётся")}; }, 30000))
        << Rows(frame).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Stored(QStringLiteral("Скрыть это")), 0);
}

TEST_F(MessageListE2E, AMessageHiddenInTheListStaysHiddenAfterARestart)
{
    HideAndRestart(false);
}

TEST_F(MessageListE2E, AMessagePushedAtSignInAndHiddenStaysHiddenAfterARestart)
{
    HideAndRestart(true);
}

} // namespace
