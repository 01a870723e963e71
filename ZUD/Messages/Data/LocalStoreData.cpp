/*
 * Keeps the pictures of a text as rows of SEND_ATTACHMENTS until they are uploaded, then puts
 * their server addresses into the text. StoreAttachment returns the local key the text carries.
 * sendLocalBuffers uploads the keys directly, while the waiting variant marks them queued, lets a
 * callback start the upload and polls the rows. The response code of a row is the state both ways
 * share. The attachment rows are reached only after init has succeeded for the current bridge, and
 * the database guard is taken for each access, not held during an upload.
 */
#include "ZUD/Messages/Data/LocalStoreData.h"

#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "platform/DateTime.h"

#include <QBuffer>
#include <QStringList>

namespace {

const QString &LocalBufPrefix()
{
    static const QString prefix = QStringLiteral("localbuf://"); // static: constant
    return prefix;
}

// 0, -1 and 200 are values of SATT_RESPONSE_CODE; -111 and -101 are only answers of
// GetLocalBufState and are not written to a row.
constexpr Integer kAttStored = 0;
constexpr Integer kAttQueued = -1;
constexpr Integer kAttUploaded = 200;
constexpr Integer kAttNoDatabase = -111;
constexpr Integer kAttNotFound = -101;
// Steps of the waiting variant, in ms.
constexpr int kAttWaitStepMs = 200;
// Steps are counted, not measured, and both limits are tested with ">": at 200 ms a step a check
// falls on every 7th step (1400), and the wait ends at the 556th (111200).
constexpr int kAttCheckEveryMs = 1300;
constexpr int kAttGiveUpMs = 111000;

void ReplaceLocalBufKey(QString &aText, const QString &aKey, const QString &aUrl)
{
    // Replaces every occurrence, so a picture used twice in a text takes one upload and counts
    // once.
    aText.replace(aKey, aUrl);
}

} // namespace

QString TAttachmentPlace::Tag() const
{
    // MSG, 9 and 1234 give "MSG.c9e1234.image.jpeg". UploadQueuedLocalBufs takes this form apart
    // and stored rows are compared with it, so a changed format would no longer match the rows
    // already written.
    return QStringLiteral("%1.c%2e%3.image.jpeg").arg(TableKey).arg(CatID).arg(ElID);
}

bool IsLocalBufUrl(const QString &aText)
{
    return aText.startsWith(LocalBufPrefix());
}

QStringList LocalBufKeysOf(const QString &aText)
{
    QStringList keys;
    const QString &prefix = LocalBufPrefix();
    for (qsizetype pos = aText.indexOf(prefix); pos >= 0; pos = aText.indexOf(prefix, pos + 1)) {
        const qsizetype end = aText.indexOf(QLatin1Char('/'), pos + prefix.size());
        // The prefix contains slashes itself, so when none follows this one, no further key can
        // follow either.
        if (end < 0)
            break;
        if (end == pos + prefix.size())
            continue; // an empty middle names nothing
        // The closing slash is part of the key, as in the stored one; without it the row would not
        // be found.
        const QString key = aText.mid(pos, end - pos + 1);
        if (!keys.contains(key))
            keys << key;
    }
    return keys;
}

TLocalStoreData::TLocalStoreData(TADOSimpleBridge *aBridge) : FBridge(aBridge) {}

void TLocalStoreData::SetBridge(TADOSimpleBridge *aBridge)
{
    // Another database has its own table and numbers, so init has to run again.
    if (aBridge != FBridge)
        FInited = false;
    FBridge = aBridge;
}

bool TLocalStoreData::init()
{
    if (FInited)
        return true;
    THistoryDBGuard guard;
    if (!TADOSimpleBridge::GetIsOpened(FBridge))
        return false;
    if (!FBridge->ColumnExist(QStringLiteral("SEND_ATTACHMENTS"), QStringLiteral("SATT_LOCAL_KEY_URL"))) {
        const QStringList script = {QStringLiteral(
            "CREATE TABLE SEND_ATTACHMENTS (SATT_LOCAL_KEY_URL VARCHAR(255) NOT NULL, SATT_SERVER_URL VARCHAR(255), "
            "SATT_PREVIEW LONGBINARY, SATT_CONTENT LONGBINARY, SATT_MIME_TYPE VARCHAR(255), SATT_PLACE_TABLE VARCHAR(255), "
            "SATT_PLACE_INCREMENT_ID INTEGER, SATT_PLACE_TAG TEXT, SATT_RESPONSE_CODE INTEGER, SATT_ERROR_TEXT VARCHAR(255), "
            "CONSTRAINT SEND_ATTACHMENTS_KEY PRIMARY KEY (SATT_LOCAL_KEY_URL));")};
        if (FBridge->ExecuteScript(script) < 0) {
            Log(QStringLiteral("FAILED TO CREATE TABLE SEND_ATTACHMENTS/") + FBridge->GetLastExErrorAsStr());
            return false;
        }
    }
    // An empty table counts as 1, so its first key carries 2.
    FMaxIncrementID = FBridge->ExecuteGetOneInt(
        QStringLiteral("SELECT COALESCE(MAX(SATT_PLACE_INCREMENT_ID), 1) FROM SEND_ATTACHMENTS"), 1);
    FInited = true;
    return true;
}

// Counts up first and leaves the number in FMaxIncrementID for the row. After 25 the next MSG key
// holds "MSG.1A." and the day.
QString TLocalStoreData::MakeLocalBufKey(const QString &aTableKey)
{
    ++FMaxIncrementID;
    return LocalBufPrefix() + aTableKey + QLatin1Char('.') + QString::number(FMaxIncrementID, 16).toUpper() +
           QLatin1Char('.') + FormatDateTime(QStringLiteral("yyyymmdd"), Now()) + QLatin1Char('/');
}

QString TLocalStoreData::StoreAttachment(const TAttachmentPlace &aPlace, const QByteArray &aJpeg,
                                         const QByteArray &aPreview, QString &aError)
{
    if (!init()) {
        aError = QStringLiteral("Ошибка инициализации");
        return {};
    }
    THistoryDBGuard guard;
    const QString key = MakeLocalBufKey(aPlace.TableKey);
    bool duplicate = false;
    // FMaxIncrementID still equals the number in the key. init later reads the maximum of this
    // column, so numbering goes on above it after a restart.
    const int rows = FBridge->ExecuteSQLC(
        QStringLiteral("INSERT INTO SEND_ATTACHMENTS (SATT_LOCAL_KEY_URL, SATT_SERVER_URL, SATT_PREVIEW, SATT_CONTENT, "
                       "SATT_MIME_TYPE, SATT_PLACE_TABLE, SATT_PLACE_INCREMENT_ID, SATT_PLACE_TAG, SATT_RESPONSE_CODE, "
                       "SATT_ERROR_TEXT) VALUES (?, '', ?, ?, 'image/jpeg', ?, ?, ?, 0, '')"),
        duplicate, {key, aPreview, aJpeg, aPlace.TableKey, FMaxIncrementID, aPlace.Tag()});
    // A key whose row is not there would stand in the text for nothing: the writer gets none.
    if (rows <= 0) {
        aError = QStringLiteral("Ошибка записи в базу");
        return {};
    }
    return key;
}

Integer TLocalStoreData::GetLocalBufState(const QString &aKey, const TAttachmentPlace &aPlace, QString &aServerUrl)
{
    if (!init())
        return kAttNoDatabase;
    THistoryDBGuard guard;
    try {
        TBridgeSelect sel(FBridge);
        sel.Execute(QStringLiteral("SELECT SATT_RESPONSE_CODE, SATT_SERVER_URL, SATT_PLACE_TAG FROM SEND_ATTACHMENTS "
                                   "WHERE SATT_LOCAL_KEY_URL=?"),
                    {aKey});
        // A row stored for another table or target is answered like a missing one, so its address
        // is not handed out.
        if (sel.Eof() || sel.FieldStr(2) != aPlace.Tag())
            return kAttNotFound;
        aServerUrl = sel.FieldStr(1);
        return sel.FieldInt(0);
    } catch (const std::exception &e) {
        Log(QStringLiteral("TLocalStoreData.GetLocalBufState: ") + QString::fromUtf8(e.what()));
        // A failed read counts as no database, which ends the waiting variant with an error; a key
        // not found only logs a warning there.
        return kAttNoDatabase;
    }
}

bool TLocalStoreData::UploadLocalBuf(const QString &aKey, const TAttachmentPlace &aPlace, QString &aServerUrl,
                                     QString &aError)
{
    if (!init()) {
        aError = QStringLiteral("Ошибка инициализации");
        return false;
    }
    QByteArray content;
    {
        THistoryDBGuard guard;
        TBridgeSelect sel(FBridge);
        sel.Execute(QStringLiteral("SELECT SATT_RESPONSE_CODE, SATT_SERVER_URL, SATT_PLACE_TAG, SATT_CONTENT FROM "
                                   "SEND_ATTACHMENTS WHERE SATT_LOCAL_KEY_URL=?"),
                    {aKey});
        if (sel.Eof() || sel.FieldStr(2) != aPlace.Tag()) {
            aError = QStringLiteral("Локальный файл \"") + aKey + QStringLiteral("\" не найден");
            return false;
        }
        // The address of an earlier upload serves again. A code of 200 without an http address
        // does not count, and the picture is uploaded anew.
        if (sel.FieldInt(0) == kAttUploaded && sel.FieldStr(1).startsWith(QLatin1String("http"))) {
            aServerUrl = sel.FieldStr(1);
            aError.clear();
            return true;
        }
        // The content is copied out so that the guard can go at the end of this block, before the
        // upload starts.
        QBuffer buffer(&content);
        buffer.open(QIODevice::WriteOnly);
        sel.SaveToStream(3, buffer);
    }
    if (!FUploader) {
        aError = QStringLiteral("Ошибка инициализации");
        return false;
    }
    QString url;
    // An error text is a failure even when Upload returns true. The row keeps its code, so a
    // queued key stays at -1 for the next UploadQueuedLocalBufs.
    if (!FUploader->Upload(content, url, aError) || !aError.isEmpty())
        return false;
    {
        THistoryDBGuard guard;
        bool duplicate = false;
        FBridge->ExecuteSQLC(QStringLiteral("UPDATE SEND_ATTACHMENTS SET SATT_RESPONSE_CODE=200, SATT_SERVER_URL=? WHERE "
                                            "SATT_LOCAL_KEY_URL=?"),
                             duplicate, {url, aKey});
    }
    doUploadDone(content, url);
    aServerUrl = url;
    return true;
}

void TLocalStoreData::UploadQueuedLocalBufs()
{
    if (!init())
        return;
    struct TQueued
    {
        QString Key, Tag;
    };
    // The rows are collected first and uploaded after the guard is gone, since UploadLocalBuf
    // takes the guard itself and changes the code this query selects by.
    std::vector<TQueued> queued;
    {
        THistoryDBGuard guard;
        FBridge->ForEachRow(QStringLiteral("SELECT SATT_LOCAL_KEY_URL, SATT_PLACE_TABLE, SATT_PLACE_TAG FROM "
                                           "SEND_ATTACHMENTS WHERE SATT_RESPONSE_CODE=?"),
                            {kAttQueued}, [&](const TBridgeRow &aRow) {
                                queued.push_back({aRow.GetStrField(0), aRow.GetStrField(2)});
                                return true;
                            });
    }
    for (const TQueued &q : queued) {
        // Queued by the waiting variant for its own place: the row's tag is that place.
        TAttachmentPlace place;
        // In "MSG.c9e1234.image.jpeg" c is 3, e is 6 and end is 11, which gives MSG, 9 and 1234. A
        // tag without these marks is skipped and its row stays queued.
        const qsizetype c = q.Tag.indexOf(QLatin1String(".c"));
        const qsizetype e = q.Tag.indexOf(QLatin1Char('e'), c + 2);
        const qsizetype end = q.Tag.indexOf(QLatin1Char('.'), e + 1);
        if (c < 0 || e < 0 || end < 0)
            continue;
        place.TableKey = q.Tag.left(c);
        place.CatID = q.Tag.mid(c + 2, e - c - 2).toInt();
        place.ElID = q.Tag.mid(e + 1, end - e - 1).toInt();
        QString url, error;
        UploadLocalBuf(q.Key, place, url, error);
    }
}

bool TLocalStoreData::sendLocalBuffers(QString &aText, const TAttachmentPlace &aPlace, QString &aError, int &aCount)
{
    aCount = 0;
    // The keys are collected before the loop changes the text. A key with no row for this place
    // stops the sending here, whereas the waiting variant leaves it in the text and goes on.
    for (const QString &key : LocalBufKeysOf(aText)) {
        QString url;
        aError.clear();
        if (!UploadLocalBuf(key, aPlace, url, aError) || !aError.isEmpty())
            return false;
        ReplaceLocalBufKey(aText, key, url);
        ++aCount;
    }
    return true;
}

bool TLocalStoreData::ReplaceReadyLocalBufs(QString &aText, const TAttachmentPlace &aPlace, QString &aError,
                                            bool aFirstPass, int &aPending, int &aCount)
{
    // Pending keys are counted anew in each pass, while aCount adds up over the passes and starts
    // from the caller's value.
    aPending = 0;
    for (const QString &key : LocalBufKeysOf(aText)) {
        QString url;
        const Integer state = GetLocalBufState(key, aPlace, url);
        if (state == kAttUploaded) {
            ReplaceLocalBufKey(aText, key, url);
            ++aCount;
        } else if (state == kAttNoDatabase) {
            aError = QStringLiteral("внутренняя ошибка приложения");
            return false;
        } else if (state == kAttNotFound) {
            Log(QStringLiteral("WARN IMGATTACH: local buf not found: \"") + key + QLatin1Char('"'));
        } else if (aFirstPass || state == kAttQueued) {
            // The first pass queues whatever is not uploaded, an old error code included, so that
            // it gets another try. In later passes only -1 may wait: a row at 0 or 500 ends in the
            // error below.
            ++aPending;
            if (state != kAttQueued) {
                THistoryDBGuard guard;
                bool duplicate = false;
                FBridge->ExecuteSQLC(QStringLiteral("UPDATE SEND_ATTACHMENTS SET SATT_RESPONSE_CODE=? WHERE "
                                                    "SATT_LOCAL_KEY_URL=?"),
                                     duplicate, {kAttQueued, key});
            }
        } else {
            aError = QStringLiteral("Ошибка отправки изображение. Ошибка ") + QString::number(state);
            return false;
        }
    }
    return true;
}

bool TLocalStoreData::syncSendAllImagesWithProcessMessagesIn(QString &aText, const TAttachmentPlace &aPlace,
                                                             QString &aError, int &aModCount,
                                                             const std::function<void()> &aQueueUpload,
                                                             const std::function<void()> &aWaitStep)
{
    int pending = 0;
    bool result = ReplaceReadyLocalBufs(aText, aPlace, aError, true, pending, aModCount);
    if (!result)
        return false;
    // The first pass has already set the pending rows to -1, so an upload that looks for queued
    // rows finds them.
    if (pending > 0 && aQueueUpload)
        aQueueUpload();
    int sinceCheck = 0;
    int total = 0;
    while (pending > 0) {
        if (aWaitStep)
            aWaitStep();
        sinceCheck += kAttWaitStepMs;
        total += kAttWaitStepMs;
        // Passing the time limit forces a last check, so a picture uploaded since the previous one
        // still counts.
        if (sinceCheck > kAttCheckEveryMs || total > kAttGiveUpMs) {
            sinceCheck = 0;
            result = ReplaceReadyLocalBufs(aText, aPlace, aError, false, pending, aModCount);
            if (!result)
                return false;
        }
        if (total > kAttGiveUpMs && pending > 0) {
            aError = QStringLiteral("Истекло время ожидания отправки изображения. Попробуйте позднее");
            return false;
        }
    }
    return result;
}

void TLocalStoreData::doUploadDone(const QByteArray &aJpeg, const QString &aUrl)
{
    THistoryDBGuard guard;
    if (!TADOSimpleBridge::GetIsOpened(FBridge))
        return;
    // The picture is on the server by now, so a failed cache insert is only logged and the upload
    // still counts as done.
    try {
        const qint64 now = DateTimeToUnix(NowUTC());
        bool duplicate = false;
        FBridge->ExecuteSQLC(QStringLiteral("INSERT INTO CACHE (C_URL, C_CREATED, C_LASTUSED, C_LASTMOD, C_EXPIRES, "
                                            "C_WIDTH, C_HEIGHT, C_SIZE, C_RESULT, C_MIME, C_HEADER, C_CONTENT) VALUES "
                                            "(?, ?, ?, ?, 0, NULL, NULL, ?, 200, '', '', ?)"),
                             duplicate, {aUrl, now, now, now, qint64(aJpeg.size()), aJpeg});
    } catch (const std::exception &e) {
        Log(QStringLiteral("TLocalStoreData.doUploadDone().. failed ") + QString::fromUtf8(e.what()));
    }
}
