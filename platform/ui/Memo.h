#pragma once
// A plain multi-line text edit drawn by us: the text is the control's Text, lines end with
// "\n", the caret moves with the arrows, Home, End and the mouse, typing inserts at the
// caret, Return starts a new line, Backspace and Delete remove a character. Lines are
// wrapped at word breaks when WordWrap is set; the view follows the caret up and down.
#include "platform/ui/CustomControl.h"
#include "platform/ui/Forms.h"

#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

class TCustomMemo : public TCustomControl
{
public:
    explicit TCustomMemo(TComponent *aOwner = nullptr);

    void WndProc(TMessage &aMessage) override;

    QStringList Lines() const;
    void SetLines(const QStringList &aLines);
    // The selection, in UTF-16 positions of Text from 0: it runs from the anchor to the caret
    // (either way round). Setting its start puts the caret there and empties it; setting its
    // length then extends it forward, the caret at its end.
    Integer SelStart() const { return std::min(FAnchor, FCaret); }
    void SetSelStart(Integer aPos);
    Integer SelLength() const { return std::abs(FCaret - FAnchor); }
    void SetSelLength(Integer aLength);
    QString SelText() const { return FCaption.mid(SelStart(), SelLength()); }
    // Replaces the selection with aValue, the caret after it.
    void SetSelText(const QString &aValue);
    // The text position nearest a client point (the one a click there would put the caret at).
    Integer CharFromPos(Integer aX, Integer aY) const;
    // One step of undo, as in the single-line edit: the last change is taken back, undoing
    // again brings it back; setting Text or Lines forgets it. WM_UNDO and EM_CANUNDO reach
    // these; WM_CLEAR removes the selection.
    bool CanUndo() const { return FCanUndo; }
    void Undo();
    bool ReadOnly = false;
    bool Modified = false;
    // At most this many characters by typing or pasting (0: no limit); a text set by code
    // is kept whole.
    Integer MaxLength = 0;
    // bsNone draws no frame line.
    TFormBorderStyle BorderStyle = bsSingle;
    // Long lines continue on the next row, broken after a blank where there is one.
    bool WordWrap = false;
    // The text changed, typed or set.
    TNotifyEvent OnChange;
    // What a host that sizes the memo to its text needs: the rows the text takes at the
    // present width, the height of one row, and the height around the rows.
    Integer RowCount() const { return static_cast<Integer>(Rows().size()); }
    Integer RowHeight() const { return LineHeight(); }
    Integer FrameHeight() const { return Height() - TextRect().Height(); }

protected:
    virtual void Change();
    void Paint() override;
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void KeyPress(QChar &aKey) override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void DoEnter() override;
    void DoExit() override;
    // The rectangle the lines are drawn in.
    TRect TextRect() const;
    // Draws one line's text (before the selection is drawn over it); aLineStart is the
    // line's first position in Text. A descendant colours parts of it.
    virtual void PaintLineText(TCanvas &aCanvas, Integer aX, Integer aY, const QString &aLine, Integer aLineStart);
    Integer LineHeight() const;
    // Replaces aCount characters at aFrom (nothing on a read-only memo); the caret ends
    // after the new text.
    void ReplaceText(Integer aFrom, Integer aCount, const QString &aWith);
    // The row drawn at a client height: its first position in Text and its length; false
    // below the last row.
    bool RowAt(Integer aY, Integer &aStart, Integer &aLength) const;

private:
    // The rows drawn: (first position, length) of each, in text order; the lines of the
    // text, each cut into the rows that fit the width while WordWrap is set.
    std::vector<std::pair<Integer, Integer>> Rows() const;
    // The row and column of a text position, and back.
    void LineCol(Integer aPos, Integer &aLine, Integer &aCol) const;
    Integer PosOf(Integer aLine, Integer aCol) const;
    void ScrollToCaret();
    // Keeps the selection's positions inside the text.
    void ClampSelection();
    Integer FCaret = 0;
    Integer FAnchor = 0;
    Integer FTopLine = 0;
    bool FReplacing = false;
    bool FCanUndo = false;
    QString FUndoText;
    Integer FUndoCaret = 0;
    Integer FUndoAnchor = 0;
};

class TMemo : public TCustomMemo
{
public:
    using TCustomMemo::TCustomMemo;
};
