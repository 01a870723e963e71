/*
 * Takes the database wrappers from having no bridge to working on an open one. A wrapper runs its
 * SQL through a bridge that the test owns and lends with SetBridge. Execute and get2Int report
 * failure by return value and LastError, while getOneCrd throws on bad SQL once the database is
 * open. GetHistoryDB and GetCatalogDB look in the innermost living TSDKServices, so one must exist
 * before either is called.
 */
#include "SDK/uDB.h"

#include "SDK/SDKServices.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

TEST(KYTDataBase, NotOpenedIsReported)
{
    THistoryDB db;
    EXPECT_EQ(db.GetBridge(), nullptr);
    EXPECT_EQ(db.Execute(QStringLiteral("SELECT 1")), -101);
    EXPECT_EQ(db.LastError(), -101);
    EXPECT_EQ(db.LastErrorString(), QStringLiteral("База данных не открыта THistoryDB"));
    std::unique_ptr<TBridgeSelect> cursor;
    EXPECT_FALSE(db.getCursor(cursor));
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(db.getOneInt(QStringLiteral("SELECT 1"), 9), 9);
    EXPECT_EQ(db.getOneCrd(QStringLiteral("SELECT 1"), 9u), 9u);
    // A failed get2Int leaves its outputs alone, so a keeps 5.
    int a = 5;
    EXPECT_FALSE(db.get2Int(QStringLiteral("SELECT 1, 2"), &a, nullptr));
    EXPECT_EQ(a, 5);

    // A bridge that is set but closed counts as not open.
    QTemporaryDir dir;
    TADOSimpleBridge bridge(dir.filePath(QStringLiteral("c.db")));
    TCatalogDB catalog;
    catalog.SetBridge(&bridge);
    EXPECT_EQ(catalog.Execute(QStringLiteral("SELECT 1")), -101);
    EXPECT_EQ(catalog.LastErrorString(), QStringLiteral("База данных не открыта TCatalogDB"));
}

TEST(KYTDataBase, ErrorTexts)
{
    THistoryDB db;
    // The code goes into the text only when no message came with it, and code 0 gives no text at
    // all.
    db.setLastError(-5, QString());
    EXPECT_EQ(db.LastErrorString(), QStringLiteral("Неизвестная ошибка [-5]"));
    db.setLastError(0, QString());
    EXPECT_EQ(db.LastErrorString(), QString());
}

TEST(KYTDataBase, TheProgramDatabasesAreThoseOfTheInstalledServices)
{
    EXPECT_THROW(GetHistoryDB(), EServicesMissing);
    EXPECT_THROW(GetCatalogDB(), EServicesMissing);
    {
        // Service sets nest: the inner one answers while it lives, and the outer one answers again
        // when that scope ends.
        TSDKServices outer;
        EXPECT_EQ(GetHistoryDB(), &outer.HistoryDB);
        {
            TSDKServices inner;
            EXPECT_EQ(GetCatalogDB(), &inner.CatalogDB);
        }
        EXPECT_EQ(GetCatalogDB(), &outer.CatalogDB);
    }
    EXPECT_THROW(GetHistoryDB(), EServicesMissing);
}

TEST(KYTDataBase, OperationsOnAnOpenDatabase)
{
    TSDKServices services;
    QTemporaryDir dir;
    TADOSimpleBridge bridge(dir.filePath(QStringLiteral("h.db")));
    bridge.SetSqlResName(QStringLiteral("SQL_TEST"));
    ASSERT_TRUE(bridge.TryOpenDB(false));
    THistoryDB *db = GetHistoryDB();
    EXPECT_EQ(db, GetHistoryDB());
    EXPECT_NE(static_cast<void *>(GetCatalogDB()), static_cast<void *>(db));
    db->SetBridge(&bridge);
    EXPECT_EQ(db->GetBridge(), &bridge);

    // Execute returns the number of rows changed, here 2. Inserting 1 again below gives -1 and
    // leaves -107 in LastError until the next successful call resets it to 0.
    EXPECT_EQ(db->Execute(QStringLiteral("INSERT INTO SENDBUF (SB_ID) VALUES (?), (?)"), {1, 2}), 2);
    EXPECT_EQ(db->LastError(), 0);
    EXPECT_EQ(db->Execute(TSQLCommand{QStringLiteral("INSERT INTO SENDBUF (SB_ID) VALUES (?)"), {1}}), -1);
    EXPECT_EQ(db->LastError(), -107);
    EXPECT_FALSE(db->LastErrorString().isEmpty());

    EXPECT_EQ(db->getOneInt(QStringLiteral("SELECT max(SB_ID) FROM SENDBUF"), 0), 2);
    EXPECT_EQ(db->LastError(), 0);
    // The bound -1 wraps to unsigned 32 bits: 4294967296 - 1 = 4294967295.
    EXPECT_EQ(db->getOneCrd(QStringLiteral("SELECT ?"), 0u, {-1}), 4294967295u);
    EXPECT_EQ(db->getOneCrd(QStringLiteral("SELECT 1 WHERE 0"), 7u), 7u);
    EXPECT_THROW(db->getOneCrd(QStringLiteral("SELECT FROM"), 7u), EDatabaseError);
    int a = 0, b = 0;
    EXPECT_TRUE(db->get2Int(QStringLiteral("SELECT min(SB_ID), max(SB_ID) FROM SENDBUF"), &a, &b));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_FALSE(db->get2Int(QStringLiteral("SELECT 1, 2 WHERE 0"), &a, &b));
    EXPECT_FALSE(db->get2Int(QStringLiteral("SELECT FROM"), &a, &b));
    EXPECT_EQ(db->LastError(), -107);

    std::unique_ptr<TBridgeSelect> cursor;
    ASSERT_TRUE(db->getCursor(cursor));
    cursor->Open(QStringLiteral("SELECT SB_ID FROM SENDBUF ORDER BY SB_ID"));
    EXPECT_EQ(cursor->GetRecordCount(), 2);
    // The cursor goes before its bridge is detached. The bridge is declared after services and so
    // is destroyed first; without the detaching, the database would still hold its address.
    cursor.reset();
    db->SetBridge(nullptr);
}

} // namespace
