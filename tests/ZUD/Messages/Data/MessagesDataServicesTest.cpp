#include "ZUD/Messages/Data/MessagesDataServices.h"

#include "ZUD/Catalog/MsgStoreLink.h"
#include "ZUD/Messages/Data/MsgController.h"

#include <gtest/gtest.h>

namespace {

// The message controller belongs to the current set: counted by its acquires and releases,
// freed with the set whatever its count, and the contact list's store only while a set is
// installed.
TEST(MessagesDataServicesTest, ControllerIsTheCurrentSetsOwn)
{
    TMessagesDataServices &outer = TMessagesDataServices::Required();
    TMsgController *outerController = AcquireMsgController();
    {
        TMessagesDataServices services;
        TMsgController *controller = AcquireMsgController();
        EXPECT_NE(controller, outerController);
        EXPECT_EQ(AcquireMsgController(), controller);
        ReleaseMsgController();
        EXPECT_EQ(services.MsgController.Get(), controller);
        EXPECT_EQ(services.MsgController.Count(), 1);
        EXPECT_EQ(AcquireMsgStore(), controller);
        ReleaseMsgStore();
        // Still held when the set ends.
    }
    EXPECT_EQ(outer.MsgController.Get(), outerController);
    EXPECT_EQ(outer.MsgController.Count(), 1);
    ReleaseMsgController();
    EXPECT_EQ(outer.MsgController.Get(), nullptr);
    ReleaseMsgController(); // one release too many does no harm
    EXPECT_EQ(outer.MsgController.Count(), 0);
}

} // namespace
