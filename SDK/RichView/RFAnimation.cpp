#include "SDK/RichView/RFAnimation.h"

#include <algorithm>
#include <memory>

namespace {
std::unique_ptr<TRFAnimation> &AnimationSlot()
{
    static std::unique_ptr<TRFAnimation> slot;
    return slot;
}
} // namespace

void TRFAnimation::AddView(TRFControl *aControl)
{
    if (aControl && !HasView(aControl))
        FList.push_back(aControl);
}

void TRFAnimation::RemoveView(TRFControl *aControl)
{
    FList.erase(std::remove(FList.begin(), FList.end(), aControl), FList.end());
}

bool TRFAnimation::HasView(const TRFControl *aControl) const
{
    return std::find(FList.begin(), FList.end(), aControl) != FList.end();
}

TRFAnimation *GetRFAnimation(bool aCreate)
{
    auto &slot = AnimationSlot();
    if (!slot && aCreate)
        slot = std::make_unique<TRFAnimation>();
    return slot.get();
}
