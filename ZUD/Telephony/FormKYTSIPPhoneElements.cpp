// The phone window as the action list's element source: the program's element actions (their
// keys, the element menus) act on the favourite, the call or the chosen contact in focus.
#include "ZUD/Telephony/FormKYTSIPPhone.h"

#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/NamedActions.h"
#include "platform/ui/Control.h"
#include "platform/ui/Screen.h"

void TFormKYTSIPPhone::SubscribeElementSet()
{
    FExActionList = AcquireDragObjectSource(this, TDetectDragObjEvent(FLifetime, this, &TFormKYTSIPPhone::DetectElementSet));
}

void TFormKYTSIPPhone::UnsubscribeElementSet()
{
    if (!FExActionList)
        return;
    FExActionList = nullptr;
    ReleaseExActionList(this);
}

void TFormKYTSIPPhone::DetectElementSet(TComponent *, TComponent *aSource, std::unique_ptr<TDragBaseObj> &aSet, bool &aDone)
{
    bool mine = false;
    if (!aSource)
        mine = Screen().ActiveForm() == this;
    else if (auto *control = dynamic_cast<TControl *>(aSource))
        mine = control == this || control->ParentForm() == this;
    else
        mine = aSource->Owner() == this;
    if (!mine)
        return;
    TBaseElement *element = ActiveElement();
    if (!aSet)
        aSet = std::make_unique<TDragBaseObj>(this);
    if (element)
        aSet->Caption = element->ViewName();
    aSet->SetActiveElement(element);
    aDone = true;
}
