/*
 * Lays out and draws a horizontal rule, and lets a container append one either on a new line or as
 * the continuation of the current line.
 */
#include "SDK/RichView/RFLine.h"

#include "SDK/RichView/RFFormat.h"

void TRFILine::Format(TRFFormatObj &aFObj)
{
    // A rule that continues a line takes only what is left of it.
    const Integer room = aFObj.fitWidth();
    // A continuing rule with no room left gets the full line width instead of zero.
    FWidth = Has(dipSameAsPrew) && room > 0 ? room : aFObj.FWidth;
    TRFItem::Format(aFObj);
}

void TRFILine::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    TRect r = ItemRect(true);
    OffsetRect(r, -aRec.ScrollX, -aRec.ScrollY);
    const Integer y = r.Top + FIndents.Top;
    TPen &pen = aCanvas.Pen();
    pen.SetColor(FColor);
    pen.SetWidth(FPenSize);
    pen.SetStyle(FPenStyle);
    aCanvas.MoveTo(r.Left + FIndents.Left, y);
    aCanvas.LineTo(r.Right - FIndents.Right, y);
    // The pen belongs to the canvas, so width and style go back to 1 and solid for whatever is
    // drawn next; the colour stays.
    pen.SetWidth(1);
    pen.SetStyle(psSolid);
}

TRFILine *TRFItems::AddLine(TColor aColor, bool aFromNewLine)
{
    auto *line = new TRFILine(this);
    line->SetPenColor(aColor);
    line->Exclude(dipSameAsPrew);
    if (!aFromNewLine)
        line->Include(dipSameAsPrew);
    line->Include(dipLineBreak);
    AddItem(line, true);
    return line;
}
