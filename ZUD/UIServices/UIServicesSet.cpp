#include "ZUD/UIServices/UIServicesSet.h"

#include "SDK/RichView/RFHtmlParser.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/KYTManager.h"
#include "ZUD/UIServices/KytLinks.h"

// While the set lives, text read into rich-item views finds its links with the client's own
// rules (kinds, brackets, shortening); the reader's small writer comes back after.
TUIServicesSet::TUIServicesSet() : FPreviousTextWriter(SetRFAddTextWithLinksProc(AddTextWithLinks)) {}

TUIServicesSet::~TUIServicesSet()
{
    SetRFAddTextWithLinksProc(FPreviousTextWriter);
}
