/*
 * Keeps a list that pairs each ringing call with its popup window, and fills and empties it from
 * two controller hooks. Clicks in a popup come back through one callback to PopupEvent, which
 * tells them apart by the sender and acts on the call. An entry leaves the list before its window
 * is closed from here, or when the window reports its own closing, so the list does not keep a
 * pointer to a closed popup.
 */
#include "ZUD/Telephony/PhoneCallPopups.h"

#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Telephony/Data/SipCalls.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/Telephony/Data/TelephonyEvents.h"
#include "ZUD/Telephony/FormPhonePopup.h"
#include "ZUD/UIServices/ExActionList.h"

#include <QTimer>

#include <algorithm>
#include <exception>
#include <stdexcept>

TPhoneCallPopups::TPhoneCallPopups(TSipPhoneCtrl *aCtrl) : FCtrl(aCtrl)
{
    if (!FCtrl)
        return;
    FCtrlHooks += InstallHook(FCtrl->OnShowCallPopup, [this](TSipJobCallIn *aCall, const QString &aCaption) { Show(aCall, aCaption); });
    FCtrlHooks += InstallHook(FCtrl->OnCloseCallPopup, [this](const TSipJobCallBase *aCall) { Close(aCall); });
}

TPhoneCallPopups::~TPhoneCallPopups()
{
    // Unhooked first, so that the controller cannot add a popup while the list is being emptied.
    FCtrlHooks.Reset();
    // Ends because Close removes the entry even when closing the window throws.
    while (!FPopups.empty())
        Close(FPopups.back().first);
}

TFormPhonePopup *TPhoneCallPopups::PopupOf(const TSipJobCallBase *aCall) const
{
    const auto it = std::find_if(FPopups.begin(), FPopups.end(), [aCall](const auto &aPair) { return aPair.first == aCall; });
    return it == FPopups.end() ? nullptr : it->second;
}

void TPhoneCallPopups::Show(TSipJobCallIn *aCall, const QString &aCaption)
{
    // A second request for the same call is ignored and leaves the existing caption alone.
    if (!aCall || PopupOf(aCall))
        return;
    auto *popup = new TFormPhonePopup(nullptr);
    FPopups.emplace_back(aCall, popup);
    popup->lUserName->SetCaption(aCaption);
    // Holds plain pointers to the call and the popup, so Close clears the callback when the call
    // goes.
    popup->OnCallBackEvent = [this, aCall, popup](TComponent *aSender) { PopupEvent(aCall, popup, aSender); };
    popup->Show();
}

void TPhoneCallPopups::Forget(TFormPhonePopup *aPopup)
{
    FPopups.erase(std::remove_if(FPopups.begin(), FPopups.end(), [aPopup](const auto &aPair) { return aPair.second == aPopup; }),
                  FPopups.end());
}

void TPhoneCallPopups::Close(const TSipJobCallBase *aCall)
{
    TFormPhonePopup *popup = PopupOf(aCall);
    if (!popup)
        return;
    // Forgotten even when closing fails.
    Forget(popup);
    // Cleared before Close, or the window's own closing would come back into PopupEvent.
    popup->OnCallBackEvent = {};
    try {
        popup->Close();
    } catch (...) {
        LogException(QStringLiteral("TPhoneCallPopups.Close"), std::current_exception());
    }
}

void TPhoneCallPopups::PopupEvent(TSipJobCallIn *aCall, TFormPhonePopup *aPopup, TComponent *aSender)
{
    // The call lives while its popup does: the popup closes when the call goes.
    if (aSender == aPopup) {
        // The popup reports its own closing here; it only leaves the list, and the call is not
        // ended.
        Forget(aPopup);
        return;
    }
    if (aSender == aPopup->lUserName) {
        ShowCallerInformation(aCall, aPopup);
        return;
    }
    if (aSender == aPopup->bAccept) {
        if (FCtrl && FCtrl->Hub().CanAcceptCall()) {
            // Copied before Accept, so that GoOnTop does not depend on the call object afterwards.
            const QString uri = aCall->Uri;
            aCall->Accept();
            FCtrl->GoOnTop(uri, nullptr);
        } else if (FCtrl) {
            // The call cannot be accepted now: the phone is only brought forward and the popup
            // goes on ringing.
            FCtrl->GoOnTop(QString(), nullptr);
        }
        return;
    }
    // Refused (or closed): the call ends, and its popup with it.
    aCall->Bye();
}

void TPhoneCallPopups::ShowCallerInformation(TSipJobCallIn *aCall, TFormPhonePopup *aPopup)
{
    QString name;
    TBaseElement *caller = TSipPhoneCtrl::FindCaller(aCall->Uri, name);
    if (caller && RunElementInformation(caller))
        return;
    // Shows the name FindCaller gave, or the address when that name is blank.
    aPopup->lUserName->SetCaption(name.trimmed().isEmpty() ? aCall->Uri : name);
    LogException(QStringLiteral("TVisualInOut.OnClick"),
                 std::make_exception_ptr(std::runtime_error("no information on the caller")), aCall->Uri);
    // Once the click is over: the popup may go while the message is up.
    QTimer::singleShot(0, [] {
        ShowMessageDlgEx(nullptr, QStringLiteral("Информация отсутствует"), mtInformation, MsgDlgBtn(mbOK), false, true);
    });
}
