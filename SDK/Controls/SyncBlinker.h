#pragma once
// The one blink clock of the process. Everything that blinks (tab captions, reminder
// buttons, the tray icon) subscribes here, so all of it shows the same phase: 700 ms on,
// 700 ms off, aligned to the system tick count. The clock runs only while something blinks
// and exists only while something is registered; it also wakes the reminders at their next
// due time with one one-shot timer instead of a poll. Main thread only.
#include "platform/Events.h"
#include "platform/MainThread.h"
#include "platform/WinTypes.h"

#include <memory>
#include <vector>

class TComponent;
class TTimer;

// Posted at every phase: wParam the local wall-clock seconds since 1970 (32 bits), lParam 1
// in the on phase, 0 in the off phase.
constexpr UINT WM_SYNCBLINK = WM_USER + 318;

// What the clock asks of a registered reminder picker.
class TSyncBlinkReminder
{
public:
    // Shows one phase; true while the reminder blinks.
    virtual bool DoBlink(bool aShow) = 0;
    // Decides whether the reminder is due (and counts it in aCount), and lowers aNext to its
    // due time (UTC Unix seconds) when that is still ahead of aNowUTC.
    virtual void CheckDue(Int64 &aNext, Integer &aCount, Int64 aNowUTC) = 0;

protected:
    ~TSyncBlinkReminder() = default;
};

class TSyncWndBlink;

class TSyncBlinker
{
public:
    // The first blink after the clock is switched on comes this long after a fresh start.
    static constexpr Cardinal kFirstBlinkMs = 600;
    // One phase of the blink.
    static constexpr Cardinal kPhaseMs = 700;
    // The longest wake-up the update timer is armed for; a reminder further ahead is looked
    // at again after this (an early wake-up only re-evaluates every reminder).
    static constexpr Int64 kMaxUpdateWakeMs = 24LL * 3600 * 1000;

    TSyncBlinker();
    ~TSyncBlinker();
    TSyncBlinker(const TSyncBlinker &) = delete;
    TSyncBlinker &operator=(const TSyncBlinker &) = delete;

    void AddObj(TSyncBlinkReminder *aObj);
    void AddObj(TSyncWndBlink *aObj);
    // Unregisters; the timers are left as they are.
    void RemoveObj(TSyncBlinkReminder *aObj);
    void RemoveObj(TSyncWndBlink *aObj);

    Integer GetCount() const { return static_cast<Integer>(Flist.size()); }
    TSyncBlinkReminder *GetItemByIndex(Integer aIndex) const;
    // Reminders plus window subscribers.
    Integer GetRefCount() const { return static_cast<Integer>(Flist.size() + FWndlist.size()); }

    // Re-evaluates the reminders at once: which blink, and when the next one is due.
    void Update();

    bool ShowBlinkIndex() const { return FShowBlinkIndex; }
    // The coloured alarm clock in the shared 16-pixel image set: what a due reminder shows on
    // its button in the on phase (-1 when the image cannot be had).
    Integer ImgIndAlarm() const { return FImgIndAlarm; }
    TTimer *BlinkTimer() const { return FBlinkTimer.get(); }
    TTimer *UpdateTimer() const { return FUpdateTimer.get(); }
    // True while a tick runs its subscribers (a subscriber leaving then cannot free the clock).
    bool InTick() const { return FInTick; }

private:
    void TimerEvent(TComponent *aSender);
    void BlinkStep();
    void UpdateStep();

    std::vector<TSyncBlinkReminder *> Flist;
    std::vector<TSyncWndBlink *> FWndlist;
    std::unique_ptr<TTimer> FBlinkTimer;
    std::unique_ptr<TTimer> FUpdateTimer;
    bool FShowBlinkIndex = false;
    Integer FImgIndAlarm = -1;
    bool FInTick = false;
    TLifetime FLifetime;
};

// The clock, or null while nothing is registered.
TSyncBlinker *SyncBlinker();
// Creates the clock on first use and registers aObj.
void SyncBlinkerAdd(TSyncBlinkReminder *aObj);
void SyncBlinkerAdd(TSyncWndBlink *aObj);
// Unregisters aObj; the clock is freed when nothing remains registered (right after the
// current tick when a subscriber leaves from inside one). Nothing without a clock.
void SyncBlinkerRemove(TSyncBlinkReminder *aObj);
void SyncBlinkerRemove(TSyncWndBlink *aObj);

// One window's (or one handler's) subscription to the clock.
class TSyncWndBlink
{
public:
    explicit TSyncWndBlink(HWND aHandle = 0);
    ~TSyncWndBlink();
    TSyncWndBlink(const TSyncWndBlink &) = delete;
    TSyncWndBlink &operator=(const TSyncWndBlink &) = delete;

    HWND Handle() const { return FHandle; }
    bool Enabled() const { return FEnabled; }
    // Switching on is refused without a window and without a handler.
    void SetEnabled(bool aValue);
    // The phase last delivered.
    bool ShowBlinkIndex() const { return FShowBlinkIndex; }
    // When set, called at each phase instead of posting WM_SYNCBLINK.
    TEvent<TSyncWndBlink *> OnBlink;

    // Delivers one phase (called by the clock).
    void Blink(bool aShow);

private:
    HWND FHandle = 0;
    bool FEnabled = false;
    bool FShowBlinkIndex = false;
};
