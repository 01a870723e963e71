/*
 * Ties the phone controller to the shared action list, the phone window and the dialogs and
 * devices around a call. The constructor joins the action list, installs the phone window and then
 * fills the controller's and its hub's hooks; each installed hook leaves an undo step in FHooks.
 * DetectAction serves both actions in two modes, running the action or refreshing its look, and
 * for a menu item it also builds the submenu of numbers through FillMenuItemCallTo. Calls end in
 * the controller's GoOnTop, or in the callback a caller of FillMenuItemCallTo passes. The
 * destructor relies on its order: lifetime, hooks, then the action list.
 */
#include "ZUD/Telephony/SipPhoneActions.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Log.h"
#include "SDK/PhoneNumbers.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/CatalogViews/Data/CatalogViewsDataServices.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/Telephony/Data/TelephonyBySkypeMate.h"
#include "ZUD/Telephony/Data/TelephonyEvents.h"
#include "ZUD/Telephony/FavElementsVTV.h"
#include "ZUD/Telephony/FormHangUpNeeded.h"
#include "ZUD/Telephony/FormKYTSIPPhone.h"
#include "ZUD/Telephony/FormRedirectDlg.h"
#include "ZUD/Telephony/PhoneCallPopups.h"
#include "ZUD/Telephony/PhoneWidgets.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/NamedActions.h"
#include "platform/AudioDevices.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/Menus.h"
#include "platform/ui/WinMessages.h"

namespace {

// DetectAction recognises its actions by these names, ignoring case, and leaves an action of
// another name unhandled.
constexpr const char *kShowPhone = "actShowSIPPhone";
constexpr const char *kCallTo = "actCallToElement";

// The organisation an element belongs to: a user's, a department's, an organisation's own
// id; 0 when none is known.
Integer OwnerOrgID(const TBaseElement *aElement)
{
    // A user counts only once the organisation is detected, and a department without one gives 0,
    // as does an element of another type.
    if (!aElement)
        return 0;
    if (const auto *user = dynamic_cast<const TUserElement *>(aElement))
        return user->IsOrgDetected() ? user->TraderOrgID() : 0;
    if (const auto *section = dynamic_cast<const TSectionElement *>(aElement))
        return section->Org() ? section->Org()->ElID() : 0;
    if (dynamic_cast<const TOrgElement *>(aElement))
        return aElement->ElID();
    return 0;
}

// The test for org > 0 matters: an owner with no known organisation gives 0, which would otherwise
// match if OneOrgElementID() were 0 too.
bool SonveroNumberShown(const TBaseElement *aOwner)
{
    const Integer org = OwnerOrgID(aOwner);
    return org > 0 && org == OneOrgElementID();
}

// Goes from the users' catalogue to its client and from there to the contacts; a missing step, or
// a catalogue of another type, gives null.
TPhoneCntCatalog *PhoneContacts()
{
    TCatalogUsers *users = UsersCatalog();
    TBaseCatalogClient *client = users ? users->CatalogClient() : nullptr;
    return client ? dynamic_cast<TPhoneCntCatalog *>(client->GetCatalogByID(PHONE_CONTACTS_CAT_ID)) : nullptr;
}

// A catalogue id of 0 marks a menu filled without an element, so it gives null without a lookup.
TBaseElement *ElementByID(Integer aElID, Integer aCatID)
{
    TCatalogUsers *users = UsersCatalog();
    TBaseCatalogClient *client = users ? users->CatalogClient() : nullptr;
    return client && aCatID > 0 ? client->GetElementByID(aElID, aCatID) : nullptr;
}

} // namespace

void FillMenuItemCallTo(TSipPhoneCtrl *aCtrl, TMenuItem *aMenuItem, TBaseElement *aElement, const TPhoneNumbers *aPhones,
                        std::function<void(TBaseElement *, const QString &)> aCall)
{
    if (!aMenuItem)
        return;
    // Emptied before the numbers are gathered, so a refill replaces the old items and an element
    // without numbers ends with an empty, disabled item.
    aMenuItem->Clear();
    TPhoneNumbers phones;
    // A given list wins even when it is empty; the contacts are asked only without one, and with
    // neither list nor element there are no numbers.
    if (aPhones)
        phones.Assign(*aPhones);
    else if (TPhoneCntCatalog *contacts = aElement ? PhoneContacts() : nullptr)
        contacts->FillPhones(aElement, phones);
    // The element is found again by its ids when an item is chosen: the menu may outlive it.
    const Integer elID = aElement ? aElement->ElID() : 0;
    const Integer catID = aElement ? aElement->CatID() : 0;
    for (int i = 0; i < phones.GetCount(); ++i) {
        const TPhoneNumber &phone = phones.GetPhoneNumbByIndex(i);
        if (phone.pType == ptSonvero && !SonveroNumberShown(aElement))
            continue;
        auto *item = new TMenuItem();
        // The caption is also the number that gets called, because the click handler reads it
        // back. "100#5" becomes "100", and a number without "#" stays whole.
        item->SetCaption(phone.Number.section(QLatin1Char('#'), 0, 0));
        item->SetImageIndex(GetResourceImageIndex(QStringLiteral("PHONE_TYPES"), phone.pType, 16));
        // The submenu items take over the parent's drawing handlers, so the parent must have them
        // before this call.
        item->OnDrawItem = aMenuItem->OnDrawItem;
        item->OnMeasureItem = aMenuItem->OnMeasureItem;
        // Everything is captured by value, since the handler runs long after this function
        // returned. The controller is held as a plain pointer and must outlive the menu items.
        item->OnClick = TNotifyEvent([aCtrl, aCall, elID, catID](TComponent *aSender) {
            auto *chosen = dynamic_cast<TMenuItem *>(aSender);
            if (!chosen)
                return;
            // This may give null, and the number is then still passed on without an element.
            TBaseElement *element = ElementByID(elID, catID);
            if (aCall)
                aCall(element, chosen->Caption());
            else if (aCtrl)
                aCtrl->GoOnTop(chosen->Caption(), element);
        });
        aMenuItem->Add(item);
    }
    aMenuItem->SetEnabled(aMenuItem->Count() > 0);
}

TSipPhoneActions::TSipPhoneActions(TSipPhoneCtrl *aCtrl) : FCtrl(aCtrl)
{
    // DetectAction is bound through FLifetime, and the subscription is ended by hand in the
    // destructor.
    FExActionList = AcquireNamedActions(this, {kCallTo}, TDetectActionEvent(FLifetime, this, &TSipPhoneActions::DetectAction));
    FExActionList->RegisterAction(QString::fromLatin1(kShowPhone), nullptr, nullptr, true);
    // The controller opens its window through these.
    FHooks += InstallSipPhoneWindow(FCtrl);
    InstallLinks();
}

void TSipPhoneActions::InstallLinks()
{
    // Without a controller there is nothing to hook; DetectAction returns early in that case too.
    if (!FCtrl)
        return;
    TSipPhoneCtrl *ctrl = FCtrl;
    // The result overwrites aTaken, so the controller learns whether a phone dialog used the key.
    FHooks += InstallHook(ctrl->OnDialogKey, [](TSysPhoneKeys aKey, bool &aTaken) { aTaken = PhoneDlgKeyPressed(aKey); });
    FHooks += InstallHook(ctrl->OnCallAudioStopped, [] { ClosePhoneDlg(); });
    FHooks += InstallHook(ctrl->OnMuteAllShown, [](bool) {
        if (TFormKYTSIPPhone *window = SipPhoneWindow(); window && window->wBtnMuteAll)
            window->UpdateMuteImage();
    });
    // aTaken is set only after the element was really added; without a window or its favourites it
    // keeps the value the controller gave it.
    FHooks += InstallHook(ctrl->OnAddFavElement, [](TBaseElement *aElement, bool &aTaken) {
        TFormKYTSIPPhone *window = SipPhoneWindow();
        if (!window || !window->FavElementsVTV())
            return;
        window->FavElementsVTV()->AddElementXY(aElement, -1, -1, true);
        aTaken = true;
    });
    // Every ringing call shows a popup of its own.
    FCallPopups = std::make_unique<TPhoneCallPopups>(ctrl);
    // Undo steps run last to first, so the popups go before the controller hooks installed above
    // are removed.
    FHooks += THookRegistration([this] { FCallPopups.reset(); });
    // A ringing call the handset on its hook cannot take asks to lift it.
    FHooks += InstallHook(ctrl->Hub().OnShowHangUpDialog,
                          TEvent<TTelephonyEvents *>(FLifetime, this, &TSipPhoneActions::ShowHangUpDialog));
    FHooks += InstallHook(ctrl->Hub().OnCloseHangUpDialog,
                          TEvent<TTelephonyEvents *>(FLifetime, this, &TSipPhoneActions::CloseHangUpDialog));
    // The phone-contact dialog's "add to favourites".
    if (TCatalogViewsDataServices *views = TCatalogViewsDataServices::Current())
        FHooks += InstallHook(views->PhoneContacts.AddFavorite, [ctrl](TBaseElement *aElement) { ctrl->AddFavElement(aElement); });
    // The settings window reaches the connected USB handset of the phone's device hub, while
    // this object lives.
    if (TAudioServices *audio = TAudioServices::Current(); audio && !audio->Handset) {
        // A handset already present is left alone. The undo step compares pointers, so it removes
        // only the handset made here and not one that has replaced it since.
        audio->Handset = std::make_unique<TSkypeMateUSBHandset>(ctrl->Hub());
        FHooks += THookRegistration([audio, handset = audio->Handset.get()] {
            if (audio->Handset.get() == handset)
                audio->Handset.reset();
        });
    }
    // First to go: a hang-up dialog still shown.
    FHooks += THookRegistration([this] { CloseHangUpDialog(nullptr); });
}

void TSipPhoneActions::ShowHangUpDialog(TTelephonyEvents *aSender)
{
    // Closing the previous dialog first keeps FHangUpDialog pointing at the latest one only.
    CloseHangUpDialog(aSender);
    try {
        auto *dialog = new TFormHangUpNeeded(nullptr);
        FHangUpDialog = dialog;
        // A dialog closed earlier may go after the next one is shown: it forgets only itself.
        dialog->OnGone = TEvent<>(FLifetime, [this, dialog] {
            if (FHangUpDialog == dialog)
                FHangUpDialog = nullptr;
        });
        FHangUpDialog->Show();
    } catch (...) {
        LogException(QStringLiteral("TSipPhoneActions.ShowHangUpDialog"), std::current_exception());
    }
}

// The sender is not used, which lets the undo step in InstallLinks pass nullptr.
void TSipPhoneActions::CloseHangUpDialog(TTelephonyEvents *)
{
    TFormHangUpNeeded *dialog = FHangUpDialog;
    if (!dialog)
        return;
    // Cleared before Close, so a nested call during the closing returns at once and a dialog shown
    // meanwhile is not forgotten.
    FHangUpDialog = nullptr;
    try {
        dialog->Close();
    } catch (...) {
        LogException(QStringLiteral("TSipPhoneActions.CloseHangUpDialog"), std::current_exception());
    }
}

TSipPhoneActions::~TSipPhoneActions()
{
    // Closing the lifetime comes first, so events bound to it no longer call into an object being
    // taken down. The hooks follow while the members their undo steps use still exist, and the
    // list is unsubscribed from before it is released.
    FLifetime.Close();
    FHooks.Reset();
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

// With aRunNow the action is carried out, otherwise only its look is refreshed. aHandled becomes
// true for both own names even when nothing can be done, and stays untouched for others.
void TSipPhoneActions::DetectAction(TBasicAction *aAction, TComponent *aTarget, TDragBaseObj *aSet, bool aRunNow, bool &aHandled)
{
    auto *action = dynamic_cast<TAction *>(aAction);
    if (!action || !FCtrl)
        return;
    try {
        if (action->Name.compare(QLatin1String(kShowPhone), Qt::CaseInsensitive) == 0) {
            aHandled = true;
            if (aRunNow) {
                // Asked again on the run, so a look set while the phone was allowed does not open
                // it later.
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
        // When phone items may not be shown the element is null, which makes the action unusable
        // and its caption empty. A deleted element keeps its caption but is disabled and hidden.
        TBaseElement *element = FCtrl->CanShowPhoneRelatedItems() ? CallTarget(aSet) : nullptr;
        const bool usable = element && !element->IsDeleted();
        if (aRunNow) {
            if (usable)
                FCtrl->GoOnTop(QString(), element);
            return;
        }
        const QString caption = element ? QStringLiteral("Позвонить \"") + element->ViewName() + QLatin1Char('"') : QString();
        const Integer image = GetResourceImageIndex(QStringLiteral("VOIP_USER_STATUS"), 0, 16);
        action->SetCaption(caption);
        action->SetImageIndex(image);
        action->SetEnabled(usable);
        action->SetVisible(usable);
        // A menu item asked for its look shows the numbers to call in its submenu. Without
        // stored numbers it stays the plain call: the phone opens on the person, whose own
        // phone is reached through the server all the same.
        if (auto *item = dynamic_cast<TMenuItem *>(aTarget)) {
            // The submenu belongs to the element of the previous refresh and must go even when the
            // new one is unusable.
            item->Clear();
            if (usable)
                FillMenuItemCallTo(FCtrl, item, element);
            // The item switches between two forms. For a person with two numbers the count is 2
            // and the action is detached, leaving a plain parent of a submenu. If the next person
            // has none, the count is 0 and the action is attached again, except on a
            // TMenuItemStaticAction.
            const bool numbers = item->Count() > 0;
            if (numbers && item->Action() == action)
                item->SetAction(nullptr);
            else if (!numbers && !item->Action() && !dynamic_cast<TMenuItemStaticAction *>(item))
                item->SetAction(action);
            // An item without the action does not follow its look, so it is set by hand. This also
            // enables again an item that FillMenuItemCallTo disabled for want of numbers, which
            // keeps the plain call possible.
            if (item->Action() != action) {
                item->SetCaption(caption);
                item->SetImageIndex(image);
                item->SetEnabled(usable);
                item->SetVisible(usable && !caption.isEmpty());
            }
        }
    } catch (...) {
        LogException(QStringLiteral("TSipPhoneActions.DetectAction"), std::current_exception());
    }
}
