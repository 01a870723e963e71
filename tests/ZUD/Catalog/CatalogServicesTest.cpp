#include "ZUD/Catalog/CatalogServices.h"

#include "ZUD/Catalog/UnitUnknownElementsHandler.h"

#include <gtest/gtest.h>

namespace {

// The shared handler of the catalogue layer belongs to its services: freed with the set
// whatever its count, the outer set's own left alone.
TEST(CatalogServicesTest, SharedHandlerIsTheCurrentSetsOwn)
{
    TCatalogServices &outer = TCatalogServices::Required();
    {
        TCatalogServices services;
        TUnknownElementsHandler *handler = AcquireUnknownElementsHandler();
        EXPECT_EQ(services.UnknownElements.Get(), handler);
        EXPECT_EQ(outer.UnknownElements.Get(), nullptr);
        // Still held when the set ends.
    }
    EXPECT_EQ(outer.UnknownElements.Get(), nullptr);
    EXPECT_FALSE(GetIsUnknownElementGlobal(nullptr));
}

} // namespace
