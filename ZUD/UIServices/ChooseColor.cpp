/*
 * Lets the user pick a font or background colour from a palette dropped down by a split button.
 * The main part of the button applies the current colour through OnApplyColor, unless it too is
 * set to drop down; otherwise showDropDown opens a panel filled by FillColorPanel. Each palette
 * button carries its index into kChooseColorPalette in Tag, and the paint and click handlers find
 * their entry by it. A click reports through OnApplyColor or OnCancelColor, or not at all when the
 * colour dialog is cancelled, and then closes the palette. The split button and the drop-down form
 * may go first, so Notification clears the pointers to them.
 */
#include "ZUD/UIServices/ChooseColor.h"

#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Controls/WTSplitButton.h"
#include "ZUD/UIServices/FormDropDown.h"
#include "platform/ui/Dialogs.h"

#include <algorithm>

namespace {

// Indexes 0 and 1 are commands, and the code below counts on the colours starting at 2. Red is the
// lowest byte: 0x0000FF is red, 0xFF0000 blue. The last field admits a colour to the background
// palette, and the order here is the order on the panel.
constexpr TChooseColorEntry kChooseColorPalette[kChooseColorEntries] = {
    {clNone, u"Нет", false},
    {clNone, u"Другой...", false},
    {0x000000, u"Черный", true},
    {0x003399, u"Коричневый", false},
    {0x003333, u"Оливковый", false},
    {0x003300, u"Темно-коричневый", false},
    {0x663300, u"Темно-сизый", false},
    {0x800000, u"Темно-синий", true},
    {0x993333, u"Индиго", false},
    {0x333333, u"Серый 80%", false},
    {0x000080, u"Темно-красный", true},
    {0x0066FF, u"Оранжевый", false},
    {0x008080, u"Коричнево-зеленый", true},
    {0x008000, u"Зеленый", true},
    {0x808000, u"Сине-зеленый", true},
    {0xFF0000, u"Синий", true},
    {0x996666, u"Сизый", false},
    {0x808080, u"Серый 50%", true},
    {0x0000FF, u"Красный", true},
    {0x0099FF, u"Светло-оранжевый", false},
    {0x00CC99, u"Травяной", false},
    {0x669933, u"Изумрудный", false},
    {0xCCCC33, u"Темно-бирюзовый", false},
    {0xFF6633, u"Темно-голубой", false},
    {0x800080, u"Фиолетовый", true},
    {0x999999, u"Серый 40%", false},
    {0xFF00FF, u"Лиловый", true},
    {0x00CCFF, u"Золотистый", false},
    {0x00FFFF, u"Желтый", true},
    {0x00FF00, u"Ярко-зеленый", true},
    {0xFFFF00, u"Бирюзовый", true},
    {0xFFCC00, u"Голубой", false},
    {0x663399, u"Вишневый", false},
    {0xC0C0C0, u"Серый 25%", true},
    {0xCC99FF, u"Розовый", false},
    {0x99CCFF, u"Светло-коричневый", false},
    {0x99FFFF, u"Светло-желтый", false},
    {0xCCFFCC, u"Бледно-зеленый", false},
    {0xFFFFCC, u"Светло-бирюзовый", false},
    {0xFFCC99, u"Бледно-голубой", false},
    {0xFF99CC, u"Сиреневый", false},
    {0xFFFFFF, u"Белый", false},
};

// Palette buttons at 96 dpi, and the frame of a swatch.
constexpr int kChooseColorButton = 21;
constexpr int kChooseColorSwatch = 13;
constexpr TColor kChooseColorSwatchFrame = 0x99A8AB;
// The palette buttons act as one group that may be all up.
constexpr int kChooseColorGroup = 8;

TChooseColorDialogHook gChooseColorDialogHook = nullptr; // static: test hook

bool ChooseColorRunDialog(TColor &aColor)
{
    // A hook replaces the dialog altogether, its stored settings included.
    if (gChooseColorDialogHook)
        return gChooseColorDialogHook(aColor);
    TColorDialog dialog;
    dialog.Name = QStringLiteral("ColorDialog");
    // clNone stands for no colour, so the dialog starts from black then.
    dialog.Color = aColor == clNone ? clBlack : aColor;
    RestoreObjectSettingsFromIni(&dialog, QStringLiteral("TChooseColor.ColorDialog"));
    if (!dialog.Execute())
        return false;
    aColor = dialog.Color;
    // Reached after a confirmed choice alone; a cancelled dialog leaves both aColor and the stored
    // settings as they were.
    StoreObjectSettingsToIni(&dialog, QStringLiteral("TChooseColor.ColorDialog"));
    return true;
}

} // namespace

const TChooseColorEntry &ChooseColorEntry(int aIndex)
{
    // An index out of range gives the nearest end: -1 gives entry 0, one too large the last
    // colour.
    return kChooseColorPalette[std::clamp(aIndex, 0, kChooseColorEntries - 1)];
}

void SetChooseColorDialogHook(TChooseColorDialogHook aHook)
{
    gChooseColorDialogHook = aHook;
}

TChooseColor::TChooseColor(TComponent *aOwner) : TComponent(aOwner) {}

TChooseColor::~TChooseColor()
{
    // The button's handlers capture this object, so they must be taken off before it goes; the
    // button itself lives on.
    SetButton(nullptr);
    if (FDropForm) {
        RemoveFreeNotification(FDropForm);
        FDropForm->Release();
        FDropForm = nullptr;
    }
}

void TChooseColor::SetColorTool(TColor aValue)
{
    if (aValue == FColorTool)
        return;
    FColorTool = aValue;
    // The marker is the one part of the button drawn from FColorTool here, so without it no
    // repaint is needed.
    if (FButton && PaintMarker)
        FButton->Invalidate();
}

void TChooseColor::SetButton(TWTSplitButton *aValue)
{
    if (aValue == FButton)
        return;
    if (FButton) {
        FButton->OnClick = TNotifyEvent();
        FButton->OnBeforePaint = TNotifyEvent();
        RemoveFreeNotification(FButton);
    }
    FButton = aValue;
    if (FButton) {
        // Asks to be told when the button is freed, so that Notification can clear FButton.
        // Handlers the button had before are replaced below.
        FreeNotification(FButton);
        FButton->OnClick = [this](TComponent *aSender) { OnSplitButtonClick(aSender); };
        FButton->OnBeforePaint = [this](TComponent *aSender) { OnButtonBeforePaint(aSender); };
    }
}

void TChooseColor::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    if (aComponent == FButton)
        FButton = nullptr;
    if (aComponent == FDropForm)
        FDropForm = nullptr;
}

void TChooseColor::OnButtonBeforePaint(TComponent *aSender)
{
    if (!PaintMarker || aSender != FButton || FColorTool == clNone)
        return;
    TRect r = Rect(0, 0, FButton->Width() - FButton->DropMarkFrameWidth(), FButton->Height());
    r.Left += 6;
    r.Right -= 6;
    r.Top += 4;
    r.Bottom -= 4;
    // The font colour underlines the caption; a background colour runs along the top.
    const TRect bar = ChooseColorType == ccFontColor ? Rect(r.Left, r.Bottom - 2, r.Right, r.Bottom + 1)
                                                     : Rect(r.Left, r.Top, r.Right, r.Top + 3);
    TCanvas &c = FButton->Canvas();
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(FColorTool);
    c.FillRect(bar);
}

void TChooseColor::OnSplitButtonClick(TComponent *aSender)
{
    if (aSender != FButton)
        return;
    if (FButton->PressType() == sbpMain && !FButton->MainPartIsDropDown) {
        if (OnApplyColor)
            OnApplyColor(this);
        // The button whose palette has just closed is forgotten.
        IsNotSameDropButton(TDropButton(FButton));
    } else {
        showDropDown();
    }
}

void TChooseColor::showDropDown()
{
    // A click on the button whose palette has just closed ends here, so it does not open the
    // palette again.
    if (!FButton || !IsNotSameDropButton(TDropButton(FButton)))
        return;
    auto *panel = new TDropPanel(this);
    FDropForm = ShowDropDownForm(this, TDropButton(FButton), panel, [this](TControl *aPanel) { FillColorPanel(aPanel); }, ddaRight);
    // No form may come back, hence the test. The notification clears FDropForm when the form is
    // freed on its own.
    if (FDropForm)
        FreeNotification(FDropForm);
}

TSpeedButton *TChooseColor::AddColorButton(TControl *aPanel, int aIndex, int aLeft, int aTop)
{
    auto *button = new TWTSpeedButton(this);
    button->SetParent(static_cast<TWinControl *>(aPanel));
    button->SetBounds(aLeft, aTop, kChooseColorButton, kChooseColorButton);
    button->SetFlat(true);
    button->AllowAllUp = true;
    button->SetGroupIndex(kChooseColorGroup);
    button->Hint = QString::fromUtf16(kChooseColorPalette[aIndex].Hint);
    button->ShowHint = true;
    // The paint and click handlers know the entry by this number alone.
    button->Tag = aIndex;
    // The two text entries draw their words themselves, at the palette's own size.
    button->SetShowCaption(false);
    button->OnAfterPaint = [this](TComponent *aSender) { OnColorButtonAfterPaint(aSender); };
    button->OnClick = [this](TComponent *aSender) { OnColorButtonClick(aSender); };
    // Entries 0 and 1 are left out because their colour is clNone, which would press them whenever
    // ColorSel is clNone. ColorSel shows as a pressed button, FColorTool as a frame around the
    // swatch.
    if (aIndex >= 2 && ColorSelPresent && ColorSel == kChooseColorPalette[aIndex].Color)
        button->SetDown(true);
    return button;
}

void TChooseColor::FillColorPanel(TControl *aPanel)
{
    // The 40 colours for fonts fill 5 rows of 8, the 15 marked for backgrounds 3 rows of 5.
    const int perRow = ChooseColorType == ccFontColor ? 8 : 5;
    TSpeedButton *first = AddColorButton(aPanel, 0, 2, 2);
    int left = 2;
    int top = 2 + kChooseColorButton;
    int maxLeft = 2;
    int inRow = 0;
    for (int i = 2; i < kChooseColorEntries; ++i) {
        if (ChooseColorType == ccBgColor && !kChooseColorPalette[i].Background)
            continue;
        AddColorButton(aPanel, i, left, top);
        maxLeft = std::max(maxLeft, left);
        ++inRow;
        left += kChooseColorButton;
        if (inRow == perRow) {
            inRow = 0;
            left = 2;
            top += kChooseColorButton;
        }
    }
    // A full row has already moved top down inside the loop; this adds the height of a last row
    // left incomplete.
    if (inRow > 0)
        top += kChooseColorButton;
    TSpeedButton *last = AddColorButton(aPanel, 1, 2, top);
    // 23 is a button of 21 and a margin of 2. For fonts the last column starts at 2 + 7 * 21 =
    // 149, so the panel is 172 wide and both text entries become 168. Their width is set here
    // because it depends on the widest row.
    const int width = maxLeft + 23;
    aPanel->SetBounds(0, 0, width, top + 23);
    first->SetWidth(width - 4);
    last->SetWidth(width - 4);
}

void TChooseColor::OnColorButtonAfterPaint(TComponent *aSender)
{
    try {
        auto *button = dynamic_cast<TWTSpeedButton *>(aSender);
        if (!button)
            return;
        const int index = static_cast<int>(button->Tag);
        TCanvas &c = button->Canvas();
        const TRect bounds = Rect(0, 0, button->Width(), button->Height());
        if (index == 0 || index == 1) {
            c.Brush().SetStyle(bsClear);
            c.Font().SetHeight(-MulDiv(11, button->CurrentPPI(), 96));
            c.Font().SetStyle(0);
            c.Font().SetColor(clBlack);
            TRect r = bounds;
            // The first entry reads differently for a font, so its word in the table serves as the
            // hint only.
            const QString text = index == 1                    ? QString::fromUtf16(kChooseColorPalette[1].Hint)
                                 : ChooseColorType == ccFontColor ? QStringLiteral("Авто")
                                                                  : QStringLiteral("Нет");
            c.DrawText(text, r, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
            return;
        }
        const int side = MulDiv(kChooseColorSwatch, button->CurrentPPI(), 96);
        // Centres the swatch: in a button of 21, a side of 13 leaves 4 pixels on each side.
        const int x = (bounds.Right - side) / 2;
        const int y = (bounds.Bottom - side) / 2;
        c.Pen().SetColor(kChooseColorSwatchFrame);
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(kChooseColorPalette[index].Color);
        c.Rectangle(x, y, x + side, y + side);
        if (kChooseColorPalette[index].Color == FColorTool) {
            // FrameRect draws with the brush, so the brush changes after the swatch is filled. The
            // frame lies one pixel outside it.
            c.Brush().SetColor(clWindow);
            c.FrameRect(Rect(x - 1, y - 1, x + side + 1, y + side + 1));
        }
    } catch (...) {
        // A swatch that cannot be painted stays blank.
    }
}

void TChooseColor::OnColorButtonClick(TComponent *aSender)
{
    // Without a sender the index is -1, which matches no entry, and the palette just closes.
    const int index = aSender ? static_cast<int>(aSender->Tag) : -1;
    if (index == 0) {
        if (OnCancelColor)
            OnCancelColor(this);
    } else if (index == 1) {
        // The palette stays open while the dialog runs.
        if (FDropForm)
            FDropForm->LockClose();
        // The dialog works on a copy, so a cancelled choice leaves FColorTool alone.
        TColor color = FColorTool;
        const bool chosen = ChooseColorRunDialog(color);
        if (chosen) {
            SetColorTool(color);
            if (OnApplyColor)
                OnApplyColor(this);
        }
    } else if (index >= 2 && index < kChooseColorEntries) {
        // OnApplyColor follows even when the colour is the same as before, so picking the current
        // colour applies it again.
        SetColorTool(kChooseColorPalette[index].Color);
        if (OnApplyColor)
            OnApplyColor(this);
    }
    ClosePalette();
}

void TChooseColor::ClosePalette()
{
    if (!FDropForm)
        return;
    TFormDropDown *form = FDropForm;
    RemoveFreeNotification(form);
    // Cleared before CloseUp, so a call that comes back here while the form closes finds nothing
    // to do. mrCancel loses no choice, since the colour has already gone out through OnApplyColor.
    FDropForm = nullptr;
    form->CloseUp(mrCancel);
}
