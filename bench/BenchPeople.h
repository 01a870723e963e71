#pragma once
// A users catalogue of many people for the type-ahead benches: its client and its elements in
// the order they were added. Each bench says what person i is made of.
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"

#include <QString>

#include <functional>
#include <memory>

struct TBenchPeople
{
    // aContent gives the catalogue content (last name, first name, alias...) of person i;
    // person i has id 10000 + i.
    TBenchPeople(int aCount, const std::function<QString(int)> &aContent);
    std::unique_ptr<TBaseCatalogClient> Client;
    TElementPtrList List;
};
