#include "ZUD/Catalog/CatalogServices.h"

#include "ZUD/Catalog/MsgController.h"
#include "ZUD/Catalog/UnitUnknownElementsHandler.h"

#include <gtest/gtest.h>

namespace {

// The shared controllers of the catalogue layer belong to its services: counted by their
// acquires and releases, and freed with the set whatever their count.
TEST(CatalogServicesTest, SharedControllersAreTheCurrentSetsOwn)
{
    TCatalogServices &outer = TCatalogServices::Required();
    TMsgController *outerController = AcquireMsgController();
    {
        TCatalogServices services;
        TMsgController *controller = AcquireMsgController();
        EXPECT_NE(controller, outerController);
        EXPECT_EQ(AcquireMsgController(), controller);
        ReleaseMsgController();
        EXPECT_EQ(services.MsgController.get(), controller);
        EXPECT_EQ(services.MsgControllerRefs, 1);
        TUnknownElementsHandler *handler = AcquireUnknownElementsHandler();
        EXPECT_EQ(services.UnknownElements.get(), handler);
        EXPECT_EQ(outer.UnknownElements, nullptr);
        // Both still held when the set ends.
    }
    EXPECT_EQ(outer.MsgController.get(), outerController);
    EXPECT_EQ(outer.MsgControllerRefs, 1);
    ReleaseMsgController();
    EXPECT_EQ(outer.MsgController, nullptr);
    ReleaseMsgController(); // one release too many does no harm
    EXPECT_EQ(outer.MsgControllerRefs, 0);
    EXPECT_FALSE(GetIsUnknownElementGlobal(nullptr));
}

} // namespace
