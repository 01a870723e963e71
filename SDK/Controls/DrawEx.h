#pragma once
// Small drawing routines shared by buttons, edits and several windows: text measured with a
// font and no control, text embossed when disabled, a text with the matches of a search
// highlighted, the rectangles for drawing a picture stretched, proportionally, tiled or at
// full size, and a stretch that keeps a picture's frame by repeating one row and one column.
// Plain functions without state; main thread.
#include "platform/ui/Graphics.h"

#include <QImage>

#include <vector>

enum TStretchType { tstStretch, tstProportional, tstTile, tstFullSize };

// Pairs: element 2k is a destination rectangle and 2k + 1 the source rectangle drawn into
// it (for tstFullSize: the picture's drawing offset and size, see GetStretchRects).
using TRects = std::vector<TRect>;

// The height of "Wg" in the font; 0 for no font, 14 when it cannot be measured.
Integer GetFontLineHeight(const TFont *aFont);
// The text in the canvas font colour; disabled, first in the highlight colour one pixel
// down and right, then in the shadow colour in place (the font colour stays the shadow's).
void DrawTextEmbossed(TCanvas &aCanvas, const QString &aText, const TRect &aRect, UINT aFormat, bool aEnabled);
// The text measured with the font and the flags (DT_CALCRECT added): its rectangle and its
// size; both empty for no font or no text.
void MeasureTextRect(const QString &aText, const TFont *aFont, TRect &aRect, UINT aFlags, TSize &aSize);
// The width of the text as one line in the canvas font.
Integer TextWidthSingleLine(const QString &aText, TCanvas &aCanvas);
// Draws the first aCount characters where aRect begins and moves aRect's left edge right
// past them (its right edge left for DT_RIGHT). Returns the height of the text.
Integer DrawTextAdvance(TCanvas &aCanvas, const QString &aText, Integer aCount, TRect &aRect, UINT aFormat);
// The text as one line from aRect's left edge, vertically centred, with every match of
// aSearch (any letter case) drawn in aColor and aStyle.
void DrawSearchResult(const QString &aSearch, const QString &aText, TCanvas &aCanvas, const TRect &aRect, TColor aColor,
                      TFontStyles aStyle);
// The rectangles for drawing a picture of aSource (normally its own bounds) into aDest;
// two empty ones when either is empty. tstTile ends with one further pair of empty
// rectangles. tstFullSize: draw the picture at element 1's top-left into a bitmap of
// element 1's right x bottom and copy a destination-sized area from its origin to element 0.
void GetStretchRects(const TRect &aSource, const TRect &aDest, TStretchType aStretchType, TRects &aRects);
// Copies aSrcRect of the picture to aDestRect of a different size by stretching only the
// middle row and column (the corners and edges keep their pixels).
void StretchBltByCenterLines(TCanvas &aDest, const QImage &aSource, const TRect &aDestRect, const TRect &aSrcRect);
