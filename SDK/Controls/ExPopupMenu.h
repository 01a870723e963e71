#pragma once
// The program's popup menus: every item is measured and drawn by the menu itself, with a
// coloured side bar for the icons, a selection colour with a border, separators drawn as a
// line, icons from an image list replaced by its copy for the density of the window the menu
// opens over, overlay images, counter badges (at the icon or after the caption) and a dark
// backdrop behind an icon. Items may be plain menu items or the program's own kinds:
// TExMenuItem (badge, own image list, overlay, style flags), TExMenuItemUrl (carries a web
// address), TMenuItemBitmap (a picture) and their base TCustomDrawMenuItem, whose virtual
// operations let an item measure and draw itself. TExPopupMenuCustom adds two events (the
// pointer over an item, the menu closed) and reports to a popup list of its own. The
// routines at the end build menus item by item.
//
// The side bar is worked out afresh from its configured width at every popup, so it does
// not grow by the badge allowance each time a menu is shown again.
#include "SDK/Controls/DPIScaled.h"
#include "platform/MainThread.h"
#include "platform/ui/Menus.h"

#include <memory>
#include <span>

class TExPopupMenu;

enum TExPMenuProp : unsigned {
    epmppBadgeAtImage,
    epmppBadgeAtCaption,
    epmppBadgeImportant,
    epmppBadgeAsDot,
    epmppDrawImgInDarkCircle,
    epmppDrawImgInDarkRoundRect
};
using TExPMenuProps = unsigned;
constexpr TExPMenuProps ExPMenuProp(TExPMenuProp aProp) { return 1u << aProp; }
constexpr bool HasExPMenuProp(TExPMenuProps aProps, TExPMenuProp aProp) { return (aProps & ExPMenuProp(aProp)) != 0; }

// Sender (the item), var the overlay image index.
using TOnGetImageIndexOverload = TEvent<TComponent *, Integer &>;
// Sender (the menu), the item under the pointer.
using TMouseOverMenuItemEvent = TEvent<TComponent *, TMenuItem *>;

// An item that may measure and draw itself.
class TCustomDrawMenuItem : public TMenuItem
{
public:
    using TMenuItem::TMenuItem;
    // Extra height on top of the image's, at 96 dpi.
    Byte ExImg96Height = 0;
    // Adjusts the size the menu measured.
    virtual void doMeasureItem(TCanvas &aCanvas, const TScaled *aScaler, Integer &aWidth, Integer &aHeight) {}
    // True when the item drew itself (the menu then draws nothing for it).
    virtual bool doDrawItem(TCanvas &aCanvas, const TRect &aRect, bool aSelected) { return false; }
};

class TExMenuItem : public TCustomDrawMenuItem
{
public:
    explicit TExMenuItem(TComponent *aOwner = nullptr);
    ~TExMenuItem() override;
    TExPMenuProps ExPMenuProps = ExPMenuProp(epmppBadgeAtImage) | ExPMenuProp(epmppBadgeImportant);
    // A badge is drawn above 0.
    Integer BadgeCount = -1;
    Integer ImageIndexOverload = -1;
    // The item's own images (instead of its parent's or the menu's).
    TCustomImageList *CustomImageList() const { return FCustomImageList; }
    void SetCustomImageList(TCustomImageList *aImages);
    void doMeasureItem(TCanvas &aCanvas, const TScaled *aScaler, Integer &aWidth, Integer &aHeight) override;

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    TCustomImageList *FCustomImageList = nullptr;
};

class TExMenuItemUrl : public TExMenuItem
{
public:
    using TExMenuItem::TExMenuItem;
    QString Url;
};

// An item that is a picture, drawn at its offset.
class TMenuItemBitmap : public TCustomDrawMenuItem
{
public:
    // Made with a drawn menu as owner, it takes that menu's drawing.
    explicit TMenuItemBitmap(TComponent *aOwner = nullptr);
    ~TMenuItemBitmap() override;
    TBitmap &Bitmap() { return *FBitmap; }
    TRect OffsetRect;
    void doMeasureItem(TCanvas &aCanvas, const TScaled *aScaler, Integer &aWidth, Integer &aHeight) override;
    bool doDrawItem(TCanvas &aCanvas, const TRect &aRect, bool aSelected) override;

private:
    std::unique_ptr<TBitmap> FBitmap;
};

class TExPopupMenu : public TPopupMenu
{
public:
    explicit TExPopupMenu(TComponent *aOwner = nullptr);
    ~TExPopupMenu() override;

    // Always owner-drawn: reading gives true, setting switches it on whatever the value.
    bool OwnerDraw() const override { return true; }
    void SetOwnerDraw(bool) override { TPopupMenu::SetOwnerDraw(true); }

    // The least height of an ordinary row and the height of a separator (device pixels).
    Integer MenuItemHeight;
    Integer SeparatorHeight;
    // The side bar's width as shown, and as configured: every popup works it out afresh
    // from the configured one.
    Integer BarWidth() const { return FBarWidth; }
    void SetBarWidth(Integer aValue);
    // Extra side-bar width at 96 dpi for menus with icons larger than 16 pixels.
    Integer BarWidth96Add = 0;
    TColor BarColor;
    TColor Color;
    // Left and Right widen every row, Top and Bottom heighten it (device pixels).
    TRect ItemContentOffset;
    TColor SeparatorColor;
    TColor SelectedBorderColor;
    TColor SelectedColor;
    TColor SelectedFontColor;
    TColor FontColor;
    TFontStyles FontStyles = 0;
    // Kept for the menus that set it; the frame is the window's.
    TColor BorderColor;
    QString FontName;
    Integer FontSize;
    Byte FontCharset = DEFAULT_CHARSET;
    // The system's menu font instead of the four above; every popup switches it on.
    bool UseSystemFont = false;
    TOnGetImageIndexOverload OnGetImgIndOwer;

    // Gives every item under the menu the menu's drawing.
    void MenuAdded();
    // After the menu was read from a form's layout: owner drawing on, drawing spread.
    void Loaded();
    // The size of the open menu's rows, and its height with the window frame.
    TSize GetAllSize();
    Integer GetAllHeight();
    // The scaler the menu measures and draws with (the density of its last popup).
    const TScaled *Scaler() const { return FScaled.get(); }

    // What every item's owner-draw events call.
    void DrawItemHandler(TComponent *aSender, TCanvas &aCanvas, const TRect &aRect, bool aSelected);
    void MeasureItemHandler(TComponent *aSender, TCanvas &aCanvas, Integer &aWidth, Integer &aHeight);
    // The menu's drawing as events, to give to items.
    TMenuDrawItemEvent DrawItemEvent();
    TMenuMeasureItemEvent MeasureItemEvent();

    Integer PopupPPI() const override { return FScaled->getCurrentDPI(); }
    TColor WindowColor() const override { return Color; }
    void ItemInserted(TMenuItem *aItem) override;

protected:
    void DoPopup(TComponent *aSender) override;
    void ApplyMenuFont(TCanvas &aCanvas) const;
    void MeasureMenuItem(TMenuItem *aItem, TCanvas &aCanvas, bool aFontSet, Integer &aHeight, Integer &aWidth);
    void DrawMenuItem(TMenuItem *aItem, TCanvas &aCanvas, const TRect &aRect, bool aSelected);
    void DrawMenuItemImage(TMenuItem *aItem, TCanvas &aCanvas, const TRect &aRect);

private:
    void SpreadHandlers(TMenuItem *aItem);
    void ScaleItemImages(TMenuItem *aItem, Integer &aMaxBadge);
    Integer FBarWidth;
    Integer FBarWidthConfigured;
    std::unique_ptr<TScaled> FScaled;
    TLifetime FLifetime;
};

class TExPopupMenuCustom : public TExPopupMenu
{
public:
    explicit TExPopupMenuCustom(TComponent *aOwner = nullptr);
    ~TExPopupMenuCustom() override;

    // True while the menu is tracked and shown.
    bool Visible() const { return FVisible; }
    void SetVisible(bool aValue);
    void Popup(Integer X, Integer Y) override;
    virtual void DoOnMenuClosed();

    TMouseOverMenuItemEvent OnMouseOverMenuItem;
    TNotifyEvent OnMenuClosed;

private:
    friend class TExPopupCustomPopupList;
    bool FVisible = false;
    bool FTrackingMenu = false;
};

// The popup list of the custom menus: it tells them of the pointer over an item and of the
// menu loop's start and end before the usual handling.
class TExPopupCustomPopupList : public TPopupList
{
protected:
    void WndProc(TMessage &aMessage) override;
};

// The one custom popup list, the installed controls set's (made on first use, freed with
// the set).
TExPopupCustomPopupList &ExPopupCustomPopupList();

// ---------------------------------------------------------------- building menus

// Adds aItem to aParent (when given), sets its caption, click handler and state and keeps
// aElement in its Tag.
void InitMenuItem(TMenuItem *aItem, TMenuItem *aParent, const QString &aCaption, const TNotifyEvent &aOnClick,
                  bool aEnabled, void *aElement);
// A drawn item owned by aParent, added at the end or inserted at aPosition >= 0. A caption
// of 84 characters or more is cut to 68 and "..." and becomes the item's hint.
TExMenuItem *AddExMenuItem(TMenuItem *aParent, const QString &aName, const QString &aCaption, Integer aImageIndex,
                           const TNotifyEvent &aOnClick, Integer aPosition = -1);
// The first item of aParent with that name, else a new one; then sets it all.
TMenuItem *FindOrAddMenuItem(Integer aPosition, const QString &aName, TMenuItem *aParent, const QString &aCaption,
                             Integer aImageIndex, const TNotifyEvent &aOnClick, Byte aGroupIndex, bool aEnabled,
                             bool aVisible, bool aChecked, std::intptr_t aTag);
void SetMenuItemBadge(TMenuItem *aItem, Integer aCount, bool aImportant, bool aAsDot);
// Visible items that are not separators.
Integer GetVisibleMenuItemCount(const TMenuItem *aItem);
// Shows a separator only between visible items, one at a time.
void HideRedundantSeparators(TMenuItem *aItem);
// Whether the key message is the shortcut of the item or of an item under it.
bool IsMenuShortCutKey(const TMenuItem *aItem, const TMessage &aKeyMessage);
// For each pair (aItems[i], aItems[i + 1]), i < aPairCount: a second item standing before
// the first in the same parent moves to just behind it.
void ArrangeMenuItemPairs(std::span<TMenuItem *const> aItems, Integer aPairCount);
TCustomImageList *GetMenuItemImageList(TMenuItem *aItem, TCustomImageList *aDefault);
// The index of a named image for the list that serves a menu or a menu item.
Integer GetMenuImageIndex(TComponent *aComponent, const QString &aName, Integer aShift);
