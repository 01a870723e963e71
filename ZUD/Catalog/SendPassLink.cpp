#include "ZUD/Catalog/SendPassLink.h"

#include "ZUD/Catalog/CatalogServices.h"

void RegisterSendPassLink(TSendPassKind aKind, TSendPassLink *aLink)
{
    TCatalogHooks &hooks = TCatalogServices::Required().Hooks;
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

bool RegisterSendRoad(TSendRoad *aRoad)
{
    TCatalogServices *set = TCatalogServices::Current();
    if (!set)
        return false;
    set->Hooks.SendRoad = aRoad;
    return true;
}

void UnregisterSendRoad(TSendRoad *aRoad)
{
    TCatalogServices *set = TCatalogServices::Current();
    if (set && set->Hooks.SendRoad == aRoad)
        set->Hooks.SendRoad = nullptr;
}

bool ScheduleSendPass(TSendPassKind aKind, Cardinal aDelayMs)
{
    TSendRoad *road = CatalogHooks().SendRoad;
    if (!road)
        return false;
    road->ScheduleSendPass(aKind, aDelayMs);
    return true;
}
