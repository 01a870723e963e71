// What the synchronisers of the user's own data share: the dates they have read up to,
// kept per message type in SYSTEMDB, and the header their records start with.
#include "ZUD/Catalog/UserSyncCarrier.h"

#include "ZUD/Catalog/UnitHistory.h"

#include "SDK/UnitDbBridges.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(UserSyncCarrierTest, SystemDatesAreKeptPerType)
{
    QTemporaryDir dir;
    THistoryDatabase db;
    ASSERT_TRUE(db.OnUserChanged(dir.path(), 1001, false));
    EXPECT_EQ(GetSystemDBDate(16132, db.Bridge()), 0u);
    SetSystemDBDate(16132, 4000000000u, db.Bridge());
    SetSystemDBDate(777, 5, db.Bridge());
    SetSystemDBDate(16132, 4000000001u, db.Bridge());
    EXPECT_EQ(GetSystemDBDate(16132, db.Bridge()), 4000000001u);
    EXPECT_EQ(GetSystemDBDate(777, db.Bridge()), 5u);
    // Row 0 is the schema version, not a date.
    EXPECT_EQ(GetHistoryDBVersion(db.Bridge()), HISTORY_DB_VERSION);
    EXPECT_EQ(GetSystemDBDate(1, nullptr), 0u);
    SetSystemDBDate(1, 1, nullptr);
}

TEST(UserSyncCarrierTest, RecordHeader)
{
    struct TCase
    {
        QByteArray Content;
        bool Accepted;
    };
    const TCase cases[] = {
        {QByteArray("\x00\x00\x00\x7b", 4), true},
        {QByteArray("\x01\x01\x00\x7b rest", 9), true},
        {QByteArray("\x02\x01\x00\x7b", 4), false}, // a newer version
        {QByteArray("\x01\x01\x00\x7c", 4), false}, // another record type
        {QByteArray("\x01\x01\x00", 3), false},     // cut short
        {QByteArray(), false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(IsSyncRecordHeader(c.Content), c.Accepted) << c.Content.toHex().toStdString();
}
