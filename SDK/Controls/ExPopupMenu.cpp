/*
 * Builds, measures and paints owner-drawn popup menus with images, count badges and density
 * scaling. DoPopup prepares each showing: it sets the density in FScaled, swaps stretchable image
 * lists to match and works out FBarWidth, which measuring and drawing then share. The draw and
 * measure handlers sit on the items themselves, so they are spread over the tree and copied from
 * parent to child as items are added. TExPopupMenuCustom menus join a list of their own, whose
 * WndProc turns menu messages into visibility and hover events. The free functions build, tidy and
 * search menus.
 */
#include "SDK/Controls/ExPopupMenu.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ExPopupMenuLooks.h"
#include "SDK/Controls/GPDrawHelper.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/Log.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/WinControl.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <algorithm>

namespace {

// The longest caption shown whole, and how much of a longer one is kept.
constexpr qsizetype kMenuCaptionMax = 83;
// A caption of 83 characters stays whole; one of 84 shows as 71, the 68 kept and three dots.
constexpr qsizetype kMenuCaptionKept = 68;

} // namespace

// ---------------------------------------------------------------- items

TExMenuItem::TExMenuItem(TComponent *aOwner) : TCustomDrawMenuItem(aOwner) {}

// Called here while the object is still a TExMenuItem: once the base destructor runs, C++ no
// longer reaches this class's overrides.
TExMenuItem::~TExMenuItem()
{
    Destroying();
}

// The list is not owned. The free notification lets Notification clear the pointer when the list
// goes first, so drawing does not use a dead one.
void TExMenuItem::SetCustomImageList(TCustomImageList *aImages)
{
    if (aImages == FCustomImageList)
        return;
    if (FCustomImageList)
        FCustomImageList->RemoveFreeNotification(this);
    FCustomImageList = aImages;
    if (aImages)
        aImages->FreeNotification(this);
    MenuChanged();
}

void TExMenuItem::Notification(TComponent *aComponent, TOperation aOperation)
{
    TCustomDrawMenuItem::Notification(aComponent, aOperation);
    if (aOperation == opRemove && aComponent == FCustomImageList)
        FCustomImageList = nullptr;
}

// Called last by MeasureMenuItem, so it corrects a height that already counts this item's own
// list.
void TExMenuItem::doMeasureItem(TCanvas &, const TScaled *, Integer &, Integer &aHeight)
{
    // A taller list of its own does not make the row taller than the menu's images do.
    auto *menu = dynamic_cast<TPopupMenu *>(Owner());
    if (!FCustomImageList || !menu || !menu->Images())
        return;
    // With an own list 24 high and menu images 16 high the row gives back 8; an own list that is
    // no taller changes nothing.
    const Integer diff = FCustomImageList->Height() - menu->Images()->Height();
    if (diff > 0)
        aHeight -= diff;
}

TMenuItemBitmap::TMenuItemBitmap(TComponent *aOwner) : TCustomDrawMenuItem(aOwner), FBitmap(std::make_unique<TBitmap>())
{
}

TMenuItemBitmap::~TMenuItemBitmap()
{
    Destroying();
}

// Replaces the size MeasureMenuItem worked out. A bitmap 100 wide with OffsetRect.Right of 8 asks
// for 108; an empty bitmap leaves the size of an ordinary item.
void TMenuItemBitmap::doMeasureItem(TCanvas &, const TScaled *, Integer &aWidth, Integer &aHeight)
{
    if (FBitmap->Empty())
        return;
    aWidth = FBitmap->Width() + OffsetRect.Right;
    aHeight = FBitmap->Height() + OffsetRect.Bottom;
}

bool TMenuItemBitmap::doDrawItem(TCanvas &aCanvas, const TRect &aRect, bool)
{
    if (!FBitmap->Empty())
        aCanvas.Draw(aRect.Left + OffsetRect.Left, aRect.Top + OffsetRect.Top, *FBitmap);
    // True tells DrawMenuItem that the item is done, so no background, caption or image follows,
    // even when the bitmap is empty.
    return true;
}

// ---------------------------------------------------------------- TExPopupMenu

TExPopupMenu::TExPopupMenu(TComponent *aOwner) : TPopupMenu(aOwner), FScaled(std::make_unique<TScaled>(96))
{
    // The shared looks are copied into fields, so one menu can be restyled without changing the
    // others.
    const TExPopupMenuLooks &l = ExPopupMenuLooks();
    MenuItemHeight = l.MenuItemHeight;
    SeparatorHeight = l.SeparatorHeight;
    FBarWidth = FBarWidthConfigured = l.BarWidth;
    BarColor = l.BarColor;
    Color = l.Color;
    SeparatorColor = l.SeparatorColor;
    SelectedBorderColor = l.SelectedBorderColor;
    SelectedColor = l.SelectedColor;
    SelectedFontColor = l.SelectedFontColor;
    FontColor = l.FontColor;
    BorderColor = l.BorderColor;
    FontName = QString::fromLatin1(l.FontName);
    FontSize = l.FontSize;
    TPopupMenu::SetOwnerDraw(true);
    // The root item is given the handlers because AddExMenuItem and FindOrAddMenuItem copy them
    // from the parent to each new item.
    Items()->OnDrawItem = DrawItemEvent();
    Items()->OnMeasureItem = MeasureItemEvent();
}

TExPopupMenu::~TExPopupMenu()
{
    // A menu freed while shown closes without telling anyone: its handlers are going.
    Destroying();
    FLifetime.Close();
}

// Bound to FLifetime, which the destructor closes; this matters because copies of the event sit on
// items all over the tree.
TMenuDrawItemEvent TExPopupMenu::DrawItemEvent()
{
    return TMenuDrawItemEvent(FLifetime, this, &TExPopupMenu::DrawItemHandler);
}

TMenuMeasureItemEvent TExPopupMenu::MeasureItemEvent()
{
    return TMenuMeasureItemEvent(FLifetime, this, &TExPopupMenu::MeasureItemHandler);
}

// Sets the configured width too, since DoPopup starts again from that one and would otherwise undo
// the change.
void TExPopupMenu::SetBarWidth(Integer aValue)
{
    FBarWidth = FBarWidthConfigured = aValue;
}

// Goes down through all submenus, replacing whatever handlers the items had.
void TExPopupMenu::SpreadHandlers(TMenuItem *aItem)
{
    aItem->OnDrawItem = DrawItemEvent();
    aItem->OnMeasureItem = MeasureItemEvent();
    for (Integer i = 0; i < aItem->Count(); ++i)
        SpreadHandlers(aItem->Items(i));
}

void TExPopupMenu::MenuAdded()
{
    SpreadHandlers(Items());
}

// Items that came in while loading get the handlers here in one pass over the tree.
void TExPopupMenu::Loaded()
{
    TPopupMenu::SetOwnerDraw(true);
    MenuAdded();
}

// Covers the inserted item alone; children it brings along get their handlers in ScaleItemImages
// at the next popup.
void TExPopupMenu::ItemInserted(TMenuItem *aItem)
{
    aItem->OnDrawItem = DrawItemEvent();
    aItem->OnMeasureItem = MeasureItemEvent();
}

// Sets every font property anew for each item, so the bold of a default item does not carry over
// to the next one drawn.
void TExPopupMenu::ApplyMenuFont(TCanvas &aCanvas) const
{
    const Integer dpi = FScaled->getCurrentDPI();
    TFont &f = aCanvas.Font();
    if (UseSystemFont) {
        const TFont &system = SystemMenuFont();
        f.Assign(system);
        f.PixelsPerInch = dpi;
        // Scales the height from the system font's own density: -12 at 96 becomes -18 at 144. A
        // density of zero or less is read as 96, which also avoids dividing by zero.
        f.SetHeight(MulDiv(system.Height(), dpi, system.PixelsPerInch > 0 ? system.PixelsPerInch : 96));
    } else {
        f.SetName(FontName);
        // Set before the size, because a VCL font turns points into a pixel height by this value.
        f.PixelsPerInch = dpi;
        f.SetSize(FontSize);
        f.SetCharset(FontCharset);
        f.SetStyle(FontStyles);
    }
}

// Adds up the heights of the visible top-level items and takes the widest one. The tiny bitmap
// only lends a canvas to measure text on.
TSize TExPopupMenu::GetAllSize()
{
    TBitmap measure(1, 1);
    TCanvas &c = measure.Canvas();
    ApplyMenuFont(c);
    TSize size;
    for (Integer i = 0; i < Items()->Count(); ++i) {
        TMenuItem *item = Items()->Items(i);
        if (!item->Visible())
            continue;
        Integer h = 0, w = 0;
        // The font is already on the canvas, hence true; MeasureMenuItem would otherwise set it
        // again for each item.
        MeasureMenuItem(item, c, true, h, w);
        size.cy += h;
        size.cx = std::max(size.cx, w);
    }
    return size;
}

// The frame counts twice, once above and once below the items.
Integer TExPopupMenu::GetAllHeight()
{
    return GetAllSize().cy + 2 * ExPopupMenuLooks().WindowFrame;
}

// Walks the whole tree before showing, swapping stretchable lists for the variant of the current
// density and raising aMaxBadge to the largest count found, submenus included.
void TExPopupMenu::ScaleItemImages(TMenuItem *aItem, Integer &aMaxBadge)
{
    if (auto *stretch = dynamic_cast<TImageListExStretch *>(aItem->SubMenuImages()))
        aItem->SetSubMenuImages(stretch->getBy(FScaled.get()));
    if (auto *ex = dynamic_cast<TExMenuItem *>(aItem)) {
        if (auto *stretch = dynamic_cast<TImageListExStretch *>(ex->CustomImageList()))
            ex->SetCustomImageList(stretch->getBy(FScaled.get()));
        // Only numbers drawn at the image need room in the bar; dots and badges after the caption
        // do not count.
        if (HasExPMenuProp(ex->ExPMenuProps, epmppBadgeAtImage) && !HasExPMenuProp(ex->ExPMenuProps, epmppBadgeAsDot))
            aMaxBadge = std::max(aMaxBadge, ex->BadgeCount);
    }
    aItem->OnDrawItem = DrawItemEvent();
    aItem->OnMeasureItem = MeasureItemEvent();
    for (Integer i = 0; i < aItem->Count(); ++i)
        ScaleItemImages(aItem->Items(i), aMaxBadge);
}

// The density has to be settled first, because the image lists and the bar width below are worked
// out from it. Each half has its own try, so a failure in one is logged and the other still runs.
void TExPopupMenu::DoPopup(TComponent *aSender)
{
    TPopupMenu::DoPopup(aSender);
    // From here ApplyMenuFont takes the system menu font, and FontName, FontSize and FontStyles
    // have no effect while this is set.
    UseSystemFont = true;
    const TExPopupMenuLooks &l = ExPopupMenuLooks();
    try {
        // The density of the window the menu opens for: its control's, else the active
        // window's, else the monitor's under the popup point (a tray menu has no window).
        HWND wnd = 0;
        if (auto *control = dynamic_cast<TWinControl *>(PopupComponent); control && control->HandleAllocated())
            wnd = control->Handle();
        else if (QWidget *active = QApplication::activeWindow())
            if (TWinControl *c = FindControlOfWidget(active))
                wnd = c->Handle();
        // GetDpiForWindow returns 0 for a window it does not know; the popup point then decides
        // instead.
        if (wnd && GetDpiForWindow(wnd) > 0)
            FScaled->applyDpiForWindow(wnd);
        else
            FScaled->setCurrentPPI(TScaled::getDPIForPos(PopupPoint));
    } catch (...) {
        Log(QStringLiteral("TExPopupMenu.DoPopup.partDPI.failed:") + ExceptionMessage(std::current_exception()));
    }
    try {
        const TScaled &s = *FScaled;
        Integer iconWidth = s.px(l.IconBox);
        if (auto *stretch = dynamic_cast<TImageListExStretch *>(Images()))
            SetImages(stretch->getBy(FScaled.get()));
        // Read after the swap above, so this is the width at the current density; the icon box is
        // the least it can be.
        if (Images())
            iconWidth = std::max(iconWidth, Images()->Width());
        Integer maxBadge = 0;
        ScaleItemImages(Items(), maxBadge);
        // From the configured width every time, so showing the menu again does not widen it.
        FBarWidth = FBarWidthConfigured;
        if (iconWidth > l.IconBox)
            FBarWidth = s.px(iconWidth - l.BarIconAllowance) + s.px(BarWidth96Add) + l.BarBaseWidth;
        // Sized for the widest number in the tree: counts of 3 and 12 give a maximum of 12 and the
        // larger allowance, 1 to 9 the smaller one, and 0 adds nothing.
        if (maxBadge > 9)
            FBarWidth += s.px(l.BadgeAllowanceMany);
        else if (maxBadge >= 1)
            FBarWidth += s.px(l.BadgeAllowanceFew);
    } catch (...) {
        Log(QStringLiteral("TExPopupMenu.DoPopup.imgSizeMod2.failed:") + ExceptionMessage(std::current_exception()));
    }
}

// A sender that is not a menu item gets no room at all, instead of a size left over from the
// caller.
void TExPopupMenu::MeasureItemHandler(TComponent *aSender, TCanvas &aCanvas, Integer &aWidth, Integer &aHeight)
{
    auto *item = dynamic_cast<TMenuItem *>(aSender);
    if (!item) {
        aWidth = 0;
        aHeight = 0;
        return;
    }
    MeasureMenuItem(item, aCanvas, false, aHeight, aWidth);
}

void TExPopupMenu::DrawItemHandler(TComponent *aSender, TCanvas &aCanvas, const TRect &aRect, bool aSelected)
{
    if (auto *item = dynamic_cast<TMenuItem *>(aSender))
        DrawMenuItem(item, aCanvas, aRect, aSelected);
}

// Works out the size of one item in the order text, image, own wishes. FBarWidth must be current,
// as it is part of the width. With aFontSet the caller vouches that the canvas already has the
// menu font.
void TExPopupMenu::MeasureMenuItem(TMenuItem *aItem, TCanvas &aCanvas, bool aFontSet, Integer &aHeight, Integer &aWidth)
{
    const TExPopupMenuLooks &l = ExPopupMenuLooks();
    const TScaled &s = *FScaled;
    if (!aFontSet)
        ApplyMenuFont(aCanvas);
    if (aItem->IsLine()) {
        aHeight = SeparatorHeight;
    } else {
        // "Ag" has a tall letter and one that goes below the line, so rows get the same text
        // height whatever their captions hold.
        aHeight = std::max(aCanvas.TextHeight(QStringLiteral("Ag")) + s.px(l.CaptionPadding), MenuItemHeight);
        Integer imageHeight = s.px(l.IconBox);
        if (TCustomImageList *list = GetMenuItemImageList(aItem, Images())) {
            Integer extra = 0;
            if (auto *custom = dynamic_cast<TCustomDrawMenuItem *>(aItem))
                extra = s.px(custom->ExImg96Height);
            // The row must hold the image as well as the text; the icon box is the least height
            // even for an item without an image list.
            imageHeight = std::max(s.px(l.IconBox), list->Height() + extra);
        }
        aHeight = std::max(aHeight, imageHeight) + ItemContentOffset.Top + ItemContentOffset.Bottom;
    }
    // The shortcut's text counts too, because DrawMenuItem puts it on the same line as the
    // caption.
    aWidth = aCanvas.TextWidth(aItem->Caption()) + aCanvas.TextWidth(ShortCutToText(aItem->ShortCut())) + FBarWidth +
             l.WidthPadding + ItemContentOffset.Left + ItemContentOffset.Right;
    // Comes last so that a custom item sees the finished size and can change or replace it.
    if (auto *custom = dynamic_cast<TCustomDrawMenuItem *>(aItem))
        custom->doMeasureItem(aCanvas, FScaled.get(), aWidth, aHeight);
}

// Paints from back to front: background or highlight, caption, shortcut, then the check, image and
// badge. A custom item whose doDrawItem returns true has painted itself and ends the work early.
// For right-to-left reading the bar is on the right and the caption and shortcut swap sides.
void TExPopupMenu::DrawMenuItem(TMenuItem *aItem, TCanvas &aCanvas, const TRect &aRect, bool aSelected)
{
    const TExPopupMenuLooks &l = ExPopupMenuLooks();
    ApplyMenuFont(aCanvas);
    if (auto *custom = dynamic_cast<TCustomDrawMenuItem *>(aItem); custom && custom->doDrawItem(aCanvas, aRect, aSelected))
        return;
    const bool rtl = UseRightToLeftReading();
    const Integer L = aRect.Left, T = aRect.Top, Rt = aRect.Right, B = aRect.Bottom;
    const Integer height = B - T;
    const Integer bar = FBarWidth;

    // Paints the bar and the rest as two rectangles that meet at the bar's edge; without a bar the
    // whole row takes the menu colour.
    const auto plainBackground = [&] {
        aCanvas.Brush().SetStyle(bsSolid);
        if (bar > 0) {
            aCanvas.Brush().SetColor(BarColor);
            aCanvas.FillRect(rtl ? Rect(Rt - bar, T, Rt, B) : Rect(L, T, L + bar, B));
            aCanvas.Brush().SetColor(Color);
            aCanvas.FillRect(rtl ? Rect(L, T, Rt - bar, B) : Rect(L + bar, T, Rt, B));
        } else {
            aCanvas.Brush().SetColor(Color);
            aCanvas.FillRect(aRect);
        }
    };

    if (aItem->IsLine()) {
        plainBackground();
        // Integer division picks the row: between 10 and 19 the line is at 14.
        const Integer y = (T + B) / 2;
        aCanvas.Pen().SetColor(SeparatorColor);
        aCanvas.Pen().SetStyle(psSolid);
        if (rtl) {
            aCanvas.MoveTo(L + l.SeparatorRightGap, y);
            aCanvas.LineTo(Rt - bar - l.CaptionIndent, y);
        } else {
            aCanvas.MoveTo(L + bar + l.CaptionIndent, y);
            aCanvas.LineTo(Rt - l.SeparatorRightGap, y);
        }
        return;
    }

    // A disabled item keeps the plain background even under the pointer, so it does not look as if
    // it could be chosen.
    if (aSelected && aItem->Enabled()) {
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.Brush().SetColor(SelectedColor);
        aCanvas.FillRect(aRect);
        aCanvas.Brush().SetColor(SelectedBorderColor);
        aCanvas.FrameRect(aRect);
    } else {
        plainBackground();
    }
    // Being disabled outranks being selected, to match the background chosen above.
    aCanvas.Font().SetColor(!aItem->Enabled() ? l.DisabledFontColor : aSelected ? SelectedFontColor : FontColor);
    if (aItem->Default())
        aCanvas.Font().SetStyle(aCanvas.Font().Style() | fsBold);
    // Text is drawn without a background of its own, or it would cover the highlight or the bar.
    aCanvas.Brush().SetStyle(bsClear);

    TRect captionRect = rtl ? Rect(L, T, Rt - bar - l.CaptionIndent, B) : Rect(L + bar + l.CaptionIndent, T, Rt, B);
    aCanvas.DrawText(aItem->Caption(), captionRect, DT_SINGLELINE | DT_VCENTER | (rtl ? DT_RIGHT | DT_RTLREADING : DT_LEFT));
    const QString shortcut = ShortCutToText(aItem->ShortCut());
    if (!shortcut.isEmpty()) {
        // Measured with the font now on the canvas, bold included, so that the shortcut ends at
        // the same distance from the right edge.
        const TSize size = aCanvas.TextExtent(shortcut);
        if (rtl)
            aCanvas.TextOut(L + l.ShortCutRight, T + 4, shortcut);
        else
            aCanvas.TextOut(Rt - size.cx - l.ShortCutRight, T + (height - size.cy) / 2, shortcut);
    }
    DrawMenuItemImage(aItem, aCanvas, aRect);
}

// The check mark, the image (with its backdrop and overlay) and the count badge of an item.
void TExPopupMenu::DrawMenuItemImage(TMenuItem *aItem, TCanvas &aCanvas, const TRect &aRect)
{
    const TExPopupMenuLooks &l = ExPopupMenuLooks();
    const TScaled &s = *FScaled;
    const Integer iconBox = std::max(s.px(l.IconBox), Images() ? Images()->Height() : 0);
    const bool rtl = UseRightToLeftReading();
    const Integer L = aRect.Left, T = aRect.Top, Rt = aRect.Right;
    const Integer height = aRect.Bottom - T;
    const Integer bar = FBarWidth;
    // Centres the icon box in the bar, then shifts it towards the outer edge: with L at 0, a bar
    // of 30 and a box of 16 it starts at 7 less ImageLeftShift. Right to left mirrors this from
    // the right edge.
    const Integer x = rtl ? Rt + (bar - iconBox) / 2 - bar + l.ImageLeftShift : L + (bar - iconBox) / 2 - l.ImageLeftShift;
    if (aItem->Checked()) {
        TCustomImageList *images = Images();
        // A checked item with an image in the menu's list gets a framed backdrop, drawn first so
        // that the image lands on top; one without such an image gets a tick.
        if (aItem->ImageIndex() != -1 && images && aItem->ImageIndex() < images->Count()) {
            const Integer lh = images->Height();
            const Integer f = (height - lh) / 2;
            aCanvas.Brush().SetStyle(bsSolid);
            aCanvas.Brush().SetColor(l.CheckedImageFrame);
            aCanvas.FrameRect(Rect(x - 2, T + f - 1, x + iconBox + 2, T + f + lh + 1));
            aCanvas.Brush().SetColor(SelectedColor);
            aCanvas.FillRect(Rect(x - 1, T + f, x + iconBox + 1, T + f + lh));
            aCanvas.Brush().SetStyle(bsClear);
        } else {
            // A tick: a few strokes one under another, as large as the density asks.
            const Integer strokes = s.px(l.CheckStrokes);
            // Centres the stack of strokes in the row. Each stroke goes down and then up to the
            // right, one pixel below the one before, so their number sets the thickness.
            const Integer f = (height - strokes) / 2;
            TPoint p(x + s.px(l.CheckLeft), T + f);
            for (Integer i = 0; i < strokes; ++i, ++p.Y)
                aCanvas.Polyline({p, Point(p.X + s.px(l.CheckDown), p.Y + s.px(l.CheckDown)),
                                  Point(p.X + s.px(l.CheckDown) + s.px(l.CheckRise), p.Y + s.px(l.CheckDown) - s.px(l.CheckRise))});
        }
    }

    TCustomImageList *list = GetMenuItemImageList(aItem, Images());
    auto *ex = dynamic_cast<TExMenuItem *>(aItem);
    const Integer listHeight = list ? list->Height() : iconBox;
    // Centred by the height of the list this item really uses, which may differ from the menu's
    // own.
    const TPoint pos(x + s.px(l.ImageOffset), T + (height - listHeight) / 2);
    if (aItem->ImageIndex() >= 0 && list) {
        if (ex && (HasExPMenuProp(ex->ExPMenuProps, epmppDrawImgInDarkCircle) ||
                   HasExPMenuProp(ex->ExPMenuProps, epmppDrawImgInDarkRoundRect))) {
            const Integer d = s.px(l.BackdropInset);
            const TRect r(pos.X - d, pos.Y - d, pos.X + list->Width() + d - 1, pos.Y + list->Height() + d - 1);
            TGPDrawHelper backdrop(aCanvas, 0, clNone, l.BackdropColor, l.BackdropAlpha);
            const bool circle = HasExPMenuProp(ex->ExPMenuProps, epmppDrawImgInDarkCircle);
            // The last argument sets the corners: as large as the height for the circle, twice the
            // inset for the rounded rectangle.
            backdrop.initRoundRectPath(r.Left, r.Top, r.Width(), r.Height(), circle ? r.Height() : 2 * d);
            backdrop.DrawRoundedRect();
        }
        // An index past the end of the list draws nothing, though the backdrop has been painted by
        // then.
        if (aItem->ImageIndex() < list->Count())
            list->Draw(aCanvas, pos.X, pos.Y, aItem->ImageIndex(), aItem->Enabled());
        // Starts from the item's own overlay, with -1 for none. OnGetImgIndOwer may put in another
        // index, which is checked against the list before it is used. An item without an image
        // gets no overlay.
        Integer overlay = ex ? ex->ImageIndexOverload : -1;
        if (OnGetImgIndOwer)
            OnGetImgIndOwer(aItem, overlay);
        if (overlay >= 0 && overlay < list->Count())
            list->Draw(aCanvas, pos.X, pos.Y, overlay, aItem->Enabled());
    }

    if (ex && ex->BadgeCount > 0) {
        const bool asDot = HasExPMenuProp(ex->ExPMenuProps, epmppBadgeAsDot);
        TRect bounds = aRect;
        TPoint anchor;
        if (HasExPMenuProp(ex->ExPMenuProps, epmppBadgeAtImage)) {
            // Limits the badge to the area around the icon. A number may reach to the end of the
            // bar, the room DoPopup added for it; a dot needs no more than the icon's
            // surroundings.
            bounds.Right = pos.X + iconBox + s.px(l.BadgeBoundsRight);
            if (!asDot)
                bounds.Right = std::max(bounds.Right, L + bar);
            anchor = Point(pos.X + iconBox + s.px(l.BadgeAtIconRight), pos.Y - s.px(l.BadgeAtIconUp));
        } else {
            // The hotkey mark is stripped before measuring, because it takes no width on screen
            // and would push the badge too far right.
            anchor = Point(L + bar + s.px(l.BadgeAfterCaption) + aCanvas.TextWidth(StripHotkey(aItem->Caption())),
                           T + s.px(l.BadgeAfterCaptionDown));
        }
        aCanvas.Brush().SetStyle(bsClear);
        DrawCountBadge(aCanvas, ex->BadgeCount, HasExPMenuProp(ex->ExPMenuProps, epmppBadgeImportant), bounds,
                       s.getCurrentDPI(), anchor, false, true, asDot);
    }
}

// ---------------------------------------------------------------- TExPopupMenuCustom

TExPopupMenuCustom::TExPopupMenuCustom(TComponent *aOwner) : TExPopupMenu(aOwner)
{
    // Joining this list sends the menu's messages through TExPopupCustomPopupList::WndProc, which
    // the events of this class depend on.
    SetPopupList(&ExPopupCustomPopupList());
}

TExPopupMenuCustom::~TExPopupMenuCustom()
{
    Destroying();
    // Out of the custom list before the rest of the menu goes (its procedure would see a
    // menu half gone); the base leaves the usual list it never rejoins.
    SetPopupList(nullptr);
}

// Only a change from visible to hidden reports a close, so repeated calls with false do not call
// OnMenuClosed again.
void TExPopupMenuCustom::SetVisible(bool aValue)
{
    if (aValue == FVisible)
        return;
    FVisible = aValue;
    if (!aValue)
        DoOnMenuClosed();
}

void TExPopupMenuCustom::DoOnMenuClosed()
{
    if (OnMenuClosed)
        OnMenuClosed(this);
}

// PopupPoint is set before DoPopup, which may take the density from it. FTrackingMenu is set
// before Track, because the menu loop's start message uses it to tell which menu of the list is
// opening.
void TExPopupMenuCustom::Popup(Integer X, Integer Y)
{
    PopupPoint = Point(X, Y);
    FTrackingMenu = true;
    DoPopup(this);
    // It may open over another menu, as a menu of a menu item does.
    Track(X, Y, AlignFlags() | TPM_RECURSE, ExPopupCustomPopupList().Window());
    // A menu with nothing to show never enters the menu loop: it must not count as tracked
    // when another menu's loop starts.
    if (!Tracking())
        FTrackingMenu = false;
}

// Messages reach the whole list, so each case finds the menus they concern. After the handlers the
// message goes on to the base, except when one of them threw: then it is logged and ends here.
void TExPopupCustomPopupList::WndProc(TMessage &aMessage)
{
    try {
        // The handlers may free menus: each is looked for in the list again before it is told.
        const std::vector<TPopupMenu *> menus = Menus();
        const auto stillHere = [this](TPopupMenu *aMenu) {
            return std::find(Menus().begin(), Menus().end(), aMenu) != Menus().end();
        };
        switch (aMessage.Msg) {
        case WM_MENUSELECT: {
            const auto menuHandle = static_cast<HMENU>(aMessage.LParam);
            // The low word of WParam names the item and LParam the menu it belongs to; a handle
            // other than a custom menu's own, such as a submenu's, matches none and raises no
            // event.
            const auto command = static_cast<Word>(LOWORD(aMessage.WParam));
            for (TPopupMenu *m : menus) {
                auto *custom = dynamic_cast<TExPopupMenuCustom *>(m);
                if (!custom || !stillHere(m) || custom->Handle() != menuHandle)
                    continue;
                for (Integer i = 0; i < custom->Items()->Count(); ++i) {
                    TMenuItem *item = custom->Items()->Items(i);
                    if (item->Command() == command) {
                        if (custom->OnMouseOverMenuItem)
                            custom->OnMouseOverMenuItem(custom, item);
                        break;
                    }
                }
            }
            break;
        }
        // Only the menu that Popup marked becomes visible; the others in the list are set to
        // hidden, which for those already hidden changes nothing.
        case WM_ENTERMENULOOP:
            for (TPopupMenu *m : menus)
                if (auto *custom = dynamic_cast<TExPopupMenuCustom *>(m); custom && stillHere(m))
                    custom->SetVisible(custom->FTrackingMenu);
            break;
        case WM_EXITMENULOOP:
            for (TPopupMenu *m : menus)
                if (auto *custom = dynamic_cast<TExPopupMenuCustom *>(m); custom && stillHere(m)) {
                    // Cleared before SetVisible, whose OnMenuClosed handler may call Popup again
                    // and set the mark anew.
                    custom->FTrackingMenu = false;
                    custom->SetVisible(false);
                }
            break;
        default:
            break;
        }
    } catch (...) {
        LogException(QStringLiteral("TExPopupCustomPopupList.WndProc ") + MessageToLogText(aMessage), std::current_exception());
        return;
    }
    TPopupList::WndProc(aMessage);
}

// Made at the first call and owned by the controls services, so those must exist before the first
// TExPopupMenuCustom is created.
TExPopupCustomPopupList &ExPopupCustomPopupList()
{
    std::unique_ptr<TExPopupCustomPopupList> &holder = TControlsServices::Required().CustomPopups;
    if (!holder)
        holder = std::make_unique<TExPopupCustomPopupList>();
    return *holder;
}

// ---------------------------------------------------------------- building menus

void InitMenuItem(TMenuItem *aItem, TMenuItem *aParent, const QString &aCaption, const TNotifyEvent &aOnClick,
                  bool aEnabled, void *aElement)
{
    // A null item is ignored. Without a parent the item is set up but belongs to no menu yet.
    if (!aItem)
        return;
    if (aParent)
        aParent->Add(aItem);
    aItem->SetCaption(aCaption);
    aItem->OnClick = aOnClick;
    aItem->SetEnabled(aEnabled);
    // The element's address is kept as a plain number; the item neither owns it nor learns when it
    // is freed.
    aItem->Tag = reinterpret_cast<std::intptr_t>(aElement);
}

// Returns the new item, or null without a parent. The parent owns it, and a negative position
// appends it at the end.
TExMenuItem *AddExMenuItem(TMenuItem *aParent, const QString &aName, const QString &aCaption, Integer aImageIndex,
                           const TNotifyEvent &aOnClick, Integer aPosition)
{
    if (!aParent)
        return nullptr;
    auto *item = new TExMenuItem(aParent);
    if (!aName.isEmpty())
        item->Name = aName;
    // Copied from the parent so that the item is drawn like its neighbours at once, without
    // waiting for the next popup.
    item->OnMeasureItem = aParent->OnMeasureItem;
    item->OnDrawItem = aParent->OnDrawItem;
    if (aCaption.size() > kMenuCaptionMax) {
        qsizetype kept = kMenuCaptionKept;
        // If the 68th unit is the first half of a surrogate pair, 67 are kept, since half a pair
        // is not a valid character.
        if (aCaption[kept - 1].isHighSurrogate())
            --kept; // never half a character
        item->SetCaption(aCaption.left(kept) + QStringLiteral("..."));
        // The full caption stays available as the hint; a caption shown whole leaves the hint
        // alone.
        item->Hint = aCaption;
    } else {
        item->SetCaption(aCaption);
    }
    item->SetImageIndex(aImageIndex);
    item->OnClick = aOnClick;
    if (aPosition >= 0)
        aParent->Insert(aPosition, item);
    else
        aParent->Add(item);
    return item;
}

// Calling it again with the same name updates the item instead of adding a twin. The position
// counts only for a new item; an existing one stays where it is. All other properties are
// overwritten each time.
TMenuItem *FindOrAddMenuItem(Integer aPosition, const QString &aName, TMenuItem *aParent, const QString &aCaption,
                             Integer aImageIndex, const TNotifyEvent &aOnClick, Byte aGroupIndex, bool aEnabled,
                             bool aVisible, bool aChecked, std::intptr_t aTag)
{
    if (!aParent)
        return nullptr;
    TMenuItem *item = nullptr;
    // Only direct children are searched and the first match wins. An empty name matches nothing,
    // so each such call adds an item.
    if (!aName.isEmpty())
        for (Integer i = 0; i < aParent->Count() && !item; ++i)
            if (aParent->Items(i)->Name == aName)
                item = aParent->Items(i);
    if (!item) {
        item = new TMenuItem(aParent);
        item->OnMeasureItem = aParent->OnMeasureItem;
        item->OnDrawItem = aParent->OnDrawItem;
        if (aPosition >= 0)
            aParent->Insert(aPosition, item);
        else
            aParent->Add(item);
    }
    item->Name = aName;
    item->SetCaption(aCaption);
    item->SetImageIndex(aImageIndex);
    item->OnClick = aOnClick;
    item->SetGroupIndex(aGroupIndex);
    item->SetEnabled(aEnabled);
    item->SetVisible(aVisible);
    item->SetChecked(aChecked);
    item->Tag = aTag;
    return item;
}

// Does nothing for null or for an item that is not a TExMenuItem. The flag for a badge at the
// image is left as it was, so the caller sets the place separately.
void SetMenuItemBadge(TMenuItem *aItem, Integer aCount, bool aImportant, bool aAsDot)
{
    auto *ex = dynamic_cast<TExMenuItem *>(aItem);
    if (!ex)
        return;
    ex->BadgeCount = aCount;
    // Clears a flag as well as setting it, so a later call can turn an important badge back into
    // an ordinary one.
    const auto set = [ex](TExPMenuProp aProp, bool aOn) {
        if (aOn)
            ex->ExPMenuProps |= ExPMenuProp(aProp);
        else
            ex->ExPMenuProps &= ~ExPMenuProp(aProp);
    };
    set(epmppBadgeImportant, aImportant);
    set(epmppBadgeAsDot, aAsDot);
}

// Counts direct children only and leaves separators out, so a result of 0 means the submenu has
// nothing to choose.
Integer GetVisibleMenuItemCount(const TMenuItem *aItem)
{
    if (!aItem)
        return 0;
    Integer n = 0;
    for (Integer i = 0; i < aItem->Count(); ++i)
        if (aItem->Items(i)->Visible() && !aItem->Items(i)->IsLine())
            ++n;
    return n;
}

// One pass from top to bottom. For separator, A, separator, separator, B, separator, only the one
// after A stays visible. Call it after the items' visibility is set, since it reads that and
// writes the separators' own.
void HideRedundantSeparators(TMenuItem *aItem)
{
    if (!aItem)
        return;
    bool itemSinceSeparator = false;
    TMenuItem *lastSeparator = nullptr;
    bool itemAfterLast = false;
    for (Integer i = 0; i < aItem->Count(); ++i) {
        TMenuItem *item = aItem->Items(i);
        if (item->IsLine()) {
            // A separator shows only when a visible item stands between it and the previous
            // separator, hidden or not; this also hides one at the very top.
            item->SetVisible(itemSinceSeparator);
            if (itemSinceSeparator) {
                lastSeparator = item;
                itemAfterLast = false;
            }
            itemSinceSeparator = false;
        } else if (item->Visible()) {
            itemSinceSeparator = true;
            itemAfterLast = true;
        }
    }
    // The last separator shown had items above it but none below, so it would close the menu with
    // a bare line.
    if (lastSeparator && !itemAfterLast)
        lastSeparator->SetVisible(false);
}

namespace {

// Looks at the item itself first, then at everything under it, and stops at the first match.
// Disabled and hidden items count as well.
bool HasMenuShortCut(const TMenuItem *aItem, TShortCut aShortCut)
{
    if (aItem->ShortCut() == aShortCut)
        return true;
    for (Integer i = 0; i < aItem->Count(); ++i)
        if (HasMenuShortCut(aItem->Items(i), aShortCut))
            return true;
    return false;
}

} // namespace

bool IsMenuShortCutKey(const TMenuItem *aItem, const TMessage &aKeyMessage)
{
    if (!aItem)
        return false;
    const TShortCut shortcut = ShortCutFromMessage(aKeyMessage);
    // A message that is no shortcut gives scNone, which items without a shortcut hold too; without
    // this test such a key would match almost any menu.
    return shortcut != scNone && HasMenuShortCut(aItem, shortcut);
}

// Takes overlapping neighbours: with a pair count of 2, the items a, b, c are handled as a with b,
// then b with c. A count larger than the span allows stops at its end.
void ArrangeMenuItemPairs(std::span<TMenuItem *const> aItems, Integer aPairCount)
{
    for (Integer i = 0; i < aPairCount && static_cast<size_t>(i) + 1 < aItems.size(); ++i) {
        TMenuItem *first = aItems[static_cast<size_t>(i)];
        TMenuItem *second = aItems[static_cast<size_t>(i) + 1];
        // Null entries and items under different parents are passed over, because their indexes
        // cannot be compared.
        if (!first || !second || !first->Parent() || first->Parent() != second->Parent())
            continue;
        // Only the second item moves, and only when it stands above the first; a pair already in
        // order keeps any items between the two.
        if (second->MenuIndex() < first->MenuIndex())
            second->SetMenuIndex(first->MenuIndex());
    }
}

// The nearest list wins: the item's own, then the one its parent sets for the submenu, then the
// default. Measuring and drawing both ask here, so the row height fits the image drawn.
TCustomImageList *GetMenuItemImageList(TMenuItem *aItem, TCustomImageList *aDefault)
{
    if (auto *ex = dynamic_cast<TExMenuItem *>(aItem); ex && ex->CustomImageList())
        return ex->CustomImageList();
    if (aItem && aItem->Parent() && aItem->Parent()->SubMenuImages())
        return aItem->Parent()->SubMenuImages();
    return aDefault;
}

// Finds the list the component's images come from, a menu's own or for an item its parent's
// submenu list before the menu's, because the kind of list decides where the name is looked up.
Integer GetMenuImageIndex(TComponent *aComponent, const QString &aName, Integer aShift)
{
    TCustomImageList *list = nullptr;
    if (auto *menu = dynamic_cast<TPopupMenu *>(aComponent)) {
        list = menu->Images();
    } else if (auto *item = dynamic_cast<TMenuItem *>(aComponent)) {
        if (item->Parent() && item->Parent()->SubMenuImages())
            list = item->Parent()->SubMenuImages();
        else if (TPopupMenu *owner = item->GetParentMenu())
            list = owner->Images();
    }
    // A null or any other kind of list fails this cast and goes on to the lookup below, where
    // aShift is not used.
    if (auto *stretch = dynamic_cast<TImageListExStretch *>(list); stretch && stretch->isOldBMPList())
        return GetResourceImageIndex(aName, aShift, 16);
    try {
        return GetVGPImageIndex(aName);
    } catch (...) {
        // A failed lookup becomes -1, which the drawing code takes as no image.
        return -1;
    }
}
