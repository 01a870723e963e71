#pragma once
// The multi-line editor of the message, notice, note and mark windows: a memo that finds
// the links in its text and opens a clicked one through the program's one link opener,
// moves plain text through the clipboard, handles the clipboard keys itself, retypes the
// selection in the other keyboard layout on Ctrl+R and reports a burst of changes once,
// a moment after the last one.
#include "platform/ui/Memo.h"

#include <QColor>

#include <vector>

class TCanvas;

// Sender and aDone (starts false): true when the handler did the work.
using TNotifyEventWithConfirm = TEvent<TComponent *, bool &>;
// Sender, the paste message and aDone as above.
using TNotifyPasteEventWithConfirm = TEvent<TComponent *, TMessage &, bool &>;
// Sender, the key (may be cleared), the shift state and aHandled (starts false).
using TOnKeyDownEx = TEvent<TComponent *, Word &, TShiftState, bool &>;
// Sender and a text the handler may rewrite.
using TNotifyVarString = TEvent<TComponent *, QString &>;
// A picture's user value and the text that stands for it (empty: nothing).
using TPictureTextEvent = TEvent<qint32, QString &>;

// Posted to itself on a left press over a link (wParam, lParam: the link's first and last
// positions); the link is opened when it arrives, after the press has been handled.
constexpr UINT WTM_LINKCLICK = 0x0400 + 1119;
// The delayed change timer's identifier.
constexpr UINT_PTR WTRichEditChangeTimerID = 1036;

// A range of text positions: the first and the one after the last.
struct TCharRange
{
    Integer cpMin = 0;
    Integer cpMax = 0;
    bool operator==(const TCharRange &) const = default;
};

// How links look: drawn in this colour, underlined.
struct TWTRichEditLooks
{
    TColor LinkColor = static_cast<TColor>(0xCC6600); // BGR: a clear blue
};

class TWTRichEdit : public TCustomMemo
{
public:
    explicit TWTRichEdit(TComponent *aOwner = nullptr);
    ~TWTRichEdit() override;

    void WndProc(TMessage &aMessage) override;
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

    // Whether links in the text are found, shown and opened on a click (off at first).
    bool GetAutoDetectUrl() const;
    void SetAutoDetectURL(bool aValue);
    // The view to the end or the start of the text (the caret goes there).
    void ScrollDown();
    void ScrollUp();
    void DoSafeFocus();
    // Retypes the selection, or the whole text when nothing is selected, in the other
    // keyboard layout (Latin keys to Russian letters and back). Nothing on a read-only edit.
    void ChangeRusEngLayout();
    // The links found in the text now, in text order.
    std::vector<TCharRange> Links() const;

    void CopyToClipboard() { Perform(WM_COPY); }
    void CutToClipboard() { Perform(WM_CUT); }
    void PasteFromClipboard() { Perform(WM_PASTE); }
    void SelectAll();

    bool OnlyPlaneText() const { return FOnlyPlaneText; }
    void SetOnlyPlaneText(bool aValue) { FOnlyPlaneText = aValue; }
    // True leaves every key to the memo's own handling.
    bool ShortCutMode = false;
    // Milliseconds from the last change to OnChange; 0 reports each change at once.
    Integer ChangeDelay = 200;
    // Kept for the windows that host the editor; the editor itself does not consult it.
    bool AlloowPasteImages = false;
    TCharRange LastRcharRange() const { return FLastRcharRange; }
    QString CurrentUrl() const { return FCurrentUrl; }

    TNotifyEventWithConfirm OnWmCopy;
    TNotifyEventWithConfirm OnWmCut;
    TOnKeyDownEx OnKeyDownEx;
    TNotifyPasteEventWithConfirm OnWmPaste;
    TNotifyEventWithConfirm OnLinkClickEvent;
    TNotifyVarString OnCorrectPasteText;
    TNotifyEvent OnBeforePaste;
    TNotifyEvent OnAfterPaste;
    TNotifyEvent OnBeforeFocusedChanged;
    // The text a copied picture leaves on the clipboard; unset: none. Beside that text the
    // clipboard carries the piece with its pictures (RichEditPiecesMimeType), so a paste into
    // any rich edit of the program brings the pictures themselves.
    TPictureTextEvent OnPictureText;
    // Puts the selection on the clipboard: aText for other places, and the selection with its
    // pictures for the program's rich edits. Nothing without a selection.
    void CopySelectionAs(const QString &aText);

    TWTRichEditLooks Looks;

protected:
    void Change() override;
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void PaintLineText(TCanvas &aCanvas, Integer aX, Integer aY, Integer aRowHeight, const QString &aLine,
                       Integer aLineStart) override;
    // Replaces the selection with the text (the caret after it).
    void ReplaceSelection(const QString &aText);

private:
    void DoWndProc(TMessage &aMessage);
    bool HandleClipboard(TMessage &aMessage);
    // The link whose characters lie under a client point.
    bool LinkAt(Integer aX, Integer aY, TCharRange &aLink);
    void LinkPress(Integer aX, Integer aY);
    void LinkClicked();
    void StartChangeTimer();
    void StopChangeTimer();

    bool FOnlyPlaneText = false;
    // Off until a window asks for links: plain notes show no links.
    bool FAutoDetectUrl = false;
    bool FDestroying = false;
    TCharRange FLastRcharRange;
    QString FCurrentUrl;
    UINT_PTR FTimerID = 0;
    // The links of the text last searched.
    mutable QString FLinksText;
    mutable std::vector<TCharRange> FLinks;
    mutable bool FLinksFound = false;
    void CopySelection();
};

// The clipboard type of a copied piece of a rich edit with its pictures.
inline constexpr char RichEditPiecesMimeType[] = "application/x-kyt-richedit-pieces";
// The piece's form on the clipboard: its text (an object character for each picture) and
// each picture as PNG with its user value.
QByteArray EncodeRichEditPiece(const QString &aText, const TMemoPictures &aPictures);
// Reads that form back; false for anything else, for a picture count that does not match
// the text's object characters, and past the bounds a copy of ours keeps (a clipboard may
// hold anything another program put there): at most 1 MB of text, 4096 pictures, each
// a PNG of at most 256 x 256 pixels.
bool DecodeRichEditPiece(const QByteArray &aData, QString &aText, TMemoPictures &aPictures);

// The height of aCount lines of text in the control's font ("Ag" measured); 0 for no
// control or a count below 1.
Integer GetLinesHeight(TControl *aControl, Integer aCount);
