#pragma once
// The history window as the program runs it: made hidden once the contacts and the history
// database exist (only with a user interface), reading the private messages the message
// controller has stored, shown by the conversation history action, and freed before the
// controller goes. Main thread only.
#include "platform/HookRegistration.h"

#include <memory>

class TBaseCatContainer;
class TBaseElement;
class TDarvo;
class TKYTUserCallBack;
class TUCBFeedLinks;
class TFormHistory;
class TMsgController;
class THistoryMsgStore;
class THistoryViewFactory;

class TProgramHistoryWindow
{
public:
    // Makes the window (hidden) and installs the message store its plain views read.
    // With the window lives the notifications manager (aUserCallBack fills its templates).
    // Its message page's colleague filter picks from aCatViews (none: a plain check box).
    explicit TProgramHistoryWindow(TMsgController *aMessages, TKYTUserCallBack *aUserCallBack = nullptr,
                                   TBaseCatContainer *aCatViews = nullptr);
    // Frees the manager and the window, then takes the store out.
    ~TProgramHistoryWindow();
    TProgramHistoryWindow(const TProgramHistoryWindow &) = delete;
    TProgramHistoryWindow &operator=(const TProgramHistoryWindow &) = delete;

    TFormHistory *Form() const { return FForm.get(); }
    TDarvo *Darvo() const { return FDarvo.get(); }
    // Shows the private messages exchanged with the element; false when the window could
    // not show them (the failure is logged).
    bool ShowConversation(TBaseElement *aElement);

private:
    std::unique_ptr<THistoryMsgStore> FStore;
    std::unique_ptr<THistoryViewFactory> FViews;
    std::unique_ptr<TFormHistory> FForm;
    std::unique_ptr<TDarvo> FDarvo;
    std::unique_ptr<TUCBFeedLinks> FUCBFeed;
    THookRegistration FUCBFeedHook;
};
