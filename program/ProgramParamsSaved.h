#pragma once
// The settings window's options that act on the program's message manager and history
// window when they are written.
#include <QString>

#include <functional>
#include <memory>

#include "platform/WinTypes.h"

class TBaseElement;
class TFormHistory;
class TMsgManager;
class TSipPhoneCtrl;
class TVoiceVolume;

// Applies one written option to the live objects it names (either may be null; an option of
// neither does nothing). A failure inside the message manager's options is logged.
void ApplySavedParamsOption(TMsgManager *aManager, TFormHistory *aHistory, const QString &aKey, const QString &aValue);

// Applies one written option of the voice and handset pages to the phone controller (null:
// nothing; another option does nothing).
void ApplySavedPhoneOption(TSipPhoneCtrl *aPhone, const QString &aKey, const QString &aValue);

// Whether the web settings page of an element is known (1); with aAsk the request starts
// when it is not. -1 without the web interface or an element.
Integer ParamsElementEditPage(TBaseElement *aElement, bool aAsk);

// The phone's volume control as the settings window's voice page shows it; aPhone is asked
// at every use (the phone may come and go while the window is open).
std::shared_ptr<TVoiceVolume> MakePhoneVoiceVolume(std::function<TSipPhoneCtrl *()> aPhone);
