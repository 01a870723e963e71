#pragma once
// A plain multi-line text edit drawn by us: the text is the control's Text, lines end with
// "\n", the caret moves with the arrows, Home, End and the mouse, typing inserts at the
// caret, Return starts a new line, Backspace and Delete remove a character. Lines are
// wrapped at word breaks when WordWrap is set; the view follows the caret up and down.
#include "platform/ui/CustomControl.h"
#include "platform/ui/Forms.h"

#include <QFontMetrics>
#include <QImage>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

// A picture held in the text: it takes one text position, the object character, and
// carries a number the inserter chose (what the picture stands for).
constexpr char16_t MemoObjectChar = 0xFFFC;
struct TMemoPicture
{
    QImage Image;
    qint32 UserValue = 0;
};
// The pictures of a text, one per object character in text order; an empty entry is an
// object character without a picture (one that came with a text set by code).
using TMemoPictures = std::vector<std::shared_ptr<const TMemoPicture>>;

// Asks a control for its picture interface: lParam points to a TCustomMemo * that receives
// the memo when it holds pictures (Result 1); a control without pictures leaves it alone.
constexpr UINT EM_GETOLEINTERFACE = 0x0400 + 60;
// Plain text of a range: lParam points to a TMemoTextRange (a negative end: to the end of
// the text). Result: the length given.
constexpr UINT EM_GETTEXTRANGE = 0x0400 + 75;
struct TMemoTextRange
{
    Integer cpMin = 0;
    Integer cpMax = 0;
    QString *Text = nullptr;
};

class TCustomMemo : public TCustomControl
{
public:
    // The user types or selects in it: a click gives it the focus, tab stop or not.
    bool TakesFocusOnClick() const override { return true; }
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
    // A vertical scroll bar at the right edge, shown for as long as this is set; it follows
    // the rows in view and its requests scroll the rows.
    bool VerticalScrollBar() const { return FVerticalScrollBar; }
    void SetVerticalScrollBar(bool aValue);
    // The first row in view.
    Integer TopRow() const { return FTopLine; }
    // The text changed, typed or set.
    TNotifyEvent OnChange;
    // What a host that sizes the memo to its text needs: the rows the text takes at the
    // present width, the height of a row of text, the height all the rows take (a row with
    // a picture taller than the text is as tall as that picture, the others keep the text's
    // height), and the height around the rows.
    Integer RowCount() const { return static_cast<Integer>(Rows().size()); }
    Integer RowHeight() const { return LineHeight(); }
    Integer TextHeight() const;
    Integer FrameHeight() const { return Height() - TextRect().Height(); }
    // The top (from the first row's top) and the height of row aRow; 0 and 0 outside.
    void RowBounds(Integer aRow, Integer &aTop, Integer &aHeight) const;

    // Pictures: whether the memo takes them (EM_GETOLEINTERFACE answers only then).
    bool AcceptsPictures() const { return FAcceptsPictures; }
    void SetAcceptsPictures(bool aValue) { FAcceptsPictures = aValue; }
    // Replaces the selection with a picture (the caret after it); nothing on a read-only memo
    // or one that takes no pictures.
    void InsertPicture(const QImage &aImage, qint32 aUserValue);
    // The pictures of the text in text order with their positions.
    struct TPlacedPicture
    {
        Integer Pos = 0;
        std::shared_ptr<const TMemoPicture> Picture;
    };
    std::vector<TPlacedPicture> Pictures() const;
    // The pictures of the object characters in [aFrom, aFrom + aCount).
    TMemoPictures PicturesIn(Integer aFrom, Integer aCount) const;
    // Replaces aCount characters at aFrom with a text whose object characters are the given
    // pictures (as a paste of a copied piece does).
    void ReplaceWithPictures(Integer aFrom, Integer aCount, const QString &aWith, const TMemoPictures &aPictures);

protected:
    virtual void Change();
    void Paint() override;
    void Resize() override;
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void KeyPress(QChar &aKey) override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void DoEnter() override;
    void DoExit() override;
    // The rectangle the lines are drawn in.
    TRect TextRect() const;
    // Draws one line's text (before the selection is drawn over it) in a row aRowHeight tall
    // from aY; aLineStart is the line's first position in Text. A descendant colours parts
    // of it.
    virtual void PaintLineText(TCanvas &aCanvas, Integer aX, Integer aY, Integer aRowHeight, const QString &aLine,
                               Integer aLineStart);
    // The height of a row of text (a row holding a taller picture is taller).
    Integer LineHeight() const;
    // The font's own line height (text sits on the bottom of a row that pictures made taller).
    Integer FontHeight() const;
    // Replaces aCount characters at aFrom (nothing on a read-only memo); the caret ends
    // after the new text. A typed or pasted text brings no pictures: its object characters
    // are dropped.
    void ReplaceText(Integer aFrom, Integer aCount, const QString &aWith);
    // The drawn width of aCount positions of Text from aFrom (pictures at their width).
    Integer SpanWidth(const QFontMetrics &aMetrics, Integer aFrom, Integer aCount) const;
    Integer CharWidth(const QFontMetrics &aMetrics, Integer aPos) const;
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
    // The rows the text area shows whole (at least one).
    Integer VisibleRows() const;
    // Scrolls to aTop, kept between the first row and the last page.
    void SetTopRow(Integer aTop);
    void UpdateScrollBar();
    // Keeps the selection's positions inside the text.
    void ClampSelection();
    void DoReplace(Integer aFrom, Integer aCount, QString aWith, TMemoPictures aPictures);
    // The index in FPictures of the first object character at or after aPos.
    Integer PictureIndexAt(Integer aPos) const;
    // The tops of the rows from the first row's top, one more than rows: the last is the
    // height of them all. Each row is as tall as the text or its tallest picture.
    std::vector<Integer> RowTops(const std::vector<std::pair<Integer, Integer>> &aRows) const;
    // The row under a height from the text rectangle's top (rows above the first shown
    // ones for a negative height); -1 below the last row.
    Integer RowIndexAt(const std::vector<Integer> &aTops, Integer aY) const;
    Integer FCaret = 0;
    Integer FAnchor = 0;
    Integer FTopLine = 0;
    bool FReplacing = false;
    bool FCanUndo = false;
    bool FAcceptsPictures = false;
    bool FVerticalScrollBar = false;
    // One per object character of the text.
    TMemoPictures FPictures;
    TMemoPictures FUndoPictures;
    QString FUndoText;
    Integer FUndoCaret = 0;
    Integer FUndoAnchor = 0;
};

class TMemo : public TCustomMemo
{
public:
    using TCustomMemo::TCustomMemo;
};
