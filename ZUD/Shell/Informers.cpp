/*
 * Keeps a queue of waiting notifications and presents it through a blinking tray icon, images
 * posted for contact rows, desktop notices and small reminder windows. AddEx puts an item at the
 * back of FItems; the back item is the one Refresh draws and RunActive runs. RunItem takes an item
 * out of the list before it is sent over the bus. An item's notice has to be taken down before the
 * item is destroyed, because FInProgram is keyed by the item's address. The plain functions at the
 * end forward to one instance held in TShellServices, created by AcquireInformers and destroyed by
 * the last ReleaseInformers.
 */
#include "ZUD/Shell/Informers.h"
#include "ZUD/Shell/FormReminderNotice.h"
#include "platform/ui/Screen.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/ImgList.h"

#include <QPainter>

namespace {

// How many image records of posted row updates are kept readable: a posted message is
// handled within the next turn of the event loop, long before this many follow it.
constexpr size_t kInformerPostedKeep = 1024;

// Res points at a string literal, so the struct can be returned by value without owning anything.
// An empty Res means the kind has no image.
struct TInformerKind {
    const char *Res;
    Integer Cell;
};

// The four reminder kinds share one image. A number outside the listed kinds, such as 2, falls
// through to the empty Res, which DefaultImageIndex turns into -1.
TInformerKind InformerKindImage(TInformerType aType)
{
    switch (aType) {
    case itMessage: return {"ZUD_INFORMERS", 1};
    case itTask: return {"MINITASK", -1};
    case itPhone: return {"ZUD_INFORMERS", 2};
    case itImportantNotice: return {"ZUD_INFORMERS", 3};
    case itReadAllMyMsgs: return {"ZUD_INFORMERS", 4};
    case itReminder:
    case itReminderTask:
    case itReminderNote:
    case itReminderMark: return {"BTN_ALARMS", 1};
    }
    return {"", -1};
}

// Answers an empty string when there is no service set, no catalog client or no such user, and
// also when the lookup throws, so building a text for the tray never fails because of the catalog.
QString InformerUserViewName(Integer aUserID)
{
    try {
        TShellServices *set = TShellServices::Current();
        if (!set || !set->CatalogClient)
            return QString();
        if (TBaseElement *user = set->CatalogClient->GetElementByID(aUserID, CatalogIDValue(cidUsers)))
            return user->ViewName();
    } catch (...) {
        // The text goes without the name.
    }
    return QString();
}

// The cast relies on AcquireInformers having put a TInformers there. It yields nullptr before the
// first acquire and after the last release, so callers test the result.
TInformers *InformersInstance()
{
    TShellServices *set = TShellServices::Current();
    return set ? static_cast<TInformers *>(set->Informers.get()) : nullptr;
}

// May be nullptr; callers then go on without a desktop notice.
TDesktopNotices *InformerDesktopNotices()
{
    TShellServices *set = TShellServices::Current();
    return set ? set->DesktopNotices.get() : nullptr;
}

} // namespace

// A function-local static, so its address stays the same and can travel in a posted message
// without being copied or kept in FPostedImgInfo.
const TInformerImgInfo *EmptyInformerImgInfo()
{
    static const TInformerImgInfo empty;
    return &empty;
}

// ---------------------------------------------------------------- TOneInformer

TOneInformer::TOneInformer(Integer aUserID, TInformerType aType, Integer aWParam, Integer aLParam)
    : FUserID(aUserID), FInfoType(aType), FLParam(aLParam), FWParam(aWParam), FImgInfo(std::make_unique<TInformerImgInfo>())
{
}

// These four values are an item's identity; hint and image are not part of it. Two messages from
// user 5 with WParam 1 and 2 are two items, while the same four values with a new hint update the
// existing one.
bool TOneInformer::CheckEquals(Integer aUserID, TInformerType aType, Integer aWParam, Integer aLParam) const
{
    return FInfoType == aType && FUserID == aUserID && FWParam == aWParam && FLParam == aLParam;
}

Integer TOneInformer::GetInformerUserID() const
{
    return FInfoType == itReadAllMyMsgs ? FLParam : FUserID;
}

// ---------------------------------------------------------------- TWBlinkTrayIcon

TWBlinkTrayIcon::TWBlinkTrayIcon(TComponent *aOwner) : TWTrayIcon(aOwner)
{
    // The clock object exists from construction on, because SetBlinking uses it without a null
    // check.
    FSynchBlinker = std::make_unique<TSyncWndBlink>();
    FSynchBlinker->OnBlink = TEvent<TSyncWndBlink *>(this, &TWBlinkTrayIcon::ClockBlink);
}

TWBlinkTrayIcon::~TWBlinkTrayIcon()
{
    // The animation thread stops first, while this class's members and its UpdateDisplayIcon
    // override still exist.
    StopAnimationThread();
    FSynchBlinker.reset();
}

// Turns an index past the end of the list into -1: with 10 images, 9 stays 9 and 10 becomes -1.
// Negative values, and any value while no list is set, pass unchanged, so UpdateDisplayIcon checks
// the range again.
Integer TWBlinkTrayIcon::Clamp(Integer aValue) const
{
    if (FIconImages && aValue >= FIconImages->Count())
        return -1;
    return aValue;
}

void TWBlinkTrayIcon::SetIconIndex(Integer aValue)
{
    aValue = Clamp(aValue);
    if (aValue == FIconIndex)
        return;
    FIconIndex = aValue;
    InvalidateIcon();
}

// An index below 0 also switches blinking off, which keeps the rule that FBlinking is true only
// while FBlinkIndex is at least 0.
void TWBlinkTrayIcon::SetBlinkIndex(Integer aValue)
{
    aValue = Clamp(aValue);
    if (aValue == FBlinkIndex)
        return;
    FBlinkIndex = aValue;
    if (aValue < 0)
        SetBlinking(false);
    InvalidateIcon();
}

void TWBlinkTrayIcon::SetBlinking(bool aValue)
{
    // A request to blink without a blink image is treated as a request to stop, so SetBlinkIndex
    // has to come before SetBlinking(true).
    aValue = aValue && FBlinkIndex >= 0;
    if (aValue == FBlinking)
        return;
    FBlinking = aValue;
    // Starts in the phase that shows the blink image, so a new notification is visible at once and
    // not only after the next clock tick.
    if (aValue)
        FDisplayBlinking = true;
    FSynchBlinker->SetEnabled(aValue);
    InvalidateIcon();
}

void TWBlinkTrayIcon::SetIconImages(TCustomImageList *aValue)
{
    // Both indexes refer to the old list, so they are dropped before the new one is set. Callers
    // have to set them again afterwards.
    FIconIndex = -1;
    FBlinkIndex = -1;
    SetBlinking(false);
    if (FIconImages)
        FIconImages->RemoveFreeNotification(this);
    // The list is not owned. The free notification lets Notification drop the pointer if the list
    // is destroyed before the icon.
    FIconImages = aValue;
    if (aValue)
        aValue->FreeNotification(this);
    InvalidateIcon();
}

void TWBlinkTrayIcon::Notification(TComponent *aComponent, TOperation aOperation)
{
    TWTrayIcon::Notification(aComponent, aOperation);
    // The list is being destroyed, so the pointer is cleared directly, without going through
    // SetIconImages, which would call back into the dying list.
    if (aOperation == opRemove && aComponent == FIconImages) {
        FIconImages = nullptr;
        FIconIndex = -1;
        FBlinkIndex = -1;
        SetBlinking(false);
    }
}

void TWBlinkTrayIcon::UpdateDisplayIcon()
{
    // The lock covers both the animation test and the write through DisplayIconRef, so the picture
    // cannot change hands between them.
    std::lock_guard<std::recursive_mutex> lock(IconLock());
    if (AnimatingLocked()) {
        TWTrayIcon::UpdateDisplayIcon();
        return;
    }
    // The blink image shows only in the "on" phase of an active blink; otherwise the still image
    // does. If the chosen index is not in the list, for example -1 when no background image was
    // set, the base class picks the picture, so the icon then alternates between the blink image
    // and the base one.
    const Integer index = FBlinking && FDisplayBlinking ? FBlinkIndex : FIconIndex;
    if (FIconImages && index >= 0 && index < FIconImages->Count()) {
        DisplayIconRef() = FIconImages->GetImage(index);
        return;
    }
    TWTrayIcon::UpdateDisplayIcon();
}

// The phase comes from the shared clock and is stored before OnBlink fires, so a handler that asks
// DisplayBlinking gets the same value as its argument.
void TWBlinkTrayIcon::ClockBlink(TSyncWndBlink *aSender)
{
    FDisplayBlinking = aSender->ShowBlinkIndex();
    InvalidateIcon();
    if (OnBlink)
        OnBlink(this, FDisplayBlinking);
}

// ---------------------------------------------------------------- TInformers

TInformers::TInformers(TComponent *aOwner) : TComponent(aOwner, TComponent::TNameOnly{})
{
    // Paired with ReleaseResourceImages(16) at the end of the destructor; the tray icon points
    // into this image list for its whole life.
    AcquireResourceImages(16);
    FTrayIcon = std::make_unique<TWBlinkTrayIcon>();
    FTrayIcon->OnClick = TNotifyEvent(this, &TInformers::TrayClick);
    FTrayIcon->OnDblClick = TNotifyEvent(this, &TInformers::TrayDblClick);
    FTrayIcon->OnBlink = TEvent<TComponent *, bool>(this, &TInformers::TrayBlink);
    try {
        TIcon icon;
        LoadIconFromResource(icon, QStringLiteral("APPMNICON"));
        FTrayIcon->SetIcon(icon.Image());
    } catch (...) {
        // Without the program's icon the tray shows its images only.
    }
    // SetIconImages below resets the still and blink indexes to -1, so until
    // SetTrayBackgroundImage or an item supplies an index, the icon set above is the picture.
    FTrayIcon->SetVisible(true);
    FTrayIcon->SetIconImages(GetResourceImageList16(16));
    try {
        FAnimateFrames = CreateImageListFromBitmapResource(QStringLiteral("LINE_CONNECTING_TRAY"), 16);
    } catch (...) {
        LogException(QStringLiteral("TInformers.Create"), std::current_exception());
    }
    // A failed load leaves an empty list in place of a null one, so SetAnimateImages gets a valid
    // pointer either way.
    if (!FAnimateFrames)
        FAnimateFrames = std::make_unique<TImageList>();
    FTrayIcon->SetAnimateImages(FAnimateFrames.get());
}

TInformers::~TInformers()
{
    // The lifetime closes first, so that closing notices and windows below cannot call back into
    // an instance that is going away. The tray icon goes before the frames and the shared images,
    // since it holds plain pointers to both.
    Destroying();
    FLifetime.Close();
    // Notices of items nobody can run any more leave the desktop with them.
    for (const std::unique_ptr<TOneInformer> &item : FItems)
        TakeDownNotice(*item);
    HideBalloon();
    FItems.clear();
    FTrayIcon.reset();
    FAnimateFrames.reset();
    ReleaseResourceImages(16);
}

Integer TInformers::DefaultImageIndex(TInformerType aType)
{
    // Answers -1 for a kind without an image; Refresh then shows the text but does not blink.
    const TInformerKind kind = InformerKindImage(aType);
    if (!*kind.Res)
        return -1;
    return GetResourceImageIndex(QString::fromLatin1(kind.Res), kind.Cell, 16);
}

// For itMessage the sender is named only when the user id is above 0. For itReadAllMyMsgs the user
// id is tried first and LParam second, so user 0 with LParam 7 names user 7, and 0 with 0 gives
// the general sentence.
QString TInformers::DefaultText(const TOneInformer &aItem)
{
    switch (aItem.InfoType()) {
    case itMessage:
        if (aItem.UserID() > 0)
            return QStringLiteral("Сообщение от ") + InformerUserViewName(aItem.UserID());
        return QStringLiteral("Есть новые сообщения");
    case itTask: return QStringLiteral("Есть новые сообщения по задачам");
    case itPhone: return QStringLiteral("Вам звонили");
    case itImportantNotice: return QStringLiteral("Есть важные сообщения в лентах");
    case itReminder: return QStringLiteral("Истекло время напоминания");
    case itReminderTask: return QStringLiteral("Истекло время напоминания в задаче");
    case itReminderNote: return QStringLiteral("Истекло время напоминания в заметке");
    case itReadAllMyMsgs: {
        const Integer user = aItem.UserID() > 0 ? aItem.UserID() : aItem.LParam();
        if (user > 0)
            return QStringLiteral("Все сообщения, отправленные ") + InformerUserViewName(user) + QStringLiteral(", прочтены");
        return QStringLiteral("Прочтены все сообщения");
    }
    case itReminderMark: return QStringLiteral("Истекло время напоминания в пометке");
    }
    return QStringLiteral("Новое событие");
}

// The index given by the adding part wins; -1 falls back to the kind's image. Overlay items always
// have FImgInd -1, so for them this is the fallback image.
Integer TInformers::ImageOf(const TOneInformer &aItem) const
{
    return aItem.FImgInd >= 0 ? aItem.FImgInd : DefaultImageIndex(aItem.FInfoType);
}

// Tells the contact list what to show on a user's row; a null aItem sends the empty image, which
// stops the row's blinking. Ids of 0 or below belong to no row and post nothing.
void TInformers::PostUserImage(Integer aUserID, const TOneInformer *aItem)
{
    if (aUserID <= 0)
        return;
    const TInformerImgInfo *info = EmptyInformerImgInfo();
    if (aItem) {
        // A copy travels with the message: the item may be gone when it is handled.
        auto copy = std::make_unique<TInformerImgInfo>(*aItem->FImgInfo);
        // A plain image is resolved here, so the receiver gets a usable index even when the item
        // had -1. An overlay keeps its index as given, because it belongs to OverlayRes and not to
        // the shared list.
        if (!copy->IsOverlay)
            copy->ImgIndex = ImageOf(*aItem);
        // The raw pointer is taken before the move. It stays valid because moving a unique_ptr
        // does not move the object, and the trimming below drops the oldest copy, never the one
        // just added.
        info = copy.get();
        FPostedImgInfo.push_back(std::move(copy));
        if (FPostedImgInfo.size() > kInformerPostedKeep)
            FPostedImgInfo.erase(FPostedImgInfo.begin());
    }
    Log(QStringLiteral("informer update u=%1 img=%2").arg(aUserID).arg(info->ImgIndex));
    PostKYTMessage(RM_INFORMER_UPDATE, static_cast<WPARAM>(aUserID), reinterpret_cast<LPARAM>(info));
}

// Adds an item, or refreshes an equal one and makes it the newest. True only for a new item; a
// repeat gives false although its hint, image, row and notice are all renewed.
bool TInformers::AddEx(Integer aUserID, TInformerType aType, Integer aWParam, Integer aLParam, const QString &aHint,
                       bool aIsOverlay, const QString &aOverlayRes, Integer aImgIndex)
{
    TOneInformer *item = nullptr;
    bool added = false;
    for (size_t i = FItems.size(); i-- > 0;) {
        if (FItems[i]->CheckEquals(aUserID, aType, aWParam, aLParam)) {
            item = FItems[i].get();
            // Moves the found item to the back, which makes it the active one: A, B, C with A
            // added again becomes B, C, A. The object itself stays where it is, so item and the
            // key in FInProgram remain valid.
            if (i + 1 != FItems.size()) {
                std::unique_ptr<TOneInformer> moved = std::move(FItems[i]);
                FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
                FItems.push_back(std::move(moved));
            }
            break;
        }
    }
    if (!item) {
        FItems.push_back(std::make_unique<TOneInformer>(aUserID, aType, aWParam, aLParam));
        item = FItems.back().get();
        added = true;
    }
    item->FHint = aHint;
    // An overlay's index is kept only in FImgInfo, where Refresh reads it for combining; in
    // FImgInd it would be taken for an index in the shared image list.
    item->FImgInd = aIsOverlay ? -1 : aImgIndex;
    item->FImgInfo->IsOverlay = aIsOverlay;
    item->FImgInfo->OverlayRes = aOverlayRes;
    item->FImgInfo->ImgIndex = aImgIndex;
    // Without aUserID, an itReadAllMyMsgs item can still name a person through LParam. For the
    // other kinds the id stays at 0 or below and nothing is posted.
    PostUserImage(aUserID > 0 ? aUserID : item->GetInformerUserID(), item);
    Refresh();
    NoticeOnDesktop(*item);
    return added;
}

// Answers how many items were removed; 0 means none matched.
Integer TInformers::RemoveEx(Integer aUserID, TInformerType aType, Integer aWParam, Integer aLParam)
{
    Integer removed = 0;
    for (size_t i = FItems.size(); i-- > 0;) {
        // The walk goes from the back, so an erase does not shift the indexes still to come. The
        // size is tested again on each step because the calls in the body reach other code, which
        // might shorten the list.
        if (i >= FItems.size() || !FItems[i]->CheckEquals(aUserID, aType, aWParam, aLParam))
            continue;
        const Integer user = FItems[i]->GetInformerUserID();
        TakeDownNotice(*FItems[i]);
        FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
        ++removed;
        // The row falls back to the user's next newest item, or to the empty image when this was
        // the last one. It runs after the erase, so the removed item cannot be found again.
        if (user > 0)
            PostUserImage(user, GetActiveInformer(user));
    }
    if (removed > 0)
        Refresh();
    return removed;
}

// Notices are taken down while the items still exist, since TakeDownNotice needs both the item's
// address and its notice number.
void TInformers::Clear()
{
    for (const std::unique_ptr<TOneInformer> &item : FItems)
        TakeDownNotice(*item);
    FItems.clear();
    Refresh();
}

// Searches from the back, so the newest match wins. The list keeps ownership: the pointer is good
// only until the item is removed or run.
TOneInformer *TInformers::GetActiveInformer(Integer aUserID) const
{
    for (size_t i = FItems.size(); i-- > 0;)
        if (aUserID <= 0 || FItems[i]->GetInformerUserID() == aUserID)
            return FItems[i].get();
    return nullptr;
}

TOneInformer *TInformers::GetInformerBy(Integer aUserID, TInformerType aType, Integer aWParam, Integer aLParam) const
{
    for (size_t i = FItems.size(); i-- > 0;)
        if (FItems[i]->CheckEquals(aUserID, aType, aWParam, aLParam))
            return FItems[i].get();
    return nullptr;
}

// Index 0 is the oldest item and Count() - 1 the active one. Indexes shift when items are added
// again, removed or run.
TOneInformer *TInformers::GetInformerByIndex(Integer aIndex) const
{
    return aIndex >= 0 && aIndex < Count() ? FItems[static_cast<size_t>(aIndex)].get() : nullptr;
}

QString TInformers::GetReport() const
{
    return QStringLiteral("inform_count=") + QString::number(Count());
}

LRESULT TInformers::RunActive()
{
    // With nothing waiting, a double click on the tray icon is passed on to OnDblClick.
    if (FItems.empty()) {
        if (OnDblClick)
            OnDblClick(this);
        return 0;
    }
    return RunItem(FItems.size() - 1);
}

// aIndex must be a valid position in FItems. The item leaves the list before the message is sent,
// so handlers that add, remove or run items see a list without it, and it cannot be run twice.
LRESULT TInformers::RunItem(size_t aIndex)
{
    std::unique_ptr<TOneInformer> item = std::move(FItems[aIndex]);
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(aIndex));
    TakeDownNotice(*item);
    LRESULT result = 0;
    try {
        // The handler gets a raw pointer to the item, valid only during this call: the local
        // unique_ptr frees it a few lines below. An exception is logged and the result stays 0,
        // but the item is not put back.
        result = SendKYTMessageCB(RM_INFORMER_RUNNED, static_cast<WPARAM>(item->InfoType()), reinterpret_cast<LPARAM>(item.get()));
    } catch (...) {
        LogException(QStringLiteral("TInformers.RunActive ") + QString::number(item->UserID()), std::current_exception());
    }
    // Read before the reset, as the id is still needed for the row afterwards.
    const Integer user = item->GetInformerUserID();
    item.reset();
    if (user > 0)
        PostUserImage(user, GetActiveInformer(user));
    Refresh();
    return result;
}

// Called before each Show; assigning the same handlers again changes nothing. One set of handlers
// serves both items and the balloon, which are told apart by notice number.
void TInformers::WatchDesktopNotices(TDesktopNotices *aNotices)
{
    aNotices->OnClicked = TEvent<TDesktopNotices *, Cardinal>(FLifetime, this, &TInformers::DesktopNoticeClicked);
    aNotices->OnClosed = TEvent<TDesktopNotices *, Cardinal>(FLifetime, this, &TInformers::DesktopNoticeClosed);
    aNotices->OnFailed = TEvent<TDesktopNotices *, Cardinal>(FLifetime, this, &TInformers::DesktopNoticeFailed);
}

void TInformers::NoticeOnDesktop(TOneInformer &aItem)
{
    // The blinking tray icon is enough where it can be seen, so neither a desktop notice nor a
    // reminder window appears then.
    if (FTrayIcon->ShownInNotificationArea())
        return;
    TDesktopNotices *notices = InformerDesktopNotices();
    if (notices) {
        WatchDesktopNotices(notices);
        // The kind says what happened, the adding part's text what it is about; the same
        // item again puts its notice up anew in place of the old one.
        aItem.FNotice = notices->Show(DefaultText(aItem), aItem.FHint, aItem.FNotice, -1);
        Log(QStringLiteral("informer notice on the desktop u=%1, t=%2 notice=%3")
                .arg(aItem.FUserID)
                .arg(static_cast<int>(aItem.FInfoType))
                .arg(aItem.FNotice));
    }
    // 0 means that there is no notice service or that Show put nothing up. A notice that fails
    // later comes through DesktopNoticeFailed and ends in the same call.
    if (aItem.FNotice == 0)
        NoticeInProgram(aItem);
}

namespace {

bool IsReminderInformer(TInformerType aType)
{
    return aType == itReminder || aType == itReminderTask || aType == itReminderNote || aType == itReminderMark;
}

} // namespace

// Kinds other than reminders get no window and simply wait in the list.
void TInformers::NoticeInProgram(TOneInformer &aItem)
{
    if (!IsReminderInformer(aItem.FInfoType))
        return;
    // The map creates a null entry for a new item, and the reference lets the new window be stored
    // straight into it. An item added again finds its window here and gets new text, not a second
    // window.
    TFormReminderNotice *&window = FInProgram[&aItem];
    if (!window) {
        window = new TFormReminderNotice();
        // Closing only hides the window. The map still points to it, so it can be shown again for
        // the same item, and it is released in TakeDownNotice.
        window->OnClose = [](TComponent *, TCloseAction &aAction) { aAction = caHide; };
        window->OnOpen = TNotifyEvent(FLifetime, this, &TInformers::ProgramNoticeOpen);
    }
    window->SetReminder(DefaultText(aItem), aItem.FHint);
    window->Show();
    Log(QStringLiteral("informer notice in the program's window u=%1, t=%2")
            .arg(aItem.FUserID)
            .arg(static_cast<int>(aItem.FInfoType)));
}

// Finds the item whose window sent the event and runs it. The loop must end right after RunItem,
// which erases from FItems and releases the window.
void TInformers::ProgramNoticeOpen(TComponent *aSender)
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (const auto it = FInProgram.find(FItems[i].get()); it != FInProgram.end() && it->second == aSender) {
            Log(QStringLiteral("informer notice opened from the program's window u=%1, t=%2")
                    .arg(FItems[i]->FUserID)
                    .arg(static_cast<int>(FItems[i]->FInfoType)));
            RunItem(i);
            return;
        }
}

void TInformers::TakeDownNotice(TOneInformer &aItem)
{
    // The handler is cleared before the release, so a window waiting to be freed cannot run an
    // item that is already gone.
    if (const auto it = FInProgram.find(&aItem); it != FInProgram.end()) {
        // Its button may be what runs this: the window goes once the click is over.
        it->second->OnOpen = TNotifyEvent();
        it->second->Release();
        FInProgram.erase(it);
    }
    if (aItem.FNotice == 0)
        return;
    if (TDesktopNotices *notices = InformerDesktopNotices())
        notices->Close(aItem.FNotice);
    aItem.FNotice = 0;
}

// The service took the notice but could not show it. The number is cleared first, then a reminder
// gets the program's own window, so it is not lost.
void TInformers::DesktopNoticeFailed(TDesktopNotices *, Cardinal aNotice)
{
    for (const std::unique_ptr<TOneInformer> &item : FItems)
        if (item->FNotice == aNotice && aNotice != 0) {
            item->FNotice = 0;
            NoticeInProgram(*item);
        }
}

// Collects the windows from the screen's list of forms, in that list's order, and not from
// FInProgram, so it needs no TInformers instance. The pointers are not owned by the caller.
std::vector<TFormReminderNotice *> ProgramReminderNotices()
{
    std::vector<TFormReminderNotice *> found;
    for (TCustomForm *f : Screen().Forms())
        if (auto *w = dynamic_cast<TFormReminderNotice *>(f))
            found.push_back(w);
    return found;
}

void TInformers::DesktopNoticeClicked(TDesktopNotices *, Cardinal aNotice)
{
    if (aNotice != 0 && aNotice == FBalloonNotice) {
        // Cleared before the handler runs, so a handler that calls HideBalloon finds no desktop
        // notice left to close.
        FBalloonNotice = 0;
        if (FBalloonClick)
            FBalloonClick(FTrayIcon.get());
        return;
    }
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->FNotice == aNotice && aNotice != 0) {
            // The clicked notice is forgotten first, so TakeDownNotice inside RunItem does not try
            // to close it again. RunItem changes FItems, hence the return straight after it.
            FItems[i]->FNotice = 0;
            Log(QStringLiteral("informer notice clicked u=%1, t=%2").arg(FItems[i]->FUserID).arg(static_cast<int>(FItems[i]->FInfoType)));
            RunItem(i);
            return;
        }
}

void TInformers::DesktopNoticeClosed(TDesktopNotices *, Cardinal aNotice)
{
    // The item still waits in the list (and on the contact's row); only its notice is gone.
    if (aNotice != 0 && aNotice == FBalloonNotice)
        FBalloonNotice = 0;
    for (const std::unique_ptr<TOneInformer> &item : FItems)
        if (item->FNotice == aNotice)
            item->FNotice = 0;
}

bool TInformers::ShowBalloon(const QString &aTitle, const QString &aText, bool aIsError, const TNotifyEvent &aOnBalloonClick,
                             Byte aTimeoutSeconds)
{
    // The tray is asked in any case, and its answer is kept if the desktop notice below is not
    // needed or not shown.
    bool shown = FTrayIcon->ShowBalloonHint(aTitle, aText, aOnBalloonClick, aTimeoutSeconds, aIsError ? bitError : bitInfo);
    TDesktopNotices *notices = InformerDesktopNotices();
    if (notices && !FTrayIcon->ShownInNotificationArea()) {
        WatchDesktopNotices(notices);
        FBalloonClick = aOnBalloonClick;
        // Passing the previous number lets a new balloon take the old one's place. Seconds become
        // milliseconds, so 5 gives 5000; 0 is passed as -1.
        FBalloonNotice = notices->Show(aTitle, aText, FBalloonNotice, aTimeoutSeconds > 0 ? aTimeoutSeconds * 1000 : -1);
        shown = shown || FBalloonNotice != 0;
    }
    return shown;
}

// Hides both forms of the balloon, as ShowBalloon may have used either. FBalloonNotice is 0 when
// no desktop notice is up, and then there is nothing more to do.
void TInformers::HideBalloon()
{
    if (FTrayIcon)
        FTrayIcon->HideBalloonHint();
    if (FBalloonNotice == 0)
        return;
    if (TDesktopNotices *notices = InformerDesktopNotices())
        notices->Close(FBalloonNotice);
    FBalloonNotice = 0;
}

void TInformers::SetHint(const QString &aHint)
{
    FHint = aHint;
    Refresh();
}

// Rebuilds the tray's image, tip and blinking from the current list. It is called after each
// change to the list, the general hint or the background image, since nothing else brings the tray
// up to date.
void TInformers::Refresh()
{
    try {
        // Works as a flag, not a count: 1 as soon as one item concerns a person. TrayBlink uses it
        // to decide whether contact rows need the blink event.
        FCountUsrBlink = 0;
        for (const std::unique_ptr<TOneInformer> &item : FItems)
            if (item->GetInformerUserID() > 0)
                FCountUsrBlink = 1;
        TOneInformer *active = GetActiveInformer();
        if (!active) {
            FTrayIcon->SetHint(FHint);
            FTrayIcon->SetBlinking(false);
            return;
        }
        Integer image = ImageOf(*active);
        if (active->FImgInfo->IsOverlay) {
            // The overlay is drawn over the present background image, so the combined index
            // depends on BackgroundImgRes and its shift. If no image list is available, the image
            // from ImageOf stays.
            if (TResourceImages *images = GetResourceImagesBySize(16))
                image = images->GetImageIndexCombinedResource(active->FImgInfo->OverlayRes, active->FImgInfo->ImgIndex,
                                                              FTrayIcon->BackgroundImgRes, FTrayIcon->BackgroundImgShiftIndex);
        }
        // The index must be set before SetBlinking(true), which is refused while the index is
        // below 0.
        FTrayIcon->SetBlinkIndex(image);
        const QString text = active->FHint.isEmpty() ? DefaultText(*active) : active->FHint;
        // The general hint comes first and the item's text on the next line; an empty general hint
        // leaves the text alone, without a blank first line.
        FTrayIcon->SetHint(FHint.isEmpty() ? text : FHint + QLatin1Char('\n') + text);
        FTrayIcon->SetBlinking(true);
    } catch (...) {
        // The tray keeps what it showed.
    }
}

void TInformers::TrayClick(TComponent *)
{
    if (OnClick)
        OnClick(this);
}

void TInformers::TrayDblClick(TComponent *)
{
    RunActive();
}

// The phase is stored before OnUsrBlink fires, so handlers can read it through ShowBlinkNow and
// rows blink in step with the tray icon.
void TInformers::TrayBlink(TComponent *, bool aPhase)
{
    FShowBlinkNow = aPhase;
    if (FCountUsrBlink > 0 && OnUsrBlink)
        OnUsrBlink(this);
}

// ---------------------------------------------------------------- the shared instance

TInformers *AcquireInformers()
{
    // Each call must be matched by one ReleaseInformers. After two acquires, the first release
    // takes the count from 2 to 1 and keeps the instance; the second takes it to 0 and destroys
    // it.
    TShellServices &set = TShellServices::Required();
    if (!set.Informers)
        set.Informers = std::make_unique<TInformers>();
    ++set.InformersRefs;
    return static_cast<TInformers *>(set.Informers.get());
}

void ReleaseInformers()
{
    TShellServices *set = TShellServices::Current();
    if (!set || !set->Informers)
        return;
    if (--set->InformersRefs <= 0) {
        set->InformersRefs = 0;
        // reset() clears the stored pointer before it deletes the object, so Informers() already
        // answers nullptr while the destructor runs.
        set->Informers.reset();
    }
}

TInformers *Informers()
{
    return InformersInstance();
}

// False means either that there is no instance or that an equal item was already waiting and has
// only been refreshed. Only real additions are logged.
bool AddInformer(Integer aUserID, TInformerType aType, Integer aWParam, Integer aLParam, const QString &aHint,
                 bool aIsOverlay, const QString &aOverlayRes, Integer aImgIndex)
{
    TInformers *informers = InformersInstance();
    if (!informers)
        return false;
    const bool added = informers->AddEx(aUserID, aType, aWParam, aLParam, aHint, aIsOverlay, aOverlayRes, aImgIndex);
    if (added)
        Log(QStringLiteral("add informer u=%1, t=%2 %3").arg(aUserID).arg(static_cast<int>(aType)).arg(informers->GetReport()));
    return added;
}

// -1 tells a missing instance apart from 0, which means that no item matched.
Integer RemoveInformer(Integer aUserID, TInformerType aType, Integer aWParam, Integer aLParam)
{
    TInformers *informers = InformersInstance();
    if (!informers)
        return -1;
    const Integer removed = informers->RemoveEx(aUserID, aType, aWParam, aLParam);
    if (removed > 0)
        Log(QStringLiteral("remove informer u=%1, t=%2 %3").arg(aUserID).arg(static_cast<int>(aType)).arg(informers->GetReport()));
    return removed;
}

void ClearInformers()
{
    if (TInformers *informers = InformersInstance())
        informers->Clear();
}

bool ShowTrayBalloonHint(const QString &aTitle, const QString &aText, bool aIsError, const TNotifyEvent &aOnBalloonClick,
                         Byte aTimeoutSeconds)
{
    TInformers *informers = InformersInstance();
    if (!informers)
        return false;
    return informers->ShowBalloon(aTitle, aText, aIsError, aOnBalloonClick, aTimeoutSeconds);
}

void HideTrayBalloonHint()
{
    if (TInformers *informers = InformersInstance())
        informers->HideBalloon();
}

void SetTrayHint(const QString &aText)
{
    if (TInformers *informers = InformersInstance())
        informers->SetHint(aText);
}

// The background fields are set before Refresh because an active overlay item is combined with
// them. SetIconIndex changes the still image, Refresh the blinking one.
void SetTrayBackgroundImage(const QString &aResName, Integer aShiftIndex)
{
    TInformers *informers = InformersInstance();
    if (!informers)
        return;
    informers->TrayIcon()->BackgroundImgRes = aResName;
    informers->TrayIcon()->BackgroundImgShiftIndex = aShiftIndex;
    informers->TrayIcon()->SetIconIndex(GetResourceImageIndex(aResName, aShiftIndex, 16));
    informers->Refresh();
}

// While the animation runs, TWBlinkTrayIcon leaves the picture to its base class, so the blink
// image is not drawn over the frames.
void SetTrayAnimate(bool aOn)
{
    if (TInformers *informers = InformersInstance())
        informers->TrayIcon()->SetAnimate(aOn);
}

void SetTrayPopupMenu(TPopupMenu *aMenu)
{
    if (TInformers *informers = InformersInstance())
        informers->TrayIcon()->SetPopupMenu(aMenu);
}

void SetTrayDropDownMenu(TPopupMenu *aMenu)
{
    if (TInformers *informers = InformersInstance())
        informers->TrayIcon()->SetDropDownMenu(aMenu);
}

void ReAddTrayIcon()
{
    Log(QStringLiteral("ReAddTrayIcon"));
    TInformers *informers = InformersInstance();
    // An icon that is hidden stays hidden; without this test the pair of calls below would make it
    // visible.
    if (!informers || !informers->TrayIcon()->Visible())
        return;
    // Switching off first is needed for the second call to be a real change of state.
    informers->TrayIcon()->SetVisible(false);
    informers->TrayIcon()->SetVisible(true);
}
