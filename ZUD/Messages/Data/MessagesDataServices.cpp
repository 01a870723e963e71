#include "ZUD/Messages/Data/MessagesDataServices.h"

#include "ZUD/Messages/Data/DraftController.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "ZUD/Messages/Data/MsgManager.h"
#include "ZUD/Messages/Data/SendingController.h"
#include "ZUD/Messages/Data/TypingManager.h"
#include "ZUD/Messages/Data/TypingHelper.h"
#include "ZUD/Messages/Data/UnreadMsgsIndicator.h"

#include "SDK/Log.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogServices.h"

namespace {

// The catalogue asks whether an element has a draft (the own name's mark, the last
// conversations' list); the drafts live here.
bool MessagesDraftExistsForCatalog(Integer aType, const TBaseElement *aElement)
{
    return aElement && DraftExists(aType, const_cast<TBaseElement *>(aElement));
}

} // namespace

TMessagesDataServices::TMessagesDataServices()
{
    InstallMsgStore();
    if (TCatalogServices *catalog = TCatalogServices::Current())
        catalog->Hooks.DraftExists = &MessagesDraftExistsForCatalog;
}

void TMessagesDataServices::DropUnreadIndicator(std::unique_ptr<TUnreadMsgsIndicator> aIndicator)
{
    if (!aIndicator)
        return;
    if (TCatalogServices *catalog = TCatalogServices::Current())
        catalog->Hooks.PendingMsgs = nullptr;
    try {
        aIndicator.reset();
    } catch (...) {
        LogException(QStringLiteral("ReleaseUnreadMsgsIndicator"), std::current_exception());
    }
}

TMessagesDataServices::~TMessagesDataServices()
{
    if (TCatalogServices *catalog = TCatalogServices::Current(); catalog && catalog->Hooks.DraftExists == &MessagesDraftExistsForCatalog)
        catalog->Hooks.DraftExists = nullptr;
    // The manager and the registry use the store and the road: they go first.
    MsgManager.reset();
    TypingManager.reset();
    DropUnreadIndicator(UnreadIndicator.Take());
    DraftController.reset();
    TypingHelper.reset();
    // The road goes before the store it writes to.
    SendingController.reset();
    SendingControllerHoldsStore = false;
    // Freed outside the lock: the controller's end may ask for the set.
    std::unique_ptr<TMsgController> controller = MsgController.Take();
}
