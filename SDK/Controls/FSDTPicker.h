#pragma once
// The flat date-time picker: the platform picker with the flat frame of the edits.
#include "SDK/Controls/FSEdit.h"
#include "platform/ui/DateTimePicker.h"

class TFSDTPicker : public TDateTimePicker
{
public:
    explicit TFSDTPicker(TComponent *aOwner = nullptr);

    TBorderHighlightType BorderHighlightType() const { return FBorderHighlightType; }
    void SetBorderHighlightType(TBorderHighlightType aValue);
    TColor BorderHighlightColor() const { return FBorderHighlightColor; }
    void SetBorderHighlightColor(TColor aValue);

protected:
    void Paint() override;

private:
    TBorderHighlightType FBorderHighlightType = bhtNone;
    TColor FBorderHighlightColor = FSEditLooks().NormalFrame;
};
