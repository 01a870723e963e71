#include "ZUD/Telephony/SipPhoneActions.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/Telephony/FormKYTSIPPhone.h"
#include "ZUD/UIServices/ExActionList.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/Menus.h"
#include "platform/ui/WinMessages.h"

namespace {

constexpr const char *kShowPhone = "actShowSIPPhone";
constexpr const char *kCallTo = "actCallToElement";

} // namespace

TSipPhoneActions::TSipPhoneActions(TSipPhoneCtrl *aCtrl) : FCtrl(aCtrl), FExActionList(AcquireExActionList(this))
{
    FExActionList->DetectEvents().SubscribeEvent(this, nullptr,
                                                 TDetectActionEvent(FLifetime, this, &TSipPhoneActions::DetectAction));
    FExActionList->RegisterAction(QString::fromLatin1(kCallTo), nullptr, nullptr, false);
    FExActionList->RegisterAction(QString::fromLatin1(kShowPhone), nullptr, nullptr, true);
    // The controller opens its window through these.
    InstallSipPhoneWindow(FCtrl);
}

TSipPhoneActions::~TSipPhoneActions()
{
    FLifetime.Close();
    UninstallSipPhoneWindow(FCtrl);
    FExActionList->DetectEvents().UnSubscribeEvent(this);
    ReleaseExActionList(this);
}

TBaseElement *TSipPhoneActions::CallTarget(TDragBaseObj *aSet)
{
    TBaseElement *active = aSet ? aSet->ActiveElement() : nullptr;
    if (!active)
        return nullptr;
    const Integer cat = active->CatID();
    if (cat == 1 || cat == 2 || cat == 24)
        return active;
    return aSet->GetElementByCatalogID(2);
}

void TSipPhoneActions::DetectAction(TBasicAction *aAction, TComponent *, TDragBaseObj *aSet, bool aRunNow, bool &aHandled)
{
    auto *action = dynamic_cast<TAction *>(aAction);
    if (!action || !FCtrl)
        return;
    try {
        if (action->Name.compare(QLatin1String(kShowPhone), Qt::CaseInsensitive) == 0) {
            aHandled = true;
            if (aRunNow) {
                if (FCtrl->AllowedPhone())
                    FCtrl->GoOnTop(QString(), nullptr);
                return;
            }
            action->SetCaption(QStringLiteral("Телефон"));
            action->SetShortCut(ShortCut(VK_F12, 0));
            action->SetImageIndex(GetResourceImageIndex(QStringLiteral("DARVO_MAIN_MENU"), 8, 16));
            action->SetEnabled(FCtrl->AllowedPhone());
            action->SetVisible(FCtrl->AllowedPhone());
            return;
        }
        if (action->Name.compare(QLatin1String(kCallTo), Qt::CaseInsensitive) != 0)
            return;
        aHandled = true;
        TBaseElement *element = FCtrl->CanShowPhoneRelatedItems() ? CallTarget(aSet) : nullptr;
        const bool usable = element && !element->IsDeleted();
        if (aRunNow) {
            if (usable)
                FCtrl->GoOnTop(QString(), element);
            return;
        }
        action->SetCaption(element ? QStringLiteral("Позвонить \"") + element->ViewName() + QLatin1Char('"') : QString());
        action->SetImageIndex(GetResourceImageIndex(QStringLiteral("VOIP_USER_STATUS"), 0, 16));
        action->SetEnabled(usable);
        action->SetVisible(usable);
    } catch (...) {
        LogException(QStringLiteral("TSipPhoneActions.DetectAction"), std::current_exception());
    }
}
