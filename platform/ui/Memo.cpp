/*
 * Edits, wraps, scrolls and paints a multi-line text held in the inherited FCaption, with its
 * pictures beside it in FPictures, one entry per object character. Keys, WM_CLEAR and the replace
 * methods end in DoReplace, which updates pictures, caret and undo state before handing the new
 * text to SetCaption. FReplacing tells the CM_TEXTCHANGED handler that such a change is an edit,
 * not a text set from outside. Layout is not stored: Rows cuts the text into rows and RowTops
 * gives their heights, worked out afresh for scrolling, hit testing and painting. FTopLine counts
 * rows, not pixels.
 */
#include "platform/ui/Memo.h"

#include "platform/ui/ScrollBar.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

TCustomMemo::TCustomMemo(TComponent *aOwner) : TCustomControl(aOwner)
{
    FWidth = 185;
    FHeight = 89;
    FColor = clWindow;
    TabStop = true;
    SetCursor(crIBeam);
}

QStringList TCustomMemo::Lines() const
{
    // Splitting an empty string would give one empty line, so an empty text is answered here with
    // no lines at all.
    if (FCaption.isEmpty())
        return {};
    return FCaption.split(QLatin1Char('\n'));
}

void TCustomMemo::SetLines(const QStringList &aLines)
{
    const QString text = aLines.join(QLatin1Char('\n'));
    // Setting the same text again leaves the undo step and the pictures alone and does not call
    // OnChange.
    if (text == FCaption)
        return;
    SetCaption(text);
    ClampSelection();
    Change();
}

void TCustomMemo::SetSelStart(Integer aPos)
{
    // Out-of-range positions are clamped, so the arrow keys can pass FCaret - 1 or FCaret + 1
    // without checking the ends of the text.
    FCaret = std::clamp<Integer>(aPos, 0, static_cast<Integer>(FCaption.size()));
    FAnchor = FCaret;
    ScrollToCaret();
    Invalidate();
}

void TCustomMemo::SetSelLength(Integer aLength)
{
    // SelStart reads both ends, so the anchor must be fixed before the caret moves. With the
    // anchor at 8 and the caret at 5, a length of 2 gives anchor 5 and caret 7.
    FAnchor = SelStart();
    FCaret = std::clamp<Integer>(FAnchor + std::max<Integer>(0, aLength), 0, static_cast<Integer>(FCaption.size()));
    ScrollToCaret();
    Invalidate();
}

void TCustomMemo::ClampSelection()
{
    const Integer n = static_cast<Integer>(FCaption.size());
    FCaret = std::min<Integer>(FCaret, n);
    FAnchor = std::min<Integer>(FAnchor, n);
}

void TCustomMemo::Change()
{
    if (OnChange)
        OnChange(this);
}

void TCustomMemo::WndProc(TMessage &aMessage)
{
    if (aMessage.Msg == WM_GETDLGCODE) {
        // Claims arrows and characters, which a dialog would otherwise take for moving the focus.
        // Tab is not claimed.
        aMessage.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
        return;
    }
    switch (aMessage.Msg) {
    case WM_VSCROLL: {
        const Integer page = VisibleRows();
        switch (LOWORD(aMessage.WParam)) {
        case SB_LINEUP: SetTopRow(FTopLine - 1); break;
        case SB_LINEDOWN: SetTopRow(FTopLine + 1); break;
        case SB_PAGEUP: SetTopRow(FTopLine - page); break;
        case SB_PAGEDOWN: SetTopRow(FTopLine + page); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            // The position comes from the bar itself and not from the message, whose word for it
            // holds only 16 bits.
            if (HasVertScrollBar())
                SetTopRow(VertScrollBar()->TrackPos());
            break;
        case SB_TOP: SetTopRow(0); break;
        // RowCount is one past the last row; SetTopRow clamps it to the start of the last page.
        case SB_BOTTOM: SetTopRow(RowCount()); break;
        default: break;
        }
        return;
    }
    case CM_TEXTCHANGED:
        ClampSelection();
        // During an edit or an undo, FPictures and the undo fields already belong to the new text
        // and must survive. For a text set from elsewhere they describe the old one, so they are
        // dropped.
        if (!FReplacing) {
            FCanUndo = false;
            FUndoText.clear();
            FUndoPictures.clear();
            // A text set by code carries no pictures: its object characters stay empty.
            FPictures.assign(static_cast<size_t>(FCaption.count(QChar(MemoObjectChar))), nullptr);
        }
        UpdateScrollBar();
        break;
    case EM_GETOLEINTERFACE:
        if (!FAcceptsPictures || aMessage.LParam == 0)
            return;
        *reinterpret_cast<TCustomMemo **>(aMessage.LParam) = this;
        aMessage.Result = 1;
        return;
    case EM_GETTEXTRANGE: {
        auto *range = reinterpret_cast<TMemoTextRange *>(aMessage.LParam);
        if (!range || !range->Text)
            return;
        const Integer n = static_cast<Integer>(FCaption.size());
        const Integer from = std::clamp<Integer>(range->cpMin, 0, n);
        // A range whose end lies before its start comes out empty. In a text of 10, cpMin 4 with
        // cpMax -1 gives 6 characters, and cpMin 4 with cpMax 2 gives none.
        const Integer to = range->cpMax < 0 ? n : std::clamp<Integer>(range->cpMax, from, n);
        *range->Text = FCaption.mid(from, to - from);
        aMessage.Result = to - from;
        return;
    }
    case WM_CLEAR:
        if (SelLength() > 0)
            ReplaceText(SelStart(), SelLength(), QString());
        return;
    case WM_UNDO:
        // The result is worked out before the call because Undo reports nothing back.
        aMessage.Result = FCanUndo && !ReadOnly ? 1 : 0;
        Undo();
        return;
    case EM_CANUNDO:
        aMessage.Result = FCanUndo ? 1 : 0;
        return;
    default:
        break;
    }
    TCustomControl::WndProc(aMessage);
}

void TCustomMemo::Undo()
{
    if (!FCanUndo || ReadOnly)
        return;
    // The text before the last change swaps places with the text now.
    const QString text = FUndoText;
    // The present state goes into the undo fields and FCanUndo stays set, which is what lets a
    // second Undo act as redo. Text, pictures, caret and anchor have to swap together, or the
    // pictures would no longer match their object characters.
    FUndoText = FCaption;
    std::swap(FPictures, FUndoPictures);
    std::swap(FCaret, FUndoCaret);
    std::swap(FAnchor, FUndoAnchor);
    FReplacing = true;
    SetCaption(text);
    FReplacing = false;
    ClampSelection();
    Modified = true;
    ScrollToCaret();
    Change();
}

Integer TCustomMemo::FontHeight() const
{
    // At least 1, since VisibleRows divides by this height. The cast is there because Metrics is
    // called on a non-const font.
    return std::max<Integer>(1, const_cast<TFont &>(FFont).Metrics().tmHeight);
}

Integer TCustomMemo::LineHeight() const
{
    return FontHeight();
}

// Adds up row heights in a single pass. With text 16 high and a picture 40 high in the second of
// three rows, the result is 0, 16, 56, 72. The rows must come in text order, as Rows gives them,
// because the scan does not go back.
std::vector<Integer> TCustomMemo::RowTops(const std::vector<std::pair<Integer, Integer>> &aRows) const
{
    std::vector<Integer> tops;
    tops.reserve(aRows.size() + 1);
    const Integer text = FontHeight();
    const Integer n = static_cast<Integer>(FCaption.size());
    Integer top = 0;
    // One walk over the text: the rows are in text order, so the picture index only grows.
    Integer picture = 0;
    Integer scanned = 0;
    for (const auto &[start, length] : aRows) {
        for (; scanned < std::min(start, n); ++scanned)
            if (FCaption.at(scanned) == QChar(MemoObjectChar))
                ++picture;
        Integer h = text;
        for (; scanned < std::min(start + length, n); ++scanned) {
            if (FCaption.at(scanned) != QChar(MemoObjectChar))
                continue;
            if (picture < static_cast<Integer>(FPictures.size()) && FPictures[picture])
                h = std::max<Integer>(h, FPictures[picture]->Image.height());
            // Counts object characters without a picture too, otherwise later characters would be
            // paired with the wrong entry.
            ++picture;
        }
        tops.push_back(top);
        top += h;
    }
    tops.push_back(top);
    return tops;
}

Integer TCustomMemo::TextHeight() const
{
    return RowTops(Rows()).back();
}

void TCustomMemo::RowBounds(Integer aRow, Integer &aTop, Integer &aHeight) const
{
    aTop = aHeight = 0;
    const std::vector<Integer> tops = RowTops(Rows());
    // The list holds one entry more than there are rows, so the last valid row is the one whose
    // successor still exists.
    if (aRow < 0 || aRow + 1 >= static_cast<Integer>(tops.size()))
        return;
    aTop = tops[aRow];
    aHeight = tops[aRow + 1] - tops[aRow];
}

Integer TCustomMemo::RowIndexAt(const std::vector<Integer> &aTops, Integer aY) const
{
    const Integer rows = static_cast<Integer>(aTops.size()) - 1;
    if (rows <= 0)
        return -1;
    const Integer first = std::clamp<Integer>(FTopLine, 0, rows - 1);
    // Moves the height from the view to the whole text. With tops 0, 16, 56, 72 and FTopLine 1, a
    // height of 10 becomes 26; the first top above that is 56 at index 2, so the row is 1.
    const Integer y = aTops[first] + aY;
    if (y < 0)
        return 0;
    if (y >= aTops.back())
        return -1;
    // The last top at or above the height.
    const auto it = std::upper_bound(aTops.begin(), aTops.end() - 1, y);
    return static_cast<Integer>(it - aTops.begin()) - 1;
}

Integer TCustomMemo::PictureIndexAt(Integer aPos) const
{
    // The number of object characters before a position is also the index of the next picture. It
    // is counted from the start of the text, so loops over many characters keep a running index
    // instead.
    return static_cast<Integer>(QStringView(FCaption).left(std::clamp<Integer>(aPos, 0, FCaption.size())).count(QChar(MemoObjectChar)));
}

Integer TCustomMemo::CharWidth(const QFontMetrics &aMetrics, Integer aPos) const
{
    const QChar c = FCaption.at(aPos);
    if (c == QChar(MemoObjectChar)) {
        const Integer i = PictureIndexAt(aPos);
        if (i < static_cast<Integer>(FPictures.size()) && FPictures[i])
            return FPictures[i]->Image.width();
    }
    // A surrogate pair has its full width at the first half and 0 at the second, so adding up
    // position by position counts it once.
    if (c.isHighSurrogate() && aPos + 1 < FCaption.size())
        return aMetrics.horizontalAdvance(FCaption.mid(aPos, 2));
    if (c.isLowSurrogate())
        return 0;
    return aMetrics.horizontalAdvance(c);
}

Integer TCustomMemo::SpanWidth(const QFontMetrics &aMetrics, Integer aFrom, Integer aCount) const
{
    const Integer n = static_cast<Integer>(FCaption.size());
    aFrom = std::clamp<Integer>(aFrom, 0, n);
    const Integer to = std::clamp<Integer>(aFrom + std::max<Integer>(0, aCount), aFrom, n);
    // Text between pictures is measured in runs, as it is drawn (kerning included).
    Integer width = 0;
    Integer run = aFrom;
    Integer picture = PictureIndexAt(aFrom);
    for (Integer i = aFrom; i < to; ++i) {
        if (FCaption.at(i) != QChar(MemoObjectChar))
            continue;
        // Measures the text since the last object character in one piece, then adds the picture.
        // An object character without a picture takes the width of its glyph, matching what
        // PaintLineText draws.
        width += aMetrics.horizontalAdvance(FCaption.mid(run, i - run));
        if (picture < static_cast<Integer>(FPictures.size()) && FPictures[picture])
            width += FPictures[picture]->Image.width();
        else
            width += aMetrics.horizontalAdvance(QChar(MemoObjectChar));
        ++picture;
        run = i + 1;
    }
    return width + aMetrics.horizontalAdvance(FCaption.mid(run, to - run));
}

std::vector<TCustomMemo::TPlacedPicture> TCustomMemo::Pictures() const
{
    std::vector<TPlacedPicture> result;
    Integer k = 0;
    for (Integer i = 0; i < FCaption.size(); ++i)
        if (FCaption.at(i) == QChar(MemoObjectChar)) {
            if (k < static_cast<Integer>(FPictures.size()) && FPictures[k])
                result.push_back({i, FPictures[k]});
            ++k;
        }
    return result;
}

TMemoPictures TCustomMemo::PicturesIn(Integer aFrom, Integer aCount) const
{
    const Integer first = PictureIndexAt(aFrom);
    // Both ends are counts of object characters, so the difference is the number inside the range.
    // A negative count puts the last index at or below the first and gives an empty result.
    const Integer last = PictureIndexAt(aFrom + aCount);
    TMemoPictures result;
    for (Integer i = first; i < last && i < static_cast<Integer>(FPictures.size()); ++i)
        result.push_back(FPictures[i]);
    return result;
}

void TCustomMemo::InsertPicture(const QImage &aImage, qint32 aUserValue)
{
    if (!FAcceptsPictures || ReadOnly || aImage.isNull())
        return;
    auto picture = std::make_shared<TMemoPicture>();
    picture->Image = aImage;
    picture->UserValue = aUserValue;
    // The picture goes in as an ordinary one-character replacement, so MaxLength and undo apply to
    // it as they do to typing.
    DoReplace(SelStart(), SelLength(), QString(QChar(MemoObjectChar)), {picture});
}

void TCustomMemo::ReplaceWithPictures(Integer aFrom, Integer aCount, const QString &aWith, const TMemoPictures &aPictures)
{
    // If characters and pictures do not pair up one to one, the text goes in without its object
    // characters, which keeps FPictures in step.
    if (!FAcceptsPictures || aWith.count(QChar(MemoObjectChar)) != static_cast<qsizetype>(aPictures.size())) {
        ReplaceText(aFrom, aCount, aWith);
        return;
    }
    DoReplace(aFrom, aCount, aWith, aPictures);
}

TRect TCustomMemo::TextRect() const
{
    TRect r = ClientRect();
    // The margins are given for 96 dots per inch and scaled: at 192 they become 6 at the sides and
    // 4 above and below.
    InflateRect(r, -MulDiv(3, FCurrentPPI, 96), -MulDiv(2, FCurrentPPI, 96));
    return r;
}

// Always gives at least one row: an empty text yields (0, 0), and a text ending in a line feed
// yields an extra empty row for the caret. The line feed belongs to no row, so the next line
// starts one past its end.
std::vector<std::pair<Integer, Integer>> TCustomMemo::Rows() const
{
    std::vector<std::pair<Integer, Integer>> rows;
    const Integer n = static_cast<Integer>(FCaption.size());
    // A width of 0 switches the cutting off, leaving one row for each line.
    const Integer width = WordWrap ? TextRect().Width() : 0;
    const QFontMetrics fm(FFont.ToQFont());
    Integer start = 0;
    while (true) {
        Integer end = start;
        while (end < n && FCaption.at(end) != QLatin1Char('\n'))
            ++end;
        // The line [start, end), cut greedily into rows that fit.
        Integer rowStart = start;
        while (width > 0 && rowStart < end) {
            Integer used = 0;
            Integer i = rowStart;
            Integer lastBlank = -1;
            while (i < end) {
                const Integer step = FCaption.at(i).isHighSurrogate() && i + 1 < end ? 2 : 1;
                used += CharWidth(fm, i);
                // The first character of a row is accepted even if it is too wide; without that
                // test the row would be empty and the outer loop would not advance.
                if (used > width && i > rowStart)
                    break;
                if (FCaption.at(i) == QLatin1Char(' '))
                    lastBlank = i;
                i += step;
            }
            if (i >= end)
                break;
            // The blank stays at the end of its row, so a caret after it shows there.
            const Integer cut = lastBlank >= rowStart ? lastBlank + 1 : i;
            rows.emplace_back(rowStart, cut - rowStart);
            rowStart = cut;
        }
        rows.emplace_back(rowStart, end - rowStart);
        if (end >= n)
            break;
        start = end + 1;
    }
    return rows;
}

void TCustomMemo::LineCol(Integer aPos, Integer &aLine, Integer &aCol) const
{
    const auto rows = Rows();
    aLine = 0;
    aCol = 0;
    for (Integer r = 0; r < static_cast<Integer>(rows.size()); ++r) {
        const auto [start, len] = rows[r];
        if (aPos < start)
            break;
        // A position at a soft break belongs to the row it starts.
        aLine = r;
        aCol = aPos - start;
        // With soft-broken rows (0, 4) and (4, 4), position 4 passes this test and becomes row 1,
        // column 0. With "ab\ncd", position 2 stays at the end of row 0, because the next row
        // starts at 3.
        if (aPos < start + len)
            break;
    }
}

Integer TCustomMemo::PosOf(Integer aLine, Integer aCol) const
{
    const auto rows = Rows();
    if (rows.empty())
        return 0;
    const auto [start, len] = rows[std::clamp<Integer>(aLine, 0, static_cast<Integer>(rows.size()) - 1)];
    // Within a soft-broken row the last place is before its closing blank.
    const bool soft = start + len < FCaption.size() && FCaption.at(start + len) != QLatin1Char('\n');
    // The position after the last character of a soft-broken row is also the start of the next
    // row, and LineCol reports it there. Stopping one short keeps End and clicks on the row they
    // were meant for.
    const Integer last = soft && len > 0 ? len - 1 : len;
    return start + std::clamp<Integer>(aCol, 0, last);
}

void TCustomMemo::ReplaceText(Integer aFrom, Integer aCount, const QString &aWith)
{
    QString with = aWith;
    // Removing the object characters lets DoReplace be called with an empty picture list, as it
    // needs one picture for each of them.
    with.remove(QChar(MemoObjectChar));
    DoReplace(aFrom, aCount, with, {});
}

// The way in for changes by typing, deleting and inserting pictures. The caller must pass as many
// pictures as aWith has object characters.
void TCustomMemo::DoReplace(Integer aFrom, Integer aCount, QString aWith, TMemoPictures aPictures)
{
    if (ReadOnly)
        return;
    const Integer n = static_cast<Integer>(FCaption.size());
    aFrom = std::clamp<Integer>(aFrom, 0, n);
    aCount = std::clamp<Integer>(aCount, 0, n - aFrom);
    QString with = aWith;
    if (MaxLength > 0) {
        // The text being replaced counts as free space: with a limit of 10, a text of 8 and 3
        // replaced, 10 - (8 - 3) = 5 characters fit. A text already over the limit leaves 0.
        const Integer room = std::max<Integer>(0, MaxLength - (static_cast<Integer>(FCaption.size()) - aCount));
        if (with.size() > room) {
            with.truncate(room);
            // Never half a character.
            if (!with.isEmpty() && with.back().isHighSurrogate())
                with.chop(1);
            // Truncation cuts from the end, so the pictures that lost their characters are the
            // last ones.
            aPictures.resize(static_cast<size_t>(with.count(QChar(MemoObjectChar))));
        }
        // Nothing fitted and nothing is to be removed, so caret, undo step and Modified stay
        // untouched. The test on aWith tells this from a replacement that was empty to begin with.
        if (with.isEmpty() && aCount == 0 && !aWith.isEmpty())
            return;
    }
    QString text = FCaption;
    text.replace(aFrom, aCount, with);
    TMemoPictures pictures = FPictures;
    {
        // Indexes are taken from FCaption while it still holds the old text, which is the text
        // FPictures matches.
        const Integer first = PictureIndexAt(aFrom);
        const Integer removed = PictureIndexAt(aFrom + aCount) - first;
        pictures.erase(pictures.begin() + first, pictures.begin() + first + removed);
        pictures.insert(pictures.begin() + first, aPictures.begin(), aPictures.end());
    }
    // Pictures are compared by pointer, so swapping one picture for another counts as a change
    // although the text is equal. A replacement that changes neither keeps the earlier undo step.
    if (text != FCaption || pictures != FPictures) {
        FUndoText = FCaption;
        FUndoPictures = FPictures;
        FUndoCaret = FCaret;
        FUndoAnchor = FAnchor;
        FCanUndo = true;
    }
    FPictures = std::move(pictures);
    FCaret = aFrom + static_cast<Integer>(with.size());
    FAnchor = FCaret;
    FReplacing = true;
    SetCaption(text);
    FReplacing = false;
    Modified = true;
    ScrollToCaret();
    Change();
}

void TCustomMemo::ScrollToCaret()
{
    Integer line = 0, col = 0;
    LineCol(FCaret, line, col);
    if (line < FTopLine) {
        FTopLine = line;
        UpdateScrollBar();
        return;
    }
    // Rows differ in height: the first row shown moves down until the caret's row fits.
    const std::vector<Integer> tops = RowTops(Rows());
    if (line + 1 >= static_cast<Integer>(tops.size())) {
        UpdateScrollBar();
        return;
    }
    const Integer room = std::max<Integer>(1, TextRect().Height());
    // Rows 16 high in a room of 40 with the caret in row 3: from row 0 they need 64, from row 1
    // 48, from row 2 32, so row 2 becomes the first. A caret row taller than the room stops the
    // loop by becoming the first row itself.
    while (FTopLine < line && tops[line + 1] - tops[FTopLine] > room)
        ++FTopLine;
    UpdateScrollBar();
}

Integer TCustomMemo::VisibleRows() const
{
    return std::max<Integer>(1, TextRect().Height() / LineHeight());
}

void TCustomMemo::SetTopRow(Integer aTop)
{
    // With 20 rows and 6 visible the top row goes no further than 14; a text shorter than the view
    // stays at 0.
    const Integer top = std::clamp<Integer>(aTop, 0, std::max<Integer>(0, RowCount() - VisibleRows()));
    if (top != FTopLine) {
        FTopLine = top;
        Invalidate();
    }
    UpdateScrollBar();
}

void TCustomMemo::SetVerticalScrollBar(bool aValue)
{
    if (aValue == FVerticalScrollBar)
        return;
    FVerticalScrollBar = aValue;
    // Inside the frame the memo draws along its edges.
    if (aValue)
        VertScrollBar()->SetEdgeInset(BorderStyle != bsNone ? 1 : 0);
    // Hiding touches the bar only if there is one.
    if (aValue || HasVertScrollBar())
        VertScrollBar()->SetVisible(aValue);
    UpdateScrollBar();
    Invalidate();
}

void TCustomMemo::UpdateScrollBar()
{
    if (!FVerticalScrollBar || !HasVertScrollBar())
        return;
    TScrollInfo info;
    info.Min = 0;
    info.Max = std::max<Integer>(0, RowCount() - 1);
    info.Page = VisibleRows();
    info.Pos = FTopLine;
    VertScrollBar()->SetScrollInfo(info);
}

void TCustomMemo::Resize()
{
    TCustomControl::Resize();
    UpdateScrollBar();
}

void TCustomMemo::KeyDown(Word &aKey, TShiftState aShift)
{
    // The inherited handling comes first and may clear the key; a cleared key falls to the default
    // case and does nothing here.
    TCustomControl::KeyDown(aKey, aShift);
    Integer line = 0, col = 0;
    LineCol(FCaret, line, col);
    const Integer n = static_cast<Integer>(FCaption.size());
    switch (aKey) {
    case VK_LEFT: SetSelStart(FCaret - 1); break;
    case VK_RIGHT: SetSelStart(FCaret + 1); break;
    case VK_UP:
        if (line > 0)
            SetSelStart(PosOf(line - 1, col));
        break;
    case VK_DOWN:
        if (line + 1 < static_cast<Integer>(Rows().size()))
            SetSelStart(PosOf(line + 1, col));
        break;
    case VK_HOME: SetSelStart(PosOf(line, 0)); break;
    // The text length is at least as large as any column, so PosOf clamps it to the last place in
    // the row.
    case VK_END: SetSelStart(PosOf(line, n)); break;
    case VK_DELETE:
        if (SelLength() > 0)
            ReplaceText(SelStart(), SelLength(), QString());
        else if (FCaret < n)
            ReplaceText(FCaret, 1, QString());
        break;
    default: return;
    }
    // Marks the key as used. Keys not handled above return earlier and keep their value.
    aKey = 0;
}

void TCustomMemo::KeyPress(QChar &aKey)
{
    TCustomControl::KeyPress(aKey);
    if (aKey.isNull())
        return;
    if (aKey == QLatin1Char('\b')) {
        if (SelLength() > 0)
            ReplaceText(SelStart(), SelLength(), QString());
        else if (FCaret > 0)
            ReplaceText(FCaret - 1, 1, QString());
    } else if (aKey == QLatin1Char('\r')) {
        // Return arrives as a carriage return but is stored as a line feed, the only line end that
        // Rows and Lines know.
        ReplaceText(SelStart(), SelLength(), QStringLiteral("\n"));
    } else if (aKey.unicode() >= 32 && aKey.unicode() != 127) { // 127: the Delete key's own character
        ReplaceText(SelStart(), SelLength(), QString(aKey));
    } else {
        return;
    }
    aKey = QChar();
}

void TCustomMemo::SetSelText(const QString &aValue)
{
    ReplaceText(SelStart(), SelLength(), aValue);
}

bool TCustomMemo::RowAt(Integer aY, Integer &aStart, Integer &aLength) const
{
    const TRect r = TextRect();
    if (aY < r.Top)
        return false;
    const auto rows = Rows();
    const Integer line = RowIndexAt(RowTops(rows), aY - r.Top);
    if (line < 0)
        return false;
    aStart = rows[line].first;
    aLength = rows[line].second;
    return true;
}

Integer TCustomMemo::CharFromPos(Integer aX, Integer aY) const
{
    const TRect r = TextRect();
    const auto rows = Rows();
    const Integer line = RowIndexAt(RowTops(rows), aY - r.Top);
    // Below the last row the answer is the end of the text.
    if (line < 0)
        return static_cast<Integer>(FCaption.size());
    const QFontMetrics fm(FFont.ToQFont());
    const Integer start = rows[line].first;
    const Integer length = rows[line].second;
    Integer col = 0;
    Integer x = 0;
    while (col < length) {
        const Integer w = CharWidth(fm, start + col);
        // The left half of a character gives the position before it, the right half the one after.
        // For a character 10 wide starting at 20, an x of 24 stays before it and 26 goes past it.
        if (x + w / 2 >= aX - r.Left)
            break;
        x += w;
        ++col;
    }
    return PosOf(line, col);
}

void TCustomMemo::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    // The caret moves before the inherited handling, so whatever that runs finds the new position.
    if (aButton == mbLeft)
        SetSelStart(CharFromPos(aX, aY));
    TCustomControl::MouseDown(aButton, aShift, aX, aY);
}

void TCustomMemo::PaintLineText(TCanvas &aCanvas, Integer aX, Integer aY, Integer aRowHeight, const QString &aLine,
                                Integer aLineStart)
{
    // Text sits on the row's bottom, as the pictures do.
    const Integer lh = aRowHeight;
    // In a row 40 high with a font height of 16, text starts 24 down and a picture 30 high starts
    // 10 down, so both end at the row's bottom.
    const Integer textY = aY + lh - FontHeight();
    if (!aLine.contains(QChar(MemoObjectChar))) {
        aCanvas.TextOut(aX, textY, aLine);
        return;
    }
    const QFontMetrics fm(aCanvas.Font().ToQFont());
    Integer x = aX;
    Integer run = 0;
    Integer picture = PictureIndexAt(aLineStart);
    // Runs one step past the end so that the text after the last picture is drawn too.
    for (Integer i = 0; i <= aLine.size(); ++i) {
        if (i < aLine.size() && aLine.at(i) != QChar(MemoObjectChar))
            continue;
        const QString part = aLine.mid(run, i - run);
        if (!part.isEmpty()) {
            aCanvas.TextOut(x, textY, part);
            x += fm.horizontalAdvance(part);
        }
        if (i == aLine.size())
            break;
        const TMemoPicture *p = picture < static_cast<Integer>(FPictures.size()) ? FPictures[picture].get() : nullptr;
        if (p) {
            const Integer w = p->Image.width();
            const Integer h = p->Image.height();
            BLENDFUNCTION blend;
            blend.AlphaFormat = AC_SRC_ALPHA;
            aCanvas.AlphaBlendImage(Rect(x, aY + lh - h, x + w, aY + lh), p->Image, Rect(0, 0, w, h), blend);
            x += p->Image.width();
        } else {
            aCanvas.TextOut(x, textY, QString(QChar(MemoObjectChar)));
            x += fm.horizontalAdvance(QChar(MemoObjectChar));
        }
        ++picture;
        run = i + 1;
    }
}

void TCustomMemo::DoEnter()
{
    // The caret is painted only while the memo has the focus, so gaining or losing it needs a
    // repaint.
    Invalidate();
    TCustomControl::DoEnter();
}

void TCustomMemo::DoExit()
{
    Invalidate();
    TCustomControl::DoExit();
}

void TCustomMemo::Paint()
{
    TCanvas &c = Canvas();
    const TRect all = Rect(0, 0, Width(), Height());
    c.Brush().SetColor(FColor);
    c.FillRect(all);
    if (BorderStyle != bsNone) {
        c.Brush().SetColor(clBtnShadow);
        c.FrameRect(all);
    }
    const TRect r = TextRect();
    c.SetClipRect(r);
    c.Font().Assign(FFont);
    if (!FEnabled)
        c.Font().SetColor(clGrayText);
    // Text is drawn without a background, otherwise it would cover the highlight laid under the
    // selected part.
    c.Brush().SetStyle(bsClear);
    const auto rows = Rows();
    const std::vector<Integer> tops = RowTops(rows);
    // FTopLine can lie beyond the rows after the text has shrunk, so it is clamped before it is
    // used as an index.
    const Integer firstTop = tops[std::clamp<Integer>(FTopLine, 0, static_cast<Integer>(rows.size()) - 1)];
    const Integer selFrom = SelStart();
    const Integer selTo = selFrom + SelLength();
    for (Integer i = 0; i < static_cast<Integer>(rows.size()); ++i) {
        const Integer lineStart = rows[i].first;
        const QString text = FCaption.mid(lineStart, rows[i].second);
        const Integer y = r.Top + tops[i] - firstTop;
        const Integer lh = tops[i + 1] - tops[i];
        const Integer lineEnd = lineStart + static_cast<Integer>(text.size());
        if (y >= r.Bottom)
            break;
        if (i >= FTopLine) {
            PaintLineText(c, r.Left, y, lh, text, lineStart);
            // The selected part of the line, drawn again over the highlight.
            const Integer from = std::max(selFrom, lineStart);
            const Integer to = std::min(selTo, lineEnd);
            if (from < to) {
                const QFontMetrics fm(c.Font().ToQFont());
                const Integer x = r.Left + SpanWidth(fm, lineStart, from - lineStart);
                const QString part = text.mid(from - lineStart, to - from);
                c.Brush().SetStyle(bsSolid);
                c.Brush().SetColor(clHighlight);
                c.FillRect(Rect(x, y, x + SpanWidth(fm, from, to - from), y + lh));
                c.Brush().SetStyle(bsClear);
                const TColor textColor = c.Font().Color();
                c.Font().SetColor(clHighlightText);
                // Named with its class to bypass a descendant's override, whose own colours would
                // replace the highlight text colour.
                TCustomMemo::PaintLineText(c, x, y, lh, part, from);
                c.Font().SetColor(textColor);
                // A selected picture is drawn under a veil of the highlight, as a selected
                // character is drawn in the highlight's colours.
                if (part.contains(QChar(MemoObjectChar))) {
                    Integer px = x;
                    for (Integer k = 0; k < part.size(); ++k) {
                        const Integer w = CharWidth(fm, from + k);
                        if (part.at(k) == QChar(MemoObjectChar))
                            if (QPainter *painter = c.Painter()) {
                                QColor veil = TColorToQColor(clHighlight);
                                veil.setAlpha(96);
                                painter->fillRect(QRect(px, y, w, lh), veil);
                            }
                        px += w;
                    }
                }
            }
        }
    }
    if (Focused()) {
        Integer line = 0, col = 0;
        LineCol(FCaret, line, col);
        const QFontMetrics fm(c.Font().ToQFont());
        const bool inRows = line < static_cast<Integer>(rows.size());
        const Integer x = r.Left + (inRows ? SpanWidth(fm, rows[line].first, col) : 0);
        // A caret in a row scrolled out of view gets a place outside the text rectangle, where the
        // clipping hides it.
        const Integer y = r.Top + (inRows ? tops[line] : tops.back()) - firstTop;
        const Integer lh = inRows ? tops[line + 1] - tops[line] : LineHeight();
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(FFont.Color());
        c.FillRect(Rect(x, y, x + 1, y + lh));
    }
    c.ResetClip();
}
