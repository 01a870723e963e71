#pragma once
// The program's idle watcher: turns the time since the user's last keyboard or mouse input
// and the session's locked state into a position (present, away, not available), which the
// status controller adds to the status it sends. It also notices when the user works here
// while another client of his holds the main session, and then asks to take it over.
//
// The desktop's answers come through TIdleLockProvider (platform), what it reads of the
// online session through TAutoAwaySession; tests give both their own. A message-window
// timer drives it, so the virtual timers of the platform drive it in tests. Its lines go to
// the side log "autoaway.log". Main thread only, but for the presence time every message
// carries, which the watcher answers for any thread while it lives.
#include "TCPClient/UserStatus.h"
#include "ZUD/Catalog/IdleWatcher.h"
#include "ZUD/Catalog/UserPresence.h"
#include "platform/IdleLockProvider.h"

#include <QString>

#include <memory>

// What the watcher reads of the signed-in user's own element as the server last reported it.
struct TAutoAwayOwnElement
{
    bool Exists = false;
    TUserDeviceType Device = udtDesktop;
    TUserStatus LineStatus = usOffline;
    // The element carries the softphone flag (the client on that device has a registered line).
    bool Softphone = false;
};

class TAutoAwaySession
{
public:
    virtual ~TAutoAwaySession() = default;
    virtual bool Online() const;
    // No main session is stored, or the stored one is not this connection's.
    virtual bool SessionChanged() const;
    // This connection's web session becomes the main session.
    virtual void StoreMainSession();
    virtual bool SipRegistered() const;
    virtual TAutoAwayOwnElement OwnElement() const;
    // The status the user chose (the contact list's expected status).
    virtual TUserStatus ExpectedStatus() const;
    // Sends the online status again.
    virtual void SendStatus();
};

// Whether this client may take the main session over from what the server says of the
// user's own element: the log line says why not.
bool AutoAwayMayAlterStatus(const TAutoAwayOwnElement &aOwn, bool aThisSipRegistered, QString &aWhyNot);

// The provider's idle time behind a lock, shared with the presence-time source.
struct TAutoAwayIdleShare;

class TControlAutoAway : public TIdleWatcher
{
public:
    // Input this recent does not count: the desktop's last-input time moves 2 s on.
    static constexpr UInt64 kInputGraceMs = 2000;
    // The timer that drives the watch, and the one of the check after a take-over.
    static constexpr UINT_PTR kWatchTimerID = 1;
    static constexpr UINT_PTR kCheckInputTimerID = 2;
    static constexpr UINT kCheckInputDelayMs = 3000;

    explicit TControlAutoAway(std::unique_ptr<TIdleLockProvider> aProvider,
                              std::unique_ptr<TAutoAwaySession> aSession = std::make_unique<TAutoAwaySession>());
    ~TControlAutoAway() override;

    int ActivePosition() const override { return FActivePosition; }
    Cardinal GetDateIdleStarted() const override { return FDateIdleStarted; }
    bool IsMachineLocked() const override { return FIsMachineLocked; }
    void SetEnabled(bool aValue) override;
    void InvalidateParamsChanged() override;

    // Milliseconds since the last input, less the grace; aDefValue when the desktop never
    // told the idle time.
    Int64 GetIdleTime(Int64 aDefValue) override;
    // NB: the name says the opposite of the answer, kept for its callers: true while the
    // user was ACTIVE within the last aCountSec seconds (idle time below that); false for a
    // negative count.
    bool GetIsIdleMoreThanSec(int aCountSec);
    // 0 when the last input is more than a minute ago, else now as UTC Unix seconds. The
    // watcher is the source of GetTimeRecvForServer (TCPClient) while it lives.
    Cardinal GetTimeRecvForServer();
    // The desktop tells the idle time.
    bool AutoAwayFunctPresent() const override { return FIdlePresent; }

    void SetActivePosition(int aValue);
    void UpdateActivePosition();
    void CheckInputAfterBecomingMain();
    void InvalidateOnlineUserStatus();
    // Whether another client may hold the main session while the user is present here.
    bool IsNotMainSession() const;
    bool MayAlterStatus() const;

    // The watch timer as it runs now (0: stopped).
    UINT TimerInterval() const;
    HWND Window() const { return FWindow; }

private:
    void WndProc(TMessage &aMsg);
    bool QueryIdle(UInt64 &aIdleMs);
    // The last-input tick: the desktop's, moved on by the grace but never past now.
    UInt64 GetLastInputTick();
    void SetIsMachineLocked(bool aValue);
    void LogLine(const QString &aText) const;
    UInt64 ChooseInterval() const;

    std::shared_ptr<TAutoAwayIdleShare> FIdleShare;
    TIdleLockProvider *FProvider = nullptr; // owned by FIdleShare
    std::unique_ptr<TAutoAwaySession> FSession;
    HWND FWindow = 0;
    int FActivePosition = 0;
    bool FUpdating = false;
    bool FDestroying = false;
    bool FIdlePresent = false;
    bool FLastQueryWorked = true;
    bool FIsMachineLocked = false;
    Cardinal FDateIdleStarted = 0;
    int FLastLoggedPosition = -100;
    UInt64 FLastCheckedInputTick = 0;
    bool FHasCheckedInput = false;
    // What the settings were at the last evaluation, for the log of their changes.
    bool FLoggedAwayOnTime = false;
    bool FLoggedAwayOnLock = false;
};

// Makes the program's watcher over the desktop's provider (the factory the program registers).
std::unique_ptr<TIdleWatcher> MakeDesktopControlAutoAway();
