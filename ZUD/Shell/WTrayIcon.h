#pragma once
// One icon in the notification area: a tip, an optional frame animation, balloons, click,
// double-click and right-click handling and two menus. All icons of the process share one
// TIconManager, the message window that receives what the user does with them; it lives
// while at least one icon does.
#include "ZUD/Shell/Data/ThreadTimer.h"
#include "ZUD/Shell/TrayIconHost.h"
#include "platform/Component.h"
#include "platform/Events.h"

#include <QImage>
#include <QString>

#include <atomic>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TCustomImageList;
class TPopupMenu;
class TTimer;
class TWTrayIcon;

// The bus message of an animation frame: wParam 1, lParam the frame, or -1 when still.
constexpr Cardinal RM_TRAY_ANIMATION_FRAME = 6032;

enum TBehavior { bhvWin95, bhvWin2000 };

// A dialog the program waits on comes in front (the tray's double click does it first).
void BringTopModalFormForward();

class TIconManager
{
public:
    TIconManager();
    ~TIconManager();
    TIconManager(const TIconManager &) = delete;
    TIconManager &operator=(const TIconManager &) = delete;

    // The manager of the process, made by the first icon (each icon holds a share).
    static std::shared_ptr<TIconManager> Acquire();
    // The live manager, or null.
    static std::shared_ptr<TIconManager> Current();

    HWND Handle() const { return FHWindow; }
    void Register(TWTrayIcon *aIcon);
    void Unregister(TWTrayIcon *aIcon);
    TWTrayIcon *FindIcon(UINT aIconID) const;
    // The notification area came back (the desktop's panel restarted): every visible icon is
    // shown again with its current picture and tip.
    void TaskbarCreated();
    // Whether the desktop has a notification area now (replaceable by tests). The manager
    // looks every few seconds (CheckTrayHost): when one appears after none, its icons come
    // back through TaskbarCreated.
    std::function<bool()> TrayAvailable;
    void CheckTrayHost();
    TTimer *TrayWatch() const { return FTrayWatch.get(); }

private:
    void WndProc(TMessage &aMsg);
    HWND FHWindow = 0;
    std::unique_ptr<TTimer> FTrayWatch;
    bool FTrayWasAvailable = false;
    std::vector<TWTrayIcon *> FObjList;
};

class TWTrayIcon : public TComponent
{
public:
    explicit TWTrayIcon(TComponent *aOwner = nullptr);
    ~TWTrayIcon() override;

    bool Visible() const { return FVisible.load(); }
    void SetVisible(bool aValue);
    bool Animate() const { return FAnimating; }
    void SetAnimate(bool aValue);
    TCustomImageList *AnimateImages() const { return FAnimateImages; }
    void SetAnimateImages(TCustomImageList *aValue);
    Cardinal AnimateInterval() const { return FAnimateInterval; }
    void SetAnimateInterval(Cardinal aValue);
    Integer AnimateIndex() const;
    QString Hint() const { return FHint; }
    void SetHint(const QString &aValue);
    QImage Icon() const { return FIcon; }
    void SetIcon(const QImage &aValue);
    UINT IconID() const { return FTIconID; }
    TBehavior Behavior() const { return FBehavior; }
    void SetBehavior(TBehavior aValue);
    TPopupMenu *PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu *aValue);
    TPopupMenu *DropDownMenu() const { return FDropDownMenu; }
    void SetDropDownMenu(TPopupMenu *aValue);
    // What the notification area shows now.
    QImage DisplayIcon() const;
    TTrayIconHost *Host() const { return FHost.get(); }
    // Whether a notification area of the desktop shows the icon now (main thread).
    bool ShownInNotificationArea() const;

    TNotifyEvent OnClick;
    TNotifyEvent OnClickNoWait;
    TNotifyEvent OnBalloonClick;
    TNotifyEvent OnDblClick;

    // Shows a balloon for aTimeoutSeconds (replacing any shown one); true when the desktop
    // took it.
    bool ShowBalloonHint(const QString &aTitle, const QString &aText, const TNotifyEvent &aOnBalloonClick,
                         Byte aTimeoutSeconds, TBalloonHintIcon aIcon);
    bool HideBalloonHint();
    // Refreshes the shown picture and tip.
    void InvalidateIcon();

    // The tip as the notification area gets it: at most this many characters.
    static constexpr int kMaxTipChars = 127;
    static constexpr int kMaxBalloonTextChars = 255;
    static constexpr int kMaxBalloonTitleChars = 63;
    TTimer *ClickTimer() const { return FClickTimer.get(); }
    TTimer *BaloonTimer() const { return FBaloonTimer.get(); }
    TThreadTimer *AnimateTimer() const { return FAnimateTimer.get(); }  // null once the icon goes

protected:
    friend class TIconManager;
    // Chooses what the notification area shows; runs under the icon's lock.
    virtual void UpdateDisplayIcon();
    virtual void Click();
    virtual void ClickNoWait();
    virtual void RightClick();
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    // The still icon, the frame list and the display icon for descendants (under the lock).
    QImage &DisplayIconRef() { return FDisplayIcon; }
    std::recursive_mutex &IconLock() const { return FIconLock; }
    bool AnimatingLocked() const { return FAnimating; }
    // Stops and joins the animation thread for good: a descendant's destructor calls it
    // first, so no tick reaches its overrides while it goes.
    void StopAnimationThread();

private:
    void AddToArea();
    void AnimateTick(TComponent *aSender);
    void ClickTimerTick(TComponent *aSender);
    void BaloonTimerTick(TComponent *aSender);
    void PostAnimationFrame();
    bool ShowMenu(TPopupMenu *aMenu);
    // The manager's handling of WTI_CALLBACK for this icon.
    void HandleCallback(LPARAM aCode);

    std::shared_ptr<TIconManager> FManager;
    std::unique_ptr<TTrayIconHost> FHost;
    std::unique_ptr<TThreadTimer> FAnimateTimer;
    Cardinal FAnimateInterval = 300;
    bool FAnimating = false;
    Integer FAnimateIndex = 0;
    TCustomImageList *FAnimateImages = nullptr;
    TBehavior FBehavior = bhvWin95;
    QImage FIcon;
    QString FHint;
    std::atomic<bool> FVisible{false};
    TPopupMenu *FPopupMenu = nullptr;
    TPopupMenu *FDropDownMenu = nullptr;
    UINT FTIconID = 0;
    std::unique_ptr<TTimer> FClickTimer;
    std::unique_ptr<TTimer> FBaloonTimer;
    bool FClickStart = false;
    bool FClickReady = false;
    bool FIsDblClick = false;
    QImage FDisplayIcon;
    // The animation tick and the main thread both fill the display icon and call the host.
    mutable std::recursive_mutex FIconLock;
};
