/*
 * Lends the painter of the paint in progress to the canvas while Paint runs, resetting origin,
 * clip, font and colours first.
 */
#include "platform/ui/CustomControl.h"

TCustomControl::TCustomControl(TComponent *aOwner) : TWinControl(aOwner) {}

void TCustomControl::PaintWindow()
{
    if (!FPaintPainter)
        return;
    FCanvas.AttachPainter(FPaintPainter);
    FCanvas.SetOrigin(Point(0, 0));
    FCanvas.ResetClip();
    FCanvas.Font().Assign(FFont);
    FCanvas.Brush().SetColor(FColor);
    FCanvas.Pen().SetColor(clBlack);
    try {
        Paint();
    } catch (...) {
        // Detach before rethrowing, or the canvas would keep a painter beyond its paint.
        FCanvas.AttachPainter(nullptr);
        throw;
    }
    FCanvas.AttachPainter(nullptr);
}
