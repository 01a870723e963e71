#pragma once
// The numeric input of the settings windows: a flat edit that holds an integer, a decimal or
// a hexadecimal number, keeps it within limits, steps it with an up-down button at its right
// edge and with the Up and Down keys, and lets through only the characters a number of its
// kind can hold.
#include "SDK/Controls/FSEdit.h"

class TTimer;

enum TValueType { vtInteger, vtFloat, vtHex };
enum TUDBtnType { btNext, btPrev };
using TUDClickEvent = TEvent<TComponent *, TUDBtnType>;

struct TFSSpinEditLooks
{
    // Width of the up-down button (the width of a vertical scroll bar), 96-dpi pixels.
    Integer ButtonWidth = 17;
    TColor ButtonFace = clBtnFace;
    TColor ButtonPressedFace = 0xC8C8C8;
    TColor ButtonLine = 0xB4B4B4;
    TColor Arrow = 0x404040;
    TColor DisabledArrow = clGrayText;
    // Half the width of an arrow, 96-dpi pixels.
    Integer ArrowHalfWidth = 3;
    // A held half repeats after this first wait, then at the second interval (ms).
    Cardinal RepeatDelay = 400;
    Cardinal RepeatInterval = 100;
};
const TFSSpinEditLooks &FSSpinEditLooks();

// Every refused key press of the number and time edits beeps through here: the desktop's
// beep, or the hook a test puts in its place (nullptr gives the beep back) to count them.
void EditBeep();
using TEditBeepHook = void (*)();
void SetEditBeepHook(TEditBeepHook aHook);

// Two stacked arrow halves that report single steps: the upper one btNext, the lower one
// btPrev; a held half repeats.
class TWTUpDown : public TCustomControl
{
public:
    explicit TWTUpDown(TComponent *aOwner = nullptr);
    ~TWTUpDown() override;
    TUDClickEvent OnClick;
    // The half shown pressed now (-1: none, else btNext or btPrev).
    int PressedHalf() const { return FPressed; }

protected:
    void Paint() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;

private:
    int HalfAt(Integer aX, Integer aY) const;
    void Fire(TUDBtnType aButton);
    void RepeatTick(TComponent *aSender);
    int FPressed = -1;
    int FHeld = -1;
    bool FChanging = false;
    TTimer *FRepeatTimer = nullptr; // owned as a component
};

enum TSpinButtonState { sbNotDown, sbTopDown, sbBottomDown };

namespace FSSpin {

// A square spin button split along its diagonal (lower-left to upper-right): the upper-left
// half steps up, the lower-right half down. A press fires at once and repeats while held.
class TWTSpinButton : public TCustomControl
{
public:
    explicit TWTSpinButton(TComponent *aOwner = nullptr);
    ~TWTSpinButton() override;
    TSpinButtonState Down() const { return FDown; }
    void SetDown(TSpinButtonState aValue);
    // Focused on a press when it is a tab stop that can take the focus.
    TWinControl *FocusControl = nullptr;
    TNotifyEvent OnTopClick;
    TNotifyEvent OnBottomClick;
    // The half a client point belongs to.
    TSpinButtonState HalfAt(Integer aX, Integer aY) const;
    // The pictures of the two halves. Setting one copies it; nullptr gives the program's
    // arrow picture ("OBM_UPARROW" / "OBM_DNARROW") or, without one, an empty glyph. An
    // empty glyph draws the button's own arrow.
    const TBitmap &UpGlyph() const { return FUpBitmap; }
    void SetUpGlyph(const TBitmap *aValue);
    const TBitmap &DownGlyph() const { return FDownBitmap; }
    void SetDownGlyph(const TBitmap *aValue);

protected:
    void Paint() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;

private:
    void FireHalf(TSpinButtonState aHalf);
    void RepeatTick(TComponent *aSender);
    TSpinButtonState FDown = sbNotDown;
    TSpinButtonState FLastDown = sbNotDown;
    bool FDragging = false;
    TTimer *FRepeatTimer = nullptr; // owned as a component
    TBitmap FUpBitmap;
    TBitmap FDownBitmap;
};

} // namespace FSSpin

class TFSSpinEdit : public TFSEdit
{
public:
    explicit TFSSpinEdit(TComponent *aOwner = nullptr);
    ~TFSSpinEdit() override;

    void WndProc(TMessage &aMessage) override;
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

    double MinValue() const { return FMinValue; }
    void SetMinValue(double aValue) { FMinValue = aValue; }
    double MaxValue() const { return FMaxValue; }
    void SetMaxValue(double aValue) { FMaxValue = aValue; }
    double Increment() const { return FIncrement; }
    void SetIncrement(double aValue) { FIncrement = aValue; }
    Byte Decimal() const { return FDecimal; }
    void SetDecimal(Byte aValue);
    bool EditorEnabled = true;
    TValueType ValueType() const { return FValueType; }
    void SetValueType(TValueType aValue);
    bool ArrowKeys() const { return FArrowKeys; }
    void SetArrowKeys(bool aValue);
    TNotifyEvent OnTopClick;
    TNotifyEvent OnBottomClick;

    // The text read as a number of the value type; text that is not one gives MinValue
    // (truncated for the integer types).
    double Value() const;
    // Clamps, then writes the text (the integer types round halves to even).
    void SetValue(double aValue);
    Integer AsInteger() const;
    void SetAsInteger(Integer aValue) { SetValue(aValue); }
    // Within [MinValue, MaxValue] unless both are equal (then no limit).
    double ClampValue(double aValue) const;
    // Whether the text reads as a number of the value type.
    bool TextIsNumber() const;

    virtual bool IsAllowedChar(QChar aChar) const;
    virtual void StepUp();
    virtual void StepDown();

    TWTUpDown *UpDown() const { return FUpDown; }
    Integer GetMinEditHeight();

protected:
    void Change() override;
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void KeyPress(QChar &aKey) override;
    void DoExit() override;
    void Resize() override;
    TRect TextRect() const override;

private:
    bool ParseText(double &aValue) const;
    void WriteValue(double aValue);
    void Step(bool aUp);
    void LayoutButton();
    void UpDownClick(TComponent *aSender, TUDBtnType aButton);
    Integer ButtonWidth() const;
    double FMinValue = 0;
    double FMaxValue = 0;
    double FIncrement = 1;
    Byte FDecimal = 2;
    bool FChanging = false;
    TValueType FValueType = vtInteger;
    bool FArrowKeys = true;
    // The last text that read as a number: an unreadable text goes back to it on leaving.
    TWTUpDown *FUpDown = nullptr; // a child window, freed with the edit
};
