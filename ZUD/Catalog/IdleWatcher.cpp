#include "ZUD/Catalog/IdleWatcher.h"

#include <atomic>

namespace {
std::atomic<TIdleWatcherFactory> GIdleWatcherFactory{nullptr};
}

void SetIdleWatcherFactory(TIdleWatcherFactory aFactory)
{
    GIdleWatcherFactory = aFactory;
}

std::unique_ptr<TIdleWatcher> MakeIdleWatcher()
{
    const TIdleWatcherFactory factory = GIdleWatcherFactory.load();
    return factory ? factory() : nullptr;
}
