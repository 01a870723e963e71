#pragma once
// What a view keeps of a blinking image or badge between paints: where it was drawn, the
// image source it came from and the two indexes (or counts) it alternates between.
#include "SDK/RichView/RFPictureList.h"

#include <variant>

class TCanvas;
class TRFItem;
struct TDrawRec;
struct TRFBlinkImgRec;

// A blink source that draws itself (a counter badge does, with the counts kept in the
// entry) instead of being an image list.
class TRFBlinkDirectDrawer
{
public:
    virtual ~TRFBlinkDirectDrawer() = default;
    // Draws in the blink step; false when nothing was drawn.
    virtual bool DrawDirectly(TRFItem *aItem, TCanvas &aCanvas, TDrawRec &aRec, const TRFBlinkImgRec &aBlinkInfo) = 0;
};

// An image list, a picture list or a badge.
using TRFBlinkImages = std::variant<std::monostate, TCustomImageList *, TRFPictureList *, TRFBlinkDirectDrawer *>;

struct TRFBlinkImgRec
{
    TPoint pos;
    TRFBlinkImages images;
    Integer index = -1;
    Integer index2 = -1;
};
