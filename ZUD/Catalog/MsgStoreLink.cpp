/*
 * Keeps the store's acquire and release procedures in the catalogue hooks and calls through them,
 * so with nothing registered acquiring answers nullptr and releasing does nothing.
 */
#include "ZUD/Catalog/MsgStoreLink.h"

#include "ZUD/Catalog/CatalogServices.h"

void RegisterMsgStore(TAcquireMsgStoreProc aAcquire, TReleaseMsgStoreProc aRelease)
{
    TCatalogHooks &hooks = TCatalogServices::Required().Hooks;
    hooks.ReleaseMsgStore = aRelease;
    hooks.AcquireMsgStore = aAcquire;
}

TMsgStoreLink *AcquireMsgStore()
{
    const TAcquireMsgStoreProc acquire = CatalogHooks().AcquireMsgStore;
    return acquire ? acquire() : nullptr;
}

void ReleaseMsgStore()
{
    if (const TReleaseMsgStoreProc release = CatalogHooks().ReleaseMsgStore)
        release();
}
