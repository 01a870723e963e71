// The mark tables, the mark message both ways, the rules of applying a received one, the
// local changes with their send states, the counts and the tray reminder, the worker's echo
// rule and the sending link's jobs and confirmations.
#include "ZUD/Marks/Data/ControlMarks.h"
#include "ZUD/Marks/Data/MarksDataServices.h"

#include "SDK/KYTHandler.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/KYTMsgStream.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitHistory.h"

#include "SDK/SDKServices.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "tests/support/ChildMode.h"
#include "tests/support/HistoryDBWaiter.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/ThrownExceptionsLog.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <limits>

#include <gtest/gtest.h>

namespace {

constexpr Integer kMe = 1001;
constexpr Int64 kNow = 1700000000;

QByteArray MarkHead(Byte aKind, Byte aVersion = 1)
{
    QByteArray m;
    m.append(char(aVersion)).append(char(1)).append(char(33)).append(char(aKind));
    m.append(QByteArray(16, '\0'));
    return m;
}

void PutInt(QByteArray &aBuf, qint32 aValue)
{
    for (int i = 0; i < 4; ++i)
        aBuf.append(char((quint32(aValue) >> (8 * i)) & 0xFF));
}

void PutText(QByteArray &aBuf, const QByteArray &aBytes)
{
    PutInt(aBuf, qint32(aBytes.size()));
    aBuf.append(aBytes);
}

// A kind 22/23 body: element, private, colour, reminder, text, [source ids], [folder].
QByteArray MarkBody(Byte aKind, const QByteArray &aTextBytes, Integer aSrcSer = 0, Integer aSrcNum = 0,
                    bool aFolder = true, Integer aFolderID = 7)
{
    QByteArray m = MarkHead(aKind);
    PutInt(m, 2);
    PutInt(m, 55);
    m.append(char(0)).append(char(3));
    PutInt(m, 0);
    PutText(m, aTextBytes);
    if (aKind == mkChanged) {
        PutInt(m, aSrcSer);
        PutInt(m, aSrcNum);
    }
    if (aFolder)
        PutInt(m, aFolderID);
    return m;
}

struct ControlMarksTest : ::testing::Test
{
    ControlMarksTest()
    {
        db.OnUserChanged(dir.path(), kMe, false);
        marks.SetCurrentUserID(kMe);
        marks.Clock = [this] { return now; };
        marks.RequestSendPass = [this](Cardinal aDelay) { passes.push_back(aDelay); };
        marks.SetBridge(db.Bridge());
        // The folder rows live in the catalogue database; here one file holds both.
        Exec("CREATE TABLE ELEMENTS (EL_CAT_ID INTEGER NOT NULL, EL_ID INTEGER NOT NULL, EL_NAME TEXT, EL_CONTENT TEXT, "
             "EL_DATE INTEGER, EL_STATE INTEGER, PRIMARY KEY (EL_CAT_ID, EL_ID))");
        marks.SetCatalogBridge(db.Bridge());
    }
    ~ControlMarksTest() override { marks.SetBridge(nullptr); }

    void Exec(const char *aSQL, const TSQLParams &aParams = {})
    {
        bool dup = false;
        db.Bridge()->ExecuteSQLC(QString::fromUtf8(aSQL), dup, aParams);
    }
    int Int(const char *aSQL, const TSQLParams &aParams = {})
    {
        return db.Bridge()->ExecuteGetOneInt(QString::fromUtf8(aSQL), -99, aParams);
    }
    QString Str(const char *aSQL, const TSQLParams &aParams = {})
    {
        return db.Bridge()->ExecuteGetOneStr(QString::fromUtf8(aSQL), QStringLiteral("<none>"), aParams);
    }
    // A synchronised mark (state, user change time) under server ids.
    void Stored(Integer aSer, Integer aNum, Integer aState, Int64 aUserMod = 0, Int64 aRemind = 0, Integer aFlag = 0)
    {
        Exec("INSERT INTO MARKS (MRK_SERID, MRK_NUMID, MRK_INCREMENT_ID, MRK_SENDER_ID, MRK_CAT_ID, MRK_EL_ID, "
             "MRK_DATEMOD, MRK_USER_DATEMOD, MRK_SEND_STATUS, MRK_FLAG_COLOR, MRK_DATEREMIND, MRK_TEXT, MRK_FOLDER_ID, "
             "OPERATION_INCREMENT_ID) VALUES (?, ?, ?, ?, 2, 55, ?, ?, ?, ?, ?, 'old', 0, 1)",
             {aSer, aNum, marks.NextIncrementID(), kMe, qint64(kNow - 100), qint64(aUserMod), aState, aFlag, qint64(aRemind)});
    }

    kyttest::TScopedServices<TMarksDataServices> set;
    QTemporaryDir dir;
    THistoryDatabase db;
    TControlMarks marks;
    Int64 now = kNow;
    std::vector<Cardinal> passes;
};

} // namespace

TEST_F(ControlMarksTest, TablesAreMadeOnProbeAndAnOldTableGetsTheOperationColumn)
{
    for (const char *t : {"MARKS", "MARKS_CHANGELOG", "MARKS_ACTIVELOG"})
        EXPECT_EQ(Int("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?", {QString::fromLatin1(t)}), 1) << t;
    EXPECT_EQ(marks.getNextIncrementOperationID(), 1);

    // An older MARKS without the operation column: it is added and the first stamp is 2.
    marks.SetBridge(nullptr);
    Exec("DROP TABLE MARKS");
    Exec("CREATE TABLE MARKS (MRK_SERID INTEGER NOT NULL, MRK_NUMID INTEGER NOT NULL, MRK_INCREMENT_ID INTEGER, "
         "MRK_SENDER_ID INTEGER NOT NULL, MRK_CAT_ID INTEGER, MRK_EL_ID INTEGER, MRK_PRIVATE INTEGER, MRK_DATEADD INTEGER, "
         "MRK_DATEMOD INTEGER, MRK_USER_DATEMOD INTEGER, MRK_SEND_STATUS INTEGER, MRK_FLAG_COLOR INTEGER, "
         "MRK_DATEREMIND INTEGER, MRK_TEXT TEXT, MRK_FOLDER_ID INTEGER, MRK_SEND_ERROR_CODE INTEGER)");
    marks.SetBridge(db.Bridge());
    EXPECT_EQ(Int("SELECT COUNT(OPERATION_INCREMENT_ID) FROM MARKS"), 0);
    EXPECT_EQ(marks.getNextIncrementOperationID(), 2);
}

TEST_F(ControlMarksTest, TheOperationCounterIsReadAgainForEveryDatabase)
{
    Stored(1, 1, 0);
    Exec("UPDATE MARKS SET OPERATION_INCREMENT_ID=40");
    marks.SetBridge(nullptr);
    marks.SetBridge(db.Bridge());
    EXPECT_EQ(marks.getNextIncrementOperationID(), 41);
    Exec("UPDATE MARKS SET OPERATION_INCREMENT_ID=90");
    marks.UserChanged();
    EXPECT_EQ(marks.getNextIncrementOperationID(), 91);
}

// The user's key: his id in bytes 0-3, catalogue 2 in byte 15.
static QByteArray MarkGolden(const char *aHeader, const char *aBody)
{
    return QByteArray::fromHex(QByteArray(aHeader) + "e9030000" "0000000000000000000000" "02" + aBody);
}

TEST_F(ControlMarksTest, EachSendStateWritesItsKindAndBodyByteForByte)
{
    struct TCase
    {
        const char *Name;
        Integer State, Ser, Num;
        Byte Private, Flag;
        Cardinal Remind;
        const char *Text;
        Integer Folder;
        Byte Kind;
        QByteArray Expected;
    } cases[] = {
        {"deleted", -2, 0x01020304, 5, 0, 0, 0, "", 0, mkDeleted, MarkGolden("01012118", "04030201" "05000000")},
        // A negative folder travels as 0; a plain text has no byte-order mark.
        {"new", 3, 0, 0, 1, 2, 0x11223344, "ab", -5, mkNew,
         MarkGolden("01012117", "09000000" "64000000" "01" "02" "44332211" "02000000" "6162" "00000000")},
        {"changed", 3, 7, 8, 1, 2, 0x11223344, "ё", 3, mkChanged,
         MarkGolden("01012116", "09000000" "64000000" "01" "02" "44332211" "05000000" "efbbbfd191" "07000000"
                                "08000000" "03000000")},
        {"flag or reminder", 4, 7, 8, 1, 2, 0x11223344, "ignored", 3, mkFlagRemind,
         MarkGolden("0101211f", "07000000" "08000000" "02" "44332211")},
        {"in step", 0, 7, 8, 0, 0, 0, "", 0, 0, QByteArray()},
        {"deletion sent", -1, 7, 8, 0, 0, 0, "", 0, 0, QByteArray()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TMarkSendRow row;
        row.SerID = c.Ser, row.NumID = c.Num, row.CatID = 9, row.ElID = 100, row.Private = c.Private;
        row.FlagColor = c.Flag, row.DateRemind = c.Remind, row.Text = QString::fromUtf8(c.Text);
        row.FolderID = c.Folder, row.SendStatus = c.State;
        EXPECT_EQ(MarkKindOf(c.State, c.Ser), c.Kind);
        EXPECT_EQ(BuildMarkMessage(kMe, row).toHex(), c.Expected.toHex());
    }
    // A folder: its ids, date, name and content (an empty text is a zero length).
    const TMarkFolderInfo folder{300, 13, 0x5f000000, QStringLiteral("F"), QString()};
    EXPECT_EQ(BuildMarkFolderMessage(kMe, folder).toHex(),
              MarkGolden("0101211c", "2c010000" "0d000000" "0000005f" "01000000" "46" "00000000").toHex());
}

// What another machine sends, byte for byte, and the row or folder it leaves: each step on
// the store the steps before it left.
TEST_F(ControlMarksTest, EachReceivedKindIsReadByteForByte)
{
    Exec("INSERT INTO ELEMENTS (EL_CAT_ID, EL_ID, EL_NAME, EL_DATE, EL_STATE) VALUES (2, 77, 'person', 5, 0)");
    const char *row = "SELECT MRK_CAT_ID||','||MRK_EL_ID||','||MRK_PRIVATE||','||MRK_FLAG_COLOR||','||MRK_DATEREMIND||','||"
                      "MRK_TEXT||','||MRK_FOLDER_ID||','||MRK_SEND_STATUS FROM MARKS WHERE MRK_SERID=900 AND MRK_NUMID=?";
    const char *folder = "SELECT EL_NAME||','||EL_DATE||','||EL_STATE FROM ELEMENTS WHERE EL_CAT_ID=? AND EL_ID=77";
    struct TCase
    {
        const char *Name;
        Cardinal Num;
        QByteArray Content;
        const char *Query;
        Integer Key;
        const char *Expected;
    } cases[] = {
        {"new", 1, MarkGolden("01012117", "02000000" "37000000" "01" "03" "00000000" "02000000" "6869" "05000000"), row, 1,
         "2,55,1,3,0,hi,5,0"},
        {"new, text with byte-order mark", 2,
         MarkGolden("01012117", "02000000" "37000000" "00" "00" "00000000" "05000000" "efbbbfd09f" "00000000"), row, 2,
         "2,55,0,0,0,П,0,0"},
        {"new, Cyrillic code page", 3, MarkGolden("01012117", "02000000" "37000000" "00" "00" "00000000" "01000000" "cf"), row,
         3, "2,55,0,0,0,П,0,0"},
        {"changed", 4,
         MarkGolden("01012116", "09000000" "09000000" "00" "04" "44332211" "02000000" "6f6b" "84030000" "01000000" "06000000"),
         row, 1, "2,55,0,4,287454020,ok,6,0"},
        {"flag and reminder", 5, MarkGolden("0101211f", "84030000" "01000000" "02" "00000000"), row, 1, "2,55,0,2,0,ok,6,0"},
        {"deleted", 6, MarkGolden("01012118", "84030000" "01000000"), row, 1, "2,55,0,2,0,ok,6,-1"},
        {"folder", 7, MarkGolden("0101211c", "4d000000" "0d000000" "00f15365" "01000000" "46" "00000000"), folder, 13,
         "F,1700000000,0"},
        {"folder deleted as catalogue 20", 8, MarkGolden("0101211d", "4d000000" "14000000"), folder, 13, "F,0,1"},
        // Only folder rows: another catalogue's element is not touched.
        {"deletion of another catalogue's element", 9, MarkGolden("0101211d", "4d000000" "02000000"), folder, 2,
         "person,5,0"},
        {"folder of another catalogue", 10, MarkGolden("0101211c", "4d000000" "02000000" "00f15365" "01000000" "58" "00000000"),
         folder, 2, "person,5,0"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_TRUE(marks.ApplyReceivedMark(900, c.Num, kMe, kNow, c.Content));
        EXPECT_EQ(Str(c.Query, {c.Key}), QString::fromUtf8(c.Expected));
    }
}

TEST_F(ControlMarksTest, WhatTheSendingLinkWritesIsReadBackTheSameOnTheOtherMachine)
{
    const Integer inc = marks.CreateMark(2, 55, 4, QStringLiteral("Созвониться в пятницу"), 3, 1700005000);
    ASSERT_GT(inc, 0);
    auto group = marks.SendLink()->BuildSendGroup(TJobNotifyEvent(), nullptr);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->Count(), 1);
    auto job = std::dynamic_pointer_cast<TSIPMJob>(group->GetJobByIndex(0));
    ASSERT_TRUE(job);
    EXPECT_EQ(job->MsgType, MARK_MSG_TYPE);
    // The other machine's store: a fresh database gets the same mark.
    QTemporaryDir otherDir;
    THistoryDatabase other;
    other.OnUserChanged(otherDir.path(), kMe, false);
    TControlMarks peer;
    peer.SetCurrentUserID(kMe);
    peer.SetBridge(other.Bridge());
    TMarkSendRow row;
    row.CatID = 2, row.ElID = 55, row.FlagColor = 3, row.DateRemind = 1700005000;
    row.Text = QStringLiteral("Созвониться в пятницу"), row.FolderID = 4, row.SendStatus = 3;
    ASSERT_TRUE(peer.ApplyReceivedMark(900, 31, kMe, 1700000100, BuildMarkMessage(kMe, row)));
    EXPECT_EQ(other.Bridge()->ExecuteGetOneStr(QStringLiteral("SELECT MRK_TEXT FROM MARKS WHERE MRK_SERID=900 AND MRK_NUMID=31"),
                                               QString()),
              QStringLiteral("Созвониться в пятницу"));
    EXPECT_EQ(other.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT MRK_FOLDER_ID FROM MARKS"), -1), 4);
    EXPECT_EQ(other.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT MRK_FLAG_COLOR FROM MARKS"), -1), 3);
    EXPECT_EQ(other.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT MRK_DATEREMIND FROM MARKS"), -1), 1700005000);
    // What left is what the other machine read.
    EXPECT_EQ(job->Content, BuildMarkMessage(kMe, row));
    peer.SetBridge(nullptr);
}

TEST_F(ControlMarksTest, TextsAreReadAsUtf8WithItsMarkOrAsTheCyrillicCodePage)
{
    const QByteArray bom = QByteArray("\xEF\xBB\xBF") + QStringLiteral("Привет").toUtf8();
    const QByteArray cp1251("\xCF\xF0\xE8\xE2\xE5\xF2"); // "Привет"
    ASSERT_TRUE(marks.ApplyReceivedMark(10, 1, kMe, kNow, MarkBody(mkNew, bom)));
    ASSERT_TRUE(marks.ApplyReceivedMark(10, 2, kMe, kNow, MarkBody(mkNew, cp1251)));
    EXPECT_EQ(Str("SELECT MRK_TEXT FROM MARKS WHERE MRK_NUMID=1"), QStringLiteral("Привет"));
    EXPECT_EQ(Str("SELECT MRK_TEXT FROM MARKS WHERE MRK_NUMID=2"), QStringLiteral("Привет"));
}

TEST_F(ControlMarksTest, ReceivedMessagesFollowTheEdgeRules)
{
    // Kind 22 for a mark not stored: inserted under the source ids, state 0.
    EXPECT_TRUE(marks.ApplyReceivedMark(900, 1, kMe, kNow, MarkBody(mkChanged, "new", 500, 5)));
    EXPECT_EQ(Int("SELECT MRK_SEND_STATUS FROM MARKS WHERE MRK_SERID=500 AND MRK_NUMID=5"), 0);
    // Source ids of 0 give the message's own.
    EXPECT_TRUE(marks.ApplyReceivedMark(900, 2, kMe, kNow, MarkBody(mkChanged, "own", 0, 0)));
    EXPECT_EQ(Str("SELECT MRK_TEXT FROM MARKS WHERE MRK_SERID=900 AND MRK_NUMID=2"), QStringLiteral("own"));

    // A state-3 row changed here at the message's time: the message applies.
    Stored(600, 6, 3, kNow);
    marks.ApplyReceivedMark(900, 3, kMe, kNow, MarkBody(mkChanged, "theirs", 600, 6));
    EXPECT_EQ(Str("SELECT MRK_TEXT FROM MARKS WHERE MRK_SERID=600"), QStringLiteral("theirs"));
    EXPECT_EQ(Int("SELECT MRK_SEND_STATUS FROM MARKS WHERE MRK_SERID=600"), 0);
    EXPECT_EQ(Str("SELECT MRK_TEXT FROM MARKS_CHANGELOG WHERE MRKCL_SERID=600"), QStringLiteral("old"));

    // A strictly later local change wins; the received version goes to the change log.
    Stored(601, 6, 3, kNow + 1);
    marks.ApplyReceivedMark(900, 4, kMe, kNow, MarkBody(mkChanged, "loses", 601, 6));
    EXPECT_EQ(Str("SELECT MRK_TEXT FROM MARKS WHERE MRK_SERID=601"), QStringLiteral("old"));
    EXPECT_EQ(Int("SELECT MRK_SEND_STATUS FROM MARKS WHERE MRK_SERID=601"), 3);
    EXPECT_EQ(Str("SELECT MRK_TEXT FROM MARKS_CHANGELOG WHERE MRKCL_SERID=601"), QStringLiteral("loses"));

    // Kind 23 twice (the server offers a held mark again at every sign-in) changes nothing
    // the second time, and is no failure of the database.
    marks.ApplyReceivedMark(900, 5, kMe, kNow, MarkBody(mkNew, "first"));
    db.Bridge()->ClearLastError();
    {
        kyttest::TThrownExceptionsLog thrown;
        ASSERT_TRUE(thrown.IsOpen());
        marks.ApplyReceivedMark(900, 5, kMe, kNow + 9, MarkBody(mkNew, "second"));
        EXPECT_EQ(thrown.Raised(), 0);
    }
    EXPECT_EQ(Str("SELECT MRK_TEXT FROM MARKS WHERE MRK_SERID=900 AND MRK_NUMID=5"), QStringLiteral("first"));
    EXPECT_EQ(Int("SELECT COUNT(*) FROM MARKS WHERE MRK_SERID=900 AND MRK_NUMID=5"), 1);
    EXPECT_EQ(db.Bridge()->LastError(), QString());

    // A body that ends after the text leaves the folder unset: stored as 0.
    marks.ApplyReceivedMark(900, 6, kMe, kNow, MarkBody(mkNew, "nofolder", 0, 0, false));
    EXPECT_EQ(Int("SELECT MRK_FOLDER_ID FROM MARKS WHERE MRK_SERID=900 AND MRK_NUMID=6"), 0);
    // The mark offered again took no local id and no operation stamp: the next one stored
    // follows the first directly.
    EXPECT_EQ(Int("SELECT MRK_INCREMENT_ID FROM MARKS WHERE MRK_SERID=900 AND MRK_NUMID=6"),
              Int("SELECT MRK_INCREMENT_ID FROM MARKS WHERE MRK_SERID=900 AND MRK_NUMID=5") + 1);
    EXPECT_EQ(Int("SELECT OPERATION_INCREMENT_ID FROM MARKS WHERE MRK_SERID=900 AND MRK_NUMID=6"),
              Int("SELECT OPERATION_INCREMENT_ID FROM MARKS WHERE MRK_SERID=900 AND MRK_NUMID=5") + 1);

    // Kind 31 and 24 on a stored row.
    QByteArray flag = MarkHead(mkFlagRemind);
    PutInt(flag, 500), PutInt(flag, 5), flag.append(char(2)), PutInt(flag, 1700009999);
    marks.ApplyReceivedMark(900, 7, kMe, kNow, flag);
    EXPECT_EQ(Int("SELECT MRK_FLAG_COLOR FROM MARKS WHERE MRK_SERID=500"), 2);
    QByteArray del = MarkHead(mkDeleted);
    PutInt(del, 500), PutInt(del, 5);
    marks.ApplyReceivedMark(900, 8, kMe, kNow, del);
    EXPECT_EQ(Int("SELECT MRK_SEND_STATUS FROM MARKS WHERE MRK_SERID=500"), -1);
    EXPECT_EQ(Int("SELECT MRK_DATEREMIND FROM MARKS WHERE MRK_SERID=500"), 0);

    // Folders: kind 28 of catalogue 13 stored, of any other catalogue not; kind 29 with
    // catalogue 20 deletes the folder row of 13.
    QByteArray folder = MarkHead(mkFolder);
    PutInt(folder, 77), PutInt(folder, 13), PutInt(folder, kNow), PutText(folder, "F"), PutText(folder, "<edit/>");
    marks.ApplyReceivedMark(900, 9, kMe, kNow, folder);
    EXPECT_EQ(Int("SELECT EL_STATE FROM ELEMENTS WHERE EL_CAT_ID=13 AND EL_ID=77"), 0);
    QByteArray foreign = MarkHead(mkFolder);
    PutInt(foreign, 78), PutInt(foreign, 2), PutInt(foreign, kNow), PutText(foreign, "X"), PutText(foreign, "");
    marks.ApplyReceivedMark(900, 10, kMe, kNow, foreign);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM ELEMENTS WHERE EL_ID=78"), 0);
    QByteArray gone = MarkHead(mkFolderDeleted);
    PutInt(gone, 77), PutInt(gone, 20);
    marks.ApplyReceivedMark(900, 11, kMe, kNow, gone);
    EXPECT_EQ(Int("SELECT EL_STATE FROM ELEMENTS WHERE EL_CAT_ID=13 AND EL_ID=77"), 1);
}

TEST_F(ControlMarksTest, IgnoredAndForeignMessagesTouchNoTable)
{
    const int opBefore = Int("SELECT COUNT(*) FROM MARKS");
    QByteArray v2 = MarkBody(mkNew, "v2");
    v2[0] = char(2);
    QByteArray k21 = MarkBody(mkNew, "k21");
    k21[3] = char(21);
    QByteArray k32 = MarkBody(mkNew, "k32");
    k32[3] = char(32);
    for (const QByteArray &m : {v2, k21, k32})
        EXPECT_FALSE(marks.ApplyReceivedMark(900, 1, kMe, kNow, m));
    // Another user's mark message is dropped.
    EXPECT_FALSE(marks.ApplyReceivedMark(900, 2, 2002, kNow, MarkBody(mkNew, "foreign")));
    EXPECT_EQ(Int("SELECT COUNT(*) FROM MARKS"), opBefore);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM MARKS_CHANGELOG"), 0);
    // A sized text claiming more than the bytes left fails that message.
    QByteArray lying = MarkHead(mkNew);
    PutInt(lying, 2), PutInt(lying, 55), lying.append(char(0)).append(char(0)), PutInt(lying, 0), PutInt(lying, 1000);
    lying.append("short");
    EXPECT_ANY_THROW(marks.ApplyReceivedMark(900, 3, kMe, kNow, lying));
    EXPECT_EQ(Int("SELECT COUNT(*) FROM MARKS"), opBefore);
}

TEST_F(ControlMarksTest, LocalChangesSetTheirSendStateAndAskForAPassAfterTheirDelay)
{
    Stored(500, 5, 0);
    const Integer synced = Int("SELECT MRK_INCREMENT_ID FROM MARKS WHERE MRK_SERID=500");
    const Integer fresh = marks.CreateMark(2, 55, -1, QStringLiteral("x"), 0, 0);
    passes.clear();
    struct TCase
    {
        std::function<int()> Change;
        Integer Inc;
        Integer State;
        Cardinal Delay;
    } cases[] = {
        {[&] { return marks.SetMarkFlagColor(synced, 2); }, synced, 4, 5000},
        {[&] { return marks.SetMarkFlagColor(fresh, 2); }, fresh, 3, 5000},
        {[&] { return marks.SetMarkRemindDate(synced, 1700000500); }, synced, 4, 1000},
        {[&] { return marks.UpdateMarkContent(synced, 500, 5, QStringLiteral("edited"), -1, -1, -1); }, synced, 3, 0},
        {[&] { return marks.DeleteMark(synced); }, synced, -2, 2000},
    };
    for (TCase &c : cases) {
        passes.clear();
        EXPECT_EQ(c.Change(), 1);
        EXPECT_EQ(Int("SELECT MRK_SEND_STATUS FROM MARKS WHERE MRK_INCREMENT_ID=?", {c.Inc}), c.State);
        ASSERT_EQ(passes.size(), 1u);
        EXPECT_EQ(passes[0], c.Delay);
    }
    // The edit kept the synchronised version.
    EXPECT_EQ(Str("SELECT MRK_TEXT FROM MARKS_CHANGELOG WHERE MRKCL_SERID=500"), QStringLiteral("old"));
    EXPECT_EQ(marks.SetMarkRemindDateBySrvID(12345, 1, 0), -12);
    EXPECT_EQ(marks.DeleteMarkBySrvID(12345, 1), -12);
}

TEST_F(ControlMarksTest, DueRemindersCountFromNowOnLiveMarksOnly)
{
    TMarksDataServices &s = *TMarksDataServices::Current();
    marks.UpdateDueReminders();
    EXPECT_EQ(GetAlarmMarksCount(false), -1);
    EXPECT_EQ(GetAlarmMarksCount(true), -1);
    Stored(1, 1, 0, 0, kNow);      // due exactly now
    Stored(1, 2, 4, 0, kNow - 50); // due
    Stored(1, 3, -1, 0, kNow - 5); // deleted
    Stored(1, 4, -2, 0, kNow - 5); // being deleted
    Stored(1, 5, 0, 0, kNow + 60); // not yet
    marks.UpdateDueReminders();
    EXPECT_EQ(GetAlarmMarksCount(false), 2);
    EXPECT_EQ(marks.NextDueTime(), Cardinal(kNow + 60));
    // A count that fails keeps the one the views show.
    Exec("ALTER TABLE MARKS RENAME TO MARKS_AWAY");
    marks.UpdateDueReminders();
    EXPECT_EQ(s.DueReminders.FIntTag.load(), 2);
    Exec("ALTER TABLE MARKS_AWAY RENAME TO MARKS");
}

TEST_F(ControlMarksTest, TheTrayReminderIsRaisedOncePerNewDueTime)
{
    std::vector<bool> shown;
    QStringList texts;
    TMarksDataServices::Current()->ReminderInformer = [&shown, &texts](bool aShow, const QString &aText) {
        shown.push_back(aShow);
        texts << aText;
    };
    marks.Reminders().updateAsynch();
    marks.Reminders().updateSynch();
    EXPECT_EQ(shown, std::vector<bool>{false});
    Stored(1, 1, 0, 0, kNow + 10);
    Exec("UPDATE MARKS SET MRK_TEXT=? WHERE MRK_NUMID=1", {QStringLiteral("Позвонить [b]Петровой[/b]\nи договориться")});
    marks.Reminders().updateAsynch();
    EXPECT_EQ(marks.Reminders().getNextPoint(), Cardinal(kNow + 10));
    now = kNow + 10;
    marks.Reminders().updateSynch();
    marks.Reminders().updateSynch();
    EXPECT_EQ(shown, (std::vector<bool>{false, true}));
    Stored(1, 2, 0, 0, kNow + 20);
    Exec("UPDATE MARKS SET MRK_TEXT=? WHERE MRK_NUMID=2", {QStringLiteral("Отчёт")});
    now = kNow + 30;
    marks.Reminders().updateAsynch();
    marks.Reminders().updateSynch();
    EXPECT_EQ(shown, (std::vector<bool>{false, true, true}));
    // Each says which mark: the one whose reminder came last.
    EXPECT_EQ(texts, (QStringList{QString(), QStringLiteral("Позвонить Петровой"), QStringLiteral("Отчёт")}));
}

TEST_F(ControlMarksTest, TheOwnEchoIsSkippedOnceAndASecondMessageWithTheSameIdsApplies)
{
    TMarkThread worker(&marks);
    const auto pushed = [](Cardinal aNum, const QByteArray &aContent) {
        auto job = std::make_shared<TRIPMJob>();
        job->SerID = 900;
        job->NumID = aNum;
        job->ObjID = kMe;
        job->MsgType = MARK_MSG_TYPE;
        job->MsgTime = kNow;
        job->Content = aContent;
        return job;
    };
    std::vector<TProgressItem> items(3);
    items[0].Point = std::make_unique<TShortMsgPoint>(900, 1);
    items[1].Job = pushed(1, MarkBody(mkNew, "echo"));
    items[2].Job = pushed(1, MarkBody(mkNew, "again"));
    worker.ProcessBatch(items);
    EXPECT_EQ(Str("SELECT MRK_TEXT FROM MARKS WHERE MRK_SERID=900 AND MRK_NUMID=1"), QStringLiteral("again"));
}

TEST_F(ControlMarksTest, AMarkWithoutElementBelongsToTheUserOnceTheWorkerStarts)
{
    Exec("INSERT INTO MARKS (MRK_SERID, MRK_NUMID, MRK_INCREMENT_ID, MRK_SENDER_ID, MRK_CAT_ID, MRK_EL_ID, MRK_SEND_STATUS) "
         "VALUES (0, 1, 1, 0, -1, 0, 3)");
    marks.UserChanged();
    EXPECT_TRUE(kyttest::WaitUntil([&] { return Int("SELECT MRK_EL_ID FROM MARKS WHERE MRK_NUMID=1") == kMe; }, 5000));
    EXPECT_EQ(Int("SELECT MRK_CAT_ID FROM MARKS WHERE MRK_NUMID=1"), 2);
}

TEST_F(ControlMarksTest, TheRecentMarksAreAtMostElevenNewestFirst)
{
    for (int i = 1; i <= 15; ++i) {
        Stored(1, i, 0);
        marks.LogMarkViewed(1, i, Int("SELECT MRK_INCREMENT_ID FROM MARKS WHERE MRK_NUMID=?", {i}), 0);
        ++now;
    }
    const std::vector<TRecentMark> recent = marks.RecentMarks();
    ASSERT_EQ(recent.size(), 11u);
    EXPECT_EQ(recent.front().ViewDate, Cardinal(kNow + 14));
}

// The main window's marks button clicked twice asks for the mark opened last: -1 with none,
// else its increment id, and the mark editor is given it.
TEST_F(ControlMarksTest, TheMarkOpenedLastIsAnsweredAndHandedToTheEditor)
{
    std::vector<std::pair<Integer, Integer>> opened;
    TMarksDataServices::Required().OpenMarkEditor = [&](Integer aInc, Integer aArch) { opened.emplace_back(aInc, aArch); };
    EXPECT_EQ(SendKYTMessage(RM_SHOW_GLOBAL_FORM_WITH_ACTION, 27, 0), -1);
    EXPECT_TRUE(opened.empty());
    for (int i = 1; i <= 3; ++i) {
        Stored(1, i, 0);
        ++now;
    }
    marks.LogMarkViewed(1, 3, 3, 0);
    ++now;
    marks.LogMarkViewed(1, 2, 2, 0);
    EXPECT_EQ(SendKYTMessage(RM_SHOW_GLOBAL_FORM_WITH_ACTION, 27, 0), 2);
    EXPECT_EQ(opened, (std::vector<std::pair<Integer, Integer>>{{2, 0}}));
    // Other requests of that message are not the marks'.
    EXPECT_EQ(SendKYTMessage(RM_SHOW_GLOBAL_FORM_WITH_ACTION, 13, 0), 0);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(ControlMarksTest, AConfirmedSendGivesTheRowItsServerIdsAndState)
{
    const Integer fresh = marks.CreateMark(2, 55, -1, QStringLiteral("new one"), 1, 0);
    Stored(500, 5, -2);
    auto group = marks.SendLink()->BuildSendGroup(TJobNotifyEvent(), nullptr);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->Count(), 2);
    for (int i = 0; i < group->Count(); ++i) {
        auto job = std::dynamic_pointer_cast<TSIPMJob>(group->GetJobByIndex(i));
        job->SerID = 800;
        job->NumID = 40 + Cardinal(i);
        job->MsgTime = Cardinal(kNow + 5);
    }
    marks.SendLink()->OnSendGroupDone(*group);
    EXPECT_EQ(Int("SELECT MRK_SEND_STATUS FROM MARKS WHERE MRK_INCREMENT_ID=?", {fresh}), 0);
    EXPECT_EQ(Int("SELECT MRK_SERID FROM MARKS WHERE MRK_INCREMENT_ID=?", {fresh}), 800);
    EXPECT_EQ(Int("SELECT MRK_SEND_STATUS FROM MARKS WHERE MRK_SERID=500"), -1);
    EXPECT_EQ(Int("SELECT MRK_DATEMOD FROM MARKS WHERE MRK_SERID=500"), kNow + 5);
    // Nothing waits any more.
    auto again = marks.SendLink()->BuildSendGroup(TJobNotifyEvent(), nullptr);
    EXPECT_TRUE(!again || again->Count() == 0);
}

TEST_F(ControlMarksTest, FoldersMadeInOneSecondGetConsecutiveIdsAndWaitToBeSent)
{
    TBaseCatalogClient catalogs;
    marks.SetCatalogClient(&catalogs);
    TBaseElement *me = catalogs.EnsureElementByIDAndCatID(kMe, 2);
    QString error;
    EXPECT_EQ(marks.CreateMarkFolder(QStringLiteral("x"), nullptr, nullptr, error), nullptr);
    EXPECT_EQ(error, QStringLiteral("Внутренняя ошибка приложения 11"));
    passes.clear();
    TBaseElement *first = marks.CreateMarkFolder(QStringLiteral("Первая"), me, nullptr, error);
    TBaseElement *second = marks.CreateMarkFolder(QStringLiteral("Вторая"), me, first, error);
    ASSERT_TRUE(first && second) << error.toStdString();
    EXPECT_EQ(first->ElID(), Integer(kNow));
    EXPECT_EQ(second->ElID(), Integer(kNow + 1));
    EXPECT_EQ(Int("SELECT COUNT(*) FROM ELEMENTS WHERE EL_CAT_ID=13 AND EL_STATE=100"), 2);
    EXPECT_EQ(passes, (std::vector<Cardinal>{200, 200}));
    // The sending link takes them as kind 28 and marks them sent.
    auto group = marks.SendLink()->BuildSendGroup(TJobNotifyEvent(), nullptr);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->Count(), 2);
    EXPECT_EQ(Byte(std::dynamic_pointer_cast<TSIPMJob>(group->GetJobByIndex(0))->Content[3]), mkFolder);
    marks.SendLink()->OnSendGroupDone(*group);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM ELEMENTS WHERE EL_CAT_ID=13 AND EL_STATE=0"), 2);
    marks.SetCatalogClient(nullptr);
}

namespace {

// A thousand stored mark messages as a receipt brings them, ten to a second.
std::vector<TProgressItem> StoredMarkRecords(int aCount)
{
    std::vector<TProgressItem> items;
    for (int i = 1; i <= aCount; ++i) {
        TProgressItem item;
        item.Record = std::make_unique<TCustomShortMsgInfo>();
        item.Record->imSerID = 900;
        item.Record->imNumID = Cardinal(i);
        item.Record->imUserID = kMe;
        item.Record->imTimeRecv = Cardinal(kNow + i / 10);
        item.Record->imContent = MarkBody(mkNew, QByteArray("m") + QByteArray::number(i));
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace

// Killed half way through a stored batch: nothing of it stays.
KYT_TEST_CHILD_MODE(marks_killed_mid_batch)
{
    kyttest::TScopedServices<TSDKServices, TSessionServices, TCatalogServices, TMarksDataServices> sets;
    THistoryDatabase db;
    db.OnUserChanged(qEnvironmentVariable("KYT_MARKS_CRASH_DIR"), kMe, false);
    TControlMarks marks;
    marks.SetCurrentUserID(kMe);
    marks.SetBridge(db.Bridge());
    // A mark made here and confirmed by the server before the batch comes.
    const Integer local = marks.CreateMark(2, 55, -1, QStringLiteral("local"), 1, 0);
    auto group = marks.SendLink()->BuildSendGroup(TJobNotifyEvent(), nullptr);
    if (local <= 0 || !group || group->Count() != 1)
        return 2;
    auto sent = std::dynamic_pointer_cast<TSIPMJob>(group->GetJobByIndex(0));
    sent->SerID = 800;
    sent->NumID = 40;
    sent->MsgTime = Cardinal(kNow);
    marks.SendLink()->OnSendGroupDone(*group);
    TMarkThread worker(&marks);
    // The batch lets no waiting thread in (the controller's own thread takes the database as
    // it starts): it is one transaction.
    worker.SetHandOverSlice(std::numeric_limits<int>::max());
    worker.AfterItem = [](int aDone) {
        if (aDone == 500)
            std::raise(SIGKILL);
    };
    std::vector<TProgressItem> items = StoredMarkRecords(1000);
    worker.ProcessBatch(items);
    return 0;
}

TEST(MarksCrashTest, AKilledBatchLeavesNothingAndTheNextReceiptStoresEveryMarkOnce)
{
    QTemporaryDir dir;
    std::string why;
    ASSERT_TRUE(kyttest::RunChildExpectingKill("marks_killed_mid_batch", {{QStringLiteral("KYT_MARKS_CRASH_DIR"), dir.path()}}, why)) << why;

    kyttest::TScopedServices<TMarksDataServices> set;
    THistoryDatabase db;
    db.OnUserChanged(dir.path(), kMe, false);
    TControlMarks marks;
    marks.SetCurrentUserID(kMe);
    marks.SetBridge(db.Bridge());
    const auto count = [&](const char *aSQL) { return db.Bridge()->ExecuteGetOneInt(QString::fromLatin1(aSQL), -1); };
    EXPECT_EQ(count("SELECT COUNT(*) FROM MARKS WHERE MRK_SERID=900"), 0);
    // The confirmed local mark keeps its server ids.
    EXPECT_EQ(db.Bridge()->ExecuteGetOneStr(QStringLiteral("SELECT MRK_SERID||':'||MRK_NUMID||','||MRK_SEND_STATUS FROM MARKS "
                                                           "WHERE MRK_TEXT='local'"),
                                            QString()),
              QStringLiteral("800:40,0"));
    // The next receipt asks from the newest stored second: here everything comes again,
    // and with it the server's copy of the local mark, which is not stored twice.
    EXPECT_EQ(marks.StoredMarksStart(), Cardinal(kNow));
    TMarkThread worker(&marks);
    std::vector<TProgressItem> items = StoredMarkRecords(1000);
    TProgressItem echo;
    echo.Record = std::make_unique<TCustomShortMsgInfo>();
    echo.Record->imSerID = 800;
    echo.Record->imNumID = 40;
    echo.Record->imUserID = kMe;
    echo.Record->imTimeRecv = Cardinal(kNow);
    echo.Record->imContent = MarkBody(mkNew, "local");
    items.push_back(std::move(echo));
    worker.ProcessBatch(items);
    EXPECT_EQ(count("SELECT COUNT(*) FROM MARKS"), 1001);
    EXPECT_EQ(count("SELECT COUNT(*) FROM MARKS WHERE MRK_TEXT='local'"), 1);
    // A receipt from the last stored second brings its messages a second time: nothing doubles.
    const Integer last = count("SELECT MAX(MRK_DATEMOD) FROM MARKS");
    std::vector<TProgressItem> again = StoredMarkRecords(1000);
    std::vector<TProgressItem> tail;
    for (TProgressItem &i : again)
        if (Integer(i.Record->imTimeRecv) >= last)
            tail.push_back(std::move(i));
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(marks.StoredMarksStart(), Cardinal(last));
    worker.ProcessBatch(tail);
    EXPECT_EQ(count("SELECT COUNT(*) FROM MARKS WHERE MRK_SERID=900"), 1000);
    EXPECT_EQ(count("SELECT COUNT(DISTINCT MRK_NUMID) FROM MARKS WHERE MRK_SERID=900"), 1000);
    marks.SetBridge(nullptr);
}

// A thread that waits for the history database while a batch is stored gets in between two
// records, but only where every record left is newer than every record stored: the batch,
// cut short after that, leaves what came before and the next receipt, asked from the newest
// stored second, brings the rest; every mark is there once.
TEST(MarksCrashTest, AThreadWaitingForTheDatabaseGetsInWhereTheRestOfTheBatchIsNewer)
{
    kyttest::TScopedServices<TMarksDataServices> set;
    QTemporaryDir dir;
    THistoryDatabase db;
    db.OnUserChanged(dir.path(), kMe, false);
    TControlMarks marks;
    marks.SetCurrentUserID(kMe);
    marks.SetBridge(db.Bridge());
    TADOSimpleBridge *b = db.Bridge();
    const auto count = [&](const char *aSQL) { return b->ExecuteGetOneInt(QString::fromLatin1(aSQL), -1); };
    TMarkThread worker(&marks);
    worker.SetHandOverSlice(0);
    kyttest::THistoryDBWaiter waiter([b] { return b->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM MARKS"), -1); });
    // Ten records a second: the waiter comes at the 45th, the second after it begins at the 50th.
    worker.AfterItem = [&](int aDone) {
        waiter.AfterRecord(aDone, 45);
        if (aDone == 100)
            worker.TerminateNew();
    };
    std::vector<TProgressItem> items = StoredMarkRecords(200);
    worker.ProcessBatch(items);
    ASSERT_TRUE(waiter.Join());
    // At the last record of a second: the 49th, or a later one when the controller's own
    // thread came first.
    EXPECT_GE(waiter.DoneAtEntry.load(), 49);
    EXPECT_EQ(waiter.DoneAtEntry.load() % 10, 9);
    EXPECT_EQ(waiter.Seen.load(), waiter.DoneAtEntry.load());
    // The cut undid the records after the last hand-over, which also ended a second.
    const int kept = count("SELECT COUNT(*) FROM MARKS");
    EXPECT_GE(kept, waiter.DoneAtEntry.load());
    EXPECT_EQ(kept % 10, 9);
    ASSERT_EQ(marks.StoredMarksStart(), Cardinal(kNow + kept / 10));
    std::vector<TProgressItem> again;
    for (TProgressItem &i : StoredMarkRecords(200))
        if (i.Record->imTimeRecv >= marks.StoredMarksStart())
            again.push_back(std::move(i));
    TMarkThread next(&marks);
    next.ProcessBatch(again);
    EXPECT_EQ(count("SELECT COUNT(*) FROM MARKS WHERE MRK_SERID=900"), 200);
    EXPECT_EQ(count("SELECT COUNT(DISTINCT MRK_NUMID) FROM MARKS WHERE MRK_SERID=900"), 200);
    marks.SetBridge(nullptr);
}
