/*
 * Shows a caption, an image and a drop mark in a bordered panel, and turns left clicks into a
 * drop-down menu. The bits in FDropMarkStates drive the mark: the mouse handlers, the linked menu
 * and its closing change them through SetDropMarkStates, which decides whether to repaint. A
 * release on the mark and a click elsewhere, perhaps delayed by the click timer, both end in
 * DoLeftMouseUp; DropDownMenuClosed later undoes what that set. The content width is cached until
 * ForgetAdjustedWidth. Margin and indent are kept in 96-dpi pixels and scaled by Px at each use.
 */
#include "SDK/Controls/ImageBrdPanel.h"

#include "SDK/Controls/ButtonLinks.h"
#include "SDK/Controls/GraphicControlManager.h"
#include "SDK/Log.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Screen.h"

#include <QGuiApplication>
#include <QStyleHints>

// The text margin and indent are copied unscaled, but the height goes through Px at once because
// SetHeight takes device pixels. The manager acquired at the end is released in the destructor, so
// the two calls must stay paired.
TImageBrdPanel::TImageBrdPanel(TComponent *aOwner)
    : TBrdPanel(aOwner), FTextMargin(ImageBrdPanelLooks().TextMargin), FIndent(ImageBrdPanelLooks().Indent)
{
    const TImageBrdPanelLooks &looks = ImageBrdPanelLooks();
    SetHeight(Px(looks.Height));
    SetBorderSides(kAllSides);
    SetFrameColor(looks.FrameColor);
    Alignment = taLeftJustify;
    SetColor(clWindow);
    SetBevelOuter(bvNone);
    SetBevelInner(bvNone);
    SetBorderWidth(0);
    AcquireGraphicControlManager();
}

TImageBrdPanel::~TImageBrdPanel()
{
    // Comes first so that csDestroying is set for the rest of the teardown. The menu and the image
    // list are not freed here, only unlinked, as they can outlive the panel.
    Destroying();
    FLifetime.Close();
    StopClickTimer();
    if (FDropDownMenu) {
        // The event is built from the same lifetime, object and method as the one SetDropDownMenu
        // registers, so that the two match.
        FDropDownMenu->ClosedObservers.Remove(TNotifyEvent(FLifetime, this, &TImageBrdPanel::DropDownMenuClosed));
        FDropDownMenu->RemoveFreeNotification(this);
    }
    if (FImageList)
        FImageList->RemoveFreeNotification(this);
    ReleaseGraphicControlManager(this);
}

Integer TImageBrdPanel::Px(Integer aValue) const
{
    return Scaler()->px(aValue);
}

void TImageBrdPanel::WndProc(TMessage &aMessage)
{
    try {
        switch (aMessage.Msg) {
        case WM_TIMER:
            if (aMessage.WParam == IMAGE_BRD_PANEL_CLICK_TIMER) {
                // A window timer repeats until it is killed, so it is stopped before the menu
                // opens; otherwise it could fire again while the menu is up.
                StopClickTimer();
                OpenDropDownFromClick();
                return;
            }
            break;
        case WM_CONTEXTMENU:
            // dmsPopupMenu is set only while the base class handles the message. It is cleared on
            // the throwing path too, because the outer handler swallows a std::exception and the
            // panel lives on.
            AddStates(dmsPopupMenu);
            try {
                TBrdPanel::WndProc(aMessage);
            } catch (...) {
                RemoveStates(dmsPopupMenu);
                throw;
            }
            RemoveStates(dmsPopupMenu);
            return;
        case WM_LBUTTONDOWN:
            // A plain press begins a new click. The second press of a double click arrives as
            // WM_LBUTTONDBLCLK instead, so the flag set by DblClick lasts until Click reads it,
            // and a leftover flag is dropped here.
            FDoubleClickPress = false;
            break;
        default:
            break;
        }
        TBrdPanel::WndProc(aMessage);
        // Done after the base class has handled the change, so a width measured while it did so is
        // dropped as well.
        if (aMessage.Msg == CM_TEXTCHANGED || aMessage.Msg == CM_FONTCHANGED)
            ForgetAdjustedWidth();
    } catch (const std::exception &) {
        LogException(QStringLiteral("TImageBrdPanel.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

void TImageBrdPanel::Notification(TComponent *aComponent, TOperation aOperation)
{
    TBrdPanel::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    // The object is going away, so the pointer is only cleared. Without this, painting and
    // measuring would follow a dangling pointer.
    if (aComponent == FImageList) {
        FImageList = nullptr;
        ForgetAdjustedWidth();
    }
    if (aComponent == FDropDownMenu) {
        FDropDownMenu = nullptr;
        if (!(ComponentState() & csDestroying))
            RemoveStates(dmsVisible | dmsDropDownMenuShown);
    }
}

void TImageBrdPanel::SetImageList(TCustomImageList *aValue)
{
    if (LinkScaledImages(this, FImageList, aValue, Scaler()->getCurrentDPI()))
        ForgetAdjustedWidth();
    Invalidate();
}

void TImageBrdPanel::SetImageIndex(Integer aValue)
{
    if (aValue == FImageIndex)
        return;
    FImageIndex = aValue;
    ForgetAdjustedWidth();
    Invalidate();
}

void TImageBrdPanel::SetIndent(Integer aValue)
{
    if (aValue == FIndent)
        return;
    FIndent = aValue;
    ForgetAdjustedWidth();
    Invalidate();
}

void TImageBrdPanel::SetTextMargin(Integer aValue)
{
    if (aValue == FTextMargin)
        return;
    FTextMargin = aValue;
    ForgetAdjustedWidth();
    Invalidate();
}

void TImageBrdPanel::SetDropDownKind(TDropDownKind aValue)
{
    if (aValue == FDropDownKind)
        return;
    FDropDownKind = aValue;
    ForgetAdjustedWidth();
    Invalidate();
}

void TImageBrdPanel::SetDropDownMenu(TPopupMenu *aValue)
{
    if (!LinkDropDownMenu(this, FDropDownMenu, aValue, TNotifyEvent(FLifetime, this, &TImageBrdPanel::DropDownMenuClosed)))
        return;
    // The mark is visible while a menu is linked. During destruction the states are left alone,
    // since changing them could ask for a repaint.
    if (ComponentState() & csDestroying)
        return;
    if (FDropDownMenu)
        AddStates(dmsVisible);
    else
        RemoveStates(dmsVisible);
}

void TImageBrdPanel::DoDPIChanged()
{
    TBrdPanel::DoDPIChanged();
    if (auto *stretch = dynamic_cast<TImageListExStretch *>(FImageList)) {
        // A scaled copy is traced back to its source, so the new size is made from the original: a
        // 16-pixel image shown at 20 for 125 % goes from 16 to 24 for 150 %, not from the 20-pixel
        // copy.
        TCustomImageList *source = stretch;
        if (auto *scaled = dynamic_cast<TImageListExScaled *>(stretch))
            source = scaled->sourceImages();
        LinkScaledImages(this, FImageList, source, Scaler()->getCurrentDPI());
    }
    ForgetAdjustedWidth();
}

bool TImageBrdPanel::HasValidImage() const
{
    // Checked at each use rather than when the index is set, so an index may be set before its
    // list, and a list that shrinks just stops showing the image.
    return FImageList && FImageIndex >= 0 && FImageIndex < FImageList->Count();
}

Integer TImageBrdPanel::DropMarkWidth() const
{
    const TImageBrdPanelLooks &looks = ImageBrdPanelLooks();
    return Px(FDropDownKind == ddkRight ? looks.MarkWidthRight : looks.MarkWidthBottom);
}

TRect TImageBrdPanel::DropMarkRect() const
{
    TRect r = ClientRect();
    r.Left = r.Right - DropMarkWidth();
    return r;
}

void TImageBrdPanel::AdjustTextRect(TRect &aRect, UINT &aFlags)
{
    // The incoming rectangle and flags are replaced, not adjusted. At 96 dpi with a client width
    // of 200, margin 4, indent 2, a 16-pixel image and a 14-pixel mark, the text runs from 4 + 2 +
    // 16 = 22 to 200 - 4 - 14 = 182.
    aRect = ClientRect();
    aRect.Left += Px(FTextMargin);
    aRect.Right -= Px(FTextMargin);
    if (HasValidImage())
        aRect.Left += Px(FIndent) + FImageList->Width();
    if (FDropMarkStates & dmsVisible)
        aRect.Right -= DropMarkWidth();
    aFlags = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
    aFlags |= Alignment == taCenter ? DT_CENTER : Alignment == taRightJustify ? DT_RIGHT : DT_LEFT;
}

Integer TImageBrdPanel::GetMinWidth()
{
    // The width of everything but the text; the indent counts even without an image. With margin
    // 4, both side borders, a 14-pixel mark, a 16-pixel image and indent 2 at 96 dpi it is 9 + 2 +
    // 14 + 16 + 2 = 43.
    Integer w = 0;
    if (!Caption().isEmpty())
        w += Px(2 * FTextMargin) + 1;
    if (HasSide(BorderSides(), sdLeft))
        ++w;
    if (HasSide(BorderSides(), sdRight))
        ++w;
    if (FDropMarkStates & dmsVisible)
        w += DropMarkWidth();
    if (HasValidImage())
        w += FImageList->Width();
    return w + Px(FIndent);
}

Integer TImageBrdPanel::GetAdjustedWidth()
{
    if (FAdjustedWidthDetected)
        return FAdjustedWidth;
    Integer textWidth = 0;
    if (!Caption().isEmpty()) {
        // The text is measured on a scratch bitmap with the panel's font, not on the panel's own
        // canvas. The result plus GetMinWidth stays cached until ForgetAdjustedWidth clears the
        // flag.
        TBitmap scratch(1, 1);
        TCanvas &c = scratch.Canvas();
        c.Font().Assign(Font());
        textWidth = c.TextWidth(Caption());
    }
    FAdjustedWidth = textWidth + GetMinWidth();
    FAdjustedWidthDetected = true;
    return FAdjustedWidth;
}

Integer TImageBrdPanel::GetMaxWidth()
{
    return GetAdjustedWidth();
}

void TImageBrdPanel::RunUpdateEvent()
{
    if (OnUpdateEvent)
        OnUpdateEvent(this);
}

THitTestEP TImageBrdPanel::GetHitTestAt(Integer aX, Integer aY)
{
    // Takes screen coordinates. The mark is tested before the image, so it wins where a narrow
    // panel makes them overlap; what is neither counts as caption.
    const TPoint p = ScreenToClient(Point(aX, aY));
    if (!ClientRect().Contains(p))
        return htepNoWhere;
    if ((FDropMarkStates & dmsVisible) && DropMarkRect().Contains(p))
        return htepDropMark;
    if (HasValidImage() && p.X <= Px(FIndent) + FImageList->Width())
        return htepImage;
    return htepCaption;
}

void TImageBrdPanel::SetDropMarkStates(TDropMarkStates aValue)
{
    if (aValue == FDropMarkStates)
        return;
    const TDropMarkStates old = FDropMarkStates;
    FDropMarkStates = aValue;
    // Only the visible bit affects the width. The other bits may change while the mark is hidden,
    // and then nothing is repainted; testing old and new together also repaints when the mark has
    // just disappeared.
    if ((old ^ aValue) & dmsVisible)
        ForgetAdjustedWidth();
    if (((old | aValue) & dmsVisible) && HandleAllocated())
        Invalidate();
}

void TImageBrdPanel::UpdateMouseIn()
{
    if (!(FDropMarkStates & dmsVisible))
        return;
    // Asks for the real cursor position instead of relying on a mouse message, since the pointer
    // may have moved elsewhere while a menu was open.
    const TPoint p = ScreenToClient(Screen().CursorPos());
    const bool in = Showing() && ClientRect().Contains(p) && DropMarkRect().Contains(p);
    if (in)
        AddStates(dmsMouseIn);
    else
        RemoveStates(dmsMouseIn);
}

void TImageBrdPanel::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    if (DropMarkRect().Contains(Point(aX, aY)))
        AddStates(dmsMouseIn | dmsPressed);
    else
        RemoveStates(dmsMouseIn | dmsPressed);
    TBrdPanel::MouseDown(aButton, aShift, aX, aY);
}

void TImageBrdPanel::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    TBrdPanel::MouseMove(aShift, aX, aY);
    if (DropMarkRect().Contains(Point(aX, aY)))
        AddStates(dmsMouseIn);
    else
        RemoveStates(dmsMouseIn);
}

void TImageBrdPanel::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TBrdPanel::MouseUp(aButton, aShift, aX, aY);
    if (aButton == mbLeft)
        DoLeftMouseUp(aX, aY);
}

void TImageBrdPanel::DoLeftMouseUp(Integer aX, Integer aY)
{
    if (!(FDropMarkStates & dmsVisible))
        return;
    if (!DropMarkRect().Contains(Point(aX, aY))) {
        RemoveStates(dmsMouseIn | dmsPressed);
        return;
    }
    // The press must have begun on the mark: a button pressed elsewhere and released here opens
    // nothing.
    if (!(FDropMarkStates & dmsPressed))
        return;
    StopClickTimer();
    if (TPopupMenu *menu = GetDropDownMenu()) {
        AddStates(dmsMouseIn | dmsPressed | dmsDropDownMenuShown);
        // The menu's own alignment is kept for DropDownMenuClosed to restore. With paRight and the
        // mark's bottom right corner as the anchor, the menu hangs under the mark with its right
        // edge in line.
        FSavedAlignment = menu->Alignment;
        menu->Alignment = paRight;
        menu->PopupComponent = this;
        const TRect mark = DropMarkRect();
        const TPoint at = ClientToScreen(Point(mark.Right, mark.Bottom));
        try {
            menu->Popup(at.X, at.Y);
        } catch (const std::exception &) {
            LogException(QStringLiteral("TImageBrdPanel.MouseUp"), std::current_exception());
        }
        // A menu with nothing to show (or one that failed) is over already.
        if (FDropDownMenu == menu && !menu->Tracking())
            DropDownMenuClosed(menu);
    }
    // While the menu is still open, dmsDropDownMenuShown keeps the mark drawn as pressed. Clearing
    // dmsPressed also makes a MouseUp that follows for the same press stop at the check above.
    RemoveStates(dmsPressed);
    UpdateMouseIn();
}

void TImageBrdPanel::DropDownMenuClosed(TComponent *aMenu)
{
    // Makes a second call for the same opening harmless, as both the menu's observer and
    // DoLeftMouseUp can report the end.
    if (!(FDropMarkStates & dmsDropDownMenuShown))
        return;
    // The saved alignment belongs to the menu that was opened, so it is not written to one linked
    // since.
    if (FDropDownMenu && FDropDownMenu == aMenu)
        FDropDownMenu->Alignment = FSavedAlignment;
    RemoveStates(dmsDropDownMenuShown);
    if (!(ComponentState() & csDestroying))
        UpdateMouseIn();
}

void TImageBrdPanel::Click()
{
    if (FDoubleClickPress) {
        // The release of a double click's second press is not a click of its own.
        FDoubleClickPress = false;
        return;
    }
    StopClickTimer();
    TBrdPanel::Click();
    if (!AutoPopupByLeftMouseButton || (ComponentState() & csDestroying))
        return;
    // Without a double-click handler there is nothing to wait for, and the menu opens at once.
    if (OnDblClick)
        StartClickTimer();
    else
        OpenDropDownFromClick();
}

void TImageBrdPanel::DblClick()
{
    FDoubleClickPress = true;
    StopClickTimer();
    TBrdPanel::DblClick();
}

void TImageBrdPanel::OpenDropDownFromClick()
{
    // A press on the mark itself opened the menu already.
    if (!AutoPopupByLeftMouseButton || !(FDropMarkStates & dmsVisible) || (FDropMarkStates & dmsDropDownMenuShown))
        return;
    // Imitates a press and release at the centre of the mark, since DoLeftMouseUp demands both the
    // pressed state and a point inside. A mark from 180 to 196 gives x = 188.
    AddStates(dmsPressed);
    const TRect mark = DropMarkRect();
    DoLeftMouseUp((mark.Left + mark.Right) / 2, (mark.Top + mark.Bottom) / 2);
}

void TImageBrdPanel::StartClickTimer()
{
    if (FDropMarkStates & dmsDropDownMenuShown)
        return;
    Integer ms = DoubleClickTimeMs;
    if (ms <= 0) {
        // 500 ms is the fallback when no QGuiApplication exists to supply the desktop's interval.
        ms = 500;
        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            ms = app->styleHints()->mouseDoubleClickInterval();
    }
    FClickTimerActive = SetTimer(Handle(), IMAGE_BRD_PANEL_CLICK_TIMER, static_cast<UINT>(ms)) != 0;
}

void TImageBrdPanel::StopClickTimer()
{
    // Handle() is used only when a timer is really running, so calling this without one does
    // nothing, in the destructor too.
    if (!FClickTimerActive)
        return;
    FClickTimerActive = false;
    KillTimer(Handle(), IMAGE_BRD_PANEL_CLICK_TIMER);
}

void TImageBrdPanel::MouseEnter()
{
    TBrdPanel::MouseEnter();
    UpdateMouseIn();
    if (TGraphicControlManager *m = GraphicControlManager())
        m->MouseEnterCtrl(this);
}

void TImageBrdPanel::MouseLeave()
{
    TBrdPanel::MouseLeave();
    if (FDropMarkStates & dmsVisible)
        RemoveStates(dmsMouseIn);
    if (TGraphicControlManager *m = GraphicControlManager())
        m->MouseLeaveCtrl(this);
}

void TImageBrdPanel::Paint()
{
    // The base class paints first; the image and the mark go on top of its result.
    TBrdPanel::Paint();
    TCanvas &c = Canvas();
    const TRect client = ClientRect();
    if (HasValidImage()) {
        const Integer y = (client.Top + client.Bottom - FImageList->Height()) / 2;
        FImageList->Draw(c, client.Left + Px(FIndent), y, FImageIndex, Enabled());
    }
    if (FDropMarkStates & dmsVisible)
        DrawDropMark(c);
}

void TImageBrdPanel::DrawDropMark(TCanvas &aCanvas)
{
    const TImageBrdPanelLooks &looks = ImageBrdPanelLooks();
    const TRect r = DropMarkRect();
    TColor back, glyph;
    const bool hot = FDropMarkStates & dmsMouseIn;
    // A held button looks pressed only while the pointer is on the mark, but an open menu keeps
    // that look wherever the pointer is.
    if ((hot && (FDropMarkStates & dmsPressed)) || (FDropMarkStates & dmsDropDownMenuShown)) {
        back = looks.PressedBack;
        glyph = looks.PressedGlyph;
    } else if (hot) {
        back = looks.HotBack;
        glyph = looks.HotGlyph;
    } else {
        back = Color();
        glyph = looks.RestGlyph;
    }
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(back);
    aCanvas.FillRect(r);
    aCanvas.Pen().SetStyle(psSolid);
    aCanvas.Pen().SetWidth(1);
    aCanvas.Pen().SetColor(glyph);
    aCanvas.Brush().SetColor(glyph);
    const Integer cx = (r.Left + r.Right) / 2;
    const Integer cy = (r.Top + r.Bottom) / 2;
    if (FDropDownKind == ddkBottom) {
        const Integer a = Px(looks.ChevronHalfWidth);
        const Integer b = Px(looks.ChevronThickness);
        const auto chevron = [&](Integer x, Integer y) {
            // A V pointing down, b pixels thick measured vertically. With a = 3 and b = 2 its
            // outer tip lies 2 below y, its inner corner at y, and its arms start 3 above.
            aCanvas.Polygon({Point(x - a, y - a), Point(x - a, y - a + b), Point(x, y + b), Point(x + a, y - a + b),
                             Point(x + a, y - a), Point(x, y)});
        };
        const Integer y1 = cy - looks.ChevronRaise;
        chevron(cx, y1);
        chevron(cx, y1 + Px(looks.ChevronGap));
    } else {
        // Offsets -2 and -1 put two strokes side by side as one thick chevron pointing right; 2
        // and 3 repeat it four pixels further on.
        for (Integer i : {-2, -1, 2, 3})
            aCanvas.Polyline({Point(cx + i - 1, cy - 3), Point(cx + i + 1, cy - 1), Point(cx + i - 2, cy + 2)});
        // One pixel below halfway from the centre to the bottom: cy = 10 and Bottom = 20 give 16.
        const Integer dotsY = (cy + r.Bottom) / 2 + 1;
        for (Integer x : {cx - 3, cx, cx + 3})
            aCanvas.SetPixel(x, dotsY, ColorToRGB(glyph));
    }
}
