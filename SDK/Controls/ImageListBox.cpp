/*
 * Provides an owner-drawn list box with an image per item, tinted rows, separator lines and
 * reordering by drag, a memo that reports losing the focus, and helpers for colours, hints and
 * mouse handlers. The list box asks OnGetImageIndex for each image as it draws, so it stores no
 * indexes itself. A drag lives in FDragMovingIndex: MouseDown sets it, MouseMove moves the item
 * and the index together, and MouseUp or DblClick ends it.
 */
#include "SDK/Controls/ImageListBox.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ProgressViews.h"
#include "SDK/Log.h"
#include "SDK/Scaled.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------- TImageListBox

TImageListBox::TImageListBox(TComponent *aOwner) : TListBox(aOwner)
{
    // Owner drawing is what makes the list call DrawItem; the fixed variant gives the rows one
    // common height.
    SetStyle(lbOwnerDrawFixed);
}

TImageListBox::~TImageListBox()
{
    Destroying();
    // Goes through the setter so that the free notification is withdrawn; the list itself is not
    // freed.
    SetImageList(nullptr);
}

void TImageListBox::SetImageList(TCustomImageList *aValue)
{
    if (aValue == FImageList)
        return;
    // The list box does not own the image list. It asks to be told when the list is freed, and
    // gives up that request on the old list before the pointer changes.
    if (FImageList)
        FImageList->RemoveFreeNotification(this);
    FImageList = aValue;
    if (FImageList)
        FImageList->FreeNotification(this);
    Invalidate();
}

void TImageListBox::Notification(TComponent *aComponent, TOperation aOperation)
{
    TListBox::Notification(aComponent, aOperation);
    if (aOperation == opRemove && aComponent == FImageList) {
        FImageList = nullptr;
        Invalidate();
    }
}

void TImageListBox::SetAllowDragMoving(bool aValue)
{
    FAllowDragMoving = aValue;
    if (!aValue)
        CancelDragMoving();
}

void TImageListBox::SetAllowOddColor(bool aValue)
{
    if (aValue == FAllowOddColor)
        return;
    FAllowOddColor = aValue;
    Invalidate();
}

Integer TImageListBox::GetItemImageIndex(Integer aIndex)
{
    // -1 means no image and is what comes back without a handler or for an index out of range. The
    // handler is given the item's object, not its position.
    Integer index = -1;
    if (OnGetImageIndex && aIndex >= 0 && aIndex < Items().Count())
        OnGetImageIndex(this, Items().Objects(aIndex), index);
    return index;
}

bool TImageListBox::DeleteFocused()
{
    const Integer index = ItemIndex();
    if (index < 0)
        return false;
    try {
        Items().Delete(index);
        // The selection stays at the same position, on the item that followed, or steps back at
        // the end: of five items, deleting index 1 selects 1 again, deleting index 4 selects 3. An
        // emptied list gets no selection.
        if (Items().Count() > 0)
            SetItemIndex(std::min(index, Items().Count() - 1));
        return true;
    } catch (...) {
        LogException(QStringLiteral("TImageListBox.DeleteFocused "), std::current_exception(), this);
        return false;
    }
}

void TImageListBox::WndProc(TMessage &aMessage)
{
    // Raised before the base class scrolls, so the handler still finds the list at its old
    // position.
    if ((aMessage.Msg == WM_VSCROLL || aMessage.Msg == WM_MOUSEWHEEL) && OnBeforeVScroll)
        OnBeforeVScroll(this);
    TListBox::WndProc(aMessage);
}

void TImageListBox::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    TListBox::ChangeScale(aM, aD, aIsDpiChange);
    // A stretchable list is swapped for its copy at the new scale.
    if (aM != aD)
        if (auto *stretch = dynamic_cast<TImageListExStretch *>(FImageList))
            SetImageList(stretch->getScaledOf(aM, aD));
}

void TImageListBox::DrawItem(Integer aIndex, const TRect &aRect, TOwnerDrawState aState)
{
    TCanvas &c = Canvas();
    const Integer imageWidth = FImageList ? FImageList->Width() : ScaleFrom96(CurrentPPI(), kImageListBoxLooks.DefaultImageWidth);
    const Integer gap = ScaleFrom96(CurrentPPI(), kImageListBoxLooks.ImageGap);
    if (!(aState & odSelected)) {
        if (FAllowOddColor)
            c.Brush().SetColor(aIndex % 2 == 0 ? kImageListBoxLooks.EvenRowColor : FColor);
    } else if (!(aState & odFocused) && FBtnBgColorIfNotFocused) {
        c.Brush().SetColor(kImageListBoxLooks.UnfocusedSelectionColor);
        c.Font().SetColor(FFont.Color());
    }
    // Fills the whole row before the text rectangle is narrowed, so the background also lies
    // behind the image. With a row starting at 0, a gap of 2 and a 16-pixel image, the image is
    // drawn at 2 and the text area starts at 18.
    c.FillRect(aRect);
    const Integer image = GetItemImageIndex(aIndex);
    const bool hasImage = FImageList && image >= 0 && image < FImageList->Count();
    TRect textRect = aRect;
    if (hasImage)
        textRect.Left = aRect.Left + gap + imageWidth;
    TListBox::DrawItem(aIndex, textRect, aState);
    if (hasImage)
        FImageList->Draw(c, aRect.Left + gap, (aRect.Top + aRect.Bottom - imageWidth) / 2, image, true);
    // The last row gets no line. Rows are matched by their item's object and not by index, so a
    // line stays with its item when a drag moves it.
    if (aIndex < Items().Count() - 1) {
        void *object = Items().Objects(aIndex);
        if (std::find(FUnderLineList.begin(), FUnderLineList.end(), object) != FUnderLineList.end()) {
            c.Brush().SetStyle(bsSolid);
            c.Brush().SetColor(kImageListBoxLooks.UnderlineColor);
            c.FillRect(Rect(aRect.Left, aRect.Bottom - 1, aRect.Right, aRect.Bottom));
        }
    }
}

void TImageListBox::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    FDragMovingIndex = ItemAtPos(Point(aX, aY), true);
    TListBox::MouseDown(aButton, aShift, aX, aY);
}

void TImageListBox::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    if ((aShift & ssLeft) && FDragMovingIndex >= 0) {
        const Integer to = ItemAtPos(Point(aX, aY), true);
        if (to >= 0 && to != FDragMovingIndex) {
            // FAllowDragMoving is only the starting answer; the handler receives it and what it
            // leaves there decides.
            bool allow = FAllowDragMoving;
            if (OnNotifyMoveIndex)
                OnNotifyMoveIndex(this, FDragMovingIndex, to, allow);
            // The handler may have ended the drag or changed the items.
            if (allow && FDragMovingIndex >= 0 && FDragMovingIndex < Items().Count() && to < Items().Count()) {
                Items().Move(FDragMovingIndex, to);
                // The index follows the item, so dragging from row 2 across 3 to 4 makes two
                // moves, 2 to 3 and then 3 to 4.
                FDragMovingIndex = to;
                SetItemIndex(to);
            }
        }
    }
    TListBox::MouseMove(aShift, aX, aY);
}

void TImageListBox::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    CancelDragMoving();
    TListBox::MouseUp(aButton, aShift, aX, aY);
}

void TImageListBox::DblClick()
{
    // The drag ends before the base class raises the event, so mouse moves arriving while a
    // handler runs reorder nothing.
    CancelDragMoving();
    TListBox::DblClick();
}

// ---------------------------------------------------------------- TMemoKillFocus

void TMemoKillFocus::WndProc(TMessage &aMessage)
{
    // The memo deals with losing the focus first; the handler runs after that.
    TMemo::WndProc(aMessage);
    if (aMessage.Msg == WM_KILLFOCUS && OnKillFocus)
        OnKillFocus(this);
}

// ---------------------------------------------------------------- routines

TColor BlendColors(TColor aColor1, TColor aColor2, Integer aPercent)
{
    // At or beyond either end the colour comes back exactly as passed, without ColorToRGB, so a
    // system colour stays one. Values in between are plain RGB.
    if (aPercent <= 0)
        return aColor1;
    if (aPercent >= 100)
        return aColor2;
    const TColor c1 = ColorToRGB(aColor1);
    const TColor c2 = ColorToRGB(aColor2);
    // The step per percent is held as a double, as the drawings were made with it: 50 %
    // of the way from 0 to 255 comes to just under 127.5 and so to 127.
    auto channel = [aPercent](int a, int b) {
        // The step is negative when the channel falls: from 200 to 100 at 25 % it is -1.0, giving
        // 200 - 25 = 175.
        const double d = (b - a) / 100.0;
        return a + static_cast<int>(std::nearbyint(aPercent * d));
    };
    return RGBColor(channel(GetRValue(c1), GetRValue(c2)), channel(GetGValue(c1), GetGValue(c2)),
                    channel(GetBValue(c1), GetBValue(c2)));
}

void FillGradientRect(TCanvas &aCanvas, const TRect &aRect, TColor aColorFrom, TColor aColorTo, Integer aDirection)
{
    DrawGradientLines(aCanvas, aRect.Left, aRect.Top, aRect.Width(), aRect.Height(), aColorFrom, aColorTo, aDirection);
}

void GetEffectiveHint(TControl *aControl, const QString &aDefault, QString &aHint)
{
    aHint = aDefault;
    // Climbs to the nearest control that does not take ShowHint from its parent, and that one
    // decides: its own Hint, even an empty one, if it shows hints, otherwise the default. The
    // default also stands when no such control is found.
    for (TControl *c = aControl; c; c = c->Parent()) {
        if (c->ParentShowHint)
            continue;
        if (c->ShowHint)
            aHint = c->Hint;
        return;
    }
}

void SetOnMouseMoveForTree(TControl *aControl, const TMouseMoveEvent &aHandler)
{
    if (!aControl)
        return;
    // Children are handled before the control itself, at any depth. A control that already has a
    // handler keeps it, but its children are still visited; controls added to the tree later are
    // not covered.
    if (auto *w = dynamic_cast<TWinControl *>(aControl))
        for (Integer i = 0; i < w->ControlCount(); ++i)
            SetOnMouseMoveForTree(w->Controls(i), aHandler);
    if (!aControl->OnMouseMove)
        aControl->OnMouseMove = aHandler;
}
