/*
 * Keeps one factory pointer in the catalogue services' hooks and makes watchers through it.
 */
#include "ZUD/Catalog/IdleWatcher.h"

#include "ZUD/Catalog/CatalogServices.h"

void SetIdleWatcherFactory(TIdleWatcherFactory aFactory)
{
    // A later call replaces the factory; watchers already made stay as they are.
    TCatalogServices::Required().Hooks.IdleWatcherFactory = aFactory;
}

std::unique_ptr<TIdleWatcher> MakeIdleWatcher()
{
    const TIdleWatcherFactory factory = CatalogHooks().IdleWatcherFactory;
    return factory ? factory() : nullptr;
}
