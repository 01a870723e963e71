#include "ZUD/Catalog/MsgStoreLink.h"

#include <atomic>

namespace {

std::atomic<TAcquireMsgStoreProc> gAcquireMsgStore{nullptr};
std::atomic<TReleaseMsgStoreProc> gReleaseMsgStore{nullptr};

} // namespace

void RegisterMsgStore(TAcquireMsgStoreProc aAcquire, TReleaseMsgStoreProc aRelease)
{
    gReleaseMsgStore = aRelease;
    gAcquireMsgStore = aAcquire;
}

TMsgStoreLink *AcquireMsgStore()
{
    const TAcquireMsgStoreProc acquire = gAcquireMsgStore.load();
    return acquire ? acquire() : nullptr;
}

void ReleaseMsgStore()
{
    if (const TReleaseMsgStoreProc release = gReleaseMsgStore.load())
        release();
}
