// Pictures waiting under local keys: their numbering, one upload per key, the download cache,
// keys of other places left alone, and the waiting variant's checks and limit on counted
// steps instead of time.
#include "ZUD/Messages/Data/LocalStoreData.h"

#include "ZUD/Catalog/UnitHistory.h"

#include "SDK/UnitDbBridges.h"
#include "platform/DateTime.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each address carries the running call number, so a test can tell from the address which upload
// made it. The bytes of each call are kept in Sent, refused ones included.
struct TFakeUploader : TAttachmentUploader
{
    bool Upload(const QByteArray &aJpeg, QString &aUrl, QString &aError) override
    {
        // Counted before the error is looked at, so a refused upload uses up a number too: after
        // one failure the next success is 2.jpg, not 1.jpg.
        ++Calls;
        Sent.push_back(aJpeg);
        if (!Error.isEmpty()) {
            aError = Error;
            return false;
        }
        aUrl = QStringLiteral("https://files.example/%1.jpg").arg(Calls);
        return true;
    }
    int Calls = 0;
    QString Error;
    std::vector<QByteArray> Sent;
};

struct LocalStoreDataTest : ::testing::Test
{
    LocalStoreDataTest()
    {
        // The database has to be opened for the user before its bridge is handed to the store on
        // the next line.
        db.OnUserChanged(dir.path(), 2002, false);
        Store.SetBridge(db.Bridge());
        Store.SetUploader(&Uploader);
        // Keys contain the local date, so the clock is fixed to make 20261214 predictable. The
        // override outlives the fixture object unless cleared, hence the destructor.
        SetNowOverride([] { return EncodeDate(2026, 12, 14) + EncodeTime(10, 0, 0, 0); });
        // The download cache's table as the picture cache makes it.
        db.Bridge()->ExecuteSQL(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS CACHE (C_URL TEXT, C_CREATED INTEGER, C_LASTUSED INTEGER, C_LASTMOD INTEGER, "
            "C_EXPIRES INTEGER, C_WIDTH INTEGER, C_HEIGHT INTEGER, C_SIZE INTEGER, C_RESULT INTEGER, C_MIME "
            "VARCHAR(255), C_HEADER TEXT, C_CONTENT BLOB, CONSTRAINT CACHEKEYS PRIMARY KEY (C_URL))"));
    }
    ~LocalStoreDataTest() override { SetNowOverride(nullptr); }
    // Stores one picture that must succeed and returns its key. The expectation does not stop the
    // test, so a failure shows here with its text and again where the key is used.
    QString Store1(const TAttachmentPlace &aPlace, const QByteArray &aJpeg = QByteArray("JPEG"))
    {
        QString error;
        const QString key = Store.StoreAttachment(aPlace, aJpeg, QByteArray("PREV"), error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return key;
    }
    // The fallback is -9, which no test expects, so an absent result cannot pass for a count or
    // code of 0.
    int Int(const QString &aSQL, const TSQLParams &aParams = {}) { return db.Bridge()->ExecuteGetOneInt(aSQL, -9, aParams); }

    // Declared before the database so that it is destroyed after it: the files are closed before
    // their directory is removed.
    QTemporaryDir dir;
    THistoryDatabase db;
    TLocalStoreData Store;
    TFakeUploader Uploader;
    const TAttachmentPlace Msg{QStringLiteral("MSG"), 2, 1001};
};

} // namespace

TEST_F(LocalStoreDataTest, KeysAreNumberedFromTwoInUpperCaseHexWithTheLocalDate)
{
    EXPECT_EQ(Store1(Msg), QStringLiteral("localbuf://MSG.2.20261214/"));
    // Eight more pictures take the numbers 3 to 10 (A), which leaves 11 for the next one.
    for (int i = 3; i < 11; ++i)
        Store1(Msg);
    // One sequence serves all places: the first BRD picture gets B, that is 11, and does not start
    // again at 2.
    EXPECT_EQ(Store1({QStringLiteral("BRD"), 9, 5}), QStringLiteral("localbuf://BRD.B.20261214/"));
    // The row holds the number in decimal, 11 for the key's B. A response code of 0 marks a
    // picture not uploaded yet.
    EXPECT_EQ(Int(QStringLiteral("SELECT SATT_RESPONSE_CODE FROM SEND_ATTACHMENTS WHERE SATT_PLACE_INCREMENT_ID=11")), 0);
    // The tag joins the place's table with its two ids in hex after c and e: 9 and 5 give c9e5.
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM SEND_ATTACHMENTS WHERE SATT_PLACE_TAG='BRD.c9e5.image.jpeg'")), 1);
    // Another run goes on from the numbers stored.
    TLocalStoreData again(db.Bridge());
    QString error;
    EXPECT_EQ(again.StoreAttachment(Msg, "J", "P", error), QStringLiteral("localbuf://MSG.C.20261214/"));
    EXPECT_TRUE(IsLocalBufUrl(QStringLiteral("localbuf://MSG.C.20261214/")));
    // The scheme is matched by exact case.
    EXPECT_FALSE(IsLocalBufUrl(QStringLiteral("LOCALBUF://MSG.C.20261214/")));
}

TEST_F(LocalStoreDataTest, SendingATextUploadsEachKeyOnceAndReplacesEveryOccurrence)
{
    const QString a = Store1(Msg, "AAAA");
    const QString b = Store1(Msg, "BB");
    struct TCase
    {
        const char *Name;
        QString Text;
        QString Expected;
        // Count is the number of different keys replaced in this call, while Uploads is the
        // running total, since one uploader serves all the cases.
        int Count;
        int Uploads;
    };
    // The order matters: the second case uploads the first key as 1.jpg, so the third reuses that
    // address and uploads only the second key, yet counts both.
    const TCase cases[] = {
        {"no key", QStringLiteral("plain [b]text[/b]"), QStringLiteral("plain [b]text[/b]"), 0, 0},
        {"one key twice", QStringLiteral("[attachments]%1 %1[/attachments]hi").arg(a),
         QStringLiteral("[attachments]https://files.example/1.jpg https://files.example/1.jpg[/attachments]hi"), 1, 1},
        {"uploaded already and a new one", QStringLiteral("%1|%2").arg(a, b),
         QStringLiteral("https://files.example/1.jpg|https://files.example/2.jpg"), 2, 2},
        {"an empty key names nothing", QStringLiteral("localbuf:/// x"), QStringLiteral("localbuf:/// x"), 0, 2},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QString text = c.Text, error;
        // Starts at -1 so that the cases expecting 0 prove the call sets the count itself.
        int count = -1;
        EXPECT_TRUE(Store.sendLocalBuffers(text, Msg, error, count)) << error.toStdString();
        EXPECT_EQ(text, c.Expected);
        EXPECT_EQ(count, c.Count);
        EXPECT_EQ(Uploader.Calls, c.Uploads);
    }
    ASSERT_EQ(Uploader.Sent.size(), 2u);
    EXPECT_EQ(Uploader.Sent[0], QByteArray("AAAA"));
    // The download cache holds each picture under its address.
    EXPECT_EQ(Int(QStringLiteral("SELECT C_SIZE FROM CACHE WHERE C_URL='https://files.example/1.jpg' AND C_RESULT=200")), 4);
    // Sizes are the byte lengths of the stored pictures: 4 for AAAA, 2 for BB.
    EXPECT_EQ(Int(QStringLiteral("SELECT C_SIZE FROM CACHE WHERE C_URL='https://files.example/2.jpg'")), 2);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM SEND_ATTACHMENTS WHERE SATT_RESPONSE_CODE=200")), 2);
}

TEST_F(LocalStoreDataTest, AKeyOfAnotherPlaceOrUnknownIsNeverResolvedAndAFailedUploadLeavesItsRow)
{
    const QString key = Store1(Msg);
    struct TCase
    {
        const char *Name;
        TAttachmentPlace Place;
        QString Key;
    };
    // The first two cases differ from the key's own place in a single field each, so both the
    // table and the target id must match.
    const TCase cases[] = {
        {"another target", {QStringLiteral("MSG"), 2, 1002}, key},
        {"another table", {QStringLiteral("BRD"), 2, 1001}, key},
        {"never stored here", Msg, QStringLiteral("localbuf://MSG.99.20260101/")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QString text = c.Key, error;
        int count = 0;
        EXPECT_FALSE(Store.sendLocalBuffers(text, c.Place, error, count));
        EXPECT_EQ(error, QStringLiteral("Локальный файл \"%1\" не найден").arg(c.Key));
        EXPECT_EQ(text, c.Key);
    }
    // The refusals come before any upload is tried.
    EXPECT_EQ(Uploader.Calls, 0);

    Uploader.Error = QStringLiteral("код ответа сервера 5");
    QString text = key, error;
    int count = 0;
    EXPECT_FALSE(Store.sendLocalBuffers(text, Msg, error, count));
    EXPECT_EQ(error, Uploader.Error);
    // The code stays 0 after the failure, so the picture is still there to be sent again.
    EXPECT_EQ(Int(QStringLiteral("SELECT SATT_RESPONSE_CODE FROM SEND_ATTACHMENTS")), 0);
    Uploader.Error.clear();
    // The same text goes in again: the failed call left the key in it, and the retry replaces it.
    EXPECT_TRUE(Store.sendLocalBuffers(text, Msg, error, count));
    EXPECT_EQ(text, QStringLiteral("https://files.example/2.jpg"));
}

TEST_F(LocalStoreDataTest, TheWaitingVariantChecksEvery1300msAndGivesUpAfter111s)
{
    struct TCase
    {
        const char *Name;
        // Steps are counted from 1, so 0 never matches.
        int UploadAtStep; // 0: never
        bool Result;
        int Steps;
    };
    // Checks come after the seventh step (1400 ms), then every seventh; the limit passes at
    // the 556th (111200 ms).
    const TCase cases[] = {{"uploaded soon", 3, true, 7}, {"uploaded late", 10, true, 14}, {"never", 0, false, 556}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // A new key for each case, as one uploaded by an earlier case would be resolved without
        // the wait under test.
        const QString key = Store1(Msg);
        QString text = QStringLiteral("see ") + key, error;
        int mod = 0, queued = 0, steps = 0;
        // The first callback announces the queued work once, whatever the outcome; the second runs
        // at each waiting step and here plays the part of the background upload.
        const bool result = Store.syncSendAllImagesWithProcessMessagesIn(
            text, Msg, error, mod, [&] { ++queued; },
            [&] {
                if (++steps == c.UploadAtStep)
                    Store.UploadQueuedLocalBufs();
            });
        EXPECT_EQ(result, c.Result);
        EXPECT_EQ(steps, c.Steps);
        EXPECT_EQ(queued, 1);
        if (c.Result) {
            EXPECT_TRUE(error.isEmpty());
            EXPECT_EQ(mod, 1);
            EXPECT_FALSE(text.contains(QStringLiteral("localbuf://")));
        } else {
            EXPECT_EQ(error, QStringLiteral("Истекло время ожидания отправки изображения. Попробуйте позднее"));
            EXPECT_EQ(text, QStringLiteral("see ") + key);
        }
    }
}

TEST_F(LocalStoreDataTest, AFailedInsertGivesNoKey)
{
    // Storing works first, so the failure below can only come from the dropped table.
    ASSERT_FALSE(Store1(Msg).isEmpty());
    // The table goes under the store's feet: the row cannot be written.
    ASSERT_TRUE(db.Bridge()->ExecuteSQL(QStringLiteral("DROP TABLE SEND_ATTACHMENTS")));
    QString error;
    EXPECT_TRUE(Store.StoreAttachment(Msg, "J", "P", error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}
