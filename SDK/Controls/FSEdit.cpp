/*
 * Implements a single-line edit with extra drawing and input rules, and the frame and keyboard-cue
 * helpers that other controls call. Messages enter through WndProc, which can refuse a paste, let
 * a handler change the dialog code and recolour the background when Enabled changes. Paint works
 * over the platform's result: placeholder, static text, then frame. DoEnter, KeyDown and MouseUp
 * share one flag that decides whether a click selects the whole text. The style switch and the
 * default menu are kept by the controls services.
 */
#include "SDK/Controls/FSEdit.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Log.h"
#include "SDK/ui/Clipboard.h"
#include "platform/Messages.h"
#include "platform/SysUtils.h"
#include "platform/ui/Forms.h"

#include <QGuiApplication>

const TFSEditLooks &FSEditLooks()
{
    // Built at the first call, so it is ready for the default member initialisers that read it,
    // whatever the order of static initialisation.
    static const TFSEditLooks looks;
    return looks;
}

bool &FlatControlsStyled()
{
    // Returned by reference, so the switch is set by assigning to the call.
    return TControlsServices::Required().FlatControlsStyled;
}

void DrawFlatBorder(TCanvas &aCanvas, const TRect &aRect, bool aPlainBorder, TColor aControlColor,
                    TColor aHighlightColor, TBorderHighlightType aType, Integer aEdgeWidth)
{
    if (aPlainBorder)
        return;
    if (FlatControlsStyled() && aType == bhtNone)
        return;
    const TFSEditLooks &looks = FSEditLooks();
    // aHighlightColor counts for bhtCustom only; an error keeps its own colour whatever the caller
    // passes.
    const TColor frame = aType == bhtError ? looks.ErrorFrame : aType == bhtCustom ? aHighlightColor : looks.NormalFrame;
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(frame);
    aCanvas.FrameRect(aRect);
    if (FlatControlsStyled())
        return;
    // The sunken edge inside is covered with the control's own background.
    aCanvas.Brush().SetColor(aControlColor);
    TRect r = aRect;
    // Each pass frames a rectangle one pixel smaller on every side: for 100 by 21 and a width of
    // 2, the rings are 98 by 19 and 96 by 17.
    for (Integer i = 0; i < aEdgeWidth; ++i) {
        InflateRect(r, -1, -1);
        aCanvas.FrameRect(r);
    }
}

void ShowFocusCuesForKey(TControl *aControl, Word aKey)
{
    if (!aControl || !FlatControlsStyled())
        return;
    TCustomForm *form = aControl->ParentForm();
    if (!form || !form->HandleAllocated())
        return;
    switch (aKey) {
    case VK_TAB:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
        // The low word is the action and the high word the flag. Clearing a "hide" flag makes the
        // cue visible. Posting lets the current key finish first.
        PostMessage(form->Handle(), WM_CHANGEUISTATE, UIS_CLEAR | (UISF_HIDEFOCUS << 16), 0);
        break;
    case VK_MENU:
        PostMessage(form->Handle(), WM_CHANGEUISTATE, UIS_CLEAR | (UISF_HIDEACCEL << 16), 0);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- TFSEdit

TFSEdit::TFSEdit(TComponent *aOwner) : TEdit(aOwner)
{
    SetParentFont(true);
}

void TFSEdit::WndProc(TMessage &aMessage)
{
    try {
        switch (aMessage.Msg) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (!(ComponentState() & csDestroying))
                ShowFocusCuesForKey(this, static_cast<Word>(aMessage.WParam));
            TEdit::WndProc(aMessage);
            return;
        case WM_PASTE:
            // A refused paste ends here without reaching the platform, so text and selection stay.
            // AllowPaste is tested first, which spares reading the clipboard when pasting is off.
            if (AllowPaste && CanPaste())
                TEdit::WndProc(aMessage);
            return;
        case WM_GETDLGCODE: {
            // The platform fills in the result first; the handler gets that code as its starting
            // value and can change it.
            TEdit::WndProc(aMessage);
            if (OnGetDlgCode) {
                Integer code = static_cast<Integer>(aMessage.Result);
                OnGetDlgCode(this, code);
                aMessage.Result = code;
            }
            return;
        }
        case CM_ENABLEDCHANGED:
            // Replaces any colour set before, so a caller with its own background has to turn
            // AutoShadowBgWhenDisChange off.
            if (AutoShadowBgWhenDisChange)
                SetColor(Enabled() ? FSEditLooks().EnabledBackground : FSEditLooks().DisabledBackground);
            TEdit::WndProc(aMessage);
            return;
        default:
            TEdit::WndProc(aMessage);
            return;
        }
    } catch (const Exception &) {
        LogException(QStringLiteral("TFSEdit.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

void TFSEdit::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    if (aIsDpiChange && aM == CurrentPPI())
        return;
    TEdit::ChangeScale(aM, aD, aIsDpiChange);
}

TPopupMenu *TFSEdit::GetPopupMenu()
{
    // Asked at the moment of the request, so a shared menu that has gone is never offered.
    TPopupMenu *own = TEdit::GetPopupMenu();
    return own ? own : DefaultEditPopupMenu();
}

TPopupMenu *DefaultEditPopupMenu()
{
    // Reading copes with no installed set and answers null, while the setter goes through
    // Required.
    TControlsServices *set = TControlsServices::Current();
    return set ? set->DefaultEditMenu : nullptr;
}

void SetDefaultEditPopupMenu(TPopupMenu *aMenu)
{
    TControlsServices::Required().DefaultEditMenu = aMenu;
}

void TFSEdit::SetBorderHighlightType(TBorderHighlightType aValue)
{
    if (aValue == FBorderHighlightType)
        return;
    FBorderHighlightType = aValue;
    Invalidate();
}

void TFSEdit::SetBorderHighlightColor(TColor aValue)
{
    if (aValue == FBorderHighlightColor)
        return;
    FBorderHighlightColor = aValue;
    Invalidate();
}

void TFSEdit::SetEmptyText(const QString &aValue)
{
    if (aValue == FEmptyText)
        return;
    FEmptyText = aValue;
    // The new value is not tested for being empty, because clearing a visible placeholder needs a
    // repaint too.
    if (Text().isEmpty() && !Focused())
        Invalidate();
}

void TFSEdit::SetEmptyTextColor(TColor aValue)
{
    if (aValue == FEmptyTextColor)
        return;
    FEmptyTextColor = aValue;
    if (!FEmptyText.isEmpty() && Text().isEmpty() && !Focused())
        Invalidate();
}

void TFSEdit::SetStaticText(const QString &aValue)
{
    if (aValue == FStaticText)
        return;
    FStaticText = aValue;
    Invalidate();
}

void TFSEdit::SetStaticTextColor(TColor aValue)
{
    if (aValue == FStaticTextColor)
        return;
    FStaticTextColor = aValue;
    if (!FStaticText.isEmpty())
        Invalidate();
}

void TFSEdit::SetStaticTextFontStyle(TFontStyles aValue)
{
    if (aValue == FStaticTextFontStyle)
        return;
    FStaticTextFontStyle = aValue;
    if (!FStaticText.isEmpty())
        Invalidate();
}

void TFSEdit::SetStaticTextSpace(Integer aValue)
{
    if (aValue == FStaticTextSpace)
        return;
    FStaticTextSpace = aValue;
    if (!FStaticText.isEmpty())
        Invalidate();
}

void TFSEdit::NewAdjustHeight()
{
    // A line height of 13 gives a height of 19 with the default addition of 6.
    SetHeight(Font().Metrics().tmHeight + FSEditLooks().AdjustAddHeight);
}

bool TFSEdit::PlaceholderShown() const
{
    // Depends on focus as well as text, so the answer changes on entering and leaving the edit
    // without any setter being called.
    return !FEmptyText.isEmpty() && Text().isEmpty() && !Focused();
}

Integer TFSEdit::StaticSpacePx() const
{
    // The default of 2 becomes 3 pixels at 144 dpi.
    return MulDiv(FStaticTextSpace, CurrentPPI(), 96);
}

TRect TFSEdit::StaticTextRect()
{
    // Placeholder and static text exclude each other, so they are not drawn over one another.
    if (FStaticText.isEmpty() || !Parent() || PlaceholderShown())
        return TRect();
    TRect r = TextRect();
    r.Left += 1;
    r.Right -= 1;
    if (!Text().isEmpty()) {
        // A long text scrolled to the left gives its first character a negative X; the static text
        // is then left out.
        const TPoint first = PosFromChar(0);
        if (first.X < 0)
            return TRect();
        // The typed text is measured in its own font, so a bold or italic suffix still
        // starts the same space after the last character.
        TCanvas &c = Canvas();
        c.Font().Assign(Font());
        // For a first character at 3, a text 40 wide and a space of 2 at 96 dpi, the static text
        // starts at 45.
        r.Left = c.TextWidth(Text()) + first.X;
    }
    r.Left += StaticSpacePx();
    if (r.Left > r.Right)
        return TRect();
    return r;
}

void TFSEdit::Paint()
{
    TEdit::Paint();
    if (ComponentState() & csDestroying)
        return;
    TCanvas &c = Canvas();
    if (PlaceholderShown()) {
        TRect r = TextRect();
        c.Font().Assign(Font());
        c.Font().SetColor(Enabled() ? FEmptyTextColor : FSEditLooks().DisabledEmptyText);
        c.Brush().SetStyle(bsClear);
        c.DrawText(FEmptyText, r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    TRect st = StaticTextRect();
    if (!st.IsEmpty()) {
        // Keeps a long static text inside the text area. The clip has to be reset before the frame
        // is drawn around the whole client area.
        c.SetClipRect(TextRect());
        c.Font().Assign(Font());
        c.Font().SetColor(FStaticTextColor);
        c.Font().SetStyle(FStaticTextFontStyle);
        c.Brush().SetStyle(bsClear);
        c.DrawText(FStaticText, st, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        c.ResetClip();
    }
    if (BorderStyle != bsNone)
        DrawFlatBorder(c, ClientRect(), !Ctl3D, Color(), FBorderHighlightColor, FBorderHighlightType,
                       MulDiv(FSEditLooks().SunkenEdge, CurrentPPI(), 96));
}

void TFSEdit::KeyDown(Word &aKey, TShiftState aShift)
{
    // A key pressed before the button is released cancels the pending select-all.
    FSelectAllWhenLMouse = false;
    TEdit::KeyDown(aKey, aShift);
}

void TFSEdit::DoEnter()
{
    TEdit::DoEnter();
    // Set only when focus arrives while the left button is down, so entering with Tab does not
    // leave a select-all waiting for a later click.
    FSelectAllWhenLMouse =
        AutoSelect && AllowAutoSelectLBtn && (QGuiApplication::mouseButtons() & Qt::LeftButton);
}

void TFSEdit::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TEdit::MouseUp(aButton, aShift, aX, aY);
    if (!FSelectAllWhenLMouse)
        return;
    // Cleared at the first release, so later clicks in the focused edit place the caret as usual.
    FSelectAllWhenLMouse = false;
    // A drag that selected text keeps its selection.
    if (SelLength() == 0 && AllowAutoSelectLBtn)
        SelectAll();
}

bool TFSEdit::CanPaste()
{
    // Without a handler the clipboard is not read at all. With one, an empty clipboard text is
    // refused without asking, and otherwise the paste is allowed unless the handler says no.
    if (!OnNotifyCanPaste)
        return true;
    const QString text = GetClipboardText();
    if (text.isEmpty())
        return false;
    bool allow = true;
    OnNotifyCanPaste(this, text, allow);
    return allow;
}
