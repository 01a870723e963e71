#include "ZUD/Boards/Data/UnreadController.h"

#include "ZUD/Boards/Data/BoardsDataServices.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Boards/Data/UnitUserCallBack.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/SendPassLink.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitHistory.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/Presentity.h"
#include "SDK/SDKServices.h"
#include "SDK/ThreadDictCount.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/UnitOnlineObj.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace {

TBaseCatalogClient *UnreadProgramCatalog()
{
    try {
        TCatalogUsers *users = UsersCatalog();
        return users ? users->CatalogClient() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

TOnlineObjInfo *UnreadOnlineObject(const TReadStateSources &aSources, Cardinal aObjID, bool aMake, TStoreType aType)
{
    if (aSources.OnlineObject)
        return aSources.OnlineObject(aObjID);
    TOnlineObjContainer *objects = GetOnlineObjContainer();
    if (!objects)
        return nullptr;
    return aMake ? objects->GetRefOnlineObj(aObjID, aType, false) : objects->GetObjByID(aObjID);
}

TADOSimpleBridge *UnreadSourceBridge(const TReadStateSources &aSources)
{
    TADOSimpleBridge *b = aSources.Bridge ? aSources.Bridge : GetHistoryDBBridge();
    return TADOSimpleBridge::GetIsOpened(b) ? b : nullptr;
}

// A tag whose name begins with "x" is the object's own bookkeeping, never a setting.
bool IsUnreadServiceTag(const QString &aName)
{
    return aName.startsWith(QLatin1Char('x'));
}

// Queues a task of the application-wide queue; a program without the queue (a test that did
// not install one, the end of the run) only logs it.
void QueueUnreadTask(Cardinal aDelayMs, const TRunnable &aTask, const char *aWhat)
{
    try {
        AddOneQueueTaskPostpone(aDelayMs, aTask);
    } catch (...) {
        LogException(QStringLiteral("TUnreadController.") + QLatin1String(aWhat), std::current_exception());
    }
}

// Set while the queue runs one of the read state's tasks on this thread.
thread_local bool tUnreadTaskOnQueue = false; // static: per-thread

class TUnreadQueueScope
{
public:
    TUnreadQueueScope() { tUnreadTaskOnQueue = true; }
    ~TUnreadQueueScope() { tUnreadTaskOnQueue = false; }
};

// Whether the running task should stop: only the queue asks it; a direct call (a tool, a
// benchmark, a test) reads to the end.
bool UnreadStopAsked()
{
    return tUnreadTaskOnQueue && GetOneQueueIsTerminated();
}

} // namespace

// ---------------------------------------------------------------- accessors

TUnreadController *GetUnreadController()
{
    TBoardsDataServices *set = TBoardsDataServices::Current();
    return set ? set->Unread.get() : nullptr;
}

TForumReadingAllKnownDatesByOObj *GetForumReadingAllKnownDates()
{
    TBoardsDataServices *set = TBoardsDataServices::Current();
    return set ? set->AllKnownDates.get() : nullptr;
}

TForumReadingHardScemesByOObj *GetForumReadingHardScemes()
{
    TBoardsDataServices *set = TBoardsDataServices::Current();
    return set ? set->HardScemes.get() : nullptr;
}

// ---------------------------------------------------------------- the unread controller

TUnreadController::TUnreadController() = default;

TUnreadController::~TUnreadController()
{
    // The waiting recounts go, a running one is awaited before the dictionaries.
    FTaskGuard.Close();
}

void TUnreadController::SetSources(TReadStateSources aSources)
{
    FSources = std::move(aSources);
}

TADOSimpleBridge *TUnreadController::Bridge() const
{
    return UnreadSourceBridge(FSources);
}

TBaseCatalogClient *TUnreadController::Catalog() const
{
    return FSources.CatalogClient ? FSources.CatalogClient : UnreadProgramCatalog();
}

bool TUnreadController::IsFollowed(TBaseElement *aElement) const
{
    if (FSources.IsFollowed)
        return FSources.IsFollowed(aElement);
    try {
        // What the channels list shows (the lines and the old forums the user follows), and
        // the forums the catalogue counts as his.
        // Asked on the queue's thread: the presentity is read, never made here.
        TSDKServices *sdk = TSDKServices::Current();
        TPresentity *presentity = sdk ? sdk->Presentity.get() : nullptr;
        return (presentity && (presentity->Lines().Contains(aElement) || presentity->OldForums().Contains(aElement))) ||
               IsElementInMyLines(aElement);
    } catch (...) {
        return false;
    }
}

TOnlineObjInfo *TUnreadController::PinnedObject() const
{
    if (FSources.OnlineObject)
        return FSources.OnlineObject(kPinnedForumsObjID);
    // The contact list makes it; the catalogue's set knows it.
    TCatalogServices *set = TCatalogServices::Current();
    return set ? set->ElementsObj : nullptr;
}

void TUnreadController::QueueReport(Cardinal aDelayMs)
{
    if (FSources.QueueReadStateReport)
        FSources.QueueReadStateReport(aDelayMs);
    else
        ScheduleSendPass(spReadState, aDelayMs);
}

// ---- readers

Integer TUnreadController::getCountMessagesFor(TBaseElement *aElement)
{
    try {
        if (!aElement || FUnreadMessages.FIntTag.load() == 0 || aElement->CatID() != kUsersCatalogID)
            return 0;
        return FUnreadMessages.get(aElement->ElID(), 0);
    } catch (...) {
        return 0;
    }
}

Integer TUnreadController::getCountNoticesFor(TBaseElement *aElement, Integer &aCountImportant)
{
    aCountImportant = 0;
    if (!aElement || FUnreadNotices.FIntTag.load() == 0)
        return 0;
    const Integer count = FUnreadNotices.get(aElement, 0);
    if (count > 0)
        aCountImportant = getCountImportantNoticesFor(aElement);
    return count;
}

Integer TUnreadController::getCountImportantNoticesFor(TBaseElement *aElement)
{
    if (!aElement || FUnreadNotices.FIntTag.load() == 0 || FUnreadNoticesImportant.FIntTag.load() == 0)
        return 0;
    return FUnreadNoticesImportant.get(aElement, 0);
}

Integer TUnreadController::GetTotalUsersWithUnreadMessages()
{
    if (FUnreadMessages.FIntTag.load() == 0)
        return 0;
    return CountLockedIf(FUnreadMessages, [](Integer, Integer) { return true; });
}

TBaseElement *TUnreadController::getFirstElementMsgUser()
{
    try {
        Integer userID = 0;
        {
            THistoryDBGuard guard;
            TADOSimpleBridge *b = Bridge();
            if (!b)
                return nullptr;
            userID = b->ExecuteGetOneInt(QStringLiteral("SELECT USER_ID FROM MSGS_UNREAD ORDER BY MSG_DATE DESC"), 0);
        }
        TBaseCatalogClient *catalog = Catalog();
        if (userID == 0 || !catalog)
            return nullptr;
        return catalog->EnsureElementByIDAndCatID(userID, kUsersCatalogID);
    } catch (...) {
        LogException(QStringLiteral("TUnreadController.getFirstElementMsgUser"), std::current_exception());
        return nullptr;
    }
}

TBaseElement *TUnreadController::getFirstNoticeElementWithImportant()
{
    try {
        Integer forumID = 0;
        Integer catID = 0;
        {
            THistoryDBGuard guard;
            TADOSimpleBridge *b = Bridge();
            if (!b)
                return nullptr;
            b->ForEachRow(QStringLiteral(" SELECT FORUM_ID, FORUM_CAT_ID FROM FORUM_MESGLIST  WHERE MSG_FLAG_NEW=1 AND "
                                         "MSG_STATUS=2 AND MSG_PRIORITY>0 ORDER BY MSG_DATE_BEG DESC"),
                          {}, [&](const TBridgeRow &aRow) {
                              forumID = aRow.GetIntField(0);
                              catID = aRow.GetIntField(1);
                              return false;
                          });
        }
        TBaseCatalogClient *catalog = Catalog();
        if (forumID == 0 || !catalog)
            return nullptr;
        return catalog->EnsureElementByIDAndCatID(forumID, catID);
    } catch (...) {
        LogException(QStringLiteral("TUnreadController.getFirstNoticeElementWithImportant"), std::current_exception());
        return nullptr;
    }
}

bool TUnreadController::getIsForumPinned(TBaseElement *aElement)
{
    try {
        return aElement && FForumsPinedNotSafe.contains(aElement);
    } catch (...) {
        return false;
    }
}

void TUnreadController::SetOldForumsHasUnreadMessages(bool Value)
{
    if (FOldForumsHasUnreadMessages == Value)
        return;
    FOldForumsHasUnreadMessages = Value;
    // The contact list draws the forum marker over the user's own status picture.
    if (TBaseCatalogClient *catalog = Catalog())
        PostKYTMessage(RM_IMAGE_CHANGED, 2, static_cast<LPARAM>(catalog->CurrentUserID()));
}

void TUnreadController::UpdateOldForumsFlag()
{
    const Integer forums = CountLockedIf(FUnreadNotices, [](const TBaseElement *aForum, Integer aCount) {
        return aForum && aCount >= 1 && aForum->CatID() == FORUM_CATALOG_ID;
    });
    SetOldForumsHasUnreadMessages(forums > 0);
}

// ---- scheduling

void TUnreadController::ScheduleUpdateNewMessagesHashSet(Cardinal aDelayMs)
{
    NoteUnreadChanged(0);
    ScheduleChangedUnreadMessages(aDelayMs);
}

void TUnreadController::NoteUnreadChanged(Integer aUserID)
{
    std::lock_guard<std::mutex> g(FUnreadChangeLock);
    if (aUserID == 0)
        FUnreadChangedAll = true;
    else
        FUnreadChangedUsers.insert(aUserID);
}

void TUnreadController::ScheduleChangedUnreadMessages(Cardinal aDelayMs)
{
    if (FSources.Schedule)
        return FSources.Schedule(utMessages, aDelayMs);
    QueueUnreadTask(aDelayMs, FTaskGuard.Task(this, &TUnreadController::QueuedMessages),
                    "ScheduleUpdateNewMessagesHashSet");
}

void TUnreadController::ScheduleFullNoticeRecount(Cardinal aDelayMs)
{
    if (FSources.Schedule)
        return FSources.Schedule(utNotices, aDelayMs);
    QueueUnreadTask(aDelayMs, FTaskGuard.Task(this, &TUnreadController::QueuedNotices),
                    "ScheduleFullNoticeRecount");
}

void TUnreadController::ScheduleUCBRecount(Cardinal aDelayMs)
{
    if (FSources.Schedule)
        return FSources.Schedule(utNotifications, aDelayMs);
    QueueUnreadTask(aDelayMs, FTaskGuard.Task(this, &TUnreadController::QueuedNotifications),
                    "ScheduleUCBRecount");
}

void TUnreadController::ScheduleLastMessagesUpdate(Cardinal aDelayMs)
{
    if (FSources.Schedule)
        return FSources.Schedule(utLastMessages, aDelayMs);
    QueueUnreadTask(aDelayMs, FTaskGuard.Task(this, &TUnreadController::QueuedLastMessages),
                    "ScheduleLastMessagesUpdate");
}

void TUnreadController::OnKYTMessage(TComponent *, TMessage &Msg)
{
    try {
        switch (Msg.Msg) {
        case RM_USER_CHANGED:
            NoteUnreadChanged(0);
            FOldForumsHasUnreadMessages = false;
            break;
        case RM_HISTORY_SYNCH_DONE:
            NoteUnreadChanged(0);
            ScheduleChangedUnreadMessages(300);
            ScheduleLastMessagesUpdate(600);
            break;
        case RM_ON_NEW_MSG_IN_HISTORY:
            NoteUnreadChanged(static_cast<Integer>(Msg.WParam));
            ScheduleChangedUnreadMessages(300);
            ScheduleLastMessagesUpdate(600);
            break;
        case RM_FORUM_NOTICES_CHANGED:
            ScheduleFullNoticeRecount(800);
            break;
        case RM_PRESENTITY_CHANGED:
            ScheduleFullNoticeRecount(1000);
            break;
        case RM_UCB_NOTIFY_CHANGED:
        case RM_UCB_CHANGED:
            ScheduleUCBRecount(500);
            break;
        case RM_ON_ALL_MESSAGES_READ:
            NoteUnreadChanged(static_cast<Integer>(Msg.WParam));
            ScheduleChangedUnreadMessages(0);
            break;
        case RM_NEW_UNREAD_NOTICES_COUNT:
            UpdateOldForumsFlag();
            break;
        default:
            break;
        }
    } catch (...) {
        LogException(QStringLiteral("TUnreadController.OnKYTMessage"), std::current_exception());
    }
}

// ---- the recounts

void TUnreadController::QueuedMessages()
{
    TUnreadQueueScope scope;
    runAsyncUpdateChangedUnreadMessages();
}

void TUnreadController::QueuedNotices()
{
    TUnreadQueueScope scope;
    runAsyncUpdateNewNoticesHashSet();
}

void TUnreadController::QueuedNotifications()
{
    TUnreadQueueScope scope;
    runAsyncUpdateNewCountUCBNotify();
}

void TUnreadController::QueuedLastMessages()
{
    TUnreadQueueScope scope;
    runAsyncUpdateLastMessagesInfo();
}

void TUnreadController::runAsyncUpdateNewMessagesHashSet()
{
    auto fresh = std::make_unique<TThreadDictionary<Integer, Integer>::TDict>();
    Integer total = 0;
    bool complete = false;
    try {
        THistoryDBGuard guard;
        TADOSimpleBridge *b = Bridge();
        if (b) {
            complete = true;
            b->ForEachRow(QStringLiteral("SELECT USER_ID, Count(USER_ID) FROM MSGS_UNREAD GROUP BY USER_ID"), {},
                          [&](const TBridgeRow &aRow) {
                              if (UnreadStopAsked()) {
                                  complete = false;
                                  return false;
                              }
                              const Integer n = aRow.GetIntField(1);
                              (*fresh)[aRow.GetIntField(0)] = n;
                              total += n;
                              return true;
                          });
        }
    } catch (...) {
        LogException(QStringLiteral("TUnreadController.runAsyncUpdateNewMessagesHashSet"), std::current_exception());
        complete = false;
    }
    // The whole dictionary at once: a reader sees the old counts or the new ones.
    FUnreadMessages.replace(std::move(fresh));
    FUnreadMessages.FIntTag = total;
    if (complete)
        PostKYTMessage(RM_NEW_UNREAD_MESSAGES_COUNT, static_cast<WPARAM>(total), 0);
}

void TUnreadController::runAsyncUpdateChangedUnreadMessages()
{
    // A new message touches one user's rows: counting his through the user index costs
    // microseconds where the whole table's GROUP BY costs a tenth of a second at 100k rows.
    constexpr size_t kMostUsersCountedApart = 64;
    std::set<Integer> users;
    bool all = false;
    {
        std::lock_guard<std::mutex> g(FUnreadChangeLock);
        users.swap(FUnreadChangedUsers);
        all = std::exchange(FUnreadChangedAll, false);
    }
    if (all || users.size() > kMostUsersCountedApart)
        runAsyncUpdateNewMessagesHashSet();
    else if (!users.empty())
        RecountUnreadOf(users);
}

void TUnreadController::RecountUnreadOf(const std::set<Integer> &aUsers)
{
    std::vector<std::pair<Integer, Integer>> counts;
    try {
        THistoryDBGuard guard;
        TADOSimpleBridge *b = Bridge();
        if (!b)
            return;
        for (Integer user : aUsers) {
            const Integer n =
                b->ExecuteGetOneInt(QStringLiteral("SELECT Count(*) FROM MSGS_UNREAD WHERE USER_ID=?"), -1, {qint64(user)});
            if (n < 0)
                throw std::runtime_error("the unread count of a user was not read");
            counts.emplace_back(user, n);
        }
    } catch (...) {
        LogException(QStringLiteral("TUnreadController.RecountUnreadOf"), std::current_exception());
        // Counted in full next time rather than left wrong.
        NoteUnreadChanged(0);
        return;
    }
    Integer total = 0;
    auto *dict = FUnreadMessages.LockList();
    for (const auto &[user, n] : counts) {
        if (n > 0)
            (*dict)[user] = n;
        else
            dict->erase(user);
    }
    for (const auto &[user, n] : *dict)
        total += n;
    FUnreadMessages.FIntTag = total;
    FUnreadMessages.UnlockList();
    PostKYTMessage(RM_NEW_UNREAD_MESSAGES_COUNT, static_cast<WPARAM>(total), 0);
}

void TUnreadController::runAsyncUpdateNewNoticesHashSet()
{
    struct TForumCount
    {
        Integer ForumID;
        Integer CatID;
        Integer Count;
    };
    bool complete = true;
    // Reads the rows first and resolves their forums after: the catalogue and the followed
    // list are not asked under the database's lock.
    const auto read = [&](const QString &aSQL) {
        std::vector<TForumCount> rows;
        if (!complete)
            return rows;
        THistoryDBGuard guard;
        TADOSimpleBridge *b = Bridge();
        if (!b)
            return rows;
        b->ForEachRow(aSQL, {}, [&](const TBridgeRow &aRow) {
            if (UnreadStopAsked()) {
                complete = false;
                return false;
            }
            rows.push_back({aRow.GetIntField(0), aRow.GetIntField(1), aRow.GetIntField(2)});
            return true;
        });
        return rows;
    };
    const auto build = [&](const std::vector<TForumCount> &aRows, Integer &aTotal) {
        auto dict = std::make_unique<TThreadElementDict<Integer>::TDict>();
        aTotal = 0;
        TBaseCatalogClient *catalog = Catalog();
        if (!catalog)
            return dict;
        for (const TForumCount &r : aRows) {
            if (UnreadStopAsked()) {
                complete = false;
                break;
            }
            // A forum not known here is not counted (no placeholder for it), nor one the user
            // does not follow.
            TBaseElement *forum = catalog->GetElementByID(r.ForumID, r.CatID);
            if (!forum || !IsFollowed(forum))
                continue;
            (*dict)[forum] += r.Count;
            aTotal += r.Count;
        }
        return dict;
    };
    try {
        Integer total = 0;
        auto unread = build(read(QStringLiteral(" SELECT FORUM_ID, FORUM_CAT_ID, Count(*) as count_new FROM "
                                                "FORUM_MESGLIST  WHERE MSG_FLAG_NEW=1 AND MSG_STATUS=2 GROUP BY "
                                                "FORUM_ID, FORUM_CAT_ID")),
                            total);
        FUnreadNotices.replace(std::move(unread));
        FUnreadNotices.FIntTag = total;
        Integer important = 0;
        if (complete) {
            auto imp = build(read(QStringLiteral(" SELECT FORUM_ID, FORUM_CAT_ID, Count(*) as count_new FROM "
                                                 "FORUM_MESGLIST  WHERE MSG_PRIORITY=1 AND MSG_FLAG_NEW=1 AND "
                                                 "MSG_STATUS=2 GROUP BY FORUM_ID, FORUM_CAT_ID")),
                             important);
            FUnreadNoticesImportant.replace(std::move(imp));
            FUnreadNoticesImportant.FIntTag = important;
        }
        if (complete)
            PostKYTMessage(RM_NEW_UNREAD_NOTICES_COUNT, static_cast<WPARAM>(total), static_cast<LPARAM>(important));
    } catch (const std::exception &e) {
        Log(QStringLiteral("runAsyncUpdateNewNoticesHashSet ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Log(QStringLiteral("runAsyncUpdateNewNoticesHashSet unknown exception"));
    }
}

void TUnreadController::runAsyncUpdateNewCountUCBNotify()
{
    try {
        Integer fresh = 0;
        Integer important = 0;
        Integer dialogs = 0;
        {
            THistoryDBGuard guard;
            TADOSimpleBridge *b = Bridge();
            if (!b)
                return;
            fresh = b->ExecuteGetOneInt(
                QStringLiteral("SELECT COUNT(*) FROM UCBMSG WHERE UCB_STATUS=0 AND UCB_DATEADD=UCB_DATEMOD"), 0);
            important = b->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM UCBMSG WHERE UCB_STATUS=0 AND "
                                                           "UCB_DATEADD=UCB_DATEMOD AND UCB_PRIORITY > 5"),
                                            0);
            dialogs = b->ExecuteGetOneInt(
                QStringLiteral("SELECT COUNT(*) FROM UCBMSG WHERE UCB_STATUS in (0,1) AND UCB_IS_DIALOG=1"), 0);
        }
        if (fresh == FNewNotifyCount.load() && important == FNewImportantNotifyCount.load() &&
            dialogs == FOpenDialogsCount.load())
            return;
        FNewNotifyCount = fresh;
        FNewImportantNotifyCount = important;
        FOpenDialogsCount = dialogs;
        PostKYTMessage(RM_UCB_COUNTS_CHANGED, 0, 0);
    } catch (...) {
        LogException(QStringLiteral("TUnreadController.runAsyncUpdateNewCountUCBNotify"), std::current_exception());
    }
}

void TUnreadController::runAsyncUpdateLastMessagesInfo()
{
    struct TLastRow
    {
        Integer UserID, Direction, Date, SerStatus, IncrementID, OperationID;
        QString Content;
    };
    Integer count = 0;
    try {
        THistoryDBGuard guard;
        TADOSimpleBridge *b = Bridge();
        if (!b)
            return;
        if (FLastMsgInfoOperationID.load() < 0)
            FLastMsgInfoOperationID = b->ExecuteGetOneInt(QStringLiteral("SELECT MAX(OPERATION_INCREMENT_ID) FROM LAST_MSGS"), -1);
        const Integer since = FLastMsgInfoOperationID.load();
        // Everything written up to here is looked at by this run, whether or not it is copied.
        const Integer upTo = b->ExecuteGetOneInt(QStringLiteral("SELECT MAX(OPERATION_INCREMENT_ID) FROM MSGS"), -1);
        if (!b->ColumnExist(QStringLiteral("MSGS_MAX_INFO"), QStringLiteral("USER_ID"))) {
            if (!b->ExecuteSQL(QStringLiteral("CREATE TABLE MSGS_MAX_INFO ([USER_ID] INTEGER NULL, [MAX_DATE] INTEGER NULL, "
                                              "CONSTRAINT MSGKEYS PRIMARY KEY (USER_ID)) ")))
                Log(QStringLiteral("tmpr ") + b->LastError());
        } else if (!b->ExecuteSQL(QStringLiteral("DELETE FROM MSGS_MAX_INFO "))) {
            Log(QStringLiteral("tmpr ") + b->LastError());
        }
        // The newest message overall of each user with a changed message: a changed old
        // message (a status that came late) never stands for the user's last message when a
        // newer one exists.
        TSQLParams params;
        QString changed;
        if (since > 0) {
            changed = QStringLiteral(" WHERE USER_ID IN (SELECT USER_ID FROM MSGS WHERE OPERATION_INCREMENT_ID>?) ");
            params = {since};
        }
        if (!b->ExecuteSQL(QStringLiteral("INSERT INTO MSGS_MAX_INFO (USER_ID, MAX_DATE) SELECT USER_ID, MAX(MSG_DATE) "
                                          "FROM MSGS ") +
                               changed + QStringLiteral(" GROUP BY USER_ID"),
                           QString(), params))
            Log(QStringLiteral("tmpr ") + b->LastError());
        // Only the newest rows that changed themselves are copied again.
        std::vector<TLastRow> rows;
        b->ForEachRow(QStringLiteral("SELECT MSGS.USER_ID, MSGS.MSG_DIRECTION, MSGS.MSG_DATE, MSGS.MSG_CONTENT, "
                                     "MSGS.MSG_SERSTATUS, MSGS.INCREMENT_ID, MSGS.OPERATION_INCREMENT_ID FROM MSGS, "
                                     "MSGS_MAX_INFO WHERE MSGS.MSG_DATE=MSGS_MAX_INFO.MAX_DATE AND "
                                     "MSGS.USER_ID=MSGS_MAX_INFO.USER_ID") +
                          (since > 0 ? QStringLiteral(" AND MSGS.OPERATION_INCREMENT_ID>?") : QString()) +
                          QStringLiteral(" ORDER BY MSGS.MSG_DATE ASC, MSGS.OPERATION_INCREMENT_ID ASC"),
                      since > 0 ? TSQLParams{since} : TSQLParams{}, [&](const TBridgeRow &aRow) {
                          rows.push_back({aRow.GetIntField(0), aRow.GetIntField(1), aRow.GetIntField(2),
                                          aRow.GetIntField(4), aRow.GetIntField(5), aRow.GetIntField(6),
                                          aRow.GetStrField(3)});
                          return true;
                      });
        for (const TLastRow &r : rows) {
            if (r.OperationID > FLastMsgInfoOperationID.load())
                FLastMsgInfoOperationID = r.OperationID;
            bool duplicate = false;
            const int updated = b->ExecuteSQLC(QStringLiteral(" UPDATE LAST_MSGS SET MSG_DIRECTION=?, MSG_DATE=?, "
                                                              "MSG_CONTENT=?, MSG_SERSTATUS=?, INCREMENT_ID=?, "
                                                              "OPERATION_INCREMENT_ID=?  WHERE USER_ID=?"),
                                               duplicate,
                                               {r.Direction, r.Date, r.Content, r.SerStatus, r.IncrementID,
                                                r.OperationID, r.UserID});
            if (updated <= 0 &&
                !b->ExecuteSQL(QStringLiteral(" INSERT INTO LAST_MSGS (USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, "
                                              "MSG_SERSTATUS, INCREMENT_ID, OPERATION_INCREMENT_ID)  VALUES (?, ?, ?, ?, "
                                              "?, ?, ?)"),
                               QString(),
                               {r.UserID, r.Direction, r.Date, r.Content, r.SerStatus, r.IncrementID, r.OperationID}))
                Log(QStringLiteral("LAST_MESSAGE_INSERT_FAILD ") + b->LastError());
            ++count;
        }
        if (upTo > FLastMsgInfoOperationID.load())
            FLastMsgInfoOperationID = upTo;
    } catch (...) {
        LogException(QStringLiteral("TUnreadController.runAsyncUpdateLastMessagesInfo"), std::current_exception());
    }
    if (count > 0)
        PostKYTMessage(RM_LAST_MESSAGES_TABLE_CHANGED, static_cast<WPARAM>(count), 0);
}

// ---- actions

Integer TUnreadController::markNoticeAsReadByCurrUser(TComponent *, TBaseElement *aForumElement, Cardinal aSerID,
                                                      Cardinal aNumID, Int64 aDate)
{
    Integer changed = 0;
    try {
        THistoryDBGuard guard;
        TADOSimpleBridge *b = Bridge();
        if (!b)
            return 0;
        bool duplicate = false;
        changed += b->ExecuteSQLC(
            QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_FLAG_NEW=3 WHERE MSG_SERID=? AND MSG_NUMID=? AND MSG_FLAG_NEW=1"),
            duplicate, {qint64(aSerID), qint64(aNumID)});
        TForumReadingHardScemesByOObj *schemes = GetForumReadingHardScemes();
        const bool hard = schemes && schemes->getReadingSchemeIsHard(aForumElement);
        if (aForumElement && !hard)
            changed += b->ExecuteSQLC(QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_FLAG_NEW=3 WHERE MSG_FLAG_NEW=1 AND "
                                                     "MSG_STATUS=2 AND MSG_DATE_BEG<=? AND FORUM_ID=? AND FORUM_CAT_ID=?"),
                                      duplicate, {qint64(aDate), aForumElement->ElID(), aForumElement->CatID()});
    } catch (...) {
        LogException(QStringLiteral("TUnreadController.markNoticeAsReadByCurrUser"), std::current_exception());
    }
    if (changed > 0) {
        QueueReport(5100);
        ScheduleFullNoticeRecount(200);
    }
    return changed;
}

void TUnreadController::MarkAllForumNoticesRead(TBaseElement *aForum)
{
    if (!aForum)
        return;
    try {
        Integer newest = 0;
        {
            THistoryDBGuard guard;
            TADOSimpleBridge *b = Bridge();
            if (!b)
                return;
            bool duplicate = false;
            const int changed =
                b->ExecuteSQLC(QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_FLAG_NEW=3 WHERE FORUM_CAT_ID=? AND "
                                              "FORUM_ID=? AND MSG_FLAG_NEW=1 AND MSG_STATUS=2"),
                               duplicate, {aForum->CatID(), aForum->ElID()});
            if (changed > 0) {
                QueueReport(800);
                ScheduleFullNoticeRecount(200);
            }
            newest = b->ExecuteGetOneInt(QStringLiteral("SELECT Max(MSG_DATE_BEG) FROM FORUM_MESGLIST WHERE "
                                                        "FORUM_CAT_ID=? AND FORUM_ID=? AND MSG_STATUS=2"),
                                         0, {aForum->CatID(), aForum->ElID()});
        }
        // The user's other machines learn it through the all-read date.
        if (TForumReadingAllKnownDatesByOObj *dates = GetForumReadingAllKnownDates())
            dates->setAllReadAtTimeInForum(aForum, static_cast<Cardinal>(std::max(newest, 0)));
        PostKYTMessage(RM_FORUM_ALL_READ, reinterpret_cast<WPARAM>(aForum), 0);
    } catch (...) {
        LogException(QStringLiteral("TUnreadController.MarkAllForumNoticesRead"), std::current_exception());
    }
}

void TUnreadController::SetForumPinned(TBaseElement *aForum, bool aPinned)
{
    TOnlineObjInfo *obj = PinnedObject();
    if (!obj || !aForum)
        return;
    try {
        const QString tag = QString::number(aForum->CatID());
        const QString id = QString::number(aForum->ElID());
        obj->BeginUpdate();
        if (aPinned)
            obj->Tags().addToCommaArrayValue(tag, id);
        else
            obj->Tags().delFromCommaArrayValue(tag, id);
        obj->EndUpdate();
        if (aPinned)
            FForumsPinedNotSafe.insert(aForum);
        else
            FForumsPinedNotSafe.erase(aForum);
    } catch (...) {
        LogException(QStringLiteral("TUnreadController.SetForumPinned"), std::current_exception());
    }
}

void TUnreadController::UpdatePinned()
{
    try {
        TOnlineObjInfo *obj = PinnedObject();
        TBaseCatalogClient *catalog = Catalog();
        std::set<TBaseElement *> pinned;
        if (obj && catalog) {
            TSyncTags &tags = obj->Tags();
            for (int i = 0; i < tags.Count(); ++i) {
                const TSyncTag *tag = tags.GetItemByIndex(i);
                bool ok = false;
                const Integer catID = tag->FTagName.toInt(&ok);
                if (!ok || catID <= 0)
                    continue;
                for (const QString &item : tag->Value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                    const Integer elID = item.trimmed().toInt(&ok);
                    if (!ok || elID <= 0)
                        continue;
                    if (TBaseElement *e = catalog->GetElementByID(elID, catID))
                        pinned.insert(e);
                }
            }
        }
        FForumsPinedNotSafe = std::move(pinned);
    } catch (const std::exception &e) {
        Log(QStringLiteral("_updatePinned() ") + QString::fromUtf8(e.what()));
    }
}

void TUnreadController::UpdateLastMessageDates()
{
    TBaseCatalogClient *catalog = Catalog();
    struct TRow
    {
        Integer ForumID, CatID, Date;
    };
    std::vector<TRow> rows;
    bool complete = false;
    {
        THistoryDBGuard guard;
        TADOSimpleBridge *b = Bridge();
        if (!b || !catalog)
            return;
        b->ForEachRow(QStringLiteral(" SELECT FORUM_ID, FORUM_CAT_ID, Max(MSG_DATE_BEG) FROM FORUM_MESGLIST  WHERE "
                                     "MSG_DATE_BEG>? GROUP BY FORUM_ID, FORUM_CAT_ID"),
                      {FForumsLastMessageRcved.FIntTag.load()}, [&](const TBridgeRow &aRow) {
                          rows.push_back({aRow.GetIntField(0), aRow.GetIntField(1), aRow.GetIntField(2)});
                          return true;
                      });
        complete = true;
    }
    Integer newest = FForumsLastMessageRcved.FIntTag.load();
    for (const TRow &r : rows) {
        newest = std::max(newest, r.Date);
        if (TBaseElement *forum = catalog->GetElementByID(r.ForumID, r.CatID))
            FForumsLastMessageRcved.put(forum, r.Date);
    }
    if (complete)
        FForumsLastMessageRcved.FIntTag = newest;
}

void TUnreadController::SortForums(std::vector<TBaseElement *> &aList)
{
    if (!PinnedObject())
        return;
    try {
        UpdatePinned();
        UpdateLastMessageDates();
        struct TKey
        {
            bool Pinned;
            Integer Important;
            Integer Newest;
        };
        std::map<TBaseElement *, TKey> keys;
        for (TBaseElement *e : aList)
            keys[e] = {getIsForumPinned(e), FUnreadNoticesImportant.get(e, 0), FForumsLastMessageRcved.get(e, 0)};
        std::stable_sort(aList.begin(), aList.end(), [&keys](TBaseElement *a, TBaseElement *b) {
            const TKey &ka = keys[a];
            const TKey &kb = keys[b];
            if (ka.Pinned != kb.Pinned)
                return ka.Pinned;
            if (ka.Important != kb.Important)
                return ka.Important > kb.Important;
            if (ka.Newest != kb.Newest)
                return ka.Newest > kb.Newest;
            return CompareElementsByViewName(a, b) < 0;
        });
    } catch (const std::exception &e) {
        Log(QStringLiteral("sortForums() ") + QString::fromUtf8(e.what()));
    }
}

void TUnreadController::SortForums(TElementPtrList &aList)
{
    std::vector<TBaseElement *> list(aList.begin(), aList.end());
    SortForums(list);
    aList = TElementPtrList(list.begin(), list.end());
}

// ---------------------------------------------------------------- all-read dates

TForumReadingAllKnownDatesByOObj::TForumReadingAllKnownDatesByOObj() = default;

TForumReadingAllKnownDatesByOObj::~TForumReadingAllKnownDatesByOObj()
{
    FTaskGuard.Close();
}

TADOSimpleBridge *TForumReadingAllKnownDatesByOObj::Bridge() const
{
    return UnreadSourceBridge(FSources);
}

TBaseCatalogClient *TForumReadingAllKnownDatesByOObj::Catalog() const
{
    return FSources.CatalogClient ? FSources.CatalogClient : UnreadProgramCatalog();
}

void TForumReadingAllKnownDatesByOObj::TakeObject()
{
    if (FOObjMaxDates)
        return;
    FOObjMaxDates = UnreadOnlineObject(FSources, FOObjID, true, stXml);
    // Read state must be there right after the logon, before the boards are shown.
    if (FOObjMaxDates)
        FOObjMaxDates->HighPriority = true;
}

std::vector<std::pair<TBaseElement *, Cardinal>> TForumReadingAllKnownDatesByOObj::ReadTags()
{
    std::vector<std::pair<TBaseElement *, Cardinal>> result;
    TBaseCatalogClient *catalog = Catalog();
    if (!FOObjMaxDates || !catalog)
        return result;
    TSyncTags &tags = FOObjMaxDates->Tags();
    for (int i = 0; i < tags.Count(); ++i) {
        const TSyncTag *tag = tags.GetItemByIndex(i);
        if (IsUnreadServiceTag(tag->FTagName))
            continue;
        bool ok = false;
        const Cardinal t = tag->Value.trimmed().toUInt(&ok);
        if (!ok || t == 0)
            continue;
        if (TBaseElement *e = catalog->ExtractElementFromStr(tag->FTagName, true))
            result.emplace_back(e, t);
    }
    return result;
}

void TForumReadingAllKnownDatesByOObj::OnKYTMessage(TComponent *, TMessage &Msg)
{
    try {
        switch (Msg.Msg) {
        case RM_USER_CHANGED:
            FLastMaxDates.Clear();
            break;
        case RM_DB_READY:
            TakeObject();
            break;
        case RM_ONLINEOBJ_LOADED:
        case RM_ONLINEOBJ_CHANGED: {
            if (static_cast<Cardinal>(Msg.WParam) != FOObjID)
                break;
            TakeObject();
            if (!FOObjMaxDates)
                break;
            const bool loaded = Msg.Msg == RM_ONLINEOBJ_LOADED;
            // Only a server's change is applied: our own edits wait for its echo.
            if (!loaded && !FOObjMaxDates->ObjActions().Contains(ooaMerging))
                break;
            {
                std::lock_guard<std::mutex> g(FPendingLock);
                (loaded ? FLoadedTags : FPendingTags) = ReadTags();
            }
            if (FSources.Schedule)
                FSources.Schedule(loaded ? utAllReadLoad : utAllReadChanged, 0);
            else if (loaded)
                QueueUnreadTask(0, FTaskGuard.Task(this, &TForumReadingAllKnownDatesByOObj::runAsyncLoad), "AllRead.Load");
            else
                QueueUnreadTask(0, FTaskGuard.Task(this, &TForumReadingAllKnownDatesByOObj::QueuedChanged),
                                "AllRead.Changed");
            break;
        }
        default:
            break;
        }
    } catch (...) {
        LogException(QStringLiteral("TForumReadingAllKnownDatesByOObj.OnKYTMessage"), std::current_exception());
    }
}

void TForumReadingAllKnownDatesByOObj::runAsyncLoad()
{
    std::vector<std::pair<TBaseElement *, Cardinal>> tags;
    {
        std::lock_guard<std::mutex> g(FPendingLock);
        tags = FLoadedTags;
    }
    auto dict = std::make_unique<TThreadElementDict<Cardinal>::TDict>();
    for (const auto &[forum, t] : tags)
        (*dict)[forum] = t;
    FLastMaxDates.replace(std::move(dict));
}

void TForumReadingAllKnownDatesByOObj::QueuedChanged()
{
    TUnreadQueueScope scope;
    runAsyncChanged();
}

void TForumReadingAllKnownDatesByOObj::runAsyncChanged()
{
    std::vector<std::pair<TBaseElement *, Cardinal>> tags;
    {
        std::lock_guard<std::mutex> g(FPendingLock);
        tags = FPendingTags;
    }
    Integer total = 0;
    std::vector<std::pair<TBaseElement *, Cardinal>> recorded;
    try {
        for (const auto &[forum, t] : tags) {
            if (UnreadStopAsked())
                break;
            if (t <= FLastMaxDates.get(forum, 0))
                continue;
            FLastMaxDates.put(forum, t);
            recorded.emplace_back(forum, t);
            int changed = 0;
            {
                THistoryDBGuard guard;
                TADOSimpleBridge *b = Bridge();
                if (!b)
                    continue;
                bool duplicate = false;
                // Read and reported elsewhere: also the notices still waiting here to be reported.
                changed = b->ExecuteSQLC(QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_FLAG_NEW=0 WHERE MSG_FLAG_NEW>=1 AND "
                                                        "MSG_STATUS=2 AND MSG_DATE_BEG<=? AND FORUM_ID=? AND FORUM_CAT_ID=?"),
                                         duplicate, {qint64(t), forum->ElID(), forum->CatID()});
            }
            if (changed > 0) {
                total += changed;
                Log(QStringLiteral("OOBJMinUnread: AllReadAtTime=%1, updCount=%2, forum=%3, %4 ")
                        .arg(t)
                        .arg(changed)
                        .arg(GetElementRefStr(forum), forum->ViewName()));
            }
        }
    } catch (...) {
        LogException(QStringLiteral("TForumReadingAllKnownDatesByOObj.runAsyncChanged"), std::current_exception());
    }
    for (const auto &[forum, t] : recorded)
        PostKYTMessage(RM_FORUM_ALL_READ_AT, reinterpret_cast<WPARAM>(forum), static_cast<LPARAM>(t));
    if (total > 0)
        if (TUnreadController *unread = GetUnreadController())
            unread->ScheduleFullNoticeRecount(1000);
}

void TForumReadingAllKnownDatesByOObj::setAllReadAtTimeInForum(TBaseElement *aElement, Cardinal aAllReadAtTime)
{
    TakeObject();
    if (!FOObjMaxDates || !aElement)
        return;
    try {
        FOObjMaxDates->BeginUpdate();
        // The applied value changes only when the server's echo comes back.
        if (aAllReadAtTime > FLastMaxDates.get(aElement, 0))
            FOObjMaxDates->Tags().SetTagCrdValue(GetElementRefStr(aElement), aAllReadAtTime);
        FOObjMaxDates->EndUpdate();
    } catch (...) {
        LogException(QStringLiteral("TForumReadingAllKnownDatesByOObj.setAllReadAtTimeInForum"),
                     std::current_exception());
    }
}

// ---------------------------------------------------------------- hard reading schemes

TForumReadingHardScemesByOObj::TForumReadingHardScemesByOObj() = default;
TForumReadingHardScemesByOObj::~TForumReadingHardScemesByOObj() = default;

TBaseCatalogClient *TForumReadingHardScemesByOObj::Catalog() const
{
    return FSources.CatalogClient ? FSources.CatalogClient : UnreadProgramCatalog();
}

void TForumReadingHardScemesByOObj::TakeObject()
{
    if (!FOObjHardReadingScheme)
        FOObjHardReadingScheme = UnreadOnlineObject(FSources, FOObjID, true, stXml);
}

void TForumReadingHardScemesByOObj::Reload()
{
    std::set<TBaseElement *> hard;
    TBaseCatalogClient *catalog = Catalog();
    if (FOObjHardReadingScheme && catalog) {
        TSyncTags &tags = FOObjHardReadingScheme->Tags();
        for (int i = 0; i < tags.Count(); ++i) {
            const TSyncTag *tag = tags.GetItemByIndex(i);
            if (IsUnreadServiceTag(tag->FTagName) || tag->Value.trimmed() != QLatin1String("1"))
                continue;
            if (TBaseElement *e = catalog->ExtractElementFromStr(tag->FTagName, true))
                hard.insert(e);
        }
    }
    std::lock_guard<std::mutex> g(FSetLock);
    FHardReadingScemeSet = std::move(hard);
}

void TForumReadingHardScemesByOObj::OnKYTMessage(TComponent *, TMessage &Msg)
{
    try {
        switch (Msg.Msg) {
        case RM_USER_CHANGED: {
            std::lock_guard<std::mutex> g(FSetLock);
            FHardReadingScemeSet.clear();
            break;
        }
        case RM_DB_READY:
            TakeObject();
            break;
        case RM_ONLINEOBJ_LOADED:
        case RM_ONLINEOBJ_CHANGED:
            if (static_cast<Cardinal>(Msg.WParam) != FOObjID)
                break;
            TakeObject();
            if (FOObjHardReadingScheme &&
                (Msg.Msg == RM_ONLINEOBJ_LOADED || FOObjHardReadingScheme->ObjActions().Contains(ooaMerging)))
                Reload();
            break;
        default:
            break;
        }
    } catch (...) {
        LogException(QStringLiteral("TForumReadingHardScemesByOObj.OnKYTMessage"), std::current_exception());
    }
}

bool TForumReadingHardScemesByOObj::getReadingSchemeIsHard(TBaseElement *aElement)
{
    if (!aElement)
        return false;
    std::lock_guard<std::mutex> g(FSetLock);
    return FHardReadingScemeSet.contains(aElement);
}

void TForumReadingHardScemesByOObj::setReadingSchemeIsHard(TBaseElement *aElement, bool aNewIsHardValue)
{
    TakeObject();
    if (!FOObjHardReadingScheme || !aElement || getReadingSchemeIsHard(aElement) == aNewIsHardValue)
        return;
    try {
        {
            std::lock_guard<std::mutex> g(FSetLock);
            if (aNewIsHardValue)
                FHardReadingScemeSet.insert(aElement);
            else
                FHardReadingScemeSet.erase(aElement);
        }
        FOObjHardReadingScheme->Tags().SetTagValue(GetElementRefStr(aElement),
                                                   aNewIsHardValue ? QStringLiteral("1") : QString());
    } catch (...) {
        LogException(QStringLiteral("TForumReadingHardScemesByOObj.setReadingSchemeIsHard"), std::current_exception());
    }
}
