/*
 * Runs an in-process message bus: subscribers register with one shared bus, and messages reach
 * them through its window or, with SendKYTMessageCB, by a direct call. The first acquire creates
 * the bus in TBusServices and publishes its window handle; the last release withdraws both.
 * Deliveries are counted in FBusy, so a bus released from within a subscriber's handler is parked
 * in its own FPendingFree until the outermost delivery ends. Two timers make the bus send minute
 * and hour messages itself, while TKYTEventsEx gives a subscriber private timers whose ticks go
 * only to its own handler.
 */
#include "SDK/KYTHandler.h"

#include "SDK/BusServices.h"
#include "SDK/Log.h"
#include "platform/Messages.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>

namespace {

struct TRMName
{
    UINT Id;
    const char *Name;
};

const TRMName kRMNames[] = {
    {RM_USER_CHANGING, "RM_USER_CHANGING"},
    {RM_USER_CHANGED, "RM_USER_CHANGED"},
    {RM_RIGHT_CHANGED, "RM_RIGHT_CHANGED"},
    {RM_TOTAL_CLOSE_STARTED, "RM_TOTAL_CLOSE_STARTED"},
    {RM_TOTAL_CLOSE, "RM_TOTAL_CLOSE"},
    {RM_HISTORY_SYNCH_DONE, "RM_HISTORY_SYNCH_DONE"},
    {RM_CATALOGSTORE_ENDCASH, "RM_CATALOGSTORE_ENDCASH"},
    {RM_USER_INFO_CHANGED, "RM_USER_INFO_CHANGED"},
    {RM_KYTSETTINGS_CHANGED, "RM_KYTSETTINGS_CHANGED"},
    {RM_IMAGE_CHANGED, "RM_IMAGE_CHANGED"},
    {RM_CATALOG_CHANGED, "RM_CATALOG_CHANGED"},
    {RM_CATALOG_CLIENT_ONLINE_AND_READY, "RM_CATALOG_CLIENT_ONLINE_AND_READY"},
    {RM_CATALOG_CLIENT_MAIN_TYPE_SYNCDONE, "RM_CATALOG_CLIENT_MAIN_TYPE_SYNCDONE"},
    {RM_KYTCENTER_IDLE, "RM_KYTCENTER_IDLE"},
    {RM_USER_STATUS_CHANGED, "RM_USER_STATUS_CHANGED"},
    {RM_ONLINE_STATUS_CHANGED, "RM_ONLINE_STATUS_CHANGED"},
    {RM_KYTCENTER_ONLINE, "RM_KYTCENTER_ONLINE"},
    {RM_KYTCENTER_OFFLINE, "RM_KYTCENTER_OFFLINE"},
    {RM_KYTCENTER_STATE_CHANGED, "RM_KYTCENTER_STATE_CHANGED"},
    {RM_CONNECT_LOST, "RM_CONNECT_LOST"},
    {RM_CONNECT_FAILD, "RM_CONNECT_FAILD"},
    {RM_ONLINEOBJ_LOADED, "RM_ONLINEOBJ_LOADED"},
    {RM_ONLINEOBJ_NOTLOADED, "RM_ONLINEOBJ_NOTLOADED"},
    {RM_ONLINEOBJ_CHANGED, "RM_ONLINEOBJ_CHANGED"},
    {RM_ONLINEOBJ_RCVED_NOTMOD, "RM_ONLINEOBJ_RCVED_NOTMOD"},
    {RM_ALLONLINEOBJRCVED, "RM_ALLONLINEOBJRCVED"},
    {RM_LAST_MESSAGES_TABLE_CHANGED, "RM_LAST_MESSAGES_TABLE_CHANGED"},
    {RM_USB_PHONE_CHANGED, "RM_USB_PHONE_CHANGED"},
    {RM_USER_WILL_BEE_OFFLINE, "RM_USER_WILL_BEE_OFFLINE"},
    {RM_TIMER_REMIND_UPDATE, "RM_TIMER_REMIND_UPDATE"},
    {RM_NOTIFY_ELEMENT_DRAFTS_CHANGED, "RM_NOTIFY_ELEMENT_DRAFTS_CHANGED"},
    {RM_TERMINAL_PARAMS_CHANGED, "RM_TERMINAL_PARAMS_CHANGED"},
    {RM_CALLHISTORY_UPDATE, "RM_CALLHISTORY_UPDATE"},
    {RM_GET_COUNT_ATTANTION_ON, "RM_GET_COUNT_ATTANTION_ON"},
    {RM_GO_ALL_ATTANTION_ON, "RM_GO_ALL_ATTANTION_ON"},
    {RM_RUN_URL, "RM_RUN_URL"},
    {RM_INFORMER_RUNNED, "RM_INFORMER_RUNNED"},
    {RM_INFORMER_UPDATE, "RM_INFORMER_UPDATE"},
    {RM_NEW_HOUR, "RM_NEW_HOUR"},
    {RM_UPDATE_HOTBTN_POPUP_MENU, "RM_UPDATE_HOTBTN_POPUP_MENU"},
    {RM_USER_READ_MSG_FROM_ME, "RM_USER_READ_MSG_FROM_ME"},
    {RM_SEND_STILL_UNREAD_MSG_TO_USER, "RM_SEND_STILL_UNREAD_MSG_TO_USER"},
    {RM_LAST_ACTIVE_ELEMENT, "RM_LAST_ACTIVE_ELEMENT"},
    {RM_LAST_ENSURED_ELEMENT, "RM_LAST_ENSURED_ELEMENT"},
    {RM_RUN_ACTION_WITH_ELEMENT, "RM_RUN_ACTION_WITH_ELEMENT"},
    {RM_SHOW_GLOBAL_FORM_WITH_ACTION, "RM_SHOW_GLOBAL_FORM_WITH_ACTION"},
    {RM_ON_NEW_MSG_IN_HISTORY, "RM_ON_NEW_MSG_IN_HISTORY"},
    {RM_NEW_UNREAD_MESSAGES_COUNT, "RM_NEW_UNREAD_MESSAGES_COUNT"},
    {RM_ON_ALL_MESSAGES_READ, "RM_ON_ALL_MESSAGES_READ"},
    {RM_APPLICATION_TERMINATE, "RM_APPLICATION_TERMINATE"},
    {RM_ON_PART_NOTICES_READ, "RM_ON_PART_NOTICES_READ"},
    {RM_NEW_UNREAD_NOTICES_COUNT, "RM_NEW_UNREAD_NOTICES_COUNT"},
    {RM_ALARM_MARKS_UPDATE, "RM_ALARM_MARKS_UPDATE"},
    {RM_ELEMENT_EXPROPERTY_CHANGED, "RM_ELEMENT_EXPROPERTY_CHANGED"},
    {RM_TASKS_PROCESS_DONE, "RM_TASKS_PROCESS_DONE"},
    {RM_TASKS_LOADING_DONE, "RM_TASKS_LOADING_DONE"},
    {RM_TASKS_HUNG_LIST_CHANGED, "RM_TASKS_HUNG_LIST_CHANGED"},
};

constexpr int kMinuteMs = 60000;
// Longest single wait for the reminder. A due time further off is reached in stages, with the
// owner asked again after each.
constexpr UInt64 kReminderMaxAheadSec = 7200;

// The window of the installed bus, 0 with none; any thread.
HWND BusWindow()
{
    // Reads only the atomic handle and leaves Bus alone, because that pointer is changed without a
    // lock.
    TBusServices *set = TBusServices::Current();
    return set ? set->Window.load() : 0;
}

// Interval for a platform timer from a millisecond count of any size.
int TimerMs(UInt64 aMs)
{
    // QTimer takes an int, so a larger count is cut: 3000000000 becomes 2147483647, about 24.8
    // days.
    return static_cast<int>(std::min<UInt64>(aMs, INT_MAX));
}

QString ParamsText(const char *aWhat, UINT aMsg, WPARAM aWParam, LPARAM aLParam)
{
    // Parameters are written as signed numbers, whatever they carry.
    return QStringLiteral("%1 %2 w=%3 l=%4")
        .arg(QLatin1String(aWhat), GetRMName(aMsg))
        .arg(static_cast<qlonglong>(static_cast<LPARAM>(aWParam)))
        .arg(static_cast<qlonglong>(aLParam));
}

} // namespace

// Marks a delivery in progress on the bus; the outermost one to end frees a bus whose last
// subscriber went meanwhile.
class TKYTBusyScope
{
public:
    explicit TKYTBusyScope(TKYTHandler *aBus) : FBus(aBus) { ++FBus->FBusy; }
    ~TKYTBusyScope()
    {
        if (--FBus->FBusy == 0 && FBus->FPendingFree) {
            // Ownership must leave the bus before the bus is destroyed, or its destructor would
            // meet a member that still owns it. The bus dies at the end of this block, so FBus
            // must not be touched after it.
            std::unique_ptr<TKYTHandler> self = std::move(FBus->FPendingFree);
        }
    }
    TKYTBusyScope(const TKYTBusyScope &) = delete;
    TKYTBusyScope &operator=(const TKYTBusyScope &) = delete;

private:
    TKYTHandler *FBus;
};

QString GetRMName(UINT aMsg)
{
    for (const TRMName &n : kRMNames)
        if (n.Id == aMsg)
            return QString::fromLatin1(n.Name);
    // The signed cast keeps ids below WM_USER readable: WM_USER + 5 without a table row gives
    // "RM5", and WM_USER - 3 gives "RM-3" where an unsigned difference would wrap.
    return QStringLiteral("RM%1").arg(static_cast<qlonglong>(aMsg) - WM_USER);
}

// ---------------------------------------------------------------- TKYTEvents

TKYTEvents::TKYTEvents(TComponent *aOwner) : TComponent(aOwner)
{
    FKYTHandler = AcquireKYTHandler(this);
    FBusLife = FKYTHandler->FLifetime.Ref();
}

TWMNotifyEvent TKYTEvents::AsObserver() const
{
    // The target is DoKYTMessage and not the handler in FOnKYTMessage, so that handler can be
    // exchanged without subscribing again.
    return TWMNotifyEvent(FLifetime, const_cast<TKYTEvents *>(this), &TKYTEvents::DoKYTMessage);
}

TKYTEvents::~TKYTEvents()
{
    if (KYTHandler()) {
        try {
            // Must happen in this destructor body: once the base destructor runs, the dynamic_cast
            // in ReleaseKYTHandler no longer finds a TKYTEvents and the subscription would not be
            // removed. Exceptions stop here because one leaving a destructor ends the program.
            ReleaseKYTHandler(this);
        } catch (...) {
            LogException(QStringLiteral("TKYTEvents.Destroy"), std::current_exception());
        }
    }
}

void TKYTEvents::SetOnKYTMessage(const TWMNotifyEvent &aValue)
{
    // Assigning the same handler again must not make it load its settings twice. A new one gets
    // RM_LOAD_SETTINGS at once, directly and not over the bus.
    if (FOnKYTMessage.SameCode(aValue))
        return;
    FOnKYTMessage = aValue;
    if (FOnKYTMessage)
        Perform(RM_LOAD_SETTINGS, 1, 0);
}

LRESULT TKYTEvents::Perform(UINT aMsg, WPARAM aWParam, LPARAM aLParam)
{
    TMessage m{aMsg, aWParam, aLParam, 0};
    DoKYTMessage(this, m);
    return m.Result;
}

void TKYTEvents::DoKYTMessage(TComponent *aSender, TMessage &aMsg)
{
    if (FOnKYTMessage)
        FOnKYTMessage(aSender, aMsg);
}

// ---------------------------------------------------------------- TKYTEventsEx

TKYTEventsEx::~TKYTEventsEx() = default;

QTimer *TKYTEventsEx::FindTimer(Cardinal aID) const
{
    auto it = FTimers.find(aID);
    return it == FTimers.end() ? nullptr : it->second.get();
}

QTimer *TKYTEventsEx::TimerOf(Cardinal aID)
{
    std::unique_ptr<QTimer> &t = FTimers[aID];
    if (!t) {
        t = std::make_unique<QTimer>();
        // The hour ticks must not come a few percent early, as coarse timers may.
        t->setTimerType(Qt::PreciseTimer);
        t->setInterval(1000);
        // The timer is its own context object, so the connection goes with it. FTimers owns the
        // timer, which therefore does not outlive the captured this.
        QObject::connect(t.get(), &QTimer::timeout, t.get(), [this, aID] { OnTimerEx(aID); });
    }
    return t.get();
}

void TKYTEventsEx::SetTimerEx(Cardinal aID, Cardinal aInterval)
{
    // Id 0 is the reminder's timer, which OnTimerEx treats differently, so an owner that expects
    // WM_TIMER must use another id.
    QTimer *t = TimerOf(aID);
    t->stop();
    t->setInterval(TimerMs(aInterval));
    t->start();
}

void TKYTEventsEx::KillTimerEx(Cardinal aID)
{
    if (QTimer *t = FindTimer(aID))
        t->stop();
}

void TKYTEventsEx::initTimer(Cardinal aID)
{
    TimerOf(aID)->stop();
}

void TKYTEventsEx::UpdateReminderPoint(Cardinal aTimeOutSec)
{
    QTimer *t = TimerOf(0);
    t->stop();
    // The extra half second puts the tick after the due second: 60 gives 60500 ms. Widening comes
    // before the multiplication, as 4294968 * 1000 would already overflow 32 bits.
    t->setInterval(TimerMs(static_cast<UInt64>(aTimeOutSec) * 1000 + 500));
    t->start();
}

void TKYTEventsEx::DisableReminderPoint()
{
    KillTimerEx(0);
}

void TKYTEventsEx::OnTimerEx(Cardinal aID)
{
    try {
        QTimer *t = FindTimer(aID);
        if (!t)
            return;
        // Stopped before the owner is called, so a handler that runs a nested event loop is not
        // entered again by this timer.
        t->stop();
        if (aID != 0) {
            const LRESULT r = Perform(WM_TIMER, aID, 0);
            // The answer decides what follows: 1 repeats with the current interval, 5000 sets 5000
            // ms and starts, 0 or less leaves the timer as it is, including one the handler has
            // just restarted through SetTimerEx.
            if (r == 1) {
                t->start();
            } else if (r > 1) {
                t->setInterval(TimerMs(static_cast<UInt64>(r)));
                t->start();
            }
            return;
        }
        // The reminder: the owner answers with the next due time in the same scale.
        const Int64 now = DateTimeToUnix(Now());
        const auto due = static_cast<UInt64>(Perform(RM_TIMER_REMIND_UPDATE, static_cast<WPARAM>(now), 0));
        // The sign test comes first, because a negative time cast to unsigned would become huge.
        // An answer of 0, as with no handler, leaves the reminder off.
        if (now < 0 || due <= static_cast<UInt64>(now))
            return;
        const UInt64 ahead = due - static_cast<UInt64>(now);
        // Due in 90 s gives 91000 ms, one second past the due time. Due in 10000 s gives 7200000
        // ms, after which the owner is asked again with about 2800 s left.
        t->setInterval(ahead <= kReminderMaxAheadSec ? TimerMs((ahead + 1) * 1000) : TimerMs(kReminderMaxAheadSec * 1000));
        t->start();
    } catch (...) {
        // A failing owner must not take the timer machinery down; the throw was logged.
    }
}

// ---------------------------------------------------------------- TKYTHandler

TKYTHandler::TKYTHandler(TComponent *aOwner) : TComponent(aOwner), FLastNewDay(Now())
{
    FWindowHandle = AllocateHWnd([this](TMessage &aMsg) { WndProc(aMsg); });
    FHourTimer = std::make_unique<QTimer>();
    // An early tick would announce the same hour twice.
    FHourTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(FHourTimer.get(), &QTimer::timeout, FHourTimer.get(), [this] { OnTimer(FHourTimer.get()); });
    OnTimer(FHourTimer.get()); // arms it; a stopped timer delivers nothing
    // No minute message is sent at start. The first comes a minute later, counted from here and
    // not from the clock's full minute.
    FMinuteTimer = std::make_unique<QTimer>();
    FMinuteTimer->setInterval(kMinuteMs);
    QObject::connect(FMinuteTimer.get(), &QTimer::timeout, FMinuteTimer.get(), [this] { OnTimer(FMinuteTimer.get()); });
    FMinuteTimer->start();
}

TKYTHandler::~TKYTHandler()
{
    // Timers go first, so that no tick can reach a bus that is partly torn down.
    FHourTimer.reset();
    FMinuteTimer.reset();
    // Subscribers still registered must not release this bus again.
    FLifetime.Close();
    DeallocateHWnd(FWindowHandle);
}

LRESULT TKYTHandler::RunEvents(UINT aMsg, WPARAM aWParam, LPARAM aLParam)
{
    TMessage m{aMsg, aWParam, aLParam, 0};
    RunKYTEvents(this, m);
    return m.Result;
}

void TKYTHandler::RunKYTEvents(TComponent *aSender, TMessage &aMessage)
{
    TKYTBusyScope busy(this);
    // One faulty subscriber must not keep the message from the others; the process-wide
    // exception log has recorded the throw.
    FSubscribers.Run(aSender, aMessage);
}

void TKYTHandler::RunKYTEventsCB(TComponent *aSender, TMessage &aMessage)
{
    TKYTBusyScope busy(this);
    // A changed Result counts as the answer: with answers 0, 5, 7 from a start of 0, the second
    // subscriber ends the run and the third is not called. An answer equal to the start value
    // cannot be told from silence.
    const LRESULT initial = aMessage.Result;
    FSubscribers.RunUntil([&] { return aMessage.Result != initial; }, [] {}, aSender, aMessage);
}

void TKYTHandler::WndProc(TMessage &aMessage)
{
    // Both limits belong to the bus range. An id outside it gets the default window handling and
    // does not reach subscribers.
    if (aMessage.Msg < KYT_MSG_FIRST || aMessage.Msg > KYT_MSG_LAST) {
        aMessage.Result = DefWindowProc(FWindowHandle, aMessage.Msg, aMessage.WParam, aMessage.LParam);
        return;
    }
    try {
        RunKYTEvents(nullptr, aMessage);
    } catch (...) {
        LogException(QStringLiteral("TKYTHandler.WndProc"), std::current_exception());
    }
}

void TKYTHandler::OnTimer(QTimer *aSender)
{
    // Covers the whole tick, since FHourTimer is used again after RunEvents. Without it the scope
    // inside RunKYTEvents would be the outermost and could free the bus too early.
    TKYTBusyScope busy(this);
    try {
        if (aSender == FMinuteTimer.get()) {
            RunEvents(RM_NEW_MINUTE, 0, 0);
            return;
        }
        if (aSender != FHourTimer.get())
            return;
        const bool running = FHourTimer->isActive();
        const TDateTime now = Now();
        const int hour = HourOf(now);
        // Adding 1/24 day instead of encoding hour + 1 also works at 23, where it gives the next
        // midnight. At 14:20:10 the next hour is 2390 s away, so the timer gets 2395 s and ticks
        // at about 15:00:05. Computing this anew at each tick keeps delays from adding up.
        const TDateTime nextHour = DateOf(now) + EncodeTime(hour, 0, 0, 0) + 1.0 / HoursPerDay;
        FHourTimer->setInterval(TimerMs(static_cast<UInt64>(SecondsBetween(nextHour, now) + 5) * 1000));
        // The new-date flag: once per calendar date after the last flagged one (or the
        // start), on the first hour message at or after 06:00.
        bool newDay = false;
        // Going back 360 minutes stays on the same date only from 06:00 on: 05:00:05 becomes
        // 23:00:05 of the day before, 06:00:05 becomes 00:00:05. FLastNewDay starts as the
        // creation time, so a bus created at 03:00 first raises the flag on the following date.
        if (DateOf(FLastNewDay) != DateOf(now))
            newDay = DateOf(IncMinute(now, -360)) == DateOf(now);
        if (newDay)
            FLastNewDay = now;
        if (running)
            RunEvents(RM_NEW_HOUR, static_cast<WPARAM>(hour), newDay ? 1 : 0);
        // The bus may have lost its last subscriber during the delivery; it still exists
        // until this tick ends, and restarting a timer that is about to go is harmless.
        FHourTimer->start();
    } catch (...) {
        LogException(QStringLiteral("TKYTHandler.OnTimer"), std::current_exception());
    }
}

void TKYTHandler::AddEvents(TKYTEvents *aEvents)
{
    FSubscribers.Add(aEvents->AsObserver());
}

void TKYTHandler::RemoveEvents(TKYTEvents *aEvents)
{
    FSubscribers.Remove(aEvents->AsObserver());
}

// ---------------------------------------------------------------- bus lifetime

TKYTHandler *AcquireKYTHandler(TComponent *aSubscriber)
{
    TBusServices &set = TBusServices::Required();
    if (!set.Bus) {
        set.Bus = std::make_unique<TKYTHandler>(nullptr);
        // Published only after the constructor has succeeded, so other threads see either 0 or the
        // handle of a complete bus.
        set.Window.store(set.Bus->FWindowHandle);
    }
    TKYTHandler *bus = set.Bus.get();
    ++bus->FRefCount;
    // Another kind of component, or null, merely keeps the bus alive and receives no messages.
    if (auto *events = dynamic_cast<TKYTEvents *>(aSubscriber))
        bus->AddEvents(events);
    return bus;
}

void ReleaseKYTHandler(TComponent *aSubscriber)
{
    TBusServices *set = TBusServices::Current();
    TKYTHandler *bus = set ? set->Bus.get() : nullptr;
    if (!bus)
        return;
    if (auto *events = dynamic_cast<TKYTEvents *>(aSubscriber)) {
        bus->RemoveEvents(events);
        events->FKYTHandler = nullptr;
        events->FBusLife = TLifetime::TRef();
    }
    if (--bus->FRefCount > 0)
        return;
    // Cleared before the bus goes, so that later posts find no window and fail.
    set->Window.store(0);
    // Moved out of the set even while a delivery runs, so KYTHandler gives null at once and a new
    // acquire builds a fresh bus. Without a running delivery, old frees the bus when this function
    // returns.
    std::unique_ptr<TKYTHandler> old = std::move(set->Bus);
    TKYTHandler *raw = old.get();
    if (raw->FBusy > 0)
        raw->FPendingFree = std::move(old); // freed when the delivery in progress ends
}

TKYTHandler *KYTHandler()
{
    TBusServices *set = TBusServices::Current();
    return set ? set->Bus.get() : nullptr;
}

void DoneKYTHandler()
{
    if (TBusServices *set = TBusServices::Current())
        set->FreeBus();
}

TBusServices::TBusServices() = default;

TBusServices::~TBusServices()
{
    FreeBus();
}

void TBusServices::FreeBus() noexcept
{
    try {
        Window.store(0);
        std::unique_ptr<TKYTHandler> old = std::move(Bus);
        // Ignores the reference count but still respects a running delivery. The parked bus needs
        // nothing from this object, which may be in its own destructor.
        if (old && old->FBusy > 0) {
            TKYTHandler *raw = old.get();
            raw->FPendingFree = std::move(old);
        }
    } catch (...) {
        LogException(QStringLiteral("TBusServices.FreeBus"), std::current_exception());
    }
}

// ---------------------------------------------------------------- free routines

bool PostKYTMessage(Cardinal aMsg, WPARAM aWParam, LPARAM aLParam, bool aLog)
{
    if (aLog)
        Log(ParamsText("POST", aMsg, aWParam, aLParam), 3);
    const HWND wnd = BusWindow();
    // True means that the message was queued, not that a subscriber has handled it.
    return wnd != 0 && PostMessage(wnd, aMsg, aWParam, aLParam);
}

LRESULT SendKYTMessage(Cardinal aMsg, WPARAM aWParam, LPARAM aLParam)
{
    const HWND wnd = BusWindow();
    if (!wnd) {
        Log(ParamsText("ERROR!!!! NOT SENT", aMsg, aWParam, aLParam), 3);
        // Callers cannot tell this from a subscriber's answer of 0; only the log shows the
        // difference.
        return 0;
    }
    Log(ParamsText("SEND", aMsg, aWParam, aLParam), 3);
    try {
        return SendMessage(wnd, aMsg, aWParam, aLParam);
    } catch (...) {
        return 0;
    }
}

LRESULT SendKYTMessageCB(Cardinal aMsg, WPARAM aWParam, LPARAM aLParam)
{
    Log(ParamsText("SEND", aMsg, aWParam, aLParam), 3);
    TMessage m{aMsg, aWParam, aLParam, 0};
    // Goes past the window, so the subscribers run in the calling thread and the range check in
    // WndProc does not apply. With no bus the result stays 0.
    if (TKYTHandler *bus = KYTHandler())
        bus->RunKYTEventsCB(nullptr, m);
    return m.Result;
}
