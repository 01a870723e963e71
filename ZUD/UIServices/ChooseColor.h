#pragma once
// A split button as a colour picker: its main part applies the current colour, its drop part
// opens a palette of forty named colours (fifteen for backgrounds) under a reset entry and
// "Другой..." for the desktop's colour dialog. The current colour shows as a bar on the
// button.
//
// Main thread only.
#include "platform/Colors.h"
#include "platform/Component.h"
#include "platform/Events.h"

#include <QString>

#include <cstdint>

class TControl;
class TFormDropDown;
class TSpeedButton;
class TWTSplitButton;

enum TChooseColorType : std::uint8_t { ccFontColor, ccBgColor };

// One entry of the palette: the colour as stored ($BBGGRR), its hint and whether the
// background palette offers it. Entries 0 (reset) and 1 ("Другой...") carry no colour.
struct TChooseColorEntry {
    TColor Color;
    const char16_t *Hint;
    bool Background;
};
inline constexpr int kChooseColorEntries = 42;
const TChooseColorEntry &ChooseColorEntry(int aIndex);

// The desktop's colour dialog, starting at aColor: true and aColor set when the user chose.
// Tests put a stand-in (a null hook: the real dialog).
using TChooseColorDialogHook = bool (*)(TColor &aColor);
void SetChooseColorDialogHook(TChooseColorDialogHook aHook);

class TChooseColor : public TComponent
{
public:
    explicit TChooseColor(TComponent *aOwner = nullptr);
    ~TChooseColor() override;

    bool ColorSelPresent = false;
    TColor ColorSel = clNone;
    TColor ColorTool() const { return FColorTool; }
    void SetColorTool(TColor aValue);
    TNotifyEvent OnApplyColor;
    TNotifyEvent OnCancelColor;
    TWTSplitButton *Button() const { return FButton; }
    void SetButton(TWTSplitButton *aValue);
    TChooseColorType ChooseColorType = ccFontColor;
    bool PaintMarker = true;
    // The open palette (nullptr when closed).
    TFormDropDown *DropForm() const { return FDropForm; }

    // Opens the palette under the button.
    void showDropDown();
    // Fills a panel with the palette's buttons and sizes it.
    void FillColorPanel(TControl *aPanel);
    // A palette button's click.
    void OnColorButtonClick(TComponent *aSender);

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    void OnSplitButtonClick(TComponent *aSender);
    void OnButtonBeforePaint(TComponent *aSender);
    void OnButtonAfterPaint(TComponent *aSender);
    void OnColorButtonAfterPaint(TComponent *aSender);
    TSpeedButton *AddColorButton(TControl *aPanel, int aIndex, int aLeft, int aTop);
    void ClosePalette();

    TColor FColorTool = clNone;
    TWTSplitButton *FButton = nullptr;
    TFormDropDown *FDropForm = nullptr;
};
