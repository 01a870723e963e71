#pragma once
// The popups of the ringing incoming calls: every call that comes in gets a popup of its own
// (several at once stack upwards), which answers it, refuses it or shows who calls. A popup
// goes when its call's conversation starts or the call ends. The program's phone actions own
// one beside the controller. Main thread.
#include "platform/HookRegistration.h"
#include <QString>

#include <utility>
#include <vector>

class TComponent;
class TFormPhonePopup;
class TSipJobCallBase;
class TSipJobCallIn;
class TSipPhoneCtrl;

class TPhoneCallPopups
{
public:
    // Hooks itself into the controller (which may be null).
    explicit TPhoneCallPopups(TSipPhoneCtrl *aCtrl);
    ~TPhoneCallPopups();
    TPhoneCallPopups(const TPhoneCallPopups &) = delete;
    TPhoneCallPopups &operator=(const TPhoneCallPopups &) = delete;

    // A popup naming aCaption for the ringing call aCall (one per call).
    void Show(TSipJobCallIn *aCall, const QString &aCaption);
    // Closes the popup of aCall, if it has one; aCall is only compared.
    void Close(const TSipJobCallBase *aCall);
    // The popup of a call (null when it has none).
    TFormPhonePopup *PopupOf(const TSipJobCallBase *aCall) const;
    int Count() const { return static_cast<int>(FPopups.size()); }

private:
    void PopupEvent(TSipJobCallIn *aCall, TFormPhonePopup *aPopup, TComponent *aSender);
    void Forget(TFormPhonePopup *aPopup);
    void ShowCallerInformation(TSipJobCallIn *aCall, TFormPhonePopup *aPopup);

    TSipPhoneCtrl *FCtrl;
    // The controller's popup hooks while this object lives.
    THookRegistrations FCtrlHooks;
    std::vector<std::pair<const TSipJobCallBase *, TFormPhonePopup *>> FPopups;
};
