#pragma once
// The one program-wide driver of animated pictures: the views that show animated pictures
// register here and leave when they stop their animations. It is made on first use and
// lives until the program ends.
#include <vector>

class TRFControl;

class TRFAnimation
{
public:
    // Adds the view once.
    void AddView(TRFControl *aControl);
    void RemoveView(TRFControl *aControl);
    bool HasView(const TRFControl *aControl) const;
    const std::vector<TRFControl *> &Views() const { return FList; }

private:
    std::vector<TRFControl *> FList;
};

// The animator of the installed rich-view services (SDK/RichView/RichViewServices.h); made
// when aCreate and there is none yet (raising without services), else nullptr until then.
TRFAnimation *GetRFAnimation(bool aCreate = true);
