// The history database: made from its script for a new user, older files brought up to
// date in place with nothing lost, and the bridge handed to the owners in their order.
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitHistory.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/LogExceptionHook.h"
#include "SDK/UnitDBSystem.h"
#include "SDK/UnitDbBridges.h"
#include "platform/SQLiteDB.h"

#include "tests/support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct TOwnerLog : THistoryDBOwner
{
    TOwnerLog(std::vector<QString> &aLog, QString aName) : FLog(aLog), FName(std::move(aName)) {}
    void SetHistoryBridge(TADOSimpleBridge *aBridge) override
    {
        FLog.push_back(FName);
        Bridge = aBridge;
    }
    std::vector<QString> &FLog;
    QString FName;
    TADOSimpleBridge *Bridge = nullptr;
};

// Bus messages 3030 and RM_USER_CHANGED as they arrive, into the same log as the owners.
struct TBusLog
{
    explicit TBusLog(std::vector<QString> &aLog) : FLog(aLog)
    {
        FEvents.SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == RM_DB_READY)
                FLog.push_back(aMsg.LParam ? QStringLiteral("3030 ready") : QStringLiteral("3030 before"));
            else if (aMsg.Msg == RM_USER_CHANGED)
                FLog.push_back(QStringLiteral("user changed"));
        });
    }
    std::vector<QString> &FLog;
    TKYTEvents FEvents;
};

// Makes a file from the current script, then takes it back to an older state.
void MakeOldFile(const QString &aFile, const QStringList &aStatements)
{
    TADOSimpleBridge bridge(aFile);
    bridge.SetSqlResName(QStringLiteral("SQL_HISTORY"));
    {
        THistoryDatabase init; // makes the script resource available
    }
    ASSERT_TRUE(bridge.TryOpenDB(false));
    for (const QString &s : aStatements)
        ASSERT_TRUE(bridge.ExecuteSQL(s)) << s.toStdString() << " " << bridge.LastError().toStdString();
}

} // namespace

TEST(HistoryDatabaseTest, NewUserGetsScriptFileAndOwnersTheBridgeInOrder)
{
    QTemporaryDir dir;
    std::vector<QString> log;
    TBusLog bus(log);
    THistoryDatabase db;
    TOwnerLog catalog(log, "catalog"), msgs(log, "messages"), notes(log, "notes"), objects(log, "objects"),
        phones(log, "phones");
    // Registered out of order: the order of the hand-over is fixed.
    db.SetOwner(hdsPhones, &phones);
    db.SetOwner(hdsOnlineObjects, &objects);
    db.SetOwner(hdsNotes, &notes);
    db.SetOwner(hdsMsgController, &msgs);
    db.SetOwner(hdsCatalogClient, &catalog);
    ASSERT_TRUE(db.OnUserChanged(dir.path(), 1001, false));
    EXPECT_TRUE(QFile::exists(dir.filePath("history.mdb")));
    EXPECT_EQ(GetHistoryDBVersion(db.Bridge()), HISTORY_DB_VERSION);
    const std::vector<QString> expected{"3030 before", "3030 ready", "catalog", "messages", "user changed",
                                        "notes", "objects", "phones"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(msgs.Bridge, db.Bridge());
    for (const char *table : {"MSGS", "MSGS_UNREAD", "SEROBJ", "SENDBUF", "INFOMSG", "SYSTEMDB", "SEND_ATTACHMENTS"})
        EXPECT_TRUE(db.Bridge()->ColumnExist(table, QString())) << table;
    db.SetOwner(hdsCatalogClient, nullptr);
    db.SetOwner(hdsMsgController, nullptr);
    db.SetOwner(hdsNotes, nullptr);
    db.SetOwner(hdsOnlineObjects, nullptr);
    db.SetOwner(hdsPhones, nullptr);
}

TEST(HistoryDatabaseTest, DemoUserOpensNothingAndOwnersStillGetTheClosedBridge)
{
    QTemporaryDir dir;
    std::vector<QString> log;
    TBusLog bus(log);
    THistoryDatabase db;
    TOwnerLog msgs(log, "messages");
    db.SetOwner(hdsMsgController, &msgs);
    EXPECT_TRUE(db.OnUserChanged(dir.path(), 10000, true));
    EXPECT_FALSE(QFile::exists(dir.filePath("history.mdb")));
    EXPECT_FALSE(db.Bridge()->GetIsOpened());
    EXPECT_EQ(log, (std::vector<QString>{"3030 before", "messages", "user changed"}));
    db.SetOwner(hdsMsgController, nullptr);
}

// What a holder without a bridge learns: open only while a user's file is open, the bridge
// the database published, none once the database is gone.
TEST(HistoryDatabaseTest, OpenStateAndBridgeFollowTheDatabase)
{
    QTemporaryDir dir;
    EXPECT_FALSE(IsHistoryDBOpened());
    EXPECT_EQ(GetHistoryDBBridge(), nullptr);
    {
        THistoryDatabase db;
        ASSERT_TRUE(db.OnUserChanged(dir.path(), 10000, false));
        EXPECT_TRUE(IsHistoryDBOpened());
        EXPECT_EQ(GetHistoryDBBridge(), db.Bridge());
        ASSERT_TRUE(db.OnUserChanged(dir.path(), 10000, true));
        EXPECT_FALSE(IsHistoryDBOpened());
        EXPECT_EQ(GetHistoryDBBridge(), db.Bridge());
    }
    EXPECT_FALSE(IsHistoryDBOpened());
    EXPECT_EQ(GetHistoryDBBridge(), nullptr);
}

// Files of older versions, made from the script and taken back; the upgrade keeps every row.
TEST(HistoryDatabaseTest, OlderFilesAreUpgradedInPlaceWithNothingLost)
{
    struct TCase
    {
        const char *Name;
        QStringList Back;
        int VersionAfter;
    };
    const QString oldMsgs = QStringLiteral(
        "CREATE TABLE MSGS (MSG_SER_ID INTEGER NOT NULL, MSG_NUM_ID INTEGER NOT NULL, USER_ID INTEGER, "
        "MSG_DIRECTION INTEGER, MSG_DATE INTEGER, MSG_CONTENT MEMO, CONSTRAINT MSGKEYS PRIMARY KEY (MSG_SER_ID, MSG_NUM_ID))");
    const TCase cases[] = {
        // Before version 3: no status columns, no unread lists, no later tables.
        {"version 0",
         {"DROP TABLE MSGS", oldMsgs, "INSERT INTO MSGS VALUES(7, 1, 2002, 1, 100, 'kept one')",
          "INSERT INTO MSGS VALUES(7, 2, 2002, 2, 101, 'kept two')", "DROP TABLE MSGS_UNREAD",
          "DROP TABLE MSGS_UNREAD_BY_OTHERS", "DROP TABLE LAST_MSGS", "DROP TABLE NOTES", "DROP TABLE COMMENTS",
          "DROP TABLE SEROBJ", "DELETE FROM SYSTEMDB"},
         7},
        {"version 5",
         {"DROP TABLE LAST_MSGS", "DROP INDEX MSGS_BY_DATE_ASC_INDEX",
          "INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, MSG_SERSTATUS) "
          "VALUES(7, 1, 2002, 1, 100, 'kept one', 1)",
          "INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, MSG_SERSTATUS) "
          "VALUES(7, 2, 2002, 2, 101, 'kept two', 2)",
          "INSERT INTO SYSTEMDB VALUES(0, 5, 0, NULL)"},
         7},
        {"version 9",
         {"DROP TABLE LAST_MSGS",
          "INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT) VALUES(7, 1, 2002, 1, 100, 'kept one')",
          "INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT) VALUES(7, 2, 2002, 2, 101, 'kept two')",
          "INSERT INTO SYSTEMDB VALUES(0, 9, 0, NULL)"},
         9},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        MakeOldFile(dir.filePath("history.mdb"), c.Back);
        THistoryDatabase db;
        ASSERT_TRUE(db.OnUserChanged(dir.path(), 1001, false));
        TADOSimpleBridge *b = db.Bridge();
        EXPECT_EQ(GetHistoryDBVersion(b), c.VersionAfter);
        EXPECT_EQ(b->ExecuteGetOneInt("SELECT COUNT(*) FROM MSGS", -1), 2);
        EXPECT_EQ(b->ExecuteGetOneStr("SELECT MSG_CONTENT FROM MSGS WHERE MSG_NUM_ID=2", QString()), "kept two");
        EXPECT_TRUE(b->ColumnExist("LAST_MSGS", "USER_ID"));
        EXPECT_TRUE(b->ColumnExist("MSGS", "INCREMENT_ID"));
        EXPECT_TRUE(b->ColumnExist("MSGS_UNREAD", "MSG_SER_ID"));
        EXPECT_TRUE(b->ColumnExist("SEROBJ", "SO_ID"));
        if (QString::fromLatin1(c.Name) == "version 0") {
            // Old messages count as read: the unread lists start empty.
            EXPECT_EQ(b->ExecuteGetOneInt("SELECT COUNT(*) FROM MSGS WHERE MSG_SERSTATUS=2", -1), 2);
            EXPECT_EQ(b->ExecuteGetOneInt("SELECT COUNT(*) FROM MSGS_UNREAD", -1), 0);
            EXPECT_EQ(b->ExecuteGetOneInt("SELECT COUNT(*) FROM MSGS_UNREAD_BY_OTHERS", -1), 0);
        }
    }
}

TEST(HistoryDatabaseTest, OpeningMakesNoIndexTwiceAndLogsNoFailure)
{
    // A new file (its script makes the indexes already), and a file of a later version,
    // which is brought up to date at every open: the main log gets every exception raised,
    // as in the program.
    QTemporaryDir dir;
    const QString logFile = dir.filePath(QStringLiteral("main.log"));
    QString error;
    ASSERT_TRUE(AcquireMainLog()->Open(logFile, error, -1)) << error.toStdString();
    {
        struct THook
        {
            THook() { InstallExceptionHook(); }
            ~THook() { RemoveExceptionHook(); }
        } hook;
        {
            THistoryDatabase db;
            ASSERT_TRUE(db.OnUserChanged(dir.path(), 1001, false));
            ASSERT_TRUE(db.Bridge()->ExecuteSQL("UPDATE SYSTEMDB SET SYS_VALUE=9 WHERE SYS_ID=0"));
        }
        THistoryDatabase db;
        ASSERT_TRUE(db.OnUserChanged(dir.path(), 1001, false));
        EXPECT_EQ(db.Bridge()->ExecuteGetOneInt(
                      "SELECT count(*) FROM sqlite_master WHERE type='index' AND name='MSGS_BY_DATE_ASC_INDEX'", -1),
                  1);
    }
    ReleaseMainLog();
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    EXPECT_FALSE(text.contains(QStringLiteral("already exists"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("SystemError"))) << text.toStdString();
}

TEST(HistoryDatabaseTest, CurrentFileIsNotWritten)
{
    QTemporaryDir dir;
    MakeOldFile(dir.filePath("history.mdb"), {"INSERT INTO SYSTEMDB VALUES(0, 7, 12345, NULL)"});
    THistoryDatabase db;
    ASSERT_TRUE(db.OnUserChanged(dir.path(), 1001, false));
    EXPECT_EQ(db.Bridge()->ExecuteGetOneInt("SELECT SYS_Date FROM SYSTEMDB WHERE SYS_ID=0", 0), 12345);
}

// A new file takes the phones of the catalogue database; the catalogue client keeps the
// history bridge for its phones and as its user bridge.
TEST(HistoryDatabaseTest, NewFileTakesThePhonesOfTheCatalogue)
{
    QTemporaryDir dir;
    TBaseCatalogClient client;
    client.SetDbPath(dir.filePath("catalog"));
    ASSERT_TRUE(client.OpenDB());
    ASSERT_TRUE(client.DBBridge()->ExecuteSQL(
        "INSERT INTO PHONES (PH_IID, PH_ELID, PH_CATID, PH_TYPE, PH_DELST, PH_NUMB, PH_NUMB7) VALUES(1, 5, 2, 0, 0, '+7 495', '7495')"))
        << client.DBBridge()->LastError().toStdString();
    {
        THistoryDatabase db;
        db.CatalogClient = &client;
        ASSERT_TRUE(db.OnUserChanged(dir.filePath("user"), 1001, false));
        EXPECT_EQ(db.Bridge()->ExecuteGetOneStr("SELECT PH_NUMB FROM PHONES WHERE PH_ELID=5", QString()), "+7 495");
        EXPECT_EQ(client.UserBridge(), db.Bridge());
        EXPECT_EQ(client.PhonesBridge(), db.Bridge());
    }
    EXPECT_EQ(client.UserBridge(), nullptr);
}
