/*
 * Implements a one-line edit, a check box, a radio button, a label and a group box that paint
 * themselves on a canvas. The edit's state is its caption, a caret and an anchor, with the
 * selection lying between the last two. Typing, deleting, pasting and undo call SetCaption with
 * FSettingText on, and by that flag the CM_TEXTCHANGED handler tells them from a text set from
 * outside. Check boxes and radio buttons override Click to change their state, and the state
 * change then calls the inherited Click to report it.
 */
#include "platform/ui/StdCtrls.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The classic look of the standard controls, at 96 dpi.
struct TStdLooks
{
    static constexpr Integer EditBorder = 2;
    // Added to the border at the left and right; TextRect leaves the height alone.
    static constexpr Integer EditTextInset = 2;
    static constexpr Integer CheckSize = 13;
    static constexpr Integer CheckGap = 4;
    static constexpr TColor EditHintColor = clGrayText;
    static constexpr TColor EditPlainBorder = clWindowFrame;
    static constexpr TColor CheckFrame = clBtnShadow;
    static constexpr TColor CheckFace = clWindow;
    static constexpr TColor CheckDisabledFace = clBtnFace;
    static constexpr TColor CheckMark = clWindowText;
    static constexpr TColor CheckGrayed = clGray;
};

// A length of 13 at 144 dpi is 19.5, which MulDiv rounds to 20.
Integer StdScaled(const TControl *aControl, Integer a96)
{
    return MulDiv(a96, aControl->CurrentPPI(), 96);
}

// The sunken two-pixel edge of edits and lists.
void StdDrawSunkenEdge(TCanvas &aCanvas, TRect aRect, Integer aWidth)
{
    aCanvas.Brush().SetStyle(bsSolid);
    for (Integer i = 0; i < aWidth; ++i) {
        // The outermost ring has its own pair of colours. Rings further in, two or more at higher
        // densities, share the second pair.
        aCanvas.Brush().SetColor(i == 0 ? clBtnShadow : cl3DDkShadow);
        aCanvas.FillRect(Rect(aRect.Left, aRect.Top, aRect.Right, aRect.Top + 1));
        aCanvas.FillRect(Rect(aRect.Left, aRect.Top, aRect.Left + 1, aRect.Bottom));
        // Drawn after the top and left lines, so the light colour takes the two corners where they
        // meet.
        aCanvas.Brush().SetColor(i == 0 ? clBtnHighlight : cl3DLight);
        aCanvas.FillRect(Rect(aRect.Left, aRect.Bottom - 1, aRect.Right, aRect.Bottom));
        aCanvas.FillRect(Rect(aRect.Right - 1, aRect.Top, aRect.Right, aRect.Bottom));
        InflateRect(aRect, -1, -1);
    }
}

// The caption to the right of a check box's or radio button's mark, and the dotted focus
// frame around it.
void StdDrawGlyphCaption(TCustomControl *aControl, TCanvas &aCanvas, Integer aGlyphRight, TColor aColor = clNone)
{
    const TRect client = aControl->ClientRect();
    const QString caption = aControl->Caption();
    TRect text = Rect(aGlyphRight + StdScaled(aControl, TStdLooks::CheckGap), client.Top, client.Right, client.Bottom);
    aCanvas.Font().Assign(aControl->Font());
    if (aColor != clNone)
        aCanvas.Font().SetColor(aColor);
    // Comes after the caller's colour, so that gray wins on a disabled control.
    if (!aControl->Enabled())
        aCanvas.Font().SetColor(clGrayText);
    aCanvas.Brush().SetStyle(bsClear);
    aCanvas.DrawText(caption, text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    if (aControl->Focused() && !caption.isEmpty()) {
        // Measured on a copy: DT_CALCRECT changes the rectangle, and text.Right is still needed to
        // limit the frame.
        TRect calc = text;
        aCanvas.DrawText(caption, calc, DT_SINGLELINE | DT_CALCRECT);
        const Integer th = calc.Height();
        // One pixel around the centred text: a client height of 17 and a text height of 13 give a
        // frame from 1 to 16.
        TRect fr = Rect(text.Left - 1, (client.Height() - th) / 2 - 1,
                        std::min(text.Right, text.Left + calc.Width() + 1), (client.Height() + th) / 2 + 1);
        aCanvas.Brush().SetStyle(bsClear);
        aCanvas.Pen().SetStyle(psDot);
        aCanvas.Pen().SetColor(aControl->Font().Color());
        aCanvas.Rectangle(fr);
        // The focus frame's dots must not carry over to what is drawn with this pen next.
        aCanvas.Pen().SetStyle(psSolid);
    }
}

} // namespace

// ---------------------------------------------------------------- TCustomEdit

TCustomEdit::TCustomEdit(TComponent *aOwner) : TCustomControl(aOwner)
{
    TabStop = true;
    SetColor(clWindow);
    SetCursor(crIBeam);
    SetBounds(0, 0, 121, 21);
}

// The clipboard keys and the cut and paste methods come through here as messages too, so the
// read-only and password rules for them stand in one place.
void TCustomEdit::WndProc(TMessage &aMessage)
{
    switch (aMessage.Msg) {
    case WM_GETDLGCODE:
        // Without this a dialog would take the arrow keys for moving between controls.
        aMessage.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
        return;
    case WM_ERASEBKGND:
        // Reports the background as erased: Paint fills the whole client area, and erasing before
        // it would flicker.
        aMessage.Result = 1;
        return;
    case CM_TEXTCHANGED:
        TCustomControl::WndProc(aMessage);
        // A shorter caption must not leave the caret or the anchor past its end, since text is cut
        // and inserted at these positions.
        FCaret = std::min<Integer>(FCaret, FCaption.size());
        FAnchor = std::min<Integer>(FAnchor, FCaption.size());
        if (!FSettingText) {
            // Text set from outside: the caret goes to its end, and there is nothing to undo.
            FCaret = FAnchor = static_cast<Integer>(FCaption.size());
            FScrollX = 0;
            FCanUndo = false;
            FUndoText.clear();
        }
        // Runs for the edit's own changes and for texts set from outside alike, so both set
        // Modified and call OnChange.
        Change();
        return;
    case WM_COPY:
        CopyToClipboard();
        return;
    case WM_CUT:
        // A masked text is not cut at all: CopyToClipboard refuses it, so removing it would lose
        // it.
        if (!ReadOnly && PasswordChar.isNull()) {
            CopyToClipboard();
            ReplaceSelection(QString());
        }
        return;
    case WM_CLEAR:
        // Allowed with a password mask, as nothing reaches the clipboard.
        if (!ReadOnly)
            ReplaceSelection(QString());
        return;
    case WM_UNDO:
        aMessage.Result = FCanUndo && !ReadOnly ? 1 : 0;
        Undo();
        return;
    case EM_CANUNDO:
        aMessage.Result = FCanUndo ? 1 : 0;
        return;
    case WM_PASTE:
        if (!ReadOnly) {
            QString t = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->text() : QString();
            // One line: a pasted line break ends the text.
            const qsizetype br = t.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
            // A text that begins with a line break becomes empty, and pasting it just removes the
            // selection.
            if (br >= 0)
                t.truncate(br);
            ReplaceSelection(t);
        }
        return;
    default:
        TCustomControl::WndProc(aMessage);
    }
}

void TCustomEdit::Change()
{
    Modified = true;
    if (OnChange)
        OnChange(this);
}

QString TCustomEdit::SelText() const
{
    return FCaption.mid(SelStart(), SelLength());
}

void TCustomEdit::SetSelStart(Integer aValue)
{
    // Setting the start drops the selection, so set the start first and the length after it.
    FAnchor = FCaret = std::clamp<Integer>(aValue, 0, FCaption.size());
    ScrollToCaret();
    Invalidate();
}

void TCustomEdit::SetSelLength(Integer aValue)
{
    FAnchor = SelStart();
    // The caret goes to the right end of the selection. In a text of 10, start 4 and length 20 put
    // it at 10, which selects 6 characters; a negative length selects none.
    FCaret = std::clamp<Integer>(FAnchor + std::max<Integer>(0, aValue), 0, FCaption.size());
    ScrollToCaret();
    Invalidate();
}

void TCustomEdit::SetSelText(const QString &aValue)
{
    ReplaceSelection(aValue);
}

void TCustomEdit::SelectAll()
{
    FAnchor = 0;
    FCaret = static_cast<Integer>(FCaption.size());
    ScrollToCaret();
    Invalidate();
}

void TCustomEdit::ClearSelection()
{
    ReplaceSelection(QString());
}

// One mask character stands for one character of the caption, so caret positions and measured
// widths work the same with and without a mask.
QString TCustomEdit::ShownText() const
{
    return PasswordChar.isNull() ? FCaption : QString(FCaption.size(), PasswordChar);
}

void TCustomEdit::CopyToClipboard()
{
    // A masked text never leaves the edit: neither copy nor cut hands it to the clipboard.
    if (!PasswordChar.isNull())
        return;
    // Without a selection the clipboard keeps what it has.
    if (SelLength() > 0 && QGuiApplication::clipboard())
        QGuiApplication::clipboard()->setText(SelText());
}

void TCustomEdit::CutToClipboard()
{
    Perform(WM_CUT);
}

void TCustomEdit::PasteFromClipboard()
{
    Perform(WM_PASTE);
}

// Holds a single step. As the two texts trade places, a second Undo brings back what the first one
// took away.
void TCustomEdit::Undo()
{
    if (!FCanUndo || ReadOnly)
        return;
    // The text before the last change swaps places with the text now.
    QString text = FUndoText;
    FUndoText = FCaption;
    std::swap(FCaret, FUndoCaret);
    std::swap(FAnchor, FUndoAnchor);
    // Limited by the text about to be set, as FCaption still holds the old one.
    FCaret = std::clamp<Integer>(FCaret, 0, text.size());
    FAnchor = std::clamp<Integer>(FAnchor, 0, text.size());
    // Without the flag CM_TEXTCHANGED would send the caret to the end and discard the undo text
    // stored above.
    FSettingText = true;
    SetCaption(text);
    FSettingText = false;
    ScrollToCaret();
    Invalidate();
}

// Every insertion and deletion ends here. ReadOnly is not tested: the key and message handlers do
// that first, while SetSelText and ClearSelection let the program change a read-only text.
void TCustomEdit::ReplaceSelection(const QString &aText)
{
    // With nothing selected and nothing to insert the text stays the same, and the step kept for
    // undo must survive.
    if (SelLength() > 0 || !aText.isEmpty()) {
        FUndoText = FCaption;
        FUndoCaret = FCaret;
        FUndoAnchor = FAnchor;
        FCanUndo = true;
    }
    QString insert = aText;
    const Integer start = SelStart();
    QString text = FCaption;
    text.remove(start, SelLength());
    // The room is counted after the selection is gone. With MaxLength 5, the text abcde and bc
    // selected, inserting xyz keeps xy and gives axyde. A MaxLength of 0 sets no limit.
    if (MaxLength > 0)
        insert.truncate(std::max<Integer>(0, MaxLength - static_cast<Integer>(text.size())));
    text.insert(start, insert);
    // Set before SetCaption, so that an OnChange handler finds the caret behind the inserted text.
    FCaret = FAnchor = start + static_cast<Integer>(insert.size());
    FSettingText = true;
    SetCaption(text);
    FSettingText = false;
    ScrollToCaret();
    Invalidate();
}

// Limits the position itself, so the key handler can pass FCaret - 1 at the start of the text.
// With aExtend the anchor stays and the selection stretches to the new caret.
void TCustomEdit::SetCaretTo(Integer aPos, bool aExtend)
{
    FCaret = std::clamp<Integer>(aPos, 0, FCaption.size());
    if (!aExtend)
        FAnchor = FCaret;
    ScrollToCaret();
    Invalidate();
}

TRect TCustomEdit::TextRect() const
{
    TRect r = ClientRect();
    // No border takes 0, the sunken edge its scaled width, and the plain frame one pixel at any
    // density, since FrameRect draws it that thin.
    const Integer border = BorderStyle != bsSingle ? 0 : Ctl3D ? StdScaled(this, TStdLooks::EditBorder) : 1;
    const Integer inset = border + StdScaled(this, TStdLooks::EditTextInset);
    InflateRect(r, -inset, 0);
    return r;
}

// Scrolls just far enough to show the caret. With w 100, a caret at 130 sets FScrollX to 30;
// moving it back to 20 then sets 20.
void TCustomEdit::ScrollToCaret()
{
    TCanvas &c = Canvas();
    c.Font().Assign(Font());
    const Integer x = c.TextWidth(ShownText().left(FCaret));
    // One pixel is held back for the caret's own line, and an edit too narrow for text still
    // counts as 1 wide.
    const Integer w = std::max<Integer>(1, TextRect().Width() - 1);
    if (x - FScrollX > w)
        FScrollX = x - w;
    else if (x < FScrollX)
        FScrollX = x;
    FScrollX = std::max<Integer>(0, FScrollX);
}

void TCustomEdit::SetAlignment(TAlignment aValue)
{
    if (aValue == FAlignment)
        return;
    FAlignment = aValue;
    Invalidate();
}

// Where the text's first character is drawn. Painting, PosFromChar and PositionAt share it, so
// clicks hit the characters seen.
Integer TCustomEdit::TextStartX()
{
    TCanvas &c = Canvas();
    c.Font().Assign(Font());
    const TRect tr = TextRect();
    const Integer room = tr.Width() - c.TextWidth(ShownText());
    // A text that does not fit scrolls as a left-aligned one does.
    if (FAlignment == taLeftJustify || room <= 0)
        return tr.Left - FScrollX;
    // The text fits, so scrolling plays no part. With 40 pixels to spare it starts at 39 when
    // right-aligned, leaving one for the caret at its end, or at 20 when centred.
    return tr.Left + (FAlignment == taRightJustify ? room - 1 : room / 2);
}

TPoint TCustomEdit::PosFromChar(Integer aIndex)
{
    TCanvas &c = Canvas();
    c.Font().Assign(Font());
    const TRect tr = TextRect();
    // Measured on a fixed sample, so the line height does not depend on the text, even an empty
    // one.
    const Integer th = c.TextHeight(QStringLiteral("Wg"));
    // An index equal to the length is valid and gives the place behind the last character.
    const Integer i = std::clamp<Integer>(aIndex, 0, FCaption.size());
    return Point(TextStartX() + c.TextWidth(ShownText().left(i)), tr.Top + (tr.Height() - th) / 2);
}

// Gives the gap between characters nearest to aX. With two characters ending at 8 and 16, x below
// 4 gives 0, 4 to 11 gives 1 and 12 or more gives 2. Growing prefixes are measured, as Paint does
// for the caret, so both agree.
Integer TCustomEdit::PositionAt(Integer aX)
{
    TCanvas &c = Canvas();
    c.Font().Assign(Font());
    const Integer x = aX - TextStartX();
    const QString shown = ShownText();
    Integer best = 0, prev = 0;
    for (Integer i = 1; i <= shown.size(); ++i) {
        const Integer w = c.TextWidth(shown.left(i));
        if (x < (prev + w) / 2)
            return i - 1;
        prev = w;
        best = i;
    }
    return best;
}

void TCustomEdit::Paint()
{
    TCanvas &c = Canvas();
    const TRect client = ClientRect();
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(Enabled() ? Color() : clBtnFace);
    c.FillRect(client);
    if (BorderStyle == bsSingle && Ctl3D) {
        StdDrawSunkenEdge(c, client, StdScaled(this, TStdLooks::EditBorder));
    } else if (BorderStyle == bsSingle) {
        c.Brush().SetColor(TStdLooks::EditPlainBorder);
        c.FrameRect(client);
    }
    const TRect tr = TextRect();
    // Set after the border is drawn; a scrolled text would otherwise run over it.
    c.SetClipRect(tr);
    c.Font().Assign(Font());
    const Integer th = c.TextHeight(QStringLiteral("Wg"));
    const Integer y = tr.Top + (tr.Height() - th) / 2;
    const bool focused = Focused();
    // The hint starts at the left edge whatever the alignment or scroll position.
    const Integer x0 = FCaption.isEmpty() && !focused && !TextHint.isEmpty() ? tr.Left : TextStartX();
    c.Font().Assign(Font());
    const QString shown = ShownText();
    if (FCaption.isEmpty() && !focused && !TextHint.isEmpty()) {
        c.Brush().SetStyle(bsClear);
        c.Font().SetColor(TStdLooks::EditHintColor);
        c.TextOut(x0, y, TextHint);
    } else {
        if (!Enabled())
            c.Font().SetColor(clGrayText);
        c.Brush().SetStyle(bsClear);
        c.TextOut(x0, y, shown);
        // The selected part is painted again over the plain text in highlight colours. Both edges
        // are measured from the start of the text, so the strip matches the characters below it.
        // Without the focus the selection is kept but not shown.
        if (focused && SelLength() > 0) {
            const Integer a = c.TextWidth(shown.left(SelStart()));
            const Integer b = c.TextWidth(shown.left(SelStart() + SelLength()));
            c.Brush().SetStyle(bsSolid);
            c.Brush().SetColor(clHighlight);
            c.FillRect(Rect(x0 + a, y, x0 + b, y + th));
            c.Brush().SetStyle(bsClear);
            c.Font().SetColor(clHighlightText);
            c.TextOut(x0 + a, y, shown.mid(SelStart(), SelLength()));
        }
    }
    // The caret is part of the picture, so whatever moves it has to invalidate the edit.
    if (focused) {
        const Integer cx = x0 + c.TextWidth(shown.left(FCaret));
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(clWindowText);
        c.FillRect(Rect(cx, y, cx + 1, y + th));
    }
    c.ResetClip();
}

void TCustomEdit::KeyDown(Word &aKey, TShiftState aShift)
{
    // Runs first and gets the key by reference, so the switch sees whatever it leaves there.
    TCustomControl::KeyDown(aKey, aShift);
    const bool extend = aShift & ssShift;
    switch (aKey) {
    // Without Shift an arrow first collapses a selection to the side it points to: with the anchor
    // at 2 and the caret at 5, Left goes to 2, not 4.
    case VK_LEFT: SetCaretTo(extend || SelLength() == 0 ? FCaret - 1 : SelStart(), extend); break;
    case VK_RIGHT: SetCaretTo(extend || SelLength() == 0 ? FCaret + 1 : SelStart() + SelLength(), extend); break;
    case VK_HOME: SetCaretTo(0, extend); break;
    case VK_END: SetCaretTo(static_cast<Integer>(FCaption.size()), extend); break;
    case VK_DELETE:
        if (ReadOnly)
            break;
        // With no selection the next character is selected and then removed like one. At the end
        // of the text nothing is selected, and nothing is removed.
        if (SelLength() == 0 && FCaret < FCaption.size())
            FCaret = FCaret + 1;
        ReplaceSelection(QString());
        break;
    // Without Ctrl the letter is ordinary typing: the key is left as it is and the text comes in
    // through KeyPress.
    case 'A':
        if (!(aShift & ssCtrl))
            return;
        SelectAll();
        break;
    case 'C':
        if (!(aShift & ssCtrl))
            return;
        Perform(WM_COPY);
        break;
    case 'X':
        if (!(aShift & ssCtrl))
            return;
        Perform(WM_CUT);
        break;
    case 'V':
        if (!(aShift & ssCtrl))
            return;
        Perform(WM_PASTE);
        break;
    default: return;
    }
    // Marks the key as used. Keys that returned above keep their value.
    aKey = 0;
}

void TCustomEdit::KeyPress(QChar &aKey)
{
    TCustomControl::KeyPress(aKey);
    if (aKey.isNull() || ReadOnly)
        return;
    if (aKey == QLatin1Char('\b')) {
        // Backspace without a selection selects the character before the caret by moving the
        // anchor; at position 0 there is none.
        if (SelLength() == 0 && FCaret > 0)
            FAnchor = FCaret - 1;
        ReplaceSelection(QString());
        return;
    }
    // Control codes such as Tab (9) and Enter (13) are not text.
    if (aKey.unicode() < 32)
        return;
    ReplaceSelection(QString(aKey));
}

void TCustomEdit::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    if (aButton == mbLeft) {
        if (aShift & ssDouble) {
            SelectAll();
        } else {
            // Shift keeps the anchor, so a click with it extends the selection to the mouse.
            SetCaretTo(PositionAt(aX), aShift & ssShift);
            FMouseSelecting = true;
        }
    }
    TCustomControl::MouseDown(aButton, aShift, aX, aY);
}

void TCustomEdit::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    // A move without the left button down ends the selecting, so no separate button-up handling is
    // needed.
    if (FMouseSelecting && (aShift & ssLeft))
        SetCaretTo(PositionAt(aX), true);
    else
        FMouseSelecting = false;
    TCustomControl::MouseMove(aShift, aX, aY);
}

void TCustomEdit::DoEnter()
{
    // While the mouse is captured, a click is choosing the caret's place, and selecting everything
    // would undo that.
    if (AutoSelect && !MouseCapture())
        SelectAll();
    Invalidate();
    TCustomControl::DoEnter();
}

void TCustomEdit::DoExit()
{
    FMouseSelecting = false;
    Invalidate();
    TCustomControl::DoExit();
}

void TEdit::SetText(const QString &aText)
{
    // Counts as a text from outside: the caret goes to the end and the undo step is dropped.
    SetCaption(aText);
}

// ---------------------------------------------------------------- TCheckBox

TCheckBox::TCheckBox(TComponent *aOwner) : TCustomControl(aOwner)
{
    TabStop = true;
    SetBounds(0, 0, 97, 17);
}

// Reports changes made by the program and by the user alike; setting the state it already has
// reports nothing. The new state is stored first, so that handlers read it.
void TCheckBox::SetState(TCheckBoxState aValue)
{
    if (aValue == FState)
        return;
    FState = aValue;
    Invalidate();
    StateChanged();
    // Has to be the inherited Click: the one of this class toggles and would lead back here
    // without end.
    TCustomControl::Click();
}

Integer TCheckBox::GlyphSize() const
{
    return StdScaled(this, TStdLooks::CheckSize);
}

void TCheckBox::Toggle()
{
    switch (FState) {
    case cbUnchecked: SetState(cbChecked); break;
    // The grayed state joins the cycle with AllowGrayed on. Otherwise SetState can still set it,
    // and the next toggle leads from it to unchecked.
    case cbChecked: SetState(AllowGrayed ? cbGrayed : cbUnchecked); break;
    case cbGrayed: SetState(cbUnchecked); break;
    }
}

void TCheckBox::Click()
{
    Toggle();
}

void TCheckBox::KeyDown(Word &aKey, TShiftState aShift)
{
    TCustomControl::KeyDown(aKey, aShift);
    if (aKey == VK_SPACE && Enabled()) {
        Toggle();
        aKey = 0;
    }
}

void TCheckBox::DoEnter()
{
    // The focus frame around the caption has to appear; DoExit removes it the same way.
    Invalidate();
    TCustomControl::DoEnter();
}

void TCheckBox::DoExit()
{
    Invalidate();
    TCustomControl::DoExit();
}

void TCheckBox::Paint()
{
    TCanvas &c = Canvas();
    const TRect client = ClientRect();
    c.Brush().SetStyle(bsSolid);
    if (!Transparent) {
        c.Brush().SetColor(Color());
        c.FillRect(client);
    }
    const Integer s = GlyphSize();
    const Integer top = (client.Height() - s) / 2;
    const TRect box = Rect(client.Left, top, client.Left + s, top + s);
    c.Brush().SetColor(Enabled() ? TStdLooks::CheckFace : TStdLooks::CheckDisabledFace);
    c.FillRect(box);
    c.Brush().SetColor(TStdLooks::CheckFrame);
    c.FrameRect(box);
    if (FState == cbGrayed) {
        // At s 13 the margin is 3, which leaves a gray square of 7 by 7.
        const Integer in = std::max<Integer>(3, s / 4);
        c.Brush().SetColor(TStdLooks::CheckGrayed);
        c.FillRect(Rect(box.Left + in, box.Top + in, box.Right - in, box.Bottom - in));
    } else if (FState == cbChecked) {
        c.Pen().SetColor(Enabled() ? TStdLooks::CheckMark : clGrayText);
        c.Pen().SetWidth(std::max<Integer>(1, StdScaled(this, 2)));
        // The mark's three points are fractions of the box, so it grows with the density. At s 13
        // they lie at (3, 6), (5, 8) and (9, 3) from the box's corner.
        c.Polyline({Point(box.Left + s / 4, box.Top + s / 2), Point(box.Left + s * 5 / 12, box.Top + s * 2 / 3),
                    Point(box.Left + s * 3 / 4, box.Top + s * 3 / 10)});
        // The focus frame is drawn with the same pen and must stay one pixel thin.
        c.Pen().SetWidth(1);
    }
    StdDrawGlyphCaption(this, c, box.Right, CaptionColor());
}

// ---------------------------------------------------------------- TRadioButton

TRadioButton::TRadioButton(TComponent *aOwner) : TCustomControl(aOwner)
{
    TabStop = true;
    SetBounds(0, 0, 113, 17);
}

void TRadioButton::SetChecked(bool aValue)
{
    if (aValue == FChecked)
        return;
    FChecked = aValue;
    Invalidate();
    // Letting go reports no click. This return also ends the call made on each sibling below, so
    // they do not search their siblings in turn.
    if (!aValue)
        return;
    // One choice per parent: the siblings let go before this one tells its click.
    if (TWinControl *parent = Parent())
        for (Integer i = 0; i < parent->ControlCount(); ++i)
            if (auto *sibling = dynamic_cast<TRadioButton *>(parent->Controls(i));
                sibling && sibling != this && InGroupWith(sibling))
                sibling->SetChecked(false);
    // The inherited Click makes the report. This class's own would call SetChecked(true), which
    // returns at once as FChecked is already set.
    TCustomControl::Click();
}

Integer TRadioButton::GlyphSize() const
{
    return StdScaled(this, TStdLooks::CheckSize);
}

void TRadioButton::Click()
{
    // A click on a checked button changes and reports nothing; a button is unchecked by choosing
    // another or by the program.
    SetChecked(true);
}

void TRadioButton::KeyDown(Word &aKey, TShiftState aShift)
{
    TCustomControl::KeyDown(aKey, aShift);
    if (aKey == VK_SPACE && Enabled()) {
        SetChecked(true);
        aKey = 0;
    }
}

void TRadioButton::DoEnter()
{
    Invalidate();
    TCustomControl::DoEnter();
}

void TRadioButton::DoExit()
{
    Invalidate();
    TCustomControl::DoExit();
}

void TRadioButton::Paint()
{
    TCanvas &c = Canvas();
    const TRect client = ClientRect();
    c.Brush().SetStyle(bsSolid);
    if (!Transparent) {
        c.Brush().SetColor(Color());
        c.FillRect(client);
    }
    const Integer s = GlyphSize();
    const Integer top = (client.Height() - s) / 2;
    const TRect ring = Rect(client.Left, top, client.Left + s, top + s);
    c.Pen().SetStyle(psSolid);
    c.Pen().SetWidth(1);
    c.Pen().SetColor(TStdLooks::CheckFrame);
    c.Brush().SetColor(Enabled() ? TStdLooks::CheckFace : TStdLooks::CheckDisabledFace);
    c.Ellipse(ring);
    if (FChecked) {
        // The dot is five thirteenths of the ring, centred to the pixel.
        Integer d = std::max<Integer>(2, s * 5 / 13);
        // Ring and dot need both odd or both even sizes, or the margins would differ. At s 13 the
        // dot is 5 with 4 on each side; at s 20 it goes from 7 to 8, with 6 on each side.
        if ((s - d) % 2 != 0)
            ++d;
        const Integer l = ring.Left + (s - d) / 2;
        const Integer t = ring.Top + (s - d) / 2;
        const TColor mark = Enabled() ? TStdLooks::CheckMark : clGrayText;
        c.Pen().SetColor(mark);
        c.Brush().SetColor(mark);
        c.Ellipse(Rect(l, t, l + d, t + d));
    }
    StdDrawGlyphCaption(this, c, ring.Right);
}

// ---------------------------------------------------------------- TLabel

TLabel::TLabel(TComponent *aOwner) : TGraphicControl(aOwner)
{
    SetBounds(0, 0, 65, 17);
}

void TLabel::WndProc(TMessage &aMessage)
{
    // The inherited handling comes first, and the label is measured after it.
    TGraphicControl::WndProc(aMessage);
    if (aMessage.Msg == CM_TEXTCHANGED || aMessage.Msg == CM_FONTCHANGED)
        AdjustBounds();
}

void TLabel::SetAutoSize(bool aValue)
{
    FAutoSize = aValue;
    AdjustBounds();
}

void TLabel::AdjustBounds()
{
    if (!FAutoSize)
        return;
    TCanvas &c = Canvas();
    c.Font().Assign(Font());
    TRect r = Rect(0, 0, 0, 0);
    // An empty caption is measured as a space, so the label keeps the height of a line.
    c.DrawText(Caption().isEmpty() ? QStringLiteral(" ") : Caption(), r,
               DT_SINGLELINE | DT_CALCRECT | (ShowAccelChar ? 0 : DT_NOPREFIX));
    // The top left corner stays put, so the label grows to the right and down whatever its
    // Alignment.
    SetBounds(Left(), Top(), r.Width(), r.Height());
}

void TLabel::Paint()
{
    TCanvas &c = Canvas();
    TRect r = ClientRect();
    if (!Transparent) {
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(Color());
        c.FillRect(r);
    }
    c.Brush().SetStyle(bsClear);
    c.Font().Assign(Font());
    if (!Enabled())
        c.Font().SetColor(clGrayText);
    // Wrapping applies without auto-size, which measures a single line. The DT_NOPREFIX choice has
    // to match AdjustBounds, or a caption with an ampersand would not fit its measured width.
    UINT flags = (WordWrap && !FAutoSize ? DT_WORDBREAK : DT_SINGLELINE) | (ShowAccelChar ? 0 : DT_NOPREFIX);
    if (Alignment == taRightJustify)
        flags |= DT_RIGHT;
    else if (Alignment == taCenter)
        flags |= DT_CENTER;
    c.DrawText(Caption(), r, flags);
}

// ---------------------------------------------------------------- TCustomGroupBox

TCustomGroupBox::TCustomGroupBox(TComponent *aOwner) : TCustomControl(aOwner)
{
    FWidth = 185;
    FHeight = 105;
}

void TCustomGroupBox::AdjustClientRect(TRect &aRect)
{
    TCustomControl::AdjustClientRect(aRect);
    FCanvas.Font().Assign(FFont);
    // A line of the font is reserved even without a caption. From 0, 0, 185, 105 and a text height
    // of 13, the area left for children is 2, 15, 183, 103.
    aRect.Top += FCanvas.TextHeight(QStringLiteral("0"));
    // Inside the two lines of the etched frame.
    InflateRect(aRect, -2, -2);
}

void TCustomGroupBox::Paint()
{
    TCanvas &c = Canvas();
    c.Font().Assign(FFont);
    c.Brush().SetColor(FColor);
    c.FillRect(ClientRect());
    const Integer h = c.TextHeight(QStringLiteral("0"));
    // The etched line: a shadow line with a light one beside it.
    TRect r(0, h / 2 - 1, FWidth, FHeight);
    c.Brush().SetStyle(bsClear);
    c.Pen().SetColor(clBtnHighlight);
    // The light frame lies one pixel right and down and is drawn first, so the shadow line stays
    // unbroken where they cross. With a text height of 13 the shadow's top line is at 5, about the
    // middle of the caption.
    c.Rectangle(Rect(r.Left + 1, r.Top + 1, r.Right, r.Bottom));
    c.Pen().SetColor(clBtnShadow);
    c.Rectangle(Rect(r.Left, r.Top, r.Right - 1, r.Bottom - 1));
    if (FCaption.isEmpty())
        return;
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(FColor);
    // Starts without width at X 8. DT_CALCRECT widens it to the caption, and the fill then opens a
    // gap in the frame for the text.
    TRect text(8, 0, 8, h);
    c.DrawText(FCaption, text, DT_SINGLELINE | DT_LEFT | DT_CALCRECT);
    c.FillRect(text);
    c.DrawText(FCaption, text, DT_SINGLELINE | DT_LEFT);
}
