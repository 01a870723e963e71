/*
 * Adds a flat frame, optionally highlighted, to the platform date-time picker; the setters repaint
 * on a change and Paint draws the frame over the finished picker.
 */
#include "SDK/Controls/FSDTPicker.h"

TFSDTPicker::TFSDTPicker(TComponent *aOwner) : TDateTimePicker(aOwner) {}

void TFSDTPicker::SetBorderHighlightType(TBorderHighlightType aValue)
{
    if (aValue == FBorderHighlightType)
        return;
    FBorderHighlightType = aValue;
    Invalidate();
}

void TFSDTPicker::SetBorderHighlightColor(TColor aValue)
{
    if (aValue == FBorderHighlightColor)
        return;
    FBorderHighlightColor = aValue;
    Invalidate();
}

void TFSDTPicker::Paint()
{
    TDateTimePicker::Paint();
    // Colours the rings inside the frame, so they blend with the field.
    const TColor field = Enabled() ? Color() : DateTimePickerLooks().DisabledField;
    DrawFlatBorder(Canvas(), ClientRect(), false, field, FBorderHighlightColor, FBorderHighlightType,
                   MulDiv(DateTimePickerLooks().Edge, CurrentPPI(), 96));
}
