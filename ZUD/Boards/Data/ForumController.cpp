/*
 * Stores board notices in the local table FORUM_MESGLIST and keeps the board elements' rights and
 * unread counts in step with it. Bus messages on the controller's side start the subscription and
 * receipt jobs; the finished jobs, and the user's own sent ones, go to the receive thread, which
 * parses them and calls back into the controller's DB methods. Both sides share one bridge under
 * the history lock, taken before the counter's own lock. The thread exists only while a bridge is
 * open: a change of bridge stops it first and starts a new one for an open database.
 */
#include "ZUD/Boards/Data/ForumController.h"

#include "ZUD/Boards/Data/ForumReadingSynch.h"

#include "SDK/AppPaths.h"
#include "SDK/AppTime.h"
#include "SDK/Log.h"
#include "SDK/Presentity.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/UnitOnlineObj.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Boards/Data/BoardsDataServices.h"
#include "ZUD/Boards/Data/ForumSendLink.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UserSyncCarrier.h"

#include <QStringList>

#include <algorithm>
#include <map>
#include <unordered_set>
#include <utility>

namespace {

// Ids and dates go to the database as 64-bit values: a Cardinal keeps its sign there.
QVariant ForumValue(Cardinal aValue)
{
    // The widening starts from an unsigned type, so an id of 3000000000 is bound as 3000000000 and
    // not as a negative number.
    return QVariant(static_cast<qint64>(aValue));
}
QVariant ForumValue(Int64 aValue)
{
    return QVariant(static_cast<qint64>(aValue));
}
QVariant ForumValue(Integer aValue)
{
    return QVariant(static_cast<qint64>(aValue));
}

// The twenty placeholders are positional: the parameter list in DBInsertPosted must keep this
// column order. A column added here needs its value at the same place there, and kInsertNoticeOnce
// takes the change over by itself.
const QString kInsertNotice = QStringLiteral(
    "INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_DATE_MOD, MSG_TTL, MSG_STATUS, MSG_PRIORITY, "
    "MSG_FLAG_NEW, SENDER_ID, PARENT_SERID, PARENT_NUMID, MSG_SEBJECT, MSG_CONTENT, FORUM_ID, ROOT_SERID, ROOT_NUMID, "
    "INCREMENT_ID, OPERATION_INCREMENT_ID, FORUM_CAT_ID, WEB_MATERIAL_ID) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
// The same for a notice of the server: one already stored under its ids stays as it is.
const QString kInsertNoticeOnce = kInsertNotice + QStringLiteral(" ON CONFLICT (MSG_SERID, MSG_NUMID) DO NOTHING");

// Gives the number of rows changed, with a negative result turned into 0, so callers need one
// test, "> 0", for "something was changed". The bridge's duplicate flag is dropped: a caller
// cannot tell a duplicate from a statement that matched nothing.
int ForumExec(TADOSimpleBridge *aBridge, const QString &aSQL, const TSQLParams &aParams)
{
    bool duplicate = false;
    const int n = aBridge->ExecuteSQLC(aSQL, duplicate, aParams);
    return n > 0 ? n : 0;
}

// Line breaks are not blanks here. StripSubjectFromContent relies on that to remove a single break
// itself.
bool IsForumBlank(QChar aChar)
{
    return aChar == QLatin1Char(' ') || aChar == QLatin1Char('\t');
}

void ForumTrimLeadingBlanks(QString &aText)
{
    qsizetype i = 0;
    while (i < aText.size() && IsForumBlank(aText.at(i)))
        ++i;
    aText.remove(0, i);
}

} // namespace

// ---------------------------------------------------------------- rules

Integer ForumAccessLevel(Integer aLevelRights, bool aMember)
{
    // The result is 1, 0 or -1, and IsForumReadable takes 0 and above as readable. Above 20
    // everyone gets 1; at 20 a member gets 1 and others 0; from 10 to 19 a member gets 1 and
    // others -1; below 10 a member gets 0 and others -1. The tests run from the highest level
    // down, so their order matters.
    if (aLevelRights > 20)
        return 1;
    if (aLevelRights == 20)
        return aMember ? 1 : 0;
    if (aLevelRights >= 10)
        return aMember ? 1 : -1;
    return aMember ? 0 : -1;
}

// A text that is not a whole number, the empty one included, counts as 30, which ForumAccessLevel
// turns into 1 for members and others alike. Outer blanks do not matter: " 20 " is 20.
Integer ForumLevelRights(const QString &aText)
{
    bool ok = false;
    const int level = aText.trimmed().toInt(&ok);
    return ok ? level : 30;
}

// Removes the subject from the head of the content when the text repeats it. With the subject
// "Meeting" and the content "Meeting \r\n  At ten" the rest is " \r\n  At ten"; the blanks, one
// line break and the blanks after it go, and "At ten" stays.
void StripSubjectFromContent(QString &aSubject, QString &aContent)
{
    // A subject of blanks becomes empty and the content stays untouched. Without this exit an
    // empty prefix would match any content, and its first line break would be lost.
    if (aSubject.trimmed().isEmpty()) {
        aSubject.clear();
        return;
    }
    // Both arguments lose their leading blanks even when the content turns out not to start with
    // the subject.
    ForumTrimLeadingBlanks(aSubject);
    ForumTrimLeadingBlanks(aContent);
    if (!aContent.startsWith(aSubject))
        return;
    QString rest = aContent.mid(aSubject.size());
    // One break at most goes, with the blanks around it: "A\n\nB" under the subject "A" becomes
    // "\nB", so an empty line the author left stays.
    ForumTrimLeadingBlanks(rest);
    if (rest.startsWith(QLatin1String("\r\n")))
        rest.remove(0, 2);
    else if (rest.startsWith(QLatin1Char('\n')) || rest.startsWith(QLatin1Char('\r')))
        rest.remove(0, 1);
    ForumTrimLeadingBlanks(rest);
    aContent = rest;
}

// ---------------------------------------------------------------- the controller's life

TForumController *AcquireForumController()
{
    // Counts a reference, so it is to be paired with ReleaseForumController. It goes through
    // Required() and not Current(): the set of services is expected to exist here.
    return TBoardsDataServices::Required().Forums.Acquire();
}

void ReleaseForumController()
{
    // A release that comes after the set has ended does nothing; the set frees the controller
    // itself, whatever the count.
    if (TBoardsDataServices *set = TBoardsDataServices::Current())
        set->Forums.Release();
}

namespace {

// The notice editor's side of the controller.
class TForumNoticeEditorLink final : public TNoticeBoardLink
{
public:
    // Forwards the editor's requests to the controller. The pointer is not owned: the controller
    // owns this link and unregisters it in its destructor.
    explicit TForumNoticeEditorLink(TForumController *aOwner) : FOwner(aOwner) {}
    TForumElement *ReadNotice(Cardinal aSerID, Cardinal aNumID, TFVBRec &aRec) override
    {
        return FOwner->DBReadNotice(aSerID, aNumID, aRec);
    }
    bool GetFullMsg(Cardinal aSerID, Cardinal aNumID, QString &aSubject, QString &aContent) override
    {
        return FOwner->DBGetFullMsg(aSerID, aNumID, aSubject, aContent);
    }
    bool SendNotice(const TNoticeDraft &aDraft, const TNoticeSentEvent &aOnDone, QString &aError) override
    {
        return FOwner->SendNotice(aDraft, aOnDone, aError);
    }

private:
    TForumController *FOwner;
};

} // namespace

// Gives the controller without counting a reference, or null when there is no set. The caller must
// not keep the pointer beyond the life of a counted one.
TForumController *ForumController()
{
    TBoardsDataServices *set = TBoardsDataServices::Current();
    return set ? set->Forums.Get() : nullptr;
}

TForumController::TForumController(TComponent *aOwner)
    : TBaseSendKytScrObject(aOwner), FKytEvents(std::make_unique<TKYTEvents>(nullptr))
{
    // Set before anything else, since the next statement already calls it. It is a replaceable
    // function, and DBGetMaxTime reads the time through it as well.
    Clock = [] { return GetUTCUnixNow(); };
    // The limit is the controller's own: a first receipt after a long absence would
    // otherwise bring two years of notices in as unread.
    FNewNoticeLimit = Clock() - FORUM_NEW_NOTICE_SPAN;
    FKytEvents->SetOnKYTMessage([this](TComponent *aSender, TMessage &aMsg) { OnKYTMessage(aSender, aMsg); });
    // The notices written here leave through the sending road's notice pass.
    FSendLink = std::make_unique<TForumSendLink>(this);
    // ReadingSynch is a plain pointer to the object FReadingSynch owns. Users test it for null, so
    // both have to be changed together.
    FReadingSynch = std::make_unique<TForumBoardReadingSynch>(this);
    ReadingSynch = FReadingSynch.get();
    // Without the catalogue services there is nothing to register the link with; the destructor
    // makes the same test before it takes the link out.
    if (TCatalogServices::Current())
        RegisterSendPassLink(spNotices, FSendLink.get());
    FNoticeLink = std::make_unique<TForumNoticeEditorLink>(this);
    RegisterNoticeBoardLink(FNoticeLink.get());
}

TForumController::~TForumController()
{
    // The plain pointer is cleared before its object is freed, so that code reached in between
    // finds null and not a dead object.
    ReadingSynch = nullptr;
    FReadingSynch.reset();
    // The link is taken out only while it is still this controller's own; one registered later by
    // somebody else stays.
    if (TCatalogServices::Current() && SendPassLink(spNotices) == FSendLink.get())
        RegisterSendPassLink(spNotices, nullptr);
    UnregisterNoticeBoardLink(FNoticeLink.get());
    // The bus goes before the thread is stopped: a message handled in between could still start a
    // session or touch the bridge.
    FKytEvents.reset();
    try {
        // Frees the thread, which waits for its end, while the members its batch uses are still
        // alive. An exception must not leave a destructor, as that would end the program, so it is
        // logged here.
        StopThread();
    } catch (...) {
        LogException(QStringLiteral("TForumController.Destroy"), std::current_exception());
    }
    // The completion callback of SendNotice tests this lifetime and leaves the controller alone
    // once it is closed.
    FLifetime.Close();
    FMsgIDStorage.SetBridge(nullptr);
}

bool TForumController::IsOpen() const
{
    return TADOSimpleBridge::GetIsOpened(FBridge);
}

void TForumController::StopThread()
{
    if (!FThread)
        return;
    // Freeing the thread blocks: its destructor waits for the running batch, so after the reset
    // nothing of it uses the bridge any more.
    FThread->TerminateNew();
    FThread.reset();
}

// Changes the database: stops the old thread, swaps the bridge, then starts a new thread if the
// new one is open. Null or a closed bridge leaves the controller without a thread, and jobs that
// arrive then are not taken.
void TForumController::SetBridge(TADOSimpleBridge *aBridge)
{
    // The same bridge is passed over when its thread already runs or when it is not open. A known
    // bridge that has been opened since the last call goes through, and gets its thread now.
    if (aBridge == FBridge && (FThread || !TADOSimpleBridge::GetIsOpened(aBridge)))
        return;
    Log(QStringLiteral("TForumController.SetBridge before FreeAndNil(FThread)"));
    // Must happen before the history lock is taken below. A running batch needs that lock, so
    // waiting for the thread while holding it could block both for good.
    StopThread();
    Log(QStringLiteral("TForumController.SetBridge after FreeAndNil(FThread)"));
    {
        THistoryDBGuard guard;
        FBridge = aBridge;
        {
            std::lock_guard<std::mutex> l(FLockGetIncrementID);
            // Zero means "not read yet": the next number is worked out from the maxima of the new
            // database instead of going on from the old one's.
            FCurrentIncrementalID = 0;
        }
        FMsgIDStorage.SetBridge(IsOpen() ? aBridge : nullptr);
    }
    if (IsOpen()) {
        FThread = std::make_unique<TForumThread>(this);
        FThread->Start();
        // Read marks left from an earlier run go out a while after the database opened.
        if (ReadingSynch)
            ReadingSynch->Changed();
    }
    // Runs for a closed bridge too. The rights come from the catalogue, not from the database.
    UpdatePermissionsForForums();
}

// ---------------------------------------------------------------- the store

Cardinal TForumController::getNextIncrementalID()
{
    // The history lock first, as every writer takes it: a batch of the receive thread holds
    // it, so the counter never waits for the database inside its own lock.
    THistoryDBGuard guard;
    // A plain mutex, which must not be held by a caller of this method. The history guard above
    // may already be held, as it is in DBInsertPosted, and is then taken a second time by the same
    // thread.
    std::lock_guard<std::mutex> l(FLockGetIncrementID);
    if (!IsOpen())
        return 0;
    // The first call after a change of database reads the larger of the two columns' maxima. With
    // 120 as the highest operation number and 97 as the highest INCREMENT_ID, the counter starts
    // at 120 and the call returns 121; on an empty table it returns 1.
    if (FCurrentIncrementalID == 0) {
        const int op = FBridge->ExecuteGetOneInt(QStringLiteral("SELECT MAX(OPERATION_INCREMENT_ID) FROM FORUM_MESGLIST"), 0);
        const int inc = FBridge->ExecuteGetOneInt(QStringLiteral("SELECT MAX(INCREMENT_ID) FROM FORUM_MESGLIST"), 0);
        FCurrentIncrementalID = static_cast<Cardinal>(std::max({op, inc, 0}));
    }
    return ++FCurrentIncrementalID;
}

// Inserts a notice of either kind. One without ids (0:0) is a local one: it gets its number from
// the counter and the posted status. One with the server's ids is stored live, and an existing row
// under those ids wins over it. False covers a row already there, a closed database and a failed
// statement alike.
bool TForumController::DBInsertPosted(const TForumNoticeRow &aRow)
{
    try {
        THistoryDBGuard guard;
        if (!IsOpen())
            return false;
        const bool local = aRow.SerID == 0 && aRow.NumID == 0;
        const Cardinal v = getNextIncrementalID();
        // INCREMENT_ID is the notice's lasting number, OPERATION_INCREMENT_ID moves with each
        // write. With the counter at 41, a local notice is stored as 0:42 with 42 in both columns.
        // A new version that brings the number 17 along keeps 17, and only its operation number
        // becomes 42.
        const Cardinal inc = aRow.IncrementID != 0 ? aRow.IncrementID : v;
        const Cardinal num = local ? inc : aRow.NumID;
        // A notice that names no root starts a topic and is stored as its own root, so a query by
        // root finds it together with its replies. For a local one the root is 0 and the number
        // just given.
        const bool ownRoot = aRow.RootSerID == 0 && aRow.RootNumID == 0;
        // A notice is offered again when everything newer than the newest one stored is asked
        // for (it is that one): found by its key, it inserts nothing, and that is no failure.
        const bool inserted =
            ForumExec(FBridge, local ? kInsertNotice : kInsertNoticeOnce,
                      {ForumValue(aRow.SerID), ForumValue(num), ForumValue(aRow.DateBeg), ForumValue(aRow.DateMod),
                       ForumValue(aRow.TTL), ForumValue(local ? FORUM_STATUS_POSTED : FORUM_STATUS_LIVE),
                       ForumValue(aRow.Priority), ForumValue(aRow.FlagNew), ForumValue(aRow.SenderID),
                       ForumValue(aRow.ParentSerID), ForumValue(aRow.ParentNumID), aRow.Subject, aRow.Content,
                       ForumValue(aRow.ForumID), ForumValue(ownRoot ? aRow.SerID : aRow.RootSerID),
                       ForumValue(ownRoot ? num : aRow.RootNumID), ForumValue(inc), ForumValue(v),
                       ForumValue(aRow.ForumCatID), ForumValue(aRow.WebMaterialID)}) > 0;
        if (!inserted) {
            // The value goes back for the next row, unless another was taken since.
            std::lock_guard<std::mutex> l(FLockGetIncrementID);
            // If v is 42 and the counter still stands at 42, it goes back to 41 and the next row
            // gets 42 again. If another caller has taken 43 meanwhile, stepping back would hand
            // out 43 twice, so the gap stays.
            if (FCurrentIncrementalID == v)
                --FCurrentIncrementalID;
        }
        return inserted;
    } catch (const std::exception &e) {
        Log(QStringLiteral("TForumController.DBInsertPosted: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Turns the user's own material, stored locally under server id 0 with the material's id as its
// number, into the server's notice. Material 900 sits at 0:900; when it arrives as 5:7001, that
// row gets the ids 5:7001 and the live status. Its INCREMENT_ID stays. False, with nothing
// changed, when there is no such row, and ProcessNotice then tries its other ways.
bool TForumController::DBUpdateOwnWebMaterial(const TForumNoticeRow &aRow)
{
    // Without ids from the server the row would just stay under server id 0, so such a call is
    // refused.
    if (aRow.SerID == 0 && aRow.NumID == 0)
        return false;
    try {
        THistoryDBGuard guard;
        if (!IsOpen())
            return false;
        // A number given with the row is taken as the operation number; otherwise a fresh one is
        // drawn.
        const Cardinal v = aRow.IncrementID != 0 ? aRow.IncrementID : getNextIncrementalID();
        const bool ownRoot = aRow.RootSerID == 0 && aRow.RootNumID == 0;
        return ForumExec(FBridge,
                         QStringLiteral(
                             "UPDATE FORUM_MESGLIST SET MSG_SERID=?, MSG_NUMID=?, MSG_DATE_BEG=?, MSG_DATE_MOD=?, MSG_TTL=?, "
                             "MSG_STATUS=?, MSG_PRIORITY=?, MSG_FLAG_NEW=?, SENDER_ID=?, PARENT_SERID=?, PARENT_NUMID=?, "
                             "MSG_SEBJECT=?, MSG_CONTENT=?, FORUM_ID=?, ROOT_SERID=?, ROOT_NUMID=?, OPERATION_INCREMENT_ID=?, "
                             "FORUM_CAT_ID=? WHERE MSG_SERID=0 AND MSG_NUMID=? AND WEB_MATERIAL_ID=?"),
                         {ForumValue(aRow.SerID), ForumValue(aRow.NumID), ForumValue(aRow.DateBeg), ForumValue(aRow.DateMod),
                          ForumValue(aRow.TTL), ForumValue(FORUM_STATUS_LIVE), ForumValue(aRow.Priority),
                          ForumValue(aRow.FlagNew), ForumValue(aRow.SenderID), ForumValue(aRow.ParentSerID),
                          ForumValue(aRow.ParentNumID), aRow.Subject, aRow.Content, ForumValue(aRow.ForumID),
                          ForumValue(ownRoot ? aRow.SerID : aRow.RootSerID), ForumValue(ownRoot ? aRow.NumID : aRow.RootNumID),
                          ForumValue(v), ForumValue(aRow.ForumCatID), ForumValue(aRow.WebMaterialID),
                          ForumValue(aRow.WebMaterialID)}) > 0;
    } catch (const std::exception &e) {
        Log(QStringLiteral("TForumController.DBUpdateOwnWebMaterial: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Updates the row found by its material id alone, whatever ids it has. The start date, the unread
// flag, the parent and the root are left as stored, so an updated material does not turn unread
// again or move within its topic. False tells ProcessNotice that no row has the material yet.
bool TForumController::DBUpdateByWebMaterial(const TForumNoticeRow &aRow)
{
    if (aRow.SerID == 0 && aRow.NumID == 0)
        return false;
    try {
        THistoryDBGuard guard;
        if (!IsOpen())
            return false;
        const Cardinal v = aRow.IncrementID != 0 ? aRow.IncrementID : getNextIncrementalID();
        return ForumExec(FBridge,
                         QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_SERID=?, MSG_NUMID=?, MSG_DATE_MOD=?, MSG_TTL=?, "
                                        "MSG_STATUS=?, MSG_PRIORITY=?, SENDER_ID=?, MSG_SEBJECT=?, MSG_CONTENT=?, FORUM_ID=?, "
                                        "OPERATION_INCREMENT_ID=?, FORUM_CAT_ID=? WHERE WEB_MATERIAL_ID=?"),
                         {ForumValue(aRow.SerID), ForumValue(aRow.NumID), ForumValue(aRow.DateMod), ForumValue(aRow.TTL),
                          ForumValue(FORUM_STATUS_LIVE), ForumValue(aRow.Priority), ForumValue(aRow.SenderID), aRow.Subject,
                          aRow.Content, ForumValue(aRow.ForumID), ForumValue(v), ForumValue(aRow.ForumCatID),
                          ForumValue(aRow.WebMaterialID)}) > 0;
    } catch (const std::exception &e) {
        Log(QStringLiteral("TForumController.DBUpdateByWebMaterial: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Rewrites the row with the given ids in place and makes it live. Here INCREMENT_ID is written
// exactly as the row carries it, so the caller must copy the stored number first; a 0 would be
// stored as 0. The board's category and the material id are not touched.
bool TForumController::DBUpdateModified(const TForumNoticeRow &aRow)
{
    try {
        THistoryDBGuard guard;
        if (!IsOpen())
            return false;
        const bool ownRoot = aRow.RootSerID == 0 && aRow.RootNumID == 0;
        return ForumExec(FBridge,
                         QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_DATE_BEG=?, MSG_DATE_MOD=?, MSG_TTL=?, MSG_STATUS=?, "
                                        "MSG_PRIORITY=?, MSG_FLAG_NEW=?, SENDER_ID=?, PARENT_SERID=?, PARENT_NUMID=?, "
                                        "MSG_SEBJECT=?, MSG_CONTENT=?, FORUM_ID=?, ROOT_SERID=?, ROOT_NUMID=?, INCREMENT_ID=?, "
                                        "OPERATION_INCREMENT_ID=? WHERE MSG_SERID=? AND MSG_NUMID=?"),
                         {ForumValue(aRow.DateBeg), ForumValue(aRow.DateMod), ForumValue(aRow.TTL),
                          ForumValue(FORUM_STATUS_LIVE), ForumValue(aRow.Priority), ForumValue(aRow.FlagNew),
                          ForumValue(aRow.SenderID), ForumValue(aRow.ParentSerID), ForumValue(aRow.ParentNumID),
                          aRow.Subject, aRow.Content, ForumValue(aRow.ForumID),
                          ForumValue(ownRoot ? aRow.SerID : aRow.RootSerID), ForumValue(ownRoot ? aRow.NumID : aRow.RootNumID),
                          ForumValue(aRow.IncrementID), ForumValue(getNextIncrementalID()), ForumValue(aRow.SerID),
                          ForumValue(aRow.NumID)}) > 0;
    } catch (const std::exception &e) {
        Log(QStringLiteral("TForumController.DBUpdateModified: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Files an earlier version in FORUM_EDITEDMESG. The versions of one notice share its INCREMENT_ID.
// If notice 5:100 with the number 17 becomes 5:120 and then 5:150, the rows are 100 to 120 and 120
// to 150, and after the second call both have 5:150 as their current ids. That lets
// DBGetNoticeHistory reach the present version from any step.
bool TForumController::DBInsertEditHistory(Cardinal aIncrementID, Cardinal aSerID, Cardinal aNumID, Cardinal aNewSerID,
                                           Cardinal aNewNumID, Cardinal aSenderID, Int64 aDate, const QString &aSubject,
                                           const QString &aText)
{
    try {
        THistoryDBGuard guard;
        if (!IsOpen())
            return false;
        if (ForumExec(FBridge,
                      QStringLiteral("INSERT INTO FORUM_EDITEDMESG (INCREMENT_ID, MSG_SERID, MSG_NUMID, MSG_NEWSERID, "
                                     "MSG_NEWNUMID, MSG_CURRSERID, MSG_CURRNUMID, SENDER_ID, MSG_DATE, MSG_SUBJ, MSG_TEXT) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                      {ForumValue(aIncrementID), ForumValue(aSerID), ForumValue(aNumID), ForumValue(aNewSerID),
                       ForumValue(aNewNumID), ForumValue(aNewSerID), ForumValue(aNewNumID), ForumValue(aSenderID),
                       ForumValue(aDate), aSubject, aText}) <= 0)
            return false;
        // Every earlier version points at the one that is current now.
        ForumExec(FBridge, QStringLiteral("UPDATE FORUM_EDITEDMESG SET MSG_CURRSERID=?, MSG_CURRNUMID=? WHERE INCREMENT_ID=?"),
                  {ForumValue(aNewSerID), ForumValue(aNewNumID), ForumValue(aIncrementID)});
        return true;
    } catch (const std::exception &e) {
        Log(QStringLiteral("TForumController.DBInsertEditHistory: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Keeps the row as an empty one with the deleted status instead of removing it. When the server
// offers the same notice again, the insert meets that key and does nothing, so a deleted notice
// does not come back that way.
bool TForumController::DBDeleteMessage(Cardinal aSerID, Cardinal aNumID, Int64 aDate)
{
    try {
        THistoryDBGuard guard;
        if (!IsOpen())
            return false;
        // Only a live row: a deletion met twice, or one of a notice not stored, changes nothing.
        if (ForumExec(FBridge,
                      QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_FLAG_NEW=0, MSG_STATUS=?, MSG_SEBJECT='', MSG_CONTENT='', "
                                     "MSG_DATE_MOD=?, OPERATION_INCREMENT_ID=? WHERE MSG_SERID=? AND MSG_NUMID=? AND MSG_STATUS=?"),
                      {ForumValue(FORUM_STATUS_DELETED), ForumValue(aDate), ForumValue(getNextIncrementalID()),
                       ForumValue(aSerID), ForumValue(aNumID), ForumValue(FORUM_STATUS_LIVE)}) <= 0)
            return false;
        // A read mark still waiting for this notice is dropped with it, as there is nothing left
        // to mark.
        ForumExec(FBridge, QStringLiteral("DELETE FROM FORUM_READ_I WHERE FRI_SERID=? AND FRI_NUMID=?"),
                  {ForumValue(aSerID), ForumValue(aNumID)});
        return true;
    } catch (const std::exception &e) {
        Log(QStringLiteral("TForumController.DBDeleteMessage: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Really removes the row, unlike DBDeleteMessage. ReplaceEditedNotice uses it for the old version,
// whose text is by then in the edit history; DBWasReplaced keeps that version from being stored
// again.
bool TForumController::DBRemoveMessage(Cardinal aSerID, Cardinal aNumID)
{
    try {
        THistoryDBGuard guard;
        if (!IsOpen())
            return false;
        if (ForumExec(FBridge, QStringLiteral("DELETE FROM FORUM_MESGLIST WHERE MSG_SERID=? AND MSG_NUMID=?"),
                      {ForumValue(aSerID), ForumValue(aNumID)}) <= 0)
            return false;
        ForumExec(FBridge, QStringLiteral("DELETE FROM FORUM_READ_I WHERE FRI_SERID=? AND FRI_NUMID=?"),
                  {ForumValue(aSerID), ForumValue(aNumID)});
        return true;
    } catch (const std::exception &e) {
        Log(QStringLiteral("TForumController.DBRemoveMessage: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// True when a mark was waiting and has been taken away. ProcessNotice reads this answer as "the
// user has read it elsewhere", so asking also consumes the mark.
bool TForumController::DBDelAlreadyReaded(Cardinal aSerID, Cardinal aNumID)
{
    try {
        THistoryDBGuard guard;
        return IsOpen() && ForumExec(FBridge, QStringLiteral("DELETE FROM FORUM_READ_I WHERE FRI_SERID=? AND FRI_NUMID=?"),
                                     {ForumValue(aSerID), ForumValue(aNumID)}) > 0;
    } catch (const std::exception &e) {
        Log(QStringLiteral("TForumController.DBDelAlreadyReaded: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Keeps a read mark for a notice that is not stored yet. The statement names no columns, so the
// order of the values rests on the layout of FORUM_READ_I, and a change of that table has to be
// followed here.
bool TForumController::DBInsertReadingSyncInfo(Cardinal aSerID, Cardinal aNumID, Integer aStatus, Int64 aDate)
{
    try {
        THistoryDBGuard guard;
        return IsOpen() && ForumExec(FBridge, QStringLiteral("INSERT INTO FORUM_READ_I VALUES(?, ?, ?, ?)"),
                                     {ForumValue(aSerID), ForumValue(aNumID), ForumValue(aStatus), ForumValue(aDate)}) > 0;
    } catch (const std::exception &e) {
        Log(QStringLiteral("TForumController.DBInsertReadingSyncInfo: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// The number of rows matters to ProcessReadingSync: 0 means the notice is not here yet, and the
// mark is then kept for later.
int TForumController::DBUpdateFlagNew(Cardinal aSerID, Cardinal aNumID, Integer aFlag)
{
    try {
        THistoryDBGuard guard;
        return IsOpen() ? ForumExec(FBridge, QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_FLAG_NEW=? WHERE MSG_SERID=? AND MSG_NUMID=?"),
                                    {ForumValue(aFlag), ForumValue(aSerID), ForumValue(aNumID)})
                        : 0;
    } catch (const std::exception &e) {
        Log(QStringLiteral("TForumController.DBUpdateFlagNew: ") + QString::fromUtf8(e.what()));
        return 0;
    }
}

// Goes by the start date, not by the last change, so an old notice edited yesterday goes too. The
// comparison is strict: a notice dated exactly aTime stays. The rows are removed outright, without
// a deleted row left behind.
int TForumController::DBDeleteOlderThan(Integer aForumID, Int64 aTime)
{
    try {
        THistoryDBGuard guard;
        return IsOpen() ? ForumExec(FBridge, QStringLiteral("DELETE FROM FORUM_MESGLIST WHERE FORUM_ID=? AND MSG_DATE_BEG < ?"),
                                    {ForumValue(aForumID), ForumValue(aTime)})
                        : 0;
    } catch (const std::exception &e) {
        Log(QStringLiteral("TForumController.DBDeleteOlderThan: ") + QString::fromUtf8(e.what()));
        return 0;
    }
}

// The result is emptied first, so a failed call leaves no values of an earlier lookup in it. A
// deleted notice is found as well; its status tells.
bool TForumController::DBGetStoredNotice(Cardinal aSerID, Cardinal aNumID, TForumStoredNotice &aNotice)
{
    aNotice = TForumStoredNotice();
    try {
        THistoryDBGuard guard;
        if (!IsOpen())
            return false;
        TBridgeSelect sel(FBridge);
        sel.Open(QStringLiteral("SELECT INCREMENT_ID, MSG_DATE_BEG, MSG_DATE_MOD, MSG_STATUS, SENDER_ID, MSG_SEBJECT, "
                                "MSG_CONTENT FROM FORUM_MESGLIST WHERE MSG_SERID=? AND MSG_NUMID=?"),
                 {ForumValue(aSerID), ForumValue(aNumID)});
        if (sel.Eof())
            return false;
        // The two dates are read as text and converted to 64 bits; a text that is no number gives
        // 0.
        aNotice.IncrementID = sel.FieldCrd(0);
        aNotice.DateBeg = sel.FieldStr(1).toLongLong();
        aNotice.DateMod = sel.FieldStr(2).toLongLong();
        aNotice.Status = sel.FieldInt(3);
        aNotice.SenderID = sel.FieldCrd(4);
        aNotice.Subject = sel.FieldStr(5);
        aNotice.Content = sel.FieldStr(6);
        return true;
    } catch (const std::exception &e) {
        Log(QStringLiteral("TForumController.DBGetStoredNotice: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Does nothing while the board is unknown or the windows have not set their callback. The count
// comes from the board element, so it is as fresh as the last UpdateUnreadCounts or whoever set
// it.
void TForumController::UpdateImportantInformer(Integer aForumID)
{
    const TForumElement *forum = GetForumElementById(aForumID);
    if (!forum || !UCBViews().ImportantInformer)
        return;
    // With one unread important notice that is open on the page the count drops to 0 and the
    // informer goes off; with two it drops to 1 and stays on.
    Integer unread = forum->CountOfImpNew();
    // The one being read on the classic page is read already as far as the tray goes.
    if (unread > 0 && FrameReadsImportant && FrameReadsImportant(aForumID))
        --unread;
    UCBViews().ImportantInformer(aForumID, unread > 0);
}

// Both ids are zeroed first, so after a false they hold no old values. The prefix matches in any
// letter case, and the rest goes through the cell-name parser, whose column and row serve as the
// two ids; both must be positive.
bool ParseBoardMsgLink(const QString &aUrl, Cardinal &aSerID, Cardinal &aNumID)
{
    static const QLatin1String kPrefix("about.boardmsg:");
    aSerID = aNumID = 0;
    if (!aUrl.startsWith(kPrefix, Qt::CaseInsensitive))
        return false;
    Integer column = 0;
    Integer row = 0;
    ParseCellName(aUrl.mid(kPrefix.size()).trimmed(), column, row);
    if (column <= 0 || row <= 0)
        return false;
    aSerID = static_cast<Cardinal>(column);
    aNumID = static_cast<Cardinal>(row);
    return true;
}

// Collects a notice's present version and its earlier ones, whichever version was asked for. For a
// notice that was not edited the ids stay as asked and the list of earlier ones is empty.
TNoticeHistory TForumController::DBGetNoticeHistory(Cardinal aSerID, Cardinal aNumID)
{
    TNoticeHistory h;
    h.AskedSerID = h.SerID = aSerID;
    h.AskedNumID = aNumID;
    h.NumID = aNumID;
    try {
        THistoryDBGuard guard;
        if (!IsOpen())
            return h;
        Cardinal increment = 0;
        bool edited = false;
        {
            TBridgeSelect sel(FBridge);
            // The ids may be on either side of a step, as the old or as the new version. One row
            // is enough, because the rows of one notice share the number and the current ids.
            sel.Open(QStringLiteral("SELECT INCREMENT_ID, MSG_CURRSERID, MSG_CURRNUMID FROM FORUM_EDITEDMESG WHERE "
                                    "(MSG_SERID=? AND MSG_NUMID=?) OR (MSG_NEWSERID=? AND MSG_NEWNUMID=?) LIMIT 1"),
                     {ForumValue(aSerID), ForumValue(aNumID), ForumValue(aSerID), ForumValue(aNumID)});
            if (!sel.Eof()) {
                edited = true;
                increment = sel.FieldCrd(0);
                h.SerID = sel.FieldCrd(1);
                h.NumID = sel.FieldCrd(2);
            }
        }
        if (edited) {
            TBridgeSelect sel(FBridge);
            // Oldest first. The shared number brings the steps of the whole chain, also those
            // before the version asked for.
            sel.Open(QStringLiteral("SELECT SENDER_ID, MSG_DATE, MSG_SUBJ, MSG_TEXT FROM FORUM_EDITEDMESG WHERE "
                                    "INCREMENT_ID=? ORDER BY MSG_DATE"),
                     {ForumValue(increment)});
            for (; !sel.Eof(); sel.MoveNext())
                h.Earlier.push_back({sel.FieldCrd(0), sel.FieldStr(1).toLongLong(), sel.FieldStr(2), sel.FieldStr(3)});
        }
    } catch (const std::exception &e) {
        Log(QStringLiteral("TForumController.DBGetNoticeHistory: ") + QString::fromUtf8(e.what()));
    }
    // Looked up even after a failure above, so the caller gets at least the present text. A
    // deleted notice counts as present too, with empty texts, since its row is kept.
    TForumStoredNotice n;
    if (DBGetStoredNotice(h.SerID, h.NumID, n)) {
        h.HasCurrent = true;
        h.Current = {n.SenderID, n.DateMod, n.Subject, n.Content};
    }
    return h;
}

// Both texts are written in any case: they are empty when the notice is not found.
bool TForumController::DBGetFullMsg(Cardinal aSerID, Cardinal aNumID, QString &aSubject, QString &aContent)
{
    TForumStoredNotice n;
    const bool found = DBGetStoredNotice(aSerID, aNumID, n);
    aSubject = n.Subject;
    aContent = n.Content;
    return found;
}

// Rows whose old and new ids are equal do not count, as nothing took the notice's place there.
// There is no catch here; within a batch ProcessItem catches what is thrown.
bool TForumController::DBWasReplaced(Cardinal aSerID, Cardinal aNumID)
{
    THistoryDBGuard guard;
    if (!IsOpen())
        return false;
    return FBridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM FORUM_EDITEDMESG WHERE MSG_SERID=? AND MSG_NUMID=? "
                                                    "AND (MSG_NEWSERID<>MSG_SERID OR MSG_NEWNUMID<>MSG_NUMID)"),
                                     0, {ForumValue(aSerID), ForumValue(aNumID)}) > 0;
}

// Zero means that no notice with the material is stored, and ProcessNotice then makes no
// comparison of authors.
Cardinal TForumController::DBGetWebMaterialAuthor(Integer aWebMaterialID)
{
    THistoryDBGuard guard;
    if (!IsOpen())
        return 0;
    return static_cast<Cardinal>(FBridge->ExecuteGetOneInt(
        QStringLiteral("SELECT SENDER_ID FROM FORUM_MESGLIST WHERE WEB_MATERIAL_ID=? LIMIT 1"), 0, {ForumValue(aWebMaterialID)}));
}

// Counts the live notices of a topic, the first one included, because DBInsertPosted stores it as
// its own root: a notice with three replies gives 4. A root of 0:0 names no topic.
int TForumController::DBGetCountInTopic(Cardinal aRootSerID, Cardinal aRootNumID)
{
    if (aRootSerID == 0 && aRootNumID == 0)
        return 0;
    THistoryDBGuard guard;
    if (!IsOpen())
        return 0;
    return FBridge->ExecuteGetOneInt(
        QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE ROOT_SERID=? AND ROOT_NUMID=? AND MSG_STATUS=?"), 0,
        {ForumValue(aRootSerID), ForumValue(aRootNumID), ForumValue(FORUM_STATUS_LIVE)});
}

// The moment to ask the server from, for one of two groups: the boards' own category, or all the
// others together. Any argument but FORUM_CATALOG_ID picks the second group, and DoNeedRecieve
// passes 0 for it.
Int64 TForumController::DBGetMaxTime(Integer aCatID)
{
    Int64 newest = 0;
    {
        THistoryDBGuard guard;
        if (!IsOpen())
            return 0;
        const QString sql = aCatID == FORUM_CATALOG_ID
                                ? QStringLiteral("SELECT MAX(MSG_DATE_BEG) FROM FORUM_MESGLIST WHERE FORUM_CAT_ID=? AND MSG_STATUS=?")
                                : QStringLiteral("SELECT MAX(MSG_DATE_BEG) FROM FORUM_MESGLIST WHERE FORUM_CAT_ID<>? AND MSG_STATUS=?");
        newest = FBridge->ExecuteGetOneStr(sql, QStringLiteral("0"), {ForumValue(FORUM_CATALOG_ID), ForumValue(FORUM_STATUS_LIVE)})
                     .toLongLong();
    }
    // A value of 10 or less is taken as "nothing stored", and the receipt then starts a fixed span
    // before now. A closed database has returned 0 earlier and does not come here.
    if (newest > 10)
        return newest;
    return Clock() - (aCatID == FORUM_CATALOG_ID ? FORUM_FIRST_RCV_SPAN_FORUMS : FORUM_FIRST_RCV_SPAN_OTHERS);
}

// Prepares a complete reload but leaves the notices in FORUM_MESGLIST alone. With the read marks'
// date at 0, the next subscription asks for marks from 1, which DoNeedSubscribe raises to its
// limit.
void TForumController::DeleteDBTraces()
{
    THistoryDBGuard guard;
    if (!IsOpen())
        return;
    ForumExec(FBridge, QStringLiteral("DELETE FROM INFOMSG WHERE IM_TYPE=103"), {});
    SetReadMarksDate(0);
}

// Changes nothing but the subject; the row's operation number stays as it was.
bool TForumController::UpdateSubject(Cardinal aSerID, Cardinal aNumID, const QString &aSubject)
{
    THistoryDBGuard guard;
    return IsOpen() && ForumExec(FBridge, QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_SEBJECT=? WHERE MSG_SERID=? AND MSG_NUMID=?"),
                                 {aSubject, ForumValue(aSerID), ForumValue(aNumID)}) > 0;
}

Cardinal TForumController::ReadMarksDate()
{
    THistoryDBGuard guard;
    return IsOpen() ? GetSystemDBDate(FORUM_READ_MARKS_DATE_ID, FBridge) : 0;
}

// A failure is logged and not raised. The stored date then stays behind, so the same marks are
// asked for once more.
void TForumController::SetReadMarksDate(Cardinal aDate)
{
    THistoryDBGuard guard;
    if (!IsOpen())
        return;
    try {
        SetSystemDBDate(FORUM_READ_MARKS_DATE_ID, aDate, FBridge);
    } catch (const std::exception &e) {
        Log(QStringLiteral("TForumController.SetReadMarksDate: ") + QString::fromUtf8(e.what()));
    }
}

// The set has a lock of its own, since the receive thread fills and consumes it while a change of
// user clears it.
void TForumController::AddOwnWebMaterial(Cardinal aID)
{
    std::lock_guard<std::mutex> l(FWebMaterialsLock);
    FOwnWebMaterials.insert(aID);
}

bool TForumController::TakeOwnWebMaterial(Cardinal aID)
{
    std::lock_guard<std::mutex> l(FWebMaterialsLock);
    // Test and removal are one step under the lock, so a material is claimed by one arrival and a
    // second one finds nothing.
    return FOwnWebMaterials.erase(aID) > 0;
}

void TForumController::ClearOwnWebMaterials()
{
    std::lock_guard<std::mutex> l(FWebMaterialsLock);
    FOwnWebMaterials.clear();
}

// ---------------------------------------------------------------- forums

TBaseCatalogClient *TForumController::CatalogClient() const
{
    // A client set on the controller wins over the one of the users' catalogue. Asking for that
    // catalogue can throw, and callers get null then, just as for a missing client.
    if (FCatalogClient)
        return FCatalogClient;
    try {
        TCatalogUsers *users = UsersCatalog();
        return users ? users->CatalogClient() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

TForumElement *TForumController::GetForumElementById(Integer aForumID) const
{
    TBaseCatalogClient *client = CatalogClient();
    return client ? dynamic_cast<TForumElement *>(client->GetElementByID(aForumID, FORUM_CATALOG_ID)) : nullptr;
}

Integer TForumController::GetForumAccessLevel(const TForumElement *aForum) const
{
    // A missing board gives the level without access, so callers need no test of their own.
    if (!aForum)
        return -1;
    bool member = false;
    TBaseCatalogClient *client = CatalogClient();
    TBaseCatalog *users = nullptr;
    try {
        users = UsersCatalog();
    } catch (...) {
        users = nullptr;
    }
    // The user is a member when one of his direct parents, in catalogue 1 or 10, has the board's
    // id. For board 57 a parent department 57 is enough; its own ancestors are not looked at. An
    // unknown user is no member.
    if (TBaseElement *me = users ? users->GetElementByID(static_cast<Integer>(FCurrentUserID.load())) : nullptr) {
        for (int i = 0; i < me->ParentsCount() && !member; ++i) {
            const TBaseElement *p = me->GetParentByIndex(i);
            member = p && (p->CatID() == 1 || p->CatID() == 10) && p->ElID() == aForum->ElID();
        }
    }
    (void)client;
    return ForumAccessLevel(ForumLevelRights(aForum->LevelRights()), member);
}

bool TForumController::IsForumReadable(const TBaseElement *aElement) const
{
    // Null and elements that are no boards give false. A board must be visible by its state and
    // also give the user a level of 0 or more.
    const auto *forum = dynamic_cast<const TForumElement *>(aElement);
    return forum && forum->IsVisibleByStates() && GetForumAccessLevel(forum) >= 0;
}

// The organisation a board belongs to: the organisation with the board's id, else the nearest
// organisation among the department with that id and its ancestors (depth first over the
// parents in order; each element visited once). Nil when there is none.
static TBaseElement *ForumOrganisation(TBaseCatalogClient *aClient, Integer aForumID)
{
    if (TBaseCatalog *orgs = aClient->GetCatalogByID(1))
        if (TBaseElement *org = orgs->GetElementByID(aForumID))
            return org;
    TBaseCatalog *sections = aClient->GetCatalogByID(10);
    TBaseElement *section = sections ? sections->GetElementByID(aForumID) : nullptr;
    std::vector<TBaseElement *> stack;
    std::unordered_set<TBaseElement *> seen;
    if (section)
        stack.push_back(section);
    while (!stack.empty()) {
        TBaseElement *e = stack.back();
        stack.pop_back();
        // Departments can share ancestors, and a circle among parents would keep the loop going
        // for ever; an element met before is skipped.
        if (!seen.insert(e).second)
            continue;
        if (dynamic_cast<TOrgElement *>(e))
            return e;
        // Pushed from the last parent to the first, because the stack gives back the last one
        // pushed: the first parent is looked at first.
        for (int i = e->ParentsCount() - 1; i >= 0; --i)
            if (TBaseElement *p = e->GetParentByIndex(i))
                stack.push_back(p);
    }
    return nullptr;
}

// Stores each board's readability and organisation key in its element. They are copies, so this
// has to run again after a change of user, rights or catalogue; OnKYTMessage and SetBridge see to
// that.
void TForumController::UpdatePermissionsForForums()
{
    TBaseCatalogClient *client = CatalogClient();
    TBaseCatalog *forums = client ? client->GetCatalogByID(FORUM_CATALOG_ID) : nullptr;
    if (forums) {
        for (int i = 0; i < forums->CountElements(); ++i) {
            auto *forum = dynamic_cast<TForumElement *>(forums->ElementAt(i));
            if (!forum)
                continue;
            forum->SetIsPermited(IsForumReadable(forum));
            const TBaseElement *org = ForumOrganisation(client, forum->ElID());
            // A board of no organisation keeps the empty key, unless the signed-in
            // organisation is one: the organisation of a one-organisation build is a
            // community, and a notice keyed with a community's key reads as that
            // community's own.
            TGUID key = org ? MakeElementGUID(org->ElID(), org->CatID()) : MakeElementGUID(0, 0);
            if (IsEmptyGUID(key)) {
                // The user's own key is taken over only if it can be split into ids and belongs to
                // catalogue 1; in other cases the board keeps the empty key.
                Integer orgID = 0, orgCat = 0;
                if (ElementGUIDToIDs(CurrentUserGUID(), orgID, orgCat) && orgCat == 1)
                    key = CurrentUserGUID();
            }
            forum->SetOrgGuid(key);
        }
    }
    // The boards the user may read are among what he follows.
    if (TSDKServices::Current())
        GetPresentity()->reloadOldForums();
}

// The tag's name for board 57 is "57_notifyaboutnew". UpdateActualForumList looks the user's
// choice up under it, so tags stored before would not be found if the form changed.
QString ForumSubscriptionTag(Integer aForumID)
{
    return QString::number(aForumID) + QStringLiteral("_notifyaboutnew");
}

void TForumController::UpdateActualForumList()
{
    TBaseCatalogClient *client = CatalogClient();
    TBaseCatalog *forums = client ? client->GetCatalogByID(FORUM_CATALOG_ID) : nullptr;
    TOnlineObjContainer *objects = GetOnlineObjContainer();
    TOnlineObjInfo *subscription = objects ? objects->GetObjByID(kForumSubscriptionObjID) : nullptr;
    // The subscription object may not be there yet. OnKYTMessage calls this again when that object
    // is loaded or changed.
    if (!forums || !subscription)
        return;
    // The tag says "notify", the element holds the opposite, hence the negation. Without a tag the
    // board's readability decides: a readable board notifies, and an unreadable one has its new
    // notices marked as read.
    for (int i = 0; i < forums->CountElements(); ++i)
        if (auto *forum = dynamic_cast<TForumElement *>(forums->ElementAt(i)))
            forum->SetIsAutoMarkNewAsReaded(
                !subscription->Tags().GetTagBoolValueDef(ForumSubscriptionTag(forum->ElID()), IsForumReadable(forum)));
}

// Counts in two steps: the unread notices of the boards, then the important ones among the boards
// that have unread notices. Each query takes the history lock for itself, so the receive thread
// can get in between them.
void TForumController::UpdateUnreadCounts()
{
    TBaseCatalogClient *client = CatalogClient();
    TBaseCatalog *forums = client ? client->GetCatalogByID(FORUM_CATALOG_ID) : nullptr;
    if (!forums)
        return;
    const auto counts = [this](const QString &aSQL) {
        std::map<Integer, Integer> result;
        THistoryDBGuard guard;
        if (IsOpen())
            FBridge->ForEachRow(aSQL, {}, [&result](const TBridgeRow &aRow) {
                result[aRow.GetIntField(0)] = aRow.GetIntField(1);
                return true;
            });
        // With a closed database the map is empty, and the boards' counts go to 0.
        return result;
    };
    const std::map<Integer, Integer> unread =
        counts(QStringLiteral("SELECT FORUM_ID, COUNT(*) FROM FORUM_MESGLIST WHERE MSG_FLAG_NEW=1 GROUP BY FORUM_ID"));
    QStringList withNew;
    for (int i = 0; i < forums->CountElements(); ++i)
        if (auto *forum = dynamic_cast<TForumElement *>(forums->ElementAt(i))) {
            const auto it = unread.find(forum->ElID());
            // A board the user may not read shows 0 even if unread notices of it are stored, and
            // it stays out of the second query too.
            const Integer n = it != unread.end() && IsForumReadable(forum) ? it->second : 0;
            forum->SetCountOfNew(n);
            if (n > 0)
                withNew << QString::number(forum->ElID());
        }
    // The second query is left out when the list is empty, as "in ()" would have nothing to
    // compare with. The ids are put in as text, which is possible because they are numbers of the
    // elements and not typed input.
    std::map<Integer, Integer> important;
    if (!withNew.isEmpty())
        important = counts(QStringLiteral("SELECT FORUM_ID, COUNT(*) FROM FORUM_MESGLIST WHERE MSG_FLAG_NEW=1 AND "
                                          "MSG_PRIORITY=1 AND FORUM_ID in (%1) GROUP BY FORUM_ID")
                               .arg(withNew.join(QStringLiteral(", "))));
    for (int i = 0; i < forums->CountElements(); ++i)
        if (auto *forum = dynamic_cast<TForumElement *>(forums->ElementAt(i))) {
            const auto it = important.find(forum->ElID());
            forum->SetCountOfImpNew(it != important.end() && forum->CountOfNew() > 0 ? it->second : 0);
        }
}

// ---------------------------------------------------------------- the server side

bool TForumController::Online() const
{
    // A set sink takes the place of the session and counts as being online; Queue then hands the
    // jobs to it.
    if (JobSink)
        return true;
    TOnlineClient *s = Session();
    return s && s->GetIsOnline();
}

// False means the job was not taken: there is no session, it is offline, or it refused the job.
bool TForumController::Queue(const TIdJobPtr &aJob)
{
    if (JobSink)
        return JobSink(aJob);
    TOnlineClient *s = Session();
    return s && s->GetIsOnline() && s->AddJob(aJob);
}

// The two notice types are recognised by their subtype whatever the base type is; for read marks
// both parts must fit.
bool TForumController::GetIsMsgTypeValid(Byte aMsgBaseType, Cardinal aMsgSubType)
{
    return aMsgSubType == GetMsgSubType(FORUM_MSG_TYPE_FORUM) || aMsgSubType == GetMsgSubType(FORUM_MSG_TYPE_ELEMENT) ||
           (aMsgBaseType == GetMsgBaseType(FORUM_MSG_TYPE_READ_MARKS) &&
            aMsgSubType == GetMsgSubType(FORUM_MSG_TYPE_READ_MARKS));
}

void TForumController::RcvRIPM(const TIdJobPtr &aJob, bool &aFreeOnFinish, bool &aHandled)
{
    // Without a thread, which means without an open database, or for a failed job, the flags stay
    // as they came, so the caller sees the job as not handled.
    if (!FThread || !aJob || aJob->ErrorCode() != 0)
        return;
    Log(QStringLiteral("Получено объявление"));
    // The thread still needs the job after this call returns, so the caller must not free it.
    aFreeOnFinish = false;
    aHandled = true;
    FThread->AddJob(aJob);
}

void TForumController::OnSubscribeDropped()
{
    TBaseSendKytScrObject::OnSubscribeDropped();
    Log(QStringLiteral("FORUM: TForumController.OnSubscribeDropped(..)"));
}

// Asks for the read marks missed so far and then subscribes to both notice types. The marks are
// extra: if that request cannot be made or queued, the subscription goes out all the same, and its
// queueing alone gives the result.
bool TForumController::DoNeedSubscribe()
{
    if (!IsOpen() || !Online())
        return false;
    if (FObjState.Contains(srsSubscribing)) {
        try {
            // The read marks since the last one processed, never from before the limit:
            // older notices are stored read anyway.
            Int64 from = static_cast<Int64>(ReadMarksDate()) + 1;
            if (from < FNewNoticeLimit)
                from = FNewNoticeLimit;
            auto reading = std::make_shared<TShortMsgJobTime>(TNotifyCallBackEvent(FLifetime, this, &TForumController::OnRcvJobDone),
                                                              nullptr, FORUM_MSG_TYPE_READ_MARKS, static_cast<Cardinal>(from));
            reading->SetJobCmd(cmdGetHistoryByTime);
            reading->Description = QStringLiteral("board reading");
            Queue(reading);
        } catch (...) {
            LogException(QStringLiteral("TForumController.DoNeedSubscribe"), std::current_exception());
        }
    }
    // Both subscriptions travel in one group, so OnSubscrSent is called for the group and not for
    // each of them.
    auto group = std::make_shared<TGroupOfJobs>(TJobNotifyEvent(FLifetime, this, &TBaseSendKytScrObject::OnSubscrSent));
    const auto subscribe = [&group](Cardinal aMsgType, const char *aDescription) {
        const Cardinal object = GetMsgSubType(aMsgType);
        auto job = std::make_shared<TSScrOnlineObj>(nullptr, cmdSubscribePM, 0, object, aMsgType, object);
        job->Description = QString::fromLatin1(aDescription);
        group->AddJob(job);
    };
    subscribe(FORUM_MSG_TYPE_ELEMENT, "subscr board type 104");
    subscribe(FORUM_MSG_TYPE_FORUM, "subscr board type 103");
    return Queue(group);
}

bool TForumController::DoNeedRecieve()
{
    if (!IsOpen() || !Online()) {
        // Nothing could be asked for (no database yet): the object stays offline, so that the
        // next idle tick, or the session after the database opened, starts it again.
        if (FObjState.Contains(srsOffline))
            SetObjState(OfflineKeepingProcessing());
        return false;
    }
    auto group = std::make_shared<TGroupOfJobs>(TJobNotifyEvent(FLifetime, this, &TForumController::OnRcvGroupDone));
    group->KeepAllNoError = false;
    const auto receive = [&group](Cardinal aType, Int64 aFrom, const char *aDescription) {
        auto job = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, aType, static_cast<Cardinal>(aFrom));
        job->Description = QString::fromLatin1(aDescription);
        group->AddJob(job);
    };
    // Each type is asked for from its own newest stored date. The newest notice may therefore come
    // once more, and the insert that skips existing ids takes care of it.
    receive(GetMsgSubType(FORUM_MSG_TYPE_ELEMENT), DBGetMaxTime(0), "doRcvBoard.type.104");
    receive(GetMsgSubType(FORUM_MSG_TYPE_FORUM), DBGetMaxTime(FORUM_CATALOG_ID), "doRcvBoard.type.103");
    return Queue(group);
}

// Takes the answer with the read marks. A failed one is dropped: the stored date has not moved, so
// the next subscription asks from the same moment again.
void TForumController::OnRcvJobDone(const TIdJobPtr &aJob, bool &aFreeJob)
{
    if (!aJob || aJob->ErrorCode() != 0 || !dynamic_cast<TJob *>(aJob.get()) || !FThread)
        return;
    aFreeJob = false;
    FThread->AddJob(aJob);
}

void TForumController::OnRcvGroupDone(const TIdJobPtr &aJob)
{
    if (!aJob)
        return;
    if (aJob->ErrorCode() != 0)
        Log(QStringLiteral("FORUM: receipt error \"%1\"").arg(aJob->ErrorString()));
    // A whole answer (no member failed) ends with a mark: once it is stored, the notices
    // handed over before can be settled by it. One with a gap settles nothing.
    if (auto group = std::dynamic_pointer_cast<TGroupOfJobs>(aJob)) {
        // An empty group is not whole. A missing member or one with an error makes the answer
        // incomplete.
        bool whole = group->Count() > 0;
        for (int i = 0; i < group->Count(); ++i)
            whole = whole && group->GetJobByIndex(i) && group->GetJobByIndex(i)->ErrorCode() == 0;
        // The mark goes on the last member, so that MoveToProcList puts its marker behind the
        // notices of the entire answer.
        if (whole)
            group->GetJobByIndex(group->Count() - 1)->Tag = FORUM_HISTORY_ANSWER_END;
    }
    // The thread takes the members that finished without error.
    if (FThread)
        FThread->AddJob(aJob);
    // The base class hears of the end for a failed group too, and when there is no thread to take
    // the answer.
    OnRcvDone(aJob);
}

void TForumController::OnRcvSyncHistory(const TIdJobPtr &aJob)
{
    if (!aJob || !FThread)
        return;
    // A group passes even with an error, because some members may have been sent; ProcessItem
    // leaves out the failed ones. A single job must have succeeded.
    const bool group = static_cast<bool>(std::dynamic_pointer_cast<TGroupOfJobs>(aJob));
    if (!group && (aJob->ErrorCode() != 0 || !dynamic_cast<TJob *>(aJob.get())))
        return;
    if (aJob->ErrorCode() != 0)
        Log(QStringLiteral("FORUM: notice changes ended with \"%1\"").arg(aJob->ErrorString()));
    // What was sent is stored like what is received; its echo is skipped then.
    FThread->AddJob(aJob);
}

// Goes through the thread's queue and not straight into the list of sent ids, so the list is
// changed on that thread and needs no lock. Without a thread the call does nothing.
void TForumController::AddToAlreadyDoneMessage(Cardinal aSerID, Cardinal aNumID)
{
    if (FThread)
        FThread->AddPoint(std::make_unique<TShortMsgPoint>(static_cast<Integer>(aSerID), static_cast<Integer>(aNumID)));
}

void TForumController::TryStartSession()
{
    // Starts nothing while offline, busy or subscribed already, so idle ticks and catalogue
    // changes may call it as often as they like.
    if (Online() && !IsBusy() && !IsSubscribed())
        SessionStarted();
}

// Deletes the given notices or, with aProlong, sends a new copy of each and deletes the old one.
// All buffers are made before anything is queued: an error at the third record returns with none
// of the first two sent.
bool TForumController::SendNoticeChanges(const std::vector<TFVBRec> &aRecs, bool aProlong, QString &aError)
{
    auto group = std::make_shared<TGroupOfJobs>(TJobNotifyEvent(FLifetime, this, &TForumController::OnRcvSyncHistory));
    group->Tag = aProlong ? 1 : 0;
    const Cardinal me = FCurrentUserID;
    for (const TFVBRec &rec : aRecs) {
        const TForumElement *forum = GetForumElementById(rec.ForumID);
        // A board without a message type has no address on the server, so the whole request ends
        // here.
        if (!forum || forum->MsgType() == 0) {
            aError = QStringLiteral("Внутренняя ошибка структуры лент, не найдена лента %1. ").arg(rec.ForumID) +
                     QStringLiteral("Сообщение не отправлено");
            return false;
        }
        const Cardinal type = ForumMsgTypeOf(forum);
        if (aProlong) {
            QString subject, content;
            DBGetFullMsg(rec.SerID, rec.NumID, subject, content);
            // A notice that starts a topic names no root, so its copy is sent with the old ids as
            // the root; a reply keeps the root it has.
            const bool ownRoot = rec.RootSerID == 0 && rec.RootNumID == 0;
            TRefTrailer ref;
            ref.Kind = FORUM_REF_PROLONGATION;
            ref.Value1 = rec.SerID;
            ref.Value2 = rec.NumID;
            QByteArray buf;
            if (!MakeForumMsgBuffer(buf, subject, content, forum, rec.IsImportant && forum->CanBeeImportant(),
                                    ownRoot ? rec.SerID : rec.RootSerID, ownRoot ? rec.NumID : rec.RootNumID, rec.ParentSerID,
                                    rec.ParentNumID, &ref)) {
                aError = QStringLiteral("Внутренняя ошибка программы. Сообщение не отправлено");
                return false;
            }
            group->AddJob(std::make_shared<TSIPMJob>(nullptr, 0, 0, type, me, buf, 0xFFFFFFFFu));
        }
        QByteArray del;
        if (!MakeForumDeleteBuffer(del, rec.SerID, rec.NumID, forum)) {
            aError = QStringLiteral("Внутренняя ошибка программы. Сообщение не удалено");
            return false;
        }
        // Added after the copy of the same notice, so in the group the deletion follows what
        // replaces it.
        group->AddJob(std::make_shared<TSIPMJob>(nullptr, 0, 0, type, me, del, 0xFFFFFFFFu));
    }
    // An empty list is a success, with nothing queued.
    if (group->Count() == 0)
        return true;
    return Queue(group);
}

// Sends a new notice or, when the draft names one to modify, its new version. True says only that
// the job was accepted; how it ended comes through aOnDone.
bool TForumController::SendNotice(const TNoticeDraft &aDraft, const TNoticeSentEvent &aOnDone, QString &aError)
{
    aError.clear();
    if (!aDraft.Forum) {
        aError = QStringLiteral("Внутренняя ошибка структуры лент. Сообщение не отправлено");
        return false;
    }
    QString subject = aDraft.Subject;
    QString content = aDraft.Content;
    // Done before the attachments are added, so that a subject repeated at the head of the text is
    // cut and the attachments stay out of the comparison.
    StripSubjectFromContent(subject, content);
    content += aDraft.Attachments;
    TRefTrailer ref;
    // One id that is not 0 is enough to make it a modification, and the reference to the old
    // notice then goes along in the message.
    const bool modify = aDraft.ModSerID != 0 || aDraft.ModNumID != 0;
    if (modify) {
        ref.Kind = FORUM_REF_MODIFICATION;
        ref.Value1 = aDraft.ModSerID;
        ref.Value2 = aDraft.ModNumID;
    }
    QByteArray buf;
    if (!MakeForumMsgBuffer(buf, subject, content, aDraft.Forum, aDraft.Important, aDraft.RootSerID, aDraft.RootNumID,
                            aDraft.ParentSerID, aDraft.ParentNumID, modify ? &ref : nullptr)) {
        aError = QStringLiteral("Внутренняя ошибка программы. Сообщение не отправлено");
        return false;
    }
    // The job can outlive the controller. The sender's callback runs in any case, the controller's
    // part only while the lifetime is open; the captured "this" must not be touched outside that
    // test.
    const TLifetime::TRef alive = FLifetime.Ref();
    auto group = std::make_shared<TGroupOfJobs>(TJobNotifyEvent([this, alive, aOnDone](const TIdJobPtr &aJob) {
        if (aOnDone)
            aOnDone(std::dynamic_pointer_cast<TGroupOfJobs>(aJob));
        if (alive.IsOpen())
            OnRcvSyncHistory(aJob);
    }));
    auto job = std::make_shared<TSIPMJob>(nullptr, 0, 0, ForumMsgTypeOf(aDraft.Forum), FCurrentUserID, buf, 0xFFFFFFFFu);
    job->Description = QStringLiteral("notice");
    group->AddJob(job);
    if (!Queue(group)) {
        aError = QStringLiteral("нет связи с сервером");
        return false;
    }
    return true;
}

// Null has several causes: a closed database, no such row, a failed query, or an unknown board. In
// the last case aRec is filled all the same, in the first two it is empty.
TForumElement *TForumController::DBReadNotice(Cardinal aSerID, Cardinal aNumID, TFVBRec &aRec)
{
    aRec = TFVBRec();
    Integer forumID = 0;
    Integer catID = 0;
    try {
        THistoryDBGuard guard;
        if (!IsOpen())
            return nullptr;
        TBridgeSelect sel(FBridge);
        sel.Open(QStringLiteral("SELECT MSG_SERID, MSG_NUMID, ROOT_SERID, ROOT_NUMID, PARENT_SERID, PARENT_NUMID, FORUM_ID, "
                                "FORUM_CAT_ID, MSG_DATE_BEG, SENDER_ID, MSG_STATUS, MSG_PRIORITY, MSG_FLAG_NEW "
                                "FROM FORUM_MESGLIST WHERE MSG_SERID=? AND MSG_NUMID=?"),
                 {ForumValue(aSerID), ForumValue(aNumID)});
        if (sel.Eof())
            return nullptr;
        aRec.SerID = sel.FieldCrd(0);
        aRec.NumID = sel.FieldCrd(1);
        aRec.RootSerID = sel.FieldCrd(2);
        aRec.RootNumID = sel.FieldCrd(3);
        aRec.ParentSerID = sel.FieldCrd(4);
        aRec.ParentNumID = sel.FieldCrd(5);
        forumID = sel.FieldInt(6);
        catID = sel.FieldInt(7);
        aRec.ForumID = forumID;
        aRec.DateUts = static_cast<Cardinal>(sel.FieldStr(8).toLongLong());
        aRec.SenderID = sel.FieldInt(9);
        aRec.IsDeleted = sel.FieldInt(10) != 2;
        aRec.IsImportant = sel.FieldInt(11) != 0;
        aRec.IsNew = sel.FieldInt(12) != 0;
    } catch (const std::exception &e) {
        Log(QStringLiteral("TForumController.DBReadNotice: ") + QString::fromUtf8(e.what()));
        return nullptr;
    }
    // A row is looked up as a board only when its category is 0 or the boards' own. Other
    // categories give null and a line in the log.
    TForumElement *forum = catID == 0 || catID == FORUM_CATALOG_ID ? GetForumElementById(forumID) : nullptr;
    if (!forum)
        Log(QStringLiteral("ERROR: _FillNoticeDBRecordByKYTID() unknownForumEl, id=%1, calID=%2").arg(forumID).arg(catID));
    return forum;
}

void TForumController::HistoryAnswerStored()
{
    // Called by the receive thread through DoSynchronize after the batch that ended an answer, so
    // the notices of that answer are stored before the handed-over ones are compared with them.
    if (FSendLink)
        FSendLink->ReconcileHandedOver();
}

void TForumController::BatchDone()
{
    // The flag is set by a complete reload and cleared by the first batch that stored something,
    // so the rights and the list are refreshed once and not after each batch.
    if (FReloadingAll) {
        FReloadingAll = false;
        UpdatePermissionsForForums();
        UpdateActualForumList();
    }
}

void TForumController::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    // Whatever a case throws as a standard exception is logged here and does not travel back into
    // the bus.
    try {
        switch (aMsg.Msg) {
        case RM_USER_CHANGING:
            Log(QStringLiteral("UnitFrameViewBoard.RM_USER_CHANGING started"));
            // The thread is stopped and the database let go before the user changes, so no batch
            // of the old user runs on.
            SetBridge(nullptr);
            {
                std::lock_guard<std::mutex> l(FLockGetIncrementID);
                // Needed besides SetBridge, which returns early and leaves the counter alone when
                // there was no bridge.
                FCurrentIncrementalID = 0;
            }
            ClearOwnWebMaterials();
            Log(QStringLiteral("UnitFrameViewBoard.RM_USER_CHANGING ended"));
            break;
        case RM_USER_CHANGED:
            UpdatePermissionsForForums();
            break;
        case RM_IMAGE_CHANGED:
            if (aMsg.WParam == static_cast<WPARAM>(FORUM_CATALOG_ID))
                UpdateImportantInformer(static_cast<Integer>(aMsg.LParam));
            break;
        case RM_RUN_URL: {
            // A link to a notice's edit history; whoever answered first keeps the link.
            if (aMsg.Result != 0 || aMsg.WParam == 0)
                break;
            Cardinal ser = 0;
            Cardinal num = 0;
            // WParam carries the address of a zero-ended UTF-16 text. A link of another kind
            // leaves Result at 0 for the next listener.
            if (!ParseBoardMsgLink(QString::fromUtf16(reinterpret_cast<const char16_t *>(aMsg.WParam)), ser, num))
                break;
            // The link is claimed once it has been parsed, whether or not a window is there to
            // show the history.
            aMsg.Result = 1;
            if (UCBViews().ShowNoticeHistory)
                UCBViews().ShowNoticeHistory(DBGetNoticeHistory(ser, num));
            break;
        }
        case RM_RIGHT_CHANGED:
            UpdatePermissionsForForums();
            // The subscription depends on the rights, so it is dropped and started afresh. While
            // one is still under way, or there is none, nothing is restarted here.
            if (Online() && !IsBusy() && IsSubscribed()) {
                OnSubscribeDropped();
                SessionStarted();
            }
            break;
        case RM_TOTAL_CLOSE:
        // Read marks still waiting are sent now, while there may be a connection to send them
        // through.
        case RM_USER_WILL_BEE_OFFLINE:
            if (ReadingSynch)
                ReadingSynch->Flush();
            break;
        case RM_CATALOG_CHANGED:
            // Besides the boards, catalogue 10 counts: its elements decide on membership and on a
            // board's organisation.
            if (aMsg.WParam == static_cast<WPARAM>(FORUM_CATALOG_ID) || aMsg.WParam == 10) {
                UpdatePermissionsForForums();
                TryStartSession();
            }
            break;
        case RM_KYTCENTER_IDLE:
        case RM_FORUM_IDLE_ALT:
            TryStartSession();
            break;
        case RM_ONLINEOBJ_LOADED:
        case RM_ONLINEOBJ_CHANGED:
            if (aMsg.WParam == kForumSubscriptionObjID) {
                UpdateActualForumList();
                TryStartSession();
            }
            break;
        case RM_FORUM_RELOAD_ALL:
            DeleteDBTraces();
            // Set before the session starts, so that the first batch of the reload already finds
            // it in BatchDone.
            FReloadingAll = true;
            OnSubscribeDropped();
            SessionStarted();
            break;
        default:
            break;
        }
    } catch (const std::exception &) {
        LogException(QStringLiteral("TForumController.OnKYTMessage"), std::current_exception());
    }
}

// ---------------------------------------------------------------- the receive thread

namespace {

// A board message type as its subtype: the full type (subtype * 256 + base) or a bare
// subtype, as a receipt's records may carry either.
Cardinal ForumSubTypeOf(Cardinal aType)
{
    // The full type 103 * 256 + 2 = 26370 has the subtype 103 and gives 103. A bare 103 has the
    // subtype 0 and is returned as it is, so both forms compare equal.
    return GetMsgSubType(aType) != 0 ? GetMsgSubType(aType) : aType;
}

bool IsForumReadMarkType(Cardinal aType)
{
    return ForumSubTypeOf(aType) == GetMsgSubType(FORUM_MSG_TYPE_READ_MARKS);
}

QString ForumIdsText(Cardinal aSerID, Cardinal aNumID)
{
    return QString::number(aSerID) + QLatin1Char(':') + QString::number(aNumID);
}

} // namespace

TForumThread::TForumThread(TForumController *aOwner) : TProgressThread(nullptr, nullptr), FOwner(aOwner) {}

TForumThread::~TForumThread()
{
    // The wait belongs here, before the members the running loop uses are destroyed. A thread that
    // was not started has nothing to wait for.
    TerminateNew();
    if (Started())
        WaitFor();
}

void TForumThread::LoadOwnWebMaterials()
{
    THistoryDBGuard guard;
    TADOSimpleBridge *b = FOwner->Bridge();
    if (!TADOSimpleBridge::GetIsOpened(b))
        return;
    // A row under server id 0 without a lifetime is an own material whose notice has not come yet.
    // The set of these ids lives in memory, so it is filled again from the table at each start of
    // the thread.
    b->ForEachRow(QStringLiteral("SELECT MSG_NUMID FROM FORUM_MESGLIST WHERE MSG_SERID=0 AND MSG_TTL IS NULL"), {},
                  [this](const TBridgeRow &aRow) {
                      FOwner->AddOwnWebMaterial(aRow.GetCardinalField(0));
                      return true;
                  });
    // The highest material id seen. ProcessNotice compares with it to choose the wording of its
    // log line.
    FOwner->LastWebMaterialID = b->ExecuteGetOneInt(QStringLiteral("SELECT MAX(WEB_MATERIAL_ID) FROM FORUM_MESGLIST"), 0);
}

void TForumThread::Execute()
{
    DoLog(QStringLiteral("TForumThread.Execute started before repeat"));
    try {
        // A failure here does not stop the thread. Own materials are then met through the general
        // update by material id.
        LoadOwnWebMaterials();
    } catch (const std::exception &e) {
        DoLog(QStringLiteral("loader BoardThread Error ") + QString::fromUtf8(e.what()));
    }
    while (!Terminated()) {
        try {
            DoLog(QStringLiteral("TForumThread.Execute before fillobjects"));
            if (!FillObjects())
                break;
            DoLog(QStringLiteral("TForumThread.Execute after fillobjects"));
            if (FProcList.empty())
                continue;
            const int n = static_cast<int>(FProcList.size());
            ResetTimeStarted();
            const Int64 started = FTimeStarted;
            DoActionStart(QStringLiteral("Сохраняются %1 изменений").arg(n), n, thaSave);
            const bool any = ProcessBatch(FProcList);
            // Read and reset in one step, so an answer is reported once. It is taken apart from
            // the batch's result because an answer without new notices must be reported as well.
            const bool answered = std::exchange(FHistoryAnswered, false);
            FProcList.clear();
            DoLog(QStringLiteral("Обработано %1 сообщений форума за %2.").arg(n).arg(GetElapsedText(started)));
            // After a request to end, no call is handed over any more: StopThread may be waiting
            // for this very thread.
            if (Terminated())
                break;
            if (any)
                DoSynchronize([this] { DoWorkDone(); });
            if (answered)
                DoSynchronize([this] { FOwner->HistoryAnswerStored(); });
        } catch (const std::exception &e) {
            // An error ends this turn of the loop and not the thread.
            DoLog(QStringLiteral("loader BoardThread Error ") + QString::fromUtf8(e.what()));
        }
    }
    DoLog(QStringLiteral("TForumThread.Execute repeat ended"));
}

void TForumThread::DoWorkDone()
{
    // Comes before the base class tells the listeners, so after a reload they see the refreshed
    // rights. An exception from a listener is logged and stays here.
    FOwner->BatchDone();
    try {
        TProgressThread::DoWorkDone();
    } catch (...) {
        LogException(QStringLiteral("TForumThread.DoWorkDone"), std::current_exception());
    }
}

void TForumThread::MoveToProcList(TProgressItem aItem)
{
    // Read before the item is moved away, as its job is gone from aItem afterwards.
    const bool end = aItem.Job && aItem.Job->Tag == FORUM_HISTORY_ANSWER_END;
    TProgressThread::MoveToProcList(std::move(aItem));
    if (end) {
        TProgressItem marker;
        marker.Marker = true;
        // The marker follows what the base class has just appended, so ProcessItem reaches it when
        // the answer's notices are done.
        FProcList.push_back(std::move(marker));
    }
}

// Stores the waiting items in one go and tells whether there was anything to show. False covers a
// closed database, a batch cut short, and one that held only markers, echoes or failed sends.
bool TForumThread::ProcessBatch(std::vector<TProgressItem> &aItems)
{
    FProcessCount = 0;
    FHistoryAnswered = false;
    {
        // One transaction of the shared connection for the batch, under the history lock: a
        // second connection writing beside the main thread's would make one of them fail as
        // busy, while here the others wait. A thread that waits gets in between two records
        // once the batch has held the database for a slice: what is stored so far is
        // committed, the server's ids only at the end. A batch cut short by the end of the
        // thread is undone back to its last hand-over and asked for again whole (its ids were
        // not stored); what came before it is met again as rows already there.
        THistoryDBGuard guard;
        TADOSimpleBridge *b = FOwner->Bridge();
        if (!TADOSimpleBridge::GetIsOpened(b))
            return false;
        THistoryDBSlices batch(guard, b, FHandOverSlice);
        // Read marks and edits the waiter stored meanwhile are looked for from here on.
        const auto lookForWaiters = [&] {
            // These two flags save a query per notice. If a query fails, the default of 1 applies:
            // the notices are then looked up for nothing, but no mark or replaced version is
            // overlooked.
            FReadMarksWaiting = b->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM FORUM_READ_I WHERE FRI_STATUS=0"), 1) > 0;
            FReplacedWaiting = b->ExecuteGetOneInt(QStringLiteral("SELECT EXISTS (SELECT 1 FROM FORUM_EDITEDMESG "
                                                                  "WHERE MSG_NEWSERID<>MSG_SERID OR MSG_NEWNUMID<>MSG_NUMID)"),
                                                   1) != 0;
        };
        lookForWaiters();
        const int count = static_cast<int>(aItems.size());
        int done = 0;
        for (TProgressItem &item : aItems) {
            if (Terminated())
                break;
            ProcessItem(item);
            // Lets go of the finished item at once, so a long batch gives its memory back as it
            // goes.
            item = TProgressItem();
            DoProgress(++done, QString(), false);
            if (AfterItem)
                AfterItem(done);
            // No hand-over after the last item, since the final commit follows right away.
            if (done >= count || !batch.Due())
                continue;
            // While another thread had the lock, the database may have been changed or closed, so
            // the condition is checked before going on. If it fails, the collected ids are
            // dropped; stored ids would claim notices that were not processed.
            if (!batch.HandOver([&] { return !Terminated() && FOwner->Bridge() == b && TADOSimpleBridge::GetIsOpened(b); })) {
                FShortMsgStore.Clear();
                FHistoryAnswered = false;
                return false;
            }
            lookForWaiters();
        }
        if (Terminated()) {
            // Undone only if a transaction is open; the ids collected for this batch are forgotten
            // with it.
            if (batch.Open())
                b->RollbackTransaction();
            FShortMsgStore.Clear();
            FHistoryAnswered = false;
            return false;
        }
        // Written inside the same transaction as the notices, so the highest ids cannot be kept
        // while the last rows are lost.
        if (FProcessCount > 0)
            StoreMaxInfo();
        if (batch.Open() && !b->CommitTransaction())
            DoLog(QStringLiteral("TForumThread: the batch was not stored: ") + b->LastError());
    }
    if (FProcessCount <= 0)
        return false;
    // Posted after the block above has released the history lock, so a listener that reads the
    // table does not have to wait for this thread.
    Notify();
    return true;
}

void TForumThread::StoreMaxInfo()
{
    if (FShortMsgStore.Count() > 0) {
        FOwner->MsgIDStorage().StoreMaxInfo(FShortMsgStore);
        FShortMsgStore.Clear();
    }
}

void TForumThread::Notify()
{
    DoLog(QStringLiteral("RM_FORUM_NOTICES_CHANGED"));
    PostKYTMessage(RM_FORUM_NOTICES_CHANGED, 0, 0);
}

void TForumThread::ProcessItem(const TProgressItem &aItem)
{
    // Handles one item by its kind. An error while storing is caught for that item, so a single
    // bad message does not undo the batch.
    const Cardinal me = FOwner->CurrentUserID();
    if (const TCustomShortMsgInfo *r = aItem.Record.get()) {
        const bool marks = IsForumReadMarkType(r->imMsgType);
        try {
            if (marks)
                ProcessReadingSync(r->imSerID, r->imNumID, r->imTimeRecv, r->imContent);
            else
                ProcessBoardMessage(r->imSerID, r->imNumID, r->imTimeRecv, static_cast<Integer>(r->imTimeAliv), r->imUserID,
                                    r->imContent);
        } catch (const std::exception &e) {
            DoLog(QStringLiteral("Error on Process ShortMessage ID=") + ForumIdsText(r->imSerID, r->imNumID) +
                  QLatin1Char(' ') + QString::fromUtf8(e.what()));
        }
        // The ids are noted even if processing failed, so a message that cannot be stored is not
        // asked for again and again.
        FShortMsgStore.AddMsgInfo(static_cast<Integer>(r->imUserID), marks ? FORUM_MSG_TYPE_READ_MARKS : ForumSubTypeOf(r->imMsgType),
                                  r->imSerID, r->imNumID);
    } else if (aItem.Marker) {
        FHistoryAnswered = true;
    } else if (aItem.Point) {
        // The ids of a notice stored by another road; its echo from the server is dropped below.
        FSendedShortMsgs.AddUniq(aItem.Point->SerID, aItem.Point->NumID);
    } else if (auto rip = std::dynamic_pointer_cast<TRIPMJob>(aItem.Job)) {
        const bool marks = IsForumReadMarkType(rip->MsgType);
        // An own notice comes back from the server after it was sent. Its ids were put in the list
        // when the send was stored, and Remove succeeds once, so that one echo is skipped. With an
        // unknown user, id 0, no echo is assumed.
        try {
            if (marks)
                ProcessReadingSync(rip->SerID, rip->NumID, rip->MsgTime, rip->Content);
            else if (rip->ObjID == me && me != 0 &&
                     FSendedShortMsgs.Remove(static_cast<Integer>(rip->SerID), static_cast<Integer>(rip->NumID)))
                DoLog(QStringLiteral("FORUM: own notice echo ") + ForumIdsText(rip->SerID, rip->NumID) + QStringLiteral(" skipped"));
            else
                ProcessBoardMessage(rip->SerID, rip->NumID, rip->MsgTime, static_cast<Integer>(rip->TimeAliv), rip->ObjID,
                                    rip->Content);
        } catch (const std::exception &e) {
            DoLog(QString::fromLatin1(marks ? "Error on Process ShortMessage for SyncNoticeReading ID=" : "Error on Process ShortMessage ID=") +
                  ForumIdsText(rip->SerID, rip->NumID) + QLatin1Char(' ') + QString::fromUtf8(e.what()));
        }
        // Noted for a skipped echo as well, since the server has delivered it.
        FShortMsgStore.AddMsgInfo(static_cast<Integer>(rip->ObjID), marks ? FORUM_MSG_TYPE_READ_MARKS : ForumSubTypeOf(rip->MsgType),
                                  rip->SerID, rip->NumID);
    } else if (auto sent = std::dynamic_pointer_cast<TSIPMJob>(aItem.Job)) {
        // A failed send has nothing to store, and no echo is expected.
        if (sent->ErrorCode() != 0)
            return;
        try {
            // The sent content takes the same way as a received one, so a new notice, a deletion
            // or a modification of the user's own is stored by the same code.
            ProcessBoardMessage(sent->SerID, sent->NumID, sent->MsgTime, static_cast<Integer>(sent->TTL), me, sent->Content);
        } catch (const std::exception &e) {
            DoLog(QStringLiteral("Error on Process ShortMessage ID=") + ForumIdsText(sent->SerID, sent->NumID) +
                  QLatin1Char(' ') + QString::fromUtf8(e.what()));
        }
        // Remembered even when storing failed just before; the ids identify the echo, not the row.
        FSendedShortMsgs.AddUniq(static_cast<Integer>(sent->SerID), static_cast<Integer>(sent->NumID));
    }
}

void TForumThread::ProcessBoardMessage(Cardinal aSerID, Cardinal aNumID, Int64 aDate, Integer aTTL, Cardinal aSenderID,
                                       const QByteArray &aContent)
{
    // Counted before the content is read. An unreadable or unknown message therefore still makes
    // the batch store its ids and announce a change.
    ++FProcessCount;
    const TByteView view(aContent);
    const Byte type = ForumContentType(view);
    switch (type) {
    case FORUM_CT_NOTICE:
    case FORUM_CT_IMPORTANT: {
        TForumNoticeContent n;
        QString error;
        if (!ReadForumNotice(view, n, &error)) {
            DoLog(QStringLiteral("FORUM: notice ") + ForumIdsText(aSerID, aNumID) + QStringLiteral(" not read: ") + error);
            return;
        }
        TForumNoticeRow row;
        row.SerID = aSerID;
        row.NumID = aNumID;
        row.SenderID = aSenderID;
        // A new notice begins with both dates equal; a later change moves the second one.
        row.DateBeg = row.DateMod = aDate;
        row.Priority = type == FORUM_CT_IMPORTANT ? 1 : 0;
        row.TTL = aTTL;
        ProcessNotice(n, row);
        return;
    }
    case FORUM_CT_DELETE:
        ProcessDeletion(aSerID, aNumID, aDate, aSenderID, view);
        return;
    case FORUM_CT_MODIFIED:
    case FORUM_CT_MODIFIED_IMPORTANT:
        ProcessModification(aSerID, aNumID, aDate, aTTL, aSenderID, type == FORUM_CT_MODIFIED_IMPORTANT, view);
        return;
    // Unknown content types are passed over without an entry in the log.
    default:
        return;
    }
}

// A notice read from its content; the row carries the ids, dates, priority and TTL already.
void TForumThread::ProcessNotice(const TForumNoticeContent &n, TForumNoticeRow &row)
{
    // An old version comes back when everything is asked for again; its new version stands
    // in its place already.
    if (FReplacedWaiting && FOwner->DBWasReplaced(row.SerID, row.NumID)) {
        DoLog(QStringLiteral("FORUM: notice ") + ForumIdsText(row.SerID, row.NumID) + QStringLiteral(" replaced already"));
        return;
    }
    const Cardinal me = FOwner->CurrentUserID();
    row.ForumID = static_cast<Integer>(n.ForumID);
    row.ForumCatID = static_cast<Integer>(n.CatID);
    row.RootSerID = n.RootSerID;
    row.RootNumID = n.RootNumID;
    row.ParentSerID = n.ParentSerID;
    row.ParentNumID = n.ParentNumID;
    row.Subject = n.Subject;
    row.Content = n.Content;
    row.WebMaterialID = n.WebMaterialID;
    // A read mark that came before the notice is consumed whatever the notice's state.
    const bool readElsewhere = FReadMarksWaiting && FOwner->DBDelAlreadyReaded(row.SerID, row.NumID);
    // Own, older than the limit, or read elsewhere: one of these is enough to store the notice as
    // read. The check for an unknown user keeps id 0 from matching.
    const bool own = me != 0 && row.SenderID == me;
    row.FlagNew = own || row.DateBeg < FOwner->NewNoticeLimit() || readElsewhere ? 0 : 1;
    StripSubjectFromContent(row.Subject, row.Content);
    if (n.WebMaterialID > 0) {
        // A notice with a material id tries three ways in this order: the user's own local row,
        // any row with that material, and the plain insert at the end. Trying the insert first
        // would leave two rows for one material.
        const Cardinal id = static_cast<Cardinal>(n.WebMaterialID);
        if (FOwner->TakeOwnWebMaterial(id) && FOwner->DBUpdateOwnWebMaterial(row)) {
            DoLog(QStringLiteral("webOwnMaterialUpdateDone.materialID=") + QString::number(id));
            return;
        }
        const bool above = n.WebMaterialID > FOwner->LastWebMaterialID;
        if (above)
            FOwner->LastWebMaterialID = n.WebMaterialID;
        // The server decides who may complete a material; another author is noted.
        const Cardinal author = FOwner->DBGetWebMaterialAuthor(n.WebMaterialID);
        if (author != 0 && author != row.SenderID)
            DoLog(QStringLiteral("FORUM: web material %1 of author %2 updated by %3").arg(id).arg(author).arg(row.SenderID));
        if (FOwner->DBUpdateByWebMaterial(row)) {
            DoLog(QString::fromLatin1(above ? "!!!!!ExMoreThanMaxMatIDAlreadyExist.webMaterialUpdateDone.materialID="
                                            : "webMaterialUpdateDone.materialID=") +
                  QString::number(id));
            return;
        }
    }
    if (n.HasRef && n.Ref.Kind == FORUM_REF_MODIFICATION && ReplaceEditedNotice(row, n.Ref))
        return;
    // Also reached by an edited notice whose original is not stored: it goes in as an ordinary one
    // instead of being lost.
    FOwner->DBInsertPosted(row);
}

void TForumThread::ProcessDeletion(Cardinal aSerID, Cardinal aNumID, Int64 aDate, Cardinal aSenderID,
                                   const TByteView &aView)
{
    // The arguments are the ids of the deletion message itself; the notice to delete is named in
    // its content.
    Cardinal ser = 0, num = 0;
    QString error;
    if (!ReadForumDeletion(aView, ser, num, &error)) {
        DoLog(QStringLiteral("FORUM: deletion ") + ForumIdsText(aSerID, aNumID) + QStringLiteral(" not read: ") + error);
        return;
    }
    TForumStoredNotice stored;
    // The server decides who may delete; a deletion by someone else than the author is
    // applied all the same and noted.
    if (FOwner->DBGetStoredNotice(ser, num, stored) && stored.SenderID != aSenderID)
        DoLog(QStringLiteral("FORUM: notice %1 of author %2 deleted by %3")
                  .arg(ForumIdsText(ser, num))
                  .arg(stored.SenderID)
                  .arg(aSenderID));
    // For a notice that is not stored, or is deleted already, this changes nothing.
    FOwner->DBDeleteMessage(ser, num, aDate);
}

void TForumThread::ProcessModification(Cardinal aSerID, Cardinal aNumID, Int64 aDate, Integer aTTL, Cardinal aSenderID,
                                       bool aImportant, const TByteView &aView)
{
    TForumNoticeContent n;
    QString error;
    if (!ReadForumModification(aView, n, &error)) {
        DoLog(QStringLiteral("FORUM: modification ") + ForumIdsText(aSerID, aNumID) + QStringLiteral(" not read: ") + error);
        return;
    }
    // The start date and the lasting number are not in the message; ApplyModifiedNotice fills them
    // in from the stored notice.
    TForumNoticeRow row;
    row.SerID = aSerID;
    row.NumID = aNumID;
    row.SenderID = aSenderID;
    row.DateMod = aDate;
    row.ForumID = static_cast<Integer>(n.ForumID);
    row.RootSerID = n.RootSerID;
    row.RootNumID = n.RootNumID;
    row.ParentSerID = n.ParentSerID;
    row.ParentNumID = n.ParentNumID;
    row.Priority = aImportant ? 1 : 0;
    row.Subject = n.Subject;
    row.Content = n.Content;
    row.TTL = aTTL;
    StripSubjectFromContent(row.Subject, row.Content);
    // Without a reference to the notice it modifies the message has no effect beyond being
    // counted.
    if (n.HasRef && n.Ref.Kind == FORUM_REF_MODIFICATION)
        ApplyModifiedNotice(row, n.Ref);
}

// Puts a new version with ids of its own in the place of the old one. If 5:120 edits 5:100, whose
// number is 17, the old text goes to the history, 5:120 is inserted with the number 17 and the old
// start date, and 5:100 is removed. False lets ProcessNotice go on to a plain insert.
bool TForumThread::ReplaceEditedNotice(const TForumNoticeRow &aNew, const TRefTrailer &aRef)
{
    TForumStoredNotice old;
    if (!FOwner->DBGetStoredNotice(aRef.Value1, aRef.Value2, old) || old.IncrementID == 0)
        return false;
    if (old.SenderID != aNew.SenderID)
        DoLog(QStringLiteral("FORUM: notice %1 of author %2 replaced by %3")
                  .arg(ForumIdsText(aRef.Value1, aRef.Value2))
                  .arg(old.SenderID)
                  .arg(aNew.SenderID));
    // Written while the old row's text is at hand. Once it is there, later notices of this batch
    // have to be checked against DBWasReplaced, hence the flag.
    if (FOwner->DBInsertEditHistory(old.IncrementID, aRef.Value1, aRef.Value2, aNew.SerID, aNew.NumID, aNew.SenderID,
                                    old.DateMod, old.Subject, old.Content))
        FReplacedWaiting = true;
    TForumNoticeRow row = aNew;
    row.IncrementID = old.IncrementID;
    row.DateBeg = old.DateBeg;
    // The old row is still there at this point, so a failed insert does not cost the notice.
    if (!FOwner->DBInsertPosted(row))
        return false;
    // A notice without a parent speaks for its topic, so its subject is carried to the root's row.
    // If it names no root, that row is its own.
    if (aNew.ParentSerID == 0 && aNew.ParentNumID == 0) {
        const bool ownRoot = aNew.RootSerID == 0 && aNew.RootNumID == 0;
        FOwner->UpdateSubject(ownRoot ? aNew.SerID : aNew.RootSerID, ownRoot ? aNew.NumID : aNew.RootNumID, aNew.Subject);
    }
    // Last, when the new version is safely in the table; its text can be found in the history from
    // now on.
    FOwner->DBRemoveMessage(aRef.Value1, aRef.Value2);
    return true;
}

// Rewrites a row in place, without a new one and without a removal. The row is found by the
// message's own ids, while the history text, the start date and the number come from the notice
// the reference names. If that notice is not stored, nothing happens.
void TForumThread::ApplyModifiedNotice(const TForumNoticeRow &aNew, const TRefTrailer &aRef)
{
    TForumStoredNotice named;
    if (!FOwner->DBGetStoredNotice(aRef.Value1, aRef.Value2, named) || named.IncrementID == 0)
        return;
    if (named.SenderID != aNew.SenderID)
        DoLog(QStringLiteral("FORUM: notice %1 of author %2 modified by %3")
                  .arg(ForumIdsText(aRef.Value1, aRef.Value2))
                  .arg(named.SenderID)
                  .arg(aNew.SenderID));
    // The ids stand the other way round than in ReplaceEditedNotice: the message's own ids go in
    // as the old ones, and the referenced ids as the new and current ones. If the history cannot
    // be written, the text is not overwritten.
    if (!FOwner->DBInsertEditHistory(named.IncrementID, aNew.SerID, aNew.NumID, aRef.Value1, aRef.Value2, aNew.SenderID,
                                     named.DateMod, named.Subject, named.Content))
        return;
    FReplacedWaiting = true;
    TForumNoticeRow row = aNew;
    row.DateBeg = named.DateBeg;
    // A modification does not bring the notice back as unread.
    row.FlagNew = 0;
    row.IncrementID = named.IncrementID;
    // The subject of the topic follows only when the row itself was changed.
    if (!FOwner->DBUpdateModified(row))
        return;
    if (aNew.ParentSerID == 0 && aNew.ParentNumID == 0) {
        const bool ownRoot = aNew.RootSerID == 0 && aNew.RootNumID == 0;
        FOwner->UpdateSubject(ownRoot ? aNew.SerID : aNew.RootSerID, ownRoot ? aNew.NumID : aNew.RootNumID, aNew.Subject);
    }
}

void TForumThread::ProcessReadingSync(Cardinal aSerID, Cardinal aNumID, Int64 aDate, const QByteArray &aContent)
{
    (void)aSerID;
    (void)aNumID;
    ++FProcessCount;
    std::vector<TForumReadMark> marks;
    if (ReadForumReadMarks(TByteView(aContent), marks)) {
        for (const TForumReadMark &m : marks) {
            // Leaves before the date below is stored, so the marks not reached are asked for
            // again.
            if (Terminated())
                return;
            // A stored notice is set to read and a waiting mark for it goes. If no row matched,
            // the mark is kept with status 0 until ProcessNotice stores that notice and consumes
            // it; the flag tells it to look.
            if (FOwner->DBUpdateFlagNew(m.SerID, m.NumID, 0) > 0)
                FOwner->DBDelAlreadyReaded(m.SerID, m.NumID);
            else if (FOwner->DBInsertReadingSyncInfo(m.SerID, m.NumID, 0, aDate))
                FReadMarksWaiting = true;
        }
    }
    // The next subscription asks for marks from the second after this date. It moves on even when
    // the content held no readable marks.
    FOwner->SetReadMarksDate(static_cast<Cardinal>(aDate));
}
