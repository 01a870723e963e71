#include "ZUD/Messages/Data/MessagesDataServices.h"

#include "ZUD/Messages/Data/DraftController.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "ZUD/Messages/Data/SendingController.h"
#include "ZUD/Messages/Data/TypingHelper.h"
#include "ZUD/Messages/Data/UnreadMsgsIndicator.h"

#include "SDK/Log.h"
#include "ZUD/Catalog/CatalogServices.h"

TMessagesDataServices::TMessagesDataServices()
{
    InstallMsgStore();
}

void TMessagesDataServices::DropUnreadIndicator()
{
    if (!UnreadIndicator)
        return;
    if (TCatalogServices *catalog = TCatalogServices::Current())
        catalog->Hooks.PendingMsgs = nullptr;
    try {
        UnreadIndicator.reset();
    } catch (...) {
        LogException(QStringLiteral("ReleaseUnreadMsgsIndicator"), std::current_exception());
    }
}

TMessagesDataServices::~TMessagesDataServices()
{
    DropUnreadIndicator();
    DraftController.reset();
    TypingHelper.reset();
    // The road goes before the store it writes to.
    SendingController.reset();
    SendingControllerHoldsStore = false;
    // Freed outside the lock: the controller's end may ask for the set.
    std::unique_ptr<TMsgController> controller;
    {
        std::lock_guard<std::mutex> g(MsgControllerLock);
        controller = std::move(MsgController);
        MsgControllerRefs = 0;
    }
}
