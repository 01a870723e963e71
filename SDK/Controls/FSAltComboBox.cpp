/*
 * Builds a combo box on the platform one, with a flat frame, a placeholder and item images. The
 * setters store a value and repaint only when it changed; Paint reads the stored values after the
 * platform has painted. Setting an image list turns on owner drawing, and DrawItem then lays out
 * each row, taking the start of the text from ItemTextLeft as Paint does. The list is not owned: a
 * free notification clears the pointer, and a density change can replace the list by a scaled one.
 */
#include "SDK/Controls/FSAltComboBox.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Log.h"
#include "SDK/Scaled.h"
#include "platform/Messages.h"
#include "platform/SysUtils.h"
#include "platform/ui/ImgList.h"

TFSAltComboBox::TFSAltComboBox(TComponent *aOwner) : TComboBox(aOwner) {}

TFSAltComboBox::~TFSAltComboBox()
{
    Destroying();
    // Withdraws the free notification; a list that outlives the box would otherwise still refer to
    // it.
    SetImageList(nullptr);
}

void TFSAltComboBox::WndProc(TMessage &aMessage)
{
    try {
        TComboBox::WndProc(aMessage);
        // The flag is tested after the platform has handled the key, as a key handler may have
        // begun to destroy the box.
        if ((aMessage.Msg == WM_KEYDOWN || aMessage.Msg == WM_SYSKEYDOWN) && !(ComponentState() & csDestroying))
            ShowFocusCuesForKey(this, static_cast<Word>(aMessage.WParam));
    } catch (const Exception &) {
        LogException(QStringLiteral("TFSAltComboBox.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

void TFSAltComboBox::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    // A change to the density already in force is dropped, so that sizes are not scaled twice.
    if (aIsDpiChange && aM == CurrentPPI())
        return;
    TComboBox::ChangeScale(aM, aD, aIsDpiChange);
    if (!aIsDpiChange || aM == aD)
        return;
    // A stretchable list is swapped for its copy at the new density (from the list it was
    // made of, so that copies are never made of copies).
    if (auto *stretch = dynamic_cast<TImageListExStretch *>(FImageList)) {
        TImageListExStretch *source = stretch;
        // Going from 96 to 144 to 192 dpi, the last copy is again made from the 96-dpi list and
        // not from the 144-dpi one.
        if (auto *copy = dynamic_cast<TImageListExScaled *>(stretch))
            source = copy->sourceImages();
        SetImageList(source->getScaledBy(aM));
    }
    // Rows only grow here, so that the new images fit; a larger item height stays.
    if (FImageList && ItemHeight() < FImageList->Height())
        SetItemHeight(FImageList->Height());
}

void TFSAltComboBox::SetBorderHighlightType(TBorderHighlightType aValue)
{
    if (aValue == FBorderHighlightType)
        return;
    FBorderHighlightType = aValue;
    Invalidate();
}

void TFSAltComboBox::SetBorderHighlightColor(TColor aValue)
{
    if (aValue == FBorderHighlightColor)
        return;
    FBorderHighlightColor = aValue;
    Invalidate();
}

void TFSAltComboBox::SetEmptyValue(const QString &aValue)
{
    if (aValue == FEmptyValue)
        return;
    FEmptyValue = aValue;
    Invalidate();
}

void TFSAltComboBox::SetEmptyColor(TColor aValue)
{
    if (aValue == FEmptyColor)
        return;
    FEmptyColor = aValue;
    Invalidate();
}

void TFSAltComboBox::SetImageList(TCustomImageList *aValue)
{
    if (aValue == FImageList)
        return;
    if (FImageList)
        FImageList->RemoveFreeNotification(this);
    FImageList = aValue;
    if (FImageList && !(ComponentState() & csDestroying)) {
        // Passing null later does not undo the style; DrawItem then leaves the rows to the
        // platform.
        FImageList->FreeNotification(this);
        SetStyle(csOwnerDrawFixed);
    }
    Invalidate();
}

void TFSAltComboBox::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComboBox::Notification(aComponent, aOperation);
    // The list is already being freed, so the pointer is just cleared, without going through
    // SetImageList.
    if (aOperation == opRemove && aComponent == FImageList) {
        FImageList = nullptr;
        Invalidate();
    }
}

Integer TFSAltComboBox::ItemTextLeft(Integer aRowLeft) const
{
    if (!FImageList || OnDrawItem)
        return aRowLeft + MulDiv(ComboLooks().TextInset, CurrentPPI(), 96);
    // One gap lies on each side of the image: at 96 dpi, a gap of 2 and images 16 wide put the
    // text 20 pixels into the row.
    const Integer gap = ScaleFrom96(CurrentPPI(), FSEditLooks().ImageGap);
    return aRowLeft + 2 * gap + FImageList->Width();
}

void TFSAltComboBox::DrawItem(Integer aIndex, const TRect &aRect, TOwnerDrawState aState)
{
    if (OnDrawItem || !FImageList) {
        TComboBox::DrawItem(aIndex, aRect, aState);
        return;
    }
    TCanvas &c = Canvas();
    const Integer gap = ScaleFrom96(CurrentPPI(), FSEditLooks().ImageGap);
    c.Brush().SetStyle(bsSolid);
    c.FillRect(aRect);
    // An index outside the list, such as -1 for no selection, gets only the cleared background.
    if (aIndex < 0 || aIndex >= Items().Count())
        return;
    // Stays -1 without a handler, which draws no image, just as 0 does.
    Integer image = -1;
    if (OnGetImageIndex)
        OnGetImageIndex(this, Items().Objects(aIndex), aIndex, image);
    // Index 0 is "no image": nothing is drawn, but the text keeps the image's indent so
    // that the items stay in one column.
    if (image > 0 && image < FImageList->Count())
        FImageList->Draw(c, aRect.Left + gap, aRect.Top + (aRect.Height() - FImageList->Height()) / 2, image, Enabled());
    TRect text = aRect;
    text.Left = ItemTextLeft(aRect.Left);
    c.Brush().SetStyle(bsClear);
    c.DrawText(Items().Strings(aIndex), text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    c.Brush().SetStyle(bsSolid);
}

bool TFSAltComboBox::EmptyValueShown() const
{
    return Style() == csDropDownList && ItemIndex() == -1 && !FEmptyValue.isEmpty();
}

TRect TFSAltComboBox::EmptyValueRect() const
{
    const TFSEditLooks &l = FSEditLooks();
    TRect r = ClientRect();
    // An inset of 2 becomes 3 pixels at 144 dpi.
    const Integer inset = MulDiv(l.EmptyValueInset, CurrentPPI(), 96);
    InflateRect(r, -inset, -inset);
    // Left of the drop button.
    r.Right -= MulDiv(ComboLooks().ButtonWidth, CurrentPPI(), 96) + 1;
    return r;
}

void TFSAltComboBox::Paint()
{
    TComboBox::Paint();
    if (ComponentState() & csDestroying)
        return;
    TCanvas &c = Canvas();
    // This colour goes into the rings that hide the sunken edge, so it has to match the field as
    // drawn.
    const TColor field = Enabled() ? Color() : ComboLooks().DisabledField;
    DrawFlatBorder(c, ClientRect(), false, field, FBorderHighlightColor, FBorderHighlightType,
                   MulDiv(ComboLooks().Edge, CurrentPPI(), 96));
    if (!EmptyValueShown())
        return;
    TRect r = EmptyValueRect();
    r.Left = ItemTextLeft(FieldRect().Left + MulDiv(1, CurrentPPI(), 96));
    c.Font().Assign(Font());
    c.Font().SetColor(Enabled() ? FEmptyColor : FSEditLooks().DisabledEmptyValue);
    c.Brush().SetStyle(bsClear);
    c.DrawText(FEmptyValue, r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    c.Brush().SetStyle(bsSolid);
}
