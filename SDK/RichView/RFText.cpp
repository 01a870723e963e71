// Text runs: geometry of the wrapped lines, hit tests, caret and painting with selection,
// links and search highlights.
#include "SDK/RichView/RFFormat.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/RichView/RFHelpers.h"
#include "SDK/RichView/RFPaint.h"
#include "SDK/Log.h"
#include "platform/ui/ImgList.h"

#include <QPainter>

#include <set>

// Decides by code ranges: ASCII letters, digits and everything from 192 up belong to words. The
// underscore, the apostrophe and the hyphen therefore separate words.
bool IsWordDelimiter(QChar aChar)
{
    const ushort c = aChar.unicode();
    return c <= 47 || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 191);
}

// Rounds to the nearest character boundary: the next character is added when more than half of it
// lies within the extent. With an extent of 50 and 44 used, a next character 10 wide is taken (10
// < 12) and aSize becomes 54, beyond the extent; one 12 wide is not.
Integer GetTextFitRounded(TRFStyles &aStyles, const QString &aText, Integer aMaxExtent, Integer &aSize)
{
    Integer fit = aStyles.GetTextFit(aText, aMaxExtent, aSize);
    if (fit < aText.size()) {
        const Integer next = aStyles.GetTextWidth(QStringView(aText).mid(fit, 1));
        if (next < 2 * (aMaxExtent - aSize)) {
            ++fit;
            aSize += next;
        }
    }
    return fit;
}

// The first and last wrapped lines may share a parent line with other items, so they take top and
// height from that line object; lines between hold only this text and are stacked by FLineHeight.
// The result is in the coordinates of the parent's client origin.
TRect TRFIText::GetLineRect(Integer aLineID, bool aWrapText) const
{
    if (!aWrapText)
        throw Exception(QStringLiteral("GetLineRect error"));
    const Integer n = LinesCount();
    if (n == 0 || !FParent) {
        const TPoint lt = GetLeftTop();
        return BoundsToRect(lt.X, lt.Y, 0, FLineHeight);
    }
    // An index out of range, such as -1, means the last line.
    if (aLineID < 0 || aLineID >= n)
        aLineID = n - 1;
    const TTextDrawLineRec *fl = FTextInfo.getFitLineByIndex(aLineID);
    const TRFLines &lines = FParent->Lines();
    const TRFLineObj *first = lines.GetLineObjByIndex(FLineID);
    const TRFLineObj *last = lines.GetLineObjByIndex(getLastLineID());
    Integer left = 0, top = 0, height = FLineHeight;
    if (aLineID == 0) {
        // Only the first line starts at the item's own position within the parent line; later ones
        // begin at the line's left shift.
        left = (first ? first->LeftShift : 0) + FLeft;
        if (first) {
            top = first->Top;
            height = first->Height;
        }
    } else if (aLineID == n - 1) {
        left = last ? last->LeftShift : 0;
        if (last) {
            top = last->Top;
            height = last->Height;
        }
    } else {
        left = fl->LeftShift;
        top = first ? first->Top + first->Height + (aLineID - 1) * FLineHeight : 0;
    }
    const TPoint o = FParent->GetClientOrigin();
    // At least 1 pixel wide, so that an empty line still has an area to hit.
    return BoundsToRect(left + o.X, top + o.Y, std::max(fl->Width, 1), height);
}

TRect TRFIText::ItemRect(bool aOnlyData) const
{
    if (!aOnlyData) {
        const TPoint lt = GetLeftTop();
        return BoundsToRect(lt.X, lt.Y, GetWidth(), GetHeight());
    }
    // The data rectangle joins the first and last lines only; the widths of lines between are not
    // looked at.
    TRect r = GetLineRect(0, true);
    if (LinesCount() > 1) {
        const TRect l = GetLineRect(LinesCount() - 1, true);
        r = Rect(std::min(r.Left, l.Left), std::min(r.Top, l.Top), std::max(r.Right, l.Right), std::max(r.Bottom, l.Bottom));
    }
    return r;
}

Integer TRFIText::GetInnerLineInd(Integer aBytePos, bool aWrapText) const
{
    const Integer rel = aBytePos - FByteStart;
    Integer res = 0;
    if (aWrapText) {
        for (Integer i = 0; i < LinesCount(); ++i) {
            const TTextDrawLineRec *l = FTextInfo.getFitLineByIndex(i);
            if (l->Start - 1 <= rel)
                res = i;
            if (l->Start - 1 + l->Len >= rel)
                break;
        }
    } else {
        for (Integer i = 0; i < FTextInfo.GetCountTextLines(); ++i) {
            const TTextLineRec *l = FTextInfo.GetTextLineObj(i);
            if (l->Start - 1 <= rel)
                res = i;
            if (l->Start - 1 + l->Len >= rel)
                break;
        }
    }
    return res;
}

Integer TRFIText::GetIsPointIn(const TPoint &aAbsPt, TRFItem *&aNearItem)
{
    aNearItem = this;
    const Integer r = ComparePointWithRect(GetLineRect(0, true), aAbsPt);
    if (r <= 0 || LinesCount() <= 1)
        return r;
    // The point is past the first line. If it is also before the last one, it lies between the two
    // and counts as inside.
    const Integer l = ComparePointWithRect(GetLineRect(LinesCount() - 1, true), aAbsPt);
    return l == -1 ? 0 : l;
}

// Takes the first line that the point is not past. A point after the final line gives the end of
// the text.
Integer TRFIText::GetBytePosAt(TRFStyles *aStyles, const TPoint &aPt) const
{
    if (!aStyles) {
        Log(QStringLiteral("TRFIText.GetOffsetAt no styles !!! text=") + Text());
        return FByteStart;
    }
    const QString &text = FTextInfo.Text();
    for (Integer i = 0; i < LinesCount(); ++i) {
        const TTextDrawLineRec *l = FTextInfo.getFitLineByIndex(i);
        const TRect r = GetLineRect(i, true);
        const Integer cmp = ComparePointWithRect(r, aPt);
        if (cmp < 0) {
            if (i == 0)
                return FByteStart;
            // The point lies between two lines, so it gets the end of the upper one: Start 6 and
            // Len 5 give FByteStart + 10.
            const TTextDrawLineRec *p = FTextInfo.getFitLineByIndex(i - 1);
            return FByteStart + p->Start + p->Len - 1;
        }
        if (cmp == 0) {
            aStyles->SetCurrStyleNo(Scaler(), FStyleNo);
            Integer size = 0;
            const Integer fit = GetTextFitRounded(*aStyles, text.mid(l->Start - 1, l->Len), aPt.X - r.Left, size);
            return FByteStart + l->Start + fit - 1;
        }
    }
    return FByteStart + GetByteLen();
}

TRect TRFIText::GetCursorExtent(Integer aBytePos) const
{
    const Integer i = GetInnerLineInd(aBytePos, true);
    const TRect r = GetLineRect(i, true);
    Integer x = r.Left;
    if (const TTextDrawLineRec *l = FTextInfo.getFitLineByIndex(i)) {
        try {
            const Integer chars = aBytePos - FByteStart - (l->Start - 1);
            // At or past the line's end the stored width is used; only a position inside the line
            // needs measuring, and at its start the caret stays at the left edge.
            if (chars >= l->Len)
                x += l->Width;
            else if (chars > 0)
                if (TRFStyles *s = getStyles()) {
                    s->SetCurrStyleNo(Scaler(), FStyleNo);
                    x += s->GetPartTextWidth(FTextInfo.Text(), l->Start, chars);
                }
        } catch (...) {
            // A failed measurement is logged and the caret is still returned, at the left edge of
            // its line.
            LogException(QStringLiteral("TRFIText.GetCursorExtent"), std::current_exception());
        }
    }
    return BoundsToRect(x, r.Top, 1, r.Height());
}

// Answers -1 before the text, 1 after it and 0 inside, the end position included. It also changes
// aOffset, moving a position off a line feed in the direction of travel; an offset of 0 moves
// back. In "ab\ncd" at FByteStart 0, base 1 with offset 1 lands on the line feed, so the offset
// becomes 2.
Integer TRFIText::CompareBytePos(Integer aBase, Integer &aOffset) const
{
    Integer p = aBase + aOffset;
    if (p < FByteStart)
        return -1;
    if (p > FByteStart + GetByteLen())
        return 1;
    const QString &t = FTextInfo.Text();
    for (;;) {
        const Integer rel = p - FByteStart;
        if (rel <= 0 || rel >= t.size() - 1 || t[rel] != QLatin1Char('\n'))
            break;
        if (aOffset <= 0) {
            --aOffset;
            --p;
        } else {
            ++aOffset;
            ++p;
        }
    }
    return 0;
}

// Forward it gives the position before the delimiter found, backward the one just after it, so
// both results border on the word. In "ab cd" at FByteStart 0, forward from 0 gives 2 and backward
// from 4 gives 3. A delimiter at the start position itself counts, and -1 means none was found.
Integer TRFIText::GetWordBreakOffs(Integer aStartByte, bool aLeftToRight) const
{
    const QString &t = FTextInfo.Text();
    const Integer len = static_cast<Integer>(t.size());
    if (len == 0)
        return -1;
    // The index counts from 1. A negative start searches the whole text, from whichever end suits
    // the direction.
    Integer idx = aStartByte < 0 ? (aLeftToRight ? 1 : len) : std::clamp(aStartByte - FByteStart + 1, 1, len);
    if (aLeftToRight) {
        for (Integer i = idx; i <= len; ++i)
            if (IsWordDelimiter(t[i - 1]))
                return i + FByteStart - 1;
    } else {
        for (Integer i = idx; i >= 1; --i)
            if (IsWordDelimiter(t[i - 1]))
                return i + FByteStart;
    }
    return -1;
}

// The same search for line breaks, where a carriage return and a line feed each count alone: in
// "a\r\nb" at FByteStart 0, forward from 0 gives 1, backward from 3 gives 3.
Integer TRFIText::GetLineBreakOffs(Integer aStartByte, bool aLeftToRight) const
{
    const QString &t = FTextInfo.Text();
    const Integer len = static_cast<Integer>(t.size());
    if (len == 0)
        return -1;
    Integer idx = aStartByte < 0 ? (aLeftToRight ? 1 : len) : std::clamp(aStartByte - FByteStart + 1, 1, len);
    auto isBreak = [&](Integer i) { return t[i - 1] == QLatin1Char('\r') || t[i - 1] == QLatin1Char('\n'); };
    if (aLeftToRight) {
        for (Integer i = idx; i <= len; ++i)
            if (isBreak(i))
                return i + FByteStart - 1;
    } else {
        for (Integer i = idx; i >= 1; --i)
            if (isBreak(i))
                return i + FByteStart;
    }
    return -1;
}

// Paints the visible lines, cutting each at the borders of the selection and the highlights so
// that every piece has a single look.
void TRFIText::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    TRFStyles *styles = aRec.Styles;
    const QString &text = FTextInfo.Text();
    if (!styles) {
        Log(QStringLiteral("TRFIText.Draw no styles !!! 0 text_value=") + text);
        return;
    }
    const TScaled *sc = Scaler();
    styles->SetCurrStyleNo(sc, FStyleNo);
    const Integer bl = styles->GetTextBaseLine(sc, FStyleNo);
    TRFTextHighliter *hl = nullptr;
    if (TRFOwner *view = OwnerControl())
        hl = view->TextHighliter();
    // The matches have to be found for this very text before they are read below; a disabled
    // highlighter is dropped so that later tests need only check the pointer.
    if (hl && hl->Enabled())
        hl->runFor(text);
    else
        hl = nullptr;
    const Integer n = LinesCount();
    const bool isLink = Has(dipLink);
    // Selection relative to the text (0-based character offsets).
    Integer selA = -1, selB = -1;
    TRFRange common;
    if (aRec.SelLength > 0 && GetCrossRange(aRec.SelStart, aRec.SelLength, &common) >= 0) {
        selA = common.Start - FByteStart;
        selB = selA + common.Length;
    }
    const TRFLines *lines = FParent ? &FParent->Lines() : nullptr;
    for (Integer i = 0; i < n; ++i) {
        const TRect r = GetLineRect(i, true);
        Integer x = r.Left - aRec.ScrollX;
        Integer y = r.Top - aRec.ScrollY;
        if (i == 0 && lines) {
            // Puts the text on the baseline shared with its neighbours: a line baseline of 20 and
            // a text baseline of 12 move it down by 8.
            if (const TRFLineObj *l = lines->GetLineObjByIndex(FLineID))
                y += l->BaseLine - bl;
        } else if (i == n - 1 && lines) {
            const TRFLineObj *l = lines->GetLineObjByIndex(getLastLineID());
            if (!l)
                break;
            y += l->BaseLine - bl;
        }
        // Lines run downwards, so nothing after this one can be visible; a line above the view is
        // merely skipped.
        if (y > aRec.ItemRect.Bottom || (aRec.ClientHeight > 0 && y > aRec.ClientHeight))
            break;
        if (y + r.Height() < 0)
            continue;
        bool endsWithBreak = false;
        const TTextDrawLineRec *fl = FTextInfo.getFitLineInfo(i, endsWithBreak);
        const Integer s = fl->Start - 1;
        const Integer e = s + fl->Len;
        // The set sorts the cuts and drops duplicates. A line from 0 to 10 with selection 3 to 6
        // and highlight 5 to 8 is cut at 0, 3, 5, 6, 8, 10, giving five pieces; an empty line has
        // one cut and no piece.
        std::set<Integer> cuts{s, e};
        auto addCut = [&](Integer c) {
            // Cuts outside the line are ignored, which also discards the -1 that stands for no
            // selection.
            if (c > s && c < e)
                cuts.insert(c);
        };
        addCut(selA);
        addCut(selB);
        if (hl)
            for (Integer h = 0; h < hl->Count(); ++h) {
                const TRFRecHighliter m = hl->getHighliteItemBy(h);
                addCut(m.wPos - 1);
                addCut(m.wPos - 1 + m.wLen);
            }
        for (auto it = cuts.begin(); std::next(it) != cuts.end(); ++it) {
            const Integer a = *it;
            const Integer b = *std::next(it);
            const bool selected = selA >= 0 && a >= selA && b <= selB;
            TColor hlColor = clNone;
            if (hl)
                for (Integer h = 0; h < hl->Count(); ++h) {
                    const TRFRecHighliter m = hl->getHighliteItemBy(h);
                    // Pieces never straddle a highlight's border, so a piece is wholly inside or
                    // outside; the first match that covers it gives the colour.
                    if (a >= m.wPos - 1 && b <= m.wPos - 1 + m.wLen) {
                        hlColor = hl->getBgColor(h);
                        break;
                    }
                }
            ApplyTextStyle(aCanvas, FStyleNo, selected, isLink);
            if (!IsNoneColor(hlColor)) {
                // ApplyTextStyle has just set the brush, so a selected piece mixes that colour
                // with the highlight and both remain visible.
                const TColor c = selected ? BlendColorsRounded(aCanvas.Brush().Color(), hlColor, 27) : hlColor;
                aCanvas.Brush().SetStyle(bsSolid);
                aCanvas.Brush().SetColor(c);
            }
            styles->SetCurrStyleNo(sc, FStyleNo);
            // Measured from the start of the line rather than added up piece by piece, so rounding
            // does not build up along the line.
            const Integer px = x + styles->GetPartTextWidth(text, s + 1, a - s);
            if (aCanvas.Brush().Style() == bsSolid) {
                TextOutWithBg(aCanvas, px, y, text.mid(a, b - a));
            } else if (QPainter *p = aCanvas.Painter()) {
                // Nothing to fill behind the text: draw it without measuring it first.
                const QFont font = aCanvas.Font().ToQFont();
                p->setFont(font);
                p->setPen(TColorToQColor(aCanvas.Font().Color()));
                // drawText expects the baseline, while y is the top of the text, hence the ascent.
                p->drawText(QPoint(px, y + QFontMetrics(font).ascent()), text.mid(a, b - a));
            }
        }
        // A selected line break has no glyph, so a selected space after the line shows it. For a
        // line ending at 5, a selection from 2 to 6 includes the break and one from 2 to 5 does
        // not.
        if (endsWithBreak && selA >= 0 && e >= selA && e < selB) {
            ApplyTextStyle(aCanvas, FStyleNo, true, isLink);
            TextOutWithBg(aCanvas, x + fl->Width, y, QStringLiteral(" "));
        }
    }
}
