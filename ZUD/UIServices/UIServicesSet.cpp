#include "ZUD/UIServices/UIServicesSet.h"

#include "SDK/RichView/RFComposerItems.h"
#include "SDK/RichView/RFHtmlParser.h"
#include "ZUD/UIServices/BaseForm.h"
#include "ZUD/UIServices/Emojis.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/InnerLinks.h"
#include "ZUD/UIServices/KYTManager.h"
#include "ZUD/UIServices/KytLinks.h"
// The tab histories the set ends with.
#include "ZUD/UIServices/DarvoMsgTabs.h"

// While the set lives, text read into rich-item views finds its links with the client's own
// rules (kinds, brackets, shortening), and the composer's items tell address kinds by them;
// the framework's small rules come back after.
TUIServicesSet::TUIServicesSet()
    : FPreviousTextWriter(SetRFAddTextWithLinksProc(AddTextWithLinks)), FPreviousUrlKind(SetRFUrlKindProc(GetUrlKind))
{
}

TUIServicesSet::~TUIServicesSet()
{
    // The tables go before the image sets of the controls' set they may have drawn from.
    std::unique_ptr<TEmojis> emojis = Emojis.Take();
    emojis.reset();
    std::unique_ptr<TSmiles> smiles = Smiles.Take();
    smiles.reset();
    SetRFUrlKindProc(FPreviousUrlKind);
    SetRFAddTextWithLinksProc(FPreviousTextWriter);
}
