/*
 * Creates the shared badge settings together with the set, so DefaultBadgeInfo is filled from the
 * start.
 */
#include "SDK/RichView/RichViewServices.h"

#include "SDK/RichView/RFAnimation.h"
#include "SDK/RichView/RFBadge.h"
#include "SDK/RichView/RFComposerItems.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFElementItems.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFStyles.h"

TRichViewServices::TRichViewServices() : DefaultBadgeInfo(std::make_unique<TRFBadgeInfo>(0, 0))
{
    DefaultBadgeInfo->setBadgeOptions(nullptr, rfbAutoBlinkImportant | rfbWhiteBg);
}

// Defined here because deleting the owned objects needs their complete types, which the header
// only forward-declares.
TRichViewServices::~TRichViewServices() = default;
