/*
 * Puts icons into the desktop's notification area and turns the mouse codes that come back into
 * clicks, double clicks, menus and balloon clicks. A WTI_CALLBACK message reaches the shared
 * manager's window, whose WndProc finds the icon by its id and passes the code to HandleCallback.
 * Pictures go the other way: UpdateDisplayIcon picks the still image or the current frame, and the
 * host is given the result. The animation ticks on a thread of its own, so the frame index, the
 * display icon and the host calls made from both threads are kept under the icon's recursive lock.
 */
#include "ZUD/Shell/WTrayIcon.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "platform/Messages.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Timer.h"

#include <QCursor>
#include <QGuiApplication>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QWidget>

#include <algorithm>
#include <atomic>

namespace {

std::weak_ptr<TIconManager> &TrayIconManagerSlot()
{
    // The shell set's: only a weak reference, the icons own the manager.
    return TShellServices::Required().TrayIconManager;
}

UINT NextTrayIconID()
{
    // static: process-wide (an id of the process's icons, whichever set made them)
    static std::atomic<UINT> next{1};
    // The first icon gets 1, the next 2. The atomic step keeps two threads from drawing the same
    // id, which FindIcon needs to tell icons apart.
    return next++;
}

Cardinal TrayDoubleClickTime()
{
    // A negative interval would turn into a huge unsigned number in the cast, so it is held at 0.
    return static_cast<Cardinal>(std::max(0, QGuiApplication::styleHints()->mouseDoubleClickInterval()));
}

} // namespace

// ---------------------------------------------------------------- TIconManager

TIconManager::TIconManager()
{
    // The window comes first, since each icon hands its handle to the host it makes.
    FHWindow = AllocateHWnd([this](TMessage &aMsg) { WndProc(aMsg); });
    TrayAvailable = [] {
        return QGuiApplication::platformName() != QLatin1String("offscreen") && QSystemTrayIcon::isSystemTrayAvailable();
    };
    // Taken at the start, so that an area already present is not mistaken for one that came back.
    FTrayWasAvailable = TrayAvailable();
    // A panel that restarts takes the icons with it and says nothing: look now and then.
    FTrayWatch = std::make_unique<TTimer>();
    FTrayWatch->SetInterval(3000);
    FTrayWatch->OnTimer = [this](TComponent *) { CheckTrayHost(); };
}

void TIconManager::CheckTrayHost()
{
    // Acts on the change from absent to present only: the answers no, no, yes, yes call
    // TaskbarCreated once, at the third. An empty TrayAvailable counts as no area.
    const bool available = TrayAvailable && TrayAvailable();
    const bool cameBack = available && !FTrayWasAvailable;
    FTrayWasAvailable = available;
    if (cameBack) {
        Log(QStringLiteral("TIconManager: the notification area is back"));
        TaskbarCreated();
    }
}

TIconManager::~TIconManager()
{
    DeallocateHWnd(FHWindow);
}

std::shared_ptr<TIconManager> TIconManager::Acquire()
{
    // The slot holds a weak reference, so the caller's share keeps the manager alive. Once the
    // last share is gone the lock gives null and the next icon makes a new manager with a new
    // window.
    std::shared_ptr<TIconManager> manager = TrayIconManagerSlot().lock();
    if (!manager) {
        manager = std::make_shared<TIconManager>();
        TrayIconManagerSlot() = manager;
    }
    return manager;
}

std::shared_ptr<TIconManager> TIconManager::Current()
{
    // None with no shell set, as with no icon.
    const TShellServices *set = TShellServices::Current();
    return set ? set->TrayIconManager.lock() : nullptr;
}

void TIconManager::Register(TWTrayIcon *aIcon)
{
    // A second registration of the same icon is ignored; otherwise TaskbarCreated would add it to
    // the area twice.
    if (std::find(FObjList.begin(), FObjList.end(), aIcon) == FObjList.end())
        FObjList.push_back(aIcon);
}

void TIconManager::Unregister(TWTrayIcon *aIcon)
{
    std::erase(FObjList, aIcon);
}

TWTrayIcon *TIconManager::FindIcon(UINT aIconID) const
{
    // Null when no registered icon has the id, as with a callback that arrives after its icon
    // went; WndProc then just skips it.
    for (TWTrayIcon *icon : FObjList)
        if (icon->IconID() == aIconID)
            return icon;
    return nullptr;
}

void BringTopModalFormForward()
{
    // A dialog waiting for an answer goes in front of whatever the double click shows, so
    // the user sees what the program is waiting for.
    if (!TWindowServices::Current())
        return;
    // Searched from the end of the list, and the search stops at the first modal form met, so one
    // dialog at most is raised.
    const std::vector<TCustomForm *> forms = Screen().Forms();
    for (auto it = forms.rbegin(); it != forms.rend(); ++it)
        if ((*it)->Modal()) {
            if (QWidget *w = (*it)->Widget()) {
                w->raise();
                w->activateWindow();
            }
            return;
        }
}

void TIconManager::TaskbarCreated()
{
    // The loop runs over a copy, so a change of FObjList meanwhile does not break the iteration.
    for (TWTrayIcon *icon : std::vector<TWTrayIcon *>(FObjList)) {
        if (!icon->Visible())
            continue;
        try {
            std::lock_guard<std::recursive_mutex> lock(icon->IconLock());
            icon->FHost->Delete();
            // An icon kept in the program since its start (the area came up after it) goes
            // to the area now.
            if (!icon->FHost->InNotificationArea()) {
                // The new host gets the same id, so callbacks still find this icon. It replaces
                // the old one only if it really is in the notification area.
                std::unique_ptr<TTrayIconHost> host = MakeTrayIconHost(FHWindow, icon->FTIconID);
                if (host && host->InNotificationArea()) {
                    icon->FHost = std::move(host);
                    Log(QStringLiteral("tray icon id=%1 shown through: %2").arg(icon->FTIconID).arg(icon->FHost->Kind()));
                }
            }
            icon->UpdateDisplayIcon();
            icon->FHost->Add(icon->FDisplayIcon, icon->FHint.left(TWTrayIcon::kMaxTipChars));
        } catch (...) {
            // One icon that cannot come back must not keep the others away.
        }
    }
}

void TIconManager::WndProc(TMessage &aMsg)
{
    if (aMsg.Msg == WTI_CALLBACK) {
        if (TWTrayIcon *icon = FindIcon(static_cast<UINT>(aMsg.WParam)))
            icon->HandleCallback(aMsg.LParam);
    }
    // WTI_CALLBACK goes on to the default procedure too, like the other messages; the result
    // returned is that procedure's.
    aMsg.Result = DefWindowProc(FHWindow, aMsg.Msg, aMsg.WParam, aMsg.LParam);
}

// ---------------------------------------------------------------- TWTrayIcon

TWTrayIcon::TWTrayIcon(TComponent *aOwner) : TComponent(aOwner), FTIconID(NextTrayIconID())
{
    FManager = TIconManager::Acquire();
    FManager->Register(this);
    FHost = MakeTrayIconHost(FManager->Handle(), FTIconID);
    Log(QStringLiteral("tray icon id=%1 shown through: %2").arg(FTIconID).arg(FHost->Kind()));
    FAnimateTimer = std::make_unique<TThreadTimer>();
    FAnimateTimer->SetInterval(FAnimateInterval);
    FAnimateTimer->SetThreadedEvent(true);
    FAnimateTimer->OnTimer = TNotifyEvent(this, &TWTrayIcon::AnimateTick);
    FClickTimer = std::make_unique<TTimer>();
    FClickTimer->SetEnabled(false);
    // Waits a little longer than a double click may take: with an interval of 400 ms the timer
    // runs for 700.
    FClickTimer->SetInterval(TrayDoubleClickTime() + 300);
    FClickTimer->SetOnTimer(TNotifyEvent(this, &TWTrayIcon::ClickTimerTick));
    FBaloonTimer = std::make_unique<TTimer>();
    FBaloonTimer->SetEnabled(false);
    FBaloonTimer->SetOnTimer(TNotifyEvent(this, &TWTrayIcon::BaloonTimerTick));
}

TWTrayIcon::~TWTrayIcon()
{
    Destroying();
    // The animation thread goes first: it reaches the icon's fields and the host.
    StopAnimationThread();
    // The timers go before the host, because a balloon tick would still call it.
    FClickTimer.reset();
    FBaloonTimer.reset();
    if (FVisible) {
        try {
            FHost->Delete();
        } catch (...) {
            // Logged and kept here: an exception that left the destructor would end the program.
            LogException(QStringLiteral("TWTrayIcon.Destroy"), std::current_exception());
        }
    }
    // The host was made with the manager's window handle, so it goes while FManager still holds
    // the window.
    FHost.reset();
    FManager->Unregister(this);
}

void TWTrayIcon::StopAnimationThread()
{
    {
        // The flag is cleared under the lock, but the timer is destroyed outside it: a tick in
        // progress needs the same lock to finish, and joining its thread while holding the lock
        // would hang.
        std::lock_guard<std::recursive_mutex> lock(FIconLock);
        FAnimating = false;
    }
    FAnimateTimer.reset();
}

void TWTrayIcon::AddToArea()
{
    std::lock_guard<std::recursive_mutex> lock(FIconLock);
    UpdateDisplayIcon();
    // FHint keeps the whole text and only the copy for the area is cut: of a tip of 200 characters
    // the first 127 are shown.
    FHost->Add(FDisplayIcon, FHint.left(kMaxTipChars));
}

void TWTrayIcon::SetVisible(bool aValue)
{
    if (aValue == FVisible)
        return;
    FVisible = aValue;
    if (aValue) {
        AddToArea();
        SetBehavior(FBehavior);
    } else {
        std::lock_guard<std::recursive_mutex> lock(FIconLock);
        FHost->Delete();
    }
}

void TWTrayIcon::SetBehavior(TBehavior aValue)
{
    // The notification area of this desktop has one behaviour only: stored for the callers.
    FBehavior = aValue;
}

void TWTrayIcon::SetHint(const QString &aValue)
{
    if (aValue == FHint)
        return;
    FHint = aValue;
    if (FVisible) {
        std::lock_guard<std::recursive_mutex> lock(FIconLock);
        FHost->Modify(FDisplayIcon, FHint.left(kMaxTipChars));
    }
}

void TWTrayIcon::SetIcon(const QImage &aValue)
{
    {
        std::lock_guard<std::recursive_mutex> lock(FIconLock);
        FIcon = aValue;
    }
    InvalidateIcon();
}

bool TWTrayIcon::ShownInNotificationArea() const
{
    std::lock_guard<std::recursive_mutex> lock(FIconLock);
    return FVisible && FHost && FHost->InNotificationArea();
}

QImage TWTrayIcon::DisplayIcon() const
{
    std::lock_guard<std::recursive_mutex> lock(FIconLock);
    return FDisplayIcon;
}

Integer TWTrayIcon::AnimateIndex() const
{
    std::lock_guard<std::recursive_mutex> lock(FIconLock);
    return FAnimateIndex;
}

void TWTrayIcon::InvalidateIcon()
{
    if (!FVisible)
        return;
    try {
        std::lock_guard<std::recursive_mutex> lock(FIconLock);
        // Reached from the main thread and from the animation tick. UpdateDisplayIcon takes the
        // lock again, which is why the lock must be recursive.
        UpdateDisplayIcon();
        FHost->Modify(FDisplayIcon, FHint.left(kMaxTipChars));
    } catch (...) {
        // A picture the area refuses leaves the previous one.
    }
}

void TWTrayIcon::UpdateDisplayIcon()
{
    std::lock_guard<std::recursive_mutex> lock(FIconLock);
    if (FAnimating && FAnimateImages) {
        const QImage frame = FAnimateImages->GetImage(FAnimateIndex);
        // A frame the list cannot give falls through to the still icon, so the area does not get
        // an empty picture.
        if (!frame.isNull()) {
            FDisplayIcon = frame;
            return;
        }
    }
    FDisplayIcon = FIcon;
}

void TWTrayIcon::PostAnimationFrame()
{
    // Called with the lock held, so the flag and the index belong together.
    PostKYTMessage(RM_TRAY_ANIMATION_FRAME, 1, FAnimating ? FAnimateIndex : -1, false);
}

void TWTrayIcon::SetAnimate(bool aValue)
{
    {
        std::lock_guard<std::recursive_mutex> lock(FIconLock);
        if (aValue == FAnimating)
            return;
        // Animating needs frames; without them the icon stays still.
        FAnimating = aValue && FAnimateImages && FAnimateImages->Count() > 0;
        PostAnimationFrame();
    }
    // Switched after the lock is released, since a tick under way may be waiting for it.
    if (FAnimateTimer)
        FAnimateTimer->SetEnabled(FAnimating);
    InvalidateIcon();
}

void TWTrayIcon::SetAnimateImages(TCustomImageList *aValue)
{
    // Stopped before the list is swapped, so no tick uses an index of the old list. It stays
    // stopped: the caller switches it on again.
    SetAnimate(false);
    std::lock_guard<std::recursive_mutex> lock(FIconLock);
    if (FAnimateImages)
        FAnimateImages->RemoveFreeNotification(this);
    FAnimateImages = aValue;
    FAnimateIndex = 0;
    if (aValue)
        aValue->FreeNotification(this);
}

void TWTrayIcon::SetAnimateInterval(Cardinal aValue)
{
    if (aValue == FAnimateInterval)
        return;
    FAnimateInterval = aValue;
    if (FAnimateTimer)
        FAnimateTimer->SetInterval(aValue);
}

void TWTrayIcon::AnimateTick(TComponent *)
{
    // On the animation timer's own thread.
    {
        std::lock_guard<std::recursive_mutex> lock(FIconLock);
        if (!FAnimating || !FAnimateImages || FAnimateImages->Count() == 0)
            return;
        // With three frames the index runs 0, 1, 2 and back to 0.
        FAnimateIndex = FAnimateIndex + 1 >= FAnimateImages->Count() ? 0 : FAnimateIndex + 1;
        PostAnimationFrame();
    }
    InvalidateIcon();
}

bool TWTrayIcon::ShowBalloonHint(const QString &aTitle, const QString &aText, const TNotifyEvent &aOnBalloonClick,
                                 Byte aTimeoutSeconds, TBalloonHintIcon aIcon)
{
    HideBalloonHint();
    OnBalloonClick = aOnBalloonClick;
    bool shown = false;
    if (FVisible) {
        std::lock_guard<std::recursive_mutex> lock(FIconLock);
        shown = FHost->ShowBalloon(aTitle.left(kMaxBalloonTitleChars), aText.left(kMaxBalloonTextChars), aIcon,
                                   static_cast<Cardinal>(aTimeoutSeconds) * 1000);
    }
    // Switched off and on, so the full time counts anew for this balloon: 10 seconds give 10000
    // ms.
    FBaloonTimer->SetEnabled(false);
    FBaloonTimer->SetInterval(static_cast<Cardinal>(aTimeoutSeconds) * 1000);
    FBaloonTimer->SetEnabled(true);
    return shown;
}

bool TWTrayIcon::HideBalloonHint()
{
    if (!FVisible)
        return false;
    std::lock_guard<std::recursive_mutex> lock(FIconLock);
    return FHost->HideBalloon();
}

void TWTrayIcon::BaloonTimerTick(TComponent *)
{
    FBaloonTimer->SetEnabled(false);
    HideBalloonHint();
    InvalidateIcon();
}

bool TWTrayIcon::ShowMenu(TPopupMenu *aMenu)
{
    if (!aMenu)
        return false;
    aMenu->AutoPopup = false;
    aMenu->PopupComponent = this;
    const QPoint at = QCursor::pos();
    aMenu->Popup(at.x(), at.y());
    PostMessage(FManager->Handle(), WM_USER, 0, 0);
    return true;
}

void TWTrayIcon::Click()
{
    ShowMenu(FDropDownMenu);
    if (OnClick)
        OnClick(this);
}

void TWTrayIcon::ClickNoWait()
{
    if (OnClickNoWait)
        OnClickNoWait(this);
}

void TWTrayIcon::RightClick()
{
    // Without a popup menu the right button acts as a plain click.
    if (!ShowMenu(FPopupMenu) && OnClick)
        OnClick(this);
}

void TWTrayIcon::ClickTimerTick(TComponent *)
{
    FClickTimer->SetEnabled(false);
    // If the button is still held when the time is up, nothing is ready yet; the release then acts
    // by itself, because the timer is off.
    if (!FIsDblClick && FClickReady) {
        FClickReady = false;
        Click();
    }
    FIsDblClick = false;
}

void TWTrayIcon::HandleCallback(LPARAM aCode)
{
    switch (aCode) {
    case kTrayLButtonDown:
        if (OnDblClick)
            FClickTimer->SetEnabled(true);
        FClickStart = true;
        break;
    case kTrayLButtonUp: {
        // Kept aside because the flag is cleared before ClickNoWait is due. The release that ends
        // a double click has no start, so it causes no click.
        const bool wasStart = FClickStart;
        if (FClickStart) {
            FClickReady = true;
            // Without a double-click handler nothing can follow: the click acts at once.
            if (!FClickTimer->Enabled()) {
                FClickReady = false;
                FClickStart = false;
                Click();
            }
        }
        FClickStart = false;
        if (wasStart)
            ClickNoWait();
        break;
    }
    case kTrayLButtonDblClk:
        FClickTimer->SetEnabled(false);
        FClickReady = false;
        FClickStart = false;
        FIsDblClick = true;
        BringTopModalFormForward();
        if (OnDblClick)
            OnDblClick(this);
        break;
    case kTrayRButtonUp:
        RightClick();
        break;
    case kTrayBalloonClicked:
        if (OnBalloonClick)
            OnBalloonClick(this);
        break;
    default:
        break;
    }
}

void TWTrayIcon::SetPopupMenu(TPopupMenu *aValue)
{
    if (FPopupMenu)
        FPopupMenu->RemoveFreeNotification(this);
    FPopupMenu = aValue;
    if (aValue)
        aValue->FreeNotification(this);
}

void TWTrayIcon::SetDropDownMenu(TPopupMenu *aValue)
{
    if (FDropDownMenu)
        FDropDownMenu->RemoveFreeNotification(this);
    FDropDownMenu = aValue;
    if (aValue)
        aValue->FreeNotification(this);
}

void TWTrayIcon::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    if (aComponent == FPopupMenu)
        FPopupMenu = nullptr;
    if (aComponent == FDropDownMenu)
        FDropDownMenu = nullptr;
    // The animation is stopped while the list is still set, which puts the still icon back; only
    // then is the pointer dropped.
    if (FAnimateImages && aComponent == FAnimateImages) {
        SetAnimate(false);
        std::lock_guard<std::recursive_mutex> lock(FIconLock);
        FAnimateImages = nullptr;
    }
}
