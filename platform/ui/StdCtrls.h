#pragma once
// The standard controls the windows put on their forms: a single-line edit, a check box and
// a label and a group box, drawn in the classic look by us.
#include "platform/ui/Controls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"

// A single-line text edit. The text is the control's Text; any change of it, typed or set,
// fires OnChange. Ctrl+C, Ctrl+X and Ctrl+V arrive as WM_COPY, WM_CUT and WM_PASTE, so that a
// descendant can refuse a paste.
class TCustomEdit : public TCustomControl
{
public:
    // The user types or selects in it: a click gives it the focus, tab stop or not.
    bool TakesFocusOnClick() const override { return true; }
    explicit TCustomEdit(TComponent *aOwner = nullptr);

    void WndProc(TMessage &aMessage) override;

    // The selection, in UTF-16 positions from 0; the caret is at its moving end.
    Integer SelStart() const { return std::min(FAnchor, FCaret); }
    void SetSelStart(Integer aValue);
    Integer SelLength() const { return std::abs(FCaret - FAnchor); }
    void SetSelLength(Integer aValue);
    QString SelText() const;
    // Replaces the selection (typing does the same).
    void SetSelText(const QString &aValue);
    void SelectAll();
    void ClearSelection();
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    // One step of undo, as the desktop's edits have: the last change (typed, pasted, cut or
    // replaced) is taken back, and undoing again brings it back. Setting Text forgets it.
    // WM_UNDO and EM_CANUNDO reach these; WM_CLEAR removes the selection.
    bool CanUndo() const { return FCanUndo; }
    void Undo();

    bool ReadOnly = false;
    // At most this many characters (0: no limit).
    Integer MaxLength = 0;
    // A grey text shown while the edit is empty and has no focus.
    QString TextHint;
    // Focus from the keyboard selects the whole text.
    bool AutoSelect = true;
    bool Modified = false;
    // When set, every character is drawn as this one and the text cannot be copied or cut.
    QChar PasswordChar;
    TFormBorderStyle BorderStyle = bsSingle;
    // With a single border: the sunken two-pixel edge, or (off) a plain one-pixel line.
    bool Ctl3D = true;
    TNotifyEvent OnChange;
    // Where a text narrower than the edit stands in it.
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment aValue);

    // Where the character at aIndex starts, in client coordinates (x of its left edge, y of
    // the text line's top); one past the end gives the end of the text.
    TPoint PosFromChar(Integer aIndex);

protected:
    virtual void Change();
    void Paint() override;
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void KeyPress(QChar &aKey) override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    void DoEnter() override;
    void DoExit() override;
    // The text position nearest to a client x.
    Integer PositionAt(Integer aX);
    // The rectangle the text is drawn in (descendants with a button inside keep text off it).
    virtual TRect TextRect() const;
    // The text as drawn: the mask characters while PasswordChar is set.
    QString ShownText() const;

private:
    void SetCaretTo(Integer aPos, bool aExtend);
    void ReplaceSelection(const QString &aText);
    void ScrollToCaret();
    // The x the text starts at: scrolled, or moved right by the alignment.
    Integer TextStartX();
    TAlignment FAlignment = taLeftJustify;
    Integer FCaret = 0;
    Integer FAnchor = 0;
    Integer FScrollX = 0;
    bool FMouseSelecting = false;
    bool FSettingText = false;
    bool FCanUndo = false;
    QString FUndoText;
    Integer FUndoCaret = 0;
    Integer FUndoAnchor = 0;
};

class TEdit : public TCustomEdit
{
public:
    using TCustomEdit::TCustomEdit;
    // Sets the text; the caret goes to its end.
    void SetText(const QString &aText);
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

// A check box with its caption at the right. A click, the space key or a change of Checked
// by code toggles it and fires OnClick, so handlers see every change, whoever made it.
class TCheckBox : public TCustomControl
{
public:
    // The user types or selects in it: a click gives it the focus, tab stop or not.
    bool TakesFocusOnClick() const override { return true; }
    explicit TCheckBox(TComponent *aOwner = nullptr);

    bool Checked() const { return FState == cbChecked; }
    void SetChecked(bool aValue) { SetState(aValue ? cbChecked : cbUnchecked); }
    TCheckBoxState State() const { return FState; }
    void SetState(TCheckBoxState aValue);
    // A click on a checked box goes to grayed before unchecked.
    bool AllowGrayed = false;
    // Paints no background: the parent shows under the box and its caption.
    bool Transparent = false;
    // The side of the drawn box at the control's density.
    Integer GlyphSize() const;

protected:
    void Click() override;
    virtual void Toggle();
    // After every change of the state, by the user or by code, before OnClick.
    virtual void StateChanged() {}
    void Paint() override;
    // The colour the caption is drawn in (clNone: the font's).
    virtual TColor CaptionColor() const { return clNone; }
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void DoEnter() override;
    void DoExit() override;

private:
    TCheckBoxState FState = cbUnchecked;
};

// A radio button with its caption at the right. Checking one, by a click, the space key or
// code, unchecks the other radio buttons of the same parent and fires OnClick; a click on a
// checked one changes nothing. Unchecking by code fires nothing.
class TRadioButton : public TCustomControl
{
public:
    // The user types or selects in it: a click gives it the focus, tab stop or not.
    bool TakesFocusOnClick() const override { return true; }
    explicit TRadioButton(TComponent *aOwner = nullptr);

    bool Checked() const { return FChecked; }
    void SetChecked(bool aValue);
    // Paints no background: the parent shows under the mark and its caption.
    bool Transparent = false;
    // The diameter of the drawn mark at the control's density.
    Integer GlyphSize() const;

protected:
    void Click() override;
    void Paint() override;
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void DoEnter() override;
    void DoExit() override;
    // Whether checking this button unchecks the sibling (by default every radio button of
    // the same parent is one group).
    virtual bool InGroupWith(const TRadioButton *aSibling) const { return true; }

private:
    bool FChecked = false;
};

// A text on its parent, sized to the text unless AutoSize is off.
class TLabel : public TGraphicControl
{
public:
    explicit TLabel(TComponent *aOwner = nullptr);
    void WndProc(TMessage &aMessage) override;
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool aValue);
    // "&x" underlines x unless ShowAccelChar is off.
    bool ShowAccelChar = true;
    bool Transparent = true;
    TAlignment Alignment = taLeftJustify;
    // Breaks the text into lines at word breaks to fit the width (not with AutoSize).
    bool WordWrap = false;
    // Sets the size to the text's (with AutoSize).
    virtual void AdjustBounds();

protected:
    void Paint() override;

private:
    bool FAutoSize = true;
};

// A frame with a caption in its top line around a group of controls. The classic look: an
// etched line, the caption 8 pixels in from the left; the children sit inside the frame,
// below the caption.
class TCustomGroupBox : public TCustomControl
{
public:
    explicit TCustomGroupBox(TComponent *aOwner = nullptr);

protected:
    void Paint() override;
    void AdjustClientRect(TRect &aRect) override;
};

class TGroupBox : public TCustomGroupBox
{
public:
    using TCustomGroupBox::TCustomGroupBox;
};
