/*
 * Measures and draws text, works out where a picture goes in a destination, and stretches framed
 * pictures. Text is measured on a temporary canvas when the caller has only a font. Search
 * highlighting cuts a line into plain and matching pieces and passes one shrinking rectangle from
 * piece to piece, so each starts where the last ended. GetStretchRects only calculates rectangles
 * and leaves the drawing to its caller, while StretchBltByCenterLines paints up to nine parts
 * itself through BltPart.
 */
#include "SDK/Controls/DrawEx.h"

#include "SDK/Log.h"
#include "SDK/TextUtils.h"
#include "platform/Thread.h"

#include <QPainter>

#include <algorithm>

namespace {

// The trace lines of the drawing routines go to the threads' side log.
void DrawExTrace(const QString &aText)
{
    Log(aText, 0, LogClassOf<TThread>());
}

// Upper case one UTF-16 unit at a time, so that positions in the result are positions in
// the text (a whole-string upper case may change the length: "ß" becomes "SS").
QString UpperKeepingPositions(const QString &aText)
{
    QString out = aText;
    for (QChar &c : out)
        c = c.toUpper();
    return out;
}

// Copies aSrc of the picture into aDst, stretched without smoothing, so that a single row
// or column is repeated as it is. Parts outside the picture are left out.
void BltPart(QPainter *aPainter, const QImage &aImage, const TRect &aDst, const TRect &aSrc)
{
    if (aDst.IsEmpty() || aSrc.IsEmpty())
        return;
    TRect src;
    // A source part that sticks out of the picture is dropped whole, not clipped: the clipped
    // remainder would be stretched over the full destination and come out distorted.
    if (!IntersectRect(src, aSrc, Rect(0, 0, aImage.width(), aImage.height())) || src != aSrc)
        return;
    if (aDst.Width() == aSrc.Width() && aDst.Height() == aSrc.Height()) {
        aPainter->drawImage(aDst.ToQRect(), aImage, aSrc.ToQRect());
        return;
    }
    // A copy of its own: scaling a part in place may take colour from its neighbours.
    aPainter->drawImage(aDst.ToQRect(), aImage.copy(aSrc.ToQRect()));
}

} // namespace

Integer GetFontLineHeight(const TFont *aFont)
{
    if (!aFont)
        return 0;
    TCanvas c;
    c.Font().Assign(*aFont);
    const Integer h = c.TextExtent(QStringLiteral("Wg")).cy;
    return h > 0 ? h : 14;
}

void DrawTextEmbossed(TCanvas &aCanvas, const QString &aText, const TRect &aRect, UINT aFormat, bool aEnabled)
{
    TRect r = aRect;
    if (aEnabled) {
        aCanvas.DrawText(aText, r, aFormat);
        return;
    }
    OffsetRect(r, 1, 1);
    aCanvas.Font().SetColor(clBtnHighlight);
    aCanvas.DrawText(aText, r, aFormat);
    // Starts again from the unshifted rectangle. The shadow text is painted over the highlight,
    // which stays visible only along the lower right edges of the letters.
    r = aRect;
    aCanvas.Font().SetColor(clBtnShadow);
    aCanvas.DrawText(aText, r, aFormat);
}

void MeasureTextRect(const QString &aText, const TFont *aFont, TRect &aRect, UINT aFlags, TSize &aSize)
{
    // Whatever the caller had in the rectangle is discarded, so measuring starts from an empty one
    // and an early return leaves both results empty.
    aRect = TRect();
    aSize = TSize();
    if (!aFont || aText.isEmpty())
        return;
    TCanvas c;
    c.Font().Assign(*aFont);
    c.DrawText(aText, aRect, aFlags | DT_CALCRECT);
    aSize = TSize(aRect.Width(), aRect.Height());
}

Integer TextWidthSingleLine(const QString &aText, TCanvas &aCanvas)
{
    TRect r;
    aCanvas.DrawText(aText, r, DT_SINGLELINE | DT_CALCRECT);
    return r.Width();
}

Integer DrawTextAdvance(TCanvas &aCanvas, const QString &aText, Integer aCount, TRect &aRect, UINT aFormat)
{
    // A negative count has to become 0 here, since QString::left returns the whole string for a
    // negative length.
    const QString part = aText.left(std::max<Integer>(0, aCount));
    TRect measured = aRect;
    const Integer result = aCanvas.DrawText(part, measured, aFormat | DT_CALCRECT);
    const Integer width = measured.Width();
    // The piece is drawn in its own width at the edge it advances from, over the whole
    // height of aRect, so that vertical centring still centres it in aRect.
    TRect piece = aRect;
    // For a piece 30 wide in a rectangle from 10 to 110, the piece takes 10 to 40 and aRect then
    // begins at 40. With DT_RIGHT it takes 80 to 110 and aRect ends at 80. A piece wider than the
    // space left moves the edge past the opposite one, which DrawSearchResult checks for.
    if (aFormat & DT_RIGHT) {
        piece.Left = aRect.Right - width;
        aRect.Right -= width;
    } else {
        piece.Right = aRect.Left + width;
        aRect.Left += width;
    }
    aCanvas.DrawText(part, piece, aFormat);
    return result;
}

void DrawSearchResult(const QString &aSearch, const QString &aText, TCanvas &aCanvas, const TRect &aRect, TColor aColor,
                      TFontStyles aStyle)
{
    TFont kept;
    kept.Assign(aCanvas.Font());
    // Upper-case copies serve only for finding matches; the pieces drawn come from aText, so its
    // own letter case shows.
    const QString search = UpperKeepingPositions(aSearch);
    const QString text = UpperKeepingPositions(aText);
    // Checked first so that the trace text is not formatted on every paint when nobody wants it.
    if (LogWanted(0, LogClassOf<TThread>()))
        DrawExTrace(QStringLiteral("DrawEx.DrawSearchResult ") +
                    SafeFormat(QStringLiteral("fs=%s,st=%s"), {aSearch, aText}) + QStringLiteral(" start before while"));
    const UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    TRect r = aRect;
    const int n = static_cast<int>(aText.size());
    // Positions count from 1 and 0 means no match, hence the p - 1 in the calls to mid. Searching
    // "ab" in "xxabyy" finds m = 3, draws "xx", then "ab" highlighted, and goes on at p = 5, where
    // the remaining "yy" is drawn.
    int p = 1;
    while (p <= n) {
        const int m = PosFrom(search, text, p);
        if (m == 0) {
            DrawTextAdvance(aCanvas, aText.mid(p - 1), n - p + 1, r, format);
            return;
        }
        if (p < m)
            DrawTextAdvance(aCanvas, aText.mid(p - 1, m - p), m - p, r, format);
        aCanvas.Font().SetColor(aColor);
        aCanvas.Font().SetStyle(aStyle);
        DrawTextAdvance(aCanvas, aText.mid(m - 1, aSearch.size()), static_cast<Integer>(aSearch.size()), r, format);
        // The normal font must be back before the next piece, because DrawTextAdvance both
        // measures and draws with the canvas font.
        aCanvas.Font().Assign(kept);
        p = m + static_cast<int>(aSearch.size());
        if (r.Left >= r.Right)
            return;
    }
    DrawExTrace(QStringLiteral("DrawEx.DrawSearchResult after while"));
}

void GetStretchRects(const TRect &aSource, const TRect &aDest, TStretchType aStretchType, TRects &aRects)
{
    aRects.assign(2, TRect());
    if (aSource.IsEmpty() || aDest.IsEmpty())
        return;
    aRects[0] = aDest;
    switch (aStretchType) {
    case tstStretch:
        aRects[1] = aSource;
        break;
    case tstProportional: {
        Integer w = aSource.Width();
        Integer h = aSource.Height();
        // The tighter direction decides. A 400 x 200 picture in a 100 x 100 area gives f = 4, so
        // the destination becomes 100 x 50, centred with 25 free above and below. Neither divisor
        // is zero, as empty rectangles have returned already.
        const double f = std::max(double(h) / aDest.Height(), double(w) / aDest.Width());
        // A picture is only shrunk to fit, never enlarged.
        if (f > 1) {
            w = static_cast<Integer>(w / f);
            h = static_cast<Integer>(h / f);
        }
        aRects[1] = Rect(aSource.Left, aSource.Top, aSource.Left + w, aSource.Top + h);
        const Integer left = aDest.Left + (aDest.Width() - w) / 2;
        const Integer top = aDest.Top + (aDest.Height() - h) / 2;
        aRects[0] = Rect(left, top, left + w, top + h);
        break;
    }
    case tstTile: {
        const Integer w = aSource.Width();
        const Integer h = aSource.Height();
        // Columns: whole tiles, then one of the rest (which may be 0 wide); rows alike.
        DrawExTrace(QStringLiteral("DrawEx.GetStretchRects start before 1st while"));
        Integer restW = aDest.Width();
        Integer cols = 1;
        // With tiles 100 wide, a width of 250 gives three columns, the last 50 wide. A width of
        // 200 also gives three, the last 0 wide.
        while (restW >= w) {
            restW -= w;
            ++cols;
        }
        DrawExTrace(QStringLiteral("DrawEx.GetStretchRects before 2nd while"));
        Integer restH = aDest.Height();
        Integer rows = 1;
        while (restH >= h) {
            restH -= h;
            ++rows;
        }
        DrawExTrace(QStringLiteral("DrawEx.GetStretchRects after 2nd while"));
        size_t at = 0;
        Integer y = aDest.Top;
        for (Integer row = 0; row < rows; ++row) {
            const Integer th = row == rows - 1 ? restH : h;
            DrawExTrace(QStringLiteral("DrawEx.GetStretchRects before 3rd while"));
            Integer x = aDest.Left;
            for (Integer col = 0; col < cols; ++col) {
                const Integer tw = col == cols - 1 ? restW : w;
                aRects[at] = Rect(x, y, x + tw, y + th);
                // Source and destination have the same size, so a tile in the last column or row
                // is cut off and not squeezed.
                aRects[at + 1] = Rect(0, 0, tw, th);
                at += 2;
                // Makes room for the next pair before it is written; after the last tile this is
                // the empty pair that ends the list.
                aRects.resize(at + 2);
                x += tw;
            }
            DrawExTrace(QStringLiteral("DrawEx.GetStretchRects after 3rd while"));
            y += th;
        }
        break;
    }
    case tstFullSize: {
        aRects[1] = aSource;
        const Integer dh = (aDest.Height() - aSource.Height()) / 2;
        const Integer dw = (aDest.Width() - aSource.Width()) / 2;
        // In a destination 100 high, a source 60 high gives dh = 20 and is drawn from 20 to 80. A
        // source 140 high gives dh = -20, which moves the picture up by 20 so that its middle part
        // shows.
        if (dh > 0) {
            aRects[0].Top += dh;
            aRects[0].Bottom -= dh;
        } else {
            aRects[1].Top += dh;
        }
        if (dw > 0) {
            aRects[0].Left += dw;
            aRects[0].Right -= dw;
        } else {
            aRects[1].Left += dw;
        }
        break;
    }
    }
}

void StretchBltByCenterLines(TCanvas &aDest, const QImage &aSource, const TRect &aDestRect, const TRect &aSrcRect)
{
    const Integer dw = aDestRect.Width();
    const Integer dh = aDestRect.Height();
    const Integer sw = aSrcRect.Width();
    const Integer sh = aSrcRect.Height();
    if (dw < 0 || dh < 0 || aSource.isNull())
        return;
    QPainter *p = aDest.Painter();
    if (!p)
        return;
    p->save();
    // Pixels replace those underneath, alpha included, instead of being blended with them.
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->setRenderHint(QPainter::SmoothPixmapTransform, false);
    const Integer dl = aDestRect.Left, dt = aDestRect.Top, dr = aDestRect.Right, db = aDestRect.Bottom;
    const Integer sl = aSrcRect.Left, st = aSrcRect.Top, sr = aSrcRect.Right, sb = aSrcRect.Bottom;
    if (dw == sw && dh == sh) {
        BltPart(p, aSource, aDestRect, aSrcRect);
        p->restore();
        return;
    }
    // The left and top parts round up and the right and bottom ones down, so each pair adds up to
    // the smaller of the two sizes. From 21 to 50 wide gives 11 + 10 and a gap of 29 to fill; from
    // 21 to 15 gives 8 + 7, no gap, and the source's middle columns are left out.
    const Integer lw = std::min((dw + 1) / 2, (sw + 1) / 2);
    const Integer rw = std::min(dw / 2, sw / 2);
    const Integer th = std::min((dh + 1) / 2, (sh + 1) / 2);
    const Integer bh = std::min(dh / 2, sh / 2);
    // The repeated row and column, kept inside a source only one or two pixels across.
    const Integer row = st + std::clamp<Integer>(th + 1, 0, std::max<Integer>(0, sh - 1));
    const Integer col = sl + std::clamp<Integer>(lw, 0, std::max<Integer>(0, sw - 1));
    const Integer pixCol = sl + std::clamp<Integer>(lw + 1, 0, std::max<Integer>(0, sw - 1));
    if (sw == dw) {
        BltPart(p, aSource, Rect(dl, dt, dr, dt + th), Rect(sl, st, sr, st + th));
        BltPart(p, aSource, Rect(dl, db - bh, dr, db), Rect(sl, sb - bh, sr, sb));
        // When the destination is the lower one, the two bands already meet, this rectangle is
        // empty and BltPart skips it.
        BltPart(p, aSource, Rect(dl, dt + th, dr, db - bh), Rect(sl, row, sr, row + 1));
    } else if (sh == dh) {
        BltPart(p, aSource, Rect(dl, dt, dl + lw, db), Rect(sl, st, sl + lw, sb));
        BltPart(p, aSource, Rect(dr - rw, dt, dr, db), Rect(sr - rw, st, sr, sb));
        BltPart(p, aSource, Rect(dl + lw, dt, dr - rw, db), Rect(col, st, col + 1, sb));
    } else {
        BltPart(p, aSource, Rect(dl, dt, dl + lw, dt + th), Rect(sl, st, sl + lw, st + th));
        BltPart(p, aSource, Rect(dr - rw, dt, dr, dt + th), Rect(sr - rw, st, sr, st + th));
        BltPart(p, aSource, Rect(dl, db - bh, dl + lw, db), Rect(sl, sb - bh, sl + lw, sb));
        BltPart(p, aSource, Rect(dr - rw, db - bh, dr, db), Rect(sr - rw, sb - bh, sr, sb));
        // A gap exists only where the destination is larger than the source. The corners above are
        // drawn in either case.
        const bool gapW = lw + rw < dw;
        const bool gapH = th + bh < dh;
        if (gapW) {
            BltPart(p, aSource, Rect(dl + lw, dt, dr - rw, dt + th), Rect(col, st, col + 1, st + th));
            BltPart(p, aSource, Rect(dl + lw, db - bh, dr - rw, db), Rect(col, sb - bh, col + 1, sb));
        }
        if (gapH) {
            BltPart(p, aSource, Rect(dl, dt + th, dl + lw, db - bh), Rect(sl, row, sl + lw, row + 1));
            BltPart(p, aSource, Rect(dr - rw, dt + th, dr, db - bh), Rect(sr - rw, row, sr, row + 1));
        }
        // The whole centre is filled from one source pixel, so a pattern or gradient there is not
        // carried over.
        if (gapW && gapH)
            BltPart(p, aSource, Rect(dl + lw, dt + th, dr - rw, db - bh), Rect(pixCol, row, pixCol + 1, row + 1));
    }
    p->restore();
}
