#include "ZUD/Messages/Data/MessagesDataServices.h"

#include "ZUD/Messages/Data/MsgController.h"

TMessagesDataServices::TMessagesDataServices()
{
    InstallMsgStore();
}

TMessagesDataServices::~TMessagesDataServices()
{
    // Freed outside the lock: the controller's end may ask for the set.
    std::unique_ptr<TMsgController> controller;
    {
        std::lock_guard<std::mutex> g(MsgControllerLock);
        controller = std::move(MsgController);
        MsgControllerRefs = 0;
    }
}
