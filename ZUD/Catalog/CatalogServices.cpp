/*
 * Builds and frees the set of program-wide catalogue objects and hands out the installed set's
 * hooks; with no set installed the hooks are all empty, so callers need to test just the hook
 * itself.
 */
#include "ZUD/Catalog/CatalogServices.h"

#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitUnknownElementsHandler.h"

TCatalogServices::TCatalogServices()
    : ContactListViews(std::make_unique<TContactListViews>()), StatusSources(std::make_unique<TStatusSources>())
{
}

TCatalogServices::~TCatalogServices()
{
    // Freed outside its lock: its end may ask for the set.
    std::unique_ptr<TUnknownElementsHandler> unknown = UnknownElements.Take();
    unknown.reset();
}

const TCatalogHooks &CatalogHooks()
{
    static const TCatalogHooks kNone;
    const TCatalogServices *set = TCatalogServices::Current();
    return set ? set->Hooks : kNone;
}
