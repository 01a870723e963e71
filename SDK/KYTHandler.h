#pragma once
// The application message bus. Subsystems announce events and ask questions without
// knowing each other: a message (id, wParam, lParam) with an id in the application range
// reaches every subscriber (TKYTEvents) in the main thread, in the order the subscribers
// were created. One bus exists while at least one subscriber exists; it owns a hidden
// window (posting to it is how worker threads hand events to the main thread) and ticks the
// program with RM_NEW_MINUTE every minute and RM_NEW_HOUR five seconds after every full hour.
#include "platform/Component.h"
#include "platform/DateTime.h"
#include "platform/Events.h"
#include "platform/WinTypes.h"

#include <QString>

#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

class QTimer;

// ---------------------------------------------------------------- message ids
// The application range: only these ids are delivered by the bus window.
constexpr UINT KYT_MSG_FIRST = WM_USER + 1999; // 3023
constexpr UINT KYT_MSG_LAST = WM_USER + 6000;  // 7024

constexpr UINT RM_USER_CHANGING = WM_USER + 2000;
constexpr UINT RM_USER_CHANGED = WM_USER + 2001;
constexpr UINT RM_RIGHT_CHANGED = WM_USER + 2005;
constexpr UINT RM_TOTAL_CLOSE_STARTED = WM_USER + 2009;
constexpr UINT RM_TOTAL_CLOSE = WM_USER + 2010;
constexpr UINT RM_HISTORY_SYNCH_DONE = WM_USER + 2012;
constexpr UINT RM_CATALOGSTORE_ENDCASH = WM_USER + 2018;
constexpr UINT RM_USER_INFO_CHANGED = WM_USER + 2020;
constexpr UINT RM_KYTSETTINGS_CHANGED = WM_USER + 2022;
constexpr UINT RM_IMAGE_CHANGED = WM_USER + 2025;
constexpr UINT RM_CATALOG_CHANGED = WM_USER + 2026;
constexpr UINT RM_CATALOG_CLIENT_ONLINE_AND_READY = WM_USER + 2027;
constexpr UINT RM_CATALOG_CLIENT_MAIN_TYPE_SYNCDONE = WM_USER + 2029;
constexpr UINT RM_KYTCENTER_IDLE = WM_USER + 2039;
constexpr UINT RM_USER_STATUS_CHANGED = WM_USER + 2040;
constexpr UINT RM_ONLINE_STATUS_CHANGED = WM_USER + 2041;
constexpr UINT RM_KYTCENTER_ONLINE = WM_USER + 2042;
constexpr UINT RM_KYTCENTER_OFFLINE = WM_USER + 2043;
constexpr UINT RM_KYTCENTER_STATE_CHANGED = WM_USER + 2044;
constexpr UINT RM_CONNECT_LOST = WM_USER + 2045;
constexpr UINT RM_CONNECT_FAILD = WM_USER + 2046;
constexpr UINT RM_ONLINEOBJ_LOADED = WM_USER + 2048;
constexpr UINT RM_ONLINEOBJ_NOTLOADED = WM_USER + 2049;
constexpr UINT RM_ONLINEOBJ_CHANGED = WM_USER + 2050;
constexpr UINT RM_ONLINEOBJ_RCVED_NOTMOD = WM_USER + 2051;
constexpr UINT RM_ALLONLINEOBJRCVED = WM_USER + 2052;
constexpr UINT RM_LAST_MESSAGES_TABLE_CHANGED = WM_USER + 2059;
constexpr UINT RM_USB_PHONE_CHANGED = WM_USER + 2080;
constexpr UINT RM_USER_WILL_BEE_OFFLINE = WM_USER + 2100;
constexpr UINT RM_TIMER_REMIND_UPDATE = WM_USER + 2140;
constexpr UINT RM_NOTIFY_ELEMENT_DRAFTS_CHANGED = WM_USER + 2249;
// Drafts of targets that are no catalogue elements (a task) changed: wParam the editor
// type, lParam the target; -1 and 0 after the drafts were loaded again.
constexpr UINT RM_DRAFTS_OF_OBJECTS_CHANGED = WM_USER + 2251;
constexpr UINT RM_TERMINAL_PARAMS_CHANGED = WM_USER + 3100;
constexpr UINT RM_CALLHISTORY_UPDATE = WM_USER + 3200;
constexpr UINT RM_GET_COUNT_ATTANTION_ON = WM_USER + 5000;
constexpr UINT RM_GO_ALL_ATTANTION_ON = WM_USER + 5001;
constexpr UINT RM_RUN_URL = WM_USER + 5002;
constexpr UINT RM_INFORMER_RUNNED = WM_USER + 5004;
constexpr UINT RM_INFORMER_UPDATE = WM_USER + 5005;
constexpr UINT RM_NEW_HOUR = WM_USER + 5007;
constexpr UINT RM_UPDATE_HOTBTN_POPUP_MENU = WM_USER + 5010;
// The phone's permissions changed (posted by the phone controller).
constexpr UINT RM_PHONE_ALLOWED_CHANGED = WM_USER + 5013;
constexpr UINT RM_USER_READ_MSG_FROM_ME = WM_USER + 5020;
constexpr UINT RM_SEND_STILL_UNREAD_MSG_TO_USER = WM_USER + 5021;
// The user read a partner's messages on another machine; wParam the partner, lParam 0.
constexpr UINT RM_READ_MSG_FROM_USER_BY_OTHER_MACHINE = WM_USER + 5022;
constexpr UINT RM_LAST_ACTIVE_ELEMENT = WM_USER + 5040;
constexpr UINT RM_LAST_ENSURED_ELEMENT = WM_USER + 5043;
constexpr UINT RM_RUN_ACTION_WITH_ELEMENT = WM_USER + 5045;
constexpr UINT RM_SHOW_GLOBAL_FORM_WITH_ACTION = WM_USER + 5046;
constexpr UINT RM_ON_NEW_MSG_IN_HISTORY = WM_USER + 5047;
constexpr UINT RM_NEW_UNREAD_MESSAGES_COUNT = WM_USER + 5049;
constexpr UINT RM_ON_ALL_MESSAGES_READ = WM_USER + 5053;
constexpr UINT RM_APPLICATION_TERMINATE = WM_USER + 5057;
constexpr UINT RM_ON_PART_NOTICES_READ = WM_USER + 5061;
constexpr UINT RM_NEW_UNREAD_NOTICES_COUNT = WM_USER + 5063;
constexpr UINT RM_ALARM_MARKS_UPDATE = WM_USER + 5069;
constexpr UINT RM_ELEMENT_EXPROPERTY_CHANGED = WM_USER + 5073;
constexpr UINT RM_TASKS_PROCESS_DONE = WM_USER + 5100;
constexpr UINT RM_TASKS_LOADING_DONE = WM_USER + 5103;
constexpr UINT RM_TASKS_HUNG_LIST_CHANGED = WM_USER + 5105;

// A database is ready: wParam 2 for the history database (lParam 0 before a switch, the
// bridge once the file is open and upgraded); wParam 1 for the catalogue client after
// start-up. Not in the name table.
constexpr UINT RM_DB_READY = WM_USER + 2006;

// Sent by the bus every 60000 ms; wParam 0, lParam 0. Not in the name table (logged "RM5006").
constexpr UINT RM_NEW_MINUTE = WM_USER + 5006;
// Load your settings: performed (wParam 1) on a subscriber as soon as its handler is set,
// and sent on the bus so that every subscriber reloads. Not in the name table.
constexpr UINT RM_LOAD_SETTINGS = WM_USER + 3101;

// The name of an id for the log: the table name, else "RM" + (id - WM_USER).
QString GetRMName(UINT aMsg);

// ---------------------------------------------------------------- handler type

// A subscriber's handler: (sender, message record whose Result it may set). So that one
// can be found and removed again, a handler has a code (TEvent::SameCode): a method of a class, a
// plain function, or one lambda expression (whatever it captured). Assigning a handler
// with the same code again changes nothing.
using TWMNotifyEvent = TEvent<TComponent *, TMessage &>;

class TKYTHandler;

// ---------------------------------------------------------------- subscribers

// A bus subscriber. Create it in the main thread; it joins the bus at once (creating the bus
// when it is the first) and leaves it when freed.
class TKYTEvents : public TComponent
{
public:
    explicit TKYTEvents(TComponent *aOwner = nullptr);
    ~TKYTEvents() override;

    // Stores the handler when its code differs from the current one; a newly set handler
    // at once receives RM_LOAD_SETTINGS (wParam 1, lParam 0), this subscriber alone.
    void SetOnKYTMessage(const TWMNotifyEvent &aValue);
    const TWMNotifyEvent &OnKYTMessage() const { return FOnKYTMessage; }

    // Delivers a message to this subscriber only (the sender is the subscriber itself),
    // without logging; returns the result.
    LRESULT Perform(UINT aMsg, WPARAM aWParam, LPARAM aLParam);
    virtual void DoKYTMessage(TComponent *aSender, TMessage &aMsg);

    // The bus this subscriber is registered with; nullptr after the bus was freed.
    TKYTHandler *KYTHandler() const { return FBusLife.IsOpen() ? FKYTHandler : nullptr; }
    // The entry of this subscriber in the bus's list, guarded by the subscriber's lifetime.
    TWMNotifyEvent AsObserver() const;

private:
    friend class TKYTHandler;
    friend TKYTHandler *AcquireKYTHandler(TComponent *aSubscriber);
    friend void ReleaseKYTHandler(TComponent *aSubscriber);
    TKYTHandler *FKYTHandler = nullptr;
    TLifetime::TRef FBusLife; // ends with the bus
    TWMNotifyEvent FOnKYTMessage;
    TLifetime FLifetime;
};

// A subscriber with keyed timers of the main thread. When keyed timer id (not 0) fires it
// stops and the handler receives WM_TIMER with the id in wParam: a result of 1 runs it again
// with the same interval, above 1 with that interval in ms, anything else leaves it stopped.
// Timer 0 is the reminder: it asks RM_TIMER_REMIND_UPDATE (wParam = the local time as
// seconds since 1970) for the next due time and comes back then, at least every two hours.
class TKYTEventsEx : public TKYTEvents
{
public:
    using TKYTEvents::TKYTEvents;
    ~TKYTEventsEx() override;

    void SetTimerEx(Cardinal aID, Cardinal aInterval);
    void KillTimerEx(Cardinal aID);
    void initTimer(Cardinal aID);
    void UpdateReminderPoint(Cardinal aTimeOutSec);
    void DisableReminderPoint();

    // The tick of a timer of this subscriber; the timers call it, and so can a caller that
    // wants the rule without waiting for the time to pass.
    void OnTimerEx(Cardinal aID);
    // The timer of an id, nullptr when none was made.
    QTimer *FindTimer(Cardinal aID) const;

private:
    QTimer *TimerOf(Cardinal aID);
    std::map<Cardinal, std::unique_ptr<QTimer>> FTimers;
};

// ---------------------------------------------------------------- the bus

class TKYTHandler : public TComponent
{
public:
    explicit TKYTHandler(TComponent *aOwner = nullptr);
    ~TKYTHandler() override;

    // Delivers to every subscriber with the bus as sender; returns the result.
    LRESULT RunEvents(UINT aMsg, WPARAM aWParam, LPARAM aLParam);
    // Every subscriber in creation order; an exception of one does not stop the others.
    void RunKYTEvents(TComponent *aSender, TMessage &aMessage);
    // Subscribers in creation order until one changes the result.
    void RunKYTEventsCB(TComponent *aSender, TMessage &aMessage);
    void WndProc(TMessage &aMessage);
    // The tick of the hour and the minute timer. The hour timer's first run, when the bus is
    // made, only arms it; every later run delivers RM_NEW_HOUR. Callable directly, with the
    // clock overridden, to check the rules without waiting.
    void OnTimer(QTimer *aSender);
    void AddEvents(TKYTEvents *aEvents);
    void RemoveEvents(TKYTEvents *aEvents);

    std::unique_ptr<QTimer> FHourTimer;
    std::unique_ptr<QTimer> FMinuteTimer;
    // Time of the last hour message that carried the new-date flag (creation time at first).
    TDateTime FLastNewDay = 0;
    // Subscribers in creation order, each guarded: one freed while registered is never
    // called. A delivery reaches those registered when it starts and still registered when
    // their turn comes.
    TEventList<TComponent *, TMessage &> FSubscribers;
    // Subscribers holding the bus.
    int32_t FRefCount = 0;
    HWND FWindowHandle = 0;

private:
    friend TKYTHandler *AcquireKYTHandler(TComponent *aSubscriber);
    friend void ReleaseKYTHandler(TComponent *aSubscriber);
    friend class TBusServices;
    friend class TKYTBusyScope;
    friend class TKYTEvents;
    // Deliveries in progress. When the last subscriber goes during one, the bus is freed
    // once the delivery has unwound, not under its feet.
    int FBusy = 0;
    std::unique_ptr<TKYTHandler> FPendingFree;
    // Read by the subscribers (KYTHandler): ends when the bus is freed.
    TLifetime FLifetime;
};

// The bus of the installed bus set (TBusServices), created on first use; adds a reference
// and subscribes aSubscriber when it is a TKYTEvents. Raises EServicesMissing with no bus
// set. Main thread.
TKYTHandler *AcquireKYTHandler(TComponent *aSubscriber);
// Drops a reference and unsubscribes; frees the bus at zero. Main thread.
void ReleaseKYTHandler(TComponent *aSubscriber);
// The current bus, nullptr when no subscriber exists. Main thread.
TKYTHandler *KYTHandler();
// Frees the bus if any is left (its subscribers are then detached); the bus set does it
// when it ends.
void DoneKYTHandler();

// Posts an application message to the bus window; any thread. Logs "POST ..." at level 3
// when aLog is set; false (and nothing posted) when there is no bus.
bool PostKYTMessage(Cardinal aMsg, WPARAM aWParam, LPARAM aLParam, bool aLog = true);
// Delivers through the bus window and returns the result; from another thread the caller
// waits for the main thread. No bus: logs "ERROR!!!! NOT SENT ..." and returns 0.
LRESULT SendKYTMessage(Cardinal aMsg, WPARAM aWParam, LPARAM aLParam);
// Runs the subscribers in the calling thread until one changes the result; returns it.
// For questions any subscriber may answer or veto; main thread.
LRESULT SendKYTMessageCB(Cardinal aMsg, WPARAM aWParam, LPARAM aLParam);
