#pragma once
// The phone's two named actions of the shared action list: "actShowSIPPhone" (the phone on
// top, F12) and "actCallToElement" (a call to the chosen person, organisation or phone
// contact). The program makes one beside the phone controller; while it lives the
// controller reaches the phone window, the transfer dialog, the favourites and the USB
// handset through it. Main thread.
#include "platform/Events.h"
#include "platform/HookRegistration.h"

#include <QString>

#include <functional>
#include <memory>

class TBasicAction;
class TComponent;
class TDragBaseObj;
class TExActionList;
class TFormHangUpNeeded;
class TTelephonyEvents;
class TBaseElement;
class TMenuItem;
class TPhoneCallPopups;
class TPhoneNumbers;
class TSipPhoneCtrl;
class TUSBHandset;

// Fills the submenu of aMenuItem with the numbers one may call: aPhones when given, else the
// numbers the phone contacts find for aElement. A Sonvero number is left out unless its owner
// belongs to the organisation of this build. Each item's caption is the number up to its
// first "#", its image the number type's picture; choosing it calls aCall with the element
// and the caption when given, else opens the phone on top with them. The item is enabled
// only with numbers under it.
void FillMenuItemCallTo(TSipPhoneCtrl *aCtrl, TMenuItem *aMenuItem, TBaseElement *aElement,
                        const TPhoneNumbers *aPhones = nullptr,
                        std::function<void(TBaseElement *, const QString &)> aCall = {});

class TSipPhoneActions
{
public:
    explicit TSipPhoneActions(TSipPhoneCtrl *aCtrl);
    ~TSipPhoneActions();
    TSipPhoneActions(const TSipPhoneActions &) = delete;
    TSipPhoneActions &operator=(const TSipPhoneActions &) = delete;

    // The element a call goes to for a set: its active element of catalogue 1, 2 or 24, or
    // with another active element the set's user; null when none.
    static TBaseElement *CallTarget(TDragBaseObj *aSet);
    void DetectAction(TBasicAction *aAction, TComponent *aTarget, TDragBaseObj *aSet, bool aRunNow, bool &aHandled);
    // The window asking to lift the handset while a call rings (null when none is shown).
    TFormHangUpNeeded *HangUpDialog() const { return FHangUpDialog; }
    // The popups of the ringing calls.
    TPhoneCallPopups *CallPopups() const { return FCallPopups.get(); }

private:
    // Fills the controller's hooks, the popups, the hang-up dialog's, the phone-contact
    // dialog's and the sound set's handset, each taken down with FHooks.
    void InstallLinks();
    void ShowHangUpDialog(TTelephonyEvents *aSender);
    void CloseHangUpDialog(TTelephonyEvents *aSender);

    TSipPhoneCtrl *FCtrl;
    TFormHangUpNeeded *FHangUpDialog = nullptr;
    std::unique_ptr<TPhoneCallPopups> FCallPopups;
    TExActionList *FExActionList;
    // Everything this object put into the controller, the sets and the phone window's hooks,
    // taken down in reverse order (the hang-up dialog and the window first).
    THookRegistrations FHooks;
    TLifetime FLifetime;
};
