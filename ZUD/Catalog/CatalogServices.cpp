#include "ZUD/Catalog/CatalogServices.h"

#include "ZUD/Catalog/MsgController.h"
#include "ZUD/Catalog/UnitUnknownElementsHandler.h"

TCatalogServices::TCatalogServices() = default;

TCatalogServices::~TCatalogServices()
{
    // Each is freed outside its lock: its end may ask for the other.
    std::unique_ptr<TUnknownElementsHandler> unknown;
    {
        std::lock_guard<std::mutex> g(UnknownElementsLock);
        unknown = std::move(UnknownElements);
    }
    unknown.reset();
    std::unique_ptr<TMsgController> controller;
    {
        std::lock_guard<std::mutex> g(MsgControllerLock);
        controller = std::move(MsgController);
        MsgControllerRefs = 0;
    }
}
