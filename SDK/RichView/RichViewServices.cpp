#include "SDK/RichView/RichViewServices.h"

#include "SDK/RichView/RFAnimation.h"
#include "SDK/RichView/RFStyles.h"

TRichViewServices::TRichViewServices() = default;
TRichViewServices::~TRichViewServices() = default;
