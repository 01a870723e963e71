// Drafts: the typed collection's contract, the DRAFTS rows behind every change (written
// once per change, kept with status 1 when emptied, reused later), the element found on
// first lookup, the bus notices, and memory left alone when a row cannot be written.
#include "ZUD/Messages/Data/DraftController.h"

#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitHistory.h"

#include "SDK/KYTHandler.h"
#include "SDK/UnitDbBridges.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps just the three draft-related notices, in the order they arrive, so a test can compare the
// whole log with an exact list. A log hears only what is delivered while it lives, so its place in
// a test decides which notices count.
struct TBusLog
{
    TBusLog()
    {
        FEvents.SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == RM_NOTIFY_ELEMENT_DRAFTS_CHANGED || aMsg.Msg == RM_DRAFTS_OF_OBJECTS_CHANGED ||
                aMsg.Msg == RM_IMAGE_CHANGED)
                Seen.push_back({aMsg.Msg, static_cast<qint64>(aMsg.WParam), static_cast<qint64>(aMsg.LParam)});
        });
    }
    struct TSeen
    {
        // The parameters are widened to 64 bits because LParam can carry a target's address, which
        // the tests compare with the address of their own object.
        UINT Msg;
        qint64 W, L;
        bool operator==(const TSeen &o) const { return Msg == o.Msg && W == o.W && L == o.L; }
    };
    // Declared before FEvents, so it is destroyed after it: the handler writes here through the
    // captured pointer and must not outlive the vector.
    std::vector<TSeen> Seen;
    TKYTEvents FEvents;
};

// A target that is no catalogue element (a task, say).
struct TOtherTarget : TBase2IntIDObj
{
    void get2ID(Integer &id1, Integer &id2) const override
    {
        // The second id equals the 5 used by the collection's items, so a lookup that ignored the
        // first id could find a wrong match.
        id1 = 77;
        id2 = 5;
    }
};

struct DraftControllerTest : ::testing::Test
{
    DraftControllerTest() { db.OnUserChanged(dir.path(), 1001, false); }
    // The fallback -9 differs from both statuses (0 and 1) and from any count, so a missing row
    // can't pass for a stored value.
    int Int(const QString &aSQL) { return db.Bridge()->ExecuteGetOneInt(aSQL, -9); }
    QString Str(const QString &aSQL) { return db.Bridge()->ExecuteGetOneStr(aSQL, QStringLiteral("<none>")); }

    // The directory comes before the database, so on teardown the database goes first and its
    // directory is removed afterwards.
    QTemporaryDir dir;
    THistoryDatabase db;
    // Controllers keep a plain pointer to the element they have found. As fixture members, these
    // two outlive any controller made inside a test body.
    TBaseElement Peer{nullptr, 1002};
    TBaseElement Other{nullptr, 1003};
};

} // namespace

TEST(CollectionOf2IDWithTypeTest, KeepsOneListPerTypeAndAnswersForTypesNeverUsed)
{
    TCollectionOf2IDWithType<TOneDraft> c(true);
    auto make = [](Integer aType, Integer a, Integer b) {
        auto *d = new TOneDraft;
        d->dType = aType;
        d->id1 = a;
        d->id2 = b;
        return d;
    };
    TOneDraft *first = make(1, 0, 5);
    // Add answers with the position inside the list of that type, not within the whole collection.
    EXPECT_EQ(c.Add(first), 0);
    EXPECT_EQ(c.Add(make(1, 0, 3)), 0); // sorted by the ids
    // A refused duplicate stays with the caller, hence the unique_ptr; accepted items belong to
    // the collection and are not deleted here.
    std::unique_ptr<TOneDraft> dup(make(1, 0, 5));
    EXPECT_EQ(c.Add(dup.get()), -1);
    EXPECT_EQ(c.Add(make(2, 0, 5)), 0); // the same ids under another type
    TOtherTarget other;
    struct TCase
    {
        Integer Type, Id1, Id2;
        bool Present;
    };
    // Types 9 and -4 have no list at all, while type 2 has one without (0, 3). All three must
    // answer "absent" in the same way.
    for (const TCase &tc : {TCase{1, 0, 5, true}, TCase{1, 0, 3, true}, TCase{2, 0, 5, true}, TCase{2, 0, 3, false},
                            TCase{9, 0, 5, false}, TCase{-4, 77, 5, false}}) {
        SCOPED_TRACE(testing::Message() << tc.Type << ":" << tc.Id1 << ":" << tc.Id2);
        EXPECT_EQ(c.ContainsID(tc.Type, tc.Id1, tc.Id2), tc.Present);
        EXPECT_EQ(c.getWithID(tc.Type, tc.Id1, tc.Id2) != nullptr, tc.Present);
    }
    EXPECT_FALSE(c.ContainsID2Obj(9, &other));
    EXPECT_EQ(c.getWithID2Obj(9, &other), nullptr);
    EXPECT_EQ(c.RemoveID(9, 0, 5), -1);
    EXPECT_EQ(c.RemoveID2Obj(9, &other), -1);
    EXPECT_EQ(c.ExtractID(9, 0, 5), nullptr);
    // Still null after the lookups and removals above: asking about an unused type must not create
    // a list for it.
    EXPECT_EQ(c.getDictList(9), nullptr);
    // Extract hands the item over without freeing it; Remove frees it.
    std::unique_ptr<TOneDraft> taken(c.Extract(first));
    EXPECT_EQ(taken.get(), first);
    EXPECT_FALSE(c.Contains(first));
    // With (0, 5) extracted, (0, 3) is the only item left under type 1, so it sits at position 0.
    // The one item counted next is (0, 5) of type 2.
    EXPECT_EQ(c.RemoveID(1, 0, 3), 0);
    EXPECT_EQ(c.Count(), 1);
    // AddOrReplace takes the place of the item with the same ids.
    TOneDraft *replacement = make(2, 0, 5);
    EXPECT_EQ(c.AddOrReplace(replacement), 0);
    EXPECT_EQ(c.getWithID(2, 0, 5), replacement);
    c.Clear();
    EXPECT_EQ(c.getDictList(1), nullptr);
}

TEST_F(DraftControllerTest, TheSameTextTwiceWritesOnceAndSurvivesARestart)
{
    TDraftController drafts;
    drafts.SetHistoryBridge(db.Bridge());
    ASSERT_TRUE(drafts.setDraft(1, &Peer, QStringLiteral("привет"), QString()));
    // The operation number stands as the witness of a write: if the second, identical setDraft
    // touched the row, the number would differ.
    const int opAfterFirst = Int(QStringLiteral("SELECT OPERATION_INCREMENT_ID FROM DRAFTS WHERE DRF_EL_ID=1002"));
    ASSERT_TRUE(drafts.setDraft(1, &Peer, QStringLiteral("привет"), QString()));
    EXPECT_EQ(Int(QStringLiteral("SELECT OPERATION_INCREMENT_ID FROM DRAFTS WHERE DRF_EL_ID=1002")), opAfterFirst);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM DRAFTS")), 1);
    // A quote, a semicolon and a statement in the text stay text.
    const QString tricky = QStringLiteral("it's \"x\"; DROP TABLE DRAFTS; --");
    ASSERT_TRUE(drafts.setDraft(2, &Peer, tricky, QStringLiteral("isimpotrantmsg=true;")));
    EXPECT_GT(Int(QStringLiteral("SELECT OPERATION_INCREMENT_ID FROM DRAFTS WHERE DRF_TYPE=2")), opAfterFirst);

    // A second controller on the same bridge plays the restart: it shares no memory with the
    // first, so whatever it knows came from the rows, the highest operation number included.
    TDraftController restarted;
    restarted.SetHistoryBridge(db.Bridge());
    EXPECT_EQ(restarted.getDraftText(1, &Peer), QStringLiteral("привет"));
    EXPECT_EQ(restarted.getDraftText(2, &Peer), tricky);
    EXPECT_EQ(restarted.getDraft(2, &Peer)->ActionInfo, QStringLiteral("isimpotrantmsg=true;"));
    EXPECT_EQ(restarted.MaxIncrOperID(), drafts.MaxIncrOperID());
}

TEST_F(DraftControllerTest, EmptyingKeepsTheRowRemovedAndALaterDraftReusesIt)
{
    TDraftController drafts;
    drafts.SetHistoryBridge(db.Bridge());
    ASSERT_TRUE(drafts.setDraft(1, &Peer, QStringLiteral("draft"), QString()));
    // Text of blanks alone counts as empty, so this call removes the draft instead of storing
    // three spaces.
    ASSERT_TRUE(drafts.setDraft(1, &Peer, QStringLiteral("   "), QString()));
    EXPECT_EQ(drafts.getDraft(1, &Peer), nullptr);
    EXPECT_EQ(Int(QStringLiteral("SELECT DRF_STATUS FROM DRAFTS WHERE DRF_EL_ID=1002 AND DRF_TYPE=1")), 1);
    {
        // Loading skips rows with status 1, so the emptied draft does not come back although its
        // row is still in the table.
        TDraftController restarted;
        restarted.SetHistoryBridge(db.Bridge());
        EXPECT_EQ(restarted.Drafts().Count(), 0);
    }
    ASSERT_TRUE(drafts.setDraft(1, &Peer, QStringLiteral("again"), QString()));
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM DRAFTS")), 1);
    EXPECT_EQ(Int(QStringLiteral("SELECT DRF_STATUS FROM DRAFTS")), 0);
    EXPECT_EQ(Str(QStringLiteral("SELECT DRF_CONTENT FROM DRAFTS")), QStringLiteral("again"));
    EXPECT_EQ(drafts.RemoveDraft(1, &Peer), 0);
    // Nothing is left in memory to remove, which gives -1; a row that can't be written gives -2
    // instead.
    EXPECT_EQ(drafts.RemoveDraft(1, &Peer), -1);
}

TEST_F(DraftControllerTest, ALoadedDraftFindsItsElementOnFirstLookupAndTheLoadIsAnnounced)
{
    {
        // The writer is gone before the reader starts, so only the row carries the draft over.
        TDraftController writer;
        writer.SetHistoryBridge(db.Bridge());
        ASSERT_TRUE(writer.setDraft(1, &Peer, QStringLiteral("text"), QString()));
    }
    TDraftController drafts;
    // Must exist before SetHistoryBridge, since the load itself causes the notices awaited below.
    TBusLog bus;
    drafts.SetHistoryBridge(db.Bridge());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return bus.Seen.size() >= 2; }));
    // A load names no single draft: -1 stands where a change gives the type, and 0 where it gives
    // the target.
    EXPECT_EQ(bus.Seen[0], (TBusLog::TSeen{RM_NOTIFY_ELEMENT_DRAFTS_CHANGED, -1, 0}));
    EXPECT_EQ(bus.Seen[1], (TBusLog::TSeen{RM_DRAFTS_OF_OBJECTS_CHANGED, -1, 0}));
    const TOneDraft *stored = drafts.Drafts().getWithID(1, 0, 1002);
    ASSERT_NE(stored, nullptr);
    // The collection's own lookup goes by ids and leaves the element unset; getDraft, given the
    // element, fills it in on the same stored object.
    EXPECT_EQ(stored->Element, nullptr);
    EXPECT_EQ(drafts.getDraft(1, &Peer), stored);
    EXPECT_EQ(stored->Element, &Peer);
    EXPECT_EQ(drafts.getDraft(1, &Other), nullptr);
}

TEST_F(DraftControllerTest, ChangesTellTheBusWhichTargetChanged)
{
    TDraftController drafts;
    drafts.SetHistoryBridge(db.Bridge());
    // Lets the notices of the load go out before the log exists; otherwise they would come first
    // in it and break the exact comparison.
    kyttest::Pump();
    TBusLog bus;
    TOtherTarget task;
    ASSERT_TRUE(drafts.setDraft(1, &Peer, QStringLiteral("a"), QString()));
    ASSERT_TRUE(drafts.setDraft(5, &task, QStringLiteral("b"), QString()));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return bus.Seen.size() >= 3; }));
    // One change of an element's draft gives two notices, picture and draft, while the task gives
    // one. The cast to TBase2IntIDObj comes before the conversion to a number because a base part
    // may lie at another address than the whole object.
    const std::vector<TBusLog::TSeen> expected = {
        {RM_IMAGE_CHANGED, 0, 1002},
        {RM_NOTIFY_ELEMENT_DRAFTS_CHANGED, 1, reinterpret_cast<qint64>(static_cast<TBase2IntIDObj *>(&Peer))},
        {RM_DRAFTS_OF_OBJECTS_CHANGED, 5, reinterpret_cast<qint64>(static_cast<TBase2IntIDObj *>(&task))}};
    EXPECT_EQ(bus.Seen, expected);
}

// A task's composer target is an element standing in for the task: its drafts are told as
// an object's (3275, the editor type and the target), never as a catalogue element's, and no
// picture is said to change; the row carries the task's two ids.
TEST_F(DraftControllerTest, AStandInForAnObjectIsToldAsTheObject)
{
    TDraftController drafts;
    drafts.SetHistoryBridge(db.Bridge());
    kyttest::Pump();
    TBusLog bus;
    TObjectStandInElement task(1, 42);
    ASSERT_TRUE(drafts.setDraft(5, &task, QStringLiteral("план"), QString()));
    // Finding status 0 under category 1 and element 42 also proves the row exists with those ids,
    // since no match would give -9.
    EXPECT_EQ(Int(QStringLiteral("SELECT DRF_STATUS FROM DRAFTS WHERE DRF_CAT_ID=1 AND DRF_EL_ID=42 AND DRF_TYPE=5")), 0);
    drafts.RemoveDraft(5, &task);
    EXPECT_EQ(Int(QStringLiteral("SELECT DRF_STATUS FROM DRAFTS WHERE DRF_CAT_ID=1 AND DRF_EL_ID=42 AND DRF_TYPE=5")), 1);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return bus.Seen.size() >= 2; }));
    const auto target = reinterpret_cast<qint64>(static_cast<TBase2IntIDObj *>(&task));
    // The two equal entries are the setting and the removal: a removal is told just like a change.
    const std::vector<TBusLog::TSeen> expected = {{RM_DRAFTS_OF_OBJECTS_CHANGED, 5, target},
                                                  {RM_DRAFTS_OF_OBJECTS_CHANGED, 5, target}};
    EXPECT_EQ(bus.Seen, expected);
}

// The row goes first: when it cannot be written, memory keeps what it had.
TEST_F(DraftControllerTest, AFailedWriteLeavesMemoryAsItWas)
{
    TDraftController drafts;
    drafts.SetHistoryBridge(db.Bridge());
    ASSERT_TRUE(drafts.setDraft(1, &Peer, QStringLiteral("kept"), QString()));
    // With the table gone, each later write fails, which covers the three paths below: changing a
    // draft, adding one and removing one.
    ASSERT_TRUE(db.Bridge()->ExecuteSQL(QStringLiteral("DROP TABLE DRAFTS")));
    EXPECT_FALSE(drafts.setDraft(1, &Peer, QStringLiteral("changed"), QString()));
    EXPECT_EQ(drafts.getDraftText(1, &Peer), QStringLiteral("kept"));
    EXPECT_FALSE(drafts.setDraft(1, &Other, QStringLiteral("new"), QString()));
    // A new draft whose row failed must not linger in memory, where it would look saved until the
    // next start.
    EXPECT_EQ(drafts.getDraft(1, &Other), nullptr);
    EXPECT_EQ(drafts.RemoveDraft(1, &Peer), -2);
    EXPECT_EQ(drafts.getDraftText(1, &Peer), QStringLiteral("kept"));
}
