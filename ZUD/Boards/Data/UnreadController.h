#pragma once
// The unread counts every view, badge, hot button and the tray show: unread private messages
// per user, unread notices per forum (and the important ones among them), and the new server
// notifications. The counts are recounted from the history database by tasks of the
// application-wide background queue a few hundred milliseconds after the bus messages that
// change them; each recount builds a whole new dictionary and installs it under the
// dictionary's lock, then says so on the bus, so a view never reads a half-made count.
//
// The controller also keeps LAST_MSGS (the newest message per user) up to date, orders the
// followed forums for display (pinned first), marks notices read on this client and pins and
// unpins forums. Two companions keep the per-forum reading settings that the server shares
// between the user's machines through online objects: the "everything up to this time is
// read" date of each forum and the forums read by the hard scheme (reading a notice marks
// only that notice).
//
// The three objects live in the boards' data set (TBoardsDataServices) and are made with it;
// they do not subscribe to the bus themselves: whoever runs the main window's bus order calls
// their OnKYTMessage for every application message.
//
// Threads: the readers may be called from any thread; actions, OnKYTMessage and SortForums
// on the main thread; the run* tasks on the queue's worker.
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/ElementLists.h"

#include "SDK/OneQueue.h"
#include "SDK/ThreadElementList.h"
#include "platform/WinTypes.h"

#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class TADOSimpleBridge;
class TBaseCatalogClient;
class TComponent;
class TOnlineObjInfo;

// Bus messages of the read state.
// The notification counts changed (no parameters).
constexpr UINT RM_UCB_COUNTS_CHANGED = 6039;
// Notifications were changed by a view (a recount follows).
constexpr UINT RM_UCB_NOTIFY_CHANGED = 6040;
// A forum was marked read as a whole (wParam the forum element).
constexpr UINT RM_FORUM_ALL_READ = 6088;
// Another machine of the user read a forum up to a time (wParam the forum element, lParam the
// time in UTC seconds).
constexpr UINT RM_FORUM_ALL_READ_AT = 3041;

// The online objects of the reading settings.
constexpr Cardinal kPinnedForumsObjID = 18435;    // type 72, base 3
constexpr Cardinal kForumAllReadDatesObjID = 92163; // type 360, base 3
constexpr Cardinal kForumHardSchemesObjID = 92419;  // type 361, base 3

// The controller's background tasks, as a test's scheduler sees them.
enum TUnreadTask : int { utMessages, utNotices, utNotifications, utLastMessages, utAllReadLoad, utAllReadChanged };

// A forum's reading settings need a history database and a catalogue; tests give their own.
struct TReadStateSources
{
    // The history database (the program's current one when empty).
    TADOSimpleBridge *Bridge = nullptr;
    // The catalogue the elements are looked up in (the users catalogue's when empty).
    TBaseCatalogClient *CatalogClient = nullptr;
    // Whether the user follows a forum (the presentity's rule when empty). Any thread.
    std::function<bool(TBaseElement *)> IsFollowed;
    // The online objects' container is the program's unless given (nullptr: the program's).
    std::function<TOnlineObjInfo *(Cardinal aObjID)> OnlineObject;
    // Where the read-state report is asked for (the sending road's pass through
    // ScheduleSendPass when empty). Main thread.
    std::function<void(Cardinal aDelayMs)> QueueReadStateReport;
    // Where the recounts and the all-read tasks are queued (the application-wide queue when
    // empty).
    std::function<void(TUnreadTask aTask, Cardinal aDelayMs)> Schedule;
};

class TUnreadController
{
public:
    TUnreadController();
    ~TUnreadController();
    TUnreadController(const TUnreadController &) = delete;
    TUnreadController &operator=(const TUnreadController &) = delete;

    // ---- readers (any thread); none raises, a missing count reads 0
    // Unread messages from a user (catalogue 2 only).
    Integer getCountMessagesFor(TBaseElement *aElement);
    // Unread notices of a forum; aCountImportant the important ones among them.
    Integer getCountNoticesFor(TBaseElement *aElement, Integer &aCountImportant);
    Integer getCountImportantNoticesFor(TBaseElement *aElement);
    Integer GetTotalUsersWithUnreadMessages();
    // The user of the newest unread message (a placeholder when unknown); nullptr without one.
    TBaseElement *getFirstElementMsgUser();
    // The forum of the newest unread important notice (a placeholder when unknown).
    TBaseElement *getFirstNoticeElementWithImportant();
    // Main thread only.
    bool getIsForumPinned(TBaseElement *aElement);

    // ---- properties: the dictionaries' totals are their tags (FIntTag)
    TThreadDictionary<Integer, Integer> &Messages() { return FUnreadMessages; }
    TThreadElementDict<Integer> &Notices() { return FUnreadNotices; }
    TThreadElementDict<Integer> &NoticesImportant() { return FUnreadNoticesImportant; }
    TThreadElementDict<Integer> &ForumsLastMessageRcved() { return FForumsLastMessageRcved; }
    Integer TotalUsersWithUnreadMessages() { return GetTotalUsersWithUnreadMessages(); }
    bool OldForumsHasUnreadMessages() const { return FOldForumsHasUnreadMessages; }
    void SetOldForumsHasUnreadMessages(bool Value);

    // The notification counters, written only by the notification recount.
    Integer NewNotifyCount() const { return FNewNotifyCount.load(); }
    Integer NewImportantNotifyCount() const { return FNewImportantNotifyCount.load(); }
    Integer OpenDialogsCount() const { return FOpenDialogsCount.load(); }

    // ---- actions (main thread)
    // Marks a notice read here (and, unless the forum is read by the hard scheme, every
    // older live unread notice of the forum); returns the number of rows changed.
    Integer markNoticeAsReadByCurrUser(TComponent *aSender, TBaseElement *aForumElement, Cardinal aSerID,
                                       Cardinal aNumID, Int64 aDate);
    void MarkAllForumNoticesRead(TBaseElement *aForum);
    void SetForumPinned(TBaseElement *aForum, bool aPinned);
    // Pinned, then more important unread notices, then the newer newest notice, then name.
    void SortForums(std::vector<TBaseElement *> &aList);
    void SortForums(TElementPtrList &aList);

    void ScheduleUpdateNewMessagesHashSet(Cardinal aDelayMs);
    void ScheduleFullNoticeRecount(Cardinal aDelayMs = 500);
    void ScheduleUCBRecount(Cardinal aDelayMs = 500);
    void ScheduleLastMessagesUpdate(Cardinal aDelayMs);

    void OnKYTMessage(TComponent *Sender, TMessage &Msg);

    // ---- background tasks (the application-wide queue)
    // Counts every user's unread messages anew.
    void runAsyncUpdateNewMessagesHashSet();
    // The messages' task of the queue: recounts only the users whose unread messages changed
    // since the last run, or everyone after a change of the whole table; nothing when none.
    void runAsyncUpdateChangedUnreadMessages();
    void runAsyncUpdateNewNoticesHashSet();
    void runAsyncUpdateNewCountUCBNotify();
    void runAsyncUpdateLastMessagesInfo();

    // Tests and tools: where the data comes from.
    void SetSources(TReadStateSources aSources);
    const TReadStateSources &Sources() const { return FSources; }

private:
    // The tasks as the queue runs them: a recount asked to stop by the queue stops early.
    void QueuedMessages();
    void QueuedNotices();
    void QueuedNotifications();
    void QueuedLastMessages();
    TADOSimpleBridge *Bridge() const;
    TBaseCatalogClient *Catalog() const;
    bool IsFollowed(TBaseElement *aElement) const;
    TOnlineObjInfo *PinnedObject() const;
    void QueueReport(Cardinal aDelayMs);
    void UpdatePinned();
    void UpdateLastMessageDates();
    void UpdateOldForumsFlag();

    // What the next messages' task recounts: a change of one user's unread rows names him, a
    // change of the whole table (a synchronisation, a new database) asks for everyone.
    void NoteUnreadChanged(Integer aUserID);
    void ScheduleChangedUnreadMessages(Cardinal aDelayMs);
    void RecountUnreadOf(const std::set<Integer> &aUsers);

    TReadStateSources FSources;
    std::mutex FUnreadChangeLock;
    std::set<Integer> FUnreadChangedUsers;
    bool FUnreadChangedAll = true;
    std::atomic<Integer> FLastMsgInfoOperationID{-1};
    TThreadDictionary<Integer, Integer> FUnreadMessages;
    TThreadElementDict<Integer> FUnreadNotices;
    TThreadElementDict<Integer> FUnreadNoticesImportant;
    std::set<TBaseElement *> FForumsPinedNotSafe;
    TThreadElementDict<Integer> FForumsLastMessageRcved;
    bool FOldForumsHasUnreadMessages = false;
    std::atomic<Integer> FNewNotifyCount{0};
    std::atomic<Integer> FNewImportantNotifyCount{0};
    std::atomic<Integer> FOpenDialogsCount{0};
    TQueueTaskGuard FTaskGuard;
};

class TForumReadingAllKnownDatesByOObj
{
public:
    TForumReadingAllKnownDatesByOObj();
    ~TForumReadingAllKnownDatesByOObj();
    TForumReadingAllKnownDatesByOObj(const TForumReadingAllKnownDatesByOObj &) = delete;
    TForumReadingAllKnownDatesByOObj &operator=(const TForumReadingAllKnownDatesByOObj &) = delete;

    // Tells the user's other machines that everything of the forum up to aAllReadAtTime (UTC
    // seconds) is read; nothing when that is not above what is applied already.
    void setAllReadAtTimeInForum(TBaseElement *aElement, Cardinal aAllReadAtTime);
    void OnKYTMessage(TComponent *Sender, TMessage &Msg);

    // Forum -> the highest all-read time applied here.
    TThreadElementDict<Cardinal> &LastMaxDates() { return FLastMaxDates; }
    TOnlineObjInfo *Object() const { return FOObjMaxDates; }
    Cardinal ObjID() const { return FOObjID; }

    // The tasks (the application-wide queue).
    void runAsyncLoad();
    void runAsyncChanged();

    void SetSources(TReadStateSources aSources) { FSources = std::move(aSources); }

private:
    void QueuedChanged();
    void TakeObject();
    TADOSimpleBridge *Bridge() const;
    TBaseCatalogClient *Catalog() const;
    // The tags as (element, time) pairs, read on the main thread.
    std::vector<std::pair<TBaseElement *, Cardinal>> ReadTags();

    TReadStateSources FSources;
    Cardinal FOObjID = kForumAllReadDatesObjID;
    TOnlineObjInfo *FOObjMaxDates = nullptr;
    TThreadElementDict<Cardinal> FLastMaxDates;
    // The tags as the last change left them, for the queue's task.
    std::mutex FPendingLock;
    std::vector<std::pair<TBaseElement *, Cardinal>> FPendingTags;
    // The tags as loaded, kept apart: a change arriving before the loading task runs
    // must not become the applied value without being applied.
    std::vector<std::pair<TBaseElement *, Cardinal>> FLoadedTags;
    TQueueTaskGuard FTaskGuard;
};

class TForumReadingHardScemesByOObj
{
public:
    TForumReadingHardScemesByOObj();
    ~TForumReadingHardScemesByOObj();
    TForumReadingHardScemesByOObj(const TForumReadingHardScemesByOObj &) = delete;
    TForumReadingHardScemesByOObj &operator=(const TForumReadingHardScemesByOObj &) = delete;

    // Any thread.
    bool getReadingSchemeIsHard(TBaseElement *aElement);
    // Main thread.
    void setReadingSchemeIsHard(TBaseElement *aElement, bool aNewIsHardValue);
    void OnKYTMessage(TComponent *Sender, TMessage &Msg);

    TOnlineObjInfo *Object() const { return FOObjHardReadingScheme; }
    Cardinal ObjID() const { return FOObjID; }
    void SetSources(TReadStateSources aSources) { FSources = std::move(aSources); }

private:
    void TakeObject();
    void Reload();
    TBaseCatalogClient *Catalog() const;

    TReadStateSources FSources;
    Cardinal FOObjID = kForumHardSchemesObjID;
    TOnlineObjInfo *FOObjHardReadingScheme = nullptr;
    std::mutex FSetLock;
    std::set<TBaseElement *> FHardReadingScemeSet;
};

// The objects of the installed boards' data set; nullptr when no set is installed.
TUnreadController *GetUnreadController();
TForumReadingAllKnownDatesByOObj *GetForumReadingAllKnownDates();
TForumReadingHardScemesByOObj *GetForumReadingHardScemes();
