// The display's small buttons paint what their images do not show: the volume signs as white
// bars, and the mute bar under the mute button's image while the call is muted.
#include "ZUD/Telephony/FormKYTSIPPhone.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/ImgList.h"

#include <algorithm>

void TFormKYTSIPPhone::WTSbAfterPaint(TComponent *aSender)
{
    auto *button = dynamic_cast<TWTSpeedButton *>(aSender);
    if (!button)
        return;
    TCanvas &canvas = button->Canvas();
    const Integer ppi = button->CurrentPPI();
    const TRect r = button->ClientRect();
    if (button == wBtnMuteAll) {
        // Under the button's own image, centred the same way. The picture is the mute bar:
        // drawn only while the call is muted, so that a live call never looks muted.
        if (MuteImageCell() != 3)
            return;
        TCustomImageList *images = GetImageListForDPI(ppi, GetResourceImageList16(21));
        const Integer index = GetResourceImageIndex(QStringLiteral("PHONE_ACT_21X21"), 2, 21);
        if (images && index >= 0 && index < images->Count())
            images->Draw(canvas, r.Left + (r.Width() - images->Width()) / 2, r.Top + (r.Height() - images->Height()) / 2,
                         index, true);
        return;
    }
    if (button != sbVolumeDown && button != sbVolumeUp)
        return;
    const Integer longSide = MulDiv(6, ppi, 96);
    const Integer shortSide = std::max<Integer>(1, MulDiv(2, ppi, 96));
    const Integer cx = r.Left + r.Width() / 2;
    const Integer cy = r.Top + r.Height() / 2;
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(Rect(cx - longSide / 2, cy - shortSide / 2, cx - longSide / 2 + longSide, cy - shortSide / 2 + shortSide));
    if (button == sbVolumeUp)
        canvas.FillRect(Rect(cx - shortSide / 2, cy - longSide / 2, cx - shortSide / 2 + shortSide, cy - longSide / 2 + longSide));
}
