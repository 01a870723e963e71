/*
 * Runs a strip of buttons, the pop-up menu they share and two notice lines at the bottom of a tree
 * panel. CreateHotBar publishes the bar in the TUIServicesSet slot and then calls Init, which
 * makes a button and a THotButtonInfo for each ID. The info holds the state and pushes it to its
 * button in Refresh, while clicks, menu pop-ups and requests for fresh state go out through
 * RunEvent to the one OnEvent handler. Layout requests made between RealignDisable and
 * RealignEnable merge into one pass. The free functions at the end find the bar through the same
 * slot.
 */
#include "ZUD/UIServices/HotBar.h"

#include "SDK/Controls/BrdPanel.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Log.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/ExtCtrls.h"

#include <algorithm>

namespace {

constexpr Integer kHotButtonImageSize = 20;
constexpr Integer kHotMenuImageSize = 16;
constexpr Integer kHotButtonWidth = 26;
// The notice line: its colours, height and margins at 96 dpi.
constexpr TColor kHotNoticeColor = 0xCCFFFF;       // #FFFFCC
constexpr TColor kHotNoticeBorderColor = 0xE8BB99; // #99BBE8
constexpr Integer kHotNoticeHeight = 23;
constexpr Integer kHotNoticeMargin = 5;
constexpr Integer kHotNoticeImageMargin = 6;
// A menu caption this long or longer is cut to kHotMenuCaptionKeep characters and "...".
constexpr qsizetype kHotMenuCaptionCut = 64;
// A caption of 64 characters thus becomes 63, dots included, so a cut caption is never longer than
// the original.
constexpr qsizetype kHotMenuCaptionKeep = 60;

Integer HotImage(const char *aName, Integer aCell)
{
    return GetResourceImageIndex(QString::fromLatin1(aName), aCell, kHotButtonImageSize);
}

// Turns a length at 96 dpi into one at the control's density: 26 becomes 39 at 144. Without a
// control the value stays as it is.
Integer HotScaled(const TControl *aControl, Integer aValue)
{
    return MulDiv(aValue, aControl ? aControl->CurrentPPI() : 96, 96);
}

THotBar *&HotBarSlot()
{
    TUIServicesSet *set = TUIServicesSet::Current();
    if (!set)
        throw EServicesMissing(TUIServicesSet::kName);
    return set->HotBar;
}

} // namespace

// ---------------------------------------------------------------- THotButtonInfo

THotButtonInfo::THotButtonInfo(THotBar *aBar, THotButtons aID) : TComponent(aBar), FBar(aBar), FID(aID) {}

// The control can outlive the info, and must not notify it once it is gone.
THotButtonInfo::~THotButtonInfo()
{
    if (FControl)
        FControl->RemoveFreeNotification(this);
}

// An unchanged value is skipped, which saves a repaint. Values set before there is a control are
// only stored, and reach the button when SetControl calls Refresh.
void THotButtonInfo::SetImageIndex(Integer aValue)
{
    if (aValue == FImageIndex)
        return;
    FImageIndex = aValue;
    Refresh();
}

void THotButtonInfo::SetImageIndexChecked(Integer aValue)
{
    if (aValue == FImageIndexChecked)
        return;
    FImageIndexChecked = aValue;
    Refresh();
}

void THotButtonInfo::SetChecked(bool aValue)
{
    if (aValue == FChecked)
        return;
    FChecked = aValue;
    Refresh();
}

void THotButtonInfo::SetVisible(bool aValue)
{
    if (aValue == FVisible)
        return;
    FVisible = aValue;
    Refresh();
    if (FBar)
        FBar->RealignButtons();
}

// The old control is let go but not freed; its deletion is left to others. Null is allowed and
// takes the button out of the layout.
void THotButtonInfo::SetControl(TControl *aValue)
{
    if (aValue == FControl)
        return;
    if (FControl)
        FControl->RemoveFreeNotification(this);
    FControl = aValue;
    if (FControl)
        FControl->FreeNotification(this);
    Refresh();
    if (FBar)
        FBar->RealignButtons();
}

// Switches between the two pictures once per call; the rhythm comes from the caller. Without a
// blink image the button keeps its usual picture.
void THotButtonInfo::Blink(bool aShowBlinkImage)
{
    if (aShowBlinkImage == FShowBlinkImage)
        return;
    FShowBlinkImage = aShowBlinkImage;
    Refresh();
}

void THotButtonInfo::UpdateInfo()
{
    if (FBar)
        FBar->RunEvent(this, hetUpdateInfo);
}

void THotButtonInfo::Refresh()
{
    auto *button = dynamic_cast<TWTSpeedButton *>(FControl);
    if (!button)
        return;
    // The blink picture wins over the checked one, and that over the plain one. A negative index
    // means the picture is not set, so a checked button without a checked picture keeps its plain
    // one.
    Integer image = FImageIndex;
    if (FShowBlinkImage && FImageIndexBlink >= 0)
        image = FImageIndexBlink;
    else if (FChecked && FImageIndexChecked >= 0)
        image = FImageIndexChecked;
    button->SetImageIndex(image);
    button->SetImageIndexOverload(FChecked ? FImageIndexCheckOverlay : -1);
    button->Hint = FChecked && !HintChecked.isEmpty() ? HintChecked : Hint;
    if (button->Visible() != FVisible)
        button->SetVisible(FVisible);
    button->Invalidate();
}

void THotButtonInfo::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    // The control is being freed elsewhere, so only the pointer is dropped. The info stays in the
    // bar's list, where the layout skips it for want of a control.
    if (aOperation == opRemove && aComponent == FControl)
        FControl = nullptr;
}

// ---------------------------------------------------------------- THotBar

THotBar::THotBar(TComponent *aOwner) : TComponent(aOwner)
{
    // Each flag is set right after its acquire, so if the second one fails the destructor still
    // releases just the first. Without images the bar is built all the same.
    try {
        AcquireResourceImages(kHotButtonImageSize);
        FImagesAcquired = true;
        AcquireResourceImages(kHotMenuImageSize);
        FMenuImagesAcquired = true;
    } catch (...) {
        LogException(QStringLiteral("THotBar.Create"), std::current_exception());
    }
    FDefHBPopupMenu = new TExPopupMenu(this);
    FDefHBPopupMenu->Name = QStringLiteral("DefHBPopupMenu");
    if (FMenuImagesAcquired)
        FDefHBPopupMenu->SetImages(GetResourceImageList16(kHotMenuImageSize));
    FDefHBPopupMenu->Alignment = paRight;
    FDefHBPopupMenu->OnPopup = TNotifyEvent(FLifetime, this, &THotBar::DefMenuPopup);

    const auto makeLabel = [this](const QString &aName) {
        // Held by the bar until a tree panel takes it as its child.
        auto *label = new TLabelWithImage();
        // The label has no owner, so the bar asks to hear of its deletion by the tree panel and
        // can drop its pointer.
        label->FreeNotification(this);
        label->Name = aName;
        label->SetVisible(false);
        label->Transparent = false;
        label->SetColor(kHotNoticeColor);
        label->SetBorderSides(SideBit(sdBottom));
        label->SetBorderColor(kHotNoticeBorderColor);
        label->SetAutoSize(false);
        label->SetHeight(kHotNoticeHeight);
        label->SetMargin(kHotNoticeMargin);
        label->SetImageMargin(kHotNoticeImageMargin);
        label->Layout = tlCenter;
        if (FMenuImagesAcquired) {
            label->SetImageList(GetResourceImageList16(kHotMenuImageSize));
            label->SetImageIndex(GetResourceImageIndex(QStringLiteral("DARVO_NOTIFICATIONS"), 3, kHotMenuImageSize));
        }
        return label;
    };
    FOneNotificationLabel = makeLabel(QStringLiteral("OneNotificationLabel"));
    FOneNotificationLabel->SetCursor(crHandPoint);
    FOneNotificationLabel->ShowHint = true;
    FNotificationsLabel = makeLabel(QStringLiteral("NotificationsLabel"));
    FNotificationsLabel->SetCaption(QStringLiteral("Есть новые оповещения"));
}

THotBar::~THotBar()
{
    // Clears the slot only if it still points to this bar, so that an older bar going away does
    // not wipe out its successor.
    if (TUIServicesSet *set = TUIServicesSet::Current(); set && set->HotBar == this)
        set->HotBar = nullptr;
    // The notice lines go with the bar (and before its images), whoever's child they are.
    for (TLabelWithImage *label : {FOneNotificationLabel, FNotificationsLabel})
        if (label) {
            // Unregistered first, so that deleting the label does not call back into the bar's
            // Notification halfway through its destruction.
            label->RemoveFreeNotification(this);
            std::unique_ptr<TLabelWithImage>(label).reset();
        }
    FOneNotificationLabel = FNotificationsLabel = nullptr;
    if (FPanel)
        FPanel->RemoveFreeNotification(this);
    if (FTreePanel)
        FTreePanel->RemoveFreeNotification(this);
    if (FMainMenu)
        FMainMenu->RemoveFreeNotification(this);
    // The buttons are the strip's children: the strip may outlive the bar.
    for (THotButtonInfo *info : FBtnInfoList)
        if (TControl *control = info->Control()) {
            info->SetControl(nullptr);
            std::unique_ptr<TControl>(control).reset();
        }
    FBtnInfoList.clear();
    if (FMenuImagesAcquired)
        ReleaseResourceImages(kHotMenuImageSize);
    if (FImagesAcquired)
        ReleaseResourceImages(kHotButtonImageSize);
}

TCustomImageList *THotBar::Images() const
{
    return FImagesAcquired ? GetResourceImageList16(kHotButtonImageSize) : nullptr;
}

void THotBar::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    if (aComponent == FPanel)
        FPanel = nullptr;
    if (aComponent == FTreePanel)
        FTreePanel = nullptr;
    if (aComponent == FMainMenu)
        FMainMenu = nullptr;
    if (aComponent == FOneNotificationLabel)
        FOneNotificationLabel = nullptr;
    if (aComponent == FNotificationsLabel)
        FNotificationsLabel = nullptr;
    // Compared by address alone, without a downcast, because the component is already being
    // destroyed.
    std::erase_if(FBtnInfoList, [aComponent](THotButtonInfo *aInfo) { return aInfo == aComponent; });
}

// Does nothing without a panel, and makes no buttons without a tree panel. Call it once per bar,
// since it does not check for buttons made before.
void THotBar::Init(TCustomPanel *aPanel, TBrdPanel *aTreePanel, TExPopupMenu *aMainMenu)
{
    if (!aPanel)
        return;
    FPanel = aPanel;
    FPanel->FreeNotification(this);
    if (!aTreePanel)
        return;
    FTreePanel = aTreePanel;
    FTreePanel->FreeNotification(this);
    // The lines belong to the tree panel from now on (a parent frees its controls).
    for (TLabelWithImage *label : {FOneNotificationLabel, FNotificationsLabel}) {
        label->SetParent(FTreePanel);
        label->SetHeight(HotScaled(FTreePanel, kHotNoticeHeight));
        label->SetAlign(alBottom);
    }
    FMainMenu = aMainMenu;
    if (FMainMenu)
        FMainMenu->FreeNotification(this);
    // Every new button asks for a layout when it gets its control; holding these back leaves one
    // pass at the end. The handler below releases the hold before passing the exception on, or the
    // bar would never be laid out again.
    RealignDisable();
    try {
        for (THotButtons id : {hbMyNotices, hbBoard, hbMyPubFolder, hbTasks, hbPhone, hbAttentionOn, hbMainMenu})
            CreateButton(id);
    } catch (...) {
        RealignEnable();
        throw;
    }
    RealignEnable();
}

void THotBar::CreateButton(THotButtons aID)
{
    if (aID != hbAttentionOn && aID != hbTasks && aID != hbBoard && aID != hbMyPubFolder && aID != hbMyNotices &&
        aID != hbPhone && aID != hbMainMenu)
        return;
    TWTSpeedButton *button = nullptr;
    // The same object as button under its animated type. It is set only for hbMyPubFolder and
    // hbPhone, the two cases below that use it.
    TWTAnimatedSpeedButton *animated = nullptr;
    if (aID == hbMyPubFolder || aID == hbPhone)
        button = animated = new TWTAnimatedSpeedButton();
    else
        button = new TWTSpeedButton();
    button->Name = QStringLiteral("HotButton%1").arg(static_cast<int>(aID));
    button->SetParent(FPanel);
    button->SetBounds(0, HotScaled(FPanel, 1), HotScaled(FPanel, kHotButtonWidth), std::max(1, FPanel->ClientHeight() - 1));
    button->SetAutoWidth(true);
    button->SetAutoHeight(true);
    button->SetFlat(true);
    button->ShowHint = true;
    button->ParentShowHint = false;
    button->SetImages(Images());
    button->OnClick = TNotifyEvent(FLifetime, this, &THotBar::ButtonClick);

    auto *info = new THotButtonInfo(this, aID);
    // The checked state shows in a way chosen for each button: hbAttentionOn changes its hint,
    // hbTasks gets an overlay and hbBoard another picture.
    switch (aID) {
    case hbAttentionOn:
        info->SetImageIndex(HotImage("DARVO_HOTBAR", 5));
        info->Hint = QStringLiteral("Нет событий с пометками");
        info->HintChecked = QStringLiteral("Открыть события с пометками");
        button->SetPopupMenu(FDefHBPopupMenu);
        button->SetDropDownMenu(FDefHBPopupMenu);
        // A click only drops the menu down.
        button->OnClick = TNotifyEvent();
        break;
    case hbTasks:
        info->SetImageIndex(GetResourceImageIndex(QStringLiteral("MINITASK"), -1, kHotButtonImageSize));
        info->SetImageIndexCheckOverlay(GetResourceImageIndex(QStringLiteral("MINITASK_HUNG"), -1, kHotButtonImageSize));
        info->Hint = QStringLiteral("Открыть задачи");
        button->SetPopupMenu(FDefHBPopupMenu);
        break;
    case hbBoard:
        info->SetImageIndex(HotImage("DARVO_FORUM_INDICATIONS_LARGE", 0));
        info->SetImageIndexChecked(HotImage("FORUM_IMG_EX", 1));
        info->Hint = QStringLiteral("Открыть ленты");
        button->SetPopupMenu(FDefHBPopupMenu);
        break;
    case hbMyPubFolder:
        info->SetImageIndex(HotImage("DARVO_HOTBAR", 2));
        animated->SetAnimationImageList(
            CreateImageListOverBackground(QStringLiteral("BTN_SHARED_FOLDER_LARGE"), QStringLiteral("VPN_CONNECTING"), kHotButtonImageSize));
        animated->SetAnimationDelay(150);
        info->Hint = QStringLiteral("Открыть мои файлы");
        button->SetPopupMenu(FDefHBPopupMenu);
        break;
    case hbMyNotices:
        // The notepad's way in from the bar: a click shows the note desktop, the menu lists
        // the notes by desktop.
        info->SetImageIndex(HotImage("DARVO_HOTBAR", 3));
        info->Hint = QStringLiteral("Открыть заметки");
        button->SetPopupMenu(FDefHBPopupMenu);
        break;
    case hbPhone:
        info->SetImageIndex(HotImage("DARVO_HOTBAR", 4));
        animated->SetAnimationImageList(
            CreateImageListFromBitmapResource(QStringLiteral("DARVO_PHONE_CONNECTING_STATUSES"), kHotButtonImageSize));
        animated->SetAnimationDelay(150);
        info->Hint = QStringLiteral("Открыть телефон");
        // Starts hidden; the layout leaves it out until SetVisible or SetHotButtonVisible turns it
        // on.
        info->SetVisible(false);
        break;
    case hbMainMenu:
        info->SetImageIndex(HotImage("DARVO_HOTBAR", 6));
        info->Hint = QStringLiteral("Меню");
        button->SetDropDownMenu(FMainMenu);
        button->DropDownUp = true;
        button->SetPopupMenu(FMainMenu);
        break;
    default:
        break;
    }
    // The order matters. In the list first, the info can be found by ID while the hetUpdateInfo
    // handler runs; the control comes last, so the button gets the handler's result in one
    // Refresh. The handler must therefore expect Control() to be null at this point.
    FBtnInfoList.push_back(info);
    info->UpdateInfo();
    info->SetControl(button);
}

THotButtonInfo *THotBar::GetButtonByID(THotButtons aID) const
{
    for (THotButtonInfo *info : FBtnInfoList)
        if (info->ID() == aID)
            return info;
    return nullptr;
}

THotButtonInfo *THotBar::GetButtonByIndex(Integer aIndex) const
{
    return aIndex >= 0 && aIndex < Count() ? FBtnInfoList[static_cast<size_t>(aIndex)] : nullptr;
}

THotButtonInfo *THotBar::GetButtonByControl(const TControl *aControl) const
{
    if (!aControl)
        return nullptr;
    for (THotButtonInfo *info : FBtnInfoList)
        if (info->Control() == aControl)
            return info;
    return nullptr;
}

void THotBar::RealignDisable()
{
    ++FRealignStopCount;
}

// Runs a layout only when the last hold goes and one was asked for meanwhile: two holds with three
// requests inside end in one pass. A surplus call cannot take the counter below 0.
void THotBar::RealignEnable()
{
    if (FRealignStopCount > 0)
        --FRealignStopCount;
    if (FRealignStopCount == 0 && FRealignRunCount > 0) {
        FRealignRunCount = 0;
        RealignButtons();
    }
}

void THotBar::RealignButtons()
{
    if (FRealignStopCount > 0) {
        FRealignRunCount = 1;
        return;
    }
    if (!FPanel)
        return;
    ++FRealignPasses;
    const auto visibleControl = [this](THotButtons aID) -> TControl * {
        THotButtonInfo *info = GetButtonByID(aID);
        TControl *control = info ? info->Control() : nullptr;
        return control && info->Visible() ? control : nullptr;
    };
    const TRect client = FPanel->ClientRect();
    Integer left = client.Left;
    for (THotButtons id : {hbMyNotices, hbBoard, hbMyPubFolder, hbTasks, hbCntHelp})
        if (TControl *c = visibleControl(id)) {
            c->SetLeft(left);
            left += c->Width();
        }
    // Fills inwards from the right edge, so hbMainMenu, being first, ends up outermost.
    Integer right = client.Right;
    for (THotButtons id : {hbMainMenu, hbAttentionOn})
        if (TControl *c = visibleControl(id)) {
            right -= c->Width();
            c->SetLeft(right);
        }
    // Centred in the strip unless it would overlap a group; then it follows the left one. With a
    // strip from 0 to 200, a left group ending at 104 and a phone button 26 wide, the centre gives
    // 87, so it goes to 104.
    if (TControl *phone = visibleControl(hbPhone)) {
        Integer x = client.Left + (client.Width() - phone->Width()) / 2;
        if (x < left || x + phone->Width() > right)
            x = left;
        phone->SetLeft(x);
    }
    if (OnAfterRealignButtons)
        OnAfterRealignButtons(this);
}

Integer THotBar::GetAdjustedWidth() const
{
    Integer width = 0;
    for (THotButtonInfo *info : FBtnInfoList)
        if (TControl *c = info->Control(); c && info->Visible())
            width += c->Width();
    return width;
}

// Takes the tallest visible button plus 2 pixels at 96 dpi, and both bevels of a TPanel: a button
// of 24 with a bevel of 1 gives 28. With no visible button just the bevels remain.
Integer THotBar::GetAdjustedHeight() const
{
    Integer height = 0;
    for (THotButtonInfo *info : FBtnInfoList)
        if (TControl *c = info->Control(); c && info->Visible())
            height = std::max(height, HotScaled(c, 2) + c->Height());
    if (dynamic_cast<const TPanel *>(FPanel))
        height += 2 * FPanel->BevelWidth();
    return height;
}

// Adds an item to the shared menu, or under amiParent. A negative index or one past the end
// appends; an index equal to the count goes through Insert and lands in the same place.
TExMenuItem *THotBar::AddMenuItem(const QString &aName, const QString &aCaption, Integer aImageIndex,
                                  const TNotifyEvent &aOnClick, TMenuItem *amiParent, Integer aInsertIndex)
{
    auto *item = new TExMenuItem(FDefHBPopupMenu);
    if (!aName.isEmpty())
        item->Name = aName;
    item->OnMeasureItem = FDefHBPopupMenu->MeasureItemEvent();
    item->OnDrawItem = FDefHBPopupMenu->DrawItemEvent();
    if (aCaption.size() >= kHotMenuCaptionCut) {
        item->SetCaption(aCaption.left(kHotMenuCaptionKeep) + QStringLiteral("..."));
        item->Hint = aCaption;
    } else
        item->SetCaption(aCaption);
    item->SetImageIndex(aImageIndex);
    item->OnClick = aOnClick;
    TMenuItem *parent = amiParent ? amiParent : FDefHBPopupMenu->Items();
    if (aInsertIndex < 0 || aInsertIndex > parent->Count())
        parent->Add(item);
    else
        parent->Insert(aInsertIndex, item);
    return item;
}

TMenuItem *THotBar::AddNewBottomLine(TMenuItem *amiParent)
{
    return AddMenuItem(QString(), QStringLiteral("-"), -1, TNotifyEvent(), amiParent, -1);
}

bool THotBar::NotificationsLabellVisible() const
{
    return (FOneNotificationLabel && FOneNotificationLabel->Visible()) ||
           (FNotificationsLabel && FNotificationsLabel->Visible());
}

// Shows at most one of the two lines: FNotificationsLabel with a drop-down for several items,
// FOneNotificationLabel for one or none. Hiding switches off both.
void THotBar::SetNotificationsVisible(bool aVisible, Integer aNotificationType, TPopupMenu *aPopupMenu)
{
    const Integer items = aPopupMenu ? aPopupMenu->Items()->Count() : 0;
    TLabelWithImage *used = items > 1 ? FNotificationsLabel : FOneNotificationLabel;
    TLabelWithImage *other = items > 1 ? FOneNotificationLabel : FNotificationsLabel;
    if (!used)
        return;
    if (other)
        other->SetVisible(false);
    used->SetVisible(aVisible);
    // The click handler and blinking from the previous notice go first, also when the line is
    // being hidden.
    used->OnClick = TNotifyEvent();
    used->StopBlink();
    if (!aVisible)
        return;
    // Types 4 and -13 share cell 2 and blink; the others use their number as the cell.
    const Integer cell = aNotificationType == 4 || aNotificationType == -13 ? 2 : aNotificationType;
    used->SetImageIndex(GetResourceImageIndex(QStringLiteral("DARVO_NOTIFICATIONS"), cell, kHotMenuImageSize));
    if (aNotificationType == 4 || aNotificationType == -13) {
        used->BlinkImageIndex = 0;
        used->StartBlink();
    }
    if (items > 1) {
        switch (aNotificationType) {
        case 2: used->SetCaption(QStringLiteral("Есть новые оповещения")); break;
        case 3: used->SetCaption(QStringLiteral("Есть новые запросы")); break;
        case 4: used->SetCaption(QStringLiteral("Важное оповещение!")); break;
        default: used->SetCaption(QStringLiteral("Есть оповещения")); break;
        }
        used->SetDropDownMenu(aPopupMenu);
        used->DropDownUp = true;
        used->DropDownAtSide = true;
        return;
    }
    used->SetDropDownMenu(nullptr);
    if (aNotificationType == -13) {
        used->SetCaption(QStringLiteral("Больше %1 оповещений").arg(kHotBarMaxNotices));
        used->OnClick = TNotifyEvent(FLifetime, this, &THotBar::NoticeTooManyClick);
        // Keys left by an earlier notice would otherwise stay on the line.
        used->StrProperty.clear();
        used->IntProperty = -1;
        used->Tag = 0;
        used->OnMouseLeave = TNotifyEvent();
        used->Hint.clear();
        return;
    }
    TMenuItem *item = aPopupMenu && items > 0 ? aPopupMenu->Items()->Items(0) : nullptr;
    if (!item)
        return;
    used->SetCaption(item->Caption());
    used->Hint = item->Hint;
    // The line acts in place of the item. The handler now gets the label as its sender, so the
    // item's keys are copied to the label as well.
    used->OnClick = item->OnClick;
    if (auto *keyed = dynamic_cast<TGuidExMenuItem *>(item)) {
        used->StrProperty = keyed->StrValue;
        used->IntProperty = keyed->IntValue;
        used->Tag = keyed->Tag;
        used->OnMouseLeave = keyed->OnMouseLeave;
    } else {
        used->StrProperty.clear();
        used->IntProperty = -1;
        used->Tag = 0;
        used->OnMouseLeave = TNotifyEvent();
    }
}

void THotBar::NoticeTooManyClick(TComponent *)
{
    try {
        RunExAction(QStringLiteral("actOpenDarvoNotifications"));
    } catch (...) {
        LogException(QStringLiteral("THotBar.NoticeTooManyClick"), std::current_exception());
    }
}

// The one way out to the handler. An exception is logged and stops here, so a failing handler
// cannot interrupt CreateButton or the menu's opening.
void THotBar::RunEvent(THotButtonInfo *aInfo, THotEventType aType)
{
    if (!OnEvent || !aInfo)
        return;
    try {
        OnEvent(aInfo, aType);
    } catch (...) {
        LogException(QStringLiteral("THotBar.OnEvent"), std::current_exception());
    }
}

void THotBar::ButtonClick(TComponent *aSender)
{
    RunEvent(GetButtonByControl(dynamic_cast<TControl *>(aSender)), hetClick);
}

// The menu is shared, so it is emptied and filled anew for the button it opens on. Items added
// earlier do not last beyond the next opening.
void THotBar::DefMenuPopup(TComponent *)
{
    FDefHBPopupMenu->Items()->Clear();
    RunEvent(GetButtonByControl(dynamic_cast<TControl *>(FDefHBPopupMenu->PopupComponent)), hetOnPopup);
}

// ---------------------------------------------------------------- the program's bar

THotBar *HotBar()
{
    TUIServicesSet *set = TUIServicesSet::Current();
    return set ? set->HotBar : nullptr;
}

std::unique_ptr<THotBar> CreateHotBar(TCustomPanel *aPanel, TBrdPanel *aTreePanel, TExPopupMenu *aMainMenu,
                                      const THotButtonEvent &aOnEvent)
{
    auto bar = std::make_unique<THotBar>();
    // The handler and the slot are in place before Init, because making the buttons already raises
    // hetUpdateInfo, whose handler may call the functions below. The caller owns the bar; if Init
    // throws, the destructor empties the slot again.
    bar->OnEvent = aOnEvent;
    HotBarSlot() = bar.get();
    bar->Init(aPanel, aTreePanel, aMainMenu);
    return bar;
}

// This and the next three functions may be called before the bar exists: without a bar or such a
// button the call has no effect.
void SetHotButtonChecked(THotButtons aID, bool aValue)
{
    if (THotBar *bar = HotBar())
        if (THotButtonInfo *info = bar->GetButtonByID(aID))
            info->SetChecked(aValue);
}

void SetHotButtonImageIndex(THotButtons aID, Integer aValue)
{
    if (THotBar *bar = HotBar())
        if (THotButtonInfo *info = bar->GetButtonByID(aID))
            info->SetImageIndex(aValue);
}

void SetHotButtonVisible(THotButtons aID, bool aValue)
{
    if (THotBar *bar = HotBar())
        if (THotButtonInfo *info = bar->GetButtonByID(aID))
            info->SetVisible(aValue);
}

void UpdateHotButtonInfo(THotButtons aID)
{
    if (THotBar *bar = HotBar())
        if (THotButtonInfo *info = bar->GetButtonByID(aID))
            info->UpdateInfo();
}

// Returns the item for folder 2 or 3, and null for other numbers, without a bar or after an
// exception, so callers must check it.
TMenuItem *GetMarksFolderMenuItem(Integer aFolder)
{
    THotBar *bar = HotBar();
    if (!bar || (aFolder != 2 && aFolder != 3))
        return nullptr;
    try {
        const QString name = QStringLiteral("miAOFolder%1").arg(aFolder);
        TMenuItem *root = bar->DefHBPopupMenu()->Items();
        // An item already in the menu is reused by its name, so repeated calls before the next
        // opening do not add a second one.
        for (Integer i = 0; i < root->Count(); ++i)
            if (root->Items(i)->Name == name)
                return root->Items(i);
        return bar->AddMenuItem(name, aFolder == 2 ? QStringLiteral("Важные") : QStringLiteral("Пометки"),
                                GetResourceImageIndex(QStringLiteral("BTN_ATTENTION_ON"), aFolder == 2 ? 4 : 6, kHotMenuImageSize),
                                TNotifyEvent(), nullptr, -1);
    } catch (...) {
        LogException(QStringLiteral("GetMarksFolderMenuItem"), std::current_exception());
        return nullptr;
    }
}
