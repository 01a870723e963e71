/*
 * Checks how the highest message id for each server id and type is kept in a database file, and
 * how the in-memory lists of message points behave. Ids are gathered in a TMaxShortMsgCnt, written
 * by StoreMaxInfo and read back by type as packed bytes. The storage and its bridge point at each
 * other, so the fixture unbinds the old bridge before it puts a new one in place. The last two
 * tests need no database.
 */
#include "TCPClient/MsgsIDStorage.h"

#include "SDK/UnitDbBridges.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

namespace {

class MsgsIDStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FFile = FDir.filePath("ids.db");
        Reopen();
    }

    // A new bridge over the same file, as after a restart.
    void Reopen()
    {
        // Unbound first, because the assignment to FBridge destroys the old bridge while the
        // storage would still point at it.
        FStorage.SetBridge(nullptr);
        FBridge = std::make_unique<TADOSimpleBridge>(FFile);
        ASSERT_TRUE(FBridge->TryOpenDB(false));
        FStorage.SetBridge(FBridge.get());
    }

    // Builds the packed form that GetMaxInfoStr gives: eight bytes a pair, server id first, both
    // little-endian. {7, 250} becomes 07000000 fa000000.
    static QByteArray Pairs(std::initializer_list<std::pair<quint32, quint32>> aPairs)
    {
        QByteArray out;
        for (const auto &[ser, num] : aPairs) {
            char b[8];
            qToLittleEndian(ser, b);
            qToLittleEndian(num, b + 4);
            out.append(b, 8);
        }
        return out;
    }

    // Members are destroyed in reverse order: the storage before the bridge it points to, and the
    // directory last, when the bridge over its file is gone.
    QTemporaryDir FDir;
    QString FFile;
    std::unique_ptr<TADOSimpleBridge> FBridge;
    TMsgsIDStorage FStorage;
};

TEST_F(MsgsIDStorageTest, BindingCreatesTheTableAndMarksTheBridge)
{
    EXPECT_TRUE(FBridge->ColumnExist("INFOMSG", "IM_SERID"));
    EXPECT_EQ(FBridge->FMsgIdStorage, &FStorage);
    // The junk shows that a search without a result empties the buffer and does not leave it as it
    // was.
    QByteArray content = "junk";
    EXPECT_EQ(FStorage.GetMaxInfoStr(1006, content), 0);
    EXPECT_TRUE(content.isEmpty());
    FStorage.SetBridge(nullptr);
    EXPECT_EQ(FBridge->FMsgIdStorage, nullptr);
}

TEST_F(MsgsIDStorageTest, LastIdsPerTypeSurviveARestartAndRoundTripExactly)
{
    TMaxShortMsgCnt cnt;
    cnt.AddMsgInfo(0, 1006, 7, 100);
    cnt.AddMsgInfo(0, 1006, 7, 250);
    cnt.AddMsgInfo(0, 1006, 7, 120);        // a smaller id keeps the larger one
    cnt.AddMsgInfo(0, 1006, 0xFFFFFFF0u, 0x80000001u); // ids above 2^31 keep their 32 bits
    cnt.AddMsgInfo(0, 200, 7, 5);
    // Five adds give three entries, one for each pair of type and server id.
    EXPECT_EQ(cnt.Count(), 3);
    FStorage.StoreMaxInfo(cnt);

    Reopen();
    QByteArray content;
    ASSERT_EQ(FStorage.GetMaxInfoStr(1006, content), 2);
    // The order of the rows is not fixed, so both orders pass.
    const QByteArray a = Pairs({{7, 250}, {0xFFFFFFF0u, 0x80000001u}});
    const QByteArray b = Pairs({{0xFFFFFFF0u, 0x80000001u}, {7, 250}});
    EXPECT_TRUE(content == a || content == b) << content.toHex().toStdString();
    EXPECT_EQ(FStorage.GetMaxInfoStr(200, content), 1);
    EXPECT_EQ(content, Pairs({{7, 5}}));
    EXPECT_EQ(FStorage.GetMaxInfoStr(300, content), 0);
    EXPECT_EQ(FStorage.GetMaxInfoStrForLog(200), "id=7:5|");

    // A later batch moves the stored id on, one row per (server id, type).
    FStorage.StoreMsgInfo(7, 260, 200);
    // Still one row: 260 has taken the place of 5. StoreMsgInfo takes the type last, whereas
    // AddMsgInfo takes it before the ids.
    EXPECT_EQ(FStorage.GetMaxInfoStr(200, content), 1);
    EXPECT_EQ(content, Pairs({{7, 260}}));
}

TEST_F(MsgsIDStorageTest, AClosedOrMissingBridgeGivesNothingAndStoresNothing)
{
    TMsgsIDStorage none;
    QByteArray content = "x";
    EXPECT_EQ(none.GetMaxInfoStr(1, content), 0);
    EXPECT_TRUE(content.isEmpty());
    EXPECT_EQ(none.GetMaxInfoStrForLog(1), "");
    TMaxShortMsgCnt cnt;
    cnt.AddMsgInfo(0, 1, 1, 1);
    none.StoreMaxInfo(cnt);

    // TryOpenDB is not called on this bridge, so it is bound but closed.
    TADOSimpleBridge closed(FDir.filePath("never.db"));
    none.SetBridge(&closed);
    none.StoreMaxInfo(cnt);
    EXPECT_EQ(none.GetMaxInfoStr(1, content), 0);
    // Unbound by hand, since the bridge was declared after the storage and is destroyed before it.
    none.SetBridge(nullptr);
}

TEST(ShortMsgPointsTest, ContainerSearchesSortedAndUnsorted)
{
    TShortMsgPointContainer c;
    EXPECT_EQ(c.IndexOf(1, 1), -1);
    const int ids[][2] = {{5, 1}, {1, 9}, {-3, 4}, {1, 2}, {5, -1}, {2, 0}};
    for (const auto &id : ids)
        c.Add(id[0], id[1]);
    // The pair is already at index 3, so nothing is added and that index comes back.
    EXPECT_EQ(c.AddUniq(1, 2), 3);
    EXPECT_EQ(c.Count(), 6);
    EXPECT_EQ(c.IndexOf(5, -1), 4);
    c.Sort();
    // Every point is found by bisection, and absent ones are not.
    for (int i = 0; i < c.Count(); ++i)
        EXPECT_EQ(c.IndexOf(c.GetItemByIndex(i)->SerID, c.GetItemByIndex(i)->NumID), i);
    EXPECT_EQ(c.GetItemByIndex(0)->SerID, -3);
    // The absent points try a gap between (1, 2) and (1, 9) and then both ends of the order.
    EXPECT_EQ(c.IndexOf(1, 5), -1);
    EXPECT_EQ(c.IndexOf(-4, 0), -1);
    EXPECT_EQ(c.IndexOf(6, 0), -1);
    // An add after sorting makes the search linear again.
    c.Add(0, 0);
    EXPECT_FALSE(c.Sorted());
    // The new point stands at the end, index 6, although sorting would put it at 1.
    EXPECT_EQ(c.IndexOf(0, 0), 6);
    EXPECT_TRUE(c.Remove(0, 0));
    EXPECT_FALSE(c.Remove(0, 0));
}

TEST(ShortMsgPointsTest, TimePointsRaiseDatesOnlyForward)
{
    TShortMsgTimePointList l;
    EXPECT_TRUE(l.UpDate(1, 1, 100));
    EXPECT_FALSE(l.UpDate(1, 1, 100)); // the same date is no change
    EXPECT_FALSE(l.UpDate(1, 1, 50));
    EXPECT_TRUE(l.UpDate(1, 1, 150));
    EXPECT_EQ(l.GetShortMsgTimePointByID(1, 1)->Date, 150u);
    // With true, AddUniq overwrites the date even backwards, from 150 to 10, which UpDate refuses.
    // It returns false because the pair was there already.
    EXPECT_FALSE(l.AddUniq(1, 1, 10, true));
    EXPECT_EQ(l.GetShortMsgTimePointByID(1, 1)->Date, 10u);
    EXPECT_TRUE(l.AddUniq(2, 1, 10, false));
    // Remove returns the index the point had, or -1 when there is none.
    EXPECT_EQ(l.Remove(2, 1), 1);
    EXPECT_EQ(l.Remove(2, 1), -1);
    l.Delete(5); // out of range: nothing
    EXPECT_EQ(l.Count(), 1);

    TShortMsgTimePointSet s;
    // The points go in as 5, 1, 3, 9 and are read back in rising order of SerID, so no separate
    // sort is needed. The result is true when a point is new or its date moves forward.
    EXPECT_TRUE(s.AddOrRaiseDate(5, 5, 10));
    EXPECT_TRUE(s.AddOrRaiseDate(1, 5, 10));
    EXPECT_TRUE(s.AddOrRaiseDate(3, 0, 10));
    EXPECT_TRUE(s.AddOrRaiseDate(9, 0, 10));
    EXPECT_FALSE(s.AddOrRaiseDate(3, 0, 10));
    EXPECT_TRUE(s.AddOrRaiseDate(3, 0, 11));
    ASSERT_EQ(s.Count(), 4);
    EXPECT_EQ(s.Item(0).SerID, 1);
    EXPECT_EQ(s.Item(1).SerID, 3);
    EXPECT_EQ(s.Item(1).Date, 11u);
    EXPECT_EQ(s.Item(3).SerID, 9);
}

} // namespace
