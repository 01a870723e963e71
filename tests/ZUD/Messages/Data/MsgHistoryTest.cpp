// The history answer of a new session: its records stored once (a message met live too
// stays one row), statuses applied, status lists bounded by their length, a record longer
// than the content ending the answer with the rows before it kept; and the request over the
// test server, stored on the connection thread and announced once; the contact list asking
// for it at every sign-in.
#include "ZUD/Messages/Data/MsgController.h"

#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitHistory.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/LogExceptionHook.h"
#include "SDK/TextEncoding.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/MsgsIDStorage.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/UnitOnlineObj.h"
#include "platform/SysUtils.h"

#include "TestWire.h"
#include "tests/TCPClient/SessionFixture.h"
#include "tests/support/TestUtil.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <utility>

namespace {

constexpr Cardinal kHistMe = kyttest::kSessionUser;
constexpr Cardinal kHistPeer = 2002;

// One answer record: its length word, ids, sender, type, time, recipient, then the body.
QByteArray HistRecord(Cardinal aNum, Cardinal aSender, Cardinal aType, const QByteArray &aBody,
                      Cardinal aRecipient = kHistMe)
{
    return kyttest::TFrame()
        .U32(24 + static_cast<uint32_t>(aBody.size()))
        .U32(7)
        .U32(aNum)
        .U32(aSender)
        .U32(aType)
        .U32(1700000000 + aNum)
        .U32(aRecipient)
        .Bytes(aBody)
        .Data();
}

// The tail of a type-12 record, or one record of a status list.
QByteArray HistStatus(Cardinal aStatus, Cardinal aStamp, Cardinal aEvent)
{
    return kyttest::TFrame().U32(aStatus).U32(aStamp).U32(aEvent).Data();
}
QByteArray HistListEntry(Cardinal aNum, Cardinal aStatus, Cardinal aStamp)
{
    return kyttest::TFrame().U32(7).U32(aNum).Data() + HistStatus(aStatus, aStamp, aNum);
}

// The signed-in user's store with one message from the peer already in it (7:1, delivered).
struct THistoryStore
{
    explicit THistoryStore(bool aWithLive = true) : Store(AcquireMsgController())
    {
        db.OnUserChanged(dir.path(), kHistMe, false);
        Store->SetBridge(db.Bridge());
        Store->SetCurrentUserID(kHistMe);
        if (aWithLive)
            Store->DBInsertMsg(7, 1, 1700000001, kHistPeer, mdReceived, QStringLiteral("live"), mssDelivered, 1700000001,
                           false);
    }
    ~THistoryStore()
    {
        Store->SetBridge(nullptr);
        ReleaseMsgController();
    }
    int Int(const QString &aSQL) { return db.Bridge()->ExecuteGetOneInt(aSQL, -9); }

    QTemporaryDir dir;
    THistoryDatabase db;
    TMsgController *Store;
};

// The user's session on the test server; false when it does not get online.
bool SignIn(TOnlineClient &aSession, quint16 aPort)
{
    aSession.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), aPort, true);
    aSession.SetUser(kHistMe, kyttest::kSessionPassword);
    aSession.SetStrStatus(QStringLiteral("OnLine"));
    return kyttest::WaitUntil([&] { return aSession.IsOnline(); }, 20000);
}

} // namespace

// A message the user removed from his history does not come back while the database is
// open: neither by a push that was on its way (taken, so that it is confirmed, but not
// stored) nor by a later history answer, plain or with its status; a message not removed
// still is stored. Another database forgets what was removed in the last.
TEST(MsgHistoryTest, AMessageTheUserRemovedIsNotStoredAgain)
{
    THistoryStore s;
    ASSERT_TRUE(s.Store->DBDeleteMsg(7, 1, false));
    TRIPMJob push;
    push.SerID = 7;
    push.NumID = 1;
    push.ObjID = kHistPeer;
    push.MsgType = 4;
    push.MsgTime = 1700000001;
    push.Content = "live";
    bool kept = false;
    EXPECT_FALSE(s.Store->DBStoreShowMsg(push, false, &kept));
    EXPECT_TRUE(kept);
    TMsgController::THistoryCounts counts;
    TMaxShortMsgCnt book;
    s.Store->StoreHistoryAnswer(HistRecord(1, kHistPeer, 4, "live") +
                                    HistRecord(1, kHistPeer, 12, "live" + HistStatus(3, 1700000050, 9)) +
                                    HistRecord(2, kHistPeer, 4, "other"),
                                counts, book);
    EXPECT_EQ(counts.Stored, 1);
    EXPECT_EQ(s.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE MSG_NUM_ID=1")), 0);
    EXPECT_EQ(s.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE MSG_NUM_ID=2")), 1);
    s.Store->SetBridge(nullptr);
    s.Store->SetBridge(s.db.Bridge());
    EXPECT_TRUE(s.Store->DBStoreShowMsg(push, false, &kept));
    EXPECT_EQ(s.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE MSG_NUM_ID=1")), 1);
}

TEST(MsgHistoryTest, AnAnswersRecordsAreStoredOnceAndStatusesApplied)
{
    struct TCase
    {
        const char *Name;
        QByteArray Content;
        int Stored;
        int Deleted;
        bool Raises;
        std::vector<std::pair<const char *, int>> Checks; // a query and its answer afterwards
    };
    // UTF-8 after its byte-order mark, the emoji as its four bytes (not as an escape).
    const QByteArray smile = QByteArray("\xEF\xBB\xBF") + QStringLiteral("🙂 привет").toUtf8();
    const TCase cases[] = {
        {"a new plain message", HistRecord(2, kHistPeer, 4, "new"), 1, 0, false,
         {{"SELECT MSG_SERSTATUS FROM MSGS WHERE MSG_NUM_ID=2", 1},
          {"SELECT MSG_SERMODSTATUS FROM MSGS WHERE MSG_NUM_ID=2", 1700000002}, // its time
          {"SELECT USER_ID FROM MSGS WHERE MSG_NUM_ID=2", int(kHistPeer)},
          {"SELECT COUNT(*) FROM MSGS_UNREAD", 2}}},
        {"the live message again", HistRecord(1, kHistPeer, 4, "live"), 0, 0, false,
         {{"SELECT COUNT(*) FROM MSGS", 1}, {"SELECT MSG_SERSTATUS FROM MSGS", 1}}},
        {"the live message with its read status", HistRecord(1, kHistPeer, 12, "live" + HistStatus(2, 1700000050, 9)), 1,
         0, false, {{"SELECT COUNT(*) FROM MSGS", 1}, {"SELECT MSG_SERSTATUS FROM MSGS", 2}}},
        {"an own message from another machine", HistRecord(3, kHistMe, 4, "mine", kHistPeer), 1, 0, false,
         {{"SELECT USER_ID FROM MSGS WHERE MSG_NUM_ID=3", int(kHistPeer)},
          {"SELECT MSG_DIRECTION FROM MSGS WHERE MSG_NUM_ID=3", mdSent},
          {"SELECT MSG_UBO_STATUS FROM MSGS_UNREAD_BY_OTHERS WHERE MSG_UBO_NUM_ID=3", 1}}}, // not read by him yet
        {"a status list ends at its length",
         HistRecord(0, 0, 1542, HistListEntry(1, mssDeleted, 1700000060)) + HistRecord(4, kHistPeer, 4, "after"), 1, 1,
         false,
         {{"SELECT MSG_SERSTATUS FROM MSGS WHERE MSG_NUM_ID=1", mssDeleted},
          {"SELECT COUNT(*) FROM MSGS WHERE MSG_NUM_ID=4", 1}}},
        {"another type is passed over", HistRecord(5, kHistPeer, 99, "x") + HistRecord(6, kHistPeer, 4, "y"), 1, 0, false,
         {{"SELECT COUNT(*) FROM MSGS WHERE MSG_NUM_ID=5", 0}, {"SELECT COUNT(*) FROM MSGS WHERE MSG_NUM_ID=6", 1}}},
        {"a record longer than the content", HistRecord(8, kHistPeer, 4, "kept") + HistRecord(9, kHistPeer, 4, "cut").mid(4).prepend(kyttest::TFrame().U32(1000).Data()),
         1, 0, true,
         {{"SELECT COUNT(*) FROM MSGS WHERE MSG_NUM_ID=8", 1}, {"SELECT COUNT(*) FROM MSGS WHERE MSG_NUM_ID=9", 0}}},
        {"a type-12 record shorter than its status", HistRecord(10, kHistPeer, 12, "abc"), 0, 0, true,
         {{"SELECT COUNT(*) FROM MSGS", 1}}},
    };
    // The main log gets every exception raised, as in the program: a message met live and
    // in the answer both is no failure.
    QTemporaryDir logDir;
    const QString logFile = logDir.filePath(QStringLiteral("main.log"));
    QString logError;
    ASSERT_TRUE(AcquireMainLog()->Open(logFile, logError, -1)) << logError.toStdString();
    InstallExceptionHook();
    const auto logText = [&logFile] {
        FlushLogs();
        QFile f(logFile);
        const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const qsizetype logged = logText().size();
        THistoryStore s;
        TMsgController::THistoryCounts counts;
        TMaxShortMsgCnt book;
        QString error;
        try {
            s.Store->StoreHistoryAnswer(c.Content, counts, book);
        } catch (const Exception &e) {
            error = e.Message();
        }
        EXPECT_EQ(error, c.Raises ? QStringLiteral("Длина строки превышает максимальное значение") : QString());
        EXPECT_EQ(counts.Stored, c.Stored);
        EXPECT_EQ(counts.Deleted, c.Deleted);
        for (const auto &[sql, expected] : c.Checks)
            EXPECT_EQ(s.Int(QString::fromLatin1(sql)), expected) << sql;
        const QString text = logText().mid(logged);
        EXPECT_EQ(text.contains(QStringLiteral("SystemError")), c.Raises) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("DBInsertMsg failed"))) << text.toStdString();
    }
    RemoveExceptionHook();
    ReleaseMainLog();
    THistoryStore s;
    TMsgController::THistoryCounts counts;
    TMaxShortMsgCnt book;
    s.Store->StoreHistoryAnswer(HistRecord(11, kHistPeer, 4, smile), counts, book);
    // Kept as the store keeps every received text (the emoji as its escape, undone for
    // display): the text of one decoding, not of a second pass through a code page.
    QString stored =
        s.db.Bridge()->ExecuteGetOneStr(QStringLiteral("SELECT MSG_CONTENT FROM MSGS WHERE MSG_NUM_ID=11"), QString());
    DecodeUnicodeEscapes(stored);
    EXPECT_EQ(stored, QStringLiteral("🙂 привет"));
}

// A message that came in the history answer (sent while this client was down) is newer than
// the one the user read on his other machine before: that read raises the older messages of
// the conversation, not this one, which stays unread. The same for the user's own message of
// the answer when the peer read an older one.
TEST(MsgHistoryTest, AMessageOfTheAnswerIsNotRaisedByAStatusOfAnOlderOne)
{
    THistoryStore s; // 7:1 from the peer, delivered, at 1700000001
    TMsgController::THistoryCounts counts;
    TMaxShortMsgCnt book;
    s.Store->StoreHistoryAnswer(HistRecord(2, kHistPeer, 4, "while away") + HistRecord(3, kHistMe, 4, "mine", kHistPeer) +
                                    HistRecord(4, kHistMe, 4, "mine too", kHistPeer),
                                counts, book);
    ASSERT_EQ(counts.Stored, 3);
    ASSERT_EQ(s.Int(QStringLiteral("SELECT MSG_SERSTATUS FROM MSGS WHERE MSG_NUM_ID=2")), mssDelivered);
    EXPECT_TRUE(s.Store->DBUpdateSrvStatus(7, 1, mssRead, 1700000100, false, nullptr));
    EXPECT_EQ(s.Int(QStringLiteral("SELECT MSG_SERSTATUS FROM MSGS WHERE MSG_NUM_ID=2")), mssDelivered);
    EXPECT_EQ(s.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS_UNREAD WHERE MSG_NUM_ID=2")), 1);
    // The peer read the older of the user's two: the newer one stays unread by him.
    EXPECT_TRUE(s.Store->DBUpdateSrvStatus(7, 3, mssRead, 1700000100, false, nullptr));
    EXPECT_EQ(s.Int(QStringLiteral("SELECT MSG_SERSTATUS FROM MSGS WHERE MSG_NUM_ID=4")), mssDelivered);
    EXPECT_EQ(s.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS_UNREAD_BY_OTHERS WHERE MSG_UBO_NUM_ID=4")), 1);
}

// A status list of a hundred thousand entries is stored in one transaction, and only an
// entry that raises a stored row writes: entries for messages not stored, entries no higher
// than the row, and statuses the client does not know write nothing and log one line for
// the whole list; a conversation raised entry by entry ends where its last entries say.
TEST(MsgHistoryTest, AStatusListWritesOnlyWhatRaisesAStoredRow)
{
    struct TCase
    {
        const char *Name;
        int Stored; // messages 2.. of the peer stored before, delivered
        std::function<QByteArray(int)> Entry;
        int Entries;
        int Writes; // rows written at most
        const char *Check;
        int Expected;
    };
    const TCase cases[] = {
        {"messages not stored", 0, [](int i) { return HistListEntry(100000 + i, mssRead, 5); }, 100000, 0,
         "SELECT COUNT(*) FROM MSGS", 1},
        {"the stored message at its status", 0, [](int) { return HistListEntry(1, mssDelivered, 5); }, 100000, 0,
         "SELECT MSG_SERSTATUS FROM MSGS WHERE MSG_NUM_ID=1", mssDelivered},
        {"statuses the client does not know", 0, [](int i) { return HistListEntry(1, 4 + i, 5); }, 100000, 0,
         "SELECT MSG_SERSTATUS FROM MSGS WHERE MSG_NUM_ID=1", mssDelivered},
        {"a conversation read, then deleted", 3000,
         [](int i) { return HistListEntry(2 + i % 3000, i < 3000 ? mssRead : mssDeleted, 1700000100 + i); }, 6000, 6000 * 3,
         "SELECT COUNT(*) FROM MSGS WHERE MSG_SERSTATUS=3", 3000},
    };
    QTemporaryDir logDir;
    const QString logFile = logDir.filePath(QStringLiteral("main.log"));
    QString logError;
    ASSERT_TRUE(AcquireMainLog()->Open(logFile, logError, -1)) << logError.toStdString();
    const kyttest::TScopeExit closeLog([] { ReleaseMainLog(); });
    const auto logLines = [&logFile] {
        FlushLogs();
        return kyttest::ReadUtf16(logFile).count(QStringLiteral("\r\n["));
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        THistoryStore s;
        ASSERT_TRUE(s.db.Bridge()->StartTransaction());
        for (int i = 0; i < c.Stored; ++i)
            s.Store->DBInsertMsg(7, 2 + i, 1700000001, kHistPeer, mdReceived, QStringLiteral("x"), mssDelivered, 1700000001, true);
        s.db.Bridge()->CommitTransaction();
        QByteArray list;
        list.reserve(c.Entries * 20);
        for (int i = 0; i < c.Entries; ++i)
            list += c.Entry(i);
        const int changesBefore = s.Int(QStringLiteral("SELECT total_changes()"));
        const qsizetype linesBefore = logLines();
        TMsgController::THistoryCounts counts;
        TMaxShortMsgCnt book;
        s.Store->StoreHistoryAnswer(HistRecord(0, 0, 1542, list), counts, book);
        EXPECT_EQ(counts.Stored + counts.Deleted, c.Entries);
        EXPECT_LE(s.Int(QStringLiteral("SELECT total_changes()")) - changesBefore, c.Writes);
        EXPECT_LE(logLines() - linesBefore, 2);
        EXPECT_EQ(s.Int(QString::fromLatin1(c.Check)), c.Expected) << c.Check;
    }
}

TEST(MsgHistoryTest, TheSessionsHistoryIsStoredOnTheConnectionThreadAndAnnouncedOnce)
{
    auto server = kyttest::StartServer();
    THistoryStore me(false);
    std::vector<std::pair<WPARAM, LPARAM>> done;
    TKYTEvents bus;
    bus.SetOnKYTMessage([&](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_HISTORY_SYNCH_DONE)
            done.emplace_back(aMsg.WParam, aMsg.LParam);
    });
    // The peer writes while the user is offline.
    TOnlineClient peer(nullptr);
    peer.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), server->Port(), true);
    peer.SetUser(kHistPeer, "recipient");
    peer.SetStrStatus(QStringLiteral("OnLine"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return peer.IsOnline(); }, 20000));
    for (const char *text : {"один", "два", "три"})
        peer.SendZUD(0, 1, kHistMe, 4, QString::fromUtf8(text), 0, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return server->Store().PendingFor(kHistMe).size() == 3; }, 20000));

    TOnlineClient session(nullptr);
    ASSERT_TRUE(SignIn(session, server->Port()));
    // The session took the three (pushed to it at once): the answer carries them with their
    // delivered status (type 12), then the list of those three status changes, each counted.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return server->Store().PendingFor(kHistMe).empty(); }, 20000));
    ASSERT_TRUE(me.Store->RequestHistory(&session));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !done.empty(); }, 20000));
    EXPECT_EQ(done, (std::vector<std::pair<WPARAM, LPARAM>>{{6, 0}}));
    EXPECT_EQ(me.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE USER_ID=2002 AND MSG_DIRECTION=1")), 3);
    EXPECT_EQ(me.db.Bridge()->ExecuteGetOneStr(
                  QStringLiteral("SELECT MSG_CONTENT FROM MSGS WHERE MSG_SER_ID=7 ORDER BY MSG_DATE DESC, MSG_NUM_ID DESC"),
                  QString()),
              QStringLiteral("три"));
    // Asked again from the newest stored time, the same messages come back: they stay one
    // row each (their delivered status is applied again and counted).
    ASSERT_TRUE(me.Store->RequestHistory(&session));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return done.size() == 2; }, 20000));
    EXPECT_EQ(done.back().second, 0);
    EXPECT_EQ(me.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS")), 3);
    peer.SetStrStatus(QString());
    session.SetStrStatus(QString());
    kyttest::WaitUntil([&] { return !peer.IsOnline() && !session.IsOnline(); }, 5000);
}

TEST(MsgHistoryTest, AnAnswerCutShortKeepsWhatCameBeforeAndAnnouncesNothing)
{
    auto server = kyttest::StartServer();
    server->SetCommand(kyttest::kCmdGetHistoryStT, [](kyttest::TTestSession &s) {
        s.ReadU32();
        s.ReadU32();
        const QByteArray whole = HistRecord(2, kHistPeer, 4, "cut");
        return s.SendChunked(kyttest::kCmdGetHistoryStT,
                             HistRecord(1, kHistPeer, 12, "kept" + HistStatus(1, 1700000070, 5)) +
                                 kyttest::TFrame().U32(5000).Data() + whole.mid(4));
    });
    THistoryStore me(false);
    std::vector<WPARAM> done;
    TKYTEvents bus;
    bus.SetOnKYTMessage([&](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_HISTORY_SYNCH_DONE)
            done.push_back(aMsg.WParam);
    });
    TOnlineClient session(nullptr);
    ASSERT_TRUE(SignIn(session, server->Port()));
    ASSERT_TRUE(me.Store->RequestHistory(&session));
    // The received positions are stored last, after the answer was judged.
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] { return me.Int(QStringLiteral("SELECT COUNT(*) FROM INFOMSG WHERE IM_TYPE=12 AND IM_NUMID=5")) == 1; },
        20000));
    kyttest::Pump();
    EXPECT_EQ(me.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE MSG_NUM_ID=1")), 1);
    EXPECT_EQ(me.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE MSG_NUM_ID=2")), 0);
    EXPECT_TRUE(done.empty());
    session.SetStrStatus(QString());
    kyttest::WaitUntil([&] { return !session.IsOnline(); }, 5000);
}

// The main thread, waiting for the database while the connection thread stores a long
// answer, gets in between two records and sees those stored before; the answer then stores
// the rest and is announced once with all of them.
TEST(MsgHistoryTest, AThreadWaitingForTheDatabaseGetsInBetweenTwoRecordsOfAnAnswer)
{
    auto server = kyttest::StartServer();
    server->SetCommand(kyttest::kCmdGetHistoryStT, [](kyttest::TTestSession &s) {
        s.ReadU32();
        s.ReadU32();
        QByteArray answer;
        for (Cardinal n = 1; n <= 10; ++n)
            answer += HistRecord(n, kHistPeer, 4, "n" + QByteArray::number(n));
        return s.SendChunked(kyttest::kCmdGetHistoryStT, answer);
    });
    THistoryStore me(false);
    me.Store->SetHistoryHandOverSlice(0);
    std::atomic<int> done{0};
    std::atomic<bool> third{false};
    me.Store->AfterHistoryRecord = [&](int aDone) {
        done = aDone;
        if (aDone != 3)
            return;
        third = true;
        QElapsedTimer t;
        t.start();
        while (HistoryDBWaiters() == 0 && t.elapsed() < 10000)
            std::this_thread::yield();
    };
    std::vector<WPARAM> announced;
    TKYTEvents bus;
    bus.SetOnKYTMessage([&](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_HISTORY_SYNCH_DONE)
            announced.push_back(aMsg.WParam);
    });
    TOnlineClient session(nullptr);
    ASSERT_TRUE(SignIn(session, server->Port()));
    ASSERT_TRUE(me.Store->RequestHistory(&session));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return third.load(); }, 20000));
    int doneAtEntry = -1, seen = -1;
    {
        THistoryDBGuard guard;
        doneAtEntry = done.load();
        seen = me.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS"));
    }
    // At the 3rd record, or soon after if another thread took the turn first.
    EXPECT_GE(doneAtEntry, 3);
    EXPECT_LT(doneAtEntry, 10);
    EXPECT_EQ(seen, doneAtEntry);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !announced.empty(); }, 20000));
    EXPECT_EQ(announced, (std::vector<WPARAM>{10}));
    EXPECT_EQ(me.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS")), 10);
    me.Store->AfterHistoryRecord = nullptr;
    session.SetStrStatus(QString());
    kyttest::WaitUntil([&] { return !session.IsOnline(); }, 5000);
}

// The contact list asks for the history as each session starts: what the peer wrote while
// the user was offline is stored once at his sign-in (pushed live and answered both).
TEST(MsgHistoryTest, TheContactListAsksForTheHistoryAtEachSignIn)
{
    auto server = kyttest::StartServer();
    InstallMsgStore();
    TOnlineClient peer(nullptr);
    peer.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), server->Port(), true);
    peer.SetUser(kHistPeer, "recipient");
    peer.SetStrStatus(QStringLiteral("OnLine"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return peer.IsOnline(); }, 20000));
    for (const char *text : {"один", "два", "три"})
        peer.SendZUD(0, 1, kHistMe, 4, QString::fromUtf8(text), 0, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return server->Store().PendingFor(kHistMe).size() == 3; }, 20000));

    TOnlineClient session(nullptr);
    THistoryStore me(false);
    int done = 0;
    TKYTEvents bus;
    bus.SetOnKYTMessage([&](TComponent *, TMessage &aMsg) { done += aMsg.Msg == RM_HISTORY_SYNCH_DONE; });
    {
        TContactList list(&session);
        list.UserChanged(kHistMe, me.dir.path());
        ASSERT_EQ(list.MsgStore(), me.Store);
        session.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), server->Port(), true);
        session.SetUser(kHistMe, kyttest::kSessionPassword);
        session.SetStrStatus(QStringLiteral("OnLine"));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return done == 1; }, 20000));
        EXPECT_EQ(me.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE USER_ID=2002 AND MSG_DIRECTION=1")), 3);
        EXPECT_EQ(me.Int(QStringLiteral("SELECT COUNT(DISTINCT MSG_CONTENT) FROM MSGS")), 3);
        EXPECT_EQ(me.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS_UNREAD")), 3);
        // The next session asks again; nothing is stored twice.
        session.SetStrStatus(QString());
        ASSERT_TRUE(kyttest::WaitUntil([&] { return !session.IsOnline(); }, 20000));
        session.SetStrStatus(QStringLiteral("OnLine"));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return done == 2; }, 20000));
        EXPECT_EQ(me.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS")), 3);
        session.SetStrStatus(QString());
        kyttest::WaitUntil([&] { return !session.IsOnline(); }, 5000);
    }
    RegisterMsgStore(nullptr, nullptr);
    peer.SetStrStatus(QString());
    kyttest::WaitUntil([&] { return !peer.IsOnline(); }, 5000);
}

namespace {

// A status record as the author's session received it.
struct TPeerStatus
{
    Cardinal NumID = 0;
    Cardinal Status = 0;
    Cardinal Stamp = 0;
};

} // namespace

// The server tells the author how his messages fare (delivered at the recipient's
// confirmation, read at his receipt, deleted for both when the author deletes one not read
// yet), stamps rising; the recipient's store keeps the statuses.
TEST(MsgHistoryTest, StatusesReachTheAuthorAndTheRecipientsStoreKeepsThem)
{
    auto server = kyttest::StartServer();
    InstallMsgStore();
    TOnlineClient peer(nullptr);
    std::vector<TPeerStatus> told;
    peer.OnRcvZUD = [&](const TIdJobPtr &aJob, bool &) {
        auto job = std::dynamic_pointer_cast<TRIPMJob>(aJob);
        if (!job || job->MsgType != 1542 || job->ObjID != 0)
            return;
        for (qsizetype pos = 0; pos + 20 <= job->Content.size(); pos += 20) {
            const char *r = job->Content.constData() + pos;
            told.push_back({qFromLittleEndian<quint32>(r + 4), qFromLittleEndian<quint32>(r + 8),
                            qFromLittleEndian<quint32>(r + 12)});
        }
    };
    auto toldCount = [&](Cardinal aStatus) {
        return std::count_if(told.begin(), told.end(), [&](const TPeerStatus &t) { return t.Status == aStatus; });
    };
    peer.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), server->Port(), true);
    peer.SetUser(kHistPeer, "recipient");
    peer.SetStrStatus(QStringLiteral("OnLine"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return peer.IsOnline(); }, 20000));
    for (const char *text : {"один", "два", "три"})
        peer.SendZUD(0, 1, kHistMe, 4, QString::fromUtf8(text), 0, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return server->Store().PendingFor(kHistMe).size() == 3; }, 20000));

    TOnlineClient session(nullptr);
    THistoryStore me(false);
    int done = 0;
    TKYTEvents bus;
    bus.SetOnKYTMessage([&](TComponent *, TMessage &aMsg) { done += aMsg.Msg == RM_HISTORY_SYNCH_DONE; });
    TOnlineObjContainer objects;
    SetOnlineObjContainer(&objects);
    objects.UserID = kHistMe;
    objects.SetADOBridge(me.db.Bridge());
    {
        TContactList list(&session);
        list.UserChanged(kHistMe, me.dir.path());
        session.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), server->Port(), true);
        session.SetUser(kHistMe, kyttest::kSessionPassword);
        session.SetStrStatus(QStringLiteral("OnLine"));
        objects.SetOnlineClient(&session);
        // Stored once each at the sign-in; the author hears they were delivered.
        ASSERT_TRUE(kyttest::WaitUntil([&] { return toldCount(1) == 3; }, 20000));
        ASSERT_TRUE(kyttest::WaitUntil(
            [&] { return me.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE MSG_SERSTATUS=1")) == 3; }, 20000));
        EXPECT_EQ(me.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS")), 3);
        // Read: the author hears it of all three.
        ASSERT_TRUE(me.Store->SendAllReaded(kHistPeer));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return toldCount(2) == 3; }, 20000));
        EXPECT_EQ(me.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE MSG_SERSTATUS=2")), 3);
        // A fourth, deleted by its author before it was read: deleted on both sides.
        peer.SendZUD(0, 2, kHistMe, 4, QStringLiteral("четыре"), 0, nullptr);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return toldCount(1) == 4; }, 20000));
        const Cardinal fourth = told.back().NumID;
        auto del = std::make_shared<TSendKYTBufJob>();
        del->KYTBuf().WriteCmd(cmdDELHISTORY);
        del->KYTBuf().BeginWriteSizedBuf();
        del->KYTBuf().WriteInteger(7);
        del->KYTBuf().WriteInteger(static_cast<Integer>(fourth));
        del->KYTBuf().EndWriteSizedBuf();
        ASSERT_TRUE(peer.AddJob(del));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return toldCount(3) == 1; }, 20000));
        ASSERT_TRUE(kyttest::WaitUntil(
            [&] { return me.Int(QStringLiteral("SELECT MSG_SERSTATUS FROM MSGS WHERE MSG_NUM_ID=%1").arg(fourth)) == 3; },
            20000));
        EXPECT_EQ(told.back().NumID, fourth);
        for (size_t i = 1; i < told.size(); ++i)
            EXPECT_GT(told[i].Stamp, told[i - 1].Stamp) << i;
        // The next session's history brings the same statuses again: nothing changes.
        session.SetStrStatus(QString());
        ASSERT_TRUE(kyttest::WaitUntil([&] { return !session.IsOnline(); }, 20000));
        const int before = done;
        session.SetStrStatus(QStringLiteral("OnLine"));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return done == before + 1; }, 20000));
        EXPECT_EQ(me.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS")), 4);
        EXPECT_EQ(me.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE MSG_SERSTATUS=2")), 3);
        session.SetStrStatus(QString());
        kyttest::WaitUntil([&] { return !session.IsOnline(); }, 5000);
    }
    objects.SetOnlineClient(nullptr);
    SetOnlineObjContainer(nullptr);
    RegisterMsgStore(nullptr, nullptr);
    peer.SetStrStatus(QString());
    kyttest::WaitUntil([&] { return !peer.IsOnline(); }, 5000);
}
