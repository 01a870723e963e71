#include "SDK/RichView/RFAnimation.h"

#include "SDK/RichView/RichViewServices.h"

#include <algorithm>
#include <memory>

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
    if (!aCreate) {
        TRichViewServices *services = TRichViewServices::Current();
        return services ? services->Animation.get() : nullptr;
    }
    std::unique_ptr<TRFAnimation> &animation = TRichViewServices::Required().Animation;
    if (!animation)
        animation = std::make_unique<TRFAnimation>();
    return animation.get();
}
