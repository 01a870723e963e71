/*
 * Draws and runs a themed push button, a label that opens a link, and a helper that lets a panel
 * drag its form the way a title bar does. The button's mouse and key state is kept in flags; each
 * change asks for a repaint, and painting reads the flags afresh and lays down background, face,
 * focus frame, drop mark, image and caption in that order. The preferred width is cached, with
 * zero meaning it must be measured again. Dragging and clicking meet in the graphic control
 * manager: a caption drag that goes far enough names the pressed control there, and the button's
 * click asks about it before acting. Handlers given to other objects are tied to FLifetime, which
 * the destructors close before they unlink anything.
 */
#include "SDK/Controls/WTButton.h"

#include "SDK/Controls/ButtonLinks.h"
#include "SDK/Controls/ControlColors.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/DrawEx.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/ImageListBox.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Log.h"
#include "SDK/ui/LinkOpener.h"
#include "platform/HookWhileHeld.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

// The set of looks is built on the first call and shared from then on, so the returned reference
// stays good and callers need not copy it.
const TWTButtonLooks &WTButtonLooks()
{
    static const TWTButtonLooks looks;
    return looks;
}

// ---------------------------------------------------------------- the face

namespace {

// Fills the inside of a face and leaves the outermost rows for the outline drawn later. For a
// rectangle from 0 to 20 the lines lie at y 1, 2, 17 and 18, and the gradients cover the 14 rows
// from 3 to 16.
void DrawWTButtonGradientFrame(TCanvas &aCanvas, const TRect &aRect, const TWTButtonFaceColors &aColors)
{
    const Integer l = aRect.Left, t = aRect.Top, r = aRect.Right, b = aRect.Bottom;
    const auto line = [&aCanvas](Integer x1, Integer y1, Integer x2, Integer y2, TColor aColor) {
        aCanvas.Pen().SetColor(aColor);
        aCanvas.MoveTo(x1, y1);
        aCanvas.LineTo(x2, y2);
    };
    aCanvas.Pen().SetStyle(psSolid);
    aCanvas.Pen().SetWidth(1);
    line(l + 2, t + 1, r - 2, t + 1, aColors.Top);
    line(l + 1, t + 2, r - 1, t + 2, aColors.Second);
    line(l + 1, b - 3, r - 1, b - 3, aColors.Third);
    line(l + 2, b - 2, r - 2, b - 2, aColors.Bottom);
    const Integer y = t + 3;
    const Integer h = b - t - 6;
    // A rectangle six pixels high or less has no rows left between the lines, so the gradients are
    // skipped.
    if (h <= 0)
        return;
    FillGradientRect(aCanvas, Rect(r - 3, y, r - 1, y + h), aColors.Second, aColors.Third, 0);
    // With a side strip the face starts two pixels further right, leaving the columns l + 1 and l
    // + 2 to the strip filled below; without one it covers them itself.
    FillGradientRect(aCanvas, Rect(aColors.SideStrip ? l + 3 : l + 1, y, r - 3, y + h), aColors.FaceStart,
                     aColors.FaceEnd, 0);
    if (aColors.SideStrip)
        FillGradientRect(aCanvas, Rect(l + 1, y, l + 3, y + h), aColors.Second, aColors.Third, 0);
}

// The dotted frame of the keyboard focus, every other pixel.
void DrawWTButtonFocusRect(TCanvas &aCanvas, const TRect &aRect, TColor aColor)
{
    // Below two pixels either way there are no two opposite edges to draw.
    if (aRect.Width() < 2 || aRect.Height() < 2)
        return;
    for (Integer x = aRect.Left; x < aRect.Right; x += 2) {
        aCanvas.SetPixel(x, aRect.Top, aColor);
        aCanvas.SetPixel(x, aRect.Bottom - 1, aColor);
    }
    for (Integer y = aRect.Top; y < aRect.Bottom; y += 2) {
        aCanvas.SetPixel(aRect.Left, y, aColor);
        aCanvas.SetPixel(aRect.Right - 1, y, aColor);
    }
}

} // namespace

// Paints one button face and returns in aContent the area left for the caption and image. An
// active style supplies both; otherwise the face is painted here and aContent ends up three pixels
// inside aRect on each side, so 0,0,100,30 gives 3,3,97,27. aBackground matters only on this
// second path, where the corners are blended into it.
void DrawButtonFace(TCanvas &aCanvas, const TRect &aRect, bool aPressed, bool aHot, bool aDefault, bool aEnabled,
                    TColor aBackground, TRect &aContent)
{
    const TWTButtonLooks &look = WTButtonLooks();
    if (IsStyleActive()) {
        // The order of the tests is the rank of the states: disabled beats pressed, pressed beats
        // hot, and hot beats default. The colours for the unstyled face are picked in the same
        // order.
        const TStyleElement element = !aEnabled ? sePushButtonDisabled
                                      : aPressed ? sePushButtonPressed
                                      : aHot     ? sePushButtonHot
                                      : aDefault ? sePushButtonDefaulted
                                                 : sePushButtonNormal;
        // When the style can't draw the element, control falls through to the face painted below,
        // so aContent is filled in on every path.
        if (DrawStyleElement(aCanvas, element, aRect)) {
            aContent = StyleElementContentRect(element, aRect);
            return;
        }
    }
    TRect r = aRect;
    InflateRect(r, -1, -1);
    aContent = r;
    TColor outline = look.Outline;
    if (aEnabled) {
        const TWTButtonFaceColors &colors = aPressed ? look.Pressed
                                            : aHot   ? look.Hot
                                            : aDefault ? look.Default
                                                       : look.Normal;
        DrawWTButtonGradientFrame(aCanvas, r, colors);
    } else {
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.Brush().SetColor(look.DisabledFill);
        aCanvas.FillRect(Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1));
        outline = look.DisabledOutline;
    }
    aCanvas.Pen().SetStyle(psSolid);
    aCanvas.Pen().SetWidth(1);
    aCanvas.Pen().SetColor(outline);
    // The face is already filled, so the brush is cleared to let RoundRect draw just its outline
    // and not cover the gradients.
    aCanvas.Brush().SetStyle(bsClear);
    aCanvas.RoundRect(r, look.CornerSize, look.CornerSize);
    const Integer l = r.Left, t = r.Top, rt = r.Right, b = r.Bottom;
    // The rounded corners are softened by short strokes and single pixels in mixes of the outline
    // and the background. This looks right only if aBackground is the colour that really lies
    // around the button.
    aCanvas.Pen().SetColor(BlendColors(outline, aBackground, look.CornerLineBlend));
    const auto line = [&aCanvas](Integer x1, Integer y1, Integer x2, Integer y2) {
        aCanvas.MoveTo(x1, y1);
        aCanvas.LineTo(x2, y2);
    };
    line(l, t + 1, l + 2, t - 1);
    line(rt - 2, t, rt, t + 2);
    line(rt - 1, b - 2, rt - 3, b);
    line(l, b - 2, l + 2, b);
    const TColor q = BlendColors(outline, aBackground, look.CornerPixelBlend);
    aCanvas.SetPixel(l + 1, t + 1, q);
    aCanvas.SetPixel(rt - 2, t + 1, q);
    aCanvas.SetPixel(l + 1, b - 2, q);
    aCanvas.SetPixel(rt - 2, b - 2, q);
    InflateRect(aContent, -2, -2);
}

// ---------------------------------------------------------------- TWTButton

TWTButton::TWTButton(TComponent *aOwner) : TButton(aOwner)
{
    AdjustAddHeight = WTButtonLooks().AddHeight;
    AcquireGraphicControlManager();
}

// The lifetime is closed first, then the menu and images are told to forget this button. Both
// outlive it as a rule, and would otherwise keep an observer or a notification entry for an object
// that is gone.
TWTButton::~TWTButton()
{
    Destroying();
    FLifetime.Close();
    if (FDropDownMenu) {
        FDropDownMenu->ClosedObservers.Remove(TNotifyEvent(FLifetime, this, &TWTButton::DropDownMenuClosed));
        FDropDownMenu->RemoveFreeNotification(this);
    }
    if (FImages)
        FImages->RemoveFreeNotification(this);
    ReleaseGraphicControlManager(this);
}

// Scales positive sizes from 96 dots per inch to the current resolution, rounding to the nearest
// pixel: 5 at 144 gives 8. Zero and negative values come back unchanged, as does any value when
// the resolution is below 32.
Integer TWTButton::scaledPxPstv(Integer aPx) const
{
    const Integer ppi = CurrentPPI();
    if (aPx <= 0 || ppi < 32 || ppi == 96)
        return aPx;
    return MulDiv(aPx, ppi, 96);
}

// Unlike scaledPxPstv this also scales negative values, and it treats a resolution below 32 as 32
// instead of leaving the size alone: 12 at 16 gives 4 here and 12 there.
Integer TWTButton::scPx(Integer aPx) const
{
    const Integer ppi = CurrentPPI();
    return ppi == 96 ? aPx : MulDiv(aPx, std::max<Integer>(ppi, 32), 96);
}

// Adds up the width the button needs from its caption, margins, image and drop mark, and keeps the
// sum in FAdjustedWidth. Whatever changes one of these parts must set that field to zero, or the
// old width is returned.
Integer TWTButton::AdjustedWidth()
{
    if (FAdjustedWidth > 0)
        return FAdjustedWidth;
    const TWTButtonLooks &l = WTButtonLooks();
    // The bitmap is just a canvas to measure on, so the width can be asked for without painting.
    // DT_CALCRECT makes DrawText grow the empty rectangle to the text and draw nothing.
    TBitmap bitmap;
    bitmap.SetSize(20, 20);
    TCanvas &c = bitmap.Canvas();
    c.Font().Assign(Font());
    // The caption as it is drawn, without its accelerator's "&".
    TRect captionRect;
    if (!Caption().isEmpty())
        c.DrawText(Caption(), captionRect, DT_SINGLELINE | DT_CALCRECT);
    Integer w = scaledPxPstv(l.ContentBase) + captionRect.Width();
    if (FMargin > 0)
        w += 2 * scaledPxPstv(FMargin);
    if (FSpacing > 0 && !Caption().isEmpty() && FImageIndex >= 0)
        w += scaledPxPstv(FSpacing);
    if (FShowDropMark)
        w += scaledPxPstv(l.DropMarkSpace);
    if (FImages && FImageIndex >= 0)
        w += FImages->Width();
    w += scaledPxPstv(AdjustAddSpace);
    FAdjustedWidth = w;
    return w;
}

Integer TWTButton::AdjustedHeight()
{
    return scaledPxPstv(AdjustAddHeight) + GetFontLineHeight(&Font());
}

// Measures again at once, for changes that don't go through a setter that clears the cached width.
void TWTButton::ReinitWidth()
{
    FAdjustedWidth = 0;
    AdjustedWidth();
    Invalidate();
}

// Moves the button to a new resolution. aUpdateImgList counts only when aUpdateFont is false.
// Whichever branch runs, and even if it throws, the new resolution is recorded at the end, so a
// later call with the same value does nothing.
void TWTButton::updateForDPI(Integer aNewDPI, bool aUpdateFont, bool aUpdateImgList)
{
    if (aNewDPI == CurrentPPI())
        return;
    try {
        if (aUpdateFont) {
            ScaleForPPI(aNewDPI);
        } else if (aUpdateImgList) {
            if (auto *stretch = dynamic_cast<TImageListExStretch *>(FImages)) {
                // A scaled copy is traced back to the list it was made from, so the new size is
                // derived from the source images and not from ones that have been scaled before.
                TCustomImageList *source = stretch;
                if (auto *copy = dynamic_cast<TImageListExScaled *>(stretch))
                    source = copy->sourceImages();
                const Integer old = CurrentPPI();
                // SetImages scales for CurrentPPI, so the new value has to be in place during the
                // call. The old one is put back afterwards and the common exit below sets the new
                // one for good.
                InitCurrentPPI(aNewDPI);
                SetImages(source);
                InitCurrentPPI(old);
            }
        }
    } catch (...) {
        InitCurrentPPI(aNewDPI);
        throw;
    }
    InitCurrentPPI(aNewDPI);
}

// Here aM serves as the new resolution. If it is already the current one, the base class isn't
// called either, which keeps the same change from being applied twice.
void TWTButton::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    if (aM == CurrentPPI())
        return;
    TButton::ChangeScale(aM, aD, aIsDpiChange);
    if (aM == aD)
        return;
    // Must come before SetImages below, which picks the image size from the current resolution.
    InitCurrentPPI(aM);
    FAdjustedWidth = 0;
    if (auto *stretch = dynamic_cast<TImageListExStretch *>(FImages)) {
        TCustomImageList *source = stretch;
        if (auto *copy = dynamic_cast<TImageListExScaled *>(stretch))
            source = copy->sourceImages();
        SetImages(source);
    }
    Invalidate();
}

void TWTButton::SetSingleLine(bool aValue)
{
    if (aValue == FSingleLine)
        return;
    FSingleLine = aValue;
    Invalidate();
}

void TWTButton::SetImageIndex(Integer aValue)
{
    if (aValue == FImageIndex)
        return;
    FImageIndex = aValue;
    // The index takes part in the width, since a negative one means no image and no spacing, so
    // the cached width is dropped.
    FAdjustedWidth = 0;
    Invalidate();
}

void TWTButton::SetImageIndexOverload(Integer aValue)
{
    if (aValue == FImageIndexOverload)
        return;
    // The second image is drawn over the first at the same place and adds no width, so the cached
    // width stays valid.
    FImageIndexOverload = aValue;
    Invalidate();
}

void TWTButton::SetMargin(Integer aValue)
{
    if (aValue == FMargin)
        return;
    FMargin = aValue;
    FAdjustedWidth = 0;
    Invalidate();
}

void TWTButton::SetSpacing(Integer aValue)
{
    if (aValue == FSpacing)
        return;
    FSpacing = aValue;
    FAdjustedWidth = 0;
    Invalidate();
}

void TWTButton::SetLayout(TButtonLayout aValue)
{
    if (aValue == FLayout)
        return;
    // The layout moves image and caption about but isn't part of the width sum, so a repaint is
    // enough.
    FLayout = aValue;
    Invalidate();
}

void TWTButton::SetImages(TCustomImageList *aValue)
{
    // A false result ends the call with the cached width and the picture on screen left as they
    // are.
    if (!LinkScaledImages(this, FImages, aValue, CurrentPPI()))
        return;
    FAdjustedWidth = 0;
    if (!IsDestroying())
        Invalidate();
}

void TWTButton::SetDropDownMenu(TPopupMenu *aValue)
{
    // The handler passed here is built from the same lifetime, object and method as the one the
    // destructor removes from ClosedObservers; the two must stay alike for the removal to find it.
    LinkDropDownMenu(this, FDropDownMenu, aValue, TNotifyEvent(FLifetime, this, &TWTButton::DropDownMenuClosed));
}

void TWTButton::SetShowDropMark(bool aValue)
{
    if (aValue == FShowDropMark)
        return;
    FShowDropMark = aValue;
    FAdjustedWidth = 0;
    Invalidate();
}

// Clears the links to a menu or image list that is being freed, so that painting and clicking
// don't use them afterwards. A freed menu also ends the shown state, or the button would stay
// drawn as pressed.
void TWTButton::Notification(TComponent *aComponent, TOperation aOperation)
{
    TButton::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    if (aComponent == FImages)
        FImages = nullptr;
    if (aComponent == FDropDownMenu) {
        FDropDownMenu = nullptr;
        FDropDownMenuShown = false;
    }
}

void TWTButton::SetButtonStyle(bool aDefault)
{
    if (aDefault == FLastDefaultLook)
        return;
    // Remembered just to skip repaints when nothing changed; the painting works out the default
    // look itself from the focus and Default().
    FLastDefaultLook = aDefault;
    Invalidate();
}

// Exceptions from the base class and from handlers it calls end here and are logged, so they don't
// travel on into the message loop.
void TWTButton::WndProc(TMessage &aMessage)
{
    try {
        switch (aMessage.Msg) {
        case CM_FONTCHANGED:
        case CM_TEXTCHANGED:
            // Cleared before the base class handles the message, so a handler that asks for the
            // width during it gets one measured with the new font or text.
            FAdjustedWidth = 0;
            TButton::WndProc(aMessage);
            Invalidate();
            return;
        case WM_LBUTTONDBLCLK:
            // A quick second press is a press like the first.
            aMessage.Msg = WM_LBUTTONDOWN;
            [[fallthrough]];
        case WM_LBUTTONDOWN:
            // A press while the menu is open sets the hold flag. The Click that follows sees it,
            // clears it and takes the plain path, so the press that dismissed the menu doesn't
            // open it again.
            if (FDropDownMenuShown)
                FDropDownMenuHold = true;
            TButton::WndProc(aMessage);
            return;
        case WM_LBUTTONUP:
            try {
                TButton::WndProc(aMessage);
            } catch (...) {
                // A failing click handler must not leave the button held.
            }
            return;
        case WM_CANCELMODE:
            if (FDropDownMenuShown)
                FDropDownMenuHold = true;
            TButton::WndProc(aMessage);
            return;
        default:
            TButton::WndProc(aMessage);
            return;
        }
    } catch (...) {
        LogException(QStringLiteral("TWTButton.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

void TWTButton::MouseEnter()
{
    FMouseIn = true;
    TButton::MouseEnter();
    Invalidate();
}

void TWTButton::MouseLeave()
{
    FMouseIn = false;
    TButton::MouseLeave();
    Invalidate();
}

void TWTButton::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    FMouseDown = true;
    TButton::MouseDown(aButton, aShift, aX, aY);
    Invalidate();
}

void TWTButton::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    FMouseDown = false;
    TButton::MouseUp(aButton, aShift, aX, aY);
    // The base call can run handlers that begin to destroy the button, and a button on its way out
    // isn't repainted.
    if (!IsDestroying())
        Invalidate();
}

// Decides in a fixed order what a click means: a held one goes straight to the base class, one
// cancelled by a caption drag is dropped, one with a menu opens the menu, and the rest are plain
// clicks. Opening the menu doesn't call TButton::Click.
void TWTButton::Click()
{
    if (FDropDownMenuHold) {
        FDropDownMenuHold = false;
        TButton::Click();
        return;
    }
    if (TGraphicControlManager *m = GraphicControlManager(); m && m->getIsCancelOneClick(this))
        return;
    if (FDropDownMenu && Enabled()) {
        // Set before the menu opens so the button is painted pressed under it and
        // DropDownMenuClosed, which ignores calls while the flag is false, can react even if the
        // menu closes before ShowDropDownMenu returns.
        FDropDownMenuShown = true;
        try {
            ShowDropDownMenu();
        } catch (...) {
            LogException(QStringLiteral("TWTButton.Click"), std::current_exception());
        }
        // Handlers may have started the button's destruction while the menu was opening, so this
        // is asked before its members are used again.
        if (IsDestroying())
            return;
        // A menu that had nothing to show (or failed) is already over.
        if (!FDropDownMenu || !FDropDownMenu->Tracking())
            FDropDownMenuShown = false;
        // The pointer can move while a menu has the mouse, so its real position is looked up here
        // instead of relying on the last enter or leave event.
        FMouseIn = ClientRect().Contains(ScreenToClient(Screen().CursorPos()));
        Invalidate();
        return;
    }
    TButton::Click();
}

void TWTButton::DropDownMenuClosed(TComponent *)
{
    if (!FDropDownMenuShown)
        return;
    FDropDownMenuShown = false;
    if (!IsDestroying()) {
        FMouseIn = ClientRect().Contains(ScreenToClient(Screen().CursorPos()));
        Invalidate();
    }
}

// Opens the menu at the button's lower edge, at the left, right or middle according to the menu's
// alignment. With DropDownUp it tries to place it above, and falls back to the lower edge when the
// height can't be known or there isn't room.
void TWTButton::ShowDropDownMenu()
{
    TPoint p = Point(0, Height());
    if (FDropDownMenu->Alignment == paRight)
        p.X = Width();
    else if (FDropDownMenu->Alignment == paCenter)
        p.X = Width() / 2;
    p = ClientToScreen(p);
    FDropDownMenu->PopupComponent = this;
    if (!DropDownUp) {
        FDropDownMenu->Popup(p.X, p.Y);
        return;
    }
    // Above the button: the menu's height is known only when every visible item says it.
    // OnPopup runs once here (the items it shows or hides count) and not again in Popup.
    TPopupMenu *menu = FDropDownMenu;
    // The handler is saved and put back on both the normal and the failing path. The local pointer
    // makes sure the menu that lost its handler is the one that gets it back, even if
    // FDropDownMenu changes meanwhile.
    const TNotifyEvent onPopup = menu->OnPopup;
    menu->OnPopup = nullptr;
    try {
        if (onPopup)
            onPopup(menu);
        // Done before measuring, as a separator hidden later would have been counted in the
        // height.
        HideRedundantSeparators(menu->Items());
        Integer height = 0;
        // Only an owner-drawn menu can be measured through its items; any other keeps the point at
        // the lower edge.
        bool measured = menu->OwnerDraw();
        if (measured) {
            TBitmap bitmap;
            bitmap.SetSize(1, 1);
            TCanvas &c = bitmap.Canvas();
            c.Font().SetColor(clMenuText);
            Integer width = 6;
            height = 6;
            for (Integer i = 0; i < menu->Items()->Count() && measured; ++i) {
                TMenuItem *item = menu->Items()->Items(i);
                if (!item->Visible())
                    continue;
                // One visible item that can't tell its size makes the sum useless, so measuring
                // stops and the menu opens downwards.
                if (!item->OnMeasureItem) {
                    measured = false;
                    break;
                }
                Integer w = 0, h = 0;
                item->OnMeasureItem(item, c, w, h);
                width = std::max(width, w);
                height += h;
            }
        }
        if (measured) {
            TMonitor monitor;
            Screen().MonitorFromPoint(p, monitor);
            // p.Y is the button's lower edge, so its height is taken off too. With three items of
            // 20 the height is 6 + 60 = 66; for a button 25 high ending at 500 the menu starts at
            // 409 and ends at 475, the button's upper edge.
            const Integer up = p.Y - height - Height();
            // Too near the top of the work area: the menu opens downwards after all.
            if (up >= monitor.WorkareaRect.Top)
                p.Y = up;
            const TRect desktop = Screen().DesktopRect();
            // The right edge lies one past the last pixel of the desktop, so the point is pulled
            // back to that last pixel.
            if (p.X >= desktop.Right)
                p.X = desktop.Right - 1;
        }
        menu->Popup(p.X, p.Y);
    } catch (...) {
        menu->OnPopup = onPopup;
        throw;
    }
    menu->OnPopup = onPopup;
}

void TWTButton::Paint()
{
    DrawButtonContent(ClientRect());
}

void TWTButton::DrawButtonImage(TCanvas &aCanvas, const TRect &aRect, TRect &aContent, TColor aColor, bool aEnabled,
                                bool aDefault, bool aHot, bool aPressed)
{
    DrawButtonFace(aCanvas, aRect, aPressed, aHot, aDefault, aEnabled, aColor, aContent);
}

// Returns false, having painted nothing, when there is no parent widget, no painter or no area;
// the caller then fills with its own colour.
bool TWTButton::PaintParentBackground(TCanvas &aCanvas)
{
    // The parent paints its own look and its drawn (window-less) controls; what lies under
    // the button shows round its rounded corners. Windowed siblings are windows of their
    // own and are left out.
    TWinControl *parent = Parent();
    QWidget *widget = parent ? parent->Widget() : nullptr;
    QPainter *painter = aCanvas.Painter();
    if (!widget || !painter || Width() <= 0 || Height() <= 0)
        return false;
    QImage under(Width(), Height(), QImage::Format_ARGB32_Premultiplied);
    under.fill(TColorToQColor(parent->Color()));
    // The region limits the rendering to what lies under the button and lands at the image's top
    // left corner. Without the DrawChildren flag child widgets, this button among them, aren't
    // rendered.
    widget->render(&under, QPoint(), QRegion(Left(), Top(), Width(), Height()), QWidget::DrawWindowBackground);
    painter->drawImage(0, 0, under);
    return true;
}

void TWTButton::DrawButtonContent(const TRect &aRect)
{
    if (IsDestroying())
        return;
    const TWTButtonLooks &l = WTButtonLooks();
    TCanvas &c = Canvas();
    c.Font().Assign(Font());
    // One failure turns the option off, so this same pass goes on to the plain fill below and
    // later ones don't try the parent again.
    if (PaintParentBg && !PaintParentBackground(c))
        PaintParentBg = false;
    if (!PaintParentBg && FillRectBeforePaint) {
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(Color());
        c.FillRect(aRect);
    }
    const bool focused = Focused();
    const bool isDefault = focused || Default();
    // While the mouse button is held and the pointer slides off a focused button, it stays hot but
    // no longer pressed; sliding back makes it pressed again.
    const bool hot = FMouseIn || (focused && FMouseDown);
    const bool pressed = (FMouseDown && FMouseIn) || SpaceDown() || FDropDownMenuShown;
    const bool enabled = Enabled();
    TRect content;
    DrawButtonImage(c, aRect, content, Color(), enabled, isDefault, hot, pressed);
    const TColor ink = enabled ? Font().Color() : clGrayText;
    if (focused && DrawFocusedRect)
        DrawWTButtonFocusRect(c, content, ink);
    // The mark is placed from the right edge first, and then that edge moves in, so the image and
    // caption are laid out in what is left.
    if (FShowDropMark) {
        DrawDropTriangle(c,
                         Rect(content.Right - scaledPxPstv(l.DropMarkSpace), content.Top,
                              content.Right - scaledPxPstv(l.DropMarkRight), content.Bottom),
                         ink, scaledPxPstv(l.DropTriangleWidth));
        content.Right -= scaledPxPstv(l.DropMarkTake);
    }
    c.Brush().SetStyle(bsClear);
    content.Left += 1;
    content.Right -= 1;
    // A size of zero tells the layout there is no image to make room for.
    const TPoint img = FImages && FImageIndex >= 0 ? Point(FImages->Width(), FImages->Height()) : Point(0, 0);
    const UINT textFlags = FSingleLine ? DT_SINGLELINE : DT_WORDBREAK;
    TPoint glyph;
    TRect text;
    CalcButtonContentLayout(&c.Font(), content, img, Point(0, 0), Caption(), true, FLayout, scaledPxPstv(FMargin),
                            scaledPxPstv(FSpacing), glyph, text, textFlags, true);
    // A caption wider than the button is cut to its width here, and DT_END_ELLIPSIS then shortens
    // the text to fit.
    text.Left = std::max<Integer>(text.Left, 0);
    text.Right = std::min<Integer>(text.Right, Width());
    if (FImages && FImageIndex >= 0) {
        const Integer count = FImages->Count();
        // An index past the end of the list draws nothing, though the layout has still kept room
        // for an image. The second image is considered only when the first index is set.
        if (FImageIndex < count)
            FImages->Draw(c, glyph.X, glyph.Y, FImageIndex, enabled);
        if (FImageIndexOverload >= 0 && FImageIndexOverload < count)
            FImages->Draw(c, glyph.X, glyph.Y, FImageIndexOverload, enabled);
    }
    if (!Caption().isEmpty()) {
        c.Font().SetColor(ink);
        c.Brush().SetStyle(bsClear);
        // Drawn as measured: a "&" marks the accelerator (its letter underlined, "&&" a plain
        // "&"), as labels and menus show it.
        c.DrawText(Caption(), text, textFlags | DT_END_ELLIPSIS);
    }
}

// ---------------------------------------------------------------- TUrlLinkLabel

TUrlLinkLabel::TUrlLinkLabel(TComponent *aOwner) : TLabel(aOwner)
{
    // SetIsCorrectUrl restyles the label just when its flag changes, so the starting colour is set
    // here.
    Font().SetColor(WTButtonLooks().PlainLinkColor);
}

// Any text that isn't empty counts as a link here; whether it may be opened is left to OpenLink.
bool TUrlLinkLabel::CheckUrl(const QString &aUrl)
{
    return !aUrl.isEmpty();
}

void TUrlLinkLabel::SetUrl(const QString &aValue)
{
    if (aValue == FUrl)
        return;
    FUrl = aValue;
    // Going from one non-empty address to another leaves the flag as it was, so the looks stay and
    // only the target changes.
    SetIsCorrectUrl(CheckUrl(aValue));
}

void TUrlLinkLabel::SetIsCorrectUrl(bool aValue)
{
    if (aValue == FCorrectUrl)
        return;
    FCorrectUrl = aValue;
    const TWTButtonLooks &l = WTButtonLooks();
    Font().SetColor(aValue ? l.LinkColor : l.PlainLinkColor);
    Font().SetStyle(aValue ? TFontStyles(fsUnderline) : TFontStyles(0));
    SetCursor(aValue ? crHandPoint : crDefault);
    Invalidate();
}

void TUrlLinkLabel::Click()
{
    TLabel::Click();
    // Only through the link opener: it opens allowed schemes only.
    if (FCorrectUrl)
        OpenLink(FUrl);
}

// ---------------------------------------------------------------- TWTLikeFormCaptionCtrl

TWTLikeFormCaptionCtrl::TWTLikeFormCaptionCtrl(TComponent *aOwner) : TComponent(aOwner) {}

TWTLikeFormCaptionCtrl::~TWTLikeFormCaptionCtrl()
{
    Destroying();
    FLifetime.Close();
    // Each Unbind removes the entry it is given, so the list shrinks until the loop ends and every
    // control still bound has its own handlers back.
    while (!FList.empty())
        Unbind(FList.back()->Control);
}

bool TWTLikeFormCaptionCtrl::IsBound(const TControl *aControl) const
{
    return std::any_of(FList.begin(), FList.end(), [aControl](const auto &b) { return b->Control == aControl; });
}

// Makes the panel and everything inside it a drag area. Windowed children are entered recursively,
// while the others are just bound, since they have no controls of their own. Controls added later
// aren't covered until this is called again.
void TWTLikeFormCaptionCtrl::setPanelHeader(TControl *aPanel)
{
    if (!aPanel)
        return;
    Bind(aPanel);
    if (auto *w = dynamic_cast<TWinControl *>(aPanel)) {
        for (Integer i = 0; i < w->ControlCount(); ++i) {
            TControl *child = w->Controls(i);
            if (child->IsWindowed())
                setPanelHeader(child);
            else
                Bind(child);
        }
    }
}

// Hooks the three mouse events of a control. A control already bound is released first, so it has
// one entry in the list and its hooks don't pile up on each other.
void TWTLikeFormCaptionCtrl::Bind(TControl *aControl)
{
    if (IsBound(aControl))
        Unbind(aControl);
    auto bound = std::make_unique<TBound>();
    bound->Control = aControl;
    // The hooks ask the list whether the control is still bound, so leaving the list is what marks
    // a binding as over.
    const auto held = [this, aControl] { return IsBound(aControl); };
    bound->Down = InstallHookWhileHeld(held, aControl->OnMouseDown,
                                       TMouseEvent(FLifetime, this, &TWTLikeFormCaptionCtrl::CaptionMouseDown));
    bound->Move = InstallHookWhileHeld(held, aControl->OnMouseMove,
                                       TMouseMoveEvent(FLifetime, this, &TWTLikeFormCaptionCtrl::CaptionMouseMove));
    bound->Up = InstallHookWhileHeld(held, aControl->OnMouseUp,
                                     TMouseEvent(FLifetime, this, &TWTLikeFormCaptionCtrl::CaptionMouseUp));
    FList.push_back(std::move(bound));
    // Brings the control's removal to Notification, which drops the entry before its pointer goes
    // stale.
    aControl->FreeNotification(this);
}

void TWTLikeFormCaptionCtrl::Unbind(TControl *aControl)
{
    const auto it =
        std::find_if(FList.begin(), FList.end(), [aControl](const auto &b) { return b->Control == aControl; });
    if (it == FList.end())
        return;
    // A drag in progress on this control ends with the binding, as the move handler does nothing
    // without a pressed control.
    if (aControl == FMouseDownCmp)
        FMouseDownCmp = nullptr;
    // The control's own handlers come back while it is still bound.
    (*it)->Down.Reset();
    (*it)->Move.Reset();
    (*it)->Up.Reset();
    FList.erase(it);
    try {
        aControl->RemoveFreeNotification(this);
    } catch (...) {
        // The binding is gone either way.
    }
}

void TWTLikeFormCaptionCtrl::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    if (aComponent == FMouseDownCmp)
        FMouseDownCmp = nullptr;
    const auto it =
        std::find_if(FList.begin(), FList.end(), [aComponent](const auto &b) { return b->Control == aComponent; });
    if (it != FList.end()) {
        // Taken off the list first: the control is going, its slots are left alone.
        std::unique_ptr<TBound> gone = std::move(*it);
        // The entry leaves the list before gone is destroyed at the end of the block, so by then
        // IsBound answers false for this control.
        FList.erase(it);
    }
}

void TWTLikeFormCaptionCtrl::CaptionMouseDown(TComponent *aSender, TMouseButton aButton, TShiftState, Integer aX,
                                              Integer aY)
{
    if (aButton != mbLeft)
        return;
    // A left press starts a new gesture, so a cancelled click left over from an earlier drag must
    // not swallow this one.
    if (TGraphicControlManager *m = GraphicControlManager())
        m->setCancelOneClick(nullptr);
    FMouseDownCmp = nullptr;
    FForm = nullptr;
    auto *control = dynamic_cast<TControl *>(aSender);
    if (!control)
        return;
    TCustomForm *form = control->ParentForm();
    if (!form)
        return;
    FMouseDownCmp = control;
    FForm = form;
    // The press is kept in screen coordinates because the control moves along with the form, which
    // makes its own coordinates useless for measuring the way travelled.
    FMouseDownPt = control->ClientToScreen(Point(aX, aY));
    // Where the form's client area is on the screen: the place SetBounds gives a window
    // (its Left and Top may count the frame).
    FFormLeftTopCornerPt = form->ClientToScreen(Point(0, 0));
}

// Places the form by the whole distance from the press and not from the previous move, so rounding
// or lost events don't add up. With a press at 500,300, a form at 400,280 and the pointer now at
// 530,310, the form goes to 430,290.
void TWTLikeFormCaptionCtrl::CaptionMouseMove(TComponent *aSender, TShiftState, Integer aX, Integer aY)
{
    if (!FMouseDownCmp || aSender != FMouseDownCmp || !FForm)
        return;
    const TPoint now = FMouseDownCmp->ClientToScreen(Point(aX, aY));
    const Integer dx = now.X - FMouseDownPt.X;
    const Integer dy = now.Y - FMouseDownPt.Y;
    FForm->SetBounds(FFormLeftTopCornerPt.X + dx, FFormLeftTopCornerPt.Y + dy, FForm->Width(), FForm->Height());
    TGraphicControlManager *m = GraphicControlManager();
    const Integer threshold = WTButtonLooks().CaptionDragNoClick;
    // Going the threshold distance along either axis turns the press into a drag and its click is
    // to be dropped. The mark stays even if the pointer comes back, and a smaller shake of the
    // hand still counts as a click.
    if (m && m->CancelOneClickControl() != FMouseDownCmp && (std::abs(dx) >= threshold || std::abs(dy) >= threshold))
        m->setCancelOneClick(FMouseDownCmp);
}

// Ends the drag but leaves the cancelled click marked, so that a click arriving with this release
// can still be recognised; the next left press on a bound control clears it.
void TWTLikeFormCaptionCtrl::CaptionMouseUp(TComponent *, TMouseButton aButton, TShiftState, Integer, Integer)
{
    if (aButton == mbLeft) {
        FMouseDownCmp = nullptr;
        FForm = nullptr;
    }
}
