/*
 * Holds the send links of notices and marks and the queueing procedure in the catalogue hooks;
 * registering needs installed services, while the lookups answer nullptr or false without them.
 */
#include "ZUD/Catalog/SendPassLink.h"

#include "ZUD/Catalog/CatalogServices.h"

void RegisterSendPassLink(TSendPassKind aKind, TSendPassLink *aLink)
{
    TCatalogHooks &hooks = TCatalogServices::Required().Hooks;
    // The other kinds have no slot here: registering one changes nothing and looking it up gives
    // nullptr.
    if (aKind == spNotices)
        hooks.SendNotices = aLink;
    else if (aKind == spMarks)
        hooks.SendMarks = aLink;
}

TSendPassLink *SendPassLink(TSendPassKind aKind)
{
    if (!TCatalogServices::Current())
        return nullptr;
    const TCatalogHooks &hooks = CatalogHooks();
    return aKind == spNotices ? hooks.SendNotices : aKind == spMarks ? hooks.SendMarks : nullptr;
}

void RegisterSendPassQueue(void (*aQueue)(int aKind, Cardinal aDelayMs))
{
    TCatalogServices::Required().Hooks.QueueSendPass = aQueue;
}

bool QueueSendPass(TSendPassKind aKind, Cardinal aDelayMs)
{
    if (!TCatalogServices::Current())
        return false;
    auto *queue = CatalogHooks().QueueSendPass;
    if (!queue)
        return false;
    queue(static_cast<int>(aKind), aDelayMs);
    return true;
}
