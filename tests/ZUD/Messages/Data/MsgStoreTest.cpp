// The private-message store's own rules: who is stored, the two unread sets a new row
// enters, one counter for increment ids, statuses that only rise and what a risen status
// does to the rows around it (only when its own row took it), and deletion.
#include "ZUD/Messages/Data/MsgController.h"

#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitHistory.h"

#include "SDK/KYTHandler.h"
#include "SDK/UnitDbBridges.h"

#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

namespace {

// Runs the private-message store against a real history database in a temporary folder and checks
// what it writes and what it posts. A test builds a TMsgStoreDB, stores rows through DBInsertMsg
// or the shorter Own, changes them with DBUpdateSrvStatus or DBDeleteMsg, then reads the tables
// back with plain SQL. Bus messages arrive through the message loop, so they are collected in
// Posted and fetched with TakePosted. The store comes from AcquireMsgController rather than
// belonging to the fixture, so its bridge and user must be set before use, and the bridge taken
// away before the database goes.
constexpr Cardinal kMsgStoreMe = 2002;
constexpr Integer kMsgStorePeer = 1001;

// One bus message as the store posted it.
using TPosted = std::tuple<UINT, WPARAM, LPARAM>;

// The signed-in user's history database with the store on it, and what the store posts.
struct TMsgStoreDB
{
    TMsgStoreDB() : Store(AcquireMsgController())
    {
        db.OnUserChanged(dir.path(), kMsgStoreMe, false);
        Store->SetBridge(db.Bridge());
        Store->SetCurrentUserID(kMsgStoreMe);
        // The tests compare the whole list of posts, so anything but these three messages is
        // dropped here; a further message the store is to be tested for has to be added to this
        // condition first.
        Events.SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == RM_SEND_STILL_UNREAD_MSG_TO_USER || aMsg.Msg == RM_USER_READ_MSG_FROM_ME ||
                aMsg.Msg == RM_READ_MSG_FROM_USER_BY_OTHER_MACHINE)
                Posted.emplace_back(aMsg.Msg, aMsg.WParam, aMsg.LParam);
        });
    }
    ~TMsgStoreDB()
    {
        // The destructor's body runs while db is still alive, so the store lets go of the bridge
        // before the members behind it are destroyed.
        Store->SetBridge(nullptr);
        ReleaseMsgController();
    }
    int Int(const QString &aSQL, const TSQLParams &aParams = {})
    {
        // -1 and 0 are real values of MSG_UBO_STATUS, so the fallback handed to the bridge is -9,
        // which no expectation here uses.
        return db.Bridge()->ExecuteGetOneInt(aSQL, -9, aParams);
    }
    int Count(const char *aTable) { return Int(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(aTable)); }
    // Looks the row up by its number id alone, without the server id, so a test using it must keep
    // number ids distinct within its store.
    int Status(Cardinal aNum) { return Int(QStringLiteral("SELECT MSG_SERSTATUS FROM MSGS WHERE MSG_NUM_ID=?"), {qint64(aNum)}); }
    int UboStatus(Cardinal aNum)
    {
        return Int(QStringLiteral("SELECT MSG_UBO_STATUS FROM MSGS_UNREAD_BY_OTHERS WHERE MSG_UBO_NUM_ID=?"), {qint64(aNum)});
    }
    // An own message to aUser, sent and stamped aStamp.
    bool Own(Cardinal aNum, Integer aStamp, Integer aUser = kMsgStorePeer, Integer aStatus = mssSent)
    {
        // Server id 9 is fixed, and the date grows with the number: message 3 is dated 1700000003.
        // aStamp lands in MSG_SERMODSTATUS. The final true stores the row as a history answer
        // does, which fills the unread set but announces nothing.
        return Store->DBInsertMsg(9, aNum, 1700000000 + aNum, aUser, mdSent, QStringLiteral("own"), aStatus, aStamp, true);
    }
    std::vector<TPosted> TakePosted()
    {
        // Posts still waiting in the loop are delivered first. The swap then empties Posted, so a
        // call made after the set-up leaves just the later posts for the next one.
        kyttest::Pump();
        std::vector<TPosted> result;
        result.swap(Posted);
        return result;
    }

    // Members are destroyed in reverse order, so the folder declared before db outlives the
    // database opened in it.
    QTemporaryDir dir;
    THistoryDatabase db;
    TMsgController *Store;
    TKYTEvents Events;
    std::vector<TPosted> Posted;
};

} // namespace

TEST(MsgStoreTest, ANewRowEntersTheUnreadSetItsUserDirectionAndStatusCallFor)
{
    struct TCase
    {
        const char *Name;
        Integer User;
        Integer Direction;
        Integer Status;
        bool Updating;
        bool Inserted;
        int Unread;
        std::optional<int> Ubo;           // the row's MSG_UBO_STATUS, or none
        std::optional<TPosted> Announced; // what the bus hears, or nothing
    };
    const WPARAM peer = kMsgStorePeer;
    // Users 200 and 201 sit on the two sides of the service-id boundary. A received row enters
    // MSGS_UNREAD unless it is read already; a sent one enters MSGS_UNREAD_BY_OTHERS unless it is
    // read or goes to oneself, with -1 for pending and 0 for sent. So "sent to another user" gives
    // one row with 0 and the post (RM_SEND_STILL_UNREAD_MSG_TO_USER, 1001, 0). Updating silences
    // the post but keeps the row.
    const TCase cases[] = {
        {"a service id is refused", 200, mdReceived, mssDelivered, false, false, 0, {}, {}},
        {"the first catalogue user is stored", 201, mdReceived, mssDelivered, false, true, 1, {}, {}},
        {"received and read already", kMsgStorePeer, mdReceived, mssRead, false, true, 0, {}, {}},
        {"pending to another user", kMsgStorePeer, mdSent, mssPending, false, true, 0, -1,
         TPosted{RM_SEND_STILL_UNREAD_MSG_TO_USER, peer, -1}},
        {"pending to oneself", static_cast<Integer>(kMsgStoreMe), mdSent, mssPending, false, true, 0, {}, {}},
        {"sent to another user", kMsgStorePeer, mdSent, mssSent, false, true, 0, 0,
         TPosted{RM_SEND_STILL_UNREAD_MSG_TO_USER, peer, 0}},
        {"sent and read already", kMsgStorePeer, mdSent, mssRead, false, true, 0, {}, {}},
        {"pending, from a history answer", kMsgStorePeer, mdSent, mssPending, true, true, 0, -1, {}},
        {"own message to a service id", 200, mdSent, mssPending, false, false, 0, {}, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // A new store for each case, so the counts below can be compared with 0 or 1.
        TMsgStoreDB s;
        EXPECT_EQ(s.Store->DBInsertMsg(5, 77, 1700000000, c.User, c.Direction, QStringLiteral("it's"), c.Status,
                                       1700000000, c.Updating),
                  c.Inserted);
        EXPECT_EQ(s.Count("MSGS"), c.Inserted ? 1 : 0);
        EXPECT_EQ(s.Count("MSGS_UNREAD"), c.Unread);
        EXPECT_EQ(s.Count("MSGS_UNREAD_BY_OTHERS"), c.Ubo ? 1 : 0);
        if (c.Ubo) {
            EXPECT_EQ(s.UboStatus(77), *c.Ubo);
        }
        const std::vector<TPosted> posted = s.TakePosted();
        // Comparing whole lists also catches a surplus post, not just a missing one.
        EXPECT_EQ(posted, c.Announced ? std::vector<TPosted>{*c.Announced} : std::vector<TPosted>{});
        if (c.Inserted) { // the text went in as a value, quote and all
            EXPECT_EQ(s.db.Bridge()->ExecuteGetOneStr(QStringLiteral("SELECT MSG_CONTENT FROM MSGS"), QString()),
                      QStringLiteral("it's"));
        }
    }
}

TEST(MsgStoreTest, AMessageMetTwiceIsStoredOnceAndAnnouncedOnce)
{
    TMsgStoreDB s;
    EXPECT_TRUE(s.Store->DBInsertMsg(5, 1, 1700000000, kMsgStorePeer, mdSent, QStringLiteral("a"), mssSent, 10, false));
    EXPECT_FALSE(s.Store->DBInsertMsg(5, 1, 1700000005, kMsgStorePeer, mdSent, QStringLiteral("b"), mssSent, 11, false));
    // The same ids with another direction are still the same message. Had this one been taken, it
    // would have shown up in MSGS_UNREAD.
    EXPECT_FALSE(s.Store->DBInsertMsg(5, 1, 1700000005, kMsgStorePeer, mdReceived, QStringLiteral("c"), mssDelivered,
                                      11, false));
    EXPECT_EQ(s.Count("MSGS"), 1);
    EXPECT_EQ(s.Count("MSGS_UNREAD"), 0);
    EXPECT_EQ(s.Count("MSGS_UNREAD_BY_OTHERS"), 1);
    EXPECT_EQ(s.TakePosted().size(), 1u);
    // The stamp is still 10 from the first call, not 11: a repeat is refused outright and does not
    // refresh the stored row.
    EXPECT_EQ(s.Int(QStringLiteral("SELECT MSG_SERMODSTATUS FROM MSGS")), 10);
}

TEST(MsgStoreTest, AMessageKnownOnlyHereIsNumberedByItsIncrementId)
{
    TMsgStoreDB s;
    // A row written before this run: the counter goes on from it.
    ASSERT_TRUE(s.Own(3, 10));
    // Taking the bridge away and giving it back plays a new run over the same database, with row 3
    // already in it.
    s.Store->SetBridge(nullptr);
    s.Store->SetBridge(s.db.Bridge());
    Cardinal first = 0, second = 0;
    ASSERT_TRUE(s.Store->DBInsertMsg(0, 0, 1700000001, kMsgStorePeer, mdSent, QStringLiteral("p1"), mssPending, 1, false,
                                     &first));
    ASSERT_TRUE(s.Store->DBInsertMsg(0, 0, 1700000002, kMsgStorePeer, mdSent, QStringLiteral("p2"), mssPending, 2, false,
                                     &second));
    // A counter that started over at 1 would fail here.
    EXPECT_GT(first, 1u);
    EXPECT_GT(second, first);
    // With both ids passed as 0, the store gives the row its increment id as its number and hands
    // it back through the last argument. The server id stays 0, and the unread-by-others row
    // carries the same pair.
    for (Cardinal num : {first, second}) {
        EXPECT_EQ(s.Int(QStringLiteral("SELECT INCREMENT_ID FROM MSGS WHERE MSG_SER_ID=0 AND MSG_NUM_ID=?"), {qint64(num)}),
                  static_cast<int>(num));
        EXPECT_EQ(s.Int(QStringLiteral("SELECT OPERATION_INCREMENT_ID FROM MSGS WHERE MSG_SER_ID=0 AND MSG_NUM_ID=?"),
                        {qint64(num)}),
                  static_cast<int>(num));
        EXPECT_EQ(s.Int(QStringLiteral("SELECT MSG_UBO_STATUS FROM MSGS_UNREAD_BY_OTHERS WHERE MSG_UBO_SER_ID=0 AND "
                                       "MSG_UBO_NUM_ID=?"),
                        {qint64(num)}),
                  -1);
    }
    // Every later change takes a value above every earlier one.
    EXPECT_TRUE(s.Store->DBUpdateSrvStatus(9, 3, mssDelivered, 20, true, nullptr));
    EXPECT_GT(s.Int(QStringLiteral("SELECT OPERATION_INCREMENT_ID FROM MSGS WHERE MSG_NUM_ID=3")), static_cast<int>(second));
}

TEST(MsgStoreTest, StatusesOnlyRise)
{
    struct TCase
    {
        Integer Stored;
        Integer Applied;
        bool Taken;
        Integer After;
    };
    // The order is one of rank, not of the stored numbers: pending is kept as 101 and deleted as
    // 3, yet pending is the lowest and deleted the highest. An equal status is no rise, so
    // delivered upon delivered answers false, and nothing leaves deleted.
    const TCase cases[] = {
        {mssPending, mssSent, true, mssSent},        {mssSent, mssDelivered, true, mssDelivered},
        {mssDelivered, mssDelivered, false, mssDelivered}, {mssRead, mssDelivered, false, mssRead},
        {mssDelivered, mssDeleted, true, mssDeleted},  {mssDeleted, mssRead, false, mssDeleted},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Stored << " -> " << c.Applied);
        TMsgStoreDB s;
        ASSERT_TRUE(s.Own(1, 10, kMsgStorePeer, c.Stored));
        EXPECT_EQ(s.Store->DBUpdateSrvStatus(9, 1, c.Applied, 20, true, nullptr), c.Taken);
        EXPECT_EQ(s.Status(1), c.After);
        // The deleted status keeps the row and replaces its text with a grey notice, whereas
        // DBDeleteMsg removes the row itself.
        if (c.Taken && c.After == mssDeleted) {
            EXPECT_EQ(s.db.Bridge()->ExecuteGetOneStr(QStringLiteral("SELECT MSG_CONTENT FROM MSGS"), QString()),
                      QStringLiteral("[color=gray]сообщение удалено"));
        }
    }
}

// Delivery of message 3 lifts 1 and 2, sent earlier to the same user, to delivered in MSGS. In
// MSGS_UNREAD_BY_OTHERS just row 3 goes from 0 to 1, and a single post tells of it. Message 4 has
// the lowest stamp, 5, and still stays sent, because it belongs to user 1500.
TEST(MsgStoreTest, DeliveredRaisesTheOlderOwnMessagesButOnlyItsOwnUnreadRow)
{
    TMsgStoreDB s;
    ASSERT_TRUE(s.Own(1, 10));
    ASSERT_TRUE(s.Own(2, 20));
    ASSERT_TRUE(s.Own(3, 30));
    ASSERT_TRUE(s.Own(4, 5, 1500)); // another conversation
    s.TakePosted();
    Cardinal user = 0;
    // The last argument receives the other party of the changed message, here 1001.
    EXPECT_TRUE(s.Store->DBUpdateSrvStatus(9, 3, mssDelivered, 40, false, &user));
    EXPECT_EQ(user, static_cast<Cardinal>(kMsgStorePeer));
    EXPECT_EQ(s.Status(1), mssDelivered);
    EXPECT_EQ(s.Status(2), mssDelivered);
    EXPECT_EQ(s.Status(3), mssDelivered);
    EXPECT_EQ(s.Status(4), mssSent);
    EXPECT_EQ(s.UboStatus(3), 1);
    EXPECT_EQ(s.UboStatus(2), 0);
    EXPECT_EQ(s.UboStatus(1), 0);
    EXPECT_EQ(s.TakePosted(), std::vector<TPosted>{TPosted(RM_SEND_STILL_UNREAD_MSG_TO_USER, kMsgStorePeer, 1)});
}

TEST(MsgStoreTest, ReadClearsTheRecipientsUnreadRowsUpToItsOldStamp)
{
    TMsgStoreDB s;
    ASSERT_TRUE(s.Own(1, 10));
    ASSERT_TRUE(s.Own(2, 20));
    ASSERT_TRUE(s.Own(3, 30));
    ASSERT_TRUE(s.Own(4, 15, 1500));
    s.TakePosted();
    // The limit is the stamp message 2 had before this change, 20, not the new 50. Rows 1 (10) and
    // 2 (20) leave the unread set and row 3 (30) stays; measured against 50 it would have gone
    // too. Row 4 (15) is below the limit but has another recipient.
    EXPECT_TRUE(s.Store->DBUpdateSrvStatus(9, 2, mssRead, 50, false, nullptr));
    EXPECT_EQ(s.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS_UNREAD_BY_OTHERS WHERE USER_UBO_ID=?"), {kMsgStorePeer}), 1);
    EXPECT_EQ(s.UboStatus(3), 0);
    EXPECT_EQ(s.UboStatus(4), 0); // the other recipient's row stays
    EXPECT_EQ(s.Status(1), mssRead);
    EXPECT_EQ(s.Status(3), mssSent);
    EXPECT_EQ(s.TakePosted(), std::vector<TPosted>{TPosted(RM_USER_READ_MSG_FROM_ME, kMsgStorePeer, 13)});
}

// RAISE(IGNORE) makes SQLite skip the row without reporting an error, so a successful statement is
// no proof of a change. The store must see that its own row really changed before it touches older
// messages, unread rows or the bus.
TEST(MsgStoreTest, AStatusThatDidNotReachItsRowTouchesNothingElse)
{
    TMsgStoreDB s;
    ASSERT_TRUE(s.Own(1, 10));
    ASSERT_TRUE(s.Own(2, 20));
    s.TakePosted();
    // The row is found, but its update changes nothing (as when another writer took it).
    ASSERT_TRUE(s.db.Bridge()->ExecuteSQL(QStringLiteral(
        "CREATE TRIGGER MSGS_FROZEN BEFORE UPDATE ON MSGS WHEN OLD.MSG_NUM_ID=2 BEGIN SELECT RAISE(IGNORE); END")));
    // One store serves all three statuses, since a refused change must leave everything as it was
    // for the next.
    for (Integer status : {mssDelivered, mssRead, mssDeleted}) {
        SCOPED_TRACE(status);
        EXPECT_FALSE(s.Store->DBUpdateSrvStatus(9, 2, status, 40, false, nullptr));
        // The trigger freezes message 2 alone; message 1 could still be updated, so a wrongly
        // spread status would show here.
        EXPECT_EQ(s.Status(1), mssSent);
        EXPECT_EQ(s.Count("MSGS_UNREAD_BY_OTHERS"), 2);
        EXPECT_EQ(s.UboStatus(2), 0);
        EXPECT_TRUE(s.TakePosted().empty());
    }
}

TEST(MsgStoreTest, ADeletedMessageLeavesBothUnreadSets)
{
    TMsgStoreDB s;
    ASSERT_TRUE(s.Store->DBInsertMsg(5, 1, 1700000000, kMsgStorePeer, mdReceived, QStringLiteral("in"), mssDelivered,
                                     1700000000, false));
    ASSERT_TRUE(s.Own(2, 20));
    ASSERT_TRUE(s.Own(3, 30));
    s.TakePosted();
    EXPECT_TRUE(s.Store->DBDeleteMsg(5, 1, false));
    EXPECT_EQ(s.Count("MSGS_UNREAD"), 0);
    EXPECT_TRUE(s.TakePosted().empty()); // it was no own message
    EXPECT_TRUE(s.Store->DBDeleteMsg(9, 2, false));
    EXPECT_TRUE(s.Store->DBDeleteMsg(9, 3, true));
    EXPECT_EQ(s.Count("MSGS"), 0);
    EXPECT_EQ(s.Count("MSGS_UNREAD_BY_OTHERS"), 0);
    // Two own messages were deleted, with different last arguments, and the bus hears of one
    // deletion in all.
    EXPECT_EQ(s.TakePosted(), std::vector<TPosted>{TPosted(RM_USER_READ_MSG_FROM_ME, kMsgStorePeer, 1)});
    EXPECT_FALSE(s.Store->DBDeleteMsg(9, 2, false)); // gone already
}

TEST(MsgStoreTest, TheContactListTellsTheStoreWhoIsSignedIn)
{
    InstallMsgStore();
    // Declared before the fixture, so it runs after the fixture is destroyed, and also when a test
    // is left early.
    kyttest::TScopeExit unregister([] { RegisterMsgStore(nullptr, nullptr); });
    TMsgStoreDB s;
    // Clears the id the fixture set, so the value checked below can only have come through the
    // contact list.
    s.Store->SetCurrentUserID(0);
    QTemporaryDir folder;
    TContactList list(nullptr);
    list.UserChanged(kMsgStorePeer, folder.path());
    EXPECT_EQ(s.Store->CurrentUserID(), static_cast<Cardinal>(kMsgStorePeer));
    // His message to himself now waits for no reader.
    EXPECT_TRUE(s.Own(1, 10, kMsgStorePeer, mssPending));
    // The user is now 1001, so a pending message to 1001 is one to himself; with 2002 signed in
    // the same message would have made a row here.
    EXPECT_EQ(s.Count("MSGS_UNREAD_BY_OTHERS"), 0);
}
