#pragma once
// Installs a provider of the features' requests (ZUD/UIServices/FeatureActions.h) for the
// test's scope and hands each request to the test as the message the main windows read:
// RM_RUN_ACTION_WITH_ELEMENT (WParam the element, LParam the action),
// RM_SHOW_GLOBAL_FORM_WITH_ACTION (WParam the action), RM_RUN_URL (WParam the address's
// UTF-16 text; the watcher's Result is the answer), RM_GO_ALL_ATTANTION_ON (WParam 1 at the
// session's start). Header only: a test program that
// includes it links the window services.
#include "SDK/KYTHandler.h"
#include "ZUD/UIServices/FeatureActions.h"

#include <functional>
#include <memory>
#include <utility>

namespace kyttest {

class TFeatureActionsWatch
{
public:
    using TWatcher = std::function<void(TComponent *, TMessage &)>;
    explicit TFeatureActionsWatch(TWatcher aWatcher) : FSet(std::make_unique<TLinks>(std::move(aWatcher))) {}

private:
    class TLinks : public TFeatureActionLinks
    {
    public:
        explicit TLinks(TWatcher aWatcher) : FWatcher(std::move(aWatcher)) {}
        void RunActionWithElement(TBaseElement *aElement, Integer aAction) override
        {
            Hand(RM_RUN_ACTION_WITH_ELEMENT, reinterpret_cast<WPARAM>(aElement), static_cast<LPARAM>(aAction));
        }
        void ShowGlobalFormWithAction(Integer aAction) override
        {
            Hand(RM_SHOW_GLOBAL_FORM_WITH_ACTION, static_cast<WPARAM>(aAction), 0);
        }
        bool RunUrl(const QString &aUrl) override
        {
            return Hand(RM_RUN_URL, reinterpret_cast<WPARAM>(aUrl.utf16()), 0) != 0;
        }
        void GoAllAttantionOn(bool aAtStart) override { Hand(RM_GO_ALL_ATTANTION_ON, aAtStart ? 1 : 0, 0); }

    private:
        LRESULT Hand(UINT aMsg, WPARAM aWParam, LPARAM aLParam)
        {
            TMessage msg{aMsg, aWParam, aLParam, 0};
            if (FWatcher)
                FWatcher(nullptr, msg);
            return msg.Result;
        }
        TWatcher FWatcher;
    };
    TFeatureActionsSet FSet;
};

// Sends the addresses out on the bus, as the program does, to whichever part knows them.
inline void SendUrlOnTheBus(TComponent *, TMessage &aMsg)
{
    if (aMsg.Msg == RM_RUN_URL)
        aMsg.Result = SendKYTMessage(RM_RUN_URL, aMsg.WParam, 0);
}

} // namespace kyttest
