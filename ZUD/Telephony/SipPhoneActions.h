#pragma once
// The phone's two named actions of the shared action list: "actShowSIPPhone" (the phone on
// top, F12) and "actCallToElement" (a call to the chosen person, organisation or phone
// contact). The program makes one beside the phone controller. Main thread.
#include "platform/Events.h"

class TBasicAction;
class TComponent;
class TDragBaseObj;
class TExActionList;
class TBaseElement;
class TSipPhoneCtrl;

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

private:
    TSipPhoneCtrl *FCtrl;
    TExActionList *FExActionList;
    TLifetime FLifetime;
};
