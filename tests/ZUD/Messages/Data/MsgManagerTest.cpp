// The message manager: what a received message, an echo from the user's other machine, a
// conversation read in a view and a history synchronisation do to the bus, the open
// conversations, the tray notices, the typing notices and the sound; its settings.
#include "ZUD/Messages/Data/MsgManager.h"

#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "ZUD/Messages/Data/TypingManager.h"

#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The logged-in user of these tests. The database and the store are both opened for this id, and
// the echo test puts it in ObjID because there the author is the user himself.
constexpr Cardinal kManagerMe = 2002;

// A bus message copied by value, since the handler only gets a reference to it. The defaulted
// equality compares all three fields, which is what lets Posted look one up with std::find.
struct TSeenPost
{
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    bool operator==(const TSeenPost &) const = default;
};

// Runs the real manager over a real history database in a temporary folder. The view hooks are
// replaced by recorders, so a test drives the store, the bus or the manager and then reads what
// arrived in Opened, Notices, Sounds and Posts.
class MsgManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetProfileIniFileName(FDir.filePath(QStringLiteral("profile.ini")));
        FDB.OnUserChanged(FDir.path(), kManagerMe, false);
        Store = AcquireMsgController();
        Store->SetBridge(FDB.Bridge());
        Store->SetCurrentUserID(kManagerMe);
        // The sound mark lives in the shared catalog services, not in the manager, so a value left
        // by an earlier test would silence messages here.
        TCatalogServices::Required().LastIncomingMsgDate = 0;
        Bus = std::make_unique<TKYTEvents>(nullptr);
        Bus->SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == RM_ON_NEW_MSG_IN_HISTORY || aMsg.Msg == RM_ON_ALL_MESSAGES_READ)
                Posts.push_back({aMsg.Msg, aMsg.WParam, aMsg.LParam});
        });
        Manager = CreateMsgManager();
        // Reads the fixture's member at each call, so a test can flip SameSession after the
        // manager has been created.
        Manager->SameSession = [this] { return SameSession; };
        TMsgViews &views = MsgViews();
        views.OpenConversation = [this](Integer aUser, bool aBackground) { Opened.emplace_back(aUser, aBackground); };
        views.AddMsgNotice = [this](Integer aUser) {
            // Notices behaves like a tray with one notice per user, while NoticeCalls and
            // NoticeAdds keep every request, repeats included. Use Notices to ask what is up now
            // and NoticeAdds to ask how often the manager called.
            if (std::find(Notices.begin(), Notices.end(), aUser) == Notices.end())
                Notices.push_back(aUser);
            ++NoticeCalls;
            NoticeAdds.push_back(aUser);
        };
        views.RemoveMsgNotice = [this](Integer aUser) { std::erase(Notices, aUser); };
        views.PlayIncomingMsgSound = [this](Cardinal aDate) { Sounds.push_back(aDate); };
    }
    void TearDown() override
    {
        // These hooks capture the fixture, and MsgViews() outlives it, so left in place they would
        // call into a destroyed object.
        TMsgViews &views = MsgViews();
        views.OpenConversation = nullptr;
        views.AddMsgNotice = nullptr;
        views.RemoveMsgNotice = nullptr;
        views.PlayIncomingMsgSound = nullptr;
        FreeMsgManager();
        FreeTypingManager();
        // Posts is declared after Bus and would be destroyed before it. Resetting the bus here
        // ends the recording while the vector still exists.
        Bus.reset();
        Store->SetBridge(nullptr);
        ReleaseMsgController();
        DoneIniFileEx();
        SetProfileIniFileName(QString());
    }
    // A received message stored as the receiving road stores it.
    bool Receive(Cardinal aFrom, Cardinal aNum, Cardinal aDate)
    {
        TRIPMJob job;
        // SerID and NumID together identify a message. Every message made here has SerID 9, so a
        // test names one as {9, aNum} and must give each a number of its own.
        job.SerID = 9;
        job.NumID = aNum;
        job.ObjID = aFrom;
        job.MsgType = 4;
        job.MsgTime = aDate;
        job.Content = "hello";
        return Store->DBStoreShowMsg(job, false);
    }
    Integer Unread(Integer aUser = 0)
    {
        // User 0 counts the rows of all users: the query then has no placeholder, so the parameter
        // list has to be empty as well.
        return FDB.Bridge()->ExecuteGetOneInt(aUser ? QStringLiteral("SELECT COUNT(*) FROM MSGS_UNREAD WHERE USER_ID=?")
                                                    : QStringLiteral("SELECT COUNT(*) FROM MSGS_UNREAD"),
                                              -1, aUser ? TSQLParams{aUser} : TSQLParams{});
    }
    bool Posted(const TSeenPost &aPost)
    {
        // A posted message may arrive after the call that caused it, hence the wait. The search
        // covers everything recorded since SetUp, so two posts with equal fields cannot be told
        // apart.
        return kyttest::WaitUntil([&] { return std::find(Posts.begin(), Posts.end(), aPost) != Posts.end(); });
    }

    // Declared before FDB so that it is destroyed after it: the folder must not be removed while
    // the database object still exists.
    QTemporaryDir FDir;
    THistoryDatabase FDB;
    TMsgController *Store = nullptr;
    TMsgManager *Manager = nullptr;
    std::unique_ptr<TKYTEvents> Bus;
    bool SameSession = true;
    std::vector<TSeenPost> Posts;
    std::vector<std::pair<Integer, bool>> Opened;
    std::vector<Integer> Notices;
    int NoticeCalls = 0;
    std::vector<Integer> NoticeAdds;
    std::vector<Cardinal> Sounds;
};

} // namespace

TEST_F(MsgManagerTest, AReceivedMessageIsAnnouncedOpensByTheSettingAndAlwaysLeavesOneNotice)
{
    struct TCase
    {
        bool Ensure;
        bool SameSession;
        bool Opens;
    };
    // The conversation opens only when the setting is on and the session is the same one; either
    // of them false is enough to keep it closed. The notice is expected in all four cases.
    const TCase cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    Cardinal num = 1;
    // Each case gets a new sender, 3001 to 3004, because Notices is not cleared between cases. The
    // message numbers run on from 1 to 8 for the same reason: the stored messages stay.
    Integer from = 3001;
    for (const TCase &c : cases) {
        SCOPED_TRACE(from);
        Opened.clear();
        Manager->SetEnsureNewMsgFormExsistParam(c.Ensure);
        SameSession = c.SameSession;
        ASSERT_TRUE(Receive(static_cast<Cardinal>(from), num++, 1700000000));
        EXPECT_TRUE(Posted({RM_ON_NEW_MSG_IN_HISTORY, static_cast<WPARAM>(from), 0}));
        // The true in the pair is the background flag: a conversation opened by an incoming
        // message must not come to the front.
        EXPECT_EQ(Opened, (c.Opens ? std::vector<std::pair<Integer, bool>>{{from, true}}
                                   : std::vector<std::pair<Integer, bool>>{}));
        EXPECT_EQ(std::count(Notices.begin(), Notices.end(), from), 1);
        // A second message from him keeps one notice.
        ASSERT_TRUE(Receive(static_cast<Cardinal>(from), num++, 1700000001));
        EXPECT_EQ(std::count(Notices.begin(), Notices.end(), from), 1);
        ++from;
    }
}

TEST_F(MsgManagerTest, AnEchoFromTheOtherMachineIsStoredAsSentResetsTypingAndAddsNoNotice)
{
    TTypingManager *typing = CreateTypingManager();
    Cardinal now = 50000;
    std::vector<std::pair<Integer, bool>> sent;
    typing->TickCount = [&] { return now; };
    typing->Online = [] { return true; };
    typing->Send = [&](Integer aUser, bool aTyping) { sent.emplace_back(aUser, aTyping); };
    typing->SendTypingForUserById(1002, true);
    // The fake clock moves from 50000 to 51000, well inside the 10 s in which a repeated typing
    // notice is held back. Only a reset by the echo can let the second one through.
    now += 1000;

    TRIPMJob echo;
    echo.SerID = 9;
    echo.NumID = 77;
    // In an echo ObjID is the user himself and TimeAliv carries the recipient, 1002, the same id
    // that is passed to DBStoreSentMsg.
    echo.ObjID = kManagerMe;
    echo.MsgType = 4;
    echo.MsgTime = 1700000100;
    echo.TimeAliv = 1002;
    echo.Content = "from my laptop";
    ASSERT_TRUE(Store->DBStoreSentMsg(echo, 1002));
    const std::vector<TStoredMsg> conversation = Store->Conversation(1002);
    ASSERT_EQ(conversation.size(), 1u);
    EXPECT_EQ(conversation[0].Direction, mdSent);
    EXPECT_TRUE(Notices.empty());
    EXPECT_EQ(NoticeCalls, 0);
    EXPECT_EQ(Unread(), 0);
    // The next typing notice to him goes at once, within the 10 s.
    typing->SendTypingForUserById(1002, true);
    EXPECT_EQ(sent, (std::vector<std::pair<Integer, bool>>{{1002, true}, {1002, true}}));
    // At the end he hears that the typing ended.
    FreeTypingManager();
    // The closing notice is sent while the typing manager is being freed. That has to happen
    // inside the test, because its hooks refer to the local variables now and sent, which are gone
    // by TearDown.
    EXPECT_EQ(sent.back(), (std::pair<Integer, bool>{1002, false}));
}

TEST_F(MsgManagerTest, AllReadInAViewTakesTheNoticeDownAndAnnouncesIt)
{
    ASSERT_TRUE(Receive(1002, 1, 1700000000));
    ASSERT_TRUE(Receive(1003, 2, 1700000000));
    ASSERT_EQ(Notices, (std::vector<Integer>{1002, 1003}));
    // Only the address matters: it stands for the view that did the reading and must come back
    // unchanged as the LParam of the announcement.
    int view = 0;
    // A null id list means the whole conversation was read, not a part of it.
    Manager->OnAllReaded(1002, nullptr, &view);
    EXPECT_EQ(Notices, (std::vector<Integer>{1003}));
    EXPECT_TRUE(Posted({RM_ON_ALL_MESSAGES_READ, 1002, reinterpret_cast<LPARAM>(&view)}));
    // A view of nobody (tag 0) changes nothing.
    Manager->OnAllReaded(0, nullptr, &view);
    EXPECT_EQ(Notices, (std::vector<Integer>{1003}));
}

// The view read only some of his messages (the rest below the visible part): his notice
// stays; once it read them all, it goes.
TEST_F(MsgManagerTest, ANoticeStaysWhileAnyOfHisMessagesIsLeftUnread)
{
    ASSERT_TRUE(Receive(1002, 1, 1700000000));
    ASSERT_TRUE(Receive(1002, 2, 1700000001));
    ASSERT_EQ(Notices, (std::vector<Integer>{1002}));
    int view = 0;
    const TMsgController::TMsgIds first{{9, 1}}, both{{9, 1}, {9, 2}};
    Manager->OnAllReaded(1002, &first, &view);
    EXPECT_EQ(Notices, (std::vector<Integer>{1002}));
    // The second list names message 1 again, which the first call already reported; a repeated id
    // does not keep the notice up.
    Manager->OnAllReaded(1002, &both, &view);
    EXPECT_TRUE(Notices.empty());
    EXPECT_TRUE(Posted({RM_ON_ALL_MESSAGES_READ, 1002, reinterpret_cast<LPARAM>(&view)}));
}

TEST_F(MsgManagerTest, ReadOnAnotherMachineTakesTheNoticeDownOnlyWhenNothingIsUnread)
{
    ASSERT_TRUE(Receive(1002, 1, 1700000000));
    ASSERT_EQ(Notices, (std::vector<Integer>{1002}));
    // Sent rather than posted, so the manager has handled it by the time the call returns and the
    // checks need no wait.
    SendKYTMessage(RM_READ_MSG_FROM_USER_BY_OTHER_MACHINE, 1002, 0);
    EXPECT_EQ(Notices, (std::vector<Integer>{1002})) << "still unread here";
    ASSERT_TRUE(FDB.Bridge()->ExecuteSQL(QStringLiteral("DELETE FROM MSGS_UNREAD"), QString(), {}));
    // Comes after the unread rows are deleted, so the missing user is the only thing left that can
    // keep the notice up.
    SendKYTMessage(RM_READ_MSG_FROM_USER_BY_OTHER_MACHINE, 0, 0);
    EXPECT_EQ(Notices, (std::vector<Integer>{1002})) << "no user";
    SendKYTMessage(RM_READ_MSG_FROM_USER_BY_OTHER_MACHINE, 1002, 0);
    EXPECT_TRUE(Notices.empty());
}

TEST_F(MsgManagerTest, TheUnreadRebuildOpensAndNoticesEveryUserAndRingsAtMostFiveTimes)
{
    struct TCase
    {
        bool Ensure;
        int Rows; // spread over three users, dates rising
        std::vector<Cardinal> Sounds;
        Cardinal Mark;
    };
    // Seven rows go round three users: 4001 gets 1000, 1003 and 1006, 4002 gets 1001 and 1004,
    // 4003 gets 1002 and 1005. Taken user by user, the first two use up the five sounds and 4003
    // stays silent. The mark still ends at the newest date, 1006.
    const TCase cases[] = {
        {true, 7, {1000, 1003, 1006, 1001, 1004}, 1006},
        {false, 3, {1000, 1001, 1002}, 1002},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Rows);
        // Only the unread list is emptied, and the first case's messages stay stored. The numbers
        // therefore start at 100 times the row count: 700 to 706, then 300 to 302.
        ASSERT_TRUE(FDB.Bridge()->ExecuteSQL(QStringLiteral("DELETE FROM MSGS_UNREAD"), QString(), {}));
        Notices.clear();
        Opened.clear();
        Sounds.clear();
        // One below the first date, so every row of the case counts as newer than the mark.
        TCatalogServices::Required().LastIncomingMsgDate = 999;
        // Stored as the history answer stores them: no notice yet.
        for (int i = 0; i < c.Rows; ++i)
            ASSERT_TRUE(Store->DBInsertMsg(5, static_cast<Cardinal>(100 * c.Rows + i), 1000 + i, 4001 + i % 3, mdReceived,
                                           QStringLiteral("x"), mssDelivered, 0, true));
        Manager->SetEnsureNewMsgFormExsistParam(c.Ensure);
        NoticeAdds.clear();
        SendKYTMessage(RM_HISTORY_SYNCH_DONE, 1, 0);
        // One notice asked for per user, however many of his rows wait.
        std::vector<Integer> noticed = NoticeAdds;
        std::sort(noticed.begin(), noticed.end());
        // Checked on NoticeAdds, where a second request for the same user would show up as an
        // extra entry; Notices would hide it.
        EXPECT_EQ(noticed, (std::vector<Integer>{4001, 4002, 4003}));
        EXPECT_EQ(Opened.size(), c.Ensure ? 3u : 0u);
        for (const auto &[user, background] : Opened)
            EXPECT_TRUE(background) << user;
        // In user order; the rows of one user in any order.
        std::vector<Cardinal> sounds = Sounds;
        std::vector<Cardinal> expected = c.Sounds;
        std::sort(sounds.begin(), sounds.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sounds, expected);
        EXPECT_EQ(TCatalogServices::Required().LastIncomingMsgDate.load(), c.Mark);
    }
}

// The messages found waiting unread when the user's store is opened (the start) get their
// notices but no sound, at this start or the next history answer; what that answer brings
// new sounds.
TEST_F(MsgManagerTest, MessagesWaitingAtTheStartDoNotSoundOnlyThoseThatArrive)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Store->DBInsertMsg(5, static_cast<Cardinal>(10 + i), 1000 + i, 4001, mdReceived, QStringLiteral("x"),
                                       mssDelivered, 1000 + i, true));
    Manager->SetEnsureNewMsgFormExsistParam(false);
    Manager->DBReloadUnreadMsgs(false);
    EXPECT_EQ(Notices, (std::vector<Integer>{4001}));
    EXPECT_TRUE(Sounds.empty());
    // The silent reload still raises the mark to the newest waiting date, 1002. That is why the
    // next history answer finds nothing newer and stays quiet, while the message dated 1010
    // sounds.
    EXPECT_EQ(TCatalogServices::Required().LastIncomingMsgDate.load(), 1002u);
    SendKYTMessage(RM_HISTORY_SYNCH_DONE, 1, 0);
    EXPECT_TRUE(Sounds.empty());
    ASSERT_TRUE(Store->DBInsertMsg(5, 20, 1010, 4002, mdReceived, QStringLiteral("y"), mssDelivered, 1010, true));
    SendKYTMessage(RM_HISTORY_SYNCH_DONE, 1, 0);
    EXPECT_EQ(Sounds, (std::vector<Cardinal>{1010}));
}

TEST_F(MsgManagerTest, SettingsReadTheHotKeyAndNeverWriteTheTabsSwitch)
{
    const QString profile = FDir.filePath(QStringLiteral("profile.ini"));
    {
        QFile f(profile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Options]\nChMessageHotkey=2\nchBoldMsgHeader=0\nmsgtabs=0\n");
    }
    // Drops the open settings object, so that ReStoreSettings reads the text just written to the
    // file.
    DoneIniFileEx();
    Manager->ReStoreSettings();
    EXPECT_EQ(Manager->MESSAGE_SEND_HOTKEY, tshkkEE);
    EXPECT_FALSE(Manager->BoldMsgHeader());
    EXPECT_FALSE(Manager->ShowTabs());
    // The tabs window switches its tabs on meanwhile; the manager's exit keeps that.
    TIniFileEx *ini = AcquireIniFileEx();
    // The manager has already read the switch as off. If StoreSettings wrote its own value back,
    // this change would be lost.
    ini->WriteBool(QStringLiteral("Options"), QStringLiteral("msgtabs"), true);
    Manager->StoreSettings();
    // The default is false, so a key that had been removed would fail the check too.
    EXPECT_TRUE(ini->ReadBool(QStringLiteral("Options"), QStringLiteral("msgtabs"), false));
    ReleaseIniFileEx();
}

TEST(MsgManagerHotKeyTest, StoredOrdinalsMapToKinds)
{
    // Ordinals outside 0 to 2, here 3 and -1, fall back to tshkkCtrlE, so a damaged setting still
    // gives a usable key.
    const std::pair<Integer, TSendHotKeyKind> cases[] = {{0, tshkkCtrlE}, {1, tshkkE}, {2, tshkkEE}, {3, tshkkCtrlE},
                                                         {-1, tshkkCtrlE}};
    for (const auto &[ordinal, kind] : cases)
        EXPECT_EQ(IntToSendHotKeyKind(ordinal), kind) << ordinal;
    // The texts are indexed by the stored ordinal, so their order must follow the mapping above: 2
    // is the double Enter in both.
    EXPECT_STREQ(kSendHotKeyKindTexts[2], "Двойной Enter");
}

TEST_F(MsgManagerTest, AHistoryLinkOfAUserOpensHisMessagesInTheHistory)
{
    std::vector<Integer> shown;
    Manager->ShowHistoryOf = [&](Integer aUser) { shown.push_back(aUser); };
    struct TCase
    {
        const char *Url;
        LRESULT Before;
        LRESULT After;
        std::vector<Integer> Shown;
    };
    // A user that is not a number still counts as handled and is passed on as 0. A link whose
    // Result is already 1 was answered elsewhere and is left alone, and an address of another kind
    // keeps Result 0.
    const TCase cases[] = {
        {"kyt:open?showhstrfrom=1002&x=1", 0, 1, {1002}},
        {"kyt:open?showhstrfrom=abc", 0, 1, {0}},
        {"kyt:open?showhstrfrom=1002", 1, 1, {}},
        {"https://example.org/?a=1", 0, 0, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Url);
        shown.clear();
        // The message carries only a raw pointer to these UTF-16 characters, so the string has to
        // live until the handler returns.
        const QString url = QString::fromLatin1(c.Url);
        TMessage m;
        m.Msg = RM_RUN_URL;
        m.WParam = reinterpret_cast<WPARAM>(url.utf16());
        m.Result = c.Before;
        // Called directly instead of through the bus, so the test can preset Result and read back
        // what the manager left in it.
        Manager->OnKYTMessage(nullptr, m);
        EXPECT_EQ(m.Result, c.After);
        EXPECT_EQ(shown, c.Shown);
    }
}
