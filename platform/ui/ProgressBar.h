#pragma once
// A horizontal progress bar: a position between Min and Max shown as a row of blocks in the
// highlight colour on a sunken field, the classic look.
#include "platform/ui/CustomControl.h"

class TProgressBar : public TCustomControl
{
public:
    explicit TProgressBar(TComponent *aOwner = nullptr);

    Integer Min() const { return FMin; }
    void SetMin(Integer aValue);
    Integer Max() const { return FMax; }
    void SetMax(Integer aValue);
    // Kept between Min and Max.
    Integer Position() const { return FPosition; }
    void SetPosition(Integer aValue);
    Integer Step = 10;
    void StepIt() { SetPosition(FPosition + Step); }
    void StepBy(Integer aDelta) { SetPosition(FPosition + aDelta); }

protected:
    void Paint() override;

private:
    Integer FMin = 0;
    Integer FMax = 100;
    Integer FPosition = 0;
};
