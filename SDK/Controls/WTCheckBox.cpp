/*
 * Ties other controls' Enabled to a check box, fits the box's width to its caption and can redraw
 * that caption in the box's own font colour. A change to a link or to the list runs through
 * Changed and Update to OnChange, which the box points at UpdateLinkedControls; a toggle or state
 * change of the box calls that method directly. A link records its control's Enabled before the
 * first update overwrites it and gives it back on unlinking. Changes between BeginUpdate and
 * EndUpdate collapse into one update. For custom drawing, the base paints first, then the caption
 * is overprinted at the offset DetectCaptionOffset found.
 */
#include "SDK/Controls/WTCheckBox.h"

#include "SDK/Controls/ControlColors.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Log.h"
#include "platform/SysUtils.h"
#include "platform/ui/WinControl.h"

#include <QApplication>
#include <QPalette>
#include <QImage>
#include <QPainter>

#include <algorithm>

const TWTCheckBoxLooks &WTCheckBoxLooks()
{
    static const TWTCheckBoxLooks looks;
    return looks;
}

// The inversions come first, then the link options pick which inputs count. With wtloLinkChecked
// and wtloInvertChecked (1 + 4 = 5) an unchecked box gives true and a checked one false, whatever
// aEnabled is. With both link options the two inputs must hold together; with neither the result
// is false, so such a link keeps its control disabled.
bool GetLinkedControlEnabled(bool aEnabled, bool aChecked, TWTLinkedControlsOptions aOptions)
{
    if (aOptions & WTLinkOption(wtloInvertChecked))
        aChecked = !aChecked;
    if (aOptions & WTLinkOption(wtloInvertEnabled))
        aEnabled = !aEnabled;
    const bool byChecked = aOptions & WTLinkOption(wtloLinkChecked);
    const bool byEnabled = aOptions & WTLinkOption(wtloLinkEnabled);
    if (byChecked && byEnabled)
        return aEnabled && aChecked;
    if (byChecked)
        return aChecked;
    if (byEnabled)
        return aEnabled;
    return false;
}

// ---------------------------------------------------------------- TWTLinkedControl

TWTLinkedControl::TWTLinkedControl(TWTLinkedControls *aCollection)
    : FCollection(aCollection), FOwnerControl(aCollection ? aCollection->Control() : nullptr)
{
}

TWTLinkedControl::~TWTLinkedControl()
{
    try {
        Restore();
    } catch (...) {
        // A control that cannot take its state back must not stop the list from going.
    }
}

// Undoes the link: drops the free notification unless another item still needs it, then puts back
// the recorded Enabled. It does not call Changed, so callers report the change themselves.
void TWTLinkedControl::Restore()
{
    if (!FControl)
        return;
    TControl *control = FControl;
    // Cleared before the control is touched, so a second call finds nothing left to undo.
    FControl = nullptr;
    if (FOwnerControl) {
        // Another item may still link the same control: it keeps the notification.
        bool shared = false;
        // Delete empties an item's slot before erasing it, so a null entry can turn up here.
        for (Integer i = 0; FCollection && i < FCollection->Count(); ++i) {
            const TWTLinkedControl *other = FCollection->Items(i);
            shared = shared || (other && other != this && other->Control() == control);
        }
        if (!shared)
            control->RemoveFreeNotification(FOwnerControl);
    }
    // A control that is itself being destroyed is left alone; otherwise the list's RestoreEnabled
    // decides.
    if (FCollection && FCollection->RestoreEnabled && !(control->ComponentState() & csDestroying))
        control->SetEnabled(FOriginalEnabled);
}

void TWTLinkedControl::SetControl(TControl *aValue)
{
    if (aValue == FControl)
        return;
    if (!FOwnerControl && FCollection)
        FOwnerControl = FCollection->Control();
    // Checked before Restore, so a refused value leaves the existing link intact.
    if (aValue && aValue == FOwnerControl)
        throw Exception(QStringLiteral("Cannot link to owner control"));
    Restore();
    // A box that is going away takes no new links; the old one has still been undone above.
    if (FOwnerControl && (FOwnerControl->ComponentState() & csDestroying))
        aValue = nullptr;
    FControl = aValue;
    if (FControl) {
        // Must be read before Changed below: that leads to UpdateLinkedControls, which overwrites
        // Enabled, and the state to give back would be lost.
        FOriginalEnabled = FControl->Enabled();
        if (FOwnerControl)
            FControl->FreeNotification(FOwnerControl);
    }
    if (FCollection)
        FCollection->Changed(this);
}

void TWTLinkedControl::SetOptions(TWTLinkedControlsOptions aValue)
{
    if (aValue == FOptions)
        return;
    FOptions = aValue;
    if (FCollection)
        FCollection->Changed(this);
}

void TWTLinkedControl::Assign(const TWTLinkedControl &aSource)
{
    if (&aSource == this)
        return;
    // The state recorded for giving back is the control's Enabled at this moment, not the one the
    // source item holds.
    SetControl(aSource.Control());
    FOptions = aSource.Options();
    if (FCollection)
        FCollection->Changed(this);
}

QString TWTLinkedControl::GetDisplayName() const
{
    if (FControl && !FControl->Name.isEmpty())
        return FControl->Name;
    return QStringLiteral("TWTLinkedControl");
}

// ---------------------------------------------------------------- TWTLinkedControls

TWTLinkedControls::TWTLinkedControls(TWTCheckBox *aControl) : FControl(aControl)
{
}

TWTLinkedControls::~TWTLinkedControls()
{
    // Cut first, so nothing that happens while the items go can call back into the box.
    OnChange = nullptr;
    // Items go one by one, so each still sees the list (and its RestoreEnabled) as it goes.
    while (!FItems.empty())
        FItems.pop_back();
}

TWTLinkedControl *TWTLinkedControls::Add()
{
    FItems.push_back(std::make_unique<TWTLinkedControl>(this));
    TWTLinkedControl *item = FItems.back().get();
    Changed(nullptr);
    return item;
}

// The outer BeginUpdate holds the count at 1 or more while Clear and the items' own changes run,
// so OnChange fires once at the end. If linking throws, the update is still closed and the items
// copied so far stay.
void TWTLinkedControls::Assign(const TWTLinkedControls &aSource)
{
    if (&aSource == this)
        return;
    BeginUpdate();
    try {
        Clear();
        for (Integer i = 0; i < aSource.Count(); ++i)
            Add()->Assign(*aSource.Items(i));
        // Copied last, so the old items were released by Clear under this list's own previous
        // setting.
        RestoreEnabled = aSource.RestoreEnabled;
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TWTLinkedControls::Delete(Integer aIndex)
{
    if (aIndex < 0 || aIndex >= Count())
        return;
    // The item restores its control while it is still in the list.
    FItems[static_cast<size_t>(aIndex)].reset();
    FItems.erase(FItems.begin() + aIndex);
    Changed(nullptr);
}

void TWTLinkedControls::Clear()
{
    BeginUpdate();
    // Goes from the end, so the remaining items keep their indexes.
    while (!FItems.empty())
        Delete(Count() - 1);
    EndUpdate();
}

void TWTLinkedControls::EndUpdate()
{
    // A call without a matching BeginUpdate does nothing. The flag is reset before Update, so
    // changes made by the OnChange handler count as new ones.
    if (FUpdateCount > 0 && --FUpdateCount == 0 && FChangedInUpdate) {
        FChangedInUpdate = false;
        Update(nullptr);
    }
}

void TWTLinkedControls::Changed(TWTLinkedControl *aItem)
{
    if (FUpdateCount > 0) {
        // Which item changed is not kept; EndUpdate reports a change of the whole list.
        FChangedInUpdate = true;
        return;
    }
    Update(aItem);
}

void TWTLinkedControls::Update(TWTLinkedControl *aItem)
{
    if (aItem)
        aItem->FOwnerControl = FControl;
    if (OnChange)
        OnChange(FControl);
}

void TWTLinkedControls::Notification(TComponent *aComponent, TOperation aOperation)
{
    if (aOperation != opRemove || !FControl || (FControl->ComponentState() & csDestroying))
        return;
    // Holds OnChange back until the loop is done, so a handler cannot add or delete items while
    // FItems is being walked.
    BeginUpdate();
    for (const auto &item : FItems)
        if (item && item->Control() == aComponent)
            item->SetControl(nullptr);
    EndUpdate();
}

// ---------------------------------------------------------------- TWTCheckBox

TWTCheckBox::TWTCheckBox(TComponent *aOwner) : TCheckBox(aOwner)
{
    FLinkedControls = std::make_unique<TWTLinkedControls>(this);
    FLinkedControls->OnChange = [this](TComponent *) { UpdateLinkedControls(); };
}

TWTCheckBox::~TWTCheckBox()
{
    // Sets csDestroying, which makes Notification skip the list from here on.
    Destroying();
    // The list goes first, so every linked control gets its state back.
    FLinkedControls.reset();
}

void TWTCheckBox::WndProc(TMessage &aMessage)
{
    try {
        switch (aMessage.Msg) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // The cues are switched on before the base class handles the key.
            if (!(ComponentState() & csDestroying))
                ShowFocusCuesForKey(this, static_cast<Word>(aMessage.WParam));
            TCheckBox::WndProc(aMessage);
            return;
        case CM_FONTCHANGED:
            TCheckBox::WndProc(aMessage);
            // The offset belongs to the old font, so the next custom Paint has to search again.
            FGetLeftOffset = false;
            LeftOffset = -1;
            AdjustBounds();
            Invalidate();
            return;
        case CM_TEXTCHANGED:
            AdjustBounds();
            TCheckBox::WndProc(aMessage);
            Invalidate();
            return;
        default:
            TCheckBox::WndProc(aMessage);
            return;
        }
    } catch (const Exception &) {
        // The exception ends here once logged; exceptions of types other than Exception pass on to
        // the caller.
        LogException(QStringLiteral("TWTCheckBox.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

void TWTCheckBox::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    TCheckBox::ChangeScale(aM, aD, aIsDpiChange);
    if (aM != aD && FAutoWidth) {
        // Kept in pixels of the current density, since AdjustedWidth adds it unscaled: 10 becomes
        // 15 when going from 96 to 144.
        FAdjustAddSpace = MulDiv(FAdjustAddSpace, aM, aD);
        AdjustBounds();
    }
}

TColor TWTCheckBox::CaptionColor() const
{
    // As the system draws a styled box: in the style's text colour, not the box's font.
    if (StyleServices()->Enabled())
        return QColorToTColor(QApplication::palette().color(QPalette::WindowText));
    return clNone;
}

namespace {

// The first column at or after aStart with a pixel other than aBackground, or -1.
Integer CheckBoxFirstInkColumn(const QImage &aImage, QRgb aBackground, Integer aStart)
{
    // A start outside the image falls back to column 0; DetectCaptionOffset rejects what that
    // finds, as it lies left of its start.
    if (aStart < 0 || aStart >= aImage.width())
        aStart = 0;
    for (Integer x = aStart; x < aImage.width(); ++x)
        for (Integer y = 0; y < aImage.height(); ++y)
            if (aImage.pixel(x, y) != aBackground)
                return x;
    return -1;
}

} // namespace

// Works by comparing pixels: it finds the first ink column of the caption in the base drawing,
// then shifts a trial drawing until its ink begins in the same column. When no place is found,
// LeftOffset stays -1 and FGetLeftOffset false, so the next Paint tries again.
void TWTCheckBox::DetectCaptionOffset()
{
    if (Caption().isEmpty()) {
        LeftOffset = 0;
        FGetLeftOffset = true;
        return;
    }
    LeftOffset = -1;
    const Integer w = ClientWidth(), h = ClientHeight();
    if (w <= 0 || h <= 0)
        return;
    // Skips the glyph, whose pixels would otherwise be taken for the caption.
    const Integer start = GlyphSize() + 1;
    // The box's own drawing, as it stands on the screen.
    QImage drawn(w, h, QImage::Format_RGB32);
    drawn.fill(TColorToQColor(ColorToRGB(Color())));
    {
        // The canvas is lent to the image for one base Paint and then gets its former painter
        // back. The call names TCheckBox, since this class's own Paint would come back here. The
        // block ends the image's painter before the pixels are read.
        TCanvas &c = Canvas();
        QPainter *outer = c.Painter();
        QPainter p(&drawn);
        c.AttachPainter(&p);
        TCheckBox::Paint();
        c.AttachPainter(outer);
    }
    // The top right pixel stands for the background.
    const Integer target = CheckBoxFirstInkColumn(drawn, drawn.pixel(w - 1, 0), start);
    if (target < 0 || target <= start)
        return;
    // The caption drawn alone from ever further right until its ink starts there too.
    for (Integer k = 0; k < w; ++k) {
        TBitmap bmp(w, h);
        TCanvas &c = bmp.Canvas();
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(Color());
        c.FillRect(Rect(0, 0, w, h));
        c.Font().Assign(Font());
        c.Brush().SetStyle(bsClear);
        TRect r = Rect(start + k, 0, w, h);
        c.DrawText(Caption(), r, DT_SINGLELINE | DT_VCENTER);
        // In this format pixels read as opaque, like the value of rgb() they are compared with.
        const QImage image = bmp.Image().convertToFormat(QImage::Format_RGB32);
        const Integer ink = CheckBoxFirstInkColumn(image, TColorToQColor(ColorToRGB(Color())).rgb(), start);
        // With a 13 pixel glyph, start is 14. If the target is 19 and the first letter's ink
        // begins 1 pixel after its left edge, k = 0 gives 15 and k = 4 gives 19, so LeftOffset
        // becomes 18.
        if (ink == target) {
            LeftOffset = start + k;
            FGetLeftOffset = true;
            return;
        }
        // Moving further right only takes the ink further from the target.
        if (ink > target)
            return;
    }
}

void TWTCheckBox::Paint()
{
    TCheckBox::Paint();
    // A font colour equal to the background would leave no ink for DetectCaptionOffset to find.
    if (!FCustomDraw || !StyleServices()->Enabled() || ColorToRGB(Color()) == ColorToRGB(Font().Color()))
        return;
    if (!FGetLeftOffset)
        DetectCaptionOffset();
    if (LeftOffset < 0)
        return;
    TCanvas &c = Canvas();
    c.Font().Assign(Font());
    TRect r = Rect(LeftOffset, 0, LeftOffset, 0);
    c.DrawText(Caption(), r, DT_SINGLELINE | DT_CALCRECT);
    r = Rect(LeftOffset, 0, LeftOffset + r.Width(), ClientHeight());
    // No background is filled, so the text goes over the base class's caption and leaves the glyph
    // alone.
    c.Brush().SetStyle(bsClear);
    c.DrawText(Caption(), r, DT_SINGLELINE | DT_VCENTER);
}

void TWTCheckBox::SetCustomDraw(bool aValue)
{
    if (aValue == FCustomDraw)
        return;
    FCustomDraw = aValue;
    Invalidate();
}

void TWTCheckBox::SetAdjustAddSpace(Integer aValue)
{
    if (aValue == FAdjustAddSpace)
        return;
    FAdjustAddSpace = aValue;
    if (FAutoWidth)
        AdjustBounds();
}

void TWTCheckBox::SetAutoWidth(bool aValue)
{
    if (aValue == FAutoWidth)
        return;
    FAutoWidth = aValue;
    if (FAutoWidth)
        AdjustBounds();
}

// For a 13 pixel glyph, a 50 pixel caption, no added space and 96 dpi: 50 + 13 + 8 + 1 = 72. An
// empty caption drops the text and its spacing, which leaves 14.
Integer TWTCheckBox::AdjustedWidth()
{
    const Integer glyph = GlyphSize();
    Integer right = glyph;
    if (!Caption().isEmpty()) {
        TCanvas &c = Canvas();
        c.Font().Assign(Font());
        TRect r = Rect(0, 0, 0, 0);
        c.DrawText(Caption(), r, DT_SINGLELINE | DT_CALCRECT);
        right = r.Width() + glyph + MulDiv(WTCheckBoxLooks().CaptionSpace, CurrentPPI(), 96);
    }
    return right + FAdjustAddSpace + 1;
}

void TWTCheckBox::AdjustBounds()
{
    if ((ComponentState() & csLoading) || !FAutoWidth || !Parent())
        return;
    SetWidth(AdjustedWidth());
}

// Items without a control are passed over. When two items link the same control, the later one in
// the list decides, as its SetEnabled comes last.
void TWTCheckBox::UpdateLinkedControls()
{
    // The list is already gone when the destructor has reset it.
    if (!FLinkedControls)
        return;
    for (Integer i = 0; i < FLinkedControls->Count(); ++i)
        if (TControl *control = FLinkedControls->Items(i)->Control())
            control->SetEnabled(GetLinkedControlEnabled(Enabled(), Checked(), FLinkedControls->Items(i)->Options()));
}

namespace {

// The control named aName among aParent's descendants that aOwner names as their owner.
TControl *WTCheckBoxFindOwned(TWinControl *aParent, TComponent *aOwner, const QString &aName)
{
    std::vector<TWinControl *> pending{aParent};
    while (!pending.empty()) {
        TWinControl *parent = pending.back();
        pending.pop_back();
        for (Integer i = 0; i < parent->ControlCount(); ++i) {
            TControl *control = parent->Controls(i);
            // The owner has to match too, so a control of the same name that belongs to another
            // owner is not taken.
            if (control->Owner() == aOwner && control->Name.compare(aName, Qt::CaseInsensitive) == 0)
                return control;
            if (auto *windowed = dynamic_cast<TWinControl *>(control))
                pending.push_back(windowed);
        }
    }
    return nullptr;
}

} // namespace

void TWTCheckBox::ReadAssociated(const QString &aName)
{
    TComponent *owner = Owner();
    if (!owner || aName.isEmpty())
        return;
    TControl *found = nullptr;
    if (auto *ownerControl = dynamic_cast<TWinControl *>(owner))
        found = WTCheckBoxFindOwned(ownerControl, owner, aName);
    // The new item has the default options, so the control is enabled only while the box is both
    // enabled and checked.
    if (found)
        FLinkedControls->Add()->SetControl(found);
}

void TWTCheckBox::Loaded()
{
    // Has to come first: AdjustBounds does nothing while csLoading is set.
    SetLoading(false);
    AdjustBounds();
    UpdateLinkedControls();
}

void TWTCheckBox::Toggle()
{
    // The base class goes first, so the links are worked out from the new checked state.
    TCheckBox::Toggle();
    UpdateLinkedControls();
}

void TWTCheckBox::StateChanged()
{
    TCheckBox::StateChanged();
    UpdateLinkedControls();
}

void TWTCheckBox::Notification(TComponent *aComponent, TOperation aOperation)
{
    TCheckBox::Notification(aComponent, aOperation);
    if (!(ComponentState() & csDestroying) && FLinkedControls)
        FLinkedControls->Notification(aComponent, aOperation);
}

// ---------------------------------------------------------------- TWTCheckBoxTransp

TWTCheckBoxTransp::TWTCheckBoxTransp(TComponent *aOwner) : TWTCheckBox(aOwner)
{
    Transparent = true;
}
