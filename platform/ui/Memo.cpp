#include "platform/ui/Memo.h"

#include <QFontMetrics>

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
    if (FCaption.isEmpty())
        return {};
    return FCaption.split(QLatin1Char('\n'));
}

void TCustomMemo::SetLines(const QStringList &aLines)
{
    const QString text = aLines.join(QLatin1Char('\n'));
    if (text == FCaption)
        return;
    SetCaption(text);
    ClampSelection();
    Change();
}

void TCustomMemo::SetSelStart(Integer aPos)
{
    FCaret = std::clamp<Integer>(aPos, 0, static_cast<Integer>(FCaption.size()));
    FAnchor = FCaret;
    ScrollToCaret();
    Invalidate();
}

void TCustomMemo::SetSelLength(Integer aLength)
{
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
        aMessage.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
        return;
    }
    switch (aMessage.Msg) {
    case CM_TEXTCHANGED:
        ClampSelection();
        if (!FReplacing) {
            FCanUndo = false;
            FUndoText.clear();
        }
        break;
    case WM_CLEAR:
        if (SelLength() > 0)
            ReplaceText(SelStart(), SelLength(), QString());
        return;
    case WM_UNDO:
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
    FUndoText = FCaption;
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

Integer TCustomMemo::LineHeight() const
{
    return std::max<Integer>(1, const_cast<TFont &>(FFont).Metrics().tmHeight);
}

TRect TCustomMemo::TextRect() const
{
    TRect r = ClientRect();
    InflateRect(r, -MulDiv(3, FCurrentPPI, 96), -MulDiv(2, FCurrentPPI, 96));
    return r;
}

std::vector<std::pair<Integer, Integer>> TCustomMemo::Rows() const
{
    std::vector<std::pair<Integer, Integer>> rows;
    const Integer n = static_cast<Integer>(FCaption.size());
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
                used += fm.horizontalAdvance(FCaption.mid(i, step));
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
    const Integer last = soft && len > 0 ? len - 1 : len;
    return start + std::clamp<Integer>(aCol, 0, last);
}

void TCustomMemo::ReplaceText(Integer aFrom, Integer aCount, const QString &aWith)
{
    if (ReadOnly)
        return;
    QString with = aWith;
    if (MaxLength > 0) {
        const Integer room = std::max<Integer>(0, MaxLength - (static_cast<Integer>(FCaption.size()) - aCount));
        if (with.size() > room) {
            with.truncate(room);
            // Never half a character.
            if (!with.isEmpty() && with.back().isHighSurrogate())
                with.chop(1);
        }
        if (with.isEmpty() && aCount == 0 && !aWith.isEmpty())
            return;
    }
    QString text = FCaption;
    text.replace(aFrom, aCount, with);
    if (text != FCaption) {
        FUndoText = FCaption;
        FUndoCaret = FCaret;
        FUndoAnchor = FAnchor;
        FCanUndo = true;
    }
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
    const Integer rows = std::max<Integer>(1, TextRect().Height() / LineHeight());
    if (line < FTopLine)
        FTopLine = line;
    else if (line >= FTopLine + rows)
        FTopLine = line - rows + 1;
}

void TCustomMemo::KeyDown(Word &aKey, TShiftState aShift)
{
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
    case VK_END: SetSelStart(PosOf(line, n)); break;
    case VK_DELETE:
        if (SelLength() > 0)
            ReplaceText(SelStart(), SelLength(), QString());
        else if (FCaret < n)
            ReplaceText(FCaret, 1, QString());
        break;
    default: return;
    }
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
    const Integer line = FTopLine + (aY - r.Top) / LineHeight();
    const auto rows = Rows();
    if (line >= static_cast<Integer>(rows.size()))
        return false;
    aStart = rows[line].first;
    aLength = rows[line].second;
    return true;
}

Integer TCustomMemo::CharFromPos(Integer aX, Integer aY) const
{
    const TRect r = TextRect();
    const Integer line = std::max<Integer>(0, FTopLine + (aY - r.Top) / LineHeight());
    const auto rows = Rows();
    if (line >= static_cast<Integer>(rows.size()))
        return static_cast<Integer>(FCaption.size());
    const QFontMetrics fm(FFont.ToQFont());
    const QString text = FCaption.mid(rows[line].first, rows[line].second);
    Integer col = 0;
    while (col < text.size() &&
           fm.horizontalAdvance(text.left(col)) + fm.horizontalAdvance(text.at(col)) / 2 < aX - r.Left)
        ++col;
    return PosOf(line, col);
}

void TCustomMemo::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    if (aButton == mbLeft)
        SetSelStart(CharFromPos(aX, aY));
    TCustomControl::MouseDown(aButton, aShift, aX, aY);
}

void TCustomMemo::PaintLineText(TCanvas &aCanvas, Integer aX, Integer aY, const QString &aLine, Integer)
{
    aCanvas.TextOut(aX, aY, aLine);
}

void TCustomMemo::DoEnter()
{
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
    c.Brush().SetStyle(bsClear);
    const Integer lh = LineHeight();
    const auto rows = Rows();
    const Integer selFrom = SelStart();
    const Integer selTo = selFrom + SelLength();
    for (Integer i = 0; i < static_cast<Integer>(rows.size()); ++i) {
        const Integer lineStart = rows[i].first;
        const QString text = FCaption.mid(lineStart, rows[i].second);
        const Integer y = r.Top + (i - FTopLine) * lh;
        const Integer lineEnd = lineStart + static_cast<Integer>(text.size());
        if (y >= r.Bottom)
            break;
        if (i >= FTopLine) {
            PaintLineText(c, r.Left, y, text, lineStart);
            // The selected part of the line, drawn again over the highlight.
            const Integer from = std::max(selFrom, lineStart);
            const Integer to = std::min(selTo, lineEnd);
            if (from < to) {
                const Integer x = r.Left + c.TextWidth(text.left(from - lineStart));
                const QString part = text.mid(from - lineStart, to - from);
                c.Brush().SetStyle(bsSolid);
                c.Brush().SetColor(clHighlight);
                c.FillRect(Rect(x, y, x + c.TextWidth(part), y + lh));
                c.Brush().SetStyle(bsClear);
                const TColor textColor = c.Font().Color();
                c.Font().SetColor(clHighlightText);
                c.TextOut(x, y, part);
                c.Font().SetColor(textColor);
            }
        }
    }
    if (Focused()) {
        Integer line = 0, col = 0;
        LineCol(FCaret, line, col);
        const QString text = line < static_cast<Integer>(rows.size()) ? FCaption.mid(rows[line].first, rows[line].second) : QString();
        const Integer x = r.Left + c.TextWidth(text.left(col));
        const Integer y = r.Top + (line - FTopLine) * lh;
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(FFont.Color());
        c.FillRect(Rect(x, y, x + 1, y + lh));
    }
    c.ResetClip();
}
